// Finding files by name: the name as a path name, open collectives, the default
// path, the search-path cache, the search folders, the support list.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include "files/files_internal.h"
#include "files/collective_internal.h"
#include "data/kel_charset.h"

using namespace kelfiles;

namespace {
// Null until locatefile_sethooks sets it; while null, collective_hook falls back to
// xpcoll_locatehook, so a collective search has a function to call either way.
t_locate_collective_fn g_collective = nullptr;
t_locate_project_fn g_project = nullptr;
// When set, the folders of the search list are walked one by one after the cache has missed;
// otherwise a cache miss there ends the disk search.
bool g_slow = false;
// When set, files are looked for in collectives and the ordinary folder lists are left out; only a
// name with separators that leads straight to a file is still taken from disk by the functions
// that try it first.
bool g_exclusive = false;

const t_fourcc kTEXT = KEL_FOURCC('T', 'E', 'X', 'T');
const t_fourcc kKELB = KEL_FOURCC('k', 'e', 'l', 'b');


// A name without a suffix of the given types: tries it with each suffix of each
// type in turn; the first one found is kept in name. 0 found, 1 not.
template <class Found> long with_type_suffix(char* name, const t_fourcc* types, short numtypes, Found found) {
    char suf[256];
    fileformat_typesuffix(name, suf, types, numtypes);
    // A name that already ends in a suffix of these types is not given a second one, so "a.x" is
    // never tried as "a.x.x"; the plain search has had its chance with it.
    if (suf[0]) return 1;
    for (short i = 0; i < numtypes; ++i) {
        long count = 0;
        t_symbol** sufs = nullptr;
        fileformat_typetosuffix(types[i], &count, &sufs);
        // At most 64 suffixes of one type are tried. The order of types and then of their suffixes
        // decides which file wins when several exist.
        for (long k = 0; k < count && k < 64; ++k) {
            if (!fileformat_subok(sufs[k]->s_name)) continue;
            char trial[MAX_PATH_CHARS];
            int n = snprintf(trial, sizeof trial, "%s%s", name, sufs[k]->s_name);
            if (n < 0 || size_t(n) >= sizeof trial) continue;   // a name that does not fit names nothing
            if (found(trial)) {
                // name is written only on success, and with up to MAX_PATH_CHARS bytes, so callers
                // must pass a buffer of that size and may go on using the unchanged name after a
                // miss.
                snprintf(name, MAX_PATH_CHARS, "%s", trial);
                // The suffix array belongs to this function, so the early return has to free it as
                // the end of the loop does.
                sysmem_freeptr(sufs);
                return 0;
            }
        }
        if (sufs) sysmem_freeptr(sufs);
    }
    return 1;
}

// Open collectives answer through the hook when one is set, else by themselves.
t_locate_collective_fn collective_hook() { return g_collective ? g_collective : xpcoll_locatehook(); }

// Asks the collectives for the name as given; 0 means found. low is zeroed first, so a hook that
// leaves it alone counts as a find of normal priority.
long collectives(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* low) {
    *low = 0;
    return collective_hook()(name, outvol, outtype, types, numtypes, low);
}

// Copies a caller's name into a name buffer; a name that does not fit is refused.
bool fits(char* dst, const char* name) {
    size_t n = strlen(name);
    // The terminating zero needs a byte too, so the longest accepted name has MAX_PATH_CHARS - 1
    // bytes. Refusing instead of cutting keeps a shortened name from matching some other file.
    if (n >= MAX_PATH_CHARS) {
        post_error("%.64s...: name longer than %d bytes", name, MAX_PATH_CHARS - 1);
        return false;
    }
    memcpy(dst, name, n + 1);
    return true;
}

} // namespace

// Collective search for a name completed with a suffix of the wanted types; without types there is
// nothing to add and the answer is 1. On success name holds the completed name, and *low tells
// whether the find should yield to a better one.
KEL_API long path_xpcollextendedsearch(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* low) {
    if (!name || numtypes <= 0 || !types) return 1;
    long dummy = 0;
    if (!low) low = &dummy;
    *low = 0;
    return with_type_suffix(name, types, numtypes, [&](char* trial) {
        return collective_hook()(trial, outvol, outtype, types, numtypes, low) == 0;
    });
}

// The search behind the locatefile_extended functions. Flag 1 leaves out collectives, 2 leaves out
// the default list, cache and search folders, and 8 leaves out the default list alone. name must
// have room for MAX_PATH_CHARS bytes: on success it becomes the name to use with *outvol, and on a
// miss the caller's text is put back.
KEL_API long locatefile_extended_flags_internal(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long flags) {
    char given[MAX_PATH_CHARS];
    if (!fits(given, name)) return 1;
    auto restore = [&]() { snprintf(name, MAX_PATH_CHARS, "%s", given); };
    short vol = 0;
    t_fourcc type = 0;
    // The outputs are written only here, once an answer is final, so the low-priority candidates
    // tried on the way never reach the caller.
    auto found = [&](short v, t_fourcc t) {
        if (outvol) *outvol = v;
        if (outtype) *outtype = t;
        return 0L;
    };
    // The name in one search list, as it is or completed with a suffix of the types.
    auto in_list = [&](t_pathlist* list) {
        // The exact name is tried in the whole list before any suffix, so an exact match in the
        // last folder beats a completed one in the first. A null list finds nothing in either
        // search.
        return path_searchfilelist(list, name, &vol, &type, types, 0, numtypes, 1) == 0 ||
               (numtypes > 0 && path_pathlistextendedsearch(list, name, &vol, &type, types, numtypes) == 0);
    };
    // A name that leads to an existing file by itself wins over collectives and lists; on success
    // it has been reduced to the file's own name.
    if (path_searchpathname(name, &vol, &type, types, 0, numtypes) == 0) return found(vol, type);
    long qualified = 0;
    bool cut = false;
    // A name with separators that is not relative, such as "/music/kick", has just failed as a
    // path. Its last part, "kick", is still offered to the collectives, but cut then stops it from
    // being looked up in the folder lists, where an unrelated file of that name could match.
    if (path_namehasseparators(name, &qualified) && !path_nameisrelative(name, nullptr)) {
        char last[MAX_PATH_CHARS];
        path_namefrompathname(name, last);
        snprintf(name, MAX_PATH_CHARS, "%s", last);
        cut = true;
    }
    long low = 0;
    short lowvol = 0;
    t_fourcc lowtype = 0;
    // The low-priority find is kept apart because the searches that follow reuse vol, type and
    // name for their own results.
    char lowname[MAX_PATH_CHARS] = "";
    bool havelow = false;
    // A file found with a low priority is the answer when nothing better turns up.
    auto found_low = [&] {
        snprintf(name, MAX_PATH_CHARS, "%s", lowname);
        return found(lowvol, lowtype);
    };
    if (!(flags & 1)) {
        if (collectives(name, &vol, &type, types, numtypes, &low) == 0) {
            if (!low) return found(vol, type);
            havelow = true;
            lowvol = vol;
            lowtype = type;
            snprintf(lowname, sizeof lowname, "%s", name);
        }
    }
    if (cut) {
        restore();
        return 1;
    }
    if (numtypes > 0 && !(flags & 1)) {
        // The suffix search works on a copy: after a low-priority find the folder searches must go
        // on with the name as it was, not with the suffix added.
        char trial[MAX_PATH_CHARS];
        snprintf(trial, sizeof trial, "%s", name);
        if (path_xpcollextendedsearch(trial, &vol, &type, types, numtypes, &low) == 0) {
            if (!low) {
                snprintf(name, MAX_PATH_CHARS, "%s", trial);
                return found(vol, type);
            }
            // A low-priority find under the exact name is kept in preference to one that needed a
            // suffix.
            if (!havelow) {
                havelow = true;
                lowvol = vol;
                lowtype = type;
                snprintf(lowname, sizeof lowname, "%s", trial);
            }
        }
    }
    if (!g_exclusive && !(flags & 2)) {
        if (!(flags & 8)) {
            t_pathlist* def = path_getlist(4);
            if (in_list(def)) return found(vol, type);
        }
        // The cache stands in for a walk over the search folders. With no cache, only the slow
        // search below can find files there.
        if (t_pathcache_fast* c = path_getcache()) {
            if (pathcache_fast_locatefile(c, name, &vol, &type, types, numtypes) == 0) return found(vol, type);
        }
        if (g_slow) {
            t_pathlist* search = path_getlist(PATHLIST_SEARCH);
            if (in_list(search)) return found(vol, type);
        }
        // Only now, with each enabled folder search exhausted, does the low-priority collective
        // file become the answer.
        if (havelow) return found_low();
        restore();
        return 1;
    }
    // Reached when collectives are exclusive or flag 2 is set. The support list is the last resort
    // here, and a miss is reported with the name as first given, since name may have changed
    // since.
    if (havelow) return found_low();
    t_pathlist* support = path_getlist(5);
    if (path_listcount(support) > 0 && in_list(support)) return found(vol, type);
    post_error("%s: no such file in collective", given);
    restore();
    return 1;
}


// Rewrites name in place into the form kelstring_conform gives. When that call fails, the name is
// left as it is and 0 is answered, so the search still goes ahead; -1 means a null name or a
// result too long for the buffer.
KEL_API long locatefile_conformname(char* name) {
    if (!name) return -1;
    char* conformed = nullptr;
    long length = 0;
    if (kelstring_conform(name, long(strlen(name)), &conformed, &length) != 0 || !conformed) return 0;
    long r = 0;
    // The conformed text may differ in length from the original, so it is measured again before
    // the copy; equality is refused because the zero added below needs the last byte.
    if (length >= MAX_PATH_CHARS) {
        post_error("%.64s...: name longer than %d bytes", name, MAX_PATH_CHARS - 1);
        r = -1;
    } else {
        memcpy(name, conformed, size_t(length));
        name[length] = 0;
    }
    sysmem_freeptr(conformed);
    return r;
}

KEL_API void locatefile_sethooks(t_locate_collective_fn collective, t_locate_project_fn project) {
    g_collective = collective;
    g_project = project;
}
KEL_API void locatefile_setslowsearch(long on) { g_slow = on != 0; }
KEL_API void locatefile_setcollectiveexclusive(long on) { g_exclusive = on != 0; }

// Asks the project first: true when it took the name (its answer in *result);
// a name it failed to find is given back unchanged.
static bool by_project(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* types, short numtypes, long* result) {
    // handled, not the return value, says whether the project took the name: with handled zero the
    // result is ignored and the ordinary search goes on.
    long handled = 0;
    char given[MAX_PATH_CHARS];
    if (!fits(given, name)) {
        *result = 1;
        // A name too long to keep a copy of counts as taken with result 1, so the caller stops
        // instead of searching on.
        return true;
    }
    long r = g_project(name, outvol, outtype, types, numtypes, &handled);
    if (!handled) return false;
    if (r) snprintf(name, MAX_PATH_CHARS, "%s", given);
    *result = r;
    return true;
}

// Search with no options. name is changed in place and must have room for MAX_PATH_CHARS bytes. An
// empty or null name and one that cannot be conformed answer 1 before any hook is called.
KEL_API long locatefile_extended(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes) {
    if (!name || !*name) return 1;
    if (locatefile_conformname(name) != 0) return 1;
    long r = 0;
    // A collective being loaded answers first, then the project.
    if (event_locatefile_collectiveload(name, outvol, outtype, filetypelist, numtypes) == 0) return 0;
    // Once the project has taken the name, its answer is final even when it is a miss.
    if (g_project && by_project(name, outvol, outtype, filetypelist, numtypes, &r)) return r;
    return locatefile_extended_flags_internal(name, outvol, outtype, filetypelist, numtypes, 0);
}

KEL_API long locatefile_extended_flags(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes, long flags) {
    if (!name || !*name) return 1;
    if (locatefile_conformname(name) != 0) return 1;
    long r = 0;
    // The project counts as a disk source here: flag 2 or exclusive collectives leave it out.
    // Unlike locatefile_extended, this function does not ask a collective being loaded.
    if (g_project && !(flags & 2) && !g_exclusive && by_project(name, outvol, outtype, filetypelist, numtypes, &r)) return r;
    return locatefile_extended_flags_internal(name, outvol, outtype, filetypelist, numtypes, flags);
}

// Checks one name in one folder: 0 when it is a file, or a package folder, of a wanted type and
// creator. No types or a zero creator mean no restriction, and the outputs are written only on
// success.
KEL_API long path_findfile(const char* name, short path, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator, short numtypes, long resolve) {
    if (!name || !*name) return -1;
    std::string p = posix_join(path, name);
    struct stat lst;
    // lstat looks at the link itself, not its target, so a symbolic link can be recognised and
    // then followed or refused according to resolve.
    if (p.empty() || ::lstat(p.c_str(), &lst) != 0) return -1;
    short folder = path;
    char n[MAX_PATH_CHARS];
    if (!fits(n, name)) return -1;
    if (S_ISLNK(lst.st_mode)) {
        if (!resolve) return -1;
        short target = 0;
        if (path_resolvefile(n, path, &target) != 0) return -1;
        // From here on the checks concern the target: n and folder both come from the resolved
        // file, so its type is judged and not the link's.
        folder = target;
        if (!n[0]) return -1;   // an alias to a folder names no file
    }
    t_fileinfo info;
    if (path_extendedfileinfo(n, folder, &info, types, numtypes, 1) != 0) return -1;
    // An ordinary folder is no file, but a package is a folder treated as one and passes.
    if ((info.flags & PATH_FILEINFO_FOLDER) && !(info.flags & PATH_FILEINFO_PACKAGE)) return -1;
    if (creator && info.creator != creator) return -1;
    if (numtypes > 0 && !typelist_included(info.type, types, numtypes)) return -1;
    if (outpath) *outpath = folder;
    if (outtype) *outtype = info.type;
    return 0;
}

// Takes the first folder in list order that holds a fitting file, so the order of the list is its
// priority. name is not changed.
KEL_API long path_searchfilelist(t_pathlist* list, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator, short numtypes, long resolve) {
    if (!list || !name) return 1;
    // Starting from 0 asks path_getnext for the first entry; each call then replaces id with the
    // next one.
    short id = 0;
    while (path_getnext(list, &id) == 0) {
        if (path_findfile(name, id, outpath, outtype, types, creator, numtypes, resolve) == 0) return 0;
    }
    return 1;
}

// Treats the name as a path and answers -1 at once for one without separators, which the callers
// then look up elsewhere. A path that ends at a folder leaves file empty and is refused. name is
// changed only on success.
KEL_API long path_searchpathname(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator, short numtypes) {
    if (!name || !path_namehasseparators(name, nullptr)) return -1;
    short folder = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(name, &folder, file) != 0 || !file[0]) return -1;
    if (path_findfile(file, folder, outpath, outtype, types, creator, numtypes, 1) != 0) return -1;
    // Callers go on with (path, name): the name becomes the file's own.
    snprintf(name, MAX_PATH_CHARS, "%s", file);
    return 0;
}

KEL_API long path_resolvefile(char* name, short path, short* outpath) { return path_resolvefile_pack(name, path, outpath, 1); }

KEL_API long path_resolvefile_pack(char* name, short path, short* outpath, long packages) {
    if (!name) return -1;
    std::string p = posix_join(path, name);
    if (p.empty()) return -1;
    char real[PATH_MAX];
    // realpath follows each link along the way and fails when the file does not exist, so a
    // dangling link answers -1.
    if (!realpath(p.c_str(), real)) return -1;
    struct stat st;
    if (::stat(real, &st) != 0) return -1;
    std::string r(real);
    // With packages set, a folder ending in ".klo" in any case is kept as a named item:
    // "/a/kick.KLO" gives the folder "/a" and the name "kick.KLO". With packages 0 it gives the
    // folder itself and an empty name. The size test keeps size() - 4 from wrapping around.
    bool pkg = packages && S_ISDIR(st.st_mode) && r.size() > 4 && lower(r.substr(r.size() - 4)) == ".klo";
    if (S_ISDIR(st.st_mode) && !pkg) {
        short id = id_of_posix(r);
        if (!id) return -1;
        if (outpath) *outpath = id;
        // An empty name tells the caller that the result is a folder, whose id is in outpath.
        name[0] = 0;
        return 0;
    }
    size_t slash = r.rfind('/');
    // For an item directly under the root the slash is at 0 and the part before it would be empty,
    // so "/" is used: "/x" gives the folder "/" and the name "x".
    short id = id_of_posix(slash == 0 ? "/" : r.substr(0, slash));
    if (!id) return -1;
    if (outpath) *outpath = id;
    snprintf(name, MAX_PATH_CHARS, "%s", r.c_str() + slash + 1);
    return 0;
}

KEL_API long path_pathlistextendedsearch(t_pathlist* list, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short numtypes) {
    if (!list || !name || numtypes <= 0 || !types) return 1;
    return with_type_suffix(name, types, numtypes, [&](char* trial) {
        // No types are passed on, because the suffix already stands for the type; outtype still
        // gets the type the file turns out to have.
        return path_searchfilelist(list, trial, outpath, outtype, nullptr, 0, 0, 1) == 0;
    });
}

// Looks in the default list and then the search folders on disk, without collectives or added
// suffixes. The final 0 turns link resolving off, so symbolic links are passed over.
KEL_API long locatefilelist(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes) {
    if (!name) return 1;
    if (path_searchfilelist(path_getlist(4), name, outvol, outtype, filetypelist, 0, numtypes, 0) == 0) return 0;
    return path_searchfilelist(path_getlist(PATHLIST_SEARCH), name, outvol, outtype, filetypelist, 0, numtypes, 0);
}

KEL_API long path_searchkelfile(t_pathlist* list, char* name, short* outpath, short* binflag) {
    t_fourcc types[2] = {kKELB, kTEXT};
    t_fourcc type = 0;
    if (path_searchfilelist(list, name, outpath, &type, types, 0, 2, 1) != 0) return 1;
    // Only the two types were allowed, so a match that is not kKELB is text.
    if (binflag) *binflag = type == kKELB;
    return 0;
}

// Finds a file of either type by its exact name. The search works on a copy, so the caller learns
// the folder and the binary flag but not any change of name.
KEL_API long locatefile(const char* name, short* outvol, short* binflag) {
    if (!name) return 1;
    char n[MAX_PATH_CHARS];
    if (!fits(n, name)) return 1;
    t_fourcc types[2] = {kKELB, kTEXT};
    t_fourcc type = 0;
    long low = 0;
    if (collectives(n, outvol, &type, types, 2, &low) == 0) {
        if (binflag) *binflag = type == kKELB;
        return 0;
    }
    if (g_exclusive) {
        post_error("%s: can't find in collective", name);
        return 1;
    }
    if (path_searchkelfile(path_getlist(4), n, outvol, binflag) == 0) return 0;
    return path_searchkelfile(path_getlist(PATHLIST_SEARCH), n, outvol, binflag);
}

KEL_API long locatefiletype(const char* name, short* outvol, t_fourcc filetype, t_fourcc creator) {
    if (!name) return 1;
    char n[MAX_PATH_CHARS];
    if (!fits(n, name)) return 1;
    // A zero filetype makes the count 0, which lets any type match although the array pointer is
    // still passed.
    short nt = filetype ? 1 : 0;
    t_fourcc type = 0;
    long low = 0;
    short lowvol = 0;
    bool havelow = false;
    if (collectives(n, outvol, &type, &filetype, nt, &low) == 0) {
        // A low-priority find is only remembered; a file of the same name in the folder lists
        // replaces it.
        if (!low) return 0;
        havelow = true;
        lowvol = outvol ? *outvol : 0;
    }
    if (g_exclusive) return havelow ? 0 : 1;
    if (path_searchfilelist(path_getlist(4), n, outvol, &type, &filetype, creator, nt, 1) == 0 ||
        path_searchfilelist(path_getlist(PATHLIST_SEARCH), n, outvol, &type, &filetype, creator, nt, 1) == 0)
        return 0;
    if (havelow) {
        // The low-priority folder is put back after both lists have missed.
        if (outvol) *outvol = lowvol;
        return 0;
    }
    return 1;
}

// Finds a file of any type without asking collectives. outname needs MAX_PATH_CHARS bytes and ends
// up holding the last part of the name even on a miss.
KEL_API long locateanyfile(const char* name, char* outname, short* outvol) {
    if (!name || !outname) return 1;
    snprintf(outname, MAX_PATH_CHARS, "%s", name);
    t_fourcc type = 0;
    if (path_searchpathname(outname, outvol, &type, nullptr, 0, 0) == 0) {
        char last[MAX_PATH_CHARS];
        path_namefrompathname(outname, last);
        snprintf(outname, MAX_PATH_CHARS, "%s", last);
        return 0;
    }
    // A path that led nowhere is retried by its last part: "drums/kick.aif" is looked up as
    // "kick.aif" in the lists.
    if (path_namehasseparators(outname, nullptr)) {
        char last[MAX_PATH_CHARS];
        path_namefrompathname(outname, last);
        snprintf(outname, MAX_PATH_CHARS, "%s", last);
    }
    if (path_searchfilelist(path_getlist(4), outname, outvol, &type, nullptr, 0, 0, 1) == 0) return 0;
    if (path_searchfilelist(path_getlist(PATHLIST_SEARCH), outname, outvol, &type, nullptr, 0, 0, 1) == 0) return 0;
    return 1;
}

namespace {
// A folder's own name, from its table entry: unlike path_getname, no lookup (and stat)
// of its parent, which a walk over every search folder would pay folder by folder.
bool leaf_is(short id, const char* name) {
    std::string p = kelfiles::posix_of(id);
    // The root has no name of its own; without this test its empty last part would match an empty
    // name.
    if (p.empty() || p == "/") return false;
    // In "/kel/sounds" the last slash is at 4, so the comparison starts at 5 with "sounds". It
    // must match whole and with the same case.
    return p.compare(p.rfind('/') + 1, std::string::npos, name) == 0;
}
} // namespace

KEL_API long nameinpath(const char* name, short* outpath) {
    // path_searchpath_lacks is asked first so that a name it rules out costs no walk over the
    // list.
    if (!name || !*name || path_searchpath_lacks(name)) return -1;
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    short id = 0;
    while (path_getnext(search, &id) == 0) {
        if (leaf_is(id, name)) {
            if (outpath) *outpath = id;
            return 0;
        }
    }
    return -1;
}

KEL_API long path_nameinpath(const char* name, short path, short* outpath) {
    if (!name || !*name || path_searchpath_lacks(name)) return -1;
    t_pathlist* search = path_getlist(PATHLIST_SEARCH);
    // Walks the links directly because each one carries its parent's id, which path_getnext does
    // not hand out. This relies on the first link's pointer being the first thing in the list.
    for (t_pathlink* n = *(t_pathlink**)search; n; n = n->next) {
        // Accepts folders directly inside path, and path itself when it carries the name.
        if (short(n->parent) != path && n->path != path) continue;
        if (leaf_is(n->path, name)) {
            if (outpath) *outpath = n->path;
            return 0;
        }
    }
    return -1;
}

// Goes from the most specific place to the widest: the support folder, the application's folder,
// the search folders inside "support", then the whole search path. The first match ends it.
KEL_API long path_sysnameinpath(const char* name, short* outpath) {
    if (!name || !*name) return -1;
    if (path_getpath(path_getsupportpath(), name, outpath) == 0) return 0;
    if (path_getpath(path_getapppath(), name, outpath) == 0) return 0;
    short support = 0;
    if (path_getpath(path_getsupportpath(), "support", &support) == 0 && path_nameinpath(name, support, outpath) == 0) return 0;
    return nameinpath(name, outpath);
}

KEL_API short updatepath_pathhaschanged(char* name, short path) {
    if (!name) return 0;
    char n[MAX_PATH_CHARS];
    if (!fits(n, name)) return 0;
    short found = 0;
    t_fourcc type = 0;
    // Flag 1 leaves collectives out. With no types given, no suffix is added to the name either.
    if (locatefile_extended_flags(n, &found, &type, nullptr, 0, 1) != 0) return 0;
    // Answers the folder where the file is now when the folder or the name differs, and 0 both
    // when nothing changed and when nothing was found, so 0 cannot tell those two apart.
    if (strcmp(n, name) != 0 || found != path) return found;
    return 0;
}

// Turns a name into a full path symbol: 0 when done, 1 when nothing matches, 2 for a null
// argument, a name that is too long or a full name that cannot be made. A file is tried first,
// then a search folder of that name, then the name as a path.
KEL_API long path_absolutepath(t_symbol** out, t_symbol* name, const t_fourcc* types, short numtypes) {
    if (!out || !name) return 2;
    char n[MAX_PATH_CHARS];
    if (!fits(n, name->s_name)) return 2;
    short path = 0;
    t_fourcc type = 0;
    char full[MAX_PATH_CHARS];
    if (locatefile_extended(n, &path, &type, types, numtypes) == 0) {
        if (path_topotentialname(path, n, full, 0) != 0) return 2;
        *out = gensym(full);
        return 0;
    }
    // Uses the symbol's own text again, since the search above works on n and may have changed it.
    if (nameinpath(name->s_name, &path) == 0) {
        if (path_topotentialname(path, "", full, 0) != 0) return 2;
        *out = gensym(full);
        return 0;
    }
    short folder = 0;
    char file[MAX_PATH_CHARS];
    if (path_frompathname(name->s_name, &folder, file) == 0) {
        if (path_topotentialname(folder, file, full, 0) != 0) return 2;
        *out = gensym(full);
        return 0;
    }
    return 1;
}

// Writes the full path of the class's ".klo" bundle into fullpath, which holds size bytes; -1 for
// a missing argument, a name path_namesafe refuses, a bundle not found or a path that does not
// fit.
KEL_API long locate_bundle(const char* classname, char* fullpath, long size) {
    if (!classname || !fullpath || size <= 0 || !path_namesafe(classname)) return -1;
    char name[MAX_PATH_CHARS];
    snprintf(name, sizeof name, "%s.klo", classname);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[1] = {KEL_FOURCC('i', 'L', 'a', 'X')};
    // A folder named for the next load comes first.
    if (short first = loader_takepath(types[0])) {
        std::string p = posix_join(first, name);
        struct stat st;
        // The length must stay below size to leave a byte for the zero: 20 characters need a size
        // of at least 21. If any test fails, the ordinary search below still runs.
        if (!p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && long(p.size()) < size) {
            snprintf(fullpath, size_t(size), "%s", p.c_str());
            return 0;
        }
    }
    if (locatefile_extended(name, &path, &type, types, 1) != 0) return -1;
    if (path > 0) return -1;   // a bundle inside a collective is not loaded from disk here
    std::string p = posix_join(path, name);
    if (p.empty() || long(p.size()) >= size) return -1;
    snprintf(fullpath, size_t(size), "%s", p.c_str());
    return 0;
}

// The same order of search as locatefile_extended_flags_internal, but over the caller's list in
// place of the default list, the cache and the support list. A null list leaves only the name as a
// path and the collectives.
long locatefile_pathlist(t_pathlist* list, char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                         short numtypes) {
    char given[MAX_PATH_CHARS];
    if (!name || !fits(given, name)) return 1;
    short vol = 0;
    t_fourcc type = 0;
    auto found = [&](short v, t_fourcc t) {
        if (outpath) *outpath = v;
        if (outtype) *outtype = t;
        return 0L;
    };
    if (path_searchpathname(name, &vol, &type, types, 0, numtypes) == 0) return found(vol, type);
    long low = 0;
    bool havelow = false;
    short lowvol = 0;
    t_fourcc lowtype = 0;
    if (collectives(name, &vol, &type, types, numtypes, &low) == 0) {
        if (!low) return found(vol, type);
        havelow = true;
        lowvol = vol;
        lowtype = type;
    }
    if (g_exclusive) {
        if (havelow) return found(lowvol, lowtype);
        post_error("%s: no such file in collective", given);
        return 1;
    }
    // The exact name goes through the whole list before suffixes are tried; the suffix search runs
    // only when types are given.
    if (list && (path_searchfilelist(list, name, &vol, &type, types, 0, numtypes, 1) == 0 ||
                 (numtypes > 0 && path_pathlistextendedsearch(list, name, &vol, &type, types, numtypes) == 0)))
        return found(vol, type);
    // No saved name is needed for the low-priority find: the list searches change name only when
    // they succeed, so it is still as the collective search left it.
    if (havelow) return found(lowvol, lowtype);
    snprintf(name, MAX_PATH_CHARS, "%s", given);
    return 1;
}
