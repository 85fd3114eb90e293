// Instance counters that the debug-status object shows: every patcher, box, view and
// dictionary is counted as it is made and freed; the counts reach the debug-status
// object only while a debugging component has set its class (the application's
// `s_keldebug_class`), and the byte counts only while that object is enabled.
#pragma once

#include <atomic>

#include "kernel/kel.h"

extern "C" {
extern t_class* s_keldebug_class __attribute__((weak));
long keldebug_setformat(t_symbol* name, const char* format, ...) __attribute__((weak));
long keldebug_isenabled(void) __attribute__((weak));
}

namespace keldebug {

// A count that changes by delta; published under name (and its bytes under bytesname,
// each instance taking size bytes) when someone looks.
inline void count(std::atomic<long>& n, long delta, const char* name, const char* bytesname = nullptr, long size = 0) {
    long now = n.fetch_add(delta, std::memory_order_relaxed) + delta;
    if (!&s_keldebug_class || !s_keldebug_class || !keldebug_setformat) return;
    keldebug_setformat(gensym(name), "l", (t_atom_long)now);
    if (bytesname && keldebug_isenabled && keldebug_isenabled())
        keldebug_setformat(gensym(bytesname), "l", (t_atom_long)now * size);
}

} // namespace keldebug
