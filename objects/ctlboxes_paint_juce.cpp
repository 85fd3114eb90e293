// Painting of the button, toggle and number boxes through the drawing layer, in the
// colours their attributes give (their own, else their style's, else the patcher's).
#include "objects/ctlbox_impl.h"
#include "objects/kel_objects.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_class_lazy.h"
#include "patcher/kel_textfield.h"

#include <algorithm>

namespace {

struct Syms {
    t_symbol *bgcolor = gensym("bgcolor"), *color = gensym("color"), *blinkcolor = gensym("blinkcolor"),
             *checkedcolor = gensym("checkedcolor"), *uncheckedcolor = gensym("uncheckedcolor"),
             *textcolor = gensym("textcolor"), *paint = gensym("paint");
};
const Syms& S() {
    // Built at the first call and kept, so later paints reuse the symbols without looking them up
    // by name.
    static const Syms s;
    return s;
}

t_jrgba colour(t_jbox* b, t_symbol* name) {
    // Opaque black is what gets painted if the lookup leaves the colour untouched.
    t_jrgba c{0, 0, 0, 1};
    object_attr_getjrgba(b, name, &c);
    return c;
}

// The box's graphics context and size in the view; false when it does not show there.
bool begin(t_jbox* b, t_object* view, t_jgraphics*& g, double& w, double& h) {
    // The width and height stay unset on an early false, so callers must return before reading
    // them.
    g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(b, view, &r) != 0) return false;
    w = r.width;
    h = r.height;
    return w > 0 && h > 0;
}

// The rounded face every one of them has, and its thin edge.
void face(t_jgraphics* g, double w, double h, const t_jrgba& fill, t_jrgba edge) {
    jgraphics_rectangle_rounded(g, 0.5, 0.5, w - 1, h - 1, 4, 4);
    jgraphics_set_source_jrgba(g, &fill);
    // The path must survive the fill, because the stroke below draws the same outline.
    jgraphics_fill_preserve(g);
    // The edge is a copy, so button_paint can still draw its ring at full alpha after this.
    edge.alpha *= 0.6;
    jgraphics_set_source_jrgba(g, &edge);
    jgraphics_set_line_width(g, 1);
    jgraphics_stroke(g);
}

void* button_paint(t_buttonbox* x, t_object* view) {
    t_jgraphics* g;
    double w, h;
    if (!begin(&x->box, view, g, w, h)) return nullptr;
    t_jrgba ring = colour(&x->box, S().color);
    face(g, w, h, colour(&x->box, S().bgcolor), ring);
    double side = std::min(w, h), inset = side * 0.16, line = std::max(1.5, side * 0.08);
    double d = side - 2 * inset, cx = (w - d) / 2, cy = (h - d) / 2;
    // Set by button_bang and cleared by button_unlight, which both ask for a redraw.
    if (x->lit) {
        t_jrgba blink = colour(&x->box, S().blinkcolor);
        jgraphics_ellipse(g, cx, cy, d, d);
        jgraphics_set_source_jrgba(g, &blink);
        jgraphics_fill(g);
    }
    // Pulled in by half the line width, so that the stroke's outer rim meets the rim of the disc:
    // 14.4 across plus 1.92 of line gives 16.32.
    jgraphics_ellipse(g, cx + line / 2, cy + line / 2, d - line, d - line);
    jgraphics_set_source_jrgba(g, &ring);
    jgraphics_set_line_width(g, line);
    jgraphics_stroke(g);
    return nullptr;
}

void* toggle_paint(t_togglebox* x, t_object* view) {
    t_jgraphics* g;
    double w, h;
    if (!begin(&x->box, view, g, w, h)) return nullptr;
    t_jrgba off = colour(&x->box, S().uncheckedcolor);
    face(g, w, h, colour(&x->box, S().bgcolor), off);
    double side = std::min(w, h), inset = side * 0.22, line = std::max(1.5, side * 0.1);
    // The cross sits in a centred square: in a 40 by 24 box it runs from 13.28 to 26.72 across and
    // from 5.28 to 18.72 down.
    double l = (w - side) / 2 + inset, t = (h - side) / 2 + inset, r = l + side - 2 * inset, b = t + side - 2 * inset;
    // The cross is drawn in both states and only its colour tells them apart; a negative value
    // counts as on too.
    t_jrgba ink = x->value ? colour(&x->box, S().checkedcolor) : off;
    jgraphics_set_source_jrgba(g, &ink);
    jgraphics_set_line_width(g, line);
    jgraphics_move_to(g, l, t);
    jgraphics_line_to(g, r, b);
    jgraphics_move_to(g, r, t);
    jgraphics_line_to(g, l, b);
    jgraphics_stroke(g);
    return nullptr;
}

void* number_paint(t_numberbox* x, t_object* view) {
    t_jgraphics* g;
    double w, h;
    if (!begin(&x->box, view, g, w, h)) return nullptr;
    t_jrgba ink = colour(&x->box, S().textcolor);
    face(g, w, h, colour(&x->box, S().bgcolor), ink);
    // The arrow at the left edge says the value can be dragged.
    double a = std::min(h * 0.35, 8.0);
    // At a height of 24 the arrow is capped at 8 high, so it spans 8 to 16 down and 4 to 10.4
    // across.
    jgraphics_move_to(g, 4, h / 2 - a / 2);
    jgraphics_line_to(g, 4 + a * 0.8, h / 2);
    jgraphics_line_to(g, 4, h / 2 + a / 2);
    jgraphics_close_path(g);
    jgraphics_set_source_jrgba(g, &ink);
    jgraphics_fill(g);
    char text[64];
    const char* typed = numberbox_typing(x);
    // The test is on the pointer, so an empty typed string still counts as typing and hides the
    // stored value. Longer text is cut to 63 bytes.
    if (typed) std::snprintf(text, sizeof text, "%s", typed);
    else numberbox_text(x, text, sizeof text);
    t_jfont* font = jbox_createfont((t_object*)&x->box);
    t_jtextlayout* l = jtextlayout_create();
    if (font && l) {
        double left = 8 + a;
        // The text starts 8 past the arrow's height to clear its tip. A box narrower than that
        // offset plus 3 would give a negative width, hence the floor of 0.
        jtextlayout_set(l, text, font, left, 0, std::max(0.0, w - left - 3), h,
                        JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED,
                        JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
        jtextlayout_settextcolor(l, &ink);
        jtextlayout_draw(l, g);
    }
    // Released separately, since either one may exist without the other.
    if (l) jtextlayout_destroy(l);
    if (font) jfont_destroy(font);
    // Typing shows as an underline below the digits.
    if (typed) {
        jgraphics_set_source_jrgba(g, &ink);
        jgraphics_set_line_width(g, 1);
        jgraphics_move_to(g, 8 + a, h - 4);
        jgraphics_line_to(g, w - 4, h - 4);
        jgraphics_stroke(g);
    }
    return nullptr;
}

// Does nothing when no box class of that name is registered.
void add(const char* name, method m) {
    if (t_class* c = class_findbyname(gensym("box"), gensym(name))) class_addmethod(c, m, "paint", A_CANT, 0);
}

void make_painted() {
    // The classes must be registered before add can find them by name. Repeating this for the
    // button is harmless, as its setup runs once.
    button_initclass();
    toggle_initclass();
    number_initclass();
    add("button", (method)button_paint);
    add("toggle", (method)toggle_paint);
    add("number", (method)number_paint);
    add("flonum", (method)number_paint);
}

} // namespace

// The boxes are made, painting, the first time anything needs one; made already, they
// paint from now on.
void ctlboxes_initpaint(void) { class_lazy_record_over("box", {"button", "toggle", "number", "flonum"}, make_painted); }
