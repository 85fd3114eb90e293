// rovi.slider: a thin track with a triangular thumb, vertical or horizontal, the name above
// and the value text below, over the shared layer.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"

#include <cmath>
#include <cstddef>

// The pointer warp of the application's mouse layer (its header needs the toolkit).
KEL_API void jmouse_setposition_box(t_object* view, t_object* box, double x, double y);

namespace {

// State of one slider. Pointers to it are cast to t_object*, so box has to stay the first member.
// The value itself is read through the parameter calls; the fields here hold the look, the layout
// worked out by rovislider_calculate_spacing and the state of the mouse gesture in progress.
struct t_rovislider {
    t_jbox box;
    t_roviutils u;
    // Drag distance carried from one drag event to the next by rovi_drag_position; each press sets
    // it back to 0.
    double dragaccum;
    char showname;
    char orientation; // 0 vertical, 1 horizontal
    // Nonzero while the slider sets its own size, so that rovislider_oksize lets that size through
    // instead of working it out again.
    char sizeguard;
    // Top and bottom edge of the horizontal track in box coordinates, always 2 apart. They are
    // written only by rovislider_calculate_spacing in horizontal orientation.
    double tracktop, trackbottom; // horizontal
    // Height of a line of text, taken off the vertical track at each end where a text is shown.
    double textheight;            // vertical
    long trackclick;              // the last press moved the value on the track
    t_jrgba textcolor, tricolor, trioncolor, tribordercolor, slidercolor, modulationcolor;
    // Zero makes a press on the track jump to the pointer; nonzero leaves the value alone until
    // the drag.
    char relative;
};

t_class* s_rovislider_class = nullptr;

// Byte offset of a field, from which the colour table and the attributes find their storage inside
// the object.
#define SL_OFF(f) ((long)offsetof(t_rovislider, f))
const std::initializer_list<t_rovicolour>& colours() {
    // Static, so the array behind the list outlives the call; the returned reference and its
    // entries stay valid for the constructor and the class setup alike.
    static const std::initializer_list<t_rovicolour> k = {
        {"textcolor", SL_OFF(textcolor), "Text Color", 3, nullptr},
        {"tricolor", SL_OFF(tricolor), "Triangle Color (No Focus)", 36, nullptr},
        {"trioncolor", SL_OFF(trioncolor), "Triangle Color (Focus)", 4, nullptr},
        {"tribordercolor", SL_OFF(tribordercolor), "Triangle Border Color (No Focus)", 13, nullptr},
        {"slidercolor", SL_OFF(slidercolor), "Slider Background color", 24, nullptr},
        {"modulationcolor", SL_OFF(modulationcolor), "Modulation Color", 8, nullptr},
    };
    return k;
}

// The geometry every handler shares, from the box's size and the stored value.
struct Geometry {
    // v is the value as a position from 0 to 1, W and H the size of the box. Both orientations are
    // always worked out; the caller reads the group that fits.
    double W, H, v;
    double top, bottom, span, X, y0; // vertical
    double L, x0;                    // horizontal
};

} // namespace

// The vertical track's ends: below the name, above the value text.
void rovislider_vertical_get_slider_start_end(t_rovislider* x, const t_rect* r, double* top, double* bottom) {
    *top = 6 + (x->showname ? x->textheight : 0);
    *bottom = r->height - 6 - (x->u.shownumber ? x->textheight : 0);
}

namespace {

Geometry geometry(t_rovislider* x, const t_rect& r) {
    Geometry g{};
    g.W = r.width;
    g.H = r.height;
    // Painting, hit testing and the pointer warp all take the position from here, so the thumb is
    // drawn where the mouse handlers look for it.
    object_parameter_value_get((t_object*)x, 1, 0, &g.v);
    rovislider_vertical_get_slider_start_end(x, &r, &g.top, &g.bottom);
    g.span = g.bottom - g.top;
    // Reference x of the vertical thumb, whose tip sits 2 to the right of it. Boxes narrower than
    // 25 put the track near the left edge instead of the middle.
    g.X = g.W < 25 ? 5 : g.W * 0.5 + 1;
    // y grows downwards, so the value is turned round: with a track from 18 to 77 a value of 0.25
    // lands at 18 + 0.75 * 59 = 62.25.
    g.y0 = g.top + (1 - g.v) * g.span;
    g.L = g.W - 12;
    // The horizontal track keeps 6 free on both sides: in a box 100 wide L is 88 and a value of
    // 0.5 lands at 50.
    g.x0 = 6 + g.v * g.L;
    return g;
}

t_rect view_rect(t_rovislider* x, t_object* view) {
    t_rect r{};
    // A view that has no rectangle for the box falls back on the patching rectangle, so the
    // callers always get a size.
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) jbox_get_patching_rect(&x->box, &r);
    return r;
}

} // namespace

// Lays out the texts and the track from the height of the current font. Horizontal sliders have a
// height fixed by their content, so size->height is overwritten; vertical ones keep their size and
// only store the text height. With apply set, the height is also written to the box.
void rovislider_calculate_spacing(t_rovislider* x, t_rect* size, long apply) {
    double h = 0;
    rovi_measure_m(&x->box, nullptr, &h);
    t_object* tf = jbox_get_textfield(&x->box);
    if (x->orientation) {
        // With a text height of 12 and both texts shown, the track lies from 14 to 16 and the
        // height is 28 + 14 = 42. With neither text the track lies from 4 to 6 and the height is
        // 18.
        x->tracktop = x->showname ? h + 2 : 4;
        double height = x->showname ? h + 16 : 18;
        if (x->u.shownumber) height += h + 2;
        size->height = std::round(height);
        x->trackbottom = x->tracktop + 2;
        if (tf) {
            textfield_set_textmargins(tf, 3, 0, 3, 0);
            textfield_set_justification(tf, JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM | JGRAPHICS_TEXT_JUSTIFICATION_LEFT);
        }
    } else {
        x->textheight = h;
        if (tf) {
            textfield_set_textmargins(tf, 0, 0, 0, 0);
            textfield_set_justification(tf, JGRAPHICS_TEXT_JUSTIFICATION_BOTTOM | JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED);
        }
    }
    if (!apply) return;
    t_rect pr{}, sr{};
    jbox_get_patching_rect(&x->box, &pr);
    jbox_get_presentation_rect(&x->box, &sr);
    // Held around both size changes, so that an oksize call made by them returns at once.
    x->sizeguard = 1;
    jbox_set_size(&x->box, pr.width, size->height);
    // A presentation rectangle without width is left alone; otherwise only its height changes.
    if (sr.width > 0) {
        sr.height = size->height;
        jbox_set_presentation_rect(&x->box, &sr);
    }
    x->sizeguard = 0;
}

// Tells whether a press counts as one on the track, with room around it for the thumb.
// Horizontally only y matters: a track from 14 to 16 takes presses from 3 to 31. A vertical slider
// up to 25 wide takes the whole box, a wider one a band around its middle between top and bottom.
long rovislider_isinside(t_rovislider* x, t_pt p, const t_rect* r, double top, double bottom) {
    if (x->orientation) return p.y >= x->tracktop - 11 && p.y <= x->trackbottom + 15 ? 1 : 0;
    if (r->width <= 25) return 1;
    return p.x >= r->width * 0.5 - 11 && p.x <= r->width * 0.5 + 15 && p.y >= top && p.y <= bottom ? 1 : 0;
}

namespace {

void respace(t_rovislider* x) {
    t_rect r{};
    jbox_get_patching_rect(&x->box, &r);
    // Only the horizontal layout dictates a height, so only then is it written back to the box.
    rovislider_calculate_spacing(x, &r, x->orientation == 1);
}

void textcolour_enabled(t_rovislider* x) {
    // The text colour has nothing to colour once both the name and the value are hidden.
    object_attr_setdisabled(x, gensym("textcolor"), !x->showname && !x->u.shownumber);
}

t_kel_err rovislider_setattr_showname(t_rovislider* x, void*, long ac, t_atom* av) {
    long v;
    // Without a usable argument the setting stays as it is and no error is returned.
    if (!rovi_arg_long(ac, av, &v)) return 0;
    x->showname = (char)(v != 0);
    respace(x);
    textcolour_enabled(x);
    return 0;
}

t_kel_err rovislider_setattr_shownumber(t_rovislider* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    x->u.shownumber = (char)(v != 0);
    // The value is shown by the box's text field, not by rovislider_paint, so the field itself has
    // to be hidden or shown.
    if (t_object* tf = jbox_get_textfield(&x->box)) object_attr_setchar(tf, gensym("visible"), x->u.shownumber);
    respace(x);
    textcolour_enabled(x);
    return 0;
}

t_kel_err rovislider_setattr_orientation(t_rovislider* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    // Clamped to the two known layouts: -3 becomes 0 and 5 becomes 1.
    x->orientation = (char)(v < 0 ? 0 : v > 1 ? 1 : v);
    respace(x);
    return 0;
}

// Needs a dictionary among the arguments and gives null without one. The defaults and the text
// field are set up before the dictionary is processed; spacing follows once the settings are in,
// and jbox_ready comes after that, when the layout is complete.
void* rovislider_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_value_control_new<t_rovislider>(s_rovislider_class, 0x194F, ac, av, colours());
    if (!x) return nullptr;
    x->showname = 1;
    if (t_object* tf = rovi_textfield_setup(&x->box, 0, 0, 0, 0)) textfield_set_textcolor(tf, &x->textcolor);
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    roviutils_init((t_object*)x, &x->u);
    object_attr_setchar(x, gensym("paintoverchildren"), 1);
    respace(x);
    jbox_ready(&x->box);
    jbox_redraw(&x->box);
    return x;
}

// The shared layer is released first, while the box and the parameter it works with still exist.
void rovislider_free(t_rovislider* x) {
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

void rovislider_paint(t_rovislider* x, t_object* view) {
    long dirty = roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY);
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return;
    // The text field is refreshed here, once for each request, so several value changes between
    // two paints cost one update.
    if (x->u.textrefresh) {
        roviutils_generic_updatetextfield((t_object*)x);
        x->u.textrefresh = 0;
    }
    t_rect r = view_rect(x, view);
    Geometry k = geometry(x, r);
    const bool horizontal = x->orientation != 0;
    if (x->slidercolor.alpha != 0) {
        if (horizontal) jgraphics_rectangle(g, 6, x->tracktop, k.W - 12, x->trackbottom - x->tracktop);
        else jgraphics_rectangle(g, k.W < 25 ? 4 : k.W * 0.5, k.top, 2, k.span);
        jgraphics_set_source_jrgba(g, &x->slidercolor);
        jgraphics_fill(g);
    }
    // The thumb is a triangle with its tip towards the track: 9 wide at the base and 9 from tip to
    // base. Its tip is at x0 or y0, the point that stands for the value.
    jgraphics_new_path(g);
    if (horizontal) {
        jgraphics_move_to(g, k.x0, x->trackbottom + 1);
        jgraphics_line_to(g, k.x0 - 4.5, x->trackbottom + 10);
        jgraphics_line_to(g, k.x0 + 4.5, x->trackbottom + 10);
    } else {
        jgraphics_move_to(g, k.X + 2, k.y0);
        jgraphics_line_to(g, k.X + 11, k.y0 - 4.5);
        jgraphics_line_to(g, k.X + 11, k.y0 + 4.5);
    }
    jgraphics_close_path(g);
    jgraphics_set_source_jrgba(g, x->u.hasfocus ? &x->trioncolor : &x->tricolor);
    // Keeps the path, so that the border below follows the same triangle.
    jgraphics_fill_preserve(g);
    jgraphics_set_line_width(g, 1);
    jgraphics_set_source_jrgba(g, x->u.hasfocus ? &x->trioncolor : &x->tribordercolor);
    jgraphics_stroke(g);
    if (horizontal) {
        // Where the automation dot goes. It moves with the thumb and must be set before
        // roviutils_common_paintautomation runs further down.
        x->u.autodotx = k.v * k.L + 2;
        x->u.autodoty = x->trackbottom + 2.5;
    } else {
        x->u.autodotx = k.X + 3.5;
        x->u.autodoty = k.y0 - 4;
    }
    t_symbol* name = roviutils_getshortname((t_object*)x);
    if (x->showname && name && name->s_name[0]) {
        t_symbol* fn = jbox_get_fontname(&x->box);
        // Font and layout are made for this paint and destroyed below; nothing is kept, so a
        // changed font or name shows at the next paint.
        t_jfont* f = jfont_create(fn ? fn->s_name : "", jbox_get_font_slant((t_object*)x), jbox_get_font_weight((t_object*)x),
                                  jbox_get_fontsize(&x->box));
        double tw = 0, th = 0;
        jfont_text_measure(f, name->s_name, &tw, &th);
        const t_jrgba none{0, 0, 0, 0};
        t_jtextlayout* l = jtextlayout_withbgcolor(g, &none);
        jtextlayout_set(l, name->s_name, f, 0, 0, k.W, th, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, 3);
        jtextlayout_settextcolor(l, &x->textcolor);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
        jfont_destroy(f);
    }
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, dirty);
}

// The learning mark and the focus corner are drawn here rather than in paint so that they lie
// above the text field. The constructor turns this pass on through the paintoverchildren
// attribute.
void rovislider_paintoverchildren(t_rovislider* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return;
    t_rect r = view_rect(x, view);
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
    t_rect whole{0, 0, r.width, r.height};
    roviutils_focus_corner(&x->u, g, &whole);
}

void rovislider_mousedown(t_rovislider* x, t_object* view, t_pt pt, long) {
    // Cleared before anything else, so that a rest from the previous drag can't move this one.
    x->dragaccum = 0;
    if (!roviutils_common_can_change_state((t_object*)x, &x->u)) {
        jbox_set_mousedragdelta(&x->box, 0);
        return;
    }
    t_rect r = view_rect(x, view);
    Geometry k = geometry(x, r);
    if (rovislider_isinside(x, pt, &r, k.top, k.bottom)) {
        x->trackclick = 0;
        if (!x->relative) {
            // The reverse of the thumb position in geometry. In a box 100 wide a press at x = 50
            // gives 44 / 88 = 0.5; on a track from 18 to 77 a press at y = 62.25 gives 0.25.
            double n = x->orientation ? (pt.x - 6) / (k.W - 12) : 1 - (pt.y - k.top) / k.span;
            // A track without length can give 0 / 0. NaN fails both comparisons and would slip
            // through the clamp, so it is tested first.
            n = std::isnan(n) ? 0 : n < 0 ? 0 : n > 1 ? 1 : n;
            roviutils_apply_distance((t_object*)x, &x->u, n);
            roviutils_output((t_object*)x, &x->u, 0);
            jbox_redraw(&x->box);
            // Tells rovislider_mouseup that the thumb jumped. A press in relative mode leaves it
            // at 0, and the pointer then stays where it is.
            x->trackclick = 1;
        }
        jbox_set_mousedragdelta(&x->box, 1);
        return;
    }
    x->trackclick = 0;
    // Off the track only the value text under a vertical slider still starts a drag; a press there
    // doesn't change the value by itself.
    jbox_set_mousedragdelta(&x->box, !x->orientation && pt.y > k.bottom ? 1 : 0);
}

void rovislider_mousedragdelta(t_rovislider* x, t_object*, t_pt delta, long modifiers) {
    const bool horizontal = x->orientation != 0;
    double d = horizontal ? delta.x : delta.y;
    double s = 0;
    object_parameter_value_get((t_object*)x, 1, 0, &s);
    bool moved = false;
    // The step is negative for a vertical slider, because delta.y grows downwards while the value
    // grows upwards.
    double p = rovi_drag_position((t_object*)x, &x->u, &x->dragaccum, d, modifiers, s, horizontal ? 1.0 / 127 : -1.0 / 127,
                                  horizontal, &moved);
    // Nothing is sent or redrawn while the position stays the same, for instance at the end of the
    // range.
    if (!moved || p == s) return;
    roviutils_apply_distance((t_object*)x, &x->u, p);
    roviutils_output((t_object*)x, &x->u, 0);
    jbox_redraw(&x->box);
}

void rovislider_mouseup(t_rovislider* x, t_object* view, t_pt, long) {
    if (!roviutils_common_can_change_state((t_object*)x, &x->u) || x->trackclick != 1) return;
    t_rect r = view_rect(x, view);
    Geometry k = geometry(x, r);
    // The pointer goes to the thumb, which the press moved under it.
    if (x->orientation) jmouse_setposition_box(view, (t_object*)x, 6 + k.v * (k.W - 12), x->trackbottom + 5.5);
    else jmouse_setposition_box(view, (t_object*)x, k.W < 25 ? 11 : k.W * 0.5 + 5.5, k.y0);
}

void rovislider_mousedoubleclick(t_rovislider* x, t_object* view, t_pt pt, long) {
    t_rect r = view_rect(x, view);
    Geometry k = geometry(x, r);
    // The box around the drawn triangle, so only a double click on the thumb resets the value. In
    // a vertical box 39 wide it reaches from x = 22.5 to 33.5, the tip being at 22.5.
    t_rect thumb = x->orientation ? t_rect{1.5 + k.v * (k.W - 12), x->trackbottom + 1, 9, 11}
                                  : t_rect{k.W < 25 ? 7 : k.W * 0.5 + 3, k.y0 - 4.5, 11, 9};
    if (pt.x >= thumb.x && pt.x <= thumb.x + thumb.width && pt.y >= thumb.y && pt.y <= thumb.y + thumb.height)
        roviutils_reset_to_default((t_object*)x, &x->u);
}

long rovislider_oksize(t_rovislider* x, t_jbox*, t_rect* size, t_symbol*) {
    // The size comes from rovislider_calculate_spacing and is taken as it stands.
    if (x->sizeguard) return 0;
    x->sizeguard = 1;
    if (!x->orientation) {
        // Rounds up, but forgives a tiny excess: 39.00005 gives 39 and 39.2 gives 40. The least
        // vertical size is 18 by 50.
        double w = std::ceil(size->width - 0.0001), h = std::ceil(size->height - 0.0001);
        size->width = w > 18 ? w : 18;
        size->height = h > 50 ? h : 50;
        rovislider_calculate_spacing(x, size, 0);
    } else {
        // The height asked for is replaced by the one the content needs; only the width is the
        // user's, from 50 up. Apply is 0 because the result goes back through size.
        rovislider_calculate_spacing(x, size, 0);
        double w = std::ceil(size->width - 0.0001);
        size->width = w > 50 ? w : 50;
    }
    x->sizeguard = 0;
    return 0;
}

void* rovislider_notify(t_rovislider* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The shared layer sees each notification first; the box's answer is the one returned.
    roviutils_notify((t_object*)x, &x->u, s, msg, sender, data);
    t_parameter_notify_data info{};
    if (object_parameter_notify((t_object*)x, s, msg, sender, data, &info) && info.code == PARAM_INFO_TYPE) {
        // An enumeration has no mousing mode to choose.
        if (info.count > 0 && info.atoms)
            object_attr_setdisabled(x, gensym("relative"), atom_getlong(info.atoms) == PARAM_TYPE_ENUM);
    }
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Plain functions whose addresses can be given to class_addmethod; the work is done by the shared
// rovictl handlers.
void rovislider_bang(t_rovislider* x) { rovictl::c_bang(x); }
void rovislider_int(t_rovislider* x, t_atom_long v) { rovictl::c_int(x, v); }
void rovislider_float(t_rovislider* x, double v) { rovictl::c_float(x, v); }
void rovislider_assign(t_rovislider* x, double v) { rovictl::c_assign(x, v); }
void rovislider_set(t_rovislider* x, double v) { rovictl::c_set(x, v); }
void rovislider_init(t_rovislider* x) { rovictl::c_init(x); }
t_kel_err rovislider_getvalueof(t_rovislider* x, long* ac, t_atom** av) { return rovictl::c_getvalueof(x, ac, av); }
t_kel_err rovislider_setvalueof(t_rovislider* x, long ac, t_atom* av) { return rovictl::c_setvalueof(x, ac, av); }

} // namespace

void rovislider_initclass() {
    t_class* c = class_new("rovi.slider", (method)rovislider_new, (method)rovislider_free, (long)sizeof(t_rovislider), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x40800);
    rovictl::layer_methods<t_rovislider>(c, false, false);
    class_addmethod(c, (method)rovislider_bang, "bang", 0);
    class_addmethod(c, (method)rovislider_bang, "outputvalue", 0);
    class_addmethod(c, (method)rovislider_int, "int", A_LONG, 0);
    class_addmethod(c, (method)rovislider_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)rovislider_assign, "assign", A_FLOAT, 0);
    class_addmethod(c, (method)rovislider_set, "set", A_FLOAT, 0);
    class_addmethod(c, (method)rovislider_init, "init", 0);
    class_addmethod(c, (method)rovislider_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)rovislider_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)rovislider_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovislider_paintoverchildren, "paintoverchildren", A_CANT, 0);
    class_addmethod(c, (method)rovislider_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)rovislider_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)rovislider_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)rovislider_mousedragdelta, "mousedragdelta", A_CANT, 0);
    class_addmethod(c, (method)rovislider_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)rovislider_mousedoubleclick, "mousedoubleclick", A_CANT, 0);
    // Offset of the whole shared block; the helper finds its own fields within it.
    rovi_common_attrs(c, SL_OFF(u));
    rovi_colour_attrs(c, "Color", colours());
    rovi_focusborder_attr(c, SL_OFF(u));
    rovi_attr_enum(c, "relative", SL_OFF(relative), "Mousing Mode", "0", nullptr, "Value", "Absolute Relative");
    rovi_attr_onoff(c, "showname", SL_OFF(showname), "Display Parameter Name", "1", (method)rovislider_setattr_showname, "Appearance");
    // shownumber lives inside the shared block, so its offset is that of the block plus that of
    // the field within it.
    rovi_attr_onoff(c, "shownumber", SL_OFF(u) + (long)offsetof(t_roviutils, shownumber), "Display Parameter Value", "1",
                    (method)rovislider_setattr_shownumber, "Appearance");
    rovi_attr_enum(c, "orientation", SL_OFF(orientation), "Orientation", "0", (method)rovislider_setattr_orientation, "Appearance",
                   "Vertical Horizontal");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 39 95");
    class_register(gensym("box"), c);
    rovi_parameter_defaults(c, false);
    // rovislider_new creates its objects from this class, so the class has to be initialised
    // before the first slider is made.
    s_rovislider_class = c;
}
