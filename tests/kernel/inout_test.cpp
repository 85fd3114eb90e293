// Delivery through outlets: order, proxies and inlet numbers, typed inlets,
// connection changes and frees while a message is on its way, the stack guard,
// and deliveries racing connection edits on other threads.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"
#include "tests/support/trace_loop.h"
#include "kernel/kel_msgdebug.h"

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
    t_object* single;  // the outlet's receiver, when the node keeps it (outlet_setsingleslot)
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

// Nodes freed so far, so tests never look into released memory to find out.
std::set<void*> g_freed;
void node_free(Node* x) { g_freed.insert(x); }
bool gone(void* x) { return g_freed.count(x) != 0; }

t_class* node_class() {
    static t_class* c = [] {
        t_class* k = class_new("kcnode", nullptr, (method)node_free, sizeof(Node), nullptr, 0);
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
    std::set<Node*> made;
    Node* node(const char* tag, Action act = nullptr) {
        auto* x = static_cast<Node*>(object_alloc(node_class()));
        g_freed.erase(x);
        x->tag = tag;
        x->log = &log;
        x->out = outlet_new(x, nullptr);
        x->action = act;
        made.insert(x);
        return x;
    }
    void TearDown() override {
        for (Node* x : made)
            if (!gone(x)) object_free(x);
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
            if (!gone(n)) object_free(n);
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
    EXPECT_TRUE(gone(g_sender));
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

void loop_back_single(Node* x, t_atom_long v) {
    ++g_depth;
    if (!outlet_int_single(x->out, outlet_single_get(x->single), v + 1)) x->stuff++;
}

TEST_F(Delivery, StackGuardStopsEndlessRecursion) {
    // Through the outlet, and through the receiver the object keeps.
    for (Action form : {loop_back, loop_back_single}) {
        SCOPED_TRACE(form == loop_back ? "outlet_int" : "outlet_int_single");
        g_depth = 0;
        g_disabled_for = nullptr;
        log.clear();
        Node* x = node("x", form);
        outlet_setsingleslot(x->out, &x->single);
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
}

// ---- threads delivering while connections change ----

std::atomic<long> g_hits_fixed{0};
std::atomic<long> g_hits_moving{0};

struct Counter {
    t_object ob;
    std::atomic<long>* hits;
    void* out;
};
void* counter_int(Counter* x, t_atom_long v) {
    if (x->hits) x->hits->fetch_add(1, std::memory_order_relaxed);
    if (x->out) outlet_int(x->out, v);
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
    // Senders -> relay -> fixed (and, on and off, moving): the relay's sends are
    // nested, so they also take the path for an outlet with one connection.
    auto* relay = static_cast<Counter*>(object_alloc(cc));
    relay->out = outlet_new(relay, nullptr);
    outlet_add(relay->out, fixed);
    Node* s = node("s");
    outlet_add(s->out, relay);
    constexpr int kThreads = 4, kSends = 50000;
    constexpr long kEditsMidway = 100;
    std::atomic<int> running{kThreads};
    std::atomic<long> edits{0};
    std::atomic<bool> waited_out{false};
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; ++i)
        ts.emplace_back([&] {
            for (int k = 0; k < kSends; ++k) {
                // Halfway each sender waits for edits made while it delivers: on a loaded
                // machine the senders could otherwise end before the editing loop ran once.
                if (k == kSends / 2) {
                    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (edits.load() < kEditsMidway && std::chrono::steady_clock::now() < until) std::this_thread::yield();
                    if (edits.load() < kEditsMidway) waited_out = true;
                }
                outlet_int(s->out, k);
            }
            outlet_thread_destroy();
            running--;
        });
    while (running.load()) {
        outlet_add(relay->out, moving);
        outlet_rm(relay->out, moving);
        ++edits;
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(g_hits_fixed.load(), long(kThreads) * kSends);  // the steady cord never misses one
    EXPECT_LE(g_hits_moving.load(), long(kThreads) * kSends);
    EXPECT_FALSE(waited_out) << "the cords could not be edited while deliveries ran: " << edits.load() << " edits";
    object_free(relay);
    object_free(fixed);
    object_free(moving);
}

} // namespace

// ---- a send nested in a delivery to an outlet with one connection ----

std::vector<std::string>* g_trace_log = nullptr;
void* g_relay_result = nullptr;

void relay_on(Node* x, t_atom_long v) { g_relay_result = outlet_int(x->out, v + 1); }
// The same through the receiver the node keeps.
void relay_single_on(Node* x, t_atom_long v) {
    g_relay_result = outlet_int_single(x->out, outlet_single_get(x->single), v + 1);
}

void* monitor_msg(Node* x, t_symbol* s, long ac, t_atom* av) {
    note(x, std::string(" saw ") + s->s_name + " " + std::to_string(ac) + " " + (ac ? atom_string(av) : ""));
    return nullptr;
}

// Nodes answer "monitor" from the first test that needs it on.
void add_monitor_method() {
    static bool added = false;
    if (!added) {
        class_addmethod(node_class(), (method)monitor_msg, "monitor", A_CANT, 0);
        added = true;
    }
}

TEST_F(Delivery, NestedSendHonoursOutletAndConnectionState) {
    add_monitor_method();
    // A held delivery shows in the log with the receiver the debugger's stack names;
    // every hold lets the message go on.
    keltest::TraceLoop loop;
    g_trace_log = &log;
    auto hold_each = [&loop] {
        if (loop.pending() == 0)
            loop.post([] {
                t_msg_stack_entry* e = msg_stack_entry(msg_stack_get(), msg_stack_depth(msg_stack_get()) - 1);
                g_trace_log->push_back(std::string("held ") + e->selector->s_name + " " + atom_string(e->argv) +
                                       " to " + reinterpret_cast<Node*>(e->receiver)->tag);
                msg_debug_continue();
            });
    };
    struct Case {
        const char* what;
        std::function<void(Node* relay, Node* target, Node* mon)> set, unset;
        std::vector<std::string> want;
        void* sent;
    } cases[] = {
        {"plain", [](Node*, Node*, Node*) {}, [](Node*, Node*, Node*) {}, {"r:1@0", "t:2@0"}, (void*)1},
        {"disabled", [](Node* r, Node*, Node*) { outlet_enable(r->out, 0); },
         [](Node* r, Node*, Node*) { outlet_enable(r->out, 1); }, {"r:1@0"}, nullptr},
        {"tracing", [](Node*, Node*, Node*) { kel_set_trace(1); }, [](Node*, Node*, Node*) { kel_set_trace(0); },
         {"r:1@0", "t:2@0"}, (void*)1},
        {"monitored", [](Node* r, Node* t, Node* m) { outlet_setconnflags(r->out, t, 1, &m->ob); },
         [](Node* r, Node* t, Node*) { outlet_setconnflags(r->out, t, 0, nullptr); },
         {"r:1@0", "m saw int 1 2", "t:2@0"}, (void*)1},
        {"break, tracing off", [](Node* r, Node* t, Node*) { outlet_setconnflags(r->out, t, 2, nullptr); },
         [](Node* r, Node* t, Node*) { outlet_setconnflags(r->out, t, 0, nullptr); }, {"r:1@0", "t:2@0"}, (void*)1},
        {"break, tracing on",
         [](Node* r, Node* t, Node*) {
             outlet_setconnflags(r->out, t, 2, nullptr);
             kel_set_trace(1);
         },
         [](Node* r, Node* t, Node*) {
             kel_set_trace(0);
             outlet_setconnflags(r->out, t, 0, nullptr);
         },
         {"r:1@0", "held int 2 to t", "t:2@0"}, (void*)1},
    };
    Node* src = node("s");
    Node* relay = node("r", relay_on);
    Node* target = node("t");
    Node* mon = node("m");
    outlet_add(src->out, relay);
    outlet_add(relay->out, target);
    outlet_setsingleslot(relay->out, &relay->single);
    for (Action form : {relay_on, relay_single_on})
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(form == relay_on ? "outlet_int" : "outlet_int_single");
        relay->action = form;
        c.set(relay, target, mon);
        hold_each();
        log.clear();
        g_relay_result = reinterpret_cast<void*>(-1);
        outlet_int(src->out, 1);
        EXPECT_EQ(log, c.want);
        EXPECT_EQ(g_relay_result, c.sent);
        c.unset(relay, target, mon);
        // Back to plain afterwards.
        log.clear();
        outlet_int(src->out, 1);
        EXPECT_EQ(log, (std::vector<std::string>{"r:1@0", "t:2@0"}));
    }
    EXPECT_EQ(loop.stuck(), 0);
}

// The receiver a node keeps follows every change of its outlet, and a send with it
// reaches what a send through the outlet reaches.
TEST_F(Delivery, KeptReceiverFollowsTheOutlet) {
    add_monitor_method();
    Node* r = node("r", relay_single_on);
    Node* a = node("a");
    Node* b = node("b");
    outlet_setsingleslot(r->out, &r->single);
    struct Step {
        const char* what;
        std::function<void()> edit;
        Node* kept;  // null: the node keeps no receiver
        std::vector<std::string> want;
    } steps[] = {
        {"none", [] {}, nullptr, {"r:1@0"}},
        {"one", [&] { outlet_add(r->out, a); }, a, {"r:1@0", "a:2@0"}},
        {"two", [&] { outlet_add(r->out, b); }, nullptr, {"r:1@0", "a:2@0", "b:2@0"}},
        {"one again", [&] { outlet_rm(r->out, a); }, b, {"r:1@0", "b:2@0"}},
        {"off", [&] { outlet_enable(r->out, 0); }, nullptr, {"r:1@0"}},
        {"on", [&] { outlet_enable(r->out, 1); }, b, {"r:1@0", "b:2@0"}},
        {"monitored", [&] { outlet_setconnflags(r->out, b, 1, &a->ob); }, nullptr, {"r:1@0", "a saw int 1 2", "b:2@0"}},
        {"plain", [&] { outlet_setconnflags(r->out, b, 0, nullptr); }, b, {"r:1@0", "b:2@0"}},
        {"receiver freed", [&] { object_free(b); }, nullptr, {"r:1@0"}},
        {"to a proxy", [&] { outlet_add(r->out, proxy_new(a, 2, &a->stuff)); }, nullptr, {"r:1@0", "a:2@2"}},
    };
    Node* src = node("s");
    outlet_add(src->out, r);
    for (auto& st : steps) {
        SCOPED_TRACE(st.what);
        st.edit();
        t_object* kept = outlet_single_get(r->single);
        t_object* want = st.kept ? &st.kept->ob : nullptr;
        if (std::string(st.what) == "to a proxy") want = static_cast<t_object*>(outlet_connection_target(r->out, 0));
        EXPECT_EQ(kept, want);
        log.clear();
        outlet_int(src->out, 1);
        EXPECT_EQ(log, st.want);
    }
    // A slot outside the owner is refused; the outlet's own goes on being kept.
    t_object* elsewhere = reinterpret_cast<t_object*>(1);
    {
        PostCapture cap;
        outlet_setsingleslot(r->out, &elsewhere);
        EXPECT_EQ(cap.texts(), std::vector<std::string>{"outlet_setsingleslot: the slot is not inside the outlet's owner"});
    }
    EXPECT_EQ(elsewhere, reinterpret_cast<t_object*>(1));
    EXPECT_NE(outlet_single_get(r->single), nullptr);
    // The outlet gone, nothing is kept.
    outlet_delete(r->out);
    EXPECT_EQ(outlet_single_get(r->single), nullptr);
}

// An owner that frees itself on a message through its proxy, with the proxy's
// inlet-number store inside the owner: nothing is written into it afterwards.
void free_self(Node* x, t_atom_long) { object_free(x); }

TEST_F(Delivery, OwnerFreedByAMessageThroughItsProxy) {
    Node* src = node("s");
    Node* x = node("x", free_self);
    void* p = proxy_new(x, 3, &x->stuff);
    outlet_add(src->out, p);
    outlet_add(src->out, node("after"));
    outlet_int(src->out, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"x:1@3", "after:1@0"}));
    EXPECT_TRUE(gone(x));
    EXPECT_EQ(outlet_connectioncount(src->out), 1);
}

// ---- message forms out of an outlet, and outlets and inlets that forward ----

void* node_gimme(Node* x, t_symbol* s, long ac, t_atom* av) {
    std::string t = std::string(":") + s->s_name;
    for (long i = 0; i < ac; ++i) t += std::string(" ") + atom_string(av + i);
    note(x, t);
    return nullptr;
}
void* node_float(Node* x, double v) {
    note(x, ":float " + std::to_string(v));
    return nullptr;
}

t_class* wide_class() {
    static t_class* c = [] {
        t_class* k = class_new("kcwide", nullptr, (method)node_free, sizeof(Node), nullptr, 0);
        class_addmethod(k, (method)node_int, "int", A_LONG, 0);
        class_addmethod(k, (method)node_float, "float", A_FLOAT, 0);
        class_addmethod(k, (method)node_bang, "bang", 0);
        class_addmethod(k, (method)node_gimme, "list", A_GIMME, 0);
        class_addmethod(k, (method)node_gimme, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(Delivery, MessageFormsAndForwarding) {
    auto* w = static_cast<Node*>(object_alloc(wide_class()));
    g_freed.erase(w);
    w->tag = "w";
    w->log = &log;
    Node* s = node("s");
    outlet_add(s->out, w);
    struct Case {
        const char* text;  // atoms for outlet_atoms
        const char* want;
    } cases[] = {
        {"", "w:bang@0"},
        {"5", "w:5@0"},
        {"2.5", "w:float 2.500000"},
        {"1 2", "w:list 1 2"},
        {"1.5 x", "w:list 1.5 x"},
        {"foo 1 2", "w:foo 1 2"},
        {"list 7", "w:list 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        long ac = 0;
        t_atom* av = nullptr;
        atom_setparse(&ac, &av, c.text);
        outlet_atoms(s->out, short(ac), av);
        sysmem_freeptr(av);
        EXPECT_EQ(log, std::vector<std::string>{c.want});
    }
    // "list" as a selector of outlet_anything is a list; outlet_anything_exact keeps it as given.
    t_atom one;
    atom_setlong(&one, 1);
    log.clear();
    outlet_anything(s->out, gensym("list"), 1, &one);
    outlet_anything_exact(s->out, gensym("int"), 1, &one);
    EXPECT_EQ(log, (std::vector<std::string>{"w:list 1", "w:1@0"}));

    // An outlet connected to an outlet passes everything on; an inlet pointed at an outlet too.
    Node* relay = node("relay");
    outlet_rm(s->out, w);
    outlet_add(s->out, relay->out);
    outlet_add(relay->out, w);
    void* in = inlet_append(relay, nullptr, nullptr, nullptr);
    inlet_to(in, relay->out);
    Node* s2 = node("s2");
    outlet_add(s2->out, in);
    log.clear();
    outlet_int(s->out, 3);
    outlet_anything(s->out, gensym("foo"), 1, &one);
    outlet_float(s2->out, 0.5);
    outlet_bang(s2->out);
    EXPECT_EQ(log, (std::vector<std::string>{"w:3@0", "w:foo 1", "w:float 0.500000", "w:bang@0"}));
    object_free(w);
}

// ---- what a typed outlet may be connected to ----

TEST_F(Delivery, OutletTypeDecidesWhichInletsItMayFeed) {
    Node* x = node("x");
    Node* src = node("src");
    void* int_in = intin(x, 1);
    void* float_in = floatin(x, 2);
    void* sym_in = inlet4(x, x, "symbol", "sm3");
    void* any_in = inlet_append(x, nullptr, nullptr, nullptr);
    void* proxy = proxy_new(x, 4, nullptr);
    void* pointed = inlet4(x, x, "int", "in1");
    inlet_to(pointed, x);  // forwards everything from now on
    struct Case {
        const char* type;  // null: untyped outlet
        const char* what;
        void* target;
        long allowed;
    } cases[] = {
        {nullptr, "int inlet", int_in, 1},       {nullptr, "symbol inlet", sym_in, 1},
        {"int", "int inlet", int_in, 1},         {"float", "int inlet", int_in, 1},
        {"int", "float inlet", float_in, 1},     {"float", "float inlet", float_in, 1},
        {"symbol", "symbol inlet", sym_in, 1},   {"bang", "int inlet", int_in, 0},
        {"list", "int inlet", int_in, 0},        {"signal", "float inlet", float_in, 0},
        {"symbol", "int inlet", int_in, 0},      {"int", "symbol inlet", sym_in, 0},
        {"bang", "untyped inlet", any_in, 1},    {"signal", "proxy", proxy, 1},
        {"list", "inlet pointed on", pointed, 1}, {"bang", "the object itself", x, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type ? c.type : "untyped") + " outlet to " + c.what);
        void* o = outlet_new(src, c.type);
        EXPECT_EQ(outlet_canadd(o, c.target), c.allowed);
        EXPECT_EQ(outlet_add(o, c.target), c.allowed ? 0 : 1);
        EXPECT_EQ(outlet_connectioncount(o), c.allowed);
    }
}

TEST_F(Delivery, RefusedTypedConnectionDeliversNothing) {
    Node* x = node("x");
    Node* src = node("src");
    void* in1 = intin(x, 1);
    void* bangs = outlet_new(src, "bang");
    ASSERT_EQ(outlet_add(bangs, in1), 1);
    PostCapture cap;
    outlet_bang(bangs);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(cap.texts().empty());  // nothing reached the inlet to be refused there
}

// ---- typed inlets keep up with the receiver's methods ----

std::vector<std::string>* g_swap_log = nullptr;
void* swap_first(Node* x, t_atom_long v) { g_swap_log->push_back(std::string(x->tag) + ":first " + std::to_string(v)); return nullptr; }
void* swap_second(Node* x, t_atom_long v) { g_swap_log->push_back(std::string(x->tag) + ":second " + std::to_string(v)); return nullptr; }
void* swap_own(Node* x, t_atom_long v) { g_swap_log->push_back(std::string(x->tag) + ":own " + std::to_string(v)); return nullptr; }
void* swap_late(Node* x, double v) { g_swap_log->push_back(std::string(x->tag) + ":late " + std::to_string(v)); return nullptr; }

TEST_F(Delivery, TypedInletFollowsMethodChanges) {
    // A class of its own: this test replaces its methods.
    t_class* k = class_new("kcswap", nullptr, (method)node_free, sizeof(Node), nullptr, 0);
    class_addmethod(k, (method)swap_first, "in1", A_LONG, 0);
    class_register(gensym("nobox"), k);
    g_swap_log = &log;
    auto make = [&](const char* tag) {
        auto* x = static_cast<Node*>(object_alloc(k));
        g_freed.erase(x);
        x->tag = tag;
        x->log = &log;
        made.insert(x);
        return x;
    };
    Node* a = make("a");
    Node* b = make("b");
    void* a_in1 = intin(a, 1);
    void* b_in1 = intin(b, 1);
    PostCapture cap;
    void* a_ft2 = floatin(a, 2);  // no "ft2" yet
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"doesn't understand \"ft2\""}));
    Node* src = node("src");
    void* o_a = outlet_new(src, nullptr);
    void* o_b = outlet_new(src, nullptr);
    void* o_ft = outlet_new(src, nullptr);
    outlet_add(o_a, a_in1);
    outlet_add(o_b, b_in1);
    outlet_add(o_ft, a_ft2);
    auto round = [&](t_atom_long v) {
        outlet_int(o_a, v);
        outlet_int(o_b, v);
        outlet_float(o_ft, double(v));
    };

    round(1);
    class_addmethod(k, (method)swap_second, "in1", A_LONG, 0);  // replaces "in1"
    round(2);
    class_addmethod(k, (method)swap_late, "ft2", A_FLOAT, 0);   // a method the inlet lacked
    round(3);
    ASSERT_EQ(object_addmethod(a, (method)swap_own, "in1", A_LONG, 0), 0);  // only a
    round(4);
    inlet_delete(b_in1);  // a later change must not reach a freed inlet
    class_addmethod(k, (method)swap_first, "in1", A_LONG, 0);
    void* b_in2 = intin(b, 2);
    inlet_to(b_in2, nullptr);
    class_addmethod(k, (method)swap_second, "in1", A_LONG, 0);
    round(5);
    EXPECT_EQ(log, (std::vector<std::string>{"a:first 1", "b:first 1", "a:second 2", "b:second 2", "a:second 3",
                                             "b:second 3", "a:late 3.000000", "a:own 4", "b:second 4",
                                             "a:late 4.000000", "a:own 5", "a:late 5.000000"}));
    object_free(b);
    object_free(a);
    // Their inlets went with them: a later change has none of them left to update.
    class_addmethod(k, (method)swap_first, "in1", A_LONG, 0);
    class_addmethod(k, (method)swap_late, "ft2", A_FLOAT, 0);
    g_swap_log = nullptr;
}

TEST_F(Delivery, TypedInletsFreedInAnyOrderLeaveTheOthersFollowing) {
    t_class* k = class_new("kcswapmany", nullptr, (method)node_free, sizeof(Node), nullptr, 0);
    class_addmethod(k, (method)swap_first, "in1", A_LONG, 0);
    class_register(gensym("nobox"), k);
    g_swap_log = &log;
    const char* tags[] = {"c1", "c2", "c3", "c4", "c5"};
    std::vector<Node*> xs;
    std::vector<void*> ins;
    Node* src = node("src");
    std::vector<void*> outs;
    for (const char* tag : tags) {
        auto* x = static_cast<Node*>(object_alloc(k));
        g_freed.erase(x);
        x->tag = tag;
        x->log = &log;
        made.insert(x);
        xs.push_back(x);
        ins.push_back(intin(x, 1));
        outs.push_back(outlet_new(src, nullptr));
        outlet_add(outs.back(), ins.back());
    }
    inlet_delete(ins[0]);
    inlet_delete(ins[4]);
    inlet_delete(ins[2]);
    class_addmethod(k, (method)swap_second, "in1", A_LONG, 0);
    for (void* o : outs) outlet_int(o, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"c2:second 9", "c4:second 9"}));
    g_swap_log = nullptr;
}

// ---- one atom out, and delivery with substituted outlets ----

TEST_F(Delivery, OneAtomGoesOutByItsType) {
    auto* w = static_cast<Node*>(object_alloc(wide_class()));
    g_freed.erase(w);
    w->tag = "w";
    w->log = &log;
    Node* s = node("s");
    outlet_add(s->out, w);
    t_atom a[4];
    atom_setlong(a, 5);
    atom_setfloat(a + 1, 2.5);
    atom_setsym(a + 2, gensym("go"));
    atom_setobj(a + 3, w);
    for (t_atom& one : a) outlet_atom(s->out, &one);
    EXPECT_EQ(log, (std::vector<std::string>{"w:5@0", "w:float 2.500000", "w:go"})) << "an object atom sends nothing";
    object_free(w);
}

namespace {
// Answers a number by sending it, plus one, out of its own outlet.
void answer(Node* x, t_atom_long v) { outlet_int(x->out, v + 1); }
} // namespace

// While a receiver handles a substituted message its outlet is connected like the
// substitute, not like itself; afterwards its own cords are back.
TEST_F(Delivery, SubstitutedOutletsTakeTheAnswerAndComeBack) {
    Node* sender = node("sender");
    Node* asked = node("asked", answer);
    Node* own = node("own");
    Node* result = node("result");
    Node* taker = node("taker");
    outlet_add(sender->out, asked);
    outlet_add(asked->out, own);
    outlet_add(result->out, taker);
    void* subst[] = {result->out, nullptr};
    t_atom v;
    atom_setlong(&v, 4);
    outlet_substmess(sender->out, subst, gensym("int"), 1, &v);
    EXPECT_EQ(log, (std::vector<std::string>{"asked:4@0", "taker:5@0"})) << "the answer left by the substitute's cords";
    log.clear();
    outlet_int(sender->out, 9);
    EXPECT_EQ(log, (std::vector<std::string>{"asked:9@0", "own:10@0"})) << "its own cords came back";
    // Straight to one receiver, and over a distribution outlet with no substitutes at all.
    log.clear();
    substmess(asked, subst, gensym("int"), 1, &v);
    void* none[] = {nullptr};
    outlet_fanmess(sender->out, none, gensym("int"), 1, &v);
    EXPECT_EQ(log, (std::vector<std::string>{"asked:4@0", "taker:5@0", "asked:4@0", "own:5@0"}));
}
