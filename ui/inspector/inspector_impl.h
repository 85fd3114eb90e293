// Inside the inspector's foundations: an attribute value owned while it is looked at,
// and atom-list equality as the kernel judges atoms.
#pragma once

#include "kernel/kel.h"

namespace kelinsp {

// A value read with object_attr_getvalueof (or an attribute-attribute), freed with it.
struct Value {
    long ac = 0;
    t_atom* av = nullptr;
    bool ok = false;
    Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() {
        if (av) sysmem_freeptr(av);
    }
};

// Same count and every atom equal.
inline bool same_atoms(long ac, const t_atom* av, long bc, const t_atom* bv) {
    if (ac != bc) return false;
    for (long i = 0; i < ac; ++i)
        if (!atom_equal(av + i, bv + i)) return false;
    return true;
}

} // namespace kelinsp
