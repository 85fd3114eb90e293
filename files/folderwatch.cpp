// Watching cached folders with inotify. The watcher thread only notes which folder
// changed and when; the main thread's poll hands a folder to its owner once it has
// been quiet for the debounce time, so rescans never run on the watcher thread.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>
#include "files/files_internal.h"
#include "files/kel_pathextra.h"
#include "files/folderwatch_internal.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

namespace {

struct Watch {
    uint64_t id;
    short path;
    int wd;
    t_folderwatch_changed_fn changed;
    void* context;
    bool raw = false;   // told at the next poll, without the debounce (the watcher debounces itself)
    std::string posix;
    struct timespec mtime {};   // the folder's when the watch was asked for, before the kernel watch
};

struct Watcher {
    std::mutex mu;
    int ifd = -1;
    int stopfd = -1;
    std::thread thread;
    uint64_t next_id = 1;
    std::unordered_map<uint64_t, Watch*> live;      // by id
    std::unordered_map<int, std::vector<uint64_t>> by_wd;
    std::map<uint64_t, int64_t> pending;             // watch id -> time of its last event
    int64_t debounce_ns = 1000 * 1000000LL;
    bool warned = false;
    long limit = -1;          // a cap on kernel watches (tests), -1 for none
    int kickfd = -1;          // tells the thread that the main thread has polled
    t_qelem* wake = nullptr;  // runs the poll on the main thread once something is due
    bool woken = false;       // the poll was asked for and has not run yet
    // Kernel watches may start a while after they are asked for: a short run then never
    // makes the inotify instance, whose teardown at exit can take many milliseconds.
    int64_t arm_delay_ns = 0;
    int64_t arm_at = 0;       // 0: armed (or not started)
    void (*arm_timer)(long ms) = nullptr;   // the main loop's timer for the arming, if any
};

Watcher& watcher() {
    static Watcher* w = new Watcher;   // the thread may outlive static destruction
    return *w;
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long next_due_ms(Watcher& w);

// Waits for events, and for the quiet time of pending folders to pass; only then is
// the main thread asked to poll, so nothing waits on the main thread meanwhile.
void arm_locked(Watcher& w);

void threadproc(int stopfd, int kickfd) {
    Watcher& w = watcher();
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        long timeout = -1;
        t_qelem* wake = nullptr;
        int ifd;
        {
            std::lock_guard<std::mutex> g(w.mu);
            if (w.arm_at && now_ns() >= w.arm_at) arm_locked(w);
            if (!w.woken && w.wake) timeout = next_due_ms(w);
            if (timeout == 0) {
                w.woken = true;
                wake = w.wake;
                timeout = -1;
            }
            if (w.arm_at) {
                long arm = long((w.arm_at - now_ns()) / 1000000LL + 1);
                timeout = timeout < 0 ? arm : std::min(timeout, arm);
            }
            ifd = w.ifd;
        }
        if (wake) qelem_set(wake);   // thread-safe; the poll itself runs on the main thread
        struct pollfd fds[3] = {{ifd, POLLIN, 0}, {stopfd, POLLIN, 0}, {kickfd, POLLIN, 0}};
        int r = ::poll(fds, 3, int(std::min<long>(timeout, INT32_MAX)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[2].revents) {
            uint64_t v;
            if (::read(kickfd, &v, sizeof v) < 0) {}
        }
        if (ifd < 0 || !(fds[0].revents & POLLIN)) continue;
        ssize_t n = ::read(ifd, buf, sizeof buf);
        if (n <= 0) continue;
        int64_t t = now_ns();
        std::lock_guard<std::mutex> g(w.mu);
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(p);
            auto it = w.by_wd.find(ev->wd);
            if (it != w.by_wd.end())
                for (uint64_t id : it->second) w.pending[id] = t;
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
}

long kernel_watches(Watcher& w) { return long(w.by_wd.size()); }

// Called with the lock held, once the event descriptors are made.
void start_thread_locked(Watcher& w) {
    if (w.stopfd >= 0 && !w.thread.joinable()) w.thread = std::thread(threadproc, w.stopfd, w.kickfd);
}

// Called with the lock held.
bool ensure_started(Watcher& w) {
    if (w.stopfd >= 0) return true;
    w.stopfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w.stopfd < 0) return false;
    w.kickfd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w.kickfd < 0) {
        ::close(w.stopfd);
        w.stopfd = -1;
        return false;
    }
    if (w.arm_delay_ns > 0) w.arm_at = now_ns() + w.arm_delay_ns;
    else arm_locked(w);
    // Until the arming there is nothing to wait on but the time, which the main loop's
    // timer can wait for instead: a run shorter than the delay starts no thread.
    if (w.arm_at && w.arm_timer && w.ifd < 0 && systhread_ismainthread()) w.arm_timer(long(w.arm_delay_ns / 1000000LL));
    else start_thread_locked(w);
    return true;
}

// Adds the kernel watch of one folder; false (errno set) when it cannot be had.
bool add_kernel_watch(Watcher& w, Watch* watch) {
    if (w.limit >= 0 && kernel_watches(w) >= w.limit) {
        errno = ENOSPC;
        return false;
    }
    watch->wd = inotify_add_watch(w.ifd, watch->posix.c_str(),
                                  IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch->wd < 0) return false;
    w.by_wd[watch->wd].push_back(watch->id);
    return true;
}

void note_limited(Watcher& w, Watch* watch) {
    if (!watch->raw && !w.warned) {
        // Out of watches: the cache still works, it only learns of changes at lookups and rescans.
        w.warned = true;
        kelfiles::post_warn("file watching is limited: %s", strerror(errno));
    }
}

// Makes the inotify instance and the kernel watches asked for so far. A folder whose
// time changed since it was asked for changed meanwhile: its owner hears of it.
// Called with the lock held.
// The inotify instance; a thread waiting without one is woken to wait on it too.
bool open_instance(Watcher& w) {
    if (w.ifd >= 0) return true;
    w.ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.ifd < 0) return false;
    uint64_t one = 1;
    if (w.kickfd >= 0 && ::write(w.kickfd, &one, sizeof one) < 0) {}
    start_thread_locked(w);   // events to read from now on
    return true;
}

void arm_locked(Watcher& w) {
    w.arm_at = 0;
    if (!open_instance(w)) return;
    int64_t t = now_ns();
    for (auto& [id, watch] : w.live) {
        if (watch->wd >= 0 || watch->posix.empty()) continue;
        if (!add_kernel_watch(w, watch)) {
            // A folder gone meanwhile changed too: its owner hears of it and forgets it.
            if (errno == ENOENT || errno == ENOTDIR) w.pending[id] = t;
            else note_limited(w, watch);
            continue;
        }
        struct stat st;
        if (::stat(watch->posix.c_str(), &st) != 0 || st.st_mtim.tv_sec != watch->mtime.tv_sec ||
            st.st_mtim.tv_nsec != watch->mtime.tv_nsec)
            w.pending[id] = t;
    }
}

void poll_task(void*);


// now: the kernel watch is made at once even before the arming (a file's watch: a change
// inside the file leaves its folder's time alone, so the arming could not tell of it).
Watch* start_watch(short path, t_folderwatch_changed_fn changed, void* context, bool raw, bool now, int* err) {
    Watcher& w = watcher();
    std::string posix = kelfiles::posix_of(path);
    std::lock_guard<std::mutex> g(w.mu);
    if (!w.wake) {
        // Made on the main thread, where watches start; the watcher thread only sets it.
        w.wake = qelem_new(nullptr, (method)poll_task);
    }
    auto* watch = new Watch{w.next_id++, path, -1, changed, context, raw, posix, {}};
    *err = 0;
    if (!posix.empty() && ensure_started(w)) {
        w.live[watch->id] = watch;
        // A file's own watch is wanted now: it is asked for by an owner waiting for it.
        // The others still wait for the arming, so a short run never sets them up.
        if (now && w.arm_at) open_instance(w);
        if (w.ifd >= 0 && (now || !w.arm_at)) {
            if (watch->wd < 0 && !add_kernel_watch(w, watch)) {
                *err = errno ? errno : EMFILE;
                note_limited(w, watch);
            }
        } else if (w.arm_at) {
            struct stat st;
            if (::stat(posix.c_str(), &st) == 0) watch->mtime = st.st_mtim;
        } else {
            *err = EMFILE;
        }
        return watch;
    }
    if (posix.empty()) *err = ENOENT;
    else *err = EMFILE;
    w.live[watch->id] = watch;
    return watch;
}

void* start(short path, t_folderwatch_changed_fn changed, void* context) {
    int err = 0;
    return start_watch(path, changed, context, false, false, &err);
}

void poll_task(void*);

// The earliest moment a pending folder's quiet time is over, in ms from now; -1 for
// none. Called with the lock held.
long next_due_ms(Watcher& w) {
    if (w.pending.empty()) return -1;
    int64_t t = now_ns(), best = INT64_MAX;
    for (auto& [id, when] : w.pending) {
        auto it = w.live.find(id);
        int64_t due = (it != w.live.end() && it->second->raw) ? when : when + w.debounce_ns;
        best = std::min(best, due);
    }
    return best <= t ? 0 : long((best - t) / 1000000LL + 1);
}

void poll_task(void*) {
    Watcher& w = watcher();
    folderwatch_poll();
    std::lock_guard<std::mutex> g(w.mu);
    w.woken = false;
    uint64_t one = 1;
    if (w.kickfd >= 0 && ::write(w.kickfd, &one, sizeof one) < 0) {}
}

void stop(void* handle) {
    auto* watch = static_cast<Watch*>(handle);
    if (!watch) return;
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    if (watch->wd >= 0) {
        auto& ids = w.by_wd[watch->wd];
        ids.erase(std::remove(ids.begin(), ids.end(), watch->id), ids.end());
        // The same folder may be watched twice; the kernel watch goes with the last.
        if (ids.empty()) {
            w.by_wd.erase(watch->wd);
            inotify_rm_watch(w.ifd, watch->wd);
        }
    }
    w.pending.erase(watch->id);
    w.live.erase(watch->id);
    delete watch;
}

} // namespace

KEL_API void folderwatch_install(void) { pathcache_fast_setwatchhooks(&start, &stop); }

KEL_API void* folderwatch_start(short path, t_folderwatch_changed_fn changed, void* context) {
    return changed ? start(path, changed, context) : nullptr;
}
KEL_API void folderwatch_stop(void* watch) { stop(watch); }

KEL_API long folderwatch_setlimit(long count) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    long old = w.limit;
    w.limit = count;
    return old;
}

KEL_API long folderwatch_setdebounce(long ms) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    long old = long(w.debounce_ns / 1000000LL);
    w.debounce_ns = ms < 0 ? 0 : int64_t(ms) * 1000000LL;
    return old;
}

KEL_API long folderwatch_poll(void) {
    Watcher& w = watcher();
    std::vector<uint64_t> due;
    {
        std::lock_guard<std::mutex> g(w.mu);
        int64_t t = now_ns();
        for (auto it = w.pending.begin(); it != w.pending.end();) {
            auto live = w.live.find(it->first);
            bool raw = live != w.live.end() && live->second->raw;
            if (raw || t - it->second >= w.debounce_ns) {
                due.push_back(it->first);
                it = w.pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    long told = 0;
    for (uint64_t id : due) {
        t_folderwatch_changed_fn fn = nullptr;
        void* ctx = nullptr;
        short path = 0;
        {
            // An earlier notice in this round may have stopped this watch.
            std::lock_guard<std::mutex> g(w.mu);
            auto it = w.live.find(id);
            if (it == w.live.end()) continue;
            fn = it->second->changed;
            ctx = it->second->context;
            path = it->second->path;
        }
        if (fn) {
            fn(ctx, path);
            ++told;
        }
    }
    return told;
}

KEL_API long folderwatch_setarmdelay(long ms) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    long old = long(w.arm_delay_ns / 1000000LL);
    w.arm_delay_ns = ms < 0 ? 0 : int64_t(ms) * 1000000LL;
    return old;
}

KEL_API void folderwatch_setarmtimer(void (*after)(long ms)) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    w.arm_timer = after;
}

KEL_API void folderwatch_armdue(void) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    if (w.stopfd < 0) return;   // not started, or terminated
    if (w.arm_at) arm_locked(w);
    start_thread_locked(w);
}

KEL_API long folderwatch_count(void) {
    Watcher& w = watcher();
    std::lock_guard<std::mutex> g(w.mu);
    return long(w.live.size());
}

KEL_API void folderwatch_terminate(void) {
    Watcher& w = watcher();
    std::thread th;
    {
        std::lock_guard<std::mutex> g(w.mu);
        if (w.stopfd < 0) return;
        uint64_t one = 1;
        if (::write(w.stopfd, &one, sizeof one) != sizeof one) return;
        th = std::move(w.thread);
    }
    if (th.joinable()) th.join();
    std::lock_guard<std::mutex> g(w.mu);
    if (w.ifd >= 0) ::close(w.ifd);
    ::close(w.stopfd);
    ::close(w.kickfd);
    w.ifd = w.stopfd = w.kickfd = -1;
    w.arm_at = 0;
    w.by_wd.clear();
    w.pending.clear();
    for (auto& [id, watch] : w.live) watch->wd = -1;   // still stoppable; no longer notified
}

void* kelfiles_folderwatch_start_raw(short path, t_folderwatch_changed_fn changed, void* context, int* err, bool now) {
    return start_watch(path, changed, context, true, now, err);
}
void kelfiles_folderwatch_stop(void* watch) { stop(watch); }
