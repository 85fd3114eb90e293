// The inspector's tools on one row: revert, default, named default, frozen value, instance
// attributes added and removed, and copying a value to the clipboard. Every tool that
// sets a value does it as one value change of the inspector, so one undo step.
#include "ui/inspector/kel_inspector.h"
#include "ui/inspector/inspector_impl.h"

#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_style.h"
#include "ui/widgets/dataview/kel_dataview.h"

#include <cstdio>

using kelinsp::Value;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Begin change, set, end change, then the value cell is drawn again.
void set_row(t_jinspector* x, t_attreditor* row, long ac, t_atom* av, bool set) {
    // The set must lie between begin and end. With set false the change opens and closes without a
    // value, and ac and av go unused.
    t_symbol* value = sym("value");
    object_method(x, sym("value_beginchange"), value, row);
    if (set) object_method(x, sym("value_setvalue"), value, row, ac, av);
    object_method(x, sym("value_endchange"), value, row);
    jdataview_redrawcell(x->dv, value, row);
}

t_object* controller_for(t_object* first) {
    if (!first) return nullptr;
    if (jpatcher_is_patcher(first)) return jpatcher_get_controller((t_jpatcher*)first);
    t_jpatcher* p = inspector_patcherof(first);
    return p ? jpatcher_get_controller(p) : nullptr;
}

} // namespace

KEL_API void jinspector_tool_revert(t_jinspector* x, t_symbol*, t_attreditor* row) {
    if (!x || !row || !row->revertvalues) return;
    set_row(x, row, row->revertcount, row->revertvalues, true);
}

KEL_API void jinspector_tool_default(t_jinspector* x, t_symbol*, t_attreditor* row) {
    if (!x || !row) return;
    // objectlist_allhavestyle answers 1 for an empty list too; first and the controller are then
    // null, and the styled branch only redraws the cell.
    bool styled = objectlist_allhavestyle(row->list) != 0;
    if (!row->hasclassdefault && !styled) return;
    t_object* first = objectlist_getfirst(row->list);
    if (styled) {
        // Styled objects get no class value here: each box's current value goes to the controller
        // again with mode 1. This path bypasses set_row, so it redraws the cell itself.
        objectlist_setinherited(row->list, row->name, controller_for(first), 1);
        jdataview_redrawcell(x->dv, sym("value"), row);
        return;
    }
    long ac = 0;
    t_atom* av = nullptr;
    char mustfree = 0;
    // The named default comes before the class prototype, which is tried only when this yields no
    // atoms. Only the first object is asked.
    if (first && defaults_attr_getvalueof(first, row->name, &ac, &av, &mustfree) == 0 && ac > 0) {
        set_row(x, row, ac, av, true);
        if (mustfree && av) sysmem_freeptr(av);
        return;
    }
    if (mustfree && av) sysmem_freeptr(av);
    t_dictionary* proto = first ? dictionary_prototypefromclass(object_class(first)) : nullptr;
    long pc = 0;
    t_atom* pv = nullptr;
    if (proto && dictionary_getatoms(proto, row->name, &pc, &pv) == KEL_ERR_NONE && pc > 0) set_row(x, row, pc, pv, true);
}

KEL_API void jinspector_tool_settonamedvalue(t_jinspector* x, t_symbol*, t_attreditor* row) {
    if (!x || !row) return;
    long found = 0;
    t_atom* value = nullptr;
    char valuefree = 0;
    // The first object with a non-empty default ends the search through found. Its array must live
    // until set_row is done, while arrays from failed tries are freed at once.
    for (long i = 0; i < objectlist_count(row->list) && !found; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        char mustfree = 0;
        if (defaults_attr_getvalueof(row->list->objects[i], row->name, &ac, &av, &mustfree) == 0 && ac > 0) {
            found = ac;
            value = av;
            valuefree = mustfree;
        } else if (mustfree && av) {
            sysmem_freeptr(av);
        }
    }
    set_row(x, row, found, value, found > 0);
    if (valuefree && value) sysmem_freeptr(value);
}

KEL_API void jinspector_tool_settofrozenvalue(t_jinspector* x, t_symbol*, t_attreditor* row) {
    if (!x || !row) return;
    Value v;
    for (long i = 0; i < objectlist_count(row->list); ++i) {
        t_object* o = row->list->objects[i];
        // Only the first frozen object counts: the loop ends there even when its value is empty or
        // can't be read, and set_row then makes an empty change. Value frees the atoms on return,
        // after their use.
        if (!object_attr_frozen(o, row->name)) continue;
        v.ok = object_attr_getvalueof_frozen(o, row->name, 1, &v.ac, &v.av) == KEL_ERR_NONE && v.ac > 0;
        break;
    }
    set_row(x, row, v.ac, v.av, v.ok);
}

KEL_API void jinspector_tool_addinstance(t_jinspector* x, t_symbol*, t_attreditor*) {
    if (!x) return;
    char name[64];
    // The counter moves on with each use: 3 gives untitled_attr_3 and leaves 4 for the next name.
    // Fourteen characters, at most twenty for the number and the terminator fit in 64 bytes.
    std::snprintf(name, sizeof name, "untitled_attr_%ld", (long)x->nextinstance++);
    t_symbol* s = sym(name);
    objectlist_addattr(x->inspectees, s, sym("atom"), 0, 0, nullptr);
    if (t_attreditor* e = attreditor_new((t_object*)x, x->inspectees, s, 1, 0)) {
        auto it = x->editors->find(s);
        if (it != x->editors->end()) object_free(it->second);
        (*x->editors)[s] = e;
        jdataview_addrow(x->dv, e);
    }
}

KEL_API void jinspector_tool_removeinstance(t_jinspector* x, t_symbol*, t_attreditor* row) {
    if (!x || !row) return;
    t_object* first = objectlist_getfirst(x->inspectees);
    // Only attributes with the mark set by objectlist_addattr may be deleted; the first inspectee
    // answers for the whole list.
    if (!first || !object_attr_attr_getlong(first, row->name, sym("instanceattr"))) return;
    t_symbol* name = row->name;
    objectlist_deleteattr(x->inspectees, name);
    // The row leaves the view and the map before it is freed, so neither keeps a pointer to it.
    // The map entry goes only if it is this very editor.
    jdataview_deleterow(x->dv, row);
    auto it = x->editors->find(name);
    if (it != x->editors->end() && it->second == row) x->editors->erase(it);
    object_free(row);
}

// Gives null for a missing name or an empty value. The caller frees the result, as jinspector_copy
// does.
KEL_API t_dictionary* jinspector_clipboarddictionary(t_symbol* name, long ac, t_atom* av) {
    if (!name || ac <= 0 || !av) return nullptr;
    t_dictionary* attrs = dictionary_new();
    if (ac == 1 && atom_gettype(av) == A_OBJ && object_isdictionary(atom_getobj(av))) {
        fill_appendtodictionary((t_dictionary*)atom_getobj(av), name, attrs);
    } else {
        dictionary_appendatoms(attrs, name, ac, av);
    }
    t_dictionary* d = dictionary_new();
    dictionary_appenddictionary(d, sym("attributes"), (t_object*)attrs);
    return d;
}

KEL_API long jinspector_copy(t_jinspector* x) {
    if (!x) return 0;
    t_attreditor* row = nullptr;
    object_method(x, sym("getselected"), &row);
    if (!row) return 0;
    // Text selected in a cell wins over the attribute, and no dictionary is made.
    if (jdataview_iscelltextselected(x->dv, 0)) {
        jdataview_cellcopy(x->dv);
        return 0;
    }
    t_object* first = objectlist_getfirst(row->list);
    Value v;
    v.ok = first && object_attr_getvalueof(first, row->name, &v.ac, &v.av) == KEL_ERR_NONE && v.ac > 0;
    if (!v.ok) return 0;
    t_dictionary* d = jinspector_clipboarddictionary(row->name, v.ac, v.av);
    if (!d) return 0;
    if (t_object* clip = (t_object*)object_new_typed(sym("nobox"), sym("clipboard"), 0, nullptr)) {
        // The clipboard object is needed only for this one call; d is freed below even when the
        // object could not be made.
        object_method(clip, sym("fromdictionary"), d);
        object_free(clip);
    }
    object_free(d);
    return 0;
}
