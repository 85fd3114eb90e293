// Commands of a class: a message of the command's name, the function that does the
// command ("commandtab") and the one that says whether it is enabled ("enablertab"),
// kept in class hash tables that do not own their entries.
#include "data/hashtab.h"
#include "kernel/kel.h"

namespace {

t_hashtab* table(t_class* c, const char* name, bool create) {
    if (!c) return nullptr;
    t_symbol* key = gensym(name);
    auto* t = static_cast<t_hashtab*>(class_extra_lookup(c, key));
    if (!t && create) {
        t = hashtab_new(0);
        if (!t) return nullptr;
        hashtab_flags(t, OBJ_FLAG_REF);
        class_extra_store(c, key, t);
    }
    return t;
}

method lookup(void* x, const char* name, t_symbol* command) {
    t_hashtab* t = x && command ? table(object_class(x), name, false) : nullptr;
    t_object* fn = nullptr;
    if (!t || hashtab_lookup(t, command, &fn) != KEL_ERR_NONE) return nullptr;
    return reinterpret_cast<method>(reinterpret_cast<void*>(fn));
}

} // namespace

t_kel_err class_addcommand(t_class* c, method cmd, method enabler, method handler, const char* name) {
    if (!c || !cmd || !name || !*name) return KEL_ERR_NULLPTR;
    t_hashtab* commands = table(c, "commandtab", true);
    if (!commands) return KEL_ERR_OUTOFMEM;
    t_symbol* s = gensym(name);
    hashtab_store(commands, s, reinterpret_cast<t_object*>(reinterpret_cast<void*>(cmd)));
    if (enabler)
        if (t_hashtab* enablers = table(c, "enablertab", true))
            hashtab_store(enablers, s, reinterpret_cast<t_object*>(reinterpret_cast<void*>(enabler)));
    class_addmethod(c, handler ? handler : cmd, name, A_GIMMEBACK, 0);
    return KEL_ERR_NONE;
}

method object_getcommand(void* x, t_symbol* name) { return lookup(x, "commandtab", name); }
method object_getenabler(void* x, t_symbol* name) { return lookup(x, "enablertab", name); }

long object_handlecommand(void* x, t_symbol* name, long ac, t_atom* av, t_atom* rv) {
    method m = object_getcommand(x, name);
    if (!m) return 0;
    t_atom none;
    if (!rv) rv = &none;
    atom_setlong(rv, 0);
    return reinterpret_cast<t_command_fn>(m)(static_cast<t_object*>(x), name, ac, av, rv);
}

long object_commandenabled(void* x, t_symbol* name) {
    method m = object_getenabler(x, name);
    return m ? reinterpret_cast<t_enabler_fn>(m)(static_cast<t_object*>(x), name) : 0;
}
