// A bundle the on-screen box tests load: one box class, "kelclicktest", held by an object
// box, which posts "kelclicktest NAME dblclick" when a double click reaches it ("dblclick",
// the object box's message to the object it holds), NAME being its first argument.
#include "externals/glue/kel_glue.h"

namespace {

struct t_clicktest {
    t_object ob;
    t_symbol* name;
};
t_class* s_class = nullptr;

void* clicktest_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_clicktest*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->name = ac > 0 && atom_gettype(av) == A_SYM ? atom_getsym(av) : gensym("-");
    inlet_new(x, nullptr);
    return x;
}

void* clicktest_dblclick(t_clicktest* x, t_object*) {
    post("kelclicktest %s dblclick", x->name->s_name);
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("kelclicktest", (method)clicktest_new, nullptr, (long)sizeof(t_clicktest), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)clicktest_dblclick, "dblclick", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
