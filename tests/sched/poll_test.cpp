// The poll with a stand-in MIDI queue, its posts, and suspend notifications.
#include "sched_fixture.h"

#include <cstdio>
#include <deque>

#include "tests/support/post_capture.h"

using namespace schedtest;

namespace {
std::deque<t_sched_midi_packet> g_packets;
std::vector<std::pair<double, std::string>> g_events;   // what happened, in order
long midi_in_use() { return 1; }
long midi_waiting() { return g_packets.empty() ? 0 : 1; }
long midi_take(t_sched_midi_packet* p) {
    if (g_packets.empty()) return 0;
    *p = g_packets.front();
    g_packets.pop_front();
    return 1;
}
// Records the time the poll hands over, not the packet's own stamp; the stamp test compares the
// two.
void midi_deliver(const t_sched_midi_packet* p, double time) { g_events.push_back({time, "midi"}); }
void clock_event(void*) {
    double t = 0;
    clock_getftime(&t);
    g_events.push_back({t, "clock"});
}
struct MidiSeam {
    MidiSeam() {
        static const t_sched_midi_seam seam = {midi_in_use, midi_waiting, midi_take, midi_deliver, nullptr, nullptr, nullptr};
        sched_midi_seam_set(&seam);
        g_packets.clear();
        g_events.clear();
    }
    ~MidiSeam() { sched_midi_seam_set(nullptr); }
};
} // namespace

TEST(Poll, MidiStampsTooOldAreDeliveredAtThePollTime) {
    MidiSeam m;
    double T = 5e6;
    struct Case { double age; double delivered_at; };
    // The age limit lies between 900 and 1500 ms: a packet 900 ms old keeps its own time, 5e6 -
    // 900 = 4999100, while one 1500 ms old is moved up to T.
    for (Case k : {Case{1500, T}, Case{900, T - 900}, Case{0, T}}) {
        g_events.clear();
        g_packets.push_back({T - k.age, nullptr, 0, nullptr, nullptr});
        sched_takepoll(1, &T);
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].first, k.delivered_at) << "stamped " << k.age << " ms before";
    }
}

TEST(Poll, EachStepDeliversAPacketBeforeItsClock) {
    MidiSeam m;
    double T = 6e6;
    t_clock* a = clock_new_withscheduler(nullptr, as_method(clock_event), scheduler_getglobal());
    t_clock* b = clock_new_withscheduler(nullptr, as_method(clock_event), scheduler_getglobal());
    // Both clocks are due before T and the packets are stamped T, so plain time order would run
    // both clocks first.
    clock_fset(a, T - 5);
    clock_fset(b, T - 1);
    for (int i = 0; i < 3; ++i) g_packets.push_back({T, nullptr, 0, nullptr, nullptr});
    sched_takepoll(1, &T);
    std::vector<std::string> kinds;
    for (auto& e : g_events) kinds.push_back(e.second);
    // The single poll goes through packet and clock a, packet and clock b, then the last packet
    // with no clock left.
    EXPECT_EQ(kinds, (std::vector<std::string>{"midi", "clock", "midi", "clock", "midi"}));
    clock_free(a);
    clock_free(b);
}

TEST(Poll, DumpAndUnsupportedCallsPost) {
    keltest::PostCapture cap;
    t_clock* c = clock_new_withscheduler(nullptr, as_method(clock_event), scheduler_getglobal());
    // Far beyond the poll time, so the clock is still set when dumped. The dump gives the sum
    // 1000000002.5 first, then the time without the 2.5.
    clock_fset2(c, 1e9, 2.5);
    double T = 7e6;
    sched_takepoll(1, &T);   // global time now T
    cap.clear();
    sched_takedump();
    char want0[64], want1[64];
    std::snprintf(want0, sizeof want0, "time %.4f", T);
    std::snprintf(want1, sizeof want1, "%3ld: t %8.2f %8.2f", 1L, 1e9 + 2.5, 1e9);
    auto lines = cap.texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], want0);
    EXPECT_EQ(lines[1], want1);
    EXPECT_EQ(isr_set(1), 0);
    EXPECT_EQ(inisr_set(1), 0);
    EXPECT_TRUE(cap.contains("isr_set: not supported!"));
    EXPECT_TRUE(cap.contains("inisr_set: not supported!"));
    clock_free(c);
}

namespace {
// The object allocator does not construct the vector, so the test builds it in place after the
// allocation and destroys it by hand before object_free.
struct Listener {
    t_object ob;
    std::vector<long> got;
};
void listener_int(Listener* l, t_atom_long n) { l->got.push_back(long(n)); }
} // namespace

TEST(Poll, SuspendAndResumeReachTheStoredOutlet) {
    FakePump::reset();
    t_class* c = class_new("suspendlistener", nullptr, nullptr, sizeof(Listener), nullptr, 0, 0);
    class_addmethod(c, as_method(listener_int), "int", A_LONG, 0);
    class_register(gensym("nobox"), c);
    auto* l = static_cast<Listener*>(object_alloc(c));
    new (&l->got) std::vector<long>();
    t_object* holder = new_object();
    void* out = outlet_new(holder, nullptr);
    outlet_add(out, l);
    // The symbol holds the address of a slot, and the outlet is stored in that slot; the symbol
    // itself stays as it is.
    void** slot = static_cast<void**>(gensym("##suspend##")->s_thing);
    ASSERT_NE(slot, nullptr);
    *slot = out;
    sched_suspend();
    EXPECT_EQ(sched_issuspended(), 1);
    EXPECT_TRUE(l->got.empty()) << "deferred";
    sched_resume();
    sched_dequeue();
    // Both notices arrive in one pass and in order, 0 for the suspend and 1 for the resume; the
    // later one does not replace the earlier.
    EXPECT_EQ(l->got, (std::vector<long>{0, 1}));
    EXPECT_EQ(sched_issuspended(), 0);
    *slot = nullptr;
    // The slot is emptied before the objects go, so a later suspend finds no outlet to send
    // through.
    object_free(holder);
    l->got.~vector();
    object_free(l);
}

TEST(Poll, NamedHooksAreBound) {
    EXPECT_EQ(gensym("__takeover")->s_thing, sched_gettakeover());
    EXPECT_EQ(gensym("##_initialenable_##")->s_thing, reinterpret_cast<void*>(1));
    qelem_free(qelem_new(nullptr, nullptr));   // bound by the first element
    EXPECT_EQ(gensym("qelem_setowner")->s_thing, reinterpret_cast<void*>(&qelem_setowner));
    EXPECT_NE(gensym("clock_setowner")->s_thing, nullptr);
    EXPECT_NE(gensym("sched_start")->s_thing, nullptr);
    t_sched_takeover* t = sched_gettakeover();
    EXPECT_EQ(t->rate1, 44.1);
    EXPECT_DOUBLE_EQ(t->period1, 1 / 44.1);
    EXPECT_EQ(*t->overdrive, char(sched_getoverdrive()));
}
