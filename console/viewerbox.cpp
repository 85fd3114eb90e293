// The console viewer box: colours by row kind, filters, selection and the console's
// notifications ("add" filters the new rows only; "clear" and "invalidate" refilter).
#include "console/kel_viewerbox.h"

#include "console/kel_consolemenu.h"
#include "console/kel_controller.h"
#include "console/kel_reveal.h"
#include "console/kel_viewermodel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systemclip.h"
#include "prefs/kel_translation.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interface/kel_interface.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// The colour setter of the graphics layer; builds without it store the colours as given.
#pragma weak jgraphics_attr_setrgba

struct _kelviewerbox {
    // First member: the struct's address is also the address of its box, so x can be passed as an
    // object and &x->box.b_ob names the same head.
    t_jbox box;
    // Indexed by the enum below. Each slot is also an attribute registered by its byte offset, so
    // code may find a colour changed between any two paints.
    t_jrgba colours[13];
    // Owned: made in vb_setup, deleted in vb_free. Its rows are the ones that pass the filters,
    // and row numbers in this code count within that list.
    kel::KelWindowEventViewerModel* model;
    // Borrowed from whoever called kelviewerbox_setselection and not freed here. It is null until
    // then, so each use tests it first.
    kel::ViewerSelection* selection;
    // Null if there was no console at setup; otherwise x is attached to it until vb_free.
    t_object* console;
    // Null for a box made by a patcher, unless kelviewerbox_setcontroller gives it one; what
    // depends on it is then skipped.
    t_object* controller;
    // Compared by address to skip repeated hovers over the same object; it does not keep that
    // object alive.
    t_object* tinged;
    void* tingehandle;   // the kept highlight in the active view, faded when the mouse moves on
    t_symbol* fontname;
    double fontsize;
    char focused;
    char inpatcher;   // made as a box of a patcher (else a bare viewer of code and tests)
};

// The toolkit side makes and frees the on-screen list of each view that shows the box.
__attribute__((weak)) void kelviewerbox_juce_newview(t_kelviewerbox* x, t_object* view);
// Both hooks are weak: where nothing defines them their address is null, which is why the view
// methods test the function itself before calling it.
__attribute__((weak)) void kelviewerbox_juce_freeview(t_kelviewerbox* x, t_object* view);

namespace {

// Null until the class is fully registered; this is also what makes kelviewerbox_initclass
// harmless to call again.
t_class* s_viewerbox = nullptr;

// Attribute, its colour at construction, the theme colour it follows, and the colour
// used while the theme has none of that name.
struct ColourSpec {
    const char* attr;
    const char* initial;
    // Differs from the initial name for hilitetext alone, which starts as toolbar_enabled_on but
    // follows kelwindow_postobject_hilite.
    const char* linked;
    t_jrgba fallback;
};
// The order must match the enum below. Entry 2, errorbg1, is stored in colours[2], which
// vb_background reads as ERRBG1; swapping two entries here alone would swap their colours on
// screen.
constexpr ColourSpec k_colours[13] = {
    {"bgcolor", "inspector_background", "inspector_background", {0.2, 0.2, 0.21, 1}},
    {"stripe2", "refbar_stripe2", "refbar_stripe2", {0.23, 0.23, 0.24, 1}},
    {"errorbg1", "kelwindow_errorbackground", "kelwindow_errorbackground", {0.33, 0.16, 0.16, 1}},
    {"errorbg2", "kelwindow_errorbackground2", "kelwindow_errorbackground2", {0.37, 0.18, 0.18, 1}},
    {"errortext", "kelwindow_errortext", "kelwindow_errortext", {1, 0.62, 0.6, 1}},
    {"warntext", "kelwindow_warningtext", "kelwindow_warningtext", {1, 0.85, 0.5, 1}},
    {"warnbg1", "kelwindow_warningbackground1", "kelwindow_warningbackground1", {0.3, 0.27, 0.16, 1}},
    {"warnbg2", "kelwindow_warningbackground2", "kelwindow_warningbackground2", {0.34, 0.3, 0.18, 1}},
    {"bugtext", "kelwindow_bugtext", "kelwindow_bugtext", {0.75, 0.7, 1, 1}},
    {"posttext", "kelwindow_posttext", "kelwindow_posttext", {0.88, 0.88, 0.88, 1}},
    {"postobject", "kelwindow_postobject", "kelwindow_postobject", {0.62, 0.78, 0.92, 1}},
    {"hilitetext", "toolbar_enabled_on", "kelwindow_postobject_hilite", {0.4, 0.75, 1, 1}},
    {"selectionbg", "kelwindow_selection_background", "kelwindow_selection_background", {0.27, 0.4, 0.6, 1}},
};
// A new colour needs a name here, an entry at the same place in k_colours, and a larger 13 in the
// struct, the table and the loops of vb_setup and kelviewerbox_initclass.
enum { BG, STRIPE2, ERRBG1, ERRBG2, ERRTEXT, WARNTEXT, WARNBG1, WARNBG2, BUGTEXT, POSTTEXT, POSTOBJECT, HILITE, SELBG };

// i is a place in the filtered list, not in the console's full list. The colour methods accept a
// null result and paint it as kind 0.
t_postrow* row_of(t_kelviewerbox* x, intptr_t i) { return x->model->rowAt(int(i)); }

// The index is a row number carried in a pointer-sized argument, not an address, and the colour
// goes back through c. Stripes follow the place in the shown list, so a row can change shade when
// a filter hides one above it.
void* vb_background(t_kelviewerbox* x, void* index, t_jrgba* c) {
    intptr_t i = reinterpret_cast<intptr_t>(index);
    t_postrow* r = row_of(x, i);
    int kind = r ? r->kind : 0;
    bool odd = i & 1;
    // Row 3 of kind 1 is odd and gets ERRBG2; row 4 of kind 3 is even and gets WARNBG1, since
    // kinds 2 and 3 share the warning backgrounds.
    if (kind == 1)
        *c = x->colours[odd ? ERRBG2 : ERRBG1];
    else if (kind == 2 || kind == 3)
        *c = x->colours[odd ? WARNBG2 : WARNBG1];
    else
        *c = x->colours[odd ? STRIPE2 : BG];
    return nullptr;
}

// Kind 3 has a text colour of its own although it shares its background with kind 2. The caller's
// plain slot serves the remaining kinds and a null row, so message and name columns differ only
// there.
int text_slot(t_postrow* r, int plain) {
    int kind = r ? r->kind : 0;
    return kind == 3 ? BUGTEXT : kind == 2 ? WARNTEXT : kind == 1 ? ERRTEXT : plain;
}

void* vb_textcolor(t_kelviewerbox* x, void* index, t_jrgba* c) {
    *c = x->colours[text_slot(row_of(x, reinterpret_cast<intptr_t>(index)), POSTTEXT)];
    return nullptr;
}

void* vb_name_textcolor(t_kelviewerbox* x, void* index, t_jrgba* c, t_jrgba* hilite) {
    *c = x->colours[text_slot(row_of(x, reinterpret_cast<intptr_t>(index)), POSTOBJECT)];
    // Optional: a caller that needs only the text colour passes null.
    if (hilite) *hilite = x->colours[HILITE];
    return nullptr;
}

void* vb_rowdoubleclicked(t_kelviewerbox* x, void* index) {
    postrow_reveal(row_of(x, reinterpret_cast<intptr_t>(index)));
    return nullptr;
}

void* vb_selectionchanged(t_kelviewerbox* x) {
    // Commands that depend on the selection are brought up to date by the controller; without one
    // there is nothing to tell.
    if (x->controller) object_method(x->controller, gensym("refreshcommands"));
    return nullptr;
}

void* vb_showonlyerrors(t_kelviewerbox* x, void* flag) {
    long k = flag ? 1 : -1;
    // Refiltering is done only on a real change, so sending the same flag twice neither refilters
    // nor refreshes the list.
    if (k != x->model->kindfilter) {
        x->model->kindfilter = k;
        x->model->filterChanged();
        if (x->selection) x->selection->refresh();
    }
    return nullptr;
}

// Edits the list only. The shown rows stay as they are until the model refilters, for instance on
// an "invalidate" notification, so several names can be set before paying for one pass.
void* vb_classfilter(t_kelviewerbox* x, t_symbol* name, void* clear) {
    if (clear) x->model->classfilter.clear();
    if (name && name != gensym("")) x->model->classfilter.push_back(name);
    return nullptr;
}

// Clearing comes first, so one call can replace the whole list, and a null p with clear just
// empties it. With only set, the list is left alone and on decides whether onlypatcher becomes p
// or null. As with the class filter, no refiltering happens here.
void* vb_patcherfilter(t_kelviewerbox* x, t_object* p, void* on, void* only, void* clear) {
    auto& v = x->model->patcherfilter;
    if (clear) v.clear();
    if (!p) return nullptr;
    if (only)
        x->model->onlypatcher = on ? p : nullptr;
    else if (on)
        v.push_back(p);
    else if (auto it = std::find(v.begin(), v.end(), p); it != v.end())
        v.erase(it);
    return nullptr;
}

void* vb_textfilter(t_kelviewerbox* x, const char* text) {
    x->model->setTextFilter(text ? text : "");
    if (x->selection) x->selection->refresh();
    return nullptr;
}

// The hovered row's object highlighted in the patcher the side bar serves; only a side
// bar (it has a root view) highlights.
void* vb_tinge(t_kelviewerbox* x, t_object* obj) {
    // Mouse moves within one row end here, as does leaving the rows when nothing is highlighted.
    if (!x->controller || obj == x->tinged) return nullptr;
    auto* c = reinterpret_cast<t_kelwindowcontroller*>(x->controller);
    if (!object_attr_getobj(x->controller, gensym("rootpatcherview"))) return nullptr;
    t_object* v = kelwindowcontroller_getactivepatcherview(c);
    if (!v) {
        x->tinged = nullptr;
        return nullptr;
    }
    // The exchange empties the field while handing over the old handle, so a highlight is faded
    // once and before the next one starts.
    if (x->tingehandle) object_method(v, gensym("fadetinge"), std::exchange(x->tingehandle, nullptr), reinterpret_cast<void*>(-1));
    // Forgotten before the checks below: an object they reject is not recorded, so hovering over
    // it again is tried afresh.
    x->tinged = nullptr;
    // A null obj means that nothing is to be highlighted; the fade above was all the work.
    if (!obj || !object_valid(obj)) return nullptr;
    t_object* patcher = object_patcher(obj);
    // An object in another patcher, such as a subpatcher not shown in the active view, cannot be
    // highlighted there.
    if (!patcher || patcher != kelwindowcontroller_getactivepatcher(c)) return nullptr;
    t_atom a;
    atom_setobj(&a, obj);
    x->tingehandle = object_method(v, gensym("tinge"), reinterpret_cast<void*>(1), &a, nullptr, nullptr, nullptr,
                                   reinterpret_cast<void*>(1));
    x->tinged = obj;
    return nullptr;
}

// The rows the viewer shows that the object posted, in the viewer's order.
std::vector<t_postrow*> rows_by(t_kelviewerbox* x, t_object* obj) {
    // A separate list of pointers, so it can still be walked if the model's rows change. It does
    // not keep the rows themselves alive.
    std::vector<t_postrow*> v;
    for (t_postrow* r : x->model->rows)
        if (r->obj == obj) v.push_back(r);
    return v;
}

// A row's own menu (a right click on it): show, select or filter by its object, or copy or
// delete all the rows of that object that the viewer shows.
void* vb_contextmenu(t_kelviewerbox* x, t_postrow* row, void* sx, void* sy) {
    if (!row || !row->obj || !object_valid(row->obj)) return nullptr;
    std::vector<std::string> items;
    // The order fixes the case numbers below: the first item comes back as choice 1, the last as
    // 5.
    for (const char* item : {"Show This Object", "Select This Object", "Filter By This Object", "Copy All Output By This Object",
                             "Delete All Output By This Object"})
        items.push_back(str_tr(item));
    // Coordinates arrive as whole numbers in pointer arguments. The rectangle ends at the clicked
    // height: for sy = 200 it spans 190 to 200.
    double px = double(reinterpret_cast<intptr_t>(sx)), py = double(reinterpret_cast<intptr_t>(sy));
    int choice = kel::console_popupmenu(items, t_rect{px, py - 10, 10, 10});
    // The menu ran a loop of its own: the row may have gone meanwhile.
    auto& shown = x->model->rows;
    // The row is looked up by address only and not read until it is found among the shown rows. A
    // choice below 1 picks no item.
    if (choice < 1 || std::find(shown.begin(), shown.end(), row) == shown.end()) return nullptr;
    // Read again, because the object can be freed while the menu is open even if its row remains.
    t_object* obj = row->obj;
    if (!obj || !object_valid(obj)) return nullptr;
    switch (choice) {
    case 1: postrow_reveal(row); break;
    case 2: postrow_select(row); break;
    case 3:
        if (x->controller) kelwindowcontroller_filterbyobject(x->controller, obj);
        break;
    case 4: {
        std::vector<t_postrow*> v = rows_by(x, obj);
        // The text is an allocated block that this code must free once the clipboard call is done.
        char* text = kelwindow_gettext(long(v.size()), v.data());
        if (text && *text) systemclip_puttext_open(text, long(std::strlen(text)));
        if (text) sysmem_freeptr(text);
        break;
    }
    case 5: {
        std::vector<t_postrow*> v = rows_by(x, obj);
        // The selection holds row numbers, which would mean other rows once these are deleted, so
        // it is emptied first.
        if (x->selection) x->selection->deselectAll();
        if (!v.empty()) kelwindow_delete(long(v.size()), v.data());
        break;
    }
    }
    return nullptr;
}

void* vb_performfilter(t_kelviewerbox* x, t_postrow* r) {
    // The answer, 0 or 1, travels as a pointer-sized value; a null row gives 0.
    return reinterpret_cast<void*>(intptr_t(r && x->model->performFilter(r)));
}

void* vb_scrolltoend(t_kelviewerbox* x) {
    if (x->selection) x->selection->scrollToEnd();
    return nullptr;
}

void* vb_focus(t_kelviewerbox* x, t_symbol* s) {
    // Registered for both focus messages; the selector tells them apart, and any but "focusgained"
    // clears the flag.
    x->focused = s == gensym("focusgained");
    return nullptr;
}

void* vb_notify(t_kelviewerbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == gensym("add")) {
        // With 40 rows seen and 43 now in the console, the filter is given 40 and 43, then seen
        // becomes 43. Storing n first would leave the new rows unfiltered.
        long n = kelwindow_rowcount();
        x->model->applyFilter(x->model->seen, n);
        x->model->seen = n;
        // The refresh precedes the scroll, so that the list knows the new rows before it is sent
        // to its end.
        if (x->selection) x->selection->refresh();
        // Following new output: the controller's "now".
        if (x->controller && object_attr_getchar(x->controller, gensym("now")) && x->selection) x->selection->scrollToEnd();
        return nullptr;
    }
    if (msg == gensym("clear") || msg == gensym("invalidate")) {
        x->model->filterChanged();
        // After a clear the selected row numbers stand for rows that are gone; "invalidate" keeps
        // the selection.
        if (msg == gensym("clear") && x->selection) x->selection->deselectAll();
        if (x->selection) x->selection->refresh();
        return nullptr;
    }
    // The font attributes are stored straight into the struct, so this notification is what
    // carries a change on to the model. It does not return: the base box still gets the message
    // below.
    if (msg == gensym("attr_modified") && sender == x && data) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, gensym("getname"));
        if (name == gensym("fontname") || name == gensym("fontsize")) kelviewerbox_setfont(x, x->fontname, x->fontsize);
    }
    // A bare viewer never went through jbox_new, so the base box code must not be run on it.
    return x->inpatcher ? jbox_notify(&x->box, s, msg, sender, data) : nullptr;
}

// A view of the patcher shows the box: the toolkit side gives it its own list.
void* vb_newpatcherview(t_kelviewerbox* x, t_object* view) {
    if (kelviewerbox_juce_newview) kelviewerbox_juce_newview(x, view);
    return nullptr;
}
void* vb_freepatcherview(t_kelviewerbox* x, t_object* view) {
    if (kelviewerbox_juce_freeview) kelviewerbox_juce_freeview(x, view);
    return nullptr;
}
// Shown again: the rows may have changed while it was hidden.
void* vb_patcherview_vis(t_kelviewerbox* x, t_object*) {
    // Deferred to the low-priority queue rather than done inside the visibility message. The
    // selection is tested when the call runs, as it may have been replaced by then.
    defer_low(x, (method) + [](t_kelviewerbox* b, t_symbol*, short, t_atom*) {
        if (b->selection) b->selection->refresh();
    }, nullptr, 0, nullptr);
    return nullptr;
}

void vb_free(t_kelviewerbox* x) {
    // Detached first, so the console cannot notify a viewer whose model is being deleted. vb_new
    // may free an object before vb_setup has run, so each step here has to cope with fields that
    // were never filled in.
    if (x->console) object_detach_byptr(x, x->console);
    if (x->inpatcher) jbox_free(&x->box);
    delete x->model;
    x->model = nullptr;
}

// Colours, font, model and the console link: shared by the box and the bare viewer.
void vb_setup(t_kelviewerbox* x, t_dictionary* d) {
    // The fallback is loaded first and chosen again if the lookup fails; the off colour is
    // required by the call but not used afterwards.
    for (int i = 0; i < 13; ++i) {
        t_jrgba on = k_colours[i].fallback, off = on;
        x->colours[i] = jcolor_getcolor(gensym(k_colours[i].initial), &on, &off) == KEL_ERR_NONE ? on : k_colours[i].fallback;
    }
    // Defaults go in before the dictionary is read, so that saved attribute values, colours
    // included, replace them.
    x->fontname = gensym("Arial");
    x->fontsize = 10.;
    if (d) attr_dictionary_process(x, d);
    for (int i = 0; i < 13; ++i) jcolor_linkcolor(&x->box.b_ob, gensym(k_colours[i].linked), gensym(k_colours[i].attr));
    // Fetched before the model, whose constructor takes it.
    x->console = kelwindow_get();
    x->model = new kel::KelWindowEventViewerModel(x->console, &x->box.b_ob);
    x->tinged = nullptr;
    x->tingehandle = nullptr;
    x->focused = 0;
    // Lets the console's "add", "clear" and "invalidate" reach vb_notify; vb_free undoes it.
    if (x->console) object_attach_byptr_register(x, x->console, gensym("nobox"));
    // The first full pass, which takes in rows posted before this viewer existed.
    x->model->filterChanged();
}

// Made from the box dictionary only: a viewer box without one is not created.
void* vb_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_kelviewerbox*>(object_alloc(s_viewerbox));
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x142, ac, av) != KEL_ERR_NONE) {
        // Runs vb_free, which skips jbox_free because inpatcher is not yet set.
        object_free(x);
        return nullptr;
    }
    // Set only once jbox_new has succeeded, as it decides whether vb_free and vb_notify call the
    // base box.
    x->inpatcher = 1;
    x->box.object = &x->box.b_ob;
    x->controller = nullptr;
    vb_setup(x, d);
    // vb_setup only filled in the font fields; this hands them to the model.
    kelviewerbox_setfont(x, x->fontname, x->fontsize);
    // Last, because the box counts as complete from here on.
    jbox_ready(&x->box);
    return x;
}

} // namespace

KEL_API void kelviewerbox_initclass(void) {
    if (s_viewerbox) return;
    t_class* c = class_new("kelviewerbox", (method)vb_new, (method)vb_free, sizeof(t_kelviewerbox), nullptr, A_GIMME, 0);
    // Makes the creation arguments carry the box dictionary that vb_new insists on.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    // The box's own font attributes (below) stand for the base's.
    jbox_initclass(c, 0x142000 & ~BOXFLAG_FONTATTR);
    // Each attribute is four doubles laid over one t_jrgba. Slot 4, errortext, lies 4 * 32 = 128
    // bytes past the start of colours.
    for (int i = 0; i < 13; ++i) {
        class_addattr(c, attr_offset_array_new(k_colours[i].attr, gensym("float64"), 4, 0, nullptr,
                                               (method)jgraphics_attr_setrgba, 0,
                                               long(offsetof(t_kelviewerbox, colours) + sizeof(t_jrgba) * size_t(i))));
        class_attr_addattr_parse(c, k_colours[i].attr, "paint", gensym("long"), 0, "1");
    }
    // No setter of their own: a new value is written into the field and vb_notify passes it on.
    class_addattr(c, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_kelviewerbox, fontname)));
    class_addattr(c, attr_offset_new("fontsize", gensym("float64"), 0, nullptr, nullptr, offsetof(t_kelviewerbox, fontsize)));
    for (const char* a : {"fontname", "fontsize"}) {
        class_attr_addattr_parse(c, a, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, a, "paint", gensym("long"), 0, "1");
    }
    class_attr_addattr_parse(c, "fontname", "default", gensym("symbol"), 0, "Arial");
    class_attr_addattr_parse(c, "fontsize", "default", gensym("float64"), 0, "10.");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    class_addattr(c, attr_offset_new("focused", gensym("char"), 0, nullptr, nullptr, offsetof(t_kelviewerbox, focused)));
    // A_CANT entries have no argument checking, so a method's C signature must match what its
    // callers pass.
    class_addmethod(c, (method)vb_background, "background", A_CANT, 0);
    class_addmethod(c, (method)vb_textcolor, "textcolor", A_CANT, 0);
    class_addmethod(c, (method)vb_name_textcolor, "name_textcolor", A_CANT, 0);
    class_addmethod(c, (method)vb_rowdoubleclicked, "rowdoubleclicked", A_CANT, 0);
    class_addmethod(c, (method)vb_selectionchanged, "selectionchanged", A_CANT, 0);
    class_addmethod(c, (method)vb_showonlyerrors, "showonlyerrors", A_CANT, 0);
    class_addmethod(c, (method)vb_classfilter, "classfilter", A_CANT, 0);
    class_addmethod(c, (method)vb_patcherfilter, "patcherfilter", A_CANT, 0);
    class_addmethod(c, (method)vb_textfilter, "textfilter", A_CANT, 0);
    class_addmethod(c, (method)vb_tinge, "tinge", A_CANT, 0);
    class_addmethod(c, (method)vb_contextmenu, "contextmenu", A_CANT, 0);
    class_addmethod(c, (method)vb_performfilter, "performfilter", A_CANT, 0);
    class_addmethod(c, (method)vb_scrolltoend, "scrolltoend", A_CANT, 0);
    class_addmethod(c, (method)vb_focus, "focusgained", A_CANT, 0);
    class_addmethod(c, (method)vb_focus, "focuslost", A_CANT, 0);
    class_addmethod(c, (method)vb_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)vb_newpatcherview, "newpatcherview", A_CANT, 0);
    class_addmethod(c, (method)vb_freepatcherview, "freepatcherview", A_CANT, 0);
    class_addmethod(c, (method)vb_patcherview_vis, "patcherview_vis", A_CANT, 0);
    // The "box" namespace is where patchers look up the classes they can create.
    class_register(gensym("box"), c);
    s_viewerbox = c;
}

// The bare viewer: no jbox_new and no dictionary, so inpatcher stays 0. The class is registered on
// first use.
KEL_API t_kelviewerbox* kelviewerbox_new(t_object* controller) {
    kelviewerbox_initclass();
    auto* x = static_cast<t_kelviewerbox*>(object_alloc(s_viewerbox));
    if (!x) return nullptr;
    x->controller = controller;
    vb_setup(x, nullptr);
    return x;
}

KEL_API void kelviewerbox_setcontroller(t_kelviewerbox* x, t_object* controller) {
    if (x) x->controller = controller;
}

namespace kel {
KEL_API KelWindowEventViewerModel* kelviewerbox_model(t_kelviewerbox* x) { return x ? x->model : nullptr; }
// Only the pointer is kept, so it must be reset to null before the selection object is destroyed.
KEL_API void kelviewerbox_setselection(t_kelviewerbox* x, ViewerSelection* s) {
    if (x) x->selection = s;
}
KEL_API ViewerSelection* kelviewerbox_selection(t_kelviewerbox* x) { return x ? x->selection : nullptr; }
} // namespace kel

namespace {
// Sorted by row number, so the results below follow the order on screen, not the order of
// clicking. Without a selection object the list is empty.
std::vector<int> selected(t_kelviewerbox* x) {
    std::vector<int> v = x->selection ? x->selection->selectedRows() : std::vector<int>{};
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

KEL_API t_postrow* kelviewerbox_firstselected(t_kelviewerbox* x) {
    std::vector<int> v = selected(x);
    return v.empty() ? nullptr : x->model->rowAt(v.front());
}

// Counts row numbers without looking the rows up, so it can exceed the count from
// kelviewerbox_makeselectedarray, which drops null rows.
KEL_API long kelviewerbox_numselectedrows(t_kelviewerbox* x) { return long(selected(x).size()); }

// The caller frees the array with sysmem_freeptr, but not the rows in it. No selection gives null
// and a count of 0.
KEL_API t_postrow** kelviewerbox_makeselectedarray(t_kelviewerbox* x, long* count) {
    std::vector<int> v = selected(x);
    *count = 0;
    if (v.empty()) return nullptr;
    // Sized for the full selection, though fewer may be filled: for 5, 2, 9 there is room for
    // three, and if row 9 is null the array holds rows 2 and 5 with a count of 2.
    auto** a = static_cast<t_postrow**>(sysmem_newptr(long(v.size() * sizeof(t_postrow*))));
    for (int i : v)
        if (t_postrow* r = x->model->rowAt(i)) a[(*count)++] = r;
    return a;
}

KEL_API void kelviewerbox_selectbyreferent(t_kelviewerbox* x, t_object* obj) {
    if (!x->selection) return;
    x->selection->deselectAll();
    // Matches may be scattered, so each is its own one-row range: rows 1 and 4 give (1, 1) and (4,
    // 4). No match leaves nothing selected.
    for (size_t i = 0; i < x->model->rows.size(); ++i)
        if (x->model->rows[i]->obj == obj) x->selection->selectRange(int(i), int(i));
}

KEL_API char* kelviewerbox_getselectedtext(t_kelviewerbox* x) {
    long n = 0;
    t_postrow** a = kelviewerbox_makeselectedarray(x, &n);
    // Null when nothing is selected; otherwise the text passes to the caller, who frees it.
    char* text = n ? kelwindow_gettext(n, a) : nullptr;
    if (a) sysmem_freeptr(a);
    return text;
}

KEL_API void kelviewerbox_deleteselectedrows(t_kelviewerbox* x) {
    long n = 0;
    // The rows are collected before the deselection below, which would otherwise leave nothing to
    // delete.
    t_postrow** a = kelviewerbox_makeselectedarray(x, &n);
    if (x->selection) x->selection->deselectAll();
    if (n) kelwindow_delete(n, a);
    if (a) sysmem_freeptr(a);
}

KEL_API void kelviewerbox_selectallrows(t_kelviewerbox* x) {
    // Both ends are included: five rows give (0, 4). The empty test avoids a range of (0, -1).
    if (x->selection && !x->model->rows.empty()) x->selection->selectRange(0, int(x->model->rows.size()) - 1);
}

KEL_API void kelviewerbox_reveal(t_kelviewerbox* x) { postrow_reveal(kelviewerbox_firstselected(x)); }

// A null name or a size of 0 or less keeps the current value, so (nullptr, 14) changes the size
// alone. The model must already exist.
KEL_API void kelviewerbox_setfont(t_kelviewerbox* x, t_symbol* name, double size) {
    if (!x) return;
    if (name) x->fontname = name;
    if (size > 0) x->fontsize = size;
    // Starts from the model's present font, so its other settings survive.
    kel::ViewerFont f = x->model->getFont();
    f.name = x->fontname->s_name;
    f.height = x->fontsize;
    x->model->setFont(f);
    if (x->selection) x->selection->refresh();
}
