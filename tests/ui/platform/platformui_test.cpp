// Menu conversion and choices, window order, cursor nesting and menu-bar visibility.
#include "ui/platform/kel_platformui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel_util.h"
#include "tests/app/xdisplay.h"
#include "ui/widgets/interaction/kel_interaction.h"

namespace {

std::string describe(const t_nativemenu& m) {
    std::string s;
    for (const t_nativemenuitem& i : m.items) {
        if (i.separator) {
            s += "---;";
            continue;
        }
        s += i.title + "#" + std::to_string(i.tag) + (i.enabled ? "" : " off") + (i.state ? " tick" : "") +
             (i.action ? "" : " inert");
        if (i.submenu) s += " [" + i.submenu->title + ": " + describe(*i.submenu) + "]";
        s += ";";
    }
    return s;
}

juce::PopupMenu sample() {
    juce::PopupMenu sub;
    sub.addItem(5, "E");
    juce::PopupMenu m;
    m.addItem(1, "A");
    m.addSeparator();
    m.addItem(2, "B<END>hidden words", true, true);
    m.addItem(3, "C", false);
    m.addSubMenu("D<end>x", sub, true, nullptr, false, 4);
    m.addSectionHeader("F");
    return m;
}

TEST(PopupMenu, ConversionFollowsTheItemRules) {
    std::unique_ptr<t_nativemenu> n(cocoa_utils_convert_juce_to_nsmenu(sample()));
    EXPECT_EQ(n->title, "");
    EXPECT_EQ(describe(*n), "A#1;---;B#2 tick;C#3 off;D#4 inert [D<end>x: E#5;];F#0 off inert;");
}

TEST(PopupMenu, ChoicesGiveThePositionInTheirOwnMenu) {
    std::unique_ptr<t_nativemenu> n(cocoa_utils_convert_juce_to_nsmenu(sample()));
    struct {
        int tag, index, command;
    } cases[] = {
        {5, 0, 5},   // E: first of its submenu
        {2, 2, 2},   // B after A and the separator
        {3, 0, 0},   // C is disabled
        {0, 0, 0},   // closed without a choice
        {4, 0, 0},   // a submenu's own item is not a choice
    };
    for (auto& c : cases) {
        t_popuptarget t;
        cocoa_utils_setpopupaction(n.get(), &t);
        cocoa_utils_menuitemchosen(n.get(), c.tag);
        EXPECT_EQ(t.chosenMenuItemIndex, c.index) << c.tag;
        EXPECT_EQ(t.chosenCommandId, c.command) << c.tag;
    }
}

struct Order : ::testing::Test {
    int w1, w2, w3;
    void SetUp() override {
        for (void* v : {(void*)&w1, (void*)&w2, (void*)&w3}) cocoa_utils_windowremoved(v);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(Order, NextPreviousTopBottom) {
    EXPECT_EQ(cocoa_utils_topwindow(), nullptr);
    EXPECT_EQ(cocoa_utils_bottomwindow(), nullptr);
    // Activated in the order W3, W2, W1: W1 ends in front.
    cocoa_utils_windowordered(&w3);
    cocoa_utils_windowordered(&w2);
    cocoa_utils_windowordered(&w1);
    EXPECT_EQ(cocoa_utils_nextwindow(&w3), nullptr);
    EXPECT_EQ(cocoa_utils_prevwindow(&w1), &w3);
    EXPECT_EQ(cocoa_utils_nextwindow(&w1), &w2);
    EXPECT_EQ(cocoa_utils_prevwindow(&w3), &w2);
    EXPECT_EQ(cocoa_utils_topwindow(), &w1);
    EXPECT_EQ(cocoa_utils_bottomwindow(), &w3);
    int other;
    EXPECT_EQ(cocoa_utils_nextwindow(&other), nullptr);
    EXPECT_EQ(cocoa_utils_prevwindow(&other), nullptr);
    // Bringing W3 forward, and closing W1.
    cocoa_utils_windowordered(&w3);
    EXPECT_EQ(cocoa_utils_topwindow(), &w3);
    EXPECT_EQ(cocoa_utils_nextwindow(&w3), &w1);
    cocoa_utils_windowremoved(&w1);
    EXPECT_EQ(cocoa_utils_nextwindow(&w3), &w2);
    EXPECT_EQ(cocoa_utils_bottomwindow(), &w2);
}

std::vector<std::string> g_ui;
TEST(PlatformUi, CursorHidesNestAndMenuBarsComeBack) {
    t_platformui_hooks hooks = {nullptr, nullptr, [](long v) { g_ui.push_back("menubar " + std::to_string(v)); },
                                [](long v) { g_ui.push_back("cursor " + std::to_string(v)); }};
    cocoa_utils_setuihooks(&hooks);
    cocoa_utils_showcursor();   // nothing hidden: nothing happens
    cocoa_utils_hidecursor();
    cocoa_utils_hidecursor();
    cocoa_utils_showcursor();
    EXPECT_EQ(cocoa_utils_cursorhidden(), 1);
    cocoa_utils_showcursor();
    EXPECT_EQ(cocoa_utils_cursorhidden(), 0);
    cocoa_utils_showmenubar(0);
    EXPECT_EQ(cocoa_utils_menubarvisible(), 0);
    cocoa_utils_showmenubar(1);
    EXPECT_EQ(cocoa_utils_menubarvisible(), 1);
    EXPECT_EQ(g_ui, (std::vector<std::string>{"cursor 0", "cursor 1", "menubar 0", "menubar 1"}));
    cocoa_utils_setuihooks(nullptr);
    cocoa_utils_updatewindowsmenu();
    cocoa_utils_updatewindowsmenu();
    ASSERT_EQ(cocoa_utils_windowsmenu_count(), 1);
    EXPECT_STREQ(cocoa_utils_windowsmenu_title(0), "foobyfoo");
}

// The keyboard under the older names reads the display: a key held with the display's
// own tool shows in each of them, and nothing shows once it is let go.
TEST(PlatformUi, KeysHeldOnTheDisplayShowUnderTheOlderNames) {
    KEL_NEEDS_DISPLAY("PlatformUi.KeysHeldOnTheDisplayShowUnderTheOlderNames");
    auto wait_for = [](const std::function<bool()>& f) {
        for (int i = 0; i < 200 && !f(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return f();
    };
    ASSERT_TRUE(wait_for([] { return AnyKeyDown() == 0; }));
    EXPECT_EQ(CurrentOptionKeysDown(), 0);
    ASSERT_EQ(std::system("xdotool keydown shift"), 0);
    EXPECT_TRUE(wait_for([] { return (CurrentOptionKeysDown() & KEL_MOD_SHIFT) != 0; }));
    EXPECT_EQ(AnyKeyDown(), 1);
    EXPECT_EQ(IsKeyDown(56), 1);    // Shift by its old code
    EXPECT_EQ(IsKeyDown(58), 0);    // Option is not held
    EXPECT_EQ(ShiftKeyDown(), 1);   // the kernel's key state comes from the display
    EXPECT_EQ(OptionKeyDown(), 0);
    EXPECT_EQ(CtrlKeyDown(), 0);
    EXPECT_EQ(IsKeyDown(1234), 0);
    ASSERT_EQ(std::system("xdotool keyup shift"), 0);
    EXPECT_TRUE(wait_for([] { return AnyKeyDown() == 0; }));
    EXPECT_EQ(ShiftKeyDown(), 0);
    EXPECT_EQ(CurrentOptionKeysDown(), 0);
}

} // namespace
