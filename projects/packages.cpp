// The package manager: package roots, the information table, version and platform
// checks, sub-path lists and the packages' share of the search path.
#include "projects/kel_packages.h"
#include "projects/kel_projects_hooks.h"
#include "projects/packages_internal.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_util.h"
#include "patcher/jpatcher.h"
#include "files/kel_folderwalk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// packages_pathtodomain gives these names the base domain in the factory and application roots,
// and packages_path_build makes a bare record for each before it scans a folder.
const char* const s_base_packages[] = {"Kel", "Rux", "Plenko", "Kel for Rovi", "Vorm"};
// The closing null ends the loop in add_search_folders, and callers of packages_getsearchpaths get
// this same array, so it must stay last.
const char* s_packages_searchpaths[] = {"devices", "examples", "extensions", "externals", "patchers", "help", "interfaces",
                              "java-classes", "jsextensions", "jsui", "media", "misc", "docs", "lessons",
                              "clippings", "javascript", "code", "extras", "tours", "object-icons", nullptr};
// The platform key of package-info.json's "os" on this system.
const char* const kPlatform = "linux";
constexpr size_t kNameMax = 511;
constexpr uintmax_t kInfoMax = 1 << 20;   // a package-info.json larger than this is not read

// Maps a package name to its record. packages_path_build replaces the whole table and frees the
// old one, so a record pointer must not be kept across a rebuild.
t_dictionary* s_package_infos = nullptr;
// Filled at most once, by packages_settranslation. Its records are cloned before they enter the
// package table, because that table frees what it holds.
t_dictionary* s_packages_translation_infos = nullptr;
bool s_translation_done = false;
t_dictionary* s_prefs = nullptr;
// Separate from s_prefs so that packages_reloadpreferences can ask for a new read without freeing
// the dictionary at once.
bool s_prefs_read = false;
long s_instartup = 1;
t_object* s_packages_object = nullptr;
t_class* s_packages_class = nullptr;
// Path ids of the three roots. 0 means that the root was not found or is the same folder as an
// earlier one.
short s_factoryroot = 0, s_approot = 0, s_userroot = 0;
// Packages removed in this run whose folder stays until the next start.
std::vector<std::string> s_removed;

t_symbol* sym(const char* s) { return gensym(s); }

bool safemode() { return projects_hooks()->safemode && projects_hooks()->safemode(); }

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// Null becomes an empty text, and anything beyond 511 bytes is dropped. find_key cuts both sides,
// so names that differ only after that point count as equal.
std::string cut(const char* s) {
    std::string r = s ? s : "";
    if (r.size() > kNameMax) r.resize(kNameMax);
    return r;
}

// A name that can stand for one folder: no separators, not "." or "..".
bool plain_name(const std::string& n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (char c : n)
        if (c == '/' || c == '\0') return false;
    return true;
}

std::string posix_of(short id) {
    char buf[MAX_PATH_CHARS];
    // Id 0 and a failed conversion both give an empty text, which the callers see as a path that
    // can't be resolved.
    if (!id || path_toposix(id, buf) != 0) return {};
    return buf;
}

std::string real_of(const std::string& p) {
    std::error_code ec;
    // canonical needs the path to exist. A missing path or a broken link gives an empty text,
    // which inside() answers with false.
    fs::path r = fs::canonical(p, ec);
    return ec ? std::string() : r.string();
}

// The folder lies inside (or is) the other one, with links resolved.
bool inside(const std::string& folder, const std::string& root) {
    std::string f = real_of(folder), r = real_of(root);
    if (f.empty() || r.empty()) return false;
    // The slash test stops a mere shared prefix: for root "/p/Foo", "/p/Foo/media" passes, but
    // "/p/Foobar" has 'b' where the slash must be.
    return f == r || (f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/');
}

// The folder's tree holds no link to a folder outside the package (links are not
// followed while looking; the search path follows them).
bool tree_stays_inside(const std::string& folder, const std::string& package) {
    // A tree past the walk's limits is too large to be a package's folder.
    kelfiles::FolderWalk walk("packages");
    return kelfiles::walk_folders(folder, walk, false, [&](const kelfiles::WalkEntry& e) {
        std::error_code e2;
        // The walk stops at the first link to a folder outside the package. Links to files, broken
        // links and links that stay within the package do not stop it.
        if (e.link && fs::is_directory(e.path, e2) && !inside(e.path, package)) return kelfiles::WalkStep::stop;
        return kelfiles::WalkStep::go_on;
    });
}

short subfolder(short parent, const char* name) {
    short out = 0;
    // A parent of 0 gives 0, so a root that was not found can be passed on without a test by the
    // caller.
    if (!parent || path_getpath(parent, name, &out) != 0) return 0;
    return out;
}

// Reads a package's description; null when there is none or it cannot be read (said once).
// Every key goes into the record unchanged, "website" and "homepatcher" among them.
t_dictionary* read_info(const std::string& folder) {
    std::string file = folder + "/package-info.json";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return nullptr;
    uintmax_t size = fs::file_size(file, ec);
    // The size is checked before parsing, so an oversized file is never loaded. A file of exactly
    // 1048576 bytes is still read.
    if (ec || size > kInfoMax) {
        error("packages: %s is too large to read", file.c_str());
        return nullptr;
    }
    short vol = path_new_fromposix(folder.c_str());
    t_dictionary* d = nullptr;
    if (!vol || dictionary_read("package-info.json", vol, &d) != 0 || !d) {
        error("packages: can't read %s: it is not a JSON dictionary", file.c_str());
        return nullptr;
    }
    // The caller owns the dictionary: it either frees it or hands it on to the package table.
    return d;
}

t_dictionary* sub_dict(t_dictionary* d, const char* key) {
    t_object* o = nullptr;
    // A null dictionary gives null, which lets lookups be nested, as in the "os" and platform
    // lookup of packages_verifyversions. The result still belongs to the outer dictionary, so
    // callers don't free it.
    if (!d || !dictionary_entryisdictionary(d, sym(key))) return nullptr;
    dictionary_getdictionary(d, sym(key), &o);
    return (t_dictionary*)o;
}

// A text value of the record, or null.
const char* text_of(t_dictionary* d, const char* key) {
    t_atom a;
    if (!d || dictionary_getatom(d, sym(key), &a) != 0) return nullptr;
    // Text may be held as a symbol or as a string object, and both are accepted. A number is not
    // text: a "version" of 2 counts as no version.
    if (a.a_type == A_SYM && a.a_w.w_sym) return a.a_w.w_sym->s_name;
    if (a.a_type == A_OBJ && dictionary_entryisstring(d, sym(key))) {
        const char* s = nullptr;
        if (dictionary_getstring(d, sym(key), &s) == 0) return s;
    }
    return nullptr;
}

t_atom_long long_of(t_dictionary* d, const char* key, t_atom_long def) {
    // Starts at the default so that a null dictionary gives it too.
    t_atom_long v = def;
    if (d) dictionary_getdeflong(d, sym(key), &v, def);
    return v;
}

// Storing under a key that is there replaces the value in its place.
void set_long(t_dictionary* d, const char* key, t_atom_long v) { dictionary_appendlong(d, sym(key), v); }
void set_sym(t_dictionary* d, const char* key, t_symbol* v) { dictionary_appendsym(d, sym(key), v); }

t_dictionary* prefs() {
    if (!s_prefs_read) {
        // Set before the read, so a file that can't be read is reported once and not again on each
        // lookup. It is tried again only after packages_reloadpreferences.
        s_prefs_read = true;
        if (s_prefs) object_free(s_prefs);
        s_prefs = nullptr;
        short folder = 0;
        // A missing file is no error; the empty dictionary made below then leaves every package at
        // its defaults.
        if (preferences_path("", 0, &folder) == 0 && folder && path_exists(folder, "kelpackages.json")) {
            std::error_code ec;
            uintmax_t size = fs::file_size(posix_of(folder) + "/kelpackages.json", ec);
            if (ec || size > kInfoMax || dictionary_read("kelpackages.json", folder, &s_prefs) != 0) {
                error("packages: can't read kelpackages.json: every package counts as enabled");
                s_prefs = nullptr;
            }
        }
        if (!s_prefs) s_prefs = dictionary_new();
    }
    return s_prefs;
}

// Returns the table's own spelling of a name, or null. An exact match wins; otherwise the first
// key that matches with case ignored is taken, so "rux" finds "Rux".
t_symbol* find_key(t_dictionary* table, t_symbol* name) {
    if (!table || !name) return nullptr;
    if (dictionary_hasentry(table, name)) return name;
    std::string want = lower(cut(name->s_name));
    long n = 0;
    t_symbol** keys = nullptr;
    t_symbol* found = nullptr;
    if (dictionary_getkeys_ordered(table, &n, &keys) != 0) return nullptr;
    for (long i = 0; i < n && !found; ++i)
        if (lower(cut(keys[i]->s_name)) == want) found = keys[i];
    // The loop ends through its condition, not a return, so the key array is freed on a match too.
    // The symbol found is interned and outlives the array.
    dictionary_freekeys(table, n, keys);
    return found;
}

t_dictionary* record_of(t_symbol* name) {
    if (!s_package_infos || !name) return nullptr;
    // The lookup is exact. A name in a user's spelling has to go through find_key first.
    return sub_dict(s_package_infos, name->s_name);
}

std::vector<t_symbol*> keys_of(t_dictionary* d) {
    std::vector<t_symbol*> out;
    long n = 0;
    t_symbol** keys = nullptr;
    if (!d || dictionary_getkeys_ordered(d, &n, &keys) != 0) return out;
    // The keys are copied so that the dictionary's array can be freed here and callers can loop
    // without cleaning up.
    out.assign(keys, keys + n);
    dictionary_freekeys(d, n, keys);
    return out;
}

// The factory root's copy of the package is newer than this record.
bool packages_is_domain_newer_than_info(t_symbol* name, t_dictionary* r) {
    // The name becomes part of a path below, so one with a separator or ".." must not get that
    // far.
    if (!s_factoryroot || !plain_name(name->s_name)) return false;
    std::string folder = posix_of(s_factoryroot) + "/" + name->s_name;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    t_dictionary* f = read_info(folder);
    if (!f) return false;
    const char* mine = text_of(r, "version");
    const char* theirs = text_of(f, "version");
    bool newer = false;
    // With two versions the factory copy must be strictly newer. A factory version also beats a
    // record without one, and if the factory copy has none the answer is false.
    if (mine && theirs) newer = versioncmp(mine, theirs) == 1;
    else if (!mine && theirs) newer = true;
    // The version texts may belong to f, so it is freed only after the comparison.
    object_free(f);
    return newer;
}

// domain: -1 takes it from the root.
void packages_append_packageinfo(t_dictionary* table, t_symbol* name, t_dictionary* r, short root, long domain = -1) {
    // Takes over r: it ends up either in the table or freed, and the caller must not touch it
    // afterwards. Root 0 without an explicit domain gives domain 0.
    long d = domain >= 0 ? domain : packages_pathtodomain(name, root);
    set_long(r, "q09install", d == 1 || d == 32 ? 1 : 0);
    set_long(r, "domain", d);
    set_long(r, "removable", d == 4 ? 1 : 0);
    set_long(r, "enable", packages_getenable(name));
    set_sym(r, "type", sym("package"));
    long active = packages_getactivedomain(name);
    t_dictionary* e = sub_dict(table, name->s_name);
    // Domain values are combined with OR, so "domains" shows each place a package was found: 1 and
    // 4 give 5. It is read here because the append below replaces e.
    long domains = e ? (long)long_of(e, "domains", 0) : 0;
    // When the factory copy is newer, the entry already in the table stays and only gains this
    // domain's bit. The roots are scanned factory first, which puts that entry there in time.
    if (e && d != 1 && d != 32 && packages_is_domain_newer_than_info(name, r)) {
        set_long(e, "domains", domains | d);
        object_free(r);
        return;
    }
    // The lower domain wins unless the preferences name this one as active. With 1 in the table, a
    // record of domain 4 is dropped if active is 0 and replaces the entry if active is 4. Equal
    // domains replace, which lets a scanned base package take the place of its bare record.
    if (e && dictionary_hasentry(e, sym("domain")) && d != active && long_of(e, "domain", 0) < d) {
        set_long(e, "domains", domains | d);
        object_free(r);
        return;
    }
    set_long(r, "domains", domains | d);
    dictionary_appenddictionary(table, name, (t_object*)r);
}

// Application version fields: major in bits 8-11, minor 4-7, patch 0-3.
void app_version(int* ma, int* mi, int* pa) {
    // Without a version hook 0x801 is used, which splits into 8, 0 and 1. Each field has four
    // bits, so it holds 0 to 15.
    long v = projects_hooks()->version ? projects_hooks()->version() : 0x801;
    *ma = int((v >> 8) & 15);
    *mi = int((v >> 4) & 15);
    *pa = int(v & 15);
}

// Parses a version text that starts with a digit; false otherwise.
bool parse_version(const char* text, t_semver* v) {
    // On false the caller has nothing to free, and v is unset if the text didn't start with a
    // digit. After true, semver_free must follow.
    if (!text || !std::isdigit((unsigned char)text[0])) return false;
    std::memset(v, 0, sizeof *v);
    return semver_parse(text, v) == 0;
}

void scan_root(t_dictionary* table, short root) {
    std::string base = posix_of(root);
    std::error_code ec;
    std::vector<std::string> folders;
    // A read error ends the loop and keeps the folders found so far; a root that can't be opened
    // simply gives none.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.empty() || n[0] == '.') continue;
        std::error_code e2;
        // Folders with this ending are not packages. Case is ignored, so "Foo.KLO" is skipped as
        // well.
        if (it->is_directory(e2) && n.size() > 4 && lower(n.substr(n.size() - 4)) == ".klo") continue;
        if (it->is_directory(e2)) folders.push_back(n);
    }
    // Directory order is unspecified. Sorting makes the outcome repeatable when two folders of one
    // root claim the same name, since the later record normally replaces the earlier one.
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        std::string full = base + "/" + folder;
        // A package linked in from elsewhere is scanned, but nothing below it may point further out.
        short vol = path_new_fromposix(full.c_str());
        if (!vol) continue;
        t_dictionary* info = read_info(full);
        std::string name = folder;
        const char* given = text_of(info, "name");
        // The name in the file takes precedence over the folder's name, but only if it could
        // itself be a folder name, because it is later used to build paths.
        if (given && *given) {
            std::string g = cut(given);
            if (!plain_name(g)) {
                error("packages: package name '%s' in %s is not a folder name; the folder name is used", g.c_str(),
                      full.c_str());
            } else {
                if (lower(g) != lower(folder))
                    cpost("packages: package name (%s) is different from folder name (%s)\n", g.c_str(), folder.c_str());
                t_dictionary* e = sub_dict(table, g.c_str());
                if (e && long_of(e, "domain", -1) == packages_pathtodomain(sym(g.c_str()), root))
                    cpost("packages: package of the same name (%s) is already installed\n", g.c_str());
                name = g;
            }
        }
        // s_removed holds lower-case names, so the name is folded too. info has not been handed on
        // yet and must be freed here.
        if (std::find(s_removed.begin(), s_removed.end(), lower(name)) != s_removed.end()) {
            if (info) object_free(info);
            continue;
        }
        t_symbol* key = sym(name.c_str());
        // Takes the spelling already in the table, so "rux" in one root and "Rux" in another share
        // one entry.
        if (t_symbol* folded = find_key(table, key)) key = folded;
        t_dictionary* r = nullptr;
        if (t_dictionary* tr = sub_dict(s_packages_translation_infos, key->s_name)) {
            // A translated record stands in for the folder's own, and its "path" and "vol" point
            // into the translation folder. It is cloned because the append takes over what it is
            // given.
            r = dictionary_clone(tr);
            if (info) object_free(info);
        } else {
            r = info ? info : dictionary_new();
            set_sym(r, "name", key);
            // "name", "path" and "vol" are written after the file was read, so values of the same
            // names in the file have no effect.
            set_sym(r, "path", sym(full.c_str()));
            set_long(r, "vol", vol);
        }
        // A package that fails the checks never reaches the append, so its record is freed here.
        if (packages_verifyversions(key, r) == 0) packages_append_packageinfo(table, key, r, root);
        else object_free(r);
    }
}

void add_search_folders() {
    // "snippets" is not among the standard folders and is put in front here. It gets only the
    // check for an unknown package root; the loop skips it before anything is added to the search
    // path.
    std::vector<const char*> names{"snippets"};
    for (const char** n = s_packages_searchpaths; *n; ++n) names.push_back(*n);
    for (const char* n : names) {
        t_linklist* l = packages_createsubpathlist(n, 0);
        if (!l) continue;
        long count = (long)linklist_getsize(l);
        for (long i = 0; i < count; ++i) {
            short folder = (short)(intptr_t)linklist_getindex(l, i);
            char pkgname[MAX_PATH_CHARS];
            short pkg = 0;
            // The listed folders sit directly in their package, so the parent id returned here
            // identifies the package and can be compared with each record's "vol".
            if (path_getname(folder, pkgname, &pkg) != 0 || !pkg) continue;
            // The package's name as the build read it from its folder; its file is not read again.
            t_symbol* found = nullptr;
            for (t_symbol* k : keys_of(s_package_infos))
                if ((short)long_of(record_of(k), "vol", 0) == pkg) found = k;
            std::string pname = found ? found->s_name : fs::path(posix_of(pkg)).filename().string();
            t_symbol* key = packages_verifypackagename(sym(pname.c_str()));
            if (key == sym("")) cpost("packages: unknown package root found: '%s'\n", pname.c_str());
            if (!packages_getenable(key) || !std::strcmp(n, "snippets")) continue;
            std::string sub = posix_of(folder);
            // The whole tree is checked, not just the top folder, which packages_createsubpathlist
            // has already tested. One outward link keeps the entire subfolder off the path.
            if (!tree_stays_inside(sub, posix_of(pkg))) {
                error("packages: %s holds a link that leads outside its package; left off the search path", sub.c_str());
                continue;
            }
            packages_getlogicalname(key);
            // Queued behind start-up's search folders while they wait for their first use.
            path_addpath(folder, 1, 0);
        }
        object_free(l);
    }
}

void* packages_getsubpaths(t_object* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    // Takes a folder name and, optionally, a number that is passed on as the lead. A second
    // argument of another type counts as 0.
    if (ac < 1 || av[0].a_type != A_SYM) return (void*)-1;
    long lead = ac > 1 && av[1].a_type == A_LONG ? (long)av[1].a_w.w_long : 0;
    t_linklist* l = packages_createsubpathlist(av[0].a_w.w_sym->s_name, lead);
    long n = l ? (long)linklist_getsize(l) : 0;
    // rv is written only if at least one folder was found, while the return value is 0 either way.
    // The caller therefore has to preset rv to recognise an empty result.
    if (n > 0) {
        std::vector<t_atom> names((size_t)n);
        for (long i = 0; i < n; ++i) {
            char full[MAX_PATH_CHARS] = "";
            path_topathname((short)(intptr_t)linklist_getindex(l, i), "", full);
            atom_setsym(&names[(size_t)i], sym(full));
        }
        t_atomarray* arr = atomarray_new(n, names.data());
        if (rv) atom_setobj(rv, arr);
    }
    if (l) object_free(l);
    return nullptr;
}

// Logical names are cached only while the search path is being built.
t_dictionary* s_logicalnames = nullptr;

} // namespace

namespace kelpkg {

// Null until the first packages_path_build has finished, and a different dictionary after each
// later one.
t_dictionary* table() { return s_package_infos; }
t_dictionary* preferences() { return prefs(); }
// Writes the whole dictionary that preferences() returns. If a reload was requested in between,
// prefs() reads the file again first and unsaved changes are lost.
long write_preferences() {
    short folder = 0;
    if (preferences_path("", 1, &folder) != 0 || !folder) return -1;
    return dictionary_write(prefs(), "kelpackages.json", folder) == 0 ? 0 : -1;
}
t_dictionary* sub(t_dictionary* d, const char* key) { return sub_dict(d, key); }
const char* text(t_dictionary* d, const char* key) { return text_of(d, key); }
t_atom_long number(t_dictionary* d, const char* key, t_atom_long def) { return long_of(d, key, def); }
t_symbol* key_of(t_symbol* name) { return find_key(s_package_infos, name); }
std::string posix(short id) { return posix_of(id); }
const char* const* standard_subfolders() { return s_packages_searchpaths; }
// Adding a name twice or taking out an absent one changes nothing. The package table is not
// touched; scan_root leaves the name out on the next build.
void set_removed(t_symbol* name, bool removed) {
    std::string n = lower(name->s_name);
    auto it = std::find(s_removed.begin(), s_removed.end(), n);
    if (removed && it == s_removed.end()) s_removed.push_back(n);
    if (!removed && it != s_removed.end()) s_removed.erase(it);
}
// Tells the caller whether any names were dropped.
bool forget_removed() {
    bool any = !s_removed.empty();
    s_removed.clear();
    return any;
}
bool removed(t_symbol* name) { return std::find(s_removed.begin(), s_removed.end(), lower(name->s_name)) != s_removed.end(); }

} // namespace kelpkg

extern "C" {

KEL_API void packages_getroots(short* factory, short* application, short* user) {
    // Each output may be null if the caller doesn't need it.
    if (factory) *factory = s_factoryroot;
    if (application) *application = s_approot;
    if (user) *user = s_userroot;
}

// Roots are resolved again each time, so folders made after start-up are seen by a rebuild.
KEL_API void packages_initpaths(void) {
    // In safe mode the roots keep their values and neither the class nor the watcher is set up.
    if (safemode()) return;
    s_factoryroot = subfolder(path_getsupportpath(), "packages");
    s_approot = subfolder(path_getapppath(), "packages");
    // A folder that serves as two roots keeps only its first role, so it is scanned once and has
    // one domain. If the support and application folders are the same, only the factory root
    // remains.
    if (s_approot == s_factoryroot) s_approot = 0;
    s_userroot = subfolder(path_userkelfolder(), "packages");
    if (s_userroot == s_factoryroot || s_userroot == s_approot) s_userroot = 0;
    // Runs on every rebuild, so packages_initclass returns early once the class exists.
    packages_initclass();
    kelpkg::watcher_init();
}

KEL_API long packages_pathtodomain(t_symbol* name, short root) {
    // The test for a nonzero root matters: an unset root is 0 too, and would otherwise match a
    // package that has no root.
    if (root && (root == s_factoryroot || root == s_approot)) {
        for (const char* b : s_base_packages)
            if (name && !std::strcmp(name->s_name, b)) return PACKAGE_DOMAIN_BASE;
        return PACKAGE_DOMAIN_FACTORY;
    }
    // 0x7fff counts as the user domain even when no user root was found.
    if (root == 0x7fff || (root && root == s_userroot)) return PACKAGE_DOMAIN_USER;
    return 0;
}

// Returns 0 if the package may be loaded and -1, with a warning, if not. The tests run in the
// order platform, Kel version, OS version, architecture, and the first refusal ends them.
KEL_API long packages_verifyversions(t_symbol* name, t_dictionary* r) {
    const char* n = name ? name->s_name : "";
    t_dictionary* plat = nullptr;
    // Without an "os" key there is no platform limit. With one, it must hold a dictionary for this
    // platform, and that dictionary is used for the last two tests.
    if (dictionary_hasentry(r, sym("os"))) {
        plat = sub_dict(sub_dict(r, "os"), kPlatform);
        if (!plat) {
            warn("Could not load package '%s', unsupported platform '%s'.", n, kPlatform);
            return -1;
        }
    }
    int ama, ami, apa;
    app_version(&ama, &ami, &apa);
    t_semver app{ama, ami, apa, nullptr, nullptr};
    t_semver v;
    if (parse_version(text_of(r, "kel_version_min"), &v)) {
        // For an application version of 8.0.1, a minimum of 8.0.1 passes and 8.1.0 is refused.
        bool refuse = semver_compare(&v, &app) > 0;
        if (refuse)
            warn("Could not load package '%s', your version of Kel is outdated. Kel %d.%d.%d or higher required.", n,
                 (int)v.major, (int)v.minor, (int)v.patch);
        // Freed before the return so that a refusal doesn't leak what the parser allocated.
        semver_free(&v);
        if (refuse) return -1;
    }
    if (parse_version(text_of(r, "kel_version_max"), &v)) {
        // Being too new is not a reason to refuse; the package loads after the warning.
        if (semver_compare(&v, &app) < 0)
            warn("Your version of Kel is newer than package '%s's listed maximum version (Kel %d.%d.%d). Loading anyway.",
                 n, (int)v.major, (int)v.minor, (int)v.patch);
        semver_free(&v);
    }
    if (plat) {
        const char* minos = text_of(plat, "min_version");
        if (minos && std::strcmp(minos, "none") != 0) {
            // Zeroed so that a parse which fills in nothing can be told by 0.0.0 below.
            std::memset(&v, 0, sizeof v);
            if (semver_parse(minos, &v) == 0 || std::isdigit((unsigned char)minos[0])) {
                if (v.major == 0 && v.minor == 0 && v.patch == 0) {   // "6.1" and the like: read the numbers alone
                    int a = 0, b = 0, c = 0;
                    // Numbers missing from the text keep their 0, so "6.1" gives 6, 1, 0.
                    std::sscanf(minos, "%d.%d.%d", &a, &b, &c);
                    v.major = a, v.minor = b, v.patch = c;
                }
                long oma = 0, omi = 0, oth = 0;
                sysinfo_getosversion(&oma, &omi, &oth);
                t_semver os{(int32_t)oma, (int32_t)omi, (int32_t)oth, nullptr, nullptr};
                // A major version of 0 means that no usable minimum was given, and the package is
                // not refused for it.
                bool refuse = v.major != 0 && semver_compare(&v, &os) > 0;
                semver_free(&v);
                if (refuse) {
                    warn("Could not load package '%s', OS version unsupported.", n);
                    return -1;
                }
            }
        }
        // No "platform" key means any architecture; with the key, "x64" has to be among its
        // values. Symbols are interned, so comparing pointers is enough.
        if (dictionary_hasentry(plat, sym("platform"))) {
            long ac = 0;
            t_atom* av = nullptr;
            bool x64 = false;
            if (dictionary_getatoms_ext(plat, sym("platform"), 1, &ac, &av) == 0)
                for (long i = 0; i < ac; ++i)
                    if (av[i].a_type == A_SYM && av[i].a_w.w_sym == sym("x64")) x64 = true;
            if (!x64) {
                warn("Could not load package '%s', %s architecture unsupported.", n, "64-bit");
                return -1;
            }
        }
    }
    return 0;
}

// Rebuilds the table in a fixed order: roots, base packages, the folders of each root, then
// translated packages not yet present. The search folders come last because they are worked out
// from the finished table.
KEL_API void packages_path_build(void) {
    if (safemode()) return;
    packages_initpaths();
    t_dictionary* old = s_package_infos;
    // Filled under a local name, so s_package_infos still points to the previous complete table
    // while the folders are scanned.
    t_dictionary* table = dictionary_new();
    for (const char* b : s_base_packages) {
        t_dictionary* r = dictionary_new();
        dictionary_appendsym(r, sym("name"), sym(b));
        // The domain is given explicitly, so base packages are listed even without a factory root.
        // These records have no "vol" and add no folders unless a scanned record replaces them.
        packages_append_packageinfo(table, sym(b), r, s_factoryroot, PACKAGE_DOMAIN_BASE);
    }
    // The order matters: later roots are weighed against the entries of earlier ones, and the
    // factory entry must be in place first.
    for (short root : {s_factoryroot, s_approot, s_userroot})
        if (root) scan_root(table, root);
    for (t_symbol* k : keys_of(s_packages_translation_infos))
        if (!dictionary_hasentry(table, k))
            packages_append_packageinfo(table, k, dictionary_clone(sub_dict(s_packages_translation_infos, k->s_name)), 0);
    // Must come before add_search_folders, which reads the packages through s_package_infos.
    s_package_infos = table;
    if (old) object_free(old);
    // Lives only during this step. Outside it packages_getlogicalname works each answer out anew,
    // so a cached name can't outlast the table it came from.
    s_logicalnames = dictionary_new();
    add_search_folders();
    object_free(s_logicalnames);
    s_logicalnames = nullptr;
}

KEL_API void packages_settranslation(t_symbol* name, short folder) {
    if (s_translation_done) return;
    // Set before the folder is looked up, so the first call uses up the only chance even if there
    // is no "packages" folder.
    s_translation_done = true;
    short pk = subfolder(folder, "packages");
    if (!pk) return;
    s_packages_translation_infos = dictionary_new();
    std::string base = posix_of(pk);
    std::error_code ec;
    std::vector<std::string> folders;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && it->path().filename().string()[0] != '.') folders.push_back(it->path().filename());
    std::sort(folders.begin(), folders.end());
    for (const std::string& f : folders) {
        std::string full = base + "/" + f;
        t_dictionary* r = read_info(full);
        if (!r) {
            r = dictionary_new();
            // A folder without a readable description still gets a record with its folder name, so
            // it can take part in the build.
            dictionary_appendsym(r, sym("name"), sym(f.c_str()));
        }
        // These point to the translation folder and go along when scan_root clones the record, so
        // the package's subfolders are then looked up there.
        set_sym(r, "path", sym(full.c_str()));
        set_long(r, "vol", path_new_fromposix(full.c_str()));
        dictionary_appenddictionary(s_packages_translation_infos, sym(f.c_str()), (t_object*)r);
    }
}

// Returns a list that the caller frees, also in safe mode, before the first build or for a bad
// name, when it is empty.
KEL_API t_linklist* packages_createsubpathlist(const char* name, long lead) {
    t_linklist* l = linklist_new();
    // The items are path ids stored in pointer slots, not objects, so the list has to treat them
    // as plain data.
    linklist_flags(l, OBJ_FLAG_DATA);
    if (safemode() || !s_package_infos || !name) return l;
    // "." asks for the package folders themselves instead of a subfolder of each.
    bool self = !std::strcmp(name, ".");
    if (!self && !plain_name(name)) {
        error("packages: '%s' is not a folder name", name);
        return l;
    }
    std::vector<short> ids;
    auto add = [&](short id) {
        // Drops id 0 and duplicates and keeps the order of first addition, so a lead folder stays
        // in front.
        if (id && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    // A negative lead is itself a path id and goes first. A positive one asks for the system's own
    // folder of that name, or the support folder for ".". 0 puts nothing ahead of the packages.
    short lv = (short)lead;
    if (lv < 0) add(lv);
    else if (lv > 0) {
        short found = 0;
        if (self) add(path_getsupportpath());
        else if (path_sysnameinpath(name, &found) == 0) add(found);
    }
    for (t_symbol* k : keys_of(s_package_infos)) {
        t_dictionary* r = record_of(k);
        short vol = (short)long_of(r, "vol", 0);
        // Skips records without a folder, such as the bare base packages, and packages switched
        // off in the preferences.
        if (!vol || !packages_getenable(k)) continue;
        if (self) {
            add(vol);
            continue;
        }
        short sub = subfolder(vol, name);
        // A subfolder that is a link to somewhere outside its package is not the package's.
        if (sub && !inside(posix_of(sub), posix_of(vol))) {
            error("packages: %s/%s leads outside its package; left out", k->s_name, name);
            continue;
        }
        add(sub);
    }
    for (short id : ids) linklist_append(l, (void*)(intptr_t)id);
    return l;
}

// Collects the files with one extension from the folders of packages_createsubpathlist, keyed by
// name without extension. Whichever of outlist and outdict is given passes to the caller to free;
// the other is freed here.
KEL_API long packages_getsubpathcontents(const char* name, const char* ext, long lead, t_linklist** outlist,
                                         t_dictionary** outdict) {
    t_linklist* l = packages_createsubpathlist(name, lead);
    std::string want = ext ? ext : "";
    // ".json" and "json" mean the same.
    if (!want.empty() && want[0] == '.') want.erase(0, 1);
    t_dictionary* d = dictionary_new();
    std::vector<std::pair<std::string, t_symbol*>> order;   // file name, base name
    long n = (long)linklist_getsize(l);
    for (long i = 0; i < n; ++i) {
        short folder = (short)(intptr_t)linklist_getindex(l, i);
        std::string base = posix_of(folder);
        std::error_code ec;
        std::vector<std::string> files;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            if (!it->is_directory(e2)) files.push_back(it->path().filename());
        }
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) {
            size_t dot = f.rfind('.');
            // Only the last dot counts, and case matters: "a.b.json" has the base name "a.b", and
            // "a.JSON" doesn't match "json". A file without a dot never matches.
            if (dot == std::string::npos || f.substr(dot + 1) != want) continue;
            t_symbol* b = sym(f.substr(0, dot).c_str());
            // The first file wins, so the order of the folder list decides: a file in the lead
            // folder hides one of the same name in a package.
            if (dictionary_hasentry(d, b)) {
                warn("multiple %s files named '%s', only the first one will be used", name, b->s_name);
                continue;
            }
            auto* rec = (t_package_subpathcontent*)sysmem_newptrclear(sizeof(t_package_subpathcontent));
            rec->filename = sym(f.c_str());
            rec->basename = b;
            rec->path = folder;
            t_atom a;
            atom_setobj(&a, rec);
            // The flag marks the value as a memory block, so freeing the dictionary frees the
            // record with it.
            dictionary_appendatom_flags(d, b, &a, OBJ_FLAG_MEMORY);
            order.emplace_back(f, b);
        }
    }
    if (outdict) {
        // Sorted by the first letter of the file name alone, case ignored.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return std::tolower((unsigned char)a.first[0]) < std::tolower((unsigned char)b.first[0]);
        });
        t_dictionary* sorted = dictionary_new();
        for (auto& [file, b] : order) {
            t_atom a;
            dictionary_getatom(d, b, &a);
            // The entry is taken out without freeing its record, which then belongs to sorted.
            // Otherwise freeing d below would leave sorted with dangling pointers.
            dictionary_chuckentry(d, b);
            dictionary_appendatom_flags(sorted, b, &a, OBJ_FLAG_MEMORY);
        }
        object_free(d);
        *outdict = sorted;
    } else {
        object_free(d);
    }
    if (outlist) *outlist = l;
    else object_free(l);
    return 0;
}

KEL_API short packages_getpackagepath(const char* name) {
    if (!name || !s_package_infos) return 0;
    // The name is matched with case ignored. 0 means an unknown package or one without a folder.
    t_symbol* key = find_key(s_package_infos, sym(name));
    return key ? (short)long_of(record_of(key), "vol", 0) : 0;
}

KEL_API const char** packages_getsearchpaths(void) { return s_packages_searchpaths; }

KEL_API long packages_getenable(t_symbol* name) {
    t_dictionary* p = name ? sub_dict(prefs(), name->s_name) : nullptr;
    // A package is enabled unless the preferences hold an entry that says 0. Any other number is
    // returned as 1.
    return p ? (long_of(p, "enable", 1) ? 1 : 0) : 1;
}

KEL_API long packages_getactivedomain(t_symbol* name) {
    t_dictionary* p = name ? sub_dict(prefs(), name->s_name) : nullptr;
    // 0 means no preference, in which case packages_append_packageinfo lets the lower domain win.
    return p ? (long)long_of(p, "domain", 0) : 0;
}

// Only marks the preferences as outdated. The current dictionary is freed at the next prefs()
// call, and pointers taken from it end there.
KEL_API void packages_reloadpreferences(void) { s_prefs_read = false; }

// The caller owns the result in each case. The summary holds only a version text per package,
// while the full form is a clone, so changing it leaves the table as it is.
KEL_API t_dictionary* packages_cloneinfo(long summary) {
    if (!s_package_infos) return dictionary_new();
    if (!summary) return dictionary_clone(s_package_infos);
    t_dictionary* out = dictionary_new();
    for (t_symbol* k : keys_of(s_package_infos)) {
        t_dictionary* r = record_of(k);
        const char* v = text_of(r, "version");
        // Leaves out records that have q09install 1, are not removable and carry no version. Other
        // packages without a version are listed with an empty text.
        if (long_of(r, "q09install", 0) == 1 && long_of(r, "removable", 0) == 0 && !v) continue;
        dictionary_appendsym(out, k, sym(v ? v : ""));
    }
    return out;
}

KEL_API t_object* packages_getserverpackages(void) { return nullptr; }
KEL_API long packages_hasupdates(void) { return 0; }

KEL_API t_symbol* packages_checkduplicatepackagename(t_symbol* name) {
    t_symbol* k = find_key(s_package_infos, name);
    // An unknown name comes back unchanged, unlike in packages_verifypackagename, which answers
    // with the empty symbol.
    return k ? k : name;
}

KEL_API t_symbol* packages_verifypackagename(t_symbol* name) {
    t_symbol* k = find_key(s_package_infos, name);
    return k ? k : sym("");
}

KEL_API t_symbol* packages_getlogicalname(t_symbol* name) {
    if (!name) return nullptr;
    t_symbol* cached = nullptr;
    // Entries are stored under the name asked for, so during a build the "extends" lookup is done
    // once per package.
    if (s_logicalnames && dictionary_getsym(s_logicalnames, name, &cached) == 0) return cached;
    t_symbol* result = name;
    const char* ext = text_of(record_of(name), "extends");
    if (ext) {
        t_symbol* other = find_key(s_package_infos, sym(ext));
        // The other package must exist and allow it through "extensible"; otherwise the package
        // keeps its own name. Only one step is followed: if A extends B and B extends C, A gives
        // B.
        if (other && long_of(record_of(other), "extensible", 0)) result = other;
    }
    if (s_logicalnames) dictionary_appendsym(s_logicalnames, name, result);
    return result;
}

KEL_API long packages_instartup(void) { return s_instartup; }
// Any nonzero value is stored as 1. The flag starts at 1, so start-up counts as running until this
// is called with 0.
KEL_API void packages_setinstartup(long on) { s_instartup = on ? 1 : 0; }

KEL_API void packages_initclass(void) {
    if (s_packages_class) return;
    t_class* c = class_new("packages", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0);
    if (!c) return;
    class_addmethod(c, (method)(void*)packages_getsubpaths, "getsubpaths", A_GIMMEBACK, 0);
    // On failure s_packages_class stays null, and the next packages_initpaths tries again.
    if (class_register(gensym("nobox"), c) != 0) return;
    s_packages_class = c;
    s_packages_object = (t_object*)object_alloc(c);
    // Binds the single instance to a symbol, so that other code can reach it by name and send it
    // "getsubpaths".
    gensym("##packages##")->s_thing = s_packages_object;
}

} // extern "C"
