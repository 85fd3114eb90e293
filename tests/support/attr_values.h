// An attribute's value as numbers, and set from numbers, for tests.
#pragma once

#include "kernel/kel_attr.h"

#include <vector>

namespace keltest {

inline std::vector<double> attr_numbers(t_object* x, const char* attr) {
    long ac = 0;
    t_atom* av = nullptr;
    std::vector<double> v;
    // The getter is given no array, so it supplies one; a failed read returns an empty vector.
    if (object_attr_getvalueof(x, gensym(attr), &ac, &av) == KEL_ERR_NONE)
        for (long i = 0; i < ac; ++i) v.push_back(atom_getfloat(av + i));
    // Outside the success branch, so an array is also released after an error.
    if (av) sysmem_freeptr(av);
    return v;
}

inline void set_attr_numbers(t_object* x, const char* attr, const std::vector<double>& v) {
    // Whole numbers are sent as float atoms too.
    std::vector<t_atom> av(v.size());
    for (size_t i = 0; i < v.size(); ++i) atom_setfloat(&av[i], v[i]);
    object_attr_setvalueof(x, gensym(attr), (long)av.size(), av.data());
}

}   // namespace keltest
