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

namespace kel::browser {
extern const char* const knownkinds;
extern const char* const dockinds;
// Until collections exist: the condition of a "collection:" value; false when none.
using CollectionConditionFn = std::function<bool(const char* value, std::string& condition)>;
void set_collection_condition(CollectionConditionFn fn);
// Until snippets exist: whether an object has a snippet (the object of the day).
using SnippetExistsFn = std::function<bool(const char* name)>;
void set_snippet_exists(SnippetExistsFn fn);
} // namespace kel::browser
#endif

#endif
