// The file browser view: a hidden patcher of boxes laid over its target view. The category
// owner decides tabs, query dictionaries and details; the model answers queries later; the
// results lists ask this object about their rows.
#include "browser/kel_patcherbrowser.h"

#include "data/dictionary.h"
#include "data/kel_charset.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_jdrag.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/windows/kel_windows_juce.h"
#include "ui/windows/kel_windows.h"
#include "files/kel_path.h"
#include "patcher/kel_fileload.h"

#include "browser/kel_categories.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
// gensym hands back one shared symbol per text, so a test such as kind == empty() compares
// pointers and needs no strcmp.
t_symbol* empty() { return gensym(""); }

// The grid trio and the list trio follow the same order of label, icon, panel.
// patcherbrowser_assemble_with fills the slots as base, base + 1 and base + 2, so a new entry
// inside a trio or a changed order would put boxes in the wrong slots.
enum { GRIDLABEL, GRIDICON, GRIDPANEL, LISTLABEL, LISTICON, LISTPANEL, VIEWCONTROLS };

// The state of one browser. It watches its patcher, target view, model and list boxes through
// attachments, and pb_notify clears the pointers to them when they report their own end.
// Dictionaries marked retained are shared and get released, while those marked owned are freed
// outright.
struct t_patcherbrowser {
    t_object ob;
    t_object* patcher;       // owned
    t_object* browserview;
    t_object* targetview;    // key of the table
    t_object* label;
    t_object* results;
    t_object* tablist;
    t_object* searchfield;
    t_object* details;
    t_symbol* category;
    t_symbol* searchtext;
    t_object* divider;
    t_symbol* classnamespace;
    t_object* listener;
    // Filled only when vcrow is set, so readers test each slot before using it.
    t_object* vc[VIEWCONTROLS];
    t_dictionary* resultsdict;   // retained
    t_dictionary* query;         // retained
    t_object* owner;
    t_dictionary* tabs;          // owned
    long defaulttab;
    long savedcount;
    // The selection taken from a results list about to be replaced. Non-null means it still waits
    // to be given to the next list, which happens in restore_selection.
    t_atom* saved;
    // Index into the selected tab's subcategories. At 0 the tab shows its plain label; above 0 the
    // subcategory's name is added to it.
    long currentsub;
    // A subcategory chosen ahead of the tab selection, or -1 for none. restore_tab sets it, and
    // pb_filtertab_itemselected uses it once and puts it back to -1.
    long pendingsub;
    char shrunk;
    char vcrow;
    // Nonzero while a subcategory menu is up. pb_clickinscreen then leaves the browser alive,
    // because the menu call is still running inside it.
    char submenu;
    t_object* model;   // one per browser: two browsers never see each other's answers
    // Set by patcherbrowser_assemble, which makes the model itself. A model passed to
    // patcherbrowser_assemble_with leaves this 0, and pb_free then only detaches from it.
    char ownsmodel;
    t_object* app;
    double width, height;
};

// Stands for one result row during a drag. The receiver reads dragrole as an attribute and asks
// for the name with "getname", which goes back through the browser to the category owner.
struct t_browserdragger {
    t_object ob;
    t_patcherbrowser* browser;
    long row;
    t_symbol* dragrole;
    t_symbol* filename;
};

t_class* s_class = nullptr;
t_class* s_dragger = nullptr;
// Maps a target view to its browser, which keeps a view to one browser at a time. Entries go in at
// assembly and come out in pb_free, or earlier when the view itself is freed.
std::map<t_object*, t_patcherbrowser*>& table() {
    static std::map<t_object*, t_patcherbrowser*> t;
    return t;
}
// One dictionary shared by the browsers and made on first use. It outlives each of them, which is
// how a reopened browser finds its last tab again.
t_dictionary*& remembered() {
    static t_dictionary* d = nullptr;
    if (!d) d = dictionary_new();
    return d;
}

// Rows, tabs and flags travel as pointer-sized message arguments. These two casts turn them into
// numbers and back, and negative values such as -1 survive the round trip.
long n_of(void* p) { return (long)(intptr_t)p; }
void* as_arg(long v) { return (void*)(intptr_t)v; }

// The colour starts as opaque black, so that is what comes back if the lookup leaves it untouched.
t_jrgba theme(const char* id) {
    t_jrgba on{0, 0, 0, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(sym(id), &on, &off);
    return on;
}

// Gives the empty symbol when there is no owner, no such attribute or no value, so callers may
// read s_name without a null test.
t_symbol* owner_sym(t_patcherbrowser* x, const char* attr) {
    if (!x->owner || !object_attr_get(x->owner, sym(attr))) return empty();
    t_symbol* s = object_attr_getsym(x->owner, sym(attr));
    return s ? s : empty();
}
long owner_long(t_patcherbrowser* x, const char* attr) {
    return x->owner && object_attr_get(x->owner, sym(attr)) ? (long)object_attr_getlong(x->owner, sym(attr)) : 0;
}
method owner_fn(t_patcherbrowser* x, const char* name) { return x->owner ? zgetfn(x->owner, sym(name)) : nullptr; }
// Sends the message only if the owner implements it. Otherwise nothing happens and out arguments
// keep their old value, so callers must initialise them before the call.
void to_owner(t_patcherbrowser* x, const char* name, void* a = nullptr, void* b = nullptr, void* c = nullptr,
              void* d = nullptr) {
    if (owner_fn(x, name)) object_method(x->owner, sym(name), a, b, c, d);
}

// "set" takes atoms: a text shown by a comment box.
void set_text(t_object* box, t_symbol* text) {
    if (!box || !text) return;
    t_atom a;
    atom_setsym(&a, text);
    object_method_typed(box, sym("set"), 1, &a, nullptr);
    // The browser's own text: never a change to save.
    if (t_jpatcher* p = jbox_get_patcher((t_jbox*)box)) jpatcher_set_dirty(p, 0);
}

long any_size(t_object*, t_jbox*, t_rect*, t_symbol*) { return 0; }

void set_rect(t_object* box, double l, double t, double w, double h) {
    if (!box) return;
    t_rect r{l, t, w, h};
    jbox_set_patching_rect((t_jbox*)box, &r);
}

// ---- results ----

// The dictionaries listed under the key: their number, and the n-th (null past the end).
long array_count(t_dictionary* d, const char* key) {
    long ac = 0;
    t_atom* av = nullptr;
    // A missing dictionary, a missing key and an empty list all count as 0, so loops over the
    // count need no separate test.
    return d && dictionary_getatoms(d, sym(key), &ac, &av) == 0 ? ac : 0;
}
t_dictionary* array_nth(t_dictionary* d, const char* key, long n) {
    long ac = 0;
    t_atom* av = nullptr;
    // The bounds test covers both ends: with 3 entries, 0 to 2 are valid while -1 and 3 give null.
    // The dictionary returned is still held by its parent, so callers must not free it.
    if (n < 0 || !d || dictionary_getatoms(d, sym(key), &ac, &av) != 0 || n >= ac) return nullptr;
    return atom_gettype(av + n) == A_OBJ ? (t_dictionary*)atom_getobj(av + n) : nullptr;
}
long result_count(t_patcherbrowser* x) { return array_count(x->resultsdict, "results"); }
t_dictionary* nth_result(t_patcherbrowser* x, long n) { return array_nth(x->resultsdict, "results", n); }
t_symbol* result_sym(t_dictionary* d, const char* key) {
    t_symbol* s = nullptr;
    const char* str = nullptr;
    // Taking null here lets callers pass nth_result or nth_tab straight in, even for a row past
    // the end.
    if (!d) return nullptr;
    if (dictionary_getsym(d, sym(key), &s) == 0 && s) return s;
    // A value stored as a string is turned into a symbol, so callers can compare the result by
    // pointer whichever way it was stored.
    if (dictionary_getstring(d, sym(key), &str) == 0 && str) return sym(str);
    return nullptr;
}

// ---- tabs ----

long tab_count(t_patcherbrowser* x) { return array_count(x->tabs, "tabs"); }
t_dictionary* nth_tab(t_patcherbrowser* x, long n) { return array_nth(x->tabs, "tabs", n); }
// The atoms placed in av belong to the tab dictionary and must not be freed. They last only until
// read_tabs replaces the tabs. On a count of 0, av may be unset.
long subcategories(t_dictionary* tab, t_atom** av) {
    long ac = 0;
    if (!tab || dictionary_getatoms(tab, sym("subcategories"), &ac, av) != 0) return 0;
    return ac;
}
long selected_tab(t_patcherbrowser* x) {
    if (!x->tablist) return 0;
    long ac = 0;
    t_atom* av = nullptr;
    long sel = 0;
    if (object_attr_getvalueof(x->tablist, sym("selected"), &ac, &av) == 0 && ac > 0) sel = (long)atom_getlong(av);
    // With av null on entry the attribute call allocates the atoms, so they are freed here, even
    // when the count came back as 0.
    if (av) sysmem_freeptr(av);
    return sel;
}
void set_tab_selected(t_patcherbrowser* x, long tab) {
    if (x->tablist) object_attr_setlong(x->tablist, sym("selected"), tab);
}

// Asks the owner for a fresh tab dictionary, which this object then owns. The old one is freed
// first, so pointers from nth_tab or subcategories must not be kept across this call. If the owner
// does not answer, x->tabs stays null and the tab count is 0.
void read_tabs(t_patcherbrowser* x) {
    if (x->tabs) object_free(x->tabs);
    x->tabs = nullptr;
    to_owner(x, "filtertab", &x->tabs);
    t_atom_long def = 0;
    x->defaulttab = x->tabs && dictionary_getlong(x->tabs, sym("defaultvalue"), &def) == 0 ? (long)def : 0;
}

// ---- the query ----

void sendquery(t_patcherbrowser* x) {
    // An invalid query does not stop the send: the text, category and namespace still go out, with
    // an empty dictionary as "extra".
    bool good = x->query && object_valid(x->query);
    if (!good) post("SENDQUERY NOGOOD\n");
    t_dictionary* q = dictionary_new();
    dictionary_appendsym(q, sym("text"), x->searchtext ? x->searchtext : empty());
    dictionary_appendsym(q, sym("category"), x->category ? x->category : empty());
    dictionary_appendsym(q, sym("classnamespace"), x->classnamespace ? x->classnamespace : empty());
    // The query goes in as a clone because q takes ownership of what is appended. Freeing q below
    // would otherwise free x->query too.
    dictionary_appenddictionary(q, sym("extra"), (t_object*)(good ? dictionary_clone(x->query) : dictionary_new()));
    if (x->model) object_method(x->model, sym("query"), q);
    // q lives only for the length of the call. The results come back separately, as a "results"
    // notification handled in pb_notify.
    object_free(q);
}

// Takes its own reference to d. Callers that received d from the owner therefore drop theirs
// straight afterwards. Passing null leaves the browser without a query.
void replace_query(t_patcherbrowser* x, t_dictionary* d) {
    if (x->query) object_release(x->query);
    x->query = d;
    if (d) object_retain(d);
}

// One entry per category: for a category called "audio" the key is
// "patcherbrowser_audio_selectedtab". The class namespace is not part of it, so browsers of the
// same category share one remembered tab. Longer names are cut at 511 characters.
std::string tab_key(t_patcherbrowser* x) {
    char key[512];
    std::snprintf(key, sizeof key, "patcherbrowser_%s_%s", x->category ? x->category->s_name : "", "selectedtab");
    return key;
}

// Stores a clone under the category's key, so the entry stays as it is when x->query is later
// replaced or released. The old entry is removed first. Without a valid query the previous entry
// is left alone.
void remember_tab(t_patcherbrowser* x) {
    if (!x->query || !object_valid(x->query)) {
        post("NOGOOD!\n");
        return;
    }
    t_symbol* key = sym(tab_key(x).c_str());
    if (dictionary_hasentry(remembered(), key)) dictionary_deleteentry(remembered(), key);
    dictionary_appenddictionary(remembered(), key, (t_object*)dictionary_clone(x->query));
}

// Selects the remembered tab; 0 when nothing was remembered.
long restore_tab(t_patcherbrowser* x) {
    t_object* o = nullptr;
    if (dictionary_getdictionary(remembered(), sym(tab_key(x).c_str()), &o) != 0 || !o) return 0;
    auto* entry = (t_dictionary*)o;
    // Without a "filter" in the entry the current search text is kept.
    if (t_symbol* filter = result_sym(entry, "filter")) {
        x->searchtext = filter;
        set_text(x->searchfield, filter);
    }
    t_symbol* category = result_sym(entry, "category");
    t_symbol* sub = result_sym(entry, "subcategory");
    for (long t = 0, n = tab_count(x); category && t < n; ++t) {
        if (result_sym(nth_tab(x, t), "label") != category) continue;
        t_atom* av = nullptr;
        long ac = subcategories(nth_tab(x, t), &av);
        long index = 0;
        // Finds the remembered subcategory by symbol. With the list All, Mic, Line and "Line"
        // remembered, index becomes 2; a name no longer in the list leaves it at 0.
        for (long k = 0; sub && k < ac; ++k)
            if (atom_getsym(av + k) == sub) index = k;
        // This has to come before the selection changes, because selecting can lead to
        // pb_filtertab_itemselected, which reads pendingsub to know the subcategory.
        x->pendingsub = index;
        set_tab_selected(x, t);
        return 1;
    }
    return 1;
}

// The common path for a tab click and a subcategory choice. The owner builds the query for the
// pair, the browser stores it, and only then is it remembered and sent, since both of those steps
// read x->query.
void tab_update(t_patcherbrowser* x, long tab, long sub) {
    if (sub != x->currentsub) {
        x->currentsub = sub;
        // The row's text contains the subcategory name, so a changed subcategory needs a repaint
        // even when the selected tab stays the same.
        if (x->tablist) object_method(x->tablist, sym("repaintrow"), tab);
    }
    t_dictionary* d = nullptr;
    to_owner(x, "ouc_dictionary", as_arg(tab), as_arg(sub), &d);
    replace_query(x, d);
    // Drops the reference received from the owner; replace_query has already taken one of its own.
    if (d) object_release(d);
    remember_tab(x);
    sendquery(x);
}

// ---- boxes ----

t_object* make(t_patcherbrowser* x, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The text is formatted here first and then passed on through "%s", so a percent sign in a font or
// file name is not read as a format a second time. Text past 1023 characters is cut. Without a
// patcher the result is null, which callers must expect.
t_object* make(t_patcherbrowser* x, const char* fmt, ...) {
    if (!x->patcher) return nullptr;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return newobject_sprintf((t_jpatcher*)x->patcher, "%s", text);
}

// The boxes' system font, the one installed: a family the system lacks draws in a stand-in
// without its bold and past the line heights measured for it.
const char* font_name() {
    t_symbol* f = systemfontsym();
    return f && f->s_name[0] ? f->s_name : "Arial";
}

// Detaches before deleting, so removing a box on purpose does not come back to pb_notify as a
// "free" message. The pointer is taken by reference and ends up null.
void free_box(t_patcherbrowser* x, t_object*& box) {
    if (!box) return;
    object_detach_byptr(x, box);
    if (x->patcher) jpatcher_deleteobj((t_jpatcher*)x->patcher, (t_jbox*)box);
    box = nullptr;
}

// The owner's results_classname attribute decides between list and grid; switch_view writes it. An
// empty value means the plain "results" list.
t_symbol* results_class(t_patcherbrowser* x) {
    t_symbol* c = owner_sym(x, "results_classname");
    return c == empty() ? sym("results") : c;
}

void build_results(t_patcherbrowser* x) {
    t_symbol* cls = results_class(x);
    t_jrgba bg = theme("browser_background");
    // The boxes name their controller by this symbol, so it is bound to this browser while they
    // are made. The earlier binding is kept and put back at the end, so that building one browser
    // does not take the name away from another.
    t_symbol* bound = sym("__patcherbrowser__");
    void* was = bound->s_thing;
    bound->s_thing = x;
    // An empty kind is written as a pair of quotes so that @kind still has a value before the next
    // attribute. The font name is quoted because it may contain spaces.
    x->results = make(x,
                      "@kelclass %s @controllername %s @kind %s @fontsize 13 @fontname \"%s\" @patching_rect 10 10 10 10 "
                      "@multiselect %ld @bgcolor %.2f %.2f %.2f %.2f",
                      cls->s_name, bound->s_name, owner_sym(x, "kind")->s_name[0] ? owner_sym(x, "kind")->s_name : "\"\"",
                      font_name(), owner_long(x, "multiselect"), bg.red, bg.green, bg.blue, bg.alpha);
    if (x->results) {
        to_owner(x, "results_customize", x->results);
        object_attach_byptr_register(x, x->results, sym("box"));
    }
    // The tab list exists only beside the plain results list, and only if the owner does not lay
    // out tabs of its own. Otherwise tablist stays null, and pb_initquery and
    // patcherbrowser_layout take their other branch.
    if (cls == sym("results") && !owner_fn(x, "filtertab_layout")) {
        // The prefix makes this box ask with the filtertab_ messages, so one controller can serve
        // two lists of the same class.
        x->tablist = make(x, "@kelclass results @controllername %s @fontsize 11 @fontname \"%s\" @patching_rect 10 10 10 10 "
                             "@prefix filtertab",
                          bound->s_name, font_name());
        if (x->tablist) object_attach_byptr_register(x, x->tablist, sym("box"));
    }
    bound->s_thing = was;
}

void paint_switch(t_patcherbrowser* x) {
    if (!x->vcrow) return;
    bool list = results_class(x) == sym("results");
    // Paints one half of the switch. The active label gets a fixed copy of the highlight colour,
    // while the inactive one is linked to the named colour again, which undoes the highlight from
    // an earlier call.
    auto side = [&](int label, int icon, bool active) {
        if (t_object* o = x->vc[label] ? jbox_get_object((t_jbox*)x->vc[label]) : nullptr) {
            if (active) {
                t_jrgba c = theme("toolbar_active_unique");
                object_attr_setcolor(o, sym("textcolor"), &c);
            } else {
                jcolor_linkcolor(o, sym("kelwindow_posttext"), sym("textcolor"));
            }
        }
        if (t_object* o = x->vc[icon] ? jbox_get_object((t_jbox*)x->vc[icon]) : nullptr)
            if (zgetfn(o, sym("int"))) object_method_long(o, sym("int"), active ? 1 : 0, nullptr);
    };
    side(LISTLABEL, LISTICON, list);
    side(GRIDLABEL, GRIDICON, !list);
}

void details_text(t_patcherbrowser* x, long row) {
    if (!x->details) return;
    // Cleared first, so a negative row, a row past the end or an owner without details leaves the
    // pane empty instead of showing the previous result.
    object_attr_setsym(x->details, sym("text"), empty());
    t_dictionary* r = row < 0 ? nullptr : nth_result(x, row);
    if (!r) return;
    char* text = nullptr;
    char mustfree = 0;
    to_owner(x, "makedetails", r, &text, &mustfree);
    if (text && zgetfn(x->details, sym("prepend2"))) object_method(x->details, sym("prepend2"), text);
    // The owner says through mustfree whether the text was allocated for this call. It is freed
    // only after the details box has been given it.
    if (text && mustfree) sysmem_freeptr(text);
}

// The caller owns the dragger. insert_result frees it after use, while pb_results_getdrag passes
// it on to the list that asked. The file name is made non-null here, so bd_getname can hand it out
// as it is.
void* new_dragger(t_patcherbrowser* x, long row, t_symbol* kind, t_symbol* filename) {
    auto* d = (t_browserdragger*)object_alloc(s_dragger);
    if (!d) return nullptr;
    d->browser = x;
    d->row = row;
    d->dragrole = kind;
    d->filename = filename ? filename : empty();
    return d;
}

// A browser of its own window has no target: the front-most patcher window that takes
// boxes is where a double-clicked result goes.
t_object* front_patcherview(t_patcherbrowser* x) {
    // The counter ends the walk after 1000 windows, even if the "next" links should form a ring.
    int guard = 0;
    for (t_object* w = jwind_gettopwindow(); w && guard < 1000; w = (t_object*)object_attr_getobj(w, sym("next")), ++guard) {
        auto* v = (t_object*)object_attr_getobj(w, sym("assoc"));
        if (!v || object_classname(v) != sym("patcherview")) continue;
        t_jpatcher* p = patcherview_get_patcher(v);
        // Skips the browser's own patcher, which would otherwise be a candidate for its own
        // results, and patchers that do not allow editing.
        if (!p || (t_object*)p == x->patcher || jpatcher_get_noedit(p)) continue;
        return v;
    }
    return nullptr;
}

// Inserts by acting out a drag: the row is wrapped in a dragger and given to the patcher's
// "insertdrag", so a double click and a real drag take the same route. A row past the end has no
// kind and ends here quietly.
void insert_result(t_patcherbrowser* x, long row) {
    t_dictionary* r = nth_result(x, row);
    t_symbol* kind = result_sym(r, "kind");
    if (!kind || kind == empty()) return;
    t_symbol* filename = result_sym(r, "filename");
    t_object* view = x->targetview ? x->targetview : front_patcherview(x);
    if (!view) {
        // No patcher to put it in: a file opens by its kind, as a dropped file does.
        char name[MAX_PATH_CHARS] = "";
        short path = 0;
        t_fourcc type = 0;
        if (kind != sym("object") && filename && filename != empty()) {
            // The lookup gets a copy because locatefile_extended may rewrite the name in place,
            // and a symbol's characters are shared by everyone who uses that symbol.
            std::snprintf(name, sizeof name, "%s", filename->s_name);
            if (locatefile_extended(name, &path, &type, nullptr, 0) == 0 && dropload(name, path)) return;
        }
        error("file browser: no patcher window to put %s in", filename && filename != empty() ? filename->s_name : kind->s_name);
        return;
    }
    t_object* dragger = (t_object*)new_dragger(x, row, kind, filename);
    if (!dragger) return;
    t_jdrag* drag = jdrag_new();
    jdrag_addsource(drag, dragger, nullptr);
    // Putting a box in is editing: a front patcher in run mode is unlocked for it.
    if (!x->targetview && patcherview_get_locked(view)) patcherview_set_locked(view, 0);
    t_object* patcher = (t_object*)patcherview_get_patcher(view);
    if (patcher && zgetfn(patcher, sym("insertdrag"))) object_method(patcher, sym("insertdrag"), drag, view);
    // The drag refers to the dragger as its source, so it goes first.
    object_free(drag);
    object_free(dragger);
}

// Replaces the results view by deleting and rebuilding its boxes. The owner's results_classname
// must be set before the rest, because paint_switch, build_results and the layout all depend on
// the class chosen. The selection is carried over in x->saved.
void switch_view(t_patcherbrowser* x, bool list) {
    if (!x->owner) return;
    if (list) {
        object_attr_setsym(x->owner, sym("results_classname"), sym("results"));
        to_owner(x, "close");
    } else {
        object_attr_setsym(x->owner, sym("results_classname"), sym("photogrid"));
    }
    paint_switch(x);
    // A selection the last view never got back (switched again before it refreshed) stays.
    if (!x->saved && x->results) object_attr_getvalueof(x->results, sym("selected"), &x->savedcount, &x->saved);
    free_box(x, x->results);
    free_box(x, x->tablist);
    build_results(x);
    // The new boxes start as 10 by 10 placeholders, so the last known size is applied again.
    patcherbrowser_layout(&x->ob, x->width, x->height);
    sendquery(x);
}

// Runs once the new list reports that it has refreshed; before that it has no rows to select. The
// saved atoms are dropped even if there is no list to take them, so the next switch can store a
// new selection.
void restore_selection(t_patcherbrowser* x) {
    if (!x->saved) return;
    if (x->results && x->savedcount > 0) object_attr_setvalueof(x->results, sym("selected"), x->savedcount, x->saved);
    sysmem_freeptr(x->saved);
    x->saved = nullptr;
    x->savedcount = 0;
}

// ---- the controller protocol ----

void* pb_results_count(t_patcherbrowser* x, long* out) {
    if (out) *out = result_count(x);
    return nullptr;
}
// Returns the row's dictionary itself, still held by resultsdict, and null past the end. It stays
// valid until the next set of results replaces that dictionary.
void* pb_getnthresult(t_patcherbrowser* x, long n) { return nth_result(x, n); }
void* pb_rowheight(t_patcherbrowser*, long* out) {
    if (out) *out = 22;
    return nullptr;
}
void* pb_results_getitem(t_patcherbrowser* x, void* row, void*, char** text, char** filename, char** info,
                         char* mustfree) {
    t_dictionary* r = nth_result(x, n_of(row));
    t_symbol* name = result_sym(r, "displayname");
    // This points at the symbol's own characters, not at a copy, which is why mustfree is set to 0
    // below.
    if (text) *text = (char*)(name ? name : empty())->s_name;
    if (filename) {
        t_symbol* f = result_sym(r, "filename");
        *filename = (char*)(f ? f : empty())->s_name;
    }
    if (info) {
        *info = nullptr;
        // The owner is asked only about a row that exists. Otherwise info stays null.
        if (r) to_owner(x, "getresultinfo", row, r, info);
    }
    if (mustfree) *mustfree = 0;
    return nullptr;
}
void* pb_results_itemcolors(t_patcherbrowser*, void* row, void* selected, t_jrgba* bg, t_jrgba* frame, t_jrgba* ink) {
    // Odd rows are dark and even rows light, so the first row, number 0, is light. The frame is
    // fully transparent unless the row is selected.
    if (bg) *bg = theme(n_of(row) % 2 ? "patcherbrowser_results_darkrowbg" : "patcherbrowser_results_lightrowbg");
    if (frame) *frame = n_of(selected) ? theme("patcherbrowser_results_selected") : t_jrgba{0, 0, 0, 0};
    if (ink) *ink = theme("patcherbrowser_results_textcolor");
    return nullptr;
}
void* pb_results_itemselected(t_patcherbrowser* x, void* row) {
    details_text(x, n_of(row));
    return nullptr;
}
void* pb_results_itemdblclick(t_patcherbrowser* x, void* row) {
    insert_result(x, n_of(row));
    return nullptr;
}
// Gives null for a row without a kind, so there is nothing to drag. Otherwise the caller receives
// a new dragger and becomes its owner.
void* pb_results_getdrag(t_patcherbrowser* x, void* row, t_object** out) {
    if (!out) return nullptr;
    t_dictionary* r = nth_result(x, n_of(row));
    t_symbol* kind = result_sym(r, "kind");
    *out = kind && kind != empty() ? (t_object*)new_dragger(x, n_of(row), kind, result_sym(r, "filename")) : nullptr;
    return nullptr;
}
void* pb_results_previewcomponent(t_patcherbrowser* x, void*, void** out) {
    to_owner(x, "createpreviewcomponent", x, out);
    return nullptr;
}
void* pb_results_rowfilename(t_patcherbrowser* x, void* row, char** out) {
    t_symbol* f = result_sym(nth_result(x, n_of(row)), "filename");
    if (out) *out = (char*)(f ? f : empty())->s_name;
    return nullptr;
}
void* pb_results_addmetadata(t_patcherbrowser* x, void* row, t_dictionary* into) {
    t_dictionary* r = nth_result(x, n_of(row));
    t_object* m = nullptr;
    if (r && into && dictionary_getdictionary(r, sym("metadata"), &m) == 0 && m)
        dictionary_clone_to_existing((t_dictionary*)m, into);
    return nullptr;
}
void* pb_results_contextmenu(t_patcherbrowser* x, void* row, void* entry) {
    to_owner(x, "contextmenu", x, row, entry);
    return nullptr;
}
void* pb_results_getcontextmenu(t_patcherbrowser* x, void* row, long* count, t_symbol*** labels) {
    // Set to 0 beforehand, because an owner without this method leaves the count untouched.
    if (count) *count = 0;
    to_owner(x, "getcontextmenu", x, row, count, labels);
    return nullptr;
}

void* pb_filtertab_rowheight(t_patcherbrowser* x, long* out) {
    if (out) *out = owner_long(x, "rowheight");
    return nullptr;
}
void* pb_filtertab_count(t_patcherbrowser* x, long* out) {
    if (out) *out = tab_count(x);
    return nullptr;
}
void* pb_filtertab_getitem(t_patcherbrowser* x, void* tab, void* selected, char** text, void*, void*, char* mustfree) {
    if (mustfree) *mustfree = 0;
    t_dictionary* t = nth_tab(x, n_of(tab));
    t_symbol* label = result_sym(t, "label");
    if (!text) return nullptr;
    *text = (char*)(label ? label : empty())->s_name;
    t_atom* av = nullptr;
    long ac = subcategories(t, &av);
    // Only the selected tab with a subcategory above 0 gets a composed text. With label "Audio"
    // and subcategory "Line" it is "Audio Line", copied into 11 bytes that the caller frees
    // because mustfree is 1. A caller that passes no mustfree gets the plain label, since it could
    // not know to free the copy.
    if (n_of(selected) && x->currentsub != 0 && ac > 0 && mustfree) {
        t_symbol* sub = x->currentsub < ac ? atom_getsym(av + x->currentsub) : empty();
        std::string s = std::string(*text) + " " + (sub ? sub->s_name : "");
        char* out = (char*)sysmem_newptr((long)s.size() + 1);
        // If memory runs out the plain label set above stands, and mustfree is still 0.
        if (!out) return nullptr;
        std::memcpy(out, s.c_str(), s.size() + 1);
        *text = out;
        *mustfree = 1;
    }
    return nullptr;
}
void* pb_filtertab_itemcolors(t_patcherbrowser*, void*, void* selected, t_jrgba* bg, t_jrgba* frame, t_jrgba* ink) {
    if (ink) *ink = theme(n_of(selected) ? "toolbar_active_unique" : "patcherbrowser_results_textcolor");
    if (bg) *bg = theme("browser_background");
    if (frame) frame->alpha = 0;
    return nullptr;
}
void* pb_filtertab_itemselected(t_patcherbrowser* x, void* tab) {
    long sub = x->pendingsub >= 0 ? x->pendingsub : 0;
    // Reset before the update, so the restored subcategory is used once and a later click on a tab
    // starts at subcategory 0.
    x->pendingsub = -1;
    tab_update(x, n_of(tab), sub);
    return nullptr;
}
void* pb_filtertab_submenucount(t_patcherbrowser* x, void* tab, long* out) {
    if (!out) return nullptr;
    *out = 0;
    to_owner(x, "submenucount", tab, out);
    return nullptr;
}
void* pb_filtertab_submenupopup(t_patcherbrowser* x, void* tab, double* rect) {
    t_atom* av = nullptr;
    long ac = subcategories(nth_tab(x, n_of(tab)), &av);
    if (ac <= 0 || !rect) return nullptr;
    t_jpopupmenu* m = jpopupmenu_create();
    jpopupmenu_setstandardstyle(m, 0, 0, 0);
    for (long k = 0; k < ac; ++k) {
        t_symbol* s = atom_getsym(av + k);
        // Item numbers start at 1 because the menu returns 0 when nothing is chosen. The third
        // entry has number 3 and becomes subcategory 2 again below.
        jpopupmenu_additem(m, (int)k + 1, s ? s->s_name : "", nullptr, 0, 0, nullptr);
    }
    // The popup blocks until it is closed, and clicks can reach pb_clickinscreen meanwhile. The
    // flag keeps that method from freeing the browser underneath this call.
    x->submenu = 1;
    int chosen = jpopupmenu_popup_belowrect(m, t_rect{rect[0], rect[1], rect[2], rect[3]}, 0);
    x->submenu = 0;
    jpopupmenu_destroy(m);
    if (chosen > 0) tab_update(x, n_of(tab), chosen - 1);
    return nullptr;
}
void* pb_nothing(t_patcherbrowser*) { return nullptr; }

// ---- other messages ----

void* pb_initquery(t_patcherbrowser* x) {
    // With a tab list no query is sent from here: choosing the tab leads to one through
    // filtertab_itemselected. Without a list the owner is asked directly for the query of tab 0,
    // subcategory 0.
    if (x->tablist) {
        if (!restore_tab(x)) set_tab_selected(x, 0);
        return nullptr;
    }
    t_dictionary* d = nullptr;
    to_owner(x, "ouc_dictionary", nullptr, nullptr, &d);
    replace_query(x, d);
    if (d) object_release(d);
    sendquery(x);
    return nullptr;
}
void* pb_sendquery(t_patcherbrowser* x) {
    sendquery(x);
    return nullptr;
}
void* pb_updatefiltertabs(t_patcherbrowser* x) {
    // Read before the tabs are replaced. If tab 4 was selected and only 3 tabs remain, the
    // selection falls back to 0.
    long sel = selected_tab(x);
    read_tabs(x);
    if (x->tablist) object_method(x->tablist, sym("refresh"));
    set_tab_selected(x, sel < tab_count(x) ? sel : 0);
    return nullptr;
}
// The first atom names a message for the category owner and the remaining atoms are its arguments.
// An empty list or a first atom that is not a symbol is ignored.
void* pb_detailsaction(t_patcherbrowser* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || atom_gettype(av) != A_SYM || !x->owner) return nullptr;
    object_method_typed(x->owner, atom_getsym(av), ac - 1, av + 1, nullptr);
    return nullptr;
}
void* pb_clickscreen_mousedown(t_patcherbrowser* x, t_object* clicked) {
    // A click on the list panel asks for the list, and a click from elsewhere for the grid. The
    // clicked object is tested for null first, as a missing list panel is null too and would
    // otherwise match.
    switch_view(x, clicked && clicked == (x->vc[LISTPANEL] ? jbox_get_object((t_jbox*)x->vc[LISTPANEL]) : nullptr));
    return nullptr;
}
void* pb_clickinscreen(t_patcherbrowser* x) {
    // The free is deferred because this message may arrive while code of the browser or its boxes
    // is still running.
    if (!x->submenu) defer_low(x, (method)object_free, nullptr, 0, nullptr);
    return nullptr;
}
// Narrows the view to a width of 1 instead of freeing the browser, which must live on until
// pb_mouseup. It acts once; afterwards shrunk also stops pb_enableclickscreen from adding a click
// screen.
void* pb_shrink(t_patcherbrowser* x) {
    if (x->shrunk) return nullptr;
    x->shrunk = 1;
    if (x->browserview) {
        long ac = 0;
        t_atom* av = nullptr;
        if (object_attr_getvalueof(x->browserview, sym("rect"), &ac, &av) == 0 && ac >= 4) {
            atom_setfloat(av + 2, 1);
            object_attr_setvalueof(x->browserview, sym("rect"), 4, av);
        }
        if (av) sysmem_freeptr(av);
    }
    return nullptr;
}
void* pb_mouseup(t_patcherbrowser* x) {
    if (x->shrunk) defer_low(x, (method)object_free, nullptr, 0, nullptr);
    return nullptr;
}
t_object* frame_of(t_patcherbrowser* x) { return x->targetview ? patcherview_get_topview(x->targetview) : nullptr; }
// Adds or removes the click screen on the target's top view; without a target it does nothing.
// Removal works even for a shrunk browser, which pb_free depends on.
void* pb_enableclickscreen(t_patcherbrowser* x, long flag) {
    t_object* frame = frame_of(x);
    if (!frame) return nullptr;
    if (flag) {
        if (!x->shrunk && zgetfn(frame, sym("addclickscreen")))
            object_method(frame, sym("addclickscreen"), x, (void*)0, (void*)1, (void*)0, (void*)0);
    } else if (zgetfn(frame, sym("removeclickscreen"))) {
        object_method(frame, sym("removeclickscreen"));
    }
    return nullptr;
}

t_symbol* attr_name(void* data) {
    return data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
}

void pb_openquery(t_patcherbrowser* x);

// Receives the messages of every object the browser is attached to. The "free" branch runs first
// and clears the pointer to the sender, so later code sees null instead of a dead object. The
// other branches check the sender where the same message could come from several objects.
void* pb_notify(t_patcherbrowser* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free")) {
        if (sender == x->targetview) {
            // The view is the key, so the entry is erased before the pointer is cleared. Clearing
            // it also keeps pb_free from touching the dead view when the deferred free runs.
            table().erase(x->targetview);
            object_detach_byptr(x, x->targetview);
            x->targetview = nullptr;
            defer_low(x, (method)object_free, nullptr, 0, nullptr);
        } else if (sender == x->patcher) {
            // The owner hears "close" while x->patcher is still set. The two lists are cleared
            // afterwards, as they end with their patcher.
            to_owner(x, "close");
            object_detach_byptr(x, x->patcher);
            x->patcher = nullptr;
            x->browserview = nullptr;
            x->results = x->tablist = nullptr;
            x->category = nullptr;
        } else if (sender == x->listener) {
            object_detach_byptr(x, x->listener);
            x->listener = nullptr;
        } else if (sender == x->model) {
            x->model = nullptr;
        } else if (sender == x->results) {
            x->results = nullptr;
        } else if (sender == x->tablist) {
            x->tablist = nullptr;
        }
        return nullptr;
    }
    // A browser laid over a target goes away when the active window changes. One without a target
    // stays open.
    if (msg == sym("attr_modified") && sender == x->app && attr_name(data) == sym("activewindow") && x->targetview) {
        defer_low(x, (method)object_free, nullptr, 0, nullptr);
    } else if (msg == sym("searchtext") && data) {
        x->searchtext = (t_symbol*)data;
        set_text(x->searchfield, x->searchtext);
        remember_tab(x);
        sendquery(x);
    } else if (msg == sym("results") && sender == x->model) {
        if (x->resultsdict) object_release(x->resultsdict);
        x->resultsdict = (t_dictionary*)data;
        // The browser keeps its own reference because the rows are read from this dictionary until
        // the next answer arrives. It must be in place before the refresh below, which makes the
        // list ask for its count and items.
        if (x->resultsdict) object_retain(x->resultsdict);
        if (x->results) object_method(x->results, sym("refresh"));
    } else if (msg == sym("results_refreshed") && sender == x->results) {
        restore_selection(x);
    } else if (msg == sym("update") && sender == x->listener && !data) {
        sendquery(x);
    } else if (msg == sym("openquery")) {
        defer_low(x, (method)pb_openquery, nullptr, 0, nullptr);
    }
    return nullptr;
}

// The hand-off: the search in the browser window.
void pb_openquery(t_patcherbrowser* x) {
    std::string joined = std::string(owner_sym(x, "omnistring")->s_name) + " " + (x->searchtext ? x->searchtext->s_name : "");
    // Encoding turns a character into at most three, as a space becomes %20, plus one for the
    // terminator: 15 characters need up to 46 bytes. Reading the buffer back through c_str drops
    // the unused tail.
    std::string encoded(joined.size() * 3 + 1, '\0');
    charset_urlencode(joined.c_str(), encoded.data());
    std::string url = "#browse/" + std::string(encoded.c_str());
    t_atom a[2];
    atom_setsym(a, sym(url.c_str()));
    atom_setsym(a + 1, sym("file"));
    // Does nothing when the unibrowser class is not registered.
    if (class_findbyname(sym("nobox"), sym("unibrowser"))) object_new_typed(sym("nobox"), sym("unibrowser"), 2, a);
}

// Called by patcherbrowser_assemble_with and not registered as the class's constructor, so a
// browser cannot be made from a box text. The listener and the application object are optional;
// without them the matching notifications simply do not arrive.
void* pb_new() {
    auto* x = (t_patcherbrowser*)object_alloc(s_class);
    if (!x) return nullptr;
    x->searchtext = empty();
    x->query = dictionary_new();
    x->currentsub = 0;
    x->pendingsub = -1;
    if (t_object* l = (t_object*)object_findregistered(sym("nobox"), sym("databaselistener"))) {
        x->listener = l;
        object_attach_byptr(x, l);
    }
    auto* app = (t_object*)sym("kel")->s_thing;
    if (app && object_valid(app)) {
        x->app = app;
        object_attach_byptr_register(x, app, sym("nobox"));
    }
    return x;
}

void pb_free(t_patcherbrowser* x) {
    if (x->targetview && zgetfn(x->targetview, sym("commandupdate"))) object_method(x->targetview, sym("commandupdate"));
    if (x->model) {
        // Detached before it is freed, so the model's end does not come back to pb_notify during
        // the teardown.
        object_detach_byptr(x, x->model);
        if (x->ownsmodel) object_free(x->model);
        x->model = nullptr;
    }
    if (x->app) object_detach_byptr(x, x->app);
    if (x->listener) object_detach_byptr(x, x->listener);
    if (x->targetview) {
        object_detach_byptr(x, x->targetview);
        table().erase(x->targetview);
        patcherview_unlockunpinnedtoolbar(x->targetview, 1);
        // This has to run while targetview is still set, since the frame is found through it.
        pb_enableclickscreen(x, 0);
    }
    if (x->patcher) {
        t_object* p = x->patcher;
        // The owner is told before the patcher is freed, while the boxes still exist. Detaching
        // and clearing x->patcher next keep pb_notify from handling the same closing a second
        // time.
        to_owner(x, "close");
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
    if (sym("__patcherbrowser__")->s_thing == x) sym("__patcherbrowser__")->s_thing = nullptr;
    if (x->resultsdict) object_release(x->resultsdict);
    if (x->query) object_release(x->query);
    if (x->tabs) object_free(x->tabs);
    if (x->saved) sysmem_freeptr(x->saved);
}

// ---- the dragger ----

void* bd_getname(t_browserdragger* d, t_symbol** out) {
    if (!out) return nullptr;
    t_patcherbrowser* x = d->browser;
    method fn = x && x->owner ? zgetfn(x->owner, sym("getname")) : nullptr;
    // The method is called through its exact signature, because it takes a long between pointers.
    // An owner without a "getname" leaves the plain file name as the answer.
    if (fn) ((void* (*)(t_object*, t_object*, long, t_symbol*, t_symbol**))fn)(x->owner, &x->ob, d->row, d->filename, out);
    else *out = d->filename;
    return nullptr;
}

} // namespace

// Places the boxes from the size and the owner's detailsheight. At 600 by 400 with the switch row
// and a details height of 80, T is 55 and C is 400 - 55 - 90 = 255. The results end at 310, the
// divider lies at 319 and the details start at 320. The size is kept for switch_view.
KEL_API void patcherbrowser_layout(t_object* b, double W, double H) {
    auto* x = (t_patcherbrowser*)b;
    if (!x) return;
    x->width = W;
    x->height = H;
    long D = owner_long(x, "detailsheight");
    set_text(x->label, owner_sym(x, "label"));
    set_rect(x->label, 5, 3, 70, 20);
    set_rect(x->searchfield, 94, 3, W - 97, 22);
    double T = x->vcrow ? 55 : 31;
    if (method fn = owner_fn(x, "option_layout")) {
        // The owner may move the option row by changing r, and T is read back from it afterwards.
        // Left as it is, a top of 30 gives T = 59, and 54 under the switch row gives 83.
        double r[4] = {0, x->vcrow ? 54.0 : 30.0, 240, 28};
        ((void* (*)(t_object*, t_object*, t_object*, t_object*, double*))fn)(x->owner, &x->ob, x->patcher, x->browserview, r);
        T = r[1] + 29;
    }
    double C = H - T - (D != 0 ? D + 10 : 0);
    if (x->tablist) set_rect(x->tablist, 5, T, 115, C);
    else if (method fn = owner_fn(x, "filtertab_layout")) {
        double r[4] = {5, T, 115, C};
        ((void* (*)(t_object*, t_object*, t_object*, t_object*, double*))fn)(x->owner, &x->ob, x->patcher, x->browserview, r);
    }
    // Tests the class of the box itself. A plain list leaves 120 points on the left for the tabs,
    // and another view such as the grid gets the whole width.
    if (x->results && object_classname(x->results) == sym("results")) set_rect(x->results, 120, T, W - 120, C);
    else set_rect(x->results, 0, T, W, C);
    if (D != 0) {
        set_rect(x->details, 5, H - D, W - 10, D);
        set_rect(x->divider, 5, H - D - 1, W - 10, 1);
    } else {
        // Without details the boxes are parked outside the visible area, so they need not be
        // deleted and made again.
        set_rect(x->details, -100, -100, 10, 10);
        set_rect(x->divider, -100, -100, 1, 1);
    }
    if (x->vcrow) {
        // Two halves of 120 points each: the list side has the grid side's positions plus 120,
        // such as 22 and 142 for the labels. The panels cover label and icon and take the clicks
        // for both.
        set_rect(x->vc[GRIDLABEL], 22, 31, 98, 24);
        set_rect(x->vc[LISTLABEL], 142, 31, 98, 24);
        set_rect(x->vc[GRIDICON], 7, 36, 12, 12);
        set_rect(x->vc[LISTICON], 127, 36, 12, 12);
        set_rect(x->vc[GRIDPANEL], 0, 31, 120, 24);
        set_rect(x->vc[LISTPANEL], 120, 31, 120, 24);
    }
    // What the browser shows is made in code: never a change to save.
    if (x->patcher) jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

KEL_API t_object* patcherbrowser_visiblefortarget(t_object* view) {
    auto it = table().find(view);
    return it == table().end() ? nullptr : &it->second->ob;
}

// Builds a browser around a given patcher, owner and model. On success the browser owns the
// patcher and frees it in pb_free; on null the patcher and model remain the caller's. No layout is
// done and no query is sent here, so the caller follows with patcherbrowser_layout and
// "initquery".
KEL_API t_object* patcherbrowser_assemble_with(t_object* patcher, t_object* browserview, t_object* targetview,
                                               t_symbol* category, t_symbol* classnamespace, t_object* owner,
                                               t_object* model, long viewcontrols) {
    patcherbrowser_initclass();
    // Refuses a second browser for the same target, which the table could not hold beside the
    // first.
    if (!patcher || (targetview && table().count(targetview))) return nullptr;
    auto* x = (t_patcherbrowser*)pb_new();
    if (!x) return nullptr;
    x->patcher = patcher;
    x->browserview = browserview;
    x->category = category ? category : empty();
    x->classnamespace = classnamespace ? classnamespace : sym("box");
    x->owner = owner;
    x->vcrow = viewcontrols ? 1 : 0;
    object_attach_byptr_register(x, patcher, sym("nobox"));
    if (model) {
        x->model = model;
        object_attach_byptr_register(x, model, sym("nobox"));
    }
    if (targetview) {
        x->targetview = targetview;
        table()[targetview] = x;
        object_attach_byptr_register(x, targetview, sym("nobox"));
    }
    const char* font = font_name();
    x->label = make(x, "@kelclass comment @patching_rect 5 3 70 20 @fontsize 11 @fontname \"%s\" @ignoreclick 1 @textcolor 0.85 0.85 0.85 1", font);
    x->searchfield = make(x, "@kelclass comment @patching_rect 94 3 100 22 @fontsize 11 @fontname \"%s\" @ignoreclick 1 @textcolor 0.85 0.85 0.85 1", font);
    x->divider = make(x, "@kelclass panel @rounded 0 @border 0 @patching_rect -100 -100 1 1 @bgcolor 0.5 0.5 0.5 1");
    // A one-pixel line at every layout, not the ten points a box is held to.
    if (x->divider) object_addmethod(x->divider, (method)any_size, "oksize", A_CANT, 0);
    x->details = make(x, "@kelclass markup @fontsize 11 @fontname \"%s\" @patching_rect -100 -100 10 10", font);
    if (t_object* d = x->details ? jbox_get_object((t_jbox*)x->details) : nullptr) {
        // The browser's light text on its dark ground, as the rows have it.
        jcolor_linkcolor(d, sym("patcherbrowser_results_textcolor"), sym("textcolor"));
        jcolor_linkcolor(d, sym("refbar_details_linkcolor"), sym("linkcolor"));
    }
    if (x->vcrow) {
        const char* texts[2] = {"Grid", "List"};
        for (int side = 0; side < 2; ++side) {
            int base = side ? LISTLABEL : GRIDLABEL;
            x->vc[base] = make(x, "@kelclass comment @patching_rect -100 -100 1 1 @ignoreclick 1 @fontsize 11 @text %s", texts[side]);
            x->vc[base + 1] = make(x, "@kelclass svgcolor @patching_rect -100 -100 12 12 @ignoreclick 1 @filename %s "
                                      "@draggable 0 @togglemode 1", side ? "viewbylist.svg" : "viewbygrid.svg");
            x->vc[base + 2] = make(x, "@kelclass clickscreen @patching_rect -100 -100 1 1");
            if (t_object* o = x->vc[base + 2] ? jbox_get_object((t_jbox*)x->vc[base + 2]) : nullptr)
                object_attr_setobj(o, sym("listener"), &x->ob);
        }
    }
    // The tabs come before the boxes, because the tab list made by build_results takes its count
    // and labels from x->tabs.
    read_tabs(x);
    build_results(x);
    paint_switch(x);
    if (patcher) jpatcher_set_dirty((t_jpatcher*)patcher, 0);
    return &x->ob;
}

// Looks up the category's owner and supplies a model of its own, then hands over to
// patcherbrowser_assemble_with. A category without an owner gives null before anything is made.
KEL_API t_object* patcherbrowser_assemble(t_object* patcher, t_object* browserview, t_object* targetview,
                                          t_symbol* category, t_symbol* classnamespace, long viewcontrols) {
    t_object* owner = nullptr;
    categoryowner_lookup(category, classnamespace ? classnamespace : sym("box"), &owner);
    if (!owner) return nullptr;
    t_object* model = browsermodel_new();
    auto* x = (t_patcherbrowser*)patcherbrowser_assemble_with(patcher, browserview, targetview, category,
                                                              classnamespace, owner, model, viewcontrols);
    // From here pb_free frees the model. If assembly failed, nobody took it over and it is freed
    // here.
    if (x) x->ownsmodel = 1;
    else if (model) object_free(model);
    return x ? &x->ob : nullptr;
}

// Finds a box by role name. An unknown role and a box that was not made both give null, for
// example "gridicon" without view controls or "tabs" in grid view.
KEL_API t_object* patcherbrowser_getbox(t_object* b, const char* role) {
    auto* x = (t_patcherbrowser*)b;
    if (!x || !role) return nullptr;
    const std::pair<const char*, t_object*> boxes[] = {
        {"label", x->label},           {"search", x->searchfield},       {"results", x->results},
        {"tabs", x->tablist},          {"details", x->details},          {"divider", x->divider},
        {"gridlabel", x->vc[GRIDLABEL]}, {"gridicon", x->vc[GRIDICON]}, {"gridpanel", x->vc[GRIDPANEL]},
        {"listlabel", x->vc[LISTLABEL]}, {"listicon", x->vc[LISTICON]}, {"listpanel", x->vc[LISTPANEL]}};
    for (const auto& e : boxes)
        if (!std::strcmp(e.first, role)) return e.second;
    return nullptr;
}
KEL_API void patcherbrowser_setbrowserview(t_object* b, t_object* view) {
    if (b) ((t_patcherbrowser*)b)->browserview = view;
}
// The query is returned without an extra reference. It may be replaced at the next tab change, so
// a caller that keeps it must retain it.
KEL_API t_dictionary* patcherbrowser_getquery(t_object* b) { return b ? ((t_patcherbrowser*)b)->query : nullptr; }
KEL_API t_symbol* patcherbrowser_getsearchtext(t_object* b) { return b ? ((t_patcherbrowser*)b)->searchtext : nullptr; }
KEL_API long patcherbrowser_getsubcategory(t_object* b, long* pending) {
    auto* x = (t_patcherbrowser*)b;
    if (pending) *pending = x ? x->pendingsub : -1;
    return x ? x->currentsub : 0;
}
KEL_API void patcherbrowser_setsubmenushowing(t_object* b, long showing) {
    if (b) ((t_patcherbrowser*)b)->submenu = showing ? 1 : 0;
}
KEL_API t_dictionary* patcherbrowser_rememberedtabs(void) { return remembered(); }

// Casting by way of void (*)(void) keeps compilers from warning about the differing signatures. It
// also hides real mismatches, so a method's parameters have to be checked by hand against what its
// callers pass.
#define PB(fn) ((method)(void (*)(void))(fn))

KEL_API void patcherbrowser_initclass(void) {
    // Runs once; patcherbrowser_assemble_with calls it each time, so no separate start-up step is
    // needed.
    if (s_class) return;
    t_class* c = class_new("patcherbrowser", nullptr, PB(pb_free), (long)sizeof(t_patcherbrowser), nullptr, 0, 0);
    struct M {
        const char* name;
        method fn;
    } const methods[] = {{"results_count", PB(pb_results_count)},
                         {"getnthresult", PB(pb_getnthresult)},
                         {"results_getrowheight", PB(pb_rowheight)},
                         {"results_getitem", PB(pb_results_getitem)},
                         {"results_itemcolors", PB(pb_results_itemcolors)},
                         {"results_itemselected", PB(pb_results_itemselected)},
                         {"results_displayinfo", PB(pb_results_itemselected)},
                         {"results_itemdblclick", PB(pb_results_itemdblclick)},
                         {"results_getdrag", PB(pb_results_getdrag)},
                         {"results_previewcomponent", PB(pb_results_previewcomponent)},
                         {"results_rowfilename", PB(pb_results_rowfilename)},
                         {"results_addmetadata", PB(pb_results_addmetadata)},
                         {"results_contextmenu", PB(pb_results_contextmenu)},
                         {"results_getcontextmenu", PB(pb_results_getcontextmenu)},
                         {"filtertab_getrowheight", PB(pb_filtertab_rowheight)},
                         {"filtertab_count", PB(pb_filtertab_count)},
                         {"filtertab_getitem", PB(pb_filtertab_getitem)},
                         {"filtertab_itemcolors", PB(pb_filtertab_itemcolors)},
                         {"filtertab_itemselected", PB(pb_filtertab_itemselected)},
                         {"filtertab_itemsubmenucount", PB(pb_filtertab_submenucount)},
                         {"filtertab_itemsubmenupopup", PB(pb_filtertab_submenupopup)},
                         {"filtertab_itemdblclick", PB(pb_nothing)},
                         {"initquery", PB(pb_initquery)},
                         {"sendquery", PB(pb_sendquery)},
                         {"updatefiltertabs", PB(pb_updatefiltertabs)},
                         {"clickscreen_mousedown", PB(pb_clickscreen_mousedown)},
                         {"clickinscreen", PB(pb_clickinscreen)},
                         {"shrink", PB(pb_shrink)},
                         {"mouseup", PB(pb_mouseup)},
                         {"enableclickscreen", PB(pb_enableclickscreen)},
                         {"notify", PB(pb_notify)}};
    // A_CANT methods are called directly from C with untyped arguments. The names carrying the
    // results_ and filtertab_ prefixes must match what the two lists send.
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_addmethod(c, PB(pb_detailsaction), "detailsaction", A_GIMME, 0);
    class_register(sym("box"), c);
    s_class = c;
    t_class* d = class_new("browserdragger", nullptr, nullptr, (long)sizeof(t_browserdragger), nullptr, 0, 0);
    class_addmethod(d, PB(bd_getname), "getname", A_CANT, 0);
    // Published by its offset, so a drag receiver can read the row's kind as an attribute without
    // knowing the struct.
    class_addattr(d, attr_offset_new("dragrole", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_browserdragger, dragrole)));
    class_register(sym("nobox"), d);
    s_dragger = d;
}
