// Fuzz target: any text given to the expression compiler must compile or post an
// error, and whatever compiles must evaluate (or fail cleanly) with no crash, leak
// or undefined behaviour, whatever the inlet values.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/kel.h"
#include "objects/expr_impl.h"
#include "objects/kel_expr.h"

using namespace kel::expr;

namespace {
void quiet(t_object*, long, long, const char*) {}

struct Table {
    t_object ob;
    t_atom_long* values;
    long count;
};
void tab_handle(Table* t, t_atom_long*** out) { *out = &t->values; }
void tab_size(Table* t, long* out) { *out = t->count; }

void setup() {
    obex_init();
    kel_set_post_sink(quiet);
    expr_initclass();
    ifthen_initclass();
    t_class* c = class_new("tabledata", nullptr, nullptr, sizeof(Table), nullptr, 0);
    class_addmethod(c, (method)tab_handle, "gettabhandle", A_CANT, 0);
    class_addmethod(c, (method)tab_size, "getsize", A_CANT, 0);
    class_register(gensym("nobox"), c);
    static t_atom_long values[] = {10, -20, 30, INT64_MIN, INT64_MAX};
    auto* t = static_cast<Table*>(object_alloc(c));
    t->values = values;
    t->count = 5;
    gensym("t")->s_thing = t;
    auto* e = static_cast<Table*>(object_alloc(c));
    e->values = nullptr;
    e->count = 0;
    gensym("e")->s_thing = e;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setup(), true);
    (void)ready;
    // The first bytes pick the inlet values, the rest is the text (as the box cuts it).
    uint64_t seed = 0;
    size_t used = size < 8 ? size : 8;
    std::memcpy(&seed, data, used);
    std::string text((const char*)data + used, size - used);
    if (text.size() > 255) text.resize(255);
    if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));

    Slot slots[9] = {};
    Node* nodes = nullptr;
    if (ex_new(nullptr, text.c_str(), slots, &nodes)) {
        if (nodes) abort();
        return 0;
    }
    for (int k = 0; k < 9; ++k) {
        uint64_t bits = seed * (k + 1) * 0x9E3779B97F4A7C15ull;
        if (slots[k].type == K_IN_F) {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            slots[k].w.f = (k & 1) ? d : (double)(int64_t)bits / 1e9;
        } else if (slots[k].type == K_IN_S) {
            slots[k].w.s = (bits & 3) == 0 ? nullptr : (bits & 1) ? gensym("t") : gensym("e");
        } else {
            slots[k].w.l = (k & 1) ? (t_atom_long)bits : (t_atom_long)(bits % 7) - 3;
        }
    }
    EvalCtx c{nullptr, slots};
    Value r{};
    const Node* end = ex_eval(c, nodes, &r);
    if (end && r.type != K_INT && r.type != K_FLOAT && r.type != K_SYM) abort();
    free_nodes(nodes);

    // The same text through the boxes' service and an "if" around it.
    t_atom av[1];
    atom_setsym(av, gensym(text.c_str()));
    t_atom types[9];
    if (t_object* x = expr_new(1, av, types)) {
        t_atom in[2], out;
        atom_setlong(in, (t_atom_long)seed);
        atom_setfloat(in + 1, 0.5);
        expr_eval(x, 2, in, &out);
        object_free(x);
    }
    return 0;
}
