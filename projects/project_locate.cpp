// Finding files while a project is current: the project of the current event, and the
// order of items, the project's search path, the global search path and the folder of
// the current document.
#include "projects/project_internal.h"

#include "projects/kel_archives.h"
#include "projects/kel_packages.h"
#include "projects/kel_projectview.h"

#include "files/kel_collective.h"
#include "files/kel_fileformat.h"
#include "files/kel_pathextra.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace kelproject;

namespace {

// Added to every global_search. The current document's folder is tried separately, as the last
// step, by project_locatefile_defaultsearchpath.
const long kNoDefaultPath = 8;
// Used by project_docontainsfile for items that are not local when its caller passes 0 for
// collectives.
const long kNoCollectives = 1;

// An unreadable file info gives type 0, not an error: the file still counts as found.
void set_type(const char* name, short folder, const t_fourcc* types, short numtypes, t_fourcc* outtype) {
    if (!outtype) return;
    t_fileinfo info;
    *outtype = path_extendedfileinfo(name, folder, &info, types, numtypes, 1) == 0 ? info.type : 0;
}

long global_search(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long flags) {
    return locatefile_extended_flags_internal(name, outvol, outtype, types, numtypes, flags | kNoDefaultPath);
}

// Tries the name with each suffix the types register; the first that `found` takes wins
// and the name keeps it.
template <class F> bool with_suffixes(char* name, const t_fourcc* types, short numtypes, F found) {
    // Types are tried in the caller's order, and within a type its suffixes in theirs: "kick" with
    // a type that registers ".wav" is tried as "kick.wav". The name is written only on success and
    // must have room for MAX_PATH_CHARS.
    for (short i = 0; i < numtypes; ++i) {
        long count = 0;
        t_symbol** sufs = nullptr;
        fileformat_typetosuffix(types[i], &count, &sufs);
        for (long k = 0; k < count; ++k) {
            if (!fileformat_subok(sufs[k]->s_name)) continue;
            char trial[MAX_PATH_CHARS];
            int n = snprintf(trial, sizeof trial, "%s%s", name, sufs[k]->s_name);
            // A name that would not fit is skipped, since a cut one could match a different file.
            if (n < 0 || (size_t)n >= sizeof trial) continue;
            if (found(trial)) {
                snprintf(name, MAX_PATH_CHARS, "%s", trial);
                // The suffix array is the caller's to release, on this early exit as well as at
                // the end of each type.
                sysmem_freeptr(sufs);
                return true;
            }
        }
        if (sufs) sysmem_freeptr(sufs);
    }
    return false;
}

// Tells whether the name already ends in an extension that one of the types claims, and leaves it
// in suffix. On false the suffix is empty.
bool claimed_extension(const char* name, const t_fourcc* types, short numtypes, char* suffix) {
    suffix[0] = 0;
    if (numtypes <= 0 || !types) return false;
    fileformat_typesuffix(name, suffix, types, numtypes);
    return suffix[0] != 0;
}

t_object* owner_of(t_eventcontext* c) {
    t_object* o = c->ec_object;
    static t_symbol* const getowner = gensym("getowner");
    // These two kinds of event carry a helper object, so the helper is asked for the object it
    // works for. The answer may be null, which toppatcher_of accepts.
    if ((c->ec_type == EVENTCONTEXT_SCHEDULER && object_classname(o) == gensym("time")) ||
        (c->ec_type == EVENTCONTEXT_LOWPRIORITY && object_classname(o) == gensym("plk_usurp")))
        return (t_object*)object_method(o, getowner);
    static t_symbol* const plenko = gensym("class_plenko");
    // The class is asked whether it has the method before the method is called. An object that
    // answers yes is replaced by its wrapper if one is stored, otherwise it stands for itself.
    if (zgetfn(o, plenko) && object_method(o, plenko)) {
        t_object* wrapper = nullptr;
        if (object_obex_lookup(o, gensym("kelwrapper"), &wrapper) == KEL_ERR_NONE && wrapper) return wrapper;
    }
    return o;
}

// A patcher stands for itself; another object is traced through its "#P" entry. Null means the
// object lies in no patcher.
t_jpatcher* toppatcher_of(t_object* o) {
    if (!o) return nullptr;
    static t_symbol* const jpatcher = gensym("jpatcher");
    t_object* p = nullptr;
    if (object_classname(o) == jpatcher) p = o;
    else object_obex_lookup(o, gensym("#P"), &p);
    return p ? jpatcher_get_toppatcher((t_jpatcher*)p) : nullptr;
}

// ---- the seams of the path code ----

long locate_hook(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* handled) {
    t_project* x = event_getproject(nullptr);
    *handled = x != nullptr;
    // handled says that a project is current, not that the file was found: a miss returns -1 with
    // handled still 1.
    return x ? project_object_locatefile(x, name, outvol, outtype, types, numtypes, 0) : 1;
}
long projectcurrent_hook() { return event_getproject(nullptr) != nullptr; }
long contextsearch_hook(t_object*, long* count, short** ids) {
    t_project* x = event_getproject(nullptr);
    if (!x) return -1;
    // An empty search path is reported like a missing project, with -1.
    return project_getsearchpath(x, count, ids) > 0 ? 0 : -1;
}

} // namespace

extern "C" {

// Walks the chain of event contexts and returns the first project one leads to: the context's
// object itself, or the project of its top patcher. toppatcher can be filled even when the result
// is null, and then holds the last top patcher met.
KEL_API t_project* event_getproject(t_object** toppatcher) {
    if (toppatcher) *toppatcher = nullptr;
    t_class* pc = project_class();
    if (!pc) return nullptr;
    static t_symbol* const project = gensym("project");
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next) {
        // A context can outlast its object, so the pointer is checked before its class name is
        // read.
        if (!c->ec_object || !object_valid(c->ec_object)) continue;
        if (object_classname(c->ec_object) == project) return (t_project*)c->ec_object;
        t_jpatcher* top = toppatcher_of(owner_of(c));
        if (!top) continue;
        if (toppatcher) *toppatcher = (t_object*)top;
        if (top->project) return (t_project*)top->project;
        t_object* p = nullptr;
        // The patcher's own project field was empty, so a project stored under the name "project"
        // is the second choice.
        if (object_obex_lookup(top, project, &p) == KEL_ERR_NONE && p) return (t_project*)p;
    }
    return nullptr;
}

// Passing null for local means that the caller does not care whether the file is the project's own
// or a global one.
KEL_API long project_object_locatefile(t_project* x, char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long flags) {
    return project_locatefile_flags(x, name, outvol, outtype, types, numtypes, nullptr, flags) == 0 ? 0 : -1;
}

// name and local work both ways. On entry a local of 0 asks for a global file first; on return it
// usually tells project files (1) from global ones (0). name takes the spelling that was found and
// gets its first content back on failure, so it needs MAX_PATH_CHARS of room.
KEL_API long project_locatefile_flags(t_project* x, char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* local, long flags) {
    if (!x || !name || !*name) return -1;
    char given[MAX_PATH_CHARS];
    snprintf(given, sizeof given, "%s", name);
    auto restore = [&] { snprintf(name, MAX_PATH_CHARS, "%s", given); };
    char folderpart[MAX_PATH_CHARS] = "", file[MAX_PATH_CHARS] = "";
    const char* cut = nullptr;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == ':' || *p == '\\') cut = p;
    // "media/kick.wav" leaves "kick.wav" in file, copied now because the searches below may
    // rewrite name. cut points into that same buffer, so afterwards it is only tested for null.
    if (cut) {
        snprintf(folderpart, sizeof folderpart, "%.*s", (int)(cut - name), name);
        snprintf(file, sizeof file, "%s", cut + 1);
    }
    // Fixed here because local is overwritten further down, before the last use of this choice.
    bool wantglobal = local && *local == 0;
    short vol = 0;
    // set_type looks the file up by name, so name must already hold the spelling that was found.
    auto succeed = [&](short folder, long* setlocal, long value) {
        if (outvol) *outvol = folder;
        set_type(name, folder, types, numtypes, outtype);
        if (setlocal && local) *local = value;
        return 0L;
    };
    if (cut || wantglobal) {
        t_fourcc type = 0;
        if (global_search(name, &vol, &type, types, numtypes, 0) == 0) {
            if (outvol) *outvol = vol;
            if (outtype) *outtype = type;
            return 0;
        }
        restore();
    }
    // The whole path was not found, so the folders in it no longer count: "media/kick.wav" goes on
    // as "kick.wav".
    if (cut) snprintf(name, MAX_PATH_CHARS, "%s", file);
    // This bit hands the rest of the search to the variant that passes over collectives, and its
    // result is final.
    if (flags & 2) {
        long r = project_locatefile_flags_nocollectives(x, name, outvol, outtype, types, numtypes, local, flags);
        if (r) restore();
        return r;
    }
    t_projectitem* item = nullptr;
    short itemfolder = 0;
    bool remembered = false;
    if (project_docontainsfile(x, name, &vol, types, numtypes, &item, 1) == 0 && item) {
        if (!local) return succeed(vol, nullptr, 0);
        // Returned at once only if the item is of the kind asked for. With local 1, a local item
        // ends the search, while a global one is remembered and the project's own search path gets
        // its chance first.
        if ((item->local && !wantglobal) || (!item->local && wantglobal)) return succeed(vol, local, item->local);
        itemfolder = vol;
        remembered = true;
    }
    short resolved = -1;   // stays non-zero when no attempt is made
    // Without types there are no suffixes to add, so only the name as it stands is tried.
    if (numtypes <= 0 || !types) {
        if (project_doresolvefile(x, name, &resolved, 1) == 0) return succeed(resolved, local, 1);
    } else if (project_resolvefile_extended(x, name, &resolved, types, numtypes) == 0) {
        return succeed(resolved, local, 1);
    }
    // project_doresolvefile sets resolved to 0 at the start of each try, so -1 survives only if
    // the types offered no suffix to try. Then the remembered item is the answer; after a failed
    // try the search moves on.
    if (remembered && resolved != 0) return succeed(itemfolder, local, item->local);
    if (local) *local = 0;
    // When a global file was asked for, a global search has already run at the top.
    if (!wantglobal) {
        t_fourcc type = 0;
        if (global_search(name, &vol, &type, types, numtypes, 0) == 0) {
            if (outvol) *outvol = vol;
            if (outtype) *outtype = type;
            return 0;
        }
    }
    if (project_locatefile_defaultsearchpath(name, &vol, outtype, types, numtypes) == 0) {
        if (outvol) *outvol = vol;
        // A file beside the current document counts as local, although no project item names it.
        if (local) *local = 1;
        return 0;
    }
    restore();
    return -1;
}

// Takes an item of either kind at once and hands flags on to the global search. It does not
// restore name after a miss; project_locatefile_flags does that.
KEL_API long project_locatefile_flags_nocollectives(t_project* x, char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* local, long flags) {
    short vol = 0;
    t_projectitem* item = nullptr;
    auto succeed = [&](short folder, long value) {
        if (outvol) *outvol = folder;
        set_type(name, folder, types, numtypes, outtype);
        if (local) *local = value;
        return 0L;
    };
    if (project_docontainsfile(x, name, &vol, types, numtypes, &item, 0) == 0 && item) return succeed(vol, item->local);
    if (project_doresolvefile(x, name, &vol, 0) == 0) return succeed(vol, 1);
    t_fourcc type = 0;
    if (global_search(name, &vol, &type, types, numtypes, flags) == 0) {
        if (outvol) *outvol = vol;
        if (outtype) *outtype = type;
        if (local) *local = 0;
        return 0;
    }
    // Only a negative folder id is accepted from this step; any other ends as a miss.
    if (project_locatefile_defaultsearchpath(name, &vol, outtype, types, numtypes) == 0 && vol < 0) {
        if (outvol) *outvol = vol;
        if (local) *local = 1;
        return 0;
    }
    return -1;
}

// Finds the item by name first and its file second. Once an item matches, out and name are set
// even if the file is then not found and -1 comes back, so callers check both the result and the
// item.
KEL_API long project_docontainsfile(t_project* x, char* name, short* outvol, const t_fourcc* types, short numtypes, t_projectitem** out, long collectives) {
    if (out) *out = nullptr;
    if (!x || !name || !*name) return -1;
    t_projectitem* item = nullptr;
    if (project_itemname_is_unique(x, name, &item) != 0 || !item) {
        item = nullptr;
        char suffix[256];
        // A name that already has a fitting extension gets no second one: "kick.wav" is not tried
        // as "kick.wav.aif".
        if (claimed_extension(name, types, numtypes, suffix)) return -1;
        char trial[MAX_PATH_CHARS];
        snprintf(trial, sizeof trial, "%s", name);
        if (!with_suffixes(trial, types, numtypes, [&](const char* t) {
                return project_itemname_is_unique(x, t, &item) == 0 && item;
            }))
            return -1;
    }
    if (out) *out = item;
    snprintf(name, MAX_PATH_CHARS, "%s", item->name);
    // The file of an item that is not local is searched for anew each time; no folder kept in the
    // item is used.
    if (!item->local) {
        t_fourcc type = 0;
        return global_search(name, outvol, &type, types, numtypes, collectives ? 0 : kNoCollectives) == 0 ? 0 : -1;
    }
    if (!item->folder) return project_doresolvefile(x, name, outvol, collectives);
    if (outvol) *outvol = item->folder;
    return 0;
}

// Asks in turn the collective of a frozen device, the project's path cache and the folder of the
// device's patcher. outvol is 0 after a miss, which project_locatefile_flags relies on.
KEL_API long project_doresolvefile(t_project* x, const char* name, short* outvol, long collectives) {
    if (outvol) *outvol = 0;
    if (!x || !name || !*name) return -1;
    char n[MAX_PATH_CHARS];
    snprintf(n, sizeof n, "%s", name);
    if (collectives && project_isfrozendevice(x)) {
        t_xpcoll* coll = (t_xpcoll*)jpatcher_get_collective((t_jpatcher*)x->owner);
        short vol = 0;
        t_fourcc type = 0;
        long low = 0;
        if (coll && xpcoll_filesearch(n, xpcoll_getvol(coll), &vol, &type, nullptr, 0, &low) == 0) {
            if (outvol) *outvol = vol;
            return 0;
        }
    }
    if (x->cache) {
        short vol = 0;
        t_fourcc type = 0;
        if (pathcache_fast_locatefile(x->cache, n, &vol, &type, nullptr, 0) == 0) {
            if (outvol) *outvol = vol;
            return 0;
        }
    }
    if (project_isdevice(x)) {
        long vol = object_attr_getlong(x->owner, gensym("vol"));
        if (vol) {
            short out = 0;
            // Copied afresh because the earlier searches worked on n and may have changed it.
            snprintf(n, sizeof n, "%s", name);
            if (path_resolvefile(n, (short)vol, &out) == 0) {
                if (outvol) *outvol = out;
                return 0;
            }
            return -1;
        }
    }
    return -1;
}

KEL_API long project_resolvefile_extended(t_project* x, char* name, short* outvol, const t_fourcc* types, short numtypes) {
    if (numtypes <= 0 || !types) return -1;
    char suffix[256];
    if (claimed_extension(name, types, numtypes, suffix)) {
        const char* pair[2] = {nullptr, nullptr};
        // Either extension of a pair finds both, with case ignored: "song.pat" gives the stem
        // "song", then "song.kelpat" is tried before "song.pat". name takes the one that exists.
        if (!strcasecmp(suffix, ".pat")) pair[0] = ".kelpat", pair[1] = ".pat";
        else if (!strcasecmp(suffix, ".help")) pair[0] = ".kelhelp", pair[1] = ".help";
        if (!pair[0]) return project_doresolvefile(x, name, outvol, 1);
        std::string stem(name, std::strlen(name) - std::strlen(suffix));
        for (const char* s : pair) {
            std::string trial = stem + s;
            if (project_doresolvefile(x, trial.c_str(), outvol, 1) == 0) {
                snprintf(name, MAX_PATH_CHARS, "%s", trial.c_str());
                return 0;
            }
        }
        return -1;
    }
    // Without a claimed extension only names with an added suffix are tried, never the bare name.
    return with_suffixes(name, types, numtypes, [&](const char* t) { return project_doresolvefile(x, t, outvol, 1) == 0; })
               ? 0
               : -1;
}

KEL_API long project_locatefile_defaultsearchpath(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes) {
    short d = 0;
    if (path_getnext(path_getlist(4), &d) != 0 || !d) return -1;
    for (long devices : {0L, 1L}) {
        // Folders at or under the default places for projects, ordinary or device, are refused.
        short def = project_getdefaultpotentialvol(devices);
        if (def && (d == def || path_inpath(d, def))) return -1;
    }
    short parent = 0;
    if (path_getname(d, nullptr, &parent) != 0 || !parent) return -1;
    // A folder that holds a project, or whose parent does, is refused too, so files of a
    // neighbouring project are not picked up this way.
    if (project_path_contains_project(d) || project_path_contains_project(parent)) return -1;
    char n[MAX_PATH_CHARS];
    snprintf(n, sizeof n, "%s", name);
    short out = 0;
    if (path_resolvefile(n, d, &out) != 0) return -1;
    if (outvol) *outvol = out;
    set_type(n, out, types, numtypes, outtype);
    return 0;
}

// Looks in the folder itself, then goes depth first through the subfolders that
// filtered_subfolders gives. The first hit wins: a file deep in the first subfolder comes before
// one at the top of the second.
KEL_API long project_path_resolvefile_recursive(const char* name, short folder, short* outvol) {
    if (!name || !*name || !folder || !outvol) return -1;
    char n[MAX_PATH_CHARS];
    // Each level resolves its own copy, so the name passed further down stays as it was given.
    snprintf(n, sizeof n, "%s", name);
    if (path_resolvefile(n, folder, outvol) == 0) return 0;
    for (auto& [sub, subname] : filtered_subfolders(folder))
        if (project_path_resolvefile_recursive(name, sub, outvol) == 0) return 0;
    return -1;
}

KEL_API long project_locatefile(t_project* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return -1;
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s", av[0].a_w.w_sym->s_name);
    // A non-zero second argument asks for a global file first; without one, project files come
    // first.
    long local = ac > 1 && atom_getlong(av + 1) != 0 ? 0 : 1;
    short vol = 0;
    t_fourcc type = 0;
    return project_locatefile_flags(x, name, &vol, &type, nullptr, 0, &local, 0);
}

} // extern "C"

namespace kelproject {
// The path code asks the current project through these from the first project on.
namespace {
// A name that is no path (a device's own file) lies in the folder of its device project: the
// project of the current event, else the patcher's. A read-only project, or one that knows
// no such folder, has none.
long devicefile_hook(t_object* patcher, const char* name, char* file, short* path) {
    t_object* top = nullptr;
    t_project* project = event_getproject(&top);
    if (!project && patcher) project = (t_project*)jpatcher_getproject((t_jpatcher*)patcher);
    if (!project || project->readonly || !project->pluginvol) return 0;
    // file is written before the lookup, so its content means something only when 1 is returned.
    // Here 1 is success, unlike the 0 of the locating functions above.
    std::snprintf(file, MAX_PATH_CHARS, "%s", name);
    return path_resolvefile(file, project->pluginvol, path) == 0 ? 1 : 0;
}
} // namespace

void project_install_hooks() {
    // Locating a file, asking whether a project is current and fetching the search path all go
    // through event_getproject. Their answers depend on the event context at the moment of the
    // call; no project is stored here.
    locatefile_sethooks(nullptr, locate_hook);
    path_sethooks(projectcurrent_hook, nullptr);
    path_setcontextsearchhooks(nullptr, contextsearch_hook);
    // What the windows ask of the projects and packages.
    auto& ui = ui_hooks()->projects;
    ui.package_folders = packages_createsubpathlist;
    ui.packages_hasupdates = packages_hasupdates;
    ui.packages_dropload = packages_dropload;
    ui.newproject = [] { project_newuntitled(); };
    ui.devicefile = devicefile_hook;
}
} // namespace kelproject
