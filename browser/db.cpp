// The exported db_ layer over the database class. The class's routines are looked up
// by selector once (db_init) and then called directly with the object first.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "browser/kel_db.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "sched/kel_systime.h"

namespace {

using ExecFn = long (*)(t_object*, const char*, t_object**);
using BoundFn = long (*)(t_object*, const char*, long, const char**, t_object**);
using IdFn = long (*)(t_object*);
using DbFn = long (*)(t_object*);
using CreateViewFn = t_object* (*)(t_object*, t_symbol*);
using RemoveViewFn = long (*)(t_object*, t_object*);
using GetResultFn = t_object* (*)(t_object*, t_symbol*);
using NextFn = char** (*)(t_object*);
using VoidFn = void (*)(t_object*);
using CountFn = long (*)(t_object*);
using NameFn = char* (*)(t_object*, long);
using ValueFn = char* (*)(t_object*, long, long);

struct Routines {
    ExecFn execstring = nullptr;
    BoundFn execbound = nullptr;
    IdFn getlastinsertid = nullptr;
    DbFn starttransaction = nullptr, endtransaction = nullptr, flush = nullptr;
    CreateViewFn createview = nullptr;
    RemoveViewFn removeview = nullptr;
    GetResultFn getresult = nullptr;
    NextFn nextrecord = nullptr;
    VoidFn reset = nullptr, clear = nullptr;
    CountFn numrecords = nullptr, numfields = nullptr;
    NameFn fieldnamebyindex = nullptr;
    ValueFn valuebyindex = nullptr;
};
Routines g_r;
bool g_done = false;

template <class F> F bind(t_class* c, const char* selector) {
    method m = class_method(c, gensym(selector));
    return reinterpret_cast<F>(reinterpret_cast<void*>(m));
}

long run_text(t_database* db, t_db_result** result, const char* text) {
    if (!g_r.execstring) return -1;
    t_object* r = nullptr;
    long err = g_r.execstring(db, text, &r);
    if (result) *result = r;
    else if (r) object_free(r);
    return err;
}

// Formats into the fixed buffer; -1 (after the debug line) when the text does not fit.
long format_query(char* buf, const char* fmt, va_list ap) {
    int n = vsnprintf(buf, DB_QUERY_MAX, fmt, ap);
    if (n < 0 || n >= DB_QUERY_MAX) {
        cpost("DB: Query Overrun!\n");
        return -1;
    }
    return 0;
}

long run_silent(t_database* db, t_db_result** result, const char* text) {
    t_symbol* log = gensym("log");
    t_atom_long was = object_attr_getlong(db, log);
    object_attr_setlong(db, log, 0);
    long err = run_text(db, result, text);
    object_attr_setlong(db, log, was);
    return err;
}

} // namespace

// The routines come from the classes themselves: no connection is opened at start-up, so a
// run that never uses a database pays for no database engine set-up.
KEL_API void db_init(void) {
    if (g_done) return;
    sqlite_initclass();
    t_symbol* nobox = gensym("nobox");
    t_class* db = class_findbyname(nobox, gensym("sqlite"));
    t_class* view = class_findbyname(nobox, gensym("sqlite_view"));
    t_class* result = class_findbyname(nobox, gensym("sqlite_result"));
    if (!db || !view || !result) return;
    g_r.execstring = bind<ExecFn>(db, "execstring");
    g_r.execbound = bind<BoundFn>(db, "execbound");
    g_r.getlastinsertid = bind<IdFn>(db, "getlastinsertid");
    g_r.starttransaction = bind<DbFn>(db, "starttransaction");
    g_r.endtransaction = bind<DbFn>(db, "endtransaction");
    g_r.flush = bind<DbFn>(db, "flush");
    g_r.createview = bind<CreateViewFn>(db, "createview");
    g_r.removeview = bind<RemoveViewFn>(db, "removeview");
    g_r.getresult = bind<GetResultFn>(view, "getresult");
    g_r.nextrecord = bind<NextFn>(result, "nextrecord");
    g_r.reset = bind<VoidFn>(result, "reset");
    g_r.clear = bind<VoidFn>(result, "clear");
    g_r.numrecords = bind<CountFn>(result, "numrecords");
    g_r.numfields = bind<CountFn>(result, "numfields");
    g_r.fieldnamebyindex = bind<NameFn>(result, "fieldnamebyindex");
    g_r.valuebyindex = bind<ValueFn>(result, "valuebyindex");
    g_done = true;
}

KEL_API t_kel_err db_open(t_symbol* name, const char* path, t_database** db) { return db_open_ext(name, path, db, 0); }

KEL_API t_kel_err db_open_ext(t_symbol* name, const char* path, t_database** db, long flags) {
    if (!db) return -1;
    if (*db) db_close(db);
    t_atom av[8];
    long ac = 0;
    if (path) {
        char conformed[MAX_PATH_CHARS];
        if (path_nameconform(path, conformed, PATH_STYLE_NATIVE, PATH_TYPE_BOOT) != 0) return -1;
        atom_setsym(av + ac++, gensym("@rambased"));
        atom_setlong(av + ac++, 0);
        if (flags & 1) {
            atom_setsym(av + ac++, gensym("@readonly"));
            atom_setlong(av + ac++, 1);
        }
        atom_setsym(av + ac++, gensym("@filename"));
        atom_setsym(av + ac++, gensym(conformed));
    }
    atom_setsym(av + ac++, gensym("@db"));
    atom_setsym(av + ac++, name ? name : gensym(""));
    *db = static_cast<t_database*>(object_new_typed(gensym("nobox"), gensym("sqlite"), ac, av));
    return *db ? 0 : -1;
}

KEL_API t_kel_err db_close(t_database** db) {
    if (db && *db) {
        object_free(*db);
        *db = nullptr;
    }
    return 0;
}

// The formatted text run one way or the other (posting its errors or not).
static t_kel_err query_v(t_database* db, t_db_result** result, bool silent, const char* fmt, va_list ap) {
    char buf[DB_QUERY_MAX];
    long err = format_query(buf, fmt, ap);
    if (err) return err;
    return silent ? run_silent(db, result, buf) : run_text(db, result, buf);
}

KEL_API t_kel_err db_query(t_database* db, t_db_result** result, const char* fmt, ...) {
    if (!db) return 0;
    va_list ap;
    va_start(ap, fmt);
    t_kel_err err = query_v(db, result, false, fmt, ap);
    va_end(ap);
    return err;
}

KEL_API t_kel_err db_query_direct(t_database* db, t_db_result** result, const char* text) {
    if (!db) return -1;
    return run_text(db, result, text);
}

KEL_API t_kel_err db_query_silent(t_database* db, t_db_result** result, const char* fmt, ...) {
    if (!db) return 0;
    va_list ap;
    va_start(ap, fmt);
    t_kel_err err = query_v(db, result, true, fmt, ap);
    va_end(ap);
    return err;
}

KEL_API t_kel_err db_query_bound(t_database* db, t_db_result** result, const char* sql, long argc, const char** argv) {
    if (result) *result = nullptr;
    if (!db || !g_r.execbound || argc < 0 || (argc && !argv)) return -1;
    t_object* r = nullptr;
    long err = g_r.execbound(db, sql, argc, argv, &r);
    if (result) *result = r;
    else if (r) object_free(r);
    return err;
}

KEL_API t_kel_err db_query_getlastinsertid(t_database* db, long* id) {
    if (db && id && g_r.getlastinsertid) *id = g_r.getlastinsertid(db);
    return 0;
}

KEL_API t_kel_err db_query_table_new(t_database* db, const char* tablename) {
    if (!tablename || !*tablename) return -1;
    char shortname[256];
    snprintf(shortname, sizeof shortname, "%s", tablename);
    size_t n = strlen(shortname);
    if (n && shortname[n - 1] == 's') shortname[n - 1] = 0;
    return db_query(db, nullptr, "CREATE TABLE IF NOT EXISTS %s ( %s_id INTEGER PRIMARY KEY NOT NULL )", tablename,
                    shortname);
}

KEL_API t_kel_err db_query_table_addcolumn(t_database* db, const char* tablename, const char* columnname,
                                           const char* columntype, const char* constraint) {
    if (constraint)
        return db_query_silent(db, nullptr, "ALTER TABLE %s ADD COLUMN %s %s %s", tablename, columnname, columntype,
                               constraint);
    return db_query_silent(db, nullptr, "ALTER TABLE %s ADD COLUMN %s %s", tablename, columnname, columntype);
}

KEL_API t_kel_err db_transaction_start(t_database* db) {
    return db && g_r.starttransaction ? g_r.starttransaction(db) : -1;
}
KEL_API t_kel_err db_transaction_end(t_database* db) { return db && g_r.endtransaction ? g_r.endtransaction(db) : -1; }
KEL_API t_kel_err db_transaction_flush(t_database* db) { return db && g_r.flush ? g_r.flush(db) : -1; }

KEL_API t_kel_err db_view_create(t_database* db, const char* query, t_db_view** view) {
    if (!view) return -1;
    *view = nullptr;
    if (!db || !g_r.createview) return -1;
    *view = g_r.createview(db, query && *query ? gensym(query) : nullptr);
    return *view ? 0 : -1;
}

KEL_API t_kel_err db_view_remove(t_database* db, t_db_view** view) {
    if (!view) return 0;
    if (db && *view && g_r.removeview) g_r.removeview(db, *view);
    *view = nullptr;
    return 0;
}

KEL_API t_kel_err db_view_getresult(t_db_view* view, t_db_result** result) {
    if (!result) return -1;
    *result = view && g_r.getresult ? g_r.getresult(view, gensym("getresult")) : nullptr;
    return 0;
}

KEL_API t_kel_err db_view_setquery(t_db_view* view, const char* query) {
    if (!view) return -1;
    return object_attr_setsym(view, gensym("query"), gensym(query ? query : ""));
}

KEL_API char** db_result_nextrecord(t_db_result* r) { return r && g_r.nextrecord ? g_r.nextrecord(r) : nullptr; }
KEL_API void db_result_reset(t_db_result* r) {
    if (r && g_r.reset) g_r.reset(r);
}
KEL_API void db_result_clear(t_db_result* r) {
    if (r && g_r.clear) g_r.clear(r);
}
KEL_API long db_result_numrecords(t_db_result* r) { return r && g_r.numrecords ? g_r.numrecords(r) : 0; }
KEL_API long db_result_numfields(t_db_result* r) { return r && g_r.numfields ? g_r.numfields(r) : 0; }
// A null result answers null rather than reaching the class unchecked.
KEL_API char* db_result_fieldname(t_db_result* r, long field) {
    return r && g_r.fieldnamebyindex ? g_r.fieldnamebyindex(r, field) : nullptr;
}
KEL_API char* db_result_string(t_db_result* r, long record, long field) {
    return r && g_r.valuebyindex ? g_r.valuebyindex(r, record, field) : nullptr;
}
KEL_API long db_result_long(t_db_result* r, long record, long field) {
    const char* s = db_result_string(r, record, field);
    long v = 0;
    if (s && sscanf(s, "%ld", &v) != 1) v = 0;
    return v;
}
KEL_API float db_result_float(t_db_result* r, long record, long field) {
    const char* s = db_result_string(r, record, field);
    float v = 0;
    if (s && sscanf(s, "%f", &v) != 1) v = 0;
    return v;
}
KEL_API uint64_t db_result_datetimeinseconds(t_db_result* r, long record, long field) {
    const char* s = db_result_string(r, record, field);
    uint64_t v = 0;
    if (s) db_util_stringtodate(s, &v);
    return v;
}

KEL_API uint64_t db_util_stringtodate(const char* text, uint64_t* seconds) {
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    uint64_t v = 0;
    if (text && sscanf(text, "%4u-%02u-%02u %02u:%02u:%02u", &y, &mo, &d, &h, &mi, &s) >= 3) {
        t_datetime dt{int32_t(y), int32_t(mo), int32_t(d), int32_t(h), int32_t(mi), int32_t(s), 0};
        v = systime_datetoseconds(&dt);
    }
    if (seconds) *seconds = v;
    return v;
}

KEL_API long db_util_datetostring(uint64_t seconds, char* buffer) {
    if (!buffer) return 0;
    t_datetime dt{};
    systime_secondstodate(seconds, &dt);
    return snprintf(buffer, 20, "%4u-%02u-%02u %02u:%02u:%02u", unsigned(dt.year) % 10000, unsigned(dt.month) % 100,
                    unsigned(dt.day) % 100, unsigned(dt.hour) % 100, unsigned(dt.minute) % 100,
                    unsigned(dt.second) % 100);
}
