// Object prototypes and patcher templates.
#include "browser/kel_prototypes.h"
#include "prefs/kel_prefs_hooks.h"

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_util.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "patcher/kel_patcherstyle.h"
#include "projects/kel_packages.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"
#include "files/kel_folderwalk.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The window layer numbers untitled documents; a headless run has none.
extern "C" __attribute__((weak)) t_symbol* jwind_nextuntitled(void);

namespace {

// Finds object prototypes and patcher templates on disk and looks them up by name. A one-time scan
// walks the application's, the user's and the packages' prototype folders and fills a table by
// object class, which later prototype lookups read, so a lookup before the scan finds nothing.
// Template folders are listed anew for a search instead; the file found is read into a dictionary
// whose values are copied onto a patcher. Asking for either user folder also moves files there
// from an older shared place. During static initialisation the template functions are hooked into
// the preferences.
constexpr t_fourcc kFolder = KEL_FOURCC('f', 'o', 'l', 'd');

t_symbol* sym(const char* s) { return gensym(s); }

// What the scan knows of one object class. Entries sit behind unique_ptr so that a t_prototype
// pointer handed out by find_entry stays good when the vector grows. The order of the folders
// decides which file wins when two have the same name.
struct ClassRecord {
    t_symbol* name;
    std::vector<std::unique_ptr<t_prototype>> entries;   // in the order found
    std::vector<short> folders;
};

bool s_prototypes_done = false;
// Keys are interned symbols compared by address, so the map's own order means nothing to a reader;
// s_class_order keeps the order that callers see. A class has to be added to both together, as
// add_class_folder does.
std::map<t_symbol*, ClassRecord> s_classes;
std::vector<t_symbol*> s_class_order;   // table order: first seen first
t_fourcc s_types[64];
short s_numtypes = 0;
t_class* s_protoxxx = nullptr;
std::map<t_symbol*, t_symbol*> s_default_templates;

void patcher_types() {
    // Filled on first need. While the count is still zero the next call asks again, so an early
    // call that gets no types does not settle the matter.
    if (!s_numtypes) typelist_make(s_types, 1, &s_numtypes);
}

bool is_patcher_kind(t_fourcc type) {
    patcher_types();
    for (short i = 0; i < s_numtypes; ++i)
        if (s_types[i] == type) return true;
    return false;
}

constexpr const char* kProtoSuffix = ".kelproto";

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    // The comparison is strict, so a name that is nothing but the suffix does not count:
    // ".kelproto" gives false and "a.kelproto" gives true. A prototype name cut this way therefore
    // has at least one character.
    return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

std::string stripped(const char* file) {
    // This suffix is cut by length before the file format code is asked, because that code is
    // handed just the patcher types. "dim.kelproto" becomes "dim".
    if (ends_with(file, kProtoSuffix)) return std::string(file, std::strlen(file) - std::strlen(kProtoSuffix));
    char n[MAX_PATH_CHARS];
    strncpy_zero(n, file, sizeof n);
    patcher_types();
    fileformat_stripsuffix(n, s_types, s_numtypes);
    return n;
}

// Files (type, name) of a folder, folders included.
std::vector<std::pair<t_fourcc, std::string>> entries_of(short folder) {
    std::vector<std::pair<t_fourcc, std::string>> out;
    // The folder is read to the end and closed before the list is returned, so callers can recurse
    // into it, rename its files or remove it while they loop. Folder 0 and a folder that can't be
    // opened both give an empty list, the same answer as a folder with nothing in it.
    t_folderstate* f = folder ? path_openfolder(folder) : nullptr;
    if (!f) return out;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(f, &type, name, 0)) out.emplace_back(type, name);
    path_closefolder(f);
    return out;
}

short subfolder(short parent, const char* name) {
    short out = 0;
    // A zero parent gives zero, so calls can be nested without a test at each level: if "Packages"
    // is missing, the lookup inside it fails too.
    if (!parent || path_getpath(parent, name, &out) != 0) return 0;
    return out;
}

// The user's folder of that name inside the user's Kel folder, made when missing.
short user_folder(const char* name) {
    short kel = path_userkelfolder();
    if (!kel) return 0;
    // Creation is tried only after the lookup fails. Zero stands for a missing Kel folder as well
    // as for a failed creation, so callers test the result before using it.
    short f = subfolder(kel, name);
    if (!f && path_createfolder(kel, name, &f) != 0) return 0;
    return f;
}

// Files left in the old shared location move into the user's folder.
void fixup(short user, const char* oldname) {
    short shared = path_systemkelfolder();
    short old = subfolder(subfolder(subfolder(shared, "Packages"), "Kel"), oldname);
    if (!old || !user) return;
    path_forgetseen();   // the old folders go
    for (auto& [type, name] : entries_of(old)) {
        char from[MAX_PATH_CHARS], to[MAX_PATH_CHARS];
        // Subfolders are not moved, nor are files whose path can't be made. They stay behind and
        // so keep the old folder from being removed below.
        if (type == kFolder || path_toabsolutesystempath(old, name.c_str(), from) != 0 ||
            path_toabsolutesystempath(user, name.c_str(), to) != 0)
            continue;
        if (path_exists(user, name.c_str())) continue;   // nothing the user has is replaced
        // A rename that fails leaves the file in the old folder. Nothing is lost, and the next
        // call tries it again.
        std::rename(from, to);
    }
    short kel = subfolder(subfolder(shared, "Packages"), "Kel");
    // The folder is listed a second time, after the moves, so it goes only when they really
    // emptied it. rmdir refuses a folder with contents, which also covers entries that the listing
    // did not report.
    if (entries_of(old).empty()) {
        char p[MAX_PATH_CHARS];
        if (path_toabsolutesystempath(old, "", p) == 0) ::rmdir(p);
    }
    if (kel && path_folder_is_essentially_empty(kel)) {
        char p[MAX_PATH_CHARS];
        if (path_toabsolutesystempath(kel, "", p) == 0) ::rmdir(p);
    }
}

void prototype_fixup(short user) { fixup(user, "object-prototypes"); }
void templates_fixup(short user) { fixup(user, "templates"); }

void scan_class_folder(ClassRecord& r, short folder, kelfiles::FolderWalk& walk, int depth) {
    for (auto& [type, name] : entries_of(folder)) {
        if (type == kFolder) {
            // The walk is asked before going down, and a refusal skips the whole subfolder. The
            // depth given to the walk and the one given to the recursion must be the same number,
            // or the walk's idea of the level drifts from the real one.
            if (walk.enter(folder, name.c_str(), depth + 1)) scan_class_folder(r, subfolder(folder, name.c_str()), walk, depth + 1);
            continue;
        }
        // Dictionary prototypes are patcher documents under a suffix of their own.
        if (!is_patcher_kind(type) && !ends_with(name, kProtoSuffix)) continue;
        t_symbol* pname = sym(stripped(name.c_str()).c_str());
        // A name is taken once per class and the first file found keeps it. With "a.kelproto" in
        // two folders of one class, the one in the folder added earlier is used. This check also
        // lets the same folder be scanned again without adding doubles.
        if (std::any_of(r.entries.begin(), r.entries.end(), [&](const auto& e) { return e->name == pname; })) continue;
        // The entry keeps the subfolder the file was found in, not the class folder, and the file
        // name with its suffix, since the two together are what the read functions need to open
        // it.
        r.entries.push_back(std::make_unique<t_prototype>(t_prototype{sym(name.c_str()), pname, folder}));
    }
}

void add_class_folder(const std::string& classname, short folder) {
    if (!folder) return;
    t_symbol* c = sym(classname.c_str());
    auto it = s_classes.find(c);
    if (it == s_classes.end()) {
        it = s_classes.emplace(c, ClassRecord{c, {}, {}}).first;
        s_class_order.push_back(c);
    }
    ClassRecord& r = it->second;
    if (std::find(r.folders.begin(), r.folders.end(), folder) == r.folders.end()) r.folders.push_back(folder);
    // All folders of the class are scanned again, in the order they were added, each with a fresh
    // walk. Files already known are skipped by name, so a new folder can add entries but can't
    // displace earlier ones.
    for (short f : r.folders) {
        kelfiles::FolderWalk walk("prototypes");
        if (walk.enter(f, 0)) scan_class_folder(r, f, walk, 0);
    }
}

void prototype_gather(short folder) {
    for (auto& [type, name] : entries_of(folder)) {
        if (type != kFolder) continue;
        short sub = subfolder(folder, name.c_str());
        if (!sub) continue;
        // These two folders group classes one level further down: "kel/dial" and a top-level
        // "dial" both feed the class "dial". Other folders are taken as classes themselves, and
        // loose files at the top are passed over.
        if (name == "kel" || name == "k4r") {
            for (auto& [t2, n2] : entries_of(sub))
                if (t2 == kFolder) add_class_folder(n2, subfolder(sub, n2.c_str()));
        } else {
            add_class_folder(name, sub);
        }
    }
}

// Accepts a message and does nothing with it. prototype_init5 binds an object with this method to
// the symbol "#XXX", so messages sent there end quietly.
void* protoxxx_anything(t_object*, t_symbol*, long, t_atom*) { return nullptr; }

t_prototype* find_entry(t_symbol* classname, t_symbol* name) {
    auto in = [&](ClassRecord& r) -> t_prototype* {
        for (auto& e : r.entries)
            if (e->name == name) return e.get();
        return nullptr;
    };
    // With a class, just that class is searched, and an unknown class gives null. Without one, the
    // classes are tried in the order they were first seen and the first match wins. Names are
    // compared as interned symbols, so the caller must pass one made by gensym.
    if (classname) {
        auto it = s_classes.find(classname);
        return it == s_classes.end() ? nullptr : in(it->second);
    }
    for (t_symbol* c : s_class_order)
        if (t_prototype* e = in(s_classes[c])) return e;
    return nullptr;
}

// ---- templates ----
std::vector<short> template_folders() {
    std::vector<short> out;
    auto add = [&](short f) {
        if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    };
    // The order is the precedence: templates_find stops at the first folder holding the file, so a
    // template in the user's folder hides one of the same name in a package. Zeros and repeated
    // folders are dropped by add.
    add(templates_getlibrarypath());
    add(subfolder(path_systemkelfolder(), "Templates"));
    t_linklist* l = packages_createsubpathlist("templates", 1);
    // The search path is consulted only when the packages offer no folder at all.
    if (!linklist_getsize(l)) {
        short own = 0;
        if (path_sysnameinpath("templates", &own) == 0) add(own);
    }
    for (long i = 0; i < (long)linklist_getsize(l); ++i) add((short)(intptr_t)linklist_getindex(l, i));
    object_free(l);
    return out;
}

std::string template_file(const char* name) {
    std::string n = name ? name : "";
    if (n.find(".kelpat") == std::string::npos) n += ".kelpat";
    return n;
}

bool plain_name(const std::string& n) {
    // A slash would let a name such as "../x" lead out of the templates folder, so it is refused
    // both when finding and when saving.
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

const char* const kCopyList[] = {"defrect", "locked_bgcolor", "editing_bgcolor", "bglocked", "openinpresentation",
                                 "default_fontsize", "default_fontface", "default_fontname", "gridonopen", "gridsize",
                                 "gridsnaponopen", "statusbarvisible", "toolbarvisible", "lefttoolbarpinned",
                                 "toptoolbarpinned", "righttoolbarpinned", "bottomtoolbarpinned",
                                 "toolbars_unpinned_last_save", "tallnewobj", "boxanimatetime", "enablehscroll",
                                 "enablevscroll", "devicewidth", "style", "showrootpatcherontab", "objectsnaponopen",
                                 "subpatcher_template", "default_bgcolor", "rect"};

bool in_copy_list(t_symbol* key) {
    // Built on the first call and kept. It holds symbols, not text, so the test for each key of a
    // dictionary is a pointer lookup.
    static const std::set<t_symbol*> names = [] {
        std::set<t_symbol*> s;
        for (const char* n : kCopyList) s.insert(gensym(n));
        return s;
    }();
    return names.count(key) != 0;
}

t_symbol* target_attribute(t_symbol* key) {
    // One step only, not a chain: "default_bgcolor" ends as "bgcolor" and is not carried on to
    // "locked_bgcolor". A key without an entry keeps its own name.
    static const std::map<std::string, const char*> renames = {{"default_bgcolor", "bgcolor"},
                                                               {"bgcolor", "locked_bgcolor"},
                                                               {"default_fontname", "fontname"},
                                                               {"default_fontface", "fontface"},
                                                               {"default_fontsize", "fontsize"}};
    auto it = renames.find(key->s_name);
    return it == renames.end() ? key : sym(it->second);
}

// Patcher-level values the patcher keeps in its record rather than as attributes;
// false for keys it does not keep there.
bool set_field(t_jpatcher* p, t_dictionary* d, t_symbol* key) {
    t_atom_long l = 0;
    double f = 0;
    t_symbol* s = nullptr;
    const std::string k = key->s_name;
    static const std::map<std::string, char _jpatcher::*> chars = {
        {"bglocked", &_jpatcher::bglocked}, {"openinpresentation", &_jpatcher::openinpresentation},
        {"statusbarvisible", &_jpatcher::statusbarvisible}, {"toolbarvisible", &_jpatcher::toolbarvisible},
        {"lefttoolbarpinned", &_jpatcher::lefttoolbarpinned}, {"toptoolbarpinned", &_jpatcher::toptoolbarpinned},
        {"righttoolbarpinned", &_jpatcher::righttoolbarpinned}, {"bottomtoolbarpinned", &_jpatcher::bottomtoolbarpinned},
        {"toolbars_unpinned_last_save", &_jpatcher::toolbars_unpinned_last_save}, {"tallnewobj", &_jpatcher::tallnewobj},
        {"enablehscroll", &_jpatcher::enablehscroll}, {"enablevscroll", &_jpatcher::enablevscroll},
        {"showrootpatcherontab", &_jpatcher::showrootpatcherontab}, {"objectsnaponopen", &_jpatcher::objectsnaponopen}};
    if (k == "gridonopen" || k == "gridsnaponopen") {
        // Saved as 2 for on and 1 for off.
        if (dictionary_getlong(d, key, &l) != 0) return true;
        (k == "gridonopen" ? p->gridonopen : p->gridsnaponopen) = l == 2 ? 1 : 0;
        return true;
    }
    if (auto it = chars.find(k); it != chars.end()) {
        // True is returned even when the value can't be read, here and in the branches below. It
        // means the key belongs to the record, so the caller does not go on to treat it as an
        // attribute; the field keeps what it had.
        if (dictionary_getlong(d, key, &l) == 0) p->*(it->second) = l ? 1 : 0;
        return true;
    }
    if (k == "default_fontsize") {
        // Sizes outside the open range 0 to 1000 are ignored: 12 is taken, 0 and 1000 are not.
        if (dictionary_getfloat(d, key, &f) == 0 && f > 0 && f < 1000) p->fontsize = f;
        return true;
    }
    if (k == "default_fontface") {
        if (dictionary_getlong(d, key, &l) == 0 && l >= 0 && l <= 3) p->fontface = (long)l;
        return true;
    }
    if (k == "default_fontname" || k == "style" || k == "subpatcher_template") {
        if (dictionary_getsym(d, key, &s) == 0 && s)
            (k == "default_fontname" ? p->fontname : k == "style" ? p->style : p->subpatcher_template) = s;
        return true;
    }
    if (k == "rect" || k == "defrect") {
        // The window of a new patcher opens on its rectangle.
        long ac = 0;
        t_atom* av = nullptr;
        // Four numbers are needed, and the last two must be above zero. A saved 100 100 0 300 is
        // ignored and the patcher keeps the rectangle it has.
        if (dictionary_getatoms(d, key, &ac, &av) == 0 && ac >= 4 && atom_getfloat(av + 2) > 0 && atom_getfloat(av + 3) > 0)
            (k == "rect" ? p->rect : p->defrect) =
                t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        return true;
    }
    if (k == "gridsize") {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(d, key, &ac, &av) == 0 && ac >= 2) {
            p->gridsize[0] = atom_getfloat(av);
            p->gridsize[1] = atom_getfloat(av + 1);
        }
        return true;
    }
    return false;
}

// The menu the templates were last listed in: its item records, its folders, its command.
t_hashtab* s_template_records = nullptr;
std::vector<short> s_template_folders;
t_jcommand* s_templates_command = nullptr;

// A new untitled patcher that takes the template's attributes before it is shown, so
// its window opens with the template's place, grid and colours.
t_jpatcher* new_from_template(const char* file, short folder) {
    t_dictionary* d = nullptr;
    if (dictionary_read(file, folder, &d) != 0 || !d) {
        error("can't read template %s", file);
        return nullptr;
    }
    auto* p = (t_jpatcher*)object_new_typed(sym("nobox"), sym("jpatcher"), 0, nullptr);
    if (p) {
        templates_applyattributesfrompatcherdictionary(p, d);
        p->name = jwind_nextuntitled ? jwind_nextuntitled() : sym("Untitled");
        p->locked = 0;
        // The window is asked for only if the patcher has such a method. It comes after the
        // attributes, name and lock state are set, and the loadbang follows it.
        if (zgetfn((t_object*)p, sym("vis"))) object_method(p, sym("vis"));
        jpatcher_loadbang(p);
    }
    // Released also when no patcher could be made; by now the values needed have been applied.
    object_free(d);
    return p;
}

void* kel_listtemplates(t_object*, t_jmenu* menu, t_jcommand* command) {
    templates_enumerate(menu, command);
    return nullptr;
}

// "template" carries the chosen item of the templates menu: its text, then its id. Both
// answer the new patcher.
void* kel_template(t_object*, t_symbol*, long ac, t_atom* av) {
    // The records exist only once templates_enumerate has listed the menu, so "listtemplates" has
    // to come before "template". The item's text in the first atom is not used; the id in the
    // second one picks the file.
    if (ac < 2 || atom_gettype(av + 1) != A_LONG || !s_template_records) return nullptr;
    t_symbol* name = nullptr;
    short folder = 0;
    if (jmenu_enumerate_getfile(s_template_records, atom_getlong(av + 1), nullptr, &name, &folder, nullptr) != 0 || !name)
        return nullptr;
    return new_from_template(name->s_name, folder);
}

void* kel_templatebyname(t_object*, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM) return nullptr;
    char file[MAX_PATH_CHARS];
    short folder = 0;
    if (templates_find(atom_getsym(av)->s_name, file, &folder) != 0) {
        error("template %s not found", atom_getsym(av)->s_name);
        return nullptr;
    }
    return new_from_template(file, folder);
}

} // namespace

extern "C" {

KEL_API short prototype_getsavepath(void) {
    short f = user_folder("Prototypes");
    if (f) prototype_fixup(f);
    return f;
}

KEL_API void prototype_init5(void) {
    if (s_prototypes_done) return;
    // Set before the work starts, so a call made during the scan returns at once, and a scan that
    // found no folders is not repeated.
    s_prototypes_done = true;
    short user = prototype_getsavepath();
    // The application's own folder, looked for once: the packages' list takes it as its first.
    short own = 0;
    if (path_sysnameinpath("object-prototypes", &own) != 0) own = 0;
    t_linklist* l = packages_createsubpathlist("object-prototypes", own);
    std::vector<short> folders;
    for (long i = 0; i < (long)linklist_getsize(l); ++i) folders.push_back((short)(intptr_t)linklist_getindex(l, i));
    object_free(l);
    bool has_own = own && !folders.empty() && folders[0] == own;
    // The user's folder goes after the application's and before the packages'. A list of own, A, B
    // becomes own, user, A, B; without the application's folder, A, B becomes user, A, B. As the
    // first file of a name wins, this order is also the precedence.
    if (user && std::find(folders.begin(), folders.end(), user) == folders.end())
        folders.insert(folders.begin() + (has_own ? 1 : 0), user);
    if (folders.empty()) return;
    if (!s_protoxxx) {
        s_protoxxx = class_new("protoxxx", nullptr, nullptr, long(sizeof(t_object)), nullptr, 0);
        class_addmethod(s_protoxxx, (method)(void*)protoxxx_anything, "anything", A_GIMME, 0);
        class_register(sym("nobox"), s_protoxxx);
        gensym("#XXX")->s_thing = object_alloc(s_protoxxx);
    }
    patcher_types();
    for (size_t i = 0; i < folders.size(); ++i) {
        prototype_gather(folders[i]);
        // The application's own prototypes are not ordinary files to find by name; without
        // them the first folder is the user's or a package's, which stays.
        if (i == 0 && has_own) path_removesearchfolder(folders[i], 1);
    }
}

KEL_API t_prototype* prototype_getnamed(t_symbol* classname, t_symbol* name) {
    // A null class gives null here, while the two readers below take it as a search through every
    // class. The entry still belongs to the table, so the caller must not free it.
    return classname ? find_entry(classname, name) : nullptr;
}

KEL_API long prototype_getdictionary(t_symbol* classname, t_symbol* name, t_dictionary** dict) {
    // Cleared first, so a caller that ignores the result finds null after a failed lookup. An
    // entry without the prototype suffix is refused; prototype_getbinbuf makes no such test.
    if (dict) *dict = nullptr;
    t_prototype* e = find_entry(classname, name);
    if (!e || !dict || !std::strstr(e->filename->s_name, ".kelproto") || !path_exists(e->folder, e->filename->s_name))
        return -1;
    return dictionary_read(e->filename->s_name, e->folder, dict);
}

KEL_API long prototype_getbinbuf(t_symbol* classname, t_symbol* name, t_binbuf** out) {
    t_prototype* e = find_entry(classname, name);
    if (!e || !out) return -1;
    *out = binbuf_new();
    // Once created, the binbuf is the caller's to free, even when this read fails. If no entry is
    // found, the caller's pointer is left untouched.
    return binbuf_read(*out, e->filename->s_name, e->folder, 0);
}

KEL_API void prototype_getclassnames(long* count, t_symbol*** names) {
    *count = long(s_class_order.size());
    *names = nullptr;
    // With no classes the array is null and the count zero. Otherwise the caller owns the array,
    // but the symbols in it are shared.
    if (!*count) return;
    *names = (t_symbol**)sysmem_newptr(long(sizeof(t_symbol*) * s_class_order.size()));
    std::copy(s_class_order.begin(), s_class_order.end(), *names);
}

KEL_API short templates_getlibrarypath(void) {
    short f = user_folder("Templates");
    if (f) templates_fixup(f);
    return f;
}

KEL_API void templates_getfilenames(long* count, t_symbol*** names) {
    *count = 0;
    *names = nullptr;
    std::vector<t_symbol*> found;
    for (short f : template_folders())
        for (auto& [type, name] : entries_of(f)) {
            if (type == kFolder || !is_patcher_kind(type)) continue;
            char full[MAX_PATH_CHARS];
            if (path_topathname(f, name.c_str(), full) == 0) cpost("appending file %s\n", full);
            found.push_back(sym(stripped(name.c_str()).c_str()));
        }
    if (found.empty()) return;
    std::sort(found.begin(), found.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    // Put in after the sort so that it is always at index 0. When no template is found the
    // function has already returned, and the list is null rather than holding just this item.
    found.insert(found.begin(), gensym_tr("<none>"));
    for (size_t i = 0; i < found.size(); ++i) cpost("name %ld is %s\n", (long)i, found[i]->s_name);
    *names = (t_symbol**)sysmem_newptr(long(sizeof(t_symbol*) * found.size()));
    std::copy(found.begin(), found.end(), *names);
    *count = long(found.size());
}

KEL_API t_symbol* templates_getdefaultname(t_symbol* ns) {
    auto it = s_default_templates.find(ns ? ns : sym("box"));
    return it == s_default_templates.end() ? sym("") : it->second;
}

KEL_API void templates_setdefaultname(t_symbol* name, t_symbol* ns) {
    if (!name || name == gensym_tr("<none>")) name = sym("");
    s_default_templates[ns ? ns : sym("box")] = name;
}

KEL_API long templates_find(const char* name, char* path, short* folder) {
    std::string file = template_file(name);
    if (!plain_name(file)) return -1;
    // Written before the search, so a well-formed name leaves its file name here even when the
    // result is -1. The buffer must hold MAX_PATH_CHARS.
    if (path) strncpy_zero(path, file.c_str(), MAX_PATH_CHARS);
    for (short f : template_folders())
        if (path_exists(f, file.c_str())) {
            if (folder) *folder = f;
            return 0;
        }
    return -1;
}

KEL_API void templates_applyattributesfrompatcherdictionary(t_jpatcher* p, t_dictionary* d) {
    t_object* inner = nullptr;
    if (!p || !d || dictionary_getdictionary(d, sym("patcher"), &inner) != 0 || !inner) return;
    auto* pd = (t_dictionary*)inner;
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys_ordered(pd, &n, &keys);
    for (long i = 0; i < n; ++i) {
        t_symbol* key = keys[i];
        bool saved = object_attr_get(p, key) && object_attr_attr_getlong(p, key, sym("save"));
        bool style = object_attr_get(p, key) && object_attr_isstyleattr((t_object*)p, key);
        // A key is taken if it is on the list, if the patcher has it as a saved or style
        // attribute, or if its name contains "bgfillcolor". Other keys of the template's patcher,
        // such as its contents, are left alone.
        if (!in_copy_list(key) && !saved && !style && !std::strstr(key->s_name, "bgfillcolor")) continue;
        // The record is tried before the attributes, so a key that set_field claims never reaches
        // the renaming below.
        if (set_field(p, pd, key)) continue;
        t_symbol* attr = target_attribute(key);
        if (object_attr_get(p, attr)) dictionary_getattribute(pd, key, attr, (t_object*)p);
    }
    dictionary_freekeys(pd, n, keys);
    jpatcher_toolbarmods_fromdictionary(p, pd);
    jpatcher_definestylesfromdictionary((t_object*)p, pd, nullptr);
}

KEL_API void templates_applyattributes(t_jpatcher* p, const char* name) {
    char file[MAX_PATH_CHARS];
    short folder = 0;
    if (templates_find(name, file, &folder) != 0) return;
    t_dictionary* d = nullptr;
    if (dictionary_read(file, folder, &d) != 0 || !d) return;
    templates_applyattributesfrompatcherdictionary(p, d);
    object_free(d);
}

KEL_API long templates_savepatcher(t_jpatcher* p, const char* name, long makedefault) {
    short folder = templates_getlibrarypath();
    if (!folder) {
        error("%s: can't create templates folder", name ? name : "");
        return -1;
    }
    if (!name || !*name) {
        error("can't create template with a blank name");
        return -1;
    }
    std::string file = template_file(name);
    // The name is one file in the templates folder, never a path elsewhere.
    if (!plain_name(file) || file.size() > 512) {
        error("can't create template named %s", name);
        return -1;
    }
    t_dictionary* top = dictionary_new();
    // A null patcher counts as an error here, which is why the patcher can be used without a test
    // once the file is written. The default is changed only after a successful write.
    long err = p ? jpatcher_appendtodictionary(p, top) : -1;
    if (!err) err = dictionary_write(top, file.c_str(), folder);
    object_free(top);
    if (err) return -1;
    if (makedefault) templates_setdefaultname(sym(name), p->classnamespace);
    return 0;
}

KEL_API void templates_enumerate(t_jmenu* menu, t_jcommand* command) {
    s_template_folders = template_folders();
    if (!s_template_folders.empty()) {
        // Ids from an earlier listing mean nothing after this, because kel_template looks them up
        // in the new table.
        if (s_template_records) object_free(s_template_records);
        s_template_records = hashtab_new(0);
        bool first = true;
        for (short f : s_template_folders) {
            // The first folder replaces what the menu lists; the others add to it.
            jmenu_enumerate_path(menu, command, f, first ? 1 | 2 : 1 | 2 | 8, nullptr, 1, s_template_records, "templates");
            first = false;
            // The command may be null, and a folder already watched is not added twice when the
            // menu is listed again.
            if (command && !jcommand_iswatchingpath(command, f)) jcommand_watchpath(command, f, 0);
        }
    }
    s_templates_command = command;
}

KEL_API void templates_linkcommands(t_class* c) {
    if (!c) return;
    class_addmethod(c, (method)(void*)kel_listtemplates, "listtemplates", A_CANT, 0);
    class_addmethod(c, (method)(void*)kel_template, "template", A_GIMME, 0);
    class_addmethod(c, (method)(void*)kel_templatebyname, "templatebyname", A_GIMME, 0);
}

// Templates give no patcher of their own: callers then make an ordinary new one.
KEL_API t_jpatcher* templates_load(const char* path, short folder) { return nullptr; }
KEL_API t_jpatcher* templates_loaddefault(t_symbol* classnamespace) { return nullptr; }

} // extern "C"

// The "default_template" preference and its choices are the templates'.
static const bool g_prefs_hooks_set = [] {
    t_prefs_hooks* h = prefs_hooks();
    h->template_default = templates_getdefaultname;
    h->template_setdefault = templates_setdefaultname;
    h->template_names = templates_getfilenames;
    return true;
}();
