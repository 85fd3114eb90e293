// The client and storage windows: a locked patcher holding one table box whose rows are
// the vaultry's client nodes, tied to the vaultry by a small window object. The vaultry
// reaches them only through the pattrwin_* routines, which do nothing while closed.
#include "externals/vaultry/vaultry.h"

#include <cstdio>
#include <cstring>

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interface/kel_interface.h"

namespace {

// The table view's cell kinds.
enum { kNone = 0, kCheckBox = 1, kText = 2, kMenu = 5 };

// One window of either kind. It frees its patcher, while the view and the table box live inside
// that patcher and are merely pointed to. The vaultry is not owned: it keeps this object in its
// cwin or swin field. An edit runs from the table view to a handler below and on to the node or
// the vaultry; changes in the vaultry come back through the pattrwin_* routines.
struct t_pattrwin {
    t_object ob;
    t_vaultry* owner;
    t_object* patcher;
    // Read after the patcher has been shown; null when there is no view to bring forward or
    // measure.
    t_object* view;
    t_object* table;
    char rectkept;   // the closing view's rectangle was taken
};

// What both table boxes hold first: the shared row, name and active code reads it.
struct t_pattrtable {
    // First, so that a table can be passed as a box and as an object.
    t_jbox box;
    // Null until the box is set up, which table_free allows for.
    t_jdataview* dv;
    double rowheight;
    // Arrives with the "setvltj" message after the box exists, so the handlers test it for null.
    t_vaultry* vaultry;
};

struct t_pattrwin_storage {
    // First, so that a storage table can stand wherever a t_pattrtable is expected.
    t_pattrtable t;
    t_jrgba brgba;
    t_jrgba brgba2;
    t_jrgba frgba2;
    t_jrgba frgba3;
    // How far the blend has gone from current to second; 0 means current alone. Cell colour and
    // text style both read it.
    double fraction;
    // -1 when no slot is current.
    t_atom_long current;
    t_atom_long second;
};

t_class *s_cwin_class, *s_swin_class, *s_client_class, *s_storage_class;
t_symbol *ps_active, *ps_name, *ps_priority, *ps_interp, *ps_interp_arg, *ps_data, *ps_vis, *ps_owner, *ps_rect,
    *ps_nobox, *ps_setvltj, *ps_delete1row, *ps_columnnamechanged;

// The rectangles the next window of each kind opens with: x, y, width, height.
double s_crect[4] = {100, 100, 400, 500};
// Shared by the vaultries: where one vaultry's window closes is where the next window of that kind
// opens, whoever owns it.
double s_srect[4] = {200, 200, 600, 300};

t_pattrwin* cwin(t_vaultry* x) { return x ? (t_pattrwin*)x->cwin : nullptr; }
t_pattrwin* swin(t_vaultry* x) { return x ? (t_pattrwin*)x->swin : nullptr; }

// A container counts even while it has no children. Branch rows show neither client data nor slot
// records.
bool branch(const t_pattritem* n) { return n->container || (n->children && !n->children->empty()); }

// Text of atoms made from a copy: the stored atoms are never handed to the formatter.
void atoms_text(long ac, const t_atom* av, char* text, long maxlen) {
    // With nothing to format, text is left as the caller gave it.
    if (ac <= 0 || !av || maxlen <= 0) return;
    std::vector<t_atom> copy(av, av + ac);
    long size = 0;
    char* buf = nullptr;
    // A null buffer with size 0 makes atom_gettext allocate the text, so it is released after the
    // copy; the copy is cut to maxlen.
    if (atom_gettext(ac, copy.data(), &size, &buf, 0) == KEL_ERR_NONE && buf) {
        std::snprintf(text, (size_t)maxlen, "%s", buf);
        sysmem_freeptr(buf);
    }
}

// argc carries the room in and the count out: with 10 atoms and room for 4, the first 4 are copied
// and argc becomes 4.
long copy_atoms(long ac, const t_atom* av, long* argc, t_atom* argv) {
    long n = ac < *argc ? ac : *argc;
    for (long i = 0; i < n; ++i) argv[i] = av[i];
    *argc = n;
    return n;
}

// ---- the menu of the "interp" cell

const char* const kInterpItems[] = {"none", "linear", "threshold", "inverted threshold", "exponential curve", "table"};

// The order must match kInterpItems. Items and modes part at the end: mode 6 sits at item 5,
// because mode 5 has no item. An index outside 0 to 5 gives 0.
long menu_to_mode(long index) {
    static const long modes[] = {PATTR_OFF, PATTR_LINEAR, PATTR_THRESH, PATTR_ITHRESH, PATTR_POW, PATTR_TABLE};
    return index >= 0 && index < 6 ? modes[index] : 0;
}
long mode_to_menu(long mode) {
    // Mode 5 has no item of its own: it shows as "none" in the menu.
    static const long items[] = {0, 1, 2, 3, 4, 0, 5};
    return mode >= 0 && mode <= 6 ? items[mode] : 0;
}
// Unlike the menu, the cell text gives mode 5 the same words as mode 4.
const char* mode_text(long mode) {
    static const char* const texts[] = {"none", "linear", "threshold", "inverted threshold", "exponential curve",
                                        "exponential curve", "table"};
    return mode >= 0 && mode <= 6 ? texts[mode] : "none";
}

// ---- rows, shared by both tables

void pattrwin_do_get_rows_for_insertion(ItemList* list, long flags, std::vector<void*>& rows) {
    if (!list) return;
    // Sorts the vaultry's own list in place, one level at a time, before reading it; rows then
    // come out in that order, a parent ahead of its children.
    vaultry_sort(list);
    for (size_t i = 0; i < list->size(); ++i) {
        t_pattritem* n = (*list)[i];
        // A node without a box is passed over together with everything under it.
        if (!n || !n->box) continue;
        const bool kids = n->children && !n->children->empty();
        if (n->name == ps_top && kids) {
            // The top node makes no row; its children are gathered in its place.
            pattrwin_do_get_rows_for_insertion(n->children, flags, rows);
            continue;
        }
        // Containers show with autopattr_vis (bit 1), other parents only in the hierarchical view (bit 0 clear).
        const bool shown = !kids || (n->container ? (flags & 2) != 0 : (flags & 1) == 0);
        if (rows.size() == rows.capacity()) rows.reserve(rows.size() + 128);
        if (shown) rows.push_back(n);
        // Children are gathered even when their parent has no row. For a plain parent osc with a
        // child freq, flags 1 (flat) gives the single row freq, and flags 0 gives osc and then
        // freq.
        if (kids) pattrwin_do_get_rows_for_insertion(n->children, flags, rows);
    }
}

// The rows are the vaultry's node pointers, not copies, so a node has to leave the table before it
// is freed.
std::vector<void*> pattrwin_get_rows_for_insertion(t_vaultry* v) {
    std::vector<void*> rows;
    auto* list = v ? (ItemList*)object_method(v, gensym("getitemlist")) : nullptr;
    if (!list) return rows;
    long flags = (v->flat ? 1 : 0) | (v->autopattr_vis ? 2 : 0);
    pattrwin_do_get_rows_for_insertion(list, flags, rows);
    return rows;
}

void pattrwin_client_addsomerows(t_pattrtable* x, std::vector<void*>& rows) {
    if (!rows.empty()) jdataview_addrows(x->dv, (long)rows.size(), rows.data());
}

void pattrwin_client_insertrows(t_pattrtable* x) {
    std::vector<void*> rows = pattrwin_get_rows_for_insertion(x->vaultry);
    pattrwin_client_addsomerows(x, rows);
}

// Called with the vaultry's flat setting: headers sort in the flat view, while the hierarchical
// view relies on the gathered order, where children follow their parent.
void pattrwin_client_setsortable(t_pattrtable* x, long way) {
    for (long i = 0, n = jdataview_getnumcolumns(x->dv); i < n; ++i)
        if (t_jcolumn* c = jdataview_getnthcolumn(x->dv, i)) {
            jcolumn_setsortable(c, way);
            jcolumn_update(c, ps_columnnamechanged);
        }
}

// Clears and gathers again, keeping both scroll positions.
void pattrwin_client_rebuild(t_pattrtable* x) {
    double vmin = 0, vmax = 0, vstart = 0, vsize = 0, hmin = 0, hmax = 0, hstart = 0, hsize = 0;
    // Read before the clear, since the positions belong to the rows that are about to go.
    jdataview_getvertscrollvalues(x->dv, &vmin, &vmax, &vstart, &vsize);
    jdataview_gethorizscrollvalues(x->dv, &hmin, &hmax, &hstart, &hsize);
    jdataview_clear(x->dv);
    pattrwin_client_insertrows(x);
    // The vaultry may have changed between flat and hierarchical since the last gathering, so this
    // is set again.
    pattrwin_client_setsortable(x, x->vaultry ? x->vaultry->flat : 0);
    jdataview_setvertscrollvalues(x->dv, vstart, vsize);
    jdataview_sethorizscrollvalues(x->dv, hstart, hsize);
}

void* pattrwin_client_insert1row(t_pattrtable* x, t_pattritem* node) {
    if (x && node) jdataview_addrow(x->dv, node);
    return nullptr;
}
void* pattrwin_client_delete1row(t_pattrtable* x, t_pattritem* node) {
    if (x && node) jdataview_deleterow(x->dv, node);
    return nullptr;
}

// ---- cells both tables have: "active" and "name"

long indent_level(t_pattrtable* x, t_symbol* col, t_pattritem* n) {
    // Depth is counted in the path: a colon with no colon before it starts a separator, so
    // synth::osc::freq has level 2. A node with a non-empty attr goes back one level, and one
    // marked member goes one deeper while autopattr_vis is on.
    t_vaultry* v = x->vaultry;
    if (!v || !n || v->flat || col != ps_name || !n->path) return 0;
    long level = 0;
    for (const char* p = n->path->s_name; *p; ++p)
        if (*p == ':' && (p == n->path->s_name || p[-1] != ':')) ++level;
    if (level && n->attr && n->attr != ps_empty) --level;
    if (v->autopattr_vis && n->member) ++level;
    return level;
}

void name_text(t_pattrtable* x, t_pattritem* n, char* text, long maxlen) {
    // The flat view has no parent rows to give the context, so it shows the whole path. A node
    // freq in synth with the alias cutoff reads "synth::freq (cutoff)" there and "freq (cutoff)"
    // in the hierarchical view.
    t_symbol* shown = x->vaultry && x->vaultry->flat ? n->path : n->name;
    const char* s = shown ? shown->s_name : "";
    t_symbol* alias = x->vaultry && n->path ? vaultry_alias_lookup(x->vaultry, n->path) : nullptr;
    if (alias) std::snprintf(text, (size_t)maxlen, "%s (%s)", s, alias->s_name);
    else std::snprintf(text, (size_t)maxlen, "%s", s);
}

// Sends the vaultry "active" or "priority" with (path, integer value).
void send_path_value(t_pattrtable* x, t_symbol* msg, t_pattritem* n, long ac, t_atom* av) {
    if (!x->vaultry || !n || !n->path) return;
    t_atom a[2];
    atom_setsym(a, n->path);
    // An edit that brings no atoms counts as 0.
    atom_setlong(a + 1, ac > 0 ? atom_getlong(av) : 0);
    // Sent as a message rather than written into the node, so the change takes the vaultry's own
    // path for it.
    typedmess(&x->vaultry->ob, msg, 2, a);
}

void* table_active_setvalue(t_pattrtable* x, t_symbol*, t_pattritem* n, long ac, t_atom* av) {
    send_path_value(x, ps_active, n, ac, av);
    return nullptr;
}

void* table_getcellindentlevel(t_pattrtable* x, t_symbol* col, t_pattritem* n) {
    return (void*)(intptr_t)indent_level(x, col, n);
}
void* table_getrowobject(t_pattrtable*, t_pattritem* n) { return n; }
void* table_selected(t_pattrtable*, t_symbol*, void*) { return nullptr; }
void* table_active_rowcomponent(t_pattrtable*, t_symbol*, void*, long* kind, long* flags, t_symbol**) {
    if (kind) *kind = kCheckBox;
    if (flags) *flags = 0;
    return nullptr;
}

void* table_newpatcherview(t_pattrtable* x, t_object* pv) {
    jdataview_patchervis(x->dv, pv, (t_object*)x);
    return nullptr;
}
void* table_freepatcherview(t_pattrtable* x, t_object* pv) {
    jdataview_patcherinvis(x->dv, pv);
    return nullptr;
}
void* table_containersizechange(t_pattrtable* x, double* width, double* height, long right, long bottom, double cw,
                                double ch) {
    return (void*)(intptr_t)jdataview_containersizechange((t_object*)x, width, height, right, bottom, cw, ch);
}

struct Clue {
    const char* column;
    const char* label;
    const char* text;
};
const Clue kClues[] = {
    {"active", "Active", "Sets the 'active' state for client objects."},
    {"name", "Name", "Name of client objects."},
    {"interp", "Interpolation Mode", "Interpolation mode of client objects."},
    {"interp_arg", "Interpolation Extra Data", "Additional data used by some interpolation modes."},
    {"priority", "Priority",
     "Recall priority of client objects. At any particular hierarchical level of the patcher, clients with lower "
     "priority values are recalled before those with higher."},
    {"data", "Client Data", "Current value of the client object."},
};

// The header clue of a column: (column, label out, text out); the texts are constant.
void* table_columnclue(t_pattrtable* x, t_symbol* col, const char** label, const char** text) {
    const char *l = nullptr, *t = nullptr;
    for (const Clue& c : kClues)
        if (col && !std::strcmp(col->s_name, c.column)) l = c.label, t = c.text;
    // Slot columns match no entry, so in the storage table they share this text; in the client
    // table an unknown column leaves both outputs null.
    if (!l && object_classname(x) == gensym("pattrwin_storage") && col)
        l = "Storage Slot", t = "Data stored at numbered preset location.";
    if (label) *label = l;
    if (text) *text = t;
    return nullptr;
}

void* table_setvltj(t_pattrtable* x, t_vaultry* v) {
    x->vaultry = v;
    // The client table attaches itself to the vaultry, and table_free undoes that; the storage
    // table just keeps the pointer.
    if (v && object_classname(x) == gensym("pattrwin_client")) pattr_common_attach_byptr((t_object*)x, &v->ob);
    return nullptr;
}

// ---- the columns

struct Column {
    // A zero width, limit or indent is not passed on, which leaves the view's own setting. A null
    // editmsg gives a column neither an edit message nor a row component, as for "name".
    const char* name;
    const char* label;
    long width, minwidth, maxwidth;
    double indent;
    const char* editmsg;
};
const Column kColumns[] = {
    {"active", "", 20, 20, 20, 15, "active_setvalue"},
    {"name", "Name", 120, 0, 768, 15, nullptr},
    {"priority", "Priority", 0, 0, 0, 0, "priority_setvalue"},
    {"interp", "Interp", 60, 0, 130, 0, "interp_setvalue"},
    {"interp_arg", "", 0, 0, 0, 0, "interp_arg_setvalue"},
    {"data", "Data", 0, 0, -1, 0, "data_setvalue"},
};

// Takes the first count entries of kColumns: the storage table asks for 2, active and name, and
// the client table for 6. The order of that list therefore decides what both tables show.
void add_columns(t_jdataview* dv, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Column& k = kColumns[i];
        t_jcolumn* c = jdataview_addcolumn(dv, gensym(k.name), nullptr);
        if (!c) continue;
        jcolumn_setlabel(c, gensym(k.label));
        if (k.width) jcolumn_setwidth(c, k.width);
        if (k.minwidth) jcolumn_setminwidth(c, k.minwidth);
        // A limit of -1, as the data column has, is not zero and so is passed on.
        if (k.maxwidth) jcolumn_setmaxwidth(c, k.maxwidth);
        if (k.indent) jcolumn_setindentspacing(c, k.indent);
        if (k.editmsg) {
            char rc[64];
            // Built from the column's name: interp asks for interp_rowcomponent, and a handler
            // registered under exactly that name has to answer.
            std::snprintf(rc, sizeof rc, "%s_rowcomponent", k.name);
            jcolumn_setrowcomponentmsg(c, gensym(rc));
            jcolumn_setvaluemsg(c, gensym(k.editmsg), nullptr, nullptr);
        }
    }
}

// Reads rowheight, so table_init comes first in both constructors. linkrows ties the row colours
// to named ones for the client table; the storage table passes false and answers getcellcolor
// itself.
t_jdataview* make_dataview(t_pattrtable* x, size_t columns, bool linkrows) {
    t_jdataview* dv = jdataview_new();
    jdataview_setclient(dv, (t_object*)x);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, (long)x->rowheight);
    jdataview_setcolumnheadercluemsg(dv, gensym("columnclue"));
    jcolor_linkcolor((t_object*)dv, gensym("inspector_selectedrow"), gensym("selectcolor"));
    if (linkrows) {
        jdataview_setautosizerightcolumn(dv, 1);
        jcolor_linkcolor((t_object*)dv, gensym("inspector_background"), gensym("rowcolor1"));
        jcolor_linkcolor((t_object*)dv, gensym("refbar_stripe2"), gensym("rowcolor2"));
    }
    add_columns(dv, columns);
    return dv;
}

void table_free(t_pattrtable* x) {
    if (x->vaultry) object_detach_byptr(x, x->vaultry);
    jbox_free(&x->box);
    // make_dataview made the view separately from the box, so it is freed separately; it is null
    // after a constructor that failed early.
    if (x->dv) object_free(x->dv);
    x->dv = nullptr;
}

// Box set-up common to both tables: the dictionary's attributes, then the table view.
bool table_init(t_pattrtable* x, t_dictionary* d, long ac, t_atom* av) {
    if (jbox_new(&x->box, 8192, ac, av) != 0) return false;
    x->box.object = (t_object*)x;
    // Set before the dictionary is read, so that a row height given there replaces the 18.
    x->rowheight = 18;
    x->vaultry = nullptr;
    attr_dictionary_process(x, d);
    return true;
}

// ---- the client table

void* client_getcelltext(t_pattrtable* x, t_symbol* col, t_pattritem* n, char* text, long maxlen) {
    if (!n || !text || maxlen <= 0) return nullptr;
    if (col == ps_name) {
        name_text(x, n, text, maxlen);
        return nullptr;
    }
    // A branch has no value of its own and shows just a priority other than 0. Cells with nothing
    // to show leave text untouched.
    if (branch(n)) {
        if (col == ps_priority && n->priority) std::snprintf(text, (size_t)maxlen, "%ld", (long)n->priority);
        return nullptr;
    }
    if (col == ps_priority) std::snprintf(text, (size_t)maxlen, "%ld", (long)n->priority);
    else if (col == ps_interp) std::snprintf(text, (size_t)maxlen, "%s", mode_text(n->interp));
    else if (col == ps_interp_arg) {
        // The extra data is a table name in table mode and a number in the other modes above
        // linear, so 0.5 reads 0.50. Off and linear show nothing.
        if (n->interp == PATTR_TABLE) std::snprintf(text, (size_t)maxlen, "%s", n->tablename ? n->tablename->s_name : "");
        else if (n->interp > PATTR_LINEAR) std::snprintf(text, (size_t)maxlen, "%.2f", (double)n->interparg);
    } else if (col == ps_data && n->value) atoms_text((long)n->value->size(), n->value->data(), text, maxlen);
    return nullptr;
}

void* client_getcellvalue(t_pattrtable*, t_symbol* col, t_pattritem* n, long* argc, t_atom* argv) {
    if (!argc) return nullptr;
    // argc brings the room in and takes the count out; it then goes to 0 so that the early returns
    // report no atoms.
    long room = *argc;
    *argc = 0;
    if (!n || !argv || room < 1 || col == ps_name) return nullptr;
    if (col == ps_active) {
        atom_setlong(argv, n->active);
        *argc = 1;
    } else if (branch(n)) {
        if (col == ps_interp) atom_setlong(argv, 255), *argc = 1;
        else if (col == ps_priority) atom_setlong(argv, n->priority), *argc = 1;
    } else if (col == ps_priority) {
        atom_setlong(argv, n->priority);
        *argc = 1;
    } else if (col == ps_interp) {
        atom_setlong(argv, mode_to_menu(n->interp));
        *argc = 1;
    } else if (col == ps_interp_arg) {
        if (n->interp == PATTR_TABLE) atom_setsym(argv, n->tablename ? n->tablename : ps_empty), *argc = 1;
        else if (n->interp > PATTR_LINEAR) atom_setfloat(argv, n->interparg), *argc = 1;
    } else if (col == ps_data && n->value) {
        *argc = room;
        // A value longer than the caller's room is cut to fit.
        copy_atoms((long)n->value->size(), n->value->data(), argc, argv);
    }
    return nullptr;
}

void* client_getcellmenu(t_pattrtable*, t_symbol* col, t_pattritem* n, long* argc, t_atom** argv, char** enabled,
                         long* current) {
    if (col != ps_interp || !n || !argc || !argv) return nullptr;
    *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 6);
    if (enabled) *enabled = (char*)sysmem_newptr(6);
    // The items go in the order menu_to_mode expects, because the edit comes back as an index into
    // this list. Both arrays are allocated here and handed to the caller.
    for (long i = 0; i < 6; ++i) {
        atom_setsym(*argv + i, gensym(kInterpItems[i]));
        if (enabled && *enabled) (*enabled)[i] = 1;
    }
    *argc = 6;
    if (current) *current = mode_to_menu(n->interp);
    return nullptr;
}

// "priority", "interp_arg" and "data" are text cells and "interp" the menu, but a flat
// view gives a container row none of them.
void* client_rowcomponent(t_pattrtable* x, t_symbol* col, t_pattritem* n, long* kind, long* flags, t_symbol**) {
    long k = col == ps_interp ? kMenu : kText;
    if (x->vaultry && x->vaultry->flat && n && n->container) k = kNone;
    if (kind) *kind = k;
    if (flags) *flags = k == kMenu ? 1 : 0;
    return nullptr;
}

void* client_priority_setvalue(t_pattrtable* x, t_symbol*, t_pattritem* n, long ac, t_atom* av) {
    send_path_value(x, ps_priority, n, ac, av);
    return nullptr;
}

void* client_interp_setvalue(t_pattrtable* x, t_symbol*, t_pattritem* n, long ac, t_atom* av) {
    if (!n) return nullptr;
    // The edit brings a menu index, not a mode: choosing item 5 stores PATTR_TABLE. No atoms
    // counts as item 0.
    n->interp = (char)menu_to_mode(ac > 0 ? atom_getlong(av) : 0);
    // The node was written directly, without a message to the vaultry, so the vaultry has to be
    // told of the change.
    if (x->vaultry) vaultry_markchanged(x->vaultry);
    // What the neighbouring cell means, and so its text, depends on the mode just set.
    jdataview_redrawcell(x->dv, ps_interp_arg, n);
    return nullptr;
}

void* client_interp_arg_setvalue(t_pattrtable* x, t_symbol*, t_pattritem* n, long ac, t_atom* av) {
    if (!n) return nullptr;
    // The mode decides which field takes the edit: the number from thresh to exp, the table name
    // for table. In off and linear the edit is dropped and the patcher is not marked.
    if (n->interp >= PATTR_THRESH && n->interp <= PATTR_EXP) n->interparg = ac > 0 ? (float)atom_getfloat(av) : 0.f;
    else if (n->interp == PATTR_TABLE) n->tablename = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : ps_empty;
    // Saved with the patcher beside the mode ("interp"): the edit changes the patcher too.
    if (x->vaultry && n->interp >= PATTR_THRESH) vaultry_markchanged(x->vaultry);
    jdataview_redrawcell(x->dv, ps_interp_arg, n);
    return nullptr;
}

void* client_data_setvalue(t_pattrtable* x, t_symbol*, t_pattritem* n, long ac, t_atom* av) {
    // The client's path serves as the message name, as if the vaultry had been sent that path
    // followed by the new value.
    if (x->vaultry && n && n->path) vaultry_anything(x->vaultry, n->path, ac, av);
    return nullptr;
}

void* client_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_pattrtable*)object_alloc(s_client_class);
    if (!x) return nullptr;
    // Cleared before table_init, because a failure there frees the object and table_free tests
    // this pointer.
    x->dv = nullptr;
    if (!table_init(x, d, ac, av)) {
        object_free(x);
        return nullptr;
    }
    x->dv = make_dataview(x, 6, true);
    // Comes last, once the box has its table view.
    jbox_ready(&x->box);
    return x;
}

// ---- the storage table

t_atom_long slot_of(t_pattrwin_storage* x, t_symbol* col) {
    // The number is read from the column's reference, which storage_addslot sets, and not from its
    // name. Active, name and unknown columns give -1, so slot 0 stays a valid answer.
    t_jcolumn* c = col && col != ps_active && col != ps_name ? jdataview_getnamedcolumn(x->t.dv, col) : nullptr;
    return c ? (t_atom_long)(intptr_t)jcolumn_getreference(c) : -1;
}

// The column of slot 12 is named 12, which lets a slot's column be looked up by name.
t_symbol* slot_colname(t_atom_long s) {
    char name[32];
    std::snprintf(name, sizeof name, "%ld", (long)s);
    return gensym(name);
}

void slot_label(t_pattrwin_storage* x, t_jcolumn* c, t_atom_long s) {
    t_vaultry* v = x->t.vaultry;
    auto* name = v ? (t_symbol*)object_method(&v->ob, gensym("slotname_get"), (void*)(intptr_t)s) : nullptr;
    const char* n = name ? name->s_name : "";
    bool locked = false;
    if (v)
        if (auto* used = vaultry_usedslots_get(v); used->count(s)) locked = (used->at(s) & 0x10) != 0;
    char label[256];
    // Slot 3 with the name verse reads "3: verse", or "[3]: verse" while bit 0x10 of its used-slot
    // entry is set. Without a name the number stands alone.
    std::snprintf(label, sizeof label, locked ? "[%ld]%s%s" : "%ld%s%s", (long)s, *n ? ": " : "", n);
    jcolumn_setlabel(c, gensym(label));
}

// Puts a slot's column in numeric order. A column that is already there is kept and gets a fresh
// label; either way the slot becomes the current one and any blend ends.
void* storage_addslot(t_pattrwin_storage* x, t_atom_long s, long visible) {
    t_symbol* name = slot_colname(s);
    t_jcolumn* c = jdataview_getnamedcolumn(x->t.dv, name);
    if (!c) {
        t_symbol* before = nullptr;
        if (t_vaultry* v = x->t.vaultry) {
            const auto* used = vaultry_usedslots_get(v);
            // Finds the next higher used slot: with 1, 4 and 9 in use, slot 4 goes before column
            // 9. Should that one slot have no column yet, before stays null and no place is asked
            // for.
            auto next = used->upper_bound(s);
            if (next != used->end() && jdataview_getnamedcolumn(x->t.dv, slot_colname(next->first)))
                before = slot_colname(next->first);
        }
        c = visible ? jdataview_addcolumn(x->t.dv, name, before) : jdataview_addcolumn_hidden(x->t.dv, name, before);
        if (!c) return nullptr;
        jcolumn_setrowcomponentmsg(c, gensym("preset_rowcomponent"));
        jcolumn_setvaluemsg(c, gensym("preset_setvalue"), nullptr, nullptr);
        jcolumn_setcelltextstylemsg(c, gensym("getcelltextstyle"));
        // The slot number itself is stored in the pointer, for slot_of to read back.
        jcolumn_setreference(c, (void*)(intptr_t)s);
        jcolumn_setsortable(c, x->t.vaultry ? x->t.vaultry->flat : 0);
    }
    slot_label(x, c, s);
    x->current = s;
    x->fraction = 0;
    return nullptr;
}

void* storage_removeslot(t_pattrwin_storage* x, t_atom_long s) {
    if (s < 0) {
        // Runs backwards, because deleting a column moves the later ones down by one index.
        for (long i = jdataview_getnumcolumns(x->t.dv) - 1; i >= 0; --i) {
            t_jcolumn* c = jdataview_getnthcolumn(x->t.dv, i);
            t_symbol* n = c ? jcolumn_getname(c) : nullptr;
            if (c && n != ps_active && n != ps_name) jdataview_deletecolumn(x->t.dv, c);
        }
        x->fraction = 0;
        x->current = -1;
        return nullptr;
    }
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->t.dv, slot_colname(s))) jdataview_deletecolumn(x->t.dv, c);
    // A blend that loses either of its slots is ended, so no cell keeps a tint for a slot that is
    // gone.
    if (s == x->current || s == x->second) {
        x->fraction = 0;
        x->current = -1;
    }
    return nullptr;
}

// f is the way from slot a to slot b, with 0 for a alone. The cell colours depend on these three
// values, hence the redraw.
void storage_setslot(t_pattrwin_storage* x, t_atom_long a, t_atom_long b, double f) {
    x->current = a;
    x->second = b;
    x->fraction = f;
    jdataview_redrawrow(x->t.dv, nullptr);
}

void* storage_setslot_msg(t_pattrwin_storage* x, t_atom_long a, t_atom_long b, double f) {
    storage_setslot(x, a, b, f);
    return nullptr;
}

void* storage_slotname(t_pattrwin_storage* x, t_atom_long s) {
    if (t_jcolumn* c = jdataview_getnamedcolumn(x->t.dv, slot_colname(s))) slot_label(x, c, s);
    return nullptr;
}

// Null for columns that are no slot, for branch rows and for nodes without records. Text, value
// and edit go through here, so an edit cannot create a record where there is none.
t_pattrslot* stored(t_pattrwin_storage* x, t_symbol* col, t_pattritem* n) {
    t_atom_long s = slot_of(x, col);
    if (!n || s < 0 || branch(n) || !n->slots) return nullptr;
    return vaultry_record(n, s);
}

void* storage_getcelltext(t_pattrwin_storage* x, t_symbol* col, t_pattritem* n, char* text, long maxlen) {
    if (!n || !text || maxlen <= 0) return nullptr;
    if (col == ps_name) name_text(&x->t, n, text, maxlen);
    else if (t_pattrslot* r = stored(x, col, n)) atoms_text((long)r->count, r->atoms, text, maxlen);
    return nullptr;
}

void* storage_getcellvalue(t_pattrwin_storage* x, t_symbol* col, t_pattritem* n, long* argc, t_atom* argv) {
    if (!argc) return nullptr;
    long room = *argc;
    *argc = 0;
    if (!n || !argv || room < 1) return nullptr;
    if (col == ps_active) {
        atom_setlong(argv, n->active);
        *argc = 1;
    } else if (t_pattrslot* r = stored(x, col, n)) {
        *argc = room;
        copy_atoms((long)r->count, r->atoms, argc, argv);
    }
    return nullptr;
}

void* storage_preset_rowcomponent(t_pattrwin_storage* x, t_symbol*, t_pattritem* n, long* kind, long* flags,
                                  t_symbol**) {
    if (kind) *kind = x->t.vaultry && x->t.vaultry->flat && n && n->container ? kNone : kText;
    if (flags) *flags = 0;
    return nullptr;
}

// The slots now differ from their file and from the parameter that holds them.
void* storage_preset_setvalue(t_pattrwin_storage* x, t_symbol* col, t_pattritem* n, long ac, t_atom* av) {
    t_pattrslot* r = stored(x, col, n);
    if (!r) return nullptr;
    // The record owns its atoms: the old array is freed and the new values are copied into a fresh
    // one, so av must not point into the old array. An empty edit or a failed allocation leaves a
    // record with count 0.
    if (r->atoms) sysmem_freeptr(r->atoms);
    r->atoms = ac > 0 ? (t_atom*)sysmem_newptr((long)sizeof(t_atom) * ac) : nullptr;
    r->count = r->atoms ? ac : 0;
    for (long i = 0; i < r->count; ++i) r->atoms[i] = av[i];
    if (x->t.vaultry) vaultry_store_dirty(x->t.vaultry, 1);
    return nullptr;
}

void* storage_getcelltextstyle(t_pattrwin_storage* x, t_symbol* col, void*, long* style, long* align) {
    if (align) *align = 0;
    if (!style) return nullptr;
    *style = 0;
    t_atom_long s = slot_of(x, col);
    if (s < 0) return nullptr;
    // Style 2 goes to the current slot once the vaultry reports it edited, or to both slots of a
    // blend while the fraction lies strictly between 0 and 1.
    if (x->fraction == 0) {
        if (s == x->current && x->t.vaultry && object_method(&x->t.vaultry->ob, gensym("isedited"))) *style = 2;
    } else if ((s == x->current || s == x->second) && x->fraction > 0 && x->fraction < 1) {
        *style = 2;
    }
    return nullptr;
}

// f is the share of the background: 0 gives the pure tint, 1 the background. The result is opaque
// whatever the inputs' alpha.
t_jrgba blend(const t_jrgba& tint, const t_jrgba& bg, double f) {
    return {tint.red + f * (bg.red - tint.red), tint.green + f * (bg.green - tint.green),
            tint.blue + f * (bg.blue - tint.blue), 1};
}

void* storage_getcellcolor(t_pattrwin_storage* x, t_symbol* col, void*, long parity, t_jrgba* color) {
    if (!color) return nullptr;
    t_atom_long s = slot_of(x, col);
    bool tinted = true;
    // The two slots of a blend fade against each other. At fraction 0.25, with red 0.55 in the
    // tint and 1 in the background, the current slot gets 0.6625 and the second 0.8875. At
    // fraction 0 the current slot alone has the full tint.
    if (s >= 0 && x->fraction != 0 && s == x->current) *color = blend(x->frgba3, x->brgba, x->fraction);
    else if (s >= 0 && x->fraction != 0 && s == x->second) *color = blend(x->frgba3, x->brgba, 1 - x->fraction);
    else if (s >= 0 && x->fraction == 0 && s == x->current) *color = x->frgba3;
    else tinted = false;
    if (!tinted) {
        *color = parity ? x->brgba : x->brgba2;
        return nullptr;
    }
    // The tint replaces the striping of the rows, so alternate rows are darkened a little to keep
    // neighbours apart.
    if (parity) {
        color->red *= 0.9;
        color->green *= 0.9;
        color->blue *= 0.9;
    }
    return nullptr;
}

void pattrwin_storage_rebuild(t_pattrtable* x) { pattrwin_client_rebuild(x); }
void* pattrwin_storage_insert1row(t_pattrtable* x, t_pattritem* node) {
    pattrwin_client_insert1row(x, node);
    return nullptr;
}
void* pattrwin_storage_delete1row(t_pattrtable* x, t_pattritem* node) {
    pattrwin_client_delete1row(x, node);
    return nullptr;
}

void* storage_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_pattrwin_storage*)object_alloc(s_storage_class);
    if (!x) return nullptr;
    x->t.dv = nullptr;
    // Starting colours, set before table_init reads the dictionary, so that values given there can
    // replace them.
    x->brgba = {1, 1, 1, 1};
    x->brgba2 = {0.93, 0.93, 0.93, 1};
    x->frgba2 = {0.6, 0.7, 0.9, 1};
    x->frgba3 = {0.55, 0.75, 0.55, 1};
    x->fraction = 0;
    x->current = -1;
    x->second = -1;
    if (!table_init(&x->t, d, ac, av)) {
        object_free(x);
        return nullptr;
    }
    jcolor_linkcolor((t_object*)x, gensym("vaultry_active"), gensym("frgba3"));
    jcolor_linkcolor((t_object*)x, gensym("inspector_background"), gensym("brgba"));
    jcolor_linkcolor((t_object*)x, gensym("refbar_stripe2"), gensym("brgba2"));
    jcolor_linkcolor((t_object*)x, gensym("inspector_selectedrow"), gensym("frgba2"));
    x->t.dv = make_dataview(&x->t, 2, false);
    jdataview_setselectcolor(x->t.dv, &x->frgba2);
    jbox_ready(&x->t.box);
    return x;
}

// ---- the window objects

// The window patcher is made from a dictionary: a title holding quotes or "@" stays one title.
void psd_window_makepatcher(t_pattrwin* w, const char* tableclass, const char* title, const double* rect) {
    t_dictionary* d = dictionary_new();
    t_atom r[4], bg[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(r + i, rect[i]), atom_setfloat(bg + i, 1.);
    dictionary_appendatoms(d, gensym("defrect"), 4, r);
    dictionary_appendsym(d, gensym("title"), gensym(title));
    dictionary_appendatoms(d, gensym("bgcolor"), 4, bg);
    dictionary_appendlong(d, gensym("presentation"), 0);
    dictionary_appendsym(d, gensym("toolbarid"), ps_empty);
    t_atom a;
    atom_setobj(&a, d);
    w->patcher = (t_object*)object_new_typed(ps_nobox, gensym("jpatcher"), 1, &a);
    object_free(d);
    if (!w->patcher) return;
    t_rect placed{rect[0], rect[1], rect[2], rect[3]};
    jpatcher_set_rect((t_jpatcher*)w->patcher, &placed);
    jpatcher_set_title((t_jpatcher*)w->patcher, gensym(title));
    object_attr_setlong(w->patcher, gensym("locked"), 1);
    object_attr_setlong(w->patcher, gensym("enablehscroll"), 0);
    object_attr_setlong(w->patcher, gensym("enablevscroll"), 0);
    if (pattr_common_attach_byptr(&w->ob, w->patcher) != 0) {
        object_register(ps_nobox, symbol_unique(), w->patcher);
        pattr_common_attach_byptr(&w->ob, w->patcher);
    }
    t_dictionary* box = dictionary_new();
    t_atom pr[4];
    // The table box starts in the corner and covers the window's full width and height.
    atom_setfloat(pr, 0);
    atom_setfloat(pr + 1, 0);
    atom_setfloat(pr + 2, rect[2]);
    atom_setfloat(pr + 3, rect[3]);
    dictionary_appendsym(box, gensym("kelclass"), gensym(tableclass));
    dictionary_appendatoms(box, gensym("patching_rect"), 4, pr);
    dictionary_appendsym(box, gensym("fontname"), gensym("Arial"));
    dictionary_appendfloat(box, gensym("fontsize"), 12.);
    dictionary_appendfloat(box, gensym("rowheight"), 18.);
    t_dictionary* wrap = dictionary_new();
    dictionary_appenddictionary(wrap, gensym("box"), (t_object*)box);
    t_object* made = newobject_fromdictionary((t_jpatcher*)w->patcher, wrap);
    // The inner dictionary went into wrap, so wrap is the one to free, after the box has been made
    // from it.
    object_free(wrap);
    w->table = made ? jbox_get_object((t_jbox*)made) : nullptr;
    if (w->table) pattr_common_attach_byptr(&w->ob, w->table);
    // The box made in code is no change of a person's: closing the window asks nothing.
    jpatcher_set_dirty((t_jpatcher*)w->patcher, 0);
    object_method(w->patcher, ps_vis);
    // The view is asked for after the patcher was told to show itself. Naming this window as its
    // owner is what brings patcherview_invis here when it closes.
    w->view = jpatcher_get_firstview((t_jpatcher*)w->patcher);
    if (w->view) object_attr_setobj(w->view, ps_owner, &w->ob);
}

void window_title(t_pattrwin* w, const char* fmt, char* buf) {
    // A vaultry without a name leaves the brackets in the title empty.
    t_symbol* name = w && w->owner && w->owner->name ? w->owner->name : ps_empty;
    std::snprintf(buf, 1024, fmt, name->s_name);
}

// The titles are built in a buffer of 1,024 bytes.
void pattrwin_cwin_gentitle(t_pattrwin* w, char* buf) { window_title(w, "Client Objects [%s]", buf); }
void pattrwin_swin_gentitle(t_pattrwin* w, char* buf) { window_title(w, "Storage Slots [%s]", buf); }

// Builds the patcher, then registers the window so that the vaultry can attach to it, then gives
// the table its vaultry. If the patcher or the table could not be made the window still comes back
// with those pointers null, so later code tests them.
t_pattrwin* window_new(t_class* c, t_vaultry* v, const char* fmt, const char* tableclass, const double* rect) {
    auto* w = (t_pattrwin*)object_alloc(c);
    if (!w) return nullptr;
    w->owner = v;
    w->patcher = w->view = w->table = nullptr;
    w->rectkept = 0;
    char title[1024];
    window_title(w, fmt, title);
    psd_window_makepatcher(w, tableclass, title, rect);
    object_register(ps_nobox, symbol_unique(), w);
    pattr_common_attach_byptr(&v->ob, &w->ob);
    if (w->table) object_method(w->table, ps_setvltj, v);
    return w;
}

void* window_front(t_pattrwin* w) {
    if (w->view) object_method(w->view, ps_vis);
    return nullptr;
}

void* window_getviewer(t_pattrwin* w, t_object** out) {
    if (out) *out = w->table;
    return w->table;
}

// No enabler is registered: every command is enabled.
void* pattrwin_updatecommand(t_pattrwin* w, t_symbol* cmd, long* enabled) {
    if (enabled) *enabled = 1;
    return (void*)(intptr_t)object_commandenabled(w, cmd);
}

void* window_delete1row(t_pattrwin* w, t_pattritem* node) {
    if (w->table) object_method(w->table, ps_delete1row, node);
    return nullptr;
}

// The view's rectangle, the one its window would save, becomes the next window's.
void keep_rect(t_pattrwin* w, t_object* view) {
    if (!view) return;
    if (object_classname(w) == gensym("pattrwin_cwin")) {
        t_rect r{};
        object_method(view, gensym("getsaverect"), &r);
        // A rectangle without width or height is not kept, so the next window still opens with a
        // usable size.
        if (r.width > 0 && r.height > 0) s_crect[0] = r.x, s_crect[1] = r.y, s_crect[2] = r.width, s_crect[3] = r.height;
    } else {
        double r[4] = {0, 0, 0, 0};
        if (object_attr_getdouble_array(view, ps_rect, 4, r) == 4 && r[2] > 0 && r[3] > 0) std::memcpy(s_srect, r, sizeof r);
    }
    // Set even when the rectangle was not stored, so the patcher's later "free" notice does not
    // measure the view again.
    w->rectkept = 1;
}

// The patcher went (its window closed): the window object goes with it.
void window_notify(t_pattrwin* w, t_symbol*, t_symbol* msg, void* sender, void*) {
    // The window is attached to the table box as well, so notices can come from there; the
    // patcher's own "free" alone ends the window.
    if (msg != ps_freenote || !sender || sender != (void*)w->patcher) return;
    if (!w->rectkept) keep_rect(w, jpatcher_get_firstview((t_jpatcher*)w->patcher));
    object_detach_byptr(w, w->patcher);
    // Cleared before object_free, so that window_free neither frees a patcher that is already
    // going nor detaches from a table inside it. Nothing may use w after the last line.
    w->patcher = nullptr;
    w->view = nullptr;
    w->table = nullptr;
    object_free(w);
}

// The view tells its owner while still on screen that it closes: where it stands then is kept.
// (By the patcher's "free" the frame has left the screen.)
void* window_patcherview_invis(t_pattrwin* w, t_object* view) {
    keep_rect(w, view);
    return nullptr;
}

void window_free(t_pattrwin* w) {
    if (w->owner) object_detach_byptr(w->owner, w);
    object_unregister(w);
    // Detaching needs the table still alive, and it lives in the patcher, so this comes before the
    // patcher is freed.
    if (w->table) object_detach_byptr(w, w->table);
    if (w->patcher) {
        object_detach_byptr(w, w->patcher);
        t_object* p = w->patcher;
        // The way out when the window object goes first. With the pointer cleared, a "free" notice
        // from the patcher fails the sender test in window_notify and cannot free this object a
        // second time.
        w->patcher = nullptr;
        object_free(p);
    }
}

// The view's rectangle while open; a closed window's is the one the next opens with.
void window_rect(t_pattrwin* w, double* remembered, long l, long t, long wd, long h) {
    double r[4] = {(double)l, (double)t, (double)wd, (double)h};
    // An open window moves at once; the remembered rectangle is set in either case.
    if (w && w->patcher && w->view) object_attr_setdouble_array(w->view, ps_rect, 4, r);
    std::memcpy(remembered, r, sizeof r);
}
void window_getrect(t_pattrwin* w, const double* remembered, long* l, long* t, long* wd, long* h) {
    double r[4] = {remembered[0], remembered[1], remembered[2], remembered[3]};
    // The view overwrites the remembered numbers when there is one. The casts drop fractions, so
    // 99.7 comes out as 99.
    if (w && w->patcher && w->view) object_attr_getdouble_array(w->view, ps_rect, 4, r);
    *l = (long)r[0];
    *t = (long)r[1];
    *wd = (long)r[2];
    *h = (long)r[3];
}

// Redraws come on the main thread: the node travels as an object atom.
void pattrwin_client_doupdate(t_pattrtable* x, t_symbol*, long ac, t_atom* av) {
    auto* n = ac > 0 && atom_gettype(av) == A_OBJ ? (t_pattritem*)atom_getobj(av) : nullptr;
    t_symbol* col = ac > 1 && atom_gettype(av + 1) == A_SYM ? atom_getsym(av + 1) : nullptr;
    // Both a node and a column are needed for a single cell; otherwise the redraw is by row, with
    // a null node passed on as it is.
    if (n && col) jdataview_redrawcell(x->dv, col, n);
    else jdataview_redrawrow(x->dv, n);
}

// Sends one atom, or two when a column is given, and pattrwin_client_doupdate tells the cases
// apart by that count. A null table, meaning a closed window, is ignored.
void pattrwin_client_update(t_pattrtable* x, t_symbol* col, t_pattritem* node) {
    if (!x) return;
    t_atom a[2];
    atom_setobj(a, node);
    long n = 1;
    if (col) atom_setsym(a + 1, col), n = 2;
    defer(x, (method)pattrwin_client_doupdate, nullptr, (short)n, a);
}

// The cast holds for both kinds of window, as a storage table begins with a t_pattrtable. Null
// stands for a closed window or a missing table, and the public routines rest on that.
t_pattrtable* table_of(t_pattrwin* w) { return w ? (t_pattrtable*)w->table : nullptr; }
// Meant for the storage window alone: a client table is smaller and has no slot fields to read.
t_pattrwin_storage* storage_of(t_vaultry* x) { return (t_pattrwin_storage*)table_of(swin(x)); }

void* swin_addslot(t_pattrwin* w, t_atom_long s) {
    if (w && w->table) storage_addslot((t_pattrwin_storage*)w->table, s, 1);
    return nullptr;
}
void* swin_removeslot(t_pattrwin* w, t_atom_long s) {
    if (w && w->table) storage_removeslot((t_pattrwin_storage*)w->table, s);
    return nullptr;
}
void* swin_setslot(t_pattrwin* w, t_atom_long a, t_atom_long b, double f) {
    if (w && w->table) storage_setslot((t_pattrwin_storage*)w->table, a, b, f);
    return nullptr;
}

#define PW(fn) ((method)(void (*)(void))(fn))

// No constructor is given, since window_new allocates the object and fills its fields.
t_class* window_class(const char* name) {
    t_class* c = class_new(name, nullptr, PW(window_free), (long)sizeof(t_pattrwin), nullptr, 0);
    class_addmethod(c, PW(window_front), "front", 0);
    class_addmethod(c, PW(window_notify), "notify", A_CANT, 0);
    class_addmethod(c, PW(window_getviewer), "getviewer", A_CANT, 0);
    class_addmethod(c, PW(pattrwin_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, PW(window_delete1row), "delete1row", A_CANT, 0);
    class_addmethod(c, PW(window_patcherview_invis), "patcherview_invis", A_CANT, 0);
    class_register(ps_nobox, c);
    return c;
}

// Sets up what both tables share; the caller adds its own cell handlers and then registers the
// class. Names such as columnclue and active_rowcomponent must match the messages set in
// make_dataview and add_columns.
t_class* table_class(const char* name, method mnew, size_t size) {
    t_class* c = class_new(name, mnew, PW(table_free), (long)size, nullptr, A_GIMME, 0);
    class_setflags(c, 4);
    jbox_initclass(c, 8192);
    class_addmethod(c, PW(table_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, PW(table_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, PW(table_containersizechange), "containersizechange", A_CANT, 0);
    class_addmethod(c, PW(table_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, PW(table_selected), "selected", A_CANT, 0);
    class_addmethod(c, PW(table_getcellindentlevel), "getcellindentlevel", A_CANT, 0);
    class_addmethod(c, PW(table_columnclue), "columnclue", A_CANT, 0);
    class_addmethod(c, PW(table_active_rowcomponent), "active_rowcomponent", A_CANT, 0);
    class_addmethod(c, PW(table_active_setvalue), "active_setvalue", A_CANT, 0);
    class_addmethod(c, PW(table_setvltj), "setvltj", A_CANT, 0);
    class_addattr(c, attr_offset_new("dv", gensym("object"), 514, nullptr, nullptr, offsetof(t_pattrtable, dv)));
    class_addattr(c, attr_offset_new("rowheight", gensym("float64"), 0, nullptr, nullptr, offsetof(t_pattrtable, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", gensym("float64"), 0, "18");
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 200. 200.");
    return c;
}

// Four numbers, red to alpha; fewer leave the rest as they were.
t_kel_err set_colour(t_object* x, t_attr* attr, long ac, t_atom* av) {
    static const std::pair<const char*, size_t> offsets[] = {{"brgba", offsetof(t_pattrwin_storage, brgba)},
                                                             {"brgba2", offsetof(t_pattrwin_storage, brgba2)},
                                                             {"frgba2", offsetof(t_pattrwin_storage, frgba2)},
                                                             {"frgba3", offsetof(t_pattrwin_storage, frgba3)}};
    // One setter serves four attributes, so it asks the attribute for its name and finds the field
    // by that.
    auto* name = (t_symbol*)object_method(attr, gensym("getname"));
    for (const auto& o : offsets)
        if (name && !std::strcmp(name->s_name, o.first)) {
            // Relies on t_jrgba being four doubles in a row, red first: with two atoms, red and
            // green are written.
            double* d = (double*)((char*)x + o.second);
            for (long i = 0; i < ac && i < 4; ++i) d[i] = atom_getfloat(av + i);
        }
    return KEL_ERR_NONE;
}

// set_colour finds the field through its own list of names, so a new colour needs an entry there
// as well as a call to this.
void add_colour(t_class* c, const char* name, long offset) {
    class_addattr(c, attr_offset_array_new(name, gensym("float64"), 4, 0, nullptr, (method)set_colour, 0, offset));
    class_attr_addattr_parse(c, name, "paint", gensym("long"), 0, "1");
}

} // namespace

// ---------------------------------------------------------------- what the vaultry calls

void pattrwin_init() {
    static bool done = false;
    if (done) return;
    done = true;
    jdataview_initclass();
    // Symbols come before the classes: window_class registers under ps_nobox, and the cell
    // handlers compare columns by symbol pointer.
    ps_active = gensym("active");
    ps_name = gensym("name");
    ps_priority = gensym("priority");
    ps_interp = gensym("interp");
    ps_interp_arg = gensym("interp_arg");
    ps_data = gensym("data");
    ps_vis = gensym("vis");
    ps_owner = gensym("owner");
    ps_rect = gensym("rect");
    ps_nobox = gensym("nobox");
    ps_setvltj = gensym("setvltj");
    ps_delete1row = gensym("delete1row");
    ps_columnnamechanged = gensym("columnnamechanged");

    s_cwin_class = window_class("pattrwin_cwin");
    s_swin_class = window_class("pattrwin_swin");
    // Slot messages exist on the storage window alone, because their handlers treat the table as a
    // t_pattrwin_storage.
    class_addmethod(s_swin_class, PW(swin_addslot), "addslot", A_CANT, 0);
    class_addmethod(s_swin_class, PW(swin_removeslot), "removeslot", A_CANT, 0);
    class_addmethod(s_swin_class, PW(swin_setslot), "setslot", A_CANT, 0);

    t_class* c = table_class("pattrwin_client", PW(client_new), sizeof(t_pattrtable));
    class_addmethod(c, PW(client_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, PW(client_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, PW(client_getcellmenu), "getcellmenu", A_CANT, 0);
    // Four messages share one handler, which looks at the column to choose between menu and text.
    for (const char* rc : {"priority_rowcomponent", "interp_rowcomponent", "interp_arg_rowcomponent", "data_rowcomponent"})
        class_addmethod(c, PW(client_rowcomponent), rc, A_CANT, 0);
    class_addmethod(c, PW(client_priority_setvalue), "priority_setvalue", A_CANT, 0);
    class_addmethod(c, PW(client_interp_setvalue), "interp_setvalue", A_CANT, 0);
    class_addmethod(c, PW(client_interp_arg_setvalue), "interp_arg_setvalue", A_CANT, 0);
    class_addmethod(c, PW(client_data_setvalue), "data_setvalue", A_CANT, 0);
    class_addmethod(c, PW(pattrwin_client_insert1row), "insert1row", A_CANT, 0);
    class_addmethod(c, PW(pattrwin_client_delete1row), "delete1row", A_CANT, 0);
    // The window's box dictionary asks for its table by class name, so the names given to
    // table_class and those passed to window_open have to stay the same.
    class_register(gensym("box"), c);
    s_client_class = c;

    c = table_class("pattrwin_storage", PW(storage_new), sizeof(t_pattrwin_storage));
    add_colour(c, "brgba", offsetof(t_pattrwin_storage, brgba));
    add_colour(c, "brgba2", offsetof(t_pattrwin_storage, brgba2));
    add_colour(c, "frgba2", offsetof(t_pattrwin_storage, frgba2));
    add_colour(c, "frgba3", offsetof(t_pattrwin_storage, frgba3));
    class_addmethod(c, PW(storage_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, PW(storage_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, PW(storage_getcelltextstyle), "getcelltextstyle", A_CANT, 0);
    class_addmethod(c, PW(storage_getcellcolor), "getcellcolor", A_CANT, 0);
    class_addmethod(c, PW(storage_preset_rowcomponent), "preset_rowcomponent", A_CANT, 0);
    class_addmethod(c, PW(storage_preset_setvalue), "preset_setvalue", A_CANT, 0);
    class_addmethod(c, PW(storage_addslot), "addslot", A_CANT, 0);
    class_addmethod(c, PW(storage_removeslot), "removeslot", A_CANT, 0);
    class_addmethod(c, PW(storage_setslot_msg), "setslot", A_CANT, 0);
    class_addmethod(c, PW(storage_slotname), "slotname", A_CANT, 0);
    class_addmethod(c, PW(pattrwin_storage_insert1row), "insert1row", A_CANT, 0);
    class_addmethod(c, PW(pattrwin_storage_delete1row), "delete1row", A_CANT, 0);
    class_register(gensym("box"), c);
    s_storage_class = c;
}

namespace {

// One window of a kind per vaultry: an open one comes to the front.
void window_open(t_vaultry* x, t_object** slot, t_class* c, const char* fmt, const char* tableclass, const double* rect) {
    if (*slot) {
        object_method(*slot, gensym("front"));
        return;
    }
    t_pattrwin* w = window_new(c, x, fmt, tableclass, rect);
    if (!w) return;
    *slot = &w->ob;
    // Fills in the rows. The slot columns of a storage window are not made here; they come through
    // pattrwin_swin_addslot or pattrwin_swin_rebuildslots.
    if (auto* t = table_of(w)) {
        pattrwin_client_setsortable(t, x->flat);
        pattrwin_client_insertrows(t);
    }
}

// Builds the title from the vaultry's present name, so it is to be called after the name has
// changed.
void window_settitle(t_pattrwin* w, void (*gentitle)(t_pattrwin*, char*)) {
    if (!w || !w->patcher) return;
    char title[1024];
    gentitle(w, title);
    object_attr_setsym(w->patcher, gensym("title"), gensym(title));
}

} // namespace

void pattrwin_cwin_new(t_vaultry* x) {
    // The vaultry's field goes in by address, so window_open can test it for an open window and
    // fill it with a new one.
    window_open(x, &x->cwin, s_cwin_class, "Client Objects [%s]", "pattrwin_client", s_crect);
}
void pattrwin_swin_new(t_vaultry* x) {
    window_open(x, &x->swin, s_swin_class, "Storage Slots [%s]", "pattrwin_storage", s_srect);
}
void pattrwin_cwin_settitle(t_vaultry* x) { window_settitle(cwin(x), pattrwin_cwin_gentitle); }
void pattrwin_swin_settitle(t_vaultry* x) { window_settitle(swin(x), pattrwin_swin_gentitle); }

void pattrwin_cwin_rect(t_vaultry* x, long l, long t, long w, long h) { window_rect(cwin(x), s_crect, l, t, w, h); }
void pattrwin_swin_rect(t_vaultry* x, long l, long t, long w, long h) { window_rect(swin(x), s_srect, l, t, w, h); }
void pattrwin_cwin_getrect(t_vaultry* x, long* l, long* t, long* w, long* h) { window_getrect(cwin(x), s_crect, l, t, w, h); }
void pattrwin_swin_getrect(t_vaultry* x, long* l, long* t, long* w, long* h) { window_getrect(swin(x), s_srect, l, t, w, h); }

// The null column asks for the node's row instead of one cell. The redraw is deferred, so it has
// not happened yet when this returns.
void pattrwin_cwin_update(t_vaultry* x, t_pattritem* node) { pattrwin_client_update(table_of(cwin(x)), nullptr, node); }
void pattrwin_swin_update(t_vaultry* x, t_pattritem* node) { pattrwin_client_update(table_of(swin(x)), nullptr, node); }
void pattrwin_storage_update(t_vaultry* x, t_symbol* column, t_pattritem* node) {
    pattrwin_client_update(table_of(swin(x)), column, node);
}

// Gathers the rows anew, which a changed list or a changed flat or autopattr_vis setting needs;
// for a changed value an update is enough.
void pattrwin_cwin_rebuild(t_vaultry* x) {
    if (auto* t = table_of(cwin(x))) pattrwin_client_rebuild(t);
}
void pattrwin_swin_rebuild(t_vaultry* x) {
    if (auto* t = table_of(swin(x))) pattrwin_storage_rebuild(t);
}

// Only schedules the table view's own redraw of the cell.
void pattrwin_cwin_setcellvalue(t_vaultry* x, t_pattritem* node, t_symbol* column) {
    auto* t = table_of(cwin(x));
    if (t && node && column) jdataview_redrawcell(t->dv, column, node);
}

void pattrwin_swin_addslot(t_vaultry* x, t_atom_long slot) {
    if (auto* t = storage_of(x)) storage_addslot(t, slot, 1);
}
void pattrwin_swin_removeslot(t_vaultry* x, t_atom_long slot) {
    if (auto* t = storage_of(x)) storage_removeslot(t, slot);
}
void pattrwin_swin_setslot(t_vaultry* x, t_atom_long a, t_atom_long b, double f) {
    if (auto* t = storage_of(x)) storage_setslot(t, a, b, f);
}
// Serves for a changed lock as well as a changed name, since slot_label reads both.
void pattrwin_swin_slotname(t_vaultry* x, t_atom_long slot) {
    if (auto* t = storage_of(x)) storage_slotname(t, slot);
}

// Every slot column anew: added hidden in increasing order, then shown at once.
void pattrwin_swin_rebuildslots(t_vaultry* x) {
    auto* t = storage_of(x);
    if (!t) return;
    // -1 takes out the slot columns together and ends any blend; active and name stay.
    storage_removeslot(t, -1);
    const auto* used = vaultry_usedslots_get(x);
    if (used->empty()) return;
    // With slots 1, 4 and 9 the next higher column is not there yet when a slot is added, so the
    // columns simply follow one another. Entries holding 0 are skipped.
    for (const auto& kv : *used)
        if (kv.second) storage_addslot(t, kv.first, 0);
    jdataview_show_hidden_columns(t->t.dv);
}

// A forgotten node leaves every open window's rows.
void pattrwin_delete1row(t_vaultry* x, t_pattritem* node) {
    // Rows hold the node pointer itself, so this has to be called before the node is freed. A
    // closed window is a null field and is skipped.
    for (t_object* w : {x->cwin, x->swin})
        if (w) object_method(w, ps_delete1row, node);
}
