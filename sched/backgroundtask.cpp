// Background tasks: slow work on four worker threads, first come first served.
#include "sched/kel_parallel.h"
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <vector>

using namespace kelsched;

// Runs caller-supplied functions off the calling thread and lets callers cancel them, wait for
// them or drop them by object. An execute call builds a heap record and queues it; the first one
// also starts the workers. A worker moves the record to the executing list, runs its task and then
// its completion, frees it and wakes waiters. One mutex guards both lists, so a request stays
// findable from queueing until its completion has returned. After termination new requests are
// refused with -1.
struct _backgroundtask {
    void* userdata;
    std::atomic<long> state;   // 1 queued, 2 running, 0 task done
    t_object* arg;
    long value;
    t_backgroundfn task;
    t_backgroundfn completion;
};

namespace {

struct MethodCall {
    t_object* target;
    t_symbol* sel;
    long ac;
    t_atom* av;
    t_object* ctarget;
    t_symbol* csel;
    long cac;
    t_atom* cav;
};

struct Service {
    std::mutex m;
    std::condition_variable work;   // a request was queued, or the service stops
    std::condition_variable done;   // a request left the execute list
    std::deque<t_backgroundtask*> queued;
    std::vector<t_backgroundtask*> executing;
    t_systhread threads[4] = {};
    bool has_thread[4] = {false, false, false, false};
    bool started = false;
    bool exiting = false;
};
// Never destroyed: idle workers still wait on its condition when the process exits.
Service& g_svc = *new Service;

void method_caller(t_object* arg, long, t_backgroundtask*);
void method_completer(t_object* arg, long, t_backgroundtask*);

void free_methodcall(MethodCall* mc) {
    if (!mc) return;
    std::free(mc->av);
    std::free(mc->cav);
    std::free(mc);
}
void free_request(t_backgroundtask* r) {
    // The task pointer doubles as the tag for what arg holds: only with method_caller is it a
    // MethodCall that the request owns. Any other arg belongs to the caller and is left alone.
    if (r->task == method_caller) free_methodcall(reinterpret_cast<MethodCall*>(r->arg));
    // The record comes from calloc and its atomic from placement new, so the atomic is destroyed
    // by hand before free.
    r->state.~atomic();
    std::free(r);
}

void method_caller(t_object* arg, long, t_backgroundtask*) {
    auto* mc = reinterpret_cast<MethodCall*>(arg);
    if (mc && mc->target) method_typed(mc->target, mc->sel, mc->ac, mc->av);
}
void method_completer(t_object* arg, long, t_backgroundtask*) {
    auto* mc = reinterpret_cast<MethodCall*>(arg);
    if (mc && mc->ctarget) method_typed(mc->ctarget, mc->csel, mc->cac, mc->cav);
}

void* worker(void*) {
    for (;;) {
        t_backgroundtask* r;
        {
            std::unique_lock<std::mutex> g(g_svc.m);
            g_svc.work.wait(g, [] { return g_svc.exiting || !g_svc.queued.empty(); });
            // Tested before the queue is looked at, so once the service stops, requests still
            // queued are not started.
            if (g_svc.exiting) return nullptr;
            r = g_svc.queued.front();
            g_svc.queued.pop_front();
            // Leaving one list and joining the other under the same lock hold leaves no moment
            // when a waiter finds the request in neither.
            g_svc.executing.push_back(r);
            r->state.store(2);
        }
        ec_begin(EC_OTHER, r->arg);
        if (r->task) r->task(r->arg, r->value, r);
        // Stored before the completion runs, so 0 does not mean the request is finished: it is
        // still in the executing list.
        r->state.store(0);
        if (r->completion) r->completion(r->arg, r->value, r);
        ec_end();
        {
            std::lock_guard<std::mutex> g(g_svc.m);
            auto& e = g_svc.executing;
            e.erase(std::remove(e.begin(), e.end(), r), e.end());
            // The method record goes with its completion; the request itself here.
            if (r->task == method_caller) {
                free_methodcall(reinterpret_cast<MethodCall*>(r->arg));
                // Clearing the tag keeps free_request from freeing the method record a second
                // time.
                r->task = nullptr;
            }
            // Freed under the mutex that covered its removal, so code walking the lists under that
            // mutex does not meet a freed record.
            free_request(r);
        }
        // Each waiter watches for its own request, so all are woken and those whose request is
        // still listed go back to sleep.
        g_svc.done.notify_all();
    }
}

// Under the service mutex.
void start_locked() {
    if (g_svc.started) return;
    g_svc.started = true;
    for (int i = 0; i < 4; ++i) {
        long err = systhread_create(worker, nullptr, 0, 0, 0, &g_svc.threads[i]);
        if (err) errorf("backgroundtask thread could not be created: %ld", err);
        // Records which threads exist, so that termination joins only those.
        g_svc.has_thread[i] = err == 0;
    }
}

// On -1 the request was not taken over and the caller must free it; on 0 a worker will free it.
long queue(t_backgroundtask* r, t_backgroundtask** out) {
    {
        std::lock_guard<std::mutex> g(g_svc.m);
        if (g_svc.exiting) return -1;
        start_locked();
        g_svc.queued.push_back(r);
        // Written before the mutex is released: until then no worker can take the request, so the
        // caller's handle is set before the task can run.
        if (out) *out = r;
    }
    g_svc.work.notify_one();
    return 0;
}

// A null result is a failure only when ok is false; an empty or null list gives null with ok true.
t_atom* copy_atoms(long ac, t_atom* av, bool& ok) {
    ok = true;
    if (ac <= 0 || !av) return nullptr;
    auto* c = static_cast<t_atom*>(std::malloc(sizeof(t_atom) * ac));
    if (!c) { ok = false; return nullptr; }
    std::memcpy(c, av, sizeof(t_atom) * ac);
    return c;
}

// A method request counts for both its target and its completion target, so either object finds
// it. Call under the mutex, which keeps r and its record alive.
bool belongs(t_backgroundtask* r, t_object* x) {
    if (r->arg == x) return true;
    if (r->task == method_caller) {
        auto* mc = reinterpret_cast<MethodCall*>(r->arg);
        return mc && (mc->target == x || mc->ctarget == x);
    }
    return false;
}
bool in_lists_locked(t_backgroundtask* r) {
    return std::find(g_svc.queued.begin(), g_svc.queued.end(), r) != g_svc.queued.end() ||
           std::find(g_svc.executing.begin(), g_svc.executing.end(), r) != g_svc.executing.end();
}

} // namespace

KEL_API long backgroundtask_execute(t_object* arg, long value, method task, method completion,
                                    t_backgroundtask** request, void* userdata) {
    {
        std::lock_guard<std::mutex> g(g_svc.m);
        if (g_svc.exiting) return -1;
    }
    auto* r = static_cast<t_backgroundtask*>(std::calloc(1, sizeof(t_backgroundtask)));
    if (!r) return -1;
    new (&r->state) std::atomic<long>(1);
    r->userdata = userdata;
    r->arg = arg;
    r->value = value;
    r->task = fn_cast<t_backgroundfn>(task);
    r->completion = fn_cast<t_backgroundfn>(completion);
    // Checked again inside queue, since termination may have begun after the test above.
    if (queue(r, request) != 0) { free_request(r); return -1; }
    return 0;
}

KEL_API long backgroundtask_execute_method(t_object* target, t_symbol* sel, long ac, t_atom* av,
                                           t_object* ctarget, t_symbol* csel, long cac, t_atom* cav,
                                           t_backgroundtask** request, void* userdata) {
    auto* mc = static_cast<MethodCall*>(std::calloc(1, sizeof(MethodCall)));
    if (!mc) return -1;
    bool ok1, ok2;
    // A negative count is stored as 0: ac = -2 gives mc->ac 0, a null av and ok1 true.
    mc->target = target; mc->sel = sel; mc->ac = ac > 0 ? ac : 0; mc->av = copy_atoms(ac, av, ok1);
    mc->ctarget = ctarget; mc->csel = csel; mc->cac = cac > 0 ? cac : 0; mc->cav = copy_atoms(cac, cav, ok2);
    if (!ok1 || !ok2) { free_methodcall(mc); return -1; }
    auto* r = static_cast<t_backgroundtask*>(std::calloc(1, sizeof(t_backgroundtask)));
    if (!r) { free_methodcall(mc); return -1; }
    new (&r->state) std::atomic<long>(1);
    r->userdata = userdata;
    r->arg = reinterpret_cast<t_object*>(mc);
    r->task = method_caller;
    r->completion = method_completer;
    if (queue(r, request) != 0) { free_request(r); return -1; }
    return 0;
}

// Returns 0 if the request was removed before it ran or the service has not started. Otherwise it
// returns 1, after waiting out a running task and its completion.
KEL_API long backgroundtask_cancel(t_backgroundtask* r) {
    std::unique_lock<std::mutex> g(g_svc.m);
    if (!g_svc.started) return 0;
    auto it = std::find(g_svc.queued.begin(), g_svc.queued.end(), r);
    if (it != g_svc.queued.end()) {
        g_svc.queued.erase(it);
        free_request(r);
        return 0;
    }
    g_svc.done.wait(g, [&] {
        return std::find(g_svc.executing.begin(), g_svc.executing.end(), r) == g_svc.executing.end();
    });
    return 1;
}

// Returns -1 at once for a request in neither list, such as one already finished.
KEL_API long backgroundtask_join(t_backgroundtask* r) {
    std::unique_lock<std::mutex> g(g_svc.m);
    if (!g_svc.started) return 0;
    if (!in_lists_locked(r)) return -1;
    g_svc.done.wait(g, [&] { return !in_lists_locked(r); });
    return 0;
}

KEL_API void backgroundtask_purge_object(t_object* x) {
    std::vector<t_backgroundtask*> mine;
    {
        std::lock_guard<std::mutex> g(g_svc.m);
        if (!g_svc.started) return;
        for (auto* r : g_svc.queued) if (belongs(r, x)) mine.push_back(r);
        for (auto* r : g_svc.executing) if (belongs(r, x)) mine.push_back(r);
    }
    // Called with the mutex released, because cancel locks it itself and may wait. It compares the
    // pointer with the lists before using it, so a request finished meanwhile is not dereferenced.
    for (auto* r : mine) backgroundtask_cancel(r);
}

KEL_API void backgroundtask_join_object(t_object* x) {
    std::vector<t_backgroundtask*> mine;
    {
        std::lock_guard<std::mutex> g(g_svc.m);
        if (!g_svc.started) return;
        for (auto* r : g_svc.queued) if (belongs(r, x)) mine.push_back(r);
        for (auto* r : g_svc.executing) if (belongs(r, x)) mine.push_back(r);
    }
    for (auto* r : mine) backgroundtask_join(r);
}

KEL_API void backgroundtask_terminate(void) {
    {
        std::lock_guard<std::mutex> g(g_svc.m);
        if (!g_svc.started || g_svc.exiting) return;
        g_svc.exiting = true;
    }
    g_svc.work.notify_all();
    for (int i = 0; i < 4; ++i) {
        // Joined without holding the mutex, which workers need to finish their current request and
        // see exiting.
        if (g_svc.has_thread[i]) systhread_join(g_svc.threads[i], nullptr);
        g_svc.has_thread[i] = false;
    }
    std::lock_guard<std::mutex> g(g_svc.m);
    // Requests that never ran are released rather than leaked.
    for (auto* r : g_svc.queued) free_request(r);
    g_svc.queued.clear();
}

KEL_API void* backgroundtask_userdata(t_backgroundtask* r) { return r ? r->userdata : nullptr; }
