/*
 * Publishes a status class through s_keldebug_class and keeps its newest instance in s_stub, for
 * switching and reading. Before an instance exists, enabling does nothing and reading gives -1.
 */
#include "tests/support/debug_stub.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_debugstatus.h"

namespace keltest {

namespace {

struct t_debugstub {
    t_object ob;
    char enabled;
};
t_debugstub* s_stub = nullptr;
t_class* s_class = nullptr;

void* debugstub_new(t_symbol*, long, t_atom*) {
    s_stub = (t_debugstub*)object_alloc(s_class);
    if (s_stub) s_stub->enabled = 1;
    return s_stub;
}

} // namespace

void debugstub_install() {
    // The class is registered once and reused by later installs.
    if (!s_class) {
        s_class = class_new("keldebug", (method)debugstub_new, nullptr, sizeof(t_debugstub), nullptr, A_GIMME, 0);
        class_register(gensym("nobox"), s_class);
    }
    s_keldebug_class = s_class;
    keldebug_makeinstance();
    // s_stub stays set but disabled after a removal, so it is switched on again here.
    debugstub_enable(true);
}

void debugstub_remove() {
    debugstub_enable(false);
    s_keldebug_class = nullptr;
}

void debugstub_enable(bool on) {
    if (s_stub) s_stub->enabled = on ? 1 : 0;
}

long debugstub_entry(const char* name) {
    if (!s_stub || !object_attr_get(s_stub, gensym(name))) return -1;
    return (long)object_attr_getlong(s_stub, gensym(name));
}

} // namespace keltest
