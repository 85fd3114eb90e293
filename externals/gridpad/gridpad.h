// gridpad: a grid of cells, each a small value set by clicks, drags, dials and lists.
// Shared by the bundle's three sources: the record, the geometry and the cell writes.
#pragma once

#include "externals/glue/kel_boxattrs.h"

#include <cstdint>
#include <mutex>

struct t_cellpos {
    t_atom_long col, row;
};

struct t_gridpad {
    t_jbox box;
    int32_t mousestate;
    char active, onerow, onecolumn, onematrix, inactiveimage, clickedimage, imagemask, invisiblebkgnd, clickvalueset,
        dialmode;
    t_symbol *cellpict, *bkgndpict;
    short cellpath, bkgndpath;
    t_jsurface *cellimage, *bkgndimage;
    char cellprivate;   // the cell picture is this object's own copy, not the shared one
    t_jrgba bgcolor, color, elementcolor;
    t_atom_long columns, rows, cellwidth, cellheight, pitchx, pitchy, horizontalspacing, verticalspacing,
        horizontalmargin, verticalmargin, minwidth, minheight, numcells, clickvalue;
    unsigned char* values;
    unsigned char* disabled;
    t_atom_long range;
    t_cellpos clickedcell, currentcell;
    t_pt dialstart;
    t_atom_long pendingvalue;
    int32_t draglock;
    t_atom_long dialtracking;
    t_cellpos lastcell;
    void *leftoutlet, *rightoutlet;
    char autosize, scale, maskpending;
    // Every read and write of the two arrays, painting included, holds it: messages come
    // from the timer thread while the main thread resizes and paints.
    std::recursive_mutex* lock;
};

namespace gridpad {

using Guard = std::lock_guard<std::recursive_mutex>;

extern t_symbol *ps_modified, *ps_default, *ps_none, *ps_empty, *ps_imagemask;

inline bool nofile(t_symbol* s) { return !s || s == ps_default || s == ps_none || s == ps_empty; }

long imagerows(const t_gridpad* x);
void calcsizes(t_gridpad* x);
void natural(const t_gridpad* x, double* w, double* h);
void autosize(t_gridpad* x);
void modified(t_gridpad* x);
long gridpad_setcellvalue(t_gridpad* x, t_atom_long col, t_atom_long row, t_atom_long value, bool notify);
unsigned char cellvalue(t_gridpad* x, t_atom_long col, t_atom_long row);
void gridpad_outputcell(t_gridpad* x, t_atom_long col, t_atom_long row);

// gridpad_draw.cpp
void gridpad_dopicture(t_gridpad* x, t_symbol* s, long ac, t_atom* av, bool cell, bool anytype);
void gridpad_paint(t_gridpad* x, t_object* view);
long gridpad_oksize(t_gridpad* x, t_jbox* b, t_rect* r, t_symbol* which);
void gridpad_fileusage(t_gridpad* x, void* w);
void gridpad_updatepath(t_gridpad* x);
void freepictures(t_gridpad* x);
void applymask(t_gridpad* x);

// gridpad_mouse.cpp
bool gridpad_ptincell(t_gridpad* x, const t_rect* box, t_cellpos* cell, t_pt pt);
void gridpad_mousedown(t_gridpad* x, t_object* view, t_pt pt, long modifiers);
void gridpad_mousedrag(t_gridpad* x, t_object* view, t_pt pt, long modifiers);
void gridpad_mouseup(t_gridpad* x, t_object* view, t_pt pt, long modifiers);

} // namespace gridpad
