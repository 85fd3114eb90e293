// Commands of a class: a message of the command's name, the function that does the
// command ("commandtab") and the one that says whether it is enabled ("enablertab"),
// kept in tables of the class.
#include "kernel/kel.h"
#include "kernel/kernel_impl.h"

namespace {

method lookup(void* x, const char* name, t_symbol* command) {
    auto* t = x && command ? kel::class_table_of<method>(object_class(x), gensym(name), false) : nullptr;
    if (!t) return nullptr;
    std::lock_guard<std::mutex> g(t->lock);
    auto it = t->map.find(command);
    return it == t->map.end() ? nullptr : it->second;
}

void store(t_class* c, const char* name, t_symbol* command, method fn) {
    auto* t = kel::class_table_of<method>(c, gensym(name), true);
    std::lock_guard<std::mutex> g(t->lock);
    t->map[command] = fn;
}

} // namespace

t_kel_err class_addcommand(t_class* c, method cmd, method enabler, method handler, const char* name) {
    if (!c || !cmd || !name || !*name) return KEL_ERR_NULLPTR;
    t_symbol* s = gensym(name);
    store(c, "commandtab", s, cmd);
    if (enabler) store(c, "enablertab", s, enabler);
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
