// The MIDI Setup window: a patcher holding one "deviceviewer" table box with a row per
// MIDI port (a "devdisplay" object), inputs and outputs in two sections, where each
// port is switched on or off, for mapping, and given its letter and channel offset. A
// "midisetup" controller owns the window and hears the MIDI driver manager.
#include "ui/windows/kel_midisetup.h"

#include "media/midi/kel_midi.h"

#include "data/linklist.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/dataview/kel_tablewindow.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

t_symbol* S(const char* s) { return gensym(s); }

// One row of the table: a port seen from one direction. It owns neither port nor viewer, both
// plain pointers, and its own address is the row handle that comes back to the cell methods, where
// display() casts it.
struct t_devdisplay {
    t_object ob;
    t_midiportinfo* port;
    t_object* viewer;
    char input;
    char altstyle;
};

// The struct comes from object_alloc, which runs no C++ constructors, so the two row vectors are
// pointers that v_new creates and v_free deletes. The box must stay the first member, because the
// object is used both as a t_jbox and as a t_object. The port lists belong to the manager and are
// only looked up again by fill_rows.
struct t_deviceviewer {
    t_jbox box;
    t_jdataview* dv;
    t_jdv_section* inputs;
    t_jdv_section* outputs;
    std::vector<t_devdisplay*>* inrows;
    std::vector<t_devdisplay*>* outrows;
    t_object* manager;
    t_linklist* inports;
    t_linklist* outports;
    double rowheight;
};

// Viewer and patcher become null as soon as their "free" notice arrives, so a non-null pointer
// here means the object still exists.
struct t_midisetup {
    t_object ob;
    t_deviceviewer* viewer;
    t_object* patcher;
    t_object* manager;
};

t_class* s_display = nullptr;
t_class* s_viewer = nullptr;
t_class* s_setup = nullptr;
t_midisetup* s_instance = nullptr;
t_deviceviewer* s_viewerinstance = nullptr;
// Left, top, width and height of the window. Being static it outlives the controller: ms_notify
// stores the place on closing and the next ms_new opens there. The last two values also size the
// table box.
double s_rect[4] = {300, 100, 386, 400};

std::vector<t_devdisplay*>& rows_of(t_deviceviewer* x, bool input) { return input ? *x->inrows : *x->outrows; }
t_devdisplay* display(void* row) { return (t_devdisplay*)row; }

// ---- rows ----

void clear_rows(t_deviceviewer* x) {
    // The view drops its rows before the row objects are freed, so it never holds a pointer to a
    // dead row. The vector's storage serves directly as the array of row handles.
    for (bool input : {true, false}) {
        std::vector<t_devdisplay*>& rows = rows_of(x, input);
        if (!rows.empty()) {
            jdataview_deleterowsfromsection(x->dv, input ? x->inputs : x->outputs, long(rows.size()), (void**)rows.data());
            for (t_devdisplay* d : rows) object_free(d);
        }
        rows.clear();
    }
}

// Appends rows without clearing old ones, so the vectors must be empty on entry: v_new has just
// made them, and ms_notify calls clear_rows first. Without a driver manager the table simply stays
// empty.
void fill_rows(t_deviceviewer* x) {
    x->manager = sysmidi_getinstance();
    if (!x->manager) return;
    x->inports = (t_linklist*)object_method(x->manager, S("getinports"));
    x->outports = (t_linklist*)object_method(x->manager, S("getoutports"));
    for (bool input : {true, false}) {
        t_linklist* ports = input ? x->inports : x->outports;
        std::vector<t_devdisplay*>& rows = rows_of(x, input);
        for (long i = 0, n = ports ? (long)linklist_getsize(ports) : 0; i < n; ++i) {
            auto* p = (t_midiportinfo*)linklist_getindex(ports, i);
            // A port can stay in the list while flagged as deleted. Such an entry gets no row, so
            // a row's position may differ from its port's index in the list.
            if (!p || p->p_deleted) continue;
            auto* d = (t_devdisplay*)object_alloc(s_display);
            if (!d) continue;
            d->port = p;
            d->viewer = (t_object*)x;
            d->input = input;
            // Tests one bit of the driver flags: 6 & 4 is 4, giving 1, while 3 & 4 is 0.
            // v_textstyle draws the marked rows in another style.
            d->altstyle = (p->p_driverflags & 4) ? 1 : 0;
            object_register(S("nobox"), symbol_unique(), d);
            rows.push_back(d);
        }
        // The section is added in one call once the vector has stopped growing, since growing
        // could move the array that data() points to.
        if (!rows.empty()) jdataview_addrowstosection(x->dv, input ? x->inputs : x->outputs, long(rows.size()), (void**)rows.data());
    }
}

t_devdisplay* row_for(t_deviceviewer* x, t_midiportinfo* port, bool input, bool byname) {
    // Symbols are interned, so comparing p_name pointers compares the names. With byname set,
    // another structure with the same id and name also finds the row; deletion passes false so
    // that it hits just the row of that very port.
    for (t_devdisplay* d : rows_of(x, input))
        if (d->port == port || (byname && port && d->port && d->port->p_id == port->p_id && d->port->p_name == port->p_name))
            return d;
    return nullptr;
}

// ---- the table's client ----

void* v_getcelltext(t_deviceviewer*, t_symbol* col, void* row, char* text, long maxlen) {
    t_devdisplay* d = display(row);
    if (!text || maxlen <= 0 || !d || !d->port) return nullptr;
    if (col == S("abbrev")) {
        // Letters are stored as 1 to 26 and 96 is one below 'a', so 3 becomes 99, which is 'c'.
        // Zero means no letter and shows as a dash.
        if (d->port->p_abbrev > 0) std::snprintf(text, (size_t)maxlen, "%c", char(d->port->p_abbrev + 96));
        else std::snprintf(text, (size_t)maxlen, "-");
    } else if (col == S("offset")) {
        // The text is the offset in channels, while v_getcellvalue reports the menu position: an
        // offset of 32 reads "32" here and 2 there.
        std::snprintf(text, (size_t)maxlen, "%u", (unsigned)d->port->p_offset);
    } else if (col == S("name")) {
        std::snprintf(text, (size_t)maxlen, "%s", d->port->p_name ? d->port->p_name->s_name : "");
    }
    return nullptr;
}

// argc works both ways: on entry it is the room in argv, on return the number of atoms written. A
// column without a value, such as "name", sets it to 0; bad arguments leave it as it was.
void* v_getcellvalue(t_deviceviewer*, t_symbol* col, void* row, long* argc, t_atom* argv) {
    t_devdisplay* d = display(row);
    if (!argc || *argc < 1 || !argv || !d || !d->port) return nullptr;
    long v = 0;
    // Offsets are kept in steps of 16, so 48 gives 3, the same index that v_offset_setvalue
    // multiplies back.
    if (col == S("offset")) v = d->port->p_offset / 16;
    else if (col == S("abbrev")) v = d->port->p_abbrev;
    else if (col == S("enable")) v = d->port->p_enabled;
    else if (col == S("mappingenable")) v = d->port->p_mappingenabled;
    else {
        *argc = 0;
        return nullptr;
    }
    atom_setlong(argv, v);
    *argc = 1;
    return nullptr;
}

// Builds the choices for a letter or offset cell. The atoms and the optional enabled marks are
// fresh sysmem blocks handed over through argv and enabled, and this object keeps no pointer to
// them. For other columns the outputs are left untouched.
void* v_getcellmenu(t_deviceviewer* x, t_symbol* col, void* row, long* argc, t_atom** argv, char** enabled, long* current) {
    t_devdisplay* d = display(row);
    if (!argc || !argv || !d || !d->port) return nullptr;
    const bool abbrev = col == S("abbrev");
    if (!abbrev && col != S("offset")) return nullptr;
    // 27 is "_" for no letter plus the 26 letters; 20 is the offsets 0, 16 and so on up to 304.
    // The limits in v_abbrev_setvalue and v_offset_setvalue must change together with these
    // counts.
    const long n = abbrev ? 27 : 20;
    *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    char* marks = enabled ? (char*)sysmem_newptr(n) : nullptr;
    if (!*argv) return nullptr;
    for (long i = 0; i < n; ++i) {
        if (abbrev) {
            // The item index equals the stored p_abbrev: 0 gives "_", 3 gives 'a' + 2, which is
            // 'c'. The buffer can be local because gensym keeps its own copy of the string.
            char letter[2] = {char(i ? 'a' + i - 1 : '_'), 0};
            atom_setsym(*argv + i, gensym(letter));
        } else {
            atom_setlong(*argv + i, i * 16);
        }
        if (marks) marks[i] = 1;
    }
    // A letter another port of the row's direction has (the row's own too) is not offered.
    if (abbrev && marks) {
        // The test for 1 to 26 keeps the index inside the 27 marks and never clears item 0, so any
        // number of ports can go without a letter. With letters 1 and 3 taken, 'a' and 'c' are
        // marked 0.
        t_linklist* ports = d->input ? x->inports : x->outports;
        for (long i = 0, m = ports ? (long)linklist_getsize(ports) : 0; i < m; ++i)
            if (auto* p = (t_midiportinfo*)linklist_getindex(ports, i); p && !p->p_deleted && p->p_abbrev > 0 && p->p_abbrev < 27)
                marks[p->p_abbrev] = 0;
    }
    if (enabled) *enabled = marks;
    *argc = n;
    // The current choice is an index into the items just built, not the raw setting: an offset of
    // 32 selects item 2.
    if (current) *current = abbrev ? d->port->p_abbrev : d->port->p_offset / 16;
    return nullptr;
}

// Serves both the enable and the mapping column, which differ only in the message that sets their
// value.
void* v_checkbox_rowcomponent(t_deviceviewer*, t_symbol*, void*, long* kind, long* flags, void**) {
    if (kind) *kind = 1;
    if (flags) *flags = 0;
    return nullptr;
}
// Serves the abbrev and offset columns, the two for which v_getcellmenu builds items.
void* v_menu_rowcomponent(t_deviceviewer*, t_symbol*, void*, long* kind, long* flags, void**) {
    if (kind) *kind = 5;
    if (flags) *flags = 9;
    return nullptr;
}

// The setters call this after writing to the port, so that the MIDI objects and the redrawn row
// both see the new value. The port must not be null; each setter checks that first.
void changed(t_deviceviewer* x, t_devdisplay* d) {
    sysmidi_updateobjects(d->port, d->input);
    jdataview_redrawrow(x->dv, d);
}
// A message without arguments counts as 0, which means off, no letter or offset 0, depending on
// the setter.
long value_of(long argc, t_atom* argv) { return argc > 0 && argv ? (long)atom_getlong(argv) : 0; }
void* v_enable_setvalue(t_deviceviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    if (t_devdisplay* d = display(row); d && d->port) {
        sysmidi_doportenable(d->port, value_of(argc, argv) ? 1 : 0);
        changed(x, d);
    }
    return nullptr;
}
void* v_mapping_setvalue(t_deviceviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    if (t_devdisplay* d = display(row); d && d->port) {
        sysmidi_domappingenable(d->port, value_of(argc, argv) ? 1 : 0);
        changed(x, d);
    }
    return nullptr;
}
void* v_abbrev_setvalue(t_deviceviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    long v = value_of(argc, argv);
    // The value is the menu's item index, which is also the stored letter number. Anything outside
    // 0 to 26 is dropped without an update or a redraw.
    if (t_devdisplay* d = display(row); d && d->port && v >= 0 && v <= 26) {
        d->port->p_abbrev = short(v);
        changed(x, d);
    }
    return nullptr;
}
void* v_offset_setvalue(t_deviceviewer* x, t_symbol*, void* row, long argc, t_atom* argv) {
    long v = value_of(argc, argv);
    if (t_devdisplay* d = display(row); d && d->port && v >= 0 && v < 20) {
        // Turns the item index into channels: 3 is stored as 48, and the highest index, 19, as
        // 304, which fits a short easily.
        d->port->p_offset = short(v * 16);
        changed(x, d);
    }
    return nullptr;
}
void* v_textstyle(t_deviceviewer*, t_symbol*, void* row, long* style, long*) {
    // Rows without the mark leave style alone, so whatever the caller put there stands.
    if (t_devdisplay* d = display(row); d && d->altstyle && style) *style = 2;
    return nullptr;
}
// The level travels as the value of the returned pointer; it is not an address and must not be
// followed.
void* v_getcellindentlevel(t_deviceviewer*, t_symbol*, void*) { return (void*)1; }

// Takes one port's row out while the rest of the table stays. The view lets go first, then the
// vector, and the row is freed last because both steps still use its pointer. A port without a row
// is ignored.
void* v_portdeleted(t_deviceviewer* x, t_midiportinfo* port, bool input) {
    t_devdisplay* d = row_for(x, port, input, false);
    if (!d) return nullptr;
    jdataview_deleterowsfromsection(x->dv, input ? x->inputs : x->outputs, 1, (void**)&d);
    std::vector<t_devdisplay*>& rows = rows_of(x, input);
    rows.erase(std::remove(rows.begin(), rows.end(), d), rows.end());
    object_free(d);
    return nullptr;
}
void* v_inportdeleted(t_deviceviewer* x, t_midiportinfo* port) { return v_portdeleted(x, port, true); }
void* v_outportdeleted(t_deviceviewer* x, t_midiportinfo* port) { return v_portdeleted(x, port, false); }
void* v_portupdate(t_deviceviewer* x, t_midiportinfo* port, bool input) {
    // Looks the row up by id and name as well as by pointer, so an update that carries another
    // structure for the same port still finds it.
    if (t_devdisplay* d = row_for(x, port, input, true)) jdataview_redrawrow(x->dv, d);
    return nullptr;
}
void* v_inportupdate(t_deviceviewer* x, t_midiportinfo* port) { return v_portupdate(x, port, true); }
void* v_outportupdate(t_deviceviewer* x, t_midiportinfo* port) { return v_portupdate(x, port, false); }

void* v_notify(t_deviceviewer* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    return jbox_notify(&x->box, s, msg, sender, data);
}

// Reads the row height and font from the box, so the attributes must have been applied before. It
// also creates the two sections that fill_rows adds to, so it has to run before that.
void makedataview(t_deviceviewer* x) {
    t_jdataview* dv = x->dv = jdataview_new();
    jdataview_setclient(dv, (t_object*)x);
    jdataview_setautosizeright(dv, 1);
    jdataview_setautosizebottom(dv, 1);
    jdataview_setheight(dv, (long)x->rowheight);
    if (t_symbol* font = jbox_get_fontname(&x->box)) jdataview_setfontname(dv, font);
    jdataview_setfontsize(dv, jbox_get_fontsize(&x->box));
    jdataview_setdragenabled(dv, 0);
    jdataview_setheadersolidcolor(dv, 1);
    kel::tablewindow::linkthemecolors(dv);
    struct Col {
        const char *name, *label;
        long width, min, max;
        bool hideable, styled;
        const char *rowcomp, *edit;
    };
    // The first string is the symbol that the cell methods compare col with, and the last two must
    // match message names registered in initclasses. The numbers are width, minimum and maximum.
    // "name" has neither component nor setter, so it is display only.
    static const Col cols[] = {{"enable", "On", 40, 21, 50, false, false, "enable_rowcomponent", "enable_setvalue"},
                               {"mappingenable", "Map", 40, 21, 50, false, false, "mapping_rowcomponent", "mapping_setvalue"},
                               {"name", "Name", 180, 50, 280, true, true, nullptr, nullptr},
                               {"abbrev", "Abbrev", 60, 30, 140, true, true, "abbrev_rowcomponent", "abbrev_setvalue"},
                               {"offset", "Offset", 60, 30, 100, false, true, "offset_rowcomponent", "offset_setvalue"}};
    for (const Col& c : cols) {
        t_jcolumn* col = jdataview_addcolumn(dv, S(c.name), nullptr);
        if (!col) continue;
        jcolumn_setlabel(col, gensym_tr(c.label));
        jcolumn_setwidth(col, c.width);
        jcolumn_setminwidth(col, c.min);
        jcolumn_setmaxwidth(col, c.max);
        jcolumn_sethideable(col, c.hideable);
        if (c.rowcomp) jcolumn_setrowcomponentmsg(col, S(c.rowcomp));
        if (c.edit) jcolumn_setvaluemsg(col, S(c.edit), nullptr, nullptr);
        if (c.styled) {
            jcolumn_setcelltextstylemsg(col, S("textstyle"));
            jcolumn_setindentspacing(col, 5.0);
        }
    }
    x->inputs = jdataview_newsection(dv, str_tr("Inputs"), nullptr, nullptr, 1, 1);
    x->outputs = jdataview_newsection(dv, str_tr("Outputs"), nullptr, nullptr, 1, 1);
}

void* v_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = (t_deviceviewer*)object_alloc(s_viewer);
    if (!x) return nullptr;
    if (jbox_new(&x->box, 71, ac, av) != 0) {
        object_free(x);
        return nullptr;
    }
    x->box.object = (t_object*)x;
    // Set before the attributes are processed, so that a @rowheight in the box text, such as the
    // 21 from ms_new, replaces it.
    x->rowheight = 18;
    x->inrows = new std::vector<t_devdisplay*>();
    x->outrows = new std::vector<t_devdisplay*>();
    attr_dictionary_process(x, d);
    makedataview(x);
    fill_rows(x);
    // Done once the table and rows exist, since port messages such as inportdeleted work on both.
    // v_free reverses this first, before taking them down.
    sysmidi_addobject((t_object*)x);
    s_viewerinstance = x;
    jbox_ready(&x->box);
    return x;
}

void v_free(t_deviceviewer* x) {
    sysmidi_removeobject((t_object*)x);
    if (s_viewerinstance == x) s_viewerinstance = nullptr;
    // A viewer given up before makedataview has no table to clear. Otherwise clear_rows must run
    // while the table, its sections and the vectors are all still there.
    if (x->dv) {
        clear_rows(x);
        object_free(x->dv);
        x->dv = nullptr;
    }
    delete x->inrows;
    delete x->outrows;
    x->inrows = x->outrows = nullptr;
    jbox_free(&x->box);
}

// ---- the controller ----

void* ms_notify(t_midisetup* x, t_symbol*, t_symbol* msg, void* sender, void*) {
    // Any change in the driver manager rebuilds all rows, because the port structures that the old
    // ones point to may no longer be current.
    if (msg == S("sysmidi_changed") && sender == x->manager && x->viewer) {
        clear_rows(x->viewer);
        fill_rows(x->viewer);
    } else if (msg == S("free") && sender == x->patcher && x->patcher) {
        // The window closed: its place is kept, and the controller goes with it.
        kel::tablewindow::keeprect(x->patcher, s_rect);
        // Both pointers are cleared before the controller frees itself; otherwise ms_free would
        // free the closing patcher a second time and detach from its viewer. After object_free, x
        // must not be touched, and the function only returns.
        object_detach_byptr(x, x->patcher);
        x->patcher = nullptr;
        x->viewer = nullptr;
        object_free(x);
    } else if (msg == S("free") && sender == x->viewer) {
        x->viewer = nullptr;
    }
    return nullptr;
}

void* ms_new(t_symbol*, long, t_atom*) {
    auto* x = (t_midisetup*)object_alloc(s_setup);
    if (!x) return nullptr;
    char text[512];
    // With the starting place, the text begins "@defrect 300.000000 100.000000 386.000000
    // 400.000000". snprintf cuts an overlong text at the buffer's end instead of writing past it.
    std::snprintf(text, sizeof text,
                  "@defrect %.6f %.6f %.6f %.6f @title \"%s\" @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @noedit 1 @toolbarid \"\"",
                  s_rect[0], s_rect[1], s_rect[2], s_rect[3], str_tr("MIDI Setup"), 1.0, 1.0, 1.0, 1.0);
    x->patcher = kel::tablewindow::makepatcher(text, s_rect);
    if (!x->patcher) {
        object_free(x);
        return nullptr;
    }
    object_attr_setsym(x->patcher, S("title"), gensym_tr("MIDI Setup"));
    object_attach_byptr_register(x, x->patcher, S("nobox"));
    // Attaching is what brings the manager's "sysmidi_changed" to ms_notify. Without a manager the
    // window still opens, with no rows.
    if ((x->manager = sysmidi_getinstance())) object_attach_byptr_register(x, x->manager, S("nobox"));
    t_object* box = newobject_sprintf((t_jpatcher*)x->patcher,
                                      "@kelclass deviceviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t@fontsize 14. "
                                      "@rowheight 21. @frgba .87 .97 .89 1.0 @brgba 1.0 1.0 1.0 1.0",
                                      0.0, 0.0, s_rect[2], s_rect[3], systemfontname());
    // The call returns the box, and the viewer is the object behind it. A failure here is reported
    // but not fatal: the window stays open with viewer null, which the other functions check for.
    x->viewer = box ? (t_deviceviewer*)jbox_get_object((t_jbox*)box) : nullptr;
    if (!x->viewer) error("could not make deviceviewer");
    else object_attach_byptr_register(x, x->viewer, S("box"));
    // Making the box should not count as an edit by the user, so the modified mark is cleared at
    // the end.
    jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
    return x;
}

void ms_free(t_midisetup* x) {
    // Lets the next midisetup_show make a new controller instead of using this dead one.
    if (s_instance == x) s_instance = nullptr;
    if (x->manager) object_detach_byptr(x, x->manager);
    if (x->viewer) object_detach_byptr(x, x->viewer);
    if (t_object* p = x->patcher) {
        // Cleared and detached before the patcher is freed, so its "free" notice cannot come back
        // into ms_notify and free this controller again.
        x->patcher = nullptr;
        object_detach_byptr(x, p);
        object_free(p);
    }
}

void* dd_notify(t_devdisplay*, t_symbol*, t_symbol*, void*, void*) { return nullptr; }

// The handlers have differing signatures, so they are cast to method by way of the neutral void
// (*)(void).
#define MM(fn) ((method)(void (*)(void))(fn))

void initclasses() {
    // s_setup is assigned last, so it being set means all three classes exist and a repeated call
    // does nothing.
    if (s_setup) return;
    jdataview_initclass();
    t_class* c = class_new("devdisplay", nullptr, nullptr, (long)sizeof(t_devdisplay), nullptr, 0);
    class_addmethod(c, MM(dd_notify), "notify", A_CANT, 0);
    class_register(S("nobox"), c);
    s_display = c;

    c = class_new("deviceviewer", MM(v_new), MM(v_free), (long)sizeof(t_deviceviewer), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0);
    struct M {
        method m;
        const char* name;
    };
    const M ms[] = {{MM(v_notify), "notify"},
                    {MM(v_getcelltext), "getcelltext"},
                    {MM(v_getcellvalue), "getcellvalue"},
                    {MM(v_getcellmenu), "getcellmenu"},
                    {MM(v_checkbox_rowcomponent), "enable_rowcomponent"},
                    {MM(v_enable_setvalue), "enable_setvalue"},
                    {MM(v_menu_rowcomponent), "abbrev_rowcomponent"},
                    {MM(v_abbrev_setvalue), "abbrev_setvalue"},
                    {MM(v_menu_rowcomponent), "offset_rowcomponent"},
                    {MM(v_offset_setvalue), "offset_setvalue"},
                    {MM(v_checkbox_rowcomponent), "mapping_rowcomponent"},
                    {MM(v_mapping_setvalue), "mapping_setvalue"},
                    {MM(v_textstyle), "textstyle"},
                    {MM(v_getcellindentlevel), "getcellindentlevel"},
                    {MM(v_inportdeleted), "inportdeleted"},
                    {MM(v_outportdeleted), "outportdeleted"},
                    {MM(v_inportupdate), "inportupdate"},
                    {MM(v_outportupdate), "outportupdate"}};
    // A_CANT methods get their arguments untyped and unchecked, so each handler's C signature must
    // match exactly what its caller passes.
    for (const M& m : ms) class_addmethod(c, m.m, m.name, A_CANT, 0);
    kel::tablewindow::addviewmethods<t_deviceviewer>(c);
    class_addattr(c, attr_offset_new("dv", S("object"), 514, nullptr, nullptr, offsetof(t_deviceviewer, dv)));
    class_addattr(c, attr_offset_new("rowheight", S("float64"), 0, nullptr, nullptr, offsetof(t_deviceviewer, rowheight)));
    class_attr_addattr_parse(c, "rowheight", "default", S("float64"), 0, "18");
    class_attr_addattr_parse(c, "patching_rect", "default", S("float64"), 0, "0. 0. 200. 200.");
    class_register(S("box"), c);
    s_viewer = c;

    c = class_new("midisetup", MM(ms_new), MM(ms_free), (long)sizeof(t_midisetup), nullptr, A_GIMME, 0);
    class_addmethod(c, MM(ms_notify), "notify", A_CANT, 0);
    class_register(S("nobox"), c);
    s_setup = c;
}

} // namespace

KEL_API void midisetup_show(void) {
    initclasses();
    // Opens a window only if none is there; a second call just brings the existing one to the
    // front. If creation failed, s_instance stays null and the next call tries again.
    if (!s_instance) s_instance = (t_midisetup*)object_new_typed(S("nobox"), S("midisetup"), 0, nullptr);
    if (s_instance && s_instance->patcher) object_method(s_instance->patcher, S("front"));
}

KEL_API void midisetup_invalidate(void) {
    // Only repaints. The rows are rebuilt in ms_notify, not here.
    if (s_instance && s_instance->viewer) jbox_redraw(&s_instance->viewer->box);
}

// The open window's patcher and viewer box (nulls while it is closed), for the tests.
KEL_API t_object* midisetup_parts(t_object** patcher) {
    if (patcher) *patcher = s_instance ? s_instance->patcher : nullptr;
    return s_instance && s_instance->viewer ? (t_object*)s_instance->viewer : nullptr;
}
