// clickzone: stay, Toggle and Button rules, the flash, clicks inside and outside with
// their output order, drag tracking, rounding of the position, the look locked and
// unlocked, legacy arguments, the setters that keep stay and Toggle apart, value saving,
// and the hand-off, which reaches only a mouse method registered as internal.
#include "tests/externals/uibox_fixture.h"

#include "data/dictionary.h"

using objtest::Lines;

namespace {

// The initializer runs before main, so the environment is registered before the first test starts.
// GoogleTest takes ownership of the pointer, so nothing here may delete it.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new uiboxtest::Toolkit);

// Base for the tests of the zone alone and, through Handoff, of the hand-off. The box lies at 0,0
// and is 40 by 40, so that coordinates from 0 up to but not including 40 count as inside.
class Clickzone : public uiboxtest::UiBoxTest {
protected:
    void zone(const std::string& attrs = "") { make("clickzone @patching_rect 0 0 40 40 " + attrs); }
    // Lit (or on, in Toggle mode), as the value reports it.
    long lit() {
        // A zero count and a null pointer ask the object to allocate the atoms itself, which is
        // why they are freed here. A count other than one gives -1, so that a broken value can't
        // pass for lit or unlit.
        long n = 0;
        t_atom* v = nullptr;
        object_getvalueof(x, &n, &v);
        const long r = n == 1 ? (long)atom_getlong(v) : -1;
        if (v) sysmem_freeptr(v);
        return r;
    }
};

// The value tells whether the number matches stay, not how the zone looks, so both hilite settings
// expect the same column. 3.7 is cut to 3 and matches. "set 4" unlights just as a plain 4 would.
TEST_F(Clickzone, StayLightsOnItsNumberOnlyAndSendsNothing) {
    for (const char* hilite : {"1", "0"}) {
        zone(std::string("@stay 3 @hilite ") + hilite);
        struct Row {
            const char* msg;
            long lit;
        };
        for (const Row& r : {Row{"3", 1}, Row{"4", 0}, Row{"3", 1}, Row{"0", 0}, Row{"3.7", 1}, Row{"set 4", 0}}) {
            send(r.msg);
            EXPECT_EQ(lit(), r.lit) << r.msg << " hilite " << hilite;
            // out() hands over the lines gathered since its last call, so each row is judged by
            // its own message.
            EXPECT_EQ(out(), (Lines{"notify modified"})) << r.msg;
        }
        reset();
    }
}

// Switching on bangs outlet 1 and switching off bangs outlet 0. The second 1 finds the state
// already on and still bangs. The last 0 leaves it off, which is why the first bang below goes to
// outlet 1.
TEST_F(Clickzone, ToggleIntsBangTheirOutletsEvenWithoutAChange) {
    zone("@toggle 1");
    for (const char* m : {"1", "1", "0"}) send(m);
    EXPECT_EQ(out(), (Lines{"1: bang", "notify modified", "1: bang", "notify modified", "0: bang", "notify modified"}));
    send("bang");
    send("bang");
    EXPECT_EQ(out(), (Lines{"1: bang", "notify modified", "0: bang", "notify modified"})) << "bang flips";
    send("set 1");
    EXPECT_EQ(out(), (Lines{"notify modified"})) << "set sends nothing";
    EXPECT_EQ(lit(), 1);
}

// Unlike in stay mode, the value follows hilite here: with hilite 0 it stays 0 right through the
// flash, though the bang still goes out.
TEST_F(Clickzone, ABangFlashesFor150ms) {
    for (const char* hilite : {"1", "0"}) {
        zone(std::string("@hilite ") + hilite);
        send("bang");
        EXPECT_EQ(out(), (Lines{"0: bang", "notify modified"}));
        EXPECT_EQ(lit(), hilite[0] == '1' ? 1 : 0);
        clock.advance(149);
        EXPECT_EQ(lit(), hilite[0] == '1' ? 1 : 0) << "still lit at 149 ms";
        // 149 + 2 makes 151 ms, so the two checks close in on the 150 ms end from both sides
        // without resting on what happens exactly at it.
        clock.advance(2);
        EXPECT_EQ(lit(), 0);
        reset();
    }
}

// In Button mode the arguments are dropped and an int is no different from a bang: the 5 goes out
// as a plain bang, not as a number.
TEST_F(Clickzone, AnUnknownSelectorActsAsBang) {
    zone();
    send("whatever 1 2");
    send("5");
    EXPECT_EQ(out(), (Lines{"0: bang", "notify modified", "0: bang", "notify modified"}));
    // Lets the flash run out, so that the unlit state checked at the end tells about set and not
    // about the earlier bangs.
    clock.advance(200);
    out();
    send("set 1");
    EXPECT_EQ(out(), (Lines{"notify modified"})) << "set in Button mode changes nothing and sends no bang";
    EXPECT_EQ(lit(), 0);
}

// The outlets fire from right to left: the inside flag, the position, then the bang. A press bangs
// outlet 1 and a release outlet 0, so whatever receives the bang already has the position.
TEST_F(Clickzone, PressAndReleaseSendInsideFlagPositionAndBangsInOrder) {
    zone();
    mouse("mousedown", 10.4, 10.5);
    EXPECT_EQ(out(), (Lines{"3: int 1", "2: list 10 11", "1: bang", "notify modified"}));
    EXPECT_EQ(lit(), 1);
    mouse("mousedrag", 50, 10);
    EXPECT_EQ(out(), Lines{}) << "no drag tracking";
    EXPECT_EQ(lit(), 0) << "dragged off, unlit";
    mouse("mouseup", 20, 20);
    EXPECT_EQ(out(), (Lines{"3: int 1", "2: list 20 20", "0: bang", "notify modified"}));
    mouse("mousedown", 5, 5);
    out();
    // -0.7 is sent as 0 and not as -1, which fits adding 0.5 and cutting off the fraction: 10.5
    // gives 11 and -0.2 gives 0. The flag is still 0, as the point lies outside.
    mouse("mouseup", -0.7, 45);
    EXPECT_EQ(out(), (Lines{"3: int 0", "2: list 0 45", "notify modified"})) << "released outside: no bang";
    // A press outside is ignored with its drags and release.
    mouse("mousedown", 41, 5);
    // Both of these points lie inside, so the press at x 41 alone decides that nothing is sent.
    mouse("mousedrag", 5, 5);
    mouse("mouseup", 5, 5);
    EXPECT_EQ(out(), Lines{});
}

TEST_F(Clickzone, DragtrackReportsEveryDragAndToggleTurnsItOff) {
    zone("@dragtrack 1");
    mouse("mousedown", 1, 1);
    out();
    // The inside test uses the position before rounding: 39.5 counts as inside though it is
    // reported as 40, while a true 40 is reported alike with flag 0.
    mouse("mousedrag", 39.5, 2);
    mouse("mousedrag", 40, 2);
    EXPECT_EQ(out(), (Lines{"3: int 1", "2: list 40 2", "3: int 0", "2: list 40 2"})) << "the right edge is outside";
    set("toggle", "1");
    EXPECT_EQ(get("dragtrack"), 0);
}

// Stay and Toggle exclude each other, and whichever setter is called last wins and clears the
// other. The steps build on one another, so their order matters.
TEST_F(Clickzone, SettersKeepStayAndToggleApart) {
    zone("@toggle 1");
    send("1");
    out();
    EXPECT_EQ(lit(), 1);
    set("toggle", "1");
    EXPECT_EQ(out(), Lines{}) << "toggle 1 again: no output";
    // The state is off, the highlight stays lit.
    send("bang");
    // Had the state still been on, this bang would have switched it off and gone to outlet 0.
    EXPECT_EQ(out(), (Lines{"1: bang", "notify modified"})) << "off before: a bang switches on";
    set("stay", "2");
    EXPECT_EQ(get("toggle"), 0);
    EXPECT_EQ(lit(), 0) << "stay ends Toggle mode and its highlight";
    set("toggle", "1");
    EXPECT_EQ(get("stay"), 0);
}

// Calls the method that turns old positional arguments into attributes directly, with a dictionary
// to fill. The fifth argument is stay and the sixth holds flags: 2 switches hilite off, and 5
// (bits 1 and 4) leaves it on and sets dragtrack and toggle. When the last arguments are missing,
// hilite is 1 and the rest are 0.
TEST_F(Clickzone, LegacyFlagsWriteHiliteDragtrackAndToggle) {
    zone();
    auto stdargs = reinterpret_cast<t_kel_err (*)(t_dictionary*, t_symbol*, long, t_atom*)>(zgetfn(x, gensym("stdargs")));
    ASSERT_NE(stdargs, nullptr);
    struct Row {
        std::vector<long> args;
        long stay, hilite, dragtrack, toggle;
    };
    for (const Row& r : {Row{{10, 10, 33, 42, 0, 2}, 0, 0, 0, 0}, Row{{10, 10, 33, 42, 0, 5}, 0, 1, 1, 1},
                         Row{{10, 10, 33, 42, 4}, 4, 1, 0, 0}, Row{{10, 10, 33, 42}, 0, 1, 0, 0}}) {
        t_dictionary* d = dictionary_new();
        std::vector<t_atom> av(r.args.size());
        for (size_t i = 0; i < av.size(); ++i) atom_setlong(&av[i], r.args[i]);
        EXPECT_EQ(stdargs(d, nullptr, (long)av.size(), av.data()), 0);
        auto val = [&](const char* k) {
            // Starts from -1 because 0 is an expected result in these rows.
            t_atom_long v = -1;
            dictionary_getlong(d, gensym(k), &v);
            return (long)v;
        };
        EXPECT_EQ(val("stay"), r.stay);
        EXPECT_EQ(val("hilite"), r.hilite) << r.args.size();
        EXPECT_EQ(val("dragtrack"), r.dragtrack);
        EXPECT_EQ(val("toggle"), r.toggle);
        // The test made the dictionary, so it frees it, once per row.
        object_free(d);
    }
}

// Restoring a saved value acts like sending the int: 1 bangs outlet 1 and notifies, instead of
// setting the state quietly as "set 1" does.
TEST_F(Clickzone, ValueSavingGoesThroughTheIntRule) {
    zone("@toggle 1");
    t_atom one;
    atom_setlong(&one, 1);
    EXPECT_EQ(object_method(x, gensym("setvalueof"), (void*)1, &one), nullptr);
    EXPECT_EQ(out(), (Lines{"1: bang", "notify modified"}));
    EXPECT_EQ(lit(), 1);
    long n = 0;
    // object_method returns a pointer-sized value, so the error code is read back through
    // intptr_t.
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("getvalueof"), &n, nullptr), -1) << "no atoms: -1";
    EXPECT_EQ((long)(intptr_t)object_method(x, gensym("setvalueof"), (void*)0, nullptr), -1);
}

// Unlocked, the placeholder: a framed, hatched rectangle, whatever the state. Locked
// (the X run) it is invisible unless lit.
TEST_F(Clickzone, UnlockedItShowsItsHatchedPlaceholder) {
    zone();
    paint(40, 40);
    // The loops cover pixels 4 to 35 both ways, 32 by 32 or 1024 in all, and so stay clear of the
    // frame. Both shades have to turn up, which a plain fill of either kind would fail.
    int dark = 0, light = 0;
    for (long px = 4; px < 36; ++px)
        for (long py = 4; py < 36; ++py) {
            const t_jrgba c = pixel(px, py);
            (c.red < 0.6 ? dark : light)++;
        }
    EXPECT_GT(dark, 40) << "the hatch strokes";
    EXPECT_GT(light, 300) << "between them, white at half alpha over the ground";
    // Counts the dark pixels in the top row of 40. A solid line would give 40 and a missing one 0,
    // so the bounds of 10 and 30 let through a broken line alone.
    int frame = 0;
    for (long px = 0; px < 40; ++px) frame += pixel(px, 0).red < 0.5;
    EXPECT_GT(frame, 10) << "the checkered frame";
    EXPECT_LT(frame, 30);
}

// ---- the hand-off ----

struct t_boxtarget {
    // Must stay the first member: the object is handled as a t_object and as a t_jbox through the
    // same address.
    t_jbox box;
    std::vector<std::string>* calls;
};
// Both classes share the struct and its constructor and differ in how their mouse methods are
// registered, which is the point under test.
t_class* s_internal;
t_class* s_typed;
// Each target writes here, in the order of the calls. Handoff::SetUp clears it, so that no test
// sees another's calls.
std::vector<std::string> g_calls;

void target_mouse(t_boxtarget* t, const char* what, t_pt pt) {
    t->calls->push_back(std::string(what) + " " + std::to_string((int)pt.x) + " " + std::to_string((int)pt.y));
}
void target_down(t_boxtarget* t, t_object*, t_pt pt, long) { target_mouse(t, "mousedown", pt); }
void target_drag(t_boxtarget* t, t_object*, t_pt pt, long) { target_mouse(t, "mousedrag", pt); }
void target_up(t_boxtarget* t, t_object*, t_pt pt, long) { target_mouse(t, "mouseup", pt); }
void target_typed(t_boxtarget* t, double a, double b) { t->calls->push_back("typed " + std::to_string(a + b)); }

// The box is built first, then told its object, and jbox_ready comes last, once the target is
// complete. A failed jbox_new yields null, which with_target reports through its check.
void* target_new(t_class* c, long ac, t_atom* av) {
    auto* t = static_cast<t_boxtarget*>(object_alloc(c));
    if (jbox_new(&t->box, 0, ac, av) != 0) return nullptr;
    t->box.object = (t_object*)t;
    t->calls = &g_calls;
    jbox_ready(&t->box);
    return t;
}
void* internal_new(t_symbol*, long ac, t_atom* av) { return target_new(s_internal, ac, av); }
void* typed_new(t_symbol*, long ac, t_atom* av) { return target_new(s_typed, ac, av); }
void target_free(t_boxtarget* t) { jbox_free(&t->box); }

// Runs before each test, but the classes are registered once per process, so the first pointer
// doubles as the guard.
void target_classes() {
    if (s_internal) return;
    s_internal = class_new("cz_internaltarget", (method)internal_new, (method)target_free, sizeof(t_boxtarget), nullptr,
                           A_GIMME, 0);
    class_setflags(s_internal, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(s_internal, 0);
    // A_CANT marks a method that takes raw C arguments and can't be reached by an ordinary
    // message. This is the registration the hand-off accepts.
    class_addmethod(s_internal, (method)target_down, "mousedown", A_CANT, 0);
    class_addmethod(s_internal, (method)target_drag, "mousedrag", A_CANT, 0);
    class_addmethod(s_internal, (method)target_up, "mouseup", A_CANT, 0);
    class_register(gensym("box"), s_internal);
    s_typed = class_new("cz_typedtarget", (method)typed_new, (method)target_free, sizeof(t_boxtarget), nullptr, A_GIMME, 0);
    class_setflags(s_typed, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(s_typed, 0);
    // A "mousedown" that takes typed arguments: called as a mouse method it would read garbage.
    class_addmethod(s_typed, (method)target_typed, "mousedown", A_FLOAT, A_FLOAT, 0);
    class_addmethod(s_typed, (method)target_typed, "mousedrag", A_FLOAT, A_FLOAT, 0);
    class_addmethod(s_typed, (method)target_typed, "mouseup", A_FLOAT, A_FLOAT, 0);
    class_register(gensym("box"), s_typed);
}

class Handoff : public Clickzone {
protected:
    void SetUp() override {
        target_classes();
        g_calls.clear();
    }
    // The zone is given the name "g" before a box of that name exists, so the name has to be
    // looked up later than the attribute is set. The closing out() drops whatever was logged while
    // the boxes were made.
    void with_target(const char* cls, const std::string& attrs) {
        zone("@handoff g " + attrs);
        ASSERT_NE(newobject_sprintf(p, "@kelclass %s @varname g @patching_rect 0 0 40 40", cls), nullptr);
        out();
    }
};

TEST_F(Handoff, AfterTheDelayTheClickGoesOnToTheNamedBox) {
    with_target("cz_internaltarget", "@handoffdelay 250");
    // A quick click: nothing handed off.
    mouse("mousedown", 5, 5);
    clock.advance(100);
    mouse("mousedrag", 6, 6);
    mouse("mouseup", 6, 6);
    EXPECT_TRUE(g_calls.empty());
    // Held past the delay, then dragged: a mousedown at the current point, then the rest.
    mouse("mousedown", 5, 5);
    clock.advance(251);
    // The passing of the delay sends nothing by itself. This first drag after it becomes the
    // mousedown, at 7 8 and not at the 5 5 of the press, and is not repeated as a mousedrag.
    mouse("mousedrag", 7, 8);
    mouse("mousedrag", 9, 9);
    mouse("mouseup", 9, 9);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mousedown 7 8", "mousedrag 9 9", "mouseup 9 9"}));
}

TEST_F(Handoff, WithNoDelayTheMouseDownItselfGoesOn) {
    with_target("cz_internaltarget", "@handoffdelay 0");
    mouse("mousedown", 3, 4);
    mouse("mouseup", 3, 4);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"mousedown 3 4", "mouseup 3 4"}));
}

TEST_F(Handoff, AMouseMethodWithTypedArgumentsIsLeftAlone) {
    with_target("cz_typedtarget", "@handoffdelay 0");
    mouse("mousedown", 3, 4);
    mouse("mousedrag", 3, 4);
    mouse("mouseup", 3, 4);
    // front() on an empty vector would be undefined, but GoogleTest evaluates the streamed message
    // only when the check fails, and then there is an element.
    EXPECT_TRUE(g_calls.empty()) << g_calls.front();
    EXPECT_EQ(out(), (Lines{"3: int 1", "2: list 3 4", "1: bang", "notify modified", "3: int 1", "2: list 3 4", "0: bang",
                            "notify modified"}))
        << "the zone's own click is unchanged";
}

TEST_F(Handoff, ANameOfNoBoxHandsNothingOff) {
    zone("@handoff nobody @handoffdelay 0");
    mouse("mousedown", 3, 4);
    mouse("mouseup", 3, 4);
    EXPECT_TRUE(g_calls.empty());
}

} // namespace
