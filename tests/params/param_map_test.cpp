// The parameter map: the arithmetic of the event path, readable source names both ways,
// learn mode with its undo steps (also from another thread), the saved forms inside
// patchers and in ".kelmap" files, malformed saved names, parameters renamed or narrowed,
// and the bytes of mapped MIDI feedback.
#include "hub_fixture.h"

#include "data/linklist.h"
#include "files/kel_path.h"
#include "params/kel_param_api.h"
#include "params/kel_param_map.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_undo.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "tests/support/midi_loop.h"
#include "tests/support/dictionary_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

using namespace kparam;

namespace {

// ---- a view that answers the learning focus box, as the canvas does ----

struct FakeView {
    // The object header comes first because the class is registered with sizeof(FakeView) and its
    // instances are handed to the patcher as plain t_object pointers.
    t_object ob;
    // Null means that no box has the learning focus; tests set this field directly instead of
    // sending the message.
    t_object* focus;
    // Holds -1 until the first "mappingenabled" message, so a test can tell "never told" from
    // "told off" (0).
    long enabled;
};
// Made once in setup(), which therefore has to run before any Mapped is constructed.
t_class* s_view = nullptr;
void* view_focus(FakeView* v) { return v->focus; }
// A message without arguments clears the focus.
void view_setfocus(FakeView* v, t_symbol*, long ac, t_atom* av) { v->focus = ac > 0 ? (t_object*)atom_getobj(av) : nullptr; }
void view_enabled(FakeView* v, t_symbol*, long ac, t_atom* av) { v->enabled = ac > 0 ? (long)atom_getlong(av) : -1; }

// The static initialiser runs the class set-up once per process, however many tests call this
// function. The last statement sits outside it and runs on each call, so half of a 14-bit
// controller pair sent by one test is not completed by a message of the next.
void setup() {
    static bool done = [] {
        systhread_init();
        init();
        global_eventnotifier_init();
        parameter_map_init();
        s_view = class_new("kparam_mapview", nullptr, nullptr, (long)sizeof(FakeView), nullptr, 0);
        class_addmethod(s_view, (method)view_focus, "getlearningfocusbox", A_CANT, 0);
        class_addmethod(s_view, (method)view_setfocus, "setlearningfocusbox", A_GIMME, 0);
        class_addmethod(s_view, (method)view_enabled, "mappingenabled", A_GIMME, 0);
        class_register(gensym("nobox"), s_view);
        return true;
    }();
    (void)done;
    parameter_map_source_midi_resetpairing();
}

// The clock of the patcher under test: values set in one logical moment are spaced by
// the parameters' speed limit, so each event is followed by a step of time.
kelsupport::ManualClock* g_clock = nullptr;
// Does nothing while no Mapped is alive, so the event helpers also work without a patcher under
// test.
void settle() {
    if (g_clock) g_clock->advance(20);
}

// A patcher from the hub fixture with the fake view linked to it, its parameters gathered and its
// clock made the one that settle() advances. With two alive, the younger one's clock is used. Box
// and descriptor indices count the extras from 1, so box(1) belongs to the first name given.
struct Mapped : HubPatcher {
    FakeView* view = nullptr;
    explicit Mapped(const std::vector<std::string>& extras) : HubPatcher(extras) {
        view = (FakeView*)object_alloc(s_view);
        // Both fields get their start values before the view is linked, since the patcher may ask
        // the view for its focus from then on.
        view->focus = nullptr;
        view->enabled = -1;
        jpatcher_linkview(p, (t_object*)view);
        gather();
        g_clock = clock.get();
    }
    // The hub's list of parameters, as its gathering task makes it after a change.
    void gather() const {
        param_hub_gather(hub(), 0);
        param_hub_swap_data(hub());
    }
    ~Mapped() {
        // Gives up the shared clock only if it is still this patcher's own; otherwise a
        // longer-lived or younger Mapped would lose its time steps.
        if (g_clock == clock.get()) g_clock = nullptr;
        // This body runs before the base class destructor, so the patcher still exists when the
        // view is unlinked. The view is freed after that, when the patcher no longer points at it.
        jpatcher_unlinkview(p, (t_object*)view);
        object_free(view);
    }
    t_object* P() const { return (t_object*)p; }
    t_object* ctl() const { return jpatcher_get_controller(p); }
    // Reads into one atom on the stack, passed with a count of 1. The check is an EXPECT because
    // the fatal ASSERT form can't be used in a function that returns a value.
    double value(const char* name) const {
        t_atom a;
        t_atom* av = &a;
        long ac = 1;
        EXPECT_EQ(parameter_api_getvalue(P(), gensym(name), &ac, &av), 0);
        return atom_getfloat(av);
    }
    // A failed ASSERT here leaves this helper, not the calling test. The step of time afterwards
    // keeps the next set value out of the same logical moment, where the speed limit would hold it
    // back.
    void setvalue(const char* name, double v) const {
        t_atom a;
        atom_setfloat(&a, v);
        ASSERT_EQ(parameter_api_setvalue(P(), gensym(name), 1, &a), 0);
        settle();
    }
    // The box's own value changed, as a person turning it changes it.
    void turn(const char* name, double v) const {
        // Goes through the box's own "setvalueof" method rather than the parameter interface, then
        // reports the change, so it reaches the map as a change from the patcher.
        t_object* box = parameter_api_box_fromparamname(P(), gensym(name));
        ASSERT_TRUE(box);
        t_atom a;
        atom_setfloat(&a, v);
        ((t_kel_err(*)(t_object*, long, t_atom*))zgetfn(box, gensym("setvalueof")))(box, 1, &a);
        // No settle() follows: the feedback test has to look at the sent bytes before time moves
        // on.
        object_parameter_value_changed(box, 0);
    }
    // A mapping stored directly (not undoable), as a saved patcher brings it.
    void map(const char* type, const char* src, const char* param, const std::string& more = "") const {
        // The text in "more" is appended last and may repeat "min" and "max", as the range test
        // does with 100 and 20. That test's inverted mapping depends on the later pair being the
        // one that counts.
        std::string json = std::string("{\"srctype\":\"") + type + "\",\"srcname\":\"" + src + "\",\"dstname\":\"" + param +
                           "\",\"min\":0.0,\"max\":127.0" + (more.empty() ? "" : "," + more) + "}";
        t_dictionary* d = dictionary_fromjson(json.c_str());
        ASSERT_TRUE(d);
        // Asks for the patcher's map first, with 1 so that it is made if there is none yet; the
        // direct store below then has a map to go into.
        parameter_map_frompatcher(P(), 1);
        ASSERT_EQ(parameter_map_docreate_direct(P(), d), 0) << json;
        // The dictionary stays the caller's and is freed at once, so the stored mapping has to
        // stand without it.
        object_free(d);
    }
    // Returns a copy of the stored record. The lookup's result is not checked; the source name is
    // nulled beforehand, so a comparison with an expected name fails when there is no mapping.
    t_parameter_mapinfo info(const char* type, const char* param) const {
        t_parameter_mapinfo r;
        parameter_mapinfo_init(&r);
        r.srcname = nullptr;
        parameter_map_getmapinfo(P(), gensym(type), gensym(param), &r);
        return r;
    }
};

// The notifier hangs on this symbol once global_eventnotifier_init() has run, so setup() must come
// before the first midi() or key() call.
t_object* notifier() { return (t_object*)gensym("##eventnotifier##")->s_thing; }

// A MIDI message as the MIDI input reports it (kind 3 controller, 1 note on, 0 note off, 6 bend).
void midi(unsigned char kind, unsigned char d1, unsigned char d2, long channel = 0, short port = 0) {
    // The fields are positional: kind, two data bytes, channel, a port reference and the port
    // number. The reference is port + 1 cast to a pointer, so port 0 does not turn into a null
    // pointer.
    t_midi_eventnotification n{kind, d1, d2, channel, (void*)(intptr_t)(port + 1), port};
    object_notify(notifier(), gensym("midi"), &n);
    settle();
}
// A key as the canvas's key translation reports it: character, toolkit code, modifiers, key code.
void key(long character, long code, bool down = true) {
    // The toolkit code and the modifiers stay 0; the learn and drive tests need just the character
    // and the key code. Press and release share this layout and differ in the message name.
    long k[4] = {character, 0, 0, code};
    object_notify(notifier(), gensym(down ? "key" : "keyup"), k);
    settle();
}

// Starts from the defaults and leaves patcher and parameter name unset. That is enough for pure
// arithmetic; tests whose mode reads the current value fill in both themselves.
t_parameter_mapinfo record(double min, double max, double exponent = 1, int64_t steps = 0) {
    t_parameter_mapinfo r;
    parameter_mapinfo_init(&r);
    r.min = min, r.max = max, r.exponent = exponent, r.steps = steps;
    return r;
}

// ---- arithmetic ----

TEST(ParameterMapArithmetic, DefaultMappingQuantisesCurvesAndScales) {
    // The input is quantised, then curved, then scaled. With 4 steps, 0.3 becomes 1.2, rounds to 1
    // and gives 0.25; 0.125 becomes 0.5 and rounds up to 0.25. With exponent 0.5 on 0..100, 0.25
    // becomes 0.5 and then 50. A range of 1..0 runs backwards: 0.25 gives 0.75.
    struct Case {
        double min, max, exponent;
        // 0 switches quantising off. 1 does not round to the nearest: the row with 0.01 expects 1,
        // so anything above zero counts as the full step, and 0 stays 0.
        int64_t steps;
        double x, expected;
    } cases[] = {
        {0, 1, 1, 4, 0.3, 0.25},   {0, 1, 1, 4, 0.4, 0.5},   {0, 1, 1, 4, 0.125, 0.25},  // halves away from zero
        {0, 1, 1, 1, 0.01, 1},     {0, 1, 1, 1, 0, 0},       {0, 1, 2, 0, 0.5, 0.25},
        {10, 20, 1, 0, 0.5, 15},   {1, 0, 1, 0, 0.25, 0.75}, {0, 127, 1, 0, 1e-17, 0},
        {0, 100, 0.5, 0, 0.25, 50}, {-1, 1, 1, 2, 0.6, 0},
    };
    for (const Case& c : cases) {
        t_parameter_mapinfo r = record(c.min, c.max, c.exponent, c.steps);
        EXPECT_NEAR(parameter_map_default_mapping(&r, c.x), c.expected, 1e-12)
            << c.min << ".." << c.max << " exp " << c.exponent << " steps " << c.steps << " x " << c.x;
    }
}

// A result of 0 means that out holds the new value, -1 that the event is to be ignored. Mode 0
// jumps to the end farther from the current value and ignores a release; mode 1 follows press and
// release to maximum and minimum; mode 3 hands back the current value on a press. The unknown mode
// 7 is refused.
TEST(ParameterMapArithmetic, TriggerModesOnAParameter) {
    setup();
    Mapped m({named("a")});

    struct Case {
        int trigger;
        double now, x;
        long result;
        double out;
    } cases[] = {
        {0, 0, 1, 0, 127},     {0, 127, 1, 0, 0},   {0, 63.5, 1, 0, 0},  // a tie goes to the minimum
        {0, 0, 0, -1, 0},      {1, 50, 1, 0, 127},  {1, 50, 0, 0, 0},    {3, 42, 1, 0, 42},
        {3, 42, 0, -1, 0},     {7, 42, 1, -1, 0},
    };
    for (const Case& c : cases) {
        m.setvalue("a", c.now);
        t_parameter_mapinfo r = record(0, 127);
        // The trigger modes look up the parameter's present value through patcher and name, so a
        // record without these two could not tell which end is farther.
        r.patcher = m.P();
        r.dstname = gensym("a");
        r.trigger = c.trigger;
        // A value outside the range, so an out that was never written can't pass for a result.
        double out = -999;
        EXPECT_EQ(parameter_map_default_trigger(&r, c.x, &out), c.result) << "mode " << c.trigger << " at " << c.now;
        if (c.result == 0) {
            EXPECT_DOUBLE_EQ(out, c.out) << "mode " << c.trigger << " at " << c.now;
        }
    }
}

// Mode 2 moves one item per press in the direction of the range, so swapped ends step downwards.
TEST(ParameterMapArithmetic, CycleStepsThroughAnEnumerationAndWraps) {
    setup();
    // Four items numbered 0 to 3; the maximum has to be 3 for the wrap cases below to cover the
    // whole list.
    Mapped m({named("e", "\"parameter_type\":2,\"parameter_enum\":[\"a\",\"b\",\"c\",\"d\"],\"parameter_mmax\":3.0")});
    t_parameter_api_info info{};
    ASSERT_EQ(parameter_api_getinfo(m.P(), gensym("e"), &info), 0);
    // Stops here if the box did not become an enumeration, since the expected values below count
    // in items.
    ASSERT_EQ(info.type, 2);
    struct Case {
        double min, max, now, out;
    } cases[] = {{0, 3, 3, 0}, {0, 3, 1, 2}, {3, 0, 0, 3}, {3, 0, 2, 1}, {2, 2, 1, 1}};
    // On 0..3 the value 3 wraps to 0 and 1 goes to 2. On 3..0 the value 2 goes to 1 and 0 wraps to
    // 3. With both ends at 2 there is nothing to step through, and the current value 1 comes back
    // although it lies outside the range.
    for (const Case& c : cases) {
        m.setvalue("e", c.now);
        t_parameter_mapinfo r = record(c.min, c.max);
        r.patcher = m.P();
        r.dstname = gensym("e");
        r.trigger = 2;
        double out = -1;
        ASSERT_EQ(parameter_map_default_trigger(&r, 1, &out), 0);
        EXPECT_DOUBLE_EQ(out, c.out) << c.min << ".." << c.max << " from " << c.now;
    }
}

// The raw value is read as a signed move, and the result is the current position plus that move,
// clamped to 0..1. No move, or one outside the mode's accepted values, returns -1 and leaves out
// unused.
TEST(ParameterMapArithmetic, RelativeModesStepFromTheCurrentValue) {
    setup();
    Mapped m({named("a")});
    // Modes 2 and 3 count from a centre of 64 and 16, mode 1 wraps at 128, so 127 is -1 and 125 is
    // -3. Moves are accelerated: 1 counts 1, 2 counts 5 and 3 counts 10. So raw 66 in mode 2 takes
    // 50 to 55, and raw 61 takes it to 40. Mode 3 refuses 20, a move of 4.
    struct Case {
        int mode;
        long raw;
        // The unit depends on the range: on 0..127 it is 1/127, while on 0..10 and 0..1 it is a
        // hundredth of the range, so 5 of 10 with raw 66 gives 0.5 + 0.05 = 0.55. Swapping the
        // ends gives the same 55/127 as the upright row.
        double min, max, now;
        long result;
        double out;   // the position handed on
    } cases[] = {
        {1, 1, 0, 127, 50, 0, 51 / 127.0},  {1, 127, 0, 127, 50, 0, 49 / 127.0}, {1, 125, 0, 127, 50, 0, 40 / 127.0},
        {1, 64, 0, 127, 50, -1, 0},          {2, 64, 0, 127, 50, -1, 0},          {2, 66, 0, 127, 50, 0, 55 / 127.0},
        {2, 61, 0, 127, 50, 0, 40 / 127.0}, {3, 17, 0, 127, 50, 0, 51 / 127.0},  {3, 20, 0, 127, 50, -1, 0},
        {2, 67, 0, 127, 125, 0, 1},          {2, 63, 0, 127, 0, 0, 0},            {2, 66, 0, 10, 5, 0, 0.55},
        {2, 65, 0, 1, 0.5, 0, 0.51},         {2, 66, 127, 0, 50, 0, 55 / 127.0},
    };
    for (const Case& c : cases) {
        m.setvalue("a", c.now);
        t_parameter_mapinfo r = record(c.min, c.max);
        r.patcher = m.P();
        r.dstname = gensym("a");
        // The mode number has no effect without this flag, as the last part of the test shows.
        r.flags = PARAMETER_MAP_FLAG_RELATIVE;
        r.relative = c.mode;
        t_parameter_map_sourceevent e{};
        atom_setlong(&e.rawvalue, c.raw);
        double out = -1;
        // 0.3 is the absolute position of the event. Relative modes must ignore it, so none of the
        // expected results contains it.
        EXPECT_EQ(parameter_map_apply_relative(&e, &r, 0.3, &out), c.result) << "mode " << c.mode << " raw " << c.raw;
        if (c.result == 0) {
            EXPECT_NEAR(out, c.out, 1e-9) << "mode " << c.mode << " raw " << c.raw << " now " << c.now;
        }
    }
    // Without the relative flag the input passes unchanged.
    t_parameter_mapinfo r = record(0, 127);
    // A relative mode is set but the flags stay at their default, so 0.3 has to come out although
    // raw 66 would be a valid move.
    r.relative = 2;
    t_parameter_map_sourceevent e{};
    atom_setlong(&e.rawvalue, 66);
    double out = -1;
    EXPECT_EQ(parameter_map_apply_relative(&e, &r, 0.3, &out), 0);
    EXPECT_DOUBLE_EQ(out, 0.3);
}

// Mode 1 blocks input until the control passes the parameter's position. The record itself
// remembers the last input between calls, so the same record has to be used for the whole
// sequence.
TEST(ParameterMapArithmetic, PickupWaitsForTheControlToMeetTheParameter) {
    setup();
    Mapped m({named("a")});
    m.setvalue("a", 63.5);   // position 0.5
    t_parameter_mapinfo r = record(0, 127);
    r.patcher = m.P();
    r.dstname = gensym("a");
    r.pickup = 1;
    double out = -1;
    // The parameter sits at 0.5. Inputs 0.1, 0.3 and 0.45 stay on one side of it and are refused;
    // 0.6 lies on the other side, so it is taken. From then on the control keeps its hold, even
    // for the jump from 0.7 to 0.2.
    struct Step {
        double x;
        long result;
    } steps[] = {{0.1, -1}, {0.3, -1}, {0.45, -1}, {0.6, 0}, {0.7, 0}, {0.2, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(parameter_map_apply_pickup(&r, s.x, &out), s.result) << s.x;
        // Without this the parameter would stay at 0.5, and the later inputs would be compared
        // with a position that it should have left.
        if (s.result == 0) m.setvalue("a", out * 127);   // the parameter follows once picked up
    }
    // Puts the parameter back to position 0.5. The three calls below don't store their results, so
    // each of them starts from 0.5 again.
    m.setvalue("a", 63.5);
    // Scale mode moves the parameter toward the control by small steps while it approaches.
    r.pickup = 2;
    // Fixes the previous input, so the next call sees the control moving from 0.1 up to 0.2
    // whatever the steps above left behind.
    r.lastinput = 0.1;
    out = -1;
    ASSERT_EQ(parameter_map_apply_pickup(&r, 0.2, &out), 0);
    EXPECT_NEAR(out, 0.502, 1e-12);
    ASSERT_EQ(parameter_map_apply_pickup(&r, 0.2, &out), 0);   // no motion: a blend
    // Nine tenths of the parameter's position and one tenth of the control's: 0.45 + 0.02 = 0.47.
    // The odd constant is 1 - 0.9 as a double; the tolerance is far wider than the difference from
    // 0.1.
    EXPECT_NEAR(out, 0.9 * 0.5 + 0.09999999999999998 * 0.2, 1e-12);
    ASSERT_EQ(parameter_map_apply_pickup(&r, 0.1, &out), 0);   // moving away: w = 0.81
    // The control goes from 0.2 to 0.1, away from 0.5, and its weight grows to 0.19: 0.405 + 0.019
    // = 0.424.
    EXPECT_NEAR(out, 0.81 * 0.5 + 0.19 * 0.1, 1e-12);
}

// ---- readable names ----

TEST(ParameterMapNames, MidiNamesReadAndTypeBothWays) {
    setup();
    // Stored names count channels from 0 and readable ones from 1, so channel 17 reads as 18 and
    // 319 as 320. Ports are numbers from 1 in stored names and letters in readable ones: 1 is a, 2
    // is b. A name without a port has no letter part.
    struct Case {
        const char* name;
        const char* readable;
    } both[] = {{"7.ctrl.0.chan.midi", "CC#7/1"},           {"60.note.0.chan.1.port.midi", "NOTE#60/1/a"},
                {"bend.17.chan.2.port.midi", "BEND/18/b"}, {"1.ctrl14.1.chan.2.port.midi", "CC14#1/2/b"},
                {"bend.0.chan.midi", "BEND/1"},            {"127.ctrl.319.chan.midi", "CC#127/320"}};
    for (const Case& c : both) {
        t_symbol* r = parameter_map_source_midi_getreadablename(nullptr, gensym(c.name));
        ASSERT_TRUE(r) << c.name;
        EXPECT_STREQ(r->s_name, c.readable);
        t_symbol* n = parameter_map_source_midi_setreadablename(nullptr, gensym(c.readable));
        ASSERT_TRUE(n) << c.readable;
        EXPECT_STREQ(n->s_name, c.name);
    }
    // What a person types is checked more strictly than it is shown. A missing channel means the
    // first one, so "CC#7" becomes channel 0. Numbers above 127, channel 0, channel 321 and the
    // capital port letter are refused. The bare word is taken in lower case but not in upper case.
    struct Typed {
        const char* text;
        const char* name;   // null: refused
    } typed[] = {{"CC#7", "7.ctrl.0.chan.midi"}, {"CC#200", nullptr},        {"CC#7/321", nullptr},  {"CC#999", nullptr},
                 {"BEND", nullptr},             {"bend", "bend.0.chan.midi"}, {"CC#7/0", nullptr},   {"NOTE#-1", nullptr},
                 {"CC#7/1/A", nullptr},         {"CC14#1/2/b", "1.ctrl14.1.chan.2.port.midi"}, {"hello", nullptr}};
    for (const Typed& t : typed) {
        t_symbol* n = parameter_map_source_midi_setreadablename(nullptr, gensym(t.text));
        if (t.name) {
            ASSERT_TRUE(n) << t.text;
            EXPECT_STREQ(n->s_name, t.name);
        } else {
            EXPECT_FALSE(n) << t.text << " gave " << (n ? n->s_name : "");
        }
    }
    // A text without the name's structure, a tail after a valid name, a port beyond the letters
    // that start with a for 1, and a controller that is not a number. A null result tells the
    // caller that the name can't be shown.
    for (const char* bad : {"abc", "7.ctrl.0.chan.midiX", "7.ctrl.0.chan.30.port.midi", "x.ctrl.0.chan.midi"})
        EXPECT_FALSE(parameter_map_source_midi_getreadablename(nullptr, gensym(bad))) << bad;
}

// Key names are looser than MIDI names: an unknown code or a text that is no key name at all reads
// as itself, so reading returns a symbol in all these cases.
TEST(ParameterMapNames, KeyNamesReadAndTypeBothWays) {
    setup();
    // Several stored names may share one readable form: 32.char and -2.code both read "<space>",
    // and 65.char and 97.code both read "A". Reading is therefore not reversible. The last
    // character is the UTF-8 form of code point 233.
    struct Case {
        const char* name;
        const char* readable;
    } reads[] = {{"-7.code.key", "<backspace>"}, {"65.char.key", "A"},       {"13.char.key", "<return>"},
                 {"32.char.key", "<space>"},     {"-2.code.key", "<space>"}, {"97.code.key", "A"},
                 {"-32.code.key", "<fn16>"},     {"-54.code.key", "<numpad_prevtrack>"}, {"-99.code.key", "-99.code.key"},
                 {"233.char.key", "\xC3\xA9"},   {"nonsense", "nonsense"}};
    for (const Case& c : reads) {
        t_symbol* r = parameter_map_source_key_getreadablename(nullptr, gensym(c.name));
        ASSERT_TRUE(r) << c.name;
        EXPECT_STREQ(r->s_name, c.readable) << c.name;
    }
    // Typing picks one stored form: "<space>" and "<return>" give the key code, "<enter>" the
    // character 10, and a single letter its character code. A two-byte UTF-8 sequence counts as
    // one character, 233. An empty text is refused.
    struct Typed {
        const char* text;
        const char* name;
    } typed[] = {{"<space>", "-2.code.key"},    {"<return>", "-4.code.key"}, {"<enter>", "10.char.key"},
                 {"a", "97.char.key"},          {"<fn1>", "-17.code.key"},   {"<numpad9>", "-42.code.key"},
                 {"\xC3\xA9", "233.char.key"}, {"", nullptr}};
    for (const Typed& t : typed) {
        t_symbol* n = parameter_map_source_key_setreadablename(nullptr, gensym(t.text));
        if (t.name) {
            ASSERT_TRUE(n) << t.text;
            EXPECT_STREQ(n->s_name, t.name);
        } else {
            EXPECT_FALSE(n) << t.text;
        }
    }
}

TEST(ParameterMapNames, FourteenBitPairsAreSameSourceOneWayOnly) {
    setup();
    // The order of the two names matters. A stored 14-bit name accepts the plain controller with
    // the same number and channel, but a stored plain name does not accept a 14-bit event. A
    // stored port does not rule out an incoming name without one.
    struct Case {
        const char* stored;
        const char* incoming;
        long same;
    } cases[] = {{"1.ctrl14.0.chan.midi", "1.ctrl.0.chan.midi", 1},
                 {"1.ctrl14.0.chan.midi", "1.ctrl.1.chan.midi", 0},
                 {"1.ctrl.0.chan.midi", "1.ctrl14.0.chan.midi", 0},
                 {"1.ctrl14.0.chan.2.port.midi", "1.ctrl.0.chan.midi", 1},
                 {"7.ctrl.0.chan.midi", "7.ctrl.0.chan.midi", 1}};
    for (const Case& c : cases)
        EXPECT_EQ(parameter_map_source_midi_isequal(nullptr, gensym(c.stored), gensym(c.incoming)), c.same)
            << c.stored << " / " << c.incoming;
}

// ---- the event path ----

TEST(ParameterMapEvents, ControllersNotesBendsAndKeysDriveTheirParameters) {
    setup();
    // Each source gets a parameter of its own, so a message that drives the wrong mapping shows up
    // as a changed value elsewhere.
    Mapped m({named("cc"), named("wide"), named("plain33"), named("pedal"), named("note"), named("bend"), named("key")});
    m.map("midi", "1.ctrl.0.chan.midi", "cc");
    m.map("midi", "1.ctrl14.0.chan.midi", "wide");
    m.map("midi", "33.ctrl.0.chan.midi", "plain33");
    // Trigger 1 makes a switch of the controller, with its threshold between 63 and 64.
    m.map("midi", "64.ctrl.0.chan.midi", "pedal", "\"trigger\":1");
    m.map("midi", "60.note.0.chan.midi", "note", "\"trigger\":1");
    m.map("midi", "bend.2.chan.midi", "bend");
    m.map("key", "97.char.key", "key", "\"trigger\":1");
    // Controller 1 is the first half of the pair 1/33 as well as a plain controller; as the latter
    // it takes "cc" to 64.
    midi(3, 1, 64);
    EXPECT_NEAR(m.value("cc"), 64, 1e-9);
    midi(3, 33, 0);   // the pair's second half: a 14-bit event
    // The two halves join to 64 * 128 + 0 = 8192 of 16383, a little above the middle: about 63.504
    // on 0..127.
    EXPECT_NEAR(m.value("wide"), 8192 / 16383.0 * 127, 1e-9);
    EXPECT_NEAR(m.value("plain33"), 0, 1e-9);
    midi(3, 33, 127);   // alone again: a plain controller 33
    EXPECT_NEAR(m.value("plain33"), 127, 1e-9);
    // The finished pair was used up by the previous message, so 127 must not be joined to the old
    // 64.
    EXPECT_NEAR(m.value("wide"), 8192 / 16383.0 * 127, 1e-9);
    // A new first half on channel 0, followed by a second half on channel 1. They belong to
    // different channels, so "wide" keeps its value, while "cc" still follows the plain controller
    // to 10.
    midi(3, 1, 10, 0);
    midi(3, 33, 5, 1);   // another channel: no pair
    EXPECT_NEAR(m.value("cc"), 10, 1e-9);
    EXPECT_NEAR(m.value("wide"), 8192 / 16383.0 * 127, 1e-9);
    midi(3, 64, 63);
    EXPECT_EQ(m.value("pedal"), 0);
    midi(3, 64, 64);
    EXPECT_EQ(m.value("pedal"), 127);
    midi(1, 60, 100);
    EXPECT_EQ(m.value("note"), 127);
    midi(1, 60, 0);   // velocity 0 is a release
    EXPECT_EQ(m.value("note"), 0);
    // Low part 0 and high part 64 on channel index 2, so the position is again 8192 of 16383.
    midi(6, 0, 64, 2);
    EXPECT_NEAR(m.value("bend"), 8192 / 16383.0 * 127, 1e-9);
    key('a', 'a');
    EXPECT_EQ(m.value("key"), 127);
    // The release is reported as position 0, which trigger 1 turns into the minimum.
    key('a', 'a', false);
    EXPECT_EQ(m.value("key"), 0);
    // An inactive mapping leaves its parameter alone.
    t_parameter_mapinfo r = m.info("midi", "cc");
    // The copy in r identifies the mapping; the 0 switches it off. The mapping stays in the map,
    // and controller value 100 leaves "cc" at the 10 it had before.
    ASSERT_EQ(parameter_map_active(m.P(), &r, 0), 0);
    midi(3, 1, 100);
    EXPECT_NEAR(m.value("cc"), 10, 1e-9);
}

TEST(ParameterMapEvents, OneControllerDrivesTwoParametersAndPickupHoldsOnlyItsOwn) {
    setup();
    Mapped m({named("free"), named("held")});
    m.map("midi", "7.ctrl.0.chan.midi", "free");
    m.map("midi", "7.ctrl.0.chan.midi", "held", "\"pickup\":1");
    // Set above the first two inputs, so 20 and 40 both lie below the parameter and can't pick it
    // up, while "free" follows them at once.
    m.setvalue("held", 100);
    midi(3, 7, 20);
    midi(3, 7, 40);
    EXPECT_NEAR(m.value("free"), 40, 1e-9);
    EXPECT_NEAR(m.value("held"), 100, 1e-9);
    midi(3, 7, 110);   // crosses the parameter's position: picked up
    EXPECT_NEAR(m.value("held"), 110, 1e-9);
    // Mappings are counted, not source names: one controller with two parameters counts as 2.
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 2);
}

// ---- learn mode ----

TEST(ParameterMapLearn, AControllerMakesTheMappingInOneUndoStep) {
    // Learning goes through the view: the map asks it for the focus box, and the next source event
    // is bound to that box's parameter. The test then walks through driving, undo, redo, changing
    // the source and deleting.
    setup();
    Mapped m({named("a"), named("b")});
    ASSERT_EQ(parameter_map_mappingenabled(m.P(), gensym("midi"), 1), 0);
    // The view was told by message; before this call the field held -1.
    EXPECT_EQ(m.view->enabled, 1);
    t_symbol* type = nullptr;
    t_jrgb colour{};
    EXPECT_EQ(parameter_map_ismapping(m.P(), &type, &colour), 1);
    EXPECT_EQ(type, gensym("midi"));
    // From here on an incoming event has a target. The focus stays on this box until it is cleared
    // near the end.
    m.view->focus = m.box(1);
    midi(3, 7, 100);
    ASSERT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    // This copy is used twice: for the fields just learned, and below as the old record that tells
    // updatemap() which mapping to change. Undo and redo in between bring back the same contents,
    // so it still matches.
    t_parameter_mapinfo r = m.info("midi", "a");
    EXPECT_EQ(r.srcname, gensym("7.ctrl.0.chan.midi"));
    EXPECT_EQ(r.min, 0);
    EXPECT_EQ(r.max, 127);
    // Learning takes the flags from the source: a controller may send relative values, while a key
    // is marked as a switch.
    EXPECT_EQ(r.flags, (uint32_t)PARAMETER_MAP_FLAG_RELATIVE);
    EXPECT_EQ(jpatchercontroller_topundocategory(m.ctl()), gensym("parameter_map"));
    // The same source again drives the parameter and makes no new step.
    long serial = jpatchercontroller_topserialnumber(m.ctl());
    midi(3, 7, 127);
    EXPECT_EQ(m.value("a"), 127);
    EXPECT_EQ(jpatchercontroller_topserialnumber(m.ctl()), serial);
    ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    ASSERT_EQ(jpatchercontroller_redo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    // A new source re-sources the mapping and keeps range and modes, in one step.
    t_parameter_mapinfo changed = m.info("midi", "a");
    // Values that differ from the learned ones, so the check after the next learn can tell a kept
    // record from a newly made one.
    changed.min = 10;
    changed.pickup = 2;
    ASSERT_EQ(parameter_map_updatemap(m.P(), &r, &changed), 0);
    // Focus is still on "a", which is already mapped, so another controller replaces the source
    // name instead of adding a second mapping.
    midi(3, 8, 1);
    t_parameter_mapinfo now = m.info("midi", "a");
    EXPECT_EQ(now.srcname, gensym("8.ctrl.0.chan.midi"));
    EXPECT_EQ(now.min, 10);
    EXPECT_EQ(now.pickup, 2);
    // One undo takes back the new source alone; the edit of range and pickup was a step of its
    // own.
    ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0);
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("7.ctrl.0.chan.midi"));
    // Backspace deletes the focus box's mapping of the learning type.
    key(8, -7);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    // Without a focus box, events only drive.
    m.view->focus = nullptr;
    // A controller not seen before would be learned if a box had the focus; here the map has to
    // stay empty.
    midi(3, 9, 5);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 0);
    ASSERT_EQ(parameter_map_mappingenabled(m.P(), gensym("midi"), 0), 0);
    EXPECT_EQ(m.view->enabled, 0);
    EXPECT_EQ(parameter_map_ismapping(m.P(), &type, &colour), 0);
    // A type that is not registered is refused.
    EXPECT_EQ(parameter_map_mappingenabled(m.P(), gensym("nosuchsource"), 1), -1);
}

TEST(ParameterMapLearn, KeysLearnAndThenDrive) {
    setup();
    Mapped m({named("a")});
    ASSERT_EQ(parameter_map_mappingenabled(m.P(), gensym("key"), 1), 0);
    m.view->focus = m.box(1);
    // The press is what gets learned. The release follows so that the key is not still down when
    // driving starts.
    key('a', 'a');
    key('a', 'a', false);
    ASSERT_EQ(parameter_map_ismapped(m.P(), gensym("key"), gensym("a")), 1);
    EXPECT_EQ(m.info("key", "a").flags, (uint32_t)PARAMETER_MAP_FLAG_SWITCH);
    // Learning has to be off, and the value set to 0, for the toggle sequence below to begin from
    // a known end.
    parameter_map_mappingenabled(m.P(), gensym("key"), 0);
    m.setvalue("a", 0);
    key('a', 'a');   // toggle
    EXPECT_EQ(m.value("a"), 127);
    // Learning left the trigger mode at its default, 0, which ignores a release: the value stays
    // at 127 and the next press takes it back to 0.
    key('a', 'a', false);
    key('a', 'a');
    EXPECT_EQ(m.value("a"), 0);
}

// The editor log keeps no targets: every step read back is sent to the controller. The
// mapping steps are the controller's own messages, so they undo and redo after that trip.
TEST(ParameterMapLearn, MappingStepsUndoAndRedoAfterTheUndoDictionaryRoundTrip) {
    setup();
    struct Case {
        const char* what;
        bool mapped_before;   // "a" mapped before the step
        std::function<t_kel_err(t_object* ctl, t_dictionary* d)> step;
        bool mapped_after;
    };
    // Create and delete use the record given to them. The state step replaces the whole map with a
    // saved form that has no entries, so "a" loses its mapping without being named.
    const std::vector<Case> cases = {
        {"create", false, [](t_object* c, t_dictionary* d) { return jpatchercontroller_mapping_create(c, d, 1); }, true},
        {"delete", true, [](t_object* c, t_dictionary* d) { return jpatchercontroller_mapping_delete(c, d, 1); }, false},
        {"state", true,
         [](t_object* c, t_dictionary*) {
             t_dictionary* empty = dictionary_fromjson(R"({"parameter_map":{}})");
             t_kel_err err = jpatchercontroller_mapping_state(c, empty);
             object_free(empty);
             return err;
         },
         false},
    };
    const char* json = R"({"srctype":"midi","srcname":"7.ctrl.0.chan.midi","dstname":"a","min":0.0,"max":127.0})";
    for (const Case& k : cases) {
        // A new patcher for each case, so the undo list holds no step of the case before. A
        // mapping needed beforehand is stored directly and adds no step either.
        Mapped m({named("a")});
        if (k.mapped_before) m.map("midi", "7.ctrl.0.chan.midi", "a");
        ASSERT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), k.mapped_before ? 1 : 0) << k.what;
        t_dictionary* d = dictionary_fromjson(json);
        ASSERT_EQ(k.step(m.ctl(), d), 0) << k.what;
        // Freed before undo and redo, so the recorded step must carry its own copy of the mapping.
        object_free(d);
        ASSERT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), k.mapped_after ? 1 : 0) << k.what;
        t_undomanager* um = jpatchercontroller_getundomanager(m.ctl());
        t_dictionary* saved = dictionary_new();
        // Writes the steps to a dictionary and reads them back into the same manager. Undo and
        // redo below then work from the saved form rather than from what the step held in memory.
        ASSERT_EQ(undomanager_appendtodictionary(um, saved, 1), 0) << k.what;
        ASSERT_EQ(undomanager_fromdictionary(um, saved), 0) << k.what;
        object_free(saved);
        ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0) << k.what;
        EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), k.mapped_before ? 1 : 0) << k.what;
        ASSERT_EQ(jpatchercontroller_redo(m.ctl()), 0) << k.what;
        EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), k.mapped_after ? 1 : 0) << k.what;
    }
}

// The mapping itself is made on the calling thread, but its undo step is left to the main thread's
// queue. The test checks both halves separately: mapped at once, undoable later.
TEST(ParameterMapLearn, ALearnOnAnotherThreadIsUndoableOnceItsRecordRan) {
    setup();
    Mapped m({named("a")});
    ASSERT_EQ(parameter_map_mappingenabled(m.P(), gensym("midi"), 1), 0);
    m.view->focus = m.box(1);
    long before = jpatchercontroller_topserialnumber(m.ctl());
    // Notifies directly instead of calling midi(), which would also advance the test clock from
    // this thread.
    std::thread t([] {
        t_midi_eventnotification n{3, 7, 64, 0, nullptr, 0};
        object_notify(notifier(), gensym("midi"), &n);
    });
    t.join();
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    // The mapping already exists here, yet no undo step does; its record is still waiting in the
    // queue.
    EXPECT_EQ(jpatchercontroller_topserialnumber(m.ctl()), before);
    // Several turns, so that work queued by an earlier turn gets to run as well.
    for (int i = 0; i < 10; i++) sched_dequeue();
    ASSERT_NE(jpatchercontroller_topserialnumber(m.ctl()), before);
    EXPECT_EQ(jpatchercontroller_topundocategory(m.ctl()), gensym("parameter_map"));
    ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    ASSERT_EQ(jpatchercontroller_redo(m.ctl()), 0);
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("7.ctrl.0.chan.midi"));
    parameter_map_mappingenabled(m.P(), gensym("midi"), 0);
}

TEST(ParameterMapLearn, EditsOfSourceAndParameterAreSingleSteps) {
    setup();
    Mapped m({named("a"), named("b")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    t_parameter_mapinfo r = m.info("midi", "a");
    t_parameter_mapinfo* out = nullptr;
    // The fourth argument chooses what the text replaces: 0 the source, 1 the parameter. The text
    // is a readable name, and a refused one leaves the stored source as it was.
    EXPECT_EQ(parameter_map_updatesrcdst(m.P(), &r, gensym("CC#999"), 0, &out), -1);
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("7.ctrl.0.chan.midi"));
    ASSERT_EQ(parameter_map_updatesrcdst(m.P(), &r, gensym("CC#9/2"), 0, &out), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->srcname, gensym("9.ctrl.1.chan.midi"));
    // Copies the record before the next call, which writes out again and takes r as the mapping to
    // be changed.
    r = *out;
    // Moves the mapping to another parameter: "a" loses it and "b" has it with the same source, in
    // one step that a single undo reverses.
    ASSERT_EQ(parameter_map_updatesrcdst(m.P(), &r, gensym("b"), 1, &out), 0);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    EXPECT_EQ(m.info("midi", "b").srcname, gensym("9.ctrl.1.chan.midi"));
    EXPECT_EQ(parameter_map_updatesrcdst(m.P(), out, gensym("nobody"), 1, &out), -1);
    ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("b")), 0);
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("9.ctrl.1.chan.midi"));
    // An update that changes nothing is refused; a range edit is clamped to the parameter.
    t_parameter_mapinfo same = m.info("midi", "a");
    EXPECT_EQ(parameter_map_updatemap(m.P(), &same, &same), -1);
    t_parameter_mapinfo wide = same;
    wide.min = -50;
    wide.max = 500;
    // Accepted, although clamping brings -50..500 back to the 0..127 already stored; the refusal
    // above concerns an edit that asks for nothing new.
    ASSERT_EQ(parameter_map_updatemap(m.P(), &same, &wide), 0);
    EXPECT_EQ(m.info("midi", "a").min, 0);
    EXPECT_EQ(m.info("midi", "a").max, 127);
    // Removing all mappings is one step too.
    ASSERT_EQ(parameter_map_deletemaps(m.P(), nullptr), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 0);
    ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 1);
    EXPECT_EQ(parameter_map_deletemap_forsource(m.P(), gensym("midi"), gensym("a")), 0);
    // The second deletion finds nothing and reports that, where the first one returned 0.
    EXPECT_NE(parameter_map_deletemap_forsource(m.P(), gensym("midi"), gensym("a")), 0);
}

// ---- saved forms ----

using keltest::json_of;

// Source type and parameter name are left out of the dictionary because the saved form has them as
// the keys around it; reading therefore takes them as arguments.
TEST(ParameterMapSaved, RecordDictionariesWriteOnlyWhatDiffersFromTheDefaults) {
    setup();
    // The key order is checked too. The exponent is stored as "scale". In the last row 1 + 1e-17
    // is exactly 1 in a double, so "scale" must be missing there, while the trigger and flags
    // differ from their defaults and are written.
    struct Case {
        double exponent;
        int64_t steps;
        char active;
        int32_t relative, trigger, pickup;
        uint32_t flags;
        std::vector<const char*> keys;
    } cases[] = {
        {1, 0, 1, 0, 0, 0, 0, {"srcname", "min", "max"}},
        {2, 4, 0, 1, 2, 1, 2, {"srcname", "min", "max", "scale", "steps", "flags", "active", "relative", "trigger", "pickup"}},
        {1 + 1e-17, 0, 1, 0, 3, 0, 1, {"srcname", "min", "max", "flags", "trigger"}},
    };
    for (const Case& c : cases) {
        t_parameter_mapinfo r = record(0, 1, c.exponent, c.steps);
        r.srctype = gensym("midi");
        r.srcname = gensym("7.ctrl.0.chan.midi");
        r.dstname = gensym("a");
        r.active = c.active, r.relative = c.relative, r.trigger = c.trigger, r.pickup = c.pickup, r.flags = c.flags;
        t_dictionary* d = parameter_mapinfo_todictionary(&r, 0);
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys_ordered(d, &n, &keys);
        std::vector<std::string> got;
        for (long i = 0; i < n; i++) got.push_back(keys[i]->s_name);
        // The key array belongs to the caller and is released here; the names were copied into
        // strings before that.
        dictionary_freekeys(d, n, keys);
        std::vector<std::string> want(c.keys.begin(), c.keys.end());
        EXPECT_EQ(got, want);
        if (c.steps) {
            t_atom a;
            ASSERT_EQ(dictionary_getatom(d, gensym("steps"), &a), 0);
            EXPECT_EQ(a.a_type, A_FLOAT);   // steps are written as a float
        }
        // Read back with the type and parameter from the keys around it.
        t_parameter_mapinfo* back = parameter_mapinfo_fromdictionary(nullptr, gensym("midi"), gensym("a"), d);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->steps, c.steps);
        EXPECT_EQ(back->active, c.active);
        EXPECT_EQ(back->trigger, c.trigger);
        EXPECT_EQ(back->pickup, c.pickup);
        EXPECT_EQ(back->flags, c.flags);
        // The record read back belongs to the caller and is freed with delete, not with
        // object_free() as the dictionary is.
        delete back;
        object_free(d);
    }
    // "toggle" stands in for a missing "trigger".
    t_dictionary* old = dictionary_fromjson(R"({"srcname":"7.ctrl.0.chan.midi","toggle":2})");
    t_parameter_mapinfo* r = parameter_mapinfo_fromdictionary(nullptr, gensym("midi"), gensym("a"), old);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->trigger, 2);
    delete r;
    object_free(old);
}

TEST(ParameterMapSaved, MappingsTravelWithThePatcherDocument) {
    setup();
    std::string text;
    {
        // The inner scope destroys this patcher before the document is loaded, so the mappings
        // found later can only come from the text.
        Mapped m({named("Volume"), named("b")});
        m.map("midi", "7.ctrl.0.chan.midi", "Volume", "\"scale\":2.0");
        m.map("key", "97.char.key", "b");
        t_dictionary* d = dictionary_new();
        ASSERT_EQ(jpatcher_appendtodictionary(m.p, d), 0);
        t_object* pd = nullptr;
        ASSERT_EQ(dictionary_getdictionary(d, gensym("patcher"), &pd), 0);
        t_atom* av = nullptr;
        long ac = 0;
        char err[256] = "";
        // The double colons walk down through the nested dictionaries: the map, the source type,
        // the parameter, then the field. The atoms are handed out in memory of their own, which is
        // freed below once the symbol has been read.
        ASSERT_EQ(dictionary_get_ex((t_dictionary*)pd, gensym("parameter_map::midi::Volume::srcname"), &ac, &av, err), 0) << err;
        EXPECT_EQ(atom_getsym(av), gensym("7.ctrl.0.chan.midi"));
        sysmem_freeptr(av);
        text = json_of(d);
        object_free(d);
    }
    ASSERT_NE(text.find("parameter_map"), std::string::npos);
    t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "mapped");
    ASSERT_TRUE(p);
    t_parameter_mapinfo r;
    // The record is not initialised here; the ASSERT ends the test before its fields are read if
    // the lookup fails.
    ASSERT_EQ(parameter_map_getmapinfo((t_object*)p, gensym("midi"), gensym("Volume"), &r), 0);
    EXPECT_EQ(r.srcname, gensym("7.ctrl.0.chan.midi"));
    EXPECT_EQ(r.exponent, 2);
    EXPECT_EQ(parameter_map_ismapped((t_object*)p, gensym("key"), gensym("b")), 1);
    // Saved once more, the document holds the mappings once.
    t_dictionary* again = dictionary_new();
    jpatcher_appendtodictionary(p, again);
    std::string second = json_of(again);
    // First and last position agree only when the key occurs once. A map written both from the
    // loaded document and from the live mappings would give two.
    EXPECT_EQ(second.find("\"parameter_map\""), second.rfind("\"parameter_map\""));
    object_free(again);
    object_free(p);
}

// A directory of its own for each test that writes files, removed with its contents at the end of
// the scope. It is declared before the patcher in the tests, so it is destroyed after it.
struct TempDir {
    std::filesystem::path dir;
    TempDir() {
        // A writable array, because mkdtemp() replaces the trailing X characters in place.
        char t[] = "/tmp/kel-map-test-XXXXXX";
        dir = mkdtemp(t);
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

TEST(ParameterMapSaved, KelmapFilesRoundTripAsOneUndoStep) {
    setup();
    TempDir tmp;
    Mapped m({named("a"), named("b")});
    // The steps give the file one value that differs from its default; the load below has to bring
    // it back.
    m.map("midi", "7.ctrl.0.chan.midi", "a", "\"steps\":4.0");
    m.map("midi", "bend.0.chan.midi", "b");
    std::string file = tmp.file("set.kelmap");
    ASSERT_EQ(parameter_map_savemappings(m.P(), file.c_str()), 0);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"7.ctrl.0.chan.midi\""), std::string::npos) << text;
    ASSERT_EQ(parameter_map_deletemaps(m.P(), nullptr), 0);
    ASSERT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 0);
    // Both mappings come back as a single step: one undo removes the two together, and one redo
    // restores them.
    ASSERT_EQ(parameter_map_loadmappings(m.P(), file.c_str()), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 2);
    EXPECT_EQ(m.info("midi", "a").steps, 4);
    ASSERT_EQ(jpatchercontroller_undo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 0);
    ASSERT_EQ(jpatchercontroller_redo(m.ctl()), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 2);
    // A file without "parameter_map" changes nothing; with no mappings the file is an empty dictionary.
    std::string other = tmp.file("other.kelmap");
    std::ofstream(other) << "{\"something\":1}";
    ASSERT_EQ(parameter_map_loadmappings(m.P(), other.c_str()), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 2);
    Mapped none({named("c")});
    // Asks for the map so that there is one to save, with no mappings in it.
    parameter_map_frompatcher(none.P(), 1);
    std::string emptyfile = tmp.file("empty.kelmap");
    ASSERT_EQ(parameter_map_savemappings(none.P(), emptyfile.c_str()), 0);
    t_dictionary* d = nullptr;
    short path = 0;
    char name[MAX_PATH_CHARS];
    // Splits the full path into a folder reference and a file name, the form in which
    // dictionary_read() takes them.
    ASSERT_EQ(path_frompotentialpathname(emptyfile.c_str(), &path, name), 0);
    ASSERT_EQ(dictionary_read(name, path, &d), 0);
    EXPECT_EQ(dictionary_getentrycount(d), 0);
    object_free(d);
}

// A bad entry must cost only itself. The load still reports success, and the valid entries before
// and after it are kept.
TEST(ParameterMapSaved, MalformedSavedNamesAreSkippedOneByOne) {
    setup();
    TempDir tmp;
    Mapped m({named("a"), named("b"), named("c"), named("d"), named("e")});
    std::string longname(10000, '7');
    // One good entry per known type, the rest each wrong in its own way: a number of ten thousand
    // digits, a name cut short, no source name, a tail after a valid name, a misspelt part, a
    // number in place of a name. The last group belongs to a type that is not registered.
    std::string json = std::string(R"({"parameter_map":{"midi":{)") + R"("a":{"srcname":"7.ctrl.0.chan.midi","min":0.0,"max":1.0},)" +
                       R"("b":{"srcname":")" + longname + R"(.ctrl.0.chan.midi"},)" + R"("c":{"srcname":"x.ctrl"},)" +
                       R"("d":{"min":0.0},)" + R"("e":{"srcname":"7.ctrl.0.chan.midi.tail"}},)" +
                       R"("key":{"b":{"srcname":"65.char.key"},"c":{"srcname":"65.chr.key"},"d":{"srcname":5}},)" +
                       R"("nosuchtype":{"e":{"srcname":"q"}}}})";
    std::string file = tmp.file("bad.kelmap");
    std::ofstream(file) << json;
    ASSERT_EQ(parameter_map_loadmappings(m.P(), file.c_str()), 0);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 1);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("key")), 1);
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("key"), gensym("b")), 1);
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("nosuchtype")), 0);
}

// ---- parameters that change ----

TEST(ParameterMapParameters, RenamesKeepAndRangeChangesNarrowMappings) {
    setup();
    Mapped m({named("a"), named("b")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    m.map("midi", "8.ctrl.0.chan.midi", "b", "\"min\":100.0,\"max\":20.0");
    t_object* da = (t_object*)m.desc(1);
    // Mappings are found by parameter name, so the rename has to be carried over to the map. The
    // controller must then drive the parameter under its new name.
    object_attr_setsym(da, gensym("parameter_longname"), gensym("renamed"));
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    ASSERT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("renamed")), 1);
    midi(3, 7, 127);
    EXPECT_EQ(m.value("renamed"), 127);
    t_atom range[2];
    atom_setfloat(range, 0);
    atom_setfloat(range + 1, 50);
    // Shrinks the parameter to 0..50 while its mapping runs from 100 down to 20. The mapping takes
    // the whole new range and keeps its direction: 50 down to 0. Clamping each end by itself would
    // have left the 20.
    object_attr_setvalueof((t_object*)m.desc(2), gensym("parameter_range"), 2, range);
    t_parameter_mapinfo b = m.info("midi", "b");
    EXPECT_EQ(b.min, 50);   // inverted stays inverted
    EXPECT_EQ(b.max, 0);
    t_parameter_mapinfo r = m.info("midi", "renamed");
    // The other parameter kept its range, so its mapping is untouched.
    EXPECT_EQ(r.max, 127);
}

// ---- feedback bytes ----

TEST(ParameterMapFeedback, TemplatesAndBytesFollowTheSourceName) {
    setup();
    // The template packs a message into a number: status in the lowest byte, then the two data
    // bytes. The channel is not part of it: the name with channel 3 still gives plain 0xB0. Notes
    // and bends start with 0x40 in the last byte, and a name that can't be read gives 0.
    struct Case {
        const char* name;
        long tmpl;
    } tmpls[] = {{"7.ctrl.0.chan.midi", 0xB0 | 7 << 8},          {"1.ctrl14.3.chan.midi", 0xB0 | 1 << 8},
                 {"60.note.0.chan.1.port.midi", 0x90 | 60 << 8 | 0x40 << 16}, {"bend.2.chan.midi", 0xE0 | 0x40 << 16},
                 {"garbage", 0}};
    for (const Case& c : tmpls) {
        t_parameter_mapinfo r = record(0, 1);
        r.srctype = gensym("midi");
        r.srcname = gensym(c.name);
        EXPECT_EQ(parameter_map_midievent_rawbytes_from_mapinfo(&r), c.tmpl) << c.name;
    }
}

} // namespace

// ---- feedback through the loopback driver ----

// The driver bundles bind to the kernel's version entry: it is linked in through this use.
KEL_EXTERN_C long kel_abi_version(void);

namespace {

// Puts the loopback driver into a known state: ports set up afresh, mapping feedback off on all
// outputs and nothing recorded. Tests make it before the patcher and then enable the ports they
// need.
struct Loop {
    Loop() {
        EXPECT_GT(kel_abi_version(), 0);
        midiloop::fresh_start();
        object_method_parse(sysmidi_getinstance(), gensym("autosetup"), "", nullptr);   // out ports at offsets 0 and 16
        // The port list ends at the first null port.
        for (long i = 0; t_midiportinfo* p = midiloop::outport(i); i++) sysmidi_domappingenable(p, 0);
        // Comes last, so messages sent during the set-up do not count as feedback.
        midiloop::clear_sent();
    }
    static void enable(long index) { sysmidi_domappingenable(midiloop::outport(index), 1); }
};

TEST(ParameterMapFeedback, ControllerInputIsAnsweredTwoHundredMillisecondsAfterTheLastMessage) {
    setup();
    Loop loop;
    Loop::enable(0);
    Mapped m({named("a")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    // Drops whatever storing the mapping may have sent, so the list holds answers to the input
    // alone.
    midiloop::clear_sent();
    midi(3, 7, 90);      // each event is followed by 20 ms
    m.advance(100);
    midi(3, 7, 100);
    // Now 170 ms have passed since the second message but 290 ms since the first. An empty list
    // shows that the second message restarted the wait.
    m.advance(150);
    EXPECT_TRUE(midiloop::sent().empty());   // still being turned
    // Brings the time since the last message to 210 ms, past the 200 ms wait.
    m.advance(40);
    // The driver's notation: port, number of bytes, then the bytes. 176 is a controller message on
    // the port's first channel, and the value is the latest one, 100.
    std::vector<std::string> want = {"out1 3 176 7 100"};
    EXPECT_EQ(midiloop::sent(), want);
    m.advance(500);
    EXPECT_EQ(midiloop::sent(), want);   // one answer only
}

TEST(ParameterMapFeedback, AChangeFromThePatcherIsSentAtOnceToEnabledPortsOfItsChannel) {
    setup();
    Loop loop;
    Mapped m({named("a"), named("b"), named("c"), named("d")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    // Channel index 17 lies on the second output, whose channels start at 16, so there it is
    // channel 1 and the status byte becomes 177.
    m.map("midi", "7.ctrl.17.chan.midi", "b");
    m.map("midi", "1.ctrl14.0.chan.midi", "c");
    m.map("midi", "bend.0.chan.midi", "d", "\"scale\":2.0");
    // The rows build on each other: the third repeats the value that the second sent and so
    // expects nothing. For "c", half of 16383 rounds to 8192, sent as 64 and 0. For "d", 0.25 goes
    // back through the exponent 2 to 0.5, which gives the same two parts in a bend.
    struct Case {
        std::vector<long> enabled;
        const char* param;
        double value;
        std::vector<std::string> sent;
    } cases[] = {
        {{}, "a", 64, {}},
        {{0}, "a", 127, {"out1 3 176 7 127"}},
        {{0}, "a", 127, {}},  // the controller already shows it
        {{1}, "a", 10, {}},   // the second port's channels are 16..31
        {{0, 1}, "b", 127, {"out2 3 177 7 127"}},
        {{0}, "c", 127 * 0.5, {"out1 3 176 1 64", "out1 3 176 33 0"}},   // most significant part first
        {{0}, "d", 127 * 0.25, {"out1 3 224 0 64"}},                      // the curve undone: 0.5 of 16383
    };
    for (const Case& c : cases) {
        // Clears the ports of the row before, so just those listed in this row can answer.
        for (long i = 0; t_midiportinfo* p = midiloop::outport(i); i++) sysmidi_domappingenable(p, 0);
        for (long i : c.enabled) Loop::enable(i);
        // Lets anything still pending from the row before go out, then forgets it.
        m.advance(300);
        midiloop::clear_sent();
        m.turn(c.param, c.value);
        EXPECT_TRUE(midiloop::sent().empty());   // at the scheduler's next turn
        m.advance(1);
        EXPECT_EQ(midiloop::sent(), c.sent) << c.param << " " << c.value;
    }
}

} // namespace

namespace {

TEST(ParameterMapInput, ControllersOfMappingEnabledInputPortsDriveParameters) {
    setup();
    Loop loop;
    Mapped m({named("a"), named("b")});
    // Ports with letters name themselves: port a's channel 1 and port b's (channel index 16).
    m.map("midi", "7.ctrl.0.chan.1.port.midi", "a");
    m.map("midi", "7.ctrl.16.chan.2.port.midi", "b");
    // Only the second input is switched off; its message must be dropped while the first one's
    // gets through.
    sysmidi_domappingenable(midiloop::inport(1), 0);
    midiloop::inject(midiloop::inport(0), {0xB0, 7, 100});
    midiloop::inject(midiloop::inport(1), {0xB0, 7, 50});
    // Injected bytes wait in the driver until it is polled. The step of time after that lets the
    // parameter take its value.
    midiloop::poll();
    m.advance(20);
    EXPECT_EQ(m.value("a"), 100);
    EXPECT_EQ(m.value("b"), 0);   // that port's mapping flag is off
    sysmidi_domappingenable(midiloop::inport(1), 1);
    // The message is sent again because the first one was dropped, not held back for the time when
    // the flag is on.
    midiloop::inject(midiloop::inport(1), {0xB0, 7, 50});
    midiloop::poll();
    m.advance(20);
    EXPECT_EQ(m.value("b"), 50);
}

// MIDI events and learns on one thread while the main thread edits the same map.
TEST(ParameterMapThreads, EventsAndLearnsWhileTheMainThreadEdits) {
    // Two threads work on one map: the input thread learns "c" and drives what is mapped, while
    // this one keeps storing, widening and deleting the mapping of "b". The checks at the end
    // concern what has to hold whatever the order of events was.
    setup();
    Mapped m({named("a"), named("b"), named("c")});
    m.map("midi", "1.ctrl.0.chan.midi", "a");
    ASSERT_EQ(parameter_map_mappingenabled(m.P(), gensym("midi"), 1), 0);
    // Set before the thread starts and not changed while it runs, so the learns all go to "c".
    m.view->focus = m.box(3);
    std::atomic<bool> stop{false};
    std::thread input([&] {
        // Ends on the flag or after 1500 events, so the thread can't run on if the main loop
        // stalls. The controllers cycle through 1 to 4 and thus include the sources used for "a"
        // and "b".
        for (int i = 0; !stop.load() && i < 1500; i++) {
            t_midi_eventnotification n{3, (unsigned char)(1 + i % 4), (unsigned char)(i % 128), 0, nullptr, 0};
            object_notify(notifier(), gensym("midi"), &n);
        }
    });
    for (int i = 0; i < 100; i++) {
        m.map("midi", i % 2 ? "2.ctrl.0.chan.midi" : "3.ctrl.0.chan.midi", "b");
        t_parameter_mapinfo r = m.info("midi", "b");
        t_parameter_mapinfo wider = r;
        // Between 100 and 119, so it differs from the 127 just stored and the update is a real
        // change.
        wider.max = 100 + i % 20;
        parameter_map_updatemap(m.P(), &r, &wider);
        if (i % 3 == 0) parameter_map_deletemap_forsource(m.P(), gensym("midi"), gensym("b"));
        parameter_map_ismapped(m.P(), gensym("midi"), gensym("c"));
        // Runs the undo records that the input thread's learns have queued, mixed in with the
        // edits made here.
        sched_dequeue();
    }
    stop.store(true);
    // The thread has to be finished before the queue is drained; otherwise a late learn could
    // leave a record behind.
    input.join();
    for (int i = 0; i < 10; i++) sched_dequeue();
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    // The learning box ends mapped, and its learns were recorded as steps of the map.
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("c")), 1);
    EXPECT_EQ(jpatchercontroller_topundocategory(m.ctl()), gensym("parameter_map"));
    parameter_map_mappingenabled(m.P(), gensym("midi"), 0);
}

} // namespace

namespace {

TEST(ParameterMapBox, TheMappingsBoxSwitchesLearnModeAndReadsAndWritesFiles) {
    setup();
    TempDir tmp;
    Mapped m({named("a")});
    // A box finds its patcher through this symbol while it is being made. The old binding is kept
    // and put back straight afterwards.
    void* outer = gensym("#P")->s_thing;
    gensym("#P")->s_thing = m.p;   // as while the patcher makes its boxes
    auto* box = (t_object*)object_new_typed(gensym("box"), gensym("mappings"), 0, nullptr);
    gensym("#P")->s_thing = outer;
    ASSERT_TRUE(box);
    // One type learns at a time: switching "key" on replaces "midi". The last row sends the off
    // message for MIDI while keys are learning, and learn mode ends all the same.
    struct Step {
        const char* sel;
        const char* args;
        long on;
        const char* type;
    } steps[] = {{"midi", "1", 1, "midi"}, {"key", "1", 1, "key"}, {"key", "learn", 1, "key"}, {"midi", "0", 0, ""}};
    for (const Step& s : steps) {
        object_method_parse(box, gensym(s.sel), s.args, nullptr);
        t_symbol* type = nullptr;
        t_jrgb c{};
        EXPECT_EQ(parameter_map_ismapping(m.P(), &type, &c), s.on) << s.sel << " " << s.args;
        EXPECT_STREQ(type->s_name, s.type) << s.sel << " " << s.args;
    }
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    std::string file = tmp.file("box.kelmap");
    object_method_parse(box, gensym("write"), file.c_str(), nullptr);
    // Writing is left to the queue, so the file is looked for only after a few turns.
    for (int i = 0; i < 5; i++) sched_dequeue();
    ASSERT_TRUE(std::filesystem::exists(file));
    parameter_map_deletemap_forsource(m.P(), gensym("midi"), gensym("a"));
    ASSERT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    // Setting the attribute asks for the file to be loaded. The turns below give the load time to
    // happen before the mapping is looked for.
    object_attr_setsym(box, gensym("file"), gensym(file.c_str()));
    EXPECT_STREQ(object_attr_getsym(box, gensym("file"))->s_name, "");
    for (int i = 0; i < 5; i++) sched_dequeue();
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    object_free(box);
}

} // namespace

namespace {

// A source type of a plug-in's own: its names read as themselves, and its map step makes
// and frees another patcher (with its map) while the event is being handed on.
t_symbol* own_read(t_object*, t_symbol* name) { return name; }
// Typed text is taken unchanged as the stored name, so no name is refused for this type.
t_symbol* own_type(t_object*, t_symbol* text) { return text; }
// Replaces the default arithmetic for this source type: it uses the maximum alone and leaves out
// minimum, exponent and steps.
long own_map(t_object*, t_parameter_mapinfo* r, double* out, double x) {
    // Making a patcher with a map here, and destroying it on return, changes the set of maps in
    // the middle of handing on an event. The walk over the maps has to survive that.
    HubPatcher other({named("z")});
    EXPECT_TRUE(parameter_map_frompatcher((t_object*)other.p, 1));
    *out = r->max * x;
    return 0;
}

TEST(ParameterMapSources, AnotherSourceTypeRegistersOnceAndMayMakePatchersWhileMapping) {
    setup();
    // Class, source object and registration are static because a type name can be registered once
    // per process; if the test is repeated, it reuses the first result.
    static t_class* c = [] {
        t_class* k = class_new("kparam_ownsource", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)own_read, "getreadablename", A_CANT, 0);
        class_addmethod(k, (method)own_type, "setreadablename", A_CANT, 0);
        class_addmethod(k, (method)own_map, "custommap", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    static t_object* src = (t_object*)object_alloc(c);
    static bool registered = parameter_map_global_register(src, gensym("osc"), 0) == 0;
    ASSERT_TRUE(registered);
    // Types are listed in the order of registration. The two default sources come first because
    // setup() has already made them.
    EXPECT_EQ(parameter_map_global_getsrctype(0), gensym("midi"));
    EXPECT_EQ(parameter_map_global_getsrctype(1), gensym("key"));
    EXPECT_EQ(parameter_map_global_getsrctype(2), gensym("osc"));
    EXPECT_EQ(parameter_map_global_getsrctype(99), gensym(""));
    {
        Capture posts;
        // The name is taken, so the call is refused even for the same source object.
        EXPECT_EQ(parameter_map_global_register(src, gensym("osc"), 0), -1);
        EXPECT_TRUE(posts.has("parameter mapping source osc already registered"));
        // An ordinary object without the methods a source needs. It is refused, its name does not
        // become a known type, and it stays the test's to free.
        t_object* plain = new_owner();
        EXPECT_EQ(parameter_map_global_register(plain, gensym("bare"), 0), -1);
        EXPECT_TRUE(posts.has("could not register parameter mapping source bare: invalid arguments"));
        EXPECT_EQ(parameter_map_global_verify_srctype(gensym("bare")), 0);
        object_free(plain);
    }
    Mapped m({named("a")});
    m.map("osc", "/fader/1", "a");
    t_atom raw;
    atom_setlong(&raw, 0);
    // The result tells three cases apart: 1 when a mapping took the event, 0 when the type is
    // known but the name is not mapped, 2 when the type is unknown. Position 0.5 times the maximum
    // 127 gives 63.5.
    EXPECT_EQ(parameter_map_global_sourceevent_flags(gensym("osc"), gensym("/fader/1"), nullptr, &raw, 0.5, -1), 1);
    settle();
    EXPECT_NEAR(m.value("a"), 63.5, 1e-9);
    EXPECT_EQ(parameter_map_global_sourceevent_flags(gensym("nosuch"), gensym("x"), nullptr, &raw, 0.5, -1), 2);
    EXPECT_EQ(parameter_map_global_sourceevent_flags(gensym("osc"), gensym("/other"), nullptr, &raw, 0.5, -1), 0);
}

// ---- the mapping window ----

struct MapWindow {
    // Holds the opened window and frees it at the end of the scope. Cells are read and written
    // through the table's own interface, so the tests go the way that edits in the window go.
    t_object* w = nullptr;
    explicit MapWindow(t_object* patcher) { w = parameter_map_showmappings(patcher); }
    ~MapWindow() {
        if (w) object_free(w);
    }
    // Looked up anew on each call: the window hands out its viewer box, and the box has the table
    // as an attribute. Null if there is no viewer.
    t_jdataview* dv() const {
        t_object* box = nullptr;
        object_method(w, gensym("getviewer"), &box);
        return box ? (t_jdataview*)object_attr_getobj(box, gensym("dv")) : nullptr;
    }
    std::vector<void*> rows() const { return table_rows(dv()); }
    // The first row whose parameter cell reads name.
    void* row(const char* name) const {
        // Row references are good until the next refill; after refresh() a test has to look the
        // row up again.
        for (void* r : rows())
            if (text("parameter", r) == name) return r;
        return nullptr;
    }
    std::string text(const char* col, void* r) const {
        char buf[256] = "";
        jdataview_getcelltext(dv(), gensym(col), r, buf, sizeof buf);
        return buf;
    }
    std::vector<std::string> column(const char* col) const {
        std::vector<std::string> out;
        for (void* r : rows()) out.push_back(text(col, r));
        return out;
    }
    // Hands over a symbol, as typed text arrives; set() below does the same with a number.
    void type(const char* col, void* r, const char* value) const {
        t_atom a;
        atom_setsym(&a, gensym(value));
        jdataview_setcellvalue(dv(), gensym(col), r, 1, &a);
    }
    void set(const char* col, void* r, double value) const {
        t_atom a;
        atom_setfloat(&a, value);
        jdataview_setcellvalue(dv(), gensym(col), r, 1, &a);
    }
    // The command's state comes back packed in the pointer result: nonzero means enabled.
    long enabled(const char* cmd) const {
        long handled = 0;
        return (long)(intptr_t)object_method(w, gensym("updatecommand"), gensym(cmd), &handled);
    }
    void command(const char* cmd) const { object_method_typed(w, gensym(cmd), 0, nullptr, nullptr); }
    // The map's refresh step, which refills the window.
    static void refresh() { sched_dequeue(); }
};

TEST(ParameterMapWindow, OpensOnTheTabOfTheLearningTypeOrOfTheOnlyKindMapped) {
    setup();
    // Without learn mode the MIDI tab wins when both kinds are mapped, and the key tab when only
    // keys are. Learn mode decides over both: learning MIDI with nothing but a key mapped shows an
    // empty table.
    struct Case {
        const char* learn;   // nullptr: no learn mode
        bool midi, key;
        std::vector<std::string> shown;
    } cases[] = {{nullptr, true, true, {"a"}},
                 {nullptr, false, true, {"b"}},
                 {"key", true, true, {"b"}},
                 {"midi", false, true, {}}};
    for (const Case& c : cases) {
        Mapped m({named("a"), named("b")});
        if (c.midi) m.map("midi", "7.ctrl.0.chan.midi", "a");
        if (c.key) m.map("key", "97.char.key", "b");
        // Learn mode has to be on before the window opens, since the tab is chosen at opening.
        if (c.learn) parameter_map_mappingenabled(m.P(), gensym(c.learn), 1);
        MapWindow win(m.P());
        ASSERT_TRUE(win.w);
        EXPECT_EQ(win.column("parameter"), c.shown) << (c.learn ? c.learn : "-") << c.midi << c.key;
        if (c.learn) parameter_map_mappingenabled(m.P(), gensym(c.learn), 0);
    }
}

TEST(ParameterMapWindow, CellsReadTheRecordAndGreyWhatItsSourceCannotUse) {
    setup();
    Mapped m({named("a"), named("b")});
    // The flags a learn takes from the source: a controller's values may be relative, a key is a switch.
    m.map("midi", "7.ctrl.0.chan.midi", "a", "\"scale\":2.5,\"steps\":4,\"relative\":1,\"trigger\":2,\"pickup\":1,\"flags\":2");
    m.map("key", "97.char.key", "b", "\"flags\":1");
    MapWindow win(m.P());
    void* cc = win.row("a");
    ASSERT_TRUE(cc);
    struct Cell {
        const char* col;
        const char* text;
    } cells[] = {{"active", "1"},      {"type", "midi"},  {"source", "CC#7/1"},
                 {"min", "0.000"},     {"max", "127.000"}, {"exponent", "2.500"},
                 {"steps", "4"},       {"relative", "Two's Complement (Arturia REL 2)"},
                 {"trigger", "Cycle"}, {"pickup", "Pickup"}, {"nosuchcolumn", "INVALID"}};
    for (const Cell& c : cells) EXPECT_EQ(win.text(c.col, cc), c.text) << c.col;
    // Editable cells by source: a controller allows all three, a key none of them.
    parameter_map_mappingenabled(m.P(), gensym("key"), 1);
    MapWindow keys(m.P());
    void* key = keys.row("b");
    ASSERT_TRUE(key);
    EXPECT_EQ(keys.text("source", key), "a");
    // The type can't be edited for either source. A key has just two states, so curve, steps and
    // relative mode are closed to it, while trigger and pickup stay open.
    struct Editable {
        const char* col;
        long controller, key;
    } editable[] = {{"type", 0, 0},     {"source", 1, 1},   {"exponent", 1, 0}, {"steps", 1, 0},
                    {"relative", 1, 0}, {"trigger", 1, 1}, {"pickup", 1, 1},   {"active", 1, 1}};
    t_jrgba grey{}, plain{}, got{}, off{};
    jcolor_getcolor(gensym("inspector_disabled_text"), &grey, &off);
    jcolor_getcolor(gensym("kelwindow_posttext"), &plain, &off);
    for (const Editable& e : editable) {
        EXPECT_EQ(jdataview_getcelleditable(win.dv(), gensym(e.col), cc) != 0, e.controller != 0) << e.col;
        EXPECT_EQ(jdataview_getcelleditable(keys.dv(), gensym(e.col), key) != 0, e.key != 0) << e.col;
        if (e.col == std::string("type")) continue;
        jdataview_getcelltextcolor(keys.dv(), gensym(e.col), key, &got);
        // The text colour must agree with whether the cell can be edited: the ordinary colour if
        // so, the disabled one if not.
        const t_jrgba& want = e.key ? plain : grey;
        EXPECT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue) << e.col;
    }
    parameter_map_mappingenabled(m.P(), gensym("key"), 0);
    // The menus of the mode columns.
    long count = 0, current = -1;
    t_atom* items = nullptr;
    char* on = nullptr;
    jdataview_getcellmenu(win.dv(), gensym("pickup"), cc, &count, &items, &on, &current);
    // The entry's place in the menu is the stored mode number, so index 2 is the scaling pickup
    // mode.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(atom_getsym(items + 2)->s_name, "Scale");
    // Both arrays belong to the caller, and the second one may be null.
    sysmem_freeptr(items);
    if (on) sysmem_freeptr(on);
}

TEST(ParameterMapWindow, EditsAreStepsOfTheMapAndAnInvalidSourceKeepsTheOldOne) {
    setup();
    Mapped m({named("a"), named("b")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    MapWindow win(m.P());
    void* r = win.row("a");
    ASSERT_TRUE(r);
    // Taken before the refused edit, so the comparison shows that it left no empty step on the
    // undo list.
    long serial = jpatchercontroller_topserialnumber(m.ctl());
    win.type("source", r, "CC#999");
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("7.ctrl.0.chan.midi"));
    EXPECT_EQ(win.text("source", r), "CC#7/1");
    EXPECT_EQ(jpatchercontroller_topserialnumber(m.ctl()), serial) << "a refused edit records nothing";
    win.type("source", r, "CC#9/2");
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("9.ctrl.1.chan.midi"));
    // The accepted edit has the table refilled at the next turn. The old row reference is given up
    // and the row looked up again.
    MapWindow::refresh();
    r = win.row("a");
    ASSERT_TRUE(r);
    win.set("max", r, 64);
    EXPECT_EQ(m.info("midi", "a").max, 64);
    // The name belongs to no parameter, so the mapping stays with "a"; the first undo below takes
    // back the range edit, not this attempt.
    win.type("parameter", r, "nosuchparameter");
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 1);
    // Undo is the map's while its step is on top; each edit is one step.
    MapWindow::refresh();
    EXPECT_EQ(win.enabled("undo"), 1);
    EXPECT_EQ(win.enabled("redo"), 0);
    // Undo goes back one edit at a time: first the maximum, from 64 to 127, then the source.
    win.command("undo");
    EXPECT_EQ(m.info("midi", "a").max, 127);
    EXPECT_EQ(win.enabled("redo"), 1);
    win.command("undo");
    EXPECT_EQ(m.info("midi", "a").srcname, gensym("7.ctrl.0.chan.midi"));
    // A step of another kind on top disables undo here; redo stays enabled.
    t_atom v;
    atom_setlong(&v, 3);
    // A change of a box attribute through the controller puts a step of a different category on
    // top, and undo from this window must not touch it.
    jpatchercontroller_setattr(m.ctl(), (t_jbox*)m.box(1), gensym("fontsize"), 1, &v);
    EXPECT_NE(jpatchercontroller_topundocategory(m.ctl()), gensym("parameter_map"));
    EXPECT_EQ(win.enabled("undo"), 0);
}

// Selected rows need the table on screen (the toolkit's side); without one nothing is selected.
TEST(ParameterMapWindow, RemovesAllMappingsAndNothingWithoutASelection) {
    setup();
    Mapped m({named("a"), named("b"), named("c")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    m.map("midi", "8.ctrl.0.chan.midi", "b");
    m.map("midi", "9.ctrl.0.chan.midi", "c");
    MapWindow win(m.P());
    // The command is enabled although no row is selected; running it then simply leaves the three
    // mappings in place.
    EXPECT_EQ(win.enabled("removemap"), 1);
    win.command("removemap");
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 3);
    MapWindow::refresh();
    EXPECT_EQ(win.column("parameter"), (std::vector<std::string>{"a", "b", "c"}));
    win.command("removeallmaps");
    EXPECT_EQ(parameter_map_mapcount_forsource(m.P(), gensym("midi")), 0);
    MapWindow::refresh();
    EXPECT_TRUE(win.rows().empty());
}

// A record can be deleted between two refills. The row must still give its text without reading
// the deleted record.
TEST(ParameterMapWindow, RowsOutliveARecordDeletedBeforeTheRefill) {
    setup();
    Mapped m({named("a")});
    m.map("midi", "7.ctrl.0.chan.midi", "a");
    MapWindow win(m.P());
    void* r = win.row("a");
    ASSERT_TRUE(r);
    // Deleted as another thread would: the record goes before the window's refill.
    std::thread other([&] {
        t_dictionary* d = dictionary_fromjson("{\"srctype\":\"midi\",\"srcname\":\"7.ctrl.0.chan.midi\",\"dstname\":\"a\"}");
        parameter_map_dodelete_direct(m.P(), d);
        object_free(d);
    });
    other.join();
    EXPECT_EQ(parameter_map_ismapped(m.P(), gensym("midi"), gensym("a")), 0);
    EXPECT_EQ(win.text("source", r), "CC#7/1") << "the row still reads what it showed";
    // No turn has been run since the deletion, so this is the first refill that can drop the row.
    MapWindow::refresh();
    EXPECT_TRUE(win.rows().empty());
}

} // namespace

namespace {

// The registry, its classes and its default sources are made at their first use: with only
// the application's class set-up before (run alone, this test is that first use), a patcher
// gets its map and the MIDI and key sources are listed.
TEST(ParameterMapRegistry, IsMadeWithItsDefaultSourcesAtItsFirstUse) {
    // Calls the three general set-up functions and leaves out parameter_map_init(), which setup()
    // would run. A plain HubPatcher is used because Mapped needs the view class that setup()
    // makes.
    systhread_init();
    init();
    global_eventnotifier_init();
    HubPatcher p({});
    // Asking for the patcher's map has to bring up the registry, and with it the two source types
    // checked below.
    EXPECT_NE(parameter_map_frompatcher((t_object*)p.p, 1), nullptr);
    EXPECT_EQ(parameter_map_global_verify_srctype(gensym("midi")), 1);
    EXPECT_EQ(parameter_map_global_verify_srctype(gensym("key")), 1);
    EXPECT_NE(parameter_map_global_get(), nullptr);
}

} // namespace
