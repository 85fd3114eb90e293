// Parallel tasks: one worker function on several workers, all but the last on
// threads of a kept pool, the last on the caller.
#include "sched/kel_parallel.h"
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include "kernel/kel.h"
#include "kernel/kel_attr.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <pthread.h>
#include <unistd.h>
#include <vector>

using namespace kelsched;

namespace {

struct Pool;
// One kept thread and its orders. The worker pointer and the state are changed under m, and the
// thread returns to idle after each run instead of ending.
struct Slot {
    t_systhread thread = nullptr;
    bool started = false;
    std::mutex m;
    std::condition_variable cv;
    t_sysparallel_worker* worker = nullptr;
    int state = 0;   // 0 idle, 1 run, 3 quit
    Pool* pool = nullptr;
};
struct Pool {
    Slot slots[SYSPARALLEL_MAX_WORKERS];
    std::mutex done_m;
    std::condition_variable done_cv;
    // Workers handed to slots and not yet finished, guarded by done_m; the caller of a run waits
    // for it to reach 0.
    long running = 0;
    std::atomic<bool> busy{false};   // claimed by one run at a time
    std::atomic<long> threads{0};
};

Pool* g_low = nullptr;   // the one shared pool: other priorities run in a task's own
std::once_flag g_once;

} // namespace

// Only the first allocated entries of workers are filled, and workercount says how many of them
// take part in a run. ownpool stays null until a run needs it and is then kept until the task is
// freed.
struct _sysparallel_task {
    t_object t_ob;
    void* data;
    t_sysparallel_workerfn workerproc;
    long workercount;
    t_sysparallel_worker* workers[SYSPARALLEL_MAX_WORKERS];
    char priority;
    char benchmark;
    long iteration;
    double begintime;
    double endtime;
    std::atomic<long> cancel;
    Pool* ownpool;
    long allocated;
    void* obex;
};

namespace {

void* slot_thread(void* p) {
    Slot* s = static_cast<Slot*>(p);
    std::unique_lock<std::mutex> g(s->m);
    // The priority is taken once, from the first worker this thread receives, and kept for the
    // thread's life.
    if (s->worker && s->worker->task) {
        char pr = s->worker->task->priority;
        if (pr & SYSPARALLEL_PRIORITY_HIGH) {
            struct sched_param sp{};
            // Capped at 60: a system maximum of 99 gives 60, a maximum of 47 gives 47. If the
            // change is refused, a message is posted and the thread carries on at its ordinary
            // priority.
            sp.sched_priority = sched_get_priority_max(SCHED_FIFO) > 60 ? 60 : sched_get_priority_max(SCHED_FIFO);
            int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
            if (err) postf("set_threadpolicy() time constraint failed. %d", err);
        } else if (pr & SYSPARALLEL_PRIORITY_MEDIUM) {
            systhread_setpriority(systhread_self(), 15);
        }
    }
    // The state is tested before any wait, so an order given before this thread first got the lock
    // is not missed.
    for (;;) {
        if (s->state == 1) {
            t_sysparallel_worker* w = s->worker;
            // The lock is dropped while the worker runs, so that a long job does not hold up
            // others who need this slot.
            g.unlock();
            sysparallel_worker_execute(w);
            g.lock();
            s->state = 0;
            Pool* pool = s->pool;
            // Taken while the slot's lock is held. sysparallel_task_execute does not take a slot
            // lock while holding done_m, and must stay that way to avoid a deadlock.
            std::lock_guard<std::mutex> d(pool->done_m);
            if (--pool->running == 0) pool->done_cv.notify_all();
        } else if (s->state == 3) {
            return nullptr;
        } else {
            s->cv.wait(g);
        }
    }
}

// May be called only when no run is using the pool, because the quit state replaces whatever order
// the slot had. Each thread is joined before the slots it works on are deleted.
void pool_free(Pool* p) {
    if (!p) return;
    for (Slot& s : p->slots) {
        if (!s.started) continue;
        {
            std::lock_guard<std::mutex> g(s.m);
            s.state = 3;
        }
        s.cv.notify_one();
        systhread_join(s.thread, nullptr);
    }
    delete p;
}

Pool* choose_pool(t_sysparallel_task* x) {
    // A plain char can be negative, so it is converted first: the byte 0x80 becomes 128, not -128.
    int p = (unsigned char)x->priority;
    // Either of these two bits puts the priority in one class, whatever the other bits: 0x20, 0x80
    // and 0x24 all give 160 and so a pool of the task's own.
    int cls = (p & 0x20) || (p & 0x80) ? 160 : p;
    if (cls == 4 || cls == 8 || cls == 160) {
        // Made at the first such run and reused later, even if the priority moves to another of
        // these classes. A failed allocation gives null, which makes the run return -1.
        if (!x->ownpool) x->ownpool = new (std::nothrow) Pool;
        return x->ownpool;
    }
    return g_low;
}

} // namespace

namespace {
t_class* g_task_class = nullptr;
t_class* g_worker_class = nullptr;
// The worker must stay the first member: the record is used through a worker pointer, and the
// attribute offsets are those of the worker.
struct WorkerRecord {   // the worker with room for its table of named values
    t_sysparallel_worker w;
    void* obex;
};

void task_classfree(t_sysparallel_task* x);
void* record_alloc(t_class* c, size_t size) {
    if (c) return object_alloc(c);
    // Zeroed memory leaves o_messlist null, and record_free later recognises a plain record by
    // that.
    auto* o = static_cast<t_object*>(std::calloc(1, size));
    if (o) o->o_magic = KEL_MAGIC;
    return o;
}
void record_free(void* x) {
    auto* o = static_cast<t_object*>(x);
    if (o->o_messlist) {
        object_free(o);
    } else {
        o->o_magic = 0;
        std::free(o);
    }
}

void make_classes() {
    // Before the kernel runs, tasks are plain records.
    if (!kernel_classes_ready()) return;
    t_class* c = class_new("sysparallel_task", nullptr, fn_cast<method>(task_classfree), sizeof(t_sysparallel_task),
                           nullptr, 0, 0);
    class_obexoffset_set(c, offsetof(t_sysparallel_task, obex));
    class_addmethod(c, fn_cast<method>(sysparallel_task_execute), "execute", 0);
    class_addmethod(c, fn_cast<method>(sysparallel_task_cancel), "cancel", 0);
    class_addmethod(c, fn_cast<method>(sysparallel_task_workerproc), "workerproc", A_CANT, 0);
    class_addmethod(c, fn_cast<method>(sysparallel_task_data), "data", A_CANT, 0);
    class_addattr(c, attr_offset_new("priority", gensym("char"), 0, nullptr, nullptr, offsetof(t_sysparallel_task, priority)));
    class_addattr(c, attr_offset_new("benchmark", gensym("char"), 0, nullptr, nullptr, offsetof(t_sysparallel_task, benchmark)));
    class_addattr(c, attr_offset_new("iteration", gensym("long"), 0, nullptr, nullptr, offsetof(t_sysparallel_task, iteration)));
    class_addattr(c, attr_offset_new("begintime", gensym("float64"), 0, nullptr, nullptr, offsetof(t_sysparallel_task, begintime)));
    class_addattr(c, attr_offset_new("endtime", gensym("float64"), 0, nullptr, nullptr, offsetof(t_sysparallel_task, endtime)));
    class_register(gensym("nobox"), c);
    t_class* w = class_new("sysparallel_worker", nullptr, nullptr, sizeof(WorkerRecord), nullptr, 0, 0);
    class_obexoffset_set(w, offsetof(WorkerRecord, obex));
    class_addmethod(w, fn_cast<method>(sysparallel_worker_execute), "execute", 0);
    class_addattr(w, attr_offset_new("id", gensym("long"), 0, nullptr, nullptr, offsetof(t_sysparallel_worker, id)));
    class_addattr(w, attr_offset_new("begintime", gensym("float64"), 0, nullptr, nullptr, offsetof(t_sysparallel_worker, begintime)));
    class_addattr(w, attr_offset_new("endtime", gensym("float64"), 0, nullptr, nullptr, offsetof(t_sysparallel_worker, endtime)));
    class_register(gensym("nobox"), w);
    // The class pointers are set only after both classes are registered, so no record is made from
    // a half-built class.
    g_worker_class = w;
    g_task_class = c;
}
} // namespace

KEL_API void sysparallel_init(void) {
    // The body runs once per process. If the kernel's classes are not ready at that first call,
    // tasks and workers stay plain records from then on, so the kernel has to be up first if they
    // are to be objects.
    std::call_once(g_once, [] {
        g_low = new Pool;
        make_classes();
    });
}

KEL_API long sysparallel_processorcount(void) {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed query gives -1, which counts as one processor.
    return n > 0 ? n : 1;
}

KEL_API t_sysparallel_worker* sysparallel_worker_new(void* data, method workerproc, t_sysparallel_task* task) {
    if (!workerproc || !task) return nullptr;
    sysparallel_init();
    auto* w = static_cast<t_sysparallel_worker*>(record_alloc(g_worker_class, sizeof(WorkerRecord)));
    if (!w) return nullptr;
    w->data = data;
    w->workerproc = fn_cast<t_sysparallel_workerfn>(workerproc);
    w->task = task;
    return w;
}
KEL_API void sysparallel_worker_free(t_sysparallel_worker* x) {
    if (valid(x)) record_free(x);
}

KEL_API long sysparallel_worker_execute(t_sysparallel_worker* x) {
    if (!x) return -1;
    // Times are taken only for a task in benchmark mode; otherwise both fields are set to 0, so
    // old values do not linger.
    bool bench = x->task && x->task->benchmark;
    x->begintime = bench ? mactimer_gettime() : 0;
    if (x->workerproc) x->workerproc(x);
    x->endtime = bench ? mactimer_gettime() : 0;
    return 0;
}

KEL_API t_sysparallel_task* sysparallel_task_new(void* data, method workerproc, long count) {
    if (!workerproc) return nullptr;
    sysparallel_init();
    // A count of zero or less means one worker for each processor online. Either way the number is
    // capped by the fixed size of the worker table.
    if (count <= 0) count = sysparallel_processorcount();
    if (count > SYSPARALLEL_MAX_WORKERS) count = SYSPARALLEL_MAX_WORKERS;
    auto* x = static_cast<t_sysparallel_task*>(record_alloc(g_task_class, sizeof(t_sysparallel_task)));
    if (!x) return nullptr;
    x->data = data;
    x->workerproc = fn_cast<t_sysparallel_workerfn>(workerproc);
    for (long i = 0; i < count; ++i) {
        x->workers[i] = sysparallel_worker_new(data, workerproc, x);
        if (!x->workers[i]) { sysparallel_task_free(x); return nullptr; }
        x->workers[i]->id = i;
    }
    x->allocated = count;
    x->workercount = count;
    return x;
}

namespace {
// The class's free routine: its own pool's threads stop, its workers go.
void task_classfree(t_sysparallel_task* x) {
    // The threads are stopped before the workers are freed, as a pool thread reads its worker.
    pool_free(x->ownpool);
    x->ownpool = nullptr;
    for (auto*& w : x->workers) { sysparallel_worker_free(w); w = nullptr; }
}
} // namespace

KEL_API void sysparallel_task_free(t_sysparallel_task* x) {
    if (!valid(x)) return;
    // For a kernel object the class's free routine is run by object_free, so calling it here as
    // well would release everything twice.
    if (!x->t_ob.o_messlist) task_classfree(x);
    record_free(x);
}

// Runs all workers and returns when the last has finished. The result is -1, with no worker run,
// if the pool is missing or already claimed; that includes a worker function that starts another
// task on the shared pool.
KEL_API long sysparallel_task_execute(t_sysparallel_task* x) {
    if (!x) return -1;
    Pool* pool = choose_pool(x);
    if (!pool) return -1;
    // Claiming the pool is one atomic step, so two runs can never both pass.
    bool expected = false;
    if (!pool->busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return -1;
    long n = x->workercount;
    x->begintime = x->benchmark ? mactimer_gettime() : 0;
    std::vector<t_sysparallel_worker*> local;
    // Stops one short of the end: with 4 workers, 0 to 2 go to slots and worker 3 runs on the
    // caller.
    for (long i = 0; i + 1 < n; ++i) {
        Slot& s = pool->slots[i];
        {
            // Counted before the slot gets its order, since a quick worker could otherwise finish
            // and lower the count first.
            std::lock_guard<std::mutex> d(pool->done_m);
            ++pool->running;
        }
        // Held while the thread is created, so a new thread waits at its first lock until its
        // order and the started mark are in place.
        std::unique_lock<std::mutex> g(s.m);
        s.worker = x->workers[i];
        s.pool = pool;
        s.state = 1;
        if (!s.started) {
            if (systhread_create(slot_thread, &s, 0, 0, 0, &s.thread) == 0) {
                s.started = true;
                pool->threads.fetch_add(1);
            } else {
                // No thread: this worker runs on the caller instead of being lost.
                s.state = 0;
                // Released first, so that the slot lock and done_m are not both held here.
                g.unlock();
                std::lock_guard<std::mutex> d(pool->done_m);
                --pool->running;
                local.push_back(x->workers[i]);
                continue;
            }
        }
        g.unlock();
        // A thread created just now may not be waiting yet, but it finds the run state without
        // being signalled.
        s.cv.notify_one();
    }
    // Workers that got no thread run here one after another, before the caller's own.
    for (auto* w : local) sysparallel_worker_execute(w);
    if (n >= 1) sysparallel_worker_execute(x->workers[n - 1]);
    {
        std::unique_lock<std::mutex> d(pool->done_m);
        pool->done_cv.wait(d, [&] { return pool->running == 0; });
    }
    x->endtime = x->benchmark ? mactimer_gettime() : 0;
    // Released only after every worker is done, because the next run reuses the same slots. The
    // release order pairs with the acquire in the claim above.
    pool->busy.store(false, std::memory_order_release);
    return 0;
}

KEL_API long sysparallel_task_cancel(t_sysparallel_task* x) {
    // Only raises a flag. A running worker function has to ask sysparallel_task_iscancelled and
    // return by itself.
    if (x) x->cancel.store(1);
    return 0;
}
KEL_API long sysparallel_task_iscancelled(t_sysparallel_task* x) { return x ? x->cancel.load() : 0; }

KEL_API void sysparallel_task_workerproc(t_sysparallel_task* x, method workerproc) {
    if (!x) return;
    x->workerproc = fn_cast<t_sysparallel_workerfn>(workerproc);
    // Goes over every allocated worker, not just those in use, so that raising the worker count
    // later brings in no worker with an old function.
    for (long i = 0; i < x->allocated; ++i) x->workers[i]->workerproc = x->workerproc;
}
KEL_API void sysparallel_task_data(t_sysparallel_task* x, void* data) {
    if (!x) return;
    x->data = data;
    for (long i = 0; i < x->allocated; ++i) x->workers[i]->data = data;
}
KEL_API long sysparallel_task_workercount(t_sysparallel_task* x, long count) {
    if (!x) return -1;
    // The sign is ignored, 0 means one per processor, and no new workers are made. With 4
    // allocated, -2 gives 2 and 9 gives 4.
    long c = count < 0 ? -count : count;
    if (c == 0) c = sysparallel_processorcount();
    x->workercount = c < x->allocated ? c : x->allocated;
    return 0;
}
KEL_API long sysparallel_task_getworkercount(t_sysparallel_task* x) { return x ? x->workercount : 0; }
KEL_API void sysparallel_task_setpriority(t_sysparallel_task* x, char p) { if (x) x->priority = p; }
KEL_API void sysparallel_task_setbenchmark(t_sysparallel_task* x, char on) { if (x) x->benchmark = on; }
// Either pointer may be null if that time is not wanted. Both times are 0 after a run without
// benchmark mode.
KEL_API void sysparallel_task_gettimes(t_sysparallel_task* x, double* b, double* e) {
    if (!x) return;
    if (b) *b = x->begintime;
    if (e) *e = x->endtime;
}
// Counts threads started so far in the shared pool. They start when a run first needs their slot
// and are kept, so the number only grows.
KEL_API long sysparallel_lowpool_threadcount(void) { sysparallel_init(); return g_low->threads.load(); }

KEL_API void sysparallel_task_benchprint(t_sysparallel_task* x) {
    if (!x) return;
    postf("SYSPARALLEL BENCH");
    postf("PROCESSOR COUNT: %d", (int)sysparallel_processorcount());
    postf("WORKER COUNT: %d", (int)x->workercount);
    postf("TOTAL TASK TIME:  %f", x->endtime - x->begintime);
    double sum = 0;
    for (long i = 0; i < x->workercount; ++i) {
        t_sysparallel_worker* w = x->workers[i];
        if (!w) { postf("error trying to print worker[%d]", (int)i); continue; }
        postf("WORKER[%d] TIME:  %f", (int)i, w->endtime - w->begintime);
        sum += w->endtime - w->begintime;
    }
    // The average covers the workers now in use: times of 3 and 5 give 4. The test avoids a
    // division by zero.
    postf("AVERAGE WORKER TIME: %f", x->workercount ? sum / x->workercount : 0.0);
}
