// Small helpers for tests that make classes and objects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"

namespace keltest {

// Starts the kernel once; every test that allocates objects derives from this.
class KernelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { obex_init(); }
};

// Atoms of a message text, the first one taken as the selector.
struct Message {
    t_symbol* sel = nullptr;
    std::vector<t_atom> args;
    explicit Message(const char* text) {
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, text);
        if (ac > 0) {
            sel = atom_getsym(av);
            args.assign(av + 1, av + ac);
        }
        sysmem_freeptr(av);
    }
    short count() const { return short(args.size()); }
    t_atom* atoms() { return args.empty() ? nullptr : args.data(); }
};

// A class name that no other test uses.
inline std::string unique_name(const char* stem) {
    static int n = 0;
    return std::string(stem) + "-" + std::to_string(++n);
}

} // namespace keltest
