// The matrix layer's entry points: everything goes through the object bound to "plenko",
// which is the placeholder until the layer's bundle has bound its own object there.
#include "kernel/kel_plk.h"

#include "kernel/kel_attr.h"

namespace {

bool layer_bound() {
    auto* p = static_cast<t_object*>(gensym("plenko")->s_thing);
    return p && object_valid(p) && object_classname(p) != gensym("plenkodummy");
}

} // namespace

extern "C" {

KEL_API t_kel_err obex_plk_init(void) {
    if (layer_bound()) return KEL_ERR_NONE;
    // Any message makes the placeholder look for the layer's bundle; without the placeholder
    // (a kernel run without the application object) the bundle is loaded here.
    if (auto* p = static_cast<t_object*>(gensym("plenko")->s_thing); p && object_valid(p))
        typedmess(p, gensym("init"), 0, nullptr);
    else if (void* loader = newinstance(gensym("plk.matrix"), 0, nullptr))
        object_free(loader);
    return layer_bound() ? KEL_ERR_NONE : KEL_ERR_GENERIC;
}

KEL_API void* plk_object_new_imp(void*, t_symbol* classname, long ac, t_atom* av) {
    if (!classname || obex_plk_init() != KEL_ERR_NONE) return nullptr;
    return object_new_typed(gensym("nobox"), classname, ac, av);
}

KEL_API t_kel_err plk_attr_setlong(void* x, t_symbol* name, t_atom_long value) {
    if (!x) return KEL_ERR_NULLPTR;
    return object_attr_setlong(x, name, value);
}

KEL_API void* plk_matrix_findregistered(t_symbol* name) {
    if (!name || obex_plk_init() != KEL_ERR_NONE) return nullptr;
    return object_findregistered(gensym("plk_matrix"), name);
}

} // extern "C"
