// Typing into a box by clicking it: the release of a plain click on an object box that was
// selected before the press opens its text; the presses that do something else never do.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_post.h"
#include "prefs/kel_prefs.h"

#include <string>

using namespace viewtest;

namespace {

class EditOnRelease : public CanvasTest {
protected:
    // An event at canvas point (x, y) of a press that began at (x0, y0).
    juce::MouseEvent event(juce::Component* c, double x, double y, double x0, double y0, juce::ModifierKeys mods, int clicks) {
        int px, py, qx, qy;
        canvas()->canvasToComponentPosition(c, x, y, px, py);
        canvas()->canvasToComponentPosition(c, x0, y0, qx, qy);
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                                mods, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(),
                                juce::Point<float>((float)qx, (float)qy), juce::Time::getCurrentTime(), clicks, false);
    }
    // A click on the box at canvas point (x, y), moved by dx before the release; whether the
    // box's text was open at the press and whether it is after the release.
    struct Click {
        bool atPress, atRelease;
    };
    Click click(const char* id, double x, double y, juce::ModifierKeys mods = {}, int clicks = 1, double dx = 0) {
        juce::Component* c = canvas()->boxComponentFromBox(box(id));
        juce::ModifierKeys held = mods.withFlags(juce::ModifierKeys::leftButtonModifier);
        c->mouseDown(event(c, x, y, x, y, held, clicks));
        Click r{canvas()->editor != nullptr, false};
        if (dx != 0) c->mouseDrag(event(c, x + dx, y, x, y, held, clicks));
        c->mouseUp(event(c, x + dx, y, x, y, mods, clicks));
        r.atRelease = canvas()->editor != nullptr && canvas()->editBox == box(id);
        return r;
    }
};

} // namespace

// A first click selects, the second types into the box at its release with all the text
// selected, so that what is typed replaces it.
TEST_F(EditOnRelease, ASecondClickOnTheSelectedBoxOpensItsTextAtTheRelease) {
    show(fixture_text());
    Click first = click("obj-3", 40, 200);
    EXPECT_FALSE(first.atRelease) << "a click on an unselected box only selects it";
    EXPECT_TRUE(canvas()->isBoxSelected(box("obj-3")));
    Click second = click("obj-3", 40, 200);
    EXPECT_FALSE(second.atPress) << "the press alone opens nothing";
    ASSERT_TRUE(second.atRelease);
    EXPECT_EQ(canvas()->editor->getText(), "print");
    EXPECT_EQ(canvas()->editor->getHighlightedRegion().getLength(), 5);
    EXPECT_FALSE(canvas()->isBoxSelected(box("obj-3"))) << "the box is not selected while typed into";
    canvas()->editor->setText("print typed");
    canvas()->endEditBox();
    std::string texts;
    for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b))
        if (t_symbol* t = jbox_get_text(b)) texts += std::string(t->s_name) + ";";
    EXPECT_NE(texts.find("print typed;"), std::string::npos) << texts;
    EXPECT_EQ(texts.find("print;"), std::string::npos) << texts;
}

// The presses that select, move, copy or ask for help never open the text; neither does a
// locked canvas, a box without text or the message debugger holding execution.
TEST_F(EditOnRelease, PressesThatDoSomethingElseNeverOpenTheText) {
    struct Case {
        const char* what;
        const char* id;
        juce::ModifierKeys mods;
        double dx;
        bool hold, locked;
    } cases[] = {
        {"a drag of the selected box", "obj-3", {}, 12, false, false},
        {"Shift takes it out of the selection", "obj-3", juce::ModifierKeys::shiftModifier, 0, false, false},
        {"Option asks for its help", "obj-3", juce::ModifierKeys::altModifier, 0, false, false},
        {"Command hands the press to its object", "obj-3", juce::ModifierKeys::commandModifier, 0, false, false},
        {"a box without text", "obj-4", {}, 0, false, false},
        {"the message debugger holds execution", "obj-3", {}, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show(fixture_text(c.locked));
        canvas()->selectOnlyBox(box(c.id));
        g_msg_debug_intraceloop = c.hold ? 1 : 0;
        t_rect r = rect(c.id);
        Click k = click(c.id, r.x + 10, r.y + 10, c.mods, 1, c.dx);
        g_msg_debug_intraceloop = 0;
        EXPECT_FALSE(k.atRelease);
        EXPECT_EQ(canvas()->editor, nullptr);
    }
    // Locked, a click reaches the object and selects nothing.
    show(fixture_text(true));
    Click k = click("obj-3", 40, 200);
    EXPECT_FALSE(k.atRelease);
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty());
}

// With "selecttextonclick_patching" the first click already opens the text.
TEST_F(EditOnRelease, SelectTextOnClickOpensTheTextAtTheFirstClick) {
    show(fixture_text());
    app_standin();
    ASSERT_EQ(preferences_setlong("selecttextonclick_patching", 1), 0);
    Click first = click("obj-1", 40, 40);
    preferences_setlong("selecttextonclick_patching", 0);
    EXPECT_TRUE(first.atRelease);
    canvas()->endEditBox();
}

// Under the auto-lock rule, the second click of a double click on a box that wants double
// clicks leaves the text alone (the double click is the object's).
TEST_F(EditOnRelease, UnderTheAutoLockRuleADoubleClickIsTheObjects) {
    show(fixture_text());
    object_attr_setchar(view, gensym("autolockunselected"), 1);
    canvas()->selectOnlyBox(box("obj-1"));
    ASSERT_TRUE(canvas()->boxComponentFromBox(box("obj-1"))->boxWantsDoubleClick()) << "loadbang takes double clicks";
    Click k = click("obj-1", 40, 40, {}, 2);
    EXPECT_FALSE(k.atRelease);
    // A single click on the selected box still types into it.
    canvas()->selectOnlyBox(box("obj-1"));
    k = click("obj-1", 40, 40, {}, 1);
    EXPECT_TRUE(k.atRelease);
    canvas()->endEditBox();
}
