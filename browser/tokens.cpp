// Search text to a tree of tokens, and the normalised form of that tree.
#include <cctype>
#include <cstring>
#include <string>

#include "browser/kel_search.h"

namespace {

t_class* g_token_class = nullptr;

// Uses sysmem_newptr because searchterm_token_free releases keys and texts with sysmem_freeptr.
char* dup_text(const char* s) {
    size_t n = strlen(s);
    auto* p = static_cast<char*>(sysmem_newptr(long(n + 1)));
    if (p) memcpy(p, s, n + 1);
    return p;
}

// The value field is a list in a group and text in a term, so the type must be known before
// children or text_of is used.
t_linklist* children(t_searchterm_token* t) { return static_cast<t_linklist*>(t->value); }
const char* text_of(t_searchterm_token* t) { return static_cast<const char*>(t->value); }
bool has_key(t_searchterm_token* t, const char* key) { return t->key && key && strcmp(t->key, key) == 0; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Only one flag survives, NOT before AND before OR: in "a OR NOT b" the term b gets SEARCHTERM_NOT
// alone.
long pending_flags(bool n, bool a, bool o) {
    return n ? SEARCHTERM_NOT : a ? SEARCHTERM_AND : o ? SEARCHTERM_OR : 0;
}

// Numbers travel as pointers here, so the order of arguments must match searchterm_token_new; the
// casts hide a mismatch from the compiler.
t_searchterm_token* make(long type, t_searchterm_token* parent, const char* key, const char* value, long flags) {
    unibrowser_search_initclass();
    return static_cast<t_searchterm_token*>(object_new_imp(gensym("nobox"), gensym("searchterm_token"),
                                                            reinterpret_cast<void*>(type), parent,
                                                            const_cast<char*>(key), const_cast<char*>(value),
                                                            reinterpret_cast<void*>(flags), nullptr, nullptr,
                                                            nullptr, nullptr, nullptr));
}

// The length of an operator word at p ("AND", "OR", "NOT" followed by a blank, the end or "("), else 0.
size_t operator_at(const char* p, long* flag) {
    static const struct { const char* word; long flag; } ops[] = {
        {"AND", SEARCHTERM_AND}, {"OR", SEARCHTERM_OR}, {"NOT", SEARCHTERM_NOT}};
    for (auto& op : ops) {
        size_t n = strlen(op.word);
        // The look at the next character keeps "ORANGE" a plain word. In "(a OR)" a ")" follows,
        // so OR becomes a term; lower-case "or" is one too.
        if (strncmp(p, op.word, n) == 0 && (p[n] == 0 || is_blank(p[n]) || p[n] == '(')) {
            *flag = op.flag;
            return n;
        }
    }
    return 0;
}

// A null group means the top level, whose tokens have no parent.
t_linklist* list_of(t_searchterm_token* group, t_linklist* top) { return group ? children(group) : top; }

// Closes a group: one token alone takes the group's place in the parent's list.
t_searchterm_token* close_group(t_searchterm_token* g, t_linklist* top) {
    t_searchterm_token* parent = g->parent;
    t_linklist* plist = list_of(parent, top);
    if (linklist_getsize(children(g)) == 1) {
        auto* only = static_cast<t_searchterm_token*>(linklist_getindex(children(g), 0));
        // The token lives on in the parent's list, so it has to leave the group's list before the
        // group is freed.
        linklist_chuckindex(children(g), 0);
        // Looked up while the group is still listed. The token goes in at this index, the group
        // moves up by one and is then removed by pointer, so the order among the neighbours stays.
        long at = long(linklist_objptr2index(plist, g));
        only->parent = parent;
        if (at >= 0) {
            linklist_insertindex(plist, only, at);
            linklist_deleteobject(plist, g);   // frees the now empty group
        } else {
            object_free(only);
        }
    }
    return parent;
}

void append_piece(t_string* out, std::string piece) {
    if (piece.size() > SEARCHTERM_PIECE_MAX) piece.resize(SEARCHTERM_PIECE_MAX);
    string_append(out, piece.c_str());
}

// Files the value under its key and makes the array on first use: "tag:red tag:blue" gives "tags"
// with red and blue. Repeated values are kept.
void add_element(t_dictionary* d, const char* key, const char* value) {
    if (!d) return;
    if (strcmp(key, "tag") == 0) key = "tags";
    t_symbol* k = gensym(key);
    t_atom a;
    atom_setsym(&a, gensym(value));
    t_object* arr = nullptr;
    if (dictionary_getatomarray(d, k, &arr) == 0 && arr) {
        atomarray_appendatom(reinterpret_cast<t_atomarray*>(arr), &a);
        return;
    }
    dictionary_appendatomarray(d, k, reinterpret_cast<t_object*>(atomarray_new(1, &a)));
}

} // namespace

KEL_API t_searchterm_token* searchterm_token_new(long type, t_searchterm_token* parent, const char* key,
                                                 const char* value, long flags) {
    if (type == SEARCHTERM_TERM && (!value || !*value)) return nullptr;
    auto* x = static_cast<t_searchterm_token*>(object_alloc(g_token_class));
    if (!x) return nullptr;
    x->type = int32_t(type);
    x->parent = parent;
    x->key = key ? dup_text(key) : nullptr;
    x->flags = int32_t(flags);
    // The type decides what is allocated, and searchterm_token_free relies on it, so it must not
    // change later. A group ignores the value passed in.
    x->value = type == SEARCHTERM_TERM ? static_cast<void*>(dup_text(value)) : static_cast<void*>(linklist_new());
    return x;
}

KEL_API void searchterm_token_free(t_searchterm_token* x) {
    if (x->key) sysmem_freeptr(x->key);
    x->key = nullptr;
    if (x->value) {
        if (x->type == SEARCHTERM_TERM) sysmem_freeptr(x->value);
        else object_free(x->value);
    }
    x->value = nullptr;
}

// Walks the text once. A key or an operator is only noted and waits for the next term, which takes
// it and clears it: "kind:audio NOT loop" gives audio with the key kind, then loop with
// SEARCHTERM_NOT. A "(" goes down one level and a ")" comes back up. Null text gives an empty
// list.
KEL_API t_linklist* unibrowser_search_searchstring_to_tokenlist(const char* text) {
    t_linklist* top = linklist_new();
    if (!text) return top;
    std::string key;
    bool have_key = false, p_not = false, p_and = false, p_or = false;
    t_searchterm_token* current = nullptr;
    // Counts the groups not yet closed. Those left at the end of the text are closed from the
    // inside out, so "(a b" gives the same tree as "(a b)".
    long open = 0;
    const char* p = text;
    auto clear_pending = [&] {
        key.clear();
        have_key = p_not = p_and = p_or = false;
    };
    for (;;) {
        while (is_blank(*p)) ++p;
        if (!*p) break;
        // Skipped while a key waits, so "name:a:b" has the key name and the value "a:b". It comes
        // before the operator test, so in "OR:x" the key is OR.
        if (!have_key) {
            const char* q = p;
            while (*q && !is_blank(*q) && *q != '(' && *q != ')' && *q != ':') ++q;
            if (q > p && *q == ':') {
                const char* v = q + 1;
                while (is_blank(*v)) ++v;
                // A colon followed by nothing but blanks makes no key: "name:" at the end of the
                // text becomes a term with its colon.
                if (*v) {
                    key.assign(p, std::min<size_t>(size_t(q - p), SEARCHTERM_KEY_MAX));
                    have_key = true;
                    p = q + 1;
                    continue;
                }
            }
        }
        long flag = 0;
        if (size_t n = operator_at(p, &flag)) {
            if (flag == SEARCHTERM_NOT) p_not = true;
            else if (flag == SEARCHTERM_AND) p_and = true;
            else p_or = true;
            p += n;
            continue;
        }
        if (*p == '(') {
            ++p;
            // In "kind:(audio)" both the group and audio get the key, so audio still has it when
            // close_group puts it in the group's place.
            t_searchterm_token* g = make(SEARCHTERM_GROUP, current, have_key ? key.c_str() : nullptr, nullptr,
                                         pending_flags(p_not, p_and, p_or));
            if (!g) continue;
            linklist_append(list_of(current, top), g);
            current = g;
            ++open;
            continue;   // the pending key and flags also reach the group's first term
        }
        if (*p == ')') {
            ++p;
            if (open == 0) continue;
            current = close_group(current, top);
            --open;
            continue;
        }
        std::string value;
        if (*p == '"') {
            // Inside quotes a backslash takes the next quote or backslash as it is, so a
            // quoted name cannot end early and add terms of its own.
            const char* q = ++p;
            while (*q && *q != '"') {
                if (*q == '\\' && (q[1] == '"' || q[1] == '\\')) ++q;
                value += *q++;
            }
            // Without a closing quote the value runs to the end of the text.
            p = *q ? q + 1 : q;
        } else {
            const char* q = p;
            while (*q && !is_blank(*q) && *q != '(' && *q != ')') ++q;
            value.assign(p, size_t(q - p));
            p = q;
        }
        if (value.size() > SEARCHTERM_VALUE_MAX) value.resize(SEARCHTERM_VALUE_MAX);
        // Empty quotes add no token, but the waiting key and operators are cleared all the same.
        if (!value.empty()) {
            t_searchterm_token* t = make(SEARCHTERM_TERM, current, have_key ? key.c_str() : nullptr,
                                         value.c_str(), pending_flags(p_not, p_and, p_or));
            if (t) linklist_append(list_of(current, top), t);
        }
        clear_pending();
    }
    while (open-- > 0 && current) current = close_group(current, top);
    return top;
}

// A pattern without a key matches on type alone; values and flags are not compared.
KEL_API long unibrowser_search_optimize_find(t_searchterm_token* token, t_searchterm_token* pattern) {
    if (!token || !pattern || token->type != pattern->type) return 0;
    if (pattern->key) return token->key && strcmp(token->key, pattern->key) == 0;
    return 1;
}

// Brings tokens of one list that share a key into one group. For "kind:a x kind:b" a new group
// goes in at the place of kind:a and the list becomes the group, then x. The terms are collected
// from the back, so the group holds b before a.
KEL_API void unibrowser_search_do_optimize(t_linklist* list, t_symbol* keysym) {
    if (!list || !keysym) return;
    const char* key = keysym->s_name;
    long n = long(linklist_getsize(list));
    t_searchterm_token* target = nullptr;
    for (long i = 0; i < n && !target; ++i) {
        auto* t = static_cast<t_searchterm_token*>(linklist_getindex(list, i));
        if (t->type == SEARCHTERM_GROUP && has_key(t, key)) target = t;
    }
    if (!target) {
        t_searchterm_token* first = nullptr;
        long first_at = -1, count = 0;
        for (long i = 0; i < n; ++i) {
            auto* t = static_cast<t_searchterm_token*>(linklist_getindex(list, i));
            if (t->type == SEARCHTERM_TERM && has_key(t, key)) {
                if (!first) {
                    first = t;
                    first_at = i;
                }
                ++count;
            }
        }
        if (count < 2) return;
        // unibrowser_search_optimize runs this function again on the new group's children. Their
        // parent carries SEARCHTERM_AND, so this test stops them from being wrapped once more at
        // each level without end.
        if (first->parent && first->parent->flags != 0) return;
        target = make(SEARCHTERM_GROUP, first->parent, key, nullptr, SEARCHTERM_AND);
        if (!target) return;
        linklist_insertindex(list, target, first_at);
    }
    // Runs backwards because taking out an item shifts only those behind it, which are already
    // done.
    for (long i = long(linklist_getsize(list)) - 1; i >= 0; --i) {
        auto* t = static_cast<t_searchterm_token*>(linklist_getindex(list, i));
        if (t == target || !has_key(t, key)) continue;
        if (t->type == SEARCHTERM_TERM) {
            linklist_chuckindex(list, i);
            t->parent = target;
            linklist_append(children(target), t);
        } else if (t->flags == target->flags) {
            // A further group with the same flags hands over its children in order and is then
            // removed; one whose flags differ stays where it is.
            t_linklist* from = children(t);
            while (linklist_getsize(from) > 0) {
                auto* c = static_cast<t_searchterm_token*>(linklist_getindex(from, 0));
                linklist_chuckindex(from, 0);
                c->parent = target;
                linklist_append(children(target), c);
            }
            linklist_deleteindex(list, i);
        }
    }
}

// Appends the normalised text to out and, if elements is given, collects the words there by key.
// ctx is the key of the group around the list, null at the top level. "kind:a x kind:b" becomes
// "kind:(b OR a) x " with a blank at the end. The tree itself changes: new groups and flags stay
// in it.
KEL_API void unibrowser_search_optimize(t_linklist* list, t_string* out, t_dictionary* elements, t_symbol* ctx) {
    if (!list || !out) return;
    const char* context = ctx && *ctx->s_name ? ctx->s_name : nullptr;
    const bool keyed = context && (strcmp(context, "kind") == 0 || strcmp(context, "package") == 0);
    unibrowser_search_do_optimize(list, gensym("kind"));
    unibrowser_search_do_optimize(list, gensym("package"));
    // Counted after the two calls above, since they can change the number of items in the list.
    long n = long(linklist_getsize(list));
    for (long i = 0; i < n; ++i) {
        auto* t = static_cast<t_searchterm_token*>(linklist_getindex(list, i));
        if (t->type == SEARCHTERM_GROUP) {
            // An empty group, as from "()", would leave bare parentheses in the output.
            if (linklist_getsize(children(t)) == 0) continue;
            std::string piece = (t->flags & SEARCHTERM_NOT) ? "NOT " : (t->flags & SEARCHTERM_OR) ? "OR " : "";
            if (t->key && *t->key) piece += std::string(t->key) + ":";
            piece += "(";
            append_piece(out, piece);
            unibrowser_search_optimize(children(t), out, elements, t->key ? gensym(t->key) : nullptr);
            const char* s = string_getptr(out);
            size_t len = s ? strlen(s) : 0;
            // Takes off the blank that the last child left, so that ")" follows its word directly.
            if (len && s[len - 1] == ' ') string_chop(out, 1);
            string_append(out, ") ");
            continue;
        }
        std::string piece;
        if (keyed && !(t->flags & SEARCHTERM_NOT) && t->parent && t->parent->key) {
            // Terms of a kind or package group are joined with OR even where a blank or AND was
            // typed. The first one gets the flag but no word before it.
            t->flags |= SEARCHTERM_OR;
            if (i > 0) piece = "OR ";
        } else if (t->flags & SEARCHTERM_NOT) {
            piece = "NOT ";
        } else if ((t->flags & SEARCHTERM_OR) && i > 0) {
            piece = "OR ";
        }
        if (!context && t->key && *t->key) piece += std::string(t->key) + ":";
        piece += text_of(t);
        piece += " ";
        append_piece(out, piece);
        // A word negated by itself or by the group directly around it stays out of elements, which
        // holds only what the search asks for.
        if (!(t->flags & SEARCHTERM_NOT) && !(t->parent && (t->parent->flags & SEARCHTERM_NOT))) {
            const char* k = context ? context : (t->key && *t->key) ? t->key : "other";
            add_element(elements, k, text_of(t));
        }
    }
}

// make calls this for each token, so it has to return at once when the class exists.
KEL_API void unibrowser_search_initclass(void) {
    if (g_token_class) return;
    t_class* c = class_new("searchterm_token", reinterpret_cast<method>(reinterpret_cast<void*>(searchterm_token_new)),
                           reinterpret_cast<method>(reinterpret_cast<void*>(searchterm_token_free)),
                           long(sizeof(t_searchterm_token)), nullptr, A_CANT, 0);
    class_register(gensym("nobox"), c);
    g_token_class = c;
    for (const char* s : {"searchterm_token", "sqlresult", "tags", "other", "filelist", "getcontents", "optimized",
                          "elements", "getnames", "snippetinfo", "file", "docs", "unibrowser", "vormsnippet"})
        gensym(s);
    // Leaves the address of unibrowser_search_ootd on a symbol, where it can be found by name.
    gensym("##unibrowser_search_ootd##")->s_thing =
        reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&unibrowser_search_ootd));
}
