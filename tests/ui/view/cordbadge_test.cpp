// The temporary badge of a multichannel signal cord: shown on the canvas's patching tools
// layer while the mouse is over the cord, or toggled when forced, centred on the cord's
// longest segment, painted with the channel count on the cord's colour darkened; and the
// badge of a watched or disabled cord, in its watchpoint kind's colour, with its clue.
#include "tests/ui/view/view_fixture.h"

#include "console/kel_wiretap.h"
#include "files/kel_path.h"
#include "help/kel_clue.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_post.h"
#include "ui/view/canvaslisteners.h"
#include "ui/view/overlays.h"
#include "ui/widgets/popups/kel_bubbles.h"

using namespace viewtest;

namespace {

// kvbadge_mc N: one multichannel signal outlet of N channels.
struct Mc {
    t_object ob;
    long channels;
};
t_class* s_mc = nullptr;
void* mc_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (Mc*)object_alloc(s_mc);
    x->channels = ac > 0 ? atom_getlong(av) : 1;
    outlet_new(x, "multichannelsignal");
    return x;
}
void* mc_probechannels(Mc* x, long, long* channels) {
    *channels = x->channels;
    return nullptr;
}

class CordBadge : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        if (!s_mc) {
            s_mc = class_new("kvbadge_mc", (method)mc_new, nullptr, sizeof(Mc), nullptr, A_GIMME, 0);
            class_addmethod(s_mc, (method)mc_probechannels, "multichannelsignal_probechannels", A_CANT, 0);
            class_register(gensym("box"), s_mc);
        }
    }
    // [kvbadge_mc N] over [print], a plain [loadbang] beside; the multichannel cord bends
    // through the given midpoints.
    void load(long channels, const std::string& midpoints = "", bool locked = false) {
        std::string mc = "kvbadge_mc " + std::to_string(channels);
        show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":" + std::string(locked ? "1" : "0") +
             ",\"boxes\":["
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + mc + "\",\"id\":\"obj-1\",\"patching_rect\":[30,30,110,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[30,190,60,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-3\",\"patching_rect\":[200,30,70,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-4\",\"patching_rect\":[200,190,60,22]}}],"
             "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]" +
             (midpoints.empty() ? "" : ",\"midpoints\":[" + midpoints + "]") +
             "}},{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-4\",0]}}]}}");
    }
    kelview::PatchlineComponent* lc(const char* from = "obj-1", const char* to = "obj-2") {
        return canvas()->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box(from), 0, box(to), 0));
    }
};

} // namespace

TEST_F(CordBadge, TheMouseOverAMultichannelCordShowsItsBadgeAndLeavingRemovesIt) {
    load(8);
    kelview::PatchlineComponent* c = lc();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(jpatchline_ismultichannelsignal(c->line));
    EXPECT_EQ(c->temporaryBadge, nullptr);
    c->setMouseIsOver(true);
    ASSERT_NE(c->temporaryBadge, nullptr);
    EXPECT_EQ(c->temporaryBadge->getParentComponent(), canvas()->getPatchingToolsLayer());
    EXPECT_TRUE(c->temporaryBadge->isVisible());
    bool self = true, children = true;
    c->temporaryBadge->getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self) << "clicks go on to the canvas";
    // Centred on the straight cord's middle, 16 across (and 2 for the shadow).
    double x1, y1, x2, y2, x, y, w, h;
    c->getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    c->temporaryBadge->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_DOUBLE_EQ(x + 8, (x1 + x2) / 2);
    EXPECT_DOUBLE_EQ(y + 8, (y1 + y2) / 2);
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 18);
    EXPECT_GT(c->temporaryBadge->position, 0) << "its place along the cord's path";
    c->setMouseIsOver(false);
    EXPECT_EQ(c->temporaryBadge, nullptr);
    // A plain cord shows none.
    kelview::PatchlineComponent* plain = lc("obj-3", "obj-4");
    ASSERT_NE(plain, nullptr);
    plain->setMouseIsOver(true);
    EXPECT_EQ(plain->temporaryBadge, nullptr);
    plain->updateTemporaryBadge(true);
    EXPECT_EQ(plain->temporaryBadge, nullptr);
}

TEST_F(CordBadge, ForcingTwiceWithoutTheMouseShowsTheBadgeAndThenRemovesIt) {
    load(8);
    kelview::PatchlineComponent* c = lc();
    c->updateTemporaryBadge(true);
    EXPECT_NE(c->temporaryBadge, nullptr);
    c->updateTemporaryBadge(true);
    EXPECT_EQ(c->temporaryBadge, nullptr);
    // With the mouse over, forcing keeps it.
    c->setMouseIsOver(true);
    auto* shown = c->temporaryBadge.get();
    c->updateTemporaryBadge(true);
    EXPECT_EQ(c->temporaryBadge.get(), shown);
    // Showing again replaces the old one.
    c->showTemporaryBadge();
    EXPECT_EQ(canvas()->getPatchingToolsLayer()->getIndexOfChildComponent(c->temporaryBadge.get()) >= 0, true);
    EXPECT_EQ(canvas()->getPatchingToolsLayer()->getNumChildComponents(), 1);
}

TEST_F(CordBadge, TheBadgeSitsOnTheLongestSegmentTheFirstOfEqualOnes) {
    // Down, across 160, down 78, back across 160, down to the inlet: the first 160 wins.
    load(8, "35,92,195,92,195,170,35,170");
    double x1, y1, x2, y2;
    lc()->getLongestSegmentCanvasRelative(x1, y1, x2, y2);
    EXPECT_EQ(x1, 35);
    EXPECT_EQ(y1, 92);
    EXPECT_EQ(x2, 195);
    EXPECT_EQ(y2, 92);
}

TEST_F(CordBadge, TheBadgePaintsTheChannelCountOnTheCordsColourDarkened) {
    load(12);
    kelview::PatchlineComponent* c = lc();
    c->setMouseIsOver(true);
    ASSERT_NE(c->temporaryBadge, nullptr);
    double x, y, w, h;
    c->temporaryBadge->getBoundsCanvasRelative(x, y, w, h);
    paint();
    save("cordbadge");
    t_jrgba pc{};
    jpatchline_get_paintcolor(c->line, &pc);
    juce::Colour fill = juce::Colour::fromFloatRGBA((float)pc.red, (float)pc.green, (float)pc.blue, 1).darker(0.2f);
    // The corner inside the rounding and the text's white in the middle band.
    EXPECT_TRUE(near(at(x + 2.5, y + 8), fill, 20)) << at(x + 2.5, y + 8).toString();
    EXPECT_GT(differing(x + 3, y + 3, 10, 10, fill), 5) << "the white digits";
    EXPECT_EQ(object_attr_getlong(c->line, gensym("channels")), 12);
}

TEST_F(CordBadge, AHiddenCordInALockedCanvasPaintsNoBadge) {
    load(8, "", true);
    kelview::PatchlineComponent* c = lc();
    object_attr_setlong(c->line, gensym("hidden"), 1);
    c->updateTemporaryBadge(true);
    ASSERT_NE(c->temporaryBadge, nullptr);
    double x, y, w, h;
    c->temporaryBadge->getBoundsCanvasRelative(x, y, w, h);
    paint();
    juce::Colour bg = at(x - 10, y - 10);
    EXPECT_EQ(differing(x + 2, y + 2, 12, 12, bg), 0);
}

// ---- the badge of a watched or disabled cord ----

namespace {

class WatchBadge : public CordBadge {
protected:
    void SetUp() override {
        CordBadge::SetUp();
        wasTracing = g_kel_trace.load();
        ASSERT_TRUE(viewtest::read_shipped_clues());
    }
    void TearDown() override {
        kel_set_trace(wasTracing);
        jclue_clear();
        CordBadge::TearDown();
    }
    // [loadbang] to [print] through a cord saved with that watchpoint (none for 0 0).
    void loadWatched(long id, long flags, bool disabled = false, bool locked = false) {
        std::string tap = id || flags ? ",\"watchpoint_id\":" + std::to_string(id) + ",\"watchpoint_flags\":" + std::to_string(flags)
                                      : std::string();
        show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":" + std::string(locked ? "1" : "0") +
             ",\"boxes\":["
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-3\",\"patching_rect\":[100,30,70,22]}},"
             "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-4\",\"patching_rect\":[100,190,60,22]}}],"
             "\"lines\":[{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-4\",0]" + tap +
             (disabled ? ",\"disabled\":1" : "") + "}}]}}");
    }
    kelview::PatchlineComponent* cord() { return lc("obj-3", "obj-4"); }
    t_jpatchline* line() { return jpatcher_getpatchline(patcher, box("obj-3"), 0, box("obj-4"), 0); }
    long wasTracing = 0;
};

const juce::Colour kWatch{235, 161, 88}, kBreak{221, 70, 82}, kPrint{95, 173, 210}, kOff{204, 219, 204};

} // namespace

TEST_F(WatchBadge, EachKindPaintsItsColourWithTheNumberWhileDebuggingIsOn) {
    kel_set_trace(1);
    struct Case {
        long kind;
        juce::Colour ring, core;   // left of the number, and just off the centre
        const char* clue;
    };
    const Case cases[] = {
        {0, kOff, kOff, "disabled"},       {1, kWatch, kWatch, "monitor"},
        {2, kBreak, kBreak, "break_enabled"}, {3, kWatch, kBreak, "monitor_break"},
        {5, kPrint, kPrint, "print"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        loadWatched(7, c.kind);
        ASSERT_NE(cord(), nullptr);
        ASSERT_NE(jpatchline_get_wiretap(line()), nullptr);
        ASSERT_NE(cord()->badge, nullptr);
        EXPECT_EQ(cord()->badge->getParentComponent(), canvas()->getPatchingToolsLayer());
        double x, y, w, h;
        cord()->badge->getBoundsCanvasRelative(x, y, w, h);
        paint();
        EXPECT_TRUE(near(at(x + 1.8, y + 8), c.ring, 20)) << at(x + 1.8, y + 8).toString();
        EXPECT_TRUE(near(at(x + 4.5, y + 8), c.core, 20)) << at(x + 4.5, y + 8).toString();
        EXPECT_GT(differing(x + 5, y + 4, 6, 8, c.core), 3) << "the watchpoint's number in the middle";
        cord()->badge->mouseEnter(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                                   cord()->badge.get(), cord()->badge.get(), juce::Time(), {}, juce::Time(), 1, false));
        char *head = nullptr, *text = nullptr;
        ASSERT_GT(jclue_getmessage("patchline_badge", c.clue, &head, &text), 0);
        EXPECT_STREQ(jclue_lasttext(), text);
        EXPECT_TRUE(cord()->mouseOver) << "the unlocked canvas counts the cord hovered";
    }
    save("watchbadge");
}

TEST_F(WatchBadge, TheClueOfABreakFollowsTheDebuggingSwitch) {
    EXPECT_STREQ(kelview::PatchlineBadgeComponent::clueFor(2, false), "break_disabled");
    EXPECT_STREQ(kelview::PatchlineBadgeComponent::clueFor(2, true), "break_enabled");
    EXPECT_STREQ(kelview::PatchlineBadgeComponent::clueFor(6, false), "break_disabled") << "print without watch is a break";
    EXPECT_STREQ(kelview::PatchlineBadgeComponent::clueFor(7, true), "print");
}

TEST_F(WatchBadge, WithDebuggingOffALockedCanvasHidesTheBadgeAndAnUnlockedOneFadesIt) {
    kel_set_trace(0);
    loadWatched(3, 1, false, true);
    ASSERT_NE(cord()->badge, nullptr);
    double x, y, w, h;
    cord()->badge->getBoundsCanvasRelative(x, y, w, h);
    paint();
    juce::Colour bg = at(x - 12, y + 8);
    EXPECT_EQ(differing(x + 1, y + 5, 3, 6, bg), 0) << "no badge in a locked canvas";
    loadWatched(3, 1);
    cord()->badge->getBoundsCanvasRelative(x, y, w, h);
    paint();
    juce::Colour faded = at(x + 1.8, y + 8);
    EXPECT_FALSE(near(faded, kWatch, 20)) << faded.toString();
    EXPECT_FALSE(near(faded, at(x - 12, y + 8), 10)) << "still shown, faded";
}

TEST_F(WatchBadge, ComesWithTheWatchpointAndGoesWithIt) {
    kel_set_trace(1);
    loadWatched(0, 0);
    EXPECT_EQ(cord()->badge, nullptr);
    ASSERT_EQ(jpatchline_addwiretap(line(), 4, 1), 0);
    ASSERT_NE(cord()->badge, nullptr);
    ASSERT_EQ(jpatchline_removewiretap(line()), 0);
    EXPECT_EQ(cord()->badge, nullptr);
    EXPECT_EQ(jpatchline_get_wiretap(line()), nullptr);
    // A disabled cord without a watchpoint shows "x" on the break colour (at full strength
    // while debugging is on, which the last watchpoint going turned off).
    kel_set_trace(1);
    object_attr_setlong(line(), gensym("disabled"), 1);
    ASSERT_NE(cord()->badge, nullptr);
    double x, y, w, h;
    cord()->badge->getBoundsCanvasRelative(x, y, w, h);
    paint();
    EXPECT_TRUE(near(at(x + 1.8, y + 8), kBreak, 20)) << at(x + 1.8, y + 8).toString();
    object_attr_setlong(line(), gensym("disabled"), 0);
    EXPECT_EQ(cord()->badge, nullptr);
}

TEST_F(WatchBadge, DisablingAWatchpointKeepsItsNumberAndSavesKindZero) {
    kel_set_trace(1);
    loadWatched(9, 5);
    t_jpatchline* l = line();
    auto* w = (t_wiretap*)jpatchline_get_wiretap(l);
    ASSERT_NE(w, nullptr);
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    EXPECT_EQ(wiretap_get_count(w), 1) << "watched before";
    ASSERT_EQ((long)(intptr_t)object_method(l, gensym("disablewiretap")), 0);
    EXPECT_EQ(jpatchline_get_wiretap(l), (t_object*)w) << "the same watchpoint stays";
    EXPECT_EQ(wiretap_get_id(w), 9);
    EXPECT_EQ(wiretap_get_flags(w), 0);
    // Messages pass unwatched: the count stays.
    const long before = wiretap_get_count(w);
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    EXPECT_EQ(wiretap_get_count(w), before);
    t_dictionary* d = dictionary_new();
    ASSERT_EQ(jpatchline_appendtodictionary(l, d), 0);
    t_atom_long id = -1, flags = -1;
    dictionary_getlong(d, gensym("watchpoint_id"), &id);
    dictionary_getlong(d, gensym("watchpoint_flags"), &flags);
    EXPECT_EQ(id, 9);
    EXPECT_EQ(flags, 0);
    object_free(d);
    ASSERT_NE(cord()->badge, nullptr);
    double x, y, bw, bh;
    cord()->badge->getBoundsCanvasRelative(x, y, bw, bh);
    paint();
    EXPECT_TRUE(near(at(x + 1.8, y + 8), kOff, 20)) << at(x + 1.8, y + 8).toString();
    // Without a watchpoint there is nothing to disable.
    ASSERT_EQ(jpatchline_removewiretap(l), 0);
    EXPECT_EQ(jpatchline_disablewiretap(l), -1);
}

TEST_F(WatchBadge, AWatchedMessageShowsInABubbleAtTheBadgeUntilTheCordGoes) {
    kel_set_trace(1);
    loadWatched(2, 1);
    kelview::PatchlineComponent* c = cord();
    ASSERT_NE(c->badge, nullptr);
    EXPECT_EQ(c->watchpointDisplay.getComponent(), nullptr) << "none before a message";
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    auto* bubble = dynamic_cast<MyBubbleMessageComponent*>(c->watchpointDisplay.getComponent());
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->getText(), "bang");
    EXPECT_TRUE(bubble->isOnDesktop());
    // The next message uses the same bubble.
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    EXPECT_EQ(c->watchpointDisplay.getComponent(), bubble);
    // Removing the watchpoint takes the badge and the bubble at it; an unwatched message shows none.
    juce::Component::SafePointer<juce::Component> kept(bubble);
    ASSERT_EQ(jpatchline_removewiretap(line()), 0);
    EXPECT_EQ(kept.getComponent(), nullptr);
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    EXPECT_EQ(c->watchpointDisplay.getComponent(), nullptr);
    ASSERT_EQ(jpatchline_addwiretap(line(), 2, 1), 0);
    kel_set_trace(1);   // the last watchpoint going turned debugging off
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    kept = c->watchpointDisplay.getComponent();
    ASSERT_NE(kept.getComponent(), nullptr);
    // The cord going takes its bubble with it.
    jpatcher_deleteobj(patcher, box("obj-4"));
    EXPECT_EQ(kept.getComponent(), nullptr);
}

namespace {
// Counts what the canvas's listeners hear of watched messages, with or without a cord component.
struct GotMessageListener : kelview::PatcherComponentListener {
    std::vector<juce::Component*>* heard;
    explicit GotMessageListener(std::vector<juce::Component*>* h) : heard(h) {}
    void lineWatchpointGotMessage(kelview::PatcherComponent*, juce::Component* c) override { heard->push_back(c); }
};
} // namespace

TEST_F(WatchBadge, TheCanvasListenersHearEachWatchedMessageWithTheCordOrWithout) {
    kel_set_trace(1);   // watchpoints record while debugging is on
    loadWatched(2, 1);
    std::vector<juce::Component*> heard;
    canvas()->listeners.push_back(std::make_unique<GotMessageListener>(&heard));
    object_method(jbox_get_object(box("obj-3")), gensym("bang"));
    ASSERT_EQ(wiretap_get_count((t_wiretap*)jpatchline_get_wiretap(line())), 1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], cord());
    // A notice for a cord the canvas has no component of still reaches them, with none.
    canvas()->linenotify_watchpoint_gotmessage(nullptr);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], nullptr);
}

// A press on the badge picks its cord alone in an unlocked canvas and opens no menu (the
// cord menu offers nothing); a locked canvas leaves the selection as it was.
TEST_F(WatchBadge, APressOnTheBadgeSelectsItsCordAloneAndOpensNoMenu) {
    for (bool locked : {false, true}) {
        SCOPED_TRACE(locked);
        loadWatched(4, 1, false, locked);
        ASSERT_NE(cord()->badge, nullptr);
        kelview::BoxComponent* print = canvas()->boxComponentFromBox(box("obj-4"));
        ASSERT_NE(print, nullptr);
        canvas()->selectBox(print, true);
        auto* b = cord()->badge.get();
        juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {3, 3},
                           juce::ModifierKeys::leftButtonModifier, 0, 0, 0, 0, 0, b, b, juce::Time::getCurrentTime(), {3, 3},
                           juce::Time::getCurrentTime(), 1, false);
        b->mouseDown(e);
        EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ(canvas()->selectedLines.contains(cord()), !locked);
        EXPECT_EQ(canvas()->selectedLines.size(), locked ? 0 : 1);
        EXPECT_EQ(canvas()->selectedBoxes.size(), locked ? 1 : 0);
        b->mouseUp(e);
    }
}
