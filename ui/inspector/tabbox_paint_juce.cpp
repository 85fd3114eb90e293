// The tab box drawn in a patcher view: equal segments, the active one in "htabcolor",
// the others in "tabcolor", each name centred; a press picks the segment under it.
#include "ui/inspector/kel_tabbox.h"

#include <algorithm>

#include "graphics/jgraphics.h"
#include "kernel/kel_class_lazy.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace {

void* tab_paint(t_tabbox* x, t_object* view) {
    auto* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0 || x->ntabs <= 0) return nullptr;
    const double seg = r.width / x->ntabs;
    t_symbol* font = jbox_get_fontname(&x->box);
    double size = jbox_get_fontsize(&x->box);
    jgraphics_select_font_face(g, font && *font->s_name ? font->s_name : "Arial", JGRAPHICS_FONT_SLANT_NORMAL,
                               JGRAPHICS_FONT_WEIGHT_BOLD);
    jgraphics_set_font_size(g, size > 0 ? size : 11.6);
    for (long i = 0; i < x->ntabs; ++i) {
        const bool on = i == x->activetab;
        jgraphics_set_source_jrgba(g, on ? &x->htabcolor : &x->tabcolor);
        jgraphics_rectangle(g, seg * i + 1, 1, seg - 2, r.height - 2);
        jgraphics_fill(g);
        const char* name = atom_getsym(x->tabs + i)->s_name;
        double tw = 0, th = 0;
        jgraphics_text_measure(g, name, &tw, &th);
        jgraphics_set_source_jrgba(g, &x->textcolor);
        jgraphics_move_to(g, seg * i + (seg - tw) / 2, (r.height + th) / 2 - th * 0.2);
        jgraphics_show_text(g, name);
    }
    return nullptr;
}

void* tab_mousedown(t_tabbox* x, t_object* view, t_pt pt, long) {
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) == 0) tabbox_press(x, pt.x, r.width);
    return nullptr;
}

// Below the tab box, from the press inside the named segment to the box's right edge.
long tab_popup(t_object* tab, t_symbol* segment, double offset, long count, const char** names, t_jsurface** icons) {
    auto* x = (t_tabbox*)tab;
    t_object* view = jpatcher_get_firstview(jbox_get_patcher(&x->box));
    t_rect r{};
    if (!view || count <= 0 || jbox_get_rect_for_view(&x->box, view, &r) != 0 || x->ntabs <= 0) return 0;
    long index = 0;
    for (long i = 0; i < x->ntabs; ++i)
        if (atom_getsym(x->tabs + i) == segment) index = i;
    const double left = r.width / x->ntabs * index + offset;
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(view, r.x + left, r.y, &sx, &sy);
    t_jpopupmenu* menu = jpopupmenu_create();
    jpopupmenu_setstandardstyle(menu, 1, 0, 0);
    for (long i = 0; i < count; ++i) jpopupmenu_additem(menu, (int)i + 1, names[i], nullptr, 0, 0, icons ? icons[i] : nullptr);
    long chosen = jpopupmenu_popup_belowrect(menu, t_rect{(double)sx, (double)sy, std::max(1.0, r.width - left), r.height}, 0);
    jpopupmenu_destroy(menu);
    return chosen;
}

void make_painted() {
    tabbox_initclass();
    if (t_class* c = class_findbyname(gensym("box"), gensym("tab"))) {
        class_addmethod(c, (method)tab_paint, "paint", A_CANT, 0);
        class_addmethod(c, (method)tab_mousedown, "mousedown", A_CANT, 0);
    }
}

} // namespace

// The tab box is made, painting and answering clicks, the first time anything names it
// (the inspector's windows name it); made already, it does so now.
KEL_API void tabbox_initpaint(void) {
    tabbox_setpopup(tab_popup);
    class_lazy_record_over("box", {"tab"}, make_painted);
}
