// The Parameters window's tool column: a filled circle with an italic "p", grey for a row
// whose box is gone.
#include "params/param_hub_impl.h"
#include "params/param_windows.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_class_lazy.h"
#include "ui/view/kel_patcherview.h"


namespace {

void* tool_paint(t_param_hub_windata* x, t_object* view, t_symbol*, t_param_object* d, int, int, double width, double) {
    t_jgraphics* g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!g || !d || !kelhub::live(d)) return nullptr;
    const t_jrgba colour = d->bogus ? t_jrgba{0.5, 0.5, 0.5, 1}
                                    : t_jrgba{0.23921568627450981, 0.6431372549019608, 0.7098039215686275, 1};
    const double h = width / 2;
    jgraphics_set_source_jrgba(g, &colour);
    jgraphics_set_line_width(g, 3);
    jgraphics_ellipse(g, h - 8, h - 8, 13, 13);
    jgraphics_fill(g);
    const t_jrgba white{1, 1, 1, 1};
    jgraphics_set_source_jrgba(g, &white);
    if (!x->toollayout) {
        auto* layout = jtextlayout_withbgcolor(g, &colour);
        t_jfont* font = jfont_create("Arial", JGRAPHICS_FONT_SLANT_ITALIC, JGRAPHICS_FONT_WEIGHT_BOLD, 10);
        jtextlayout_set(layout, "p", font, h - 5, h - 10, 20, 20, 9, 1);
        jfont_destroy(font);
        jtextlayout_settextcolor(layout, &white);
        x->toollayout = layout;
    }
    jtextlayout_draw((t_jtextlayout*)x->toollayout, g);
    return nullptr;
}

void make_painted() {
    param_hub_window_init();
    if (t_class* c = class_findbyname(gensym("box"), gensym("param_hub_windata")))
        class_addmethod(c, (method)tool_paint, "tool_paint", A_CANT, 0);
}
} // namespace

void param_hub_window_initpaint(void) {
    param_hub_windata_freelayout = [](void* l) { jtextlayout_destroy((t_jtextlayout*)l); };
    // The table box paints its tool column once made, at the first Parameters window: both
    // classes' names run the maker that paints, since either makes both.
    class_lazy_record_over("nobox", {"param_hub_window"}, make_painted);
    class_lazy_record_over("box", {"param_hub_windata"}, make_painted);
}
