// Painting of the placeholder box, and the start-up of the box classes that paint
// through the drawing layer.
#include "patcher/kel_boxservices.h"
#include "kernel/kel_class_lazy.h"
#include "patcher/kel_boxtext.h"
#include "patcher/patcher_impl.h"

#include "graphics/jgraphics.h"
#include "graphics/kel_graphics_hooks.h"
#include "graphics/kel_qd.h"
#include "patcher/kel_textfield.h"
#include "patcher/kel_patcher_hooks.h"
#include "prefs/kel_prefs.h"

#include <cstdio>

using namespace kelpatch;

namespace {

// Shown when the colour table has no entry for placeholders.
const t_jrgba kBogusFallback = {0.85, 0.33, 0.25, 1};

} // namespace

// Outline, hatching, and the missing class's name in parentheses when it fits.
static void* juibogus_paint(t_jbox* b, t_object* view) {
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g) return nullptr;
    t_rect r;
    if (jbox_get_rect_for_view(b, view, &r) != 0) return nullptr;
    double w = r.width, h = r.height;
    const t_jrgba grey = {0.8, 0.8, 0.8, 1};
    jgraphics_set_source_jrgba(g, &grey);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_stroke(g);
    t_jrgba hatch = kBogusFallback;
    if (auto color = patcher_hooks()->interface_color) color(gensym("object_bogus_color"), &hatch, nullptr);
    hatch.alpha = 0.6;
    jgraphics_set_source_jrgba(g, &hatch);
    // The hatching strokes run past the rectangle; a canvas's context reaches into the box's margin.
    jgraphics_save(g);
    jgraphics_clip(g, 0, 0, w, h);
    jgraphics_diagonal_line_fill(g, 5, 0, 0, w, h);
    jgraphics_restore(g);
    t_symbol* rc = extra(b) ? extra(b)->realclass() : nullptr;
    char text[256];
    // A name too long for the buffer is cut, never overrun.
    std::snprintf(text, sizeof text, "(%s)", rc && rc->s_name[0] ? rc->s_name : "juibogus");
    const t_rect all = {0, 0, w, h};
    const t_jrgba ink = {0.4, 0.4, 0.4, 1};
    t_symbol* font = preferences_getsystemfontname();
    jgraphics_textbox(g, text, &all, &ink, JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP,
                      font ? font->s_name : "", 0.1, 10, 24, 0, 1);
    return nullptr;
}

static void make_juibogus_painted() {
    kelpatch::jbogus_initclass();
    if (t_class* c = class_findbyname(names().boxns, names().juibogus))
        class_addmethod(c, KEL_METHOD(juibogus_paint), "paint", A_CANT, 0);
}

// The placeholders are made, painting, at their first naming; made already, they paint now.
KEL_API void juibogus_initpaint(void) { class_lazy_record_over("box", {"jbogus", "juibogus"}, make_juibogus_painted); }

// The height-to-character-height ratio that converts font sizes of old files.
static double font_ratio(t_symbol* family, long face, double size) {
    t_jfont* f = jfont_create(family ? family->s_name : "", (face & 2) ? JGRAPHICS_FONT_SLANT_ITALIC : JGRAPHICS_FONT_SLANT_NORMAL,
                              (face & 1) ? JGRAPHICS_FONT_WEIGHT_BOLD : JGRAPHICS_FONT_WEIGHT_NORMAL, size);
    if (!f) return 0;
    double r = jfont_get_heighttocharheightratio(f);
    jfont_destroy(f);
    return r;
}

// A scripted drawing hosted by a box has the box drawn again.
static const bool g_graphics_hook_set = [] {
    graphics_hooks()->box_redraw = [](t_object* box) { jbox_redraw((t_jbox*)box); };
    return true;
}();

// The patcher's share of the toolkit's start-up; the floors built on the patcher add
// the painting of their own boxes after it (the application's start-up holds the order).
KEL_API void jbox_toolkit_initclasses(void) {
    jgraphics_init();   // the drawing layer's share of the patcher interface's start-up
    jbox_text_setfontratio(font_ratio);
    juibogus_initpaint();
    jinout_initpaint();
    qd_initclass();
}
