// The data tree's model objects and the demonstration box "jdatatreetest", which shows
// the default folder as a tree and posts every callback it hears.
#include "ui/widgets/dataview/kel_datatree.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "files/kel_folderwalk.h"

namespace {

// Keeps the tree's model objects apart from the toolkit, which is reached through the function
// table in s_ui. When a patcher view opens, jdatatree_patchervis makes a tree view, lets the
// demonstration box build its items from the default folder, passes the callbacks on and then sets
// the root. An item and its component point at each other, and whichever goes first has to clear
// the link. Closing the view deletes the components, these free their items, and the box hears
// "free" for each and releases the record it had attached.
t_class* s_item_class = nullptr;
t_class* s_tree_class = nullptr;
t_class* s_test_class = nullptr;
// Null until jdatatree_setui is called, so each use is guarded; without it items have no component
// and no view is made.
const t_jdatatree_ui* s_ui = nullptr;

t_symbol* S(const char* s) { return gensym(s); }

void* item_construct(t_symbol* name, void* data) {
    auto* x = (t_jdatatreeitem*)object_alloc(s_item_class);
    if (!x) return nullptr;
    // A null name is replaced, because the component later reads the symbol's text without a
    // check.
    x->name = name ? name : S("");
    x->data = data;
    // Comes after name and data are set: the component's constructor copies both from the item.
    x->component = s_ui && s_ui->item_new ? s_ui->item_new(x) : nullptr;
    return x;
}

// A new tree has no root, no view and no callbacks; the owner fills in the callbacks it wants
// before a view opens.
void* tree_construct(t_object* owner) {
    auto* x = (t_jdatatree*)object_alloc(s_tree_class);
    if (!x) return nullptr;
    x->owner = owner;
    x->root = nullptr;
    x->view = nullptr;
    x->openclose = nullptr;
    x->click = x->dblclick = nullptr;
    x->select = nullptr;
    x->gettext = nullptr;
    x->gettextstyle = nullptr;
    x->gettextcolor = nullptr;
    x->paint = nullptr;
    x->hassubitems = nullptr;
    return x;
}

// ---- the demonstration box ----

// Each item's data: whether it is a folder, the folder's path, the entry's name.
struct TestRecord {
    // Nonzero for an entry that can be looked into; a folder whose path could not be resolved, or
    // that the walk refused, is stored as 0 with path 0.
    char folder;
    short path;
    t_symbol* name;
};
// With 8-byte pointers: the char at 0, the short at 2 and the pointer at 8 make 16 bytes. Another
// layout stops the build here.
static_assert(sizeof(TestRecord) == 16, "the record of an item");

struct t_jdatatreetest {
    t_jbox box;
    t_jdatatree* tree;
    void* outlet;
    // Record of the root item, owned by the box and not by the item: test_notify leaves it alone,
    // and it is freed by test_free or by the next populate.
    TestRecord* root;
};

// A default folder may be very large: past this many entries the tree stops growing.
constexpr long kMaxEntries = 5000;

const char* item_name(t_jdatatreeitem* item) { return item && item->name ? item->name->s_name : ""; }

void test_openclose(t_jdatatree*, t_jdatatreeitem* item, unsigned char open) {
    post("jdatatreetest: openclose callback for %s (%d)", item_name(item), (int)open);
}
void test_click(t_jdatatree*, t_jdatatreeitem* item, long x, long y) {
    post("jdatatreetest: click callback for %s (%d %d)", item_name(item), (int)x, (int)y);
}
void test_dblclick(t_jdatatree*, t_jdatatreeitem* item, long x, long y) {
    post("jdatatreetest: dblclick callback for %s (%d %d)", item_name(item), (int)x, (int)y);
}
void test_select(t_jdatatree*, t_jdatatreeitem* item, unsigned char selected) {
    post("jdatatreetest: select callback for %s (%d)", item_name(item), (int)selected);
}
// Leaves the text null, which makes the component draw the item's own name.
void test_gettext(t_jdatatree*, t_jdatatreeitem*, char**, long*) {}
// Writes a colour for two names; for others the opaque black the caller put in stays. The alpha of
// 0.5 makes the two colours half transparent.
void test_gettextcolor(t_jdatatree*, t_jdatatreeitem* item, t_jrgba* c) {
    if (item->name == S("child1")) *c = t_jrgba{1, 0, 0, 0.5};
    else if (item->name == S("child2")) *c = t_jrgba{0, 0, 1, 0.5};
    post("jdatatreetest: gettextcolor callback for %s (%d)", item_name(item), 0);
}
// The numbers are the toolkit's own flags, passed on by paintItem: "root" becomes bold (1) and
// centred (4), "child3" italic and underlined (2 | 4 = 6) and right-aligned (2). Other items keep
// the caller's plain style and left alignment.
void test_gettextstyle(t_jdatatree*, t_jdatatreeitem* item, DATATREEITEM_STYLE* style, DATATREEITEM_ALIGN* align) {
    if (item->name == S("root")) {
        *style = 1;
        *align = 4;
    } else if (item->name == S("child3")) {
        *style = 2 | 4;
        *align = 2;
    }
    post("jdatatreetest: gettextstyle callback for %s (%d)", item_name(item), 0);
}

// Stops at the first entry whose name does not begin with a dot, so a large folder is rarely read
// to its end. A folder that cannot be opened counts as having none.
bool folder_has_visible_entry(short path) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return false;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    bool found = false;
    while (!found && path_foldernextfile(f, &type, name, 0)) found = name[0] != '.';
    path_closefolder(f);
    return found;
}

// Looks at the disk on each question and not at the items built, so the answer can differ from the
// tree once it has stopped growing or the folder has changed.
void test_hassubitems(t_jdatatree*, t_jdatatreeitem* item, unsigned char* has) {
    auto* r = (TestRecord*)item->data;
    *has = r && r->folder && folder_has_visible_entry(r->path) ? 1 : 0;
    post("jdatatreetest: subitem callback for %s", item_name(item));
}

// Gives null when memory runs out. Until an item carries the record, the caller has to free it.
TestRecord* new_record(bool folder, short path, t_symbol* name) {
    auto* r = (TestRecord*)sysmem_newptrclear(sizeof(TestRecord));
    if (r) *r = TestRecord{folder ? (char)1 : (char)0, path, name};
    return r;
}

// Adds the entries of one folder below parent and goes into each subfolder before the next entry,
// holding one folder open per level. The count is passed by reference, so the limit covers the
// whole tree and not a single folder. Names with a leading dot are neither shown nor counted.
void populate_folder(t_jdatatreetest* x, t_jdatatreeitem* parent, short path, long& count, kelfiles::FolderWalk& walk,
                     int depth) {
    t_folderstate* f = path_openfolder(path);
    if (!f) return;
    t_fourcc type = 0;
    char name[MAX_PATH_CHARS];
    // The count is tested first, so no further entry is read once the limit is reached, and the
    // callers higher up stop in the same way.
    while (count < kMaxEntries && path_foldernextfile(f, &type, name, 0)) {
        if (name[0] == '.') continue;
        const bool folder = type == KEL_FOURCC('f', 'o', 'l', 'd');
        short sub = 0;
        // path_getpath reports failure with a nonzero result. In that case, or when the walk
        // refuses the folder, sub becomes 0: the entry still appears, but as a record without a
        // folder, and is not descended into.
        if (folder && (path_getpath(path, name, &sub) || !walk.enter(path, name, depth + 1))) sub = 0;
        TestRecord* r = new_record(folder && sub, sub, gensym(name));
        if (!r) break;
        t_jdatatreeitem* item = jdatatreeitem_new(gensym(name), r);
        if (!item) {
            // No item took the record over, so test_notify will not hear of it and it has to be
            // freed here.
            sysmem_freeptr(r);
            break;
        }
        ++count;
        // Attaching the box makes it hear the item's "free" notice, which is where the record is
        // released.
        object_attach_byptr_register(x, item, S("nobox"));
        jdatatreeitem_addsubitem(parent, item);
        if (r->folder) populate_folder(x, item, sub, count, walk, depth + 1);
    }
    path_closefolder(f);
}

void* test_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_jdatatreetest*)object_alloc(s_test_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 71, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->root = nullptr;
    attr_dictionary_process(x, d);
    x->tree = jdatatree_new((t_object*)x);
    // The callbacks go on the tree before any view exists, since jdatatree_patchervis copies them
    // into the view it makes.
    if (t_jdatatree* t = x->tree) {
        t->openclose = test_openclose;
        t->click = test_click;
        t->dblclick = test_dblclick;
        t->select = test_select;
        t->gettext = test_gettext;
        t->gettextcolor = test_gettextcolor;
        t->gettextstyle = test_gettextstyle;
        t->hassubitems = test_hassubitems;
    }
    x->outlet = outlet_new(x, nullptr);
    jbox_ready(&x->box);
    return x;
}

// Clearing the root deletes the old components and, through them, the items; closing the view
// comes second, because jdatatree_setrootitem does nothing without one.
void test_forget(t_jdatatreetest* x) {
    if (!x->tree) return;
    jdatatree_setrootitem(x->tree, nullptr);
    jdatatree_patcherinvis(x->tree);
}

// The order matters: test_forget lets the items go while the box can still hear their notices,
// then the tree is freed, and last the root record, which test_notify compares with until then.
void test_free(t_jdatatreetest* x) {
    jbox_free(&x->box);
    test_forget(x);
    if (x->tree) object_free(x->tree);
    x->tree = nullptr;
    if (x->root) sysmem_freeptr(x->root);
    x->root = nullptr;
}

void* test_newpatcherview(t_jdatatreetest* x, t_object* pv) {
    if (x->tree) jdatatree_patchervis(x->tree, pv);
    return nullptr;
}
// The view given is not looked at, as a tree has one view at a time.
void* test_freepatcherview(t_jdatatreetest* x, t_object*) {
    test_forget(x);
    return nullptr;
}
// Acts on the open view alone and stores nothing, so a view made later starts with the toolkit's
// own setting.
void test_showroot(t_jdatatreetest* x, long show) {
    if (x->tree && x->tree->view && s_ui && s_ui->view_showroot) s_ui->view_showroot(x->tree->view, show);
}
void test_paint(t_jdatatreetest*, t_object*) {}

void* test_notify(t_jdatatreetest* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    // Other messages and other senders are passed over, so what follows can treat the sender as an
    // item.
    if (msg != S("free") || !sender || object_classname(sender) != S("jdatatreeitem")) return nullptr;
    auto* item = (t_jdatatreeitem*)sender;
    object_detach_byptr(x, item);
    post("jdatatreetest: free called for %s", item_name(item));
    // The root's record belongs to the box and is kept; the others were made by populate_folder
    // for this one item. The pointer is cleared so that the record cannot be reached through the
    // item again.
    if (item->data && item->data != x->root) sysmem_freeptr(item->data);
    item->data = nullptr;
    return nullptr;
}

// ---- the tree's own messages ----

void* tree_notify_method(t_jdatatree* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    jdatatree_notify(x, s, msg, sender, data);
    return nullptr;
}

} // namespace

// Keeps the pointer and not a copy, so the table has to live as long as trees and items do.
KEL_API void jdatatree_setui(const t_jdatatree_ui* ui) { s_ui = ui; }

KEL_API t_jdatatree* jdatatree_new(t_object* owner) {
    jdatatree_initclass();
    return (t_jdatatree*)tree_construct(owner);
}

// The class's free method, run by object_free, which releases the memory itself. The root is
// detached first, so the tree gets no notice from it while the view is being deleted.
KEL_API void jdatatree_free(t_jdatatree* x) {
    if (!x) return;
    if (x->root) object_detach_byptr(x, x->root);
    x->root = nullptr;
    jdatatree_patcherinvis(x);
}

KEL_API void jdatatree_notify(t_jdatatree* x, t_symbol*, t_symbol*, void* sender, void*) {
    // Notices from anything but the current root are ignored, so one that comes late from an
    // earlier root does no harm to the new one.
    if (!x || !x->root || sender != x->root) return;
    object_detach_byptr(x, x->root);
    x->root = nullptr;
}

KEL_API void jdatatree_patchervis(t_jdatatree* x, t_object* pv) {
    if (!x || !s_ui || !s_ui->view_new) return;
    // Closes a view still open, which also drops its root, so a tree never holds two.
    jdatatree_patcherinvis(x);
    x->view = s_ui->view_new(x);
    if (!x->view) return;
    static t_symbol* const contained = S("setcontainedcomponent");
    // The patcher view is told of the new component if it has a method for that; one without the
    // method is left alone.
    if (pv && zgetfn(pv, contained)) object_method(pv, contained, x->owner, x->view);
    // Only the demonstration box fills its tree from the default folder; any other owner
    // keeps the root it gave.
    t_jdatatreeitem* root = x->root;
    if (x->owner && object_classname(x->owner) == S("jdatatreetest")) root = jdatatreetest_populate(x->owner);
    // Callbacks first, so that the root is already drawn and questioned with them when it appears.
    if (s_ui->view_setcallbacks) s_ui->view_setcallbacks(x->view, x);
    jdatatree_setrootitem(x, root);
}

KEL_API void jdatatree_patcherinvis(t_jdatatree* x) {
    if (!x || !x->view) return;
    void* v = x->view;
    // The field is cleared and the root detached before the view is deleted. Deleting it frees the
    // items, and by then the tree points at neither the view nor the root.
    x->view = nullptr;
    if (x->root) object_detach_byptr(x, x->root);
    x->root = nullptr;
    if (s_ui && s_ui->view_free) s_ui->view_free(v);
}

// Needs an open view and otherwise changes nothing, so a root cannot be set ahead of time by this
// call.
KEL_API void jdatatree_setrootitem(t_jdatatree* x, t_jdatatreeitem* item) {
    if (!x || !x->view) return;
    if (x->root && x->root != item) object_detach_byptr(x, x->root);
    // An item given a second time is already attached, so the pair of attach and detach stays
    // balanced.
    if (item && item != x->root) object_attach_byptr_register(x, item, S("nobox"));
    x->root = item;
    if (s_ui && s_ui->view_setroot) s_ui->view_setroot(x->view, item ? item->component : nullptr);
}

KEL_API t_jdatatreeitem* jdatatreeitem_new(t_symbol* name, void* data) {
    jdatatree_initclass();
    return (t_jdatatreeitem*)item_construct(name, data);
}

// The component belongs to the tree view; it is told the item is gone.
KEL_API void jdatatreeitem_free(t_jdatatreeitem* x) {
    // Reached with a component when the object is freed first; once told to forget it, the
    // component will not try to free the item again when the view deletes it.
    if (x && x->component && s_ui && s_ui->item_forget) s_ui->item_forget(x->component);
    if (x) x->component = nullptr;
}

KEL_API void jdatatreeitem_free_cb(t_jdatatreeitem* x) {
    if (!x) return;
    post("freeing jdatatreeitem (callback from Component)");
    // The component is being destroyed at this moment. Clearing the pointer first keeps
    // jdatatreeitem_free, run by object_free, from calling back into it.
    x->component = nullptr;
    object_free(x);
}

// Links the components, as the items hold no list of children. If either has no component, the
// call does nothing.
KEL_API void jdatatreeitem_addsubitem(t_jdatatreeitem* parent, t_jdatatreeitem* child) {
    if (parent && child && parent->component && child->component && s_ui && s_ui->item_add)
        s_ui->item_add(parent->component, child->component);
}

KEL_API long jdatatreeitem_getnumsubitems(t_jdatatreeitem* x) {
    return x && x->component && s_ui && s_ui->item_count ? s_ui->item_count(x->component) : 0;
}

KEL_API t_jdatatreeitem* jdatatreetest_populate(t_object* box) {
    if (!box || object_classname(box) != S("jdatatreetest")) return nullptr;
    auto* x = (t_jdatatreetest*)box;
    const short path = path_getdefault();
    char name[MAX_PATH_CHARS] = "";
    short parent = 0;
    if (path_getname(path, name, &parent)) name[0] = 0;
    // The old root item points at this record, so the earlier items must be gone by now;
    // jdatatree_patchervis sees to that by closing the old view first.
    if (x->root) sysmem_freeptr(x->root);
    x->root = new_record(true, path, gensym(name));
    // If this fails the record stays with the box, which frees it later.
    t_jdatatreeitem* root = jdatatreeitem_new(gensym(name), x->root);
    if (!root) return nullptr;
    object_attach_byptr_register(x, root, S("nobox"));
    long count = 0;
    kelfiles::FolderWalk walk("data tree");
    // If the walk refuses the default folder, the root is returned without children. The root
    // itself is not part of the count.
    if (walk.enter(path, 0)) populate_folder(x, root, path, count, walk, 0);
    return root;
}

#define DT(fn) ((method)(void (*)(void))(fn))

KEL_API void jdatatree_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class* item = class_new("jdatatreeitem", DT(item_construct), DT(jdatatreeitem_free),
                                  (long)sizeof(t_jdatatreeitem), nullptr, A_CANT, 0);
        // The name is the one the component's destructor sends; the two have to stay the same.
        class_addmethod(item, DT(jdatatreeitem_free_cb), "free_cb", A_CANT, 0);
        class_register(S("nobox"), item);
        s_item_class = item;
        t_class* tree = class_new("jdatatree", DT(tree_construct), DT(jdatatree_free), (long)sizeof(t_jdatatree),
                                  nullptr, A_CANT, 0);
        class_addmethod(tree, DT(tree_notify_method), "notify", A_CANT, 0);
        class_register(S("nobox"), tree);
        s_tree_class = tree;
        t_class* c = class_new("jdatatreetest", DT(test_new), DT(test_free), (long)sizeof(t_jdatatreetest), nullptr,
                               A_GIMME, 0);
        jbox_initclass(c, 8192);
        class_addmethod(c, DT(test_showroot), "showroot", A_LONG, 0);
        class_addmethod(c, DT(test_notify), "notify", A_CANT, 0);
        class_addmethod(c, DT(test_paint), "paint", A_CANT, 0);
        class_addmethod(c, DT(test_newpatcherview), "newpatcherview", A_CANT, 0);
        class_addmethod(c, DT(test_freepatcherview), "freepatcherview", A_CANT, 0);
        class_attr_addattr_parse(c, "patching_rect", "default", S("float64"), 0, "0. 0. 200. 200.");
        class_register(S("box"), c);
        s_test_class = c;
    });
}
