// Running a search: the full query, the database, and the rows as dictionaries.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "browser/kel_keldb.h"
#include "browser/kel_search.h"
#include "browser/kel_snippet.h"
#include "browser/sqltext.h"

namespace kel::browser {
namespace {
// Stands in for the normal snippet lookup in unibrowser_search_ootd while it is set. When it is
// empty, snippet_exists_forobjectname is asked.
SnippetExistsFn g_snippet_exists;
} // namespace
void set_snippet_exists(SnippetExistsFn fn) { g_snippet_exists = std::move(fn); }
} // namespace kel::browser

namespace {

// Ends with two parentheses still open, one around the whole filter and one around the status
// test. unibrowser_search_dosearch adds to the status test and then closes both.
const char* const kSelect =
    "SELECT DISTINCT _filename, _kind, _type, _typedesc, _added, _created, _modified, _tags, _path, _name, _desc, "
    "_package, _icon FROM _things WHERE (_filename IS NOT NULL AND (_status IS ''";

const char* const kNoDatabase = "browser error: can't open the database.";

} // namespace

KEL_API t_kel_err db_result_to_dictionary(t_db_result* result, t_dictionary* d) {
    if (!d) return -1;
    t_atomarray* rows = atomarray_new(0, nullptr);
    // The array owns its row dictionaries, so freeing the array frees the rows with it.
    atomarray_flags(rows, ATOMARRAY_FLAG_FREECHILDREN);
    long fields = db_result_numfields(result);
    std::vector<t_symbol*> names;
    for (long f = 0; f < fields; ++f) {
        const char* n = db_result_fieldname(result, f);
        names.push_back(gensym(n ? n : ""));
    }
    // Reading starts from the first record, even if the result has been stepped through before.
    db_result_reset(result);
    while (char** rec = db_result_nextrecord(result)) {
        t_dictionary* row = dictionary_new();
        // A null cell is an empty text, so that every row has every column.
        for (long f = 0; f < fields; ++f) dictionary_appendstring(row, names[size_t(f)], rec[f] ? rec[f] : "");
        t_atom a;
        atom_setobj(&a, row);
        atomarray_appendatom(rows, &a);
    }
    // The rows go under "sqlresult", one dictionary per record keyed by column name. A result with
    // no records still gives the key, with an empty array.
    return dictionary_appendatomarray(d, gensym("sqlresult"), reinterpret_cast<t_object*>(rows));
}

KEL_API t_kel_err unibrowser_search_dosearch(const char* text, t_dictionary* result) {
    if (!result) return -1;
    std::string query = kSelect;
    // The project condition is appended inside the status parenthesis left open by kSelect, so it
    // has to come before the next line closes it.
    unibrowser_search_addprojectstatus(query);
    query += ") AND _kind NOT IN ('folder', 'application')) AND ";
    t_linklist* tokens = unibrowser_search_searchstring_to_tokenlist(text);
    // The query so far ends in "AND " and needs a condition from the tokens to be complete SQL, so
    // a text without tokens is refused.
    if (linklist_getsize(tokens) == 0) {
        object_free(tokens);
        return -1;
    }
    t_string* optimized = string_new("");
    t_dictionary* elements = dictionary_new();
    unibrowser_search_optimize(tokens, optimized, elements, nullptr);
    const char* norm = string_getptr(optimized);
    // One trailing space is dropped, so that the text handed back as "optimized" ends with its
    // last term.
    if (norm && *norm && norm[strlen(norm) - 1] == ' ') string_chop(optimized, 1);
    std::string normalised = string_getptr(optimized) ? string_getptr(optimized) : "";
    // Documentation kinds are left out unless the search text itself chooses by kind, collection
    // or date added. A normalised text containing "kind:" skips this extra condition, while a bare
    // word gets it.
    if (normalised.find("kind:") == std::string::npos && normalised.find("collection:") == std::string::npos &&
        normalised.find("lastadded:") == std::string::npos)
        query += std::string(" (_kind NOT IN ") + kel::browser::dockinds + ") AND ";
    t_unibrowser_queryinfo q(tokens, false);
    // The prefix must be complete before parsing; querystring() is read only after the parse has
    // succeeded.
    q.prefix = query;
    long err = -1;
    if (unibrowser_search_parse(q, nullptr) == 0) {
        if (t_database* db = keldb_getdb()) {
            t_db_result* r = nullptr;
            if (db_query_direct(db, &r, q.querystring().c_str()) == 0 && r) {
                db_result_to_dictionary(r, result);
                dictionary_appendstring(result, gensym("optimized"), normalised.c_str());
                dictionary_appenddictionary(result, gensym("elements"), reinterpret_cast<t_object*>(elements));
                // The result dictionary owns the elements from here on. Clearing the pointer keeps
                // the clean-up below from freeing them a second time, while on the failure paths
                // they are still freed there.
                elements = nullptr;
                object_free(r);
                err = 0;
            }
        } else {
            error("%s", kNoDatabase);
        }
    }
    if (elements) object_free(elements);
    object_free(optimized);
    object_free(tokens);
    return err;
}

KEL_API t_kel_err unibrowser_search_ootd(t_dictionary* d) {
    if (!d) return -1;
    std::string q =
        "SELECT _name, _desc FROM _things WHERE _status IS '' AND _kind IS 'object' AND _aliasof IS NULL AND _name IN "
        "(SELECT _name from _things WHERE _kind IS 'reffile' AND _status IS '' AND _package in ('Kel', 'Rux', "
        "'Plenko', 'Kel for Rovi') AND (_path LIKE 'Q09:/docs%'";
    // The second path is added while the path parenthesis is still open. Its LIKE wildcards are
    // escaped, so a "_" in the folder name matches only itself, and the ESCAPE clause names the
    // backslash used for that.
    if (const char* repo = keldb_q09repos())
        q += " OR _path LIKE '" + kel::sqltext::escape_forlike(std::string(repo) + "/kelrux-misc/k5-docs/refpages") +
             "%' ESCAPE '\\'";
    // Closes the path group and then the inner SELECT.
    q += "))";
    t_database* db = keldb_getdb();
    if (!db) {
        error("%s", kNoDatabase);
        return -1;
    }
    t_db_result* r = nullptr;
    if (db_query_direct(db, &r, q.c_str()) != 0 || !r) return -1;
    long n = db_result_numrecords(r);
    // With no matching record the dictionary is left as it was and the call still returns 0, so
    // callers must check for "name".
    if (n > 0) {
        // Seeded by today's local midnight, so the pick stays the same all day.
        time_t now = time(nullptr);
        struct tm lt;
        localtime_r(&now, &lt);
        lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
        // The same seed and the same number of records give the same shuffle, so the order is
        // steady through the day. The pick can still move if records or snippets are added.
        std::mt19937 rng(uint32_t(mktime(&lt)));
        // Each record is tried at most once; without any snippet the first pick stands.
        std::vector<long> order(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i) order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), rng);
        // Example with three records shuffled to 2, 0, 1: if record 2 has no snippet and record 0
        // has one, record 0 is picked. If none has one, record 2 stays.
        long pick = order[0];
        for (long i : order) {
            const char* name = db_result_string(r, i, 0);
            // A null name is given to the hook as an empty text, while the normal lookup is not
            // called for it.
            bool snippet = kel::browser::g_snippet_exists ? kel::browser::g_snippet_exists(name ? name : "")
                                                          : name && snippet_exists_forobjectname(name);
            if (snippet) {
                pick = i;
                break;
            }
        }
        const char* name = db_result_string(r, pick, 0);
        const char* desc = db_result_string(r, pick, 1);
        dictionary_appendstring(d, gensym("name"), name ? name : "");
        dictionary_appendstring(d, gensym("description"), desc ? desc : "");
    }
    object_free(r);
    return 0;
}
