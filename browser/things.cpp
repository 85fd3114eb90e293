/*
 * Keeps the columns of _things as a table of data and builds both browser tables from it through
 * the database calls of kel_db.h.
 */
#include "browser/things.h"

namespace kel::browser {

// Only _status has a constraint: a row inserted without it gets '', which counts as current, where
// NULL would not equal ''.
const ThingsColumn things_columns[] = {
    {"_filename", "TEXT", nullptr}, {"_path", "TEXT", nullptr},    {"_kind", "TEXT", nullptr},
    {"_type", "TEXT", nullptr},     {"_typedesc", "TEXT", nullptr}, {"_added", "TEXT", nullptr},
    {"_created", "TEXT", nullptr},  {"_modified", "TEXT", nullptr}, {"_tags", "TEXT", nullptr},
    {"_name", "TEXT", nullptr},     {"_desc", "TEXT", nullptr},     {"_package", "TEXT", nullptr},
    {"_icon", "TEXT", nullptr},     {"_id", "INTEGER", nullptr},    {"_meta", "TEXT", nullptr},
    {"_text", "TEXT", nullptr},     {"_status", "TEXT", "DEFAULT ''"}, {"_aliasof", "TEXT", nullptr},
    {"_filtertext", "TEXT", nullptr}, {"_refs", "TEXT", nullptr},
};
// Computed from the array, so create_tables picks up a new entry by itself.
const long things_column_count = long(sizeof things_columns / sizeof things_columns[0]);

long create_tables(t_database* db) {
    if (!db) return -1;
    // The test stops at the first failure, so no column is added unless both tables are there.
    if (db_query_table_new(db, "_things") != 0 || db_query_table_new(db, "_environment") != 0) return -1;
    // Columns that are already there stay as they are (adding them again is silent).
    for (long i = 0; i < things_column_count; ++i)
        db_query_table_addcolumn(db, "_things", things_columns[i].name, things_columns[i].type,
                                 things_columns[i].constraint);
    db_query_table_addcolumn(db, "_environment", "_key", "TEXT", nullptr);
    db_query_table_addcolumn(db, "_environment", "_value", "TEXT", nullptr);
    return 0;
}

} // namespace kel::browser
