// The Parameters window of a hub: a locked patcher holding one table box whose rows are
// the hub's parameter descriptions, a column per setting. Edits go through the patcher
// controller of the description's patcher, so each is an undoable step; the tool column
// reveals a box, sets it to its initial value or takes its value as the initial one.
#include "params/param_hub_impl.h"
#include "params/param_windows.h"

#include "kernel/kel_attr.h"
#include "patcher/kel_controller.h"
#include "ui/widgets/interface/kel_interface.h"
#include "prefs/kel_translation.h"

#include <string>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

// One per open window, tying the hub to the patcher that shows it. The patcher, its view and the
// viewer box are set together by param_hub_window_makepatcher and cleared together when the
// patcher goes away. The window frees the patcher if it is still there at its own end; the hub and
// hubowner are only attached to, not freed here.
struct t_param_hub_window {
    t_object ob;
    t_object* patcher;
    t_object* view;
    t_object* viewer;
    t_object* hub;
    t_object* hubowner;
};

// Hook that releases a box's toollayout, which is an opaque pointer to this code. It starts null,
// so param_hub_windata_free tests it before calling.
void (*param_hub_windata_freelayout)(void* layout) = nullptr;

namespace {

using D = t_param_object;
using W = t_param_hub_window;
using V = t_param_hub_windata;

// Cell component kinds, passed unchanged to the view through the kind argument of the rowcomponent
// methods.
enum { kCheck = 1, kText = 2, kMenu = 5 };

t_class *s_window_class, *s_windata_class;

// Shared by every Parameters window: where the next one opens.
double s_rect[4] = {50, 100, 1050, 300};
// The sort the view handed over last ("sortdata"), read by "order_sort".
t_privatesortrec s_sort = {nullptr, 1, nullptr, nullptr};

// gensym interns its text, so equal names give the same pointer. The comparisons of col and msg
// with == throughout this code rest on that.
t_symbol* sym(const char* s) { return gensym(s); }

struct Column {
    const char* name;
    const char* label;
    long kind;
    long width, minwidth, maxwidth;   // 0: the view's default
    bool numeric, colour, hideable, hidden, sortable;
};

// Columns are added to the view in this order. A new entry also needs a row in kSetters with the
// same attribute name; otherwise param_hub_windata_initdataview gives it the tool column's
// messages. Zero widths are skipped, while the -1 maximum of the Value column is nonzero and so is
// passed on.
const Column kColumns[] = {
    {"tool", "", kMenu, 21, 21, 21, false, false, false, false, false},
    {"parameter_order", "#", kText, 30, 0, 0, true, true, true, false, true},
    {"parameter_linknames", "L", kCheck, 20, 20, 20, true, false, true, false, true},
    {"parameter_longname", "Name", kText, 100, 0, 200, false, true, false, false, true},
    {"parameter_scriptname", "Scripting Name", kText, 100, 0, 0, false, true, true, true, true},
    {"parameter_shortname", "Short Name", kText, 80, 0, 0, false, true, true, false, true},
    {"parameter_type", "Type", kMenu, 50, 0, 0, false, true, true, false, true},
    {"parameter_range", "Range", kText, 60, 0, 0, false, true, true, false, true},
    {"parameter_modmode", "Mod Mode", kMenu, 80, 0, 0, false, true, true, false, true},
    {"parameter_modrange", "Mod Range", kText, 80, 0, 0, false, true, true, false, true},
    {"parameter_invisible", "Visibility", kMenu, 70, 0, 0, false, true, true, false, true},
    {"parameter_unitstyle", "Unit Style", kMenu, 70, 0, 0, false, true, true, false, true},
    {"parameter_units", "Custom Units", kText, 70, 0, 0, false, true, true, true, true},
    {"parameter_exponent", "Exponent", kText, 60, 0, 0, false, true, true, false, true},
    {"parameter_steps", "Steps", kText, 0, 0, 0, true, true, true, false, true},
    {"parameter_speedlim", "Speedlim", kText, 0, 0, 0, true, true, true, false, true},
    {"parameter_defer", "D", kCheck, 20, 20, 20, true, false, true, false, true},
    {"parameter_initial_enable", "I", kCheck, 20, 20, 20, true, false, true, false, true},
    {"parameter_initial", "Initial Value", kText, 80, 0, 0, true, true, true, false, true},
    {"parameter_rovival", "Lin Value", kText, 70, 0, 0, true, true, true, true, true},
    {"parameter_maxval", "Value", kText, 100, 0, -1, true, true, true, false, true},
};

// Linear search by text; a null column matches nothing and yields null, which callers treat as a
// plain text column without the numeric flag.
const Column* column_named(t_symbol* col) {
    for (const Column& c : kColumns)
        if (col && !std::strcmp(col->s_name, c.name)) return &c;
    return nullptr;
}

// ---- labels by code

const char* const kTypeLabels[] = {"Float", "Int (0-255)", "Enum", "Blob", "File"};
// In these label arrays the position is the stored code: modmode 2 reads as Bipolar because it
// sits at index 2. Reordering or inserting labels would change what existing codes show and what a
// choice stores.
const char* const kModLabels[] = {"None", "Unipolar", "Bipolar", "Additive", "Absolute"};
const char* const kVisLabels[] = {"Automated and Stored", "Stored Only", "Hidden"};
const char* const kUnitLabels[] = {"Integer", "Floating-point", "Milliseconds", "Frequency (Hertz)",
                                   "Loudness (Decibels)", "Percent", "Stereo Pan", "Semitones",
                                   "Midi Note Names", "Custom", "Native (Type-based)"};

// Ties a column to its label array. The count must equal the array's length, since both label_of
// and code_for use it as their bound.
struct LabelSet {
    const char* column;
    const char* const* labels;
    long count;
};
const LabelSet kLabelSets[] = {{"parameter_type", kTypeLabels, 5},
                               {"parameter_modmode", kModLabels, 5},
                               {"parameter_invisible", kVisLabels, 3},
                               {"parameter_unitstyle", kUnitLabels, 11}};

// Null means the column holds an ordinary attribute value and not a code; the cell methods branch
// on this.
const LabelSet* labels_of(t_symbol* col) {
    for (const LabelSet& l : kLabelSets)
        if (col && !std::strcmp(col->s_name, l.column)) return &l;
    return nullptr;
}

// The set is recognised by the address of its label array, and unitstyle is what remains after the
// other three. A further label set needs its own test above the last return, or its column would
// show the unit style's code.
long code_of(const D* d, const LabelSet* l) {
    if (l->labels == kTypeLabels) return d->type;
    if (l->labels == kModLabels) return d->modmode;
    if (l->labels == kVisLabels) return d->invisible;
    return d->unitstyle;
}

// The row's label of its code; empty for a code without one (type codes above 2 among them
// for the rows of the three plain types).
const char* label_of(const D* d, const LabelSet* l) {
    // Codes outside the array give empty text instead of reading past it: invisible has three
    // labels, so 2 reads Hidden and 3 reads as nothing.
    long code = code_of(d, l);
    if (l->labels == kTypeLabels && d->type <= PARAM_TYPE_ENUM && code > 2) return "";
    return code >= 0 && code < l->count ? gensym_tr(l->labels[code])->s_name : "";
}

// The code a chosen label stands for; the fallback for any other symbol.
long code_for(const LabelSet* l, t_symbol* s, long fallback) {
    // Both the translated symbol and the English text are accepted, because the menus offer
    // translated labels while other callers may send the plain ones. Percent in the unit style
    // column gives 5; an unknown symbol or null there gives the fallback 10, Native, and in the
    // type column 0, Float.
    for (long i = 0; s && i < l->count; ++i)
        if (s == gensym_tr(l->labels[i]) || !std::strcmp(s->s_name, l->labels[i])) return i;
    return fallback;
}

// The columns a Blob or File row shows a value in.
bool shown_for_type(const D* d, t_symbol* col) {
    static const char* const both[] = {"parameter_longname", "parameter_order", "parameter_linknames",
                                       "parameter_maxval", "parameter_initial_enable", "parameter_initial"};
    // These six columns hold for both types; the last return adds the short name and visibility
    // for Blob rows alone.
    for (const char* n : both)
        if (!std::strcmp(col->s_name, n)) return true;
    return d->type == PARAM_TYPE_BLOB && (col == sym("parameter_shortname") || col == sym("parameter_invisible"));
}

// A row is the description's raw pointer and the table does not own it, so the cell methods ask
// here before reading through it. Null is turned away before the hub code is asked.
bool live_row(void* row) { return row && kelhub::live(row); }

// Reads an attribute of a description for the length of a scope. Starting from a zero count and a
// null pointer makes the getter allocate the atoms, and the destructor frees them, so nothing
// taken from av may be used after the scope ends, except symbols and objects that live elsewhere.
struct Atoms {
    long ac = 0;
    t_atom* av = nullptr;
    Atoms(D* d, t_symbol* name) { object_attr_getvalueof((t_object*)d, name, &ac, &av); }
    ~Atoms() {
        if (av) sysmem_freeptr(av);
    }
};

// The entries of a dictionary value; a vaultry's own count is its slots'.
long entries_of(const D* d, t_dictionary* dict) {
    // A vaultry nests its content two dictionaries deep, slots inside vaultry. Counting the outer
    // dictionary would give 1 for a lone vaultry key however many slots there are, so the inner
    // one is counted. If either level is absent the count is 0.
    if (d->owner && object_classname(d->owner) == sym("vaultry")) {
        t_dictionary *v = nullptr, *slots = nullptr;
        if (dictionary_getdictionary(dict, sym("vaultry"), (t_object**)&v) != 0 || !v) return 0;
        if (dictionary_getdictionary(v, sym("slots"), (t_object**)&slots) != 0 || !slots) return 0;
        return (long)dictionary_getentrycount(slots);
    }
    return (long)dictionary_getentrycount(dict);
}

// Formats atoms into the caller's buffer, cutting the text at maxlen with a terminator. With no
// atoms or a failed conversion the buffer is left as it was, which is why windata_getcelltext
// empties it first. The temporary text is freed on every path.
void atoms_text(long ac, t_atom* av, long flags, char* text, long maxlen) {
    char* buf = nullptr;
    long size = 0;
    if (ac > 0 && atom_gettext(ac, av, &size, &buf, flags) == KEL_ERR_NONE && buf)
        std::snprintf(text, (size_t)maxlen, "%s", buf);
    if (buf) sysmem_freeptr(buf);
}

// ---- the viewer's cells

void* windata_getcelltext(V*, t_symbol* col, D* d, char* text, long maxlen) {
    // The order of tests matters: the buffer is emptied before the row is checked, so a dead row
    // shows blank rather than old text.
    if (!text || maxlen <= 0) return nullptr;
    *text = 0;
    if (!live_row(d) || !col || col == sym("tool")) return nullptr;
    const LabelSet* l = labels_of(col);
    // The plain types show every column: coded ones by label, the rest as the attribute's own
    // atoms. Blob and File rows go through the narrower path below.
    if (d->type <= PARAM_TYPE_ENUM) {
        if (l) std::snprintf(text, (size_t)maxlen, "%s", label_of(d, l));
        else {
            Atoms a(d, col);
            atoms_text(a.ac, a.av, 1, text, maxlen);
        }
        return nullptr;
    }
    // The type is written for Blob and File before shown_for_type is asked, because the type
    // column is not in that list and would otherwise stay blank.
    if (col == sym("parameter_type")) {
        std::snprintf(text, (size_t)maxlen, "%s", d->type == 4 ? "File" : d->type == 3 ? "Blob" : "");
        return nullptr;
    }
    // Cells that mean nothing for a Blob or File row stay blank, as does the whole row apart from
    // its type when the description has no owner.
    if (!d->owner || d->type > PARAM_TYPE_FILE || !shown_for_type(d, col)) return nullptr;
    if (l) {
        std::snprintf(text, (size_t)maxlen, "%s", label_of(d, l));
        return nullptr;
    }
    Atoms a(d, col);
    // An object atom holding a null object counts as empty too; it has to be caught before the
    // dictionary test so that no null dictionary reaches entries_of.
    if (a.ac <= 0 || (atom_gettype(a.av) == A_OBJ && !atom_getobj(a.av))) {
        std::snprintf(text, (size_t)maxlen, "empty");
    } else if (atomisdictionary(a.av)) {
        long n = entries_of(d, (t_dictionary*)atom_getobj(a.av));
        if (n == 1) std::snprintf(text, (size_t)maxlen, "1 entry");
        else std::snprintf(text, (size_t)maxlen, "%ld entries", n);
    } else {
        atoms_text(a.ac, a.av, 1, text, maxlen);
    }
    return nullptr;
}

// Supplies a cell's value as atoms, separately from its display text. On entry argc holds the room
// in argv, on return the number written. A live row with a column and room gets at least one atom;
// a dead one gets none.
void* windata_getcellvalue(V*, t_symbol* col, D* d, long* argc, t_atom* argv) {
    if (!argc) return nullptr;
    long room = *argc;
    *argc = 0;
    if (!live_row(d) || !argv || room < 1 || !col) return nullptr;
    // Coded columns hand over the label, not the number, so what the view receives matches what
    // the cell shows.
    if (const LabelSet* l = labels_of(col)) {
        atom_setsym(argv, gensym(label_of(d, l)));
        *argc = 1;
        return nullptr;
    }
    const bool plain = d->type <= PARAM_TYPE_ENUM;
    if (plain || (d->type <= PARAM_TYPE_FILE && shown_for_type(d, col))) {
        Atoms a(d, col);
        if (!plain && a.ac > 0 && atomisdictionary(a.av)) {
            char text[64];
            std::snprintf(text, sizeof text, "%lld entries",
                          (long long)dictionary_getentrycount((t_dictionary*)atom_getobj(a.av)));
            atom_setsym(argv, gensym(text));
            *argc = 1;
        } else {
            // Copies no more than fits: three atoms into room for two gives two.
            long n = a.ac < room ? a.ac : room;
            for (long i = 0; i < n; ++i) argv[i] = a.av[i];
            *argc = n > 0 ? n : 0;
        }
    }
    if (*argc == 0) {
        const Column* c = column_named(col);
        if (c && c->numeric) atom_setlong(argv, 0);
        else atom_setsym(argv, sym("empty"));
        *argc = 1;
    }
    return nullptr;
}

// An initial value counts only when it is enabled and its array holds at least one atom. The menu
// uses this to grey the item, and windata_tool_setvalue asks again before acting, as the state can
// change in between.
bool has_initial(const D* d) {
    long ac = 0;
    t_atom* av = nullptr;
    if (!d->initial_enable || !d->initial) return false;
    atomarray_getatoms(d->initial, &ac, &av);
    return ac > 0;
}

// Builds a cell's menu as two parallel arrays, labels and enabled flags. Both are allocated with
// sysmem_newptr and left to the caller. Columns without a menu return with the outputs untouched.
void* windata_getcellmenu(V*, t_symbol* col, D* d, long* argc, t_atom** argv, char** enabled, long*) {
    if (!argc || !argv || !live_row(d) || !col) return nullptr;
    std::vector<std::pair<const char*, char>> items;
    // The positions here are the codes windata_tool_setvalue switches on, separator included: 0
    // reveals, 2 sets the initial value, 3 updates it. Adding or moving an item means changing
    // that switch as well. The last item is greyed for a readonly description.
    if (col == sym("tool")) {
        items = {{"Reveal in Patcher", 1},
                 {"-", 0},
                 {"Set to Initial Value", has_initial(d) ? (char)1 : (char)0},
                 {"Update Initial Value", d->readonly ? (char)0 : (char)1}};
    } else if (col == sym("parameter_unitstyle")) {
        for (const char* s : kUnitLabels) items.push_back({s, 1});
    } else if (col == sym("parameter_type")) {
        // With type_enable at 0 the menu is empty. At 1 the three plain types can be chosen, at 2
        // Blob as well, at 3 Blob alone. File is listed but greyed in every case.
        if (d->type_enable) {
            const char choice = d->type_enable;
            for (long i = 0; i < 5; ++i)
                items.push_back({kTypeLabels[i], i < 3 ? (char)(choice != 3) : i == 3 ? (char)(choice >= 2) : (char)0});
        }
    } else if (col == sym("parameter_modmode")) {
        // None and Absolute can be chosen for any type; the three modes between them need type 0,
        // Float.
        for (long i = 0; i < 5; ++i) items.push_back({kModLabels[i], (char)(i == 0 || i == 4 || d->type == 0)});
    } else if (col == sym("parameter_invisible")) {
        // Automated and Stored is greyed for Blob and File rows.
        items = {{kVisLabels[0], (char)(d->type <= PARAM_TYPE_ENUM)}, {kVisLabels[1], 1}, {kVisLabels[2], 1}};
    } else {
        return nullptr;
    }
    const long n = (long)items.size();
    *argc = n;
    if (!n) return nullptr;
    *argv = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
    if (enabled) *enabled = (char*)sysmem_newptr(n);
    for (long i = 0; i < n; ++i) {
        // Items are put in as translated symbols; code_for turns the chosen one back into its
        // code.
        atom_setsym(*argv + i, gensym_tr(items[(size_t)i].first));
        if (enabled && *enabled) (*enabled)[i] = items[(size_t)i].second;
    }
    return nullptr;
}

void* windata_getcelleditable(V*, t_symbol* col, D* d) {
    return (void*)(intptr_t)(live_row(d) ? param_object_display_enabled(d, col) : 0);
}

void* windata_getcelltextcolor(V*, t_symbol* col, D* d, t_jrgba* c) {
    // The colour is written only for a cell whose setting is disabled; otherwise c keeps what the
    // view put there.
    if (c && live_row(d) && !param_object_display_enabled(d, col)) {
        t_jrgba off;
        jcolor_getcolor(sym("inspector_disabled_text"), c, &off);
    }
    return nullptr;
}

void* windata_getrowobject(V*, void* row) { return row; }

// The owner shown and highlighted in its patcher's window.
void reveal(D* d) {
    // Both lookups can fail quietly: an owner without a box or patcher, or a patcher with no view
    // open, leaves everything as it is. No window is opened here.
    t_object *box = nullptr, *patcher = nullptr;
    if (!d->owner || object_obex_lookup(d->owner, sym("#B"), &box) != 0 || !box) return;
    if (object_obex_lookup(d->owner, sym("#P"), &patcher) != 0 || !patcher) return;
    t_object* view = jpatcher_get_firstview((t_jpatcher*)patcher);
    if (!view) return;
    t_atom a;
    atom_setobj(&a, box);
    object_method(view, sym("tinge"), (void*)1, &a, nullptr, (void*)1, (void*)1);
}

void* windata_selectedrow(V*, D* d) {
    if (live_row(d)) reveal(d);
    return nullptr;
}

void* windata_sortdata(V*, t_symbol*, t_privatesortrec* record) {
    // The record is copied, because windata_order_sort reads it later, after this call has
    // returned.
    if (record) s_sort = *record;
    return nullptr;
}

// Called with two rows only (the view's comparison): whether a goes before b.
long windata_order_sort(D* a, D* b) {
    if (!live_row(a) || !live_row(b)) return 0;
    // A backward sort is done by swapping the arguments instead of negating the result, so the
    // answer stays a plain 1 for a before b. A dead row on either side answers 0.
    return (s_sort.p_fwd ? kelhub::order_before(a, b) : kelhub::order_before(b, a)) ? 1 : 0;
}

// Duplicates text into sysmem memory whose ownership passes to whoever receives the clue, so a
// literal or a symbol's own name must not be handed out in its place.
char* copy_text(const char* s) {
    const long n = (long)std::strlen(s) + 1;
    auto* out = (char*)sysmem_newptr(n);
    if (out) std::memcpy(out, s, (size_t)n);
    return out;
}

// The clue given is the column's name under the class name paramswindow, and ismessage marks it as
// a message name instead of ready text.
void* windata_columnclue(V*, t_jcolumn* col, void*, char** classname, char** message, char* ismessage) {
    t_symbol* name = col ? jcolumn_getname(col) : nullptr;
    if (!name || !classname || !message) return nullptr;
    *classname = copy_text("paramswindow");
    *message = copy_text(name->s_name);
    if (ismessage) *ismessage = 1;
    return nullptr;
}

void* windata_cellclue(V*, t_symbol* col, void*, char** classname, char** message, char* ismessage, char* last) {
    if (last) *last = 0;
    if (!col || !classname || !message) return nullptr;
    *classname = copy_text("paramswindow");
    *message = copy_text(col->s_name);
    if (ismessage) *ismessage = 1;
    return nullptr;
}

void* windata_rowcomponent(V*, t_symbol* col, void*, long* kind, long* flags, t_symbol**) {
    // One method serves the tool column and the settings; the column looks up its kind in
    // kColumns, and an unknown one is edited as text.
    const Column* c = column_named(col);
    if (kind) *kind = c ? c->kind : (long)kText;
    if (flags) *flags = col == sym("tool") ? 13 : 0;
    return nullptr;
}
// The parameter_info setting has no entry in kColumns to look its kind up in, so it gets a method
// of its own that answers text.
void* windata_info_rowcomponent(V*, t_symbol*, void*, long* kind, long* flags, t_symbol**) {
    if (kind) *kind = kText;
    if (flags) *flags = 0;
    return nullptr;
}

// ---- edits, through the controller of the description's patcher

void setvalue(D* d, t_symbol* attr, long ac, t_atom* av) {
    // The controller finds the parameter by its long name, not by pointer. Nothing is redrawn
    // here: the table catches up when the hub's param_modify reaches param_hub_windata_notify.
    // Without an owner, patcher or controller the edit is dropped.
    if (!live_row(d) || !d->owner) return;
    t_object* patcher = nullptr;
    if (object_obex_lookup(d->owner, sym("#P"), &patcher) != 0 || !patcher) return;
    if (t_object* c = jpatcher_get_controller((t_jpatcher*)patcher))
        jpatchercontroller_setparameterattr(c, d->longname, attr, ac, av);
}

// How the atoms from the view are shaped before they reach the controller. As received passes the
// whole list, which a range of two numbers needs; the others reduce it to a single atom of a fixed
// type.
enum Given { kAsReceived, kInteger, kFloat, kSymbol, kLabel };

// Ties the view's two messages for a column to the attribute they edit. An entry marked kLabel
// must have its attribute in kLabelSets, since windata_setvalue_named passes the set to code_for
// without a null test.
struct Setter {
    const char* setmsg;
    const char* rowmsg;
    const char* attr;
    Given given;
    long fallback;   // for a label: the code of any other symbol
};

const Setter kSetters[] = {
    {"order_setvalue", "order_rowcomponent", "parameter_order", kInteger, 0},
    {"linknames_setvalue", "linknames_rowcomponent", "parameter_linknames", kInteger, 0},
    {"longname_setvalue", "longname_rowcomponent", "parameter_longname", kAsReceived, 0},
    {"scriptname_setvalue", "scriptname_rowcomponent", "parameter_scriptname", kAsReceived, 0},
    {"shortname_setvalue", "shortname_rowcomponent", "parameter_shortname", kAsReceived, 0},
    {"type_setvalue", "type_rowcomponent", "parameter_type", kLabel, 0},
    {"range_setvalue", "range_rowcomponent", "parameter_range", kAsReceived, 0},
    {"maxval_setvalue", "maxval_rowcomponent", "parameter_maxval", kAsReceived, 0},
    {"rovival_setvalue", "rovival_rowcomponent", "parameter_rovival", kFloat, 0},
    {"modmode_setvalue", "modmode_rowcomponent", "parameter_modmode", kLabel, 0},
    {"modrange_setvalue", "modrange_rowcomponent", "parameter_modrange", kAsReceived, 0},
    {"invisible_setvalue", "invisible_rowcomponent", "parameter_invisible", kLabel, 0},
    {"initial_enable_setvalue", "initial_enable_rowcomponent", "parameter_initial_enable", kInteger, 0},
    {"initial_setvalue", "initial_rowcomponent", "parameter_initial", kAsReceived, 0},
    {"unitstyle_setvalue", "unitstyle_rowcomponent", "parameter_unitstyle", kLabel, 10},
    {"exponent_setvalue", "exponent_rowcomponent", "parameter_exponent", kFloat, 0},
    {"steps_setvalue", "steps_rowcomponent", "parameter_steps", kInteger, 0},
    {"speedlim_setvalue", "speedlim_rowcomponent", "parameter_speedlim", kFloat, 0},
    {"defer_setvalue", "defer_rowcomponent", "parameter_defer", kInteger, 0},
    {"units_setvalue", "units_rowcomponent", "parameter_units", kSymbol, 0},
    {"info_setvalue", "info_rowcomponent", "parameter_info", kSymbol, 0},
};

// One handler for every "_setvalue" message: the message's own name picks its setting.
void* windata_setvalue_named(const Setter& s, D* d, long ac, t_atom* av) {
    t_atom one;
    // Empty input still makes an edit: integers and floats become 0, symbols the empty symbol,
    // labels their fallback code. A number sent to a label or symbol setting is treated the same
    // way, as only symbols are read there.
    switch (s.given) {
    case kAsReceived: setvalue(d, sym(s.attr), ac, av); return nullptr;
    case kInteger: atom_setlong(&one, ac > 0 ? atom_getlong(av) : 0); break;
    case kFloat: atom_setfloat(&one, ac > 0 ? atom_getfloat(av) : 0.); break;
    case kSymbol: atom_setsym(&one, ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("")); break;
    case kLabel: {
        t_symbol* chosen = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : nullptr;
        atom_setlong(&one, code_for(labels_of(sym(s.attr)), chosen, s.fallback));
        break;
    }
    }
    setvalue(d, sym(s.attr), 1, &one);
    return nullptr;
}

// The message does not carry its table index, so each entry gets its own instantiation:
// windata_setvalue<0> is the handler of order_setvalue. The index ties handler and entry together,
// so the table can be reordered freely.
template <size_t N>
void* windata_setvalue(V*, t_symbol*, D* d, long ac, t_atom* av) {
    return windata_setvalue_named(kSetters[N], d, ac, av);
}

// Expands to one class_addmethod per entry of kSetters, so a new entry gets its set message
// without further code.
template <size_t... I>
void add_setters(t_class* c, std::index_sequence<I...>) {
    (class_addmethod(c, (method)(void (*)(void))windata_setvalue<I>, kSetters[I].setmsg, A_CANT, 0), ...);
}

// Null for the tool column, the one entry of kColumns with no setting behind it.
const Setter* setter_of(const char* attr) {
    for (const Setter& s : kSetters)
        if (!std::strcmp(s.attr, attr)) return &s;
    return nullptr;
}

void* windata_tool_setvalue(V*, t_symbol*, D* d, long ac, t_atom* av) {
    // The first atom is the position in the menu built by windata_getcellmenu, not a label.
    // Position 1 is the separator and falls to the default.
    if (!live_row(d) || ac < 1) return nullptr;
    switch (atom_getlong(av)) {
    case 0: reveal(d); break;
    case 2:
        if (d->owner && has_initial(d)) {
            long n = 0;
            t_atom* v = nullptr;
            atomarray_getatoms(d->initial, &n, &v);
            // The atoms are copied first because atomarray_getatoms hands out the array's own
            // storage, and setting the owner's value may run code that changes that array.
            std::vector<t_atom> copy(v, v + n);
            object_attr_setvalueof(d->owner, sym("valueof"), n, copy.data());
        }
        break;
    case 3:
        if (!d->owner) break;
        // With the initial value already enabled, the current value is taken as the initial one.
        // With it off, this item only switches it on, as an edit through the controller.
        if (d->initial_enable) object_parameter_current_to_initial(d->owner);
        else {
            t_atom on;
            atom_setlong(&on, 1);
            setvalue(d, sym("parameter_initial_enable"), 1, &on);
        }
        break;
    default: break;
    }
    return nullptr;
}

// ---- rows and their cells' enabling

void enable_cells(t_jdataview* dv, D* d) {
    static const char* const cols[] = {"parameter_type", "parameter_initial_enable", "parameter_initial",
                                       "parameter_range", "parameter_unitstyle", "parameter_units",
                                       "parameter_exponent", "parameter_steps", "parameter_modmode",
                                       "parameter_modrange", "parameter_rovival", "parameter_speedlim",
                                       "parameter_defer", "parameter_linknames", "parameter_invisible",
                                       "parameter_maxval"};
    // Whether a cell can be edited depends on the row's other settings, so the whole set is worked
    // out anew instead of one cell.
    for (const char* c : cols) jdataview_enablecell(dv, sym(c), d, param_object_display_enabled(d, sym(c)) ? 1 : 0);
}

void param_hub_windata_addsomerows(V* x, long count, D** descriptions) {
    if (!x || !x->dv || count <= 0 || !descriptions) return;
    // The rows go in with one call; enabling needs the rows to exist, so it follows in a second
    // pass. A bogus description keeps its row but is disabled. The table is not sorted here.
    jdataview_addrows(x->dv, count, (void**)descriptions);
    for (long i = count - 1; i >= 0; --i) {
        D* d = descriptions[i];
        jdataview_enablerow(x->dv, d, d->bogus ? 0 : 1);
        enable_cells(x->dv, d);
    }
}

void resort_if_sorted_by(V* x, t_symbol* attr) {
    // A negative id means no sort column. Sorting again is needed only when the edited setting is
    // the one sorted by: changing the units leaves a table sorted by Name alone.
    long id = jdataview_getsortcolumn(x->dv);
    if (id >= 0 && attr && jdataview_id2colname(x->dv, id) == attr) jdataview_resort(x->dv);
}

// Keeps the table in step with the hub, which the viewer box is attached to in
// param_hub_window_new, and with its own data view. Each message redraws as little as it can: a
// cell, a row, or two columns.
void* param_hub_windata_notify(V* x, t_symbol*, t_symbol* msg, void* sender, void* data) {
    if (!x->dv) return nullptr;
    if (msg == sym("param_modify") && data) {
        auto* rec = (t_modify_record*)data;
        auto* d = (D*)rec->desc;
        if (!live_row(d)) return nullptr;
        t_symbol* name = rec->name;
        // The settings that decide which others can be edited recompute the whole row's enabling.
        // A change of link names redraws the long name's cell. Anything else redraws the cell
        // named by the attribute object, or by the record when there is none.
        if (name == sym("parameter_bogus")) jdataview_enablerow(x->dv, d, d->bogus ? 0 : 1);
        else if (name == sym("parameter_linknames")) jdataview_redrawcell(x->dv, sym("parameter_longname"), d);
        else if (name == sym("parameter_type") || name == sym("parameter_modmode") ||
                 name == sym("parameter_initial_enable") || name == sym("parameter_unitstyle") ||
                 name == sym("parameter_invisible"))
            enable_cells(x->dv, d), jdataview_redrawrow(x->dv, d);
        else if (t_symbol* col = rec->attr ? (t_symbol*)object_method(rec->attr, sym("getname")) : name)
            jdataview_redrawcell(x->dv, col, d);
        resort_if_sorted_by(x, name);
    } else if (msg == sym("param_valuechanged")) {
        // No row comes into this message's handling, so both value columns are redrawn whole. The
        // table is not sorted again, so rows keep their places while values move, even when sorted
        // by Value.
        jdataview_redrawcolumn(x->dv, sym("parameter_rovival"));
        jdataview_redrawcolumn(x->dv, sym("parameter_maxval"));
    } else if (msg == sym("param_remove") && data) {
        // The pointer serves only as the row's key here; the description is neither read nor asked
        // whether it is live.
        jdataview_deleterow(x->dv, data);
    } else if (msg == sym("param_add") && live_row(data)) {
        auto* d = (D*)data;
        jdataview_addrow(x->dv, d);
        jdataview_enablerow(x->dv, d, d->bogus ? 0 : 1);
        enable_cells(x->dv, d);
        jdataview_resort(x->dv);
    } else if (msg == sym("free") && sender) {
        object_detach_byptr(x, sender);
    } else if (msg == sym("visibilitychanged") && sender == (void*)x->dv) {
        // Enabling is worked out again for every row when the view reports a change of visibility.
        // The row array ends with a null and belongs to this code, so it is freed after the loop.
        if (void** rows = jdataview_getallrows(x->dv)) {
            for (long i = 0; rows[i]; ++i) enable_cells(x->dv, (D*)rows[i]);
            sysmem_freeptr(rows);
        }
    }
    return nullptr;
}

// Builds the table from kColumns. The row height is read at creation, so the box's attributes must
// be processed before this call, as param_hub_windata_new does.
void param_hub_windata_initdataview(V* x) {
    t_jdataview* dv = kelparamwin::newtable((t_object*)x, x->rowheight);
    x->toollayout = nullptr;
    for (const Column& k : kColumns) {
        t_jcolumn* c = k.hidden ? jdataview_addcolumn_hidden(dv, sym(k.name), nullptr) : jdataview_addcolumn(dv, sym(k.name), nullptr);
        if (!c) continue;
        jcolumn_setlabel(c, sym(k.label));
        if (k.width) jcolumn_setwidth(c, k.width);
        if (k.minwidth) jcolumn_setminwidth(c, k.minwidth);
        if (k.maxwidth) jcolumn_setmaxwidth(c, k.maxwidth);
        jcolumn_setnumeric(c, k.numeric ? 1 : 0);
        jcolumn_sethideable(c, k.hideable ? 1 : 0);
        jcolumn_setsortable(c, k.sortable ? 1 : 0);
        if (k.colour) jcolumn_setcelltextcolormsg(c, sym("getcelltextcolor"));
        jcolumn_setcellcluemsg(c, sym("cellclue"));
        const Setter* set = setter_of(k.name);
        // A column with an entry in kSetters gets that entry's messages; without one it falls back
        // to the tool's. The names must match those registered in make_classes, because the view
        // sends them as messages to this box.
        jcolumn_setrowcomponentmsg(c, sym(set ? set->rowmsg : "tool_rowcomponent"));
        jcolumn_setvaluemsg(c, sym(set ? set->setmsg : "tool_setvalue"), nullptr, nullptr);
        if (!std::strcmp(k.name, "tool")) jcolumn_setcustompaint(c, sym("tool_paint"));
        if (!std::strcmp(k.name, "parameter_order")) jcolumn_setcustomsort(c, sym("order_sort"));
    }
    jdataview_setautosizerightcolumn(dv, 1);
    x->dv = dv;
    // Attaching makes the view's notifications, visibilitychanged among them, arrive at
    // param_hub_windata_notify.
    object_attach_byptr_register(x, dv, sym("nobox"));
}

void* param_hub_windata_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = nullptr;
    auto* x = kelparamwin::newbox<V>(s_windata_class, ac, av, &d);
    if (!x) return nullptr;
    // Cleared before the attributes are processed, so the pointer is defined from the start;
    // param_hub_windata_free tests it.
    x->toollayout = nullptr;
    attr_dictionary_process(x, d);
    param_hub_windata_initdataview(x);
    jbox_ready(&x->box);
    return x;
}

void param_hub_windata_free(V* x) {
    // The table goes first, then the layout, and the box itself last, since x is still being read
    // until then.
    kelparamwin::freetable(x);
    if (x->toollayout && param_hub_windata_freelayout) param_hub_windata_freelayout(std::exchange(x->toollayout, nullptr));
    jbox_free(&x->box);
}

// ---- the window object

bool own_holder(W* w) {
    // True when the hub's owner is its own hub holder. For an owner whose holder is another
    // patcher the snapshot commands are disabled and the autosave state is neither read nor set.
    return w->hubowner && (t_object*)jpatcher_get_hubholder((t_jpatcher*)w->hubowner) == w->hubowner;
}

long enable_own(W* w, t_symbol*) { return own_holder(w) ? 1 : 0; }
long enable_restore(W* w, t_symbol*) {
    return own_holder(w) && object_method(w->hubowner, sym("restoreenabled")) ? 1 : 0;
}
long enable_always(W*, t_symbol*) { return 1; }

// One handler for three commands, translated by name: restorepatchersnapshot sends restore to the
// hub's owner. Ownership is tested here too, so a command that arrives without its enabling test
// does nothing and returns 0.
long cmd_send(W* w, t_symbol* name, long, t_atom*, t_atom*) {
    static const char* const sent[][2] = {
        {"snapshotpatcher", "snapshot"}, {"restorepatchersnapshot", "restore"}, {"backtodefault", "backtodefault"}};
    if (!own_holder(w)) return 0;
    for (const auto& s : sent)
        if (name == sym(s[0])) object_method(w->hubowner, sym(s[1]));
    return 1;
}
long cmd_nothing(W*, t_symbol*, long, t_atom*, t_atom*) { return 0; }

void* window_getautosavesnapshotstate(W* w) {
    return own_holder(w) ? (void*)(intptr_t)object_attr_getlong(w->hubowner, sym("autosavesnapshot")) : nullptr;
}
void* window_setautosavesnapshotstate(W* w, long value) {
    if (own_holder(w)) object_attr_setlong(w->hubowner, sym("autosavesnapshot"), value);
    return nullptr;
}

void* window_getviewer(W* w, t_object** out) {
    if (out) *out = w->viewer;
    return w->viewer;
}
void* window_getpatcherview(W* w) { return w->view; }
void* window_updatecommand(W* w, t_symbol* cmd, long* handled) {
    // Marks the command as handled and answers with its enabled state, which comes from the enable
    // functions registered beside each command in make_classes.
    if (handled) *handled = 1;
    return (void*)(intptr_t)object_commandenabled(w, cmd);
}

void* window_patcherview_invis(W* w, t_object* view) {
    // The rectangle is kept when the window is hidden, so the next Parameters window opens where
    // this one was. Other views are ignored.
    if (view == w->view) kelparamwin::keeprect(view, s_rect);
    return nullptr;
}

void* param_hub_window_notify(W* w, t_symbol*, t_symbol* msg, void* sender, void* data) {
    // The user closing the window frees the patcher first. The rectangle is saved while the view
    // pointer is still held, both attachments are undone, and the fields are cleared so that
    // param_hub_window_free skips the patcher and does not free it twice. After object_free, w
    // must not be touched.
    if (msg == sym("free") && sender && sender == w->patcher) {
        kelparamwin::keeprect(w->view, s_rect);
        object_detach_byptr(w, w->patcher);
        if (w->viewer && w->hub) object_detach_byptr(w->viewer, w->hub);
        w->patcher = w->view = w->viewer = nullptr;
        object_free(w);
    } else if (msg == sym("attr_modified") && sender == w->hubowner && data) {
        auto* name = (t_symbol*)object_method(data, sym("getname"));
        // Passes the owner's change on to whatever is attached to this window, so a display of the
        // autosave state can be refreshed.
        if (name == sym("autosavesnapshot")) object_notify(w, sym("updateautosavesnapshotstate"), nullptr);
    }
    return nullptr;
}

// Reached in two ways: from the notify above, with patcher already null, or directly, with the
// patcher still open. In the second case the window detaches before freeing the patcher; otherwise
// the patcher's free notification would come back to param_hub_window_notify and free the window
// again.
void param_hub_window_free(W* w) {
    if (w->hubowner) object_detach_byptr(w, w->hubowner);
    object_unregister(w);
    if (w->patcher) {
        if (w->viewer) {
            object_detach_byptr(w, w->viewer);
            if (w->hub) object_detach_byptr(w->viewer, w->hub);
        }
        object_detach_byptr(w, w->patcher);
        object_free(std::exchange(w->patcher, nullptr));
    }
}

// The window's own patcher at the shared rectangle, holding the viewer box.
void param_hub_window_makepatcher(W* w, const char* title) {
    kelparamwin::Made m = kelparamwin::makepatcher(&w->ob, title, s_rect, "parameterwindow", "param_hub_windata", {});
    w->patcher = m.patcher;
    w->view = m.view;
    w->viewer = m.table;
}

#define PM(fn) ((method)(void (*)(void))(fn))

} // namespace

t_object* param_hub_window_new(t_object* hub) {
    if (!hub) return nullptr;
    // By name: the classes are made at the first window, painting included.
    t_class* wc = class_findbyname(sym("nobox"), sym("param_hub_window"));
    if (!wc) return nullptr;
    auto* w = (W*)object_alloc(wc);
    if (!w) return nullptr;
    // Cleared before anything is created, so both the notify and the free method see null and not
    // leftover memory if the window has no patcher.
    w->patcher = w->view = w->viewer = nullptr;
    w->hub = hub;
    // The owner may be null: the title then has an empty name, and the snapshot commands stay
    // disabled.
    w->hubowner = (t_object*)object_method(hub, sym("getowner"));
    t_symbol* name = w->hubowner ? object_attr_getsym(w->hubowner, sym("name")) : nullptr;
    std::string title = kelparamwin::title("Parameter Objects in %s", name ? name->s_name : "");
    // Registered under a unique symbol so that several windows can be open at once, each able to
    // send and receive notifications.
    object_register(sym("nobox"), symbol_unique(), w);
    param_hub_window_makepatcher(w, title.c_str());
    if (w->hubowner) object_attach_byptr_register(w, w->hubowner, sym("nobox"));
    // It is the viewer box, not the window, that listens to the hub; param_add, param_remove and
    // param_modify go straight to the table. The window attaches to the owner instead, for
    // autosavesnapshot.
    if (w->viewer) object_attach_byptr_register(w->viewer, hub, sym("nobox"));
    return &w->ob;
}

void param_hub_window_addsomerows(t_object* window, long count, t_param_object** descriptions) {
    auto* w = (W*)window;
    // Filling the table is a separate step after param_hub_window_new, which adds no rows itself.
    // Without a viewer the call does nothing.
    if (w && w->viewer) param_hub_windata_addsomerows((V*)w->viewer, count, descriptions);
}

namespace {
void make_classes() {
    // The data view's class is set up before the classes whose boxes build tables with it.
    jdataview_initclass();
    t_class* c = class_new("param_hub_window", nullptr, PM(param_hub_window_free), (long)sizeof(W), nullptr, 0);
    class_addmethod(c, PM(param_hub_window_notify), "notify", A_CANT, 0);
    class_addmethod(c, PM(window_getviewer), "getviewer", A_CANT, 0);
    class_addmethod(c, PM(window_getpatcherview), "getpatcherview", A_CANT, 0);
    class_addmethod(c, PM(window_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, PM(window_getautosavesnapshotstate), "getautosavesnapshotstate", A_CANT, 0);
    class_addmethod(c, PM(window_setautosavesnapshotstate), "setautosavesnapshotstate", A_CANT, 0);
    class_addmethod(c, PM(window_patcherview_invis), "patcherview_invis", A_CANT, 0);
    class_addcommand(c, PM(cmd_send), PM(enable_own), nullptr, "snapshotpatcher");
    class_addcommand(c, PM(cmd_send), PM(enable_restore), nullptr, "restorepatchersnapshot");
    class_addcommand(c, PM(cmd_send), PM(enable_own), nullptr, "backtodefault");
    // The autosave item is always enabled and its command does nothing; the state goes through the
    // two autosavesnapshotstate methods instead.
    class_addcommand(c, PM(cmd_nothing), PM(enable_always), nullptr, "autosavesnapshotenabler");
    class_register(sym("nobox"), c);
    s_window_class = c;

    c = kelparamwin::table_class<V>("param_hub_windata", PM(param_hub_windata_new), PM(param_hub_windata_free));
    class_addmethod(c, PM(param_hub_windata_notify), "notify", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelltext), "getcelltext", A_CANT, 0);
    class_addmethod(c, PM(windata_getcellmenu), "getcellmenu", A_CANT, 0);
    class_addmethod(c, PM(windata_getcellvalue), "getcellvalue", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelleditable), "getcelleditable", A_CANT, 0);
    class_addmethod(c, PM(windata_getcelltextcolor), "getcelltextcolor", A_CANT, 0);
    class_addmethod(c, PM(windata_getrowobject), "getrowobject", A_CANT, 0);
    class_addmethod(c, PM(windata_selectedrow), "selectedrow", A_CANT, 0);
    class_addmethod(c, PM(windata_order_sort), "order_sort", A_CANT, 0);
    class_addmethod(c, PM(windata_sortdata), "sortdata", A_CANT, 0);
    class_addmethod(c, PM(windata_columnclue), "columnclue", A_CANT, 0);
    class_addmethod(c, PM(windata_cellclue), "cellclue", A_CANT, 0);
    class_addmethod(c, PM(windata_rowcomponent), "tool_rowcomponent", A_CANT, 0);
    class_addmethod(c, PM(windata_tool_setvalue), "tool_setvalue", A_CANT, 0);
    // Registers a row component message for each setting, all sharing one method apart from
    // parameter_info. The set messages follow from add_setters, so both halves come from the same
    // table.
    for (const Setter& s : kSetters)
        class_addmethod(c, !std::strcmp(s.attr, "parameter_info") ? PM(windata_info_rowcomponent) : PM(windata_rowcomponent),
                        s.rowmsg, A_CANT, 0);
    add_setters(c, std::make_index_sequence<sizeof kSetters / sizeof kSetters[0]>{});
    class_addattr(c, attr_offset_new("dv", sym("object"), 514, nullptr, nullptr, offsetof(V, dv)));
    s_windata_class = kelparamwin::register_table_class<V>(c);
}
} // namespace

void param_hub_window_init(void) {
    // Must have run before param_hub_window_new, which finds the window class by name and returns
    // null without it. The once flag makes repeated calls harmless and holds a concurrent caller
    // until the classes are complete.
    static std::once_flag once;
    std::call_once(once, make_classes);
}

void param_hub_window_record(void) {
    // Hands over both class names together with the init function instead of making the classes
    // here.
    kelparamwin::record_classes("param_hub_window", "param_hub_windata", param_hub_window_init);
}

