// The bundle the loader tests load: one box class, "testext", that multiplies the
// numbers it receives by its "factor" attribute (its first argument).
#include "externals/glue/kel_glue.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_eventcontext.h"

namespace {

struct t_testext {
    t_object ob;
    t_atom_long factor;
    void* out;
};

t_class* s_class = nullptr;
long s_entries = 0;
long s_entry_context = -1;   // kind of the event context ext_main ran in

void* testext_new(t_symbol* s, long ac, t_atom* av) {
    auto* x = static_cast<t_testext*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->factor = 1;
    long plain = attr_args_offset((short)ac, av);
    if (plain > 0 && atom_gettype(av) == A_LONG) x->factor = atom_getlong(av);
    x->out = intout(x);
    attr_args_process(x, (short)ac, av);
    return x;
}

void* testext_int(t_testext* x, t_atom_long n) { return outlet_int(x->out, n * x->factor); }

// Answers how often ext_main ran and in which kind of event context.
void* testext_entryinfo(t_testext* x, long* entries, long* context) {
    if (entries) *entries = s_entries;
    if (context) *context = s_entry_context;
    return nullptr;
}

// The glue's state as the bundle sees it.
void* testext_glueinfo(t_testext* x, t_symbol** position, t_symbol** freesym, t_common_symbols_table** table) {
    *position = ps_jp_position;
    *freesym = ps_free;
    *table = _common_symbols;
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void* moduleref) {
    ++s_entries;
    t_eventcontext* ec = eventcontext_get();
    s_entry_context = ec ? ec->ec_type : -1;
    if (!common_symbols_init()) {
        error("testext: built for another kernel");
        return;
    }
    jpatcher_syms_init();
    t_class* c = class_new("testext", (method)testext_new, (method)nullptr, (long)sizeof(t_testext), (method)nullptr,
                           A_GIMME, 0);
    class_addmethod(c, (method)testext_int, "int", A_LONG, 0);
    class_addmethod(c, (method)testext_entryinfo, "entryinfo", A_CANT, 0);
    class_addmethod(c, (method)testext_glueinfo, "glueinfo", A_CANT, 0);
    class_addattr(c, attr_offset_new("factor", gensym("long"), 0, nullptr, nullptr, offsetof(t_testext, factor)));
    class_register(gensym("box"), c);
    s_class = c;
}
