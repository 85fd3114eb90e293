// The scheduler a top-level patcher makes for its boxes: chained to the global one
// unless a host drives it, shared by its subpatchers, current while the patcher is built,
// and gone with the patcher, its clocks with it.
#include "patcher_env.h"
#include "sched_state.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "sched/kel_sched.h"
#include "sched/sched_internal.h"
#include "tests/support/held_time.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// A box that makes its clock when first banged (once it knows its patcher), and notes
// which scheduler was current while it was made.
struct Ticker {
    t_object ob;
    t_clock* clock;
    double fired_at;
    long fired;
};
t_scheduler* g_current_at_new = nullptr;
long g_fired_total = 0;

void ticker_tick(Ticker* x) {
    clock_getftime(&x->fired_at);
    x->fired++;
    g_fired_total++;
}
void* make_ticker(const char* cls) {
    auto* x = (Ticker*)object_alloc(class_findbyname(gensym("box"), gensym(cls)));
    g_current_at_new = scheduler_get();
    return x;
}
void* ticker_new(t_symbol*, long, t_atom*) { return make_ticker("kptest_ticker"); }
void* keeper_new(t_symbol*, long, t_atom*) { return make_ticker("kptest_clockleaver"); }
void ticker_bang(Ticker* x) {
    if (!x->clock) x->clock = clock_new(x, M(ticker_tick));
    clock_fdelay(x->clock, 50);
}
void ticker_free(Ticker* x) {
    if (x->clock) clock_free(x->clock);
}
// A keeper leaves its clock set when it goes: the test frees the clock afterwards.
std::vector<t_clock*> g_left;
void keeper_free(Ticker* x) {
    if (x->clock) g_left.push_back(x->clock);
}

void register_classes() {
    t_symbol* box = gensym("box");
    if (!class_findbyname(box, gensym("kptest_ticker"))) {
        t_class* c = class_new("kptest_ticker", M(ticker_new), M(ticker_free), sizeof(Ticker), nullptr, A_GIMME, 0);
        class_addmethod(c, M(ticker_bang), "bang", 0);
        class_register(box, c);
    }
    if (!class_findbyname(box, gensym("kptest_clockleaver"))) {
        t_class* c = class_new("kptest_clockleaver", M(keeper_new), M(keeper_free), sizeof(Ticker), nullptr, A_GIMME, 0);
        class_addmethod(c, M(ticker_bang), "bang", 0);
        class_register(box, c);
    }
}

const char* kNested =
    R"({"patcher":{"boxes":[)"
    R"({"box":{"kelclass":"newobj","text":"kptest_ticker","id":"obj-1","patching_rect":[20,20,80,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"p inner","id":"obj-2","patching_rect":[20,60,80,22],)"
    R"("patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"kptest_ticker","id":"obj-1","patching_rect":[20,20,80,22]}}],"lines":[]}}})"
    R"(],"lines":[]}})";

t_scheduler* sched_of(void* o) {
    t_object* s = nullptr;
    object_obex_lookup(o, gensym("#S"), &s);
    return (t_scheduler*)s;
}
t_jpatcher* inner_of(t_jpatcher* p) {
    return jpatcher_subpatcherfrombox_withindex(jpatcher_getboxfromid(p, gensym("obj-2")), 0);
}
Ticker* ticker_in(t_jpatcher* p) { return (Ticker*)jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-1"))); }
double now() {
    double t = 0;
    scheduler_gettime(scheduler_getglobal(), &t);
    return t;
}

class PatcherScheduler : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        register_classes();
        g_fired_total = 0;
    }
};

TEST_F(PatcherScheduler, ATopLevelPatcherOwnsAChainedSchedulerItsSubpatchersShare) {
    t_jpatcher* p = load_string(kNested);
    ASSERT_NE(p, nullptr);
    t_scheduler* s = sched_of(p);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s, scheduler_getglobal());
    EXPECT_EQ(scheduler_getowner(s), (t_object*)p);
    EXPECT_EQ(chained(s), 1);
    EXPECT_EQ(scheduler_getclkset(s), scheduler_getclkset(scheduler_getglobal()));
    t_jpatcher* inner = inner_of(p);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(sched_of(inner), s) << "a subpatcher runs on its parent's scheduler";
    EXPECT_EQ(scheduler_getowner(s), (t_object*)p) << "and does not own it";
    EXPECT_EQ(scheduler_get(), scheduler_getglobal()) << "the scheduler is current only while the patcher is built";
    t_jpatcher* other = load_string(kNested);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(sched_of(other), s) << "each top-level patcher has its own";
    EXPECT_EQ(own_runs(), 0) << "chained schedulers run with the global one";
    object_free(other);
    object_free(p);
}

TEST_F(PatcherScheduler, BoxesAreBuiltWithThePatchersSchedulerCurrent) {
    g_current_at_new = nullptr;
    t_jpatcher* p = load_string(kNested);
    ASSERT_NE(p, nullptr);
    // The inner ticker is made last, inside the subpatcher.
    EXPECT_EQ(g_current_at_new, sched_of(p));
    object_free(p);
}

// A box freed with its clock still set (the clock left to others to free) never has it
// fire: the patcher's scheduler takes its clocks off the list when it goes. The clock
// outlives the scheduler and is freed after it.
TEST_F(PatcherScheduler, AClockLeftSetByAFreedBoxNeverFires) {
    std::string text = kNested;
    for (size_t at = text.find("kptest_ticker"); at != std::string::npos; at = text.find("kptest_ticker", at))
        text.replace(at, std::strlen("kptest_ticker"), "kptest_clockleaver");
    g_left.clear();
    t_jpatcher* p = load_string(text);
    ASSERT_NE(p, nullptr);
    double t0 = now();
    Ticker* outer = ticker_in(p);
    Ticker* inner = ticker_in(inner_of(p));
    ASSERT_TRUE(outer && inner);
    ASSERT_EQ(object_classname(outer), gensym("kptest_clockleaver"));
    object_method(outer, gensym("bang"));
    object_method(inner, gensym("bang"));
    ASSERT_TRUE(outer->clock && inner->clock);
    object_free(p);
    ASSERT_EQ(g_left.size(), 2u);
    for (t_clock* c : g_left) EXPECT_EQ(clock_isset_nolock(c), 0);
    scheduler_run(scheduler_getglobal(), t0 + 1000);
    EXPECT_EQ(g_fired_total, 0);
    for (t_clock* c : g_left) clock_free(c);
    g_left.clear();
}

// The scheduler of a freed top-level patcher is kept for the next one, given back as new:
// owned by the new patcher, chained, with none of the old clocks set on it.
TEST_F(PatcherScheduler, TheNextPatcherTakesAFreedPatchersSchedulerAsNew) {
    std::string text = kNested;
    text.replace(text.find("kptest_ticker"), std::strlen("kptest_ticker"), "kptest_clockleaver");
    g_left.clear();
    t_jpatcher* p = load_string(text);
    ASSERT_NE(p, nullptr);
    t_scheduler* s = sched_of(p);
    object_method(ticker_in(p), gensym("bang"));
    ASSERT_EQ(scheduler_hasclocks_besides(s, nullptr), 1);
    object_free(p);
    t_jpatcher* q = load_string(kNested);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sched_of(q), s);
    EXPECT_EQ(scheduler_getowner(s), (t_object*)q);
    EXPECT_EQ(chained(s), 1);
    ASSERT_EQ(g_left.size(), 1u);
    EXPECT_EQ(clock_isset_nolock(g_left[0]), 0);
    Ticker* t = ticker_in(q);
    double t0 = now();
    object_method(t, gensym("bang"));
    scheduler_run(scheduler_getglobal(), t0 + 1000);
    EXPECT_EQ(t->fired, 1);
    EXPECT_EQ(g_fired_total, 1) << "only the new patcher's clock fires";
    object_free(q);
    for (t_clock* c : g_left) clock_free(c);
    g_left.clear();
}

// Clocks of boxes, in the patcher and in its subpatcher, belong to the patcher's
// scheduler and fire on time when the global scheduler runs.
TEST_F(PatcherScheduler, BoxClocksAreOnThePatchersSchedulerAndFireOnTime) {
    t_jpatcher* p = load_string(kNested);
    ASSERT_NE(p, nullptr);
    t_scheduler* s = sched_of(p);
    Ticker* outer = ticker_in(p);
    Ticker* inner = ticker_in(inner_of(p));
    ASSERT_TRUE(outer && inner);
    // Banged inside a run at a time the test holds, so the clocks count from it exactly.
    kelsupport::HeldTime time(scheduler_getglobal());
    const double t0 = time.now;
    time.at_now([&] {
        object_method(outer, gensym("bang"));
        object_method(inner, gensym("bang"));
    });
    ASSERT_TRUE(outer->clock && inner->clock);
    EXPECT_EQ(scheduler_fromobject(&outer->ob), s);
    EXPECT_EQ(scheduler_fromobject(&inner->ob), s);
    EXPECT_EQ(sched_of(outer), s) << "the box carries the scheduler it asked for";
    EXPECT_EQ(clock_isset_nolock(outer->clock), 1);
    scheduler_run(scheduler_getglobal(), t0 + 49);
    EXPECT_EQ(g_fired_total, 0);
    scheduler_run(scheduler_getglobal(), t0 + 60);
    EXPECT_EQ(outer->fired, 1);
    EXPECT_EQ(inner->fired, 1);
    // The logical time in the function is the due time, not the run's.
    EXPECT_DOUBLE_EQ(outer->fired_at, t0 + 50);
    object_free(p);
}

// Set clocks of a freed patcher's boxes are purged with it: they never fire after.
TEST_F(PatcherScheduler, FreeingThePatcherPurgesItsClocks) {
    t_jpatcher* p = load_string(kNested);
    ASSERT_NE(p, nullptr);
    double t0 = now();
    object_method(ticker_in(p), gensym("bang"));
    object_method(ticker_in(inner_of(p)), gensym("bang"));
    object_free(p);
    EXPECT_EQ(scheduler_hasclocks_besides(scheduler_getglobal(), nullptr), 0) << "no clock of the patcher is left";
    scheduler_run(scheduler_getglobal(), t0 + 1000);
    EXPECT_EQ(g_fired_total, 0);
    EXPECT_EQ(own_runs(), 0) << "the counts of schedulers and chained ones agree again";
}

// An object outside a patcher that made its clock on the patcher's scheduler (found
// through a box of the patcher) keeps a working clock when the patcher goes: the first
// patcher's scheduler is kept for the next one, the second's is freed; both unset the
// clock, as every clock left on them, and give it to the global scheduler, where it runs
// when set again, also once the kept scheduler serves another patcher and goes again.
TEST_F(PatcherScheduler, AClockFromOutsideOnAFreedPatchersSchedulerFiresWhenSetAgain) {
    // Not an object: the clock reads an object's header to tell, so the room is there, zero.
    struct Outside {
        t_object header{};
        long fired = 0;
    } kept, freed;
    void (*fire)(Outside*) = [](Outside* o) { ++o->fired; };
    t_jpatcher* p1 = load_string(kNested);
    t_jpatcher* p2 = load_string(kNested);
    ASSERT_TRUE(p1 && p2);
    t_scheduler* s1 = sched_of(p1);
    t_clock* c1 = clock_new_withscheduler(&kept, M(fire), scheduler_fromobject(&ticker_in(p1)->ob));
    t_clock* c2 = clock_new_withscheduler(&freed, M(fire), scheduler_fromobject(&ticker_in(p2)->ob));
    double t0 = now();
    clock_fset(c1, t0 + 50);
    object_free(p1);   // its scheduler is kept for the next patcher
    object_free(p2);   // one is kept already: this one is freed
    EXPECT_EQ(clock_isset_nolock(c1), 0);
    t_jpatcher* q = load_string(kNested);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(sched_of(q), s1) << "the kept scheduler is reused";
    clock_fset(c1, t0 + 100);
    clock_fset(c2, t0 + 100);
    object_free(q);   // the reused scheduler goes again: the clocks are not its own
    EXPECT_EQ(clock_isset_nolock(c1), 1);
    EXPECT_EQ(clock_isset_nolock(c2), 1);
    scheduler_run(scheduler_getglobal(), t0 + 110);
    EXPECT_EQ(kept.fired, 1);
    EXPECT_EQ(freed.fired, 1);
    clock_free(c1);
    clock_free(c2);
}

// A device of the class "roviowner" given with the patcher's prototype marks the
// patcher's scheduler as run by the plug interface: its host drives its time, so a reading
// between runs is the time last given, not one counted on from the millisecond clock.
// The mark goes with the patcher: the next one, on the same scheduler, has none.
TEST_F(PatcherScheduler, ARoviownerDeviceMarksTheSchedulerAsRunByThePlugInterface) {
    auto device_of = [](const char* name) {
        t_class* c = class_findbyname(gensym("nobox"), gensym(name));
        if (!c) {
            c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), c);
        }
        return (t_object*)object_alloc(c);
    };
    struct Case {
        const char* device;
        char marked;
    } cases[] = {{"roviowner", 1}, {"kptest_otherdevice", 0}, {nullptr, 0}, {"roviowner", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.device ? k.device : "no device");
        t_object* device = k.device ? device_of(k.device) : nullptr;
        t_hashtab* proto = hashtab_new(0);
        if (device) hashtab_storeflags(proto, gensym("##plugdevice##"), device, OBJ_FLAG_REF);
        jpatcher_setnextobexprototype(proto);
        t_jpatcher* p = load_string(kNested);
        EXPECT_EQ(jpatcher_setnextobexprototype(nullptr), proto);
        ASSERT_NE(p, nullptr);
        t_scheduler* s = sched_of(p);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->s_runbyplug.load(), k.marked);
        EXPECT_EQ(chained(s), 1) << "the plug context, not the device, unchains";
        double given = 5e6 + 1000 * (&k - cases);
        scheduler_settime(scheduler_getglobal(), given);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double read = 0;
        scheduler_gettime(s, &read);
        if (k.marked) EXPECT_EQ(read, given);
        else EXPECT_GT(read, given + 5) << "counted on from the millisecond clock";
        object_free(p);
        object_free(proto);
        if (device) object_free(device);
    }
}

} // namespace
