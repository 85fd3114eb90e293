// A bundle the on-screen drag-over tests load: one box class, "keldroptest", that would
// take any other box dropped on it, and names the badge picture given as its first
// argument (a file name the search path finds, or a full path).
#include "externals/glue/kel_glue.h"

namespace {

struct t_droptest {
    t_object ob;
    t_symbol* picture;
};

t_class* s_class = nullptr;

void* droptest_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_droptest*)object_alloc(s_class);
    if (x) x->picture = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : gensym("");
    return x;
}

void* droptest_accepts(t_droptest*, t_object*) { return (void*)1; }
void* droptest_picture(t_droptest* x) { return x->picture; }

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (s_class) return;
    t_class* c = class_new("keldroptest", (method)droptest_new, nullptr, (long)sizeof(t_droptest), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)droptest_accepts, "testdragoverfeedback", A_CANT, 0);
    class_addmethod(c, (method)droptest_picture, "drawdragoverfeedback", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
