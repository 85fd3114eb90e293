// A text field's caret blinks only while the field has the keyboard focus: once the focus
// leaves, its blink timer stops (an idle Kel is not woken for a field nobody types in),
// and it starts again when the focus comes back.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/listbox_fixture.h"
#include "ui/widgets/look/kel_lookandfeel.h"

namespace {

KelCaretComponent* caretOf(juce::Component& c) {
    for (juce::Component* d : c.getChildren()) {
        if (auto* k = dynamic_cast<KelCaretComponent*>(d)) return k;
        if (auto* k = caretOf(*d)) return k;
    }
    return nullptr;
}

} // namespace

TEST(CaretX, BlinksOnlyWhileItsFieldHasTheFocus) {
    KEL_NEEDS_DISPLAY("CaretX.BlinksOnlyWhileItsFieldHasTheFocus");
    keltest::toolkit();
    juce::Component window;
    window.setLookAndFeel(&kel_lookandfeel());
    juce::TextEditor a, b;
    a.setLookAndFeel(&kel_lookandfeel());
    b.setLookAndFeel(&kel_lookandfeel());
    a.setBounds(10, 10, 200, 24);
    b.setBounds(10, 50, 200, 24);
    window.addAndMakeVisible(a);
    window.addAndMakeVisible(b);
    window.setBounds(100, 100, 240, 100);
    window.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    window.setVisible(true);
    xdisplay::pump_until([&] { return window.isShowing(); }, 3000);
    a.setText("some text");
    KelCaretComponent* ca = caretOf(a);
    KelCaretComponent* cb = caretOf(b);
    ASSERT_NE(ca, nullptr) << "the look-and-feel makes Kel's caret";
    ASSERT_NE(cb, nullptr);
    EXPECT_FALSE(ca->isBlinking()) << "a caret placed in a field without the focus";
    a.grabKeyboardFocus();
    xdisplay::pump_until([&] { return a.hasKeyboardFocus(false); }, 3000);
    ASSERT_TRUE(a.hasKeyboardFocus(false));
    EXPECT_TRUE(ca->isBlinking());
    EXPECT_FALSE(cb->isBlinking());
    // It blinks: shown and hidden in turn.
    bool seenShown = false, seenHidden = false;
    xdisplay::pump_until([&] {
        (ca->isVisible() ? seenShown : seenHidden) = true;
        return seenShown && seenHidden;
    }, 3000);
    EXPECT_TRUE(seenShown && seenHidden);
    b.grabKeyboardFocus();
    xdisplay::pump_until([&] { return b.hasKeyboardFocus(false); }, 3000);
    EXPECT_FALSE(ca->isBlinking()) << "the focus left";
    EXPECT_FALSE(ca->isVisible());
    EXPECT_TRUE(cb->isBlinking());
    a.grabKeyboardFocus();
    xdisplay::pump_until([&] { return a.hasKeyboardFocus(false); }, 3000);
    EXPECT_TRUE(ca->isBlinking()) << "the focus came back";
    EXPECT_FALSE(cb->isBlinking());
    window.removeFromDesktop();
    a.setLookAndFeel(nullptr);
    b.setLookAndFeel(nullptr);
    window.setLookAndFeel(nullptr);
}
#endif
