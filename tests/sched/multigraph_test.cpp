// The dependency graph: cycles refused, dependency order, scheduled parallel runs.
#include "sched_fixture.h"

#include <map>
#include <string>

#include "sched/kel_multigraph.h"
#include "tests/support/counting_object.h"

using namespace schedtest;

namespace {
// Keeps the graph and its nodes by name. order() joins the names into one string, and tests read
// positions and length in it as node counts, so names passed to node() must be different and one
// character long.
struct Graph {
    t_multigraph* g = multigraph_new(nullptr, 0);
    std::map<std::string, t_multinode*> n;
    ~Graph() { multigraph_free(g); }
    t_multinode* node(const std::string& name, long ins = 2, long outs = 2) {
        t_multinode* x = multinode_new(ins, outs, nullptr, 1);
        n[name] = x;
        multigraph_add(g, x);
        return x;
    }
    std::string name(t_multinode* x) {
        for (auto& [k, v] : n)
            if (v == x) return k;
        return "?";
    }
    // A null list means that no order exists, and the node handed back through cycle goes into the
    // answer. Otherwise the list belongs to this function, which frees it once the names are
    // joined.
    std::string order() {
        t_multinode* cycle = nullptr;
        t_multigraph_list* l = multigraph_dependency_chain(g, &cycle);
        if (!l) return "cycle at " + name(cycle);
        std::string s;
        for (long i = 0; i < multigraph_list_count(l); ++i) s += name(multigraph_list_nth(l, i));
        multigraph_list_free(l);
        return s;
    }
    // A name that is not found gives npos, which becomes -1 and would pass as coming first, so the
    // order table also compares the length of the string.
    long pos(const std::string& order, const std::string& x) { return long(order.find(x)); }
};
} // namespace

TEST(Multigraph, CyclesAreRefusedUnlessRelaxed) {
    struct Case { const char* name; bool relaxed; long second; };
    for (Case k : {Case{"strict", false, -1}, Case{"relaxed", true, 0}}) {
        Graph g;
        auto* x = g.node("X");
        auto* y = g.node("Y");
        EXPECT_EQ(multigraph_connect(g.g, x, 0, y, 0, nullptr, 1), 0);
        // The strict call must refuse the edge that closes the loop and leave the graph as it was,
        // so the order is still XY. The relaxed call accepts it, and the cycle is reported only
        // when an order is asked for. Either node may be named, so just the start of that text is
        // compared.
        long r = k.relaxed ? multigraph_connect_relaxed(g.g, y, 0, x, 0, nullptr, 1)
                           : multigraph_connect(g.g, y, 0, x, 0, nullptr, 1);
        EXPECT_EQ(r, k.second) << k.name;
        std::string o = g.order();
        if (k.relaxed) EXPECT_EQ(o.rfind("cycle at ", 0), 0u) << o;
        else EXPECT_EQ(o, "XY");
    }
    Graph g;
    auto* a = g.node("A");
    EXPECT_EQ(multigraph_connect(g.g, a, 0, a, 0, nullptr, 1), -1);   // a loop is a cycle too
    EXPECT_EQ(multigraph_connect(g.g, nullptr, 0, a, 0, nullptr, 1), -1);
}

TEST(Multigraph, DependencyOrderTable) {
    struct Edge { const char* from; const char* to; };
    struct Case { const char* name; std::vector<std::string> nodes; std::vector<Edge> edges;
                  // Pairs rather than one full order, because the diamond allows both WXYZ and
                  // WYXZ.
                  std::vector<std::pair<std::string, std::string>> before; };
    const Case cases[] = {
        {"chain", {"X", "Y", "Z"}, {{"X", "Y"}, {"Y", "Z"}}, {{"X", "Y"}, {"Y", "Z"}}},
        {"diamond", {"W", "X", "Y", "Z"}, {{"W", "X"}, {"W", "Y"}, {"X", "Z"}, {"Y", "Z"}},
         {{"W", "X"}, {"W", "Y"}, {"X", "Z"}, {"Y", "Z"}}},
        {"two sinks", {"A", "B", "C"}, {{"A", "B"}, {"A", "C"}}, {{"A", "B"}, {"A", "C"}}},
        {"lone node", {"L"}, {}, {}},
    };
    for (const Case& k : cases) {
        Graph g;
        for (auto& nm : k.nodes) g.node(nm);
        for (auto& e : k.edges) ASSERT_EQ(multigraph_connect(g.g, g.n[e.from], 0, g.n[e.to], 0, nullptr, 1), 0);
        std::string o = g.order();
        EXPECT_EQ(o.size(), k.nodes.size()) << k.name << ": " << o;
        for (auto& [a, b] : k.before) EXPECT_LT(g.pos(o, a), g.pos(o, b)) << k.name << ": " << o;
    }
}

TEST(Multigraph, CycleWithoutAPathToASinkIsFound) {
    // Z is the only sink; s and u feed each other and reach Z only through a detour.
    Graph g;
    for (auto nm : {"Z", "a", "n", "s", "u"}) g.node(nm);
    // The relaxed call is needed because the strict one would refuse the edge from u back to s.
    // The only loop is s, u, s; the path s, n, a, Z has none, so a search that settled for it
    // would miss the cycle.
    auto c = [&](const char* f, const char* t) { multigraph_connect_relaxed(g.g, g.n[f], 0, g.n[t], 0, nullptr, 1); };
    c("a", "Z"); c("s", "Z"); c("u", "Z"); c("n", "a"); c("s", "n"); c("s", "u"); c("u", "s");
    EXPECT_EQ(g.order().rfind("cycle at ", 0), 0u);
}

TEST(Multigraph, SourceSinkListsAndDescendants) {
    Graph g;
    // Built by hand because node() adds to the graph at once, and here the edge must exist first:
    // adding the nodes has to class them as source or sink by an edge they already have.
    auto* x = multinode_new(1, 1, nullptr, 1);
    auto* y = multinode_new(1, 1, nullptr, 1);
    g.n["X"] = x;
    g.n["Y"] = y;
    multinode_connect(x, 0, y, 0, nullptr, 1);   // before x joins the graph
    multigraph_add(g.g, x);
    multigraph_add(g.g, y);
    EXPECT_EQ(multigraph_issink(g.g, x), 0);
    EXPECT_EQ(multigraph_issource(g.g, x), 1);
    EXPECT_EQ(multigraph_issink(g.g, y), 1);
    EXPECT_EQ(multinode_hasdescendant(x, y), 1);
    EXPECT_EQ(multinode_hasdescendant(y, x), 0);
    EXPECT_EQ(multinode_hasdescendant(x, x), 0);
    EXPECT_EQ(multinode_connect(x, 1, y, 0, nullptr, 1), nullptr);   // no such outlet
    EXPECT_EQ(multinode_connect(x, -1, y, 0, nullptr, 1), nullptr);
    EXPECT_EQ(multigraph_disconnect(g.g, y, 0, x, 0), -1);
    EXPECT_EQ(multigraph_disconnect(g.g, x, 0, y, 0), 0);
    EXPECT_EQ(multigraph_issink(g.g, x), 1);
    EXPECT_EQ(multigraph_issource(g.g, y), 1);
}

TEST(Multigraph, ShrinkingInletsKeepsTheFirstInletsEdges) {
    Graph g;
    auto* a = g.node("A", 0, 1);
    auto* b = g.node("B", 3, 0);
    multigraph_connect(g.g, a, 0, b, 0, nullptr, 1);
    // Three inlets shrink to one; the edge sits on inlet 0, which remains, so it must survive.
    multinode_resizeio(b, 1, 0);
    EXPECT_EQ(multinode_hasdescendant(a, b), 1);
    EXPECT_EQ(multinode_incount(b), 1);
}

namespace {
// Workers append under the mutex, so seq holds the order in which the nodes ran. The test itself
// reads and clears it without the lock, but only between runs, after execute has returned.
struct RunLog {
    std::mutex m;
    std::vector<std::string> seq;
    Graph* g;
};
void node_fn(t_sysparallel_worker*, t_multinode* n, RunLog* log) {
    std::lock_guard<std::mutex> l(log->m);
    log->seq.push_back(log->g->name(n));
}
} // namespace

TEST(Multigraph, ParallelRunsRespectTheOrderAndRepeat) {
    Graph g;
    for (auto nm : {"W", "X", "Y", "Z", "Q"}) g.node(nm);
    auto c = [&](const char* f, const char* t) { multigraph_connect(g.g, g.n[f], 0, g.n[t], 0, nullptr, 1); };
    c("W", "X"); c("W", "Y"); c("X", "Z"); c("Y", "Z");
    multigraph_connect(g.g, g.n["W"], 1, g.n["Q"], 0, nullptr, 1);
    // Q now depends on W twice but must still run once and after W: five entries are expected,
    // with W at position 0.
    multigraph_connect(g.g, g.n["W"], 0, g.n["Q"], 1, nullptr, 1);   // two edges from one source
    RunLog log;
    log.g = &g;
    t_multigraph_scheduler* s = multigraph_scheduler_new(g.g);
    t_multigraph_parallel_iterator* it = multigraph_parallel_iterator_new(s, &log, as_method(node_fn), 3, 0);
    for (int run = 0; run < 3; ++run) {
        log.seq.clear();
        EXPECT_EQ(multigraph_parallel_iterator_execute(it), 0);
        ASSERT_EQ(log.seq.size(), 5u) << "run " << run;
        auto at = [&](const char* x) { return std::find(log.seq.begin(), log.seq.end(), x) - log.seq.begin(); };
        EXPECT_EQ(at("W"), 0);
        EXPECT_LT(at("X"), at("Z"));
        EXPECT_LT(at("Y"), at("Z"));
        // This readies the scheduler for another run. Without it a second execute returns 0 but
        // runs no node, as the one-node test shows.
        multigraph_scheduler_complete(s);
    }
    // The iterator was made from the scheduler and the scheduler from the graph, so they are freed
    // in reverse; g goes last, at the end of the scope.
    multigraph_parallel_iterator_free(it);
    multigraph_scheduler_free(s);
}

TEST(Multigraph, OneNodeRunsOnceAndAnEmptyGraphHasNothingToDo) {
    Graph g;
    g.node("L");
    RunLog log;
    log.g = &g;
    t_multigraph_scheduler* s = multigraph_scheduler_new(g.g);
    t_multigraph_parallel_iterator* it = multigraph_parallel_iterator_new(s, &log, as_method(node_fn), 2, 0);
    EXPECT_EQ(multigraph_parallel_iterator_execute(it), 0);
    EXPECT_EQ(log.seq, std::vector<std::string>{"L"});
    EXPECT_EQ(multigraph_parallel_iterator_execute(it), 0);   // not completed: the run is over
    EXPECT_EQ(log.seq.size(), 1u);
    multigraph_parallel_iterator_free(it);
    multigraph_scheduler_free(s);
}

namespace {
// object_alloc creates this and the kernel treats it as a t_object, so ob has to come first. No
// C++ constructor runs on that memory, which is why the vector lives in the test and only a
// pointer is kept here.
struct Observer {
    t_object ob;
    std::vector<std::string>* seen;
};
void observer_notify(Observer* o, t_symbol*, t_symbol* msg, void*, void*) { o->seen->push_back(msg->s_name); }
} // namespace

TEST(Multigraph, ObserversHearEveryChange) {
    t_class* c = class_new("graphobserver", nullptr, nullptr, sizeof(Observer), nullptr, 0, 0);
    class_addmethod(c, as_method(observer_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    std::vector<std::string> seen;
    auto* o = static_cast<Observer*>(object_alloc(c));
    o->seen = &seen;
    t_multigraph* g = multigraph_new(nullptr, 0);
    ASSERT_EQ(object_valid(g), 1);
    // An object must be registered before another can attach to it, and the observer must be
    // attached before the first add, or that message would be lost.
    object_register_unique(gensym("nobox"), nullptr, g);
    ASSERT_EQ(object_attach_byptr(o, g), 0);
    auto* a = multinode_new(1, 1, nullptr, 1);
    auto* b = multinode_new(1, 1, nullptr, 1);
    multigraph_add(g, a);
    multigraph_add(g, b);
    multigraph_connect(g, a, 0, b, 0, nullptr, 1);
    multigraph_connect(g, b, 0, a, 0, nullptr, 1);   // refused: nothing to hear
    multigraph_disconnect(g, a, 0, b, 0);
    multigraph_remove(g, b);
    EXPECT_EQ(seen, (std::vector<std::string>{"add", "add", "connect", "disconnect", "remove"}));
    // Detach while both sides still exist. b has left the graph and is freed on its own; a is
    // still in it and is left to multigraph_free.
    object_detach_byptr(o, g);
    multinode_free(b);
    multigraph_free(g);
    object_free(o);
}

// Nodes, edges and graph schedulers are kernel objects of their own classes; a freed
// node's payload goes as its flags say.
TEST(Multigraph, NodesEdgesAndSchedulersAreKernelObjects) {
    multigraph_init();
    Graph gr;
    t_multinode* a = gr.node("a");
    t_multinode* b = gr.node("b");
    ASSERT_EQ(multigraph_connect(gr.g, a, 0, b, 1, nullptr, 1), 0);
    t_multigraph_scheduler* s = multigraph_scheduler_new(gr.g);
    struct Case {
        void* x;
        const char* cls;
    } cases[] = {{a, "multinode"}, {gr.g, "graph"}, {s, "multigraph_scheduler"}};
    for (const Case& c : cases) EXPECT_STREQ(object_classname(c.x)->s_name, c.cls);
    multigraph_scheduler_free(s);
    // A node owning a kernel object frees it with itself.
    keltest::CountingObject* payload = keltest::counting_new(4107);
    // The last argument is 0 here and 1 for the other nodes in these tests: with 0 the node frees
    // its payload. The id 4107 picks this object out of the counts, and a count of 1 means it was
    // neither leaked nor freed twice.
    t_multinode* owner = multinode_new(1, 1, payload, 0);
    multinode_free(owner);
    EXPECT_EQ(keltest::counting_frees_of(4107), 1);
}

// Taking an edge out of both lists, or out of all but one.
TEST(Multigraph, EdgeDisconnectSkipsTheNodeAskedFor) {
    multigraph_init();
    // skip names the node whose list keeps the edge. With 1 the source still lists it, so a walk
    // down from there finds one neighbour, while a walk up from the destination finds none.
    struct Case {
        int skip;   // 0 none, 1 source, 2 destination
        size_t out_left, in_left;
    } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
    for (const Case& c : cases) {
        t_multinode* src = multinode_new(1, 1, nullptr, 1);
        t_multinode* dst = multinode_new(1, 1, nullptr, 1);
        t_multiedge* e = multiedge_new(src, 0, dst, 0, nullptr, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(object_classname(e)->s_name, "multiedge");
        EXPECT_EQ(multiedge_new(src, 1, dst, 0, nullptr, 1), nullptr);   // no outlet 1
        multiedge_disconnect(e, c.skip == 1 ? src : c.skip == 2 ? dst : nullptr);
        // What is left in a list is seen by a walk from that end.
        size_t downstream = 0, upstream = 0;
        // The shallow walk stops at direct neighbours and does not count its starting node. The
        // counter travels as a void pointer because a lambda that captured it could not be passed
        // as a plain function pointer.
        multinode_iterfun(src, MULTINODE_FLAG_SHALLOW, [](void*, void* n) -> long { ++*(size_t*)n; return 0; }, &downstream);
        multinode_iterfun(dst, MULTINODE_FLAG_SHALLOW | MULTINODE_FLAG_UPSTREAM,
                          [](void*, void* n) -> long { ++*(size_t*)n; return 0; }, &upstream);
        EXPECT_EQ(downstream, c.out_left) << c.skip;
        EXPECT_EQ(upstream, c.in_left) << c.skip;
        // Edges made this way are the caller's to free.
        multiedge_disconnect(e, nullptr);
        // After a skip one node still lists the edge, so the second disconnect has to come before
        // this free, or that node would be left with a dangling pointer.
        object_free(e);
        multinode_free(src);
        multinode_free(dst);
    }
}
