// loadbang and closebang; the patcher layer keeps the queue of patchers waiting for
// their load bangs.
#include <atomic>
#include <cstdio>

#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

namespace {

// Two box classes, each with one outlet, send a bang when their patcher loads or closes. Both keep
// their state in t_lb, and each constructor allocates from the class pointer its initclass
// function stores, so registration has to run before an object is made. The load and close events
// arrive as the messages "loadbang" and "closebang", while a plain "bang" triggers either object
// by hand.
#define S(text) KSYM(text)

struct t_lb {
    t_object ob;
    void* out;
};
t_class* s_loadbang = nullptr;
t_class* s_closebang = nullptr;

// Nonzero makes load bangs fire even with the modifier keys held; atomic, so setting and reading
// it need no lock.
std::atomic<long> g_noloadbangdisable{0};

void* loadbang_new() {
    auto* x = static_cast<t_lb*>(object_alloc(s_loadbang));
    if (x) x->out = bangout(x);
    return x;
}
void loadbang_loadbang(t_lb* x) {
    // Command and shift held while a patcher loads keep its load bangs back.
    if (CmdKeyDown() && ShiftKeyDown() && !g_noloadbangdisable.load()) return;
    outlet_bang(x->out);
}
// Bound to both "dblclick" and "bang", so a retrigger by hand skips the key test of
// loadbang_loadbang.
void loadbang_dblclick(t_lb* x) { outlet_bang(x->out); }
void loadbang_assist(t_lb*, void*, long, long, char* s) {
    std::snprintf(s, 512, " Outputs bang When Patcher Window is Loaded");
}

void* closebang_new() {
    auto* x = static_cast<t_lb*>(object_alloc(s_closebang));
    if (x) x->out = bangout(x);
    return x;
}
void closebang_bang(t_lb* x) { outlet_bang(x->out); }
void closebang_assist(t_lb*, void*, long, long, char* s) {
    std::snprintf(s, 512, " Sends bang When Patcher Window Is Closed");
}

} // namespace

void loadbang_set_noloadbangdisable(long on) { g_noloadbangdisable.store(on ? 1 : 0); }

void loadbang_initclass(void) {
    t_class* c = class_new("loadbang", (method)loadbang_new, nullptr, sizeof(t_lb), nullptr, 0);
    class_addmethod(c, (method)loadbang_loadbang, "loadbang", 0);
    class_addmethod(c, (method)loadbang_dblclick, "dblclick", A_CANT, 0);
    object_addattr_format(class_getmethod_object(c, gensym("dblclick")), "label", gensym("symbol"), 0, "s", gensym("Retrigger"));
    class_addmethod(c, (method)loadbang_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)loadbang_dblclick, "bang", 0);
    class_register(gensym("box"), c);
    s_loadbang = c;
}

void closebang_initclass(void) {
    t_class* c = class_new("closebang", (method)closebang_new, nullptr, sizeof(t_lb), nullptr, 0);
    class_addmethod(c, (method)closebang_bang, "bang", 0);
    // Same handler as "bang": a closing patcher and a manual trigger have the same effect.
    class_addmethod(c, (method)closebang_bang, "closebang", 0);
    class_addmethod(c, (method)closebang_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_closebang = c;
}
