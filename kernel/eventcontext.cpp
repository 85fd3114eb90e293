/*
 * Keeps a per-thread stack of event contexts and a per-thread stack of open user gestures.
 * Beginning a context takes a record from a shared, locked pool and puts it on top of the calling
 * thread's stack; ending one pops it and recycles it, so begin and end must pair up on the same
 * thread. The ec_next field links free records while they are in the pool and enclosing contexts
 * while they are open. Gestures nest in the same way, but subscribers hear only of the outermost
 * one on a thread.
 */
#include "kernel/kel_eventcontext.h"
#include "kernel/kernel_impl.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// The pool: records are handed out from a free list; when it is empty a record is
// allocated and later freed instead of going back.
struct Pool {
    std::mutex lock;
    t_eventcontext records[EVENTCONTEXT_POOLSIZE];
    t_eventcontext* free_list = nullptr;

    Pool() { reset(); }
    void reset() {
        free_list = nullptr;
        for (int i = EVENTCONTEXT_POOLSIZE - 1; i >= 0; --i) {
            records[i] = {};
            records[i].ec_pooled = 1;
            records[i].ec_next = free_list;
            free_list = &records[i];
        }
    }
};

Pool& pool() {
    static Pool* p = new Pool;   // lives until the process ends: threads may still end contexts at exit
    return *p;
}

std::atomic<t_atom_long> g_serial{0};
thread_local t_eventcontext* t_current = nullptr;
thread_local std::vector<long> t_gestures;

t_eventcontext* take_record() {
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        if (t_eventcontext* r = p.free_list) {
            p.free_list = r->ec_next;
            return r;
        }
    }
    // The zeroed memory leaves ec_pooled at 0, which is how give_back knows to free this record
    // instead of listing it.
    auto* r = static_cast<t_eventcontext*>(std::calloc(1, sizeof(t_eventcontext)));
    return r;
}

void give_back(t_eventcontext* r) {
    if (!r) return;
    if (!r->ec_pooled) {
        std::free(r);
        return;
    }
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    *r = {};
    // The wipe above cleared the mark; without it the next give_back would pass an address inside
    // the pool to free.
    r->ec_pooled = 1;
    r->ec_next = p.free_list;
    p.free_list = r;
}

} // namespace

t_eventcontext* eventcontext_begin(long type, long value, void* data, t_object* subject) {
    t_eventcontext* r = take_record();
    if (!r) return nullptr;
    long pooled = r->ec_pooled;
    r->ec_type = type;
    r->ec_value = value;
    r->ec_data = data;
    r->ec_object = subject;
    // fetch_add returns the old value, so the first context gets serial 1.
    r->ec_serial = g_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    r->ec_pooled = pooled;
    r->ec_next = t_current;
    t_current = r;
    return r;
}

t_eventcontext* eventcontext_end(void) {
    t_eventcontext* r = t_current;
    if (!r) return nullptr;
    // Read before give_back, which frees the record or reuses ec_next for the free list.
    t_current = r->ec_next;
    give_back(r);
    return nullptr;
}

t_eventcontext* eventcontext_get(void) { return t_current; }

void eventcontext_set(t_eventcontext* ctx) { t_current = ctx; }

// Relinks every pooled record as free, even one still in use, so it must run while no contexts are
// open.
void eventcontext_startup(void) {
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    p.reset();
    t_current = nullptr;
}

namespace {
// Told of each outermost gesture: "usergesture" with 1 and the kind as it begins, 0 as it ends.
std::mutex s_subscribers_lock;
std::vector<t_object*> s_subscribers;
std::atomic<size_t> s_subscriber_count{0};   // read without the lock by every gesture

// Calls the methods from a copy with the lock released, since a method that subscribes or frees an
// object takes the same non-recursive lock.
void tell_subscribers(long begin, long kind) {
    std::vector<t_object*> who;
    {
        std::lock_guard<std::mutex> g(s_subscribers_lock);
        who = s_subscribers;
    }
    for (t_object* x : who) {
        {
            std::lock_guard<std::mutex> g(s_subscribers_lock);
            // An earlier subscriber's method may have removed this one since the copy was made.
            if (std::find(s_subscribers.begin(), s_subscribers.end(), x) == s_subscribers.end()) continue;
        }
        if (method m = zgetfn(x, gensym("usergesture")))
            reinterpret_cast<void* (*)(t_object*, long, long)>(m)(x, begin, kind);
    }
}
} // namespace

void usergesture_add_rovi_undo_subscriber(t_object* x) {
    if (!x || !object_valid(x)) return;
    std::lock_guard<std::mutex> g(s_subscribers_lock);
    if (std::find(s_subscribers.begin(), s_subscribers.end(), x) == s_subscribers.end()) s_subscribers.push_back(x);
    s_subscriber_count.store(s_subscribers.size());
    object_class(x)->c_registered.store(true, std::memory_order_relaxed);   // forgotten when freed
}

namespace kel {
bool usergesture_subscriber_has(t_object* x) {
    std::lock_guard<std::mutex> g(s_subscribers_lock);
    return std::find(s_subscribers.begin(), s_subscribers.end(), x) != s_subscribers.end();
}
void usergesture_subscriber_freeing(t_object* x) {
    std::lock_guard<std::mutex> g(s_subscribers_lock);
    s_subscribers.erase(std::remove(s_subscribers.begin(), s_subscribers.end(), x), s_subscribers.end());
    s_subscriber_count.store(s_subscribers.size());
}
} // namespace kel

void usergesture_begin(long kind) {
    t_gestures.push_back(kind);
    if (t_gestures.size() == 1 && s_subscriber_count.load()) tell_subscribers(1, kind);
}

long usergesture_isopen(long kind) {
    for (long k : t_gestures)
        if (k == kind) return 1;
    return 0;
}

void usergesture_end(void) {
    if (t_gestures.empty()) return;
    long kind = t_gestures.back();
    t_gestures.pop_back();
    // The last kind popped is the first pushed: begin 1, begin 2, end, end sends 1 with kind 1,
    // then 0 with kind 1, and nothing for kind 2.
    if (t_gestures.empty() && s_subscriber_count.load()) tell_subscribers(0, kind);
}
