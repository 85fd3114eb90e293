// The inspector's controller and single inspector without a screen: a stand-in patcher view
// (its "selectedboxes", "patcher", "locked", drags and transactions) drives the selection
// checks; the enabling rules of the controller's commands as one table; the tab box; the
// single inspector's window rectangle, title, tab and one window per client.
#include "tests/ui/inspector/inspector_env.h"

#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "sched/sched_seam.h"
#include "ui/inspector/inspector_impl.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/inspector/kel_tabbox.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstddef>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

using namespace kinsp;

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// As kel starts: deferred calls of a freed object are purged with it.
void setup() {
    init();
    sched_hooks_install();
    jinspector_initclass();
}

const char* kTwo = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22]}}]}})";

// A patcher view as far as the controller asks one.
struct FakeView {
    t_object ob;
    // At most 8, the room in `selected`; sel_set drops what goes beyond.
    long nselected;
    t_atom selected[8];
    t_object* patcher;
    char locked;
    long undoable;
    long undos;   // how often "undo" reached it
};
t_class* s_fakeview = nullptr;

// Hands out a new copy of the selection, so the reader does not hold the view's own array; an
// empty selection is a count of 0 and a null pointer.
t_kel_err sel_get(FakeView* x, t_attr*, long* ac, t_atom** av) {
    *ac = x->nselected;
    *av = x->nselected ? (t_atom*)sysmem_newptr(sizeof(t_atom) * x->nselected) : nullptr;
    for (long i = 0; i < x->nselected; ++i) (*av)[i] = x->selected[i];
    return KEL_ERR_NONE;
}
// Keeps the first 8 atoms: a selection of 10 is stored as 8.
t_kel_err sel_set(FakeView* x, t_attr*, long ac, t_atom* av) {
    x->nselected = ac < 8 ? ac : 8;
    for (long i = 0; i < x->nselected; ++i) x->selected[i] = av[i];
    return KEL_ERR_NONE;
}
// The view has no holder: it writes null through `out`, which may itself be null.
void* fv_getholder(FakeView*, t_object** out) {
    if (out) *out = nullptr;
    return nullptr;
}
long fv_undo(FakeView* x, t_symbol*, long, t_atom*, t_atom*) {
    ++x->undos;
    return 1;
}
long fv_undo_enabled(FakeView* x, t_symbol*) { return x->undoable; }
void* fv_new(t_symbol*, long, t_atom*) { return object_alloc(s_fakeview); }

// The class is made at the first call and kept in s_fakeview, since several tests in one process
// share it. The view points at the patcher without owning it; whoever made the patcher frees it.
FakeView* fake_view(t_jpatcher* p) {
    if (!s_fakeview) {
        t_class* c = class_new("kitest_view", (method)fv_new, nullptr, sizeof(FakeView), nullptr, A_GIMME, 0);
        class_addattr(c, attr_offset_new("selectedboxes", S("atom"), 0, (method)sel_get, (method)sel_set, 0));
        class_addattr(c, attr_offset_new("patcher", S("object"), 0, nullptr, nullptr, offsetof(FakeView, patcher)));
        class_addattr(c, attr_offset_new("locked", S("char"), 0, nullptr, nullptr, offsetof(FakeView, locked)));
        class_addmethod(c, (method)fv_getholder, "getholder", A_CANT, 0);
        class_addcommand(c, (method)fv_undo, (method)fv_undo_enabled, nullptr, "undo");
        class_register(S("nobox"), c);
        s_fakeview = c;
    }
    auto* v = (FakeView*)object_new(S("nobox"), S("kitest_view"));
    v->patcher = (t_object*)p;
    return v;
}

// Goes through the attribute instead of writing the fields, because the controller follows the
// selection by hearing of the attribute's change. An empty vector sets a count of 0.
void select(FakeView* v, std::vector<t_jbox*> boxes) {
    std::vector<t_atom> a(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) atom_setobj(&a[i], boxes[i]);
    object_attr_setvalueof(v, S("selectedboxes"), (long)a.size(), a.data());
}

t_object* first_of_row(t_attreditor* e) { return objectlist_getfirst(e->list); }
std::string label(t_attreditor* e) {
    t_symbol* l = object_attr_getlabel(first_of_row(e), e->name);
    return l ? l->s_name : "";
}

void notify(FakeView* v, const char* msg) { object_notify(v, S(msg), nullptr); }

// No inspector gives an empty list, so a test that expects boxes fails on the comparison instead
// of reading through null.
std::vector<t_object*> inspectees(t_object* inspector) {
    std::vector<t_object*> out;
    if (!inspector) return out;
    t_objectlist* l = ((t_jinspector*)inspector)->inspectees;
    for (long i = 0; i < objectlist_count(l); ++i) out.push_back(l->objects[i]);
    return out;
}

// The selected row lives in the table view's on-screen views, which this program has none
// of: the inspector's "getselected" answers a chosen row while one is set.
t_attreditor* s_selected = nullptr;
// The class's own "getselected", kept so that the function below can pass the question on.
method s_getselected = nullptr;
// With a row chosen it writes it to `row` and answers null. Otherwise it asks the method it
// replaced, or answers -1 when there was none.
void* stand_in_getselected(t_object* x, void** row) {
    if (!s_selected) return s_getselected ? ((void* (*)(t_object*, void**))s_getselected)(x, row) : (void*)-1;
    *row = s_selected;
    return nullptr;
}
// Once the original method is kept, it is not replaced again: a second pass would store
// stand_in_getselected as the original, and it would then call itself without end. Later calls
// change the chosen row alone.
void select_row(t_attreditor* e) {
    t_class* c = class_findbyname(S("box"), S("inspector"));
    if (!s_getselected) {
        s_getselected = class_method(c, S("getselected"));
        class_addmethod(c, (method)stand_in_getselected, "getselected", A_CANT, 0);
    }
    s_selected = e;
}

// The common set-up: a patcher, a fake view on it and a side-bar controller watching the view.
// They are freed in the reverse order, since the end of the view makes the controller free itself
// and the destructor frees it by hand.
struct Rig {
    t_jpatcher* p;
    FakeView* v;
    t_inspectorcontroller* c;
    explicit Rig(const char* text = kTwo) {
        setup();
        p = kptest::load_string(text);
        v = fake_view(p);
        c = inspectorcontroller_setup(&v->ob, 0, nullptr, 1);
    }
    ~Rig() {
        // The chosen row belongs to the inspector that is about to go.
        s_selected = nullptr;
        jinspector_clearrecent();   // what the edits recorded, process-wide
        object_free(c);
        object_free(v);
        object_free(p);
    }
    t_object* insp() const { return inspectorcontroller_getinspector(c); }
};

} // namespace

// The controller starts as if a drag were under way, so the first selection builds nothing until
// "enddrag". After that a selection rebuilds at once, unless "startdrag" holds it back again.
TEST(InspectorController, KeyboardSelectionWaitsForTheFirstDragEnd) {
    Rig r;
    select(r.v, {box(r.p, 1)});
    EXPECT_EQ(r.insp(), nullptr) << "the dragging flag starts set";
    notify(r.v, "startdrag");
    notify(r.v, "enddrag");
    ASSERT_NE(r.insp(), nullptr);
    EXPECT_EQ(inspectees(r.insp()), std::vector<t_object*>{(t_object*)box(r.p, 1)});
    // From now on a change of selection rebuilds at once.
    select(r.v, {box(r.p, 1), box(r.p, 2)});
    EXPECT_EQ(inspectees(r.insp()), (std::vector<t_object*>{(t_object*)box(r.p, 1), (t_object*)box(r.p, 2)}));
    // During a drag nothing follows until it ends.
    notify(r.v, "startdrag");
    select(r.v, {box(r.p, 2)});
    EXPECT_EQ(inspectees(r.insp()).size(), 2u);
    notify(r.v, "enddrag");
    EXPECT_EQ(inspectees(r.insp()), std::vector<t_object*>{(t_object*)box(r.p, 2)});
}

// Between "begintransaction" and "endtransaction" the old inspector stays, and the end rebuilds it
// from the selection of that moment, even when that selection is the one already shown.
TEST(InspectorController, SelectionInsideATransactionRebuildsOnceAtItsEnd) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    t_object* first = r.insp();
    ASSERT_NE(first, nullptr);
    notify(r.v, "begintransaction");
    select(r.v, {box(r.p, 2)});
    EXPECT_EQ(r.insp(), first) << "no rebuild inside the transaction";
    notify(r.v, "endtransaction");
    EXPECT_EQ(inspectees(r.insp()), std::vector<t_object*>{(t_object*)box(r.p, 2)});
    // Forced: the same selection still makes a new inspector box. The old one is watched
    // for its end, since a freed block may come straight back at the same address.
    kinsp::Listener old(r.insp());
    notify(r.v, "begintransaction");
    select(r.v, {box(r.p, 2)});
    notify(r.v, "endtransaction");
    EXPECT_NE(std::find(old.messages.begin(), old.messages.end(), "free"), old.messages.end()) << "the inspector was not rebuilt";
    EXPECT_EQ(inspectees(r.insp()), std::vector<t_object*>{(t_object*)box(r.p, 2)});
}

// Runs the command twice: once to have the patcher shown for an empty selection, and once more to
// see the inspector go and to toggle the setting back.
TEST(InspectorController, EmptySelectionShowsThePatcherOnlyWithTheSidebarPatcherCommand) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    select(r.v, {});
    EXPECT_EQ(r.insp(), nullptr) << "a side-bar inspector shows nothing for an empty selection";
    EXPECT_EQ(object_attr_getsym(inspectorcontroller_getpatcher(r.c), S("title")), S("inspector"));
    t_atom rv;
    object_method_typed(r.c, S("sidebarpatcherinspector"), 0, nullptr, &rv);
    ASSERT_NE(r.insp(), nullptr) << "toggling the command rebuilds at once";
    EXPECT_EQ(inspectees(r.insp()), std::vector<t_object*>{(t_object*)r.p});
    EXPECT_EQ(((t_jinspector*)r.insp())->boxtarget, 0) << "the patcher is its own target";
    object_method_typed(r.c, S("sidebarpatcherinspector"), 0, nullptr, &rv);
    EXPECT_EQ(r.insp(), nullptr);
}

// Both selected boxes are of one class, whose name goes into the translated title; the expected
// text is built from the same translation, so the test does not depend on the language.
TEST(InspectorController, TitleNamesTheInspectedClass) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1), box(r.p, 2)});
    char want[256];
    snprintf_tr(want, sizeof want, str_tr("%s inspector"), "kitest_thing");
    EXPECT_STREQ(object_attr_getsym(inspectorcontroller_getpatcher(r.c), S("title"))->s_name, want);
}

// Sets the tab by number and by translated name, Basic being number 0, and checks the view and the
// stored last tab each time. The last case leaves tab 1, and the rest of the test leans on it: bad
// choices must keep it, and a new inspector must open on it.
TEST(InspectorController, TabChoosesTheViewAndIsRemembered) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    t_object* tab = inspectorcontroller_gettab(r.c);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(object_classname(tab), S("tab"));
    struct Case {
        const char* how;
        long index;
    } cases[] = {{"int", 3}, {"int", 2}, {"symbol", 0}, {"int", 1}};
    for (const Case& c : cases) {
        if (!std::strcmp(c.how, "int")) object_method(tab, S("int"), (void*)(intptr_t)c.index);
        else object_method(tab, S("symbol"), gensym_tr("Basic"));
        EXPECT_EQ(((t_jinspector*)r.insp())->view, c.index) << c.how << " " << c.index;
        EXPECT_EQ(jinspector_prefs()->lasttab, c.index) << "savelasttab keeps the choice";
    }
    // Out of range and unknown names change nothing.
    object_method(tab, S("int"), (void*)(intptr_t)7);
    object_method(tab, S("symbol"), S("Nowhere"));
    EXPECT_EQ(object_attr_getlong(tab, S("activetab")), 1);
    EXPECT_EQ(tabbox_activename((t_tabbox*)tab), S("Layout")) << "the controller's common tab";
    // A new inspector on the same class opens on the class's last tab.
    select(r.v, {box(r.p, 2)});
    EXPECT_EQ(object_attr_getlong(inspectorcontroller_gettab(r.c), S("activetab")), 1);
}

// Searches on tab 3, All, in capitals, to show that case does not count: "SIZ" finds "size".
// Choosing a tab then empties the filter, even though the chosen tab is the one already active.
TEST(InspectorController, SearchKeepsMatchingRowsAndTheTabClearsIt) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    object_method(inspectorcontroller_gettab(r.c), S("int"), (void*)(intptr_t)3);
    object_method(r.c, S("performsearch"), "SIZ");
    auto* j = (t_jinspector*)r.insp();
    long rows = 0;
    for (long i = 0; i < jdataview_numsections(j->dv); ++i) rows += jdataview_section_getnumrows(j->dv, jdataview_getnthsection(j->dv, i));
    // Without a row left the loops below would check nothing.
    EXPECT_GE(rows, 1);
    for (long i = 0; i < jdataview_numsections(j->dv); ++i) {
        t_jdv_section* s = jdataview_getnthsection(j->dv, i);
        for (long k = 0; k < jdataview_section_getnumrows(j->dv, s); ++k) {
            auto* e = (t_attreditor*)jdataview_id2row(j->dv, s, k);
            std::string both = std::string(e->name->s_name) + " " + label(e);
            // tolower is undefined for a negative char, hence the cast to unsigned char.
            for (auto& ch : both) ch = (char)std::tolower((unsigned char)ch);
            EXPECT_NE(both.find("iz"), std::string::npos) << both;
        }
    }
    object_method(inspectorcontroller_gettab(r.c), S("int"), (void*)(intptr_t)3);
    EXPECT_EQ(j->textfilter, S(""));
}

// What each command answers in three states: no inspector, an inspector with no row
// selected, and the "size" row of one box selected.
TEST(InspectorController, EnablingRulesOfTheCommands) {
    Rig r;
    notify(r.v, "enddrag");
    struct Case {
        const char* command;
        long none, norow, row;
    } cases[] = {
        {"addattr", 0, 1, 1},          {"removeattr", 0, 0, 0},       {"attr_reveal", 0, 1, 1},
        {"freeze", 0, 0, 1},           {"unfreeze", 0, 0, 0},         {"showattrs", 0, 1, 1},
        {"showheader", 0, 1, 1},       {"showattrdetails", 0, 1, 1},  {"undo", 1, 1, 1},
        {"redo", 0, 0, 0},             {"cut", 0, 0, 0},              {"copy", 0, 0, 1},
        {"copyattribute", 0, 0, 1},    {"paste", 0, 0, 0},            {"attr_ref", 0, 0, 1},
        {"makeselectedattr", 0, 0, 1}, {"sidebarpatcherinspector", 1, 1, 1}, {"revert", 0, 0, 0},
        {"setdefault", 0, 0, 1},       {"setnameddefault", 0, 0, 0},  {"setfrozen", 0, 0, 0},
        {"closesidebar", 1, 1, 1},     {"sidebarsearchbarenabler", 1, 1, 1}, {"titleenabler", 1, 1, 1},
    };
    EXPECT_EQ(std::size(cases), 24u);
    // The fake view gives this as its answer for "undo", which is why that command is expected to
    // be 1 in all three states, even without an inspector.
    r.v->undoable = 1;
    // State 0 is asked before a box is selected, state 1 after, and state 2 once a row is chosen,
    // so the calls must stay in this order.
    auto check = [&](int state) {
        for (const Case& c : cases) {
            long want = state == 0 ? c.none : state == 1 ? c.norow : c.row;
            EXPECT_EQ(object_commandenabled(r.c, S(c.command)), want) << c.command << " in state " << state;
        }
    };
    check(0);
    select(r.v, {box(r.p, 1)});
    ASSERT_NE(r.insp(), nullptr);
    check(1);
    auto* j = (t_jinspector*)r.insp();
    object_method(inspectorcontroller_gettab(r.c), S("int"), (void*)(intptr_t)3);
    auto it = j->editors->find(S("size"));
    ASSERT_NE(it, j->editors->end());
    select_row(it->second);
    check(2);
    // The rules follow the row: a frozen value enables unfreeze and setfrozen once it differs,
    // an instance attribute enables its removal, a changed value its revert.
    t_object* o = jbox_get_object(box(r.p, 1));
    // Freezing through the row's list keeps the present size; "setfrozen" is asked after 99 is
    // written, when the live value differs from the frozen one. Unfreezing turns "unfreeze" off
    // again.
    objectlist_freeze(it->second->list, S("size"), 1);
    EXPECT_EQ(object_commandenabled(r.c, S("unfreeze")), 1);
    object_attr_setlong(o, S("size"), 99);
    EXPECT_EQ(object_commandenabled(r.c, S("setfrozen")), 1);
    objectlist_freeze(it->second->list, S("size"), 0);
    EXPECT_EQ(object_commandenabled(r.c, S("unfreeze")), 0);
    // Undo reaches the live target view only.
    t_atom rv;
    atom_setlong(&rv, 0);
    // The command goes to the controller, and the count shows that it was passed to the view
    // exactly once.
    object_method_typed(r.c, S("undo"), 0, nullptr, &rv);
    EXPECT_EQ(r.v->undos, 1);
}

// Sets "nofreeze" on "depth" after the inspector is built, so the command's answer has to follow
// the attribute as it is now. "size", without the mark, shows that freezing is enabled otherwise.
TEST(InspectorController, NofreezeAttributeDisablesFreeze) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    auto* j = (t_jinspector*)r.insp();
    object_method(inspectorcontroller_gettab(r.c), S("int"), (void*)(intptr_t)3);
    t_object* o = jbox_get_object(box(r.p, 1));
    object_attr_addattr_parse(o, "depth", "nofreeze", S("long"), 0, "1");
    for (auto [name, want] : {std::pair{"size", 1L}, std::pair{"depth", 0L}}) {
        auto it = j->editors->find(S(name));
        ASSERT_NE(it, j->editors->end()) << name;
        select_row(it->second);
        EXPECT_EQ(object_commandenabled(r.c, S("freeze")), want) << name;
    }
}

// Each command is run twice: the first run must change both the view and the stored preference,
// and the second toggles back, since the preferences outlive the test. The header goes from height
// 0 to 24, or from another height to 0.
TEST(InspectorController, ShowAttrsAndShowHeaderToggleAndAreKept) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    auto* j = (t_jinspector*)r.insp();
    t_jcolumn* col = jdataview_getnamedcolumn(j->dv, S("attrname"));
    ASSERT_NE(col, nullptr);
    long before = jcolumn_getvisible(col);
    t_atom rv;
    object_method_typed(r.c, S("showattrs"), 0, nullptr, &rv);
    EXPECT_EQ(jcolumn_getvisible(col), !before);
    EXPECT_EQ(jinspector_prefs()->showattrs, !before);
    object_method_typed(r.c, S("showattrs"), 0, nullptr, &rv);
    EXPECT_EQ(jcolumn_getvisible(col), before);
    double h = jdataview_getcolumnheaderheight(j->dv);
    object_method_typed(r.c, S("showheader"), 0, nullptr, &rv);
    EXPECT_EQ(jdataview_getcolumnheaderheight(j->dv), h == 0 ? 24 : 0);
    EXPECT_EQ(jinspector_prefs()->showcolumnheader, h == 0 ? 1 : 0);
    object_method_typed(r.c, S("showheader"), 0, nullptr, &rv);
}

// Frees the view first, which Rig never does. The controller is no longer found right away, but
// its own end is deferred, so the queue is run before the patcher is freed.
TEST(InspectorController, FreedTargetViewFreesTheSidebarController) {
    setup();
    t_jpatcher* p = kptest::load_string(kTwo);
    FakeView* v = fake_view(p);
    t_inspectorcontroller* c = inspectorcontroller_setup(&v->ob, 0, nullptr, 1);
    ASSERT_EQ((t_object*)c, inspectorcontroller_getinstance(nullptr));
    object_free(v);
    EXPECT_EQ(inspectorcontroller_getinstance(nullptr), nullptr) << "forgotten at once, freed after the event";
    for (int i = 0; i < 3; ++i) sched_dequeue();
    object_free(p);
}

// Four tabs across 400 units are 100 each, and a segment takes its left edge but not its right:
// 99.9 is in segment 0, 100 in segment 1, and 400 is outside, -1. The press at 260 falls in
// segment 2, which starts at 200, so the callback hears "Three" and an offset of 60.
TEST(TabBox, SegmentsAndPresses) {
    setup();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"tab","id":"obj-1","patching_rect":[0,0,400,30],"tabs":["One","Two","Three","Four"]}}]}})");
    auto* t = (t_tabbox*)jbox_get_object(box(p, 1));
    ASSERT_NE(t, nullptr);
    struct Case {
        double x;
        long segment;
    } cases[] = {{0, 0}, {99.9, 0}, {100, 1}, {250, 2}, {399, 3}, {400, -1}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(tabbox_hit(t, c.x, 400), c.segment) << c.x;
    // Static because a lambda that becomes a plain function pointer cannot capture; cleared
    // because a static outlives the test.
    static std::vector<std::pair<std::string, double>> heard;
    heard.clear();
    t_tabbox_dragcallback cb = [](t_object*, t_object*, t_symbol* name, double offset) { heard.emplace_back(name->s_name, offset); };
    object_method(t, S("setdragcallback"), cb, nullptr);
    tabbox_press(t, 260, 400);
    EXPECT_EQ(object_attr_getlong(t, S("activetab")), 2);
    EXPECT_EQ(object_attr_getsym(t, S("activetabname")), S("Three"));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, "Three");
    EXPECT_DOUBLE_EQ(heard[0].second, 60);
    object_free(p);
}

namespace {

// The pop-up as a person answers it: the names shown, and the answer given.
std::vector<std::vector<std::string>> s_popups;
// The item the pop-up reports, counted from 1; 0 means that none was chosen.
long s_answer = 0;
// Copies the names into strings, since the array belongs to the caller and may be gone when the
// test compares them.
long answer_popup(t_object*, t_symbol*, double, long count, const char** names, t_jsurface**) {
    s_popups.emplace_back(names, names + count);
    return s_answer;
}

// Section names in the view's order, those with at least one row; with `openonly` the closed ones
// are left out too.
std::vector<std::string> sections(t_jinspector* j, bool openonly) {
    std::vector<std::string> out;
    for (long i = 0; i < jdataview_numsections(j->dv); ++i) {
        t_jdv_section* s = jdataview_getnthsection(j->dv, i);
        if (jdataview_section_getnumrows(j->dv, s) == 0) continue;   // the view's own unnamed section
        if (!openonly || jdataview_section_isopen(j->dv, s)) out.push_back(jdataview_section_getname(j->dv, s)->s_name);
    }
    return out;
}
std::vector<std::string> open_sections(t_jinspector* j) { return sections(j, true); }

} // namespace

// Presses on the tab in order: All pops up the categories in name order; the chosen one is
// opened alone once the event is over; a press within a second of the pop-up closing opens
// nothing (it is the click that closed it) until a press without a segment forgets the time.
TEST(InspectorController, AllTabPopsUpTheCategoriesAndOpensTheChosenOneAlone) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    auto* j = (t_jinspector*)r.insp();
    t_object* tab = inspectorcontroller_gettab(r.c);
    // The pop-up function is shared by the whole process, so the one in place is kept and put back
    // at the end.
    t_tabbox_popupfn before = tabbox_getpopup();
    tabbox_setpopup(answer_popup);
    s_popups.clear();
    object_method(tab, S("int"), (void*)(intptr_t)3);
    // Two categories are needed: the steps choose byname[0] and byname[1], and opening one alone
    // can be seen when there is another to close.
    ASSERT_GE(open_sections(j).size(), 2u);
    std::vector<std::string> byname = sections(j, false);   // the view may order its sections otherwise
    std::sort(byname.begin(), byname.end());
    t_symbol* alltab = jinspector_viewname(j, 3);
    struct Step {
        t_symbol* name;   // null: a press without a segment
        long answer;
        bool shown;
        std::vector<std::string> open;   // empty: as before the step
    } steps[] = {
        {gensym_tr("Basic"), 2, false, {}},
        {alltab, 2, true, {byname[1]}},
        {alltab, 1, false, {}},
        {nullptr, 0, false, {}},
        {alltab, 0, true, {}},
        {nullptr, 0, false, {}},
        {alltab, 1, true, {byname[0]}},
    };
    int n = 0;
    // In the steps, 2 on All opens byname[1]; the next press comes too soon and shows nothing; the
    // null press forgets the time, so the one after pops up again, and its answer 0 leaves the
    // sections as they were.
    for (const Step& st : steps) {
        std::vector<std::string> was = open_sections(j);
        size_t popups = s_popups.size();
        s_answer = st.answer;
        jinspector_tabdrag(r.insp(), tab, st.name, 12);
        // The chosen section is opened by a deferred call, so the queue is run before the sections
        // are compared.
        for (int i = 0; i < 3; ++i) sched_dequeue();
        EXPECT_EQ(s_popups.size() - popups, st.shown ? 1u : 0u) << "step " << n;
        if (st.shown && s_popups.size() > popups) {
            EXPECT_EQ(s_popups.back(), byname) << "step " << n;
        }
        EXPECT_EQ(open_sections(j), st.open.empty() ? was : st.open) << "step " << n;
        ++n;
    }
    // The press that closes the pop-up arrives while it is still open: no second pop-up.
    static t_object* s_insp;
    static t_object* s_tab;
    s_insp = r.insp();
    s_tab = tab;
    // Presses the tab again from inside the pop-up. The limit of 5 ends the recursion if pop-ups
    // did nest, so the test would fail by its count instead of running on.
    tabbox_setpopup([](t_object*, t_symbol* name, double, long count, const char** names, t_jsurface**) -> long {
        s_popups.emplace_back(names, names + count);
        if (s_popups.size() < 5) jinspector_tabdrag(s_insp, s_tab, name, 3);
        return 0;
    });
    s_popups.clear();
    // Forgets when the last step's pop-up closed; otherwise the next press would come too soon and
    // open none.
    jinspector_tabdrag(r.insp(), tab, nullptr, 0);
    jinspector_tabdrag(r.insp(), tab, alltab, 12);
    EXPECT_EQ(s_popups.size(), 1u) << "a press while the pop-up is open opens none";
    tabbox_setpopup(before);
}

namespace {

struct Client {
    t_object ob;
    t_atom_long size;
};
void* client_title(t_object*) { return gensym("My Window"); }
// Sets the size and leaves x and y alone, so the window keeps its default corner at 100, 100.
void* client_rect(t_object*, t_rect* r) {
    r->width = 640;
    r->height = 360;
    return nullptr;
}
// Two classes, made when first asked for: one answers the title and rectangle questions, the other
// does not and shows what the window falls back on.
t_object* client(bool hooks) {
    const char* name = hooks ? "kitest_client_hooks" : "kitest_client_plain";
    t_class* c = class_findbyname(S("nobox"), S(name));
    if (!c) {
        c = class_new(name, nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addattr(c, attr_offset_new("size", S("long"), 0, nullptr, nullptr, offsetof(Client, size)));
        if (hooks) {
            class_addmethod(c, (method)client_title, "inspector_title", A_CANT, 0);
            class_addmethod(c, (method)client_rect, "inspector_rect", A_CANT, 0);
        }
        class_register(S("nobox"), c);
    }
    return (t_object*)object_alloc(c);
}

} // namespace

// The plain client gets 300 by 400 and the translated default title; the one with hooks gets its
// own 640 by 360 and "My Window". Both open on tab 3 and have Color as the second tab.
TEST(SingleInspector, OneWindowPerClientWithItsRectangleTitleAndTab) {
    setup();
    struct Case {
        bool hooks;
        t_rect rect;
        const char* title;
    } cases[] = {{false, {100, 100, 300, 400}, "inspector"}, {true, {100, 100, 640, 360}, "My Window"}};
    for (const Case& c : cases) {
        t_object* o = client(c.hooks);
        t_singleinspector* a = singleinspector_new(o);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(singleinspector_new(o), a) << "asked again: the same window";
        t_rect r{};
        jpatcher_get_rect(singleinspector_getpatcher(a), &r);
        EXPECT_EQ(r.x, c.rect.x);
        EXPECT_EQ(r.y, c.rect.y);
        EXPECT_EQ(r.width, c.rect.width);
        EXPECT_EQ(r.height, c.rect.height);
        // The client's title is one symbol and can be compared as such; the default is translated,
        // so its text is compared.
        if (c.hooks) EXPECT_EQ(object_attr_getsym(singleinspector_getpatcher(a), S("title")), S(c.title));
        else EXPECT_STREQ(object_attr_getsym(singleinspector_getpatcher(a), S("title"))->s_name, str_tr("inspector"));
        t_object* tab = singleinspector_gettab(a);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(object_attr_getlong(tab, S("activetab")), 3) << "All at first";
        EXPECT_EQ(atom_getsym(((t_tabbox*)tab)->tabs + 1), sym_tr_color()) << "no common tab of the client's: Color";
        EXPECT_EQ(inspectees(singleinspector_getinspector(a)), std::vector<t_object*>{o});
        object_free(o);
        EXPECT_EQ(singleinspector_find(o), nullptr) << "the client's going frees its window";
        for (int i = 0; i < 3; ++i) sched_dequeue();
    }
}

// The clients that ship with Kel answer the window's questions in one form: a patcher and the
// global defaults object each get their window's rectangle, title and common tab.
namespace {
// A count of -1 tells a command that did not run from one that ran with no arguments.
long s_plain_calls = 0, s_typed_count = -1;
void cmds_plain(t_object*) { ++s_plain_calls; }
void cmds_typed(t_object*, t_symbol*, long ac, t_atom*) { s_typed_count = ac; }
// Says yes to whatever command it is asked about, so the window has no reason to hold one back.
void* cmds_enable(t_object*, t_symbol*, t_symbol*) { return (void*)1; }
} // namespace

// A click on a window's toolbar button brings the item's number along: a client command
// that takes no arguments still runs, without a console error; one that takes any gets it.
TEST(SingleInspector, ForwardedCommandsReachClientsWhateverArgumentsTheyTake) {
    setup();
    t_class* c = class_findbyname(S("nobox"), S("kitest_client_cmds"));
    if (!c) {
        c = class_new("kitest_client_cmds", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addattr(c, attr_offset_new("size", S("long"), 0, nullptr, nullptr, offsetof(Client, size)));
        class_addmethod(c, (method)cmds_plain, "savecolors", 0);
        class_addmethod(c, (method)cmds_typed, "saveskin", A_GIMME, 0);
        class_addmethod(c, (method)cmds_enable, "command_enable", A_CANT, 0);
        class_register(S("nobox"), c);
    }
    t_object* o = (t_object*)object_alloc(c);
    t_singleinspector* w = singleinspector_new(o);
    ASSERT_NE(w, nullptr);
    s_plain_calls = 0;
    s_typed_count = -1;
    t_atom id, rv;
    // The same atom is sent to both commands. savecolors is registered without arguments and must
    // run once without the number; saveskin is A_GIMME and must get a count of 1.
    atom_setlong(&id, 7);
    {
        kptest::Capture console;
        object_method_typed(w, S("savecolors"), 1, &id, &rv);
        object_method_typed(w, S("saveskin"), 1, &id, &rv);
        EXPECT_FALSE(console.has("extra arguments")) << console.all();
    }
    EXPECT_EQ(s_plain_calls, 1);
    EXPECT_EQ(s_typed_count, 1);
    object_free(o);
    for (int i = 0; i < 3; ++i) sched_dequeue();
}

// Here the window's patcher is freed instead of the client, the other way in which a window can
// end. Both clients outlive their windows: the patcher is freed after the loop.
TEST(SingleInspector, PatcherAndDefaultsClientsGiveTheirWindows) {
    setup();
    defaults_init();
    t_jpatcher* p = kptest::load_string(kTwo);
    object_attr_setsym(p, S("title"), S("mine"));
    char patchertitle[256];
    snprintf_tr(patchertitle, sizeof patchertitle, str_tr("%s inspector"), jpatcher_get_name(p)->s_name);
    struct Case {
        t_object* client;
        t_rect rect;
        std::string title;
        t_symbol* common;
        t_symbol* toolbar;   // the window's toolbars, as the interface definition groups them
    } cases[] = {{(t_object*)p, {100, 100, 560, 500}, patchertitle, sym_tr_color(), S("patcherinspector")},
                 {defaults_getinstance(), {100, 100, 500, 400}, str_tr("Object Defaults"), S("Patcher"), S("defaultswindow")}};
    for (const Case& c : cases) {
        ASSERT_NE(c.client, nullptr);
        t_singleinspector* w = singleinspector_new(c.client);
        ASSERT_NE(w, nullptr) << c.title;
        t_rect r{};
        jpatcher_get_rect(singleinspector_getpatcher(w), &r);
        EXPECT_EQ(r.x, c.rect.x) << c.title;
        EXPECT_EQ(r.y, c.rect.y) << c.title;
        EXPECT_EQ(r.width, c.rect.width) << c.title;
        EXPECT_EQ(r.height, c.rect.height) << c.title;
        EXPECT_EQ(std::string(object_attr_getsym(singleinspector_getpatcher(w), S("title"))->s_name), c.title);
        EXPECT_EQ(object_attr_getsym(singleinspector_getpatcher(w), S("toolbarid")), c.toolbar) << c.title;
        t_object* tab = singleinspector_gettab(w);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(atom_getsym(((t_tabbox*)tab)->tabs + 1), c.common) << c.title;
        object_free(singleinspector_getpatcher(w));
        for (int i = 0; i < 3; ++i) sched_dequeue();
        EXPECT_EQ(singleinspector_find(c.client), nullptr) << "its window's patcher gone, the window goes " << c.title;
    }
    object_free(p);
}

// Attribute Reference on a row asks the application for the page of the box's class (its
// own page name when the class gives one, else its name), at that attribute.
TEST(InspectorController, AttributeReferenceAsksForTheClassPageAtTheAttribute) {
    Rig r;
    notify(r.v, "enddrag");
    select(r.v, {box(r.p, 1)});
    ASSERT_NE(r.insp(), nullptr);
    object_method(inspectorcontroller_gettab(r.c), S("int"), (void*)(intptr_t)3);
    auto* j = (t_jinspector*)r.insp();
    auto it = j->editors->find(S("size"));
    ASSERT_NE(it, j->editors->end());
    // Static for the same reason as in the tab box test: the handler is a lambda turned into a
    // function pointer by the plus sign.
    static std::vector<std::string> asked;
    asked.clear();
    t_class* c = class_new("kitest_app", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_addmethod(c, (method) + [](t_object*, t_symbol*, long ac, t_atom* av) -> void* {
        std::string line;
        for (long i = 0; i < ac; ++i) line += std::string(i ? " " : "") + atom_getsym(av + i)->s_name;
        asked.push_back(line);
        return nullptr;
    }, "showdoc", A_GIMME, 0);
    class_register(S("nobox"), c);
    auto* app = (t_object*)object_alloc(c);
    // The symbol "kel" leads to the test's object while the call runs. The old object is put back
    // before that one is freed, so the symbol is not left pointing at a freed object.
    t_object* saved = (t_object*)S("kel")->s_thing;
    S("kel")->s_thing = app;
    jinspector_attr_ref(0, it->second);
    S("kel")->s_thing = saved;
    object_free(app);
    // Three symbols joined by spaces: the page named after the class, the word reference and the
    // attribute. For a class called abc this would be "abc.kelref.xml reference size".
    std::string cls = object_classname(jbox_get_object(box(r.p, 1)))->s_name;
    EXPECT_EQ(asked, std::vector<std::string>{cls + ".kelref.xml reference size"});
}
