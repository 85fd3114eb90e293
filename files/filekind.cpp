// File kinds: named categories of files, their suffix and type pairs, parents
// and children chosen by folder name, and icon files.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <cstddef>
#include <vector>
#include "files/files_internal.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_saturate.h"

using namespace kelfiles;

// A kind is an object of the "filekind" class, so that its fields read as attributes.
struct _filekind {
    // The object header stays the first member, so the pointer object_alloc returns can be cast
    // straight to the struct.
    t_object ob;
    t_symbol* name;
    // At most one parent. filekind_addchild is the place that changes it, and it keeps this
    // pointer and the parent's children list in step.
    _filekind* parent;
    t_atom_long showextension;
    t_symbol* definedfolder;
    // Borrowed pointers in the order they were added. The list itself belongs to the kind; the
    // kinds in it belong to the table in Kinds.
    std::vector<_filekind*>* children;
    // Suffix and type pairs in the order filekind_add got them. A pair added twice stands here
    // twice.
    std::vector<std::pair<t_symbol*, t_symbol*>>* suffixes;
    t_symbol* iconfile;
    void* icon;   // loaded on first use, released with the kind
};

namespace {

t_filekind_iconload_fn g_icon_load = nullptr;
t_filekind_iconref_fn g_icon_ref = nullptr;
t_filekind_iconrelease_fn g_icon_release = nullptr;
short g_iconfolder = 0;

// "fileicons" inside the "interfaces" folder of the search path, kept once found.
short icon_folder() {
    // Zero means not found yet. A failed search is not remembered, so each call looks again until
    // both folders are there.
    if (g_iconfolder) return g_iconfolder;
    short interfaces = 0, icons = 0;
    if (path_sysnameinpath("interfaces", &interfaces) == 0 && path_getpath(interfaces, "fileicons", &icons) == 0) g_iconfolder = icons;
    return g_iconfolder;
}

using Kind = _filekind;
t_class* g_filekind_class = nullptr;

// Hands one symbol to the caller of an attribute getter. When atom_alloc cannot provide room,
// nothing is written to the atom and the getter reports out of memory.
t_kel_err give_sym(long* ac, t_atom** av, t_symbol* v) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return KEL_ERR_OUTOFMEM;
    atom_setsym(*av, v);
    return KEL_ERR_NONE;
}
// The struct holds a pointer to the parent, so the attribute needs a getter that turns it into a
// name. A kind without a parent reads as the empty symbol.
t_kel_err get_parent(Kind* k, t_attr*, long* ac, t_atom** av) { return give_sym(ac, av, k->parent ? k->parent->name : gensym("")); }
// The folder name is looked up in the search path at each read and the id is not kept, so the
// answer follows changes to the search path.
t_kel_err get_definedpath(Kind* k, t_attr*, long* ac, t_atom** av) {
    short path = 0;
    // The reset to 0 keeps whatever a failed lookup may have left in path from being reported as
    // an id.
    if (k->definedfolder && k->definedfolder->s_name[0] && path_sysnameinpath(k->definedfolder->s_name, &path) != 0) path = 0;
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != 0) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, path);
    return KEL_ERR_NONE;
}
// Folds every nonzero value to 1, as filekind_define does for its own argument. A set without
// atoms keeps the present value.
t_kel_err set_showextension(Kind* k, t_attr*, long ac, t_atom* av) {
    if (ac > 0) k->showextension = atom_getlong(av) ? 1 : 0;
    return KEL_ERR_NONE;
}
// Runs through object_free as the class's free method. It deletes the two vectors but not the
// kinds that children points to, since filekind_shutdown frees those one by one.
void* filekind_free(Kind* k) {
    if (k->icon && g_icon_release) g_icon_release(k->icon);
    k->icon = nullptr;
    delete k->children;
    delete k->suffixes;
    k->children = nullptr;
    k->suffixes = nullptr;
    return nullptr;
}

void register_class() {
    // make_kind calls this too, so a kind can be made before filekind_initclass has run. The
    // global is set last, which means a failed class_new is simply tried again next time.
    if (g_filekind_class) return;
    t_class* c = class_new("filekind", nullptr, (method)(void*)filekind_free, long(sizeof(Kind)), nullptr, 0);
    if (!c) return;
    t_symbol* sym = gensym("symbol");
    t_symbol* lng = gensym("long");
    class_addattr(c, attr_offset_new("name", sym, 0, nullptr, nullptr, long(offsetof(Kind, name))));
    // The offset is 0 because get_parent works out the value itself; there is no symbol field to
    // read.
    class_addattr(c, attr_offset_new("parent", sym, ATTR_FLAG_READONLY, (method)(void*)get_parent, nullptr, 0));
    class_addattr(c, attr_offset_new("showextension", lng, 0, nullptr, (method)(void*)set_showextension, long(offsetof(Kind, showextension))));
    class_addattr(c, attr_offset_new("definedfoldername", sym, 0, nullptr, nullptr, long(offsetof(Kind, definedfolder))));
    class_addattr(c, attr_offset_new("iconfile", sym, 0, nullptr, nullptr, long(offsetof(Kind, iconfile))));
    class_addattr(c, attr_offset_new("definedpath", lng, ATTR_FLAG_READONLY, (method)(void*)get_definedpath, nullptr, 0));
    class_register(gensym("nobox"), c);
    g_filekind_class = c;
}

struct Kinds {
    // Owns the kinds; typemap only points to them. The key is the symbol pointer, which works
    // because gensym gives one pointer for one spelling.
    std::unordered_map<t_symbol*, Kind*> table;
    std::map<std::string, Kind*> typemap;   // "suff_%s/type_%s" -> first claimer (ordered for the dump)
};

Kinds* g_kinds = nullptr;
// Recursive because filekind_define holds it while calling filekind_addchild, which locks it
// again. A plain mutex would hang there.
std::recursive_mutex g_kinds_mu;

// Takes no lock itself, so the caller must hold g_kinds_mu, as it must for find_kind and
// make_kind. After a shutdown the next call starts an empty table.
Kinds& kinds() {
    if (!g_kinds) g_kinds = new Kinds;
    return *g_kinds;
}

Kind* find_kind(t_symbol* name) {
    if (!name) return nullptr;
    auto it = kinds().table.find(name);
    return it == kinds().table.end() ? nullptr : it->second;
}

Kind* make_kind(t_symbol* name) {
    // Asking for a name twice gives the same kind with its fields as they are, so filekind_add and
    // filekind_define may come in either order and build on each other.
    if (Kind* k = find_kind(name)) return k;
    register_class();
    auto* k = g_filekind_class ? static_cast<Kind*>(object_alloc(g_filekind_class)) : nullptr;
    if (!k) return nullptr;
    // object_alloc knows only the size given to class_new and runs no C++ constructor for the
    // fields. That is why the vectors are made with new and held by pointer.
    k->children = new std::vector<Kind*>;
    k->suffixes = new std::vector<std::pair<t_symbol*, t_symbol*>>;
    k->name = name;
    k->definedfolder = gensym("");
    char icon[600];
    // The default icon file follows from the name: a kind called audio gets audio_icon.png.
    // filekind_iconfileforname can replace it.
    snprintf(icon, sizeof icon, "%s_icon.png", name->s_name);
    k->iconfile = gensym(icon);
    kinds().table[name] = k;
    return k;
}

// Suffix txt with type TEXT gives suff_txt/type_TEXT, and a null symbol counts as empty text.
// Stored and looked-up keys are both built here, so both are cut at the same 255 characters.
std::string key_of(t_symbol* suffix, t_symbol* type) {
    char key[256];
    snprintf(key, sizeof key, "suff_%s/type_%s", suffix ? suffix->s_name : "", type ? type->s_name : "");
    return key;
}

} // namespace

KEL_API void filekind_initclass(void) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    register_class();
    kinds();
}

KEL_API void filekind_shutdown(void) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    if (!g_kinds) return;
    // The kinds still point to one another here, but filekind_free follows neither parent nor
    // children, so the order of freeing does not matter. Pointers handed out by filekind_find end
    // with this call.
    for (auto& [n, k] : g_kinds->table) object_free(k);
    delete g_kinds;
    g_kinds = nullptr;
}

KEL_API void filekind_add(t_symbol* kind, t_symbol* suffix, t_symbol* type) {
    if (!kind || !suffix || !type) return;
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    Kind* k = make_kind(kind);
    if (!k) return;
    std::string key = key_of(suffix, type);
    // The first kind to claim a pair keeps it. If kind a and then kind b add the same pair,
    // lookups give a, while b still lists the pair for filekind_getfiletypes.
    if (!kinds().typemap.count(key)) kinds().typemap[key] = k;
    k->suffixes->push_back({suffix, type});
}

KEL_API void filekind_define(void* receiver, t_symbol* s, long argc, t_atom* argv) {
    if (argc < 1 || !argv || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym || !argv[0].a_w.w_sym->s_name[0]) return;
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    Kind* k = make_kind(argv[0].a_w.w_sym);
    if (!k) return;
    // The bound leaves out an attribute name that has no value after it. A recognised pair moves
    // on by two, an unknown word by one, so its value is then looked at as a possible attribute
    // and skipped in turn.
    for (long i = 1; i + 1 < argc; ++i) {
        if (argv[i].a_type != A_SYM) continue;
        const char* attr = argv[i].a_w.w_sym->s_name;
        const t_atom& v = argv[i + 1];
        if (!strcmp(attr, "@parent") && v.a_type == A_SYM) {
            // The parent must have been made earlier: an unknown name gives null here, and
            // filekind_addchild ignores that.
            filekind_addchild(find_kind(v.a_w.w_sym), k);
            ++i;
        } else if (!strcmp(attr, "@showextension")) {
            long n = v.a_type == A_LONG ? long(v.a_w.w_long) : v.a_type == A_FLOAT ? kel_saturate<long>(v.a_w.w_float) : 0;
            k->showextension = n ? 1 : 0;
            ++i;
        } else if (!strcmp(attr, "@folder") && v.a_type == A_SYM) {
            k->definedfolder = v.a_w.w_sym;
            ++i;
        }
    }
}

KEL_API void filekind_addchild(t_filekind* parent, t_filekind* child) {
    if (!parent || !child || parent == child) return;
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    // A kind cannot become its own ancestor.
    for (Kind* a = parent; a; a = a->parent)
        if (a == child) return;
    // Leaving the old list first keeps a child in one list only. Adding a child to its present
    // parent again moves it to the end, which matters because kind_of_file takes the first child
    // that fits.
    if (child->parent) {
        auto& c = *child->parent->children;
        c.erase(std::remove(c.begin(), c.end(), child), c.end());
    }
    child->parent = parent;
    auto& c = *parent->children;
    if (std::find(c.begin(), c.end(), child) == c.end()) c.push_back(child);
}

KEL_API void filekind_dump(void) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    post_line("current kind mappings:");
    for (auto& [key, k] : kinds().typemap) post_line(" %s -> %s", key.c_str(), k->name->s_name);
}

// Looks up the exact pair and nothing more. The folder is not known here, so the answer is the
// kind that claimed the pair, not a child chosen by folder name.
KEL_API long filekind_suffixtokindname(t_symbol* suffix, t_symbol* type, t_symbol** kindname) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    auto it = kinds().typemap.find(key_of(suffix, type));
    if (it == kinds().typemap.end()) {
        if (kindname) *kindname = gensym("");
        return -1;
    }
    if (kindname) *kindname = it->second->name;
    return 0;
}

KEL_API long filekind_gettypeandsuffix(const char* name, short path, t_symbol** type, t_symbol** suffix) {
    if (!name) return -1;
    t_fourcc t = 0;
    t_symbol* tsym = gensym("");
    if (fileformat_filetype(name, path, &t, nullptr, 0, 1) && t) tsym = fileformat_filetypetosym(t);
    char suf[256] = "";
    // A known type picks the suffix first. The one in the file's name is used only when the type
    // is unknown or yields none.
    if (t) fileformat_typesuffix(name, suf, &t, 1);
    if (!suf[0]) {
        char plain[MAX_PATH_CHARS];
        fileformat_suffix(name, plain);
        // Lower case because typemap keys compare byte by byte.
        snprintf(suf, sizeof suf, "%s", lower(plain).c_str());
    }
    if (type) *type = tsym;
    if (suffix) *suffix = gensym(suf);
    return 0;
}

namespace {
// The type and suffix pair selects a kind; then the folders above the file may narrow it to one of
// that kind's direct children.
Kind* kind_of_file(const char* name, short path) {
    t_symbol* type = nullptr;
    t_symbol* suffix = nullptr;
    filekind_gettypeandsuffix(name, path, &type, &suffix);
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    auto it = kinds().typemap.find(key_of(suffix, type));
    if (it == kinds().typemap.end()) return nullptr;
    Kind* k = it->second;
    if (!k->children->empty() && path != -1) {
        std::string folder = posix_of(path);
        // Tries the file's own folder and up to three above it, nearest first. For a file in
        // /x/sounds/old, a child defined for sounds is found at the second step.
        for (int level = 0; level < 4 && !folder.empty() && folder != "/"; ++level) {
            std::string last = folder.substr(folder.rfind('/') + 1);
            for (Kind* c : *k->children)
                if (c->definedfolder && c->definedfolder->s_name[0] && last == c->definedfolder->s_name) return c;
            size_t slash = folder.rfind('/');
            // From /x the next step is the root, which ends the loop.
            folder = slash == 0 ? "/" : folder.substr(0, slash);
        }
    }
    return k;
}
} // namespace

// The kind stays the property of the table: the caller must not free it. On failure the output is
// set to null.
KEL_API long filekind_getobj(const char* name, short path, t_filekind** kind) {
    Kind* k = name ? kind_of_file(name, path) : nullptr;
    if (kind) *kind = k;
    return k ? 0 : -1;
}

KEL_API t_filekind* filekind_find(t_symbol* name) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    return find_kind(name);
}

KEL_API long filekind_getname(const char* name, short path, t_symbol** kindname) {
    Kind* k = name ? kind_of_file(name, path) : nullptr;
    if (k) {
        if (kindname) *kindname = k->name;
        return 0;
    }
    // A caller that only wants a label may ignore the result code, since a file without a kind
    // still gets a name here.
    if (kindname) *kindname = (name && path_namesfolder(path, name, 0)) ? gensym("folder") : gensym("file");
    return -1;
}

KEL_API long filekind_getname_fromfilename(const char* name, t_fourcc type, t_symbol** kindname) {
    // Set first, so that each early return below leaves a usable answer.
    if (kindname) *kindname = gensym("file");
    if (!name) return -1;
    char suf[MAX_PATH_CHARS];
    fileformat_suffix(name, suf);
    std::string lsuf = lower(suf);
    // A suffix with a known type wins over the type passed in. Otherwise the passed type is used
    // along with its first suffix, so the pair looked up is a matching one.
    t_fourcc t = lsuf.empty() ? 0 : fileformat_suffixtotype(gensym(lsuf.c_str()));
    if (!t) {
        if (!type) return -1;
        t = type;
        t_symbol* first = fileformat_typetofirstsuffix(t);
        if (!first || !first->s_name[0]) return -1;
        lsuf = first->s_name;
    }
    t_symbol* k = nullptr;
    // The answer goes to a local first, because a failed lookup writes the empty symbol and would
    // wipe out the default name.
    if (filekind_suffixtokindname(gensym(lsuf.c_str()), fileformat_filetypetosym(t), &k) != 0) return -1;
    if (kindname) *kindname = k;
    return 0;
}

// Gives one code per pair, so a type that was added with two suffixes comes twice. An unknown kind
// is an error; a kind without pairs succeeds with a count of 0 and no array.
KEL_API long filekind_getfiletypes(t_symbol* kind, long* count, t_fourcc** types, char* alloc) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    if (count) *count = 0;
    if (types) *types = nullptr;
    if (alloc) *alloc = 0;
    Kind* k = find_kind(kind);
    if (!k) return -1;
    if (k->suffixes->empty()) return 0;
    if (count) *count = long(k->suffixes->size());
    if (types) {
        *types = (t_fourcc*)sysmem_newptr(long(sizeof(t_fourcc) * k->suffixes->size()));
        for (size_t i = 0; i < k->suffixes->size(); ++i) (*types)[i] = fileformat_symtofiletype((*k->suffixes)[i].second);
        if (alloc) *alloc = 1;
    }
    return 0;
}

KEL_API void filekind_iconfileforname(t_symbol* kind, t_symbol* file) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    if (Kind* k = find_kind(kind)) k->iconfile = file;
}

KEL_API void filekind_seticonhooks(t_filekind_iconload_fn load, t_filekind_iconref_fn reference, t_filekind_iconrelease_fn release) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    // Icons kept from the previous loader go back to it.
    if (g_kinds)
        for (auto& [n, k] : g_kinds->table) {
            if (k->icon && g_icon_release) g_icon_release(k->icon);
            k->icon = nullptr;
        }
    // The hooks change only after the loop, which still needs the old release function.
    g_icon_load = load;
    g_icon_ref = reference;
    g_icon_release = release;
}

KEL_API void* filekind_nametoicon(t_symbol* kind) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    // Without a loader or an icon folder there is no icon, even for a known kind.
    if (!g_icon_load) return nullptr;
    short folder = icon_folder();
    if (!folder) return nullptr;
    Kind* k = find_kind(kind);
    if (!k) {
        // An unknown kind's icon is loaded for the caller alone.
        char file[MAX_FILENAME_CHARS];
        int n = snprintf(file, sizeof file, "%s_icon.png", kind && kind->s_name[0] ? kind->s_name : "bogus");
        // A name that does not fit is refused, since the cut name would stand for a different
        // file.
        if (n < 0 || size_t(n) >= sizeof file) return nullptr;
        return g_icon_load(file, folder);
    }
    // A load that gives null leaves the field empty, so the next call tries again.
    if (!k->icon && k->iconfile && k->iconfile->s_name[0]) k->icon = g_icon_load(k->iconfile->s_name, folder);
    if (!k->icon) return nullptr;
    // The kind keeps its own hold on the icon; the hook supplies the one for the caller.
    return g_icon_ref ? g_icon_ref(k->icon) : k->icon;
}

// An unknown kind gives null here, whereas filekind_getparent and filekind_getdefinedfoldername
// answer with the empty symbol.
KEL_API t_symbol* filekind_geticonfile(t_symbol* kind) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    Kind* k = find_kind(kind);
    return k ? k->iconfile : nullptr;
}

KEL_API t_symbol* filekind_getparent(t_symbol* kind) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    Kind* k = find_kind(kind);
    return k && k->parent ? k->parent->name : gensym("");
}

KEL_API t_symbol* filekind_getdefinedfoldername(t_symbol* kind) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    Kind* k = find_kind(kind);
    return k ? k->definedfolder : gensym("");
}

KEL_API long filekind_getshowextension(t_symbol* kind) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    Kind* k = find_kind(kind);
    return k ? k->showextension : 0;
}

KEL_API long filekind_getnames(long* count, t_symbol*** names) {
    std::lock_guard<std::recursive_mutex> g(g_kinds_mu);
    std::vector<t_symbol*> v;
    for (auto& [n, k] : kinds().table) v.push_back(n);
    // The table is unordered, so the names are sorted by bytes to give the same list each time.
    std::sort(v.begin(), v.end(), [](t_symbol* a, t_symbol* b) { return strcmp(a->s_name, b->s_name) < 0; });
    if (count) *count = long(v.size());
    if (names) {
        *names = v.empty() ? nullptr : (t_symbol**)sysmem_newptr(long(sizeof(t_symbol*) * v.size()));
        for (size_t i = 0; i < v.size(); ++i) (*names)[i] = v[i];
    }
    return 0;
}
