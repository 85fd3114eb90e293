// "dictionaryview": a dictionary shown as a table view model, one row per entry with its
// key and its value as text; a nested dictionary's entries follow its row, indented one
// level deeper. The view is the model's client; "update" reads the dictionary again.
#include "ui/widgets/dataview/kel_dataview.h"

#include "data/dictionary.h"
#include "kernel/kel_util.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

// One table row. The list is flat and in display order, so an entry's place in it is also its row
// reference less one.
struct Entry {
    // 0 for the entries of the dictionary itself, one more for each dictionary around them.
    long depth;
    t_symbol* key;
    std::string value;  // empty for a nested dictionary
};

// The list is held by pointer because object_alloc hands out raw memory and runs no C++
// constructor; dictionaryview_new creates it and dictionaryview_free deletes it.
struct t_dictionaryview {
    t_object ob;
    t_dictionary* dict;   // retained while shown
    t_jdataview* model;
    std::vector<Entry>* entries;
};

t_class* s_class = nullptr;
t_symbol* S(const char* s) { return gensym(s); }

// Row references are 1-based positions in the entry list.
void* rowref(size_t i) { return (void*)(intptr_t)(i + 1); }
// With three entries, references 1 to 3 resolve, while 0 (a null row) and 4 give null. The pointer
// lasts until the next update clears the list.
const Entry* entry_of(t_dictionaryview* x, void* row) {
    const size_t i = (size_t)(intptr_t)row;
    return i >= 1 && i <= x->entries->size() ? &(*x->entries)[i - 1] : nullptr;
}

// Nesting deeper than this is shown as its dictionary row alone: a dictionary that holds
// itself must not walk for ever.
constexpr long kMaxDepth = 32;

// Walks depth first: {a: 1, b: {c: 2}, d: 3} becomes a at depth 0, b at 0, c at 1 and d at 0.
void collect(t_dictionary* d, long depth, std::vector<Entry>& out) {
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &keys) != KEL_ERR_NONE || !keys) return;
    for (long i = 0; i < n; ++i) {
        t_symbol* key = keys[i];
        if (dictionary_entryisdictionary(d, key)) {
            // Pushed before the recursion, so that the row comes ahead of its children.
            out.push_back({depth, key, std::string()});
            t_object* sub = nullptr;
            if (depth < kMaxDepth && dictionary_getdictionary(d, key, &sub) == KEL_ERR_NONE && sub)
                collect((t_dictionary*)sub, depth + 1, out);
            continue;
        }
        long ac = 0;
        t_atom* av = nullptr;
        std::string text;
        if (dictionary_getatoms(d, key, &ac, &av) == KEL_ERR_NONE && ac > 0) {
            long size = 0;
            char* buf = nullptr;
            if (atom_gettext(ac, av, &size, &buf, 0) == KEL_ERR_NONE && buf) {
                text = buf;
                sysmem_freeptr(buf);
            }
        }
        // Pushed even when no text could be had, so the entry still gets its row, with an empty
        // value.
        out.push_back({depth, key, text});
    }
    dictionary_freekeys(d, n, keys);
}

// The model drops its rows before the list they refer to is emptied, and gets new ones after the
// list is full, so a reference it holds can be resolved whenever it asks for text.
void dictionaryview_update(t_dictionaryview* x) {
    jdataview_clear(x->model);
    x->entries->clear();
    if (x->dict) collect(x->dict, 0, *x->entries);
    std::vector<void*> rows(x->entries->size());
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = rowref(i);
    if (!rows.empty()) jdataview_addrows(x->model, (long)rows.size(), rows.data());
}

// Passing the dictionary already shown does nothing, so changed contents need "update". Null
// empties the table.
void dictionaryview_setdictionary(t_dictionaryview* x, t_dictionary* d) {
    if (d == x->dict) return;
    // Retained before the old one is released: the new dictionary may be nested in the old one and
    // kept alive by it alone.
    if (d) object_retain(d);
    if (x->dict) object_release(x->dict);
    x->dict = d;
    dictionaryview_update(x);
}

void* dictionaryview_new(t_dictionary* d) {
    auto* x = (t_dictionaryview*)object_alloc(s_class);
    if (!x) return nullptr;
    // These three fields must be set before dictionaryview_setdictionary, which compares with the
    // first and fills the other two.
    x->dict = nullptr;
    x->entries = new std::vector<Entry>;
    x->model = jdataview_new();
    jdataview_setclient(x->model, (t_object*)x);
    t_jcolumn* key = jdataview_addcolumn(x->model, S("key"), nullptr);
    jcolumn_setlabel(key, S("Key"));
    jcolumn_setwidth(key, 150);
    jcolumn_setindentspacing(key, 12);
    t_jcolumn* value = jdataview_addcolumn(x->model, S("value"), nullptr);
    jcolumn_setlabel(value, S("Value"));
    jcolumn_setwidth(value, 250);
    dictionaryview_setdictionary(x, d);
    return x;
}

void dictionaryview_free(t_dictionaryview* x) {
    // The model goes first, while the entries its client callbacks read still exist.
    if (x->model) object_free(x->model);
    if (x->dict) object_release(x->dict);
    delete x->entries;
}

// The answer travels in buf, cut to n - 1 characters; the return value is unused. An unknown row
// leaves buf untouched. Columns are compared by pointer, which works because gensym gives one
// symbol per name.
void* dictionaryview_getcelltext(t_dictionaryview* x, t_symbol* col, void* row, char* buf, long n) {
    const Entry* e = entry_of(x, row);
    if (!e || !buf || n <= 0) return nullptr;
    const std::string& text = col == S("key") ? std::string(e->key->s_name) : e->value;
    strncpy_zero(buf, text.c_str(), n);
    return nullptr;
}

void* dictionaryview_getcellindentlevel(t_dictionaryview* x, t_symbol*, void* row) {
    const Entry* e = entry_of(x, row);
    return (void*)(intptr_t)(e ? e->depth : 0);
}

// Lent, not handed over: dictionaryview_free still frees the model.
t_jdataview* dictionaryview_getdataview(t_dictionaryview* x) { return x->model; }

} // namespace

#define DV(fn) ((method)(void (*)(void))(fn))

KEL_API void dictionaryview_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        // The model's class must exist before the first dictionaryview_new asks for a model.
        jdataview_initclass();
        t_class* c = class_new("dictionaryview", DV(dictionaryview_new), DV(dictionaryview_free),
                               (long)sizeof(t_dictionaryview), nullptr, A_CANT, 0);
        class_addmethod(c, DV(dictionaryview_update), "update", 0);
        class_addmethod(c, DV(dictionaryview_setdictionary), "dictionary", A_CANT, 0);
        class_addmethod(c, DV(dictionaryview_getdataview), "getdataview", A_CANT, 0);
        class_addmethod(c, DV(dictionaryview_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(c, DV(dictionaryview_getcellindentlevel), "getcellindentlevel", A_CANT, 0);
        class_register(S("nobox"), c);
        s_class = c;
    });
}
