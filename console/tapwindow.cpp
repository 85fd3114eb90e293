// The Watchpoints window. Rows follow their watchpoints by notification; every change a
// menu makes to a watchpoint goes through its cord's "wiretap_info" in a transaction of
// the cord's patcher, so undo and the saved file agree with the table.
#include "console/kel_tapwindow.h"

#include "console/kel_wiretap.h"
#include "console/tapwindow_impl.h"
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_controller.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// The drawing layer comes with the toolkit: without it the badge is not painted.
#define KEL_WEAK KEL_EXTERN_C __attribute__((weak))
// Shows the program's wiretaps as a table in a patcher window of its own. The controller builds
// that patcher, puts one viewer box in it and keeps the column widths and window rectangle; the
// viewer holds a data view and one row object per wiretap. The data view asks the viewer for cell
// text, menus and painting by message name, and menu choices come back through the setvalue
// methods. One controller and one current viewer are held in statics. Classes must be registered
// before any of these objects is made, which tapcontroller_show sees to.
KEL_WEAK t_kel_err jgraphics_attr_setrgba(t_object* x, struct _attr* attr, long ac, t_atom* av);
KEL_WEAK void jgraphics_set_source_jrgba(t_jgraphics* g, const t_jrgba* rgba);
KEL_WEAK void jgraphics_ellipse(t_jgraphics* g, double x, double y, double width, double height);
KEL_WEAK void jgraphics_fill(t_jgraphics* g);
KEL_WEAK t_jfont* jfont_create(const char* family, long slant, long weight, double size);
KEL_WEAK void jfont_destroy(t_jfont* f);
KEL_WEAK t_jtextlayout* jtextlayout_withbgcolor(t_jgraphics* g, const t_jrgba* bgcolor);
KEL_WEAK void jtextlayout_set(t_jtextlayout* l, const char* utf8, t_jfont* font, double x, double y, double width,
                              double height, long justification, long flags);
KEL_WEAK void jtextlayout_settextcolor(t_jtextlayout* l, const t_jrgba* color);
KEL_WEAK void jtextlayout_draw(t_jtextlayout* l, t_jgraphics* g);
KEL_WEAK void jtextlayout_destroy(t_jtextlayout* l);

// One table row. It watches its wiretap without owning it, and the pointer to it becomes null once
// the wiretap announces that it is being freed.
struct _tapdisplay {
    t_object ob;
    t_object* tap;
    t_tapviewer* viewer;
    // Read once in tapdisplay_new, which puts an empty symbol in place of a missing one, so
    // getcelltext can use it without a null test.
    t_symbol* title;
};

// The box in the window. The data view may be null if it could not be made, hence the tests of it
// throughout.
struct _tapviewer {
    t_jbox box;
    double brgba[4];
    double frgba[4];
    double frgba2[4];
    t_jdataview* dv;
    // Owns the row objects; the data view is handed the same pointers, so a row has to leave both
    // before it is freed.
    std::vector<t_tapdisplay*>* rows;
    double rowheight;
};

// Ties the window together. It is attached to patcher and viewer to hear of their end, and frees
// neither of them itself.
struct _tapcontroller {
    t_object ob;
    t_tapviewer* viewer;
    t_object* patcher;
    // Owned. Holds the widths last read from the preference file or last saved, and is null when
    // there are none.
    t_dictionary* widths;
};

namespace {

t_class* s_tapdisplay_class = nullptr;
t_class* s_tapviewer_class = nullptr;
t_class* s_tapcontroller_class = nullptr;
t_tapviewer* s_tapviewer_instance = nullptr;
t_tapcontroller* s_tapcontroller_instance = nullptr;
// Where the next window opens. The preference setter writes it, and so does the closing of the
// patcher, which stores the view's last rectangle here.
double s_tapcontroller_defrect[4] = {300, 100, 380, 400};

// Scales 0 to 255 down to 0 to 1 with full opacity, so 235 becomes about 0.92.
constexpr t_jrgba rgb255(int r, int g, int b) { return {r / 255., g / 255., b / 255., 1}; }
const t_jrgba s_tapviewer_monitor = rgb255(235, 161, 88);
const t_jrgba s_tapviewer_post = rgb255(95, 173, 210);
const t_jrgba s_tapviewer_break = rgb255(221, 70, 82);
const t_jrgba s_tapviewer_disabled = rgb255(204, 219, 204);

constexpr const char* kWidthsFile = "tapwindow.kelpref";

t_symbol* S(const char* s) { return gensym(s); }
t_wiretap* tap_of(t_tapdisplay* r) { return r ? (t_wiretap*)r->tap : nullptr; }
t_tapdisplay* row_of(void* row) { return (t_tapdisplay*)row; }

// A null result is taken throughout as "the window is not open".
t_object* first_view(t_object* patcher) { return patcher ? jpatcher_getnthview((t_jpatcher*)patcher, 0) : nullptr; }

// ---- rows ----

void tapviewer_notify_freed(t_tapviewer* v, t_tapdisplay* r) {
    // The data view lets go of the row first, so that it holds no pointer to it when the row is
    // freed.
    if (v->dv) jdataview_deleterow(v->dv, r);
    auto& rows = *v->rows;
    rows.erase(std::remove(rows.begin(), rows.end(), r), rows.end());
    // The row is gone after this, so a caller must not touch it again.
    object_free(r);
}

void* tapdisplay_notify(t_tapdisplay* r, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // Notices from anything but the row's own wiretap are ignored.
    if (sender != r->tap) return nullptr;
    if (msg == S("free")) {
        r->tap = nullptr;   // going: nothing to detach from
        // This frees the row whose method is running; nothing after it may read r.
        tapviewer_notify_freed(r->viewer, r);
    } else if (msg == S("attr_modified") && data) {
        t_symbol* name = (t_symbol*)object_method((t_object*)data, S("getname"));
        // These two attributes stand for the whole row: redrawing it also asks again for the count
        // and history cells.
        if ((name == S("lastmessage") || name == S("flags")) && r->viewer->dv) jdataview_redrawrow(r->viewer->dv, r);
    }
    return nullptr;
}

void tapdisplay_free(t_tapdisplay* r) {
    // When the wiretap went first, tapdisplay_notify has already cleared the pointer and there is
    // nothing to detach.
    if (r->tap && object_valid(r->tap)) object_detach_byptr(r, r->tap);
    object_unregister(r);
}

t_tapdisplay* tapdisplay_new(t_object* tap, t_tapviewer* v) {
    auto* r = (t_tapdisplay*)object_alloc(s_tapdisplay_class);
    if (!r) return nullptr;
    r->tap = tap;
    r->viewer = v;
    // The title is that of the patcher holding the cord; a wiretap without a patcher gets an empty
    // one.
    t_object* p = wiretap_get_patcher((t_wiretap*)tap);
    r->title = p ? jpatcher_get_title((t_jpatcher*)p) : nullptr;
    // A patcher without a title of its own goes by its name, as its window does.
    if ((!r->title || !*r->title->s_name) && p) r->title = jpatcher_get_name((t_jpatcher*)p);
    if (!r->title) r->title = S("");
    // Registered under a name of its own; tapdisplay_free takes the registration back.
    object_register(S("nobox"), symbol_unique(), r);
    object_attach_byptr(r, tap);
    return r;
}

// The row enters the viewer's list before the data view hears of it. If the row cannot be made,
// neither changes.
void add_row(t_tapviewer* v, t_object* tap) {
    if (t_tapdisplay* r = tapdisplay_new(tap, v)) {
        v->rows->push_back(r);
        if (v->dv) jdataview_addrow(v->dv, r);
    }
}

// ---- the cord's undoable edit ----

void edit_cord(t_wiretap* w, const char* name, long number, long kind) {
    // Writes the pair of number and kind to the cord; the pair 0, 0 is what removal uses. Without
    // a valid cord, or a controller for its patcher, nothing is changed.
    auto* cord = (t_jbox*)wiretap_get_cord(w);
    t_object* patcher = wiretap_get_patcher(w);
    t_object* c = patcher ? jpatcher_get_controller((t_jpatcher*)patcher) : nullptr;
    if (!cord || !object_valid(cord) || !c) return;
    t_atom a[2];
    atom_setlong(a, number);
    atom_setlong(a + 1, kind);
    // The name is translated here, so callers pass the English text.
    jpatchercontroller_begintransaction(c, str_tr(name));
    jpatchercontroller_setattr(c, cord, S("wiretap_info"), 2, a);
    jpatchercontroller_endtransaction(c);
}

// Deferred: the row and its menu must not go while the menu's choice is being handled.
void remove_deferred(void*, t_symbol*, short ac, t_atom* av) {
    // The wiretap comes as an id and not as a pointer, so one that has gone by the time this runs
    // is simply not found.
    long id = ac > 0 ? (long)atom_getlong(av) : 0;
    for (t_wiretap* w = wiretap_next(nullptr); w; w = wiretap_next(w))
        if (wiretap_get_id(w) == id) {
            // The search must end with this edit: w may no longer exist afterwards, so stepping on
            // from it with wiretap_next would be wrong.
            edit_cord(w, "Remove Watchpoint", 0, 0);
            return;
        }
}

// ---- the viewer's cells ----

const char* const kActionItems[] = {"none", "watch", "break", "break/watch", "print"};
// The flag value for the action item at the same position, so both arrays must keep the same order
// and length. Bit 1 is watching and bit 2 breaking; "print" at index 4 is 5, which is bit 4
// together with bit 1.
const long kActionKinds[] = {0, 1, 2, 3, 5};

// Turns flags into a menu position: 5 gives 4 and 3 gives 3. A combination the menu does not
// offer, such as 4, is shown as "none".
long action_index(long kind) {
    for (long i = 0; i < 5; ++i)
        if (kActionKinds[i] == kind) return i;
    return 0;
}

// Fills buf for one cell, cut to size. A column not named here leaves buf as it came.
void* tapviewer_getcelltext(t_tapviewer*, t_symbol* col, void* row, char* buf, long size) {
    t_wiretap* w = tap_of(row_of(row));
    if (!w || !buf || size <= 0) return nullptr;
    if (col == S("classname")) {
        strncpy_zero(buf, wiretap_get_classname(w)->s_name, size);
    } else if (col == S("patchername")) {
        strncpy_zero(buf, row_of(row)->title->s_name, size);
    } else if (col == S("value")) {
        long ac = 0;
        t_atom* av = nullptr;
        wiretap_get_lastmessage(w, &ac, &av);
        char* text = nullptr;
        long ts = 0;
        // Cleared first, so a wiretap that has seen no message yet gives an empty cell.
        buf[0] = 0;
        if (ac > 0 && atom_gettext(ac, av, &ts, &text, 0) == KEL_ERR_NONE && text) strncpy_zero(buf, text, size);
        // Text and atoms are freed whether or not the conversion worked, since either may have
        // been allocated.
        if (text) sysmem_freeptr(text);
        if (av) sysmem_freeptr(av);
    } else if (col == S("count")) {
        std::snprintf(buf, (size_t)size, "%ld", wiretap_get_count(w));
    } else if (col == S("history")) {
        // The history passes through a buffer of 256 bytes, which bounds the text however wide the
        // cell is.
        char recent[256];
        history_textrecent(wiretap_get_history(w), 0, sizeof recent, recent);
        strncpy_zero(buf, recent, size);
    }
    return nullptr;
}

// On entry *argc is the room in argv, on return the number of atoms written. Columns other than
// "action" answer 0.
void* tapviewer_getcellvalue(t_tapviewer*, t_symbol* col, void* row, long* argc, t_atom* argv) {
    t_wiretap* w = tap_of(row_of(row));
    if (!argc) return nullptr;
    if (col != S("action") || !w || *argc < 1 || !argv) {
        *argc = 0;
        return nullptr;
    }
    // The value is a menu position and not the flags themselves: "print" is stored as 5 but
    // reported as 4.
    atom_setlong(argv, action_index(wiretap_get_flags(w)));
    *argc = 1;
    return nullptr;
}

// Builds the menu for the number and action columns. The texts and the enabled bytes are two
// sysmem arrays of *argc entries that are left to the caller; for other columns the outputs are
// not touched.
void* tapviewer_getcellmenu(t_tapviewer*, t_symbol* col, void* row, long* argc, t_atom** argv, char** enabled,
                            long* current) {
    t_wiretap* w = tap_of(row_of(row));
    if (!argc || !argv || !enabled || !w) return nullptr;
    struct Item {
        const char* text;
        bool on;
        bool translate;
    };
    std::vector<Item> items;
    if (col == S("number")) {
        // Clearing and opening the history are offered only when it has entries.
        const bool held = history_count(wiretap_get_history(w)) > 0;
        // Item positions are the case numbers in tapviewer_number_setvalue, and the separator
        // counts as one, so "Enable History" is 4. An item added or moved here must be moved there
        // too. Removal is disabled while g_msg_debug_intraceloop is set.
        items = {{"Remove Watchpoint", !g_msg_debug_intraceloop, true},
                 {"Show in Patcher", true, true},
                 {"Reset Count", true, true},
                 {"-", false, false},
                 {wiretap_get_historyenabled(w) ? "Disable History" : "Enable History", true, true},
                 {"Clear History", held, true},
                 {"Open History in Text Window", held, true}};
    } else if (col == S("action")) {
        for (const char* t : kActionItems) items.push_back({t, true, true});
        // Marks the item that matches the wiretap's present flags.
        if (current) *current = action_index(wiretap_get_flags(w));
    } else {
        return nullptr;
    }
    *argc = (long)items.size();
    *argv = (t_atom*)sysmem_newptr(*argc * (long)sizeof(t_atom));
    *enabled = (char*)sysmem_newptr(*argc);
    // It is both arrays or none: if one allocation fails the other is released and the outputs say
    // the menu is empty.
    if (!*argv || !*enabled) {
        if (*argv) sysmem_freeptr(*argv);
        if (*enabled) sysmem_freeptr(*enabled);
        *argv = nullptr;
        *enabled = nullptr;
        *argc = 0;
        return nullptr;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator is not sent through translation and stays "-".
        atom_setsym(*argv + i, items[i].translate ? gensym_tr(items[i].text) : S(items[i].text));
        (*enabled)[i] = items[i].on ? 1 : 0;
    }
    return nullptr;
}

// The row pointer given to the data view is itself an object, so it can be returned as it is.
void* tapviewer_getrowobject(t_tapviewer*, void* row) { return row; }
// Answers "selected" and "unselected", for which the viewer has nothing to do.
void* tapviewer_nothing(t_tapviewer*) { return nullptr; }

void* tapviewer_number_rowcomponent(t_tapviewer*, t_symbol*, void*, long* kind, long* options, void**) {
    if (kind) *kind = 5;
    if (options) *options = 13;
    return nullptr;
}
void* tapviewer_action_rowcomponent(t_tapviewer*, t_symbol*, void*, long* kind, long* options, void**) {
    if (kind) *kind = 5;
    if (options) *options = 9;
    return nullptr;
}

// The chosen menu position, or -1 when no value came; both setvalue methods treat -1 as no choice.
long chosen(long argc, t_atom* argv) { return argc > 0 && argv ? (long)atom_getlong(argv) : -1; }

void* tapviewer_number_setvalue(t_tapviewer* v, t_symbol*, void* row, long argc, t_atom* argv) {
    t_tapdisplay* r = row_of(row);
    t_wiretap* w = tap_of(r);
    if (!w) return nullptr;
    // The cases are positions in the menu built by tapviewer_getcellmenu. Position 3 is the
    // separator and falls to the default.
    switch (chosen(argc, argv)) {
    case 0: {
        t_atom id;
        atom_setlong(&id, wiretap_get_id(w));
        // The atom on the stack carries the id, and remove_deferred looks the wiretap up again
        // when it runs.
        defer_sys_low(nullptr, (method)remove_deferred, nullptr, 1, &id);
        break;
    }
    case 1:
        if (t_object* p = wiretap_get_patcher(w)) object_method(p, S("vis"));
        break;
    case 2:
        wiretap_resetcount(w);
        // Resetting changes just this one cell, so the rest of the row is left alone.
        if (v->dv) jdataview_redrawcell(v->dv, S("count"), r);
        break;
    case 4:
        // A toggle: the menu takes its wording from the same state, so the item reads the other
        // way when it is next opened.
        wiretap_set_historyenabled(w, !wiretap_get_historyenabled(w));
        break;
    case 5:
        history_clear(wiretap_get_history(w));
        // The row is redrawn here because clearing is done directly on the history.
        if (v->dv) jdataview_redrawrow(v->dv, r);
        break;
    case 6:
        history_open(wiretap_get_history(w), wiretap_get_classname(w));
        break;
    default:
        break;
    }
    return nullptr;
}

void* tapviewer_action_setvalue(t_tapviewer* v, t_symbol*, void* row, long argc, t_atom* argv) {
    t_tapdisplay* r = row_of(row);
    t_wiretap* w = tap_of(r);
    const long i = chosen(argc, argv);
    // Choosing the kind already in force makes no transaction and so no empty undo step. Choosing
    // "print" on a wiretap with flags 1 gives index 4 and writes kind 5, with the id kept as it
    // was.
    if (w && i >= 0 && i <= 4 && kActionKinds[i] != wiretap_get_flags(w))
        edit_cord(w, "Modify Watchpoint", wiretap_get_id(w), kActionKinds[i]);
    if (v->dv && r) jdataview_redrawrow(v->dv, r);
    return nullptr;
}

void* tapviewer_number_paint(t_tapviewer*, t_object* pv, t_symbol*, void* row, int, int, double width, double) {
    t_wiretap* w = tap_of(row_of(row));
    // Without a patcher view there is no graphics context, and nothing is drawn.
    t_jgraphics* g = pv ? patcherview_get_jgraphics(pv) : nullptr;
    if (w && g) kel::tapviewer_paintbadge(g, wiretap_get_flags(w), wiretap_get_id(w), width);
    return nullptr;
}

// Makes a sysmem copy including the closing zero, because its receiver frees the text; null if
// memory runs out.
char* copy_text(const char* s) {
    const long n = (long)std::strlen(s) + 1;
    auto* out = (char*)sysmem_newptr(n);
    if (out) std::memcpy(out, s, (size_t)n);
    return out;
}

// The header's clue is the clue table's entry of class "tapwindow" named by the column (the view frees the texts).
void* tapviewer_columnclue(t_tapviewer*, t_jcolumn* col, void*, char** classname, char** message, char* ismessage) {
    // The column "count", for example, answers with class "tapwindow" and message "count".
    // Renaming a column therefore also changes which clue is looked up.
    t_symbol* name = col ? jcolumn_getname(col) : nullptr;
    if (!name || !classname || !message) return nullptr;
    *classname = copy_text("tapwindow");
    *message = copy_text(name->s_name);
    if (ismessage) *ismessage = 1;
    return nullptr;
}

// ---- the viewer box ----

void link(t_object* dv, const char* theme, const char* attr) { jcolor_linkcolor(dv, S(theme), S(attr)); }

// Adds one column with its width limits in the order width, minimum, maximum. Returns null if the
// view refuses it, and callers test that before setting more.
t_jcolumn* column(t_jdataview* dv, const char* name, const char* label, long width, long minw, long maxw, bool hide) {
    t_jcolumn* c = jdataview_addcolumn(dv, S(name), nullptr);
    if (!c) return nullptr;
    // An empty label is used as it stands; others are translated.
    jcolumn_setlabel(c, *label ? gensym_tr(label) : S(""));
    jcolumn_setwidth(c, width);
    jcolumn_setminwidth(c, minw);
    jcolumn_setmaxwidth(c, maxw);
    jcolumn_sethideable(c, hide ? 1 : 0);
    return c;
}

// Sets up the table and its columns. It reads the box's font and row height, so the attributes
// must have been processed before.
void tapviewer_makedataview(t_tapviewer* v) {
    t_jdataview* dv = jdataview_new();
    if (!dv) return;
    v->dv = dv;
    // As client, the viewer receives the messages named below, such as "number_paint"; the names
    // must match those registered in tapwindow_initclass.
    jdataview_setclient(dv, (t_object*)v);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, (long)v->rowheight);
    if (t_symbol* font = jbox_get_fontname(&v->box)) jdataview_setfontname(dv, font);
    jdataview_setfontsize(dv, jbox_get_fontsize(&v->box));
    jdataview_setdragenabled(dv, 0);
    jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
    link((t_object*)dv, "inspector_selectedrow", "selectcolor");
    link((t_object*)dv, "inspector_background", "rowcolor1");
    link((t_object*)dv, "refbar_stripe2", "rowcolor2");
    link((t_object*)dv, "kelwindow_posttext", "headertextcolor");
    link((t_object*)dv, "inspector_header_background", "headerbgcolor");
    link((t_object*)dv, "inspector_headerline", "headerlinecolor");
    // Width, minimum and maximum are all 22, which fixes this column: it just has to hold the
    // badge, 16 across.
    if (t_jcolumn* c = column(dv, "number", "", 22, 22, 22, false)) {
        jcolumn_setcustompaint(c, S("number_paint"));
        jcolumn_setrowcomponentmsg(c, S("number_rowcomponent"));
        jcolumn_setvaluemsg(c, S("number_setvalue"), nullptr, nullptr);
    }
    // Resizable from 40 to 80, and the user may hide it, unlike the number and value columns.
    if (t_jcolumn* c = column(dv, "action", "Action", 50, 40, 80, true)) {
        jcolumn_setrowcomponentmsg(c, S("action_rowcomponent"));
        jcolumn_setvaluemsg(c, S("action_setvalue"), nullptr, nullptr);
    }
    column(dv, "classname", "Sender", 75, 50, 150, true);
    column(dv, "patchername", "Patcher", 75, 50, 150, true);
    column(dv, "value", "Value", 75, 50, 250, false);
    column(dv, "count", "Count", 60, 30, 100, true);
    column(dv, "history", "History", 100, 30, 350, true);
}

void* tapviewer_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* v = (t_tapviewer*)object_alloc(s_tapviewer_class);
    if (!v) return nullptr;
    // Made before jbox_new can fail, and the data view pointer is cleared with it, because
    // tapviewer_free looks at both.
    v->rows = new std::vector<t_tapdisplay*>;
    v->dv = nullptr;
    if (jbox_new(&v->box, 71, ac, av) != 0) {
        object_free(v);
        return nullptr;
    }
    v->box.object = (t_object*)v;
    // This has to come before the data view is made, which takes its row height and font from the
    // attributes set here.
    attr_dictionary_process(v, d);
    tapviewer_makedataview(v);
    // Picks up the wiretaps that exist already; later ones arrive through tapviewer_addwiretap.
    for (t_wiretap* w = wiretap_next(nullptr); w; w = wiretap_next(w)) add_row(v, (t_object*)w);
    jbox_ready(&v->box);
    // Set last, so the functions that use the current viewer do not meet one that is half built.
    s_tapviewer_instance = v;
    return v;
}

void tapviewer_free(t_tapviewer* v) {
    if (v->rows) {
        // Rows are freed directly and not through tapviewer_notify_freed, which would erase from
        // the list during this loop. Freeing a row detaches it from its wiretap, so no notice
        // reaches it later.
        for (t_tapdisplay* r : *v->rows) object_free(r);
        delete v->rows;
        v->rows = nullptr;
    }
    jbox_free(&v->box);
    if (v->dv) object_free(v->dv);
    v->dv = nullptr;
    s_tapviewer_instance = nullptr;
}

void* tapviewer_newpatcherview(t_tapviewer* v, t_object* pv) {
    // The data view is told of a patcher view that opens; tapviewer_freepatcherview is the
    // counterpart when it closes.
    if (v->dv) jdataview_patchervis(v->dv, pv, (t_object*)v);
    return nullptr;
}
void* tapviewer_freepatcherview(t_tapviewer* v, t_object* pv) {
    if (v->dv) jdataview_patcherinvis(v->dv, pv);
    return nullptr;
}
void* tapviewer_containersizechange(t_tapviewer* v, double width, double height) {
    t_rect r{};
    jbox_get_patching_rect(&v->box, &r);
    // Stretches the box from its own origin to the container's far edges: at x 10 in a container
    // 400 wide it becomes 390 wide.
    jbox_set_size(&v->box, width - r.x, height - r.y);
    return (void*)1;
}
void* tapviewer_notify(t_tapviewer* v, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&v->box, s, msg, sender, data);
}

// ---- the controller ----

void save_widths(t_tapcontroller* x) {
    // The old dictionary is released before a new one is asked for. With no viewer or data view
    // the widths end up null and the file is not written.
    if (x->widths) object_free(x->widths);
    x->widths = nullptr;
    if (x->viewer && x->viewer->dv) jdataview_savecolumnwidths(x->viewer->dv, &x->widths);
    if (x->widths) preferences_writedictionary(x->widths, kWidthsFile);
}

void* tapcontroller_patcherview_invis(t_tapcontroller* x, t_object*) {
    // The widths also stay in memory, where tapcontroller_show finds them when the window is
    // opened again.
    save_widths(x);
    return nullptr;
}

void tapcontroller_free(t_tapcontroller* x) {
    // The viewer pointer is null if the viewer or the patcher went first, and then there is
    // nothing to detach from.
    if (x->viewer) object_detach_byptr(x, x->viewer);
    x->viewer = nullptr;
    if (x->widths) object_free(x->widths);
    x->widths = nullptr;
    // Lets the next tapcontroller_show build a new controller.
    if (s_tapcontroller_instance == x) s_tapcontroller_instance = nullptr;
}

// Copies the view's rectangle to r and returns true, or leaves r untouched. Callers rely on this:
// they pass an array that already holds the fallback values.
bool view_rect(t_object* view, double r[4]) {
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = view && object_attr_getvalueof(view, S("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4;
    if (ok)
        for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(av + i);
    // Freed on the failing paths as well, since the attribute call may have allocated before the
    // count was found too short.
    if (av) sysmem_freeptr(av);
    return ok;
}

void* tapcontroller_notify(t_tapcontroller* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg != S("free")) return nullptr;
    if (sender == x->patcher) {
        t_object* view = first_view(x->patcher);
        // The position has to be read while the view still exists; make_patcher uses it for the
        // next window.
        view_rect(view, s_tapcontroller_defrect);
        // The view outlives this notice for a moment: it must not call a freed owner.
        if (view) object_attr_setobj(view, S("owner"), nullptr);
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr;   // freed with its patcher
        // The controller ends with its patcher. Both pointers are cleared above so that
        // tapcontroller_free does not go to the dying viewer, and x must not be used after this.
        object_free(x);
    } else if (sender == x->viewer) {
        // The viewer was removed but the window remains, so the controller goes on without a
        // table.
        x->viewer = nullptr;
    }
    return nullptr;
}

// Only the controller's own commands: the window's view keeps its rules for the others.
void* tapcontroller_updatecommand(t_tapcontroller* x, t_symbol* cmd, long* handled) {
    // Returning without touching *handled leaves the command to the view.
    if (!object_getcommand(&x->ob, cmd)) return nullptr;
    if (handled) *handled = 1;
    // The enabled state travels inside the pointer, so null here means "mine, but disabled";
    // *handled tells it from the return above.
    return (void*)(intptr_t)object_commandenabled(&x->ob, cmd);
}

t_object* make_patcher() {
    char text[256];
    // The attributes are written as text, parsed to atoms and turned into a dictionary for the
    // patcher. The title is in quotes so that a translation containing blanks stays one atom.
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title \"%s\" @bgcolor %.6f %.6f %.6f %.6f @noedit 1 @presentation 0 "
                  "@toolbarid \"\"",
                  s_tapcontroller_defrect[0], s_tapcontroller_defrect[1], s_tapcontroller_defrect[2],
                  s_tapcontroller_defrect[3], str_tr("Watchpoints"), 1., 1., 1., 1.);
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    // If parsing fails the dictionary stays empty, and the patcher is made without these
    // attributes.
    if (atom_setparse(&ac, &av, text) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_object*)object_new_typed(S("nobox"), S("jpatcher"), 1, &a);
    object_free(d);
    if (!p) return nullptr;
    object_attr_setchar(p, S("locked"), 1);
    // No scrolling is needed, as the viewer box is resized to fill the window.
    object_attr_setchar(p, S("enablehscroll"), 0);
    object_attr_setchar(p, S("enablevscroll"), 0);
    return p;
}

// Describes a tapviewer box in a dictionary and lets the patcher create it, so it is built the
// same way as a box read from a file.
t_tapviewer* make_viewer(t_object* patcher) {
    t_rect r{};
    jpatcher_get_rect((t_jpatcher*)patcher, &r);
    t_dictionary* box = dictionary_new();
    dictionary_appendsym(box, S("kelclass"), S("tapviewer"));
    // The box starts at the patcher's origin and takes its full size; containersizechange keeps it
    // so afterwards.
    t_atom rect[4];
    atom_setfloat(rect, 0), atom_setfloat(rect + 1, 0), atom_setfloat(rect + 2, r.width), atom_setfloat(rect + 3, r.height);
    dictionary_appendatoms(box, S("patching_rect"), 4, rect);
    dictionary_appendsym(box, S("fontname"), S(systemfontname()));
    dictionary_appendfloat(box, S("fontsize"), 14);
    // Overrides the class default of 18.
    dictionary_appendfloat(box, S("rowheight"), 21);
    t_atom c[4];
    atom_setfloat(c, .97), atom_setfloat(c + 1, .97), atom_setfloat(c + 2, .89), atom_setfloat(c + 3, 1.);
    dictionary_appendatoms(box, S("frgba"), 4, c);
    // Only three components are set again; the alpha of 1 in the fourth atom is left from the
    // colour before.
    atom_setfloat(c, 1.), atom_setfloat(c + 1, 1.), atom_setfloat(c + 2, 1.);
    dictionary_appendatoms(box, S("brgba"), 4, c);
    t_dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, S("box"), (t_object*)box);
    t_object* b = newobject_fromdictionary((t_jpatcher*)patcher, wrap);
    // The box dictionary was appended to the wrapper and is not freed separately.
    object_free(wrap);
    t_object* o = b ? jbox_get_object((t_jbox*)b) : nullptr;
    // The class name is checked before the cast, because the box that was made may hold an object
    // of another class.
    return o && object_classname(o) == S("tapviewer") ? (t_tapviewer*)o : nullptr;
}

t_tapcontroller* tapcontroller_new() {
    auto* x = (t_tapcontroller*)object_alloc(s_tapcontroller_class);
    if (!x) return nullptr;
    // Cleared before anything can fail, as tapcontroller_free reads both when a half-built
    // controller is freed.
    x->viewer = nullptr;
    x->widths = nullptr;
    x->patcher = make_patcher();
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    // The plain attach fails if the patcher is not registered yet; the fallback registers it as
    // well.
    if (object_attach_byptr(x, x->patcher) != KEL_ERR_NONE) object_attach_byptr_register(x, x->patcher, S("nobox"));
    t_dictionary* widths = nullptr;
    // Without a readable file the widths stay null, and the columns keep those set in
    // tapviewer_makedataview.
    if (preferences_readdictionary(kWidthsFile, &widths) == KEL_ERR_NONE) x->widths = widths;
    x->viewer = make_viewer(x->patcher);
    // A missing viewer is reported but is not fatal: the controller is still returned and its
    // window can open without a table.
    if (x->viewer)
        object_attach_byptr_register(x, x->viewer, S("nobox"));
    else
        object_error(nullptr, "could not make tapviewer");
    // Building the box must not leave the window marked as having unsaved changes.
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
    return x;
}

// ---- the rectangle preference ----

t_kel_err tapcontroller_attr_getrect(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    double r[4] = {s_tapcontroller_defrect[0], s_tapcontroller_defrect[1], s_tapcontroller_defrect[2],
                   s_tapcontroller_defrect[3]};
    // An open window's present rectangle replaces the stored one; if there is no view, r keeps the
    // stored values.
    if (s_tapcontroller_instance) view_rect(first_view(s_tapcontroller_instance->patcher), r);
    *ac = 4;
    for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, r[i]);
    return KEL_ERR_NONE;
}

t_kel_err tapcontroller_attr_setrect(t_object*, t_attr*, long ac, t_atom* av) {
    if (ac < 4 || !av) return KEL_ERR_GENERIC;
    // This changes where the next window is made; one already open is not moved.
    for (int i = 0; i < 4; ++i) s_tapcontroller_defrect[i] = atom_getfloat(av + i);
    return KEL_ERR_NONE;
}

// Defined once the preferences' class exists (the patcher layer may start before it).
void define_prefs() {
    // Set only when the definition succeeded, so a call that comes too early is made good by a
    // later one.
    static bool defined = false;
    if (!defined)
        defined = preferences_define("tapwindow_rect", "atom", "Wiretap Window Location", "rect", "Windows", 0,
                                     (method)tapcontroller_attr_getrect, (method)tapcontroller_attr_setrect, PREFERENCE_HIDDEN) != nullptr;
}

#define TM(fn) ((method)(void (*)(void))(fn))

} // namespace

namespace kel {

void tapviewer_paintbadge(t_jgraphics* g, long kind, long number, double w) {
    // A weak function that was not linked has a null address; this one is tested on behalf of the
    // drawing layer.
    if (!jgraphics_fill || !g) return;
    // Kind 5 takes the post colour, 1 and 3 the monitor colour, 2 the break colour and 0 the
    // disabled one. Bit 4 counts only together with bit 1.
    const t_jrgba colour = (kind & 1) ? ((kind & 4) ? s_tapviewer_post : s_tapviewer_monitor)
                                      : ((kind & 2) ? s_tapviewer_break : s_tapviewer_disabled);
    jgraphics_set_source_jrgba(g, &colour);
    // Both coordinates come from the width, so the badge does not centre itself in a taller row.
    // In a column 22 wide the circle runs from 3 to 19 each way.
    jgraphics_ellipse(g, w / 2 - 8, w / 2 - 8, 16, 16);
    jgraphics_fill(g);
    // Watching and breaking together: a smaller dot in the break colour lies on the monitor
    // circle, fully opaque while tracing is on and fainter otherwise.
    if (kind == 3) {
        t_jrgba dot = s_tapviewer_break;
        dot.alpha = g_kel_trace.load(std::memory_order_relaxed) ? 1 : 0.68;
        jgraphics_set_source_jrgba(g, &dot);
        jgraphics_ellipse(g, w / 2 - 5, w / 2 - 5, 9, 9);
        jgraphics_fill(g);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%ld", number);
    t_jfont* font = jfont_create(systemfontsym()->s_name, 0, 1, 11.5);
    t_jtextlayout* layout = jtextlayout_withbgcolor(g, &colour);
    if (layout && font) {
        // White digits on the coloured badges, black on the pale one of a disabled wiretap.
        const t_jrgba ink = kind ? t_jrgba{1, 1, 1, 1} : t_jrgba{0, 0, 0, 1};
        jtextlayout_set(layout, text, font, w / 2 - 4, w / 2 - 7, 20, 20, 9, 1);
        jtextlayout_settextcolor(layout, &ink);
        jtextlayout_draw(layout, g);
    }
    // Layout and font are released one by one, since either may have been made without the other.
    if (layout) jtextlayout_destroy(layout);
    if (font) jfont_destroy(font);
}

t_tapcontroller* tapcontroller_instance() { return s_tapcontroller_instance; }
t_tapviewer* tapviewer_instance() { return s_tapviewer_instance; }
t_object* tapcontroller_patcher(t_tapcontroller* x) { return x ? x->patcher : nullptr; }
t_jdataview* tapviewer_dataview(t_tapviewer* v) { return v ? v->dv : nullptr; }
long tapviewer_rowcount(t_tapviewer* v) { return v ? (long)v->rows->size() : 0; }
// An index out of range, or no viewer, gives null.
void* tapviewer_row(t_tapviewer* v, long i) { return v && i >= 0 && i < (long)v->rows->size() ? (*v->rows)[i] : nullptr; }
t_object* tapdisplay_watchpoint(void* row) { return row ? row_of(row)->tap : nullptr; }
const double* tapcontroller_defrect() { return s_tapcontroller_defrect; }

} // namespace kel

KEL_API void tapwindow_initclass(void) {
    // Repeated calls return here, so callers need not know whether the classes exist.
    if (s_tapviewer_class) return;
    // The viewer's constructor makes a data view, so that class has to be there first.
    jdataview_initclass();
    t_class* c = class_new("tapdisplay", nullptr, TM(tapdisplay_free), sizeof(t_tapdisplay), nullptr, 0);
    class_addmethod(c, TM(tapdisplay_notify), "notify", A_CANT, 0);
    class_register(S("nobox"), c);
    s_tapdisplay_class = c;

    c = class_new("tapviewer", TM(tapviewer_new), TM(tapviewer_free), sizeof(t_tapviewer), nullptr, A_GIMME, 0);
    // Has the constructor's arguments arrive with a dictionary, without which tapviewer_new gives
    // up.
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x42000);
    class_addattr(c, attr_offset_new("dv", S("object"), 514, nullptr, nullptr, offsetof(t_tapviewer, dv)));
    struct Colour {
        const char* name;
        size_t offset;
        const char* value;
    };
    // The three colours differ in name, offset and default, and share the setter and the paint
    // flag.
    for (const Colour& k : {Colour{"brgba", offsetof(t_tapviewer, brgba), "1. 1. 1. 1."},
                            Colour{"frgba", offsetof(t_tapviewer, frgba), "0.95 0.95 0.95 1."},
                            Colour{"frgba2", offsetof(t_tapviewer, frgba2), "0.65 0.67 0.75 1."}}) {
        class_addattr(c, attr_offset_array_new(k.name, S("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                               (long)k.offset));
        class_attr_addattr_parse(c, k.name, "default", S("float64"), 0, k.value);
        class_attr_addattr_parse(c, k.name, "paint", S("long"), 0, "1");
    }
    class_addattr(c, attr_offset_new("rowheight", S("float64"), 0, nullptr, nullptr, offsetof(t_tapviewer, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", S("float64"), 0, "18");
    class_attr_addattr_parse(c, "patching_rect", "default", S("float64"), 0, "0. 0. 200. 200.");
    class_addmethod(c, TM(tapviewer_notify), "notify", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_containersizechange), "containersizechange", A_CANT, 0);
    // These names are a contract with the data view and with the column setup in
    // tapviewer_makedataview; a name changed in one place only leaves a cell unanswered.
    class_addmethod(c, TM(tapviewer_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_nothing), "selected", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_nothing), "unselected", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_number_paint), "number_paint", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_number_rowcomponent), "number_rowcomponent", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_number_setvalue), "number_setvalue", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_action_rowcomponent), "action_rowcomponent", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_action_setvalue), "action_setvalue", A_CANT, 0);
    class_addmethod(c, TM(tapviewer_columnclue), "columnclue", A_CANT, 0);
    // Registered as a box, so that make_viewer can create it from a dictionary; the other two
    // classes are "nobox".
    class_register(S("box"), c);
    s_tapviewer_class = c;

    c = class_new("tapcontroller", nullptr, TM(tapcontroller_free), sizeof(t_tapcontroller), nullptr, 0);
    class_addmethod(c, TM(tapcontroller_notify), "notify", A_CANT, 0);
    class_addmethod(c, TM(tapcontroller_patcherview_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, TM(tapcontroller_updatecommand), "updatecommand", A_CANT, 0);
    class_register(S("nobox"), c);
    s_tapcontroller_class = c;
    tapwindow_installhooks();
}

KEL_API void tapwindow_installhooks(void) {
    define_prefs();
    // Publishes the function under a symbol, so code can reach it by name. What is stored is a
    // function address and not an object, so it has to be cast back and never sent a message.
    S("tapcontroller_show")->s_thing = (t_object*)(void*)&tapcontroller_show;
}

KEL_API void tapcontroller_show(void) {
    tapwindow_initclass();
    define_prefs();
    if (!s_tapcontroller_instance) s_tapcontroller_instance = tapcontroller_new();
    t_tapcontroller* x = s_tapcontroller_instance;
    if (!x) return;
    // Saved widths are applied only when no view is open, and before one is; showing an open
    // window again must not undo the user's column changes.
    if (!first_view(x->patcher) && x->viewer && x->viewer->dv && x->widths)
        jdataview_restorecolumnwidths(x->viewer->dv, x->widths);
    object_method(x->patcher, S("vis"));
    // The view exists only after "vis", so its owner is set here. tapcontroller_notify clears it
    // again before the controller is freed.
    if (t_object* view = first_view(x->patcher)) object_attr_setobj(view, S("owner"), &x->ob);
}

KEL_API void tapcontroller_redraw(void) {
    t_tapcontroller* x = s_tapcontroller_instance;
    // Nothing is done while the window has no view.
    if (x && first_view(x->patcher) && s_tapviewer_instance && s_tapviewer_instance->dv)
        jdataview_redrawrow(s_tapviewer_instance->dv, nullptr);
}

KEL_API void tapviewer_addwiretap(t_object* watchpoint, t_object* viewer) {
    // Without a given viewer the current one is used. If there is none the wiretap is not lost:
    // tapviewer_new collects the existing ones later.
    auto* v = viewer ? (t_tapviewer*)viewer : s_tapviewer_instance;
    if (v && watchpoint) add_row(v, watchpoint);
}

KEL_API void history_open(t_history* h, t_symbol* classname) {
    long size = 0;
    char* text = nullptr;
    history_totext_count(h, history_count(h), 0, &size, &text);
    // An empty history opens no window, but its buffer may still have been allocated.
    if (!text || !*text) {
        if (text) sysmem_freeptr(text);
        return;
    }
    t_atom a[2];
    atom_setobj(a, nullptr);
    atom_setlong(a + 1, 1);
    // The editor class is looked up first, so a program without it skips the window and just frees
    // the text.
    t_object* ed = class_findbyname(S("nobox"), S("jed")) ? (t_object*)object_new_typed(S("nobox"), S("jed"), 2, a) : nullptr;
    if (ed) {
        object_method(ed, S("settext"), text, S("utf-8"));
        char title[256];
        // The title names the sender's class in brackets, and a long one is cut to fit the buffer.
        std::snprintf(title, sizeof title, "%s (%s)", str_tr("Wiretap History"), classname ? classname->s_name : "");
        object_attr_setsym(ed, S("title"), S(title));
        object_method(ed, S("vis"));
    }
    sysmem_freeptr(text);
}
