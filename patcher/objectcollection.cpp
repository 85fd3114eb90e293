// Recent and favourite object names: one collection of named lists per class name
// space and kind of box, kept for the whole run and saved in the simple preferences
// under "objectcollection". Saves are coalesced by a queue element.
#include "patcher/kel_boxservices.h"
#include "patcher/patcher_impl.h"

#include "data/atomarray.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

using namespace kelpatch;

namespace {

// Adding a name finds its collection, making it on first request, moves or inserts the name in the
// list, and requests a save only when the list changed. The queued save writes the whole table,
// not just the collection that asked for it. Saving and restoring both duplicate the arrays, so
// the live lists and the preferences hold separate ones. objectcollection_initclass has to run
// first: until then lookups return null, and adding and saving do nothing.
constexpr long kRecentLimit = 20;

t_class* s_collection_class = nullptr;
std::map<std::string, t_objectcollection*>* s_table = nullptr;
t_symbol* s_recent = nullptr;
t_symbol* s_favorite = nullptr;

t_symbol* sym_objectcollection() { return gensym("objectcollection"); }

// The argument is ignored, since a save covers every collection in the table.
void collection_saveqfn(t_objectcollection*) { objectcollection_save(); }

// A null symbol counts as empty text. At most 255 characters are kept, the longest key
// objectcollection_parsekey accepts, so every key made here can be read back.
std::string make_key(t_symbol* name_space, t_symbol* kind) {
    char key[256];
    std::snprintf(key, sizeof key, "%s|%s", name_space ? name_space->s_name : "", kind ? kind->s_name : "");
    return key;
}

// The array still belongs to the collection's dictionary: callers edit it in place and must not
// free it. Null means the list does not exist yet.
t_atomarray* list_of(t_objectcollection* c, t_symbol* listname) {
    t_object* a = nullptr;
    if (!c || !c->lists || dictionary_getatomarray(c->lists, listname, &a) != KEL_ERR_NONE) return nullptr;
    return (t_atomarray*)a;
}

} // namespace

static void* objectcollection_new(void) {
    t_objectcollection* c = (t_objectcollection*)object_alloc(s_collection_class);
    if (!c) return nullptr;
    c->lists = dictionary_new();
    c->saveq = qelem_new(c, (method)collection_saveqfn);
    return c;
}

static void objectcollection_free(t_objectcollection* c) {
    if (c->saveq) qelem_free(c->saveq);
    if (c->lists) object_free(c->lists);
}

KEL_API long objectcollection_getindex(t_objectcollection* c, t_symbol* listname, t_symbol* name) {
    t_atomarray* a = list_of(c, listname);
    if (!a) return -1;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms(a, &ac, &av);
    // Symbols from gensym are unique, so comparing pointers compares names. Atoms of other types
    // never match but still count towards the index.
    for (long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == name) return i;
    return -1;
}

// Returns 1 only when the list changed, which is what objectcollection_addtext relies on to avoid
// needless saves.
KEL_API long objectcollection_insert_limited(t_objectcollection* c, t_symbol* listname, t_symbol* name) {
    if (!c || !c->lists || !listname || !name || name == gensym("")) return 0;
    t_atom n;
    atom_setsym(&n, name);
    t_atomarray* a = list_of(c, listname);
    if (!a) {
        a = atomarray_new(1, &n);
        if (!a) return 0;
        dictionary_appendatomarray(c->lists, listname, (t_object*)a);
        return 1;
    }
    long at = objectcollection_getindex(c, listname, name);
    // A name already at the front leaves the order as it is. One found further on, say at 2, is
    // removed there before it is inserted again, so it is not listed twice.
    if (at == 0) return 0;
    if (at > 0) atomarray_chuckindex(a, at);
    atomarray_insertatom(a, &n);
    // Only the recent list is bounded; other lists grow freely. The loop also shortens a longer
    // restored list: 25 names plus a new one make 26, and the last six go.
    if (listname == s_recent)
        while (atomarray_getsize(a) > kRecentLimit) atomarray_chuckindex(a, long(atomarray_getsize(a)) - 1);
    return 1;
}

// Asking is enough to create an entry, so a collection without lists can be saved too. A failed
// creation is not stored, and the next call tries again.
KEL_API t_objectcollection* objectcollection_lookup(t_symbol* name_space, t_symbol* kind) {
    if (!s_table || !s_collection_class) return nullptr;
    std::string key = make_key(name_space, kind);
    auto it = s_table->find(key);
    if (it != s_table->end()) return it->second;
    t_objectcollection* c = (t_objectcollection*)object_new_typed(names().nobox, sym_objectcollection(), 0, nullptr);
    if (c) (*s_table)[key] = c;
    return c;
}

KEL_API void objectcollection_addtext(t_symbol* name_space, t_symbol* kind, t_symbol* listname, t_symbol* name) {
    t_objectcollection* c = objectcollection_lookup(name_space, kind);
    if (c && objectcollection_insert_limited(c, listname, name) && c->saveq) qelem_set(c->saveq);
}

KEL_API void objectcollection_addobject(t_symbol* name_space, t_symbol* listname, t_object* o) {
    if (o) objectcollection_addtext(name_space, names().newobj, listname, object_classname(o));
}

KEL_API void objectcollection_save(void) {
    t_dictionary* prefs = simpleprefs_dictionary();
    if (!prefs || !s_table) return;
    t_dictionary* all = dictionary_new();
    if (!all) return;
    for (auto& [key, c] : *s_table) {
        t_dictionary* one = dictionary_new();
        // A collection whose dictionary cannot be made is left out, and the others are still
        // saved.
        if (!one) continue;
        long count = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys_ordered(c->lists, &count, &keys) == KEL_ERR_NONE && keys) {
            for (long i = 0; i < count; i++)
                if (t_atomarray* a = list_of(c, keys[i]))
                    if (t_atomarray* copy = atomarray_duplicate(a)) dictionary_appendatomarray(one, keys[i], (t_object*)copy);
            dictionary_freekeys(c->lists, count, keys);
        }
        dictionary_appenddictionary(all, gensym(key.c_str()), (t_object*)one);
    }
    dictionary_appenddictionary(prefs, sym_objectcollection(), (t_object*)all);
}

// Splits "space|kind" at its first bar; false without one.
static bool objectcollection_parsekey(t_symbol* key, t_symbol** name_space, t_symbol** kind) {
    char text[256];
    if (!key || std::strlen(key->s_name) >= sizeof text) return false;
    std::strcpy(text, key->s_name);
    // Splitting at the first bar keeps the round trip exact: "a|b|c" gives "a" and "b|c", which
    // make_key joins to the same key.
    char* bar = std::strchr(text, '|');
    if (!bar) return false;
    *bar = 0;
    *name_space = gensym(text);
    *kind = gensym(bar + 1);
    return true;
}

// Entries that cannot be read are skipped one by one. Lists are appended directly rather than
// through objectcollection_insert_limited, so their order is kept, nothing is trimmed and no save
// is queued.
KEL_API void objectcollection_restore(void) {
    t_dictionary* prefs = simpleprefs_dictionary();
    t_object* saved = nullptr;
    if (!prefs || dictionary_getdictionary(prefs, sym_objectcollection(), &saved) != KEL_ERR_NONE || !saved) return;
    t_dictionary* all = (t_dictionary*)saved;
    long count = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys_ordered(all, &count, &keys) != KEL_ERR_NONE || !keys) return;
    for (long i = 0; i < count; i++) {
        t_symbol *ns = nullptr, *kind = nullptr;
        t_object* one = nullptr;
        if (!objectcollection_parsekey(keys[i], &ns, &kind)) continue;
        if (dictionary_getdictionary(all, keys[i], &one) != KEL_ERR_NONE || !one) continue;
        t_objectcollection* c = objectcollection_lookup(ns, kind);
        if (!c) continue;
        long lc = 0;
        t_symbol** lists = nullptr;
        if (dictionary_getkeys_ordered((t_dictionary*)one, &lc, &lists) != KEL_ERR_NONE || !lists) continue;
        for (long j = 0; j < lc; j++) {
            t_object* a = nullptr;
            if (dictionary_getatomarray((t_dictionary*)one, lists[j], &a) != KEL_ERR_NONE || !a) continue;
            if (t_atomarray* copy = atomarray_duplicate((t_atomarray*)a)) dictionary_appendatomarray(c->lists, lists[j], (t_object*)copy);
        }
        dictionary_freekeys((t_dictionary*)one, lc, lists);
    }
    dictionary_freekeys(all, count, keys);
}

KEL_API void objectcollection_initclass(void) {
    if (s_collection_class) return;
    t_class* c = class_new("objectcollection", KEL_METHOD(objectcollection_new), KEL_METHOD(objectcollection_free),
                           (long)sizeof(t_objectcollection), nullptr, 0);
    class_register(names().nobox, c);
    // The class and the table must both be set before objectcollection_restore, because
    // objectcollection_lookup returns null without either and every saved list would be skipped.
    s_collection_class = c;
    s_recent = gensym("recent");
    s_favorite = gensym("favorite");
    s_table = new std::map<std::string, t_objectcollection*>();
    objectcollection_restore();
}
