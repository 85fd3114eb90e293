// The controller's mapping steps (category "parameter_map"): each changes the patcher's
// parameter map directly and records its inverse, so that the mapping window's undo acts
// on these steps alone. Apply 0 records a change already made (a learn on the MIDI thread).
#include "controller_impl.h"

#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_undo.h"

using namespace kelctl;

namespace {

// The parameter map belongs to the parameters' floor; without it there is nothing to map.
t_object* map_of(t_ctl* x) {
    auto map = patcher_hooks()->parameter_map;
    return x && map ? map((t_object*)x->patcher, 1) : nullptr;
}

void mark(t_ctl* x) {
    if (x->open) undoable_command_set_category(x->open, gensym("parameter_map"));
}

// Records a controller step, so that undo, redo and the editor log's replay reach the map
// through the controller's own messages.
void record_map(t_ctl* x, long which, const char* sel, t_dictionary* a, t_dictionary* b = nullptr) {
    t_atom av[2];
    atom_setobj(av, a);
    if (b) atom_setobj(av + 1, b);
    record(x, which, gensym(sel), b ? 2 : 1, av);
}

// The step named name, undone by the step named undoname.
t_kel_err one_step(t_object* c, const char* name, const char* undoname, t_dictionary* d, long apply,
                   t_kel_err (*act)(t_object*, t_dictionary*)) {
    t_ctl* x = C(c);
    t_object* map = map_of(x);
    if (!x || !map || !d) return -1;
    if (replay(x)) return act((t_object*)x->patcher, d);
    jpatchercontroller_begintransaction_localized(c, gensym(name));
    t_kel_err err = apply ? act((t_object*)x->patcher, d) : 0;
    if (err == 0) {
        record_map(x, UNDO_LIST_UNDO, undoname, d);
        record_map(x, UNDO_LIST_DO, name, d);
        mark(x);
    }
    jpatchercontroller_endtransaction(c);
    return err;
}

t_dictionary* saved_state(t_ctl* x) {
    t_dictionary* d = dictionary_new();
    patcher_hooks()->parameter_map_save((t_object*)x->patcher, d);
    // No mappings: the state to go back to is the empty table.
    if (!dictionary_hasentry(d, gensym("parameter_map")))
        dictionary_appenddictionary(d, gensym("parameter_map"), (t_object*)dictionary_new());
    return d;
}

} // namespace

KEL_API t_kel_err jpatchercontroller_mapping_create(t_object* c, t_dictionary* mapping, long apply) {
    return one_step(c, "mapping_create", "mapping_delete", mapping, apply, patcher_hooks()->parameter_map_create);
}

KEL_API t_kel_err jpatchercontroller_mapping_delete(t_object* c, t_dictionary* mapping, long apply) {
    return one_step(c, "mapping_delete", "mapping_create", mapping, apply, patcher_hooks()->parameter_map_delete);
}

KEL_API t_kel_err jpatchercontroller_mapping_update(t_object* c, t_dictionary* oldmapping, t_dictionary* newmapping) {
    t_ctl* x = C(c);
    t_object* map = map_of(x);
    if (!x || !map || !oldmapping || !newmapping) return -1;
    auto update = patcher_hooks()->parameter_map_update;
    if (replay(x)) return update((t_object*)x->patcher, oldmapping, newmapping);
    jpatchercontroller_begintransaction_localized(c, gensym("mapping_update"));
    t_kel_err err = update((t_object*)x->patcher, oldmapping, newmapping);
    if (err == 0) {
        record_map(x, UNDO_LIST_UNDO, "mapping_update", newmapping, oldmapping);
        record_map(x, UNDO_LIST_DO, "mapping_update", oldmapping, newmapping);
        mark(x);
    }
    jpatchercontroller_endtransaction(c);
    return err;
}

KEL_API t_kel_err jpatchercontroller_mapping_state(t_object* c, t_dictionary* state) {
    t_ctl* x = C(c);
    t_object* map = map_of(x);
    if (!x || !map || !state) return -1;
    auto load = patcher_hooks()->parameter_map_load;
    if (replay(x)) return load((t_object*)x->patcher, state, 1);
    jpatchercontroller_begintransaction_localized(c, gensym("mapping_state"));
    t_dictionary* before = saved_state(x);
    t_kel_err err = load((t_object*)x->patcher, state, 1);
    if (err == 0) {
        record_map(x, UNDO_LIST_UNDO, "mapping_state", before);
        record_map(x, UNDO_LIST_DO, "mapping_state", state);
        mark(x);
    }
    object_free(before);
    jpatchercontroller_endtransaction(c);
    return err;
}

namespace {

// Each message applies the change it names: one mapping, two (old and new), or a whole state.
t_kel_err jpatchercontroller_mapping_create_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_mapping_create((t_object*)x, dict_at(ac, av, 0), 1);
}
t_kel_err jpatchercontroller_mapping_delete_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_mapping_delete((t_object*)x, dict_at(ac, av, 0), 1);
}
t_kel_err jpatchercontroller_mapping_update_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_mapping_update((t_object*)x, dict_at(ac, av, 0), dict_at(ac, av, 1));
}
t_kel_err jpatchercontroller_mapping_state_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    return jpatchercontroller_mapping_state((t_object*)x, dict_at(ac, av, 0));
}

} // namespace

void kelctl::jpatchercontroller_mapping_addmethods(t_class* c) {
    static const AtomMethod ms[] = {
        {"mapping_create", jpatchercontroller_mapping_create_imp},
        {"mapping_delete", jpatchercontroller_mapping_delete_imp},
        {"mapping_update", jpatchercontroller_mapping_update_imp},
        {"mapping_state", jpatchercontroller_mapping_state_imp},
    };
    add_atom_methods(c, ms);
}
