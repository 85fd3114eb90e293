// The drawing test box in a patcher: every painter draws into an offscreen surface,
// the transform, background pattern and colour stops change what is painted, and
// images and SVG files are read by message.
#include "tests/graphics/graphics_fixture.h"
#include <memory>
#include "tests/graphics/message_fixture.h"

#include "data/dictionary.h"
#include "sched/kel_qelem.h"
#include "tests/app/xdisplay.h"
#include "ui/widgets/interaction/kel_desktopui.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/textfield_fixture.h"

// Registers the box's class; SetUp calls it before the first newobject_sprintf that names
// jgraphics_tester.
extern "C" KEL_API void jgraphics_tester_initclass(void);

using namespace gfxtest;

namespace {

// Gives each test one 128 by 128 box in the fixture's patcher. A test sends the box messages,
// calls painted() and probes the pixels of the canvas it gets back. The box keeps its settings
// from one paint to the next while each painted() canvas is new, so a difference between two
// canvases comes from the messages sent between them.
class Tester : public keltest::TextFieldTest {
protected:
    // The base class goes first because the temp folder, the patcher and the view used below come
    // from it. The class has to be registered before a box of it can be made.
    void SetUp() override {
        TextFieldTest::SetUp();
        jgraphics_tester_initclass();
        // The image painters find Kel's demonstration picture along the search path.
        juce::File(juce::String(std::getenv("KEL_TEST_SOURCE_DIR")) + "/resources/media/prototypes1.png")
            .copyFileTo(tempFolder().getChildFile("prototypes1.png"));
        view = add_view();
        box = (t_jbox*)newobject_sprintf(patcher, "@kelclass jgraphics_tester @patching_rect 10 10 128 128");
        ASSERT_NE(box, nullptr);
        box->state &= ~JBOX_STATE_DEFERRED;
    }
    // Undoes SetUp in reverse: the box, made last, is freed before the base class's own teardown
    // runs.
    void TearDown() override {
        object_free(box);
        TextFieldTest::TearDown();
    }
    // Paints the box into a fresh surface of its size, as a view does.
    void paint(Canvas& c) {
        // The view only borrows the canvas's context. It must be set before the paint message,
        // which is handed nothing but the view, and it is set back to null afterwards because the
        // canvas may be gone before the next paint.
        patcherview_set_jgraphics((t_object*)view, c.g);
        object_method(box, gensym("paint"), view);
        patcherview_set_jgraphics((t_object*)view, nullptr);
    }
    // A fresh surface with the box painted into it.
    std::unique_ptr<Canvas> painted(int w = 128) {
        // The width changes only the canvas; the box stays 128 wide. A wider canvas leaves room to
        // probe a shape that a transform has pushed past the box's right edge.
        auto c = std::make_unique<Canvas>(w, 128);
        paint(*c);
        return c;
    }
    // Measures the same 128 by 128 area on any canvas, so the results of two paints can be
    // compared with each other.
    int inked(Canvas& c) { return c.covered(0, 0, 128, 128); }
    int inked(const std::unique_ptr<Canvas>& c) { return inked(*c); }
    keltest::StandInView* view = nullptr;
    t_jbox* box = nullptr;
};

} // namespace

TEST_F(Tester, ClassAndDefaultSize) {
    t_rect r{};
    jbox_get_patching_rect(box, &r);
    EXPECT_EQ(r.width, 128);
    // No patching_rect is given here, so the size read back can only come from the class.
    auto* plain = (t_jbox*)newobject_sprintf(patcher, "@kelclass jgraphics_tester");
    ASSERT_NE(plain, nullptr);
    jbox_get_patching_rect(plain, &r);
    EXPECT_EQ(r.width, 128) << "the class's default rectangle";
    EXPECT_EQ(r.height, 128);
    object_free(plain);
    auto c = painted();
    EXPECT_EQ(inked(c), 0) << "no painter chosen yet";
}

TEST_F(Tester, EveryPainterDrawsWithoutError) {
    // Has to exist before the first paint, so that an error posted by any painter in the loop is
    // still there to be read at the end.
    keltest::PostCapture posts;
    int blank = 0;
    // The painters are numbered 0 to 30; the next test uses 31 and -1 as the nearest numbers
    // outside that range.
    for (int i = 0; i < 31; ++i) {
        SCOPED_TRACE(i);
        send(box, "int", std::to_string(i).c_str());
        auto c = painted();
        paint(*c);   // twice: the scrolling painter keeps its surface between paints
        blank += inked(c) == 0;
        EXPECT_GT(inked(c), 40) << "painter " << i << " left the box (nearly) empty";
    }
    EXPECT_EQ(blank, 0);
    // A painter can leave enough ink and still post an error, so each captured error is turned
    // into a failure of its own.
    for (const std::string& t : posts.texts(POST_KIND_ERROR)) ADD_FAILURE() << t;
}

TEST_F(Tester, PainterIndexAndPaintMethod) {
    send(box, "int", "17");   // the clock
    auto clock = painted();
    const int clockInk = inked(clock);
    // An index outside 0 to 30 is ignored and not clamped: with painter 17 chosen, both 31 and -1
    // must give the same amount of ink as before.
    for (const char* keep : {"31", "-1"}) {
        send(box, "int", keep);
        auto c = painted();
        EXPECT_EQ(inked(c), clockInk) << keep << " keeps the painter";
    }
    send(box, "paintmeth", "rectangle");
    auto rect = painted();
    // A tenth of 128 is 12.8, so the top edge of the square falls on row 13. The empty centre
    // shows that the square is stroked and not filled.
    EXPECT_GT(rect->alpha(64, 13), 200) << "the square's top edge";
    EXPECT_EQ(rect->alpha(64, 64), 0);
    // Green 0.5 becomes 127.5 of 255 and is rounded to the 128 expected below.
    send(box, "setpattern", "0 0.5 0 1");
    send(box, "paintmeth", "circle");
    auto bg = painted();
    EXPECT_EQ(bg->at(64, 64).g, 128) << "only the background pattern";
    // Row 13 carried the rectangle's edge before; plain pattern green there shows that the earlier
    // painter no longer draws.
    EXPECT_EQ(bg->at(64, 13).g, 128);
}

TEST_F(Tester, TransformsAndAutoscale) {
    // The rectangle painter's square (inset by a tenth) under each transform: a pixel on
    // its outline is inked, one where it would be without the transform is not.
    struct Case {
        const char* sel;
        const char* args;
        int canvas, onx, ony, offx, offy;
    };
    // Untransformed, the square runs from 12.8 to 115.2 on both axes. Moved by 30 it spans x 42.8
    // to 145.2, so x 94 is the middle of its top edge and the canvas must be wider than 128. A
    // quarter turn about the centre maps it onto itself, leaving an edge at x 13. Halved it spans
    // 6.4 to 57.6, so 32, 6 is on its top edge and the old bottom edge at 115 is empty.
    const Case cases[] = {
        {"translate", "30 0", 200, 94, 13, 64, 20},
        {"rotate", "90 64 64", 128, 13, 64, 64, 64},
        {"scale", "0.5 0.5", 128, 32, 6, 64, 115},
        {"autoscale", "1", 128, 64, 13, 64, 64},
    };
    send(box, "int", "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sel);
        // The box keeps its transform between messages, so without this each case would add to the
        // one before it.
        send(box, "identity");
        send(box, c.sel, c.args);
        auto canvas = painted(c.canvas);
        EXPECT_GT(canvas->alpha(c.onx, c.ony), 200);
        EXPECT_EQ(canvas->alpha(c.offx, c.offy), 0);
    }
}

TEST_F(Tester, GradientNeedsTwoStops) {
    // The gradient line runs from x 0 to x 128. Each stop below gives an offset along it, then
    // red, green, blue and alpha.
    send(box, "setpattern", "linear 0 0 128 0");
    send(box, "addcolorstop", "0 1 0 0 1");
    auto one = painted();
    EXPECT_EQ(inked(one), 0) << "one stop: no gradient";
    send(box, "addcolorstop", "1 0 0 1 1");
    auto two = painted();
    EXPECT_GT(two->at(2, 64).r, 200);
    EXPECT_GT(two->at(125, 64).b, 200);
    // The translation applies to the point looked up in the pattern, so x 40 now shows the colour
    // from x 104. Red there falls from about 255 * (1 - 40/128) = 175 to about 255 * (1 - 104/128)
    // = 48.
    send(box, "patterntranslate", "64 0");
    auto shifted = painted();
    EXPECT_LT(shifted->at(40, 64).r, two->at(40, 64).r - 60) << "the pattern's own transform moves the gradient";
    send(box, "clearcolorstops");
    auto none = painted();
    EXPECT_EQ(inked(none), 0);
    // The shift of 64 outlives the cleared stops and would otherwise move the centre of the radial
    // pattern too.
    send(box, "patternidentity");
    send(box, "setpattern", "radial 64 64 0 64 64 64");
    send(box, "addcolorstop", "0 1 1 1 1");
    send(box, "addcolorstop", "1 0 0 0 1");
    auto radial = painted();
    EXPECT_GT(radial->at(64, 64).r, 200);
    // This point is 62 from the centre of a gradient with radius 64, so almost black: 255 * (1 -
    // 62/64) is about 8.
    EXPECT_LT(radial->at(64, 2).r, 60);
    send(box, "setpattern", "image");
    auto word = painted();
    EXPECT_EQ(inked(word), 0);
}

TEST_F(Tester, ReadsImagesAndSvgFiles) {
    auto* img = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 8, 8);
    t_jgraphics* g = jgraphics_create(img);
    jgraphics_set_source_rgb(g, 0, 0, 1);
    jgraphics_paint(g);
    jgraphics_destroy(g);
    ASSERT_EQ(jgraphics_image_surface_writepng(img, "blue.png", kTempPath, 72), 0);
    jgraphics_surface_destroy(img);
    // The capital extension checks that an SVG is recognised whatever the case of its name. The
    // left 8 pixels are green and the right 8 blue, which lets the probes tell where in a tile
    // they are.
    tempFolder().getChildFile("dot.SVG").replaceWithText(
        "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='8' height='16' fill='#00ff00'/>"
        "<rect x='8' width='8' height='16' fill='#0000ff'/></svg>");

    send(box, "read", "blue.png");
    for (int i = 0; i < 20; ++i) sched_dequeue();   // the read waits in the low-priority queue
    auto c = painted();
    // The picture is only 8 by 8, so blue at 100, 100 is possible only if it was enlarged.
    EXPECT_EQ(c->at(100, 100).b, 255) << "the image scaled to the box";
    send(box, "read", "dot.SVG");
    for (int i = 0; i < 20; ++i) sched_dequeue();
    auto s = painted();
    EXPECT_EQ(s->at(4, 4).g, 255);
    // With tiles 16 wide, x 20 is column 4 of the second tile and so green again, while x 12 is in
    // the blue half of the first.
    EXPECT_EQ(s->at(20, 4).g, 255) << "the SVG repeats across the box";
    EXPECT_EQ(s->at(12, 4).b, 255);
    keltest::PostCapture posts;
    send(box, "read", "nothere.png");
    for (int i = 0; i < 20; ++i) sched_dequeue();
    EXPECT_TRUE(posts.contains("can't find nothere.png"));
}

TEST_F(Tester, TextAndParameters) {
    send(box, "int", "24");
    send(box, "settext", "W");
    auto w = painted();
    send(box, "settext", "WWWWWW");
    auto ws = painted();
    EXPECT_GT(inked(ws), inked(w)) << "the layout painter shows the tester's text";
    send(box, "param1", "0.5");
    // Entering with each kind of cursor code; a view without a component on screen takes none.
    auto enter = (void* (*)(t_object*, t_object*, t_pt, long))zgetfn((t_object*)box, gensym("mouseenter"));
    ASSERT_NE(enter, nullptr);
    // Nothing is asserted about the cursor itself; the loop passes when each code, negative or
    // positive, gets through the mouse method.
    for (const char* code : {"-2", "3", "-1", "40"}) {
        send(box, "setmouse", code);
        enter((t_object*)box, (t_object*)view, t_pt{5, 5}, 0);
    }
    send(box, "size", "64 32");
    t_rect r{};
    jbox_get_patching_rect(box, &r);
    EXPECT_EQ(r.width, 64);
    EXPECT_EQ(r.height, 32);
}

namespace {

// A window standing in for the patcher canvas: its paint lends its context to the view
// and has the box paint, as a patcher view does for each box.
struct BoxWindow {
    t_object ob;
    t_jdesktopui* window;
    t_object* view;
    t_jbox* box;
};
t_class* s_boxwindow = nullptr;

// Runs whenever the window draws. The white ground matters to the test: a pixel the painter leaves
// alone reads as bright red channel, an inked one as dark.
void boxwindow_paint(BoxWindow* x, t_jdesktopui* w) {
    t_jgraphics* g = jdesktopui_get_jgraphics(w);
    if (!g) return;
    jgraphics_set_source_rgb(g, 1, 1, 1);
    jgraphics_paint(g);
    patcherview_set_jgraphics(x->view, g);
    object_method(x->box, gensym("paint"), x->view);
    patcherview_set_jgraphics(x->view, nullptr);
}

} // namespace

TEST_F(Tester, PainterShowsInAWindow) {
    KEL_NEEDS_DISPLAY("Tester.PainterShowsInAWindow");
    // The class outlives the test, so it is registered only on the first run in a process.
    if (!s_boxwindow) {
        s_boxwindow = class_new("kelgtest_boxwindow", nullptr, nullptr, sizeof(BoxWindow), nullptr, 0);
        class_addmethod(s_boxwindow, (method)boxwindow_paint, "paint", A_CANT, 0);
        class_register(gensym("nobox"), s_boxwindow);
    }
    auto* host = (BoxWindow*)object_alloc(s_boxwindow);
    // The view and box must be in place before the window is made, because its paint method uses
    // both.
    host->view = (t_object*)view;
    host->box = box;
    send(box, "int", "20");   // the doughnut: two squares, their overlap left out
    t_rect r{300, 200, 128, 128};
    host->window = jdesktopui_new((t_object*)host, (t_jdesktopui_flags)0, &r);
    jdesktopui_setvisible(host->window, 1);
    // Showing a window takes some turns of the message loop, so the snapshot waits until it is on
    // screen.
    xdisplay::pump_until([&] { return host->window->isShowing(); });
    juce::Image shot = host->window->createComponentSnapshot(host->window->getLocalBounds());
    EXPECT_LT(shot.getPixelAt(10, 10).getRed(), 40) << "the first square";
    EXPECT_GT(shot.getPixelAt(64, 64).getRed(), 220) << "the even-odd hole where they overlap";
    EXPECT_LT(shot.getPixelAt(120, 120).getRed(), 40) << "the second square";
    EXPECT_GT(shot.getPixelAt(120, 10).getRed(), 220) << "outside both";
    // The window goes before the host, since its paint method reads the host's fields.
    jdesktopui_destroy(host->window);
    object_free(host);
}
