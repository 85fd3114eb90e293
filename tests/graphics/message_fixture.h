// Sending messages to the drawing objects as a script would, and reading their answers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/atomarray.h"
#include "kernel/kel.h"
#include "tests/support/atom_text.h"

namespace gfxtest {

// A message with its arguments given as text ("1 0.5 red").
inline t_kel_err send(void* x, const char* sel, const char* args = "", t_atom* rv = nullptr) {
    std::vector<t_atom> av = keltest::parse_atoms(args);
    return object_method_typed(x, gensym(sel), (long)av.size(), av.data(), rv);
}

inline t_kel_err sendAtoms(void* x, const char* sel, std::vector<t_atom> av, t_atom* rv = nullptr) {
    return object_method_typed(x, gensym(sel), (long)av.size(), av.data(), rv);
}

inline t_atom objAtom(void* o) {
    t_atom a;
    atom_setobj(&a, o);
    return a;
}

// The numbers of an atom-array answer, which the asker frees; empty when none came.
inline std::vector<double> numbersOf(t_atom& rv) {
    std::vector<double> out;
    if (rv.a_type != A_OBJ || !rv.a_w.w_obj) return out;
    long ac = 0;
    t_atom* av = nullptr;
    atomarray_getatoms((t_atomarray*)rv.a_w.w_obj, &ac, &av);
    for (long i = 0; i < ac; ++i) out.push_back(atom_getfloat(&av[i]));
    object_free(rv.a_w.w_obj);
    rv.a_type = A_NOTHING;
    return out;
}

inline t_atom noAnswer() {
    t_atom a;
    a.a_type = A_NOTHING;
    a.a_w.w_obj = nullptr;
    return a;
}

inline std::vector<double> ask(void* x, const char* sel, const char* args = "") {
    t_atom rv = noAnswer();
    send(x, sel, args, &rv);
    return numbersOf(rv);
}

} // namespace gfxtest
