// The value controls' shared set-up: measure, attributes, text field, drag steps.
#include "externals/roviwidgets/rovicontrol.h"

#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "patcher/kel_textfield.h"

#include <cmath>
#include <cstddef>

namespace {

// Text is parsed into atoms, so a symbol with spaces needs inner quotes, as the font name in
// rovi_common_attrs has.
void parse(t_class* c, const char* name, const char* key, const char* type, const char* text) {
    class_attr_addattr_parse(c, name, key, gensym(type), 0, text);
}

// A null category, default or label is skipped. The default is written as a char, so attributes of
// another type pass null here and add their own if they have one. Labels go through the format
// call as one ready symbol, because they contain spaces.
void settings(t_class* c, const char* name, const char* label, const char* dflt, const char* category, bool paint) {
    if (category) parse(c, name, "category", "symbol", category);
    if (dflt) parse(c, name, "default", "char", dflt);
    parse(c, name, "save", "long", "1");
    if (paint) parse(c, name, "paint", "long", "1");
    if (label) class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
}

// A colour: four doubles, saved, repainting, with the host's default by its index.
void colour_attr(t_class* c, const char* category, const t_rovicolour& k, method setter) {
    class_addattr(c, attr_offset_array_new(k.name, gensym("float64"), 4, 0, nullptr, setter, 0, k.offset));
    if (category) parse(c, k.name, "category", "symbol", category);
    parse(c, k.name, "paint", "long", "1");
    parse(c, k.name, "style", "symbol", "rgba");
    parse(c, k.name, "save", "long", "1");
    class_attr_addattr_format(c, k.name, "label", gensym("symbol"), 0, "s", gensym(k.label));
    // The same string serves twice: parsed into four numbers as the default, and kept whole as a
    // symbol for defaultname.
    const char* rgba = rovi_default_color_rgbastring(k.index);
    parse(c, k.name, "default", "float64", rgba);
    class_attr_addattr_format(c, k.name, "defaultname", gensym("symbol"), 0, "s", gensym(rgba));
    if (k.introduced) parse(c, k.name, "introduced", "symbol", k.introduced);
    class_parameter_register_default_color(c, gensym(k.name), rovi_default_color_symbol(k.index));
}

} // namespace

// Measures a capital M in the box's own font, with a fixed font when the box names none. If no
// font can be made, both results are 0. Either pointer may be null when the caller needs only one
// size.
void rovi_measure_m(t_jbox* b, double* width, double* height) {
    t_symbol* name = jbox_get_fontname(b);
    t_jfont* f = jfont_create(name && name->s_name[0] ? name->s_name : "Brenlow Sans Medium",
                              jbox_get_font_slant((t_object*)b), jbox_get_font_weight((t_object*)b), jbox_get_fontsize(b));
    double w = 0, h = 0;
    if (f) {
        jfont_text_measure(f, "M", &w, &h);
        jfont_destroy(f);
    }
    if (width) *width = w;
    if (height) *height = h;
}

void rovi_colour_attrs(t_class* c, const char* category, std::initializer_list<t_rovicolour> colours) {
    for (const t_rovicolour& k : colours) colour_attr(c, category, k, (method)jgraphics_attr_setrgba);
}

// Writes straight into the object at each offset, so the list must have been built for the type of
// x; a list from another control would overwrite unrelated fields.
void rovi_colour_defaults(t_object* x, std::initializer_list<t_rovicolour> colours) {
    for (const t_rovicolour& k : colours) *(t_jrgba*)((char*)x + k.offset) = rovi_default_color_rgba(k.index);
}

// With a null setter the attribute stores directly at offset, so the field there must be a char.
void rovi_attr_char(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                    const char* category) {
    class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, setter, offset));
    settings(c, name, label, dflt, category, true);
}

void rovi_attr_onoff(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                     const char* category) {
    rovi_attr_char(c, name, offset, label, dflt, setter, category);
    parse(c, name, "style", "symbol", "onoff");
}

// The stored char is an index into enumvals, counted from 0, so reordering the names changes the
// meaning of saved values.
void rovi_attr_enum(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
                    const char* category, const char* enumvals) {
    rovi_attr_char(c, name, offset, label, dflt, setter, category);
    parse(c, name, "style", "symbol", "enumindex");
    parse(c, name, "enumvals", "atom", enumvals);
}

// ubase is the offset of the t_roviutils inside the control's own struct, which lets controls of
// different layout share this code. The font attributes are only given defaults here, not added;
// rovi.button calls jbox_initclass beforehand.
void rovi_common_attrs(t_class* c, long ubase) {
    class_addattr(c, attr_offset_new("hasfocus", gensym("char"), 0x200, nullptr, nullptr,
                                     ubase + (long)offsetof(t_roviutils, hasfocus)));
    parse(c, "hasfocus", "invisible", "long", "1");
    parse(c, "hasfocus", "paint", "long", "1");
    class_addattr(c, attr_offset_new("active", gensym("char"), 0, nullptr, nullptr, ubase + (long)offsetof(t_roviutils, active)));
    parse(c, "active", "default", "char", "1");
    parse(c, "active", "paint", "long", "1");
    parse(c, "active", "style", "symbol", "onoff");
    parse(c, "active", "label", "symbol", "Enabled");
    parse(c, "active", "category", "symbol", "Behavior");
    // Has to come before the parameter_enable line, which adjusts an attribute that isn't added by
    // hand here.
    class_parameter_init(c);
    parse(c, "parameter_enable", "invisible", "long", "1");
    class_addattr(c, attr_offset_new("learning", gensym("char"), 0, nullptr, nullptr,
                                     ubase + (long)offsetof(t_roviutils, learning)));
    parse(c, "learning", "paint", "long", "1");
    parse(c, "learning", "invisible", "long", "1");
    parse(c, "fontname", "default", "symbol", "\"Brenlow Sans Medium\"");
    parse(c, "fontsize", "default", "float64", "9.5");
    parse(c, "fontface", "default", "long", "0");
}

// Kept apart from the colour lists because this field lies in the shared t_roviutils and has its
// own setter.
void rovi_focusborder_attr(t_class* c, long ubase) {
    colour_attr(c, "Color",
                {"focusbordercolor", ubase + (long)offsetof(t_roviutils, focusbordercolor), "Border Color (Focus)", 28, nullptr},
                (method)roviutils_generic_focusbordercolor_setattr);
}

// With mmax false the upper limit is left untouched. One atom is refilled for each call in turn.
void rovi_parameter_defaults(t_class* c, bool mmax) {
    t_atom a;
    atom_setlong(&a, 0);
    class_parameter_setinfo(c, PARAM_INFO_UNITSTYLE, 1, &a);
    if (mmax) {
        atom_setfloat(&a, 127);
        class_parameter_setinfo(c, PARAM_INFO_MMAX, 1, &a);
    }
    atom_setlong(&a, 1);
    class_parameter_setinfo(c, PARAM_INFO_TYPE_ENABLE, 1, &a);
}

// Sets up a single-line field that scrolls instead of wrapping or showing an ellipsis, and doesn't
// open for editing on a click. Returns null if the box has no text field, so callers must test the
// result.
t_object* rovi_textfield_setup(t_jbox* b, double l, double t, double r, double bottom) {
    t_object* tf = jbox_get_textfield(b);
    if (!tf) return nullptr;
    textfield_set_noactivate(tf, 1);
    textfield_set_editonclick(tf, 0);
    textfield_set_textmargins(tf, l, t, r, bottom);
    textfield_set_wordwrap(tf, 0);
    textfield_set_useellipsis(tf, 0);
    textfield_set_wantsreturn(tf, 0);
    textfield_set_wantstab(tf, 0);
    textfield_set_autoscroll(tf, 1);
    object_attr_setchar(tf, gensym("dontsave"), 1);
    object_attr_setchar(tf, gensym("visible"), 1);
    return tf;
}

// On false, v is left unwritten, so the caller must not read it; set_show returns at once in that
// case.
bool rovi_arg_long(long ac, t_atom* av, long* v) {
    if (ac < 1 || !av) return false;
    *v = (long)atom_getlong(av);
    return true;
}

// Works on a position s from 0 to 1. When n is not 0 the value moves in steps of 1 / n, otherwise
// smoothly by d times factor, a tenth of that with Shift. negate matters only for steps; in smooth
// dragging the sign of factor gives the direction.
double rovi_drag_position(t_object* x, t_roviutils* u, double* accumulator, double d, long modifiers, double s,
                          double factor, bool negate, bool* moved) {
    *moved = true;
    double n = roviutils_get_temp_step_for_mousing(x, u, modifiers, d);
    if (negate) n = -n;
    double p;
    if (n != 0) {
        *accumulator += d;
        // Small movements are saved up until they reach 5. With n = 10, s = 0.5 and d = 2 per
        // call, the sums are 2, 4 and 6: the first two calls return 0.5 with moved false, the
        // third returns 0.4. The sum then restarts at 0 and the extra 1 is dropped.
        if (std::fabs(*accumulator) < 5) {
            *moved = false;
            return s;
        }
        *accumulator = 0;
        p = d > 0 ? s - 1 / n : s + 1 / n;
    } else {
        p = s + d * (modifiers & KEL_MOD_SHIFT ? factor / 10 : factor);
    }
    // Must precede the clamp: NaN fails both comparisons there and would be returned as it is.
    if (std::isnan(p)) return 0;
    return p < 0 ? 0 : p > 1 ? 1 : p;
}

void rovi_attr_long_clipped(t_class* c, const char* name, long offset, const char* label, const char* dflt,
                            const char* category, double lo, double hi) {
    class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, nullptr, offset));
    // The filter is attached to the attribute looked up by name, so class_addattr has to run
    // first. Both limits are in force: with 20 and 2000, a 5 becomes 20 and a 5000 becomes 2000.
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym(name)), lo, hi, 1, 1);
    // Asks for no repaint on change and no char default; the long default follows separately.
    settings(c, name, label, nullptr, category, false);
    parse(c, name, "default", "long", dflt);
}

// A maximum of 1 and two names make the value the index of its name: 0 is off and 1 is on.
void rovi_switch_parameter_defaults(t_class* c) {
    t_atom a[2];
    atom_setfloat(a, 1.0);
    class_parameter_setinfo(c, PARAM_INFO_MMAX, 1, a);
    atom_setsym(a, _rovi_sym_off);
    atom_setsym(a + 1, _rovi_sym_on);
    class_parameter_setinfo(c, PARAM_INFO_ENUM, 2, a);
}

// p is measured from the box's own corner, so only the width and height of r count. Points on the
// edges are inside. Without a rectangle for this view, the patching rectangle's size is used.
bool rovi_point_inside(t_jbox* b, t_object* view, t_pt p) {
    t_rect r{};
    if (jbox_get_rect_for_view(b, view, &r) != 0) jbox_get_patching_rect(b, &r);
    return p.x >= 0 && p.y >= 0 && p.x <= r.width && p.y <= r.height;
}

// False means there is nothing to draw on or no rectangle for this view, and the paint methods
// then return at once. g is written in either case, so a non-null g alone doesn't mean that r is
// filled.
bool rovi_paint_target(t_jbox* b, t_object* view, t_jgraphics** g, t_rect* r) {
    *g = patcherview_get_jgraphics(view);
    return *g && jbox_get_rect_for_view(b, view, r) == 0;
}

void rovi_attr_rounded(t_class* c, long offset) {
    class_addattr(c, attr_offset_new("rounded", gensym("float64"), 0, nullptr, nullptr, offset));
    // Only the lower limit is switched on: negative values become 0 and large ones pass.
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym("rounded")), 0, 0, 1, 0);
    settings(c, "rounded", "Round-ness of Box Corners", nullptr, "Appearance", true);
}

// Doesn't go through settings, which would write the default as a char. Unlike there, label,
// category and default aren't tested for null, so the caller must supply them.
void rovi_attr_long_enum(t_class* c, const char* name, long offset, const char* label, const char* dflt, method setter,
               const char* category, const char* vals) {
    class_addattr(c, attr_offset_new(name, gensym("long"), 0, nullptr, setter, offset));
    class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "default", gensym("long"), 0, dflt);
    class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, "enumindex");
    class_attr_addattr_parse(c, name, "enumvals", gensym("atom"), 0, vals);
    class_attr_addattr_format(c, name, "label", gensym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_format(c, name, "category", gensym("symbol"), 0, "s", gensym(category));
}
