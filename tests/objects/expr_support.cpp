/*
 * Registers two small kernel classes on first use, one that records messages as text and one that
 * holds an integer table. An expression finds a table through the s_thing of its symbol, which
 * table_new sets and table_free clears before the object goes. Boxes and messages are made from
 * plain text, and what a box sends comes back through a recorder attached to its outlet. The class
 * pointers are kept, so later calls just allocate objects.
 */
#include "tests/objects/expr_support.h"

#include <cstdio>
#include <cstring>


namespace keltest {
namespace {

t_class* s_rec = nullptr;
t_class* s_tab = nullptr;

std::string text_of(t_symbol* s, long ac, t_atom* av) {
    std::string out = s ? s->s_name : "";
    for (long i = 0; i < ac; ++i) out += std::string(" ") + atom_string(av + i);
    return out;
}
void rec_bang(Recorder* r) { r->got->push_back("bang"); }
void rec_int(Recorder* r, t_atom_long n) { r->got->push_back("int " + std::to_string(n)); }
void rec_float(Recorder* r, double f) {
    char buf[64];
    snprintf(buf, sizeof buf, "float %g", f);
    r->got->push_back(buf);
}
void rec_anything(Recorder* r, t_symbol* s, long ac, t_atom* av) { r->got->push_back(text_of(s, ac, av)); }

// The object header must stay the first member, because table_free and table_contents cast a
// t_object pointer back to Table.
struct Table {
    t_object ob;
    t_atom_long* values;
    long count;
};
void tab_handle(Table* t, t_atom_long*** out) { *out = &t->values; }
void tab_size(Table* t, long* out) { *out = t->count; }
void tab_free(Table* t) { delete[] t->values; }

} // namespace

Recorder* recorder_new() {
    if (!s_rec) {
        s_rec = class_new("kelexprrec", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        class_addmethod(s_rec, (method)rec_bang, "bang", 0);
        class_addmethod(s_rec, (method)rec_int, "int", A_LONG, 0);
        class_addmethod(s_rec, (method)rec_float, "float", A_FLOAT, 0);
        class_addmethod(s_rec, (method)rec_anything, "list", A_GIMME, 0);
        class_addmethod(s_rec, (method)rec_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), s_rec);
    }
    auto* r = static_cast<Recorder*>(object_alloc(s_rec));
    r->got = new std::vector<std::string>();
    return r;
}

void recorder_free(Recorder* r) {
    delete r->got;
    object_free(r);
}

t_object* table_new(const char* name, std::vector<t_atom_long> values) {
    if (!s_tab) {
        s_tab = class_new("tabledata", nullptr, (method)tab_free, sizeof(Table), nullptr, 0);
        class_addmethod(s_tab, (method)tab_handle, "gettabhandle", A_CANT, 0);
        class_addmethod(s_tab, (method)tab_size, "getsize", A_CANT, 0);
        class_register(gensym("nobox"), s_tab);
    }
    auto* t = static_cast<Table*>(object_alloc(s_tab));
    t->count = (long)values.size();
    // The extra element is not part of count, so neither getsize nor table_contents reports it.
    t->values = new t_atom_long[values.size() + 1];
    std::copy(values.begin(), values.end(), t->values);
    gensym(name)->s_thing = &t->ob;
    return &t->ob;
}

void table_free(t_object* t) {
    auto* tab = reinterpret_cast<Table*>(t);
    // Just these names are unbound, so a test that binds a table to a new name has to add it here.
    for (const char* n : {"t", "u", "e", "big"})
        if (gensym(n)->s_thing == t) gensym(n)->s_thing = nullptr;
    object_free(tab);
}

std::vector<t_atom_long> table_contents(t_object* t) {
    auto* tab = reinterpret_cast<Table*>(t);
    return std::vector<t_atom_long>(tab->values, tab->values + tab->count);
}

t_object* box_new(const char* classname, const char* args) {
    long ac = 0;
    t_atom* av = nullptr;
    // Null or empty text skips the parser, and the box is then created with 0 atoms and a null
    // list.
    if (args && *args) atom_setparse(&ac, &av, args);
    auto* x = static_cast<t_object*>(object_new_typed(gensym("box"), gensym(classname), ac, av));
    sysmem_freeptr(av);
    return x;
}

void send_text(void* target, const char* text) {
    Message m(text);
    typedmess(static_cast<t_object*>(target), m.sel, m.count(), m.atoms());
}

} // namespace keltest
