// The "panel" box: a plain area filled with "bgcolor" inside a "border" of that many
// pixels in "bordercolor", its corners "rounded" by that radius; tool windows frame their
// panes with it.
#include "help/kel_docs.h"

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

#include <algorithm>
#include <cstring>

namespace {

// Draws a filled, optionally rounded rectangle with a border as a box in a patcher.
// panel_initclass registers the class and its attributes once; panel_new then sets defaults, lets
// the saved dictionary override them and declares the box ready. Setting "border" or "rounded"
// goes through redraw_set, which clamps the value and asks for a redraw, and panel_paint reads the
// fields afresh when it draws.
struct t_panel {
    t_jbox box;
    t_jrgba bgcolor, bordercolor;
    t_atom_long border, rounded;
};

t_class* s_panel = nullptr;
t_symbol* sym(const char* s) { return gensym(s); }

void* panel_paint(t_panel* x, t_object* view) {
    auto* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0 || r.width <= 0 || r.height <= 0) return nullptr;
    double b = (double)std::max<t_atom_long>(0, x->border), round = (double)std::max<t_atom_long>(0, x->rounded);
    // The fill lies inside the border, so its corner radius shrinks by the border's width. With
    // rounded 10 and border 4 the inner radius is 6, passed on as a corner size of 12; a border
    // wider than the radius gives square inner corners.
    double inner = std::max(0.0, round - b);
    jgraphics_rectangle_rounded(g, b, b, std::max(0.0, r.width - 2 * b), std::max(0.0, r.height - 2 * b), 2 * inner,
                                2 * inner);
    jgraphics_set_source_jrgba(g, &x->bgcolor);
    jgraphics_fill(g);
    if (b > 0) {
        // A stroke is centred on its path, so the path is inset by half the border and the line
        // covers the band from 0 to b. With width 128 and border 4 the path starts at 2 and is 124
        // wide, while the fill starts at 4.
        jgraphics_rectangle_rounded(g, b / 2, b / 2, r.width - b, r.height - b, 2 * std::max(0.0, round - b / 2),
                                    2 * std::max(0.0, round - b / 2));
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        jgraphics_set_line_width(g, b);
        jgraphics_stroke(g);
    }
    return nullptr;
}

// Shared setter of two attributes, told apart by the attribute's name. Negative values are stored
// as 0, and a call without arguments changes nothing.
t_kel_err redraw_set(t_panel* x, t_attr* a, long ac, t_atom* av) {
    t_symbol* name = a ? (t_symbol*)object_method((t_object*)a, sym("getname")) : nullptr;
    if (ac < 1 || !av) return KEL_ERR_NONE;
    if (name == sym("border")) x->border = std::max<t_atom_long>(0, atom_getlong(av));
    else x->rounded = std::max<t_atom_long>(0, atom_getlong(av));
    jbox_redraw(&x->box);
    return KEL_ERR_NONE;
}

void* panel_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_panel*)object_alloc(s_panel);
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_NOBORDER | BOXFLAG_GROWBOTH, ac, av) != KEL_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // These defaults must come before attr_dictionary_process, or they would overwrite the saved
    // values. The same values stand as text in panel_initclass and have to be kept equal.
    x->bgcolor = {1, 1, 1, 0};
    x->bordercolor = {0.5, 0.5, 0.5, 1};
    x->border = 1;
    if (!dictionary_hasentry(d, sym("patching_rect"))) {
        x->box.patching_rect.width = 128;
        x->box.patching_rect.height = 128;
    }
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void panel_free(t_panel* x) { jbox_free(&x->box); }

void add_attr(t_class* c, const char* name, const char* label, const char* category, const char* def) {
    class_attr_addattr_format(c, name, "label", sym("symbol"), 0, "s", gensym(label));
    class_attr_addattr_format(c, name, "category", sym("symbol"), 0, "s", gensym(category));
    class_attr_addattr_parse(c, name, "save", sym("long"), 0, "1");
    class_attr_addattr_parse(c, name, "paint", sym("long"), 0, "1");
    // The default is typed float64 when its text holds a space, as in "1. 1. 1. 0.", and long for
    // a single number such as "1".
    class_attr_addattr_parse(c, name, "default", sym(def[0] && std::strchr(def, ' ') ? "float64" : "long"), 0, def);
}

} // namespace

KEL_API void panel_initclass(void) {
    if (s_panel) return;
    t_class* c = class_new("panel", (method)panel_new, (method)panel_free, (long)sizeof(t_panel), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)panel_paint, "paint", A_CANT, 0);
    class_addattr(c, attr_offset_array_new("bgcolor", sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                           offsetof(t_panel, bgcolor)));
    add_attr(c, "bgcolor", "Background Color", "Color", "1. 1. 1. 0.");
    class_attr_addattr_parse(c, "bgcolor", "style", sym("symbol"), 0, "rgba");
    class_addattr(c, attr_offset_array_new("bordercolor", sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba,
                                           0, offsetof(t_panel, bordercolor)));
    add_attr(c, "bordercolor", "Border Color", "Color", "0.5 0.5 0.5 1.");
    class_attr_addattr_parse(c, "bordercolor", "style", sym("symbol"), 0, "rgba");
    class_addattr(c, attr_offset_new("border", sym("long"), 0, nullptr, (method)redraw_set, offsetof(t_panel, border)));
    add_attr(c, "border", "Border Size", "Appearance", "1");
    class_addattr(c, attr_offset_new("rounded", sym("long"), 0, nullptr, (method)redraw_set, offsetof(t_panel, rounded)));
    add_attr(c, "rounded", "Rounded Corners", "Appearance", "0");
    class_register(sym("box"), c);
    s_panel = c;
}
