// Parallel tasks on kept pools, and background tasks.
#include "sched_fixture.h"

#include <chrono>
#include <set>
#include <thread>

#include "kernel/kel_attr.h"
#include "sched/kel_parallel.h"
#include "tests/support/post_capture.h"

using namespace schedtest;

namespace {
// The workers of one task share this through its data pointer. The mutex guards just the set of
// ids; the other fields are atomic because the test reads them while workers run. The tests read
// the set unlocked, after execute has returned.
struct Shared {
    std::mutex m;
    std::set<std::thread::id> threads;
    std::atomic<int> runs{0};
    std::atomic<bool> hold{false};
    std::atomic<int> inside{0};
};
// inside goes up before the wait and runs after it, so inside at 2 with runs at 0 means two
// workers have entered and both are held.
long record_worker(t_sysparallel_worker* w) {
    auto* s = static_cast<Shared*>(w->data);
    {
        // The lock ends with this block, before the wait on hold. Kept longer, a held worker would
        // block the next one here and inside would stop at 1.
        std::lock_guard<std::mutex> g(s->m);
        s->threads.insert(std::this_thread::get_id());
    }
    s->inside++;
    while (s->hold) std::this_thread::yield();
    s->runs++;
    return 0;
}
} // namespace

TEST(Parallel, WorkerCountsOnCreation) {
    long cpus = sysparallel_processorcount();
    struct Case { long asked; long made; };
    // Zero or less asks for one worker per processor, at most 64: with 8 processors both 0 and -3
    // make 8. Positive counts stand up to the same limit.
    const Case cases[] = {{0, std::min(cpus, 64L)}, {-3, std::min(cpus, 64L)}, {3, 3}, {100, 64}, {1, 1}};
    Shared sh;
    for (const Case& k : cases) {
        t_sysparallel_task* t = sysparallel_task_new(&sh, as_method(record_worker), k.asked);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(sysparallel_task_getworkercount(t), k.made) << k.asked;
        sysparallel_task_free(t);
    }
    EXPECT_EQ(sysparallel_task_new(&sh, nullptr, 4), nullptr);
}

TEST(Parallel, WorkercountSetterTable) {
    Shared sh;
    t_sysparallel_task* t = sysparallel_task_new(&sh, as_method(record_worker), 4);
    long cpus = sysparallel_processorcount();
    struct Case { long set; long got; };
    // The 4 workers given at creation stay the ceiling: 9 is cut to 4 although the count before it
    // was 3. A negative count loses its sign, and 0 gives the processor count within the ceiling,
    // so 2 on a machine with two processors.
    for (Case k : {Case{2, 2}, Case{-3, 3}, Case{9, 4}, Case{0, std::min(4L, cpus)}}) {
        EXPECT_EQ(sysparallel_task_workercount(t, k.set), 0);
        EXPECT_EQ(sysparallel_task_getworkercount(t), k.got) << k.set;
    }
    sysparallel_task_free(t);
}

TEST(Parallel, OneWorkerRunsOnTheCallerAndLaterRunsStartNoThreads) {
    Shared sh;
    // Pool threads outlive the tasks, so earlier tests may have left some. Growth is measured from
    // this count.
    long before = sysparallel_lowpool_threadcount();
    t_sysparallel_task* one = sysparallel_task_new(&sh, as_method(record_worker), 1);
    EXPECT_EQ(sysparallel_task_execute(one), 0);
    EXPECT_EQ(sh.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(sysparallel_lowpool_threadcount(), before);
    sysparallel_task_free(one);

    t_sysparallel_task* four = sysparallel_task_new(&sh, as_method(record_worker), 4);
    // The ids are cleared but runs is not, so the totals carry on from the single run: 1 + 4 = 5,
    // then 5 + 4 = 9.
    sh.threads.clear();
    EXPECT_EQ(sysparallel_task_execute(four), 0);
    EXPECT_EQ(sh.runs.load(), 5);
    EXPECT_EQ(sh.threads.size(), 4u);
    long after_first = sysparallel_lowpool_threadcount();
    // An upper bound, because kept threads may serve this run: with 2 already there, 1 more is
    // enough.
    EXPECT_LE(after_first - before, 3);
    EXPECT_GE(after_first, 3);
    EXPECT_EQ(sysparallel_task_execute(four), 0);
    EXPECT_EQ(sh.runs.load(), 9);
    EXPECT_EQ(sysparallel_lowpool_threadcount(), after_first);
    sysparallel_task_free(four);
}

TEST(Parallel, SharedPoolIsBusyWhileOwnPoolsAreNot) {
    struct Case { char priority; long second_result; };
    // With priority 0 both tasks use the shared pool and the second is turned away with -1; the
    // other priorities give a task its own pool, so both can run together.
    for (Case k : {Case{0, -1}, Case{8, 0}, Case{4, 0}, Case{0x20, 0}}) {
        Shared a, b;
        t_sysparallel_task* ta = sysparallel_task_new(&a, as_method(record_worker), 2);
        t_sysparallel_task* tb = sysparallel_task_new(&b, as_method(record_worker), 2);
        sysparallel_task_setpriority(ta, k.priority);
        sysparallel_task_setpriority(tb, k.priority);
        a.hold = true;
        long ra = 1;
        std::thread first([&] { ra = sysparallel_task_execute(ta); });
        while (a.inside.load() < 2) std::this_thread::yield();
        // Reached once both workers of ta are inside, so its pool is known to be in use. b.hold
        // stays false, so tb ends by itself if it gets to run.
        long rb = sysparallel_task_execute(tb);
        EXPECT_EQ(rb, k.second_result) << int(k.priority);
        EXPECT_EQ(b.runs.load(), rb == 0 ? 2 : 0);
        a.hold = false;
        first.join();
        EXPECT_EQ(ra, 0);
        EXPECT_EQ(sysparallel_task_execute(tb), 0);   // free again once the first is done
        sysparallel_task_free(ta);
        sysparallel_task_free(tb);
    }
}

TEST(Parallel, CancelFlagAndBenchmark) {
    Shared sh;
    t_sysparallel_task* t = sysparallel_task_new(&sh, as_method(record_worker), 3);
    EXPECT_EQ(sysparallel_task_iscancelled(t), 0);
    EXPECT_EQ(sysparallel_task_cancel(t), 0);
    EXPECT_EQ(sysparallel_task_iscancelled(t), 1);
    sysparallel_task_setbenchmark(t, 1);
    sysparallel_task_execute(t);
    double b = 0, e = 0;
    sysparallel_task_gettimes(t, &b, &e);
    EXPECT_GT(b, 0);
    EXPECT_GE(e, b);
    keltest::PostCapture cap;
    sysparallel_task_benchprint(t);
    auto lines = cap.texts();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "SYSPARALLEL BENCH");
    EXPECT_EQ(lines[2], "WORKER COUNT: 3");
    EXPECT_EQ(lines[4].rfind("WORKER[0] TIME:  ", 0), 0u);
    EXPECT_EQ(lines[7].rfind("AVERAGE WORKER TIME: ", 0), 0u);
    sysparallel_task_free(t);
}

TEST(Parallel, TasksAnswerMessagesAndAttributes) {
    Shared sh;
    t_sysparallel_task* t = sysparallel_task_new(&sh, as_method(record_worker), 2);
    ASSERT_EQ(object_valid(t), 1);
    EXPECT_EQ(object_classname(t), gensym("sysparallel_task"));
    object_attr_setlong(t, gensym("benchmark"), 1);
    object_method(t, gensym("execute"));
    EXPECT_EQ(sh.runs.load(), 2);
    EXPECT_GE(object_attr_getfloat(t, gensym("endtime")), object_attr_getfloat(t, gensym("begintime")));
    EXPECT_GT(object_attr_getfloat(t, gensym("begintime")), 0);
    object_method(t, gensym("cancel"));
    EXPECT_EQ(sysparallel_task_iscancelled(t), 1);
    object_attr_setlong(t, gensym("priority"), 8);
    EXPECT_EQ(object_attr_getlong(t, gensym("priority")), 8);
    // The flag raised by the cancel message does not bar a new run: two more workers run, 2 + 2 =
    // 4.
    EXPECT_EQ(sysparallel_task_execute(t), 0);   // on a pool of its own now
    EXPECT_EQ(sh.runs.load(), 4);
    object_free(t);   // stops its own pool's thread
}

// ---- background tasks ----

namespace {
struct Job {
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    std::atomic<int> completed{0};
    std::atomic<bool> hold{true};
};
// The argument is a Job passed under an object pointer type, so it must not be used as an object.
// started goes up before the wait and done after it, which lets a test tell waiting, held and
// finished jobs apart.
void job_task(t_object* arg, long, t_backgroundtask*) {
    auto* j = reinterpret_cast<Job*>(arg);
    j->started++;
    while (j->hold) std::this_thread::sleep_for(std::chrono::microseconds(200));
    j->done++;
}
void job_completion(t_object* arg, long, t_backgroundtask*) { reinterpret_cast<Job*>(arg)->completed++; }

// Tests the condition before the time, so one that already holds gives true at once; false comes
// after about ms milliseconds.
template <class P> bool wait_until(P p, int ms = 2000) {
    auto t0 = std::chrono::steady_clock::now();
    while (!p()) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(ms)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
} // namespace

TEST(Background, FourRunAtOnceTheFifthWaits) {
    // Built at full size: the atomics in Job cannot be moved, and the requests are given pointers
    // to the elements.
    std::vector<Job> jobs(5);
    std::vector<t_backgroundtask*> reqs(5);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(backgroundtask_execute(reinterpret_cast<t_object*>(&jobs[i]), i, as_method(job_task),
                                         as_method(job_completion), &reqs[i], nullptr), 0);
    // The sum must be exactly 4. Had the fifth job started too, it would stay at 5 and the wait
    // would time out.
    ASSERT_TRUE(wait_until([&] { int n = 0; for (auto& j : jobs) n += j.started; return n == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(jobs[4].started.load(), 0);
    jobs[0].hold = false;
    ASSERT_TRUE(wait_until([&] { return jobs[4].started.load() == 1; }));
    for (auto& j : jobs) j.hold = false;
    for (auto* r : reqs) backgroundtask_join(r);
    // Read right after the joins with no wait, so a join must not return before the completion
    // function has run.
    for (auto& j : jobs) EXPECT_EQ(j.completed.load(), 1);
}

TEST(Background, CancelAndJoinResults) {
    // Fill the four threads so that a fifth request stays queued.
    std::vector<Job> busy(4);
    std::vector<t_backgroundtask*> br(4);
    for (int i = 0; i < 4; ++i)
        backgroundtask_execute(reinterpret_cast<t_object*>(&busy[i]), 0, as_method(job_task), as_method(job_completion), &br[i], nullptr);
    ASSERT_TRUE(wait_until([&] { int n = 0; for (auto& j : busy) n += j.started; return n == 4; }));
    Job queued;
    t_backgroundtask* q = nullptr;
    backgroundtask_execute(reinterpret_cast<t_object*>(&queued), 0, as_method(job_task), as_method(job_completion), &q, nullptr);
    // A request still in the queue is taken off and the answer is 0; the last two checks show that
    // neither its task nor its completion ran.
    EXPECT_EQ(backgroundtask_cancel(q), 0);
    // A running request: cancel waits for its completion and answers 1.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        busy[0].hold = false;
    });
    // Blocks until busy[0] has ended, which is why another thread has to release that job.
    EXPECT_EQ(backgroundtask_cancel(br[0]), 1);
    EXPECT_EQ(busy[0].completed.load(), 1);
    release.join();
    for (auto& j : busy) j.hold = false;
    EXPECT_EQ(backgroundtask_join(br[1]), 0);
    for (int i = 2; i < 4; ++i) backgroundtask_join(br[i]);
    EXPECT_EQ(backgroundtask_join(br[1]), -1);   // finished: at once
    EXPECT_EQ(queued.started.load(), 0);
    EXPECT_EQ(queued.completed.load(), 0);
}

namespace {
// work adds 1 and done adds 100, so one number tells which ran and how often: 101 is one of each.
std::atomic<int> g_method_calls{0};
std::atomic<long> g_method_args{-1};
t_class* g_target_class = nullptr;
void target_work(t_object*, t_symbol*, long ac, t_atom*) { g_method_calls++; g_method_args = ac; }
void target_done(t_object*, t_symbol*, long ac, t_atom*) { g_method_calls += 100; }
t_object* new_target() {
    if (!g_target_class) {
        g_target_class = class_new("bgtarget", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(g_target_class, as_method(target_work), "work", A_GIMME, 0);
        class_addmethod(g_target_class, as_method(target_done), "done", A_GIMME, 0);
        class_register(gensym("nobox"), g_target_class);
    }
    return static_cast<t_object*>(object_alloc(g_target_class));
}
} // namespace

TEST(Background, MessageFormSendsBothMessagesAndPurgesByCompletionTarget) {
    t_object* target = new_target();
    t_object* ctarget = new_target();
    g_method_calls = 0;
    t_backgroundtask* r = nullptr;
    ASSERT_EQ(backgroundtask_execute_method(target, gensym("work"), 0, nullptr, ctarget, gensym("done"), 0, nullptr, &r, nullptr), 0);
    backgroundtask_join(r);
    EXPECT_EQ(g_method_calls.load(), 101);
    EXPECT_EQ(g_method_args.load(), 0);

    std::vector<Job> busy(4);
    std::vector<t_backgroundtask*> br(4);
    for (int i = 0; i < 4; ++i)
        backgroundtask_execute(reinterpret_cast<t_object*>(&busy[i]), 0, as_method(job_task), nullptr, &br[i], nullptr);
    ASSERT_TRUE(wait_until([&] { int n = 0; for (auto& j : busy) n += j.started; return n == 4; }));
    g_method_calls = 0;
    backgroundtask_execute_method(target, gensym("work"), 0, nullptr, ctarget, gensym("done"), 0, nullptr, &r, nullptr);
    // The purge comes before the jobs are released, or a free thread could take the request first.
    // ctarget receives just the completion, yet the whole request goes: work is not sent to target
    // either, and the count stays 0.
    backgroundtask_purge_object(ctarget);
    for (auto& j : busy) j.hold = false;
    for (auto* b : br) backgroundtask_join(b);
    EXPECT_EQ(g_method_calls.load(), 0);
    object_free(target);
    object_free(ctarget);
}

TEST(Background, RequestsAfterTerminateAreRefused) {
    // Terminating is for good: run it in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent sees just the exit code, so the child folds both checks into it: the late request
    // must answer -1, and done must still be 1 from the job that ran before the terminate.
    EXPECT_EXIT(
        {
            Job j;
            j.hold = false;
            t_backgroundtask* r = nullptr;
            backgroundtask_execute(reinterpret_cast<t_object*>(&j), 0, as_method(job_task), nullptr, &r, nullptr);
            backgroundtask_join(r);
            backgroundtask_terminate();
            long refused = backgroundtask_execute(reinterpret_cast<t_object*>(&j), 0, as_method(job_task), nullptr, &r, nullptr);
            std::exit(refused == -1 && j.done == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
