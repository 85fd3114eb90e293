// "saveastemplatewindow": the pop-up over a patcher view that saves the view's patcher as a
// template. A name field, a make-default check box and a Save button; a click outside closes it.
// The field and the check box are small boxes of their own: they tell the pop-up of a change
// ("searchtext", "modified"), which no other box does.
#include "browser/kel_prototypes.h"
#include "browser/screen_popup.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"
#include "ui/widgets/popups/kel_popupholder_juce.h"
#include "patcher/kel_textfield.h"

#include <cstddef>
#include <map>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Both colours start as opaque black, so a lookup that writes nothing still gives the painters a
// usable colour. The second colour is fetched because the call takes two, and is then dropped.
t_jrgba theme(const char* id) {
    t_jrgba on{0, 0, 0, 1}, off{0, 0, 0, 1};
    jcolor_getcolor(sym(id), &on, &off);
    return on;
}

// A white face in a thin frame, the look of both small boxes; false when there is nothing to paint into.
bool paint_face(t_jbox* box, t_object* view, t_jgraphics** g, t_rect* r) {
    *g = patcherview_get_jgraphics(view);
    // The rectangle is asked for once there is a graphics context, so r means something to the
    // caller when this returns true. Both paint methods zero their r beforehand.
    if (!*g || jbox_get_rect_for_view(box, view, r) != 0) return false;
    t_jrgba bg{1, 1, 1, 1}, line = theme("toolbar_enabled_off");
    jgraphics_set_source_jrgba(*g, &bg);
    jgraphics_rectangle_fill_fast(*g, 0, 0, r->width, r->height);
    jgraphics_set_source_jrgba(*g, &line);
    jgraphics_set_line_width(*g, 1);
    // A line one unit wide is centred on its path, so the half-unit inset keeps the whole stroke
    // inside the box. For the 240 by 22 field the path runs from 0.5 to 239.5 and the stroke
    // covers 0 to 240.
    jgraphics_rectangle(*g, 0.5, 0.5, r->width - 1, r->height - 1);
    jgraphics_stroke(*g);
    return true;
}

// Registered as "notify" by both small box classes, so each hands its notifications on to the
// standard box handling.
void* box_notify(t_jbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) { return jbox_notify(x, s, msg, sender, data); }

// ---- the name field: typed into on a click, it tells each change as "searchtext" ----

struct t_namefield {
    t_jbox box;
};
t_class* s_field = nullptr;

void* field_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    // The box is built from its dictionary, so a call without one makes nothing, as does a call
    // before saveastemplatewindow_initclass has set s_field.
    if (!s_field || !d) return nullptr;
    auto* x = (t_namefield*)object_alloc(s_field);
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_TEXTFIELD | BOXFLAG_NOBORDER, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    if (t_object* tf = jbox_get_textfield(&x->box)) {
        // Typed in place in its locked pop-up; Return ends the typing.
        object_attr_setchar(tf, sym("editwhenunlocked"), 0);
        textfield_set_editonclick(tf, 1);
        textfield_set_wantsreturn(tf, 0);
        textfield_set_wordwrap(tf, 0);
        textfield_set_justification(tf, 0);
        textfield_set_textmargins(tf, 4, 3, 4, 3);
    }
    // The dictionary's attributes go in after the text field is set up and before jbox_ready, so
    // the box is announced as ready with its final rectangle and font.
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void field_free(t_namefield* x) { jbox_free(&x->box); }

void* field_settext(t_namefield* x, const char* text) {
    // A null text counts as empty, both here and in the notification below.
    if (t_object* tf = jbox_get_textfield(&x->box)) textfield_settext((t_textfield*)tf, text ? text : "");
    // The text travels as a symbol, because stw_notify casts the data straight to t_symbol* and
    // keeps the pointer as the template's name. The change is told even if the box has no text
    // field.
    object_notify(x, sym("searchtext"), gensym(text ? text : ""));
    return nullptr;
}

void* field_paint(t_namefield* x, t_object* view) {
    t_jgraphics* g = nullptr;
    t_rect r{};
    // The result can be ignored here, since nothing else is drawn after the face.
    paint_face(&x->box, view, &g, &r);
    return nullptr;
}

// ---- the check box: a click flips "value" and tells it as "modified" ----

struct t_checkbox {
    t_jbox box;
    // Holds 0 or 1 after a click. It is also the "value" attribute, through which the pop-up reads
    // it.
    t_atom_long value;
};
t_class* s_check = nullptr;

void* check_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!s_check || !d) return nullptr;
    auto* x = (t_checkbox*)object_alloc(s_check);
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_NOBORDER, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Set before the dictionary is processed, so that a "value" given there wins over this
    // default.
    x->value = 0;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}
void check_free(t_checkbox* x) { jbox_free(&x->box); }

void* check_paint(t_checkbox* x, t_object* view) {
    t_jgraphics* g = nullptr;
    t_rect r{};
    if (!paint_face(&x->box, view, &g, &r)) return nullptr;
    if (x->value) {
        t_jrgba mark = theme("toolbar_active_unique");
        jgraphics_set_source_jrgba(g, &mark);
        // The mark sits 3 units in from each side: in the 14 by 14 box it is an 8 by 8 square from
        // 3 to 11.
        jgraphics_rectangle_fill_fast(g, 3, 3, r.width - 6, r.height - 6);
    }
    return nullptr;
}

void* check_mousedown(t_checkbox* x, t_object*, t_pt, long) {
    // Flipped before the notification goes out, because the message carries no data and stw_notify
    // reads the new state back from the attribute. A value other than 0 or 1, set from outside,
    // becomes 0 on the next click.
    x->value = x->value ? 0 : 1;
    jbox_redraw(&x->box);
    object_notify(x, sym("modified"), nullptr);
    return nullptr;
}


// ---- the pop-up ----

struct t_saveastemplatewindow {
    // Must stay the first member: the struct is passed around and cast as a plain t_object*.
    t_object ob;
    t_object* owner;   // the patcher view whose patcher is saved
    // Owned by the pop-up, like the view, and freed in stw_free. The boxes below live in it and
    // must not be used after it goes.
    t_object* patcher;
    t_object* view;    // the pop-up holder view
    // This and the next two are boxes, not the objects inside them. Notifications and clicks name
    // the object, so comparisons go through obj_of.
    t_object* field;
    t_object* check;
    t_object* save;    // the click area over the Save button
    // Set to the empty symbol on opening and replaced with each "searchtext" from the field, so
    // Save has the current text without asking the field.
    t_symbol* name;
    char makedefault;
    // Set by kelpopup::close just before it frees the pop-up. The handlers test it first, so a
    // message that arrives during the teardown does nothing.
    char closing;
};

t_class* s_class = nullptr;
// Filled by kelpopup::show. The keys are raw pointers, so an entry has to go when its owner view
// does, or a later view at the same address would seem to have a pop-up open.
std::map<t_object*, t_saveastemplatewindow*> s_windows;   // one per owner view

t_object* obj_of(t_object* box) { return box ? jbox_get_object((t_jbox*)box) : nullptr; }

// The dictionary is used up by kelpopup::make_box, and a null one gives a null box, so the result
// of dictionary_sprintf can be passed in directly.
t_object* make(t_saveastemplatewindow* x, t_dictionary* d) { return kelpopup::make_box(x->patcher, d); }

// A plain function with the shared close inside, so that it can be queued with defer_low. It frees
// x, which must not be touched afterwards.
void close_window(t_saveastemplatewindow* x) { kelpopup::close(x, s_windows); }

void* stw_free(t_saveastemplatewindow* x) {
    // A close still queued (a Save, then the owner going) must not reach it.
    defer_purge_target(&x->ob);
    // After kelpopup::close the owner is already null and this is skipped. It does its work when
    // the pop-up is freed directly.
    if (x->owner) {
        object_detach_byptr(x, x->owner);
        s_windows.erase(x->owner);
    }
    // This must come before the patcher is freed, because obj_of reads the boxes that live in it.
    for (t_object* b : {x->field, x->check})
        if (t_object* o = obj_of(b)) object_detach_byptr(x, o);
    // Cleared and detached before it is freed, so that the view's own "free" message does not come
    // back to stw_notify and queue a close on a dying pop-up. The view goes before the patcher it
    // shows.
    if (t_object* v = x->view) {
        x->view = nullptr;
        object_detach_byptr(x, v);
        object_free(v);
    }
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_free(p);
    }
    return nullptr;
}

// Saved or not, the pop-up goes; it goes after the click, whose view it frees.
void* stw_clickscreen_mouseup(t_saveastemplatewindow* x, t_object* area, t_object*, t_pt, long) {
    // The area passed in is the object of a click box, so a click reported for another area than
    // the one over Save is ignored.
    if (x->closing || area != obj_of(x->save)) return nullptr;
    t_jpatcher* p = x->owner ? patcherview_get_patcher(x->owner) : nullptr;
    // The saved patcher is the owner view's, not the small one that holds the pop-up's boxes. An
    // empty field passes an empty name on.
    if (p) templates_savepatcher(p, x->name ? x->name->s_name : "", x->makedefault);
    if (x->owner) object_method(x->owner, sym("commandupdate"));
    defer_low(x, (method)close_window, nullptr, 0, nullptr);
    return nullptr;
}

void* stw_clickinscreen(t_saveastemplatewindow* x) {
    // Closed at once, unlike after Save: this click comes from the click screen on the owner's top
    // view and not from a box in the view about to be freed.
    if (!x->closing) close_window(x);
    return nullptr;
}

void* stw_notify(t_saveastemplatewindow* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (x->closing) return nullptr;
    // The sender is checked along with the message, since the pop-up is attached to its field,
    // check box, view and owner and hears them all through this one method.
    if (msg == sym("searchtext") && sender == obj_of(x->field)) {
        x->name = data ? (t_symbol*)data : gensym("");
    } else if (msg == sym("modified") && sender == obj_of(x->check)) {
        // Any non-zero value is brought down to 1 before it goes into the char.
        x->makedefault = object_attr_getlong(sender, sym("value")) ? 1 : 0;
    } else if (msg == sym("free") && sender == x->owner) {
        // The entry is erased while the pointer is still known. With the owner null, the later
        // close skips the click screen and the detach, both of which would use a view that no
        // longer exists.
        s_windows.erase(x->owner);
        x->owner = nullptr;
        defer_low(x, (method)close_window, nullptr, 0, nullptr);
    } else if (msg == sym("free") && sender == x->view) {
        // The view is already being freed by someone else; clearing the pointer keeps stw_free
        // from freeing it a second time.
        x->view = nullptr;
        // Queued, because closing frees x, which is still in the middle of handling this message.
        defer_low(x, (method)close_window, nullptr, 0, nullptr);
    }
    return nullptr;
}

// The size has to hold the fixed rectangles in make_boxes. The Save button ends at 180 + 70 = 250
// and 80 + 24 = 104, which leaves 10 units at the right and 8 below.
constexpr double kWidth = 260, kHeight = 112;

void make_boxes(t_saveastemplatewindow* x) {
    t_symbol* font = preferences_getsystemfontname();
    // A missing or empty system font name falls back to Arial, so the attribute text below gets a
    // real name.
    const char* fontname = font && *font->s_name ? font->s_name : "Arial";
    auto label = [&](const char* text, double left, double top, double w) {
        t_object* b = make(x, dictionary_sprintf("@kelclass comment @patching_rect %g %g %g 20 @ignoreclick 1 @fontsize 12 "
                                                 "@fontname \"%s\" @text \"%s\"",
                                                 left, top, w, fontname, str_tr(text)));
        // The text colour is linked to a theme colour by name, while the button's face further
        // down is a copy of the colour at opening time.
        if (t_object* o = obj_of(b)) jcolor_linkcolor(o, sym("kelwindow_posttext"), sym("textcolor"));
        return b;
    };
    label("Template Name", 10, 6, 240);
    x->field = make(x, dictionary_sprintf("@kelclass templatenamefield @patching_rect 10 28 240 22 @fontsize 12 @fontname \"%s\"",
                                          fontname));
    x->check = make(x, dictionary_sprintf("@kelclass templatecheckbox @patching_rect 10 60 14 14"));
    label("Make Default", 30, 57, 140);
    // The button: a framed caption under a click area, which gets the clicks.
    t_jrgba face = theme("toolbar_enabled_off");
    make(x, dictionary_sprintf("@kelclass comment @patching_rect 180 80 70 24 @ignoreclick 1 @fontsize 12 @fontname \"%s\" "
                               "@text \"%s\" @textjustification 1 @bgcolor %.4f %.4f %.4f 1.0",
                               fontname, str_tr("Save"), face.red, face.green, face.blue));
    // The same rectangle as the caption above it; move or resize the two together.
    x->save = make(x, dictionary_sprintf("@kelclass clickscreen @patching_rect 180 80 70 24"));
    // The click area reports to its listener, which is how stw_clickscreen_mouseup gets called.
    // The loop below therefore attaches only the field and the check box.
    if (t_object* o = obj_of(x->save)) object_attr_setobj(o, sym("listener"), x);
    for (t_object* b : {x->field, x->check})
        if (t_object* o = obj_of(b)) object_attach_byptr_register(x, o, sym("box"));
}

t_saveastemplatewindow* open_window(t_object* owner) {
    auto* x = (t_saveastemplatewindow*)object_alloc(s_class);
    if (!x) return nullptr;
    // Set before kelpopup::open, which uses the owner for the holder's dictionary, for the
    // attachment and as the key in s_windows.
    x->owner = owner;
    x->name = gensym("");
    long sx = 0, sy = 0;
    // The left edge goes 270 units left of the canvas's right edge, so a 260 wide pop-up ends 10
    // short of it. With a visible canvas from 0 to 800 at normal zoom it spans 530 to 790.
    kelpopup::screen_place(owner, kWidth + 10, 10, &sx, &sy);
    return kelpopup::open(x, s_windows, sx, sy, kWidth, kHeight, str_tr("Save As Template"), theme("browser_background"),
                          "@followownerview 1 @bordercolor 0.85 0.85 0.85 1.0 @borderthickness 1 @bordercornersize 4 @candragbackground 0",
                          make_boxes, [](t_saveastemplatewindow* w) {
                              // Its name is typed in it: the panel takes the keys and keeps them on a click.
                              t_object* holder = nullptr;
                              // This runs once the view exists but before it is made visible, so
                              // the panel already wants the focus when it appears.
                              object_method(w->view, sym("getholder"), &holder);
                              if (JPopupHolderComponent* panel = jpopupholder_component(holder)) panel->wantsFocus = true;
                          });
}

// The File menu's item: on the window's root view, a second time closes the pop-up.
void cmd_saveastemplate(t_object* view, t_symbol*, long, t_atom*, t_atom*) { saveastemplatewindow_show(view); }
long enable_saveastemplate(t_object* view, t_symbol*) {
    saveastemplatewindow_initclass();   // made at its first use
    // Stays enabled while the pop-up is open, since the same item has to close it.
    return s_class && view && patcherview_get_patcher(view) ? 1 : 0;
}

} // namespace

// Returns 1 only when a new pop-up has opened. A null view, a failure to open and the closing of
// an open pop-up all give 0.
KEL_API long saveastemplatewindow_show(t_object* view) {
    saveastemplatewindow_initclass();
    if (!view || !s_class) return 0;
    auto it = s_windows.find(view);
    if (it != s_windows.end()) {
        // Closing erases the map entry, so the iterator is dead after this call and must not be
        // used again.
        close_window(it->second);
        return 0;
    }
    return open_window(view) ? 1 : 0;
}

KEL_API void saveastemplatewindow_addcommand(t_class* viewclass) {
    patcherview_addcommand(viewclass, cmd_saveastemplate, enable_saveastemplate, "saveastemplate", 1);
}

// Gives back objects rather than boxes, and each output pointer may be null. When the view has no
// pop-up, the outputs are set to null as well, so a caller never sees stale values.
KEL_API t_object* saveastemplatewindow_get(t_object* view, t_object** patcher, t_object** field, t_object** check, t_object** save) {
    auto it = s_windows.find(view);
    t_saveastemplatewindow* x = it == s_windows.end() ? nullptr : it->second;
    if (patcher) *patcher = x ? x->patcher : nullptr;
    if (field) *field = x ? obj_of(x->field) : nullptr;
    if (check) *check = x ? obj_of(x->check) : nullptr;
    if (save) *save = x ? obj_of(x->save) : nullptr;
    return (t_object*)x;
}

KEL_API void saveastemplatewindow_initclass(void) {
    // s_class is set on the last line, after both small box classes are registered. A non-null
    // s_class therefore means that make_boxes can create its boxes.
    if (s_class) return;
    t_class* f = class_new("templatenamefield", (method)field_new, (method)field_free, (long)sizeof(t_namefield), nullptr, A_GIMME, 0);
    class_setflags(f, class_getflags(f) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(f, BOXFLAG_TEXTFIELD | BOXFLAG_FONTATTR);
    class_addmethod(f, (method)field_settext, "settext", A_CANT, 0);
    class_addmethod(f, (method)field_paint, "paint", A_CANT, 0);
    class_addmethod(f, (method)box_notify, "notify", A_CANT, 0);
    // Only a default: make_boxes gives its own rectangle, as it does for the check box.
    class_attr_addattr_parse(f, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 22.");
    class_register(sym("box"), f);
    s_field = f;

    t_class* k = class_new("templatecheckbox", (method)check_new, (method)check_free, (long)sizeof(t_checkbox), nullptr, A_GIMME, 0);
    class_setflags(k, class_getflags(k) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(k, 0);
    class_addmethod(k, (method)check_paint, "paint", A_CANT, 0);
    class_addmethod(k, (method)check_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(k, (method)box_notify, "notify", A_CANT, 0);
    // Tied to the struct by offset, so the type named here has to match the field. stw_notify
    // depends on the name "value".
    class_addattr(k, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr, offsetof(t_checkbox, value)));
    class_attr_addattr_parse(k, "patching_rect", "default", sym("float64"), 0, "0. 0. 14. 14.");
    class_register(sym("box"), k);
    s_check = k;

    // There is no constructor, because open_window allocates the object itself and fills it
    // through kelpopup::open.
    t_class* c = class_new("saveastemplatewindow", nullptr, (method)stw_free, (long)sizeof(t_saveastemplatewindow), nullptr, 0, 0);
    struct M {
        const char* name;
        method fn;
    } methods[] = {{"clickscreen_mouseup", (method)stw_clickscreen_mouseup},
                   {"clickinscreen", (method)stw_clickinscreen},
                   {"notify", (method)stw_notify}};
    for (const M& m : methods) class_addmethod(c, m.fn, m.name, A_CANT, 0);
    class_register(sym("box"), c);
    s_class = c;
}
