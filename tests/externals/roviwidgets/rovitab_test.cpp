// rovi.tab: a new box's three tabs, a click and a drag selecting, names as messages (the
// first of two equal ones), button mode's blink, pictures forcing equal spacing, the
// selected tab as painted, and a saved one loading back the same.
#include <gtest/gtest.h>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// The tests drive a 150 by 20 tab box by mouse and by name, and check the selected index, the
// lines from its three outlets and the painted colours. With three equally spaced tabs each is 50
// wide, which is where the click positions and the sampled pixels come from. As out() empties what
// it returns, each check sees only the output since the last one. Button mode's blink runs on the
// clock member, which stands still until a test advances it.
class Tab : public RoviControl {
protected:
    t_object* tab(const std::string& valueof = "", const std::string& extra = "") {
        t_object* o = make(valueof, ",\"patching_rect\":[10,10,150,20]" + extra, "rovi.tab");
        // The manual clock has to be in the patcher before a click starts a blink, or the blink
        // would not follow advance().
        if (p) object_obex_store(p, gensym("#S"), (t_object*)clock.s);
        out();
        return o;
    }
    // Sends the name as a single symbol argument: symbol selects the tab and sends, while
    // setsymbol selects it silently.
    void sym(const char* sel, const char* name) {
        t_atom a;
        atom_setsym(&a, gensym(name));
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
    }
    // The middle of tab i (equal spacing: three tabs of a 150-wide box).
    t_jrgba tab_colour(int i) { return pixel(25 + 50 * i, 10); }
    // Text and background share one colour per state, so a letter lying on the sampled middle of a
    // tab cannot change the result: red means selected, white means not.
    void colours() {
        object_attr_setparse(x, gensym("activebgcolor"), "1. 1. 1. 1.");
        object_attr_setparse(x, gensym("activebgoncolor"), "1. 0. 0. 1.");
        object_attr_setparse(x, gensym("textcolor"), "1. 1. 1. 1.");
        object_attr_setparse(x, gensym("textoncolor"), "1. 0. 0. 1.");
    }
    kelsupport::ManualClock clock;
};

const t_jrgba kRed{1, 0, 0, 1}, kWhite{1, 1, 1, 1};

TEST_F(Tab, ANewBoxShowsOneTwoThree) {
    ASSERT_NE(tab(), nullptr);
    long n = 0;
    t_atom* av = nullptr;
    // The call allocates the array of names, and the test has to free it after reading.
    ASSERT_EQ(object_parameter_getinfo(x, PARAM_INFO_ENUM, &n, &av), 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(atom_getsym(av)->s_name, "one");
    EXPECT_STREQ(atom_getsym(av + 1)->s_name, "two");
    EXPECT_STREQ(atom_getsym(av + 2)->s_name, "three");
    sysmem_freeptr(av);
    EXPECT_EQ(outlet_count(x), 3);
}

TEST_F(Tab, AClickAndADragSelectTheTabUnderThePoint) {
    ASSERT_NE(tab(), nullptr);
    mouse("mousedown", 75, 10);
    EXPECT_DOUBLE_EQ(u()->value, 1);
    // The outlets fire from right to left. Index 1 of three tabs gives the fraction 1 / (3 - 1) =
    // 0.5, then come the name and the index.
    EXPECT_EQ(out(), (Lines{"2: float 0.5f", "1: two", "0: int 1"}));
    mouse("mousedrag", 80, 10);
    EXPECT_EQ(out(), Lines{}) << "the same tab again sends nothing";
    // x 75 and 80 both fall in the second tab, from 50 to 100, while 140 falls in the third and so
    // sends again.
    mouse("mousedrag", 140, 10);
    EXPECT_DOUBLE_EQ(u()->value, 2);
    EXPECT_EQ(out().size(), 3u);
    // This state locks the control: x 5 would select the first tab, but the value stays at 2.
    u()->automationstate = ROVI_AUTO_MACRO;
    mouse("mousedown", 5, 10);
    EXPECT_DOUBLE_EQ(u()->value, 2) << "a locked tab takes no click";
}

TEST_F(Tab, ANameSelectsItsFirstIndex) {
    ASSERT_NE(tab("\"parameter_enum\":[\"a\",\"b\",\"a\"]"), nullptr);
    // Starting on "b" makes the choice visible, since "a" could lead to index 0 or 2.
    object_method(x, gensym("int"), 1L);
    out();
    sym("symbol", "a");
    EXPECT_DOUBLE_EQ(u()->value, 0) << "the first of two equal names";
    EXPECT_EQ(out().size(), 3u);
    sym("setsymbol", "b");
    EXPECT_DOUBLE_EQ(u()->value, 1);
    EXPECT_EQ(out(), Lines{});
    sym("symbol", "zzz");
    EXPECT_DOUBLE_EQ(u()->value, 1) << "an unknown name does nothing";
}

TEST_F(Tab, ButtonModeLightsTheTabForTheBlinkTimeThenShowsNone) {
    ASSERT_NE(tab("", ",\"button\":1,\"blinktime\":100"), nullptr);
    colours();
    mouse("mousedown", 75, 10);
    mouse("mouseup", 75, 10);
    paint();
    EXPECT_TRUE(same(tab_colour(1), kRed)) << "lit";
    // The blink of 100 is still running at 99 and over at 101. Only the lit look ends then; the
    // index is kept, so leaving button mode shows that tab as selected again.
    clock.advance(99);
    paint();
    EXPECT_TRUE(same(tab_colour(1), kRed));
    clock.advance(2);
    paint();
    EXPECT_TRUE(same(tab_colour(1), kWhite)) << "then no tab shows selected";
    EXPECT_DOUBLE_EQ(u()->value, 1) << "though the value keeps the index";
    object_attr_setlong(x, gensym("button"), 0);
    paint();
    EXPECT_TRUE(same(tab_colour(1), kRed)) << "out of button mode the selection stays";
    EXPECT_TRUE(same(tab_colour(0), kWhite));
    EXPECT_TRUE(same(tab_colour(2), kWhite));
}

TEST_F(Tab, PicturesForceEqualSpacing) {
    ASSERT_NE(tab("", ",\"mode\":1"), nullptr);
    EXPECT_EQ(object_attr_getlong(x, gensym("mode")), 1);
    // Turning pictures on resets the proportional mode to 0 and greys it out. The mode and
    // pictures settings are always available in turn, never both at once in these checks.
    object_attr_setlong(x, gensym("usepicture"), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("mode")), 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("mode")), 1);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("pictures")), 0);
    object_attr_setlong(x, gensym("usepicture"), 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("mode")), 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("pictures")), 1);
    // A blink time of 5 is raised to the lower limit of 20.
    object_attr_setlong(x, gensym("blinktime"), 5);
    EXPECT_EQ(object_attr_getlong(x, gensym("blinktime")), 20);
}

TEST_F(Tab, ASavedTabLoadsBackTheSame) {
    ASSERT_NE(tab("\"parameter_enum\":[\"x\",\"y\"]", ",\"button\":1,\"blinktime\":300,\"rounded\":3.0,\"appearance\":1"),
              nullptr);
    const std::string first = reload();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(object_attr_getlong(x, gensym("button")), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("blinktime")), 300);
    EXPECT_EQ(object_attr_getlong(x, gensym("appearance")), 1);
    long n = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_parameter_getinfo(x, PARAM_INFO_ENUM, &n, &av), 0);
    EXPECT_EQ(n, 2);
    sysmem_freeptr(av);
    // A second save must match the first, so a setting lost or altered in loading shows up even if
    // no check above names it.
    EXPECT_EQ(saved(), first);
}

} // namespace
