// The table view model: creation and its views, settings, sections, rows, columns,
// selection and scroll requests, and redraws (which may be asked from any thread).
#include "ui/widgets/dataview/dataview_impl.h"

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "ui/widgets/interface/kel_interface.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace kel::dataview;

// The drawing layer's colour setter, where the build has it; plain storage otherwise.
KEL_EXTERN_C __attribute__((weak)) t_kel_err jgraphics_attr_setrgba(t_object* x, struct _attr* attr, long ac, t_atom* av);

namespace {

t_class* s_jdataview_class = nullptr;
// Set through kel::dataview::setViewFactory. While it is null, jdataview_patchervis returns
// without making a view, so the factory has to be installed before the first patcher shows a
// table.
ViewFactory s_factory = nullptr;

// Module-wide colours, read from the theme each time a model is made.
t_jrgba s_rowcolor1, s_rowcolor2, s_selectcolor, s_textcolor;

// Live models by address with their serial: calls resolved on the main thread later
// find out here whether their model still exists, without touching it.
std::mutex s_live_lock;
std::unordered_map<t_jdataview*, std::uint64_t> s_live;
// The counter is raised before use, so the first model gets serial 1. The serial matters because
// an address can be reused: if a model with serial 4 is freed and a new one lands at the same
// address with serial 5, a queued call still carrying 4 fails is_live instead of reaching the
// wrong model.
std::atomic<std::uint64_t> s_serial{0};

// Compares the pointer as a key and never dereferences it, so a stale address may be passed. The
// lock is released on return, so the answer holds just as long as no other thread frees the model;
// the deferred functions ask first and then use the model at once.
bool is_live(t_jdataview* x, std::uint64_t serial) {
    std::lock_guard<std::mutex> g(s_live_lock);
    auto it = s_live.find(x);
    return it != s_live.end() && it->second == serial;
}

// Dereferences both x and d_impl without a test, so callers check x for null first. It must not be
// used after jdataview_free has cleared d_impl.
_jdataview_impl& D(t_jdataview* x) { return *x->d_impl; }

// Each lookup fills two colours; the second goes to a throwaway local because the model keeps a
// single colour per role. jdataview_new copies the values into the model, so models made earlier
// keep the colours they started with.
void read_theme_colours() {
    t_jrgba off;
    jcolor_getcolor(gensym("inspector_background"), &s_rowcolor1, &off);
    jcolor_getcolor(gensym("refbar_stripe2"), &s_rowcolor2, &off);
    jcolor_getcolor(gensym("inspector_selectedrow"), &s_selectcolor, &off);
    jcolor_getcolor(gensym("kelwindow_posttext"), &s_textcolor, &off);
}

// The block comes back zeroed and the flags are normalised to 0 or 1, which
// jdataview_section_setopen relies on when it compares the stored flag with the requested one. The
// section creates its own row map, while assoc and icon are just stored.
t_jdv_section* section_make(const char* name, void* assoc, t_jsurface* icon, char open, char headervisible) {
    auto* s = (t_jdv_section*)sysmem_newptrclear((long)sizeof(t_jdv_section));
    if (!s) return nullptr;
    s->name = gensym(name ? name : "");
    s->open = open ? 1 : 0;
    s->headervisible = headervisible ? 1 : 0;
    s->rows = indexmap_new();
    s->assoc = assoc;
    s->icon = icon;
    return s;
}

// Releases the row map and the struct. The assoc and icon pointers are not released here, nor are
// the objects the rows refer to.
void section_free(t_jdv_section* s) {
    if (!s) return;
    if (s->rows) object_free(s->rows);
    sysmem_freeptr(s);
}

// Run by the model's queue element. Redraw requests that need no row or column lookup set that
// element, and this turns them into one cellschanged notification to the views.
void redraw_qfn(t_jdataview* x) { notify(x, names().cellschanged, nullptr); }

// A null pv means the first view, while a pv that no view belongs to gives null. Callers that pass
// a patcher view through must therefore expect null even when the model has views.
DataView* view_for(t_jdataview* x, t_object* pv) {
    if (!pv) return first_view(x);
    for (DataView* v : D(x).views)
        if (v->getPatcherView() == pv) return v;
    return nullptr;
}

// A null-terminated array of system memory, as the model hands rows out.
void** row_array(const std::vector<void*>& rows) {
    // One slot more than the rows is allocated for the terminator: two rows need three slots, and
    // no rows give a one-slot array holding just null. A null result thus means something else,
    // namely that allocation failed. The caller owns the block, and it has to be released with the
    // system memory functions.
    auto** a = (void**)sysmem_newptr((long)((rows.size() + 1) * sizeof(void*)));
    if (!a) return nullptr;
    for (size_t i = 0; i < rows.size(); ++i) a[i] = rows[i];
    a[rows.size()] = nullptr;
    return a;
}

// Compares addresses without looking inside s, so it can be asked about a section that may already
// have been freed. It has to come before any use of a section pointer kept across a notification.
bool section_of(t_jdataview* x, t_jdv_section* s) {
    if (!s) return false;
    for (t_jdv_section* t : D(x).sections)
        if (t == s) return true;
    return false;
}

void* showhidden_method(t_jdataview* x) {
    jdataview_show_hidden_columns(x);
    return nullptr;
}
void* notifycomponents_method(t_jdataview* x, t_symbol* s, void* data) {
    jdataview_notifycomponents(x, s, data);
    return nullptr;
}
void* getheight_method(t_jdataview* x) { return (void*)(intptr_t)jdataview_getheight(x); }

} // namespace

namespace kel::dataview {

// The symbols are looked up once, on the first call, and C++ guarantees that this initialisation
// is done by a single thread. Afterwards notifications can be told apart by comparing pointers, as
// jdataview_dfn does.
const Names& names() {
    static const Names n = [] {
        Names r{};
        r.update = gensym("update");
        r.rowheightchanged = gensym("rowheightchanged");
        r.fontnamechanged = gensym("fontnamechanged");
        r.fontsizechanged = gensym("fontsizechanged");
        r.canselectchanged = gensym("canselectchanged");
        r.keyfocuschanged = gensym("keyfocuschanged");
        r.borderchanged = gensym("borderchanged");
        r.usecharheight = gensym("usecharheight");
        r.numrowschanged = gensym("numrowschanged");
        r.rowcolorchanged = gensym("rowcolorchanged");
        r.columnheaderheightchanged = gensym("columnheaderheightchanged");
        r.columnadded = gensym("columnadded");
        r.columnadded_hidden = gensym("columnadded_hidden");
        r.columndeleted = gensym("columndeleted");
        r.columnnamechanged = gensym("columnnamechanged");
        r.columnwidthchanged = gensym("columnwidthchanged");
        r.columnminmaxchanged = gensym("columnminmaxchanged");
        r.sortablechanged = gensym("sortablechanged");
        r.draggablechanged = gensym("draggablechanged");
        r.hideablechanged = gensym("hideablechanged");
        r.visibilitychanged = gensym("visibilitychanged");
        r.sortcolumn = gensym("sortcolumn");
        r.resort = gensym("resort");
        r.showrow = gensym("showrow");
        r.selectcell = gensym("selectcell");
        r.editcell = gensym("editcell");
        r.rowchanged = gensym("rowchanged");
        r.columnchanged = gensym("columnchanged");
        r.cellschanged = gensym("cellschanged");
        r.rowenabled = gensym("rowenabled");
        r.cellenabled = gensym("cellenabled");
        r.wantfree = gensym("wantfree");
        r.showallcolumns = gensym("showallcolumns");
        r.setcontainedcomponent = gensym("setcontainedcomponent");
        r.empty = gensym("");
        r.nobox = gensym("nobox");
        return r;
    }();
    return n;
}

// A view may leave the list while another handles the notification: each is checked
// against the list as it stands before it is called.
void notify(t_jdataview* x, t_symbol* s, void* data) {
    std::vector<DataView*> vs = D(x).views;
    for (DataView* v : vs) {
        const auto& now = D(x).views;
        if (std::find(now.begin(), now.end(), v) != now.end()) v->handleNotification(x, s, data);
    }
    // Objects attached to the model hear the notification after the views. The data pointer is
    // passed on as it is, and several callers pass a t_celldesc from their own stack, so a
    // receiver must read what it needs before returning and not keep the pointer.
    object_notify(x, s, data);
}

DataView* first_view(t_jdataview* x) { return D(x).views.empty() ? nullptr : D(x).views.front(); }
// Relies on the section list never being empty: jdataview_new puts the default section in first
// and jdataview_clear shrinks the list to one entry, not to none. Any new code that removes
// sections must keep the front one.
t_jdv_section* default_section(t_jdataview* x) { return D(x).sections.front(); }

// The index is written on success alone, so a caller's default stays in place when the row is
// absent, and index may be null when just membership is wanted. Unlike jdataview_row2id, this
// tells a missing row apart from row 0.
bool row_in_section(t_jdv_section* s, void* row, long* index) {
    long i = 0;
    if (!s || indexmap_indexfromdata(s->rows, row, &i) != KEL_ERR_NONE) return false;
    if (index) *index = i;
    return true;
}

// The row-deleting methods and jdataview_clear call this before they touch the row maps, so the
// cache does not outlive the rows it was built with. clear() alone keeps the capacity, hence the
// shrink request; the flag then marks the cache as not built.
void drop_search_cache(t_jdataview* x) {
    D(x).ttscache.clear();
    D(x).ttscache.shrink_to_fit();
    D(x).ttscached = false;
}

void setViewFactory(ViewFactory f) { s_factory = f; }
ViewFactory getViewFactory() { return s_factory; }
// Returns a copy, so the caller can go through it while views come and go, though the pointers in
// it may then be out of date. A null or already freed-out model gives an empty list.
std::vector<DataView*> views(t_jdataview* dv) { return dv && dv->d_impl ? dv->d_impl->views : std::vector<DataView*>{}; }

} // namespace kel::dataview

// ---- the class, creation and views ----

KEL_API void jdataview_initclass(void) {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the class is fully set up, and makes
    // later calls do nothing, so the class is registered once however many models are made.
    std::call_once(once, [] {
        t_class* c = class_new("jdataview", (method)jdataview_new, (method)jdataview_free, (long)sizeof(t_jdataview),
                               nullptr, 0);
        struct Colour {
            const char* name;
            long offset;
        } colours[] = {{"rowcolor1", offsetof(t_jdataview, d_rowcolor1)},
                       {"rowcolor2", offsetof(t_jdataview, d_rowcolor2)},
                       {"selectcolor", offsetof(t_jdataview, d_selectcolor)},
                       {"bordercolor", offsetof(t_jdataview, d_bordercolor)},
                       {"headerbgcolor", offsetof(t_jdataview, d_headerbgcolor)},
                       {"headertextcolor", offsetof(t_jdataview, d_headertextcolor)},
                       {"headerlinecolor", offsetof(t_jdataview, d_headerlinecolor)}};
        for (const Colour& k : colours) {
            // Each colour is exposed as four float64 values at the member's offset, so t_jrgba has
            // to remain four consecutive doubles. The setter is a weak symbol: its address is null
            // when nothing defines it, and the attribute is then made without a custom setter.
            class_addattr(c, attr_offset_array_new(k.name, gensym("float64"), 4, 0, nullptr,
                                                   jgraphics_attr_setrgba ? (method)jgraphics_attr_setrgba : nullptr, 0,
                                                   k.offset));
            class_attr_addattr_parse(c, k.name, "paint", gensym("long"), 0, "1");
        }
        class_addmethod(c, (method)showhidden_method, "showhidden", 0);
        class_addmethod(c, (method)notifycomponents_method, "notifycomponents", A_CANT, 0);
        class_addmethod(c, (method)getheight_method, "getheight", A_CANT, 0);
        class_register(names().nobox, c);
        s_jdataview_class = c;
        // The column class is registered along with the model's, so columns can be created as soon
        // as a model exists.
        class_register(names().nobox, jcolumn_class());
    });
}

KEL_API t_jdataview* jdataview_new(void) {
    // Makes explicit initialisation optional: the first model created sets up the class itself.
    if (!s_jdataview_class) jdataview_initclass();
    auto* x = (t_jdataview*)object_alloc(s_jdataview_class);
    if (!x) return nullptr;
    x->d_impl = new _jdataview_impl();
    _jdataview_impl& d = D(x);
    read_theme_colours();
    x->d_rowcolor1 = s_rowcolor1;
    x->d_rowcolor2 = s_rowcolor2;
    x->d_selectcolor = s_selectcolor;
    d.fontname = gensym("DejaVu Sans");
    d.redraw = qelem_new(x, (method)redraw_qfn);
    // Goes in before anything can add rows or sections, which makes it the front entry that
    // default_section returns. It starts open with its header hidden.
    d.sections.push_back(section_make("default", nullptr, nullptr, 1, 0));
    d.serial = ++s_serial;
    std::lock_guard<std::mutex> g(s_live_lock);
    // Registration comes last, when the implementation, queue element and default section are in
    // place, so a model found in the live list is one that was completely built.
    s_live[x] = d.serial;
    return x;
}

KEL_API void jdataview_free(t_jdataview* x) {
    if (!x || !x->d_impl) return;
    {
        // The model leaves the live list before anything is taken down, so a deferred redraw or
        // edit that runs later finds no matching serial and returns. The inner block drops the
        // lock before the views are called.
        std::lock_guard<std::mutex> g(s_live_lock);
        s_live.erase(x);
    }
    _jdataview_impl& d = D(x);
    // While a cell change is in progress the views are first told wantfree, and they still find
    // the model whole at that point. The loop runs over a copy because a handler may alter the
    // view list.
    if (d.incellchange)
        for (DataView* v : std::vector<DataView*>(d.views)) v->handleNotification(x, names().wantfree, nullptr);
    std::vector<DataView*> vs;
    // The list is emptied before the views are told, so anything that calls back into the model
    // from modelGone finds no views and cannot reach one that has already let go.
    vs.swap(d.views);
    for (DataView* v : vs) v->modelGone();
    for (t_jcolumn* c : d.columns) object_free(c);
    // Columns deleted earlier were kept in the retired list and are freed here with the current
    // ones. A column is in one list or the other, so none is freed twice.
    for (t_jcolumn* c : d.retired) object_free(c);
    if (d.redraw) qelem_free(d.redraw);
    for (t_jdv_section* s : d.sections) section_free(s);
    delete x->d_impl;
    // Clearing the pointer makes a second call return at the top. The memory of x itself is not
    // released here, since this is the class's free method.
    x->d_impl = nullptr;
}

KEL_API void jdataview_setclient(t_jdataview* x, t_object* client) {
    if (x) D(x).client = client;
}
KEL_API t_object* jdataview_getclient(t_jdataview* x) { return x ? D(x).client : nullptr; }

// The new view hears the model's whole state in a fixed order, then a pending sort.
KEL_API void jdataview_patchervis(t_jdataview* x, t_object* pv, t_object* box) {
    if (!x || !s_factory) return;
    DataView* v = s_factory(x, pv, box);
    if (!v) return;
    const Names& n = names();
    _jdataview_impl& d = D(x);
    // Sent before patchervis, so the view knows about character-height fonts before it is shown.
    // The setter for this flag sends no notification, so the flag has to be set before the view is
    // made for this message to go out.
    if (d.usecharheightfont) v->handleNotification(x, n.usecharheight, nullptr);
    v->patchervis(pv);
    if (pv && zgetfn(pv, n.setcontainedcomponent)) object_method(pv, n.setcontainedcomponent, box, v->getContainedComponent());
    for (t_symbol* s : {n.rowheightchanged, n.fontnamechanged, n.fontsizechanged, n.canselectchanged, n.update,
                        n.keyfocuschanged, n.borderchanged})
        v->handleNotification(x, s, nullptr);
    // The view joins the list after it has caught up, so notifications sent through notify during
    // the steps above do not reach it half set up.
    d.views.push_back(v);
    // Scroll bar visibility is passed on just when jdataview_setscrollvisible has been called;
    // otherwise the view keeps its own default.
    if (d.scrollset) v->setScrollBarsShown(d.vbar != 0, d.hbar != 0);
    if (d.pendingsort) {
        t_jcolumn* c = d.pendingsort;
        // Cleared before the view is told, so a sort requested from inside the handler is not
        // wiped out afterwards, and later views do not receive the same request again.
        d.pendingsort = nullptr;
        v->handleNotification(x, n.sortcolumn, c);
    }
}

KEL_API long jdataview_patcherinvis(t_jdataview* x, t_object* pv) {
    if (!x) return 0;
    DataView* v = view_for(x, pv);
    if (!v) return 0;
    auto& vs = D(x).views;
    // The view is taken off the list before it is told, so notifications sent while it closes skip
    // it. The find cannot miss, because view_for took v from this same list. The result is 1 when
    // a view was closed and 0 when none matched.
    vs.erase(std::find(vs.begin(), vs.end(), v));
    v->patcherinvis(pv);
    return 1;
}

KEL_API void jdataview_obscuring(t_jdataview* x, t_object* pv) {
    if (DataView* v = x ? view_for(x, pv) : nullptr) v->obscuring();
}
KEL_API void jdataview_repaintforview(t_jdataview* x, t_object* pv) {
    if (DataView* v = x ? view_for(x, pv) : nullptr) v->repaintView();
}
KEL_API void jdataview_notifycomponents(t_jdataview* x, t_symbol* s, void* data) {
    if (x && s) notify(x, s, data);
}
KEL_API void jdataview_show_hidden_columns(t_jdataview* x) {
    if (x) notify(x, names().showallcolumns, nullptr);
}

// Turns names into the numeric form that notifications carry. An unknown column gives -1, but an
// unknown row gives index 0 in the default section, because that is what jdataview_row2id answers;
// callers that must tell the difference check with row_in_section.
KEL_API void jdataview_celldesc(t_jdataview* x, t_symbol* colname, void* row, t_celldesc* desc) {
    if (!x || !desc) return;
    t_jcolumn* c = jdataview_getnamedcolumn(x, colname);
    desc->column = c ? c->c_id : -1;
    desc->row = jdataview_row2id(x, row, &desc->section);
    desc->value = 0;
}

KEL_API long jdataview_containersize(t_jdataview* x, t_object* box, double* width, double* height, double newwidth,
                                     double newheight) {
    if (!x) return 0;
    _jdataview_impl& d = D(x);
    if (!d.autosizeright && !d.autosizebottom) return 0;
    static t_symbol* const change = gensym("containersizechange");
    // A box that has its own containersizechange method decides the size and the return value.
    // Otherwise the new container size is used directly in the directions that are set to follow
    // it, and the other dimension is left as the caller had it.
    if (method m = box ? zgetfn(box, change) : nullptr)
        return (long)(intptr_t)((void* (*)(t_object*, double*, double*, long, long, double, double))m)(
            box, width, height, d.autosizeright, d.autosizebottom, newwidth, newheight);
    if (d.autosizeright && width) *width = newwidth;
    if (d.autosizebottom && height) *height = newheight;
    return 1;
}

// Keeps the box's top left corner and moves its right or bottom edge to the container's. A box at
// x 20 in a container that becomes 500 wide gets width 480. A direction without autosize keeps its
// current size, and its out parameter is not written.
KEL_API long jdataview_containersizechange(t_object* box, double* width, double* height, long autosizeright,
                                           long autosizebottom, double newwidth, double newheight) {
    if (!box) return 0;
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)box, &r);
    double w = r.width, h = r.height;
    if (autosizeright) {
        w = newwidth - r.x;
        if (width) *width = w;
    }
    if (autosizebottom) {
        h = newheight - r.y;
        if (height) *height = h;
    }
    jbox_set_patching_size((t_jbox*)box, w, h);
    return 1;
}

// ---- settings ----

namespace {

// Two rules hold for settings stored through here: setting the present value again is silent,
// which also ends any loop where a handler sets the value back, and the field is written before
// the notification, so handlers that read the model see the new value. A null note stores without
// telling anyone.
template <class T> void store(t_jdataview* x, T& field, T value, t_symbol* note) {
    if (field == value) return;
    field = value;
    if (note) notify(x, note, nullptr);
}
// Normalises before comparing: with the flag at 1, a call with way 5 also means 1 and sends
// nothing. Without this, different non-zero values would count as changes.
void store_flag(t_jdataview* x, char& field, long way, t_symbol* note = nullptr) {
    store<char>(x, field, way ? 1 : 0, note);
}
bool same_colour(const t_jrgba& a, const t_jrgba& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}
// A null colour is ignored rather than taken as a reset. The comparison is exact in all four
// components, so the smallest difference counts as a change.
void store_colour(t_jdataview* x, t_jrgba& field, const t_jrgba* c, t_symbol* note) {
    if (!c || same_colour(field, *c)) return;
    field = *c;
    if (note) notify(x, note, nullptr);
}

} // namespace

#define KEL_DV_FLAG_GET(name, field) \
    KEL_API long jdataview_get##name(t_jdataview* x) { return x ? (long)D(x).field : 0; }
// The note argument is evaluated inside the generated function, on each call. Flags generated with
// nullptr are stored silently, so a view that is already open sees the change when it next reads
// the model, not at the moment of the call.
#define KEL_DV_FLAG_SET(name, field, note) \
    KEL_API void jdataview_set##name(t_jdataview* x, long way) { \
        if (x) store_flag(x, D(x).field, way, note); \
    }

KEL_API void jdataview_setheight(t_jdataview* x, long height) {
    // Kept as a double although it is set as a long; jdataview_getheight cuts it back to a whole
    // number.
    if (x) store<double>(x, D(x).rowheight, (double)height, names().rowheightchanged);
}
KEL_API long jdataview_getheight(t_jdataview* x) { return x ? (long)D(x).rowheight : 0; }
KEL_API void jdataview_setcolumnheaderheight(t_jdataview* x, double height) {
    if (x) store<double>(x, D(x).headerheight, height, names().columnheaderheightchanged);
}
KEL_API double jdataview_getcolumnheaderheight(t_jdataview* x) { return x ? D(x).headerheight : 0; }
KEL_API void jdataview_setrowcolor1(t_jdataview* x, t_jrgba* c) {
    if (x) store_colour(x, x->d_rowcolor1, c, names().rowcolorchanged);
}
KEL_API void jdataview_setrowcolor2(t_jdataview* x, t_jrgba* c) {
    if (x) store_colour(x, x->d_rowcolor2, c, names().rowcolorchanged);
}
KEL_API void jdataview_setselectcolor(t_jdataview* x, t_jrgba* c) {
    if (x) store_colour(x, x->d_selectcolor, c, names().rowcolorchanged);
}
KEL_API void jdataview_getselectcolor(t_jdataview* x, t_jrgba* c) {
    if (x && c) *c = x->d_selectcolor;
}
KEL_API void jdataview_setbordercolor(t_jdataview* x, t_jrgba* c) {
    if (!x || !c) return;
    // The first call must go through even if the colour equals what the field already holds,
    // because it also switches the border colour from unset to set. After that, repeating the same
    // colour is silent.
    if (D(x).bordercolorset && same_colour(x->d_bordercolor, *c)) return;
    D(x).bordercolorset = 1;
    x->d_bordercolor = *c;
    notify(x, names().borderchanged, nullptr);
}
// Returns 0 and leaves *c untouched until a border colour has been set, so the caller can fill in
// its own default first and ignore the result.
KEL_API long jdataview_getbordercolor(t_jdataview* x, t_jrgba* c) {
    if (!x || !D(x).bordercolorset) return 0;
    if (c) *c = x->d_bordercolor;
    return 1;
}
KEL_API void jdataview_setborderthickness(t_jdataview* x, long t) {
    if (x) store<long>(x, D(x).borderthickness, t, names().borderchanged);
}
KEL_API long jdataview_getborderthickness(t_jdataview* x) { return x ? D(x).borderthickness : 0; }
KEL_DV_FLAG_SET(keyfocusable, keyfocusable, names().keyfocuschanged)
KEL_DV_FLAG_GET(keyfocusable, keyfocusable)
KEL_DV_FLAG_SET(canselectmultiple, canselectmultiple, names().canselectchanged)
KEL_DV_FLAG_GET(canselectmultiple, canselectmultiple)
KEL_API void jdataview_setfontname(t_jdataview* x, t_symbol* name) {
    if (x && name) store<t_symbol*>(x, D(x).fontname, name, names().fontnamechanged);
}
KEL_API t_symbol* jdataview_getfontname(t_jdataview* x) { return x ? D(x).fontname : nullptr; }
KEL_API void jdataview_setfontsize(t_jdataview* x, double size) {
    if (x) store<double>(x, D(x).fontsize, size, names().fontsizechanged);
}
KEL_API double jdataview_getfontsize(t_jdataview* x) { return x ? D(x).fontsize : 0; }
KEL_DV_FLAG_SET(usegradient, usegradient, nullptr)
KEL_DV_FLAG_GET(usegradient, usegradient)
KEL_DV_FLAG_SET(autosizeright, autosizeright, nullptr)
KEL_DV_FLAG_GET(autosizeright, autosizeright)
KEL_DV_FLAG_SET(autosizebottom, autosizebottom, nullptr)
KEL_DV_FLAG_GET(autosizebottom, autosizebottom)
KEL_DV_FLAG_SET(autosizerightcolumn, autosizerightcolumn, nullptr)
KEL_DV_FLAG_GET(autosizerightcolumn, autosizerightcolumn)
KEL_DV_FLAG_SET(dragenabled, dragenabled, nullptr)
KEL_DV_FLAG_GET(dragenabled, dragenabled)
KEL_DV_FLAG_SET(drawgrid, drawgrid, nullptr)
KEL_DV_FLAG_GET(drawgrid, drawgrid)
KEL_DV_FLAG_SET(usesystemfont, usesystemfont, nullptr)
KEL_DV_FLAG_GET(usesystemfont, usesystemfont)
KEL_DV_FLAG_SET(usecharheightfont, usecharheightfont, nullptr)
KEL_DV_FLAG_GET(usecharheightfont, usecharheightfont)
KEL_DV_FLAG_SET(customselectcolor, customselectcolor, nullptr)
KEL_DV_FLAG_GET(customselectcolor, customselectcolor)
KEL_DV_FLAG_SET(paintcellseparator, paintcellseparator, nullptr)
KEL_DV_FLAG_GET(paintcellseparator, paintcellseparator)
KEL_DV_FLAG_SET(headersolidcolor, headersolidcolor, nullptr)
KEL_DV_FLAG_GET(headersolidcolor, headersolidcolor)
KEL_DV_FLAG_SET(drawheadertopline, drawheadertopline, nullptr)
KEL_DV_FLAG_GET(drawheadertopline, drawheadertopline)
KEL_DV_FLAG_SET(drawheaderbottomline, drawheaderbottomline, nullptr)
KEL_DV_FLAG_GET(drawheaderbottomline, drawheaderbottomline)
KEL_DV_FLAG_SET(overridefocus, overridefocus, nullptr)
KEL_DV_FLAG_GET(enabledeletekey, enabledeletekey)
KEL_API long jdataview_getinset(t_jdataview* x) { return x ? D(x).inset : 0; }
KEL_API void jdataview_setheadertextcolor(t_jdataview* x, t_jrgba* c) {
    if (x) store_colour(x, x->d_headertextcolor, c, nullptr);
}
KEL_API void jdataview_getheadertextcolor(t_jdataview* x, t_jrgba* c) {
    if (x && c) *c = x->d_headertextcolor;
}
KEL_API void jdataview_getheaderbgcolor(t_jdataview* x, t_jrgba* c) {
    if (x && c) *c = x->d_headerbgcolor;
}
KEL_API void jdataview_setrowinset(t_jdataview* x, long top, long bottom) {
    if (!x) return;
    D(x).rowinset[0] = top;
    D(x).rowinset[1] = bottom;
}
KEL_API void jdataview_getrowinset(t_jdataview* x, long* top, long* bottom) {
    if (!x) return;
    if (top) *top = D(x).rowinset[0];
    if (bottom) *bottom = D(x).rowinset[1];
}
KEL_API void jdataview_setcontext(t_jdataview* x, t_object* context) {
    if (x) D(x).context = context;
}
KEL_API t_object* jdataview_getcontext(t_jdataview* x) { return x ? D(x).context : nullptr; }
KEL_API void jdataview_setcolumnheadercluemsg(t_jdataview* x, t_symbol* msg) {
    if (x) D(x).headercluemsg = msg;
}
KEL_API void jdataview_setsearchcolumn(t_jdataview* x, t_jcolumn* col) {
    if (x) D(x).searchcolumn = col;
}
KEL_API void jdataview_setreturnkeycolumn(t_jdataview* x, t_jcolumn* col) {
    if (x) D(x).returnkeycolumn = col;
}
KEL_API t_jcolumn* jdataview_getreturnkeycolumn(t_jdataview* x) { return x ? D(x).returnkeycolumn : nullptr; }

KEL_API void jdataview_setscrollvisible(t_jdataview* x, long vertical, long horizontal) {
    if (!x) return;
    _jdataview_impl& d = D(x);
    d.vbar = vertical ? 1 : 0;
    d.hbar = horizontal ? 1 : 0;
    // Remembers that a choice was made, so that jdataview_patchervis applies it to views created
    // later. Unlike the simple flags there is no check for an unchanged value: the open views are
    // told on each call.
    d.scrollset = 1;
    for (DataView* v : d.views) v->setScrollBarsShown(d.vbar != 0, d.hbar != 0);
}

KEL_API void jdataview_getrowcolor(t_jdataview* x, void* row, long parity, t_jrgba* c) {
    if (!x || !c) return;
    static t_symbol* const getrowcolor = gensym("getrowcolor");
    t_object* client = D(x).client;
    // A client with a getrowcolor method takes over completely, and the model's own colours are
    // then not written first. Without one, non-zero parity picks rowcolor1 and zero picks
    // rowcolor2.
    if (method m = client ? zgetfn(client, getrowcolor) : nullptr) {
        ((void* (*)(t_object*, void*, long, t_jrgba*))m)(client, row, parity, c);
        return;
    }
    *c = parity ? x->d_rowcolor1 : x->d_rowcolor2;
}

KEL_API long jdataview_colorbycell(t_jdataview* x) {
    static t_symbol* const getcellcolor = gensym("getcellcolor");
    return x && D(x).client && zgetfn(D(x).client, getcellcolor) ? 1 : 0;
}

// Writes nothing itself: without a client method *c keeps what the caller put in it. Fill it with
// the row colour first, or ask jdataview_colorbycell whether cells have colours of their own.
KEL_API void jdataview_getcellcolor(t_jdataview* x, t_symbol* colname, void* row, long parity, t_jrgba* c) {
    static t_symbol* const getcellcolor = gensym("getcellcolor");
    t_object* client = x ? D(x).client : nullptr;
    if (method m = client ? zgetfn(client, getcellcolor) : nullptr)
        ((void* (*)(t_object*, t_symbol*, void*, long, t_jrgba*))m)(client, colname, row, parity, c);
}

// ---- sections ----

KEL_API t_jdv_section* jdataview_newsection(t_jdataview* x, const char* name, void* assoc, t_jsurface* icon, char open,
                                            char headervisible) {
    if (!x) return nullptr;
    t_jdv_section* s = section_make(name, assoc, icon, open, headervisible);
    // No notification is sent for the new section; the views hear of a change when rows are added
    // to it. The model owns the section, and the returned pointer is valid until jdataview_clear
    // or the model's end.
    if (s) D(x).sections.push_back(s);
    return s;
}
KEL_API long jdataview_numsections(t_jdataview* x) { return x ? (long)D(x).sections.size() : 0; }
KEL_API t_jdv_section* jdataview_getnthsection(t_jdataview* x, long index) {
    if (!x || index < 0 || (size_t)index >= D(x).sections.size()) return nullptr;
    return D(x).sections[(size_t)index];
}
KEL_API long jdataview_section_isopen(t_jdataview*, t_jdv_section* s) { return s ? s->open : 0; }
KEL_API long jdataview_section_headervisible(t_jdataview*, t_jdv_section* s) { return s ? s->headervisible : 0; }
KEL_API t_symbol* jdataview_section_getname(t_jdataview*, t_jdv_section* s) { return s ? s->name : nullptr; }
KEL_API t_jsurface* jdataview_section_geticon(t_jdataview*, t_jdv_section* s) { return s ? s->icon : nullptr; }
KEL_API long jdataview_section_getnumrows(t_jdataview*, t_jdv_section* s) { return s ? indexmap_getsize(s->rows) : 0; }

// The selection survives a section opening or closing: each row is selected again.
KEL_API void jdataview_section_setopen(t_jdataview* x, t_jdv_section* s, long way) {
    if (!x || !s) return;
    char open = way ? 1 : 0;
    if (s->open == open) return;
    DataView* v = first_view(x);
    // Taken before the flag changes, and as section and row references rather than positions on
    // screen, since those shift when a section opens or closes.
    std::vector<RowRef> selected = v ? v->getSelection() : std::vector<RowRef>{};
    s->open = open;
    notify(x, names().numrowschanged, nullptr);
    // Looked up again because handling the notification may have closed the view that was first
    // before.
    v = first_view(x);
    if (!v || selected.empty()) return;
    v->deselectAll();
    for (const RowRef& r : selected) {
        long i = 0;
        // section_of comes first because a handler may have removed the section, and
        // row_in_section must not read a freed one. Rows that have gone are skipped. Passing false
        // adds to the selection, which was emptied just above, so the rows build up one after
        // another.
        if (section_of(x, r.section) && row_in_section(r.section, r.row, &i)) v->selectSectionRow(r.section, i, false);
    }
}

// Hands the caller a new block with one byte per section, in section order. Open, closed, open
// gives 1, 0, 1 and a final 0. A closed section is itself a 0 byte, so the length has to come from
// jdataview_numsections and not from looking for the terminator.
KEL_API void jdataview_getsectionopenness(t_jdataview* x, char** state) {
    if (!state) return;
    *state = nullptr;
    if (!x) return;
    auto& ss = D(x).sections;
    *state = (char*)sysmem_newptrclear((long)ss.size() + 1);
    if (!*state) return;
    for (size_t i = 0; i < ss.size(); ++i) (*state)[i] = ss[i]->open;
}

KEL_API void jdataview_setsectionopenness(t_jdataview* x, char* state) {
    if (!x || !state) return;
    // Works on a copy of the list because each section that changes sends a notification. The
    // state array needs at least one byte per section, as jdataview_getsectionopenness returns it;
    // there is no length to check it against.
    std::vector<t_jdv_section*> ss = D(x).sections;
    for (size_t i = 0; i < ss.size(); ++i) jdataview_section_setopen(x, ss[i], state[i]);
}

KEL_API void jdataview_scrolltosection(t_jdataview* x, t_jdv_section* s) {
    if (!x || !s) return;
    for (DataView* v : D(x).views) v->scrollToSectionHeader(s);
}
KEL_API void jdataview_scrolltotop(t_jdataview* x) {
    if (x) jdataview_scrolltosection(x, default_section(x));
}

// ---- rows ----

KEL_API void jdataview_addrow(t_jdataview* x, void* row) {
    if (x) jdataview_addrowtosection(x, default_section(x), row);
}
KEL_API void jdataview_addrows(t_jdataview* x, long count, void** rows) {
    if (x) jdataview_addrowstosection(x, default_section(x), count, rows);
}
KEL_API void jdataview_addrowtosection(t_jdataview* x, t_jdv_section* s, void* row) {
    if (!x || !s) return;
    indexmap_append(s->rows, row);
    notify(x, names().numrowschanged, nullptr);
}
KEL_API void jdataview_addrowstosection(t_jdataview* x, t_jdv_section* s, long count, void** rows) {
    // A count of zero is accepted even with a null array, and still notifies. The views are told
    // once after the whole batch, so adding 1000 rows here costs one notification, where
    // jdataview_addrow would send 1000.
    if (!x || !s || count < 0 || (count && !rows)) return;
    for (long i = 0; i < count; ++i) indexmap_append(s->rows, rows[i]);
    notify(x, names().numrowschanged, nullptr);
}
KEL_API void jdataview_insertrow(t_jdataview* x, long index, void* row) {
    if (!x) return;
    // The index counts within the default section, not over the whole table, and is handed to the
    // map without a range check here.
    indexmap_insert(default_section(x)->rows, index, row);
    notify(x, names().numrowschanged, nullptr);
}
KEL_API void jdataview_deleterow(t_jdataview* x, void* row) {
    if (!x) return;
    drop_search_cache(x);
    // Looks in the default section alone; rows of other sections are removed with
    // jdataview_deleterowsfromsection.
    indexmap_delete(default_section(x)->rows, row);
    notify(x, names().numrowschanged, nullptr);
}
KEL_API void jdataview_deleterows(t_jdataview* x, long count, void** rows) {
    if (x) jdataview_deleterowsfromsection(x, default_section(x), count, rows);
}
KEL_API void jdataview_deleterowsfromsection(t_jdataview* x, t_jdv_section* s, long count, void** rows) {
    if (!x || !s) return;
    drop_search_cache(x);
    indexmap_delete_multi(s->rows, count, rows);
    notify(x, names().numrowschanged, nullptr);
}

// Each selected row leaves its own section: a selection across sections never takes
// rows of another section that share a position or a reference.
KEL_API void jdataview_deleteselectedrows(t_jdataview* x) {
    DataView* v = x ? first_view(x) : nullptr;
    if (!v) return;
    // The selection is that of the first view, copied up front because the loop below changes the
    // rows it refers to. For example, with rows 2 and 5 selected in one section and row 2 in
    // another, two separate batches are deleted, one from each map.
    std::vector<RowRef> sel = v->getSelection();
    if (sel.empty()) return;
    drop_search_cache(x);
    for (t_jdv_section* s : D(x).sections) {
        std::vector<void*> rows;
        for (const RowRef& r : sel)
            if (r.section == s) rows.push_back(r.row);
        if (!rows.empty()) indexmap_delete_multi(s->rows, (long)rows.size(), rows.data());
    }
    // Clears the first view's selection before the new row count goes out, so its handler does not
    // meet a selection that still names deleted rows.
    v->deselectAll();
    notify(x, names().numrowschanged, nullptr);
}

KEL_API void jdataview_clear(t_jdataview* x) {
    if (!x) return;
    drop_search_cache(x);
    auto& ss = D(x).sections;
    for (t_jdv_section* s : ss) indexmap_clear(s->rows);
    // Starts at 1 because the default section stays, emptied, for the calls that rely on
    // default_section. Pointers to the other sections are invalid from here on, and so is anything
    // a caller kept from jdataview_newsection.
    for (size_t i = 1; i < ss.size(); ++i) section_free(ss[i]);
    ss.resize(1);
    notify(x, names().numrowschanged, nullptr);
}

// Counts what the sections hold, rows in closed sections included, so the total can be larger than
// what a view shows.
KEL_API long jdataview_getnumrows(t_jdataview* x) {
    long n = 0;
    if (x)
        for (t_jdv_section* s : D(x).sections) n += indexmap_getsize(s->rows);
    return n;
}

// Returns the position inside the section that holds the row, not a position in the whole table. A
// row found nowhere also returns 0, with the default section, so the result alone cannot prove
// that the row exists. If two sections hold the same reference, the earlier one wins.
KEL_API long jdataview_row2id(t_jdataview* x, void* row, t_jdv_section** section) {
    if (!x) {
        if (section) *section = nullptr;
        return 0;
    }
    for (t_jdv_section* s : D(x).sections) {
        long i = 0;
        if (indexmap_indexfromdata(s->rows, row, &i) == KEL_ERR_NONE) {
            if (section) *section = s;
            return i;
        }
    }
    if (section) *section = default_section(x);
    return 0;
}

KEL_EXTERN_C void* jdataview_id2row(t_jdataview* x, t_jdv_section* s, long index) {
    if (!x || !s) return nullptr;
    return indexmap_datafromindex(s->rows, index);
}

KEL_EXTERN_C void** jdataview_getallrows(t_jdataview* x) {
    DataView* v = x ? first_view(x) : nullptr;
    if (!v) return nullptr;
    return row_array(v->getRowsForSection(D(x).sections.back()));
}

// The rows come from the first view rather than from the section's map, so without a view the
// result is null and the count 0. The count is set even if the array cannot be allocated, so test
// the pointer before using it.
KEL_API void** jdataview_section_getallrows(t_jdataview* x, t_jdv_section* s, long* count) {
    if (count) *count = 0;
    DataView* v = x && s ? first_view(x) : nullptr;
    if (!v) return nullptr;
    std::vector<void*> rows = v->getRowsForSection(s);
    if (count) *count = (long)rows.size();
    return row_array(rows);
}

KEL_API t_object* jdataview_getrowobject(t_jdataview* x, void* row) {
    static t_symbol* const getrowobject = gensym("getrowobject");
    t_object* client = x ? D(x).client : nullptr;
    method m = client ? zgetfn(client, getrowobject) : nullptr;
    return m ? (t_object*)((void* (*)(t_object*, void*))m)(client, row) : nullptr;
}

// ---- columns ----

namespace {
t_jcolumn* add_column(t_jdataview* x, t_symbol* name, t_symbol* before, bool hidden) {
    if (!x || !name) return nullptr;
    _jdataview_impl& d = D(x);
    t_jcolumn* c = jcolumn_make(x, name, before, hidden);
    if (!c) return nullptr;
    // A second column with the same name replaces the first in this lookup, though both stay in
    // the column list and under their own ids.
    d.byname[name] = c;
    d.byid[c->c_id] = c;
    // The end is the default place, used when before is null or names no column. With columns a,
    // b, c, adding d before b gives a, d, b, c.
    auto at = d.columns.end();
    if (before)
        for (auto it = d.columns.begin(); it != d.columns.end(); ++it)
            if ((*it)->c_name == before) {
                at = it;
                break;
            }
    d.columns.insert(at, c);
    // Sent when the column is in the list and both lookups, so a handler can already find it by
    // name or id.
    notify(x, hidden ? names().columnadded_hidden : names().columnadded, c);
    return c;
}
} // namespace

KEL_API t_jcolumn* jdataview_addcolumn(t_jdataview* x, t_symbol* name, t_symbol* before) {
    return add_column(x, name, before, false);
}
KEL_API t_jcolumn* jdataview_addcolumn_hidden(t_jdataview* x, t_symbol* name, t_symbol* before) {
    return add_column(x, name, before, true);
}

KEL_API void jdataview_deletecolumn(t_jdataview* x, t_jcolumn* col) {
    if (!x || !col) return;
    _jdataview_impl& d = D(x);
    auto it = std::find(d.columns.begin(), d.columns.end(), col);
    if (it == d.columns.end()) return;
    // The views are told while the column can still be looked up, so they can use its name and id
    // to clean up.
    notify(x, names().columndeleted, col);
    // The position is searched for again because a handler may have added or deleted columns,
    // which invalidates the iterator. If a handler deleted this very column, there is nothing left
    // to do.
    it = std::find(d.columns.begin(), d.columns.end(), col);
    if (it == d.columns.end()) return;
    d.columns.erase(it);
    auto n = d.byname.find(col->c_name);
    // The entry goes just when it points to this column: a later column of the same name may have
    // taken it over and must stay reachable.
    if (n != d.byname.end() && n->second == col) d.byname.erase(n);
    d.byid.erase(col->c_id);
    // Clears the roles that point at this column, so that a view made later is not asked to sort
    // by a deleted column and the getters do not return it.
    for (t_jcolumn** p : {&d.searchcolumn, &d.returnkeycolumn, &d.pendingsort})
        if (*p == col) *p = nullptr;
    // The column is not freed yet but kept until jdataview_free, so a pointer still held by a
    // caller or a handler further up the stack refers to valid memory.
    d.retired.push_back(col);
}

KEL_API t_jcolumn* jdataview_getnamedcolumn(t_jdataview* x, t_symbol* name) {
    if (!x || !name) return nullptr;
    auto it = D(x).byname.find(name);
    return it == D(x).byname.end() ? nullptr : it->second;
}
KEL_EXTERN_C t_jcolumn* jdataview_id2column(t_jdataview* x, long id) {
    if (!x) return nullptr;
    auto it = D(x).byid.find(id);
    return it == D(x).byid.end() ? nullptr : it->second;
}
// With a view open, the index follows the column order that view reports. Without one, or when the
// view gives no positive id, it falls back to the model's own order. The two can differ, and
// jdataview_colname2index uses the model's order.
KEL_API t_jcolumn* jdataview_getnthcolumn(t_jdataview* x, long index) {
    if (!x) return nullptr;
    if (DataView* v = first_view(x)) {
        long id = v->getColumnIdOfIndex(index);
        if (id > 0) return jdataview_id2column(x, id);
    }
    if (index < 0 || (size_t)index >= D(x).columns.size()) return nullptr;
    return D(x).columns[(size_t)index];
}
KEL_API long jdataview_getnumcolumns(t_jdataview* x) { return x ? (long)D(x).columns.size() : 0; }
KEL_API t_symbol* jdataview_id2colname(t_jdataview* x, long id) {
    t_jcolumn* c = jdataview_id2column(x, id);
    return c ? c->c_name : nullptr;
}
KEL_EXTERN_C long jdataview_colname2id(t_jdataview* x, t_symbol* name) {
    t_jcolumn* c = jdataview_getnamedcolumn(x, name);
    return c ? c->c_id : -1;
}
KEL_EXTERN_C long jdataview_colname2index(t_jdataview* x, t_symbol* name) {
    if (!x || !name) return -1;
    auto& cs = D(x).columns;
    for (size_t i = 0; i < cs.size(); ++i)
        if (cs[i]->c_name == name) return (long)i;
    return -1;
}

// The out pointer is replaced by a new dictionary even when there is no model or view, in which
// case it stays empty. The caller owns it.
KEL_API void jdataview_savecolumnwidths(t_jdataview* x, t_dictionary** d) {
    if (!d) return;
    *d = dictionary_new();
    if (DataView* v = x && *d ? first_view(x) : nullptr) v->appendColumnInfo(*d);
}

KEL_API void jdataview_restorecolumnwidths(t_jdataview* x, t_dictionary* d) {
    if (!x || !d) return;
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(d, &n, &keys) != KEL_ERR_NONE || !keys) return;
    for (long i = 0; i < n; ++i) {
        t_jcolumn* c = jdataview_getnamedcolumn(x, keys[i]);
        t_atom_long w = 0;
        // Keys that name no present column, or whose value cannot be read as a whole number, are
        // skipped, so a dictionary saved with other columns can be applied.
        if (!c || dictionary_getlong(d, keys[i], &w) != KEL_ERR_NONE) continue;
        // A width of 0 stands for a hidden column: the column is hidden and its own width left
        // alone. Any other value shows the column first and then sets its width.
        if (w == 0) {
            jcolumn_setvisible(c, 0);
        } else {
            jcolumn_setvisible(c, 1);
            jcolumn_setwidth(c, (long)w);
        }
    }
    dictionary_freekeys(d, n, keys);
}

// ---- selection, scrolling, editing ----

KEL_EXTERN_C void** jdataview_getselectedrows(t_jdataview* x) {
    DataView* v = x ? first_view(x) : nullptr;
    if (!v) return nullptr;
    std::vector<RowRef> sel = v->getSelection();
    // No selection gives null, not an empty array, so callers need a single test. Otherwise the
    // caller owns the null-terminated array.
    if (sel.empty()) return nullptr;
    std::vector<void*> rows;
    rows.reserve(sel.size());
    for (const RowRef& r : sel) rows.push_back(r.row);
    return row_array(rows);
}

KEL_API long jdataview_selectedrowcount(t_jdataview* x) {
    DataView* v = x ? first_view(x) : nullptr;
    return v ? v->getNumSelectedRows() : 0;
}

// A row the model does not hold selects nothing (rather than the first row).
KEL_API void jdataview_selectrow(t_jdataview* x, void* row, long deselectothers) {
    DataView* v = x ? first_view(x) : nullptr;
    if (!v) return;
    if (!row) {
        v->deselectAll();
        return;
    }
    // Sections are tried in order and the search stops at the first that holds the row, so a
    // reference present in two sections is selected once, in the earlier one.
    for (t_jdv_section* s : D(x).sections) {
        long i = 0;
        if (row_in_section(s, row, &i)) {
            v->selectSectionRow(s, i, deselectothers != 0);
            return;
        }
    }
}

KEL_EXTERN_C void jdataview_selectnone(t_jdataview* x) {
    if (DataView* v = x ? first_view(x) : nullptr) v->deselectAll();
}

// Tells the views first and calls jdataview_selected afterwards, so whatever that does runs when
// the views have already handled the selection.
KEL_API void jdataview_selectcell(t_jdataview* x, t_symbol* colname, void* row) {
    if (!x) return;
    t_celldesc desc{};
    jdataview_celldesc(x, colname, row, &desc);
    notify(x, names().selectcell, &desc);
    jdataview_selected(x, colname, row);
}

KEL_API void jdataview_selectcellinview(t_jdataview* x, t_object* pv, t_symbol* colname, void* row) {
    if (!x) return;
    if (DataView* v = view_for(x, pv)) {
        t_jdv_section* s = nullptr;
        long i = jdataview_row2id(x, row, &s);
        // Needed because jdataview_row2id answers position 0 of the default section for an unknown
        // row; without this check such a row would select the first one.
        if (row_in_section(s, row, nullptr)) v->selectSectionRow(s, i, true);
    }
    jdataview_selectcell(x, colname, row);
}

KEL_API void jdataview_showrow(t_jdataview* x, void* row) {
    if (x) notify(x, names().showrow, row);
}

KEL_API void jdataview_forcecellvisible(t_jdataview* x, t_symbol* colname, void* row) {
    if (!x) return;
    t_jdv_section* s = nullptr;
    long i = jdataview_row2id(x, row, &s);
    long id = jdataview_colname2id(x, colname);
    for (DataView* v : D(x).views) v->scrollToCell(id, s, i);
}

namespace {
// The model's identity and the cell's names travel; both are resolved when the call runs.
void editcell_later(void*, t_symbol*, short ac, t_atom* av) {
    // The four atoms are packed by jdataview_editcell in this order: model, serial, column name,
    // row. The first two are checked before anything else is used.
    if (ac < 4) return;
    auto* x = (t_jdataview*)atom_getobj(av);
    if (!is_live(x, (std::uint64_t)atom_getlong(av + 1))) return;
    t_celldesc desc{};
    // Looking up the cell this late means that rows or columns added or moved since the request
    // are taken into account.
    jdataview_celldesc(x, atom_getsym(av + 2), atom_getobj(av + 3), &desc);
    notify(x, names().editcell, &desc);
}
} // namespace

KEL_API void jdataview_editcell(t_jdataview* x, t_symbol* colname, void* row) {
    if (!x) return;
    t_atom av[4];
    atom_setobj(av, x);
    atom_setlong(av + 1, (t_atom_long)D(x).serial);
    atom_setsym(av + 2, colname ? colname : names().empty);
    atom_setobj(av + 3, row);
    // Owned by the model: freeing it purges the call.
    schedule_defer(x, (method)editcell_later, 300, nullptr, 4, av);
}

namespace {
template <class F> auto edited_cell(t_jdataview* x, F f) -> decltype(f((DataView*)nullptr)) {
    DataView* v = x ? first_view(x) : nullptr;
    // Builds the default result of whatever type f returns: 0 for the text query and nothing for
    // cut, copy and paste, since an expression of type void may be returned from a void function.
    // The callers thus need no null check of their own.
    if (!v) return decltype(f(v))();
    return f(v);
}
} // namespace

KEL_API long jdataview_iscelltextselected(t_jdataview* x, long anyeditor) {
    return edited_cell(x, [anyeditor](DataView* v) { return v->isCellTextSelected(anyeditor != 0); });
}
KEL_API void jdataview_cellcut(t_jdataview* x) {
    edited_cell(x, [](DataView* v) { v->cellCut(); });
}
KEL_API void jdataview_cellcopy(t_jdataview* x) {
    edited_cell(x, [](DataView* v) { v->cellCopy(); });
}
KEL_API void jdataview_cellpaste(t_jdataview* x) {
    edited_cell(x, [](DataView* v) { v->cellPaste(); });
}

namespace {
long scroll_values(t_jdataview* x, bool horizontal, double* min, double* max, double* start, double* size) {
    DataView* v = x ? first_view(x) : nullptr;
    double a = 0, b = 0, c = 0, e = 0;
    // Returns -1 and leaves the out parameters untouched when there is no view or the view has no
    // values to give. On success it returns 0, and any out pointer may be null.
    if (!v || !v->getScrollValues(horizontal, a, b, c, e)) return -1;
    if (min) *min = a;
    if (max) *max = b;
    if (start) *start = c;
    if (size) *size = e;
    return 0;
}
} // namespace

KEL_API long jdataview_gethorizscrollvalues(t_jdataview* x, double* min, double* max, double* start, double* size) {
    return scroll_values(x, true, min, max, start, size);
}
KEL_API long jdataview_getvertscrollvalues(t_jdataview* x, double* min, double* max, double* start, double* size) {
    return scroll_values(x, false, min, max, start, size);
}
KEL_API void jdataview_sethorizscrollvalues(t_jdataview* x, double start, double size) {
    if (x)
        for (DataView* v : D(x).views) v->setScrollValues(true, start, size);
}
KEL_API void jdataview_setvertscrollvalues(t_jdataview* x, double start, double size) {
    if (x)
        for (DataView* v : D(x).views) v->setScrollValues(false, start, size);
}

KEL_API long jdataview_getsortcolumn(t_jdataview* x) {
    DataView* v = x ? first_view(x) : nullptr;
    return v ? v->getSortColumnId() : 0;
}

KEL_API void jdataview_sortcolumn(t_jdataview* x, t_symbol* colname, long fwd) {
    t_jcolumn* c = jdataview_getnamedcolumn(x, colname);
    if (!c) return;
    // The direction is stored on the column, so it travels with the request whether it is sent now
    // or kept for later.
    c->c_sortdirection = fwd ? 1 : 0;
    if (D(x).views.empty()) {
        // Without a view the request waits for jdataview_patchervis. There is one slot, so a later
        // request replaces an earlier one, and deleting the column cancels it.
        D(x).pendingsort = c;
        return;
    }
    notify(x, names().sortcolumn, c);
}

KEL_API void jdataview_resort(t_jdataview* x) {
    if (x) notify(x, names().resort, nullptr);
}

// ---- redraws ----

namespace {

// Runs on the main thread: the model may have gone, or lost the row, meanwhile.
void jdataview_dfn(void*, t_symbol* what, short ac, t_atom* av) {
    if (ac < 3) return;
    auto* x = (t_jdataview*)atom_getobj(av);
    if (!is_live(x, (std::uint64_t)atom_getlong(av + 1))) return;
    const Names& n = names();
    if (what == n.rowchanged) {
        void* row = atom_getobj(av + 2);
        // The fields are row, column, section and value. Column -1 addresses the whole row, and
        // the null section doubles as the sign that no section held the row, in which case nothing
        // is sent.
        t_celldesc desc{-1, -1, nullptr, 0};
        for (t_jdv_section* s : D(x).sections)
            if (row_in_section(s, row, &desc.row)) {
                desc.section = s;
                break;
            }
        if (!desc.section) return;
        notify(x, n.rowchanged, &desc);
    } else if (what == n.columnchanged) {
        long id = jdataview_colname2id(x, atom_getsym(av + 2));
        // The column was deleted or never existed by that name, so its place is unknown and the
        // whole table is redrawn instead.
        if (id == -1) {
            notify(x, n.cellschanged, nullptr);
            return;
        }
        // Row -1 addresses the whole column; the section is filled in so that the description
        // carries a valid pointer.
        t_celldesc desc{-1, id, default_section(x), 0};
        notify(x, n.columnchanged, &desc);
    } else if (what == n.cellschanged) {
        // A cell redraw asked off the main thread: its row is looked up here.
        void* row = atom_getobj(av + 2);
        t_jdv_section* s = nullptr;
        jdataview_row2id(x, row, &s);
        // Again tells a real row from the fallback of jdataview_row2id. A row in a closed section
        // is not on display, so it needs no redraw. The redraw goes through the queue element and
        // covers the visible cells, not just this one.
        if (row_in_section(s, row, nullptr) && s->open) qelem_set(D(x).redraw);
    }
}

// Packs model, serial and one subject, which is a row or a column name depending on what. Just the
// values are stored; the row and column are resolved when jdataview_dfn runs.
void defer_redraw(t_jdataview* x, t_symbol* what, t_atom third) {
    t_atom av[3];
    atom_setobj(av, x);
    atom_setlong(av + 1, (t_atom_long)D(x).serial);
    av[2] = third;
    // The call is queued with no owner, unlike the one in jdataview_editcell, so freeing the model
    // does not remove it. The serial check at the start of jdataview_dfn is what keeps it from
    // using a freed model.
    defer(nullptr, (method)jdataview_dfn, what, 3, av);
}

bool empty_name(t_symbol* s) { return !s || !*s->s_name; }

} // namespace

KEL_API void jdataview_redrawcell(t_jdataview* x, t_symbol* colname, void* row) {
    if (!x) return;
    // Without both a column and a row there is no single cell to check, so the whole table is
    // marked for redraw directly. In the other case the name serves just for this test and does
    // not travel with the request.
    if (empty_name(colname) || !row) {
        qelem_set(D(x).redraw);
        return;
    }
    t_atom a;
    atom_setobj(&a, row);
    defer_redraw(x, names().cellschanged, a);
}

KEL_API void jdataview_redrawrow(t_jdataview* x, void* row) {
    if (!x) return;
    if (!row) {
        qelem_set(D(x).redraw);
        return;
    }
    t_atom a;
    atom_setobj(&a, row);
    defer_redraw(x, names().rowchanged, a);
}

KEL_API void jdataview_redrawcolumn(t_jdataview* x, t_symbol* colname) {
    if (!x) return;
    if (empty_name(colname)) {
        qelem_set(D(x).redraw);
        return;
    }
    t_atom a;
    atom_setsym(&a, colname);
    defer_redraw(x, names().columnchanged, a);
}

KEL_API void jdataview_enablerow(t_jdataview* x, void* row, long way) {
    if (!x) return;
    t_celldesc desc{};
    desc.row = jdataview_row2id(x, row, &desc.section);
    // Column -1 marks the description as meaning the whole row. The enabled state goes out first
    // and the redraw second, so the row is drawn in its new state.
    desc.column = -1;
    desc.value = way;
    notify(x, names().rowenabled, &desc);
    notify(x, names().rowchanged, &desc);
}

KEL_API void jdataview_enablecell(t_jdataview* x, t_symbol* colname, void* row, long way) {
    if (!x) return;
    t_celldesc desc{};
    jdataview_celldesc(x, colname, row, &desc);
    // Set after jdataview_celldesc, which resets value to 0. The second notification carries no
    // cell, so it asks for a redraw of the cells in general.
    desc.value = way;
    notify(x, names().cellenabled, &desc);
    notify(x, names().cellschanged, nullptr);
}
