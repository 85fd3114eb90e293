// Box text and fonts, laid out with the pinned DejaVu faces: sizes as stored (the
// minimum and the old-format conversion), justification as stored and as the text
// field's bits, font changes that keep the line count, re-laying to a line count,
// fitting to the text per view, scaling with the height, and default sizes.
#include "tests/ui/widgets/textfield_fixture.h"
#include "app/kel_patcherclasses_juce.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "sched/kel_systhread.h"
#include "patcher/kel_boxservices.h"
#include "patcher/kel_boxtext.h"
#include "patcher/kel_controller.h"

#include <cmath>
#include <string>

using namespace keltest;

namespace {

struct PlainBox {
    t_jbox box;
};
// Filled in once by the fixture's SetUp. The constructors below allocate from these pointers, so
// no box of these classes can be made before that.
t_class* s_textbox = nullptr;
t_class* s_plainbox = nullptr;
t_class* s_fieldbox = nullptr;   // a text field but no atoms

// Builds a box with a text field, atoms, font and justification. The order matters: set up the
// box, point it at its object, and announce it ready last, when nothing is half-built.
void* textbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_jbox*)object_alloc(s_textbox);
    // On a non-zero result the new object is released and null is returned, so the caller never
    // sees a box whose set-up failed.
    if (jbox_new(x, BOXFLAG_TEXTFIELD | BOXFLAG_BOXATOMS | BOXFLAG_FONTATTR | BOXFLAG_TEXTJUSTIFICATIONATTR, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object here, so the pointer leads back to the same memory.
    x->object = (t_object*)x;
    jbox_ready(x);
    return x;
}
void textbox_free(t_jbox* x) { jbox_free(x); }

// Same steps as textbox_new but without the atoms flag, so boxatoms stays null and saving has to
// take the text from the field.
void* fieldbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_jbox*)object_alloc(s_fieldbox);
    if (jbox_new(x, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTR, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->object = (t_object*)x;
    jbox_ready(x);
    return x;
}

// No flags at all: this box has no text field, which lets the tests check that the text calls
// leave such a box alone.
void* plainbox_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (PlainBox*)object_alloc(s_plainbox);
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void plainbox_free(PlainBox* x) { jbox_free(&x->box); }

class BoxText : public TextFieldTest {
protected:
    // The three classes are registered once per process, because the static pointers and the class
    // registry outlive a single test.
    void SetUp() override {
        TextFieldTest::SetUp();
        static bool once = [] {
            kel_patcherclasses_toolkit_init();
            s_textbox = class_new("kelbtest_text", (method)textbox_new, (method)textbox_free, sizeof(t_jbox), nullptr, A_GIMME, 0);
            jbox_initclass(s_textbox, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTR | BOXFLAG_TEXTJUSTIFICATIONATTR);
            class_register(gensym("box"), s_textbox);
            s_plainbox = class_new("kelbtest_plain", (method)plainbox_new, (method)plainbox_free, sizeof(PlainBox), nullptr, A_GIMME, 0);
            jbox_initclass(s_plainbox, 0);
            class_register(gensym("box"), s_plainbox);
            // Shares textbox_free with the first class, as both are a bare t_jbox with nothing
            // further to release.
            s_fieldbox = class_new("kelbtest_field", (method)fieldbox_new, (method)textbox_free, sizeof(t_jbox), nullptr, A_GIMME, 0);
            jbox_initclass(s_fieldbox, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTR);
            class_register(gensym("box"), s_fieldbox);
            return true;
        }();
        (void)once;
    }
    // Builds the box from a text of attributes. The text is put between double quotes so that its
    // spaces hold together, which means it must not contain a double quote itself. Passing the
    // whole through "%s" keeps percent signs from being read as formats.
    t_jbox* text_box(const char* text, double w, double h = 20, double size = 12) {
        std::string boxtext = "@kelclass kelbtest_text @patching_rect 10 10 " + std::to_string(w) + " " + std::to_string(h) +
                           " @fontname \"DejaVu Sans\" @fontsize " + std::to_string(size) + " @text \"" + text + "\"";
        auto* b = (t_jbox*)newobject_sprintf(patcher, "%s", boxtext.c_str());
        EXPECT_NE(b, nullptr);
        // While the deferred flag is set, layout waits for a view. Clearing it makes the size
        // changes in the tests take effect at once.
        if (b) b->state &= ~JBOX_STATE_DEFERRED;   // laid out as when a view shows it
        return b;
    }
    // The height a new box of that text, width and font takes once shown.
    double fresh_height(const char* text, double w, double size = 12) {
        // The starting height of 1 is too small for any line, so the height returned must come
        // from laying out the text and not from the box as made.
        t_jbox* b = text_box(text, w, 1, size);
        jbox_get_textfield(b);   // made as a view makes it
        // Brings the rectangles up to date with the text field, and so has to come after the field
        // is made and before the height is read.
        jbox_validaterects(b);
        return rect(b).height;
    }
    static t_rect rect(t_jbox* b, const char* which = "patching_rect") {
        t_rect r{};
        jbox_get_rect_for_sym(b, gensym(which), &r);
        return r;
    }
    // Starts at -1, so a measurement that writes nothing cannot pass for a line count.
    static long lines(t_jbox* b, const char* which = "patching_rect") {
        long n = -1;
        double ratio = 0;
        jbox_measuretext(b, gensym(which), &n, &ratio);
        return n;
    }
    // The share of the box that its text takes up, measured in the patching rectangle; the line
    // count that comes with it is dropped.
    static double ratio(t_jbox* b) {
        long n = 0;
        double r = 0;
        jbox_measuretext(b, gensym("patching_rect"), &n, &r);
        return r;
    }
    static t_textfield* tf(t_jbox* b) { return (t_textfield*)jbox_get_textfield(b); }
};

// Asks a temporary plain font for its height-to-character ratio, the same figure the old-format
// conversion divides by. The font is destroyed before returning.
double font_ratio(const char* family, double size) {
    t_jfont* f = jfont_create(family, 0, 0, size);
    double r = jfont_get_heighttocharheightratio(f);
    jfont_destroy(f);
    return r;
}

} // namespace

TEST_F(BoxText, TheBoxMakesItsTextFieldFromItsText) {
    t_jbox* b = text_box("hello world", 200);
    ASSERT_NE(jbox_get_textfield(b), nullptr);
    EXPECT_STREQ(textfield_getptr(tf(b)), "hello world");
    EXPECT_EQ(object_attr_getchar(jbox_get_textfield(b), gensym("ready")), 1);
    // The field already exists at this point, so the new text must reach it directly and not just
    // the field made later.
    jbox_settext(b, "changed");
    EXPECT_STREQ(textfield_getptr(tf(b)), "changed");
    // A box without a text field ignores the text calls and says nothing.
    auto* plain = (t_jbox*)newobject_sprintf(patcher, "@kelclass kelbtest_plain @patching_rect 0 0 30 30");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(jbox_get_textfield(plain), nullptr);
    jbox_settext(plain, "x");
    jbox_reline(plain, gensym("patching_rect"), 3);
    // Both results start at 7, a mark that the call must leave in place, since a box without a
    // text field has nothing to measure.
    t_atom_long n = 7;
    double r = 7;
    object_method(plain, gensym("measuretext"), gensym("patching_rect"), &n, &r);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(rect(plain).width, 30);
}

TEST_F(BoxText, TheAtomsReachTheTextField) {
    t_jbox* b = text_box("start 1 2.5", 200);
    ASSERT_NE(b->boxatoms, nullptr);
    // The text is split into typed atoms: a symbol, an integer and a float make three.
    EXPECT_EQ(binbuf_countatoms((t_binbuf*)b->boxatoms), 3);
    EXPECT_STREQ(textfield_getptr(tf(b)), "start 1 2.5");
    auto* bb = (t_binbuf*)b->boxatoms;
    // Adds to the atoms behind the field's back. The field shows them only after
    // jbox_updatetextfield, which copies the atoms' text into it.
    binbuf_vinsert(bb, "sl", gensym("more"), 7L);
    EXPECT_STREQ(textfield_getptr(tf(b)), "start 1 2.5") << "the atoms change, the text waits";
    jbox_updatetextfield(b);
    EXPECT_STREQ(textfield_getptr(tf(b)), "start 1 2.5 more 7 ;") << "an inserted message ends with its semicolon";
    // Emptied first, so the text after the next update holds the new message alone.
    binbuf_clear(bb);
    binbuf_vinsert(bb, "s", gensym("locked"));
    jbox_updatetextfield_safe(b, 1);
    EXPECT_STREQ(textfield_getptr(tf(b)), "locked ;");
    // No clearing this time: the earlier message stays in the atoms, which is why the expected
    // text holds both.
    binbuf_vinsert(bb, "s", gensym("mutex"));
    // The variant below takes a mutex from the caller, who makes it beforehand and frees it
    // afterwards.
    t_systhread_mutex m = nullptr;
    systhread_mutex_new(&m, 0);
    jbox_updatetextfield_lockmutex(b, m);
    EXPECT_STREQ(textfield_getptr(tf(b)), "locked ; mutex ;");
    systhread_mutex_free(m);
}

TEST_F(BoxText, SizesAndJustificationAsStored) {
    t_jbox* b = text_box("abc", 100);
    struct Size {
        double set, stored;
    };
    // Sizes under 4 are raised to 4, zero and negative ones included; 3.99 checks just below the
    // limit and 4 the limit itself. Fractions above it are kept.
    const Size sizes[] = {{12, 12}, {2, 4}, {4, 4}, {3.99, 4}, {0, 4}, {-5, 4}, {30.5, 30.5}};
    for (const Size& s : sizes) {
        object_attr_setfloat(b, gensym("fontsize"), s.set);
        EXPECT_DOUBLE_EQ(b->fontsize, s.stored) << s.set;
    }
    struct Just {
        long set, stored;
        char bits;
    };
    // The text field keeps its other justification bits.
    tf(b)->justification = char(0x08 | 1);
    // Stored values 0, 1 and 2 become the field's bits 1, 4 and 2, and values out of range, such
    // as 7 and -1, are stored as 0. The bit 0x08 set beforehand must survive: setting 1 gives 0x08
    // | 4 = 0x0c.
    const Just justs[] = {{1, 1, 4}, {2, 2, 2}, {0, 0, 1}, {7, 0, 1}, {-1, 0, 1}};
    for (const Just& j : justs) {
        object_attr_setlong(b, gensym("textjustification"), j.set);
        EXPECT_EQ(b->textjustification, j.stored) << j.set;
        EXPECT_EQ(tf(b)->justification, char(0x08 | j.bits)) << j.set;
    }
}

TEST_F(BoxText, OldFilesConvertSizesThroughTheFontsRatio) {
    t_jbox* b = text_box("abc", 100);
    // Version 0 stands for the old format; the conversion depends on the patcher's version at the
    // moment the size is set.
    patcher->fileversion = 0;
    struct Case {
        double set;
    };
    for (double set : {9.0, 12.0, 2.0}) {
        object_attr_setfloat(b, gensym("fontsize"), set);
        // The ratio is asked for at the size as given, before conversion. The minimum of 4 applies
        // to the converted size, not to the one passed in: 2 becomes about 2.67 before the ratio
        // is applied.
        double want = set * 1.333333333333 / font_ratio("DejaVu Sans", set);
        if (want < 4) want = 4;
        EXPECT_NEAR(b->fontsize, want, 1e-9) << set;
    }
    EXPECT_NE(b->fontsize, 2.0);
    patcher->fileversion = 1;
    object_attr_setfloat(b, gensym("fontsize"), 9);
    EXPECT_EQ(b->fontsize, 9) << "files of the current format keep their sizes";
}

TEST_F(BoxText, AOneLineBoxKeepsOneLineWhenItsFontGrows) {
    t_jbox* b = text_box("one line of text", 600);
    // Fits the box to its text first. At 600 units there would be room to spare, and the larger
    // font would give the width no reason to change.
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    ASSERT_EQ(lines(b), 1);
    double before_width = rect(b).width;
    double before_ratio = ratio(b);
    object_attr_setfloat(b, gensym("fontsize"), 24);
    EXPECT_EQ(lines(b), 1);
    // The size doubles from 12 to 24, so the width should about double; the tolerance covers the
    // parts of the box that do not scale with the font.
    EXPECT_NEAR(rect(b).width / before_width, 2.0, 0.25) << "the width grows with the text";
    EXPECT_NEAR(ratio(b), before_ratio, 0.05) << "the text takes the same share of the box";
    // Changing the face keeps the line too.
    object_attr_setlong(b, gensym("fontface"), 1);
    EXPECT_EQ(lines(b), 1);
}

TEST_F(BoxText, RelineReachesTheWantedLineCount) {
    const char* words = "alpha beta gamma delta epsilon zeta eta theta";
    struct Case {
        long wanted;
        long expect;
    };
    // Each case starts from a fresh box 150 wide, so a count is reached from the same width and
    // not from the previous result. Going to one line widens the box, going to four narrows it.
    const Case cases[] = {{3, 3}, {2, 2}, {1, 1}, {4, 4}};
    for (const Case& c : cases) {
        t_jbox* b = text_box(words, 150);
        t_rect start = rect(b);
        // Changes the width until the text wraps to the wanted number of lines; the checks after
        // it make sure the origin has not moved.
        jbox_reline(b, gensym("patching_rect"), c.wanted);
        EXPECT_EQ(lines(b), c.expect) << c.wanted;
        EXPECT_EQ(rect(b).x, start.x);
        EXPECT_EQ(rect(b).y, start.y);
        object_free(b);
    }
    // A count out of reach within 1200 settles on the larger of the smallest and the starting width.
    t_jbox* b = text_box("ab cd", 300);
    // Two short words cannot fill twelve lines at any width, so the search fails and the starting
    // width of 300 wins.
    jbox_reline(b, gensym("patching_rect"), 12);
    EXPECT_EQ(rect(b).width, 300);
    // With no count given, a box that is already one line only grows.
    t_jbox* grow = text_box("short", 200, 2);
    // A count of 0 means none was given. The box starts 2 high, so the height has to grow to hold
    // the line while the width stays.
    jbox_reline(grow, gensym("patching_rect"), 0);
    EXPECT_EQ(rect(grow).width, 200);
    EXPECT_GT(rect(grow).height, 2);
    // No re-laying when the text field cuts its text with an ellipsis.
    t_jbox* cut = text_box(words, 150);
    // Set on the field directly, before re-laying; otherwise asking for one line would widen the
    // box as in the cases above.
    tf(cut)->useellipsis = 1;
    jbox_reline(cut, gensym("patching_rect"), 1);
    EXPECT_EQ(rect(cut).width, 150);
}

TEST_F(BoxText, FittingFollowsTheViewsRectangle) {
    // The argument makes this a view in presentation mode, which decides the rectangle that
    // fitting works on.
    StandInView* present = add_view(1);
    t_jbox* in = text_box("fitted text", 400);
    in->presentation = 1;
    t_rect pr = {5, 5, 300, 20};
    // The presentation rectangle gets a width of its own, 300 against 400 for patching, so a
    // change to the wrong one would show.
    jbox_set_rect_for_sym(in, gensym("presentation_rect"), &pr);
    t_atom v;
    atom_setobj(&v, present);
    object_method_typed(in, gensym("bfixwidth"), 1, &v, nullptr);
    EXPECT_LT(rect(in, "presentation_rect").width, 300) << "the presentation rectangle fits its text";
    EXPECT_EQ(rect(in).width, 400) << "the patching rectangle is left alone";

    // This box is not in the presentation and has no rectangle there. Fitting it for that view
    // must neither invent one nor fall back on the patching rectangle.
    t_jbox* out = text_box("fitted text", 400);
    object_method_typed(out, gensym("bfixwidth"), 1, &v, nullptr);
    EXPECT_EQ(rect(out, "presentation_rect").width, 0) << "outside the presentation with no rectangle: nothing";
    EXPECT_EQ(rect(out).width, 400);
    object_method_typed(out, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_LT(rect(out).width, 400) << "no view: the patching rectangle";
    // However short the text, the box must stay wide enough for its inlets and outlets.
    EXPECT_GE(rect(out).width, jbox_iowidth(out));
}

TEST_F(BoxText, ScalingTheRectangleScalesTheFont) {
    t_jbox* b = text_box("scaled", 100, 20, 12);
    jbox_get_textfield(b);
    t_rect r = {10, 10, 200, 40};
    // The height goes from 20 to 40, a factor of 2, so the font goes from 12 to 24.
    jbox_setrect_scalefontsize(b, gensym("patching_rect"), &r);
    EXPECT_DOUBLE_EQ(b->fontsize, 24);
    // The height asked for sets the scale and is then given up: the box takes the height its text
    // needs at the new size.
    EXPECT_EQ(rect(b).height, fresh_height("scaled", 200, 24)) << "the height a fresh box of that font gets";
    EXPECT_GT(rect(b).height, fresh_height("scaled", 200, 12));
    // A box of no height cannot give a scale: the font stays bounded.
    b->patching_rect.height = 0;
    t_rect again = {10, 10, 200, 30};
    // A new height of 30 over an old one of 0 would be a division by zero, so the font keeps its
    // 24.
    jbox_setrect_scalefontsize(b, gensym("patching_rect"), &again);
    EXPECT_DOUBLE_EQ(b->fontsize, 24);
    EXPECT_TRUE(std::isfinite(b->fontsize));
}

// Whatever height a text box is given, it takes its text's; only a box that grows both
// ways keeps it. A box narrower than one character widens to one and is laid out there.
TEST_F(BoxText, ATextBoxsHeightFollowsItsText) {
    // The reference for the whole test: the height of one line at this font and width, taken from
    // a box made the same way.
    const double line = fresh_height("a line", 200);
    EXPECT_GT(line, 14) << "one line of the 12-point face, with its margins";
    struct Case {
        const char* what;
        double w, h;
        bool growboth;
    } cases[] = {{"taller", 200, 100, false}, {"shorter", 200, 5, false}, {"wider", 400, 60, false}, {"growboth", 200, 100, true}};
    for (const Case& c : cases) {
        t_jbox* b = text_box("a line", 200, 20);
        ASSERT_NE(jbox_get_textfield(b), nullptr);
        b->growboth = c.growboth ? 1 : 0;
        // Asks for the case's size. The width is taken as given; the height is kept only with
        // growboth, so 100 stays 100 there and falls back to one line otherwise.
        jbox_setrect(b, gensym("patching_rect"), 10, 10, c.w, c.h);
        EXPECT_EQ(rect(b).height, c.growboth ? c.h : line) << c.what;
        EXPECT_EQ(rect(b).width, c.w) << c.what;
    }
    // A box whose field waits to be asked for (nothing has drawn it yet) is measured all the same.
    t_jbox* waiting = text_box("a line", 200, 20);
    jbox_setrect(waiting, gensym("patching_rect"), 10, 10, 200, 100);
    EXPECT_EQ(rect(waiting).height, line) << "a field made when asked";
    t_jbox* narrow = text_box("two words", 200, 20);
    // Word wrap lets the text break into more lines in a narrow box, which the checks on line
    // count and height rely on.
    textfield_set_wordwrap(jbox_get_textfield(narrow), 1);
    double w = 1, h = 1, minw = 0;
    // Gets the narrowest width the field can be laid out in. The request for 2 below falls short
    // of it, so the box must come out at exactly this width.
    textfield_getlayoutinfo(tf(narrow), 1, &w, &h, nullptr, &minw, nullptr);
    jbox_setrect(narrow, gensym("patching_rect"), 10, 10, 2, 20);
    EXPECT_EQ(rect(narrow).width, minw) << "one character wide";
    EXPECT_GT(lines(narrow), 1);
    EXPECT_GT(rect(narrow).height, line) << "as tall as the wrapped lines";
}

// A standard object box holds one line of the 12-point box font in 22 units, so a box read
// at 22 and resized keeps 22, and one dragged taller comes back to it.
TEST_F(BoxText, AStandardObjectBoxIsTwentyTwoTall) {
    auto* b = (t_jbox*)newobject_sprintf(patcher, "@kelclass newobj @text print @fontname \"DejaVu Sans\" @fontsize 12 "
                                                  "@patching_rect 10 10 60 22");
    ASSERT_NE(b, nullptr);
    // Made without text_box, as it needs another class, so the deferred flag is cleared here by
    // hand.
    b->state &= ~JBOX_STATE_DEFERRED;
    ASSERT_NE(jbox_get_textfield(b), nullptr);
    // Covers the height it already has, one dragged taller and one pressed flatter; all three must
    // end at the one-line height.
    for (double h : {22., 60., 10.}) {
        jbox_setrect(b, gensym("patching_rect"), 10, 10, 90, h);
        EXPECT_EQ(rect(b).height, 22) << h;
    }
    double w = 90, h = 22, minw = 0, minh = 0;
    // The same 22 is asked of the field itself, so a box that is right merely by keeping its old
    // height would not be enough.
    textfield_getlayoutinfo(tf(b), 1, &w, &h, nullptr, &minw, &minh);
    EXPECT_EQ(minh, 22) << "one line with its margins";
}

TEST_F(BoxText, DefaultSizeComesFromTheClassPrototype) {
    // The prototype belongs to the class and is shared by its boxes, so the entries added here
    // must be removed at the end or later tests would see them.
    t_dictionary* proto = dictionary_prototypefromclass(s_plainbox);
    auto* b = (t_jbox*)newobject_sprintf(patcher, "@kelclass kelbtest_plain @patching_rect 7 8 30 30");
    ASSERT_NE(b, nullptr);
    // A box without a text field has no text to fit, so the same message gives it the class's
    // default size instead.
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_EQ(rect(b).width, 30) << "no rectangle in the prototype: the size stays";
    t_atom r[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, i < 2 ? 0 : 40 + 10 * i);   // 0 0 60 70
    // Both width and height are taken from the entry; the 0 0 origin in it is ignored, as the box
    // stays at 7, 8.
    dictionary_appendatoms(proto, gensym("rect"), 4, r);
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_EQ(rect(b).width, 60);
    EXPECT_EQ(rect(b).height, 70);
    EXPECT_EQ(rect(b).x, 7) << "the origin stays";
    // Changes the last two values only, so the second entry reads 0 0 25 15 and cannot be confused
    // with the first one's 60 by 70.
    atom_setfloat(r + 2, 25);
    atom_setfloat(r + 3, 15);
    dictionary_appendatoms(proto, gensym("patching_rect"), 4, r);
    // The argument here is a symbol naming the rectangle, where the fitting tests above pass a
    // view object; the message accepts either.
    t_atom which;
    atom_setsym(&which, gensym("presentation_rect"));
    object_method_typed(b, gensym("bfixwidth"), 1, &which, nullptr);
    EXPECT_EQ(rect(b, "presentation_rect").width, 25) << "the presentation falls back on the patching size";
    // With both entries present the one named after the rectangle comes before the general one:
    // 25, not 60.
    object_method_typed(b, gensym("bfixwidth"), 0, nullptr, nullptr);
    EXPECT_EQ(rect(b).width, 25);
    dictionary_deleteentry(proto, gensym("rect"));
    dictionary_deleteentry(proto, gensym("patching_rect"));
}

TEST_F(BoxText, ALayoutWaitsForTheFirstView) {
    const char* words = "alpha beta gamma delta epsilon zeta eta theta";
    // Written out instead of using text_box, which would clear the deferred flag and so remove the
    // waiting this test is about. The line count is given as a loaded box would carry it.
    std::string boxtext = std::string("@kelclass kelbtest_text @patching_rect 10 10 150 20 @fontname \"DejaVu Sans\" "
                                   "@fontsize 12 @linecount 2 @text \"") + words + "\"";
    auto* b = (t_jbox*)newobject_sprintf(patcher, "%s", boxtext.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(rect(b).width, 150) << "nothing is laid out while no view shows the box";
    // Plays the part of the first view; after this the recorded line count can be applied, and the
    // box is laid out to two lines.
    b->state &= ~JBOX_STATE_DEFERRED;
    jbox_applyboxtextinfo(b);
    EXPECT_EQ(lines(b), 2);
    t_rect now = rect(b);
    jbox_applyboxtextinfo(b);   // the record is used once
    EXPECT_EQ(rect(b).width, now.width);
}

TEST_F(BoxText, SavingWritesTheFieldsTextAndLineCounts) {
    auto* b = (t_jbox*)newobject_sprintf(patcher, "@kelclass kelbtest_field @patching_rect 0 0 400 20 @fontname \"DejaVu Sans\" "
                                                  "@fontsize 12 @text \"as loaded\"");
    ASSERT_NE(b, nullptr);
    // Makes sure there are no atoms to save from, so the text found below can come from the field
    // alone.
    ASSERT_EQ(b->boxatoms, nullptr);
    jbox_settext(b, "as typed later");
    // Saves the box to a new dictionary and returns the entry as text: a symbol's name, a number
    // in digits, or an empty string when the key is missing. The dictionary is freed each time, so
    // each call sees the box as it is now.
    auto saved = [&](const char* key) {
        t_dictionary* d = dictionary_new();
        jbox_appendtodictionary(b, d);
        t_symbol* s = nullptr;
        t_atom_long n = -1;
        std::string out;
        if (dictionary_getsym(d, gensym(key), &s) == 0 && s) out = s->s_name;
        else if (dictionary_getlong(d, gensym(key), &n) == 0) out = std::to_string(n);
        object_free(d);
        return out;
    };
    EXPECT_EQ(saved("text"), "as typed later");
    EXPECT_EQ(saved("linecount"), "") << "one line is not written";
    // At 60 units the longer text set next has to wrap, which makes a line count of two or more
    // worth writing.
    t_rect narrow = {0, 0, 60, 20};
    jbox_set_rect_for_sym(b, gensym("patching_rect"), &narrow);
    jbox_settext(b, "several words that need more lines");
    EXPECT_GE(std::atoi(saved("linecount").c_str()), 2);
    jbox_settext(b, "");
    EXPECT_EQ(saved("text"), "") << "an empty text is not written";
    jbox_settext(b, "kept back");
    // Keeps the field out of the saved dictionary altogether, so the line count goes missing along
    // with the text.
    tf(b)->dontsave = 1;
    EXPECT_EQ(saved("text"), "");
    EXPECT_EQ(saved("linecount"), "");
}

TEST_F(BoxText, LoadingAnOldFileConvertsItsBoxesSizes) {
    struct Case {
        int fileversion;
        double size;
        double want;
    };
    const double r9 = font_ratio("DejaVu Sans", 9);
    // Version 0 converts 9 to 9 * 1.3333 over the font's ratio. Version 1 keeps 9 as it is but
    // still raises 2 to the minimum of 4.
    const Case cases[] = {
        {0, 9, 9 * 1.333333333333 / r9},
        {1, 9, 9},
        {1, 2, 4},
    };
    for (const Case& c : cases) {
        std::string text = "{ \"patcher\" : { \"fileversion\" : " + std::to_string(c.fileversion) +
                           ", \"boxes\" : [ { \"box\" : { \"kelclass\" : \"kelbtest_field\", \"id\" : \"obj-1\", "
                           "\"patching_rect\" : [ 0, 0, 100, 20 ], \"fontname\" : \"DejaVu Sans\", \"fontsize\" : " +
                           std::to_string(c.size) + " } } ] } }";
        // Goes through the real loading path, unlike the test above that sets the version by hand,
        // so the version must be known by the time the box's size is applied.
        t_jpatcher* p = jpatcher_load_text(text.data(), text.size(), "old");
        ASSERT_NE(p, nullptr);
        t_jbox* b = jpatcher_get_firstobject(p);
        ASSERT_NE(b, nullptr);
        EXPECT_NEAR(b->fontsize, c.want, 1e-9) << c.fileversion << " " << c.size;
        object_free(p);
    }
}

TEST_F(BoxText, FittingWidthsThroughTheControllerIsOneUndoableStep) {
    // Two boxes alike in text, font and width must be fitted to the same width, so one measured
    // value serves for both.
    t_jbox* a = text_box("fitted text", 400);
    t_jbox* b = text_box("fitted text", 400);
    t_object* c = jpatcher_get_controller(patcher);
    t_atom av[2];
    atom_setobj(av, a);
    atom_setobj(av + 1, b);
    // The boxes to fit are passed as object atoms, and both belong to the one call.
    ASSERT_EQ(jpatchercontroller_fixwidth(c, nullptr, 2, av), 0);
    double fitted = rect(a).width;
    EXPECT_LT(fitted, 400);
    EXPECT_GE(fitted, jbox_iowidth(a));
    EXPECT_EQ(rect(b).width, fitted);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "fixwidth");
    // A single undo must restore both widths; had each box been recorded on its own, one of them
    // would still be narrow.
    ASSERT_EQ(jpatchercontroller_undo(c), 0);
    EXPECT_EQ(rect(a).width, 400);
    EXPECT_EQ(rect(b).width, 400);
    // Redo must bring back the very widths measured before, for both boxes at once.
    ASSERT_EQ(jpatchercontroller_redo(c), 0);
    EXPECT_EQ(rect(a).width, fitted);
    EXPECT_EQ(rect(b).width, fitted);
}
