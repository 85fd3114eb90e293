// Painting of the button, toggle and number boxes and of subpatcher inlet and outlet
// boxes through the drawing layer, checked by pixel probes: the colours their attributes
// give, the flash, the cross, the digits, the triangles and the port numbers that follow
// the boxes' order from left to right.
#include "tests/ui/widgets/textfield_fixture.h"
#include "app/kel_patcherclasses_juce.h"

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "objects/ctlbox_impl.h"
#include "patcher/kel_boxservices.h"

#include <string>
#include <vector>

using namespace keltest;

namespace {

// An off-screen ARGB32 image with a drawing context on it. Boxes draw through `g` and the probes
// read the image behind `s`. The destructor releases both, so helpers take a Surface by reference.
struct Surface {
    Surface(int w, int h) : w(w), h(h), s(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h)), g(jgraphics_create(s)) {}
    ~Surface() {
        // The context draws on the surface, so it goes first.
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    juce::Colour at(int x, int y) const { return s->image.getPixelAt(x, y); }
    // Pixels of the rectangle near the colour (each channel within 40 of 255 scale).
    int near(int x0, int y0, int x1, int y1, double r, double g, double b) const {
        // Counts the pixels of a half-open rectangle, so 18, 18, 22, 22 covers 16 of them.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                juce::Colour c = at(x, y);
                // The tolerance lets antialiased or rounded pixels count: a component of 1 accepts
                // 216 to 255, and a component of 0 accepts 0 to 39. Alpha is not compared, so a
                // transparent pixel with zero channels counts as black.
                n += std::abs(c.getRed() - r * 255) < 40 && std::abs(c.getGreen() - g * 255) < 40 &&
                     std::abs(c.getBlue() - b * 255) < 40;
            }
        return n;
    }
    // The rectangle's pixels, to compare two paintings.
    std::vector<uint32_t> pixels(int x0, int y0, int x1, int y1) const {
        std::vector<uint32_t> v;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) v.push_back(at(x, y).getARGB());
        return v;
    }
    int w, h;
    // Must stay declared before `g`: members are initialised in declaration order, and the context
    // is created from this surface.
    t_jsurface* s;
    t_jgraphics* g;
};

// Fixture that sends boxes a paint message with a view whose drawing context is a test surface. It
// adds the toolkit's box classes to the text field fixture and keeps one view for the whole test.
class CtlBoxPaint : public TextFieldTest {
protected:
    void SetUp() override {
        TextFieldTest::SetUp();
        // SetUp runs again for every test, but the static's initialiser runs once per process, so
        // the classes are set up a single time.
        static bool once = [] {
            kel_patcherclasses_toolkit_init();
            return true;
        }();
        (void)once;
        view = add_view(0, 1);
    }
    // Lends the surface's context to the view for one paint message. The context is taken back
    // afterwards because the surface is a local of the test and may be gone before the view is.
    void paint(t_jbox* b, Surface& s) {
        patcherview_set_jgraphics((t_object*)view, s.g);
        object_method(b, gensym("paint"), view);
        patcherview_set_jgraphics((t_object*)view, nullptr);
    }
    // The text goes through "%s", so a percent sign in it would not be read as a conversion.
    t_jbox* box(const std::string& text) { return (t_jbox*)newobject_sprintf(patcher, "%s", text.c_str()); }
    // Sends the value as a float atom to the box's object, where "paint" above goes to the box
    // itself.
    static void send(t_jbox* b, const char* selector, double v) {
        t_atom a;
        atom_setfloat(&a, v);
        object_method_typed(jbox_get_object(b), gensym(selector), 1, &a, nullptr);
    }
    StandInView* view = nullptr;
};

// Three pure primaries, too far apart for one pixel to pass the probe for two of them, so each
// count points to one attribute. The leading space lets the string be appended to a box text.
const char* const kColours = " @bgcolor 0 0 1 1 @color 0 1 0 1 @blinkcolor 1 0 0 1";

} // namespace

TEST_F(CtlBoxPaint, AButtonShowsItsRingAndFlashesInItsBlinkColour) {
    t_jbox* b = box(std::string("@kelclass button @patching_rect 0 0 40 40") + kColours);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(zgetfn((t_object*)b, gensym("paint")), nullptr);
    Surface dark(40, 40);
    paint(b, dark);
    // More than 12 of the 16 pixels must match, which leaves room for a few blended ones.
    EXPECT_GT(dark.near(18, 18, 22, 22, 0, 0, 1), 12) << "the middle shows the background while unlit";
    EXPECT_GT(dark.near(0, 0, 40, 40, 0, 1, 0), 40) << "the ring";
    // The second painting follows the bang directly and goes to a fresh surface, so no pixel of
    // the unlit button can be counted.
    object_method(jbox_get_object(b), gensym("bang"));
    Surface lit(40, 40);
    paint(b, lit);
    EXPECT_GT(lit.near(18, 18, 22, 22, 1, 0, 0), 12) << "the middle flashes";
    object_free(b);
}

TEST_F(CtlBoxPaint, AToggleShowsItsCrossOnlyWhileOn) {
    t_jbox* b = box("@kelclass toggle @patching_rect 0 0 40 40 @bgcolor 0 0 1 1 @checkedcolor 1 1 0 1 "
                    "@uncheckedcolor 0.3 0.3 0.3 1");
    ASSERT_NE(b, nullptr);
    Surface off(40, 40);
    paint(b, off);
    // The unchecked grey of 0.3 is about 77 in red, far below the 216 that yellow needs, so a
    // cross drawn in the unchecked colour does not count here.
    EXPECT_EQ(off.near(0, 0, 40, 40, 1, 1, 0), 0);
    send(b, "set", 1);
    Surface on(40, 40);
    paint(b, on);
    // Both strokes of the cross, near each corner of the middle.
    EXPECT_GT(on.near(10, 10, 16, 16, 1, 1, 0), 4);
    // The top right and bottom left probes lie on one stroke and the top left probe on the other,
    // so a missing stroke fails at least one of them.
    EXPECT_GT(on.near(24, 10, 30, 16, 1, 1, 0), 4);
    EXPECT_GT(on.near(10, 24, 16, 30, 1, 1, 0), 4);
    EXPECT_GT(on.near(18, 2, 22, 6, 0, 0, 1), 8) << "the background between the arms";
    object_free(b);
}

TEST_F(CtlBoxPaint, ANumberBoxShowsItsValueAndWhatIsTyped) {
    t_jbox* b = box("@kelclass number @patching_rect 0 0 80 22 @bgcolor 0 0 0 1 @textcolor 1 1 1 1");
    ASSERT_NE(b, nullptr);
    // Counts from x = 14 so that the arrow at the left edge, drawn in the same white, does not add
    // to the digits.
    auto ink = [&](Surface& s) { return s.near(14, 2, 80, 20, 1, 1, 1); };
    Surface zero(80, 22);
    paint(b, zero);
    send(b, "set", 123456);
    Surface six(80, 22);
    paint(b, six);
    EXPECT_GT(ink(zero), 5);
    // Digits differ in how many pixels they cover, so the test asks for three times the ink and
    // not six.
    EXPECT_GT(ink(six), 3 * ink(zero)) << "six digits against one";
    EXPECT_GT(zero.near(3, 8, 7, 14, 1, 1, 1), 3) << "the arrow at the left edge";
    // Digits typed show in place of the value until Return.
    method key = zgetfn(jbox_get_object(b), gensym("key"));
    ASSERT_NE(key, nullptr);
    ((long (*)(t_object*, t_object*, long, long, long))key)(jbox_get_object(b), (t_object*)view, '7', 0, '7');
    Surface typed(80, 22);
    paint(b, typed);
    // A single typed 7 has less ink than 123456. Had it been added to the old value or ignored,
    // the count would not drop.
    EXPECT_LT(ink(typed), ink(six));
    object_free(b);
}

TEST_F(CtlBoxPaint, InletAndOutletBoxesShowTheirTriangleAndLabel) {
    struct Case {
        const char* kelclass;
        int size;
        // The inlet rows lie in the lower half and the outlet rows in the upper half, so a
        // triangle drawn in the wrong half fails.
        int tip_y;    // a row inside the triangle
        bool label;
    };
    const Case cases[] = {
        {"inlet", 30, 22, true}, {"outlet", 30, 7, true},
        // Narrower than 14: the triangle alone.
        {"inlet", 12, 9, false}, {"outlet", 12, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kelclass) + " " + std::to_string(c.size));
        t_jbox* b = box(std::string("@kelclass ") + c.kelclass + " @patching_rect 0 0 " + std::to_string(c.size) + " " +
                        std::to_string(c.size) + " @tricolor 1 0 0 1");
        ASSERT_NE(b, nullptr);
        ASSERT_NE(zgetfn((t_object*)b, gensym("paint")), nullptr);
        Surface s(c.size, c.size);
        paint(b, s);
        // The window is two by two pixels around the middle column, and three of the four must be
        // red. For size 30 and row 22 it covers x 14 to 15 and y 21 to 22.
        EXPECT_GT(s.near(c.size / 2 - 1, c.tip_y - 1, c.size / 2 + 1, c.tip_y + 1, 1, 0, 0), 2) << "the triangle";
        EXPECT_EQ(s.near(0, 0, 2, 2, 1, 0, 0), 0) << "the corners show the background";
        // The label ("i" or "o" at top level) sits in the half the triangle leaves, in the
        // patcher's inverse text colour: some pixels there lean from the background to it.
        t_jrgba ink{}, bg{};
        object_attr_getjrgba(patcher, gensym("textcolor_inverse"), &ink);
        object_attr_getjrgba(patcher, gensym("bgcolor"), &bg);
        bool inlet = c.kelclass[0] == 'i';
        // Limits the search to the half without the triangle: rows 0 to 14 for an inlet of size
        // 30, rows 15 to 29 for an outlet. A red pixel could also score in the sum below.
        int y0 = inlet ? 0 : c.size / 2, y1 = inlet ? c.size / 2 : c.size, labelled = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < c.size; ++x) {
                juce::Colour p = s.at(x, y);
                // Projects the pixel's distance from the background onto the direction to the text
                // colour. The background itself gives 0. With a background of 0.2 grey and ink of
                // 0.9 grey, full ink gives 3 * 0.7 * 0.7 = 1.47 and a pixel a tenth of the way
                // gives 0.147, still above the limit.
                double toward = (p.getFloatRed() - bg.red) * (ink.red - bg.red) + (p.getFloatGreen() - bg.green) * (ink.green - bg.green) +
                                (p.getFloatBlue() - bg.blue) * (ink.blue - bg.blue);
                labelled += toward > 0.05;
            }
        if (c.label) EXPECT_GT(labelled, 3);
        else EXPECT_EQ(labelled, 0);
        object_free(b);
    }
}

TEST_F(CtlBoxPaint, PortNumbersFollowTheBoxesFromLeftToRight) {
    // "obj-1" names both the outer box and the first inlet, so each lookup must go to the right
    // patcher.
    const char* text = R"({"patcher":{"boxes":[{"box":{"kelclass":"newobj","text":"p three","id":"obj-1",
        "patching_rect":[10,10,80,22],"patcher":{"boxes":[
        {"box":{"kelclass":"inlet","id":"obj-1","patching_rect":[10,10,30,30]}},
        {"box":{"kelclass":"inlet","id":"obj-2","patching_rect":[60,10,30,30]}},
        {"box":{"kelclass":"inlet","id":"obj-3","patching_rect":[110,10,30,30]}}],"lines":[]}}}],"lines":[]}})";
    t_jpatcher* outer = jpatcher_load_text(text, std::strlen(text), "ports");
    ASSERT_NE(outer, nullptr);
    // The object inside the "p three" box is the inner patcher.
    t_jpatcher* sub = (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(outer, gensym("obj-1")));
    ASSERT_NE(sub, nullptr);
    StandInView* v = view;
    auto label = [&](const char* id) {
        t_jbox* b = jpatcher_getboxfromid(sub, gensym(id));
        Surface s(30, 30);
        patcherview_set_jgraphics((t_object*)v, s.g);
        object_method(b, gensym("paint"), v);
        patcherview_set_jgraphics((t_object*)v, nullptr);
        // Keeps rows 0 to 14 only, the half above the inlet's triangle, where the number is drawn.
        return s.pixels(0, 0, 30, 15);
    };
    std::vector<uint32_t> one = label("obj-1"), two = label("obj-2"), three = label("obj-3");
    EXPECT_NE(one, two);
    EXPECT_NE(two, three);
    EXPECT_NE(one, three);
    // Moved to the far left, the third shows 1 and the first 2.
    jbox_set_patching_position(jpatcher_getboxfromid(sub, gensym("obj-3")), 0, 10);
    // Indices count from 1. After the move the boxes stand at x = 0, 10 and 60, in the order
    // obj-3, obj-1, obj-2.
    EXPECT_EQ(jinlet_getindex((t_object*)jpatcher_getboxfromid(sub, gensym("obj-3"))), 1);
    // Exact equality works because the boxes have the same size and differ only in their number,
    // so a 1 painted by obj-3 must give the pixels obj-1 gave before.
    EXPECT_EQ(label("obj-3"), one);
    EXPECT_EQ(label("obj-1"), two);
    object_free(outer);
}
