// The clue window: a locked, floating patcher with a bold headline and a text below it.
// The writers keep the last texts in process-wide copies so callers never care whether
// the window exists; the table of clues is read once, at the class's set-up.
#include "help/kel_clue.h"
#include "patcher/kel_patcher_hooks.h"
#include "help/kel_docs.h"

#include "sched/kel_quittask.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "graphics/jgraphics.h"
#include "patcher/kel_textfield.h"
#include "ui/widgets/interaction/kel_dragrecipient.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

// Nonzero when the clue window should open at the next start. Showing the window sets it, hiding
// it outside of quitting clears it, and jclue_startup acts on it.
char g_clue_startupwind = 0;

namespace {

// One clue window. The object frees its patcher in clue_free, while the view is only borrowed and
// is dropped by forget_view.
struct t_jclue {
    t_object ob;
    t_object* patcher;
    t_object* textbox;
    t_object* headbox;
    t_object* view;
    // Set once the patcher has been sent "imbed", so that later calls of jclue_show don't send it
    // again.
    char embedded;
    // True while this object is attached to view. layout runs from show_texts only in that state.
    char listening;
    char isusertext;
};

using ClueTable = std::unordered_map<t_symbol*, std::unordered_map<t_symbol*, std::pair<t_symbol*, t_symbol*>>>;

// Also the guard that lets jclue_initclass do its work just once.
t_class* s_clue_class = nullptr;
// The single window, made by the first jclue_show. clue_free clears it, so it never outlives the
// object through that path.
t_jclue* s_clue = nullptr;
std::string s_headline, s_text;
long s_isusertext = 0;
// Left, top, width and height for the next window. The stored preference sets it, and hiding the
// window updates it.
double s_rect[4] = {200, 200, 140, 300};
// Fallback colours, kept for each name the theme does not define.
t_jrgba s_systembg{0.980392, 1.0, 0.807843, 1.0}, s_userbg{1.0, 0.890196, 0.654902, 1.0}, s_textcolor{0, 0, 0, 1};
// Class symbol to message id to (headline, text). It is created by jclue_initclass or
// jclue_readfile, whichever comes first.
ClueTable* s_table = nullptr;

t_symbol* sym(const char* s) { return gensym(s); }

// Null when nothing is bound to the symbol or the bound object is no longer valid, so callers must
// test the result.
t_object* app_object() {
    auto* o = (t_object*)sym("kel")->s_thing;
    return o && object_valid(o) ? o : nullptr;
}

// Reads what the box really holds, not the remembered copy. A missing box, field or pointer gives
// the empty symbol, so the attribute getters always have a symbol to return.
t_symbol* box_text(t_object* box) {
    if (!box) return sym("");
    t_object* field = jbox_get_textfield((t_jbox*)box);
    const char* p = field ? (const char*)object_method(field, sym("getptr")) : nullptr;
    return sym(p ? p : "");
}

// Refuses each write: headline and text are changed through jclue_writetext, which keeps the
// remembered copies and the boxes in step.
t_kel_err ro_set(t_jclue*, t_attr*, long, t_atom*) { return -1; }
t_kel_err sym_out(long* ac, t_atom** av, t_symbol* s) {
    char alloc = 0;
    if (atom_alloc_array(1, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    *ac = 1;
    atom_setsym(*av, s);
    return KEL_ERR_NONE;
}
t_kel_err headline_get(t_jclue* x, t_attr*, long* ac, t_atom** av) { return sym_out(ac, av, box_text(x->headbox)); }
t_kel_err text_get(t_jclue* x, t_attr*, long* ac, t_atom** av) { return sym_out(ac, av, box_text(x->textbox)); }

// Fills r only on success. Callers count on that: rect_get preloads the stored rectangle, and
// clue_notify passes s_rect itself.
bool view_rect(t_object* view, double r[4]) {
    if (!view || !object_attr_get(view, sym("rect"))) return false;
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = object_attr_getvalueof(view, sym("rect"), &ac, &av) == KEL_ERR_NONE && ac >= 4;
    if (ok)
        for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(av + i);
    // The atoms were allocated by the attribute call, since av went in null, so they are freed
    // here even if there were fewer than four.
    if (av) sysmem_freeptr(av);
    return ok;
}

void set_rect(t_object* box, double x, double y, double w, double h) {
    t_rect r{x, y, w, h};
    if (box) jbox_set_patching_rect((t_jbox*)box, &r);
}

// What the window shows is never a change to save: quitting must not ask about it.
void settle(t_jclue* x) {
    if (x->patcher) jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

// A headline that wraps in the narrow window takes the lines it needs, so the text below
// starts under its last line instead of over it.
double headline_height(t_jclue* x, double width) {
    double l = 0, t = 0, r = 0, b = 0;
    // Only the left and right margins matter, since they narrow the width in which the headline
    // wraps.
    if (t_object* field = jbox_get_textfield((t_jbox*)x->headbox)) textfield_get_textmargins(field, &l, &t, &r, &b);
    (void)t, (void)b;
    t_symbol* name = jbox_get_fontname((t_jbox*)x->headbox);
    t_jfont* f = jfont_create(name ? name->s_name : systemfontname(), JGRAPHICS_FONT_SLANT_NORMAL,
                              JGRAPHICS_FONT_WEIGHT_BOLD, jbox_get_fontsize((t_jbox*)x->headbox));
    if (!f) return 18;
    double w = 0, h = 0;
    long lines = 0;
    // Measured at the width less the margins, but never under 1, so a very narrow view still gives
    // a usable wrap width.
    jfont_text_measuretext_wrapped(f, s_headline.c_str(), std::max(1.0, width - l - r), 0, &w, &h, &lines);
    jfont_destroy(f);
    // One line keeps the usual 18; each further line adds its height.
    return lines > 1 ? 18 + std::ceil(h / (double)lines * (double)(lines - 1)) : 18;
}

// Fits both boxes to the width of the view. Without a view there is no rectangle to fit, so
// nothing moves until listen has found one.
void layout(t_jclue* x) {
    double r[4];
    if (!view_rect(x->view, r) || !x->headbox) return;
    set_rect(x->headbox, 0, 0, r[2], headline_height(x, r[2]));
    // The headline box is read back after being set, so the text goes below what the box actually
    // holds. A headline at 0 with height 48 puts the text at 50.
    t_rect h{};
    jbox_get_patching_rect((t_jbox*)x->headbox, &h);
    set_rect(x->textbox, 0, h.y + h.height + 2, r[2], r[3]);
    settle(x);
}

void set_text(t_object* box, const std::string& text) {
    if (box) jbox_settext((t_jbox*)box, text.c_str());
}

// Shows the remembered texts in the window's boxes.
void show_texts(t_jclue* x) {
    const t_jrgba& bg = s_isusertext ? s_userbg : s_systembg;
    // The locked window paints its locked background, the one its attribute text set.
    if (x->patcher) object_attr_setcolor(x->patcher, sym("locked_bgcolor"), &bg);
    x->isusertext = char(s_isusertext);
    set_text(x->headbox, s_headline);
    set_text(x->textbox, s_text);
    // The text went straight into the boxes, so anything watching these two attributes has to be
    // told of the change here.
    object_notify(x, sym("attr_modified"), class_attr_get(s_clue_class, sym("headline")));
    object_notify(x, sym("attr_modified"), class_attr_get(s_clue_class, sym("text")));
    // Before listen has run there is no view to measure. listen does its own layout, so a new
    // window still gets one.
    if (x->listening) layout(x);
    // Comes last, after the colour and text changes. layout may have returned early or been
    // skipped, so its own settle can't be relied on.
    settle(x);
}

void forget_view(t_jclue* x) {
    // Detaches only if listen had attached. Clearing both fields lets a later listen attach to a
    // new view.
    if (x->view && x->listening) object_detach_byptr(x, x->view);
    x->view = nullptr;
    x->listening = 0;
}

// Hears from the patcher, attached in clue_new, and from the view, attached in listen. The sender
// decides what a "free" means.
void* clue_notify(t_jclue* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("free") && sender == x->patcher) {
        forget_view(x);
        object_detach_byptr(x, x->patcher);
        // Cleared before object_free, because clue_free would otherwise free a patcher that is
        // already going away. x must not be touched after the next line.
        x->patcher = x->headbox = x->textbox = nullptr;
        object_free(x);
        return nullptr;
    }
    // Only the view has gone. The clue object and its patcher stay, and the next jclue_show can
    // queue listen again.
    if (msg == sym("free") && sender == x->view) {
        forget_view(x);
        return nullptr;
    }
    if (msg != sym("attr_modified") || sender != x->view || !x->view) return nullptr;
    // data is the attribute that changed. If it is null or invalid the name stays null and matches
    // neither case below.
    t_symbol* name = data && object_valid(data) ? (t_symbol*)object_method((t_object*)data, sym("getname")) : nullptr;
    if (name == sym("rect")) {
        // A resize changes where the headline wraps, so its height and the position of the text
        // are worked out again.
        layout(x);
    } else if (name == sym("visible")) {
        if (object_attr_getlong(x->view, sym("visible"))) {
            g_clue_startupwind = 1;
        } else {
            // Taken as the window hides, so the next one opens at the same place and size. If the
            // view can't answer, the old rectangle stays.
            view_rect(x->view, s_rect);
            // Open at quit: it reopens at the next start.
            t_object* app = app_object();
            if (!(app && object_attr_getchar(app, sym("quitting")))) g_clue_startupwind = 0;
        }
    }
    return nullptr;
}

void* clue_updatelookandfeel(t_jclue* x) {
    t_symbol* font = sym(systemfontname());
    if (x->headbox) object_attr_setsym(x->headbox, sym("fontname"), font);
    if (x->textbox) object_attr_setsym(x->textbox, sym("fontname"), font);
    return nullptr;
}

void* clue_updatecommand(t_jclue* x, t_symbol* cmd, long* handled) {
    // Each command is claimed, even one that turns out disabled, so the returned state is the
    // answer.
    if (handled) *handled = 1;
    return (void*)(intptr_t)object_commandenabled(&x->ob, cmd);
}

// Creates one of the two text boxes at the left edge. Its background has alpha 0, so the patcher's
// own background, which show_texts switches between system and user, shows through.
t_object* make_comment(t_jclue* x, double y, double w, double h, int face) {
    t_object* box = newobject_sprintf((t_jpatcher*)x->patcher,
                                      "@kelclass comment @patching_rect 0. %.2f %.2f %.2f @fontname %s @fontsize 12.76 "
                                      "@bgcolor 1. 1. 1. 0. @fontface %d",
                                      y, w, h, systemfontname(), face);
    if (box) {
        // The colour is set as four atoms after creation. If the box could not be made, null is
        // returned, and set_text and set_rect accept that.
        t_atom c[4];
        atom_setfloat(c, s_textcolor.red), atom_setfloat(c + 1, s_textcolor.green);
        atom_setfloat(c + 2, s_textcolor.blue), atom_setfloat(c + 3, s_textcolor.alpha);
        object_attr_setvalueof(box, sym("textcolor"), 4, c);
    }
    return box;
}

void read_theme_colours();

void* clue_new() {
    // Must come first: the background goes into the attribute string below, and make_comment uses
    // the text colour.
    read_theme_colours();
    auto* x = (t_jclue*)object_alloc(s_clue_class);
    if (!x) return nullptr;
    char attrs[512];
    std::snprintf(attrs, sizeof attrs,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarvisible 0 @toolbarid \"\"",
                  s_rect[0], s_rect[1], s_rect[2], s_rect[3], str_tr("Clue"), s_systembg.red, s_systembg.green,
                  s_systembg.blue, s_systembg.alpha);
    x->patcher = docs_makepatcher(attrs);
    if (!x->patcher) {
        // clue_free runs here with no patcher, so it has nothing further to release.
        object_free(x);
        return nullptr;
    }
    t_rect r{s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &r);
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    // Registers x and attaches it to the patcher, so clue_notify hears when the patcher is freed
    // by someone else.
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
    t_atom a[2];
    atom_setsym(a, sym("flags"));
    atom_setsym(a + 1, sym("float"));
    // The flags only take effect with the "exec" message that follows, so the two calls stay in
    // this order.
    object_method_typed(x->patcher, sym("window"), 2, a, nullptr);
    atom_setsym(a, sym("exec"));
    object_method_typed(x->patcher, sym("window"), 1, a, nullptr);
    object_attr_setchar(x->patcher, sym("noedit"), 1);
    x->headbox = make_comment(x, 0, s_rect[2], 18, 1);
    // Starts at 20, which is the one-line headline height of 18 plus the gap of 2 that layout also
    // uses. layout corrects it once the view is known.
    x->textbox = make_comment(x, 20, s_rect[2], s_rect[3] - 18, 0);
    // Creating the boxes may have marked the patcher as changed.
    settle(x);
    return x;
}

void clue_free(t_jclue* x) {
    forget_view(x);
    if (t_object* p = x->patcher) {
        // Detached and cleared before the patcher is freed. Otherwise its "free" notice would
        // reach clue_notify and free x a second time.
        object_detach_byptr(x, p);
        x->patcher = nullptr;
        object_free(p);
    }
    if (s_clue == x) s_clue = nullptr;
}

// The native window behind the first view, or null when there is no view, no component or nothing
// on screen yet. The method is looked up first because not each view need have it.
juce::ComponentPeer* clue_peer(t_jclue* x) {
    t_object* view = x->patcher ? jpatcher_getnthview((t_jpatcher*)x->patcher, 0) : nullptr;
    juce::Component* c = nullptr;
    if (view && zgetfn(view, sym("getcomponent"))) object_method(view, sym("getcomponent"), &c);
    return c ? c->getPeer() : nullptr;
}

// Queued by jclue_show and run later. The window may be gone by then, or two shows may have queued
// it twice, so it first checks that x is still the current window and not yet attached.
void listen(t_jclue* x, t_symbol*, short, t_atom*) {
    if (!s_clue || s_clue != x || x->listening) return;
    x->view = x->patcher ? jpatcher_getnthview((t_jpatcher*)x->patcher, 0) : nullptr;
    if (!x->view) return;
    object_attach_byptr_register(x, x->view, sym("nobox"));
    x->listening = 1;
    // The first layout of a new window, as this is the first moment x->view is set.
    layout(x);
}

// ---- preferences ----
t_kel_err rect_get(t_object*, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc_array(4, ac, av, &alloc) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    double r[4] = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};
    if (s_clue) view_rect(s_clue->view ? s_clue->view : jpatcher_getnthview((t_jpatcher*)s_clue->patcher, 0), r);
    *ac = 4;
    for (int i = 0; i < 4; ++i) atom_setfloat(*av + i, r[i]);
    return KEL_ERR_NONE;
}
t_kel_err rect_set(t_object*, t_attr*, long ac, t_atom* av) {
    // With fewer than four numbers the stored rectangle is left whole instead of being partly
    // overwritten.
    if (ac < 4 || !av) return KEL_ERR_GENERIC;
    for (int i = 0; i < 4; ++i) s_rect[i] = atom_getfloat(av + i);
    // Keeps a stored window large enough to find: 140 by 30 becomes 140 by 50. The position is not
    // limited.
    s_rect[2] = std::max(50., s_rect[2]);
    s_rect[3] = std::max(50., s_rect[3]);
    return KEL_ERR_NONE;
}

// The rectangle goes through functions because its current value may live in the window. The
// start-up option needs only the address of its variable.
void define_prefs() {
    preferences_define("cluewindow_rect", "atom", "Clue Window Location", "rect", "Clue", 0, (method)rect_get,
                       (method)rect_set, 1);
    preferences_defineoption("cluewindow_startup", "Clue Window at Startup", "Clue", &g_clue_startupwind, nullptr, 1);
}

// Takes the first of the two colours the theme returns. The second is ignored, and an unknown name
// yields the fallback.
t_jrgba theme_colour(const char* name, t_jrgba fallback) {
    t_jrgba on{}, off{};
    return jcolor_getcolor(sym(name), &on, &off) == KEL_ERR_NONE ? on : fallback;
}

// Read once: at start-up when the theme is there, else (headless) when the window is made,
// so asking them does not read the interface for a window that may never show.
bool s_colours_read = false;
void read_theme_colours() {
    if (s_colours_read) return;
    s_colours_read = true;
    // Each current value is passed as its own fallback, so a name missing from the theme keeps the
    // built-in colour.
    s_systembg = theme_colour("clue_system_background", s_systembg);
    s_userbg = theme_colour("clue_user_background", s_userbg);
    s_textcolor = theme_colour("clue_text", s_textcolor);
}

// ---- the hooks of menus and drags: they know only a text ----
t_symbol* s_hook_headline = nullptr;
// Returns 1 only when an entry was found. On a miss, both *text and the remembered headline keep
// their earlier values.
long hook_get(t_symbol* category, t_symbol* key, const char** text) {
    char* h = nullptr;
    char* t = nullptr;
    if (!category || !key || jclue_getmessage(category->s_name, key->s_name, &h, &t) <= 0) return 0;
    s_hook_headline = sym(h ? h : "");
    if (text) *text = t;
    return 1;
}
void hook_write(const char* text) {
    jclue_writetext(0, s_hook_headline ? s_hook_headline->s_name : "", text);
}
void hook_clear() { jclue_clear(); }

// Copies the "clues" list into the table. d keeps ownership of the arrays, and an unusable entry
// is skipped without stopping the rest.
void read_dictionary(t_dictionary* d) {
    t_atom* clues = nullptr;
    long n = 0;
    t_atomarray* arr = nullptr;
    if (dictionary_getatomarray(d, sym("clues"), (t_object**)&arr) != KEL_ERR_NONE || !arr) return;
    atomarray_getatoms(arr, &n, &clues);
    for (long i = 0; i < n; ++i) {
        auto* entry = (t_dictionary*)atom_getobj(clues + i);
        if (atom_gettype(clues + i) != A_OBJ || !entry || object_classname(entry) != sym("dictionary")) continue;
        t_symbol* cls = nullptr;
        // An entry without a class names nothing to look clues up by.
        if (dictionary_getsym(entry, sym("class"), &cls) != KEL_ERR_NONE || !cls) continue;
        auto& table = (*s_table)[cls];
        // A class read again starts empty, so a later file replaces that class's clues instead of
        // merging with them. Other classes are untouched.
        table.clear();
        t_atomarray* elements = nullptr;
        if (dictionary_getatomarray(entry, sym("elements"), (t_object**)&elements) != KEL_ERR_NONE || !elements) continue;
        long m = 0;
        t_atom* el = nullptr;
        atomarray_getatoms(elements, &m, &el);
        for (long j = 0; j < m; ++j) {
            auto* e = (t_dictionary*)atom_getobj(el + j);
            if (atom_gettype(el + j) != A_OBJ || !e || object_classname(e) != sym("dictionary")) continue;
            // Only the id is required. A missing head or text becomes the empty symbol, so the
            // table never holds a null for jclue_getmessage to dereference.
            t_symbol *id = nullptr, *head = sym(""), *text = sym("");
            if (dictionary_getsym(e, sym("id"), &id) != KEL_ERR_NONE || !id) continue;
            if (dictionary_getsym(e, sym("head"), &head) != KEL_ERR_NONE || !head) head = sym("");
            else if (*head->s_name) head = symbol_tr(head);
            if (dictionary_getsym(e, sym("text"), &text) != KEL_ERR_NONE || !text) text = sym("");
            else text = symbol_tr(text);
            // If an id appears twice in one class, the later element wins. Only symbols are
            // stored, so the dictionary can be freed after this.
            table[id] = {head, text};
        }
    }
}

} // namespace

// Kel's own clue texts wait with the interface definition in a headless run: read
// before the first question, or before another file adds to them (so they come first).
static short s_kelclues_folder = 0;
static void read_kelclues_if_waiting();

// Returns -1 when the file can't be read. A readable file without a "clues" list still returns 0
// and leaves the table as it was.
KEL_API long jclue_readfile(const char* filename, short path) {
    if (!s_table) s_table = new ClueTable();
    read_kelclues_if_waiting();
    t_dictionary* d = nullptr;
    if (dictionary_read(filename, path, &d) != KEL_ERR_NONE || !d) return -1;
    read_dictionary(d);
    object_free(d);
    return 0;
}

static void read_kelclues_if_waiting() {
    short folder = s_kelclues_folder;
    if (!folder) return;
    // Cleared before the read, because jclue_readfile calls this function again and would
    // otherwise recurse without end.
    s_kelclues_folder = 0;
    jclue_readfile("kelclues.json", folder);
}

// Registers the class, then the clue texts, preferences, quit task and hooks. Repeated calls
// return at once, so jclue_show and jclue_startup can both begin with it.
KEL_API void jclue_initclass(void) {
    if (s_clue_class) return;
    t_class* c = class_new("jclue", (method)clue_new, (method)clue_free, (long)sizeof(t_jclue), nullptr, 0);
    class_addmethod(c, (method)clue_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)clue_updatelookandfeel, "updatelookandfeel", A_CANT, 0);
    class_addmethod(c, (method)clue_updatecommand, "updatecommand", A_CANT, 0);
    class_addattr(c, attribute_new("headline", sym("symbol"), 0x202, (method)headline_get, (method)ro_set));
    class_addattr(c, attribute_new("text", sym("symbol"), 0x202, (method)text_get, (method)ro_set));
    class_register(sym("nobox"), c);
    s_clue_class = c;
    if (!s_table) s_table = new ClueTable();
    short folder = 0;
    if (path_sysnameinpath("interfaces", &folder) == 0 && folder) {
        char name[] = "kelclues.json";
        t_fileinfo info{};
        // Checks that the file exists, so a folder without it leaves nothing waiting.
        if (path_fileinfo(name, folder, &info) == 0) {
            if (interface_definitionread()) jclue_readfile(name, folder);
            else s_kelclues_folder = folder;
        }
    }
    define_prefs();
    if (interface_definitionread()) read_theme_colours();
    // Frees the window at quit. jclue_shutdown can also be called directly, since it does nothing
    // when there is no window.
    quittask_install([](void*) { jclue_shutdown(); }, nullptr);
    interface_setcluehooks(hook_get, hook_write, hook_clear);
    // A drag supplies both headline and text, so it goes straight to jclue_writetext without the
    // headline remembered by hook_get.
    kel_dragrecipient_setcluehook([](const char* h, const char* t) { jclue_writetext(0, h, t); });
    jclue_installhooks();
}

KEL_API void jclue_installhooks(void) {
    auto& ui = ui_hooks()->help;
    ui.clue_writetext = jclue_writetext;
    ui.clue_writemessage = jclue_writemessage;
    ui.clue_clear = jclue_clear;
    ui.clue_show = jclue_show;
}

// Stores the texts first and then updates the window if there is one, so a later jclue_show
// displays the last text written. Null counts as empty.
KEL_API void jclue_writetext(long isusertext, const char* headline, const char* text) {
    // A caller may hand back the remembered copies themselves.
    if (headline != s_headline.c_str()) s_headline = headline ? headline : "";
    if (text != s_text.c_str()) s_text = text ? text : "";
    // A negative value keeps the current kind. jclue_clear passes -1, so clearing a user text
    // leaves the user background in place.
    if (isusertext >= 0) s_isusertext = isusertext ? 1 : 0;
    if (s_clue) show_texts(s_clue);
}

// Returns -1 when there is no table or the class is unknown, and 0 when the class is known but
// lacks this message. In both cases the output pointers are left alone.
KEL_API long jclue_getmessage(const char* classname, const char* message, char** headline, char** text) {
    read_kelclues_if_waiting();
    if (!s_table || !classname) return -1;
    auto c = s_table->find(sym(classname));
    if (c == s_table->end()) return -1;
    auto m = message ? c->second.find(sym(message)) : c->second.end();
    if (m == c->second.end()) return 0;
    // These point into the table's symbols, so the caller must neither change nor free them.
    if (headline) *headline = const_cast<char*>(m->second.first->s_name);
    if (text) *text = const_cast<char*>(m->second.second->s_name);
    return (long)(intptr_t)m->second.second->s_name;
}

// A message without a clue leaves the current text standing. Blanking it takes jclue_clear.
KEL_API void jclue_writemessage(const char* classname, const char* message) {
    char *h = nullptr, *t = nullptr;
    if (jclue_getmessage(classname, message, &h, &t) > 0 && h && t) jclue_writetext(0, h, t);
}

KEL_API void jclue_clear(void) { jclue_writetext(-1, "", ""); }

KEL_API void jclue_show(void) {
    jclue_initclass();
    if (!s_clue) s_clue = (t_jclue*)clue_new();
    t_jclue* x = s_clue;
    // Stops if clue_new failed, and s_clue stays null so the next call tries again.
    if (!x || !x->patcher) return;
    // The window the person works in keeps the keyboard: a menu that just closed may have left
    // the focus nowhere, so it is given back to that window after the clue window shows.
    juce::Component::SafePointer<juce::Component> working = juce::TopLevelWindow::getActiveTopLevelWindow();
    object_method(x->patcher, sym("vis"));
    if (!x->embedded) {
        object_notify(x->patcher, sym("imbed"), nullptr);
        x->embedded = 1;
    }
    // Skipped when the active window was the clue window itself, since there is no other window to
    // hand the focus back to.
    if (working && working->getPeer() && working->getPeer() != (s_clue ? clue_peer(x) : nullptr)) working->getPeer()->grabFocus();
    if (t_object* view = jpatcher_getnthview((t_jpatcher*)x->patcher, 0)) {
        object_attr_setobj(view, sym("owner"), x);
        object_attr_setchar(view, sym("listwindow"), 0);
    }
    // Placed at the back of the queue so that it runs after the window has opened. listen then
    // finds the view and attaches to it.
    if (!x->listening) defer_low(x, (method)listen, nullptr, 0, nullptr);
    show_texts(x);
    // Set here as well as in clue_notify, because the view's "visible" change is not heard until
    // listen has attached.
    g_clue_startupwind = 1;
}

KEL_API void jclue_shutdown(void) {
    if (s_clue) object_free(s_clue);
    // clue_free has already cleared it by this point. The texts and the table stay, so lookups and
    // writes still work without a window.
    s_clue = nullptr;
}

KEL_API void jclue_startup(void) {
    // Defined before the stored value is asked for: it came from the file just read.
    jclue_initclass();
    // Shown once the windows can open, after the rest of the start-up.
    if (g_clue_startupwind) defer_low(nullptr, (method) + [](t_object*, t_symbol*, short, t_atom*) { jclue_show(); }, nullptr, 0, nullptr);
}

// Null until the first jclue_show and again after the window is freed. Asking never creates one.
KEL_API t_object* jclue_instance(void) { return s_clue ? &s_clue->ob : nullptr; }
KEL_API t_object* jclue_getpatcher(void) { return s_clue ? s_clue->patcher : nullptr; }
// Points into the remembered string, so it holds only until the next write. Passing it back to
// jclue_writetext is allowed.
KEL_API const char* jclue_lastheadline(void) { return s_headline.c_str(); }
KEL_API const char* jclue_lasttext(void) { return s_text.c_str(); }
KEL_API long jclue_lastisuser(void) { return s_isusertext; }
// Gives the stored rectangle, which lags behind a window being moved. rect_get asks the live view
// instead.
KEL_API void jclue_getrect(double rect[4]) {
    for (int i = 0; i < 4; ++i) rect[i] = s_rect[i];
}

// The patcher reads the clue texts through its hooks.
static const bool s_patcher_hooks_set = [] {
    patcher_hooks()->clue_message = jclue_getmessage;
    patcher_hooks()->clue_writetext = jclue_writetext;
    return true;
}();
