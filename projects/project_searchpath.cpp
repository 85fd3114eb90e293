// A project's own search path: its entries led by the project folder, the folder
// filter, the fast cache, the folders it gathers, and the default project folders.
#include "projects/project_internal.h"

#include "browser/kel_keldb.h"
#include "data/dictionary.h"
#include "files/kel_folderwalk.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

using namespace kelproject;

namespace {

// A default folder in two forms that can be set apart: name alone records a path that may not
// exist yet, while id is filled once there is a folder. Despite its label, name holds a full path,
// not the last component.
struct DefaultFolder {
    short id = 0;
    t_symbol* name = nullptr;
};
// Shared by all projects in the process and indexed with 1 for devices and 0 otherwise.
DefaultFolder s_default[2];   // projects, devices

const char* wanted_name(long devices) { return devices ? "Kel for Rovi Devices" : "Projects"; }

// Trailing slashes are dropped first: "/a/b/" gives "b". The root "/" gives an empty string.
std::string last_component(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}
// "/a/b/" gives "/a" and "/a" gives "/". A text without a slash has no parent and gives an empty
// string, which callers test for.
std::string parent_of(const std::string& p) {
    std::string s = p;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    size_t slash = s.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : s.substr(0, slash);
}
// stat follows links, so a link that leads to a folder counts as one.
bool is_folder(const std::string& posix) {
    struct stat st;
    return !posix.empty() && ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// lstat looks at the entry itself, so a marker that is a link to nothing still counts as present.
bool exists(const std::string& posix) {
    struct stat st;
    return ::lstat(posix.c_str(), &st) == 0;
}

// "~/" stands for the home folder in portable names.
std::string expand_home(const char* text) {
    // Only a lone "~" or "~/" is replaced; a text such as "~name/x" is returned unchanged.
    if (text[0] == '~' && (text[1] == '/' || !text[1])) {
        const char* home = std::getenv("HOME");
        return std::string(home ? home : "") + (text + 1);
    }
    return text;
}

// The common ending for adding and removing an entry: the gathered list is dropped before the
// locations are updated, so a later project_getsearchpath gathers it afresh.
void entries_changed(t_project* x) {
    project_searchpath_changed(x);
    project_updatelocations(x);
    project_post_change(x);
}

// Called by the cache with the project as userdata. It only marks the gathered list stale; the
// folders are walked again when someone next asks for them.
void cache_folder_changed(void* userdata, short) { project_searchpath_changed((t_project*)userdata); }

// The begin and end calls enclose the add, so the database sees the project as the origin of the
// folder. With nodb set the project stays out of the database, and project_searchpath_keldb_remove
// makes the same test.
void hand_to_database(t_project* x, short folder) {
    if (x->nodb) return;
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
    keldb_addfolder(folder);
    eventcontext_end();
}

// The folders below `folder` that the folder filter keeps, depth first, each once and
// within the shared walk's limits (a link back up ends there with one console row).
void each_subfolder(t_project* x, short folder, const std::function<void(short)>& fn) {
    // The walk object is shared by the whole recursion, so its limits hold for the tree and not
    // per branch. Its text names the project for the console; x may be null here.
    kelfiles::FolderWalk walk(std::string("project ") + (x && x->name ? x->name->s_name : "") + ": search path");
    // The starting folder is entered at depth 0 but not handed to fn, so callers deal with it
    // themselves.
    if (!walk.enter(folder, 0)) return;
    // Held as a std::function taken by reference, because a lambda cannot name itself to recurse.
    std::function<void(short, int)> down = [&](short f, int depth) {
        const std::string here = folder_posix(f);
        for (auto& [sub, name] : filtered_subfolders(f)) {
            if (!walk.enter(here + "/" + name, depth)) {
                // A refused folder is skipped with everything below it, and its siblings go on,
                // unless the walk as a whole has stopped.
                if (walk.stopped()) return;
                continue;
            }
            fn(sub);
            down(sub, depth + 1);
            // Checked after the recursion too, so a stop deep down unwinds through every level.
            if (walk.stopped()) return;
        }
    };
    down(folder, 1);
}

void add_recursive(t_project* x, short folder) {
    each_subfolder(x, folder, [x](short sub) {
        pathcache_fast_addfolder(x->cache, sub);
        hand_to_database(x, sub);
    });
}

// Makes the default folder below base and remembers it. s_default is written only after the folder
// exists and its path is known, so a failure keeps the earlier value.
short make_default(short base, long devices) {
    std::string posix = folder_posix(base);
    if (posix.empty()) return 0;
    std::string wanted = wanted_name(devices);
    std::string own = last_component(posix);
    std::string in = posix;
    // A base that is itself the default folder is replaced by its parent, which avoids nesting:
    // "/u/Kel" and "/u/Kel/Projects" both lead to "/u/Kel/Projects". "Kel 6 Projects" is accepted
    // under its own name, but not for devices.
    if (own == wanted || (!devices && own == "Kel 6 Projects")) {
        if (own == "Kel 6 Projects") wanted = own;
        in = parent_of(posix);
    }
    short parent = folder_of_posix(in);
    short made = 0;
    if (!parent || path_createfolder(parent, wanted.c_str(), &made) != 0 || !made) return 0;
    std::string full = folder_posix(made);
    if (full.empty()) return 0;
    s_default[devices ? 1 : 0] = {made, gensym(full.c_str())};
    return made;
}

} // namespace

namespace kelproject {

// Folder ids with a path are negative here; 0, a positive id or a failed conversion gives an empty
// string. Callers test for that before they append to it, or they would build a path from the
// root.
std::string folder_posix(short folder) {
    char out[MAX_PATH_CHARS];
    if (folder >= 0 || path_toposix(folder, out) != 0) return {};
    return out;
}

short folder_of_posix(const std::string& posix) { return posix.empty() ? 0 : path_new_fromposix(posix.c_str()); }

// Pairs each kept subfolder's id with its name, so the walk can build paths without asking for
// them again.
std::vector<std::pair<short, std::string>> filtered_subfolders(short folder) {
    std::vector<std::pair<short, std::string>> out;
    t_folderstate* f = path_openfolder(folder);
    if (!f) return out;
    std::vector<std::string> names;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    while (path_foldernextfile(f, &type, name, 0))
        if (type == KEL_FOURCC_FOLDER) names.emplace_back(name);
    // Closed before the filter and the path lookups run, so a deep walk does not hold a folder
    // open at each level.
    path_closefolder(f);
    for (const std::string& n : names) {
        if (project_folder_filtered(folder, n.c_str(), 0)) continue;
        short sub = 0;
        if (path_getpath(folder, n.c_str(), &sub) == 0 && sub) out.emplace_back(sub, n);
    }
    return out;
}

// The list owns its entries, so they are deleted here before the pointers are dropped. Pointers
// from project_searchpath_get are invalid afterwards.
void searchpath_free_entries(t_project* x) {
    for (t_projectsearchpath* e : impl(x)->entries) delete e;
    impl(x)->entries.clear();
}

} // namespace kelproject

extern "C" {

// Returns 1 for a subfolder to leave out. A missing name or a parent without a path is left out as
// well.
KEL_API long project_folder_filtered(short folder, const char* name, long packagetest) {
    if (!name) return 1;
    // The last two tests compare prefixes of 9 and 10 characters, so "discarded items" and
    // "duplicates_2024-03-05" are left out along with the bare words.
    if (name[0] == '.' || !strcmp(name, "CVS") || !strcmp(name, "_DeletedItems") || !strncmp(name, "discarded", 9) ||
        !strncmp(name, "duplicates", 10))
        return 1;
    std::string posix = folder_posix(folder);
    if (posix.empty()) return 1;
    // The markers are looked for in the parent, not in the named subfolder: one ".kelignore" hides
    // all the subfolders beside it.
    if (exists(posix + "/.kelignore") || exists(posix + "/node_modules")) return 1;
    // Reading package.json costs a parse per folder, so it is done on request. A folder counts as
    // a package only with both "name" and "version".
    if (packagetest) {
        std::string pj = posix + "/" + name + "/package.json";
        struct stat st;
        if (::stat(pj.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (1 << 20)) {
            short sub = 0;
            t_dictionary* d = nullptr;
            if (path_getpath(folder, name, &sub) == 0 && dictionary_read("package.json", sub, &d) == KEL_ERR_NONE && d) {
                bool package = dictionary_hasentry(d, gensym("name")) && dictionary_hasentry(d, gensym("version"));
                object_free(d);
                if (package) return 1;
            } else if (d) {
                object_free(d);
            }
        }
    }
    return 0;
}

// Adds an entry or moves an existing one, and returns its index or -1. Folders are unique in the
// list: an entry with the same folder is taken out, updated and put back, so its address stays the
// same.
KEL_API long project_searchpath_doadd(t_project* x, t_symbol* path, long recursive, long position, long enabled, t_symbol* label) {
    if (!x) return -1;
    static t_symbol* const none = gensym("<none>");
    short folder = 0;
    if (!path || !path->s_name[0] || path == none) {
        path = none;
    } else {
        std::string p = expand_home(path->s_name);
        if (!p.empty() && p[0] == '/') {
            // An absolute path must exist as a folder now; otherwise the add fails with -1 and the
            // list is unchanged.
            folder = is_folder(p) ? folder_of_posix(p) : 0;
        } else {
            char n[MAX_PATH_CHARS];
            // The lookup may rewrite the name, so it works on a copy, and the rewritten name is
            // then joined with vol.
            snprintf(n, sizeof n, "%s", p.c_str());
            short vol = 0;
            t_fourcc type = 0;
            if (locatefile_extended_flags_internal(n, &vol, &type, nullptr, 0, 8) == 0 && type == KEL_FOURCC_FOLDER)
                path_getpath(vol, n, &folder);
        }
        if (!folder) return -1;
    }
    auto& entries = impl(x)->entries;
    t_projectsearchpath* e = nullptr;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->folder == folder) {
            e = entries[i];
            entries.erase(entries.begin() + (long)i);
            break;
        }
    if (!e) e = new t_projectsearchpath{};
    e->project = x;
    e->path = path;
    e->folder = folder;
    e->recursive = recursive != 0;
    e->enabled = enabled != 0;
    e->label = label ? label : gensym("");
    long at;
    // The project folder ignores the caller's flags and position: it is always recursive, enabled
    // and first.
    if (folder == project_getprojectfolder(x)) {
        e->recursive = e->enabled = 1;
        e->self = 1;
        entries.insert(entries.begin(), e);
        at = 0;
    } else {
        e->self = 0;
        // position counts in the list without the entry taken out above. Adding A again at 2 to
        // self, A, B finds two entries left, so A is appended, giving self, B, A and the result 2.
        if (position < 0 || position >= (long)entries.size()) {
            entries.push_back(e);
            at = (long)entries.size() - 1;
        } else {
            entries.insert(entries.begin() + position, e);
            at = position;
        }
    }
    project_searchpath_changed(x);
    return at;
}

// The old self entry is removed first, so a project that has changed its folder does not keep the
// previous one in the list.
KEL_API void project_searchpath_addself(t_project* x) {
    if (!project_has_path(x)) return;
    std::string posix = folder_posix(x->folder);
    if (posix.empty()) return;
    project_searchpath_removeself(x);
    project_searchpath_doadd(x, gensym(posix.c_str()), 1, -1, 1, nullptr);
}

KEL_API void project_searchpath_removeself(t_project* x) {
    auto& entries = impl(x)->entries;
    // Runs backwards, so erasing an entry does not shift those still to be visited.
    for (long i = (long)entries.size() - 1; i >= 0; --i)
        if (entries[(size_t)i]->self) {
            delete entries[(size_t)i];
            entries.erase(entries.begin() + i);
        }
}

KEL_API void project_searchpath_keldb_remove(t_project* x, short folder) {
    if (x->nodb) return;
    keldb_removefolder(folder);
    // The subfolders are removed whether or not the entry is recursive now, since they may have
    // been added while it was.
    each_subfolder(x, folder, [](short sub) { keldb_removefolder(sub); });
}

// Takes the folders out of the database and frees the cache, but keeps the entries, so the path
// can be rebuilt from them. Without a cache there is nothing to undo.
KEL_API void project_searchpath_free(t_project* x) {
    if (!x || !x->cache) return;
    for (t_projectsearchpath* e : impl(x)->entries)
        if (e->folder) project_searchpath_keldb_remove(x, e->folder);
    pathcache_fast_free(std::exchange(x->cache, nullptr));
    project_searchpath_changed(x);
}

// Starts from nothing each time: the old cache and database folders go first, then every enabled
// entry is added again in list order. If no cache can be made, the project is left without one.
KEL_API void project_searchpath_rebuild(t_project* x) {
    if (!x) return;
    project_searchpath_free(x);
    x->cache = pathcache_fast_new(0);
    if (!x->cache) return;
    // The cache keeps x as userdata, so it has to be freed before the project is.
    pathcache_fast_setfolderchangedcallback(x->cache, cache_folder_changed, x);
    for (t_projectsearchpath* e : impl(x)->entries) {
        if (!e->enabled || !e->folder) continue;
        pathcache_fast_addfolder(x->cache, e->folder);
        hand_to_database(x, e->folder);
        if (e->recursive) add_recursive(x, e->folder);
    }
    project_searchpath_changed(x);
}

// Tests impl as well as x, so it can be called for a project that has none.
KEL_API void project_searchpath_changed(t_project* x) {
    if (x && x->impl) impl(x)->gathered_valid = false;
}

// Gives the caller its own copy of the folder list, made with sysmem_newptr and the caller's to
// free. The list itself is kept in impl until project_searchpath_changed marks it stale. With no
// folders the result is 0 and ids stays null.
KEL_API long project_getsearchpath(t_project* x, long* count, short** ids) {
    if (count) *count = 0;
    if (ids) *ids = nullptr;
    if (!x || !count || !ids) return 0;
    ProjectImpl* pi = impl(x);
    if (!pi->gathered_valid) {
        std::vector<short> out;
        out.reserve(128);
        std::unordered_set<short> seen;
        auto take = [&](short id) {
            // Keeps the first occurrence and drops repeats, so -5, -7, -5 becomes -5, -7. Order
            // matters: the folders of the items are taken before the search path entries.
            if (id && seen.insert(id).second) out.push_back(id);
        };
        for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
            for (t_projectitem* s : pi->items[c]) {
                if (s->missing || s->folder == PROJECT_NOFOLDER) continue;
                char name[MAX_PATH_CHARS];
                short folder = 0;
                // A copy, so that the lookup writes its answer here and not into the item.
                long local = s->local;
                if (project_locate_dataspec(x, s, name, &folder, &local) == 0 && folder) take(folder);
            }
        for (t_projectsearchpath* e : pi->entries) {
            if (!e->enabled || !e->folder) continue;
            take(e->folder);
            if (e->recursive) each_subfolder(x, e->folder, take);
        }
        pi->gathered = std::move(out);
        pi->gathered_valid = true;
    }
    if (pi->gathered.empty()) return 0;
    short* a = (short*)sysmem_newptr((long)(sizeof(short) * pi->gathered.size()));
    if (!a) return 0;
    std::memcpy(a, pi->gathered.data(), sizeof(short) * pi->gathered.size());
    *ids = a;
    *count = (long)pi->gathered.size();
    return *count;
}

// Returns one path per line as text that the caller frees. Disabled entries are listed too, and a
// null project gives an empty string, not null.
KEL_API char* project_searchpath_listpaths(t_project* x) {
    std::string out;
    static t_symbol* const none = gensym("<none>");
    if (x)
        for (t_projectsearchpath* e : impl(x)->entries) {
            if (e->path == none) continue;
            out += folder_posix(e->folder) + "\n";
            if (e->recursive) each_subfolder(x, e->folder, [&out](short sub) { out += folder_posix(sub) + "\n"; });
        }
    // The extra byte holds the terminator, which the copy below takes along.
    char* text = (char*)sysmem_newptr((long)out.size() + 1);
    if (text) std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

KEL_API long project_searchpath_count(t_project* x) { return x ? (long)impl(x)->entries.size() : 0; }
// The entry still belongs to the list; an index outside it gives null.
KEL_API t_projectsearchpath* project_searchpath_get(t_project* x, long index) {
    if (!x || index < 0 || index >= (long)impl(x)->entries.size()) return nullptr;
    return impl(x)->entries[(size_t)index];
}

// Reads path, recursive, position, enabled and label in that order. With the path alone the entry
// is not recursive, is enabled and goes to the end. Without a symbol as first atom the result is
// -1.
KEL_API long project_addsearchpath(t_project* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_SYM) return -1;
    long recursive = ac > 1 ? (long)atom_getlong(av + 1) : 0;
    long position = ac > 2 ? (long)atom_getlong(av + 2) : -1;
    long enabled = ac > 3 ? (long)atom_getlong(av + 3) : 1;
    t_symbol* label = ac > 4 && av[4].a_type == A_SYM ? av[4].a_w.w_sym : nullptr;
    long r = project_searchpath_doadd(x, av[0].a_w.w_sym, recursive, position, enabled, label);
    if (r >= 0) entries_changed(x);
    return r;
}

KEL_API void project_removesearchpath(t_project* x, long index) {
    // The first place is refused along with indexes outside the list, and the self entry is
    // refused wherever it stands.
    if (index <= 0 || index >= (long)impl(x)->entries.size()) return;
    auto& entries = impl(x)->entries;
    if (entries[(size_t)index]->self) return;
    delete entries[(size_t)index];
    entries.erase(entries.begin() + index);
    entries_changed(x);
}

KEL_API void project_listsearchpath(t_project* x) {
    long i = 0;
    for (t_projectsearchpath* e : impl(x)->entries)
        post("%ld: %s (e: %d, r: %d)", i++, e->path->s_name, (int)e->enabled, (int)e->recursive);
}

// to counts in the list after the entry is taken out. With P, A, B, C, moving 1 to 2 leaves P, B,
// C and inserts A at 2, giving P, B, A, C.
KEL_API void project_reordersearchpath(t_project* x, long from, long to) {
    auto& entries = impl(x)->entries;
    if (from <= 0 || from >= (long)entries.size()) return;
    t_projectsearchpath* e = entries[(size_t)from];
    entries.erase(entries.begin() + from);
    // A target of 0 or less sends the entry to the end, so the first place cannot be taken this
    // way.
    if (to <= 0 || to >= (long)entries.size()) entries.push_back(e);
    else entries.insert(entries.begin() + to, e);
    x->searchpath_dirty = 1;
    project_savelater(x);
}

KEL_API void project_recursivesearchpath(t_project* x, long index, long on) {
    // project_searchpath_get covers a null project and a bad index. The self entry keeps the flags
    // that project_searchpath_doadd gave it.
    t_projectsearchpath* e = project_searchpath_get(x, index);
    if (!e || e->self) return;
    e->recursive = on != 0;
    project_savelater(x);
}

KEL_API void project_enablesearchpath(t_project* x, long index, long on) {
    t_projectsearchpath* e = project_searchpath_get(x, index);
    if (!e || e->self) return;
    e->enabled = on != 0;
    project_savelater(x);
}

// True for a project with a name and a real folder. It reads x->folder alone and does not look for
// a folder as project_getprojectfolder does.
KEL_API long project_has_path(t_project* x) {
    return x && x->name && x->name->s_name[0] && x->folder != 0 && x->folder != PROJECT_NOFOLDER;
}

// out needs room for MAX_FILENAME_CHARS. An empty name with result 0 is a valid answer: the
// device's own folder is used directly, with no subfolder below it.
KEL_API long project_getprojectfoldername(t_project* x, char* out) {
    if (!out) return -1;
    out[0] = 0;
    if (!x || !x->name) return -1;
    bool device = project_isdevice(x);
    if (device && x->devpathtype > 0 && x->devpathfolder) return 0;
    std::string n = x->name->s_name;
    if (device) {
        // "Bass.bkld" becomes "Bass" and then "Bass Project". A name that is just ".bkld" is not
        // shortened, since nothing would be left of it.
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".bkld") == 0) n.resize(n.size() - 5);
        n += " Project";
    }
    snprintf(out, MAX_FILENAME_CHARS, "%s", n.c_str());
    return 0;
}

// A set folder wins; otherwise the project's name is looked for below the device folder or the
// default folder. The result is 0 when there is no such folder. Asking for the default folder may
// make it on disk, so this is not a pure lookup.
KEL_API short project_getprojectfolder(t_project* x) {
    if (!x) return 0;
    if (!x->name || !x->name->s_name[0]) {
        warn("project has invalid name (project_getprojectfolder()): what went wrong?");
        return 0;
    }
    if (x->folder != 0 && x->folder != PROJECT_NOFOLDER) return x->folder;
    short base = x->devpathfolder ? x->devpathfolder : project_get_defaultpath(x);
    if (!base) return 0;
    char name[MAX_FILENAME_CHARS];
    project_getprojectfoldername(x, name);
    short answer = base;
    if (name[0]) {
        std::string p = folder_posix(base) + "/" + name;
        answer = is_folder(p) ? folder_of_posix(p) : 0;
    }
    // The default folder is shared between projects, so it is not given out as the folder of one;
    // organizing it would move the files of others.
    if (answer == project_get_defaultpath(x)) return 0;
    return answer;
}

// Answers from the remembered id, then from the remembered path, then from the user's Kel folder.
// The last two go through project_setdefaultpath, which makes the folder and fills in the id.
KEL_API short project_get_defaultpath(t_project* x) {
    long devices = project_isdevice(x) ? 1 : 0;
    DefaultFolder& d = s_default[devices];
    if (d.id) return d.id;
    if (d.name && d.name->s_name[0]) {
        std::string p = expand_home(d.name->s_name);
        short f = 0;
        char file[MAX_FILENAME_CHARS];
        if (is_folder(p)) f = folder_of_posix(p);
        else if (path_frompotentialpathname(p.c_str(), &f, file) != 0) f = 0;
        if (f) return project_setdefaultpath(f, devices);
    }
    short kel = path_userkelfolder();
    return kel ? project_setdefaultpath(kel, devices) : 0;
}

KEL_API short project_setdefaultpath(short folder, long devices) { return make_default(folder, devices); }

// Just reads the id; 0 means that the folder has not been found or made yet.
KEL_API short project_getdefaultpotentialvol(long devices) { return s_default[devices ? 1 : 0].id; }

// Reading the preference names the folder without making it: it is made when a project
// first needs it, so reading or saving the preferences leaves no empty folder behind.
KEL_API long project_getdefaultpotentialpath(char* text, long devices) {
    if (!text) return -1;
    DefaultFolder& d = s_default[devices ? 1 : 0];
    // A remembered path is returned as it is, without checking that it exists.
    if (d.name && d.name->s_name[0]) {
        snprintf(text, MAX_PATH_CHARS, "%s", d.name->s_name);
        return 0;
    }
    std::string p;
    if (d.id) {
        p = folder_posix(d.id);
    } else {
        std::string kel = folder_posix(path_userkelfolder());
        // The path the folder would get if it were made now.
        if (!kel.empty()) p = kel + "/" + wanted_name(devices);
    }
    if (p.empty()) return -1;
    // Only the name is remembered; id stays as it was, so project_get_defaultpath still knows that
    // the folder may have to be made.
    d.name = gensym(p.c_str());
    snprintf(text, MAX_PATH_CHARS, "%s", p.c_str());
    return 0;
}

// text is both input and output and needs room for MAX_PATH_CHARS: it receives the path actually
// chosen. Empty text changes nothing and returns 0; a path that is not absolute empties text and
// returns -1.
KEL_API long project_setdefaultpotentialpath(char* text, long devices) {
    if (!text || !text[0]) return 0;
    std::string p = expand_home(text);
    std::string wanted = wanted_name(devices);
    std::string parent = parent_of(p), last = last_component(p);
    if (parent.empty() || last.empty() || p[0] != '/') {
        text[0] = 0;
        return -1;
    }
    auto is_wanted = [&](const std::string& n) { return n == wanted || (!devices && n == "Kel 6 Projects"); };
    const std::string named = p;
    const bool folder = is_folder(p);
    if (folder) {
        // An existing folder with another name becomes the parent: "/u/Music" turns into
        // "/u/Music/Projects".
        if (!is_wanted(last)) p += "/" + wanted;
    } else {
        const char* docs = std::getenv("HOME");
        bool in_documents = devices && last == "Kel for Rovi Devices" && docs && parent == std::string(docs) + "/Documents";
        // These two locations are replaced by the user's Kel folder when they do not exist on
        // disk; if that folder has no path, p stays as given.
        if (last == "Kel 6 Projects" || in_documents) {
            std::string kel = folder_posix(path_userkelfolder());
            if (!kel.empty()) p = kel + "/" + wanted;
        } else if (!is_wanted(last)) {
            p += "/" + wanted;
        }
    }
    snprintf(text, MAX_PATH_CHARS, "%s", p.c_str());
    DefaultFolder& d = s_default[devices ? 1 : 0];
    // Without a folder before, the cleaning removes none: the look above still answers for
    // the same name.
    const bool known = p == named && !d.id;
    // Has to come before d.id is replaced, because it removes the folder that the old id names. If
    // that was the same, empty folder, it is gone now, and the check below sees so.
    project_clean_defaultpath(devices);
    d.name = gensym(p.c_str());
    // A folder that does not exist yet leaves the id at 0, and project_get_defaultpath makes it
    // from the name later.
    d.id = (known ? folder : is_folder(p)) ? folder_of_posix(p) : 0;
    return 0;
}

// Removes the remembered default folder from disk when it is empty. The id is left as it is;
// project_setdefaultpotentialpath writes the new one right after.
KEL_API void project_clean_defaultpath(long devices) {
    DefaultFolder& d = s_default[devices ? 1 : 0];
    if (!d.id) return;
    std::string p = folder_posix(d.id);
    if (p.empty()) return;
    t_folderstate* f = path_openfolder(d.id);
    // A folder that cannot be opened is kept, since it cannot be told to be empty.
    if (!f) return;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    bool empty = !path_foldernextfile(f, &type, name, 0);
    path_closefolder(f);
    if (!empty) return;
    short parent = folder_of_posix(parent_of(p));
    if (parent) path_deletefolder(parent, last_component(p).c_str());
}

// Clears memory only; folders on disk stay. The next project_get_defaultpath begins again from the
// user's Kel folder.
KEL_API void project_forgetdefaultpaths(void) {
    s_default[0] = {};
    s_default[1] = {};
}

// Looks at the folder's direct entries by type code and stops at the first match; subfolders are
// not searched.
KEL_API long project_path_contains_project(short folder) {
    t_folderstate* f = path_openfolder(folder);
    if (!f) return 0;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    bool found = false;
    while (!found && path_foldernextfile(f, &type, name, 0)) found = type == KEL_FOURCC('m', 'P', 'r', 'j');
    path_closefolder(f);
    return found;
}

// Returns 0 with the folder set, or -1 with it cleared. The folder has to exist, and none is made
// here.
KEL_API long project_bootpath_tofolder(const char* text, short* folder) {
    if (folder) *folder = 0;
    if (!text || !*text || !folder) return -1;
    std::string p = expand_home(text);
    // Other path styles are conformed to an absolute path with slashes; a text that still does not
    // begin with "/" is refused.
    if (p[0] != '/') {
        char conformed[MAX_PATH_CHARS];
        if (path_nameconform(text, conformed, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE) != 0 || conformed[0] != '/') return -1;
        p = conformed;
    }
    if (!is_folder(p)) return -1;
    *folder = folder_of_posix(p);
    return *folder ? 0 : -1;
}

} // extern "C"
