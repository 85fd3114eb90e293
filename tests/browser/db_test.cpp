// The database layer on the real database class.
#include <unistd.h>

#include <string>
#include <vector>

#include "browser/things.h"
#include "kernel/kel_post.h"
#include "tests/browser/browser_fixture.h"
#include "tests/support/temp_home.h"

namespace keltest {
namespace {

// Lines the database layer writes to the system log. The sink is a plain function without a
// context argument, so the list has to live at file scope.
std::vector<std::string> g_debug;
void debug_sink(const char* text) { g_debug.emplace_back(text); }

// Opens a database without a file name for each test and gives it a two-column table t, so no test
// sees rows left by another.
class DbLayer : public BrowserTest {
protected:
    t_database* db = nullptr;
    void SetUp() override {
        BrowserTest::SetUp();
        ASSERT_EQ(db_open(gensym("t"), nullptr, &db), 0);
        ASSERT_EQ(db_query(db, nullptr, "CREATE TABLE t (a TEXT, b TEXT)"), 0);
    }
    void TearDown() override { db_close(&db); }
    // Returns the first cell of the first row as a number, or -1 when the query fails, which no
    // count can be.
    long count(const char* sql) {
        t_db_result* r = nullptr;
        if (db_query_direct(db, &r, sql) != 0) return -1;
        long n = db_result_long(r, 0, 0);
        object_free(r);
        return n;
    }
};

TEST_F(DbLayer, QueryTextLimitIs4095Characters) {
    g_debug.clear();
    t_syslog_sink was = kel_set_syslog_sink(debug_sink);
    // "SELECT '" + x... + "'" with a total of exactly n characters.
    auto text = [](size_t n) { return "SELECT '" + std::string(n - 9, 'x') + "'"; };
    t_db_result* r = nullptr;
    std::string ok = text(4095), over = text(4096);
    ASSERT_EQ(ok.size(), 4095u);
    // The long text comes in through "%s", so the limit applies to the formatted query and not to
    // the format string.
    EXPECT_EQ(db_query(db, &r, "%s", ok.c_str()), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(db_result_numrecords(r), 1);
    object_free(r);
    // Cleared so that the check after the refused query shows that no result was handed out.
    r = nullptr;
    EXPECT_TRUE(g_debug.empty());
    EXPECT_EQ(db_query(db, &r, "%s", over.c_str()), -1);
    EXPECT_EQ(r, nullptr);
    // The sink goes back before the ASSERT below, which would leave the test at once if it failed.
    kel_set_syslog_sink(was);
    ASSERT_EQ(g_debug.size(), 1u);
    EXPECT_EQ(g_debug[0], "DB: Query Overrun!\n");
    // The direct form has no such limit.
    EXPECT_EQ(db_query_direct(db, nullptr, over.c_str()), 0);
}

// The key column is the table name without one final "s", plus "_id": "_things" gives "_thing_id",
// while "_data" has no "s" to lose and gives "_data_id".
TEST_F(DbLayer, TableKeyColumnDropsOneTrailingS) {
    struct Case {
        const char* table;
        const char* key;
    } cases[] = {{"_things", "_thing_id"}, {"_data", "_data_id"}, {"_environment", "_environment_id"}};
    for (const Case& c : cases) {
        ASSERT_EQ(db_query_table_new(db, c.table), 0) << c.table;
        t_db_result* r = nullptr;
        ASSERT_EQ(db_query(db, &r, "SELECT name FROM pragma_table_info('%s')", c.table), -1)
            << "pragma functions are refused";
        // The key column is there: inserting and reading it works.
        ASSERT_EQ(db_query(db, nullptr, "INSERT INTO %s (%s) VALUES (7)", c.table, c.key), 0) << c.table;
        // r is still null here, because the refused query above left no result to free.
        ASSERT_EQ(db_query(db, &r, "SELECT %s FROM %s", c.key, c.table), 0) << c.table;
        EXPECT_EQ(db_result_long(r, 0, 0), 7);
        EXPECT_STREQ(db_result_fieldname(r, 0), c.key);
        object_free(r);
    }
    // Without a table name there is no key column to derive, and the call fails.
    EXPECT_EQ(db_query_table_new(db, ""), -1);
}

TEST_F(DbLayer, FileDatabaseTables) {
    ASSERT_EQ(kel::browser::create_tables(db), 0);
    ASSERT_EQ(kel::browser::create_tables(db), 0) << "making them again keeps what is there";
    // The column names stand unquoted in the query, so a column the table lacks makes it fail.
    for (long i = 0; i < kel::browser::things_column_count; ++i)
        EXPECT_EQ(db_query(db, nullptr, "SELECT %s FROM _things", kel::browser::things_columns[i].name), 0)
            << kel::browser::things_columns[i].name;
    EXPECT_EQ(db_query(db, nullptr, "SELECT _environment_id, _key, _value FROM _environment"), 0);
    ASSERT_EQ(db_query(db, nullptr, "INSERT INTO _things (_filename) VALUES ('a.wav')"), 0);
    // The row was inserted with a file name only, so _status must default to an empty string. IS
    // is used because a NULL status would then count as a plain mismatch. The key is numbered from
    // 1.
    EXPECT_EQ(count("SELECT count(*) FROM _things WHERE _status IS '' AND _thing_id = 1"), 1);
}

TEST_F(DbLayer, AddingAColumnTwiceIsSilent) {
    db_query_table_new(db, "_things");
    t_object* x = db;
    // Logging is switched on first; otherwise an empty log would prove nothing about the second,
    // failing call.
    object_attr_setlong(x, gensym("log"), 1);
    g_debug.clear();
    t_syslog_sink was = kel_set_syslog_sink(debug_sink);
    EXPECT_EQ(db_query_table_addcolumn(db, "_things", "_name", "TEXT", nullptr), 0);
    // The repeated column is still reported through the return value; only the log stays quiet.
    EXPECT_NE(db_query_table_addcolumn(db, "_things", "_name", "TEXT", nullptr), 0);
    kel_set_syslog_sink(was);
    // g_debug[0] is evaluated only if the check fails, and then the list has an entry.
    EXPECT_TRUE(g_debug.empty()) << g_debug[0];
    EXPECT_EQ(object_attr_getlong(x, gensym("log")), 1) << "the log setting comes back";
}

TEST_F(DbLayer, NullCellsReadAsZeroAndNull) {
    ASSERT_EQ(db_query(db, nullptr, "INSERT INTO t VALUES (NULL, '2.5')"), 0);
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query_direct(db, &r, "SELECT a, b FROM t"), 0);
    // Only the string form tells NULL from a real value; the number and date forms turn it into 0.
    EXPECT_EQ(db_result_string(r, 0, 0), nullptr);
    EXPECT_EQ(db_result_long(r, 0, 0), 0);
    EXPECT_EQ(db_result_float(r, 0, 0), 0.0f);
    EXPECT_EQ(db_result_datetimeinseconds(r, 0, 0), 0u);
    // The column holds text, which is converted when it is read as a number.
    EXPECT_FLOAT_EQ(db_result_float(r, 0, 1), 2.5f);
    // nextrecord steps through the rows and gives null after the last. With one row the second
    // call is already past the end, until reset goes back to the start.
    char** rec = db_result_nextrecord(r);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[0], nullptr);
    EXPECT_STREQ(rec[1], "2.5");
    EXPECT_EQ(db_result_nextrecord(r), nullptr);
    db_result_reset(r);
    EXPECT_NE(db_result_nextrecord(r), nullptr);
    EXPECT_EQ(db_result_string(r, 5, 0), nullptr) << "out of range";
    // Clearing drops the rows but not the object, which still has to be freed.
    db_result_clear(r);
    EXPECT_EQ(db_result_numrecords(r), 0);
    object_free(r);
    // A null result answers nothing.
    EXPECT_EQ(db_result_nextrecord(nullptr), nullptr);
    EXPECT_EQ(db_result_numrecords(nullptr), 0);
    EXPECT_EQ(db_result_numfields(nullptr), 0);
    EXPECT_EQ(db_result_fieldname(nullptr, 0), nullptr);
    EXPECT_EQ(db_result_string(nullptr, 0, 0), nullptr);
}

// Each text is turned into seconds and back and must come out unchanged, a leap day and the last
// second of a year among them.
TEST_F(DbLayer, DateTextRoundTrip) {
    for (const char* text : {"2020-01-05 00:00:00", "1999-12-31 23:59:59", "2024-02-29 12:30:07", "1904-01-01 00:00:00"}) {
        uint64_t s = 0;
        uint64_t back = db_util_stringtodate(text, &s);
        EXPECT_EQ(back, s);
        char buf[32];
        // The return value is the length of the text: 19 characters for date, blank and time,
        // which fit the 32-byte buffer with their terminator.
        EXPECT_EQ(db_util_datetostring(s, buf), 19) << text;
        EXPECT_STREQ(buf, text);
    }
    uint64_t a = db_util_stringtodate("2020-01-05 00:00:01", nullptr);
    uint64_t b = db_util_stringtodate("2020-01-05 00:00:00", nullptr);
    // One second apart in the text is 1 apart in the value, so the unit is seconds.
    EXPECT_EQ(a - b, 1u);
    // Text that is not a date gives 0, and the output pointer may be null.
    EXPECT_EQ(db_util_stringtodate("soon", nullptr), 0u);
}

TEST_F(DbLayer, NullDatabaseAnswers) {
    t_db_result* r = nullptr;
    // The two forms differ without a database: the formatting one returns 0, the direct one -1.
    // Neither touches the result pointer.
    EXPECT_EQ(db_query(nullptr, &r, "SELECT 1"), 0);
    EXPECT_EQ(db_query_direct(nullptr, &r, "SELECT 1"), -1);
    EXPECT_EQ(r, nullptr);
    // Removing a view without a database still clears the caller's pointer.
    t_db_view* view = nullptr;
    ASSERT_EQ(db_view_create(db, "SELECT 1", &view), 0);
    // Removing through a null database only clears the pointer passed in and leaves the view
    // alive. This second pointer is what still reaches it for the real removal.
    t_db_view* kept = view;
    EXPECT_EQ(db_view_remove(nullptr, &view), 0);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(db_view_remove(db, &kept), 0);
    EXPECT_EQ(db_view_getresult(nullptr, nullptr), -1);
    EXPECT_EQ(db_view_setquery(nullptr, "SELECT 1"), -1);
}

// A view stores the query and not its rows, so the count goes from 0 to 1 after the insert without
// any change to the view. Each result is a separate object for the caller to free.
TEST_F(DbLayer, ViewRunsItsQueryEachTime) {
    t_db_view* view = nullptr;
    ASSERT_EQ(db_view_create(db, "SELECT count(*) FROM t", &view), 0);
    t_db_result* r = nullptr;
    ASSERT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_EQ(db_result_long(r, 0, 0), 0);
    object_free(r);
    db_query(db, nullptr, "INSERT INTO t VALUES ('x', 'y')");
    ASSERT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_EQ(db_result_long(r, 0, 0), 1);
    object_free(r);
    ASSERT_EQ(db_view_setquery(view, "SELECT a FROM t"), 0);
    ASSERT_EQ(db_view_getresult(view, &r), 0);
    EXPECT_STREQ(db_result_string(r, 0, 0), "x");
    object_free(r);
    db_view_remove(db, &view);
    // A view the database still holds goes with it.
    ASSERT_EQ(db_view_create(db, "SELECT 1", &view), 0);
}

TEST_F(DbLayer, TransactionsAndLastInsertId) {
    EXPECT_EQ(db_transaction_start(db), 0);
    db_query(db, nullptr, "INSERT INTO t VALUES ('1', '1')");
    // The flush falls between the two inserts; the end must still succeed after it, and both rows
    // must be in the table.
    EXPECT_EQ(db_transaction_flush(db), 0);
    db_query(db, nullptr, "INSERT INTO t VALUES ('2', '2')");
    long id = 0;
    EXPECT_EQ(db_query_getlastinsertid(db, &id), 0);
    // Table t declares no key of its own, so the id is SQLite's row number, 2 for the second
    // insert.
    EXPECT_EQ(id, 2);
    EXPECT_EQ(db_transaction_end(db), 0);
    EXPECT_EQ(count("SELECT count(*) FROM t"), 2);
}

// One statement per call, and only what the file database needs.
TEST_F(DbLayer, RefusesWhatTheLayerDoesNotNeed) {
    // The entry with a double-quoted unknown column is here because SQLite may read such a name as
    // a string, turning a misspelt column into a comparison that quietly matches nothing. Text
    // without any statement is refused too.
    const char* refused[] = {
        "SELECT 1; DROP TABLE t",
        "INSERT INTO t VALUES ('a','b'); INSERT INTO t VALUES ('c','d')",
        "DROP TABLE t",
        "ATTACH DATABASE '/tmp/kel-evil.db' AS evil",
        "PRAGMA writable_schema = 1",
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM t; END",
        "CREATE VIEW v AS SELECT * FROM t",
        "SELECT load_extension('x')",
        "SELECT \"a\" FROM t WHERE \"no such column\" = 1",
        "",
        "-- only a comment",
    };
    for (const char* sql : refused) EXPECT_EQ(db_query_direct(db, nullptr, sql), -1) << sql;
    // Two of the refused texts tried to drop t, so its entry in the schema must still be there.
    EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = 't'"), 1);
    EXPECT_EQ(db_query_direct(db, nullptr, "SELECT 1;  "), 0) << "a trailing semicolon is one statement";
}

TEST_F(DbLayer, BoundValuesStayValues) {
    // The first value would end the statement early if it were pasted into the SQL text. Bound, it
    // is stored and found again character for character; a null pointer becomes NULL.
    const char* v[] = {"x'); DROP TABLE t; --", nullptr};
    ASSERT_EQ(db_query_bound(db, nullptr, "INSERT INTO t VALUES (?, ?)", 2, v), 0);
    t_db_result* r = nullptr;
    const char* q[] = {v[0]};
    ASSERT_EQ(db_query_bound(db, &r, "SELECT a, b FROM t WHERE a = ?", 1, q), 0);
    ASSERT_EQ(db_result_numrecords(r), 1);
    EXPECT_STREQ(db_result_string(r, 0, 0), v[0]);
    EXPECT_EQ(db_result_string(r, 0, 1), nullptr);
    object_free(r);
    // One placeholder and no values do not match, and the statement is refused rather than run
    // with NULL in the gap.
    EXPECT_EQ(db_query_bound(db, nullptr, "SELECT ?", 0, nullptr), -1) << "placeholders need their values";
}

TEST_F(DbLayer, FileDatabaseAndReadOnlyOpening) {
    // A writable array and not a pointer to a literal, because mkdtemp puts the real name in place
    // of the X characters.
    char tmpl[] = "/tmp/kel-db-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    keltest::remove_at_exit(tmpl);
    std::string file = std::string(tmpl) + "/files.db";
    t_database* w = nullptr;
    ASSERT_EQ(db_open(gensym("w"), file.c_str(), &w), 0);
    ASSERT_EQ(db_query_table_new(w, "_things"), 0);
    ASSERT_EQ(db_query(w, nullptr, "INSERT INTO _things (_thing_id) VALUES (3)"), 0);
    // The writer is closed, and its pointer cleared, before the same file is opened again for
    // reading.
    db_close(&w);
    EXPECT_EQ(w, nullptr);
    t_database* ro = nullptr;
    // The last argument, 1, opens the file read-only: the row written before can be read, but
    // inserting and creating a table both fail.
    ASSERT_EQ(db_open_ext(gensym("ro"), file.c_str(), &ro, 1), 0);
    t_db_result* r = nullptr;
    ASSERT_EQ(db_query(ro, &r, "SELECT _thing_id FROM _things"), 0);
    EXPECT_EQ(db_result_long(r, 0, 0), 3);
    object_free(r);
    EXPECT_EQ(db_query(ro, nullptr, "INSERT INTO _things (_thing_id) VALUES (4)"), -1);
    EXPECT_EQ(db_query(ro, nullptr, "CREATE TABLE x (a)"), -1);
    db_close(&ro);
    // A database that cannot be opened leaves no object behind.
    t_database* missing = nullptr;
    // Read-only opening does not create a file that is missing, so it fails and the pointer stays
    // null.
    EXPECT_EQ(db_open_ext(gensym("m"), (std::string(tmpl) + "/none.db").c_str(), &missing, 1), -1);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(unlink(file.c_str()), 0);
    // rmdir removes only an empty folder, so the database file has to be unlinked first.
    rmdir(tmpl);
}

} // namespace
} // namespace keltest
