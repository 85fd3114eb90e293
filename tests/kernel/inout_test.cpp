// Delivery through outlets: order, proxies and inlet numbers, typed inlets,
// connection changes and frees while a message is on its way, the stack guard,
// and deliveries racing connection edits on other threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"

using keltest::KernelTest;
using keltest::PostCapture;

namespace {

// A node that logs what it gets and may act on it.
struct Node;
using Action = void (*)(Node*, t_atom_long);
struct Node {
    t_object ob;
    const char* tag;
    std::vector<std::string>* log;
    void* out;
    Action action;
    void* p1;
    void* p2;
    long stuff;
};

void note(Node* x, const std::string& s) { x->log->push_back(std::string(x->tag) + s); }

void* node_int(Node* x, t_atom_long v) {
    note(x, ":" + std::to_string(v) + "@" + std::to_string(proxy_getinlet(&x->ob)));
    if (x->action) x->action(x, v);
    return nullptr;
}
void* node_bang(Node* x) {
    note(x, ":bang@" + std::to_string(proxy_getinlet(&x->ob)));
    return nullptr;
}
void* node_in1(Node* x, t_atom_long v) { note(x, ":in1=" + std::to_string(v)); return nullptr; }
void* node_ft2(Node* x, double v) { note(x, ":ft2=" + std::to_string(v)); return nullptr; }

t_class* node_class() {
    static t_class* c = [] {
        t_class* k = class_new("kcnode", nullptr, nullptr, sizeof(Node), nullptr, 0);
        class_addmethod(k, (method)node_int, "int", A_LONG, 0);
        class_addmethod(k, (method)node_bang, "bang", 0);
        class_addmethod(k, (method)node_in1, "in1", A_LONG, 0);
        class_addmethod(k, (method)node_ft2, "ft2", A_FLOAT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class Delivery : public KernelTest {
protected:
    std::vector<std::string> log;
    std::vector<Node*> made;
    Node* node(const char* tag, Action act = nullptr) {
        auto* x = static_cast<Node*>(object_alloc(node_class()));
        x->tag = tag;
        x->log = &log;
        x->out = outlet_new(x, nullptr);
        x->action = act;
        made.push_back(x);
        return x;
    }
    void TearDown() override {
        for (Node* x : made)
            if (object_valid(x)) object_free(x);
    }
};

void pass_on(Node* x, t_atom_long v) { outlet_int(x->out, v + 1); }

TEST_F(Delivery, DepthFirstInConnectionOrder) {
    Node* a = node("a");
    Node* b = node("b", pass_on);
    Node* c = node("c", pass_on);
    Node* d = node("d");
    Node* e = node("e");
    // a -> b, c, e (in that order); b -> d; c -> d
    outlet_add(a->out, b);
    outlet_add(a->out, c);
    outlet_add(a->out, e);
    outlet_add(b->out, d);
    outlet_add(c->out, d);
    EXPECT_EQ(outlet_getorder(a->out, c), 1);
    EXPECT_EQ(outlet_add(a->out, c), 1);  // one cord per pair
    EXPECT_EQ(outlet_int(a->out, 1), reinterpret_cast<void*>(1));
    EXPECT_EQ(log, (std::vector<std::string>{"b:1@0", "d:2@0", "c:1@0", "d:2@0", "e:1@0"}));

    // Reordering (as the box layer does by position) changes the delivery order.
    log.clear();
    outlet_sortconnections(a->out, [](t_object* p, t_object* q, void*) -> long {
        return long(reinterpret_cast<Node*>(q)->tag[0]) - long(reinterpret_cast<Node*>(p)->tag[0]);
    }, nullptr);
    outlet_int(a->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"e:1@0", "c:1@0", "d:2@0", "b:1@0", "d:2@0"}));

    // A disabled outlet sends nothing and says so.
    log.clear();
    outlet_enable(a->out, 0);
    EXPECT_EQ(outlet_int(a->out, 1), nullptr);
    outlet_enable(a->out, 1);
    EXPECT_EQ(outlet_int(nullptr, 1), nullptr);
    EXPECT_TRUE(log.empty());
}

// A node with two proxies whose int re-enters itself through the other proxy and
// through its own left inlet; each level must see the inlet it came in by, also
// after the nested deliveries have returned.
void reenter(Node* x, t_atom_long v) {
    if (v <= 0) return;
    long before = proxy_getinlet(&x->ob);
    outlet_int(x->out, v - 1);
    note(x, " after " + std::to_string(v) + "@" + std::to_string(proxy_getinlet(&x->ob)) +
                (before == proxy_getinlet(&x->ob) ? "" : " CHANGED") + " stuff " + std::to_string(x->stuff));
}

TEST_F(Delivery, ProxyInletNumbersUnderNesting) {
    Node* x = node("x", reenter);
    Node* src = node("src");
    x->p2 = proxy_new(x, 2, &x->stuff);
    x->p1 = proxy_new(x, 1, &x->stuff);
    EXPECT_EQ(inlet_count(x), 3);
    EXPECT_EQ(inlet_nth(x, 1), x->p1);  // each new proxy becomes the leftmost extra inlet
    EXPECT_EQ(proxy_getinletnum(x->p2), 2);
    // x's outlet feeds its proxy 2 first, then its own left inlet.
    outlet_add(x->out, x->p2);
    outlet_add(x->out, x);
    outlet_add(src->out, x->p1);
    outlet_int(src->out, 2);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "x:2@1",
                       "x:1@2", "x:0@2", "x:0@0", "x after 1@2 stuff 2",
                       "x:1@0", "x:0@2", "x:0@0", "x after 1@0 stuff 1",
                       "x after 2@1 stuff 1",
                   }));
    EXPECT_EQ(proxy_getinlet(&x->ob), 0);  // nothing is being delivered now
    EXPECT_EQ(x->stuff, 0);
}

TEST_F(Delivery, TypedInletsConvertOrRefuse) {
    Node* x = node("x");
    Node* src = node("src");
    void* ft2 = floatin(x, 2);
    void* in1 = intin(x, 1);
    ASSERT_NE(in1, nullptr);
    ASSERT_NE(ft2, nullptr);
    EXPECT_EQ(inlet_nth(x, 1), in1);
    void* o2 = outlet_new(src, nullptr);  // leftmost now
    outlet_add(src->out, in1);
    outlet_add(o2, ft2);
    PostCapture cap;
    outlet_int(src->out, 7);
    outlet_float(src->out, 7.9);  // truncated at an int inlet
    outlet_int(o2, 3);            // widened at a float inlet
    outlet_bang(src->out);
    t_atom a;
    atom_setsym(&a, gensym("zz"));
    outlet_anything(o2, gensym("zz"), 0, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"x:in1=7", "x:in1=7", "x:ft2=3.000000"}));
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"inlet: int: wrong message or type bang",
                                                      "inlet: float: wrong message or type zz"}));
    cap.clear();
    EXPECT_EQ(intin(x, 10), nullptr);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"- external object error:", "inlet 10 out of range"}));
}

// ---- connection changes and frees during a delivery ----

Node* g_victim = nullptr;
Node* g_newcomer = nullptr;
Node* g_sender = nullptr;

struct EditCase {
    const char* what;
    Action act;                         // run by the first receiver
    std::vector<std::string> first;     // first delivery
    std::vector<std::string> second;    // a second delivery afterwards
};

void rm_self(Node* x, t_atom_long) { outlet_rm(g_sender->out, x); }
void rm_next(Node* x, t_atom_long) { (void)x; outlet_rm(g_sender->out, g_victim); }
void add_new(Node* x, t_atom_long) {
    (void)x;
    outlet_add(g_sender->out, g_newcomer);
}
void rm_then_readd(Node* x, t_atom_long) {
    (void)x;
    outlet_rm(g_sender->out, g_victim);
    outlet_add(g_sender->out, g_victim);
}
void free_next(Node* x, t_atom_long) {
    (void)x;
    object_free(g_victim);
}
void sort_reverse(Node* x, t_atom_long) {
    (void)x;
    outlet_sortconnections(g_sender->out, [](t_object* p, t_object* q, void*) -> long {
        return long(reinterpret_cast<Node*>(q)->tag[0]) - long(reinterpret_cast<Node*>(p)->tag[0]);
    }, nullptr);
}
void disconnect_all(Node* x, t_atom_long) {
    (void)x;
    while (void* t = outlet_connection_target(g_sender->out, 0)) outlet_rm(g_sender->out, t);
}

TEST_F(Delivery, ConnectionChangesWhileDelivering) {
    const EditCase cases[] = {
        {"first disconnects itself", rm_self, {"a:1@0", "b:1@0", "c:1@0"}, {"b:2@0", "c:2@0"}},
        {"first disconnects a later one", rm_next, {"a:1@0", "c:1@0"}, {"a:2@0", "c:2@0"}},
        {"first connects a new one", add_new, {"a:1@0", "b:1@0", "c:1@0"},
         {"a:2@0", "b:2@0", "c:2@0", "n:2@0"}},
        {"first removes and re-adds a later one", rm_then_readd, {"a:1@0", "c:1@0"},
         {"a:2@0", "c:2@0", "b:2@0"}},
        {"first frees a later one", free_next, {"a:1@0", "c:1@0"}, {"a:2@0", "c:2@0"}},
        {"first reorders", sort_reverse, {"a:1@0", "b:1@0", "c:1@0"}, {"c:2@0", "b:2@0", "a:2@0"}},
        {"first disconnects everything", disconnect_all, {"a:1@0"}, {}},
    };
    for (const EditCase& ec : cases) {
        SCOPED_TRACE(ec.what);
        log.clear();
        g_sender = node("s");
        Node* a = node("a");
        g_victim = node("b");
        Node* c = node("c");
        g_newcomer = node("n");
        outlet_add(g_sender->out, a);
        outlet_add(g_sender->out, g_victim);
        outlet_add(g_sender->out, c);
        a->action = ec.act;
        outlet_int(g_sender->out, 1);
        EXPECT_EQ(log, ec.first);
        a->action = nullptr;
        log.clear();
        outlet_int(g_sender->out, 2);
        EXPECT_EQ(log, ec.second);
        for (Node* n : {g_sender, a, g_victim, c, g_newcomer})
            if (object_valid(n)) object_free(n);
    }
}

// The receiver frees the object whose outlet is delivering to it, and with it
// another receiver: nothing further reaches the freed one.
void free_sender_and_next(Node* x, t_atom_long) {
    (void)x;
    object_free(g_sender);
    object_free(g_victim);
}

TEST_F(Delivery, SenderFreedWhileDelivering) {
    g_sender = node("s");
    Node* a = node("a", free_sender_and_next);
    g_victim = node("b");
    Node* c = node("c");
    outlet_add(g_sender->out, a);
    outlet_add(g_sender->out, g_victim);
    outlet_add(g_sender->out, c);
    outlet_int(g_sender->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1@0"}));  // the outlet is gone: delivery stops
    EXPECT_FALSE(object_valid(g_sender));
}

// Freeing a receiver drops its incoming connections; freeing a sender drops its outlets.
TEST_F(Delivery, FreeingDropsConnections) {
    Node* s = node("s");
    Node* a = node("a");
    Node* b = node("b");
    void* p = proxy_new(b, 1, nullptr);
    outlet_add(s->out, a);
    outlet_add(s->out, p);
    outlet_add(a->out, b);
    EXPECT_EQ(outlet_connected(s->out, b), 1);  // through its proxy
    object_free(a);
    EXPECT_EQ(outlet_connectioncount(s->out), 1);
    object_free(b);  // frees its proxy too
    EXPECT_EQ(outlet_connectioncount(s->out), 0);
    outlet_int(s->out, 1);
    EXPECT_TRUE(log.empty());
}

// ---- the stack guard ----

long g_depth = 0;
void loop_back(Node* x, t_atom_long v) {
    ++g_depth;
    if (!outlet_int(x->out, v + 1)) x->stuff++;  // refused: the stack is nearly used up
}

t_object* g_disabled_for = nullptr;

TEST_F(Delivery, StackGuardStopsEndlessRecursion) {
    Node* x = node("x", loop_back);
    outlet_add(x->out, x);  // a cord from the object to itself
    auto* h = kel_hooks();
    auto saved = h->patcher_disable_outlets;
    h->patcher_disable_outlets = [](t_object* sender) { g_disabled_for = sender; };
    // Run on a thread with a small stack so the guard trips quickly.
    std::vector<std::string> quiet;
    x->log = &quiet;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t t;
    struct Arg {
        Node* x;
        void* sent;
        long errors;
    } arg{x, nullptr, 0};
    PostCapture cap;
    ASSERT_EQ(pthread_create(&t, &attr, [](void* p) -> void* {
        auto* a = static_cast<Arg*>(p);
        a->sent = outlet_int(a->x->out, 0);
        return nullptr;
    }, &arg), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    h->patcher_disable_outlets = saved;
    EXPECT_EQ(arg.sent, reinterpret_cast<void*>(1));  // the first send went out
    EXPECT_EQ(x->stuff, 1);                            // one refusal at the deepest level
    EXPECT_GT(g_depth, 100);
    EXPECT_LT(g_depth, (1 << 20) / 32);
    EXPECT_EQ(g_disabled_for, &x->ob);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"stack overflow"});
    // Afterwards the same thread of control delivers normally again.
    outlet_rm(x->out, x);
    Node* y = node("y");
    outlet_add(x->out, y);
    EXPECT_EQ(outlet_int(x->out, 5), reinterpret_cast<void*>(1));
    EXPECT_EQ(log, std::vector<std::string>{"y:5@0"});
}

// ---- threads delivering while connections change ----

std::atomic<long> g_hits_fixed{0};
std::atomic<long> g_hits_moving{0};

struct Counter {
    t_object ob;
    std::atomic<long>* hits;
};
void* counter_int(Counter* x, t_atom_long) {
    x->hits->fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

TEST_F(Delivery, DeliveriesRaceConnectionEdits) {
    t_class* cc = class_new("kccounter", nullptr, nullptr, sizeof(Counter), nullptr, 0);
    class_addmethod(cc, (method)counter_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), cc);
    auto* fixed = static_cast<Counter*>(object_alloc(cc));
    fixed->hits = &g_hits_fixed;
    auto* moving = static_cast<Counter*>(object_alloc(cc));
    moving->hits = &g_hits_moving;
    Node* s = node("s");
    outlet_add(s->out, fixed);
    constexpr int kThreads = 4, kSends = 50000;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < kSends; ++k) outlet_int(s->out, k);
            outlet_thread_destroy();
            running--;
        });
    long edits = 0;
    while (running.load()) {
        outlet_add(s->out, moving);
        outlet_rm(s->out, moving);
        ++edits;
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(g_hits_fixed.load(), long(kThreads) * kSends);  // the steady cord never misses one
    EXPECT_LE(g_hits_moving.load(), long(kThreads) * kSends);
    EXPECT_GT(edits, 0);
    object_free(fixed);
    object_free(moving);
}

} // namespace
