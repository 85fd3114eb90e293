// "random": integers 0 ... range - 1 from a minimal-standard generator with a shuffle.
#include <cstdio>

#include "kernel/kel.h"
#include "objects/kel_utility.h"

namespace {

// Each bang draws one integer from ran1s and sends it scaled to the range. The generator's state,
// seed, table and last, lives in the object, so instances do not disturb each other; random_seed
// resets it and random_in1 changes only the range.
struct t_random {
    t_object ob;
    int32_t range;
    int32_t seed;
    int32_t table[32];
    int32_t last;
    void* outlet;
};

t_class* s_random_class = nullptr;

// Anything below 2 becomes 1, which makes every output 0.
int32_t clamp_range(t_atom_long n) { return n < 2 ? 1 : n > INT32_MAX ? INT32_MAX : (int32_t)n; }

void random_seed(t_random* x, t_atom_long s) {
    int32_t v = (int32_t)s;
    if (v == 0) {
        // One draw from the tick counter, with the object's table as scratch.
        int32_t t = -(int32_t)(UniqueTickCount() & 0x7fffffff);
        int32_t last = 0;
        v = (int32_t)ran1s(&t, x->table, &last);
    }
    // Stored with its sign turned. INT32_MIN has no positive counterpart in 32 bits, so INT32_MAX
    // takes its place.
    x->seed = v == INT32_MIN ? INT32_MAX : -v;
    x->last = 0;   // the next draw restarts the generator
}

void random_bang(t_random* x) {
    int64_t v = ran1s(&x->seed, x->table, &x->last);
    int64_t r = x->range;
    // With range 10, a draw of 40000 leaves 7233, and 72330 >> 15 is 2; the largest remainder,
    // 32766, gives 9. Larger ranges take the plain remainder, as 32,767 steps could not reach all
    // their values.
    outlet_int(x->outlet, r > 32766 ? v % r : (r * (v % 32767)) >> 15);
}

void random_in1(t_random* x, t_atom_long n) { x->range = clamp_range(n); }

void random_assist(t_random*, void*, long io, long index, char* s) {
    if (io == 2) snprintf(s, 256, " Random Number Output");
    else snprintf(s, 256, index == 0 ? " Causes Random Number Output" : " Set the Random Number Range");
}

void* random_new(t_atom_long range, t_atom_long seed) {
    auto* x = static_cast<t_random*>(object_alloc(s_random_class));
    if (!x) return nullptr;
    x->outlet = intout(x);
    intin(x, 1);
    x->range = range > 0 ? (range > INT32_MAX ? INT32_MAX : (int32_t)range) : 1;
    random_seed(x, seed);
    return x;
}

} // namespace

void random_initclass(void) {
    if (s_random_class) return;
    t_class* c = class_new("random", (method)random_new, nullptr, (long)sizeof(t_random), nullptr, A_DEFLONG,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)random_bang, "bang", 0);
    class_addmethod(c, (method)random_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)random_seed, "seed", A_LONG, 0);
    class_addmethod(c, (method)random_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    s_random_class = c;
}
