// The debug-status object and the instance counts published on it.
#include "kernel/kel_debugstatus.h"

#include "kernel/kel_attr.h"

#include <cstdarg>

extern "C" {
t_class* s_keldebug_class = nullptr;
}

namespace {
t_object* s_keldebug = nullptr;
// The object's first field after its header is the enabled flag.
struct t_keldebug_head {
    t_object ob;
    char enabled;
};
} // namespace

KEL_API void keldebug_makeinstance(void) {
    if (!s_keldebug) s_keldebug = (t_object*)object_new(gensym("nobox"), gensym("keldebug"));
}

KEL_API long keldebug_isenabled(void) { return s_keldebug ? ((t_keldebug_head*)s_keldebug)->enabled : 0; }

KEL_API long keldebug_setatoms(t_symbol* name, long argc, t_atom* argv) {
    if (!s_keldebug_class) return -1;
    keldebug_makeinstance();
    if (!s_keldebug || !keldebug_isenabled()) return -1;
    if (!object_attr_get(s_keldebug, name)) {
        t_kel_err err = object_addattr_atoms(s_keldebug, name, gensym("atom"), 0, argc, argv);
        if (err) return err;
    }
    return object_attr_setvalueof(s_keldebug, name, argc, argv);
}

KEL_API long keldebug_setformat(t_symbol* name, const char* format, ...) {
    if (!s_keldebug_class) return 0;
    keldebug_makeinstance();
    if (!s_keldebug || !keldebug_isenabled()) return 0;
    long ac = 0;
    t_atom* av = nullptr;
    va_list args;
    va_start(args, format);
    atom_setformat_va(&ac, &av, format, args);
    va_end(args);
    long result = keldebug_setatoms(name, ac, av);
    if (av) sysmem_freeptr(av);
    return result;
}

void kel::DebugCount::publish(long n, long bytedelta) {
    keldebug_setformat(gensym(counter_), "l", (t_atom_long)n);
    if (!bytes_ || !keldebug_isenabled()) return;
    long total = bytecount_.fetch_add(bytedelta, std::memory_order_relaxed) + bytedelta;
    keldebug_setformat(gensym(bytes_), "l", (t_atom_long)total);
}
