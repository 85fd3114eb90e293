// The inspector box through its table view's client messages, on a model without
// components: rows by category and view, search, frozen names, the Basic analysis,
// value changes as one undo step, the recent file, inspectees refused from a file, and
// the tools on one row.
#include "tests/ui/inspector/inspector_env.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/kel_controller.h"
#include "ui/inspector/inspector_impl.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace kinsp;

namespace {

// gensym hands back the same pointer for the same text, which is why the tests can compare symbols
// with == and use them as keys of the editors map.
t_symbol* S(const char* s) { return gensym(s); }

// Boxes 1 and 2 hold objects of one class and box 3 of another, so 1 with 2 makes a one-class
// selection and 1 with 3 a mixed one.
const char* kThree = R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_other","id":"obj-3","patching_rect":[10,90,60,22]}}]}})";

// An inspector made the way the controller makes one, freed with its patcher.
t_jinspector* make(t_jpatcher* p, std::vector<t_object*> objs, long boxtarget) {
    // Runs on every make, and several tests make two inspectors, so registering the class again
    // has to be harmless.
    jinspector_initclass();
    // objs is a by-value vector that dies when make returns, so the array handed over may be read
    // during this call but not kept. boxtarget is 1 when the targets are boxes and 0 when the
    // patcher itself is inspected.
    return (t_jinspector*)inspector_makeinspector(nullptr, p, (long)objs.size(), objs.data(), nullptr, nullptr, 30, boxtarget,
                                                  0, 0, 1);
}

// The rows shown, section by section: "section:attribute".
std::vector<std::string> shown(t_jinspector* x) {
    std::vector<std::string> out;
    // Sections and rows are fetched by index, so the result keeps the order of the view. The
    // sorting checks depend on that.
    for (long i = 0; i < jdataview_numsections(x->dv); ++i) {
        t_jdv_section* s = jdataview_getnthsection(x->dv, i);
        for (long r = 0; r < jdataview_section_getnumrows(x->dv, s); ++r) {
            // A row's id is the pointer to its editor, which is why the helpers below can pass an
            // editor wherever the view wants a row.
            auto* e = (t_attreditor*)jdataview_id2row(x->dv, s, r);
            out.push_back(std::string(jdataview_section_getname(x->dv, s)->s_name) + ":" + e->name->s_name);
        }
    }
    return out;
}
// Drops order and section, so an attribute shown in two sections counts once. Use shown() where
// either matters.
std::set<std::string> shown_names(t_jinspector* x) {
    std::set<std::string> out;
    // Cuts after the first colon: "kitest_thing:size" gives "size".
    for (const std::string& s : shown(x)) out.insert(s.substr(s.find(':') + 1));
    return out;
}

// Looks in the inspector's editor map and not among the rows on show, so the current view,
// category or search plays no part in what is found. Null when no editor has the name.
t_attreditor* row(t_jinspector* x, const char* name) {
    auto it = x->editors->find(S(name));
    return it == x->editors->end() ? nullptr : it->second;
}

std::string cell(t_jinspector* x, const char* col, t_attreditor* r) {
    // The buffer starts uninitialised, so the view has to write a terminated string even for a
    // column it doesn't know; the "unknown" column check relies on this.
    char buf[512];
    jdataview_getcelltext(x->dv, S(col), r, buf, sizeof buf);
    return buf;
}

// One value change as the table view's editor makes it.
void edit(t_jinspector* x, t_attreditor* r, long v) {
    t_atom a;
    atom_setlong(&a, v);
    // Begin and end bracket the change so that setting the value on several boxes closes as a
    // single undo step. Leaving out the end would leave changeopen set on the inspector.
    jdataview_begincellchange(x->dv, S("value"), r);
    jdataview_setcellvalue(x->dv, S("value"), r, 1, &a);
    jdataview_endcellchange(x->dv, S("value"), r);
}

// Reads a list of symbols as plain strings. The text is copied, so the result outlives the
// dictionary, and a missing key gives an empty vector.
std::vector<std::string> atoms_of(t_dictionary* d, const char* key) {
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<std::string> out;
    if (dictionary_getatoms(d, S(key), &ac, &av) == KEL_ERR_NONE)
        for (long i = 0; i < ac; ++i) out.push_back(atom_getsym(av + i)->s_name);
    return out;
}

std::string upper(std::string s) {
    // The cast is needed because toupper is undefined for a negative char, which bytes above 127
    // can be.
    for (auto& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

} // namespace

TEST(Inspector, TwoBoxesOfOneClassListTheirObjectsSharedAttributesByCategory) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1), (t_object*)box(p, 2)}, 1);
    ASSERT_TRUE(x);
    // The expectations need a view that mixes object attributes such as size with box attributes
    // such as patching_rect.
    jinspector_selectview(x, 3);
    std::set<std::string> names = shown_names(x);
    for (const char* n : {"size", "shade", "depth", "patching_rect"}) EXPECT_TRUE(names.count(n)) << n;
    EXPECT_FALSE(names.count("varname")) << "a box attribute marked unique is left out of a multiple selection";
    EXPECT_FALSE(names.count("secret")) << "invisible attributes are never listed";
    // Sections are in name order and each holds its rows in name order.
    std::vector<std::string> rows = shown(x);
    // One comparison checks both orders, since the section comes first in each string and the
    // attribute after it.
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "sections and rows sorted by name";
    EXPECT_NE(std::find(rows.begin(), rows.end(), "kitest_thing:size"), rows.end()) << "one class: its name is the category";
    // Sorting by the name column orders each section by the editors' own order, both ways.
    for (long fwd : {1L, 0L}) {
        jdataview_sort(x->dv, S("name"), fwd);
        for (long i = 0; i < jdataview_numsections(x->dv); ++i) {
            t_jdv_section* s = jdataview_getnthsection(x->dv, i);
            // Comparing neighbours is enough to prove a section ordered. Starting at 1 skips
            // sections with fewer than two rows.
            for (long r = 1; r < jdataview_section_getnumrows(x->dv, s); ++r) {
                auto* a = (t_attreditor*)jdataview_id2row(x->dv, s, r - 1);
                auto* b = (t_attreditor*)jdataview_id2row(x->dv, s, r);
                // The last argument of attreditor_sort asks for the reverse order, so it is the
                // opposite of fwd.
                EXPECT_TRUE(attreditor_sort(a, b, fwd ? 0 : 1)) << a->name->s_name << " before " << b->name->s_name << " fwd " << fwd;
            }
        }
    }
    // The name column shows the attribute's label, "Size", while attrname shows the raw name,
    // "size".
    EXPECT_EQ(cell(x, "name", row(x, "size")), "Size");
    EXPECT_EQ(cell(x, "value", row(x, "size")), "10");
    EXPECT_EQ(cell(x, "attrname", row(x, "size")), "size");
    EXPECT_EQ(cell(x, "unknown", row(x, "size")), "");
    long len = 0;
    jdataview_getcelltextlength(x->dv, S("name"), row(x, "size"), &len);
    // The length counts the four letters of "Size" without a terminator.
    EXPECT_EQ(len, 4);
    object_free(p);
}

TEST(Inspector, BoxesOfTwoClassesShareOnlyBoxAttributes) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1), (t_object*)box(p, 3)}, 1);
    ASSERT_TRUE(x);
    jinspector_selectview(x, 3);
    std::set<std::string> names = shown_names(x);
    // Objects of both classes do have a size, so it is the difference in class and not a missing
    // attribute that keeps the row out.
    EXPECT_FALSE(names.count("size")) << "object attributes need one class";
    EXPECT_TRUE(names.count("patching_rect"));
    // Walks the editor map rather than the rows, so an object attribute that was made but hidden
    // by the view would be caught too.
    for (auto& [name, e] : *x->editors) EXPECT_FALSE(e->objectattribute) << name->s_name;
    EXPECT_FALSE(x->objlist) << "no object list is kept when no object attribute is shared";
    object_free(p);
}

TEST(Inspector, SearchKeepsRowsWhoseNameOrLabelHoldsTheTextInAnyCase) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    jinspector_selectview(x, 3);
    const size_t all = shown_names(x).size();
    // The search text is upper case and "bgcolor" is lower case, so a case-sensitive match would
    // lose the row.
    jinspector_settextfilter(x, S("COL"));
    std::set<std::string> names = shown_names(x);
    EXPECT_TRUE(names.count("bgcolor"));
    EXPECT_LT(names.size(), all);
    for (const std::string& n : names) {
        // A row may match by its label alone, so the label is read from the first object behind
        // the row and checked beside the name.
        t_object* f = objectlist_getfirst(row(x, n.c_str())->list);
        std::string label = object_attr_getlabel(f, S(n.c_str()))->s_name;
        EXPECT_TRUE(upper(n).find("COL") != std::string::npos || upper(label).find("COL") != std::string::npos) << n;
    }
    jinspector_settextfilter(x, S(""));
    EXPECT_EQ(shown_names(x).size(), all) << "an empty search shows every row again";
    object_free(p);
}

TEST(Inspector, ViewsChooseTheirRowsAndTheTabIsRemembered) {
    init();
    // The recent list is not tied to one inspector, so entries left by another test would show up
    // here. It is cleared again at the end for the same reason.
    jinspector_clearrecent();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    jinspector_selectview(x, 0);
    long basic = 0;
    // Adds the flags up as numbers, which gives the count of basic editors as long as each flag is
    // 0 or 1.
    for (auto& [name, e] : *x->editors) basic += e->basic;
    std::set<std::string> names = shown_names(x);
    EXPECT_EQ((long)names.size(), basic);
    for (const std::string& n : names) EXPECT_TRUE(row(x, n.c_str())->basic) << n;

    // Built-in categories are looked up by their translated names, so the test holds in any
    // interface language. A class category, as below, goes by the plain class name.
    jinspector_selectcategory(x, gensym_tr("Color"));
    names = shown_names(x);
    EXPECT_TRUE(names.count("bgcolor"));
    for (const std::string& n : names)
        EXPECT_EQ(object_attr_geteditortype(objectlist_getfirst(row(x, n.c_str())->list), S(n.c_str())), S("rgba")) << n;

    jinspector_selectcategory(x, S("kitest_thing"));
    names = shown_names(x);
    EXPECT_TRUE(names.count("size") && names.count("depth"));
    EXPECT_FALSE(names.count("patching_rect")) << "a box attribute is not of the object's category";

    // An edit of the object's attribute through the box's inspector shows under Recent.
    jinspector_selectcategory(x, gensym_tr("Recent"));
    EXPECT_TRUE(shown_names(x).empty());
    // The entry is recorded on the object and not on its box; the last argument is 0 for an object
    // attribute and 1 for a box attribute. No inspector is passed, so x has to select a view again
    // before its rows are read.
    jinspector_addrecent(nullptr, obj(p, 1), S("size"), 0);
    jinspector_selectview(x, 2);
    EXPECT_EQ(shown_names(x), (std::set<std::string>{"size"}));

    jinspector_selectview(x, 3);
    // The chosen tab is remembered twice: on the inspected box itself, and for the class of the
    // box, which is newobj and not kitest_thing.
    EXPECT_EQ(object_obex_lookup_symbol((t_object*)box(p, 1), S("inspector_tab")), jinspector_viewname(x, 3));
    EXPECT_EQ(jinspector_classtab(S("newobj")), jinspector_viewname(x, 3));
    jinspector_selectview(x, 0);
    EXPECT_EQ(object_obex_lookup_symbol((t_object*)box(p, 1), S("inspector_tab")), gensym_tr("Basic"));
    jinspector_clearrecent();
    object_free(p);
}

TEST(Inspector, ValueCellsAnswerColoursAsFourAtomsAndMenusWithTheirCurrentItem) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    t_attreditor* bg = row(x, "bgcolor");
    ASSERT_TRUE(bg);
    t_atom av[8];
    // ac goes in as the room in av and comes out as the number of atoms written, so it has to be
    // set back to 8 before each call.
    long ac = 8;
    jdataview_getcellvalue(x->dv, S("value"), bg, &ac, av);
    EXPECT_EQ(ac, 4);
    ac = 8;
    jdataview_getcellvalue(x->dv, S("name"), bg, &ac, av);
    ASSERT_EQ(ac, 1);
    // The name column answers with the label's symbol, not with the attribute name.
    EXPECT_EQ(atom_getsym(av), object_attr_getlabel((t_object*)box(p, 1), S("bgcolor")));
    ac = 8;
    jdataview_getcellvalue(x->dv, S("tool"), bg, &ac, av);
    EXPECT_EQ(ac, 0) << "an unknown column has no atoms";

    t_object* thing = obj(p, 1);
    // x built its editors before this attribute existed, so it has no row for mode. The test
    // therefore makes the list and the editor by hand and has to free both.
    object_addattr_parse(thing, "mode", gensym("symbol"), 0, "b");
    object_attr_addattr_parse(thing, "mode", "enumvals", gensym("atom"), 0, "a b c");
    object_attr_addattr_parse(thing, "mode", "style", gensym("symbol"), 0, "enum");
    t_objectlist* list = objectlist_new(1, &thing);
    t_attreditor* mode = attreditor_new((t_object*)x, list, S("mode"), 1, 1);
    // The start values are ones the right answer can't have, so a call that leaves them untouched
    // fails the checks.
    long n = 0, current = -2;
    t_atom* items = nullptr;
    char* enabled = nullptr;
    jdataview_getcellmenu(x->dv, S("value"), mode, &n, &items, &enabled, &current);
    EXPECT_EQ(n, 3);
    // Menu items count from 0: the value is "b" in "a b c", so the current item is 1.
    EXPECT_EQ(current, 1);
    // The items and the enabled flags are two separate blocks that the caller has to free, and
    // either may be null.
    if (items) sysmem_freeptr(items);
    if (enabled) sysmem_freeptr(enabled);
    // The editor goes before the list it was made on.
    object_free(mode);
    objectlist_free(list);
    object_free(p);
}

TEST(Inspector, BasicTabAnalysis) {
    init();
    t_object* bag = new_bag();
    t_objectlist* list = objectlist_new(1, &bag);
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> editors;   // name, 0 exclusive / 1 box attribute / 2 basic box attribute
        std::set<std::string> basic;
    };
    // A case with more than two basic editors stays as it is. Otherwise exclusive ones are added:
    // varname and three make four, which is enough, while varname and two make only three, so
    // hidden, annotation and color join them but "other" does not. With six exclusive ones and
    // nothing basic, the first five by name are taken and f is left out.
    const Case cases[] = {
        {"more than two basic: exactly those",
         {{"a", 2}, {"b", 2}, {"varname", 2}, {"x1", 0}, {"hidden", 1}, {"color", 1}},
         {"a", "b", "varname"}},
        {"varname and three exclusive",
         {{"varname", 2}, {"e1", 0}, {"e2", 0}, {"e3", 0}, {"hidden", 1}, {"annotation", 1}, {"color", 1}},
         {"varname", "e1", "e2", "e3"}},
        {"varname and two exclusive",
         {{"varname", 2}, {"e1", 0}, {"e2", 0}, {"hidden", 1}, {"annotation", 1}, {"color", 1}, {"other", 1}},
         {"varname", "e1", "e2", "hidden", "annotation", "color"}},
        {"at most five exclusive are marked, by name",
         {{"f", 0}, {"b", 0}, {"d", 0}, {"a", 0}, {"c", 0}, {"e", 0}},
         {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        // A bare struct with nothing set but its editors, so the analysis can't depend on a view,
        // a patcher or a selection. It was not made as an object, so it must not go to
        // object_free.
        t_jinspector x{};
        t_jinspector_editors editors;
        x.editors = &editors;
        for (auto& [name, kind] : c.editors) {
            t_attreditor* e = attreditor_new(nullptr, list, S(name), 1, 0);
            // Both flags are overwritten after the editor is made, so the outcome depends on the
            // table above and not on what the bag says about an attribute of that name.
            e->boxattribute = kind != 0;
            e->basic = kind == 2;
            editors[S(name)] = e;
        }
        jinspector_analyzeattributes(&x);
        std::set<std::string> got;
        for (auto& [name, e] : editors)
            if (e->basic) got.insert(name->s_name);
        EXPECT_EQ(got, c.basic) << c.what;
        // The map holds plain pointers and frees nothing itself. All editors share one list, which
        // is why that is freed after the loop.
        for (auto& [name, e] : editors) object_free(e);
    }
    objectlist_free(list);
    object_free(bag);
}

TEST(Inspector, FrozenAttributeShowsItsFrozenValueInBraces) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    t_attreditor* r = row(x, "size");
    ASSERT_TRUE(r);
    // Freezing has to come before the new value is set, because it captures the value of that
    // moment: 10 is frozen, the live value becomes 20, and the braces show 10.
    objectlist_freeze(r->list, S("size"), 1);
    object_attr_setlong(obj(p, 1), S("size"), 20);
    EXPECT_EQ(cell(x, "name", r), "Size {10}");
    long len = 0;
    jdataview_getcelltextlength(x->dv, S("name"), r, &len);
    // The length must cover the braces too: "Size {10}" is 9 characters, not the 4 of the label.
    EXPECT_EQ(len, (long)std::string("Size {10}").size());
    t_jrgba c{}, ice{}, off{};
    jdataview_getcelltextcolor(x->dv, S("name"), r, &c);
    // The expected colour is looked up by name rather than written out, so the test still holds if
    // that colour is changed.
    jcolor_getcolor(S("iceice"), &ice, &off);
    EXPECT_DOUBLE_EQ(c.red, ice.red);
    EXPECT_DOUBLE_EQ(c.blue, ice.blue);
    object_free(p);
}

TEST(Inspector, EditingTwoBoxesIsOneAttrchangeStepAndThePatcherOnePatcherattrchange) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_object* ctl = jpatcher_get_controller(p);
    t_jinspector* x = make(p, {(t_object*)box(p, 1), (t_object*)box(p, 2)}, 1);
    ASSERT_TRUE(x && ctl);
    t_attreditor* r = row(x, "size");
    ASSERT_TRUE(r);
    edit(x, r, 77);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 77);
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), 77);
    ASSERT_TRUE(jpatchercontroller_topundoname(ctl));
    EXPECT_NE(std::string(jpatchercontroller_topundoname(ctl)).find("attrchange"), std::string::npos)
        << jpatchercontroller_topundoname(ctl);
    // No change may stay open after the edit, or the next one would run on into the same step.
    EXPECT_EQ(x->changeopen, 0);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 10) << "one undo takes back both boxes";
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), 10);

    // The patcher is its own target here, so boxtarget is 0.
    t_jinspector* px = make(p, {(t_object*)p}, 0);
    ASSERT_TRUE(px);
    t_attreditor* g = row(px, "gridsize");
    ASSERT_TRUE(g) << "the patcher's own attributes are listed";
    // gridsize takes two values in one change, which edit() can't send, so the three calls are
    // written out.
    t_atom grid[2];
    atom_setfloat(grid, 31);
    atom_setfloat(grid + 1, 29);
    jdataview_begincellchange(px->dv, S("value"), g);
    jdataview_setcellvalue(px->dv, S("value"), g, 2, grid);
    jdataview_endcellchange(px->dv, S("value"), g);
    ASSERT_TRUE(jpatchercontroller_topundoname(ctl));
    // The longer name matters: "attrchange" is also part of "patcherattrchange", so searching for
    // the short one would not tell this step from a box's step.
    EXPECT_NE(std::string(jpatchercontroller_topundoname(ctl)).find("patcherattrchange"), std::string::npos)
        << jpatchercontroller_topundoname(ctl);
    object_free(p);
}

// What an inspector over a box hears when the box moves: a drag (the controller's
// "moveboxes"), its undo, and a rectangle set by the box's own accessor each name the
// rectangle that changed, so the row showing it is redrawn.
TEST(Inspector, AMovedBoxTellsItsListenersItsRectangleChanged) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_object* ctl = jpatcher_get_controller(p);
    ASSERT_TRUE(ctl);
    t_jbox* b = box(p, 1);
    // The listener has to be attached before the first move, since it hears just what is sent
    // after that.
    Listener heard((t_object*)b);
    t_atom one;
    atom_setobj(&one, b);
    t_rect r{};
    struct Case {
        const char* what;
        std::function<void()> move;
        double x;
    };
    // The cases run in order and build on one another: the box starts at x 10, the drag by 40
    // brings it to 50, the undo returns it to 10, and the accessor puts it at 70.
    const Case cases[] = {
        {"a drag", [&] { jpatchercontroller_moveboxes(ctl, 1, &one, S("patching_rect"), 40, 5); }, 50},
        {"its undo", [&] { jpatchercontroller_undo(ctl); }, 10},
        {"the accessor", [&] {
             t_rect to{70, 10, 60, 22};
             jbox_set_patching_rect(b, &to);
         }, 70},
    };
    for (const Case& c : cases) {
        // Cleared before each move, or the notice from the drag would let the later cases pass
        // without one of their own.
        heard.modified.clear();
        c.move();
        // Reads the position back as well, so a notice sent without a real move fails.
        jbox_get_patching_rect(b, &r);
        EXPECT_EQ(r.x, c.x) << c.what;
        EXPECT_NE(std::find(heard.modified.begin(), heard.modified.end(), "patching_rect"), heard.modified.end())
            << c.what << " named no rectangle";
    }
    object_free(p);
}

TEST(Inspector, RenamingAnInstanceAttributeToItsOwnNameChangesNothing) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    jinspector_tool_addinstance(x, nullptr, nullptr);
    t_attreditor* r = row(x, "untitled_attr_1");
    ASSERT_TRUE(r);
    t_atom a;
    atom_setsym(&a, S("untitled_attr_1"));
    // The new name is already taken by the row itself, so treating it as a clash or as a
    // remove-and-add would lose the row. The same editor pointer must still be there afterwards.
    jdataview_setcellvalue(x->dv, S("name"), r, 1, &a);
    EXPECT_EQ(row(x, "untitled_attr_1"), r);
    atom_setsym(&a, S("weight"));
    jdataview_setcellvalue(x->dv, S("name"), r, 1, &a);
    EXPECT_FALSE(row(x, "untitled_attr_1"));
    // A real rename keeps the editor and moves it to the new key, and the attribute on the box
    // moves with it. The old name must be gone from both places.
    EXPECT_EQ(row(x, "weight"), r);
    EXPECT_TRUE(object_attr_get(box(p, 1), S("weight")));
    EXPECT_FALSE(object_attr_get(box(p, 1), S("untitled_attr_1")));
    object_free(p);
}

TEST(Inspector, RecentFileKeepsBoxAttributesAndTenPerClassNewestFirst) {
    init();
    jinspector_initclass();
    t_jpatcher* p = kptest::load_string(kThree);
    jinspector_clearrecent();
    t_object* thing = obj(p, 1);
    t_object* b = (t_object*)box(p, 1);
    jinspector_addrecent(nullptr, b, S("bgcolor"), 1);
    jinspector_addrecent(nullptr, b, S("varname"), 1);
    jinspector_addrecent(nullptr, b, S("bgcolor"), 1);   // again: moves to the front
    jinspector_addrecent(nullptr, thing, S("size"), 0);
    jinspector_addrecent(nullptr, thing, S("secret"), 0);  // not inspectable: not recorded
    // With size this makes 12 entries for the class. The ten newest are inst_10 down to inst_1, so
    // size and inst_0 fall out.
    for (int i = 0; i < 11; ++i) {
        std::string name = "inst_" + std::to_string(i);
        // Each attribute is added to the object before it is recorded, because one that isn't
        // inspectable, like secret above, is not kept.
        object_addattr_parse(thing, name.c_str(), S("long"), 0, "0");
        jinspector_addrecent(nullptr, thing, S(name.c_str()), 0);
    }
    EXPECT_FALSE(jinspector_isrecent(nullptr, thing, S("secret"), 0));
    EXPECT_TRUE(jinspector_isrecent(nullptr, b, S("varname"), 1));

    std::string dir = kptest::temp_dir();
    short path = path_new_fromposix(dir.c_str());
    // The first argument chooses the direction: 2 writes the recent list into the folder and 1
    // reads it back.
    jinspector_preferences(2, path);
    t_dictionary* d = nullptr;
    ASSERT_EQ(dictionary_read("inspector_recent.kelpref", path, &d), KEL_ERR_NONE);
    EXPECT_EQ(atoms_of(d, "jboxattr"), (std::vector<std::string>{"bgcolor", "varname"}));
    std::vector<std::string> cls = atoms_of(d, "kitest_thing");
    ASSERT_EQ(cls.size(), 10u) << "ten per class";
    EXPECT_EQ(cls.front(), "inst_10");
    EXPECT_EQ(cls.back(), "inst_1");
    object_free(d);

    // Empties the list in memory, so whatever is found after the next read can have come from the
    // file alone.
    jinspector_clearrecent();
    EXPECT_FALSE(jinspector_isrecent(nullptr, thing, S("inst_10"), 0));
    jinspector_preferences(1, path);
    EXPECT_TRUE(jinspector_isrecent(nullptr, thing, S("inst_10"), 0));
    EXPECT_TRUE(jinspector_isrecent(nullptr, b, S("bgcolor"), 1));
    // A new entry after the reading goes in front of the restored ones, which shows that the file
    // order was taken as newest first.
    jinspector_addrecent(nullptr, b, S("hidden"), 1);
    jinspector_preferences(2, path);
    ASSERT_EQ(dictionary_read("inspector_recent.kelpref", path, &d), KEL_ERR_NONE);
    EXPECT_EQ(atoms_of(d, "jboxattr"), (std::vector<std::string>{"hidden", "bgcolor", "varname"}));
    EXPECT_EQ(atoms_of(d, "kitest_thing").front(), "inst_10") << "the order survives the round trip";
    object_free(d);
    jinspector_clearrecent();
    // With an error code, a folder that can't be removed does not throw and end the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    object_free(p);
}

TEST(Inspector, InspecteesInAFileAreRefusedWithoutBeingRead) {
    init();
    jinspector_initclass();
    // Has to exist before the patcher is loaded, because the message it looks for is posted during
    // loading.
    kptest::Capture console;
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"inspector","id":"obj-9","inspectees":[123456789,987654321],"patching_rect":[0,0,200,200]}}]}})");
    ASSERT_TRUE(p);
    t_jbox* made = box(p, 9);
    // Two outcomes are accepted: no box at all, or a box holding an object of some other class.
    EXPECT_TRUE(!made || object_classname(jbox_get_object(made)) != S("inspector")) << "no inspector is made";
    EXPECT_TRUE(console.has("inspector controller only")) << console.all();
    object_free(p);
    // Live objects handed over by name are refused as well: only the controller hands over.
    t_jpatcher* q = kptest::load_string(kThree);
    // This time the number is the address of a live box, so checking that a pointer is valid would
    // not be enough to refuse it. What counts is who asks for the inspector.
    std::string text = R"({"box":{"kelclass":"inspector","inspectees":[)" +
                       std::to_string((t_atom_long)(intptr_t)box(q, 1)) + R"(],"patching_rect":[0,0,200,200]}})";
    t_dictionary* d = dictionary_fromjson(text.c_str());
    ASSERT_TRUE(d);
    t_object* b = newobject_fromdictionary(q, d);
    EXPECT_TRUE(!b || object_classname(jbox_get_object((t_jbox*)b)) != S("inspector"));
    object_free(d);
    object_free(q);
}

TEST(InspectorTools, RevertRestoresTheValueTheBoxHadOnlyOnOneBox) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* one = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(one);
    t_attreditor* r = row(one, "size");
    edit(one, r, 33);
    // The second edit tells two meanings of revert apart: back to the 10 the box had when the
    // inspector was made, or one step back to 33.
    edit(one, r, 44);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 44);
    EXPECT_TRUE(attreditor_changed(r));
    jinspector_tool_revert(one, nullptr, r);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 10);

    t_jinspector* two = make(p, {(t_object*)box(p, 1), (t_object*)box(p, 2)}, 1);
    t_attreditor* r2 = row(two, "size");
    ASSERT_TRUE(r2);
    EXPECT_FALSE(r2->revertvalues) << "a multiple selection has no revert value";
    edit(two, r2, 55);
    // With no revert value stored, the tool must leave both boxes at 55.
    jinspector_tool_revert(two, nullptr, r2);
    EXPECT_EQ(object_attr_getlong(obj(p, 1), S("size")), 55);
    EXPECT_EQ(object_attr_getlong(obj(p, 2), S("size")), 55);
    object_free(p);
}

TEST(InspectorTools, NamedDefaultOfTheOnlyObjectThatHasOneGoesToAll) {
    init();
    t_jpatcher* p = kptest::load_string(R"({"patcher":{"boxes":[
 {"box":{"kelclass":"newobj","text":"kitest_other","id":"obj-1","patching_rect":[10,10,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_thing","id":"obj-2","patching_rect":[10,50,60,22]}},
 {"box":{"kelclass":"newobj","text":"kitest_other","id":"obj-3","patching_rect":[10,90,60,22]}}]}})");
    t_jinspector* x = make(p, {(t_object*)box(p, 1), (t_object*)box(p, 2), (t_object*)box(p, 3)}, 1);
    ASSERT_TRUE(x);
    // Every object starts at 99, so a 10 found later must have been set by the tool.
    for (int i = 1; i <= 3; ++i) object_attr_setlong(obj(p, i), S("size"), 99);
    t_object* objs[3] = {obj(p, 1), obj(p, 2), obj(p, 3)};
    // Boxes of two classes share no object attributes, so x has no size row. The test builds one
    // by hand over the three objects.
    t_objectlist* list = objectlist_new(3, objs);
    t_attreditor* r = attreditor_new((t_object*)x, list, S("size"), 1, 1);
    // Only the middle object has a named default for size, so the tool has to look past the first
    // object to find the value.
    jinspector_tool_settonamedvalue(x, nullptr, r);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(object_attr_getlong(obj(p, i), S("size")), 10) << "the second box's default, on box " << i;
    object_free(r);
    objectlist_free(list);
    object_free(p);
}

TEST(InspectorTools, InstanceAttributesAreNumberedPerInspectorAndOnlyTheyAreRemoved) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    jinspector_tool_addinstance(x, nullptr, nullptr);
    jinspector_tool_addinstance(x, nullptr, nullptr);
    EXPECT_TRUE(row(x, "untitled_attr_1"));
    EXPECT_TRUE(row(x, "untitled_attr_2"));
    EXPECT_TRUE(object_attr_get(box(p, 1), S("untitled_attr_2")));
    // The second inspector is over another box while the first is still open, so a counter shared
    // between them would give 3 here.
    t_jinspector* y = make(p, {(t_object*)box(p, 2)}, 1);
    jinspector_tool_addinstance(y, nullptr, nullptr);
    EXPECT_TRUE(row(y, "untitled_attr_1")) << "a new inspector starts again at 1";

    t_attreditor* size = row(x, "size");
    jinspector_tool_removeinstance(x, nullptr, size);
    // The tool ignores an attribute that belongs to the class: the same editor stays in the map
    // and the object keeps its attribute.
    EXPECT_EQ(row(x, "size"), size) << "an attribute of the class stays";
    EXPECT_TRUE(object_attr_get(obj(p, 1), S("size")));
    // The editor is looked up in the call and not kept in a variable, because it is gone once the
    // tool has run.
    jinspector_tool_removeinstance(x, nullptr, row(x, "untitled_attr_1"));
    EXPECT_FALSE(row(x, "untitled_attr_1"));
    EXPECT_FALSE(object_attr_get(box(p, 1), S("untitled_attr_1")));
    object_free(p);
}

TEST(InspectorTools, ClipboardDictionaryOfAValueAndOfAGradient) {
    init();
    t_atom v[2];
    atom_setlong(v, 3);
    atom_setlong(v + 1, 4);
    t_dictionary* d = jinspector_clipboarddictionary(S("size"), 2, v);
    ASSERT_TRUE(d);
    t_object* attrs = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("attributes"), &attrs), KEL_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(dictionary_getatoms((t_dictionary*)attrs, S("size"), &ac, &av), KEL_ERR_NONE);
    EXPECT_EQ(ac, 2);
    // attrs lies inside d and goes with it, so it is not freed on its own.
    object_free(d);

    t_dictionary* fill = dictionary_new();
    dictionary_appendsym(fill, S("type"), S("gradient"));
    dictionary_appendlong(fill, S("angle"), 270);
    t_atom a;
    // A gradient arrives as one atom holding a dictionary, not as a list of plain values.
    atom_setobj(&a, fill);
    d = jinspector_clipboarddictionary(S("bgfillcolor"), 1, &a);
    ASSERT_TRUE(d);
    ASSERT_EQ(dictionary_getdictionary(d, S("attributes"), &attrs), KEL_ERR_NONE);
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys((t_dictionary*)attrs, &n, &keys);
    // The two entries of fill, type and angle, come out as two separate attributes whose names
    // begin with that of the attribute.
    EXPECT_EQ(n, 2);
    // rfind with position 0 can match at the very start alone, so this is a test for the prefix.
    for (long i = 0; i < n; ++i) EXPECT_EQ(std::string(keys[i]->s_name).rfind("bgfillcolor_", 0), 0u) << keys[i]->s_name;
    if (keys) dictionary_freekeys((t_dictionary*)attrs, n, keys);
    object_free(d);
    object_free(fill);
    // Without values there is nothing to copy, and the answer is null rather than an empty
    // dictionary.
    EXPECT_FALSE(jinspector_clipboarddictionary(S("size"), 0, nullptr));
}

// The table view frees the clue it is handed, so the row's clue must be copies of its own,
// with the flags in the table view's one-byte places.
TEST(Inspector, CellClueIsHandedOverAsOwnedText) {
    init();
    t_jpatcher* p = kptest::load_string(kThree);
    t_jinspector* x = make(p, {(t_object*)box(p, 1)}, 1);
    ASSERT_TRUE(x);
    jinspector_selectview(x, 3);
    struct Case {
        long lookup;
        const char* headline;
        const char* text;
        char ismessage;
    } cases[] = {{0, "Size", "No reference description available", 0}, {1, "inspector", "size", 1}};
    for (const Case& c : cases) {
        x->cluelookupattr = (char)c.lookup;
        // Guard bytes around the flags show a write wider than the table view's char.
        struct {
            // The flags start at 9, which is neither answer, so a flag that isn't written is
            // noticed too.
            char ismessage = 9, guard1 = 7, isuser = 9, guard2 = 7;
        } flags;
        char *h = nullptr, *t = nullptr;
        jdataview_getcellclue(x->dv, S("value"), row(x, "size"), &h, &t, &flags.ismessage, &flags.isuser);
        ASSERT_TRUE(h && t);
        EXPECT_STREQ(h, c.headline);
        EXPECT_STREQ(t, c.text);
        EXPECT_EQ(flags.ismessage, c.ismessage);
        EXPECT_EQ(flags.isuser, 0);
        EXPECT_EQ(flags.guard1, 7);
        EXPECT_EQ(flags.guard2, 7);
        // Freeing both texts in every round also shows that each call hands over new copies;
        // shared text would be freed twice.
        sysmem_freeptr(h);
        sysmem_freeptr(t);
    }
    object_free(p);
}
