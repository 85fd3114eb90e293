/*
 * Turns attribute text into a jpatcher object by way of a temporary dictionary.
 */
#include "browser/kel_patchertext.h"

#include "data/dictionary.h"
#include "kernel/kel.h"

namespace kelbrowser {

t_jpatcher* patcher_from_text(const char* attributes) {
    long ac = 0;
    t_atom* av = nullptr;
    t_dictionary* d = dictionary_new();
    if (!d) return nullptr;
    // Text that fails to parse leaves the dictionary empty; the patcher is still requested.
    if (atom_setparse(&ac, &av, attributes) == KEL_ERR_NONE) attr_args_dictionary(d, (short)ac, av);
    if (av) sysmem_freeptr(av);
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_jpatcher*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(d);
    return p;
}

} // namespace kelbrowser
