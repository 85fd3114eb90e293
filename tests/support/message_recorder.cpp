/*
 * Turns messages into text and text into messages. A recorder's catch-all method appends each
 * message to the caller's vector, which must outlive the recorder because only its pointer is
 * kept. In the other direction, send_texts() parses each text into atoms, sends them and then runs
 * the deferred queue once.
 */
#include "tests/support/message_recorder.h"

#include "sched/kel_qelem.h"

namespace keltest {

namespace {
struct t_recorder {
    t_object ob;
    std::vector<std::string>* out;
    const char* prefix;
};
t_class* s_class = nullptr;

void* recorder_anything(t_recorder* x, t_symbol* s, long ac, t_atom* av) {
    char* text = nullptr;
    long size = 0;
    if (ac) atom_gettext(ac, av, &size, &text, 0);
    x->out->push_back(std::string(x->prefix) + s->s_name + (text ? std::string(" ") + text : ""));
    if (text) sysmem_freeptr(text);
    return nullptr;
}
} // namespace

t_object* recorder_new(std::vector<std::string>* out, const char* prefix) {
    if (!s_class) {
        s_class = class_new("keltest_recorder", nullptr, nullptr, sizeof(t_recorder), nullptr, 0);
        class_addmethod(s_class, (method)recorder_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), s_class);
    }
    auto* x = (t_recorder*)object_alloc(s_class);
    x->out = out;
    x->prefix = prefix;
    return &x->ob;
}

void send_texts(t_object* to, const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, t.c_str());
        // The first atom is the selector and the rest are its arguments: "set 1 2" parses to three
        // atoms, so two are passed on.
        typedmess(to, atom_getsym(av), (short)(ac - 1), av + 1);
        sysmem_freeptr(av);
    }
    sched_dequeue();
}

} // namespace keltest
