// What the inspector shows and the windows that show it: the controller follows the active
// patcher window and its view's selection and keeps an inspector box on the selected boxes
// (or the patcher) in the window's side bar; the single inspector is a window on one object
// (Preferences, Interface Colors, Object Defaults). Both hold a patcher of their own with a
// tab box, a separator line and the inspector box. Main thread only.
#include "ui/inspector/kel_inspectorwindows.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_boxservices.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_quickref.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systime.h"
#include "ui/inspector/inspector_impl.h"
#include "ui/inspector/kel_tabbox.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/dataview/kel_tablewindow.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The clue window lives with the help layer, which an engine-only program lacks.

namespace {

// Builds and drives two kinds of inspector window from shared helpers that make the patcher, tab,
// separator and rows. In the controller, changes in a watched view arrive through notify and pass
// to checkselection, which decides what to inspect, and on to setup, which rebuilds the inspector
// when the objects differ; vis gives the patcher a view. The single inspector does this once in
// s_new for one client, and s_notify ties its life to client, patcher and view. Commands run
// through tables of names, actions and enabling rules. inspectorwindows_initclass must have run
// before either class is used.
t_symbol* sym(const char* s) { return gensym(s); }
// False for a null pointer as well as for an object that is gone. Much of the code holds objects
// it does not own, so it asks this before sending them messages.
bool live(t_object* o) { return o && object_valid(o); }
t_jinspector* J(t_object* o) { return (t_jinspector*)o; }

t_class* s_controller_class = nullptr;
t_class* s_single_class = nullptr;
t_object* s_holderless = nullptr;   // the controller that belongs to no holder

t_jinspector_prefs& prefs() { return *jinspector_prefs(); }
// Module state kept with the inspector's saved preferences.
double (&s_inspectorcontroller_saverect)[4] = prefs().rect;
// These names are references into the preferences record, so assigning one changes the record
// itself. The value -1 means that no tab is remembered, and choose_tab then picks its own default.
long& s_jinspector_lasttabview = prefs().lasttab;
long& s_jinspector_showattrs = prefs().showattrs;
long& s_inspectorcontroller_showheader = prefs().showcolumnheader;
// Starting value of showpatcher for a new controller; act_sidebarpatcher updates it, so a
// controller made later begins with the last choice.
char s_inspectorcontroller_showpatcherinspector = 0;
// Side bar controllers by holder, at most one for each. The key is null for a view that reports no
// holder.
std::map<t_object*, t_object*> s_inspectorcontroller_instances;
// Open windows by client. singleinspector_new and s_new look here first, which keeps it to one
// window for a client.
std::map<t_object*, t_object*> s_singleinspector_clients;
// The category last chosen, by the client's class name, so that the next window on an object of
// that class opens on the same tab.
std::map<t_symbol*, t_symbol*> s_singleinspector_tabsave;
// Column widths by class name. The map holds each dictionary until s_patcherview_invis frees it to
// store newer widths.
std::map<t_symbol*, t_dictionary*> s_singleinspector_colwidthsave;
// Window position and size by client; singleinspector_getclientrect prefers an entry here to the
// client's own answer.
std::map<t_object*, t_rect> s_singleinspector_rectsave;

// The theme colour, or grey when the theme lacks it.
t_jrgba theme(const char* name) {
    t_jrgba on{0.9, 0.9, 0.9, 1}, off{0.9, 0.9, 0.9, 1};
    jcolor_getcolor(sym(name), &on, &off);
    return on;
}

// Wraps the box description in an outer dictionary under "box", the form handed to
// newobject_fromdictionary. Only the wrapper is freed here, and callers leave the dictionary they
// passed alone afterwards.
t_object* make_box(t_jpatcher* p, t_dictionary* box) {
    t_dictionary* d = dictionary_new();
    dictionary_appenddictionary(d, sym("box"), (t_object*)box);
    t_object* made = newobject_fromdictionary(p, d);
    object_free(d);
    return made;
}

// The caller's pointer is cleared before the box goes, so a "free" message that arrives during the
// deletion no longer matches the field. A box inside a patcher is removed through that patcher;
// one without is freed directly.
void delete_box(t_object*& box) {
    if (!box) return;
    t_object* b = box;
    box = nullptr;
    if (t_jpatcher* p = jbox_get_patcher((t_jbox*)b)) jpatcher_deleteobj(p, (t_jbox*)b);
    else object_free(b);
}

// Takes width and height from the first view's rect and sets the origin to 0, since the result is
// used to place boxes inside the patcher: a view at 100 50 300 400 gives 0 0 300 400. Without a
// view, or with a size of zero or less, the patcher's own rect is used.
t_rect view_size(t_jpatcher* p) {
    t_rect r{0, 0, 0, 0};
    t_object* v = p ? jpatcher_get_firstview(p) : nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    if (v && object_attr_getvalueof(v, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4)
        r = {0, 0, atom_getfloat(av + 2), atom_getfloat(av + 3)};
    if (av) sysmem_freeptr(av);
    if (r.width <= 0 || r.height <= 0) jpatcher_get_rect(p, &r);
    return r;
}


} // namespace

// ---- the window's patcher, tab and layout ----

KEL_API t_jpatcher* inspector_makepatcher(t_object* owner, const t_rect* r, t_symbol* toolbarid) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @presentation 0 @noedit 1 @toolbarid %s inspector @defaultfocusbox insp",
                  r->x, r->y, r->width, r->height, str_tr("inspector"),
                  toolbarid && *toolbarid->s_name ? toolbarid->s_name : "\"\"");
    const double rect[4] = {r->x, r->y, r->width, r->height};
    auto* p = (t_jpatcher*)kel::tablewindow::makepatcher(text, rect);
    if (!p) return nullptr;
    // The text gives the id with a second word after it, which the patcher does not take as
    // a symbol: the id is set by itself so the window finds its toolbars.
    if (toolbarid && *toolbarid->s_name && std::strcmp(toolbarid->s_name, "\"\"") != 0)
        object_attr_setsym(p, sym("toolbarid"), toolbarid);
    jcolor_linkcolor((t_object*)p, sym("inspector_background"), sym("locked_bgcolor"));
    // From here on the patcher's messages reach the owner's notify method, which relies on "free"
    // to drop its pointers. A null owner gets no such link.
    if (owner) object_attach_byptr_register(owner, p, sym("nobox"));
    return p;
}

namespace {

// After the pop-up's event: the chosen category's section alone open, and scrolled to.
void open_category_later(t_object* inspector, t_symbol* category, long, t_atom*) {
    // This runs after a delay, so the inspector may have gone, its data view may be missing, or
    // the category may have lost its section since the menu was shown. Each is checked again
    // before use.
    if (!live(inspector) || !J(inspector)->dv) return;
    t_jinspector* j = J(inspector);
    auto it = j->categories->find(category);
    if (it == j->categories->end() || !it->second.section) return;
    // The comparison with the chosen section serves as the open flag, so one pass opens that
    // section and closes the others.
    for (long i = 0; i < jdataview_numsections(j->dv); ++i) {
        t_jdv_section* s = jdataview_getnthsection(j->dv, i);
        jdataview_section_setopen(j->dv, s, s == it->second.section);
    }
    jdataview_scrolltosection(j->dv, it->second.section);
}

} // namespace

// The drag handler of the tab: a press on All pops up the categories; a press without a
// segment forgets when that pop-up last closed. A press while it is open, or within a second
// of its closing, is the click that closes it, and opens nothing.
KEL_API void jinspector_tabdrag(t_object* inspector, t_object* tab, t_symbol* name, double offset) {
    if (!live(inspector)) return;
    t_jinspector* j = J(inspector);
    if (!name) {
        j->allmenutime = 0;
        return;
    }
    // Symbols are unique for their text, so comparing pointers compares names. Index 3 is the last
    // of the four names that inspector_maketab gives the tab.
    if (name != jinspector_viewname(j, 3)) return;
    // While the pop-up is open (time 1) its own loop hands on the press that closes it.
    if (j->allmenutime == 1 || (uint32_t)(systime_ms() - (uint32_t)j->allmenutime) <= 1000) return;
    t_tabbox_popupfn popup = tabbox_getpopup();
    if (!popup) return;
    j->allmenutime = 1;
    // Kept until the end because the menu answers with a position, which has to be turned back
    // into a category.
    std::vector<t_symbol*> cats;
    // Only categories the view shows: choosing one without rows would open nothing.
    for (auto& [cat, rec] : *j->categories)
        if (rec.marked && rec.section) cats.push_back(cat);
    // The order follows the category symbols while the shown text comes from category_title, so
    // the list need not be alphabetical in the words the user reads.
    std::sort(cats.begin(), cats.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    std::vector<std::string> texts;
    std::vector<t_jsurface*> icons;
    for (size_t i = 0; i < cats.size(); ++i) {
        t_jinspector_category& rec = (*j->categories)[cats[i]];
        // Items count from 1, which leaves 0 free to mean that nothing was chosen.
        rec.itemnumber = (long)i + 1;
        texts.push_back(kelinsp::category_title(cats[i]));
        icons.push_back(j->dv ? jdataview_section_geticon(j->dv, rec.section) : nullptr);
    }
    // Pointers are taken only after texts is complete. Adding to that vector can move its strings,
    // and pointers taken earlier would then dangle.
    std::vector<const char*> names;
    for (const std::string& t : texts) names.push_back(t.c_str());
    // With no categories the menu is not shown and the choice counts as 0.
    long chosen = names.empty() ? 0 : popup(tab, name, offset, (long)names.size(), names.data(), icons.data());
    // The pop-up runs its own loop, in which the inspector can be freed, so j must not be touched
    // before this check.
    if (!live(inspector)) return;
    // Item 2 means cats[1]. The change of sections is deferred until the current event is done.
    if (chosen >= 1 && chosen <= (long)cats.size())
        defer_low(inspector, (method)open_category_later, cats[(size_t)chosen - 1], 0, nullptr);
    // Records when the menu closed. Closed at 5000 ms, a press at 5800 is 800 ms later and is
    // ignored, while one at 6200 opens the menu again. The subtraction above is done in 32
    // unsigned bits, so it also holds when the clock wraps to 0. After a choice as well as after a
    // cancel, the mark 1 for "open" is replaced here.
    j->allmenutime = systime_ms();
}

// Makes the separator first and then the tab, and returns the tab object held by the box, or null
// when it could not be made. The caller has to attach itself to the result to hear of tab changes.
// The tab is tied to this inspector through the drag handler, so both must belong to the same
// window.
KEL_API t_object* inspector_maketab(t_object* owner, t_jpatcher* p, t_object* inspector, t_object** separator,
                                    const char* extras, double tabheight) {
    t_rect r{0, 0, 0, 0};
    jpatcher_get_rect(p, &r);
    // A missing separator is accepted: without the line class the step is skipped and the window
    // works with the tab alone.
    if (separator && class_findbyname(sym("box"), sym("rovi.line"))) {
        if (t_dictionary* line = dictionary_sprintf("@kelclass rovi.line @patching_rect 0. %.2f %.2f 2.", tabheight - 1, r.width)) {
            *separator = make_box(p, line);
            if (*separator) jcolor_linkcolor(jbox_get_object((t_jbox*)*separator), sym("toolbar_disabled_active"), sym("linecolor"));
        }
    }
    // The owner names the second tab if it has a getcommontabname method; without an answer the
    // name is the one from sym_tr_color.
    t_symbol* common = nullptr;
    if (owner && zgetfn(owner, sym("getcommontabname"))) object_method(owner, sym("getcommontabname"), &common);
    if (!common) common = sym_tr_color();
    std::string tabs;
    t_jinspector* j = J(inspector);
    // The order is fixed. The controller passes the tab's index straight to selectview, and other
    // places rely on 1 being the common view and 3 being All.
    t_symbol* names[4] = {jinspector_viewname(j, 0), common, jinspector_viewname(j, 2), jinspector_viewname(j, 3)};
    for (int i = 0; i < 4; ++i) {
        if (i) tabs += ' ';
        // Quoting keeps a name of several words together; unquoted, it would be read as several
        // tabs.
        tabs += mayquote(names[i]->s_name);
    }
    if (tabs.size() > 511) tabs.resize(511);
    std::string annotname = mayquote(str_tr("View Selector"));
    std::string annot = mayquote(str_tr("Use this tab to filter the attributes you are viewing"));
    t_dictionary* d = dictionary_sprintf(
        "@kelclass tab\t\t\t\t\t\t\t  @patching_rect 0. 0. %.6f %.6f\t\t\t\t\t\t\t  @fontsize 11.6\t\t\t\t\t\t\t  @fontname %s "
        "@fontface bold\t\t\t\t\t\t\t  @tabs %s @mode 1\t\t\t\t\t\t\t  @valign 1 @segmented 1\t\t\t\t\t\t\t  "
        "@colorselectedtext 1\t\t\t\t\t\t\t  @annotation_name %s\t\t\t\t\t\t\t  @annotation %s\t\t\t\t\t\t\t  %s",
        r.width, tabheight, "Arial", tabs.c_str(), annotname.c_str(), annot.c_str(), extras ? extras : "");
    if (!d) return nullptr;
    t_object* box = make_box(p, d);
    if (!box) return nullptr;
    t_object* tab = jbox_get_object((t_jbox*)box);
    jcolor_linkcolor(tab, sym("toolbar_enabled_off"), sym("tabcolor"));
    jcolor_linkcolor(tab, sym("inspector_tab"), sym("htabcolor"));
    // Asked for first, as a class without this method cannot take the handler. The inspector goes
    // along as the first argument that jinspector_tabdrag receives.
    if (zgetfn(tab, sym("setdragcallback")))
        object_method(tab, sym("setdragcallback"), (t_tabbox_dragcallback)jinspector_tabdrag, inspector);
    return tab;
}

// Stacks the parts from top to bottom in the view's size. With t = 30 and a view of 300 by 400 the
// tab gets 0 0 300 30, the separator 0 29 300 2, lying across the border, and the inspector 0 30
// 300 370. A view no taller than t leaves the inspector a height of 0. Null parts are passed over.
KEL_API void inspector_resized(t_jpatcher* p, t_object* tab, t_object* separator, t_object* inspector, double t) {
    if (!p) return;
    t_rect s = view_size(p);
    const double w = s.width, h = s.height;
    t_rect rt{0, 0, w, t}, rs{0, t - 1, w, 2}, ri{0, t, w, h > t ? h - t : 0};
    if (tab) jbox_set_rect((t_jbox*)tab, &rt);
    if (separator) jbox_set_rect((t_jbox*)separator, &rs);
    if (inspector) jbox_set_rect((t_jbox*)inspector, &ri);
}

// ---- the controller ----

struct _inspectorcontroller {
    // Must stay the first member: the maps and s_holderless hold its address, and the code casts
    // that back to the whole structure.
    t_object ob;
    // Owned; replaced only through set_inspectees, which frees the list before it.
    t_objectlist* inspectees;
    // The window's own patcher, which holds the tab, separator and inspector. It is kept while the
    // inspected objects change.
    t_jpatcher* patcher;
    // The view on the controller's own patcher. It is not the view being followed, which is
    // target.
    t_object* view;
    t_object* inspector;
    t_object* app;
    // The patcher view whose selection is followed. Not owned: the controller attaches to it and
    // detaches when it moves to another.
    t_object* target;
    // The holder the last rebuild was asked for. A null holder also lets checkselection run while
    // no view is visible.
    t_object* holder;
    t_object* tab;
    // While dragging is set, selection changes are passed over. While intransaction is set they
    // only raise pending, and the end of the transaction does the work once.
    char dragging, intransaction, pending, details, showpatcher;
    // Set while the target's patcher is inspected, null while boxes are. Commands that need a box
    // test it, and setup hands it on to the new inspector.
    t_object* inspectedpatcher;
    // The last tab index, applied again when the inspector asks for a redraw.
    long currentview;
    double tabheight;
    // Owned. Saved when the view is hidden and given to each newly built inspector that has a data
    // view.
    t_dictionary* colwidths;
    // Nonzero for a controller kept in the holder map, 0 for s_holderless. It must be set before
    // the patcher is made, since it decides the toolbar.
    t_atom_long sidebar;
    t_object* separator;
};

namespace {

typedef t_inspectorcontroller C;

void ctl_layout(C* x) {
    inspector_resized(x->patcher, x->tab, x->separator, x->inspector, x->tabheight);
}

// The inspector answers 0 and fills in the row when one is selected. Another answer, or an
// inspector that is gone, gives null, so callers need only test the result.
t_attreditor* selected_editor(t_object* inspector) {
    void* row = nullptr;
    if (!live(inspector) || (long)(intptr_t)object_method(inspector, sym("getselected"), &row) != 0) return nullptr;
    return (t_attreditor*)row;
}

// The first object stands for the whole list where a rule can ask only one object.
t_object* first_of(t_attreditor* e) { return e ? objectlist_getfirst(e->list) : nullptr; }
bool usercanset(t_attreditor* e) {
    t_object* f = first_of(e);
    return f && object_attr_usercanset(f, e->name);
}
bool textselected(t_object* inspector, long arg) {
    return live(inspector) && object_method(inspector, sym("textselected"), (void*)(intptr_t)arg);
}

void refreshtoolbars(C* x) {
    if (live(x->view) && zgetfn(x->view, sym("refreshtoolbars"))) object_method(x->view, sym("refreshtoolbars"));
}
// Has the parameters that defer_low calls with and ignores all but the controller.
void refresh_later(C* x, t_symbol*, long, t_atom*) { refreshtoolbars(x); }

// The tab's "symbol" is a typed message.
void send_symbol(t_object* tab, t_symbol* name) {
    t_atom a;
    atom_setsym(&a, name);
    object_method_typed(tab, sym("symbol"), 1, &a, nullptr);
}

// Tries sources in order and stops at the first that gives a tab: the object's own remembered
// name, its class's name, the last index used anywhere, and then a default. The default is 1 when
// the inspector has an object list and 0 otherwise. With savelasttab off only the default applies.
void choose_tab(t_object* inspector, t_object* tab) {
    t_jinspector* j = J(inspector);
    long n = objectlist_count(j->inspectees);
    bool objects = j->objlist != nullptr;
    if (j->savelasttab) {
        // Only a single object can bring a tab name of its own. Several objects can still share
        // one through their class, provided that the class is the same for the whole list.
        t_symbol* name = n == 1 ? object_obex_lookup_symbol(objectlist_getfirst(j->inspectees), sym("inspector_tab")) : nullptr;
        if (!name && n > 0 && objectlist_sameclass(j->inspectees)) name = jinspector_classtab(objectlist_classname(j->inspectees));
        if (name) {
            send_symbol(tab, name);
            return;
        }
        if (s_jinspector_lasttabview != -1) {
            object_method(tab, sym("int"), (void*)(intptr_t)s_jinspector_lasttabview);
            return;
        }
    }
    object_method(tab, sym("int"), (void*)(intptr_t)(objects ? 1 : 0));
}

} // namespace

// One object named toggle gives "toggle inspector", before translation. An empty list gives plain
// "inspector". When the list has no common name, a window says "multiple objects" while a side bar
// keeps the plain title.
KEL_API void inspectorcontroller_settitle(t_inspectorcontroller* x) {
    if (!x->patcher) return;
    t_symbol* name = objectlist_count(x->inspectees) ? objectlist_objectname(x->inspectees, 1, 1) : sym("");
    if (!name) name = x->sidebar ? sym("") : gensym_tr("multiple objects");
    char title[512];
    if (!*name->s_name) std::snprintf(title, sizeof title, "%s", str_tr("inspector"));
    else snprintf_tr(title, sizeof title, str_tr("%s inspector"), name->s_name);
    object_attr_setsym(x->patcher, sym("title"), gensym(title));
}

// Takes down what setup builds for one set of objects. The patcher and its view stay, so the next
// inspector appears in the same place. The tab is detached first because the controller listens to
// it.
static void free_parts(C* x) {
    delete_box(x->inspector);
    if (x->tab) {
        object_detach_byptr(x, x->tab);
        t_object* box = x->tab;
        x->tab = nullptr;
        delete_box(box);
    }
    delete_box(x->separator);
}

// A saved width of 0 means that no window rect was stored yet, and 200 200 500 400 is used. The
// sidebar flag chooses the toolbar id, which is why setup sets the flag on a new controller before
// it gets here.
KEL_API void inspectorcontroller_constructor(t_inspectorcontroller* x) {
    t_rect r{200, 200, 500, 400};
    if (s_inspectorcontroller_saverect[2] != 0)
        r = {s_inspectorcontroller_saverect[0], s_inspectorcontroller_saverect[1], s_inspectorcontroller_saverect[2],
             s_inspectorcontroller_saverect[3]};
    x->patcher = inspector_makepatcher(&x->ob, &r, sym(x->sidebar ? "inspector" : "inspectorwindow"));
}

// Takes over the given list and frees the old one; null leaves the controller without a list,
// which the readers here test for.
static void set_inspectees(C* x, t_objectlist* list) {
    if (x->inspectees) object_free(x->inspectees);
    x->inspectees = list;
}

// Null when the view is gone or its class has no getholder method.
static t_object* holder_of(t_object* view) {
    t_object* h = nullptr;
    if (live(view) && zgetfn(view, sym("getholder"))) object_method(view, sym("getholder"), &h);
    return h;
}

// Finds the controller, returns at once when it already shows the wanted objects, and otherwise
// takes the parts down and builds them again. A count of 0 leaves the inspector empty. The result
// is null only when no controller exists and none can be made; a controller whose patcher could
// not be made is still returned.
KEL_API t_inspectorcontroller* inspectorcontroller_setup(t_object* view, long count, t_atom* atoms, long sidebar) {
    t_object* holder = holder_of(view);
    C* x = nullptr;
    // Side bars get a controller for each holder, made when first needed. Outside a side bar there
    // is the one shared controller, which class set-up makes.
    if (sidebar) {
        auto it = s_inspectorcontroller_instances.find(holder);
        if (it != s_inspectorcontroller_instances.end()) x = (C*)it->second;
        else {
            x = inspectorcontroller_new();
            if (!x) return nullptr;
            x->sidebar = 1;
            s_inspectorcontroller_instances[holder] = &x->ob;
        }
    } else {
        x = (C*)s_holderless;
        if (!x) return nullptr;
    }
    if (count) {
        // The same objects keep the present inspector, with its open sections and scroll position.
        // A caller that wants a rebuild has to empty the list first with a call whose count is 0,
        // as checkselection does.
        if (x->inspectees && objectlist_atom_sameobjects(x->inspectees, count, atoms)) return x;
    } else if ((x->showpatcher || !sidebar) && x->inspectedpatcher && x->inspectees &&
               objectlist_getfirst(x->inspectees) == x->inspectedpatcher) {
        // With nothing selected, an inspector that already shows the patcher is left as it is.
        return x;
    }
    free_parts(x);
    x->holder = holder;
    // The old view is detached before the new one is attached, so selection messages come only
    // from the view being followed.
    if (view != x->target) {
        if (x->target) object_detach_byptr(x, x->target);
        x->target = view;
        if (view) object_attach_byptr_register(x, view, sym("nobox"));
    }
    // Made on first use, and again after its window was closed, when notify has cleared the
    // pointer.
    if (!x->patcher) inspectorcontroller_constructor(x);
    if (!x->patcher) return x;
    if (count) {
        t_jrgba fg = theme("inspector_background"), bg = theme("refbar_stripe2");
        set_inspectees(x, objectlist_new_fromatoms(count, atoms, 0));
        std::vector<t_object*> objs(x->inspectees->objects, x->inspectees->objects + count);
        x->inspector = inspector_makeinspector(&x->ob, x->patcher, count, objs.data(), &fg, &bg, x->tabheight,
                                               x->inspectedpatcher ? 0 : 1, 0, s_jinspector_showattrs, 1);
        if (x->inspector) {
            jcolor_linkcolor(x->inspector, sym("inspector_background"), sym("frgba"));
            jcolor_linkcolor(x->inspector, sym("refbar_stripe2"), sym("brgba"));
            // Set before choose_tab is called below, since that function looks at savelasttab to
            // decide whether remembered tabs count.
            for (const char* a : {"objtype", "showsaveable", "savelasttab"}) object_attr_setlong(x->inspector, sym(a), 1);
            for (const char* a : {"top_inset", "bottom_inset"}) object_attr_setlong(x->inspector, sym(a), 0);
            // A height of 0 hides the header row.
            if (t_jdataview* dv = J(x->inspector)->dv)
                jdataview_setcolumnheaderheight(dv, s_inspectorcontroller_showheader ? 24 : 0);
            x->tab = inspector_maketab(&x->ob, x->patcher, x->inspector, &x->separator, "", x->tabheight);
            if (x->tab) {
                // Attached before a tab is chosen, so that the activetab change reaches notify and
                // from there change_view, which selects the rows.
                object_attach_byptr_register(x, x->tab, sym("box"));
                choose_tab(x->inspector, x->tab);
            }
            inspectorcontroller_settitle(x);
            // The new data view starts with default columns, so widths saved when the window was
            // last hidden are put back here.
            if (x->colwidths && J(x->inspector)->dv) jdataview_restorecolumnwidths(J(x->inspector)->dv, x->colwidths);
        }
    } else {
        object_attr_setsym(x->patcher, sym("title"), sym("inspector"));
        ui_clue_clear();
        // An empty list rather than null: the next call can compare and count it.
        set_inspectees(x, objectlist_new(0, nullptr));
    }
    // Filling the window is not an edit by the user, so the mark of unsaved changes is removed.
    object_attr_setchar(x->patcher, sym("dirty"), 0);
    // Deferred so that the toolbars ask the enabling rules once the new inspector is in place.
    defer_low(x, (method)refresh_later, nullptr, 0, nullptr);
    return x;
}

// Decides what is inspected: the selected boxes if there are any, else the target's patcher if
// showpatcher is set or this is no side bar, else nothing. With force the inspector is rebuilt
// even for the same boxes, and its open sections and scroll position are carried over.
KEL_API void inspectorcontroller_checkselection(t_inspectorcontroller* x, long force) {
    if (!x) return;
    // A held controller that is hidden does no work. When its view becomes visible, notify calls
    // this again and it catches up.
    if ((!live(x->view) || !object_attr_getlong(x->view, sym("visible"))) && x->holder) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (live(x->target)) object_attr_getvalueof(x->target, sym("selectedboxes"), &ac, &av);
    if (ac > 0) {
        // Cleared before setup runs, because setup tells the new inspector whether it shows a
        // patcher.
        x->inspectedpatcher = nullptr;
        if (!force && x->inspectees && objectlist_atom_sameobjects(x->inspectees, ac, av)) {
            sysmem_freeptr(av);
            return;
        }
        std::vector<char> open;
        double start = 0;
        bool keep = false;
        // The state has to be read before the next setup call, which deletes the inspector it
        // belongs to.
        if (objectlist_count(x->inspectees) && x->inspector) {
            if (force && J(x->inspector)->dv) {
                char* state = nullptr;
                jdataview_getsectionopenness(J(x->inspector)->dv, &state);
                long n = jdataview_numsections(J(x->inspector)->dv);
                // The flags are copied, one for each section, so the buffer can be freed here and
                // the copy outlives the data view.
                if (state) open.assign(state, state + n), sysmem_freeptr(state);
                double mn, mx, sz;
                jdataview_getvertscrollvalues(J(x->inspector)->dv, &mn, &mx, &start, &sz);
                // Cut to a whole value: 37.6 becomes 37.
                start = (double)(long)start;
                keep = true;
            }
            // Empties the list first. Otherwise the comparison in setup would find the same boxes
            // during a forced check and return without rebuilding.
            inspectorcontroller_setup(x->target, 0, nullptr, x->sidebar);
        }
        inspectorcontroller_setup(x->target, ac, av, x->sidebar);
        ctl_layout(x);
        if (keep && x->inspector && J(x->inspector)->dv) {
            t_jdataview* dv = J(x->inspector)->dv;
            // Flags are matched by position, so they are used only when the number of sections is
            // unchanged. Five flags saved from before would not fit four sections now.
            if (!open.empty() && (long)open.size() == jdataview_numsections(dv)) jdataview_setsectionopenness(dv, open.data());
            double mn, mx, st, sz;
            // Only the start comes from the old view; the size is read from the new one, which may
            // differ.
            if (jdataview_getvertscrollvalues(dv, &mn, &mx, &st, &sz)) jdataview_setvertscrollvalues(dv, start, sz);
        }
        sysmem_freeptr(av);
        return;
    }
    if (av) sysmem_freeptr(av);
    // With no box selected, the patcher behind the followed view is what could be inspected. It is
    // null when there is no live target.
    t_object* candidate = live(x->target) ? (t_object*)object_attr_getobj(x->target, sym("patcher")) : nullptr;
    if (x->showpatcher || !x->sidebar) {
        // The patcher is already shown, so nothing is rebuilt.
        if (x->inspectedpatcher && x->inspectees && objectlist_getfirst(x->inspectees) == candidate) return;
    }
    if (candidate && (x->showpatcher || !x->sidebar)) {
        t_atom a;
        atom_setobj(&a, candidate);
        // Set before setup is called, since setup reads it both to recognise a patcher it already
        // shows and to build the inspector.
        x->inspectedpatcher = candidate;
        // Clears boxes inspected before, so the patcher's inspector is built from an empty state.
        if (x->inspectees && objectlist_count(x->inspectees)) inspectorcontroller_setup(x->target, 0, nullptr, x->sidebar);
        inspectorcontroller_setup(x->target, 1, &a, x->sidebar);
    } else {
        // A side bar without showpatcher shows nothing for an empty selection.
        x->inspectedpatcher = nullptr;
        inspectorcontroller_setup(x->target, 0, nullptr, x->sidebar);
    }
    ctl_layout(x);
}

KEL_API void inspectorcontroller_forcecheckselection(t_inspectorcontroller* x) { inspectorcontroller_checkselection(x, 1); }

// Moves the controller's attachment to another view and then shows that view's selection. A null
// view is allowed and leaves nothing to follow.
KEL_API void inspectorcontroller_setactiveview(t_inspectorcontroller* x, t_object* view) {
    if (x->target == view) return;
    if (x->target) object_detach_byptr(x, x->target);
    x->target = view;
    if (view) object_attach_byptr_register(x, view, sym("nobox"));
    inspectorcontroller_checkselection(x, 0);
}

// The text filter is cleared first, so the view that opens is not narrowed by an earlier search.
// The index is kept because a redraw selects the view again.
KEL_API void inspectorcontroller_change_view(t_inspectorcontroller* x, long index) {
    if (!x->inspector) return;
    jinspector_settextfilter(J(x->inspector), sym(""));
    x->currentview = index;
    object_method(x->inspector, sym("selectview"), (void*)(intptr_t)index);
}

// Called when the application's active window changes. It works out which view belongs to the
// window and either follows it, keeps the present one or, for a window of another kind, lets go of
// it.
KEL_API void inspectorcontroller_activewindow(t_inspectorcontroller* x, t_object* window) {
    t_object* assoc = live(window) && zgetfn(window, sym("getassoc")) ? (t_object*)object_method(window, sym("getassoc")) : nullptr;
    // A side bar answers only to windows whose view has the same holder as its own.
    if (x->sidebar) {
        if (!window || holder_of(assoc) != x->holder) return;
    } else if (!window) {
        return;
    }
    // A value still being edited is closed first, and this change of window does nothing more.
    // Moving the inspector now would take the row away during the edit.
    if (x->inspector && J(x->inspector)->changeopen) {
        object_method(x->inspector, sym("value_endchange"), sym("value"), nullptr);
        return;
    }
    // Without the first test, a click into the inspector's own window would make it inspect
    // itself. The second avoids work for a view already followed.
    if (!x->patcher || assoc == jpatcher_get_firstview(x->patcher) || assoc == x->target) return;
    bool modal = x->inspector && J(x->inspector)->modal;
    if (assoc && object_classname(assoc) == sym("patcherview")) {
        t_object* p = (t_object*)object_attr_getobj(assoc, sym("patcher"));
        // A locked patcher leaves the inspector on what it had, as does a modal inspector.
        if (object_attr_getlong(assoc, sym("locked")) || modal) return;
        // Patchers that carry a colorpanel entry are passed over, so opening one does not take the
        // inspector from its objects.
        if (p && object_obex_lookup(p, sym("colorpanel"), nullptr) == KEL_ERR_NONE) return;
        inspectorcontroller_setactiveview(x, assoc);
    } else if (!modal) {
        inspectorcontroller_setactiveview(x, nullptr);
        inspectorcontroller_setup(nullptr, 0, nullptr, 0);
    }
}

// Gives the patcher a view and shows it in the drawer of the window that the target belongs to.
// The view is made once and reused. With editname set, the name field is opened for editing as
// well.
KEL_API t_object* inspectorcontroller_vis(t_inspectorcontroller* x, long editname) {
    if (x->patcher) {
        if (!x->view) {
            t_atom a[2];
            atom_setobj(a, x->patcher);
            atom_setsym(a + 1, sym(""));
            x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 2, a);
            if (x->view) {
                // The owner is set before the view is shown, so that the view can find the
                // controller.
                object_attr_setobj(x->view, sym("owner"), &x->ob);
                object_attach_byptr_register(x, x->view, sym("nobox"));
            }
        }
        t_object* root = nullptr;
        if (live(x->target) && zgetfn(x->target, sym("rootpatcherview"))) object_method(x->target, sym("rootpatcherview"), &root);
        // A target whose root view has no drawer method still gets the view made and laid out; it
        // is returned for the caller to place.
        if (root && x->view && zgetfn(root, sym("opendrawerwithpatcherview")))
            object_method(root, sym("opendrawerwithpatcherview"), x->view);
        ctl_layout(x);
    }
    if (editname && x->inspector && x->tab) {
        // Goes to the All view first, so that the varname row does not depend on the tab that was
        // chosen before.
        object_method(x->tab, sym("int"), (void*)(intptr_t)3);
        jinspector_editattr(J(x->inspector), sym("varname"));
    }
    return x->view;
}

// Sets up for the view's selection, shows the result and returns the controller's view, or null
// without a controller.
KEL_API t_object* inspectorcontroller_open(t_object* view, long editname, long sidebar) {
    long ac = 0;
    t_atom* av = nullptr;
    if (live(view)) object_attr_getvalueof(view, sym("selectedboxes"), &ac, &av);
    C* x = inspectorcontroller_setup(view, ac, av, sidebar);
    t_object* shown = x ? inspectorcontroller_vis(x, editname) : nullptr;
    // With nothing selected this may bring up the patcher's inspector. It comes after vis because
    // checkselection ignores a held controller that has no visible view. The atoms are freed last,
    // as setup reads them.
    if (x && ac == 0) inspectorcontroller_checkselection(x, 0);
    if (av) sysmem_freeptr(av);
    return shown;
}

namespace {

void forget_target(C* x) {
    if (x->target) object_detach_byptr(x, x->target);
    x->target = nullptr;
}

// Searches by controller and not by holder, and finds nothing for s_holderless, which is not in
// the map. It returns right after erase, since the iterator is no longer valid then.
void remove_instance(C* x) {
    for (auto it = s_inspectorcontroller_instances.begin(); it != s_inspectorcontroller_instances.end(); ++it)
        if (it->second == &x->ob) {
            s_inspectorcontroller_instances.erase(it);
            return;
        }
}

// Used through defer_low, so that an object is not freed in the middle of handling a message of
// its own.
void free_later(t_object* x, t_symbol*, long, t_atom*) { object_free(x); }

// The data of an attr_modified message is the attribute, which is asked for its name. Null data
// gives a null name, which matches none of the names compared.
t_symbol* attrname_of(void* data) { return data ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr; }

} // namespace

// Works in three steps: "free" from something the controller points to, then messages of the
// followed view, then changes in its own parts. The first two return at once, so an object on its
// way out is not asked for anything by the later tests.
KEL_API void* inspectorcontroller_notify(t_inspectorcontroller* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    auto* s = (t_object*)sender;
    if (msg == sym("free")) {
        // The field is cleared so that later calls, which test for null, do not reach the freed
        // object.
        if (s == x->inspector) x->inspector = nullptr;
        else if (s == x->tab) x->tab = nullptr;
        else if (s == jbox_get_object((t_jbox*)x->separator)) x->separator = nullptr;
        else if (s == (t_object*)x->patcher) {
            // The size alone is the fallback; if the first view still answers, its full rect with
            // the position replaces it. This has to happen before the patcher is let go.
            t_rect r = view_size(x->patcher);
            t_object* v = jpatcher_get_firstview(x->patcher);
            long ac = 0;
            t_atom* av = nullptr;
            if (v && object_attr_getvalueof(v, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4)
                r = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
            if (av) sysmem_freeptr(av);
            // Written straight into the preferences, where the constructor looks for the next
            // window's rect.
            s_inspectorcontroller_saverect[0] = r.x, s_inspectorcontroller_saverect[1] = r.y;
            s_inspectorcontroller_saverect[2] = r.width, s_inspectorcontroller_saverect[3] = r.height;
            object_detach_byptr(x, x->patcher);
            x->patcher = nullptr;
            // These boxes live in the patcher and go with it, so their pointers are dropped and
            // nothing is deleted a second time.
            x->separator = nullptr, x->inspectedpatcher = nullptr, x->tab = nullptr, x->inspector = nullptr;
            if (x->target) {
                forget_target(x);
                remove_instance(x);
            }
            set_inspectees(x, nullptr);
        } else if (s == x->view) {
            x->view = nullptr;
        } else if (s == x->target) {
            x->target = nullptr;
            // The shared controller outlives its target and is just emptied. A side bar controller
            // leaves the map at once, so the holder can get a new one, and is freed later because
            // its own notify is still running.
            if (&x->ob == s_holderless) {
                x->holder = nullptr;
                inspectorcontroller_setup(nullptr, 0, nullptr, 0);
            } else {
                remove_instance(x);
                defer_low(x, (method)free_later, nullptr, 0, nullptr);
            }
        } else if (s == x->app) {
            x->app = nullptr;
        }
        return nullptr;
    }
    if (s && s == x->target) {
        // A drag can change the selection many times over; the inspector waits for its end and
        // then checks once.
        if (msg == sym("startdrag")) x->dragging = 1;
        else if (msg == sym("enddrag")) {
            x->dragging = 0;
            inspectorcontroller_checkselection(x, 0);
        } else if (msg == sym("begintransaction")) {
            // Starts a group of changes with nothing outstanding.
            x->intransaction = 1;
            x->pending = 0;
        } else if (msg == sym("endtransaction")) {
            x->intransaction = 0;
            // Three selection changes within a transaction raise pending once and lead to a single
            // forced check here. If there were none, the check is not forced and returns early for
            // the same boxes.
            inspectorcontroller_checkselection(x, x->pending);
            x->pending = 0;
        } else if (msg == sym("attr_modified") && attrname_of(data) == sym("selectedboxes") && !x->dragging) {
            if (x->intransaction) x->pending = 1;
            else inspectorcontroller_checkselection(x, 0);
        }
        return nullptr;
    }
    if (msg == sym("attr_modified")) {
        t_symbol* name = attrname_of(data);
        if (s && s == x->app && name == sym("activewindow"))
            inspectorcontroller_activewindow(x, (t_object*)object_attr_getobj(x->app, name));
        else if (s && s == x->tab && name == sym("activetab")) {
            long index = (long)object_attr_getlong(x->tab, name);
            inspectorcontroller_change_view(x, index);
            // The index becomes the general preference only if the inspector keeps tabs.
            // choose_tab reads it when neither the object nor its class has one.
            if (x->inspector && J(x->inspector)->savelasttab) s_jinspector_lasttabview = index;
        } else if (s && s == x->view) {
            // Catches up with selection changes that were ignored while the view was hidden.
            if (name == sym("visible") && object_attr_getlong(x->view, name)) {
                inspectorcontroller_checkselection(x, 0);
                ctl_layout(x);
            } else if (name == sym("rect")) {
                ctl_layout(x);
            }
        }
        return nullptr;
    }
    // Selects the current view again after the inspector has asked for a redraw.
    if (msg == sym("redraw") && s == x->inspector) object_method(x->inspector, sym("selectview"), (void*)(intptr_t)x->currentview);
    else if ((msg == sym("selectedrow") && s == x->inspector) || msg == sym("unselected")) {
        // The enabling rules depend on the selected row, so menus and toolbars are told to ask
        // them again.
        if (live(x->view) && zgetfn(x->view, sym("commandupdate"))) object_method(x->view, sym("commandupdate"));
    }
    return nullptr;
}

// ---- the controller's commands ----

namespace {

// Rules and tools both windows share: they need only the inspector and its selected row.
long rule_revert(t_object* insp) {
    t_attreditor* e = selected_editor(insp);
    // Needs a row that holds earlier values, has changed from them and may be set by the user;
    // without all three there is nothing to go back to.
    return e && e->revertvalues && attreditor_changed(e) && usercanset(e);
}
long rule_setnameddefault(t_object* insp) {
    t_attreditor* e = selected_editor(insp);
    return e && usercanset(e) && objectlist_attr_hasnameddefault_deviating(e->list, e->name);
}
// The tool is a template argument, so each use becomes a plain function with the signature that
// the command tables store. Without a selected row it does nothing.
template <void (*Tool)(t_jinspector*, t_symbol*, t_attreditor*)> void run_tool(t_object* insp) {
    if (t_attreditor* e = selected_editor(insp)) Tool(J(insp), nullptr, e);
}
// Turns the column round and records the result twice: in this inspector, and in the preference
// that setup passes to the next one. A visible column gives 0, a hidden one 1.
void toggle_attrnames(t_object* insp) {
    t_jcolumn* c = insp && J(insp)->dv ? jdataview_getnamedcolumn(J(insp)->dv, sym("attrname")) : nullptr;
    if (!c) return;
    long now = jcolumn_getvisible(c) ? 0 : 1;
    jcolumn_setvisible(c, now);
    J(insp)->attrvisible = (char)now;
    s_jinspector_showattrs = now;
}
// Compares by text, from the front, and works for both command tables because it uses only the
// name member. A null symbol is not found.
template <class T> const T* find_in(const T* table, size_t n, t_symbol* s) {
    for (size_t i = 0; i < n; ++i)
        if (s && !std::strcmp(s->s_name, table[i].name)) return table + i;
    return nullptr;
}

typedef long (*t_enable)(C*);
// Takes the command's arguments and last the atom for the reply, which may be null; the actions
// that write it test it first.
typedef void (*t_act)(C*, long, t_atom*, t_atom*);

long en_inspector(C* x) { return x->inspector != nullptr; }
long en_selected(C* x) { return selected_editor(x->inspector) != nullptr; }
long en_always(C*) { return 1; }
// Only attributes added to the single object can be removed, not those of its class.
long en_removeattr(C* x) {
    t_attreditor* e = selected_editor(x->inspector);
    t_object* f = first_of(e);
    return f && object_attr_attr_getlong(f, e->name, sym("instanceattr")) != 0;
}
// Besides the answer, this sets the command's check mark. The mark is therefore brought up to date
// whenever a menu asks the rule; without a selected row it stays as it was.
long en_freeze(C* x) {
    t_attreditor* e = selected_editor(x->inspector);
    t_object* f = first_of(e);
    if (!f) return 0;
    jmenu_command_setstate(sym("freeze"), objectlist_attr_anyfrozen(e->list, e->name) ? 1 : 0);
    return !object_attr_attr_getlong(f, e->name, sym("nofreeze")) && usercanset(e);
}
long en_unfreeze(C* x) {
    t_attreditor* e = selected_editor(x->inspector);
    return e && objectlist_attr_anyfrozen(e->list, e->name);
}
t_jcolumn* attrname_column(C* x) { return x->inspector && J(x->inspector)->dv ? jdataview_getnamedcolumn(J(x->inspector)->dv, sym("attrname")) : nullptr; }
long en_showattrs(C* x) {
    t_jcolumn* c = attrname_column(x);
    jmenu_command_setstate(sym("showattrs"), c && jcolumn_getvisible(c) ? 1 : 0);
    return en_inspector(x);
}
// The check mark follows the actual header height, with 0 counting as hidden, and not the saved
// preference.
long en_showheader(C* x) {
    t_jdataview* dv = x->inspector ? J(x->inspector)->dv : nullptr;
    jmenu_command_setstate(sym("showheader"), dv && jdataview_getcolumnheaderheight(dv) != 0 ? 1 : 0);
    return en_inspector(x);
}
long en_details(C* x) {
    jmenu_command_setstate(sym("showattrdetails"), x->details);
    return en_inspector(x);
}
// The history belongs to the followed view, so that view decides. Without a live target both
// commands are off.
long en_undoredo(C* x, const char* which) {
    return live(x->target) && object_commandenabled(x->target, sym(which)) ? 1 : 0;
}
long en_undo(C* x) { return en_undoredo(x, "undo"); }
long en_redo(C* x) { return en_undoredo(x, "redo"); }
long en_cut(C* x) { return en_selected(x) && textselected(x->inspector, 0); }
// Changes the menu text to name the whole attribute: "Copy" becomes "Copy Attribute", before
// translation.
void attribute_label(const char* command) {
    char text[256];
    snprintf_tr(text, sizeof text, str_tr("%s Attribute"), str_tr(command));
    jmenu_command_settext(sym(command), gensym(text));
}
// Available for any selected row. If no text is selected inside it, the copy concerns the
// attribute, and the menu text is changed to say so.
long en_copy(C* x) {
    if (!en_selected(x)) return 0;
    if (!textselected(x->inspector, 0)) attribute_label("Copy");
    return 1;
}
long en_paste(C* x) {
    if (!en_selected(x)) return 0;
    // The types are bits. Bit 16 leads jinspector_paste to a dictionary of attributes and bit 1 to
    // text. With both present, 17, the attribute comes first; text alone also needs text selected
    // in the row.
    long types = jclipboard_datatypes();
    if (types & 16) {
        attribute_label("Paste");
        return 1;
    }
    return (types & 1) && textselected(x->inspector, 1);
}
// Off for a patcher, as the new object is made from the inspected box.
long en_makeselectedattr(C* x) { return en_selected(x) && !x->inspectedpatcher; }
long en_sidebarpatcher(C* x) {
    jmenu_command_setstate(sym("sidebarpatcherinspector"), x->showpatcher);
    return 1;
}
long en_revert(C* x) { return rule_revert(x->inspector); }
// Objects with a style can take the default without having one of their own. For others the first
// object must have a default for this attribute.
long en_setdefault(C* x) {
    t_attreditor* e = selected_editor(x->inspector);
    if (!e || !usercanset(e)) return 0;
    if (objectlist_anyhasstyle(e->list)) return 1;
    return object_attr_hasdefault(first_of(e), e->name) != 0;
}
long en_setnameddefault(C* x) { return rule_setnameddefault(x->inspector); }
long en_setfrozen(C* x) {
    t_attreditor* e = selected_editor(x->inspector);
    return e && usercanset(e) && objectlist_attr_anyfrozen_deviating(e->list, e->name);
}
long en_closesidebar(C* x) { return x->sidebar != 0; }
// Exists for its side effect: the state tells whether the view has the focus. The command itself
// is always enabled.
long en_title(C* x) {
    jmenu_command_setstate(sym("titleenabler"), live(x->view) && zgetfn(x->view, sym("hasfocus")) && object_method(x->view, sym("hasfocus")) ? 1 : 0);
    return 1;
}

void ok(t_atom* rv) {
    if (rv) atom_setlong(rv, 1);
}
void act_addattr(C* x, long, t_atom*, t_atom* rv) {
    jinspector_tool_addinstance(J(x->inspector), nullptr, selected_editor(x->inspector));
    ok(rv);
}
void act_removeattr(C* x, long, t_atom*, t_atom* rv) {
    if (en_removeattr(x)) jinspector_tool_removeinstance(J(x->inspector), nullptr, selected_editor(x->inspector));
    ok(rv);
}
void act_reveal(C* x, long, t_atom*, t_atom* rv) {
    objectlist_show(x->inspectees);
    ok(rv);
}
// One frozen object is enough to turn this into unfreezing. With one of three frozen, the first
// use unfreezes all three and the next freezes all three. The row is redrawn because its look may
// have changed.
void act_freeze(C* x, long, t_atom*, t_atom*) {
    t_attreditor* e = selected_editor(x->inspector);
    if (!e) return;
    objectlist_freeze(e->list, e->name, objectlist_attr_anyfrozen(e->list, e->name) ? 0 : 1);
    jinspector_redrawattribute(J(x->inspector), e->name);
}
void act_unfreeze(C* x, long, t_atom*, t_atom*) {
    t_attreditor* e = selected_editor(x->inspector);
    if (!e) return;
    objectlist_freeze(e->list, e->name, 0);
    jinspector_redrawattribute(J(x->inspector), e->name);
}
void act_showattrs(C* x, long, t_atom*, t_atom*) { toggle_attrnames(x->inspector); }
// The new state is the reverse of the height now: 0 becomes 24, anything else 0. It is also saved,
// so the next inspector is built the same way.
void act_showheader(C* x, long, t_atom*, t_atom*) {
    t_jdataview* dv = x->inspector ? J(x->inspector)->dv : nullptr;
    if (!dv) return;
    bool shown = jdataview_getcolumnheaderheight(dv) == 0;
    jdataview_setcolumnheaderheight(dv, shown ? 24 : 0);
    s_inspectorcontroller_showheader = shown ? 1 : 0;
}
void act_nothing(C*, long, t_atom*, t_atom*) {}
// Hands the command to the followed view, which fills in the reply. If the view is gone the reply
// is -1, so the caller can tell a refusal from a result.
void forward(C* x, const char* which, long ac, t_atom* av, t_atom* rv) {
    if (!live(x->target)) {
        if (rv) atom_setlong(rv, -1);
        return;
    }
    object_method_typed(x->target, sym(which), ac, av, rv);
}
void act_undo(C* x, long ac, t_atom* av, t_atom* rv) { forward(x, "undo", ac, av, rv); }
void act_redo(C* x, long ac, t_atom* av, t_atom* rv) { forward(x, "redo", ac, av, rv); }
void act_cut(C* x, long, t_atom*, t_atom*) {
    if (textselected(x->inspector, 0)) object_method(x->inspector, sym("cut"));
}
void act_copy(C* x, long, t_atom*, t_atom*) {
    if (x->inspector) jinspector_copy(J(x->inspector));
}
void act_paste(C* x, long, t_atom*, t_atom*) { jinspector_paste(x->inspector); }
void act_attr_ref(C* x, long, t_atom*, t_atom*) {
    if (t_attreditor* e = selected_editor(x->inspector)) jinspector_attr_ref(x->inspectedpatcher != nullptr, e);
}
void act_makeselectedattr(C* x, long, t_atom*, t_atom*) {
    t_attreditor* e = selected_editor(x->inspector);
    if (!e || x->inspectedpatcher || !live(x->target)) return;
    t_jbox* box = inspector_boxof(first_of(e));
    if (!box) return;
    t_jpatcher* p = jbox_get_patcher(box);
    long before = 0;
    t_atom* boxes = nullptr;
    // The patcher records new objects between this call and the one that ends the log. That is how
    // the box made in between is found, since the call that makes it is not asked for a result.
    jpatcher_beginlognewobjects(p);
    jbox_quickref_makeobject(box, x->target, nullptr, e->name);
    jpatcher_getnewobjects(p, &before, &boxes);
    jpatcher_endlognewobjects(p);
    // Only the first new object is selected, and only if one was made. Setting the attribute
    // changes the followed view's selection, which the controller hears of like any other change.
    if (before > 0) object_attr_setvalueof(x->target, sym("selectedboxes"), 1, boxes);
    if (boxes) sysmem_freeptr(boxes);
}
// Remembers the choice for controllers made later, then checks the selection so that the patcher's
// inspector appears or goes away at once.
void act_sidebarpatcher(C* x, long, t_atom*, t_atom*) {
    x->showpatcher = !x->showpatcher;
    s_inspectorcontroller_showpatcherinspector = x->showpatcher;
    inspectorcontroller_checkselection(x, 0);
}
template <void (*Tool)(t_jinspector*, t_symbol*, t_attreditor*)> void act_tool(C* x, long, t_atom*, t_atom*) {
    run_tool<Tool>(x->inspector);
}
void act_closesidebar(C* x, long, t_atom*, t_atom*) {
    if (live(x->target) && zgetfn(x->target, sym("closesidebar"))) object_method(x->target, sym("closesidebar"));
}

// Ties a command's name to its action and its enabling rule. Class set-up registers a command for
// each row of the table, so a new row needs no further registration.
struct Command {
    const char* name;
    t_act act;
    t_enable enabled;
};
// Rows with act_nothing do no work when run. They are here for their rules, which answer a toolbar
// or set a check mark.
const Command kControllerCommands[] = {
    {"addattr", act_addattr, en_inspector},
    {"removeattr", act_removeattr, en_removeattr},
    {"attr_reveal", act_reveal, en_inspector},
    {"freeze", act_freeze, en_freeze},
    {"unfreeze", act_unfreeze, en_unfreeze},
    {"showattrs", act_showattrs, en_showattrs},
    {"showheader", act_showheader, en_showheader},
    {"showattrdetails", act_nothing, en_details},
    {"undo", act_undo, en_undo},
    {"redo", act_redo, en_redo},
    {"cut", act_cut, en_cut},
    {"copy", act_copy, en_copy},
    {"copyattribute", act_copy, en_selected},
    {"paste", act_paste, en_paste},
    {"attr_ref", act_attr_ref, en_selected},
    {"makeselectedattr", act_makeselectedattr, en_makeselectedattr},
    {"sidebarpatcherinspector", act_sidebarpatcher, en_sidebarpatcher},
    {"revert", act_tool<jinspector_tool_revert>, en_revert},
    {"setdefault", act_tool<jinspector_tool_default>, en_setdefault},
    {"setnameddefault", act_tool<jinspector_tool_settonamedvalue>, en_setnameddefault},
    {"setfrozen", act_tool<jinspector_tool_settofrozenvalue>, en_setfrozen},
    {"closesidebar", act_closesidebar, en_closesidebar},
    {"sidebarsearchbarenabler", act_nothing, en_always},
    {"titleenabler", act_nothing, en_title},
};

const Command* find_command(const Command* table, size_t n, t_symbol* s) { return find_in(table, n, s); }

// Returns 1 for every name in the table, even when the rule refused the action, and 0 for other
// names.
long ctl_command(C* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    const Command* c = find_command(kControllerCommands, std::size(kControllerCommands), s);
    if (!c) return 0;
    // undo and redo report their own refusal; the others run only when enabled.
    if (c->act == act_undo || c->act == act_redo || c->enabled(x)) c->act(x, ac, av, rv);
    return 1;
}
long ctl_enabled(C* x, t_symbol* s) {
    const Command* c = find_command(kControllerCommands, std::size(kControllerCommands), s);
    return c ? c->enabled(x) : 0;
}

// Leaves handled untouched for a name that is not in the table, so the caller can go on looking
// elsewhere.
void* ctl_updatecommand(C* x, t_symbol* s, long* handled) {
    if (!find_command(kControllerCommands, std::size(kControllerCommands), s)) return nullptr;
    if (handled) *handled = 1;
    return (void*)(intptr_t)object_commandenabled(x, s);
}
// Called when the view is hidden. Saves the column widths in place of the earlier ones, which are
// freed first, and setup applies them to the next inspector.
void* ctl_patcherview_invis(C* x) {
    if (!x->inspector || !J(x->inspector)->dv) return nullptr;
    if (x->colwidths) object_free(x->colwidths);
    x->colwidths = nullptr;
    jdataview_savecolumnwidths(J(x->inspector)->dv, &x->colwidths);
    jdataview_obscuring(J(x->inspector)->dv, x->view);
    return nullptr;
}
// Null text counts as empty text, which removes the filter.
void* ctl_performsearch(C* x, const char* text) {
    if (!x->inspector) return nullptr;
    jinspector_settextfilter(J(x->inspector), sym(text ? text : ""));
    return nullptr;
}
void* ctl_checkselection(C* x, long force) {
    inspectorcontroller_checkselection(x, force);
    return nullptr;
}
// Names the second tab. The filter method below chooses the rows for that same tab, so the two
// have to be changed together.
void* ctl_getcommontabname(C*, t_symbol** out) {
    if (out) *out = gensym_tr("Layout");
    return nullptr;
}
void* ctl_getcommontabfiltermethod(C*, method* out) {
    if (out) *out = (method)jinspector_common_filter;
    return nullptr;
}
// False without a list; otherwise tells whether the given objects are the ones already inspected.
void* ctl_matchinspectees(C* x, long count, t_object** objects) {
    return (void*)(intptr_t)(x->inspectees && objectlist_matchlist(x->inspectees, count, objects));
}
void* ctl_getfontview(C* x) { return x->target; }
void* ctl_getinspector(C* x) { return x->inspector; }
void* ctl_updatelookandfeel(C* x) {
    if (x->tab) object_attr_setsym(x->tab, sym("fontname"), sym("Arial"));
    return nullptr;
}
// Null hides the button and nonzero shows it. The button for the patcher's inspector is hidden
// while something other than a patcher is inspected.
void* ctl_toolbarcommandvisible(C* x, t_symbol* s) {
    if (s == sym("sidebarpatcherinspector") && objectlist_count(x->inspectees) &&
        object_classname(objectlist_getfirst(x->inspectees)) != sym("jpatcher"))
        return nullptr;
    return (void*)1;
}

// The window's patcher is the inspector's own, never a document: it closes without asking.
void* okclose_nosave(t_object*, char*, short* result) {
    if (result) *result = 3;
    return nullptr;
}

void* ctl_new(t_symbol*, long, t_atom*) {
    auto* x = (C*)object_alloc(s_controller_class);
    if (!x) return nullptr;
    x->dragging = 1;   // selection by keyboard waits for the first drag end
    x->showpatcher = s_inspectorcontroller_showpatcherinspector;
    x->tabheight = 30.0;
    // Starts with an empty list, so that counting and comparing work before the first setup.
    x->inspectees = objectlist_new(0, nullptr);
    // The application object hangs on the symbol "kel". The controller attaches to it to hear when
    // the active window changes; without it the controller still works but does not follow
    // windows.
    x->app = (t_object*)sym("kel")->s_thing;
    if (live(x->app)) object_attach_byptr_register(x, x->app, sym("nobox"));
    else x->app = nullptr;
    return x;
}

} // namespace

// Class set-up itself calls this function for the shared controller. The nested set-up call
// returns at once because the class pointer is already set by then.
KEL_API t_inspectorcontroller* inspectorcontroller_new(void) {
    inspectorwindows_initclass();
    return (C*)object_new_typed(sym("nobox"), sym("inspectorcontroller"), 0, nullptr);
}

// Leaves the map first, so that it cannot be found while half taken down. View and patcher are
// detached and their fields cleared before they are freed, so their "free" messages do not come
// back into notify. The view goes before the patcher it shows.
KEL_API void inspectorcontroller_free(t_inspectorcontroller* x) {
    remove_instance(x);
    if (&x->ob == s_holderless) s_holderless = nullptr;
    free_parts(x);
    forget_target(x);
    if (x->app) object_detach_byptr(x, x->app);
    if (x->view) {
        object_detach_byptr(x, x->view);
        t_object* v = x->view;
        x->view = nullptr;
        object_free(v);
    }
    if (x->patcher) {
        object_detach_byptr(x, x->patcher);
        t_jpatcher* p = x->patcher;
        x->patcher = nullptr;
        object_free(p);
    }
    set_inspectees(x, nullptr);
    if (x->colwidths) object_free(x->colwidths);
}

// Only looks; unlike setup, it does not make a controller for a holder that has none.
KEL_API t_object* inspectorcontroller_getinstance(t_object* holder) {
    auto it = s_inspectorcontroller_instances.find(holder);
    return it == s_inspectorcontroller_instances.end() ? nullptr : it->second;
}

KEL_API t_object* inspectorcontroller_getinspector(t_inspectorcontroller* x) { return x ? x->inspector : nullptr; }
KEL_API t_object* inspectorcontroller_gettab(t_inspectorcontroller* x) { return x ? x->tab : nullptr; }
KEL_API t_jpatcher* inspectorcontroller_getpatcher(t_inspectorcontroller* x) { return x ? x->patcher : nullptr; }

// ---- paste and the reference page, shared with the single inspector ----

KEL_API void jinspector_paste(t_object* inspector) {
    t_attreditor* e = selected_editor(inspector);
    if (!e) return;
    // Marks an edit in progress while the values are applied, which
    // inspectorcontroller_activewindow takes note of. There is no return between here and the line
    // that clears the mark.
    J(inspector)->changeopen = 1;
    if (t_object* clip = (t_object*)object_new(sym("nobox"), sym("clipboard"))) {
        // A dictionary of attributes is preferred. Text is used only when there is none and text
        // in the row is selected.
        if (object_method(clip, sym("hasdatatype"), (void*)16)) {
            t_dictionary* d = nullptr;
            object_method(clip, sym("todictionary"), &d);
            if (d) {
                t_dictionary* attrs = nullptr;
                // The inner dictionary is part of the one read from the clipboard, so only the
                // outer one is freed, and only after the values have been applied.
                if (dictionary_getdictionary(d, sym("attributes"), (t_object**)&attrs) == KEL_ERR_NONE && attrs)
                    objectlist_apply(e->list, e->name, attrs);
                object_free(d);
            }
        } else if (object_method(clip, sym("hasdatatype"), (void*)1) && textselected(inspector, 1)) {
            object_method(inspector, sym("paste"));
        }
        object_free(clip);
    }
    J(inspector)->changeopen = 0;
}

// Opens the reference page at the row's attribute. For a patcher the page name is already in the
// buffer; for a box it is asked from the object, with the patcher's class namespace, or "box" if
// that is missing or empty.
KEL_API void jinspector_attr_ref(long patcher, t_attreditor* e) {
    char page[512] = "patcher";
    if (!patcher) {
        t_jbox* box = inspector_boxof(first_of(e));
        t_object* o = box ? jbox_get_object(box) : nullptr;
        if (!o) return;
        t_jpatcher* p = jbox_get_patcher(box);
        t_symbol* ns = p && object_attr_get(p, sym("classnamespace")) ? object_attr_getsym(p, sym("classnamespace")) : nullptr;
        // Emptied so that a class that writes nothing can be told from one that names a page.
        page[0] = 0;
        object_getrefpagefilename_ext(o, ns && *ns->s_name ? ns : sym("box"), page);
        // A class that names no page of its own has the page of its name.
        if (!page[0]) std::snprintf(page, sizeof page, "%s", object_classname(o)->s_name);
    }
    char file[600];
    // The page name toggle gives "toggle.kelref.xml", and a patcher gives "patcher.kelref.xml".
    std::snprintf(file, sizeof file, "%s.kelref.xml", page);
    t_atom a[3];
    atom_setsym(a, sym(file));
    atom_setsym(a + 1, sym("reference"));
    atom_setsym(a + 2, e->name);
    if (t_object* app = (t_object*)sym("kel")->s_thing; live(app)) object_method_typed(app, sym("showdoc"), 3, a, nullptr);
}

// ---- the single inspector ----

struct _singleinspector {
    // Must stay the first member, as the client map stores its address and casts it back to the
    // whole structure.
    t_object ob;
    // The inspected object. Not owned: it is cleared when the client reports its "free", so it has
    // to be tested before use.
    t_object* client;
    t_jpatcher* patcher;
    t_object* view;
    t_object* inspector;
    t_object* tab;
    t_object* separator;
    // The category last chosen, set together with the memory kept for the client's class.
    t_symbol* category;
    // Owned, with the client as its one object; freed with the window.
    t_objectlist* clientlist;
    double tabheight;
    // Can be set through the attribute of the same name. While it is 0 the showattrs command is
    // off.
    char canshowattrs;
};

namespace {

typedef t_singleinspector S;

// What a client may answer is optional. Asking this before each question lets a client have just
// the methods it needs, and a client that is gone counts as having none.
bool answers(t_object* o, const char* sel) { return live(o) && zgetfn(o, sym(sel)); }
// A client's answer of one symbol, or null.
t_symbol* client_symbol(t_object* client, const char* sel) {
    return answers(client, sel) ? (t_symbol*)object_method(client, sym(sel)) : nullptr;
}

void s_layout(S* x) { inspector_resized(x->patcher, x->tab, x->separator, x->inspector, x->tabheight); }

// Gives the empty symbol once the client is gone, so the maps by class name still get a usable
// key.
t_symbol* client_class(S* x) { return live(x->client) ? object_classname(x->client) : sym(""); }

// Keeps the whole rect under the client, but only if its width is above 0, so a collapsed window
// does not replace a good entry. Without a view of its own it asks the patcher's first view.
void s_save_rect(S* x) {
    t_object* v = x->view ? x->view : (x->patcher ? jpatcher_get_firstview(x->patcher) : nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    if (v && object_attr_getvalueof(v, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4 && atom_getfloat(av + 2) > 0)
        s_singleinspector_rectsave[x->client] = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    if (av) sysmem_freeptr(av);
}

// Lets go of the parts without freeing them. The separator was not attached and is only cleared.
// Afterwards none of their messages arrive, so s_free can free the patcher without being called
// back.
void s_forget(S* x) {
    for (t_object** o : {&x->tab, &x->inspector, &x->view})
        if (*o) object_detach_byptr(x, *o), *o = nullptr;
    if (x->patcher) object_detach_byptr(x, x->patcher);
    x->patcher = nullptr;
    x->separator = nullptr;
}

void s_free_later(S* x, t_symbol*, long, t_atom*) { object_free(x); }

} // namespace

// Takes the saved rect if there is one, else the client's answer, and fills each value that is 0
// with a default of its own: an answer of 0 0 500 0 becomes 100 100 500 400.
KEL_API void singleinspector_getclientrect(t_singleinspector* x, t_rect* r) {
    auto it = s_singleinspector_rectsave.find(x->client);
    if (it != s_singleinspector_rectsave.end()) {
        *r = it->second;
        return;
    }
    *r = {0, 0, 0, 0};
    if (answers(x->client, "inspector_rect")) object_method(x->client, sym("inspector_rect"), r);
    if (r->width == 0) r->width = 300;
    if (r->height == 0) r->height = 400;
    if (r->x == 0) r->x = 100;
    if (r->y == 0) r->y = 100;
}

KEL_API void singleinspector_saveclientrect(t_singleinspector* x) { s_save_rect(x); }

// Without an answer the id is a pair of quotes, which inspector_makepatcher recognises as no id.
KEL_API t_symbol* singleinspector_gettoolbarid(t_singleinspector* x) {
    t_symbol* id = client_symbol(x->client, "inspector_toolbarid");
    return id ? id : sym("\"\"");
}

// Also works without an inspector: the choice is still remembered for the class. A null name
// changes nothing.
KEL_API void singleinspector_change_category(t_singleinspector* x, t_symbol* name) {
    if (!name) return;
    x->category = name;
    if (x->inspector) object_method(x->inspector, sym("selectcategory"), name);
    s_singleinspector_tabsave[client_class(x)] = name;
}

// Copies the client's font settings to the font panel. A null change means refresh all and returns
// 0; bgcolor, if it is not one of the client's font attributes, returns 0 with nothing done. The
// result is 1 when one of the usual font names changed that the client did not name, and s_notify
// then redraws that row.
KEL_API long singleinspector_fontupdate(t_singleinspector* x, t_symbol* changed) {
    t_symbol* names[3] = {nullptr, nullptr, nullptr};
    if (answers(x->client, "inspector_fontattr")) object_method(x->client, sym("inspector_fontattr"), names);
    bool own = false, ours = false;
    for (t_symbol* n : names)
        if (changed && n == changed) own = true;
    for (const char* n : {"fontname", "fontsize", "fontface"})
        if (changed == sym(n)) ours = true;
    if (changed && !own && !ours) return 0;
    t_symbol* name = nullptr;
    double size = 0;
    long face = 0;
    // The present values are read first, so those for which the client names no attribute are
    // written back unchanged.
    fontpanel_clientwindow_getfontinfo(&x->ob, &name, &size, &face);
    if (names[0]) name = object_attr_getsym(x->client, names[0]);
    if (names[1]) size = object_attr_getfloat(x->client, names[1]);
    if (names[2]) face = (long)object_attr_getlong(x->client, names[2]);
    fontpanel_clientwindow_setfontinfo(&x->ob, name, face, size);
    return ours && !own ? 1 : 0;
}

namespace {
void s_show(S* x);
}

// Brings up the existing window for this client or makes a new one. The client travels as a single
// atom, which s_new reads and checks, so a client that is gone gives null.
KEL_API t_singleinspector* singleinspector_new(t_object* client) {
    inspectorwindows_initclass();
    if (S* old = singleinspector_find(client)) {
        s_show(old);
        return old;
    }
    t_atom a;
    atom_setobj(&a, client);
    return (S*)object_new_typed(sym("nobox"), sym("singleinspector"), 1, &a);
}

KEL_API t_singleinspector* singleinspector_find(t_object* client) {
    auto it = s_singleinspector_clients.find(client);
    return it == s_singleinspector_clients.end() ? nullptr : (S*)it->second;
}
KEL_API t_object* singleinspector_getinspector(t_singleinspector* x) { return x ? x->inspector : nullptr; }
KEL_API t_jpatcher* singleinspector_getpatcher(t_singleinspector* x) { return x ? x->patcher : nullptr; }
KEL_API t_object* singleinspector_gettab(t_singleinspector* x) { return x ? x->tab : nullptr; }

namespace {

// Shows the window and then takes its first view as the current one, moving the attachment if the
// view is a new one. Can be called again for a window that is already open.
void s_show(S* x) {
    if (!x->patcher) return;
    // Sent before the view is looked up, as showing the patcher can be what gives it a view.
    if (zgetfn((t_object*)x->patcher, sym("vis"))) object_method(x->patcher, sym("vis"));
    t_object* v = jpatcher_get_firstview(x->patcher);
    if (v && v != x->view) {
        if (x->view) object_detach_byptr(x, x->view);
        x->view = v;
        object_attr_setobj(v, sym("owner"), &x->ob);
        object_attach_byptr_register(x, v, sym("nobox"));
    }
}

void* s_new(t_symbol*, long ac, t_atom* av) {
    // An argument that is missing or not an object counts as no client, and nothing is made.
    t_object* client = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (!live(client)) return nullptr;
    if (S* old = singleinspector_find(client)) {
        s_show(old);
        return nullptr;   // the existing window comes to the front; nothing new is made
    }
    auto* x = (S*)object_alloc(s_single_class);
    if (!x) return nullptr;
    x->client = client;
    x->tabheight = 30;
    // Brings the client's "free" and attribute changes to s_notify.
    object_attach_byptr_register(x, client, sym("nobox"));
    // Registered under a unique name so that the client can attach to it in turn; s_free undoes
    // the registration and both attachments.
    object_register(sym("nobox"), symbol_unique(), x);
    object_attach_byptr(client, x);
    t_rect r{};
    singleinspector_getclientrect(x, &r);
    x->patcher = inspector_makepatcher(&x->ob, &r, singleinspector_gettoolbarid(x));
    if (!x->patcher) return x;
    t_jrgba fg = theme("inspector_background"), bg = theme("refbar_stripe2");
    x->inspector = inspector_makeinspector(&x->ob, x->patcher, 1, &client, &fg, &bg, x->tabheight, 0, 0, 0, 1);
    if (x->inspector) {
        jcolor_linkcolor(x->inspector, sym("inspector_background"), sym("frgba"));
        jcolor_linkcolor(x->inspector, sym("refbar_stripe2"), sym("brgba"));
        if (t_jdataview* dv = J(x->inspector)->dv) jdataview_setautosizebottom(dv, 1);
        for (const char* a : {"objtype", "top_inset", "bottom_inset"}) object_attr_setlong(x->inspector, sym(a), 0);
        // The client sets up the inspector here, before the tab exists and a category is chosen.
        if (answers(client, "inspector_customize")) object_method(client, sym("inspector_customize"), x->inspector);
        if (answers(client, "inspector_editor")) object_method(client, sym("inspector_editor"), x->inspector);
        if (t_symbol* cls = client_symbol(client, "inspector_clueclass")) {
            object_attr_setsym(x->inspector, sym("clueclass"), cls);
            object_attr_setlong(x->inspector, sym("cluelookupattr"), 1);
        }
        x->tab = inspector_maketab(&x->ob, x->patcher, x->inspector, &x->separator, nullptr, x->tabheight);
        J(x->inspector)->listener = &x->ob;
        if (x->tab) {
            object_attach_byptr_register(x, x->tab, sym("box"));
            // Returns to the category last used for this class, or to index 3, All, the first
            // time.
            auto it = s_singleinspector_tabsave.find(object_classname(client));
            if (it != s_singleinspector_tabsave.end()) send_symbol(x->tab, it->second);
            else object_method(x->tab, sym("int"), (void*)(intptr_t)3);
            // Called directly so that category and inspector agree with the tab, without waiting
            // for a change message.
            singleinspector_change_category(x, tabbox_activename((t_tabbox*)x->tab));
        }
    }
    if (t_symbol* title = client_symbol(client, "inspector_title")) object_attr_setsym(x->patcher, sym("title"), title);
    object_attr_setchar(x->patcher, sym("dirty"), 0);
    // From here on a second request for the same client finds this window.
    s_singleinspector_clients[client] = &x->ob;
    x->clientlist = objectlist_new(1, &client);
    // Comes before the layout, which takes its size from the view that showing the window
    // provides.
    s_show(x);
    auto cw = s_singleinspector_colwidthsave.find(object_classname(client));
    if (cw != s_singleinspector_colwidthsave.end() && x->inspector && J(x->inspector)->dv)
        jdataview_restorecolumnwidths(J(x->inspector)->dv, cw->second);
    s_layout(x);
    // A null name sends the client's font settings to the panel without waiting for a change.
    singleinspector_fontupdate(x, nullptr);
    return x;
}

// The map entry goes first, so that the client cannot find a window being taken down. A client
// that is already gone needs no detaching.
void s_free(S* x) {
    s_singleinspector_clients.erase(x->client);
    if (live(x->client)) {
        object_detach_byptr(x, x->client);
        object_detach_byptr(x->client, x);
    }
    // Kept aside because s_forget clears the field. It also detaches, so freeing the patcher
    // afterwards does not call s_notify.
    t_jpatcher* p = x->patcher;
    s_forget(x);
    if (p) object_free(p);
    if (x->clientlist) object_free(x->clientlist);
    object_unregister(x);
}

// Closing goes through in stages: the view's "free" leads to the patcher being freed, and the
// patcher's "free" to this object being freed. The later stages are deferred so that nothing is
// freed while it is still reporting.
void* s_notify(S* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    auto* s = (t_object*)sender;
    if (msg == sym("free")) {
        if (s == x->inspector) x->inspector = nullptr;
        else if (s == x->tab) x->tab = nullptr;
        else if (s == x->view) {
            // Its window closed: the window goes with its patcher, so asking again makes a new one.
            x->view = nullptr;
            if (x->patcher) defer_low(x->patcher, (method)free_later, nullptr, 0, nullptr);
        } else if (s == (t_object*)x->patcher) {
            // The rect has to be read before s_forget clears the patcher it is taken from.
            s_save_rect(x);
            s_forget(x);
            defer_low(x, (method)s_free_later, nullptr, 0, nullptr);
        } else if (s == x->client) {
            s_save_rect(x);
            // The client is the key, so the entry has to be erased before the pointer is cleared.
            // The window is of no use without its client and is freed soon after.
            s_singleinspector_clients.erase(x->client);
            object_detach_byptr(x, x->client);
            x->client = nullptr;
            defer_low(x, (method)s_free_later, nullptr, 0, nullptr);
        }
        return nullptr;
    }
    if (msg == sym("attr_modified")) {
        t_symbol* name = attrname_of(data);
        if (s && s == x->tab && name == sym("activetab")) singleinspector_change_category(x, tabbox_activename((t_tabbox*)x->tab));
        else if (s && s == x->client) {
            // The row is redrawn only when fontupdate answers 1; other changes are left to the
            // inspector's own handling.
            if (singleinspector_fontupdate(x, name) && x->inspector) jinspector_redrawattribute(J(x->inspector), name);
        } else if (s && s == x->view && name == sym("rect")) {
            s_layout(x);
        }
        return nullptr;
    }
    if (msg == sym("selectedrow") && s == x->inspector && live(x->view) && zgetfn(x->view, sym("commandupdate")))
        object_method(x->view, sym("commandupdate"));
    return nullptr;
}

// ---- the single inspector's commands ----

typedef long (*t_senable)(S*, t_symbol*);
// Unlike the controller's actions, these also get the command's name, so one function can serve
// several rows of the table.
typedef void (*t_sact)(S*, t_symbol*, long, t_atom*, t_atom*);

t_symbol* selected_name(S* x) {
    t_attreditor* e = selected_editor(x->inspector);
    return e ? e->name : nullptr;
}
// A client without the asking method has the command off.
long client_enable(S* x, const char* sel, t_symbol* arg) {
    return answers(x->client, sel) && object_method(x->client, sym(sel), arg) ? 1 : 0;
}
long sen_addattr(S* x, t_symbol*) { return client_enable(x, "addattr_enable", nullptr); }
long sen_removeattr(S* x, t_symbol*) {
    t_symbol* n = selected_name(x);
    return n && client_enable(x, "removeattr_enable", n);
}
// Saving colours is always on. For the other forwarded commands the client decides, given the
// command and the selected attribute's name, which is null without a selected row.
long sen_forwarded(S* x, t_symbol* s) {
    if (s == sym("savecolors")) return 1;
    return answers(x->client, "command_enable") && object_method(x->client, sym("command_enable"), s, selected_name(x)) ? 1 : 0;
}
long sen_copyattribute(S* x, t_symbol*) {
    t_attreditor* e = selected_editor(x->inspector);
    return e && e->revertvalues;
}
long sen_revert(S* x, t_symbol*) { return rule_revert(x->inspector); }
long sen_setnameddefault(S* x, t_symbol*) { return rule_setnameddefault(x->inspector); }
long sen_setdefault(S* x, t_symbol*) {
    t_attreditor* e = selected_editor(x->inspector);
    return e && usercanset(e) && object_attr_hasdefault(first_of(e), e->name);
}
// Only a patcher has a view with a history to undo, so for other clients the result is null and
// undo and redo are off.
t_object* client_view(S* x) {
    return live(x->client) && object_classname(x->client) == sym("jpatcher") ? jpatcher_get_firstview((t_jpatcher*)x->client) : nullptr;
}
long sen_undoredo(S* x, t_symbol* s) {
    t_object* v = client_view(x);
    return v && object_commandenabled(v, s) ? 1 : 0;
}
long sen_showattrs(S* x, t_symbol*) { return x->canshowattrs && x->inspector; }

// The client does the adding. A symbol as reply is the name of the new attribute and gets a row;
// the 0 set beforehand stays if nothing was added.
void sact_addattr(S* x, t_symbol*, long ac, t_atom* av, t_atom*) {
    t_atom reply;
    atom_setlong(&reply, 0);
    object_method_typed(x->client, sym("addattr"), ac, av, &reply);
    if (atom_gettype(&reply) == A_SYM && x->inspector) jinspector_attr_added(J(x->inspector), atom_getsym(&reply));
}
void sact_removeattr(S* x, t_symbol*, long, t_atom*, t_atom*) {
    t_symbol* n = selected_name(x);
    if (!n) return;
    t_atom arg, reply;
    atom_setsym(&arg, n);
    atom_setlong(&reply, 0);
    object_method_typed(x->client, sym("removeattr"), 1, &arg, &reply);
    // The row goes only when the client answers with a nonzero integer, so a refused removal
    // leaves the list as it was.
    if (atom_gettype(&reply) == A_LONG && atom_getlong(&reply) && x->inspector) jinspector_attr_deleted(J(x->inspector), n);
}
void sact_forward(S* x, t_symbol* s, long ac, t_atom* av, t_atom*) {
    t_atom reply;
    t_symbol* n = selected_name(x);
    // The reply atom starts out holding the selected attribute's name, or the empty symbol when no
    // row is selected.
    atom_setsym(&reply, n ? n : sym(""));
    if (!zgetfn(x->client, s)) return;
    // A toolbar or menu click brings its item's number along, which a client method that takes
    // no arguments would refuse with an error.
    t_messlist_entry* m = class_mess(object_class(x->client), s);
    // An empty type list means that the method takes no arguments, so one item number sent along,
    // an ac of 1, becomes 0.
    if (m && m->m_type[0] == 0) ac = 0;
    object_method_typed(x->client, s, ac, ac ? av : nullptr, &reply);
}
void sact_copy(S* x, t_symbol*, long, t_atom*, t_atom*) {
    if (x->inspector) jinspector_copy(J(x->inspector));
}
template <void (*Tool)(t_jinspector*, t_symbol*, t_attreditor*)> void sact_tool(S* x, t_symbol*, long, t_atom*, t_atom*) {
    run_tool<Tool>(x->inspector);
}
void sact_undoredo(S* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    t_object* v = client_view(x);
    // Without a patcher view the reply is -1, as in the controller's forward.
    if (!v) {
        if (rv) atom_setlong(rv, -1);
        return;
    }
    object_method_typed(v, s, ac, av, rv);
}
void sact_showattrs(S* x, t_symbol*, long, t_atom*, t_atom*) { toggle_attrnames(x->inspector); }

// The single inspector's counterpart of Command. Set-up registers each row, and find_in serves
// both tables.
struct SCommand {
    const char* name;
    t_sact act;
    t_senable enabled;
};
const SCommand kSingleCommands[] = {
    {"addattr_single", sact_addattr, sen_addattr},
    {"removeattr_single", sact_removeattr, sen_removeattr},
    {"loadskin", sact_forward, sen_forwarded},
    {"saveskin", sact_forward, sen_forwarded},
    {"loadcolorfile", sact_forward, sen_forwarded},
    {"savecolors", sact_forward, sen_forwarded},
    {"listpaths", sact_forward, sen_forwarded},
    {"defaultdefaults", sact_forward, sen_forwarded},
    {"showprefsfolder", sact_forward, sen_forwarded},
    {"copyattribute", sact_copy, sen_copyattribute},
    {"revert", sact_tool<jinspector_tool_revert>, sen_revert},
    {"setnameddefault", sact_tool<jinspector_tool_settonamedvalue>, sen_setnameddefault},
    {"setdefault", sact_tool<jinspector_tool_default>, sen_setdefault},
    {"undo", sact_undoredo, sen_undoredo},
    {"redo", sact_undoredo, sen_undoredo},
    {"showattrs", sact_showattrs, sen_showattrs},
};
const SCommand* find_scommand(t_symbol* s) { return find_in(kSingleCommands, std::size(kSingleCommands), s); }
long s_command(S* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    const SCommand* c = find_scommand(s);
    if (!c) return 0;
    // Undo and redo run even when not enabled, so that sact_undoredo can report the refusal
    // itself. A known name returns 1 in either case.
    if (c->act == sact_undoredo || c->enabled(x, s)) c->act(x, s, ac, av, rv);
    return 1;
}
long s_enabled(S* x, t_symbol* s) {
    const SCommand* c = find_scommand(s);
    return c ? c->enabled(x, s) : 0;
}
void* s_updatecommand(S* x, t_symbol* s, long* handled) {
    if (!find_scommand(s)) return nullptr;
    if (handled) *handled = 1;
    return (void*)(intptr_t)object_commandenabled(x, s);
}
void* s_patcherview_invis(S* x) {
    if (!x->inspector || !J(x->inspector)->dv) return nullptr;
    // A reference to the map's slot, made as null if the class has none yet. Writing through it
    // stores the new widths, and the next window on that class reads them in s_new.
    t_dictionary*& d = s_singleinspector_colwidthsave[client_class(x)];
    if (d) object_free(d);
    d = nullptr;
    jdataview_savecolumnwidths(J(x->inspector)->dv, &d);
    return nullptr;
}
void* s_getcommontabname(S* x, t_symbol** out) {
    t_symbol* name = client_symbol(x->client, "inspector_getcommontabname");
    if (out) *out = name ? name : sym_tr_color();
    return nullptr;
}
// The client may bring its own filter for the second tab; otherwise the colour filter is used,
// which goes with the default tab name above.
void* s_getcommontabfiltermethod(S* x, method* out) {
    method m = answers(x->client, "inspector_getcommontabfiltermethod")
                   ? (method)object_method(x->client, sym("inspector_getcommontabfiltermethod"))
                   : nullptr;
    if (out) *out = m ? m : (method)jinspector_color_filter;
    return nullptr;
}
// The way back from singleinspector_fontupdate: a change in the font panel is written to the
// attributes the client names. With none named there is nothing to write.
void* s_fontinfochanged(S* x) {
    t_symbol* names[3] = {nullptr, nullptr, nullptr};
    if (answers(x->client, "inspector_fontattr")) object_method(x->client, sym("inspector_fontattr"), names);
    if (!names[0] && !names[1] && !names[2]) return nullptr;
    t_symbol* name = nullptr;
    double size = 0;
    long face = 0;
    fontpanel_clientwindow_getfontinfo(&x->ob, &name, &size, &face);
    // A null name or a size of 0 is taken as no answer and leaves the client's value alone. The
    // face is written as it is, 0 included.
    if (names[0] && name) object_attr_setsym(x->client, names[0], name);
    if (names[1] && size != 0) object_attr_setfloat(x->client, names[1], size);
    if (names[2]) object_attr_setlong(x->client, names[2], face);
    return nullptr;
}
void* s_getfontview(S* x, t_atom* out) {
    if (out) atom_setobj(out, x);
    return nullptr;
}
void* s_updatelookandfeel(S* x) {
    if (x->tab) object_attr_setsym(x->tab, sym("fontname"), sym("Arial"));
    return nullptr;
}

} // namespace

// ---- class set-up ----

KEL_API void inspectorwindows_initclass(void) {
    // Makes repeated calls cheap, and also ends the nested call that comes from
    // inspectorcontroller_new at the bottom of this function.
    if (s_controller_class) return;
    // By name: the toolkit may have recorded the box's painting maker.
    if (!class_getifloaded(gensym("box"), gensym("tab"))) tabbox_initclass();
    t_class* c = class_new("inspectorcontroller", (method)ctl_new, (method)inspectorcontroller_free, (long)sizeof(C), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)inspectorcontroller_notify, "notify", A_CANT, 0);
    const std::pair<const char*, method> methods[] = {
        {"updatecommand", (method)ctl_updatecommand},
        {"patcherview_invis", (method)ctl_patcherview_invis},
        {"performsearch", (method)ctl_performsearch},
        {"checkselection", (method)ctl_checkselection},
        {"getcommontabname", (method)ctl_getcommontabname},
        {"getcommontabfiltermethod", (method)ctl_getcommontabfiltermethod},
        {"matchinspectees", (method)ctl_matchinspectees},
        {"getfontview", (method)ctl_getfontview},
        {"getinspector", (method)ctl_getinspector},
        {"updatelookandfeel", (method)ctl_updatelookandfeel},
        {"toolbarcommandvisible", (method)ctl_toolbarcommandvisible},
        {"okclose", (method)okclose_nosave},
    };
    // Marked A_CANT because they are called from code with raw pointers and not by typed messages.
    for (auto& [name, m] : methods) class_addmethod(c, m, name, A_CANT, 0);
    for (const Command& cmd : kControllerCommands) class_addcommand(c, (method)ctl_command, (method)ctl_enabled, nullptr, cmd.name);
    class_register(sym("nobox"), c);
    // Set before the shared controller is made, since ctl_new allocates from it and the guard
    // above tests it.
    s_controller_class = c;

    c = class_new("singleinspector", (method)s_new, (method)s_free, (long)sizeof(S), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)s_notify, "notify", A_CANT, 0);
    const std::pair<const char*, method> smethods[] = {
        {"updatecommand", (method)s_updatecommand},
        {"patcherview_invis", (method)s_patcherview_invis},
        {"getcommontabname", (method)s_getcommontabname},
        {"getcommontabfiltermethod", (method)s_getcommontabfiltermethod},
        {"fontinfochanged", (method)s_fontinfochanged},
        {"getfontview", (method)s_getfontview},
        {"updatelookandfeel", (method)s_updatelookandfeel},
        {"okclose", (method)okclose_nosave},
    };
    for (auto& [name, m] : smethods) class_addmethod(c, m, name, A_CANT, 0);
    for (const SCommand& cmd : kSingleCommands) class_addcommand(c, (method)s_command, (method)s_enabled, nullptr, cmd.name);
    // Lets others read the client through an attribute, while the user cannot set it.
    class_addattr(c, attr_offset_new("inspectee", sym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr, offsetof(S, client)));
    class_addattr(c, attr_offset_new("inspector_patcher", sym("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                     nullptr, offsetof(S, patcher)));
    class_addattr(c, attr_offset_new("canshowattrs", sym("char"), 0, nullptr, nullptr, offsetof(S, canshowattrs)));
    fontpanel_clientwindow_initclass(c, 0);
    class_register(sym("nobox"), c);
    s_single_class = c;

    // Comes last, when both classes are complete. This controller serves the windows outside a
    // side bar, and setup returns null for those without it.
    s_holderless = &inspectorcontroller_new()->ob;
}
