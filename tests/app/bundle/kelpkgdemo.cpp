// The bundle the package tests install into a package: one box class, "kelpkgdemo",
// that multiplies the numbers it receives by its first argument. It is built into a
// hidden folder of the build tree, so only a package that holds it makes it known.
#include "externals/glue/kel_glue.h"

namespace {

struct t_pkgdemo {
    t_object ob;
    t_atom_long factor;
    void* out;
};

t_class* s_class = nullptr;

void* pkgdemo_new(t_symbol* s, long ac, t_atom* av) {
    auto* x = static_cast<t_pkgdemo*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->factor = ac > 0 && atom_gettype(av) == A_LONG ? atom_getlong(av) : 1;
    x->out = intout(x);
    return x;
}

void* pkgdemo_int(t_pkgdemo* x, t_atom_long n) { return outlet_int(x->out, n * x->factor); }

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void* moduleref) {
    if (!common_symbols_init()) {
        error("kelpkgdemo: built for another kernel");
        return;
    }
    t_class* c = class_new("kelpkgdemo", (method)pkgdemo_new, (method)nullptr, (long)sizeof(t_pkgdemo), (method)nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)pkgdemo_int, "int", A_LONG, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
