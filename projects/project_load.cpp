// Opening projects and keeping them open: the process-wide list of open projects, the
// project file read into a new project, its open actions, reloading, device projects
// that live inside a device patcher, and the six organize watchers of a project folder.
#include "projects/project_internal.h"
#include "projects/kel_projectview.h"

#include "data/linklist.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "sched/kel_qelem.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/stat.h>
#include <utility>

using namespace kelproject;

namespace {

// The list of open projects is also published through this symbol's s_thing. project_load sets it
// when it makes the list, and project_unload clears it when it frees the list.
t_symbol* open_binding() { return gensym("##currently_open_projects##"); }
// Null before the first load and again once project_unload has taken out the last project. The
// list is made before the folder check in project_load, so it can exist while still empty.
t_linklist* s_open = nullptr;

// Where each organize watcher looks, in the order the project record keeps them.
const char* const kWatched[6] = {"", "patchers", "media", "data", "code", "other"};

// Search key that project_load builds on its stack and hands to project_load_find through a void
// pointer. It borrows the file name and must not outlive the search.
struct LoadKey {
    const char* file;
    short folder;
};

// Adapter with the argument shape a deferred method is called with; the symbol and atoms carry
// nothing.
void deferred_openactions(t_project* x, t_symbol*, short, t_atom*) { project_openactions_read(x); }
// Queued rather than called directly, so the load that asks for it can finish before
// openactions.txt is evaluated.
void defer_openactions(t_project* x) { defer_low(x, (method)deferred_openactions, nullptr, 0, nullptr); }

bool is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

extern "C" {

// Returns non-zero for a project whose name plus extension and whose folder id both equal the key.
// Project "Song" matches the file "Song.kelproj"; the comparison is exact and minds upper and
// lower case.
KEL_API long project_load_find(t_project* x, void* data) {
    auto* k = static_cast<LoadKey*>(data);
    if (!x || !k || !x->name) return 0;
    std::string file = std::string(x->name->s_name) + ".kelproj";
    return file == k->file && project_getprojectfolder(x) == k->folder;
}

// Hands back the project already open under this file and folder, after sending it "vis", or makes
// a new one and lists it. Null means an empty file name, a folder that failed the name check, or a
// failed project_new.
KEL_API t_project* project_load(const char* filename, short folder) {
    if (!filename || !*filename) return nullptr;
    if (s_open) {
        LoadKey k{filename, folder};
        void* found = nullptr;
        linklist_findfirst(s_open, &found, (t_linklist_fn)project_load_find, &k);
        if (found) {
            object_method(found, gensym("vis"));
            return static_cast<t_project*>(found);
        }
    } else {
        s_open = linklist_new();
        // The list only refers to the projects, so freeing the list in project_unload leaves the
        // projects themselves alone.
        linklist_flags(s_open, OBJ_FLAG_REF);
        open_binding()->s_thing = (t_object*)s_open;
    }
    std::string base = filename;
    size_t at = base.find(".kelproj");
    // "Song.kelproj" becomes "Song"; a name without the extension is kept whole.
    if (at != std::string::npos) base.resize(at);
    std::string posix = folder_posix(folder);
    if (!posix.empty()) {
        size_t slash = posix.find_last_of('/');
        // For /work/Song this is "Song". The base "song v2" passes, since its first four letters
        // agree with case ignored, while "Son" already fails on its length. A folder with no posix
        // path skips the check.
        std::string dir = slash == std::string::npos ? posix : posix.substr(slash + 1);
        // The project file must lie in a folder whose name its own name begins with.
        if (base.size() < dir.size() || strncasecmp(base.c_str(), dir.c_str(), dir.size()) != 0) {
            error("project '%s' is probably not in its project folder (which should have the same name)", filename);
            error("to avoid unwanted side effects, project '%s' will not be loaded.", filename);
            return nullptr;
        }
    }
    t_project* x = project_new(gensym(base.c_str()), folder, 0);
    if (!x) return nullptr;
    // Listed only once it exists, so a failed project_new leaves no entry behind.
    linklist_append(s_open, x);
    if (!x->hideprojectwindow) project_vis(x);
    return x;
}

// The name and folder are copied out before x is freed, because nothing of x may be read
// afterwards. Callers must drop x and use the result; if loading fails they get null and the old
// project is gone as well.
KEL_API t_project* project_do_reload(t_project* x) {
    if (!x || !x->name) return nullptr;
    std::string file = std::string(x->name->s_name) + ".kelproj";
    short folder = project_getprojectfolder(x);
    object_free(x);
    return project_load(file.c_str(), folder);
}

KEL_API void project_clear(t_project* x) {
    if (!x || !x->impl) return;
    for (auto& list : impl(x)->items) list.clear();
    project_searchpath_changed(x);
}

// The lists are cleared only after the file is known to exist, so a project not yet on disk keeps
// its items. If reading then fails, the project stays empty and neither the update nor the open
// actions follow.
KEL_API void project_initload(t_project* x) {
    if (!project_has_path(x)) return;
    std::string posix = folder_posix(project_getprojectfolder(x)) + "/" + x->name->s_name + ".kelproj";
    struct stat st;
    if (::stat(posix.c_str(), &st) != 0) return;
    project_clear(x);
    if (project_readfile(x) != 0) return;
    project_update(x);
    defer_openactions(x);
}

// Returns 0 when there is no path or no openactions.txt, as well as on success; -1 when no binbuf
// could be made, otherwise the error of the read.
KEL_API long project_openactions_read(t_project* x) {
    if (!project_has_path(x)) return 0;
    short folder = project_getprojectfolder(x);
    if (!path_exists(folder, "openactions.txt")) return 0;
    t_binbuf* b = binbuf_new();
    if (!b) return -1;
    long err = binbuf_read(b, "openactions.txt", folder, 0);
    // Each message goes to the object its first word names; lookups see the project.
    if (!err) {
        // With x itself as the context's object, event_getproject recognises it by class name and
        // needs no patcher. The begin must be matched by the end below, whatever is evaluated
        // between them.
        eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
        binbuf_eval(b, 0, nullptr, nullptr);
        eventcontext_end();
    }
    freeobject((t_object*)b);
    return err;
}

// Takes x out of the list without freeing it. A project that was never listed, such as a device
// project made below, is ignored.
KEL_API void project_unload(t_project* x) {
    if (!x || !s_open) return;
    if (linklist_objptr2index(s_open, x) < 0) return;
    linklist_chuckobject(s_open, x);
    if (linklist_getsize(s_open) == 0) {
        // s_open becomes null before the free runs, so code reached from the free finds no
        // half-destroyed list there.
        object_free(std::exchange(s_open, nullptr));
        open_binding()->s_thing = nullptr;
    }
}

// Keeps a copy of the owner's "vol" as ownerfolder, or 0 without an owner or a stored value. The
// copy does not follow later changes; this must be called again for that.
KEL_API void project_setowner(t_project* x, t_object* owner) {
    if (!x) return;
    x->owner = owner;
    t_atom_long vol = 0;
    if (!owner || object_obex_lookuplong(owner, gensym("vol"), &vol) != KEL_ERR_NONE) vol = 0;
    x->ownerfolder = (short)vol;
}

KEL_API long project_embed_in_existing_patcher(t_project* x, t_object* patcher) {
    if (!x || !patcher) return 0;
    // The test against x matters when the same project is embedded twice: without it x would be
    // freed here and used just below.
    if (auto* old = (t_object*)object_attr_getobj(patcher, gensym("project")); old && old != (t_object*)x) {
        cpost("project: the patcher's earlier project is freed\n");
        object_free(old);
    }
    object_method(patcher, gensym("embedproject"), x);
    // The new spec belongs to the project only if it was accepted; otherwise it is freed here.
    if (t_projectitem* projitem = project_create_dataspec_forjpatcher(x, patcher))
        if (project_add_dataspec(x, projitem) != 0) project_free_dataspec(x, projitem);
    return 0;
}

// Such a project has no folder of its own and is not added to the open list, so project_load never
// hands it out.
KEL_API t_project* project_newfromdevicepatcher(t_symbol* name, t_object* patcher) {
    t_project* x = project_new(name, PROJECT_NOFOLDER, 1);
    if (!x) return nullptr;
    x->hideprojectwindow = 1;
    project_setowner(x, patcher);
    project_embed_in_existing_patcher(x, patcher);
    return x;
}

KEL_API t_project* project_newfrompatcherdictionary(t_object* patcher, t_dictionary* d) {
    if (!patcher || !d) return nullptr;
    t_symbol* name = nullptr;
    if (object_obex_lookupsym(patcher, gensym("##devicename##"), &name) != KEL_ERR_NONE || !name) {
        warn("device project: device patcher has no name!");
        return nullptr;
    }
    t_project* x = project_new(name, PROJECT_NOFOLDER, 1);
    if (!x) return nullptr;
    project_setowner(x, patcher);
    project_embed_in_existing_patcher(x, patcher);
    // The flag is up only while the dictionary is read; project_update runs after it is down
    // again, on the complete set of items.
    x->loading = 1;
    project_deserialize(x, d);
    x->loading = 0;
    project_update(x);
    defer_openactions(x);
    return x;
}

// Gives the folder of a device project's devpath, or 0. A folder once found is kept in
// devpathfolder until project_updateprojectpath clears it; a failure is not kept, so the next call
// tries again.
KEL_API short project_get_devpath(t_project* x) {
    if (!x || !project_isdevice(x) || x->devpathtype <= 0 || !x->devpath || !x->devpath->s_name[0]) return 0;
    if (x->devpathfolder) return x->devpathfolder;
    short folder = 0;
    if (path_isrelativepath(x->devpath->s_name) && x->pluginvol) {
        char name[MAX_PATH_CHARS] = "";
        // A relative path is first split against pluginvol into a folder and a last name, then
        // that name is turned into its own folder id. A failure in the second step resets folder
        // to 0, which sends the path on to the next attempt.
        if (path_fromrelativepath(x->pluginvol, x->devpath->s_name, name, &folder, 0) == 0 && name[0] &&
            path_getpath(folder, name, &folder) != 0)
            folder = 0;
    }
    if (!folder) {
        char name[MAX_PATH_CHARS] = "";
        // A name left over means the path did not lead to a folder, so the result is the still
        // empty devpathfolder.
        if (path_frompathname(x->devpath->s_name, &folder, name) != 0 || name[0]) return x->devpathfolder;
    }
    x->devpathfolder = folder;
    return folder;
}

KEL_API void project_updateprojectpath(t_project* x) {
    if (!x || !project_isdevice(x)) return;
    // Must be cleared before the folder is asked for, because project_get_devpath returns a
    // non-zero value without looking again.
    x->devpathfolder = 0;
    x->folder = 0;
    x->folder = project_getprojectfolder(x);
}

// Brings the watchers in line with the disk: an existing folder gets a started watcher, a vanished
// one loses its own. Running watchers are left as they are, so repeated calls are fine.
KEL_API void project_filewatchers_start(t_project* x) {
    if (!x) return;
    short folder = project_getprojectfolder(x);
    std::string root = folder_posix(folder);
    for (int i = 0; i < 6; ++i) {
        // Tested before each watcher rather than once, so a change made during an earlier step
        // ends the loop. Existing watchers stay untouched then.
        if (!x->autoorganize || x->freeing) return;
        t_object*& w = x->organizewatchers[i];
        const bool there = !root.empty() && is_dir(kWatched[i][0] ? root + "/" + kWatched[i] : root);
        if (!there) {
            if (w) object_free(std::exchange(w, nullptr));
            continue;
        }
        if (!w) w = (t_object*)filewatcher_new((t_object*)x, folder, kWatched[i]);
        if (w && !object_attr_getlong(w, gensym("started"))) filewatcher_start((t_filewatcher*)w);
    }
}

// The stopped watchers stay in their slots, and project_filewatchers_start can start them again;
// project_filewatchers_free empties the slots instead.
KEL_API void project_filewatchers_stop(t_project* x) {
    if (!x) return;
    for (t_object* w : x->organizewatchers)
        if (w) filewatcher_stop((t_filewatcher*)w);
}

KEL_API void project_filewatchers_free(t_project* x) {
    if (!x) return;
    for (t_object*& w : x->organizewatchers)
        if (w) object_free(std::exchange(w, nullptr));
}

KEL_API long project_itfn_updatepathids(t_project* x, t_projectitem* projitem, long, void*) {
    if (!project_spec_ispatcher(projitem) || !projitem->patcher) return 0;
    // The context lets file lookups made while the patcher refreshes its path ids find this
    // project.
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
    object_method(projitem->patcher, gensym("updatepathids"));
    eventcontext_end();
    return 0;
}

KEL_API long project_itfn_free(t_project*, t_projectitem*, long, void*) { return 1; }
KEL_API long project_itfn_showdeps1(t_project*, t_projectitem* projitem, long, void*) { return projitem && !projitem->included; }
KEL_API long project_itfn_showdeps2(t_project*, t_projectitem*, long, void*) { return 0; }

// Compares by identity. A null on either side gives 0, so an item without an open patcher never
// matches a null patcher.
KEL_API long project_find_spec_forpatcher(t_projectitem* projitem, t_object* patcher) {
    return projitem && patcher && projitem->patcher == patcher;
}

KEL_API void project_do_update_projectview(t_project* x) {
    if (x && x->view) object_method_typed(x->view, gensym("refresh"), 0, nullptr, nullptr);
}

} // extern "C"
