// The view's smaller messages: the disable screen and the palette target they put over the
// canvas, the native window and root view of its window, the component shown inside a box,
// the canvas's rectangles (its whole span, what is visible, zooming to a rectangle),
// scrolling, the scroll bars, the focus order and activation.
#include "tests/app/xdisplay.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/widgets/popups/kel_bubbles.h"
#include "tests/ui/view/prefs_standin.h"

#include "kernel/kel_attr.h"
#include "ui/view/overlays.h"

#include <memory>

using namespace viewtest;

namespace {

// Turns a function of whatever signature into the kernel's method type. The cast goes through void
// (*)(void), the generic function pointer type, to keep compilers from warning about mismatched
// signatures.
#define M(fn) ((method)(void (*)(void))(fn))

// A window stand-in: it names the view that owns it and answers "getsyswind".
struct FakeWind {
    // The object header has to come first, because the kernel treats a pointer to the struct as a
    // t_object pointer.
    t_object ob;
    // Published as the "assoc" attribute in new_fakewind(). The root view test sets the field
    // directly and sees it come back through "rootpatcherview".
    t_object* assoc;
};
// A recognisable value that is compared but never dereferenced, so the test can tell this answer
// from the handle of a real window.
void* fakewind_syswind(FakeWind*) { return (void*)0x1234; }
// Makes a window of one of two classes, with or without "getsyswind". Each call allocates a new
// object, which the caller frees.
FakeWind* new_fakewind(bool syswind) {
    static t_class* plain = nullptr;
    static t_class* withsys = nullptr;
    // A reference to the chosen static pointer: assigning to c below fills "withsys" or "plain"
    // itself, so each class is registered once and found again on later calls.
    t_class*& c = syswind ? withsys : plain;
    if (!c) {
        c = class_new(syswind ? "kvtest_fakewind_sys" : "kvtest_fakewind", nullptr, nullptr, sizeof(FakeWind), nullptr, 0, 0);
        class_addattr(c, attr_offset_new("assoc", gensym("object"), 0, nullptr, nullptr, offsetof(FakeWind, assoc)));
        if (syswind) class_addmethod(c, M(fakewind_syswind), "getsyswind", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return (FakeWind*)object_alloc(c);
}

class ViewExtras : public CanvasTest {};

TEST_F(ViewExtras, DisablingPutsAScreenOverTheCanvasThatTakesTheClicks) {
    show(fixture_text());
    // The method is fetched and called through its real signature, so that the long arguments and
    // the long result pass as declared.
    long (*disableui)(t_object*, long, long) = (long (*)(t_object*, long, long))zgetfn(view, gensym("disableui"));
    ASSERT_NE(disableui, nullptr);
    EXPECT_EQ(disableui(view, 1, 0), 0);
    ASSERT_NE(canvas()->disableScreen, nullptr);
    juce::Component* screen = (juce::Component*)canvas()->disableScreen.get();
    EXPECT_EQ(screen->getParentComponent(), canvas());
    EXPECT_EQ(screen->getBounds(), canvas()->getLocalBounds());
    // JUCE's getComponentAt() finds nothing in an invisible component, and this canvas has no
    // window that would have shown it.
    canvas()->setVisible(true);
    EXPECT_EQ(canvas()->getComponentAt(200, 150), screen) << "a click anywhere meets the screen";
    EXPECT_EQ(canvas()->getComponentAt(45, 41), screen) << "over a box too";
    // Shrinks the canvas from 400 by 300, so a screen that had kept its first bounds would now be
    // too large.
    canvas()->setSize(300, 200);
    EXPECT_EQ(screen->getBounds(), canvas()->getLocalBounds()) << "it follows the canvas's size";
    disableui(view, 0, 0);
    EXPECT_EQ(canvas()->disableScreen, nullptr);
}

TEST_F(ViewExtras, TheDropTargetShowsAtACanvasPointUntilHidden) {
    show(fixture_text());
    object_method(view, gensym("showtarget"), (void*)1, (void*)40, (void*)50);
    ASSERT_NE(canvas()->paletteTarget, nullptr);
    EXPECT_EQ(canvas()->paletteTarget->x, 40);
    EXPECT_EQ(canvas()->paletteTarget->y, 50);
    // Shown again without being hidden first: the target must move or be replaced, not be joined
    // by a second one.
    object_method(view, gensym("showtarget"), (void*)1, (void*)100, (void*)10);
    EXPECT_EQ(canvas()->paletteTarget->x, 100) << "one target at a time";
    // Counts the targets among the layer's children, because the paletteTarget pointer alone would
    // not reveal an earlier one left behind.
    int n = 0;
    for (auto* child : canvas()->toolsLayer.getChildren()) n += dynamic_cast<kelview::PaletteTargetComponent*>(child) != nullptr;
    EXPECT_EQ(n, 1);
    object_method(view, gensym("showtarget"), (void*)0, (void*)0, (void*)0);
    EXPECT_EQ(canvas()->paletteTarget, nullptr);
}

TEST_F(ViewExtras, TheRootViewAndTheNativeWindowComeFromTheWindow) {
    show(fixture_text());
    t_object* root = nullptr;
    object_method(view, gensym("rootpatcherview"), &root);
    EXPECT_EQ(root, view) << "without a window the view is its own root";
    // Starts as a non-null value, so finding nullptr afterwards proves that the method wrote its
    // answer.
    void* native = (void*)1;
    object_method(view, gensym("nativewindow"), &native);
    EXPECT_EQ(native, nullptr) << "no window, and a canvas not on the desktop";
    FakeWind* w = new_fakewind(true);
    t_object* other = (t_object*)new_fakewind(false);
    // "other" plays two parts: first the view that owns the shared window w, then, from the next
    // assignment of the view's window, a window of its own that has no owner and no "getsyswind".
    w->assoc = other;
    kelview::asView(view)->window = (t_object*)w;
    object_method(view, gensym("rootpatcherview"), &root);
    EXPECT_EQ(root, other) << "the view that owns a shared window";
    object_method(view, gensym("nativewindow"), &native);
    EXPECT_EQ(native, (void*)0x1234) << "the window's own answer";
    kelview::asView(view)->window = other;
    ((FakeWind*)other)->assoc = nullptr;
    object_method(view, gensym("rootpatcherview"), &root);
    EXPECT_EQ(root, view);
    // A window that does not answer leaves it to the canvas's toolkit window.
    canvas()->addToDesktop(0);
    // The canvas is on the desktop now and so has a peer, whose handle is the answer when the
    // window gives none.
    object_method(view, gensym("nativewindow"), &native);
    EXPECT_NE(native, nullptr);
    EXPECT_EQ(native, canvas()->getPeer()->getNativeHandle());
    canvas()->removeFromDesktop();
    kelview::asView(view)->window = nullptr;
    object_free(w);
    object_free(other);
}

TEST_F(ViewExtras, AComponentShownInABoxIsReadAndForgotten) {
    show(fixture_text());
    // Lives on the stack, so the box has to let go of it before the test returns. The last check
    // confirms that it has no parent left.
    juce::Component inner;
    t_jbox* b = box("obj-4");
    object_method(view, gensym("setcontainedcomponent"), b, &inner);
    juce::Component* got = nullptr;
    object_method(view, gensym("getcontainedcomponent"), b, &got);
    EXPECT_EQ(got, &inner);
    object_method(view, gensym("forgetcontainedcomponent"), b);
    // "got" still holds the address of "inner" here, so the nullptr expected next must have been
    // written by this call.
    object_method(view, gensym("getcontainedcomponent"), b, &got);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(inner.getParentComponent(), nullptr) << "the box lets go of it";
}

TEST_F(ViewExtras, TheSpanCoversEveryBoxAndAZoomToARectangleFillsTheView) {
    show(fixture_text());
    long n = 0;
    t_atom* av = nullptr;
    // With a zero count and a null pointer passed in, the getter allocates the atoms itself. They
    // are the caller's to free, which happens once the four numbers are copied into "span".
    ASSERT_EQ(object_attr_getvalueof(view, gensym("viewspan"), &n, &av), 0);
    ASSERT_EQ(n, 4);
    t_rect span{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    for (const char* id : {"obj-1", "obj-2", "obj-3", "obj-4"}) {
        // The left, right and bottom edges are compared. Half a unit is allowed on the right and
        // the bottom, where sums of coordinates may have been rounded.
        t_rect r = rect(id);
        EXPECT_GE(r.x, span.x) << id;
        EXPECT_LE(r.x + r.width, span.x + span.width + 0.5) << id;
        EXPECT_LE(r.y + r.height, span.y + span.height + 0.5) << id;
    }
    t_rect visible{};
    ASSERT_EQ(patcherview_getvisiblecanvasrect(view, &visible), 0);
    t_rect viewport = canvas()->getVisibleCanvasRect();
    EXPECT_NEAR(visible.x, viewport.x, 1);
    EXPECT_NEAR(visible.width, viewport.width, 1) << "what the viewport shows of the content";
    EXPECT_NEAR(visible.height, viewport.height, 1);
    // A small rectangle zooms in, a large one out; either ends at the view's top left.
    struct Case {
        t_rect r;
        bool in;
    };
    // Both rectangles have the 4:3 shape of the 400 by 300 canvas. 100 by 75 would fit at a zoom
    // of 4 and 1600 by 1200 at 0.25, so the limits 2.5 and 0.5 leave room for space the view takes
    // for itself or for limits on the zoom.
    for (const Case& c : {Case{{20, 20, 100, 75}, true}, Case{{0, 0, 1600, 1200}, false}}) {
        // The call takes a pointer to a rectangle that is not const, so the constant case is
        // copied first.
        t_rect r = c.r;
        ASSERT_EQ(patcherview_setvisiblecanvasrect(view, &r), 0);
        double z = patcherview_get_zoomfactor(view);
        if (c.in) EXPECT_GT(z, 2.5);
        else EXPECT_LT(z, 0.5);
        t_rect now = canvas()->getVisibleCanvasRect();
        EXPECT_NEAR(now.x, r.x, 2);
        EXPECT_NEAR(now.y, r.y, 2);
        // The view may show more than was asked for but not less, apart from one unit of rounding.
        EXPECT_LE(r.width, now.width + 1) << "the rectangle fits";
    }
    // A rectangle without width or height gives no zoom to compute, and the call reports -1.
    t_rect none{0, 0, 0, 0};
    EXPECT_EQ(patcherview_setvisiblecanvasrect(view, &none), -1);
    // The window asks it by message.
    t_rect back{0, 0, 400, 300};
    // Asks for 400 by 300 units in a canvas of 400 by 300 pixels, which brings the zoom back to
    // about 1.
    object_method(view, gensym("setvisiblecanvasrect"), &back);
    EXPECT_NEAR(patcherview_get_zoomfactor(view), 1.0, 0.1);
}

TEST_F(ViewExtras, AViewThatGoesInactiveGivesUpTheCordBeingDrawn) {
    show(fixture_text());
    canvas()->startConnecting(box("obj-1"), 0, true, 50, 60);
    // Without a cord under way, the checks after deactivation would pass without showing anything.
    ASSERT_FALSE(canvas()->pendingLines.empty());
    kelview::notifyActivate(view, true);
    EXPECT_FALSE(canvas()->pendingLines.empty()) << "becoming active keeps it";
    EXPECT_EQ(kelview::asView(view)->active, 1);
    kelview::notifyActivate(view, false);
    EXPECT_TRUE(canvas()->pendingLines.empty());
    EXPECT_EQ(kelview::asView(view)->active, 0);
}

// An animated scroll reports its target at once, gets there in steps, and a new position
// asked for meanwhile redirects it; a view shown at an offset may leave its content.
TEST_F(ViewExtras, AnAnimatedScrollGoesToItsTargetAndCanBeRedirected) {
    // One box far from the origin makes the content at least 1560 by 1222 units. A 400 by 300 view
    // can then really reach (600, 500) instead of being held back at the content's edge.
    std::string wide = "{\"patcher\":{\"rect\":[0,0,400,300],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\","
                       "\"id\":\"far\",\"patching_rect\":[1500,1200,60,22]}}]}}";
    show(wide);
    juce::Viewport* vp = canvas()->getViewport();
    canvas()->scrollViewportTo(600, 500, true);
    EXPECT_TRUE(canvas()->isScrollAnimating());
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().x, 600, 1) << "the target is reported while moving";
    // Two positions exist during the animation: the canvas reports where it is going, while the
    // JUCE viewport holds where it has got to. Code that reads the viewport directly sees the
    // second.
    EXPECT_LT(vp->getViewPositionX(), 600) << "the toolkit's position has not got there yet";
    // The animation advances while messages are handled, so the test has to pump them. It gives up
    // after 2000 milliseconds rather than hang.
    ASSERT_TRUE(xdisplay::pump_until([&] { return !canvas()->isScrollAnimating(); }, 2000));
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().x, 600, 1);
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().y, 500, 1);
    // Redirected while running.
    canvas()->scrollViewportTo(100, 100, true);
    // Comes while the scroll to (100, 100) is still running. If that animation were left alive,
    // its next step would pull the view away from (300, 200).
    canvas()->scrollViewportTo(300, 200, false);
    EXPECT_FALSE(canvas()->isScrollAnimating()) << "a scroll at once stops the animation";
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().x, 300, 1);
    // The constraint keeps the view on the content; an offset inside a box lifts it.
    canvas()->scrollViewportTo(-200, -200);
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().x, 0, 1);
    // An offset of (40, 30) puts the visible rectangle's origin at (-40, -30), a position that the
    // scroll to (-200, -200) was refused just before.
    canvas()->updateOffset(40, 30);
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().x, -40, 1);
    EXPECT_NEAR(canvas()->getVisibleCanvasRect().y, -30, 1);
}

// The canvas's scroll bars are narrower when they fade ("Dynamically") than when always shown.
TEST_F(ViewExtras, TheScrollBarsFollowTheScrollBarMode) {
    prefs_standin();
    t_object* app = (t_object*)gensym("kel")->s_thing;
    ASSERT_NE(app, nullptr);
    // Added only when missing: the application object outlives a single test, and the other scroll
    // bar test adds the same attribute.
    if (!object_attr_get(app, gensym("setscrollbarmode"))) object_addattr_parse(app, "setscrollbarmode", gensym("long"), 0, "0");
    show(fixture_text());
    struct Case {
        long mode;
        int width;
    };
    // Mode 0 gives the narrow 11 pixel bars. The row with 7 shows that a value other than 0, 1 and
    // 2 gets the full 15 pixels as well.
    for (const Case& c : {Case{1, 15}, Case{0, 11}, Case{2, 15}, Case{7, 15}}) {
        ASSERT_EQ(preferences_setlong("setscrollbarmode", c.mode), 0);
        object_method(view, gensym("refreshscrollbarmode"));
        EXPECT_EQ(canvas()->getViewport()->getScrollBarThickness(), c.width) << "mode " << c.mode;
    }
    // The preference sits on an application object that later tests share, so it goes back to 0,
    // the value it was added with.
    preferences_setlong("setscrollbarmode", 0);
}

// In the fading mode the scroll bars fade once the view has rested 700 milliseconds and come
// back at the next scroll; in the other modes they stay.
TEST_F(ViewExtras, TheScrollBarsFadeAfterARestOnlyInTheFadingMode) {
    prefs_standin();
    t_object* app = (t_object*)gensym("kel")->s_thing;
    ASSERT_NE(app, nullptr);
    if (!object_attr_get(app, gensym("setscrollbarmode"))) object_addattr_parse(app, "setscrollbarmode", gensym("long"), 0, "0");
    // A canvas smaller than its boxes: both bars are needed.
    show(fixture_text(), 120, 90);
    // The fader belongs to the view's own viewport class, not to JUCE's, hence the cast.
    auto* vp = dynamic_cast<kelview::PatcherViewport*>(canvas()->getViewport());
    ASSERT_NE(vp, nullptr);
    juce::ScrollBar& vbar = vp->getVerticalScrollBar();
    juce::ScrollBar& hbar = vp->getHorizontalScrollBar();
    ASSERT_TRUE(vbar.isVisible() && hbar.isVisible()) << "the fixture must need both bars";
    struct Case {
        long mode;
        bool fades;
    };
    // The fading mode comes first on purpose: it ends with both bars at alpha 0, so the next row
    // also shows that changing to a mode without fading brings them back to 1.
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(preferences_setlong("setscrollbarmode", c.mode), 0);
        object_method(view, gensym("refreshscrollbarmode"));
        ASSERT_NE(vp->getScrollBarFader(), nullptr) << "the mode reaches no fading";
        // Moves the view, which restarts the rest period. The first row ends at (0, 0), so the row
        // after it begins with a real move too.
        vp->setViewPosition(5, 5);
        EXPECT_EQ(vbar.getAlpha(), 1.0f);
        EXPECT_EQ(hbar.getAlpha(), 1.0f);
        // The fader exists in all three modes. What tells them apart is whether a scroll starts
        // its timer.
        EXPECT_EQ(vp->getScrollBarFader()->isTimerRunning(), c.fades);
        if (!c.fades) continue;
        EXPECT_EQ(vp->getScrollBarFader()->getTimerInterval(), 700);
        // Triggers the timer at once, so the test need not wait out the 700 milliseconds.
        kelbubbles::fire(vp->getScrollBarFader());
        EXPECT_EQ(vbar.getAlpha(), 0.0f) << "still shown after the rest";
        EXPECT_EQ(hbar.getAlpha(), 0.0f);
        // Fading changes the alpha and leaves the visible flag alone, so code that asks
        // isVisible() still finds a bar there.
        EXPECT_TRUE(vbar.isVisible()) << "faded, not taken away";
        vp->setViewPosition(0, 0);
        EXPECT_EQ(vbar.getAlpha(), 1.0f) << "a scroll shows them again";
        EXPECT_TRUE(vp->getScrollBarFader()->isTimerRunning());
        kelbubbles::fire(vp->getScrollBarFader());
        EXPECT_EQ(hbar.getAlpha(), 0.0f);
    }
    preferences_setlong("setscrollbarmode", 0);
}

// A box class that names its neighbours in the focus order, as interface objects do.
struct FocusBox {
    // The box comes first in the struct, so a pointer to a FocusBox can be used as a t_jbox or a
    // t_object pointer.
    t_jbox box;
    // Reached through the "nextfocus" and "prevfocus" attributes, which are bound to these fields
    // by offset when the class is made.
    t_symbol *next, *prev;
};
t_class* s_focusbox = nullptr;
void* focusbox_new(t_symbol*, long ac, t_atom* av) {
    // Refuses to build a box unless the first argument is an object.
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (FocusBox*)object_alloc(s_focusbox);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return x ? (object_free(x), nullptr) : nullptr;
    x->box.object = (t_object*)x;
    attr_args_process(x, (short)ac, av);
    // Comes last, after the box is linked to its object and the attribute arguments have been
    // processed.
    jbox_ready(&x->box);
    return x;
}
// Gives back the box part alone: "next" and "prev" are symbols, which belong to the kernel's
// symbol table and are not freed.
void focusbox_free(FocusBox* x) { jbox_free(&x->box); }

// In a locked patcher Tab follows the boxes' "nextfocus" and Shift-Tab their "prevfocus".
TEST_F(ViewExtras, ALockedPatchersFocusOrderFollowsTheBoxesNames) {
    // The class stays registered for the life of the program, so a repeated run of this test must
    // not make it again.
    if (!s_focusbox) {
        s_focusbox = class_new("kvtest_focusbox", M(focusbox_new), M(focusbox_free), sizeof(FocusBox), nullptr, A_GIMME, 0);
        jbox_initclass(s_focusbox, 0);
        class_addattr(s_focusbox, attr_offset_new("nextfocus", gensym("symbol"), 0, nullptr, nullptr, offsetof(FocusBox, next)));
        class_addattr(s_focusbox, attr_offset_new("prevfocus", gensym("symbol"), 0, nullptr, nullptr, offsetof(FocusBox, prev)));
        class_register(gensym("box"), s_focusbox);
    }
    // Box "a" reaches the same neighbour in two ways: forwards by the scripting name "second" and
    // backwards by the id "b". Box "b" is an ordinary object box and names nobody.
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_focusbox\",\"id\":\"a\",\"nextfocus\":\"second\",\"prevfocus\":\"b\","
         "\"patching_rect\":[20,20,60,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"b\",\"varname\":\"second\",\"patching_rect\":[20,80,60,22]}}]}}");
    kelview::BoxComponent *a = canvas()->boxComponentFromBox(box("a")), *b = canvas()->boxComponentFromBox(box("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    juce::Component* content = canvas()->getContentComponent();
    // The caller owns the traverser that JUCE asks for here. "t" merely borrows it as the view's
    // own class, so it is valid as long as "made" is.
    std::unique_ptr<juce::ComponentTraverser> made = content->createKeyboardFocusTraverser();
    auto* t = dynamic_cast<kelview::PatcherKeyboardFocusTraverser*>(made.get());
    ASSERT_NE(t, nullptr);
    // The name "second" does lead to b, but b does not want keyboard focus yet, so the search
    // falls back to the content component.
    EXPECT_EQ(t->getNextComponent(a), content) << "the named box does not take the keys";
    b->setWantsKeyboardFocus(true);
    EXPECT_EQ(t->getNextComponent(a), b) << "by scripting name";
    EXPECT_EQ(t->getPreviousComponent(a), b) << "by box id";
    EXPECT_EQ(t->getNextComponent(b), content) << "no name: back to the canvas's content";
    EXPECT_EQ(t->getPreviousComponent(b), canvas()) << "backwards the canvas itself";
    EXPECT_EQ(t->getNextComponent(nullptr), content);
    EXPECT_EQ(t->getDefaultComponent(content), nullptr);
    // The same traverser, boxes and names now give another answer, so the lock is looked at on
    // each request and not when the traverser is made.
    kelview::setLocked(view, false);
    EXPECT_EQ(t->getNextComponent(a), content) << "an unlocked patcher has no focus order";
}

} // namespace
