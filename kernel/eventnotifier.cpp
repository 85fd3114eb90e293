// The global event notifier: the object bound to "##eventnotifier##" through which the
// MIDI input ("midi") and the canvas's key translation ("key", "keyup") tell whoever is
// attached (the parameter map's registry) about each event.
#include "kernel/kel.h"

namespace {
struct t_eventnotifier {
    t_object ob;
};
} // namespace

KEL_API void global_eventnotifier_init(void) {
    t_symbol* name = gensym("##eventnotifier##");
    if (name->s_thing && object_valid(name->s_thing)) return;
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("eventnotifier", nullptr, nullptr, (long)sizeof(t_eventnotifier), nullptr, 0);
        class_register(gensym("nobox"), c);
    }
    auto* x = (t_object*)object_alloc(c);
    if (!x) return;
    object_register(gensym("nobox"), gensym("##eventnotifier##"), x);
    name->s_thing = x;
}
