// Queue elements, deferred calls, the system queue and the main-thread pump, with
// the pump's clock and poster replaced by the test.
#include "sched_fixture.h"

#include "data/dictionary.h"
#include "data/json.h"

#include <thread>

using namespace schedtest;

namespace {

// Data for one element's function. With the defaults count_fn does nothing but count; the pointers
// switch on the extra steps. self is needed because the function is handed this struct and not the
// element that ran it.
struct Count {
    std::atomic<int> n{0};
    Recorder* rec = nullptr;
    long id = 0;
    t_qelem* self = nullptr;
    int again = 0;   // times to set its own element again from inside
    t_qelem* unset_other = nullptr;
};
// again goes down before the element is set once more, so the repeats come to an end. The other
// element is taken off first, which leaves this one alone in the queue in the test that uses both.
void count_fn(Count* c) {
    c->n++;
    if (c->rec) c->rec->add(c->id);
    if (c->unset_other) qelem_unset(c->unset_other);
    if (c->again > 0) {
        c->again--;
        qelem_set(c->self);
    }
}

// The pump's state and the throttle are shared by the whole program. Setting the throttle back in
// TearDown also covers a test that leaves early, since the framework runs it after a failed ASSERT
// too.
struct QueueTest : ::testing::Test {
    void SetUp() override { FakePump::reset(); }
    void TearDown() override { sched_setqueuethrottle(100, nullptr); }
};

} // namespace

TEST_F(QueueTest, SettingManyTimesBeforeAPassRunsOnce) {
    struct Case { int threads; int sets_each; };
    // The second case makes 4 x 2500 = 10000 sets from competing threads and still expects a
    // single run.
    for (Case k : {Case{1, 5}, Case{4, 2500}}) {
        Count c;
        t_qelem* q = qelem_new(&c, as_method(count_fn));
        std::vector<std::thread> ts;
        for (int i = 0; i < k.threads; ++i)
            ts.emplace_back([&] { for (int j = 0; j < k.sets_each; ++j) qelem_set(q); });
        // The threads are joined before the pass; a set arriving during or after it would rightly
        // cause a second run.
        for (auto& t : ts) t.join();
        sched_dequeue();
        EXPECT_EQ(c.n.load(), 1) << k.threads << " threads";
        sched_dequeue();
        EXPECT_EQ(c.n.load(), 1);
        qelem_free(q);
    }
}

TEST_F(QueueTest, ThrottleBoundsAPassAndAsksForAnother) {
    struct Case { long throttle; int queued; int first_pass; };
    // With a throttle of 2 and 5 elements, the first pass runs 2 and leaves 3, so it asks for
    // another. A throttle of 0 runs none and still asks.
    const Case cases[] = {{2, 5, 2}, {100, 5, 5}, {0, 3, 0}, {-1, 3, 3}};   // -1 only queries: stays 100
    for (const Case& k : cases) {
        FakePump::reset();
        sched_setqueuethrottle(k.throttle, nullptr);
        std::vector<Count> cs(k.queued);
        std::vector<t_qelem*> qs;
        for (auto& c : cs) qs.push_back(qelem_new(&c, as_method(count_fn)));
        for (auto* q : qs) qelem_set(q);
        // Posts and timers are added up because the pump may choose either for a request; what
        // counts is that later sets into a queue that is not empty add none.
        EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load(), 1) << "one request for the first element";
        // Moves the pump's clock well past its spacing, so the invoke below is not too early for a
        // queue pass.
        FakePump::now = FakePump::now.load() + 100;
        int before = FakePump::posts.load() + FakePump::delayed.load();
        kel_pump_invoke();
        int ran = 0;
        for (auto& c : cs) ran += c.n.load();
        EXPECT_EQ(ran, k.first_pass) << "throttle " << k.throttle;
        bool left = ran < k.queued;
        EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load() - before, left ? 1 : 0) << "throttle " << k.throttle;
        // Has to come before the dequeue: under a throttle of 0 that pass would run nothing and
        // the elements would still be set when freed.
        sched_setqueuethrottle(100, nullptr);
        sched_dequeue();
        for (auto* q : qs) qelem_free(q);
    }
}

TEST_F(QueueTest, AnElementSetFromItsOwnFunctionRunsAgainWhileBudgetLasts) {
    // Two elements are counted at the start; the first takes the second off and
    // sets itself again, so one unit of budget is left for it when the throttle allows.
    struct Case { long throttle; int first_pass; };
    // The budget is the smaller of the throttle and the number waiting at the start. With 100 it
    // is 2, and the unit meant for the second element goes to the repeat; with 1 it is used up by
    // the first run.
    for (Case k : {Case{100, 2}, Case{1, 1}}) {
        sched_setqueuethrottle(k.throttle, nullptr);
        Count c, other;
        c.self = qelem_new(&c, as_method(count_fn));
        t_qelem* o = qelem_new(&other, as_method(count_fn));
        c.again = 1;
        c.unset_other = o;
        qelem_set(c.self);
        qelem_set(o);
        sched_dequeue();
        EXPECT_EQ(c.n.load(), k.first_pass) << "throttle " << k.throttle;
        // With the throttle at 1 this pass does the repeat left over; with 100 it finds nothing.
        // Both cases end at 2.
        sched_dequeue();
        EXPECT_EQ(c.n.load(), 2);
        EXPECT_EQ(other.n.load(), 0);
        qelem_free(c.self);
        qelem_free(o);
    }
}

TEST_F(QueueTest, FrontUnsetAndFreeTable) {
    Recorder rec;
    std::vector<Count> cs(4);
    std::vector<t_qelem*> qs;
    for (int i = 0; i < 4; ++i) {
        cs[i].rec = &rec;
        cs[i].id = i;
        qs.push_back(qelem_new(&cs[i], as_method(count_fn)));
    }
    // The queue goes from 0, 1, 2 to 2, 0, 1 with the first front call, to 3, 2, 0, 1 with the
    // second, and to 3, 2, 0 once element 1 is off.
    qelem_set(qs[0]);
    qelem_set(qs[1]);
    qelem_set(qs[2]);
    qelem_front(qs[2]);   // moved to the head
    qelem_front(qs[3]);   // new at the head
    qelem_unset(qs[1]);
    qelem_unset(qs[1]);   // not set: nothing
    sched_dequeue();
    EXPECT_EQ(rec.get(), (std::vector<long>{3, 2, 0}));
    qelem_set(qs[0]);
    qelem_free(qs[0]);    // freeing a set element takes it off
    sched_dequeue();
    // Still the three entries of the first pass, so the freed element did not run.
    EXPECT_EQ(rec.get().size(), 3u);
    // Starts at 1 because element 0 is already freed.
    for (int i = 1; i < 4; ++i) qelem_free(qs[i]);
}

namespace {
// A deferred function is handed a target, a symbol and atoms, with no room for a test's own
// pointer. Each test therefore aims this at its local recorder before queuing.
Recorder* g_defer_rec = nullptr;
// Leaves target alone, as several tests pass null for it. A call without arguments is recorded as
// -1.
void defer_fn(t_object* target, t_symbol* s, short ac, t_atom* av) {
    g_defer_rec->add(ac > 0 ? long(atom_getlong(av)) : -1);
}
} // namespace

TEST_F(QueueTest, DeferOnTheMainThreadRunsAtOnceAndDeferLowWaits) {
    Recorder rec;
    g_defer_rec = &rec;
    t_atom a;
    atom_setlong(&a, 1);
    // Null is the answer when the call has already run; defer_low below gives back something else
    // because its call is queued.
    EXPECT_EQ(defer(nullptr, as_method(defer_fn), gensym("x"), 1, &a), nullptr);
    EXPECT_EQ(rec.get(), std::vector<long>{1});
    atom_setlong(&a, 2);
    EXPECT_EQ(defer_medium(nullptr, as_method(defer_fn), gensym("x"), 1, &a), nullptr);
    atom_setlong(&a, 3);
    EXPECT_NE(defer_low(nullptr, as_method(defer_fn), gensym("x"), 1, &a), nullptr);
    atom_setlong(&a, 99);   // the call keeps its own copy
    EXPECT_EQ(rec.get(), (std::vector<long>{1, 2}));
    sched_dequeue();
    EXPECT_EQ(rec.get(), (std::vector<long>{1, 2, 3}));
}

TEST_F(QueueTest, DeferFromAnotherThreadQueuesAndFrontGoesFirst) {
    Recorder rec;
    g_defer_rec = &rec;
    std::thread t([&] {
        t_atom a;
        for (long i = 0; i < 10; ++i) {
            atom_setlong(&a, i);
            defer(nullptr, as_method(defer_fn), gensym("x"), 1, &a);
        }
        atom_setlong(&a, 100);
        defer_front(nullptr, as_method(defer_fn), gensym("x"), 1, &a);
    });
    t.join();
    // Empty after the join, so neither form ran its function on the thread that called it.
    EXPECT_TRUE(rec.get().empty());
    sched_dequeue();
    // 100 was queued last but at the front; the plain deferred calls keep the order in which they
    // were made.
    std::vector<long> want{100, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(rec.get(), want);
}

TEST_F(QueueTest, FreeingTheTargetDropsItsPendingCalls) {
    // Each queuing form, with and without an owner link to the target.
    struct Case { const char* name; void* (*queue)(void*, method, t_symbol*, short, t_atom*); const char* sel; bool sys; };
    const Case cases[] = {
        {"defer_low", defer_low, "x", false},
        {"defer_front", defer_front, "x", false},
        {"defer_low idlepriority", defer_low, "idlepriority", false},
        {"defer_sys_low", defer_sys_low, "x", true},
    };
    for (const Case& k : cases) {
        Recorder rec;
        g_defer_rec = &rec;
        t_object* target = new_object();
        t_object* other = new_object();
        t_atom a;
        atom_setlong(&a, 1);
        k.queue(target, as_method(defer_fn), gensym(k.sel), 1, &a);
        atom_setlong(&a, 2);
        k.queue(other, as_method(defer_fn), gensym(k.sel), 1, &a);
        object_free(target);
        // Memory of the freed target may be reused by a new object at once.
        t_object* reuse = new_object();
        if (k.sys) sysqelem_dequeue();
        else sched_dequeue();
        // The call for other was queued the same way and must survive, which shows that the free
        // removes just the calls of its own target.
        EXPECT_EQ(rec.get(), std::vector<long>{2}) << k.name;
        object_free(reuse);
        object_free(other);
    }
}

// The containers of a read document are freed with it, most of them without the free hooks:
// one a call was aimed at still has its call dropped, wherever it sits in the document.
TEST_F(QueueTest, CallsAimedAtAReadDocumentsContainersGoWithIt) {
    static const char text[] = "{ \"box\" : { \"id\" : \"obj-1\", \"rect\" : [ 1.0, 2.0 ], "
                               "\"items\" : [ { \"n\" : 1 }, [ 3, 4 ] ] }, \"empty\" : { } }";
    // The path is followed by key from the top, and index then picks an entry of the array
    // reached: box, items and 0 lead to the dictionary holding n, index 1 to the array of 3 and 4.
    // An index of -1 stops at the end of the path.
    struct Case {
        const char* name;
        std::vector<const char*> path;   // keys, then an index into the array reached
        long index;
    };
    const Case cases[] = {
        {"the document", {}, -1},
        {"a dictionary in it", {"box"}, -1},
        {"an empty dictionary", {"empty"}, -1},
        {"an array in a nested dictionary", {"box", "rect"}, -1},
        {"a dictionary in an array", {"box", "items"}, 0},
        {"an array in an array", {"box", "items"}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Recorder rec;
        g_defer_rec = &rec;
        t_jsonreader* r = jsonreader_new();
        t_atom doc;
        // text is an array, so sizeof counts the closing zero byte; the 1 taken off leaves the
        // length of the text itself.
        ASSERT_EQ(jsonreader_parse_length(r, text, (long)sizeof text - 1, &doc), 0);
        // The reader can go at once: the document it produced stays usable and is freed on its own
        // further down.
        object_free(r);
        t_object* target = doc.a_w.w_obj;
        for (const char* key : k.path) {
            t_atom v;
            ASSERT_EQ(dictionary_getatom((t_dictionary*)target, gensym(key), &v), 0) << key;
            target = v.a_w.w_obj;
        }
        if (k.index >= 0) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms((t_atomarray*)target, &ac, &av);
            ASSERT_GT(ac, k.index);
            target = av[k.index].a_w.w_obj;
        }
        // Makes sure the walk ended at a container before a call is aimed at it; a number or
        // string there would be no object.
        ASSERT_TRUE(object_isdictionary(target) || object_isatomarray(target));
        t_object* other = new_object();
        t_atom a;
        atom_setlong(&a, 1);
        defer_low(target, as_method(defer_fn), gensym("idlepriority"), 1, &a);   // no owner link
        atom_setlong(&a, 2);
        defer_low(other, as_method(defer_fn), gensym("idlepriority"), 1, &a);
        // Just the top of the document is freed by hand; the container aimed at goes as part of
        // it.
        object_free(doc.a_w.w_obj);
        // Memory of the freed containers may be reused at once.
        t_jsonreader* again = jsonreader_new();
        t_atom reuse;
        // Reading the same text again asks for the same kinds and sizes of memory, which makes it
        // likely that a freed container's address is in use when the queue runs.
        ASSERT_EQ(jsonreader_parse_length(again, text, (long)sizeof text - 1, &reuse), 0);
        object_free(again);
        sched_dequeue();
        EXPECT_EQ(rec.get(), std::vector<long>{2});
        object_free(reuse.a_w.w_obj);
        object_free(other);
    }
}

// A running deferred call that frees objects (as the quit frees every patcher): calls still
// waiting for what it freed are dropped, the others run.
TEST_F(QueueTest, ObjectsFreedByARunningCallDropTheirWaitingCalls) {
    Recorder rec;
    g_defer_rec = &rec;
    // These are static because free_both has to be a plain function pointer, and a lambda that
    // captures cannot become one.
    static t_object* freed[2];
    static t_object* reused;
    freed[0] = new_object();   // the running call's own target
    freed[1] = new_object();
    t_object* kept = new_object();
    auto free_both = +[](t_object*, t_symbol*, short, t_atom*) {
        g_defer_rec->add(1);
        // Frees the target of the very call that is running and then that of a call still waiting
        // in the same pass, so the pass must cope with both.
        for (t_object* o : freed) object_free(o);
        reused = new_object();   // likely where the last one was
    };
    t_atom a;
    // Calls that ran and went before leave the count of waiting ones right.
    atom_setlong(&a, 0);
    for (int i = 0; i < 2; i++) defer_low(kept, as_method(defer_fn), gensym("x"), 1, &a);
    defer_low(freed[0], as_method(free_both), gensym("x"), 0, nullptr);
    // Without an owner link, only the freeing can stop these.
    atom_setlong(&a, 2);
    defer_low(freed[1], as_method(defer_fn), gensym("idlepriority"), 1, &a);
    atom_setlong(&a, 3);
    defer_low(kept, as_method(defer_fn), gensym("idlepriority"), 1, &a);
    sched_dequeue();
    // The two early calls give 0 and 0, the freeing call gives 1, the one for freed[1] is dropped,
    // and the one queued behind it still runs in the same pass and gives 3.
    EXPECT_EQ(rec.get(), (std::vector<long>{0, 0, 1, 3}));
    // Nothing is left waiting: a new call on the kept object runs alone.
    atom_setlong(&a, 4);
    defer_low(kept, as_method(defer_fn), gensym("x"), 1, &a);
    sched_dequeue();
    EXPECT_EQ(rec.get(), (std::vector<long>{0, 0, 1, 3, 4}));
    object_free(reused);
    object_free(kept);
}

TEST_F(QueueTest, PurgeTakesOnlyTheOwnersElements) {
    t_object* owner = new_object();
    Count mine, theirs;
    t_qelem* a = qelem_new(&mine, as_method(count_fn));
    t_qelem* b = qelem_new(&theirs, as_method(count_fn));
    // Ownership is separate from the data pointer: the function works on mine, while owner decides
    // when the element leaves the queue.
    qelem_setowner(a, owner);
    qelem_set(a);
    qelem_set(b);
    object_free(owner);   // the kernel purges the owner's elements
    sched_dequeue();
    EXPECT_EQ(mine.n.load(), 0);
    EXPECT_EQ(theirs.n.load(), 1);
    // Freeing the owner took the element off the queue but did not free it, so that is still done
    // here.
    qelem_free(a);
    qelem_free(b);
}

TEST_F(QueueTest, DisabledQueueRunsNothingAndAsksAgain) {
    Count c;
    t_qelem* q = qelem_new(&c, as_method(count_fn));
    qelem_set(q);
    sched_disablequeue(reinterpret_cast<void*>(1));
    FakePump::now = FakePump::now.load() + 100;
    int before = FakePump::posts.load() + FakePump::delayed.load();
    kel_pump_invoke();
    EXPECT_EQ(c.n.load(), 0);
    // The element stays set and the pump asks for one further pass, so work held back by the
    // switch is not forgotten.
    EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load() - before, 1);
    // The call answers with the value it replaces, which here is the 1 set above; null turns the
    // queue on again.
    EXPECT_EQ(sched_disablequeue(nullptr), reinterpret_cast<void*>(1));
    sched_dequeue();
    EXPECT_EQ(c.n.load(), 1);
    qelem_free(q);
}

TEST_F(QueueTest, IdleDequeueAnswersWhetherFewerThanTenWait) {
    std::vector<Count> cs(12);
    std::vector<t_qelem*> qs;
    for (auto& c : cs) qs.push_back(qelem_new(&c, as_method(count_fn)));
    struct Case { int queued; long answer; };
    // The border lies between 9, answered with 1, and 10, answered with 0. An empty queue counts
    // as few.
    for (Case k : {Case{0, 1}, Case{9, 1}, Case{10, 0}, Case{12, 0}}) {
        for (int i = 0; i < k.queued; ++i) qelem_set(qs[i]);
        EXPECT_EQ(sched_idledequeue(), k.answer) << k.queued;
        // Empties the queue whatever the answer was, so the next case starts its count from
        // nothing.
        sched_dequeue();
    }
    for (auto* q : qs) qelem_free(q);
}

namespace {
std::vector<long>* g_sys_rec = nullptr;
// The argument is a small number dressed as a pointer that tells the elements apart; it must not
// be followed.
void sys_fn(void* arg, t_sysqelem*) { g_sys_rec->push_back(reinterpret_cast<long>(arg)); }
} // namespace

TEST_F(QueueTest, SystemQueueSetUnsetAndRateLimit) {
    std::vector<long> rec;
    g_sys_rec = &rec;
    t_sysqelem* e1 = sysqelem_new(reinterpret_cast<void*>(1), as_method(sys_fn));
    t_sysqelem* e2 = sysqelem_new(reinterpret_cast<void*>(2), as_method(sys_fn));
    EXPECT_EQ(sysqelem_unset(e1), 0);
    sysqelem_set(e1);
    sysqelem_set(e1);
    // One unset undoes both sets, because setting an element that is already set adds nothing.
    EXPECT_EQ(sysqelem_unset(e1), 1);
    sysqelem_set(e1);
    sysqelem_dequeue();
    EXPECT_EQ(rec, std::vector<long>{1});

    double old = sysqelem_getrefreshperiod();
    // The sign is dropped: the steps below behave as for a period of 50 ms.
    sysqelem_setrefreshperiod(-50);
    // Far enough ahead that the period since the earlier pass is over and the next dequeue runs.
    double t0 = FakePump::now.load() + 1000;
    FakePump::now = t0;
    sysqelem_set(e1);
    sysqelem_dequeue();   // ends at t0
    EXPECT_EQ(rec.size(), 2u);
    sysqelem_set(e2);
    struct Step { double at; size_t ran; };
    // The rate limit covers the queue as a whole, so e2 waits although it was e1 that ran at t0.
    // At exactly 50 ms it is still held, and at 51 it runs as the third entry.
    for (Step st : {Step{10, 2}, Step{50, 2}, Step{51, 3}}) {
        FakePump::now = t0 + st.at;
        sysqelem_dequeue();
        EXPECT_EQ(rec.size(), st.ran) << "at " << st.at;
    }
    sysqelem_setrefreshperiod(old);
    long oldthrottle = 0;
    // -1 just asks: the throttle of 1000 comes back as the result and through the pointer.
    EXPECT_EQ(sysqelem_setthrottle(-1, &oldthrottle), 1000);
    EXPECT_EQ(oldthrottle, 1000);
    sysqelem_free(e1);
    sysqelem_free(e2);
}

TEST_F(QueueTest, PumpSpacingDecidesBetweenPostingAndATimer) {
    // The queue pass ran at t; later requests wait for the event interval (2 ms),
    // the system queue for its period of 33.3333 ms.
    struct Case { const char* name; void (*trigger)(void); double after; int post; int timer; long delay; };
    // The time left is cut to whole milliseconds. 2 - 0.5 = 1.5 gives a timer of 1; 2 - 1.2 = 0.8
    // gives 0, so a post is made; 33.3333 - 10 = 23.3333 gives 23.
    const Case cases[] = {
        {"queue 1.5 ms early: timer of 1 ms", kelapplication_triggerscheddequeue, 0.5, 0, 1, 1},
        {"queue 0.8 ms early: post", kelapplication_triggerscheddequeue, 1.2, 1, 0, 0},
        {"queue due: post", kelapplication_triggerscheddequeue, 5, 1, 0, 0},
        {"system queue 23.3 ms early: 23 ms timer", kelapplication_triggersysqelemdequeue, 10, 0, 1, 23},
    };
    kel_pump_seteventinterval(2);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakePump::reset();
        double t = FakePump::now.load();
        kelapplication_triggerscheddequeue();
        kelapplication_triggersysqelemdequeue();
        kel_pump_invoke();   // both kinds ran at t
        // Clears what the two requests above added, so the counts belong to the triggers under
        // test.
        FakePump::posts = 0;
        FakePump::delayed = 0;
        FakePump::now = t + k.after;
        k.trigger();
        k.trigger();   // requests of one kind coalesce
        EXPECT_EQ(FakePump::posts.load(), k.post);
        EXPECT_EQ(FakePump::delayed.load(), k.timer);
        // The last delay has a meaning just where a timer was started, so the post cases leave it
        // out.
        if (k.timer) { EXPECT_EQ(FakePump::last_delay.load(), k.delay); }
        kel_pump_invoke();
    }
}

TEST_F(QueueTest, RequestsDuringAPassMakeOneMorePass) {
    struct Again { int n = 0; } again;
    t_qelem* q = qelem_new(&again, as_method(+[](Again* a) {
        a->n++;
        kelapplication_triggersysqelemdequeue();
        kelapplication_triggerschedpoll();
    }));
    qelem_set(q);
    FakePump::now = FakePump::now.load() + 100;
    // The request made by qelem_set is wiped from the counts, so what remains at the end would
    // have come from inside the pass.
    FakePump::posts = 0;
    FakePump::delayed = 0;
    kel_pump_invoke();
    EXPECT_EQ(again.n, 1);
    // The system queue and poll requested inside the queue pass ran in the same pass: nothing is left.
    EXPECT_EQ(kel_pump_pending(), 0);
    EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load(), 0);
    qelem_free(q);
}

TEST_F(QueueTest, DebuggerStopHoldsQueueAndPollButNotTheSystemQueue) {
    Count c;
    t_qelem* q = qelem_new(&c, as_method(count_fn));
    std::vector<long> rec;
    g_sys_rec = &rec;
    t_sysqelem* e = sysqelem_new(reinterpret_cast<void*>(5), as_method(sys_fn));
    // Both kinds of work are waiting before the stop, so the same invoke shows one held and the
    // other run.
    qelem_set(q);
    sysqelem_set(e);
    kel_pump_setdebuggerstopped(1);
    FakePump::now = FakePump::now.load() + 100;
    FakePump::posts = 0;
    FakePump::delayed = 0;
    kel_pump_invoke();
    EXPECT_EQ(c.n.load(), 0);
    EXPECT_EQ(rec, std::vector<long>{5});
    EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load(), 0) << "no pass after pass while stopped";
    FakePump::now = FakePump::now.load() + 100;
    kel_pump_setdebuggerstopped(0);
    // The element is not set again after the stop; resuming has to ask for the pass by itself, or
    // the held element would wait until something else did.
    EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load(), 1) << "going on asks for the held pass";
    kel_pump_invoke();
    EXPECT_EQ(c.n.load(), 1);
    qelem_free(q);
    sysqelem_free(e);
}

TEST_F(QueueTest, CancelKeyStopsTheSchedulerUnlessIgnored) {
    static std::atomic<long> key{0};
    sched_setcancelkeyreader(+[]() -> long { return key.load(); });
    struct Case { const char* name; void (*prepare)(void); bool stops; };
    // The stopping case stands ahead of the two dialog cases, as the second of grace after a
    // dialog could still cover a case placed behind them.
    const Case cases[] = {
        {"key up", [] { key = 0; }, false},
        {"key down", [] { key = 1; }, true},
        {"suspended", [] { key = 1; sched_suspend(); }, false},
        {"stopping disabled", [] { key = 1; sched_setdisablestop(1); }, false},
        {"ignored by a dialog", [] { key = 1; sched_ignorecancel(1); }, false},
        {"within 1 s after the dialog", [] { key = 1; sched_ignorecancel(1); sched_ignorecancel(0); }, false},
    };
    for (const Case& k : cases) {
        k.prepare();
        // The key is looked at during the queue pass, so the stop has to show up after this call.
        sched_dequeue();
        EXPECT_EQ(sched_isstopped(), k.stops ? 1 : 0) << k.name;
        // Undoes the changes of every case, whichever one ran, so that no switch leaks into the
        // next.
        sched_restart();
        sched_resume();
        sched_setdisablestop(0);
        sched_ignorecancel(0);
        // Has to be back at 0 before the next dequeue, which would otherwise read the key as held
        // and stop the scheduler again.
        key = 0;
        sched_dequeue();   // the resume notice
    }
    sched_setcancelkeyreader(nullptr);
}

TEST_F(QueueTest, APollRequestWithOverdriveOnIsDroppedNotRepeated) {
    sched_setoverdrive(1);
    kelapplication_triggerschedpoll();
    FakePump::now = FakePump::now.load() + 100;
    // The trigger's own request is wiped here; one counted after the invoke would be a repeat, and
    // the pump could go on asking without end.
    FakePump::posts = 0;
    FakePump::delayed = 0;
    kel_pump_invoke();
    EXPECT_EQ(FakePump::posts.load() + FakePump::delayed.load(), 0);
    EXPECT_EQ(kel_pump_pending(), 0);
    sched_setoverdrive(0);
}

TEST_F(QueueTest, PendingWorkTable) {
    // Needs queues and a scheduler with nothing waiting, so work left over by an earlier test
    // would show here first.
    EXPECT_EQ(sched_haspending(), 0);
    struct Case { const char* name; void (*add)(void); void (*run)(void); };
    static t_qelem* q;
    static t_sysqelem* e;
    static t_clock* c;
    q = qelem_new(nullptr, as_method(+[](void*) {}));
    e = sysqelem_new(nullptr, as_method(+[](void*, t_sysqelem*) {}));
    c = clock_new_withscheduler(nullptr, as_method(+[](void*) {}), scheduler_getglobal());
    // Each entry pairs a way to add work with the pass that clears it. The clock is set for 8e6
    // and polled at that same time, so a clock due exactly at the poll time must fire.
    const Case cases[] = {
        {"queue element", [] { qelem_set(q); }, [] { sched_dequeue(); }},
        {"deferred call", [] { defer_low(nullptr, as_method(+[](t_object*, t_symbol*, short, t_atom*) {}), nullptr, 0, nullptr); },
         [] { sched_dequeue(); }},
        {"system queue element", [] { sysqelem_set(e); }, [] { sysqelem_dequeue(); }},
        {"clock", [] { clock_fset(c, 8e6); }, [] { double t = 8e6; sched_takepoll(1, &t); }},
    };
    for (const Case& k : cases) {
        k.add();
        EXPECT_EQ(sched_haspending(), 1) << k.name;
        k.run();
        // Back to 0 after each run, so a 1 in the next case comes from that case's own work.
        EXPECT_EQ(sched_haspending(), 0) << k.name;
    }
    qelem_free(q);
    sysqelem_free(e);
    clock_free(c);
}
