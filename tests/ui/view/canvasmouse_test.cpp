// Mouse gestures on an unlocked canvas, by events handed to its components: the rubber
// band, Shift-clicks, dragging the selection (one undo step) and drawing a cord.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// An interface box that records the presses its object hears.
struct Clicker {
    t_jbox box;
};
t_class* s_clicker = nullptr;
struct Heard {
    std::string sel;
    double x, y;
    long mods;
};
std::vector<Heard> s_heard;

void* clicker_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    Clicker* x = (Clicker*)object_alloc(s_clicker);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void clicker_free(Clicker* x) { jbox_free(&x->box); }
void clicker_down(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mousedown", pt.x, pt.y, mods}); }
void clicker_drag(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mousedrag", pt.x, pt.y, mods}); }
void clicker_up(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mouseup", pt.x, pt.y, mods}); }

void clicker_class() {
    if (s_clicker) return;
    s_clicker = class_new("kvtest_clicker", M(clicker_new), M(clicker_free), sizeof(Clicker), nullptr, A_GIMME, 0);
    jbox_initclass(s_clicker, 0);
    class_addmethod(s_clicker, M(clicker_down), "mousedown", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_drag), "mousedrag", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_up), "mouseup", A_CANT, 0);
    class_register(gensym("box"), s_clicker);
}

class CanvasMouse : public CanvasTest {
protected:
    juce::MouseEvent event(juce::Component* c, int px, int py, juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), juce::Point<float>(),
                                juce::Time::getCurrentTime(), 1, false);
    }
    // A press at canvas point (x, y) on c, dragged by (dx, dy) pixels, and released. The
    // pointer is followed in the content component, as a box under it may move.
    void drag(juce::Component* c, double x, double y, int dx, int dy, juce::ModifierKeys mods = {}) {
        juce::Component* content = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        auto at = [&](int ox, int oy, juce::ModifierKeys m) {
            juce::Point<int> p = c->getLocalPoint(content, juce::Point<int>(px + ox, py + oy));
            return event(c, p.x, p.y, m);
        };
        juce::ModifierKeys held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        c->mouseDown(at(0, 0, held));
        for (int k = 1; k <= 4 && (dx || dy); k++) c->mouseDrag(at(dx * k / 4, dy * k / 4, held));
        c->mouseUp(at(dx, dy, mods));
    }
    juce::Component* boxc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    bool selected(const char* id) { return canvas()->isBoxSelected(canvas()->boxComponentFromBox(box(id))); }
    t_object* controller() { return jpatcher_get_controller(patcher); }
};

} // namespace

TEST_F(CanvasMouse, RubberBandAndShiftClicksSelect) {
    show(fixture_text());
    // From above the first box to inside the second: both are touched, the third is not.
    drag(canvas()->getContentComponent(), 20, 20, 60, 100);
    EXPECT_TRUE(selected("obj-1"));
    EXPECT_TRUE(selected("obj-2"));
    EXPECT_FALSE(selected("obj-3"));
    // Shift-click takes a selected box out at the release, and puts it back.
    drag(boxc("obj-1"), 60, 40, 0, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE(selected("obj-1"));
    EXPECT_TRUE(selected("obj-2"));
    drag(boxc("obj-1"), 60, 40, 0, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE(selected("obj-1"));
    // A plain click on a box selects it alone; one on empty canvas selects nothing.
    drag(boxc("obj-3"), 50, 200, 0, 0);
    EXPECT_FALSE(selected("obj-1"));
    EXPECT_TRUE(selected("obj-3"));
    drag(canvas()->getContentComponent(), 300, 250, 0, 0);
    EXPECT_FALSE(selected("obj-3"));
    // Shift on the band toggles against the selection at its start.
    drag(boxc("obj-1"), 60, 40, 0, 0);
    drag(canvas()->getContentComponent(), 20, 20, 60, 100, juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE(selected("obj-1"));
    EXPECT_TRUE(selected("obj-2"));
}

TEST_F(CanvasMouse, DraggingTheSelectionMovesItInOneUndoStep) {
    for (double zoom : {1.0, 2.0}) {
        show(fixture_text());
        canvas()->ZoomTo(zoom);
        t_rect a0 = rect("obj-1"), b0 = rect("obj-2"), c0 = rect("obj-3");
        drag(canvas()->getContentComponent(), 20, 20, (int)(60 * zoom), (int)(100 * zoom));
        ASSERT_TRUE(selected("obj-1") && selected("obj-2"));
        ASSERT_NE(controller(), nullptr);
        long before = jpatchercontroller_topserialnumber(controller());
        drag(boxc("obj-2"), 80, 120, 40, 40);
        EXPECT_DOUBLE_EQ(rect("obj-1").x, a0.x + 40 / zoom) << zoom;
        EXPECT_DOUBLE_EQ(rect("obj-1").y, a0.y + 40 / zoom) << zoom;
        EXPECT_DOUBLE_EQ(rect("obj-2").x, b0.x + 40 / zoom) << zoom;
        EXPECT_DOUBLE_EQ(rect("obj-3").x, c0.x) << zoom;
        EXPECT_NE(jpatchercontroller_topserialnumber(controller()), before);
        ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
        EXPECT_DOUBLE_EQ(rect("obj-1").x, a0.x) << zoom;
        EXPECT_DOUBLE_EQ(rect("obj-2").y, b0.y) << zoom;
        EXPECT_FALSE(jpatchercontroller_canundo(controller())) << "the move was one step";
        TearDown();
    }
}

TEST_F(CanvasMouse, DraggingFromAnOutletToAnInletConnects) {
    show(fixture_text());
    t_rect a = rect("obj-1"), c = rect("obj-3");
    ASSERT_EQ(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0), nullptr);
    // From the middle of the outlet tab to the middle of the inlet tab.
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, (int)(c.x - a.x), (int)(c.y + 1 - (a.y + a.height - 1)));
    EXPECT_NE(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0), nullptr);
    EXPECT_NE(canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0)), nullptr);
    // Nothing moved, and one undo takes the cord away again.
    EXPECT_DOUBLE_EQ(rect("obj-1").x, a.x);
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_EQ(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0), nullptr);
    // A drag from an outlet that ends on empty canvas leaves no cord.
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, 250, 150);
    EXPECT_EQ(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0), nullptr);
}

TEST_F(CanvasMouse, ALockedClickReachesTheObjectInBoxCoordinates) {
    clicker_class();
    auto text = [](int locked) {
        return std::string("{\"patcher\":{\"locked\":") + std::to_string(locked) +
               ",\"boxes\":[{\"box\":{\"kelclass\":\"kvtest_clicker\",\"id\":\"c\",\"patching_rect\":[50,60,80,40]}}]}}";
    };
    for (double zoom : {1.0, 2.0}) {
        s_heard.clear();
        show(text(1));
        canvas()->ZoomTo(zoom);
        ASSERT_TRUE(canvas()->isLocked());
        // Pressed at (70, 75): 20 by 15 into the box; dragged 10 pixels right.
        drag(boxc("c"), 70, 75, 10, 0);
        ASSERT_GE(s_heard.size(), 3u) << zoom;
        EXPECT_EQ(s_heard.front().sel, "mousedown");
        EXPECT_NEAR(s_heard.front().x, 20, 1 / zoom);
        EXPECT_NEAR(s_heard.front().y, 15, 1 / zoom);
        EXPECT_EQ(s_heard[1].sel, "mousedrag");
        EXPECT_EQ(s_heard.back().sel, "mouseup");
        EXPECT_NEAR(s_heard.back().x, 20 + 10 / zoom, 1 / zoom);
        // Nothing was edited: the box stayed and nothing is selected.
        EXPECT_DOUBLE_EQ(rect("c").x, 50);
        EXPECT_FALSE(selected("c"));
        TearDown();
    }
    // Unlocked, a plain click selects instead; Command reaches the object.
    s_heard.clear();
    show(text(0));
    drag(boxc("c"), 70, 75, 0, 0);
    EXPECT_TRUE(s_heard.empty());
    EXPECT_TRUE(selected("c"));
    drag(boxc("c"), 70, 75, 0, 0, juce::ModifierKeys::commandModifier);
    ASSERT_FALSE(s_heard.empty());
    EXPECT_EQ(s_heard.front().sel, "mousedown");
}
