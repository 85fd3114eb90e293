// Painting of the preset box: its slot grid in the colours of each slot's state, and the
// label of the slot under the pointer in a locked patcher.
#include "params/preset_impl.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_class_lazy.h"
#include "ui/view/kel_patcherview.h"

#include <cstdio>

namespace {

// Through the attribute: a colour the box has none of comes from its style.
t_jrgba colour(t_jpreset* x, const char* name) {
    t_jrgba c{0, 0, 0, 1};
    object_attr_getjrgba(x, gensym(name), &c);
    return c;
}

// State 0, the pressed slot, has no attribute of its own: it takes active1 with its brightness set
// to 0.4, on a local copy, so the attribute keeps its value.
t_jrgba state_colour(t_jpreset* x, long state) {
    switch (state) {
    case 2: return colour(x, "stored1");
    case 1: return colour(x, "active1");
    case 3: return colour(x, "emptycolor");
    default: {
        t_jrgba c = colour(x, "active1");
        jgraphics_jrgba_set_brightness(&c, 0.4);
        return c;
    }
    }
}

void fill_rect(t_jgraphics* g, double x, double y, double w, double h, const t_jrgba& c) {
    jgraphics_rectangle(g, x, y, w, h);
    jgraphics_set_source_jrgba(g, &c);
    jgraphics_fill(g);
}

// sx and sy are the slot's top left corner. The label stays inside the slot if it fits, else goes
// to its right, or to its left when the right side would run past W - 2.
void draw_label(t_jpreset* x, t_jgraphics* g, double W, double H, t_atom_long slot, double sx, double sy) {
    char text[300];
    int n = std::snprintf(text, sizeof text, "%lld", (long long)slot);
    if (t_symbol* name = jpreset_slotname(x, slot))
        std::snprintf(text + n, sizeof text - (size_t)n, ": %s", name->s_name);
    t_jfont* font = jbox_createfont((t_object*)x);
    if (!font) return;
    double w = 0, h = 0;
    jfont_text_measure(font, text, &w, &h);
    const double S = (double)x->bubblesize, sp = (double)x->spacing;
    double lx = sx, ly = sy, lw = S, lh = S;
    long flags = 0;
    // Text 12 by 10 fits a slot of 14 (14 > 13 and 14 > 12) but not one of 12, which sends the
    // label outside.
    if (!(S > w + 1 && S > h + 2)) {
        bool flip = sx + S + w + 5 > W - 2;
        if (S > w && S > h) {
            lx = flip ? sx - S - sp : sx + S + sp;
        } else {
            lx = flip ? sx - w - sp : sx + S + sp;
            lw = w;
            // Too wide for the left as well: the roomier side is used and the width is cut to it.
            // With W 60, S 14, spacing 2, sx 20 and w 50, lx comes to -32; the right has 26
            // against 20, so lx becomes 36 and lw 22.
            if (lx < 5) {
                if (W - sx - S > sx) {
                    lx = sx + S + sp;
                    lw = W - 2 - lx;
                } else {
                    lx = 2;
                    lw = sx - 2 - sp;
                }
            }
            lh = h > S ? h : S;
            flags = 3;
        }
        // With H 40, h 18 and sy 30 the text would end at 48, so it moves up to 22.
        ly = sy + h > H ? H - h : sy;
    }
    t_jrgba tc = colour(x, "textcolor");
    // Only a label moved off its slot needs a backing; inside, the slot's own fill serves.
    if (lx != sx || ly != sy) {
        t_jrgba back = jgraphics_jrgba_contrasting(&tc, 1.0);
        back.alpha = tc.alpha * 0.4;
        jgraphics_rectangle_rounded(g, lx - 2, ly - 2, lw + 4, lh + 4, 4, 4);
        jgraphics_set_source_jrgba(g, &back);
        jgraphics_fill(g);
    }
    t_jrgba bg = colour(x, "bgcolor");
    t_jtextlayout* l = jtextlayout_withbgcolor(g, &bg);
    if (l) {
        jtextlayout_set(l, text, font, lx, ly, lw, lh, 36, flags);
        jtextlayout_settextcolor(l, &tc);
        jtextlayout_draw(l, g);
        jtextlayout_destroy(l);
    }
    jfont_destroy(font);
}

void* jpreset_paint(t_jpreset* x, t_object* view) {
    t_jgraphics* g = (t_jgraphics*)patcherview_get_jgraphics(view);
    t_rect r{};
    if (!g || jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    const double W = r.width, H = r.height;
    fill_rect(g, 0, 0, W, H, colour(x, "bgcolor"));
    t_preset_grid grid = jpreset_grid(x, W, H);
    const bool locked = patcherview_get_locked(view);
    const double side = (double)x->bubblesize;
    t_atom_long labelled = 0;
    double lx = 0, ly = 0;
    for (long n = 1; n <= grid.columns * grid.rows; ++n) {
        // Slots run row by row from 1: with 4 columns, pitch 16 and margin 2, slot 6 is at column
        // 1, row 1, so at 18, 18.
        double sx = (double)((n - 1) % grid.columns * grid.pitch + x->margin);
        double sy = (double)((n - 1) / grid.columns * grid.pitch + x->margin);
        t_jrgba c = state_colour(x, jpreset_getstate(x, n));
        if (!locked || n != x->hover) {
            fill_rect(g, sx, sy, side, side, c);
            continue;
        }
        t_jrgba fill = c;
        bool shift = x->modifiers & PRESET_MOD_SHIFT, option = x->modifiers & PRESET_MOD_OPTION;
        // Both keys are tested first, or the shift branch would take this case too. The edge below
        // still contrasts with the slot's real colour c, not this tint.
        if (shift && option) {
            fill = colour(x, "emptycolor");
            fill.alpha *= 0.4;
        } else if (shift) {
            fill = colour(x, "active1");
            fill.alpha *= 0.4;
        }
        fill_rect(g, sx, sy, side, side, fill);
        t_jrgba edge = jgraphics_jrgba_contrasting(&c, 0.4);
        // The half-pixel inset keeps the 1-wide stroke on whole pixels within the slot: side 14
        // gives a path from 0.5 to 13.5, covering 0 to 14.
        jgraphics_rectangle(g, sx + 0.5, sy + 0.5, side - 1, side - 1);
        jgraphics_set_source_jrgba(g, &edge);
        jgraphics_set_line_width(g, 1);
        jgraphics_stroke(g);
        labelled = n;
        lx = sx;
        ly = sy;
    }
    // Drawn after the loop so that later slots do not paint over it. A fully transparent textcolor
    // turns the label off.
    if (labelled && colour(x, "textcolor").alpha > 0) draw_label(x, g, W, H, labelled, lx, ly);
    return nullptr;
}

void make_painted() {
    // The class must be there before the lookup that gives it its paint method.
    jpreset_initclass();
    if (t_class* c = class_findbyname(gensym("box"), gensym("preset")))
        class_addmethod(c, (method)jpreset_paint, "paint", A_CANT, 0);
}

} // namespace

// The box is made, painting, the first time anything needs it.
void jpreset_initpaint(void) { class_lazy_record_over("box", {"preset"}, make_painted); }
