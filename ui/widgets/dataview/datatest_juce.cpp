// "jdatatest": a box showing a table view with two sections and five kinds of column
// (text, numbers, a custom painting, check boxes and a component per row), posting what
// happens, so that a person can try every cell kind.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "data/linklist.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/dataview/kel_dataview.h"

namespace {

// Builds a table model, acts as its client and answers its questions about cells, rows and
// sorting. datatest_new creates the model, five columns and two sections, and gives the columns
// message names that must match the methods registered in jdatatest_initclass. Rows are plain
// numbers carried in pointers, with no row objects behind them. Answers that change, such as check
// marks, values and the sort order, sit in one State shared by the boxes, while each box has a
// model of its own and frees it.
struct t_jdatatest {
    t_jbox box;
    t_jdataview* model;
    void* outlet;
    t_linklist* list;
    // Number of the last row made by addrow; it starts at 3, and addrow lifts it to 4 before
    // counting on.
    long rowcounter;
};

// Set at the end of jdatatest_initclass; datatest_new allocates from it, so the class has to be
// registered first.
t_class* s_class = nullptr;

// Shared by every box of the class, as the client's answers are.
struct State {
    // Copied from the model by sortdata and read by sort3; it starts zeroed, which sort3 takes as
    // the backward order.
    t_privatesortrec sort{};
    // A row without an entry counts as unchecked, so a new row needs no setup here.
    std::map<long, long> checks;  // column "four" by row
    double five1 = 0, five3 = 0;  // column "five", rows one and three
    double five4[4] = {0, 0, 0, 0};  // row four's colour
    bool editable = true;         // row two's answer, flipped on every question
};
// The static is built on the first call, so nothing depends on the order in which globals are
// initialised.
State& state() {
    static State s;
    return s;
}

t_symbol* S(const char* s) { return gensym(s); }
// The reference is the number itself: row 3 is the pointer value 3, which must not be dereferenced
// or freed. rowref is the inverse.
long rownum(void* row) { return (long)(intptr_t)row; }
void* rowref(long n) { return (void*)(intptr_t)n; }
// One-based place of the named column in the model, so the first column gives 1; 0 means that no
// column has the name. Comparing pointers is enough, because gensym returns the same symbol for
// the same text.
long colnum(t_jdatatest* x, t_symbol* col) {
    for (long i = 0, n = jdataview_getnumcolumns(x->model); i < n; ++i)
        if (t_jcolumn* c = jdataview_getnthcolumn(x->model, i); c && jcolumn_getname(c) == col) return i + 1;
    return 0;
}

// ---- the client ----

void* getcelltext(t_jdatatest* x, t_symbol* col, void* row, char* text, long maxlen) {
    if (!text || maxlen <= 0) return nullptr;
    // Column "two" shows twice the row number, the figure getcellvalue also gives, so row 3 reads
    // 6. Other columns show their place and the row: "one", standing first, gives 1--3 for row 3.
    if (col == S("two")) std::snprintf(text, (size_t)maxlen, "%d", (int)(2 * rownum(row)));
    else std::snprintf(text, (size_t)maxlen, "%d--%d", (int)colnum(x, col), (int)rownum(row));
    return nullptr;
}

// On entry *argc is the room in argv, on return the number of atoms written, with 0 for a cell
// that has no value. Row four of "five" needs room for four atoms; with less it falls through to
// the 0 answer.
void* getcellvalue(t_jdatatest*, t_symbol* col, void* row, long* argc, t_atom* argv) {
    if (!argc || *argc < 1 || !argv) return nullptr;
    const long r = rownum(row);
    State& st = state();
    if (col == S("two")) atom_setlong(argv, 2 * r);
    else if (col == S("four")) atom_setlong(argv, st.checks.count(r) ? st.checks[r] : 0);
    else if (col == S("five") && r == 1) atom_setfloat(argv, st.five1);
    else if (col == S("five") && r == 3) atom_setfloat(argv, st.five3);
    else if (col == S("five") && r == 4 && *argc >= 4) {
        for (int i = 0; i < 4; ++i) atom_setfloat(argv + i, st.five4[i]);
        *argc = 4;
        return nullptr;
    } else {
        *argc = 0;
        return nullptr;
    }
    *argc = 1;
    return nullptr;
}

// Stores what the check box sends, so that getcellvalue gives the same state back. A call without
// atoms leaves the old state in place.
void* check4(t_jdatatest*, t_symbol*, void* row, long argc, t_atom* argv) {
    if (argc > 0 && argv) state().checks[rownum(row)] = (long)atom_getlong(argv);
    return nullptr;
}

// Draws a grey panel inset by 5 on each side and a black cross over it. In a cell of 100 by 20 the
// panel is 90 by 10, and the lines run from (5, 5) to (95, 15) and from (95, 5) to (5, 15).
void* paint3(t_jdatatest*, t_object* pv, t_symbol*, void*, int, int, double width, double height) {
    t_jgraphics* g = pv ? patcherview_get_jgraphics(pv) : nullptr;
    if (!g) return nullptr;
    jgraphics_set_source_rgba(g, 0.8, 0.8, 0.8, 1);
    jgraphics_rectangle(g, 5, 5, width - 10, height - 10);
    jgraphics_fill(g);
    jgraphics_set_source_rgba(g, 0, 0, 0, 1);
    jgraphics_set_line_width(g, 1);
    jgraphics_set_line_cap(g, 2);
    jgraphics_move_to(g, 5, 5);
    jgraphics_line_to(g, width - 5, height - 5);
    jgraphics_move_to(g, width - 5, 5);
    jgraphics_line_to(g, 5, height - 5);
    // Both lines belong to one path, so a single stroke draws the pair.
    jgraphics_stroke(g);
    return nullptr;
}

// Unlike the other client methods this one gets two rows and no box, so the direction has to come
// from the shared state. Forward, rows 2 and 5 give 1, and rows 5 and 2 give 0; backward it is the
// reverse.
long sort3(void* a, void* b) {
    const bool fwd = state().sort.p_fwd != 0;
    return fwd ? rownum(a) <= rownum(b) : rownum(a) >= rownum(b);
}
// Keeps a copy of the record, so the caller's one need not outlive the call. It has to arrive
// before the comparisons it is meant for, since sort3 looks at nothing else for the direction.
void* sortdata(t_jdatatest*, t_symbol*, t_privatesortrec* rec) {
    if (rec) state().sort = *rec;
    return nullptr;
}

// Rows 1 to 4 use their own number as the kind, so each of those four values is tried once; row 5
// and later get 0.
void* rowcomp5(t_jdatatest*, t_symbol*, void* row, long* kind, long* flags, void**) {
    const long r = rownum(row);
    if (kind) *kind = r >= 1 && r <= 4 ? r : 0;
    if (flags) *flags = 0;
    return nullptr;
}

// Files the value sent from a cell of column "five" by its row, for getcellvalue to return. Rows
// one and three keep the first atom, or 0 when none came; row four wants exactly four atoms.
// Anything else, such as row two, is posted and not kept.
void* value5(t_jdatatest*, t_symbol*, void* row, long argc, t_atom* argv) {
    const long r = rownum(row);
    const double v = argc > 0 && argv ? atom_getfloat(argv) : 0;
    if (r == 1) {
        state().five1 = v;
        post("row one value5");
    } else if (r == 3) {
        state().five3 = v;
        post("row three value5");
    } else if (r == 4 && argc == 4 && argv) {
        // The colour cell's choice: kept, and shown back by the cell.
        for (int i = 0; i < 4; ++i) state().five4[i] = atom_getfloat(argv + i);
        post("row four value5 %.3f %.3f %.3f %.3f", state().five4[0], state().five4[1], state().five4[2], state().five4[3]);
    } else {
        // Printed in hexadecimal, so row 10 appears as a.
        post("some other value row %lx", (unsigned long)r);
    }
    return nullptr;
}

void* getcellcolor(t_jdatatest* x, t_symbol* col, void*, long odd, t_jrgba* c) {
    if (!c) return nullptr;
    // A dark tint per column, under the theme's light cell text; a lighter one on odd rows.
    static const t_jrgba pairs[][2] = {{{0.20, 0.22, 0.32, 1}, {0.25, 0.27, 0.38, 1}},
                                       {{0.18, 0.28, 0.20, 1}, {0.22, 0.34, 0.24, 1}},
                                       {{0.32, 0.27, 0.18, 1}, {0.38, 0.32, 0.22, 1}},
                                       {{0.32, 0.18, 0.20, 1}, {0.38, 0.22, 0.24, 1}},
                                       {{0.24, 0.24, 0.24, 1}, {0.30, 0.30, 0.30, 1}}};
    // Turns the one-based column into an index from 0 to 4: column 1 gives 5 % 5 = 0, column 5
    // gives 9 % 5 = 4, and column 6 starts again at 0. An unknown column counts as 0 and gets
    // index 4, so the index stays inside the table.
    const long i = (colnum(x, col) + 4) % 5;
    *c = pairs[i][odd ? 1 : 0];
    return nullptr;
}

// Row two changes its answer with each question: the flag starts true and is flipped before it is
// read, so the first answer is 0 and the second 1. The flag is shared, so a question from another
// box turns it as well.
void* getcelleditable(t_jdatatest*, t_symbol*, void* row) {
    if (rownum(row) != 2) return (void*)1;
    State& st = state();
    st.editable = !st.editable;
    return (void*)(intptr_t)(st.editable ? 1 : 0);
}

// ---- messages ----

t_jcolumn* named(t_jdatatest* x, t_symbol* s) { return s ? jdataview_getnamedcolumn(x->model, s) : nullptr; }

// Arguments go by position: name, label, width, minimum, maximum and the column to insert before.
// Those left out take defaults, so with five columns present a bare message makes one named and
// labelled "col 6", 100 wide, between 50 and 200.
void addcolumn(t_jdatatest* x, t_symbol*, long ac, t_atom* av) {
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "col %d", (int)jdataview_getnumcolumns(x->model) + 1);
    t_symbol* name = ac > 0 && atom_getsym(av) != S("") ? atom_getsym(av) : gensym(fallback);
    t_symbol* label = ac > 1 && atom_getsym(av + 1) != S("") ? atom_getsym(av + 1) : gensym(fallback);
    const long width = ac > 2 ? (long)atom_getlong(av + 2) : 100;
    const long minimum = ac > 3 ? (long)atom_getlong(av + 3) : 50;
    const long maximum = ac > 4 ? (long)atom_getlong(av + 4) : 200;
    t_symbol* before = ac > 5 ? atom_getsym(av + 5) : nullptr;
    // Added hidden and made visible last, once its label and widths are set. A null last argument
    // names no column to insert before.
    t_jcolumn* c = jdataview_addcolumn_hidden(x->model, name, before && before != S("") ? before : nullptr);
    if (!c) return;
    jcolumn_setlabel(c, label);
    jcolumn_setwidth(c, width);
    jcolumn_setminwidth(c, minimum);
    jcolumn_setmaxwidth(c, maximum);
    jcolumn_setvisible(c, 1);
}

// Rows five onwards: the four shown at creation keep their own references.
void addrow(t_jdatatest* x) {
    // Rows 1 to 4 exist while the counter still says 3; the floor of 4 makes the first added row 5
    // and not a second 4. The next call gives 6.
    x->rowcounter = std::max(x->rowcounter, 4L) + 1;
    jdataview_addrow(x->model, rowref(x->rowcounter));
}

void bang(t_jdatatest*) { post("test"); }

void colname(t_jdatatest* x) {
    if (t_jcolumn* c = named(x, S("three"))) {
        // The label alone changes; the column is still found under the name "three", so the
        // message can be repeated.
        jcolumn_setlabel(c, S("oof!"));
        jcolumn_update(c, S("three"));
    }
}

void deletecolumn(t_jdatatest* x, t_symbol* s) {
    if (t_jcolumn* c = named(x, s)) jdataview_deletecolumn(x->model, c);
}
// One handler for the messages that set a number on a column. The setter is a template argument,
// so each message gets its own function with the same parameters to register. An unknown column
// name is ignored.
template <void (*F)(t_jcolumn*, long)> void columncall(t_jdatatest* x, t_symbol* s, long v) {
    if (t_jcolumn* c = named(x, s)) F(c, v);
}
void setresizable(t_jdatatest*, t_symbol*, long) {}

// The message carries the row as a number, and rowref turns it into the reference the model was
// given for that row.
void editcell(t_jdatatest* x, t_symbol* col, long row) { jdataview_editcell(x->model, col, rowref(row)); }

void scrollstuff(t_jdatatest* x) {
    double a = 0, b = 0, c = 0, d = 0;
    jdataview_gethorizscrollvalues(x->model, &a, &b, &c, &d);
    post("horiz %.2f %.2f %.2f %.2f", a, b, c, d);
    // Cleared so that a value the next call leaves alone does not show a horizontal figure.
    a = b = c = d = 0;
    jdataview_getvertscrollvalues(x->model, &a, &b, &c, &d);
    post("vert %.2f %.2f %.2f %.2f", a, b, c, d);
}

// Moves both scroll positions and keeps the fourth value as the model reports it: that value is
// read first, then handed back with the new position. The other three values are read because the
// getter fills four, and are dropped.
void setscroll(t_jdatatest* x, double h, double v) {
    double a = 0, b = 0, c = 0, size = 0;
    jdataview_gethorizscrollvalues(x->model, &a, &b, &c, &size);
    jdataview_sethorizscrollvalues(x->model, h, size);
    size = 0;
    jdataview_getvertscrollvalues(x->model, &a, &b, &c, &size);
    jdataview_setvertscrollvalues(x->model, v, size);
}

void key(t_jdatatest*) { post("key!"); }
// This and the two handlers after it post the address of the box concerned, so that the order of
// events can be followed from box to box; they change no state.
void* boxmouseenter(t_jdatatest*, t_jbox* b, t_object*) {
    post("boxmouseenter %lx", (unsigned long)(uintptr_t)b);
    return nullptr;
}
void* boxmousemove(t_jdatatest*, t_jbox* b, t_object*) {
    post("boxmousemove %lx", (unsigned long)(uintptr_t)b);
    return nullptr;
}
void* boxmouseleave(t_jdatatest*, t_jbox* b, t_object*) {
    post("boxmouseleave %lx", (unsigned long)(uintptr_t)b);
    return nullptr;
}

// Tells the model which view shows it and which box owns it; freepatcherview takes the same view
// away again.
void* newpatcherview(t_jdatatest* x, t_object* pv) {
    jdataview_patchervis(x->model, pv, (t_object*)x);
    return nullptr;
}
void* freepatcherview(t_jdatatest* x, t_object* pv) {
    jdataview_patcherinvis(x->model, pv);
    return nullptr;
}

// Gives null when the arguments hold no dictionary, when allocation fails or when jbox_new reports
// an error. Otherwise the model, its columns and its rows are complete before jbox_ready, which
// comes last.
void* datatest_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_jdatatest*)object_alloc(s_class);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 71, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    x->rowcounter = 3;
    x->list = linklist_new();
    attr_dictionary_process(x, d);
    t_jdataview* m = x->model = jdataview_new();
    // Makes this box the one the model puts its questions to; the columns below then name the
    // messages for their special cells.
    jdataview_setclient(m, (t_object*)x);
    jdataview_setcolumnheaderheight(m, 40);
    // The columns keep a new column's widths (50, between 50 and 100), so that all five show
    // in a box of the class's default size; the headers in light text.
    auto add = [&](const char* name, const char* label) {
        t_jcolumn* c = jdataview_addcolumn(m, S(name), nullptr);
        jcolumn_setlabel(c, S(label));
        return c;
    };
    t_jrgba headerText{0.9, 0.9, 0.9, 1}, headerBack{0.15, 0.15, 0.15, 1};
    jdataview_setheadertextcolor(m, &headerText);
    m->d_headerbgcolor = headerBack;
    // Five columns of 50 make 250, inside the default box width of 320 set in jdatatest_initclass.
    add("one", "one");
    t_jcolumn* two = add("two", "two");
    jcolumn_setnumeric(two, 1);
    jcolumn_setinitiallysorted(two, 1);
    t_jcolumn* three = add("three", "three");
    // The string is the name of a method registered in jdatatest_initclass, as are those given to
    // the columns below. Renaming one side alone cuts the column off from its handler.
    jcolumn_setcustompaint(three, S("paint3"));
    jcolumn_setcustomsort(three, S("sort3"));
    // Sorting starts switched off here; the setcolumnsortable message can turn it on, and sort3 is
    // then the comparison.
    jcolumn_setsortable(three, 0);
    jcolumn_sethideable(three, 1);
    t_jcolumn* four = add("four", "checked?");
    jcolumn_setcheckbox(four, S("check4"));
    t_jcolumn* five = add("five", "five");
    jcolumn_setrowcomponentmsg(five, S("rowcomp5"));
    jcolumn_setvaluemsg(five, S("value5"), nullptr, nullptr);
    jcolumn_setdraggable(five, 0);
    jdataview_setoverridefocus(m, 1);
    t_jdv_section* one = jdataview_newsection(m, "section one", nullptr, nullptr, 1, 1);
    t_jdv_section* second = jdataview_newsection(m, "section two", nullptr, nullptr, 1, 1);
    void* first[] = {rowref(1), rowref(2)};
    void* next[] = {rowref(3), rowref(4)};
    jdataview_addrowstosection(m, one, 2, first);
    jdataview_addrowstosection(m, second, 2, next);
    x->outlet = outlet_new(x, nullptr);
    t_object* patcher = nullptr;
    // The patcher may be missing, and then the box is not registered as a listener. datatest_free
    // repeats the lookup to take the registration back.
    object_obex_lookup(x, S("#P"), &patcher);
    if (patcher) jpatcher_addboxlistener((t_jpatcher*)patcher, (t_object*)x);
    jbox_ready(&x->box);
    return x;
}

void datatest_free(t_jdatatest* x) {
    t_object* patcher = nullptr;
    object_obex_lookup(x, S("#P"), &patcher);
    if (patcher) jpatcher_removeboxlistener((t_jpatcher*)patcher, (t_object*)x);
    jbox_free(&x->box);
    // Freed after jbox_free, because newpatcherview and freepatcherview hand the model on without
    // a null check: no view may open or close on this box once it is gone.
    if (x->model) object_free(x->model);
    x->model = nullptr;
    if (x->list) object_free(x->list);
    x->list = nullptr;
}

} // namespace

// Casting by way of void (*)(void) keeps compilers from warning about unlike function types. The
// parameter list is lost on the way, so the argument types given to class_addmethod have to be
// matched to the function by hand.
#define DT(fn) ((method)(void (*)(void))(fn))

KEL_API void jdatatest_initclass(void) {
    static std::once_flag once;
    // Later calls pass straight through, so the class is registered once however often this is
    // called.
    std::call_once(once, [] {
        jdataview_initclass();
        t_class* c = class_new("jdatatest", DT(datatest_new), DT(datatest_free), (long)sizeof(t_jdatatest), nullptr,
                               A_GIMME, 0);
        jbox_initclass(c, 8192);
        class_addmethod(c, DT(addcolumn), "addcolumn", A_GIMME, 0);
        class_addmethod(c, DT(addrow), "addrow", 0);
        class_addmethod(c, DT(bang), "bang", 0);
        class_addmethod(c, DT(colname), "colname", 0);
        class_addmethod(c, DT(deletecolumn), "deletecolumn", A_SYM, 0);
        class_addmethod(c, DT(columncall<jcolumn_setvisible>), "setcolumnvisible", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(columncall<jcolumn_setdraggable>), "setcolumndraggable", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(columncall<jcolumn_setsortable>), "setcolumnsortable", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(columncall<jcolumn_sethideable>), "setcolumnhideable", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(columncall<jcolumn_setwidth>), "setcolumnwidth", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(setresizable), "setcolumnresizable", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(editcell), "editcell", A_SYM, A_LONG, 0);
        class_addmethod(c, DT(scrollstuff), "scrollstuff", 0);
        class_addmethod(c, DT(setscroll), "setscroll", A_FLOAT, A_FLOAT, 0);
        // A_CANT marks methods called from C with their own arguments, which a message typed in a
        // patch could not supply.
        class_addmethod(c, DT(key), "key", A_CANT, 0);
        class_addmethod(c, DT(boxmouseenter), "boxmouseenter", A_CANT, 0);
        class_addmethod(c, DT(boxmousemove), "boxmousemove", A_CANT, 0);
        class_addmethod(c, DT(boxmouseleave), "boxmouseleave", A_CANT, 0);
        class_addmethod(c, DT(newpatcherview), "newpatcherview", A_CANT, 0);
        class_addmethod(c, DT(freepatcherview), "freepatcherview", A_CANT, 0);
        class_addmethod(c, DT(getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(c, DT(getcellvalue), "getcellvalue", A_CANT, 0);
        class_addmethod(c, DT(check4), "check4", A_CANT, 0);
        class_addmethod(c, DT(paint3), "paint3", A_CANT, 0);
        class_addmethod(c, DT(sort3), "sort3", A_CANT, 0);
        class_addmethod(c, DT(sortdata), "sortdata", A_CANT, 0);
        class_addmethod(c, DT(rowcomp5), "rowcomp5", A_CANT, 0);
        class_addmethod(c, DT(value5), "value5", A_CANT, 0);
        class_addmethod(c, DT(getcellcolor), "getcellcolor", A_CANT, 0);
        class_addmethod(c, DT(getcelleditable), "getcelleditable", A_CANT, 0);
        class_attr_addattr_parse(c, "patching_rect", "default", S("float64"), 0, "0. 0. 320. 240.");
        class_register(S("box"), c);
        s_class = c;
        // The cell grid box comes with the table tests.
        fcb_initclass();
    });
}
