// Patcher domains: families of classes whose objects form a graph of their own beside
// the message connections, one graph per patcher and domain. Cords are accepted only when
// they close no loop, and the graph follows the cords' change reports. Bundles call these.
#include "patcher/patcher_impl.h"

#include "kernel/kel_inout.h"
#include "sched/kel_multigraph.h"

#include <cstring>
#include <string>
#include <map>
#include <unordered_map>

using namespace kelpatch;

namespace {

// The patcher is read from the object's pound_P entry, and anything that is not a jpatcher is
// turned away. Null therefore stands for no object, no entry or a foreign owner alike, and callers
// treat these cases the same.
t_jpatcher* patcher_of(t_object* x) {
    t_object* p = nullptr;
    if (!x || object_obex_lookup(x, names().pound_P, &p) != 0 || !p || !jpatcher_is_patcher(p)) return nullptr;
    return (t_jpatcher*)p;
}

// The graph of each patcher and domain.
std::map<std::pair<t_jpatcher*, t_symbol*>, t_multigraph*>& graphs() {
    // Built on first use, so callers do not depend on the order in which static objects are
    // constructed. The key compares symbols by pointer, which works because equal names share one
    // symbol.
    static std::map<std::pair<t_jpatcher*, t_symbol*>, t_multigraph*> m;
    return m;
}

t_symbol* outlet_domain(t_object* x, long outlet) {
    static t_symbol* const getdomain = gensym("patcherdomain_getdomain");
    // The handler is called directly through a cast, so a class that answers this message must
    // have exactly this argument list. A class without the message yields null, meaning no domain
    // at that outlet.
    method m = x ? zgetfn(x, getdomain) : nullptr;
    return m ? (t_symbol*)((void* (*)(t_object*, long, long))m)(x, 1, outlet) : nullptr;
}

// Asks the object itself for its node, as one object may keep different nodes per domain or per
// outlet. The callers pass isoutlet as 1 for the cord's source and 0 for its destination.
t_multinode* node_for(t_object* x, t_symbol* domain, long isoutlet, long n) {
    static t_symbol* const getmultinode = gensym("patcherdomain_getmultinode");
    method m = x ? zgetfn(x, getmultinode) : nullptr;
    return m ? (t_multinode*)((void* (*)(t_object*, t_symbol*, long, long))m)(x, domain, isoutlet, n) : nullptr;
}

t_multigraph* graph_for(t_object* x, t_symbol* domain) {
    static t_symbol* const getmultigraph = gensym("patcherdomain_getmultigraph");
    method m = x ? zgetfn(x, getmultigraph) : nullptr;
    return m ? (t_multigraph*)((void* (*)(t_object*, t_symbol*))m)(x, domain) : nullptr;
}

// Nodes in each graph: the graph goes with its last node.
std::unordered_map<t_multigraph*, long>& node_counts() {
    static std::unordered_map<t_multigraph*, long> m;
    return m;
}

} // namespace

// Only looks up and never creates; patcherdomain_node_new makes the graph when this gives null.
KEL_UNEXPORTED t_multigraph* patcherdomain_graph(t_object* x, t_symbol* domain) {
    t_jpatcher* p = patcher_of(x);
    if (!p || !domain) return nullptr;
    auto it = graphs().find({p, domain});
    return it == graphs().end() ? nullptr : it->second;
}

// Makes the node and joins it to the graph of the object's patcher, creating that graph for the
// first node. The out pointer is cleared at the start and filled only on success, so after a
// failure it reads null.
KEL_API t_multinode* patcherdomain_node_new(t_object* x, t_symbol* domain, long inlets, long outlets, t_multigraph** out) {
    if (out) *out = nullptr;
    t_jpatcher* p = patcher_of(x);
    if (!p || !domain) return nullptr;
    t_multigraph* g = patcherdomain_graph(x, domain);
    if (!g) {
        g = multigraph_new((t_object*)p, 0);
        if (!g) return nullptr;
        graphs()[{p, domain}] = g;
        // Also in the patcher's own name space, where a domain's classes look it up.
        object_register((t_symbol*)p, domain, g);
    }
    t_multinode* n = multinode_new(inlets < 0 ? 0 : inlets, outlets < 0 ? 0 : outlets, x, 1);
    if (!n) return nullptr;
    multigraph_add(g, n);
    // This count must go up once per added node, since patcherdomain_node_free frees the graph
    // when it reaches zero.
    node_counts()[g]++;
    if (out) *out = g;
    return n;
}

// The graph is found again through the object, so the object must still know its patcher when this
// is called. When no graph is found, the node is freed on its own.
KEL_API t_kel_err patcherdomain_node_free(t_object* x, t_symbol* domain, t_multinode* n) {
    if (!n) return 0;
    if (t_multigraph* g = patcherdomain_graph(x, domain)) {
        // The node's connections are undone while it still belongs to the graph, and its memory
        // goes only after the graph has let it go.
        multigraph_disconnectnode(g, n);
        multigraph_remove(g, n);
        if (--node_counts()[g] <= 0) {
            // Both maps and the registration drop the graph before it is freed, so no lookup can
            // return a dead pointer and the next node_new starts a fresh graph.
            node_counts().erase(g);
            graphs().erase({patcher_of(x), domain});
            object_unregister(g);
            multigraph_free(g);
        }
    }
    multinode_free(n);
    return 0;
}

// The destination is asked for its node in the source outlet's domain, so both ends are judged in
// one graph. An end without a node, or a cord from a node to itself, is refused.
KEL_API long patcherdomain_simple_connectionaccept(t_object* src, t_object* dst, long outlet, long inlet) {
    t_symbol* domain = outlet_domain(src, outlet);
    t_multinode* a = node_for(src, domain, 1, outlet);
    t_multinode* b = node_for(dst, domain, 0, inlet);
    if (!a || !b || a == b) return 0;
    // A new edge from a to b closes a loop exactly when b already reaches a. With edges A to B and
    // B to C, a cord from C to A is refused because C is a descendant of A.
    return multinode_hasdescendant(b, a) ? 0 : 1;
}

// Connections of a domain outlet follow their cords' ends from left to right, top to bottom.
KEL_UNEXPORTED long patcherdomain_patchline_cmpfn(t_jpatchline* a, t_jpatchline* b) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    jpatchline_get_endpoint(a, &ax, &ay);
    jpatchline_get_endpoint(b, &bx, &by);
    return ax > bx || (ax == bx && ay > by);
}

KEL_API t_kel_err patcherdomain_simple_patchlineupdate(t_object* x, t_jpatchline* l, long kind, t_object* src, long outlet,
                                                       t_object* dst, long inlet) {
    // Only the source acts on a report, so a cord reported to both of its ends changes the graph
    // once.
    if (!x || x != src) return 0;
    t_symbol* domain = outlet_domain(src, outlet);
    t_multigraph* g = graph_for(src, domain);
    t_multinode* a = node_for(src, domain, 1, outlet);
    t_multinode* b = node_for(dst, domain, 0, inlet);
    if (!g || !a || !b) return 0;
    // Kind 0 takes the edge out and kind 1 adds it. Other kinds skip both and only sort the outlet
    // again.
    if (kind == 0) {
        multigraph_disconnect(g, a, outlet, b, inlet);
        return 0;
    }
    if (kind == 1) {
        if (inlet == 0 && multinode_numinlets(b) == 0) return -1;
        // The cord is stored with the edge, which is what the sort below compares. An error here
        // is reported and returned before any sorting.
        long err = multigraph_connect(g, a, outlet, b, inlet, l, 1);
        if (err) {
            object_error(src, "infinite loop connecting outlet %ld to (%s) inlet %ld", outlet,
                         dst ? object_classname(dst)->s_name : "", inlet);
            return err;
        }
    }
    // A new cord or a changed order: the outlet's connections follow their cords' ends.
    multinode_sortoutlet(a, outlet, [](void* p, void* q) {
        return patcherdomain_patchline_cmpfn((t_jpatchline*)q, (t_jpatchline*)p);
    });
    return 0;
}

// ---- proxy inlets and outlets ----

KEL_API t_kel_err patcherdomain_makeinlets(t_object* x, long count, void*** out, long* place) {
    if (!out) return -1;
    *out = nullptr;
    if (count < 2) return 0;
    void** a = (void**)sysmem_newptrclear((long)(sizeof(void*) * count));
    if (!a) return -1;
    for (long i = count - 1; i >= 1; i--) a[count - 1 - i] = proxy_new(x, i, place);
    a[count - 1] = nullptr;
    *out = a;
    return 0;
}

KEL_API t_kel_err patcherdomain_makeoutlets(t_object* x, long count, void*** out, const char* type) {
    if (!out) return -1;
    *out = nullptr;
    if (count < 1) return 0;
    void** a = (void**)sysmem_newptrclear((long)(sizeof(void*) * (count + 1)));
    if (!a) return -1;
    // Outlets are made right to left, so they stand left to right as 0, 1, 2 …
    for (long i = count - 1; i >= 0; i--) a[i] = outlet_new(x, type);
    a[count] = nullptr;
    *out = a;
    return 0;
}

// Frees proxies up to the first null, so the array must keep its terminator.
KEL_API t_kel_err patcherdomain_freeinlets(t_object*, void** a) {
    if (!a) return 0;
    for (long i = 0; a[i]; i++) object_free(a[i]);
    sysmem_freeptr(a);
    return 0;
}

// Frees the array alone; the outlets in it are not touched here.
KEL_API t_kel_err patcherdomain_freeoutlets(t_object*, void** a) {
    if (a) sysmem_freeptr(a);
    return 0;
}

namespace {
// Takes the length from the closing null, which is why the resize functions can ignore the old
// count they are given.
long array_size(void** a) {
    long n = 0;
    while (a && a[n]) n++;
    return n;
}
// Whether the class's first inlet is a proxy as well (its flag byte of all-proxy inlets).
bool all_proxies(t_object* x) {
    return class_has_noinlet(x);
}
} // namespace

// Returns the array that replaces the old one, which the caller must store, as the old one is
// freed. If memory runs out, the old array comes back and no proxy has been added or deleted.
KEL_API void** patcherdomain_inlets_resize(t_object* x, long newcount, void** old, long oldcount, long* place) {
    bool all = all_proxies(x);
    // Without all-proxy inlets the first inlet is the object's own, so 4 inlets need 3 proxies;
    // with them, 4 are needed.
    long want = all ? newcount : (newcount > 0 ? newcount - 1 : 0);
    long have = old ? array_size(old) : 0;
    (void)oldcount;
    void** a = (void**)sysmem_newptrclear((long)(sizeof(void*) * (want + 1)));
    if (!a) return old;
    for (long i = 0; i < want && i < have; i++) a[i] = old[i];
    for (long i = have; i < want; i++) a[i] = proxy_append(x, place);
    // Surplus proxies go from the last to the first, so the kept ones hold their places.
    for (long i = have - 1; i >= want; i--) proxy_delete(old[i]);
    a[want] = nullptr;
    if (old) sysmem_freeptr(old);
    return a;
}

KEL_API void** patcherdomain_outlets_resize(t_object* x, long newcount, void** old, long oldcount, const char* type) {
    long have = old ? array_size(old) : 0;
    (void)oldcount;
    if (newcount < 1) {
        // Deleting from the highest index down keeps the lower indexes valid for outlet_nth.
        for (long i = have - 1; i >= 0; i--) outlet_delete(outlet_nth(x, i));
        if (old) sysmem_freeptr(old);
        return nullptr;
    }
    void** a = (void**)sysmem_newptrclear((long)(sizeof(void*) * (newcount + 1)));
    if (!a) return old;
    for (long i = 0; i < newcount && i < have; i++) a[i] = old[i];
    for (long i = have; i < newcount; i++) a[i] = outlet_append(x, type ? gensym(type) : nullptr, nullptr);
    for (long i = have - 1; i >= newcount; i--) outlet_delete(outlet_nth(x, i));
    a[newcount] = nullptr;
    if (old) sysmem_freeptr(old);
    return a;
}

// ---- the domain's name space ----

KEL_API t_class* patcherdomain_namespace_init(t_symbol* ns, void* factoryarg) {
    if (!ns) return nullptr;
    const Names& n = names();
    if (factoryarg && !object_findregistered(n.jpatcher_classfactory, ns))
        if (t_object* f = jpatcher_classfactory_new(ns, factoryarg)) object_register(n.jpatcher_classfactory, ns, f);
    if (t_class* c = class_findbyname(ns, n.newobj)) return c;
    class_copy(n.boxns, n.newobj, ns, n.newobj);
    class_copy(n.boxns, n.comment, ns, n.comment);
    return class_findbyname(ns, n.newobj);
}

KEL_API t_kel_err patcherdomain_class_register(t_symbol* ns, t_class* c) {
    if (!ns || !c) return -1;
    // The lowest flag bit is cleared only while the class registers. It is set afterwards whatever
    // the result was, and also if it was clear before.
    class_setflags(c, class_getflags(c) & ~1L);
    t_kel_err err = class_register(ns, c);
    class_setflags(c, class_getflags(c) | 1L);
    return err;
}
