// Rows outlive the objects that posted them: the console forgets a poster as the
// kernel frees it, wherever its rows are (queued, pending or listed), so no later
// pass reads the freed memory. Run under the address sanitizer this shows a read
// of a freed object at once.
#include "tests/console/console_fixture.h"
#include "app/kel_patcherclasses.h"
#include "patcher/jpatcher.h"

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
