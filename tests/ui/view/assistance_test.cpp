// The canvas listeners under a resting mouse: the assistance bubble of an inlet or outlet
// after its delay (against a clock the test sets), the clue hints, the lit port and the
// hovered cord with its cursor.
#include "tests/ui/view/view_fixture.h"
#include "tests/ui/view/prefs_standin.h"

#include "prefs/kel_prefs.h"
#include "sched/kel_systime.h"
#include "help/kel_clue.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/kel_mousegesture.h"

#include <string>

using namespace viewtest;
using namespace kelview;

namespace {

// Hands made-up mouse events to the canvas components and checks what the hover listeners do with
// them. Time is not waited for: the listeners read the clock from now, and kelbubbles::fire makes
// the bubble due at once. A typical test shows a patcher, rests on a port with onPort, fires, and
// leaves again with onBody; some call updateMouseNearParameters directly and so skip the search
// for what lies under the mouse. The clock, the modifier keys and the assistance preference live
// outside the fixture, so TearDown must put them back for later tests.
class Assistance : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        prefs_standin();
        // The lambda holds this, so it must not outlive the fixture; TearDown replaces it with the
        // system clock.
        assistanceClock() = [this] { return now; };
        // Text and counters both start fresh, yet tests that use the counters compare with a value
        // read just before the step, not with zero.
        clueTraffic() = ClueTraffic{}, jclue_clear();
        preferences_setlong("assistance", 1);
    }
    void TearDown() override {
        // The canvas goes first, while the test clock is still installed.
        CanvasTest::TearDown();
        assistanceClock() = [] { return systime_ms(); };
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        preferences_setlong("assistance", 1);
    }
    // The position is in the coordinates of c, which is both the event's component and its
    // originator. Press position equals current position and the click count is 0, so it reads as
    // a plain move.
    juce::MouseEvent event(juce::Component* c, juce::Point<int> p, juce::ModifierKeys mods = {}) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 0, false);
    }
    // The mouse, without a button, moved onto canvas point (x, y) of component c.
    void hover(juce::Component* c, double x, double y, juce::ModifierKeys mods = {}) {
        // Takes canvas units, but the handler expects the component's own pixels. mouseMove is
        // called directly, so JUCE sends no enter or exit of its own; leaving something is
        // expressed as a move to another place.
        int px, py;
        canvas()->canvasToComponentPosition(c, x, y, px, py);
        c->mouseMove(event(c, {px, py}, mods));
    }
    BoxComponent* boxc(const char* id) { return canvas()->boxComponentFromBox(box(id)); }
    // The centre of an inlet or outlet of the box, in canvas units.
    juce::Point<double> port(const char* id, long index, bool outlet) {
        // The placement is relative to the box's corner, so the box position is added before the
        // centre is taken. For example, a 10 wide port at offset 5 in a box at 30 has its centre
        // at 30 + 5 + 5 = 40.
        t_rect r = rect(id), io{};
        EXPECT_EQ(jbox_ioplacement(box(id), view, index, &io, nullptr, outlet), 0);
        return {r.x + io.x + io.width / 2, r.y + io.y + io.height / 2};
    }
    void onPort(const char* id, long index, bool outlet) {
        juce::Point<double> p = port(id, index, outlet);
        hover(boxc(id), p.x, p.y);
    }
    void onBody(const char* id) {
        t_rect r = rect(id);
        hover(boxc(id), r.x + r.width / 2, r.y + r.height / 2);
    }
    // Finds the listener by its type among those the canvas owns. It gives null when there is
    // none, which the first test rules out before using it.
    AssistancePatcherComponentListener* assist() {
        for (auto& l : canvas()->listeners)
            if (auto* a = dynamic_cast<AssistancePatcherComponentListener*>(l.get())) return a;
        return nullptr;
    }
    // Finds only a cord from the first outlet to the first inlet.
    PatchlineComponent* cordc(const char* from, const char* to) {
        return canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box(from), 0, box(to), 0));
    }
    // Milliseconds. The start is far beyond the longest return time tested, 2000, so a first rest
    // cannot pass for a quick return measured from zero.
    uint32_t now = 500000;
};

} // namespace

TEST_F(Assistance, RestingOnAPortShowsItsBubbleAfterTheFirstRestOrReentryDelay) {
    show(fixture_text());
    ASSERT_NE(assist(), nullptr);
    // Coming back to the box last rested on is quick within one second on an outlet and two
    // seconds on an inlet; another box, or a longer absence, waits the full delay.
    struct Step {
        const char* id;
        bool outlet;
        // Time passed since the step before; the clock stands still otherwise.
        uint32_t after;
        int delay;
    } steps[] = {
        {"obj-1", true, 0, 750},    {"obj-1", true, 999, 200},  {"obj-1", true, 1000, 750},
        {"obj-2", true, 10, 750},   {"obj-2", false, 1999, 200}, {"obj-2", false, 2000, 750},
        {"obj-3", false, 100, 750}, {"obj-2", true, 100, 750},
    };
    // The rows walk both limits: an outlet again after 999 is quick (200) and after 1000 is not
    // (750), an inlet after 1999 is quick and after 2000 is not. The fifth row returns to obj-2 by
    // its inlet after a rest on its outlet, and is still quick, so the box is what is remembered,
    // and the port now entered sets the limit. The last row returns to obj-2 after obj-3 and waits
    // in full, as only the latest box counts.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.id) + (s.outlet ? " outlet" : " inlet") + " after " + std::to_string(s.after));
        now += s.after;
        onPort(s.id, 0, s.outlet);
        EXPECT_EQ(canvas()->mouseNearKind, (int)(s.outlet ? HitKind::Outlet : HitKind::Inlet));
        EXPECT_TRUE(assist()->isTimerRunning());
        EXPECT_EQ(assist()->getTimerInterval(), s.delay);
        EXPECT_EQ(assist()->assistanceComponent, nullptr) << "nothing shows before the delay";
        EXPECT_EQ(s.outlet ? boxc(s.id)->hilitedOutlet : boxc(s.id)->hilitedInlet, 0) << "the port lights at once";
        // Leaving within each step keeps its light and timer out of the next one.
        onBody(s.id);
        EXPECT_EQ(s.outlet ? boxc(s.id)->hilitedOutlet : boxc(s.id)->hilitedInlet, -1);
        EXPECT_FALSE(assist()->isTimerRunning()) << "a port left shows nothing later";
    }
}

TEST_F(Assistance, TheBubbleCarriesTheAssistTextAndGoesWhenTheMouseLeaves) {
    show(fixture_text());
    onPort("obj-2", 0, true);
    EXPECT_EQ(std::string(jclue_lastheadline()), "connect");
    EXPECT_EQ(std::string(jclue_lasttext()), "Click and drag to connect from the outlet");
    kelbubbles::fire(assist());
    ASSERT_NE(assist()->assistanceComponent, nullptr);
    MyBubbleMessageComponent* b = assist()->assistanceComponent->getBubble();
    ASSERT_NE(b, nullptr);
    char want[1024] = "", cold = 0;
    assist_getstring(box("obj-2"), 2, 0, want, &cold);
    // Without this an empty assist text would match an empty bubble and prove nothing.
    ASSERT_STRNE(want, "");
    EXPECT_EQ(b->getText(), juce::String::fromUTF8(want));
    EXPECT_EQ(std::string(jclue_lastheadline()), "connect") << "with bubbles on the clue window keeps the hint";
    EXPECT_TRUE(b->isOnDesktop());
    EXPECT_TRUE(b->isVisible());
    // The bubble points at the outlet's centre on the screen, its body beside the box.
    juce::Point<double> p = port("obj-2", 0, true);
    int sx, sy, bx, by, bw, bh;
    canvas()->canvasToScreen(p.x, p.y, sx, sy);
    t_rect r = rect("obj-2");
    canvas()->canvasToScreen(r.x, r.y, bx, by);
    // Here bw and bh receive the bottom right corner on the screen, not a size; the rectangle
    // below subtracts bx and by to get width and height.
    canvas()->canvasToScreen(r.x + r.width, r.y + r.height, bw, bh);
    EXPECT_NEAR(b->getTip().x, sx, 5);
    EXPECT_NEAR(b->getTip().y, sy, 5);
    EXPECT_FALSE(b->getBody().intersects(juce::Rectangle<int>(bx, by, bw - bx, bh - by))) << b->getBody().toString();
    // A SafePointer turns null when its component is deleted, so it shows that the window itself
    // is gone and not merely dropped by the holder.
    juce::Component::SafePointer<MyBubbleMessageComponent> gone(b);
    onBody("obj-2");
    EXPECT_EQ(assist()->assistanceComponent, nullptr);
    EXPECT_EQ(gone.getComponent(), nullptr) << "the bubble window went with its holder";
    EXPECT_EQ(std::string(jclue_lasttext()), "");
    // Starting a cord from the outlet takes a bubble away too.
    onPort("obj-2", 0, true);
    kelbubbles::fire(assist());
    ASSERT_NE(assist()->assistanceComponent, nullptr);
    // The mouse has not left the outlet, so it is the start of the cord alone that removes the
    // bubble.
    assist()->mouseConnectBegin(canvas());
    EXPECT_EQ(assist()->assistanceComponent, nullptr);
    EXPECT_TRUE(assist()->connecting);
}

TEST_F(Assistance, CommandHeldShowsNeitherBubbleNorLightButLeavingStillClears) {
    show(fixture_text());
    onPort("obj-1", 0, true);
    ASSERT_EQ(boxc("obj-1")->hilitedOutlet, 0);
    // The events built here carry no modifiers, so the held key is visible only through this
    // static state. It is set after the port is lit, to show that the light still goes out.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::commandModifier);
    onBody("obj-1");
    EXPECT_EQ(boxc("obj-1")->hilitedOutlet, -1);
    // Read after leaving obj-1, so that clearing up there does not count against the silent rest
    // on obj-2.
    long writes = clueTraffic().writes;
    onPort("obj-2", 0, true);
    EXPECT_EQ(boxc("obj-2")->hilitedOutlet, -1);
    EXPECT_FALSE(assist()->isTimerRunning());
    EXPECT_EQ(clueTraffic().writes, writes);
}

TEST_F(Assistance, TheClueHintFollowsTheConnectionAndTheButton) {
    show(fixture_text());
    struct Case {
        bool outlet, connecting, button;
        const char* hint;
    } cases[] = {
        {true, false, false, "Click and drag to connect from the outlet"},
        {true, true, true, "Release mouse button to connect to highlighted outlet"},
        {true, true, false, "Click and drag to connect to highlighted outlet"},
        {false, false, false, "Drag to connect from this inlet"},
        {false, true, true, "Release mouse button to connect to highlighted inlet"},
        {false, true, false, "Click to connect to highlighted inlet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        // The state is set on each pass, whatever the case before left; in the first case the end
        // comes without a beginning.
        if (c.connecting) assist()->mouseConnectBegin(canvas());
        else assist()->mouseConnectEnd(canvas());
        // No press is sent: the button is known to the listener only through the current
        // modifiers.
        juce::ModifierKeys::currentModifiers = c.button ? juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        canvas()->updateMouseNearParameters((int)(c.outlet ? HitKind::Outlet : HitKind::Inlet), boxc("obj-2"), 0);
        EXPECT_EQ(std::string(jclue_lastheadline()), "connect");
        EXPECT_EQ(std::string(jclue_lasttext()), c.hint);
        // Several cases use the same port, so the mouse is taken off it each time and every case
        // arrives anew.
        canvas()->updateMouseNearParameters(0, nullptr, 0);
    }
}

TEST_F(Assistance, PresentationAndTheAssistancePreferenceChangeWhereTheTextGoes) {
    show(fixture_text());
    // In presentation no bubble is made, but the clue window still hears the hint.
    object_attr_setlong(view, gensym("presentation"), 1);
    // Were the view not in presentation, the missing bubble below would say nothing about it.
    ASSERT_TRUE(canvas()->isPresentation());
    canvas()->updateMouseNearParameters((int)HitKind::Outlet, boxc("obj-2"), 0);
    EXPECT_EQ(std::string(jclue_lasttext()), "Click and drag to connect from the outlet");
    kelbubbles::fire(assist());
    EXPECT_EQ(assist()->assistanceComponent, nullptr);
    canvas()->updateMouseNearParameters(0, nullptr, 0);
    object_attr_setlong(view, gensym("presentation"), 0);
    // With bubbles off the clue window carries the class name and the assist text, and
    // loses them with the holder.
    ASSERT_EQ(preferences_setlong("assistance", 0), 0);
    canvas()->updateMouseNearParameters((int)HitKind::Outlet, boxc("obj-2"), 0);
    kelbubbles::fire(assist());
    // With bubbles off a holder is still made; it stands for the text in the clue window, which
    // goes when it is deleted.
    ASSERT_NE(assist()->assistanceComponent, nullptr);
    char want[1024] = "", cold = 0;
    assist_getstring(box("obj-2"), 2, 0, want, &cold);
    EXPECT_EQ(std::string(jclue_lastheadline()), object_classname(jbox_get_object(box("obj-2")))->s_name);
    EXPECT_EQ(std::string(jclue_lasttext()), want);
    long clears = clueTraffic().clears;
    assist()->deleteAssistanceComponent();
    // At least one more clear is required, not exactly one.
    EXPECT_GT(clueTraffic().clears, clears);
    EXPECT_EQ(std::string(jclue_lasttext()), "");
}

TEST_F(Assistance, AHoveredCordIsMarkedAndItsInnerSegmentsPickTheResizeCursor) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[30,30,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[30,190,70,22]}}],"
         "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"p\",0],"
         "\"midpoints\":[39.5,80,150,80,150,150,39.5,150]}}]}}");
    PatchlineComponent* lc = cordc("a", "p");
    ASSERT_NE(lc, nullptr);
    // Eight numbers make four midpoints and so five segments, counted from 0 at the outlet: down
    // to y 80, right to x 150, down to y 150, back left to x 39.5, and down into the inlet.
    // Segments 1 to 3 are the inner ones.
    ASSERT_EQ(jpatchline_get_nummidpoints(lc->line), 4);
    juce::Component* content = canvas()->getContentComponent();
    struct Case {
        double x, y;
        long segment;
        juce::MouseCursor::StandardCursorType cursor;
    } cases[] = {
        {95, 80, 1, juce::MouseCursor::UpDownResizeCursor},      // a level segment moves up and down
        {150, 115, 2, juce::MouseCursor::LeftRightResizeCursor}, // an upright one left and right
        {39.5, 65, 0, juce::MouseCursor::NormalCursor},          // the end segments keep the arrow
        {39.5, 170, 4, juce::MouseCursor::NormalCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        // Empty canvas first, so that the mark checked next comes from this case and not from the
        // one before.
        hover(content, 300, 250);
        EXPECT_FALSE(lc->mouseOver);
        hover(content, c.x, c.y);
        EXPECT_EQ(canvas()->mouseNearKind, (int)HitKind::Line);
        // For a cord the index holds the segment, where for a port it holds the number of the
        // inlet or outlet.
        EXPECT_EQ(canvas()->mouseNearIndex, c.segment);
        EXPECT_TRUE(lc->mouseOver);
        EXPECT_TRUE(content->getMouseCursor() == juce::MouseCursor(c.cursor));
    }
    // Onto a box: the cord is no longer hovered and the arrow is back.
    onBody("a");
    EXPECT_FALSE(lc->mouseOver);
    // The move went to the box's component, yet the cursor to be reset belongs to the content
    // component.
    EXPECT_TRUE(content->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

TEST_F(Assistance, ABoxFreedUnderTheMouseTakesItsBubbleAlong) {
    show(fixture_text());
    onPort("obj-2", 0, true);
    kelbubbles::fire(assist());
    ASSERT_NE(assist()->assistanceComponent, nullptr);
    juce::Component::SafePointer<MyBubbleMessageComponent> b(assist()->assistanceComponent->getBubble());
    ASSERT_NE(b.getComponent(), nullptr);
    // The canvas still has this outlet as the thing under the mouse and the bubble is showing.
    // Freeing the box must drop both, along with the clue text, without a mouse event to prompt
    // it.
    object_free(box("obj-2"));
    EXPECT_EQ(assist()->assistanceComponent, nullptr);
    EXPECT_EQ(b.getComponent(), nullptr);
    EXPECT_EQ(canvas()->mouseNearKind, 0);
    EXPECT_EQ(std::string(jclue_lasttext()), "");
}

TEST_F(Assistance, LockingPutsOutTheLitPortAndItsBubble) {
    show(fixture_text());
    onPort("obj-2", 0, true);
    kelbubbles::fire(assist());
    ASSERT_NE(assist()->assistanceComponent, nullptr);
    // No mouse move follows, so locking by itself has to put out the light and delete the bubble.
    ASSERT_EQ(patcherview_set_locked(view, 1), 0);
    EXPECT_EQ(assist()->assistanceComponent, nullptr);
    EXPECT_EQ(boxc("obj-2")->hilitedOutlet, -1);
}

TEST_F(Assistance, ABoxsAnnotationShowsInTheClueWindowWhileTheMouseIsOverIt) {
    show("{\"patcher\":{\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"annotation\":\"Shows what it gets\","
         "\"patching_rect\":[30,30,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"v\",\"varname\":\"out\","
         "\"annotation\":\"Named\",\"patching_rect\":[30,100,70,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"n\",\"patching_rect\":[30,170,70,22]}}]}}");
    // Three boxes give three outcomes: "p" has no name and is headed by its description, "v" is
    // headed by its class name with its own name in brackets, and "n" has no annotation and stays
    // silent.
    BoxComponent* p = boxc("p");
    auto enter = [&](BoxComponent* bc, const char* id) {
        t_rect r = rect(id);
        int px, py;
        canvas()->canvasToComponentPosition(bc, r.x + 10, r.y + 10, px, py);
        bc->mouseEnter(event(bc, {px, py}));
    };
    // The point (-5, -5) lies outside the component, as it would once the mouse has left.
    auto leave = [&](BoxComponent* bc) { bc->mouseExit(event(bc, {-5, -5})); };
    enter(p, "p");
    EXPECT_EQ(std::string(jclue_lasttext()), "Shows what it gets");
    EXPECT_EQ(std::string(jclue_lastheadline()), jbox_getdescription(box("p"))->s_name);
    leave(p);
    EXPECT_EQ(std::string(jclue_lasttext()), "");
    enter(boxc("v"), "v");
    EXPECT_EQ(std::string(jclue_lasttext()), "Named");
    EXPECT_EQ(std::string(jclue_lastheadline()), std::string(object_classname(jbox_get_object(box("v")))->s_name) + " (out)");
    leave(boxc("v"));
    // Without an annotation nothing is written.
    long writes = clueTraffic().writes;
    enter(boxc("n"), "n");
    // The count is compared because a write of empty text would not show in the text itself.
    EXPECT_EQ(clueTraffic().writes, writes);
}

// The annotation's headline is the object's "annotation_name" when it has one; a name the
// object keeps invisible makes the text its own rather than the person's.
TEST_F(Assistance, AnInvisibleAnnotationNameShowsTheAnnotationAsTheObjectsText) {
    show("{\"patcher\":{\"locked\":1,\"boxes\":["
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"annotation\":\"Shows it\","
         "\"patching_rect\":[30,30,70,22]}}]}}");
    t_object* o = jbox_get_object(box("p"));
    ASSERT_EQ(object_addattr_parse(o, "annotation_name", gensym("symbol"), 0, "Volume"), KEL_ERR_NONE);
    struct Case {
        long invisible;
        // What lastusertext should report: 1 for the person's text, 0 for the object's own.
        long isuser;
    } cases[] = {{0, 1}, {1, 0}};
    for (const Case& c : cases) {
        // This fetches the attribute object, not its value "Volume"; "invisible" is in turn an
        // attribute of that object.
        t_object* a = (t_object*)object_attr_get(o, gensym("annotation_name"));
        ASSERT_NE(a, nullptr);
        // The attribute may lack "invisible" on the first pass; by the second it exists, so it is
        // set and not added again.
        if (object_attr_get(a, gensym("invisible")))
            object_attr_setlong(a, gensym("invisible"), c.invisible);
        else
            ASSERT_EQ(object_addattr_format(a, "invisible", gensym("long"), 0, "d", c.invisible), KEL_ERR_NONE);
        BoxComponent* bc = boxc("p");
        t_rect r = rect("p");
        int px, py;
        canvas()->canvasToComponentPosition(bc, r.x + 10, r.y + 10, px, py);
        bc->mouseEnter(event(bc, {px, py}));
        EXPECT_EQ(std::string(jclue_lastheadline()), "Volume") << c.invisible;
        EXPECT_EQ(std::string(jclue_lasttext()), "Shows it") << c.invisible;
        // Headline and text are the same in both cases; this flag is the only difference.
        EXPECT_EQ(clueTraffic().lastusertext, c.isuser) << c.invisible;
        // Ends the hover, so the next pass enters the box anew and writes with the changed
        // setting.
        bc->mouseExit(event(bc, {-5, -5}));
    }
}
