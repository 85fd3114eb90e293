// Installing packages from ".kelpack" archives, removing, enabling and disabling them,
// the queue of changes that wait for the next start, and the watcher of the roots.
#include "projects/kel_archives.h"
#include "projects/kel_packages.h"
#include "projects/kel_projects_hooks.h"
#include "projects/packages_internal.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/json.h"
#include "data/kel_dates.h"
#include "files/kel_fileformat.h"
#include "files/kel_filewatcher.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "patcher/jpatcher.h"
#include "sched/kel_systime.h"
#include "files/kel_folderwalk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

// Parts of the application and of later layers; absent in programs without them.
extern "C" {
// A weak symbol that nothing defines has a null address, so every use below tests the function's
// name before calling it. Without the test, a program lacking that part would jump to address
// zero.
__attribute__((weak)) void extras_update(void);
__attribute__((weak)) void lessonbrowser_harvestlessons(void);
__attribute__((weak)) void* quittask_install(void (*fn)(void*), void* arg);
}

namespace {

namespace fs = std::filesystem;
using namespace kelpkg;

const char* const kQueueFolder = "packages_install";
const char* const kQueueFile = "packages_install.json";
const char* const kManagerName = "##packagemanager##";
constexpr uint64_t kModifiedSlack = 5;   // seconds after "installdate" that still count as the install

t_symbol* sym(const char* s) { return gensym(s); }

// One component a folder can be made under: not empty, ".", "..", hidden, nor holding a separator.
bool plain_component(const std::string& n) {
    // The leading-dot test covers ".", ".." and hidden names in one go, so "../x" is refused here
    // before its slash is even looked at. 255 bytes still pass, 256 don't.
    if (n.empty() || n[0] == '.' || n.size() > 255) return false;
    for (char c : n)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

// Answers 0 both for a missing parent and for a folder that isn't there, so callers can chain it
// and test the result directly in an `if`.
short subfolder(short parent, const char* name) {
    short out = 0;
    if (!parent || path_getpath(parent, name, &out) != 0) return 0;
    return out;
}

// Goes through key_of, so a name typed in another case still finds its entry. Null means that the
// table holds no such package.
t_dictionary* record(t_symbol* name) {
    t_symbol* k = key_of(name);
    return k ? sub(table(), k->s_name) : nullptr;
}

// The package's folder id; 0 stands for "no record" as well as "a record without a folder", and
// callers treat both as not installed.
short vol_of(t_dictionary* r) { return r ? short(number(r, "vol", 0)) : 0; }

// Hands back a dictionary that the caller must free, or null when the text isn't JSON or its top
// value is something other than a dictionary, such as an array.
t_dictionary* parse_dictionary(const char* text, long size) {
    t_jsonreader* reader = jsonreader_new();
    if (!reader) return nullptr;
    t_atom result;
    atom_setobj(&result, nullptr);
    t_dictionary* d = nullptr;
    // Text with a zero byte in it is refused before parsing.
    if (!std::memchr(text, 0, size_t(size)) && jsonreader_parse_length(reader, text, size, &result) == KEL_ERR_NONE) {
        auto* o = static_cast<t_object*>(atom_getobj(&result));
        if (o && object_isdictionary(o)) d = reinterpret_cast<t_dictionary*>(o);
        else if (o) object_free(o);
    }
    object_free(reader);
    return d;
}

// ---- the package watcher ----

struct t_packagewatcher {
    // Must stay the first member: the struct is cast to and from t_object* when it is made, freed
    // and given to the file watchers.
    t_object ob;
    t_filewatcher** watchers;   // null-ended, one per root in root order
    // The root ids the watchers were made for, including zeros for absent roots. watcher_init
    // compares them with the current ones to decide whether to start over.
    short roots[3];
};

t_class* s_watcher_class = nullptr;
t_packagewatcher* s_watcher = nullptr;

// Stops each watcher before freeing it and then clears the pointer, so a second call does nothing
// and watchers_run sees that there is no list.
void watchers_free(t_packagewatcher* x) {
    if (!x->watchers) return;
    for (t_filewatcher** w = x->watchers; *w; ++w) {
        filewatcher_stop(*w);
        object_free((t_object*)*w);
    }
    sysmem_freeptr(x->watchers);
    x->watchers = nullptr;
}

void watchers_make(t_packagewatcher* x, const short roots[3]) {
    watchers_free(x);
    // Four slots for at most three watchers: the cleared memory leaves a null after the last one,
    // and that null is what ends the loops in watchers_free and watchers_run.
    x->watchers = (t_filewatcher**)sysmem_newptrclear(long(4 * sizeof(t_filewatcher*)));
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        x->roots[i] = roots[i];
        if (!roots[i]) continue;
        // The package watcher object is passed as the owner; its "filechanged" method, registered
        // in watcher_init, leads to a rebuild. An absent root, or one whose watcher can't be made,
        // leaves no gap, since `n` moves on separately from `i`.
        if (t_filewatcher* w = filewatcher_new(&x->ob, roots[i], nullptr)) {
            x->watchers[n++] = w;
            filewatcher_start(w);
        }
    }
}

// Pauses or resumes the watching without giving up the watchers. Removal and unpacking switch it
// off while they change a package's folder, and must switch it on again on every way out, or later
// changes on disk go unnoticed.
void watchers_run(bool on) {
    if (!s_watcher || !s_watcher->watchers) return;
    for (t_filewatcher** w = s_watcher->watchers; *w; ++w) {
        if (on) filewatcher_start(*w);
        else filewatcher_stop(*w);
    }
}

void* pw_new(void) {
    auto* x = (t_packagewatcher*)object_alloc(s_watcher_class);
    if (x) x->watchers = nullptr;
    return x;
}

void pw_free(t_packagewatcher* x) { watchers_free(x); }

// A change in a watched root rebuilds the package paths and tells the manager, whichever file it
// was.
void pw_filechanged(t_packagewatcher*, t_symbol*, short) { packages_rebuild(1); }

void pw_quit(void*) {
    // The global is cleared before the object is freed, so a watchers_run call during or after the
    // freeing finds null and not a dead object.
    if (s_watcher) object_free((t_object*)std::exchange(s_watcher, nullptr));
}

// ---- the install queue ----

short queue_folder(bool make) {
    short prefs = 0, q = 0;
    if (preferences_path("", 1, &prefs) != 0 || !prefs) return 0;
    if (path_getpath(prefs, kQueueFolder, &q) == 0) return q;
    if (!make || path_createfolder(prefs, kQueueFolder, &q) != 0) return 0;
    return q;
}

// Appends to one array of the queue file; a file that can't be read is started afresh.
bool queue_append(const char* key, const char* value) {
    short q = queue_folder(true);
    if (!q) return false;
    t_dictionary* d = nullptr;
    // `d` ends up as a usable dictionary in each case: no file yet, a failed read, or a read that
    // gave nothing.
    if (!path_exists(q, kQueueFile) || dictionary_read(kQueueFile, q, &d) != 0 || !d) d = dictionary_new();
    t_atom a;
    atom_setsym(&a, sym(value));
    t_atomarray* arr = nullptr;
    t_object* o = nullptr;
    if (dictionary_getatomarray(d, sym(key), &o) == 0 && o) arr = (t_atomarray*)o;
    // An existing array is extended in place, so entries keep the order in which they were queued;
    // the first entry for a key makes a new array. For example, queuing "A" and then "B" under
    // "remove" gives ["A", "B"].
    if (arr) atomarray_appendatom(arr, &a);
    else dictionary_appendatomarray(d, sym(key), (t_object*)atomarray_new(1, &a));
    bool ok = dictionary_write(d, kQueueFile, q) == 0;
    object_free(d);
    return ok;
}

// Copies the symbols out as strings in their order. A missing key gives an empty list, and entries
// of another type are skipped, so an odd value in the file doesn't stop the rest.
std::vector<std::string> queue_strings(t_dictionary* d, const char* key) {
    std::vector<std::string> out;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, sym(key), &ac, &av) != 0) return out;
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_SYM) out.emplace_back(av[i].a_w.w_sym->s_name);
    return out;
}

// ---- package folders ----

// Whether `fn` answers true for an entry of the folder's tree (links not followed).
template <class Fn>
bool walk_files(const std::string& folder, Fn&& fn) {
    bool hit = false;
    kelfiles::FolderWalk walk("packages");
    kelfiles::walk_folders(folder, walk, false, [&](const kelfiles::WalkEntry& e) {
        // The last answer of `fn` is kept outside the lambda because the walk itself reports
        // nothing here; the first true one also ends the walk.
        hit = fn(fs::directory_entry(e.path));
        return hit ? kelfiles::WalkStep::stop : kelfiles::WalkStep::go_on;
    });
    return hit;
}

// The backup name: the package and the local date and time with spaces and punctuation as "_".
std::string backup_name(const char* name) {
    t_datetime now;
    systime_datetime(&now);
    char date[64] = "";
    sysdateformat_formatdatetime(&now, 0, nullptr, date, 64);
    // Bytes from 0x80 up are left alone, so multi-byte characters in a localised date stay whole.
    // A date text "3/14/2025 9:05" for package "Foo" gives "Foo_3_14_2025_9_05".
    for (char* p = date; *p; ++p)
        if ((unsigned char)*p < 0x80 && (std::isspace((unsigned char)*p) || std::ispunct((unsigned char)*p))) *p = '_';
    return std::string(name) + "_" + date;
}

// The old copy of a package is packed into "Packages (removed)" (else onto the desktop);
// when it can't be packed, it is moved onto the desktop whole.
void back_up(short install, const std::string& name) {
    std::string old = posix(install) + "/" + name;
    // The backup folder is a neighbour of the installation folder, not inside it, so the old copy
    // doesn't sit among the packages. For ".../Kel/packages" it is ".../Kel/Packages (removed)".
    std::string parent = fs::path(posix(install)).parent_path().string();
    short backups = 0;
    short parentid = parent.empty() ? 0 : path_new_fromposix(parent.c_str());
    if (!parentid || (path_getpath(parentid, "Packages (removed)", &backups) != 0 &&
                      path_createfolder(parentid, "Packages (removed)", &backups) != 0))
        backups = path_desktopfolder();
    std::string dest = backups ? posix(backups) : std::string();
    if (dest.empty()) return;
    // -1 stands for "no archiver", which takes the same path as a failed packing: the folder is
    // moved and not deleted.
    t_object* z = kelzlib_create();
    long r = z ? (long)(intptr_t)object_method(z, sym("zipext"), old.c_str(), (dest + "/" + backup_name(name.c_str())).c_str(), ".kelpack")
               : -1;
    if (z) object_free(z);
    std::error_code ec;
    path_forgetseen();
    // The old folder is deleted only after the packing reported 0. Errors of the removal or move
    // are dropped here; packages_unpack looks at the disk afterwards to see whether the folder is
    // gone.
    if (r == 0) fs::remove_all(old, ec);
    else if (short desk = path_desktopfolder()) fs::rename(old, posix(desk) + "/" + name, ec);
}

// Stamps the unpacked package as put there by the installer. The rest of the file stays as
// given: "displayname", "website", "homepatcher" and "filelist" are kept for the package pages.
void mark_installed(const std::string& info) {
    // dictionary_read and dictionary_write take a folder id and a file name, so the full path is
    // reduced to its parent folder. A description that can't be read is left untouched.
    short folder = path_new_fromposix(fs::path(info).parent_path().c_str());
    t_dictionary* d = nullptr;
    if (!folder || dictionary_read("package-info.json", folder, &d) != 0 || !d) return;
    dictionary_appendlong(d, sym("q09install"), 1);
    // The same offset is added as packages_ismodified adds to file dates, which keeps the two on
    // one scale. Change both together, or fresh installs look modified by the size of the time
    // zone.
    dictionary_appendlong(d, sym("installdate"), t_atom_long(systime_seconds() + uint64_t(int64_t(systime_seconds_behind_utc()))));
    dictionary_write(d, "package-info.json", folder);
    object_free(d);
}

// The top folder, the description entry and the description of a package archive.
bool archive_info(t_object* z, const std::string& archive, std::string& top, std::string& info, t_dictionary** out) {
    // The scan stops at the first entry containing the description's name. With entries "Foo/" and
    // "Foo/package-info.json", `top` becomes "Foo" and `info` the second entry. On success `*out`
    // belongs to the caller.
    auto* list = (t_atomarray*)object_method(z, sym("getfilelist"), archive.c_str());
    long ac = 0;
    t_atom* av = nullptr;
    if (list) atomarray_getatoms(list, &ac, &av);
    for (long i = 0; i < ac; ++i) {
        const char* n = string_getptr((t_string*)atom_getobj(&av[i]));
        std::string e = n ? n : "";
        char last = e.empty() ? 0 : e.back();
        if (top.empty() && (last == '/' || last == ':' || last == '\\')) top = e.substr(0, e.size() - 1);
        if (e.find("package-info.json") != std::string::npos) {
            info = e;
            break;
        }
    }
    if (list) object_free(list);
    if (ac == 0 || info.empty()) return false;
    // An archive without folder entries: the top folder is the info entry's first one.
    if (top.empty() && info != "package-info.json") top = info.substr(0, info.find('/'));
    char* bytes = nullptr;
    long size = 0;
    // This method reports success with a null result, unlike a usual pointer return, so a non-null
    // answer is the failure. The bytes it hands out are freed here once they are parsed.
    if (object_method(z, sym("getfiledata"), archive.c_str(), info.c_str(), &bytes, &size) != nullptr || !bytes) return false;
    *out = parse_dictionary(bytes, size);
    sysmem_freeptr(bytes);
    return *out != nullptr;
}

} // namespace

namespace kelpkg {

void watcher_init() {
    if (!s_watcher_class) {
        t_class* c = class_new("packagewatcher", (method)pw_new, (method)pw_free, long(sizeof(t_packagewatcher)), nullptr, 0);
        if (!c) return;
        class_addmethod(c, (method)pw_filechanged, "filechanged", A_CANT, 0);
        if (class_register(sym("nobox"), c) != 0) return;
        // Set only after the registration worked, so an earlier failure leaves the global null and
        // the next call tries again. The quit task is thereby installed once, together with the
        // class.
        s_watcher_class = c;
        if (quittask_install) quittask_install(pw_quit, nullptr);
    }
    if (!s_watcher) s_watcher = (t_packagewatcher*)object_new(sym("nobox"), sym("packagewatcher"));
    if (!s_watcher) return;
    short roots[3];
    packages_getroots(&roots[0], &roots[1], &roots[2]);
    // Called again with unchanged roots this does nothing, so running watchers aren't torn down
    // for no reason. A changed root remakes all of them.
    if (!s_watcher->watchers || std::memcmp(roots, s_watcher->roots, sizeof roots) != 0) watchers_make(s_watcher, roots);
}

} // namespace kelpkg

extern "C" {

// Finds or makes "packages" in the user's folder; 0 means that neither worked, and callers then
// give up before touching any files.
KEL_API short packages_installfolder(void) {
    short user = path_userkelfolder_make(), out = 0;
    if (!user) return 0;
    if (path_getpath(user, "packages", &out) == 0 || path_createfolder(user, "packages", &out) == 0) return out;
    return 0;
}

KEL_API void packages_notifymanager(void) {
    // The manager is found through the object bound to its symbol. When none is bound, the message
    // is simply not sent.
    t_object* m = (t_object*)sym(kManagerName)->s_thing;
    if (m) object_method(m, sym("package_changed"));
}

// With `notify` 0 the paths are rebuilt silently, for callers that send one message themselves
// when their whole change is done.
KEL_API void packages_rebuild(long notify) {
    packages_path_build();
    if (extras_update) extras_update();
    if (notify) packages_notifymanager();
}

KEL_API long packages_needsrestart(short folder) {
    if (!folder) return 0;
    std::string base = posix(folder);
    for (const char* const* n = standard_subfolders(); *n; ++n) {
        std::string sub = base + "/" + *n;
        std::error_code ec;
        // A package needn't have every standard subfolder; those it lacks are passed over.
        if (!fs::is_directory(sub, ec)) continue;
        bool hit = walk_files(sub, [](const fs::directory_entry& e) {
            std::string ext = e.path().extension().string();
            // The extension is compared in lower case, so "Tool.KLO" counts too. Nothing asks
            // whether the entry is a file, so an external that is a bundle folder is found as
            // well.
            for (char& c : ext) c = char(std::tolower((unsigned char)c));
            return ext == ".klo" || ext == ".jar";   // externals and Java archives load only at start-up
        });
        if (hit) return 1;
    }
    return 0;
}

KEL_API long packages_ismodified(t_symbol* name) {
    t_dictionary* r = record(name);
    // Without an install date there is nothing to compare with, so such a package is reported as
    // unmodified.
    if (!r || !dictionary_hasentry(r, sym("installdate")) || !vol_of(r)) return 0;
    // With an install date of 1000 the limit is 1005: an item changed at 1005 still belongs to the
    // install, one changed at 1006 counts as modified. mark_installed writes the description after
    // taking the date, so some slack is needed.
    uint64_t limit = uint64_t(number(r, "installdate", 0)) + kModifiedSlack;
    // Modification dates are local; brought to the install date's measure before comparing.
    int64_t behind = systime_seconds_behind_utc();
    std::function<bool(const std::string&)> walk = [&](const std::string& dir) -> bool {
        std::error_code ec;
        std::vector<fs::path> items;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
        // Sorting makes the item named in the console the same from run to run, as a directory
        // listing has no fixed order.
        std::sort(items.begin(), items.end());
        for (const fs::path& p : items) {
            struct stat st;
            // lstat looks at a link itself and not at its target, so linked folders aren't entered
            // and changes behind a link don't count.
            if (lstat(p.c_str(), &st) != 0) continue;
            bool folder = S_ISDIR(st.st_mode);
            // The contents are searched before the folder's own date is judged, so the message
            // names the changed item inside when there is one.
            if (folder && walk(p.string())) return true;
            uint64_t mod = uint64_t(int64_t(path_unixtime_to1904(st.st_mtime)) + behind);
            if (mod > limit) {
                cpost("Modified %s %s found (mod: %llu, install: %llu\n", folder ? "folder" : "file", p.filename().c_str(),
                      (unsigned long long)mod, (unsigned long long)limit);
                return true;
            }
        }
        return false;
    };
    return walk(posix(vol_of(r))) ? 1 : 0;
}

KEL_API long packages_containslesson(short folder) {
    short lessons = subfolder(folder, "lessons");
    if (!lessons) return 0;
    return walk_files(posix(lessons), [](const fs::directory_entry& e) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) return false;
        t_fourcc type = 0;
        short at = path_new_fromposix(e.path().parent_path().c_str());
        return at && path_getkelfiletype(e.path().filename().c_str(), at, &type) == 0 && type == KEL_FOURCC('m', 'L', 's', 'n');
    }) ? 1 : 0;
}

KEL_API void packages_enablepackage_internal(t_symbol* name, long state, long notify) {
    if (!name) return;
    // Taken before anything changes, as the disabling branch below needs the old folder to take
    // its paths out of the search list.
    short before = vol_of(record(name));
    t_dictionary* prefs = preferences();
    // State 1 enables, 0 disables, and -1 forgets the stored choice altogether. The running
    // session treats -1 like 0.
    if (state == -1) {
        dictionary_deleteentry(prefs, name);
    } else {
        t_dictionary* p = sub(prefs, name->s_name);
        if (!p) {
            p = dictionary_new();
            dictionary_appenddictionary(prefs, name, (t_object*)p);
        }
        dictionary_appendlong(p, sym("enable"), state == 1 ? 1 : 0);
    }
    write_preferences();
    // The table is updated next to the preferences and before the rebuild, so both hold the same
    // state by the time the paths are built.
    if (table()) {
        t_dictionary* r = record(name);
        if (!r) {
            r = dictionary_new();
            dictionary_appenddictionary(table(), name, (t_object*)r);
        }
        dictionary_appendlong(r, sym("enable"), state == 1 ? 1 : 0);
    }
    short now = before;
    if (state != 0 && state != -1) {
        packages_rebuild(notify);
        // Read again after the rebuild: a package that was just unpacked may have had no folder in
        // the table until then, while `before` would still be 0.
        now = vol_of(record(name));
        if (void (*load)(short) = projects_hooks()->startup_load) {
            // The "init" folder is loaded in either case, but "extensions" only outside the
            // start-up phase.
            if (short init = subfolder(now, "init")) load(init);
            if (!packages_instartup())
                if (short ext = subfolder(now, "extensions")) load(ext);
        }
    } else {
        if (before) {
            t_pathlist* search = path_getlist(PATHLIST_SEARCH);
            if (short snip = subfolder(before, "snippets")) path_remove(search, snip, 1);
            for (const char* const* n = standard_subfolders(); *n; ++n)
                if (short s = subfolder(before, *n)) path_remove(search, s, 1);
        }
        if (notify) packages_notifymanager();
    }
    // `now` is the new folder after enabling and the old one after disabling, so the lessons are
    // gathered again in both directions.
    if (!packages_instartup() && now && packages_containslesson(now) && lessonbrowser_harvestlessons)
        lessonbrowser_harvestlessons();
}

// Answers 0 when the domain took effect, 1 when it is stored but needs a restart, and -1 when
// there is nowhere to store it.
KEL_API long packages_setactivedomain(t_symbol* name, long domain) {
    if (!name) return -1;
    t_dictionary* prefs = preferences();
    if (!prefs) return -1;
    t_dictionary* p = sub(prefs, name->s_name);
    if (!p) {
        p = dictionary_new();
        dictionary_appenddictionary(prefs, name, (t_object*)p);
    }
    dictionary_appendlong(p, sym("domain"), domain);
    write_preferences();
    t_dictionary* r = record(name);
    // The preference is already written at this point, but the table keeps its old domain for the
    // rest of the session, as loaded externals can't be exchanged while running.
    if (vol_of(r) && packages_needsrestart(vol_of(r)) && !packages_instartup()) return 1;
    if (table()) {
        if (!r) {
            r = dictionary_new();
            dictionary_appenddictionary(table(), name, (t_object*)r);
        }
        dictionary_appendlong(r, sym("domain"), domain);
    }
    // Switching off and on again takes the package's folders out of the search list and then
    // rebuilds the paths. Both calls are silent, which leaves telling the manager to the caller.
    packages_enablepackage_internal(name, 0, 0);
    packages_enablepackage_internal(name, 1, 0);
    return 0;
}

KEL_API void packages_removepackage_infodict(t_symbol* name) {
    if (!name) return;
    // Fetched first, while the entry is still there. The entry itself goes last, because the
    // disabling call writes "enable" into the record and would make a new one if it found none.
    t_symbol* key = key_of(name);
    packages_enablepackage_internal(name, -1, 0);
    set_removed(key ? key : name, true);
    if (key && table()) dictionary_deleteentry(table(), key);
}

KEL_API long packages_isremoved(t_symbol* name) { return name && removed(name) ? 1 : 0; }

// Answers 0 when the folder is gone, 1 when the removal waits for the next start, and -1
// otherwise.
KEL_API long packages_removepackage(t_symbol* name) {
    if (!name || !plain_component(name->s_name)) {
        error("package installer: '%s' is not a package name", name ? name->s_name : "");
        return -1;
    }
    t_dictionary* r = record(name);
    short vol = vol_of(r);
    if (!table() || !r || !number(r, "removable", 0) || !vol) return -1;
    t_symbol* key = key_of(name);
    // Only a folder of the installation folder is ever deleted.
    std::string folder = posix(vol), install = posix(packages_installfolder());
    // The folder must be a direct child: ".../packages/Foo" passes, while ".../packages/Foo/sub"
    // or a package in another root is refused.
    if (install.empty() || fs::path(folder).parent_path() != fs::path(install)) return -1;
    // During the start the queue is being worked off, so the deletion happens at once; otherwise
    // the same entry would be queued again.
    if (!packages_instartup()) {
        packages_enablepackage_internal(key, 0, 0);
        if (packages_needsrestart(vol)) {
            queue_append("remove", key->s_name);
            cpost("package installer: scheduling for deletion on restart\n");
            packages_removepackage_infodict(key);
            packages_notifymanager();
            return 1;
        }
    }
    watchers_run(false);
    std::error_code ec;
    path_forgetseen();
    fs::remove_all(folder, ec);
    // The disk is asked, not the error code, so a folder that was already missing counts as
    // removed.
    bool gone = !fs::exists(folder, ec);
    watchers_run(true);
    packages_removepackage_infodict(key);
    packages_notifymanager();
    return gone ? 0 : -1;
}

// A result of 1 means that the package waits in the queue. `replace` 0 refuses to touch an
// installed copy, and `mark` asks for the installer's stamp in the description.
KEL_API long packages_unpack(const char* name, short folder, long replace, long mark) {
    if (!name || !*name || !folder) return -1;
    std::string archive = posix(folder);
    if (archive.empty()) return -1;
    archive += "/" + std::string(name);
    t_object* z = kelzlib_create();
    if (!z) return -1;
    std::string top, info;
    t_dictionary* d = nullptr;
    // Every exit after the archiver is made must go through this, as it frees the archiver and,
    // when given, the description.
    auto done = [&](long r, t_dictionary* dd) {
        if (dd) object_free(dd);
        object_free(z);
        return r;
    };
    if (!archive_info(z, archive, top, info, &d)) return done(-1, nullptr);
    const char* given = kelpkg::text(d, "name");
    t_atom_long forcerestart = number(sub(d, "package_extra"), "forcerestart", 0);
    if (!given) {
        cpost("package installer: package-info.json is missing package name. Can't extract.\n");
        return done(-1, d);
    }
    std::string pkg = given;
    // Both names come out of the archive and are about to become parts of paths that are deleted,
    // renamed and created, so they must be single plain components.
    if (!plain_component(pkg) || (!top.empty() && (!plain_component(top) || top.find('/') != std::string::npos))) {
        error("package installer: '%s' is not a package name", pkg.c_str());
        return done(-1, d);
    }
    t_symbol* n = sym(pkg.c_str());
    t_dictionary* r = record(n);
    short installed = vol_of(r);
    bool modified = r && packages_ismodified(n);
    // Whether the installer put the old copy there is in its own description.
    bool ours = false;
    if (installed) {
        t_dictionary* own = nullptr;
        if (path_exists(installed, "package-info.json") && dictionary_read("package-info.json", installed, &own) == 0 && own) {
            ours = number(own, "q09install", 0) != 0;
            object_free(own);
        }
    }
    // An install that stops at an installed copy leaves that copy as it was.
    if (replace == 0 && installed) return done(-1, d);
    // Takes the old copy's folders out of the search list before they are replaced or queued.
    if (r) packages_enablepackage_internal(key_of(n), 0, 0);
    if (!packages_instartup() && (forcerestart || (installed && packages_needsrestart(installed)))) {
        short q = queue_folder(true);
        bool ok = q && queue_append("install", name);
        // The start looks for the archive in the queue folder and nowhere else, so a copy is put
        // there. If copying fails, an archive of that name already in the queue is accepted.
        if (ok && q != folder) ok = path_copyfile(folder, name, q, name) == 0 || path_exists(q, name);
        cpost("package installer: scheduling '%s' for installation on restart\n", pkg.c_str());
        return done(ok ? 1 : -1, d);
    }
    short install = packages_installfolder();
    if (!install) return done(-1, d);
    std::string base = posix(install);
    watchers_run(false);
    long result = -1;
    bool backed_up = false;
    std::error_code ec;
    path_forgetseen();   // the package's old folder goes, and its new one moves in
    if (installed) {
        // Only a copy that the installer made and nobody changed is deleted outright; anything
        // else may hold someone's own work and goes to back_up.
        if (!modified && ours) fs::remove_all(base + "/" + pkg, ec);
        else if (fs::is_directory(base + "/" + pkg, ec)) {
            back_up(install, pkg);
            backed_up = !fs::exists(base + "/" + pkg, ec);
        } else fs::remove(base + "/" + pkg, ec);
    }
    std::string target = base;
    // A flat archive has its description at the top level, without a folder around it. Unpacked as
    // it is, it would spill into the installation folder, so a folder named after the package is
    // made first.
    bool flat = info == "package-info.json";
    if (flat) {
        short made = 0;
        if (path_createfolder(install, pkg.c_str(), &made) != 0 || fs::exists(base + "/" + pkg + "/package-info.json", ec)) {
            watchers_run(true);
            return done(-1, d);
        }
        target = base + "/" + pkg;
    }
    if ((long)(intptr_t)object_method(z, sym("unzip"), archive.c_str(), target.c_str()) == 0) {
        result = 0;
        // The file's place after the renaming below: top "Foo-1.2", info
        // "Foo-1.2/package-info.json" and package "Foo" give base + "/Foo" + "/package-info.json".
        std::string info_file = flat ? target + "/package-info.json" : base + "/" + pkg + info.substr(top.size());
        if (!flat && top != pkg) {
            // An existing folder of the final name isn't overwritten; the install fails instead.
            if (fs::exists(base + "/" + pkg, ec)) result = -1;
            else fs::rename(base + "/" + top, base + "/" + pkg, ec);
            if (ec) result = -1;
        }
        if (result == 0) {
            if (mark) mark_installed(info_file);
            // Clears the mark that an earlier removal in this session may have left on the name.
            set_removed(n, false);
            // A non-zero answer means that setactivedomain stopped before its own off-and-on step,
            // so the package still has to be enabled here.
            if (packages_setactivedomain(n, PACKAGE_DOMAIN_USER) != 0) packages_enablepackage_internal(n, 1, 0);
            packages_notifymanager();
        }
    } else if (flat) {
        // fs::remove deletes a folder only when it is empty, so files from a half-done unpacking
        // keep it in place.
        fs::remove(target, ec);   // the empty folder made for it
    }
    watchers_run(true);
    if (result != 0 && backed_up) result = 0;
    return done(result, d);
}

// Reads the archive's description and entries without unpacking, asks through the hook, and only
// then calls packages_unpack.
KEL_API long packages_dropload(const char* name, short folder) {
    std::string archive = posix(folder);
    if (!name || archive.empty()) return -1;
    archive += "/" + std::string(name);
    t_object* z = kelzlib_create();
    if (!z) return -1;
    std::string top, info;
    t_dictionary* d = nullptr;
    bool ok = archive_info(z, archive, top, info, &d);
    // Whether it brings code: any external bundle or library among its entries.
    bool externals = false;
    if (ok)
        if (auto* list = (t_atomarray*)object_method(z, sym("getfilelist"), archive.c_str())) {
            long ac = 0;
            t_atom* av = nullptr;
            atomarray_getatoms(list, &ac, &av);
            for (long i = 0; i < ac && !externals; ++i) {
                std::string e = string_getptr((t_string*)atom_getobj(&av[i]));
                // "Foo/extensions/x.klo/data" matches as a bundle's content and "Foo/x.so" by its
                // ending. The size test keeps the start position of the comparison within the
                // string.
                externals = e.find(".klo/") != std::string::npos || (e.size() > 3 && e.compare(e.size() - 3, 3, ".so") == 0);
            }
            object_free(list);
        }
    object_free(z);
    const char* pkg = ok ? kelpkg::text(d, "name") : nullptr;
    const char* version = ok ? kelpkg::text(d, "version") : nullptr;
    // An archive without a readable name is shown by its file name. These are copies, so they
    // outlast the dictionary freed below.
    std::string shown = pkg ? pkg : name;
    std::string v = version ? version : "";
    if (d) object_free(d);
    // Code from elsewhere is installed only when the person agrees.
    long (*ask)(const char*, const char*, long) = projects_hooks()->askinstall;
    if (!ask || !ask(shown.c_str(), v.c_str(), externals ? 1 : 0)) {
        if (!ask) error("package installer: %s was not installed: installing needs the application", shown.c_str());
        return -1;
    }
    // With `replace` 0 an installed package of that name makes the drop fail and stays as it is.
    return packages_unpack(name, folder, 0, 0);
}

KEL_API void packages_startup(void) {
    // In safe mode the queue isn't read or deleted, so its changes wait for the next normal start.
    if (projects_hooks()->safemode && projects_hooks()->safemode()) return;
    packages_initpaths();
    if (forget_removed()) packages_path_build();
    // While this is set, removals and installs run at once instead of being queued. It must be
    // cleared at the end, or later changes would no longer be postponed.
    packages_setinstartup(1);
    if (short q = queue_folder(false)) {
        t_dictionary* d = nullptr;
        if (path_exists(q, kQueueFile) && dictionary_read(kQueueFile, q, &d) == 0 && d) {
            // Removals run before installs, so a package that was queued for both ends up
            // installed.
            for (const std::string& n : queue_strings(d, "remove")) {
                if (plain_component(n)) packages_removepackage(sym(n.c_str()));
                else error("package installer: '%s' is not a package name", n.c_str());
            }
            for (const std::string& a : queue_strings(d, "install")) {
                // Names from the queue file are checked again, since they are joined to paths. An
                // archive that is no longer there is passed over quietly.
                if (!plain_component(a)) error("package installer: '%s' is not an archive name", a.c_str());
                else if (path_exists(q, a.c_str())) packages_unpack(a.c_str(), q, 1, 1);
            }
            object_free(d);
            path_deletefile(kQueueFile, q);
        }
        std::error_code ec;
        path_forgetseen();
        // The archives go with the folder whether their installs worked or not, so a failing one
        // isn't tried again at each start.
        fs::remove_all(posix(q), ec);
    }
    packages_setinstartup(0);
}

} // extern "C"
