// A bundle built against Kel's headers alone that calls one function of each family of
// the external API: memory and handles, atom arrays, typed calls, attribute filters,
// subclasses, commands, linked-list and hash-table extras, global symbols, YAML
// dictionaries and a patcher loaded from text. "families" writes one line per family.
#include <cstdio>
#include <cstring>
#include <string>

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "data/kel_yaml.h"
#include "data/linklist.h"
#include "externals/glue/kel_glue.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_typedcalls.h"

// The patcher layer's calls, declared here: its header also declares the glue's start-up.
extern "C" {
t_object* jpatcher_load_frombuffer(const char* filename, short path, const char* text, long size, long ac,
                                   t_atom* av);
t_symbol* jpatcher_get_name(t_object* p);
}

namespace {

struct t_base {
    t_object ob;
    t_atom_long level;
};
struct t_fam {
    t_base base;
    t_atom_long got;
};

t_class* s_base = nullptr;
t_class* s_fam = nullptr;

void* fam_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_fam*>(object_alloc(s_fam));
    if (x) x->base.level = 150;
    return x;
}
void* fam_int(t_fam* x, t_atom_long n) {
    x->got = n;
    return nullptr;
}
long fam_command(t_object*, t_symbol*, long ac, t_atom* av, t_atom* rv) {
    atom_setlong(rv, ac > 0 ? atom_getlong(av) * 2 : -1);
    return 1;
}
long fam_enabled(t_object*, t_symbol*) { return 1; }
long big_value(t_hashtab_entry* e, void* arg) {
    return e->value && reinterpret_cast<intptr_t>(e->value) > reinterpret_cast<intptr_t>(arg);
}

void* fam_families(t_fam* x, char* out, long size) {
    std::string r;
    auto line = [&](const char* family, const std::string& what) { r += std::string(family) + ": " + what + "\n"; };

    // Memory and handles: bytes, a handle grown keeping its contents.
    char* bytes = getbytes(16);
    t_handle h = newhandle(4);
    std::memcpy(*h, "abc", 4);
    long grown = growhandle(h, 64);
    line("memory", std::string(bytes ? "bytes" : "none") + " " + *h + " " + std::to_string(grown));
    freebytes(bytes, 16);
    disposhandle(h);

    // Atom arrays.
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setfloat(av + 1, 2.5);
    atom_setsym(av + 2, gensym("three"));
    t_atom_long longs[3] = {};
    t_kel_err err = atom_getlong_array(3, av, 3, longs);
    line("atoms", std::to_string(longs[0]) + " " + std::to_string(longs[1]) + " " + std::to_string(longs[2]) + " " +
                      std::to_string(long(err)));

    // Typed calls: an int to this object's own method.
    t_atom rv;
    err = object_method_long(x, gensym("int"), 42, &rv);
    line("typed", std::to_string(x->got) + " " + std::to_string(long(err)));

    // Attribute filters: the level is clipped as it is read.
    line("filter", std::to_string(object_attr_getlong(x, gensym("level"))));

    // Subclasses: the class answers to its superclass's attribute and methods.
    line("subclass", std::string(class_attr_get(s_fam, gensym("level")) ? "inherits" : "alone"));

    // Commands.
    t_atom arg, result;
    atom_setlong(&arg, 21);
    long handled = object_handlecommand(x, gensym("double"), 1, &arg, &result);
    line("command", std::to_string(handled) + " " + std::to_string(long(atom_getlong(&result))) + " " +
                        std::to_string(object_commandenabled(x, gensym("double"))));

    // Linked-list and hash-table extras.
    t_linklist* ll = linklist_new();
    for (long i = 1; i <= 4; ++i) linklist_append(ll, reinterpret_cast<void*>(i));
    linklist_rotate(ll, 1);
    std::string order;
    for (long i = 0; i < 4; ++i) order += std::to_string(reinterpret_cast<intptr_t>(linklist_getindex(ll, i)));
    linklist_chuck(ll);
    t_hashtab* ht = hashtab_new(0);
    hashtab_flags(ht, OBJ_FLAG_DATA);
    hashtab_store(ht, gensym("small"), reinterpret_cast<t_object*>(intptr_t(2)));
    hashtab_store(ht, gensym("large"), reinterpret_cast<t_object*>(intptr_t(9)));
    void* found = nullptr;
    hashtab_findfirst(ht, &found, big_value, reinterpret_cast<void*>(intptr_t(5)));
    hashtab_chuck(ht);
    line("containers", order + " " + std::to_string(reinterpret_cast<intptr_t>(found)));

    // Global symbols: a reference finds the object bound to the name.
    globalsymbol_bind(&x->base.ob, "apifamilies_global", 0);
    void* ref = globalsymbol_reference(&x->base.ob, "apifamilies_global", "apifamilies");
    line("globalsymbol", std::string(ref == x ? "bound" : "lost"));
    globalsymbol_dereference(&x->base.ob, "apifamilies_global", "apifamilies");
    globalsymbol_unbind(&x->base.ob, "apifamilies_global", 0);

    // YAML dictionaries, and text that is not a mapping.
    t_dictionary* d = nullptr;
    char why[256] = "";
    const char yaml[] = "name: kel\ncount: 3\n";
    err = yaml_to_dictionary(yaml, long(sizeof yaml - 1), &d, why, sizeof why);
    t_atom_long count = 0;
    if (d) dictionary_getlong(d, gensym("count"), &count);
    if (d) object_free(d);
    d = nullptr;
    const char list[] = "- a\n- b\n";
    t_kel_err bad = yaml_to_dictionary(list, long(sizeof list - 1), &d, why, sizeof why);
    line("yaml", std::to_string(long(err)) + " " + std::to_string(long(count)) + " " + (bad ? "refused" : "taken"));
    if (d) object_free(d);

    // A patcher from text.
    const char text[] = "{\"patcher\":{\"boxes\":[],\"lines\":[]}}";
    t_object* p = jpatcher_load_frombuffer("fromext.kelpat", 0, text, long(sizeof text - 1), 0, nullptr);
    line("patcher", p ? std::string(jpatcher_get_name(p)->s_name) : "none");
    if (p) object_free(p);

    std::snprintf(out, size_t(size), "%s", r.c_str());
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    s_base = class_new("apifamilies_base", nullptr, nullptr, (long)sizeof(t_base), nullptr, 0);
    t_attr* level = attr_offset_new("level", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_base, level));
    class_addattr(s_base, level);
    attr_addfilterget_clip(level, 0, 100, 1, 1);
    class_register(gensym("nobox"), s_base);

    s_fam = class_new("apifamilies", (method)fam_new, nullptr, (long)sizeof(t_fam), nullptr, A_GIMME, 0);
    class_subclass(s_base, s_fam);
    class_addmethod(s_fam, (method)fam_int, "int", A_LONG, 0);
    class_addmethod(s_fam, (method)fam_families, "families", A_CANT, 0);
    class_addcommand(s_fam, (method)fam_command, (method)fam_enabled, nullptr, "double");
    class_register(gensym("box"), s_fam);
}
