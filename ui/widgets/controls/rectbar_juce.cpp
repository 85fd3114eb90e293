// The "rectbar" box: a thin strip of named, coloured rectangles that other code fills
// through messages and watches through notifications. A rectangle's state picks its
// colour; state 0 is not drawn unless the pointer is over it.
#include "ui/widgets/controls/kel_controls.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include "graphics/jgraphics.h"
#include "kernel/kel_obex.h"
#include "patcher/kel_textfield.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstddef>
#include <cstring>

#define RB_METHOD(fn) ((method)(void (*)(void))(fn))

namespace {

constexpr long kSlots = 50;
constexpr long kMostRects = 49;

} // namespace

// names, starts, ends and states are parallel arrays: index i describes one rectangle in all four,
// and only 0 to count - 1 are in use. The bar allocates them in rectbar_new and frees them in
// rectbar_free. starts and ends are x positions relative to the box's left edge.
typedef struct _rectbar {
    t_jbox box;
    t_jrgba colors[8];   // bgcolor, color, color2 ... color6, playcolor
    t_symbol** names;
    double* starts;
    double* ends;
    unsigned char* states;
    long count;
    t_object* caption;
    t_object* statesupplier;
    t_atom_long id;
    // Index of the rectangle under the pointer, or -1 for none.
    t_atom_long mouseover;
    char expand, toggle, playbutton, mousedown, showcaption, normalheight;
    double gradient;
} t_rectbar;

static t_class* s_rectbar_class = nullptr;

static t_symbol* sym(const char* s) { return gensym(s); }

// With a supplier set, the state comes from that object, asked with the bar's id and the index.
// rectbar_paint uses this for the colour, while its test whether to draw a rectangle at all reads
// states directly.
static long state_of(t_rectbar* x, long i) {
    if (x->statesupplier) {
        t_atom_long v = (t_atom_long)object_method(x->statesupplier, sym("getstate"), (void*)(t_atom_long)x->id, (void*)(t_atom_long)i);
        return (long)v;
    }
    return x->states[i];
}

// Names compare by pointer, which works since gensym gives one symbol for each distinct string.
static long rectbar_index(t_rectbar* x, t_symbol* name) {
    for (long i = 0; i < x->count; i++)
        if (x->names[i] == name) return i;
    return -1;
}

// Only count is reset. The arrays keep their old contents, so a later addrect with state -1 takes
// over the state of the rectangle that held the slot before.
static void* rectbar_clear(t_rectbar* x) {
    x->count = 0;
    jbox_redraw(&x->box);
    return nullptr;
}

static void* rectbar_addrect(t_rectbar* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 3 || atom_gettype(av) != A_SYM) {
        object_error((t_object*)x, "addrect: name, start and end expected");
        return nullptr;
    }
    t_symbol* name = atom_getsym(av);
    double start = atom_getfloat(av + 1), end = atom_getfloat(av + 2);
    long state = ac > 3 ? (long)atom_getlong(av + 3) : 0;
    // A known name is updated in place, so names stay unique and a rectangle keeps its index. For
    // example, a 0 20 2 followed by a 0 30 leaves one rectangle a, 30 wide, in state 0, because a
    // missing state counts as 0.
    long i = rectbar_index(x, name);
    if (i < 0) {
        // A new name beyond the 49th is ignored without an error, which keeps the index inside the
        // 50 slots.
        if (x->count >= kMostRects) return nullptr;
        i = x->count++;
    }
    x->names[i] = name;
    x->starts[i] = start;
    x->ends[i] = end;
    // A new rectangle given -1 keeps whatever its slot held.
    if (state != -1) x->states[i] = (unsigned char)state;
    jbox_redraw(&x->box);
    return nullptr;
}

static void* rectbar_set(t_rectbar* x, t_symbol* name, t_atom_long state) {
    long i = rectbar_index(x, name);
    if (i < 0) return nullptr;
    x->states[i] = (unsigned char)state;
    jbox_redraw(&x->box);
    return nullptr;
}

// An unknown name yields 0, the same answer as a rectangle in state 0.
static void* rectbar_getvalue(t_rectbar* x, t_symbol* name, t_atom_long* out) {
    long i = rectbar_index(x, name);
    if (out) *out = i < 0 ? 0 : x->states[i];
    return nullptr;
}

// Both edges are exclusive: with rectangles 0 to 10 and 10 to 20, x = 10 hits neither. Where two
// overlap, the one added first is tried first.
static long rectbar_find(t_rectbar* x, double px, double py) {
    for (long i = 0; i < x->count; i++) {
        if (!(x->starts[i] < px && px < x->ends[i])) continue;
        // With expand on, only the rectangle already under the pointer can be hit below the thin
        // strip, and so an expanded one stays hit as the pointer moves down into it. With
        // normalheight 5 and py 20, a neighbour is not picked up until the pointer returns to the
        // strip.
        if (!x->expand || py <= x->normalheight || i == x->mouseover) return i;
    }
    return -1;
}

// The caption goes below the rectangle under the pointer, in the caption's own terms: the
// view that bounds it, the rectangle on the screen, the text, its two colours (null: the
// caption's own), the side (1, below) and no side lines.
static void rectbar_showcaption(t_rectbar* x, t_object* view) {
    if (!x->caption) return;
    // Hidden first, so the returns below cannot leave an old caption on screen.
    object_method(x->caption, sym("hide"));
    long i = x->mouseover;
    if (i < 0 || i >= x->count) return;
    t_rect b = {0, 0, 0, 0};
    jbox_get_rect_for_view(&x->box, view, &b);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Converting both corners, rather than reusing the width, gives r its size in screen units
    // whatever the view's scale.
    if (!kel_view_canvas_to_screen(view, b.x + x->starts[i], b.y, &x0, &y0) ||
        !kel_view_canvas_to_screen(view, b.x + x->ends[i], b.y + b.height, &x1, &y1))
        return;
    t_rect r = {(double)x0, (double)y0, (double)(x1 - x0), (double)(y1 - y0)};
    object_method(x->caption, sym("show"), view, &r, (void*)"Set to Default Value", nullptr, nullptr, (void*)(t_atom_long)1,
                  (void*)(t_atom_long)0);
}

// Returns 1 when the hovered rectangle changed, in which case it has already asked for a redraw,
// and 0 when it did not. mouseover is set before the notification goes out, so a watcher reading
// it then gets the new index.
static long rectbar_track(t_rectbar* x, t_symbol* notification, t_object* view, double px, double py) {
    long i = rectbar_find(x, px, py);
    if (i == x->mouseover) return 0;
    x->mouseover = i;
    if (notification) object_notify(x, notification, view);
    jbox_redraw(&x->box);
    if (x->showcaption && i >= 0 && x->states[i] != 0)
        rectbar_showcaption(x, view);
    else if (x->caption)
        object_method(x->caption, sym("hide"));
    return 1;
}

static void* rectbar_mousedown(t_rectbar* x, t_object* view, t_pt pt, long) {
    if (x->caption) object_method(x->caption, sym("hide"));
    x->mousedown = 1;
    if (!rectbar_track(x, sym("rectbar_track"), view, pt.x, pt.y)) jbox_redraw(&x->box);
    return nullptr;
}

// Tracking again first makes the click count for the rectangle under the pointer at release, not
// the one pressed. The null notification keeps this last move from being reported as tracking.
static void* rectbar_mouseup(t_rectbar* x, t_object* view, t_pt pt, long) {
    x->mousedown = 0;
    rectbar_track(x, nullptr, view, pt.x, pt.y);
    long i = x->mouseover;
    if (i >= 0) {
        // The click is announced before the toggle, so a watcher told at that moment still finds
        // the old state; rectbar_modified follows with the rectangle's name once the state has
        // changed.
        object_notify(x, sym("rectbar_click"), view);
        if (x->toggle) {
            // A nonzero state goes to 0 and 0 goes to 1, so a rectangle in state 3 comes back as 1
            // after two clicks.
            x->states[i] = x->states[i] ? 0 : 1;
            object_notify(x, sym("rectbar_modified"), x->names[i]);
        }
    }
    jbox_redraw(&x->box);
    return nullptr;
}

static void* rectbar_mousemove(t_rectbar* x, t_object* view, t_pt pt, long) {
    rectbar_track(x, sym("rectbar_track"), view, pt.x, pt.y);
    return nullptr;
}

static void* rectbar_mouseenter(t_rectbar* x, t_object* view, t_pt pt, long m) { return rectbar_mousemove(x, view, pt, m); }

static void* rectbar_mouseleave(t_rectbar* x, t_object* view, t_pt, long) {
    if (x->mouseover < 0) return nullptr;
    x->mouseover = -1;
    object_notify(x, sym("rectbar_track"), view);
    if (x->caption) object_method(x->caption, sym("hide"));
    jbox_redraw(&x->box);
    return nullptr;
}

static void* rectbar_paint(t_rectbar* x, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return nullptr;
    t_rect r;
    if (jbox_get_rect_for_view(&x->box, view, &r) != 0) return nullptr;
    // Only the top normalheight units get the background; the rest of the box stays free for a
    // hovered rectangle to grow into.
    double nh = x->normalheight;
    const t_jrgba& bg = x->colors[0];
    if (x->gradient != 0) {
        t_jpattern* p = jgraphics_pattern_create_linear(0, 0, 0, nh);
        t_jrgba top = jgraphics_jrgba_brighter(&bg, x->gradient);
        jgraphics_pattern_add_color_stop_rgba(p, 0, top.red, top.green, top.blue, top.alpha);
        jgraphics_pattern_add_color_stop_rgba(p, 1, bg.red, bg.green, bg.blue, bg.alpha);
        jgraphics_set_source(g, p);
        jgraphics_rectangle(g, 0, 0, r.width, nh);
        jgraphics_fill(g);
        jgraphics_pattern_destroy(p);
    } else {
        jgraphics_set_source_jrgba(g, &bg);
        jgraphics_rectangle(g, 0, 0, r.width, nh);
        jgraphics_fill(g);
    }
    for (long i = 0; i < x->count; i++) {
        bool over = i == x->mouseover;
        double h;
        // A hovered rectangle takes the full box height when expand is on, even in state 0.
        // Otherwise state 0 is skipped, hovered or not.
        if (over && x->expand)
            h = r.height;
        else if (x->states[i] == 0)
            continue;
        else
            h = nh;
        long state = state_of(x, i);
        // States beyond the eight colours draw in the last one.
        t_jrgba c = x->colors[state < 0 ? 0 : state > 7 ? 7 : state];
        if (over) c = jgraphics_jrgba_brighter(&c, 0.25);
        double w = x->ends[i] - x->starts[i];
        jgraphics_set_source_jrgba(g, &c);
        jgraphics_rectangle(g, x->starts[i], 0, w, h);
        jgraphics_fill(g);
        if (over && x->playbutton) {
            double s = x->starts[i];
            jgraphics_set_source_jrgba(g, &x->colors[7]);
            // The triangle sits in the middle of the rectangle: for w = 20 and h = 10 its corners
            // are (s + 6, 2), (s + 14, 5) and (s + 6, 8).
            jgraphics_move_to(g, s + 0.3 * w, 0.2 * h);
            jgraphics_line_to(g, s + 0.7 * w, 0.5 * h);
            jgraphics_line_to(g, s + 0.3 * w, 0.8 * h);
            jgraphics_close_path(g);
            jgraphics_fill(g);
        }
    }
    return nullptr;
}

static void* rectbar_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    for (long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_OBJ && object_classname(atom_getobj(av + i)) == gensym("dictionary"))
            d = (t_dictionary*)atom_getobj(av + i);
    if (!d) return nullptr;
    t_rectbar* x = (t_rectbar*)object_alloc(s_rectbar_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOBORDER | BOXFLAG_GROWBOTH, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->names = (t_symbol**)sysmem_newptrclear(kSlots * (long)sizeof(t_symbol*));
    x->starts = (double*)sysmem_newptrclear(kSlots * (long)sizeof(double));
    x->ends = (double*)sysmem_newptrclear(kSlots * (long)sizeof(double));
    x->states = (unsigned char*)sysmem_newptrclear(kSlots);
    // Defaults go in before attr_dictionary_process, as they would otherwise overwrite the values
    // it takes from the dictionary.
    x->expand = 1;
    x->toggle = 1;
    x->playbutton = 0;
    x->normalheight = 5;
    x->gradient = 0;
    x->showcaption = 1;
    x->statesupplier = nullptr;
    x->mouseover = -1;
    x->id = 0;
    jcolor_getcolor(sym("formatpalette_background"), &x->colors[0], nullptr);
    jcolor_getcolor(sym("formatpalette_inherited"), &x->colors[1], nullptr);
    attr_dictionary_process(x, d);
    jbox_ready(&x->box);
    // Watchers attach to the bar by pointer, which needs it registered.
    object_register(gensym("box"), symbol_unique(), x);
    x->caption = (t_object*)object_new_typed(gensym("nobox"), sym("caption"), 0, nullptr);
    return x;
}

static void rectbar_free(t_rectbar* x) {
    object_unregister(x);
    if (x->caption) object_free(x->caption);
    jbox_free(&x->box);
    sysmem_freeptr(x->names);
    sysmem_freeptr(x->starts);
    sysmem_freeptr(x->ends);
    sysmem_freeptr(x->states);
}

KEL_API void rectbar_initclass(void) {
    if (s_rectbar_class) return;
    t_class* c = class_new("rectbar", RB_METHOD(rectbar_new), RB_METHOD(rectbar_free), (long)sizeof(t_rectbar), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    class_setflags(c, class_getflags(c) | CLASS_FLAG_NEWDICTIONARY);
    class_addmethod(c, RB_METHOD(rectbar_paint), "paint", A_CANT, 0);
    class_addmethod(c, RB_METHOD(rectbar_mousedown), "mousedown", A_CANT, 0);
    class_addmethod(c, RB_METHOD(rectbar_mouseup), "mouseup", A_CANT, 0);
    class_addmethod(c, RB_METHOD(rectbar_mouseenter), "mouseenter", A_CANT, 0);
    class_addmethod(c, RB_METHOD(rectbar_mouseleave), "mouseleave", A_CANT, 0);
    class_addmethod(c, RB_METHOD(rectbar_mousemove), "mousemove", A_CANT, 0);
    class_addmethod(c, RB_METHOD(rectbar_clear), "clear", 0);
    class_addmethod(c, RB_METHOD(rectbar_addrect), "addrect", A_GIMME, 0);
    class_addmethod(c, RB_METHOD(rectbar_set), "set", A_SYM, A_LONG, 0);
    class_addmethod(c, RB_METHOD(rectbar_getvalue), "getvalue", A_CANT, 0);
    const char* const colors[] = {"bgcolor", "color", "color2", "color3", "color4", "color5", "color6", "playcolor"};
    for (long i = 0; i < 8; i++) {
        // Each name maps to one element of colors, so the order of the names must match the
        // indexes paint uses: 0 for the background and 7 for the play triangle.
        class_addattr(c, attr_offset_array_new(colors[i], sym("float64"), 4, 0, nullptr, (method)jgraphics_attr_setrgba, 0,
                                               (long)(offsetof(t_rectbar, colors) + i * sizeof(t_jrgba))));
        class_attr_addattr_parse(c, colors[i], "paint", sym("long"), 0, "1");
    }
    // The type string must match the field's size, since the attribute works straight on the
    // memory at the offset: a long type on a char field would overwrite its neighbours.
    struct Plain {
        const char* name;
        const char* type;
        size_t offset;
    };
    const Plain plain[] = {
        {"expand", "char", offsetof(t_rectbar, expand)},
        {"toggle", "char", offsetof(t_rectbar, toggle)},
        {"playbutton", "char", offsetof(t_rectbar, playbutton)},
        {"normalheight", "char", offsetof(t_rectbar, normalheight)},
        {"gradient", "float64", offsetof(t_rectbar, gradient)},
        {"showcaption", "char", offsetof(t_rectbar, showcaption)},
        {"statesupplier", "object", offsetof(t_rectbar, statesupplier)},
        {"mouseover", "long", offsetof(t_rectbar, mouseover)},
        {"id", "long", offsetof(t_rectbar, id)},
    };
    for (const Plain& p : plain) class_addattr(c, attr_offset_new(p.name, sym(p.type), 0, nullptr, nullptr, (long)p.offset));
    class_attr_addattr_parse(c, "patching_rect", "default", sym("rect"), 0, "0 0 100 6");
    class_register(gensym("box"), c);
    s_rectbar_class = c;
}
