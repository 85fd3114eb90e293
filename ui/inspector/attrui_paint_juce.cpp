// The attrui box drawn in a patcher view: its colour, and the attribute's name with the
// value last sent.
#include "ui/inspector/kel_attrui.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_class_lazy.h"
#include "ui/view/kel_patcherview.h"

namespace {

void* attrui_paint(t_attrui* x, t_object* view) {
    auto* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    jgraphics_set_source_jrgba(g, &x->bgcolor);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
    t_symbol* font = jbox_get_fontname(&x->box);
    double size = jbox_get_fontsize(&x->box);
    jgraphics_select_font_face(g, font && *font->s_name ? font->s_name : "Arial", JGRAPHICS_FONT_SLANT_NORMAL,
                               JGRAPHICS_FONT_WEIGHT_NORMAL);
    jgraphics_set_font_size(g, size > 0 ? size : 12);
    char text[512];
    attrui_text(x, text, sizeof text);
    double tw = 0, th = 0;
    jgraphics_text_measure(g, text, &tw, &th);
    jgraphics_set_source_jrgba(g, &x->textcolor);
    jgraphics_move_to(g, 5, (r.height + th) / 2 - th * 0.2);
    jgraphics_show_text(g, text);
    return nullptr;
}

void make_painted() {
    attrui_initclass();
    if (t_class* c = class_findbyname(gensym("box"), gensym("attrui")))
        class_addmethod(c, (method)attrui_paint, "paint", A_CANT, 0);
}

} // namespace

// The box is made, painting, the first time anything names it; made already, it paints now.
KEL_API void attrui_initpaint(void) { class_lazy_record_over("box", {"attrui"}, make_painted); }
