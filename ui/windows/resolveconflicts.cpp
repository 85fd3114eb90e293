// The resolve-conflicts window: a locked patcher holding one "rcviewer" table box over the
// conflicts of one patcher's collective, with the stored and the disk version of each and
// the merge action chosen for it.
#include "ui/windows/kel_resolveconflicts.h"
#include "patcher/kel_patcher_hooks.h"

#include "data/atomarray.h"
#include "data/kel_dates.h"
#include "sched/kel_systime.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_fileload.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/dataview/kel_tablewindow.h"
#include "ui/widgets/editor/kel_jed.h"
#include "files/kel_fileformat.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

t_symbol* S(const char* s) { return gensym(s); }
t_symbol* editor_key() { return gensym("resolveconflicts_editor"); }
t_symbol* prefs_key() { return gensym("resolveconflicts_editor_prefs"); }

// The box header must stay the first member: the same pointer is used as the object, as the box
// and as the client of the data view.
struct t_rcviewer {
    t_jbox box;
    t_jdataview* dv;
    t_jrgba brgba, frgba, frgba2;
    double rowheight;
    // The editor this table shows. Not owned: v_notify clears it when the editor is freed, and
    // editor_of checks it before use.
    t_object* owner;
    // Number of rows now in the data view. Their row references run from 1 to this value.
    long numrows;
};

struct t_resolveconflicts {
    t_object ob;
    t_object* window;
    t_rcviewer* viewer;
    // The patcher whose conflicts are shown. It is attached to, not owned, and becomes null once
    // it reports being freed.
    t_object* patcher;
    // Read once from the patcher's collective attribute in e_new. It may be null, and then the
    // conflict lookup returns nothing.
    t_xpcoll* coll;
};

t_class* s_viewer = nullptr;
t_class* s_editor = nullptr;

// The six action texts, composed once.
struct Texts {
    std::string choose, usedevice, usedisk, noaction, usedevice_fmt, usedisk_fmt;
};
Texts* s_texts = nullptr;

// A translated format's one "%s" filled by text, without handing the format to printf.
std::string fill(const char* format, const char* text) {
    // A null format counts as empty, and a format without "%s" comes back unchanged. With format
    // "%s Conflicts" and text "main" the result is "main Conflicts".
    std::string f = format ? format : "";
    size_t at = f.find("%s");
    return at == std::string::npos ? f : f.substr(0, at) + text + f.substr(at + 2);
}
// Format and text are translated separately and then joined. The inserted text is not scanned
// again, so the "%s" inside "Use (%s) Device Version" survives and is left for limited() to fill
// with "Newer" or "Older".
std::string compose(const char* format, const char* text) { return fill(str_tr(format), str_tr(text)); }
void make_texts() {
    // The texts are built on the first call and kept. action_text and the cell menu use s_texts
    // without a null check, so this has to run before a table can be drawn.
    if (s_texts) return;
    s_texts = new Texts{str_tr("Choose..."),
                        compose("\xE2\x86\x90 %s", "Use Device Version"),
                        compose("%s \xE2\x86\x92", "Use Disk Version"),
                        str_tr("No Action"),
                        compose("\xE2\x86\x90 %s", "Use (%s) Device Version"),
                        compose("%s \xE2\x86\x92", "Use (%s) Disk Version")};
}

// A row reference is a 1-based number carried in a pointer, not an address, so it must never be
// dereferenced. Starting at 1 keeps the first row from being a null pointer.
void* rowref(long r) { return (void*)(intptr_t)r; }
long rowof(void* row) { return (long)(intptr_t)row; }
t_resolveconflicts* editor_of(t_rcviewer* x) {
    return x->owner && object_valid(x->owner) ? (t_resolveconflicts*)x->owner : nullptr;
}
// Turns a row reference into its entry: row 1 is conflict index 0. The entry is looked up afresh
// each time, so a row with no conflict behind it, or a table whose editor is gone, gives null and
// callers must check for that.
t_xpcentry* conflict_of(t_rcviewer* x, void* row) {
    t_resolveconflicts* ed = editor_of(x);
    return ed ? resolveconflicts_getnthconflict((t_object*)ed, rowof(row) - 1) : nullptr;
}

std::string describe(t_fourcc type, uint32_t date, uint32_t size) {
    char buf[256];
    resolveconflicts_infostr(type, date, size, buf, sizeof buf);
    return buf;
}
std::string device_text(t_xpcentry* e) { return describe(e->e_type, e->e_date, e->e_size); }
std::string disk_text(t_xpcentry* e) { return describe(e->e_type, e->e_diskdate, e->e_disksize); }

const std::string& action_text(t_xpcentry* e) {
    long a = xpcentry_mergeaction(e);
    // Action 2 keeps the device version and 3 the disk version. Every other value reads as
    // "Choose...".
    return a == 2 ? s_texts->usedevice : a == 3 ? s_texts->usedisk : s_texts->choose;
}

// ---- the table box ----

void* v_getcelltext(t_rcviewer* x, t_symbol* col, void* row, char* text, long maxlen) {
    if (!text || maxlen <= 0) return nullptr;
    // Emptied first, so that a row without a conflict or an unknown column leaves a valid empty
    // string.
    text[0] = 0;
    t_xpcentry* e = conflict_of(x, row);
    if (!e) return nullptr;
    std::string t;
    // Symbols are interned, so comparing pointers is enough to compare names.
    if (col == S("name")) t = e->e_name ? e->e_name->s_name : "";
    else if (col == S("device")) t = device_text(e);
    else if (col == S("disk")) t = disk_text(e);
    else if (col == S("action")) t = action_text(e);
    // The text goes through "%s" so that a percent sign in a file name is not taken as a format;
    // anything longer than maxlen - 1 bytes is cut.
    std::snprintf(text, (size_t)maxlen, "%s", t.c_str());
    return nullptr;
}

// Menu item texts are kept within 256 bytes.
t_symbol* limited(const std::string& format, const char* word) {
    std::string t = fill(format.c_str(), str_tr(word));
    // 255 bytes leave room for the terminating zero within 256.
    if (t.size() > 255) t.resize(255);
    return gensym(t.c_str());
}
void* v_getcellmenu(t_rcviewer* x, t_symbol* col, void* row, long* argc, t_atom** argv, char** enabled, long* current) {
    t_xpcentry* e = conflict_of(x, row);
    if (col != S("action") || !e || !argc || !argv) return nullptr;
    // An array passed in with room for three atoms is reused. Otherwise a new one is allocated and
    // handed back through argv.
    if (!*argv || *argc < 3) *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * 3);
    if (!*argv) return nullptr;
    // The item order is a contract: index 0 is no action, 1 the device version, 2 the disk
    // version. v_getcellvalue and v_action_setvalue rely on the same numbering, so a reordered
    // menu means changing them too.
    atom_setsym(*argv, gensym(s_texts->noaction.c_str()));
    // Each label compares its own version with the other. With a device date of 200 and a disk
    // date of 100, the device item says "Newer" and the disk item "Older".
    atom_setsym(*argv + 1, limited(s_texts->usedevice_fmt, e->e_diskdate < e->e_date ? "Newer" : "Older"));
    atom_setsym(*argv + 2, limited(s_texts->usedisk_fmt, e->e_date < e->e_diskdate ? "Newer" : "Older"));
    *argc = 3;
    if (enabled) {
        *enabled = (char*)sysmem_newptr(3);
        if (*enabled) std::memset(*enabled, 1, 3);
    }
    if (current) *current = -1;
    return nullptr;
}

void* v_getcellvalue(t_rcviewer* x, t_symbol* col, void* row, long* argc, t_atom* argv) {
    // On entry argc is the room in argv; on return it is the number of atoms written, 0 when the
    // cell has no value.
    if (!argc || *argc < 1 || !argv) return nullptr;
    t_xpcentry* e = conflict_of(x, row);
    if (col != S("action") || !e) {
        *argc = 0;
        return nullptr;
    }
    long a = xpcentry_mergeaction(e);
    // Translates the stored action into a menu index: 2 becomes 1, 3 becomes 2, the rest 0. This
    // is the inverse of the mapping in v_action_setvalue.
    atom_setlong(argv, a == 2 ? 1 : a == 3 ? 2 : 0);
    *argc = 1;
    return nullptr;
}

bool unchosen(t_xpcentry* e) {
    // Tests against the two real choices rather than against 0, so any other stored value also
    // counts as undecided, in step with action_text.
    long a = xpcentry_mergeaction(e);
    return a != 2 && a != 3;
}
void* v_textcolor(t_rcviewer* x, t_symbol* col, void* row, t_jrgba* c) {
    t_xpcentry* e = conflict_of(x, row);
    // An undecided action is drawn in opaque red. In other cases the caller's colour is left as it
    // was.
    if (c && col == S("action") && e && unchosen(e)) *c = t_jrgba{1, 0, 0, 1};
    return nullptr;
}
void* v_textstyle(t_rcviewer* x, t_symbol* col, void* row, long* style, long*) {
    t_xpcentry* e = conflict_of(x, row);
    if (style && col == S("action") && e && unchosen(e)) *style = 1;
    return nullptr;
}

void* v_action_setvalue(t_rcviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    t_xpcentry* e = conflict_of(x, row);
    if (!e || argc < 1 || !argv) return nullptr;
    const long index = atom_getlong(argv);
    // An index outside the three menu items is ignored, so the earlier choice stands.
    if (index < 0 || index > 2) return nullptr;
    // Menu index 1 stores action 2, index 2 stores action 3, and index 0 clears the choice.
    xpcentry_setmergeaction(e, index == 1 ? 2 : index == 2 ? 3 : 0);
    // The cell's text, colour and style all depend on the action, so the row has to be redrawn
    // once it changes.
    if (x->dv) jdataview_redrawrow(x->dv, row);
    return nullptr;
}
void* v_action_rowcomponent(t_rcviewer*, t_symbol*, void*, long* kind, long* flags, void**) {
    if (kind) *kind = 5;
    if (flags) *flags = 5;
    return nullptr;
}

// A text or JSON file of no patcher kind (a data file): shown as text, since the loader
// reads those types as patchers.
bool shown_as_text(const char* name, t_fourcc type) {
    // Just these two types are ambiguous. Files of any other type go straight to the loader.
    if (type != KEL_FOURCC('T', 'E', 'X', 'T') && type != KEL_FOURCC('J', 'S', 'O', 'N')) return false;
    t_symbol* kind = nullptr;
    filekind_getname_fromfilename(name, type, &kind);
    // The kind comes from the file name as well as the type. If it stays null it matches none of
    // these names, and the file is shown as text.
    for (const char* k : {"patcher", "helpfile", "kelforrovi", "snippetfile", "collective"})
        if (kind == S(k)) return false;
    return true;
}

// The stored version opens from the collective, the disk version from its folder.
void open_version(t_xpcentry* e, short folder, bool disk) {
    const char* name = e->e_name ? e->e_name->s_name : nullptr;
    // A folder of 0 means there is nothing to open, as for an entry with no disk path.
    if (!name || !folder) return;
    if (shown_as_text(name, e->e_type)) {
        // The recent files list takes the disk version alone, and just when the editor reports
        // success with 0. The stored version lives inside the collective, not in a folder of its
        // own.
        if (jed_openfile(name, folder) == 0 && disk) recent_add(name, folder, e->e_type);
        return;
    }
    // A window already open on the file is brought forward instead of loading the file a second
    // time.
    t_object* doc = loader_findtoplevelwindow(name, folder);
    if (!doc) doc = fileload_type(name, folder, e->e_type);
    if (doc && zgetfn(doc, S("vis"))) object_method(doc, S("vis"));
    if (doc && disk) recent_add(name, folder, e->e_type);
}
void* v_doubleclick(t_rcviewer* x, t_symbol* col, void* row) {
    t_xpcentry* e = conflict_of(x, row);
    if (!e) return nullptr;
    // Double-clicking the name or action column opens nothing.
    if (col == S("device")) open_version(e, xpcoll_getvol(e->e_coll), false);
    else if (col == S("disk")) open_version(e, e->e_diskpath, true);
    return nullptr;
}

// Whether revealinfinder is enabled depends on the selection, so each selection change asks the
// window's view to update its commands. Without an editor, window or view this does nothing.
void refresh_commands(t_rcviewer* x) {
    t_resolveconflicts* ed = editor_of(x);
    t_object* view = ed && ed->window ? jpatcher_get_firstview((t_jpatcher*)ed->window) : nullptr;
    if (view && zgetfn(view, S("commandupdate"))) object_method(view, S("commandupdate"));
}
void* v_selected(t_rcviewer* x, t_symbol*, void*) {
    refresh_commands(x);
    return nullptr;
}
void* v_unselected(t_rcviewer* x) {
    refresh_commands(x);
    return nullptr;
}
void* v_notify(t_rcviewer* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    // The pointer is dropped before the message is passed on, so later cell requests find no
    // conflict instead of reaching a freed editor.
    if (msg == S("free") && sender == x->owner) x->owner = nullptr;
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Reads the row height and font from the box, so it must run after the attributes have been
// processed. The box becomes the view's client, and the view sends it the cell and selection
// messages registered in viewer_initclass.
void makedataview(t_rcviewer* x) {
    t_jdataview* dv = x->dv = jdataview_new();
    jdataview_setclient(dv, (t_object*)x);
    kel::tablewindow::linkthemecolors(dv);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, (long)x->rowheight);
    if (t_symbol* font = jbox_get_fontname(&x->box)) jdataview_setfontname(dv, font);
    jdataview_setfontsize(dv, jbox_get_fontsize(&x->box));
    jdataview_setdragenabled(dv, 0);
    // Several rows may be selected, though selected_conflict acts on the first one it is given.
    jdataview_setcanselectmultiple(dv, 1);
    jdataview_setautosizerightcolumn(dv, 1);
    static const struct {
        const char *name, *label;
        long width, max;
    } cols[] = {{"name", "Name", 200, 450}, {"device", "Device Version", 160, 250}, {"action", "Action", 140, 250}, {"disk", "Disk Version", 160, 250}};
    for (const auto& c : cols) {
        t_jcolumn* col = jdataview_addcolumn(dv, S(c.name), nullptr);
        if (!col) continue;
        jcolumn_setlabel(col, gensym_tr(c.label));
        jcolumn_setwidth(col, c.width);
        jcolumn_setminwidth(col, 35);
        jcolumn_setmaxwidth(col, c.max);
        jcolumn_sethideable(col, 1);
        // strcmp is nonzero for a different name, so the columns other than "action" stop here and
        // stay plain text.
        if (std::strcmp(c.name, "action")) continue;
        // The message names set here must match the method names registered in viewer_initclass,
        // or the cells will not reach their handlers.
        jcolumn_setrowcomponentmsg(col, S("action_rowcomponent"));
        jcolumn_setvaluemsg(col, S("action_setvalue"), nullptr, nullptr);
        jcolumn_setcelltextcolormsg(col, S("getcelltextcolor"));
        jcolumn_setcelltextstylemsg(col, S("getcelltextstyle"));
    }
}

void* v_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    // The box can be built from a dictionary alone; without one, creation fails.
    if (!d) return nullptr;
    auto* x = (t_rcviewer*)object_alloc(s_viewer);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 0x47, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // The default goes in before the attributes are processed, so a row height given by the
    // creator, such as the 22 from make_window, replaces it.
    x->rowheight = 14;
    attr_dictionary_process(x, d);
    makedataview(x);
    jbox_ready(&x->box);
    return x;
}

// Casting by way of a function type without arguments lets handlers with different signatures
// share one table without compiler warnings about mismatched function types.
#define FM(fn) ((method)(void (*)(void))(fn))

void viewer_initclass() {
    if (s_viewer) return;
    jdataview_initclass();
    t_class* c = class_new("rcviewer", FM(v_new), FM(kel::tablewindow::freebox<t_rcviewer>), (long)sizeof(t_rcviewer), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0x42000);
    static const struct {
        method m;
        const char* name;
    } ms[] = {{FM(v_notify), "notify"},
              {FM(v_getcelltext), "getcelltext"},
              {FM(v_getcellmenu), "getcellmenu"},
              {FM(v_getcellvalue), "getcellvalue"},
              {FM(v_textcolor), "getcelltextcolor"},
              {FM(v_textstyle), "getcelltextstyle"},
              {FM(v_action_setvalue), "action_setvalue"},
              {FM(v_action_rowcomponent), "action_rowcomponent"},
              {FM(v_doubleclick), "doubleclick"},
              {FM(v_selected), "selected"},
              {FM(v_unselected), "unselected"}};
    // These handlers take raw pointers rather than atoms, so they are registered as A_CANT, out of
    // reach of typed messages.
    for (const auto& m : ms) class_addmethod(c, m.m, m.name, A_CANT, 0);
    kel::tablewindow::addviewmethods<t_rcviewer>(c);
    kel::tablewindow::addtableattrs<t_rcviewer>(c);
    static const struct {
        const char *name, *dflt;
        size_t off;
    } colors[] = {{"brgba", "1. 1. 1. 1.", offsetof(t_rcviewer, brgba)},
                  {"frgba", "0.96 0.96 0.96 1.", offsetof(t_rcviewer, frgba)},
                  {"frgba2", "0.65 0.67 0.75 1.", offsetof(t_rcviewer, frgba2)}};
    for (const auto& a : colors) {
        // Each colour is an array of four doubles stored at its offset in the struct, and setting
        // one goes through the shared colour setter.
        class_addattr(c, attr_offset_array_new(a.name, S("float64"), 4, 0, nullptr, FM(kel::tablewindow::setcolor<t_rcviewer>), 0, a.off));
        class_attr_addattr_parse(c, a.name, "default", S("float64"), 0, a.dflt);
    }
    // The owner is a raw object pointer, so the attribute is hidden from users in both directions.
    class_addattr(c, attr_offset_new("owner", S("object"), ATTR_SET_OPAQUE_USER | ATTR_GET_OPAQUE_USER, nullptr, nullptr,
                                     offsetof(t_rcviewer, owner)));
    class_register(S("box"), c);
    s_viewer = c;
}

// ---- the editor ----

t_xpcentry* selected_conflict(t_resolveconflicts* x) {
    t_jdataview* dv = x->viewer ? x->viewer->dv : nullptr;
    if (!dv || jdataview_selectedrowcount(dv) < 1) return nullptr;
    void** rows = jdataview_getselectedrows(dv);
    // The lookup needs the row array, so it is done before the array is freed below. Row
    // references start at 1, conflict indices at 0.
    t_xpcentry* e = rows ? resolveconflicts_getnthconflict((t_object*)x, rowof(rows[0]) - 1) : nullptr;
    if (rows) sysmem_freeptr(rows);
    return e;
}

// Brings the table in line with the collective. Rows stand for positions, not for particular
// entries, so growing or shrinking happens at the end: going from 2 to 4 conflicts adds rows 3 and
// 4, going from 5 to 3 removes rows 5 and 4.
long c_refreshconflicts(t_resolveconflicts* x) {
    t_rcviewer* v = x->viewer;
    if (!v || !v->dv) return 0;
    const long count = xpcoll_numconflicts(x->coll);
    if (v->numrows < count) {
        while (v->numrows < count) {
            jdataview_addrow(v->dv, rowref(++v->numrows));
            jdataview_showrow(v->dv, rowref(v->numrows));
        }
    } else if (v->numrows > count) {
        std::vector<void*> gone;
        for (long r = v->numrows; r > count; --r) gone.push_back(rowref(r));
        v->numrows = count;
        jdataview_deleterows(v->dv, long(gone.size()), gone.data());
    } else {
        // An equal count does not mean equal contents, so each row is drawn again.
        for (long r = 1; r <= v->numrows; ++r) jdataview_redrawrow(v->dv, rowref(r));
    }
    jdataview_resort(v->dv);
    return 1;
}

long c_listconflicts(t_resolveconflicts* x) {
    // There is no count here: the loop ends when the lookup runs out of conflicts. The printed
    // numbers start at 1, like the row references.
    for (long i = 0;; ++i) {
        t_xpcentry* e = resolveconflicts_getnthconflict((t_object*)x, i);
        if (!e) break;
        post("conflict %ld: %s: device (%s), disk (%s)", i + 1, e->e_name ? e->e_name->s_name : "", device_text(e).c_str(),
             disk_text(e).c_str());
    }
    return 1;
}

long c_revealinfinder(t_resolveconflicts* x) {
    t_xpcentry* e = selected_conflict(x);
    // The workspace class is looked up before it is used, and the command reports 0 where it is
    // not registered.
    if (!e || !class_findbyname(S("nobox"), S("workspace"))) return 0;
    t_object* w = (t_object*)object_new(S("nobox"), S("workspace"));
    if (!w) return 0;
    t_atom a[2];
    // The message takes the folder first and then the file name.
    atom_setlong(a, e->e_diskpath);
    atom_setsym(a + 1, e->e_name ? e->e_name : S(""));
    object_method_typed(w, S("revealinfinder"), 2, a, nullptr);
    object_free(w);
    return 1;
}

long en_always(t_resolveconflicts*) { return 1; }
long en_selected(t_resolveconflicts* x) {
    t_jdataview* dv = x->viewer ? x->viewer->dv : nullptr;
    return dv && jdataview_selectedrowcount(dv) > 0;
}

// One row of the command table. resolveconflicts_initclass registers every row, and cmd_run and
// cmd_enabled find theirs by name, so a new command needs just a new row.
struct Command {
    const char* name;
    long (*run)(t_resolveconflicts*);
    long (*enabled)(t_resolveconflicts*);
};
const Command kCommands[] = {{"revealinfinder", c_revealinfinder, en_selected},
                             {"listconflicts", c_listconflicts, en_always},
                             {"refreshconflicts", c_refreshconflicts, en_always}};
const Command* find(t_symbol* s) {
    for (const Command& c : kCommands)
        if (s && !std::strcmp(c.name, s->s_name)) return &c;
    return nullptr;
}
long cmd_run(t_object* o, t_symbol* s, long, t_atom*, t_atom* rv) {
    const Command* c = find(s);
    if (!c) return 0;
    auto* x = (t_resolveconflicts*)o;
    // The enabled test is repeated here, since a command may be sent without being asked about
    // first. A disabled one still counts as handled: the function returns 1 and the result atom
    // holds 0.
    long r = c->enabled(x) ? c->run(x) : 0;
    if (rv) atom_setlong(rv, r);
    return 1;
}
long cmd_enabled(t_object* o, t_symbol* s) {
    const Command* c = find(s);
    return c ? c->enabled((t_resolveconflicts*)o) : 0;
}
void* e_updatecommand(t_resolveconflicts* x, t_symbol* s, long* check) {
    if (check) *check = 1;
    return (void*)(intptr_t)cmd_enabled((t_object*)x, s);
}

void remember_rect(t_resolveconflicts* x) {
    double r[4] = {0, 0, 0, 0};
    kel::tablewindow::keeprect(x->window, r);
    // The rectangle starts as zeros, so an empty size means no usable place was read, and the one
    // stored earlier is kept.
    if (r[2] <= 0 || r[3] <= 0 || !x->patcher) return;
    t_atom a[4];
    for (int i = 0; i < 4; ++i) atom_setfloat(a + i, r[i]);
    // Stored on the patcher rather than the editor, so that the next window opened for the same
    // patcher finds it.
    object_obex_store(x->patcher, prefs_key(), (t_object*)atomarray_new(4, a));
}
void remembered_rect(t_object* patcher, double r[4]) {
    const double dflt[4] = {200, 100, 660, 380};
    // The defaults go in first, so each early return below still leaves a usable rectangle: at
    // 200, 100 and sized 660 by 380.
    std::memcpy(r, dflt, sizeof dflt);
    t_object* prefs = nullptr;
    if (object_obex_lookup(patcher, prefs_key(), &prefs) != KEL_ERR_NONE || !prefs) return;
    long ac = 0;
    t_atom* av = nullptr;
    if (atomarray_getatoms((t_atomarray*)prefs, &ac, &av) != KEL_ERR_NONE || ac < 4) return;
    for (int i = 0; i < 4; ++i) r[i] = atom_getfloat(av + i);
}

void make_window(t_resolveconflicts* x) {
    double r[4];
    remembered_rect(x->patcher, r);
    t_symbol* name = jpatcher_get_name((t_jpatcher*)x->patcher);
    std::string quoted = fill(str_tr("%s Conflicts"), name ? name->s_name : "");
    // Quotes keep a title with spaces together as one value in the attribute text; otherwise "main
    // Conflicts" would be split into two words.
    if (quoted.find(' ') != std::string::npos) quoted = "\"" + quoted + "\"";
    char text[1024];
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid resolveconflictswindow",
                  r[0], r[1], r[2], r[3], quoted.c_str(), 1.0, 1.0, 1.0, 1.0);
    x->window = kel::tablewindow::makepatcher(text, r);
    if (!x->window) return;
    // Attaching by pointer works for a registered object; if it fails, the window is registered
    // first and then attached. Without the attachment e_notify would not hear of the window
    // closing.
    if (object_attach_byptr(x, x->window) != KEL_ERR_NONE) object_attach_byptr_register(x, x->window, S("nobox"));
    t_object* box = newobject_sprintf((t_jpatcher*)x->window,
                                      "@kelclass rcviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t@fontsize 14. @rowheight 22.",
                                      0.0, 0.0, r[2], r[3], systemfontname());
    x->viewer = box ? (t_rcviewer*)jbox_get_object((t_jbox*)box) : nullptr;
    // The editor lives on without a table in this case, and the code that uses viewer checks it
    // for null.
    if (!x->viewer) {
        error("could not make rcviewer");
        return;
    }
    // The table starts with no rows. They are added later by c_refreshconflicts, when the editor
    // already answers lookups.
    x->viewer->owner = (t_object*)x;
    object_attach_byptr_register(x, x->viewer, S("box"));
    jpatcher_set_dirty((t_jpatcher*)x->window, 0);
}

// The window's view asks its owner for the window's place while it goes: it is told first.
void release_view(t_object* window) {
    if (t_object* view = window ? jpatcher_get_firstview((t_jpatcher*)window) : nullptr) object_attr_setobj(view, S("owner"), nullptr);
}

void* e_notify(t_resolveconflicts* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg != S("free")) return nullptr;
    if (sender == x->window) {
        // The window's place can be read just while the window still exists, so this comes before
        // everything else.
        if (x->patcher) remember_rect(x);
        release_view(x->window);
        object_detach_byptr(x, x->window);
        // Cleared before object_free, because e_free frees whatever window is still recorded and
        // this one is already going away.
        x->window = nullptr;
        x->viewer = nullptr;
        object_free(x);
    } else if (sender == x->patcher) {
        object_detach_byptr(x, x->patcher);
        // With the patcher cleared, e_free skips the lookup in it but still closes the window.
        x->patcher = nullptr;
        object_free(x);
    } else if (sender == x->viewer) {
        x->viewer = nullptr;
    }
    return nullptr;
}

bool compared(t_xpcoll* c) {
    // One entry with a disk folder or disk date is enough to show that a comparison has been made.
    // An empty collective counts as not compared.
    for (t_xpcentry* e = c->c_entries; e; e = e->e_next)
        if (e->e_diskpath || e->e_diskdate) return true;
    return false;
}

void* e_new(t_symbol*, long ac, t_atom* av) {
    t_object* patcher = ac > 0 && av && atom_gettype(av) == A_OBJ ? (t_object*)atom_getobj(av) : nullptr;
    if (!patcher) return nullptr;
    auto* x = (t_resolveconflicts*)object_alloc(s_editor);
    if (!x) return nullptr;
    x->patcher = patcher;
    x->coll = (t_xpcoll*)object_attr_getobj(patcher, S("collective"));
    // A collective opened as a document has not been compared with the disk yet.
    if (x->coll && !compared(x->coll)) xpcoll_initmerge(x->coll, 0);
    // Attached so that e_notify learns of the patcher's end and takes the editor down with it.
    object_attach_byptr(x, patcher);
    make_window(x);
    return x;
}

void e_free(t_resolveconflicts* x) {
    if (x->patcher) {
        t_object* stored = nullptr;
        // An editor made directly by resolveconflicts_new is not stored under this key, so the
        // entry is removed just when it is this very object.
        if (object_obex_lookup(x->patcher, editor_key(), &stored) == KEL_ERR_NONE && stored == (t_object*)x)
            object_obex_chuck(x->patcher, editor_key());
        object_detach_byptr(x, std::exchange(x->patcher, nullptr));
    }
    // The table sits inside the window, so it is let go first; freeing the window then sends no
    // notice about it to an editor that is half torn down.
    if (x->viewer) object_detach_byptr(x, std::exchange(x->viewer, nullptr));
    // The field is emptied before the window is freed and the editor detached, so a "free" message
    // cannot match it in e_notify and free the editor twice.
    if (t_object* w = std::exchange(x->window, nullptr)) {
        release_view(w);
        object_detach_byptr(x, w);
        object_free(w);
    }
}

} // namespace

KEL_API void resolveconflicts_initclass(void) {
    if (s_editor) return;
    make_texts();
    viewer_initclass();
    t_class* c = class_new("resolveconflicts", FM(e_new), FM(e_free), (long)sizeof(t_resolveconflicts), nullptr, A_GIMME, 0);
    class_addmethod(c, FM(e_notify), "notify", A_CANT, 0);
    class_addmethod(c, FM(e_updatecommand), "updatecommand", A_CANT, 0);
    for (const Command& cmd : kCommands) class_addcommand(c, FM(cmd_run), FM(cmd_enabled), nullptr, cmd.name);
    class_register(S("nobox"), c);
    s_editor = c;
}

KEL_API t_object* resolveconflicts_new(t_object* patcher) {
    resolveconflicts_initclass();
    if (!patcher) return nullptr;
    t_atom a;
    atom_setobj(&a, patcher);
    return (t_object*)object_new_typed(S("nobox"), S("resolveconflicts"), 1, &a);
}

KEL_API void resolveconflicts_show(t_object* patcher) {
    resolveconflicts_initclass();
    if (!patcher) return;
    t_object* ed = nullptr;
    // At most one editor is remembered per patcher. The validity check catches an entry whose
    // editor has since been freed, and a new one is then made.
    if (object_obex_lookup(patcher, editor_key(), &ed) != KEL_ERR_NONE || !ed || !object_valid(ed)) {
        ed = resolveconflicts_new(patcher);
        if (!ed) return;
        // Stored as a reference, so the patcher does not own the editor; its lifetime is handled
        // by e_notify and e_free.
        object_obex_storeflags(patcher, editor_key(), ed, OBJ_FLAG_REF);
        auto* x = (t_resolveconflicts*)ed;
        if (x->window && zgetfn(x->window, S("vis"))) object_method(x->window, S("vis"));
        // The view is fetched after the window has been shown. Making the editor its owner is what
        // release_view undoes later.
        if (t_object* view = x->window ? jpatcher_get_firstview((t_jpatcher*)x->window) : nullptr) object_attr_setobj(view, S("owner"), ed);
    } else if (t_object* w = ((t_resolveconflicts*)ed)->window; w && zgetfn(w, S("vis"))) {
        object_method(w, S("vis"));
    }
    // Runs for a new and a reused editor alike: it fills the empty table of the first and updates
    // the rows of the second.
    c_refreshconflicts((t_resolveconflicts*)ed);
}

KEL_API t_xpcentry* resolveconflicts_getnthconflict(t_object* editor, long index) {
    // The class is checked before the cast, so some other object, or a call made before the
    // classes exist, gives null.
    auto* x = editor && s_editor && object_class(editor) == s_editor ? (t_resolveconflicts*)editor : nullptr;
    if (!x || !x->coll || index < 0) return nullptr;
    for (t_xpcentry* e = x->coll->c_entries; e; e = e->e_next)
        if (xpcentry_isconflict(e) && index-- == 0) return e;
    return nullptr;
}

KEL_API void resolveconflicts_infostr(t_fourcc type, uint32_t date, uint32_t size, char* out, long maxlen) {
    if (!out || maxlen <= 0) return;
    t_datetime d{};
    systime_secondstodate(date, &d);
    char when[128] = "";
    sysdateformat_formatdatetime(&d, SYSDATEFORMAT_RELATIVE, nullptr, when, sizeof when);
    std::string text = when;
    // Entries of this type get the date alone, without a size.
    if (type != KEL_FOURCC('i', 'L', 'a', 'X')) {
        char buf[64];
        // Sizes are divided as integers and so rounded down: 1023 reads as 1023 bytes, 1536 as 1
        // KB, 1048575 as 1023 KB and 1048576 as 1 MB.
        if (size < 1024) snprintf_tr(buf, sizeof buf, " - %ld bytes", (long)size);
        else if (size > 1048575) snprintf_tr(buf, sizeof buf, " - %ld MB", (long)(size / 1048576));
        else snprintf_tr(buf, sizeof buf, " - %ld KB", (long)(size / 1024));
        text += buf;
    }
    std::snprintf(out, (size_t)maxlen, "%s", text.c_str());
}

KEL_API t_object* resolveconflicts_parts(t_object* editor, t_object** window) {
    auto* x = editor && s_editor && object_class(editor) == s_editor ? (t_resolveconflicts*)editor : nullptr;
    // The window result is written even when the editor is not valid, so the caller never reads a
    // stale value.
    if (window) *window = x ? x->window : nullptr;
    return x && x->viewer ? (t_object*)x->viewer : nullptr;
}

KEL_API t_object* rcviewer_new(t_symbol* s, long ac, t_atom* av) {
    // v_new allocates from the registered viewer class, so the classes must exist first.
    resolveconflicts_initclass();
    return (t_object*)v_new(s, ac, av);
}

// The patcher opens this window over a collective's conflicts through its hooks.
static const bool s_patcher_hooks_set = [] {
    // Runs during static initialisation, so patcher_hooks() must already return usable storage
    // then. The constant exists to make the lambda run.
    patcher_hooks()->resolve_conflicts = resolveconflicts_show;
    return true;
}();
