// The quit sequence.
#include "app/kel_app.h"

#include "kernel/kel_attr.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
// Weak functions have a null address when nothing defines them, so each is tested before it is
// called.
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

// True while wind_quit runs; a second request arriving meanwhile, for instance from inside
// closeall, returns at once.
bool g_inquit = false;
t_kel_quit_seam g_seam{};

} // namespace

// The struct is copied, so the caller's need not outlive the call. Null restores the empty one,
// with which a quit closes no documents and ends no loop.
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
        // Nonzero from closeall means the quit was called off: "quitting" goes back to 0 and
        // g_kel_quit stays 0.
        if (g_seam.closeall && g_seam.closeall() != 0) {
            if (kel) object_attr_setlong(kel, gensym("quitting"), 0);
        } else {
            // Stored before the notification and endloop, so that code they run already sees
            // kel_quitting() answer 1.
            g_kel_quit.store(1);
            if (workspace && kelworkspace_notifywillquit) kelworkspace_notifywillquit(workspace);
            if (g_seam.endloop) g_seam.endloop();
        }
    }
    // Reached by both refusals, the stopped debugger and the cancelled closing. The debugger case
    // sends this without a "might quit" before it.
    if (!g_kel_quit.load() && workspace && kelworkspace_notifyquitcancelled) kelworkspace_notifyquitcancelled(workspace);
    g_inquit = false;
}

// Callback for one window's view: the dirty flag sits on the patcher, so it is fetched through the
// view first. A view without a patcher gives an error code and changes nothing.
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
    // The method is looked up by name and called through a cast, so t_iterate has to match the
    // signature that "iterate" was registered with.
    if (method m = class_method(w, gensym("iterate"))) ((t_iterate)m)(wind_clean, nullptr);
}
