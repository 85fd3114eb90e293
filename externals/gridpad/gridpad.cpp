// gridpad: the class, its attributes and legacy arguments, the cell arrays and every
// message that reads or writes them, the value interface and presets.
#include "externals/gridpad/gridpad.h"

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "kernel/kel_binbuf.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace gridpad {
// Shared with the bundle's other sources through gridpad.h, where nofile compares them by address.
// They are null until gridpad_symbols_init has run.
t_symbol *ps_modified, *ps_default, *ps_none, *ps_empty, *ps_imagemask;
}

using namespace gridpad;

namespace {

t_class* s_gridpad;
t_symbol *ps_inc, *ps_dec, *ps_list, *ps_preset, *ps_range, *ps_dialtracking, *ps_importing;

// Enough for a 4,096 × 4,096 grid; a bigger product is refused before anything is allocated.
constexpr t_atom_long kMaxCells = t_atom_long(1) << 24;

const char* const kFormError = "lists must be of the form <col row value> <col row value>...";

// gensym gives one address per text, so the rest of the code compares symbols by pointer instead
// of by string. This has to run before an object is created, since gridpad_new puts ps_default in
// both picture names and looks up ps_range in its dictionary.
void gridpad_symbols_init() {
    ps_modified = gensym("modified");
    ps_default = gensym("<default>");
    ps_none = gensym("<none>");
    ps_empty = gensym("");
    ps_imagemask = gensym("imagemask");
    ps_inc = gensym("inc");
    ps_dec = gensym("dec");
    ps_list = gensym("list");
    ps_preset = gensym("_preset");
    ps_range = gensym("range");
    ps_dialtracking = gensym("dialtracking");
    ps_importing = gensym("gridpad_importing_old_patch");
}

void redraw(t_gridpad* x) { jbox_redraw(&x->box); }

// Resizes both arrays to columns × rows keeping their bytes in order; false (the grid
// unchanged) when the product is too large or cannot be allocated.
bool gridpad_reallocate(t_gridpad* x, t_atom_long columns, t_atom_long rows) {
    t_atom_long n = 0;
    // The overflow test comes first because n means nothing after an overflow. The product must
    // then lie between 1 and kMaxCells.
    if (__builtin_mul_overflow(columns, rows, &n) || n > kMaxCells || n < 1) {
        object_error((t_object*)x, "%lld columns by %lld rows is too many cells", (long long)columns, (long long)rows);
        return false;
    }
    // The lock is held from here until the counts are stored, so cellvalue on another thread can't
    // pair new counts with old arrays.
    Guard g(*x->lock);
    // A change of shape with the same product, such as 8 by 4 to 4 by 8, needs no allocation and
    // only swaps the counts below. On the first call both pointers are null and realloc acts as
    // malloc.
    if (n != x->numcells) {
        auto* v = static_cast<unsigned char*>(std::realloc(x->values, (size_t)n));
        if (!v) {
            object_error((t_object*)x, "%lld columns by %lld rows is too many cells", (long long)columns, (long long)rows);
            return false;
        }
        x->values = v;
        auto* d = static_cast<unsigned char*>(std::realloc(x->disabled, (size_t)n));
        if (!d) {
            // Keep the values array at its new size; only the cells both hold are used.
            object_error((t_object*)x, "%lld columns by %lld rows is too many cells", (long long)columns, (long long)rows);
            return false;
        }
        x->disabled = d;
        // numcells still holds the old size here, so only the added tail is zeroed: new cells
        // start at value 0 and enabled. On the first call numcells is 0 and the whole of both
        // arrays is cleared.
        if (n > x->numcells) {
            std::memset(x->values + x->numcells, 0, (size_t)(n - x->numcells));
            std::memset(x->disabled + x->numcells, 0, (size_t)(n - x->numcells));
        }
        x->numcells = n;
    }
    x->columns = columns;
    x->rows = rows;
    return true;
}

// Common path of the rows and columns setters. A count of 0 or less becomes 1. A refused size
// returns before the box is resized, while an unchanged count still resizes it if autosize is on.
t_kel_err gridpad_setattr_count(t_gridpad* x, bool rows, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    t_atom_long n = atom_getlong(av);
    if (n <= 0) n = 1;
    const t_atom_long cur = rows ? x->rows : x->columns;
    if (n != cur) {
        if (!x->values) {
            // Before the arrays exist (during creation) only the count is kept.
            (rows ? x->rows : x->columns) = n;
        } else if (!gridpad_reallocate(x, rows ? x->columns : n, rows ? n : x->rows)) {
            return 0;
        }
    }
    if (x->autosize) gridpad::autosize(x);
    return 0;
}

t_kel_err gridpad_setattr_rows(t_gridpad* x, void*, long ac, t_atom* av) { return gridpad_setattr_count(x, true, ac, av); }
t_kel_err gridpad_setattr_columns(t_gridpad* x, void*, long ac, t_atom* av) { return gridpad_setattr_count(x, false, ac, av); }

t_kel_err gridpad_setattr_autosize(t_gridpad* x, void*, long ac, t_atom* av) {
    if (ac >= 1 && av) x->autosize = atom_getlong(av) != 0 ? 1 : 0;
    // Called without an argument, this fits the box to the grid once and leaves the autosize flag
    // as it was; gridpad_new uses that for imported objects. The grow flags then follow the flag,
    // so the box can't be dragged larger while autosize rules its size.
    if (x->autosize || ac < 1 || !av) gridpad::autosize(x);
    x->box.nogrow = x->autosize ? 1 : 0;
    x->box.growboth = x->autosize ? 0 : 1;
    return 0;
}

t_kel_err gridpad_setattr_dialmode(t_gridpad* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    x->dialmode = atom_getlong(av) != 0 ? 1 : 0;
    // The tracking distance matters only to dials, so its attribute is disabled whenever dial mode
    // is off.
    object_attr_setdisabled(x, ps_dialtracking, x->dialmode ? 0 : 1);
    return 0;
}

t_kel_err gridpad_setattr_imagemask(t_gridpad* x, void*, long ac, t_atom* av) {
    // Without a loaded cell image the setting is ignored. With one, a changed value only raises
    // maskpending and leaves the image itself alone here.
    if (ac < 1 || !av || !x->cellimage) return 0;
    const char b = (char)(atom_getlong(av) & 0xff);
    if (b != x->imagemask) x->maskpending = 1;
    x->imagemask = b;
    return 0;
}

// A negative value means no click value: it is stored as -1 and the flag is cleared. Other values
// are held to the highest cell value, so with a range of 2 a click value of 5 becomes 1. The range
// must therefore be known before this runs.
t_kel_err gridpad_setattr_clickvalue(t_gridpad* x, void*, long ac, t_atom* av) {
    if (ac < 1 || !av) return 0;
    const t_atom_long v = atom_getlong(av);
    if (v < 0) {
        x->clickvalue = -1;
        x->clickvalueset = 0;
    } else {
        x->clickvalue = v < x->range - 1 ? v : x->range - 1;
        x->clickvalueset = 1;
    }
    return 0;
}

// Both picture setters call gridpad_dopicture directly with a null selector and the any-type flag
// set, unlike the picture messages, which go through defer.
t_kel_err gridpad_setattr_cellpict(t_gridpad* x, void*, long ac, t_atom* av) {
    gridpad_dopicture(x, nullptr, ac, av, true, true);
    return 0;
}
t_kel_err gridpad_setattr_bkgndpict(t_gridpad* x, void*, long ac, t_atom* av) {
    gridpad_dopicture(x, nullptr, ac, av, false, true);
    return 0;
}

// ---- writing and output ----

bool inside(const t_gridpad* x, t_atom_long c, t_atom_long r) { return c >= 0 && r >= 0 && c < x->columns && r < x->rows; }

// The row and column rules of lists: every other non-zero cell of the row, then of the column.
void listrules(t_gridpad* x, t_atom_long c, t_atom_long r, bool output) {
    if (x->onerow) {
        bool changed = false;
        for (t_atom_long i = 0; i < x->columns; ++i)
            if (i != c && cellvalue(x, i, r)) {
                changed |= gridpad_setcellvalue(x, i, r, 0, false) != 0;
                if (output) gridpad_outputcell(x, i, r);
            }
        if (changed) redraw(x);
    }
    if (x->onecolumn) {
        for (t_atom_long j = 0; j < x->rows; ++j)
            if (j != r && cellvalue(x, c, j)) {
                gridpad_setcellvalue(x, c, j, 0, false);
                if (output) gridpad_outputcell(x, c, j);
            }
    }
}

bool number(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }
// Fractions are cut toward zero, so 2.7 gives 2 and -0.5 gives 0. Symbols must be filtered out
// with number() first, because any type other than A_LONG is read as a float.
t_atom_long truncated(const t_atom* a) {
    return a->a_type == A_LONG ? a->a_w.w_long : (t_atom_long)std::trunc(a->a_w.w_float);
}

// Shared by the list and set messages and by gridpad_setvalueof. Triples are applied one at a
// time, so a form error met in the middle keeps the earlier writes and returns without the
// notification, while a bad coordinate or an unknown value symbol skips only its own triple.
void gridpad_triples(t_gridpad* x, long ac, t_atom* av, bool output, bool notify) {
    // The length is checked before anything is written, so an incomplete triple at the end rejects
    // the whole list. An empty list passes and only notifies.
    if (ac % 3 != 0) {
        object_error((t_object*)x, "%s", kFormError);
        return;
    }
    for (long i = 0; i + 2 < ac; i += 3) {
        if (!number(av + i) || !number(av + i + 1)) {
            object_error((t_object*)x, "%s", kFormError);
            return;
        }
        const t_atom_long c = truncated(av + i), r = truncated(av + i + 1);
        if (!inside(x, c, r)) {
            object_error((t_object*)x, "cell coordinate(s) out of range");
            continue;
        }
        const t_atom* va = av + i + 2;
        t_atom_long v = 0;
        if (va->a_type == A_SYM) {
            const t_atom_long cur = cellvalue(x, c, r);
            // inc and dec wrap around: with a range of 4, inc on 3 gives 0 and dec on 0 gives 3.
            if (va->a_w.w_sym == ps_inc) v = cur + 1 == x->range ? 0 : cur + 1;
            else if (va->a_w.w_sym == ps_dec) v = cur == 0 ? x->range - 1 : cur - 1;
            else {
                object_error((t_object*)x, "bad value symbol");
                continue;
            }
        } else if (number(va)) {
            v = truncated(va);
            // Numbers are clamped instead of wrapped: with a range of 4, 9 becomes 3 and -2
            // becomes 0. gridpad_setcellvalue would refuse such values outright.
            v = v < 0 ? 0 : v > x->range - 1 ? x->range - 1 : v;
        } else {
            object_error((t_object*)x, "%s", kFormError);
            return;
        }
        // The result is ignored on purpose of output: a cell that already holds the value is still
        // sent.
        gridpad_setcellvalue(x, c, r, v, false);
        redraw(x);
        if (output) gridpad_outputcell(x, c, r);
        // Turning a cell off must not clear others, so the one-cell rules apply to non-zero values
        // only.
        if (v == 0) continue;
        // One/matrix needs just the last lit cell, not a scan of the grid. With lastcell at 1 1,
        // the triple 3 2 1 sends 3 2 1 and then 1 1 0, and lastcell becomes 3 2. The row and
        // column rules are skipped in that case.
        if (x->onematrix && (x->lastcell.col != c || x->lastcell.row != r)) {
            gridpad_setcellvalue(x, x->lastcell.col, x->lastcell.row, 0, false);
            if (output) gridpad_outputcell(x, x->lastcell.col, x->lastcell.row);
            x->lastcell = {c, r};
            continue;
        }
        listrules(x, c, r, output);
    }
    if (notify) modified(x);
}

void gridpad_list(t_gridpad* x, t_symbol*, long ac, t_atom* av) { gridpad_triples(x, ac, av, true, true); }
// Same writes and notification as list, but nothing leaves the outlets, including the zeros from
// cells that the rules clear.
void gridpad_set(t_gridpad* x, t_symbol*, long ac, t_atom* av) { gridpad_triples(x, ac, av, false, true); }

// Sends one triple per cell, row by row, zeros included: an 8 by 4 grid gives 32 lists. The preset
// and value code walk column by column instead.
void gridpad_bang(t_gridpad* x) {
    for (t_atom_long r = 0; r < x->rows; ++r)
        for (t_atom_long c = 0; c < x->columns; ++c) gridpad_outputcell(x, c, r);
}

// One row or one column from the right outlet; a list message counts at most 32,767 atoms.
void gridpad_getline(t_gridpad* x, t_atom_long n, bool row) {
    const t_atom_long count = row ? x->columns : x->rows;
    if (n < 0 || n >= (row ? x->rows : x->columns)) return;
    // The outlet takes its count as a short, so a longer line has to be refused before the cast
    // below.
    if (count > 32767) {
        object_error((t_object*)x, "%s %lld holds more values than a list can carry", row ? "row" : "column", (long long)n);
        return;
    }
    std::vector<t_atom> a;
    try {
        a.resize((size_t)count);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (t_atom_long i = 0; i < count; ++i) atom_setlong(&a[(size_t)i], row ? cellvalue(x, i, n) : cellvalue(x, n, i));
    outlet_list(x->rightoutlet, nullptr, (short)count, a.data());
}

void gridpad_getrow(t_gridpad* x, t_atom_long n) { gridpad_getline(x, n, true); }
void gridpad_getcolumn(t_gridpad* x, t_atom_long n) { gridpad_getline(x, n, false); }

// Only cells that were on send their new 0. The redraw and the last notification happen even when
// the grid was already empty.
void gridpad_clear(t_gridpad* x) {
    for (t_atom_long r = 0; r < x->rows; ++r)
        for (t_atom_long c = 0; c < x->columns; ++c)
            if (cellvalue(x, c, r)) {
                gridpad_setcellvalue(x, c, r, 0, true);
                gridpad_outputcell(x, c, r);
            }
    redraw(x);
    modified(x);
}

// Changes only the disabled flags: cell values stay as they are, nothing is output and no modified
// notification is sent. The selector is passed along so that the error names the message actually
// used, as disable and disablecell share one method.
void gridpad_setdisabled(t_gridpad* x, t_symbol* s, long ac, t_atom* av, unsigned char flag) {
    if (ac % 2 != 0) {
        object_error((t_object*)x, "%s needs arguments of the form <col row> <col row>...", s->s_name);
        return;
    }
    bool any = false;
    {
        // One lock covers the whole list, so a reader holding the same lock sees either none or
        // all of its changes. It is released before the redraw is requested.
        Guard g(*x->lock);
        for (long i = 0; i + 1 < ac; i += 2) {
            const t_atom_long c = atom_getlong(av + i), r = atom_getlong(av + i + 1);
            // Pairs outside the grid are skipped without an error; the others in the list still
            // apply.
            if (!inside(x, c, r)) continue;
            x->disabled[r * x->columns + c] = flag;
            any = true;
        }
    }
    if (any) redraw(x);
}

void gridpad_enablecell(t_gridpad* x, t_symbol* s, long ac, t_atom* av) { gridpad_setdisabled(x, s, ac, av, 0); }
void gridpad_disablecell(t_gridpad* x, t_symbol* s, long ac, t_atom* av) { gridpad_setdisabled(x, s, ac, av, 1); }

// The preset buffer's record: messages of this object, its class, "list" and at most 84 triples.
void gridpad_preset(t_gridpad* x) {
    constexpr long kTriples = 84;
    std::vector<t_atom> a;
    try {
        a.resize(3 + 3 * (size_t)kTriples);
    } catch (const std::bad_alloc&) {
        object_error((t_object*)x, "couldn't allocate memory for preset");
        return;
    }
    // The buffer is found through the object bound to the _preset symbol. Both a null binding and
    // an invalid object end the message with an error.
    auto* buf = static_cast<t_binbuf*>(ps_preset->s_thing);
    if (!buf || !object_valid(buf)) {
        object_error((t_object*)x, "couldn't find buffer for preset data");
        return;
    }
    atom_setobj(&a[0], x);
    atom_setsym(&a[1], object_classname(x));
    atom_setsym(&a[2], ps_list);
    long k = 0;
    for (t_atom_long c = 0; c < x->columns; ++c)
        for (t_atom_long r = 0; r < x->rows; ++r) {
            t_atom* t = &a[3 + 3 * (size_t)k];
            atom_setlong(t, c);
            atom_setlong(t + 1, r);
            atom_setlong(t + 2, cellvalue(x, c, r));
            // A full record holds 3 + 3 * 84 = 255 atoms. The three header atoms stay in place and
            // only the triples are overwritten for the next record.
            if (++k == kTriples) {
                binbuf_insert(buf, nullptr, (short)(3 + 3 * k), a.data());
                k = 0;
            }
        }
    if (k) binbuf_insert(buf, nullptr, (short)(3 + 3 * k), a.data());
}

// ---- the value interface ----

t_kel_err gridpad_getvalueof(t_gridpad* x, long* ac, t_atom** av) {
    if (!ac || !av) return -1;
    std::vector<t_atom> list;
    try {
        list.reserve(3 * (size_t)x->numcells);
        for (t_atom_long c = 0; c < x->columns; ++c)
            for (t_atom_long r = 0; r < x->rows; ++r) {
                const unsigned char v = cellvalue(x, c, r);
                // With a range of 2 only lit cells are listed, since gridpad_setvalueof sets the
                // cells it finds no triple for to 0. Larger ranges list every cell.
                if (x->range == 2 && !v) continue;
                t_atom t[3];
                atom_setlong(t, c);
                atom_setlong(t + 1, r);
                atom_setlong(t + 2, v);
                list.insert(list.end(), t, t + 3);
            }
        // An all-zero grid is written as 0 0 0, because gridpad_setvalueof ignores an empty list
        // and would leave the old cells lit.
        if (list.empty()) {
            t_atom t[3];
            for (t_atom& e : t) atom_setlong(&e, 0);
            list.insert(list.end(), t, t + 3);
        }
    } catch (const std::bad_alloc&) {
        return -4;
    }
    char alloc = 0;
    // The size handed back is checked as well as the result, so the copy can't run past the array.
    if (atom_alloc_array((long)list.size(), ac, av, &alloc) != 0 || *ac < (long)list.size()) return -4;
    std::memcpy(*av, list.data(), list.size() * sizeof(t_atom));
    *ac = (long)list.size();
    return 0;
}

// Expands the list to one triple for every cell and passes it to gridpad_triples, which clears the
// cells the list leaves out. All cells are output, but no modified notification is sent. An empty
// list or one whose length isn't a multiple of 3 changes nothing.
t_kel_err gridpad_setvalueof(t_gridpad* x, long ac, t_atom* av) {
    if (ac <= 0 || ac % 3 != 0 || !av) return 0;
    std::vector<t_atom> full;
    try {
        full.resize(3 * (size_t)x->columns * (size_t)x->rows);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    long next = 0;
    bool inorder = true;
    size_t k = 0;
    for (t_atom_long c = 0; c < x->columns; ++c)
        for (t_atom_long r = 0; r < x->rows; ++r, k += 3) {
            t_atom_long v = 0;
            // On a 2 by 2 grid, 0 1 1 1 0 1 gives the values 0, 1, 1, 0 for cells 0 0, 0 1, 1 0
            // and 1 1. With the two triples swapped, 1 0 is taken, 0 1 then lies behind the walk,
            // and only cell 1 0 ends up lit.
            if (inorder && next + 2 < ac && atom_getlong(av + next) == c && atom_getlong(av + next + 1) == r) {
                v = atom_getlong(av + next + 2);
                next += 3;
            } else if (next + 2 < ac && (atom_getlong(av + next) < c || (atom_getlong(av + next) == c && atom_getlong(av + next + 1) < r))) {
                // A triple behind the walk is out of order: the rest of the grid becomes 0.
                inorder = false;
            }
            atom_setlong(&full[k], c);
            atom_setlong(&full[k + 1], r);
            atom_setlong(&full[k + 2], v);
        }
    gridpad_triples(x, (long)full.size(), full.data(), true, false);
    return 0;
}

// ---- the rest of the class ----

void gridpad_assist(t_gridpad*, void*, long io, long n, char* s) {
    if (io == 1) std::snprintf(s, 256, "bang Outputs All Cells, list Sets Cells");
    else if (n == 0) std::snprintf(s, 256, "Cell Value (Column, Row, Value)");
    else if (n == 1) std::snprintf(s, 256, "Row/Column Values As list");
}

// The last component of a legacy picture path, or nothing for the old default pictures.
void legacy_picture(t_dictionary* d, const char* key, const t_atom* a, const char* dflt) {
    t_symbol* s = atom_getsym(a);
    char folder[MAX_PATH_CHARS] = "", file[MAX_PATH_CHARS] = "";
    path_splitnames(s->s_name, folder, file);
    // When the split leaves no file name, the folder part is used. A default picture adds no
    // entry, so the attribute keeps its own default.
    const char* last = *file ? file : folder;
    if (!std::strcmp(last, dflt)) return;
    dictionary_appendsym(d, gensym(key), gensym(last));
}

// Turns a legacy argument list into dictionary entries that gridpad_new then reads like saved
// attributes. Each group is added only if the list is long enough for it, so shorter lists leave
// the later attributes at their defaults. Fewer than four arguments add nothing.
t_kel_err gridpad_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d || ac < 4 || !av) return 0;
    auto L = [av](long i) { return atom_getlong(av + i); };
    t_atom rect[4];
    for (int i = 0; i < 4; ++i) atom_setlong(rect + i, L(i));
    dictionary_appendatoms(d, gensym("patching_rect"), 4, rect);
    if (ac >= 5) legacy_picture(d, "cellpict", av + 4, "MatrixDefaultCell.pct");
    if (ac >= 6) legacy_picture(d, "bkgndpict", av + 5, "MatrixDefaultBkgnd.pct");
    if (ac >= 12) {
        dictionary_appendlong(d, gensym("columns"), L(10));
        dictionary_appendlong(d, gensym("rows"), L(11));
    }
    // Spacing is stored as a difference of two arguments: 20 in argument 12 and 16 in argument 8
    // give a horizontal spacing of 4.
    if (ac >= 13) dictionary_appendlong(d, gensym("horizontalspacing"), L(12) - L(8));
    if (ac >= 14) dictionary_appendlong(d, gensym("verticalspacing"), L(13) - L(9));
    if (ac >= 15) dictionary_appendlong(d, gensym("horizontalmargin"), L(14));
    if (ac >= 16) dictionary_appendlong(d, gensym("verticalmargin"), L(15));
    if (ac >= 17) {
        const t_atom_long bits = L(16);
        const struct {
            const char* name;
            int bit;
        } flags[] = {{"one/row", 0},       {"one/column", 1}, {"one/matrix", 2},     {"inactiveimage", 4},
                     {"clickedimage", 5},  {"imagemask", 6},  {"invisiblebkgnd", 8}, {"dialmode", 10}};
        // Each flag is written even when its bit is 0, because inactiveimage and clickedimage
        // default to 1 and would otherwise stay on. A bits value of 5 turns on one/row and
        // one/matrix and turns the other six off.
        for (const auto& f : flags) dictionary_appendlong(d, gensym(f.name), (bits >> f.bit) & 1);
    }
    if (ac >= 18) dictionary_appendlong(d, ps_range, L(17));
    // Tells gridpad_new that these entries came from legacy arguments, so that it fits the box to
    // the grid once.
    dictionary_appendlong(d, ps_importing, 1);
    return 0;
}

// The picture messages load on the main thread: at once there, else queued for it.
template <bool Cell, bool AnyType> void gridpad_deferpicture(t_gridpad* x, t_symbol* s, long ac, t_atom* av) {
    defer(x, (method) + [](t_gridpad* o, t_symbol* sel, long n, t_atom* a) { gridpad_dopicture(o, sel, n, a, Cell, AnyType); },
          s, (short)ac, av);
}

// The order matters: the lock exists before anything can touch the cells, the defaults are set
// before saved attributes replace them, and the arrays are allocated only once the final counts
// are known.
void* gridpad_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = static_cast<t_gridpad*>(object_alloc(s_gridpad));
    if (!x) return nullptr;
    x->lock = new (std::nothrow) std::recursive_mutex;
    if (!x->lock || jbox_new(&x->box, 79, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->values = nullptr;   // the counts alone until the attributes are applied
    x->disabled = nullptr;
    // The attribute defaults; saved attributes replace them below.
    x->columns = 8;
    x->rows = 4;
    x->numcells = 0;
    x->currentcell = {-1, -1};
    x->cellpict = x->bkgndpict = ps_default;
    x->active = 1;
    x->inactiveimage = x->clickedimage = 1;
    x->scale = 1;
    x->range = 2;
    x->clickvalue = -1;
    x->horizontalmargin = x->verticalmargin = 1;
    x->cellwidth = x->cellheight = 16;
    object_attr_setdisabled(x, ps_imagemask, 1);
    // The right outlet is made before the left one. gridpad_assist numbers the left, which carries
    // the cell triples, as 0.
    x->rightoutlet = listout(x);
    x->leftoutlet = listout(x);
    x->clickvalueset = 0;
    t_atom_long range = 0;
    // The range is read ahead of the other attributes because the click value setter clamps to it
    // and calcsizes divides by it, in whatever order the dictionary lists them. The limit of 256
    // lets the highest value, 255, fit an unsigned char.
    if (dictionary_getlong(d, ps_range, &range) == 0) x->range = range < 2 ? 2 : range > 256 ? 256 : range;
    attr_dictionary_process(x, d);
    const t_atom_long cols = x->columns, rows = x->rows;
    x->columns = x->rows = 1;
    // A refused size falls back to a single cell: 5,000 by 5,000 is 25,000,000 cells, above the
    // limit of 16,777,216. Creation fails only if one cell can't be allocated either.
    if (!gridpad_reallocate(x, cols, rows) && !gridpad_reallocate(x, 1, 1)) {
        object_free(x);
        return nullptr;
    }
    calcsizes(x);
    // A box placed without a size of its own is the class's 130 by 66.
    if (!dictionary_hasentry(d, gensym("patching_rect")) && !dictionary_hasentry(d, gensym("rect")) &&
        x->box.patching_rect.width <= 0 && x->box.patching_rect.height <= 0) {
        x->box.patching_rect.width = 130;
        x->box.patching_rect.height = 66;
    }
    jbox_ready(&x->box);
    t_atom_long importing = 0;
    if (dictionary_getlong(d, ps_importing, &importing) == 0 && importing) gridpad_setattr_autosize(x, nullptr, 0, nullptr);
    return x;
}

// The lock is deleted last, after the arrays it guards. free and delete accept null, which covers
// an object whose creation stopped before the arrays were made.
void gridpad_free(t_gridpad* x) {
    freepictures(x);
    jbox_free(&x->box);
    std::free(x->values);
    std::free(x->disabled);
    delete x->lock;
}

// Categories reach every attribute added while they hold; the attribute objects stay with the class.
void sticky(t_class* c, const char* category) {
    // The previous category is cleared first, so each call ends one group of attributes and starts
    // the next.
    class_sticky_clear(c, gensym("sticky_attr"), gensym("category"));
    t_atom a;
    atom_setsym(&a, gensym_tr(category));
    t_attr* cat = attribute_new_atoms("category", gensym("symbol"), 0, 1, &a);
    class_sticky(c, gensym("sticky_attr"), gensym("category"), (t_object*)cat);
}

void gridpad_initclass() {
    using namespace kelbox;
    t_class* c = class_new("gridpad", (method)gridpad_new, (method)gridpad_free, (long)sizeof(t_gridpad), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    class_addmethod(c, (method)gridpad_bang, "bang", 0);
    class_addmethod(c, (method)gridpad_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_getrow, "getrow", A_LONG, 0);
    class_addmethod(c, (method)gridpad_getcolumn, "getcolumn", A_LONG, 0);
    class_addmethod(c, (method)gridpad_clear, "clear", 0);
    class_addmethod(c, (method)gridpad_preset, "preset", 0);
    class_addmethod(c, (method)gridpad_enablecell, "enablecell", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_disablecell, "disablecell", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_disablecell, "disable", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_deferpicture<true, false>, "cellpicture", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_deferpicture<true, true>, "readanycell", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_deferpicture<false, false>, "bkgndpicture", A_GIMME, 0);
    class_addmethod(c, (method)gridpad_deferpicture<false, true>, "readanybkgnd", A_GIMME, 0);
    class_addmethod(c, (method)gridpad::gridpad_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)gridpad::gridpad_mousedown, "mousedown", A_CANT, 0);
    class_addmethod(c, (method)gridpad::gridpad_mousedrag, "mousedrag", A_CANT, 0);
    class_addmethod(c, (method)gridpad::gridpad_mouseup, "mouseup", A_CANT, 0);
    class_addmethod(c, (method)jbox_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)gridpad_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)gridpad_getvalueof, "getvalueof", A_CANT, 0);
    class_addmethod(c, (method)gridpad_setvalueof, "setvalueof", A_CANT, 0);
    class_addmethod(c, (method)gridpad::gridpad_fileusage, "fileusage", A_CANT, 0);
    class_addmethod(c, (method)gridpad::gridpad_updatepath, "updatepath", A_CANT, 0);
    class_addmethod(c, (method)gridpad::gridpad_oksize, "oksize", A_CANT, 0);
    class_addmethod(c, (method)gridpad_stdargs, "stdargs", A_CANT, 0);

// Attributes reach their fields by byte offset, so the type named in each call has to suit the
// field, such as char for autosize and atom_long for rows.
#define OFF(f) (long)offsetof(t_gridpad, f)
    const unsigned SPB = SAVE | PAINT | BASIC, SP = SAVE | PAINT;
    sticky(c, "Behavior");
    add(c, "rows", "atom_long", OFF(rows), "Number of Rows", "4", SPB, (method)gridpad_setattr_rows);
    add(c, "columns", "atom_long", OFF(columns), "Number of Columns", "8", SPB, (method)gridpad_setattr_columns);
    add(c, "autosize", "char", OFF(autosize), "Autosize to Rows & Columns", "0", SPB, (method)gridpad_setattr_autosize);
    style(c, "autosize", "onoff");
    add(c, "scale", "char", OFF(scale), "Scale When Resized", "1", SP);
    add(c, "one/row", "char", OFF(onerow), "One Non-Zero Cell Per Row", "0", SP);
    add(c, "one/column", "char", OFF(onecolumn), "One Non-Zero Cell Per Column", "0", SP);
    add(c, "one/matrix", "char", OFF(onematrix), "One Non-Zero Cell Per Matrix", "0", SP);
    add(c, "dialmode", "char", OFF(dialmode), "Dial Mode", "0", SP, (method)gridpad_setattr_dialmode);
    clip(add(c, "dialtracking", "long", OFF(dialtracking), "Dial Tracking Distance", "0", SP), 0, 0, false);
    sticky(c, "Image");
    add(c, "cellpict", "symbol", OFF(cellpict), "Cell Image File", "<default>", SPB, (method)gridpad_setattr_cellpict);
    style(c, "cellpict", "imagefile");
    add(c, "bkgndpict", "symbol", OFF(bkgndpict), "Background Image File", "<default>", SPB, (method)gridpad_setattr_bkgndpict);
    style(c, "bkgndpict", "imagefile");
    add(c, "clickedimage", "char", OFF(clickedimage), "Has Clicked Image", "1", SP);
    add(c, "imagemask", "char", OFF(imagemask), "Has Image Mask", "0", SP, (method)gridpad_setattr_imagemask);
    add(c, "inactiveimage", "char", OFF(inactiveimage), "Has Inactive Image", "1", SP);
    sticky(c, "Appearance");
    add(c, "active", "char", OFF(active), "Enabled", "1", SP);
    category(c, "active", "Appearance");
    add(c, "invisiblebkgnd", "char", OFF(invisiblebkgnd), "Invisible Background", "0", SP);
    clip(add(c, "horizontalspacing", "atom_long", OFF(horizontalspacing), "Horizontal Spacing", "0", SP), 0, 500);
    clip(add(c, "verticalspacing", "atom_long", OFF(verticalspacing), "Vertical Spacing", "0", SP), 0, 500);
    clip(add(c, "horizontalmargin", "atom_long", OFF(horizontalmargin), "Horizontal Margin", "1", SP), 0, 500);
    clip(add(c, "verticalmargin", "atom_long", OFF(verticalmargin), "Vertical Margin", "1", SP), 0, 500);
    sticky(c, "Value");
    // The same limits as in gridpad_new, needed again here because the range can change after
    // creation.
    clip(add(c, "range", "atom_long", OFF(range), "Cell Range", "2", SP), 2, 256);
    add(c, "clickvalue", "atom_long", OFF(clickvalue), "Click Value", "-1", PAINT, (method)gridpad_setattr_clickvalue);
    class_sticky_clear(c, gensym("sticky_attr"), gensym("category"));
    sticky(c, "Color");
    colour(c, "bgcolor", OFF(bgcolor), "Background Color", "rect_fill", nullptr, nullptr);
    colour(c, "color", OFF(color), "Cell Color On", "circle_fill", nullptr, nullptr);
    colour(c, "elementcolor", OFF(elementcolor), "Cell Color Off", "circle_fill", nullptr, nullptr);
    class_sticky_clear(c, gensym("sticky_attr"), gensym("category"));
#undef OFF
    for (const char* n : {"scale", "one/row", "one/column", "one/matrix", "dialmode", "clickedimage", "imagemask",
                          "inactiveimage", "active", "invisiblebkgnd"})
        style(c, n, "onoff");
    for (const char* n : {"bgcolor", "color", "elementcolor", "style"})
        class_attr_addattr_format(c, n, "introduced", gensym("symbol"), 0, "s", gensym_tr("7.0.0"));
    // Matches the size gridpad_new gives a box that has none of its own.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 130. 66.");
    class_register(gensym("box"), c);
    t_atom a;
    atom_setlong(&a, 3);
    class_parameter_setinfo(c, 1, 1, &a);
    class_parameter_setinfo(c, 2, 1, &a);
    s_gridpad = c;
}

} // namespace

namespace gridpad {

// The picture has one row of cells for the normal state and one each for the clicked and inactive
// states if present; a mask doubles that. The defaults give 3 rows, or 6 with a mask.
long imagerows(const t_gridpad* x) { return (1 + (x->clickedimage ? 1 : 0) + (x->inactiveimage ? 1 : 0)) * (x->imagemask ? 2 : 1); }

// A cell picture holds one column per value and imagerows rows. With a range of 2 and the default
// 3 rows, a 32 by 48 picture gives 16 by 16 cells; remainders are dropped. The pitch adds the
// spacing, so this must run again after a change to the picture, range or spacing.
void calcsizes(t_gridpad* x) {
    if (x->cellimage) {
        const long w = jgraphics_image_surface_get_width(x->cellimage), h = jgraphics_image_surface_get_height(x->cellimage);
        x->cellwidth = w / (x->range < 1 ? 1 : x->range);
        x->cellheight = h / imagerows(x);
    } else {
        x->cellwidth = x->cellheight = 16;
    }
    x->pitchx = x->cellwidth + x->horizontalspacing;
    x->pitchy = x->cellheight + x->verticalspacing;
}

// Uses the pitch that calcsizes last stored. The default grid gives 8 * 16 + 2 * 1 = 130 wide and
// 4 * 16 + 2 * 1 = 66 high.
void natural(const t_gridpad* x, double* w, double* h) {
    *w = (double)x->columns * (double)x->pitchx + 2.0 * (double)x->horizontalmargin;
    *h = (double)x->rows * (double)x->pitchy + 2.0 * (double)x->verticalmargin;
}

void autosize(t_gridpad* x) {
    calcsizes(x);
    double w = 0, h = 0;
    natural(x, &w, &h);
    jbox_set_size(&x->box, w, h);
}

void modified(t_gridpad* x) { object_notify(x, ps_modified, nullptr); }

// The bounds test and the read share one lock, so a resize can't come between them. Callers may
// already hold it, as the mutex is recursive. Cells outside the grid read as 0.
unsigned char cellvalue(t_gridpad* x, t_atom_long col, t_atom_long row) {
    Guard g(*x->lock);
    if (col < 0 || row < 0 || col >= x->columns || row >= x->rows || !x->values) return 0;
    return x->values[row * x->columns + col];
}

// Returns 1 only when the stored value really changed. Values outside the range are refused, not
// clamped, and an unchanged value returns 0 without a notification.
long gridpad_setcellvalue(t_gridpad* x, t_atom_long col, t_atom_long row, t_atom_long value, bool notify) {
    {
        Guard g(*x->lock);
        if (value < 0 || col < 0 || row < 0 || value >= x->range || col >= x->columns || row >= x->rows || !x->values)
            return 0;
        unsigned char& v = x->values[row * x->columns + col];
        if (v == (unsigned char)value) return 0;
        v = (unsigned char)value;
    }
    // Sent after the guard's block has ended, so this call doesn't hold the lock while listeners
    // react.
    if (notify) modified(x);
    return 1;
}

// The value is read at the moment of sending, so callers write the cell first and then call this.
// Negative coordinates, such as the -1 -1 that gridpad_new puts in currentcell, send nothing.
void gridpad_outputcell(t_gridpad* x, t_atom_long col, t_atom_long row) {
    if (col < 0 || row < 0) return;
    t_atom a[3];
    atom_setlong(a, col);
    atom_setlong(a + 1, row);
    atom_setlong(a + 2, cellvalue(x, col, row));
    outlet_list(x->leftoutlet, nullptr, 3, a);
}

} // namespace gridpad

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    // Checked first, so that on an ABI mismatch no symbols are interned and no class is
    // registered.
    if (!common_symbols_init()) {
        error("gridpad: built for another kernel");
        return;
    }
    jpatcher_syms_init();
    gridpad_symbols_init();
    gridpad_initclass();
}
