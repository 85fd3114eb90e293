/*
 * Ties a name to one main object through the symbol's s_thing, and passes messages sent to that
 * name on to the outlets registered with it and with its peers, one peer per scheduler. The
 * through_scheduler_ functions build a Message and hand it to send, which emits it directly or
 * queues a copy for another scheduler. A queued copy is run by through_delivery_run and released
 * by through_delivery_free. References tie lifetimes together: a peer holds its main object, and
 * an outlet added for a scheduler holds its peer. Where both are needed, s_bind_lock is taken
 * before an Impl's lock.
 */
#include "kernel/kel_through.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "kernel/kel.h"

namespace {

// Both lists hold bare pointers that carry no reference. Peers take themselves out in
// release_peer, and whoever added an outlet has to remove it with through_rm before freeing it.
struct Impl {
    std::shared_mutex lock;              // guards peers and outlets
    std::vector<t_through*> peers;       // main through only
    std::vector<void*> outlets;          // added with through_add
};

// Set under s_class_lock once the class is complete and registered. A failed class_new leaves it
// null, so the next call tries again.
t_class* s_through_class = nullptr;
std::mutex s_class_lock;
// Binding and unbinding of names, and the transitions to and from zero references.
std::recursive_mutex s_bind_lock;

t_through_hooks s_hooks = {nullptr, nullptr};

Impl* impl(t_through* t) { return static_cast<Impl*>(t->t_impl); }

// With no hook installed any thread counts as the main one, and send then emits directly.
long is_main_thread() { return s_hooks.is_main_thread ? s_hooks.is_main_thread() : 1; }

void* through_construct(t_symbol* s);
void through_destroy(t_through* t);

// Messages sent to the object bound to a name (a message box's "; name ..." or code
// sending to the name's bound object) reach every receiver of the name. The sender's
// scheduler is not known here, so they are delivered at once.
void* through_m_bang(t_through* t);
void* through_m_int(t_through* t, t_atom_long n);
void* through_m_float(t_through* t, double f);
void* through_m_anything(t_through* t, t_symbol* s, long ac, t_atom* av);

t_class* through_class() {
    std::lock_guard<std::mutex> g(s_class_lock);
    if (!s_through_class) {
        t_class* c = class_new("through", (method)through_construct, (method)through_destroy,
                               (long)sizeof(t_through), (method)nullptr, A_DEFSYM, 0);
        if (!c) return nullptr;
        class_addmethod(c, (method)through_m_bang, "bang", 0);
        class_addmethod(c, (method)through_m_int, "int", A_LONG, 0);
        class_addmethod(c, (method)through_m_float, "float", A_FLOAT, 0);
        class_addmethod(c, (method)through_m_anything, "list", A_GIMME, 0);
        class_addmethod(c, (method)through_m_anything, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), c);
        s_through_class = c;
    }
    return s_through_class;
}

// The new object starts with one reference, which belongs to the caller. Binding the name or
// linking the peer is left to through_new and find_peer. A null main marks a main object.
t_through* alloc_through(t_symbol* name, void* sched, t_through* main) {
    t_class* c = through_class();
    if (!c) return nullptr;
    auto* t = static_cast<t_through*>(object_alloc(c));
    if (!t) return nullptr;
    t->t_name = name;
    t->t_sched = sched;
    t->t_main = main;
    t->t_refcount = 1;
    t->t_impl = new Impl;
    t->t_outlet = outlet_new(t, nullptr);
    return t;
}

void* through_construct(t_symbol* s) {
    // An object made through the class goes the same way as through_new, so it may be the one
    // already bound to the name, with one more reference.
    if (!s || !s->s_name || !*s->s_name) return nullptr;
    return through_new(s);
}

void through_destroy(t_through* t) {
    delete impl(t);
    t->t_impl = nullptr;
    sysmem_freeptr(t->t_av);
    t->t_av = nullptr;
    t->t_count = 0;
}

void retain(t_through* t) { __atomic_add_fetch(&t->t_refcount, 1, __ATOMIC_ACQ_REL); }

// Drops a reference that is not the last without taking the binding lock; false when
// it may be the last one, which only the locked path may drop.
bool release_fast(t_through* t) {
    // Swaps only while the count is above one. A failed exchange reloads cur, so the test is
    // repeated on the fresh value: 3 becomes 2 and returns true, while 1 is left as it is and
    // returns false.
    long cur = __atomic_load_n(&t->t_refcount, __ATOMIC_ACQUIRE);
    while (cur > 1)
        if (__atomic_compare_exchange_n(&t->t_refcount, &cur, cur - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

// Drops one reference of a peer; the last one unlinks it from its main through.
void release_peer(t_through* p) {
    if (release_fast(p)) return;
    std::lock_guard<std::recursive_mutex> g(s_bind_lock);
    // Another thread may have taken a reference between the fast attempt and the lock, so the
    // result of this decrement decides, not the earlier reading.
    if (__atomic_sub_fetch(&p->t_refcount, 1, __ATOMIC_ACQ_REL) > 0) return;
    if (t_through* m = p->t_main) {
        if (Impl* mi = impl(m)) {
            // The lock ends with this block, before the main object is detached, because that may
            // free the main object along with this very mutex.
            std::unique_lock<std::shared_mutex> w(mi->lock);
            mi->peers.erase(std::remove(mi->peers.begin(), mi->peers.end(), p), mi->peers.end());
        }
        // May lock s_bind_lock a second time on this thread when it drops the main object's last
        // reference, which is why that mutex is recursive.
        through_detach(m);   // a peer holds its main through
    }
    object_free(p);
}

t_through* find_peer(t_through* t, void* sched, bool create) {
    Impl* ti = impl(t);
    {
        // Looks under the shared lock first, so finding an existing peer doesn't hold up other
        // readers. t must be a main object, since peers keep no peers of their own.
        std::shared_lock<std::shared_mutex> r(ti->lock);
        for (t_through* p : ti->peers)
            if (p->t_sched == sched) return p;
    }
    if (!create) return nullptr;
    std::lock_guard<std::recursive_mutex> g(s_bind_lock);
    std::unique_lock<std::shared_mutex> w(ti->lock);
    // Searched again under the exclusive lock, because another thread may have added the peer
    // since the first look. Without this a scheduler could get two peers.
    for (t_through* p : ti->peers)
        if (p->t_sched == sched) return p;
    t_through* p = alloc_through(t->t_name, sched, t);
    if (!p) return nullptr;
    // alloc_through counts one reference for its caller, but this function hands out none.
    // through_add takes the first one.
    p->t_refcount = 0;   // the caller's reference follows
    // Pairs with the through_detach in release_peer.
    retain(t);
    ti->peers.push_back(p);
    return p;
}

// One message, copied when it must wait for another scheduler.
enum class Kind { bang, i, f, list, anything };

// av points to the sender's atoms and is good only while send runs. In a queued delivery it is a
// block made by copy_message.
struct Message {
    Kind kind;
    t_atom_long n = 0;
    double f = 0;
    t_symbol* s = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
};

void emit_outlet(void* o, const Message& m) {
    // Outlets take a 16-bit count. A plain cast would turn 40000 atoms into -25536, so longer
    // lists are cut at 32767.
    short ac = (short)std::min<long>(m.ac, 32767);
    switch (m.kind) {
    case Kind::bang: outlet_bang(o); break;
    case Kind::i: outlet_int(o, m.n); break;
    case Kind::f: outlet_float(o, m.f); break;
    case Kind::list: outlet_list(o, m.s, ac, m.av); break;
    case Kind::anything: outlet_anything(o, m.s, ac, m.av); break;
    }
}

bool still_added(Impl* ti, void* o) {
    std::shared_lock<std::shared_mutex> r(ti->lock);
    // Compares addresses only and never looks into o, which may have been freed by now.
    return std::find(ti->outlets.begin(), ti->outlets.end(), o) != ti->outlets.end();
}

void emit_one(t_through* t, const Message& m) {
    std::vector<void*> extra;
    Impl* ti = impl(t);
    if (ti) {
        std::shared_lock<std::shared_mutex> r(ti->lock);
        // A copy is taken so that no lock is held while outlets run. A receiver may call
        // through_add or through_rm, which need the exclusive lock and would wait forever.
        extra = ti->outlets;
    }
    emit_outlet(t->t_outlet, m);
    // A receiver reached earlier may free another one (which removes its outlet first).
    for (void* o : extra)
        if (still_added(ti, o)) emit_outlet(o, m);
}

// Shared by the deliveries queued from one send, and freed by whichever release brings the count
// to zero.
struct Pending {
    long count = 1;   // one for the sender until it has queued everything
    t_through_done done = nullptr;
    void* arg = nullptr;
};

void pending_release(Pending* p) {
    if (!p) return;
    // With one queued delivery the count goes from 1 to 2. The sender's release makes it 1, and
    // the delivery's makes it 0, so done runs on the thread that finishes last.
    if (__atomic_sub_fetch(&p->count, 1, __ATOMIC_ACQ_REL) == 0) {
        if (p->done) p->done(p->arg);
        delete p;
    }
}

} // namespace

// Owns a reference to its target, its copy of the atoms and one count of pending if there is one.
// through_delivery_free gives back all three.
struct _through_delivery {
    t_through* target;
    Message m;
    Pending* pending;
};

namespace {

Message copy_message(const Message& m) {
    Message c = m;
    if (m.ac > 0 && m.av) {
        // The sender's atoms may be gone by the time the delivery runs. If no memory is left, the
        // message still goes out, but without arguments.
        c.av = static_cast<t_atom*>(sysmem_newptr((long)(m.ac * sizeof(t_atom))));
        if (c.av) std::memcpy(c.av, m.av, m.ac * sizeof(t_atom));
        else c.ac = 0;
    } else {
        c.av = nullptr;
        c.ac = 0;
    }
    return c;
}

void send(t_through* t, void* source, t_object* device, long flags, const Message& m, Pending* pending) {
    if (!t || !object_valid(t)) return;
    // A peer is swapped for its main object, so sending to either one reaches the same receivers.
    t_through* main = t->t_main ? t->t_main : t;
    retain(main);   // receivers may release the name while it delivers
    // The main object's outlets run at once on the calling thread, whatever the scheduler. The
    // peer list is read afterwards and so includes peers that these receivers have just added.
    emit_one(main, m);
    std::vector<t_through*> peers;
    if (Impl* mi = impl(main)) {
        std::shared_lock<std::shared_mutex> r(mi->lock);
        peers = mi->peers;
        for (t_through* p : peers) retain(p);
    }
    bool main_thread = is_main_thread() != 0;
    for (t_through* p : peers) {
        void* target = p->t_sched;
        // Emits directly on the main thread, when the sender's scheduler is unknown or the same as
        // the peer's, or when there is no queue hook. Otherwise the message is queued, or left out
        // for this peer if THROUGH_FLAG_DROP_CROSS is set.
        if (main_thread || !source || !target || source == target || !s_hooks.queue) {
            emit_one(p, m);
        } else if (!(flags & THROUGH_FLAG_DROP_CROSS)) {
            auto* d = new t_through_delivery{p, copy_message(m), pending};
            // This reference belongs to the delivery, as the one from the list is dropped at the
            // end of the loop body. It and the pending count are taken before queue, since the
            // delivery might run and be freed before that call returns.
            retain(p);
            if (pending) __atomic_add_fetch(&pending->count, 1, __ATOMIC_ACQ_REL);
            s_hooks.queue(target, source, d);
        }
        release_peer(p);
    }
    if (device && object_valid(device)) {
        short ac = (short)std::min<long>(m.ac, 32767);
        // Lists and other messages keep their own selector and atoms. Bang, int and float carry
        // none, so they are spelled out here with one as storage for the single value.
        t_symbol* sel = m.s;
        t_atom one;
        t_atom* av = m.av;
        switch (m.kind) {
        case Kind::bang: sel = gensym("bang"); ac = 0; av = nullptr; break;
        case Kind::i: sel = gensym("int"); atom_setlong(&one, m.n); ac = 1; av = &one; break;
        case Kind::f: sel = gensym("float"); atom_setfloat(&one, m.f); ac = 1; av = &one; break;
        default: break;
        }
        // The device hears of the send once, after the receivers, however many there were.
        object_method_imp(device, gensym("handlesend"), main->t_name, sel, (void*)(t_atom_long)ac, av, nullptr,
                          nullptr, nullptr, nullptr);
    }
    // Gives back the reference taken at the start and may free the main object, so nothing may use
    // it after this.
    through_detach(main);
}

Message from_selector(t_symbol* s, long ac, t_atom* av) {
    Message m{};
    if (!s || s == gensym("bang")) {
        // With no selector, arguments make it a list and none make it a bang. A named bang drops
        // its arguments.
        m.kind = (!s && ac > 0) ? Kind::list : Kind::bang;
        m.s = gensym("list");
    } else if (s == gensym("int") && ac >= 1) {
        m.kind = Kind::i;
        m.n = atom_getlong(av);
    } else if (s == gensym("float") && ac >= 1) {
        m.kind = Kind::f;
        m.f = atom_getfloat(av);
    } else if (s == gensym("list")) {
        m.kind = Kind::list;
        m.s = s;
    } else {
        m.kind = Kind::anything;
        m.s = s;
    }
    if (m.kind == Kind::list || m.kind == Kind::anything) {
        m.ac = ac > 0 ? ac : 0;
        m.av = av;
    }
    return m;
}


void* through_m_bang(t_through* t) {
    // The null scheduler marks the sender as unknown, which makes send emit to the peers directly.
    through_scheduler_bang(t, nullptr, nullptr, 0);
    return nullptr;
}

void* through_m_int(t_through* t, t_atom_long n) {
    through_scheduler_int(t, nullptr, nullptr, 0, n);
    return nullptr;
}

void* through_m_float(t_through* t, double f) {
    through_scheduler_float(t, nullptr, nullptr, 0, f);
    return nullptr;
}

void* through_m_anything(t_through* t, t_symbol* s, long ac, t_atom* av) {
    through_scheduler_anything(t, nullptr, nullptr, 0, s, ac, av);
    return nullptr;
}

} // namespace

void through_initclass(void) { through_class(); }

t_through* through_new(t_symbol* name) {
    if (!name) return nullptr;
    t_class* c = through_class();
    if (!c) return nullptr;
    // Held from the lookup to the binding, so two threads asking for the same new name get one
    // object between them.
    std::lock_guard<std::recursive_mutex> g(s_bind_lock);
    void* bound = name->s_thing;
    if (bound) {
        // The name may be bound to an object of another kind, so validity and class are checked
        // before the cast. Each successful call needs one through_detach to match it.
        if (object_valid(bound) && object_class(bound) == c) {
            auto* t = static_cast<t_through*>(bound);
            retain(t);
            return t;
        }
        error("%s: already exists", name->s_name);
        return nullptr;
    }
    t_through* t = alloc_through(name, nullptr, nullptr);
    if (!t) return nullptr;
    name->s_thing = t;
    return t;
}

void through_detach(t_through* t) {
    if (!t) return;
    // Peers have to be unlinked from their main object as well, so they take their own path.
    if (t->t_main) {
        release_peer(t);
        return;
    }
    if (release_fast(t)) return;
    std::lock_guard<std::recursive_mutex> g(s_bind_lock);
    if (__atomic_sub_fetch(&t->t_refcount, 1, __ATOMIC_ACQ_REL) > 0) return;
    // Cleared before the object is freed and under the same lock as through_new, so a waiting
    // caller finds the name free and makes a new object. A name since bound to something else is
    // left alone.
    if (t->t_name && t->t_name->s_thing == t) t->t_name->s_thing = nullptr;
    object_free(t);
}

t_atom* through_newdata(t_through* t, long count) {
    if (!t) return nullptr;
    long n = (short)count;   // the stored list is at most a 16-bit count long
    if (n < 0) n = 0;
    // The old list goes first, so pointers from earlier calls are no longer valid. The object owns
    // the new one and frees it in through_destroy.
    sysmem_freeptr(t->t_av);
    t->t_av = nullptr;
    t->t_count = 0;
    if (n == 0) return nullptr;
    t->t_av = static_cast<t_atom*>(sysmem_newptrclear((long)(n * sizeof(t_atom))));
    // The count is set only once there is memory, so a failed allocation leaves a null list with a
    // count of zero.
    if (t->t_av) t->t_count = n;
    return t->t_av;
}

void through_add(t_through* t, void* sched, void* outlet) {
    if (!t || !outlet) return;
    if (t->t_main) t = t->t_main;
    t_through* target = t;
    if (sched) {
        target = find_peer(t, sched, true);
        if (!target) return;
        // Each outlet added for a scheduler holds one reference to the peer, given back by
        // through_rm. Outlets without a scheduler sit on the main object and take none, so there
        // the caller relies on its own from through_new.
        retain(target);
    }
    Impl* ti = impl(target);
    std::unique_lock<std::shared_mutex> w(ti->lock);
    ti->outlets.push_back(outlet);
}

void through_rm(t_through* t, void* sched, void* outlet) {
    if (!t) return;
    if (t->t_main) t = t->t_main;
    // Looks without creating, so removing an outlet for an unknown scheduler does nothing.
    t_through* target = sched ? find_peer(t, sched, false) : t;
    if (!target) return;
    bool found = false;
    {
        Impl* ti = impl(target);
        std::unique_lock<std::shared_mutex> w(ti->lock);
        auto it = std::find(ti->outlets.begin(), ti->outlets.end(), outlet);
        if (it != ti->outlets.end()) {
            // Removes one entry only, so an outlet added twice has to be removed twice.
            ti->outlets.erase(it);
            found = true;
        }
    }
    // Only a removal that succeeded pays back a reference, or a stray call would drop one that
    // belongs to another outlet. It comes after the lock is let go because it may free the peer
    // and that lock with it.
    if (found && sched) release_peer(target);
}

t_through* through_findpeer(t_through* t, void* sched) {
    if (!t) return nullptr;
    if (t->t_main) t = t->t_main;
    if (!sched) return t;
    t_through* p = find_peer(t, sched, false);
    // Falls back to the main object when the scheduler has no peer. No reference is added for the
    // caller in either case.
    return p ? p : t;
}

void through_substmess(t_through* t, void** subst, t_symbol* s, long ac, t_atom* av) {
    if (!t || !s) return;
    std::vector<void*> added;
    Impl* ti = impl(t);
    if (ti) {
        std::shared_lock<std::shared_mutex> r(ti->lock);
        // Covers only the outlets of t itself. To reach those of a scheduler, pass the peer from
        // through_findpeer.
        added = ti->outlets;
    }
    outlet_substmess(t->t_outlet, subst, s, ac, av);
    // A receiver reached earlier may free another one (which removes its outlet first).
    for (void* o : added)
        if (still_added(ti, o)) outlet_substmess(o, subst, s, ac, av);
}

void through_scheduler_bang(t_through* t, void* sched, t_object* device, long flags) {
    Message m{};
    m.kind = Kind::bang;
    send(t, sched, device, flags, m, nullptr);
}

void through_scheduler_int(t_through* t, void* sched, t_object* device, long flags, t_atom_long n) {
    Message m{};
    m.kind = Kind::i;
    m.n = n;
    send(t, sched, device, flags, m, nullptr);
}

void through_scheduler_float(t_through* t, void* sched, t_object* device, long flags, double f) {
    Message m{};
    m.kind = Kind::f;
    m.f = f;
    send(t, sched, device, flags, m, nullptr);
}

void through_scheduler_list(t_through* t, void* sched, t_object* device, long flags, t_symbol* s, long ac, t_atom* av) {
    Message m{};
    m.kind = Kind::list;
    m.s = gensym("list");
    m.ac = ac > 0 ? ac : 0;
    m.av = av;
    send(t, sched, device, flags, m, nullptr);
}

void through_scheduler_anything(t_through* t, void* sched, t_object* device, long flags, t_symbol* s, long ac,
                                t_atom* av) {
    send(t, sched, device, flags, from_selector(s, ac, av), nullptr);
}

void through_scheduler_sendit(t_through* t, void* sched, t_object* handler, long flags, t_symbol* s, long ac, t_atom* av) {
    send(t, sched, handler, flags, from_selector(s, ac, av), nullptr);
}

void through_scheduler_sendit_extended(t_through* t, void* sched, t_object* handler, long flags, t_symbol* s, long ac,
                                       t_atom* av, t_through_done done, void* arg) {
    auto* p = new Pending;
    p->done = done;
    p->arg = arg;
    // If t is null or no longer valid, send returns at once, and done still runs through the
    // release below.
    send(t, sched, handler, flags, from_selector(s, ac, av), p);
    pending_release(p);   // the sender's own count: runs done now when nothing was queued
}

void kel_through_sethooks(const t_through_hooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call. Null goes back to
    // direct delivery.
    s_hooks = hooks ? *hooks : t_through_hooks{nullptr, nullptr};
}

void through_delivery_run(t_through_delivery* d) {
    // Reaches only the outlets of the target peer, as the other receivers were handled in send. It
    // frees nothing, so through_delivery_free must follow.
    if (d && d->target && object_valid(d->target)) emit_one(d->target, d->m);
}

void through_delivery_free(t_through_delivery* d) {
    if (!d) return;
    sysmem_freeptr(d->m.av);
    if (d->target) release_peer(d->target);
    // Counts down whether or not the delivery was run, so one that is thrown away doesn't hold
    // back done.
    pending_release(d->pending);
    delete d;
}
