// The step description of a movie lesson: a borderless pop-up beside the working patcher
// with a title bar ("lessondescui": the step number, the introduction or the end), the
// step's text, a close button and, at the end, Save, Close and Replay. A person can drag
// it by the title bar; the next steps open where it was left.
#include "help/kel_lesson.h"
#include "help/lesson_views.h"

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxtext.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <string>

namespace {

// Shows one step of a lesson in a small patcher of its own, opened in a pop-up view placed
// relative to the owner view. Creating the object builds the patcher, works out its size and
// screen rectangle and then opens the view, in that order, as each part needs the one before.
// Presses on the buttons come back through the notify method and are carried out in deferred
// calls. The title bar box holds a pointer to its pop-up and moves it when dragged. The place left
// by a drag is kept in variables shared by all pop-ups, so it outlives the single one. The classes
// must be registered first, which lessondesc_new sees to.
t_symbol* sym(const char* s) { return gensym(s); }
using kellesson::fmt;

// The patcher and the view belong to this object and go in desc_free. The owner view and the
// player are borrowed, and the box pointers refer to boxes inside the patcher.
struct t_lessondesc {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* ownerview;
    // Horizontal distance in pixels from the left edge of the owner's canvas to the line the
    // pop-up is placed against; the player passes the canvas width.
    long offset;
    t_object* text;
    t_object* titlebar;
    // Steps count from 1; -1 stands for the introduction and 1000 for the end of the lesson. Size,
    // title and boxes all depend on it.
    long step;
    t_symbol* words;
    // build_patcher fills save, close and replay only when step is 1000; closebutton is made for
    // each kind of pop-up.
    t_object *save, *close, *replay, *closebutton;
    t_object* player;
    t_rect rect;   // on the screen
};

struct t_lessondescui {
    t_jbox box;
    // The t_lessondesc this bar belongs to, set through the "parent" attribute. It is read through
    // D, which checks the class first.
    t_object* parent;
    long stepnumber;
    // Mouse position on the screen at the last press. ui_new makes the Point and ui_free deletes
    // it.
    juce::Point<int>* downat;
    // The pop-up's rectangle at the last press. Drags are worked out from it and not from the
    // current place, so rounding or lost events do not add up.
    t_rect downrect;
};

t_class* s_desc = nullptr;
t_class* s_ui = nullptr;
double s_introw = 0, s_introh = 0;
// Where the pop-up sits beside its owner: x is its right edge minus the owner's right edge, y its
// top minus the owner's top. At 20 and 10 it sticks out 20 pixels to the right and starts 10 below
// the top.
double s_originx = 20, s_originy = 10;

// Gives null for a null object, an unregistered class or an object of another class, so callers
// can pass on any t_object they were handed.
t_lessondesc* D(t_object* o) { return o && s_desc && object_class(o) == s_desc ? (t_lessondesc*)o : nullptr; }
using kellesson::obj_of;

t_jsvg* s_intro = nullptr;
// The introduction's picture, found on the search path; tried again next time when missing.
void load_intro_size() {
    // Once loaded, the picture is kept for later pop-ups. Until then both sizes stay 0, and the
    // introduction's pop-up comes out 20 by 46.
    if (s_intro) return;
    char name[MAX_PATH_CHARS] = "lessonintro.svg";
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return;
    s_intro = jsvg_create_from_file(name, path);
    if (s_intro) jsvg_get_size(s_intro, &s_introw, &s_introh);
}

// The owner view's canvas on the screen: its left, top and right edges.
void owner_edges(t_lessondesc* x, double* left, double* top, double* right) {
    // With no owner view all three edges stay 0, and places are then counted from the screen's
    // origin.
    long sx = 0, sy = 0;
    double r[4] = {0, 0, 0, 0};
    if (x->ownerview) {
        patcherview_canvas_to_screen(x->ownerview, 0, 0, &sx, &sy);
        kellesson::view_rect(x->ownerview, r);
    }
    *left = (double)sx, *top = (double)sy, *right = (double)sx + r[2];
}

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
t_object* add_box(t_lessondesc* x, const std::string& text) {
    return newobject_sprintf((t_jpatcher*)x->patcher, "%s", text.c_str());
}
// Registers the pop-up with the object inside the box, which is how that object's mouse messages
// reach desc_notify. The box is handed back even when it holds no object.
t_object* attached(t_lessondesc* x, t_object* box) {
    if (t_object* o = obj_of(box)) object_attach_byptr_register(x, o, sym("box"));
    return box;
}

void build_patcher(t_lessondesc* x, double* w, double* h) {
    x->patcher = docs_makepatcher("@defrect 0 0 1000 1000 @bgcolor 1. 1. 1. 0. @presentation 0 @boxfadetime 0 @noedit 1 @toolbarid \"\"");
    // Leaves w and h at the caller's 0; make_view then returns early too, as there is no patcher
    // to show.
    if (!x->patcher) return;
    // Locked, so that its buttons take clicks and the title bar drags.
    object_attr_setchar(x->patcher, sym("locked"), 1);
    object_attr_setchar(x->patcher, sym("enablehscroll"), 0);
    object_attr_setchar(x->patcher, sym("enablevscroll"), 0);
    // The end page has three buttons, 120 pixels apart and 99 wide: the last runs from 266 to 365,
    // inside the width of 385.
    if (x->step == 1000) {
        struct Key {
            const char* text;
            double x;
            t_object** field;
        } keys[] = {{"Save", 26, &x->save}, {"Close", 146, &x->close}, {"Replay", 266, &x->replay}};
        // Each entry holds the address of a field of x, so the loop stores the new box straight
        // into save, close or replay.
        for (const Key& k : keys) {
            *k.field = attached(x, add_box(x, fmt("@kelclass captionkey @fontsize 13 @patching_rect %.0f 42 99 26", k.x)));
            if (t_object* o = obj_of(*k.field)) {
                object_attr_setsym(o, sym("text"), gensym_tr(k.text));
                // The key's white text on its own light grey could hardly be read.
                t_jrgba key{0.32, 0.32, 0.32, 1};
                object_attr_setcolor(o, sym("bgcolor"), &key);
            }
        }
        struct Note {
            const char* text;
            double x, w;
        } notes[] = {{"your work in a new file", 27, 97}, {"without saving your patcher", 146, 99}, {"the lesson video", 281, 90}};
        for (const Note& n : notes) {
            t_object* c = add_box(x, fmt("@kelclass comment @fontsize 13 @linecount 2 @textjustification 1 @patching_rect %.0f 75 %.0f 38", n.x, n.w));
            if (c) {
                // The translated text is set apart from the creation string, where its words would
                // be mixed with the box's attributes.
                jbox_settext((t_jbox*)c, str_tr(n.text));
                t_jrgba white{1, 1, 1, 1};
                object_attr_setcolor(obj_of(c), sym("textcolor"), &white);
            }
        }
        *w = 385, *h = 142;
    } else if (x->step == -1) {
        *w = s_introw + 20, *h = s_introh + 46;
    } else {
        long lines = 1;
        double lh = 0;
        // Measures for a width of 204, the 220 of the pop-up less the text box's border of 8 on
        // both sides. With 3 lines of 15 pixels the height becomes (3 + 1) * 15 + 32 = 92.
        lessondesc_textsize(x->words->s_name, &lines, &lh);
        *w = 220, *h = (double)(lines + 1) * lh + 32;
    }
    t_rect r{0, 0, *w, *h};
    jpatcher_set_rect((t_jpatcher*)x->patcher, &r);
    // The title bar fills the pop-up behind the other boxes.
    x->titlebar = add_box(x, fmt("@kelclass lessondescui @background 1 @stepnumber %ld @patching_rect 0 0 %.0f %.0f", x->step, *w, *h));
    // Without this link ui_drag finds no pop-up and dragging does nothing.
    if (t_object* o = obj_of(x->titlebar)) object_attr_setobj(o, sym("parent"), (t_object*)x);
    x->closebutton = attached(x, add_box(x, fmt("@kelclass closebutton @patching_rect %.0f 5 13 13", *w - 19)));
    x->text = add_box(x, fmt("@kelclass markup @border 8 @fontsize 12 @patching_rect 0 24 %.0f %.0f", *w, *h - 16));
    if (t_object* o = obj_of(x->text)) {
        t_jrgba white{1, 1, 1, 1};
        object_attr_setcolor(o, sym("textcolor"), &white);
    }
    // The introduction's picture is drawn by the title bar: a component box shows nothing
    // in the pop-up's holder.
    if (x->step != -1 && x->text) {
        jbox_bringtofront((t_jbox*)x->text);
        // Empty words are not sent; the player passes none for the end page.
        if (t_object* o = obj_of(x->text); o && x->words->s_name[0]) object_method(o, sym("prepend2"), x->words->s_name);
    }
    // Lets desc_notify hear when the patcher is freed by someone else.
    object_attach_byptr_register(x, x->patcher, sym("nobox"));
}

// Opens the view on the finished patcher at x->rect. It also serves "vis", so an earlier view is
// replaced, not doubled.
void make_view(t_lessondesc* x) {
    if (!x->patcher) return;
    if (x->view) {
        t_object* old = x->view;
        // The field is cleared and the view detached before it is freed, so its "free" message
        // does not come back to desc_notify.
        x->view = nullptr;
        object_detach_byptr(x, old);
        object_free(old);
    }
    // Set before the view is made, so the patcher already has its screen rectangle when the pop-up
    // opens.
    jpatcher_set_defrect((t_jpatcher*)x->patcher, &x->rect);
    t_dictionary* h = dictionary_new();
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, "@autodismiss 0 @followownerview 1 @borderthickness 0. @bordercornersize 2. @candragbackground 0") ==
        KEL_ERR_NONE)
        attr_args_dictionary(h, (short)ac, av);
    // atom_setparse allocated these atoms, and they are released whether or not parsing worked.
    if (av) sysmem_freeptr(av);
    // The dictionary is freed below while the owner view lives on, so the view goes in as a
    // reference only.
    if (x->ownerview) dictionary_appendobject_flags(h, sym("ownerview"), x->ownerview, OBJ_FLAG_REF);
    t_atom three[3];
    atom_setobj(three, x->patcher);
    atom_setsym(three + 1, sym("jpopupholder"));
    atom_setobj(three + 2, h);
    x->view = (t_object*)object_new_typed(sym("nobox"), sym("patcherview"), 3, three);
    object_free(h);
    if (!x->view) return;
    object_attr_setobj(x->view, sym("owner"), (t_object*)x);
    object_attach_byptr_register(x, x->view, sym("nobox"));
    patcherview_set_locked(x->view, 1);
    patcherview_set_visible(x->view, 1);
}

// Runs from the low-priority queue, so the pop-up is not freed while a message from one of its own
// boxes is still being handled.
void free_later(t_lessondesc* x, t_symbol*, long, t_atom*) { object_free(x); }
// The player outlives this pop-up's button press: it is told through a deferred call.
template <void (*Fn)(t_object*)> void later(t_object* player, t_symbol*, long, t_atom*) { Fn(player); }
// The queued call is bound to the player and not to x. Replay shows why: it refreshes the player,
// which can free this very pop-up before the call is over.
template <void (*Fn)(t_object*)> void run_later(t_lessondesc* x) {
    if (x->player) defer_low(x->player, (method)(void (*)(void))later<Fn>, nullptr, 0, nullptr);
}

// A press on one of the pop-up's buttons (the object its box holds).
void pressed(t_lessondesc* x, t_object* button) {
    // The sender is the object held by the box, so it is compared with obj_of and not with the box
    // pointer. The close button ends only the pop-up; the others act on the lesson.
    if (button == obj_of(x->closebutton)) defer_low(x, (method)free_later, nullptr, 0, nullptr);
    else if (button == obj_of(x->close)) run_later<lessonwindow_closeworkpatcher>(x);
    else if (button == obj_of(x->save)) run_later<lessonwindow_saveworkpatcher>(x);
    else if (button == obj_of(x->replay)) run_later<lessonwindow_replaylessonvideo>(x);
}

// Arguments come in the order owner view, player, step, words, offset, and a missing one gets a
// default. The fields must be filled before build_patcher, which reads step and words.
void* desc_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_lessondesc*)object_alloc(s_desc);
    if (!x) return nullptr;
    x->ownerview = ac > 0 && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    x->player = ac > 1 && atom_gettype(av + 1) == A_OBJ ? (t_object*)atom_getobj(av + 1) : nullptr;
    x->step = ac > 2 ? atom_getlong(av + 2) : 1;
    // Falls back to the empty symbol, not null, since build_patcher reads s_name without a test.
    x->words = ac > 3 && atom_gettype(av + 3) == A_SYM ? atom_getsym(av + 3) : sym("");
    x->offset = ac > 4 ? atom_getlong(av + 4) : 0;
    // Must come before build_patcher, which sizes the introduction's pop-up from the picture.
    load_intro_size();
    if (x->ownerview) object_attach_byptr_register(x, x->ownerview, sym("nobox"));
    double w = 0, h = 0;
    build_patcher(x, &w, &h);
    double left = 0, top = 0, right = 0;
    owner_edges(x, &left, &top, &right);
    // The line the pop-up is placed against. With left at 100 and an offset of 600 it is 700, and
    // a step 220 wide then starts at 700 + 20 - 220 = 500.
    double X = left + (double)x->offset;
    // The introduction is centred on that line and does not use the place kept from a drag.
    if (x->step == -1) x->rect = t_rect{X - w / 2, top + 30, w, h};
    else x->rect = t_rect{X + s_originx - w, top + s_originy, w, h};
    make_view(x);
    return x;
}

// The view goes before the patcher it shows. Each is detached first: a "free" message from the
// patcher would make desc_notify free x a second time.
void desc_free(t_lessondesc* x) {
    if (x->ownerview) object_detach_byptr(x, x->ownerview);
    if (t_object* v = x->view) {
        x->view = nullptr;
        object_detach_byptr(x, v);
        object_free(v);
    }
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
}

void* desc_notify(t_lessondesc* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg == sym("free")) {
        // The patcher was freed from outside, so the pop-up has nothing left to show. Both
        // pointers are cleared before object_free, so that desc_free does not touch them again.
        if (sender == x->patcher) {
            object_detach_byptr(x, x->patcher);
            if (x->view) object_detach_byptr(x, x->view);
            x->patcher = x->view = nullptr;
            object_free(x);
        } else if (sender == x->view) {
            // Only the view is gone; the patcher is kept, and "vis" can open a new view on it.
            x->view = nullptr;
        } else if (sender == x->ownerview) {
            x->ownerview = nullptr;
        }
        return nullptr;
    }
    if (msg == sym("mousedown") && sender) pressed(x, (t_object*)sender);
    return nullptr;
}

void desc_vis(t_lessondesc* x) { make_view(x); }
// Hiding the view ends the pop-up. The free is deferred because the view is still in the middle of
// its call.
void desc_invis(t_lessondesc* x, t_object*) { defer_low(x, (method)free_later, nullptr, 0, nullptr); }
long desc_isvisible(t_lessondesc* x) { return x->view && object_attr_getchar(x->view, sym("visible")); }

// Moves the pop-up to the rectangle, and keeps its place beside the owner for the next steps.
void move_to(t_lessondesc* x, const t_rect& r) {
    x->rect = r;
    if (x->patcher) jpatcher_set_defrect((t_jpatcher*)x->patcher, &x->rect);
    t_object* holder = nullptr;
    // The holder is the window around the view; it is asked for only if the view has such a
    // method.
    if (x->view && zgetfn(x->view, sym("getholder"))) object_method(x->view, sym("getholder"), &holder);
    if (holder) {
        // The change of rectangle is bracketed by the will and did messages, in this order.
        object_method(holder, sym("willsetwindowrect"));
        object_method(holder, sym("setrect"), &x->rect);
        object_method(holder, sym("didsetwindowrect"));
    }
    double left = 0, top = 0, right = 0;
    owner_edges(x, &left, &top, &right);
    // The opposite of the sum in desc_new. With the owner's right edge at 700, a pop-up 220 wide
    // dragged to x 520 gives 520 + 220 - 700 = 40.
    s_originx = r.x + r.width - right;
    s_originy = r.y - top;
}

// ---- the title bar ----

void* ui_new(t_symbol*, long ac, t_atom* av) {
    // The callback gives the box its Point, which ui_mousedown writes through without a test.
    return kellesson::new_box<t_lessondescui>(s_ui, BOXFLAG_NOBORDER, ac, av,
                                              [](t_lessondescui* x) { x->downat = new juce::Point<int>(); });
}
void ui_free(t_lessondescui* x) {
    jbox_free(&x->box);
    delete x->downat;
    x->downat = nullptr;
}
// Gives the two special pages their own titles and the others the translated word and the number,
// such as "Step 4".
juce::String title_of(long step) {
    if (step == 1000) return juce::String::fromUTF8(str_tr("Lesson Completed"));
    if (step == -1) return juce::String::fromUTF8(str_tr("How to Use Lessons"));
    char buf[128];
    snprintf(buf, sizeof buf, "%s %ld", str_tr("Step"), step);
    return juce::String::fromUTF8(buf);
}
// Paints the whole pop-up, not just a bar: the background and border, the step's circle and title
// and, for the introduction, the picture.
void ui_paint(t_lessondescui* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect b{};
    // A height of 0 must stop here, as the split below divides by it.
    if (!g || jbox_get_rect_for_view(&x->box, view, &b) != KEL_ERR_NONE || b.height <= 0) return;
    juce::String title = title_of(x->stepnumber);
    juce::Font bold(12.0f, juce::Font::bold);
    // Measured in the font it is drawn with, so the title fits its circle.
    jgraphics_select_font_face(g, bold.getTypefaceName().toRawUTF8(), 0, 1);
    jgraphics_set_font_size(g, 12);
    double tw = 0, th = 0;
    jgraphics_text_measure(g, title.toRawUTF8(), &tw, &th);
    th = std::round(th);
    // The alpha is forced to 1, so a see-through colour setting still gives a solid pop-up.
    auto colour = [](const char* n) {
        t_jrgba c{0.3, 0.3, 0.3, 1}, off{};
        jcolor_getcolor(gensym(n), &c, &off);
        c.alpha = 1;
        return c;
    };
    t_jrgba bar = colour("lesson_step_titlebar"), topc = colour("lesson_step_topgradient"), bottom = colour("lesson_step_bottomgradient");
    // The share of the height the title band takes. A title 14 high in a pop-up of 92 gives 22 /
    // 92, about 0.24; the limit of 1 covers a box shorter than its band.
    double split = std::min(1.0, (th + 8) / b.height);
    t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 0, b.height);
    jgraphics_pattern_add_color_stop_rgba(p, 0, bar.red, bar.green, bar.blue, 1);
    jgraphics_pattern_add_color_stop_rgba(p, split, bar.red, bar.green, bar.blue, 1);
    // A second stop at the same position makes a hard edge between the band and the gradient below
    // it.
    jgraphics_pattern_add_color_stop_rgba(p, split, topc.red, topc.green, topc.blue, 1);
    jgraphics_pattern_add_color_stop_rgba(p, 1, bottom.red, bottom.green, bottom.blue, 1);
    jgraphics_rectangle_rounded(g, 0, 0, b.width, b.height, 20, 20);
    jgraphics_set_source(g, p);
    // Keeps the path, so the stroke below outlines the same rounded rectangle.
    jgraphics_fill_preserve(g);
    jgraphics_pattern_destroy(p);
    t_jrgba border = colour("lesson_step_border");
    jgraphics_set_source_jrgba(g, &border);
    jgraphics_set_line_width(g, 1);
    jgraphics_stroke(g);
    t_jrgba circle = colour("lesson_step_circle");
    jgraphics_set_source_jrgba(g, &circle);
    // Leaves 8 pixels on both sides of the title and is as high as the band.
    jgraphics_rectangle_rounded(g, 0, 0, tw + 16, th + 8, 20, 20);
    jgraphics_fill(g);
    t_jrgba white{1, 1, 1, 1};
    jgraphics_set_source_jrgba(g, &white);
    jgraphics_move_to(g, 8, th + 2);
    jgraphics_show_text(g, title.toRawUTF8());
    if (x->stepnumber == -1 && s_intro) {
        // The pop-up was made 20 wider and 46 higher than the picture, which leaves 10 at the
        // left, right and bottom and 36 above.
        t_rect at{10, 36, s_introw, s_introh};
        jgraphics_draw_jsvg(g, s_intro, &at, 0, 1);
    }
}
// Moves by the distance from the press, measured on the screen. The point passed to the mouse
// methods is not used, as the view itself moves during the drag.
void ui_drag(t_lessondescui* x) {
    t_lessondesc* d = D(x->parent);
    if (!d) return;
    juce::Point<int> now = juce::Desktop::getMousePosition();
    t_rect r = x->downrect;
    r.x += now.x - x->downat->x;
    r.y += now.y - x->downat->y;
    move_to(d, r);
}
void ui_mousedown(t_lessondescui* x, t_object*, t_pt, long) {
    *x->downat = juce::Desktop::getMousePosition();
    if (t_lessondesc* d = D(x->parent)) x->downrect = d->rect;
}
void ui_mousedrag(t_lessondescui* x, t_object*, t_pt, long) { ui_drag(x); }
// A last move, so the pop-up ends where the button was released.
void ui_mouseup(t_lessondescui* x, t_object*, t_pt, long) { ui_drag(x); }
void* ui_notify(t_lessondescui* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

#define WM(fn) ((method)(void (*)(void))(fn))

} // namespace

// Counts the lines by laying the text out as the text box would and collecting the different
// baselines. build_patcher needs the numbers before the box exists.
void lessondesc_textsize(const char* text, long* lines, double* lineheight) {
    // The system font the text box lays its text out in.
    t_symbol* face = systemfontsym();
    juce::Font f = kelgfx::makeFont(face && face->s_name[0] ? face->s_name : "Arial", false, false, 12);
    juce::GlyphArrangement ga;
    ga.addJustifiedText(f, juce::String::fromUTF8(text ? text : ""), 0, 0, 204, juce::Justification::left);
    juce::Array<float> tops;
    // Glyphs on one line share a baseline, so the number of different values is the number of
    // lines. Empty text has no glyphs and counts as one line.
    for (const juce::PositionedGlyph& pg : ga)
        if (!tops.contains(pg.getBaselineY())) tops.add(pg.getBaselineY());
    *lines = std::max(1, tops.size());
    juce::GlyphArrangement foo;
    // A short sample gives the height of one line, even when the text itself is empty.
    foo.addLineOfText(f, "foo", 0, 0);
    *lineheight = std::round(foo.getBoundingBox(0, -1, true).getHeight());
}

// Packs the arguments in the order desc_new reads them; the two must change together.
t_object* lessondesc_new(t_object* ownerview, t_object* player, long step, t_symbol* text, long offset) {
    lessondesc_initclass();
    t_atom a[5];
    atom_setobj(a, ownerview);
    atom_setobj(a + 1, player);
    atom_setlong(a + 2, step);
    atom_setsym(a + 3, text ? text : gensym(""));
    atom_setlong(a + 4, offset);
    return (t_object*)object_new_typed(sym("nobox"), sym("lessondesc"), 5, a);
}

// Copies the fields out and leaves ownership with the pop-up, so the pointers hold only while it
// lives. Returns false for an object of another class.
bool lessondesc_info(t_object* o, t_lessondescinfo* out) {
    t_lessondesc* x = D(o);
    if (!x || !out) return false;
    out->rect = x->rect;
    out->step = x->step;
    out->patcher = x->patcher;
    out->view = x->view;
    out->save = x->save, out->close = x->close, out->replay = x->replay, out->closebutton = x->closebutton;
    out->titlebar = x->titlebar;
    return true;
}
void lessondesc_moveto(t_object* o, t_rect r) {
    if (t_lessondesc* x = D(o)) move_to(x, r);
}
// Affects the next pop-up only; one already open stays where it is.
void lessondesc_resetplace() { s_originx = 20, s_originy = 10; }

// Does its work once, guarded by s_desc. Both classes are registered here, as build_patcher makes
// the title bar box by name.
KEL_API void lessondesc_initclass(void) {
    if (s_desc) return;
    t_class* c = class_new("lessondesc", WM(desc_new), WM(desc_free), (long)sizeof(t_lessondesc), nullptr, A_GIMME, 0);
    class_addmethod(c, WM(desc_notify), "notify", A_CANT, 0);
    class_addmethod(c, WM(desc_vis), "vis", 0);
    class_addmethod(c, WM(desc_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, WM(desc_isvisible), "isvisible", A_CANT, 0);
    class_addattr(c, attr_offset_new("step", sym("long"), 0, nullptr, nullptr, offsetof(t_lessondesc, step)));
    class_register(sym("nobox"), c);
    s_desc = c;

    t_class* u = class_new("lessondescui", WM(ui_new), WM(ui_free), (long)sizeof(t_lessondescui), nullptr, A_GIMME, 0);
    class_setflags(u, class_getflags(u) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(u, 0);
    class_addmethod(u, WM(ui_paint), "paint", A_CANT, 0);
    class_addmethod(u, WM(ui_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(u, WM(ui_mousedrag), "mousedrag", A_CANT, 0);
    class_addmethod(u, WM(ui_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(u, WM(ui_notify), "notify", A_CANT, 0);
    class_addattr(u, attr_offset_new("stepnumber", sym("long"), 0, nullptr, nullptr, offsetof(t_lessondescui, stepnumber)));
    class_addattr(u, attr_offset_new("parent", sym("object"), 0, nullptr, nullptr, offsetof(t_lessondescui, parent)));
    class_attr_addattr_parse(u, "patching_rect", "default", sym("float64"), 0, "0. 0. 200. 24.");
    class_register(sym("box"), u);
    s_ui = u;
}
