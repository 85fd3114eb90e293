// The debug-status object: named values that a debugging component loaded from
// outside can watch. Kel never sets the class pointer itself, so until such a
// component does, publishing a value costs one test of a null pointer.
#ifndef KEL_DEBUGSTATUS_H
#define KEL_DEBUGSTATUS_H

#include "kernel/kel.h"

KEL_EXTERN_C __attribute__((visibility("default"))) t_class* s_keldebug_class;

KEL_BEGIN_C
KEL_API void keldebug_makeinstance(void);
KEL_API long keldebug_isenabled(void);
KEL_API long keldebug_setatoms(t_symbol* name, long argc, t_atom* argv);
KEL_API long keldebug_setformat(t_symbol* name, const char* format, ...);
KEL_END_C

#ifdef __cplusplus
#include <atomic>

namespace kel {
// A count of live instances published under `counter`, and the bytes they take
// under `bytes` (counted only while debugging is enabled). Made once per kind.
class DebugCount {
public:
    constexpr DebugCount(const char* counter, const char* bytes) : counter_(counter), bytes_(bytes) {}
    // One instance more (delta 1) or less (-1), of `size` bytes.
    void change(long delta, long size) {
        long n = count_.fetch_add(delta, std::memory_order_relaxed) + delta;
        if (s_keldebug_class) publish(n, delta * size);
    }
    long count() const { return count_.load(std::memory_order_relaxed); }

private:
    void publish(long n, long bytedelta);
    const char* counter_;
    const char* bytes_;
    std::atomic<long> count_{0};
    std::atomic<long> bytecount_{0};
};
} // namespace kel
#endif

#endif
