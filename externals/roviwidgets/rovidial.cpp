// rovi.dial: a rotary knob over the shared layer. An arc track filling to the value, a
// needle, the name above and the value text below, an optional triangle at the middle that
// resets to the initial value, in four appearances.
#include "externals/roviwidgets/rovidial.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"

#include <cmath>
#include <cstddef>

namespace {

// Null until the last line of rovidial_initclass fills it. rovidial_new allocates from it, so
// registration has to run before an instance is made.
t_class* s_rovidial_class = nullptr;

// Arcs use 2π/359 per degree, points π/180: the needle and the arc end differ slightly.
constexpr double kArcFactor = 0.01750190893364787;
constexpr double kPointFactor = 0.01745329252;

#define DIAL_OFF(f) ((long)offsetof(t_rovidial, f))
// The same list registers the attributes and gives a new object its defaults, so the two cannot
// drift apart. It has to stay static: the array behind an initializer_list lives as long as the
// list it initialises, and a plain local one would dangle after the return.
const std::initializer_list<t_rovicolour>& colours() {
    static const std::initializer_list<t_rovicolour> k = {
        {"textcolor", DIAL_OFF(textcolor), "Text Color", 3, nullptr},
        {"tricolor", DIAL_OFF(tricolor), "Triangle Color Default", 29, nullptr},
        {"activeneedlecolor", DIAL_OFF(activeneedlecolor), "Needle Color (Active)", 31, nullptr},
        {"needlecolor", DIAL_OFF(needlecolor), "Needle Color (Inactive)", 33, nullptr},
        {"activedialcolor", DIAL_OFF(activedialcolor), "Dial Color (Active)", 8, nullptr},
        {"dialcolor", DIAL_OFF(dialcolor), "Dial Color (Inactive)", 19, nullptr},
        {"activefgdialcolor", DIAL_OFF(activefgdialcolor), "Foreground Dial Color (Active)", 30, "8.0.0"},
        {"fgdialcolor", DIAL_OFF(fgdialcolor), "Foreground Dial Color (Inactive)", 32, "8.0.0"},
        {"bordercolor", DIAL_OFF(bordercolor), "Border Color", 25, nullptr},
        {"panelcolor", DIAL_OFF(panelcolor), "Panel Color", 21, nullptr},
    };
    return k;
}

// Takes a position from 0 to 1 and does not clamp it, so callers limit their own ends.
double arc(const t_rovidial* x, double t) { return rovidial_nval2angle(x->angles, t); }

// An empty or reversed span draws nothing. The painter relies on that: at v = 0 the value arc
// starts and ends at the same angle. Line width and cap are the caller's to set beforehand.
void stroke_arc(t_jgraphics* g, const t_rovidial* x, double cx, double from, double to, const t_jrgba* c) {
    if (to <= from) return;
    jgraphics_new_path(g);
    jgraphics_arc(g, cx, x->centery, x->radius, from, to);
    jgraphics_set_source_jrgba(g, c);
    jgraphics_stroke(g);
}

// The painter and the mouse test both take the centre from here, which keeps the clickable circle
// on the drawn one.
double dial_cx(const t_rovidial* x, double width) { return x->appearance == ROVIDIAL_TINY ? x->tinycx : width / 2; }

// Finds the tip at the middle of the sweep and hands back that angle in degrees, so callers can
// turn the triangle with it. A sweep of -150 to 150 gives m = 0, a tip straight above the centre;
// -180 to 90 gives m = -45, up and to the left.
void triangle_tip(const t_rovidial* x, double cx, double* tx, double* ty, double* m) {
    *m = x->angles[0] + (x->angles[1] - x->angles[0]) / 2;
    // The arc stroke is 2 wide and so reaches radius + 1; the extra half pixel keeps the tip clear
    // of it.
    double r = x->radius + 1.5;
    *tx = cx + std::sin(*m * kPointFactor) * r;
    *ty = x->centery - std::cos(*m * kPointFactor) * r;
}

void set_dragdelta(t_rovidial* x, char on) { jbox_set_mousedragdelta(&x->box, on); }

// Tells whether the field really changed, which spares the setters a new layout and resize for a
// repeated value. The value is narrowed to char before the comparison, so callers bring it into
// range first; 256 would otherwise count as 0.
bool stored_change(char* field, long v) {
    if (*field == (char)v) return false;
    *field = (char)v;
    return true;
}

t_kel_err set_appearance(t_rovidial* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Clamps rather than rejects: -2 becomes 0 and 7 becomes 3. rovidial_new repeats this rule for
    // the saved value, and the two must stay alike.
    v = v < 1 ? 0 : v > 3 ? 3 : v;
    if (stored_change(&x->appearance, v)) {
        // A null rect makes the spacing resize the box itself, since each style has its own
        // height.
        rovidial_calculate_spacing(x, nullptr);
        // The border and panel colours only show on a panel.
        object_attr_setdisabled(x, gensym("bordercolor"), x->appearance != ROVIDIAL_PANEL);
        object_attr_setdisabled(x, gensym("panelcolor"), x->appearance != ROVIDIAL_PANEL);
    }
    return 0;
}

// Every nonzero argument is stored as 1, so sending 5 to a flag that is already on changes nothing
// and lays nothing out. Without an argument the flag stays as it is.
t_kel_err set_flag(t_rovidial* x, long ac, t_atom* av, char* field) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    if (stored_change(field, v != 0)) rovidial_calculate_spacing(x, nullptr);
    return 0;
}

void* rovidial_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_value_control_new<t_rovidial>(s_rovidial_class, 6479, ac, av, colours());
    if (!x) return nullptr;
    // The layout fields below are written directly, not through their setters, so no spacing pass
    // sees a half-loaded set. The rovidial_oksize call further down lays out once with all of
    // them.
    x->sizeguard = 1;
    x->showname = 1;
    t_atom_long v = 0;
    if (dictionary_getlong(d, gensym("appearance"), &v) == 0) x->appearance = (char)(v < 1 ? 0 : v > 3 ? 3 : v);
    if (dictionary_getlong(d, gensym("showname"), &v) == 0) x->showname = (char)(v != 0);
    if (dictionary_getlong(d, gensym("shownumber"), &v) == 0) x->u.shownumber = (char)(v != 0);
    if (dictionary_getlong(d, gensym("triangle"), &v) == 0) x->triangle = (char)(v != 0);
    // Must be cleared before rovidial_oksize, which returns at once while the guard is set and
    // would leave radius, centre and angles uncomputed.
    x->sizeguard = 0;
    // Made before the layout because the spacing pass writes the real margins and justification
    // into this field; the margins given here are placeholders.
    if (t_object* tf = rovi_textfield_setup(&x->box, 0, 4, 4, 4)) {
        textfield_set_textcolor(tf, &x->textcolor);
        object_attr_setchar(tf, gensym("visible"), x->u.shownumber);
    }
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    roviutils_init((t_object*)x, &x->u);
    object_attr_setchar(x, gensym("paintoverchildren"), 1);
    t_rect r{};
    jbox_get_patching_rect(&x->box, &r);
    // Raises a saved width that is too small and replaces the height: in the default style a rect
    // 20 wide comes back 27 wide, with a height worked out from the font and flags.
    rovidial_oksize(x, &x->box, &r, nullptr);
    jbox_set_size(&x->box, r.width, r.height);
    jbox_ready(&x->box);
    jbox_redraw(&x->box);
    return x;
}

// The layer goes first, while the box and parameter it was built on still exist.
void rovidial_free(t_rovidial* x) {
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

void draw_name(t_rovidial* x, t_jgraphics* g, const t_rect& r) {
    t_symbol* name = roviutils_getshortname((t_object*)x);
    // Has to return before the font and layout are created, as they are released only at the end
    // of the function.
    if (!x->showname || !name || !name->s_name[0]) return;
    t_symbol* fn = jbox_get_fontname(&x->box);
    t_jfont* f = jfont_create(fn ? fn->s_name : "", jbox_get_font_slant((t_object*)x), jbox_get_font_weight((t_object*)x),
                              jbox_get_fontsize(&x->box));
    const t_jrgba none{0, 0, 0, 0};
    t_jtextlayout* l = jtextlayout_withbgcolor(g, &none);
    if (x->appearance == ROVIDIAL_TINY)
        jtextlayout_set(l, name->s_name, f, 2, 0, r.width, r.height - 2, 9, 3);
    else if (x->appearance == ROVIDIAL_PANEL)
        jtextlayout_set(l, name->s_name, f, 0, 3, r.width, r.height, 12, 0);
    else
        jtextlayout_set(l, name->s_name, f, 0, 0, r.width, r.height, 12, 3);
    jtextlayout_settextcolor(l, &x->textcolor);
    jtextlayout_draw(l, g);
    jtextlayout_destroy(l);
    jfont_destroy(f);
}

void rovidial_paint(t_rovidial* x, t_object* view) {
    long dirty = roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY);
    long active = roviutils_is_active(&x->u);
    double s = 0, v = 0;
    // Two readings of the parameter: s places the needle and is what a drag moves, while v sets
    // the ends of the value arc. Keep them apart when editing the gap rules below.
    object_parameter_value_get((t_object*)x, 1, 0, &s);
    object_parameter_value_get((t_object*)x, 0, 0, &v);
    // The text is brought up to date before the view is checked, and the flag is cleared so that
    // later paints skip the work.
    if (x->u.textrefresh) {
        roviutils_generic_updatetextfield((t_object*)x);
        x->u.textrefresh = 0;
    }
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    double cx = dial_cx(x, r.width);
    if (x->appearance == ROVIDIAL_PANEL) {
        // The rounded shape spans y 0.5 to 15.5 and the plain one 10 to 30. Filled as one path
        // they give a title band with round top corners and a square lower edge.
        jgraphics_rectangle_rounded(g, 0.5, 0.5, r.width - 1, 15, 10, 10);
        jgraphics_rectangle(g, 0.5, 10, r.width - 1, 20);
        jgraphics_set_source_jrgba(g, &x->panelcolor);
        jgraphics_fill(g);
        jgraphics_rectangle_rounded(g, 0.5, 0.5, r.width - 1, r.height - 1, 10, 10);
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        jgraphics_set_line_width(g, 1);
        jgraphics_stroke(g);
    }
    // Gap between value arc and track as a share of the range, about 2 pixels in each style: 0.035
    // of 300 degrees at radius 12 is 2.2, 0.0216 at radius 17 is 1.9, and 0.05 of 270 degrees at
    // radius 9 is 2.1.
    double k = x->appearance == ROVIDIAL_LARGE ? 0.0216 : x->appearance == ROVIDIAL_TINY ? 0.05 : 0.035;
    // Butt caps end the arcs exactly at their angles. Round caps would add 1 pixel to each end and
    // close the gap.
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_BUTT);
    jgraphics_set_line_width(g, 2);
    const t_jrgba& track = active ? x->activefgdialcolor : x->fgdialcolor;
    const t_jrgba& value = active ? x->activedialcolor : x->dialcolor;
    const t_jrgba& needle = active ? x->activeneedlecolor : x->needlecolor;
    const double tenth = 10.000000000000002;
    if (!x->triangle) {
        // Over the last tenth of the range the gap shrinks in proportion, so the track runs out
        // smoothly: v = 0.95 leaves half of k, v = 1 leaves none.
        double gap = v >= 0.9 ? k * ((0.9 - v) * tenth + 1) : k;
        double from = arc(x, v + gap), end = arc(x, 1);
        stroke_arc(g, x, cx, from < end ? from : end, end, &track);
        stroke_arc(g, x, cx, arc(x, 0), arc(x, v), &value);
    } else {
        // With the triangle the value arc grows from the middle, so the track is drawn in two
        // pieces around it. Below the middle the gap lies on the low side and shrinks towards s =
        // 0; at s = 0.05 it is half of k.
        if (s < 0.5) {
            double gap = s > 0.09999999999999998 ? k : tenth * k * s;
            stroke_arc(g, x, cx, arc(x, 0), arc(x, v - gap), &track);
            stroke_arc(g, x, cx, arc(x, 0.5), arc(x, 1), &track);
        } else {
            double gap = s >= 0.9 ? k * ((0.9 - s) * tenth + 1) : k;
            // At exactly 0.5 there is no value arc, so a gap is left on both sides of the needle.
            // At v = 0.8 this piece runs to 0.5 and the next one starts at 0.835 in the default
            // style.
            stroke_arc(g, x, cx, arc(x, 0), arc(x, v <= 0.5 ? 0.5 - gap : 0.5), &track);
            stroke_arc(g, x, cx, arc(x, (v > 0.5 ? v : 0.5) + gap), arc(x, 1), &track);
        }
        double a = arc(x, 0.5), b = arc(x, v);
        // The ends are sorted because stroke_arc drops a reversed span, which a value below the
        // middle would produce.
        stroke_arc(g, x, cx, a < b ? a : b, a < b ? b : a, &value);
        double size = x->appearance == ROVIDIAL_TINY ? 5 : 8;
        // The triangle takes the value colour as soon as the value differs from the initial one,
        // by exact comparison, and so shows that a reset would change something.
        const t_jrgba& tc = x->u.value != roviutils_getinitial((t_object*)x) ? value : active ? x->tricolor : x->fgdialcolor;
        double tx, ty, m;
        triangle_tip(x, cx, &tx, &ty, &m);
        jgraphics_new_path(g);
        jgraphics_move_to(g, tx, ty);
        // The two corners lie `size` away from the tip, 45 degrees to either side of the outward
        // direction. With m = 0 and size 8 they are 5.66 right and left of the tip and 5.66 above
        // it, so the triangle points at the dial.
        jgraphics_line_to(g, tx - size * std::sin((-45 - m) * kPointFactor), ty - size * std::cos((-45 - m) * kPointFactor));
        jgraphics_line_to(g, tx - size * std::sin((45 - m) * kPointFactor), ty - size * std::cos((45 - m) * kPointFactor));
        jgraphics_close_path(g);
        jgraphics_set_source_jrgba(g, &tc);
        jgraphics_fill(g);
    }
    t_pt from{cx, x->centery}, to{};
    // The large style starts its needle 0.216 of the radius out, 3.7 pixels at radius 17; the
    // others start at the centre.
    if (x->appearance == ROVIDIAL_LARGE) rovidial_angle2pt(&from, x->angles, cx, x->centery, x->radius * 0.216, s);
    rovidial_angle2pt(&to, x->angles, cx, x->centery, x->radius, s);
    jgraphics_set_line_cap(g, JGRAPHICS_LINE_CAP_ROUND);
    jgraphics_set_line_width(g, 2);
    jgraphics_new_path(g);
    jgraphics_move_to(g, from.x, from.y);
    jgraphics_line_to(g, to.x, to.y);
    jgraphics_set_source_jrgba(g, &needle);
    jgraphics_stroke(g);
    draw_name(x, g, r);
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, dirty);
}

void rovidial_paintoverchildren(t_rovidial* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    t_rect f{0, 0, r.width, r.height};
    // On a panel the focus mark frames the dial and its text rather than the whole box. Both
    // variants end at y = 74 (31 + 43, 36 + 38); the triangle moves just the top edge up.
    if (x->appearance == ROVIDIAL_PANEL)
        f = t_rect{r.width / 2 - 22, x->triangle ? 31.0 : 36.0, 44, x->triangle ? 43.0 : 38.0};
    roviutils_focus_corner(&x->u, g, &f);
}

void rovidial_mousedown(t_rovidial* x, t_object* view, t_pt pt, long) {
    // Drops the remainder of a previous stepped drag, which would otherwise make the first step of
    // this one come early or late.
    x->dragaccum = 0;
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) {
        set_dragdelta(x, 0);
        return;
    }
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    double cx = dial_cx(x, r.width);
    // Order matters: the circle and the text area win over the triangle, so a press they share
    // starts a drag instead of a reset. Each path sets the drag state, so none is left over from
    // an earlier press.
    if (rovidial_is_in_circle(cx, x->centery, x->radius, pt.x, pt.y)) {
        set_dragdelta(x, 1);
    } else if (rovidial_is_in_text(x, &r, pt)) {
        set_dragdelta(x, 1);
    } else if (rovidial_is_in_triangle(x, pt.x, pt.y, cx)) {
        roviutils_apply((t_object*)x, &x->u, roviutils_getinitial((t_object*)x));
        roviutils_output((t_object*)x, &x->u, 0);
        jbox_redraw(&x->box);
        // A reset ends the gesture; with dragging left on, a small hand movement would pull the
        // value off its initial setting again.
        set_dragdelta(x, 0);
    } else {
        set_dragdelta(x, 0);
    }
}

void rovidial_mousedragdelta(t_rovidial* x, t_object*, t_pt d, long modifiers) {
    double s = 0;
    object_parameter_value_get((t_object*)x, 1, 0, &s);
    bool moved = false;
    // The factor is negative because y grows downwards: 10 pixels up is d.y = -10 and adds 10/127,
    // about 0.079, to a continuous parameter.
    double p = rovi_drag_position((t_object*)x, &x->u, &x->dragaccum, d.y, modifiers, s, -1.0 / 127, false, &moved);
    // Nothing is sent while a stepped drag is still gathering pixels, or when the position stays
    // where it was, as at the end of the range.
    if (!moved || p == s) return;
    roviutils_apply_distance((t_object*)x, &x->u, p);
    roviutils_output((t_object*)x, &x->u, 0);
    jbox_redraw(&x->box);
}

} // namespace

// Turns degrees clockwise from the top into the radians jgraphics_arc expects, where 0 points
// right; hence the quarter turn. The middle of -150 to 150 becomes -π/2, straight up.
double rovidial_nval2angle(const double* angles, double n) {
    return (angles[0] + (angles[1] - angles[0]) * n) * kArcFactor - M_PI / 2;
}

// Sine for x and minus cosine for y already measure from the top, so no quarter turn is subtracted
// here. For n = 1 at 150 degrees and radius 12 the point is 6 right of and 10.4 below the centre.
void rovidial_angle2pt(t_pt* p, const double* angles, double cx, double cy, double r, double n) {
    double t = (angles[0] + (angles[1] - angles[0]) * n) * kPointFactor;
    p->x = cx + std::sin(t) * r;
    p->y = cy - std::cos(t) * r;
}

long rovidial_is_in_circle(double cx, double cy, double r, double px, double py) {
    return std::hypot(px - cx, py - cy) < r ? 1 : 0;
}

// Uses the margins the spacing pass stored, whether or not the number is shown. Without a text
// field they stay 0 and the whole box counts as text.
long rovidial_is_in_text(t_rovidial* x, const t_rect* r, t_pt p) {
    double l = 0, t = 0, rr = 0, b = 0;
    t_object* tf = jbox_get_textfield(&x->box);
    if (tf) textfield_get_textmargins(tf, &l, &t, &rr, &b);
    return p.x >= l && p.x <= r->width - rr && p.y >= t && p.y <= r->height - b ? 1 : 0;
}

// The target is a wedge opening outwards from the tip, larger than the drawn triangle and radius -
// 3 long: 9 pixels in the default style.
long rovidial_is_in_triangle(t_rovidial* x, double px, double py, double cx) {
    if (!x->triangle) return 0;
    double tx, ty, m;
    triangle_tip(x, cx, &tx, &ty, &m);
    double dx = px - tx, dy = py - ty;
    if (std::hypot(dx, dy) >= x->radius - 3) return 0;
    // Turned by m, the outward direction always lands on π; a point straight above the tip with m
    // = 0 gives exactly that. Adding 2π keeps fmod's input positive, and π is far from the wrap,
    // so a plain difference is enough.
    double a = std::fmod(std::atan2(dx, dy) + m * kArcFactor + 2 * M_PI, 2 * M_PI);
    // Half the wedge's opening: 90 degrees for the tiny style, 54 for the others.
    double w = x->appearance == ROVIDIAL_TINY ? 1.5707963267948966 : 0.9424777960769379;
    return std::fabs(a - M_PI) <= w ? 1 : 0;
}

// Works in two ways. Given a rect, it writes the allowed size there and leaves the box alone;
// given null, it resizes the box to the style's own size. Both ways refresh the geometry that
// painting and hit tests read, so it must run after each change of style or flag.
void rovidial_calculate_spacing(t_rovidial* x, t_rect* size) {
    double f = 0;
    rovi_measure_m(&x->box, nullptr, &f);
    const bool name = x->showname != 0, tri = x->triangle != 0;
    // Height taken by the extras. With a line height of 12 and name, number and triangle on, this
    // is 30, so the default style becomes 56 high with its centre at 32.
    double g = (x->u.shownumber ? f : 2) + (name ? f : 0) + (tri ? 6 : 0);
    // Without a rect the request is -1, so `atleast` gives the minimum; a wider request is kept as
    // it is.
    double req = size ? size->width : -1;
    auto atleast = [&](double lo) { return req > lo ? req : lo; };
    double W = 0, H = 0, R = 12, cy = 0, tiny = 12, dotx = 0, doty = 0;
    double margins[4] = {0, 0, 0, 0};
    long just = 36;
    double extra = (name ? f : 0) + (tri ? 6 : 0);
    switch (x->appearance) {
    case ROVIDIAL_TINY:
        W = (name || x->u.shownumber) ? atleast(25) : 25;
        H = name ? 36 : std::trunc(0.5 * f + 18);
        R = 9;
        cy = name ? 24 : 11;
        // The text starts inside the knob's width because the tiny sweep, -180 to 90, leaves the
        // lower right quarter open for it.
        margins[0] = 14;
        margins[1] = H - f;
        just = 33;
        doty = name ? f : 0;
        break;
    case ROVIDIAL_PANEL:
        W = size ? atleast(30) : 50;
        H = 80;
        cy = 51;
        // The panel keeps its fixed height whatever the font; just the top of the text moves, so
        // that one line ends at y = 72.
        margins[1] = 72 - f;
        dotx = 2;
        doty = tri ? 31 : 36;
        break;
    case ROVIDIAL_LARGE:
        W = size ? atleast(50) : 50;
        H = std::trunc(g + 41);
        R = 17;
        cy = 19.75 + extra;
        margins[1] = H - f;
        margins[3] = 2;
        dotx = 6;
        doty = (name ? f : 0) + (tri ? 3.5 : -2.5);
        break;
    default:
        W = size ? atleast(27) : 27;
        H = std::trunc(g + 26);
        cy = 14 + extra;
        margins[1] = H - f;
        doty = (name ? f : 0) + (tri ? 5 : -1);
        break;
    }
    x->angles[0] = x->appearance == ROVIDIAL_TINY ? -180 : -150;
    x->angles[1] = x->appearance == ROVIDIAL_TINY ? 90 : 150;
    x->tinycx = tiny;
    x->centery = cy;
    x->radius = R;
    x->u.autodotx = dotx;
    x->u.autodoty = doty;
    if (t_object* tf = jbox_get_textfield(&x->box)) {
        textfield_set_textmargins(tf, margins[0], margins[1], margins[2], margins[3]);
        textfield_set_justification(tf, (char)just);
    }
    if (size) {
        size->width = W;
        size->height = H;
    } else if (!x->sizeguard) {
        x->sizeguard = 1;
        jbox_set_size(&x->box, W, H);
        x->sizeguard = 0;
    }
}

t_kel_err rovidial_setattr_appearance(t_rovidial* x, void* attr, long ac, t_atom* av) { return set_appearance(x, attr, ac, av); }
t_kel_err rovidial_setattr_showname(t_rovidial* x, void*, long ac, t_atom* av) { return set_flag(x, ac, av, &x->showname); }
t_kel_err rovidial_setattr_shownumber(t_rovidial* x, void*, long ac, t_atom* av) {
    set_flag(x, ac, av, &x->u.shownumber);
    // Visibility lives in the text field, not in the layout, so it is set here in addition to the
    // new spacing.
    if (t_object* tf = jbox_get_textfield(&x->box)) object_attr_setchar(tf, gensym("visible"), x->u.shownumber);
    return 0;
}
t_kel_err rovidial_setattr_triangle(t_rovidial* x, void*, long ac, t_atom* av) { return set_flag(x, ac, av, &x->triangle); }

long rovidial_oksize(t_rovidial* x, t_jbox*, t_rect* r, t_symbol*) {
    if (x->sizeguard) return 0;
    x->sizeguard = 1;
    rovidial_calculate_spacing(x, r);
    x->sizeguard = 0;
    return 0;
}

void rovidial_initclass() {
    t_class* c = class_new("rovi.dial", (method)rovidial_new, (method)rovidial_free, (long)sizeof(t_rovidial), nullptr, A_GIMME, 0);
    // rovidial_new depends on this flag: it gives up when its arguments hold no dictionary.
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x40800);
    rovictl::value_messages<t_rovidial>(c);
    rovictl::layer_methods<t_rovidial>(c, true, true);
    class_addmethod(c, (method)rovidial_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovidial_paintoverchildren, "paintoverchildren", A_CANT, 0);
    class_addmethod(c, (method)rovidial_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)rovidial_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)rovidial_mousedragdelta, "mousedragdelta", A_CANT, 0);
    rovi_common_attrs(c, DIAL_OFF(u));
    rovi_attr_enum(c, "appearance", DIAL_OFF(appearance), "Display Style", "0", (method)rovidial_setattr_appearance,
                   "Appearance", "Vertical Tiny Panel Large");
    rovi_attr_onoff(c, "showname", DIAL_OFF(showname), "Display Parameter Name", "1", (method)rovidial_setattr_showname,
                    "Appearance");
    // The flag sits in the layer's record, so its offset is the record's plus its own within it.
    rovi_attr_onoff(c, "shownumber", DIAL_OFF(u) + (long)offsetof(t_roviutils, shownumber), "Display Parameter Value", "1",
                    (method)rovidial_setattr_shownumber, "Appearance");
    rovi_attr_onoff(c, "triangle", DIAL_OFF(triangle), "Display Triangle", "0", (method)rovidial_setattr_triangle,
                    "Appearance");
    rovi_colour_attrs(c, "Color", colours());
    rovi_focusborder_attr(c, DIAL_OFF(u));
    // The starting size for a new box; rovidial_new still passes it through the spacing, which
    // keeps the width of 41 in the default style and replaces the height.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 41 47");
    // The name stays known but stores nothing: both accessors are the obsolete handlers, so offset
    // 0 is not used as a field, and the attribute is hidden.
    if (!class_attr_get(c, gensym("tribordercolor"))) {
        class_addattr(c, attr_offset_new("tribordercolor", gensym("atom"), 0, (method)object_attr_obsolete_getter,
                                         (method)object_attr_obsolete_setter, 0));
        class_attr_addattr_parse(c, "tribordercolor", "obsolete", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, "tribordercolor", "invisible", gensym("long"), 0, "1");
    }
    class_register(gensym("box"), c);
    rovi_parameter_defaults(c, true);
    s_rovidial_class = c;
}
