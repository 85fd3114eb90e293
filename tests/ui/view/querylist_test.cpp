// The "querylist" box in a view over a source of its own: thirteen categories in their
// order, filters of at most 63 characters that replace each other, headers only for
// categories with passing items, the class names of poly and pfft abstractions, the
// selection published as "selectedname", and a double click handed on as "fakedrag".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/kel_querylist.h"
#include "help/kel_refbar.h"
#include "tests/ui/view/view_fixture.h"
#include "patcher/kel_jdrag.h"

using namespace viewtest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Appends pairs of item name and class name and returns 0, or another value on failure. A category
// it does not know yields nothing and still succeeds. The poly and pfft items are given the plain
// class "patcher" on purpose, so a test can see that the list replaces it.
long fake_source(t_symbol* category, std::vector<std::pair<t_symbol*, t_symbol*>>& out) {
    std::string c = category->s_name;
    if (c == "objects")
        for (const char* n : {"apple", "banana", "abba", "cherry"}) out.push_back({sym(n), sym(n)});
    else if (c == "midi")
        for (const char* n : {"midiin", "midiout"}) out.push_back({sym(n), sym(n)});
    else if (c == "poly abstractions")
        out.push_back({sym("voice"), sym("patcher")});
    else if (c == "pfft abstractions")
        out.push_back({sym("spectral"), sym("patcher")});
    else if (c == "audio") {
        // Added before the failure is reported, so an empty category shows that the entry was
        // thrown away, not that there was none.
        out.push_back({sym("lost"), sym("lost")});
        return -1;   // a failing source leaves its category empty
    }
    return 0;
}

// What the watcher heard, oldest first. It outlives a test, so SetUp clears it, and tests clear it
// again just before the step they look at.
std::vector<std::string> s_news;
// Records each message's name. For "fakedrag" alone the data is read as a drag, and the item count
// and the first item's name are added, as in "fakedrag 1 cherry"; other messages may carry data of
// another type, so theirs is left alone.
void* watcher_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    std::string m = msg->s_name;
    if (msg == sym("fakedrag") && data) {
        auto* d = (t_jdrag*)data;
        m += " " + std::to_string(jdrag_itemcount(d));
        if (auto* o = (t_objectinfo*)jdrag_getobject(d, 0)) m += std::string(" ") + o->name->s_name;
    }
    s_news.push_back(m);
    return nullptr;
}
t_object* watcher_new() {
    // Registered once for the process; later tests only allocate a new watcher.
    static t_class* c = [] {
        t_class* k = class_new("querylisttest_watcher", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

// Builds an event at (5, 5) in the component with the given number of clicks. No pointer moves: it
// is handed straight to the model's click methods.
juce::MouseEvent click(juce::Component* c, int clicks) {
    juce::Point<float> p(5, 5);
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0, 0, 0, 0, 0, c, c, juce::Time::getCurrentTime(), p,
                            juce::Time::getCurrentTime(), clicks, false);
}

class QueryListBox : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        kel::querylist::reset_for_tests();
        // Set before the class is prepared and the box is made, so that the list never fills from
        // the real source.
        kel::querylist::set_source_for_tests(fake_source);
        querylist_initclass();
        show("{\"patcher\":{\"rect\":[0,0,300,300],\"boxes\":[{\"box\":{\"kelclass\":\"querylist\",\"id\":\"q\","
             "\"patching_rect\":[0,0,200,280]}}],\"lines\":[]}}",
             300, 300);
        x = (t_querylist*)box("q");
        ASSERT_NE(x, nullptr);
        ASSERT_NE(x->component, nullptr);
        watcher = watcher_new();
        // Attached last, so that an assertion failing above leaves watcher null and TearDown has
        // nothing to detach.
        object_attach_byptr_register(watcher, x, sym("box"));
        s_news.clear();
    }
    // The watcher lets go of the box while the box still exists, since the base class takes the
    // view down afterwards. The source is put back and the lists are emptied after that, because
    // both are shared by the whole process.
    void TearDown() override {
        if (watcher) {
            object_detach_byptr(watcher, x);
            object_free(watcher);
        }
        CanvasTest::TearDown();
        kel::querylist::set_source_for_tests(nullptr);
        kel::querylist::reset_for_tests();
    }
    void contains(const char* t) { typedmess((t_object*)x, sym("perform_filter_contains"), 1, atom(t)); }
    void startswith(const char* t) { typedmess((t_object*)x, sym("perform_filter_startswith"), 1, atom(t)); }
    // There is only one atom, overwritten by the next call, so the pointer must be used at once,
    // as the two filter helpers do.
    t_atom* atom(const char* t) {
        atom_setsym(&a, sym(t));
        return &a;
    }
    QueryList& model() { return *x->component->model; }
    // Searches by header name. A wrong name marks the test as failed but does not stop it, and the
    // caller gets null.
    void* section(const char* name) {
        for (int i = 0; i < model().getNumSections(); ++i)
            if (model().getSectionHeaderName(model().getSectionAtIndex(i)) == name) return model().getSectionAtIndex(i);
        ADD_FAILURE() << "no category " << name;
        return nullptr;
    }
    // Reads the rows through the same model calls a list view would use, so filtered items do not
    // appear and row numbers count passing items only.
    std::vector<std::string> rows(const char* category) {
        std::vector<std::string> out;
        void* s = section(category);
        for (int r = 0; r < model().getNumRowsForSection(s); ++r) {
            juce::Image icon;
            juce::String name, description;
            model().getSectionItem(s, r, icon, nullptr, name, description);
            out.push_back(name.toStdString());
        }
        return out;
    }
    t_querylist* x = nullptr;
    t_object* watcher = nullptr;
    t_atom a{};
};

TEST_F(QueryListBox, ThirteenCategoriesInOrderWithHeadersOnlyWhereItemsPass) {
    long n = -1;
    t_symbol** names = nullptr;
    object_method(x, sym("getcategories"), &n, &names);
    ASSERT_EQ(n, 13);
    const char* want[13] = {"objects",           "abstractions",      "dsp code generator", "plenko code generator", "plenko abstractions",
                            "rux abstractions",  "poly abstractions", "pfft abstractions",  "clippings",             "patchers",
                            "rovi",              "midi",              "audio"};
    for (int i = 0; i < 13; ++i) EXPECT_STREQ(names[i]->s_name, want[i]);
    // The array was allocated for the caller, who frees it; the names themselves are symbols and
    // stay.
    sysmem_freeptr(names);
    // The source's own order is kept: "abba" comes after "banana", so the list does not sort.
    EXPECT_EQ(rows("objects"), (std::vector<std::string>{"apple", "banana", "abba", "cherry"}));
    EXPECT_TRUE(model().isSectionHeaderVisible(section("midi")));
    // This one is hidden because its source has no items, the next because its source failed; both
    // end up the same way.
    EXPECT_FALSE(model().isSectionHeaderVisible(section("rovi")));
    EXPECT_FALSE(model().isSectionHeaderVisible(section("audio"))) << "a failing source leaves its category empty";
    EXPECT_EQ(model().headerText(section("midi")).toStdString(), "midi (2)");
    EXPECT_EQ(model().getRowHeight(), 22);
    EXPECT_EQ(model().getSectionDefaultShowingItemCount(section("objects")), 10);
    object_method(x, sym("scrolltocategory"), sym("no such category"));   // does nothing
    object_method(x, sym("scrolltocategory"), sym("midi"));
}

TEST_F(QueryListBox, FiltersReplaceEachOtherAndKeepAtMost63Characters) {
    // Each step sets one filter and finds the one before it gone. Prefix "a" leaves "apple" and
    // "abba"; "b" then lets "banana" in, which the old prefix would have kept out. An empty text
    // passes everything: four objects and two midi items.
    struct Step {
        bool prefix;
        const char* text;
        std::vector<std::string> objects;
        long midi;
    } steps[] = {
        {true, "a", {"apple", "abba"}, 0},
        {false, "b", {"banana", "abba"}, 0},   // the contains filter alone counts, whatever the first letter
        {true, "", {"apple", "banana", "abba", "cherry"}, 2},
        {false, "midi", {}, 2},
        {true, "A", {}, 0},                    // case counts
    };
    for (const Step& s : steps) {
        if (s.prefix) startswith(s.text);
        else contains(s.text);
        EXPECT_EQ(rows("objects"), s.objects) << s.text;
        EXPECT_EQ(kel::querylist::category_count(sym("midi")), s.midi) << s.text;
        EXPECT_EQ(model().isSectionHeaderVisible(section("objects")), !s.objects.empty()) << s.text;
    }
    // Longer than the limit, so the text is cut to its first 63 characters rather than refused.
    std::string eighty(80, 'x');
    contains(eighty.c_str());
    EXPECT_EQ(std::string(x->contains), std::string(63, 'x'));
    // Without an argument the prefix becomes empty. It also replaces the long contains filter,
    // which matched nothing, so all four objects are back.
    typedmess((t_object*)x, sym("perform_filter_startswith"), 0, nullptr);
    EXPECT_STREQ(x->startswith, "");
    EXPECT_EQ(rows("objects").size(), 4u);
}

TEST_F(QueryListBox, PolyAndPfftAbstractionsKeepTheirOwnClassNames) {
    // Whatever the source says, the two patcher kinds name their own classes.
    EXPECT_EQ(rows("poly abstractions"), (std::vector<std::string>{"voice"}));
    EXPECT_EQ(kel::querylist::item_classname(sym("poly abstractions"), 0), sym("poly_patcher"));
    EXPECT_EQ(kel::querylist::item_classname(sym("pfft abstractions"), 0), sym("pfft_patcher"));
    EXPECT_EQ(kel::querylist::item_classname(sym("objects"), 1), sym("banana"));
    // The index is past the four objects, which gives null rather than a neighbouring item.
    EXPECT_EQ(kel::querylist::item_classname(sym("objects"), 9), nullptr);
}

TEST_F(QueryListBox, ASelectionIsPublishedAndADoubleClickIsHandedOnAsADrag) {
    void* s = section("objects");
    // Row 1 of the unfiltered list: "apple" is 0 and "banana" is 1.
    model().selectedRowsChangedInSection(s, 1);
    EXPECT_EQ(x->selectedname, sym("banana"));
    // Only "cherry" starts with "c", so it moves from row 3 to row 0.
    startswith("c");
    model().sectionItemClicked(section("objects"), 0, click(x->component, 1));
    EXPECT_EQ(x->selectedname, sym("cherry")) << "rows count passing items only";
    // The selections above may have been heard too; only what the double click sends should
    // remain.
    s_news.clear();
    model().sectionItemDoubleClicked(section("objects"), 0, click(x->component, 2));
    ASSERT_FALSE(s_news.empty());
    EXPECT_EQ(s_news.back(), "fakedrag 1 cherry");
    s_news.clear();
    // The filter is still on and leaves a single row, so row 5 does not exist.
    model().sectionItemDoubleClicked(section("objects"), 5, click(x->component, 2));
    EXPECT_TRUE(s_news.empty()) << "no row, no drag";
}

TEST(QueryListSource, KelsOwnSourceSortsTheBoxClassesByKind) {
    // Without the fixture the environment has to be prepared here, and the source is called
    // directly, with neither a box nor fake_source involved.
    view_env();
    std::vector<std::pair<t_symbol*, t_symbol*>> objects, audio, rovi, clippings;
    EXPECT_EQ(kel::querylist::default_source(gensym("objects"), objects), 0);
    EXPECT_EQ(kel::querylist::default_source(gensym("audio"), audio), 0);
    EXPECT_EQ(kel::querylist::default_source(gensym("rovi"), rovi), 0);
    EXPECT_EQ(kel::querylist::default_source(gensym("plenko abstractions"), clippings), 0);
    EXPECT_FALSE(objects.empty());
    EXPECT_TRUE(clippings.empty());
    for (auto& [name, cls] : audio) EXPECT_EQ(std::string(name->s_name).back(), '~') << name->s_name;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the name begins with "rovi.".
    for (auto& [name, cls] : rovi) EXPECT_EQ(std::string(name->s_name).rfind("rovi.", 0), 0u) << name->s_name;
    // Strictly less, so the names are both sorted and free of duplicates. The comparison is by
    // character code, where capitals come before small letters.
    for (size_t i = 1; i < objects.size(); ++i) EXPECT_LT(std::string(objects[i - 1].first->s_name), std::string(objects[i].first->s_name));
    bool has_comment = false;
    for (auto& [name, cls] : objects) has_comment |= name == gensym("comment");
    EXPECT_TRUE(has_comment);
}

} // namespace
