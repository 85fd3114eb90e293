// What an object box offers while a name is typed: completions from the class name space
// of a domain patcher, or from the file database, the object name table and the typing
// history; where the caret stands; putting a chosen name in; and the arguments and
// attributes a class takes, from its reference information.
#include "patcher/patcher_impl.h"

#include "patcher/kel_patcher_hooks.h"
#include "data/hashtab.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_loader.h"
#include "kernel/kel_util.h"
#include "patcher/kel_userhistory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Null until jnewobj_setclassinfohook stores a function here. While it is null, class_info asks
// the reference pages. The pointer is shared by every box, so changing it changes descriptions,
// digests, arguments and attributes everywhere at once.
t_object* (*s_classinfo)(t_symbol*, t_symbol*) = nullptr;

// Checks the object's class name before the cast, so a hook that returns some other kind of object
// counts as having no information. The null result needs no test in callers, because sub_dict and
// text_of both accept a null dictionary.
t_dictionary* class_info(t_symbol* ns, t_symbol* cls) {
    t_object* o = s_classinfo ? s_classinfo(ns, cls) : object_refpage_get_class_info_fromclassname_ex(ns, cls);
    return o && object_classname(o) == names().dictionary ? (t_dictionary*)o : nullptr;
}

// A null parent, a missing key and a null entry all give null, so lookups can be nested without
// checks in between.
t_dictionary* sub_dict(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    if (!d || dictionary_getdictionary(d, sym(key), &o) != 0 || !o) return nullptr;
    return (t_dictionary*)o;
}

// Tries the value as a symbol first and as a string second, since an entry may be stored either
// way. No copy is made here: the pointer belongs to the symbol or to the dictionary call, and
// callers must not free it.
const char* text_of(t_dictionary* d, const char* key) {
    if (!d) return nullptr;
    t_symbol* s = nullptr;
    if (dictionary_getsym(d, sym(key), &s) == 0 && s) return s->s_name;
    const char* str = nullptr;
    if (dictionary_getstring(d, sym(key), &str) == 0) return str;
    return nullptr;
}

// Turns the two parallel vectors into two arrays that the caller owns and frees. Entry i of one
// belongs to entry i of the other, so both vectors must have the same length: the kinds block is
// sized from the names.
void give(const std::vector<t_symbol*>& names_, const std::vector<t_symbol*>& kinds, long* count, t_symbol*** out_names,
          t_symbol*** out_kinds) {
    *count = (long)names_.size();
    *out_names = nullptr;
    *out_kinds = nullptr;
    // An empty result is a count of zero with two null pointers, not two blocks of zero size.
    if (names_.empty()) return;
    *out_names = (t_symbol**)sysmem_newptr((long)(sizeof(t_symbol*) * names_.size()));
    *out_kinds = (t_symbol**)sysmem_newptr((long)(sizeof(t_symbol*) * names_.size()));
    if (!*out_names || !*out_kinds) {
        *count = 0;
        // With the count back at zero, a caller that loops by count reads neither array.
        return;
    }
    std::copy(names_.begin(), names_.end(), *out_names);
    std::copy(kinds.begin(), kinds.end(), *out_kinds);
}

// Case-sensitive, and an empty t matches every string. The length checks in the queries below
// matter for that reason.
bool begins(const char* s, const char* t) { return std::strncmp(s, t, std::strlen(t)) == 0; }

// One file-database search: a field of the file table, a pattern, a kind.
t_dictionary* search(const char* field, const std::string& pattern, const char* kind, bool abstraction) {
    // Builds one search as a dictionary, which the caller then owns. The pattern must arrive with
    // its wildcards in place and its text already escaped.
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("field"), sym(field));
    dictionary_appendsym(d, sym("like"), gensym(pattern.c_str()));
    dictionary_appendsym(d, sym("kind"), sym(kind));
    dictionary_appendsym(d, sym("_status"), sym(""));
    // These two columns are the ones the query below reads back from each result row. Asking for
    // distinct rows keeps one object from being listed again for the same name and kind.
    if (std::strcmp(kind, "object") == 0) {
        t_atom cols[2];
        atom_setsym(cols, sym("_name"));
        atom_setsym(cols + 1, sym("_kind"));
        dictionary_appendatoms(d, sym("select"), 2, cols);
        dictionary_appendlong(d, sym("distinct"), 1);
    }
    if (abstraction) dictionary_appendsym(d, sym("tag"), sym("abstraction"));
    return d;
}

} // namespace

// Passing null brings back the reference page lookup.
KEL_API void jnewobj_setclassinfohook(t_object* (*fn)(t_symbol* name_space, t_symbol* classname)) { s_classinfo = fn; }

// A null box, a box outside a patcher and a patcher with an empty namespace all fall back to the
// box namespace. The result decides which of the two queries runs, and where class information is
// looked up.
KEL_API t_symbol* jnewobj_classnamespace(t_jbox* b) {
    t_jpatcher* p = b ? b->patcher : nullptr;
    if (p && p->classnamespace && p->classnamespace != names().empty) return p->classnamespace;
    return names().boxns;
}

KEL_API void jnewobj_patcherdomain_autocompletion_query(t_symbol* ns, const char* text, long mode, long* count,
                                                        t_symbol*** out_names, t_symbol*** out_kinds) {
    // The modes do not overlap, so a caller that runs them in turn gets no class twice. Mode 0
    // takes names that begin with the text, mode 1 names that hold it further in, mode 2 classes
    // where just the digest holds it. For "cy", "cycle" comes in mode 0 and "bicycle" in mode 1.
    // Modes 1 and 2 need at least two characters, and other modes find nothing.
    std::vector<t_symbol*> found, kinds;
    long n = 0;
    t_symbol** all = nullptr;
    size_t L = std::strlen(text);
    if (class_namespace_getclassnames(ns, &n, &all) == 0 && all) {
        // The symbols are copied out so the array can be freed at once; the symbols themselves
        // outlive it.
        std::vector<t_symbol*> sorted(all, all + n);
        sysmem_freeptr(all);
        std::sort(sorted.begin(), sorted.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
        for (t_symbol* s : sorted) {
            // The cap applies after sorting, so a long list keeps the names that come first in
            // byte order.
            if (found.size() >= 1024) break;
            bool pre = begins(s->s_name, text), inside = std::strstr(s->s_name, text) != nullptr;
            bool take = false;
            if (mode == 0) take = pre;
            else if (mode == 1) take = !pre && L >= 2 && inside;
            else if (mode == 2 && L >= 2 && !pre && !inside) {
                // Class information is fetched only after the name has failed to match, which
                // spares a lookup for the names that modes 0 and 1 already cover.
                const char* digest = text_of(class_info(ns, s), "digest");
                take = digest && std::strstr(digest, text);
            }
            if (take) {
                found.push_back(s);
                kinds.push_back(sym("object"));
            }
        }
    }
    give(found, kinds, count, out_names, out_kinds);
}

KEL_API void jnewobj_boxclass_autocompletion_query(const char* text, long mode, long* count, t_symbol*** out_names,
                                                   t_symbol*** out_kinds, t_hashtab** history) {
    // The escaped form goes into the search patterns only. The later comparisons with names use
    // the raw text, because escape characters are not part of a name.
    char* escaped = sqlstring_escape(text);
    std::string t = escaped ? escaped : "";
    if (escaped) sysmem_freeptr(escaped);
    std::vector<t_dictionary*> searches;
    auto add = [&](const char* field, const std::string& pat, const char* kind, bool abs = false) {
        searches.push_back(search(field, pat, kind, abs));
    };
    // Set in mode 1, where one search is handed over by itself and its results are read from that
    // search instead of from the request.
    bool single = false;
    if (mode == 0) {
        add("_name", t + "%", "object");
        add("_name", t + "%", "patcher", true);
    } else if (mode == 1) {
        // Matches text that follows a dot: "bar" becomes "%.bar%", which finds "foo.bar".
        add("_name", "%." + t + "%", "object");
        single = true;
    } else if (mode == 2) {
        add("_name", "%." + t + "%", "object");
        add("_name", "%" + t + "%", "object");
        add("_desc", "%" + t + "%", "object");
        add("_desc", "%" + t + "%", "patcher", true);
        add("_tags", "%" + t + "%", "object");
        add("_tags", "%" + t + "%", "patcher", true);
    } else {
        if (t.size() >= 2) {
            add("_name", "%" + t + "%", "object");
            add("_name", "%" + t + "%", "patcher", true);
        } else {
            add("_name", t + "%", "object");
            add("_name", t + "%", "patcher", true);
        }
        // Short text would match nearly every description, so tags and descriptions join in from
        // three characters on. The length is that of the escaped text.
        if (t.size() >= 3) {
            add("_tags", "%" + t + "%", "object");
            add("_tags", "%" + t + "%", "patcher", true);
            add("_desc", "%" + t + "%", "object");
            add("_desc", "%" + t + "%", "patcher", true);
        }
    }
    // The request holds the searches from here on, so they are not freed one by one, and
    // searches[0] stays usable until the request is freed.
    t_dictionary* request = dictionary_new();
    std::vector<t_atom> items(searches.size());
    for (size_t i = 0; i < searches.size(); i++) atom_setobj(&items[i], searches[i]);
    dictionary_appendatoms_flags(request, sym("searches"), (long)items.size(), items.data(), 0);
    // The browser's database answers the searches; without it they find nothing.
    const t_patcher_hooks* h = patcher_hooks();
    if (single && h->database_search) h->database_search((t_object*)searches[0]);
    else if (!single && h->database_search_any) h->database_search_any((t_object*)request);

    std::vector<t_symbol*> found, kinds;
    long nr = 0;
    t_atom* results = nullptr;
    t_dictionary* answered = single ? searches[0] : request;
    if (dictionary_getatoms(answered, sym("results"), &nr, &results) == 0 && results) {
        for (long i = 0; i < nr; i++) {
            // Rows are expected as dictionary objects; other atoms are passed over.
            if (results[i].a_type != A_OBJ || !results[i].a_w.w_obj) continue;
            t_dictionary* r = (t_dictionary*)results[i].a_w.w_obj;
            t_symbol *name = nullptr, *kind = nullptr;
            dictionary_getsym(r, sym("_name"), &name);
            dictionary_getsym(r, sym("_kind"), &kind);
            // Names that begin with the text belong to mode 0, so later modes drop them even when
            // a wider pattern has found them.
            if (!name || (mode >= 1 && begins(name->s_name, text))) continue;
            found.push_back(name);
            kinds.push_back(kind ? kind : sym("object"));
        }
    }
    // This has to wait until the rows are read, since they live inside the request. The collected
    // names and kinds are symbols and remain valid.
    object_free((t_object*)request);
    if (mode == 0 || mode == 1) {
        long n = 0;
        t_symbol** matches = nullptr;
        nametab_getmatches(text, &n, &matches, mode == 0 ? 1 : 0);
        for (long i = 0; i < n; i++)
            if (std::find(found.begin(), found.end(), matches[i]) == found.end()) {
                found.push_back(matches[i]);
                kinds.push_back(sym("object"));
            }
        if (matches) sysmem_freeptr(matches);
        // Until a file database indexes the objects, the registered box classes stand in for it.
        long nc = 0;
        t_symbol** classes = nullptr;
        size_t L = std::strlen(text);
        // At least one character is needed in mode 0 and two in mode 1. Without the limit, empty
        // text would count as a prefix of every class and list them all.
        if (L >= (mode == 0 ? 1u : 2u) && class_namespace_getclassnames(names().boxns, &nc, &classes) == 0 && classes) {
            std::vector<t_symbol*> sorted(classes, classes + nc);
            sysmem_freeptr(classes);
            std::sort(sorted.begin(), sorted.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
            for (t_symbol* s : sorted) {
                bool pre = begins(s->s_name, text);
                bool take = mode == 0 ? pre : !pre && std::strstr(s->s_name, text) != nullptr;
                // A class already found by the database or the name table is not added again.
                if (take && std::find(found.begin(), found.end(), s) == found.end()) {
                    found.push_back(s);
                    kinds.push_back(sym("object"));
                }
            }
        }
    }
    give(found, kinds, count, out_names, out_kinds);
    // The table maps each remembered text to its date and stays null when nothing matches. It is
    // handed to the caller.
    if (history) {
        *history = nullptr;
        long n = 0;
        t_historyentry** entries = nullptr;
        userhistory_search(names().newobj, text, &n, &entries);
        if (n > 0 && entries) {
            *history = hashtab_new(0);
            for (long i = 0; i < n; i++) hashtab_storelong(*history, entries[i]->text, entries[i]->date);
        }
        // Frees the array of pointers only, not the entries it points to.
        if (entries) sysmem_freeptr(entries);
    }
}

// ---- the object box's methods ----

namespace {

void* autocompletion_query(t_jbox* b, const char* text, long mode, long* count, t_symbol*** out_names,
                           t_symbol*** out_kinds, t_hashtab** history) {
    // On this early return no output is written, not even the history.
    if (!count || !out_names || !out_kinds) return nullptr;
    // Cleared here because the domain query has no history output; the caller then sees null
    // instead of an old value.
    if (history) *history = nullptr;
    t_symbol* ns = jnewobj_classnamespace(b);
    // Both queries measure the text with strlen, so null text becomes an empty string first.
    if (ns != names().boxns) jnewobj_patcherdomain_autocompletion_query(ns, text ? text : "", mode, count, out_names, out_kinds);
    else jnewobj_boxclass_autocompletion_query(text ? text : "", mode, count, out_names, out_kinds, history);
    return nullptr;
}

// Tells what the caret is in: 0 for the class name, 1 for arguments, 2 for attributes. In "cycle
// 440" the space is at 5, so a caret at 5 gives 0 and one at 7 gives 1. In "cycle @phase" a caret
// at 8 gives 2. The start output receives the offset of the name after leading spaces, also when
// the result is 0.
void* tokenmode(t_jbox*, const char* text, long caret, long* start) {
    if (!text) return (void*)0;
    long i = 0;
    while (text[i] == ' ') i++;
    if (start) *start = i;
    const char* space = std::strchr(text + i, ' ');
    if (!space || caret <= space - text) return (void*)0;
    // Looking one character back stays inside the text, because leading spaces were skipped and a
    // name character precedes this space. An @ counts only after a space, so one inside a word
    // does not start an attribute.
    for (const char* w = space; *w; w++)
        if (*w == '@' && w[-1] == ' ') return (void*)2;
    return (void*)1;
}

// Swaps the first word and keeps everything from the space after it; leading spaces are dropped.
// With name "cycle", the text "  cyc 440" becomes "cycle 440", and both carets and the result are
// 5. Text that is null, empty or all spaces gives the name alone. The caller frees the new string.
void* replacenametext(t_jbox*, t_symbol* name, const char* text, char** out, long* caret1, long* caret2) {
    if (!name || !out) return (void*)0;
    std::string t = text ? text : "";
    size_t i = t.find_first_not_of(' ');
    size_t space = i == std::string::npos ? std::string::npos : t.find(' ', i);
    std::string fresh = std::string(name->s_name) + (space == std::string::npos ? "" : t.substr(space));
    *out = (char*)sysmem_newptr((long)fresh.size() + 1);
    if (*out) std::memcpy(*out, fresh.c_str(), fresh.size() + 1);
    long len = (long)std::strlen(name->s_name);
    if (caret1) *caret1 = len;
    if (caret2) *caret2 = len;
    return (void*)(intptr_t)len;
}

void* getdescription(t_jbox* b, t_symbol* cls, const char** out) {
    if (!out) return nullptr;
    t_dictionary* d = class_info(jnewobj_classnamespace(b), cls);
    // The XML description wins over the plain one; with neither, the output is null.
    const char* xml = text_of(d, "description_xml");
    *out = xml ? xml : text_of(d, "description");
    return nullptr;
}

void* getnametextandicon(t_jbox* b, t_symbol* cls, t_symbol* kind, const char** digest, void** icon) {
    if (digest) *digest = text_of(class_info(jnewobj_classnamespace(b), cls), "digest");
    if (icon) *icon = kind ? filekind_nametoicon(kind) : nullptr;
    return nullptr;
}

void* getargumentinfo(t_jbox* b, t_symbol* cls, long* count, t_jnewobj_arginfo** records) {
    if (!count || !records) return (void*)0;
    *count = 0;
    *records = nullptr;
    t_symbol* ns = jnewobj_classnamespace(b);
    t_class* c = cls ? class_findbyname_casefree(ns, cls) : nullptr;
    // A class with its own interface returns 1 with a count of zero and no records. The count is
    // what tells this from a class with one argument.
    if (c && (class_getflags(c) & CLASS_FLAG_UIOBJECT)) return (void*)1;
    t_dictionary* args = sub_dict(class_info(ns, cls), "objargs");
    if (!args) return (void*)0;
    long nk = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(args, &nk, &keys) != 0 || nk <= 0) return (void*)0;
    *records = (t_jnewobj_arginfo*)sysmem_newptrclear((long)(sizeof(t_jnewobj_arginfo) * nk));
    if (!*records) {
        dictionary_freekeys(args, nk, keys);
        return (void*)0;
    }
    for (long i = 0; i < nk; i++) {
        t_jnewobj_arginfo& r = (*records)[i];
        t_dictionary* e = sub_dict(args, keys[i]->s_name);
        r.name = keys[i];
        // The texts are borrowed from the class information, so the caller frees the record array
        // but not the strings in it.
        r.fullname = text_of(e, "fullname");
        r.type = text_of(e, "type");
        r.digest = text_of(e, "digest");
        r.description = text_of(e, "description");
        t_atom_long opt = 0;
        // An argument whose entry is not a dictionary counts as optional. One whose entry lacks
        // the "optional" key, or has it at zero, counts as required.
        r.optional = !e || (dictionary_getlong(e, sym("optional"), &opt) == 0 && opt != 0) ? 1 : 0;
    }
    dictionary_freekeys(args, nk, keys);
    *count = nk;
    return (void*)(intptr_t)nk;
}

void* getattributeinfo(t_jbox* b, t_symbol* cls, long* count, t_jnewobj_attrinfo** records) {
    if (!count || !records) return (void*)0;
    *count = 0;
    *records = nullptr;
    t_dictionary* attrs = sub_dict(class_info(jnewobj_classnamespace(b), cls), "attributes");
    if (!attrs) return (void*)0;
    long nk = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(attrs, &nk, &keys) != 0 || nk <= 0) return (void*)0;
    *records = (t_jnewobj_attrinfo*)sysmem_newptrclear((long)(sizeof(t_jnewobj_attrinfo) * nk));
    long n = 0;
    // If the allocation failed, the loop is skipped, yet the keys are still freed below and the
    // count stays zero.
    for (long i = 0; *records && i < nk; i++) {
        t_dictionary* e = sub_dict(attrs, keys[i]->s_name);
        t_atom_long set = 1;
        // Leaves out attributes marked as not settable; a missing "set" key counts as settable.
        // Kept records are packed by n, so five keys with one at set 0 give a count of 4 in an
        // array with room for 5.
        if (e && dictionary_hasentry(e, sym("set")) && dictionary_getlong(e, sym("set"), &set) == 0 && set == 0) continue;
        t_jnewobj_attrinfo& r = (*records)[n++];
        r.name = keys[i];
        r.type = text_of(e, "type");
        r.description = text_of(e, "description");
        r.digest = text_of(e, "digest");
        r.reserved = 0;
        t_atom_long size = 0;
        if (e) dictionary_getlong(e, sym("size"), &size);
        r.size = (long)size;
    }
    dictionary_freekeys(attrs, nk, keys);
    *count = n;
    return (void*)(intptr_t)n;
}

// The handlers have different signatures, so each pointer passes through the plain void function
// type on its way to the generic method type.
#define COMPLETION_FN(fn) ((method)(void (*)(void))(fn))

} // namespace

namespace kelpatch {
void jnewobj_addcompletion(t_class* c) {
    if (!c) return;
    // A_CANT registers a method without argument type checks, for calls from C code and not from
    // patcher messages. A caller must therefore pass exactly the parameters of the handler above.
    class_addmethod(c, COMPLETION_FN(autocompletion_query), "autocompletion_query", A_CANT, 0);
    class_addmethod(c, COMPLETION_FN(tokenmode), "tokenmode", A_CANT, 0);
    class_addmethod(c, COMPLETION_FN(replacenametext), "replacenametext", A_CANT, 0);
    class_addmethod(c, COMPLETION_FN(getdescription), "getdescription", A_CANT, 0);
    class_addmethod(c, COMPLETION_FN(getnametextandicon), "getnametextandicon", A_CANT, 0);
    class_addmethod(c, COMPLETION_FN(getargumentinfo), "getargumentinfo", A_CANT, 0);
    class_addmethod(c, COMPLETION_FN(getattributeinfo), "getattributeinfo", A_CANT, 0);
}
} // namespace kelpatch
