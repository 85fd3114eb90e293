// The "mappings" box: learn mode for MIDI or keys, and reading or writing ".kelmap"
// files, on the map of the box's top-level patcher.
#include "params/param_map_impl.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"

namespace {

struct t_mappings {
    t_object ob;
    t_object* patcher;
    t_symbol* file;
};
t_class* s_class = nullptr;

// Found once: the box's "#P" entry, or the patcher that makes it, and its top level.
t_object* top_of(t_mappings* x) {
    if (x->patcher) return x->patcher;
    t_object* p = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &p) || !p) {
        void* bound = gensym("#P")->s_thing;
        p = bound && object_valid(bound) ? (t_object*)bound : nullptr;
    }
    t_jpatcher* top = p ? jpatcher_get_toppatcher((t_jpatcher*)p) : nullptr;
    x->patcher = top ? (t_object*)top : p;
    return x->patcher;
}

void learn(t_mappings* x, t_symbol* type, long ac, t_atom* av) {
    if (ac < 1 || (av[0].a_type != A_LONG && av[0].a_type != A_FLOAT)) return;
    t_object* p = top_of(x);
    if (!p) return;
    parameter_map_frompatcher(p, 1);
    parameter_map_mappingenabled(p, type, atom_getlong(av) != 0);
}
void m_midi(t_mappings* x, t_symbol*, long ac, t_atom* av) { learn(x, gensym("midi"), ac, av); }
void m_key(t_mappings* x, t_symbol*, long ac, t_atom* av) { learn(x, gensym("key"), ac, av); }

const char* name_of(long ac, t_atom* av) {
    t_symbol* s = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : nullptr;
    return s && *s->s_name ? s->s_name : nullptr;
}
void do_read(t_mappings* x, t_symbol*, short ac, t_atom* av) {
    if (t_object* p = top_of(x)) parameter_map_loadmappings(p, name_of(ac, av));
}
void do_write(t_mappings* x, t_symbol*, short ac, t_atom* av) {
    t_object* p = top_of(x);
    if (!p) return;
    parameter_map_frompatcher(p, 1);
    parameter_map_savemappings(p, name_of(ac, av));
}
// Files and dialogs wait for the main thread.
// The patcher's floating mapping window; "open" may come from another thread.
void do_open(t_mappings* x, t_symbol*, short, t_atom*) {
    if (t_object* p = top_of(x)) parameter_map_showwindow(p);
}
void m_dblclick(t_mappings* x) { do_open(x, nullptr, 0, nullptr); }
void m_open(t_mappings* x) { defer(x, (method)do_open, nullptr, 0, nullptr); }
void m_read(t_mappings* x, t_symbol* s, long ac, t_atom* av) { defer(x, (method)do_read, s, (short)ac, av); }
void m_write(t_mappings* x, t_symbol* s, long ac, t_atom* av) { defer(x, (method)do_write, s, (short)ac, av); }

t_kel_err file_get(t_mappings* x, t_attr*, long* ac, t_atom** av) {
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc)) return -1;
    atom_setsym(*av, x->file);
    return 0;
}
// Naming a file reads it; the attribute itself stays empty.
t_kel_err file_set(t_mappings* x, t_attr*, long ac, t_atom* av) {
    if (ac > 0 && av && av[0].a_type == A_SYM && *av[0].a_w.w_sym->s_name) m_read(x, gensym("read"), 1, av);
    x->file = gensym("");
    return 0;
}

void* mappings_new(t_symbol*, long ac, t_atom* av) {
    auto* x = (t_mappings*)object_alloc(s_class);
    if (!x) return nullptr;
    x->patcher = nullptr;
    x->file = gensym("");
    top_of(x);   // while the patcher that makes the box is bound to "#P"
    attr_args_process(x, (short)ac, av);
    return x;
}

} // namespace

void kelmap::box_initclass() {
    if (s_class) return;
    s_class = class_new("mappings", (method)mappings_new, nullptr, (long)sizeof(t_mappings), nullptr, A_GIMME, 0);
    class_addmethod(s_class, (method)m_midi, "midi", A_GIMME, 0);
    class_addmethod(s_class, (method)m_key, "key", A_GIMME, 0);
    class_addmethod(s_class, (method)m_read, "read", A_GIMME, 0);
    class_addmethod(s_class, (method)m_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(s_class, (method)m_open, "open", 0);
    class_addmethod(s_class, (method)m_write, "write", A_GIMME, 0);
    class_addattr(s_class, attribute_new("file", gensym("symbol"), 0, (method)file_get, (method)file_set));
    class_attr_addattr_parse(s_class, "file", "style", gensym("symbol"), 0, "file");
    class_attr_addattr_parse(s_class, "file", "label", gensym("symbol"), 0, "\"Mappings File\"");
    class_attr_addattr_parse(s_class, "file", "save", gensym("long"), 0, "1");
    class_register(gensym("box"), s_class);
}
