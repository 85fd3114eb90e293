// Typing into a new box on the canvas: where the box goes (the grid when snapping), what
// the typed text makes, and what an empty or unknown text leaves.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "tests/support/post_capture.h"

#include <vector>

using namespace viewtest;

namespace {

// A case shows a patcher with the base fixture, then calls the canvas directly: placeNewBox makes
// an empty box, beginEditBox opens the editor on it, and endEditBox turns the typed text into
// whatever stays in the patcher.
class CanvasTyping : public CanvasTest {
protected:
    // Ending the edit can remove the box or put another in its place, so b is not used after
    // endEditBox; the result is looked up again by position. That works only if the box stays at
    // exactly (x, y), so callers pass a point that snapping does not move. A nullptr can mean no
    // box placed, no editor opened or nothing left at the point.
    t_jbox* typeNewBox(double x, double y, const char* text) {
        t_jbox* b = canvas()->placeNewBox(x, y);
        if (!b) return nullptr;
        canvas()->beginEditBox(b, true);
        if (!canvas()->editor) return nullptr;
        canvas()->editor->setText(text);
        canvas()->endEditBox();
        return boxAt(x, y);
    }
    // The box whose top left is the point (nullptr when none).
    t_jbox* boxAt(double x, double y) const {
        // Coordinates are compared exactly, which holds for the whole numbers used here. The first
        // match in the patcher's order wins.
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b)) {
            t_rect r;
            if (jbox_get_patching_rect(b, &r) == 0 && r.x == x && r.y == y) return b;
        }
        return nullptr;
    }
    long count() const { return jpatcher_get_count(patcher); }
};

TEST_F(CanvasTyping, ANewBoxGoesWhereClickedOrOnTheGridWhenSnapping) {
    show(fixture_text());
    struct Case {
        const char* what;
        char snap;
        double x, y, ex, ey;
    };
    // The expected values fit a grid of 15 units: 33 / 15 = 2.2 goes to 2 cells, or 30, while 38 /
    // 15 = 2.53 goes to 3 cells, or 45.
    const std::vector<Case> cases = {
        {"no snapping: at the point", 0, 33, 47, 33, 47},
        {"snapping: the nearest grid point", 1, 33, 47, 30, 45},
        {"snapping rounds up past half a cell", 1, 38, 53, 45, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        object_attr_setchar(view, gensym("gridsnap"), c.snap);
        t_jbox* b = canvas()->placeNewBox(c.x, c.y);
        ASSERT_NE(b, nullptr);
        t_rect r;
        jbox_get_patching_rect(b, &r);
        EXPECT_DOUBLE_EQ(r.x, c.ex);
        EXPECT_DOUBLE_EQ(r.y, c.ey);
        EXPECT_STREQ(jbox_get_text(b) ? jbox_get_text(b)->s_name : "", "");
    }
}

TEST_F(CanvasTyping, TypedTextMakesTheObjectInOneUndoStep) {
    show(fixture_text());
    // Counts are compared with this starting value, so the fixture's own boxes do not matter.
    long before = count();
    t_jbox* b = typeNewBox(200, 200, "expr $i1 * 2");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(count(), before + 1);
    EXPECT_STREQ(jbox_get_text(b)->s_name, "expr $i1 * 2");
    EXPECT_EQ(jbox_numinlets(b), 1);
    EXPECT_EQ(canvas()->editor, nullptr);
    EXPECT_NE(canvas()->boxComponentFromBox(b), nullptr);
    // Undoing the typing leaves the empty box; undoing again takes the box away.
    t_object* ctl = jpatcher_get_controller(patcher);
    // Placing the box and typing into it are separate steps, so two undos are needed. The box is
    // found again by position after the first, since b may no longer be the object there.
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    t_jbox* empty = boxAt(200, 200);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(jbox_get_text(empty) ? jbox_get_text(empty)->s_name : "", "");
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(count(), before);
}

TEST_F(CanvasTyping, AnEmptyNewBoxGoesAndAnUnknownNameLeavesAPlaceholder) {
    show(fixture_text());
    long before = count();
    EXPECT_EQ(typeNewBox(200, 200, "   "), nullptr);
    EXPECT_EQ(count(), before) << "an empty new box stays";
    // The capture has to exist before the typing, because the console line is posted while the
    // edit ends.
    keltest::PostCapture posts;
    t_jbox* b = typeNewBox(200, 200, "nosuchclass 3");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(count(), before + 1);
    EXPECT_STREQ(jbox_get_text(b)->s_name, "nosuchclass 3");
    bool said = false;
    for (const std::string& t : posts.texts())
        if (t.find("nosuchclass") != std::string::npos) said = true;
    EXPECT_TRUE(said) << "no console line names the unknown class";
}

TEST_F(CanvasTyping, NoNewBoxInALockedPatcherAndEscapeKeepsTyping) {
    show(fixture_text(true));
    long before = count();
    juce::Component* content = canvas()->getContentComponent();
    // One event with a click count of 2 serves both halves, which leaves the lock as the only
    // difference between them.
    juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>(200, 200),
                       juce::ModifierKeys(), 0, 0, 0, 0, 0, content, content, juce::Time(), juce::Point<float>(200, 200),
                       juce::Time(), 2, false);
    canvas()->canvasDoubleClick(e);
    EXPECT_EQ(count(), before);
    EXPECT_EQ(canvas()->editor, nullptr);
    patcherview_set_locked(view, 0);
    canvas()->canvasDoubleClick(e);
    EXPECT_EQ(count(), before + 1);
    ASSERT_NE(canvas()->editor, nullptr);
    canvas()->editor->setText("+ 1");
    EXPECT_TRUE(canvas()->editor->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_NE(canvas()->editor, nullptr) << "Escape ended the edit";
    EXPECT_EQ(canvas()->editor->getText(), "+ 1");
    // Escape left the edit open, so the case ends it before the fixture takes the view down.
    canvas()->endEditBox();
}

} // namespace
