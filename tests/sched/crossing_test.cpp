// Named distribution to a receiver on another scheduler waits for that scheduler.
#include "sched_fixture.h"

#include <thread>

#include "kernel/kel_through.h"

using namespace schedtest;

namespace {
// The header must stay first, because the kernel handles the receiver through a t_object pointer.
// The counters are atomic since a delivery may come on the sender's thread.
struct Receiver {
    t_object ob;
    std::atomic<long> got;
    std::atomic<int> calls;
    t_scheduler* seen;
};
t_class* g_receiver_class = nullptr;
// The count goes up last, so whoever sees it change finds the value and the scheduler already
// written.
void receiver_int(Receiver* r, t_atom_long n) {
    r->got = long(n);
    r->seen = scheduler_get();
    r->calls++;
}
Receiver* new_receiver() {
    // The class is registered once and kept, since several cases make receivers in the same
    // process.
    if (!g_receiver_class) {
        g_receiver_class = class_new("crossingreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0, 0);
        class_addmethod(g_receiver_class, as_method(receiver_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), g_receiver_class);
    }
    return static_cast<Receiver*>(object_alloc(g_receiver_class));
}
// A receiver of the name on the target scheduler, through an outlet of its own.
struct Wired {
    // The outlet is connected to the receiver before it is put under the name, so a delivery finds
    // the whole path in place.
    Wired(const char* name, t_scheduler* on) : target(on), r(new_receiver()), holder(new_object()) {
        out = outlet_new(holder, nullptr);
        added = outlet_add(out, r);
        t = through_new(gensym(name));
        through_add(t, target, out);
    }
    // Undone in reverse: the outlet leaves the name before its holder and the receiver are freed,
    // so the name never refers to a dead outlet.
    ~Wired() {
        through_rm(t, target, out);
        through_detach(t);
        object_free(holder);
        object_free(r);
    }
    t_scheduler* target;
    Receiver* r;
    t_object* holder;
    void* out = nullptr;
    long added = -1;
    t_through* t = nullptr;
};
} // namespace

TEST(Crossing, DeliveryToAnotherSchedulerRunsInItsNextRun) {
    t_scheduler* target = scheduler_new();
    // Kept on the heap so that the test can delete it before freeing the target scheduler, which
    // the destructor still uses.
    auto* w = new Wired("crossing_test_name", target);
    ASSERT_EQ(w->added, 0);
    Receiver* r = w->r;
    t_through* t = w->t;

    // The join makes the count final before it is read. The run time of 1e12 below is far enough
    // ahead to reach whatever the crossing left waiting.
    std::thread sender([&] { through_scheduler_int(t, scheduler_getglobal(), nullptr, 0, 5); });
    sender.join();
    EXPECT_EQ(r->calls.load(), 0) << "not delivered on the sender's thread";
    scheduler_run(target, 1e12);
    EXPECT_EQ(r->calls.load(), 1);
    EXPECT_EQ(r->got.load(), 5);
    EXPECT_EQ(r->seen, target);

    // THROUGH_FLAG_DROP_CROSS drops what would have to cross.
    std::thread dropper([&] { through_scheduler_int(t, scheduler_getglobal(), nullptr, THROUGH_FLAG_DROP_CROSS, 6); });
    dropper.join();
    scheduler_run(target, 1e12);
    EXPECT_EQ(r->calls.load(), 1);

    delete w;
    scheduler_free(target);
}

// Schedulers chained together run on one thread under one region: a sender on one of
// them reaches a receiver on another at once, in the order it sends, with nothing queued.
TEST(Crossing, ChainedSchedulersDeliverAtOnce) {
    // The last column is the count right after the send: 1 when both are chained, 0 when either
    // one runs on its own.
    struct Case {
        const char* what;
        bool source_chained, target_chained;
        int at_once;
    } cases[] = {{"both chained", true, true, 1}, {"target on its own", true, false, 0}, {"source on its own", false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t_scheduler* source = scheduler_new();
        t_scheduler* target = scheduler_new();
        scheduler_chaintoglobal(source, c.source_chained);
        scheduler_chaintoglobal(target, c.target_chained);
        {
            // The inner block ends the wiring before the two schedulers are freed.
            Wired w("crossing_chained_name", target);
            ASSERT_EQ(w.added, 0);
            Receiver* r = w.r;
            t_through* t = w.t;
            std::thread sender([&] { through_scheduler_int(t, source, nullptr, 0, 7); });
            sender.join();
            EXPECT_EQ(r->calls.load(), c.at_once);
            if (!c.at_once) {
                EXPECT_EQ(scheduler_hasclocks_besides(target, nullptr), 1) << "a crossing waits as a clock";
            }
            scheduler_run(target, 1e12);
            // When the delivery was immediate, the run must add nothing, so the count is 1 in each
            // case.
            EXPECT_EQ(r->calls.load(), 1);
            EXPECT_EQ(r->got.load(), 7);
        }
        scheduler_free(source);
        scheduler_free(target);
    }
}
