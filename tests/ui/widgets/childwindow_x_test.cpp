// Child windows on a display of their own: a device component carried in a holder over
// a parent window keeps its offset while the parent moves, moving or resizing it moves
// the holder's window, hiding it removes the child window, and the parent is raised
// when the child gives up the keyboard.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/platform/x11keys.h"
#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/listbox_fixture.h"
#include "ui/widgets/popups/kel_childwindow.h"

namespace {

unsigned long window_of(juce::Component* c) {
    juce::ComponentPeer* p = c ? c->getPeer() : nullptr;
    return p ? (unsigned long)(uintptr_t)p->getNativeHandle() : 0;
}

// Where the X server has the window (what a person sees), not what the toolkit asked for.
juce::Point<int> x_origin(juce::Component* c) {
    int x = -1, y = -1;
    kel_x11_window_origin(window_of(c), &x, &y);
    return {x, y};
}

struct Parent : juce::Component {
    Parent() {
        setWantsKeyboardFocus(true);
        setBounds(100, 80, 500, 400);
        addToDesktop(0);
        setVisible(true);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::white); }
};

} // namespace

TEST(ChildWindowX, HolderKeepsItsOffsetFollowsMovesOfTheDeviceAndGoesWhenHidden) {
    KEL_NEEDS_DISPLAY("ChildWindowX.HolderKeepsItsOffsetFollowsMovesOfTheDeviceAndGoesWhenHidden");
    keltest::toolkit();
    Parent parent;
    ASSERT_TRUE(xdisplay::pump_until([&] { return window_of(&parent) != 0 && x_origin(&parent).x == 100; }));
    juce::Component device;
    device.setBounds(10, 20, 120, 60);
    device.setVisible(true);
    AddAsChildWindow(&device, parent.getPeer()->getNativeHandle());

    RoviDeviceCompHolder* holder = RoviDeviceCompHolder::holding(&device);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(device.getBounds(), juce::Rectangle<int>(0, 0, 120, 60)) << "the component sits at the holder's origin";
    EXPECT_EQ(kel_x11_transient_for(window_of(holder)), window_of(&parent)) << "a child window of the parent";
    EXPECT_EQ(ChildWindowParent(holder), &parent);
    ASSERT_TRUE(xdisplay::pump_until([&] { return x_origin(holder) == juce::Point<int>(110, 100); }))
        << x_origin(holder).toString();

    // Case 1: the offset 10, 20 is kept while the parent moves.
    struct Move {
        int x, y;
    } moves[] = {{300, 150}, {40, 300}, {0, 0}};
    for (const Move& m : moves) {
        parent.setTopLeftPosition(m.x, m.y);
        juce::Point<int> want(m.x + 10, m.y + 20);
        EXPECT_TRUE(xdisplay::pump_until([&] { return x_origin(holder) == want; }))
            << "parent at " << m.x << "," << m.y << ": child at " << x_origin(holder).toString();
    }

    // Case 2: bounds set on the component move and resize its window instead.
    device.setBounds(30, 40, 200, 100);
    EXPECT_EQ(device.getBounds(), juce::Rectangle<int>(0, 0, 200, 100));
    EXPECT_EQ(holder->getOffset(), juce::Point<int>(30, 40));
    EXPECT_EQ(holder->getBounds(), juce::Rectangle<int>(30, 40, 200, 100));
    EXPECT_TRUE(xdisplay::pump_until([&] { return x_origin(holder) == juce::Point<int>(30, 40); }));

    // Giving up the keyboard raises the parent.
    holder->grabKeyboardFocus();
    xdisplay::pump_until([&] { return holder->hasKeyboardFocus(true); }, 1000);
    MakeParentKeyWindow(&device);
    EXPECT_TRUE(xdisplay::pump_until([&] { return parent.hasKeyboardFocus(false); }));

    // Case 3: hiding the component removes its child window.
    juce::Component::SafePointer<juce::Component> watch(holder);
    unsigned long childWindow = window_of(holder);
    device.setVisible(false);
    EXPECT_EQ(ChildWindowParent(holder), nullptr) << "no longer a child of the parent";
    EXPECT_EQ(kel_x11_transient_for(childWindow), 0ul);
    EXPECT_TRUE(xdisplay::pump_until([&] { return watch == nullptr; })) << "the holder deletes itself";
    EXPECT_EQ(device.getParentComponent(), nullptr);
    EXPECT_FALSE(device.isOnDesktop());
}

TEST(ChildWindowX, WithoutWindowsNothingIsAssociated) {
    KEL_NEEDS_DISPLAY("ChildWindowX.WithoutWindowsNothingIsAssociated");
    keltest::toolkit();
    juce::Component a, b;
    EXPECT_FALSE(AssociateWithParent(&a, &b)) << "neither has a window";
    EXPECT_FALSE(AssociateWithParent(nullptr, nullptr));
    Parent parent;
    EXPECT_FALSE(AssociateWithParent(&a, &parent)) << "the child has no window";
    EXPECT_FALSE(DisassociateFromParent(&a));
    EXPECT_EQ(ChildWindowParent(&a), nullptr);
    MakeParentKeyWindow(&a);   // no parent: nothing happens
    MakeParentKeyWindow((void*)nullptr);
}
#endif
