// The frame's find bar and click screen in a patcher window on a virtual display, clicked
// with xdotool: the find bar slides out under the menu bar and takes its room from the
// canvas (the window keeps its size), its Done button slides it away; a click screen
// catches a click for its client below the bars and is gone once removed.
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kel::windows;
using xdisplay::run;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

void click_at(juce::Point<int> p) {
    run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
}

struct Client {
    t_object ob;
    long clicks;
};
void client_click(Client* x) { ++x->clicks; }

struct FrameBarsX : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
    }
    void TearDown() override {
        if (p && object_valid((t_object*)p)) object_free(p);
        gui.reset();
    }
    PatcherFrameComponent* show() {
        p = kptest::load_string("{\"patcher\":{\"rect\":[200,150,420,260],\"boxes\":[],\"lines\":[]}}");
        object_method(p, sym("vis"));
        EXPECT_TRUE(xdisplay::pump_until([&] {
            view = jpatcher_getnthview(p, 0);
            return view && viewwindow_of(view)->visible && viewwindow_of(view)->frame->isShowing();
        }));
        xdisplay::pump(200);
        return patcherview_getpatcherframe(view);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
};

TEST_F(FrameBarsX, TheFindBarSlidesOutUnderTheMenuBarAndDoneSlidesItAway) {
    KEL_NEEDS_DISPLAY("FrameBarsX.TheFindBarSlidesOutUnderTheMenuBarAndDoneSlidesItAway");
    PatcherFrameComponent* f = show();
    ASSERT_NE(f, nullptr);
    juce::Component* canvas = f->getPatcherComponent();
    juce::Rectangle<int> before = canvas->getScreenBounds(), window = f->getTopLevelComponent()->getBounds();
    EXPECT_FALSE(f->isFindVisible());
    EXPECT_FALSE(f->getFindBarContainer()->isShowing() &&
                 f->getFindBarContainer()->getScreenBounds().intersects(canvas->getScreenBounds()));
    f->setFindVisible(true, true);
    EXPECT_TRUE(f->isFindVisible());
    ASSERT_TRUE(xdisplay::pump_until([&] {
        return !juce::Desktop::getInstance().getAnimator().isAnimating(f->getFindBarContainer());
    }));
    const int h = kel::widgets::FindComponent::barHeight;
    EXPECT_EQ(f->getFindBarContainer()->getScreenBounds().getY(), before.getY());
    EXPECT_EQ(canvas->getScreenBounds(), before.withTrimmedTop(h));
    EXPECT_EQ(f->getTopLevelComponent()->getBounds(), window);
    EXPECT_TRUE(f->getFindComponent()->selectAllButton.isVisible());
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        juce::Component* top = f->getTopLevelComponent();
        juce::Image shot = top->createComponentSnapshot(top->getLocalBounds());
        juce::File out = juce::File(dir).getChildFile("findbar-in-frame.png");
        out.deleteFile();
        juce::FileOutputStream stream(out);
        juce::PNGImageFormat().writeImageToStream(shot, stream);
    }
    // The round Done button at the bar's right end.
    click_at(f->getFindComponent()->doneButton.getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return !f->isFindVisible(); }));
    ASSERT_TRUE(xdisplay::pump_until([&] { return canvas->getScreenBounds() == before; }));
    EXPECT_EQ(f->getTopLevelComponent()->getBounds(), window);
}

TEST_F(FrameBarsX, AClickScreenCatchesTheClickForItsClient) {
    KEL_NEEDS_DISPLAY("FrameBarsX.AClickScreenCatchesTheClickForItsClient");
    PatcherFrameComponent* f = show();
    ASSERT_NE(f, nullptr);
    t_class* c = class_new("framebarsx_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
    class_addmethod(c, (method)client_click, "clickinscreen", A_CANT, 0);
    class_register(sym("nobox"), c);
    auto* client = (Client*)object_alloc(c);
    object_method(view, sym("addclickscreen"), client, (void*)0, (void*)0, (void*)0, (void*)0);
    ASSERT_NE(f->getClickScreen(), nullptr);
    // It covers the frame below the menu bar.
    EXPECT_EQ(f->getClickScreen()->getBounds(), f->getLocalBounds().withTrimmedTop(f->menuBarHeight()));
    click_at(f->getPatcherComponent()->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return client->clicks == 1; }));
    object_method(view, sym("removeclickscreen"));
    EXPECT_EQ(f->getClickScreen(), nullptr);
    click_at(f->getPatcherComponent()->getScreenBounds().getCentre());
    xdisplay::pump(300);
    EXPECT_EQ(client->clicks, 1);
    object_free(client);
}

} // namespace
