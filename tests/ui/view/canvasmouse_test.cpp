// Mouse gestures on an unlocked canvas, by events handed to its components: the rubber
// band, Shift-clicks, dragging the selection (one undo step) and drawing a cord.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "tests/ui/view/prefs_standin.h"

#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"

#include "graphics/jgraphics_juce.h"
#include "help/kel_clue.h"
#include "patcher/kel_boxsizing.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/popups/kel_clickscreen.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_mousegesture.h"
#include "ui/view/overlays.h"

#include <algorithm>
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

// One that grows in both directions and is never narrower than 60.
t_class* s_sizer = nullptr;

void* make_box(t_class* c, long flags, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    Clicker* x = (Clicker*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, flags, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void* clicker_new(t_symbol*, long ac, t_atom* av) { return make_box(s_clicker, 0, ac, av); }
void* sizer_new(t_symbol*, long ac, t_atom* av) { return make_box(s_sizer, BOXFLAG_GROWY, ac, av); }
long sizer_oksize(Clicker*, t_jbox*, t_rect* r, t_symbol*) {
    r->width = std::max(r->width, 60.0);
    return 1;
}
void clicker_free(Clicker* x) { jbox_free(&x->box); }
void clicker_down(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mousedown", pt.x, pt.y, mods}); }
void clicker_drag(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mousedrag", pt.x, pt.y, mods}); }
void clicker_up(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mouseup", pt.x, pt.y, mods}); }
void clicker_enter(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mouseenter", pt.x, pt.y, mods}); }
void clicker_move(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mousemove", pt.x, pt.y, mods}); }
void clicker_leave(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mouseleave", pt.x, pt.y, mods}); }
void clicker_double(Clicker*, t_object*, t_pt pt, long mods) { s_heard.push_back({"mousedoubleclick", pt.x, pt.y, mods}); }
double s_wheel = 0;
void clicker_wheel(Clicker*, t_object*, t_pt pt, long mods, double, double dy) {
    s_heard.push_back({"mousewheel", pt.x, pt.y, mods});
    s_wheel = dy;
}
// Boxes that grow both ways.
t_class* s_grower = nullptr;
void* grower_new(t_symbol*, long ac, t_atom* av) { return make_box(s_grower, BOXFLAG_GROWBOTH, ac, av); }

void clicker_class() {
    if (s_clicker) return;
    s_clicker = class_new("kvtest_clicker", M(clicker_new), M(clicker_free), sizeof(Clicker), nullptr, A_GIMME, 0);
    jbox_initclass(s_clicker, 0);
    class_addmethod(s_clicker, M(clicker_down), "mousedown", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_drag), "mousedrag", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_up), "mouseup", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_enter), "mouseenter", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_move), "mousemove", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_leave), "mouseleave", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_double), "mousedoubleclick", A_CANT, 0);
    class_addmethod(s_clicker, M(clicker_wheel), "mousewheel", A_CANT, 0);
    class_register(gensym("box"), s_clicker);
    s_sizer = class_new("kvtest_sizer", M(sizer_new), M(clicker_free), sizeof(Clicker), nullptr, A_GIMME, 0);
    jbox_initclass(s_sizer, 0);
    class_addmethod(s_sizer, M(sizer_oksize), "oksize", A_CANT, 0);
    class_register(gensym("box"), s_sizer);
    s_grower = class_new("kvtest_grower", M(grower_new), M(clicker_free), sizeof(Clicker), nullptr, A_GIMME, 0);
    jbox_initclass(s_grower, 0);
    class_register(gensym("box"), s_grower);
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
    // The resize handle of the box at that place on its outline.
    kel::BoxSizingComponent* handle(const char* id, int place) {
        juce::Component* layer = canvas()->getHideWhenDraggingLayer();
        for (juce::Component* ch : layer->getChildren())
            if (auto* h = dynamic_cast<kel::BoxSizingComponent*>(ch))
                if (&h->getBoxComponent().boxComponent() == boxc(id) && h->getPlaceMode() == place) return h;
        return nullptr;
    }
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
    // A band that touches only the margin around a box (inside its component) takes nothing.
    t_rect c3 = rect("obj-3");
    drag(canvas()->getContentComponent(), c3.x - 6, c3.y - 6, 4, 4);
    EXPECT_FALSE(selected("obj-3"));
    drag(canvas()->getContentComponent(), c3.x - 6, c3.y - 6, 7, 7);
    EXPECT_TRUE(selected("obj-3"));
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
    // The view marks the press that reaches the object, for its length only.
    juce::Component* c = boxc("c");
    int px, py;
    canvas()->canvasToComponentPosition(c, 70, 75, px, py);
    const juce::ModifierKeys cmd(juce::ModifierKeys::commandModifier | juce::ModifierKeys::leftButtonModifier);
    c->mouseDown(event(c, px, py, cmd));
    EXPECT_EQ(object_attr_getlong(view, gensym("unlockedinteraction")), 1);
    c->mouseUp(event(c, px, py, juce::ModifierKeys::commandModifier));
    EXPECT_EQ(object_attr_getlong(view, gensym("unlockedinteraction")), 0);
}

TEST(BoxSizingRule, HandlesKeepTheOppositeEdges) {
    const t_rect s{100, 100, 80, 40};
    struct Case {
        int mode;
        double dx, dy;
        bool keep;
        t_rect want;
    } cases[] = {
        {4, 20, 10, false, {100, 100, 100, 50}},
        {3, 20, 10, false, {100, 100, 100, 40}},   // the right edge: width only
        {5, 20, 10, false, {100, 100, 80, 50}},
        {0, 20, 10, false, {120, 110, 60, 30}},    // top left: the bottom right stays
        {6, -20, 10, false, {80, 100, 100, 50}},
        {7, 100, 0, false, {179, 100, 1, 40}},     // never below one unit
        {4, 40, 0, true, {100, 100, 120, 60}},     // proportions: the width sets the scale
        {4, 0, 20, true, {100, 100, 120, 60}},     // or the height
        {0, -40, 0, true, {60, 80, 120, 60}},
    };
    for (const Case& c : cases) {
        t_rect r = kelview::sizedRect(s, c.mode, c.dx, c.dy, c.keep);
        SCOPED_TRACE(std::to_string(c.mode) + (c.keep ? " keep" : ""));
        EXPECT_DOUBLE_EQ(r.x, c.want.x);
        EXPECT_DOUBLE_EQ(r.y, c.want.y);
        EXPECT_DOUBLE_EQ(r.width, c.want.width);
        EXPECT_DOUBLE_EQ(r.height, c.want.height);
    }
}

TEST_F(CanvasMouse, CornerHandlesSizeTheBoxInOneUndoStep) {
    clicker_class();
    show("{\"patcher\":{\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":\"kvtest_sizer\",\"id\":\"s\",\"patching_rect\":[50,60,100,50]}},"
         "{\"box\":{\"kelclass\":\"kvtest_clicker\",\"id\":\"c\",\"patching_rect\":[200,60,80,40]}}]}}");
    // The sizes here are the handles' own: snapping to the other box has its own tests.
    object_attr_setlong(view, gensym("snaptoobjects"), 0);
    // Selecting gives the four corner handles; the growing box's corners size both ways.
    drag(boxc("s"), 100, 85, 0, 0);
    ASSERT_NE(handle("s", 4), nullptr);
    EXPECT_EQ(handle("s", 4)->getActionMode(), 4);
    EXPECT_EQ(handle("c", 4), nullptr);
    // A box that grows in height but not both ways keeps its proportions: the height,
    // pulled further, leads.
    drag(handle("s", 4), 150, 110, 30, 20);
    EXPECT_DOUBLE_EQ(rect("s").width, 140);
    EXPECT_DOUBLE_EQ(rect("s").height, 70);
    EXPECT_DOUBLE_EQ(rect("s").x, 50);
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_DOUBLE_EQ(rect("s").width, 100);
    EXPECT_DOUBLE_EQ(rect("s").height, 50);
    EXPECT_FALSE(jpatchercontroller_canundo(controller())) << "the sizing was one step";
    // Shift keeps the proportions.
    drag(handle("s", 4), 150, 110, 50, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ(rect("s").width, 150);
    EXPECT_DOUBLE_EQ(rect("s").height, 75);
    // The top-left handle stops at the box's minimum width with its right edge in place
    // (the box laid out as once its view has shown it).
    jpatchercontroller_undo(controller());
    EXPECT_FALSE(box("s")->state & JBOX_STATE_DEFERRED) << "a box the canvas shows keeps its own size rules";
    drag(handle("s", 0), 50, 60, 80, 40);
    EXPECT_DOUBLE_EQ(rect("s").width, 60);
    EXPECT_DOUBLE_EQ(rect("s").x, 90);
    EXPECT_DOUBLE_EQ(rect("s").height, 30) << "the proportions of the start";
    EXPECT_DOUBLE_EQ(rect("s").y, 80) << "the bottom edge stays";
    // A box that does not grow in height: its corners size the width only.
    drag(boxc("c"), 240, 80, 0, 0);
    ASSERT_NE(handle("c", 4), nullptr);
    EXPECT_EQ(handle("c", 4)->getActionMode(), 3);
    EXPECT_EQ(handle("s", 4), nullptr) << "the other box's handles went with its selection";
    drag(handle("c", 4), 280, 100, 20, 20);
    EXPECT_DOUBLE_EQ(rect("c").width, 100);
    EXPECT_DOUBLE_EQ(rect("c").height, 40);
}

TEST_F(CanvasMouse, ShiftDroppingALoneBoxOntoACordInsertsIt) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[30,30,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[30,190,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"t\",\"patching_rect\":[200,100,50,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"p\",0]}}]}}");
    auto cord = [&](const char* s, const char* d) { return jpatcher_getpatchline(patcher, box(s), 0, box(d), 0) != nullptr; };
    ASSERT_TRUE(cord("a", "p"));
    // Without Shift the box only moves over the cord.
    drag(boxc("t"), 220, 111, -170, 10);
    EXPECT_DOUBLE_EQ(rect("t").x, 30);
    EXPECT_TRUE(cord("a", "p"));
    jpatchercontroller_undo(controller());
    // With Shift its first inlet lands on the cord, which now runs through the box.
    drag(boxc("t"), 220, 111, -170, 10, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ(rect("t").x, 30);
    EXPECT_FALSE(cord("a", "p"));
    EXPECT_TRUE(cord("a", "t"));
    EXPECT_TRUE(cord("t", "p"));
    // One undo takes the move and the insertion back together.
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_TRUE(cord("a", "p"));
    EXPECT_FALSE(cord("a", "t"));
    EXPECT_DOUBLE_EQ(rect("t").x, 200);
    // A box that has cords of its own is not inserted.
    drag(boxc("a"), 60, 41, 0, 40, juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE(cord("a", "p"));
}

TEST_F(CanvasMouse, ShiftDraggingALoneBoxPullsItOutOfItsCordsInOneUndoStep) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[30,30,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"t\",\"patching_rect\":[30,110,50,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[30,190,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b b\",\"id\":\"u\",\"patching_rect\":[200,110,50,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"t\",0],\"midpoints\":[10,80]}},"
         "{\"patchline\":{\"source\":[\"t\",0],\"destination\":[\"p\",0]}},"
         "{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"u\",0]}},"
         "{\"patchline\":{\"source\":[\"u\",1],\"destination\":[\"p\",0]}}]}}");
    auto cord = [&](const char* s, long o, const char* d) {
        return jpatcher_getpatchline(patcher, box(s), o, box(d), 0) != nullptr;
    };
    // Without Shift the box moves with its cords.
    drag(boxc("t"), 50, 121, 100, 0);
    EXPECT_DOUBLE_EQ(rect("t").x, 130);
    EXPECT_TRUE(cord("a", 0, "t") && cord("t", 0, "p"));
    jpatchercontroller_undo(controller());
    // With Shift its source then feeds its destination, and the box moves free.
    drag(boxc("t"), 50, 121, 100, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ(rect("t").x, 130);
    EXPECT_FALSE(cord("a", 0, "t"));
    EXPECT_FALSE(cord("t", 0, "p"));
    EXPECT_TRUE(cord("a", 0, "p"));
    // One undo puts the cords and the place back.
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_TRUE(cord("a", 0, "t") && cord("t", 0, "p"));
    EXPECT_FALSE(cord("a", 0, "p"));
    EXPECT_DOUBLE_EQ(rect("t").x, 30);
    // Redone, the bridge keeps the bend point of the cord it replaces.
    ASSERT_EQ(jpatchercontroller_redo(controller()), 0);
    t_jpatchline* bridge = jpatcher_getpatchline(patcher, box("a"), 0, box("p"), 0);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(jpatchline_get_nummidpoints(bridge), 1);
    jpatchercontroller_undo(controller());
    // A box whose cord leaves from its second outlet keeps its cords.
    drag(boxc("u"), 220, 121, 0, 40, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ(rect("u").y, 150);
    EXPECT_TRUE(cord("a", 0, "u") && cord("u", 1, "p"));
}

TEST_F(CanvasMouse, AClickOnAGroupedBoxSelectsItsGroupAndShiftAddsTheGroup) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[30,30,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"c\",\"patching_rect\":[30,110,50,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"d\",\"patching_rect\":[30,190,70,22]}}],"
         "\"lines\":[],\"boxgroups\":[{\"boxes\":[\"c\",\"d\"]}]}}");
    ASSERT_TRUE(jboxgroup_boxisgrouped(box("c")));
    auto selected = [&] {
        std::string out;
        for (const char* id : {"a", "c", "d"})
            if (canvas()->isBoxSelected(box(id))) out += id;
        return out;
    };
    drag(boxc("c"), 50, 121, 0, 0);
    EXPECT_EQ(selected(), "cd") << "a click on one box of the group takes the group";
    drag(boxc("a"), 50, 41, 0, 0);
    EXPECT_EQ(selected(), "a");
    drag(boxc("d"), 50, 201, 0, 0, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(selected(), "acd") << "Shift adds the whole group";
    // A double click singles one box of the group out; then a click takes a box alone.
    drag(boxc("a"), 50, 41, 0, 0);
    juce::Component* c = boxc("c");
    int px = 0, py = 0;
    canvas()->canvasToComponentPosition(c, 50, 121, px, py);
    c->mouseDoubleClick(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                         {}, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(),
                                         juce::Point<float>((float)px, (float)py), juce::Time::getCurrentTime(), 2, false));
    EXPECT_EQ(selected(), "c");
    EXPECT_EQ(canvas()->getGroupIndividualSelection(), canvas()->boxComponentFromBox(box("c")));
    drag(boxc("d"), 50, 201, 0, 0);
    EXPECT_EQ(selected(), "d");
}

namespace {
// The middle of a straight cord, in canvas units.
juce::Point<double> middle(t_jpatchline* l) {
    t_rect r{};
    jpatchline_getbounds(l, &r);
    return {r.x + r.width / 2, r.y + r.height / 2};
}
} // namespace

TEST_F(CanvasMouse, CordsAreSelectedByClicksShiftAndOptionBandsAndDeleteRemovesThem) {
    show(fixture_text());
    t_jpatchline* l1 = jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0);
    t_jpatchline* l2 = jpatcher_getpatchline(patcher, box("obj-2"), 0, box("obj-3"), 0);
    ASSERT_TRUE(l1 && l2);
    kelview::PatchlineComponent* c1 = canvas()->patchlineComponentFromLine(l1);
    kelview::PatchlineComponent* c2 = canvas()->patchlineComponentFromLine(l2);
    juce::Component* content = canvas()->getContentComponent();
    auto click = [&](juce::Point<double> p, juce::ModifierKeys m = {}) { drag(content, p.x, p.y, 0, 0, m); };
    // A click selects the cord alone and takes the boxes' selection away.
    drag(boxc("obj-3"), 50, 200, 0, 0);
    ASSERT_TRUE(selected("obj-3"));
    click(middle(l1));
    EXPECT_TRUE(c1->isSelected());
    EXPECT_EQ(canvas()->selectedLines.size(), 1);
    EXPECT_FALSE(selected("obj-3"));
    // Shift adds another, and a Shift-click on a selected one takes it out at the release.
    click(middle(l2), juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE(c1->isSelected() && c2->isSelected());
    click(middle(l1), juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE(c1->isSelected());
    EXPECT_TRUE(c2->isSelected());
    // A plain click on the empty canvas drops them.
    click({300, 250});
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    // A band across both cords selects them only with Option held.
    drag(content, 20, 70, 40, 90);
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    drag(content, 20, 70, 40, 90, juce::ModifierKeys::altModifier);
    EXPECT_TRUE(c1->isSelected() && c2->isSelected());
    // Delete removes the selected cords (and boxes) in one undo step.
    drag(content, 20, 70, 40, 20, juce::ModifierKeys::altModifier);
    ASSERT_TRUE(c1->isSelected());
    ASSERT_FALSE(c2->isSelected());
    drag(boxc("obj-3"), 50, 200, 0, 0, juce::ModifierKeys::shiftModifier);
    ASSERT_TRUE(selected("obj-3"));
    EXPECT_TRUE(canvas()->editKeyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0), nullptr);
    EXPECT_EQ(box("obj-3"), nullptr);
    EXPECT_TRUE(canvas()->selectedLines.isEmpty()) << "a removed cord leaves the selection";
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_NE(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0), nullptr);
    EXPECT_NE(box("obj-3"), nullptr);
    EXPECT_FALSE(jpatchercontroller_canundo(controller())) << "the cord and the box went in one step";
    // A cord selected elsewhere (the keys select cords too) is let go like any other.
    kelview::PatchlineComponent* again = canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0));
    ASSERT_NE(again, nullptr);
    canvas()->selectedLines.addToSelection(again);
    click(middle(again->line), juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE(again->isSelected());
    canvas()->selectedLines.addToSelection(again);
    click({300, 250});
    EXPECT_FALSE(again->isSelected());
}

TEST_F(CanvasMouse, TheSelectionOutlineAndTheRubberBandAreDrawn) {
    show(fixture_text());
    // The colour table's selection colour, or the blue used without one.
    t_jrgba on{0.33, 0.6, 0.83, 1}, off{};
    jcolor_getcolor(gensym("patcher_box_selection"), &on, &off);
    juce::Colour sel = juce_color_from_jrgba(&on);
    t_rect r = rect("obj-3");
    // Just outside the box's left edge, halfway down.
    auto edge = [&] { return at(r.x - 1.5, r.y + r.height / 2); };
    paint();
    EXPECT_FALSE(near(edge(), sel, 40));
    drag(boxc("obj-3"), 50, 200, 0, 0);
    paint();
    EXPECT_TRUE(near(edge(), sel, 40)) << edge().toString();
    // While the band is pulled it shows, tinted inside and outlined; after the release it goes.
    juce::Component* content = canvas()->getContentComponent();
    int px, py;
    canvas()->canvasToComponentPosition(content, 200, 230, px, py);
    content->mouseDown(event(content, px, py, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    content->mouseDrag(event(content, px + 120, py + 50, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)));
    juce::Colour bg = at(300, 20);
    paint();
    save("rubberband");
    EXPECT_TRUE(near(at(200, 250), sel, 40)) << "the band's left edge";
    EXPECT_FALSE(near(at(260, 255), bg, 2)) << "its tinted inside";
    content->mouseUp(event(content, px + 120, py + 50, {}));
    paint();
    EXPECT_TRUE(near(at(260, 255), bg, 2));
}

TEST_F(CanvasMouse, AClickOnAnOutletLeavesAPendingCordThatClicksEndOrEscapeRemoves) {
    show(fixture_text());
    t_rect a = rect("obj-1"), c = rect("obj-3");
    juce::Component* content = canvas()->getContentComponent();
    auto move = [&](double x, double y) {
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        content->mouseMove(event(content, px, py, {}));
    };
    auto loose = [&](t_jpatchline* l) {
        std::vector<double> pts((size_t)(2 * jpatchline_get_nummidpoints(l)));
        object_attr_getdouble_array(l, gensym("midpoints"), (long)pts.size(), pts.data());
        return juce::Point<double>(pts[pts.size() - 2], pts.back());
    };
    size_t cords = canvas()->patchlineComponentTable.size();
    // A click on the outlet: the cord stays, drawn by its own component, its end on the mouse.
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, 0, 0);
    ASSERT_EQ(canvas()->pendingLines.size(), 1u);
    t_jpatchline* pending = canvas()->pendingLines.front();
    EXPECT_NE(canvas()->patchlineComponentFromLine(pending), nullptr);
    move(250, 260);
    EXPECT_EQ(loose(pending), juce::Point<double>(250, 260));
    move(c.x + 20, c.y - 15);
    ASSERT_EQ(canvas()->boxComponentFromBox(box("obj-3"))->hilitedInlet, 0);
    // Escape takes it away, puts out the inlet it aimed at and leaves the patcher as it was.
    EXPECT_TRUE(content->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(canvas()->boxComponentFromBox(box("obj-3"))->hilitedInlet, -1);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_EQ(canvas()->patchlineComponentTable.size(), cords);
    EXPECT_FALSE(jpatchercontroller_canundo(controller()));
    EXPECT_FALSE(content->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))) << "nothing pending: not the cord's key";
    // Clicked again, then a click near the inlet of print connects it in one undo step.
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, 0, 0);
    move(c.x + 20, c.y - 15);
    EXPECT_EQ(canvas()->mouseNearKind, (int)kelview::HitKind::Inlet) << "the inlet ahead is lit";
    EXPECT_EQ(canvas()->boxComponentFromBox(box("obj-3"))->hilitedInlet, 0);
    drag(boxc("obj-3"), c.x + 5, c.y + 1, 0, 0);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    t_jpatchline* made = jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(canvas()->patchlineComponentFromLine(made)->isSelected()) << "the new cord is selected";
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_EQ(jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0), nullptr);
    // A click on the empty canvas gives up a cord that is not laid by clicks.
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, 0, 0);
    drag(content, 300, 250, 0, 0);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_EQ(canvas()->patchlineComponentTable.size(), cords);
}

TEST_F(CanvasMouse, ACordLaidByClicksKeepsItsBendPoints) {
    prefs_standin();
    show(fixture_text());
    ASSERT_EQ(preferences_setlong("segpatchcords", 1), 0);
    t_rect a = rect("obj-1"), c = rect("obj-3");
    juce::Component* content = canvas()->getContentComponent();
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, 0, 0);
    ASSERT_EQ(canvas()->pendingLines.size(), 1u);
    t_jpatchline* pending = canvas()->pendingLines.front();
    // Clicks on the empty canvas lay bend points; Option takes the last one back.
    drag(content, 180, 80, 0, 0);
    drag(content, 180, 150, 0, 0);
    EXPECT_EQ(jpatchline_get_nummidpoints(pending), 3);
    drag(content, 200, 160, 0, 0, juce::ModifierKeys::altModifier);
    EXPECT_EQ(jpatchline_get_nummidpoints(pending), 2);
    drag(boxc("obj-3"), c.x + 5, c.y + 1, 0, 0);
    preferences_setlong("segpatchcords", 0);
    t_jpatchline* made = jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-3"), 0);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(jpatchline_get_nummidpoints(made), 1);
    double pts[2] = {0, 0};
    object_attr_getdouble_array(made, gensym("midpoints"), 2, pts);
    EXPECT_DOUBLE_EQ(pts[0], 180);
    EXPECT_DOUBLE_EQ(pts[1], 80);
}

namespace {
// Records the move and size hooks the canvas calls, in order.
struct Recorder : kelview::PatcherComponentListener {
    std::vector<std::string>* heard;
    explicit Recorder(std::vector<std::string>* h) : heard(h) {}
    void moveBoxBegin(kelview::PatcherComponent*, bool byMouse) override { heard->push_back(byMouse ? "moveBegin mouse" : "moveBegin"); }
    void movedBox(kelview::PatcherComponent*) override { heard->push_back("moved"); }
    void moveBoxEnd(kelview::PatcherComponent*) override { heard->push_back("moveEnd"); }
    void sizeBoxBegin(kelview::PatcherComponent*, bool byMouse) override { heard->push_back(byMouse ? "sizeBegin mouse" : "sizeBegin"); }
    void sizedBox(kelview::PatcherComponent*) override { heard->push_back("sized"); }
    void sizeBoxEnd(kelview::PatcherComponent*) override { heard->push_back("sizeEnd"); }
    void mouseDownOverBox(kelview::PatcherComponent*) override { heard->push_back("down"); }
    void mouseUpOverBox(kelview::PatcherComponent*) override { heard->push_back("up"); }
};
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& w : v) s += (s.empty() ? "" : ", ") + w;
    return s;
}
} // namespace

TEST_F(CanvasMouse, MovesAndSizesAreToldToTheListenersAndShiftKeepsTheAxis) {
    show(fixture_text());
    std::vector<std::string> heard;
    canvas()->listeners.push_back(std::make_unique<Recorder>(&heard));
    t_rect c0 = rect("obj-3");
    drag(boxc("obj-3"), 50, 200, 40, 8);
    EXPECT_EQ(joined(heard), "down, moveBegin mouse, moved, moved, moved, moved, moveEnd, up");
    EXPECT_DOUBLE_EQ(rect("obj-3").x, c0.x + 40);
    EXPECT_DOUBLE_EQ(rect("obj-3").y, c0.y + 8);
    // Shift held: the small vertical part of a level drag goes.
    heard.clear();
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    drag(boxc("obj-3"), 90, 208, 15, 4, juce::ModifierKeys::shiftModifier);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    EXPECT_DOUBLE_EQ(rect("obj-3").x, c0.x + 55);
    EXPECT_DOUBLE_EQ(rect("obj-3").y, c0.y + 8);
    // A corner handle: the size hooks. (A click on the selected box would type into it.)
    heard.clear();
    canvas()->selectOnlyBox(box("obj-3"));
    ASSERT_NE(handle("obj-3", 4), nullptr);
    t_rect r = rect("obj-3");
    drag(handle("obj-3", 4), r.x + r.width, r.y + r.height, 20, 0);
    EXPECT_EQ(joined(heard), "down, sizeBegin mouse, sized, sized, sized, sized, sizeEnd, up");
    EXPECT_DOUBLE_EQ(rect("obj-3").width, r.width + 20);
    EXPECT_FALSE(canvas()->suspendBoundsUpdate) << "the canvas resizes again after the gesture";
}

TEST_F(CanvasMouse, OptionDraggingCopiesTheSelectionOnceAndDragsTheCopyInOneUndoStep) {
    show(fixture_text());
    t_rect c0 = rect("obj-3");
    long boxes = (long)canvas()->boxComponentTable.size();
    drag(boxc("obj-3"), 50, 200, 40, 30, juce::ModifierKeys::altModifier);
    ASSERT_EQ((long)canvas()->boxComponentTable.size(), boxes + 1) << "one copy, made at the first step";
    EXPECT_DOUBLE_EQ(rect("obj-3").x, c0.x) << "the original stays";
    ASSERT_EQ(canvas()->selectedBoxes.size(), 1);
    kelview::BoxComponent* copy = canvas()->selectedBoxes[0];
    EXPECT_NE(copy->box, box("obj-3"));
    t_rect cr = copy->boxRect();
    EXPECT_DOUBLE_EQ(cr.x, c0.x + 40);
    EXPECT_DOUBLE_EQ(cr.y, c0.y + 30);
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_EQ((long)canvas()->boxComponentTable.size(), boxes);
    EXPECT_DOUBLE_EQ(rect("obj-3").x, c0.x);
    EXPECT_FALSE(jpatchercontroller_canundo(controller())) << "the copy and its move were one step";
}

TEST_F(CanvasMouse, ALoneBoxShiftDraggedOverACordLightsItUntilShiftIsLetGo) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[30,30,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[30,190,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"t\",\"patching_rect\":[200,100,50,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"p\",0]}}]}}");
    kelview::PatchlineComponent* lc =
        canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("a"), 0, box("p"), 0));
    ASSERT_NE(lc, nullptr);
    juce::Component* t = boxc("t");
    juce::Component* content = canvas()->getContentComponent();
    auto at = [&](double x, double y, juce::ModifierKeys m) {
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        juce::Point<int> p = t->getLocalPoint(content, juce::Point<int>(px, py));
        return event(t, p.x, p.y, m.withFlags(juce::ModifierKeys::leftButtonModifier));
    };
    const juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier);
    t->mouseDown(at(220, 111, shift));
    t->mouseDrag(at(120, 116, shift));
    EXPECT_EQ(canvas()->dragOverLine, nullptr) << "not over the cord yet";
    t->mouseDrag(at(50, 121, shift));
    EXPECT_EQ(canvas()->dragOverLine, lc);
    EXPECT_TRUE(lc->mouseOver);
    EXPECT_EQ(canvas()->boxComponentFromBox(box("t"))->hilitedInlet, 0);
    EXPECT_EQ(canvas()->boxComponentFromBox(box("a"))->hilitedOutlet, 0);
    EXPECT_EQ(canvas()->boxComponentFromBox(box("p"))->hilitedInlet, 0);
    // Shift let go and moved on: the light goes and the release inserts nothing.
    t->mouseDrag(at(52, 121, {}));
    EXPECT_EQ(canvas()->dragOverLine, nullptr);
    EXPECT_FALSE(lc->mouseOver);
    EXPECT_EQ(canvas()->boxComponentFromBox(box("p"))->hilitedInlet, -1);
    t->mouseUp(at(52, 121, {}));
    EXPECT_NE(jpatcher_getpatchline(patcher, box("a"), 0, box("p"), 0), nullptr);
    EXPECT_EQ(jpatcher_getpatchline(patcher, box("a"), 0, box("t"), 0), nullptr);
}

TEST_F(CanvasMouse, InPresentationBoxesAreSizedByTheirSides) {
    clicker_class();
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_clicker\",\"id\":\"w\",\"presentation\":1,\"patching_rect\":[20,20,80,40],\"presentation_rect\":[20,20,80,40]}},"
         "{\"box\":{\"kelclass\":\"kvtest_sizer\",\"id\":\"y\",\"presentation\":1,\"patching_rect\":[150,20,80,40],\"presentation_rect\":[150,20,80,40]}},"
         "{\"box\":{\"kelclass\":\"kvtest_grower\",\"id\":\"b\",\"presentation\":1,\"patching_rect\":[20,120,80,40],\"presentation_rect\":[20,120,80,40]}}]}}");
    // The places of a box's handles, each with its own mode.
    auto handles = [&](const char* id) {
        std::string at;
        for (int place = 0; place < 8; place++)
            if (kel::BoxSizingComponent* h = handle(id, place)) {
                EXPECT_EQ(h->getActionMode(), place);
                at += std::to_string(place);
            }
        return at;
    };
    object_attr_setlong(view, gensym("presentation"), 1);
    ASSERT_TRUE(canvas()->isPresentation());
    for (const char* id : {"w", "y", "b"}) canvas()->selectBox(canvas()->boxComponentFromBox(box(id)), true);
    EXPECT_EQ(handles("w"), "37") << "a box that keeps its height: its sides";
    EXPECT_EQ(handles("y"), "0246") << "one that grows in height: its corners";
    EXPECT_EQ(handles("b"), "01234567") << "one that grows both ways: all round";
    // Dragging the right side handle widens the box in presentation only.
    t_rect p0{}, q0{};
    jbox_get_rect_for_sym(box("w"), gensym("presentation_rect"), &p0);
    jbox_get_rect_for_sym(box("w"), gensym("patching_rect"), &q0);
    drag(handle("w", 3), p0.x + p0.width, p0.y + p0.height / 2, 30, 10);
    t_rect p1{}, q1{};
    jbox_get_rect_for_sym(box("w"), gensym("presentation_rect"), &p1);
    jbox_get_rect_for_sym(box("w"), gensym("patching_rect"), &q1);
    EXPECT_DOUBLE_EQ(p1.width, p0.width + 30);
    EXPECT_DOUBLE_EQ(p1.height, p0.height);
    EXPECT_DOUBLE_EQ(q1.width, q0.width);
}

TEST_F(CanvasMouse, ShiftCommandDragsTheCanvasContentsAlong) {
    show("{\"patcher\":{\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"far\",\"patching_rect\":[1500,1200,60,22]}}]}}");
    juce::Viewport* vp = canvas()->getViewport();
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        if (!locked) {
            ASSERT_EQ(patcherview_set_locked(view, 0), 0);
        }
        vp->setViewPosition(300, 300);
        juce::Point<int> v0 = vp->getViewPosition();
        ASSERT_EQ(v0, juce::Point<int>(300, 300));
        // The pointer moves on the screen; under it the contents move along.
        juce::Component* content = canvas()->getContentComponent();
        juce::Point<int> s0 = content->localPointToGlobal(v0 + juce::Point<int>(200, 150));
        // As the toolkit makes them: the press's point is where it was on the screen.
        auto at = [&](int dx, int dy, juce::ModifierKeys m) {
            juce::Point<int> p = content->getLocalPoint(nullptr, s0 + juce::Point<int>(dx, dy));
            juce::Point<int> down = content->getLocalPoint(nullptr, s0);
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), m, 0, 0, 0, 0, 0, content, content,
                                    juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), 1, dx || dy);
        };
        juce::ModifierKeys held(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier |
                                juce::ModifierKeys::leftButtonModifier);
        content->mouseDown(at(0, 0, held));
        for (int k = 1; k <= 4; k++) content->mouseDrag(at(-20 * k, -10 * k, held));
        content->mouseUp(at(-80, -40, {}));
        EXPECT_EQ(vp->getViewPosition(), v0 + juce::Point<int>(80, 40));
        EXPECT_TRUE(canvas()->selectedBoxes.isEmpty()) << "no band was pulled";
    }
}

TEST_F(CanvasMouse, InALockedViewTheObjectHearsTheMouseMoveOverItAndShowsItsHint) {
    clicker_class();
    show("{\"patcher\":{\"locked\":1,\"boxes\":[{\"box\":{\"kelclass\":\"kvtest_clicker\",\"id\":\"c\","
         "\"hint\":\"Press me\",\"patching_rect\":[50,60,80,40]}}]}}");
    s_heard.clear();
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("c"));
    auto at = [&](double x, double y) {
        int px, py;
        canvas()->canvasToComponentPosition(bc, x, y, px, py);
        return event(bc, px, py, {});
    };
    bc->mouseEnter(at(60, 70));
    bc->mouseMove(at(70, 75));
    bc->mouseExit(at(140, 75));
    // The entry is heard once, without a move of its own.
    ASSERT_EQ(s_heard.size(), 3u);
    EXPECT_EQ(s_heard[0].sel, "mouseenter");
    EXPECT_EQ(s_heard[1].sel, "mousemove");
    EXPECT_NEAR(s_heard[1].x, 20, 1);
    EXPECT_NEAR(s_heard[1].y, 15, 1);
    EXPECT_EQ(s_heard[2].sel, "mouseleave");
    EXPECT_EQ(bc->getTooltip(), "Press me");
    // Double clicks and the wheel reach it too.
    s_heard.clear();
    bc->mouseDoubleClick(at(70, 75));
    juce::MouseWheelDetails wheel{0.0f, 0.25f, false, false, false};
    bc->mouseWheelMove(at(70, 75), wheel);
    ASSERT_EQ(s_heard.size(), 2u);
    EXPECT_EQ(s_heard[0].sel, "mousedoubleclick");
    EXPECT_EQ(s_heard[1].sel, "mousewheel");
    EXPECT_NEAR(s_heard[1].x, 20, 1);
    EXPECT_DOUBLE_EQ(s_wheel, 0.25);
    // Unlocked the object hears nothing of it and the hint stays away.
    ASSERT_EQ(patcherview_set_locked(view, 0), 0);
    s_heard.clear();
    bc->mouseEnter(at(60, 70));
    bc->mouseMove(at(70, 75));
    bc->mouseExit(at(140, 75));
    bc->mouseDoubleClick(at(70, 75));
    bc->mouseWheelMove(at(70, 75), wheel);
    EXPECT_TRUE(s_heard.empty());
    EXPECT_EQ(bc->getTooltip(), "");
    ASSERT_EQ(patcherview_set_locked(view, 1), 0);
    EXPECT_EQ(bc->getTooltip(), "Press me");
    object_attr_setchar(box("c"), gensym("hidden"), 1);
    EXPECT_EQ(bc->getTooltip(), "") << "a hidden box has no hint";
}

TEST_F(CanvasMouse, AControlClickOnAnInletStartsNoCord) {
    show(fixture_text());
    t_rect c = rect("obj-3");
    size_t cords = canvas()->patchlineComponentTable.size();
    drag(boxc("obj-3"), c.x + 5, c.y + 1, 0, 0, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    drag(boxc("obj-3"), c.x + 5, c.y + 1, 0, 0, juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_EQ(canvas()->patchlineComponentTable.size(), cords);
    EXPECT_FALSE(selected("obj-3"));
}

TEST_F(CanvasMouse, LockingEmptiesTheSelectionAndPresentationKeepsOnlyItsBoxes) {
    show(fixture_text());
    t_jpatchline* l1 = jpatcher_getpatchline(patcher, box("obj-1"), 0, box("obj-2"), 0);
    auto select = [&] {
        canvas()->selectBox(canvas()->boxComponentFromBox(box("obj-3")), true);
        canvas()->selectLine(canvas()->patchlineComponentFromLine(l1), true);
    };
    select();
    ASSERT_GT(canvas()->numBoxSizingComponents(), 0);
    ASSERT_EQ(patcherview_set_locked(view, 1), 0);
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty());
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 0);
    // A cord being drawn does not outlive the lock either.
    ASSERT_EQ(patcherview_set_locked(view, 0), 0);
    t_rect a = rect("obj-1");
    drag(boxc("obj-1"), a.x + 9, a.y + a.height - 1, 0, 0);
    ASSERT_EQ(canvas()->pendingLines.size(), 1u);
    ASSERT_EQ(patcherview_set_locked(view, 1), 0);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    // Presentation: no cords and no box it does not show.
    ASSERT_EQ(patcherview_set_locked(view, 0), 0);
    select();
    object_attr_setlong(box("obj-2"), gensym("presentation"), 1);
    canvas()->selectBox(canvas()->boxComponentFromBox(box("obj-2")), true);
    object_attr_setlong(view, gensym("presentation"), 1);
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    ASSERT_EQ(canvas()->selectedBoxes.size(), 1);
    EXPECT_EQ(canvas()->selectedBoxes[0]->box, box("obj-2"));
}

TEST_F(CanvasMouse, TheOpeningRectanglesEdgesAreDraggedInOneUndoStep) {
    show("{\"patcher\":{\"locked\":0,\"openrect\":[10,20,200,150],\"boxes\":[]}}");
    juce::Component* content = canvas()->getContentComponent();
    auto cursorAt = [&](double x, double y) {
        int px, py;
        canvas()->canvasToComponentPosition(content, x, y, px, py);
        content->mouseMove(event(content, px, py, {}));
        return content->getMouseCursor();
    };
    EXPECT_TRUE(cursorAt(200, 75) == juce::MouseCursor(juce::MouseCursor::RightEdgeResizeCursor));
    EXPECT_TRUE(cursorAt(100, 150) == juce::MouseCursor(juce::MouseCursor::BottomEdgeResizeCursor));
    EXPECT_TRUE(cursorAt(200, 150) == juce::MouseCursor(juce::MouseCursor::BottomRightCornerResizeCursor));
    EXPECT_TRUE(cursorAt(100, 75) == juce::MouseCursor(juce::MouseCursor::NormalCursor));
    // The right edge dragged far left stops at 5; the position and height stay.
    drag(content, 200, 75, -300, 30);
    EXPECT_DOUBLE_EQ(patcher->openrect.width, 5);
    EXPECT_DOUBLE_EQ(patcher->openrect.height, 150);
    EXPECT_DOUBLE_EQ(patcher->openrect.x, 10);
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_DOUBLE_EQ(patcher->openrect.width, 200);
    EXPECT_FALSE(jpatchercontroller_canundo(controller())) << "one step";
    // The corner sizes both; no rubber band is pulled meanwhile.
    drag(content, 200, 150, 40, 20);
    EXPECT_DOUBLE_EQ(patcher->openrect.width, 240);
    EXPECT_DOUBLE_EQ(patcher->openrect.height, 170);
}

// The initial window size while its corner is dragged: beside the corner with layout
// bubbles, else in the clue window; the release takes the report away.
TEST_F(CanvasMouse, DraggingTheOpeningRectangleReportsItsSizeUntilTheRelease) {
    for (bool bubbles : {false, true}) {
        SCOPED_TRACE(bubbles);
        set_layoutbubbles(bubbles);
        show("{\"patcher\":{\"locked\":0,\"openrect\":[10,20,200,150],\"boxes\":[]}}");
        jclue_clear();
        juce::Component* content = canvas()->getContentComponent();
        int px, py;
        canvas()->canvasToComponentPosition(content, 200, 150, px, py);
        juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
        content->mouseMove(event(content, px, py, {}));
        content->mouseDown(event(content, px, py, held));
        for (int k = 1; k <= 4; k++) content->mouseDrag(event(content, px + 10 * k, py + 5 * k, held));
        const char* text = "Δw: 40 Δh: 20, w: 240 h: 170";
        EXPECT_STREQ(jclue_lastheadline(), bubbles ? "" : "Initial Window Size");
        EXPECT_STREQ(jclue_lasttext(), bubbles ? "" : text);
        EXPECT_EQ(canvas()->getSizingListener().bubbleText(), bubbles ? juce::String::fromUTF8(text) : juce::String());
        content->mouseUp(event(content, px + 40, py + 20, {}));
        EXPECT_DOUBLE_EQ(patcher->openrect.width, 240);
        EXPECT_STREQ(jclue_lasttext(), "");
        EXPECT_EQ(canvas()->getSizingListener().bubble, nullptr);
        TearDown();
    }
    set_layoutbubbles(false);
}

// An owner that lets the device width be sized but not the height (a device view).
struct DeviceOwner {
    t_object ob;
};
void* deviceowner_cansize(DeviceOwner*, char*, char* height) {
    *height = 0;
    return nullptr;
}

// In device mode the width edge reaches down only to the patcher's device height.
TEST_F(CanvasMouse, InDeviceModeTheWidthEdgeStopsAtTheDeviceHeight) {
    show("{\"patcher\":{\"locked\":0,\"openrect\":[10,20,300,150],\"boxes\":[]}}");
    static t_class* owner = [] {
        t_class* c = class_new("kvtest_deviceowner", nullptr, nullptr, sizeof(DeviceOwner), nullptr, 0);
        class_addmethod(c, (method)deviceowner_cansize, "cansizeopenrect", A_CANT, 0);
        class_register(gensym("nobox"), c);
        return c;
    }();
    t_object* o = (t_object*)object_alloc(owner);
    kelview::asView(view)->owner = o;
    patcher->devicewidth = 200;
    static t_symbol* const deviceheight = gensym("deviceheight");
    // The patcher layer's attribute, or one of the patcher's own where that layer lacks it.
    if (!object_attr_get(patcher, deviceheight)) { ASSERT_EQ(object_addattr_parse(patcher, "deviceheight", gensym("float64"), 0, "0"), 0); }
    struct Case {
        double deviceHeight, y;
        bool width;
    };
    for (const Case& c : {Case{100, 50, true}, Case{100, 150, false}, Case{0, 150, true}}) {
        ASSERT_EQ(object_attr_setfloat(patcher, deviceheight, c.deviceHeight), 0);
        bool w = false, h = false, device = false;
        canvas()->canSizeOpenRect(200, c.y, w, h, device);
        EXPECT_TRUE(device);
        EXPECT_FALSE(h) << "the height is the owner's to keep";
        EXPECT_EQ(w, c.width) << "device height " << c.deviceHeight << ", y " << c.y;
    }
    kelview::asView(view)->owner = nullptr;
    object_free(o);
}

TEST_F(CanvasMouse, ABoxFreedDuringItsMoveEndsTheGestureAndItsTransaction) {
    show(fixture_text());
    std::vector<std::string> heard;
    canvas()->listeners.push_back(std::make_unique<Recorder>(&heard));
    juce::Component* bc = boxc("obj-3");
    auto at = [&](int dx, juce::ModifierKeys m) {
        int px, py;
        canvas()->canvasToComponentPosition(bc, 50, 200, px, py);
        return event(bc, px + dx, py, m);
    };
    const juce::ModifierKeys held(juce::ModifierKeys::leftButtonModifier);
    bc->mouseDown(at(0, held));
    bc->mouseDrag(at(20, held));
    ASSERT_TRUE(canvas()->suspendBoundsUpdate);
    object_free(box("obj-3"));
    // Ended by the canvas's own release: the move's end, then the release's.
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[heard.size() - 2], "moveEnd");
    EXPECT_EQ(heard.back(), "up");
    EXPECT_FALSE(canvas()->suspendBoundsUpdate);
    EXPECT_FALSE(canvas()->gesture.active);
    // The controller is free for the next gesture: a move of another box is its own undo step.
    t_rect a0 = rect("obj-1");
    drag(boxc("obj-1"), 60, 40, 30, 0);
    EXPECT_DOUBLE_EQ(rect("obj-1").x, a0.x + 30);
    ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
    EXPECT_DOUBLE_EQ(rect("obj-1").x, a0.x);
}

namespace {
// Counts the "enddrag" notices of the view it is attached to.
struct DragEnds {
    t_object ob;
    long count;
};
t_class* s_dragends = nullptr;
void* dragends_notify(DragEnds* x, t_symbol*, t_symbol* msg, void*, void*) {
    if (msg == gensym("enddrag")) x->count++;
    return nullptr;
}
} // namespace

// The patcher deletes the box the pointer holds: the toolkit forgets the pointer's press
// with the box, so the canvas releases it itself, and the gesture ends as a release ends
// it: the listeners and the view's watchers hear the release, a move or size is one closed
// undo step, a cord being drawn from the box is given up, and nothing is typed into the
// box that went. Undoing after it and the next gesture work as ever.
TEST_F(CanvasMouse, ABoxFreedByItsPatcherMidGestureIsReleasedAsThePointerWouldReleaseIt) {
    if (!s_dragends) {
        s_dragends = class_new("kvtest_dragends", nullptr, nullptr, sizeof(DragEnds), nullptr, 0, 0);
        class_addmethod(s_dragends, M(dragends_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_dragends);
    }
    enum How { Move, Size, Connect, PressSelected };
    struct Case {
        const char* name;
        How how;
        const char* heard;   // what the listeners hear from the press on
        bool step;           // the gesture left an undo step
    };
    const std::vector<Case> cases = {
        {"moved", Move, "down, moveBegin mouse, moved, moved, moveEnd, up", true},
        {"sized by its corner", Size, "down, sizeBegin mouse, sized, sized, sizeEnd, up", true},
        {"a cord drawn from its outlet", Connect, "", false},
        {"pressed again while selected, to be typed into at the release", PressSelected, "down, up", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show("{\"patcher\":{\"locked\":0,\"boxes\":["
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"v\",\"varname\":\"victim\",\"patching_rect\":[40,40,60,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"k\",\"patching_rect\":[200,160,60,22]}}]}}");
        object_attr_setlong(view, gensym("snaptoobjects"), 0);
        auto* watcher = (DragEnds*)object_alloc(s_dragends);
        watcher->count = 0;
        object_attach_byptr(watcher, view);
        const t_rect v0 = rect("v"), k0 = rect("k");
        juce::Component* pressed = boxc("v");
        double x = v0.x + 30, y = v0.y + 11;   // the middle of the box
        if (c.how == Size || c.how == PressSelected) canvas()->selectOnlyBox(box("v"));
        if (c.how == PressSelected) canvas()->selectBox(canvas()->boxComponentFromBox(box("k")), true);
        if (c.how == Size) {
            pressed = handle("v", 4);
            ASSERT_NE(pressed, nullptr);
            x = v0.x + v0.width, y = v0.y + v0.height;
        }
        if (c.how == Connect) x = v0.x + 9, y = v0.y + v0.height - 1;   // the outlet
        std::vector<std::string> heard;
        canvas()->listeners.push_back(std::make_unique<Recorder>(&heard));
        auto at = [&](int dx, int dy) {
            int px, py;
            canvas()->canvasToComponentPosition(pressed, x, y, px, py);
            return event(pressed, px + dx, py + dy, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
        };
        pressed->mouseDown(at(0, 0));
        // A cord is drawn to the other box's inlet, where a release would connect it.
        const int dx = c.how == Connect ? (int)(k0.x + 9 - x) : 20, dy = c.how == Connect ? (int)(k0.y + 2 - y) : 12;
        if (c.how != PressSelected) {
            pressed->mouseDrag(at(dx / 2, dy / 2));
            pressed->mouseDrag(at(dx, dy));
        }
        if (c.how == Connect) {
            ASSERT_EQ(canvas()->mouseNearKind, (int)kelview::HitKind::Inlet) << "the cord does not reach the inlet";
        }
        ASSERT_TRUE(canvas()->gesture.active);
        if (c.how == PressSelected) {
            ASSERT_TRUE(canvas()->gesture.editOnRelease) << "a release would type into the box";
        }
        t_atom av[2];
        atom_setsym(av, gensym("delete"));
        atom_setsym(av + 1, gensym("victim"));
        object_method_typed(patcher, gensym("script"), 2, av, nullptr);
        ASSERT_EQ(jpatcher_getnamedbox(patcher, gensym("victim")), nullptr) << "the patcher did not delete the box";
        EXPECT_EQ(joined(heard), c.heard);
        EXPECT_EQ(watcher->count, 1) << "the view's watchers wait for the drag's end";
        EXPECT_FALSE(canvas()->gesture.active);
        EXPECT_FALSE(canvas()->mouseDownInProgress) << "another press would be refused";
        EXPECT_EQ(canvas()->clickedItem.getComponent(), nullptr);
        EXPECT_TRUE(canvas()->currentBoxes.isEmpty());
        EXPECT_EQ(canvas()->boxComponents.size(), 1);
        EXPECT_FALSE(jpatchercontroller_insidetransaction(controller())) << "the gesture's undo step is left open";
        EXPECT_TRUE(canvas()->pendingLines.empty()) << "a cord still hangs on the box that went";
        EXPECT_EQ(jpatcher_get_firstline(patcher), nullptr);
        EXPECT_EQ(canvas()->editBox, nullptr);
        EXPECT_EQ(selected("k"), c.how == PressSelected) << "the selection was given up for typing into the box that went";
        EXPECT_FALSE(canvas()->suspendBoundsUpdate);
        EXPECT_EQ(jpatchercontroller_canundo(controller()) != 0, c.step);
        if (c.step) {
            // Its step undoes nothing that is still there, and harms nothing.
            EXPECT_EQ(jpatchercontroller_undo(controller()), 0);
            EXPECT_EQ(jpatcher_getnamedbox(patcher, gensym("victim")), nullptr);
            EXPECT_DOUBLE_EQ(rect("k").x, k0.x);
        }
        // The next gesture is a press of its own, and its own undo step.
        drag(boxc("k"), k0.x + 30, k0.y + 11, 30, 0);
        EXPECT_DOUBLE_EQ(rect("k").x, k0.x + 30);
        EXPECT_FALSE(jpatchercontroller_insidetransaction(controller()));
        ASSERT_EQ(jpatchercontroller_undo(controller()), 0);
        EXPECT_DOUBLE_EQ(rect("k").x, k0.x);
        object_detach_byptr(watcher, view);
        object_free(watcher);
        TearDown();
    }
}

// The mouse finds a cord within a square of whole pixels: 3.5 a unit of zoom rounded (ties
// to even) and at least one, its corner half of it (rounded down) before the point. A level
// stretch of cord lies the given pixels below (+) or above (-) the point.
TEST_F(CanvasMouse, TheCordUnderTheMouseIsFoundWithinWholePixelsThatFollowTheZoom) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[20,20,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[20,200,70,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"p\",0],\"midpoints\":[29.5,100,180,100,180,150,29.5,150]}}]}}");
    kelview::PatchlineComponent* cord = canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("a"), 0, box("p"), 0));
    ASSERT_NE(cord, nullptr);
    struct Case {
        double zoom, below;
        bool hit;
    } cases[] = {
        {0.1, 0.8, true},  {0.1, -0.3, false},                   // one pixel: the one under the point
        {1, 1.5, true},    {1, -1.5, true},   {1, 2.5, false},   // 4 pixels, 2 each side
        {2, 3.8, true},    {2, -3.8, false},                     // 7 pixels, 3 before and 4 after
        {3, 4.8, true},    {3, 5.2, false},                      // 10.5 rounds to 10
    };
    for (const Case& c : cases) {
        patcherview_set_zoomfactor(view, c.zoom);
        double y = 100 - c.below / c.zoom;
        EXPECT_EQ(canvas()->getPatchLineForMouseEvent(100, y) == cord, c.hit) << "zoom " << c.zoom << ", cord " << c.below << " pixels below";
    }
}

TEST_F(CanvasMouse, OfCrossingCordsTheSelectedOneKeepsTheMouse) {
    // Two cords crossing at (100, 100): one level through bend points, one upright.
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[20,20,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[20,200,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"b\",\"patching_rect\":[91,20,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"q\",\"patching_rect\":[91,200,70,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"p\",0],\"midpoints\":[29.5,100,180,100,180,150,29.5,150]}},"
         "{\"patchline\":{\"source\":[\"b\",0],\"destination\":[\"q\",0]}}]}}");
    kelview::PatchlineComponent* bent = canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("a"), 0, box("p"), 0));
    kelview::PatchlineComponent* upright = canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("b"), 0, box("q"), 0));
    ASSERT_TRUE(bent && upright);
    t_rect ur{};
    jpatchline_getbounds(upright->line, &ur);
    double cx = ur.x + ur.width / 2;
    ASSERT_TRUE(bent->hitsCanvasPoint(cx, 100) && upright->hitsCanvasPoint(cx, 100));
    for (kelview::PatchlineComponent* first : {bent, upright}) {
        canvas()->deselectAllLines();
        canvas()->selectLine(first, true);
        EXPECT_EQ(canvas()->getPatchLineForMouseEvent(cx, 100), first);
        drag(canvas()->getContentComponent(), cx, 100, 0, 0);
        EXPECT_TRUE(first->isSelected());
        EXPECT_EQ(canvas()->selectedLines.size(), 1);
    }
}

namespace {
// The listener of click screens: what its two methods were given.
struct ScreenListener {
    t_object ob;
};
std::vector<std::string> s_screenheard;
void* screen_down(ScreenListener*, t_object* screen, t_object* view, t_pt pt, long) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "down %s %s %.0f %.0f", object_classname(screen)->s_name, view ? "view" : "none", pt.x, pt.y);
    s_screenheard.push_back(buf);
    return nullptr;
}
void* screen_up(ScreenListener*, t_object* screen, t_object* view, t_pt pt, long) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "up %s %s %.0f %.0f", object_classname(screen)->s_name, view ? "view" : "none", pt.x, pt.y);
    s_screenheard.push_back(buf);
    return nullptr;
}
t_object* screen_listener() {
    static t_class* c = [] {
        t_class* k = class_new("kvtest_screenlistener", nullptr, nullptr, sizeof(ScreenListener), nullptr, 0);
        class_addmethod(k, M(screen_down), "clickscreen_mousedown", A_CANT, 0);
        class_addmethod(k, M(screen_up), "clickscreen_mouseup", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}
} // namespace

TEST_F(CanvasMouse, ClickScreenHandsPressesAndReleasesToItsListener) {
    clickscreen_initclass();
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"clickscreen\",\"id\":\"s\",\"patching_rect\":[40,50,100,30]}},"
         "{\"box\":{\"kelclass\":\"clickscreen\",\"id\":\"quiet\",\"patching_rect\":[40,150,100,30]}}],\"lines\":[]}}");
    ASSERT_NE(box("s"), nullptr) << "made by name from its dictionary";
    t_object* listener = screen_listener();
    object_attr_setobj(jbox_get_object(box("s")), gensym("listener"), listener);
    EXPECT_EQ(object_attr_getobj(jbox_get_object(box("s")), gensym("listener")), listener);
    s_screenheard.clear();
    drag(boxc("s"), 60, 60, 0, 0);
    EXPECT_EQ(s_screenheard, (std::vector<std::string>{"down clickscreen view 20 10", "up clickscreen view 20 10"}));
    // Without a listener a click does nothing (and reaches no one).
    s_screenheard.clear();
    drag(boxc("quiet"), 60, 160, 0, 0);
    EXPECT_TRUE(s_screenheard.empty());
    object_free(listener);
}
