// Columns of a table view model: the record, its defaults and its setters, which tell
// the owner's views only when a value changes.
#include "ui/widgets/dataview/dataview_impl.h"

#include <atomic>
#include <mutex>

using namespace kel::dataview;

namespace {

t_class* s_jcolumn_class = nullptr;
// Ids are unique for the run of the program, across models.
std::atomic<int> s_next_id{1};

// The setters that tell the views go through here. An equal value returns early, and the field is
// written before the notice, so a view that reads the column back sees the new value. Setting a
// width of 50 to 80 sends one notice; setting 80 again sends none. A column without an owner, or
// whose owner has no d_impl, is changed silently.
template <class T> void store(t_jcolumn* c, T& field, T value, t_symbol* note) {
    if (field == value) return;
    field = value;
    if (note && c->c_dv && c->c_dv->d_impl) notify(c->c_dv, note, c);
}
// Nonzero values are reduced to 1 before the comparison, so going from 1 to 5 is no change.
void store_flag(t_jcolumn* c, char& field, long way, t_symbol* note) { store<char>(c, field, way ? 1 : 0, note); }

} // namespace

namespace kel::dataview {

t_class* jcolumn_class() {
    // Registers the class once even if several threads ask first at the same time; the others wait
    // until the pointer is set.
    static std::once_flag once;
    std::call_once(once, [] {
        s_jcolumn_class = class_new("jcolumn", nullptr, nullptr, (long)sizeof(t_jcolumn), nullptr, 0);
    });
    return s_jcolumn_class;
}

// Returns null when allocation fails. The new column sends no notice of itself. Fields not set
// here keep what object_alloc gave them.
t_jcolumn* jcolumn_make(t_jdataview* owner, t_symbol* name, t_symbol* before, bool hidden) {
    auto* c = (t_jcolumn*)object_alloc(jcolumn_class());
    if (!c) return nullptr;
    t_symbol* empty = names().empty;
    c->c_name = name ? name : empty;
    c->c_dv = owner;
    // Counting starts at 1, which keeps the first ids apart from the 0 that jcolumn_getid gives
    // for a null column.
    c->c_id = s_next_id++;
    c->c_width = 50;
    c->c_maxwidth = 100;
    c->c_minwidth = 50;
    c->c_label = empty;
    c->c_sortable = 1;
    c->c_sortdirection = 1;
    c->c_hidden = hidden ? 1 : 0;
    c->c_draggable = 1;
    c->c_insertbefore = before;
    return c;
}

} // namespace kel::dataview

// The width is stored as given, without a look at the minimum or maximum.
KEL_API void jcolumn_setwidth(t_jcolumn* c, long width) {
    if (c) store<long>(c, c->c_width, width, names().columnwidthchanged);
}
KEL_API long jcolumn_getwidth(t_jcolumn* c) { return c ? c->c_width : 0; }
// Shares its notice with the minimum, so a view cannot tell from the message which of the two
// changed.
KEL_API void jcolumn_setmaxwidth(t_jcolumn* c, long width) {
    if (c) store<long>(c, c->c_maxwidth, width, names().columnminmaxchanged);
}
KEL_API long jcolumn_getmaxwidth(t_jcolumn* c) { return c ? c->c_maxwidth : 0; }
KEL_API void jcolumn_setminwidth(t_jcolumn* c, long width) {
    if (c) store<long>(c, c->c_minwidth, width, names().columnminmaxchanged);
}
KEL_API long jcolumn_getminwidth(t_jcolumn* c) { return c ? c->c_minwidth : 0; }
// A null label is stored as the empty symbol, so passing null to a column with no label yet sends
// nothing.
KEL_API void jcolumn_setlabel(t_jcolumn* c, t_symbol* label) {
    if (c) store<t_symbol*>(c, c->c_label, label ? label : names().empty, names().columnnamechanged);
}
KEL_API t_symbol* jcolumn_getlabel(t_jcolumn* c) { return c ? c->c_label : nullptr; }
KEL_API void jcolumn_setsortable(t_jcolumn* c, long way) {
    if (c) store_flag(c, c->c_sortable, way, names().sortablechanged);
}
KEL_API long jcolumn_getsortable(t_jcolumn* c) { return c ? c->c_sortable : 0; }
KEL_API void jcolumn_setdraggable(t_jcolumn* c, long way) {
    if (c) store_flag(c, c->c_draggable, way, names().draggablechanged);
}
KEL_API long jcolumn_getdraggable(t_jcolumn* c) { return c ? c->c_draggable : 0; }
KEL_API void jcolumn_sethideable(t_jcolumn* c, long way) {
    if (c) store_flag(c, c->c_canhide, way, names().hideablechanged);
}
KEL_API long jcolumn_gethideable(t_jcolumn* c) { return c ? c->c_canhide : 0; }
// The record keeps the opposite sense: way 1 stores hidden 0, and way 0 stores hidden 1. The
// comparison and the notice follow the stored flag.
KEL_API void jcolumn_setvisible(t_jcolumn* c, long way) {
    if (c) store_flag(c, c->c_hidden, !way, names().visibilitychanged);
}
KEL_API long jcolumn_getvisible(t_jcolumn* c) { return c ? !c->c_hidden : 0; }

// From here down the setters write the field without telling the views; jcolumn_update can send a
// notice afterwards.
KEL_API void jcolumn_setnumeric(t_jcolumn* c, long way) {
    if (c) c->c_numeric = way ? 1 : 0;
}
KEL_API long jcolumn_getnumeric(t_jcolumn* c) { return c ? c->c_numeric : 0; }
// Kept as given, not reduced to 0 or 1 as the flags are.
KEL_API void jcolumn_setinitiallysorted(t_jcolumn* c, long way) {
    if (c) c->c_initiallysorted = way;
}
KEL_API long jcolumn_getinitiallysorted(t_jcolumn* c) { return c ? c->c_initiallysorted : 0; }
KEL_API void jcolumn_setcustomsort(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_customsort = msg;
}
KEL_API void jcolumn_setoverridesort(t_jcolumn* c, char way) {
    if (c) c->c_overridesort = way ? 1 : 0;
}
KEL_API void jcolumn_setcustompaint(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_custompaint = msg;
}
KEL_API t_symbol* jcolumn_getcustompaint(t_jcolumn* c) { return c ? c->c_custompaint : nullptr; }
// Only the pointer is stored; nothing in these functions frees it.
KEL_API void jcolumn_setreference(t_jcolumn* c, void* ref) {
    if (c) c->c_reference = ref;
}
KEL_API void* jcolumn_getreference(t_jcolumn* c) { return c ? c->c_reference : nullptr; }
KEL_API void jcolumn_setrowcomponentmsg(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_rowcomponentmsg = msg;
}
KEL_API t_symbol* jcolumn_getrowcomponentmsg(t_jcolumn* c) { return c ? c->c_rowcomponentmsg : nullptr; }
KEL_API void jcolumn_setindentspacing(t_jcolumn* c, double spacing) {
    if (c) c->c_indentspacing = spacing;
}
KEL_API void jcolumn_setcellcluemsg(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_cellcluemsg = msg;
}
KEL_API void jcolumn_setcelltextcolormsg(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_celltextcolormsg = msg;
}
KEL_API void jcolumn_setcelltextstylemsg(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_celltextstylemsg = msg;
}
KEL_API void jcolumn_setcellclickmsg(t_jcolumn* c, t_symbol* msg) {
    if (c) c->c_cellclickmsg = msg;
}
KEL_API t_symbol* jcolumn_getcellclickmsg(t_jcolumn* c) { return c ? c->c_cellclickmsg : nullptr; }
KEL_API void jcolumn_setshowinfobutton(t_jcolumn* c, long way) {
    if (c) c->c_showinfobutton = way ? 1 : 0;
}
KEL_API long jcolumn_getshowinfobutton(t_jcolumn* c) { return c ? c->c_showinfobutton : 0; }
KEL_API long jcolumn_getid(t_jcolumn* c) { return c ? c->c_id : 0; }
KEL_API t_symbol* jcolumn_getname(t_jcolumn* c) { return c ? c->c_name : nullptr; }
KEL_API long jcolumn_getautosize(t_jcolumn* c) { return c ? c->c_autosize : 0; }
KEL_API t_symbol* jcolumn_getinsertbefore(t_jcolumn* c) { return c ? c->c_insertbefore : nullptr; }
KEL_API long jcolumn_getcomponent(t_jcolumn* c) { return c ? c->c_component : 0; }
KEL_API t_symbol* jcolumn_getcustommenu_setmsg(t_jcolumn* c) { return c ? c->c_custommenu_setmsg : nullptr; }

// Replaces the three messages together, so a null argument clears the one set before.
KEL_API void jcolumn_setvaluemsg(t_jcolumn* c, t_symbol* msg, t_symbol* beginmsg, t_symbol* endmsg) {
    if (!c) return;
    c->c_valuemsg = msg;
    c->c_beginchangemsg = beginmsg;
    c->c_endchangemsg = endmsg;
}

// Returns 1 with a message and 0 without. Turning the checkbox off resets the component and
// numeric fields, while c_valuemsg keeps the message from before.
KEL_API long jcolumn_setcheckbox(t_jcolumn* c, t_symbol* msg) {
    if (!c) return 0;
    if (msg) {
        c->c_component = 1;
        c->c_valuemsg = msg;
        c->c_numeric = 1;
        return 1;
    }
    c->c_component = 0;
    c->c_numeric = 0;
    return 0;
}

// Sends msg even when no field changed, unlike the setters that go through store.
KEL_API void jcolumn_update(t_jcolumn* c, t_symbol* msg) {
    if (c && msg && c->c_dv && c->c_dv->d_impl) notify(c->c_dv, msg, c);
}
