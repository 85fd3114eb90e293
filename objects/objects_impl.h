// Helpers shared by the built-in classes.
#ifndef KEL_OBJECTS_IMPL_H
#define KEL_OBJECTS_IMPL_H

#include <cmath>
#include <cstdint>

#include "kernel/kel.h"
#include "kernel/kel_saturate.h"

// Handlers are registered through the kernel's untyped method pointer.
#pragma GCC diagnostic ignored "-Wcast-function-type"

// An interned symbol looked up once per place of use.
#define KSYM(text) ([]() -> t_symbol* { static t_symbol* const s_ = gensym(text); return s_; }())

namespace kelobj {

// Float to integer, truncated toward zero; out-of-range values saturate and NaN gives 0,
// so no conversion is undefined.
inline t_atom_long ftoi(double f) { return kel_saturate<t_atom_long>(f); }

// Two's-complement arithmetic that wraps instead of overflowing.
inline t_atom_long wadd(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a + (uint64_t)b); }
inline t_atom_long wsub(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a - (uint64_t)b); }
inline t_atom_long wmul(t_atom_long a, t_atom_long b) { return (t_atom_long)((uint64_t)a * (uint64_t)b); }
// The quotient of INT64_MIN by -1 wraps to INT64_MIN, its remainder is 0.
inline t_atom_long wdiv(t_atom_long a, t_atom_long b) {
    if (b == 0) return 0;
    if (b == -1) return wsub(0, a);
    return a / b;
}
inline t_atom_long wmod(t_atom_long a, t_atom_long b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}
inline t_atom_long wshl(t_atom_long a, t_atom_long n) { return (t_atom_long)((uint64_t)a << ((uint64_t)n & 63)); }
inline t_atom_long wshr(t_atom_long a, t_atom_long n) {
    unsigned k = (unsigned)((uint64_t)n & 63);
    // Arithmetic shift written so that it does not depend on the compiler's choice.
    return a < 0 ? ~(t_atom_long)(~(uint64_t)a >> k) : (t_atom_long)((uint64_t)a >> k);
}

// The object that the box being made stands for, for messages on its behalf.
inline t_object* box_being_made() {
    void* b = gensym("#B")->s_thing;
    return b && object_valid(b) ? static_cast<t_object*>(b) : nullptr;
}

// Bang and numbers handed on as whole messages ("bang", "int n", "float f") to a box's
// handler of every message, Handle(x, selector, ac, av).
template <class X, auto Handle>
void bang_as_message(X* x) {
    Handle(x, KSYM("bang"), 0, nullptr);
}
template <class X, auto Handle>
void int_as_message(X* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    Handle(x, KSYM("int"), 1, &a);
}
template <class X, auto Handle>
void float_as_message(X* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    Handle(x, KSYM("float"), 1, &a);
}

inline bool is_number(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }

// Output of stripped atoms: none gives bang, one number that number, several atoms led by
// a number a list, a leading symbol the selector of the rest; any other leading type nothing.
inline void out_stripped(void* o, long ac, t_atom* av) {
    if (ac <= 0) {
        outlet_bang(o);
        return;
    }
    if (ac == 1 && av[0].a_type == A_LONG) outlet_int(o, av[0].a_w.w_long);
    else if (ac == 1 && av[0].a_type == A_FLOAT) outlet_float(o, av[0].a_w.w_float);
    else if (is_number(av)) outlet_list(o, gensym("list"), (short)ac, av);
    else if (av[0].a_type == A_SYM) outlet_anything(o, av[0].a_w.w_sym, (short)(ac - 1), av + 1);
}

// A message of any form out of an outlet, by its selector.
inline void out_message(void* o, t_symbol* s, long ac, t_atom* av) {
    static t_symbol* const sb = gensym("bang");
    static t_symbol* const si = gensym("int");
    static t_symbol* const sf = gensym("float");
    static t_symbol* const sl = gensym("list");
    if (s == sb && ac == 0) outlet_bang(o);
    else if (s == si && ac == 1 && av[0].a_type == A_LONG) outlet_int(o, av[0].a_w.w_long);
    else if (s == sf && ac == 1 && av[0].a_type == A_FLOAT) outlet_float(o, av[0].a_w.w_float);
    else if (s == sl) outlet_list(o, s, (short)ac, av);
    else outlet_anything(o, s, (short)ac, av);
}

inline void set_assist(char* dst, const char* text) {
    if (!dst) return;
    std::size_t i = 0;
    for (; text[i] && i < 511; ++i) dst[i] = text[i];
    dst[i] = 0;
}

} // namespace kelobj

#endif
