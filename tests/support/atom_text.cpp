/*
 * Turns message text into atoms with the kernel's own parser, and prints atoms as text.
 */
#include "tests/support/atom_text.h"

#include <cstdio>

namespace keltest {

std::vector<t_atom> parse_atoms(const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    atom_setparse(&ac, &av, text);
    std::vector<t_atom> v(av, av + ac);
    // The parser allocates this array; its atoms are in the vector by now, so it can go.
    sysmem_freeptr(av);
    return v;
}

std::string show_atoms(long ac, const t_atom* av) {
    std::string out;
    char buf[64];
    for (long i = 0; i < ac; ++i) {
        if (i) out += ' ';
        switch (av[i].a_type) {
        case A_LONG: std::snprintf(buf, sizeof buf, "%lld", av[i].a_w.w_long); out += buf; break;
        // 2.0 prints as "2f" and the long 2 as "2".
        case A_FLOAT: std::snprintf(buf, sizeof buf, "%gf", av[i].a_w.w_float); out += buf; break;
        case A_SYM: out += av[i].a_w.w_sym->s_name; break;
        case A_OBJ: out += "obj"; break;
        default: out += "?"; break;
        }
    }
    return out;
}

} // namespace keltest
