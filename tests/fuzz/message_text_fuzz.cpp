// Fuzz target: message text as a box or a file holds it. The text is parsed into a
// buffer of messages and evaluated with arguments for its "$" numbers, sent to typed
// methods of a receiver, and read into a box's atoms with its "$" and "#" arguments
// replaced; no crash, leak or undefined behaviour, whatever the text.
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"

namespace {
void quiet(t_object*, long, long, const char*) {}

struct Receiver {
    t_object ob;
    long seen;
};
void* r_int(Receiver* x, t_atom_long v) { x->seen += long(v & 1); return nullptr; }
void* r_float(Receiver* x, double v) { x->seen += v > 0; return nullptr; }
void* r_sym(Receiver* x, t_symbol* s) { x->seen += s ? 1 : 0; return nullptr; }
void* r_any(Receiver* x, t_symbol*, long ac, t_atom*) { x->seen += ac; return nullptr; }
void* r_typed(Receiver* x, t_atom_long a, double b, t_symbol* c) { x->seen += long(a & 1) + (b > 0) + (c ? 1 : 0); return nullptr; }

Receiver* setup() {
    obex_init();
    kel_set_post_sink(quiet);
    t_class* c = class_new("fuzz_receiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
    // The typed methods take what dispatch converts, floats of any size included.
    class_addmethod(c, (method)r_int, "int", A_LONG, 0);
    class_addmethod(c, (method)r_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)r_sym, "sym", A_SYM, 0);
    class_addmethod(c, (method)r_typed, "typed", A_LONG, A_DEFFLOAT, A_DEFSYM, 0);
    class_addmethod(c, (method)r_any, "anything", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    auto* r = static_cast<Receiver*>(object_alloc(c));
    gensym("fuzzrcv")->s_thing = &r->ob;
    return r;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Receiver* r = setup();
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    // Arguments for "$1"... : the text's own first atoms, of every kind, and huge numbers.
    t_atom args[6];
    atom_setlong(args, INT64_MAX);
    atom_setfloat(args + 1, -1e308);
    atom_setsym(args + 2, gensym("fuzzrcv"));
    atom_setlong(args + 3, -1);
    atom_setfloat(args + 4, 1e19);
    atom_setsym(args + 5, gensym("typed"));

    t_binbuf* b = binbuf_new();
    char* h = text.empty() ? nullptr : text.data();
    if (binbuf_text(b, &h, long(text.size())) == KEL_ERR_NONE) {
        binbuf_eval(b, 6, args, &r->ob);
        binbuf_eval_dynamic(b, 6, args, nullptr, 0);
        long pos = 0, cursor = 0;
        t_atom a;
        for (int i = 0; i < 4096 && binbuf_getatom(b, &pos, &cursor, &a) == 0; ++i) {
        }
        char* out = nullptr;
        long n = 0;
        if (binbuf_totext(b, &out, &n) == KEL_ERR_NONE && out) sysmem_freeptr(out);
    }
    object_free(b);

    for (long flags : {0L, 1L}) {
        t_atombuf* ab = nullptr;
        if (atombuf_text_flags(&ab, text.c_str(), long(text.size()), flags) != KEL_ERR_NONE || !ab) continue;
        atombuf_replaceargs(ab, 6, args, '$', 1);
        atombuf_replaceargs(ab, 6, args, '#', 0);
        atombuf_eval(ab, 6, args, &r->ob);
        atombuf_free(ab);
    }
    return 0;
}
