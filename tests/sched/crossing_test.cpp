// Named distribution to a receiver on another scheduler waits for that scheduler.
#include "sched_fixture.h"

#include <thread>

#include "kernel/kel_through.h"

using namespace schedtest;

namespace {
struct Receiver {
    t_object ob;
    std::atomic<long> got;
    std::atomic<int> calls;
    t_scheduler* seen;
};
t_class* g_receiver_class = nullptr;
void receiver_int(Receiver* r, t_atom_long n) {
    r->got = long(n);
    r->seen = scheduler_get();
    r->calls++;
}
Receiver* new_receiver() {
    if (!g_receiver_class) {
        g_receiver_class = class_new("crossingreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0, 0);
        class_addmethod(g_receiver_class, as_method(receiver_int), "int", A_LONG, 0);
        class_register(gensym("nobox"), g_receiver_class);
    }
    return static_cast<Receiver*>(object_alloc(g_receiver_class));
}
} // namespace

TEST(Crossing, DeliveryToAnotherSchedulerRunsInItsNextRun) {
    t_scheduler* target = scheduler_new();
    Receiver* r = new_receiver();
    t_object* holder = new_object();
    void* out = outlet_new(holder, nullptr);
    ASSERT_EQ(outlet_add(out, r), 0);
    t_through* t = through_new(gensym("crossing_test_name"));
    through_add(t, target, out);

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

    through_rm(t, target, out);
    through_detach(t);
    object_free(holder);
    object_free(r);
    scheduler_free(target);
}
