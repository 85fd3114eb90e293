// Painting of subpatcher inlet and outlet boxes: the patcher's background, a triangle
// pointing down in "tricolor" (near the top edge for an outlet, the bottom for an inlet)
// and, when the box is wide enough, the port's number on the holding box ("i" or "o" at
// top level) in the patcher's inverse text colour.
#include "patcher/patcher_impl.h"
#include "kernel/kel_class_lazy.h"

#include "graphics/jgraphics.h"
#include "patcher/kel_textfield.h"

#include <cstdio>

using namespace kelpatch;

namespace {

void paint_port(t_jbox* b, t_object* view, bool inlet) {
    t_jgraphics* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(b, view, &r) != 0) return;
    const double w = r.width, h = r.height;
    long index = jinout_paintindex(b);
    t_jpatcher* p = jbox_get_patcher(b);
    t_jrgba bg{1, 1, 1, 1}, tri{0, 0, 0, 1}, ink{0, 0, 0, 1};
    static t_symbol* const bgcolor = gensym("bgcolor");
    static t_symbol* const tricolor = gensym("tricolor");
    static t_symbol* const inverse = gensym("textcolor_inverse");
    if (p) object_attr_getjrgba(p, bgcolor, &bg);
    object_attr_getjrgba(b, tricolor, &tri);
    if (p) object_attr_getjrgba(p, inverse, &ink);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_set_source_jrgba(g, &bg);
    jgraphics_fill(g);
    const double top = inlet ? 0.6 : 0.1, tip = inlet ? 0.9 : 0.4;
    jgraphics_move_to(g, 0.25 * w, top * h);
    jgraphics_line_to(g, 0.5 * w, tip * h);
    jgraphics_line_to(g, 0.75 * w, top * h);
    jgraphics_close_path(g);
    jgraphics_set_source_jrgba(g, &tri);
    jgraphics_fill(g);
    if (w < 14) return;
    char label[32];
    if (index) std::snprintf(label, sizeof label, "%ld", index);
    else std::snprintf(label, sizeof label, "%s", inlet ? "i" : "o");
    t_symbol* family = p && p->fontname ? p->fontname : gensym("");
    t_jfont* f = jfont_create(family->s_name, JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 0.4 * w);
    t_jtextlayout* l = jtextlayout_create();
    if (f && l) {
        jtextlayout_set(l, label, f, 0.2 * w, (inlet ? 0.05 : 0.45) * w, 0.6 * w, 0.5 * w,
                        JGRAPHICS_TEXT_JUSTIFICATION_CENTERED, JGRAPHICS_TEXTLAYOUT_NOWRAP);
        jtextlayout_settextcolor(l, &ink);
        jtextlayout_draw(l, g);
    }
    if (l) jtextlayout_destroy(l);
    if (f) jfont_destroy(f);
}

} // namespace

KEL_API void* jinlet_paint(t_jbox* b, t_object* view) {
    paint_port(b, view, true);
    return nullptr;
}

KEL_API void* joutlet_paint(t_jbox* b, t_object* view) {
    paint_port(b, view, false);
    return nullptr;
}

namespace {
void make_painted() {
    kelpatch::jinout_initclass();
    if (t_class* c = class_findbyname(names().boxns, names().inlet)) class_addmethod(c, KEL_METHOD(jinlet_paint), "paint", A_CANT, 0);
    if (t_class* c = class_findbyname(names().boxns, names().outlet)) class_addmethod(c, KEL_METHOD(joutlet_paint), "paint", A_CANT, 0);
}
} // namespace

// Called by the toolkit's box start-up, after the patcher layer recorded the classes: they
// are made, painting, at their first naming (their ports' too); made already, they paint now.
KEL_API void jinout_initpaint(void) {
    class_lazy_record_over("box", {"inlet", "outlet"}, make_painted);
    class_lazy_record_over("nobox", {"jpatcher_port"}, make_painted);
}
