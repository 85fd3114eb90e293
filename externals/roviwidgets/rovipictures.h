// Pictures of the text button and the tab control: one slot per state or tab, loaded by
// name through the search path as a bitmap or an SVG, drawn into a rectangle (an SVG
// optionally remapped to one colour), reported for file usage and reloaded when moved.
#ifndef KEL_ROVIPICTURES_H
#define KEL_ROVIPICTURES_H

#include "graphics/jgraphics.h"
#include "kernel/kel.h"

#define ROVI_PICTURES_MAX 64

struct t_rovipicture {
    char is_svg;
    t_jsurface* surface;
    t_jsvg* svg;
};

// The family of the control the pictures belong to (their few differences).
enum { ROVI_PICTURES_TEXTBUTTON = 0, ROVI_PICTURES_TAB = 1 };

struct t_rovipictures {
    long family;
    long count;                 // indexes in use: 2 for the text button, the number of names for tabs
    t_rovipicture slots[ROVI_PICTURES_MAX];
    t_symbol* names[ROVI_PICTURES_MAX];
    short paths[ROVI_PICTURES_MAX];
    char usepicture;
    char remapsvgcolors;
    char usesvgviewbox;
    char rovimode;              // tab control only
    // The control's text colour for a state (on nonzero), which a remapped SVG takes.
    void (*textcolor)(t_object* control, long on, t_jrgba* colour);
};

void picture_load_index(t_object* control, t_rovipictures* p, long index);
void picture_destroy_index(t_object* control, t_rovipictures* p, long index);
void loadpictures(t_object* control, t_rovipictures* p);
void pictures_destroy(t_object* control, t_rovipictures* p);
long is_svg(t_object* control, t_rovipictures* p, long index);
void surf_paint(t_object* control, t_rovipictures* p, t_jgraphics* g, long index, t_rect* rect);
void svg_render_to_rect(t_object* control, t_rovipictures* p, t_jsvg* svg, t_jgraphics* g, t_rect* rect, long on);
// A control's own step that draws the inset picture (by default the shared one above).
using t_svg_render_fn = void (*)(t_object* control, t_rovipictures* p, t_jsvg* svg, t_jgraphics* g, t_rect* rect, long on);
void svg_paint(t_object* control, t_rovipictures* p, t_jgraphics* g, long index, t_rect* boxrect, t_rect* rect, long on,
               t_svg_render_fn render = svg_render_to_rect);
// The "pictures" list: at most 64 names kept (the rest cleared), then reloaded; and read back.
void pictures_setnames(t_object* control, t_rovipictures* p, long ac, t_atom* av);
t_kel_err pictures_getnames(t_rovipictures* p, long* ac, t_atom** av);
// "usepicture" read back.
t_kel_err pictures_getusepicture(t_rovipictures* p, long* ac, t_atom** av);
void fileusage(t_object* control, t_rovipictures* p, void* usage);
void updatepath(t_object* control, t_rovipictures* p);

#endif
