// Resize handles: the square's size under zoom, where each place mode puts it on the
// border line, the cursor of each action mode, following the box when it moves, the
// mouse events handed on, and the square's look by pixel probes.
#include "tests/ui/widgets/textfield_fixture.h"
#include "app/kel_patcherclasses_juce.h"

#include "patcher/kel_boxservices.h"
#include "patcher/kel_boxsizing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>
#include <vector>

using namespace keltest;

namespace {

// The canvas as the handles see it: world and canvas coordinates agree, and the layer
// shows canvas units scaled by the zoom.
struct Host : kel::BoxSizingHost {
    // The two components are never made parent and child. The layer is where the handles live, and
    // the box component just supplies bounds, read as canvas units.
    juce::Component boxComp, layer;
    // Null means the handles get no draw parameters and so work without a border. A test that
    // points this at a box must clear it before freeing that box.
    t_jbox* b = nullptr;
    double zoom = 1, marginValue = 0;
    bool present = false;
    // Calls from the handles land here as short strings in the order they came, so one vector
    // comparison checks names, arguments and order together.
    std::vector<std::string> calls;
    juce::Component& boxComponent() override { return boxComp; }
    t_jbox* box() override { return b; }
    t_object* view() override { return nullptr; }
    double zoomFactor() override { return zoom; }
    double margin() override { return marginValue; }
    juce::Rectangle<double> worldRect() override { return boxComp.getBounds().toDouble(); }
    juce::Point<double> worldToCanvas(juce::Point<double> p) override { return p; }
    juce::Component* hideWhenDraggingLayer() override { return &layer; }
    // Scales first and then rounds outwards, so a fractional square never loses a part: at zoom 1,
    // x 153.5 with width 8 becomes 153 to 162.
    juce::Rectangle<int> canvasToLayer(juce::Rectangle<double> r) override {
        return (r * zoom).getSmallestIntegerContainer();
    }
    bool presentation() override { return present; }
    void boxMouseDown(const juce::MouseEvent&, long hit, long mode) override {
        calls.push_back("down " + std::to_string(hit) + " " + std::to_string(mode));
    }
    void boxMouseDrag(const juce::MouseEvent&) override { calls.push_back("drag"); }
    void boxMouseUp(const juce::MouseEvent&) override { calls.push_back("up"); }
    void showHint(const char* set, const char* name) override { calls.push_back(std::string("hint ") + set + " " + name); }
    void clearHint() override { calls.push_back("clear"); }
};

class BoxSizing : public TextFieldTest {
protected:
    // The static initialiser registers the toolkit's box classes once per process, while the host
    // is built anew for each test. The base set-up has to run first.
    void SetUp() override {
        TextFieldTest::SetUp();
        static bool once = [] {
            kel_patcherclasses_toolkit_init();
            return true;
        }();
        (void)once;
        host.layer.setBounds(0, 0, 400, 300);
        // In canvas units the box spans 100,50 to 160,70. The expected numbers in the tests below
        // are worked out from these edges.
        host.boxComp.setBounds(100, 50, 60, 20);
    }
    struct Place {
        double x, y, w, h;
    };
    // Asks the static placement function directly, so no handle component has to exist; the mode
    // here is the place around the box, not the action.
    Place place(int mode) {
        Place p{};
        kel::BoxSizingComponent::getBoundsCanvasRelativeForBox(host, mode, &p.x, &p.y, &p.w, &p.h);
        return p;
    }
    Host host;
};

} // namespace

TEST_F(BoxSizing, SquareSizeNeverBelowTwoScreenPixels) {
    // The side is 8 canvas units until that would show as less than 2 pixels, and from there it is
    // 2 divided by the zoom: 2 / 0.2 = 10 and 2 / 0.1 = 20. At 0.25 both rules give 8, which marks
    // the turning point.
    const struct {
        double zoom, side;
    } cases[] = {{1, 8}, {2, 8}, {0.25, 8}, {0.2, 10}, {0.1, 20}};
    for (auto& c : cases) {
        host.zoom = c.zoom;
        EXPECT_DOUBLE_EQ(kel::BoxSizingComponent::getSquareSizeForBox(host), c.side) << c.zoom;
    }
}

TEST_F(BoxSizing, PlacesCentreTheSquareOnTheBorderLine) {
    // Without a border (and no box: no draw parameters) the corners sit on the box's corners.
    struct Case {
        int mode;
        double x, y;
    };
    host.marginValue = 2;   // box 100,50 60x20 inset by 2: 102,52 56x16
    // Modes run clockwise from the top left corner. Each position is a point on the inset
    // rectangle less half the side of 8: mode 0 is 102 - 4 = 98, mode 1 is the middle 130 - 4 =
    // 126, and mode 4 is 158 - 4, 68 - 4 = 154, 64.
    const Case noborder[] = {
        {0, 98, 48}, {1, 126, 48}, {2, 154, 48}, {3, 154, 56},
        {4, 154, 64}, {5, 126, 64}, {6, 98, 64}, {7, 98, 56},
    };
    for (const Case& c : noborder) {
        Place p = place(c.mode);
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.mode;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.mode;
        EXPECT_DOUBLE_EQ(p.w, 8);
        EXPECT_DOUBLE_EQ(p.h, 8);
    }
    // With a border of 1 the corners move half a unit inwards; the middles of the
    // edges move only across.
    TextBox* tb = add_box(100, 50, 60, 20);
    // The table below holds for a thickness of exactly 1, so this stops the test early should the
    // fixture's box ever draw another border.
    t_jboxdrawparams params{};
    jbox_getdrawparams(&tb->box, nullptr, &params);
    ASSERT_EQ(params.d_borderthickness, 1.0f);
    host.b = &tb->box;
    // Half the border is 0.5. Mode 2 sits at 158 - 0.5 - 4 = 153.5 across and 52 + 0.5 - 4 = 48.5
    // down, while mode 1 keeps its 126 across because the middle of an edge does not shift along
    // it.
    const Case border[] = {
        {0, 98.5, 48.5}, {1, 126, 48.5}, {2, 153.5, 48.5}, {3, 153.5, 56},
        {4, 153.5, 63.5}, {5, 126, 63.5}, {6, 98.5, 63.5}, {7, 98.5, 56},
    };
    for (const Case& c : border) {
        Place p = place(c.mode);
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.mode;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.mode;
    }
    // A box drawn without a border gives 0.
    t_jbox* bar = (t_jbox*)newobject_sprintf(patcher, "@kelclass rectbar @patching_rect 100 50 60 20");
    // With a thickness of 0 the half-border shift vanishes, so mode 0 is back at 98, as it was
    // without a box.
    ASSERT_NE(bar, nullptr);
    host.b = bar;
    EXPECT_DOUBLE_EQ(place(0).x, 98);
    // The host lets go of the box before it is freed, so no later placement can read a dead
    // object.
    host.b = nullptr;
    object_free(bar);
}

TEST_F(BoxSizing, CursorsByActionModeAndPlaceBySeparateMode) {
    using C = juce::MouseCursor;
    // Indexed by mode. Opposite places share a cursor, since they stretch along the same line:
    // modes 0 and 4 lie on one diagonal, 2 and 6 on the other, so the second half of the table
    // repeats the first.
    const C::StandardCursorType want[8] = {C::BottomRightCornerResizeCursor, C::UpDownResizeCursor,
                                           C::BottomLeftCornerResizeCursor,  C::LeftRightResizeCursor,
                                           C::BottomRightCornerResizeCursor, C::UpDownResizeCursor,
                                           C::BottomLeftCornerResizeCursor,  C::LeftRightResizeCursor};
    for (int m = 0; m < 8; ++m) EXPECT_EQ(kel::BoxSizingComponent::cursorForMode(m), want[m]) << m;
    // A corner handle that only changes the width.
    kel::BoxSizingComponent handle(host, 3, 4);
    // The constructor takes the action mode first and the place mode second. The cursor follows
    // the action, 3, while the bounds follow the place, 4: corner 160,70 less 4 each way gives
    // 156,66, as the margin is 0 here.
    EXPECT_EQ(handle.getMouseCursor(), juce::MouseCursor(C::LeftRightResizeCursor));
    EXPECT_EQ(handle.getBounds(), juce::Rectangle<int>(156, 66, 8, 8)) << "bottom-right corner";
    EXPECT_EQ(handle.getParentComponent(), &host.layer);
    EXPECT_FALSE(handle.getWantsKeyboardFocus());
    EXPECT_FALSE(handle.getMouseClickGrabsKeyboardFocus());
}

TEST_F(BoxSizing, HandlesFollowTheirBoxAndHandOnTheMouse) {
    kel::BoxSizingComponent handle(host, 4, 4);
    juce::Component* before = &handle;
    // The test calls nothing on the handle after this, so the handle must react to the box
    // component's own change. The new corner is 260,120, which puts the square at 256,116; after
    // the resize the corner is 300,140.
    host.boxComp.setBounds(200, 100, 60, 20);
    EXPECT_EQ(handle.getBounds(), juce::Rectangle<int>(256, 116, 8, 8));
    host.boxComp.setSize(100, 40);
    EXPECT_EQ(handle.getBounds(), juce::Rectangle<int>(296, 136, 8, 8));
    EXPECT_EQ(host.layer.getChildComponent(0), before);

    auto* source = juce::Desktop::getInstance().getMouseSource(0);
    ASSERT_NE(source, nullptr);
    // One hand-made event serves for the five calls below. What matters is which handler is
    // called, as the host ignores the event's contents.
    juce::MouseEvent e(*source, {1.0f, 1.0f}, {}, juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &handle, &handle,
                       juce::Time::getCurrentTime(), {1.0f, 1.0f}, juce::Time::getCurrentTime(), 1, false);
    handle.mouseEnter(e);
    handle.mouseDown(e);
    handle.mouseDrag(e);
    handle.mouseUp(e);
    handle.mouseExit(e);
    // The numbers after "down" are the hit and then the action mode. Both are 4 in this case, so
    // the order of the two arguments does not show here.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"hint jpatcher growbox", "down 4 4", "drag", "up", "clear"}));
}

TEST_F(BoxSizing, TheSquareIsWhiteWithAnOutline) {
    // Indexed by the presentation flag, so the two outlines can be compared once both passes are
    // done.
    int edge_red[2] = {0, 0};
    for (bool presentation : {false, true}) {
        host.present = presentation;
        kel::BoxSizingComponent handle(host, 0, 0);
        // The image starts cleared to transparent, so whatever alpha the probes find was put there
        // by paint.
        juce::Image img(juce::Image::ARGB, 8, 8, true);
        {
            // The graphics context ends with this inner block, before the pixels are read back.
            juce::Graphics g(img);
            handle.paint(g);
        }
        juce::Colour inside = img.getPixelAt(4, 4);
        // 0.7 of 255 is about 178; the tolerance of 2 leaves room for rounding.
        EXPECT_NEAR(inside.getAlpha(), 178, 2);   // white at 0.7
        EXPECT_GT(inside.getRed(), 245);
        juce::Colour edge = img.getPixelAt(1, 4);
        EXPECT_LT(edge.getRed(), 200) << "the outline is dark";
        edge_red[presentation] = edge.getRed();
        EXPECT_LT(img.getPixelAt(7, 7).getAlpha(), 128) << "the square ends half a pixel before its side";
    }
    // In presentation mode the outline is black; otherwise black at half strength.
    EXPECT_LT(edge_red[1], edge_red[0]);
}
