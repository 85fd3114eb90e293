// The small shared widgets: the clearable field's layout (glass and clear button
// columns), its clear button shown by the text and pressed only within its square, the
// editor entered by clicking, two components stacked over one area; and the legacy
// cursor call reporting its unsupported kinds.
#include <gtest/gtest.h>

#include "tests/support/post_capture.h"
#include "ui/widgets/fields/kel_cursor.h"

#include <string>
#include <vector>

// Five kinds each post exactly one line of the bug kind. Others, such as 0, 11 and -1, go by
// without a message.
TEST(LegacyCursor, EachKindItNamesIsReportedAsNotSupported) {
    const std::vector<std::pair<short, std::string>> cases = {
        {1, "arrowcursor: not supported"},   {2, "waitcursor: not supported"},   {5, "crosscursor: not supported"},
        {7, "blankcursor: not supported"},   {10, "diaggrowcursor: not supported"},
    };
    for (const auto& [kind, text] : cases) {
        SCOPED_TRACE(kind);
        // A new capture for each kind keeps the count of one line from including earlier calls.
        keltest::PostCapture posts;
        wind_setcursor(kind, 0, 0);
        // Must stop the test on an empty list, since the two lines below read element 0.
        ASSERT_EQ(posts.lines().size(), 1u);
        EXPECT_EQ(posts.lines()[0].text, text);
        EXPECT_EQ(posts.lines()[0].kind, POST_KIND_BUG);
    }
    // 0 and 11 lie just outside the span from 1 to 10 that the table's kinds cover.
    for (short kind : {0, 11, -1}) {
        keltest::PostCapture posts;
        wind_setcursor(kind, 0, 0);
        EXPECT_TRUE(posts.lines().empty()) << kind;
    }
}

#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/ui/widgets/listbox_fixture.h"
#include "ui/widgets/fields/kel_smallwidgets.h"

using kel::widgets::ClearableTextEditor;

namespace {

// Builds a single click at (x, y) in c's own coordinates, with no modifier keys or buttons and no
// drag. The tests hand the same kind of event to mouseUp, where the point is the place of release.
juce::MouseEvent pressAt(juce::Component& c, int x, int y) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)x, (float)y),
                            juce::ModifierKeys(), 0, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), {(float)x, (float)y},
                            juce::Time::getCurrentTime(), 1, false);
}

} // namespace

// Each column takes 18 points of the width: 100 - 18 - 18 leaves 64 for the text. In a field 10
// wide the left column stops at 10 and the editor's width ends at 0 instead of going negative.
TEST(ClearableField, GlassAndClearButtonTakeTheirColumnsOfTheField) {
    keltest::toolkit();
    struct Case {
        int width;
        bool glass, clear;
        int editorX, editorWidth;
    } cases[] = {
        {100, false, false, 0, 100},
        {100, true, false, 18, 82},
        {100, false, true, 0, 82},   // the column stays reserved while the field is empty
        {100, true, true, 18, 64},
        {10, true, true, 10, 0},     // too narrow: no room for the text at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.glass ? " glass" : "") + (c.clear ? " clear" : ""));
        ClearableTextEditor f(false);
        f.setHasMagnifyingGlass(c.glass);
        f.setHasClearButton(c.clear);
        // Sized after both switches are set, so the layout done on resizing already knows the
        // columns.
        f.setSize(c.width, 22);
        EXPECT_EQ(f.getEditor().getX(), c.editorX);
        EXPECT_EQ(f.getEditor().getWidth(), c.editorWidth);
        EXPECT_EQ(f.getEditor().getHeight(), 22);
    }
}

// The mouse handlers are called directly, so no window or real pointer is needed. Both the press
// and the release must fall within the square for the text to be cleared.
TEST(ClearableField, TheClearButtonFollowsTheTextAndClearsOnlyWhenReleasedOnIt) {
    keltest::toolkit();
    ClearableTextEditor f(false);
    f.setHasClearButton(true);
    f.setSize(120, 24);
    EXPECT_FALSE(f.showsClearButton());
    f.getEditor().insertTextAtCaret("a");
    // JUCE's text editor sends its change notice through the message queue, so the loop runs for
    // 30 ms before the button is looked at.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_TRUE(f.showsClearButton()) << "the first character shows it";
    f.getEditor().setText("", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_FALSE(f.showsClearButton()) << "deleting the last hides it";
    f.getEditor().setText("search me", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    ASSERT_TRUE(f.showsClearButton());
    // The button's square: x in [w-18, w-6), y in [h/2-6, h/2+6).
    f.mouseDown(pressAt(f, 120 - 12, 12));
    // With a field of 120 by 24 the square spans x from 102 to 113 and y from 6 to 17. This
    // release at x = 118 is right of it.
    f.mouseUp(pressAt(f, 120 - 2, 12));
    EXPECT_EQ(f.getEditor().getText(), "search me") << "released outside the square";
    // x = 101 is one point left of the square, so the release inside it that follows must not
    // clear.
    f.mouseDown(pressAt(f, 120 - 19, 12));
    f.mouseUp(pressAt(f, 120 - 12, 12));
    EXPECT_EQ(f.getEditor().getText(), "search me") << "pressed outside the square";
    // The corner cases that still count: (102, 6) is the first point inside the square and (113,
    // 17) the last.
    f.mouseDown(pressAt(f, 120 - 18, 12 - 6));
    f.mouseUp(pressAt(f, 120 - 7, 12 + 5));
    EXPECT_EQ(f.getEditor().getText(), "");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(30);
    EXPECT_FALSE(f.showsClearButton());
    // Without the button the text stays whatever is pressed.
    f.setHasClearButton(false);
    f.getEditor().setText("kept", true);
    f.mouseDown(pressAt(f, 120 - 12, 12));
    f.mouseUp(pressAt(f, 120 - 12, 12));
    EXPECT_EQ(f.getEditor().getText(), "kept");
}

TEST(ClearableField, TheInnerEditorOfAnUnfocusedFieldTakesTheFocusOnlyWhenClicked) {
    keltest::toolkit();
    ClearableTextEditor plain(false), unfocused(true);
    EXPECT_TRUE(plain.getEditor().getWantsKeyboardFocus());
    EXPECT_FALSE(unfocused.getEditor().getWantsKeyboardFocus());
    // The constructor's flag decides which editor class sits inside: true gives the one that holds
    // back from the focus.
    EXPECT_NE(dynamic_cast<kel::widgets::UnfocusedTextEditor*>(&unfocused.getEditor()), nullptr);
    kel::widgets::UnfocusedTextEditor ed;
    ed.setSize(100, 20);
    EXPECT_FALSE(ed.getWantsKeyboardFocus());
    ed.mouseDown(pressAt(ed, 5, 5));
    EXPECT_TRUE(ed.getWantsKeyboardFocus()) << "a click makes it want the focus";
    // Called directly, so the editor need never have held the real keyboard focus for this check.
    ed.focusLost(juce::Component::focusChangedDirectly);
    EXPECT_FALSE(ed.getWantsKeyboardFocus()) << "losing it gives that up";
}

TEST(DoubleHolder, BothComponentsFillTheWholeAreaOnEveryResize) {
    keltest::toolkit();
    auto* back = new juce::Component();
    auto* front = new juce::Component();
    kel::widgets::DoubleHolderComponent holder(back, front);
    EXPECT_EQ(back->getParentComponent(), &holder);
    EXPECT_EQ(front->getParentComponent(), &holder);
    // A new JUCE component starts out invisible, so this shows that the holder adds its children
    // without showing them.
    EXPECT_FALSE(back->isVisible()) << "showing them is the owner's";
    // One wide and one tall size, so the second pass proves that a later resize is followed as
    // well as the first.
    for (auto size : {juce::Point<int>(200, 50), juce::Point<int>(30, 300)}) {
        holder.setSize(size.x, size.y);
        EXPECT_EQ(back->getBounds(), juce::Rectangle<int>(0, 0, size.x, size.y));
        EXPECT_EQ(front->getBounds(), juce::Rectangle<int>(0, 0, size.x, size.y));
    }
    // The front one is over the back one.
    EXPECT_EQ(holder.getIndexOfChildComponent(front), 1);
}

#endif
