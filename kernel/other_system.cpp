// Calls of another system kept so that externals written for it still load; nothing on
// this system can have their effect.
#include <atomic>

#include "kernel/kel.h"

namespace {
std::atomic<long> s_lockout{0};
}

void xsetpost(void) {}

void assist_string(long resid, long msg, long arg, long firstin, long firstout, char* dst, ...) {
    if (dst) dst[0] = 0;
}

long lockout_set(long flag) { return s_lockout.exchange(flag); }

void* rescopy(long type, long id) { return nullptr; }
