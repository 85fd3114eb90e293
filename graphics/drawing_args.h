// Reading message arguments with defaults, shared by the drawing objects.
#ifndef KEL_DRAWING_ARGS_H
#define KEL_DRAWING_ARGS_H

#include "kernel/kel.h"

namespace kelgfx {

inline bool isNumber(const t_atom* a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; }

// Argument i as a number, or the default when it is missing or not a number.
inline double numArg(long ac, const t_atom* av, long i, double def) {
    return i < ac && av && isNumber(&av[i]) ? (double)atom_getfloat(&av[i]) : def;
}

// A number cut to an integer that fits: messages may carry any double, NaN included.
inline long toLong(double v) {
    if (!(v == v)) return 0;
    if (v > 1e12) return (long)1e12;
    if (v < -1e12) return (long)-1e12;
    return (long)v;
}

inline long longArg(long ac, const t_atom* av, long i, double def) { return toLong(numArg(ac, av, i, def)); }

inline t_symbol* symArg(long ac, const t_atom* av, long i, t_symbol* def) {
    return i < ac && av && av[i].a_type == A_SYM ? av[i].a_w.w_sym : def;
}

inline t_object* objArg(long ac, const t_atom* av, long i) {
    return i < ac && av && av[i].a_type == A_OBJ ? (t_object*)av[i].a_w.w_obj : nullptr;
}

} // namespace kelgfx

#endif
