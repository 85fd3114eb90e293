// The drawer controller: the tabs of a patcher view's side drawer, the view each tab
// shows, and the drawer's width (one value for the application unless the view has its
// own). A tab's view is handed to the owner view with "opendrawerwithpatcherview".
#include <cstring>
#include <string>

#include "data/dictionary.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"


namespace {

// These index views[], and kViews, being last, is its size (7), so a new tab goes before it. The
// order differs from s_titles: the console is slot 0 here but its title is s_titles[2], so an
// index into one array must not be used for the other.
enum { kConsole, kInspector, kReference, kMappings, kSearch, kSnapshots, kLessons, kViews };

struct t_drawercontroller {
    // Has to stay first: C() and drawercontroller_new treat the same address as a t_object and as
    // the controller.
    t_object ob;
    // Not owned. dc_notify sets it to null when the view is freed, so the controller can outlive
    // its owner and still be called.
    t_object* owner;
    // A slot is null until its tab is first opened, and again once its view is freed; a null slot
    // is what makes an opener build the view.
    t_object* views[kViews];
    // Can be the same object as one of views[], so code that drops a view has to look in both
    // places.
    t_object* activeview;
    // Symbols are interned, so this is compared with the translated titles by pointer, not by
    // text.
    t_symbol* activeviewname;
    t_object* refwindow;   // the reference window whose view the Reference tab shows, owned
    t_object* snapwindow;  // the snapshots window whose view the Snapshots tab shows, owned
    t_object* mapwindow;   // the mapping window whose view the Mappings tab shows, owned
    t_object* lessonbrowser;   // the lesson browser whose view the Lessons tab shows, owned
};

t_class* s_class = nullptr;
// Makes the Search view when the browser hook is not set.
t_drawercontroller_viewmaker s_standin = nullptr;
// Shared by all controllers; 0 until the preference, the attribute or drawercontroller_setappwidth
// stores a width.
long s_appwidth = 0;
// Filled once by drawercontroller_initclass and null before that. The index of a title is a
// contract: drawercontroller_clicked and drawercontroller_defaulttab pick tabs by number.
t_symbol* s_titles[7];

t_symbol* sym(const char* s) { return gensym(s); }
// The exported functions accept a plain t_object, so the class name is checked before the cast;
// null or an object of another class gives null, which callers take as "do nothing".
t_drawercontroller* C(t_object* o) { return o && object_classname(o) == sym("drawercontroller") ? (t_drawercontroller*)o : nullptr; }

// Does nothing without an owner or a view, so a caller may pass on the result of a maker that
// failed.
void open_view(t_drawercontroller* x, t_object* view) {
    if (x->owner && view) object_method(x->owner, sym("opendrawerwithpatcherview"), view);
}

// The owner writes its answer through the pointer. If it lacks the method, or leaves v null, the
// owner itself is the answer.
t_object* current_tab_view(t_drawercontroller* x) {
    t_object* v = nullptr;
    if (x->owner && zgetfn(x->owner, sym("currenttabpatcherview"))) object_method(x->owner, sym("currenttabpatcherview"), &v);
    return v ? v : x->owner;
}

// An empty list or an atom that is not an object clears the active view. Attaching to the new one
// is what brings its "free" message to dc_notify, which then drops the pointer.
t_kel_err activeview_set(t_drawercontroller* x, t_attr*, long ac, t_atom* av) {
    t_object* v = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    // Setting the same view again must not detach and attach it once more.
    if (v == x->activeview) return 0;
    if (x->activeview) object_detach_byptr(x, x->activeview);
    x->activeview = v;
    if (v) object_attach_byptr_register(x, v, sym("nobox"));
    return 0;
}

// The owner's own width when it has one, else the application's.
t_kel_err width_get(t_drawercontroller* x, t_attr*, long* ac, t_atom** av) {
    long own = x->owner && object_attr_get(x->owner, sym("drawerwidth")) ? object_attr_getlong(x->owner, sym("drawerwidth")) : 0;
    if (!ac || !av) return -1;
    if (!*av || *ac < 1) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
    if (!*av) return -1;
    *ac = 1;
    // An own width of 0 counts as having none: with s_appwidth at 300, an owner width of 250 reads
    // as 250, and one of 0 reads as 300.
    atom_setlong(*av, own ? own : s_appwidth);
    return 0;
}
t_kel_err width_set(t_drawercontroller* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1) return -1;
    long own = x->owner && object_attr_get(x->owner, sym("drawerwidth")) ? object_attr_getlong(x->owner, sym("drawerwidth")) : 0;
    // While the owner has a width of its own, the write succeeds but leaves the shared value
    // alone, so one special view does not resize the drawers of the others.
    if (!own) s_appwidth = (long)atom_getlong(av);
    return 0;
}

// The application-wide width as the preference "drawerwidth" reads and writes it.
t_kel_err appwidth_get(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    atom_setlong(*av, s_appwidth);
    return KEL_ERR_NONE;
}
t_kel_err appwidth_set(t_object*, t_attr*, long ac, t_atom* av) {
    // Anything but a number is ignored without an error, so a malformed preference leaves the
    // width as it was. A float is stored as a whole number.
    if (ac >= 1 && av && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) s_appwidth = (long)atom_getlong(av);
    return KEL_ERR_NONE;
}
// The preferences are given the addresses of these two flags, so they have to live as long as the
// program. Both are on by default.
char s_newpatchershowsdrawer = 1;
char s_helppatchershowsdrawer = 1;

void define_preferences() {
    preferences_defineoption("newpatchershowsdrawer", "New Patcher Shows Sidebar", "Interface", &s_newpatchershowsdrawer,
                             nullptr, PREFERENCE_HIDDEN);
    preferences_defineoption("helppatchershowsdrawer", "Help Patcher Shows Sidebar", "Interface",
                             &s_helppatchershowsdrawer, nullptr, PREFERENCE_HIDDEN);
    // Goes through a getter and a setter, unlike the two flags above, so the type check in
    // appwidth_set applies to what is stored.
    preferences_define("drawerwidth", "long", "Patcher Drawer Width", "", "Drawer", 0, (method)appwidth_get,
                       (method)appwidth_set, PREFERENCE_HIDDEN);
}

// An object associated with the owner's patcher can supply its own tab list through "drawertabs".
// The seven standard titles are used when there is no such object or attribute, or when reading it
// fails.
t_kel_err tabs_get(t_drawercontroller* x, t_attr*, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    t_object* assoc = nullptr;
    if (x->owner) {
        t_object* p = (t_object*)object_attr_getobj(x->owner, sym("patcher"));
        if (p && zgetfn(p, sym("getassoc"))) assoc = (t_object*)object_method(p, sym("getassoc"));
    }
    if (assoc && object_attr_get(assoc, sym("drawertabs")) && object_attr_getvalueof(assoc, sym("drawertabs"), ac, av) == 0)
        return 0;
    if (!*av || *ac < 7) *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 7);
    if (!*av) return -1;
    *ac = 7;
    for (int i = 0; i < 7; ++i) atom_setsym(*av + i, s_titles[i]);
    return 0;
}

// The sender is only compared by address. All the fields are checked, without stopping at the
// first match, because one view can be both activeview and an entry of views[].
void* dc_notify(t_drawercontroller* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg != sym("free")) return nullptr;
    if (sender == x->activeview) x->activeview = nullptr;
    if (sender == x->owner) x->owner = nullptr;
    for (t_object*& v : x->views)
        if (v == sender) v = nullptr;
    return nullptr;
}

// Windows go first, each taking its view with it, and their slots are emptied beforehand. What
// then remains in views[] has no window behind it and is closed by the loop at the end.
void dc_free(t_drawercontroller* x) {
    if (t_object* w = x->refwindow) {
        // The window frees its own view and patcher.
        x->refwindow = nullptr;
        // Detached before the window is freed, so that the view's own "free" does not come back to
        // a controller being taken apart.
        if (x->views[kReference]) object_detach_byptr(x, x->views[kReference]);
        // If this view is also the active one, the pointer has to go now; otherwise the detach
        // near the end would be handed a view that no longer exists.
        if (x->activeview == x->views[kReference]) {
            object_detach_byptr(x, x->activeview);
            x->activeview = nullptr;
        }
        x->views[kReference] = nullptr;
        object_free(w);
    }
    // The controller attaches to the views, not to this window, so it gets no notice if the window
    // is freed elsewhere; object_valid covers that case.
    if (t_object* w = x->snapwindow; w && object_valid(w)) {
        // The window frees its own view and patcher.
        x->snapwindow = nullptr;
        if (x->views[kSnapshots]) object_detach_byptr(x, x->views[kSnapshots]);
        if (x->activeview == x->views[kSnapshots]) {
            object_detach_byptr(x, x->activeview);
            x->activeview = nullptr;
        }
        x->views[kSnapshots] = nullptr;
        object_free(w);
    }
    if (t_object* w = x->mapwindow; w && object_valid(w)) {
        // The window frees its own view and patcher.
        x->mapwindow = nullptr;
        if (x->views[kMappings]) object_detach_byptr(x, x->views[kMappings]);
        if (x->activeview == x->views[kMappings]) {
            object_detach_byptr(x, x->activeview);
            x->activeview = nullptr;
        }
        x->views[kMappings] = nullptr;
        object_free(w);
    }
    if (t_object* w = x->lessonbrowser; w && object_valid(w)) {
        // The browser frees its own view and patcher.
        x->lessonbrowser = nullptr;
        if (x->views[kLessons]) object_detach_byptr(x, x->views[kLessons]);
        if (x->activeview == x->views[kLessons]) {
            object_detach_byptr(x, x->activeview);
            x->activeview = nullptr;
        }
        x->views[kLessons] = nullptr;
        object_free(w);
    }
    // Must follow the window blocks, which clear activeview when it belonged to a window they
    // free.
    if (x->activeview) object_detach_byptr(x, x->activeview);
    if (x->owner) object_detach_byptr(x, x->owner);
    for (t_object*& v : x->views)
        if (v) {
            // v is a reference to the slot, so the pointer is copied before the slot is cleared.
            // With the slot already null, a notice caused by "close" finds nothing left to clear
            // there.
            t_object* held = v;
            v = nullptr;
            object_method(held, sym("close"));
        }
}

void* dc_new(t_symbol*, long, t_atom*) { return object_alloc(s_class); }

} // namespace

KEL_API void drawercontroller_initclass(void) {
    // Several entry points call this, so later calls have to return without registering the class
    // again.
    if (s_class) return;
    // Keep this order when adding or changing titles: 0 is the Inspector, 1 Reference, 2 the
    // console, 3 Lessons, 4 Snapshots, 5 Mappings and 6 Search.
    const char* titles[7] = {"Inspector", "Reference", "Kel", "Lessons", "Snapshots", "Mappings", "Search"};
    for (int i = 0; i < 7; ++i) s_titles[i] = gensym_tr(titles[i]);
    t_class* c = class_new("drawercontroller", (method)dc_new, (method)dc_free, sizeof(t_drawercontroller), nullptr, 0);
    // Needs its own setter because a plain store into the field would skip the attach and detach
    // that keep the pointer from dangling.
    class_addattr(c, attr_offset_new("activeview", sym("object"), 0, nullptr, (method)activeview_set,
                                     offsetof(t_drawercontroller, activeview)));
    class_addattr(c, attr_offset_new("activeviewname", sym("symbol"), 0, nullptr, nullptr,
                                     offsetof(t_drawercontroller, activeviewname)));
    // Has no field offset: the value is worked out from the owner or s_appwidth on each read.
    class_addattr(c, attribute_new("drawerwidth", sym("long"), 0, (method)width_get, (method)width_set));
    class_addattr(c, attribute_new("tabs", sym("symbol"), ATTR_FLAG_READONLY, (method)tabs_get, nullptr));
    class_addmethod(c, (method)dc_notify, "notify", A_CANT, 0);
    class_register(sym("nobox"), c);
    s_class = c;
    define_preferences();
}

KEL_API t_object* drawercontroller_new(t_object* view) {
    drawercontroller_initclass();
    auto* x = (t_drawercontroller*)object_new_typed(sym("nobox"), sym("drawercontroller"), 0, nullptr);
    if (!x) return nullptr;
    // A null view is accepted and gives a controller without an owner.
    x->owner = view;
    x->activeviewname = sym("");
    // Lets dc_notify clear owner when the view is freed first.
    if (view) object_attach_byptr_register(x, view, sym("nobox"));
    return &x->ob;
}

KEL_API t_symbol* drawercontroller_defaulttab(t_object* o) {
    t_drawercontroller* x = C(o);
    // Needed even when o is null: the answer comes from s_titles, which is empty until the class
    // is set up.
    drawercontroller_initclass();
    long enabled = 0;
    if (x && x->owner && zgetfn(x->owner, sym("commandenabled")))
        enabled = (long)(intptr_t)object_method(x->owner, sym("commandenabled"), sym("dialog"));
    // The Inspector is the default only if the owner says its "dialog" command is enabled; with no
    // controller, no owner or no such method, it is the console.
    return enabled ? s_titles[0] : s_titles[2];
}

KEL_API void drawercontroller_clicked(t_object* o, t_symbol* title) {
    t_drawercontroller* x = C(o);
    if (!x || !title) return;
    // Stored before anyone handles the click, so the name follows the clicked tab even if the
    // associated object takes over or the title matches none of the standard ones.
    x->activeviewname = title;
    t_object* p = x->owner ? (t_object*)object_attr_getobj(x->owner, sym("patcher")) : nullptr;
    t_object* assoc = p && zgetfn(p, sym("getassoc")) ? (t_object*)object_method(p, sym("getassoc")) : nullptr;
    long handled = 0;
    // The patcher's associated object gets the first say; a nonzero value written to handled keeps
    // the standard tabs from opening.
    if (assoc && zgetfn(assoc, sym("drawertabclicked"))) object_method(assoc, sym("drawertabclicked"), x->owner, title, &handled);
    if (handled) return;
    if (title == s_titles[1]) drawercontroller_reference(o);
    else if (title == s_titles[4]) drawercontroller_snapshots(o);
    else if (title == s_titles[5]) drawercontroller_mappings(o);
    else if (title == s_titles[6]) drawercontroller_search(o);
    else if (title == s_titles[3]) drawercontroller_lessons(o);
    else if (title == s_titles[0] && x->owner) inspectorcontroller_open(current_tab_view(x), 0, 1);
    else if (title == s_titles[2]) drawercontroller_console(o);
}

// The console's side bar, made once; its controller goes with the view's patcher, which
// the view's "close" frees when this controller goes.
KEL_API void drawercontroller_console(t_object* o) {
    t_drawercontroller* x = C(o);
    if (!x) return;
    x->activeviewname = s_titles[2];
    // The tools a tab shows are made by their own layers; without one its tab opens nothing.
    t_object* (*make)(void) = ui_hooks()->console.drawerview;
    // The view is made on first use and then reused. If the maker returns null the slot stays
    // null, and the next opening tries again.
    if (!x->views[kConsole] && x->owner && make) {
        x->views[kConsole] = make();
        if (x->views[kConsole]) object_attach_byptr_register(x, x->views[kConsole], sym("nobox"));
    }
    if (x->views[kConsole]) open_view(x, x->views[kConsole]);
    else if (x->owner) object_method(x->owner, sym("deactivatedrawerview"));
}

// The class name of the owner view's one selected box, or null.
static t_symbol* selected_name(t_object* view) {
    // Both start empty so that the attribute reader allocates the array, which is then released
    // here whatever the outcome. Exactly one box must be selected: with two, ac is 2 and the name
    // stays null.
    long ac = 0;
    t_atom* av = nullptr;
    t_symbol* name = nullptr;
    if (view && object_attr_getvalueof(view, sym("selectedboxes"), &ac, &av) == 0 && ac == 1 && atom_gettype(av) == A_OBJ) {
        t_object* o = jbox_get_object((t_jbox*)atom_getobj(av));
        name = o ? object_classname(o) : nullptr;
    }
    if (av) sysmem_freeptr(av);
    return name;
}

// The reference window made in the drawer, with the selected object's name and the view.
static t_object* make_reference(t_drawercontroller* x) {
    // Returns the view already made, or null when there is no owner or the window's class is not
    // registered.
    if (x->views[kReference] || !x->owner || !class_findbyname(sym("nobox"), sym("refbarwindow"))) return x->views[kReference];
    t_atom a[4];
    t_symbol* name = selected_name(x->owner);
    // The selection is read only when the window is made; opening the tab again reuses the view
    // and does not pass a new name.
    atom_setsym(a, name ? name : sym(""));
    atom_setsym(a + 1, sym(""));
    atom_setlong(a + 2, 0);
    atom_setobj(a + 3, x->owner);
    x->refwindow = (t_object*)object_new_typed(sym("nobox"), sym("refbarwindow"), 4, a);
    if (!x->refwindow) return nullptr;
    x->views[kReference] = (t_object*)object_method(x->refwindow, sym("makepatcherview"), (void*)1);
    if (x->views[kReference]) object_attach_byptr_register(x, x->views[kReference], sym("nobox"));
    return x->views[kReference];
}

KEL_API void drawercontroller_reference(t_object* o) {
    t_drawercontroller* x = C(o);
    if (!x) return;
    x->activeviewname = s_titles[1];
    // The result is not needed, since the view is also left in the slot read next.
    make_reference(x);
    if (x->views[kReference]) open_view(x, x->views[kReference]);
    else if (x->owner) object_method(x->owner, sym("deactivatedrawerview"));
}

// The snapshots window made in the drawer: the owner view's patcher first, then the
// selection of the view the window follows.
KEL_API void drawercontroller_snapshots(t_object* o) {
    t_drawercontroller* x = C(o);
    if (!x) return;
    x->activeviewname = s_titles[4];
    if (!x->views[kSnapshots] && x->owner && class_findbyname(sym("nobox"), sym("snapshotwindow"))) {
        t_atom a[2];
        auto* p = (t_object*)object_attr_getobj(x->owner, sym("patcher"));
        // A patcher without "cansnapshot" is passed as a null object, while the owner view is
        // still passed after it.
        atom_setobj(a, p && zgetfn(p, sym("cansnapshot")) ? p : nullptr);
        atom_setobj(a + 1, x->owner);
        x->snapwindow = (t_object*)object_new_typed(sym("nobox"), sym("snapshotwindow"), 2, a);
        if (x->snapwindow) x->views[kSnapshots] = (t_object*)object_method(x->snapwindow, sym("makepatcherview"), (void*)1);
        if (x->views[kSnapshots]) object_attach_byptr_register(x, x->views[kSnapshots], sym("nobox"));
    }
    if (x->views[kSnapshots]) open_view(x, x->views[kSnapshots]);
    else if (x->owner) object_method(x->owner, sym("deactivatedrawerview"));
}

KEL_API void drawercontroller_mappings(t_object* o) {
    t_drawercontroller* x = C(o);
    if (!x) return;
    x->activeviewname = s_titles[5];
    t_object* (*make)(t_object*) = ui_hooks()->params.map_drawerview;
    if (!x->views[kMappings] && x->owner && make) {
        auto* p = (t_object*)object_attr_getobj(x->owner, sym("patcher"));
        // Without a patcher there is nothing to map, so no window is made and the drawer is
        // deactivated below.
        x->mapwindow = p ? make(p) : nullptr;
        if (x->mapwindow) x->views[kMappings] = (t_object*)object_method(x->mapwindow, sym("makepatcherview"), (void*)1);
        if (x->views[kMappings]) object_attach_byptr_register(x, x->views[kMappings], sym("nobox"));
    }
    if (x->views[kMappings]) open_view(x, x->views[kMappings]);
    else if (x->owner) object_method(x->owner, sym("deactivatedrawerview"));
}

KEL_API void drawercontroller_search(t_object* o) {
    t_drawercontroller* x = C(o);
    if (!x) return;
    if (!x->views[kSearch]) {
        if (t_object* (*make)(t_object*) = ui_hooks()->browser.search_drawerview) x->views[kSearch] = make(x->owner);
        else if (s_standin) x->views[kSearch] = s_standin(x->owner, s_titles[6]);
    }
    if (x->views[kSearch]) object_attach_byptr_register(x, x->views[kSearch], sym("nobox"));
    x->activeviewname = s_titles[6];
    (void)current_tab_view;
    open_view(x, x->views[kSearch]);
}

// The lesson browser made in the drawer for the owner view.
KEL_API void drawercontroller_lessons(t_object* o) {
    t_drawercontroller* x = C(o);
    if (!x) return;
    x->activeviewname = s_titles[3];
    t_object* (*make)(t_object*) = ui_hooks()->help.lessons_drawerview;
    if (!x->views[kLessons] && x->owner && make) {
        // The browser is kept apart from its view because dc_free frees the browser, which in turn
        // frees the view.
        x->lessonbrowser = make(x->owner);
        if (x->lessonbrowser) x->views[kLessons] = (t_object*)object_method(x->lessonbrowser, sym("makepatcherview"), sym(""));
        if (x->views[kLessons]) object_attach_byptr_register(x, x->views[kLessons], sym("nobox"));
    }
    if (x->views[kLessons]) open_view(x, x->views[kLessons]);
    else if (x->owner) object_method(x->owner, sym("deactivatedrawerview"));
}

// Affects only Search views made from now on; a controller that already has one keeps it.
KEL_API void drawercontroller_setstandin(t_drawercontroller_viewmaker fn) { s_standin = fn; }
// The shared value alone, even for a view with its own width; the "drawerwidth" attribute is what
// takes the owner into account.
KEL_API long drawercontroller_getappwidth(void) { return s_appwidth; }
// Only stores the number: no controller or owner is told, and it shows when the width is next
// read.
KEL_API void drawercontroller_setappwidth(long w) { s_appwidth = w; }
