// Window order across three Kel windows, and the cancel key seen only while a Kel window
// is active, on a virtual display driven with xdotool. The test runs itself again on a
// virtual display of its own.
#include "ui/platform/kel_platformui.h"
#include "sched/kel_sysprocess.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using xdisplay::pump;
using xdisplay::pump_until;
using xdisplay::run;

struct Window : juce::DocumentWindow {
    Window(const char* name, int x) : juce::DocumentWindow(name, juce::Colours::darkgrey, 0) {
        setUsingNativeTitleBar(true);
        setContentOwned(new juce::Component, false);
        setBounds(x, 50, 200, 150);
        setVisible(true);
    }
    void* view() { return getContentComponent(); }
};

TEST(WindowOrderX, ThreeWindowsAndTheCancelKey) {
    KEL_NEEDS_DISPLAY("WindowOrderX.ThreeWindowsAndTheCancelKey");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    cocoa_utils_trackwindows(1);
    {
        auto w1 = std::make_unique<Window>("KelW1", 50);
        auto w2 = std::make_unique<Window>("KelW2", 300);
        auto w3 = std::make_unique<Window>("KelW3", 550);
        pump(200);
        // Clicked in the order W3, W2, W1, as a person would: W1 ends in front.
        for (const char* x : {"650", "400", "150"}) {
            ASSERT_EQ(run({"xdotool", "mousemove", x, "120", "click", "1"}), 0);
            pump(200);
        }
        ASSERT_TRUE(pump_until([&] { return cocoa_utils_topwindow() == w1->view(); }));
        EXPECT_EQ(cocoa_utils_topwindow(), w1->view());
        EXPECT_EQ(cocoa_utils_bottomwindow(), w3->view());
        EXPECT_EQ(cocoa_utils_nextwindow(w1->view()), w2->view());
        EXPECT_EQ(cocoa_utils_nextwindow(w3->view()), nullptr);
        EXPECT_EQ(cocoa_utils_prevwindow(w1->view()), w3->view());
        EXPECT_EQ(cocoa_utils_prevwindow(w3->view()), w2->view());

        // A click brings W3 to the front.
        ASSERT_EQ(run({"xdotool", "mousemove", "650", "120", "click", "1"}), 0);
        EXPECT_TRUE(pump_until([&] { return cocoa_utils_topwindow() == w3->view(); }));
        EXPECT_EQ(cocoa_utils_nextwindow(w3->view()), w1->view());
        EXPECT_EQ(cocoa_utils_bottomwindow(), w2->view());

        // ctrl+period while a Kel window is active is the cancel key.
        ASSERT_TRUE(pump_until([] { return juce::TopLevelWindow::getActiveTopLevelWindow() != nullptr; }));
        EXPECT_EQ(sysprocess_isfront(), 1);
        ASSERT_EQ(run({"xdotool", "keydown", "ctrl+period"}), 0);
        EXPECT_TRUE(pump_until([] { return cocoa_utils_cmdperioddown() == 1; }));
        ASSERT_EQ(run({"xdotool", "keyup", "ctrl+period"}), 0);
        EXPECT_TRUE(pump_until([] { return cocoa_utils_cmdperioddown() == 0; }));

        // Another program's window in front: the same keys are not Kel's.
        pid_t clock = -1;
        ASSERT_EQ(run({"xclock", "-geometry", "120x120+50+500", "-name", "kelothertest"}, false, &clock), 0);
        bool focused = false;
        for (int i = 0; i < 100 && !focused; ++i) {
            focused = run({"xdotool", "search", "--sync", "--classname", "kelothertest", "windowfocus"}) == 0;
            pump(50);
        }
        EXPECT_TRUE(focused);
        EXPECT_TRUE(pump_until([] { return juce::TopLevelWindow::getActiveTopLevelWindow() == nullptr; }));
        EXPECT_EQ(sysprocess_isfront(), 0);
        ASSERT_EQ(run({"xdotool", "keydown", "ctrl+period"}), 0);
        pump(200);
        EXPECT_EQ(cocoa_utils_cmddown(), 1);   // the keys are down ...
        EXPECT_EQ(cocoa_utils_cmdperioddown(), 0);   // ... but not in a Kel window
        run({"xdotool", "keyup", "ctrl+period"});
        kill(clock, SIGTERM);
        waitpid(clock, nullptr, 0);

        // Closed windows leave the order.
        w3.reset();
        pump(100);
        EXPECT_EQ(cocoa_utils_nextwindow(w1->view()), w2->view());
        EXPECT_EQ(cocoa_utils_prevwindow(w1->view()), w2->view());
    }
    pump(50);
    EXPECT_EQ(cocoa_utils_topwindow(), nullptr);
    cocoa_utils_trackwindows(0);
}

} // namespace
