// Asynchronous file input and output: one worker thread takes requests from a ring
// of 4096 slots in queue order. Synchronous callers wait on a per-request record
// instead of polling their slot, so a slot reused after the ring wraps can never
// release the wrong caller.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include "files/files_internal.h"

struct _asyncfile {
    t_filehandle* fh;
    int32_t value;
    int32_t perm;
};

namespace {

constexpr long kRing = 4096;

enum { SLOT_FINISHED = 0, SLOT_QUEUED = 1, SLOT_TAKEN = 2 };

struct Waiter {
    bool done = false;
};

struct Slot {
    int32_t state = SLOT_FINISHED;
    t_asyncfile_params* params = nullptr;
    Waiter* waiter = nullptr;
};

struct Ring {
    std::mutex mu;
    std::condition_variable work;   // the worker waits here for requests (or to be let go)
    std::condition_variable done;   // synchronous callers wait here
    Slot slots[kRing];
    long head = 0;
    long count = 0;
    bool paused = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> inited{false};
    std::thread worker;
    std::thread::id worker_id;
};

std::atomic<Ring*> g_made{nullptr};

Ring& ring() {
    static Ring* r = [] {
        Ring* made = new Ring;   // lives until the process ends; the worker may outlive statics
        g_made.store(made);
        return made;
    }();
    return *r;
}

void perform(t_asyncfile_params* p) {
    t_asyncfile* af = p->file;
    if (p->kind == ASYNCFILE_STOP) return;
    if (!af || !af->fh) {
        p->result = -1;
        return;
    }
    switch (p->kind) {
    case ASYNCFILE_READ:
    case ASYNCFILE_WRITE: {
        long r = sysfile_setpos(af->fh, SYSFILE_FROMSTART, p->position);
        t_atom_long n = p->requested;
        if (r != 0) n = 0;
        else if (p->kind == ASYNCFILE_READ) r = sysfile_readnocache(af->fh, &n, p->buffer);
        else r = sysfile_writenocache(af->fh, &n, p->buffer);
        p->transferred = n;
        p->result = r;
        break;
    }
    case ASYNCFILE_CLOSE: {
        long r = sysfile_close(af->fh);
        if (r == 0) af->fh = nullptr;
        p->result = r;
        break;
    }
    case ASYNCFILE_GETEOF: {
        t_atom_long len = 0;
        p->result = sysfile_geteof(af->fh, &len);
        p->position = len;
        break;
    }
    case ASYNCFILE_SETEOF:
        p->result = sysfile_seteof(af->fh, p->position);
        break;
    default:
        p->result = -1;
        break;
    }
}

// Takes the request at the head of the ring; -1 when there is none. The ring's mutex is held.
long asyncfile_getrequest(Ring& r, Slot*& slot, t_asyncfile_params*& p, Waiter*& waiter) {
    if (r.count <= 0) return -1;
    slot = &r.slots[r.head];
    slot->state = SLOT_TAKEN;
    // Once taken the slot may be queued into again: the request travels with the worker.
    p = slot->params;
    waiter = slot->waiter;
    slot->params = nullptr;
    slot->waiter = nullptr;
    r.head = (r.head + 1) % kRing;
    --r.count;
    return 0;
}

// The one worker: sleeps until a request is queued instead of polling.
void asyncfile_threadproc() {
    Ring& r = ring();
    for (;;) {
        Slot* slot = nullptr;
        t_asyncfile_params* p = nullptr;
        Waiter* waiter = nullptr;
        {
            std::unique_lock<std::mutex> g(r.mu);
            r.work.wait(g, [&] { return !r.paused && r.count > 0; });
            asyncfile_getrequest(r, slot, p, waiter);
        }
        perform(p);
        bool stop = p->kind == ASYNCFILE_STOP;
        if (p->callback) p->callback(p);
        {
            std::lock_guard<std::mutex> g(r.mu);
            if (waiter) waiter->done = true;
            if (slot->state == SLOT_TAKEN) slot->state = SLOT_FINISHED;
        }
        r.done.notify_all();
        if (stop) return;
    }
}

bool on_worker() {
    Ring& r = ring();
    std::lock_guard<std::mutex> g(r.mu);
    return std::this_thread::get_id() == r.worker_id;
}

} // namespace

KEL_API void asyncfile_init(void) {
    Ring& r = ring();
    std::lock_guard<std::mutex> g(r.mu);
    if (r.inited.load()) return;
    r.head = 0;
    r.count = 0;
    try {
        r.worker = std::thread(asyncfile_threadproc);
        r.worker_id = r.worker.get_id();
    } catch (const std::system_error& e) {
        kelfiles::post_error("asyncfile thread could not be created: %d", e.code().value());
        return;
    }
    r.inited.store(true);
}

KEL_API long asyncfile_makerequest(t_asyncfile_params* p) {
    if (!p) return -1;
    Ring& r = ring();
    if (!r.inited.load()) asyncfile_init();
    if (!r.inited.load()) return -1;
    if (r.stopping.load() && p->kind != ASYNCFILE_STOP) return -1;
    bool sync = (p->flags & ASYNCFILE_FLAG_SYNC) != 0;
    if (sync && on_worker()) {
        // A callback asking for a synchronous request would wait for itself: do it here.
        perform(p);
        if (p->callback) p->callback(p);
        return 0;
    }
    Waiter w;
    {
        std::unique_lock<std::mutex> g(r.mu);
        if (r.count >= kRing) return -1;
        Slot& s = r.slots[(r.head + r.count) % kRing];
        s.state = SLOT_QUEUED;
        s.params = p;
        s.waiter = sync ? &w : nullptr;
        ++r.count;
        r.work.notify_one();
        if (sync) r.done.wait(g, [&] { return w.done; });
    }
    return 0;
}

KEL_API long asyncfile_read(t_asyncfile_params* p) {
    if (!p) return -1;
    p->kind = ASYNCFILE_READ;
    return asyncfile_makerequest(p);
}

KEL_API long asyncfile_write(t_asyncfile_params* p) {
    if (!p) return -1;
    p->kind = ASYNCFILE_WRITE;
    return asyncfile_makerequest(p);
}

KEL_API long asyncfile_create(const char* name, short path, long perm, uint32_t type, t_asyncfile** af, long value) {
    if (!af) return -1;
    *af = nullptr;
    asyncfile_init();
    auto* f = (t_asyncfile*)calloc(1, sizeof(t_asyncfile));
    if (!f) return -1;
    f->value = int32_t(value);
    f->perm = int32_t(perm);
    long err = (perm == PATH_WRITE_PERM || perm == PATH_RW_PERM) ? path_createsysfile(name, path, type, &f->fh)
                                                                  : path_opensysfile(name, path, &f->fh, perm);
    if (err) {
        free(f);
        return err;
    }
    *af = f;
    return 0;
}

static long sync_request(t_asyncfile* af, long kind, int64_t position, int64_t* out) {
    t_asyncfile_params p;
    memset(&p, 0, sizeof p);
    p.file = af;
    p.kind = int32_t(kind);
    p.flags = ASYNCFILE_FLAG_SYNC;
    p.position = position;
    if (asyncfile_makerequest(&p) != 0) return -1;
    if (out) *out = p.position;
    return long(p.result);
}

KEL_API long asyncfile_close(t_asyncfile* af) {
    if (!af) return -1;
    if (af->fh) {
        if (sync_request(af, ASYNCFILE_CLOSE, 0, nullptr) != 0 && af->fh) {
            // The worker is gone: the handle is closed here so nothing leaks.
            if (ring().stopping.load()) sysfile_close(af->fh);
        }
    }
    free(af);
    return 0;
}

KEL_API long asyncfile_geteof(t_asyncfile* af, int64_t* length) {
    if (length) *length = 0;
    if (!af) return -1;
    return sync_request(af, ASYNCFILE_GETEOF, 0, length);
}

KEL_API long asyncfile_seteof(t_asyncfile* af, int64_t length) {
    if (!af) return -1;
    return sync_request(af, ASYNCFILE_SETEOF, length, nullptr);
}

KEL_API t_asyncfile_params* asyncfile_params_new(void) {
    return (t_asyncfile_params*)calloc(1, sizeof(t_asyncfile_params));
}

KEL_API void asyncfile_params_default(t_asyncfile_params* p) {
    if (p) memset(p, 0, sizeof *p);
}

KEL_API void asyncfile_params_free(t_asyncfile_params* p) { free(p); }

KEL_API t_asyncfile_callback asyncfile_callback_new(t_asyncfile_callback fn) { return fn; }

KEL_API void asyncfile_callback_free(t_asyncfile_callback fn) {}

KEL_API void asyncfile_pause_for_testing(long paused) {
    Ring& r = ring();
    {
        std::lock_guard<std::mutex> g(r.mu);
        r.paused = paused != 0;
    }
    r.work.notify_all();
}

KEL_API void asyncfile_terminate(void) {
    if (!g_made.load()) return;   // never used: nothing to stop (and no ring to make now)
    Ring& r = ring();
    if (!r.inited.load() || r.stopping.exchange(true)) return;
    asyncfile_pause_for_testing(0);
    t_asyncfile_params p;
    memset(&p, 0, sizeof p);
    p.kind = ASYNCFILE_STOP;
    p.flags = ASYNCFILE_FLAG_SYNC;
    asyncfile_makerequest(&p);
    if (r.worker.joinable()) r.worker.join();
}
