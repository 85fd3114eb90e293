// Every SQL owner's query, given hostile search texts and hostile tab choices, is SQL the
// database runs (a broken literal would only show as an empty list).
#include <gtest/gtest.h>

#include "browser/kel_db.h"
#include "tests/browser/category_fixture.h"

using namespace keltest;

namespace {

// Covers quotes, backslashes, LIKE wildcards, comment marks, a statement separator, a newline, a
// non-ASCII letter, and texts of one and two characters.
const char* const kHostile[] = {
    "O'Brien", "'", "''", "a\\b", "\\", "100%_x", "x'); DROP TABLE _things; --", "\"q\"", "%%", "_", "ab", "a",
    "caf\xc3\xa9", "/*", "*/ --", "\n", "a;b",
};

const char* const kCategories[] = {
    "browser_objects", "browser_audio", "browser_images", "browser_video",   "browser_snippet",
    "browsezelk",      "browseglowen",  "browser_plugin", "browsevormdsp",   "browsevormplk",
};

} // namespace

// Runs 10 categories by 17 texts by 4 tabs, 680 combinations. The failure message prints the
// category, text, tab and SQL, so a single bad one can be reproduced.
TEST_F(CategoryTest, OwnerQueriesStaySqlForHostileTextsAndTabs) {
    std::string ns = fresh_namespace();
    for (const char* category : kCategories) {
        t_object* o = owner(category, ns);
        ASSERT_NE(o, nullptr) << category;
        object_method(model, gensym("basequery"), gensym(category), gensym(ns.c_str()));
        for (const char* text : kHostile) {
            for (const char* tab : {"", "O'Brien", "a\\b", "100%_x"}) {
                t_dictionary* extra = dictionary_new();
                // An empty tab leaves the dictionary without keys, which tests the query with no
                // tab chosen. A new dictionary for each query keeps a tab from carrying over.
                if (*tab) {
                    dictionary_appendsym(extra, gensym("category"), gensym(tab));
                    dictionary_appendsym(extra, gensym("subcategory"), gensym(tab));
                }
                char* sql = nullptr;
                object_method(o, gensym("query"), gensym(text), extra, &sql);
                // An owner may give no SQL for a combination; that is skipped, not counted as a
                // failure.
                if (sql) {
                    t_db_result* r = nullptr;
                    EXPECT_EQ(db_query_direct(db, &r, sql), 0) << category << " text [" << text << "] tab [" << tab
                                                               << "]\n" << sql;
                    if (r) object_free(r);
                }
                object_free(extra);
            }
        }
    }
}
