// The file browser view through a test assembly: a fake category owner and a model double.
// The layout as a table, results without a kind, the remembered tab with an unknown
// subcategory, the details height 0, the selection kept across a list/grid switch, the click
// screen while a sub-menu shows, and the table of views.
#include "browser/categoryowner.h"
#include "browser/kel_patcherbrowser.h"
#include "browser/kel_photogrid2_juce.h"
#include "browser/kel_results_juce.h"
#include "help/kel_docs.h"
#include "ui/widgets/popups/kel_clickscreen.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "tests/browser/browser_fixture.h"
#include "tests/patcher/patcher_env.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using V = std::vector<std::string>;
using kel::browser::OwnerBase;

// base has to stay the first member: the class is made with sizeof(FakeOwner) on top of OwnerBase,
// and the methods receive the same pointer as a FakeOwner. heard points at the fixture's list and
// is not owned; make() sets it after object_alloc.
struct FakeOwner {
    OwnerBase base;
    V* heard;
    long tabcount;
};
void heard(FakeOwner* x, const std::string& s) { x->heard->push_back(s); }

// With tabcount 3 the labels are Tab0, Tab1 and Tab2. The dictionary is handed over through out,
// and its tab entries are dictionaries that can still be added to.
void* fo_filtertab(FakeOwner* x, t_dictionary** out) {
    std::vector<std::string> labels;
    for (long t = 0; t < x->tabcount; ++t) labels.push_back("Tab" + std::to_string(t));
    *out = kel::browser::tabs_from_labels(labels);
    // The second tab has two subcategories.
    long ac = 0;
    t_atom* av = nullptr;
    // ac > 1 keeps av + 1 inside the tabs, so an owner with a single tab simply gets no
    // subcategories. The append goes to the tab's own dictionary, which *out already holds, so
    // nothing has to be written back.
    if (*out && dictionary_getatoms(*out, gensym("tabs"), &ac, &av) == 0 && ac > 1) {
        t_atom subs[2];
        atom_setsym(subs, gensym("First"));
        atom_setsym(subs + 1, gensym("Second"));
        dictionary_appendatoms((t_dictionary*)atom_getobj(av + 1), gensym("subcategories"), 2, subs);
    }
    return nullptr;
}
// The note "ouc 1 0" means tab 1, subcategory 0, and is how a test sees which row was resolved.
// The category returned, such as Tab1, comes back as the last part of the query the model double
// notes. Any sub other than 0 gives Second.
void* fo_ouc(FakeOwner* x, intptr_t tab, intptr_t sub, t_dictionary** out) {
    heard(x, "ouc " + std::to_string(tab) + " " + std::to_string(sub));
    *out = dictionary_sprintf("@category Tab%ld @subcategory %s", (long)tab, sub ? "Second" : "First");
    return nullptr;
}
// An entry without a file name gives "details of ?" instead of reading a null symbol.
void* fo_makedetails(FakeOwner* x, t_dictionary* entry, const char** text, char* mustfree) {
    t_symbol* f = nullptr;
    dictionary_getsym(entry, gensym("filename"), &f);
    // The text must outlive the call because the caller gets a bare pointer and mustfree 0. The
    // next call overwrites it, so one text is valid at a time.
    static std::string t;
    t = std::string("details of ") + (f ? f->s_name : "?");
    *text = t.c_str();
    *mustfree = 0;
    heard(x, t);
    return nullptr;
}
// Tests read this note as the sign that the browser closed or left the grid, so they clear the
// list before the step they check.
void* fo_close(FakeOwner* x) {
    heard(x, "close");
    return nullptr;
}
// The y is noted as it arrives and then moved down by 10. With view controls it arrives as 54 and
// leaves as 64, which puts the tabs at 64 + 29 = 93.
void* fo_option_layout(FakeOwner* x, t_object*, t_object*, t_object*, double* rect) {
    heard(x, "option_layout " + std::to_string((int)rect[1]));
    rect[1] += 10;
    return nullptr;
}

// Both classes are made on the first call, whichever is asked for, and kept in function statics,
// so each name is registered once however many tests run. Apart from the name they differ in
// option_layout alone.
t_class* owner_class(bool options) {
    auto make = [](const char* name, bool with) {
        t_class* c = kel::browser::owner_class_new(name, sizeof(FakeOwner), nullptr,
                                                   kel::browser::OWNER_DETAILS | kel::browser::OWNER_RESULTSCLASS);
        kel::browser::owner_addmethod(c, "filtertab", (void*)fo_filtertab);
        kel::browser::owner_addmethod(c, "ouc_dictionary", (void*)fo_ouc);
        kel::browser::owner_addmethod(c, "makedetails", (void*)fo_makedetails);
        kel::browser::owner_addmethod(c, "close", (void*)fo_close);
        if (with) kel::browser::owner_addmethod(c, "option_layout", (void*)fo_option_layout);
        class_register(gensym("nobox"), c);
        return c;
    };
    static t_class* plain = make("pbtest_owner", false);
    static t_class* withoptions = make("pbtest_owner_options", true);
    return options ? withoptions : plain;
}

// The model double keeps the queries it was sent.
struct FakeModel {
    // The object header comes first so that the pointer serves as a t_object. queries is borrowed
    // from the fixture and set right after allocation.
    t_object ob;
    V* queries;
};
// A query becomes one string, text|category|tab, for example "metro|pbtest|Tab0". The tab's
// category sits one level down, in the "extra" dictionary. A missing text or category shows as
// "?", a missing tab as "-", while an empty search text leaves nothing before the first bar.
void* fm_query(FakeModel* x, t_dictionary* q) {
    t_symbol *text = nullptr, *category = nullptr;
    dictionary_getsym(q, gensym("text"), &text);
    dictionary_getsym(q, gensym("category"), &category);
    t_object* extra = nullptr;
    dictionary_getdictionary(q, gensym("extra"), &extra);
    t_symbol* tab = nullptr;
    if (extra) dictionary_getsym((t_dictionary*)extra, gensym("category"), &tab);
    x->queries->push_back(std::string(text ? text->s_name : "?") + "|" + (category ? category->s_name : "?") + "|" +
                          (tab ? tab->s_name : "-"));
    return nullptr;
}
t_class* model_class() {
    static t_class* c = [] {
        t_class* k = class_new("pbtest_model", nullptr, nullptr, sizeof(FakeModel), nullptr, 0);
        class_addmethod(k, (method)fm_query, "query", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Each row is a file name and a kind. A null kind leaves the key out altogether, which differs
// from an empty kind. The display name is "shown " plus the file name, so a test can tell which of
// the two was used. The caller gets the dictionary and passes it to give(), which releases it.
t_dictionary* results_of(const std::vector<std::pair<const char*, const char*>>& rows) {
    std::vector<t_atom> av(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        t_dictionary* e = dictionary_new();
        dictionary_appendsym(e, gensym("filename"), gensym(rows[i].first));
        dictionary_appendsym(e, gensym("displayname"), gensym((std::string("shown ") + rows[i].first).c_str()));
        if (rows[i].second) dictionary_appendsym(e, gensym("kind"), gensym(rows[i].second));
        atom_setobj(&av[i], e);
    }
    t_dictionary* d = dictionary_new();
    dictionary_appendatoms(d, gensym("results"), (long)av.size(), av.data());
    return d;
}

// A role without a box gives an empty vector, so the comparison fails with a readable message
// instead of the test reading through null.
std::vector<double> rect_of(t_object* box) {
    if (!box) return {};
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)box, &r);
    return {r.x, r.y, r.width, r.height};
}

// The doubles write into heardlist and queries, which are members and so still exist when TearDown
// frees the doubles. category becomes part of the key for the remembered tab, so a test that
// changes it must do so before make().
class PatcherBrowser : public keltest::BrowserTest {
protected:
    V heardlist, queries;
    FakeOwner* owner = nullptr;
    FakeModel* model = nullptr;
    t_jpatcher* hidden = nullptr;
    t_object* browser = nullptr;
    std::string category = "pbtest";

    // The box classes have to be registered before make(), since the assembly creates its boxes
    // from them. The model is registered under a unique name so that object_notify in give() can
    // reach whoever attached to it.
    void SetUp() override {
        BrowserTest::SetUp();
        kptest::init();
        results_initclass();
        photogrid2_initclass();
        docs_initclasses();   // the details and divider boxes
        clickscreen_initclass();
        patcherbrowser_initclass();
        model = (FakeModel*)object_alloc(model_class());
        model->queries = &queries;
        object_register(gensym("nobox"), symbol_unique(), model);
    }
    // The owner is filled in completely before the assembly receives it, as details height and
    // tabs are asked for from there on. An ASSERT failing in here leaves make() but not the test
    // that called it.
    void make(long detailsheight, long viewcontrols, bool options = false, long tabs = 3, t_object* target = nullptr) {
        owner = (FakeOwner*)object_alloc(owner_class(options));
        kel::browser::owner_setup(&owner->base, 18, 0, "Fakes", "fakes", "kind:fake", "fake");
        owner->base.detailsheight = detailsheight;
        owner->heard = &heardlist;
        owner->tabcount = tabs;
        hidden = kptest::load_string(R"({"patcher":{"rect":[0,0,400,300],"boxes":[],"lines":[]}})");
        ASSERT_NE(hidden, nullptr);
        browser = patcherbrowser_assemble_with((t_object*)hidden, nullptr, target, gensym(category.c_str()), gensym("box"),
                                               &owner->base.ob, &model->ob, viewcontrols);
        ASSERT_NE(browser, nullptr);
    }
    // The browser goes first, then the queue is run while owner and model still exist, so that
    // work put off by the free finds them. A test whose browser has freed itself must set the
    // pointer to null, or it would be freed twice here.
    void TearDown() override {
        if (browser) object_free(browser);
        for (int i = 0; i < 3; ++i) sched_dequeue();
        if (owner) object_free(owner);
        if (model) object_free(model);
    }
    t_object* box(const char* role) { return patcherbrowser_getbox(browser, role); }
    // Takes the dictionary over: callers pass results_of(...) straight in and keep no pointer to
    // it.
    void give(t_dictionary* d) {
        // As the model does: it lets its answer go once the browser has taken it.
        object_notify(model, gensym("results"), d);
        object_release(d);
    }
    // As a view shows a results box: its component, so "selected" works.
    void show(t_object* results) {
        object_method(results, gensym("newpatcherview"), nullptr);
        auto* r = (t_results*)results;
        if (r->component) {
            r->component->setSize(200, 200);
            // A JUCE list keeps its own row count and ignores a selection past it. Without this
            // call a row set right after showing could be dropped.
            r->component->list().updateContent();
        }
    }
};

// The bottom strip is the details height plus 10: with 60, results run from 31 to 230, a height of
// 300 - 31 - 70 = 199. The divider lies one pixel above the details. View controls add a row 24
// high, moving the top from 31 to 55. With options and no view controls the top is 30 + 10 + 29 =
// 69.
TEST_F(PatcherBrowser, TheLayoutPlacesEveryBoxForItsDetailsHeightAndViewControls) {
    using R = std::vector<double>;
    const double W = 400, H = 300;
    struct Case {
        long details, controls;
        bool options;
        const char* role;
        R rect;
    } const cases[] = {
        {60, 0, false, "label", {5, 3, 70, 20}},
        {60, 0, false, "search", {94, 3, W - 97, 22}},
        {60, 0, false, "tabs", {5, 31, 115, H - 31 - 70}},
        {60, 0, false, "results", {120, 31, W - 120, H - 31 - 70}},
        {60, 0, false, "details", {5, H - 60, W - 10, 60}},
        {60, 0, false, "divider", {5, H - 61, W - 10, 1}},
        // No details: parked off the view, the results take the height.
        {0, 1, false, "details", {-100, -100, 10, 10}},
        {0, 1, false, "divider", {-100, -100, 1, 1}},
        {0, 1, false, "results", {120, 55, W - 120, H - 55}},
        {0, 1, false, "gridlabel", {22, 31, 98, 24}},
        {0, 1, false, "listlabel", {142, 31, 98, 24}},
        {0, 1, false, "gridicon", {7, 36, 12, 12}},
        {0, 1, false, "listicon", {127, 36, 12, 12}},
        {0, 1, false, "gridpanel", {0, 31, 120, 24}},
        {0, 1, false, "listpanel", {120, 31, 120, 24}},
        // The owner's options move the top to their rectangle's y plus 29 (54 + 10 + 29).
        {0, 1, true, "tabs", {5, 93, 115, H - 93}},
        {20, 0, true, "results", {120, 69, W - 120, H - 69 - 30}},
    };
    // Details height, view controls and options are given at assembly, so every case needs a
    // browser of its own. It is freed before its owner, and both pointers are cleared so that
    // TearDown does not free them again after the last case.
    for (const Case& c : cases) {
        make(c.details, c.controls, c.options);
        patcherbrowser_layout(browser, W, H);
        EXPECT_EQ(rect_of(box(c.role)), c.rect) << c.role << " details " << c.details << " controls " << c.controls
                                                << " options " << c.options;
        object_free(browser);
        browser = nullptr;
        object_free(owner);
        owner = nullptr;
    }
}

TEST_F(PatcherBrowser, AResultWithoutAKindIsNeitherInsertedNorDragged) {
    make(60, 0);
    // The row without a kind still counts as a result; what it lacks is a drag object.
    give(results_of({{"plain.txt", nullptr}, {"beep.wav", "audiofile"}}));
    long count = 0;
    object_method(browser, gensym("results_count"), &count);
    EXPECT_EQ(count, 2);
    // Starts as something other than null, so the check proves that the method wrote null and did
    // not just leave the variable alone.
    t_object* drag = (t_object*)1;
    object_method(browser, gensym("results_getdrag"), (void*)0, &drag);
    EXPECT_EQ(drag, nullptr);
    // Row numbers travel as pointer-sized arguments, so (void*)1 is row 1, the second result.
    object_method(browser, gensym("results_getdrag"), (void*)1, &drag);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(object_attr_getsym(drag, gensym("dragrole")), gensym("audiofile"));
    t_symbol* name = nullptr;
    object_method(drag, gensym("getname"), &name);
    EXPECT_EQ(name, gensym("beep.wav")) << "an owner without getname leaves the file name";
    // The drag object belongs to whoever asked for it.
    object_free(drag);
    char* text = nullptr;
    // Starts as 1, so reading 0 afterwards shows that the method set it and that the text stays
    // with the browser.
    char mustfree = 1;
    object_method(browser, gensym("results_getitem"), (void*)1, (void*)0, &text, nullptr, nullptr, &mustfree);
    EXPECT_STREQ(text, "shown beep.wav");
    EXPECT_EQ(mustfree, 0);
    // text still points at the previous answer here, so the empty string has to come from this
    // call.
    object_method(browser, gensym("results_getitem"), (void*)7, (void*)0, &text, nullptr, nullptr, &mustfree);
    EXPECT_STREQ(text, "") << "a row past the results";
}

// The row number is an index into the results last given: row 1 is b.kelpat, and its entry is what
// the owner's makedetails receives.
TEST_F(PatcherBrowser, SelectingARowFillsTheDetailsAndRowMinusOneEmptiesThem) {
    make(60, 0);
    give(results_of({{"a.kelpat", "patcher"}, {"b.kelpat", "patcher"}}));
    object_method(browser, gensym("results_itemselected"), (void*)1);
    EXPECT_EQ(heardlist.back(), "details of b.kelpat");
    // Cleared so that an empty list afterwards shows the owner is not asked for details when no
    // row is selected.
    heardlist.clear();
    object_method(browser, gensym("results_itemselected"), (void*)-1);
    EXPECT_TRUE(heardlist.empty());
    EXPECT_EQ(object_attr_getsym(box("details"), gensym("text")), gensym(""));
}

TEST_F(PatcherBrowser, TypedSearchTextIsSentWithTheTabAndRemembered) {
    make(60, 0);
    // initquery selects a row in the tab list, which needs the list's component, so the box is
    // shown first.
    show(box("tabs"));
    object_method(browser, gensym("initquery"));
    ASSERT_FALSE(queries.empty()) << "nothing remembered: the first tab is selected";
    EXPECT_EQ(queries.back(), "|pbtest|Tab0");
    // Stands in for the search field: the changed text arrives as the data of a "searchtext"
    // notice. The selected tab is kept, so only the first part of the query changes.
    object_method(browser, gensym("notify"), gensym("nobox"), gensym("searchtext"), nullptr, gensym("metro"));
    EXPECT_EQ(queries.back(), "metro|pbtest|Tab0");
    t_object* kept = nullptr;
    // The key is made of the browser's category between "patcherbrowser_" and "_selectedtab". kept
    // is still owned by the store and is not freed here.
    ASSERT_EQ(dictionary_getdictionary(patcherbrowser_rememberedtabs(), gensym("patcherbrowser_pbtest_selectedtab"), &kept), 0);
    t_symbol* cat = nullptr;
    dictionary_getsym((t_dictionary*)kept, gensym("category"), &cat);
    EXPECT_EQ(cat, gensym("Tab0"));
}

TEST_F(PatcherBrowser, ARememberedSubcategoryNotAmongTheTabsSelectsTheTabWithTheFirst) {
    // The store of remembered tabs is shared by all browsers, so this test uses a category, and
    // with it a key, that the other tests do not touch.
    category = "pbtest_remember";
    t_dictionary* entry = dictionary_sprintf("@category Tab1 @subcategory Missing @filter osc");
    dictionary_appenddictionary(patcherbrowser_rememberedtabs(), gensym("patcherbrowser_pbtest_remember_selectedtab"),
                                (t_object*)entry);
    make(60, 0);
    show(box("tabs"));
    heardlist.clear();
    // Tab1 is found at index 1, but Missing is neither First nor Second, so the subcategory falls
    // back to 0 and the owner hears "ouc 1 0". The remembered filter becomes the search text and
    // leads the query.
    object_method(browser, gensym("initquery"));
    EXPECT_EQ(patcherbrowser_getsearchtext(browser), gensym("osc"));
    EXPECT_NE(std::find(heardlist.begin(), heardlist.end(), "ouc 1 0"), heardlist.end()) << "tab 1, subcategory 0";
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.back(), "osc|pbtest_remember|Tab1");
    long pending = 0;
    EXPECT_EQ(patcherbrowser_getsubcategory(browser, &pending), 0);
    EXPECT_EQ(pending, -1) << "the pending subcategory is used up";
    // A known subcategory is restored by its index.
    object_attr_setlong(box("tabs"), gensym("selected"), 0);
    // With the list put back on tab 0 and the entry replaced, the second initquery has to move the
    // selection again. Second is at index 1, which gives "ouc 1 1".
    dictionary_deleteentry(patcherbrowser_rememberedtabs(), gensym("patcherbrowser_pbtest_remember_selectedtab"));
    dictionary_appenddictionary(patcherbrowser_rememberedtabs(), gensym("patcherbrowser_pbtest_remember_selectedtab"),
                                (t_object*)dictionary_sprintf("@category Tab1 @subcategory Second"));
    heardlist.clear();
    object_method(browser, gensym("initquery"));
    EXPECT_NE(std::find(heardlist.begin(), heardlist.end(), "ouc 1 1"), heardlist.end());
    char* text = nullptr;
    char mustfree = 0;
    object_method(browser, gensym("filtertab_getitem"), (void*)1, (void*)1, &text, nullptr, nullptr, &mustfree);
    EXPECT_STREQ(text, "Tab1 Second");
    // This label is joined from tab and subcategory, so the caller frees it, unlike the texts of
    // results_getitem. The flag is a local and can still be checked afterwards.
    if (mustfree) sysmem_freeptr(text);
    EXPECT_EQ(mustfree, 1);
}

TEST_F(PatcherBrowser, SwitchingToTheGridAndBackKeepsTheSelectionOnceRefreshed) {
    make(60, 1);
    give(results_of({{"a", "patcher"}, {"b", "patcher"}, {"c", "patcher"}}));
    show(box("results"));
    // Set after show(), since the selection lives in the component. Row 2 is the last of three, so
    // a selection that fell back to the first row would be noticed.
    object_attr_setlong(box("results"), gensym("selected"), 2);
    // Both panel objects are fetched before the first switch and the list's is used after it, so
    // the test also relies on the panels surviving the change of view.
    t_object* listpanel = jbox_get_object((t_jbox*)box("listpanel"));
    t_object* gridpanel = jbox_get_object((t_jbox*)box("gridpanel"));
    object_method(browser, gensym("clickscreen_mousedown"), gridpanel);
    EXPECT_EQ(object_attr_getsym(&owner->base.ob, gensym("results_classname")), gensym("photogrid"));
    EXPECT_EQ(box("tabs"), nullptr) << "the grid has no tab list";
    // Emptied after the switch to the grid, so front() is the first thing the owner hears on the
    // way back.
    heardlist.clear();
    object_method(browser, gensym("clickscreen_mousedown"), listpanel);
    EXPECT_EQ(object_attr_getsym(&owner->base.ob, gensym("results_classname")), gensym("results"));
    EXPECT_EQ(heardlist.front(), "close") << "the owner hears close going back to the list";
    ASSERT_NE(box("results"), nullptr);
    ASSERT_NE(box("tabs"), nullptr);
    // The results box is looked up again and has to be shown again before it can hold a selection;
    // refresh then brings row 2 back.
    show(box("results"));
    object_method(box("results"), gensym("refresh"));
    // A count of 0 and a null pointer ask the attribute to allocate the atoms, which the caller
    // frees below.
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(box("results"), gensym("selected"), &ac, &av);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getlong(av), 2);
    sysmem_freeptr(av);
}

TEST_F(PatcherBrowser, AClickOnTheScreenWhileASubMenuShowsKeepsTheBrowser) {
    make(60, 0);
    heardlist.clear();
    patcherbrowser_setsubmenushowing(browser, 1);
    object_method(browser, gensym("clickinscreen"));
    // Closing is put off to the queue, so the queue must run before an empty list means anything.
    for (int i = 0; i < 3; ++i) sched_dequeue();
    EXPECT_TRUE(heardlist.empty()) << "the browser stays";
    patcherbrowser_setsubmenushowing(browser, 0);
    object_method(browser, gensym("clickinscreen"));
    for (int i = 0; i < 3; ++i) sched_dequeue();
    EXPECT_EQ(heardlist, V{"close"}) << "without the sub-menu a click outside closes it";
    // The browser has freed itself, so TearDown must not do it again.
    browser = nullptr;
}

TEST_F(PatcherBrowser, TheTableFindsTheBrowserOfItsTargetViewUntilEitherGoes) {
    t_object* target = (t_object*)object_alloc(model_class());   // any object stands for the view
    // Registered so that the browser can be told when the target goes.
    object_register(gensym("nobox"), symbol_unique(), target);
    make(60, 0, false, 3, target);
    EXPECT_EQ(patcherbrowser_visiblefortarget(target), browser);
    EXPECT_EQ(patcherbrowser_visiblefortarget(nullptr), nullptr);
    object_free(browser);
    browser = nullptr;
    EXPECT_EQ(patcherbrowser_visiblefortarget(target), nullptr);
    make(60, 0, false, 3, target);
    heardlist.clear();
    object_free(target);
    EXPECT_EQ(patcherbrowser_visiblefortarget(target), nullptr) << "the target's going takes it off at once";
    // At this point the table has forgotten the target but the browser still exists; its own end
    // waits for the queue, which runs next.
    EXPECT_TRUE(heardlist.empty());
    for (int i = 0; i < 3; ++i) sched_dequeue();
    EXPECT_EQ(heardlist, V{"close"}) << "the browser frees itself and its patcher, and the owner hears it";
    browser = nullptr;
}

} // namespace
