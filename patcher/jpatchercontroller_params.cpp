// The controller's parameter steps: a setting of a parameter description and the hub's
// parameter banks, each changed inside a transaction that records the old value, so that
// the patcher's undo brings it back.
#include "controller_impl.h"

#include "patcher/kel_controller.h"
#include "patcher/kel_patcher_hooks.h"
#include "patcher/kel_undo.h"

using namespace kelctl;

namespace {

// "setparameterattr": long name, attribute, count, values.
t_kel_err jpatchercontroller_setparameterattr_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac <= 2 || av[0].a_type != A_SYM || av[1].a_type != A_SYM) return -1;
    auto named = patcher_hooks()->parameter_named;
    t_object* desc = named ? named((t_object*)x->patcher, av[0].a_w.w_sym) : nullptr;
    if (!desc) return -1;
    t_symbol* attr = av[1].a_w.w_sym;
    long n = std::clamp<long>((long)atom_getlong(av + 2), 0, ac - 3);
    if (replay(x)) return object_attr_setvalueof(desc, attr, n, n ? av + 3 : nullptr);
    jpatchercontroller_begintransaction_localized((t_object*)x, gensym("parameterattrchange"));
    long oc = 0;
    t_atom* ov = nullptr;
    object_attr_getvalueof(desc, attr, &oc, &ov);
    Owned before;
    before.sym(object_attr_getsym(desc, gensym("parameter_longname")));
    before.sym(attr);
    before.lng(oc);
    for (long i = 0; i < oc; i++) before.v.push_back(ov[i]);
    if (ov) sysmem_freeptr(ov);
    t_kel_err err = object_attr_setvalueof(desc, attr, n, n ? av + 3 : nullptr);
    record(x, UNDO_LIST_UNDO, gensym("setparameterattr"), before.n(), before.a());
    record(x, UNDO_LIST_DO, gensym("setparameterattr"), ac, av);
    jpatchercontroller_endtransaction((t_object*)x);
    return err;
}

// "setparameterbanks_state": one dictionary, the banks as the hub's attribute takes them.
t_kel_err jpatchercontroller_setparameterbanks_state_imp(t_ctl* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 1) return -1;
    t_object* hub = nullptr;
    if (object_obex_lookup(x->patcher, gensym("_parameter_hub"), &hub) != 0 || !hub) return -1;
    t_symbol* state = gensym("parameterbanks_state");
    if (replay(x)) return object_attr_setvalueof(hub, state, 1, av);
    jpatchercontroller_begintransaction_localized((t_object*)x, state);
    long oc = 0;
    t_atom* ov = nullptr;
    object_attr_getvalueof(hub, state, &oc, &ov);
    if (oc > 0) record(x, UNDO_LIST_UNDO, gensym("setparameterbanks_state"), 1, ov);
    t_kel_err err = object_attr_setvalueof(hub, state, 1, av);
    record(x, UNDO_LIST_DO, gensym("setparameterbanks_state"), 1, av);
    jpatchercontroller_endtransaction((t_object*)x);
    // The steps keep copies; the hub's answer is a new dictionary of its own.
    if (oc > 0 && ov[0].a_type == A_OBJ && ov[0].a_w.w_obj) object_free(ov[0].a_w.w_obj);
    if (ov) sysmem_freeptr(ov);
    return err;
}

} // namespace

KEL_API t_kel_err jpatchercontroller_setparameterattr(t_object* c, t_symbol* name, t_symbol* attr, long ac, t_atom* av) {
    if (!c || !name || !attr || ac < 0) return -1;
    Owned args;
    args.sym(name);
    args.sym(attr);
    args.lng(ac);
    for (long i = 0; i < ac; i++) args.v.push_back(av[i]);
    return jpatchercontroller_setparameterattr_imp(C(c), nullptr, args.n(), args.a());
}

void kelctl::jpatchercontroller_params_addmethods(t_class* c) {
    class_addmethod(c, KEL_METHOD(jpatchercontroller_setparameterattr_imp), "setparameterattr", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatchercontroller_setparameterbanks_state_imp), "setparameterbanks_state", A_GIMME, 0);
}
