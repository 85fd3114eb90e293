// Labels of interface elements named by key (undo names, menu and window elements),
// read once from "kelelements.json" in the "interfaces" folder and translated then.
#include "prefs/kel_prefs.h"
#include "prefs/prefs_impl.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "files/kel_path.h"
#include "files/kel_dictfile.h"
#include "prefs/kel_translation.h"

namespace {

using Table = std::unordered_map<t_symbol*, t_symbol*>;   // element id -> label, or null
// Both levels are keyed by symbol pointer, so a look-up finds an entry only with the symbol gensym
// gives for that name.
std::unordered_map<t_symbol*, Table>* s_tables = nullptr;  // made only when the folder exists

t_symbol* sym(const char* s) { return gensym(s); }

bool is_dictionary(const t_atom* a) {
    return atom_gettype(a) == A_OBJ && atom_getobj(a) && object_classname(atom_getobj(a)) == sym("dictionary");
}

// The dictionaries of an array entry; anything else in the array is skipped.
template <class F>
void each_dictionary(t_dictionary* d, const char* key, F&& fn) {
    t_object* arr = nullptr;
    // A missing key, or a value that is not an atom array, ends here without a call to fn, so
    // callers treat it like an empty list.
    if (dictionary_getatomarray(d, sym(key), &arr) != KEL_ERR_NONE || !arr) return;
    long n = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms((t_atomarray*)arr, &n, &av) != KEL_ERR_NONE) return;
    for (long i = 0; i < n; ++i)
        if (is_dictionary(av + i)) fn((t_dictionary*)atom_getobj(av + i));
}

} // namespace

namespace kelprefs {
// Drops every table at once; look-ups then answer -1 until the next read makes the map again.
void reset_localize_for_testing() {
    delete s_tables;
    s_tables = nullptr;
}
} // namespace kelprefs

// Without an "interfaces" folder on the search path nothing is read. The result of the read is not
// passed on, since look-ups fall back to the key's own name anyway.
KEL_API void localize_init(void) {
    short folder = 0;
    if (path_sysnameinpath("interfaces", &folder) != 0 || !folder) return;
    if (!s_tables) s_tables = new std::unordered_map<t_symbol*, Table>;
    localize_interface_fromfile("kelelements.json", folder);
}

KEL_API long localize_interface_fromfile(const char* filename, short path) {
    if (!filename) return -1;
    std::string name(filename, strnlen(filename, 511));
    char full[MAX_PATH_CHARS] = "";
    struct stat st;
    // The file is tested for first, so that a missing one gives a quiet -1, while one that exists
    // but cannot be parsed gets a console error from the reader called next.
    if (path_toabsolutesystempath(path, name.c_str(), full) != 0 || ::stat(full, &st) != 0) return -1;
    return localize_interface_fromjsonfile(name.c_str(), path);
}

KEL_API long localize_interface_fromjsonfile(const char* filename, short path) {
    t_dictionary* d = nullptr;
    t_kel_err err = dictionary_read(filename, path, &d);
    if (err != KEL_ERR_NONE || !d) {
        if (d) object_free(d);
        error("%s: not a readable JSON file; interface elements keep their own names", filename);
        return err ? err : -1;
    }
    if (!s_tables) s_tables = new std::unordered_map<t_symbol*, Table>;
    each_dictionary(d, "kelelements", [](t_dictionary* item) { localize_class_fromdictionary(item); });
    // The tables keep only symbols, nothing that belongs to the dictionary, so it can be freed
    // once its items are read.
    object_free(d);
    return 0;
}

KEL_API long localize_class_fromdictionary(t_dictionary* d) {
    if (!d) return 0;
    t_symbol* cls = nullptr;
    if (dictionary_getsym(d, sym("class"), &cls) != KEL_ERR_NONE || !cls) return 0;
    if (!s_tables) s_tables = new std::unordered_map<t_symbol*, Table>;
    // Filled completely before it goes into s_tables. An id that occurs twice keeps its last
    // label, and a class without "elements" still gets an empty table.
    Table table;
    each_dictionary(d, "elements", [&table](t_dictionary* e) {
        t_symbol* id = nullptr;
        if (dictionary_getsym(e, sym("id"), &id) != KEL_ERR_NONE || !id) return;
        t_symbol* label = nullptr;
        if (dictionary_getsym(e, sym("label"), &label) != KEL_ERR_NONE) label = nullptr;
        // The translation is taken here and stored, so a later change of language shows only after
        // the file is read again. An id without a label is stored as null, which the look-up
        // treats like an absent id.
        table[id] = label ? symbol_tr(label) : nullptr;
    });
    // A table of the same name read earlier is replaced as a whole.
    (*s_tables)[cls] = std::move(table);
    return 0;
}

// Text is set to the key's own name before the search, so a caller may show it even when the
// answer is -1: a key "undo" without a label gives "undo" and -1. With a null key it is the empty
// string.
KEL_API long localize_lookupstring(t_symbol* table, t_symbol* key, const char** text) {
    if (text) *text = key ? key->s_name : "";
    if (!s_tables || !table || !key) return -1;
    auto t = s_tables->find(table);
    if (t == s_tables->end()) return -1;
    auto e = t->second.find(key);
    if (e == t->second.end() || !e->second) return -1;
    if (text) *text = e->second->s_name;
    return 0;
}
