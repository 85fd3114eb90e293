// Recent and favourite object names: the order and limit rules of the lists, the
// coalesced save into the simple preferences, and restoring saved lists.
#include "patcher_env.h"

#include "data/atomarray.h"
#include "patcher/kel_boxservices.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "tests/support/temp_home.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

// The preferences and the collections outlive a single test, because the suite is set up only
// once. A test must therefore either use a collection of its own or allow for what ran before it.
class ObjectNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The temporary home comes first, so that whatever the two calls below look up under the
        // home directory is looked up there.
        keltest::make_temp_home("kel-objnames");
        init();
        simpleprefs_init();
    }
    // A save still queued by the previous test would otherwise run in the middle of this one and
    // change the shared preferences.
    void SetUp() override { drain(); }
    static void drain() {
        // The number of passes is fixed, so work that needs more than four calls stays in the
        // queue.
        for (int i = 0; i < 4; ++i) sched_dequeue();
    }
    // A collection of its own for each test, so tests do not share lists.
    t_objectcollection* fresh() {
        // The test's name becomes the kind, so this must be called from inside a running test. The
        // kind is kept because the saved key is built from it, as "box|" and the kind.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        kind = gensym(info->name());
        return objectcollection_lookup(gensym("box"), kind);
    }
    // Reads the live list in the collection, not the saved one. A list that was never made gives
    // an empty vector, just like one without entries.
    static std::vector<std::string> names(t_objectcollection* c, const char* list) {
        std::vector<std::string> v;
        t_object* a = nullptr;
        if (dictionary_getatomarray(c->lists, gensym(list), &a) != 0 || !a) return v;
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms((t_atomarray*)a, &ac, &av);
        for (long i = 0; i < ac; ++i) v.push_back(atom_getsym(av + i)->s_name);
        return v;
    }
    // Counts down to match the newest-first order of the lists: numbered(2, 21) starts at "n21"
    // and ends at "n2".
    static std::vector<std::string> numbered(int from, int to) {
        std::vector<std::string> v;
        for (int i = to; i >= from; --i) v.push_back("n" + std::to_string(i));
        return v;
    }
    t_symbol* kind = nullptr;
};

} // namespace

TEST_F(ObjectNames, InsertingKeepsTheMostRecentFirst) {
    struct Case {
        std::vector<const char*> added;
        std::vector<long> changed;
        std::vector<std::string> recent;
    };
    // A name counts as changed when the order changes, not only when it is new. In the second row
    // the list is c, b, a before "a" comes again; it moves to the front and the call returns 1. In
    // the first row "metro" is already in front, so the second call returns 0.
    const Case cases[] = {
        {{"metro", "metro"}, {1, 0}, {"metro"}},
        {{"a", "b", "c", "a"}, {1, 1, 1, 1}, {"a", "c", "b"}},
        {{"a", "", "b"}, {1, 0, 1}, {"b", "a"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // The trace above takes n before it is raised here, so the number in a failure message is
        // also the number in the collection's kind.
        auto* coll = objectcollection_lookup(gensym("box"), gensym(("case" + std::to_string(n++)).c_str()));
        ASSERT_NE(coll, nullptr);
        for (size_t i = 0; i < c.added.size(); ++i)
            EXPECT_EQ(objectcollection_insert_limited(coll, gensym("recent"), gensym(c.added[i])), c.changed[i]) << i;
        EXPECT_EQ(names(coll, "recent"), c.recent);
    }
}

TEST_F(ObjectNames, RecentHoldsTwentyAndFavoritesGrow) {
    t_objectcollection* c = fresh();
    // One name more than the list holds: adding "n21" pushes out "n1" and leaves "n21" down to
    // "n2".
    for (int i = 1; i <= 21; ++i) objectcollection_insert_limited(c, gensym("recent"), gensym(("n" + std::to_string(i)).c_str()));
    EXPECT_EQ(names(c, "recent"), numbered(2, 21)) << "the oldest goes";
    // A name already in the full list moves to the front; nobody else is lost.
    objectcollection_insert_limited(c, gensym("recent"), gensym("n10"));
    // Still twenty names: "n10" first, then "n21" to "n11", then "n9" to "n2". A move must not
    // drop the last entry the way a new name does.
    std::vector<std::string> expect = {"n10"};
    for (int i = 21; i >= 2; --i)
        if (i != 10) expect.push_back("n" + std::to_string(i));
    EXPECT_EQ(names(c, "recent"), expect);
    // Indexes start at zero, so the last of twenty names is at 19. A name that has been pushed out
    // gives -1.
    EXPECT_EQ(objectcollection_getindex(c, gensym("recent"), gensym("n2")), 19);
    EXPECT_EQ(objectcollection_getindex(c, gensym("recent"), gensym("n1")), -1);
    // Thirty names go well past the limit of the recent list, and all of them must stay.
    for (int i = 1; i <= 30; ++i) objectcollection_insert_limited(c, gensym("favorite"), gensym(("n" + std::to_string(i)).c_str()));
    EXPECT_EQ(names(c, "favorite"), numbered(1, 30));
}

TEST_F(ObjectNames, SavesAreCoalescedAndOnlyForChanges) {
    t_objectcollection* c = fresh();
    t_dictionary* prefs = simpleprefs_dictionary();
    ASSERT_NE(prefs, nullptr);
    // Walks the saved form level by level: "objectcollection", then the key with the bar, then the
    // list. Each missing level returns its own marker, so a failure shows how far the saved data
    // reached.
    auto saved_list = [&]() -> std::vector<std::string> {
        t_object* all = nullptr;
        t_object* one = nullptr;
        if (dictionary_getdictionary(prefs, gensym("objectcollection"), &all) != 0) return {"(none)"};
        std::string key = std::string("box|") + kind->s_name;
        if (dictionary_getdictionary((t_dictionary*)all, gensym(key.c_str()), &one) != 0) return {"(no key)"};
        t_object* a = nullptr;
        if (dictionary_getatomarray((t_dictionary*)one, gensym("recent"), &a) != 0) return {"(no list)"};
        std::vector<std::string> v;
        long ac = 0;
        t_atom* av = nullptr;
        atomarray_getatoms((t_atomarray*)a, &ac, &av);
        for (long i = 0; i < ac; ++i) v.push_back(atom_getsym(av + i)->s_name);
        return v;
    };
    objectcollection_addtext(gensym("box"), kind, gensym("recent"), gensym("line"));
    objectcollection_addtext(gensym("box"), kind, gensym("recent"), gensym("metro"));
    // Only the full list is ruled out here. Which marker comes back depends on whether an earlier
    // test has already saved other collections.
    EXPECT_NE(saved_list(), (std::vector<std::string>{"metro", "line"})) << "saved before the queue ran";
    drain();
    EXPECT_EQ(saved_list(), (std::vector<std::string>{"metro", "line"}));
    // The same name again changes nothing and saves nothing.
    dictionary_deleteentry(prefs, gensym("objectcollection"));
    objectcollection_addtext(gensym("box"), kind, gensym("recent"), gensym("metro"));
    drain();
    EXPECT_EQ(saved_list(), (std::vector<std::string>{"(none)"}));
    // Deleting the saved entry leaves the live lists as they were.
    EXPECT_EQ(names(c, "recent"), (std::vector<std::string>{"metro", "line"}));
}

TEST_F(ObjectNames, AnObjectAddsItsClassName) {
    t_objectcollection* c = objectcollection_lookup(gensym("box"), gensym("newobj"));
    t_object* o = (t_object*)object_new_typed(gensym("box"), gensym("kptest_add"), 0, nullptr);
    ASSERT_NE(o, nullptr);
    objectcollection_addobject(gensym("box"), gensym("favorite"), o);
    // The object is freed before the list is read, so the entry has to be the class name and must
    // not depend on the object.
    object_free(o);
    // This pair of names is not unique to the test, so only the front entry is checked.
    EXPECT_EQ(names(c, "favorite").front(), "kptest_add");
}

TEST_F(ObjectNames, RestoringRecreatesTheSavedCollections) {
    t_dictionary* prefs = simpleprefs_dictionary();
    t_dictionary* all = dictionary_new();
    // Builds one saved collection in the shape that saving produces: a key that leads to a
    // dictionary with a "recent" array. Nothing is freed here, since each array goes into its
    // dictionary and each dictionary into the one above it.
    auto add = [&](const char* key, std::vector<const char*> words) {
        t_dictionary* one = dictionary_new();
        std::vector<t_atom> av(words.size());
        for (size_t i = 0; i < words.size(); ++i) atom_setsym(&av[i], gensym(words[i]));
        dictionary_appendatomarray(one, gensym("recent"), (t_object*)atomarray_new(long(av.size()), av.data()));
        dictionary_appenddictionary(all, gensym(key), (t_object*)one);
    };
    add("restored|newobj", {"zl", "coll"});
    add("nobar", {"lost"});
    add("jit|kind|more", {"x"});   // split at the first bar only
    dictionary_appenddictionary(prefs, gensym("objectcollection"), (t_object*)all);
    // The text before the first bar and the text after it become the two names of the lookup, so
    // "jit|kind|more" gives "jit" and "kind|more". The words keep their saved order; inserting
    // them one by one from the front would turn "zl", "coll" around.
    objectcollection_restore();
    EXPECT_EQ(names(objectcollection_lookup(gensym("restored"), gensym("newobj")), "recent"),
              (std::vector<std::string>{"zl", "coll"}));
    EXPECT_EQ(names(objectcollection_lookup(gensym("jit"), gensym("kind|more")), "recent"), (std::vector<std::string>{"x"}));
    drain();
}
