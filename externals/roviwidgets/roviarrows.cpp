// rovi.arrows: a row of up to four round arrow buttons (left, up, down, right). A click, a
// message or an index sends the arrow's name, and the button blinks. The box's width
// follows the number of arrows shown.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "sched/kel_sched.h"

#include <cstddef>
#include <cstdio>

namespace {

// Flags in show and the numbers used elsewhere differ by one: arrow a, from 1 to 4, owns show[a -
// 1], and 0 stands for no arrow. The clock is null until the first arrow fires.
struct t_roviarrows {
    t_jbox box;
    long selected; // 0 none, 1 left, 2 up, 3 down, 4 right
    t_jrgba bordercolor, arrowcolor, blinkcolor;
    long blinktime;
    char show[4]; // left, up, down, right
    char ready;
    t_clock* clock;
    void* outlet;
};

t_class* s_roviarrows_class = nullptr;

// Takes 1 to 4 with no check of its own; arrows_fire tests the range before calling.
t_symbol* arrow_name(long a) {
    t_symbol* const names[] = {_rovi_sym_left, _rovi_sym_up, _rovi_sym_down, _rovi_sym_right};
    return names[a - 1];
}

// Adding the flags gives a count because set_show stores nothing but 0 or 1 in them. The count
// stays at 1 or more once arrows_new has set the flags, since the last arrow can't be hidden.
long shown(t_roviarrows* x) { return x->show[0] + x->show[1] + x->show[2] + x->show[3]; }

void arrows_tick(t_roviarrows* x) {
    x->selected = 0;
    jbox_redraw(&x->box);
}

// The one way out for clicks, messages and indexes. A hidden arrow is ignored here, so "left" does
// nothing while the left arrow is off, and the 0 that arrow_at gives for a miss ends here too.
void arrows_fire(t_roviarrows* x, long a) {
    if (a < 1 || a > 4 || !x->show[a - 1]) return;
    outlet_anything(x->outlet, arrow_name(a), 0, nullptr);
    x->selected = a;
    // Made at the first use, once the box knows its patcher and so its scheduler.
    if (!x->clock) x->clock = clock_new(x, (method)arrows_tick);
    // The box has a single clock and a single selected arrow, so a second arrow fired during a
    // blink takes over the highlight, and arrows_tick clears whichever is current.
    clock_delay(x->clock, x->blinktime);
    jbox_redraw(&x->box);
}

// The arrow at position i among the shown ones, 0 when none.
long arrow_at(t_roviarrows* x, long i) {
    // Counts i down over the shown arrows. With left hidden, index 0 gives 2 (up) and index 2
    // gives 4 (right). A negative i never meets 0 in the loop and ends as 0.
    for (long a = 1; a <= 4; a++)
        if (x->show[a - 1] && i-- == 0) return a;
    return 0;
}

void arrows_left(t_roviarrows* x) { arrows_fire(x, 1); }
void arrows_up(t_roviarrows* x) { arrows_fire(x, 2); }
void arrows_down(t_roviarrows* x) { arrows_fire(x, 3); }
void arrows_right(t_roviarrows* x) { arrows_fire(x, 4); }
// The index counts from 0 among the shown arrows, unlike the named messages, which mean the same
// arrow whatever is hidden.
void arrows_int(t_roviarrows* x, t_atom_long i) { arrows_fire(x, arrow_at(x, (long)i)); }

// Turns the click into a fraction of the width and then into a position. With four arrows in a box
// 48 wide, x = 25 gives 24 / 48 = 0.5, position 2, which is the down arrow.
void arrows_mousedown(t_roviarrows* x, t_object* view, t_pt pt, long) {
    t_rect r{};
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) jbox_get_patching_rect(&x->box, &r);
    // Keeps the division below from a zero width.
    if (r.width <= 0) return;
    double f = (pt.x - 1) / r.width;
    f = f > 0 ? (f < 1 ? f : 1) : 0;
    arrows_fire(x, arrow_at(x, (long)(shown(x) * f)));
}

// Adjusts the proposed rectangle in place. Four arrows need at least 12 * 4 - 2 = 46 in width and
// one needs 10; the height is at least 10.
long arrows_oksize(t_roviarrows* x, t_jbox*, t_rect* r, t_symbol*) {
    // While arrows_new is still reading the dictionary the arrow count is provisional, so no
    // minimum is forced yet.
    if (!x->ready) return 0;
    double minw = 12.0 * (double)shown(x) - 2;
    if (r->height < 10) r->height = 10;
    if (r->width < minw) r->width = minw;
    return 0;
}

// Scales the patching and presentation widths alike and keeps the heights. Going from 4 arrows to
// 3 turns 70 into 52.5, and going back gives 70 again. The sum runs in doubles, so nothing is cut
// to whole numbers; from must not be 0.
void resize(t_roviarrows* x, long from, long to) {
    double w = 0, h = 0;
    if (jbox_get_patching_size(&x->box, &w, &h) == 0) jbox_set_patching_size(&x->box, w * to / from, h);
    if (jbox_get_presentation_size(&x->box, &w, &h) == 0) jbox_set_presentation_size(&x->box, w * to / from, h);
}

// Showing grows the box by one arrow's share, hiding shrinks it; the last arrow stays.
t_kel_err set_show(t_roviarrows* x, long ac, t_atom* av, long a) {
    long v;
    if (!rovi_arg_long(ac, av, &v)) return 0;
    long n = shown(x);
    char& flag = x->show[a];
    if (v != 0) {
        if (flag) return 0;
        // The flag changes before the resize, so that shown, and with it the minimum width,
        // already answers for the new set.
        flag = 1;
        resize(x, n, n + 1);
    } else {
        if (n < 2 || !flag) return 0;
        flag = 0;
        resize(x, n, n - 1);
    }
    jbox_redraw(&x->box);
    return 0;
}
t_kel_err set_left(t_roviarrows* x, void*, long ac, t_atom* av) { return set_show(x, ac, av, 0); }
t_kel_err set_up(t_roviarrows* x, void*, long ac, t_atom* av) { return set_show(x, ac, av, 1); }
t_kel_err set_down(t_roviarrows* x, void*, long ac, t_atom* av) { return set_show(x, ac, av, 2); }
t_kel_err set_right(t_roviarrows* x, void*, long ac, t_atom* av) { return set_show(x, ac, av, 3); }

// The arrow shapes as fractions of the cell (a of its width, b of its height).
struct t_shape {
    double a[7], b[7];
};
// In the same order as show. Each outline starts at the tip; up is left with a and b swapped, and
// right and down mirror them, with 0.22 becoming 0.78.
const t_shape kShapes[4] = {
    {{0.22, 0.54, 0.54, 0.77, 0.77, 0.54, 0.54}, {0.5, 0.26, 0.44, 0.44, 0.56, 0.56, 0.74}},
    {{0.5, 0.26, 0.44, 0.44, 0.56, 0.56, 0.74}, {0.22, 0.54, 0.54, 0.77, 0.77, 0.54, 0.54}},
    {{0.5, 0.26, 0.44, 0.44, 0.56, 0.56, 0.74}, {0.78, 0.46, 0.46, 0.23, 0.23, 0.46, 0.46}},
    {{0.78, 0.46, 0.46, 0.23, 0.23, 0.46, 0.46}, {0.5, 0.26, 0.44, 0.44, 0.56, 0.56, 0.74}},
};

void arrows_paint(t_roviarrows* x, t_object* view) {
    t_jgraphics* g;
    t_rect r{};
    if (!rovi_paint_target(&x->box, view, &g, &r)) return;
    const long n = shown(x);
    if (n < 1) return;
    // Leaves 1 at each side and 4 between cells. A width of 70 with four arrows gives (70 - 2 -
    // 12) / 4 = 14 for each cell, starting at 0, 18, 36 and 54.
    const double s = (r.width - 2 - 4.0 * (double)(n - 1)) / (double)n, h = r.height;
    jgraphics_set_line_width(g, 1);
    long k = 0;
    for (long a = 1; a <= 4; a++) {
        if (!x->show[a - 1]) continue;
        const double x0 = (double)k++ * (s + 4);
        jgraphics_ellipse(g, x0 + 1.5, 0.5, s - 1, h - 1);
        if (x->selected == a) {
            jgraphics_set_source_jrgba(g, &x->blinkcolor);
            // The path has to survive the fill, because the border stroke below uses the same
            // ellipse.
            jgraphics_fill_preserve(g);
        }
        jgraphics_set_source_jrgba(g, &x->bordercolor);
        jgraphics_stroke(g);
        const t_shape& sh = kShapes[a - 1];
        const double cx = x0 + 1;
        jgraphics_move_to(g, cx + sh.a[0] * s, sh.b[0] * h);
        for (int i = 1; i < 7; i++) jgraphics_line_to(g, cx + sh.a[i] * s, sh.b[i] * h);
        jgraphics_close_path(g);
        jgraphics_set_source_jrgba(g, &x->arrowcolor);
        jgraphics_fill(g);
    }
}

void arrows_assist(t_roviarrows*, void*, long io, long, char* s) {
    std::snprintf(s, 256, "%s", io == 1 ? "Message In (colors...)" : "Selected Arrow Symbol");
}

// Reads four numbers stored under key. When the entry is absent or shorter it returns false and
// leaves r as it was.
bool dict_rect(t_dictionary* d, const char* key, t_rect* r) {
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) != 0 || ac < 4 || !av) return false;
    *r = t_rect{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return true;
}

void* arrows_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_box_new<t_roviarrows>(s_roviarrows_class, 0x4B, ac, av, -1);
    if (!x) return nullptr;
    x->outlet = outlet_new(x, nullptr);
    x->blinktime = 150;
    // All flags must be on before the dictionary is processed: the setters divide by the number
    // shown, and they hide arrows starting from a full row.
    for (char& f : x->show) f = 1;
    x->bordercolor = rovi_default_color_rgba(13);
    x->arrowcolor = rovi_default_color_rgba(4);
    x->blinkcolor = rovi_default_color_rgba(6);
    attr_dictionary_process(x, d);
    x->ready = 1;
    // The show setters resized the box while loading: the saved size holds.
    t_rect r{};
    if (dict_rect(d, "patching_rect", &r)) {
        long pc = 0;
        t_atom* pv = nullptr;
        // A stored patching_position replaces only the corner; width and height still come from
        // patching_rect.
        if (dictionary_getatoms(d, gensym("patching_position"), &pc, &pv) == 0 && pc >= 2 && pv) {
            r.x = atom_getfloat(pv);
            r.y = atom_getfloat(pv + 1);
        }
        jbox_set_patching_rect(&x->box, &r);
    }
    if (dict_rect(d, "presentation_rect", &r)) jbox_set_presentation_rect(&x->box, &r);
    jbox_ready(&x->box);
    return x;
}

void arrows_free(t_roviarrows* x) {
    jbox_free(&x->box);
    // No clock exists if no arrow ever fired.
    if (x->clock) clock_free(x->clock);
}

} // namespace

void roviarrows_initclass() {
    t_class* c =
        class_new("rovi.arrows", (method)arrows_new, (method)arrows_free, (long)sizeof(t_roviarrows), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)arrows_left, "left", 0);
    class_addmethod(c, (method)arrows_up, "up", 0);
    class_addmethod(c, (method)arrows_down, "down", 0);
    class_addmethod(c, (method)arrows_right, "right", 0);
    class_addmethod(c, (method)arrows_int, "int", A_LONG, 0);
    class_addmethod(c, (method)arrows_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)arrows_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)arrows_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)arrows_assist, "assist", A_CANT, 0);
    rovi_colour_attrs(c, "Color",
                      {{"bordercolor", (long)offsetof(t_roviarrows, bordercolor), "Border Color", 13, nullptr},
                       {"arrowcolor", (long)offsetof(t_roviarrows, arrowcolor), "Arrow Color", 4, nullptr},
                       {"blinkcolor", (long)offsetof(t_roviarrows, blinkcolor), "Blink Color", 6, nullptr}});
    rovi_attr_long_clipped(c, "blinktime", (long)offsetof(t_roviarrows, blinktime), "Blink Time in Milliseconds", "150.",
                           "Appearance", 20, 2000);
    struct Show {
        const char* name;
        const char* label;
        method setter;
        long order;
    };
    for (const Show& k : {Show{"leftarrow", "Display Left Arrow", (method)set_left, 1},
                          Show{"uparrow", "Display Up Arrow", (method)set_up, 2},
                          Show{"downarrow", "Display Down Arrow", (method)set_down, 3},
                          Show{"rightarrow", "Display Right Arrow", (method)set_right, 4}}) {
        // The order number doubles as the flag's place: uparrow has order 2 and so lands on
        // show[1].
        rovi_attr_onoff(c, k.name, (long)offsetof(t_roviarrows, show) + k.order - 1, k.label, "1", k.setter, "Appearance");
        class_attr_addattr_format(c, k.name, "order", gensym("long"), 0, "l", k.order);
    }
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 70. 15.");
    class_register(gensym("box"), c);
    s_roviarrows_class = c;
}
