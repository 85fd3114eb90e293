// JSON reading straight into dictionaries, and writing dictionaries in Kel's
// one canonical layout (tab indentation, one entry a line, "key" : value).
#ifndef KEL_DATA_JSON_H
#define KEL_DATA_JSON_H

#include "kernel/kel.h"
#include "data/dictionary.h"

KEL_BEGIN_C

// Reader error codes (jsonreader_parse answers one of these; -1 for null arguments).
enum {
    JSON_ERR_NONE = 0,
    JSON_ERR_SYNTAX = 1,          // unexpected character
    JSON_ERR_TRUNCATED = 2,       // text ends inside a value
    JSON_ERR_BAD_ESCAPE = 3,
    JSON_ERR_BAD_UTF8 = 4,
    JSON_ERR_NUMBER_RANGE = 5,    // integer beyond 64 bits, or a float beyond double range
    JSON_ERR_TOO_DEEP = 6,
    JSON_ERR_NOT_OBJECT = 7,      // top level is not an object where one is required
    JSON_ERR_TRAILING = 8,        // text after the value
    JSON_ERR_CONTROL_CHAR = 9,    // raw control character inside a string
    JSON_ERR_OUTOFMEM = 10,
};

// Deepest nesting of objects and arrays the reader accepts.
#define JSON_MAX_DEPTH 512

typedef struct _jsonreader {
    t_object ob;
    long j_error;
    long j_line;
    long j_column;
    long j_require_object;
    char j_message[256];
} t_jsonreader;

typedef struct _jsonwriter {
    t_object ob;
    t_handle j_output;
    long j_detached;
} t_jsonwriter;

KEL_API void jsonreader_initclass(void);
KEL_API void jsonwriter_initclass(void);
KEL_API t_jsonreader* jsonreader_new(void);
// Parses zero-terminated text into one atom: a dictionary object for an object,
// an atom array for an array, or a single value. The caller owns what it gets.
KEL_API t_kel_err jsonreader_parse(t_jsonreader* x, const char* text, t_atom* result);
// With 1, a top level that is not an object is an error (JSON_ERR_NOT_OBJECT).
KEL_API void jsonreader_requireobject(t_jsonreader* x, long on);
// The same for text of a known length (no terminator needed).
KEL_API t_kel_err jsonreader_parse_length(t_jsonreader* x, const char* text, long length, t_atom* result);
// Inside Kel: as jsonreader_parse_length, telling progress after each object how far
// the text has been read.
t_kel_err jsonreader_parse_progress(t_jsonreader* x, const char* text, long length, t_atom* result,
                                    void (*progress)(const char* upto, void* ctx), void* ctx);
// Inside Kel: with 1, what this thread reads next is made on the heap object by object,
// for a reader that frees its document piece by piece while it builds from it (the freed
// memory then serves what it builds); 0 again after. Answers the setting before.
long keldata_json_piecewise(long on);
// Inside Kel: a hand-off for the next document this thread reads, so that a large
// document's entries need not all wait whole until it ends. Each object that is an entry
// of the first array at top[outer][inner] is handed to entry once made, with its place in
// the array; entry may replace the atom (freeing what it took). array is told of that
// array once it is made, and told null when another array comes at that place (a repeated
// key: the first is then not the one kept). Taken (and cleared) by the next read.
typedef struct _keldata_json_entries {
    t_symbol* outer;
    t_symbol* inner;
    void (*entry)(void* ctx, size_t index, t_atom* value);
    void (*array)(void* ctx, t_object* array);
    void* ctx;
} t_keldata_json_entries;
void keldata_json_entryfilter(const t_keldata_json_entries* f);
// "line L, column C: what went wrong" for the last error, into a 256-byte buffer.
KEL_API void jsonreader_errorstring(t_jsonreader* x, const char* text, char* buffer);

KEL_API t_jsonwriter* jsonwriter_new(void);
KEL_API t_kel_err jsonwriter_writedictionary(t_jsonwriter* x, t_dictionary* d);
KEL_API t_kel_err jsonwriter_getoutput(t_jsonwriter* x, t_handle* output);
KEL_API void jsonwriter_detachoutput(t_jsonwriter* x, long detach);

// Position just after the "}" that closes the object starting at text, or null.
KEL_API const char* json_skipobject(const char* text);

KEL_END_C

#endif
