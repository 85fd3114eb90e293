// rovi.numbox: a one-line number box over the shared layer, its value text the box's text
// field, with a value bar, a centre-based bar, a reset triangle or an LCD look.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"

#include <cmath>
#include <cstddef>

namespace {

// The numbers are the positions of the style names in the appearance attribute's list, so the two
// must keep the same order. UNSET lies outside the 0 to 4 that the setter can store, so it differs
// from every real style.
enum { DEFAULT = 0, TRIANGLE = 1, SLIDER = 2, BIPOLAR = 3, LCD = 4, UNSET = 255 };

// The box comes first because the same pointer is handed to the jbox and object calls. The colours
// and the shared state are reached by byte offset when the attributes are registered.
struct t_rovinumbox {
    t_jbox box;
    t_roviutils u;
    unsigned char appearance; // UNSET while the box is made
    // Drag movement carried from one drag event to the next; mousedown zeroes it so that a new
    // drag starts clean.
    double dragaccum;
    t_jrgba textcolor, lcdcolor, lcdbgcolor, inactivelcdcolor, activebgcolor, bordercolor, activeslidercolor, activetricolor,
        activetricolor2, tricolor, tricolor2;
};

t_class* s_rovinumbox_class = nullptr;

#define NB_OFF(f) ((long)offsetof(t_rovinumbox, f))
// The colours are split into two lists so that the focus border attribute can be registered
// between them. Each list is static, so the returned reference stays valid after the call.
const std::initializer_list<t_rovicolour>& colours_before_focus() {
    static const std::initializer_list<t_rovicolour> k = {
        {"textcolor", NB_OFF(textcolor), "Text Color (Active)", 3, nullptr},
        {"inactivelcdcolor", NB_OFF(inactivelcdcolor), "LCD Color (Inactive)", 41, "8.0.0"},
        {"lcdcolor", NB_OFF(lcdcolor), "LCD Color", 39, "8.0.0"},
        {"activebgcolor", NB_OFF(activebgcolor), "Background Color (Active)", 2, nullptr},
        {"bordercolor", NB_OFF(bordercolor), "Border Color", 13, nullptr},
        {"lcdbgcolor", NB_OFF(lcdbgcolor), "LCD Background Color", 37, "8.0.0"},
    };
    return k;
}
const std::initializer_list<t_rovicolour>& colours_after_focus() {
    static const std::initializer_list<t_rovicolour> k = {
        {"activeslidercolor", NB_OFF(activeslidercolor), "Slider Color", 9, nullptr},
        {"activetricolor", NB_OFF(activetricolor), "Triangle Color Default (Active)", 1, nullptr},
        {"activetricolor2", NB_OFF(activetricolor2), "Triangle Color (Active)", 20, nullptr},
        {"tricolor", NB_OFF(tricolor), "Triangle Color Default (Inactive)", 7, nullptr},
        {"tricolor2", NB_OFF(tricolor2), "Triangle Color (Inactive)", 1, nullptr},
    };
    return k;
}

// Passing false enables the attributes again, so a style change must call this for every group and
// not just the one being turned off.
void disable(t_rovinumbox* x, std::initializer_list<const char*> names, bool off) {
    for (const char* n : names) object_attr_setdisabled(x, gensym(n), off);
}

// The text field follows the box's justification, always vertically centred.
void sync_justification(t_rovinumbox* x) {
    t_object* tf = jbox_get_textfield(&x->box);
    if (!tf) return;
    long j = (long)object_attr_getlong(x, gensym("textjustification"));
    // The attribute counts 0 left, 1 centre, 2 right, while the text field wants flag bits. Any
    // other number falls back to left.
    long h = j == 1 ? JGRAPHICS_TEXT_JUSTIFICATION_HCENTERED : j == 2 ? JGRAPHICS_TEXT_JUSTIFICATION_RIGHT
                                                                     : JGRAPHICS_TEXT_JUSTIFICATION_LEFT;
    textfield_set_justification(tf, (char)(h | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED));
}

// Out-of-range styles are clamped, so -3 gives DEFAULT and 9 gives LCD. Setting the style already
// held returns early, without touching margins, attributes or justification.
t_kel_err rovinumbox_setattr_appearance(t_rovinumbox* x, void*, long ac, t_atom* av) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    v = v < 1 ? 0 : v > 3 ? 4 : v;
    if (x->appearance == v) return 0;
    x->appearance = (unsigned char)v;
    // The wider right margin keeps the value text clear of the reset triangle.
    if (t_object* tf = jbox_get_textfield(&x->box)) textfield_set_textmargins(tf, 3, 0.5, v == TRIANGLE ? 7 : 3, 0.5);
    // Entering LCD forces left justification, overwriting whatever was set. The field is synced
    // directly here, so it doesn't depend on the attribute notification.
    if (v == LCD) {
        object_attr_setlong(x, gensym("textjustification"), 0);
        sync_justification(x);
    }
    disable(x, {"activetricolor", "activetricolor2", "tricolor", "tricolor2"}, v != TRIANGLE);
    disable(x, {"activeslidercolor"}, v != SLIDER && v != BIPOLAR);
    disable(x, {"activebgcolor", "bordercolor", "focusbordercolor", "textcolor"}, v == LCD);
    disable(x, {"inactivelcdcolor", "lcdcolor", "lcdbgcolor"}, v != LCD);
    jbox_redraw(&x->box);
    return 0;
}

// Needs a dictionary among its arguments and returns null without one. The order matters: defaults
// are set first, the dictionary then overrides them, and the justification goes to the text field
// once both are settled.
void* rovinumbox_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_value_control_new<t_rovinumbox>(s_rovinumbox_class, 72015, ac, av, colours_before_focus());
    if (!x) return nullptr;
    // Must precede the dictionary step: if the field already held 0, a saved DEFAULT would look
    // unchanged and the setter would skip its margins and attribute states.
    x->appearance = UNSET;
    rovi_colour_defaults((t_object*)x, colours_after_focus());
    if (t_object* tf = rovi_textfield_setup(&x->box, 3, 0.5, 3, 0.5)) {
        long j = textfield_get_justification(tf);
        // Clears the top, centre and bottom bits before setting centre, so that just one vertical
        // flag remains; the horizontal bits are kept.
        textfield_set_justification(tf, (char)((j & ~(8 | 16 | 32)) | JGRAPHICS_TEXT_JUSTIFICATION_VCENTERED));
    }
    x->u.autodotx = x->u.autodoty = 0;
    object_attr_setlong(x, _rovi_sym_parameter_enable, 1);
    // Centred unless the box says otherwise (the patcher's justification is not the class's).
    object_attr_setlong(x, gensym("textjustification"), 1);
    t_atom_long just = 0;
    // Read before the dictionary is processed. For example, a box saved as LCD with justification
    // 2 is forced to 0 by the style setter, then put back to 2 below.
    bool keep = dictionary_getlong(d, gensym("textjustification"), &just) == 0;
    object_parameter_dictionary_process((t_object*)x, (t_object*)d);
    // The appearance may have set its own justification; the saved one wins.
    if (keep) object_attr_setlong(x, gensym("textjustification"), just);
    sync_justification(x);
    // Still UNSET means the dictionary set no style, so the setter is run by hand to give DEFAULT
    // its margins and disabled attributes.
    if (x->appearance == UNSET) {
        t_atom a;
        atom_setlong(&a, DEFAULT);
        rovinumbox_setattr_appearance(x, nullptr, 1, &a);
    }
    roviutils_init((t_object*)x, &x->u);
    object_attr_setchar(x, gensym("paintoverchildren"), 1);
    jbox_ready(&x->box);
    jbox_redraw(&x->box);
    return x;
}

void rovinumbox_free(t_rovinumbox* x) {
    roviutils_common_free((t_object*)x, &x->u);
    jbox_free(&x->box);
    object_parameter_free((t_object*)x);
}

// Adjusts the proposed size in place. Width has a minimum of the measured text plus 6. Height is
// fixed at text plus 3, except in LCD, which may grow from a minimum of text plus 1. A measured
// height of 11.2 rounds up to 12, giving 15, or at least 13 in LCD.
long rovinumbox_oksize(t_rovinumbox* x, t_jbox*, t_rect* r, t_symbol*) {
    double w = 0, h = 0;
    rovi_measure_m(&x->box, &w, &h);
    // The small subtraction stops rounding noise such as 12.00001 from adding a whole pixel.
    h = std::ceil(h - 0.0001);
    r->height = x->appearance == LCD ? (r->height > h + 1 ? r->height : h + 1) : h + 3;
    r->width = r->width > w + 6 ? r->width : w + 6;
    return 0;
}

void fill(t_jgraphics* g, double x, double y, double w, double h, const t_jrgba* c) {
    jgraphics_rectangle(g, x, y, w, h);
    jgraphics_set_source_jrgba(g, c);
    jgraphics_fill(g);
}

// Adds an open three-point path without stroking it. Each call starts with a move, so several
// corners can share one stroke without being joined.
void corner(t_jgraphics* g, double x0, double y0, double x1, double y1, double x2, double y2) {
    jgraphics_move_to(g, x0, y0);
    jgraphics_line_to(g, x1, y1);
    jgraphics_line_to(g, x2, y2);
}

// Paints from back to front: background, value bar or triangle, border or focus corners, then the
// automation and dirty marks.
void rovinumbox_paint(t_rovinumbox* x, t_object* view) {
    long dirty = roviutils_getparaminfo_long((t_object*)x, PARAM_INFO_DIRTY);
    long active = roviutils_is_active(&x->u);
    double v = 0;
    object_parameter_value_get((t_object*)x, 0, 0, &v);
    // Text updates are deferred to the next paint through this flag, which is cleared once the
    // field has been refreshed.
    if (x->u.textrefresh) {
        roviutils_generic_updatetextfield((t_object*)x);
        x->u.textrefresh = 0;
    }
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    const double W = r.width, H = r.height;
    if (x->appearance == LCD) fill(g, 1, 1, W - 2, H - 2, &x->lcdbgcolor);
    else if (active) fill(g, 2, 2, W - 4, H - 4, &x->activebgcolor);
    // The value serves as a fraction of the width inside the 2-pixel margins: at 0.25 in a box 44
    // wide, the bar is 10 wide.
    if (x->appearance == SLIDER && active) fill(g, 2, 2, (W - 4) * v, H - 4, &x->activeslidercolor);
    if (x->appearance == TRIANGLE) {
        // The triangle takes its second colour while the value differs from the initial one, which
        // is what a click on it restores.
        bool moved = x->u.value != roviutils_getinitial((t_object*)x);
        const t_jrgba& c = moved ? (active ? x->activetricolor2 : x->tricolor2) : (active ? x->activetricolor : x->tricolor);
        jgraphics_new_path(g);
        jgraphics_move_to(g, W - 2, H / 2 - 4.5);
        jgraphics_line_to(g, W - 10, H / 2);
        jgraphics_line_to(g, W - 2, H / 2 + 4.5);
        jgraphics_close_path(g);
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_fill(g);
    }
    if (x->appearance == BIPOLAR && active) {
        // The bar grows outwards from the middle. In a box 44 wide, 0.25 fills from 12 to 22 and
        // 0.75 from 22 to 32; exactly 0.5 draws no bar.
        if (v < 0.5) {
            double m = (0.5 - v) * (W - 4);
            fill(g, W / 2 - m, 2, m, H - 4, &x->activeslidercolor);
        } else if (v > 0.5) {
            fill(g, W / 2, 2, (W - 4) * (v - 0.5), H - 4, &x->activeslidercolor);
        }
    }
    if (x->appearance != LCD) {
        roviutils_common_paintborders(&x->u, g, &r, &x->bordercolor, 0);
    } else if (x->u.hasfocus) {
        // LCD has no border, so focus is shown by four corner brackets, stroked together.
        jgraphics_new_path(g);
        corner(g, 1.5, 4, 1.5, 1.5, 4, 1.5);
        corner(g, W - 4, 1.5, W - 1.5, 1.5, W - 1.5, 4);
        corner(g, W - 1.5, H - 4, W - 1.5, H - 1.5, W - 4, H - 1.5);
        corner(g, 4, H - 1.5, 1.5, H - 1.5, 1.5, H - 4);
        jgraphics_set_line_width(g, 1);
        jgraphics_set_source_jrgba(g, active ? &x->lcdcolor : &x->inactivelcdcolor);
        jgraphics_stroke(g);
    }
    roviutils_common_paintautomation((t_object*)x, &x->u, g);
    roviutils_common_dirty(g, &r, dirty);
}

// Runs after the text field has painted, so the learning mark isn't hidden by it; the
// constructor's paintoverchildren attribute turns this on.
void rovinumbox_paintoverchildren(t_rovinumbox* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return;
    roviutils_common_paintlearning((t_object*)x, &x->u, g, &r);
}

void rovinumbox_mousedown(t_rovinumbox* x, t_object* view, t_pt pt, long) {
    x->dragaccum = 0;
    t_rect r{};
    jbox_get_rect_for_view(&x->box, view, &r);
    // The hit area is slightly taller than the drawn triangle. In a 44 by 15 box it covers x above
    // 34 and y from 1 to 14.
    if (x->appearance == TRIANGLE && pt.x > r.width - 10 && std::fabs(pt.y - r.height / 2) <= 6.5) {
        // Dragging is switched off for this click, so that moving the mouse after a reset doesn't
        // change the value again.
        jbox_set_mousedragdelta(&x->box, 0);
        roviutils_apply((t_object*)x, &x->u, roviutils_getinitial((t_object*)x));
        roviutils_output((t_object*)x, &x->u, 0);
        jbox_redraw(&x->box);
        return;
    }
    jbox_set_mousedragdelta(&x->box, (char)roviutils_common_can_change_state((t_object*)x, &x->u));
}

void rovinumbox_mousedragdelta(t_rovinumbox* x, t_object*, t_pt d, long modifiers) {
    double s = 0;
    object_parameter_value_get((t_object*)x, 1, 0, &s);
    bool moved = false;
    double p = rovi_drag_position((t_object*)x, &x->u, &x->dragaccum, d.y, modifiers, s, -1.0 / 127, false, &moved);
    // A change the parameter refused is tried again by the next drag event.
    if (!moved || (p == s && x->u.lastsetresult == 0)) return;
    roviutils_apply_distance((t_object*)x, &x->u, p);
    roviutils_output((t_object*)x, &x->u, 0);
    jbox_redraw(&x->box);
}

void* rovinumbox_notify(t_rovinumbox* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const modified = gensym("attr_modified");
    static t_symbol* const just = gensym("textjustification");
    // Reacts only to the box's own justification attribute. Every message, handled here or not,
    // still goes on to the shared layer.
    if (msg == modified && sender == x && data && (t_symbol*)object_method(data, gensym("getname")) == just)
        sync_justification(x);
    return rovictl::c_notify(x, s, msg, sender, data);
}

// Only LCD changes its text colour with the active state; the other styles use textcolor either
// way.
void rovinumbox_gettextdisplaycolor(t_rovinumbox* x, t_jrgba* c) {
    if (!c) return;
    if (x->appearance != LCD) *c = x->textcolor;
    else *c = roviutils_is_active(&x->u) ? x->lcdcolor : x->inactivelcdcolor;
}

} // namespace

void rovinumbox_initclass() {
    t_class* c = class_new("rovi.numbox", (method)rovinumbox_new, (method)rovinumbox_free, (long)sizeof(t_rovinumbox), nullptr,
                           A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x240800);
    rovictl::value_messages<t_rovinumbox>(c);
    rovictl::layer_methods<t_rovinumbox>(c, false, true);
    class_addmethod(c, (method)rovinumbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)rovinumbox_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)rovinumbox_paintoverchildren, "paintoverchildren", A_CANT, 0);
    class_addmethod(c, (method)rovinumbox_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)rovinumbox_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)rovinumbox_mousedragdelta, "mousedragdelta", A_CANT, 0);
    class_addmethod(c, (method)rovinumbox_gettextdisplaycolor, "gettextdisplaycolor", A_CANT, 0);
    rovi_common_attrs(c, NB_OFF(u));
    // The custom setter does the clamping and the side effects, so code that writes the field
    // directly would leave margins and disabled attributes out of date.
    rovi_attr_enum(c, "appearance", NB_OFF(appearance), "Display Style", "0", (method)rovinumbox_setattr_appearance, "Appearance",
                   "Default Triangle Slider Bipolar LCD");
    rovi_colour_attrs(c, "Color", colours_before_focus());
    rovi_focusborder_attr(c, NB_OFF(u));
    rovi_colour_attrs(c, "Color", colours_after_focus());
    // Matches the centred default that the constructor sets before it reads the dictionary.
    class_attr_addattr_parse(c, "textjustification", "default", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 44. 15.");
    // Registering in the box namespace is what makes this a user interface object that can be
    // placed in a patcher.
    class_register(gensym("box"), c);
    rovi_parameter_defaults(c, true);
    // The constructor allocates from this pointer, so it must be set before the first box is made.
    s_rovinumbox_class = c;
}
