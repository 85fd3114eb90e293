// What the Arrange menu shows enabled, as a table: the command, what is selected and
// whether the view is locked or typing, and the answer. With nothing selected every
// command is disabled.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"

#include <functional>
#include <vector>

using kelview::ArrangeState;

namespace {

// Checks the Arrange commands from two sides. The enabling rule is run over a table of hand-made
// ArrangeState values, with no patcher behind them; then command names are sent to a real view
// loaded from kThree, and box positions, flags and the undo count are read back. In ArrangeCanvas,
// select sets the selection and command sends the message, and the first canvas test undoes each
// row so that the next starts from the same layout. The states made here count each box as
// responding to clicks, until a test changes clickboxcount.
ArrangeState selection(long boxes, long lines = 0) {
    ArrangeState s;
    s.info.boxcount = boxes;
    s.info.linecount = lines;
    s.info.clickboxcount = boxes;
    return s;
}

struct Row {
    const char* what;
    const char* command;
    ArrangeState state;
    // 1 for enabled, 0 for disabled, -1 for a name that is not an arrange command.
    long expect;
};

} // namespace

TEST(ArrangeCommands, EachCommandIsEnabledByWhatItActsOn) {
    ArrangeState none, one = selection(1), two = selection(2), three = selection(3), cord = selection(0, 1);
    // Each of these copies departs from a plain selection in one respect, so a changed answer
    // points to that respect; presented alone carries two, its presentation count and its click
    // count.
    ArrangeState locked = three, typing = three, hidden = two, background = two, fitting = one, presented = two;
    locked.locked = true;
    typing.editingBox = true;
    // Both of the two boxes are hidden, so "hide" has nothing left to do and "show" has.
    hidden.info.hiddenboxcount = 2;
    // One box of two is in the background, so the commands into it and out of it both have a box
    // to act on and both are enabled.
    background.info.backgroundboxcount = 1;
    fitting.info.fixwidthboxcount = 1;
    presented.info.presentationboxcount = 2;
    // With boxcount 2 and clickboxcount 0 neither box responds, which is what enables
    // "respondtoclick".
    presented.info.clickboxcount = 0;
    const std::vector<Row> rows = {
        {"line up two boxes", "lineup", two, 1},
        {"line up one box", "lineup", one, 0},
        {"line up cords", "lineup", cord, 1},
        {"align two", "align_left", two, 1},
        {"align one", "align_bottom", one, 0},
        {"distribute three", "distribute_vertically", three, 1},
        {"distribute two", "distribute_horizontally", two, 0},
        {"connections of two", "lineupconnections", two, 1},
        {"fit a box that fits", "fixwidth", fitting, 1},
        {"fit a box that does not", "fixwidth", one, 0},
        {"to front", "bfront", one, 1},
        {"into the background", "includebg", background, 1},
        {"out of it", "excludebg", background, 1},
        {"out of it, none in it", "excludebg", two, 0},
        {"hide shown", "hide", two, 1},
        {"hide hidden", "hide", hidden, 0},
        {"show hidden", "show", hidden, 1},
        {"ignore clicks", "ignoreclick", two, 1},
        {"respond, all respond", "respondtoclick", two, 0},
        {"respond, none respond", "respondtoclick", presented, 1},
        {"present, all presented", "addtopresentation", presented, 0},
        {"unpresent", "removefrompresentation", presented, 1},
        {"route a cord", "route", cord, 1},
        {"route boxes", "route", two, 0},
        {"locked", "align_left", locked, 0},
        {"typing", "distribute_vertically", typing, 0},
        {"not an arrange command", "cut", three, -1},
    };
    for (const Row& r : rows) EXPECT_EQ(kelview::arrangeEnabled(gensym(r.command), r.state), r.expect) << r.what;
    for (const char* c : {"lineup", "align_left", "align_center", "align_right", "align_top", "align_middle", "align_bottom",
                          "distribute_horizontally", "distribute_vertically", "lineupconnections", "fixwidth", "bfront",
                          "back", "forward", "backward", "includebg", "excludebg", "hide", "show", "ignoreclick",
                          "respondtoclick", "addtopresentation", "removefrompresentation", "route"})
        EXPECT_EQ(kelview::arrangeEnabled(gensym(c), none), 0) << c << " with nothing selected";
}

namespace {

// The boxes span 20 to 70, 100 to 170 and 300 to 350 across, with tops at 30, 60 and 120. The
// expected positions in the tests below are worked out from these numbers, so changing a rectangle
// changes them too.
const char* const kThree = R"({"patcher":{"rect":[0,0,400,300],"locked":0,"boxes":[
{"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[20,30,50,22]}},
{"box":{"kelclass":"newobj","text":"* 2","id":"obj-2","patching_rect":[100,60,70,22]}},
{"box":{"kelclass":"newobj","text":"- 3","id":"obj-3","patching_rect":[300,120,50,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

class ArrangeCanvas : public viewtest::CanvasTest {
protected:
    // Replaces the box selection, and an empty list just clears it. Selected cords are left alone;
    // a test that needs them gone calls deselectAllLines itself.
    void select(std::vector<const char*> ids) {
        canvas()->deselectAllBoxes();
        for (const char* id : ids) canvas()->selectBox(canvas()->boxComponentFromBox(box(id)), true);
    }
    void command(const char* name) { object_method_typed(view, gensym(name), 0, nullptr, nullptr); }
};

} // namespace

TEST_F(ArrangeCanvas, TheMenuCommandsActOnTheSelectionAsOneStepEach) {
    show(kThree);
    t_object* ctl = jpatcher_get_controller(patcher);
    struct Row {
        const char* command;
        std::vector<const char*> selected;
        // Runs between the command and its undo, while the change is still in place.
        std::function<void()> expect;
    };
    // The right edge of obj-2 is 170, so align_right puts the 50 wide obj-1 at 120. The boxes to
    // distribute are selected out of their left-to-right order, yet obj-2 must end in the middle:
    // position decides, not the order of selection. For lineupconnections only a move away from
    // 100 is required.
    const std::vector<Row> rows = {
        {"align_top", {"obj-1", "obj-2", "obj-3"}, [&] { EXPECT_EQ(rect("obj-3").y, 30); }},
        {"align_right", {"obj-1", "obj-2"}, [&] { EXPECT_EQ(rect("obj-1").x, 120); }},
        {"distribute_horizontally", {"obj-3", "obj-1", "obj-2"}, [&] { EXPECT_EQ(rect("obj-2").x, 20 + 50 + 80); }},   // gap (330 - 170) / 2
        {"lineup", {"obj-1", "obj-3"}, [&] { EXPECT_EQ(rect("obj-3").y, 30); }},
        {"lineupconnections", {"obj-1", "obj-2"}, [&] { EXPECT_NE(rect("obj-2").x, 100); }},
        {"bfront", {"obj-1"}, [&] { EXPECT_EQ(jpatcher_get_firstobject(patcher), box("obj-1")); }},
        {"includebg", {"obj-2"}, [&] { EXPECT_TRUE(jbox_get_background(box("obj-2"))); }},
        {"hide", {"obj-3"}, [&] { EXPECT_TRUE(jbox_get_hidden(box("obj-3"))); }},
        {"addtopresentation", {"obj-1", "obj-2"}, [&] { EXPECT_TRUE(jbox_get_presentation(box("obj-2"))); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        select(r.selected);
        // Read after selecting, so that only what the command itself adds is counted.
        long steps = undomanager_undocount(jpatchercontroller_getundomanager(ctl));
        command(r.command);
        r.expect();
        EXPECT_EQ(undomanager_undocount(jpatchercontroller_getundomanager(ctl)), steps + 1);
        // Restores the layout for the next row, whose numbers assume the rectangles of kThree.
        jpatchercontroller_undo(ctl);
    }
    // Rows above moved obj-3, so its starting place here shows that their undos brought it back.
    EXPECT_EQ(rect("obj-3").x, 300);
    EXPECT_EQ(rect("obj-3").y, 120);
    // Locked, the commands do nothing.
    patcherview_set_locked(view, 1);
    select({"obj-1", "obj-2", "obj-3"});
    command("align_left");
    // Unlocked, align_left would have moved obj-3 to 20, the left edge of obj-1.
    EXPECT_EQ(rect("obj-3").x, 300);
}

TEST_F(ArrangeCanvas, UndoAndRedoSelectWhatTheyChange) {
    show(kThree);
    select({"obj-1", "obj-2", "obj-3"});
    command("align_left");
    // With boxes and cords deselected, the three boxes selected after "undo" can only come from
    // the undo.
    select({});
    canvas()->deselectAllLines();
    command("undo");
    EXPECT_EQ(rect("obj-3").x, 300);
    EXPECT_EQ(canvas()->selectedBoxes.size(), 3);
    // One box is selected beforehand, so a redo that kept the earlier selection would leave 1
    // instead of 3.
    select({"obj-1"});
    command("redo");
    EXPECT_EQ(rect("obj-3").x, 20);
    EXPECT_EQ(canvas()->selectedBoxes.size(), 3) << "the boxes the step moved, not the earlier selection";
}
