// The message bar on a virtual display, clicked with xdotool: on its own (the check box
// writes its preference, the close button reports only a release inside it, links) and
// in a patcher window, where an obtrusive error shows it, a click on its text tinges the
// box that raised it and its close button clears the error.
#include "console/kel_console.h"
#include "data/dictionary.h"
#include "kernel/kel_obex.h"
#include "prefs/kel_prefs.h"
#include "tests/app/xdisplay.h"
#include "tests/support/temp_home.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/bars/kel_messagebar_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kel::windows;
using namespace kel::widgets;
using xdisplay::run;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

void click_at(juce::Point<int> p) {
    run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
}

struct Heard : MessageBarComponentListener {
    std::vector<std::string> calls;
    void messageBarClicked(MessageBarComponent*) override { calls.push_back("clicked"); }
    void messageBarClearButtonClicked(MessageBarComponent*) override { calls.push_back("clear"); }
    void messageBarLinkButtonClicked(MessageBarComponent*, juce::Button* b) override {
        calls.push_back("link " + b->getButtonText().toStdString());
    }
};

// The bar alone in a window, or the patcher window's own bar over the real view, which
// tinges the boxes a click names.
struct MessageBarX : ::testing::Test {
    void start() {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        home = keltest::make_temp_home("kel-messagebarx");
        kptest::init();
        kel_windows_install();
        console_install_hooks();   // the console tinges and reveals the erring box, as after start-up
        simpleprefs_init();
    }
    void TearDown() override {
        for (t_jpatcher* p : made)
            if (object_valid((t_object*)p)) object_free(p);
        holder.reset();
        gui.reset();
    }
    // The bar alone, 600 wide, in a window of its own at (100, 100).
    void bar_window() {
        holder = std::make_unique<juce::DocumentWindow>("bar", juce::Colours::white, 0, true);
        holder->setUsingNativeTitleBar(true);
        bar.setSize(600, MessageBarComponent::barHeight);
        holder->setContentNonOwned(&bar, true);
        holder->setTopLeftPosition(100, 100);
        holder->setVisible(true);
        ASSERT_TRUE(xdisplay::pump_until([&] { return bar.isShowing(); }));
        xdisplay::pump(200);
    }
    juce::Point<int> close_button() const { return bar.getScreenPosition() + juce::Point<int>(600 - 13, 13); }
    std::string home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::DocumentWindow> holder;
    MessageBarComponent bar;
    Heard heard;
    std::vector<t_jpatcher*> made;
};

TEST_F(MessageBarX, ShowsWhatItIsGivenAndTheCheckBoxWritesItsPreference) {
    KEL_NEEDS_DISPLAY("MessageBarX.ShowsWhatItIsGivenAndTheCheckBoxWritesItsPreference");
    start();
    bar_window();
    t_symbol* pref = sym("messagebar_test_hidden");
    dictionary_appendlong(simpleprefs_dictionary(), pref, 1);
    // A message the user turned off is not shown and leaves no link and no check box.
    EXPECT_TRUE(bar.setMessage("obj", "turned off", "Fix", "kel:fix", pref, ""));
    EXPECT_EQ(bar.getLinkButton(), nullptr);
    EXPECT_EQ(bar.getCheckBox(), nullptr);
    EXPECT_TRUE(bar.setMessage("obj", "", "", "", nullptr, ""));
    dictionary_appendlong(simpleprefs_dictionary(), pref, 0);
    EXPECT_FALSE(bar.setMessage("obj", "shown", "", "", pref, ""));
    ASSERT_NE(bar.getCheckBox(), nullptr);
    EXPECT_EQ(bar.getCheckBox()->getButtonText(), "Don't show again");
    // A second message keeps the check box and its text.
    CheckBoxToggleButton* box = bar.getCheckBox();
    EXPECT_FALSE(bar.setMessage("obj", "again", "", "", pref, "Other text"));
    EXPECT_EQ(bar.getCheckBox(), box);
    EXPECT_EQ(box->getButtonText(), "Don't show again");
    ASSERT_TRUE(box->isShowing());
    t_atom_long v = -1;
    click_at(box->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return box->getToggleState(); }));
    dictionary_getdeflong(simpleprefs_dictionary(), pref, &v, -1);
    EXPECT_EQ(v, 1);
    click_at(box->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return !box->getToggleState(); }));
    dictionary_getdeflong(simpleprefs_dictionary(), pref, &v, -1);
    EXPECT_EQ(v, 0);
}

TEST_F(MessageBarX, ClicksReachTheListenersAsThePersonMeantThem) {
    KEL_NEEDS_DISPLAY("MessageBarX.ClicksReachTheListenersAsThePersonMeantThem");
    start();
    bar_window();
    bar.addListener(&heard);
    ASSERT_FALSE(bar.setMessage("obj", "something happened", "Fix it", "", nullptr, ""));
    // A link without an address takes its text as the address; only web links open.
    KelHyperlinkButton* link = bar.getLinkButton();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->getURL().toString(false), "Fix it");
    EXPECT_FALSE(link->opensInBrowser());
    // Only the two web schemes go to the browser; a scheme that merely begins with "http"
    // is another program's to open, so it is the listeners' alone.
    const struct {
        const char* url;
        bool opens;
    } schemes[] = {{"HTTPS://example.invalid/", true}, {"http://example.invalid/a b", true},
                   {"httpx://example.invalid/", false}, {"https-evil:payload", false},
                   {"httpsomething", false},             {"kel:fix", false},
                   {"file:///etc/passwd", false}};
    for (const auto& c : schemes) EXPECT_EQ(KelHyperlinkButton("x", juce::URL(c.url)).opensInBrowser(), c.opens) << c.url;
    click_at(link->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return !heard.calls.empty(); }));
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"link Fix it"}));
    heard.calls.clear();
    // Pressing the close button and leaving it before the release sends nothing; coming
    // back in first sends the clear.
    juce::Point<int> c = close_button();
    for (bool back : {false, true}) {
        std::vector<std::string> args = {"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y), "sleep",
                                         "0.15", "mousedown", "1", "sleep", "0.1", "mousemove", std::to_string(c.x - 80),
                                         std::to_string(c.y), "sleep", "0.1"};
        if (back) args.insert(args.end(), {"mousemove", std::to_string(c.x), std::to_string(c.y), "sleep", "0.1"});
        args.insert(args.end(), {"mouseup", "1"});
        run(args);
        xdisplay::pump(300);
        EXPECT_EQ(heard.calls, back ? std::vector<std::string>{"clear"} : std::vector<std::string>{}) << back;
    }
    heard.calls.clear();
    click_at(bar.getScreenPosition() + juce::Point<int>(40, 13));
    ASSERT_TRUE(xdisplay::pump_until([&] { return !heard.calls.empty(); }));
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"clicked"}));
    bar.removeListener(&heard);
}

TEST_F(MessageBarX, AnObtrusiveErrorShowsTheBarInItsWindow) {
    KEL_NEEDS_DISPLAY("MessageBarX.AnObtrusiveErrorShowsTheBarInItsWindow");
    start();
    ASSERT_NE(class_findbyname(sym("nobox"), sym("patcherview")), nullptr);
    t_jpatcher* p = kptest::load_string(
        "{\"patcher\":{\"rect\":[200,150,420,260],\"boxes\":[{\"box\":{\"kelclass\":\"kptest_ui\",\"id\":\"obj-1\",\"patching_rect\":[20,20,80,22]}}],\"lines\":[]}}");
    made.push_back(p);
    object_method(p, sym("vis"));
    t_object* view = nullptr;
    ASSERT_TRUE(xdisplay::pump_until([&] {
        view = jpatcher_getnthview(p, 0);
        return view && viewwindow_of(view)->visible;
    }));
    PatcherFrameComponent* frame = patcherview_getpatcherframe(view);
    ASSERT_NE(frame, nullptr);
    juce::Component* canvas = frame->getPatcherComponent();
    juce::Rectangle<int> before = canvas->getScreenBounds();
    juce::Rectangle<int> window = frame->getTopLevelComponent()->getBounds();
    MessageBarComponent& bar = frame->getMessageBar();
    EXPECT_FALSE(bar.isVisible());

    t_object* obj = jbox_get_object(jpatcher_getboxfromid(p, sym("obj-1")));
    jpatcher_error_obtrusive(p, obj, "the box is full", nullptr, nullptr, nullptr);
    // The view answers its frame, so the patcher keeps the error and its notice reaches the bar.
    ASSERT_EQ(jpatcher_get_obtrusiveerror(p, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar.isShowing(); }));
    // It slides out from under the top toolbar.
    ASSERT_TRUE(xdisplay::pump_until(
        [&] { return !juce::Desktop::getInstance().getAnimator().isAnimating(frame->getMessageBarContainer()); }));
    EXPECT_EQ(bar.getPrefix(), "kptest_ui");
    EXPECT_EQ(bar.getMessage(), "the box is full");
    // The bar takes its room from the canvas; the window keeps its size.
    EXPECT_EQ(bar.getScreenBounds().getY(), before.getY());
    EXPECT_EQ(canvas->getScreenBounds(), before.withTrimmedTop(MessageBarComponent::barHeight));
    EXPECT_EQ(frame->getTopLevelComponent()->getBounds(), window);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        juce::Image shot = frame->getTopLevelComponent()->createComponentSnapshot(
            frame->getTopLevelComponent()->getLocalBounds());
        juce::File f = juce::File(dir).getChildFile("messagebar.png");
        f.deleteFile();
        juce::FileOutputStream out(f);
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }

    click_at(bar.getScreenPosition() + juce::Point<int>(bar.prefixWidth() + 40, 13));
    // The view highlights the box whose object raised the error.
    t_jbox* tinged[4] = {};
    ASSERT_TRUE(xdisplay::pump_until([&] { return patcherview_tinged(view, tinged, 4) == 1; }));
    EXPECT_EQ(jbox_get_object(tinged[0]), obj);

    click_at(bar.getScreenPosition() + juce::Point<int>(bar.getWidth() - 13, 13));
    ASSERT_TRUE(xdisplay::pump_until(
        [&] { return !jpatcher_get_obtrusiveerror(p, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }));
    ASSERT_TRUE(xdisplay::pump_until([&] { return !bar.isVisible(); }));
    EXPECT_EQ(canvas->getScreenBounds(), before);
}

} // namespace
