// The typed-name history: per context, most recent first, restored once per run
// from the preferences folder and saved at shut-down.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_userhistory.h"
#include "patcher/userhistory_impl.h"

namespace {

t_class* s_entry_class = nullptr;
bool g_restored = false;
// Contexts in the order first seen, so the file is written the same way each time.
std::vector<t_symbol*> g_order;
// Made by userhistory_init, which must run before list_of. The map owns the entries, and each list
// has its most recent entry first.
std::unordered_map<t_symbol*, std::vector<t_historyentry*>>* g_lists = nullptr;
// The last date given out in each context. Dates are a running count, not clock time.
std::unordered_map<t_symbol*, t_atom_long>* g_counters = nullptr;

const char* kFile = "userhistory.kelpref";

t_symbol* empty() { return gensym(""); }

// Adds an unknown context to both the map and the order, so the two hold the same contexts. The
// reference stays good when other contexts are added later.
std::vector<t_historyentry*>& list_of(t_symbol* context) {
    auto it = g_lists->find(context);
    if (it == g_lists->end()) {
        g_order.push_back(context);
        it = g_lists->emplace(context, std::vector<t_historyentry*>()).first;
    }
    return it->second;
}

// Kind and othertext are never left null, so saving can use them unchecked. The text is not
// defaulted: callers check it first.
t_historyentry* entry_new(t_symbol* text, t_symbol* kind, t_symbol* other, t_atom_long date) {
    auto* e = (t_historyentry*)object_alloc(s_entry_class);
    if (!e) return nullptr;
    e->text = text;
    e->kind = kind ? kind : empty();
    e->othertext = other ? other : empty();
    e->date = date;
    return e;
}

t_symbol* sym_of(t_dictionary* d, const char* key) {
    t_symbol* s = nullptr;
    if (dictionary_getsym(d, gensym(key), &s) != KEL_ERR_NONE || !s) return nullptr;
    return s;
}

void restore() {
    short prefs = 0;
    if (preferences_path(nullptr, 1, &prefs) != 0) return;
    t_fileinfo info{};
    // A missing file is no error and gives no message, unlike one that exists but cannot be read.
    if (path_fileinfo(kFile, prefs, &info) != 0) return;
    t_dictionary* d = nullptr;
    if (dictionary_read(kFile, prefs, &d) != KEL_ERR_NONE || !d) {
        error("%s: not a JSON dictionary; the typed-name history starts empty", kFile);
        return;
    }
    long nkeys = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(d, &nkeys, &keys);
    for (long k = 0; k < nkeys; ++k) {
        long ac = 0;
        t_atom* av = nullptr;
        if (!dictionary_entryisatomarray(d, keys[k]) || dictionary_getatoms_ext(d, keys[k], 0, &ac, &av) != KEL_ERR_NONE)
            continue;
        std::vector<t_historyentry*> read;
        for (long i = 0; i < ac; ++i) {
            if (av[i].a_type != A_OBJ || !object_classname_compare(av[i].a_w.w_obj, gensym("dictionary"))) continue;
            auto* e = (t_dictionary*)av[i].a_w.w_obj;
            t_symbol* text = sym_of(e, "text");
            if (!text) continue;   // nothing to propose
            // The date is filled in below, once the number of usable entries is known.
            if (t_historyentry* h = entry_new(text, sym_of(e, "kind"), sym_of(e, "othertext"), 0)) read.push_back(h);
        }
        // A context without usable entries is not registered, so it does not return to the file by
        // itself.
        if (read.empty()) continue;
        // The stored dates are not trusted: the file order is the recency order.
        auto n = (t_atom_long)read.size();
        // Three entries get the dates 3, 2, 1, and the counter is set to 3, so the next one added
        // gets 4 and stays the newest.
        for (t_atom_long i = 0; i < n; ++i) read[(size_t)i]->date = n - i;
        std::vector<t_historyentry*>& list = list_of(keys[k]);
        list.insert(list.end(), read.begin(), read.end());
        (*g_counters)[keys[k]] = n;
    }
    dictionary_freekeys(d, nkeys, keys);
    object_free(d);
}

} // namespace

// May be called repeatedly; adding and searching call it themselves. The class and both maps must
// exist before the restore, which fills them.
KEL_API void userhistory_init(void) {
    if (!s_entry_class) {
        s_entry_class = class_new("historyentry", nullptr, nullptr, sizeof(t_historyentry), nullptr, 0);
        class_register(gensym("nobox"), s_entry_class);
    }
    if (!g_lists) g_lists = new std::unordered_map<t_symbol*, std::vector<t_historyentry*>>();
    if (!g_counters) g_counters = new std::unordered_map<t_symbol*, t_atom_long>();
    if (!g_restored) {
        // Set before the attempt, so a file that cannot be read is tried, and reported, only once.
        g_restored = true;
        restore();
    }
}

// Adding a known text moves it to the front with its new kind and date: from b (2), a (1), adding
// a gives a (3), b (2).
KEL_API void userhistory_add(t_symbol* context, t_symbol* text, t_symbol* kind, t_symbol* othertext) {
    if (!context || !text) return;
    userhistory_init();
    std::vector<t_historyentry*>& list = list_of(context);
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->text == text) {
            object_free(*it);
            list.erase(it);
            // The erase makes the iterator unusable, so the loop must end here.
            break;
        }
    t_atom_long date = ++(*g_counters)[context];
    if (t_historyentry* e = entry_new(text, kind, othertext, date)) list.insert(list.begin(), e);
}

// Matches the text anywhere in an entry, minding case; null or empty text matches the whole list.
// The caller gets a newly allocated array to free, but the entries in it still belong to the
// history and must not be freed.
KEL_API void userhistory_search(t_symbol* context, const char* text, long* count, t_historyentry*** entries) {
    if (!count || !entries) return;
    *count = 0;
    *entries = nullptr;
    userhistory_init();
    // Uses find and not list_of, so that searching an unknown context does not create it.
    auto it = g_lists->find(context);
    if (it == g_lists->end()) return;
    std::vector<t_historyentry*> found;
    for (t_historyentry* e : it->second)
        if (!text || !*text || std::strstr(e->text->s_name, text)) found.push_back(e);
    if (found.empty()) return;
    auto* out = (t_historyentry**)sysmem_newptr((long)(found.size() * sizeof(t_historyentry*)));
    // The count is still 0 and the array null here, so a failed allocation looks like no match.
    if (!out) return;
    std::memcpy(out, found.data(), found.size() * sizeof(t_historyentry*));
    *count = (long)found.size();
    *entries = out;
}

KEL_API void userhistory_save(void) {
    // If no context was ever registered, the file is not written and an existing one stays as it
    // is.
    if (!g_lists || g_lists->empty()) return;
    t_dictionary* d = dictionary_new();
    if (!d) return;
    for (t_symbol* context : g_order) {
        auto& list = (*g_lists)[context];
        std::vector<t_atom> entries;
        for (t_historyentry* e : list) {
            t_dictionary* ed = dictionary_new();
            if (!ed) continue;
            dictionary_appendsym(ed, gensym("kind"), e->kind);
            // Left out when empty; entry_new puts the empty symbol back on restore.
            if (e->othertext && e->othertext->s_name[0]) dictionary_appendsym(ed, gensym("othertext"), e->othertext);
            dictionary_appendlong(ed, gensym("date"), e->date);
            dictionary_appendsym(ed, gensym("text"), e->text);
            t_atom a;
            atom_setobj(&a, ed);
            entries.push_back(a);
        }
        dictionary_appendatoms_flags(d, context, (long)entries.size(), entries.data(), 0);
    }
    short prefs = 0;
    if (preferences_path(nullptr, 1, &prefs) == 0) {
        if (dictionary_write(d, kFile, prefs) != KEL_ERR_NONE) error("%s: the typed-name history could not be saved", kFile);
    }
    object_free(d);
}

// Frees the entries but keeps the maps. Clearing the flag makes the next use read the file again,
// as a new run would.
void kelui_userhistory_reset_for_testing() {
    if (g_lists) {
        for (auto& [k, list] : *g_lists)
            for (t_historyentry* e : list) object_free(e);
        g_lists->clear();
    }
    if (g_counters) g_counters->clear();
    g_order.clear();
    g_restored = false;
}
