// The "inspector" box: the client of a table view that lists, one row per attribute, the
// attributes its inspectees share, sorted into category sections and filtered by a view
// and a search text; edits become undoable transactions of the inspectees' patcher, and
// the attributes changed lately are kept per class in the preferences folder.
#include "ui/inspector/kel_inspector.h"
#include "ui/inspector/inspector_impl.h"
#include "ui/inspector/kel_inspectorwindows.h"
#include "ui/inspector/kel_attrui.h"

#include "data/dictionary.h"
#include "files/kel_fileformat.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_util.h"
#include "media/audio/kel_fifo.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_systime.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using kelinsp::Value;

namespace {

// gensym gives one symbol for each distinct text, so names all through this code are compared by
// pointer, as in `col == sym("value")`, rather than by their characters.
t_symbol* sym(const char* s) { return gensym(s); }

// The cast goes through a plain void function type because the accessors have unlike signatures;
// whoever calls the method must still pass the arguments that the function itself declares.
#define IMP(fn) ((method)(void (*)(void))(fn))

t_class* s_inspector_class = nullptr;
t_class* s_symobj_class = nullptr;

// Process-wide state of the inspector class.
struct Globals {
    std::map<t_symbol*, t_symbol*> s_jinspector_classtabs;   // class name -> last tab name
    t_fifo* recentbox = nullptr;                 // recent box attributes
    std::map<t_symbol*, t_fifo*> recentclass;    // class name -> recent attributes
    std::vector<t_object*> offer;                // inspectees the controller is handing over now
    // Filled by jinspector_syminit during jinspector_initclass and null before it. The index is
    // the view number that jinspector_selectview takes; entry 4, the single category view, holds
    // the empty symbol.
    t_symbol* viewnames[5] = {};
};
// A function-local static is built at the first call, so the state does not depend on the order in
// which static objects of different units are initialised.
Globals& g() {
    static Globals s;
    return s;
}

const char* kRecentFile = "inspector_recent.kelpref";
// Box attributes share one short list for all classes of box, while each object class has its own
// longer list in recentclass.
constexpr long kBoxRecentCapacity = 4;
constexpr long kClassRecentCapacity = 10;

bool is_patcher_obj(t_object* o) { return o && object_classname(o) == sym("jpatcher"); }

// The first inspectee stands for the whole selection wherever one object has to answer: patcher,
// fonts, purgeable attributes and the table view's context.
t_object* first_inspectee(t_jinspector* x) { return objectlist_getfirst(x->inspectees); }

// Null when there are no inspectees. The callers that need a controller or a top patcher check for
// that and go on without one.
t_jpatcher* patcher_of_first(t_jinspector* x) {
    t_object* f = first_inspectee(x);
    return f ? inspector_patcherof(f) : nullptr;
}

// ---- editors and categories ----

void free_editor(t_attreditor* e) {
    if (e) object_free(e);
}

// The editors are owned by the map, and the table's rows are these same pointers. The table must
// therefore have dropped its rows before this runs, as jinspector_free sees to by freeing the view
// first.
void clear_editors(t_jinspector* x) {
    for (auto& [name, e] : *x->editors) free_editor(e);
    x->editors->clear();
}

t_attreditor* editor_named(t_jinspector* x, t_symbol* name) {
    auto it = x->editors->find(name);
    return it == x->editors->end() ? nullptr : it->second;
}

// A box attribute and an object attribute of one name share a key; the box's wins.
void store_editor(t_jinspector* x, t_attreditor* e) {
    // Storing takes over ownership. When the key is taken the earlier editor is freed, so this is
    // meant for the time before the table holds a row for that earlier editor.
    auto it = x->editors->find(e->name);
    if (it != x->editors->end()) {
        free_editor(it->second);
        it->second = e;
    } else {
        (*x->editors)[e->name] = e;
    }
}

// The map is ordered by symbol address, which differs from run to run. Sorting by the characters
// gives a stable order, and jinspector_analyzeattributes relies on it to pick the same attributes
// each time.
std::vector<t_attreditor*> editors_by_name(t_jinspector* x) {
    std::vector<t_attreditor*> v;
    for (auto& [name, e] : *x->editors) v.push_back(e);
    // strcmp orders by byte value, so capitals come before small letters: "Zoom" sorts ahead of
    // "alpha".
    std::sort(v.begin(), v.end(), [](t_attreditor* a, t_attreditor* b) { return std::strcmp(a->name->s_name, b->name->s_name) < 0; });
    return v;
}

// Indexing the map is enough to create a default record for a category, and several editors of one
// category fall on the same record. The marks and sections are filled in later by
// jinspector_selectview.
void collect_categories(t_jinspector* x) {
    x->categories->clear();
    for (auto& [name, e] : *x->editors) (*x->categories)[attreditor_category(e)];
}

// ---- filters ----

bool text_contains(const char* hay, const char* needle) {
    // The match is tried as typed and then with both texts in capitals, so "font" finds
    // "FontSize". An empty needle is found in any text.
    std::string h(hay), n(needle);
    // Both texts are cut to 511 bytes before comparing, so a match that begins beyond that point
    // in a long label is not seen.
    if (h.size() > 511) h.resize(511);
    if (n.size() > 511) n.resize(511);
    if (h.find(n) != std::string::npos) return true;
    for (auto& c : h) c = (char)std::toupper((unsigned char)c);
    // toupper is given an unsigned char because a negative char value, as in the bytes of UTF-8
    // text, is outside its defined range.
    for (auto& c : n) c = (char)std::toupper((unsigned char)c);
    return h.find(n) != std::string::npos;
}

bool jinspector_textfilter(t_jinspector* x, t_attreditor* e) {
    // No filter and an empty filter both let the row through, so a caller can clear the search
    // with either.
    if (!x->textfilter || x->textfilter == sym("")) return true;
    if (text_contains(e->name->s_name, x->textfilter->s_name)) return true;
    // The attribute name was tried first; the label, which is what the "name" column displays, is
    // the second chance. A row whose list has become empty can match by name only.
    t_object* f = objectlist_getfirst(e->list);
    t_symbol* label = f ? object_attr_getlabel(f, e->name) : nullptr;
    return label && text_contains(label->s_name, x->textfilter->s_name);
}

// Asked of the first inspectee and not of the row's own list, so with no inspectees nothing counts
// as purgeable.
bool purgeable(t_jinspector* x, t_attreditor* e) {
    t_object* f = first_inspectee(x);
    return f && object_attr_params_purgeable(f, e->name);
}

bool editor_is_rgba(t_attreditor* e) {
    t_object* f = objectlist_getfirst(e->list);
    return f && object_attr_geteditortype(f, e->name) == sym("rgba");
}

// The flag may be raised by jinspector_analyzeattributes when too few attributes carry it, so this
// view also shows attributes promoted there.
long jinspector_basic_filter(t_jinspector*, t_attreditor* e) { return e->basic; }
long jinspector_all_filter(t_jinspector* x, t_attreditor* e) { return !purgeable(x, e); }
// Asked of the row's own first object: an object attribute of a box was recorded under
// its object's class, which the box (the first inspectee) does not have.
long jinspector_recent_filter(t_jinspector*, t_attreditor* e) {
    // patching_rect is kept out of the recent view even when jinspector_notify has recorded a
    // change of it.
    if (e->name == sym("patching_rect")) return 0;
    return jinspector_isrecent(nullptr, objectlist_getfirst(e->list), e->name, e->boxattribute);
}
// The tests run from special to general: purgeable attributes are dropped first, the colour
// category goes by editor type, and then the row's category is compared. With inspectees of one
// class, say "dial", choosing the category "dial" shows every row that is not purgeable.
long jinspector_category_filter(t_jinspector* x, t_attreditor* e) {
    if (purgeable(x, e)) return 0;
    t_symbol* cat = x->selectedcategory;
    // The colour category cuts across the others: it gathers attributes by their rgba editor,
    // whatever category they belong to, and returns before that category is looked at.
    if (cat == sym_tr_color()) return editor_is_rgba(e);
    if (attreditor_category(e) == cat || cat == g().viewnames[3]) return 1;
    return objectlist_sameclass(x->inspectees) && objectlist_classname(x->inspectees) == cat;
}

typedef long (*t_filter)(t_jinspector*, t_attreditor*);

t_filter view_filter(t_jinspector* x, long view) {
    switch (view) {
    case 0: return jinspector_basic_filter;
    case 1: {
        // The controller may supply its own filter for view 1 by writing to f. If it has no such
        // method, or leaves f null, the built-in common filter is used.
        t_filter f = nullptr;
        if (x->controller && zgetfn(x->controller, sym("getcommontabfiltermethod")))
            object_method(x->controller, sym("getcommontabfiltermethod"), &f);
        return f ? f : (t_filter)jinspector_common_filter;
    }
    case 2: return jinspector_recent_filter;
    case 3: return jinspector_all_filter;
    default: return jinspector_category_filter;
    }
}

// ---- recent attributes ----

t_fifo* class_fifo(t_symbol* classname, bool make) {
    auto it = g().recentclass.find(classname);
    // An existing list is returned whatever `make` says.
    if (it != g().recentclass.end()) return it->second;
    // Lookups pass false, so asking whether an attribute is recent does not leave empty lists
    // behind for classes that were merely inspected.
    if (!make) return nullptr;
    t_fifo* f = fifo_new(kClassRecentCapacity);
    g().recentclass[classname] = f;
    return f;
}

t_fifo* box_fifo() {
    // Made on first use and then kept for the rest of the run; jinspector_clearrecent empties it
    // without freeing it, so the pointer stays valid.
    if (!g().recentbox) g().recentbox = fifo_new(kBoxRecentCapacity);
    return g().recentbox;
}

// An empty list writes no key at all, and reading the file back then leaves that class without a
// list. The atom array is allocated for this call and has to be released here even when nothing
// was appended.
void write_fifo(t_dictionary* d, t_symbol* key, t_fifo* f) {
    long n = 0;
    t_atom* av = nullptr;
    fifo_symbols_toatoms_newestfirst(f, &n, &av);
    if (n > 0 && av) dictionary_appendatoms(d, key, n, av);
    if (av) sysmem_freeptr(av);
}

// ---- the table view ----

void set_column(t_jcolumn* c, t_symbol* label, double w, double mn, double mx) {
    // The widths are held as doubles in the inspector and lose their fraction here: 160.7 becomes
    // 160.
    jcolumn_setlabel(c, label);
    jcolumn_setminwidth(c, (long)mn);
    jcolumn_setmaxwidth(c, (long)mx);
    jcolumn_setwidth(c, (long)w);
}

t_jrgba rgba_of(const double* v) { return t_jrgba{v[0], v[1], v[2], v[3]}; }

// Builds the table with its three columns hidden; jinspector_show reveals them afterwards.
// Everything read here from the inspector, such as row height, fonts, insets, colours and widths,
// must already be set, which is why jinspector_new processes the attributes and the inspectee's
// customisation first.
void jinspector_makedataview(t_jinspector* x) {
    t_jdataview* dv = jdataview_new();
    x->dv = dv;
    // As the client, the inspector is sent the messages named below and the "getcell..." messages
    // registered in jinspector_initclass. A name given here needs a method of the same name there.
    jdataview_setclient(dv, (t_object*)x);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 0);
    jdataview_setheight(dv, (long)x->rowheight);
    // The box's own font wins; the fallbacks cover a font name that is null and a size of zero or
    // less.
    jdataview_setfontname(dv, x->box.fontname ? x->box.fontname : sym("Arial"));
    jdataview_setfontsize(dv, x->box.fontsize > 0 ? x->box.fontsize : 10.);
    jdataview_setdragenabled(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, sym("columnheaderclue"));
    // The preference is read once, while the table is built. pref_set stores a new value without
    // touching tables that exist, so a change shows in the next inspector made.
    jdataview_setcolumnheaderheight(dv, jinspector_prefs()->showcolumnheader ? 24 : 0);
    jdataview_setrowinset(dv, x->top_inset, x->bottom_inset);
    jdataview_setpaintcellseparator(dv, 0);
    jdataview_setdrawheadertopline(dv, 1);
    jdataview_setdrawheaderbottomline(dv, 0);
    t_jrgba sel, off;
    // sel is not initialised, so it is handed on only when the lookup reports success.
    if (jcolor_getcolor(sym("inspector_selectedrow"), &sel, &off) == KEL_ERR_NONE) jdataview_setselectcolor(dv, &sel);
    t_jrgba c1 = rgba_of(x->brgba), c2 = rgba_of(x->frgba);
    jdataview_setrowcolor1(dv, &c1);
    jdataview_setrowcolor2(dv, &c2);
    t_jrgba text;
    if (jcolor_getcolor(sym("kelwindow_posttext"), &text, &off) == KEL_ERR_NONE) jdataview_setheadertextcolor(dv, &text);
    jdataview_setheadersolidcolor(dv, 1);
    jdataview_setdrawgrid(dv, 0);
    // Each pair ties a named interface colour to an attribute of the table view. The left name is
    // the colour's identifier, the right one the attribute that follows it.
    const std::pair<const char*, const char*> links[] = {
        {"inspector_selectedrow", "selectcolor"},        {"inspector_background", "rowcolor1"},
        {"refbar_stripe2", "rowcolor2"},                 {"kelwindow_posttext", "headertextcolor"},
        {"inspector_header_background", "headerbgcolor"}, {"inspector_headerline", "headerlinecolor"}};
    for (auto& [id, attr] : links) jcolor_linkcolor((t_object*)dv, sym(id), sym(attr));

    t_jcolumn* an = jdataview_addcolumn_hidden(dv, sym("attrname"), nullptr);
    set_column(an, gensym_tr("Attribute"), x->attrname_width, x->attrname_minwidth, x->attrname_maxwidth);
    jcolumn_setrowcomponentmsg(an, sym("name_rowcomponent"));
    // The two null messages mean that a change of name is not bracketed by begin and end calls,
    // unlike a change in the value column.
    jcolumn_setvaluemsg(an, sym("name_setvalue"), nullptr, nullptr);
    jcolumn_sethideable(an, 1);
    jcolumn_setcellcluemsg(an, sym("cell_clue"));
    jcolumn_setcelltextcolormsg(an, sym("name_textcolor"));
    jcolumn_setcelltextstylemsg(an, sym("name_textstyle"));
    jcolumn_setindentspacing(an, 20);
    // The name and attrname columns share one comparison, which works on whole editors and not on
    // the text of a cell.
    jcolumn_setcustomsort(an, sym("name_sort"));

    t_jcolumn* nm = jdataview_addcolumn_hidden(dv, sym("name"), nullptr);
    set_column(nm, gensym_tr("Setting"), x->name_width, x->name_minwidth, x->name_maxwidth);
    jcolumn_setrowcomponentmsg(nm, sym("name_rowcomponent"));
    jcolumn_setvaluemsg(nm, sym("name_setvalue"), nullptr, nullptr);
    jcolumn_setcellcluemsg(nm, sym("cell_clue"));
    jcolumn_setcelltextcolormsg(nm, sym("name_textcolor"));
    jcolumn_setcelltextstylemsg(nm, sym("name_textstyle"));
    // The "name" column is the one searched, while the return key is bound to the "value" column
    // further down.
    jdataview_setsearchcolumn(dv, nm);
    jcolumn_setindentspacing(nm, 20);
    jcolumn_setcustomsort(nm, sym("name_sort"));
    jcolumn_setshowinfobutton(nm, 1);

    t_jcolumn* va = jdataview_addcolumn_hidden(dv, sym("value"), nullptr);
    set_column(va, gensym_tr("Value"), x->value_width, x->value_minwidth, x->value_maxwidth);
    jcolumn_setrowcomponentmsg(va, sym("value_rowcomponent"));
    // A change of value is a sequence: begin opens the transaction, one or more set calls alter
    // the objects, and end closes it. The three methods share x->changeopen.
    jcolumn_setvaluemsg(va, sym("value_setvalue"), sym("value_beginchange"), sym("value_endchange"));
    jcolumn_setcellcluemsg(va, sym("cell_clue"));
    jdataview_setreturnkeycolumn(dv, va);
    // The value cell takes the same colour answer as the name cells, so a disabled or frozen
    // attribute looks alike across its row.
    jcolumn_setcelltextcolormsg(va, sym("name_textcolor"));
    jdataview_setautosizerightcolumn(dv, 1);
    jdataview_setcontext(dv, first_inspectee(x));
}

// The attribute name column appears only if attrvisible was set when the inspector was made. Each
// lookup is checked, so a missing column is passed over.
void jinspector_show(t_jinspector* x) {
    if (t_jcolumn* an = jdataview_getnamedcolumn(x->dv, sym("attrname")); an && x->attrvisible) {
        jcolumn_setvisible(an, 1);
        jcolumn_setwidth(an, (long)x->attrname_width);
    }
    if (t_jcolumn* nm = jdataview_getnamedcolumn(x->dv, sym("name"))) {
        jcolumn_setvisible(nm, 1);
        jcolumn_setwidth(nm, (long)x->name_width);
    }
    if (t_jcolumn* va = jdataview_getnamedcolumn(x->dv, sym("value"))) {
        jcolumn_setvisible(va, 1);
        jcolumn_setwidth(va, (long)x->value_width);
    }
}

// ---- building the rows ----

void add_editors(t_jinspector* x, t_objectlist* list, long count, t_symbol** names, bool objectattr) {
    // An attribute for which no editor can be made is skipped and gets no row; the rest are still
    // added. The names array belongs to the caller, and the editors keep a pointer to the list, so
    // the list must outlive them.
    for (long i = 0; i < count; ++i)
        if (t_attreditor* e = attreditor_new((t_object*)x, list, names[i], 1, objectattr ? 1 : 0)) store_editor(x, e);
}

// Fills the editors and categories but makes no rows; those appear when jinspector_selectview
// runs. Object attributes are added before box attributes, and this order is what lets
// store_editor replace an object's editor by the box's when both have the same name.
void jinspector_initialize(t_jinspector* x) {
    t_object* first = first_inspectee(x);
    if (!first) return;
    bool objectattrs = false;
    // A patcher has no box of its own to look behind, so only its own attributes are listed.
    t_jbox* b = jpatcher_is_patcher(first) ? nullptr : inspector_boxof(first);
    // Object attributes are gathered only when the inspectees are boxes themselves, and not for a
    // box marked noinspect.
    if (b && (t_object*)b == first && !b->noinspect) {
        t_objectlist* objs = objectlist_fromboxobjectlist(x->inspectees);
        // A user interface object is its own box, so the two lists are then the same and a second
        // pass would only repeat the box's attributes.
        if (objs && !objectlist_same(objs, x->inspectees)) {
            long n = 0;
            t_symbol** names = nullptr;
            objectlist_getcommonobjattributes(objs, &n, &names);
            add_editors(x, objs, n, names, true);
            if (names) sysmem_freeptr(names);
            // The second list is kept only if it yielded a common attribute. Editors point to it,
            // so it must then live as long as they do; otherwise it is freed at once.
            objectattrs = n > 0;
        }
        if (objectattrs) x->objlist = objs;
        else objectlist_free(objs);
    }
    long n = 0;
    t_symbol** names = nullptr;
    objectlist_getcommonboxattributes(x->inspectees, &n, &names);
    add_editors(x, x->inspectees, n, names, false);
    if (names) sysmem_freeptr(names);
    if (n == 0) return;
    collect_categories(x);
    // Runs after both groups are stored, because it counts basic and object attributes over the
    // complete set.
    jinspector_analyzeattributes(x);
    // Attaching makes the lists' objects send their notifications here, which drives
    // jinspector_notify. jinspector_free detaches from both lists again.
    objectlist_attach(x->inspectees, (t_object*)x);
    if (x->objlist) objectlist_attach(x->objlist, (t_object*)x);
}

// Offered inspectees are compared by address only: a list from elsewhere is never read.
bool offered(long ac, t_atom* av) {
    auto& o = g().offer;
    // Count, order and type must agree. With nothing on offer, an empty list is the only one that
    // matches.
    if (ac != (long)o.size()) return false;
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) != A_LONG || (t_object*)(intptr_t)atom_getlong(av + i) != o[(size_t)i]) return false;
    return true;
}

// The new list is built before the old one is released, so a failed allocation leaves the
// inspector with its former inspectees. An empty list is accepted without an offer.
t_kel_err set_inspectees(t_jinspector* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && !offered(ac, av)) {
        object_error((t_object*)x, "inspectees are given by the inspector controller only");
        return KEL_ERR_GENERIC;
    }
    t_objectlist* l = objectlist_new_fromatoms(ac, av, 1);
    if (!l) return KEL_ERR_OUTOFMEM;
    if (x->inspectees) {
        objectlist_detach(x->inspectees, (t_object*)x);
        objectlist_free(x->inspectees);
    }
    x->inspectees = l;
    return KEL_ERR_NONE;
}

t_kel_err get_inspectees(t_jinspector* x, t_attr*, long* ac, t_atom** av) {
    long n = objectlist_count(x->inspectees);
    // Room for at least one atom is requested even when there are no inspectees, so the allocation
    // is never for zero atoms; the count reported is still 0.
    char alloc = 0;
    if (atom_alloc_array(n ? n : 1, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    for (long i = 0; i < n; ++i) atom_setlong(*av + i, (t_atom_long)(intptr_t)x->inspectees->objects[i]);
    *ac = n;
    return KEL_ERR_NONE;
}

t_kel_err set_insets(t_jinspector* x, t_attr* a, long ac, t_atom* av) {
    if (ac < 1) return KEL_ERR_NONE;
    // One setter serves both insets and tells them apart by the attribute's name.
    t_symbol* name = (t_symbol*)object_method(a, sym("getname"));
    if (name == sym("top_inset")) x->top_inset = (long)atom_getlong(av);
    else x->bottom_inset = (long)atom_getlong(av);
    // While the dictionary is being processed the table does not exist yet. The value is then just
    // stored, and jinspector_makedataview passes it on.
    if (x->dv) jdataview_setrowinset(x->dv, x->top_inset, x->bottom_inset);
    return KEL_ERR_NONE;
}

// The first inspectee may change the inspector's attributes before the rows are made.
void jinspector_customize(t_jinspector* x) {
    if (t_object* f = first_inspectee(x); f && zgetfn(f, sym("inspector_customize"))) object_method(f, sym("inspector_customize"), x);
}

// The order of the steps matters: defaults, then the dictionary which may override them, then the
// first inspectee's customisation, then the table that reads the result, then the editors. On
// return no view is chosen and the table has no rows until jinspector_selectview is called.
void* jinspector_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d || !dictionary_hasentry(d, sym("inspectees"))) {
        object_error(nullptr, "inspector: no inspectees");
        return nullptr;
    }
    {
        long n = 0;
        t_atom* ins = nullptr;
        dictionary_getatoms(d, sym("inspectees"), &n, &ins);
        // Checked before anything is allocated. set_inspectees makes the same check when the
        // attribute is processed, so the offer has to stand until this constructor has returned.
        if (!offered(n, ins)) {
            object_error(nullptr, "inspector: inspectees are given by the inspector controller only");
            return nullptr;
        }
    }
    auto* x = (t_jinspector*)object_alloc(s_inspector_class);
    if (!x) return nullptr;
    x->editors = new std::map<t_symbol*, t_attreditor*>;
    x->categories = new std::map<t_symbol*, t_jinspector_category>;
    x->nextinstance = 1;
    // The filters compare these symbols without a null check in places, so they start as the empty
    // symbol.
    x->textfilter = sym("");
    x->selectedcategory = sym("");
    x->clueclass = sym("inspector");
    // -1 means that no view has been chosen yet; jinspector_settextfilter then stores its text
    // without building rows.
    x->view = -1;
    x->rowheight = 24;
    // These numbers are repeated as text in the attribute defaults in jinspector_initclass; change
    // both together.
    x->name_width = 160, x->name_minwidth = 100, x->name_maxwidth = 550;
    x->attrname_width = 120, x->attrname_minwidth = 60, x->attrname_maxwidth = 450;
    x->value_width = 180, x->value_minwidth = 100, x->value_maxwidth = 450;
    if (jbox_new(&x->box, 0x147, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    // The inspector is a box that is its own object, which lets jbox_get_object return it to
    // inspector_makeinspector.
    x->box.object = (t_object*)x;
    attr_dictionary_process(x, d);
    // If processing the dictionary left no list, an empty one takes its place, so the later code
    // can use x->inspectees without testing for null.
    if (!x->inspectees) x->inspectees = objectlist_new(0, nullptr);
    jinspector_customize(x);
    jinspector_makedataview(x);
    jinspector_initialize(x);
    jinspector_show(x);
    jdataview_sortcolumn(x->dv, sym("name"), 1);
    jbox_ready(&x->box);
    // The inspector attaches to itself as well as registering. This is how changes of its own
    // attributes, such as fontname, reach the first branch of jinspector_notify.
    object_attach_byptr_register(x, x, sym("nobox"));
    return x;
}

void jinspector_free(t_jinspector* x) {
    // Detaching from itself comes first, so the teardown below does not send notifications back
    // into a half-freed inspector.
    object_detach_byptr(x, x);
    jbox_free(&x->box);
    // The table goes before the editors because its rows are editor pointers, and the object lists
    // go last because the editors refer to them.
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
    // The maps are null if the object was allocated but its constructor did not get as far as
    // making them; deleting a null pointer does nothing.
    if (x->editors) clear_editors(x);
    delete x->editors;
    delete x->categories;
    for (t_objectlist* l : {x->inspectees, x->objlist})
        if (l) {
            objectlist_detach(l, (t_object*)x);
            objectlist_free(l);
        }
}

// ---- cell answers ----

t_attreditor* row_editor(void* row) { return (t_attreditor*)row; }

// An attribute's value as text. A value of no atoms answers a shared empty text of
// length 0, which is not the caller's to free; every other text is.
std::string attr_text(t_object* f, t_symbol* name, long frozen) {
    long len = 0;
    char* t = nullptr;
    std::string out;
    if (object_attr_gettext_frozen(f, name, frozen, &len, &t) == KEL_ERR_NONE && t) out = t;
    if (t && len > 0) sysmem_freeptr(t);
    return out;
}

// Empty unless at least one object of the row has the attribute frozen. The text is that of the
// first object, even if it is another one that is frozen.
std::string frozen_text(t_attreditor* e) {
    t_object* f = objectlist_getfirst(e->list);
    if (!f || !objectlist_attr_anyfrozen(e->list, e->name)) return {};
    return attr_text(f, e->name, 1);
}

// The text comes from the first object of the row's list, also when several objects are inspected.
// A list emptied by freed objects gives an empty text.
std::string cell_text(t_jinspector*, t_symbol* col, t_attreditor* e) {
    t_object* f = objectlist_getfirst(e->list);
    if (!f) return {};
    if (col == sym("name")) {
        t_symbol* label = object_attr_getlabel(f, e->name);
        std::string s = label ? label->s_name : e->name->s_name;
        // A frozen value follows the label in braces: label "Font Size" with the frozen text "12."
        // reads "Font Size {12.}". Without a frozen value the label stands alone.
        std::string fz = frozen_text(e);
        if (!fz.empty()) s += " {" + fz + "}";
        return s;
    }
    if (col == sym("value")) return attr_text(f, e->name, 0);
    // Attributes whose name begins with an underscore show a translated placeholder in place of
    // their name.
    if (col == sym("attrname")) return e->name->s_name[0] == '_' ? gensym_tr("(hidden)")->s_name : e->name->s_name;
    return {};
}

void* m_getcelltext(t_jinspector* x, t_symbol* col, void* row, char* buf, long n) {
    if (!buf || n <= 0) return nullptr;
    // A null row gives an empty string, so the buffer is always written and ended with a zero as
    // long as it has room for one byte. Longer texts are cut to n - 1 bytes.
    std::string s = row ? cell_text(x, col, row_editor(row)) : std::string();
    strncpy_zero(buf, s.c_str(), n);
    return nullptr;
}

void* m_getcelltextlength(t_jinspector* x, t_symbol* col, void* row, long* len) {
    // The length is in bytes and leaves out the closing zero, so a caller needs one byte more than
    // this for m_getcelltext. The text is built anew for each call.
    if (len) *len = row ? (long)cell_text(x, col, row_editor(row)).size() : 0;
    return nullptr;
}

void* m_getcellvalue(t_jinspector*, t_symbol* col, void* row, long* argc, t_atom* argv) {
    if (!argc) return nullptr;
    // argc carries the room in argv on the way in and the number of atoms written on the way out.
    // It is set to 0 at once, so every early return reports an empty value.
    long room = *argc;
    *argc = 0;
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (!f || room <= 0 || !argv) return nullptr;
    if (col == sym("name") || col == sym("attrname")) {
        atom_setsym(argv, col == sym("name") ? object_attr_getlabel(f, e->name) : e->name);
        *argc = 1;
        return nullptr;
    }
    if (col != sym("value")) return nullptr;
    Value v;
    v.ok = object_attr_getvalueof(f, e->name, &v.ac, &v.av) == KEL_ERR_NONE;
    if (!v.ok) return nullptr;
    // Copies no more than the caller has room for; extra atoms are dropped without an error.
    long n = std::min(room, v.ac);
    // A colour without the "fill" property is held to four atoms. With room for 8 and a value of 6
    // atoms, 4 are copied; with "fill" it would be 6.
    if (object_attr_geteditortype(f, e->name) == sym("rgba") && !object_attr_attr_get(f, e->name, sym("fill")))
        n = std::min(n, 4L);
    for (long i = 0; i < n; ++i) argv[i] = v.av[i];
    *argc = n;
    return nullptr;
}

// Works only for the value column and for attributes with enumvals. argv may arrive with the
// caller's own array, and argc then gives its size, or empty, and an array is allocated for the
// caller. current is the marked item, or -1 for none.
void* m_getcellmenu(t_jinspector*, t_symbol* col, void* row, long* argc, t_atom** argv, char** enabled, long* current) {
    if (current) *current = -1;
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (col != sym("value") || !f || !argc || !argv) return nullptr;
    Value items;
    items.ok = object_attr_attr_getvalueof(f, e->name, sym("enumvals"), &items.ac, &items.av) == KEL_ERR_NONE;
    if (!items.ok || items.ac <= 0) return nullptr;
    // If the caller brought room for 3 and there are 5 items, the first 3 are used; otherwise n is
    // the full 5.
    long n = (*argc > 0 && *argv) ? std::min(*argc, items.ac) : items.ac;
    if (!*argv || *argc <= 0) *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    if (!*argv) return nullptr;
    for (long i = 0; i < n; ++i) (*argv)[i] = items.av[i];
    *argc = n;
    Value en;
    if (enabled && object_attr_attr_getvalueof(f, e->name, sym("enumenabled"), &en.ac, &en.av) == KEL_ERR_NONE && en.ac > 0) {
        *enabled = (char*)sysmem_newptr(n);
        // Items beyond the end of enumenabled count as enabled: with 5 items and 3 flags, the last
        // two get 1.
        for (long i = 0; *enabled && i < n; ++i) (*enabled)[i] = i < en.ac ? (char)(atom_getlong(en.av + i) != 0) : 1;
    }
    if (!current) return nullptr;
    t_symbol* type = object_attr_geteditortype(f, e->name);
    Value cur;
    cur.ok = object_attr_getvalueof(f, e->name, &cur.ac, &cur.av) == KEL_ERR_NONE && cur.ac > 0;
    if (!cur.ok) return nullptr;
    // For these two types the value itself is an item of the menu, so the item is found by
    // comparing; a value that is not in the menu leaves current at -1. For enumindex the value is
    // already the position.
    if (type == sym("enum") || type == sym("fontsize")) {
        for (long i = 0; i < n; ++i)
            if (atom_equal(*argv + i, cur.av)) {
                *current = i;
                break;
            }
    } else if (type == sym("enumindex")) {
        *current = (long)atom_getlong(cur.av);
    }
    return nullptr;
}

void* m_getcelldescription(t_jinspector*, t_symbol*, void* row, char* buf, long n) {
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (buf && n > 0) strncpy_zero(buf, f ? object_attr_getlabel(f, e->name)->s_name : "", n);
    return nullptr;
}

void* m_getcellcolor(t_jinspector* x, t_symbol*, void*, long stripe, t_jrgba* c) {
    // A nonzero stripe takes frgba and zero takes brgba, the same two colours that
    // jinspector_makedataview gives as row colours 2 and 1.
    if (c) *c = rgba_of(stripe ? x->frgba : x->brgba);
    return nullptr;
}

// The indent goes to whichever name column stands leftmost: always to "attrname", and to "name"
// only while "attrname" is absent or hidden.
void* m_getcellindentlevel(t_jinspector* x, t_symbol* col, void*) {
    if (col == sym("attrname")) return (void*)1;
    t_jcolumn* an = jdataview_getnamedcolumn(x->dv, sym("attrname"));
    if (col == sym("name") && (!an || !jcolumn_getvisible(an))) return (void*)1;
    return nullptr;
}

// Returns the first atom of the attribute's "filterval" property as a symbol, or null if it has
// none.
void* m_getcellfilterval(t_jinspector*, t_symbol*, void* row) {
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (!f) return nullptr;
    Value v;
    if (object_attr_attr_getvalueof(f, e->name, sym("filterval"), &v.ac, &v.av) == KEL_ERR_NONE && v.ac > 0)
        return atom_getsym(v.av);
    return nullptr;
}

void* m_getrowobject(t_jinspector*, void* row) { return row; }

void* m_getcellunits(t_jinspector*, t_symbol* col, void* row, char* text, long n) {
    if (!text || n <= 0) return nullptr;
    *text = 0;
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    // The object is given the buffer without its size; the last byte is set to zero afterwards so
    // that the text has an end within n bytes.
    if (col == sym("value") && f && zgetfn(f, sym("getunitstext"))) object_method(f, sym("getunitstext"), e->name, text);
    text[n - 1] = 0;
    return nullptr;
}

// A unit is set on every object of the row that understands the message, whereas m_getcellunits
// asks the first one alone.
void* m_setcellunits(t_jinspector*, t_symbol* col, void* row, t_symbol* unit) {
    t_attreditor* e = row_editor(row);
    if (col != sym("value") || !e) return nullptr;
    for (long i = 0; i < objectlist_count(e->list); ++i)
        if (t_object* o = e->list->objects[i]; zgetfn(o, sym("setunitsym"))) object_method(o, sym("setunitsym"), e->name, unit);
    return nullptr;
}

void* m_getcellunitsyms(t_jinspector*, t_symbol* col, void* row, long* argc, t_atom** argv) {
    // Set to 0 first, so that a column without units, or an attribute without the property, reads
    // as an empty list.
    if (argc) *argc = 0;
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (col != sym("value") || !f || !argc || !argv) return nullptr;
    object_attr_attr_getvalueof(f, e->name, sym("units"), argc, argv);
    return nullptr;
}

// File types by the editor type the row's value component recorded; any other kind
// name accepts every file.
void* m_getcellfiletypes(t_jinspector*, t_symbol*, void* row, long* count, long** types, char* alloc) {
    if (count) *count = 0;
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (!f || !count || !types) return nullptr;
    // The kind was recorded by m_value_rowcomponent for this row. A "file" attribute names, in its
    // filetypemessage property, the message that the object answers with its types.
    t_symbol* kind = e->fileeditortype;
    if (kind == sym("file")) {
        t_symbol* msg = nullptr;
        Value v;
        if (object_attr_attr_getvalueof(f, e->name, sym("filetypemessage"), &v.ac, &v.av) == KEL_ERR_NONE && v.ac > 0)
            msg = atom_getsym(v.av);
        if (msg && msg != sym("") && zgetfn(f, msg)) object_method(f, msg, count, types, alloc);
    } else if (kind == sym("filefolder")) {
        *types = (long*)sysmem_newptr((long)sizeof(long));
        if (!*types) return nullptr;
        **types = ('f' << 24) | ('o' << 16) | ('l' << 8) | 'd';
        *count = 1;
        if (alloc) *alloc = 1;
    }
    return nullptr;
}

void* m_selected(t_jinspector* x, t_symbol*, void* row) {
    // Passed on to whoever is attached to the inspector, such as the owner in
    // inspector_makeinspector; the data is the row's editor.
    object_notify(x, sym("selectedrow"), row);
    return nullptr;
}
void* m_unselected(t_jinspector* x) {
    object_notify(x, sym("unselected"), nullptr);
    return nullptr;
}
void* m_doubleclick(t_jinspector* x, t_symbol* col, void* row) {
    // A double click on the label opens the value cell beside it for editing.
    if (col == sym("name") && row) jdataview_editcell(x->dv, sym("value"), row);
    return nullptr;
}

void* m_name_rowcomponent(t_jinspector* x, t_symbol*, void* row, long* kind, long* options, void** extra) {
    t_attreditor* e = row_editor(row);
    t_object* f = first_inspectee(x);
    // The question goes to the first inspectee and not to the row's own list. Instance attributes
    // answer kind 2 with option 1, other rows kind 0 with option 0.
    bool inst = e && f && object_attr_attr_getlong(f, e->name, sym("instanceattr"));
    if (kind) *kind = inst ? 2 : 0;
    if (options) *options = inst ? 1 : 0;
    if (extra && e) *extra = e->name;
    return nullptr;
}

void* m_value_rowcomponent(t_jinspector*, t_symbol*, void* row, long* kind, long* options, void** extra) {
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (!f) return nullptr;
    t_attreditor_cell c = attreditor_valuecell(f, e->name);
    if (kind) *kind = c.kind;
    if (options) *options = c.options;
    if (extra) *extra = e->name;
    // Recorded only if this cell reports a type, so an earlier record stays. m_getcellfiletypes
    // reads it later.
    if (c.recordedtype) e->fileeditortype = c.recordedtype;
    return nullptr;
}

// Renaming makes a new attribute that carries the old value and then deletes the old one. The
// editor object is kept and given the new name, so the table's row pointer stays valid and the row
// only needs a redraw.
void* m_name_setvalue(t_jinspector* x, t_symbol*, void* row, long ac, t_atom* av) {
    t_attreditor* e = row_editor(row);
    if (!e || ac <= 0) return nullptr;
    t_symbol* to = atom_getsym(av);
    t_symbol* from = e->name;
    if (to == from || to == sym("")) return nullptr;
    t_symbol* pair[2] = {from, to};
    // Sent while the old attribute still exists, so a receiver can still look it up by the first
    // name of the pair.
    objectlist_notify(e->list, sym("attr_renamed"), pair);
    Value v;
    t_object* f = objectlist_getfirst(e->list);
    // The value has to be read before the deletion further down. If it cannot be read, the new
    // attribute starts with no atoms.
    v.ok = f && object_attr_getvalueof(f, from, &v.ac, &v.av) == KEL_ERR_NONE;
    objectlist_addattr(x->inspectees, to, sym("atom"), 0, v.ok ? v.ac : 0, v.ok ? v.av : nullptr);
    objectlist_deleteattr(e->list, from);
    // The map entry goes by the old name, so it is erased before e->name changes; the editor
    // itself is not freed here.
    x->editors->erase(from);
    e->name = to;
    e->attribute = f ? object_attr_get(f, to) : nullptr;
    (*x->editors)[to] = e;
    jdataview_redrawrow(x->dv, row);
    return nullptr;
}

void* m_name_textcolor(t_jinspector*, t_symbol*, void* row, t_jrgba* c) {
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (!f || !c) return nullptr;
    t_jrgba off;
    // Disabled comes before frozen: an attribute that is both is drawn in the disabled colour.
    const char* id = object_attr_getdisabled(f, e->name)            ? "inspector_disabled_text"
                     : objectlist_attr_anyfrozen(e->list, e->name) ? "iceice"
                                                                   : "kelwindow_posttext";
    jcolor_getcolor(sym(id), c, &off);
    return nullptr;
}

void* m_name_textstyle(t_jinspector* x, t_symbol*, void* row, long* style, long*) {
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    if (!f || !style || !x->showsaveable) return nullptr;
    // Style 2 marks an attribute that will not be kept by saving: not every object of the row can
    // save it, none has it frozen, and it is not a parameter. In other cases the style is left as
    // the caller set it.
    if (!objectlist_attr_allsaveable(e->list, e->name) && !objectlist_attr_anyfrozen(e->list, e->name) &&
        !object_attr_isparam(f, e->name))
        *style = 2;
    return nullptr;
}

// The sort record the table view hands over before it sorts with "name_sort".
const t_privatesortrec* s_sortrec = nullptr;

// This is a comparison of two rows and not a message on the inspector, so it has no access to x.
// The direction comes from the record that m_sortdata stored; without a record the order is
// forward.
long m_name_sort(void* a, void* b) {
    return attreditor_sort((t_attreditor*)a, (t_attreditor*)b, s_sortrec && !s_sortrec->p_fwd ? 1 : 0);
}

void* m_columnheaderclue(t_jinspector*, t_symbol* col, void*, t_symbol** cls, t_symbol** name, long* ismessage) {
    // A column other than these three leaves the outputs untouched, so no clue is offered for it.
    const char* n = col == sym("attrname") ? "attrnameheader" : col == sym("name") ? "nameheader" : col == sym("value") ? "valueheader" : nullptr;
    if (!n) return nullptr;
    if (cls) *cls = sym("inspector");
    if (name) *name = sym(n);
    if (ismessage) *ismessage = 1;
    return nullptr;
}

// The table view owns what it is handed: the headline and text are copies it frees.
char* owned_copy(const char* s) {
    // A null text counts as empty and yields one allocated byte, the closing zero, so the receiver
    // has something to free in either case.
    size_t n = std::strlen(s ? s : "") + 1;
    auto* out = (char*)sysmem_newptr((long)n);
    if (out) std::memcpy(out, s ? s : "", n);
    return out;
}

void* m_cell_clue(t_jinspector* x, t_symbol* col, void* row, char** headline, char** text, char* ismessage, char* other) {
    // Cleared before the early return, so the caller can read it for rows without a clue too.
    if (other) *other = 0;
    t_attreditor* e = row_editor(row);
    if (col == sym("tool") || !e) return nullptr;
    if (ismessage) *ismessage = 0;
    t_symbol* title = nullptr;
    const char* body = nullptr;
    long found = attreditor_cluefromobjref(e, &title, &body, nullptr);
    // If attreditor_cluefromobjref found nothing and cluelookupattr is set, the answer becomes a
    // lookup key: clueclass as title, the attribute name as text, and ismessage set to say so.
    if (found != 0 && x->cluelookupattr) {
        title = x->clueclass;
        body = e->name->s_name;
        if (ismessage) *ismessage = 1;
    }
    if (headline) *headline = owned_copy(title ? title->s_name : "");
    if (text) *text = owned_copy(body);
    return nullptr;
}

// The font answers describe the first inspectee, not the inspector's own text. With no inspectee
// the output keeps whatever the caller put there.
void* m_clientfontsize(t_jinspector* x, double* out) {
    if (out && first_inspectee(x)) *out = object_attr_getfloat(first_inspectee(x), sym("fontsize"));
    return nullptr;
}
void* m_clientfontname(t_jinspector* x, t_symbol** out) {
    if (out && first_inspectee(x)) *out = object_attr_getsym(first_inspectee(x), sym("fontname"));
    return nullptr;
}
void* m_clientfontface(t_jinspector* x, long* out) {
    if (out && first_inspectee(x)) *out = (long)object_attr_getlong(first_inspectee(x), sym("fontface"));
    return nullptr;
}

// Returns 0 if a row is selected and -1 if not. Only the first selected row is reported; the array
// is released here, while the row it named remains the table's editor.
void* m_getselected(t_jinspector* x, void** row) {
    void** rows = jdataview_getselectedrows(x->dv);
    void* r = rows ? rows[0] : nullptr;
    if (rows) sysmem_freeptr(rows);
    if (row) *row = r;
    return (void*)(intptr_t)(r ? 0 : -1);
}

void* m_editattr(t_jinspector* x, t_symbol* name) {
    jinspector_editattr(x, name);
    return nullptr;
}

void* m_attr_added(t_jinspector* x, t_symbol* name) {
    jinspector_attr_added(x, name);
    return nullptr;
}
void* m_attr_deleted(t_jinspector* x, t_symbol* name) {
    jinspector_attr_deleted(x, name);
    return nullptr;
}

void* m_selectview(t_jinspector* x, long view) {
    jinspector_selectview(x, view);
    return nullptr;
}
void* m_selectcategory(t_jinspector* x, t_symbol* name) {
    jinspector_selectcategory(x, name);
    return nullptr;
}

void* m_getfonttarget(t_jinspector* x, long* ac, t_atom** av, t_object** view) {
    // The atom array is allocated for the caller, which has to free it, as
    // jinspector_updatefonttarget does. The view comes from the controller, or is null if there is
    // none to ask.
    if (ac && av) objectlist_toatoms(x->inspectees, ac, av);
    if (view) *view = x->controller && zgetfn(x->controller, sym("getfontview")) ? (t_object*)object_method(x->controller, sym("getfontview")) : nullptr;
    return nullptr;
}

void* m_newpatcherview(t_jinspector* x, t_object* pv) {
    jdataview_patchervis(x->dv, pv, (t_object*)x);
    return nullptr;
}
void* m_freepatcherview(t_jinspector* x, t_object* pv) {
    jdataview_patcherinvis(x->dv, pv);
    return nullptr;
}
void* m_cut(t_jinspector* x) {
    jdataview_cellcut(x->dv);
    return nullptr;
}
void* m_copy(t_jinspector* x) {
    jdataview_cellcopy(x->dv);
    return nullptr;
}
void* m_paste(t_jinspector* x) {
    jdataview_cellpaste(x->dv);
    return nullptr;
}
void* m_textselected(t_jinspector* x, long anyeditor) {
    return (void*)(intptr_t)jdataview_iscelltextselected(x->dv, anyeditor);
}

// ---- watching the inspectees ----

bool is_client(t_jinspector* x, t_object* o) {
    // An object may be known as an inspectee or as the object inside an inspected box;
    // notifications of both are of interest.
    return objectlist_contains(x->inspectees, o) || (x->objlist && objectlist_contains(x->objlist, o));
}

void* jinspector_notify(t_jinspector* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The inspector's own changes are handled first and leave here, so they are never taken for
    // those of an inspectee.
    if (sender == x) {
        if (x->boxtarget) jbox_notify(&x->box, s, msg, sender, data);
        if (msg == sym("attr_modified") && data && x->dv) {
            t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
            if (name == sym("fontname")) jdataview_setfontname(x->dv, x->box.fontname);
            else if (name == sym("fontsize")) jdataview_setfontsize(x->dv, x->box.fontsize);
        }
        return nullptr;
    }
    // Messages from anything else the inspector may be attached to are ignored.
    if (!is_client(x, (t_object*)sender)) return nullptr;
    if (msg == sym("attr_modified") && data) {
        t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
        if (!name || name == sym("")) return nullptr;
        // Redraws the one value cell, and only if the row passed the current view's filters. This
        // also covers changes made outside the inspector.
        jinspector_redrawattribute(x, name);
        if (name == sym("fontsize") || name == sym("fontname")) jinspector_updatefonttarget(x);
        // Recorded only for an inspector with a controller. Any modification of an inspectee
        // counts, not just those typed here, and object_attr_jboxattr decides between the shared
        // box list and the list of the object's class.
        if (x->controller)
            jinspector_addrecent(nullptr, (t_object*)sender, name, object_attr_jboxattr((t_object*)sender, name));
    } else if (msg == sym("attr_setdisabled") && data) {
        t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
        // Only shown rows are in the table, so an editor filtered out of the view is left alone.
        if (t_attreditor* e = name ? editor_named(x, name) : nullptr; e && e->shown)
            jdataview_enablerow(x->dv, e, !object_attr_getdisabled((t_object*)sender, name));
    } else if (msg == sym("attr_setinvisible") && data) {
        t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
        if (!name) return nullptr;
        t_attreditor* e = editor_named(x, name);
        bool now = object_attr_inspectable((t_object*)sender, name);
        // The attribute has become inspectable: the editor gets the list the sender belongs to, so
        // a box attribute and an attribute of the object inside go to their own objects.
        if (!e && now) {
            bool inspectee = objectlist_contains(x->inspectees, (t_object*)sender);
            t_objectlist* list = inspectee ? x->inspectees : x->objlist;
            if (list && (e = attreditor_new((t_object*)x, list, name, 1, inspectee ? 0 : 1))) {
                store_editor(x, e);
                jdataview_addrow(x->dv, e);
            }
        } else if (e && !now) {
            // The row is removed before the editor is freed, because the row is the editor's
            // address.
            jdataview_deleterow(x->dv, e);
            x->editors->erase(name);
            free_editor(e);
        }
    } else if (msg == sym("free")) {
        // The rows go first, so that the table does not ask for cells while the lists change. The
        // editors stay in the map until jinspector_free; those whose list has become empty answer
        // with empty cells.
        jdataview_clear(x->dv);
        object_detach_byptr(x, sender);
        objectlist_remove(x->inspectees, (t_object*)sender);
        if (x->objlist) objectlist_remove(x->objlist, (t_object*)sender);
    }
    return nullptr;
}

// ---- value changes ----

t_object* controller_of_first(t_jinspector* x) {
    t_jpatcher* p = patcher_of_first(x);
    return p ? jpatcher_get_controller(p) : nullptr;
}

// Opens an undoable transaction that m_value_endchange closes. Both choose the controller by the
// same test, boxtarget first and then an inspected patcher; keep the two in step, or a transaction
// would be closed on another controller or left open.
void* m_value_beginchange(t_jinspector* x, t_symbol*, void* row) {
    t_attreditor* e = row_editor(row);
    if (!e) return nullptr;
    x->changeopen = 1;
    // The values to revert to are kept for a row of one object only, and a later change does not
    // overwrite them, so they stay those from before the first change. The atoms pass to the
    // editor and are not freed here.
    if (!e->revertvalues && objectlist_count(e->list) == 1) {
        t_object* f = objectlist_getfirst(e->list);
        long ac = 0;
        t_atom* av = nullptr;
        if (f && object_attr_getvalueof(f, e->name, &ac, &av) == KEL_ERR_NONE) {
            e->revertcount = ac;
            e->revertvalues = av;
        }
    }
    t_object* first = first_inspectee(x);
    if (x->boxtarget) {
        // Boxes are changed through the controller of the patcher that holds them; an inspected
        // patcher uses its own controller.
        if (t_object* c = controller_of_first(x)) jpatchercontroller_begintransaction_localized(c, sym("attrchange"));
    } else if (is_patcher_obj(first)) {
        if (t_object* c = jpatcher_get_controller((t_jpatcher*)first))
            jpatchercontroller_begintransaction_localized(c, sym("patcherattrchange"));
    }
    return nullptr;
}

void* m_value_setvalue(t_jinspector* x, t_symbol*, void* row, long ac, t_atom* av) {
    t_attreditor* e = row_editor(row);
    if (!e) return nullptr;
    if (x->boxtarget) {
        t_jpatcher* p = patcher_of_first(x);
        // The change is made within a patcher event context for the top patcher. The begin and end
        // calls must stay paired, with no return between them.
        eventcontext_begin(EVENTCONTEXT_PATCHER, 0, nullptr, p ? (t_object*)jpatcher_get_toppatcher(p) : nullptr);
        // The controller goes along so that the change belongs to the open transaction; without a
        // box target the values are set directly on the objects.
        objectlist_setattr(e->list, e->name, controller_of_first(x), ac, av);
        eventcontext_end();
    } else {
        objectlist_attr_setvalueof(e->list, e->name, ac, av);
    }
    // The listener hears of every value set, including the intermediate ones of a drag, because
    // this runs per set call and not at the end of the change.
    if (x->listener) object_method(x->listener, sym("inspectorchange"), e->name);
    return nullptr;
}

void* m_value_endchange(t_jinspector* x, t_symbol*, void*) {
    // An end without a begin does nothing, so a transaction opened by someone else is not closed
    // by mistake.
    if (!x->changeopen) return nullptr;
    t_object* first = first_inspectee(x);
    if (x->boxtarget) {
        if (t_object* c = controller_of_first(x)) {
            // Asked before the transaction is ended, because the question concerns the one that is
            // still open.
            bool empty = jpatchercontroller_currenttransactionisempty(c) != 0;
            jpatchercontroller_endtransaction(c);
            // The objects are redrawn only if something changed and this inspector is the one its
            // controller is showing. An inspector without a controller, or whose controller cannot
            // say, counts as shown.
            bool shown = !x->controller || !zgetfn(x->controller, sym("getinspector")) ||
                         object_method(x->controller, sym("getinspector")) == x;
            if (shown && !empty) objectlist_redraw(x->inspectees);
        }
    } else if (is_patcher_obj(first)) {
        if (t_object* c = jpatcher_get_controller((t_jpatcher*)first)) jpatchercontroller_endtransaction(c);
    }
    x->changeopen = 0;
    return nullptr;
}

void* m_value_textcolor(t_jinspector*, t_symbol*, void* row, t_jrgba* c) {
    t_attreditor* e = row_editor(row);
    t_object* f = e ? objectlist_getfirst(e->list) : nullptr;
    t_jrgba off;
    if (f && c && object_attr_getdisabled(f, e->name)) jcolor_getcolor(sym("inspector_disabled_text"), c, &off);
    return nullptr;
}

void* m_sortdata(t_jinspector*, t_symbol*, const t_privatesortrec* rec) {
    s_sortrec = rec;
    return nullptr;
}

// Called by the preferences with kind 2 to write and kind 1 to read; see jinspector_preferences.
void prefs_client(long kind, short path) { jinspector_preferences(kind, path); }

// The four preferences read and write the inspector's saved state.
t_kel_err pref_get(t_object*, t_attr* a, long* ac, t_atom** av) {
    t_symbol* name = (t_symbol*)object_method(a, sym("getname"));
    t_jinspector_prefs* p = jinspector_prefs();
    bool rect = name == sym("inspectorwindow_rect");
    char alloc = 0;
    // The window rectangle takes four atoms, the other preferences one.
    if (atom_alloc_array(rect ? 4 : 1, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    if (rect) {
        for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, p->rect[i]);
    } else {
        atom_setlong(*av, name == sym("inspector_tab") ? p->lasttab : name == sym("inspector_showattrs") ? p->showattrs : p->showcolumnheader);
    }
    return KEL_ERR_NONE;
}
t_kel_err pref_set(t_object*, t_attr* a, long ac, t_atom* av) {
    t_symbol* name = (t_symbol*)object_method(a, sym("getname"));
    t_jinspector_prefs* p = jinspector_prefs();
    if (name == sym("inspectorwindow_rect")) {
        // A rectangle with fewer than four numbers is ignored as a whole, so the stored one is
        // never changed in part.
        if (ac >= 4)
            for (int i = 0; i < 4; ++i) p->rect[i] = atom_getfloat(av + i);
        return KEL_ERR_NONE;
    }
    if (ac < 1) return KEL_ERR_NONE;
    // The two switches are reduced to 0 or 1, so 5 is stored as 1; the tab number is stored as it
    // comes.
    long v = (long)atom_getlong(av);
    if (name == sym("inspector_tab")) p->lasttab = v;
    else if (name == sym("inspector_showattrs")) p->showattrs = v ? 1 : 0;
    else p->showcolumnheader = v ? 1 : 0;
    return KEL_ERR_NONE;
}

void define_preferences() {
    // All four go through the same two accessors, which tell them apart by name; a new preference
    // needs a branch in both.
    preferences_define("inspectorwindow_rect", "atom", "Inspector Location", "rect", "Inspector", 0, IMP(pref_get), IMP(pref_set), 0);
    preferences_define("inspector_tab", "long", "Inspector Tab", nullptr, "Inspector", 0, IMP(pref_get), IMP(pref_set), 0);
    preferences_define("inspector_showattrs", "long", "Inspector Show Attribute Names", nullptr, "Inspector", 0, IMP(pref_get),
                       IMP(pref_set), 0);
    preferences_define("inspector_showcolumnheader", "long", "Inspector Show Column Header", nullptr, "Inspector", 0,
                       IMP(pref_get), IMP(pref_set), 0);
}

} // namespace

// ---- the functions other parts use ----

t_symbol* sym_tr_color() {
    // Translated once and kept, so that jinspector_category_filter can recognise the colour
    // category by comparing pointers.
    static t_symbol* s = gensym_tr("Color");
    return s;
}

t_jinspector_prefs* jinspector_prefs() {
    // One record for the whole process, made with its defaults at the first call. The pointer
    // stays valid to the end of the run and must not be freed.
    static t_jinspector_prefs p{{0, 0, 0, 0}, -1, 0, 1};
    return &p;
}

KEL_API long jinspector_common_filter(t_jinspector*, t_attreditor* e) {
    // View 1 shows box attributes only, minus the four names below.
    if (!e->boxattribute) return 0;
    for (const char* n : {"ignoreclick", "varname", "hint", "annotation"})
        if (e->name == sym(n)) return 0;
    return 1;
}

// Unlike the colour category in jinspector_category_filter, this lets purgeable colour attributes
// through.
KEL_API long jinspector_color_filter(t_jinspector*, t_attreditor* e) { return editor_is_rgba(e); }

// Keeps the basic view from being nearly empty. With more than two basic attributes nothing is
// done; otherwise object attributes are promoted in name order until there are five or none are
// left.
KEL_API void jinspector_analyzeattributes(t_jinspector* x) {
    long exclusive = 0, basic = 0;
    for (auto& [name, e] : *x->editors) {
        if (!e->boxattribute) ++exclusive;
        if (e->basic) ++basic;
    }
    if (basic > 2) return;
    // With one basic attribute, want is 4, so the first four object attributes by name that are
    // not yet basic are marked.
    long want = 5 - basic;
    for (t_attreditor* e : editors_by_name(x)) {
        if (want <= 0) break;
        if (!e->boxattribute && !e->basic) {
            e->basic = 1;
            --want;
        }
    }
    // The objects themselves bring two attributes or fewer, so a few general box attributes are
    // marked as well. This group is not counted against the five.
    if (exclusive > 2) return;
    for (const char* n : {"hidden", "varname", "annotation", "color"})
        if (t_attreditor* e = editor_named(x, sym(n)); e && e->boxattribute) e->basic = 1;
}

KEL_API t_symbol* jinspector_viewname(t_jinspector* x, long view) {
    // Only view 1 can be renamed by the controller; the name it supplies is also the one saved as
    // the tab preference.
    if (view == 1) {
        t_symbol* n = nullptr;
        if (x && x->controller && zgetfn(x->controller, sym("getcommontabname")))
            object_method(x->controller, sym("getcommontabname"), &n);
        return n ? n : g().viewnames[1];
    }
    // Numbers outside 0 to 4 give the empty symbol, as view 4 does, since its name is that of the
    // chosen category.
    return view >= 0 && view < 5 ? g().viewnames[view] : sym("");
}

// Rebuilds the table from the editors: clear it, filter, mark the categories that are in use, then
// make one section for each and put its rows in. The editors are reused, so only rows and sections
// are made again.
KEL_API void jinspector_selectview(t_jinspector* x, long view) {
    if (!x || !x->dv || view < 0 || view > 4) return;
    x->view = view;
    t_filter vf = view_filter(x, view);
    jdataview_clear(x->dv);
    // The sections of the last build went with the clear, so their pointers are dropped before any
    // can be used.
    for (auto& [name, c] : *x->categories) {
        c.marked = 0;
        c.section = nullptr;
    }
    std::vector<t_attreditor*> shown;
    for (t_attreditor* e : editors_by_name(x)) {
        bool pass = vf(x, e) && jinspector_textfilter(x, e);
        // The flag records whether the editor has a row. jinspector_redrawattribute and
        // jinspector_notify rely on it to leave filtered attributes alone.
        e->shown = pass ? 1 : 0;
        // Marking the category by index also creates a record for one not seen before, such as
        // that of an attribute added after the inspector was made.
        if (!pass) continue;
        (*x->categories)[attreditor_category(e)].marked = 1;
        shown.push_back(e);
    }
    std::vector<t_symbol*> cats;
    for (auto& [name, c] : *x->categories)
        if (c.marked) cats.push_back(name);
    // The sections are ordered by category symbol and not by the title shown for them, which
    // category_title derives afterwards.
    std::sort(cats.begin(), cats.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    for (t_symbol* cat : cats) {
        std::string name = kelinsp::category_title(cat);
        t_jinspector_category& rec = (*x->categories)[cat];
        rec.section = jdataview_newsection(x->dv, name.c_str(), cat, nullptr, 1, 1);
        // Each shown editor lands in exactly one section. If 12 rows share 3 categories, this loop
        // compares 36 times in all.
        for (t_attreditor* e : shown)
            if (attreditor_category(e) == cat) jdataview_addrowtosection(x->dv, rec.section, e);
    }
    jdataview_resort(x->dv);
    jdataview_scrolltotop(x->dv);
    // For view 4 the name would be empty; jinspector_selectcategory saves the category's name
    // itself.
    if (view != 4) objectlist_savetabpreference(x->inspectees, jinspector_viewname(x, view));
}

KEL_API void jinspector_selectcategory(t_jinspector* x, t_symbol* name) {
    if (!x || !name) return;
    // A name may stand for one of the fixed views. These go to jinspector_selectview, which saves
    // the tab; any other name is treated as a category.
    for (long v : {0L, 1L, 2L, 3L})
        if ((v == 1 && name == gensym_tr("Common")) || (v != 1 && name == g().viewnames[v])) {
            jinspector_selectview(x, v);
            return;
        }
    // Set before the view is built, because jinspector_category_filter reads it for each row.
    x->selectedcategory = name;
    jinspector_selectview(x, 4);
    objectlist_savetabpreference(x->inspectees, name);
}

KEL_API void jinspector_settextfilter(t_jinspector* x, t_symbol* text) {
    if (!x) return;
    x->textfilter = text ? text : sym("");
    // The current view is filtered anew, which rebuilds its sections and scrolls to the top.
    if (x->view >= 0) jinspector_selectview(x, x->view);
}

KEL_API void jinspector_redrawattribute(t_jinspector* x, t_symbol* name) {
    t_attreditor* e = x ? editor_named(x, name) : nullptr;
    if (e && e->shown) jdataview_redrawcell(x->dv, sym("value"), e);
}

KEL_API void jinspector_editattr(t_jinspector* x, t_symbol* name) {
    t_attreditor* e = x ? editor_named(x, name) : nullptr;
    if (e) jdataview_editcell(x->dv, sym("value"), e);
}

KEL_API void jinspector_attr_added(t_jinspector* x, t_symbol* name) {
    // An attribute that has an editor already is left as it is; storing a second one would free an
    // editor that a row may still point to.
    if (!x || !name || editor_named(x, name)) return;
    if (t_attreditor* e = attreditor_new((t_object*)x, x->inspectees, name, 1, 0)) {
        store_editor(x, e);
        // The row is added without asking the view's filters; the next jinspector_selectview
        // decides whether and in which section it stays.
        jdataview_addrow(x->dv, e);
    }
}

KEL_API void jinspector_attr_deleted(t_jinspector* x, t_symbol* name) {
    t_attreditor* e = x ? editor_named(x, name) : nullptr;
    if (!e) return;
    // Row, map entry, editor: in this order nothing is left pointing to the freed editor.
    jdataview_deleterow(x->dv, e);
    x->editors->erase(name);
    free_editor(e);
}

// flag tells how the object is known: 1 as an inspectee, 0 as the object inside one. For a
// stranger the result is 0 and flag is not written.
KEL_API long jinspector_isclient(t_jinspector* x, t_object* o, long* flag) {
    if (!x) return 0;
    if (objectlist_contains(x->inspectees, o)) {
        if (flag) *flag = 1;
        return 1;
    }
    if (x->objlist && objectlist_contains(x->objlist, o)) {
        if (flag) *flag = 0;
        return 1;
    }
    return 0;
}

KEL_API void jinspector_addrecent(void*, t_object* o, t_symbol* name, long boxattr) {
    // Attributes that an inspector would not list are not recorded, so internal changes do not
    // push useful names out of the short lists.
    if (!o || !name || !object_attr_inspectable(o, name)) return;
    if (boxattr) fifo_add_unique(box_fifo(), name);
    else fifo_add_unique(class_fifo(object_classname(o), true), name);
}

KEL_API long jinspector_isrecent(void*, t_object* o, t_symbol* name, long boxattr) {
    if (!o || !name) return 0;
    // Looks in the list where jinspector_addrecent would have put the name. A class without a list
    // answers 0.
    t_fifo* f = boxattr ? box_fifo() : class_fifo(object_classname(o), false);
    return f && fifo_contains(f, name) ? 1 : 0;
}

KEL_API t_symbol* jinspector_classname(t_object* o) {
    if (!o) return sym("");
    // An object may give another name for itself through "helpname". An empty answer leaves buf[0]
    // at zero, and the class name is used.
    if (method m = zgetfn(o, sym("helpname"))) {
        char buf[512] = "";
        ((void (*)(t_object*, char*))m)(o, buf);
        if (buf[0]) return sym(buf);
    }
    return object_classname(o);
}

KEL_API t_symbol* jinspector_objectname(t_jbox* b, long useobject) {
    if (!b) return sym("");
    // The inner object gives the name only if it is asked for, exists and may be inspected;
    // otherwise the box gives it.
    if (useobject && !b->noinspect && b->object) return jinspector_classname(b->object);
    return jinspector_classname((t_object*)b);
}

// Remembers a tab at two levels: for the class, if all objects share one, and on the object
// itself, if it is the only one. Three boxes of one class update the class alone; boxes of mixed
// classes update nothing.
KEL_API void objectlist_savetabpreference(t_objectlist* x, t_symbol* view) {
    if (!x || !view || !objectlist_count(x)) return;
    if (objectlist_sameclass(x)) g().s_jinspector_classtabs[objectlist_classname(x)] = view;
    if (objectlist_count(x) != 1) return;
    t_object* o = objectlist_getfirst(x);
    auto* so = (t_symobj*)object_obex_lookup_symobj(o);
    if (!so) {
        // The symobj class is made there. The call is cheap when it has run before, and it makes
        // the allocation independent of whether an inspector was ever opened.
        jinspector_initclass();
        so = (t_symobj*)object_alloc(s_symobj_class);
        if (!so) return;
        // Stored under the name that object_obex_lookup_symobj searches, so the next save finds
        // this holder and only replaces its symbol.
        object_obex_store(o, sym("inspector_tab"), (t_object*)so);
    }
    so->sym = view;
}

KEL_API t_object* object_obex_lookup_symobj(t_object* o) {
    t_object* found = nullptr;
    if (!o || object_obex_lookup(o, sym("inspector_tab"), &found) != KEL_ERR_NONE || !found) return nullptr;
    // The class is checked because callers cast the result to t_symobj; anything else stored under
    // that name is treated as absent.
    return object_classname(found) == sym("symobj") ? found : nullptr;
}

KEL_API t_symbol* object_obex_lookup_symbol(t_object* o, t_symbol* name) {
    t_object* found = nullptr;
    if (!o || object_obex_lookup(o, name, &found) != KEL_ERR_NONE || !found || object_classname(found) != sym("symobj"))
        return nullptr;
    return ((t_symobj*)found)->sym;
}

// Null for a class with no remembered tab, so that callers can choose their own default.
KEL_API t_symbol* jinspector_classtab(t_symbol* classname) {
    auto it = g().s_jinspector_classtabs.find(classname);
    return it == g().s_jinspector_classtabs.end() ? nullptr : it->second;
}

KEL_API void jinspector_updatefonttarget(t_jinspector* x) {
    if (!x || !objectlist_count(x->inspectees)) return;
    // With no font panel open there is nothing to update, and the atoms are not even gathered.
    t_object* panel = fontpanel_getinstance();
    if (!panel) return;
    long ac = 0;
    t_atom* av = nullptr;
    t_object* view = nullptr;
    m_getfonttarget(x, &ac, &av, &view);
    object_method(panel, sym("set"), ac, av, view);
    if (av) sysmem_freeptr(av);
}

// Kind 2 writes the recent lists as one dictionary and kind 1 reads it back; other kinds do
// nothing. Box attributes are kept under "jboxattr", and each class list under its class name.
KEL_API void jinspector_preferences(long kind, short path) {
    if (kind == 2) {
        t_dictionary* d = dictionary_new();
        // The list is tested directly and not fetched with box_fifo, so saving does not create it.
        if (g().recentbox) write_fifo(d, sym("jboxattr"), g().recentbox);
        for (auto& [cls, f] : g().recentclass) write_fifo(d, cls, f);
        dictionary_write(d, kRecentFile, path);
        object_free(d);
    } else if (kind == 1) {
        t_dictionary* d = nullptr;
        // A missing or unreadable file leaves the lists in memory as they were.
        if (dictionary_read(kRecentFile, path, &d) != KEL_ERR_NONE || !d) return;
        long n = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(d, &n, &keys);
        for (long i = 0; i < n; ++i) {
            long ac = 0;
            t_atom* av = nullptr;
            // A key with no usable atoms is skipped, and its class keeps the list it has.
            if (dictionary_getatoms(d, keys[i], &ac, &av) != KEL_ERR_NONE || ac <= 0) continue;
            if (keys[i] == sym("jboxattr")) {
                // Box attributes are merged into the list already in use, without duplicates,
                // whereas a class list below replaces the one in memory.
                fifo_symbols_fromatoms(box_fifo(), ac, av, FIFO_FLAG_UNIQUE);
            } else {
                t_fifo* f = fifo_new(kClassRecentCapacity);
                fifo_symbols_fromatoms(f, ac, av, 0);
                // The old list is freed before the map entry is overwritten, since the map holds
                // the only pointer to it.
                if (t_fifo* old = class_fifo(keys[i], false)) object_free(old);
                g().recentclass[keys[i]] = f;
            }
        }
        // The keys are released while the dictionary they came from still exists.
        if (keys) dictionary_freekeys(d, n, keys);
        object_free(d);
    }
}

// Empties the recent lists (for a fresh run and for tests of the file).
KEL_API void jinspector_clearrecent(void) {
    // The shared list is kept and emptied; the class lists are freed and their entries removed, to
    // be made again when needed.
    if (g().recentbox) fifo_clear(g().recentbox);
    for (auto& [cls, f] : g().recentclass) object_free(f);
    g().recentclass.clear();
}

// Builds the inspector as a box in patcher p from a dictionary, filling the patcher below its tab
// strips. Returns the inspector object and not its box, or null if there is no patcher or the box
// could not be made.
KEL_API t_object* inspector_makeinspector(t_object* owner, t_jpatcher* p, long count, t_object** objects, const t_jrgba* fg,
                                          const t_jrgba* bg, double tabheight, long boxtarget, long understrip,
                                          long attrvisible, long undertab) {
    if (!p) return nullptr;
    // The size stands in if the patcher does not fill in a rectangle.
    t_rect r{0, 0, 200, 200};
    jpatcher_get_rect(p, &r);
    // One tab height for each strip above the inspector. With tabheight 24 and both strips, y is
    // 48, and a patcher 200 high leaves 152; the height is held at 0 if the strips take more than
    // there is.
    double y = tabheight * ((understrip ? 1 : 0) + (undertab ? 1 : 0));
    // Without given colours the stripes are opaque black and opaque white.
    t_jrgba f = fg ? *fg : t_jrgba{0, 0, 0, 1}, b = bg ? *bg : t_jrgba{1, 1, 1, 1};
    t_dictionary* box = dictionary_sprintf(
        "@kelclass inspector @patching_rect %.6f %.6f %.6f %.6f @autosize 1 @fontname %s \t\t@fontsize 14. @rowheight 24. "
        "@frgba %.3f %.3f %.3f %.3f @brgba %.3f %.3f %.3f %.3f @boxtarget %ld @attrvisible %ld",
        0., y, r.width, std::max(0., r.height - y), "Arial", f.red, f.green, f.blue, f.alpha, b.red, b.green, b.blue,
        b.alpha, boxtarget, attrvisible);
    if (!box) return nullptr;
    std::vector<t_atom> atoms((size_t)std::max(count, 0L));
    // The objects travel as addresses in integer atoms, the form that offered() compares.
    for (long i = 0; i < count; ++i) atom_setlong(&atoms[(size_t)i], (t_atom_long)(intptr_t)objects[i]);
    dictionary_appendatoms(box, sym("inspectees"), count, atoms.data());
    t_dictionary* d = dictionary_new();
    dictionary_appenddictionary(d, sym("box"), (t_object*)box);
    // The offer must stand while the box is made, because both jinspector_new and set_inspectees
    // check against it. It is withdrawn right afterwards, so that no later list of these objects
    // is accepted.
    g().offer.assign(objects, objects + std::max(count, 0L));
    t_object* made = newobject_fromdictionary(p, d);
    g().offer.clear();
    object_free(d);
    if (!made) {
        object_error(owner, "could not make inspector");
        return nullptr;
    }
    t_object* insp = jbox_get_object((t_jbox*)made);
    // The owner is attached to hear messages such as "selectedrow". The controller is set only
    // now, so nothing the constructor did could ask it.
    if (owner) {
        object_attach_byptr(owner, insp);
        object_attr_setobj(insp, sym("controller"), owner);
    }
    jbox_set_varname((t_jbox*)made, sym("insp"));
    return insp;
}

#define IM(fn) ((method)(void (*)(void))(fn))

// The names of the views, by number, translated once.
static void jinspector_syminit() {
    g().viewnames[0] = gensym_tr("Basic");
    g().viewnames[1] = gensym_tr("Layout");
    g().viewnames[2] = gensym_tr("Recent");
    // The mark after "All" is a three-byte UTF-8 character. With the space and the closing zero it
    // takes 5 of the 32 bytes, so translations of up to 27 bytes fit whole.
    char all[32];
    std::snprintf(all, sizeof all, "%s \xE2\x96\xBE", gensym_tr("All")->s_name);
    // The name includes the mark, so code that compares with this view has to use viewnames[3] and
    // not the bare word.
    g().viewnames[3] = sym(all);
    g().viewnames[4] = sym("");
    sym_tr_color();
}

// The preferences are known from start-up, before their file is read; the classes are
// made at the inspector's first use.
KEL_API void jinspector_initprefs(void) {
    static std::once_flag once;
    // May be called at start-up and again from jinspector_initclass; the client and the
    // preferences are registered once.
    std::call_once(once, [] {
        preferences_addclient(prefs_client);
        define_preferences();
    });
}

KEL_API void jinspector_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        // This has a once flag of its own, so calling it from inside this block does not wait on
        // itself.
        jinspector_initprefs();
        jdataview_initclass();
        // The names must exist before an inspector is made, as the filters and
        // jinspector_selectcategory compare against them.
        jinspector_syminit();

        // A small holder for one symbol, which objectlist_savetabpreference stores on an inspected
        // object. It has no constructor of its own.
        s_symobj_class = class_new("symobj", nullptr, nullptr, (long)sizeof(t_symobj), nullptr, 0, 0);
        class_register(sym("nobox"), s_symobj_class);

        t_class* c = class_new("inspector", IM(jinspector_new), IM(jinspector_free), (long)sizeof(t_jinspector), nullptr,
                               A_GIMME, 0);
        class_setflags(c, class_getflags(c) | 4);
        jbox_initclass(c, 0x142000);
        // The table view reaches its client by these names. The message strings given to the
        // columns in jinspector_makedataview must match entries here.
        const std::pair<const char*, method> methods[] = {
            {"notify", IM(jinspector_notify)},
            {"newpatcherview", IM(m_newpatcherview)},
            {"freepatcherview", IM(m_freepatcherview)},
            {"selectview", IM(m_selectview)},
            {"selectcategory", IM(m_selectcategory)},
            {"getcelltext", IM(m_getcelltext)},
            {"getcelltextlength", IM(m_getcelltextlength)},
            {"getcellvalue", IM(m_getcellvalue)},
            {"getcellmenu", IM(m_getcellmenu)},
            {"getcelldescription", IM(m_getcelldescription)},
            {"getcellcolor", IM(m_getcellcolor)},
            {"getcellfilterval", IM(m_getcellfilterval)},
            {"getcellindentlevel", IM(m_getcellindentlevel)},
            {"getrowobject", IM(m_getrowobject)},
            {"getcellunits", IM(m_getcellunits)},
            {"setcellunits", IM(m_setcellunits)},
            {"getcellunitsyms", IM(m_getcellunitsyms)},
            {"getcellfiletypes", IM(m_getcellfiletypes)},
            {"selected", IM(m_selected)},
            {"unselected", IM(m_unselected)},
            {"doubleclick", IM(m_doubleclick)},
            {"sortdata", IM(m_sortdata)},
            {"name_rowcomponent", IM(m_name_rowcomponent)},
            {"name_setvalue", IM(m_name_setvalue)},
            {"name_textcolor", IM(m_name_textcolor)},
            {"name_textstyle", IM(m_name_textstyle)},
            {"name_sort", IM(m_name_sort)},
            {"value_rowcomponent", IM(m_value_rowcomponent)},
            {"value_setvalue", IM(m_value_setvalue)},
            {"value_beginchange", IM(m_value_beginchange)},
            {"value_endchange", IM(m_value_endchange)},
            {"value_textcolor", IM(m_value_textcolor)},
            {"columnheaderclue", IM(m_columnheaderclue)},
            {"cell_clue", IM(m_cell_clue)},
            {"clientfontsize", IM(m_clientfontsize)},
            {"clientfontname", IM(m_clientfontname)},
            {"clientfontface", IM(m_clientfontface)},
            {"attr_added", IM(m_attr_added)},
            {"attr_deleted", IM(m_attr_deleted)},
            {"getselected", IM(m_getselected)},
            {"getfonttarget", IM(m_getfonttarget)},
            {"cut", IM(m_cut)},
            {"copy", IM(m_copy)},
            {"paste", IM(m_paste)},
            {"textselected", IM(m_textselected)},
        };
        for (auto& [name, m] : methods) class_addmethod(c, m, name, A_CANT, 0);
        // Registered apart from the table because it takes a typed symbol argument, where the
        // others are registered with A_CANT.
        class_addmethod(c, IM(m_editattr), "editattr", A_SYM, 0);

        // For plain fields: with neither getter nor setter given, the attribute reads and writes
        // the field at this offset, so the type name must match the field's type in t_jinspector.
        auto add = [c](const char* name, const char* type, long offset) {
            class_addattr(c, attr_offset_new(name, sym(type), 0, nullptr, nullptr, offset));
        };
        class_addattr(c, attr_offset_new("dv", sym("object"), 0, nullptr, nullptr, offsetof(t_jinspector, dv)));
        // Needs accessors of its own because the field is a pointer to a list, while the
        // attribute's value is a series of object addresses.
        class_addattr(c, attr_offset_new("inspectees", sym("atom"), 0, IM(get_inspectees), IM(set_inspectees),
                                         offsetof(t_jinspector, inspectees)));
        add("autosize", "char", offsetof(t_jinspector, autosize));
        add("boxtarget", "char", offsetof(t_jinspector, boxtarget));
        add("attrvisible", "char", offsetof(t_jinspector, attrvisible));
        add("cluelookupattr", "char", offsetof(t_jinspector, cluelookupattr));
        add("showsaveable", "char", offsetof(t_jinspector, showsaveable));
        add("objtype", "char", offsetof(t_jinspector, objtype));
        add("modal", "char", offsetof(t_jinspector, modal));
        add("savelasttab", "char", offsetof(t_jinspector, savelasttab));
        add("clueclass", "symbol", offsetof(t_jinspector, clueclass));
        add("controller", "object", offsetof(t_jinspector, controller));
        add("rowheight", "float64", offsetof(t_jinspector, rowheight));
        class_addattr(c, attr_offset_array_new("brgba", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(t_jinspector, brgba)));
        class_addattr(c, attr_offset_array_new("frgba", sym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(t_jinspector, frgba)));
        class_attr_addattr_parse(c, "brgba", "paint", sym("long"), 0, "1");
        class_attr_addattr_parse(c, "frgba", "paint", sym("long"), 0, "1");
        // The texts repeat the numbers set in jinspector_new; a change of a width has to be made
        // in both places.
        const std::tuple<const char*, long, const char*> widths[] = {
            {"name_minwidth", offsetof(t_jinspector, name_minwidth), "100."},
            {"name_maxwidth", offsetof(t_jinspector, name_maxwidth), "550."},
            {"name_width", offsetof(t_jinspector, name_width), "160."},
            {"attrname_minwidth", offsetof(t_jinspector, attrname_minwidth), "60."},
            {"attrname_maxwidth", offsetof(t_jinspector, attrname_maxwidth), "450."},
            {"attrname_width", offsetof(t_jinspector, attrname_width), "120."},
            {"value_minwidth", offsetof(t_jinspector, value_minwidth), "100."},
            {"value_maxwidth", offsetof(t_jinspector, value_maxwidth), "450."},
            {"value_width", offsetof(t_jinspector, value_width), "180."},
        };
        for (auto& [name, off, def] : widths) {
            add(name, "float64", off);
            class_attr_addattr_parse(c, name, "default", sym("float64"), 0, def);
        }
        class_attr_addattr_parse(c, "rowheight", "default", sym("float64"), 0, "24.");
        class_attr_addattr_parse(c, "clueclass", "default", sym("symbol"), 0, "inspector");
        // The setter stores the inset and also passes both to a table that already exists. Reading
        // needs no accessor.
        class_addattr(c, attr_offset_new("top_inset", sym("long"), 0, nullptr, IM(set_insets), offsetof(t_jinspector, top_inset)));
        class_addattr(c, attr_offset_new("bottom_inset", sym("long"), 0, nullptr, IM(set_insets), offsetof(t_jinspector, bottom_inset)));
        class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 200.");
        // The same size that jinspector_makedataview falls back on; inspector_makeinspector asks
        // for 14 instead.
        class_attr_addattr_parse(c, "fontsize", "default", sym("float64"), 0, "10.");
        class_register(sym("box"), c);
        s_inspector_class = c;
        inspectorwindows_initclass();
        // By name: the toolkit may have recorded the box's painting maker.
        if (!class_getifloaded(sym("box"), sym("attrui"))) attrui_initclass();
    });
}
