// gridpad: the hit test, presses, drags and releases, the one-of rules of the mouse and dials.
#include "externals/gridpad/gridpad.h"

#include "ui/view/kel_patcherview.h"

#include <cmath>
#include <cstdlib>

namespace gridpad {

namespace {

void redraw(t_gridpad* x) { jbox_redraw(&x->box); }

bool same(const t_cellpos& a, const t_cellpos& b) { return a.col == b.col && a.row == b.row; }

// Writes the pending value with notification and sends the cell when it changed.
void commit(t_gridpad* x, const t_cellpos& c, t_atom_long value) {
    if (gridpad_setcellvalue(x, c.col, c.row, value, true)) {
        gridpad_outputcell(x, c.col, c.row);
        redraw(x);
    }
}

// Only the first other non-zero cell is cleared, unlike the rules of lists.
void gridpad_handleOneOfModes(t_gridpad* x) {
    // Setting a cell to 0 can't break a one-of rule, so no other cell is touched.
    if (x->pendingvalue == 0) return;
    const t_cellpos cur = x->currentcell;
    // The rule for the whole matrix takes precedence over those for rows and columns. It remembers
    // the last cell instead of searching the grid.
    if (x->onematrix) {
        const t_cellpos l = x->lastcell;
        // The remembered cell may lie outside a grid that has since become smaller, hence the
        // range checks.
        if (!same(l, cur) && l.col >= 0 && l.row >= 0 && l.col < x->columns && l.row < x->rows && cellvalue(x, l.col, l.row))
            commit(x, l, 0);
        x->lastcell = cur;
        return;
    }
    if (x->onerow)
        for (t_atom_long i = 0; i < x->columns; ++i)
            if (i != cur.col && cellvalue(x, i, cur.row)) {
                commit(x, t_cellpos{i, cur.row}, 0);
                // With a row of 0 1 0 1 and a press in column 0, column 1 is cleared and column 3
                // stays. If both rules are on, the column search below still runs.
                break;
            }
    if (x->onecolumn)
        for (t_atom_long j = 0; j < x->rows; ++j)
            if (j != cur.row && cellvalue(x, cur.col, j)) {
                commit(x, t_cellpos{cur.col, j}, 0);
                break;
            }
}

void gridpad_dialdrag(t_gridpad* x, t_pt pt) {
    const double dx = pt.x - x->dialstart.x, dy = pt.y - x->dialstart.y;
    // The longer axis decides, and a tie goes to the vertical one. Right and up raise the value;
    // dy is negated because y grows downward.
    const double move = std::fabs(dy) < std::fabs(dx) ? dx : -dy;
    const t_atom_long n = (t_atom_long)std::trunc(move);
    if (std::llabs(n) >= x->dialtracking) {
        // dialtracking is the travel in pixels for one step: with 4, a move of 10 gives 2 steps.
        // With 0, each pixel is a step.
        const t_atom_long step = x->dialtracking ? n / x->dialtracking : n;
        const t_cellpos c = x->currentcell;
        if (gridpad_setcellvalue(x, c.col, c.row, cellvalue(x, c.col, c.row) + step, true)) {
            // In dial mode a drag doesn't move the current cell, so this is the cell that was just
            // set.
            gridpad_outputcell(x, x->clickedcell.col, x->clickedcell.row);
            redraw(x);
        }
        // The start moves even if the value didn't change, and the remainder of the division is
        // dropped. Turning back after pushing against a limit therefore counts from here.
        x->dialstart = pt;
    }
    x->mousestate = 0;
}

} // namespace

// The cell is written just on a hit. The pointer goes from box to natural coordinates, then to a
// column and row, then through the tests for gaps and disabled cells.
bool gridpad_ptincell(t_gridpad* x, const t_rect* box, t_cellpos* cell, t_pt pt) {
    double px = pt.x, py = pt.y;
    if (x->scale) {
        calcsizes(x);
        double W = 0, H = 0;
        natural(x, &W, &H);
        if ((W != box->width || H != box->height) && box->width > 0 && box->height > 0) {
            t_jmatrix m;
            // The inverse of the stretch in gridpad_paint: with a natural width of 200 in a box of
            // 300, x = 150 becomes 100.
            jgraphics_matrix_init_scale(&m, W != box->width ? W / box->width : 1, H != box->height ? H / box->height : 1);
            jgraphics_matrix_transform_point(&m, &px, &py);
        }
    }
    // A zero pitch (cells of no size) is a miss rather than a division by zero.
    if (x->pitchx <= 0 || x->pitchy <= 0) return false;
    const double xx = px - (double)x->horizontalmargin, yy = py - (double)x->verticalmargin;
    const double fc = std::trunc(xx / (double)x->pitchx), fr = std::trunc(yy / (double)x->pitchy);
    // The comparison is made on doubles before the conversion, and its negated form also turns
    // away a NaN.
    if (!(fc >= 0 && fc < (double)x->columns && fr >= 0 && fr < (double)x->rows)) return false;
    const auto c = (t_atom_long)fc, r = (t_atom_long)fr;
    // The gap between cells is a miss: with a pitch of 20 and a cell width of 16, 37 falls in
    // column 1, whose cell ends at 36.
    if (!(xx < (double)(c * x->pitchx + x->cellwidth)) || !(yy < (double)(r * x->pitchy + x->cellheight))) return false;
    {
        Guard g(*x->lock);
        if (!x->disabled || x->disabled[r * x->columns + c]) return false;
    }
    *cell = {c, r};
    return true;
}

void gridpad_mousedown(t_gridpad* x, t_object* view, t_pt pt, long modifiers) {
    t_rect box{};
    t_cellpos cell{};
    if (!x->active || jbox_get_rect_for_view(&x->box, view, &box) != 0 || !gridpad_ptincell(x, &box, &cell, pt)) return;
    x->clickedcell = x->currentcell = cell;
    const t_atom_long v = cellvalue(x, cell.col, cell.row);
    // A set click value wins; a dial starts from its present value; otherwise the value steps on
    // and wraps, so with a range of 3 a 2 becomes 0.
    if (x->clickvalueset) x->pendingvalue = x->clickvalue;
    else if (x->dialmode) x->pendingvalue = v;
    else x->pendingvalue = (v + 1) % (x->range > 0 ? x->range : 1);
    // draglock is 0 for free drags, 1 while waiting for a direction, 2 when held to the clicked
    // row and 3 when held to the clicked column.
    x->draglock = (modifiers & 2) ? 1 : 0;
    // mousestate is 0 at rest, 1 while a cell is held and 2 after the pointer has left the cells
    // it may reach.
    x->mousestate = 1;
    gridpad_handleOneOfModes(x);
    if (x->dialmode) {
        x->dialstart = pt;
        if (x->clickedimage) redraw(x);
        return;
    }
    // With a clicked row in the picture the cell is first shown pressed, and its value is written
    // when the pointer leaves it or the button is released.
    if (!x->clickedimage) commit(x, cell, x->pendingvalue);
    else redraw(x);
}

void gridpad_mousedrag(t_gridpad* x, t_object* view, t_pt pt, long) {
    if (x->dialmode) {
        if (x->currentcell.col >= 0) gridpad_dialdrag(x, pt);
        return;
    }
    if (x->mousestate == 0) return;
    t_rect box{};
    t_cellpos cell{};
    bool in = jbox_get_rect_for_view(&x->box, view, &box) == 0 && gridpad_ptincell(x, &box, &cell, pt);
    if (in) {
        if (x->draglock == 3) in = cell.col == x->clickedcell.col;
        else if (x->draglock == 2) in = cell.row == x->clickedcell.row;
        else if (x->draglock == 1) {
            // The column is compared first, so a diagonal first step locks to the row.
            if (cell.col != x->clickedcell.col) x->draglock = 2;
            else if (cell.row != x->clickedcell.row) x->draglock = 3;
        }
    }
    // The cell left behind was written on leaving, so coming back just takes up the new cell.
    if (x->mousestate == 2) {
        if (in) {
            x->currentcell = cell;
            gridpad_handleOneOfModes(x);
            x->mousestate = 1;
        }
        return;
    }
    if (in && same(cell, x->currentcell)) return;
    // Leaving a cell writes it before the current cell moves on; one already written at the press
    // has the value and sends nothing.
    commit(x, x->currentcell, x->pendingvalue);
    if (in) {
        x->currentcell = cell;
        if (x->pendingvalue != 0 && cellvalue(x, cell.col, cell.row) != x->pendingvalue) redraw(x);
        gridpad_handleOneOfModes(x);
    } else {
        x->mousestate = 2;
    }
}

void gridpad_mouseup(t_gridpad* x, t_object*, t_pt, long) {
    if (x->dialmode) {
        x->currentcell = {-1, -1};
        if (x->clickedimage) redraw(x);
        return;
    }
    if (x->mousestate == 1 || x->mousestate == 2) {
        // Has to come before the current cell is reset below, since that is the cell being
        // written.
        commit(x, x->currentcell, x->pendingvalue);
        redraw(x);
    }
    x->currentcell = {-1, -1};
    x->mousestate = 0;
}

} // namespace gridpad
