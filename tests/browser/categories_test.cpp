// The registry, the shared conditions and helpers, the browser model and "querykind".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "browser/kel_collection.h"
#include "browser/kel_db.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "tests/browser/category_fixture.h"

using namespace keltest;

namespace {

// Runs a condition against the rows and answers the file names it keeps, sorted.
std::vector<std::string> kept(t_database* db, const std::string& condition) {
    // "WHERE 1 " lets the condition be empty or begin with AND. A failed query answers "<error>",
    // so invalid SQL cannot pass for a condition that keeps no rows. The rows are sorted here
    // because the query sets no order.
    std::vector<std::string> out;
    t_db_result* r = nullptr;
    std::string sql = "SELECT _filename FROM _things WHERE 1 " + condition;
    if (db_query_direct(db, &r, sql.c_str()) != 0 || !r) return {"<error>"};
    for (long i = 0; i < db_result_numrecords(r); ++i) out.push_back(db_result_string(r, i, 0));
    object_free(r);
    std::sort(out.begin(), out.end());
    return out;
}

std::string condition(const char* column, const char* text, long flags) {
    char buf[CATEGORYOWNER_CONDITION_MAX];
    // The buffer is filled with x and so holds no terminator. The function has to write one
    // itself, also when the condition is empty, or the conversion to a string would read
    // leftovers.
    std::memset(buf, 'x', sizeof buf);
    categoryowner_setfiltercondition(buf, column, gensym(text), flags);
    return buf;
}

} // namespace

TEST_F(CategoryTest, NameConditionMatchesAsDescribed) {
    // The names come in near pairs, so that a wildcard read by mistake shows: an unescaped "_" in
    // drum_kit would also keep drumXkit.wav, and an unescaped "%" in 100% would also keep
    // 100x.txt.
    add_rows({{{"_filename", "drum_kit.wav"}}, {{"_filename", "drumXkit.wav"}}, {{"_filename", "ab.wav"}},
              {{"_filename", "x.ab.wav"}}, {{"_filename", "xab.wav"}}, {{"_filename", "O'Brien.txt"}},
              {{"_filename", "OBrien.txt"}}, {{"_filename", "100%.txt"}}, {{"_filename", "100x.txt"}},
              {{"_filename", "mydrum.wav"}}});
    struct Case {
        const char* text;
        long flags;
        std::vector<std::string> want;
    };
    // The expected lists are in byte order, as kept sorts them. Capital X comes before the
    // underscore, so drumXkit.wav stands before drum_kit.wav, and O'Brien.txt comes before ab.wav.
    const Case cases[] = {
        {"drum_kit", 0, {"drum_kit.wav"}},                    // "_" is literal
        {"ab", 1, {"ab.wav", "x.ab.wav"}},                   // two letters: start or after a full stop
        {"ab", 0, {"ab.wav"}},                                // without the dot flag only the start
        {"drum", 0, {"drumXkit.wav", "drum_kit.wav", "mydrum.wav"}},   // three or more: anywhere
        {"O'Br", 0, {"O'Brien.txt"}},                         // the quote neither ends the literal nor matches nothing
        {"100%", 0, {"100%.txt"}},                            // "%" is literal
        {"", 0, {"100%.txt", "100x.txt", "O'Brien.txt", "OBrien.txt", "ab.wav", "drumXkit.wav", "drum_kit.wav",
                 "mydrum.wav", "x.ab.wav", "xab.wav"}},
    };
    for (const Case& c : cases) {
        std::string cond = condition("_filename", c.text, c.flags);
        // rfind with position 0 can match only at the start, so this checks that the condition
        // begins with AND and can be appended to a WHERE clause. An empty search text must add
        // nothing at all.
        if (*c.text) EXPECT_EQ(cond.rfind("AND", 0), 0u) << c.text;
        else EXPECT_EQ(cond, "");
        EXPECT_EQ(kept(db, cond), c.want) << "text " << c.text << " flags " << c.flags << ": " << cond;
    }
}

TEST_F(CategoryTest, OverlongSearchTextFindsNothingAndStaysInItsBuffer) {
    add_rows({{{"_filename", "a.wav"}}});
    std::string text(3000, 'a');
    std::string cond = condition("_filename", text.c_str(), 0);
    EXPECT_LT(cond.size(), size_t(CATEGORYOWNER_CONDITION_MAX));
    // An empty list, and not "<error>", means that the condition for the 3000 letters is still
    // valid SQL. A text simply cut at the end of the buffer could leave a quote or bracket open
    // and fail the query.
    EXPECT_EQ(kept(db, cond), std::vector<std::string>{});
}

TEST_F(CategoryTest, FactoryContentCondition) {
    // Each f row is caught by a different one of the three patterns: the Q09 volume, a path
    // starting with "./", and "examples" anywhere in the path. Only u1 passes them all.
    add_rows({{{"_filename", "f1"}, {"_path", "Q09:/sounds"}}, {{"_filename", "f2"}, {"_path", "./extras"}},
              {{"_filename", "f3"}, {"_path", "/home/u/examples/x"}}, {{"_filename", "u1"}, {"_path", "/home/u/s"}}});
    char buf[256];
    categoryowner_setfactorycontentcondition(buf, 1);
    EXPECT_STREQ(buf, "");
    categoryowner_setfactorycontentcondition(buf, 0);
    // The percent signs stay doubled in the finished text. That does no harm in SQL, since two in
    // a row match the same strings as one.
    EXPECT_STREQ(buf, "AND (_path NOT LIKE 'Q09:/%%' AND _path NOT LIKE './%%' AND _path NOT LIKE '%%examples%%')");
    EXPECT_EQ(kept(db, buf), std::vector<std::string>{"u1"});
}

TEST_F(CategoryTest, DescriptionBetweenMarkers) {
    struct Case {
        const char* text;
        const char* want;   // null: no description
    };
    // Both markers are needed, and the spaces around the inner text are dropped. Without a closing
    // marker, or with a null text, no entry is made, which differs from an entry holding an empty
    // string.
    const Case cases[] = {
        {"head ## two words ## tail", "two words"},
        {"##two words##", "two words"},
        {"## only the start", nullptr},
        {"no markers at all", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        t_dictionary* m = dictionary_new();
        categoryowner_append_description(c.text, m);
        if (c.want) EXPECT_EQ(dict_text(m, "description"), c.want) << (c.text ? c.text : "null");
        else EXPECT_FALSE(dictionary_hasentry(m, gensym("description"))) << (c.text ? c.text : "null");
        object_free(m);
    }
    std::string longtext = "## " + std::string(700, 'd') + " ##";
    t_dictionary* m = dictionary_new();
    categoryowner_append_description(longtext.c_str(), m);
    // The 700 letters are cut to the limit of 510 bytes.
    EXPECT_EQ(dict_text(m, "description").size(), 510u);
    object_free(m);
    // Cut where a character ends: "a" and 254 two-byte letters, not half of the 255th.
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += "\xc3\xa9";
    m = dictionary_new();
    categoryowner_append_description(("## a" + letters + " ##").c_str(), m);
    // The letter a and 254 two-byte letters make 1 + 508 = 509 bytes. One more letter would need
    // 511, so the cut falls one byte short of the limit.
    EXPECT_EQ(dict_text(m, "description"), "a" + letters.substr(0, 508));
    object_free(m);
}

TEST_F(CategoryTest, OneOwnerPerCategoryAndNamespace) {
    std::string a = fresh_namespace(), b = fresh_namespace();
    t_object* o1 = owner("browser_objects", a);
    t_object* o2 = owner("browser_objects", b);
    ASSERT_NE(o1, nullptr);
    ASSERT_NE(o2, nullptr);
    EXPECT_NE(o1, o2);
    // The same category and namespace give back the very object made before, while another
    // namespace has its own. Tests that need an owner without earlier state therefore ask for a
    // fresh namespace.
    EXPECT_EQ(owner("browser_objects", a), o1);
    EXPECT_EQ(object_classname(o1), gensym("objects_categoryowner"));
    EXPECT_EQ(owner("browser_shaders", a), nullptr);   // registered in name only
    EXPECT_EQ(owner("nosuchcategory", a), nullptr);
    // Every category the registry knows makes an owner of its class.
    const std::pair<const char*, const char*> all[] = {
        {"browser_objects", "objects_categoryowner"},      {"browser_audio", "audio_categoryowner"},
        {"browser_video", "video_categoryowner"},          {"browser_images", "image_categoryowner"},
        {"browser_snippet", "snippet_categoryowner"},      {"browseglowen", "glowen_categoryowner"},
        {"browsezelk", "zelk_categoryowner"},              {"browsecollections", "collections_categoryowner"},
        {"browser_plugin", "plugin_categoryowner"},        {"browsevormdsp", "vormdsp_categoryowner"},
        {"browsevormplk", "vormplk_categoryowner"},        {"browsevormop_dsp", "vormop_dsp_categoryowner"},
        {"browsevormop_plk", "vormop_plk_categoryowner"}};
    for (auto& [cat, cls] : all) {
        t_object* o = owner(cat, a);
        ASSERT_NE(o, nullptr) << cat;
        // The class name is checked as well as the pointer, so a registry entry tied to the wrong
        // class would be noticed. browser_objects is the one category here whose owner already
        // exists from the lines above.
        EXPECT_EQ(object_classname(o), gensym(cls));
    }
}

TEST_F(CategoryTest, AttributesReadThroughTheKernel) {
    std::string ns = fresh_namespace();
    struct Case {
        const char* category;
        long rowheight;
        const char* label;
        const char* omnistring;
        const char* kind;
        long multiselect;
    };
    const Case cases[] = {
        {"browser_objects", 22, "Objects", "kind:object factory:true", "object", 0},
        {"browser_audio", 22, "Audio", "kind:audio factory:true", "audiofile", 1},
        {"browser_snippet", 20, "Snippets", "kind:snippet factory:true", "snippetfile", 0},
        {"browsezelk", 20, "Zelk", "package:zelk", "patcher", 1},
        {"browser_video", 20, "Videos", "kind:video factory:true", "videofile", 1},
    };
    for (const Case& c : cases) {
        // The owners share one namespace without clashing, since the category is part of what
        // identifies an owner. The values are read by attribute name through the kernel, the way a
        // caller that does not know the class would read them.
        t_object* o = owner(c.category, ns);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(object_attr_getlong(o, gensym("rowheight")), c.rowheight) << c.category;
        EXPECT_EQ(object_attr_getsym(o, gensym("label")), gensym(c.label)) << c.category;
        EXPECT_EQ(object_attr_getsym(o, gensym("omnistring")), gensym(c.omnistring)) << c.category;
        EXPECT_EQ(object_attr_getsym(o, gensym("kind")), gensym(c.kind)) << c.category;
        EXPECT_EQ(object_attr_getlong(o, gensym("multiselect")), c.multiselect) << c.category;
    }
    // The audio owner shows no details area: it has no such attribute.
    EXPECT_EQ(object_attr_get(owner("browser_audio", ns), gensym("detailsheight")), nullptr);
    EXPECT_EQ(object_attr_getlong(owner("browser_objects", ns), gensym("detailsheight")), 60);
    EXPECT_EQ(object_attr_getsym(owner("browsezelk", ns), gensym("prefix")), gensym(".zk"));
}

TEST_F(CategoryTest, QueriesWithinTenMillisecondsGiveOneResults) {
    add_rows({{{"_filename", "a.vormdsp"}, {"_kind", "vormdsp"}}, {{"_filename", "b.vormdsp"}, {"_kind", "vormdsp"}}});
    std::string ns = fresh_namespace();
    // The queries are sent by hand because query() moves the clock past the wait and expects an
    // answer each time, which would hide how two close queries merge.
    auto send = [&](const char* text) {
        t_dictionary* q = dictionary_sprintf("@text %s @category browsevormdsp @classnamespace %s", text, ns.c_str());
        dictionary_appenddictionary(q, gensym("extra"), (t_object*)dictionary_new());
        object_method(model, gensym("query"), q);
        object_free(q);
    };
    send("a.v");
    clock->advance(6);
    sched_dequeue();
    send("b.v");
    clock->advance(9);   // 15 ms after the first, 9 after the second: nothing yet
    sched_dequeue();
    // The first query is already 15 ms old, yet nothing has been sent, so the second one restarted
    // the wait and did not just join it. Two more milliseconds make the second 11 ms old, and its
    // results go out.
    EXPECT_EQ(notifications(), 0);
    clock->advance(2);
    sched_dequeue();
    ASSERT_EQ(notifications(), 1);
    auto r = last_results();
    ASSERT_EQ(r.size(), 1u);
    // Only the later text was searched: a.vormdsp does not appear. The display name is the file
    // name without its extension.
    EXPECT_EQ(r[0].filename, "b.vormdsp");
    EXPECT_EQ(r[0].displayname, "b");
    EXPECT_EQ(r[0].kind, "vormdsp");
    clock->advance(50);
    sched_dequeue();
    // The replaced first query does not turn up late either; the count is still 1 after another 50
    // ms.
    EXPECT_EQ(notifications(), 1);
}

TEST_F(CategoryTest, ResultNamesKeepTheirPunctuation) {
    // The names hold spaces, quotes, a comma, a semicolon and a leading @, some of which are
    // syntax in the @key value texts that dictionary_sprintf reads. A name that was parsed again
    // on its way into the results would come out split or changed.
    const char* files[] = {"a;b, c.vormdsp", "say \"x\".vormdsp", "@kind.vormdsp"};
    for (const char* f : files) add_rows({{{"_filename", f}, {"_kind", "vormdsp"}}});
    auto r = query("browsevormdsp", fresh_namespace(), "");
    // The results are ordered by name, not by insertion: @ sorts before the letters, so the row
    // added last comes first.
    std::vector<std::string> want = {"@kind.vormdsp", "a;b, c.vormdsp", "say \"x\".vormdsp"};
    EXPECT_EQ(names(r), want);
    // The name @kind.vormdsp must not be taken for a kind key and overwrite the real kind.
    for (auto& e : r) EXPECT_EQ(e.kind, "vormdsp") << e.filename;
}

TEST_F(CategoryTest, OwnListWithNoRowsGivesAnEmptyResultsArray) {
    std::string ns = fresh_namespace();
    // The collections owner lists its results itself; no collection of that name.
    t_dictionary* extra = dictionary_sprintf("@category nosuch");
    // query() itself expects exactly one notification, so this also shows that an empty result is
    // still announced. It clones extra, so the test frees its own dictionary.
    auto r = query("browsecollections", ns, "", extra);
    object_free(extra);
    EXPECT_TRUE(r.empty());
}

TEST_F(CategoryTest, UnknownCategorySendsNoResults) {
    // This is sent by hand because query() would fail on the missing notification. The 20 ms are
    // well past the 10 ms wait, so silence means that nothing was sent, not that it is still to
    // come.
    t_dictionary* q = dictionary_sprintf("@text \"\" @category nosuch @classnamespace box");
    object_method(model, gensym("query"), q);
    object_free(q);
    clock->advance(20);
    sched_dequeue();
    EXPECT_EQ(notifications(), 0);
}

TEST_F(CategoryTest, WithoutDatabaseSqlOwnersGiveEmptyResults) {
    add_rows({{{"_filename", "a.vormdsp"}, {"_kind", "vormdsp"}}});
    // The matching row is in the database, so the empty answer can only come from the database
    // being out of reach. The query still has to finish and send its one notification.
    kel::browser::keldb_set_database_for_tests(nullptr);
    auto r = query("browsevormdsp", fresh_namespace(), "");
    EXPECT_TRUE(r.empty());
    kel::browser::keldb_set_database_for_tests(db);
}

TEST_F(CategoryTest, CollectionTestersAndMembership) {
    write(user_dir() + "/mine.kelcoll", R"({"name": "mine", "type": "filelist", "contents": ["a.wav", "b.wav"]})");
    write(user_dir() + "/also.kelcoll", R"({"name": "also", "type": "filelist", "contents": ["a.wav"]})");
    // Membership is answered from what was read at this call, so the collection files have to be
    // written before it.
    categoryowner_reinitializecollections();
    struct Case {
        const char* file;
        const char* collection;
        long want;
    };
    const Case cases[] = {{"a.wav", "mine", 1}, {"b.wav", "mine", 1}, {"b.wav", "also", 0},
                          {"a.wav", "nosuch", 0}, {"pkg.wav", "drums", 1},   // a package's collection counts
                          {"factory.wav", "drums", 0}};                       // the factory file does not
    for (const Case& c : cases)
        EXPECT_EQ(categoryowner_isfileincollection(gensym(c.file), gensym(c.collection)), c.want)
            << c.file << " in " << c.collection;
    t_linklist* l = linklist_new();
    // The list holds symbols, which belong to the symbol table. With this flag, freeing the list
    // leaves them alone.
    linklist_flags(l, OBJ_FLAG_DATA);
    categoryowner_testcollectionmembership(nullptr, gensym("a.wav"), l);
    categoryowner_testcollectionmembership(nullptr, gensym("a.wav"), l);   // once each
    categoryowner_sortcollectionlist(l);
    std::vector<std::string> got;
    for (long i = 0; i < long(linklist_getsize(l)); ++i) got.push_back(((t_symbol*)linklist_getindex(l, i))->s_name);
    // a.wav is in both collections and was tested twice, yet each name is listed once. The order
    // is that of the sort, since mine was written first.
    EXPECT_EQ(got, (std::vector<std::string>{"also", "mine"}));
    object_free(l);
}

TEST_F(CategoryTest, CollectionChangeNotifyRebuildsOnlyForTheManager) {
    write(user_dir() + "/late.kelcoll", R"({"name": "late", "type": "filelist", "contents": ["z.wav"]})");
    categoryowner_reinitializecollections();
    // The file on disk is about to change from z.wav to y.wav without a rebuild. Whether y.wav
    // counts as a member then tells whether a notification caused the files to be read again.
    EXPECT_EQ(categoryowner_isfileincollection(gensym("y.wav"), gensym("late")), 0);
    write(user_dir() + "/late.kelcoll", R"({"name": "late", "type": "filelist", "contents": ["y.wav"]})");
    t_object* other = (t_object*)dictionary_new();
    // A sender other than the manager is ignored, and so is a message from the manager without a
    // collection name. Both answer 0, and the old membership remains until the manager sends the
    // name.
    EXPECT_EQ(categoryowner_handlecollectionnotify(nullptr, other, gensym("modified"), gensym("late")), 0);
    EXPECT_EQ(categoryowner_handlecollectionnotify(nullptr, collection_getmanager(), gensym("modified"), nullptr), 0);
    EXPECT_EQ(categoryowner_isfileincollection(gensym("y.wav"), gensym("late")), 0);
    EXPECT_EQ(categoryowner_handlecollectionnotify(nullptr, collection_getmanager(), gensym("modified"), gensym("late")),
              1);
    EXPECT_EQ(categoryowner_isfileincollection(gensym("y.wav"), gensym("late")), 1);
    object_free(other);
}

namespace {
// The callbacks are plain functions and cannot reach the fixture's members, so the test puts its
// database here before the first execute.
t_database* s_kinddb = nullptr;
long kind_ok(t_object*, t_object** result) {
    // Of the two columns, the first fills the first array of execute and the second fills the
    // other. The ORDER BY fixes which index each row gets.
    return db_query_direct(s_kinddb, result, "SELECT _filename, _name FROM _things ORDER BY _filename");
}
long kind_fail(t_object*, t_object** result) {
    *result = nullptr;
    return -1;
}
} // namespace

TEST_F(CategoryTest, QueryKindExecutes) {
    add_rows({{{"_filename", "one"}, {"_name", "first"}}, {{"_filename", "two"}, {"_name", "second"}}});
    s_kinddb = db;
    int tag = 7;
    t_object* k = querykind_new(gensym("k"), gensym("Kinds"), kind_ok, &tag);
    long n = -1;
    t_symbol** a = nullptr;
    t_symbol** b = nullptr;
    object_method(k, gensym("execute"), &n, &a, &b);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(a[0], gensym("one"));
    EXPECT_EQ(a[1], gensym("two"));
    EXPECT_EQ(b[1], gensym("second"));
    // execute allocates the arrays and the caller frees them. The symbols inside are not the
    // caller's to free.
    sysmem_freeptr(a);
    sysmem_freeptr(b);
    n = -1;
    object_method(k, gensym("execute"), &n, &a, nullptr);   // the second array is optional
    EXPECT_EQ(n, 2);
    sysmem_freeptr(a);
    t_symbol* label = nullptr;
    object_method(k, gensym("getlabel"), &label);
    EXPECT_EQ(label, gensym("Kinds"));
    EXPECT_EQ(querykind_getdata(k), &tag);
    object_free(k);
    t_object* bad = querykind_new(gensym("bad"), gensym("Bad"), kind_fail, nullptr);
    n = -1;
    object_method(bad, gensym("execute"), &n, &a, &b);
    // A failing callback sets the count to 0 rather than leaving the -1, so a caller that loops up
    // to the count reads nothing from the arrays.
    EXPECT_EQ(n, 0);
    object_free(bad);
}
