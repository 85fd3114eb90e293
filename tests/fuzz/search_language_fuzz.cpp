// Fuzz target: any search text must tokenize, normalise and build a condition with
// no crash, leak or undefined behaviour, and whatever condition comes out must be
// one SQL statement the database accepts: a value never ends its literal early.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/kel_search.h"
#include "kernel/kel.h"

namespace {

void quiet(t_object*, long, long, const char*) {}

sqlite3* g_db = nullptr;

void setup() {
    obex_init();
    kel_set_post_sink(quiet);
    unibrowser_search_initclass();
    sqlite3_open(":memory:", &g_db);
    sqlite3_db_config(g_db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_exec(g_db,
                 "CREATE TABLE _things (_thing_id INTEGER PRIMARY KEY NOT NULL, _filename TEXT, _path TEXT, "
                 "_kind TEXT, _type TEXT, _typedesc TEXT, _added TEXT, _created TEXT, _modified TEXT, _tags TEXT, "
                 "_name TEXT, _desc TEXT, _package TEXT, _icon TEXT, _status TEXT DEFAULT '', _filtertext TEXT);"
                 "CREATE TABLE _environment (_environment_id INTEGER PRIMARY KEY NOT NULL, _key TEXT, _value TEXT);",
                 nullptr, nullptr, nullptr);
}

// Limits of the engine (nesting depth, pattern size) may refuse a valid text; a syntax error may not.
bool acceptable_refusal(const char* message) {
    for (const char* m : {"too large", "too deep", "stack overflow", "too complex", "too big", "too many"})
        if (strstr(message, m)) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup(), true);
    (void)ready;
    if (size > 4096) size = 4096;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();   // the search field hands over zero-terminated text
    t_linklist* tokens = unibrowser_search_searchstring_to_tokenlist(text.c_str());
    t_string* normalised = string_new("");
    t_dictionary* elements = dictionary_new();
    unibrowser_search_optimize(tokens, normalised, elements, nullptr);
    t_unibrowser_queryinfo q(tokens, false);
    q.prefix = "SELECT _filename FROM _things WHERE ";
    if (unibrowser_search_parse(q, nullptr) == 0) {
        std::string sql = q.querystring();
        sqlite3_stmt* st = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(g_db, sql.c_str(), int(sql.size()), &st, &tail);
        if (rc != SQLITE_OK && !acceptable_refusal(sqlite3_errmsg(g_db))) {
            fprintf(stderr, "refused: %s\n%s\n", sqlite3_errmsg(g_db), sql.c_str());
            abort();
        }
        if (rc == SQLITE_OK) {
            for (; tail && *tail; ++tail)
                if (!strchr(" \t\r\n", *tail)) {
                    fprintf(stderr, "more than one statement:\n%s\n", sql.c_str());
                    abort();
                }
            while (sqlite3_step(st) == SQLITE_ROW) {}
        }
        sqlite3_finalize(st);
    }
    object_free(elements);
    object_free(normalised);
    object_free(tokens);
    return 0;
}
