// The play circle: it repaints only on a change; the ring shows a partial arc strictly
// between 0 and 1 and the full ring in the ink colour at 0 and 1; clicks flip it and tell
// the owner "resume" with its identifier, then "pause"; a reused row component forgets its
// state; a circle of two pixels has an empty symbol box.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include "ui/widgets/controls/kel_playcircle_juce.h"
#include "ui/widgets/look/kel_lookandfeel.h"

#include <string>
#include <vector>

using kel::widgets::MessagedPlayCircle;
using kel::widgets::PlayCircleComponent;

namespace {

juce::MouseEvent press(juce::Component* c) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {5, 5}, {}, 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), {5, 5}, juce::Time::getCurrentTime(), 1, false);
}

// The circle painted at 40 by 40; the ring passes through (20, 1.5) at the top, (38.5, 20)
// on the right, (20, 38.5) at the bottom and (1.5, 20) on the left.
juce::Image painted(PlayCircleComponent& c) {
    c.setSize(40, 40);
    juce::Image img(juce::Image::ARGB, 40, 40, true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, true);
    return img;
}
// The ring's and the sign's colour: the theme's, or black while no theme is loaded.
juce::Colour ink_colour() { return KelLookAndFeel::themeColour("toolbar_enabled_off", juce::Colours::black); }
// The ring's middle pixels are covered whole: their colour is the stroke's, give or take
// rounding (the theme's ink lies close to the grey ring's).
bool near(juce::Colour a, juce::Colour b, int tolerance = 3) {
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
bool ink(const juce::Image& img, int x, int y) {
    return img.getPixelAt(x, y).getAlpha() > 200 && near(img.getPixelAt(x, y), ink_colour());
}
bool grey(const juce::Image& img, int x, int y) {
    return img.getPixelAt(x, y).getAlpha() > 200 && near(img.getPixelAt(x, y), juce::Colour(160, 160, 160));
}

// An owner that notes "resume" (with the identifier and whether the component came along)
// and "pause".
struct t_owner {
    t_object ob;
    std::vector<std::string>* heard;
    void* component;
};
void owner_resume(t_owner* x, t_symbol* id, void* c) {
    x->heard->push_back(std::string("resume ") + id->s_name + (c == x->component ? " self" : " other"));
}
void owner_pause(t_owner* x) { x->heard->push_back("pause"); }
void* owner_notify(t_owner* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg == gensym("free")) x->heard->push_back(std::string("free ") + (sender == x->component ? "self" : "other"));
    return nullptr;
}
t_owner* owner_new(std::vector<std::string>* heard) {
    static t_class* c = [] {
        t_class* k = class_new("playcircletest_owner", nullptr, nullptr, sizeof(t_owner), nullptr, 0);
        class_addmethod(k, (method)owner_resume, "resume", A_CANT, 0);
        class_addmethod(k, (method)owner_pause, "pause", 0);
        class_addmethod(k, (method)owner_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    auto* o = (t_owner*)object_alloc(c);
    o->heard = heard;
    return o;
}

} // namespace

TEST(PlayCircle, RepaintsOnlyWhenStateOrProgressChange) {
    PlayCircleComponent c(nullptr);
    c.setProgress(0.5);
    c.setProgress(0.5);
    EXPECT_EQ(c.repaints, 1);
    c.setState(0);
    EXPECT_EQ(c.repaints, 1) << "already paused";
    c.setState(1);
    c.setState(1);
    EXPECT_EQ(c.repaints, 2);
    c.initializePreview();
    EXPECT_EQ(c.getState(), 0);
    EXPECT_EQ(c.getProgress(), 0);
    EXPECT_EQ(c.repaints, 4) << "one repaint for each of the two that changed";
    c.initializePreview();
    EXPECT_EQ(c.repaints, 4);
    c.reset();
    EXPECT_EQ(c.repaints, 5) << "a reset always repaints";
}

TEST(PlayCircle, TheRingFillsWithTheProgressAndIsFullAtZeroAndOne) {
    ASSERT_FALSE(near(ink_colour(), juce::Colour(160, 160, 160), 4)) << "the ink tells apart from the grey ring";
    struct Case {
        double progress;
        bool right, bottom, left;   // ink (not grey) at those points of the ring
    } const cases[] = {
        {0.0, true, true, true}, {1.0, true, true, true}, {1.5, true, true, true},
        {0.3, true, false, false}, {0.6, true, true, false}, {0.9, true, true, true},
    };
    for (const Case& k : cases) {
        PlayCircleComponent c(nullptr);
        c.setProgress(k.progress);
        juce::Image img = painted(c);
        EXPECT_TRUE(ink(img, 20, 1)) << k.progress << " starts at the top";
        EXPECT_EQ(ink(img, 38, 20), k.right) << k.progress;
        EXPECT_EQ(ink(img, 20, 38), k.bottom) << k.progress;
        EXPECT_EQ(ink(img, 1, 20), k.left) << k.progress;
        if (!k.left) {
            EXPECT_TRUE(grey(img, 1, 20)) << k.progress << " the grey ring shows where the arc is not";
        }
    }
}

TEST(PlayCircle, PausedShowsATrianglePlayingTwoBars) {
    PlayCircleComponent c(nullptr);
    juce::Image paused = painted(c);
    const juce::Rectangle<float> b = PlayCircleComponent::symbolBox(40, 40);
    const int midY = (int)b.getCentreY(), barX = (int)(b.getX() + 0.5f * b.getWidth());
    EXPECT_TRUE(ink(paused, barX, midY)) << "the triangle covers the middle";
    c.setState(1);
    juce::Image playing = painted(c);
    EXPECT_FALSE(ink(playing, barX, midY)) << "the gap between the bars";
    EXPECT_TRUE(ink(playing, (int)(b.getX() + 0.2f * b.getWidth()), midY));
    EXPECT_TRUE(ink(playing, (int)(b.getX() + 0.8f * b.getWidth()), midY));
}

TEST(PlayCircle, ClicksResumeWithTheIdentifierThenPause) {
    std::vector<std::string> heard;
    t_owner* owner = owner_new(&heard);
    PlayCircleComponent c((t_object*)owner);
    owner->component = &c;
    c.setComponentID("/sounds/a.wav");
    c.mouseDown(press(&c));
    EXPECT_TRUE(c.isPressed());
    EXPECT_EQ(c.getState(), 1);
    c.mouseUp(press(&c));
    EXPECT_FALSE(c.isPressed());
    c.mouseDown(press(&c));
    EXPECT_EQ(c.getState(), 0);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard, (std::vector<std::string>{"resume /sounds/a.wav self", "pause"}));
    object_free(owner);
}

// An owner that knows only objects is handed the stand-in, drives the circle through it,
// and hears the stand-in's "free" when the circle goes, so it never sends to a dead one.
TEST(PlayCircle, AMessagedCircleHandsOverAStandInThatDrivesItAndGoesWithIt) {
    std::vector<std::string> heard;
    t_owner* owner = owner_new(&heard);
    auto* c = new MessagedPlayCircle((t_object*)owner);
    t_object* stand = c->standIn();
    ASSERT_NE(stand, nullptr);
    ASSERT_NE((void*)stand, (void*)c);
    owner->component = stand;
    c->setComponentID("b.wav");
    c->mouseDown(press(c));
    ASSERT_EQ(heard, (std::vector<std::string>{"resume b.wav self"}));
    double p = 0.25;
    object_method(stand, gensym("setprogress"), &p);
    EXPECT_DOUBLE_EQ(c->getProgress(), 0.25);
    EXPECT_EQ(c->getState(), 1);
    object_method(stand, gensym("reset"));
    EXPECT_EQ(c->getState(), 0);
    EXPECT_DOUBLE_EQ(c->getProgress(), 0);
    object_attach_byptr_register(owner, stand, gensym("nobox"));
    delete c;
    EXPECT_EQ(heard.back(), "free self");
    object_free(owner);
}

TEST(PlayCircle, ATinyCircleHasAnEmptySymbolBox) {
    for (float side : {2.0f, 1.0f, 0.0f}) EXPECT_TRUE(PlayCircleComponent::symbolBox(side, side).isEmpty()) << side;
    EXPECT_FALSE(PlayCircleComponent::symbolBox(22, 22).isEmpty());
    PlayCircleComponent c(nullptr);
    c.setSize(2, 2);
    juce::Image img(juce::Image::ARGB, 2, 2, true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, true);   // only the ring's stroke: no symbol inside
    EXPECT_EQ(c.getWidth(), 2);
}

#endif
