// The items of a project: made, located, filed, watched, opened, deleted and freed.
#include "projects/project_internal.h"

#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_eventcontext.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

using namespace kelproject;

// The text editor window lives with the toolkit (not in every program that has projects).
extern "C" __attribute__((weak)) long jed_openfile(const char* name, short path);

namespace {

// Goes by the name alone, without touching the disk. The fallback "file" is no filter:
// project_locate_dataspec then searches without file types.
t_symbol* kind_of_name(const char* name) {
    t_symbol* kind = nullptr;
    if (filekind_getname_fromfilename(name, 0, &kind) == 0 && kind && kind->s_name[0]) return kind;
    return gensym("file");
}

// p points at a local variable of the caller, so a receiver has to copy what it wants to keep.
void notify(t_project* x, const char* what, t_projectitem_path* p) { object_notify(x, gensym(what), p); }

// Takes the item out of every parents list; dependency-only items left without
// parents go too.
void unparent(t_project* x, t_projectitem* projitem) {
    ProjectImpl* pi = impl(x);
    for (auto& list : pi->items)
        for (t_projectitem* s : list)
            if (s->parents) {
                linklist_chuckobject(s->parents, projitem);
                // An emptied list becomes null, because the second pass recognizes an item without
                // parents by the null pointer.
                if (linklist_getsize(s->parents) == 0) linklist_chuck(std::exchange(s->parents, nullptr));
            }
    // The first pass must be finished before this one, since an item's list of parents is final
    // only then. Counting down keeps the remaining indexes right after an erase.
    for (auto& list : pi->items)
        for (long i = (long)list.size() - 1; i >= 0; --i) {
            t_projectitem* s = list[(size_t)i];
            // projitem itself is spared even if it qualifies, because the callers go on using it.
            if (s != projitem && !s->included && !s->parents) {
                // The item leaves its list before it is freed; project_free_dataspec reports an
                // item that is still filed.
                list.erase(list.begin() + i);
                project_free_dataspec(x, s);
            }
        }
}

// Searches every category and does not rely on the kind to find the right one. The item is only
// removed from its list, not freed; false means it was not filed.
bool take_out(t_project* x, t_projectitem* projitem) {
    for (auto& list : impl(x)->items) {
        auto it = std::find(list.begin(), list.end(), projitem);
        if (it != list.end()) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

bool opens_as_patcher(t_projectitem* projitem) {
    return project_spec_ispatcher(projitem) || !strcmp(projitem->kind, "kelforrovi") || !strcmp(projitem->kind, "snippetfile");
}

} // namespace

namespace kelproject {
void items_free_all(t_project* x) {
    ProjectImpl* pi = impl(x);
    for (auto& list : pi->items) {
        std::vector<t_projectitem*> all;
        // Emptying the list first means each item is already unfiled when project_free_dataspec
        // runs, and code called from there does not meet items about to go.
        all.swap(list);
        for (t_projectitem* s : all) project_free_dataspec(x, s);
    }
}
} // namespace kelproject

extern "C" {

KEL_API t_projectitem* project_init_dataspec(const char* name, const char* kind, long included, long local, long toplevel, short folder) {
    if (!name || !*name) return nullptr;
    size_t n = std::strlen(name);
    if (n > PROJECT_NAME_MAX) {
        error("project: the item name %.64s... is longer than %d bytes", name, PROJECT_NAME_MAX);
        return nullptr;
    }
    // The braces zero every field, so the pointers start as null and lname, filled below without a
    // terminator, is already terminated.
    t_projectitem* s = new t_projectitem{};
    // Name and kind point at interned symbols, so they outlive the caller's buffer and are not
    // freed with the item.
    s->name = gensym(name)->s_name;
    s->kind = kind && *kind ? gensym(kind)->s_name : kind_of_name(name)->s_name;
    s->included = included;
    s->local = local;
    s->toplevel = toplevel;
    s->folder = folder;
    // Lookups compare this lower-case copy, so "Kick.WAV" is found as "kick.wav". The cast keeps
    // bytes above 127 from reaching tolower as negative values.
    for (size_t i = 0; i < n; ++i) s->lname[i] = (char)std::tolower((unsigned char)name[i]);
    return s;
}

// Tries the embedded patcher first, then the stored folder, then a search. Returns 0 when found;
// otherwise -1 with folder 0 and the name as known. outname must hold MAX_PATH_CHARS. The search
// can also change projitem->folder for a local item, so this is not a pure query.
KEL_API long project_locate_dataspec(t_project* x, t_projectitem* projitem, char* outname, short* outfolder, long* local) {
    if (!x || !projitem) return -1;
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s", projitem->name);
    short folder = 0;
    auto done = [&](short f, long r) {
        if (outname) snprintf(outname, MAX_PATH_CHARS, "%s", name);
        if (outfolder) *outfolder = f;
        return r;
    };
    if (projitem->folder == PROJECT_NOFOLDER) return projitem->embedded ? done(PROJECT_NOFOLDER, 0) : done(0, -1);
    if (projitem->folder && path_exists(projitem->folder, projitem->name)) return done(projitem->folder, 0);
    long count = 0;
    t_fourcc* types = nullptr;
    char alloc = 0;
    // For the kind "file" the count stays 0 and the type list null, so the search is not limited
    // by type. alloc tells whether the list has to be freed below.
    if (strcmp(projitem->kind, "file") != 0) filekind_getfiletypes(gensym(projitem->kind), &count, &types, &alloc);
    long r = -1;
    if (projitem->local) {
        if (project_doresolvefile(x, name, &folder, 1) == 0) {
            projitem->folder = 0;
            r = 0;
        } else if (project_locatefile_flags(x, name, &folder, nullptr, types, (short)count, local, 0) == 0) {
            // The folder is remembered only if the search still reports the file as local.
            // Otherwise it is cleared, and the next call searches again.
            projitem->folder = local && *local ? folder : 0;
            r = 0;
        }
    } else {
        if (local) *local = 0;
        r = project_locatefile_flags(x, name, &folder, nullptr, types, (short)count, local, 0);
    }
    if (alloc && types) sysmem_freeptr(types);
    return r == 0 ? done(folder, 0) : done(0, -1);
}

namespace {
// An item's name may hold folders below the project's, never a way out of it: an absolute
// name, "~" or a ".." part would load (and run) a file from anywhere.
bool leaves_project_folder(const char* name) {
    // "media/a.wav" and "a..b" pass, as only a whole part made of two dots is refused. "x/../y" is
    // refused although it would end up inside the folder. A null name counts as leaving.
    if (!name || name[0] == '/' || name[0] == '~') return true;
    for (const char* p = name; *p;) {
        const char* end = std::strchr(p, '/');
        size_t n = end ? size_t(end - p) : std::strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return true;
        if (!end) break;
        p = end + 1;
    }
    return false;
}
} // namespace

KEL_API t_projectitem* project_create_dataspec(t_project* x, const char* name, const char* kind, long included, long local, long toplevel, short folder) {
    if (leaves_project_folder(name)) {
        error("project %s: the item %s lies outside the project folder: it is not loaded", x && x->name ? x->name->s_name : "",
              name ? name : "");
        return nullptr;
    }
    t_projectitem* s = project_init_dataspec(name, kind, included, local, toplevel, folder);
    if (!s) return nullptr;
    char found[MAX_PATH_CHARS];
    short at = 0;
    long wanted = local;
    if (project_locate_dataspec(x, s, found, &at, &wanted) != 0) {
        // An item whose file is not found is still returned, marked missing, so that the project
        // keeps its entry. Its kind is the one given or "file", not one guessed from the name.
        s->kind = kind && *kind ? gensym(kind)->s_name : "file";
        s->missing = 1;
        return s;
    }
    // Outside a device, a file located in a folder with a positive number is not taken. The item
    // is freed here and the caller gets null.
    if (!project_isdevice(x) && at > 0 && at != PROJECT_NOFOLDER) {
        project_free_dataspec(x, s);
        return nullptr;
    }
    // If the file turned up elsewhere than in the folder passed in, that folder is out of date and
    // is dropped.
    if (at != folder) s->folder = 0;
    // The search may return another form of the name. name and lname must change together, or
    // lookups would miss the item; the terminator cuts off what a longer old name left behind.
    if (strcmp(found, s->name) != 0) {
        s->name = gensym(found)->s_name;
        size_t n = std::min(std::strlen(found), (size_t)PROJECT_NAME_MAX);
        for (size_t i = 0; i < n; ++i) s->lname[i] = (char)std::tolower((unsigned char)found[i]);
        s->lname[n] = 0;
    }
    t_symbol* k = nullptr;
    // The kind found from the file itself replaces the one passed in.
    if (at != PROJECT_NOFOLDER && filekind_getname(s->name, at, &k) == 0 && k && k->s_name[0]) s->kind = k->s_name;
    if (wanted != local) {
        s->localchanged = 1;
        s->local = wanted;
    }
    s->missing = 0;
    return s;
}

// The sign of folder decides: a positive one is refused, 0 runs the usual search, and a negative
// one must already hold the file. In that last case storedfolder, not folder, is kept in the item.
KEL_API t_projectitem* project_create_dataspec_forfile(t_project* x, const char* name, short folder, long included, long local, long toplevel, short storedfolder) {
    if (folder > 0) return nullptr;
    if (folder == 0) return project_create_dataspec(x, name, nullptr, included, local, toplevel, 0);
    if (!path_exists(folder, name)) return nullptr;
    t_symbol* k = nullptr;
    filekind_getname(name, folder, &k);
    t_projectitem* s = project_init_dataspec(name, k && k->s_name[0] ? k->s_name : nullptr, included, local, toplevel, storedfolder);
    return s;
}

KEL_API t_projectitem* project_create_dataspec_forjpatcher(t_project* x, t_object* patcher) {
    if (!x || !patcher) return nullptr;
    t_projectitem* s = project_init_dataspec(x->name->s_name, "patcher", 1, 1, 1, PROJECT_NOFOLDER);
    if (!s) return nullptr;
    s->embedded = s->patcher = patcher;
    // Counted here because the patcher is set directly, not through project_open_dataspec_vis.
    // project_free_dataspec takes the count back.
    x->openitempatchers++;
    return s;
}

// The kind decides the category. On -1 nothing was filed or announced, and the item still belongs
// to the caller. Otherwise the project owns it.
KEL_API long project_add_dataspec(t_project* x, t_projectitem* projitem) {
    long cat = project_find_cat(gensym(projitem->kind));
    if (cat < 0) return -1;
    t_projectitem_path p;
    project_dataspec_topath(x, projitem, &p);
    impl(x)->items[cat].push_back(projitem);
    project_watch_dataspec(x, projitem);
    project_searchpath_changed(x);
    notify(x, "add", &p);
    return 0;
}

KEL_API void project_dataspec_topath(t_project* x, t_projectitem* projitem, t_projectitem_path* out) {
    char name[MAX_PATH_CHARS];
    short folder = 0;
    long local = projitem->local;
    if (project_locate_dataspec(x, projitem, name, &folder, &local) != 0) {
        // out is filled even if the file is not found, with the item's own name and folder 0, so
        // notifications can name a missing item too.
        snprintf(name, sizeof name, "%s", projitem->name);
        folder = 0;
    }
    snprintf(out->name, sizeof out->name, "%s", name);
    out->folder = folder;
}

KEL_API void project_watch_dataspec(t_project* x, t_projectitem* projitem) { project_watch_dataspec_forfile(x, projitem, 0); }

KEL_API void project_watch_dataspec_forfile(t_project* x, t_projectitem* projitem, short folder) {
    if (!x || !projitem || x->freeing) return;
    if (!folder) {
        char name[MAX_PATH_CHARS];
        short at = 0;
        long local = projitem->local;
        // The call back into this function passes a folder that is not 0, so it goes one level
        // deep and then sets up the watcher.
        if (project_locate_dataspec(x, projitem, name, &at, &local) == 0 && at && at != PROJECT_NOFOLDER)
            project_watch_dataspec_forfile(x, projitem, at);
        return;
    }
    if (projitem->watcher) object_free(std::exchange(projitem->watcher, nullptr));
    if (projitem->missing || projitem->folder == PROJECT_NOFOLDER) return;
    projitem->watcher = filewatcher_new((t_object*)x, folder, projitem->name);
    if (projitem->watcher) filewatcher_start(projitem->watcher);
}

KEL_API void project_filechanged(t_project* x, t_symbol* name) {
    if (!x || x->freeing) return;
    if (!name || !name->s_name[0]) {
        // A watched folder changed: it is organized, or its files are looked at again.
        if (x->autoorganize && project_organize(x, 0)) return;
        // The watchers stand still while the search path is rebuilt and start again on the result.
        project_filewatchers_stop(x);
        project_searchpath_rebuild(x);
        project_filewatchers_start(x);
        return;
    }
    t_projectitem* projitem = nullptr;
    if (project_itemname_is_unique(x, name->s_name, &projitem) != 0 || !projitem) return;
    t_projectitem_path p;
    project_dataspec_topath(x, projitem, &p);
    // The changed file may use other files now, so the item is removed as a parent of its old
    // dependencies, and those nobody else needs are freed. The item itself stays.
    unparent(x, projitem);
    project_searchpath_changed(x);
    notify(x, "modified", &p);
    project_update(x);
}

KEL_API long project_open_dataspec_vis(t_project* x, t_projectitem* projitem, long visible) {
    if (!x || !projitem) return 0;
    // A patcher that is already open is only brought to the front, so it is neither loaded nor
    // counted twice.
    if (projitem->patcher) {
        object_method(projitem->patcher, gensym("front"));
        return 1;
    }
    // Must be paired with the eventcontext_end below; that is why failures in between set r and do
    // not return.
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
    long r = 0;
    char name[MAX_PATH_CHARS];
    short folder = 0;
    long local = projitem->local;
    t_object* p = nullptr;
    if (project_locate_dataspec(x, projitem, name, &folder, &local) == 0) {
        if (projitem->folder == PROJECT_NOFOLDER && projitem->embedded) {
            p = projitem->embedded;
        } else if (!opens_as_patcher(projitem)) {
            // Any other file is shown as text: a text file is no patcher, whatever its type.
            r = jed_openfile && jed_openfile(name, folder) == 0;
        } else {
            p = fileload(name, folder);
            r = 1;
        }
    }
    if (p) {
        if (jpatcher_getfiletype((t_jpatcher*)p) != gensym("bkld")) jpatcher_setproject((t_jpatcher*)p, (t_object*)x);
        if (visible) object_method(p, gensym("vis"));
        object_attach_byptr_register(x, p, gensym("nobox"));
        projitem->patcher = p;
        x->openitempatchers++;
        r = 1;
    }
    eventcontext_end();
    return r;
}

KEL_API long project_open_dataspec(t_project* x, t_projectitem* projitem) { return project_open_dataspec_vis(x, projitem, 1); }

// Returns the open patcher if there is one and opens the item otherwise. Case is ignored, and only
// the patcher category is searched. Null means no such item or that it did not open.
KEL_API t_object* project_open_patcher(t_project* x, const char* name, long visible) {
    if (!x || !name) return nullptr;
    long cat = project_find_cat(gensym("patcher"));
    char lname[PROJECT_NAME_MAX + 1];
    size_t n = std::min(std::strlen(name), (size_t)PROJECT_NAME_MAX);
    for (size_t i = 0; i < n; ++i) lname[i] = (char)std::tolower((unsigned char)name[i]);
    lname[n] = 0;
    for (t_projectitem* s : impl(x)->items[cat])
        if (!strcmp(s->lname, lname)) {
            if (s->patcher) return s->patcher;
            return project_open_dataspec_vis(x, s, visible) ? s->patcher : nullptr;
        }
    return nullptr;
}

// The result reads the other way round from what one may expect: 0 means an item with this name
// exists, and *out gets it; 1 means none does. Case is ignored. A name over PROJECT_NAME_MAX
// counts as not found, since no item can have one.
KEL_API long project_itemname_is_unique(t_project* x, const char* name, t_projectitem** out) {
    if (out) *out = nullptr;
    if (!x || !name) return 1;
    size_t n = std::strlen(name);
    if (n > PROJECT_NAME_MAX) return 1;
    char lname[PROJECT_NAME_MAX + 1];
    for (size_t i = 0; i < n; ++i) lname[i] = (char)std::tolower((unsigned char)name[i]);
    lname[n] = 0;
    for (auto& list : impl(x)->items)
        for (t_projectitem* s : list)
            if (!strcmp(s->lname, lname)) {
                if (out) *out = s;
                return 0;
            }
    return 1;
}

// The visitor steers by its result: 1 removes and frees the item, 2 stops everything with -1, and
// any other value goes on.
KEL_API long project_iterate_specs(t_project* x, t_project_itemvisitor fn, void* data) {
    if (!x || !fn) return -1;
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c) {
        auto& list = impl(x)->items[c];
        for (long i = (long)list.size() - 1; i >= 0; --i) {
            // The visitor may itself have shortened the list, so the index is checked again before
            // use.
            if (i >= (long)list.size()) continue;
            t_projectitem* s = list[(size_t)i];
            long r = fn(x, s, c, data);
            if (r == 1) {
                list.erase(list.begin() + i);
                project_free_dataspec(x, s);
            } else if (r == 2) {
                return -1;
            }
        }
    }
    return 0;
}

KEL_API long project_spec_ispatcher(t_projectitem* projitem) {
    return projitem && (!strcmp(projitem->kind, "patcher") || !strcmp(projitem->kind, "helpfile"));
}

KEL_API long project_spec_holdsproject(t_projectitem* projitem, t_project* x) {
    return projitem && projitem->embedded && object_attr_getobj(projitem->embedded, gensym("project")) == (void*)x;
}

KEL_API void project_delete_dataspec(t_project* x, t_projectitem* projitem, long force) {
    if (!x || !projitem) return;
    // An item that others still depend on is not freed: it becomes a dependency only, by clearing
    // included. With force it goes regardless.
    if (!force && projitem->parents) {
        projitem->included = 0;
        unparent(x, projitem);
        project_post_change(x);
        return;
    }
    // Unfiling comes first, because project_free_dataspec must not get an item that is still in a
    // list. unparent then clears it from the other items before the pointer becomes invalid.
    take_out(x, projitem);
    unparent(x, projitem);
    project_free_dataspec(x, projitem);
    project_post_change(x);
}

KEL_API void project_free_dataspec(t_project* x, t_projectitem* projitem) {
    if (!projitem) return;
    t_projectitem_path p;
    // The name and folder are taken while the item still exists, because "delete" is announced
    // only after it is gone.
    if (x) project_dataspec_topath(x, projitem, &p);
    if (projitem->watcher) object_free(std::exchange(projitem->watcher, nullptr));
    if (projitem->parents) linklist_chuck(std::exchange(projitem->parents, nullptr));
    // The field is cleared before the patcher is closed, so code that runs during the closing no
    // longer finds it in the item.
    if (t_object* pat = std::exchange(projitem->patcher, nullptr)) {
        if (x) {
            object_detach_byptr(x, pat);
            x->openitempatchers--;
        }
        // An embedded patcher is left alone while the project itself is being freed; in other
        // cases the window is closed with the item.
        if (pat != projitem->embedded || !x || !x->freeing) object_method(pat, gensym("wclose"));
        if (x && !x->freeing && x->autoorganize) project_organize(x, 0);
    }
    if (x && x->impl) {
        for (auto& list : impl(x)->items)
            if (std::find(list.begin(), list.end(), projitem) != list.end()) bug("project: an item freed while filed");
        project_searchpath_changed(x);
    }
    delete projitem;
    if (x) notify(x, "delete", &p);
}

KEL_API long project_getnumitems(t_project* x, long category) {
    return x && category >= 0 && category < PROJECT_NUMCATEGORIES ? (long)impl(x)->items[category].size() : 0;
}

KEL_API t_projectitem* project_getitem(t_project* x, long category, long index) {
    if (!x || category < 0 || category >= PROJECT_NUMCATEGORIES) return nullptr;
    auto& list = impl(x)->items[category];
    return index >= 0 && index < (long)list.size() ? list[(size_t)index] : nullptr;
}

KEL_API void project_deleteitem(t_project* x, long category, long index) {
    t_projectitem* s = project_getitem(x, category, index);
    // The patcher that holds the project cannot be deleted from it, and an item that is only a
    // dependency is not the user's to delete.
    if (!s || project_spec_holdsproject(s, x) || !s->included) return;
    project_delete_dataspec(x, s, 0);
    project_update(x);
}

KEL_API void project_updatelocations(t_project* x) {
    for (auto& list : impl(x)->items)
        for (t_projectitem* s : list) {
            char name[MAX_PATH_CHARS];
            short folder = 0;
            long local = s->local;
            if (project_locate_dataspec(x, s, name, &folder, &local) != 0) {
                s->missing = 1;
            } else {
                // The comparison must come before the next line overwrites the old value.
                s->localchanged = local != s->local;
                s->local = local;
                s->missing = 0;
            }
        }
}

} // extern "C"
