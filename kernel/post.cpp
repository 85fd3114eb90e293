// Posting: every line, whatever its kind, is formatted into one 2,048-byte
// buffer and handed to object_poststring, which mirrors it to the system log
// when asked and passes it to the one replaceable sink.
#include "kernel/kel.h"
#include "kernel/kel_post.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_locale.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <syslog.h>

namespace {

// A formatted line keeps at most 2,047 characters plus the closing zero; vsnprintf cuts the rest
// without any error.
constexpr size_t kPostBuffer = 2048;

void default_sink(t_object* x, long kind, long flags, const char* text) {
    const char* source = kel_post_sourcename(x);
    if (source && *source) std::fprintf(stderr, "%s: %s\n", source, text);
    else std::fprintf(stderr, "%s\n", text);
}

void default_syslog(const char* text) { syslog(LOG_USER | LOG_DEBUG, "%s", text); }

// These are constant-initialised, so a line posted from another file's static constructor already
// finds a usable sink. g_sink and g_syslog start with defaults and their setters turn null into
// the default, while g_error_listener may well be null.
constinit std::atomic<t_post_sink> g_sink{&default_sink};
constinit std::atomic<t_syslog_sink> g_syslog{&default_syslog};
constinit std::atomic<t_error_listener> g_error_listener{nullptr};
constinit std::atomic<long> g_error_count{0};
constinit std::atomic<long> g_post_lines{0};

void to_syslog(const char* text) {
    if (t_syslog_sink s = g_syslog.load(std::memory_order_acquire)) s(text);
}

// buf must hold kPostBuffer bytes, since that size is passed on whatever the caller has. A null
// fmt or a failed conversion gives an empty string, so callers can use buf without a check.
void format(char* buf, const char* fmt, va_list ap) {
    kel::CLocale c;
    if (!fmt) { buf[0] = 0; return; }
    int n = std::vsnprintf(buf, kPostBuffer, fmt, ap);
    if (n < 0) buf[0] = 0;
}

// For an error the order is count, listener, sink: error("bad %d", 7) raises the count, hands "bad
// 7" to the listener, then posts it. The buffer is on the stack, so a listener that posts in turn
// does not overwrite this text.
void emit(t_object* x, long kind, const char* fmt, va_list ap) {
    char buf[kPostBuffer];
    format(buf, fmt, ap);
    if (kind == POST_KIND_ERROR) {
        g_error_count.fetch_add(1, std::memory_order_relaxed);
        if (t_error_listener l = g_error_listener.load(std::memory_order_acquire)) l(x, buf);
    }
    object_poststring(x, kind, POST_LINE_FLAGS, buf);
}

} // namespace

constinit std::atomic<long> g_kel_mirrortoconsole{0};

const char* kel_post_sourcename(t_object* x) {
    if (!x) return nullptr;
    t_symbol* s = object_classname(x);
    return s ? s->s_name : nullptr;
}

// A direct call with POST_KIND_ERROR reaches the sink but neither the error count nor the
// listener; those belong to emit.
void object_poststring(t_object* x, long kind, long flags, const char* text) {
    if (!text) text = "";
    if (g_kel_mirrortoconsole.load(std::memory_order_relaxed)) {
        // The extra byte makes room for the newline: 2,047 characters, the newline and the closing
        // zero fill 2,049 bytes exactly.
        char buf[kPostBuffer + 1];
        std::snprintf(buf, sizeof buf, "%s\n", text);
        to_syslog(buf);
    }
    g_post_lines.fetch_add(1, std::memory_order_relaxed);
    if (t_post_sink s = g_sink.load(std::memory_order_acquire)) s(x, kind, flags, text);
}

long post_getpos(void) { return g_post_lines.load(std::memory_order_relaxed); }

// Returns the sink that was in place, so a caller can put it back later. Null restores the
// default.
t_post_sink kel_set_post_sink(t_post_sink sink) {
    return g_sink.exchange(sink ? sink : &default_sink, std::memory_order_acq_rel);
}

t_syslog_sink kel_set_syslog_sink(t_syslog_sink sink) {
    return g_syslog.exchange(sink ? sink : &default_syslog, std::memory_order_acq_rel);
}

// Null is stored as it is and ends the listening. The returned listener lets a new one pass errors
// on, as dispatch in post_extras.cpp does with s_previous.
t_error_listener kel_set_error_listener(t_error_listener fn) { return g_error_listener.exchange(fn); }

void kel_set_mirrortoconsole(long on) { g_kel_mirrortoconsole.store(on ? 1 : 0, std::memory_order_relaxed); }
long kel_get_mirrortoconsole(void) { return g_kel_mirrortoconsole.load(std::memory_order_relaxed); }

long error_count(void) { return g_error_count.load(std::memory_order_relaxed); }
long errorcount_get(void) { return error_count(); }
void errorcount_set(long n) { g_error_count.store(n < 0 ? 0 : n, std::memory_order_relaxed); }

// Expands to declarations, so it fits once in a function body, and that function's last named
// parameter must be called fmt for va_start.
#define KEL_POST_BODY(obj, kind)          \
    va_list ap;                           \
    va_start(ap, fmt);                    \
    emit((obj), (kind), fmt, ap);         \
    va_end(ap)

void post(const char* fmt, ...) { KEL_POST_BODY(nullptr, POST_KIND_POST); }
void error(const char* fmt, ...) { KEL_POST_BODY(nullptr, POST_KIND_ERROR); }
void warn(const char* fmt, ...) { KEL_POST_BODY(nullptr, POST_KIND_WARNING); }
void bug(const char* fmt, ...) { KEL_POST_BODY(nullptr, POST_KIND_BUG); }
void object_post(t_object* x, const char* fmt, ...) { KEL_POST_BODY(x, POST_KIND_POST); }
void object_error(t_object* x, const char* fmt, ...) { KEL_POST_BODY(x, POST_KIND_ERROR); }
void object_warn(t_object* x, const char* fmt, ...) { KEL_POST_BODY(x, POST_KIND_WARNING); }
void object_bug(t_object* x, const char* fmt, ...) { KEL_POST_BODY(x, POST_KIND_BUG); }
// The patcher layer shows it in the window of the object's patcher; outside a patcher
// it is an ordinary error.
void object_error_obtrusive(t_object* x, const char* fmt, ...) {
    char buf[kPostBuffer];
    va_list ap;
    va_start(ap, fmt);
    format(buf, fmt, ap);
    va_end(ap);
    // A nonzero answer from the hook ends the matter here: the error is then not counted, and
    // neither listener nor sink sees it.
    if (x && kel_hooks()->error_obtrusive && kel_hooks()->error_obtrusive(x, buf)) return;
    // The text is already formatted; passing it through "%s" keeps a percent sign in it from being
    // read as a conversion.
    object_error(x, "%s", buf);
}

// Only to the system log, never to the console.
void cpost(const char* fmt, ...) {
    char buf[kPostBuffer];
    va_list ap;
    va_start(ap, fmt);
    format(buf, fmt, ap);
    va_end(ap);
    to_syslog(buf);
}
