// The queue of patchers waiting for their load bangs while loading is suspended. The
// queue is threaded through the patchers themselves ("getnextloadbang", "setnextloadbang").
#include "patcher/kel_loadbangqueue.h"

#include "kernel/kel_obex.h"

namespace {

t_symbol* S(const char* s) { return gensym(s); }

t_object* g_head = nullptr;
bool g_running = false;
t_object* g_pass = nullptr;      // the rest of a running pass
t_object* g_current = nullptr;   // the patcher whose load bang runs
bool g_current_freed = false;
long g_debug = 0;

t_object* next_of(t_object* p) {
    t_object* n = nullptr;
    object_method(p, S("getnextloadbang"), &n);
    return n;
}
void set_next(t_object* p, t_object* n) { object_method(p, S("setnextloadbang"), n); }

} // namespace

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
