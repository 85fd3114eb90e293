// The patcher's own changes to its window's toolbars: items it leaves out and items it
// adds, kept in two lists that are saved with the patcher and read by the toolbars.
#include "patcher/patcher_impl.h"

#include "data/atomarray.h"

#include <algorithm>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Comparing pointers is enough, as gensym() gives equal texts the same symbol.
bool holds(const std::vector<t_symbol*>& list, t_symbol* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Removing from one list wins over adding to the other: an item excluded after it was
// added is simply back to its default.
void move_item(std::vector<t_symbol*>& from, std::vector<t_symbol*>& to, t_symbol* item) {
    // One call makes one step. Starting from the default, excluding an item puts it in the
    // exclusions; including it then just takes it out again, and a second include is needed to put
    // it in the additions.
    auto at = std::find(from.begin(), from.end(), item);
    if (at != from.end()) from.erase(at);
    else if (!holds(to, item)) to.push_back(item);
}

// Adds to what the list already holds and skips atoms that are not symbols, empty names and
// repeats, so a, 3, a, b gives a, b. A missing key leaves the list as it was, and reading the same
// dictionary twice adds nothing.
void read_list(t_dictionary* d, t_symbol* key, std::vector<t_symbol*>& list) {
    long ac = 0;
    t_atom* av = nullptr;
    if (!get_atoms(d, key, ac, av)) return;
    for (long i = 0; i < ac; i++)
        if (av[i].a_type == A_SYM && av[i].a_w.w_sym && av[i].a_w.w_sym->s_name[0] && !holds(list, av[i].a_w.w_sym))
            list.push_back(av[i].a_w.w_sym);
}

void write_list(t_dictionary* d, t_symbol* key, const std::vector<t_symbol*>& list) {
    // An empty list leaves no key behind, which read_list() takes as nothing to add.
    if (list.empty()) return;
    std::vector<t_atom> atoms(list.size());
    for (size_t i = 0; i < list.size(); i++) atom_setsym(&atoms[i], list[i]);
    // An array even for one item, so the file always holds a list.
    if (t_atomarray* a = atomarray_new((long)atoms.size(), atoms.data())) dictionary_appendatomarray(d, key, (t_object*)a);
}

// Compares the class name of the object the patcher answers to "getassoc" with. A patcher with no
// such object gives 0.
long assoc_is(t_jpatcher* p, const char* classname) {
    if (!p || !p->impl) return 0;
    t_object* assoc = (t_object*)object_method(p, sym("getassoc"));
    return assoc && object_classname(assoc) == sym(classname) ? 1 : 0;
}

// Wraps the void function so that the message has a defined result, null.
void* exclude_method(t_jpatcher* p, t_symbol* item) {
    jpatcher_excludetoolbaritem(p, item);
    return nullptr;
}
void* include_method(t_jpatcher* p, t_symbol* item) {
    jpatcher_includetoolbaritem(p, item);
    return nullptr;
}

} // namespace

KEL_API void jpatcher_excludetoolbaritem(t_jpatcher* p, t_symbol* item) {
    if (!p || !p->impl || !item || !item->s_name[0]) return;
    // The argument order is what tells excluding from including: the first list is searched and
    // erased from, the second one grows.
    move_item(impl(p)->toolbar_additions, impl(p)->toolbar_exclusions, item);
}

KEL_API void jpatcher_includetoolbaritem(t_jpatcher* p, t_symbol* item) {
    if (!p || !p->impl || !item || !item->s_name[0]) return;
    move_item(impl(p)->toolbar_exclusions, impl(p)->toolbar_additions, item);
}

KEL_API long jpatcher_toolbaritem_added(t_jpatcher* p, t_symbol* item) {
    return p && p->impl && holds(impl(p)->toolbar_additions, item) ? 1 : 0;
}
KEL_API long jpatcher_toolbaritem_excluded(t_jpatcher* p, t_symbol* item) {
    return p && p->impl && holds(impl(p)->toolbar_exclusions, item) ? 1 : 0;
}

// Accepts either the patcher's own dictionary or one that wraps it under "patcher". Items already
// in the lists stay, so this merges and does not replace.
KEL_API t_kel_err jpatcher_toolbarmods_fromdictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !p->impl || !d) return -1;
    t_object* inner = nullptr;
    if (dictionary_getdictionary(d, sym("patcher"), &inner) == 0 && inner) d = (t_dictionary*)inner;
    read_list(d, sym("toolbaradditions"), impl(p)->toolbar_additions);
    read_list(d, sym("toolbarexclusions"), impl(p)->toolbar_exclusions);
    return 0;
}

// Writes straight into d, without looking for an inner "patcher" as the reader does; the caller
// passes the dictionary that is to hold the keys.
KEL_API t_kel_err jpatcher_toolbarmods_appendtodictionary(t_jpatcher* p, t_dictionary* d) {
    if (!p || !p->impl || !d) return -1;
    write_list(d, sym("toolbaradditions"), impl(p)->toolbar_additions);
    write_list(d, sym("toolbarexclusions"), impl(p)->toolbar_exclusions);
    return 0;
}

KEL_API long jpatcher_is_vorm_patcher(t_jpatcher* p) { return assoc_is(p, "vorm.patcher"); }
KEL_API long jpatcher_is_zurn_patcher(t_jpatcher* p) { return assoc_is(p, "zurnpatcher"); }

namespace kelpatch {
void jpatcher_addtoolbarmessages(t_class* c) {
    // A_CANT passes the arguments on unchecked, so a sender must supply exactly one symbol after
    // the patcher.
    class_addmethod(c, (method)(void (*)(void))exclude_method, "excludetoolbaritem", A_CANT, 0);
    class_addmethod(c, (method)(void (*)(void))include_method, "includetoolbaritem", A_CANT, 0);
}
} // namespace kelpatch
