// The tab control's layout: each tab's rectangle from its enumeration names, the box size,
// its font and spacing settings, rebuilt on every paint and press.
#ifndef KEL_ROVITAB_LAYOUT_H
#define KEL_ROVITAB_LAYOUT_H

#include "graphics/jgraphics.h"
#include "kernel/kel.h"

#define ROVITAB_MAX 64

struct t_rovitab_layout {
    long count;                     // tabs, at most 64
    long lines;                     // rows chosen
    double rects[ROVITAB_MAX][4];   // x, y, width, height, box-relative
    long charcounts[ROVITAB_MAX];   // UTF-8 characters of each name
};

// Rows for n names in a height of `room` with "M" `mheight` high: the row count and names per row.
void rovitab_choose_rows(long n, double room, double mheight, long* rows, long* perrow);

// 0, with the font and the names (atoms, freed with sysmem_freeptr) the caller owns; -1 on failure.
long rovitab_fill_tabrect(t_object* control, t_rect* rect, t_jfont** font, t_atom** names, t_rovitab_layout* layout);
void rovitab_calctabrects(t_object* control, t_jfont* font, t_rect* rect, t_atom* names, t_rovitab_layout* layout);
void rovitab_update_num_lines_attr_for_view(t_object* control, t_object* view, t_rovitab_layout* layout);

#endif
