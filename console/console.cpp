// Posting pipeline: rows are made on the posting thread, queued, and moved into the
// console's list on the main thread in chunks.
#include "console/kel_console.h"
#include "console/kel_controller.h"
#include "console/kel_reveal.h"
#include "console/kel_wiretap.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_hooks.h"
#include "kernel/kel_obex.h"
#include "kernel/object_alloc.h"
#include "kernel/kel_post.h"
#include "objects/kel_objects_hooks.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "ui/widgets/interface/kel_ui_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// Queue capacity and dequeue chunk; the console's preferences change them.
__attribute__((visibility("default"))) int32_t s_kelwindow_queuesize = 10000;
__attribute__((visibility("default"))) int32_t s_kelwindow_dequeuesize = 128;

namespace {

constexpr long kDefaultQueueSize = 10000;

// The hand-over between posting threads and the main thread: an index manager over
// capacity slots that keeps one slot free, so at most capacity - 1 rows wait. The engine
// links no toolkit, so the index manager and the writers' lock are its own.
struct Postqueue {
    using CriticalSection = std::mutex;
    struct AbstractFifo {
        long size = 0;
        std::atomic<long> start{0}, end{0};
        long free_space() const {
            long s = start.load(std::memory_order_acquire), e = end.load(std::memory_order_relaxed);
            return e >= s ? size - (e - s) - 1 : s - e - 1;
        }
        long ready() const {
            long s = start.load(std::memory_order_relaxed), e = end.load(std::memory_order_acquire);
            return e >= s ? e - s : size - (s - e);
        }
        void reset(long n) {
            size = n;
            start.store(0);
            end.store(0);
        }
    };
    AbstractFifo fifo;
    CriticalSection lock;             // writers and resizing
    // Only slots between start and end are read, each written first. Made at the first post:
    // an idle run's heap then holds no 80 KB it never uses (the heap's first stretch is
    // written whole at start-up).
    std::unique_ptr<t_postrow*[]> buffer;
    int32_t capacity = 0;

    explicit Postqueue(long n) { resize(n); }
    // 1 when fewer than n rows fitted (those that did not are the caller's), else 0.
    long enqueue(t_postrow** rows, long n, long* taken) {
        std::lock_guard<CriticalSection> g(lock);
        if (!buffer) buffer.reset(new (std::nothrow) t_postrow*[(size_t)capacity]);
        long k = buffer ? std::min(n, fifo.free_space()) : 0;
        long e = fifo.end.load(std::memory_order_relaxed);
        for (long i = 0; i < k; ++i) buffer[(size_t)((e + i) % fifo.size)] = rows[i];
        fifo.end.store((e + k) % fifo.size, std::memory_order_release);
        if (taken) *taken = k;
        return k < n ? 1 : 0;
    }
    // The main thread is the only reader: no lock.
    long dequeue(t_postrow** out, long n) {
        long k = std::min(n, fifo.ready());
        long s = fifo.start.load(std::memory_order_relaxed);
        for (long i = 0; i < k; ++i) out[i] = buffer[(size_t)((s + i) % fifo.size)];
        fifo.start.store((s + k) % fifo.size, std::memory_order_release);
        return k;
    }
    bool empty() const { return fifo.ready() == 0; }
    // Rows still waiting are discarded.
    void resize(long n) {
        std::lock_guard<CriticalSection> g(lock);
        if (n == capacity) return;
        long s = fifo.start.load(), r = fifo.ready();
        for (long i = 0; i < r; ++i) postrow_free(buffer[(size_t)((s + i) % fifo.size)]);
        fifo.reset(n);
        capacity = (int32_t)n;
        buffer.reset();
    }
    static void postrow_free(t_postrow* r);
};

// The console object and the data it keeps for the whole process. Rows posted before
// the object exists wait in the queue.
struct t_kelwindow {
    t_object ob;
    t_object* loop;
};

struct Console {
    std::vector<t_postrow*> rows;    // main thread only
    Postqueue queue{kDefaultQueueSize};
    t_sysqelem* sysqelem = nullptr;
    t_qelem* qelem = nullptr;
    t_qelem* pvqelem = nullptr;
    std::atomic<bool> overflowed{false};
    t_object* overflowobj = nullptr;
    t_postrow* pending = nullptr;
    std::unordered_map<t_symbol*, long> classes;     // class name -> rows of that class
    std::unordered_map<t_object*, long> patchers;    // named patchers that have posted
    std::unordered_map<t_object*, long> objects;     // objects that have posted
    std::atomic<long long> issuecount{0};
    long lastrowcount = 0;
    long long lastissuecount = 0;
    t_atom_long news = 0;   // the news told the views and not yet seen: 0, 1 or -1 (with errors)
    t_console_rowlistener listener = nullptr;
};
Console& con() {
    static Console* c = new Console;   // lives for the process: posts may come during exit
    return *c;
}

// Rows name their poster by address. Counting the rows of each poster lets the
// kernel's freeing path pass over objects that never posted with one look-up, and
// lets the console forget a poster before its memory goes (any thread posts).
struct Posters {
    std::mutex lock;
    std::unordered_map<t_object*, long> rows;
    std::atomic<long> count{0};
    void add(t_object* o) {
        if (!o) return;
        std::lock_guard<std::mutex> g(lock);
        rows[o]++;
        count.store((long)rows.size(), std::memory_order_release);
    }
    void remove(t_object* o) {
        if (!o) return;
        std::lock_guard<std::mutex> g(lock);
        auto it = rows.find(o);
        if (it != rows.end() && --it->second <= 0) rows.erase(it);
        count.store((long)rows.size(), std::memory_order_release);
    }
    // Answers whether rows named o; they are no longer counted.
    bool take(t_object* o) {
        if (count.load(std::memory_order_acquire) == 0) return false;
        std::lock_guard<std::mutex> g(lock);
        bool had = rows.erase(o) > 0;
        count.store((long)rows.size(), std::memory_order_release);
        return had;
    }
};
Posters& posters() {
    static Posters* p = new Posters;   // as the console: posts may come during exit
    return *p;
}

t_class* s_kelwindow_class = nullptr;
// Set once on the main thread after its queue elements; posting threads read it.
std::atomic<t_kelwindow*> s_kelwindow_instance{nullptr};
t_kelwindow* instance() { return s_kelwindow_instance.load(std::memory_order_acquire); }
t_atom_long s_zero_pair[2] = {0, 0};

void Postqueue::postrow_free(t_postrow* r) {
    if (!r) return;
    posters().remove(r->obj);
    delete[] r->text;
    delete r;
}
void postrow_free(t_postrow* r) { Postqueue::postrow_free(r); }

void postrow_appendtext(t_postrow* p, const t_postrow* r) {
    std::string s = p->text;
    if (!s.empty()) s += "\n";
    s += r->text;
    delete[] p->text;
    p->text = new char[s.size() + 1];
    std::memcpy(p->text, s.c_str(), s.size() + 1);
}

t_postrow* postrow_new(t_object* obj, long kind, long flags, const char* text, t_atom_long badge) {
    auto* r = new t_postrow{};
    r->obj = obj;
    kel_object_watch(obj);   // the row forgets it when it is freed
    posters().add(obj);
    r->refname = postrow_refname(obj);
    size_t n = text ? std::strlen(text) : 0;
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) --n;
    r->text = new char[n + 1];
    if (n) std::memcpy(r->text, text, n);
    r->text[n] = 0;
    r->kind = (char)kind;
    r->flags = (char)flags;
    r->badge = badge;
    t_kelwindow* kw = instance();
    r->loop = kw ? kw->loop : nullptr;
    kel_object_watch(r->loop);
    clock_getftime(&r->time);
    r->classname = obj && object_valid(obj) ? object_classname(obj) : nullptr;
    return r;
}

// The kernel's freeing hook: rows of a freed object keep their name, class and text
// but no longer its address, so nothing reads the freed memory (an address used again
// by a new object must not make old rows its own either).
void console_purge(t_object* x) {
    Console& c = con();
    t_kelwindow* kw = instance();
    bool loop = kw && kw->loop == x;
    if (loop) kw->loop = nullptr;
    if (!posters().take(x) && !loop) {
        // Its rows may have gone first (cleared, deleted) while the index still names it.
        if (!c.objects.empty()) c.objects.erase(x);
        return;
    }
    auto forget = [x](t_postrow* r) {
        if (!r) return;
        if (r->obj == x) r->obj = nullptr;
        if (r->loop == x) r->loop = nullptr;
    };
    forget(c.pending);
    for (t_postrow* r : c.rows) forget(r);
    {
        std::lock_guard<Postqueue::CriticalSection> g(c.queue.lock);
        long s = c.queue.fifo.start.load(), n = c.queue.fifo.ready();
        for (long i = 0; i < n; ++i) forget(c.queue.buffer[(size_t)((s + i) % c.queue.fifo.size)]);
    }
    c.objects.erase(x);
    c.patchers.erase(x);
    if (c.overflowobj == x) c.overflowobj = nullptr;
}

void notify(const char* what, void* data) {
    if (t_kelwindow* kw = instance()) object_notify(kw, gensym(what), data);
}

// Indexes for the console's filters: rows by class, patchers and objects that posted.
void kelwindow_hash(Console& c, t_postrow* r) {
    // Counted by class even when the poster went first: deleting the row uncounts it.
    if (!r->classname) return;
    c.classes[r->classname]++;
    if (!r->obj || !object_valid(r->obj)) return;
    t_object* p = object_patcher(r->obj);
    if (p && object_valid(p)) {
        t_symbol* name = object_attr_getsym(p, gensym("name"));
        if (name && name != gensym("") && !c.patchers.count(p)) {
            if (t_kelwindow* kw = instance()) object_attach_byptr_register(kw, p, gensym("nobox"));
            kel_object_watch(p);
            c.patchers[p] = 1;
        }
    }
    c.objects[r->obj] = 1;
}
void kelwindow_unhash(Console& c, t_postrow* r) {
    if (!r->classname) return;
    auto it = c.classes.find(r->classname);
    if (it != c.classes.end() && --it->second <= 0) c.classes.erase(it);
}

void append(Console& c, t_postrow* r) {
    c.rows.push_back(r);
    kelwindow_hash(c, r);
    if (c.listener) c.listener(r);
}

// Answers whether any row was appended.
bool kelwindow_addrows(Console& c, t_postrow** rows, long n) {
    bool added = false;
    for (long i = 0; i < n; ++i) {
        t_postrow* r = rows[i];
        if (!r) continue;
        t_postrow* p = c.pending;
        const char flags = r->flags;   // r may be merged and freed below
        bool finish = false;
        if (flags & POSTROW_LINE) {
            if (!p) {
                append(c, r);
                added = true;
                continue;
            }
            finish = true;
        } else if ((flags & POSTROW_BREAK) && p && p->obj != r->obj) {
            finish = true;
        }
        if (finish) {
            postrow_appendtext(p, r);
            postrow_free(r);
            if (!p->added) {
                append(c, p);
                added = true;
            }
            c.pending = nullptr;
            continue;
        }
        if (flags & POSTROW_PARTIAL) {
            if (p) {
                postrow_appendtext(p, r);
                postrow_free(r);
            } else {
                c.pending = r;
            }
        } else if ((flags & POSTROW_SHOW) && p) {
            // Only "show now": its text, if any, still belongs to the pending row.
            if (r->text[0]) postrow_appendtext(p, r);
            postrow_free(r);
        } else {
            append(c, r);   // nothing to join: the row stands alone
            added = true;
            continue;
        }
        if ((flags & POSTROW_SHOW) && c.pending && !c.pending->added) {
            c.pending->added = 1;
            append(c, c.pending);
            added = true;
        }
    }
    return added;
}

void* kelwindow_notifyoverflow(void*, t_symbol*, long, t_atom*) {
    Console& c = con();
    t_object* o = c.overflowobj;
    c.overflowobj = nullptr;
    const char* text = "Too many lines (more than %ld) were posted to the Kel Console at once; output truncated.";
    if (o && object_valid(o)) object_error_obtrusive(o, text, kDefaultQueueSize);
    else error(text, kDefaultQueueSize);
    c.overflowed.store(false);
    return nullptr;
}

void kelwindow_qset(Console& c) {
    if (!instance()) return;   // rows wait in the queue until the console object exists
    // While tracing holds the ordinary queue, the system queue still serves the console.
    if (g_kel_trace.load(std::memory_order_relaxed)) {
        if (c.sysqelem) sysqelem_set(c.sysqelem);
        return;
    }
    if (c.qelem) qelem_set(c.qelem);
    if (c.pvqelem) qelem_set(c.pvqelem);
}

// One chunk of waiting rows into the list; armed again while rows remain.
void* kelwindow_qfn(void*) {
    Console& c = con();
    std::vector<t_postrow*> chunk((size_t)std::max<int32_t>(s_kelwindow_dequeuesize, 1));
    long n = c.queue.dequeue(chunk.data(), (long)chunk.size());
    if (n == 0) return nullptr;
    if (kelwindow_addrows(c, chunk.data(), n)) notify("add", s_zero_pair);
    if (!c.queue.empty()) kelwindow_qset(c);
    return nullptr;
}

// Views light their console indicator (1) and its error state (-1) from this.
void* kelwindow_pvqfn(void*) {
    Console& c = con();
    if ((long)c.rows.size() == c.lastrowcount) return nullptr;
    c.lastrowcount = (long)c.rows.size();
    long long issues = c.issuecount.load();
    t_atom_long data = 1;
    if (issues != c.lastissuecount) {
        c.lastissuecount = issues;
        data = -1;
    }
    c.news = data == -1 || c.news == -1 ? -1 : 1;
    notify("kelwindow_updated", (void*)(intptr_t)data);
    return nullptr;
}

void sink(t_object* x, long kind, long flags, const char* text) { console_poststring(x, kind, flags, text); }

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
// The console window came to the front: the views drop their news badge.
void* kw_seen(t_kelwindow*) {
    con().news = 0;
    notify("kelwindow_updated", nullptr);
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
// An attached patcher that goes leaves the index of patchers.
void* kw_notify(t_kelwindow*, t_symbol*, t_symbol* msg, void* sender, void*) {
    if (msg == gensym("free")) con().patchers.erase((t_object*)sender);
    return nullptr;
}

t_kelwindow* kelwindow_new() {
    Console& c = con();
    auto* x = (t_kelwindow*)object_alloc(s_kelwindow_class);
    if (!x) return nullptr;
    c.qelem = qelem_new(nullptr, (method)kelwindow_qfn);
    c.pvqelem = qelem_new(nullptr, (method)kelwindow_pvqfn);
    c.sysqelem = sysqelem_new(nullptr, (method)kelwindow_qfn);
    object_register_unique(gensym("nobox"), symbol_unique(), x);
    return x;
}

} // namespace

KEL_API t_object* object_patcher(t_object* obj) {
    if (!obj || !object_valid(obj)) return nullptr;
    t_object* p = nullptr;
    if (object_obex_lookup(obj, gensym("#P"), &p) == 0 && p) return p;
    // A box: the patcher is the held object's.
    t_object* held = kel_hooks()->box_heldobject ? kel_hooks()->box_heldobject(obj) : nullptr;
    if (held && held != obj && object_obex_lookup(held, gensym("#P"), &p) == 0) return p;
    return nullptr;
}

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
    t_atom_long badge = 0;
    if (kind == 4) {
        // A watchpoint names the object that sent the watched message and its number.
        if (obj && object_valid(obj) && zgetfn(obj, gensym("info"))) {
            t_object* who = obj;
            object_method(obj, gensym("info"), &who, &badge);
            obj = who;
        }
        kind = 0;
    }
    if (kind >= 1 && kind <= 3) c.issuecount.fetch_add(1);
    t_postrow* r = postrow_new(obj, kind, flags, text, badge);
    long taken = 0;
    if (c.queue.enqueue(&r, 1, &taken) != 0) {
        postrow_free(r);
        bool expected = false;
        if (c.overflowed.compare_exchange_strong(expected, true)) {
            c.overflowobj = obj;
            defer_low(nullptr, (method)kelwindow_notifyoverflow, nullptr, 0, nullptr);
        }
    }
    kelwindow_qset(c);
}

KEL_API void kel_console_install(void) {
    kel_set_post_sink(sink);
    kel_hooks()->object_consolepurge = console_purge;
    console_install_hooks();
}

KEL_API void console_install_hooks(void) {
    // What the windows ask of the console: its window, its side bar, the views it tells of
    // new rows, the objects it reveals and the watchpoints it keeps.
    auto& ui = ui_hooks()->console;
    ui.attachview = kelwindow_attach;
    ui.detachview = kelwindow_detach;
    ui.show = kelwindow_show;
    ui.showstandalone = [] { kelwindowcontroller_showstandalone(); };
    ui.standalone = [] { return (t_object*)kelwindowcontroller_standalone(); };
    ui.drawerview = kelwindowcontroller_drawer;
    ui.wiretap_count = wiretap_count;
    ui.showobjects = object_show;
    ui.tinge = object_tinge;
    // And what the built-in objects ask: "print" shows its rows and the console window.
    objects_hooks()->console_showoutput = kelwindow_showoutput;
    objects_hooks()->console_show = [] { kelwindowcontroller_showstandalone(); };
}

KEL_API void kelwindow_initclass(void) {
    if (instance()) return;
    if (!s_kelwindow_class) {
        t_class* k = class_new("kelwindow", nullptr, nullptr, sizeof(t_kelwindow), nullptr, 0);
        class_addmethod(k, (method)kw_notify, "notify", A_CANT, 0);
        class_addmethod(k, (method)kw_getsize, "getsize", A_CANT, 0);
        class_addmethod(k, (method)kw_getdata, "getdata", A_CANT, 0);
        class_addmethod(k, (method)kw_clear, "clear", A_CANT, 0);
        class_addmethod(k, (method)kw_seen, "seen", A_CANT, 0);
        class_addmethod(k, (method)kw_getalltext, "getalltext", A_CANT, 0);
        class_addattr(k, attr_offset_new("loop", gensym("object"), 0, nullptr, nullptr, offsetof(t_kelwindow, loop)));
        class_register(gensym("nobox"), k);
        s_kelwindow_class = k;
        gensym("now");
        gensym("kelwindow_updated");
        gensym("kelwindow_posttext");
    }
    t_kelwindow* kw = kelwindow_new();
    if (!kw) return;
    gensym("__kelwindow__")->s_thing = &kw->ob;
    s_kelwindow_instance.store(kw, std::memory_order_release);
    if (!con().queue.empty()) kelwindow_qset(con());
    kelwindowcontroller_initclass();
}

KEL_API void kelwindow_flush(void) {
    Console& c = con();
    std::vector<t_postrow*> chunk((size_t)std::max<int32_t>(s_kelwindow_dequeuesize, 1));
    bool added = false;
    for (;;) {
        long n = c.queue.dequeue(chunk.data(), (long)chunk.size());
        if (n == 0) break;
        if (kelwindow_addrows(c, chunk.data(), n)) added = true;
    }
    if (added) notify("add", s_zero_pair);
}

KEL_API void kelwindow_shutdown(void) {
    Console& c = con();
    kelwindow_flush();
    if (c.pending && !c.pending->added) append(c, c.pending);
    c.pending = nullptr;
    t_kelwindow* kw = s_kelwindow_instance.exchange(nullptr);   // posts from now on only queue
    if (c.qelem) qelem_free(c.qelem);
    if (c.pvqelem) qelem_free(c.pvqelem);
    if (c.sysqelem) sysqelem_free(c.sysqelem);
    c.qelem = c.pvqelem = nullptr;
    c.sysqelem = nullptr;
    if (kw) {
        if (gensym("__kelwindow__")->s_thing == &kw->ob) gensym("__kelwindow__")->s_thing = nullptr;
        for (auto& kv : c.patchers)
            if (object_valid(kv.first)) object_detach_byptr(kw, kv.first);
        c.patchers.clear();
        object_free(kw);
    }
}

KEL_API t_object* kelwindow_get(void) {
    t_kelwindow* kw = instance();
    return kw ? &kw->ob : nullptr;
}
KEL_API long kelwindow_rowcount(void) { return (long)con().rows.size(); }
KEL_API t_postrow* kelwindow_row(long index) {
    Console& c = con();
    return index >= 0 && index < (long)c.rows.size() ? c.rows[index] : nullptr;
}
KEL_API long kelwindow_classcount(t_symbol* classname) {
    Console& c = con();
    auto it = c.classes.find(classname);
    return it == c.classes.end() ? 0 : it->second;
}
namespace {
std::string name_of(t_object* o) {
    t_symbol* n = o && object_classname(o) == gensym("jpatcher") ? jpatcher_get_name((t_jpatcher*)o) : nullptr;
    return n ? n->s_name : (o ? object_classname(o)->s_name : "");
}
template <class M> std::vector<t_object*> by_name(const M& m) {
    std::vector<t_object*> v;
    for (auto& kv : m) v.push_back(kv.first);
    std::stable_sort(v.begin(), v.end(), [](t_object* a, t_object* b) { return name_of(a) < name_of(b); });
    return v;
}
} // namespace
std::vector<t_symbol*> kelwindow_classlist() {
    std::vector<t_symbol*> v;
    for (auto& kv : con().classes) v.push_back(kv.first);
    std::sort(v.begin(), v.end(), [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    return v;
}
std::vector<t_object*> kelwindow_patcherlist() { return by_name(con().patchers); }
std::vector<t_object*> kelwindow_objectlist() { return by_name(con().objects); }

KEL_API long kelwindow_haspatcher(t_object* patcher) { return con().patchers.count(patcher) ? 1 : 0; }
KEL_API long kelwindow_hasobject(t_object* obj) { return con().objects.count(obj) ? 1 : 0; }

KEL_API void kelwindow_clear(void) {
    Console& c = con();
    // A pending row that was shown is in the list too; it goes with it.
    for (t_postrow* r : c.rows) postrow_free(r);
    if (c.pending && !c.pending->added) postrow_free(c.pending);
    c.rows.clear();
    c.classes.clear();
    c.pending = nullptr;
    c.issuecount.store(0);
    c.lastrowcount = 0;
    c.lastissuecount = 0;
    c.news = 0;
    notify("kelwindow_updated", nullptr);
    notify("clear", s_zero_pair);
}
KEL_API void kelwindow_delete(long count, t_postrow** rows) {
    Console& c = con();
    for (long i = 0; i < count; ++i) {
        t_postrow* r = rows ? rows[i] : nullptr;
        auto it = std::find(c.rows.begin(), c.rows.end(), r);
        if (!r || it == c.rows.end()) continue;
        c.rows.erase(it);
        kelwindow_unhash(c, r);
        if (c.pending == r) c.pending = nullptr;
        postrow_free(r);
    }
    notify("clear", s_zero_pair);
}
// A view shown while news waits unseen (a window opened after an error) hears it at once.
KEL_API void kelwindow_attach(t_object* view) {
    t_kelwindow* kw = instance();
    if (!view || !kw) return;
    object_attach_byptr(view, kw);
    typedef void* (*t_notify)(t_object*, t_symbol*, t_symbol*, void*, void*);
    if (t_atom_long news = con().news; news)
        if (method m = zgetfn(view, gensym("notify")))
            ((t_notify)m)(view, gensym("nobox"), gensym("kelwindow_updated"), kw, (void*)(intptr_t)news);
}
KEL_API void kelwindow_detach(t_object* view) {
    if (t_kelwindow* kw = instance(); view && kw) object_detach_byptr(view, kw);
}
static void* clear_deferred(void*, t_symbol*, long, t_atom*) {
    kelwindow_clear();
    return nullptr;
}
KEL_API void kelwindowcontroller_clearall(void) { defer(nullptr, (method)clear_deferred, nullptr, 0, nullptr); }
KEL_API void kelwindow_setrowlistener(t_console_rowlistener fn) { con().listener = fn; }
KEL_API long kelwindow_setqueuesize(long size) {
    if (size < kDefaultQueueSize || size > INT32_MAX) return -1;
    con().queue.resize(size);
    s_kelwindow_queuesize = (int32_t)size;
    return 0;
}
