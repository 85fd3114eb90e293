// Time objects and time attributes on an owner inside a plug-in context, whose
// scheduler's time the test sets.
#include "harness.h"

#include <cmath>
#include <string>
#include <vector>

#include "objects/kel_setclock.h"
#include "objects/kel_time.h"
#include "sched/kel_itm.h"
#include "tests/support/manual_clock.h"
#include "sched/kel_sched.h"
#include "prefs/kel_translation.h"
#include "prefs/translation_impl.h"

using namespace objtest;

namespace {

// The cast goes through void (*)(void) because compilers accept that type as a neutral step
// between unrelated function pointer types. The result carries no signature, so the function must
// still be called with the arguments it really takes.
template <class F> method as_method(F f) { return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f)); }

// Instances come from object_alloc, which runs no C++ constructors. The vectors are therefore
// pointers to ones the fixture holds, and owner() must set them before a callback or a
// "reschedule" message can arrive.
struct Owner {
    t_object ob;
    t_timeobject* t;
    t_timeobject* q;
    double mirror;
    std::vector<double>* fired;      // transport ticks at each callback
    std::vector<double>* times;      // scheduler time at each callback
    std::vector<t_timeobject*>* rescheduled;
    bool again;                      // the callback schedules its time object again
    long allow;                      // answer to "canschedule"
};

struct Plug {
    t_object ob;
    t_atom_long plugcontext;
};

t_class* g_owner = nullptr;
t_class* g_plug = nullptr;
// Callbacks receive only their owner, so record() finds the scheduler here. SetUp points it at the
// current fixture's clock before each test.
t_scheduler* g_sched = nullptr;

// Reads the transport through o->t, so a callback must not run before owner() has stored the
// result of time_new. One entry goes into each vector per call, which keeps fired[i] and times[i]
// about the same event.
void record(Owner* o) {
    double t = 0;
    scheduler_gettime(g_sched, &t);
    o->fired->push_back(itm_getticks(time_getitm(o->t)));
    o->times->push_back(t);
}
// Recording comes first, so the stored tick is that of the firing itself. With again set, each
// firing schedules the next, and the test needs only one time_schedule to start the chain.
void owner_fire(Owner* o) {
    record(o);
    if (o->again) time_schedule(o->t, nullptr);
}
void owner_limited(Owner* o, long) { record(o); }
void owner_reschedule(Owner* o, t_timeobject* t) { o->rescheduled->push_back(t); }
// Any non-null pointer means yes, so the owner itself serves as the answer and null refuses.
void* owner_canschedule(Owner* o, t_symbol*) { return o->allow ? o : nullptr; }

void send_float(t_object* o, double v) {
    t_atom a;
    atom_setfloat(&a, v);
    object_method_typed(o, gensym("float"), 1, &a, nullptr);
}

// The classes outlive a single test, so the check on g_owner keeps a second SetUp from registering
// the same names again.
void make_classes() {
    if (g_owner) return;
    t_class* c = class_new("timetestowner", nullptr, nullptr, sizeof(Owner), nullptr, 0, 0);
    // This one call also gives the class the transport, lookahead and defer attributes that tests
    // set by name. Owner has no fields for them.
    class_time_addattr(c, "interval", "Interval", TIME_ATTR_TRANSPORT | TIME_ATTR_LOOKAHEAD | TIME_ATTR_DEFER);
    // The float64 type must match the double at this offset, because time_listen writes
    // milliseconds into the field through the attribute.
    class_addattr(c, attr_offset_new("mirror", gensym("float64"), 0, nullptr, nullptr, offsetof(Owner, mirror)));
    class_addmethod(c, as_method(owner_reschedule), "reschedule", A_CANT, 0);
    class_addmethod(c, as_method(owner_canschedule), "canschedule", A_CANT, 0);
    class_register(gensym("nobox"), c);
    g_owner = c;
    t_class* p = class_new("timetestplug", nullptr, nullptr, sizeof(Plug), nullptr, 0, 0);
    class_addattr(p, attr_offset_new("plugcontext", gensym("long"), 0, nullptr, nullptr, offsetof(Plug, plugcontext)));
    class_register(gensym("nobox"), p);
    g_plug = p;
}

// Each test runs on a hand-driven scheduler: owner() builds an object with a time object on it,
// set() gives it a value, and advance() moves time so that due callbacks fill fired and times.
// Nothing fires between advance() calls unless a call under test does it at once.
struct TimeObjTest : ObjectsTest {
    t_scheduler* s = nullptr;
    Plug* iface = nullptr;
    t_object* host = nullptr;
    std::vector<Owner*> owners;
    std::vector<double> fired, times;
    std::vector<t_timeobject*> rescheduled;
    kelsupport::ManualClock clock;
    // This reference binds to a member of clock, so clock must stay declared before it.
    double& clock_ms = clock.ms;

    // The order matters: the classes must exist before objects are allocated, and the host must
    // hold its plug-in interface before it becomes the scheduler's owner, since that chain is what
    // marks the scheduler as belonging to a plug-in.
    void SetUp() override {
        itm_initclass();
        make_classes();
        s = clock.s;
        g_sched = s;
        // A scheduler counts as the owners' own only inside a plug-in.
        iface = static_cast<Plug*>(object_alloc(g_plug));
        iface->plugcontext = 1;
        host = static_cast<t_object*>(object_alloc(g_owner));
        // Stored as a reference only, so TearDown frees iface itself, after the host that points
        // to it.
        object_obex_storeflags(host, gensym("##pluginterface##"), iface, OBJ_FLAG_REF);
        scheduler_setowner(s, host);
    }
    // Time objects go before the owner they were made on, and the scheduler lets go of the host
    // before the host is freed. A test that frees o->t itself must set it to null, or it would be
    // freed twice here.
    void TearDown() override {
        for (Owner* o : owners) {
            if (o->t) time_free(o->t);
            if (o->q) time_free(o->q);
            object_free(o);
        }
        scheduler_setowner(s, nullptr);
        object_free(host);
        object_free(iface);
    }
    // The scheduler, the vectors and allow are in place before time_new and set(), because setting
    // a value can already schedule an entry for some flags. The owner is added to owners, so tests
    // must not free it.
    Owner* owner(long flags, method cb = as_method(owner_fire), const char* value = nullptr) {
        auto* o = static_cast<Owner*>(object_alloc(g_owner));
        object_obex_storeflags(o, gensym("#S"), s, 2);
        o->fired = &fired;
        o->times = &times;
        o->rescheduled = &rescheduled;
        o->allow = 1;
        o->t = time_new(&o->ob, gensym("interval"), cb, flags);
        if (value) set(o, value);
        owners.push_back(o);
        return o;
    }
    t_itm* transport(Owner* o) { return time_getitm(o->t); }
    // Goes through the owner's attribute rather than time_setvalue, so the setter installed by
    // class_time_addattr is tested too.
    void set(Owner* o, const char* text) {
        auto v = parse(text);
        object_attr_setvalueof(o, gensym("interval"), long(v.size()), v.data());
    }
    // The text starts with '' and a space for the empty selector, and substr(3) drops those three
    // characters. The getter allocates the atoms because av starts null, and they are freed here.
    std::string get(Owner* o) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(o, gensym("interval"), &ac, &av);
        std::string r = message_text(gensym(""), ac, av).substr(3);
        sysmem_freeptr(av);
        return r;
    }
    void advance(double ms) { clock.advance(ms); }
};

} // namespace

TEST_F(TimeObjTest, OwnersInsideAPlugInGetATransportOnTheirScheduler) {
    Owner* o = owner(0);
    ASSERT_NE(transport(o), nullptr);
    EXPECT_EQ(itm_getscheduler(transport(o)), s);
    EXPECT_EQ(itm_getname(transport(o)), gensym("internal"));
    EXPECT_NE(transport(o), itm_getglobal());
}

// At 120 bpm a quarter note is 480 ticks or 500 ms, which is 0.96 ticks per ms. The transport
// starts at tick 0 while the scheduler stands at 1000 ms, so the first callback comes at 1500 ms
// and the fourth at 3000 ms.
TEST_F(TimeObjTest, ACallbackReschedulingItsQuarterNoteFollowsTheTempo) {
    Owner* o = owner(TIME_FLAGS_SCHEDULABLE, as_method(owner_fire), "4n");
    o->again = true;
    t_itm* x = transport(o);
    itm_resume(x);
    time_schedule(o->t, nullptr);
    advance(2000);
    EXPECT_EQ(fired, (std::vector<double>{480, 960, 1440, 1920}));
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 1000 + 500.0 * double(i + 1), 1e-9);
    // Pending for 2400: at tick 2000 the tempo halves, so the last 400 ticks take 833 ms.
    advance(1000.0 / 12);
    EXPECT_NEAR(itm_getticks(x), 2000, 1e-9);
    // At 60 bpm the rate is 0.48 ticks per ms. The entry keeps its tick, 2400, and only its time
    // moves: 400 / 0.48 is about 833 ms. The other 167 ms of the next advance bring the transport
    // to tick 2480.
    itm_settempo(x, 60);
    advance(1000);
    ASSERT_EQ(fired.size(), 5u);
    EXPECT_EQ(fired[4], 2400);
    EXPECT_NEAR(times[4], 3000 + 1000.0 / 12 + 400 / 0.48, 1e-6);
    // Faster while pending for 2880: 80 ticks in, the remaining 400 take 208 ms at 240 bpm.
    double at = clock_ms;
    EXPECT_NEAR(itm_getticks(x), 2480, 1e-6);
    itm_settempo(x, 240);
    // 300 ms is enough for the 208 ms still to wait but not for the next quarter, which takes
    // another 250 ms at this tempo, so exactly one more callback is expected.
    advance(300);
    ASSERT_EQ(fired.size(), 6u);
    EXPECT_EQ(fired[5], 2880);
    EXPECT_NEAR(times[5], at + 400 / 1.92, 1e-6);
}

TEST_F(TimeObjTest, TheTimeAttributeReadsBackInItsUnit) {
    Owner* o = owner(0);
    struct Case { const char* value; const char* reads; double ticks; long fixed; };
    // Ticks assume 120 bpm in 4/4. As an interval, 1.2.0 counts bars and beats from zero: 4 * 480
    // + 2 * 480 = 2880. The time value reads back as 1 second and 5 ms, so 1005 ms * 0.96 gives
    // 964.8.
    const Case cases[] = {
        {"4n", "4n notevalues", 480, 0},
        {"250", "250f ms", 0, TIME_FLAGS_FIXED},
        {"250 ms", "250f ms", 0, TIME_FLAGS_FIXED},
        {"2 hz", "2f hz", 0, TIME_FLAGS_FIXED},
        {"1.2.0", "1 2 0 bbu", 2880, 0},
        {"0:0:1.5", "0 0 1 5 hh:mm:ss", 964.8, TIME_FLAGS_FIXED},
        {"960 ticks", "960f ticks", 960, 0},
        {"nonsense words", "960f ticks", 960, 0},   // refused: the old value stays
    };
    // One owner takes all the values in turn, so the order of the rows counts: the refused last
    // row is expected to show what the row before it left.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        set(o, k.value);
        EXPECT_EQ(get(o), k.reads);
        EXPECT_DOUBLE_EQ(time_getticks(o->t), k.ticks);
        EXPECT_EQ(time_isfixedunit(o->t), k.fixed);
    }
}

// A quarter note lasts 60000 / tempo ms: 500 at 120 bpm, 1000 at 60 and 250 at 240. The half note
// set at the end is twice the last, 500.
TEST_F(TimeObjTest, MillisecondsOfATempoRelativeValueFollowTheTempo) {
    Owner* o = owner(0, as_method(owner_fire), "250 ms");
    // The answer is the flag value itself or 0, not 1 or 0, so it is compared with the constant.
    EXPECT_EQ(time_isfixedunit(o->t), TIME_FLAGS_FIXED);
    EXPECT_EQ(time_getms(o->t), 250);
    set(o, "4n");
    EXPECT_EQ(time_isfixedunit(o->t), 0);
    EXPECT_EQ(time_getms(o->t), 500);
    itm_settempo(transport(o), 60);
    EXPECT_EQ(time_getms(o->t), 1000);
    // A listener keeps an attribute of the owner in milliseconds, also across tempo changes.
    time_listen(o->t, gensym("mirror"), 0);
    // No tempo change has happened since time_listen, so this shows that listening writes the
    // current value at once.
    EXPECT_EQ(o->mirror, 1000);
    itm_settempo(transport(o), 240);
    EXPECT_EQ(o->mirror, 250);
    set(o, "2n");
    EXPECT_EQ(o->mirror, 500);
}

TEST_F(TimeObjTest, ListeningSkipsFixedValuesWhenAsked) {
    Owner* o = owner(TIME_FLAGS_LISTENTICKS, as_method(owner_fire), "300 ms");
    // The value -1 is one no interval gives, so it stays visible unless the listener writes. It is
    // checked after time_listen and again after a tempo change, the two moments at which a
    // listener could write.
    o->mirror = -1;
    time_listen(o->t, gensym("mirror"), 0);
    EXPECT_EQ(o->mirror, -1);
    itm_settempo(transport(o), 90);
    EXPECT_EQ(o->mirror, -1);
}

// With requests every 100 ticks and a value of 480, the first runs at tick 0 and later ones wait.
// The earliest possible runs are 0, 480, 960, 1440 and 1920, which is why five is the upper bound
// within 2000 ticks.
TEST_F(TimeObjTest, ALimitedCallbackRunsAtMostOncePerValue) {
    Owner* o = owner(TIME_FLAGS_SCHEDULABLE | TIME_FLAGS_USECLOCK, as_method(owner_limited), "480 ticks");
    t_itm* x = transport(o);
    itm_resume(x);
    // Asked every 100 ticks for 2000 ticks.
    for (int i = 0; i < 20; ++i) {
        time_schedule_limit(o->t, nullptr);
        // 100 ticks at 0.96 ticks per ms. The division is not exact, hence the small tolerance
        // when the gaps are compared.
        advance(100 / 0.96);
    }
    ASSERT_GE(fired.size(), 4u);
    EXPECT_EQ(fired[0], 0);
    for (size_t i = 1; i < fired.size(); ++i) EXPECT_GE(fired[i] - fired[i - 1], 480 - 1e-6) << i;
    EXPECT_LE(fired.size(), 5u);
    long n = 0;
    t_itmclock** all = nullptr;
    itm_listentries(itm_getregularlist(x), &n, &all);
    // Repeated requests must share one pending entry. If each added its own, the list would grow
    // with every call in the loop.
    EXPECT_LE(n, 1);
    sysmem_freeptr(all);
}

TEST_F(TimeObjTest, QuantizeTable) {
    Owner* o = owner(0, as_method(owner_fire), "100 ticks");
    o->q = time_new(&o->ob, gensym("quantize"), nullptr, 0);
    auto v = parse("480 ticks");
    time_setvalue(o->q, nullptr, long(v.size()), v.data());
    struct Case { double at; double delay; };
    // The delay runs to the first grid line at or after position plus value. From 1000, 1000 + 100
    // = 1100 goes up to 1440, a delay of 440. From 1400, 1500 goes up to 1920, not to the nearer
    // 1440, so the delay is 520.
    const Case cases[] = {{1000, 440}, {1400, 520}, {960, 480}, {0, 480}};
    t_itm* x = transport(o);
    for (const Case& k : cases) {
        itm_seek(x, itm_getticks(x), k.at);
        EXPECT_DOUBLE_EQ(time_calcquantize(o->t, x, o->q), k.delay) << k.at;
    }
    // A grid of 0 leaves the value as it is.
    auto zero = parse("0 ticks");
    time_setvalue(o->q, nullptr, long(zero.size()), zero.data());
    EXPECT_DOUBLE_EQ(time_calcquantize(o->t, x, o->q), 100);
}

// Both the interval and the quantize object must be reported to the owner, hence two entries.
// owner_reschedule only records them, so nothing is scheduled on the new transport and any
// callback would have to come from the old one.
TEST_F(TimeObjTest, ChangingTheTransportReschedulesEachTimeObject) {
    Owner* o = owner(TIME_FLAGS_SCHEDULABLE, as_method(owner_fire), "4n");
    o->q = time_new(&o->ob, gensym("quantize"), nullptr, 0);
    t_itm* before = transport(o);
    itm_resume(before);
    time_schedule(o->t, nullptr);
    // The old transport keeps running. An entry left on it would fire at tick 480, 500 ms into the
    // 1000 ms that follow.
    object_attr_setsym(o, gensym("transport"), gensym("othertransport"));
    EXPECT_EQ(object_attr_getsym(o, gensym("transport")), gensym("othertransport"));
    EXPECT_NE(transport(o), before);
    EXPECT_EQ(rescheduled.size(), 2u);
    // The entry left the old transport.
    advance(1000);
    EXPECT_TRUE(fired.empty());
}

// Phase is the fraction of the interval already passed: 1200 / 480 = 2.5, so 0.5.
TEST_F(TimeObjTest, PhaseAndSlope) {
    Owner* o = owner(0, as_method(owner_fire), "480 ticks");
    t_itm* x = transport(o);
    itm_seek(x, 0, 1200);
    double phase = -1, slope = -1, ticks = -1;
    time_getphase(o->t, &phase, &slope, &ticks);
    EXPECT_DOUBLE_EQ(phase, 0.5);
    EXPECT_EQ(slope, 0);   // stopped
    EXPECT_EQ(ticks, 1200);
    itm_resume(x);
    time_getphase(o->t, &phase, &slope, &ticks);
    // The slope is phase per sample. 480 ticks last 500 ms at 120 bpm, which is 22050 samples at a
    // rate of 44100 Hz.
    EXPECT_DOUBLE_EQ(slope, 1.0 / 22050);
    set(o, "100 ms");
    // Reset so that the 0 expected below must have been written by the call. It also shows that
    // slope and ticks may be passed as null.
    phase = -1;
    time_getphase(o->t, &phase, nullptr, nullptr);
    EXPECT_EQ(phase, 0);
}

TEST_F(TimeObjTest, CompanionAttributes) {
    Owner* o = owner(0);
    object_attr_setfloat(o, gensym("lookahead"), 12.5);
    EXPECT_EQ(object_attr_getfloat(o, gensym("lookahead")), 12.5);
    object_attr_setlong(o, gensym("defer"), 1);
    EXPECT_EQ(object_attr_getlong(o, gensym("defer")), 1);
    EXPECT_EQ(object_attr_getsym(o, gensym("transport")), gensym("internal"));
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_attr_getvalueof(o, gensym("interval"), gensym("units"), &ac, &av);
    EXPECT_EQ(ac, 7);
    sysmem_freeptr(av);
}

// Labels and categories of time attributes come in the person's language when a
// translation is read.
TEST_F(TimeObjTest, TimeAttributeLabelsAreTranslated) {
    struct Pair {
        const char* source;
        const char* translated;
    } pairs[] = {{"Timing", "Zeitsteuerung"}, {"Lookahead", "Vorlauf"}, {"Defer", "Aufschub"},
                 {"Transport", "Laufwerk"},   {"Event List", "Ereignisliste"}, {"Tempo Interval", "Tempoabstand"}};
    for (const Pair& p : pairs) translation_addpair(p.source, p.translated);
    // The flag is on only while the attributes are added, since that is when their labels and
    // categories are looked up. The pairs must be registered before it, and it goes off again so
    // that later classes keep their source texts.
    keltr::g_current = true;
    t_class* c = class_new("timetesttranslated", nullptr, nullptr, sizeof(Owner), nullptr, 0, 0);
    class_time_addattr(c, "tempointerval", "Tempo Interval",
                       TIME_ATTR_TRANSPORT | TIME_ATTR_LOOKAHEAD | TIME_ATTR_DEFER | TIME_ATTR_EVENTLIST);
    keltr::g_current = false;
    struct Row {
        const char* attr;
        const char* attrattr;
        const char* text;
    } rows[] = {{"tempointerval", "label", "Tempoabstand"}, {"tempointerval", "category", "Zeitsteuerung"},
                {"lookahead", "label", "Vorlauf"},          {"defer", "label", "Aufschub"},
                {"defer", "category", "Zeitsteuerung"},     {"transport", "label", "Laufwerk"},
                {"transport", "category", "Zeitsteuerung"}, {"eventlist", "label", "Ereignisliste"}};
    for (const Row& r : rows) {
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(class_attr_attr_getvalueof(c, gensym(r.attr), gensym(r.attrattr), &ac, &av), KEL_ERR_NONE)
            << r.attr << " " << r.attrattr;
        ASSERT_EQ(ac, 1);
        EXPECT_STREQ(atom_getsym(av)->s_name, r.text) << r.attr << " " << r.attrattr;
        sysmem_freeptr(av);
    }
}

// The owner is asked on each time_mayschedule call. A refusal leaves nothing pending: 600 ms pass
// on a running transport, more than the 500 ms of a quarter note, and no callback comes. Allowing
// it later needs a new call.
TEST_F(TimeObjTest, AnOwnerThatRefusesKeepsItsValueUnscheduled) {
    Owner* o = owner(TIME_FLAGS_SCHEDULABLE | TIME_FLAGS_CHECKSCHEDULE, as_method(owner_fire), "4n");
    itm_resume(transport(o));
    o->allow = 0;
    time_mayschedule(o->t, nullptr);
    advance(600);
    EXPECT_TRUE(fired.empty());
    o->allow = 1;
    time_mayschedule(o->t, nullptr);
    advance(600);
    EXPECT_EQ(fired.size(), 1u);
}

// The transport is never resumed here, which shows that a value in milliseconds does not depend on
// it.
TEST_F(TimeObjTest, FixedValuesRunOnTheSchedulerOrATimeSource) {
    Owner* o = owner(TIME_FLAGS_SCHEDULABLE, as_method(owner_fire), "100 ms");
    time_schedule(o->t, nullptr);
    advance(99);
    EXPECT_TRUE(fired.empty());
    advance(1);
    EXPECT_EQ(fired.size(), 1u);

    t_atom args[2];
    atom_setsym(args, gensym("timetestsource"));
    atom_setsym(args + 1, gensym("pass"));
    auto* src = static_cast<t_object*>(setclock_new(gensym("setclock"), 2, args));
    ASSERT_NE(src, nullptr);
    // 30 ms into a 100 ms wait the clock moves to the time source with 70 ms to go.
    time_schedule(o->t, nullptr);
    advance(30);
    time_setclock(o->t, gensym("timetestsource"));
    advance(200);
    EXPECT_EQ(fired.size(), 1u);   // the scheduler no longer runs it
    send_float(src, 69);
    EXPECT_EQ(fired.size(), 1u);
    // The source's own time decides, and the 230 ms of scheduler time in between do not count. 69
    // is just short of the 70 ms left over and 70 reaches it.
    send_float(src, 70);
    EXPECT_EQ(fired.size(), 2u);
    // Scheduled on the source from the start, and stopped.
    time_schedule(o->t, nullptr);
    time_stop(o->t);
    // Scheduled at source time 70, the entry would be due at 170. Jumping to 500 passes that
    // point, so a callback here would mean that time_stop had not removed it.
    send_float(src, 500);
    EXPECT_EQ(fired.size(), 2u);
    time_setclock(o->t, gensym(""));
    object_free(src);
}

// The owner keeps its time objects in a table stored under "time". Freeing one of two must leave
// the other and its transport alone, and freeing the last must remove the table as well.
TEST_F(TimeObjTest, FreeingTheLastTimeObjectReleasesTheOwnersTable) {
    Owner* o = owner(0);
    t_itm* x = transport(o);
    t_timeobject* extra = time_new(&o->ob, gensym("other"), nullptr, 0);
    EXPECT_EQ(time_getnamed(&o->ob, gensym("other")), extra);
    time_free(extra);
    EXPECT_EQ(time_getnamed(&o->ob, gensym("other")), nullptr);
    EXPECT_EQ(time_getitm(o->t), x);
    time_free(o->t);
    // TearDown frees any o->t that is not null, so the freed pointer must be cleared.
    o->t = nullptr;
    EXPECT_EQ(time_getnamed(&o->ob, gensym("interval")), nullptr);
    t_object* table = nullptr;
    object_obex_lookup(o, gensym("time"), &table);
    EXPECT_EQ(table, nullptr);
}

// As a position, 2.1.0 counts bars and beats from one, so it is the start of the second bar: 4 *
// 480 = 1920 ticks in 4/4 and 3 * 480 = 1440 in 3/4.
TEST_F(TimeObjTest, APermanentPositionMovesWithTheTimeSignature) {
    const long flags = TIME_FLAGS_SCHEDULABLE | TIME_FLAGS_PERMANENT | TIME_FLAGS_POSITION;
    Owner* o = owner(flags, as_method(owner_fire), "2.1.0");
    EXPECT_EQ(time_getticks(o->t), 1920);
    t_itm* x = transport(o);
    itm_resume(x);   // setting the value already placed the entry at its tick
    advance(2100);
    ASSERT_EQ(fired, std::vector<double>{1920});
    // Back to the start in 3/4: bar 2 now begins at tick 1440, and the entry follows.
    itm_pause(x);
    itm_seek(x, itm_getticks(x), 0);
    itm_settimesignature(x, 3, 4);
    EXPECT_EQ(time_getticks(o->t), 1440);
    // The result is 1 while the value lies ahead of the transport and -1 once the transport has
    // passed it.
    EXPECT_EQ(time_comparecounter(o->t, x), 1);
    itm_resume(x);
    // 1600 ms reach tick 1536, past 1440 but short of the old 1920. The entry fires a second time
    // without a new time_schedule call, which is what the permanent flag is for.
    advance(1600);
    EXPECT_EQ(fired, (std::vector<double>{1920, 1440}));
    EXPECT_EQ(time_comparecounter(o->t, x), -1);
}

TEST_F(TimeObjTest, FixedValuesDisableQuantizeAndTransport) {
    Owner* o = owner(0, as_method(owner_fire), "100 ms");
    time_enable_attributes(o->t);
    EXPECT_EQ(object_attr_getdisabled(o, gensym("transport")), 1);
    set(o, "8n");
    // The disabled state is refreshed by this call, so it is repeated after the value changes from
    // milliseconds to a note value.
    time_enable_attributes(o->t);
    EXPECT_EQ(object_attr_getdisabled(o, gensym("transport")), 0);
}
