// The style library: factory styles, the user's and the packages' style folders, and a
// patcher's local styles; the style menu's rows and what a choice means; merging styles
// that arrive with pasted or loaded patchers.
#include "prefs/kel_style.h"
#include "prefs/style_impl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "data/linklist.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_dictfile.h"
#include "prefs/kel_prefs_hooks.h"
#include "prefs/kel_translation.h"
#include "files/kel_folderwalk.h"

using namespace kelstyle;
namespace fs = std::filesystem;

namespace {

// Reads style files from folders into the shared, factory and hidden tables, and offers their
// names together with a patcher's own styles as menu rows. A row's id is a position in a name list
// sorted by this comparison, so style_handlemenu rebuilds the same lists to turn an id back into a
// name. Choosing a library style copies it into the patcher through style_merge, which compares
// and renames where names clash. Factory styles are read late: style_restorelibrary just marks
// them as wanted, and the code that lists them calls ensure_factory_styles first.
bool by_name(t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; }

// With filter set, keeps just the keys whose owner, split off by style_unhash, is context; a null
// context picks the library's. The key's plain name stands in when a style has no name of its own.
// Sorting makes a name's index repeatable as long as the table does not change, which the menu ids
// rely on.
std::vector<t_symbol*> table_names(t_hashtab* h, t_object* context, bool filter) {
    std::vector<t_symbol*> out;
    long n = 0;
    t_symbol** keys = nullptr;
    if (!h || hashtab_getkeys(h, &n, &keys) != 0 || !keys) return out;
    for (long i = 0; i < n; ++i) {
        void* p = nullptr;
        t_symbol* plain = style_unhash(keys[i], &p);
        if (filter && p != (void*)context) continue;
        t_object* s = nullptr;
        if (hashtab_lookup(h, keys[i], &s) == 0 && s) out.push_back(((t_style*)s)->name ? ((t_style*)s)->name : plain);
    }
    sysmem_freeptr(keys);
    std::sort(out.begin(), out.end(), by_name);
    return out;
}

// An empty list gives null, not a zero-length block. The caller frees the array with
// sysmem_freeptr; the symbols in it are not owned.
t_symbol** to_array(const std::vector<t_symbol*>& v) {
    if (v.empty()) return nullptr;
    auto** a = (t_symbol**)sysmem_newptr((long)(sizeof(t_symbol*) * v.size()));
    if (a) std::copy(v.begin(), v.end(), a);
    return a;
}

// Collects rows in display order. The second field is the row's kind: 0 for an item, 1 for a
// separator, 2 for a header. Separators and headers carry id 0.
struct MenuBuilder {
    std::vector<t_style_menurow> rows;
    void item(long id, t_symbol* text, bool checked) { rows.push_back({id, 0, (char)checked, text}); }
    void separator() { rows.push_back({0, 1, 0, gensym("")}); }
    void header(const char* text) { rows.push_back({0, 2, 0, gensym_tr(text)}); }
};

t_object* patcher_of(t_object* x) { return style_context(x); }

// Floats match when they differ by less than 0.001, so 0.5 equals 0.5004 but not 0.502. Any other
// pair, a float against an integer included, is left to atom_equal.
bool same_value(long n1, t_atom* v1, long n2, t_atom* v2) {
    if (n1 != n2) return false;
    for (long i = 0; i < n1; ++i) {
        if (v1[i].a_type == A_FLOAT && v2[i].a_type == A_FLOAT) {
            if (std::fabs(v1[i].a_w.w_float - v2[i].a_w.w_float) >= 0.001) return false;
        } else if (!atom_equal(v1 + i, v2 + i)) {
            return false;
        }
    }
    return true;
}

} // namespace

namespace {
// Goes through the folder and, by recursion, its subfolders. Whether a style goes to the hidden
// table depends on the name of the folder directly around it and just for factory folders; the
// mark is worked out anew for each subfolder, not passed down.
void load_styles(short path, long factory, long hidden, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return;
    t_fourcc type = 0;
    char name[512];
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == KEL_FOURCC_S("fold")) {
            short sub = 0;
            if (walk.enter(path, name, depth + 1) && path_getpath(path, name, &sub) == 0 && sub)
                load_styles(sub, factory, factory && std::strcmp(name, STYLE_HIDDEN_FOLDER) == 0, walk, depth + 1);
            continue;
        }
        if (!std::strstr(name, ".kelstyle")) continue;
        t_dictionary* d = nullptr;
        if (dictionary_read(name, path, &d) != 0 || !d) continue;
        t_style* s = style_fromdictionary(d);
        object_free(d);
        if (!s) continue;
        t_hashtab* h = factory ? (hidden ? s_hidden : s_factory) : s_shared;
        t_object* old = nullptr;
        // The old entry goes first, so among files that give the same style name the one read last
        // wins. The order in which folders are loaded therefore matters.
        if (hashtab_lookup(h, s->name, &old) == 0 && old) hashtab_delete(h, s->name);
        hashtab_store(h, s->name, (t_object*)s);
    }
    path_closefolder(f);
}
} // namespace

namespace {
// The mutex is recursive because the loading thread can come back into ensure_factory_styles while
// it holds the lock; loading tells it to return at once. The flag pending stays true during the
// load, so other threads wait at the lock and do not use half-filled tables.
struct FactoryStyles {
    std::recursive_mutex mu;
    std::atomic<bool> pending{false};
    bool loading = false;
};
FactoryStyles& factory_state() {
    static FactoryStyles* f = new FactoryStyles;   // used until the process ends
    return *f;
}
} // namespace

void kelstyle::factory_styles_wanted() { factory_state().pending.store(true, std::memory_order_release); }

void kelstyle::ensure_factory_styles() {
    FactoryStyles& f = factory_state();
    // Cheap exit for the usual case. The acquire pairs with the release store at the end, so a
    // thread that sees false here also sees the tables that load filled.
    if (!f.pending.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> g(f.mu);
    // Reading a style may look another up: the reading thread goes on.
    if (!f.pending.load(std::memory_order_relaxed) || f.loading) return;
    f.loading = true;
    short factory = 0;
    if (path_sysnameinpath("styles", &factory) == 0 && factory) style_loadstylesfromfolder(factory, 1, 0);
    f.loading = false;
    // Cleared even if no folder was found, so a failed search is not repeated until
    // factory_styles_wanted is called again.
    f.pending.store(false, std::memory_order_release);
}

// When ensure_factory_styles itself makes this call, the nested call below finds loading set and
// returns, so the two do not recurse without end.
KEL_API void style_loadstylesfromfolder(short path, long factory, long hidden) {
    // Factory styles read later replace the library's own of the same name, as they did.
    if (factory) ensure_factory_styles();
    kelfiles::FolderWalk walk("styles");
    if (walk.enter(path, 0)) load_styles(path, factory, hidden, walk, 0);
}

KEL_API void style_fixup(short path) {
    char sys[1024];
    char dest[1024];
    short root = path_systemkelfolder();
    if (!root || path_toposix(root, sys) != 0 || path_toposix(path, dest) != 0) return;
    kelstyle::fixup_from(sys, dest);
}

// Moves what it can and leaves the rest: file errors go to ec and the loop carries on with the
// next entry.
void kelstyle::fixup_from(const std::string& sys, const std::string& dest) {
    std::error_code ec;
    fs::path kel = fs::path(sys) / "Packages" / "Kel";
    fs::path old = kel / "styles";
    // symlink_status does not follow links, so a styles folder that is itself a link fails the
    // directory test; a linked Kel folder is turned away as well.
    if (!fs::is_directory(fs::symlink_status(old, ec)) || fs::is_symlink(fs::symlink_status(kel, ec))) return;
    path_forgetseen();   // the old folders go
    // Only regular files directly inside the old folder move; links are left alone.
    for (const auto& e : fs::directory_iterator(old, ec)) {
        fs::file_status st = fs::symlink_status(e.path(), ec);
        if (!fs::is_regular_file(st)) continue;
        fs::path target = fs::path(dest) / e.path().filename();
        // A file already in dest wins. The old one then stays where it is, which also keeps the
        // old folder alive below.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        fs::rename(e.path(), target, ec);
        // A rename cannot cross volumes, so a copy is tried next. The source is removed just after
        // a copy without error, otherwise the style could be lost.
        if (ec) {
            fs::copy_file(e.path(), target, ec);
            if (!ec) fs::remove(e.path(), ec);
        }
    }
    // Removes a directory just when it is empty, so files and links left behind survive.
    fs::remove(old, ec);
    bool empty = true;
    for (const auto& e : fs::directory_iterator(kel, ec)) {
        std::string n = e.path().filename().string();
        if (n != ".DS_Store") empty = false;
    }
    // remove_all is needed because a folder holding nothing but .DS_Store counts as empty here,
    // and a plain remove would refuse it.
    if (empty) fs::remove_all(kel, ec);
}

// Looks for the styles folder in the preferences and creates it if needed. Returns 0 when there is
// no preferences folder or the creation fails.
KEL_API short style_prefslibrarypath(void) {
    short prefs = 0;
    if (preferences_path("", 1, &prefs) != 0 || !prefs) return 0;
    short sub = 0;
    if (path_getpath(prefs, "styles", &sub) == 0 && sub) return sub;
    if (path_createfolder(prefs, "styles", &sub) == 0) return sub;
    return 0;
}

// More than a getter: it may create the Styles folder, and each successful call also runs
// style_fixup to bring over old files. The preferences' folder is used when the user folder is
// missing or cannot hold one. 0 means that neither worked.
KEL_API short style_getlibrarypath(void) {
    short user = path_userkelfolder();
    short lib = 0;
    if (user) {
        if ((path_getpath(user, "Styles", &lib) != 0 || !lib) && path_createfolder(user, "Styles", &lib) != 0) lib = 0;
    }
    if (!lib) lib = style_prefslibrarypath();
    if (lib) style_fixup(lib);
    return lib;
}

KEL_API void style_restorelibrary(void) {
    factory_styles_wanted();
    // The user's library is read first whatever the packages answer (a list that cannot be
    // made, in safe mode, would leave it out), then the packages' folders.
    short lib = style_getlibrarypath();
    if (lib) style_loadstylesfromfolder(lib, 0, 0);
    // The hook is optional; without it the packages are skipped.
    t_linklist* (*folders)(const char*, long) = prefs_hooks()->package_folders;
    if (t_linklist* l = folders ? folders("styles", 0) : nullptr) {
        for (long i = 0, n = (long)linklist_getsize(l); i < n; ++i)
            if (short f = (short)(intptr_t)linklist_getindex(l, i); f && f != lib) style_loadstylesfromfolder(f, 0, 0);
        object_free(l);
    }
    // Read last, so its styles replace those of the same name from the user's library and the
    // packages.
    if (short prefs = style_prefslibrarypath()) style_loadstylesfromfolder(prefs, 0, 0);
}

// With a context just that patcher's own styles are listed, without one the library's. A patcher
// that has no style table gives count 0, a null array and no error. The caller frees the array.
KEL_API t_kel_err style_getnames(t_object* x, long* count, t_symbol*** names) {
    if (!count || !names) return KEL_ERR_NULLPTR;
    t_object* context = style_context(x);
    std::vector<t_symbol*> v;
    if (context) {
        t_object* t = nullptr;
        if (object_obex_lookup(context, syms().styletab, &t) == 0 && t) v = table_names((t_hashtab*)t, context, true);
    } else {
        v = table_names(s_shared, nullptr, true);
    }
    *count = (long)v.size();
    *names = to_array(v);
    return KEL_ERR_NONE;
}

// A style with a parent reads like "Warm (based on Base)". The title points into one static buffer
// that the next call overwrites, so callers must use or copy it first, as style_getmenu does with
// gensym.
KEL_API t_kel_err style_menutitle(t_object* x, t_symbol* name, const char** title) {
    static char buf[600];
    if (!name || !title) return KEL_ERR_NULLPTR;
    t_style* s = style_lookup(x, name);
    if (s && s->parentstyle && s->parentstyle != syms().empty)
        std::snprintf(buf, sizeof buf, "%s (%s %s)", name->s_name, str_tr("based on"), s->parentstyle->s_name);
    else
        std::snprintf(buf, sizeof buf, "%s", name->s_name);
    *title = buf;
    return KEL_ERR_NONE;
}

// Ids are base combined by OR with 1 for no style, 2000 up for local, 4000 up for library and 6000
// up for factory styles. The bits of base must not overlap these numbers, and style_handlemenu
// expects the id without base. With one local style A, no library styles and factory style F as
// current, the rows are No Style, separator, header, A, header, F, so row is 5 and section is 2.
// Row stays -1 when nothing is checked.
KEL_API t_style_menu* style_getmenu(t_object* x, t_symbol* current, long base, long* row, long* section) {
    if (!x) return nullptr;
    if (row) *row = -1;
    if (section) *section = 0;
    bool empty = !current || current == syms().empty;
    MenuBuilder m;
    bool nostyle = false;
    long sections = 0;
    // Runs before each section that has entries but adds its rows once, so they come first
    // whichever section that is, and a menu without any styles has no rows at all.
    auto no_style = [&] {
        if (nostyle) return;
        if (empty && row) *row = (long)m.rows.size();
        m.item(base | 1, gensym_tr("No Style"), empty);
        m.separator();
        nostyle = true;
    };
    long n = 0;
    t_symbol** names = nullptr;
    style_getnames(x, &n, &names);
    if (n > 0) {
        no_style();
        m.header("Local Styles:");
        ++sections;
        for (long i = 0; i < n; ++i) {
            const char* title = nullptr;
            style_menutitle(nullptr, names[i], &title);
            bool checked = names[i] == current;
            if (checked && row) *row = (long)m.rows.size();
            if (checked && section) *section = 1;
            m.item(base | (2000 + i), gensym(title), checked);
        }
    }
    sysmem_freeptr(names);
    style_getnames(nullptr, &n, &names);
    if (n > 0) {
        no_style();
        m.header("Library Styles:");
        ++sections;
        for (long i = 0; i < n; ++i) {
            const char* title = nullptr;
            style_menutitle(nullptr, names[i], &title);
            // Library rows are not checked, even if the name equals current: a choice here becomes
            // a style of the patcher, which the local section shows.
            m.item(base | (4000 + i), gensym(title), false);
        }
    }
    sysmem_freeptr(names);
    // The factory table is filled on demand, so it must be loaded before its names are taken.
    ensure_factory_styles();
    std::vector<t_symbol*> factory = table_names(s_factory, nullptr, false);
    if (!factory.empty()) {
        no_style();
        m.header("Factory Styles:");
        ++sections;
        for (size_t i = 0; i < factory.size(); ++i) {
            bool checked = factory[i] == current;
            if (checked && row) *row = (long)m.rows.size();
            if (checked && section) *section = sections;
            m.item(base | (6000 + (long)i), factory[i], checked);
        }
    }
    auto* menu = (t_style_menu*)sysmem_newptrclear(sizeof(t_style_menu));
    if (!menu) return nullptr;
    menu->count = (long)m.rows.size();
    if (menu->count) {
        menu->rows = (t_style_menurow*)sysmem_newptr((long)(sizeof(t_style_menurow) * m.rows.size()));
        if (menu->rows) std::copy(m.rows.begin(), m.rows.end(), menu->rows);
    }
    return menu;
}

// Frees the row array and the menu block. The row texts are symbols and are not freed.
KEL_API void style_menu_free(t_style_menu* m) {
    if (!m) return;
    sysmem_freeptr(m->rows);
    sysmem_freeptr(m);
}

// Turns an id back into a name by range and position: 4003 is the fourth library name. The tables
// must not have changed since the menu was built, or the position means another style. Ids from 0
// to 1999 give the empty name; a negative id or a position past the end is an error and leaves
// name untouched.
KEL_API t_kel_err style_handlemenu(t_object* x, long id, t_symbol** name) {
    if (!name) return KEL_ERR_NULLPTR;
    if (id < 0) return KEL_ERR_GENERIC;
    long n = 0;
    t_symbol** names = nullptr;
    t_kel_err err = KEL_ERR_NONE;
    if (id >= 6000) {
        ensure_factory_styles();
        std::vector<t_symbol*> f = table_names(s_factory, nullptr, false);
        if (id - 6000 < (long)f.size()) *name = f[(size_t)(id - 6000)];
        else err = KEL_ERR_GENERIC;
    } else if (id >= 4000) {
        style_getnames(nullptr, &n, &names);
        if (id - 4000 < n) {
            *name = names[id - 4000];
            // This may replace the name, for example by "Warm-1", so the caller must apply the
            // name it gets back and not the one shown in the menu.
            style_merge(x, name);
        } else {
            err = KEL_ERR_GENERIC;
        }
    } else if (id >= 2000) {
        style_getnames(x, &n, &names);
        if (id - 2000 < n) *name = names[id - 2000];
        else err = KEL_ERR_GENERIC;
    } else {
        *name = syms().empty;
    }
    sysmem_freeptr(names);
    return err;
}

// Tries "Warm-1", then "Warm-2" and so on until the context's table has no such entry. Without a
// table the first candidate is taken. The name must not be null, and nothing is reserved: it stays
// free until a style is stored.
KEL_API t_symbol* style_uniquename(t_object* x, t_symbol* name) {
    t_hashtab* h = style_gethashtab(style_context(x), 0);
    for (long i = 1;; ++i) {
        char buf[300];
        std::snprintf(buf, sizeof buf, "%s-%ld", name->s_name, i);
        t_symbol* candidate = gensym(buf);
        t_object* found = nullptr;
        if (!h || hashtab_lookup(h, style_hash(x, candidate), &found) != 0 || !found) return candidate;
    }
}

// Compares the multi setting and the values but not the names or parents, so a renamed copy can
// still be equal. Two null styles are equal, one null is not.
KEL_API long style_equal(t_style* a, t_style* b) {
    if (!a || !b) return a == b;
    if (a->multi != b->multi) return 0;
    long na = 0, nb = 0;
    t_symbol **ka = nullptr, **kb = nullptr;
    dictionary_getkeys(a->values, &na, &ka);
    dictionary_getkeys(b->values, &nb, &kb);
    std::vector<t_symbol*> va(ka, ka + na), vb(kb, kb + nb);
    if (ka) dictionary_freekeys(a->values, na, ka);
    if (kb) dictionary_freekeys(b->values, nb, kb);
    std::sort(va.begin(), va.end(), by_name);
    std::sort(vb.begin(), vb.end(), by_name);
    // Symbols are unique per text, so after sorting by name comparing the pointers is enough.
    if (va != vb) return 0;
    for (t_symbol* attr : va) {
        t_object *pa = nullptr, *pb = nullptr;
        dictionary_getdictionary(a->values, attr, &pa);
        dictionary_getdictionary(b->values, attr, &pb);
        if (!pa || !pb) return 0;
        long ea = 0, eb = 0;
        t_symbol **kea = nullptr, **keb = nullptr;
        dictionary_getkeys((t_dictionary*)pa, &ea, &kea);
        dictionary_getkeys((t_dictionary*)pb, &eb, &keb);
        std::vector<t_symbol*> sa(kea, kea + ea), sb(keb, keb + eb);
        if (kea) dictionary_freekeys((t_dictionary*)pa, ea, kea);
        if (keb) dictionary_freekeys((t_dictionary*)pb, eb, keb);
        if (ea != eb) return 0;
        std::sort(sa.begin(), sa.end(), by_name);
        std::sort(sb.begin(), sb.end(), by_name);
        for (size_t i = 0; i < sa.size(); ++i) {
            // Each read starts with room for four atoms on the stack; a pointer that comes back
            // changed is a separate block and is freed below.
            t_atom bufa[4], bufb[4];
            long ca = 4, cb = 4;
            t_atom *va4 = bufa, *vb4 = bufb;
            long ra = style_getvalueof(a, attr, attr, sa[i], &ca, &va4, nullptr);
            long rb = style_getvalueof(b, attr, attr, sb[i], &cb, &vb4, nullptr);
            bool eq;
            // Two failed reads match when they failed with the same error.
            if (ra != 0 || rb != 0) eq = ra == rb;
            else if (ca != cb) eq = false;
            else if (ca == 4) {
                eq = true;
                // Colours are compared in steps of 1/255: 0.5 and 0.501 both round to 128 and
                // match, while 0.51 gives 130 and differs.
                for (int k = 0; k < 4; ++k)
                    if (std::lround(atom_getfloat(va4 + k) * 255) != std::lround(atom_getfloat(vb4 + k) * 255)) eq = false;
            } else if (ca == 1 && va4[0].a_type == A_OBJ && vb4[0].a_type == A_OBJ) {
                eq = true;
            } else {
                eq = ca >= 1 && atom_equal(va4, vb4);
            }
            if (va4 != bufa) sysmem_freeptr(va4);
            if (vb4 != bufb) sysmem_freeptr(vb4);
            if (!eq) return 0;
        }
    }
    return 1;
}

// With clone the target's values are thrown away and replaced; without it the source is merged in
// attribute by attribute. With an asker the source's ancestors are merged too, nearest first.
KEL_API void style_copy_internal(t_object* asker, t_style* source, t_style* target, long clone) {
    if (!source || !target || source == target) return;
    if (clone) {
        if (target->values) object_free(target->values);
        target->values = dictionary_clone(source->values);
    } else {
        long n = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys_ordered(source->values, &n, &keys) == 0) {
            for (long i = 0; i < n; ++i) {
                t_object* per = nullptr;
                if (dictionary_getdictionary(source->values, keys[i], &per) != 0 || !per) continue;
                t_object* tper = nullptr;
                if (dictionary_getdictionary(target->values, keys[i], &tper) != 0 || !tper) {
                    // The target gets its own copy of the attribute's dictionary, so later changes
                    // to it do not reach the source.
                    dictionary_appenddictionary(target->values, keys[i], (t_object*)dictionary_clone((t_dictionary*)per));
                    continue;
                }
                dictionary_copyunique((t_dictionary*)tper, (t_dictionary*)per);
            }
            dictionary_freekeys(source->values, n, keys);
        }
    }
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(target->values, &n, &keys) == 0) {
        // Marks the attributes in the target as held by it, which copying the dictionaries alone
        // does not do.
        for (long i = 0; i < n; ++i) inheritab_setflag((t_object*)target, keys[i], STYLE_FLAG_HELD, 1, 0);
        dictionary_freekeys(target->values, n, keys);
    }
    if (asker) {
        // Ancestors are copied too, as far as the depth limit.
        t_style* s = source;
        for (int depth = 0; depth < STYLE_MAX_DEPTH; ++depth) {
            t_object* parent = nullptr;
            if (style_getparent(s, asker, &parent) != 0 || !parent || parent == (t_object*)target ||
                parent == (t_object*)source)
                break;
            // The null asker keeps the nested call from walking the ancestors again, as this loop
            // does that; clone 0 keeps what was gathered so far.
            style_copy_internal(nullptr, (t_style*)parent, target, 0);
            s = (t_style*)parent;
        }
    }
}

// Brings a library style into x's patcher. With no library style of that name nothing happens. An
// equal local style is reused; a different one keeps its name, and the library's copy is stored
// under a new one, which is returned in name.
KEL_API void style_merge(t_object* x, t_symbol** name) {
    if (!x || !name || !*name) return;
    t_style* L = style_lookup(x, *name);
    t_style* G = style_lookup(nullptr, *name);
    if (!G) return;
    if (L && L != G) {
        if (style_equal(L, G)) {
            *name = L->name;
            return;
        }
        *name = style_uniquename(x, *name);
    } else if (L == G && style_context(x)) {
        // The patcher has no table of its own yet: the library style itself was found.
    }
    t_style* s = style_new(*name);
    if (!s) return;
    // Copies just the style's own values. Inheritance is kept by copying the parent's name below,
    // not by flattening the ancestors.
    style_copy_internal(nullptr, G, s, 1);
    s->multi = G->multi;
    s->parentstyle = G->parentstyle;
    style_store(patcher_of(x), s);
}

// A style already found under the same name is kept and the new one is freed; conflict is set to 1
// just when their contents differ. Otherwise the new style is handed to the patcher's table.
KEL_API void style_mergetopatcher(t_object* patcher, t_dictionary* d, long* conflict) {
    if (conflict) *conflict = 0;
    t_style* s = style_fromdictionary(d);
    if (!s) return;
    t_style* found = style_lookup(patcher, s->name);
    if (found && found->name == s->name) {
        if (conflict && !style_equal(found, s)) *conflict = 1;
        object_free(s);
        return;
    }
    style_store(patcher, s);
}

// Gives the box the style stylename while keeping the look described by d. If d has a red bgcolor
// and stylename a blue one, the box ends with stylename and a red bgcolor set on itself.
KEL_API void style_applydifferences(t_object* patcher, t_object* box, t_symbol* stylename, t_dictionary* d) {
    if (!patcher || !box || !d) return;
    t_style* tmp = style_fromdictionary(d);
    if (!tmp) return;
    t_symbol* original = tmp->name;
    // A unique name keeps the temporary style from colliding with one the patcher already has
    // under the original name.
    tmp->name = symbol_unique();
    style_store(patcher, tmp);
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getstylenames(box, &n, &names);
    // The differences are applied after the comparisons: assigning the style again for
    // the next attribute would make the values already set inherited once more.
    std::vector<std::pair<t_symbol*, std::vector<t_atom>>> differ;
    for (long i = 0; i < n; ++i) {
        long c1 = 0, c2 = 0;
        t_atom *v1 = nullptr, *v2 = nullptr;
        object_attr_setsym(box, syms().style, tmp->name);
        object_attr_getvalueof(box, names[i], &c1, &v1);
        // Assigned second in each round, so the box is left with stylename, not the temporary
        // style, when the loop ends.
        object_attr_setsym(box, syms().style, stylename);
        object_attr_getvalueof(box, names[i], &c2, &v2);
        // The value under the temporary style is the one kept, copied because v1 is freed at the
        // end of the round.
        if (c1 > 0 && !same_value(c1, v1, c2, v2)) differ.emplace_back(names[i], std::vector<t_atom>(v1, v1 + c1));
        sysmem_freeptr(v1);
        sysmem_freeptr(v2);
    }
    sysmem_freeptr(names);
    for (auto& [attr, atoms] : differ) object_attr_setvalueof(box, attr, (long)atoms.size(), atoms.data());
    (void)original;
    t_hashtab* h = style_gethashtab(patcher, 0);
    // Taken out last, when the box no longer names it and its values have been copied.
    hashtab_delete(h, style_hash(patcher, tmp->name));
}
