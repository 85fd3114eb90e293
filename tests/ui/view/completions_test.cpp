// What earlier parts left to the canvas: a box's bubble finds the box's component on
// the canvas, the circular menus see a box through its component (margin, canvas
// rectangle, conversions to and from the screen), and the view's component messages
// answer through out pointers.
#include "tests/ui/view/view_fixture.h"

#include "ui/widgets/popups/kel_bubbles.h"
#include "ui/widgets/popups/kel_popup.h"
#include "sched/kel_qelem.h"
#include "files/kel_path.h"
#include "help/kel_clue.h"
#include "ui/view/canvaslisteners.h"

using namespace viewtest;

namespace {
// Adds nothing to CanvasTest; it only gives these tests a group name of their own.
class Completions : public CanvasTest {};
} // namespace

TEST_F(Completions, ABoxBubbleFindsTheBoxComponentOnTheCanvas) {
    show(fixture_text());
    t_popuphandle* h = popup_new();
    ASSERT_NE(h, nullptr);
    // The bubble is asked for by box and view, not by component, so the component has to be looked
    // up on that view's canvas.
    popup_show(h, (t_object*)box("obj-2"), view, "hello");
    PopupComponent* bubble = popup_bubble(h);
    ASSERT_NE(bubble, nullptr) << "no bubble: the box's component was not found";
    popup_free(h);
}

// A print box with its pop-up on shows the last line beside its box once the queue runs.
TEST_F(Completions, APrintBoxWithItsPopupShowsTheLastLineBesideItsBox) {
    show(R"({"patcher":{"rect":[0,0,400,300],"boxes":[
{"box":{"kelclass":"newobj","text":"print p @popup 1","id":"obj-1","patching_rect":[30,30,100,22]}}],"lines":[]}})");
    t_object* print = jbox_get_object(box("obj-1"));
    ASSERT_NE(print, nullptr);
    // The bubbles on the desktop that show this text.
    auto bubbles = [](const char* text) {
        // Returns a count rather than a yes or no, so a bubble shown twice for one line fails the
        // check for 1 as well.
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* b = dynamic_cast<PopupComponent*>(juce::Desktop::getInstance().getComponent(i)); b && b->getText() == text)
                n++;
        return n;
    };
    t_atom a;
    atom_setlong(&a, 5);
    typedmess(print, gensym("int"), 1, &a);
    EXPECT_EQ(bubbles("5"), 0) << "shown on the main thread's queue";
    // Runs what the message left on the queue. The count is 0 before this call and 1 after it.
    sched_dequeue();
    EXPECT_EQ(bubbles("5"), 1);
    // Turned off, a line shows nothing.
    object_attr_setlong(print, gensym("popup"), 0);
    // A new number, so a bubble still showing "5" cannot be taken for this line.
    atom_setlong(&a, 6);
    typedmess(print, gensym("int"), 1, &a);
    sched_dequeue();
    EXPECT_EQ(bubbles("6"), 0);
}

TEST_F(Completions, CircularMenuSideOfABox) {
    show(fixture_text());
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-2"));
    ASSERT_NE(bc, nullptr);
    // The calls below go through the interface, as the menus make them, and not through
    // BoxComponent directly.
    CircularMenuBoxSide* side = bc;
    EXPECT_EQ(side->getBox(), (t_object*)box("obj-2"));
    EXPECT_DOUBLE_EQ(side->getMargin(), 7);
    t_rect r = rect("obj-2");
    // Canvas values must stay the same at both zooms while screen values grow: the margin is 7
    // canvas units throughout, but 7 pixels at zoom 1 and 14 at zoom 2.
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        patcherview_set_zoomfactor(view, zoom);
        juce::Rectangle<double> b = side->getBoundsCanvasRelative();
        EXPECT_DOUBLE_EQ(b.getX(), r.x - 7);
        // The margin lies on both sides, hence 7 + 7 = 14 more than the box's own width.
        EXPECT_DOUBLE_EQ(b.getWidth(), r.width + 14);
        // A press at the box's top left lands on its canvas point, and back to the same screen point.
        int m = bc->getMarginForScreen();
        EXPECT_EQ(m, (int)std::lround(7 * zoom));
        // The event's position is in the component's own pixels. The component begins at the
        // margin's outer edge, so the box's corner is at (m, m) and not at (0, 0).
        juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)m, (float)m),
                           juce::ModifierKeys(), 0, 0, 0, 0, 0, bc, bc, juce::Time(), juce::Point<float>(), juce::Time(), 1, false);
        juce::Point<double> p = side->eventToCanvas(e);
        // Half a screen pixel of tolerance in canvas units: 0.5 at zoom 1, 0.25 at zoom 2.
        EXPECT_NEAR(p.x, r.x, 0.5 / zoom);
        EXPECT_NEAR(p.y, r.y, 0.5 / zoom);
        juce::Point<int> s = side->canvasToScreen(p);
        EXPECT_EQ(s, bc->localPointToGlobal(juce::Point<int>(m, m)));
    }
}

TEST_F(Completions, ComponentMessagesAnswerThroughOutPointers) {
    show(fixture_text());
    juce::Component* c = nullptr;
    // The answer comes back through the pointer, not as a return value. The variable is set to
    // null before each message, so an unanswered one cannot pass on the previous result.
    object_method(view, gensym("patchercomponent"), &c);
    EXPECT_EQ(c, kelview::componentOf(view));
    c = nullptr;
    object_method(view, gensym("boxcomponent"), box("obj-1"), &c);
    EXPECT_EQ(c, canvas()->boxComponentFromBox(box("obj-1")));
    c = nullptr;
    object_method(view, gensym("patchercontentcomponent"), &c);
    EXPECT_EQ(c, canvas()->getContentComponent());
    double scale = 0;
    object_method(view, gensym("getdevicescalefactor"), &scale);
    // The factor depends on the display the test runs on, so only its sign can be checked.
    EXPECT_GT(scale, 0);
    // Canvas ↔ screen round trip.
    long sx = 0, sy = 0;
    double x = 0, y = 0;
    // Screen positions are whole numbers, so the way back is exact only for canvas points that
    // land on whole pixels, as 40, 50 does here.
    patcherview_canvastoscreen(view, 40, 50, &sx, &sy);
    patcherview_screentocanvas(view, sx, sy, &x, &y);
    EXPECT_DOUBLE_EQ(x, 40);
    EXPECT_DOUBLE_EQ(y, 50);
    EXPECT_EQ(patcherview_get_patcher(view), patcher);
    // With a single view on the patcher there is no next one, and the view is its own top view.
    EXPECT_EQ(patcherview_get_nextview(view), nullptr);
    EXPECT_EQ(patcherview_get_topview(view), view);
}

TEST_F(Completions, ResizeHandlesSitOnTheBoxCornerInCanvasCoordinatesAtAnyZoom) {
    show(fixture_text(), 600, 500);
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-2"));
    ASSERT_NE(bc, nullptr);
    // Made once, before the zoom changes, so the loop also checks that an existing handle follows
    // the zoom.
    kel::BoxSizingComponent* h = canvas()->createBoxSizingComponent(bc, kel::SizingBottomRight, kel::SizingBottomRight);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->getParentComponent(), canvas()->getHideWhenDraggingLayer());
    t_rect r = rect("obj-2");
    for (double zoom : {1.0, 2.0, 0.5}) {
        SCOPED_TRACE(zoom);
        patcherview_set_zoomfactor(view, zoom);
        double x, y, w, hh;
        h->getBoundsCanvasRelative(&x, &y, &w, &hh);
        // The square straddles the bottom-right corner of the box.
        EXPECT_NEAR(x + w / 2, r.x + r.width, 1.0);
        // Adding half the size gives the handle's centre, which must lie within one canvas unit of
        // the corner.
        EXPECT_NEAR(y + hh / 2, r.y + r.height, 1.0);
        // And its component lies there on the layer, at this zoom.
        int px, py;
        canvas()->canvasToComponentPosition(h->getParentComponent(), r.x + r.width, r.y + r.height, px, py);
        // One pixel of slack on each side absorbs the rounding of canvas positions to whole
        // component pixels.
        EXPECT_TRUE(h->getBounds().expanded(1).contains(px, py)) << h->getBounds().toString();
    }
    // A press on it reaches the canvas as a press on a resize handle of that box.
    juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(1, 1), juce::ModifierKeys(), 0, 0, 0,
                       0, 0, h, h, juce::Time(), juce::Point<float>(), juce::Time(), 1, false);
    // Called on the handle itself, so the press record checked below was filled in by way of the
    // handle and not by the canvas's own mouse handling.
    h->mouseDown(e);
    EXPECT_EQ(canvas()->press.box, bc);
    EXPECT_EQ(canvas()->press.hit, 4);
    EXPECT_EQ(canvas()->press.mode, kel::SizingBottomRight);
    // The handles go with their box.
    object_free(box("obj-2"));
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 0);
    // The press above still named this box's component. Left in place, the pointer would outlive
    // what it points to.
    EXPECT_EQ(canvas()->press.box, nullptr);
}

// Resting on a resize handle shows the clue kept for it, headline and text from the shipped
// clue file (not the names it is looked up by); leaving clears the clue window.
TEST_F(Completions, AResizeHandleShowsItsClueWhileTheMouseIsOverIt) {
    std::string interfaces = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/resources/interfaces";
    short folder = 0;
    char name[MAX_PATH_CHARS];
    // Turns the path into the folder number that jclue_readfile takes; the name part is not used
    // further.
    ASSERT_EQ(path_frompathname(interfaces.c_str(), &folder, name), 0);
    jclue_initclass();
    ASSERT_EQ(jclue_readfile("kelclues.json", folder), 0);
    char* head = nullptr;
    char* text = nullptr;
    // Nonzero means found here, unlike the two calls above, which answer 0 on success.
    ASSERT_NE(jclue_getmessage("jpatcher", "growbox", &head, &text), 0);
    // Copied into strings, so the comparison does not rely on these pointers staying valid through
    // the calls that follow.
    const std::string wantHead = head, wantText = text;
    show(fixture_text(), 600, 500);
    kelview::BoxComponent* bc = canvas()->boxComponentFromBox(box("obj-2"));
    ASSERT_NE(bc, nullptr);
    kel::BoxSizingComponent* h = canvas()->createBoxSizingComponent(bc, kel::SizingBottomRight, kel::SizingBottomRight);
    ASSERT_NE(h, nullptr);
    jclue_clear();
    // Fresh counters, so the single clear expected at the end can only come from mouseExit and not
    // from jclue_clear or earlier tests.
    kelview::clueTraffic() = kelview::ClueTraffic{};
    juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(1, 1), juce::ModifierKeys(), 0, 0, 0,
                       0, 0, h, h, juce::Time(), juce::Point<float>(), juce::Time(), 0, false);
    h->mouseEnter(e);
    // The two names the clue is looked up by, joined by a space. The shown headline and text are
    // compared separately, so showing these names instead of the clue would fail.
    EXPECT_EQ(kelview::clueTraffic().lastmessage, "jpatcher growbox");
    EXPECT_EQ(std::string(jclue_lastheadline()), wantHead);
    EXPECT_EQ(std::string(jclue_lasttext()), wantText);
    EXPECT_EQ(jclue_lastisuser(), 0) << "a system text";
    h->mouseExit(e);
    EXPECT_EQ(kelview::clueTraffic().clears, 1);
    EXPECT_EQ(std::string(jclue_lastheadline()), "");
}

namespace {
// The object header must be the first member, since instances are passed around as t_object
// pointers.
struct Watcher {
    t_object ob;
};
t_class* s_watcher = nullptr;
// Shared by all watchers, so the list shows the order of calls across both of them; it does not
// tell which one was called.
std::vector<std::string> s_heard;
t_pt s_lastpt;
// Keeps only the latest point. Listeners get it as a t_pt, in canvas coordinates.
void* watcher_down(Watcher*, t_object*, t_pt pt, long) {
    s_heard.push_back("down");
    s_lastpt = pt;
    return nullptr;
}
void* watcher_up(Watcher*, t_object*, t_pt, long) {
    s_heard.push_back("up");
    return nullptr;
}
} // namespace

TEST_F(Completions, MouseListenersHearTheCanvasInCanvasCoordinates) {
    // The class stays registered for the life of the process, so it is made only once even when
    // the test is repeated.
    if (!s_watcher) {
        s_watcher = class_new("kvtest_watcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0);
        // A_CANT marks a method called with plain C arguments and no type check, so its signature
        // has to match the caller's exactly.
        class_addmethod(s_watcher, (method)(void (*)(void))watcher_down, "mousedown", A_CANT, 0);
        class_addmethod(s_watcher, (method)(void (*)(void))watcher_up, "mouseup", A_CANT, 0);
        class_register(gensym("nobox"), s_watcher);
    }
    show(fixture_text());
    t_object* a = (t_object*)object_alloc(s_watcher);
    t_object* b = (t_object*)object_alloc(s_watcher);
    EXPECT_EQ(patcherview_addmouselistener(view, a), 0);
    EXPECT_EQ(patcherview_addmouselistener(view, b), 0);
    // Without a view there is nothing to listen to: the call reports -1, where success is 0.
    EXPECT_EQ(patcherview_addmouselistener(nullptr, a), -1);
    // At zoom 2 a canvas point and its pixel position differ, so a listener given unconverted
    // pixels would miss the expected 100, 80.
    patcherview_set_zoomfactor(view, 2);
    canvas()->scrollViewportTo(0, 0);
    // Real events through a window of the canvas, as the toolkit delivers them.
    juce::Component* c = kelview::componentOf(view);
    // A component has a peer of its own only once it is on the desktop, and the events below are
    // fed in through that peer.
    c->addToDesktop(0);
    c->setVisible(true);
    juce::ComponentPeer* peer = c->getPeer();
    ASSERT_NE(peer, nullptr);
    int px, py;
    canvas()->canvasToComponentPosition(c, 100, 80, px, py);
    auto click = [&] {
        s_heard.clear();
        const auto t = juce::Time::currentTimeMillis();
        // The press: the same position is sent with the left button held. The second call sends it
        // with no button, which the toolkit reads as the release, 10 ms later.
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, juce::Point<float>((float)px, (float)py),
                               juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, t);
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, juce::Point<float>((float)px, (float)py),
                               juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, t + 10);
    };
    click();
    // Both watchers hear the press before either hears the release, hence pairs and not down, up,
    // down, up.
    EXPECT_EQ(s_heard, (std::vector<std::string>{"down", "down", "up", "up"}));
    EXPECT_NEAR(s_lastpt.x, 100, 0.5);
    EXPECT_NEAR(s_lastpt.y, 80, 0.5);
    // Removing one object's listener leaves the other's.
    EXPECT_EQ(patcherview_removemouselistener(view, a), 0);
    // A second removal finds no listener for this object and reports -1.
    EXPECT_EQ(patcherview_removemouselistener(view, a), -1);
    click();
    EXPECT_EQ(s_heard, (std::vector<std::string>{"down", "up"}));
    c->removeFromDesktop();
    object_free(a);
    object_free(b);
}

namespace {
// A minimal window object that only remembers the view it was made for.
struct StandInWindow {
    t_object ob;
    t_object* view;
};
t_class* s_window = nullptr;
int s_vis_calls = 0;
void* window_new(t_symbol*, long ac, t_atom* av) {
    StandInWindow* w = (StandInWindow*)object_alloc(s_window);
    // The view is expected as the first argument. With no arguments, or one that is not an object,
    // the field stays null, which the test would notice.
    w->view = ac >= 1 && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    return w;
}
void* window_vis(StandInWindow* w) {
    s_vis_calls++;
    // A window that shows itself tells its view so.
    object_attr_setlong(w->view, gensym("visible"), 1);
    return nullptr;
}
} // namespace

TEST_F(Completions, AViewMadeWithAWindowClassOwnsItsWindowAndShowsItOnce) {
    if (!s_window) {
        s_window = class_new("kvtest_window", (method)(void (*)(void))window_new, nullptr, sizeof(StandInWindow), nullptr, A_GIMME, 0);
        class_addmethod(s_window, (method)(void (*)(void))window_vis, "vis", A_CANT, 0);
        class_register(gensym("nobox"), s_window);
    }
    // Fills the fixture's patcher and view by hand instead of calling show(), because the view
    // needs a window class as a second argument. canvas() and box() then work on them as usual.
    patcher = kptest::load_string(fixture_text(), "windowed");
    ASSERT_NE(patcher, nullptr);
    t_atom a[2];
    atom_setobj(a, patcher);
    atom_setsym(a + 1, gensym("kvtest_window"));
    view = (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a);
    ASSERT_NE(view, nullptr);
    // The window already exists at this point: it is made while the view is being made, from the
    // class name in the second argument.
    StandInWindow* w = (StandInWindow*)kelview::asView(view)->window;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->view, view);
    EXPECT_EQ(jpatcher_getnthview(patcher, 0), view);
    s_vis_calls = 0;
    EXPECT_EQ(patcherview_set_visible(view, 1), 0);
    // The window's "vis" sets the view's visible attribute while patcherview_set_visible is still
    // at work. A count of 1 shows that this inner change does not ask the window to show itself
    // again.
    EXPECT_EQ(s_vis_calls, 1);
    EXPECT_EQ(patcherview_get_visible(view), 1);
    // Its boxes are on its canvas as for a view without a window.
    EXPECT_NE(canvas()->boxComponentFromBox(box("obj-1")), nullptr);
}
