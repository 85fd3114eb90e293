// Merging a collective back onto disk: per entry, the collective's copy or the disk copy
// wins; the loser is backed up into a dated "discarded" folder. Entry names become file
// names only when they are one plain component.
#include <cstring>
#include <string>

#include "files/collective_internal.h"
#include "files/files_internal.h"
#include "files/kel_files_hooks.h"
#include "kernel/kel_attr.h"
#include "sched/kel_systime.h"

using namespace kelfiles;


namespace {

// Carries out the merge actions that xpcoll_initmerge or xpcentry_setmergeaction left on the
// entries: 2 writes the entry to disk, 3 leaves the disk file and stores the entry's bytes as a
// backup, 1 changes nothing. xpcoll_merge walks the whole list and xpcentry_merge takes a single
// entry, but both end in merge_entry, with a Merge carrying the folders made so far.
// xpcoll_unfreezedevice runs the full sequence: it sets up the actions, stops on unresolved
// conflicts, takes the collective from the device, then merges.
const t_fourcc kExternal = KEL_FOURCC_S("iLaX");
const t_fourcc kJson = KEL_FOURCC_S("JSON");

// State of one merge run. The two folder ids stay 0 until a file needs them, so a merge that
// writes nothing leaves no empty folders, and all backups of one run share a single dated folder.
struct Merge {
    t_xpcoll* coll;
    t_object* owner;
    // Bit 1 lets the main entry be merged. Bit 2 sends files to the device-files folder unless
    // their disk copy already lies inside it.
    long flags;
    short path;               // where the device-files folder lies
    std::string foldername;   // the device-files folder
    short devicefolder = 0;
    short discarded = 0;
};

std::string full(short path, const char* name) {
    char out[MAX_PATH_CHARS] = "";
    path_topotentialname(path, name, out, 0);
    return out;
}

// On failure, or with an empty folder name, devicefolder stays 0. Callers test the id, as there is
// no result.
void make_devicefolder(Merge& m) {
    if (m.devicefolder || m.foldername.empty()) return;
    short id = 0;
    if (path_createfolder(m.path, m.foldername.c_str(), &id) == 0) m.devicefolder = id;
}

void make_discarded(Merge& m) {
    if (m.discarded) return;
    make_devicefolder(m);
    if (!m.devicefolder) return;
    short top = 0;
    if (path_createfolder(m.devicefolder, "discarded", &top) != 0) return;
    t_datetime d;
    systime_datetime(&d);
    char name[64];
    // Fields run from year to second with zero padding, so sorting the folders by name also sorts
    // them by time.
    snprintf(name, sizeof name, "discarded_%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", int(d.year), int(d.month), int(d.day), int(d.hour), int(d.minute),
             int(d.second));
    short id = 0;
    if (path_createfolder(top, name, &id) == 0) m.discarded = id;
}

long write_copy(t_xpcoll* c, t_xpcentry* e, short folder) {
    return xpcoll_entrytofile(c, e, e->e_name->s_name, folder, e->e_type, true, nullptr);
}

// True for the ancestor itself or anything below it. The added slash keeps siblings apart: "/a/bc"
// starts with "/a/b" but not with "/a/b/". An ancestor without a path contains nothing.
bool inside(short folder, short ancestor) {
    std::string a = posix_of(ancestor), f = posix_of(folder);
    return !a.empty() && (f == a || f.compare(0, a.size() + 1, a + "/") == 0);
}

void merge_entry(Merge& m, t_xpcentry* e) {
    t_xpcoll* c = m.coll;
    if ((e->e_flags & XPCENTRY_MAIN) && !(m.flags & 1)) return;
    // Parts of a stored external are skipped here because xpcoll_writemachoextern writes them
    // along with the entry they belong to.
    if (xpcentry_ismachosubfile(e) || !e->e_name) return;
    const char* name = e->e_name->s_name;
    t_filehandle* probe = nullptr;
    // Opening the entry first proves that it can be read before a disk file is backed up or
    // replaced. The handle stays open through the switch, so each case must leave by break to
    // reach the close at the end.
    if (xpcoll_openentry(c, e, &probe) != 0) {
        post_error("xpcentry_merge: can't open entry %s\n", name);
        return;
    }
    bool external = e->e_type == kExternal;
    switch (e->e_mergeaction) {
    case 0:
        bug("xpcentry_merge: mergeaction is unknown\n");
        break;
    case 2: {
        // The backup has to come before the write below, which may replace this very file. An
        // external is a folder on disk, so it needs a folder copy.
        if (e->e_diskpath < 0) {
            make_discarded(m);
            if (m.discarded) {
                long r;
                if (external) {
                    short bundle = 0;
                    r = path_getpath(e->e_diskpath, name, &bundle) == 0 ? path_copyfolder(bundle, m.discarded, name, 1, nullptr) : -1;
                } else {
                    r = path_copyfile(e->e_diskpath, name, m.discarded, name);
                }
                post(r == 0 ? "copied original disk file from %s to %s\n" : "error copying original disk file from %s to %s\n",
                     full(e->e_diskpath, name).c_str(), full(m.discarded, name).c_str());
            }
        }
        // The folder must exist before dest is chosen, since the test below compares against its
        // id.
        make_devicefolder(m);
        short dest = m.devicefolder;
        // A known disk copy is replaced where it lies, unless bit 2 is set and it lies elsewhere.
        // With bit 2 and a device folder "/p/dev", a copy in "/p/dev/sub" is replaced in place,
        // while one in "/lib" stays and the entry goes to "/p/dev".
        if (e->e_diskpath != 0 && (!(m.flags & 2) || (m.devicefolder && inside(e->e_diskpath, m.devicefolder)))) dest = e->e_diskpath;
        if (!dest) {
            post_error("error writing file to %s\n", name);
            break;
        }
        long r = external ? xpcoll_writemachoextern(c, e, c->c_name ? c->c_name->s_name : "", name, dest, 1) : write_copy(c, e, dest);
        if (r == 0) post("file written to %s\n", full(dest, name).c_str());
        else post_error("error writing file to %s\n", full(dest, name).c_str());
        if (r == 0 && e->e_type == kJson && files_hooks()->document_rewritten) files_hooks()->document_rewritten(e->e_name);
        if (t_object* project = current_project()) object_method(project, gensym("setfilewantsglobal"), (void*)name, (void*)0);
        break;
    }
    case 3: {
        if (e->e_type == kJson && m.owner) {
            // Bit 1 is raised only while the owner handles classupdate. The old value is put back
            // whole, so a bit that was already set survives.
            long keep = c->c_lookupflags;
            c->c_lookupflags |= 1;
            if (zgetfn(m.owner, gensym("classupdate"))) object_method(m.owner, gensym("classupdate"), (void*)name);
            c->c_lookupflags = keep;
        }
        make_discarded(m);
        if (m.discarded) {
            post("backing up file: %s\n", full(m.discarded, name).c_str());
            long r = external ? xpcoll_writemachoextern(c, e, c->c_name ? c->c_name->s_name : "", name, m.discarded, 1)
                              : write_copy(c, e, m.discarded);
            if (r != 0) post_error("unable to open file for writing: %s\n", full(m.discarded, name).c_str());
        }
        break;
    }
    default:
        break;
    }
    sysfile_close(probe);
}

} // namespace

namespace kelfiles {
t_object* current_project() { return files_hooks()->current_project ? (t_object*)files_hooks()->current_project(nullptr) : nullptr; }

// Without a current project the answer is false, which makes xpcoll_initmerge prefer the
// collective's copy.
bool project_wants_disk_copy(const char* name) {
    t_object* project = current_project();
    return project && object_method(project, gensym("filewantsglobal"), (void*)name);
}
} // namespace kelfiles

extern "C" {

// Failures of single entries are only posted to the console; the result is 0 either way.
KEL_API long xpcoll_merge(t_xpcoll* coll, t_object* owner, short path, const char* foldername, long mergeflags) {
    if (!coll) return 0;
    Merge m{coll, owner, mergeflags, path, foldername ? foldername : ""};
    xpcoll_reference(coll);
    for (t_xpcentry* e = coll->c_entries; e; e = e->e_next) merge_entry(m, e);
    coll->c_refcount--;   // the merge's own hold; it never frees the collective
    return 0;
}

KEL_API void xpcentry_merge(t_xpcoll* coll, t_xpcentry* entry, t_object* owner, short path, const char* foldername, long mergeflags) {
    if (!coll || !entry) return;
    Merge m{coll, owner, mergeflags, path, foldername ? foldername : ""};
    merge_entry(m, entry);
}

KEL_API long xpcoll_unfreezedevice(t_xpcoll* coll, t_object* device, t_object* project) {
    if (!coll) return -1;
    // This hold must come before setcoll below, because the device may own the last reference and
    // the merge still needs the entries.
    xpcoll_reference(coll);
    post("unfreezing device...");
    // Refreshes dates, sizes and actions from the disk, so the conflict count that follows
    // reflects the files as they are now.
    xpcoll_initmerge(coll, 0);
    if (xpcoll_numunresolvedconflicts(coll) > 0) {
        // Only the count goes back, so a refused unfreeze can't free the collective the device
        // still uses.
        coll->c_refcount--;
        t_symbol* name = device ? object_attr_getsym(device, gensym("name")) : nullptr;
        post_error("%s has new unresolved conflicts and cannot be unfrozen", name ? name->s_name : "");
        return -1;
    }
    if (device && zgetfn(device, gensym("setcoll"))) object_method(device, gensym("setcoll"), nullptr);
    short projectpath = 0;
    if (project && zgetfn(project, gensym("getprojectpath"))) projectpath = short((intptr_t)object_method(project, gensym("getprojectpath")));
    char folder[MAX_FILENAME_CHARS] = "";
    short parent = 0;
    short (*defaultpath)(struct _project*) = files_hooks()->project_defaultpath;
    if (projectpath) {
        path_getname(projectpath, folder, &parent);
    } else if (project && defaultpath && object_classname(project) == gensym("project")) {
        // A project with no folder yet (a device opened from its file) gets the one it would
        // find as its own: its folder name inside the default folder, made once a file needs it.
        object_method(project, gensym("getfoldername"), folder);
        if (folder[0]) parent = defaultpath((struct _project*)project);
        // The default folder lies in the user's Kel folder, which nothing may have made yet.
        if (folder[0] && !parent && path_userkelfolder_make()) parent = defaultpath((struct _project*)project);
    }
    // Bit 2 alone: the main entry is left out, and files gather in the project folder.
    xpcoll_merge(coll, device, parent, folder, 0x02);
    // The device let go above: a collective nobody else holds closes here.
    xpcoll_dereference(coll);
    post("unfreeze complete");
    return 0;
}

} // extern "C"
