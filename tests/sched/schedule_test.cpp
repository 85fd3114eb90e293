// Timed method calls: at their times, with their atoms, purged with their object.
#include "sched_fixture.h"

#include "kernel/kel_obex.h"

#include <string>
#include <vector>

using namespace schedtest;

namespace {

// Runs timed calls on a private scheduler and compares the log they leave. The fixture makes a
// fresh scheduler at time 0 for each test, and on_s() ties objects to it. Tests queue record_call
// on those objects, then step time by hand with scheduler_run; sched_dequeue follows where a
// deferred call may wait in the main-thread queue. Each run appends one line to g_calls, so its
// order is the order of execution.
std::vector<std::string> g_calls;
void* record_call(t_object*, t_symbol* s, long ac, t_atom* av) {
    double t = 0;
    clock_getftime(&t);
    std::string line = std::string(s ? s->s_name : "-") + " @" + std::to_string((long)t);
    // Atoms follow the truncated time, so 1 and 2 at time 10 give "delay @10 1 2".
    for (long i = 0; i < ac; ++i) line += " " + std::to_string((long)atom_getlong(av + i));
    g_calls.push_back(line);
    return nullptr;
}

struct TimedCalls : ::testing::Test {
    t_scheduler* s = nullptr;
    void SetUp() override {
        s = scheduler_new();
        scheduler_settime(s, 0);
        g_calls.clear();
    }
    void TearDown() override { scheduler_free(s); }
    t_object* on_s() {
        t_object* o = new_object();
        // Stored under #S, s is what the expected times rely on: only s is stepped here.
        object_obex_storeflags(o, gensym("#S"), s, OBJ_FLAG_REF);
        return o;
    }
};

TEST_F(TimedCalls, RunAtTheirTimesWithCopiedAtoms) {
    t_object* o = on_s();
    t_atom a[2];
    atom_setlong(a, 1);
    atom_setlong(a + 1, 2);
    schedule_delay(o, as_method(record_call), 10, gensym("delay"), 2, a);
    atom_setlong(a, 99);   // the call keeps its own copy
    schedulef(o, as_method(record_call), 5.0, gensym("at"), 0, nullptr);
    // Queued after the overwrite, so this one logs 99.
    schedule(o, as_method(record_call), 20, gensym("absolute"), 1, a);
    schedule_fdelay(o, as_method(record_call), -4, gensym("negative"), 0, nullptr);   // now
    schedule_fdefer(o, as_method(record_call), 25, gensym("deferred"), 0, nullptr);
    for (int t = 0; t <= 30; ++t) {   // within the slop, each call sees its own time
        scheduler_run(s, t);
        sched_dequeue();   // the deferred one, when it went through the main-thread queue
    }
    EXPECT_EQ(g_calls, (std::vector<std::string>{"negative @0", "at @5", "delay @10 1 2", "absolute @20 99",
                                                 "deferred @25"}));
    object_free(o);
}

TEST_F(TimedCalls, FreeingTheObjectPurgesItsCalls) {
    t_object* keep = on_s();
    t_object* gone = on_s();
    schedule_fdelay(gone, as_method(record_call), 1000000, gensym("never"), 0, nullptr);
    schedule_fdefer(gone, as_method(record_call), 2000000, gensym("never deferred"), 0, nullptr);
    schedule_fdelay(keep, as_method(record_call), 3000000, gensym("kept"), 0, nullptr);
    object_free(gone);
    // One jump passes all three due times; the survivor, due at 3000000, logs the time jumped to,
    // 4000000.
    scheduler_run(s, 4000000);
    sched_dequeue();
    EXPECT_EQ(g_calls, std::vector<std::string>{"kept @4000000"});
    EXPECT_EQ(schedule_isrecord(keep), 0);
    object_free(keep);
}

TEST_F(TimedCalls, WithoutAFunctionNothingIsScheduled) {
    t_object* o = on_s();
    schedule_delay(o, nullptr, 1, gensym("x"), 0, nullptr);
    // Time 10 is well past the delay of 1, so an accepted call would have shown up.
    scheduler_run(s, 10);
    EXPECT_TRUE(g_calls.empty());
    object_free(o);
}

} // namespace
