// The controller's snapshot steps: each performs a change of a client's snapshot list
// through the list's container messages and records itself and its inverse as controller
// messages in the category "snapshotlist", so that the snapshots window's undo acts on these
// steps alone.
#include "controller_impl.h"

#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_undo.h"

using namespace kelctl;

namespace {

// Builds each snapshot change as three argument lists: the message that does it, the message that
// undoes it, and the message sent to the client's list. The public calls first read what the undo
// will need, such as the old container, position or autosave value, and then hand all of it to
// step. step records the first two lists under the client's moniker and sends the third. The
// message handlers at the end turn those recorded atoms back into a client and values and enter
// the same public calls, so undo and redo take the path of a first execution, less the recording.
struct Args {
    std::vector<t_atom> v;
    Args& sym(t_symbol* s) {
        v.emplace_back();
        atom_setsym(&v.back(), s);
        return *this;
    }
    Args& num(t_atom_long n) {
        v.emplace_back();
        atom_setlong(&v.back(), n);
        return *this;
    }
    Args& obj(t_dictionary* d) {
        v.emplace_back();
        atom_setobj(&v.back(), d);
        return *this;
    }
    long n() const { return (long)v.size(); }
    t_atom* a() { return v.data(); }
};

// Null when the hook is not installed or the client keeps no list; step and the lookups below
// treat both as a refusal.
t_object* list_of(t_object* client) {
    auto snapshots = patcher_hooks()->snapshots_of;
    return snapshots ? snapshots(client) : nullptr;
}

// One step, recorded as the controller's own messages naming the client by its moniker, so
// that undo, redo and the editor log's replay find the client again; the list operation
// runs on first execution and in replay alike.
t_kel_err step(t_object* c, t_object* client, const char* name, t_symbol* sel, Args doargs, t_symbol* undosel,
               Args undoargs, t_symbol* listsel, Args listargs, bool on_client = false) {
    t_ctl* x = C(c);
    t_object* list = list_of(client);
    if (!x || !list) return -1;
    // Under replay the message comes from a step already recorded, so recording it again would add
    // a second step; just the list operation below runs.
    if (!replay(x)) {
        t_dictionary* m = jpatcher_monikerforobject(x->patcher, client);
        if (!m) {
            // A change that could not be undone is refused rather than made silently.
            object_error(c, "%s: the snapshot list's owner has no name to undo by", sel->s_name);
            return -1;
        }
        t_atom who;
        atom_setobj(&who, m);
        // The moniker goes in front because client_of reads the client from atom 0 and the
        // handlers read their values from atom 1 on. listargs stays without it, since that message
        // goes straight to the list or the client.
        doargs.v.insert(doargs.v.begin(), who);
        undoargs.v.insert(undoargs.v.begin(), who);
        t_undoable_command* cmd = undoable_command_new(name);
        undoable_command_set_category(cmd, gensym("snapshotlist"));
        // Both directions are recorded before the list operation runs, so a container about to be
        // deleted or replaced is still there to be written into the undo message.
        record_into(x, cmd, UNDO_LIST_DO, sel, doargs.n(), doargs.a());
        record_into(x, cmd, UNDO_LIST_UNDO, undosel, undoargs.n(), undoargs.a());
        // From here the first atom of doargs and undoargs points at a freed dictionary, so neither
        // may be read again; listargs does not hold it.
        object_free(m);
        undomanager_pushundoablecommand(x->manager, cmd);
        jpatcher_updatedirty(x->patcher);
    }
    // The operation goes to the list, or with on_client to the client itself, which is how
    // autosave is set.
    object_method_typed(on_client ? client : list, listsel, listargs.n(), listargs.a(), nullptr);
    return 0;
}

t_dictionary* container_by_id(t_object* client, t_symbol* id) {
    t_object* list = list_of(client);
    return list ? (t_dictionary*)object_method(list, gensym("getcontainerbyid"), id) : nullptr;
}

// Falls back on a symbol rather than null, so that the atom built from it holds a valid symbol
// when the container has no "ID".
t_symbol* id_in(t_dictionary* container) {
    t_symbol* id = nullptr;
    return container && dictionary_getsym(container, gensym("ID"), &id) == 0 && id ? id : gensym("");
}

} // namespace

// The undo names the snapshot by the ID inside the container, since the caller passes no id. The
// index travels in both messages because the "deletesnapshot" handler requires a position too.
KEL_API t_kel_err jpatchercontroller_addsnapshot(t_object* c, t_object* client, t_dictionary* container, long index) {
    if (!container) return -1;
    return step(c, client, "Add Snapshot", gensym("addsnapshot"), Args().obj(container).num(index),
                gensym("deletesnapshot"), Args().sym(id_in(container)).num(index), gensym("insertcontainer"),
                Args().obj(container).num(index).num(1));
}

// The container is fetched before the step because the undo adds that very container back at
// index. The list deletes by id alone; index serves the recorded messages.
KEL_API t_kel_err jpatchercontroller_deletesnapshot(t_object* c, t_object* client, t_symbol* id, long index) {
    t_dictionary* container = container_by_id(client, id);
    if (!container) return -1;
    return step(c, client, "Delete Snapshot", gensym("deletesnapshot"), Args().sym(id).num(index),
                gensym("addsnapshot"), Args().obj(container).num(index), gensym("deletecontainerandfile"),
                Args().sym(id));
}

// The undo looks for the ID of the new container, not for id: once the replacement stands in the
// list, its own ID is the one to find it by. An id that is not in the list is refused here.
KEL_API t_kel_err jpatchercontroller_replacesnapshot(t_object* c, t_object* client, t_symbol* id, t_dictionary* container) {
    t_dictionary* old = container_by_id(client, id);
    if (!old || !container) return -1;
    return step(c, client, "Replace Snapshot", gensym("replacesnapshot"), Args().sym(id).obj(container),
                gensym("replacesnapshot"), Args().sym(id_in(container)).obj(old), gensym("replacecontainer"),
                Args().sym(id).obj(container));
}

KEL_API t_kel_err jpatchercontroller_movesnapshot(t_object* c, t_object* client, t_symbol* id, long to) {
    t_object* list = list_of(client);
    if (!list) return -1;
    // The position is read before the move, as the undo's target. Moving a snapshot from 1 to 3
    // records "movesnapshot" with 3 to do and with 1 to undo; a negative answer means there is
    // nothing to move.
    long from = (long)(intptr_t)object_method(list, gensym("getcontainerposition"), id);
    if (from < 0) return -1;
    return step(c, client, "Move Snapshot", gensym("movesnapshot"), Args().sym(id).num(to), gensym("movesnapshot"),
                Args().sym(id).num(from), gensym("movecontainer"), Args().sym(id).num(to));
}

// The caller supplies oldname; it is not read from the list. The undo is the same message with the
// two names swapped, and the list receives the id and the new name.
KEL_API t_kel_err jpatchercontroller_namesnapshot(t_object* c, t_object* client, t_symbol* id, t_symbol* oldname, t_symbol* newname) {
    if (!oldname || !newname) return -1;
    return step(c, client, "Rename Snapshot", gensym("namesnapshot"), Args().sym(id).sym(oldname).sym(newname),
                gensym("namesnapshot"), Args().sym(id).sym(newname).sym(oldname), gensym("namecontainer"),
                Args().sym(id).sym(newname));
}

// The client's "autosave" (the window's "autosavesnapshot"), undoable in the same category.
KEL_API t_kel_err jpatchercontroller_autosavesnapshot(t_object* c, t_object* client, long value) {
    // Checked here because the client's attribute is read while the arguments are built, before
    // step makes its own checks. With autosave at 0, a value of 5 is recorded as 1 to do and 0 to
    // undo.
    if (!client) return -1;
    return step(c, client, "Autosave Snapshot", gensym("autosavesnapshot"), Args().num(value ? 1 : 0),
                gensym("autosavesnapshot"), Args().num(object_attr_getlong(client, gensym("autosave"))),
                gensym("autosave"), Args().num(value ? 1 : 0), true);
}

// ---- the same steps as messages: the client first (a box, whose object keeps the list, or
// the object itself), then the values ----

namespace {

// A moniker that no longer names anything is reported: the step it belongs to cannot run.
t_object* client_of(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 1 || !av) return nullptr;
    // Recorded steps name the client by a moniker dictionary; direct callers pass a box or an
    // object. The dictionary has to be tested first, because it is an object atom too and would
    // otherwise be taken for the client in the last line.
    if (av->a_type == A_OBJ && av->a_w.w_obj && kelpatch::is_dictionary(av->a_w.w_obj)) {
        t_object* o = jpatcher_objectformoniker(x->patcher, av->a_w.w_obj);
        if (!o) object_error((t_object*)x, "%s: the snapshot list's owner is gone", s->s_name);
        t_jbox* b = o ? jpatcher_getjboxfromobj(x->patcher, o) : nullptr;
        // When the moniker led to a box itself, the client is the object inside it; when it led to
        // an object, that object is kept.
        return b && (t_object*)b == o ? jbox_get_object(b) : o;
    }
    if (t_jbox* b = box_of(x, av)) return jbox_get_object(b);
    return av->a_type == A_OBJ ? av->a_w.w_obj : nullptr;
}
t_symbol* sym_at(long ac, t_atom* av, long i) { return i < ac && av[i].a_type == A_SYM ? av[i].a_w.w_sym : nullptr; }
// Accepts an int or a float atom and leaves out untouched on failure, so a missing position is
// told apart from a position of 0.
bool long_at(long ac, t_atom* av, long i, long& out) {
    if (i >= ac || (av[i].a_type != A_LONG && av[i].a_type != A_FLOAT)) return false;
    out = (long)atom_getlong(av + i);
    return true;
}

t_kel_err jpatchercontroller_replacesnapshot_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    t_symbol* id = sym_at(ac, av, 1);
    t_dictionary* d = dict_at(ac, av, 2);
    t_object* client = client_of(x, s, ac, av);
    return client && id && d ? jpatchercontroller_replacesnapshot((t_object*)x, client, id, d) : -1;
}
t_kel_err jpatchercontroller_addsnapshot_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    t_dictionary* d = dict_at(ac, av, 1);
    long at = 0;
    t_object* client = client_of(x, s, ac, av);
    return client && d && long_at(ac, av, 2, at) ? jpatchercontroller_addsnapshot((t_object*)x, client, d, at) : -1;
}
// "deletesnapshot" and "movesnapshot": an id and a position.
t_kel_err id_position(t_ctl* x, t_symbol* s, long ac, t_atom* av, t_kel_err (*fn)(t_object*, t_object*, t_symbol*, long)) {
    // Both messages need all three atoms: a "deletesnapshot" without its position is refused with
    // -1, although the list deletes by id.
    t_symbol* id = sym_at(ac, av, 1);
    long at = 0;
    t_object* client = client_of(x, s, ac, av);
    return client && id && long_at(ac, av, 2, at) ? fn((t_object*)x, client, id, at) : -1;
}
t_kel_err jpatchercontroller_deletesnapshot_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return id_position(x, s, ac, av, jpatchercontroller_deletesnapshot);
}
t_kel_err jpatchercontroller_movesnapshot_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    return id_position(x, s, ac, av, jpatchercontroller_movesnapshot);
}
t_kel_err jpatchercontroller_namesnapshot_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    t_symbol *id = sym_at(ac, av, 1), *oldname = sym_at(ac, av, 2), *newname = sym_at(ac, av, 3);
    t_object* client = client_of(x, s, ac, av);
    // Missing names arrive as null and are refused by the public call, so just the client and the
    // id are tested here.
    return client && id ? jpatchercontroller_namesnapshot((t_object*)x, client, id, oldname, newname) : -1;
}
t_kel_err jpatchercontroller_autosavesnapshot_imp(t_ctl* x, t_symbol* s, long ac, t_atom* av) {
    long on = 0;
    t_object* client = client_of(x, s, ac, av);
    return client && long_at(ac, av, 1, on) ? jpatchercontroller_autosavesnapshot((t_object*)x, client, on) : -1;
}

} // namespace

// A null result stands for a missing, empty or non-dictionary atom alike. Symbols are unique per
// name, so comparing the class name by pointer is enough.
t_dictionary* kelctl::dict_at(long ac, t_atom* av, long i) {
    if (i >= ac || av[i].a_type != A_OBJ || !av[i].a_w.w_obj) return nullptr;
    return object_classname(av[i].a_w.w_obj) == gensym("dictionary") ? (t_dictionary*)av[i].a_w.w_obj : nullptr;
}

// These names must match the selectors that step records, since undo and redo send them back to
// the controller.
void kelctl::jpatchercontroller_snapshots_addmethods(t_class* c) {
    static const AtomMethod ms[] = {
        {"replacesnapshot", jpatchercontroller_replacesnapshot_imp},
        {"addsnapshot", jpatchercontroller_addsnapshot_imp},
        {"deletesnapshot", jpatchercontroller_deletesnapshot_imp},
        {"movesnapshot", jpatchercontroller_movesnapshot_imp},
        {"namesnapshot", jpatchercontroller_namesnapshot_imp},
        {"autosavesnapshot", jpatchercontroller_autosavesnapshot_imp},
    };
    add_atom_methods(c, ms);
}
