// The file database interface the rest of Kel calls. No index stands behind it:
// keldb_getdb gives no database and the entries answer their fixed results.
#ifndef KEL_BROWSER_KELDB_H
#define KEL_BROWSER_KELDB_H

#include "browser/kel_db.h"

KEL_BEGIN_C

KEL_API t_database* keldb_getdb(void);
KEL_API const char* keldb_q09repos(void);
KEL_API t_symbol* keldb_getpath(void);
KEL_API t_object* keldb_getlistener(void);
KEL_API int32_t keldb_getstate(void);
KEL_API long keldb_getprogress(void);
KEL_API void keldb_new(void);
KEL_API void keldb_config(void);
KEL_API void keldb_update_setready(void);
KEL_API void keldb_setdroponquit(long drop);
KEL_API void keldb_filter(void);
KEL_API long keldb_reset(void);
KEL_API long keldb_object_typed(t_object* x, t_symbol* classname);
KEL_API long keldb_addfolder(short folder);
KEL_API void keldb_removefolder(short folder);
KEL_API long keldb_addfile(const char* file);
KEL_API long keldb_removefile(const char* file);
KEL_API void keldb_tag(const char* file, const char* tag, t_symbol* s);
KEL_API long keldb_search(t_object* query);
KEL_API long keldb_search_or(t_object* query);
KEL_API long keldb_search_sprintf(const char* fmt, ...);
KEL_API void keldb_transaction_start(void);
KEL_API void keldb_transaction_end(void);
KEL_API void keldb_enablenotifications(long on);
KEL_API void keldb_user_singleton_drop(void);
KEL_API void keldb_user_singleton_purge(void);
KEL_API void keldb_user_singleton_add(const char* file);
KEL_API void keldb_user_singleton_remove(const char* file);
KEL_API long keldb_user_singleton_exists(const char* file);
// Writes the database path form of a path name into out (MAX_PATH_CHARS bytes).
KEL_API long keldb_pathname_conform(const char* name, char* out);
// Filter builder of keldb_enumerate_path: a string object of SQL or null.
typedef t_object* (*t_keldb_filterbuilder)(void* unused, short folder);
KEL_API void keldb_enumerate_path(t_object* view, t_object* menu, short folder, long flags,
                                  t_keldb_filterbuilder filter, long typeflags, t_object* itemtable);

KEL_END_C

#ifdef __cplusplus
namespace kel::browser {
// Tests only: the database keldb_getdb answers (null again restores the application's answer).
void keldb_set_database_for_tests(t_database* db);
} // namespace kel::browser
#endif

#endif
