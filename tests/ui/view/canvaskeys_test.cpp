// Keyboard editing of the unlocked canvas: the step an arrow key moves by, and moves and
// deletions as single undo steps on the patcher's controller.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "data/atomarray.h"
#include "kernel/kel_attr.h"
#include "prefs/kel_prefs.h"

#include <cstddef>
#include <vector>

using namespace viewtest;

namespace {

// Adds no state of its own: the separate type gives these tests their own suite name, while the
// patcher, view and helpers come from CanvasTest.
class CanvasKeys : public CanvasTest {};

// Every call passes a grid 10 wide and 20 high, so a mix-up of the axes shows. Shift and snapping
// cancel out: Shift-Up without snapping gives -20, Shift-Left with snapping gives -1 again.
TEST(NudgeOffset, StepIsOneUnitOrAGridStepWhenExactlyOneOfSnapAndShift) {
    struct Case {
        const char* what;
        int key;
        bool shift, snap;
        // The expected offset in patcher units; y grows downwards, so Up is negative.
        double dx, dy;
    };
    const std::vector<Case> cases = {
        {"Up: one unit up", juce::KeyPress::upKey, false, false, 0, -1},
        {"Down: one unit down", juce::KeyPress::downKey, false, false, 0, 1},
        {"Left: one unit left", juce::KeyPress::leftKey, false, false, -1, 0},
        {"Right: one unit right", juce::KeyPress::rightKey, false, false, 1, 0},
        {"Shift-Up: a vertical grid step", juce::KeyPress::upKey, true, false, 0, -20},
        {"Shift-Right: a horizontal grid step", juce::KeyPress::rightKey, true, false, 10, 0},
        {"snapping on, Up: a grid step", juce::KeyPress::upKey, false, true, 0, -20},
        {"snapping on, Shift-Left: one unit", juce::KeyPress::leftKey, true, true, -1, 0},
    };
    for (const Case& c : cases) {
        // No case expects 99, so a call that returns true but leaves one of the outputs unwritten
        // fails, even where the expected value is 0.
        double dx = 99, dy = 99;
        EXPECT_TRUE(kelview::nudgeOffset(c.key, c.shift, c.snap, 10, 20, dx, dy)) << c.what;
        EXPECT_EQ(dx, c.dx) << c.what;
        EXPECT_EQ(dy, c.dy) << c.what;
    }
    // Left without a value on purpose: for keys that are no arrows only the false result is
    // checked, and the offsets are not read.
    double dx, dy;
    EXPECT_FALSE(kelview::nudgeOffset('a', false, false, 10, 20, dx, dy));
    EXPECT_FALSE(kelview::nudgeOffset(juce::KeyPress::deleteKey, false, false, 10, 20, dx, dy));
}

// Both boxes start at x 30, obj-1 at y 30 and obj-3 at y 190. The nudges (0, -1) and (15, 0) bring
// them to (45, 29) and (45, 189), and the undos then take the nudges back in reverse order.
TEST_F(CanvasKeys, EachNudgeIsOneUndoStepAndDeleteRemovesWithTheCords) {
    show(fixture_text());
    t_object* ctl = jpatcher_get_controller(patcher);
    ASSERT_NE(ctl, nullptr);
    // Two boxes in one call, to show that a nudge of several boxes is still a single undo step and
    // not one per box.
    std::vector<t_jbox*> two{box("obj-1"), box("obj-3")};
    ASSERT_TRUE(canvas()->nudgeBoxes(two, 0, -1));
    ASSERT_TRUE(canvas()->nudgeBoxes(two, 15, 0));
    EXPECT_EQ(rect("obj-1").x, 45);
    EXPECT_EQ(rect("obj-1").y, 29);
    EXPECT_EQ(rect("obj-3").x, 45);
    EXPECT_EQ(rect("obj-3").y, 189);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(rect("obj-1").x, 30) << "one undo takes back the last press only";
    EXPECT_EQ(rect("obj-1").y, 29);
    EXPECT_EQ(rect("obj-3").y, 189);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(rect("obj-1").y, 30);

    // Counted after both undos, so the figure belongs to the patcher as it was loaded.
    long boxes = jpatcher_get_count(patcher);
    ASSERT_TRUE(canvas()->deleteBoxes({box("obj-2")}));
    EXPECT_EQ(jpatcher_get_count(patcher), boxes - 1);
    EXPECT_EQ(box("obj-2"), nullptr);
    // A null first line means that no cord is left at all, which holds because every cord of this
    // fixture touches obj-2.
    EXPECT_EQ(jpatcher_get_firstline(patcher), nullptr) << "the cords of a removed box stay";
    // A single undo has to bring back the box and its cords together; cords restored by a second
    // step would fail the last check.
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_NE(box("obj-2"), nullptr);
    EXPECT_NE(jpatcher_get_firstline(patcher), nullptr);
}

// The lock is checked by the editing calls themselves, not just by the key handling: they return
// false and leave the boxes as they were.
TEST_F(CanvasKeys, NothingMovesOrGoesInALockedPatcher) {
    show(fixture_text(true));
    EXPECT_FALSE(canvas()->nudgeBoxes({box("obj-1")}, 0, -1));
    EXPECT_FALSE(canvas()->deleteBoxes({box("obj-1")}));
    EXPECT_EQ(rect("obj-1").y, 30);
    EXPECT_NE(box("obj-1"), nullptr);
}

TEST_F(CanvasKeys, ArrowKeysNudgeAndDeleteRemovesTheSelectedBoxes) {
    show(fixture_text());
    kelview::PatcherComponent* c = canvas();
    t_object* ctl = jpatcher_get_controller(patcher);
    EXPECT_FALSE(c->editKeyPressed(juce::KeyPress(juce::KeyPress::upKey))) << "nothing selected: the key is not used";
    c->selectBox(c->boxComponentFromBox(box("obj-1")), true);
    // This box joins the selection instead of replacing it; the moves below rely on both being
    // selected.
    c->selectBox(c->boxComponentFromBox(box("obj-3")), true);
    EXPECT_TRUE(c->editKeyPressed(juce::KeyPress(juce::KeyPress::upKey)));
    // Snapping is off here, as the plain Up moved by 1, so Shift picks the grid step: x goes from
    // 30 to 45.
    EXPECT_TRUE(c->editKeyPressed(juce::KeyPress(juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(rect("obj-1").x, 45);
    EXPECT_EQ(rect("obj-1").y, 29);
    EXPECT_EQ(rect("obj-3").x, 45);
    EXPECT_EQ(rect("obj-3").y, 189);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(rect("obj-1").x, 30);
    EXPECT_EQ(rect("obj-1").y, 29);
    // The undo above changed positions only, so both boxes still exist and the deletion must lower
    // this count by exactly two.
    long n = jpatcher_get_count(patcher);
    EXPECT_TRUE(c->editKeyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(jpatcher_get_count(patcher), n - 2);
    EXPECT_EQ(box("obj-1"), nullptr);
    // The selection has to be emptied along with the deletion, or it would go on naming boxes that
    // are no longer in the patcher.
    EXPECT_EQ(c->selectedBoxes.size(), 0);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_NE(box("obj-3"), nullptr);
}

TEST_F(CanvasKeys, TheViewAnswersTheMenusFromItsSelectionAndLock) {
    show(fixture_text());
    kelview::PatcherComponent* c = canvas();
    // Asks the view by message, as a menu would. The answer is 1 for enabled, 0 for disabled and
    // -1 for a command the view does not handle.
    auto enabled = [&](const char* cmd) {
        t_atom_long word = 0;
        return (long)(t_atom_long)object_method(view, gensym("updatecommand"), gensym(cmd), &word);
    };
    EXPECT_EQ(enabled("copy"), 0);
    EXPECT_EQ(enabled("clr"), 0);
    EXPECT_EQ(enabled("save"), -1) << "a command that is not the view's is left to others";
    c->selectBox(c->boxComponentFromBox(box("obj-1")), true);
    EXPECT_EQ(enabled("copy"), 1);
    EXPECT_EQ(enabled("cut"), 1);
    EXPECT_EQ(enabled("dup"), 1);
    EXPECT_EQ(enabled("clr"), 1);
    EXPECT_EQ(enabled("transform_object"), 1);
    c->selectBox(c->boxComponentFromBox(box("obj-3")), true);
    EXPECT_EQ(enabled("transform_object"), 0) << "a loadbang and a print are of two classes";
    // The commands were enabled with boxes selected a moment ago; locking alone has to turn them
    // off.
    patcherview_set_locked(view, 1);
    EXPECT_EQ(enabled("copy"), 0);
    EXPECT_EQ(enabled("clr"), 0);
}

// Keys that move the selection between boxes and cords, and the report of keys to the kernel.
TEST_F(CanvasKeys, CommandAndOptionArrowsWalkBetweenBoxesAndCords) {
    show(fixture_text());
    kelview::PatcherComponent* c = canvas();
    // The size is tested first, so the element is read only when there is one.
    auto only = [&](const char* id) { return c->selectedBoxes.size() == 1 && c->selectedBoxes[0]->box == box(id); };
    // In JUCE commandModifier is the Command key on macOS and Ctrl elsewhere, so the test holds on
    // each platform.
    const juce::ModifierKeys cmd = juce::ModifierKeys::commandModifier, alt = juce::ModifierKeys::altModifier;
    EXPECT_TRUE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::rightKey, cmd, 0)));
    ASSERT_EQ(c->selectedBoxes.size(), 1);
    EXPECT_EQ(c->selectedBoxes[0]->box, jpatcher_get_firstobject(patcher)) << "with nothing selected the patcher's first box";
    c->selectOnlyBox(box("obj-1"));
    EXPECT_TRUE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::downKey, cmd, 0)));
    EXPECT_TRUE(only("obj-2")) << "the nearest box below";
    EXPECT_FALSE(c->keyPressedFromContentComponent(juce::KeyPress('z', cmd, 'z'))) << "other command keys are the menus'";

    // Option-Up from a box: its incoming cord; Option-Up from the cord: its source box.
    EXPECT_TRUE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::upKey, alt, 0)));
    // Boxes and cords are not selected together on this walk: stepping onto the cord clears the
    // box, and stepping back clears the cord.
    EXPECT_EQ(c->selectedBoxes.size(), 0);
    std::vector<t_jpatchline*> lines = c->selectedLineList();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(jpatchline_get_box1(lines[0]), box("obj-1"));
    EXPECT_EQ(jpatchline_get_box2(lines[0]), box("obj-2"));
    EXPECT_TRUE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::upKey, alt, 0)));
    EXPECT_TRUE(only("obj-1"));
    EXPECT_TRUE(c->selectedLineList().empty());
    // A box without incoming cords: nothing selected, the key still used.
    EXPECT_TRUE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::upKey, alt, 0)));
    EXPECT_EQ(c->selectedBoxes.size(), 0);
    EXPECT_TRUE(c->selectedLineList().empty());
}

TEST_F(CanvasKeys, AHeldKeyIsReportedDownOnceAndUpWhenReleased) {
    show(fixture_text(true));
    kelview::PatcherComponent* c = canvas();
    // The counter is static and shared by all canvases, so the checks on the presses compare with
    // its value at the start.
    long before = kelview::PatcherComponent::keysReportedDown();
    const juce::KeyPress a('a', juce::ModifierKeys(), 'a');
    EXPECT_FALSE(c->keyPressedFromContentComponent(a)) << "a locked canvas without a key delegate does not use keys";
    EXPECT_EQ(kelview::PatcherComponent::keysReportedDown(), before + 1);
    EXPECT_FALSE(c->keyPressedFromContentComponent(a));
    EXPECT_EQ(kelview::PatcherComponent::keysReportedDown(), before + 1) << "the toolkit's repeat is not a new key";
    // The presses are made up by the test, so the keyboard state shows the key as up, and this
    // call drops every key that was reported down.
    EXPECT_FALSE(c->keyStateChangedFromContentComponent());
    EXPECT_EQ(kelview::PatcherComponent::keysReportedDown(), 0) << "no key is physically down here";
}

// The application's key commands: "d" duplicates, "x" names no command.
void* app_lookupcommand(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    // The key is the second atom; with fewer atoms it stays null, matches neither symbol below and
    // gets the "no command" answer.
    t_symbol* key = ac >= 2 ? atom_getsym(av + 1) : nullptr;
    // Built on the first call and kept for the rest of the process, since the replies hand out
    // these same objects again and again.
    static t_atomarray* dup = nullptr;
    static t_atomarray* nothing = nullptr;
    auto make = [](const char* sel) {
        t_atom a[3];
        atom_setlong(a, 0);
        atom_setlong(a + 1, 0);
        atom_setsym(a + 2, gensym(sel));
        return atomarray_new(3, a);
    };
    if (!dup) dup = make("dup"), nothing = make("nothing");
    // Symbols are interned, so comparing pointers is enough. A known key answers with an object,
    // an unknown one with the empty symbol.
    if (key == gensym("d")) atom_setobj(rv, dup);
    else if (key == gensym("x")) atom_setobj(rv, nothing);
    else atom_setsym(rv, gensym(""));
    return nullptr;
}
// Tests that use preferences or key commands call this first, so that lookups reach the function
// above.
void ensurePrefsApp() { app_standin(app_lookupcommand); }

TEST_F(CanvasKeys, ALetterStartsTypingIntoTheSelectedBoxOnlyWithAutoEdit) {
    show(fixture_text());
    ensurePrefsApp();
    kelview::PatcherComponent* c = canvas();
    // The preference outlives the test, so its old value is kept here and put back at the end.
    t_atom_long was = preferences_getlong("autoboxedit_patching");
    const juce::KeyPress p('p', juce::ModifierKeys(), 'p');
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "autoboxedit_patching on" : "off");
        ASSERT_EQ(preferences_setlong("autoboxedit_patching", on), 0);
        c->selectOnlyBox(box("obj-3"));
        c->keyPressedFromContentComponent(p);
        // Has to be an ASSERT: the lines below dereference the editor.
        ASSERT_EQ(c->editor != nullptr, on);
        if (!on) continue;
        EXPECT_EQ(c->editor->getText(), "p") << "the letter replaces the selected text";
        EXPECT_EQ(c->selectedBoxes.size(), 0);
        c->endEditBox();
    }
    preferences_setlong("autoboxedit_patching", was);
}

TEST_F(CanvasKeys, ALetterRunsItsKeyCommandOnceWhileHeld) {
    show(fixture_text());
    ensurePrefsApp();
    kelview::PatcherComponent* c = canvas();
    c->selectOnlyBox(box("obj-3"));
    long n = jpatcher_get_count(patcher);
    const juce::KeyPress upperD('D', juce::ModifierKeys::shiftModifier, 'D');
    EXPECT_TRUE(c->keyPressedFromContentComponent(upperD)) << "\"D\" runs the command of \"d\"";
    EXPECT_EQ(jpatcher_get_count(patcher), n + 1);
    EXPECT_FALSE(c->keyPressedFromContentComponent(upperD)) << "the toolkit's repeat runs nothing";
    EXPECT_EQ(jpatcher_get_count(patcher), n + 1);
    // Stands for the release: "D" is not physically down, so the next press counts as new and
    // duplicates again, giving n + 2.
    c->keyStateChangedFromContentComponent();
    EXPECT_TRUE(c->keyPressedFromContentComponent(upperD));
    EXPECT_EQ(jpatcher_get_count(patcher), n + 2);
    c->keyStateChangedFromContentComponent();
    // Two ways to run nothing: "x" finds an entry whose command is "nothing", "q" finds no entry.
    // In both cases the key stays unused and the count unchanged.
    EXPECT_FALSE(c->keyPressedFromContentComponent(juce::KeyPress('x', juce::ModifierKeys(), 'x'))) << "\"nothing\"";
    EXPECT_FALSE(c->keyPressedFromContentComponent(juce::KeyPress('q', juce::ModifierKeys(), 'q'))) << "no command";
    EXPECT_EQ(jpatcher_get_count(patcher), n + 2);
    // Releases the keys still held, so that the shared count does not carry them into the next
    // test.
    c->keyStateChangedFromContentComponent();
}

TEST_F(CanvasKeys, WhileTheMouseIsPressedKeysDoNotEdit) {
    show(fixture_text());
    kelview::PatcherComponent* c = canvas();
    c->selectOnlyBox(box("obj-3"));
    c->gesture.active = true;   // a press in progress
    EXPECT_FALSE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_NE(box("obj-3"), nullptr);
    // Ends the first Delete press; without it the second one could pass for a repeat of a held
    // key.
    c->keyStateChangedFromContentComponent();
    c->gesture.active = false;
    EXPECT_TRUE(c->keyPressedFromContentComponent(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(box("obj-3"), nullptr);
    c->keyStateChangedFromContentComponent();
}

TEST_F(CanvasKeys, ACanvasThatStopsShowingDropsItsBoxPictures) {
    show(fixture_text());
    canvas()->setVisible(true);
    // The pictures are made while painting, so there is nothing to drop before this call.
    paint();
    ASSERT_GT(canvas()->layerBytes(), 0u);
    // Hiding must free the memory at once, with no further paint in between.
    canvas()->setVisible(false);
    EXPECT_EQ(canvas()->layerBytes(), 0u);
    canvas()->setVisible(true);
    paint();
    EXPECT_GT(canvas()->layerBytes(), 0u) << "the pictures come back with the next paint";
}

} // namespace
