// Patcher domains with a small domain class: nodes in one graph per patcher, cords that
// would close a loop refused and reported, the graph going with its last node, and the
// proxy inlets and outlets the functions make and resize.
#include "patcher_env.h"

#include "kernel/kel_inout.h"
#include "sched/kel_multigraph.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

t_symbol* domain() { return gensym("kptest_flow"); }

// A domain object with two inlets and one outlet.
struct Node {
    t_object ob;
    t_multinode* node;
    void** inlets;
    void** outlets;
    long place;
    long nodeinlets;   // inlets of its node in the domain: 2, or the box's first argument
};
t_class* s_node = nullptr;

void* node_new(t_symbol*, long ac, t_atom* av) {
    Node* x = (Node*)object_alloc(s_node);
    x->node = nullptr;
    x->nodeinlets = ac > 0 && av[0].a_type == A_LONG ? (long)av[0].a_w.w_long : 2;
    patcherdomain_makeinlets((t_object*)x, 2, &x->inlets, &x->place);
    patcherdomain_makeoutlets((t_object*)x, 1, &x->outlets, nullptr);
    return x;
}
void node_free(Node* x) {
    if (x->node) patcherdomain_node_free((t_object*)x, domain(), x->node);
    patcherdomain_freeinlets((t_object*)x, x->inlets);
    patcherdomain_freeoutlets((t_object*)x, x->outlets);
}
// The node is made once the box has placed the object in its patcher.
t_multinode* ensure(Node* x) {
    if (!x->node) x->node = patcherdomain_node_new((t_object*)x, domain(), x->nodeinlets, 1, nullptr);
    return x->node;
}
void* getdomain(Node*, long, long) { return domain(); }
void* getmultinode(Node* x, t_symbol* d, long, long) { return d == domain() ? ensure(x) : nullptr; }
void* getmultigraph(Node* x, t_symbol* d) { return patcherdomain_graph((t_object*)x, d); }
void* patchlineupdate(Node* x, t_jpatchline* l, long kind, t_object* src, long outlet, t_object* dst, long inlet) {
    return (void*)(intptr_t)patcherdomain_simple_patchlineupdate((t_object*)x, l, kind, src, outlet, dst, inlet);
}

void init_domain() {
    init();
    multigraph_init();   // graphs are kernel objects, as the application's start-up makes them
    if (s_node) return;
    s_node = class_new("kptest_flownode", M(node_new), M(node_free), sizeof(Node), nullptr, A_GIMME, 0);
    class_addmethod(s_node, M(getdomain), "patcherdomain_getdomain", A_CANT, 0);
    class_addmethod(s_node, M(getmultinode), "patcherdomain_getmultinode", A_CANT, 0);
    class_addmethod(s_node, M(getmultigraph), "patcherdomain_getmultigraph", A_CANT, 0);
    class_addmethod(s_node, M(patchlineupdate), "patchlineupdate", A_CANT, 0);
    class_register(gensym("box"), s_node);
}

std::string box(const char* id, double x, const char* args = "") {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_flownode") + args + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + ",10,60,22]}}";
}

Node* obj(t_jpatcher* p, const char* id) { return (Node*)jbox_get_object(jpatcher_getboxfromid(p, gensym(id))); }

} // namespace

TEST(PatcherDomains, LoopsAreRefusedAndReported) {
    init_domain();
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + box("obj-1", 10) + "," + box("obj-2", 100) + "," + box("obj-3", 200) +
                                    "],\"lines\":[]}}",
                                "domain");
    ASSERT_NE(p, nullptr);
    Node* a = obj(p, "obj-1");
    Node* b = obj(p, "obj-2");
    Node* c = obj(p, "obj-3");
    ASSERT_TRUE(a && b && c);
    ASSERT_NE(ensure(a), nullptr);
    ensure(b);
    ensure(c);
    t_multigraph* g = patcherdomain_graph((t_object*)a, domain());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(patcherdomain_graph((t_object*)c, domain()), g);   // one graph per patcher and domain
    EXPECT_EQ(patcherdomain_simple_connectionaccept((t_object*)a, (t_object*)b, 0, 0), 1);
    Capture cap;
    ASSERT_NE(jpatcher_doconnectobj(p, jpatcher_getboxfromid(p, gensym("obj-1")), 0, jpatcher_getboxfromid(p, gensym("obj-2")), 0),
              nullptr);
    ASSERT_NE(jpatcher_doconnectobj(p, jpatcher_getboxfromid(p, gensym("obj-2")), 0, jpatcher_getboxfromid(p, gensym("obj-3")), 1),
              nullptr);
    EXPECT_EQ(cap.all(), "");
    // c back to a would close the loop a -> b -> c -> a.
    EXPECT_EQ(patcherdomain_simple_connectionaccept((t_object*)c, (t_object*)a, 0, 1), 0);
    EXPECT_EQ(patcherdomain_simple_connectionaccept((t_object*)a, (t_object*)c, 0, 1), 1);
    EXPECT_EQ(patcherdomain_simple_connectionaccept((t_object*)a, (t_object*)a, 0, 1), 0);
    // Made anyway: the graph refuses it and says so.
    jpatcher_doconnectobj(p, jpatcher_getboxfromid(p, gensym("obj-3")), 0, jpatcher_getboxfromid(p, gensym("obj-1")), 1);
    EXPECT_TRUE(cap.has("infinite loop connecting outlet 0 to (kptest_flownode) inlet 1")) << cap.all();
    // Removing the middle cord opens the loop again.
    object_free(jpatcher_getpatchline(p, jpatcher_getboxfromid(p, gensym("obj-2")), 0, jpatcher_getboxfromid(p, gensym("obj-3")), 1));
    EXPECT_EQ(patcherdomain_simple_connectionaccept((t_object*)c, (t_object*)b, 0, 1), 1);
    object_free(p);
}

// An outlet's domain connections follow their cords' ends left to right, whatever the
// order the cords were made in.
TEST(PatcherDomains, AnOutletsConnectionsFollowTheCordsEnds) {
    init_domain();
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + box("obj-1", 10) + "," + box("obj-2", 300) + "," + box("obj-3", 100) +
                                    "," + box("obj-4", 200) + "],\"lines\":[]}}",
                                "domainorder");
    ASSERT_NE(p, nullptr);
    for (const char* id : {"obj-1", "obj-2", "obj-3", "obj-4"}) ASSERT_NE(ensure(obj(p, id)), nullptr);
    t_jbox* src = jpatcher_getboxfromid(p, gensym("obj-1"));
    for (const char* id : {"obj-2", "obj-3", "obj-4"})
        ASSERT_NE(jpatcher_doconnectobj(p, src, 0, jpatcher_getboxfromid(p, gensym(id)), 0), nullptr) << id;
    std::vector<t_object*> order;
    multinode_iterfun(obj(p, "obj-1")->node, MULTINODE_FLAG_DATA | MULTINODE_FLAG_SHALLOW, [](void* t, void* a) -> long {
        ((std::vector<t_object*>*)a)->push_back((t_object*)t);
        return 0;
    }, &order);
    std::vector<t_object*> want{(t_object*)obj(p, "obj-3"), (t_object*)obj(p, "obj-4"), (t_object*)obj(p, "obj-2")};
    EXPECT_EQ(order, want);
    object_free(p);
}

// A node without inlets takes no connection, and that is no loop to report.
TEST(PatcherDomains, ANodeWithoutInletsIsRefusedQuietly) {
    init_domain();
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + box("obj-1", 10) + "," + box("obj-2", 100, " 0") + "],\"lines\":[]}}",
                                "domainsink");
    ASSERT_NE(p, nullptr);
    Node* a = obj(p, "obj-1");
    Node* b = obj(p, "obj-2");
    ASSERT_TRUE(a && b);
    ASSERT_NE(ensure(a), nullptr);
    ASSERT_NE(ensure(b), nullptr);
    Capture cap;
    jpatcher_doconnectobj(p, jpatcher_getboxfromid(p, gensym("obj-1")), 0, jpatcher_getboxfromid(p, gensym("obj-2")), 0);
    EXPECT_FALSE(cap.has("infinite loop")) << cap.all();
    EXPECT_FALSE(multinode_hasdescendant(a->node, b->node));
    object_free(p);
}

TEST(PatcherDomains, TheGraphGoesWithItsLastNode) {
    init_domain();
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + box("obj-1", 10) + "," + box("obj-2", 100) + "],\"lines\":[]}}",
                                "domain");
    ASSERT_NE(p, nullptr);
    Node* a = obj(p, "obj-1");
    Node* b = obj(p, "obj-2");
    ensure(a);
    ensure(b);
    t_multigraph* first = patcherdomain_graph((t_object*)a, domain());
    ASSERT_NE(first, nullptr);
    // Registered in the patcher's name space under the domain, for the domain's classes.
    EXPECT_EQ(object_findregistered((t_symbol*)p, domain()), (void*)first);
    patcherdomain_node_free((t_object*)a, domain(), a->node);
    a->node = nullptr;
    EXPECT_EQ(patcherdomain_graph((t_object*)b, domain()), first);
    patcherdomain_node_free((t_object*)b, domain(), b->node);
    b->node = nullptr;
    EXPECT_EQ(patcherdomain_graph((t_object*)b, domain()), nullptr);
    EXPECT_EQ(object_findregistered((t_symbol*)p, domain()), nullptr);
    ensure(a);
    EXPECT_NE(patcherdomain_graph((t_object*)a, domain()), nullptr);
    object_free(p);
}

TEST(PatcherDomains, InletsAndOutletsMadeAndResized) {
    init_domain();
    t_object* x = (t_object*)node_new(nullptr, 0, nullptr);
    Node* n = (Node*)x;
    // Two inlets: the object's own and one proxy; one outlet.
    ASSERT_NE(n->inlets, nullptr);
    EXPECT_NE(n->inlets[0], nullptr);
    EXPECT_EQ(n->inlets[1], nullptr);
    void** none = nullptr;
    EXPECT_EQ(patcherdomain_makeinlets(x, 1, &none, &n->place), 0);
    EXPECT_EQ(none, nullptr);
    // Three outlets made stand left to right as 0, 1, 2.
    void** outs = nullptr;
    ASSERT_EQ(patcherdomain_makeoutlets(x, 3, &outs, nullptr), 0);
    EXPECT_EQ(outs[0], outlet_nth(x, 0));
    EXPECT_EQ(outs[2], outlet_nth(x, 2));
    EXPECT_EQ(outs[3], nullptr);
    patcherdomain_freeoutlets(x, outs);
    // Inlets from 2 to 4 and back to 1: proxies appended, then all deleted.
    n->inlets = patcherdomain_inlets_resize(x, 4, n->inlets, 2, &n->place);
    ASSERT_NE(n->inlets, nullptr);
    EXPECT_NE(n->inlets[2], nullptr);
    EXPECT_EQ(n->inlets[3], nullptr);
    n->inlets = patcherdomain_inlets_resize(x, 1, n->inlets, 4, &n->place);
    ASSERT_NE(n->inlets, nullptr);
    EXPECT_EQ(n->inlets[0], nullptr);
    object_free(x);
}

// A domain's name space gets the object box and the comment; registering clears the class
// flag bit 0 only while it registers.
TEST(PatcherDomains, NameSpaceHoldsObjectBoxesAndComments) {
    init_domain();
    t_symbol* ns = gensym("kptest_flowspace");
    EXPECT_EQ(class_findbyname(ns, gensym("newobj")), nullptr);
    t_class* c = patcherdomain_namespace_init(ns, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(class_findbyname(ns, gensym("newobj")), c);
    EXPECT_EQ(patcherdomain_namespace_init(ns, nullptr), c);   // once
    t_class* k = class_new("kptest_flowclass", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    EXPECT_EQ(patcherdomain_class_register(ns, k), 0);
    EXPECT_EQ(class_findbyname(ns, gensym("kptest_flowclass")), k);
    EXPECT_EQ(class_getflags(k) & 1, 1);
}
