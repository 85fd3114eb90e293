// A debugging component's status object for the debug-counter tests: class "keldebug"
// in "nobox", an enabled byte first, the counters as its attributes. Setting it up makes
// the class the application's debug-status class until the guard goes.
#pragma once

#include "kernel/kel.h"
#include "kernel/kel_attr.h"

extern "C" {
extern t_class* s_keldebug_class __attribute__((weak));
}

namespace keltest {

struct DebugStatus {
    t_object ob;
    char enabled;
};

// The status object the application made (null until the first count reaches it).
inline t_object*& debug_status() {
    static t_object* status = nullptr;
    return status;
}

inline void* debug_status_new() {
    auto* x = (DebugStatus*)object_alloc(class_findbyname(gensym("nobox"), gensym("keldebug")));
    if (x) x->enabled = 1;
    debug_status() = (t_object*)x;
    return x;
}

struct DebugStatusClass {
    DebugStatusClass() {
        t_class* c = class_findbyname(gensym("nobox"), gensym("keldebug"));
        if (!c) {
            c = class_new("keldebug", (method)debug_status_new, nullptr, sizeof(DebugStatus), nullptr, 0);
            class_register(gensym("nobox"), c);
        }
        s_keldebug_class = c;
    }
    ~DebugStatusClass() { s_keldebug_class = nullptr; }
    DebugStatusClass(const DebugStatusClass&) = delete;
    DebugStatusClass& operator=(const DebugStatusClass&) = delete;
    // A counter's value on the status object, -1 without one.
    long value(const char* name) const {
        t_object* s = debug_status();
        return s ? (long)object_attr_getlong(s, gensym(name)) : -1;
    }
};

} // namespace keltest
