// A patcher's explicit dependencies (files and folders that go with it), the
// "dependency" message, and what a patcher does when files or folders change.
#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_patcherwalk.h"
#include "patcher/patcher_impl.h"

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel_eventcontext.h"
#include "sched/kel_qelem.h"

#include <string>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

using namespace kelpatch;

namespace {

struct Dependency {
    t_symbol* name;
    t_fourcc type;
};

// Keyed by the patcher's address, so an entry must go before that address is used again, or a new
// patcher would inherit the old list. jpatcher_deps_forget does that.
std::unordered_map<t_jpatcher*, std::vector<Dependency>>& lists() {
    static std::unordered_map<t_jpatcher*, std::vector<Dependency>> m;
    return m;
}

// Null means no dependencies are recorded. The pointer survives insertions for other patchers,
// because unordered_map doesn't move its elements, but dies when this patcher's entry is erased.
std::vector<Dependency>* list_of(t_jpatcher* p) {
    auto it = lists().find(p);
    return it == lists().end() ? nullptr : &it->second;
}

constexpr t_fourcc kFolder = KEL_FOURCC('f', 'o', 'l', 'd');

// A name without a suffix gives type 0, which jpatcher_finddependency takes as a wildcard when it
// is the wanted type.
t_fourcc type_from_suffix(t_symbol* name) {
    char suffix[256] = "";
    fileformat_suffix(name->s_name, suffix);
    return *suffix ? fileformat_suffixtotype(gensym(suffix)) : 0;
}

long remove_at(t_jpatcher* p, long index) {
    std::vector<Dependency>* v = list_of(p);
    if (!v || index < 0 || index >= (long)v->size()) return -1;
    v->erase(v->begin() + index);
    // Dropping the emptied list destroys the vector behind v, so neither v nor a caller's pointer
    // to it may be used afterwards. The editor is told last, once the list is in its final state.
    if (v->empty()) lists().erase(p);
    jpatcher_updatedependencies(p);
    return 0;
}

// Gives jpatcher_filechanged the argument list of a deferred call, for use in
// jpatcher_resolvepath.
void filechanged_fn(t_object* p, t_symbol*, short, t_atom*) { jpatcher_filechanged((t_jpatcher*)p); }

} // namespace

namespace kelpatch {
// Erasing an unknown patcher does nothing, and the dependencies editor is not told.
void jpatcher_deps_forget(t_jpatcher* p) { lists().erase(p); }

bool dependency_has(t_jpatcher* p, t_symbol* name, uint32_t type) {
    if (std::vector<Dependency>* v = p ? list_of(p) : nullptr)
        for (const Dependency& d : *v)
            if (jpatcher_finddependency(d.name, d.type, name, type)) return true;
    return false;
}

t_kel_err dependency_remove(t_jpatcher* p, t_symbol* name, uint32_t type) {
    std::vector<Dependency>* v = p ? list_of(p) : nullptr;
    if (!v) return -1;
    for (size_t i = 0; i < v->size(); i++)
        if (jpatcher_finddependency((*v)[i].name, (*v)[i].type, name, type)) {
            // Only the first match goes. The return must follow at once, since remove_at may have
            // destroyed the list that v points to.
            remove_at(p, (long)i);
            return 0;
        }
    return -1;
}
} // namespace kelpatch

KEL_API long jpatcher_finddependency(t_symbol* name, uint32_t type, t_symbol* want_name, uint32_t want_type) {
    // Symbols are compared by address, which works because gensym gives one symbol per text. The
    // wildcard works one way: wanted type 0 matches a stored folder, but a wanted folder doesn't
    // match a stored 0.
    return name == want_name && (want_type == 0 || type == want_type) ? 1 : 0;
}

KEL_API t_kel_err jpatcher_adddependency(t_jpatcher* p, t_symbol* name, uint32_t type) {
    if (!p || !name) return -1;
    // This creates the list when there is none. A refusal below needs an existing entry, so it
    // can't leave an empty list behind.
    auto& v = lists()[p];
    // Adding a name with type 0 is refused if the name is listed under any type, while adding it
    // as a folder beside a stored type 0 is accepted.
    for (const Dependency& d : v)
        if (jpatcher_finddependency(d.name, d.type, name, type)) return -1;
    v.push_back(Dependency{name, type});
    jpatcher_updatedependencies(p);
    return 0;
}

KEL_API long jpatcher_getnumdependencies(t_jpatcher* p) {
    std::vector<Dependency>* v = p ? list_of(p) : nullptr;
    return v ? (long)v->size() : 0;
}

KEL_API t_kel_err jpatcher_getdependencyat(t_jpatcher* p, long index, t_symbol** name, uint32_t* type) {
    // The outputs are cleared before the checks, so a bad index yields null and 0. Either pointer
    // may be null if the caller doesn't want that part.
    if (name) *name = nullptr;
    if (type) *type = 0;
    std::vector<Dependency>* v = p ? list_of(p) : nullptr;
    if (!v || index < 0 || index >= (long)v->size()) return -1;
    if (name) *name = (*v)[index].name;
    if (type) *type = (*v)[index].type;
    return 0;
}

KEL_API void jpatcher_updatedependencies(t_jpatcher* p) {
    static t_symbol* const editor = gensym("dependencies_editor");
    static t_symbol* const update = gensym("updatedependencies");
    t_object* o = nullptr;
    // The editor is looked up among the objects attached to the patcher; when none is there,
    // nothing is sent.
    if (p && object_obex_lookup(p, editor, &o) == 0 && o) object_method(o, update);
}


// "dependency add NAME", "addfolder NAME", "remove NAME", "removeat INDEX", "clear", "dump",
// "dumpall", "cleardependencylist", "build".
// Adding and removing by name are undoable steps of the patcher's controller.
KEL_API void jpatcher_dependency(t_jpatcher* p, t_symbol*, long argc, t_atom* argv) {
    if (!p || argc < 1 || argv[0].a_type != A_SYM) return;
    t_symbol* what = argv[0].a_w.w_sym;
    // name stays null unless the second argument is a symbol, so "add 5" matches no branch and
    // does nothing.
    t_symbol* name = argc >= 2 && argv[1].a_type == A_SYM ? argv[1].a_w.w_sym : nullptr;
    // With a controller, adding and removing by name go through it; without one, the list is
    // changed directly.
    t_object* c = jpatcher_get_controller(p);
    if (what == gensym("add") && name) {
        if (c) jpatchercontroller_adddependency(c, name, type_from_suffix(name));
        else jpatcher_adddependency(p, name, type_from_suffix(name));
    } else if (what == gensym("addfolder") && name) {
        if (c) jpatchercontroller_adddependency(c, name, kFolder);
        else jpatcher_adddependency(p, name, kFolder);
    } else if (what == gensym("remove") && name) {
        std::vector<Dependency>* v = list_of(p);
        if (!v) return;
        // "remove" carries no type, so the first entry of that name goes, whatever its type. The
        // stored type is handed to the controller to pick out that same entry.
        for (size_t i = 0; i < v->size(); i++)
            if (jpatcher_finddependency((*v)[i].name, (*v)[i].type, name, 0)) {
                if (c) jpatchercontroller_removedependency(c, name, (*v)[i].type);
                else remove_at(p, (long)i);
                return;
            }
    } else if (what == gensym("removeat") && argc >= 2 && argv[1].a_type == A_LONG) {
        // The index counts from 0 and remove_at checks its range. This and "clear" change the list
        // without the controller.
        remove_at(p, (long)argv[1].a_w.w_long);
    } else if (what == gensym("clear")) {
        lists().erase(p);
        jpatcher_updatedependencies(p);
    } else if (what == gensym("dumpall")) {
        // The hooks are optional: when the pointer is null, the message does nothing.
        if (auto dump = patcher_hooks()->dependencies_dump) dump(p);
    } else if (what == gensym("cleardependencylist")) {
        if (auto forget = patcher_hooks()->dependencies_forget) forget(p);
    } else if (what == gensym("build")) {
        if (auto build = patcher_hooks()->dependencies_build_collective) build(p);
    } else if (what == gensym("dump")) {
        post("patcher dependencies:");
        if (std::vector<Dependency>* v = list_of(p))
            for (const Dependency& d : *v) {
                // Room for the four characters of a type code and the closing zero.
                char type[5];
                fileformat_typetostring(d.type, type);
                post("  %s (%s)", d.name->s_name, type);
            }
    }
}

// ---- changed files and folders ----

// Inside a device of the plug-in host (the device its hub holder keeps).
KEL_API long jpatcher_is_in_keltilde(t_jpatcher* p) {
    static t_symbol* const device = gensym("keltilde_plugdevice");
    t_object* d = p ? jpatcher_get_plugdevice(p) : nullptr;
    return d && object_classname(d) == device ? 1 : 0;
}

// The holder of an abstraction reloads it; the top-level patcher hears "pupdate".
KEL_API void jpatcher_pupdate(t_jpatcher* p, t_object* holder) {
    if (!p || !holder) return;
    static t_symbol* const pupdate = gensym("pupdate");
    // Fetched before the reload, so that p's fields need not be read after it.
    t_jpatcher* top = jpatcher_get_toppatcher(p);
    // The default path is shared by the whole program, so it is saved here and put back after the
    // reload. A patcher whose path is 0 leaves it as it was.
    short old = path_getdefault();
    if (p->path) path_setdefault((short)p->path, 0);
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)top);
    // A holding box that reloads abstractions does so itself; else its object is asked.
    t_object* target = holder;
    // The holder itself is preferred when it understands "pupdate". Otherwise the object in p's
    // box is asked, unless that object is p itself, which would be told to reload itself.
    if (!object_getmethod(holder, pupdate) && p->box && jbox_get_object(p->box) != (t_object*)p)
        target = jbox_get_object(p->box);
    if (method m = zgetfn(target, pupdate)) ((void* (*)(t_object*, t_object*, t_jpatcher*))m)(target, holder, p);
    eventcontext_end();
    path_setdefault(old, 0);
    jpatcher_patchernotify(top, pupdate);
}

KEL_API void jpatcher_filechanged(t_jpatcher* p) {
    if (!p) return;
    // The box comes before the owner. A patcher with neither has nothing that could reload it, so
    // the change is ignored, as it is inside a plug-in device.
    t_object* holder = p->box ? (t_object*)p->box : p->owner;
    if (!holder || jpatcher_is_in_keltilde(p)) return;
    jpatcher_pupdate(p, holder);
}



// Every patcher of the open windows reloads what it holds of the file of that name.
KEL_API void jpatcher_dopupdate(t_symbol* name) {
    if (!name) return;
    patcher_eachdo(
        [](t_object* p, void* arg) -> long {
            if (jpatcher_is_patcher(p)) jpatcher_classupdate((t_jpatcher*)p, (t_symbol*)arg);
            return 0;
        },
        name);
}

// Every subpatcher of the box loaded from the file of that name is reloaded by the box's object.
namespace {
// A patcher without impl or viewstate counts as unedited. Edited abstractions are skipped by the
// reload, so the edits in them stay.
bool edited(t_jpatcher* p) { return p->impl && impl(p)->viewstate && impl(p)->viewstate->editedabstraction; }
// The object's subpatchers one after the other (the index moves on).
t_jpatcher* next_subpatcher(t_object* o, long* index) {
    void* r = object_subpatcher(o, index, nullptr);
    return r && jpatcher_is_patcher(r) ? (t_jpatcher*)r : nullptr;
}
} // namespace

KEL_API long jpatcher_classupdate_iterfun(t_jbox* b, t_symbol* name) {
    static t_symbol* const pupdate = gensym("pupdate");
    t_object* o = jbox_get_object(b);
    if (!o) return 0;
    method m = zgetfn(o, pupdate);
    // When the box has a subpatcher of this kind, it is the only one considered, and the walk
    // below is skipped even if the file name differs.
    if (t_jpatcher* sub = jnewobj_subpatcher(b)) {
        if (m && sub->filename == name && !edited(sub)) ((void* (*)(t_object*, t_jbox*, t_jpatcher*))m)(o, b, sub);
        return 0;
    }
    // Other holders: each of their subpatchers, while the box still holds that object.
    long index = 0;
    // The limit ends the walk even if reloading keeps producing further subpatchers for the index
    // to reach.
    for (int guard = 0; guard < 4096; guard++) {
        t_jpatcher* sub = next_subpatcher(o, &index);
        if (!sub) break;
        if (m && sub->filename == name && !edited(sub)) ((void* (*)(t_object*, t_jbox*, t_jpatcher*))m)(o, b, sub);
        // The reload may have put another object into the box; o could then be gone and must not
        // be asked for its next subpatcher.
        if (jbox_get_object(b) != o) break;
    }
    return 0;
}

KEL_API void jpatcher_classupdate(t_jpatcher* p, t_symbol* name) {
    if (!p || !name || !p->impl) return;
    // The walk uses a copy, because a reload that changes the patcher's box list would upset an
    // iteration over the list itself.
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) jpatcher_classupdate_iterfun(b, name);
}

// Finds the patcher's file along the search path again; 1 when it moved (reloaded later).
KEL_API long jpatcher_resolvepath(t_jpatcher* p, short oldpath) {
    if (!p || !p->filename || p->filename == names().empty) return 0;
    char name[512];
    // The search gets a local copy rather than the symbol's shared text. Names are cut to 511
    // characters, and strncpy writes no closing zero when it fills the space, hence the next line.
    std::strncpy(name, p->filename->s_name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    short found = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &found, &type, nullptr, 0) != 0) return 0;
    // The new location is stored even when no reload follows; a file that isn't found leaves the
    // old path in place.
    p->path = found;
    if (found != 32767 && found != oldpath) {
        // The reload is deferred so that it doesn't replace patchers while a traversal is still
        // walking them. If oldpath is 5 and the file is found in 7, path becomes 7 and the result
        // is 1; found in 5 again, the result is 0.
        defer_low(p, (method)(void (*)(void))filechanged_fn, nullptr, 0, nullptr);
        return 1;
    }
    return 0;
}

KEL_API long jpatcher_objbox_updatepath_iterfun(t_jbox* b, void*) {
    static t_symbol* const updatepath = gensym("updatepath");
    static t_symbol* const box_updatepath = gensym("box_updatepath");
    static t_symbol* const file = gensym("file");
    t_object* o = jbox_get_object(b);
    // Records whether anyone handled the update. The box's "updatepath" takes precedence over its
    // object's, "box_updatepath" is called in addition, and the "file" attribute is touched only
    // if none of them exists.
    bool had = false;
    if (method m = zgetfn((t_object*)b, updatepath)) {
        ((void* (*)(t_object*))m)((t_object*)b);
        had = true;
    } else if (o && o != (t_object*)b) {
        if (method m2 = zgetfn(o, updatepath)) {
            ((void* (*)(t_object*))m2)(o);
            had = true;
        }
    }
    if (method m = zgetfn((t_object*)b, box_updatepath)) {
        ((void* (*)(t_object*))m)((t_object*)b);
        had = true;
    }
    if (!had && o && object_attr_get(o, file)) {
        // Setting "file" to its own value makes the object look its file up again.
        long ac = 0;
        // Starting from null, the attribute getter supplies the memory, which is therefore freed
        // here after the value has been set again.
        t_atom* av = nullptr;
        if (object_attr_getvalueof(o, file, &ac, &av) == 0 && ac > 0) object_attr_setvalueof(o, file, ac, av);
        if (av) sysmem_freeptr(av);
    }
    return 0;
}

KEL_API long jpatcher_updateobjectpaths(t_jpatcher* p, void*) {
    if (!p || !p->impl) return 0;
    // The old path is read for the argument before jpatcher_resolvepath overwrites it. If the file
    // moved, the boxes are left alone, since the deferred reload deals with the patcher as a
    // whole.
    if (jpatcher_resolvepath(p, (short)p->path)) return 1;
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) jpatcher_objbox_updatepath_iterfun(b, nullptr);
    return 0;
}

KEL_API void jpatcher_updatepathids(t_jpatcher* p) {
    jpatcher_traverse_flags(p, jpatcher_updateobjectpaths, nullptr, nullptr, JPATCHER_TRAVERSE_PRUNE);
}

// ---- in the document ----

// "dependencies": one {"name", "type"} per explicit entry, in order.
namespace kelpatch {
t_dictionary* dependency_entry(t_symbol* name, uint32_t type) {
    t_dictionary* e = dictionary_new();
    if (!e) return nullptr;
    char code[5];
    // The type is stored as text, which jpatcher_restoredependencies turns back with
    // fileformat_symtofiletype.
    fileformat_typetostring(type, code);
    dictionary_appendsym(e, gensym("name"), name);
    dictionary_appendsym(e, gensym("type"), gensym(code));
    return e;
}

void push_object(std::vector<t_atom>& entries, t_dictionary* e) {
    // A null from dependency_entry is passed over, so a failed allocation costs that one entry and
    // the others are still saved.
    if (!e) return;
    t_atom a;
    atom_setobj(&a, e);
    entries.push_back(a);
}
} // namespace kelpatch

KEL_API void jpatcher_restoredependencies(t_jpatcher* p, t_dictionary* d) {
    if (!p || !d) return;
    static t_symbol* const key = gensym("dependencies");
    // The document's list replaces the current one rather than adding to it; without the key the
    // patcher ends up with no dependencies.
    lists().erase(p);
    for (t_dictionary* entry : get_dict_array(d, key)) {
        t_symbol* name = nullptr;
        t_symbol* type = nullptr;
        // An entry without a usable name is skipped. A missing type is tolerated and becomes 0
        // below, and jpatcher_adddependency turns away repeated entries.
        if (!get_sym(entry, gensym("name"), name) || !name) continue;
        get_sym(entry, gensym("type"), type);
        jpatcher_adddependency(p, name, type ? fileformat_symtofiletype(type) : 0);
    }
}

KEL_API void jpatcher_savedependencies(t_jpatcher* p, t_dictionary* d) {
    std::vector<Dependency>* v = p && d ? list_of(p) : nullptr;
    // With no dependencies the key isn't written, and restoring such a document gives an empty
    // list again.
    if (!v || v->empty()) return;
    std::vector<t_atom> entries;
    for (const Dependency& dep : *v) push_object(entries, dependency_entry(dep.name, dep.type));
    put_object_array(d, gensym("dependencies"), entries);
}

