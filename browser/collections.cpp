// Collections, collection lists and the collection manager.
#include "browser/kel_collection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "browser/kel_search.h"
#include "data/linklist.h"
#include "files/kel_path.h"
#include "patcher/jpatcher.h"
#include "projects/kel_packages.h"

namespace {

// file_for adds this suffix to a collection's name and stem cuts it off again, so "kicks" is kept
// as "kicks.kelcoll". Files already on disk are found through it, so both directions depend on the
// same spelling.
constexpr const char* kSuffix = ".kelcoll";
constexpr const char* kFolderName = "collections";
// Holds a whole collection list in a single file, whereas the user and package folders hold one
// file per collection. That is why sources are described by a file name that may be null.
constexpr const char* kFactoryFile = "factory_content.json";
constexpr t_fourcc kCollType = KEL_FOURCC('m', 'Q', 'u', 'r');

// The contents hold plain atoms, private copies of string objects and, in a container, child
// Collection objects. Every object atom in it belongs to this collection and is freed with it, so
// an object owned elsewhere must not be put there.
struct Collection {
    t_object ob;
    t_symbol* name;
    long type;
    std::vector<t_atom>* contents;   // owned; null when made without contents
};

// Takes collections by pointer without copying them. A collection must therefore sit in one list
// only, since each list frees what it holds.
struct CollectionList {
    t_object ob;
    std::vector<Collection*>* list;   // owned, with the collections in it
};

t_class* s_collection = nullptr;
t_class* s_list = nullptr;
t_class* s_manager = nullptr;
// Stays null until collection_initclass has registered all three classes; notify sends nothing
// before then.
t_object* s_theManager = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

// Identifies an object by its class name before casting, and answers null for a null object,
// another class, or classes not yet registered. The exported functions rely on this to turn down
// wrong objects. Comparing pointers is enough because gensym returns one symbol per spelling.
Collection* as_coll(t_object* o) {
    return o && s_collection && object_classname(o) == sym("collection") ? reinterpret_cast<Collection*>(o) : nullptr;
}
CollectionList* as_list(t_object* o) {
    return o && s_list && object_classname(o) == sym("collectionlist") ? reinterpret_cast<CollectionList*>(o)
                                                                         : nullptr;
}
bool is_string(t_object* o) { return o && object_classname(o) == sym("string"); }
bool is_dictionary(t_object* o) { return o && object_classname(o) == sym("dictionary"); }

t_object* clone_string(t_object* s) {
    return reinterpret_cast<t_object*>(string_new(string_getptr(reinterpret_cast<t_string*>(s))));
}

// Clients attached to the manager hear of changes on disk through this: "modified" after a file is
// written and "delete" after one is removed, each with the collection's name as data.
void notify(const char* what, t_symbol* name) {
    if (s_theManager) object_notify(s_theManager, sym(what), name);
}

// Any other symbol, null included, gives 0, so a dictionary with a missing or unfamiliar type
// still makes a collection.
long type_from_symbol(t_symbol* s) {
    if (s == sym("container")) return COLLECTION_TYPE_CONTAINER;
    if (s == sym("filelist")) return COLLECTION_TYPE_FILELIST;
    if (s == sym("query")) return COLLECTION_TYPE_QUERY;
    return 0;
}

// Only these two types can be cloned or saved as a file of their own. Containers exist only inside
// a list or another container.
bool writable(long type) { return type == COLLECTION_TYPE_FILELIST || type == COLLECTION_TYPE_QUERY; }

std::string file_for(t_symbol* name) { return std::string(name->s_name) + kSuffix; }

// Full-name walk; fn answers true to stop.
bool walk(Collection* c, const std::string& prefix, const std::function<bool(const std::string&, Collection*)>& fn) {
    if (c->type != COLLECTION_TYPE_CONTAINER) return fn(prefix.empty() ? c->name->s_name : prefix, c);
    // False means "carry on", so a container without contents does not end the search in its
    // siblings.
    if (!c->contents) return false;
    for (const t_atom& a : *c->contents) {
        Collection* child = atom_gettype(&a) == A_OBJ ? as_coll(static_cast<t_object*>(atom_getobj(&a))) : nullptr;
        if (!child) continue;
        // Full names join the container names with slashes: a file list "kicks" in a container
        // "drums" is reported as "drums/kicks". With a further container "old" between them it
        // becomes "drums/old/kicks".
        std::string cand = prefix.empty() ? std::string(child->name->s_name) : prefix + "/" + child->name->s_name;
        if (child->type == COLLECTION_TYPE_CONTAINER) {
            if (walk(child, cand, fn)) return true;
        } else if (fn(cand, child)) {
            return true;
        }
    }
    return false;
}

// Containers are never handed to fn themselves, only the collections inside them. Name lists and
// lookups built on this walk thus never yield a container.
void walk_list(CollectionList* l, const std::function<bool(const std::string&, Collection*)>& fn) {
    for (Collection* c : *l->list) {
        if (c->type == COLLECTION_TYPE_CONTAINER) {
            if (walk(c, c->name->s_name, fn)) return;
        } else if (fn(c->name->s_name, c)) {
            return;
        }
    }
}

t_symbol** names_block(const std::vector<t_symbol*>& v) {
    // At least one slot is allocated, so an empty result still gives a real block that callers can
    // free with sysmem_freeptr without a special case. The count, not the pointer, tells whether
    // there are names.
    auto** out = static_cast<t_symbol**>(sysmem_newptr(long(std::max<size_t>(1, v.size()) * sizeof(t_symbol*))));
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
    return out;
}

// Collection files of a folder, names cut at the first suffix, in the folder's sorted order.
std::vector<std::string> files_in(short folder) {
    std::vector<std::string> out;
    t_folderstate* f = folder ? path_openfolder(folder) : nullptr;
    if (!f) return out;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, name, 0)) {
        const char* at = std::strstr(name, kSuffix);
        // Either the file type or the suffix is enough. The suffix may stand anywhere in the name,
        // so "kicks.kelcoll.txt" is taken too, and stem turns it into "kicks".
        if (type == kCollType || at) out.emplace_back(name);
    }
    path_closefolder(f);
    std::sort(out.begin(), out.end());
    return out;
}

// A file accepted for its type alone may have no suffix; its whole file name then serves as the
// collection's name.
std::string stem(const std::string& file) {
    size_t at = file.find(kSuffix);
    return at == std::string::npos ? file : file.substr(0, at);
}

// ---- class methods ----

void* coll_new_raw(t_symbol* name, long type, long argc, t_atom* argv) {
    return collection_new(name, type, argc, argv);
}

// Freeing a child collection comes back here for its own contents, so a nested container is
// released to its full depth.
void coll_free(Collection* c) {
    if (c->contents) {
        for (t_atom& a : *c->contents)
            if (atom_gettype(&a) == A_OBJ) object_free(atom_getobj(&a));
        delete c->contents;
        c->contents = nullptr;
    }
}

void* m_getname(Collection* c) { return c->name; }
// Returns a newly built array that the caller has to free, not a view of the stored contents.
void* m_getcontents(Collection* c) { return collection_getcontents(&c->ob); }
void* m_gettype(Collection* c) { return collection_typename(c->type); }
void* m_clone(Collection* c) { return collection_clone(&c->ob); }

void list_free(CollectionList* l) {
    if (!l->list) return;
    for (Collection* c : *l->list) object_free(c);
    delete l->list;
    l->list = nullptr;
}
void* m_getsize(CollectionList* l) { return reinterpret_cast<void*>(collectionlist_getsize(&l->ob)); }
void* m_getindex(CollectionList* l, long i) { return collectionlist_getindex(&l->ob, i); }
void* m_getnamed(CollectionList* l, t_symbol* s) { return collectionlist_findbyname(&l->ob, s); }
void* m_write(CollectionList* l, const char* file, long folder) {
    return reinterpret_cast<void*>(intptr_t(collectionlist_write(&l->ob, file, short(folder))));
}
void* m_todictionary(CollectionList* l) { return collectionlist_todictionary(&l->ob); }
void* m_getnames(CollectionList* l, long* count, t_symbol*** names) {
    collectionlist_getnames(&l->ob, count, names);
    return nullptr;
}

void* manager_new() { return object_alloc(s_manager); }

} // namespace

namespace kel::browser {
bool collection_appendnames(const char* file, short folder, t_atomarray* arr) {
    long n = 0;
    t_symbol** names = nullptr;
    // A zero folder has to be refused here, because collection_getnamesinvol would take it to mean
    // the user's folder and add those names instead.
    if (!folder || collection_getnamesinvol(file, folder, &n, &names) != 0) return false;
    for (long i = 0; i < n; ++i) {
        t_atom a;
        atom_setsym(&a, names[i]);
        atomarray_appendatom(arr, &a);
    }
    sysmem_freeptr(names);
    return true;
}

// Calls fn with the name of the package and the id of its collections folder. The package name is
// read from the folder's parent, so "mypack/collections" is reported as "mypack". Folders whose
// parent can't be named are passed over.
void collection_foreach_packagefolder(const std::function<void(const char*, short)>& fn) {
    t_linklist* l = packages_createsubpathlist(kFolderName, 0);
    long n = long(linklist_getsize(l));
    for (long i = 0; i < n; ++i) {
        // The list stores folder ids in its pointer slots, not objects, so the value is narrowed
        // back to a short.
        short folder = short(intptr_t(linklist_getindex(l, i)));
        char own[MAX_PATH_CHARS], parentname[MAX_PATH_CHARS];
        short parent = 0, grand = 0;
        if (!folder || path_getname(folder, own, &parent) != 0 || !parent) continue;
        if (path_getname(parent, parentname, &grand) != 0 || !parentname[0]) continue;
        fn(parentname, folder);
    }
    if (l) object_free(l);
}
} // namespace kel::browser

KEL_API void collection_initclass(void) {
    // Safe to call repeatedly: collection_new and collectionlist_new both call it, so the classes
    // come into being on first use.
    if (s_collection) return;
    t_class* c = class_new("collection", (method)(void*)coll_new_raw, (method)(void*)coll_free, long(sizeof(Collection)),
                           nullptr, A_CANT, 0);
    t_class* l = class_new("collectionlist", (method)(void*)collectionlist_new, (method)(void*)list_free,
                           long(sizeof(CollectionList)), nullptr, 0);
    // The manager has no fields beyond the object header. It exists to be found by name and to
    // send notifications.
    t_class* m = class_new("collectionmanager", (method)(void*)manager_new, nullptr, long(sizeof(t_object)), nullptr, 0);
    if (!c || !l || !m) return;
    class_addmethod(c, (method)(void*)m_getname, "getname", A_CANT, 0);
    class_addmethod(c, (method)(void*)m_getcontents, "getcontents", A_CANT, 0);
    class_addmethod(c, (method)(void*)m_gettype, "gettype", A_CANT, 0);
    class_addmethod(c, (method)(void*)m_clone, "object_clone", A_CANT, 0);
    class_addmethod(l, (method)(void*)m_getsize, "getsize", A_CANT, 0);
    class_addmethod(l, (method)(void*)m_getindex, "getindex", A_CANT, 0);
    class_addmethod(l, (method)(void*)m_getnamed, "getnamed", A_CANT, 0);
    class_addmethod(l, (method)(void*)m_write, "write", A_CANT, 0);
    class_addmethod(l, (method)(void*)m_todictionary, "todictionary", A_CANT, 0);
    class_addmethod(l, (method)(void*)m_getnames, "getnames", A_CANT, 0);
    if (class_register(sym("nobox"), c) != 0 || class_register(sym("nobox"), l) != 0 ||
        class_register(sym("nobox"), m) != 0)
        return;
    // The class pointers are stored only after all three registrations succeed. The guard at the
    // top tests s_collection, so setting it earlier would make a half-finished setup look
    // complete.
    s_collection = c;
    s_list = l;
    s_manager = m;
    s_theManager = static_cast<t_object*>(object_alloc(m));
    object_register(sym("nobox"), symbol_unique(), s_theManager);
    // Binding the manager to this symbol lets other code reach it by name, without calling
    // collection_getmanager.
    sym("##collectionmanager##")->s_thing = s_theManager;
}

KEL_API t_object* collection_getmanager(void) { return s_theManager; }

// Copies what it keeps from argv, so the caller still owns its atoms and objects and may free them
// afterwards. A null or empty name gives null. With no atoms, contents stays null rather than
// becoming an empty vector.
KEL_API t_collection* collection_new(t_symbol* name, long type, long argc, const t_atom* argv) {
    if (!name || !name->s_name[0]) return nullptr;
    collection_initclass();
    auto* c = static_cast<Collection*>(object_alloc(s_collection));
    if (!c) return nullptr;
    c->name = name;
    c->type = type;
    c->contents = nullptr;
    if (argc > 0 && argv) {
        c->contents = new std::vector<t_atom>;
        for (long i = 0; i < argc; ++i) {
            const t_atom* a = argv + i;
            if (atom_gettype(a) != A_OBJ) {
                c->contents->push_back(*a);
                continue;
            }
            auto* o = static_cast<t_object*>(atom_getobj(a));
            t_object* kept = nullptr;
            // Strings are cloned for any type; dictionaries become child collections only in a
            // container. Any other object is dropped, and so is a dictionary that
            // collection_fromdictionary rejects, so the result can hold fewer items than argc.
            if (is_string(o)) kept = clone_string(o);
            else if (type == COLLECTION_TYPE_CONTAINER && is_dictionary(o))
                kept = collection_fromdictionary(reinterpret_cast<t_dictionary*>(o));
            if (!kept) continue;
            t_atom k;
            atom_setobj(&k, kept);
            c->contents->push_back(k);
        }
    }
    return &c->ob;
}

// Needs both a name and a contents entry and gives null otherwise, while the type may be absent.
// For containers it recurses through collection_new, one level per nested dictionary. The
// dictionary is left to the caller.
KEL_API t_collection* collection_fromdictionary(t_dictionary* d) {
    if (!d) return nullptr;
    t_symbol* name = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getsym(d, sym("name"), &name) != 0 || dictionary_getatoms(d, sym("contents"), &ac, &av) != 0)
        return nullptr;
    t_symbol* type = nullptr;
    dictionary_getsym(d, sym("type"), &type);
    return collection_new(name, type_from_symbol(type), ac, av);
}

KEL_API t_symbol* collection_getname(t_collection* x) {
    Collection* c = as_coll(x);
    return c ? c->name : nullptr;
}
KEL_API long collection_gettype(t_collection* x) {
    Collection* c = as_coll(x);
    return c ? c->type : 0;
}
KEL_API t_symbol* collection_typename(long type) {
    switch (type) {
        case COLLECTION_TYPE_CONTAINER: return sym("container");
        case COLLECTION_TYPE_FILELIST: return sym("filelist");
        case COLLECTION_TYPE_QUERY: return sym("query");
        default: return sym("unknown");
    }
}

// Always returns an array the caller must free, empty for a wrong object or a collection without
// contents. Child collections are turned into dictionaries and strings are cloned; the
// free-children flag makes the array own these, so the stored contents stay untouched.
KEL_API t_atomarray* collection_getcontents(t_collection* x) {
    t_atomarray* out = atomarray_new(0, nullptr);
    atomarray_flags(out, ATOMARRAY_FLAG_FREECHILDREN);
    Collection* c = as_coll(x);
    if (!c || !c->contents) return out;
    for (const t_atom& a : *c->contents) {
        t_atom k = a;
        if (atom_gettype(&a) == A_OBJ) {
            auto* o = static_cast<t_object*>(atom_getobj(&a));
            if (Collection* child = as_coll(o)) atom_setobj(&k, collection_todictionary(&child->ob));
            else if (is_string(o)) atom_setobj(&k, clone_string(o));
            else continue;
        }
        atomarray_appendatom(out, &k);
    }
    return out;
}

// Works together with collection_getcontents, each calling the other for nested containers. The
// contents array passes into the dictionary, so freeing the dictionary is all the caller has to
// do.
KEL_API t_dictionary* collection_todictionary(t_collection* x) {
    Collection* c = as_coll(x);
    if (!c) return nullptr;
    t_dictionary* d = dictionary_new();
    dictionary_appendsym(d, sym("name"), c->name);
    dictionary_appendsym(d, sym("type"), collection_typename(c->type));
    dictionary_appendatomarray(d, sym("contents"), reinterpret_cast<t_object*>(collection_getcontents(x)));
    return d;
}

KEL_API t_collection* collection_clone(t_collection* x) {
    Collection* c = as_coll(x);
    // Containers are refused because their children are Collection objects, which collection_new
    // does not keep: a copy made that way would lose them.
    if (!c || !writable(c->type)) return nullptr;
    if (!c->contents) return collection_new(c->name, c->type, 0, nullptr);
    return collection_new(c->name, c->type, long(c->contents->size()), c->contents->data());
}

KEL_API t_collectionlist* collectionlist_new(void) {
    collection_initclass();
    auto* l = static_cast<CollectionList*>(object_alloc(s_list));
    if (l) l->list = new std::vector<Collection*>;
    return l ? &l->ob : nullptr;
}

// On success the list becomes the owner and the caller must not free the collection. If either
// argument is of the wrong class nothing is taken and ownership stays where it was.
KEL_API void collectionlist_append(t_collectionlist* x, t_collection* c) {
    CollectionList* l = as_list(x);
    if (l && as_coll(c)) l->list->push_back(as_coll(c));
}

// A missing or empty "collections" array gives null. If the array has entries but none is usable,
// the result is an empty list instead, so callers can't take a non-null list as proof of content.
KEL_API t_collectionlist* collectionlist_fromdictionary(t_dictionary* d) {
    long ac = 0;
    t_atom* av = nullptr;
    if (!d || dictionary_getatoms(d, sym("collections"), &ac, &av) != 0 || ac <= 0) return nullptr;
    t_collectionlist* l = collectionlist_new();
    for (long i = 0; i < ac; ++i) {
        if (atom_gettype(av + i) != A_OBJ) continue;
        auto* o = static_cast<t_object*>(atom_getobj(av + i));
        if (!is_dictionary(o)) continue;
        if (t_collection* c = collection_fromdictionary(reinterpret_cast<t_dictionary*>(o)))
            collectionlist_append(l, c);
    }
    return l;
}

KEL_API t_dictionary* collectionlist_todictionary(t_collectionlist* x) {
    CollectionList* l = as_list(x);
    // An empty list has no dictionary form, which is why collectionlist_write fails for it and
    // writes no file.
    if (!l || l->list->empty()) return nullptr;
    t_atomarray* arr = atomarray_new(0, nullptr);
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    for (Collection* c : *l->list) {
        t_atom a;
        atom_setobj(&a, collection_todictionary(&c->ob));
        atomarray_appendatom(arr, &a);
    }
    t_dictionary* d = dictionary_new();
    dictionary_appendatomarray(d, sym("collections"), reinterpret_cast<t_object*>(arr));
    return d;
}

KEL_API long collectionlist_getsize(t_collectionlist* x) {
    CollectionList* l = as_list(x);
    return l ? long(l->list->size()) : 0;
}

KEL_API t_collection* collectionlist_getindex(t_collectionlist* x, long index) {
    CollectionList* l = as_list(x);
    if (!l || index < 0 || index >= long(l->list->size())) return nullptr;
    return &(*l->list)[size_t(index)]->ob;
}

// Looks up by full name, such as "drums/kicks", and the first match wins. The result still belongs
// to the list: clone it before freeing the list if it has to live on.
KEL_API t_collection* collectionlist_findbyname(t_collectionlist* x, t_symbol* fullname) {
    CollectionList* l = as_list(x);
    if (!l || !fullname) return nullptr;
    Collection* found = nullptr;
    walk_list(l, [&](const std::string& n, Collection* c) {
        if (n == fullname->s_name) found = c;
        return found != nullptr;
    });
    return found ? &found->ob : nullptr;
}

KEL_API long collectionlist_getnames(t_collectionlist* x, long* count, t_symbol*** names) {
    std::vector<t_symbol*> v;
    if (CollectionList* l = as_list(x))
        walk_list(l, [&](const std::string& n, Collection*) {
            v.push_back(gensym(n.c_str()));
            // Never stops the walk, so names that occur twice are listed twice.
            return false;
        });
    if (count) *count = long(v.size());
    if (names) *names = names_block(v);
    return 0;
}

KEL_API long collectionlist_write(t_collectionlist* x, const char* filename, short folder) {
    t_dictionary* d = collectionlist_todictionary(x);
    if (!d) return -1;
    long err = dictionary_write(d, filename, folder);
    object_free(d);
    return err;
}

// Sets *list to null before anything can fail, so a caller sees null with every -1. On success the
// caller owns the list; when no pointer is given it is read as a check and freed.
KEL_API long collectionlist_read(const char* filename, short folder, t_collectionlist** list) {
    if (list) *list = nullptr;
    t_dictionary* d = nullptr;
    if (!filename || dictionary_read(filename, folder, &d) != 0 || !d) return -1;
    t_collectionlist* l = collectionlist_fromdictionary(d);
    object_free(d);
    if (!l) return -1;
    if (list) *list = l;
    else object_free(l);
    return 0;
}

// With make zero nothing is created and 0 means there is no such folder. Reading, deleting and
// renaming use that form; only writing asks for the folder to be made.
KEL_API short collection_userfolder(long make) {
    short kel = make ? path_userkelfolder_make() : path_userkelfolder();
    short f = 0;
    if (!kel) return 0;
    if (path_getpath(kel, kFolderName, &f) == 0 && f) return f;
    // The same spelling when made as when looked up: one folder, never two.
    if (make && path_createfolder(kel, kFolderName, &f) == 0) return f;
    return 0;
}

// A full name is not always a file name, so each function that builds a file path from a name asks
// this first. Null counts as not plain.
KEL_API long collection_nameisplain(t_symbol* name) {
    return name && path_namesafe(name->s_name);
}

KEL_API long collection_write(t_collection* x, short folder) {
    Collection* c = as_coll(x);
    if (!c || !writable(c->type)) return 0;
    if (!collection_nameisplain(c->name)) {
        error("collection: \"%s\" can't name a file", c->name->s_name);
        return 0;
    }
    t_dictionary* d = collection_todictionary(x);
    long err = dictionary_write(d, file_for(c->name).c_str(), folder);
    object_free(d);
    // Listeners are told only once the file has been written, so they can read it back at once.
    if (err == 0) notify("modified", c->name);
    return 0;
}

// Folder 0 selects the user's folder and creates it if needed. Only top-level collections are
// visited, and collection_write passes over the containers among them.
KEL_API long collectionlist_writeindividual(t_collectionlist* x, short folder) {
    CollectionList* l = as_list(x);
    if (!l) return -1;
    if (!folder) folder = collection_userfolder(1);
    if (!folder) return -1;
    for (Collection* c : *l->list) collection_write(&c->ob, folder);
    return 0;
}

// Writes one file per collection into the user's folder. Files of collections not named in the
// dictionary are left alone.
KEL_API long collection_updatefromdictionary(t_dictionary* d) {
    t_collectionlist* l = d ? collectionlist_fromdictionary(d) : nullptr;
    if (!l) return -1;
    collectionlist_writeindividual(l, 0);
    object_free(l);
    return 0;
}

KEL_API long collection_deletenamed(t_symbol* name) {
    if (!collection_nameisplain(name)) return -1;
    short folder = collection_userfolder(0);
    std::string file = file_for(name);
    if (!folder || !path_exists(folder, file.c_str())) return -1;
    if (path_deletefile(file.c_str(), folder) != 0) return -1;
    notify("delete", name);
    return 0;
}

KEL_API long collection_renamenamed(t_symbol* oldname, t_symbol* newname) {
    short folder = collection_userfolder(0);
    if (!folder || !collection_nameisplain(oldname) || !collection_nameisplain(newname)) return -1;
    // Found by file name, not by the name stored inside the file.
    t_collection* c = collection_getnamedinvol(nullptr, folder, oldname);
    if (!c) return -1;
    // The same name, or a type that is not written, would leave no new file: keep the old one.
    if (oldname == newname || !writable(collection_gettype(c))) {
        object_free(c);
        return 0;
    }
    // collection_write takes both the file name and the stored "name" entry from this field, so
    // changing it here keeps the two in step.
    as_coll(c)->name = newname;
    collection_write(c, folder);
    object_free(c);
    // The write comes before the delete so the content is never without a file. collection_write
    // returns 0 on every path, so the presence of the new file is tested instead of its result.
    if (path_exists(folder, file_for(newname).c_str())) collection_deletenamed(oldname);
    return 0;
}

// With a file name, searches the list in that file by full name; without one, opens the file that
// belongs to the name. Either way the caller owns the result. Folder 0 means the user's folder.
KEL_API t_collection* collection_getnamedinvol(const char* filename, short folder, t_symbol* name) {
    if (!folder) folder = collection_userfolder(0);
    if (!folder || !name) return nullptr;
    if (filename) {
        t_collectionlist* l = nullptr;
        if (collectionlist_read(filename, folder, &l) != 0) return nullptr;
        // The match belongs to the list, which is freed next, so it has to be cloned first.
        t_collection* found = collection_clone(collectionlist_findbyname(l, name));
        object_free(l);
        return found;
    }
    if (!collection_nameisplain(name)) return nullptr;
    t_dictionary* d = nullptr;
    if (dictionary_read(file_for(name).c_str(), folder, &d) != 0 || !d) return nullptr;
    t_collection* c = collection_fromdictionary(d);
    object_free(d);
    return c;
}

KEL_API t_atomarray* collection_getatomarrayforvol(const char* filename, short folder) {
    if (!folder) folder = collection_userfolder(0);
    if (!folder) return nullptr;
    if (filename) {
        t_dictionary* d = nullptr;
        if (dictionary_read(filename, folder, &d) != 0 || !d) return nullptr;
        long ac = 0;
        t_atom* av = nullptr;
        t_atomarray* out = nullptr;
        if (dictionary_getatoms(d, sym("collections"), &ac, &av) == 0) {
            out = atomarray_new(0, nullptr);
            atomarray_flags(out, ATOMARRAY_FLAG_FREECHILDREN);
            for (long i = 0; i < ac; ++i) {
                t_atom a = av[i];
                if (atom_gettype(&a) != A_OBJ) continue;
                auto* o = static_cast<t_object*>(atom_getobj(&a));
                if (!is_dictionary(o)) continue;
                // These dictionaries are owned by d, which is freed below, so the array gets
                // clones. The folder branch further down needs none: each dictionary read there is
                // handed over whole.
                atom_setobj(&a, dictionary_clone(reinterpret_cast<t_dictionary*>(o)));
                atomarray_appendatom(out, &a);
            }
        }
        object_free(d);
        return out;
    }
    t_atomarray* out = atomarray_new(0, nullptr);
    atomarray_flags(out, ATOMARRAY_FLAG_FREECHILDREN);
    for (const std::string& f : files_in(folder)) {
        t_dictionary* d = nullptr;
        if (dictionary_read(f.c_str(), folder, &d) != 0 || !d) continue;
        t_atom a;
        atom_setobj(&a, d);
        atomarray_appendatom(out, &a);
    }
    return out;
}

KEL_API long collection_getnamesinvol(const char* filename, short folder, long* count, t_symbol*** names) {
    if (!folder) folder = collection_userfolder(0);
    if (!folder) return -1;
    if (filename) {
        t_collectionlist* l = nullptr;
        if (collectionlist_read(filename, folder, &l) != 0) return -1;
        collectionlist_getnames(l, count, names);
        object_free(l);
        return 0;
    }
    std::vector<t_symbol*> v;
    // Names come from the file names alone and no file is opened, so a file with unreadable
    // content is still listed.
    for (const std::string& f : files_in(folder)) v.push_back(gensym(stem(f).c_str()));
    if (count) *count = long(v.size());
    if (names) *names = names_block(v);
    return 0;
}

KEL_API short collection_factoryfolder(void) {
    short f = 0;
    return path_sysnameinpath("interfaces", &f) == 0 ? f : 0;
}

namespace {

// Each selected source in order: (file name or null, folder).
void foreach_source(long flags, const std::function<bool(const char*, short)>& fn) {
    // User comes first, then factory, then packages. For collection_findnamed this order means
    // that a user's collection hides a factory or package one of the same name.
    if (flags & COLLECTION_USER)
        if (short u = collection_userfolder(0))
            if (fn(nullptr, u)) return;
    if (flags & COLLECTION_FACTORY)
        if (short f = collection_factoryfolder())
            if (fn(kFactoryFile, f)) return;
    if (flags & COLLECTION_PACKAGES) {
        // The package walk can't be ended early, so this flag makes the remaining folders pass
        // without calling fn again.
        bool stop = false;
        kel::browser::collection_foreach_packagefolder([&](const char*, short folder) {
            if (!stop) stop = fn(nullptr, folder);
        });
    }
}

} // namespace

// A name present in several sources appears once for each. No names at all gives -1 and a null
// array, unlike collection_getall, which returns an empty array and 0.
KEL_API long collection_getallnames(t_atomarray** out, long flags) {
    t_atomarray* arr = atomarray_new(0, nullptr);
    foreach_source(flags, [&](const char* file, short folder) {
        kel::browser::collection_appendnames(file, folder, arr);
        return false;
    });
    if (atomarray_getsize(arr) == 0) {
        object_free(arr);
        if (out) *out = nullptr;
        return -1;
    }
    if (out) *out = arr;
    else object_free(arr);
    return 0;
}

KEL_API long collection_getall(t_atomarray** out, long flags) {
    t_atomarray* arr = atomarray_new(0, nullptr);
    atomarray_flags(arr, ATOMARRAY_FLAG_FREECHILDREN);
    foreach_source(flags, [&](const char* file, short folder) {
        if (t_atomarray* one = collection_getatomarrayforvol(file, folder)) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(one, &ac, &av);
            atomarray_appendatoms(arr, ac, av);
            // The objects now belong to arr.
            atomarray_flags(one, 0);
            object_free(one);
        }
        return false;
    });
    if (out) *out = arr;
    else object_free(arr);
    return 0;
}

KEL_API t_collection* collection_findnamed(t_symbol* name, long flags) {
    t_collection* found = nullptr;
    if (!name) return nullptr;
    foreach_source(flags, [&](const char* file, short folder) {
        long n = 0;
        t_symbol** names = nullptr;
        if (collection_getnamesinvol(file, folder, &n, &names) != 0) return false;
        // Symbols are compared as pointers, which works because the names were made with gensym.
        bool has = std::find(names, names + n, name) != names + n;
        sysmem_freeptr(names);
        if (has) found = collection_getnamedinvol(file, folder, name);
        // The first source that lists the name ends the search, even when loading the collection
        // from it gives null.
        return has;
    });
    return found;
}

// Builds a lookup table with file names as keys and 1 as value, from the stored names of a file
// list or the search results of a query. Other types, and collections without contents, leave it
// empty. The dictionary passes to the caller.
KEL_API long collection_maketestdictionary(t_collection* x, t_dictionary** out) {
    t_dictionary* d = dictionary_new();
    if (out) *out = d;
    Collection* c = as_coll(x);
    if (!c || !c->contents) return 0;
    if (c->type == COLLECTION_TYPE_FILELIST) {
        for (const t_atom& a : *c->contents) {
            t_symbol* s = nullptr;
            if (atom_gettype(&a) == A_SYM) s = atom_getsym(&a);
            else if (atom_gettype(&a) == A_OBJ && is_string(static_cast<t_object*>(atom_getobj(&a))))
                s = gensym(string_getptr(static_cast<t_string*>(atom_getobj(&a))));
            if (s) dictionary_appendlong(d, s, 1);
        }
    } else if (c->type == COLLECTION_TYPE_QUERY) {
        long size = 0;
        char* text = nullptr;
        // Size 0 and a null text ask atom_gettext to allocate the buffer itself, so it is released
        // with sysmem_freeptr below.
        atom_gettext(long(c->contents->size()), c->contents->data(), &size, &text, 0);
        t_dictionary* r = dictionary_new();
        if (text && unibrowser_search_dosearch(text, r) == 0) {
            long ac = 0;
            t_atom* av = nullptr;
            dictionary_getatoms(r, sym("sqlresult"), &ac, &av);
            for (long i = 0; i < ac; ++i) {
                const char* f = nullptr;
                auto* row = static_cast<t_dictionary*>(atom_getobj(av + i));
                if (row && dictionary_getstring(row, sym("_filename"), &f) == 0 && f && *f)
                    dictionary_appendlong(d, gensym(f), 1);
            }
        }
        // The rows and their file name strings belong to r; gensym has already made lasting
        // symbols of them, so r can go.
        object_free(r);
        if (text) sysmem_freeptr(text);
    }
    return 0;
}
