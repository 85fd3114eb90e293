// Shared state of the connection, frame and server code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kelremote {

extern std::atomic<long> g_trace;
extern std::atomic<long> g_tcpallowed;
extern std::atomic<long> g_waitlimit;
long required_uid();

// The hand-over lock and condition: requests handed to the main thread and reply
// reads finishing both signal it, so a main thread waiting for a reply wakes for either.
std::mutex& handover_mutex();
std::condition_variable& handover_cond();
// Pending requests that a reply wait may run (those without flag bit 1); under the mutex.
long runnable_pending_locked();

} // namespace kelremote
