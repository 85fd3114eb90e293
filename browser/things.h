// The two tables every query of the browser reads. Kel writes no rows into them;
// whatever indexes files fills these columns with these meanings.
#ifndef KEL_BROWSER_THINGS_H
#define KEL_BROWSER_THINGS_H

#include "browser/kel_db.h"

namespace kel::browser {

struct ThingsColumn {
    const char* name;
    const char* type;
    const char* constraint;   // or null
};

// _things: one row per indexed item. _kind holds the search language's kinds and
// "folder", "application", "object", "reffile", "tutorial", "vignette", "snippetfile",
// "clipping" and "audioplugin"; _status is '' for current rows, "project:<name>" for
// rows of an open project, anything else hides the row; _id is the snippets' number,
// _meta a snippet's JSON, _text the item's text, _refs the ":name:" list of a snippet.
extern const ThingsColumn things_columns[];
extern const long things_column_count;

// Makes _things (key _thing_id) and _environment (key _environment_id, _key, _value).
long create_tables(t_database* db);

} // namespace kel::browser

#endif
