// The project object: its record, the six categories, its messages and attributes,
// creation, freeing and the notifications it handles.
#include "projects/kel_archives.h"
#include "projects/project_internal.h"
#include "projects/kel_projectview.h"
#include "projects/kel_dependencylist.h"

#include "data/kel_charset.h"
#include "data/linklist.h"
#include "files/kel_files_hooks.h"
#include "prefs/kel_prefs_hooks.h"
#include "projects/kel_packages.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "kernel/kel_util.h"
#include "prefs/kel_translation.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "files/kel_folderwalk.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

using namespace kelproject;

namespace {

// Turns a project record into a kernel class and carries it from creation to its queued free.
// Setters and messages that alter the record usually end by asking for a save through
// project_savelater, and view refreshes wait in a queue behind project_update. The category table
// decides by file kind which list an item joins, and a category's place in the table is its index
// in the item lists. project_init fills the class before publishing it in s_class, from where
// project_new takes it to allocate. When a window or patcher closes, project_notify queues the
// project's free only if neither kind is left open.
#define ACCESS(fn) ((method)(void (*)(void))(fn))

// Made with the first project or its look-up by name, on any thread: known before it can be found.
std::atomic<t_class*> s_class{nullptr};

// One row of the table that sorts files by kind. A kind fits when it is in accepted, or any is
// set, and it is not in refused; refusal wins over both.
struct Category {
    t_symbol* name;
    std::vector<t_symbol*> accepted;   // empty: any kind
    std::vector<t_symbol*> refused;
    // This flag is what opens a category to unlisted kinds. An empty accepted list alone matches
    // nothing, because holds finds no entry in it.
    bool any;
};
// Built on first use and kept until project_shutdown. Pointers handed out by category_kinds point
// into it and die with it.
std::vector<Category>* s_categories = nullptr;

// Interned symbols, one per spelling, which is what lets holds compare pointers instead of text.
std::vector<t_symbol*> syms(std::initializer_list<const char*> names) {
    std::vector<t_symbol*> v;
    for (const char* n : names) v.push_back(gensym(n));
    return v;
}

// The order of the rows is a contract: a row's position is the category index, and impl(x)->items
// is indexed with the same number. Patchers are 0, media 1, and the catch-all is 5. Moving a row
// would make lookups by kind read another category's items.
void build_categories() {
    if (s_categories) return;
    s_categories = new std::vector<Category>{
        {sym("patchers"), syms({"patcher", "helpfile", "clipping", "snippetfile", "kelforrovi"}), {}, false},
        {sym("media"), syms({"audiofile", "moviefile", "imagefile", "vectorimagefile", "material", "model"}), {}, false},
        {sym("code"), syms({"javascript", "shader", "pass", "java", "lua", "vormplk", "vormdsp"}), {}, false},
        {sym("data"), syms({"textfile", "xmlfile", "json", "kelsnapshot"}), {}, false},
        {sym("externals"), syms({"object"}), {}, false},
        {sym("other"), {},
         syms({"patcher", "helpfile", "vormplk", "vormdsp", "audiofile", "moviefile", "imagefile", "vectorimagefile",
               "javascript", "shader", "pass", "java", "lua", "vormplk", "vormdsp", "textfile", "xmlfile", "json",
               "material", "model", "collective", "kelsnapshot", "object"}),
         true},
    };
}

} // namespace

// Lends the two lists without copying them, so the caller must not free or change them. An index
// outside the table gives false and leaves both out pointers untouched.
bool kelproject::category_kinds(long index, const std::vector<t_symbol*>** accepted, const std::vector<t_symbol*>** refused) {
    build_categories();
    if (index < 0 || index >= (long)s_categories->size()) return false;
    *accepted = &(*s_categories)[(size_t)index].accepted;
    *refused = &(*s_categories)[(size_t)index].refused;
    return true;
}

namespace {

// Pointer comparison is enough because both sides come from the symbol table. The lists hold at
// most a few dozen entries, so a plain scan serves.
bool holds(const std::vector<t_symbol*>& v, t_symbol* s) {
    for (t_symbol* e : v)
        if (e == s) return true;
    return false;
}

t_project* proj(t_object* x) { return reinterpret_cast<t_project*>(x); }

// Has the shape a queue element calls. Setters that need the view to change at once call it
// directly instead of going through project_update.
void viewupdate_run(t_project* x) { project_do_update_projectview(x); }
void save_run(t_project* x) { project_save(x); }

// The user's home folder, a volume root or a Desktop folder is no place for a project.
bool bad_location(const std::string& posix) {
    // Trailing slashes go first, or the last component would be empty: "/Users/me/Desktop/"
    // becomes "/Users/me/Desktop" and is refused for its last part. The loop keeps one character,
    // so "/" itself survives to be tested.
    std::string p = posix;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || p == "/") return true;
    size_t slash = p.rfind('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    // Only the last component counts. A project in "/Users/me/Desktop/Show" is accepted, since its
    // own folder is "Show".
    if (last.empty() || last == "Desktop") return true;
    const char* home = std::getenv("HOME");
    if (home && *home) {
        char real[PATH_MAX];
        // HOME may lead through a symbolic link, so its resolved form is compared. When it can't
        // be resolved the plain value is used, and when HOME is unset or empty this test is
        // skipped.
        std::string h = realpath(home, real) ? real : home;
        while (h.size() > 1 && h.back() == '/') h.pop_back();
        if (h == p) return true;
    }
    return false;
}

// ---- attributes ----

t_kel_err put_long(long* ac, t_atom** av, t_atom_long v) {
    // The caller may bring its own atom; only without one is a new atom allocated and handed over
    // through av. On failure ac keeps its old value, so nobody reads an atom that isn't there.
    if (!*av || *ac < 1) {
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setlong(*av, v);
    return KEL_ERR_NONE;
}
// Same contract as put_long, with a symbol as the value.
t_kel_err put_sym(long* ac, t_atom** av, t_symbol* s) {
    if (!*av || *ac < 1) {
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setsym(*av, s);
    return KEL_ERR_NONE;
}
// A missing argument counts as 0, so a flag set without a value is switched off.
long arg_long(long ac, t_atom* av) { return ac > 0 && av ? (long)atom_getlong(av) : 0; }

// The field is a template argument, so each flag gets its own plain getter that fits the attribute
// table without a lookup at run time.
template <char _project::*F>
t_kel_err flag_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_long(ac, av, proj(x)->*F); }
template <char _project::*F>
t_kel_err flag_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Flags are stored as 0 or 1 whatever number comes in: 7 is kept as 1.
    proj(x)->*F = arg_long(ac, av) != 0;
    project_savelater(proj(x));
    return KEL_ERR_NONE;
}

// More than a stored flag: switching on organizes the folder right away, while switching off frees
// the file watchers. Code that changes the flag and wants these effects must come through here, as
// project_set_devpathtype does.
t_kel_err autoorganize_set(t_object* o, t_attr*, long ac, t_atom* av) {
    t_project* x = proj(o);
    x->autoorganize = arg_long(ac, av) != 0;
    if (x->autoorganize) project_organize(x, 0);
    else project_filewatchers_free(x);
    project_savelater(x);
    return KEL_ERR_NONE;
}


t_kel_err showdependencies_set(t_object* o, t_attr*, long ac, t_atom* av) {
    t_project* x = proj(o);
    char on = arg_long(ac, av) != 0;
    // Only a repeated "on" is skipped. Switching off runs the whole sequence even when it was off
    // already.
    if (on && x->showdependencies) return KEL_ERR_NONE;
    x->showdependencies = on;
    // The new flag must already be in the record here, because the steps below work on the project
    // and not on an argument. The view is refreshed directly, after the items and the search path
    // have been dealt with.
    project_iterate_specs(x, project_itfn_showdeps1, nullptr);
    project_searchpath_changed(x);
    viewupdate_run(x);
    project_savelater(x);
    return KEL_ERR_NONE;
}

t_kel_err browsertext_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_sym(ac, av, proj(x)->browsertext); }
t_kel_err browsertext_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Anything but a symbol, including no argument or a number, clears the annotation to the empty
    // symbol, so the field is never null.
    proj(x)->browsertext = ac > 0 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : sym("");
    project_savelater(proj(x));
    return KEL_ERR_NONE;
}
t_kel_err name_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_sym(ac, av, proj(x)->name); }

t_kel_err filepath_get(t_object* o, t_attr*, long* ac, t_atom** av) {
    t_project* x = proj(o);
    short folder = project_getprojectfolder(x);
    // Valid folder ids are negative here, so 0 or a positive result is taken as "no folder" and
    // never turned into a path.
    std::string posix = folder < 0 ? folder_posix(folder) : std::string();
    if (posix.empty()) {
        object_error(o, "project %s has no folder", x->name ? x->name->s_name : "");
        // The error case still fills in an empty symbol, so a caller that ignores the error code
        // reads a valid atom.
        put_sym(ac, av, sym(""));
        return KEL_ERR_GENERIC;
    }
    // For a project "Show" in "/Work/Show" this gives "/Work/Show/Show.kelproj". The file is not
    // checked for existence.
    return put_sym(ac, av, sym((posix + "/" + x->name->s_name + ".kelproj").c_str()));
}

// The record keeps a four-character code, but the attribute speaks in menu positions. These
// numbers must match the order of the enumvals given in add_attributes: 'mmmm' reads as 2, which
// the menu shows as "MIDI". An unknown code reads as 0, "None".
t_kel_err bkldtype_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    switch (proj(x)->bkldtype) {
    case KEL_FOURCC('a', 'a', 'a', 'a'): return put_long(ac, av, 1);
    case KEL_FOURCC('m', 'm', 'm', 'm'): return put_long(ac, av, 2);
    case KEL_FOURCC('i', 'i', 'i', 'i'): return put_long(ac, av, 3);
    default: return put_long(ac, av, 0);
    }
}
t_kel_err bkldtype_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // With no argument or more than one the call does nothing and still reports success.
    if (ac != 1 || !av) return KEL_ERR_NONE;
    static const t_fourcc codes[] = {0, KEL_FOURCC('a', 'a', 'a', 'a'), KEL_FOURCC('m', 'm', 'm', 'm'),
                                     KEL_FOURCC('i', 'i', 'i', 'i')};
    long i = (long)atom_getlong(av);
    // Inverse of bkldtype_get. The range test guards the table: 3 picks its last entry, while 4 or
    // -1 stores 0.
    proj(x)->bkldtype = i >= 1 && i <= 3 ? codes[i] : 0;
    project_savelater(proj(x));
    return KEL_ERR_NONE;
}

t_kel_err pluginvol_get(t_object* o, t_attr*, long* ac, t_atom** av) {
    std::string posix = folder_posix(proj(o)->pluginvol);
    return put_sym(ac, av, sym(posix.c_str()));
}

t_kel_err devpathtype_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_long(ac, av, proj(x)->devpathtype); }
t_kel_err devpathtype_set(t_object* o, t_attr*, long ac, t_atom* av) {
    t_project* x = proj(o);
    // The type has to be set before the path, since project_set_devpath reads it to decide whether
    // the path becomes absolute or relative. The current path is passed in again so that it is
    // reshaped for the new type.
    project_set_devpathtype(x, arg_long(ac, av));
    project_set_devpath(x, x->devpath, 1);
    // The path may have changed as a side effect, so whoever watches that attribute is told as
    // well.
    object_attr_touch(o, sym("devpath"));
    project_savelater(x);
    return KEL_ERR_NONE;
}
t_kel_err devpath_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_sym(ac, av, proj(x)->devpath); }
t_kel_err devpath_set(t_object* o, t_attr*, long ac, t_atom* av) {
    // Anything but a symbol is passed as null, which project_set_devpath turns into ".".
    project_set_devpath(proj(o), ac > 0 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : nullptr, 1);
    project_savelater(proj(o));
    return KEL_ERR_NONE;
}
t_kel_err sortmode_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_long(ac, av, proj(x)->sortmode); }
t_kel_err sortmode_set(t_object* o, t_attr*, long ac, t_atom* av) {
    long v = arg_long(ac, av);
    // Values outside 0 to 2 fall back to 0, "Manual" in the menu.
    proj(o)->sortmode = v >= 0 && v <= 2 ? v : 0;
    viewupdate_run(proj(o));   // at once, not through the queue
    project_savelater(proj(o));
    return KEL_ERR_NONE;
}

// Gives an attribute its place in the inspector. Style and label may be null and are then left
// out, but the category is set in either case.
void look(t_class* c, const char* name, const char* style, const char* label) {
    if (style) class_attr_addattr_format(c, name, "style", sym("symbol"), 0, "c", style);
    if (label) class_attr_addattr_format(c, name, "label", sym("symbol"), 0, "c", str_tr(label));
    class_attr_addattr_format(c, name, "category", sym("symbol"), 0, "c", str_tr("Project"));
}
// Sets an attribute of an attribute from text, "1" unless told otherwise; used for switches such
// as "invisible" and "save".
void mark(t_class* c, const char* name, const char* attrattr, const char* value = "1") {
    class_attr_addattr_parse(c, name, attrattr, sym("long"), 0, value);
}

void add_attributes(t_class* c) {
    // Used for the entries without a setter. Name, file path and plug-in volume can be read as
    // attributes but not written through them.
    const long RO = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    struct A {
        const char* name;
        const char* type;
        method get, set;
        long flags;
        const char* style;
        const char* label;
        bool save;
    };
    // One row per attribute. A row without a label is made invisible by the loop below, and the
    // last column marks the attribute with "save".
    const A attrs[] = {
        {"autoorganize", "char", ACCESS(flag_get<&_project::autoorganize>), ACCESS(autoorganize_set), 0, "onoff",
         "Keep Project Folder Organized", false},
        {"hideprojectwindow", "char", ACCESS(flag_get<&_project::hideprojectwindow>),
         ACCESS(flag_set<&_project::hideprojectwindow>), 0, "onoff", "Hide Project Window After Opening", false},
        {"showdependencies", "char", ACCESS(flag_get<&_project::showdependencies>), ACCESS(showdependencies_set), 0,
         "onoff", "Show Patcher Dependencies", false},
        {"autolocalize", "char", ACCESS(flag_get<&_project::autolocalize>), ACCESS(flag_set<&_project::autolocalize>), 0,
         "onoff", "Always Localize Project Items", false},
        {"browsertext", "symbol", ACCESS(browsertext_get), ACCESS(browsertext_set), 0, "text_onesymbol", "Annotation", true},
        {"name", "symbol", ACCESS(name_get), nullptr, RO, nullptr, nullptr, false},
        {"filepath", "symbol", ACCESS(filepath_get), nullptr, RO, nullptr, nullptr, false},
        {"bkldtype", "long", ACCESS(bkldtype_get), ACCESS(bkldtype_set), 0, "enumindex", "Kel for Rovi Device Type", true},
        {"pluginvol", "symbol", ACCESS(pluginvol_get), nullptr, RO, nullptr, nullptr, false},
        {"readonly", "char", ACCESS(flag_get<&_project::readonly>), ACCESS(flag_set<&_project::readonly>), 0, "onoff",
         "Kel for Rovi Device is read only", true},
        {"devpathtype", "long", ACCESS(devpathtype_get), ACCESS(devpathtype_set), 0, "enumindex", "Development Path Type",
         true},
        {"devpath", "symbol", ACCESS(devpath_get), ACCESS(devpath_set), 0, "filefolder", "Development Path", true},
        {"sortmode", "long", ACCESS(sortmode_get), ACCESS(sortmode_set), 0, "enumindex", "Project Items Sort Order", true},
    };
    for (const A& a : attrs) {
        class_addattr(c, attribute_new(a.name, sym(a.type), a.flags, a.get, a.set));
        if (a.label) look(c, a.name, a.style, a.label);
        else mark(c, a.name, "invisible");
        if (a.save) mark(c, a.name, "save");
    }
    // The menu texts are in value order, starting at 0. Adding or moving one means changing the
    // matching setter's range too, and for bkldtype also its code table and getter.
    class_attr_addattr_format(c, "bkldtype", "enumvals", sym("symbol"), 0, "cccc", "None", "Audio", "MIDI", "Instrument");
    class_attr_addattr_format(c, "devpathtype", "enumvals", sym("symbol"), 0, "ccc", "disabled", "relative to device",
                              "absolute");
    class_attr_addattr_format(c, "sortmode", "enumvals", sym("symbol"), 0, "ccc", "Manual", "Ascending", "Descending");
    class_attr_addattr_parse(c, "devpathtype", "default", sym("long"), 0, "0");
    class_attr_addattr_parse(c, "devpathtype", "order", sym("long"), 0, "-1");
    class_attr_addattr_parse(c, "devpath", "default", sym("symbol"), 0, ".");
    class_attr_addattr_parse(c, "devpath", "order", sym("long"), 0, "-2");
    mark(c, "sortmode", "basic");
}

// ---- messages ----

void* m_update(t_project* x) {
    project_update(x);
    return nullptr;
}
// The folder id travels inside the pointer-sized return value. Going through intptr_t keeps the
// sign, so a negative id comes back intact when the caller casts it to a short.
void* m_getprojectpath(t_project* x) { return (void*)(intptr_t)project_getprojectfolder(x); }
void* m_getplugdevice(t_project* x, t_object** out) {
    if (out) *out = project_getplugdevice(x);
    return nullptr;
}
// "add": the file joins the end of its category the way a person adds one (copied in with
// autolocalize, factory externals refused): 0 when added, else -1.
void* m_add(t_project* x, const char* name, short folder) {
    return (void*)(intptr_t)(project_add_file(x, name, folder, -1, nullptr) ? 0 : -1);
}
void* m_addfolder(t_project* x, short folder) { return (void*)(intptr_t)project_addfolder(x, folder); }
void* m_nothing(t_project*) { return nullptr; }
void* m_unvis(t_project* x) {
    // The pointer is cleared and the notifications detached before the window is told to close.
    // Otherwise the closing window could bring project_notify into its window branch, which may
    // queue the project's free, although this message only hides the project.
    if (t_object* w = std::exchange(x->window, nullptr)) {
        object_detach_byptr(x, w);
        if (x->view) object_detach_byptr(x, x->view);
        object_method(w, sym("wclose"));
    }
    x->view = nullptr;
    x->otherwindows[0] = x->otherwindows[1] = nullptr;
    return nullptr;
}
void* m_releaseresources(t_project* x) {
    // Items stay in their lists and only lose their watchers. Each pointer is cleared before its
    // watcher is freed, so nothing reached from the free can find it again, and a second call
    // finds nothing to do.
    for (long c = 0; c < PROJECT_NUMCATEGORIES; ++c)
        for (t_projectitem* s : impl(x)->items[c])
            if (s->watcher) object_free(std::exchange(s->watcher, nullptr));
    project_filewatchers_free(x);
    return nullptr;
}
void* m_setbkldtype(t_project* x, t_fourcc code) {
    project_setbkldtype(x, code);
    return nullptr;
}
void* m_getbkldtype(t_project* x) { return (void*)(intptr_t)project_getbkldtype(x); }
void* m_getcoverimage(t_project* x) { return project_getcoverimage(x); }
// The folder where files of a kind go: their category's, made when missing; 0 for a kind
// no category takes or a project without a folder.
void* m_getpathforfilekind(t_project* x, t_symbol* kind) {
    // project_find_cat returns -1 for a kind that fits nowhere, which is kept apart from category
    // 0, the patchers.
    long cat = kind ? project_find_cat(kind) : -1;
    return (void*)(intptr_t)(cat < 0 ? 0 : project_getpathforcategory(x, project_catname(cat)));
}
void* m_serialize(t_project* x) { return project_serialize(x); }
void* m_deserialize(t_project* x, t_dictionary* d) { return (void*)(intptr_t)project_deserialize(x, d); }
void* m_getsearchpath(t_project* x, long* count, short** ids) { return (void*)(intptr_t)project_getsearchpath(x, count, ids); }
void* m_getfoldername(t_project* x, char* out) { return (void*)(intptr_t)project_getprojectfoldername(x, out); }
// The file watchers tell the name of the file (empty for a folder) and its folder.
void* m_filechanged(t_project* x, const char* name, void*) {
    project_filechanged(x, gensym(name ? name : ""));
    return nullptr;
}
// From the view: the category reference it was given ("getcategoryreference") and the index.
void* m_deleteitem(t_project* x, t_symbol* category, long index) {
    // A negative index marks an unknown category, and the message is then ignored.
    long c = category ? project_resolve_catname(category) : -1;
    if (c >= 0) project_deleteitem(x, c, index);
    return nullptr;
}
void* m_addtoplevelpatcher(t_project* x, const char* name, short folder) {
    // Fails with 0 when the file can't be added, which includes a file that already is a member. A
    // dependency of that name is promoted and goes on.
    if (project_addfile(x, name, folder) != 0) return (void*)0;
    t_projectitem* projitem = nullptr;
    // project_addfile doesn't hand back the item it made, so it is looked up again by name.
    project_itemname_is_unique(x, name, &projitem);
    if (!projitem) return (void*)0;
    projitem->toplevel = 1;
    project_open_dataspec_vis(x, projitem, 1);
    project_savelater(x);
    return (void*)1;
}
void* m_setfilewantsglobal(t_project* x, const char* name, long flag) {
    t_projectitem* projitem = nullptr;
    if (project_itemname_is_unique(x, name, &projitem) == 0 && projitem) {
        // The record stores the opposite of what is asked: flag 1 clears local, flag 0 sets it.
        // The search path is marked as changed because the item's reach has.
        projitem->local = flag == 0;
        project_searchpath_changed(x);
        project_savelater(x);
    }
    return nullptr;
}
// An unknown name answers 0, the same as a file that is local, so the result can't be used to test
// membership.
void* m_filewantsglobal(t_project* x, const char* name) {
    t_projectitem* projitem = nullptr;
    return (void*)(intptr_t)(project_itemname_is_unique(x, name, &projitem) == 0 && projitem && !projitem->local);
}
void m_addsearchpath(t_project* x, t_symbol* s, long ac, t_atom* av) { project_addsearchpath(x, s, ac, av); }
void m_removesearchpath(t_project* x, long i) { project_removesearchpath(x, i); }
void m_listsearchpath(t_project* x) { project_listsearchpath(x); }
void m_reordersearchpath(t_project* x, long a, long b) { project_reordersearchpath(x, a, b); }
void m_recursivesearchpath(t_project* x, long a, long b) { project_recursivesearchpath(x, a, b); }
void m_enablesearchpath(t_project* x, long a, long b) { project_enablesearchpath(x, a, b); }
void m_locatefile(t_project* x, t_symbol* s, long ac, t_atom* av) { project_locatefile(x, s, ac, av); }

void deferred_free(t_project* x, t_symbol*, short, t_atom*) { object_free(x); }
// Freeing waits for the queue because the request comes from inside project_notify, with the
// project still in use further up the call stack.
void free_later(t_project* x) { defer_low(x, (method)deferred_free, nullptr, 0, nullptr); }

} // namespace

namespace kelproject {
// The acquire load pairs with the release store in project_init, so a thread that sees the pointer
// also sees the finished methods and attributes. Null until the class has been made.
t_class* project_class() { return s_class.load(std::memory_order_acquire); }

// The usual ending for a change to the items: a queued view refresh and a later save.
void project_post_change(t_project* x) {
    project_update(x);
    project_savelater(x);
}
} // namespace kelproject

extern "C" {

KEL_API void project_init(void) {
    // Can be reached from the lazy class record and from project_new, so a second call must leave
    // the existing class alone.
    if (s_class.load()) return;
    t_class* c = class_new("project", (method)project_new, (method)project_free, (long)sizeof(t_project), nullptr, A_CANT, 0);
    if (!c) return;
    struct M {
        method fn;
        const char* name;
        short type;
    };
    const M cant[] = {
        {(method)m_add, "add", A_CANT},
        {(method)m_addfolder, "addfolder", A_CANT},
        {(method)m_update, "update", A_CANT},
        {(method)m_getprojectpath, "getprojectpath", A_CANT},
        {(method)m_getplugdevice, "getplugdevice", A_CANT},
        {(method)m_addtoplevelpatcher, "addtoplevelpatcher", A_CANT},
        {(method)m_setfilewantsglobal, "setfilewantsglobal", A_CANT},
        {(method)m_filewantsglobal, "filewantsglobal", A_CANT},
        {(method)m_getsearchpath, "getsearchpath", A_CANT},
        {(method)project_notify, "notify", A_CANT},
        {(method)m_unvis, "unvis", A_CANT},
        {(method)m_nothing, "buildtohandle", A_CANT},
        {(method)m_filechanged, "filechanged", A_CANT},
        {(method)m_deleteitem, "deleteitem", A_CANT},
        {(method)m_getfoldername, "getfoldername", A_CANT},
        {(method)m_serialize, "serialize", A_CANT},
        {(method)m_deserialize, "deserialize", A_CANT},
        {(method)m_nothing, "parentpatcher_changed", A_CANT},
        {(method)m_releaseresources, "releaseresources", A_CANT},
        {(method)m_setbkldtype, "setbkldtype", A_CANT},
        {(method)m_getbkldtype, "getbkldtype", A_CANT},
        {(method)m_getcoverimage, "getcoverimage", A_CANT},
        {(method)m_getpathforfilekind, "getpathforfilekind", A_CANT},
    };
    for (const M& m : cant) class_addmethod(c, m.fn, m.name, m.type, 0);
    class_addmethod(c, (method)m_locatefile, "locatefile", A_GIMME, 0);
    class_addmethod(c, (method)m_addsearchpath, "addsearchpath", A_GIMME, 0);
    class_addmethod(c, (method)m_removesearchpath, "removesearchpath", A_LONG, 0);
    class_addmethod(c, (method)m_listsearchpath, "listsearchpath", 0);
    class_addmethod(c, (method)m_reordersearchpath, "reordersearchpath", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_recursivesearchpath, "recursivesearchpath", A_LONG, A_LONG, 0);
    class_addmethod(c, (method)m_enablesearchpath, "enablesearchpath", A_LONG, A_LONG, 0);
    project_view_addmethods(c);
    project_window_addcommands(c);
    add_attributes(c);
    // Tells the kernel where in the record its attribute and attachment data live. It is computed
    // from the struct, so fields may move without a change here.
    class_obexoffset_set(c, (long)offsetof(t_project, obex));
    build_categories();
    // Stored only when methods, attributes and categories are complete, since other threads may
    // use the class from this moment on.
    s_class.store(c, std::memory_order_release);
    if (class_register(sym("nobox"), c) != 0) {
        // Back to null when registration fails, so a later call starts over.
        s_class.store(nullptr);
        return;
    }
    dependencylist_initclass();
    project_install_hooks();
    sym("<none>");
    sym("project");
    sym(".");
}

KEL_API void project_shutdown(void) {
    // The pointer is left null, so a late category lookup builds a new table instead of reading
    // freed memory.
    delete std::exchange(s_categories, nullptr);
    project_clean_defaultpath(0);
    project_clean_defaultpath(1);
}

// The first category that fits wins. "audiofile" gives 1; an unlisted kind such as "fontfile"
// passes the first five and lands in the catch-all at 5; "collective" is refused there and
// accepted nowhere, so it gives -1. Callers must therefore test for a negative result before using
// it as an index.
KEL_API long project_find_cat(t_symbol* kind) {
    build_categories();
    if (!kind) return -1;
    for (size_t i = 0; i < s_categories->size(); ++i) {
        const Category& c = (*s_categories)[i];
        if ((c.any || holds(c.accepted, kind)) && !holds(c.refused, kind)) return (long)i;
    }
    return -1;
}

// Case doesn't matter: "Media" and "media" both give 1. A name that matches no row gives -1.
KEL_API long project_resolve_catname(t_symbol* name) {
    build_categories();
    if (!name) return -1;
    for (size_t i = 0; i < s_categories->size(); ++i)
        if (!strcasecmp((*s_categories)[i].name->s_name, name->s_name)) return (long)i;
    return -1;
}

// Inverse of project_resolve_catname; an index out of range gives null.
KEL_API t_symbol* project_catname(long index) {
    build_categories();
    return index >= 0 && index < (long)s_categories->size() ? (*s_categories)[(size_t)index].name : nullptr;
}

KEL_API t_project* project_new(t_symbol* name, short folder, long flags) {
    // A real folder must resolve to a path and pass bad_location. Folder 0 and PROJECT_NOFOLDER
    // skip both tests.
    if (folder != 0 && folder != PROJECT_NOFOLDER) {
        std::string posix = folder_posix(folder);
        if (posix.empty()) return nullptr;
        if (bad_location(posix)) {
            const char* n = name ? name->s_name : "";
            error("The project '%s' appears to have been moved to an inappropriate location (%s).", n, posix.c_str());
            error("Please put the %s.kelproj file back in its original enclosing folder and try again.", n);
            return nullptr;
        }
    }
    if (!name || !name->s_name[0]) {
        warn("a project without a name is like a day without sunshine. fatal.");
        return nullptr;
    }
    // The limit is in bytes, so a name with accented letters reaches it with fewer characters.
    if (std::strlen(name->s_name) > PROJECT_NAME_MAX) {
        error("project name longer than %d bytes", PROJECT_NAME_MAX);
        return nullptr;
    }
    t_class* c = s_class.load(std::memory_order_acquire);
    // The class may not exist yet, as it is made on demand. The lazy record is tried first, and
    // project_init is called directly only if that yields no class.
    if (!c && class_lazy_make(sym("nobox"), sym("project"), 0)) c = s_class.load(std::memory_order_acquire);
    if (!c) {   // not recorded: a set-up of its own
        project_init();
        c = s_class.load(std::memory_order_acquire);
    }
    t_project* x = (t_project*)object_alloc(c);
    if (!x) return nullptr;
    // Everything up to eventcontext_end runs with this project as the context's object. The two
    // calls must stay paired, so don't add a return between them.
    eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, (t_object*)x);
    x->impl = new ProjectImpl;
    // Plain ASCII names skip the conversion. The first byte of 0x80 or more has the whole name
    // conformed once, after which the scan ends; if the conversion fails the name is used as
    // given.
    for (const unsigned char* p = (const unsigned char*)name->s_name; *p; ++p)
        if (*p >= 0x80) {
            char* conformed = nullptr;
            long length = 0;
            if (kelstring_conform(name->s_name, (long)std::strlen(name->s_name), &conformed, &length) == 0 && conformed) {
                name = gensym(conformed);
                sysmem_freeptr(conformed);
            }
            break;
        }
    x->name = name;
    x->folder = folder;
    x->creationdate = x->modificationdate = path_unixtime_to1904((int64_t)std::time(nullptr));
    x->preferlocal = x->autoorganize = x->saved_autoorganize = x->showdependencies = 1;
    // Two bits of flags are read: 1 stops automatic opening and 2 sets nodb, so flags 3 does both.
    x->noautoopen = (flags & 1) != 0;
    x->nodb = (flags & 2) != 0;
    // A starting size for the view. project_notify overwrites the whole rectangle with the view's
    // own when the window goes.
    x->viewrect[2] = 300;
    x->viewrect[3] = 500;
    x->bkldtype = KEL_FOURCC('a', 'a', 'a', 'a');
    x->browsertext = sym("");
    x->devpath = sym(".");
    x->viewupdate = qelem_new(x, (method)viewupdate_run);
    x->savequeue = qelem_new(x, (method)save_run);
    object_register_unique(sym("nobox"), symbol_unique(), x);
    // Marks the record as loading while its items and search path are filled in; cleared again
    // once both are done.
    x->loading = 1;
    if (folder != PROJECT_NOFOLDER) {
        project_recoverconsolidation(x);
        project_searchpath_addself(x);
        project_initload(x);
    }
    // A project without a folder has loaded nothing, so its search path is built here. With a
    // folder that is needed only if loading left no cache.
    if (folder == PROJECT_NOFOLDER || !x->cache) project_searchpath_rebuild(x);
    // The path is fresh at this point. Left set, the flag would cause a needless rebuild when the
    // search path window closes.
    x->searchpath_dirty = 0;
    x->loading = 0;
    eventcontext_end();
    return x;
}

KEL_API void project_free(t_project* x) {
    // A null impl means the record was never completed or has been freed already, and there is
    // nothing to release.
    if (!x || !x->impl) return;
    x->freeing = 1;
    // Open actions and top-level patchers waiting on the queue are for this project only.
    defer_purge_target((t_object*)x);
    m_releaseresources(x);
    // Unloading comes before the save queue is freed. After that the pending save is gone and
    // can't run on a half-emptied record.
    project_unload(x);
    qelem_free((t_qelem*)std::exchange(x->savequeue, nullptr));
    if (t_object* w = std::exchange(x->window, nullptr)) {
        // Detached first, so the window's own free can't notify this project and queue a second
        // free of it.
        object_detach_byptr(x, w);
        object_free(w);
    }
    x->view = nullptr;
    x->otherwindows[0] = x->otherwindows[1] = nullptr;
    if (t_object* w = std::exchange(x->searchpathwindow, nullptr)) {
        object_detach_byptr(x, w);
        object_free(w);
    }
    for (t_object*& w : x->organizewatchers)
        if (w) object_free(std::exchange(w, nullptr));
    // The items need impl, so they go before it is deleted. The view's queue element also outlives
    // them, and project_update does nothing once that pointer is null.
    items_free_all(x);
    project_searchpath_free(x);
    searchpath_free_entries(x);
    project_setcoverimage(x, nullptr);
    qelem_free((t_qelem*)std::exchange(x->viewupdate, nullptr));
    delete impl(x);
    x->impl = nullptr;
}

KEL_API long project_isdevice(t_project* x) {
    // Only a project with an owner can be a device.
    if (!x || !x->owner) return 0;
    t_object* dev = nullptr;
    // Either of two attachments on the owner qualifies: a "##plugdevice##" object of class
    // roviowner, or a "##bkld##" entry. A plug device of another class falls through to the second
    // test.
    if (object_obex_lookup(x->owner, sym("##plugdevice##"), &dev) == KEL_ERR_NONE && dev &&
        object_classname(dev) == sym("roviowner"))
        return 1;
    t_object* bkld = nullptr;
    return object_obex_lookup(x->owner, sym("##bkld##"), &bkld) == KEL_ERR_NONE;
}

KEL_API long project_isfrozendevice(t_project* x) {
    return project_isdevice(x) && jpatcher_get_collective((t_jpatcher*)x->owner) != nullptr;
}

// Returns whatever is attached, without the class test that project_isdevice makes. Null without
// an owner or an attachment.
KEL_API t_object* project_getplugdevice(t_project* x) {
    t_object* dev = nullptr;
    if (x && x->owner) object_obex_lookup(x->owner, sym("##plugdevice##"), &dev);
    return dev;
}

namespace {
long add_folder(t_project* x, short folder, kelfiles::FolderWalk& walk, int depth) {
    t_folderstate* f = path_openfolder(folder);
    if (!f) return -1;
    t_fourcc type = 0;
    char name[MAX_FILENAME_CHARS];
    // Subfolder names are gathered first and visited after this folder is closed, so the recursion
    // doesn't keep a directory open at every level.
    std::vector<std::string> subfolders;
    while (path_foldernextfile(f, &type, name, 0)) {
        if (type == KEL_FOURCC_FOLDER) subfolders.emplace_back(name);
        else project_addfile(x, name, folder);
    }
    path_closefolder(f);
    for (const std::string& s : subfolders) {
        short sub = 0;
        char full[MAX_PATH_CHARS];
        // The walk decides whether a folder may be entered. A refusal skips just that subfolder,
        // unless the walk as a whole has stopped, which ends the loop.
        if (!walk.enter(folder, s.c_str(), depth + 1)) {
            if (walk.stopped()) break;
            continue;
        }
        // A subfolder that fails is reported and passed over, and the parent still returns 0. So
        // -1 means that this very folder couldn't be opened, not that something below it is
        // missing.
        if (path_getpath(folder, s.c_str(), &sub) != 0 || add_folder(x, sub, walk, depth + 1) != 0) {
            snprintf(full, sizeof full, "%s/%s", folder_posix(folder).c_str(), s.c_str());
            post("project_addfolder: could not add path %s", full);
        }
    }
    return 0;
}
} // namespace

KEL_API long project_addfolder(t_project* x, short folder) {
    kelfiles::FolderWalk walk(std::string("project ") + (x && x->name ? x->name->s_name : "") + ": adding a folder");
    // The starting folder is entered at depth 0 here, because add_folder enters only the
    // subfolders it finds.
    if (!walk.enter(folder, 0)) return -1;
    return add_folder(x, folder, walk, 0);
}

KEL_API long project_addfile(t_project* x, const char* name, short folder) {
    if (!x || !name || !*name) return -1;
    if (std::strlen(name) > PROJECT_NAME_MAX) {
        error("project: the name %.64s... is longer than %d bytes", name, PROJECT_NAME_MAX);
        return -1;
    }
    t_projectitem* existing = nullptr;
    // The lookup is by name alone and the folder plays no part. A member of that name makes the
    // call fail with -1, while a dependency is promoted without a second item being made.
    if (project_itemname_is_unique(x, name, &existing) == 0 && existing) {
        if (existing->included) return -1;
        existing->included = 1;   // a dependency becomes a member
        project_post_change(x);
        return 0;
    }
    t_projectitem* projitem = project_create_dataspec_forfile(x, name, folder, 1, 0, 0, folder);
    if (!projitem) return -1;
    if (project_add_dataspec(x, projitem) != 0) {
        // Until project_add_dataspec succeeds the new item belongs to this function, so a failure
        // must free it here.
        project_free_dataspec(x, projitem);
        return -1;
    }
    project_post_change(x);
    return 0;
}

KEL_API void project_update(t_project* x) {
    // The pointer is null once project_free has released the element, and a late request then does
    // nothing.
    if (x && x->viewupdate) qelem_set((t_qelem*)x->viewupdate);
}

KEL_API void* project_notify(t_project* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const s_free = sym("free");
    // The view gets the first look at a notification; what it handles goes no further.
    if (project_view_notify(x, msg, sender, data)) return nullptr;
    if (sender && sender == x->searchpathwindow && msg == sym("wclose")) {
        // Edits to the search path are collected while its window is open, and the rebuild happens
        // once, on closing, if something changed.
        if (x->searchpath_dirty) project_searchpath_rebuild(x);
        x->searchpath_dirty = 0;
        return nullptr;
    }
    if (msg != s_free) return nullptr;
    if (sender && sender == x->window) {
        // The view's rectangle is read before the detach and before the pointers are cleared, as
        // there is no way to reach it afterwards. It is taken only if all four numbers arrive.
        if (x->view) {
            double r[4];
            if (object_attr_getdouble_array(x->view, sym("rect"), 4, r) == 4) std::memcpy(x->viewrect, r, sizeof r);
            object_detach_byptr(x, x->view);
        }
        object_detach_byptr(x, x->window);
        x->window = x->view = nullptr;
        x->otherwindows[0] = x->otherwindows[1] = nullptr;
        // With two patchers still open the project stays after its window goes; the second one to
        // close brings the count to 0 and queues the free below.
        if (x->openitempatchers <= 0) free_later(x);
        return nullptr;
    }
    // Open patchers are searched for only in the category that takes the kind "patcher".
    long cat = project_find_cat(sym("patcher"));
    for (t_projectitem* s : impl(x)->items[cat])
        if (s->patcher && s->patcher == sender) {
            object_detach_byptr(x, s->patcher);
            // Cleared before the count drops and organizing starts, so the item no longer points
            // at a patcher on its way out.
            s->patcher = nullptr;
            if (s->embedded == sender) s->embedded = nullptr;
            x->openitempatchers--;
            // Organizing waited for the project's patchers: the last one closing lets it run.
            if (x->autoorganize) project_organize(x, 0);
            if (!x->window && x->openitempatchers <= 0) free_later(x);
            break;
        }
    return nullptr;
}

KEL_API void project_set_devpathtype(t_project* x, long type) {
    // An unknown type, or one asked of a project that isn't a device, becomes 0: both -1 and 3 end
    // as "disabled".
    if (type < 0 || type >= 3 || !project_isdevice(x)) type = 0;
    x->devpathtype = type;
    t_atom a;
    if (type) {
        x->saved_autoorganize = x->autoorganize;
        atom_setlong(&a, 0);
        // Goes through the setter and not the field, so that the file watchers are freed along
        // with the flag.
        autoorganize_set((t_object*)x, nullptr, 1, &a);
        object_attr_setdisabled((t_object*)x, sym("devpath"), 0);
    } else {
        atom_setlong(&a, x->saved_autoorganize);
        autoorganize_set((t_object*)x, nullptr, 1, &a);
        // Without a development path type the path can't be edited, so its attribute is disabled.
        object_attr_setdisabled((t_object*)x, sym("devpath"), 1);
    }
}

// Brings the path into the form its type calls for: type 2 stores it absolute, type 1 relative to
// the plug-in volume, type 0 as given. When a conversion fails the path is kept as it came. A
// rebuild of 0 leaves the search path untouched.
KEL_API void project_set_devpath(t_project* x, t_symbol* path, long rebuild) {
    if (!project_isdevice(x) || !path || !path->s_name[0]) path = sym(".");
    char out[MAX_PATH_CHARS];
    if (x->devpathtype == 2) {
        char name[MAX_FILENAME_CHARS];
        short folder = 0;
        if (path_isrelativepath(path->s_name) && x->pluginvol &&
            path_fromrelativepath(x->pluginvol, path->s_name, name, &folder, 0) == 0 &&
            path_topathname(folder, name, out) == 0)
            path = sym(out);
        else if (path_nameconform(path->s_name, out, PATH_STYLE_SLASH, PATH_TYPE_ABSOLUTE) == 0 && *out)
            path = sym(out);
    } else if (x->devpathtype == 1 && x->pluginvol && !path_isrelativepath(path->s_name)) {
        if (path_torelativepath(x->pluginvol, path->s_name, out) == 0) path = sym(out);
    }
    x->devpath = path;
    // Works from the type and path in the record, so it must follow the assignment above and come
    // before the search path is renewed.
    project_folder_recompute(x);
    if (rebuild) {
        project_searchpath_addself(x);
        project_searchpath_rebuild(x);
    }
}

KEL_API void project_setbkldtype(t_project* x, t_fourcc code) {
    if (!x) return;
    x->bkldtype = code;
    project_savelater(x);
}
KEL_API t_fourcc project_getbkldtype(t_project* x) { return x ? x->bkldtype : 0; }

} // extern "C"

namespace kelproject {
// The folder the development path names, kept for the folder lookups.
void project_folder_recompute(t_project* x) {
    // Starts from 0, so type 0, a missing path or a failed lookup leaves no stale folder behind.
    x->devpathfolder = 0;
    if (!x->devpathtype || !x->devpath) return;
    char name[MAX_FILENAME_CHARS];
    short folder = 0;
    if (x->devpathtype == 1 && x->pluginvol) {
        // The lookup splits the path into a folder and a remaining name. No name left means the
        // folder itself was meant; otherwise the name is tried as a subfolder of it, and if that
        // fails the result stays 0.
        if (path_fromrelativepath(x->pluginvol, x->devpath->s_name, name, &folder, 0) == 0 && !name[0])
            x->devpathfolder = folder;
        else if (folder && name[0] && path_getpath(folder, name, &folder) == 0)
            x->devpathfolder = folder;
    } else if (x->devpathtype == 2) {
        x->devpathfolder = path_new_fromposix(x->devpath->s_name);
    }
}
} // namespace kelproject

// The kernel starts the projects with its object services: the class is made with the first
// project or its look-up by name (an empty run has none); what other floors ask of projects,
// and the dependency lists' classes, are there from the start.
static void project_startup() {
    // Only records how to make the class; project_init runs when "project" is first asked for.
    class_lazy_record("nobox", {"project"}, project_init);
    dependencylist_initclass();
    project_install_hooks();
}

// The constant exists for its initializer, which fills the hooks during static initialization. The
// kernel's start hook gets project_startup, not project_init, so the class itself stays lazy.
static const bool g_hook_set = [] {
    kel_hooks()->project_init = project_startup;
    kel_hooks()->project_shutdown = project_shutdown;
    // A collective's merge writes into the current event's project.
    files_hooks()->current_project = event_getproject;
    files_hooks()->project_defaultpath = project_get_defaultpath;
    // The preferences' default project folders, and the styles and palettes of packages.
    prefs_hooks()->projectfolder_get = project_getdefaultpotentialpath;
    prefs_hooks()->projectfolder_set = project_setdefaultpotentialpath;
    prefs_hooks()->package_folders = packages_createsubpathlist;
    return true;
}();
