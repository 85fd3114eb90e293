// loadbang and closebang, and the queue of patchers waiting for their load bangs
// while loading is suspended. The queue is threaded through the patchers themselves.
#include <atomic>
#include <cstdio>

#include "objects/kel_objects.h"
#include "objects/objects_impl.h"

namespace {

#define S(text) KSYM(text)

struct t_lb {
    t_object ob;
    void* out;
};
t_class* s_loadbang = nullptr;
t_class* s_closebang = nullptr;

t_object* g_head = nullptr;
bool g_running = false;
t_object* g_pass = nullptr;      // the rest of a running pass
t_object* g_current = nullptr;   // the patcher whose load bang runs
bool g_current_freed = false;
std::atomic<long> g_noloadbangdisable{0};
long g_debug = 0;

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

t_object* next_of(t_object* p) {
    t_object* n = nullptr;
    object_method(p, S("getnextloadbang"), &n);
    return n;
}
void set_next(t_object* p, t_object* n) { object_method(p, S("setnextloadbang"), n); }

} // namespace

void loadbang_set_noloadbangdisable(long on) { g_noloadbangdisable.store(on ? 1 : 0); }
void loadbang_set_debug(long on) { g_debug = on; }
t_object* loadbang_queuehead(void) { return g_head; }

void loadbang_queueobject(t_object* patcher) {
    if (!patcher) return;
    set_next(patcher, g_head);
    g_head = patcher;
}

void loadbang_dequeue(void) {
    t_object* list = g_head;
    g_head = nullptr;
    // Reverse in place: oldest first.
    t_object* rev = nullptr;
    while (list) {
        t_object* n = next_of(list);
        set_next(list, rev);
        rev = list;
        list = n;
    }
    g_running = true;
    if (g_debug) post("loadbang_dequeue...");
    // A patcher freed during the pass unlinks itself from it (loadbang_deleteobject),
    // also the one whose load bang is running: it then gets no "clean".
    g_pass = rev;
    while (g_pass) {
        t_object* p = g_pass;
        g_pass = next_of(p);
        g_current = p;
        g_current_freed = false;
        object_method(p, S("loadbang"));
        if (!g_current_freed) object_method(p, S("clean"));
        g_current = nullptr;
    }
    g_running = false;
}

void loadbang_clearqueue(void) {
    if (g_running) return;
    if (g_debug) post("loadbang_clearqueue");
    g_head = nullptr;
}

// Unlinks patcher from the list that starts at *head; true when it was there.
static bool unlink_from(t_object** head, t_object* patcher) {
    t_object* prev = nullptr;
    for (t_object* p = *head; p; prev = p, p = next_of(p)) {
        if (p != patcher) continue;
        t_object* n = next_of(p);
        if (prev) set_next(prev, n);
        else *head = n;
        return true;
    }
    return false;
}

void loadbang_deleteobject(t_object* patcher) {
    if (!patcher) return;
    if (patcher == g_current) g_current_freed = true;
    if (unlink_from(&g_pass, patcher)) return;
    unlink_from(&g_head, patcher);
}

long jpatcher_doloadbang(t_object* patcher, void*) {
    object_method(patcher, S("loadbang"));
    return 0;
}

void loadbang_patcher(t_object* patcher) {
    if (!patcher) return;
    // The patcher passes "loadbang" to its objects and its subpatchers.
    jpatcher_doloadbang(patcher, nullptr);
}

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
    class_addmethod(c, (method)closebang_bang, "closebang", 0);
    class_addmethod(c, (method)closebang_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_closebang = c;
}
