// Quit tasks (see kel_quittask.h).
#include "sched/kel_quittask.h"

#include "kernel/kel.h"

namespace {

struct QuitTask {
    QuitTask* next;
    t_quittask_fn fn;
    void* arg;
};
QuitTask* g_tasks = nullptr;   // newest first; main thread only

} // namespace

KEL_API void* quittask_install(t_quittask_fn fn, void* arg) {
    QuitTask* t = (QuitTask*)sysmem_newptrclear(sizeof(QuitTask));
    if (!t) return nullptr;
    t->fn = fn;
    t->arg = arg;
    t->next = g_tasks;
    g_tasks = t;
    return t;
}

static void remove_first(bool (*match)(QuitTask*, t_quittask_fn, void*), t_quittask_fn fn, void* arg) {
    for (QuitTask** p = &g_tasks; *p; p = &(*p)->next) {
        if (match(*p, fn, arg)) {
            QuitTask* t = *p;
            *p = t->next;
            sysmem_freeptr(t);
            return;
        }
    }
}
KEL_API void quittask_remove(t_quittask_fn fn) {
    remove_first([](QuitTask* t, t_quittask_fn f, void*) { return t->fn == f; }, fn, nullptr);
}
KEL_API void quittask_remove2(t_quittask_fn fn, void* arg) {
    remove_first([](QuitTask* t, t_quittask_fn f, void* a) { return t->fn == f && t->arg == a; }, fn, arg);
}
KEL_API void quittask_exec(void) {
    // A task installed by a running task becomes the new head and so runs next.
    while (QuitTask* t = g_tasks) {
        g_tasks = t->next;
        if (t->fn) t->fn(t->arg);
        sysmem_freeptr(t);
    }
}

