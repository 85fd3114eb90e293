// The canvas's selections and the view's face of them: marking, refusing and reporting
// items, lists of objects with room before and after, locking and presentation, hidden
// marks, the rubber band's margin, box groups, the view's attributes and the messages by
// which other objects start typing into a box, and Select All.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"
#include "ui/view/kel_viewcommands.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

// Hears what the view tells the objects attached to it.
struct Watcher {
    // The header comes first, so a Watcher pointer can be passed around as a plain t_object
    // pointer.
    t_object ob;
};
// Shared by all watchers and not emptied between tests by itself. watch() clears it, and a test
// that checks in stages clears it again by hand.
std::vector<std::string> s_heard;
// Records one line per notice. For "attr_modified" the data is asked for its name, giving for
// example "attr_modified selectedboxes". Other notices, and data without a "getname" method, are
// recorded by message name alone, so the method is looked up before it is called.
long watcher_notify(Watcher*, t_symbol*, t_symbol* msg, void*, void* data) {
    std::string what = msg->s_name;
    if (data && msg == gensym("attr_modified") && zgetfn((t_object*)data, gensym("getname")))
        what += std::string(" ") + ((t_symbol*)object_method(data, gensym("getname")))->s_name;
    s_heard.push_back(what);
    return 0;
}
// The class is made on the first call and kept in the static for later tests, so its name is
// registered once per process. The caller owns the object returned.
t_object* new_watcher() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("kvtest_selwatcher", nullptr, nullptr, sizeof(Watcher), nullptr, 0, 0);
        class_addmethod(c, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return (t_object*)object_alloc(c);
}

// An item that never lets itself be selected.
class Unselectable : public kelview::SelectableComponent {
public:
    // Takes the canvas's own zoom controller, held by reference, so the canvas has to outlive the
    // item.
    explicit Unselectable(kelview::ZoomController& z) : SelectableComponent(z) {}
    t_object* getObject() const override { return nullptr; }
    t_symbol* getType() const override { return gensym("box"); }
    bool canSelect() override { return false; }
    // Keeps a record of marking and unmarking alike, so an empty list proves that the item was not
    // even marked for a moment and then unmarked.
    void selectionStatusChanged(bool on) override { told.push_back(on); }
    void paintFrame(t_jgraphics*, t_jboxdrawparams*) override {}
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override { x = y = w = h = 0; }
    std::vector<bool> told;
};

// Two columns of boxes: a above b at x 30, c above d at x 200, with one cord from a to b. Box a
// alone is in presentation. The extra text is spliced in after the "lines" array, inside the
// patcher's dictionary, so it must begin with a comma.
std::string patcher_text(const std::string& extra = "") {
    auto box = [](const char* id, const char* text, int x, int y, bool presentation = false) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
               "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",60,22]" +
               (presentation ? ",\"presentation\":1,\"presentation_rect\":[10,10,60,22]" : "") + "}}";
    };
    return "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxes\":[" + box("a", "t b", 30, 30, true) + "," + box("b", "print", 30, 120) +
           "," + box("c", "+ 1", 200, 30) + "," + box("d", "- 1", 200, 120) +
           "],\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"b\",0]}}]" + extra + "}}";
}

class Selection : public CanvasTest {
protected:
    // The watcher is detached while the view still exists, so this runs before the fixture's own
    // TearDown. A test that frees the view itself must also free the watcher and set it to null,
    // or this would detach from a dead view.
    void TearDown() override {
        if (watcher) {
            object_detach_byptr(watcher, view);
            object_free(watcher);
        }
        watcher = nullptr;
        CanvasTest::TearDown();
    }
    kelview::BoxComponent* comp(const char* id) const { return canvas()->boxComponentFromBox(box(id)); }
    // The first cord is the only one patcher_text() makes. The component is looked up afresh at
    // each call, so a test does not hold on to one that may have gone.
    kelview::PatchlineComponent* cord() const { return canvas()->patchlineComponentFromLine(jpatcher_get_firstline(patcher)); }
    // The atoms live in the returned vector, so it has to stay alive for as long as its data() is
    // in use.
    std::vector<t_atom> atoms(std::initializer_list<t_object*> objects) const {
        std::vector<t_atom> out;
        // The comma sets the order: the new atom is appended first, then filled through its
        // address. The address is not kept, since the next append may move the whole array.
        for (t_object* o : objects) out.emplace_back(), atom_setobj(&out.back(), o);
        return out;
    }
    // The ids of the objects a list of atoms holds, "-" for an empty atom.
    std::string ids(long n, t_atom* av) const {
        std::string out;
        for (long i = 0; i < n; i++) {
            if (!out.empty()) out += ",";
            // Atoms of another type than A_OBJ become "-", which makes the room left before and
            // after a list visible in the expected string.
            if (av[i].a_type != A_OBJ) out += "-";
            else if (av[i].a_w.w_obj == (t_object*)jpatcher_get_firstline(patcher)) out += "cord";
            else out += ((t_jbox*)av[i].a_w.w_obj)->id->s_name;
        }
        return out;
    }
    std::string attr(const char* name) const {
        long n = 0;
        t_atom* av = nullptr;
        // Starting from a count of 0 and a null pointer asks the getter to allocate the array,
        // which is then freed here. If nothing is delivered the result is an empty string.
        object_attr_getvalueof(view, gensym(name), &n, &av);
        std::string out = ids(n, av);
        if (av) sysmem_freeptr(av);
        return out;
    }
    // Asks the canvas directly, where attr("selectedboxes") goes through the view's attribute. The
    // return code is dropped, so an empty selection and a refused request both read as "".
    std::string selected() const {
        long n = 0;
        t_atom* av = nullptr;
        canvas()->getSelectedBoxes(&n, &av);
        std::string out = ids(n, av);
        if (av) sysmem_freeptr(av);
        return out;
    }
    void watch() {
        watcher = new_watcher();
        object_attach_byptr(watcher, view);
        // Cleared after attaching, so that the list starts with what happens from here on.
        s_heard.clear();
    }
    t_object* watcher = nullptr;
};

TEST_F(Selection, SelectingMarksTheItemTellsTheViewAndKeepsSelectionOrder) {
    show(patcher_text());
    watch();
    canvas()->selectBox(comp("c"), true);
    canvas()->selectBox(comp("a"), true);
    canvas()->selectBox(comp("a"), true);   // already in: nothing more
    EXPECT_TRUE(comp("c")->isSelected());
    EXPECT_EQ(selected(), "c,a") << "selection order, not the patcher's";
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 8) << "four handles each";
    // Three calls but two notices: choosing a box that is already selected is silent.
    EXPECT_EQ(s_heard, (std::vector<std::string>{"attr_modified selectedboxes", "attr_modified selectedboxes"}));
    s_heard.clear();
    canvas()->selectLine(cord(), true);
    EXPECT_TRUE(cord()->isSelected());
    ASSERT_NE(cord()->handles[0], nullptr) << "a selected cord shows its end handles";
    EXPECT_EQ(s_heard, (std::vector<std::string>{"attr_modified selectedlines"}));
    canvas()->deselectAllBoxes();
    EXPECT_FALSE(comp("c")->isSelected());
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 0);
    EXPECT_TRUE(cord()->isSelected()) << "the cords are a selection of their own";
}

TEST_F(Selection, AnItemThatCannotBeSelectedIsTakenOutAgainUnmarked) {
    show(patcher_text());
    // The item is on the stack and is destroyed before TearDown, so the selection must not keep a
    // pointer to it.
    Unselectable u(canvas()->zoom);
    watch();
    // Added to the set itself, not through selectBox(), so that the refusal is seen to happen
    // inside the selection.
    canvas()->selectedBoxes.addToSelection(&u);
    EXPECT_EQ(canvas()->selectedBoxes.getNumSelected(), 0);
    EXPECT_FALSE(u.isSelected());
    EXPECT_TRUE(u.told.empty()) << "it hears nothing";
    EXPECT_TRUE(s_heard.empty()) << "nor does the view";
}

TEST_F(Selection, ObjectListsGetRoomBeforeAndAfterAndFailWhenTheCallersArrayIsShort) {
    show(patcher_text());
    for (const char* id : {"b", "a", "d"}) canvas()->selectBox(comp(id), true);
    long n = 0;
    t_atom* av = nullptr;
    // One atom of room before and two after: 1 + 3 selected + 2 gives the count of 6. The array is
    // allocated by the call and freed by the caller.
    ASSERT_EQ(canvas()->getSelectedBoxes(&n, &av, 1, 2), 0);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(ids(n, av), "-,b,a,d,-,-");
    EXPECT_EQ(av[0].a_type, A_NOTHING);
    sysmem_freeptr(av);
    // The caller's own array: too short fails, big enough is filled.
    t_atom mine[4];
    t_atom* p = mine;
    // With the caller's own array the count goes in as its capacity and comes out as the number
    // filled in. Three boxes do not fit in 2, so the call fails; with 4 it succeeds and leaves the
    // count at 3.
    n = 2;
    EXPECT_EQ(canvas()->getSelectedBoxes(&n, &p), -1);
    n = 4;
    ASSERT_EQ(canvas()->getSelectedBoxes(&n, &p), 0);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(ids(n, p), "b,a,d");
    // The count is not optional, even when an array is given.
    EXPECT_EQ(canvas()->getSelectedBoxes(nullptr, &p), -1);
    // Nothing selected gives nothing and allocates nothing.
    canvas()->deselectAllBoxes();
    // The pointer must be null again here: a pointer that is not null is taken for the caller's
    // own array, as above.
    n = 0, av = nullptr;
    EXPECT_EQ(canvas()->getSelectedBoxes(&n, &av), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);
}

TEST_F(Selection, SettingBySkipsWhatNamesNothingAndMakesTheSetEqual) {
    show(patcher_text());
    canvas()->selectBox(comp("d"), true);
    t_atom list[4];
    atom_setobj(list, box("c"));
    // Two kinds of bad atom are mixed in with the good ones: a symbol that is no box's id and, at
    // the end, a plain number.
    atom_setsym(list + 1, gensym("nosuchbox"));
    atom_setobj(list + 2, box("a"));
    atom_setlong(list + 3, 5);
    canvas()->setSelectedBoxes(4, list);
    EXPECT_EQ(selected(), "c,a") << "d left, the bad atoms skipped";
    EXPECT_FALSE(comp("d")->isSelected());
    // Cords by their objects; a box is no cord.
    std::vector<t_atom> lines = atoms({(t_object*)jpatcher_get_firstline(patcher), (t_object*)box("b")});
    // Two atoms go in and one cord comes out selected.
    canvas()->setSelectedLines((long)lines.size(), lines.data());
    EXPECT_EQ(canvas()->selectedLines.size(), 1);
    EXPECT_TRUE(cord()->isSelected());
    // Adding keeps what is there.
    std::vector<t_atom> more = atoms({(t_object*)box("b"), (t_object*)box("a")});
    patcherview_addboxestoselection(view, (long)more.size(), more.data());
    // The selection was c,a and the request was b,a. Box a is already there and keeps its place, b
    // is appended, so the result is c,a,b.
    EXPECT_EQ(selected(), "c,a,b");
    EXPECT_EQ(patcherview_isboxselected(view, (t_object*)box("b")), 1);
    EXPECT_EQ(patcherview_isboxselected(view, (t_object*)box("d")), 0);
}

TEST_F(Selection, LockingEmptiesBothSelectionsAndPresentationKeepsOnlyItsBoxes) {
    show(patcher_text());
    for (const char* id : {"a", "b"}) canvas()->selectBox(comp(id), true);
    canvas()->selectLine(cord(), true);
    kelview::setLocked(view, true);
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty());
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    EXPECT_FALSE(comp("a")->isSelected());
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 0);
    kelview::setLocked(view, false);
    // Locking dropped the selection and unlocking does not bring it back, so it is made again for
    // the presentation half.
    for (const char* id : {"a", "b"}) canvas()->selectBox(comp(id), true);
    canvas()->selectLine(cord(), true);
    patcherview_set_presentation(view, 1);
    EXPECT_EQ(selected(), "a") << "only the box in presentation stays";
    EXPECT_TRUE(canvas()->selectedLines.isEmpty()) << "no cords in presentation";
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 2) << "a box of fixed height is sized by its sides there";
    // In presentation, boxes outside it cannot be set selected either.
    std::vector<t_atom> both = atoms({(t_object*)box("b"), (t_object*)box("a")});
    canvas()->setSelectedBoxes((long)both.size(), both.data());
    EXPECT_EQ(selected(), "a");
    // The vector is a temporary, which lives to the end of the full expression and so through the
    // call that reads its data().
    canvas()->setSelectedLines(1, atoms({(t_object*)jpatcher_get_firstline(patcher)}).data());
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
}

TEST_F(Selection, WhileMappingTheCanvasReportsNoSelection) {
    show(patcher_text());
    canvas()->selectBox(comp("a"), true);
    // Set straight in the view's structure, so the effect comes from the flag being read at the
    // time of each request.
    kelview::asView(view)->ismappingenabled = 1;
    long n = 5;
    // Deliberate junk in both outputs: the count of 5 and this pointer must be reset by the
    // refused call. The pointer is not usable memory, so the call has to refuse before it treats
    // it as the caller's array.
    t_atom* av = (t_atom*)1;
    EXPECT_EQ(canvas()->getSelectedBoxes(&n, &av), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);
    EXPECT_EQ(attr("selectedboxes"), "");
    EXPECT_TRUE(comp("a")->isSelected()) << "the component keeps its mark";
    kelview::asView(view)->ismappingenabled = 0;
    EXPECT_EQ(attr("selectedboxes"), "a");
}

TEST_F(Selection, HiddenMarksAreReadAndSetByLists) {
    show(patcher_text());
    long n = 7;
    t_atom* av = nullptr;
    // Unlike getSelectedBoxes(), which answers 0 for an empty selection, finding nothing here
    // answers -1. Both outputs are still reset.
    EXPECT_EQ(canvas()->getHiddenBoxes(&n, &av), -1) << "none hidden";
    EXPECT_EQ(n, 0);
    EXPECT_EQ(av, nullptr);
    std::vector<t_atom> two = atoms({(t_object*)box("d"), (t_object*)box("b")});
    ASSERT_EQ(canvas()->setHiddenBoxes((long)two.size(), two.data()), 0);
    EXPECT_TRUE(jbox_get_hidden(box("b")));
    EXPECT_FALSE(jbox_get_hidden(box("a")));
    ASSERT_EQ(canvas()->getHiddenBoxes(&n, &av), 0);
    EXPECT_EQ(ids(n, av), "b,d") << "in the patcher's order";
    sysmem_freeptr(av);
    // Setting again clears the marks of boxes not named.
    std::vector<t_atom> one = atoms({(t_object*)box("a")});
    canvas()->setHiddenBoxes(1, one.data());
    EXPECT_FALSE(jbox_get_hidden(box("b")));
    EXPECT_TRUE(jbox_get_hidden(box("a")));
    std::vector<t_atom> cords = atoms({(t_object*)jpatcher_get_firstline(patcher)});
    canvas()->setHiddenLines(1, cords.data());
    // The old array has been freed, so the pointer is cleared to have the next call allocate a new
    // one.
    n = 0, av = nullptr;
    ASSERT_EQ(canvas()->getHiddenLines(&n, &av), 0);
    EXPECT_EQ(ids(n, av), "cord");
    sysmem_freeptr(av);
    // An empty list names no cord, so it clears the mark of the one that was hidden.
    canvas()->setHiddenLines(0, nullptr);
    EXPECT_FALSE(jpatchline_get_hidden(jpatcher_get_firstline(patcher)));
}

TEST_F(Selection, TheRubberBandIgnoresTheMarginAndTogglesAgainstTheStateAtTheStart) {
    show(patcher_text());
    kelview::BoxComponent* c = comp("c");
    // The box is converted from its parent's coordinates to the canvas component's, which are the
    // ones selectWithin() takes its rectangle in.
    juce::Rectangle<int> bounds = canvas()->canvasComponent.getLocalArea(c->getParentComponent(), c->getBounds());
    int m = c->getMarginForScreen();
    // The strip tried next is m - 1 pixels wide, so a margin of 1 would leave it empty and the
    // check would prove nothing.
    ASSERT_GT(m, 1);
    // Inside the component's bounds but within the margin: not taken.
    juce::Rectangle<int> inMargin(bounds.getRight() - m + 1, bounds.getY(), m - 1, bounds.getHeight());
    // The first two flags ask for boxes and for cords, and the last one turns on toggling against
    // the state at the start of the drag.
    canvas()->selectWithin(true, false, &inMargin, false);
    EXPECT_FALSE(c->isSelected());
    // Starts one pixel further left than the strip before, so the two rectangles together pin down
    // where the margin ends.
    juce::Rectangle<int> touching(bounds.getRight() - m, bounds.getCentreY(), 4, 4);
    canvas()->selectWithin(true, false, &touching, false);
    EXPECT_EQ(selected(), "c") << "touching the box itself is enough";
    // Toggling: c was selected at the start, d was not; a band over both swaps them.
    for (const char* id : {"a", "b", "c", "d"}) comp(id)->getProperties().set("selected_at_drag_start", comp(id)->isSelected());
    // The union covers the right-hand column from c to d and stays clear of a and b at the left.
    juce::Rectangle<int> over = bounds.getUnion(canvas()->canvasComponent.getLocalArea(comp("d")->getParentComponent(), comp("d")->getBounds()));
    canvas()->selectWithin(true, false, &over, true);
    EXPECT_EQ(selected(), "d");
    juce::Rectangle<int> away(0, 0, 1, 1);
    // Toggling is worked out from the stored "selected_at_drag_start" property and not from the
    // current marks. With no box under the band, c goes back to selected and d to unselected.
    canvas()->selectWithin(true, false, &away, true);
    EXPECT_EQ(selected(), "c") << "moving the band away restores the start";
    // Without an area everything selectable is taken, cords too.
    canvas()->selectWithin(true, true, nullptr, false);
    EXPECT_EQ(selected(), "c,a,b,d") << "what was selected keeps its place first";
    EXPECT_TRUE(cord()->isSelected());
    kelview::setLocked(view, true);
    canvas()->selectWithin(true, true, nullptr, false);
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty()) << "nothing is selected in a locked view";
}

TEST_F(Selection, AGroupedBoxTakesItsGroupUntilOneIsSingledOut) {
    show(patcher_text(",\"boxgroups\":[{\"boxes\":[\"c\",\"d\"]}]"));
    ASSERT_TRUE(jboxgroup_boxisgrouped(box("c")));
    // A false answer means the press was not dealt with as a group, which leaves the ordinary
    // selection to the caller.
    EXPECT_FALSE(canvas()->handleBoxGroup(comp("a"), nullptr)) << "a is in no group";
    ASSERT_TRUE(canvas()->handleBoxGroup(comp("d"), nullptr));
    // The order is the group's, although the press was on d.
    EXPECT_EQ(selected(), "c,d") << "the whole group";
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 0) << "grouped boxes have no handles";
    // Once a box of the group is singled out, a press on another selects that one alone.
    canvas()->groupIndividualSelection = comp("c");
    ASSERT_TRUE(canvas()->handleBoxGroup(comp("d"), nullptr));
    EXPECT_EQ(selected(), "d");
    EXPECT_EQ(canvas()->getGroupIndividualSelection(), comp("d"));
    EXPECT_EQ(canvas()->numBoxSizingComponents(), 4) << "the singled-out box can be sized";
    // With a list the group is appended instead.
    canvas()->groupIndividualSelection = nullptr;
    juce::Array<kelview::SelectableComponent*> list;
    // The list is filled with both members from a press on c alone.
    ASSERT_TRUE(canvas()->handleBoxGroup(comp("c"), &list));
    EXPECT_EQ(list.size(), 2);
    // A band over one box of the group takes both.
    canvas()->deselectAllBoxes();
    kelview::BoxComponent* c = comp("c");
    // Reduced by the margin to the box proper, since a band does not catch a box by its margin.
    juce::Rectangle<int> r = canvas()->canvasComponent.getLocalArea(c->getParentComponent(), c->getBounds()).reduced(c->getMarginForScreen());
    canvas()->selectWithin(true, false, &r, false);
    EXPECT_EQ(selected(), "c,d");
}

TEST_F(Selection, TheViewsAttributesReadAndSetTheSelection) {
    show(patcher_text());
    EXPECT_EQ(attr("selectedboxes"), "");
    long n = 0;
    t_atom* av = nullptr;
    // Read by hand and not with attr(): the answer here is the patcher, which ids() would misread
    // as a box.
    ASSERT_EQ(object_attr_getvalueof(view, gensym("fonttarget"), &n, &av), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(atom_getobj(av), (t_object*)patcher) << "font commands act on the patcher when nothing is selected";
    sysmem_freeptr(av);
    std::vector<t_atom> two = atoms({(t_object*)box("d"), (t_object*)box("a")});
    ASSERT_EQ(object_attr_setvalueof(view, gensym("selectedboxes"), (long)two.size(), two.data()), 0);
    EXPECT_EQ(selected(), "d,a");
    EXPECT_EQ(attr("selectedboxes"), "d,a");
    // The font target follows the state: the patcher with nothing selected, then the selected
    // boxes in their order, and while a box is being typed into, that box.
    EXPECT_EQ(attr("fonttarget"), "d,a");
    EXPECT_EQ(attr("editbox"), "") << "no box is being typed into";
    std::vector<t_atom> lines = atoms({(t_object*)jpatcher_get_firstline(patcher)});
    object_attr_setvalueof(view, gensym("selectedlines"), 1, lines.data());
    EXPECT_EQ(attr("selectedlines"), "cord");
    // fonttarget and editbox cannot be set.
    EXPECT_NE(object_attr_setvalueof(view, gensym("fonttarget"), 1, lines.data()), 0);
    EXPECT_EQ(attr("selectedboxes"), "d,a");
}

TEST_F(Selection, OtherObjectsStartAndSteerTypingIntoABox) {
    show(patcher_text());
    canvas()->selectBox(comp("a"), true);
    t_atom a;
    atom_setobj(&a, box("b"));
    // Sent as a typed message by name, the way another object reaches the view without knowing the
    // canvas.
    object_method_typed(view, gensym("begineditbox"), 1, &a, nullptr);
    ASSERT_NE(canvas()->editor, nullptr);
    EXPECT_EQ(attr("editbox"), "b");
    EXPECT_EQ(attr("fonttarget"), "b") << "the box being typed into";
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty()) << "typing starts with nothing else selected";
    t_atom region[2];
    // The region runs from its start up to but not including its end: 1 to 3 in "print" covers
    // characters 1 and 2, which are "ri".
    atom_setlong(region, 1), atom_setlong(region + 1, 3);
    object_method_typed(view, gensym("seteditboxhighlightedregion"), 2, region, nullptr);
    EXPECT_EQ(canvas()->editor->getHighlightedText(), "ri");
    atom_setlong(region + 1, -1);
    object_method_typed(view, gensym("seteditboxhighlightedregion"), 2, region, nullptr);
    EXPECT_EQ(canvas()->editor->getHighlightedText(), "rint") << "a negative end reaches the end";
    object_method_typed(view, gensym("seteditboxhighlightedregion"), 1, region, nullptr);   // needs two: ignored
    EXPECT_EQ(canvas()->editor->getHighlightedText(), "rint");
    t_atom at;
    atom_setlong(&at, 2);
    object_method_typed(view, gensym("seteditboxcaretposition"), 1, &at, nullptr);
    EXPECT_EQ(canvas()->editor->getCaretPosition(), 2);
    // The false argument suppresses JUCE's text change notice, so the text is replaced without
    // telling the editor's listeners.
    canvas()->editor->setText("print hello", false);
    // "endeditbox" enters the text and answers the box it ended in (retyping made a new one).
    auto end = (void* (*)(t_object*, t_symbol*, long, t_atom*))zgetfn(view, gensym("endeditbox"));
    ASSERT_NE(end, nullptr);
    // Called through the method pointer because the returned box is needed. The pointers to b from
    // before must not be used after this, as retyping replaces the box.
    auto* made = (t_jbox*)end(view, gensym("endeditbox"), 0, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(jbox_get_text(made)->s_name, "print hello");
    EXPECT_EQ(canvas()->editor, nullptr);
    EXPECT_EQ(end(view, gensym("endeditbox"), 0, nullptr), nullptr) << "nothing being typed";
    EXPECT_EQ(attr("editbox"), "");
}

TEST_F(Selection, ThePatchersSelectboxTypesIntoTheBoxWithAllItsTextSelected) {
    show(patcher_text());
    t_atom a;
    atom_setsym(&a, gensym("c"));
    // Sent to the patcher and not to the view. The box is named by its id, and the patcher's view
    // opens the editor on it.
    object_method_typed(patcher, gensym("selectbox"), 1, &a, nullptr);
    ASSERT_NE(canvas()->editor, nullptr);
    EXPECT_EQ(canvas()->editBox, box("c"));
    EXPECT_EQ(canvas()->editor->getHighlightedText(), "+ 1");
}

TEST_F(Selection, SelectAllTakesEverythingOrTheTypedText) {
    show(patcher_text());
    t_symbol* all = gensym("selectall");
    // The method is fetched untyped and cast by hand, so this signature has to match the view's
    // own. It answers 1 when the command is available and 0 when it is not.
    long (*enabled)(t_object*, t_symbol*, t_atom_long*) =
        (long (*)(t_object*, t_symbol*, t_atom_long*))zgetfn(view, gensym("updatecommand"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled(view, all, nullptr), 1);
    patcherview_command(view, all, 0, nullptr, nullptr);
    EXPECT_EQ(selected(), "a,b,c,d");
    EXPECT_TRUE(cord()->isSelected());
    // While typing, the text is what gets selected.
    canvas()->beginEditBox(box("b"), false);
    // One character is highlighted first, so that finding all of "print" highlighted afterwards
    // can only come from the command.
    canvas()->editor->setHighlightedRegion({0, 1});
    patcherview_command(view, all, 0, nullptr, nullptr);
    EXPECT_EQ(canvas()->editor->getHighlightedText(), "print");
    canvas()->endEditBox();
    kelview::setLocked(view, true);
    EXPECT_EQ(enabled(view, all, nullptr), 0) << "a locked view selects nothing";
    // The command is sent even though it was reported as unavailable: it has to check the lock
    // itself and not rely on the caller having asked.
    patcherview_command(view, all, 0, nullptr, nullptr);
    EXPECT_TRUE(canvas()->selectedBoxes.isEmpty());
}

TEST_F(Selection, TheSummaryIsFilledOncePerEvent) {
    show(patcher_text());
    kelview::View* v = kelview::asView(view);
    // Opens an event that the view can recognise when it is asked again. Each begin needs its end,
    // or the following code would run inside the same event.
    eventcontext_begin(EVENTCONTEXT_UI, 0x200, nullptr, nullptr);
    canvas()->selectBox(comp("a"), true);
    patcherview_updateselectioninfo(view);
    EXPECT_EQ(v->selectioninfo.boxcount, 1);
    canvas()->selectBox(comp("b"), true);
    patcherview_updateselectioninfo(view);
    // Box a was counted at the first request. Adding b within the same event makes two selected,
    // but the second request keeps the count of 1.
    EXPECT_EQ(v->selectioninfo.boxcount, 1) << "the same event sees the same summary";
    eventcontext_end();
    // The arguments are the same as before, so it is the new event and not a difference in its
    // description that has the summary filled again.
    eventcontext_begin(EVENTCONTEXT_UI, 0x200, nullptr, nullptr);
    patcherview_updateselectioninfo(view);
    EXPECT_EQ(v->selectioninfo.boxcount, 2) << "the next event fills it again";
    eventcontext_end();
}

TEST_F(Selection, TheExplorerTargetIsForgottenWhenItsBoxGoes) {
    show(patcher_text());
    t_atom a;
    atom_setobj(&a, box("d"));
    ASSERT_EQ(object_attr_setvalueof(view, gensym("explorertarget"), 1, &a), 0);
    EXPECT_EQ(object_attr_getobj(view, gensym("explorertarget")), (void*)box("d"));
    // The view holds the target as an object pointer, so it must drop it when the box is deleted
    // or the next read would give a dangling one.
    jpatcher_deleteobj(patcher, box("d"));
    EXPECT_EQ(object_attr_getobj(view, gensym("explorertarget")), nullptr);
}

TEST_F(Selection, AFreedBoxLeavesTheSelectionAndTheCanvasGoesQuietly) {
    show(patcher_text());
    for (const char* id : {"a", "c"}) canvas()->selectBox(comp(id), true);
    canvas()->selectLine(cord(), true);
    jpatcher_deleteobj(patcher, box("a"));   // its cord goes with it
    EXPECT_EQ(selected(), "c");
    EXPECT_TRUE(canvas()->selectedLines.isEmpty());
    // A view freed with a selection tells nobody of it (its notices would reach a view half gone).
    watch();
    object_free(view);
    // The fixture must not free the view a second time.
    view = nullptr;
    // Other notices may arrive while the view goes. The check is that no line mentions "selected",
    // which covers both selectedboxes and selectedlines.
    for (const std::string& h : s_heard) EXPECT_EQ(h.find("selected"), std::string::npos) << h;
    // Freed without detaching, since the view it was attached to no longer exists. Setting the
    // pointer to null then keeps TearDown from trying.
    object_free(watcher);
    watcher = nullptr;
}

} // namespace

namespace {

struct Refuser {
    // The box structure comes first, so that the same pointer serves as Refuser, t_jbox and
    // t_object.
    t_jbox box;
};
t_class* s_refuser = nullptr;
// Makes a box only when the first argument is an object, since the arguments are handed on to
// jbox_new(). If that fails the new object is freed and null is returned, so the caller gets a
// finished box or nothing.
void* refuser_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (Refuser*)object_alloc(s_refuser);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return x ? (object_free(x), nullptr) : nullptr;
    // The box is pointed at its owner before jbox_ready() declares it finished.
    x->box.object = (t_object*)x;
    jbox_ready(&x->box);
    return x;
}
void refuser_free(Refuser* x) { jbox_free(&x->box); }
// Answers the "noautolockunselected" message; a result other than zero is the refusal.
long refuser_refuses(Refuser*) { return 1; }

TEST_F(Selection, AutoLockOfUnselectedBoxesFollowsTheViewUnlessTheObjectRefuses) {
    // The class stays registered for the life of the process, so it is made once, even if the
    // tests are repeated.
    if (!s_refuser) {
        s_refuser = class_new("kvtest_noautolock", (method)refuser_new, (method)refuser_free, sizeof(Refuser), nullptr, A_GIMME, 0);
        jbox_initclass(s_refuser, 0);
        class_addmethod(s_refuser, (method)refuser_refuses, "noautolockunselected", A_CANT, 0);
        // Registered among the boxes, so that the name under "kelclass" in the patcher text below
        // finds it. The watcher's class goes under "nobox", as it is not a box.
        class_register(gensym("box"), s_refuser);
    }
    show("{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxes\":["
         "{\"box\":{\"kelclass\":\"kvtest_noautolock\",\"id\":\"r\",\"patching_rect\":[20,20,60,22]}},"
         "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[20,80,60,22]}}]}}");
    EXPECT_FALSE(canvas()->getAutoLockUnselected(box("p"))) << "off in the view";
    kelview::asView(view)->autolockunselected = 1;
    EXPECT_TRUE(canvas()->getAutoLockUnselected(box("p")));
    EXPECT_TRUE(canvas()->getAutoLockUnselected()) << "the canvas as a whole";
    // The view's setting is still on here, so the false answer comes from the object alone.
    EXPECT_FALSE(canvas()->getAutoLockUnselected(box("r"))) << "the object refuses";
}

} // namespace

namespace {

TEST_F(Selection, WhatOneViewSelectsIsHighlightedInTheViewsShownTheOtherWay) {
    show(patcher_text());
    // A second view of the same patcher, owned by this test and freed at its end, before the
    // fixture takes down the patcher.
    t_object* other = kelview::makeView(patcher);
    ASSERT_NE(other, nullptr);
    kelview::canvasOf(other)->setBounds(0, 0, 400, 300);
    patcherview_set_presentation(other, 1);
    auto tinged = [](t_object* v) {
        t_jbox* b[8];
        // The count may be larger than the array of 8, hence the limit on the loop that reads it.
        long n = patcherview_tinged(v, b, 8);
        std::string out;
        for (long i = 0; i < std::min(n, 8L); i++) out += (out.empty() ? "" : ",") + std::string(b[i]->id->s_name);
        return out;
    };
    // Box a is the one box in presentation, so it is one the other view can show.
    canvas()->selectBox(comp("a"), true);
    EXPECT_EQ(tinged(other), "a") << "the presentation view shows what the patching view selected";
    EXPECT_EQ(tinged(view), "") << "not the view that selected";
    // A move keeps its highlight until the move ends, then lets it fade.
    object_notify(view, gensym("startmoveboxes"), nullptr);
    auto* oc = kelview::canvasOf(other);
    // A highlight held for a move sits in tinges until the move ends; this is an assertion because
    // the check after the end notice means nothing if the list was empty all along.
    ASSERT_FALSE(oc->tinges.empty()) << "the move's highlight is kept";
    object_notify(view, gensym("endmoveboxes"), nullptr);
    EXPECT_TRUE(oc->tinges.empty()) << "and let go when the move ends";
    // A locked view, or one shown the same way, gets no highlight.
    kelview::setLocked(other, true);
    // Compared with the number before and not with zero, because highlights from the earlier steps
    // may still be fading.
    size_t before = oc->tingesShown.size();
    canvas()->selectBox(comp("b"), true);
    EXPECT_EQ(oc->tingesShown.size(), before) << "locked";
    object_free(other);
}

} // namespace
