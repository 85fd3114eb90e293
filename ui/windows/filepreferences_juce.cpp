// The File Preferences window: a locked patcher holding one "fpviewer" table box that edits
// the numbered search-path slots of a slot provider, or the application's own.
#include "ui/windows/kel_filepreferences.h"

#include "files/kel_files_hooks.h"
#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/dataview/kel_tablewindow.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Symbols from gensym are interned, so the rest of the code compares them by pointer, as in col ==
// S("slot").
t_symbol* S(const char* s) { return gensym(s); }
// Marks a slot without a path. Editing, removing and revealing share this one symbol, so an
// emptied slot is recognised by a pointer comparison.
t_symbol* none() { return gensym("<none>"); }
bool provided(t_object* p, const char* sel) { return p && object_valid(p) && zgetfn(p, S(sel)); }

// ---- the "fpviewer" box ----

struct t_fpviewer {
    // Stays the first member: the same pointer is used as a t_fpviewer, a t_jbox and a t_object.
    t_jbox box;
    t_jdataview* dv;
    t_jrgba brgba, frgba, frgba2, textcolor;
    double rowheight;
    // The filepreferences object that made this box, not the slot provider itself; provider_of
    // takes the second step.
    t_object* owner;
    // Held by pointer because object_alloc hands out raw memory and runs no C++ constructors;
    // v_new creates the vector and v_free deletes it.
    std::vector<long>* rows;   // the slot numbers shown, in order
};

struct t_filepreferences {
    t_object ob;
    t_object* patcher;
    t_fpviewer* viewer;
    // The slot provider whose paths are edited. Null selects the application's own slots, and the
    // pathslot_ calls take that null as it is.
    t_object* owner;
    t_symbol* title;
};

t_class* s_viewer = nullptr;
t_class* s_prefs = nullptr;
// Borrowed pointer to the newest viewer, cleared by v_free when that viewer goes.
t_fpviewer* s_lastviewer = nullptr;
// The one window object filepreferences_show creates and reuses. It outlives its patcher, so
// closing the window does not clear it.
t_filepreferences* s_global = nullptr;
// Left, top, width and height for the next window. The last two also size the viewer box, which
// starts at 0, 0 and fills the patcher.
double s_rect[4] = {200, 100, 585, 380};

// The table identifies a row by a pointer, and here that pointer is the slot number itself, not an
// address. Nothing is allocated per row, and it must not be dereferenced. Slots count from 1, so a
// row made by fp_updatepaths is not null.
void* rowref(long slot) { return (void*)(intptr_t)slot; }
long slotof(void* row) { return (long)(intptr_t)row; }
// Goes from the box to its filepreferences object and on to that object's provider. Null means
// either the application's own slots or a box that has no live owner.
t_object* provider_of(t_fpviewer* x) {
    auto* fp = x->owner && object_valid(x->owner) ? (t_filepreferences*)x->owner : nullptr;
    return fp ? fp->owner : nullptr;
}
t_filepreferences* owner_of(t_fpviewer* x) { return x->owner && object_valid(x->owner) ? (t_filepreferences*)x->owner : nullptr; }

void fp_refreshcommands(t_filepreferences* x);
void fp_updatepaths(t_filepreferences* x);

// Runs after a cell was stored. The slot count is normally unchanged by an edit, so fp_updatepaths
// ends up redrawing the rows with the new values.
void viewer_edited(t_fpviewer* x) {
    if (t_filepreferences* fp = owner_of(x); fp && fp->patcher) fp_updatepaths(fp);
}

// Writes the text of one cell into the table's buffer, cut to maxlen including the terminator. A
// null name or path, or a column without text such as "recursive", gives an empty string.
void* v_getcelltext(t_fpviewer* x, t_symbol* col, void* row, char* text, long maxlen) {
    if (!text || maxlen <= 0) return nullptr;
    long slot = slotof(row);
    t_symbol* s = nullptr;
    if (col == S("slot")) {
        std::snprintf(text, (size_t)maxlen, "%ld", slot);
        return nullptr;
    }
    if (col == S("name")) s = pathslot_getname(provider_of(x), slot);
    else if (col == S("path")) s = pathslot_getpath(provider_of(x), slot);
    std::snprintf(text, (size_t)maxlen, "%s", s ? s->s_name : "");
    return nullptr;
}

void* v_getcellvalue(t_fpviewer* x, t_symbol* col, void* row, long* argc, t_atom* argv) {
    // argc carries the room in argv on the way in and the number of atoms written on the way out.
    if (!argc || *argc < 1 || !argv) return nullptr;
    long slot = slotof(row);
    if (col == S("slot")) atom_setlong(argv, slot);
    else if (col == S("recursive")) {
        t_object* p = provider_of(x);
        // Bit 0 of the flags is the checkbox. The application's slots are asked directly; a
        // provider without a pathslot_getflags method counts as including subfolders, so its box
        // shows 1.
        atom_setlong(argv, !p || provided(p, "pathslot_getflags") ? (pathslot_getflags(p, slot) & 1) : 1);
    } else {
        *argc = 0;
        return nullptr;
    }
    *argc = 1;
    return nullptr;
}

// Answers for the path column alone, with a single folder type in memory allocated here. For other
// columns the outputs stay untouched.
void* v_getcellfiletypes(t_fpviewer*, t_symbol* col, void*, long* count, long** types, char* outflags) {
    if (col != S("path") || !count || !types) return nullptr;
    *count = 1;
    *types = (long*)sysmem_newptr((long)sizeof(long));
    if (*types) **types = (long)KEL_FOURCC('f', 'o', 'l', 'd');
    if (outflags) *outflags = 0;
    return nullptr;
}

// The clue of the window's table under the column's name: the clue table's class and
// name, handed as copies that the table frees.
char* copy(const char* s) {
    // One byte more than strlen for the terminator, so "path" takes 5 bytes. The result is null
    // when memory runs out.
    auto* out = (char*)sysmem_newptr((long)std::strlen(s) + 1);
    if (out) std::memcpy(out, s, std::strlen(s) + 1);
    return out;
}
void clue_for(t_symbol* col, char** headline, char** text, char* ismessage) {
    if (!col || !headline || !text) return;
    *headline = copy("filepreferenceswindow");
    *text = copy(col->s_name);
    if (ismessage) *ismessage = 1;
}
// Header and cell clues both go through clue_for, so a column explains itself the same way in
// either place; only the header hands over a column object whose name must be read first.
void* v_columnclue(t_fpviewer*, t_jcolumn* col, void*, char** headline, char** text, char* ismessage) {
    clue_for(col ? jcolumn_getname(col) : nullptr, headline, text, ismessage);
    return nullptr;
}
void* v_cellclue(t_fpviewer*, t_symbol* col, void*, char** headline, char** text, char* ismessage, char*) {
    clue_for(col, headline, text, ismessage);
    return nullptr;
}
void* v_textcolor(t_fpviewer* x, t_symbol*, void*, t_jrgba* c) {
    if (c) *c = x->textcolor;
    return nullptr;
}

// Shared by the name and path cells, which differ only in the flags they pass for a writable slot.
// A read-only slot gets kind 0 and flags 0 instead.
void component(t_fpviewer* x, void* row, long* kind, long* flags, long writable) {
    bool ro = pathslot_isreadonly(provider_of(x), slotof(row)) != 0;
    if (kind) *kind = ro ? 0 : 2;
    if (flags) *flags = ro ? 0 : writable;
}
void* v_name_rowcomponent(t_fpviewer* x, t_symbol*, void* row, long* kind, long* flags, void**) {
    component(x, row, kind, flags, 1);
    return nullptr;
}
void* v_path_rowcomponent(t_fpviewer* x, t_symbol*, void* row, long* kind, long* flags, void**) {
    component(x, row, kind, flags, 25);
    return nullptr;
}
// Gives the same component for a read-only slot as for a writable one; v_recursive_setvalue is
// what turns the edit away.
void* v_recursive_rowcomponent(t_fpviewer*, t_symbol*, void*, long* kind, long* flags, void**) {
    if (kind) *kind = 1;
    if (flags) *flags = 0;
    return nullptr;
}

// Turns an edited value into one symbol. A leading symbol is taken as it is; other atoms are
// formatted as text and interned, so the integer 12 becomes the symbol "12". Null means there is
// nothing to store, and the setters then leave the slot alone.
t_symbol* atom_text(long argc, t_atom* argv) {
    if (argc < 1 || !argv) return nullptr;
    if (atom_gettype(argv) == A_SYM) return atom_getsym(argv);
    long size = 0;
    char* text = nullptr;
    if (atom_gettext(argc, argv, &size, &text, 0) != KEL_ERR_NONE || !text) return nullptr;
    t_symbol* s = gensym(text);
    // The text can go now because gensym keeps its own copy of the characters.
    sysmem_freeptr(text);
    return s;
}
// The setters ask this themselves and do not rely on the component flags the table was given
// earlier.
bool editable(t_fpviewer* x, void* row) { return !pathslot_isreadonly(provider_of(x), slotof(row)); }
void* v_name_setvalue(t_fpviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    t_symbol* s = atom_text(argc, argv);
    if (!s || !editable(x, row)) return nullptr;
    pathslot_setname(provider_of(x), slotof(row), s);
    viewer_edited(x);
    return nullptr;
}
void* v_path_setvalue(t_fpviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    t_symbol* s = atom_text(argc, argv);
    if (!s || !editable(x, row)) return nullptr;
    pathslot_setpath(provider_of(x), slotof(row), s->s_name[0] ? s : none());
    viewer_edited(x);
    return nullptr;
}
void* v_recursive_setvalue(t_fpviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    if (argc < 1 || !argv || !editable(x, row)) return nullptr;
    pathslot_setflags(provider_of(x), slotof(row), atom_getlong(argv) ? 1 : 0);
    viewer_edited(x);
    return nullptr;
}
void* v_doubleclick(t_fpviewer*, t_symbol*, void*) { return nullptr; }
// Selecting and unselecting both refresh the commands, since removepath and revealinfinder are
// enabled according to the selection.
void* v_selected(t_fpviewer* x, t_symbol*, void*) {
    if (t_filepreferences* fp = owner_of(x)) fp_refreshcommands(fp);
    return nullptr;
}
void* v_unselected(t_fpviewer* x) {
    if (t_filepreferences* fp = owner_of(x)) fp_refreshcommands(fp);
    return nullptr;
}
void* v_notify(t_fpviewer* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // Drops the owner once it is being freed, so owner_of and provider_of return null from then
    // on. The message still goes on to jbox_notify.
    if (msg == S("free") && sender == x->owner) x->owner = nullptr;
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Copies a theme colour into the struct and, when attr is given, also sets it through the
// attribute so that the attribute's setter runs. An unknown colour id leaves the field as it was.
void setcolor(t_fpviewer* x, const char* attr, const char* id, t_jrgba* into) {
    t_jrgba on{}, off{};
    if (jcolor_getcolor(S(id), &on, &off) != KEL_ERR_NONE) return;
    *into = on;
    if (attr) {
        t_atom a[4];
        atom_setfloat(a, on.red);
        atom_setfloat(a + 1, on.green);
        atom_setfloat(a + 2, on.blue);
        atom_setfloat(a + 3, on.alpha);
        object_attr_setvalueof(x, S(attr), 4, a);
    }
}

// Needs the box's attributes already processed, because row height and font are read from the box
// here. The colours are fetched before the select colour is handed over by address.
void fpviewer_makedataview(t_fpviewer* x) {
    t_jdataview* dv = x->dv = jdataview_new();
    jdataview_setclient(dv, (t_object*)x);
    setcolor(x, "brgba", "inspector_background", &x->brgba);
    setcolor(x, "frgba", "refbar_stripe2", &x->frgba);
    setcolor(x, "frgba2", "inspector_selectedrow", &x->frgba2);
    // textcolor has no attribute on the class, so only the field is filled; v_textcolor hands it
    // to the table.
    setcolor(x, nullptr, "kelwindow_posttext", &x->textcolor);
    jdataview_setselectcolor(dv, &x->frgba2);
    kel::tablewindow::linkthemecolors(dv);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, (long)x->rowheight);
    t_symbol* font = jbox_get_fontname(&x->box);
    if (font) jdataview_setfontname(dv, font);
    jdataview_setfontsize(dv, jbox_get_fontsize(&x->box));
    jdataview_setdragenabled(dv, 0);
    jdataview_setcanselectmultiple(dv, 1);
    jdataview_setcolumnheadercluemsg(dv, S("columnclue"));
    jdataview_setautosizerightcolumn(dv, 1);
    struct Col {
        const char *name, *label;
        long width, min, max;
        bool numeric, hideable;
        const char *rowcomp, *edit;
    };
    // The first entry is the key the cell methods compare against; only the label is translated.
    // The slot column has no edit message, so its number cannot be changed. The widths add up to
    // 565, which fits the default window width of 585.
    static const Col cols[] = {{"slot", "#", 35, 20, 100, true, false, nullptr, nullptr},
                               {"name", "Name", 120, 35, 250, false, true, "name_rowcomponent", "name_setvalue"},
                               {"path", "Path", 350, 35, 1000, false, false, "path_rowcomponent", "path_setvalue"},
                               {"recursive", "Subfolders", 60, 20, 100, true, false, "recursive_rowcomponent", "recursive_setvalue"}};
    for (const Col& c : cols) {
        t_jcolumn* col = jdataview_addcolumn(dv, S(c.name), nullptr);
        if (!col) continue;
        jcolumn_setlabel(col, gensym_tr(c.label));
        jcolumn_setwidth(col, c.width);
        jcolumn_setminwidth(col, c.min);
        jcolumn_setmaxwidth(col, c.max);
        jcolumn_setnumeric(col, c.numeric);
        jcolumn_sethideable(col, c.hideable);
        jcolumn_setcellcluemsg(col, S("cellclue"));
        // These strings are message names and must match the methods registered in
        // viewer_initclass.
        if (c.rowcomp) jcolumn_setrowcomponentmsg(col, S(c.rowcomp));
        if (c.edit) jcolumn_setvaluemsg(col, S(c.edit), nullptr, nullptr);
    }
}

void* v_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    // The box is built only from a dictionary; without one, creation fails.
    if (!d) return nullptr;
    auto* x = (t_fpviewer*)object_alloc(s_viewer);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x47, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Default set before the attributes are processed, so a given @rowheight wins: the preferences
    // window passes 22.
    x->rowheight = 14;
    x->rows = new std::vector<long>();
    attr_dictionary_process(x, d);
    fpviewer_makedataview(x);
    s_lastviewer = x;
    jbox_ready(&x->box);
    return x;
}

void v_free(t_fpviewer* x) {
    if (s_lastviewer == x) s_lastviewer = nullptr;
    kel::tablewindow::freebox(x);
    delete x->rows;
    x->rows = nullptr;
}

// Casts by way of void (*)(void), the usual neutral step between unrelated function pointer types,
// so handlers with different signatures fit one method type.
#define FM(fn) ((method)(void (*)(void))(fn))

void viewer_initclass() {
    if (s_viewer) return;
    jdataview_initclass();
    t_class* c = class_new("fpviewer", FM(v_new), FM(v_free), (long)sizeof(t_fpviewer), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0x42000);
    struct M {
        method m;
        const char* name;
    };
    const M ms[] = {{FM(v_notify), "notify"},
                    {FM(v_getcelltext), "getcelltext"},
                    {FM(v_getcellvalue), "getcellvalue"},
                    {FM(v_getcellfiletypes), "getcellfiletypes"},
                    {FM(v_columnclue), "columnclue"},
                    {FM(v_cellclue), "cellclue"},
                    {FM(v_textcolor), "textcolor"},
                    {FM(v_name_rowcomponent), "name_rowcomponent"},
                    {FM(v_path_rowcomponent), "path_rowcomponent"},
                    {FM(v_recursive_rowcomponent), "recursive_rowcomponent"},
                    {FM(v_name_setvalue), "name_setvalue"},
                    {FM(v_path_setvalue), "path_setvalue"},
                    {FM(v_recursive_setvalue), "recursive_setvalue"},
                    {FM(v_doubleclick), "doubleclick"},
                    {FM(v_selected), "selected"},
                    {FM(v_unselected), "unselected"}};
    // A_CANT keeps these methods out of reach of typed messages, which could not supply their raw
    // pointer arguments.
    for (const M& m : ms) class_addmethod(c, m.m, m.name, A_CANT, 0);
    kel::tablewindow::addviewmethods<t_fpviewer>(c);
    kel::tablewindow::addtableattrs<t_fpviewer>(c);
    for (auto [name, off] : {std::pair{"brgba", offsetof(t_fpviewer, brgba)}, std::pair{"frgba", offsetof(t_fpviewer, frgba)},
                             std::pair{"frgba2", offsetof(t_fpviewer, frgba2)}})
        class_addattr(c, attr_offset_array_new(name, S("float64"), 4, 0, nullptr, FM(kel::tablewindow::setcolor<t_fpviewer>), 0, off));
    class_addattr(c, attr_offset_new("owner", S("object"), 0, nullptr, nullptr, offsetof(t_fpviewer, owner)));
    class_register(S("box"), c);
    s_viewer = c;
}

// ---- the "filepreferences" object ----

t_jdataview* dv_of(t_filepreferences* x) { return x->viewer ? x->viewer->dv : nullptr; }

// Brings the table in line with the current slot count. The list of rows always runs 1, 2, 3 up to
// its size, so only the tail is added or removed. Going from 3 slots to 5 adds rows 4 and 5; going
// from 3 to 1 deletes rows 2 and 3. With an equal count the contents may still differ, so the rows
// are redrawn.
void fp_updatepaths(t_filepreferences* x) {
    t_fpviewer* v = x->viewer;
    if (!v || !v->dv) return;
    std::vector<long>& rows = *v->rows;
    long count = pathslot_getprefsize(x->owner);
    if (long(rows.size()) < count) {
        for (long n = long(rows.size()) + 1; n <= count; ++n) {
            rows.push_back(n);
            jdataview_addrow(v->dv, rowref(n));
            jdataview_showrow(v->dv, rowref(n));
        }
    } else if (long(rows.size()) > count) {
        std::vector<void*> gone;
        // Collected before the resize, because the loop's upper bound is the old size.
        for (long n = count + 1; n <= long(rows.size()); ++n) gone.push_back(rowref(n));
        rows.resize(size_t(count < 0 ? 0 : count));
        jdataview_deleterows(v->dv, long(gone.size()), gone.data());
    } else {
        for (long n : rows) jdataview_redrawrow(v->dv, rowref(n));
    }
}

// Asks the window's first view to check its commands again; does nothing while there is no window
// or view.
void fp_refreshcommands(t_filepreferences* x) {
    t_object* view = x->patcher ? jpatcher_get_firstview((t_jpatcher*)x->patcher) : nullptr;
    if (view && zgetfn(view, S("commandupdate"))) object_method(view, S("commandupdate"));
}

// Copies the selection into a vector of slot numbers, so callers can delete rows while looping
// over it. The array from the table is freed here. No viewer or no selection gives an empty
// vector.
std::vector<long> selected_slots(t_filepreferences* x) {
    std::vector<long> out;
    t_jdataview* dv = dv_of(x);
    if (!dv) return out;
    long n = jdataview_selectedrowcount(dv);
    void** rows = n > 0 ? jdataview_getselectedrows(dv) : nullptr;
    for (long i = 0; rows && i < n; ++i) out.push_back(slotof(rows[i]));
    if (rows) sysmem_freeptr(rows);
    return out;
}

// Decided by the first selected slot alone. In a mixed selection of the application's slots,
// fp_removepath passes over the read-only ones itself.
long en_removepath(t_filepreferences* x) {
    std::vector<long> sel = selected_slots(x);
    return !sel.empty() && !pathslot_isreadonly(x->owner, sel.front());
}
long en_listpaths(t_filepreferences* x) { return pathslot_getprefsize(x->owner) > 0; }
long en_reveal(t_filepreferences* x) { return !selected_slots(x).empty(); }
long en_always(t_filepreferences*) { return 1; }

void* fp_addpath(t_filepreferences* x) {
    // The new slot goes after the last one: with 3 slots it becomes number 4. It starts without a
    // name or path, and fp_updatepaths then gives it a row.
    pathslot_addslot(x->owner, pathslot_getprefsize(x->owner) + 1, nullptr, 1, nullptr, 0);
    fp_updatepaths(x);
    fp_refreshcommands(x);
    return nullptr;
}

void* fp_removepath(t_filepreferences* x) {
    std::vector<long> sel = selected_slots(x);
    if (sel.empty()) return nullptr;
    t_jdataview* dv = dv_of(x);
    for (long slot : sel) {
        if (x->owner) {
            pathslot_removeslot(x->owner, slot);
            continue;
        }
        if (pathslot_isreadonly(nullptr, slot)) continue;
        t_symbol* path = pathslot_getpath(nullptr, slot);
        // Has to come before the slot is overwritten, since the path is read from the slot.
        if (path && path != none()) path_removenamed(path->s_name);
        if (slot == pathslot_getprefsize(nullptr)) {
            path_setprefstring(1, slot, none(), 0, none());
            std::vector<long>& rows = *x->viewer->rows;
            // Keeps the list in step with the row deleted next, so fp_updatepaths does not delete
            // it again. The comparison leaves the list alone if it no longer ends with this slot.
            if (!rows.empty() && rows.back() == slot) rows.pop_back();
            jdataview_deleterow(dv, rowref(slot));
        } else {
            // Only the path is cleared; the slot keeps its flags and its name.
            path_setprefstring(1, slot, none(), pathslot_getflags(nullptr, slot), pathslot_getname(nullptr, slot));
            jdataview_redrawrow(dv, rowref(slot));
        }
    }
    fp_updatepaths(x);
    fp_refreshcommands(x);
    return nullptr;
}

// Puts the path list into a new text editor window. The class is looked up first, so without "jed"
// nothing is created, and the handle is freed either way.
void* fp_listpaths(t_filepreferences* x) {
    t_handle h = pathslot_listpaths(x->owner);
    if (!h) return nullptr;
    t_object* ed = class_findbyname(S("nobox"), S("jed")) ? (t_object*)object_new_typed(S("nobox"), S("jed"), 0, nullptr) : nullptr;
    if (ed) {
        object_method(ed, S("settext"), *h, S("utf-8"));
        object_attr_setsym(ed, S("title"), gensym_tr("Path List"));
        if (zgetfn(ed, S("vis"))) object_method(ed, S("vis"));
    }
    sysmem_freehandle(h);
    return nullptr;
}

// Reveals each selected slot that has a path which resolves to a folder id; others are skipped.
// With nothing selected it returns -1.
void* fp_revealinfinder(t_filepreferences* x) {
    std::vector<long> sel = selected_slots(x);
    if (sel.empty()) return (void*)(intptr_t)-1;
    for (long slot : sel) {
        t_symbol* path = pathslot_getpath(x->owner, slot);
        if (!path || path == none()) continue;
        short id = 0;
        char file[MAX_PATH_CHARS];
        if (path_frompathname(path->s_name, &id, file) != 0 || !id) continue;
        t_object* w = (t_object*)object_new(S("nobox"), S("workspace"));
        if (!w) continue;
        t_atom a[2];
        atom_setlong(a, id);
        atom_setsym(a + 1, gensym(file));
        object_method_typed(w, S("revealinfinder"), 2, a, nullptr);
        object_free(w);
    }
    return nullptr;
}

// One row ties a command's name to its action and its enable test. add_commands registers the
// whole table by its size, so a new row needs no other registration.
struct Command {
    const char* name;
    void* (*run)(t_filepreferences*);
    long (*enabled)(t_filepreferences*);
};
const Command kCommands[] = {{"addpath", fp_addpath, en_always},
                             {"removepath", fp_removepath, en_removepath},
                             {"listpaths", fp_listpaths, en_listpaths},
                             {"revealinfinder", fp_revealinfinder, en_reveal}};

// Marks the command enabled and lets its enable routine decide.
void* fp_updatecommand(t_filepreferences* x, t_symbol* s, long* enabled) {
    if (enabled) *enabled = 1;
    return (void*)(intptr_t)object_commandenabled(x, s);
}

void filepreferences_makepatcher(t_filepreferences* x) {
    char* text = filepreferences_attrtext(s_rect, x->title ? x->title->s_name : "");
    x->patcher = kel::tablewindow::makepatcher(text, s_rect);
    if (text) sysmem_freeptr(text);
    if (!x->patcher) return;
    // Attaching makes filepreferences_notify receive the patcher's "free" message, which is how a
    // closed window is noticed. If attaching by pointer fails, the patcher is registered under
    // "nobox" as part of the attachment.
    if (object_attach_byptr(x, x->patcher) != KEL_ERR_NONE) object_attach_byptr_register(x, x->patcher, S("nobox"));
    t_object* box = newobject_sprintf((t_jpatcher*)x->patcher,
                                      "@kelclass fpviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t@fontsize 14. @rowheight 22.",
                                      0.0, 0.0, s_rect[2], s_rect[3], systemfontname());
    x->viewer = box ? (t_fpviewer*)jbox_get_object((t_jbox*)box) : nullptr;
    if (!x->viewer) {
        error("could not make fpviewer");
        return;
    }
    // Without this link the viewer could not find the slot provider and would fall back to the
    // application's slots.
    object_attr_setobj(x->viewer, S("owner"), (t_object*)x);
    object_attach_byptr_register(x, x->viewer, S("box"));
    // Adding the box changed the patcher, so the dirty mark is cleared once the window is built.
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
}

// Clears whichever pointer is going away. When it is the patcher, the viewer inside goes with it,
// so both are cleared and doshow builds a new pair next time.
void* filepreferences_notify(t_filepreferences* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg != S("free")) return nullptr;
    if (sender == x->patcher) {
        // The window closed: its place is kept for the next opening.
        kel::tablewindow::keeprect(x->patcher, s_rect);
        object_notify(x, S("wclose"), nullptr);
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr;
    } else if (sender == x->viewer) {
        x->viewer = nullptr;
    } else if (sender == x->owner) {
        x->owner = nullptr;
    }
    return nullptr;
}

void* fp_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_filepreferences*)object_alloc(s_prefs);
    if (!x) return nullptr;
    // Set before the arguments are processed, so an @title given by the creator replaces it.
    x->title = gensym_tr("File Preferences");
    if (ac > 0 && av) attr_args_process(x, (short)ac, av);
    return x;
}

void fp_free(t_filepreferences* x) {
    if (s_global == x) s_global = nullptr;
    if (x->viewer) object_detach_byptr(x, x->viewer);
    if (t_object* p = x->patcher) {
        x->patcher = nullptr;
        x->viewer = nullptr;
        // Detached and cleared before the free, so freeing the patcher does not come back into
        // filepreferences_notify for an object that is itself being freed.
        object_detach_byptr(x, p);
        object_free(p);
    }
}

// The table index is a template argument, so every row gets its own plain function and needs no
// extra data to know its command. The enable test is repeated here, so a disabled command does
// nothing and reports 0.
template <size_t I> long run_command(t_object* x, t_symbol*, long, t_atom*, t_atom* rv) {
    auto* fp = (t_filepreferences*)x;
    long r = kCommands[I].enabled(fp) ? (long)(intptr_t)kCommands[I].run(fp) : 0;
    if (rv) atom_setlong(rv, r);
    return 1;
}
template <size_t I> long enable_command(t_object* x, t_symbol*) { return kCommands[I].enabled((t_filepreferences*)x); }
template <size_t... I> void add_commands(t_class* c, std::index_sequence<I...>) {
    (class_addcommand(c, FM(run_command<I>), FM(enable_command<I>), nullptr, kCommands[I].name), ...);
}

} // namespace

// Builds the attribute text for the patcher. The result is allocated with sysmem_newptr and the
// caller frees it, as filepreferences_makepatcher does; it is null when memory runs out.
KEL_API char* filepreferences_attrtext(const double rect[4], const char* title) {
    std::string t = title ? title : "";
    // A title with a space is quoted so it is read as one value: File Preferences becomes "File
    // Preferences".
    if (t.find(' ') != std::string::npos) t = "\"" + t + "\"";
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid "
                  "filepreferenceswindow",
                  rect[0], rect[1], rect[2], rect[3], t.c_str(), 1.0, 1.0, 1.0, 1.0);
    auto* out = (char*)sysmem_newptr((long)std::strlen(buf) + 1);
    if (out) std::memcpy(out, buf, std::strlen(buf) + 1);
    return out;
}

KEL_API void filepreferences_initclass(void) {
    // Later calls return here, so the class is registered and the hook installed once.
    // filepreferences_show can therefore call this every time.
    if (s_prefs) return;
    viewer_initclass();
    t_class* c = class_new("filepreferences", FM(fp_new), FM(fp_free), (long)sizeof(t_filepreferences), nullptr, A_GIMME, 0);
    class_addmethod(c, FM(filepreferences_notify), "notify", A_CANT, 0);
    class_addmethod(c, FM(fp_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, FM(fp_refreshcommands), "refreshcommands", A_CANT, 0);
    add_commands(c, std::make_index_sequence<sizeof kCommands / sizeof kCommands[0]>());
    class_addattr(c, attr_offset_new("owner", S("object"), 0, nullptr, nullptr, offsetof(t_filepreferences, owner)));
    class_addattr(c, attr_offset_new("title", S("symbol"), 0, nullptr, nullptr, offsetof(t_filepreferences, title)));
    class_register(S("nobox"), c);
    s_prefs = c;
    filepreferences_installhooks();
}

// The application's own window shows a slot the search path changed.
KEL_API void filepreferences_installhooks(void) { files_hooks()->search_slot_changed = filepreferences_update; }

// Opens the window or brings back the existing one, and ignores objects of another class. A new
// viewer starts with no rows, so the fp_updatepaths call below is what fills the table.
KEL_API void filepreferences_doshow(t_object* o) {
    auto* x = (t_filepreferences*)o;
    if (!x || !s_prefs || object_class(o) != s_prefs) return;
    if (!x->patcher) filepreferences_makepatcher(x);
    if (!x->patcher) return;
    if (zgetfn(x->patcher, S("vis"))) object_method(x->patcher, S("vis"));
    // Points the view at this object, which holds the commands, rather than at the patcher.
    if (t_object* view = jpatcher_get_firstview((t_jpatcher*)x->patcher)) object_attr_setobj(view, S("owner"), o);
    fp_updatepaths(x);
    fp_refreshcommands(x);
}

KEL_API void filepreferences_updatepaths(t_object* o) {
    if (o && s_prefs && object_class(o) == s_prefs) fp_updatepaths((t_filepreferences*)o);
}

KEL_API void filepreferences_refreshcommands(t_object* o) {
    if (o && s_prefs && object_class(o) == s_prefs) fp_refreshcommands((t_filepreferences*)o);
}

// Reaches only the application's own window. A window on a provider is refreshed through
// filepreferences_updatepaths with its object.
KEL_API void filepreferences_update(void) {
    if (s_global) fp_updatepaths(s_global);
}

KEL_API t_object* filepreferences_show(void) {
    filepreferences_initclass();
    // Created without arguments, so it has no provider and edits the application's slots.
    if (!s_global) s_global = (t_filepreferences*)object_new_typed(S("nobox"), S("filepreferences"), 0, nullptr);
    if (s_global) filepreferences_doshow((t_object*)s_global);
    return (t_object*)s_global;
}

// Gives access to the patcher and the viewer without passing on ownership. Both come back null for
// an object of another class or while the window is closed.
KEL_API t_object* filepreferences_parts(t_object* o, t_object** patcher) {
    auto* x = o && s_prefs && object_class(o) == s_prefs ? (t_filepreferences*)o : nullptr;
    if (patcher) *patcher = x ? x->patcher : nullptr;
    return x && x->viewer ? (t_object*)x->viewer : nullptr;
}

KEL_API t_object* fpviewer_last(void) { return (t_object*)s_lastviewer; }

KEL_API void filepreferences_getrect(double rect[4]) {
    for (int i = 0; i < 4; ++i) rect[i] = s_rect[i];
}
