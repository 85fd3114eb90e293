// The mapping window: the mappings of one top-level patcher in a table filtered by source
// type, its cells edited in place as undoable steps of the map, with commands to remove,
// undo and redo mapping steps and to save or load ".kelmap" files. A floating window (from
// the "mappings" box) or a view in the patcher window's drawer.
#include "params/param_map_impl.h"
#include "params/param_windows.h"

#include "data/linklist.h"
#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using Rec = t_parameter_mapinfo;

// The window keeps copies of the records it shows: a record the map frees on another
// thread before the next refill is never read through the table.
struct t_parameter_map_window {
    t_object ob;
    // The patcher whose mappings are shown. It becomes null when that patcher is freed, which also
    // frees this window.
    t_object* patcher;
    // The patcher that holds the table, line and tab boxes. It outlives a view: makepatcherview
    // replaces the view and keeps this one.
    t_object* wpatcher;
    t_object* view;
    // This and the next two are the objects inside their boxes, not the boxes. Any of them may be
    // null, and the notify method clears them when they are freed.
    t_object* databox;
    t_object* tab;
    t_object* line;
    // The source type whose rows are shown; null or an empty name shows none.
    t_symbol* filter;
    // The table holds plain pointers into these records, so the vector must outlast what the table
    // shows. It is a pointer made with new because object_alloc runs no C++ constructors.
    std::vector<std::unique_ptr<Rec>>* rows;
};

struct t_parameter_map_windata {
    t_jbox box;
    t_jdataview* dv;
    double rowheight;
    // The mapping window, set by makepatcher after the box exists; until then edits have no
    // patcher to act on and are ignored.
    t_object* owner;
    double selectcolor[4];
    double brgba[4];
    double frgba[4];
    // Set while an edit runs, so that an edit set off by it is dropped.
    char busy;
};

namespace {

using W = t_parameter_map_window;
using V = t_parameter_map_windata;

t_class *s_window_class, *s_windata_class;

t_symbol* sym(const char* s) { return gensym(s); }

// The cell kinds that windata_rowcomponent hands to the table.
enum { kCheck = 1, kText = 2, kMenu = 5 };

struct Column {
    const char* name;
    const char* label;
    long width;
    bool visible, hideable, numeric;
};
// The names are keys: the cell functions and parameter_map_windata_setvalue compare against them,
// so a renamed column has to be changed there too. The type column starts hidden.
const Column kColumns[] = {
    {"active", "On", 30, true, false, false},         {"type", "Type", 40, false, true, false},
    {"source", "Source", 60, true, false, false},     {"parameter", "Parameter", 60, true, false, false},
    {"min", "Min.", 50, true, false, true},           {"max", "Max.", 50, true, false, true},
    {"exponent", "Exponent", 50, true, true, true},   {"steps", "Steps", 40, true, true, true},
    {"relative", "Relative Mode", 70, true, true, true}, {"trigger", "Trigger Mode", 70, true, true, true},
    {"pickup", "Pickup Mode", 70, true, true, true},
};

// The position of a text in these three lists is the number stored in the record, so reordering a
// list would change what existing mappings show.
const char* const kRelative[] = {"Off", "Two's Complement (Arturia REL 2)", "Arturia REL 1", "Arturia REL 3"};
const char* const kTrigger[] = {"Toggle", "Momentary Switch", "Cycle", "Bang"};
const char* const kPickup[] = {"Off", "Pickup", "Scale"};

struct Menu {
    const char* const* items;
    long count;
};
// Also serves as the test for a menu column: items is null for the others.
Menu menu_of(t_symbol* col) {
    if (col == sym("relative")) return {kRelative, 4};
    if (col == sym("trigger")) return {kTrigger, 4};
    if (col == sym("pickup")) return {kPickup, 3};
    return {nullptr, 0};
}
long menu_index(t_symbol* col, const Rec* r) {
    if (col == sym("relative")) return r->relative;
    if (col == sym("trigger")) return r->trigger;
    // Any other column ends up here, so menu_index is called only once menu_of has found a menu.
    return r->pickup;
}

// ---- cells ----

void* windata_getcelltext(V*, t_symbol* col, Rec* r, char* text, long size) {
    if (!text || size <= 0) return nullptr;
    // Written first, so it stays visible where nothing better is found: no row, a source type that
    // fails verification, or a menu number outside its list.
    std::snprintf(text, (size_t)size, "INVALID");
    if (!r || !col) return nullptr;
    auto put = [&](const char* fmt, auto v) { std::snprintf(text, (size_t)size, fmt, v); };
    if (col == sym("active")) put("%d", (int)r->active);
    else if (col == sym("type")) {
        if (parameter_map_global_verify_srctype(r->srctype)) put("%s", r->srctype->s_name);
    } else if (col == sym("source")) {
        t_symbol* s = parameter_map_readablesrcname_fromsrcname(r->srctype, r->srcname);
        put("%s", s ? s->s_name : "");
    } else if (col == sym("parameter")) put("%s", r->dstname ? r->dstname->s_name : "");
    else if (col == sym("min")) put("%0.3f", r->min);
    else if (col == sym("max")) put("%0.3f", r->max);
    else if (col == sym("exponent")) put("%0.3f", r->exponent);
    else if (col == sym("steps")) put("%ld", (long)r->steps);
    else if (Menu m = menu_of(col); m.items) {
        long i = menu_index(col, r);
        // Out-of-range numbers are not used as an index. A trigger value of 4, for example, leaves
        // INVALID, since that list ends at 3.
        if (i >= 0 && i < m.count) put("%s", gensym_tr(m.items[i])->s_name);
    }
    return nullptr;
}

void* windata_getcellvalue(V* x, t_symbol* col, Rec* r, long* count, t_atom* av) {
    if (!count || !av || *count < 1) return nullptr;
    *count = 1;
    atom_setsym(av, sym("INVALID"));
    if (!r || !col) return nullptr;
    if (col == sym("active")) atom_setlong(av, r->active ? 1 : 0);
    else if (col == sym("type") || col == sym("source") || col == sym("parameter")) {
        char text[512];
        // Text columns reuse the display text, so the source value is the readable name. Menu
        // columns differ: here they give the number, in getcelltext the translated label.
        windata_getcelltext(x, col, r, text, sizeof text);
        atom_setsym(av, gensym(text));
    } else if (col == sym("min")) atom_setfloat(av, r->min);
    else if (col == sym("max")) atom_setfloat(av, r->max);
    else if (col == sym("exponent")) atom_setfloat(av, r->exponent);
    else if (col == sym("steps")) atom_setlong(av, r->steps);
    else if (menu_of(col).items) atom_setlong(av, menu_index(col, r));
    return nullptr;
}

void* windata_getcellmenu(V*, t_symbol* col, Rec*, long* count, t_atom** items, char**, long*) {
    Menu m = menu_of(col);
    if (!count || !items || !m.items) return nullptr;
    *count = m.count;
    *items = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * m.count);
    // The array is allocated here and handed out through items. The test of the pointer in the
    // loop condition covers a failed allocation.
    for (long i = 0; *items && i < m.count; i++) atom_setsym(*items + i, gensym_tr(m.items[i]));
    return nullptr;
}

void* windata_getcelleditable(V*, t_symbol* col, Rec* r) {
    if (!r || col == sym("type")) return nullptr;
    // A source with the switch flag has no use for a curve or steps, so those cells are locked;
    // relative mode needs the relative flag. The grey text in windata_getcelltextcolor repeats
    // these tests and must stay in step with them.
    if (col == sym("exponent") || col == sym("steps")) return (void*)(intptr_t)((r->flags & PARAMETER_MAP_FLAG_SWITCH) ? 0 : 1);
    if (col == sym("relative")) return (void*)(intptr_t)((r->flags & PARAMETER_MAP_FLAG_RELATIVE) ? 1 : 0);
    return (void*)1;
}

void* windata_getcelltextcolor(V*, t_symbol* col, Rec* r, t_jrgba* c) {
    if (!c || !r) return nullptr;
    bool grey = ((col == sym("exponent") || col == sym("steps")) && (r->flags & PARAMETER_MAP_FLAG_SWITCH)) ||
                (col == sym("relative") && !(r->flags & PARAMETER_MAP_FLAG_RELATIVE));
    t_jrgba off;
    // The second colour is required by the call and not used afterwards.
    jcolor_getcolor(sym(grey ? "inspector_disabled_text" : "kelwindow_posttext"), c, &off);
    return nullptr;
}

// Rows were added as record pointers, so a row is already the object the cell methods expect.
void* windata_getrowobject(V*, void* row) { return row; }

void* windata_rowcomponent(V*, t_symbol* col, void*, long* kind, long* options, t_symbol**) {
    if (options) *options = 0;
    if (!kind) return nullptr;
    if (col == sym("active")) *kind = kCheck;
    else if (menu_of(col).items) {
        *kind = kMenu;
        if (options) *options = 1;
    } else *kind = kText;
    return nullptr;
}

// ---- edits ----

t_object* patcher_of(V* x) { return x->owner ? ((W*)x->owner)->patcher : nullptr; }

// Carries a whole copy of the record, because the row pointer may be gone by the time the deferred
// call runs.
struct Reselect {
    Rec copy;
    t_symbol* column;
};
// After an edit the table may have been refilled: the row is found again by its names.
void reselect_deferred(V* x, t_symbol*, long, t_atom* av) {
    auto* r = (Reselect*)atom_getobj(av);
    if (x->dv) {
        // The array ends with a null pointer and has to be freed here.
        if (void** rows = jdataview_getallrows(x->dv)) {
            for (long i = 0; rows[i]; i++) {
                auto* row = (Rec*)rows[i];
                // Names are interned symbols, so comparing pointers is enough. Type, source and
                // parameter together identify the row; if it is filtered out or removed, nothing
                // is selected.
                if (row->srctype == r->copy.srctype && row->srcname == r->copy.srcname && row->dstname == r->copy.dstname) {
                    jdataview_selectcell(x->dv, r->column, row);
                    break;
                }
            }
            sysmem_freeptr(rows);
        }
    }
    // Made with new in parameter_map_windata_reselectrow; this is its one release, so no path
    // above may return early.
    delete r;
}
void parameter_map_windata_reselectrow(V* x, t_symbol* col, const Rec* r) {
    t_atom a;
    atom_setobj(&a, new Reselect{*r, col});
    // Deferred so that the search runs after the current edit and after any refill it causes has
    // had the chance to finish.
    defer_low(x, (method)reselect_deferred, nullptr, 1, &a);
}

void* parameter_map_windata_setvalue(V* x, t_symbol* col, Rec* row, long ac, t_atom* av) {
    // Edits during an edit are refused here, as are calls without a value.
    if (!row || x->busy || ac < 1 || !av) return nullptr;
    t_object* p = patcher_of(x);
    if (!p) return nullptr;
    // Every path from here on must reach the reset at the end; an early return would leave the
    // table refusing edits for good.
    x->busy = 1;
    if (col == sym("source") || col == sym("parameter")) {
        Rec* made = nullptr;
        // A number typed into a name cell gives null here and counts as a failed edit.
        t_symbol* s = atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
        if (!s || parameter_map_updatesrcdst(p, row, s, col == sym("parameter") ? 1 : 0, &made) != 0 || !made) {
            // Nothing was changed, so the cell is drawn again to replace the typed text with the
            // stored one.
            jdataview_redrawcell(x->dv, col, row);
        } else {
            Rec copy = *row;
            // The row is searched for by its names after the edit. A typed parameter name is used
            // as it is, but a source is typed in readable form, such as CC#7/1, so its real name
            // comes from the record the map returned.
            if (col == sym("parameter")) copy.dstname = s;
            else copy.srcname = made->srcname;
            parameter_map_windata_reselectrow(x, col, &copy);
        }
    } else if (col == sym("active")) {
        parameter_map_active(p, row, atom_getlong(av) != 0);
        parameter_map_windata_reselectrow(x, col, row);
    } else if (col != sym("type")) {
        // The change is made in a copy, and the map gets the old and the new record together. The
        // shown row keeps its old value, which is what a redraw brings back if the map refuses.
        Rec copy = *row;
        bool known = true;
        if (col == sym("min")) copy.min = atom_getfloat(av);
        else if (col == sym("max")) copy.max = atom_getfloat(av);
        else if (col == sym("exponent")) copy.exponent = atom_getfloat(av);
        else if (col == sym("steps")) copy.steps = atom_getlong(av);
        else if (col == sym("relative")) copy.relative = (int32_t)atom_getlong(av);
        else if (col == sym("trigger")) copy.trigger = (int32_t)atom_getlong(av);
        else if (col == sym("pickup")) copy.pickup = (int32_t)atom_getlong(av);
        else known = false;
        // The copy has the same three names as the row, so the search finds the record again
        // whatever setting was edited.
        if (known && parameter_map_updatemap(p, row, &copy) == 0) parameter_map_windata_reselectrow(x, col, &copy);
        else if (known) jdataview_redrawcell(x->dv, col, row);
    }
    x->busy = 0;
    return nullptr;
}

void* windata_selectedrow(V* x, Rec* r) {
    // The window was attached to this box in new_box, so its notify method receives this and makes
    // the parameter the one being learned.
    if (r) object_notify(x, sym("selectedrow"), r->dstname);
    return nullptr;
}
void* windata_unselected(V* x) {
    object_notify(x, sym("unselected"), nullptr);
    return nullptr;
}

void parameter_map_windata_initdataview(V* x) {
    t_jdataview* dv = kelparamwin::newtable((t_object*)x, x->rowheight);
    jdataview_setcanselectmultiple(dv, 1);
    for (const Column& k : kColumns) {
        // A hidden column still exists in the table and can be turned on later.
        t_jcolumn* c = k.visible ? jdataview_addcolumn(dv, sym(k.name), nullptr) : jdataview_addcolumn_hidden(dv, sym(k.name), nullptr);
        if (!c) continue;
        jcolumn_setlabel(c, gensym_tr(k.label));
        jcolumn_setwidth(c, k.width);
        jcolumn_sethideable(c, k.hideable ? 1 : 0);
        jcolumn_setnumeric(c, k.numeric ? 1 : 0);
        jcolumn_setsortable(c, 1);
        jcolumn_setdraggable(c, 0);
        // These message names must match the methods registered in window_initclass; the table
        // reaches the functions through them.
        jcolumn_setrowcomponentmsg(c, sym("map_rowcomponent"));
        jcolumn_setvaluemsg(c, sym("map_setvalue"), nullptr, nullptr);
        jcolumn_setcelltextcolormsg(c, sym("getcelltextcolor"));
    }
    x->dv = dv;
    // Attached so that this box is told about events of its table.
    object_attach_byptr_register(x, dv, sym("nobox"));
}

void* windata_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    auto* x = kelparamwin::newbox<V>(s_windata_class, ac, av, &d);
    if (!x) return nullptr;
    // Set before the attributes are processed, since owner is itself an attribute and would
    // otherwise be overwritten.
    x->owner = nullptr;
    x->busy = 0;
    attr_dictionary_process(x, d);
    // Comes after the attributes because the table is made with the row height they supply.
    parameter_map_windata_initdataview(x);
    jbox_ready(&x->box);
    return x;
}

void windata_free(V* x) {
    // The table goes before the box that it was made for.
    kelparamwin::freetable(x);
    jbox_free(&x->box);
}

// ---- the window ----

void window_clear(W* w) {
    // The table is emptied first, as its rows point into the records destroyed on the next line.
    if (w->databox && ((V*)w->databox)->dv) jdataview_clear(((V*)w->databox)->dv);
    w->rows->clear();
}

void show_filtered(W* w) {
    V* x = (V*)w->databox;
    if (!x || !x->dv) return;
    // Emptied even if no filter is set, so an empty filter gives an empty table rather than the
    // old rows.
    jdataview_clear(x->dv);
    if (!w->filter || !*w->filter->s_name) return;
    // Collected first and added in one call; the pointers stay valid until rows is changed again.
    std::vector<void*> shown;
    for (auto& r : *w->rows)
        if (r->srctype == w->filter) shown.push_back(r.get());
    if (!shown.empty()) jdataview_addrows(x->dv, (long)shown.size(), shown.data());
}

// The map's records (it holds its lock meanwhile), copied, then the filter's shown.
void* parameter_map_window_addsomerows(W* w, t_linklist* list) {
    if (!w->databox) return nullptr;
    w->rows->clear();
    // A null list leaves the window empty, and null entries are skipped.
    for (long i = 0; list && i < (long)linklist_getsize(list); i++)
        if (auto* r = (Rec*)linklist_getindex(list, i)) w->rows->push_back(std::make_unique<Rec>(*r));
    show_filtered(w);
    return nullptr;
}

void* window_clearmethod(W* w) {
    window_clear(w);
    return nullptr;
}

void parameter_map_window_updatefilter(W* w, t_symbol* type) {
    // Stored before the tab is touched, so the filter is right even when there is no tab.
    w->filter = type;
    if (!w->tab || !type) return;
    const char* label = type == sym("midi") ? "MIDI" : type == sym("key") ? "Keyboard" : type->s_name;
    t_symbol* l = gensym_tr(label);
    // Skipped when the tab already shows this label. Setting it regardless could raise a needless
    // change notice, which leads back through tab_changed.
    if (object_attr_getsym(w->tab, sym("activetabname")) != l) {
        t_atom a;
        atom_setsym(&a, l);
        object_method_typed(w->tab, sym("symbol"), 1, &a, nullptr);
    }
}

void tab_changed(W* w) {
    long index = object_attr_getlong(w->tab, sym("activetab"));
    // The first two tabs are recognised by position because their labels are translated. The order
    // must therefore match the one written in parameter_map_window_maketab.
    t_symbol* type = index == 0 ? sym("midi") : index == 1 ? sym("key") : object_attr_getsym(w->tab, sym("activetabname"));
    w->filter = type;
    show_filtered(w);
    t_symbol* learning = nullptr;
    t_jrgb colour{};
    // If the map is in mapping mode, it follows the tab and listens for sources of the chosen
    // type.
    if (parameter_map_ismapping(w->patcher, &learning, &colour) && type) parameter_map_mappingenabled(w->patcher, type, 1);
}

void parameter_map_window_resized(W* w) {
    double r[4] = {0, 0, 0, 0};
    if (!w->view || object_attr_getdouble_array(w->view, sym("rect"), 4, r) != 4) return;
    auto place = [](t_object* o, double x, double y, double wd, double h) {
        if (!o) return;
        t_object* box = nullptr;
        // The window keeps the inner objects, while position belongs to the box around them, found
        // here.
        object_obex_lookup(o, sym("#B"), &box);
        // A view lower than the tab would give a negative height: 20 - 30 is -10 and becomes 0.
        t_rect rect{x, y, wd, h < 0 ? 0 : h};
        if (box) jbox_set_patching_rect((t_jbox*)box, &rect);
    };
    // The top 30 units belong to the tab, with the line across its lower edge. In a view 600 high
    // the table gets 570.
    place(w->databox, 0, 30, r[2], r[3] - 30);
    place(w->line, 0, 29, r[2], 2);
    place(w->tab, 0, 0, r[2], 30);
}

t_object* new_box(W* w, const std::string& text) {
    // The text goes in as an argument, not as the format, so a percent sign in a translated label
    // does no harm.
    t_object* box = newobject_sprintf((t_jpatcher*)w->wpatcher, "%s", text.c_str());
    t_object* o = box ? jbox_get_object((t_jbox*)box) : nullptr;
    // Attached so that the notify method can clear the stored pointer if the box's object is
    // freed.
    if (o) object_attach_byptr_register(w, o, sym("nobox"));
    return o;
}

// Quoted after translation, so that a label with spaces stays one argument in the box text.
std::string quoted(const char* text) { return mayquote(gensym_tr(text)->s_name); }

// The separator and the tab, when their classes are there.
void parameter_map_window_maketab(W* w) {
    double r[4] = {0, 0, 600, 600};
    if (w->view) object_method(w->view, sym("getvisiblecanvasrect"), r);
    // Falls back to 600 when there is no view or it reports no width; a later resize sets the real
    // one.
    double width = r[2] > 0 ? r[2] : 600;
    char buf[512];
    // Runs again for every new view, so an existing line is kept. If the class is missing the
    // pointer stays null, and the other methods allow for that.
    if (!w->line && class_findbyname(sym("box"), sym("rovi.line"))) {
        std::snprintf(buf, sizeof buf, "@kelclass rovi.line @patching_rect 0. %.2f %.2f 2. @linecolor 0.5 0.5 0.5 1.0", 29.0, width);
        w->line = new_box(w, buf);
    }
    if (!w->tab && class_findbyname(sym("box"), sym("tab"))) {
        std::string tabs = quoted("MIDI") + " " + quoted("Keyboard");
        std::snprintf(buf, sizeof buf,
                      "@kelclass tab\t@patching_rect 0. 0. %.6f %.6f\t@fontsize 11.6\t@fontname %s @fontface bold\t@tabs %s @mode 1"
                      "\t@valign 1 @segmented 1\t@colorselectedtext 1\t@annotation_name %s\t@annotation %s",
                      width, 30.0, "Arial", tabs.c_str(), quoted("View Selector").c_str(),
                      quoted("Use this tab to filter the mappings you are viewing").c_str());
        w->tab = new_box(w, buf);
        if (w->tab) {
            jcolor_linkcolor(w->tab, sym("toolbar_enabled_off"), sym("tabcolor"));
            jcolor_linkcolor(w->tab, sym("inspector_tab"), sym("htabcolor"));
        }
    }
    // Brings the tab into line with the filter chosen when the window was made.
    parameter_map_window_updatefilter(w, w->filter);
}

// Builds the patcher behind the window with the table box in it, without a view. It fails if there
// is no mapped patcher or none could be made; a table box that fails is tolerated, and databox
// then stays null.
t_kel_err parameter_map_window_makepatcher(W* w) {
    if (!w->patcher) return -1;
    t_symbol* name = object_attr_getsym(w->patcher, sym("name"));
    std::string title = kelparamwin::title("Mappings in %s", name ? name->s_name : "");
    t_jrgba bg{1, 1, 1, 1}, off;
    jcolor_getcolor(sym("inspector_background"), &bg, &off);
    std::string qt = mayquote(title.c_str());
    char text[1024];
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid \"mappings\"",
                  600.0, 100.0, 600.0, 600.0, qt.c_str(), bg.red, bg.green, bg.blue, bg.alpha);
    long ac = 0;
    t_atom* av = nullptr;
    // The attribute text is parsed into atoms and these into a dictionary, the form the patcher
    // class is given its settings in.
    atom_setparse(&ac, &av, text);
    t_dictionary* d = dictionary_new();
    attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    w->wpatcher = (t_object*)object_new_typed(sym("nobox"), sym("jpatcher"), 1, &a);
    // Freed before the result is tested, so the failure return has nothing left to release.
    object_free(d);
    if (!w->wpatcher) return -1;
    jcolor_linkcolor(w->wpatcher, sym("locked_bgcolor"), sym("inspector_background"));
    object_attr_setlong(w->wpatcher, sym("locked"), 1);
    object_attr_setlong(w->wpatcher, sym("enablehscroll"), 0);
    object_attr_setlong(w->wpatcher, sym("enablevscroll"), 0);
    object_method_parse(w->wpatcher, sym("window"), "nomenu", nullptr);
    object_method_parse(w->wpatcher, sym("window"), "exec", nullptr);
    object_attach_byptr_register(w, w->wpatcher, sym("nobox"));
    char boxtext[512];
    std::snprintf(boxtext, sizeof boxtext,
                  "@kelclass parameter_map_windata @patching_rect %.6f %.6f %.6f %.6f @fontname Arial\t\t\t@fontsize 12. "
                  "@rowheight 18. @selectcolor 0.57 0.54 0.31 1.",
                  0.0, 30.0, 600.0, 570.0);
    w->databox = new_box(w, boxtext);
    // Without this link patcher_of returns null and edits in the table have no effect.
    if (w->databox) ((V*)w->databox)->owner = &w->ob;
    // Done after the box has been added, so that building the window does not leave the patcher
    // marked as changed.
    jpatcher_set_dirty((t_jpatcher*)w->wpatcher, 0);
    object_attr_setsym(w->wpatcher, sym("title"), gensym_tr("mappings"));
    return 0;
}

t_kel_err parameter_map_window_make(W* w) { return parameter_map_window_makepatcher(w); }

void* parameter_map_window_makepatcherview(W* w, long flag) {
    if (t_object* old = w->view) {
        // Cleared and detached before the free, so the window neither uses the old view nor hears
        // of its end.
        w->view = nullptr;
        object_detach_byptr(w, old);
        object_free(old);
    }
    // The first attempt is made in the constructor; this repeats it if that one failed.
    if (!w->wpatcher && parameter_map_window_make(w) != 0) return nullptr;
    t_atom a[2];
    atom_setobj(a, w->wpatcher);
    atom_setsym(a + 1, sym(""));
    if (!flag) object_attr_setsym(w->wpatcher, sym("toolbarid"), sym("mappings_notitle"));
    // With a zero flag the empty symbol in the second atom is not passed, and the toolbar without
    // a title is used.
    w->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), flag ? 2 : 1, a);
    if (!w->view) return nullptr;
    object_attach_byptr_register(w, w->view, sym("nobox"));
    object_attr_setobj(w->view, sym("owner"), &w->ob);
    // Needs the view, because the width of the tab and line is taken from it.
    parameter_map_window_maketab(w);
    return w->view;
}

void* parameter_map_window_notify(W* w, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (sender == w->patcher) {
            // Cleared first so that the free method does not detach from a patcher that is going
            // away. After object_free the window no longer exists, so the return must follow at
            // once.
            w->patcher = nullptr;
            object_free(w);
            return nullptr;
        }
        // A freed part is only forgotten here. The window carries on, and its methods test for
        // null.
        for (t_object** o : {&w->wpatcher, &w->view, &w->databox, &w->tab, &w->line})
            if (sender == *o) *o = nullptr;
    } else if (msg == sym("selectedrow") && sender == w->databox) {
        // Selecting a row makes its parameter the one that learns the next source.
        if (w->patcher && data) parameter_map_setlearning_forparameter(w->patcher, (t_symbol*)data);
    } else if (msg == sym("updatewindow") && sender) {
        // The sender is asked to fill this window, in the same way as make_window asks the map for
        // the first filling.
        object_method(sender, sym("updatewindow"), w);
    } else if (msg == sym("updatefilter")) {
        parameter_map_window_updatefilter(w, (t_symbol*)data);
        // The tab may be missing or already right, in which case no tab notice would refresh the
        // rows, so it is done here.
        show_filtered(w);
    } else if (msg == sym("attr_modified") && data) {
        auto* name = (t_symbol*)object_method(data, sym("getname"));
        if (sender == w->view && name == sym("rect")) parameter_map_window_resized(w);
        else if (sender == w->tab && name == sym("activetab")) tab_changed(w);
    }
    return nullptr;
}

void parameter_map_window_free(W* w) {
    if (w->patcher) object_detach_byptr(w, w->patcher);
    if (w->databox) object_detach_byptr(w, w->databox);
    // The view is freed before the patcher it displays; both pointers are cleared and detached
    // first so that no notice comes back during the free.
    if (t_object* v = w->view) {
        w->view = nullptr;
        object_detach_byptr(w, v);
        object_free(v);
    }
    if (t_object* p = w->wpatcher) {
        w->wpatcher = nullptr;
        object_detach_byptr(w, p);
        object_free(p);
    }
    // Comes last, since the table in the patcher freed above was pointing into these records.
    delete w->rows;
}

void* parameter_map_window_new(t_symbol*, long ac, t_atom* av) {
    t_object* patcher = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (!patcher) return nullptr;
    auto* w = (W*)object_alloc(s_window_class);
    if (!w) return nullptr;
    w->patcher = patcher;
    // Cleared before anything is built, as later steps decide by null what still has to be made.
    w->wpatcher = w->view = w->databox = w->tab = w->line = nullptr;
    w->rows = new std::vector<std::unique_ptr<Rec>>;
    t_symbol* learning = nullptr;
    t_jrgb colour{};
    w->filter = sym("midi");
    // A type being learned wins. Otherwise the window opens on MIDI, unless there are no MIDI
    // mappings but some for the keyboard.
    if (parameter_map_ismapping(patcher, &learning, &colour) && learning && *learning->s_name) w->filter = learning;
    else if (!parameter_map_mapcount_forsource(patcher, sym("midi")) && parameter_map_mapcount_forsource(patcher, sym("key")))
        w->filter = sym("key");
    parameter_map_window_make(w);
    object_attach_byptr_register(w, patcher, sym("nobox"));
    return w;
}

// ---- commands ----

t_object* controller(W* w) { return w->patcher ? jpatcher_get_controller((t_jpatcher*)w->patcher) : nullptr; }

void* window_getviewer(W* w, t_object** out) {
    if (out) *out = w->databox;
    return w->databox;
}
void* window_getpatcherview(W* w) { return w->view; }
void* window_updatecommand(W* w, t_symbol* cmd, long* handled) {
    if (handled) *handled = 1;
    // Reports the command as handled in every case; the return value says whether it is enabled at
    // the moment.
    return (void*)(intptr_t)object_commandenabled(w, cmd);
}

long enable_always(W*, t_symbol*) { return 1; }
long cmd_removemap(W* w, t_symbol*, long, t_atom*, t_atom*) {
    V* x = (V*)w->databox;
    if (!x || !x->dv || !w->patcher) return 0;
    void** rows = jdataview_getselectedrows(x->dv);
    if (!rows) return 0;
    t_linklist* l = linklist_new();
    linklist_flags(l, 1);
    // The list holds the window's own copies, not the map's records. The selection array ends with
    // null and is freed separately.
    for (long i = 0; rows[i]; i++) linklist_append(l, rows[i]);
    sysmem_freeptr(rows);
    parameter_map_deletemaps(w->patcher, l);
    object_free(l);
    return 1;
}
long cmd_removeallmaps(W* w, t_symbol*, long, t_atom*, t_atom*) {
    // A null list stands for all mappings.
    if (w->patcher) parameter_map_deletemaps(w->patcher, nullptr);
    return 1;
}

// The command's own text, joined to the controller's step name when that step is the map's.
void undo_text(t_symbol* name, t_symbol* category, const char* step) {
    t_jcommand* cmd = jcommand_lookup(name);
    // Falls back to the command's name when it has no label.
    t_symbol* own = cmd && cmd->label ? cmd->label : name;
    if (category != sym("parameter_map") || !step || !*step) {
        jmenu_command_settext(name, own);
        return;
    }
    char text[512];
    // With the label Undo and the step Add Mapping, the menu reads Undo Add Mapping.
    std::snprintf(text, sizeof text, "%s %s", own->s_name, step);
    jmenu_command_settext(name, gensym(text));
}
long enable_undo(W* w, t_symbol* name) {
    t_object* c = controller(w);
    t_symbol* cat = c ? jpatchercontroller_topundocategory(c) : nullptr;
    undo_text(name, cat, c ? jpatchercontroller_topundoname(c) : nullptr);
    // The controller's steps cover the whole patcher, so undo is offered here only when the top
    // one belongs to the map.
    return c && jpatchercontroller_canundo(c) && cat == sym("parameter_map") ? 1 : 0;
}
long enable_redo(W* w, t_symbol* name) {
    t_object* c = controller(w);
    undo_text(name, c ? jpatchercontroller_topredocategory(c) : nullptr, c ? jpatchercontroller_topredoname(c) : nullptr);
    return c && jpatchercontroller_canredo(c) ? 1 : 0;
}
long cmd_undo(W* w, t_symbol* name, long, t_atom*, t_atom*) {
    t_object* c = controller(w);
    if (!c) return -1;
    // One handler serves both commands and tells them apart by name.
    return name == sym("redo") ? jpatchercontroller_redo(c) : jpatchercontroller_undo(c);
}
long cmd_savemappings(W* w, t_symbol*, long, t_atom*, t_atom*) { return w->patcher ? parameter_map_savemappings(w->patcher, nullptr) : -1; }
long cmd_loadmappings(W* w, t_symbol*, long, t_atom*, t_atom*) { return w->patcher ? parameter_map_loadmappings(w->patcher, nullptr) : -1; }
long cmd_closesidebar(W* w, t_symbol*, long, t_atom*, t_atom*) {
    t_object* v = w->patcher ? jpatcher_get_firstview((t_jpatcher*)w->patcher) : nullptr;
    if (v) object_method(v, sym("closesidebar"));
    return 0;
}
long enable_title(W* w, t_symbol* name) {
    // The useful work of this enabler is its side effect: the menu state shows whether the view
    // has focus. The method is looked up first because a view may not have it.
    jmenu_command_setstate(name, w->view && zgetfn(w->view, sym("hasfocus")) && object_method(w->view, sym("hasfocus")) ? 1 : 0);
    return 1;
}
long cmd_nothing(W*, t_symbol*, long, t_atom*, t_atom*) { return 0; }

// Casting through void (*)(void) is the form GCC accepts between unlike function types without a
// warning.
#define PM(fn) ((method)(void (*)(void))(fn))

} // namespace

// A new window of the patcher's map, attached both ways to the map and filled.
static t_object* make_window(t_object* patcher) {
    t_object* map = parameter_map_frompatcher(patcher, 1);
    if (!map || !s_window_class) return nullptr;
    t_atom a;
    // Mappings belong to the top-level patcher, so a subpatcher leads to its parent's window.
    t_jpatcher* top = jpatcher_get_toppatcher((t_jpatcher*)patcher);
    atom_setobj(&a, top ? (t_object*)top : patcher);
    t_object* w = (t_object*)object_new_typed(sym("nobox"), sym("parameter_map_window"), 1, &a);
    if (!w) return nullptr;
    object_attach_byptr_register(w, map, sym("nobox"));
    object_attach_byptr_register(map, w, sym("nobox"));
    // Comes after both attachments, so the window is already connected to the map when it is
    // filled.
    object_method(map, sym("updatewindow"), w);
    return w;
}

// Makes a new window on each call and neither stores it nor gives it a view;
// parameter_map_showwindow does both.
KEL_API t_object* parameter_map_showmappings(t_object* patcher) { return patcher ? make_window(patcher) : nullptr; }

KEL_API t_object* parameter_map_showwindow(t_object* patcher) {
    t_object* map = patcher ? parameter_map_frompatcher(patcher, 1) : nullptr;
    if (!map) return nullptr;
    t_object* w = nullptr;
    // The stored window may have been freed since, so it is checked for validity before being used
    // again.
    if (object_obex_lookup(map, sym("##mappingswindow##"), &w) != 0 || !w || !object_valid(w)) {
        w = make_window(patcher);
        if (!w) return nullptr;
        object_obex_store(map, sym("##mappingswindow##"), w);
    }
    t_object* view = (t_object*)object_method(w, sym("getpatcherview"));
    // A reused window keeps its view; one that lost it or never had one gets it here.
    if (!view) view = (t_object*)object_method(w, sym("makepatcherview"), (void*)0);
    if (view) object_method(view, sym("vis"));
    return w;
}

void kelmap::window_initclass() {
    // A second call would register the classes again, so it ends here.
    if (s_window_class) return;
    jdataview_initclass();
    t_class* c = class_new("parameter_map_window", PM(parameter_map_window_new), PM(parameter_map_window_free), (long)sizeof(W),
                           nullptr, A_GIMME, 0);
    class_addmethod(c, PM(parameter_map_window_addsomerows), "addsomerows", A_CANT, 0);
    class_addmethod(c, PM(parameter_map_window_notify), "notify", A_CANT, 0);
    class_addmethod(c, PM(window_getviewer), "getviewer", A_CANT, 0);
    class_addmethod(c, PM(window_getpatcherview), "getpatcherview", A_CANT, 0);
    class_addmethod(c, PM(parameter_map_window_makepatcherview), "makepatcherview", A_CANT, 0);
    class_addmethod(c, PM(window_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, PM(window_clearmethod), "clear", A_GIMME, 0);
    class_addcommand(c, PM(cmd_removemap), PM(enable_always), nullptr, "removemap");
    class_addcommand(c, PM(cmd_removeallmaps), PM(enable_always), nullptr, "removeallmaps");
    class_addcommand(c, PM(cmd_undo), PM(enable_undo), nullptr, "undo");
    // Shares its handler with undo but has its own enabler.
    class_addcommand(c, PM(cmd_undo), PM(enable_redo), nullptr, "redo");
    class_addcommand(c, PM(cmd_savemappings), PM(enable_always), nullptr, "savemappings");
    class_addcommand(c, PM(cmd_loadmappings), PM(enable_always), nullptr, "loadmappings");
    class_addcommand(c, PM(cmd_closesidebar), PM(enable_always), nullptr, "closesidebar");
    // Exists for its enabler, which updates the menu state; the command itself does nothing.
    class_addcommand(c, PM(cmd_nothing), PM(enable_title), nullptr, "titleenabler");
    class_register(sym("nobox"), c);
    s_window_class = c;

    c = class_new("parameter_map_windata", PM(windata_new), PM(windata_free), (long)sizeof(V), nullptr, A_GIMME, 0);
    class_setflags(c, 4);
    jbox_initclass(c, 0x2000);
    // Attributes are written straight into the struct by offset, so the types named here must
    // agree with the fields: object for pointers, float64 for double.
    class_addattr(c, attr_offset_new("owner", sym("object"), 0x202, nullptr, nullptr, offsetof(V, owner)));
    class_addattr(c, attr_offset_new("dv", sym("object"), 0x202, nullptr, nullptr, offsetof(V, dv)));
    class_addattr(c, attr_offset_array_new("selectcolor", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(V, selectcolor)));
    class_addattr(c, attr_offset_array_new("brgba", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(V, brgba)));
    class_addattr(c, attr_offset_array_new("frgba", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(V, frgba)));
    class_addattr(c, attr_offset_new("rowheight", sym("float64"), 0, nullptr, nullptr, offsetof(V, rowheight)));
    class_addmethod(c, PM(kelparamwin::newpatcherview<V>), "newpatcherview", A_CANT, 0);
    class_addmethod(c, PM(kelparamwin::freepatcherview<V>), "freepatcherview", A_CANT, 0);
    class_addmethod(c, PM(kelparamwin::containersizechange<V>), "containersizechange", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, PM(windata_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, PM(windata_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelleditable), "getcelleditable", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelltextcolor), "getcelltextcolor", A_CANT, 0);
    class_addmethod(c, PM(windata_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, PM(windata_rowcomponent), "map_rowcomponent", A_CANT, 0);
    class_addmethod(c, PM(parameter_map_windata_setvalue), "map_setvalue", A_CANT, 0);
    class_addmethod(c, PM(windata_selectedrow), "selectedrow", A_CANT, 0);
    class_addmethod(c, PM(windata_unselected), "unselected", A_CANT, 0);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
    // Registered as a box class, unlike the window, because the table is created from box text
    // inside the window's patcher.
    class_register(sym("box"), c);
    s_windata_class = c;
}
