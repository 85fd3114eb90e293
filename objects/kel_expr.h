// The expression language as a service: compile an expression into an instance of
// the "expr" class without inlets or outlets, then evaluate it with a list of atoms.
// The "if" object is built on it; plug-in bundles reach it through these calls.
#ifndef KEL_EXPR_H
#define KEL_EXPR_H
#include "kernel/kel_types.h"

KEL_BEGIN_C

// Compiles the atoms; writes into the type tag of each of the nine atoms of types the
// kind of that inlet slot (0 unused, 1 int, 2 float, 3 symbol, 4 signal). Null on failure.
KEL_API t_object* expr_new(long ac, t_atom* av, t_atom* types);
// 1 with the result in *result, 0 when the evaluation failed.
KEL_API long expr_eval(t_object* x, long ac, t_atom* av, t_atom* result);
KEL_API t_class* expr_getclass(void);
// Copies an atom into an inlet slot of an instance (slot points at its word and type).
KEL_API long atoex(t_atom* a, void* slot, long check);
// Converts an expression value (a word and a kind) to an atom.
KEL_API long extoa(void* value, t_atom* a);
// Joins atoms into expression text, at most size - 1 characters.
KEL_API void argstostr(long ac, t_atom* av, char* text, long size);

// Class set-up, called from the list of built-in classes.
KEL_API void expr_initclass(void);
KEL_API void ifthen_initclass(void);

KEL_END_C

#endif
