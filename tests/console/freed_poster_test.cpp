// Rows outlive the objects that posted them: the console forgets a poster as the
// kernel frees it, wherever its rows are (queued, pending or listed), so no later
// pass reads the freed memory. Run under the address sanitizer this shows a read
// of a freed object at once.
#include "tests/console/console_fixture.h"
#include "app/kel_patcherclasses.h"
#include "patcher/jpatcher.h"
#include "data/dictionary.h"
#include "data/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct FreedPoster : keltest::ConsoleTest {
    static void SetUpTestSuite() {
        keltest::ConsoleTest::SetUpTestSuite();
        kel_patcherclasses_init();
    }
    static long rows_naming(t_object* o) {
        long n = 0;
        for (long i = 0; i < kelwindow_rowcount(); ++i) n += kelwindow_row(i)->obj == o;
        return n;
    }
    static const t_postrow* row_with(const char* part) {
        for (long i = 0; i < kelwindow_rowcount(); ++i)
            if (std::string(kelwindow_row(i)->text).find(part) != std::string::npos) return kelwindow_row(i);
        return nullptr;
    }
};

TEST_F(FreedPoster, RowsForgetTheirPosterWhereverTheyWait) {
    t_class* k = keltest::plain_class("freed_poster_plain");
    struct Case {
        const char* name;
        bool flush_before_free;   // the row is in the list, else still queued
        bool partial;             // a partial line waits as the pending row
    };
    const Case cases[] = {{"listed", true, false}, {"queued", false, false}, {"pending", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelwindow_clear();
        t_object* o = (t_object*)object_alloc(k);
        ASSERT_NE(o, nullptr);
        if (c.partial) console_poststring(o, 1, POSTROW_PARTIAL | POSTROW_SHOW, "half a line");
        else object_error(o, "about to go");
        if (c.flush_before_free) kelwindow_flush();
        object_free(o);
        // A new poster of the same class may take the same address: the old rows stay its own.
        t_object* fresh = (t_object*)object_alloc(k);
        kelwindow_flush();
        const t_postrow* r = row_with(c.partial ? "half a line" : "about to go");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->obj, nullptr);
        EXPECT_STREQ(r->refname->s_name, "freed_poster_plain");   // the name stays readable
        EXPECT_EQ(rows_naming(fresh), 0);
        EXPECT_EQ(kelwindow_hasobject(fresh), 0);
        EXPECT_EQ(kelwindow_classcount(gensym("freed_poster_plain")), 1);
        t_postrow* all[1] = {kelwindow_row(0)};
        kelwindow_delete(1, all);
        EXPECT_EQ(kelwindow_classcount(gensym("freed_poster_plain")), 0);   // deleting still uncounts
        object_free(fresh);
    }
}

// The index of objects that posted (the console's object filter) forgets a poster freed
// after its rows went: cleared or deleted first, they left nothing else to tell it.
TEST_F(FreedPoster, TheObjectIndexForgetsAPosterWhoseRowsWentFirst) {
    t_class* k = keltest::plain_class("freed_poster_gone_rows");
    struct Case {
        const char* name;
        void (*drop_rows)();
    };
    const Case cases[] = {
        {"cleared", [] { kelwindow_clear(); }},
        {"deleted", [] {
             std::vector<t_postrow*> all;
             for (long i = 0; i < kelwindow_rowcount(); ++i) all.push_back(kelwindow_row(i));
             kelwindow_delete((long)all.size(), all.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelwindow_clear();
        t_object* o = (t_object*)object_alloc(k);
        ASSERT_NE(o, nullptr);
        object_post(o, "soon gone");
        kelwindow_flush();
        ASSERT_EQ(kelwindow_hasobject(o), 1);
        c.drop_rows();
        ASSERT_EQ(kelwindow_rowcount(), 0);
        object_free(o);
        EXPECT_EQ(kelwindow_hasobject(o), 0);
        const std::vector<t_object*> listed = kelwindow_objectlist();   // reads every listed object
        EXPECT_EQ(std::count(listed.begin(), listed.end(), o), 0);
    }
}

// A read document's containers are mostly freed without the free hooks: one that posted
// is still forgotten by its rows, wherever it sat in the document.
TEST_F(FreedPoster, ContainersOfAReadDocumentThatPostedAreForgotten) {
    static const char text[] = "{ \"box\" : { \"id\" : \"obj-1\", \"rect\" : [ 1.0, 2.0 ] }, "
                               "\"list\" : [ { \"n\" : 1 } ] }";
    struct Case {
        const char* name;
        const char* outer;   // the document's entry, or null for the document itself
        const char* inner;   // an entry of that one's, or null
        bool first_element;  // the first element of the array reached
    };
    const Case cases[] = {
        {"the document", nullptr, nullptr, false},
        {"a nested dictionary", "box", nullptr, false},
        {"an array in a nested dictionary", "box", "rect", false},
        {"a dictionary in an array", "list", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kelwindow_clear();
        t_jsonreader* r = jsonreader_new();
        t_atom doc;
        ASSERT_EQ(jsonreader_parse_length(r, text, (long)sizeof text - 1, &doc), 0);
        object_free(r);
        t_object* o = doc.a_w.w_obj;
        for (const char* key : {c.outer, c.inner}) {
            if (!key) continue;
            t_atom v;
            ASSERT_EQ(dictionary_getatom((t_dictionary*)o, gensym(key), &v), 0) << key;
            o = v.a_w.w_obj;
        }
        if (c.first_element) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms((t_atomarray*)o, &ac, &av);
            ASSERT_GT(ac, 0);
            o = av[0].a_w.w_obj;
        }
        object_post(o, "a container posting");
        kelwindow_flush();
        ASSERT_EQ(rows_naming(o), 1);
        object_free(doc.a_w.w_obj);
        EXPECT_EQ(kelwindow_hasobject(o), 0);
        const t_postrow* row = row_with("a container posting");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->obj, nullptr);
    }
    kelwindow_clear();
}

// The loader names the box it refuses for nesting too deep and frees it at once.
TEST_F(FreedPoster, TooDeepSubpatcherLeavesARowWithoutItsFreedBox) {
    const int depth = 65;
    std::string s = "{\"patcher\":";
    for (int i = 0; i < depth; i++) s += "{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p\",\"patcher\":";
    s += "{}";
    for (int i = 0; i < depth; i++) s += "}}]}";
    s += "}";
    t_jpatcher* p = jpatcher_load_text(s.data(), s.size(), "deep");
    ASSERT_NE(p, nullptr);
    kelwindow_flush();
    object_free(p);
    kelwindow_flush();
    const t_postrow* r = row_with("subpatchers nested deeper than 64 levels are not loaded");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->obj, nullptr);
    for (long i = 0; i < kelwindow_rowcount(); ++i) EXPECT_EQ(kelwindow_row(i)->obj, nullptr) << kelwindow_row(i)->text;
}

} // namespace
