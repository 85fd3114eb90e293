// A converted menu popped up on a virtual display and chosen from with the mouse:
// an item of a submenu answers its position there and its number; closing the menu
// without a choice answers 0 and 0.
#include "ui/platform/kel_platformui.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

juce::PopupMenu sample() {
    juce::PopupMenu sub;
    sub.addItem(5, "E");
    juce::PopupMenu m;
    m.addItem(1, "A");
    m.addSeparator();
    m.addItem(2, "B<end>hidden", true, true);
    m.addItem(3, "C", false);
    m.addSubMenu("D", sub, true, nullptr, false, 4);
    m.addSectionHeader("F");
    return m;
}

// The open menu windows, oldest first (the desktop lists them as they appear).
std::vector<juce::Component*> menu_windows() {
    std::vector<juce::Component*> v;
    juce::Desktop& d = juce::Desktop::getInstance();
    for (int i = 0; i < d.getNumComponents(); ++i)
        if (juce::Component* c = d.getComponent(i))
            if (c->isVisible() && !dynamic_cast<juce::ResizableWindow*>(c) && c->getNumChildComponents() > 0) v.push_back(c);
    return v;
}

// Moves the pointer onto item `item` of menu window `level` (clicking it when the step
// says so) as soon as that window is open; (-1, -1) clicks beside the menu. A menu still open after
// thirty seconds is closed the same way, so nothing hangs.
struct Person : juce::Timer {
    struct Step {
        int level, item;
        bool click;
    };
    std::vector<Step> steps;
    size_t next = 0;
    int ticks = 0;
    bool moved = false;
    static void click_beside() { xdisplay::run({"xdotool", "mousemove", "120", "120", "click", "1"}); }
    void timerCallback() override {
        if (++ticks > 100) {
            click_beside();
            return;
        }
        if (next >= steps.size()) return;
        auto [level, item, clickit] = steps[next];
        if (level < 0) {
            click_beside();
            ++next;
            return;
        }
        std::vector<juce::Component*> menus = menu_windows();
        if ((int)menus.size() <= level) return;
        juce::Component* items = menus[(size_t)level];
        while (items->getNumChildComponents() == 1 && items->getChildComponent(0)->getNumChildComponents() > 0)
            items = items->getChildComponent(0);   // the items may sit in a content component
        if (item >= items->getNumChildComponents()) return;
        juce::Point<int> c = items->getChildComponent(item)->getScreenBounds().getCentre();
        // A click comes a tick after the move, as a hand's would: a loaded machine may not have
        // seen the pointer arrive over the item yet.
        if (clickit && moved) {
            xdisplay::run({"xdotool", "click", "1"});
            moved = false;
            ++next;
            return;
        }
        xdisplay::run({"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y)});
        if (clickit) moved = true;
        else ++next;
    }
};

std::pair<int, int> popup_as(std::vector<Person::Step> steps) {
    std::unique_ptr<t_nativemenu> n(cocoa_utils_convert_juce_to_nsmenu(sample()));
    xdisplay::run({"xdotool", "mousemove", "300", "300"});
    xdisplay::pump(100);
    Person p;
    p.steps = std::move(steps);
    p.startTimer(300);
    int index = -1, command = -1;
    cocoa_utils_popup(n.get(), nullptr, 0, 0, &index, &command, 0);
    p.stopTimer();
    return {index, command};
}

TEST(PopupX, ChoicesWithTheMouse) {
    KEL_NEEDS_DISPLAY("PopupX.ChoicesWithTheMouse");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    // Menus pop up over a Kel window that a person clicked into.
    juce::DocumentWindow w("KelPopupHost", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    w.setContentOwned(new juce::Component, false);
    w.setBounds(100, 100, 500, 500);
    w.setVisible(true);
    xdisplay::pump(200);
    xdisplay::run({"xdotool", "mousemove", "150", "150", "click", "1"});
    ASSERT_TRUE(xdisplay::pump_until([] { return juce::Process::isForegroundProcess(); }));
    // Items: A 0, separator 1, B 2, C 3, D 4, F 5; the submenu holds E.
    EXPECT_EQ(popup_as({{0, 4, false}, {1, 0, true}}), std::make_pair(0, 5));   // through D to E
    EXPECT_EQ(popup_as({{0, 2, true}}), std::make_pair(2, 2));
    // A click on the disabled C chooses nothing; a click beside the menu closes it.
    EXPECT_EQ(popup_as({{0, 3, true}, {-1, -1, true}}), std::make_pair(0, 0));
}

} // namespace
