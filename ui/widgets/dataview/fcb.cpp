// "fcb": a grid of numbers shown in a table view, each cell a double, one cell selected.
// Messages set cells, grow the grid and output a cell; the box is its model's client.
#include "ui/widgets/dataview/kel_dataview.h"

#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The box comes first, so that a pointer to the object is also a pointer to its box. The two
// arrays have rows * columns elements and are replaced together with the two counts.
struct t_fcb {
    t_jbox box;
    void* outlet;
    t_jdataview* model;
    int rows;
    int columns;
    // Stored row after row: cell (r, c) is at r * columns + c, so with 10 columns cell (2, 3) is
    // element 23.
    double* values;
    // One flag per cell, laid out like the values; select_cell leaves a single flag set.
    char* selected;
};

t_class* s_fcb_class = nullptr;

// Row references are 1..rows; row r of the arrays is reference r + 1.
void* rowref(long r) { return (void*)(intptr_t)(r + 1); }
// A null reference becomes -1, which in_grid turns down.
long rowof(void* ref) { return (long)(intptr_t)ref - 1; }
// Reads the index back from the names add_column makes: for "c 12" it skips the first character,
// strtol skips the space and 12 is left. A name without a number gives -1, which is outside the
// grid.
long columnof(t_symbol* colname) {
    if (!colname || !colname->s_name[0]) return -1;
    char* end = nullptr;
    long n = std::strtol(colname->s_name + 1, &end, 10);
    return end == colname->s_name + 1 ? -1 : n;
}
bool in_grid(t_fcb* x, long r, long c) { return r >= 0 && r < x->rows && c >= 0 && c < x->columns; }

// Both arrays are obtained before anything is changed, so on failure the old grid stays whole.
// There is no error result: callers compare the row or column count before and after. Cells that
// are new start as 0 and unselected.
void fcb_reallocate(t_fcb* x, int rows, int columns) {
    auto* values = (double*)sysmem_newptrclear((long)(sizeof(double) * (size_t)rows * (size_t)columns));
    auto* selected = (char*)sysmem_newptrclear((long)((size_t)rows * (size_t)columns));
    if (!values || !selected) {
        if (values) sysmem_freeptr(values);
        if (selected) sysmem_freeptr(selected);
        return;
    }
    for (int r = 0; r < rows && r < x->rows; ++r)
        for (int c = 0; c < columns && c < x->columns; ++c) {
            // The two sides use different row lengths: when 10 columns become 11, cell (2, 3)
            // moves from element 23 to element 25. A plain block copy would shift every row after
            // the first.
            values[r * columns + c] = x->values[r * x->columns + c];
            selected[r * columns + c] = x->selected[r * x->columns + c];
        }
    if (x->values) sysmem_freeptr(x->values);
    if (x->selected) sysmem_freeptr(x->selected);
    x->values = values;
    x->selected = selected;
    x->rows = rows;
    x->columns = columns;
}

// The index is part of the column's name, because the name is what the model hands back in its
// callbacks and columnof has to recover the index from it.
void add_column(t_fcb* x, long n) {
    char name[32];
    std::snprintf(name, sizeof name, "c %ld", n);
    t_jcolumn* c = jdataview_addcolumn(x->model, gensym(name), nullptr);
    if (!c) return;
    jcolumn_setlabel(c, gensym(name));
    jcolumn_setsortable(c, 0);
    jcolumn_sethideable(c, 0);
    jcolumn_setdraggable(c, 0);
    // Edits made in the table come back as this message, so the name must match the one
    // fcb_setcellvalue is registered under.
    jcolumn_setvaluemsg(c, gensym("setcellvalue"), nullptr, nullptr);
}

// Selects one cell alone; the rows that change look are redrawn.
void select_cell(t_fcb* x, long r, long c) {
    // The caller must have checked r and c with in_grid; the write below does not test them.
    long n = (long)x->rows * x->columns;
    for (long i = 0; i < n; ++i)
        if (x->selected[i]) {
            x->selected[i] = 0;
            // i / columns is the row of the flag: element 37 of a 10-column grid is in row 3. The
            // target row is left out here since it is redrawn once at the end.
            if (i / x->columns != r) jdataview_redrawrow(x->model, rowref(i / x->columns));
        }
    x->selected[r * x->columns + c] = 1;
    jdataview_redrawrow(x->model, rowref(r));
}

// Indices must be integer atoms: a message such as "1. 2 5" is ignored, not rounded. Values may be
// of either kind.
bool is_index(const t_atom& a) { return a.a_type == A_LONG; }
bool is_number(const t_atom& a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

// Takes row, column and value, counted from 0: "2 3 7.5" writes element 23 of a 10-column grid. A
// malformed message or a cell outside the grid is dropped silently, and the selection does not
// move.
void fcb_setcell(t_fcb* x, t_symbol*, long ac, t_atom* av) {
    if (ac != 3 || !av || !is_index(av[0]) || !is_index(av[1]) || !is_number(av[2])) return;
    long r = (long)atom_getlong(av), c = (long)atom_getlong(av + 1);
    if (!in_grid(x, r, c)) return;
    x->values[r * x->columns + c] = atom_getfloat(av + 2);
    jdataview_redrawrow(x->model, rowref(r));
}

// Three items set a cell, two select it and send it out. In the starting grid "2 3" outputs 2, 3
// and 26.
void fcb_list(t_fcb* x, t_symbol* s, long ac, t_atom* av) {
    if (ac == 3) {
        fcb_setcell(x, s, ac, av);
        return;
    }
    if (ac != 2 || !av || !is_index(av[0]) || !is_index(av[1])) return;
    long r = (long)atom_getlong(av), c = (long)atom_getlong(av + 1);
    if (!in_grid(x, r, c)) return;
    t_atom out[3];
    atom_setlong(out, r);
    atom_setlong(out + 1, c);
    atom_setfloat(out + 2, x->values[r * x->columns + c]);
    select_cell(x, r, c);
    // Sent last, after the selection is settled: whatever is connected may send a message straight
    // back to this object.
    outlet_list(x->outlet, nullptr, 3, out);
}

void fcb_addrow(t_fcb* x) {
    int before = x->rows;
    fcb_reallocate(x, x->rows + 1, x->columns);
    // An unchanged count means the allocation failed, and the model must not get a row without
    // cells. Growing from 10 rows to 11 adds reference 11.
    if (x->rows != before) jdataview_addrow(x->model, rowref(x->rows - 1));
}

void fcb_addcolumn(t_fcb* x) {
    int before = x->columns;
    fcb_reallocate(x, x->rows, x->columns + 1);
    // The old count is the index of the new column: the eleventh one is "c 10".
    if (x->columns != before) add_column(x, before);
}

void fcb_nothing_long(t_fcb*, long) {}
void fcb_bang(t_fcb*) {}

void fcb_setscroll(t_fcb* x, long vertical, long horizontal) {
    jdataview_setscrollvisible(x->model, vertical, horizontal);
    post("scroller call succeeded");
}

// ---- what the model asks of its client ----

void* fcb_getcelltext(t_fcb* x, t_symbol* colname, void* row, char* text, long maxlen) {
    // A cell outside the grid leaves the text as the model passed it. Values show two decimals, so
    // 26 reads "26.00".
    long r = rowof(row), c = columnof(colname);
    if (text && maxlen > 0 && in_grid(x, r, c)) std::snprintf(text, (size_t)maxlen, "%.2f", x->values[r * x->columns + c]);
    return nullptr;
}

void* fcb_setcellvalue(t_fcb* x, t_symbol* colname, void* row, long argc, t_atom* argv) {
    long r = rowof(row), c = columnof(colname);
    // Only a float atom is taken; with any other type the cell keeps its value.
    if (argc > 0 && argv && argv[0].a_type == A_FLOAT && in_grid(x, r, c))
        x->values[r * x->columns + c] = atom_getfloat(argv);
    return nullptr;
}

void* fcb_getcellvalue(t_fcb*, t_symbol*, void*, long* argc, t_atom* argv) {
    if (!argc || *argc < 1 || !argv) return nullptr;
    atom_setlong(argv, 0);
    *argc = 1;
    return nullptr;
}

void* fcb_getcellcolor(t_fcb* x, t_symbol* colname, void* row, long, t_jrgba* color) {
    if (!color) return nullptr;
    long r = rowof(row), c = columnof(colname);
    // Selection overrides the pattern. Otherwise odd column indices get 0.1 less red: in the first
    // row column 0 is (1, 1, 1) and column 1 is (0.9, 1, 1).
    if (in_grid(x, r, c) && x->selected[r * x->columns + c]) {
        *color = {0.67, 0.67, 0.67, 1};
        return nullptr;
    }
    // Rows counted from 1: odd rows white, even rows grey.
    double g = ((r + 1) % 2) ? 1.0 : 0.8;
    *color = {(c % 2) ? g - 0.1 : g, g, g, 1};
    return nullptr;
}

void* fcb_selected(t_fcb* x, t_symbol* colname, void* row) {
    long r = rowof(row), c = columnof(colname);
    // A cell that is already selected needs no redraw. Selecting in the table sends nothing to the
    // outlet; fcb_list does that.
    if (!in_grid(x, r, c) || x->selected[r * x->columns + c]) return nullptr;
    select_cell(x, r, c);
    return nullptr;
}

void* fcb_newpatcherview(t_fcb* x, t_object* pv) {
    // The model is told of each patcher view that shows the box, and the counterpart below takes
    // the same view away again.
    jdataview_patchervis(x->model, pv, (t_object*)x);
    return nullptr;
}
void* fcb_freepatcherview(t_fcb* x, t_object* pv) {
    jdataview_patcherinvis(x->model, pv);
    return nullptr;
}

void* fcb_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_fcb*)object_alloc(s_fcb_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 71, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // A rectangle stored in the dictionary wins over this default size.
    if (!dictionary_hasentry(d, gensym("patching_rect"))) {
        x->box.patching_rect.width = 200;
        x->box.patching_rect.height = 200;
    }
    // Reads the old pointers and counts before this constructor has set them, so it relies on
    // object_alloc returning cleared memory.
    fcb_reallocate(x, 10, 10);
    for (int i = 0; i < x->rows; ++i)
        for (int j = 0; j < x->columns; ++j) x->values[i * x->columns + j] = 20 + i * j;
    attr_dictionary_process(x, d);
    x->model = jdataview_new();
    // The client is set before columns and rows arrive, so that the model has somewhere to ask for
    // their contents.
    jdataview_setclient(x->model, (t_object*)x);
    jdataview_setcustomselectcolor(x->model, 1);
    jdataview_setborderthickness(x->model, 1);
    for (long j = 0; j < x->columns; ++j) add_column(x, j);
    for (long i = 0; i < x->rows; ++i) jdataview_addrow(x->model, rowref(i));
    x->outlet = outlet_new(x, nullptr);
    // Comes last, when grid, model and outlet are all in place for a first paint.
    jbox_ready(&x->box);
    return x;
}

void fcb_free(t_fcb* x) {
    jbox_free(&x->box);
    // Freed before the arrays, which the model's callbacks read.
    if (x->model) object_free(x->model);
    x->model = nullptr;
    if (x->values) sysmem_freeptr(x->values);
    if (x->selected) sysmem_freeptr(x->selected);
}

} // namespace

#define FCB(fn) ((method)(void (*)(void))(fn))

KEL_API void fcb_initclass(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        jdataview_initclass();
        t_class* c = class_new("fcb", FCB(fcb_new), FCB(fcb_free), (long)sizeof(t_fcb), nullptr, A_GIMME, 0);
        jbox_initclass(c, 0x102000);
        class_addmethod(c, FCB(fcb_addrow), "addrow", 0);
        class_addmethod(c, FCB(fcb_addcolumn), "addcolumn", 0);
        class_addmethod(c, FCB(fcb_nothing_long), "deleterow", A_LONG, 0);
        class_addmethod(c, FCB(fcb_nothing_long), "deletecolumn", A_LONG, 0);
        class_addmethod(c, FCB(fcb_setcell), "setcell", A_GIMME, 0);
        class_addmethod(c, FCB(fcb_list), "list", A_GIMME, 0);
        class_addmethod(c, FCB(fcb_bang), "bang", 0);
        class_addmethod(c, FCB(fcb_setscroll), "setscroll", A_LONG, A_LONG, 0);
        // From here on the names are those the model and the box use to call the object; A_CANT
        // keeps them from being sent as ordinary messages.
        class_addmethod(c, FCB(fcb_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(c, FCB(fcb_setcellvalue), "setcellvalue", A_CANT, 0);
        class_addmethod(c, FCB(fcb_getcellvalue), "getcellvalue", A_CANT, 0);
        class_addmethod(c, FCB(fcb_getcellcolor), "getcellcolor", A_CANT, 0);
        class_addmethod(c, FCB(fcb_selected), "selected", A_CANT, 0);
        class_addmethod(c, FCB(fcb_newpatcherview), "newpatcherview", A_CANT, 0);
        class_addmethod(c, FCB(fcb_freepatcherview), "freepatcherview", A_CANT, 0);
        class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
        class_register(gensym("box"), c);
        s_fcb_class = c;
    });
}
