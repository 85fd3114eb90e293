// The "obc" box in a view, over a small catalogue of its own: the filter's categories in
// order ("Basic" first), an empty filter's nothing, clicks (Alt names the row to the box's
// clients), double clicks asking for one, opening and closing categories, and a closed
// category staying closed when a refill moves it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "browser/kel_objdata.h"
#include "files/kel_path.h"
#include "projects/kel_packages.h"
#include "tests/ui/view/view_fixture.h"
#include "ui/view/kel_obc.h"

using namespace viewtest;
namespace fs = std::filesystem;

namespace {

// Four objects make five rows, because metro stands in two categories: Basic holds apple and
// metro, Audio only cycle, Timing metro and zed. Leaving out cycle therefore empties Audio, and
// zed covers an object with an empty digest.
const char* kCatalogue = R"({
  "metro": {"digest": "ticks", "category": ["Timing", "Basic"]},
  "cycle": {"digest": "osc", "category": ["Audio"]},
  "apple": {"digest": "a", "category": ["Basic"]},
  "zed": {"digest": "", "category": ["Timing"]}
})";

// Messages received by the watcher, in order. It is shared by all tests, so SetUp clears it, and a
// test clears it again before a step whose messages it checks.
std::vector<std::string> s_news;
void* watcher_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    std::string m = msg->s_name;
    // data is read as a symbol for these two messages only; for others just the name is kept,
    // since their data may be of another type. An Alt click on zed is logged as "iconaltclicked
    // zed".
    if ((msg == gensym("iconaltclicked") || msg == gensym("action")) && data) m += std::string(" ") + ((t_symbol*)data)->s_name;
    s_news.push_back(m);
    return nullptr;
}
t_object* watcher_new() {
    // The class is registered on the first call only; later calls just make another object of it.
    static t_class* c = [] {
        t_class* k = class_new("obctest_watcher", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// Filters: every class, none, all but "cycle".
long keep_all(void*, t_symbol*, t_symbol*, long, t_symbol*) { return 1; }
long keep_none(void*, t_symbol*, t_symbol*, long, t_symbol*) { return 0; }
// gensym gives one pointer per name, so comparing pointers compares names.
long keep_but_cycle(void*, t_symbol* name, t_symbol*, long, t_symbol*) { return name != gensym("cycle"); }

// The position doesn't choose a row: the tests hand the row number to the list separately.
juce::MouseEvent click(juce::Component* c, juce::ModifierKeys mods, int clicks) {
    juce::Point<float> p(5, 5);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0, 0, 0, 0, 0, c, c,
                            juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
}

// Gives each test a view with one obc box and a watcher attached to it. A test calls filter() to
// refill the box and then reads the result through the helpers. The address of an entry in
// x->categories is the list's key for that section, so it has to be looked up again after a
// refill.
class Obc : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // Runs once per process and keeps its result, so a failed load fails the SetUp of every
        // later test too.
        static bool catalogued = [] {
            std::string app = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/obc-test-app";
            fs::create_directories(app + "/resources/interfaces");
            // The temporary stream is destroyed at the end of this statement, which closes the
            // file, so the catalogue is complete on disk before objdata_init runs.
            std::ofstream(app + "/resources/interfaces/obj-qlookup.json") << kCatalogue;
            // The application path points at the test folder only while the packages and the
            // catalogue are loaded, and is reset right after.
            path_setapppath_posix(app.c_str());
            packages_path_build();
            long err = objdata_init();
            path_setapppath_posix(nullptr);
            return err == 0;
        }();
        ASSERT_TRUE(catalogued);
        obc_initclass();
        show("{\"patcher\":{\"rect\":[0,0,300,300],\"boxes\":[{\"box\":{\"kelclass\":\"obc\",\"id\":\"obj-1\","
             "\"patching_rect\":[0,0,200,280]}}],\"lines\":[]}}",
             300, 300);
        x = (_obc*)box("obj-1");
        ASSERT_NE(x, nullptr);
        ASSERT_NE(x->component, nullptr);
        watcher = watcher_new();
        object_attach_byptr_register(watcher, x, gensym("box"));
        s_news.clear();
    }
    void TearDown() override {
        // TearDown runs even when an assertion stopped SetUp, possibly before there was a watcher.
        // x must be the box the watcher is attached to at this point.
        if (watcher) {
            object_detach_byptr(watcher, x);
            object_free(watcher);
        }
        CanvasTest::TearDown();
    }
    void filter(t_objdata_test fn) { object_method(x, gensym("performfilter"), (void*)fn, nullptr, (void*)0, (void*)0, nullptr); }
    std::vector<std::string> categories() {
        // Starting at -1 exposes a call that writes nothing: n == 0 would be false while names is
        // still null, and the check below fails.
        long n = -1;
        t_symbol** names = nullptr;
        object_method(x, gensym("getcategories"), &n, &names);
        std::vector<std::string> out;
        for (long i = 0; i < n; ++i) out.push_back(names[i]->s_name);
        // The array is the caller's to free; the symbols in it are not.
        if (names) sysmem_freeptr(names);
        EXPECT_EQ(n == 0, names == nullptr) << "an array only with categories";
        return out;
    }
    // Counts only the rows of open categories: with Timing's two rows closed, 3 of the 5 remain.
    long count() { return (long)(intptr_t)object_method(x, gensym("count")); }
    // An unknown name records a failure, so that EXPECT_FALSE(open(...)) can't pass on a misspelt
    // category.
    bool open(const char* category) {
        for (t_atom_long i = 0; i < x->categorycount; ++i)
            if (x->categories[i].name == gensym(category)) return x->categories[i].open != 0;
        ADD_FAILURE() << "no category " << category;
        return false;
    }
    HierarchicalListBox& list() { return *x->component->list; }
    // The flat row of a category's item.
    int row_of(const char* category, int item) {
        for (t_atom_long i = 0; i < x->categorycount; ++i)
            if (x->categories[i].name == gensym(category)) {
                int r = -1;
                list().sectionAndRowToRow(x->categories + i, item, r);
                return r;
            }
        return -1;
    }
    _obc* x = nullptr;
    t_object* watcher = nullptr;
};

TEST_F(Obc, MadeFromADictionaryWithItsDefaults) {
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("obc"), 0, nullptr), nullptr);
    EXPECT_EQ(x->selectedname, gensym(""));
    EXPECT_EQ(x->dragrole, gensym("object"));
    t_object* b = newobject_sprintf(patcher, "@kelclass obc");
    ASSERT_NE(b, nullptr);
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)b, &r);
    EXPECT_EQ(r.width, 100);
    EXPECT_EQ(r.height, 100);
    jpatcher_deleteobj(patcher, (t_jbox*)b);
}

TEST_F(Obc, AFilterMatchingNothingLeavesNoCategories) {
    // Filled first, so that the empty result below comes from the second filter and not from a box
    // that never had rows.
    filter(keep_all);
    ASSERT_FALSE(categories().empty());
    filter(keep_none);
    EXPECT_TRUE(categories().empty());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(list().getNumRows(), 0);
}

TEST_F(Obc, CategoriesComeBasicFirstThenByNameWithTheirObjectsByName) {
    filter(keep_all);
    // Plain alphabetical order would put Audio ahead of Basic.
    EXPECT_EQ(categories(), (std::vector<std::string>{"Basic", "Audio", "Timing"}));
    EXPECT_EQ(count(), 5) << "apple, metro; cycle; metro, zed";
    struct Case {
        const char* category;
        int item;
        const char* name;
        const char* digest;
    } cases[] = {{"Basic", 0, "apple", "a"}, {"Basic", 1, "metro", "ticks"}, {"Audio", 0, "cycle", "osc"},
                 {"Timing", 1, "zed", ""}};
    for (const Case& c : cases) {
        juce::Image icon;
        juce::String name, detail;
        void* s = nullptr;
        for (t_atom_long i = 0; i < x->categorycount; ++i)
            if (x->categories[i].name == gensym(c.category)) s = x->categories + i;
        x->component->model->getSectionItem(s, c.item, icon, nullptr, name, detail);
        EXPECT_EQ(name, c.name) << c.category << " " << c.item;
        EXPECT_EQ(detail, c.digest) << c.category << " " << c.item;
    }
}

TEST_F(Obc, ClicksNameTheRowAndAltAndDoubleClicksTellTheClients) {
    filter(keep_all);
    // The cases share one box and depend on their order. The third sends a double click with no
    // single click before it, so the selection stays on zed from the second case although the row
    // is metro's.
    struct Case {
        const char* what;
        const char* category;
        int item;
        juce::ModifierKeys mods;
        int clicks;
        const char* selected;
        std::vector<std::string> news;
    } cases[] = {
        {"a click", "Audio", 0, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1, "cycle", {}},
        {"an Alt click", "Timing", 1, juce::ModifierKeys(juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier),
         1, "zed", {"iconaltclicked zed"}},
        {"a double click", "Basic", 1, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 2, "zed",
         {"action makeone"}},
    };
    for (const Case& c : cases) {
        s_news.clear();
        int row = row_of(c.category, c.item);
        ASSERT_GE(row, 0) << c.what;
        if (c.clicks == 2) list().listBoxItemDoubleClicked(row, click(&list(), c.mods, 2));
        else list().listBoxItemClicked(row, click(&list(), c.mods, 1));
        std::vector<std::string> news;
        // Attribute notices are dropped by their prefix, leaving only the click messages to
        // compare exactly.
        for (auto& n : s_news)
            if (n.rfind("attr_modified", 0) != 0) news.push_back(n);
        EXPECT_EQ(news, c.news) << c.what;
        t_symbol* name = nullptr;
        object_method(x, gensym("getname"), &name);
        EXPECT_EQ(name, gensym(c.selected)) << c.what;
    }
    // Selecting a row through the list names it too.
    list().selectRow(row_of("Basic", 0));
    EXPECT_EQ(x->selectedname, gensym("apple"));
}

TEST_F(Obc, DisclosingOpensOneCategoryOrAllAndAnUnknownNameChangesNothing) {
    filter(keep_all);
    // Opening one category this way closes the others, so the count falls from 5 to Audio's single
    // row.
    object_method(x, gensym("disclosecategory"), gensym("Audio"));
    EXPECT_FALSE(open("Basic"));
    EXPECT_TRUE(open("Audio"));
    EXPECT_FALSE(open("Timing"));
    EXPECT_EQ(count(), 1);
    EXPECT_FALSE(s_news.empty()) << "countchanged";
    s_news.clear();
    object_method(x, gensym("disclosecategory"), gensym("Nothing"));
    EXPECT_TRUE(s_news.empty());
    EXPECT_TRUE(open("Audio"));
    EXPECT_FALSE(open("Basic"));
    object_method(x, gensym("disclosecategory"), gensym(""));
    for (const char* c : {"Basic", "Audio", "Timing"}) EXPECT_TRUE(open(c)) << c;
    EXPECT_EQ(count(), 5);
    // Audio was already open and sends nothing; only Basic and Timing report a change.
    EXPECT_EQ(std::count(s_news.begin(), s_news.end(), "countchanged"), 2) << "two categories opened";
}

TEST_F(Obc, AClosedCategoryStaysClosedWhenARefillMovesIt) {
    filter(keep_all);
    void* timing = nullptr;
    for (t_atom_long i = 0; i < x->categorycount; ++i)
        if (x->categories[i].name == gensym("Timing")) timing = x->categories + i;
    ASSERT_NE(timing, nullptr);
    list().setHeaderOpen(timing, false);
    EXPECT_EQ(count(), 3);
    // Without cycle, Audio disappears and Timing moves from index 2 to 1. A state kept by index
    // would give Timing the open state of Audio. The pointer in timing is out of date from here
    // on.
    filter(keep_but_cycle);
    EXPECT_EQ(categories(), (std::vector<std::string>{"Basic", "Timing"})) << "Timing moved up";
    EXPECT_FALSE(open("Timing"));
    EXPECT_TRUE(open("Basic"));
    EXPECT_EQ(count(), 2) << "only Basic's rows show";
    // The state outlives the view: a new box over the same catalogue finds Timing closed.
    object_method(x, gensym("freepatcherview"), view);
    EXPECT_EQ(x->component, nullptr);
    // Detached while x is still the old box, and attached again once x is the new one, because
    // TearDown detaches the watcher from whatever x holds.
    object_detach_byptr(watcher, x);
    show("{\"patcher\":{\"rect\":[0,0,300,300],\"boxes\":[{\"box\":{\"kelclass\":\"obc\",\"id\":\"obj-2\","
         "\"patching_rect\":[0,0,200,280]}}],\"lines\":[]}}",
         300, 300);
    auto* y = (_obc*)box("obj-2");
    ASSERT_NE(y, nullptr);
    x = y;
    object_attach_byptr_register(watcher, x, gensym("box"));
    filter(keep_all);
    EXPECT_FALSE(open("Timing"));
    EXPECT_TRUE(open("Audio"));
    // Opened again, as the other tests expect to find it.
    object_method(x, gensym("disclosecategory"), gensym(""));
    object_method(x, gensym("freepatcherview"), view);
}

} // namespace

// The list a view was given goes with that view (and with it the list box and its model).
TEST_F(Obc, TheListGoesWithItsView) {
    // A SafePointer turns null when its component is deleted, so it tells a deleted list from one
    // the box has merely let go of.
    juce::Component::SafePointer<juce::Component> shown(x->component);
    ASSERT_NE(shown.getComponent(), nullptr);
    object_free(view);
    // Cleared so that nothing later, TearDown included, reaches the freed view through it.
    view = nullptr;
    EXPECT_EQ(x->component, nullptr);
    EXPECT_EQ(shown.getComponent(), nullptr) << "the view's list was left behind";
}
