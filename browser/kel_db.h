// The file database layer: the one way the rest of Kel talks to the database class
// ("sqlite", "sqlite_result"). Routines are bound by selector once, in db_init.
#ifndef KEL_BROWSER_DB_H
#define KEL_BROWSER_DB_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef t_object t_database;
typedef t_object t_db_result;
typedef t_object t_db_view;

// Texts longer than this (with the terminating zero) are refused by db_query.
#define DB_QUERY_MAX 4096

KEL_API void db_init(void);
KEL_API t_kel_err db_open(t_symbol* name, const char* path, t_database** db);
// flags bit 0: read-only.
KEL_API t_kel_err db_open_ext(t_symbol* name, const char* path, t_database** db, long flags);
KEL_API t_kel_err db_close(t_database** db);

KEL_API t_kel_err db_query(t_database* db, t_db_result** result, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
KEL_API t_kel_err db_query_direct(t_database* db, t_db_result** result, const char* text);
KEL_API t_kel_err db_query_silent(t_database* db, t_db_result** result, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// One statement with "?" placeholders; argv[i] binds as text (null binds NULL).
KEL_API t_kel_err db_query_bound(t_database* db, t_db_result** result, const char* sql, long argc,
                                 const char** argv);
KEL_API t_kel_err db_query_getlastinsertid(t_database* db, long* id);
KEL_API t_kel_err db_query_table_new(t_database* db, const char* tablename);
KEL_API t_kel_err db_query_table_addcolumn(t_database* db, const char* tablename, const char* columnname,
                                           const char* columntype, const char* constraint);

KEL_API t_kel_err db_transaction_start(t_database* db);
KEL_API t_kel_err db_transaction_end(t_database* db);
KEL_API t_kel_err db_transaction_flush(t_database* db);

KEL_API t_kel_err db_view_create(t_database* db, const char* query, t_db_view** view);
KEL_API t_kel_err db_view_remove(t_database* db, t_db_view** view);
KEL_API t_kel_err db_view_getresult(t_db_view* view, t_db_result** result);
KEL_API t_kel_err db_view_setquery(t_db_view* view, const char* query);

KEL_API char** db_result_nextrecord(t_db_result* result);
KEL_API void db_result_reset(t_db_result* result);
KEL_API void db_result_clear(t_db_result* result);
KEL_API long db_result_numrecords(t_db_result* result);
KEL_API long db_result_numfields(t_db_result* result);
KEL_API char* db_result_fieldname(t_db_result* result, long fieldindex);
KEL_API char* db_result_string(t_db_result* result, long recordindex, long fieldindex);
KEL_API long db_result_long(t_db_result* result, long recordindex, long fieldindex);
KEL_API float db_result_float(t_db_result* result, long recordindex, long fieldindex);
KEL_API uint64_t db_result_datetimeinseconds(t_db_result* result, long recordindex, long fieldindex);

KEL_API uint64_t db_util_stringtodate(const char* text, uint64_t* seconds);
KEL_API long db_util_datetostring(uint64_t seconds, char* buffer);

// Registers "sqlite", "sqlite_result" and "sqlite_view" (db_init does it too).
KEL_API void sqlite_initclass(void);

KEL_END_C

#endif
