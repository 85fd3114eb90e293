// The named-pipe wrapper over the toolkit's NamedPipe.
#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

#include "files/files_internal.h"
#include "files/kel_namedpipe.h"
#include "files/kel_path.h"
#include "sched/kel_sched_hooks.h"

namespace {

// Pairs the object header with the pipe it owns. ob stays first because the code casts between
// t_object* and Wrapper*.
struct Wrapper {
    t_object ob;
    juce::NamedPipe* pipe;
};

t_class* s_class = nullptr;

// Turns an outside object pointer into a Wrapper after checking its class name, so null, a foreign
// object or a call before the class exists all give nullptr. The exported functions go through it
// before touching pipe.
Wrapper* as(t_object* o) { return o && s_class && object_classname(o) == gensym("namedpipewrapper") ? (Wrapper*)o : nullptr; }

void* wrapper_new() {
    auto* w = (Wrapper*)object_alloc(s_class);
    if (w) w->pipe = new juce::NamedPipe();
    return w;
}

// Closes before deleting, so the pipe is shut while its object still exists.
void wrapper_free(Wrapper* w) {
    if (w->pipe) w->pipe->close();
    delete w->pipe;
    w->pipe = nullptr;
}

// The pipe's place: this user's private runtime folder; only plain names are taken.
bool pipe_path(const char* name, juce::String& out) {
    // A name that could lead out of the folder must stop here, since it is joined to the directory
    // as plain text further down.
    if (!name || !path_namesafe(name)) {
        kelfiles::post_error("namedpipewrapper: %s: not a plain pipe name", name ? name : "");
        return false;
    }
    std::string dir = kelfiles::runtime_temp();
    // Mode 0700 keeps the folder to its owner. out is written on success alone, so callers must
    // check the result before using it.
    if (dir.empty() || !kelfiles::mkdirs(dir, 0700)) return false;
    out = juce::String::fromUTF8((dir + "/" + name).c_str());
    return true;
}

// These adapters give the class messages the same code path as the exported functions, checks
// included.
long m_create(t_object* o, const char* name) { return namedpipewrapper_createnewpipe(o, name); }
long m_open(t_object* o, const char* name) { return namedpipewrapper_openexisting(o, name); }
long m_isopen(t_object* o) { return namedpipewrapper_isopen(o); }
long m_close(t_object* o) { return namedpipewrapper_close(o); }
long m_write(t_object* o, const void* d, long n, long t) { return namedpipewrapper_write(o, d, n, t); }
long m_read(t_object* o, void* b, long n, long t) { return namedpipewrapper_read(o, b, n, t); }
long m_readline(t_object* o, char** l, long* n, long t) { return namedpipewrapper_readline(o, l, n, t); }

} // namespace

extern "C" {

KEL_API void namedpipewrapper_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("namedpipewrapper", (method)wrapper_new, (method)wrapper_free, sizeof(Wrapper), nullptr, 0, 0);
    class_addmethod(c, (method)m_create, "createnewpipe", A_CANT, 0);
    class_addmethod(c, (method)m_open, "openexisting", A_CANT, 0);
    class_addmethod(c, (method)m_isopen, "isopen", A_CANT, 0);
    class_addmethod(c, (method)m_close, "close", A_CANT, 0);
    class_addmethod(c, (method)m_write, "write", A_CANT, 0);
    class_addmethod(c, (method)m_read, "read", A_CANT, 0);
    class_addmethod(c, (method)m_readline, "readline", A_CANT, 0);
    class_register(gensym("nobox"), c);
    // Set last, as s_class is both the guard against a second registration and the sign that as()
    // may accept objects.
    s_class = c;
}

// The remote framework makes the wrapper's class as it starts.
static const bool g_remote_hook_set = [] {
    sched_hooks()->remote_classes_init = namedpipewrapper_initclass;
    return true;
}();

KEL_API t_object* namedpipewrapper_new(void) {
    namedpipewrapper_initclass();
    return (t_object*)wrapper_new();
}

KEL_API long namedpipewrapper_createnewpipe(t_object* obj, const char* name) { return namedpipewrapper_createnewpipe_flags(obj, name, 0); }

KEL_API long namedpipewrapper_createnewpipe_flags(t_object* obj, const char* name, long flags) {
    Wrapper* w = as(obj);
    if (!w || !w->pipe) return -1;
    // The old pipe is closed before the name is checked, so a refused name still leaves the
    // wrapper without its former pipe.
    w->pipe->close();
    juce::String path;
    if (!pipe_path(name, path)) return -1;
    // Bit 0 of flags becomes the toolkit's "must not exist" argument: with 1 an existing pipe of
    // that name makes the call fail, with 0 it may be reused.
    return w->pipe->createNewPipe(path, (flags & 1) != 0) ? 0 : -1;
}

KEL_API long namedpipewrapper_openexisting(t_object* obj, const char* name) {
    Wrapper* w = as(obj);
    if (!w || !w->pipe) return -1;
    juce::String path;
    // Unlike creation, a refused name returns before the current pipe is touched.
    if (!pipe_path(name, path)) return -1;
    return w->pipe->openExisting(path) ? 0 : -1;
}

KEL_API long namedpipewrapper_isopen(t_object* obj) {
    Wrapper* w = as(obj);
    return w && w->pipe && w->pipe->isOpen() ? 1 : 0;
}

KEL_API long namedpipewrapper_close(t_object* obj) {
    Wrapper* w = as(obj);
    if (!w || !w->pipe) return -1;
    w->pipe->close();
    return 0;
}

KEL_API long namedpipewrapper_write(t_object* obj, const void* data, long count, long timeout) {
    Wrapper* w = as(obj);
    if (!w || !w->pipe) return 0;
    if (!data || count <= 0) return 0;
    // The toolkit counts in int, so larger requests are cut: with a 64-bit long, 5000000000
    // becomes 2147483647. The caller must go by the returned count.
    return w->pipe->write(data, int(std::min<long>(count, INT32_MAX)), int(timeout));
}

KEL_API long namedpipewrapper_read(t_object* obj, void* buffer, long count, long timeout) {
    Wrapper* w = as(obj);
    if (!w || !w->pipe || !buffer || count <= 0) return -1;
    return w->pipe->read(buffer, int(std::min<long>(count, INT32_MAX)), int(timeout));
}

// Gathers one line in a growing sysmem block that passes to the caller through line. Reading a
// byte at a time leaves whatever follows the line break in the pipe for the next call. The early
// -1 returns leave line and length unwritten.
KEL_API long namedpipewrapper_readline(t_object* obj, char** line, long* length, long timeout) {
    Wrapper* w = as(obj);
    if (!w || !w->pipe || !w->pipe->isOpen() || !line || !length) return -1;
    long cap = 256, n = 0, result = 0, idle = 0;
    char* buf = (char*)sysmem_newptr(cap);
    if (!buf) return -1;
    for (;;) {
        char ch = 0;
        int got = w->pipe->read(&ch, 1, int(timeout));
        // Empty reads are retried, but a pipe whose writer has gone answers empty at once
        // forever: after many in a row the line ends as a failed read.
        if (got == 0 && ++idle < 1000) continue;
        idle = 0;
        if (got <= 0) {
            result = -1;
            break;
        }
        // Carriage returns are dropped wherever they stand, so "a\r\n" and "a\n" both give "a". A
        // zero byte ends a line as a line feed does.
        if (ch == '\r') continue;
        if (ch == '\n' || ch == 0) break;
        // Keeps one byte free for the terminator: with cap 256, the block doubles to 512 once 255
        // characters are stored and another arrives.
        if (n + 1 >= cap) {
            char* bigger = (char*)sysmem_resizeptr(buf, cap * 2);
            if (!bigger) {
                sysmem_freeptr(buf);
                return -1;
            }
            buf = bigger;
            cap *= 2;
        }
        buf[n++] = ch;
    }
    // A failed read arrives here too, so the text gathered so far is handed over, terminated,
    // together with the -1 result.
    buf[n] = 0;
    *line = buf;
    *length = n;
    return result;
}

} // extern "C"
