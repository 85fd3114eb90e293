// The fill demo box (see kel_filldemo.h).
#include "ui/widgets/controls/kel_filldemo.h"

#include "data/dictionary.h"
#include "graphics/jgraphics.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_typedcalls.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/view/kel_patcherview.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cmath>

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The box comes first so that a pointer to the whole struct also works as its t_object; the casts
// in this code rely on that.
struct t_filldemo {
    t_jbox box;
    double bgcolor[4];
    char editmode;
    // What the mouse holds: -1 nothing, 0 or 1 an end point, 2 the proportion handle between them.
    int handle;
    t_fillspec fill;
    // Set for a point whose raw coordinates lie beyond the unit square. It picks the ring's grey
    // and tells visible_point to look for an edge position.
    char outside[2];
    // Shown positions in unit coordinates, as visible_point last worked them out. Hit tests and
    // proportion drags read these instead of the raw points.
    double visible[2][2];
    double size[2];
    // Length in view pixels between the two shown points, refreshed by painting in edit mode.
    double linelength;
};

t_class* s_class = nullptr;
const double kPi = 3.14159265358979323846;

// The edges themselves count as inside: (1, 0) is inside, (1.01, 0) is not.
bool outside_unit(double x, double y) { return x < 0 || x > 1 || y < 0 || y > 1; }

// The result is used as a pair, [0] for x and [1] for y, so the y field must directly follow the x
// field in t_fillspec.
double* point(t_filldemo* x, int i) { return i == 0 ? &x->fill.pt1x : &x->fill.pt2x; }

void mark_outside(t_filldemo* x) {
    for (int i = 0; i < 2; ++i) x->outside[i] = outside_unit(point(x, i)[0], point(x, i)[1]) ? 1 : 0;
}

// If the attribute can't be read, the previous fill stays; the outside flags are worked out again
// either way.
void read_fill(t_filldemo* x) {
    t_fillspec f{};
    if (object_attr_getfillspec((t_object*)x, sym("bgcolor"), &f) == 0) x->fill = f;
    mark_outside(x);
}

// Where point i is shown: on the unit square's edge along the line when it lies outside.
void visible_point(t_filldemo* x, int i, double* vx, double* vy) {
    double* p = point(x, i);
    double* q = point(x, 1 - i);
    if (!x->outside[i]) {
        *vx = p[0];
        *vy = p[1];
    } else {
        // The line starts from the other point. If that one is outside too, its last shown
        // position is used, pulled slightly inwards so that the line starts within the square: (1,
        // 0.3) becomes (0.99, 0.3).
        double ox = q[0], oy = q[1];
        if (x->outside[1 - i]) {
            ox = std::clamp(x->visible[1 - i][0], 0.01, 0.99);
            oy = std::clamp(x->visible[1 - i][1], 0.01, 0.99);
        }
        t_rect unit{0, 0, 1, 1};
        double ix = p[0], iy = p[1];
        // With the other point at (0.5, 0.5), a point at (1.5, 0.5) shows at (1, 0.5). Without a
        // crossing each coordinate is clamped by itself, so (1.5, -0.2) shows at (1, 0).
        if (jgraphics_line_intersects_rect(ox, oy, p[0], p[1], unit, &ix, &iy)) {
            *vx = ix;
            *vy = iy;
        } else {
            *vx = std::clamp(p[0], 0.0, 1.0);
            *vy = std::clamp(p[1], 0.0, 1.0);
        }
    }
    // Stored for the mouse methods and for the other point's next calculation, so merely asking
    // for a position changes state.
    x->visible[i][0] = *vx;
    x->visible[i][1] = *vy;
}

// Keeps the handle 8 pixels away from both ends. On a 100 pixel line the range is 0.08 to 0.92, so
// a proportion of 0.02 is drawn at 0.08. Below 16 pixels the clamp's limits would cross, so short
// lines put the handle in the middle.
double handle_fraction(t_filldemo* x) {
    const double L = x->linelength;
    if (L <= 16) return 0.5;
    return std::clamp(x->fill.proportion, 8 / L, 1 - 8 / L);
}

void filldemo_paint(t_filldemo* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    t_rect all{0, 0, r.width, r.height};
    jgraphics_attr_fillrect((t_object*)x, g, sym("bgcolor"), &all);
    // Outside edit mode the shown points and the line length are not refreshed.
    if (!x->editmode) return;
    double p[2][2];
    for (int i = 0; i < 2; ++i) {
        visible_point(x, i, &p[i][0], &p[i][1]);
        p[i][0] *= r.width;
        p[i][1] *= r.height;
    }
    jgraphics_set_line_width(g, 2);
    jgraphics_set_source_rgba(g, 0.8, 0.8, 0.8, 1);
    jgraphics_move_to(g, p[0][0], p[0][1]);
    jgraphics_line_to(g, p[1][0], p[1][1]);
    jgraphics_stroke(g);
    // Must be stored before handle_fraction is called, as that reads it.
    x->linelength = std::hypot(p[1][0] - p[0][0], p[1][1] - p[0][1]);
    double t = handle_fraction(x);
    jgraphics_ellipse(g, p[0][0] + t * (p[1][0] - p[0][0]) - 3, p[0][1] + t * (p[1][1] - p[0][1]) - 3, 6, 6);
    jgraphics_fill(g);
    for (int i = 0; i < 2; ++i) {
        jgraphics_ellipse(g, p[i][0] - 4, p[i][1] - 4, 8, 8);
        jgraphics_set_source_rgba(g, 1, 1, 1, 1);
        // The path is kept so that the same circle gets its ring: light grey for a point outside
        // the square, dark for one inside.
        jgraphics_fill_preserve(g);
        double grey = x->outside[i] ? 0.85 : 0.25;
        jgraphics_set_source_rgba(g, grey, grey, grey, 1);
        jgraphics_set_line_width(g, 2);
        jgraphics_stroke(g);
    }
}

// Prefers the box's size in the given view and falls back on the size noted at creation when there
// is no view or no rectangle.
void box_size(t_filldemo* x, t_object* view, double* w, double* h) {
    t_rect r{};
    if (view && jbox_get_rect_for_view(&x->box, view, &r) == 0) {
        *w = r.width;
        *h = r.height;
    } else {
        *w = x->size[0];
        *h = x->size[1];
    }
}

// Publishes the edited fill through the dictionary attribute. When the change comes back as
// attr_modified, filldemo_notify reads the fill again. The atom refers to the dictionary, so it is
// freed after the attribute is set.
void write_back(t_filldemo* x) {
    t_dictionary* d = dictionary_new();
    fillspec_setdictionary(&x->fill, d);
    t_atom a;
    atom_setobj(&a, d);
    object_attr_setvalueof(x, sym("bgcolor_dictionary"), 1, &a);
    object_free(d);
    object_notify(x, sym("fill_dictionary_changed"), nullptr);
    jbox_redraw(&x->box);
}

// Compares the mouse with the positions last shown, scaled to the current size. The ends are tried
// before the proportion handle and the first end before the second, which settles overlaps.
void filldemo_mousedown(t_filldemo* x, t_object* view, t_pt pt, long) {
    if (!x->editmode) return;
    double w, h;
    box_size(x, view, &w, &h);
    x->handle = -1;
    double p[2][2];
    for (int i = 0; i < 2; ++i) {
        p[i][0] = x->visible[i][0] * w;
        p[i][1] = x->visible[i][1] * h;
    }
    for (int i = 0; i < 2 && x->handle < 0; ++i)
        if (std::fabs(pt.x - p[i][0]) <= 4 && std::fabs(pt.y - p[i][1]) <= 4) x->handle = i;
    if (x->handle < 0) {
        double t = handle_fraction(x);
        double hx = p[0][0] + t * (p[1][0] - p[0][0]), hy = p[0][1] + t * (p[1][1] - p[0][1]);
        if (std::fabs(pt.x - hx) <= 4 && std::fabs(pt.y - hy) <= 4) x->handle = 2;
    }
    // Sent in edit mode even when nothing was hit and the handle is still -1.
    object_notify(x, sym("drag_start"), nullptr);
}

void filldemo_mousedrag(t_filldemo* x, t_object* view, t_pt pt, long) {
    if (!x->editmode || x->handle < 0) return;
    double w, h;
    box_size(x, view, &w, &h);
    if (x->handle == 2) {
        double ax = x->visible[0][0] * w, ay = x->visible[0][1] * h;
        double bx = x->visible[1][0] * w, by = x->visible[1][1] * h;
        double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        // Projects the mouse onto the line. From (0, 0) to (100, 0), a mouse at (30, 40) gives
        // 3000 / 10000 = 0.3. A line without length gives 0, avoiding a division by zero.
        x->fill.proportion = len2 > 0 ? std::clamp(((pt.x - ax) * (bx - ax) + (pt.y - ay) * (by - ay)) / len2, 0.01, 0.99) : 0;
    } else {
        double* p = point(x, x->handle);
        // Not clamped, so a point can be dragged out of the box: x 150 in a box 100 wide is stored
        // as 1.5.
        p[0] = w > 0 ? pt.x / w : 0;
        p[1] = h > 0 ? pt.y / h : 0;
        x->fill.usepoints = 1;
        x->outside[x->handle] = (pt.x < 0 || pt.y < 0 || pt.x > w || pt.y > h) ? 1 : 0;
    }
    write_back(x);
}

// Runs one last drag step so that the release position is stored before drag_end goes out.
void filldemo_mouseup(t_filldemo* x, t_object* view, t_pt pt, long mods) {
    if (!x->editmode) return;
    filldemo_mousedrag(x, view, pt, mods);
    object_notify(x, sym("drag_end"), nullptr);
}

// Reacts to the box's own attribute changes only, then passes every message on to jbox_notify.
void* filldemo_notify(t_filldemo* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    if (msg == sym("attr_modified") && sender == x && data) {
        t_symbol* name = (t_symbol*)object_method(data, sym("getname"));
        if (name == sym("bgcolor") || name == sym("bgcolor_dictionary")) read_fill(x);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

t_kel_err put_doubles(long* ac, t_atom** av, long n, const double* v) {
    char alloc = 0;
    if (t_kel_err e = atom_alloc_array(n, ac, av, &alloc)) return e;
    return atom_setdouble_array(n, *av, n, v);
}

t_kel_err angle_get(t_filldemo* x, t_attr*, long* ac, t_atom** av) {
    const t_fillspec& f = x->fill;
    // Worked out from the points, not from the stored angle. The minus makes angles grow
    // anticlockwise although y points down, and the added turn removes negatives: from (0.5, 0.95)
    // to (0.5, 0.05) gives 90 + 360 = 450, then 90.
    const double a = std::fmod(std::atan2(f.pt2y - f.pt1y, f.pt2x - f.pt1x) * -180. / kPi + 360., 360.);
    return put_doubles(ac, av, 1, &a);
}

// Puts the points 0.45 either side of the centre. Angle 0 gives (0.05, 0.5) and (0.95, 0.5); 90
// gives (0.5, 0.95) and (0.5, 0.05). Both always land inside, so the flags are simply cleared.
t_kel_err angle_set(t_filldemo* x, t_attr*, long ac, t_atom* av) {
    if (ac != 1 || !av) return KEL_ERR_NONE;
    x->fill.angle = atom_getfloat(av);
    double phi = x->fill.angle * -kPi / 180.;
    x->fill.pt1x = 0.5 - 0.45 * std::cos(phi);
    x->fill.pt1y = 0.5 - 0.45 * std::sin(phi);
    x->fill.pt2x = 0.5 + 0.45 * std::cos(phi);
    x->fill.pt2y = 0.5 + 0.45 * std::sin(phi);
    x->outside[0] = x->outside[1] = 0;
    return KEL_ERR_NONE;
}

t_kel_err points_get(t_filldemo* x, t_attr*, long* ac, t_atom** av) {
    const double p[4] = {x->fill.pt1x, x->fill.pt1y, x->fill.pt2x, x->fill.pt2y};
    return put_doubles(ac, av, 4, p);
}

// Anything but exactly four atoms is ignored without an error.
t_kel_err points_set(t_filldemo* x, t_attr*, long ac, t_atom* av) {
    if (ac != 4 || !av) return KEL_ERR_NONE;
    x->fill.pt1x = atom_getfloat(av);
    x->fill.pt1y = atom_getfloat(av + 1);
    x->fill.pt2x = atom_getfloat(av + 2);
    x->fill.pt2y = atom_getfloat(av + 3);
    x->fill.usepoints = 1;
    mark_outside(x);
    write_back(x);
    return KEL_ERR_NONE;
}

t_kel_err proportion_get(t_filldemo* x, t_attr*, long* ac, t_atom** av) {
    return put_doubles(ac, av, 1, &x->fill.proportion);
}

t_kel_err proportion_set(t_filldemo* x, t_attr*, long ac, t_atom* av) {
    if (ac >= 1 && av) x->fill.proportion = atom_getfloat(av);
    return KEL_ERR_NONE;
}

void* filldemo_new(t_symbol*, long argc, t_atom* argv) {
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || !s_class) return nullptr;
    auto* x = (t_filldemo*)object_alloc(s_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x43, argc, argv) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->editmode = 0;
    x->handle = -1;
    // Defaults go in before the dictionary is processed, so that saved attributes can replace
    // them.
    x->fill.proportion = 0.5;
    x->fill.usepoints = 1;
    object_obex_autostimulate_set(x, 1);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    x->size[0] = x->box.patching_rect.width;
    x->size[1] = x->box.patching_rect.height;
    read_fill(x);
    return x;
}

void filldemo_free(t_filldemo* x) { jbox_free(&x->box); }

}   // namespace

// A second call does nothing. The class pointer is stored last, and filldemo_new refuses to make a
// box until then.
KEL_API void filldemo_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("filldemo", (method)filldemo_new, (method)filldemo_free, (long)sizeof(t_filldemo), nullptr,
                           A_GIMME, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)filldemo_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)filldemo_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)filldemo_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)filldemo_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)filldemo_notify, "notify", A_CANT, 0);
    class_addattr(c, attr_offset_array_new("bgcolor", sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                           (long)offsetof(t_filldemo, bgcolor)));
    class_attr_addattr_parse(c, "bgcolor", "paint", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "bgcolor", "save", sym("long"), 0, "1");
    class_attr_addattr_parse(c, "bgcolor", "style", sym("symbol"), 0, "rgba");
    class_attr_addattr_format(c, "bgcolor", "label", sym("symbol"), 0, "s", gensym_tr("Fill"));
    class_attr_setstyle(c, "bgcolor");
    class_attr_stylemap(c, "bgcolor", "bgfillcolor");
    // Its own saving, so a patcher keeps the fill edited in it.
    class_attr_setfill(c, "bgcolor", 1);
    class_attr_addattr_parse(c, "patching_rect", "default", sym("float64"), 0, "0 0 200 200");
    class_addattr(c, attr_offset_new("editmode", sym("char"), 0, nullptr, nullptr, (long)offsetof(t_filldemo, editmode)));
    class_addattr(c, attribute_new("angle", sym("float64"), 0, (method)angle_get, (method)angle_set));
    class_addattr(c, attr_offset_array_new("points", sym("float64"), 4, 0, (method)points_get, (method)points_set, 0,
                                           (long)offsetof(t_filldemo, fill)));
    class_addattr(c, attribute_new("proportion", sym("float64"), 0, (method)proportion_get, (method)proportion_set));
    class_register(sym("box"), c);
    s_class = c;
}

// Copies the stored state without working it out again; a null box or one of another class gives
// an empty probe.
t_filldemo_probe filldemo_probe(t_object* box) {
    t_filldemo_probe p{};
    if (!box || object_classname(box) != sym("filldemo")) return p;
    auto* x = (t_filldemo*)box;
    for (int i = 0; i < 2; ++i) {
        p.visible[i][0] = x->visible[i][0];
        p.visible[i][1] = x->visible[i][1];
        p.outside[i] = x->outside[i];
    }
    p.handle = x->handle;
    p.linelength = x->linelength;
    return p;
}

// Unlike the probe, this recalculates and stores the position. The index must be 0 or 1, and for
// other boxes the outputs stay untouched.
void filldemo_visiblepoint(t_object* box, int i, double* vx, double* vy) {
    if (box && object_classname(box) == sym("filldemo")) visible_point((t_filldemo*)box, i, vx, vy);
}
