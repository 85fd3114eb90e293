// The Edit menu's commands on the canvas (cut, copy, paste, clear, duplicate, deleting
// with the cords bridged), the view's dispatch of them, and typing into an existing box.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "sched/kel_systemclip.h"
#include "tests/support/post_capture.h"
#include "ui/view/kel_viewcommands.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace viewtest;

namespace {

// A clipboard in memory, as the desktop's would hold the text.
struct MemoryClip {
    // An empty string stands for an empty clipboard. The backend table holds plain function
    // pointers with no room for context, so the state has to be static, and it outlives each test
    // unless SetUp clears it.
    static inline std::string text;
    static inline long changes = 0;
    // The length comes separately, so exactly n bytes are copied and no terminator is looked for.
    static void put(const char* t, long n) {
        text.assign(t, size_t(n));
        changes++;
    }
    // With nothing held it returns null and leaves *n untouched, so a caller must test the pointer
    // before reading the length. Otherwise it returns a fresh block and keeps no pointer to it.
    // The copy includes the terminator but *n does not count it: "+ 1" takes 4 bytes and reports
    // 3.
    static char* get(long* n) {
        if (text.empty()) return nullptr;
        char* out = (char*)sysmem_newptr(long(text.size()) + 1);
        std::memcpy(out, text.c_str(), text.size() + 1);
        *n = long(text.size());
        return out;
    }
    static long change() { return changes; }
};

// Boxes and cords of a small patcher: "a" feeds "mid" (inlet 0), "mid" feeds "b" and "c"
// from outlet 0; "side" feeds "mid2" at inlet 1, "mid2" feeds "d".
std::string chain_text() {
    // The id and text go into the JSON unescaped, so neither may hold a quote or a backslash.
    auto box = [](const char* id, const char* text, int x, int y) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
               "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",60,22]}}";
    };
    auto wire = [](const char* a, int outlet, const char* b, int inlet) {
        return std::string("{\"patchline\":{\"source\":[\"") + a + "\"," + std::to_string(outlet) + "],\"destination\":[\"" +
               b + "\"," + std::to_string(inlet) + "]}}";
    };
    // Five cords in all. The tests below compare against the count taken after loading, so a cord
    // added here shifts no expectation unless it touches a box they delete.
    return std::string("{\"patcher\":{\"rect\":[0,0,400,300],\"gridsize\":[15,15],\"locked\":0,\"boxes\":[") +
           box("a", "t b", 20, 20) + "," + box("mid", "+ 1", 20, 80) + "," + box("b", "print", 20, 140) + "," +
           box("c", "print", 100, 140) + "," + box("side", "t b", 200, 20) + "," + box("mid2", "pack 0 0", 200, 80) + "," +
           box("d", "print", 200, 140) + "],\"lines\":[" + wire("a", 0, "mid", 0) + "," + wire("mid", 0, "b", 0) + "," +
           wire("mid", 0, "c", 0) + "," + wire("side", 0, "mid2", 1) + "," + wire("mid2", 0, "d", 0) + "]}}";
}

// Runs the canvas against the in-memory clipboard. The tests compare the patcher's boxes and cords
// before and after a command, then step the controller's undo to see how many steps the command
// recorded.
class EditCommands : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // Static because its address is handed over on the next line and has to stay valid after
        // SetUp returns.
        static const t_systemclip_backend b = {MemoryClip::put, MemoryClip::get, MemoryClip::change};
        systemclip_setbackend(&b);
        MemoryClip::text.clear();
        // Emptying the text is a change too, so the counter moves with it. A counter that stood
        // still would tell a reader comparing values that the previous test's content was still
        // there.
        MemoryClip::changes++;
    }
    void TearDown() override {
        // These modifiers are global to the process. The Shift-delete test sets them, and a failed
        // ASSERT there would otherwise leave Shift held down for the tests that follow.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        systemclip_setbackend(nullptr);
        CanvasTest::TearDown();
    }
    kelview::BoxComponent* comp(const char* id) const { return canvas()->boxComponentFromBox(box(id)); }
    void selectOnly(std::initializer_list<const char*> ids) {
        canvas()->deselectAllBoxes();
        for (const char* id : ids) canvas()->selectBox(comp(id), true);
    }
    // Boxes are identified by address. A snapshot is good for comparison but not for use after a
    // deletion, since a freed box's address could be taken by a new one.
    std::set<t_jbox*> boxes() const {
        std::set<t_jbox*> s;
        for (t_jbox* b = jpatcher_get_firstobject(patcher); b; b = jbox_get_nextobject(b)) s.insert(b);
        return s;
    }
    // The one box that is in now and was not in before.
    t_jbox* added(const std::set<t_jbox*>& before) const {
        // Null means either that nothing was added or that more than one box was, so a caller's
        // ASSERT_NE also catches a command that ran twice.
        t_jbox* found = nullptr;
        for (t_jbox* b : boxes())
            if (!before.count(b)) {
                if (found) return nullptr;
                found = b;
            }
        return found;
    }
    static t_rect rectOf(t_jbox* b) {
        t_rect r{};
        jbox_get_patching_rect(b, &r);
        return r;
    }
    // The source outlet is fixed at 0, and just the destination inlet can be chosen.
    bool wired(const char* from, const char* to, long inlet = 0) const {
        return jpatcher_getpatchline(patcher, box(from), 0, box(to), inlet) != nullptr;
    }
    long cords() const {
        long n = 0;
        for (t_jpatchline* l = jpatcher_get_firstline(patcher); l; l = jpatchline_get_nextline(l)) n++;
        return n;
    }
    t_object* ctl() const { return jpatcher_get_controller(patcher); }
    // A command as the menus send it: the message of its name, with the item's number.
    void command(const char* name) {
        t_atom id;
        atom_setlong(&id, 1);
        object_method_typed(view, gensym(name), 1, &id, nullptr);
    }
};

TEST_F(EditCommands, CopyThenPasteAddsSelectedCopiesEachOneUndoStep) {
    show(fixture_text());
    selectOnly({"obj-3"});
    canvas()->menu_copy(false);
    std::set<t_jbox*> before = boxes();
    canvas()->menu_paste(false);
    t_jbox* copy = added(before);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(jbox_get_text(copy)->s_name, "print");
    // obj-3 stands at (30, 190) and a paste steps 15 units both ways, which gives (45, 205). The
    // second paste below is two steps from the original, at x 60.
    EXPECT_EQ(rectOf(copy).x, 45);
    EXPECT_EQ(rectOf(copy).y, 205);
    ASSERT_EQ(canvas()->selectedBoxes.size(), 1);
    EXPECT_EQ(canvas()->selectedBoxes[0]->box, copy) << "the copy is the selection";
    // A second paste lands one step further on.
    std::set<t_jbox*> once = boxes();
    canvas()->menu_paste(false);
    t_jbox* again = added(once);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rectOf(again).x, 60);
    // One undo has to give exactly the set from between the two pastes. If both had been recorded
    // as one step, this would already go back to the first set.
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_EQ(boxes(), once);
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_EQ(boxes(), before);
    // The contextual paste puts the copy's top left at the last press, not at the mouse.
    kelview::PatcherComponent* c = canvas();
    // The press goes straight to the content component, so the canvas point (200, 250) is first
    // converted to that component's own pixels. The real mouse pointer is not moved, which lets
    // the test tell the press position from the pointer's.
    juce::Component* content = c->getContentComponent();
    int px = 0, py = 0;
    c->canvasToComponentPosition(content, 200, 250, px, py);
    juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)px, (float)py),
                           juce::ModifierKeys(), 0, 0, 0, 0, 0, content, content, juce::Time(),
                           juce::Point<float>((float)px, (float)py), juce::Time(), 1, false);
    content->mouseDown(press);
    content->mouseUp(press);
    std::set<t_jbox*> now = boxes();
    // The clipboard still holds obj-3, because undoing the pastes took boxes away and not the
    // copied text.
    command("contextualpaste");
    t_jbox* placed = added(now);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(rectOf(placed).x, 200);
    EXPECT_EQ(rectOf(placed).y, 250);
}

TEST_F(EditCommands, CutRemovesTheBoxesAndPasteBringsThemBack) {
    show(fixture_text());
    selectOnly({"obj-1", "obj-2"});
    long n = jpatcher_get_count(patcher);
    canvas()->menu_cut();
    EXPECT_EQ(jpatcher_get_count(patcher), n - 2);
    EXPECT_EQ(box("obj-1"), nullptr);
    canvas()->menu_paste(false);
    EXPECT_EQ(jpatcher_get_count(patcher), n);
    EXPECT_EQ(canvas()->selectedBoxes.size(), 2);
    // The patcher has two cords, obj-1 to obj-2 and obj-2 to obj-3. The second one had an end
    // outside the cut, so it is not part of what was copied and one cord returns.
    EXPECT_EQ(cords(), 1) << "the cord between the two cut boxes comes back with them";
    // The first undo takes back the paste and the second takes back the cut.
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_NE(box("obj-1"), nullptr) << "the cut is one undo step";
    EXPECT_EQ(cords(), 2);
}

TEST_F(EditCommands, ARepeatedDuplicateKeepsTheStepUntilTheSelectionChanges) {
    show(fixture_text());
    kelview::PatcherComponent* c = canvas();
    selectOnly({"obj-3"});
    std::set<t_jbox*> before = boxes();
    c->menu_dup();
    t_jbox* second = added(before);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(rectOf(second).x, 45) << "the first copy lands at the default offset";
    EXPECT_EQ(rectOf(second).y, 205);
    ASSERT_EQ(c->selectedBoxes.size(), 1);
    ASSERT_EQ(c->selectedBoxes[0]->box, second);
    // The copy moved 30 right: the next copy repeats the whole displacement.
    ASSERT_TRUE(c->nudgeBoxes({second}, 30, 0));
    before = boxes();
    c->menu_dup();
    t_jbox* third = added(before);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(rectOf(third).x - rectOf(second).x, rectOf(second).x - 30);
    EXPECT_EQ(rectOf(third).y - rectOf(second).y, rectOf(second).y - 190);
    // Another selection in between, then the last copy again: the default offset.
    selectOnly({"obj-1"});
    c->deselectAllBoxes();
    // The same box is selected again, so the selection looks just as it did after the last
    // duplicate. What resets the step is the change in between, not which box is selected now.
    c->selectBox(c->boxComponentFromBox(third), true);
    before = boxes();
    c->menu_dup();
    t_jbox* fresh = added(before);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(rectOf(fresh).x, rectOf(third).x + 15);
    EXPECT_EQ(rectOf(fresh).y, rectOf(third).y + 15);
    // A repeat that would land outside the visible canvas is not used.
    ASSERT_TRUE(c->nudgeBoxes({fresh}, 300, 0));
    before = boxes();
    c->menu_dup();
    t_jbox* last = added(before);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(rectOf(last).x, rectOf(fresh).x + 15);
    // Nothing in a locked view.
    patcherview_set_locked(view, 1);
    before = boxes();
    c->menu_dup();
    EXPECT_EQ(boxes(), before);
}

TEST_F(EditCommands, ShiftDeleteOfABoxBetweenCordsBridgesThemInOneStep) {
    show(chain_text());
    long n = cords();
    selectOnly({"mid"});
    // deleteSelection takes no modifiers, so it can learn of Shift just from this global state.
    // Setting it in the KeyPress alone would not cover the direct call further down.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE(canvas()->editKeyPressed(juce::KeyPress(juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(box("mid"), nullptr);
    EXPECT_TRUE(wired("a", "b"));
    EXPECT_TRUE(wired("a", "c")) << "one source with two destinations gives two cords";
    // Three cords go with the box (a to mid, mid to b, mid to c) and two bridges come, so five
    // become four.
    EXPECT_EQ(cords(), n - 1);
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_NE(box("mid"), nullptr) << "the bridging and the removal are one undo step";
    EXPECT_FALSE(wired("a", "b"));
    EXPECT_TRUE(wired("a", "mid"));
    EXPECT_TRUE(wired("mid", "c"));
    EXPECT_EQ(cords(), n);

    // A cord into inlet 1: the box goes without a bridge.
    selectOnly({"mid2"});
    canvas()->deleteSelection();
    EXPECT_EQ(box("mid2"), nullptr);
    EXPECT_FALSE(wired("side", "d"));
    // Without Shift nothing is bridged.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    // The undo above brought mid back, with its cords at inlet 0 and outlet 0. This is the same
    // box that was bridged before, so the modifier is the one difference.
    selectOnly({"mid"});
    canvas()->deleteSelection();
    EXPECT_FALSE(wired("a", "b"));
}

TEST_F(EditCommands, WhichBoxesCanLeaveTheirCordsBridged) {
    show(chain_text());
    struct Case {
        const char* id;
        bool can;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"mid", true, "cords in at inlet 0 and out of outlet 0"},
        {"mid2", false, "its cord arrives at inlet 1"},
        {"a", false, "no cord into it"},
        {"b", false, "no cord out of it"},
    };
    // The question is put to the patcher and the box directly, so no selection or modifier plays a
    // part in the answer.
    for (const Case& c : cases) EXPECT_EQ(kelview::canBoxBeExtracted(patcher, box(c.id)), c.can) << c.id << ": " << c.why;
}

TEST_F(EditCommands, DeletingBoxesAndCordsTogetherIsOneUndoStep) {
    show(chain_text());
    long n = cords();
    selectOnly({"b"});
    kelview::PatchlineComponent* side = canvas()->patchlineComponentFromLine(
        jpatcher_getpatchline(patcher, box("mid2"), 0, box("d"), 0));
    ASSERT_NE(side, nullptr);
    // Selecting a cord must leave the box selection alone, or the clear below would remove the
    // cord and keep b.
    canvas()->selectLine(side, true);
    EXPECT_EQ(canvas()->lineselectcount(), 1);
    canvas()->menu_clear();
    EXPECT_EQ(box("b"), nullptr);
    EXPECT_FALSE(wired("mid2", "d"));
    // One is the selected cord. The other ran from mid to b and goes because its box goes.
    EXPECT_EQ(cords(), n - 2);
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_NE(box("b"), nullptr);
    EXPECT_TRUE(wired("mid2", "d"));
    EXPECT_EQ(cords(), n);
}

TEST_F(EditCommands, TheMenusCommandsReachTheCanvasThroughTheView) {
    show(fixture_text());
    selectOnly({"obj-3"});
    command("copy");
    std::set<t_jbox*> before = boxes();
    command("paste");
    t_jbox* pasted = added(before);
    ASSERT_NE(pasted, nullptr) << "copy and paste by name";
    before = boxes();
    command("dup");
    ASSERT_NE(added(before), nullptr) << "dup by name";
    long n = jpatcher_get_count(patcher);
    // Paste and dup each leave their new box selected, so this removes the box that dup made and
    // the pasted one stays.
    command("clr");
    EXPECT_EQ(jpatcher_get_count(patcher), n - 1) << "clr removes the selected copy";
    // A command arriving while the controller records a step is dropped.
    selectOnly({"obj-1"});
    // The open transaction stands for a step being recorded. It is closed before the check, so a
    // failure there cannot leave the controller in the middle of a step.
    jpatchercontroller_begintransaction(ctl(), "outer");
    command("clr");
    jpatchercontroller_endtransaction(ctl());
    EXPECT_NE(box("obj-1"), nullptr);
    // The menus ask the same table whether each command is enabled.
    t_atom_long word = 0;
    // The answer comes back through the pointer-sized return value, hence the casts. 1 is an
    // enabled command, 0 a known one that is disabled now, and -1 a name that is not in the table.
    EXPECT_EQ((long)(t_atom_long)object_method(view, gensym("updatecommand"), gensym("dup"), &word), 1);
    EXPECT_EQ((long)(t_atom_long)object_method(view, gensym("updatecommand"), gensym("nosuchcommand"), &word), -1);
    EXPECT_EQ(patcherview_targetforcommand(view, gensym("copy")), view);
    // "command" with the name of one does the same.
    t_atom name;
    atom_setsym(&name, gensym("clr"));
    object_method_typed(view, gensym("command"), 1, &name, nullptr);
    // obj-1 was still selected from the dropped clr above, so its removal shows that this second
    // route got through.
    EXPECT_EQ(box("obj-1"), nullptr);
}

TEST_F(EditCommands, WhileTypingTheCommandsActOnTheText) {
    show(fixture_text());
    canvas()->beginEditBox(box("obj-2"), false);
    ASSERT_NE(canvas()->editor, nullptr);
    long n = jpatcher_get_count(patcher);
    // The region covers "expr", the first four characters of "expr $i1 * 2". The space after it
    // stays, which is why the expected text begins with one.
    canvas()->editor->setHighlightedRegion({0, 4});
    canvas()->menu_clear();
    EXPECT_EQ(canvas()->editor->getText(), " $i1 * 2") << "clear takes the selected text, not the box";
    EXPECT_EQ(jpatcher_get_count(patcher), n);
    // Duplicate ends the typing first and copies the box it made.
    canvas()->editor->setText("+ 7");
    canvas()->menu_dup();
    EXPECT_EQ(canvas()->editor, nullptr);
    // Retyping replaces obj-2 in place and adds nothing to the count, so the one extra box is the
    // copy.
    EXPECT_EQ(jpatcher_get_count(patcher), n + 1);
    long typed = 0;
    for (t_jbox* b : boxes()) typed += std::string(jbox_get_text(b)->s_name) == "+ 7";
    EXPECT_EQ(typed, 2) << "the retyped box and its copy";
    ASSERT_EQ(canvas()->selectedBoxes.size(), 1);
    EXPECT_NE(canvas()->selectedBoxes[0]->box, box("obj-2")) << "the copy is selected";
}

// Typing into a box that exists: its text to start with, a new object from Return with the
// cords that still fit, the edit ended by locking, a placeholder for an unknown name.
TEST_F(EditCommands, RetypingABoxKeepsTheCordsThatStillFit) {
    show(fixture_text());
    kelview::PatcherComponent* c = canvas();
    selectOnly({"obj-2"});
    EXPECT_TRUE(c->editKeyPressed(juce::KeyPress(juce::KeyPress::returnKey))) << "Return types into the selected box";
    ASSERT_NE(c->editor, nullptr);
    EXPECT_EQ(c->editor->getText(), "expr $i1 * 2");
    EXPECT_TRUE(c->boxComponentFromBox(box("obj-2"))->isEditing());
    c->editor->setText("+ 5");
    c->endEditBox();
    ASSERT_NE(box("obj-2"), nullptr) << "the retyped box keeps its id";
    EXPECT_STREQ(jbox_get_text(box("obj-2"))->s_name, "+ 5");
    // The inlet count shows that a new object was really made from the text, not that the box
    // merely displays it.
    EXPECT_EQ(jbox_numinlets(box("obj-2")), 2);
    EXPECT_TRUE(wired("obj-1", "obj-2"));
    EXPECT_TRUE(wired("obj-2", "obj-3"));
    ASSERT_EQ(c->selectedBoxes.size(), 1);
    EXPECT_EQ(c->selectedBoxes[0]->box, box("obj-2"));
    ASSERT_EQ(jpatchercontroller_undo(ctl()), 0);
    EXPECT_STREQ(jbox_get_text(box("obj-2"))->s_name, "expr $i1 * 2") << "the retyping is one undo step";

    // Locking the canvas enters what is typed.
    c->beginEditBox(box("obj-3"), false);
    ASSERT_NE(c->editor, nullptr);
    c->editor->setText("print here");
    // endEditBox is not called here, so the lock itself has to close the editor and commit the
    // text.
    patcherview_set_locked(view, 1);
    EXPECT_EQ(c->editor, nullptr);
    EXPECT_STREQ(jbox_get_text(box("obj-3"))->s_name, "print here");
    patcherview_set_locked(view, 0);

    // A name that is no class leaves a placeholder and the loader's console error.
    keltest::PostCapture posts;
    c->beginEditBox(box("obj-3"), false);
    ASSERT_NE(c->editor, nullptr);
    c->editor->setText("nosuchthing 2");
    c->endEditBox();
    ASSERT_NE(box("obj-3"), nullptr);
    EXPECT_STREQ(jbox_get_text(box("obj-3"))->s_name, "nosuchthing 2");
    EXPECT_TRUE(posts.contains("nosuchthing: no such object")) << "no console error for the unknown name";
}

TEST_F(EditCommands, TheSelectionSummaryCountsWhatIsSelected) {
    show(chain_text());
    kelview::PatcherComponent* c = canvas();
    // b is hidden, while c is in the background and ignores clicks. Each count in the table can
    // thus be traced to one of the two boxes.
    jbox_set_hidden(box("b"), 1);
    jbox_set_background(box("c"), 1);
    jbox_set_ignoreclick(box("c"), 1);
    kelview::PatchlineComponent* cord = c->patchlineComponentFromLine(jpatcher_getpatchline(patcher, box("a"), 0, box("mid"), 0));
    ASSERT_NE(cord, nullptr);
    struct Case {
        const char* what;
        std::vector<const char*> boxes;
        bool withCord;
        // click counts the selected boxes that do not ignore clicks: b and c give 2 - 1 = 1, b and
        // mid give 2. sameclass is also 1 for a lone cord, but 0 when nothing is selected.
        int64_t boxcount, linecount, hidden, background, ignoreclick, click, sameclass;
    };
    const std::vector<Case> cases = {
        {"two prints", {"b", "c"}, false, 2, 0, 1, 1, 1, 1, 1},
        {"a print and an adder", {"b", "mid"}, false, 2, 0, 1, 0, 0, 2, 0},
        {"only a cord", {}, true, 0, 1, 0, 0, 0, 0, 1},
        {"nothing", {}, false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c->deselectAllBoxes();
        for (const char* id : k.boxes) c->selectBox(comp(id), true);
        // The flag sets the cord either way in each round. Without that, the "nothing" row could
        // inherit the cord selected by the row before it.
        c->selectLine(cord, k.withCord);
        kelview::_pvselinfo info{};
        // A value that zeroing could not produce, so the check at the end of the round notices
        // both a cleared and an overwritten field.
        info.reserved = 77;
        c->menu_selectioninfo(&info);
        EXPECT_EQ(info.boxcount, k.boxcount);
        EXPECT_EQ(info.linecount, k.linecount);
        EXPECT_EQ(info.hiddenboxcount, k.hidden);
        EXPECT_EQ(info.backgroundboxcount, k.background);
        EXPECT_EQ(info.ignoreclickboxcount, k.ignoreclick);
        EXPECT_EQ(info.clickboxcount, k.click);
        EXPECT_EQ(info.colorboxcount, k.boxcount) << "every box counts as coloured";
        EXPECT_EQ(info.sameclass, k.sameclass);
        EXPECT_EQ(info.editing, 0);
        EXPECT_EQ(info.reserved, 77) << "the caller's own field";
    }
    c->selectLine(cord, false);
    c->beginEditBox(box("b"), false);
    kelview::_pvselinfo info{};
    c->menu_selectioninfo(&info);
    EXPECT_EQ(info.editing, 1);
    c->endEditBox();
}

TEST_F(EditCommands, TheColourOfTheSelectionIsItsFirstItemsColour) {
    show(chain_text());
    kelview::PatcherComponent* c = canvas();
    t_jrgba got{0, 0, 0, 0};
    EXPECT_FALSE(c->getColorOfSelection(&got)) << "nothing selected";
    t_jrgba red{1, 0, 0, 1};
    ASSERT_EQ(object_attr_setcolor(box("mid"), gensym("color"), &red), 0);
    // Just mid has been coloured red, and a comes before it in the patcher. Getting red back
    // therefore shows that the order of selecting counts, not the order of the boxes.
    selectOnly({"mid", "a"});
    ASSERT_TRUE(c->getColorOfSelection(&got));
    EXPECT_EQ(got.red, 1);
    EXPECT_EQ(got.green, 0);
    EXPECT_EQ(got.alpha, 1);
}

TEST_F(EditCommands, TabEmptiesTheSelection) {
    show(fixture_text());
    selectOnly({"obj-1", "obj-2"});
    // The return value tells that the canvas took the key, so it does not travel on as ordinary
    // focus movement.
    EXPECT_TRUE(canvas()->editKeyPressed(juce::KeyPress(juce::KeyPress::tabKey)));
    EXPECT_EQ(canvas()->selectedBoxes.size(), 0);
}

} // namespace

// The menus' Undo and Redo reach the patcher's steps through the view: shown enabled only
// when there is a step to take, and never while a box is typed into.
TEST_F(EditCommands, UndoAndRedoCommandsStepThePatcherAndShowWhenTheyCan) {
    show(fixture_text());
    // The returned value is the enabled state. The out argument has to be passed but is not looked
    // at.
    auto enabled = [&](const char* name) {
        t_atom_long out = 0;
        return (long)(t_atom_long)object_method(view, gensym("updatecommand"), gensym(name), &out);
    };
    EXPECT_EQ(enabled("undo"), 0) << "nothing done yet";
    EXPECT_EQ(enabled("redo"), 0);
    selectOnly({"obj-1", "obj-2"});
    canvas()->menu_clear();
    ASSERT_EQ(box("obj-1"), nullptr);
    EXPECT_EQ(enabled("undo"), 1);
    EXPECT_EQ(enabled("redo"), 0);
    command("undo");
    EXPECT_NE(box("obj-1"), nullptr) << "the clear is taken back in one step";
    EXPECT_EQ(cords(), 2);
    EXPECT_EQ(enabled("redo"), 1);
    command("redo");
    EXPECT_EQ(box("obj-1"), nullptr);
    // While a box is typed into, its editor keeps the keys' undo: the patcher's waits.
    command("undo");
    canvas()->beginEditBox(box("obj-3"), false);
    EXPECT_EQ(enabled("redo"), 0);
    long n = jpatcher_get_count(patcher);
    command("redo");
    // Had the redo gone through, the clear would have run again and the count would have dropped
    // by two.
    EXPECT_EQ(jpatcher_get_count(patcher), n);
    canvas()->endEditBox();
}
