// The model's client protocol: every message through which it asks its client for a
// cell or tells it what the user did, the sort of the rows and type-to-select.
#include "ui/widgets/dataview/dataview_impl.h"

#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

using namespace kel::dataview;

// The clue window and the font panel come with their own subsystems.
KEL_EXTERN_C __attribute__((weak)) t_object* fontpanel_getinstance(void);

// The record a client's "sortdata" and its comparison read while a sort runs.
t_privatesortrec s_jdataview_psr;

namespace {

// A model without its implementation counts as having no client, so the messages below need no
// separate test for that state.
t_object* client_of(t_jdataview* x) { return x && x->d_impl ? x->d_impl->client : nullptr; }

// The client's method of that name, or null.
method find(t_object* client, t_symbol* s) { return client && s ? zgetfn(client, s) : nullptr; }

// Calls a client method with exactly the argument types given.
template <class... A> void* call(method m, t_object* client, A... a) {
    // The argument types are deduced from what the caller writes, and the method is called through
    // exactly that signature. Changing a long to an int or a double to a float at a call site
    // therefore changes what the client's function must declare.
    return ((void* (*)(t_object*, A...))m)(client, a...);
}

// A message that needs a column name, a row and a client: the method when all are there.
method cell_method(t_jdataview* x, t_symbol* colname, void* row, t_symbol* s) {
    // The row is tested here because most messages are meaningless without one;
    // jdataview_cellclick goes round this helper since it accepts a null row.
    if (!colname || !row) return nullptr;
    return find(client_of(x), s);
}
// Used by the getters that tell a bad request from a silent client: they return -1 when a column
// name, row or client is missing, but 0 when the client merely has no such method.
bool cell_ok(t_jdataview* x, t_symbol* colname, void* row) { return colname && row && client_of(x); }

// The column's own message for a cell: nothing without the column or the selector.
t_symbol* column_msg(t_jdataview* x, t_symbol* colname, t_symbol* t_jcolumn::*field) {
    // The field is a pointer to member, so one lookup serves all the selectors a column can carry.
    // A selector with an empty name counts as not set, which keeps it from being looked up in the
    // client.
    t_jcolumn* c = jdataview_getnamedcolumn(x, colname);
    t_symbol* s = c ? c->*field : nullptr;
    return s && *s->s_name ? s : nullptr;
}

// Fixed selectors that every client is asked by; the ones a column can choose for itself are read
// through column_msg.
struct Msgs {
    t_symbol *getcelltext = gensym("getcelltext"), *getcelltextlength = gensym("getcelltextlength"),
             *getcellunitsyms = gensym("getcellunitsyms"), *getcellvalue = gensym("getcellvalue"),
             *getcellmenu = gensym("getcellmenu"), *getcellicon = gensym("getcellicon"),
             *getcelltooltip = gensym("getcelltooltip"), *getcellfiletypes = gensym("getcellfiletypes"),
             *getcellfilterval = gensym("getcellfilterval"), *getcelldescription = gensym("getcelldescription"),
             *getcelleditable = gensym("getcelleditable"), *getcellindentlevel = gensym("getcellindentlevel"),
             *selected = gensym("selected"), *selectedrow = gensym("selectedrow"), *unselected = gensym("unselected"),
             *doubleclick = gensym("doubleclick"), *contextualclick = gensym("contextualclick"),
             *focusgained = gensym("focusgained"), *focuslost = gensym("focuslost"),
             *dragreceiver = gensym("dragreceiver"), *modal = gensym("modal"), *getfonttarget = gensym("getfonttarget"),
             *sortdata = gensym("sortdata"), *set = gensym("set"), *show = gensym("show");
};
const Msgs& msgs() {
    // Built on the first call rather than at load time, so gensym does not run during static
    // initialization.
    static const Msgs m;
    return m;
}

} // namespace

KEL_API long jdataview_getcelltext(t_jdataview* x, t_symbol* colname, void* row, char* text, long maxlen) {
    // Emptied before any check, so a caller that ignores the result still reads a valid empty
    // string.
    if (text && maxlen > 0) *text = 0;
    if (!cell_ok(x, colname, row) || !text || maxlen <= 0) return -1;
    if (method m = find(client_of(x), msgs().getcelltext)) call(m, client_of(x), colname, row, text, maxlen);
    // The client may have filled the whole buffer; the last byte is forced to zero so that the
    // text always ends inside it.
    text[maxlen - 1] = 0;
    return 0;
}

KEL_API long jdataview_getcelltextlength(t_jdataview* x, t_symbol* colname, void* row, long* length) {
    if (length) *length = 0;
    // A client without this method gives -1, unlike jdataview_getcelltext, so the caller can tell
    // an unknown length from a length of 0.
    method m = cell_method(x, colname, row, msgs().getcelltextlength);
    if (!m || !length) return -1;
    call(m, client_of(x), colname, row, length);
    return 0;
}

KEL_API void jdataview_getcelltextcolor(t_jdataview* x, t_symbol* colname, void* row, t_jrgba* c) {
    if (!c) return;
    t_jrgba off;
    // The default colour goes in first: a column without a colour message, or a client that leaves
    // the colour alone, keeps it.
    jcolor_getcolor(gensym("kelwindow_posttext"), c, &off);
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_celltextcolormsg) : nullptr;
    if (method m = cell_method(x, colname, row, s)) call(m, client_of(x), colname, row, c);
}

KEL_API void jdataview_getcelltextstyle(t_jdataview* x, t_symbol* colname, void* row, long* style, long* align) {
    // Both results start at 0, which is what a column without a style message reports.
    if (style) *style = 0;
    if (align) *align = 0;
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_celltextstylemsg) : nullptr;
    if (method m = cell_method(x, colname, row, s)) call(m, client_of(x), colname, row, style, align);
}

KEL_API long jdataview_getcellunitsyms(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom** argv) {
    if (!cell_ok(x, colname, row)) return -1;
    // The result is 0 even when the client has no such method, and then argc and argv keep what
    // the caller put there.
    if (method m = find(client_of(x), msgs().getcellunitsyms)) call(m, client_of(x), colname, row, argc, argv);
    return 0;
}

// The count goes in as the room the atoms have; a client's larger answer is cut to it.
KEL_API long jdataview_getcellvalue(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom* argv) {
    if (!cell_ok(x, colname, row) || !argc) return -1;
    // The room must be saved before the call because the client overwrites the count. With room
    // for 1, an answer of 3 becomes 1 and an answer of -2 becomes 0. If the client has no such
    // method the count stays at the full room and the atoms are untouched, so callers should fill
    // them beforehand, as sort_section_numeric does.
    long room = *argc;
    if (method m = find(client_of(x), msgs().getcellvalue)) call(m, client_of(x), colname, row, argc, argv);
    if (*argc > room) *argc = room;
    if (*argc < 0) *argc = 0;
    return 0;
}

KEL_API long jdataview_setcellvalue(t_jdataview* x, t_symbol* colname, void* row, long argc, t_atom* argv) {
    // Writing goes through the selector the column names; without one the value is dropped and the
    // result is 0.
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_valuemsg) : nullptr;
    method m = cell_method(x, colname, row, s);
    return m ? (long)(intptr_t)call(m, client_of(x), colname, row, argc, argv) : 0;
}

KEL_API long jdataview_getcellmenu(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom** argv,
                                   char** enabled, long* currentitem) {
    if (!cell_ok(x, colname, row)) return -1;
    // None of the four outputs is set here, so the caller's starting values stand when the client
    // does not answer.
    if (method m = find(client_of(x), msgs().getcellmenu))
        call(m, client_of(x), colname, row, argc, argv, enabled, currentitem);
    return 0;
}

KEL_API long jdataview_getcellicon(t_jdataview* x, t_symbol* colname, void* row, t_jsurface** surface) {
    if (!client_of(x)) return (long)(intptr_t)surface;
    method m = cell_method(x, colname, row, msgs().getcellicon);
    return m ? (long)(intptr_t)call(m, client_of(x), colname, row, surface) : 0;
}

KEL_API long jdataview_getcelltooltip(t_jdataview* x, t_symbol* colname, void* row, t_rect* cellrect, char* text,
                                      long maxlen) {
    // Same contract as jdataview_getcelltext: empty at first, -1 for a bad request, and always
    // terminated. The cell's rectangle is handed to the client along with the buffer.
    if (text && maxlen > 0) *text = 0;
    if (!cell_ok(x, colname, row) || !text || maxlen <= 0) return -1;
    if (method m = find(client_of(x), msgs().getcelltooltip)) call(m, client_of(x), colname, row, cellrect, text, maxlen);
    text[maxlen - 1] = 0;
    return 0;
}

KEL_API long jdataview_getcellfiletypes(t_jdataview* x, t_symbol* colname, void* row, long* count, long** types,
                                        char* outflags) {
    if (method m = cell_method(x, colname, row, msgs().getcellfiletypes))
        call(m, client_of(x), colname, row, count, types, outflags);
    return 0;
}

KEL_API void* jdataview_getcellfilterval(t_jdataview* x, t_symbol* colname, void* row) {
    method m = cell_method(x, colname, row, msgs().getcellfilterval);
    // Null stands for no answer as well as for a client that returned null.
    return m ? call(m, client_of(x), colname, row) : nullptr;
}

// The client is told the room it has: its text is never written past the buffer.
KEL_API long jdataview_getcelldescription(t_jdataview* x, t_symbol* colname, void* row, char* text, long maxlen) {
    if (text && maxlen > 0) *text = 0;
    method m = cell_method(x, colname, row, msgs().getcelldescription);
    if (m && text && maxlen > 0) {
        call(m, client_of(x), colname, row, text, maxlen);
        text[maxlen - 1] = 0;
    }
    // The result is 0 in every case, so callers must look at the text itself: it stays empty when
    // there is no description.
    return 0;
}

KEL_API long jdataview_getcelleditable(t_jdataview* x, t_symbol* colname, void* row) {
    method m = cell_method(x, colname, row, msgs().getcelleditable);
    // Cells are editable unless the client says otherwise; the answer is also 1 when the column
    // name, the row or the client is missing.
    return m ? (long)(intptr_t)call(m, client_of(x), colname, row) : 1;
}

KEL_API double jdataview_getcellindent(t_jdataview* x, t_symbol* colname, void* row) {
    t_jcolumn* c = jdataview_getnamedcolumn(x, colname);
    // A column with no indent spacing is never asked for a level, which spares a client call per
    // cell.
    if (!c || c->c_indentspacing == 0) return 0;
    method m = cell_method(x, colname, row, msgs().getcellindentlevel);
    long level = m ? (long)(intptr_t)call(m, client_of(x), colname, row) : 0;
    // The client gives a depth, not pixels: level 3 with a spacing of 12 gives 36.
    return (double)level * c->c_indentspacing;
}

KEL_API long jdataview_getcellcomponent(t_jdataview* x, t_symbol* colname, void* row, long* flags, void** extra) {
    // Kind 0 is the answer for a column without a component message. In that case flags and extra
    // are not touched.
    long kind = 0;
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_rowcomponentmsg) : nullptr;
    if (method m = cell_method(x, colname, row, s)) call(m, client_of(x), colname, row, &kind, flags, extra);
    return kind;
}

KEL_API void jdataview_begincellchange(t_jdataview* x, t_symbol* colname, void* row) {
    if (!jdataview_getnamedcolumn(x, colname)) return;
    // Set before the client is told, so that its handler already sees the change as running, and
    // set even when the column has no begin message. It is a flag and not a count: a single end
    // clears it however many begins came before.
    x->d_impl->incellchange = 1;
    if (method m = cell_method(x, colname, row, column_msg(x, colname, &t_jcolumn::c_beginchangemsg)))
        call(m, client_of(x), colname, row);
}

KEL_API void jdataview_endcellchange(t_jdataview* x, t_symbol* colname, void* row) {
    if (!jdataview_getnamedcolumn(x, colname)) return;
    // Cleared before the end message goes out, so whatever the client does in its handler counts
    // as outside the change.
    x->d_impl->incellchange = 0;
    if (method m = cell_method(x, colname, row, column_msg(x, colname, &t_jcolumn::c_endchangemsg)))
        call(m, client_of(x), colname, row);
}

KEL_API void jdataview_getcolumnmenuforcell(t_jdataview* x, t_symbol* colname, void* row, long* argc, t_atom** argv,
                                            char** enabled) {
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_custommenu_setmsg) : nullptr;
    // Without the column's set message the outputs keep the caller's values, so the caller has to
    // start them at empty.
    if (method m = cell_method(x, colname, row, s)) call(m, client_of(x), colname, row, argc, argv, enabled);
}

// Second half of the column menu: the caller passes the chosen result back, and the client's
// return value comes through, or 0 when the column names no result message.
KEL_API long jdataview_cellcolumnmenuresult(t_jdataview* x, t_symbol* colname, void* row, long result) {
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_custommenu_resultmsg) : nullptr;
    method m = cell_method(x, colname, row, s);
    return m ? (long)(intptr_t)call(m, client_of(x), colname, row, result) : 0;
}

KEL_API void jdataview_getcellclue(t_jdataview* x, t_symbol* colname, void* row, char** headline, char** text,
                                   char* ismessage, char* isusertext) {
    // The outputs are written only by the client. The strings it returns pass to the caller, which
    // has to free them as jdataview_cellenter does.
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_cellcluemsg) : nullptr;
    if (method m = cell_method(x, colname, row, s))
        call(m, client_of(x), colname, row, headline, text, ismessage, isusertext);
}

namespace {
void cell_pointer(t_jdataview* x, t_symbol* colname, void* row, double px, double py, t_symbol* t_jcolumn::*field) {
    // Enter, exit and move differ only in which of the column's selectors they use, so they share
    // this call and pass the field.
    t_symbol* s = x ? column_msg(x, colname, field) : nullptr;
    if (method m = cell_method(x, colname, row, s)) call(m, client_of(x), colname, row, px, py);
}
} // namespace

KEL_API void jdataview_cellenter(t_jdataview* x, t_symbol* colname, void* row, double px, double py) {
    // Everything starts at null or 0 because the clue getter leaves its outputs alone when the
    // column has no clue message.
    char *headline = nullptr, *text = nullptr, ismessage = 0, isuser = 0;
    jdataview_getcellclue(x, colname, row, &headline, &text, &ismessage, &isuser);
    // A clue needs both strings. With one of them missing nothing is shown, yet the string that
    // did come is still freed below.
    if (headline && text) {
        if (ismessage) {
            ui_clue_writemessage(headline, text);
        } else {
            ui_clue_writetext(isuser, headline, text);
        }
    }
    if (headline) sysmem_freeptr(headline);
    if (text) sysmem_freeptr(text);
    // Sent after the clue is written, so a client that writes a clue of its own in the enter
    // message has the last word.
    cell_pointer(x, colname, row, px, py, &t_jcolumn::c_cellentermsg);
}

KEL_API void jdataview_cellexit(t_jdataview* x, t_symbol* colname, void* row, double px, double py) {
    // Cleared whether or not the cell had a clue, and before the client hears of the exit.
    ui_clue_clear();
    cell_pointer(x, colname, row, px, py, &t_jcolumn::c_cellexitmsg);
}

// A column header's clue, asked of the client by the model's header clue message: with
// ismessage the class and name of a clue of the clue table, else a headline and a text.
KEL_EXTERN_C void jdataview_columnheaderenter(t_jdataview* x, t_symbol* colname) {
    t_jcolumn* c = x ? jdataview_getnamedcolumn(x, colname) : nullptr;
    method m = c ? find(client_of(x), x->d_impl->headercluemsg) : nullptr;
    if (!m) return;
    char *cls = nullptr, *name = nullptr, ismessage = 0;
    // The null is cast to void* because the call deduces its signature from the arguments; a plain
    // nullptr would pass a different type.
    call(m, client_of(x), c, (void*)nullptr, &cls, &name, &ismessage);
    if (cls && name) {
        if (ismessage) {
            ui_clue_writemessage(cls, name);
        } else {
            ui_clue_writetext(0, cls, name);
        }
    }
    // As with cell clues, the client allocates both strings and they are freed here, shown or not.
    if (cls) sysmem_freeptr(cls);
    if (name) sysmem_freeptr(name);
}

KEL_EXTERN_C void jdataview_columnheaderexit(t_jdataview*) {
    ui_clue_clear();
}

KEL_API void jdataview_cellmove(t_jdataview* x, t_symbol* colname, void* row, double px, double py) {
    cell_pointer(x, colname, row, px, py, &t_jcolumn::c_cellmovedmsg);
}

// A click that left its row unselected is still told, with no row.
KEL_API long jdataview_cellclick(t_jdataview* x, t_symbol* colname, void* row, double px, double py) {
    t_symbol* s = x ? column_msg(x, colname, &t_jcolumn::c_cellclickmsg) : nullptr;
    // Only the column name and the client's method are required; the row goes through as it is,
    // null included.
    method m = colname ? find(client_of(x), s) : nullptr;
    return m ? (long)(intptr_t)call(m, client_of(x), colname, row, px, py) : 0;
}

KEL_API void jdataview_clientpaintcell(t_jdataview* x, t_symbol* msg, t_object* pv, t_symbol* colname, void* row,
                                       int selected, int rowindex, double width, double height) {
    // The paint message comes from the caller and not from the column. A null message, row or
    // column name means that nothing is painted.
    if (method m = cell_method(x, colname, row, msg))
        call(m, client_of(x), pv, colname, row, selected, rowindex, width, height);
}

KEL_API void jdataview_selected(t_jdataview* x, t_symbol* colname, void* row) {
    // No column or row is tested here, unlike in the cell messages: the client gets the values as
    // given and must cope with null.
    if (method m = find(client_of(x), msgs().selected)) call(m, client_of(x), colname, row);
}
KEL_API void jdataview_selectedrow(t_jdataview* x, void* row) {
    if (method m = find(client_of(x), msgs().selectedrow)) call(m, client_of(x), row);
}
KEL_API void jdataview_unselected(t_jdataview* x) {
    if (method m = find(client_of(x), msgs().unselected)) call(m, client_of(x));
}
KEL_API void jdataview_doubleclick(t_jdataview* x, t_symbol* colname, void* row) {
    if (method m = find(client_of(x), msgs().doubleclick)) call(m, client_of(x), colname, row);
}
KEL_API void jdataview_contextualclick(t_jdataview* x, t_symbol* colname, void* row) {
    if (method m = find(client_of(x), msgs().contextualclick)) call(m, client_of(x), colname, row);
}
KEL_API void jdataview_focusgained(t_jdataview* x, t_object* pv) {
    if (method m = find(client_of(x), msgs().focusgained)) call(m, client_of(x), pv);
}
KEL_API void jdataview_focuslost(t_jdataview* x, t_object* pv) {
    if (method m = find(client_of(x), msgs().focuslost)) call(m, client_of(x), pv);
}
KEL_API t_object* jdataview_getdragreceiver(t_jdataview* x) {
    method m = find(client_of(x), msgs().dragreceiver);
    return m ? (t_object*)call(m, client_of(x)) : nullptr;
}
KEL_API void jdataview_entermodalstate(t_jdataview* x, long way) {
    // Set as an attribute on the client instead of sent as a message; any nonzero value becomes 1.
    if (t_object* c = client_of(x)) object_attr_setchar(c, msgs().modal, way ? 1 : 0);
}

KEL_API void jdataview_updatefontpanelforclient(t_jdataview* x, long show) {
    method m = find(client_of(x), msgs().getfonttarget);
    if (!m) return;
    long ac = 0;
    t_atom* av = nullptr;
    void* extra = nullptr;
    // The client describes its font target as a list of atoms that it allocates, plus one extra
    // pointer that is handed on to the panel unread.
    call(m, client_of(x), &ac, &av, &extra);
    if (ac > 0 && av) {
        // The function is a weak symbol, so its address is null when the font panel is not linked
        // in; it has to be tested before it is called.
        if (t_object* panel = fontpanel_getinstance ? fontpanel_getinstance() : nullptr) {
            object_method(panel, msgs().set, (void*)(intptr_t)ac, av, extra);
            // Without show the panel only takes over the new target and is not asked to appear.
            if (show) object_method(panel, msgs().show);
        }
    }
    // The atoms are freed even when no panel took them.
    if (av) sysmem_freeptr(av);
}

// ---- sorting ----

namespace {

// Each row's key is fetched once; the comparisons then read the keys.
void sort_section_numeric(t_jdataview* x, t_jdv_section* s, t_jcolumn* c, bool fwd) {
    // Works on a copy of the row list and hands the finished order back in one step, so the
    // section keeps its old order while the client is being asked.
    std::vector<void*> rows = indexmap_snapshot(s->rows);
    std::vector<std::pair<double, void*>> keyed;
    keyed.reserve(rows.size());
    for (void* r : rows) {
        long ac = 1;
        t_atom a;
        // The atom starts at 0, so rows whose client gives no value sort as 0. With no
        // getcellvalue method at all, every key is equal and the order stays as it was.
        atom_setlong(&a, 0);
        jdataview_getcellvalue(x, c->c_name, r, &ac, &a);
        keyed.emplace_back(ac > 0 ? atom_getfloat(&a) : 0.0, r);
    }
    // Equal values keep their order both ways.
    if (fwd) merge_sort(keyed, [](const auto& a, const auto& b) { return a.first <= b.first; });
    else merge_sort(keyed, [](const auto& a, const auto& b) { return a.first >= b.first; });
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
    indexmap_reorder(s->rows, rows);
}

void sort_section_text(t_jdataview* x, t_jdv_section* s, t_jcolumn* c, bool fwd) {
    std::vector<void*> rows = indexmap_snapshot(s->rows);
    std::vector<std::string> keys(rows.size());
    // Keys are cut at 511 bytes, so longer texts that differ only after that point count as equal
    // and keep their order.
    char buf[512];
    for (size_t i = 0; i < rows.size(); ++i) {
        jdataview_getcelltext(x, c->c_name, rows[i], buf, (long)sizeof buf);
        keys[i] = buf;
    }
    std::vector<size_t> order(rows.size());
    // Positions are sorted instead of strings, so keys and rows stay matched by index. Keys b, a,
    // c give the order 1, 0, 2, which is then applied to the rows.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    int (*cmp)(const char*, const char*) = c->c_casesensitive ? std::strcmp : strcasecmp;
    if (fwd) merge_sort(order, [&](size_t a, size_t b) { return cmp(keys[a].c_str(), keys[b].c_str()) <= 0; });
    else merge_sort(order, [&](size_t a, size_t b) { return cmp(keys[a].c_str(), keys[b].c_str()) >= 0; });
    std::vector<void*> sorted(rows.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = rows[order[i]];
    indexmap_reorder(s->rows, sorted);
}

} // namespace

KEL_API void jdataview_sort(t_jdataview* x, t_symbol* colname, long fwd) {
    t_jcolumn* c = jdataview_getnamedcolumn(x, colname);
    if (!c || !c->c_sortable) return;
    t_object* client = client_of(x);
    // The record is shared by the whole program, so it must be filled before any comparison runs,
    // and it describes just the latest sort.
    s_jdataview_psr = {c, (char)(fwd ? 1 : 0), client, x};
    // A copy of the list, as the client is called inside the loop and could add or remove
    // sections.
    std::vector<t_jdv_section*> sections = x->d_impl->sections;
    for (t_jdv_section* s : sections) {
        if (c->c_customsort) {
            method m = find(client, c->c_customsort);
            // A client without the named comparison leaves the section's rows as they are, but the
            // column's direction is still updated at the end.
            if (!m) continue;
            // Hands over the sort record first, because the comparison receives only rows and has
            // to get column and direction from it.
            if (method sd = find(client, msgs().sortdata)) call(sd, client, colname, &s_jdataview_psr);
            // With an overriding sort the client does the ordering itself: it receives sortdata
            // above, and the rows are not touched here.
            if (!c->c_overridesort) indexmap_sort(s->rows, (t_indexmap_cmp)m);
        } else if (c->c_numeric) {
            sort_section_numeric(x, s, c, fwd != 0);
        } else {
            sort_section_text(x, s, c, fwd != 0);
        }
    }
    c->c_sortdirection = fwd ? 1 : 0;
}

// ---- type-to-select ----

namespace {

// Running state of one search through the sorted cache: the best entry so far, and what is needed
// to notice that the typed letter falls between two entries.
struct _navsearch_iter {
    long best;          // position of the best entry, -1 for none
    long counter;
    // How many leading characters the best entry shares with the typed text; 0 while the best is
    // only a neighbour in the alphabet.
    long bestlen;
    char first;         // the typed text's first character
    char prevfirst;     // the previous entry's first character
    void* bestrow;
};

void build_cache(t_jdataview* x, t_jcolumn* col) {
    _jdataview_impl& d = *x->d_impl;
    d.ttscache.clear();
    char buf[512];
    for (t_jdv_section* s : d.sections) {
        // Rows in closed sections are left out, so typing cannot select a row that is folded away.
        if (!s->open) continue;
        for (void* r : indexmap_snapshot(s->rows)) {
            jdataview_getcelltext(x, col->c_name, r, buf, (long)sizeof buf);
            t_ncentry e{};
            // Stored in upper case so that the search can compare bytes directly. The entry starts
            // zeroed and the last byte is never written, so it always ends; the cast is needed
            // because toupper is undefined for negative characters.
            for (size_t i = 0; i < sizeof e.text - 1 && buf[i]; ++i) e.text[i] = (char)std::toupper((unsigned char)buf[i]);
            e.row = r;
            d.ttscache.push_back(e);
        }
    }
    // The search relies on this order to stop early and to find neighbours. Equal texts keep the
    // order of the rows, so the first one in the table is found.
    merge_sort(d.ttscache, [](const t_ncentry& a, const t_ncentry& b) { return strcasecmp(a.text, b.text) <= 0; });
    d.ttscached = true;
}

} // namespace

// The best entry for the typed text, or null.
static void* jdataview_search(t_jdataview* x, const char* typed) {
    const std::vector<t_ncentry>& entries = x->d_impl->ttscache;
    if (entries.empty()) return nullptr;
    // Typed text is folded as the cache is, and anything past 63 characters is ignored.
    char up[64] = {0};
    for (size_t i = 0; i < sizeof up - 1 && typed[i]; ++i) up[i] = (char)std::toupper((unsigned char)typed[i]);
    _navsearch_iter it{-1, 0, 0, up[0], 0, nullptr};
    for (const t_ncentry& e : entries) {
        bool stop = false;
        for (long k = 0; up[k]; ++k) {
            if (e.text[k] == up[k]) {
                // Only a match longer than the best one replaces it, so the first of equals wins.
                // For ALTO, BASS, BASSOON, CELLO and the text bas, BASS reaches length 3, BASSOON
                // cannot beat it, and CELLO ends the search.
                if (k >= it.bestlen) {
                    it.best = it.counter;
                    it.bestrow = e.row;
                    it.bestlen = k + 1;
                }
                continue;
            }
            // Sorted entries can give no longer match after one that falls short.
            if (k < it.bestlen && it.best >= 0 && it.best != it.counter) stop = true;
            break;
        }
        if (stop) break;
        // Until something matches, the first entry past the typed letter is kept as a stand-by.
        // Typing m over ALTO and TENOR picks TENOR, since M lies between A and T. Its length of 0
        // lets any real match that follows replace it.
        if (it.best < 0 && it.counter > 0 && it.prevfirst <= it.first && it.first <= e.text[0]) {
            it.best = it.counter;
            it.bestrow = e.row;
            it.bestlen = 0;
        }
        it.prevfirst = e.text[0];
        ++it.counter;
    }
    if (it.best >= 0) return it.bestrow;
    // No match and no first letters around the typed one: the nearer end of the list.
    return (unsigned char)it.first < (unsigned char)entries.front().text[0] ? entries.front().row : entries.back().row;
}

KEL_API void jdataview_keynavigate(t_jdataview* x, const char* text) {
    if (!x || !x->d_impl) return;
    t_jcolumn* col = x->d_impl->searchcolumn;
    if (!col) return;
    // Empty text ends a search: the cache is dropped and the selection stays.
    if (!text || !*text) {
        drop_search_cache(x);
        return;
    }
    // The cache is built at the first typed character and reused for the next ones, so the client
    // is not asked for every cell's text at each key.
    if (!x->d_impl->ttscached) build_cache(x, col);
    void* row = jdataview_search(x, text);
    if (!row) return;
    t_jdv_section* s = nullptr;
    // Scrolling needs the row's section and its place there, while the cache holds only the row
    // pointer.
    long i = jdataview_row2id(x, row, &s);
    // Every view of the model scrolls to the cell, not just the one that has the keyboard; the
    // selection is then made once, on the model.
    for (DataView* v : views(x)) v->scrollToCell(col->c_id, s, i);
    jdataview_selectcell(x, col->c_name, row);
}
