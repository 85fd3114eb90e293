// The application's search for the component under a point (used to pass a click
// through an overlay), on components that are not on the desktop.
#include "app/kel_application.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kelapp::KelApplication;

// A window 200 x 100 holding a toolbar (0,0 200x30) with a button (10,5 40x20), and a
// hidden panel over the whole window added last.
struct Tree {
    juce::Component window, toolbar, button, panel;
    Tree() {
        window.setBounds(0, 0, 200, 100);
        toolbar.setBounds(0, 0, 200, 30);
        button.setBounds(10, 5, 40, 20);
        panel.setBounds(0, 0, 200, 100);
        window.addAndMakeVisible(toolbar);
        toolbar.addAndMakeVisible(button);
        window.addChildComponent(panel);   // not visible
        window.setVisible(true);
        window.setName("window");
        toolbar.setName("toolbar");
        button.setName("button");
        panel.setName("panel");
    }
};

TEST(AcceptableComponent, InnermostVisibleOneTheTestTakes) {
    Tree t;
    struct Case {
        int x, y;
        const char* only;   // the one name the test accepts, or null for any
        const char* found;  // null: none
    } cases[] = {
        {20, 10, nullptr, "button"},
        {20, 10, "toolbar", "toolbar"},   // the button is refused: its parent answers
        {20, 10, "window", "window"},
        {100, 10, nullptr, "toolbar"},
        {100, 60, nullptr, "window"},      // the hidden panel is not tried
        {100, 60, "panel", nullptr},
        {200, 50, nullptr, nullptr},       // outside: 0 to width, exclusive
        {-1, 50, nullptr, nullptr},
        {20, 10, "nothing", nullptr},
    };
    for (const Case& c : cases) {
        auto accept = [&](juce::Component* comp) { return !c.only || comp->getName() == c.only; };
        juce::Component* r = KelApplication::getAcceptableComponentAt(&t.window, {c.x, c.y}, accept);
        std::string got = r ? r->getName().toStdString() : "none";
        EXPECT_EQ(got, c.found ? c.found : "none") << c.x << "," << c.y << " " << (c.only ? c.only : "any");
    }
    t.window.setVisible(false);
    EXPECT_EQ(KelApplication::getAcceptableComponentAt(&t.window, {20, 10}, [](juce::Component*) { return true; }),
              nullptr);
}

} // namespace
