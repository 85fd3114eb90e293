// The colour pop-up's small boxes. Each keeps one colour and draws it its own way; a
// person's change goes out of its outlets as a colour info and, for the chooser and the
// variations, as a notification the pop-up hears. A colour info received from the
// pop-up is shown and passed on by the saturation field and the variations only, so the
// chooser ends every chain and nothing comes back around.
#include "ui/widgets/controls/kel_colorwidgets.h"

#include "data/atomarray.h"
#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// One layout serves all five kinds, so each method can take the same pointer and every field is
// set whatever the kind. The box must stay the first member, because the object pointer is cast to
// this type and back.
struct t_colorbox {
    t_jbox box;
    void* out0;
    void* out1;
    t_jrgba base;     // the colour the variations are made from
    t_jrgba colour;   // the colour shown
    // slider
    long value, size, thickness, knobshape;
    t_jrgba bgcolor, knobcolor;
    // sw2
    double brightness;
    // sw3
    long linewidth;
    // sw4
    long count;
    double vmax, vmin;
    // Every colour info sent or notified carries this name, even from kinds that offer no
    // attribute to change it; those keep the default set in colorbox_new.
    t_symbol* transform;
    // Index of the framed variation, or -1 for none.
    long chosen;
    // sw5
    long rows, columns;
    // Owned by the box: released when another palette arrives and in colorbox_free. Null makes
    // every slot count as empty.
    t_dictionary* palette;   // a copy of the palette shown
    // Set between an accepted mouse-down and its mouse-up; drags and releases outside that span
    // are ignored.
    char pressed;
};

// Indexed by Kind, as are kNames and the default rectangles in colorwidgets_initclass, so a new
// kind must take the same position in each.
t_class* s_classes[5] = {};
enum Kind { SLIDER, HUE, FIELD, VARIATIONS, CHOOSER };
const char* const kNames[5] = {"slider", "sw2", "sw3", "sw4", "sw5"};

// The kind isn't stored in the box: it is found by comparing the object's class with the
// registered ones. An unmatched class counts as a slider.
Kind kind_of(t_colorbox* x) {
    for (int k = 0; k < 5; ++k)
        if (object_class(x) == s_classes[k]) return (Kind)k;
    return SLIDER;
}

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Hue, saturation and value all come out in 0 to 1. A grey has no hue of its own and reports 0;
// black also reports saturation 0, which avoids dividing by zero.
void to_hsv(const t_jrgba& c, double* h, double* s, double* v) {
    double mx = std::max({c.red, c.green, c.blue}), mn = std::min({c.red, c.green, c.blue}), d = mx - mn;
    *v = mx;
    *s = mx > 0 ? d / mx : 0;
    double hue = 0;
    if (d > 0) {
        // Reds leaning to blue come out negative here and are wrapped below: (1, 0, 0.5) gives
        // -0.5, then -0.083 after the division by 6, then 0.917.
        if (mx == c.red) hue = std::fmod((c.green - c.blue) / d, 6.0);
        else if (mx == c.green) hue = (c.blue - c.red) / d + 2;
        else hue = (c.red - c.green) / d + 4;
        hue /= 6;
        if (hue < 0) hue += 1;
    }
    *h = hue;
}

// Inverse of to_hsv, with alpha passed straight through. Hue is cyclic, so 1.0 wraps to 0. For h
// 0.5, s 1, v 1 the sector is 3 with f 0, which gives p 0 and q 1, hence (0, 1, 1).
t_jrgba from_hsv(double h, double s, double v, double a) {
    h = h - std::floor(h);
    double i = std::floor(h * 6), f = h * 6 - i, p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    switch ((int)i % 6) {
    case 0: return {v, t, p, a};
    case 1: return {q, v, p, a};
    case 2: return {p, v, t, a};
    case 3: return {p, q, v, a};
    case 4: return {t, p, v, a};
    default: return {v, p, q, a};
    }
}

// Callers divide by the width and height, so an empty rectangle is refused just like a failed
// lookup. On false, w and h are left as they were.
bool size_in(t_colorbox* x, t_object* view, double* w, double* h) {
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0 || r.width <= 0 || r.height <= 0) return false;
    *w = r.width;
    *h = r.height;
    return true;
}

void fill_rect(t_jgraphics* g, const t_jrgba& c, double x, double y, double w, double h) {
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_rectangle_fill_fast(g, x, y, w, h);
}

void frame(t_jgraphics* g, const t_jrgba& c, double lw, double x, double y, double w, double h) {
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_set_line_width(g, lw);
    jgraphics_rectangle(g, x, y, w, h);
    jgraphics_stroke(g);
}

t_jrgba theme(const char* id) { return kelcolorwidgets::theme_colour(id); }

// Outlet messages always hold the full eleven atoms, with the base colour ahead of the resulting
// one. A null outlet is skipped.
void send_info(void* out, const t_jrgba& base, const t_jrgba& colour, t_symbol* transform) {
    t_atom av[11];
    kelcolorwidgets::make_info(av, base, colour, transform);
    if (out) outlet_anything(out, sym("colorinfo"), 11, av);
}

// The atoms live in this stack frame, so a listener has to copy whatever it wants to keep before
// it returns.
void notify_info(t_colorbox* x, const char* msg, const t_jrgba& base, const t_jrgba& colour) {
    t_atom av[11];
    kelcolorwidgets::make_info(av, base, colour, x->transform);
    object_notify(x, sym(msg), av);
}

// ---- palettes as the chooser reads them ----

// Slot i of a palette: a colour list ("colors") or user slots ("usercolors"); false when empty.
bool slot_colour(t_dictionary* p, long i, t_jrgba* c) {
    // A null palette is an ordinary state, the one a new chooser starts in.
    if (!p) return false;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(p, sym("colors"), &ac, &av) == 0 && av) {
        // All four components must be there: with 40 atoms slot 9 ends at index 39 and is the
        // last, and a trailing partial colour counts as empty. Once a colour list is found, user
        // slots are not consulted.
        if (4 * i + 3 >= ac) return false;
        *c = {atom_getfloat(av + 4 * i), atom_getfloat(av + 4 * i + 1), atom_getfloat(av + 4 * i + 2), atom_getfloat(av + 4 * i + 3)};
        return true;
    }
    t_object* arr = nullptr;
    if (dictionary_getatomarray(p, sym("usercolors"), &arr) != 0 || !arr || !object_isatomarray(arr)) return false;
    auto* a = (t_atomarray*)arr;
    // User slots may have holes. An atom that isn't an object, or holds a null one, is an empty
    // slot, not an error.
    if (i < 0 || i >= a->ac || a->av[i].a_type != A_OBJ || !a->av[i].a_w.w_obj) return false;
    t_object* slot = a->av[i].a_w.w_obj;
    if (!object_isdictionary(slot)) return false;
    if (dictionary_getatoms((t_dictionary*)slot, sym("colorinfo"), &ac, &av) != 0) return false;
    // What shows in a user slot is the resulting colour of the stored info, not its base.
    return kelcolorwidgets::info_colour(ac, av, c);
}

// Tells a palette whose empty slots can be stored into from a fixed colour list, where a click on
// an empty slot does nothing.
bool user_palette(t_dictionary* p) { return p && dictionary_hasentry(p, sym("usercolors")); }

// ---- drawing ----

void paint_slider(t_colorbox* x, t_jgraphics* g, double w, double h) {
    fill_rect(g, x->bgcolor, 0, 0, w, h);
    t_jrgba track = theme("toolbar_enabled_off");
    fill_rect(g, track, 0, h / 2 - 1, w, 2);
    // A size of 1 or less would make the range zero or negative, so it is held at 1 to keep the
    // division below valid.
    double range = x->size > 1 ? (double)(x->size - 1) : 1;
    // The knob is 8 wide, so its left edge travels over w - 8. Value 50 of size 101 in a width of
    // 140 lands at 0.5 * 132 = 66. slider_to undoes this same mapping, so the two must change
    // together.
    double kx = (double)x->value / range * (w - 8);
    jgraphics_set_source_jrgba(g, &x->knobcolor);
    if (x->knobshape == 3) {
        jgraphics_rectangle_rounded(g, kx, 0, 8, h, 3, 3);
        jgraphics_fill(g);
    } else {
        jgraphics_rectangle_fill_fast(g, kx, 0, 8, h);
    }
}

void paint_hue(t_colorbox* x, t_jgraphics* g, double w, double h) {
    int n = std::max(1, (int)w);
    // One strip for each unit of width, each 1.5 wide so that it runs under its neighbour and
    // leaves no gap between them.
    for (int i = 0; i < n; ++i) fill_rect(g, from_hsv((double)i / n, 1, x->brightness, 1), i, 0, 1.5, h);
    double hue, s, v;
    to_hsv(x->colour, &hue, &s, &v);
    // The marker is centred on the hue: 0.5 in a width of 200 spans 98 to 102.
    frame(g, {1, 1, 1, 1}, 2, hue * w - 2, 1, 4, h - 2);
}

void paint_field(t_colorbox* x, t_jgraphics* g, double w, double h) {
    double hue, s, v;
    to_hsv(x->colour, &hue, &s, &v);
    // The field is filled in blocks of 3 by 3 to limit the number of fills: a 200 by 200 box takes
    // 67 * 67 = 4489 of them instead of 40000.
    const double step = 3;
    for (double yy = 0; yy < h; yy += step)
        for (double xx = 0; xx < w; xx += step)
            fill_rect(g, from_hsv(hue, clamp01(xx / w), clamp01(1 - yy / h), 1), xx, yy, step, step);
    // The ring turns black on bright colours and white on dark ones so that it stays visible.
    const t_jrgba mark = v > 0.5 ? t_jrgba{0, 0, 0, 1} : t_jrgba{1, 1, 1, 1};
    jgraphics_set_source_jrgba(g, &mark);
    jgraphics_set_line_width(g, (double)std::max(1L, x->linewidth));
    // Saturation runs left to right and value bottom to top, the same axes pick reads. The offsets
    // of 4 centre the 8 by 8 ring on the colour.
    jgraphics_ellipse(g, s * w - 4, (1 - v) * h - 4, 8, 8);
    jgraphics_stroke(g);
}

double variation_amount(t_colorbox* x, long i) {
    long n = std::max(1L, x->count);
    return n == 1 ? x->vmin : x->vmin + (x->vmax - x->vmin) * (double)i / (double)(n - 1);
}

void paint_variations(t_colorbox* x, t_jgraphics* g, double w, double h) {
    long n = std::max(1L, x->count);
    double cw = w / (double)n;
    for (long i = 0; i < n; ++i) {
        t_jrgba c = kelcolorwidgets::transform_colour(x->base, x->transform, variation_amount(x, i));
        // Only the drawing is opaque, so that a transparent colour can still be seen; the colour
        // that pick sends keeps its alpha.
        c.alpha = 1;
        fill_rect(g, c, (double)i * cw + 1, 1, cw - 2, h - 2);
        if (i == x->chosen) frame(g, theme("toolbar_enabled_off"), 2, (double)i * cw + 1, 1, cw - 2, h - 2);
    }
}

void paint_chooser(t_colorbox* x, t_jgraphics* g, double w, double h) {
    long rows = std::max(1L, x->rows), cols = std::max(1L, x->columns);
    double cw = w / (double)cols, ch = h / (double)rows;
    t_jrgba line = theme("toolbar_enabled_off");
    for (long i = 0; i < rows * cols; ++i) {
        // Slots run row by row: with ten columns, slot 12 sits in column 2 of row 1.
        double cx = (double)(i % cols) * cw, cy = (double)(i / cols) * ch;
        t_jrgba c;
        if (slot_colour(x->palette, i, &c)) {
            c.alpha = 1;
            fill_rect(g, c, cx + 1, cy + 1, cw - 2, ch - 2);
            // The slot matching the current colour is framed. The three differences are summed, so
            // 0.002 in one channel still matches but 0.002 in each of them (0.006) does not. Alpha
            // plays no part, and equal slots are all framed.
            if (std::fabs(c.red - x->colour.red) + std::fabs(c.green - x->colour.green) + std::fabs(c.blue - x->colour.blue) < 0.004)
                frame(g, line, 2, cx + 1, cy + 1, cw - 2, ch - 2);
        } else {
            // An empty slot gets only a thin outline, which sets it apart from a filled one.
            frame(g, line, 0.5, cx + 1.5, cy + 1.5, cw - 3, ch - 3);
        }
    }
}

void* colorbox_paint(t_colorbox* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    double w = 0, h = 0;
    if (!g || !size_in(x, view, &w, &h)) return nullptr;
    switch (kind_of(x)) {
    case SLIDER: paint_slider(x, g, w, h); break;
    case HUE: paint_hue(x, g, w, h); break;
    case FIELD: paint_field(x, g, w, h); break;
    case VARIATIONS: paint_variations(x, g, w, h); break;
    case CHOOSER: paint_chooser(x, g, w, h); break;
    }
    return nullptr;
}

// ---- the mouse ----

void slider_to(t_colorbox* x, double px, double w) {
    double range = x->size > 1 ? (double)(x->size - 1) : 1;
    // Subtracting 4 puts the middle of the knob under the pointer: x 70 in a width of 140 gives 66
    // / 132 = 0.5, so value 50 of size 101. Clamping holds the value in range when a drag leaves
    // the box.
    long v = (long)std::lround(clamp01((px - 4) / std::max(1.0, w - 8)) * range);
    // A drag that stays within one step sends nothing.
    if (v == x->value) return;
    x->value = v;
    jbox_redraw(&x->box);
    object_notify(x, sym("modified"), nullptr);
    outlet_int(x->out0, v);
}

// Shared by the press and the drag, so both compute a colour in the same way. The chooser never
// changes its colour here; chooser_click handles it.
void pick(t_colorbox* x, t_pt pt, double w, double h) {
    switch (kind_of(x)) {
    case SLIDER: slider_to(x, pt.x, w); break;
    case HUE: {
        double hue, s, v;
        to_hsv(x->colour, &hue, &s, &v);
        // A grey has no hue to show: a hue chosen on it starts saturated and bright.
        if (s < 0.05) s = 1;
        if (v < 0.05) v = x->brightness;
        // The factor keeps the hue just below 1. At exactly 1 from_hsv would wrap it to 0, and the
        // marker would jump from the right edge to the left.
        x->colour = from_hsv(clamp01(pt.x / w) * 0.9999, s, v, x->colour.alpha);
        jbox_redraw(&x->box);
        send_info(x->out0, x->colour, x->colour, x->transform);
        break;
    }
    case FIELD: {
        double hue, s, v;
        to_hsv(x->colour, &hue, &s, &v);
        // Hue and alpha carry over from the current colour. In a 200 by 200 box, a click at (50,
        // 150) gives saturation 0.25 and value 0.25.
        x->colour = from_hsv(hue, clamp01(pt.x / w), clamp01(1 - pt.y / h), x->colour.alpha);
        jbox_redraw(&x->box);
        send_info(x->out0, x->colour, x->colour, x->transform);
        break;
    }
    case VARIATIONS: {
        // In a width of 200 with five variations each is 40 wide, so x 130 picks index 3. The
        // clamp covers the right edge, where the division gives n.
        long n = std::max(1L, x->count), i = std::clamp((long)(pt.x / (w / (double)n)), 0L, n - 1);
        // Made from the base, which stays put, so repeated clicks don't compound the transform.
        t_jrgba c = kelcolorwidgets::transform_colour(x->base, x->transform, variation_amount(x, i));
        x->chosen = i;
        x->colour = c;
        jbox_redraw(&x->box);
        send_info(x->out0, x->base, c, x->transform);
        send_info(x->out1, x->base, c, x->transform);
        notify_info(x, "coloredited", x->base, c);
        break;
    }
    case CHOOSER: break;
    }
}

void chooser_click(t_colorbox* x, t_pt pt, double w, double h) {
    long rows = std::max(1L, x->rows), cols = std::max(1L, x->columns);
    long col = (long)(pt.x / (w / (double)cols)), row = (long)(pt.y / (h / (double)rows));
    // A point on the far edge divides to exactly cols or rows, one past the last slot, and is
    // dropped.
    if (col < 0 || col >= cols || row < 0 || row >= rows) return;
    long slot = row * cols + col;
    t_jrgba c;
    if (slot_colour(x->palette, slot, &c)) {
        // The colour is stored before anyone is told, so a listener that calls back for
        // getcolorinfo gets the new one.
        x->colour = c;
        jbox_redraw(&x->box);
        notify_info(x, "colorchosen", c, c);
        send_info(x->out0, c, c, x->transform);
        t_atom a;
        // Opacity leaves as a percentage, the unit chooser_opacity takes back. It goes out as
        // "set", which a slider shows without sending its value on.
        atom_setlong(&a, (t_atom_long)(c.alpha * 100.0));
        outlet_anything(x->out1, sym("set"), 1, &a);
    } else if (user_palette(x->palette)) {
        // The slot number itself travels in the data pointer, so a listener must cast it back and
        // not dereference it. The colour to store is then available through getcolorinfo.
        object_notify(x, sym("colorstored"), (void*)(t_atom_long)slot);
    }
}

void* colorbox_mousedown(t_colorbox* x, t_object* view, t_pt pt, long) {
    double w = 0, h = 0;
    if (!size_in(x, view, &w, &h)) return nullptr;
    // Set only once the box has a usable size, so a refused press sends no start and its release
    // sends no end.
    x->pressed = 1;
    Kind k = kind_of(x);
    // The start of the gesture is announced before the first change, so a listener can treat
    // everything up to the matching end as one edit.
    if (k == SLIDER) object_notify(x, sym("slider_mousedown"), nullptr);
    else if (k == HUE || k == FIELD) object_notify(x, sym("drag_start"), nullptr);
    if (k == CHOOSER) chooser_click(x, pt, w, h);
    else pick(x, pt, w, h);
    return nullptr;
}

void* colorbox_mousedrag(t_colorbox* x, t_object* view, t_pt pt, long) {
    double w = 0, h = 0;
    Kind k = kind_of(x);
    // Variations and the chooser act on the press alone; dragging across them changes nothing.
    if (x->pressed && (k == SLIDER || k == HUE || k == FIELD) && size_in(x, view, &w, &h)) pick(x, pt, w, h);
    return nullptr;
}

void* colorbox_mouseup(t_colorbox* x, t_object*, t_pt, long) {
    if (!x->pressed) return nullptr;
    // Cleared before the end is notified, so a second release cannot report it twice.
    x->pressed = 0;
    Kind k = kind_of(x);
    if (k == SLIDER) object_notify(x, sym("slider_mouseup"), nullptr);
    else if (k == HUE || k == FIELD) object_notify(x, sym("drag_end"), nullptr);
    return nullptr;
}

// ---- messages ----

void colorbox_colorinfo(t_colorbox* x, t_symbol*, long ac, t_atom* av) {
    t_jrgba c;
    // A malformed info leaves the box as it was and is not passed on.
    if (!kelcolorwidgets::info_colour(ac, av, &c)) return;
    Kind k = kind_of(x);
    // The chooser ends every chain: a colour it already shows, coming round again, is no edit.
    const bool same = c.red == x->colour.red && c.green == x->colour.green && c.blue == x->colour.blue && c.alpha == x->colour.alpha;
    x->colour = c;
    if (k == VARIATIONS) {
        // The received colour becomes the new base, and no variation is marked until one is
        // clicked.
        x->base = c;
        x->chosen = -1;
    }
    jbox_redraw(&x->box);
    if (k == FIELD) send_info(x->out0, c, c, x->transform);
    else if (k == VARIATIONS) send_info(x->out1, c, c, x->transform);
    else if (k == CHOOSER && !same) notify_info(x, "coloredited", c, c);
}

// Sets the alpha from a percentage, 50 giving 0.5, and reports it as an edit. No redraw is needed,
// since the chooser draws opaque and compares without alpha.
void chooser_opacity(t_colorbox* x, double percent) {
    x->colour.alpha = clamp01(percent / 100.0);
    notify_info(x, "coloredited", x->colour, x->colour);
}
void colorbox_int(t_colorbox* x, t_atom_long v) {
    if (kind_of(x) == CHOOSER) chooser_opacity(x, (double)v);
    else if (kind_of(x) == SLIDER) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow; a size of 0 gives value 0. Unlike slider_to, this sends the value on
        // even when it is unchanged.
        x->value = std::clamp((long)v, 0L, std::max(0L, x->size - 1));
        jbox_redraw(&x->box);
        outlet_int(x->out0, x->value);
    }
}
void colorbox_float(t_colorbox* x, double v) {
    if (kind_of(x) == CHOOSER) chooser_opacity(x, v);
    else colorbox_int(x, (t_atom_long)v);
}

// Same limits as an int message but nothing goes out, so the shown value can follow another source
// without causing feedback.
void slider_set(t_colorbox* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || !av) return;
    x->value = std::clamp((long)atom_getlong(av), 0L, std::max(0L, x->size - 1));
    jbox_redraw(&x->box);
}

t_kel_err slider_getvalueof(t_colorbox* x, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_GENERIC;
    // A buffer handed in with room for one atom is reused; otherwise one is allocated here and
    // belongs to the caller.
    if (!*av || *ac < 1) {
        *av = (t_atom*)sysmem_newptr(sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setlong(*av, x->value);
    return KEL_ERR_NONE;
}

void chooser_palette(t_colorbox* x, t_symbol*, long ac, t_atom* av) {
    // Anything but a dictionary is ignored and the current palette stays.
    if (ac < 1 || !av || av->a_type != A_OBJ || !av->a_w.w_obj || !object_isdictionary(av->a_w.w_obj)) return;
    if (x->palette) object_free(x->palette);
    // A private copy, so painting and clicks don't depend on how long the sender keeps its own.
    x->palette = dictionary_clone((t_dictionary*)av->a_w.w_obj);
    jbox_redraw(&x->box);
}

// The colour to keep in a slot: the chooser's current colour.
void* chooser_getcolorinfo(t_colorbox* x, long, long* ac, t_atom** av) {
    // The eleven atoms are newly allocated on each call and pass to the caller; a failed
    // allocation reports a count of 0.
    if (!ac || !av) return nullptr;
    *av = (t_atom*)sysmem_newptr(11 * sizeof(t_atom));
    *ac = *av ? 11 : 0;
    if (*av) kelcolorwidgets::make_info(*av, x->colour, x->colour, x->transform);
    return nullptr;
}

// The first name is the default for new boxes and for infos without a transform. The names must
// match those compared in transform_colour, where black is the fallback and so isn't tested.
const char* const kTransforms[] = {"mix with black", "mix with white", "mix with grey", "desaturate"};

void* variations_gettransforms(t_colorbox*, long* count, t_symbol*** out) {
    if (!count || !out) return nullptr;
    const long n = (long)(sizeof kTransforms / sizeof kTransforms[0]);
    *out = (t_symbol**)sysmem_newptr(n * (long)sizeof(t_symbol*));
    *count = *out ? n : 0;
    // The array is the caller's to release, but the symbols in it are shared and must not be
    // freed.
    for (long i = 0; *out && i < n; ++i) (*out)[i] = sym(kTransforms[i]);
    return nullptr;
}

void* colorbox_notify(t_colorbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

void* colorbox_new(t_symbol* s, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    t_class* c = nullptr;
    for (int k = 0; k < 5; ++k)
        if (s == sym(kNames[k])) c = s_classes[k];
    // Creation needs both a known class name and a dictionary; without either no object is made.
    if (!c || !d) return nullptr;
    auto* x = (t_colorbox*)object_alloc(c);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 67, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->out1 = outlet_new(x, nullptr);
    x->out0 = outlet_new(x, nullptr);
    // Defaults for every kind are set here, ahead of attr_dictionary_process, so that attributes
    // in the dictionary replace them and not the reverse.
    x->base = x->colour = {0, 0, 0, 1};
    x->value = 0;
    x->size = 101;
    x->thickness = 25;
    x->knobshape = 0;
    x->bgcolor = {0, 0, 0, 0};
    x->knobcolor = {0.6, 0.6, 0.6, 1};
    x->brightness = 1;
    x->linewidth = 1;
    x->count = 5;
    x->vmax = 0.6;
    x->vmin = 0;
    x->transform = sym(kTransforms[0]);
    x->chosen = -1;
    x->rows = 3;
    x->columns = 10;
    x->palette = nullptr;
    x->pressed = 0;
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void colorbox_free(t_colorbox* x) {
    jbox_free(&x->box);
    if (x->palette) object_free(x->palette);
    x->palette = nullptr;
}

// The attribute writes straight into the struct at the offset, as four float64 values, so the
// field has to be a t_jrgba.
void add_rgba(t_class* c, const char* name, long offset) {
    class_addattr(c, attr_offset_array_new(name, sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0, offset));
    class_attr_addattr_parse(c, name, "style", sym("symbol"), 0, "rgba");
    class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
}
// The field behind the offset must be a long, since the attribute is declared with that type;
// add_float needs a double in the same way.
void add_long(t_class* c, const char* name, long offset) {
    class_addattr(c, attr_offset_new(name, sym("long"), 0, nullptr, nullptr, offset));
    class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
}
void add_float(t_class* c, const char* name, long offset) {
    class_addattr(c, attr_offset_new(name, sym("float64"), 0, nullptr, nullptr, offset));
    class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
}

} // namespace

namespace kelcolorwidgets {

std::string quoted_word(const char* text) {
    std::string q = "\"";
    for (const char* c = text ? text : ""; *c; ++c) {
        // Quotes and backslashes get a backslash in front, so neither can end the word early. Null
        // text gives an empty pair of quotes.
        if (*c == '"' || *c == '\\') q += '\\';
        q += *c;
    }
    return q + "\"";
}

t_jrgba theme_colour(const char* id) {
    // Both colours start as mid grey, which is what the caller gets if the lookup leaves them
    // untouched.
    t_jrgba on{0.5, 0.5, 0.5, 1}, off{0.5, 0.5, 0.5, 1};
    jcolor_getcolor(gensym(id), &on, &off);
    return on;
}

bool info_colour(long ac, const t_atom* av, t_jrgba* out) {
    // Atoms 0 to 3 are the base and 4 to 7 the resulting colour. Only the latter are checked and
    // read, whole numbers included, and anything after them is optional. On false, out is not
    // written.
    if (ac < 8 || !av || !out) return false;
    for (long i = 4; i < 8; ++i)
        if (av[i].a_type != A_FLOAT && av[i].a_type != A_LONG) return false;
    *out = {atom_getfloat(av + 4), atom_getfloat(av + 5), atom_getfloat(av + 6), atom_getfloat(av + 7)};
    return true;
}

// The caller must provide room for eleven atoms: base, colour, transform name, then two fixed
// zeros.
void make_info(t_atom* av, const t_jrgba& b, const t_jrgba& c, t_symbol* transform) {
    const double v[8] = {b.red, b.green, b.blue, b.alpha, c.red, c.green, c.blue, c.alpha};
    for (int i = 0; i < 8; ++i) atom_setfloat(av + i, v[i]);
    atom_setsym(av + 8, transform ? transform : sym(kTransforms[0]));
    atom_setlong(av + 9, 0);
    atom_setfloat(av + 10, 0.0);
}

t_jrgba transform_colour(const t_jrgba& b, t_symbol* transform, double amount) {
    // Moves each channel the given fraction of the way to a target and keeps alpha. Red 0.8 mixed
    // with black at 0.45 becomes 0.8 - 0.36 = 0.44; amount 0 returns the base unchanged.
    auto mix = [&](double r, double g, double bl) {
        return t_jrgba{b.red + (r - b.red) * amount, b.green + (g - b.green) * amount, b.blue + (bl - b.blue) * amount, b.alpha};
    };
    const char* t = transform ? transform->s_name : "";
    if (!std::strcmp(t, "mix with white")) return mix(1, 1, 1);
    if (!std::strcmp(t, "mix with grey")) return mix(0.5, 0.5, 0.5);
    if (!std::strcmp(t, "desaturate")) {
        // The weights add up to 1, so a grey stays as it is, while pure red moves towards 0.3.
        double grey = 0.3 * b.red + 0.59 * b.green + 0.11 * b.blue;
        return mix(grey, grey, grey);
    }
    // Unknown or null transforms end up here too, as a mix with black.
    return mix(0, 0, 0);
}

} // namespace kelcolorwidgets

KEL_API void colorwidgets_initclass(void) {
    // A repeated call would register the classes again, so a filled first entry ends it.
    if (s_classes[0]) return;
    for (int k = 0; k < 5; ++k) {
        t_class* c = class_new(kNames[k], (method)colorbox_new, (method)colorbox_free, (long)sizeof(t_colorbox), nullptr,
                               A_GIMME, 0);
        class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
        jbox_initclass(c, 0);
        class_addmethod(c, (method)colorbox_notify, "notify", A_CANT, 0);
        class_addmethod(c, (method)colorbox_paint, "paint", A_CANT, 0);
        class_addmethod(c, (method)colorbox_mousedown, "mousedown", A_CANT, 0);
        class_addmethod(c, (method)colorbox_mousedrag, "mousedrag", A_CANT, 0);
        class_addmethod(c, (method)colorbox_mouseup, "mouseup", A_CANT, 0);
        class_addmethod(c, (method)colorbox_int, "int", A_LONG, 0);
        class_addmethod(c, (method)colorbox_float, "float", A_FLOAT, 0);
        // The slider holds a number and no colour to edit, so it alone doesn't accept a colour
        // info.
        if (k != SLIDER) class_addmethod(c, (method)colorbox_colorinfo, "colorinfo", A_GIMME, 0);
        switch ((Kind)k) {
        case SLIDER:
            class_addmethod(c, (method)slider_set, "set", A_GIMME, 0);
            class_addmethod(c, (method)slider_getvalueof, "getvalueof", A_CANT, 0);
            add_long(c, "thickness", (long)offsetof(t_colorbox, thickness));
            add_long(c, "size", (long)offsetof(t_colorbox, size));
            add_long(c, "knobshape", (long)offsetof(t_colorbox, knobshape));
            add_rgba(c, "bgcolor", (long)offsetof(t_colorbox, bgcolor));
            add_rgba(c, "knobcolor", (long)offsetof(t_colorbox, knobcolor));
            break;
        case HUE: add_float(c, "brightness", (long)offsetof(t_colorbox, brightness)); break;
        case FIELD: add_long(c, "linewidth", (long)offsetof(t_colorbox, linewidth)); break;
        case VARIATIONS:
            add_long(c, "count", (long)offsetof(t_colorbox, count));
            add_float(c, "max", (long)offsetof(t_colorbox, vmax));
            add_float(c, "min", (long)offsetof(t_colorbox, vmin));
            class_addattr(c, attr_offset_new("transform", sym("symbol"), 0, nullptr, nullptr, (long)offsetof(t_colorbox, transform)));
            class_attr_addattr_parse(c, "transform", "paint", sym("long"), 0, "1");
            class_addmethod(c, (method)variations_gettransforms, "gettransforms", A_CANT, 0);
            break;
        case CHOOSER:
            add_long(c, "rows", (long)offsetof(t_colorbox, rows));
            add_long(c, "columns", (long)offsetof(t_colorbox, columns));
            class_addmethod(c, (method)chooser_palette, "palette", A_GIMME, 0);
            class_addmethod(c, (method)chooser_getcolorinfo, "getcolorinfo", A_CANT, 0);
            break;
        }
        // The size a box of the kind takes when it is typed.
        static const char* const kDefaultRects[] = {"0. 0. 140. 20.", "0. 0. 200. 20.", "0. 0. 200. 200.", "0. 0. 200. 40.",
                                                    "0. 0. 200. 60."};
        class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, kDefaultRects[k]);
        class_register(sym("box"), c);
        // From here on kind_of and colorbox_new can find the class.
        s_classes[k] = c;
    }
}
