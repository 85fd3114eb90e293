// Shared state of the connection, frame and server code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "kernel/kel.h"

namespace kelremote {

extern std::atomic<long> g_trace;
extern std::atomic<long> g_tcpallowed;
extern std::atomic<long> g_waitlimit;
long required_uid();
// Writes what the connection's socket takes without waiting; the count written (0 when none).
long write_now(t_object* connection, const char* data, long length);

// The hand-over lock and condition: requests handed to the main thread and reply
// reads finishing both signal it, so a main thread waiting for a reply wakes for either.
std::mutex& handover_mutex();
std::condition_variable& handover_cond();
// Pending requests that a reply wait may run (those without flag bit 1); under the mutex.
long runnable_pending_locked();

// An accepted connection on its way to its owner's "handleconnection". The listener
// looks the method up while it is still listening, so the connection's thread never
// reads the owner itself: an owner stops listening before it goes and keeps its own
// method safe from then on (the object server checks its live list).
struct HandOff {
    t_object* owner;
    t_object* connection;
    method handle;
};
HandOff* handoff_new(t_object* owner, t_object* connection);
void* handoff_run(void* handoff);

} // namespace kelremote
