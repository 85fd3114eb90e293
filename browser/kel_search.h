// The search language of the file browser: tokens, the tokenizer, normalising,
// query building and running a search into result dictionaries.
#ifndef KEL_BROWSER_SEARCH_H
#define KEL_BROWSER_SEARCH_H

#include "browser/kel_db.h"
#include "data/dictionary.h"
#include "data/linklist.h"
#include "data/atomarray.h"

KEL_BEGIN_C

enum { SEARCHTERM_GROUP = 0, SEARCHTERM_TERM = 1 };
enum { SEARCHTERM_NOT = 1, SEARCHTERM_AND = 2, SEARCHTERM_OR = 4 };

#define SEARCHTERM_KEY_MAX 255
#define SEARCHTERM_VALUE_MAX 2047
#define SEARCHTERM_PIECE_MAX 1023

typedef struct _searchterm_token {
    t_object ob;
    int32_t type;                        // SEARCHTERM_GROUP or SEARCHTERM_TERM
    struct _searchterm_token* parent;    // the enclosing group, or null at the top level
    char* key;                           // owned, or null
    void* value;                         // term: owned text; group: t_linklist* of child tokens
    int32_t flags;                       // SEARCHTERM_NOT, _AND, _OR
} t_searchterm_token;

KEL_API void unibrowser_search_initclass(void);
// Raw-word constructor reached through object_new_imp; refuses a term without text.
KEL_API t_searchterm_token* searchterm_token_new(long type, t_searchterm_token* parent, const char* key,
                                                 const char* value, long flags);
KEL_API void searchterm_token_free(t_searchterm_token* x);

KEL_API t_linklist* unibrowser_search_searchstring_to_tokenlist(const char* text);
KEL_API void unibrowser_search_optimize(t_linklist* tokens, t_string* text, t_dictionary* elements, t_symbol* key);
KEL_API void unibrowser_search_do_optimize(t_linklist* tokens, t_symbol* key);
KEL_API long unibrowser_search_optimize_find(t_searchterm_token* token, t_searchterm_token* pattern);

KEL_API const char* unibrowser_search_factory_query(void);
// A new text of quoted recent file names (free with sysmem_freeptr), or null.
KEL_API char* unibrowser_search_recentfiles_to_string(void);
KEL_API long unibrowser_search_fixdate(t_searchterm_token* token);

KEL_API t_kel_err unibrowser_search_dosearch(const char* text, t_dictionary* result);
KEL_API t_kel_err db_result_to_dictionary(t_db_result* result, t_dictionary* d);
KEL_API t_kel_err unibrowser_search_ootd(t_dictionary* d);

// Collections in searches and completion.
// Takes over text's block; answers the resized block of quoted names (the caller frees it).
KEL_API char* unibrowser_search_quote_filelist(char* text);
KEL_API long unibrowser_search_collection_getall(t_dictionary* d);
KEL_API void unibrowser_search_collection_append_to_atomarray(const char* file, short folder, t_atomarray* array);
KEL_API t_atomarray* unibrowser_search_searchcollectionnames(t_atomarray* names, const char* word);
KEL_API t_atomarray* unibrowser_search_do_autocomplete_collections(const char* word, long flags);
KEL_API long unibrowser_search_autocomplete_collections(const char* word, t_dictionary* d);
// Mode 0 file names, 1 tags, 2 collection names.
KEL_API long unibrowser_search_autocomplete_dosearch(long mode, const char* text, t_dictionary* d);

// Snippets found by id or name, each with its snippet information.
KEL_API long unibrowser_search_snippets_dosearch(long id, const char* text, t_dictionary* d, long exact);
KEL_API t_dictionary* unibrowser_search_getsnippetdictionary(const char* filename);

KEL_END_C

#ifdef __cplusplus
#include <functional>
#include <string>

// The query record of one token list being parsed.
struct t_unibrowser_queryinfo {
    t_linklist* tokens;        // not owned
    std::string prefix;
    std::string condition;
    std::string order;
    bool scope;
    uint32_t limit = 0;

    t_unibrowser_queryinfo(t_linklist* list, bool scopeflag) : tokens(list), scope(scopeflag) {}
    std::string querystring() const;
    void passto(t_unibrowser_queryinfo& parent);
};

long unibrowser_search_parse(t_unibrowser_queryinfo& q, const char* defaultkey);
long unibrowser_search_parse_do(t_unibrowser_queryinfo& q, const char* defaultkey);
void unibrowser_search_addprojectstatus(std::string& stream);
std::string escape_forlike(const std::string& text);
void trim(std::string& text);

// The condition of a "collection:" reference (name or name@owner): a new text the caller
// frees with sysmem_freeptr, or null.
char* unibrowser_search_collection_contents_to_string(const char* reference, t_unibrowser_queryinfo* q);
bool unibrowser_search_do_collection_contents_to_string(t_symbol* name, const char* file, short folder, char** out,
                                                        t_unibrowser_queryinfo* q);
std::string unibrowser_search_do_contents_to_string(const char* file, short folder, t_symbol* name,
                                                    t_unibrowser_queryinfo* q);

#include <vector>
namespace kel::browser {
// Pieces between separators, empty ones dropped; an empty separator gives the whole text.
std::vector<std::string> split(const std::string& text, const std::string& sep);
// One quote character (single or double) off each end.
std::string unquote(const std::string& text);
void tolower(std::string& text);
std::string quote_filelist_atoms(long ac, const t_atom* av);
extern const char* const knownkinds;
extern const char* const dockinds;
// Replaces the collection condition (tests); null restores the collections' own.
using CollectionConditionFn = std::function<bool(const char* value, std::string& condition)>;
void set_collection_condition(CollectionConditionFn fn);
// Replaces the object of the day's snippet test (tests); null restores the snippets' own.
using SnippetExistsFn = std::function<bool(const char* name)>;
void set_snippet_exists(SnippetExistsFn fn);
// A value for a search text, quoted (its quotes and backslashes escaped) when it holds a
// blank, a parenthesis, a quote or a backslash, so that it stays one term. Inline: the boxes
// of bundles build their search texts with it too.
inline std::string quoted_value(const char* value) {
    std::string v = value ? value : "";
    if (v.find_first_of(" \t\r\n\v\f()\"\\") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}
// "key:value", the value as quoted_value gives it.
inline std::string keyed_term(const char* key, const char* value) {
    return std::string(key ? key : "") + ":" + quoted_value(value);
}
} // namespace kel::browser
#endif

#endif
