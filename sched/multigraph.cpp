// Dependency graph, its scheduler and the parallel iterator.
#include "sched/kel_multigraph.h"
#include "sched/sched_internal.h"
#include "sched/sched_seam.h"

#include "kernel/kel.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace kelsched;

// One connection from an outlet of src to an inlet of dst. The outlet and inlet numbers are the
// indexes of the two lists that hold the edge, so multiedge_disconnect can go straight to them.
struct _multiedge {
    t_object e_ob;
    long flags;
    void* data;
    t_multinode* src;
    long outlet;
    t_multinode* dst;
    long inlet;
};

// The edge lists hold the same edge pointer at both ends: in an outlet of the source and in an
// inlet of the target. The incoming and outgoing counters are kept by multinode_connect and
// multinode_disconnect, not derived from the lists, and the graph's source and sink tests rely on
// them.
struct _multinode {
    t_object n_ob;
    long flags;
    void* data;
    std::vector<std::vector<t_multiedge*>> inlets;
    long incoming;
    std::vector<std::vector<t_multiedge*>> outlets;
    long outgoing;
    // Inputs finished in the current scheduler run. It lives in the node, not in the scheduler, so
    // two schedulers over the same nodes cannot be in a run at the same time.
    std::atomic<int32_t> doneinputs;
};

// A node is in sources while its incoming count is 0 and in sinks while its outgoing count is 0; a
// node without edges is in both. Freeing the graph frees its nodes and edges too.
struct _multigraph {
    t_object g_ob;
    long flags;
    t_object* owner;
    std::vector<t_multinode*> nodes;
    std::vector<t_multiedge*> edges;
    std::vector<t_multinode*> sources;
    std::vector<t_multinode*> sinks;
};

struct _multigraph_list {
    std::vector<t_multinode*> v;
};

// The mutex m guards the lists and counters below. A node moves from pending to done when it is
// handed out, not when its work ends. A ready value above 0 counts nodes that can be taken, 0
// makes workers wait, and -1 tells them the run is over.
struct _multigraph_scheduler {
    t_object s_ob;
    std::mutex m;
    std::condition_variable cv;
    t_multigraph* graph;
    std::vector<t_multinode*> pending;
    std::vector<t_multinode*> done;
    // Workers that are not inside multigraph_scheduler_acquire; compared with ready to decide
    // whether another one is worth waking.
    long active;
    long ready;
    long nsources;
};

struct _multigraph_parallel_iterator {
    t_sysparallel_task* task;
    t_multigraph_scheduler* sched;
    void* data;
    t_multigraph_nodefn fn;
};

namespace {
// Either of the two low bits keeps the payload with the caller, and that test comes first: flags
// of 5 leave the data alone although bit 4 is set. Flags of 4 release plain memory, and with none
// of these bits the data is freed as an object if it is a valid one.
void free_payload(long flags, void* data) {
    if (!data || (flags & 3)) return;
    if (flags & 4) sysmem_freeptr(data);
    else if (object_valid(data)) object_free(data);
}
template <class T> void erase_one(std::vector<T>& v, T x) {
    auto it = std::find(v.begin(), v.end(), x);
    if (it != v.end()) v.erase(it);
}
template <class T> bool contains(const std::vector<T>& v, T x) { return std::find(v.begin(), v.end(), x) != v.end(); }

t_class* g_node_class = nullptr;
t_class* g_edge_class = nullptr;
t_class* g_gsched_class = nullptr;

// Kernel objects once multigraph_init has run, plain records led by an object header
// before. The record is built in the kernel's allocation, keeping the header it set.
template <class T> T* make_record(t_class* c) {
    // With no class the record comes from plain new and gets its magic by hand, so that it still
    // passes for an object. Its o_messlist stays null, which is how the free routines tell the two
    // kinds apart.
    if (!c) {
        T* x = new (std::nothrow) T{};
        if (x) reinterpret_cast<t_object*>(x)->o_magic = KEL_MAGIC;
        return x;
    }
    void* m = object_alloc(c);
    if (!m) return nullptr;
    // Value-initialising the record in place would wipe the header that object_alloc filled in, so
    // it is saved first and put back afterwards.
    t_object header = *static_cast<t_object*>(m);
    T* x = new (m) T{};
    *reinterpret_cast<t_object*>(x) = header;
    return x;
}
// The choice is made from the record itself, not from the class variable: a record made before
// multigraph_init may be freed after it, and must then still go back through delete.
template <class T> void free_record(T* x) {
    auto* o = reinterpret_cast<t_object*>(x);
    if (o->o_messlist) {
        object_free(o);
        return;
    }
    o->o_magic = 0;
    delete x;
}
void node_classfree(t_multinode* n);
void edge_classfree(t_multiedge* e);
// The kernel owns the storage, so only the destructor runs here, to release the mutex, the
// condition variable and the vectors.
void gsched_classfree(t_multigraph_scheduler* s) { s->~t_multigraph_scheduler(); }
} // namespace

// ---- nodes and edges ----

KEL_API t_multinode* multinode_new(long inlets, long outlets, void* data, long flags) {
    // The new node belongs to no graph until multigraph_add. Negative counts of inlets or outlets
    // are taken as zero.
    auto* n = make_record<t_multinode>(g_node_class);
    if (!n) return nullptr;
    n->flags = flags;
    n->data = data;
    n->inlets.resize(inlets > 0 ? inlets : 0);
    n->outlets.resize(outlets > 0 ? outlets : 0);
    return n;
}
namespace {
void node_classfree(t_multinode* n) {
    free_payload(n->flags, n->data);
    n->~t_multinode();
}
// No destructor call is needed, as an edge holds only plain values. It is not taken off its nodes'
// lists either: callers detach it first, or are freeing the whole graph.
void edge_classfree(t_multiedge* e) { free_payload(e->flags, e->data); }
} // namespace
KEL_API void multinode_free(t_multinode* n) {
    if (!n) return;
    if (reinterpret_cast<t_object*>(n)->o_messlist) {
        object_free(n);
        return;
    }
    // A plain record has no class free routine to release the payload, so it is done here; for a
    // kernel object node_classfree does it.
    free_payload(n->flags, n->data);
    free_record(n);
}
KEL_API void* multinode_data(t_multinode* n) { return n ? n->data : nullptr; }
KEL_API long multinode_incount(t_multinode* n) { return n ? n->incoming : 0; }

KEL_UNEXPORTED long multinode_numinlets(t_multinode* n) { return n ? (long)n->inlets.size() : 0; }

// Reorders one outlet's edges by their payloads. The order matters to walks, which follow the
// lists from front to back, and equal payloads keep their present order because the sort is
// stable.
KEL_UNEXPORTED void multinode_sortoutlet(t_multinode* n, long outlet, long (*before)(void* a, void* b)) {
    if (!n || !before || outlet < 0 || outlet >= (long)n->outlets.size()) return;
    auto& list = n->outlets[(size_t)outlet];
    std::stable_sort(list.begin(), list.end(), [before](t_multiedge* a, t_multiedge* b) { return before(a->data, b->data) != 0; });
}

KEL_API long multinode_resizeio(t_multinode* n, long inlets, long outlets) {
    if (!n) return -1;
    // Lists that survive the resize keep their edges, and new ones start empty.
    n->inlets.resize(inlets > 0 ? inlets : 0);
    n->outlets.resize(outlets > 0 ? outlets : 0);
    return 0;
}

// Puts the edge in both lists but leaves the incoming and outgoing counters alone;
// multinode_connect is the call that counts. The numbers are checked first, so a refused edge
// leaves both nodes unchanged.
KEL_API t_multiedge* multiedge_new(t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags) {
    if (!src || !dst || outlet < 0 || inlet < 0 || outlet >= (long)src->outlets.size() || inlet >= (long)dst->inlets.size())
        return nullptr;
    auto* e = make_record<t_multiedge>(g_edge_class);
    if (!e) return nullptr;
    e->flags = flags; e->data = data; e->src = src; e->outlet = outlet; e->dst = dst; e->inlet = inlet;
    src->outlets[outlet].push_back(e);
    dst->inlets[inlet].push_back(e);
    return e;
}
// Takes the edge off its two lists without freeing it or changing the counters. The node given as
// skip keeps its entry, which lets a caller loop over that node's own list meanwhile.
KEL_API void multiedge_disconnect(t_multiedge* e, t_multinode* skip) {
    if (!e) return;
    if (e->src && e->src != skip) erase_one(e->src->outlets[e->outlet], e);
    if (e->dst && e->dst != skip) erase_one(e->dst->inlets[e->inlet], e);
}
static void multiedge_detach(t_multiedge* e) { multiedge_disconnect(e, nullptr); }
static void multiedge_free(t_multiedge* e) {
    if (reinterpret_cast<t_object*>(e)->o_messlist) {
        object_free(e);
        return;
    }
    free_payload(e->flags, e->data);
    free_record(e);
}

KEL_API t_multiedge* multinode_connect(t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags) {
    t_multiedge* e = multiedge_new(src, outlet, dst, inlet, data, flags);
    if (e) { src->outgoing++; dst->incoming++; }
    return e;
}

// Removes the first edge that matches all four values and hands it to the caller, who must free
// it. If several equal edges exist, the others stay.
KEL_API t_multiedge* multinode_disconnect(t_multinode* src, long outlet, t_multinode* dst, long inlet) {
    if (!src || !dst || outlet < 0 || outlet >= (long)src->outlets.size()) return nullptr;
    for (t_multiedge* e : src->outlets[outlet]) {
        if (e->src == src && e->outlet == outlet && e->dst == dst && e->inlet == inlet) {
            src->outgoing--; dst->incoming--;
            // This erases from the very list being looped over, so the loop must be left at once.
            multiedge_detach(e);
            return e;
        }
    }
    return nullptr;
}

namespace {
struct Walk {
    long flags;
    t_multinode_iterfn fn;
    void* arg;
    // Holds whatever the callback is given: edges, payloads or nodes, depending on the flags.
    std::unordered_set<void*> seen;
};
// Returns true when a stop result ended the walk of this node's edges.
void walk(t_multinode* n, Walk& w) {
    bool up = w.flags & MULTINODE_FLAG_UPSTREAM;
    auto& lists = up ? n->inlets : n->outlets;
    for (auto& list : lists) {
        // The callback may change this node's connections, so the loop runs over a copy of the
        // list.
        std::vector<t_multiedge*> copy = list;
        for (t_multiedge* e : copy) {
            t_multinode* nb = up ? e->src : e->dst;
            void* target = (w.flags & MULTINODE_FLAG_EDGES) ? (void*)e : (w.flags & MULTINODE_FLAG_DATA) ? nb->data : (void*)nb;
            if (w.flags & MULTINODE_FLAG_UNIQUE) {
                // This skips the descent as well as the callback, which is what ends a walk
                // through a cycle. In a diamond where a feeds b and c and both feed d, d is
                // reported once with this flag and twice without it.
                if (w.seen.count(target)) continue;
                w.seen.insert(target);
            }
            long r = w.fn(target, w.arg);
            if ((w.flags & MULTINODE_FLAG_STOP) && r) return;
            if (!(w.flags & MULTINODE_FLAG_SHALLOW)) walk(nb, w);
        }
    }
}
} // namespace

KEL_API long multinode_iterfun(t_multinode* n, long flags, t_multinode_iterfn fn, void* arg) {
    if (!n || !fn) return 0;
    Walk w{flags, fn, arg, {}};
    // A start node is no edge, so the self flag has no effect on a walk over edges.
    if ((flags & MULTINODE_FLAG_SELF) && !(flags & MULTINODE_FLAG_EDGES)) {
        void* self = (flags & MULTINODE_FLAG_DATA) ? n->data : (void*)n;
        // Recorded as seen, so that a cycle leading back to the start does not report it again.
        if (flags & MULTINODE_FLAG_UNIQUE) w.seen.insert(self);
        long r = fn(self, arg);
        if ((flags & MULTINODE_FLAG_STOP) && r) return 0;
    }
    walk(n, w);
    return 0;
}

// Follows outlets only and does not test n itself first, so a node counts as its own descendant
// only if a cycle leads back to it. The answer travels in the Find record because
// multinode_iterfun returns 0 whatever the callback says.
KEL_API long multinode_hasdescendant(t_multinode* n, t_multinode* other) {
    if (!n || !other) return 0;
    struct Find { t_multinode* other; bool met; } f{other, false};
    multinode_iterfun(n, MULTINODE_FLAG_UNIQUE | MULTINODE_FLAG_STOP, [](void* t, void* a) -> long {
        auto* ff = static_cast<Find*>(a);
        if (t == ff->other) { ff->met = true; return 1; }
        return 0;
    }, &f);
    return f.met ? 1 : 0;
}

namespace {
// Depth-first upstream walk with an explicit on-path mark: every node comes after
// all nodes that feed it, and any cycle met is reported (never an endless walk).
struct Order {
    std::unordered_map<t_multinode*, int> state;   // 1 on the path, 2 done
    std::vector<t_multinode*> out;
    t_multinode* cycle = nullptr;
    // Uses its own stack in place of recursion, so a long chain cannot exhaust the thread's stack.
    // For a feeding b feeding c, visit(c) stacks c, b, a and then emits a, b, c. State is kept
    // between calls, so nodes already emitted are not emitted again.
    bool visit(t_multinode* n) {
        struct Frame { t_multinode* n; size_t inlet; size_t edge; };
        std::vector<Frame> stack{{n, 0, 0}};
        state[n] = 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            // All inlets are used up, so everything feeding this node is already in out and it can
            // follow.
            if (f.inlet >= f.n->inlets.size()) {
                state[f.n] = 2;
                out.push_back(f.n);
                stack.pop_back();
                continue;
            }
            auto& list = f.n->inlets[f.inlet];
            if (f.edge >= list.size()) { f.inlet++; f.edge = 0; continue; }
            // The edge index moves on before any push, so the frame resumes at the next edge when
            // it is on top again.
            t_multinode* s = list[f.edge++]->src;
            auto it = state.find(s);
            if (it == state.end()) {
                state[s] = 1;
                // The push may move the stack's storage, so f must not be used after it in this
                // pass.
                stack.push_back({s, 0, 0});
            } else if (it->second == 1) {
                // A feeder still on the path depends on the node being looked at, which closes a
                // cycle. A node connected to itself is caught here too.
                cycle = s;
                return false;
            }
        }
        return true;
    }
};
// A null list with a non-null cycle node means a cycle; a null list with a null cycle means that
// memory ran out.
t_multigraph_list* finish(Order& o, t_multinode** cycle) {
    if (cycle) *cycle = o.cycle;
    if (o.cycle) return nullptr;
    auto* l = new (std::nothrow) t_multigraph_list;
    if (l) l->v = std::move(o.out);
    return l;
}
} // namespace

// The list holds n and all that feeds it, directly or not, with n last. The caller frees it with
// multigraph_list_free, which leaves the nodes alone.
KEL_API t_multigraph_list* multinode_dependency_chain(t_multinode* n, t_multinode** cycle) {
    if (!n) return nullptr;
    Order o;
    o.visit(n);
    return finish(o, cycle);
}

// ---- graphs ----

namespace {
t_class* g_graph_class = nullptr;
void graph_classfree(t_multigraph* g) {
    // The edges need no detaching, because freeing a node does not look at its edges and freeing
    // an edge does not look at its nodes.
    for (auto* n : g->nodes) multinode_free(n);
    for (auto* e : g->edges) multiedge_free(e);
    g->nodes.~vector();
    g->edges.~vector();
    g->sources.~vector();
    g->sinks.~vector();
}
// Observers attached to the graph hear of every change.
void notify(t_multigraph* g, const char* what, void* data) {
    if (g->g_ob.o_messlist) object_notify(g, gensym(what), data);
}
} // namespace

KEL_API t_multigraph* multigraph_new(t_object* owner, long flags) {
    t_multigraph* g;
    if (g_graph_class) {
        g = static_cast<t_multigraph*>(object_alloc(g_graph_class));
        if (!g) return nullptr;
        // The vectors are built one by one, not the whole record, so that the kernel's header
        // stays as it is. graph_classfree destroys the same four.
        new (&g->nodes) std::vector<t_multinode*>();
        new (&g->edges) std::vector<t_multiedge*>();
        new (&g->sources) std::vector<t_multinode*>();
        new (&g->sinks) std::vector<t_multinode*>();
    } else {
        g = new (std::nothrow) t_multigraph{};
        if (!g) return nullptr;
        g->g_ob.o_magic = KEL_MAGIC;
    }
    g->owner = owner;
    g->flags = flags;
    return g;
}
KEL_API void multigraph_free(t_multigraph* g) {
    if (!valid(g)) return;
    if (g->g_ob.o_messlist) {
        object_free(g);
        return;
    }
    for (auto* n : g->nodes) multinode_free(n);
    for (auto* e : g->edges) multiedge_free(e);
    // Clearing the magic before the memory goes takes away the record's mark as an object.
    g->g_ob.o_magic = 0;
    delete g;
}

// Adding a node twice changes nothing and sends no notice. The node's counters are read now, so
// one that was connected beforehand lands in the right lists. The return value is the number of
// nodes.
KEL_API long multigraph_add(t_multigraph* g, t_multinode* n) {
    if (!g || !n) return g ? (long)g->nodes.size() : 0;
    if (!contains(g->nodes, n)) {
        g->nodes.push_back(n);
        if (n->incoming == 0) g->sources.push_back(n);
        if (n->outgoing == 0) g->sinks.push_back(n);
        notify(g, "add", n);
    }
    return (long)g->nodes.size();
}

namespace {
// Compares the counts from before a change with those after it, and acts only when one leaves or
// reaches zero. A first input, 0 to 1, takes the node out of sources; a second, 1 to 2, changes
// nothing.
void update_lists(t_multigraph* g, t_multinode* n, long oldin, long oldout) {
    if (oldin > 0 && n->incoming == 0) g->sources.push_back(n);
    if (oldin == 0 && n->incoming > 0) erase_one(g->sources, n);
    if (oldout > 0 && n->outgoing == 0) g->sinks.push_back(n);
    if (oldout == 0 && n->outgoing > 0) erase_one(g->sinks, n);
}
} // namespace

// Makes the connection without looking for cycles, self-connections included. The counts must be
// read before multinode_connect raises them, since update_lists needs the old values.
KEL_API long multigraph_connect_relaxed(t_multigraph* g, t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags) {
    if (!g || !src || !dst) return 0;
    long si = src->incoming, so = src->outgoing, di = dst->incoming, dout = dst->outgoing;
    t_multiedge* e = multinode_connect(src, outlet, dst, inlet, data, flags);
    if (!e) return -1;
    g->edges.push_back(e);
    // For a self-connection both names mean one node, so its lists are updated once.
    if (src == dst) {
        update_lists(g, src, si, so);
    } else {
        update_lists(g, src, si, so);
        update_lists(g, dst, di, dout);
    }
    notify(g, "connect", e);
    return 0;
}

KEL_API long multigraph_connect(t_multigraph* g, t_multinode* src, long outlet, t_multinode* dst, long inlet, void* data, long flags) {
    if (!g || !src || !dst) return -1;
    // If dst already leads to src, the new edge would close a cycle. With a connected to b, asking
    // for b to a finds b below a and returns -1 with nothing changed.
    if (src == dst || multinode_hasdescendant(dst, src)) return -1;
    return multigraph_connect_relaxed(g, src, outlet, dst, inlet, data, flags);
}

KEL_API long multigraph_disconnect(t_multigraph* g, t_multinode* src, long outlet, t_multinode* dst, long inlet) {
    if (!g || !src || !dst) return -1;
    long si = src->incoming, so = src->outgoing, di = dst->incoming, dout = dst->outgoing;
    t_multiedge* e = multinode_disconnect(src, outlet, dst, inlet);
    if (!e) return -1;
    // Observers are told while the edge still exists, so they can read it; it is freed two steps
    // later.
    notify(g, "disconnect", e);
    erase_one(g->edges, e);
    multiedge_free(e);
    update_lists(g, src, si, so);
    // A second update for a self-connection would add the same node to sources and sinks twice.
    if (dst != src) update_lists(g, dst, di, dout);
    return 0;
}

KEL_API long multigraph_disconnectnode(t_multigraph* g, t_multinode* n) {
    if (!g || !n) return 0;
    // Collected first, because each disconnect erases from the lists being read.
    std::vector<t_multiedge*> all;
    for (auto& l : n->inlets) all.insert(all.end(), l.begin(), l.end());
    for (auto& l : n->outlets) all.insert(all.end(), l.begin(), l.end());
    // A self-connection is in both an inlet and an outlet and so appears twice. The pointer is
    // checked here before it is followed, as the first pass has freed that edge.
    std::unordered_set<t_multiedge*> done;
    for (t_multiedge* e : all)
        if (done.insert(e).second) multigraph_disconnect(g, e->src, e->outlet, e->dst, e->inlet);
    return 0;
}

// Cuts the node's connections first, so its neighbours move into sources or sinks as needed. The
// node itself is not freed: it goes back to the caller.
KEL_API long multigraph_remove(t_multigraph* g, t_multinode* n) {
    if (!g || !n) return g ? (long)g->nodes.size() : 0;
    multigraph_disconnectnode(g, n);
    erase_one(g->nodes, n);
    erase_one(g->sources, n);
    erase_one(g->sinks, n);
    notify(g, "remove", n);
    return (long)g->nodes.size();
}

KEL_API long multigraph_issource(t_multigraph* g, t_multinode* n) { return g && contains(g->sources, n) ? 1 : 0; }
KEL_API long multigraph_issink(t_multigraph* g, t_multinode* n) { return g && contains(g->sinks, n) ? 1 : 0; }

KEL_API t_multigraph_list* multigraph_dependency_chain(t_multigraph* g, t_multinode** cycle) {
    if (!g) return nullptr;
    Order o;
    // Going up from the sinks reaches every node that has a path to one.
    for (t_multinode* s : g->sinks)
        if (!o.state.count(s) && !o.visit(s)) return finish(o, cycle);
    // Cycles with no path to a sink are found here too.
    for (t_multinode* n : g->nodes)
        if (!o.state.count(n) && !o.visit(n)) return finish(o, cycle);
    return finish(o, cycle);
}

KEL_API long multigraph_list_count(t_multigraph_list* l) { return l ? (long)l->v.size() : 0; }
KEL_API t_multinode* multigraph_list_nth(t_multigraph_list* l, long i) {
    return l && i >= 0 && i < (long)l->v.size() ? l->v[i] : nullptr;
}
KEL_API void multigraph_list_free(t_multigraph_list* l) { delete l; }

// ---- the graph scheduler ----

KEL_API t_multigraph_scheduler* multigraph_scheduler_new(t_multigraph* g) {
    if (!g) return nullptr;
    auto* s = make_record<t_multigraph_scheduler>(g_gsched_class);
    if (!s) return nullptr;
    s->graph = g;
    t_multigraph_list* chain = multigraph_dependency_chain(g, nullptr);
    if (chain) { s->pending = chain->v; delete chain; }
    for (auto* n : s->pending) n->doneinputs.store(0);
    long sources = 0;
    for (auto* n : s->pending) if (n->incoming == 0) ++sources;
    s->nsources = sources;
    s->ready = sources;
    return s;
}
KEL_API void multigraph_scheduler_free(t_multigraph_scheduler* s) {
    if (s) free_record(s);
}

// Blocks until a node can be taken and returns it, or returns null once the run is over. Every
// node obtained must be given back with multigraph_scheduler_release, or the nodes that depend on
// it stay locked.
KEL_API t_multinode* multigraph_scheduler_acquire(t_multigraph_scheduler* s) {
    if (!s) return nullptr;
    t_multinode* found = nullptr;
    bool signal;
    {
        std::unique_lock<std::mutex> g(s->m);
        // A worker looking for a node does not count as active. That is why active has to start at
        // the number of workers.
        s->active--;
        s->cv.wait(g, [&] { return s->ready != 0; });
        s->active++;
        if (s->ready > 0) {
            for (auto it = s->pending.begin(); it != s->pending.end(); ++it) {
                // A source passes at once, since 0 inputs done meets an incoming count of 0.
                if ((*it)->doneinputs.load() >= (*it)->incoming) {
                    found = *it;
                    s->pending.erase(it);
                    s->done.push_back(found);
                    s->ready--;
                    break;
                }
            }
        }
        // Tested again after taking a node, so wakes pass from worker to worker. With 3 ready and
        // 1 active, one waiter is woken, and it repeats the test for the next.
        signal = s->ready > s->active;
    }
    if (signal) s->cv.notify_one();
    return found;
}

KEL_API long multigraph_scheduler_release(t_multigraph_scheduler* s, t_multinode* n) {
    if (!s || !n) return 0;
    long count = 0;
    bool over = false, signal;
    {
        std::lock_guard<std::mutex> g(s->m);
        for (auto& list : n->outlets)
            for (t_multiedge* e : list)
                if (e->dst->doneinputs.fetch_add(1) + 1 == e->dst->incoming) ++count;
        s->ready += count;
        // Reset now, so that the node starts from zero in the next run.
        n->doneinputs.store(0);
        // With nothing ready and nothing pending there is no node left to hand out, even if other
        // workers are still busy with theirs. All waiters must wake to see the -1.
        if (s->ready == 0 && s->pending.empty()) { s->ready = -1; over = true; }
        signal = s->ready > s->active;
    }
    if (over) s->cv.notify_all();
    else if (signal) s->cv.notify_one();
    return count;
}

// Prepares the scheduler for another run and belongs after a finished one, as anything still
// pending is dropped. The order in done is the order of handing out, so each node still follows
// those that feed it.
KEL_API void multigraph_scheduler_complete(t_multigraph_scheduler* s) {
    if (!s) return;
    std::lock_guard<std::mutex> g(s->m);
    std::swap(s->pending, s->done);
    s->done.clear();
    s->ready = s->nsources;
}

// ---- the parallel iterator ----

KEL_API long multigraph_parallel_iterator_workerproc(t_sysparallel_worker* w) {
    auto* it = static_cast<t_multigraph_parallel_iterator*>(w->data);
    // Releasing only after the node function returns is what keeps dependent nodes from starting
    // early.
    while (t_multinode* n = multigraph_scheduler_acquire(it->sched)) {
        if (it->fn) it->fn(w, n, it->data);
        multigraph_scheduler_release(it->sched, n);
    }
    return 0;
}

KEL_API t_multigraph_parallel_iterator* multigraph_parallel_iterator_new(t_multigraph_scheduler* s, void* data,
                                                                         method nodefn, long workers, char priority) {
    auto* it = new (std::nothrow) t_multigraph_parallel_iterator{};
    if (!it) return nullptr;
    it->sched = s;
    // Without data of its own, the node function receives the iterator.
    it->data = data ? data : it;
    it->fn = fn_cast<t_multigraph_nodefn>(nodefn);
    it->task = sysparallel_task_new(it, fn_cast<method>(multigraph_parallel_iterator_workerproc), workers);
    if (!it->task) { delete it; return nullptr; }
    sysparallel_task_setpriority(it->task, priority);
    return it;
}

KEL_API long multigraph_parallel_iterator_execute(t_multigraph_parallel_iterator* it) {
    if (!it || !it->sched) return 0;
    {
        std::lock_guard<std::mutex> g(it->sched->m);
        // An empty or cyclic graph leaves ready at 0 with nothing to release, so the workers would
        // wait forever. After a finished run ready is -1 instead, and the workers start but return
        // at once until multigraph_scheduler_complete is called.
        if (it->sched->ready == 0 && it->sched->pending.empty()) return 0;
        // Each worker's first acquire takes one off this count, so it must be set before they
        // start.
        it->sched->active = sysparallel_task_getworkercount(it->task);
    }
    return sysparallel_task_execute(it->task);
}
KEL_API void multigraph_parallel_iterator_scheduler(t_multigraph_parallel_iterator* it, t_multigraph_scheduler* s) { if (it) it->sched = s; }
KEL_API void multigraph_parallel_iterator_data(t_multigraph_parallel_iterator* it, void* data) { if (it) it->data = data; }
KEL_API void multigraph_parallel_iterator_free(t_multigraph_parallel_iterator* it) {
    if (!it) return;
    // Only the task belongs to the iterator; the scheduler and the data stay with the caller.
    sysparallel_task_free(it->task);
    delete it;
}
KEL_API void multigraph_init(void) {
    sysparallel_init();
    // The graph class doubles as the mark that setup is done. A class that could not be made stays
    // null, and make_record then falls back to plain records for that type.
    if (g_graph_class) return;
    t_class* c = class_new("graph", nullptr, fn_cast<method>(graph_classfree), sizeof(t_multigraph), nullptr, 0, 0);
    if (!c) return;
    class_register(gensym("nobox"), c);
    g_graph_class = c;
    g_node_class = class_new("multinode", nullptr, fn_cast<method>(node_classfree), sizeof(t_multinode), nullptr, 0, 0);
    if (g_node_class) class_register(gensym("nobox"), g_node_class);
    g_edge_class = class_new("multiedge", nullptr, fn_cast<method>(edge_classfree), sizeof(t_multiedge), nullptr, 0, 0);
    if (g_edge_class) class_register(gensym("nobox"), g_edge_class);
    g_gsched_class = class_new("multigraph_scheduler", nullptr, fn_cast<method>(gsched_classfree),
                               sizeof(t_multigraph_scheduler), nullptr, 0, 0);
    if (g_gsched_class) class_register(gensym("nobox"), g_gsched_class);
}
