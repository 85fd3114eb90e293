// Quit tasks, the quit sequence and the alert family.
#include "app/kel_app.h"
#include "ui/platform/kel_dialogs.h"

#include "kernel/kel_attr.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
__attribute__((weak)) long systhread_ismainthread(void);
__attribute__((weak)) void* defer(void* target, method fn, t_symbol* s, short ac, t_atom* av);
__attribute__((weak)) long kel_pump_getdebuggerstopped(void);
// The workspace of open documents hears of a quit that might happen, happens or is cancelled.
__attribute__((weak)) t_object* kelworkspace_getglobal(void);
__attribute__((weak)) void kelworkspace_notifymightquit(t_object* workspace);
__attribute__((weak)) void kelworkspace_notifywillquit(t_object* workspace);
__attribute__((weak)) void kelworkspace_notifyquitcancelled(t_object* workspace);
}

// Set once quitting is decided, never cleared; the debugger reads it.
__attribute__((visibility("default"))) std::atomic<long> g_kel_quit{0};

namespace {

struct QuitTask {
    QuitTask* next;
    t_quittask_fn fn;
    void* arg;
};
QuitTask* g_tasks = nullptr;        // newest first; main thread only
std::atomic<long> g_nocancel{0};    // the next save-changes alert offers no Cancel
bool g_inquit = false;
t_kel_quit_seam g_seam{};

char g_pending[256];
std::atomic<bool> g_haspending{false};

// The alert panel; headless it posts the text and answers the first button.
short ask(t_object* window, const char* text, const char* explanation, const char* b1, const char* b2, const char* b3) {
    void* view = nullptr;
    // A window shows the alert over itself when it has a window on screen.
    if (window && zgetfn(window, gensym("getsyswind"))) view = object_method(window, gensym("getsyswind"));
    return (short)cocoa_utils_advise(view, text, explanation, b1 ? b1 : "OK", b2, b3, 1, 1, 1);
}
void show_alert(const char* text) { ask(nullptr, text, nullptr, "OK", nullptr, nullptr); }

void* show_pending(void*, t_symbol*, long, t_atom*) {
    show_alert(g_pending);
    g_pending[0] = 0;
    g_haspending.store(false);
    return nullptr;
}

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

KEL_API void kel_quit_seam_set(const t_kel_quit_seam* seam) { g_seam = seam ? *seam : t_kel_quit_seam{}; }
KEL_API long kel_quitting(void) { return g_kel_quit.load(); }

KEL_API void wind_quit(void) {
    t_object* workspace = kelworkspace_getglobal ? kelworkspace_getglobal() : nullptr;
    if (g_inquit) return;
    g_inquit = true;
    if (kel_pump_getdebuggerstopped && kel_pump_getdebuggerstopped()) {
        advise_explain("Quitting is not possible now", "Before you can quit, you need to finish debugging", "OK",
                       nullptr, nullptr);
    } else {
        t_object* kel = kel_globalobject();
        if (kel) object_attr_setlong(kel, gensym("quitting"), 1);
        if (workspace && kelworkspace_notifymightquit) kelworkspace_notifymightquit(workspace);
        if (g_seam.closeall && g_seam.closeall() != 0) {
            if (kel) object_attr_setlong(kel, gensym("quitting"), 0);
        } else {
            g_kel_quit.store(1);
            if (workspace && kelworkspace_notifywillquit) kelworkspace_notifywillquit(workspace);
            if (g_seam.endloop) g_seam.endloop();
        }
    }
    if (!g_kel_quit.load() && workspace && kelworkspace_notifyquitcancelled) kelworkspace_notifyquitcancelled(workspace);
    g_inquit = false;
}

KEL_API void ouchstring(const char* fmt, ...) {
    char text[256] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    if (!systhread_ismainthread || systhread_ismainthread() || !defer) {
        show_alert(text);
        return;
    }
    bool expected = false;
    if (!g_haspending.compare_exchange_strong(expected, true)) return;   // one warning at a time
    std::memcpy(g_pending, text, sizeof g_pending);
    defer(nullptr, (method)show_pending, nullptr, 0, nullptr);
}

KEL_API short advise(const char* fmt, ...) {
    char text[256] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    return ask(nullptr, text, nullptr, "Yes", "No", "Cancel");
}

KEL_API short advise_explain(const char* text, const char* explanation, const char* b1, const char* b2,
                             const char* b3) {
    if (!text) return 0;
    return ask(nullptr, text, explanation, b1, b2, b3);
}

// Save-changes questions about one window: 1 Save, 3 Cancel, 2 Don't Save. Headless
// the text goes to the console and the first button is taken.
KEL_API short wind_advise(t_object* window, const char* fmt, ...) {
    char text[2048] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    return ask(window, text, nullptr, "Save", "Cancel", "Don't Save");
}

KEL_API short wind_advise_explain(t_object* window, const char* text, const char* explanation, const char* b1,
                                  const char* b2, const char* b3) {
    if (!text) return 0;
    return ask(window, text, explanation, b1, b2, b3);
}

KEL_API void wind_nocancel(void) { g_nocancel.store(1); }
KEL_API long wind_nocancel_take(void) { return g_nocancel.exchange(0); }

KEL_API void readerror(const char* name) { error("%s: read failed", name ? name : ""); }

KEL_UNEXPORTED long wind_clean(t_object* view) {
    t_object* patcher = view ? (t_object*)object_attr_getobj(view, gensym("patcher")) : nullptr;
    if (!patcher) return KEL_ERR_NULLPTR;
    return object_attr_setchar(patcher, gensym("dirty"), 0);
}

// Windows are walked by the window class; without one there is nothing to mark.
KEL_API void wind_allclean(void) {
    t_class* w = class_findbyname(gensym("nobox"), gensym("jwind"));
    if (!w) return;
    typedef void* (*t_iterate)(long (*)(t_object*), void*);
    if (method m = class_method(w, gensym("iterate"))) ((t_iterate)m)(wind_clean, nullptr);
}
