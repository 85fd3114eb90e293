// Kel's database class on libsqlite3. One statement per "execstring"; results are
// read in full into a "sqlite_result" that owns them. Double-quoted strings are off,
// and an authorizer lets through only what the file database needs.
#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "browser/kel_db.h"
#include "kernel/kel_attr.h"

namespace {

// The rows of one finished statement, copied out of SQLite, so a result depends neither on the
// statement nor on the database that made it. A cell without a value is SQL NULL, which differs
// from an empty string.
struct ResultData {
    std::vector<std::string> names;
    std::vector<std::vector<std::optional<std::string>>> rows;
    // Its entries point into the strings of rows, and the next call of nextrecord overwrites them.
    std::vector<char*> record;   // the record nextrecord hands out
    size_t cursor = 0;
};

// The class system is told only a byte size for this struct, so the C++ containers sit behind a
// pointer that result_new fills and result_free deletes.
struct SqliteResult {
    t_object ob;
    ResultData* data;
};

struct SqliteView;

struct Sqlite {
    t_object ob;
    t_symbol* name;
    t_symbol* filename;
    t_atom_long rambased;
    // Used twice: sqlite_new picks the open flags from it, and authorize reads it through a
    // pointer whenever a statement is prepared. The struct must therefore stay in place while the
    // handle is open.
    t_atom_long readonly;
    t_atom_long log;
    sqlite3* handle;
    // Owned, like the views listed in it: sqlite_free frees those that db_removeview has not.
    std::vector<SqliteView*>* views;
    // Follows db_starttransaction and db_endtransaction only; a BEGIN sent through execstring does
    // not set it.
    bool in_transaction;
};

struct SqliteView {
    t_object ob;
    Sqlite* db;
    t_symbol* query;
};

t_class* g_sqlite = nullptr;
t_class* g_result = nullptr;
t_class* g_view = nullptr;

// ---- results ----

void* result_new() {
    auto* r = static_cast<SqliteResult*>(object_alloc(g_result));
    if (r) r->data = new ResultData;
    return r;
}
void* result_free(SqliteResult* r) {
    delete r->data;
    r->data = nullptr;
    return nullptr;
}
// With two rows, two calls give an array each and further calls give null until reset sets the
// cursor back. The array has one entry per column and no closing null; a null entry means SQL
// NULL.
char** result_nextrecord(SqliteResult* r) {
    ResultData& d = *r->data;
    if (d.cursor >= d.rows.size()) return nullptr;
    auto& row = d.rows[d.cursor++];
    d.record.assign(row.size(), nullptr);
    for (size_t i = 0; i < row.size(); ++i)
        if (row[i]) d.record[i] = row[i]->data();
    return d.record.data();
}
void result_reset(SqliteResult* r) { r->data->cursor = 0; }
// Ends the life of the strings that nextrecord, fieldnamebyindex and valuebyindex have handed out,
// so callers must be done with those pointers.
void result_clear(SqliteResult* r) {
    r->data->rows.clear();
    r->data->names.clear();
    r->data->cursor = 0;
}
long result_numrecords(SqliteResult* r) { return long(r->data->rows.size()); }
long result_numfields(SqliteResult* r) { return long(r->data->names.size()); }
char* result_fieldname(SqliteResult* r, long index) {
    if (index < 0 || size_t(index) >= r->data->names.size()) return nullptr;
    return r->data->names[size_t(index)].data();
}
// Null can mean an index out of range or a cell that holds SQL NULL. The cursor is not touched, so
// this mixes freely with nextrecord.
char* result_value(SqliteResult* r, long record, long field) {
    ResultData& d = *r->data;
    if (record < 0 || size_t(record) >= d.rows.size()) return nullptr;
    auto& row = d.rows[size_t(record)];
    if (field < 0 || size_t(field) >= row.size() || !row[size_t(field)]) return nullptr;
    return row[size_t(field)]->data();
}

// ---- the authorizer ----

int authorize(void* user, int action, const char* a, const char*, const char*, const char*) {
    const bool readonly = *static_cast<t_atom_long*>(user) != 0;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_INDEX:
    case SQLITE_ALTER_TABLE:
        // sqlite_master is written by the engine itself while a table is made.
        return readonly ? SQLITE_DENY : SQLITE_OK;
    default:
        // ATTACH, DETACH, PRAGMA, triggers, views, virtual tables, DROP ...
        (void)a;
        return SQLITE_DENY;
    }
}

// ---- running one statement ----

// Binds argv as texts; a null entry binds NULL.
long run(Sqlite* x, const char* text, long argc, const char** argv, t_object** out) {
    // Set before the first return, so the caller finds null after any failure. On success the
    // caller owns the result and has to free it.
    if (out) *out = nullptr;
    if (!x->handle || !text) return -1;
    if (x->log) cpost("sqlite %s: %s\n", x->name ? x->name->s_name : "", text);
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(x->handle, text, -1, &st, &tail) != SQLITE_OK) {
        if (x->log) cpost("sqlite: %s\n", sqlite3_errmsg(x->handle));
        sqlite3_finalize(st);
        return -1;
    }
    // One statement per call: anything after it but blanks refuses the call.
    for (; tail && *tail; ++tail)
        if (!strchr(" \t\r\n;", *tail)) {
            // "SELECT 1; " passes, while "SELECT 1; SELECT 2" and "SELECT 1; -- x" end here.
            sqlite3_finalize(st);
            return -1;
        }
    if (!st) return -1;   // only blanks or a comment
    // SQLite would take an unbound parameter as NULL, so a count that does not match is refused.
    // Through execstring, which passes no values, text with a "?" parameter fails here.
    if (argc != sqlite3_bind_parameter_count(st)) {
        sqlite3_finalize(st);
        return -1;
    }
    for (long i = 0; i < argc; ++i) {
        // Parameters count from 1, so argv[0] goes to parameter 1. With -1 as length SQLite reads
        // up to the closing zero byte, so a value cannot contain one.
        int rc = argv[i] ? sqlite3_bind_text(st, int(i + 1), argv[i], -1, SQLITE_TRANSIENT)
                         : sqlite3_bind_null(st, int(i + 1));
        if (rc != SQLITE_OK) {
            sqlite3_finalize(st);
            return -1;
        }
    }
    auto* r = static_cast<SqliteResult*>(result_new());
    if (!r) {
        sqlite3_finalize(st);
        return -1;
    }
    int cols = sqlite3_column_count(st);
    for (int c = 0; c < cols; ++c) {
        const char* n = sqlite3_column_name(st, c);
        r->data->names.emplace_back(n ? n : "");
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        auto& row = r->data->rows.emplace_back();
        row.reserve(size_t(cols));
        for (int c = 0; c < cols; ++c) {
            // The text must be asked for before its length: this call turns a number into text,
            // and sqlite3_column_bytes then measures that text. The integer 42 gives "42" and 2.
            // The pointer is good only until the next step, hence the copy.
            const unsigned char* v = sqlite3_column_text(st, c);
            if (v) row.emplace_back(std::string(reinterpret_cast<const char*>(v), size_t(sqlite3_column_bytes(st, c))));
            else row.emplace_back(std::nullopt);
        }
    }
    sqlite3_finalize(st);
    // The loop also ends on an error, such as a locked file. Rows read up to then go with the
    // result, so a caller gets the whole result or none.
    if (rc != SQLITE_DONE) {
        if (x->log) cpost("sqlite: %s\n", sqlite3_errmsg(x->handle));
        object_free(r);
        return -1;
    }
    if (out) *out = &r->ob;
    else object_free(r);
    return 0;
}

long db_execstring(Sqlite* x, const char* text, t_object** out) { return run(x, text, 0, nullptr, out); }
long db_execbound(Sqlite* x, const char* text, long argc, const char** argv, t_object** out) {
    return run(x, text, argc, argv, out);
}
long db_getlastinsertid(Sqlite* x) { return x->handle ? long(sqlite3_last_insert_rowid(x->handle)) : 0; }
// Transactions do not nest: a second start returns 0 and keeps the open one, so a single end
// commits the work of both.
long db_starttransaction(Sqlite* x) {
    if (x->in_transaction) return 0;
    long r = run(x, "BEGIN", 0, nullptr, nullptr);
    if (r == 0) x->in_transaction = true;
    return r;
}
long db_endtransaction(Sqlite* x) {
    if (!x->in_transaction) return 0;
    x->in_transaction = false;
    return run(x, "COMMIT", 0, nullptr, nullptr);
}
// Commits what the open transaction holds and begins a new one.
long db_flush(Sqlite* x) {
    if (!x->in_transaction) return 0;
    if (long r = db_endtransaction(x)) return r;
    return db_starttransaction(x);
}

// The query is not checked here; a bad one shows when getresult returns null. The database owns
// the view, so it must go through db_removeview: freed directly, its pointer would stay in views
// and sqlite_free would free it again.
t_object* db_createview(Sqlite* x, t_symbol* query) {
    auto* v = static_cast<SqliteView*>(object_alloc(g_view));
    if (!v) return nullptr;
    v->db = x;
    v->query = query;
    x->views->push_back(v);
    return &v->ob;
}
long db_removeview(Sqlite* x, t_object* view) {
    auto* v = reinterpret_cast<SqliteView*>(view);
    auto& vs = *x->views;
    for (size_t i = 0; i < vs.size(); ++i)
        if (vs[i] == v) {
            vs.erase(vs.begin() + long(i));
            object_free(v);
            return 0;
        }
    return -1;
}

// ---- views: the query runs again on every "getresult" ----

t_object* view_getresult(SqliteView* v, t_symbol*) {
    if (!v->db || !v->query || !*v->query->s_name) return nullptr;
    t_object* r = nullptr;
    run(v->db, v->query->s_name, 0, nullptr, &r);
    return r;
}

// ---- the database object ----

void* sqlite_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<Sqlite*>(object_alloc(g_sqlite));
    if (!x) return nullptr;
    x->views = new std::vector<SqliteView*>;
    x->name = gensym("");
    // Has to come before the open, which depends on filename, rambased and readonly.
    attr_args_process(x, short(ac), av);
    const char* file = x->filename && *x->filename->s_name ? x->filename->s_name : ":memory:";
    int flags = x->readonly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // A read-only open ignores rambased, since a new memory database would be empty and could not
    // be filled.
    if (x->rambased && !x->readonly) file = ":memory:";
    // NOMUTEX leaves out SQLite's lock around the connection, so two threads must not use one
    // database object at the same time.
    if (sqlite3_open_v2(file, &x->handle, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when the open fails, and it still needs closing. The
        // null set next keeps sqlite_free from closing it a second time.
        sqlite3_close(x->handle);
        x->handle = nullptr;
        object_free(x);
        return nullptr;
    }
    sqlite3_db_config(x->handle, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(x->handle, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(x->handle, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(x->handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // 1 << 20 is 1,048,576 bytes; a longer statement fails to prepare.
    sqlite3_limit(x->handle, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(x->handle, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(x->handle, authorize, &x->readonly);
    return x;
}

void* sqlite_free(Sqlite* x) {
    if (x->views) {
        for (SqliteView* v : *x->views) object_free(v);
        delete x->views;
        x->views = nullptr;
    }
    if (x->handle) {
        // Closing with a transaction open would roll it back, so pending work is committed first.
        if (x->in_transaction) sqlite3_exec(x->handle, "COMMIT", nullptr, nullptr, nullptr);
        // run finalizes its statement on each path, so none is left over to make this close fail
        // as busy.
        sqlite3_close(x->handle);
        x->handle = nullptr;
    }
    return nullptr;
}

// The cast drops the signature, so the compiler cannot check a handler against those who call it
// by name; a changed parameter list must be matched there by hand.
template <class F> method M(F f) { return reinterpret_cast<method>(reinterpret_cast<void*>(f)); }

} // namespace

// g_sqlite is set last and marks that all three classes exist. run and db_createview allocate from
// g_result and g_view, so those are ready before a database can be made.
KEL_API void sqlite_initclass(void) {
    if (g_sqlite) return;
    t_symbol* nobox = gensym("nobox");
    t_symbol* lng = gensym("long");
    t_symbol* sym = gensym("symbol");

    t_class* r = class_new("sqlite_result", M(result_new), M(result_free), long(sizeof(SqliteResult)), nullptr, 0);
    class_addmethod(r, M(result_nextrecord), "nextrecord", A_CANT, 0);
    class_addmethod(r, M(result_reset), "reset", A_CANT, 0);
    class_addmethod(r, M(result_clear), "clear", A_CANT, 0);
    class_addmethod(r, M(result_numrecords), "numrecords", A_CANT, 0);
    class_addmethod(r, M(result_numfields), "numfields", A_CANT, 0);
    class_addmethod(r, M(result_fieldname), "fieldnamebyindex", A_CANT, 0);
    class_addmethod(r, M(result_value), "valuebyindex", A_CANT, 0);
    class_register(nobox, r);
    g_result = r;

    t_class* v = class_new("sqlite_view", nullptr, nullptr, long(sizeof(SqliteView)), nullptr, 0);
    class_addmethod(v, M(view_getresult), "getresult", A_CANT, 0);
    class_addattr(v, attr_offset_new("query", sym, 0, nullptr, nullptr, long(offsetof(SqliteView, query))));
    class_register(nobox, v);
    g_view = v;

    t_class* c = class_new("sqlite", M(sqlite_new), M(sqlite_free), long(sizeof(Sqlite)), nullptr, A_GIMME, 0);
    class_addmethod(c, M(db_execstring), "execstring", A_CANT, 0);
    class_addmethod(c, M(db_execbound), "execbound", A_CANT, 0);
    class_addmethod(c, M(db_getlastinsertid), "getlastinsertid", A_CANT, 0);
    class_addmethod(c, M(db_starttransaction), "starttransaction", A_CANT, 0);
    class_addmethod(c, M(db_endtransaction), "endtransaction", A_CANT, 0);
    class_addmethod(c, M(db_flush), "flush", A_CANT, 0);
    class_addmethod(c, M(db_createview), "createview", A_CANT, 0);
    class_addmethod(c, M(db_removeview), "removeview", A_CANT, 0);
    class_addattr(c, attr_offset_new("db", sym, 0, nullptr, nullptr, long(offsetof(Sqlite, name))));
    class_addattr(c, attr_offset_new("filename", sym, 0, nullptr, nullptr, long(offsetof(Sqlite, filename))));
    class_addattr(c, attr_offset_new("rambased", lng, 0, nullptr, nullptr, long(offsetof(Sqlite, rambased))));
    class_addattr(c, attr_offset_new("readonly", lng, 0, nullptr, nullptr, long(offsetof(Sqlite, readonly))));
    class_addattr(c, attr_offset_new("log", lng, 0, nullptr, nullptr, long(offsetof(Sqlite, log))));
    class_register(nobox, c);
    g_sqlite = c;
}
