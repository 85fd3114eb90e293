// What the view's edit commands show enabled, as a table: the command, what the view is
// doing (lock, selection, typing into a box, a text editor elsewhere, the clipboard) and
// the answer.
#include "tests/ui/view/view_fixture.h"

#include "ui/view/kel_viewcommands.h"

#include <vector>

using kelview::CommandState;

namespace {

// Holds nothing but the object header that every kernel object starts with. The table cares about
// which messages the class answers, not about any data.
struct FocusBox {
    t_object ob;
};
long focusbox_bcopy(FocusBox*) { return 0; }

// A box that keeps the keys and understands "bcopy" only.
t_object* focus_box() {
    // The class and its one object are static, so the class is registered once and each call hands
    // back the same box, however many states use it.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("kt_focusbox", (method)(void (*)())nullptr, nullptr, (long)sizeof(FocusBox), nullptr, 0, 0);
        // "bcopy" is the single method added here, so with this box focused the table expects 1
        // for "copy" and 0 for "cut", "paste" and "dup".
        class_addmethod(c, (method)focusbox_bcopy, "bcopy", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    static t_object* box = (t_object*)object_alloc(c);
    return box;
}

// One row of the table. The state is held by value, so a row keeps the flags as they stood when
// the table was built. "expect" is 1 for enabled, 0 for disabled and -1 for a name that the view
// does not know.
struct EnableCase {
    const char* what;
    const char* command;
    CommandState state;
    long expect;
};

class ViewCommands : public ::testing::Test {
protected:
    // The kernel is all these tests need: no patcher or view is made, since each CommandState is
    // filled in by hand.
    void SetUp() override { viewtest::view_env(); }
};

TEST_F(ViewCommands, EnablingFollowsLockSelectionTypingAndClipboard) {
    using namespace kelview;
    // Each state starts from the defaults and sets just the flags its rows are about. A copy takes
    // the flags set so far, so the order matters: "editingSel" must be copied after "editing" has
    // its editingBox flag.
    CommandState unlocked, locked, sel, lockedSel, editing, editingSel, other, tracing, focus, focusLocked;
    locked.locked = true;
    sel.selectedBoxes = 2;
    lockedSel = sel;
    lockedSel.locked = true;
    editing.editingBox = true;
    editingSel = editing;
    editingSel.editCanCutOrCopy = true;
    // Starts from two selected boxes, so the 0 expected for "copy" can come only from the other
    // text editor having the keys.
    other = sel;
    other.textEditorFocused = true;
    tracing = sel;
    tracing.tracing = true;
    focus.focusedBox = focus_box();
    focusLocked = focus;
    focusLocked.locked = true;
    CommandState cordOnly;
    cordOnly.selectedLines = 1;
    CommandState clipJson, clipOld, clipText, editJson, editText, lockedJson, editNone;
    clipJson.clipTypes = ClipPatcherJson;
    clipOld.clipTypes = ClipPatcherOld;
    clipText.clipTypes = ClipText;
    editText = editing;
    editText.clipTypes = ClipText;
    editJson = editing;
    // Text is offered along with the patcher data. "editText" with text alone expects 1 and this
    // state expects 0, so the patcher data decides.
    editJson.clipTypes = ClipText | ClipPatcherJson;
    lockedJson = clipJson;
    lockedJson.locked = true;
    CommandState otherJson = clipJson;
    otherJson.textEditorFocused = true;
    // Differs from "sel" in this one flag: the same two selected boxes give "transform_object" 1
    // here and 0 there.
    CommandState oneClass = sel;
    oneClass.selectionOneClass = true;

    const std::vector<EnableCase> cases = {
        {"copy: nothing selected, unlocked", "copy", unlocked, 0},
        {"copy: boxes selected, unlocked", "copy", sel, 1},
        {"copy: nothing selected, locked", "copy", locked, 0},
        {"copy: locked with boxes selected (the lock decides)", "copy", lockedSel, 0},
        {"copy: typing with nothing selected in the text", "copy", editing, 0},
        {"copy: typing with text selected", "copy", editingSel, 1},
        {"copy: another text editor has the keys", "copy", other, 0},
        {"copycompressed follows copy", "copycompressed", sel, 1},
        {"copy: a focused box that knows bcopy, nothing selected", "copy", focus, 1},
        {"copy: the focused box decides when locked too", "copy", focusLocked, 1},
        {"cut: boxes selected", "cut", sel, 1},
        {"cut: the focused box knows no bcut", "cut", focus, 0},
        {"cut: while the tracer steps", "cut", tracing, 0},
        {"cut: locked with a selection", "cut", lockedSel, 0},
        {"dup: boxes selected", "dup", sel, 1},
        {"dup: while typing", "dup", editing, 1},
        {"dup: nothing selected", "dup", unlocked, 0},
        {"dup: the focused box has no name for it", "dup", focus, 0},
        {"clr: boxes selected", "clr", sel, 1},
        {"clr: only a cord selected", "clr", cordOnly, 1},
        {"clr: nothing selected", "clr", unlocked, 0},
        {"clr: while typing", "clr", editing, 1},
        {"clr: while the tracer steps", "clr", tracing, 0},
        {"clr: locked", "clr", lockedSel, 0},
        {"paste: patcher data as JSON", "paste", clipJson, 1},
        {"paste: patcher data in the old form", "paste", clipOld, 1},
        {"paste: plain text only", "paste", clipText, 0},
        {"paste: locked", "paste", lockedJson, 0},
        {"paste: another text editor has the keys", "paste", otherJson, 0},
        {"paste while typing: plain text", "paste", editText, 1},
        {"paste while typing: patcher data refused", "paste", editJson, 0},
        {"paste while typing: empty clipboard", "paste", editing, 0},
        {"contextualpaste follows paste", "contextualpaste", clipJson, 1},
        {"paste: a focused box that knows no bpaste", "paste", focus, 0},
        {"transform: boxes of one class", "transform_object", oneClass, 1},
        {"transform: boxes of several classes", "transform_object", sel, 0},
        {"a name the view does not know", "save", sel, -1},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's
    // description names the one that failed.
    for (const EnableCase& c : cases) EXPECT_EQ(commandEnabled(gensym(c.command), c.state), c.expect) << c.what;
}

TEST_F(ViewCommands, FixedEnablers) {
    // A null view and a made-up command name show that these two answers depend on neither
    // argument.
    EXPECT_EQ(patcherview_always_enable(nullptr, gensym("x")), 1);
    EXPECT_EQ(patcherview_donothing_enabler(nullptr, gensym("x")), 0);
}

} // namespace
