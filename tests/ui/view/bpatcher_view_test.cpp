// A patcher shown inside a bpatcher box of a view: its canvas sits in the box, draws
// the inner boxes there, takes clicks for the inner objects only while the parent is
// locked, and goes with the box, the patcher it shows, or the view.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_boxview.h"
#include "patcher/kel_patcher_hooks.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// An interface box that records the presses its object hears and paints itself black.
struct Pad {
    t_jbox box;
};
t_class* s_pad = nullptr;
std::vector<std::string> s_pressed;

void* pad_new(t_symbol*, long ac, t_atom* av) {
    Pad* x = (Pad*)object_alloc(s_pad);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void pad_free(Pad* x) { jbox_free(&x->box); }
void pad_down(Pad* x, t_object*, t_pt pt, long) {
    s_pressed.push_back(std::string(jbox_get_id(&x->box)->s_name) + "@" + std::to_string((int)pt.x) + "," +
                        std::to_string((int)pt.y));
}
void pad_paint(Pad* x, t_object* view) {
    t_jgraphics* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_fill(g);
}

void pad_class() {
    if (s_pad) return;
    s_pad = class_new("kvtest_pad", M(pad_new), M(pad_free), sizeof(Pad), nullptr, A_GIMME, 0);
    jbox_initclass(s_pad, 0);
    class_addmethod(s_pad, M(pad_down), "mousedown", A_CANT, 0);
    class_addmethod(s_pad, M(pad_paint), "paint", A_CANT, 0);
    class_register(gensym("box"), s_pad);
}

// A locked or unlocked parent holding, at (100, 60) and 200 by 150, an embedded patcher
// with a pad at (20, 30) 40 by 40 inside it.
std::string parent(bool locked, const std::string& extra = "") {
    return std::string("{\"patcher\":{\"locked\":") + (locked ? "1" : "0") +
           ",\"boxes\":[{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1," + extra +
           "\"patching_rect\":[100,60,200,150],\"patcher\":{\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":"
           "\"kvtest_pad\",\"id\":\"obj-7\",\"patching_rect\":[20,30,40,40]}}],\"lines\":[]}}}],\"lines\":[]}}";
}

juce::MouseEvent press(juce::Component* c, juce::Point<int> p) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1, false);
}

class BpatcherView : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        pad_class();
        s_pressed.clear();
    }
    kelview::BoxComponent* holder() { return canvas()->boxComponentFromBox(box("obj-1")); }
    kelview::PatcherComponent* inner() {
        kelview::BoxComponent* bc = holder();
        return bc ? dynamic_cast<kelview::PatcherComponent*>(bc->getContainedComponent()) : nullptr;
    }
    // The component the toolkit gives a press at canvas point (x, y) of the parent, and the point in it.
    juce::Component* under(double x, double y, juce::Point<int>& local) {
        canvas()->setVisible(true);
        int px, py;
        canvas()->canvasToComponentPosition(canvas(), x, y, px, py);
        juce::Component* c = canvas()->getComponentAt(px, py);
        if (c) local = c->getLocalPoint(canvas(), juce::Point<int>(px, py));
        return c;
    }
};

} // namespace

// The inner patcher's boxes are drawn where they lie inside the box; the rest of the box is its background.
TEST_F(BpatcherView, TheInnerPatcherIsDrawnInsideTheBox) {
    show(parent(true));
    ASSERT_NE(holder(), nullptr);
    ASSERT_NE(inner(), nullptr);
    EXPECT_EQ(jboxview_count(box("obj-1")), 1);
    EXPECT_NE(inner(), canvas());
    EXPECT_TRUE(inner()->isLocked());
    paint();
    save("bpatcher_view");
    // The pad at (120, 90) .. (160, 130) of the parent is black; beside it inside the box is not.
    EXPECT_TRUE(near(at(140, 110), juce::Colours::black)) << at(140, 110).toString();
    EXPECT_FALSE(near(at(200, 180), juce::Colours::black)) << at(200, 180).toString();
    // Outside the box nothing of the inner patcher shows.
    EXPECT_EQ(differing(0, 0, 90, 50, at(5, 5)), 0);
}

// Locked, a click inside the box reaches the inner object; unlocked, the box itself takes it.
TEST_F(BpatcherView, AClickReachesTheInnerObjectOnlyWhenLocked) {
    show(parent(true));
    ASSERT_NE(inner(), nullptr);
    juce::Point<int> local;
    juce::Component* c = under(140, 110, local);
    ASSERT_NE(c, nullptr);
    auto* hit = dynamic_cast<kelview::BoxComponent*>(c);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(&hit->canvas, inner());
    c->mouseDown(press(c, local));
    c->mouseUp(press(c, local));
    EXPECT_EQ(s_pressed, std::vector<std::string>{"obj-7@20,20"});

    kelview::setLocked(view, false);
    s_pressed.clear();
    c = under(140, 110, local);
    EXPECT_EQ(c, holder());
    c->mouseDown(press(c, local));
    c->mouseUp(press(c, local));
    EXPECT_TRUE(s_pressed.empty());
    EXPECT_TRUE(canvas()->isBoxSelected(holder()));
}

// Unlocked, the box's inlet (from the inner patcher's inlet box) shows over the inner canvas.
TEST_F(BpatcherView, TheBoxsPortsShowOverTheInnerCanvasWhenUnlocked) {
    show("{\"patcher\":{\"locked\":0,\"boxes\":[{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1,"
         "\"patching_rect\":[100,60,200,150],\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-1\","
         "\"patching_rect\":[20,20,30,30]}}],\"lines\":[]}}}],\"lines\":[]}}");
    ASSERT_NE(inner(), nullptr);
    ASSERT_EQ(jbox_numinlets(box("obj-1")), 1);
    paint();
    save("bpatcher_view_unlocked");
    // The inlet's half circle lies at the box's top left corner.
    EXPECT_GT(differing(100, 60, 8, 4, juce::Colours::white), 0);
    kelview::setLocked(view, true);
    paint();
    EXPECT_EQ(differing(100, 60, 8, 4, juce::Colours::white), 0);
}

// The offset scrolls the contents; the box follows its size.
TEST_F(BpatcherView, TheOffsetScrollsTheContents) {
    show(parent(true, "\"offset\":[30,0],"));
    ASSERT_NE(inner(), nullptr);
    paint();
    // The pad now lies 30 further right: (150, 90) .. (190, 130).
    EXPECT_TRUE(near(at(180, 110), juce::Colours::black)) << at(180, 110).toString();
    EXPECT_FALSE(near(at(125, 110), juce::Colours::black)) << at(125, 110).toString();
    t_rect r{100, 60, 260, 150};
    jbox_set_patching_rect(box("obj-1"), &r);
    EXPECT_EQ(inner()->getWidth(), 260);
}

// Emptying the box, replacing its patcher and freeing the view leave nothing dangling.
TEST_F(BpatcherView, TheInnerViewGoesWithItsPatcherAndItsView) {
    show(parent(true));
    ASSERT_NE(inner(), nullptr);
    object_attr_setlong(box("obj-1"), gensym("embed"), 0);   // no name: the box empties
    EXPECT_EQ(inner(), nullptr);
    EXPECT_EQ(jboxview_count(box("obj-1")), 0);
    object_attr_setlong(box("obj-1"), gensym("embed"), 1);   // an empty embedded patcher
    EXPECT_NE(inner(), nullptr);
    EXPECT_EQ(jboxview_count(box("obj-1")), 1);
    paint();
    object_free(view);
    view = nullptr;
    EXPECT_EQ(jboxview_count(box("obj-1")), 0);
}

// The holder's frame: black round a shown view with a border, else light blue while
// unlocked, and nothing of its own while locked.
TEST_F(BpatcherView, TheHoldersFrameColourFollowsTheBorderAndTheLock) {
    struct Case {
        bool locked, border;
        juce::Colour colour;
    } cases[] = {
        {false, false, juce::Colours::lightblue},
        {false, true, juce::Colours::black},
        {true, false, juce::Colours::transparentBlack},
        {true, true, juce::Colours::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locked ? "locked" : "unlocked") + (c.border ? ", border" : ""));
        show(parent(c.locked, c.border ? "\"border\":1," : ""));
        auto* h = dynamic_cast<kelview::ViewHolderBoxComponent*>(holder());
        ASSERT_NE(h, nullptr) << "a box showing a view gets the holder";
        EXPECT_TRUE(h->doesDisplayPatcherView());
        EXPECT_EQ(h->frameColour(), c.colour);
        paint();
        // The frame's top edge, right of the inner pad.
        juce::Colour edge = at(250, 60.5);
        if (c.colour.isTransparent())
            EXPECT_FALSE(near(edge, juce::Colours::lightblue, 12)) << edge.toString();
        else
            EXPECT_TRUE(near(edge, c.colour, 40)) << edge.toString();
    }
}

// Locked with "clickthrough", an empty place of the inner patcher lets the click through
// to what lies below; its box still takes it. Shift and Command with "lockeddragscroll"
// keep the click for the holder itself, not the patcher inside it.
TEST_F(BpatcherView, ClickThroughPassesEmptyPlacesAndDragScrollKeepsThem) {
    struct Case {
        const char* extra;
        double x, y;
        juce::ModifierKeys mods;
        bool holderHit;
    } cases[] = {
        {"", 200, 180, {}, true},
        {"\"clickthrough\":1,", 200, 180, {}, false},
        {"\"clickthrough\":1,", 140, 110, {}, true},
        {"\"clickthrough\":1,\"lockeddragscroll\":1,", 200, 180,
         juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::commandModifier), true},
        {"\"clickthrough\":1,\"lockeddragscroll\":1,", 200, 180,
         juce::ModifierKeys(juce::ModifierKeys::shiftModifier), false},
    };
    juce::ModifierKeys saved = juce::ModifierKeys::currentModifiers;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + " at " + std::to_string((int)c.x) + "," + std::to_string((int)c.y));
        show(parent(true, c.extra));
        auto* h = dynamic_cast<kelview::ViewHolderBoxComponent*>(holder());
        ASSERT_NE(h, nullptr);
        ASSERT_NE(inner(), nullptr);
        juce::ModifierKeys::currentModifiers = c.mods;
        int px, py;
        canvas()->canvasToComponentPosition(h, c.x, c.y, px, py);
        EXPECT_EQ(h->hitTest(px, py), c.holderHit);
        // Where the toolkit sends the press: a drag-scrolling holder keeps it from the
        // patcher it shows, which otherwise takes it wherever it is hit.
        bool dragScroll = c.mods.isShiftDown() && c.mods.isCommandDown();
        juce::Component* taker = h->getComponentAt(px, py);
        if (dragScroll) {
            EXPECT_EQ(taker, h);
        } else if (c.holderHit) {
            EXPECT_TRUE(taker && taker != h && h->isParentOf(taker));
        }
        juce::ModifierKeys::currentModifiers = saved;
    }
}

// Locked, the inner patcher's background is what the box's background mode asks for: the
// parent's showing through (0), the inner patcher's own (1) or the box's "bgcolor" (2).
TEST_F(BpatcherView, TheBoxsBackgroundModeColoursTheInnerBackground) {
    struct Case {
        int mode;
        juce::Colour colour;
    } cases[] = {
        {0, juce::Colours::white},
        {1, juce::Colour(0, 128, 0)},
        {2, juce::Colours::red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        show(parent(true, "\"bgcolor\":[1,0,0,1],\"bgmode\":" + std::to_string(c.mode) + ","));
        ASSERT_NE(inner(), nullptr);
        const t_jrgba white{1, 1, 1, 1}, green{0, 0.5, 0, 1};
        ASSERT_EQ(jpatcher_set_bgcolor(patcher, &white), 0);
        ASSERT_EQ(jpatcher_set_bgcolor(inner()->patcher, &green), 0);
        paint();
        // Inside the box, away from the pad and the frame.
        EXPECT_TRUE(near(at(250, 180), c.colour, 12)) << at(250, 180).toString();
        // Outside it, the parent's own.
        EXPECT_TRUE(near(at(40, 40), juce::Colours::white, 12)) << at(40, 40).toString();
        TearDown();
    }
}

// Only a view that has a holder (a window) shows the patcher's own colour untouched: the
// view inside the box and a canvas without a view take the box's.
TEST_F(BpatcherView, TheLockedBackgroundKeepsThePatchersOwnOnlyForAViewWithAHolder) {
    show(parent(true, "\"bgcolor\":[1,0,0,1],\"bgmode\":2,"));
    ASSERT_NE(inner(), nullptr);
    t_jpatcher* p = inner()->patcher;
    t_jrgba own{0, 0.5, 0, 1};
    ASSERT_EQ(jpatcher_set_bgcolor(p, &own), 0);
    t_object* contained = inner()->view;
    t_object* stand_in = (t_object*)object_new(gensym("nobox"), gensym("dictionary"));
    ASSERT_NE(stand_in, nullptr);
    struct Case {
        const char* what;
        t_object* view;
        t_object* holder;
        t_jrgba colour;
    } cases[] = {
        {"a view with a holder", contained, stand_in, own},
        {"the view inside the box", contained, nullptr, {1, 0, 0, 1}},
        {"no view", nullptr, nullptr, {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelview::asView(contained)->window = c.holder;
        t_jrgba bg = kelview::lockedBackground(p, c.view);
        EXPECT_EQ(bg.red, c.colour.red);
        EXPECT_EQ(bg.green, c.colour.green);
        EXPECT_EQ(bg.blue, c.colour.blue);
        EXPECT_EQ(bg.alpha, c.colour.alpha);
    }
    kelview::asView(contained)->window = nullptr;
    object_free(stand_in);
}

namespace {
std::vector<std::string> s_clues;
void record_clue(long, const char* headline, const char* text) {
    s_clues.push_back(std::string(headline ? headline : "") + ": " + (text ? text : ""));
}
} // namespace

// Unlocked, Command and Shift held, a drag in the box scrolls what it shows: the offset
// follows the pointer and the hint tells it; Shift alone moves nothing.
TEST_F(BpatcherView, CommandShiftDragScrollsTheContentsAndTheHintSaysBy) {
    struct Case {
        int mods;
        std::vector<double> offset;
        std::vector<std::string> clues;
    } cases[] = {
        {juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, {30, 20},
         {"Move bpatcher Contents: X Offset 10, Y Offset 5", "Move bpatcher Contents: X Offset 30, Y Offset 20"}},
        {juce::ModifierKeys::shiftModifier, {0, 0}, {}},
    };
    auto saved = patcher_hooks()->clue_writetext;
    patcher_hooks()->clue_writetext = record_clue;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mods);
        show(parent(false));
        s_clues.clear();
        juce::Point<int> local;
        juce::Component* at = under(200, 180, local);
        ASSERT_EQ(at, holder());
        juce::ModifierKeys mods(c.mods | juce::ModifierKeys::leftButtonModifier);
        auto event = [&](juce::Point<int> p) {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0, 0, 0, 0, 0, at,
                                    at, juce::Time::getCurrentTime(), local.toFloat(), juce::Time::getCurrentTime(), 1, false);
        };
        at->mouseDown(event(local));
        at->mouseDrag(event(local + juce::Point<int>(10, 5)));
        at->mouseDrag(event(local + juce::Point<int>(30, 20)));
        at->mouseUp(event(local + juce::Point<int>(30, 20)));
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(box("obj-1"), gensym("offset"), &ac, &av), 0);
        std::vector<double> offset;
        for (long i = 0; i < ac; i++) offset.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(s_clues, c.clues);
    }
    patcher_hooks()->clue_writetext = saved;
}
