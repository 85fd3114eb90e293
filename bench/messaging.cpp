// Costs of the named-distribution, message-buffer and attribute paths.
#include <cstring>

#include "bench_util.h"
#include "kernel/kel.h"

namespace {

// A receiver that only counts: counter_int and counter_anything bump n and do nothing else, so the
// time measured is mostly that of the delivery. The same n is exposed as an attribute by its
// offset, which lets one object serve the message timings and the attribute timings.
struct t_counter {
    t_object ob;
    long n;
};
t_class* s_counter = nullptr;
void* counter_int(t_counter* x, t_atom_long) { ++x->n; return nullptr; }
void* counter_anything(t_counter* x, t_symbol*, long, t_atom*) { ++x->n; return nullptr; }

// The first call makes and registers the class; later calls only allocate, so a and b share one
// class.
t_counter* counter() {
    if (!s_counter) {
        s_counter = class_new("bench_counter", (method)nullptr, (method)nullptr, (long)sizeof(t_counter),
                              (method)nullptr, 0);
        class_addmethod(s_counter, (method)counter_int, "int", A_LONG, 0);
        class_addmethod(s_counter, (method)counter_anything, "anything", A_GIMME, 0);
        class_addattr(s_counter, attr_offset_new("n", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_counter, n)));
        class_register(gensym("nobox"), s_counter);
    }
    return static_cast<t_counter*>(object_alloc(s_counter));
}

// One pass, with the loop and the call of f included: 2,000,000 iterations in 0.01 s give 5 ns.
template <class F> double ns_per(long iterations, F&& f) {
    auto t0 = kelbench::clock::now();
    for (long i = 0; i < iterations; ++i) f(i);
    return kelbench::seconds_since(t0) * 1e9 / (double)iterations;
}

} // namespace

int main() {
    obex_init();
    const long n = 2000000;

    t_through* t = through_new(gensym("bench_name"));
    t_counter* a = counter();
    t_counter* b = counter();
    outlet_add(t->t_outlet, a);
    outlet_add(t->t_outlet, b);
    // Both counters hang on the same outlet, so the figure covers two deliveries per call.
    kelbench::report("through_int_two_receivers", ns_per(n, [&](long i) { through_scheduler_int(t, nullptr, nullptr, 0, i); }), "ns");

    t_binbuf* bb = binbuf_new();
    char text[] = "set $1 $2";
    // binbuf_text takes the address of a char pointer, which the array itself cannot supply.
    char* p = text;
    binbuf_text(bb, &p, (long)std::strlen(text));
    t_atom args[2];
    atom_setlong(args, 1);
    atom_setsym(args + 1, gensym("x"));
    kelbench::report("binbuf_eval_dynamic_two_args", ns_per(n / 4, [&](long) { binbuf_eval_dynamic(bb, 2, args, a, 0); }), "ns");

    t_symbol* attr = gensym("n");
    kelbench::report("object_attr_setlong", ns_per(n / 4, [&](long i) { object_attr_setlong(a, attr, i); }), "ns");
    kelbench::report("object_attr_getlong", ns_per(n / 4, [&](long) { kelbench::keep(object_attr_getlong(a, attr)); }), "ns");

    object_free(bb);
    object_free(a);
    object_free(b);
    through_detach(t);
    return 0;
}
