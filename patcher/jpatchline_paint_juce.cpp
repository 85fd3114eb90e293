// Patch cords painted through the drawing interface: plain cords as a filled outline,
// signal, multichannel-signal, matrix and texture cords with their dash patterns, the
// grey dot at a pending cord's free end, and the selection stroke.
#include "patcher/jpatchline_paint.h"
#include "patcher/patcher_impl.h"
#include "patcher/kel_textfield.h"

#include "graphics/jgraphics.h"

#include <cmath>

namespace {

constexpr double kCordWidth = 3.0;
constexpr bool kOutline = true;
constexpr double kOutlineContrast = 0.3;
constexpr double kOutlineWidth = 0.5;

// The cord's path into the context, corners softened.
bool trace(t_jpatchline* l, t_jgraphics* g) {
    const t_jpatchline_pathelem* e = nullptr;
    long n = jpatchline_getpath(l, &e);
    if (n <= 0 || !e) return false;
    jgraphics_new_path(g);
    for (long i = 0; i < n; i++) {
        switch (e[i].type) {
        case JPATCHLINE_PATH_MOVE: jgraphics_move_to(g, e[i].x1, e[i].y1); break;
        case JPATCHLINE_PATH_LINE: jgraphics_line_to(g, e[i].x1, e[i].y1); break;
        case JPATCHLINE_PATH_CURVE: jgraphics_curve_to(g, e[i].x1, e[i].y1, e[i].x2, e[i].y2, e[i].x3, e[i].y3); break;
        case JPATCHLINE_PATH_CIRCLE: jgraphics_arc(g, e[i].x1, e[i].y1, e[i].x2, 0, 2 * M_PI); break;
        }
    }
    double h = 0;
    long curved = jpatchline_getpathcurved(l, &h);
    jgraphics_path_roundcorners(g, curved == 1 ? h * 50 : 3);
    return true;
}

double inner_width() { return kCordWidth > 1 ? kCordWidth - 1 : kCordWidth; }

// The outline of the path, stroked with the cord's inner width (the caller destroys it).
t_jpath* stroked(t_jgraphics* g) {
    t_jpath* path = jgraphics_copy_path(g);
    if (!path) return nullptr;
    t_jpath* out = jgraphics_path_createstroked(path, inner_width(), 0, 1);
    jgraphics_path_destroy(path);
    return out;
}

void outline_stroke(t_jgraphics* g, t_jpath* outline, const t_jrgba& c) {
    if (!outline) return;
    jgraphics_new_path(g);
    jgraphics_append_path(g, outline);
    jgraphics_set_dash(g, nullptr, 0, 0);
    jgraphics_set_line_width(g, kOutlineWidth);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_stroke(g);
}

void signal_like(t_jpatchline* l, t_jgraphics* g, double width, bool multichannel) {
    double w = inner_width();
    jgraphics_set_line_width(g, width);
    t_jrgba c{};
    jpatchline_get_paintcolor(l, &c);
    long p = jpatchline_get_probephase(l);
    double dashes[32];
    long nd = 2;
    if (p == 0) {
        dashes[0] = dashes[1] = 4;
    } else {
        double e = (p % 16) * 0.0625;
        if (e == 0) e = 0.01;
        dashes[0] = e * 8;
        for (int i = 1; i <= 30; i++) dashes[i] = 4;
        dashes[31] = (1 - e) * 8;
        nd = 32;
    }
    t_jpath* outline = nullptr;
    if (kOutline) {
        t_jpath* path = jgraphics_copy_path(g);
        outline = path ? jgraphics_path_createstroked(path, multichannel ? w * 1.5 : w, 0, multichannel ? 0 : 1) : nullptr;
        if (path) jgraphics_path_destroy(path);
    }
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_stroke_preserve(g);
    t_jrgba contrast = jgraphics_jrgba_contrasting(&c, 0.75);
    jgraphics_set_dash(g, dashes, nd, 0);
    jgraphics_set_source_jrgba(g, &contrast);
    jgraphics_stroke(g);
    if (outline) {
        outline_stroke(g, outline, t_jrgba{180 / 255.0, 180 / 255.0, 180 / 255.0, 1});
        jgraphics_path_destroy(outline);
    }
    jgraphics_set_dash(g, nullptr, 0, 0);
}

void matrix_like(t_jpatchline* l, t_jgraphics* g, const t_jrgba* fixed) {
    jgraphics_set_line_width(g, inner_width());
    t_jrgba c = kelpatch::cord_more_read(l).color;
    if (!l->owncolor) {
        if (fixed) c = *fixed;
        else jpatcher_getdefaultcolor(l->patcher, gensym("default_matrixplcolor"), &c);
    }
    t_jpath* outline = kOutline ? stroked(g) : nullptr;
    t_jrgba contrast = jgraphics_jrgba_contrasting(&c, 0.75);
    jgraphics_set_source_jrgba(g, &contrast);
    jgraphics_stroke_preserve(g);
    double dashes[2] = {4, 2};
    jgraphics_set_dash(g, dashes, 2, 0);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_stroke(g);
    if (outline) {
        outline_stroke(g, outline, contrast);
        jgraphics_path_destroy(outline);
    }
    jgraphics_set_dash(g, nullptr, 0, 0);
}

t_jgraphics* context_of(t_object* view) { return patcherview_get_jgraphics(view); }

} // namespace

KEL_API void jpatchline_paint_signal(t_jpatchline* l, t_object* view, long, long) {
    if (t_jgraphics* g = context_of(view); g && trace(l, g)) signal_like(l, g, inner_width(), false);
}

KEL_API void jpatchline_paint_multichannelsignal(t_jpatchline* l, t_object* view, long, long) {
    if (t_jgraphics* g = context_of(view); g && trace(l, g)) signal_like(l, g, inner_width() + 1.5, true);
}

KEL_API void jpatchline_paint_plk_matrix(t_jpatchline* l, t_object* view, long, long) {
    if (t_jgraphics* g = context_of(view); g && trace(l, g)) matrix_like(l, g, nullptr);
}

KEL_API void jpatchline_paint_plk_gl_texture(t_jpatchline* l, t_object* view, long, long) {
    static const t_jrgba texture{142 / 255.0, 198 / 255.0, 243 / 255.0, 1};
    if (t_jgraphics* g = context_of(view); g && trace(l, g)) matrix_like(l, g, &texture);
}

// The outline of the cord's path, stroked as the plain cord fills it (the caller destroys it).
KEL_API t_jpath* jpatchline_getstrokedpath(t_jpatchline* l, t_jgraphics* g) {
    if (!l || !g || !trace(l, g)) return nullptr;
    return stroked(g);
}

KEL_API void jpatchline_paint(t_jpatchline* l, t_object* view, long selected, long mouseover) {
    t_jgraphics* g = context_of(view);
    if (!l || !g) return;
    jgraphics_save(g);
    if (t_jpatchline_paintfn fn = jpatchline_getpaintmethod(l)) {
        fn(l, view, selected, mouseover);
        trace(l, g);
    } else if (trace(l, g)) {
        jgraphics_set_line_width(g, 1);
        t_jrgba c{};
        jpatchline_get_paintcolor(l, &c);
        if (kOutline) {
            // The cord's band with an outline of kOutlineWidth on its edge, drawn as two strokes
            // of the path itself: the band widened by the outline in the contrasting colour,
            // then narrowed by it in the cord's. Stroking the band's own outline gave the same
            // shape at twice the cost, most of a cord layer's repaint.
            t_jrgba contrast = jgraphics_jrgba_contrasting(&c, kOutlineContrast);
            jgraphics_set_line_join(g, 0);
            jgraphics_set_line_cap(g, 1);
            jgraphics_set_line_width(g, inner_width() + kOutlineWidth);
            jgraphics_set_source_jrgba(g, &contrast);
            jgraphics_stroke_preserve(g);
            jgraphics_set_line_width(g, inner_width() - kOutlineWidth);
            jgraphics_set_source_jrgba(g, &c);
            jgraphics_stroke_preserve(g);
        } else {
            jgraphics_set_source_jrgba(g, &c);
            jgraphics_stroke_preserve(g);
        }
    } else {
        jgraphics_restore(g);
        return;
    }
    // A cord with one box shows its free end as a grey dot.
    t_jbox* b1 = jpatchline_get_box1(l);
    t_jbox* b2 = jpatchline_get_box2(l);
    if ((b1 != nullptr) != (b2 != nullptr)) {
        double x = 0, y = 0;
        if (b1 ? jpatchline_getendpoint(l, &x, &y) == 0 : jpatchline_getstartpoint(l, &x, &y) == 0) {
            t_jpath* kept = jgraphics_copy_path(g);
            jgraphics_new_path(g);
            jgraphics_ellipse(g, x - 3, y - 3, 6, 6);
            t_jrgba grey{0.7, 0.7, 0.7, 1};
            jgraphics_set_source_jrgba(g, &grey);
            jgraphics_fill(g);
            if (kept) {
                jgraphics_append_path(g, kept);
                jgraphics_path_destroy(kept);
            }
        }
    }
    static t_symbol* const editactive = gensym("editactive");
    if (selected && !object_attr_getchar(l, editactive)) {
        trace(l, g);
        jgraphics_set_line_width(g, 5);
        jgraphics_set_line_cap(g, 0);
        t_jrgba sel{0, 0.2, 0.8, 0.35};
        jgraphics_set_source_jrgba(g, &sel);
        jgraphics_stroke(g);
    }
    jgraphics_new_path(g);
    jgraphics_restore(g);
}

// The painters of the four message types, and the cords' "paint" message.
KEL_API void jpatchline_paint_init(void) {
    static bool done = false;
    if (done) return;
    done = true;
    jpatchline_addbuiltinpaintmethod(gensym("signal"), jpatchline_paint_signal, 1);
    jpatchline_addbuiltinpaintmethod(gensym("plk_matrix"), jpatchline_paint_plk_matrix, 0);
    jpatchline_addbuiltinpaintmethod(gensym("plk_gl_texture"), jpatchline_paint_plk_gl_texture, 0);
    jpatchline_addbuiltinpaintmethod(gensym("multichannelsignal"), jpatchline_paint_multichannelsignal, 2);
    jpatchline_setpainter(jpatchline_paint);
}
