// rovi.text: a button's transitions (at once and after the 150 ms release), values that
// round to the same state, names as messages, the toggle that acts on release, the looks,
// what a pressed button paints, and a saved one loading back the same.
#include <gtest/gtest.h>

#include "tests/externals/roviwidgets/rovi_controls_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using objtest::Lines;
using rovitest::RoviControl;

// Builds one rovi.text at a time into x, which the helpers below act on, so a test calls button()
// before any of them. Timed behaviour runs on the manual clock: the release comes when
// clock.advance() reaches it, not with real time.
class TextButton : public RoviControl {
protected:
    // The extra text is pasted straight after the patching_rect, so it must be empty or start with
    // a comma. The out() at the end throws away what creation sent; otherwise a test's first out()
    // would mix that with its own messages.
    t_object* button(const std::string& extra = "", const std::string& valueof = "") {
        t_object* o = make(valueof, ",\"patching_rect\":[10,10,60,20]" + extra, "rovi.text");
        if (p) object_obex_store(p, gensym("#S"), (t_object*)clock.s);
        out();
        return o;
    }
    void setl(const char* attr, long v) { object_attr_setlong(x, gensym(attr), v); }
    void sym(const char* sel, const char* name) {
        t_atom a;
        atom_setsym(&a, gensym(name));
        object_method_typed(x, gensym(sel), 1, &a, nullptr);
    }
    // Pixels of the picture within `tol` of a colour.
    long count(const t_jrgba& c) {
        // Works on the last picture painted, so paint() comes first. A match adds 1, a miss 0.
        long n = 0;
        for (int py = 0; py < (int)rect().height; py++)
            for (int px = 0; px < (int)rect().width; px++) n += same(pixel(px, py), c, 0.1);
        return n;
    }
    // The patcher is handed a pointer to clock.s, so the clock has to live as long as the patcher
    // does. Its time runs on from row to row within a test.
    kelsupport::ManualClock clock;
};

TEST_F(TextButton, BangOnAButtonReportsItsTransitionsAtOnceAndAfter150ms) {
    struct Row {
        long transition;
        // What has left right after the bang, and what leaves once the release is due. The right
        // outlet speaks first, hence "1:" before "0:".
        Lines now, later;
    };
    for (const Row& r : {Row{0, {"1: A", "0: bang"}, {}}, Row{1, {}, {"1: A", "0: bang"}},
                         Row{2, {"1: A", "0: bang"}, {"1: A", "0: bang"}}}) {
        ASSERT_NE(button(",\"mode\":0,\"transition\":" + std::to_string(r.transition)), nullptr);
        object_method(x, gensym("bang"));
        EXPECT_EQ(out(), r.now) << r.transition;
        // The state goes on at once for all three transitions, even for 1, which has sent nothing
        // yet.
        EXPECT_DOUBLE_EQ(u()->value, 1);
        // 149 ms is just short of the release and the next 2 make 151, so both sides of the 150 ms
        // limit are checked without landing on it.
        clock.advance(149);
        EXPECT_EQ(out(), Lines{}) << r.transition;
        EXPECT_DOUBLE_EQ(u()->value, 1);
        clock.advance(2);
        EXPECT_EQ(out(), r.later) << r.transition;
        EXPECT_DOUBLE_EQ(u()->value, 0);
    }
}

TEST_F(TextButton, NumbersSetTheStateAndAButtonSendsOnlyWholeChanges) {
    ASSERT_NE(button(",\"mode\":0"), nullptr);
    object_method(x, gensym("float"), 0.5);
    EXPECT_DOUBLE_EQ(u()->value, 1) << "0.5 is on";
    EXPECT_EQ(out(), Lines{}) << "but 0 and 0.5 have the same whole part";
    // The whole parts so far are 0, 0 and now 0 again; 3 is the first real change, so the two
    // messages together give a single send.
    object_method(x, gensym("int"), 0L);
    object_method(x, gensym("int"), 3L);
    EXPECT_EQ(out(), (Lines{"1: A", "0: bang"}));
    object_method(x, gensym("set"), 0.0);
    EXPECT_DOUBLE_EQ(u()->value, 0);
    EXPECT_EQ(out(), Lines{});

    ASSERT_NE(button(), nullptr); // a toggle always sends
    object_method(x, gensym("float"), 1.0);
    EXPECT_EQ(out(), (Lines{"1: B", "0: int 1"}));
    // A bang flips a toggle, here from 1 to 0, and the left outlet sends the new state instead of
    // a bang.
    object_method(x, gensym("bang"));
    EXPECT_EQ(out(), (Lines{"1: A", "0: int 0"}));
}

TEST_F(TextButton, ANameSelectsItsStateTheOffTextFirst) {
    ASSERT_NE(button(), nullptr);
    sym("symbol", "B");
    EXPECT_DOUBLE_EQ(u()->value, 1);
    EXPECT_EQ(out(), (Lines{"1: B", "0: int 1"}));
    sym("symbol", "nothing");
    EXPECT_DOUBLE_EQ(u()->value, 1);
    // The out() below also covers the unknown name above: it neither moved the state nor sent
    // anything.
    sym("setsymbol", "A");
    EXPECT_DOUBLE_EQ(u()->value, 0);
    EXPECT_EQ(out(), Lines{}) << "setsymbol only sets";
    // Both texts are now "A". The state is put on first, so that the fall to 0 shows which text
    // was compared first.
    object_attr_setsym(x, gensym("texton"), gensym("A"));
    object_method(x, gensym("float"), 1.0);
    sym("symbol", "A");
    EXPECT_DOUBLE_EQ(u()->value, 0) << "a name of both states selects 0";
    // Numbers as texts: a float as "%2.2f", an integer in decimal.
    object_attr_setfloat(x, gensym("text"), 1.5);
    EXPECT_STREQ(object_attr_getsym(x, gensym("text"))->s_name, "1.50");
    object_attr_setlong(x, gensym("texton"), 7);
    EXPECT_STREQ(object_attr_getsym(x, gensym("texton"))->s_name, "7");
    t_atom n;
    atom_setlong(&n, 1);
    // Drops what the float and the symbol above sent, so the check below sees the number's effect
    // alone.
    out();
    object_method_typed(x, gensym("symbol"), 1, &n, nullptr);
    EXPECT_DOUBLE_EQ(u()->value, 0) << "a number is no name";
    EXPECT_EQ(out(), Lines{});
}

TEST_F(TextButton, PressesAndReleases) {
    struct Row {
        const char* extra;
        double upx;             // where the release lands (the box is 60 wide)
        double afterdown, afterup;
        // Counts of lines, not of sends: one send is a line from each of the two outlets, so 2
        // means sent once and 0 means silent.
        size_t outdown, outup;
        const char* what;
    };
    // In the sixth row the press at 30 turns the button on without a word, and the release at 90,
    // past the 60-wide box, leaves it at 1 and still silent.
    for (const Row& r : {
             Row{"", 30, 1, 1, 2, 0, "a toggle acts on the press"},
             Row{",\"outputmode\":1", 30, 0, 1, 0, 2, "outputmode 1: on a release inside"},
             Row{",\"outputmode\":1", 90, 0, 0, 0, 0, "and not on one outside"},
             Row{",\"mode\":0", 30, 1, 0, 2, 0, "a Zero->One button sends on the press"},
             Row{",\"mode\":0,\"transition\":1", 30, 1, 0, 0, 2, "One->Zero on the release"},
             Row{",\"mode\":0,\"transition\":1", 90, 1, 1, 0, 0, "released outside it stays on, silent"},
             Row{",\"mode\":0,\"transition\":2", 30, 1, 0, 2, 2, "Both on each"},
         }) {
        ASSERT_NE(button(r.extra), nullptr) << r.what;
        mouse("mousedown", 30, 10);
        EXPECT_DOUBLE_EQ(u()->value, r.afterdown) << r.what;
        EXPECT_EQ(out().size(), r.outdown) << r.what;
        // The drag goes to the release point first, so the control sees the pointer leave the box
        // before the button comes up.
        mouse("mousedrag", r.upx, 10);
        mouse("mouseup", r.upx, 10);
        EXPECT_DOUBLE_EQ(u()->value, r.afterup) << r.what;
        EXPECT_EQ(out().size(), r.outup) << r.what;
    }
}

TEST_F(TextButton, AppearanceIsClampedAndGreysOutTheOtherLooksColours) {
    ASSERT_NE(button(), nullptr);
    struct Row {
        long in, stored;
        long lcddisabled, bgdisabled, labeldisabled;
    };
    // The stored value stays within 0 to 2: 5 becomes 2 and -3 becomes 0. The LCD colour is
    // enabled in look 2, the background colour in looks 0 and 1, the label colour in look 1.
    for (const Row& r : {Row{5, 2, 0, 1, 1}, Row{-3, 0, 1, 0, 1}, Row{1, 1, 1, 0, 0}}) {
        setl("appearance", r.in);
        EXPECT_EQ(get("appearance"), r.stored) << r.in;
        EXPECT_EQ(object_attr_getdisabled(x, gensym("lcdcolor")), r.lcddisabled) << r.in;
        EXPECT_EQ(object_attr_getdisabled(x, gensym("activebgcolor")), r.bgdisabled) << r.in;
        EXPECT_EQ(object_attr_getdisabled(x, gensym("labeltextcolor")), r.labeldisabled) << r.in;
    }
    setl("mode", 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("texton")), 1);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("transition")), 0);
}

TEST_F(TextButton, APressedButtonShowsTheOffTextOnTheOnBackground) {
    // Both states carry the same letters, so the colour alone tells which text was painted.
    ASSERT_NE(button(",\"mode\":0,\"text\":\"WW\",\"texton\":\"WW\""), nullptr);
    object_attr_setparse(x, gensym("activebgcolor"), "1. 1. 1. 1.");
    object_attr_setparse(x, gensym("activebgoncolor"), "1. 0. 0. 1.");
    object_attr_setparse(x, gensym("activetextcolor"), "0. 1. 0. 1.");
    object_attr_setparse(x, gensym("activetextoncolor"), "0. 0. 1. 1.");
    const t_jrgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    // There is no release, so the button is still held down when it is painted.
    mouse("mousedown", 30, 10);
    paint();
    EXPECT_TRUE(same(pixel(8, 10), red)) << "the on background";
    EXPECT_GT(count(green), 10) << "the off text";
    EXPECT_EQ(count(blue), 0);
    // A toggle that is on shows its on text.
    setl("mode", 1);
    // The press left the value at 1, so changing the mode is enough to get a toggle that is on.
    paint();
    EXPECT_GT(count(blue), 10);
    EXPECT_EQ(count(green), 0);
}

TEST_F(TextButton, ASavedButtonLoadsBackTheSame) {
    // Mode 0 and transition 2 differ from what a plain button() gives, so a value lost in saving
    // would show.
    ASSERT_NE(button(",\"mode\":0,\"transition\":2,\"text\":\"go\",\"automation\":\"stop\",\"rounded\":4.0"), nullptr);
    const std::string first = reload();
    // Two empty texts would compare equal at the end and prove nothing.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(get("mode"), 0);
    EXPECT_EQ(get("transition"), 2);
    EXPECT_STREQ(object_attr_getsym(x, gensym("text"))->s_name, "go");
    EXPECT_STREQ(object_attr_getsym(x, gensym("automation"))->s_name, "stop");
    EXPECT_DOUBLE_EQ(object_attr_getfloat(x, gensym("rounded")), 4);
    // Saving the loaded object must give the same text again, which also covers the attributes not
    // read one by one above.
    EXPECT_EQ(saved(), first);
}

} // namespace
