// "switch": one of its data inlets at a time is pointed straight at the outlet.
#include <cstdio>

#include "kernel/kel.h"
#include "kernel/kel_inout.h"
#include "objects/kel_utility.h"

namespace {

struct t_switch {
    t_object ob;
    void** inlets;   // data inlets 1...count
    // Counted from 1, so the inlet is inlets[open - 1].
    long open;       // 0: none
    long count;
    void* outlet;
};

t_class* s_switch_class = nullptr;

void switch_int(t_switch* x, t_atom_long n) {
    // The sign is dropped: with three inlets, -2 selects 2 and 9 selects 3. INT64_MIN has no
    // positive counterpart, so it is replaced by the largest value.
    t_atom_long a = n < 0 ? (n == INT64_MIN ? INT64_MAX : -n) : n;
    long k = a > x->count ? x->count : (long)a;
    if (k == x->open) return;
    // The old inlet is disconnected before the new one is connected, so two never point at the
    // outlet together.
    if (x->open) inlet_to(x->inlets[x->open - 1], nullptr);
    if (k) inlet_to(x->inlets[k - 1], x->outlet);
    x->open = k;
}

// Reports the selected number, 0 when off.
void switch_bang(t_switch* x) { outlet_int(x->outlet, x->open); }

void switch_assist(t_switch* x, void*, long io, long index, char* s) {
    if (io == 2) snprintf(s, 256, "Output if Open Input Receives Anything");
    else if (index == 0) snprintf(s, 256, "0 Turns switch Off, Non-zero Selects Input");
    else snprintf(s, 256, "Switch Input %d (Currently %s)", (int)index, index == x->open ? "Open" : "Closed");
}

void switch_inletinfo(t_switch*, void*, long index, char* t) { *t = index == 0 ? 1 : 0; }

void switch_free(t_switch* x) { sysmem_freeptr(x->inlets); }

void* switch_new(t_atom_long count, t_atom_long open) {
    auto* x = static_cast<t_switch*>(object_alloc(s_switch_class));
    if (!x) return nullptr;
    // At least two data inlets, at most 100; a missing count arrives as 0 and gives two.
    x->count = count < 3 ? 2 : count > 100 ? 100 : (long)count;
    x->inlets = static_cast<void**>(sysmem_newptrclear((long)sizeof(void*) * x->count));
    x->open = 0;
    // Made from right to left, as new inlets are added on the left.
    for (long k = x->count; k >= 1; --k) x->inlets[k - 1] = inlet4(x, nullptr, nullptr, nullptr);
    x->outlet = outlet_new(x, nullptr);
    // Needs the inlets, the outlet and open = 0 in place. A negative argument starts with nothing
    // selected, unlike a negative message.
    switch_int(x, open < 0 ? 0 : open);
    return x;
}

} // namespace

void switch_initclass(void) {
    if (s_switch_class) return;
    t_class* c = class_new("switch", (method)switch_new, (method)switch_free, (long)sizeof(t_switch), nullptr,
                           A_DEFLONG, A_DEFLONG, 0);
    class_addmethod(c, (method)switch_int, "int", A_LONG, 0);
    class_addmethod(c, (method)stdfloat, "float", A_FLOAT, 0);
    class_addmethod(c, (method)switch_bang, "bang", 0);
    class_addmethod(c, (method)switch_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)switch_inletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    s_switch_class = c;
}
