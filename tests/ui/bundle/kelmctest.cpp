// A bundle the on-screen cord tests load: "kelmctest N", a box with one multichannel signal
// outlet of N channels (answered to the cord that asks its channel count) and one inlet.
#include "externals/glue/kel_glue.h"

namespace {

struct t_mctest {
    t_object ob;
    long channels;
};
t_class* s_class = nullptr;

void* mctest_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_mctest*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->channels = ac > 0 ? (long)atom_getlong(av) : 1;
    outlet_new(x, "multichannelsignal");
    return x;
}

void* mctest_probechannels(t_mctest* x, long, long* channels) {
    if (channels) *channels = x->channels;
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    t_class* c = class_new("kelmctest", (method)mctest_new, nullptr, (long)sizeof(t_mctest), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)mctest_probechannels, "multichannelsignal_probechannels", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
