// rovi.line: a decorative box drawing one straight line, horizontal, vertical or diagonal,
// with optional arrowheads; it ignores clicks and sends nothing.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"

#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

// Paints a single stroke whose direction comes from the justification and the shape of the box:
// the two Xing settings give diagonals, and the others give a vertical line when the box is at
// least as high as wide, else a horizontal one. line_paint fills the arrowheads first, then lays
// the line between their notches and strokes it at the end. The thickness also sets the size of
// the heads, so the distances in both paint functions grow with it.
enum { LEFT_TOP = 0, CENTERED = 1, RIGHT_BOTTOM = 2, XING1 = 3, XING2 = 4 };

struct t_roviline {
    t_jbox box;
    long justification;
    // Line thickness, which the attribute's filter clips to 0.5 through 5.
    double border;
    long arrows; // 0 None, 1 Start, 2 End, 3 Both
    t_jrgba linecolor;
};

t_class* s_roviline_class = nullptr;

// Fills in the current source colour. It uses up the current path, so it has to be finished before
// the path of the line is begun.
void polygon(t_jgraphics* g, std::initializer_list<t_pt> pts) {
    bool first = true;
    for (const t_pt& p : pts) {
        if (first) jgraphics_move_to(g, p.x, p.y);
        else jgraphics_line_to(g, p.x, p.y);
        first = false;
    }
    jgraphics_close_path(g);
    jgraphics_fill(g);
}

// A diagonal from a to b; each end with an arrowhead starts the line at its notch.
void paint_diagonal(t_jgraphics* g, t_pt a, t_pt b, bool heada, bool headb, double B) {
    // L is the distance from tip to wing, N from tip to notch, and s the angle between wing and
    // line. With B = 1 they are 8, 5 and atan2(4, 8), about 26.6 degrees.
    const double L = 7 + B, N = 4 + B, s = std::atan2(3 + B, 7 + B);
    // Draws one head with its tip at p, opening towards the other end, and returns the notch where
    // the line is to begin.
    auto head = [&](t_pt p, t_pt towards) {
        double t = std::atan2(towards.y - p.y, towards.x - p.x);
        auto at = [&](double len, double ang) { return t_pt{p.x + len * std::cos(ang), p.y + len * std::sin(ang)}; };
        t_pt notch = at(N, t);
        polygon(g, {p, at(L, t + s), notch, at(L, t - s)});
        return notch;
    };
    // Both heads are filled here, before move_to starts the line. The line itself is left as a
    // path for line_paint to stroke.
    t_pt from = heada ? head(a, b) : a, to = headb ? head(b, a) : b;
    jgraphics_move_to(g, from.x, from.y);
    jgraphics_line_to(g, to.x, to.y);
}

void line_paint(t_roviline* x, t_object* view) {
    t_jgraphics* g;
    t_rect r{};
    if (!rovi_paint_target(&x->box, view, &g, &r)) return;
    // rr is half the width of a head, and also the margin that keeps its wings inside the box.
    const double w = r.width, h = r.height, B = x->border, rr = 3 + B, L = 7 + B, N = 4 + B;
    const bool start = x->arrows == 1 || x->arrows == 3, end = x->arrows == 2 || x->arrows == 3, any = start || end;
    if (!patcherview_get_locked(view)) {
        // Unlocked, a faint frame shows where the box is.
        t_jrgba faint = x->linecolor;
        faint.alpha *= 0.5;
        jgraphics_set_source_jrgba(g, &faint);
        jgraphics_rectangle(g, 0, 0, w, h);
        jgraphics_stroke(g);
    }
    // Restores the full colour after the faint frame.
    jgraphics_set_source_jrgba(g, &x->linecolor);
    jgraphics_set_line_width(g, B);
    // With B = 1 in a box of 100 by 100 the diagonal runs from (4, 4) to (96, 96).
    if (x->justification == XING1) paint_diagonal(g, {rr, rr}, {w - rr, h - rr}, start, end, B);
    else if (x->justification == XING2) paint_diagonal(g, {rr, h - rr}, {w - rr, rr}, start, end, B);
    else if (w <= h) {
        // At an edge the line needs room for half its thickness, or for half a head when there are
        // arrows. With w = 5 and B = 1, left gives 0.5 or 4, and right gives 4.5 or 1.
        double px = x->justification == CENTERED ? w / 2 : x->justification == RIGHT_BOTTOM ? (any ? w - rr : w - B / 2)
                                                                                              : (any ? rr : B / 2);
        // The tip touches the edge of the box and the notch lies N inside, which is where the line
        // then starts.
        if (start) polygon(g, {{px, 0}, {px + rr, L}, {px, N}, {px - rr, L}});
        if (end) polygon(g, {{px, h}, {px - rr, h - L}, {px, h - N}, {px + rr, h - L}});
        jgraphics_move_to(g, px, start ? N : 0);
        jgraphics_line_to(g, px, end ? h - N : h);
    } else {
        // Mirrors the vertical case, except that a centred position is rounded down: h = 5 gives
        // 2, not 2.5.
        double py = x->justification == CENTERED ? std::floor(h / 2)
                    : x->justification == RIGHT_BOTTOM ? (any ? h - rr : h - B / 2)
                                                       : (any ? rr : B / 2);
        if (start) polygon(g, {{0, py}, {L, py + rr}, {N, py}, {L, py - rr}});
        if (end) polygon(g, {{w, py}, {w - L, py - rr}, {w - N, py}, {w - L, py + rr}});
        jgraphics_move_to(g, start ? N : 0, py);
        jgraphics_line_to(g, end ? w - N : w, py);
    }
    // The one stroke shared by all three branches above.
    jgraphics_stroke(g);
}

void line_assist(t_roviline*, void*, long, long, char* s) { std::snprintf(s, 256, "Messages in"); }

void* line_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_box_new<t_roviline>(s_roviline_class, 0x14B, ac, av, -1);
    if (!x) return nullptr;
    // Defaults come before the dictionary, so stored values replace them.
    x->border = 1;
    x->linecolor = rovi_default_color_rgba(25);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    return x;
}

void line_free(t_roviline* x) { jbox_free(&x->box); }

} // namespace

void roviline_initclass() {
    t_class* c = class_new("rovi.line", (method)line_new, (method)line_free, (long)sizeof(t_roviline), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0x80);
    class_addmethod(c, (method)line_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)line_assist, "assist", A_CANT, 0);
    // The labels must stay in the order of the enum at the top, since the stored number is the
    // position in this list.
    rovi_attr_long_enum(c, "justification", (long)offsetof(t_roviline, justification), "Justification", "0", nullptr,
                        "Appearance", "Left/Top Centered Right/Bottom \"Xing 1\" \"Xing 2\"");
    class_addattr(c, attr_offset_new("border", gensym("float64"), 0, nullptr, nullptr, (long)offsetof(t_roviline, border)));
    attr_addfilter_clip((t_attr*)class_attr_get(c, gensym("border")), 0.5, 5, 1, 1);
    class_attr_addattr_parse(c, "border", "save", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "border", "paint", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "border", "default", gensym("float64"), 0, "1.");
    class_attr_addattr_parse(c, "border", "label", gensym("symbol"), 0, "\"Border Thickness\"");
    class_attr_addattr_parse(c, "border", "category", gensym("symbol"), 0, "Appearance");
    // The order here has to match the numbers that line_paint tests for start and end.
    rovi_attr_long_enum(c, "arrows", (long)offsetof(t_roviline, arrows), "Display Arrow(s)", "0", nullptr, "Appearance",
                        "None Start End Both");
    rovi_colour_attrs(c, "Color", {{"linecolor", (long)offsetof(t_roviline, linecolor), "Line Color", 25, nullptr}});
    // Higher than wide, so a new box shows a vertical line.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 5. 100.");
    class_register(gensym("box"), c);
    s_roviline_class = c;
}
