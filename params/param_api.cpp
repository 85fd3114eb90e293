// What the patcher view and the mapping code ask a patcher about its parameters: by
// name through the patcher's hub, by box from the box's own description.
#include "params/kel_param_api.h"
#include "params/params_impl.h"
#include "patcher/jpatcher.h"

using namespace kelparam;

namespace {

// Returns null for a null patcher and for one whose class has no hub method, so the callers below
// only test the result.
t_object* hub_of(t_object* patcher) {
    return patcher && zgetfn(patcher, ps().gethub) ? (t_object*)object_method(patcher, ps().gethub) : nullptr;
}

// A description counts as a parameter only when its type is no higher than PARAM_TYPE_ENUM and it
// is not marked bogus. Null is accepted and gives false.
bool usable(t_param_object* d) { return d && d->type <= PARAM_TYPE_ENUM && d->bogus == 0; }

// The lookup can return a description that belongs to another object, so the owner is compared
// before it is taken as x's own.
t_param_object* own_desc(t_object* x) {
    t_param_object* d = lookup_desc(x);
    return d && d->owner == x ? d : nullptr;
}

} // namespace

long parameter_api_verify_paramname(t_object* patcher, t_symbol* name) {
    t_object* hub = hub_of(patcher);
    return hub ? (long)(intptr_t)object_method(hub, gensym("api_verify_paramname"), name) : 0;
}

t_object* parameter_api_box_fromparamname(t_object* patcher, t_symbol* name) {
    t_object* hub = hub_of(patcher);
    return hub ? (t_object*)object_method(hub, gensym("api_box_fromparamname"), name) : nullptr;
}

// Returns -1 without a hub or a place for the answer; otherwise the hub's own result is passed on.
t_kel_err parameter_api_getinfo(t_object* patcher, t_symbol* name, t_parameter_api_info* info) {
    t_object* hub = hub_of(patcher);
    if (!hub || !info) return -1;
    return (t_kel_err)(intptr_t)object_method(hub, gensym("api_getinfo"), name, info);
}

// Only the first atom is used, read as a float in the parameter's real range, not as a 0 to 1
// distance. A result of 0 means the name was found and the set call was made.
t_kel_err parameter_api_setvalue(t_object* patcher, t_symbol* name, long argc, t_atom* argv) {
    t_parameter_api_info info{};
    if (parameter_api_getinfo(patcher, name, &info) != 0 || !info.object || argc < 1 || !argv) return -1;
    double real = atom_getfloat(argv), dist = 0;
    object_parameter_value_set(info.object, 1, &dist, &real, 1);
    return 0;
}

// The value is read before atoms are allocated, so an unknown name or a failed read leaves the
// caller's argc and argv as they were.
static t_kel_err read_value(t_object* patcher, t_symbol* name, long* argc, t_atom** argv, bool normalized) {
    t_parameter_api_info info{};
    if (!argc || !argv || parameter_api_getinfo(patcher, name, &info) != 0 || !info.object) return -1;
    double real = 0, dist = 0;
    if (object_parameter_value_set(info.object, 2, &dist, &real, 0) != 0) return -1;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != 0) return -1;
    t_param_object* d = lookup_desc(info.object);
    // Without a description there is no range to normalize by, and the real value goes out even
    // when the distance was asked for.
    atom_setfloat(*argv, normalized && d ? param_object_real2distance((t_object*)d, real) : real);
    return 0;
}

t_kel_err parameter_api_getvalue(t_object* patcher, t_symbol* name, long* argc, t_atom** argv) {
    return read_value(patcher, name, argc, argv, false);
}

t_kel_err parameter_api_getnormalizedvalue(t_object* patcher, t_symbol* name, long* argc, t_atom** argv) {
    return read_value(patcher, name, argc, argv, true);
}

// The box's own description comes first; if that is missing or not usable, the object inside the
// box is asked. The last check covers both ways, so a bogus description is never returned.
t_object* parameter_api_getparameter(t_object* patcher, t_object* box) {
    if (!patcher || !box) return nullptr;
    t_param_object* d = own_desc(box);
    if (!usable(d)) {
        t_object* o = jbox_get_object((t_jbox*)box);
        d = o ? lookup_desc(o) : nullptr;
    }
    return usable(d) ? (t_object*)d : nullptr;
}

long parameter_api_objectisparameter(t_object* patcher, t_object* box) { return parameter_api_getparameter(patcher, box) ? 1 : 0; }

long parameter_api_objectismappable(t_object* patcher, t_object* box, long include_candidates) {
    t_object* o = box ? jbox_get_object((t_jbox*)box) : nullptr;
    // Starts at 1 so that an object without this entry counts as mappable. A stored 0 wins over
    // everything below, even for a box that is a parameter.
    t_atom_long mappable = 1;
    if (o && object_obex_lookuplong(o, ps().mappable, &mappable) == 0 && mappable == 0) return 0;
    if (parameter_api_getparameter(patcher, box)) return 1;
    if (!include_candidates || !o) return 0;
    // A candidate has the enable attribute, has it switched off and has a minimum and maximum. The
    // attribute's existence is tested first, so an object that lacks it is not taken for one that
    // is switched off.
    return object_attr_get(o, ps().enable) && !object_attr_getlong(o, ps().enable) && object_attr_getlong(o, ps().hasminmax) ? 1 : 0;
}

// Gives 1 or 3 for a parameter, 3 when its object shows an enable attribute that is not invisible.
// Without a parameter it gives 2 when the object has that attribute and a minimum and maximum,
// else 0.
long parameter_api_getparameterenablestate(t_object* patcher, t_object* box) {
    t_object* o = box ? jbox_get_object((t_jbox*)box) : nullptr;
    bool has_enable = o && object_attr_get(o, ps().enable);
    if (parameter_api_getparameter(patcher, box))
        return has_enable && !object_attr_attr_getlong(o, ps().enable, gensym("invisible")) ? 3 : 1;
    return has_enable && object_attr_getlong(o, ps().hasminmax) ? 2 : 0;
}

t_symbol* parameter_api_getparamname(t_object* patcher, t_object* box) {
    t_object* d = parameter_api_getparameter(patcher, box);
    return d ? ((t_param_object*)d)->longname : nullptr;
}
