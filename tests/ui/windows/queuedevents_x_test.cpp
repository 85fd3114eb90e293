// Events Xlib takes off the display's connection while the toolkit waits for the reply to
// a query made outside its reading of events (the desktop's pointer poll, a timer's query
// of a window) reach Kel's windows at once: before, they waited for the next event on the
// connection, so a click with the pointer held still did nothing until it moved.
#include "tests/app/xdisplay.h"

#include "ui/windows/kel_framepace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Target : juce::Component {
    int downs = 0, ups = 0;
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkgrey); }
    void mouseDown(const juce::MouseEvent&) override { ++downs; }
    void mouseUp(const juce::MouseEvent&) override { ++ups; }
};

// A click sent while the window's loop is not reading, then a query of the pointer, as the
// desktop's poll makes it: the press and release come before the query's reply, so Xlib
// reads them with it. The number of presses the window then had, once it had one or five
// seconds went by (a loaded machine may take more than one).
int presses_after_a_query(Target& t, bool (*query)()) {
    const int was = t.downs;
    xdisplay::run({"xdotool", "click", "1"});
    EXPECT_TRUE(query());
    xdisplay::pump_until([&] { return t.downs > was && t.ups > was; }, 5000);
    return t.downs - was;
}

} // namespace

TEST(QueuedEvents, AClickReadWhileAQueryWaitedReachesTheWindowWithoutAnotherEvent) {
    KEL_NEEDS_DISPLAY("QueuedEvents.AClickReadWhileAQueryWaitedReachesTheWindowWithoutAnotherEvent");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    Target t;
    t.setBounds(100, 100, 200, 150);
    t.addToDesktop(0);
    t.setVisible(true);
    kel::toolkit::pace_frames(t);   // as every window of Kel's
    ASSERT_TRUE(xdisplay::pump_until([&] { return t.isShowing() && t.getPeer(); }));
    xdisplay::run({"xdotool", "mousemove", "200", "175"});
    xdisplay::pump(500);   // the pointer's arrival and the first paint read and done
    // Queries the toolkit makes outside its reading: the pointer, and which window has the focus.
    static juce::ComponentPeer* peer = nullptr;
    peer = t.getPeer();
    struct Query {
        const char* what;
        bool (*query)();
    } queries[] = {
        {"the pointer", [] { return juce::Desktop::getInstance().getMousePosition() == juce::Point<int>(200, 175); }},
        {"the focus", [] {
             peer->isFocused();
             return true;
         }},
    };
    for (auto& q : queries) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(presses_after_a_query(t, q.query), 1) << q.what << ", click " << i + 1;
    }
    t.removeFromDesktop();
}
