// The file database interface. No index stands behind it, so the entries answer
// fixed results; the two that work are the path form and the folder listing.
#include <cstring>
#include <string>

#include "browser/kel_keldb.h"
#include "browser/sqltext.h"
#include "data/atomarray.h"
#include "files/kel_fileformat.h"
#include "files/kel_files_hooks.h"
#include "files/kel_path.h"

namespace {
// Empty means no repository: keldb_q09repos then answers null, so a caller tests the pointer and
// not the text.
char g_repos[MAX_PATH_CHARS] = "";
long g_progress = -1;
t_database* g_test_db = nullptr;
} // namespace

namespace kel::browser {
// The pointer is borrowed and not freed here; until a test hands one over, keldb_getdb answers
// null.
void keldb_set_database_for_tests(t_database* db) { g_test_db = db; }
} // namespace kel::browser

KEL_API t_database* keldb_getdb(void) { return g_test_db; }
KEL_API const char* keldb_q09repos(void) { return g_repos[0] ? g_repos : nullptr; }
KEL_API t_symbol* keldb_getpath(void) { return gensym(""); }
KEL_API t_object* keldb_getlistener(void) { return nullptr; }
KEL_API int32_t keldb_getstate(void) { return -1; }
KEL_API long keldb_getprogress(void) { return g_progress; }
KEL_API void keldb_new(void) {
    // The database follows the search folders of the path cache.
    files_hooks()->search_folder_added = [](short id) { keldb_addfolder(id); };
    // Stored directly since it returns void, whereas keldb_addfolder returns a long that the
    // lambda above drops.
    files_hooks()->search_folder_removed = keldb_removefolder;
}
KEL_API void keldb_config(void) {}
KEL_API void keldb_update_setready(void) {}
KEL_API void keldb_setdroponquit(long) {}
KEL_API void keldb_filter(void) {}
KEL_API long keldb_reset(void) { return 0; }
KEL_API long keldb_object_typed(t_object*, t_symbol*) { return 0; }
KEL_API long keldb_addfolder(short) { return 0; }
KEL_API void keldb_removefolder(short) {}
KEL_API long keldb_addfile(const char*) { return -1; }
KEL_API long keldb_removefile(const char*) { return -1; }
KEL_API void keldb_tag(const char*, const char*, t_symbol*) {}
KEL_API long keldb_search(t_object*) { return -1; }
KEL_API long keldb_search_or(t_object*) { return -1; }
KEL_API long keldb_search_sprintf(const char*, ...) { return -1; }
KEL_API void keldb_transaction_start(void) {}
KEL_API void keldb_transaction_end(void) {}
KEL_API void keldb_enablenotifications(long) {}
KEL_API void keldb_user_singleton_drop(void) {}
KEL_API void keldb_user_singleton_purge(void) {}
KEL_API void keldb_user_singleton_add(const char*) {}
KEL_API void keldb_user_singleton_remove(const char*) {}
KEL_API long keldb_user_singleton_exists(const char*) { return 0; }

// Tries the path forms in turn and keeps the first that succeeds with a non-empty text. The
// caller's buffer must hold MAX_PATH_CHARS. Only a null argument gives -1: a name that no form
// accepts is copied as it is and still answers 0, so 0 does not prove that the path was conformed.
KEL_API long keldb_pathname_conform(const char* name, char* out) {
    if (!out) return -1;
    out[0] = 0;
    if (!name) return -1;
    const bool plugin = strstr(name, "Q09_AU:/") || strstr(name, "Q09_VST:/") || strstr(name, "/AudioUnits") ||
                        strstr(name, "/VSTs");
    if (plugin && path_nameconform(name, out, 0, PATH_TYPE_PLUGININFO) == 0 && *out) return 0;
    // The order decides the result: absolute comes last, so it is taken only when the support,
    // tilde, relative and boot forms all fail. Clearing out first keeps a failed attempt's
    // leftovers from the next one.
    for (long type : {PATH_TYPE_SUPPORT, PATH_TYPE_TILDE, PATH_TYPE_RELATIVE, PATH_TYPE_BOOT, PATH_TYPE_ABSOLUTE}) {
        out[0] = 0;
        if (path_nameconform(name, out, 0, type) == 0 && *out) return 0;
    }
    snprintf(out, MAX_PATH_CHARS, "%s", name);
    return 0;
}

KEL_API void keldb_enumerate_path(t_object* view, t_object* menu, short folder, long flags,
                                  t_keldb_filterbuilder filter, long typeflags, t_object* itemtable) {
    gensym("jenum");
    t_fourcc types[64];
    short count = 0;
    if (typeflags) typelist_make(types, typeflags, &count);
    char full[MAX_PATH_CHARS] = "";
    if (path_topathname(folder, "", full) != 0) return;
    char conformed[MAX_PATH_CHARS] = "";
    keldb_pathname_conform(full, conformed);
    std::string q = "SELECT DISTINCT _filename, _type FROM _things WHERE _status IS '' AND _path IS " +
                    kel::sqltext::literal(conformed);
    // Type flags win over the filter, which is asked only when they yielded no type. Two types a
    // and b become AND _type IN ('a','b'), the comma going before each type but the first.
    if (count > 0) {
        q += " AND _type IN (";
        for (short i = 0; i < count; ++i) {
            // Room for the four characters of a type code and the terminating zero.
            char t[5];
            fileformat_typetostring(types[i], t);
            q += (i ? "," : "") + kel::sqltext::literal(t);
        }
        q += ")";
    } else if (filter) {
        if (t_object* s = filter(nullptr, folder)) {
            // The parentheses keep an OR in the filter's text from widening the query beyond the
            // folder. The text is copied into q before its string object is freed.
            q += std::string(" AND (") + string_getptr(reinterpret_cast<t_string*>(s)) + ")";
            object_free(s);
        }
    }
    q += " ORDER BY _filename";
    // No database is handed over here, so nothing reaches the menu.
    t_db_result* r = nullptr;
    if (db_query_direct(nullptr, &r, q.c_str()) != 0 || !r) return;
    object_free(r);
}
