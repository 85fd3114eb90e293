// The named-object registry: register, attach, detach, notify. One recursive
// critical section guards it; clients are called after it is released.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "kernel/kernel_impl.h"

namespace kel {

bool obex_autostimulate(t_object* x);  // obex.cpp
void error_subscriber_freeing(t_object* x);   // post_extras.cpp
void globalsymbol_freeing(t_object* x);       // globalsymbol.cpp
void usergesture_subscriber_freeing(t_object* x);   // eventcontext.cpp
bool error_subscriber_has(t_object* x);
bool globalsymbol_involves(t_object* x);
bool usergesture_subscriber_has(t_object* x);

// One registration. The same Reg is reached through names, byobj and, once per client, byclient,
// so remove_reg has to clear all of these before it deletes it.
struct Reg {
    t_object* obj;
    t_symbol* ns;
    t_symbol* name;
    std::vector<t_object*> clients;
};

// A standing wish to be attached to whatever is registered under ns and name. It stays after a
// match, so a later object that takes the same name is attached too.
struct Sub {
    t_symbol* ns;
    t_symbol* name;
    t_symbol* classname;   // null: any class
    t_object* client;
};

// The lock guards every member. names and byobj find a registration by name or by object, and
// byclient is the reverse of Reg::clients, so that a freed client can be taken out without
// searching all registrations. A change to one index must be made to the others under the same
// hold of the lock.
struct Registry {
    std::recursive_mutex lock;
    std::unordered_map<t_symbol*, std::unordered_map<t_symbol*, Reg*>> names;
    std::unordered_map<t_object*, Reg*> byobj;
    std::unordered_multimap<t_object*, Reg*> byclient;
    // Hash tables of a name space's objects, made when first asked for and kept current.
    std::unordered_map<t_symbol*, void*> mirrors;
    std::vector<Sub> subs;
};

static Registry& reg() {
    static Registry* r = new Registry;  // lives to the end of the process
    return *r;
}

// A waiting subscription adds one as well: one registered object with two clients, one of them
// there through a subscription, gives 1 + 2 + 1 = 4. At zero, object_notify and
// registry_object_freeing return without taking the lock, so each add needs its matching
// subtraction.
static std::atomic<long> g_regcount{0};  // registrations plus attached clients

// Null and the empty symbol both mean the nobox name space. Every public call that takes a name
// space goes through here, so both spellings reach the same table.
static t_symbol* ns_default(t_symbol* ns) { return ns && ns->s_name[0] ? ns : syms().nobox; }

// A client attached to several objects has one pair for each, so only the pair that points at e
// goes, and the count drops by one. The iterator is dead after the erase, hence the immediate
// return. Reg::clients is left to the caller.
static void drop_client_index(Registry& r, t_object* client, Reg* e) {
    auto range = r.byclient.equal_range(client);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == e) {
            r.byclient.erase(it);
            g_regcount.fetch_sub(1);
            return;
        }
}

// Call it without the lock, since the client's method may do anything, including calls back into
// the registry. A client that is no longer live or has no notify method is passed over silently.
static void call_notify(t_object* client, t_symbol* name, t_symbol* msg, t_object* sender, void* data) {
    if (!is_live(client)) return;
    MethodEntry* e = object_lookup(client, syms().notify);
    if (!e || !e->fn) return;
    using F = void* (*)(t_object*, t_symbol*, t_symbol*, t_object*, void*);
    reinterpret_cast<F>(e->fn)(client, name, msg, sender, data);
}

// Searches again from x instead of keeping a Reg pointer, because the registration may have been
// deleted while an earlier client was being told. The caller holds the lock.
static bool still_attached(Registry& r, t_object* x, t_object* client) {
    auto it = r.byobj.find(x);
    if (it == r.byobj.end()) return false;
    auto& c = it->second->clients;
    return std::find(c.begin(), c.end(), client) != c.end();
}

// Works on copies of the client list and the name, as both can vanish once the lock is released.
// With clients A, B and C, if A detaches B during its call, B is skipped and C is still told; a
// client attached during the round hears nothing of this message. An unregistered x has no clients
// and still gives KEL_ERR_NONE.
static t_kel_err notify_clients(t_object* x, t_symbol* msg, void* data) {
    Registry& r = reg();
    std::vector<t_object*> clients;
    t_symbol* name = syms().empty;
    {
        std::lock_guard<std::recursive_mutex> g(r.lock);
        auto it = r.byobj.find(x);
        if (it != r.byobj.end()) {
            clients = it->second->clients;
            name = it->second->name;
        }
    }
    for (t_object* c : clients) {
        {
            // A client detached by an earlier one is skipped.
            std::lock_guard<std::recursive_mutex> g(r.lock);
            if (!still_attached(r, x, c)) continue;
        }
        call_notify(c, name, msg, x, data);
    }
    return KEL_ERR_NONE;
}

static t_kel_err attach_entry(Registry& r, Reg* e, t_object* client) {
    // Attaching twice is no error and leaves one entry, so a single detach is enough to undo it.
    if (std::find(e->clients.begin(), e->clients.end(), client) != e->clients.end()) return KEL_ERR_NONE;
    // This class flag is what registry_object_freeing tests first; without it a freed client would
    // stay in the list as a dangling pointer.
    if (is_live(client)) class_of(client)->c_registered.store(true, std::memory_order_relaxed);
    e->clients.push_back(client);
    r.byclient.emplace(client, e);
    g_regcount.fetch_add(1);
    return KEL_ERR_NONE;
}

// Subscribers waiting for this name get attached; they are told once the lock is released.
static std::vector<t_object*> attach_subscribers(Registry& r, Reg* e) {
    std::vector<t_object*> told;
    for (const Sub& sub : r.subs)
        if (sub.ns == e->ns && sub.name == e->name && (!sub.classname || class_of(e->obj)->c_sym == sub.classname) &&
            is_live(sub.client)) {
            attach_entry(r, e, sub.client);
            told.push_back(sub.client);
        }
    return told;
}

// The caller holds the lock and has checked that the name is free and x is unregistered; otherwise
// the assignments below would replace an older Reg without deleting it. Waiting subscribers are
// not handled here: the caller runs attach_subscribers next.
static Reg* enter(Registry& r, t_symbol* ns, t_symbol* name, t_object* x) {
    if (is_live(x)) class_of(x)->c_registered.store(true, std::memory_order_relaxed);
    auto* e = new Reg{x, ns, name, {}};
    r.names[ns][name] = e;
    r.byobj[x] = e;
    g_regcount.fetch_add(1);
    // Only a name space whose table has been asked for has a mirror; from then on it must follow
    // each registration.
    auto m = r.mirrors.find(ns);
    if (m != r.mirrors.end() && kel_hooks()->names_table_store) kel_hooks()->names_table_store(m->second, name, x);
    return e;
}

// Runs after the lock is released, when the Reg may already be gone, so it relies on the name and
// object passed separately.
static void tell_attached(const std::vector<t_object*>& clients, Reg*, t_symbol* name, t_object* x) {
    for (t_object* c : clients) call_notify(c, name, gensym("subscribe_attach"), x, nullptr);
}

// Sends no message; callers that owe the clients a free notification do that first. The count
// falls by one for the registration and one for each client, so an object with three clients takes
// off four. The delete comes last because the steps before it read ns, name, obj and clients from
// e.
static void remove_reg(Registry& r, Reg* e) {
    auto m = r.mirrors.find(e->ns);
    if (m != r.mirrors.end() && kel_hooks()->names_table_remove) kel_hooks()->names_table_remove(m->second, e->name);
    for (t_object* c : e->clients) drop_client_index(r, c, e);
    r.names[e->ns].erase(e->name);
    r.byobj.erase(e->obj);
    g_regcount.fetch_sub(1);
    delete e;
}

// Answers whether x has any tie that registry_object_freeing would have to undo, and checks the
// same places. x must be a valid object, since its class is read at once.
bool registry_object_involved(t_object* x) {
    if (!class_of(x)->c_registered.load(std::memory_order_relaxed)) return false;
    if (error_subscriber_has(x) || globalsymbol_involves(x) || usergesture_subscriber_has(x)) return true;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    if (r.byobj.count(x) || r.byclient.count(x)) return true;
    return std::any_of(r.subs.begin(), r.subs.end(), [&](const Sub& sub) { return sub.client == x; });
}

void registry_object_freeing(t_object* x) {
    if (!class_of(x)->c_registered.load(std::memory_order_relaxed)) return;
    error_subscriber_freeing(x);
    globalsymbol_freeing(x);
    usergesture_subscriber_freeing(x);
    // The three calls above keep lists of their own that g_regcount does not cover, so they must
    // come before this exit.
    if (!g_regcount.load()) return;
    Registry& r = reg();
    bool registered;
    {
        std::lock_guard<std::recursive_mutex> g(r.lock);
        registered = r.byobj.count(x) != 0;
    }
    // Clients are told while x is still registered, because notify_clients takes its list from the
    // registration, and with the lock free, so they can call back.
    if (registered) notify_clients(x, syms().free, nullptr);
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // Looked up afresh: a client may have unregistered x during the notification.
    auto it = r.byobj.find(x);
    if (it != r.byobj.end()) remove_reg(r, it->second);
    // A freed client hears nothing more, and waits for nothing.
    if (!r.subs.empty()) {
        size_t before = r.subs.size();
        r.subs.erase(std::remove_if(r.subs.begin(), r.subs.end(), [&](const Sub& sub) { return sub.client == x; }),
                     r.subs.end());
        g_regcount.fetch_sub(long(before - r.subs.size()));
    }
    // The range is taken after remove_reg, so it holds no Reg deleted there, even if x was its own
    // client.
    auto range = r.byclient.equal_range(x);
    // Copied out first because drop_client_index erases from byclient, which would invalidate the
    // iterator the loop stands on.
    std::vector<Reg*> regs;
    for (auto c = range.first; c != range.second; ++c) regs.push_back(c->second);
    for (Reg* e : regs) {
        e->clients.erase(std::remove(e->clients.begin(), e->clients.end(), x), e->clients.end());
        drop_client_index(r, x, e);
    }
}

void registry_init() { (void)reg(); }

} // namespace kel

using namespace kel;

// The result tells three cases apart: null for an object that is not live, x when it is
// registered, and another object when that one holds the name. If A is registered as "foo",
// registering B as "foo" returns A and leaves B unregistered. An x registered earlier keeps its
// old name whatever s says.
KEL_API void* object_register(t_symbol* name_space, t_symbol* s, void* xv) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x)) return nullptr;
    t_symbol* ns = ns_default(name_space);
    Registry& r = reg();
    std::unique_lock<std::recursive_mutex> g(r.lock);
    auto mine = r.byobj.find(x);
    if (mine != r.byobj.end()) return x;  // one registration per object
    if (!s || !s->s_name[0]) {
        // A generated symbol is tried against the table too, so it cannot displace an existing
        // entry.
        do s = symbol_unique();
        while (r.names[ns].count(s));
    }
    auto& table = r.names[ns];
    auto it = table.find(s);
    if (it != table.end()) return it->second->obj;  // the name is taken: the caller uses that one
    Reg* e = enter(r, ns, s, x);
    if (r.subs.empty()) return x;
    std::vector<t_object*> told = attach_subscribers(r, e);
    // The subscribers' notify methods must not run under the lock, so it is released before they
    // are told.
    g.unlock();
    tell_attached(told, e, s, x);
    return x;
}

// Where object_register would hand back the holder of a taken name, this one registers x under a
// generated name. The caller learns the final name from object_findregisteredbyptr.
KEL_API void* object_register_unique(t_symbol* name_space, t_symbol* s, void* xv) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x)) return nullptr;
    t_symbol* ns = ns_default(name_space);
    Registry& r = reg();
    std::unique_lock<std::recursive_mutex> g(r.lock);
    if (r.byobj.count(x)) return x;
    if (!s || !s->s_name[0] || r.names[ns].count(s)) {
        do s = symbol_unique();
        while (r.names[ns].count(s));
    }
    Reg* e = enter(r, ns, s, x);
    if (r.subs.empty()) return x;
    std::vector<t_object*> told = attach_subscribers(r, e);
    g.unlock();
    tell_attached(told, e, s, x);
    return x;
}

KEL_API t_kel_err object_unregister(void* xv) {
    auto* x = static_cast<t_object*>(xv);
    if (!x) return KEL_ERR_NULLPTR;
    Registry& r = reg();
    bool registered;
    {
        std::lock_guard<std::recursive_mutex> g(r.lock);
        registered = r.byobj.count(x) != 0;
    }
    if (!registered) return KEL_ERR_GENERIC;
    // The clients receive the free message although the object itself lives on; to them the
    // registration has ended. It is sent before the removal, while the client list still exists.
    notify_clients(x, syms().free, nullptr);
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.byobj.find(x);
    if (it != r.byobj.end()) remove_reg(r, it->second);
    return KEL_ERR_NONE;
}

KEL_API void* object_findregistered(t_symbol* name_space, t_symbol* s) {
    if (!s) return nullptr;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // find is used rather than operator[], so asking for an unknown name space does not create an
    // empty one.
    auto ns = r.names.find(ns_default(name_space));
    if (ns == r.names.end()) return nullptr;
    auto it = ns->second.find(s);
    return it == ns->second.end() ? nullptr : it->second->obj;
}

// Both outputs are optional and are cleared first, so they are null on failure. x serves only as a
// key and is never dereferenced, so any pointer value may be asked about.
KEL_API t_kel_err object_findregisteredbyptr(t_symbol** name_space, t_symbol** s, void* x) {
    if (name_space) *name_space = nullptr;
    if (s) *s = nullptr;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.byobj.find(static_cast<t_object*>(x));
    if (it == r.byobj.end()) return KEL_ERR_GENERIC;
    if (name_space) *name_space = it->second->ns;
    if (s) *s = it->second->name;
    return KEL_ERR_NONE;
}


// Attaches only to a name that is registered now and gives null otherwise; object_subscribe is the
// call that also waits for a later registration.
KEL_API void* object_attach(t_symbol* name_space, t_symbol* s, void* client) {
    if (!s || !is_live(client)) return nullptr;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto ns = r.names.find(ns_default(name_space));
    if (ns == r.names.end()) return nullptr;
    auto it = ns->second.find(s);
    if (it == ns->second.end()) return nullptr;
    attach_entry(r, it->second, static_cast<t_object*>(client));
    return it->second->obj;
}

KEL_API t_kel_err object_detach(t_symbol* name_space, t_symbol* s, void* client) {
    if (!s || !client) return KEL_ERR_NULLPTR;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto ns = r.names.find(ns_default(name_space));
    if (ns == r.names.end()) return KEL_ERR_GENERIC;
    auto it = ns->second.find(s);
    if (it == ns->second.end()) return KEL_ERR_GENERIC;
    // The lock is held across this call, which takes it again; that is why it is recursive, and it
    // keeps the entry from going away between the two steps.
    return object_detach_byptr(client, it->second->obj);
}

KEL_API t_kel_err object_attach_byptr(void* client, void* registered) {
    if (!is_live(client) || !is_live(registered)) return KEL_ERR_NULLPTR;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.byobj.find(static_cast<t_object*>(registered));
    if (it == r.byobj.end()) {
        error("object_attach_byptr: %s is not registered. trying to attach %s", object_classname(registered)->s_name,
              object_classname(client)->s_name);
        return KEL_ERR_GENERIC;
    }
    return attach_entry(r, it->second, static_cast<t_object*>(client));
}

KEL_API void* object_attach_byptr_register(void* client, void* object, t_symbol* name_space) {
    if (!is_live(object) || !is_live(client)) return nullptr;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // name_space counts only for an object not yet registered; one that is keeps its name space
    // and name. The null name makes object_register_unique generate one.
    if (!r.byobj.count(static_cast<t_object*>(object))) object_register_unique(name_space, nullptr, object);
    object_attach_byptr(client, object);
    return nullptr;
}

KEL_API t_kel_err object_detach_byptr(void* client, void* registered) {
    if (!client || !registered) return KEL_ERR_NULLPTR;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto it = r.byobj.find(static_cast<t_object*>(registered));
    if (it == r.byobj.end()) return KEL_ERR_GENERIC;
    auto& c = it->second->clients;
    auto pos = std::find(c.begin(), c.end(), static_cast<t_object*>(client));
    if (pos == c.end()) return KEL_ERR_GENERIC;
    // Both directions go together: the client list here and the byclient pair, with its count, in
    // the next call.
    c.erase(pos);
    drop_client_index(r, static_cast<t_object*>(client), it->second);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err object_notify(void* xv, t_symbol* msg, void* data) {
    auto* x = static_cast<t_object*>(xv);
    if (!is_live(x)) return KEL_ERR_GENERIC;
    // When this holds, x gets its own message first, as both client and sender, whether or not it
    // is registered; without a registration the name passed is the empty symbol.
    if (obex_autostimulate(x)) {
        t_symbol* name = nullptr;
        object_findregisteredbyptr(nullptr, &name, x);
        call_notify(x, name ? name : syms().empty, msg, x, data);
    }
    if (!g_regcount.load()) return KEL_ERR_NONE;
    return notify_clients(x, msg, data);
}

// ---- names, tables and subscriptions ----

KEL_API t_kel_err object_register_getnames(t_symbol* name_space, long* count, t_symbol*** names) {
    if (!count || !names) return KEL_ERR_NULLPTR;
    *count = 0;
    *names = nullptr;
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto ns = r.names.find(ns_default(name_space));
    // An unknown and an emptied name space look the same to the caller: success, a count of zero
    // and a null array.
    if (ns == r.names.end() || ns->second.empty()) return KEL_ERR_NONE;
    // The array comes from sysmem_newptr and passes to the caller, who has to free it. The symbols
    // in it are the registry's own, not copies.
    auto* out = static_cast<t_symbol**>(sysmem_newptr(long(ns->second.size() * sizeof(t_symbol*))));
    if (!out) return KEL_ERR_OUTOFMEM;
    long n = 0;
    for (auto& kv : ns->second) out[n++] = kv.first;
    // The hash map has no useful order, so the names are sorted by byte value: "Zed" comes before
    // "alpha".
    std::sort(out, out + n, [](t_symbol* a, t_symbol* b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    *count = n;
    *names = out;
    return KEL_ERR_NONE;
}

KEL_API struct _hashtab* reg_object_namespace_lookup(t_symbol* name_space) {
    Registry& r = reg();
    t_symbol* ns = ns_default(name_space);
    const t_kel_hooks* hooks = kel_hooks();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    auto m = r.mirrors.find(ns);
    if (m != r.mirrors.end()) return static_cast<struct _hashtab*>(m->second);
    auto it = r.names.find(ns);
    // Nothing is stored for an empty name space, so a later call tries again once it has objects.
    // A table already made is still returned after its name space empties.
    if (it == r.names.end() || it->second.empty() || !hooks->names_table_new || !hooks->names_table_store) return nullptr;
    void* h = hooks->names_table_new();
    if (!h) return nullptr;
    for (auto& kv : it->second) hooks->names_table_store(h, kv.first, kv.second->obj);
    r.mirrors[ns] = h;   // kept for the process, as the registry is
    return static_cast<struct _hashtab*>(h);
}

// Returns the object that already bears the name, now attached, or null while there is none. In
// the first case no subscribe_attach message is sent, as the return value tells the caller; that
// message is for objects registered later.
KEL_API void* object_subscribe(t_symbol* name_space, t_symbol* name, t_symbol* classname, void* clientv) {
    auto* client = static_cast<t_object*>(clientv);
    if (!name || !is_live(client)) return nullptr;
    t_symbol* ns = ns_default(name_space);
    Registry& r = reg();
    t_object* now = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(r.lock);
        bool have = false;
        for (const Sub& sub : r.subs) have |= sub.ns == ns && sub.name == name && sub.classname == classname && sub.client == client;
        if (!have) r.subs.push_back({ns, name, classname, client});
        // Freeing the client must drop its subscriptions.
        class_of(client)->c_registered.store(true, std::memory_order_relaxed);
        // Counted so that registry_object_freeing gets past its zero test for a client that only
        // waits. A repeated subscription adds neither an entry nor a count.
        g_regcount.fetch_add(have ? 0 : 1);
        auto it = r.names[ns].find(name);
        if (it != r.names[ns].end() && (!classname || class_of(it->second->obj)->c_sym == classname)) {
            attach_entry(r, it->second, client);
            now = it->second->obj;
        }
    }
    return now;
}

KEL_API t_kel_err object_unsubscribe(t_symbol* name_space, t_symbol* name, t_symbol* classname, void* clientv) {
    auto* client = static_cast<t_object*>(clientv);
    if (!name || !client) return KEL_ERR_NULLPTR;
    t_symbol* ns = ns_default(name_space);
    Registry& r = reg();
    std::lock_guard<std::recursive_mutex> g(r.lock);
    // All four fields must match, so a null classname here finds only a subscription made with
    // null, not one made for a particular class.
    auto pos = std::find_if(r.subs.begin(), r.subs.end(), [&](const Sub& sub) {
        return sub.ns == ns && sub.name == name && sub.classname == classname && sub.client == client;
    });
    if (pos == r.subs.end()) return KEL_ERR_GENERIC;
    r.subs.erase(pos);
    g_regcount.fetch_sub(1);
    auto it = r.names[ns].find(name);
    // The client also leaves the object now under that name. That it may not be attached there
    // does not matter: the result is ignored.
    if (it != r.names[ns].end()) object_detach_byptr(client, it->second->obj);
    return KEL_ERR_NONE;
}

// Only sends the message; the registration and its clients stay until object_unregister or
// registry_object_freeing removes them.
KEL_API void notify_free(t_object* x) { object_notify(x, syms().free, nullptr); }
