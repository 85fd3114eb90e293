// The text field's measuring and its cache, sizing a box to its text (with the
// on-screen limit while editing) and painting into a view (pixel probes).
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/textfield_fixture.h"

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cmath>
#include <string>
#include <vector>

using namespace keltest;

namespace {

struct Measured {
    double width = 0, height = 0, minwidth = 0, minheight = 0;
    long lines = 0;
};

// Width and height work both ways: they go in as the room available and come back as the size the
// text takes, margins included.
Measured measure(t_textfield* x, double width, double height, long includewhitespace = 0) {
    Measured m;
    m.width = width;
    m.height = height;
    textfield_getlayoutinfo(x, includewhitespace, &m.width, &m.height, &m.lines, &m.minwidth, &m.minheight);
    return m;
}

// The box font at 12: box fonts are sized by their em.
t_jfont* box_font() {
    t_jfont* f = jfont_create("DejaVu Sans", 0, 0, 12);
    // The size is set again after emsized is switched on, so that 12 is applied as an em size.
    // Whoever calls this must destroy the font.
    f->emsized = true;
    jfont_set_font_size(f, 12);
    return f;
}

// The drawing layer's own answers for the box font, the reference the field builds on.
struct FontFacts {
    double emw, emh, lineheight;
    FontFacts() {
        t_jfont* f = box_font();
        jfont_get_em_dimensions(f, &emw, &emh);
        // Rounds up but forgives tiny excess: 12.00005 stays 12 while 12.3 becomes 13. The
        // expectations below round the same way, so the two can be compared exactly.
        emw = std::ceil(emw - 0.0001);
        emh = std::ceil(emh - 0.0001);
        t_jgraphics_font_extents e{};
        jfont_extents(f, &e);
        lineheight = e.height;
        jfont_destroy(f);
    }
    // The wrapped measurement of the drawing layer.
    void text(const char* s, double wrap, double* w, double* h, long* lines) const {
        t_jfont* f = box_font();
        jfont_text_measuretext_wrapped(f, s, wrap, 0, w, h, lines);
        jfont_destroy(f);
    }
};

using TextLayout = TextFieldTest;

// Line breaks at the start and end of a text add line heights the measurement leaves out.
TEST_F(TextLayout, LineBreaksAtTheEndsAddLineHeights) {
    const FontFacts ff;
    // extra counts break characters at the two ends, \r and \n separately, so "\r\nx" has 2. The
    // break inside "wo\nrd" counts 0, as the drawing layer measures it already.
    struct Case {
        const char* text;
        long extra;
    } cases[] = {{"", 0}, {"\n\n\n", 3}, {"\nword\n", 2}, {"wo\nrd", 0}, {"\r\nx", 2}, {"x\n\n", 2}, {"\r", 1}};
    TextBox* b = add_box(10, 10, 200, 20);
    for (const Case& c : cases) {
        textfield_settext(field(b), c.text);
        double w = 0, h = 0;
        long lines = 0;
        // 192 is the box width of 200 less 8 points of left and right margin.
        ff.text(c.text, 192, &w, &h, &lines);
        Measured m = measure(field(b), 200, 20);
        // The text counts for at least one em, the extra lines are added before rounding, and 6
        // points of top and bottom margin come last. With an em, a text and a line height of 14
        // each, "\nword\n" gives 14 + 2 * 14 + 6 = 48.
        EXPECT_EQ(m.height, std::ceil(std::max(h, ff.emh) + c.extra * ff.lineheight - 0.0001) + 6) << c.text;
        EXPECT_EQ(m.width, std::ceil(std::max(w, ff.emw) - 0.0001) + 8) << c.text;
        // The line count is the drawing layer's own; the extra line heights do not raise it.
        EXPECT_EQ(m.lines, lines) << c.text;
        EXPECT_EQ(m.minwidth, ff.emw + 8) << c.text;
        EXPECT_EQ(m.minheight, ff.emh + 6) << c.text;
    }
    // The field stores its em size without the margins that minwidth and minheight include.
    EXPECT_EQ(field(b)->emwidth, ff.emw);
    EXPECT_EQ(field(b)->emheight, ff.emh);
}

TEST_F(TextLayout, WrappingFollowsTheWordwrapFlag) {
    TextBox* b = add_box(10, 10, 60, 20);
    textfield_settext(field(b), "several words that need more than one line");
    Measured wrapped = measure(field(b), 60, 20);
    EXPECT_GT(wrapped.lines, 2);
    EXPECT_LE(wrapped.width, 60);
    // With wrapping off the given width no longer limits the result, so a field offered 60 may
    // answer more than 200.
    textfield_set_wordwrap(b->box.textfield, 0);
    Measured one = measure(field(b), 60, 20);
    EXPECT_EQ(one.lines, 1);
    EXPECT_GT(one.width, 200);   // the longest line: the whole text
    EXPECT_LT(one.height, wrapped.height);
    // Less room than one em counts as one em.
    textfield_set_wordwrap(b->box.textfield, 1);
    textfield_settext(field(b), "i");
    // A width of 1 is less than the margins alone, yet the answer is the minimum width and never
    // zero or negative.
    Measured tight = measure(field(b), 1, 1);
    EXPECT_EQ(tight.width, tight.minwidth);
}

// What drops the measurement cache, seen through the field's cached font.
TEST_F(TextLayout, TheCacheIsDroppedByWhatTheLayoutDependsOn) {
    TextBox* b = add_box(10, 10, 200, 20);
    t_object* x = b->box.textfield;
    textfield_settext(field(b), "cached");
    // The lambdas capture nothing, so each converts to the plain function pointer. The last three
    // change how the text looks or behaves but not its measured size, and so must leave the cache
    // alone.
    struct Case {
        const char* what;
        void (*change)(t_object*);
        bool dropped;
    } cases[] = {
        {"settext", [](t_object* x) { textfield_settext((t_textfield*)x, "other"); }, true},
        {"gettextptr", [](t_object* x) { char* p; textfield_gettextptr((t_textfield*)x, &p, nullptr); }, true},
        {"getptr", [](t_object* x) { textfield_getptr((t_textfield*)x); }, true},
        {"textmargins", [](t_object* x) { textfield_set_textmargins(x, 1, 1, 1, 1); }, true},
        {"wordwrap", [](t_object* x) { textfield_set_wordwrap(x, 1); }, true},
        {"useellipsis", [](t_object* x) { textfield_set_useellipsis(x, 0); }, true},
        {"justification", [](t_object* x) { textfield_set_justification(x, 1); }, true},
        {"textchanged", [](t_object* x) { object_method(x, gensym("textchanged")); }, true},
        {"textcolor", [](t_object* x) { t_jrgba c{0, 0, 1, 1}; textfield_set_textcolor(x, &c); }, false},
        {"readonly", [](t_object* x) { textfield_set_readonly(x, 1); }, false},
        {"emptytext", [](t_object* x) { textfield_set_emptytext(x, gensym("hint")); }, false},
    };
    for (const Case& c : cases) {
        // Measured again before each change, because the case before may have emptied the cache.
        // The assertion below makes sure there is something to drop.
        measure(field(b), 200, 20);
        ASSERT_NE(field(b)->cache_font, nullptr) << c.what;
        c.change(x);
        // A null cache_font is the sign that the cache was dropped.
        EXPECT_EQ(field(b)->cache_font == nullptr, c.dropped) << c.what;
    }
}

TEST_F(TextLayout, MeasurementsRecomputeWhenTheirKeyChanges) {
    TextBox* b = add_box(10, 10, 200, 20);
    textfield_settext(field(b), "ab   ");
    Measured plain = measure(field(b), 200, 20, 0);
    Measured spaces = measure(field(b), 200, 20, 1);   // trailing white space now counts
    EXPECT_GT(spaces.width, plain.width);
    // Going back to the first setting must give the first width again and not the one cached with
    // white space.
    EXPECT_EQ(measure(field(b), 200, 20, 0).width, plain.width);
    // Margins changed after a measurement are used by the next one.
    textfield_set_textmargins(b->box.textfield, 10, 10, 10, 10);
    Measured wide = measure(field(b), 200, 20, 0);
    // Side margins of 10 and 10 replace a total of 8, which adds 12. In the height 20 replaces 6,
    // which adds 14.
    EXPECT_EQ(wide.width, plain.width + 12);
    EXPECT_EQ(wide.height, plain.height + 14);
    // The font is part of the key.
    object_attr_setfloat(b, gensym("fontsize"), 24);
    EXPECT_GT(measure(field(b), 200, 20, 0).height, wide.height);
}

TEST_F(TextLayout, FrozenTextLongerThanTheTextIsMeasured) {
    TextBox* b = add_box(10, 10, 400, 20);
    textfield_settext(field(b), "ab");
    double shortw = measure(field(b), 400, 20).width;
    FrozenText* f = frozen_new("a much longer frozen text");
    b->frozen = (t_object*)f;
    // No notice is sent here: the next measurement must see a frozen text that has newly appeared
    // on the box, even though the text itself was measured just before.
    EXPECT_GT(measure(field(b), 400, 20).width, shortw + 50);
    f->text = "a";   // a shorter one is not (the box tells its field when it changes)
    // Here the object stays the same and only its content changes, so the field has to be told
    // before the shorter text is measured.
    textfield_notifytextchanged(field(b));
    EXPECT_EQ(measure(field(b), 400, 20).width, shortw);
    // The box lets go of the object before it is freed, so its attribute never answers a dead
    // pointer.
    b->frozen = nullptr;
    object_free(f);
}

struct SizeCase {
    const char* name;
    const char* text;
    double lower, upper;
    double width;   // < 0: the measured width at `upper`
};

TEST_F(TextLayout, SizingABoxKeepsItsWidthBetweenTheBounds) {
    // Crossed bounds of 150 and 90 give 150. Empty text ignores the bounds as long as the present
    // width of 80 lies between them, instead of shrinking to the lower one.
    const SizeCase cases[] = {
        {"ShortTextKeepsTheLowerBound", "hi", 100, 100, 100},
        {"LongTextStopsAtTheUpperBound", "a text that is longer than two hundred points when laid out in one line", 50,
         200, 200},
        {"EmptyTextKeepsTheCurrentWidth", "", 10, 500, 80},
        {"TheLowerBoundWinsWhenTheyCross", "hi", 150, 90, 150},
        {"FitsBetween", "fits", 10, 500, -1},
    };
    for (const SizeCase& c : cases) {
        TextBox* b = add_box(10, 20, 80, 20);
        textfield_settext(field(b), c.text);
        textfield_sizeboxtofittext(field(b), gensym("patching_rect"), c.lower, c.upper);
        t_rect r = rect(b);
        // Measured at the width the box ended up with, since the number of wrapped lines, and so
        // the height, depends on it.
        Measured at = measure(field(b), r.width, 20);
        EXPECT_EQ(r.x, 10) << c.name;
        EXPECT_EQ(r.y, 20) << c.name;
        // A text that fits between the bounds takes its own width, measured with trailing white
        // space counted.
        if (c.width >= 0)
            EXPECT_EQ(r.width, c.width) << c.name;
        else
            EXPECT_EQ(r.width, measure(field(b), c.upper, 20, 1).width) << c.name;
        // The height never falls below one em plus margins, which matters for the empty text.
        EXPECT_EQ(r.height, std::max(at.height, at.minheight)) << c.name;
    }
}

TEST_F(TextLayout, OnScreenWidthIsMeasuredFromTheVisibleRightEdge) {
    TextBox* b = add_box(30, 20, 80, 20);
    StandInView* v = add_view();
    v->visible = t_rect{10, 0, 300, 200};
    // The visible area ends at 10 + 300 = 310. Less the box's left edge at 30 and a gap of 5, that
    // leaves 275.
    EXPECT_EQ(jbox_maxonscreenwidth_forview((t_object*)b, (t_object*)v), 10 + 300 - 30 - 5);
    StandInView* pres = add_view(1);
    pres->visible = t_rect{0, 0, 200, 100};
    object_attr_setchar(b, gensym("presentation"), 1);
    double pr[4] = {50, 5, 60, 20};
    object_attr_setdouble_array(b, gensym("presentation_rect"), 4, pr);
    // In a presentation view the left edge comes from the presentation rectangle, 50, which gives
    // 145. The patching rectangle's 30 would give 165.
    EXPECT_EQ(jbox_maxonscreenwidth_forview((t_object*)b, (t_object*)pres), 200 - 50 - 5);
}

// An edited box widens with its text up to the view's edge only with both switches on.
TEST_F(TextLayout, EditedBoxesWidenOnlyWithBothSwitches) {
    const std::string longtext = "a text much wider than the box it starts in";
    // The preference applies to the whole application and the attribute to one field. The last two
    // cases turn off one of them each and expect the width to stay.
    struct Case {
        long pref;
        char attr;
        bool widens;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(preferences_setlong("autofixwidth", c.pref), 0);
        TextBox* b = add_box(20, 20, 60, 20);
        StandInView* v = add_view();
        v->visible = t_rect{0, 0, 200, 300};
        object_attr_setchar(b->box.textfield, gensym("editwhenunlocked"), 1);
        textfield_set_autofixwidth(b->box.textfield, c.attr);
        // Makes v the view in which the text is being edited. The limit is taken from its visible
        // rectangle: 200 - 20 - 5 = 175.
        textfield_seteditview(field(b), (t_object*)v);
        textfield_settext(field(b), "ab");
        // "ab" needs less than 60 points, but a box under edit keeps the width it has.
        EXPECT_EQ(rect(b).width, 60);   // never narrows
        textfield_settext(field(b), longtext.c_str());
        t_rect r = rect(b);
        if (c.widens) {
            // Wrapped at the limit: the right edge stays 5 points short of the visible edge.
            EXPECT_GT(r.width, 150);
            EXPECT_LE(r.width, 200 - 20 - 5);
            textfield_appendtext(field(b), " and then some more words to wrap");
            EXPECT_LE(rect(b).width, 200 - 20 - 5);
            EXPECT_GE(rect(b).width, r.width);   // never narrows
        } else {
            EXPECT_EQ(r.width, 60);
        }
        // Holds in all three cases: a widened box wraps at its limit, and one kept at 60 wraps
        // sooner.
        EXPECT_GT(r.height, 20);   // the height follows the text either way
    }
    // The preference outlives the test, so it is put back to 0 for those that follow.
    preferences_setlong("autofixwidth", 0);
}

// Both switches are on, but no edit view has been set, so the width stays at 60. The height still
// shrinks from 50 to what the one line needs.
TEST_F(TextLayout, NotEditingKeepsTheWidthAndFitsTheHeight) {
    ASSERT_EQ(preferences_setlong("autofixwidth", 1), 0);
    TextBox* b = add_box(20, 20, 60, 50);
    object_attr_setchar(b->box.textfield, gensym("editwhenunlocked"), 1);
    textfield_set_autofixwidth(b->box.textfield, 1);
    textfield_settext(field(b), "one");
    t_rect r = rect(b);
    EXPECT_EQ(r.width, 60);
    EXPECT_EQ(r.height, measure(field(b), 60, 50).height);
    preferences_setlong("autofixwidth", 0);
}

TEST_F(TextLayout, APresentationEditWidensOnlyThePresentationRectangle) {
    ASSERT_EQ(preferences_setlong("autofixwidth", 1), 0);
    TextBox* b = add_box(20, 20, 60, 20);
    object_attr_setchar(b, gensym("presentation"), 1);
    double pr[4] = {40, 10, 60, 20};
    object_attr_setdouble_array(b, gensym("presentation_rect"), 4, pr);
    // The view shows the presentation, and this decides which of the box's two rectangles grows.
    // The limit is 250 - 40 - 5 = 205.
    StandInView* v = add_view(1);
    v->visible = t_rect{0, 0, 250, 300};
    object_attr_setchar(b->box.textfield, gensym("editwhenunlocked"), 1);
    textfield_set_autofixwidth(b->box.textfield, 1);
    textfield_seteditview(field(b), (t_object*)v);
    textfield_settext(field(b), "a text much wider than the box it starts in");
    EXPECT_GT(rect(b, "presentation_rect").width, 150);
    EXPECT_LE(rect(b, "presentation_rect").width, 250 - 40 - 5);
    // The patching rectangle must keep its width, although the box has been widened elsewhere.
    EXPECT_EQ(rect(b).width, 60);
    preferences_setlong("autofixwidth", 0);
}

// ---- painting ----

struct Surface {
    // The order of these two members matters: g is created from s, and members are initialised in
    // the order they are declared. The destructor goes the other way, context before surface.
    t_jsurface* s;
    t_jgraphics* g;
    Surface(int w, int h) : s(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h)), g(jgraphics_create(s)) {}
    ~Surface() {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    // The most opaque pixel in the rectangle, and how many pixels have any coverage.
    t_jrgba strongest(int x0, int y0, int x1, int y1, int* covered) const {
        // Starts fully transparent, so an unpainted area answers alpha 0. The right and bottom
        // bounds are not included in the scan.
        t_jrgba best{0, 0, 0, 0};
        *covered = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                t_jrgba c;
                jgraphics_image_surface_get_pixel(s, x, y, &c);
                if (c.alpha > 0) ++*covered;
                // Edge pixels of smoothed letters are only partly covered, so the most opaque one
                // shows the text's colour best. Among equals the first, from the top left, is
                // kept.
                if (c.alpha > best.alpha) best = c;
            }
        return best;
    }
};

class TextPaint : public TextFieldTest {
protected:
    // The base class goes first, because it starts the kernel that the menu and colour calls need.
    // The colour is created only when it is not yet defined and then set in any case, so the tests
    // see red whichever ran before.
    void SetUp() override {
        TextFieldTest::SetUp();
        jmenu_init();
        t_jrgba grey{0.5, 0.5, 0.5, 1};
        if (!jcolor_lookup(gensym("toolbar_searchbar_emptytext")))
            jcolor_new(gensym("toolbar_searchbar_emptytext"), &empty, &grey, 0, "Empty text", "Toolbar");
        jcolor_setcolor(gensym("toolbar_searchbar_emptytext"), &empty, &grey);
    }
    t_jrgba empty{1, 0, 0, 1};
};

TEST_F(TextPaint, TextEmptyTextAndTheEditedView) {
    // Blue is the field's own colour, green the owner's answer and red the theme's colour for
    // empty text, so the pixel found tells which source was used.
    struct Case {
        const char* name;
        const char* text;
        const char* emptytext;
        bool displaycolor;   // the owner answers "gettextdisplaycolor" with green
        bool editing;        // the view is the one editing the text
        bool painted;
        t_jrgba colour;
    } cases[] = {
        {"TextInTheFieldsColour", "HHHH", "", false, false, true, {0, 0, 1, 1}},
        {"TheOwnersDisplayColour", "HHHH", "", true, false, true, {0, 1, 0, 1}},
        {"EmptyTextInTheThemeColour", "", "type", false, false, true, {1, 0, 0, 1}},
        {"NothingWithoutEmptyText", "", "", false, false, false, {}},
        {"NothingWhileEdited", "HHHH", "", false, true, false, {}},
    };
    for (const Case& c : cases) {
        TextBox* b = add_box(0, 0, 100, 30, true, c.displaycolor ? "kelwtest_colorbox" : "kelwtest_textbox");
        StandInView* v = add_view(0, 1);
        t_jrgba blue{0, 0, 1, 1};
        textfield_set_textcolor(b->box.textfield, &blue);
        // Set on both kinds of box, but the plain one does not answer the message, so its text
        // must stay blue.
        b->displaycolor = t_jrgba{0, 1, 0, 1};
        textfield_settext(field(b), c.text);
        textfield_set_emptytext(b->box.textfield, gensym(c.emptytext));
        // The same view is then both painted and edited in, the one case where existing text must
        // not appear.
        if (c.editing) textfield_seteditview(field(b), (t_object*)v);
        Surface s(100, 30);
        // The context is attached just for this one paint and taken off again before s goes out of
        // scope, so the view never keeps a pointer to a destroyed context.
        patcherview_set_jgraphics((t_object*)v, s.g);
        textfield_paint(field(b), (t_object*)v);
        patcherview_set_jgraphics((t_object*)v, nullptr);
        int covered = 0;
        t_jrgba got = s.strongest(0, 0, 100, 30, &covered);
        if (!c.painted) {
            EXPECT_EQ(covered, 0) << c.name;
            // With nothing painted there is no colour or position to check.
            continue;
        }
        EXPECT_GT(covered, 20) << c.name;
        EXPECT_GT(got.alpha, 0.9) << c.name;
        EXPECT_NEAR(got.red, c.colour.red, 0.05) << c.name;
        EXPECT_NEAR(got.green, c.colour.green, 0.05) << c.name;
        EXPECT_NEAR(got.blue, c.colour.blue, 0.05) << c.name;
        // The text starts at the layout's origin, the top left of the context.
        int left = 0;
        // Only the left 30 points are scanned, to show that the text does not start further in.
        s.strongest(0, 0, 30, 30, &left);
        EXPECT_GT(left, 0) << c.name;
    }
}

TEST_F(TextPaint, AViewWithoutAContextPaintsNothingAndLayoutsReportFailure) {
    TextBox* b = add_box(0, 0, 100, 30);
    StandInView* v = add_view();
    textfield_settext(field(b), "HHHH");
    textfield_paint(field(b), (t_object*)v);   // no context: no crash, nothing to draw into
    // A non-null dummy value, never followed, so the check below can tell that a failed call
    // writes null instead of leaving the pointer as it was.
    t_jtextlayout* l = (t_jtextlayout*)1;
    EXPECT_EQ(textfield_newtextlayout(field(b), (t_object*)v, &l), -1);
    EXPECT_EQ(l, nullptr);
    // A null place for the result is answered with the same failure code.
    EXPECT_EQ(textfield_newtextlayout(field(b), (t_object*)v, nullptr), -1);
    Surface s(100, 30);
    patcherview_set_jgraphics((t_object*)v, s.g);
    EXPECT_EQ(textfield_newtextlayout(field(b), (t_object*)v, &l), 0);
    // Stops here on null, since the layout is measured next.
    ASSERT_NE(l, nullptr);
    double w = 0, h = 0;
    long lines = 0;
    jtextlayout_measuretext(l, 0, -1, 0, &w, &h, &lines);
    EXPECT_GT(w, 10);
    EXPECT_EQ(lines, 1);
    // The layout belongs to the caller, who destroys it while the context it was made for still
    // exists.
    jtextlayout_destroy(l);
    patcherview_set_jgraphics((t_object*)v, nullptr);
}

} // namespace
#endif
