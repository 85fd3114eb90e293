// The demonstration model of the project view: fixed sample rows in four categories, so a
// "projectview" box without a model shows something and every gesture can be tried; it
// posts what the person did instead of touching files.
#include "ui/widgets/projectview/kel_pvfakedata.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "patcher/kel_jdrag.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <string>

namespace {

// One row of the view. expl and localrev are used as yes/no marks: fd_item folds them into its
// flags, and the context menu flips localrev.
struct Record {
    std::string name, kind;
    long expl = 0, localrev = 0;
};

// ob stays first because the object is passed around as a t_object*. lists is a pointer because
// object_alloc gets no chance to run C++ constructors; fd_new creates the four lists and
// pv_fakedata_free deletes them.
struct t_pv_fakedata {
    t_object ob;
    t_object* box;
    std::list<Record>* lists;   // four, one a category
};

t_class* s_class = nullptr;
// Category references handed to the view are these symbols themselves. Their order is shared with
// kAccepted, the cat numbers in kInitial and the lists array, so a category added or moved must
// change in all of them.
t_symbol* s_cats[4];
// The one kind of file, and likewise the one drag role, that each category takes.
const char* const kAccepted[4] = {"patcher", "audiofile", "javascript", "nothing-can-be-dragged-here"};

struct Initial {
    int cat;
    const char *name, *kind;
    long expl, localrev;
};
const Initial kInitial[] = {
    {0, "toplevel.kelpat", "patcher", 0, 0},    {0, "subpatcher1.kelpat", "patcher", 0, 1},
    {0, "utility.kelpat", "patcher", 1, 0},     {1, "scream.aiff", "audiofile", 1, 0},
    {1, "bball.mov", "moviefile", 0, 0},        {1, "dogbark.wav", "audiofile", 0, 0},
    {1, "sweater.png", "imagefile", 0, 0},      {2, "manipulator.js", "javascript", 0, 0},
    {2, "celery.js", "javascript", 0, 0},       {2, "argon.js", "javascript", 0, 1},
    {2, "grub.js", "javascript", 0, 1},         {2, "shell.js", "javascript", 0, 0},
    {3, "Open Actions", "file", 0, 0},          {3, "Search Paths", "file", 0, 0},
    {3, "Preview Image", "imagefile", 0, 0},
};

// Any other reference counts as the first category.
int cat_of(void* cat) {
    // Comparing pointers is enough, since gensym returns the same symbol for the same text.
    for (int i = 0; i < 4; ++i)
        if (cat == s_cats[i]) return i;
    return 0;
}
// Never fails, because cat_of falls back to 0; callers need no null check on the category.
std::list<Record>& list_of(t_pv_fakedata* x, void* cat) { return x->lists[cat_of(cat)]; }
// Strict lookup for reading or changing a row: an index outside the list gives nullptr. The
// pointer stays good while other rows come and go, as list nodes do not move, but dies when its
// own row is erased.
Record* record_at(t_pv_fakedata* x, void* cat, long index) {
    auto& l = list_of(x, cat);
    if (index < 0 || index >= (long)l.size()) return nullptr;
    auto it = l.begin();
    std::advance(it, index);
    return &*it;
}
// Forgiving lookup for inserting: an index past the end gives end(), so the row is appended, and a
// negative one gives the first place.
std::list<Record>::iterator position(std::list<Record>& l, long index) {
    auto it = l.begin();
    for (long i = 0; i < index && it != l.end(); ++i) ++it;
    return it;
}
void refresh_box(t_pv_fakedata* x) {
    if (x->box) object_method(x->box, gensym("refresh"));
}

// Numbers travel back in the pointer-sized return value, here and in fd_numitems.
void* fd_numcategories(t_pv_fakedata*) { return (void*)4; }
void* fd_categoryreference(t_pv_fakedata*, long index) { return index >= 0 && index < 4 ? s_cats[index] : nullptr; }
void* fd_numitems(t_pv_fakedata* x, void* cat) { return (void*)(intptr_t)list_of(x, cat).size(); }
// Returns 1 for an existing row and nullptr beyond the list. The strings still belong to the
// Record, so they hold only until that row is removed.
void* fd_item(t_pv_fakedata* x, void* cat, long index, const char** name, const char** kind, long* flags) {
    Record* r = record_at(x, cat, index);
    if (!r) return nullptr;
    if (name) *name = r->name.c_str();
    if (kind) *kind = r->kind.c_str();
    // The two marks share no bits, so the sum keeps them apart: scream.aiff gives 2,
    // subpatcher1.kelpat gives 5, and a row with both would give 7.
    if (flags) *flags = (r->expl ? 2 : 0) + (r->localrev ? 5 : 0);
    return (void*)1;
}
// The answer goes through out; the nullptr returned does not mean failure.
void* fd_headername(t_pv_fakedata*, void* cat, t_symbol** out) {
    if (out) *out = s_cats[cat_of(cat)];
    return nullptr;
}
void* fd_headericon(t_pv_fakedata*, void*, const char** out) {
    if (out) *out = "";
    return nullptr;
}
void* fd_clicked(t_pv_fakedata*, void* cat, long index) {
    post("click on %s item index %ld", s_cats[cat_of(cat)]->s_name, index);
    return nullptr;
}
void* fd_doubleclicked(t_pv_fakedata*, void* cat, long index) {
    post("double-click on %s item index %ld", s_cats[cat_of(cat)]->s_name, index);
    return nullptr;
}
// Gives nullptr if the atom is no symbol or its path cannot be resolved. A file that resolves but
// has no known kind counts as "file", so it can still be added by fd_dropfiles.
t_symbol* kind_of(t_atom* a, std::string* filename) {
    if (atom_gettype(a) != A_SYM) return nullptr;
    char name[MAX_PATH_CHARS] = "";
    short folder = 0;
    if (path_frompathname(atom_getsym(a)->s_name, &folder, name) != 0) return nullptr;
    t_symbol* kind = nullptr;
    if (filekind_getname(name, folder, &kind) != 0 || !kind) kind = gensym("file");
    if (filename) *filename = name;
    return kind;
}
// All or nothing: a single file of another kind, or one that cannot be resolved, refuses the whole
// drop.
void* fd_candropfiles(t_pv_fakedata*, void* cat, long, long ac, t_atom* av) {
    t_symbol* want = gensym(kAccepted[cat_of(cat)]);
    for (long i = 0; i < ac; ++i)
        if (kind_of(av + i, nullptr) != want) return nullptr;
    return (void*)1;
}
// Does not repeat the kind test of fd_candropfiles; it skips just the atoms that kind_of cannot
// resolve. New rows go below row index, so -1 puts them at the top.
void* fd_dropfiles(t_pv_fakedata* x, void* cat, long index, long ac, t_atom* av) {
    auto& l = list_of(x, cat);
    for (long i = 0; i < ac; ++i) {
        std::string name;
        t_symbol* kind = kind_of(av + i, &name);
        if (!kind) continue;
        // Each file goes to the same place: later files end up above earlier ones.
        l.insert(position(l, index + 1), Record{name, kind->s_name, 1, 0});
    }
    return (void*)1;
}
// The row index is ignored: a category answers the same for all its rows.
void* fd_acceptsdrag(t_pv_fakedata*, void* cat, long, t_jdrag* d) {
    return (void*)(intptr_t)(d && jdrag_matchdragrole(d, gensym(kAccepted[cat_of(cat)]), 0) ? 1 : 0);
}
// Handles both a drag from elsewhere, which adds a row below index, and a drag from this model's
// own box, which moves the row with that name and keeps its marks.
void* pv_fakedata_item_dragdrop(t_pv_fakedata* x, void* cat, long index, t_jdrag* d) {
    if (!d) return nullptr;
    const char* dragged = jdrag_getitemstring(d, 0, 0, 0);
    std::string name = dragged ? dragged : "";
    auto& l = list_of(x, cat);
    Record rec{name, kAccepted[cat_of(cat)], 1, 0};
    long at = index + 1;
    if (x->box && jdrag_getobject(d, 0) == x->box) {
        rec.expl = 0;
        // The old row is erased before the insert, so index is the final place. In CODE, dropping
        // manipulator.js (row 0) on row 2 first leaves celery, argon, grub, shell, then puts it at
        // 2, between argon and grub.
        at = index;
        for (auto it = l.begin(); it != l.end(); ++it)
            if (it->name == name) {
                rec.expl = it->expl;
                rec.localrev = it->localrev;
                l.erase(it);
                break;
            }
    }
    // Reached when a drag from the own box comes with index -1: the row goes to the end. From
    // elsewhere, -1 has already become 0, the top.
    if (at < 0) at = (long)l.size();
    l.insert(position(l, at), rec);
    return (void*)1;
}
// Returning nullptr means there is nothing to drag, which holds for the whole last category and
// for an index without a row.
void* fd_dragdescription(t_pv_fakedata* x, void* cat, long index, t_symbol** name, t_symbol** kind) {
    if (cat_of(cat) == 3) return nullptr;
    Record* r = record_at(x, cat, index);
    if (!r) return nullptr;
    if (name) *name = gensym(r->name.c_str());
    if (kind) *kind = gensym(r->kind.c_str());
    return (void*)1;
}
// Fills a new array of up to four symbols that is not freed here, so it passes to the caller. The
// positions are a contract with fd_menuresult, which acts on entries 0, 2 and 3; entry 1 is the
// separator.
void* fd_contextualmenu(t_pv_fakedata* x, void* cat, long index, long* count, t_symbol*** list) {
    if (!count || !list) return nullptr;
    *count = 0;
    *list = (t_symbol**)sysmem_newptrclear((long)sizeof(t_symbol*) * 4);
    if (!*list) return nullptr;
    (*list)[0] = gensym("Open");
    (*list)[1] = gensym("-");
    (*list)[2] = gensym("Remove From Project");
    *count = 3;
    // The last category gets no revision entry, so its count stays 3. The label depends on the
    // row's present state.
    if (cat_of(cat) != 3) {
        Record* r = record_at(x, cat, index);
        (*list)[3] = gensym(r && r->localrev ? "Use Global Revision" : "Create Local Revision");
        *count = 4;
    }
    return nullptr;
}
void* fd_menuresult(t_pv_fakedata* x, void* cat, long index, long entry) {
    Record* r = record_at(x, cat, index);
    if (!r) return nullptr;
    if (entry == 0) {
        post("opening the item %s", r->name.c_str());
    } else if (entry == 2) {
        auto& l = list_of(x, cat);
        // r points into the erased row and must not be used after this.
        l.erase(position(l, index));
        refresh_box(x);
    } else if (entry == 3) {
        // A toggle, so one menu position serves both labels.
        r->localrev = !r->localrev;
        refresh_box(x);
    }
    return nullptr;
}
void* fd_nothing(t_pv_fakedata*) { return nullptr; }

// Rows are appended in table order, so kInitial also sets the order on screen within each
// category.
void* fd_new(t_object* box) {
    auto* x = (t_pv_fakedata*)object_alloc(s_class);
    if (!x) return nullptr;
    x->box = box;
    x->lists = new std::list<Record>[4];
    for (const Initial& i : kInitial) x->lists[i.cat].push_back(Record{i.name, i.kind, i.expl, i.localrev});
    return x;
}
void pv_fakedata_free(t_pv_fakedata* x) {
    delete[] x->lists;
    x->lists = nullptr;
}

} // namespace

extern "C" {

KEL_API void pv_fakedata_initclass(void) {
    // Makes repeated calls harmless, which pv_fakedata_new relies on by calling this each time.
    if (s_class) return;
    const char* names[4] = {"PATCHERS", "MEDIA", "CODE", "SETTINGS"};
    for (int i = 0; i < 4; ++i) s_cats[i] = gensym(names[i]);
    t_class* c = class_new("pv_fakedata", (method)fd_new, (method)pv_fakedata_free, (long)sizeof(t_pv_fakedata), nullptr, A_CANT, 0);
    struct M {
        method fn;
        const char* name;
    };
    const M cant[] = {
        {(method)fd_numcategories, "getnumcategories"},
        {(method)fd_categoryreference, "getcategoryreference"},
        {(method)fd_numitems, "getnumitemsforcategory"},
        {(method)fd_item, "getitemincategory"},
        {(method)fd_headername, "getcategoryheadername"},
        {(method)fd_headericon, "getcategoryheadericon"},
        {(method)fd_clicked, "categoryitemclicked"},
        {(method)fd_doubleclicked, "categoryitemdoubleclicked"},
        {(method)fd_candropfiles, "candropfiles"},
        {(method)fd_dropfiles, "dropfiles"},
        {(method)fd_acceptsdrag, "item_acceptsdrag"},
        {(method)pv_fakedata_item_dragdrop, "item_dragdrop"},
        {(method)fd_dragdescription, "getdragdescription"},
        {(method)fd_contextualmenu, "getcontextualmenu"},
        {(method)fd_menuresult, "contextualmenuresult"},
    };
    for (const M& m : cant) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    // Messages that need no action here still get a method, so that sending them finds one.
    for (const char* n : {"categoryitemselected", "headeritemclicked", "headeritemselected", "regenerate_cacheselection",
                          "regenerate_restoreselection", "deleteitem", "getitempathname"})
        class_addmethod(c, (method)fd_nothing, n, A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

KEL_API t_object* pv_fakedata_new(t_object* box) {
    pv_fakedata_initclass();
    return (t_object*)object_new(gensym("nobox"), gensym("pv_fakedata"), box);
}

} // extern "C"
