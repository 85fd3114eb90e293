// The "rectbar" box: a strip of named rectangles added and found, their states, toggling,
// the notifications it sends and its painting, checked by pixel probes.
#include "tests/ui/widgets/textfield_fixture.h"
#include "app/kel_patcherclasses_juce.h"

#include "tests/ui/widgets/paint_surface.h"

#include <string>
#include <vector>

using namespace keltest;

namespace {

// The lines are kept in a vector owned by the fixture and reached by pointer: object_alloc is
// given only a size through the class, so it cannot run the constructor of a vector member.
struct Listener {
    t_object ob;
    std::vector<std::string>* heard;
};
t_class* s_listener = nullptr;

// Writes each notification down as one line of text, so a test can compare a whole sequence, in
// order, with a list of strings.
void* listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg == gensym("attr_modified")) return nullptr;   // the test's own attribute changes
    std::string line = msg->s_name;
    // The data is read as a symbol for this message alone; for the others its type is not assumed
    // and only the message name is recorded.
    if (msg == gensym("rectbar_modified") && data) line += std::string(" ") + ((t_symbol*)data)->s_name;
    x->heard->push_back(line);
    return nullptr;
}

using Surface = PaintSurface;

} // namespace

namespace {

// Tests act on the bar through add() and mouse() and read the result in three ways: the stored
// state by value(), the hovered index by over(), and the notifications by take(). Paint tests
// probe a surface instead.
class RectBar : public TextFieldTest {
protected:
    void SetUp() override {
        TextFieldTest::SetUp();
        // A static initialiser runs once per process, so the toolkit and the listener class are
        // registered for the first test and left alone for the later ones.
        static bool once = [] {
            kel_patcherclasses_toolkit_init();
            s_listener = class_new("kelwtest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
            class_addmethod(s_listener, (method)listener_notify, "notify", A_CANT, 0);
            class_register(gensym("nobox"), s_listener);
            return true;
        }();
        (void)once;
        view = add_view();
        // The bar sits at 0, 0, so rectangle positions, mouse points and pixels share the same
        // numbers. The strip, state 1, state 2 and the play button each get a pure colour that a
        // probe cannot confuse with another.
        bar = (t_jbox*)newobject_sprintf(patcher, "@kelclass rectbar @patching_rect 0 0 100 20 @bgcolor 0 0 1 1 "
                                                  "@color 1 0 0 1 @color2 0 1 0 1 @playcolor 1 1 1 1");
        ASSERT_NE(bar, nullptr);
        listener = (Listener*)object_alloc(s_listener);
        // Set before attaching, because the first notification already writes through this
        // pointer.
        listener->heard = &heard_lines;
        object_attach_byptr(listener, bar);
    }
    void TearDown() override {
        // Detached while both objects still exist; only then are the bar and the listener freed.
        object_detach_byptr(listener, bar);
        object_free(bar);
        object_free(listener);
        TextFieldTest::TearDown();
    }
    // The message takes name, start, end and state in this order. A state of -1 means leaving the
    // slot's state as it is.
    void add(const char* name, double start, double end, long state = 0) {
        t_atom av[4];
        atom_setsym(av, gensym(name));
        atom_setfloat(av + 1, start);
        atom_setfloat(av + 2, end);
        atom_setlong(av + 3, state);
        object_method_typed(bar, gensym("addrect"), 4, av, nullptr);
    }
    // The -99 would survive if the bar did not answer at all, which keeps that apart from the 0 an
    // unknown name gives.
    long value(const char* name) {
        t_atom_long v = -99;
        object_method(bar, gensym("getvalue"), gensym(name), &v);
        return (long)v;
    }
    // The method is looked up and called through a typed pointer because the point is passed by
    // value as a struct. Should the lookup fail, the assertion leaves this helper only, not the
    // calling test.
    void mouse(const char* sel, double x, double y) {
        auto fn = (void* (*)(t_object*, t_object*, t_pt, long))zgetfn((t_object*)bar, gensym(sel));
        ASSERT_NE(fn, nullptr);
        fn((t_object*)bar, (t_object*)view, t_pt{x, y}, 0);
    }
    // Gives the index of the rectangle under the pointer, counted from 0 in the order of adding,
    // or -1 for none.
    long over() { return (long)object_attr_getlong(bar, gensym("mouseover")); }
    // Swapping empties the fixture's list, so each call returns just what was heard since the call
    // before.
    std::vector<std::string> take() {
        std::vector<std::string> r;
        r.swap(heard_lines);
        return r;
    }
    void paint(t_jbox* b, Surface& s) {
        patcherview_set_jgraphics((t_object*)view, s.g);
        object_method(b, gensym("paint"), view);
        patcherview_set_jgraphics((t_object*)view, nullptr);
    }
    StandInView* view = nullptr;
    t_jbox* bar = nullptr;
    Listener* listener = nullptr;
    std::vector<std::string> heard_lines;
};

} // namespace

TEST_F(RectBar, AddingKeepsFortyNineNamedRectangles) {
    for (int i = 0; i < 49; ++i) add(("r" + std::to_string(i)).c_str(), i, i + 1, 1);
    add("r49", 60, 61, 1);   // the fiftieth name is ignored
    // The rejected rectangle was given state 1, so 0 here means that the name is not found.
    EXPECT_EQ(value("r49"), 0);
    EXPECT_EQ(value("r48"), 1);
    add("r48", 70, 80, 2);   // an existing name is updated at any count
    EXPECT_EQ(value("r48"), 2);
    // State -1 keeps the old state; "set" changes it; unknown names are ignored.
    add("r48", 70, 80, -1);
    EXPECT_EQ(value("r48"), 2);
    t_atom av[2];
    atom_setsym(av, gensym("r48"));
    atom_setlong(av + 1, 3);
    object_method_typed(bar, gensym("set"), 2, av, nullptr);
    EXPECT_EQ(value("r48"), 3);
    atom_setsym(av, gensym("nothere"));
    object_method_typed(bar, gensym("set"), 2, av, nullptr);
    EXPECT_EQ(value("nothere"), 0);
    // "clear" resets only the count: a new rectangle given -1 keeps the state its slot held.
    object_method(bar, gensym("clear"));
    // With the count at 0 no name is found any more, even though the slots still hold their old
    // states.
    EXPECT_EQ(value("r0"), 0);
    add("fresh", 0, 10, -1);
    EXPECT_EQ(value("fresh"), 1) << "slot 0 held state 1";
}

TEST_F(RectBar, HitsAreStrictAndExpandKeepsTheRectangleUnderThePointer) {
    add("a", 10, 20, 1);
    add("b", 20, 30, 1);
    struct Hit {
        double x, y;
        long expect;
    };
    // The rectangles span 10 to 20 and 20 to 30. Their edges belong to neither, so x 20, where the
    // two meet, hits nothing.
    const Hit hits[] = {
        {15, 2, 0}, {10, 2, -1}, {20, 2, -1}, {25, 5, 1}, {30, 2, -1}, {25, 10, -1},   // below the strip
    };
    for (const Hit& h : hits) {
        // The rectangle under the pointer is tested at full height, so the hover left by the
        // previous probe has to be dropped first.
        mouse("mouseleave", 0, 0);
        mouse("mousemove", h.x, h.y);
        EXPECT_EQ(over(), h.expect) << h.x << ", " << h.y;
    }
    mouse("mouseleave", 0, 0);
    mouse("mousemove", 15, 2);
    mouse("mousemove", 15, 15);   // below the strip, but it is the one under the pointer
    EXPECT_EQ(over(), 0);
    mouse("mousemove", 25, 15);   // another rectangle below the strip is not hit
    EXPECT_EQ(over(), -1);
    // With expand off the strip's height no longer limits a hit: the same point that just missed
    // now finds the second rectangle.
    object_attr_setchar(bar, gensym("expand"), 0);
    mouse("mousemove", 25, 15);
    EXPECT_EQ(over(), 1);
}

TEST_F(RectBar, ClicksToggleAndNotify) {
    add("a", 10, 20, 0);
    // Throws away whatever adding the rectangle announced, so the lists below hold only what the
    // mouse caused.
    take();
    mouse("mouseleave", 0, 0);
    EXPECT_TRUE(take().empty()) << "leaving with nothing under the pointer tells nobody";
    mouse("mousedown", 15, 2);
    mouse("mouseup", 15, 2);
    EXPECT_EQ(value("a"), 1);
    // The pointer came from nowhere, so the press first reports the change of hover.
    EXPECT_EQ(take(), (std::vector<std::string>{"rectbar_track", "rectbar_click", "rectbar_modified a"}));
    mouse("mousedown", 15, 2);
    mouse("mouseup", 15, 2);
    EXPECT_EQ(value("a"), 0);
    // The pointer never left the rectangle, so this second click brings no track message; the
    // state goes from 1 back to 0.
    EXPECT_EQ(take(), (std::vector<std::string>{"rectbar_click", "rectbar_modified a"}));
    mouse("mouseleave", 0, 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"rectbar_track"}));
    object_attr_setchar(bar, gensym("toggle"), 0);
    mouse("mousedown", 15, 2);
    mouse("mouseup", 15, 2);
    EXPECT_EQ(value("a"), 0);
    // Without toggling the click is still announced, but the state stays 0 and no modified message
    // follows. The track message returns because the leave had cleared the hover.
    EXPECT_EQ(take(), (std::vector<std::string>{"rectbar_track", "rectbar_click"}));
}

TEST_F(RectBar, PaintsStripStatesHoverAndPlayButton) {
    add("off", 10, 30, 0);
    add("red", 40, 60, 1);
    add("green", 70, 90, 2);
    {
        // Each paint gets a surface of its own, so a pixel left over from an earlier one cannot
        // satisfy a probe.
        Surface s(100, 20);
        paint(bar, s);
        struct Probe {
            int x, y;
            juce::Colour c;
        };
        const Probe probes[] = {
            {20, 2, juce::Colour(0, 0, 255)},    // state 0: only the strip
            {50, 2, juce::Colour(255, 0, 0)},    // colour of state 1
            {80, 2, juce::Colour(0, 255, 0)},    // colour of state 2
            {5, 2, juce::Colour(0, 0, 255)},     // the strip itself
        };
        for (const Probe& p : probes) EXPECT_EQ(s.at(p.x, p.y).toString(), p.c.toString()) << p.x;
        EXPECT_EQ(s.at(50, 10).getAlpha(), 0) << "normal rectangles stay in the strip";
    }
    // Under the pointer: the full height, brighter, and the play triangle.
    object_attr_setchar(bar, gensym("playbutton"), 1);
    mouse("mousemove", 20, 2);
    {
        Surface s(100, 20);
        paint(bar, s);
        // The rectangle spans x 10 to 30. This point is near its lower left corner, clear of the
        // triangle probed at 17, 10 and well below the strip.
        EXPECT_GT(s.at(12, 18).getAlpha(), 200) << "the rectangle under the pointer is the box's height";
        EXPECT_EQ(s.at(17, 10).toString(), juce::Colour(255, 255, 255).toString()) << "the play triangle";
        juce::Colour body = s.at(12, 18);
        EXPECT_GT(body.getBlue(), 0) << "state 0 under the pointer draws the background colour brightened";
    }
    // A gradient strip is brighter at its top than at its bottom.
    object_attr_setfloat(bar, gensym("gradient"), 0.5);
    mouse("mouseleave", 0, 0);
    {
        Surface s(100, 20);
        paint(bar, s);
        // The strip's colour is pure blue with no green in it, so the green channel rises only
        // through brightening and serves as the measure.
        EXPECT_GT(s.at(5, 0).getGreen(), s.at(5, 4).getGreen());
    }
}

namespace {
// Stands in for an object that decides states for the bar, and keeps the id it was asked with so
// the test can check it.
struct Supplier {
    t_object ob;
    t_atom_long seen_id;
};
t_class* s_supplier = nullptr;
// Every rectangle is in state 2, and the bar's id is remembered.
void* supplier_getstate(Supplier* x, t_atom_long id, t_atom_long) {
    x->seen_id = id;
    return (void*)(t_atom_long)2;
}
} // namespace

TEST_F(RectBar, AStateSupplierDecidesTheColours) {
    if (!s_supplier) {
        s_supplier = class_new("kelptest_supplier", nullptr, nullptr, sizeof(Supplier), nullptr, 0);
        class_addmethod(s_supplier, (method)supplier_getstate, "getstate", A_CANT, 0);
        class_register(gensym("nobox"), s_supplier);
    }
    auto* sup = (Supplier*)object_alloc(s_supplier);
    add("red", 40, 60, 1);
    object_attr_setlong(bar, gensym("id"), 42);
    object_attr_setobj(bar, gensym("statesupplier"), sup);
    Surface s(100, 20);
    paint(bar, s);
    EXPECT_EQ(s.at(50, 2).toString(), juce::Colour(0, 255, 0).toString()) << "the supplier's state 2, not the stored 1";
    EXPECT_EQ(sup->seen_id, 42);
    EXPECT_EQ(value("red"), 1) << "the stored state is unchanged";
    // The bar lives on until TearDown and would keep pointing at the supplier, so the link is cut
    // before the supplier is freed.
    object_attr_setobj(bar, gensym("statesupplier"), nullptr);
    object_free(sup);
}
