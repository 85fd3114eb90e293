// Pop-up menus on a virtual display: chosen from with the mouse (xdotool), closed from
// outside, and drawn in Kel's look (item height and colours probed on the open menu).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/xdisplay.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace {

// The open menu windows, oldest first.
std::vector<juce::Component*> menuWindows() {
    std::vector<juce::Component*> v;
    juce::Desktop& d = juce::Desktop::getInstance();
    for (int i = 0; i < d.getNumComponents(); ++i)
        if (juce::Component* c = d.getComponent(i))
            if (c->isVisible() && !dynamic_cast<juce::ResizableWindow*>(c) && c->getNumChildComponents() > 0) v.push_back(c);
    return v;
}

juce::Component* itemsOf(juce::Component* window) {
    juce::Component* items = window;
    while (items->getNumChildComponents() == 1 && items->getChildComponent(0)->getNumChildComponents() > 0)
        items = items->getChildComponent(0);
    return items;
}

// Steps a person takes while the menu is open, one per tick once it can be done; after
// thirty seconds (a loaded machine can be slow to map a menu) a click beside the menu (in
// the host window) closes it so nothing hangs.
struct Person : juce::Timer {
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    int ticks = 0;
    void timerCallback() override {
        if (++ticks > 150) {
            xdisplay::run({"xdotool", "mousemove", "80", "400", "click", "1"});
            return;
        }
        if (next < steps.size() && steps[next]()) ++next;
    }
};

// Moves to (and clicks) item `item` of menu window `level` once it is open.
std::function<bool()> pointAt(int level, int item, bool click) {
    return [=] {
        std::vector<juce::Component*> menus = menuWindows();
        if ((int)menus.size() <= level) return false;
        juce::Component* items = itemsOf(menus[(size_t)level]);
        if (item >= items->getNumChildComponents()) return false;
        juce::Point<int> c = items->getChildComponent(item)->getScreenBounds().getCentre();
        std::vector<std::string> args = {"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y)};
        if (click) args.insert(args.end(), {"click", "1"});
        xdisplay::run(args);
        return true;
    };
}

struct Probe {
    int itemHeight = -1;
    juce::Colour background, highlight, text;
    bool taken = false;
};

class PopupMenuX : public ::testing::Test {
protected:
    // After the test runs itself on a display of its own.
    void open() {
        host = std::make_unique<juce::DocumentWindow>("KelMenuHost", juce::Colours::darkgrey, 0);
        host->setUsingNativeTitleBar(true);
        host->setContentOwned(new juce::Component, false);
        host->setBounds(50, 50, 400, 400);
        host->setVisible(true);
        xdisplay::pump(200);
        xdisplay::run({"xdotool", "mousemove", "100", "100", "click", "1"});
        xdisplay::pump_until([] { return juce::Process::isForegroundProcess(); });

        sub = jpopupmenu_create();
        jpopupmenu_additem(sub, 7, "Deep", nullptr, 0, 0, nullptr);
        menu = jpopupmenu_create();
        jpopupmenu_addheader(menu, "Tools");                        // child 0
        jpopupmenu_additem(menu, 1, "Alpha", nullptr, 0, 0, nullptr);   // 1
        jpopupmenu_additem(menu, 2, "Beta", nullptr, 1, 0, nullptr);    // 2, ticked
        jpopupmenu_addseparator(menu);                             // 3
        jpopupmenu_addsubmenu(menu, "More", sub, 0);               // 4
        t_jrgba text{0, 0, 0, 1}, bg{0, 1, 0, 1}, htext{1, 1, 1, 1}, hbg{1, 0, 0, 1};
        jpopupmenu_setcolors(menu, text, bg, htext, hbg);
    }
    void TearDown() override {
        if (menu) jpopupmenu_destroy(menu);
        if (sub) jpopupmenu_destroy(sub);
        host.reset();
    }
    int show(std::vector<std::function<bool()>> steps) {
        xdisplay::run({"xdotool", "mousemove", "300", "300"});
        xdisplay::pump(100);
        Person p;
        p.steps = std::move(steps);
        p.startTimer(200);
        int chosen = jpopupmenu_popup(menu, t_pt{200, 150}, 0);
        p.stopTimer();
        return chosen;
    }
    std::unique_ptr<juce::DocumentWindow> host;
    t_jpopupmenu* menu = nullptr;
    t_jpopupmenu* sub = nullptr;
};

TEST_F(PopupMenuX, ChoosingThroughASubmenu) {
    KEL_NEEDS_DISPLAY("PopupMenuX.ChoosingThroughASubmenu");
    open();
    EXPECT_EQ(show({pointAt(0, 4, false), pointAt(1, 0, false), pointAt(1, 0, true)}), 7);
    EXPECT_EQ(show({pointAt(0, 1, false), pointAt(0, 1, true)}), 1);
    // the header and a click beside the menu choose nothing
    EXPECT_EQ(show({pointAt(0, 0, true), [] {
                        xdisplay::run({"xdotool", "mousemove", "80", "400", "click", "1"});
                        return true;
                    }}),
              0);
}

TEST_F(PopupMenuX, ClosedFromOutsideAnswersNothing) {
    KEL_NEEDS_DISPLAY("PopupMenuX.ClosedFromOutsideAnswersNothing");
    open();
    EXPECT_EQ(show({[] { return !menuWindows().empty(); }, [] {
                        jpopupmenu_closeall();
                        return true;
                    }}),
              0);
    EXPECT_TRUE(menuWindows().empty());
}

TEST_F(PopupMenuX, DrawnInKelsLook) {
    KEL_NEEDS_DISPLAY("PopupMenuX.DrawnInKelsLook");
    open();
    Probe probe;
    std::vector<std::string> hovered;
    jpopupmenu_setitemcallback(
        [](void* data, const char* text, int id, long, long, long, juce::Component*) {
            ((std::vector<std::string>*)data)->push_back(std::string(text) + " " + std::to_string(id));
        },
        &hovered);
    auto look = [&probe] {
        std::vector<juce::Component*> menus = menuWindows();
        if (menus.empty()) return false;
        juce::Component* items = itemsOf(menus[0]);
        juce::Component* alpha = items->getChildComponent(1);
        probe.itemHeight = alpha->getHeight();
        juce::Image shot = menus[0]->createComponentSnapshot(menus[0]->getLocalBounds());
        juce::Point<int> at = menus[0]->getLocalPoint(alpha, juce::Point<int>(3, alpha->getHeight() / 2));
        probe.highlight = shot.getPixelAt(at.x, at.y);
        juce::Component* beta = items->getChildComponent(2);
        juce::Point<int> right = menus[0]->getLocalPoint(beta, juce::Point<int>(beta->getWidth() - 4, beta->getHeight() / 2));
        probe.background = shot.getPixelAt(right.x, right.y);
        probe.taken = true;
        shot = menus[0]->createComponentSnapshot(menus[0]->getLocalBounds());
        juce::File out = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("kel-popupmenu-look.png");
        out.deleteFile();
        juce::FileOutputStream os(out);
        juce::PNGImageFormat().writeImageToStream(shot, os);
        return true;
    };
    // look once the pointer's item is highlighted (its hover callback), not after a fixed wait
    auto alphaHovered = [&hovered] {
        return std::find(hovered.begin(), hovered.end(), "Alpha 1") != hovered.end();
    };
    int chosen = show({pointAt(0, 1, false), alphaHovered, look, [] {
                           jpopupmenu_closeall();
                           return true;
                       }});
    jpopupmenu_setitemcallback(nullptr, nullptr);
    EXPECT_EQ(chosen, 0);
    ASSERT_TRUE(probe.taken);
    EXPECT_EQ(probe.itemHeight, 21);   // the bold 14-point menu font × 1.5
    EXPECT_GT(probe.highlight.getRed(), 200);   // the highlighted item's red background
    EXPECT_LT(probe.highlight.getGreen(), 60);
    EXPECT_GT(probe.background.getGreen(), 200);   // the menu's green background
    EXPECT_LT(probe.background.getRed(), 60);
    EXPECT_NE(std::find(hovered.begin(), hovered.end(), "Alpha 1"), hovered.end());
}

} // namespace
