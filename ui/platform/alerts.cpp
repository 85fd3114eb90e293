// The alert family over the platform's alert panel.
#include "ui/platform/kel_alerts.h"
#include "ui/platform/kel_dialogs.h"

#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<long> g_nocancel{0};    // the next save-changes alert offers no Cancel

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

KEL_API void ouchstring(const char* fmt, ...) {
    char text[256] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    if (systhread_ismainthread()) {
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
