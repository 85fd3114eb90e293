// Posting pipeline: rows are made on the posting thread, queued, and moved into the
// console's list on the main thread in chunks.
#include "console/kel_console.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_post.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr long kDefaultQueueSize = 10000;
constexpr long kChunk = 128;

struct Console {
    std::mutex lock;                 // writers and resizing
    std::vector<t_postrow*> ring;    // capacity slots, one kept free
    std::atomic<long> head{0}, tail{0};
    std::vector<t_postrow*> rows;    // main thread only
    t_postrow* pending = nullptr;
    t_qelem* qelem = nullptr;
    std::atomic<bool> overflowed{false};
    t_object* overflowobj = nullptr;
    std::atomic<long long> issuecount{0};
    t_console_rowlistener listener = nullptr;
    bool started = false;
    Console() { ring.resize(kDefaultQueueSize); }
};
Console& con() {
    static Console* c = new Console;   // lives for the process: posts may come during exit
    return *c;
}

bool enqueue(Console& c, t_postrow* r) {
    std::lock_guard<std::mutex> g(c.lock);
    long cap = (long)c.ring.size();
    long t = c.tail.load(std::memory_order_relaxed);
    long next = (t + 1) % cap;
    if (next == c.head.load(std::memory_order_acquire)) return false;
    c.ring[t] = r;
    c.tail.store(next, std::memory_order_release);
    return true;
}
long dequeue(Console& c, t_postrow** out, long n) {
    long cap = (long)c.ring.size();
    long h = c.head.load(std::memory_order_relaxed);
    long got = 0;
    while (got < n && h != c.tail.load(std::memory_order_acquire)) {
        out[got++] = c.ring[h];
        h = (h + 1) % cap;
    }
    c.head.store(h, std::memory_order_release);
    return got;
}
bool queue_empty(Console& c) { return c.head.load() == c.tail.load(); }

void row_free(t_postrow* r) {
    if (!r) return;
    delete[] r->text;
    delete r;
}
void append_text(t_postrow* p, const t_postrow* r) {
    std::string s = p->text;
    if (!s.empty()) s += "\n";
    s += r->text;
    delete[] p->text;
    p->text = new char[s.size() + 1];
    std::memcpy(p->text, s.c_str(), s.size() + 1);
}

void emit(Console& c, t_postrow* r) {
    c.rows.push_back(r);
    if (c.listener) c.listener(r);
}

void addrows(Console& c, t_postrow** rows, long n) {
    for (long i = 0; i < n; ++i) {
        t_postrow* r = rows[i];
        if (!r) continue;
        t_postrow* p = c.pending;
        const char flags = r->flags;   // r may be merged and freed below
        bool finish = false;
        if (r->flags & POSTROW_LINE) {
            if (!p) {
                emit(c, r);
                continue;
            }
            finish = true;
        } else if ((r->flags & POSTROW_BREAK) && p && p->obj != r->obj) {
            finish = true;
        }
        if (finish) {
            append_text(p, r);
            row_free(r);
            if (!p->added) emit(c, p);
            c.pending = nullptr;
            continue;
        }
        if (r->flags & POSTROW_PARTIAL) {
            if (p) {
                append_text(p, r);
                row_free(r);
            } else {
                c.pending = r;
            }
        } else if ((r->flags & POSTROW_SHOW) && p) {
            // Only "show now": its text, if any, still belongs to the pending row.
            if (r->text[0]) append_text(p, r);
            row_free(r);
        } else {
            emit(c, r);   // nothing to join: the row stands alone
            continue;
        }
        if ((flags & POSTROW_SHOW) && c.pending && !c.pending->added) {
            c.pending->added = 1;
            emit(c, c.pending);
        }
    }
}

void notify_overflow(void*, t_symbol*, long, t_atom*) {
    Console& c = con();
    t_object* o = c.overflowobj;
    c.overflowobj = nullptr;
    const char* text = "Too many lines (more than %ld) were posted to the Kel Console at once; output truncated.";
    if (o && object_valid(o)) object_error(o, text, kDefaultQueueSize);
    else error(text, kDefaultQueueSize);
    c.overflowed.store(false);
}

void* qfn(void*) {
    kelwindow_flush();
    return nullptr;
}

void arm(Console& c) {
    if (c.qelem) qelem_set(c.qelem);
}

void sink(t_object* x, long kind, long flags, const char* text) { console_poststring(x, kind, flags, text); }

// The console object: what viewers attach to and read rows from.
struct t_kelwindow {
    t_object ob;
    t_object* loop;
};
t_class* s_kelwindow_class = nullptr;
t_kelwindow* s_kelwindow = nullptr;
t_atom_long s_zero_pair[2] = {0, 0};

void* kw_getsize(t_kelwindow*, t_atom_long* out) {
    if (out) *out = (t_atom_long)con().rows.size();
    return nullptr;
}
void* kw_getdata(t_kelwindow*, t_atom_long index, t_postrow** row, t_object** obj, t_object** loop, const char** name,
                 const char** text, long* kind) {
    Console& c = con();
    if (index < 0 || index >= (t_atom_long)c.rows.size()) {
        if (obj) *obj = nullptr;
        return nullptr;
    }
    t_postrow* r = c.rows[(size_t)index];
    if (row) *row = r;
    if (obj) *obj = r->obj;
    if (loop) *loop = r->loop;
    if (name) *name = r->refname ? r->refname->s_name : "";
    if (text) *text = r->text;
    if (kind) *kind = r->kind;
    return nullptr;
}
void* kw_clear(t_kelwindow*) {
    kelwindow_clear();
    return nullptr;
}
void* kw_getalltext(t_kelwindow*, t_handle h) {
    Console& c = con();
    char* text = kelwindow_gettext((long)c.rows.size(), c.rows.data());
    if (!text || !h) {
        if (text) sysmem_freeptr(text);
        return nullptr;
    }
    long n = (long)std::strlen(text);
    if (sysmem_resizehandle(h, n + 1) == 0) std::memcpy(*h, text, (size_t)n + 1);
    sysmem_freeptr(text);
    return nullptr;
}
void notify(const char* what, void* data) {
    if (s_kelwindow) object_notify(s_kelwindow, gensym(what), data);
}

} // namespace

KEL_API t_symbol* postrow_refname(t_object* obj) {
    if (!obj || !object_valid(obj)) return gensym("");
    t_symbol* name = nullptr;
    if (zgetfn(obj, gensym("postname"))) object_method(obj, gensym("postname"), &name);
    if (!name || name == gensym("")) name = object_classname(obj);
    if (name == gensym("jpatcher")) name = gensym("patcher");
    return name ? name : gensym("");
}

KEL_API void console_poststring(t_object* obj, long kind, long flags, const char* text) {
    Console& c = con();
    if (kind == 4) kind = 0;   // info rows are ordinary rows
    if (kind >= 1 && kind <= 3) c.issuecount.fetch_add(1);
    t_postrow* r = new t_postrow{};
    r->obj = obj;
    r->refname = postrow_refname(obj);
    size_t n = text ? std::strlen(text) : 0;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    r->text = new char[n + 1];
    if (n) std::memcpy(r->text, text, n);
    r->text[n] = 0;
    r->kind = (char)kind;
    r->flags = (char)flags;
    clock_getftime(&r->time);
    r->classname = obj && object_valid(obj) ? object_classname(obj) : nullptr;
    if (!enqueue(c, r)) {
        row_free(r);
        bool expected = false;
        if (c.overflowed.compare_exchange_strong(expected, true)) {
            c.overflowobj = obj;
            defer_low(nullptr, (method)notify_overflow, nullptr, 0, nullptr);
        }
    } else {
        arm(c);
    }
}

KEL_API void kel_console_install(void) { kel_set_post_sink(sink); }

KEL_API void kelwindow_initclass(void) {
    Console& c = con();
    if (c.started) return;
    c.started = true;
    c.qelem = qelem_new(nullptr, (method)qfn);
    if (!s_kelwindow_class) {
        t_class* k = class_new("kelwindow", nullptr, nullptr, sizeof(t_kelwindow), nullptr, 0);
        class_addmethod(k, (method)kw_getsize, "getsize", A_CANT, 0);
        class_addmethod(k, (method)kw_getdata, "getdata", A_CANT, 0);
        class_addmethod(k, (method)kw_clear, "clear", A_CANT, 0);
        class_addmethod(k, (method)kw_getalltext, "getalltext", A_CANT, 0);
        class_addattr(k, attr_offset_new("loop", gensym("object"), 0, nullptr, nullptr, offsetof(t_kelwindow, loop)));
        class_register(gensym("nobox"), k);
        s_kelwindow_class = k;
    }
    if (!s_kelwindow) {
        s_kelwindow = (t_kelwindow*)object_alloc(s_kelwindow_class);
        gensym("__kelwindow__")->s_thing = &s_kelwindow->ob;
        object_register_unique(gensym("nobox"), symbol_unique(), s_kelwindow);
    }
    if (!queue_empty(c)) arm(c);
}

KEL_API void kelwindow_flush(void) {
    Console& c = con();
    t_postrow* chunk[kChunk];
    size_t before = c.rows.size();
    for (;;) {
        long n = dequeue(c, chunk, kChunk);
        if (n == 0) break;
        addrows(c, chunk, n);
    }
    if (c.rows.size() != before) notify("add", s_zero_pair);
}

KEL_API void kelwindow_shutdown(void) {
    Console& c = con();
    kelwindow_flush();
    if (c.pending && !c.pending->added) emit(c, c.pending);
    c.pending = nullptr;
    if (c.qelem) qelem_free(c.qelem);
    c.qelem = nullptr;
    c.started = false;
    if (s_kelwindow) {
        if (gensym("__kelwindow__")->s_thing == &s_kelwindow->ob) gensym("__kelwindow__")->s_thing = nullptr;
        object_free(s_kelwindow);
        s_kelwindow = nullptr;
    }
}

KEL_API t_object* kelwindow_get(void) { return s_kelwindow ? &s_kelwindow->ob : nullptr; }
KEL_API long kelwindow_rowcount(void) { return (long)con().rows.size(); }
KEL_API t_postrow* kelwindow_row(long index) {
    Console& c = con();
    return index >= 0 && index < (long)c.rows.size() ? c.rows[index] : nullptr;
}
KEL_API void kelwindow_clear(void) {
    Console& c = con();
    // A pending row that was shown is in the list too; it goes with it.
    for (t_postrow* r : c.rows) row_free(r);
    if (c.pending && !c.pending->added) row_free(c.pending);
    c.rows.clear();
    c.pending = nullptr;
    c.issuecount.store(0);
    notify("kelwindow_updated", nullptr);
    notify("clear", s_zero_pair);
}
static void* clear_deferred(void*, t_symbol*, long, t_atom*) {
    kelwindow_clear();
    return nullptr;
}
KEL_API void kelwindowcontroller_clearall(void) { defer(nullptr, (method)clear_deferred, nullptr, 0, nullptr); }
KEL_API void kelwindow_setrowlistener(t_console_rowlistener fn) { con().listener = fn; }
KEL_API long kelwindow_setqueuesize(long size) {
    if (size < kDefaultQueueSize) return -1;
    Console& c = con();
    std::lock_guard<std::mutex> g(c.lock);
    if ((long)c.ring.size() == size) return 0;
    // Rows still waiting are dropped with the old ring.
    long h = c.head.load(), t = c.tail.load(), cap = (long)c.ring.size();
    for (; h != t; h = (h + 1) % cap) row_free(c.ring[h]);
    c.ring.assign(size, nullptr);
    c.head.store(0);
    c.tail.store(0);
    return 0;
}
