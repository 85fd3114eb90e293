/*
 * These tests check that a message sent to a name reaches the receivers listening on it, in a
 * fixed order and on the right scheduler. through_new binds a shared object to a symbol, receivers
 * attach to it, and the through_scheduler_* calls distribute one message among them. The receivers
 * write to one string vector per test, so comparing that vector shows both what arrived and in
 * what order. References taken with through_new are given back with through_detach, and several
 * tests end by checking that the symbol is unbound again. The cross-scheduler test replaces the
 * real scheduler with two hooks and a global queue that it empties by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_through.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::parse_atoms;

// Each atom after a space, to follow a selector.
std::string show(long ac, const t_atom* av) { return ac > 0 ? " " + keltest::show_atoms(ac, av) : std::string(); }

// A receiver: records "tag: selector args". Made with its own outlet it listens
// through through_add (and leaves with through_rm when freed), else it is connected
// to the through object's outlet.
struct t_rx {
    t_object ob;
    // Borrowed from the test and shared by its receivers, so the order of entries is the order of
    // delivery across them.
    std::vector<std::string>* log;
    const char* tag;
    // Null for a plain receiver; rx_free reads it to decide whether there is a listening outlet
    // and a reference to give back.
    t_through* thru;
    void* sched;
    void* out;
    t_object* victim;   // freed when the first message arrives
};
t_class* s_rx = nullptr;

// The bang, int and float handlers end here too, so a victim is freed whichever of these messages
// comes first.
void* rx_anything(t_rx* x, t_symbol* s, long ac, t_atom* av) {
    x->log->push_back(std::string(x->tag) + ": " + s->s_name + show(ac, av));
    // The entry is logged before the victim goes. The field is cleared before object_free, so a
    // later message cannot free the same object twice.
    if (t_object* v = x->victim) {
        x->victim = nullptr;
        object_free(v);
    }
    return nullptr;
}
void* rx_bang(t_rx* x) { return rx_anything(x, gensym("bang"), 0, nullptr); }
// The number is put back into an atom so that it prints like any other argument: -4 is recorded as
// "a: int -4".
void* rx_int(t_rx* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    return rx_anything(x, gensym("int"), 1, &a);
}
void* rx_float(t_rx* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    return rx_anything(x, gensym("float"), 1, &a);
}
// Writes its own entry instead of calling rx_anything, because the name has to appear ahead of the
// selector; a victim is therefore left alone here.
void* rx_handlesend(t_rx* x, t_symbol* name, t_symbol* sel, long ac, t_atom* av) {
    x->log->push_back(std::string(x->tag) + ": handlesend " + name->s_name + " " + sel->s_name + show(ac, av));
    return nullptr;
}
void rx_free(t_rx* x) {
    // The outlet must leave the distribution while the reference is still held, since the detach
    // below may give up the last one and with it the through object.
    if (x->thru && x->out) through_rm(x->thru, x->sched, x->out);
    if (x->thru) through_detach(x->thru);
}

// The class is built on first use and kept in s_rx, so it is registered once however many
// receivers the tests make.
t_class* rx_class() {
    if (!s_rx) {
        s_rx = class_new("throughtest_rx", (method)nullptr, (method)rx_free, (long)sizeof(t_rx), (method)nullptr, 0);
        class_addmethod(s_rx, (method)rx_anything, "anything", A_GIMME, 0);
        class_addmethod(s_rx, (method)rx_anything, "list", A_GIMME, 0);
        class_addmethod(s_rx, (method)rx_bang, "bang", 0);
        class_addmethod(s_rx, (method)rx_int, "int", A_LONG, 0);
        class_addmethod(s_rx, (method)rx_float, "float", A_FLOAT, 0);
        // A_CANT lets this method keep its own C signature, with two symbols ahead of the atoms,
        // which a typed message could not supply.
        class_addmethod(s_rx, (method)rx_handlesend, "handlesend", A_CANT, 0);
        class_register(gensym("nobox"), s_rx);
    }
    return s_rx;
}

// Leaves thru, out and victim unset, so it relies on object_alloc returning zeroed memory: rx_free
// and rx_anything both test these fields for null.
t_rx* plain_rx(std::vector<std::string>* log, const char* tag) {
    auto* x = static_cast<t_rx*>(object_alloc(rx_class()));
    x->log = log;
    x->tag = tag;
    return x;
}

// A receive-like object: holds the name and adds its own outlet for a scheduler.
t_rx* listening_rx(std::vector<std::string>* log, const char* tag, t_symbol* name, void* sched = nullptr) {
    t_rx* x = plain_rx(log, tag);
    // Takes one reference on the name for each listening receiver; rx_free gives it back.
    x->thru = through_new(name);
    x->sched = sched;
    x->out = outlet_new(x, nullptr);
    outlet_add(x->out, x);   // what leaves its outlet comes back to its inlet, to be recorded
    through_add(x->thru, sched, x->out);
    return x;
}

class Through : public ::testing::Test {
protected:
    static void SetUpTestSuite() { obex_init(); }
    // Hooks set by one test must not go on routing the deliveries of the next, so they are removed
    // even when a test stops early at a failed assertion.
    void TearDown() override { kel_through_sethooks(nullptr); }
};

TEST_F(Through, EveryReceiverGetsEveryKindOfMessage) {
    t_symbol* name = gensym("throughtest_kinds");
    std::vector<std::string> log;
    t_through* t = through_new(name);
    ASSERT_NE(t, nullptr);
    // Receiver a hangs on the main outlet and b joins through through_add. The wanted logs put a
    // first in each case, so they also fix the order between the two routes.
    t_rx* a = plain_rx(&log, "a");
    ASSERT_EQ(outlet_add(t->t_outlet, a), 0);
    t_rx* b = listening_rx(&log, "b", name);
    // Each lambda builds its atoms inside its own body, so they live until the send returns. The
    // sendit cases choose the message by selector: "int" with the atom 9 must arrive through the
    // int method, just as the direct int call does.
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<std::string> want;
    } cases[] = {
        {"bang", [&] { through_scheduler_bang(t, nullptr, nullptr, 0); }, {"a: bang", "b: bang"}},
        {"int", [&] { through_scheduler_int(t, nullptr, nullptr, 0, -4); }, {"a: int -4", "b: int -4"}},
        {"float", [&] { through_scheduler_float(t, nullptr, nullptr, 0, 0.5); }, {"a: float 0.5f", "b: float 0.5f"}},
        {"list", [&] { auto v = parse_atoms("1 x 2.5"); through_scheduler_list(t, nullptr, nullptr, 0, gensym("list"), 3, v.data()); },
         {"a: list 1 x 2.5f", "b: list 1 x 2.5f"}},
        {"anything", [&] { auto v = parse_atoms("1 2"); through_scheduler_anything(t, nullptr, nullptr, 0, gensym("foo"), 2, v.data()); },
         {"a: foo 1 2", "b: foo 1 2"}},
        {"sendit int", [&] { auto v = parse_atoms("9"); through_scheduler_sendit(t, nullptr, nullptr, 0, gensym("int"), 1, v.data()); },
         {"a: int 9", "b: int 9"}},
        {"sendit bang", [&] { through_scheduler_sendit(t, nullptr, nullptr, 0, gensym("bang"), 0, nullptr); },
         {"a: bang", "b: bang"}},
        {"sendit other", [&] { auto v = parse_atoms("q"); through_scheduler_sendit(t, nullptr, nullptr, 0, gensym("set"), 1, v.data()); },
         {"a: set q", "b: set q"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        c.send();
        EXPECT_EQ(log, c.want);
    }
    object_free(a);
    object_free(b);
    // By now b has given back its own reference, so this is the last one and the symbol is
    // unbound.
    through_detach(t);
    EXPECT_EQ(name->s_thing, nullptr);
}

TEST_F(Through, MessagesToTheBoundObjectReachTheReceivers) {
    t_symbol* name = gensym("throughtest_bound");
    std::vector<std::string> log;
    // The two receivers hold the only references to the name here, so the text below finds the
    // through object purely through the symbol's binding.
    t_rx* a = listening_rx(&log, "a", name);
    t_rx* b = listening_rx(&log, "b", name);
    struct Case {
        const char* text;   // evaluated as a message box's "; name ..." line
        std::vector<std::string> want;
    } cases[] = {
        {"; throughtest_bound bang", {"a: bang", "b: bang"}},
        {"; throughtest_bound 3", {"a: int 3", "b: int 3"}},
        {"; throughtest_bound 1.5", {"a: float 1.5f", "b: float 1.5f"}},
        {"; throughtest_bound 1 2", {"a: list 1 2", "b: list 1 2"}},
        {"; throughtest_bound set x", {"a: set x", "b: set x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        log.clear();
        t_binbuf* bb = binbuf_new();
        // binbuf_text takes the address of a text pointer, so a local copy is handed over and
        // c.text keeps pointing at the start of the case.
        char* p = const_cast<char*>(c.text);
        binbuf_text(bb, &p, (long)std::strlen(c.text));
        // The leading semicolon makes the next word the destination, which is why evaluation needs
        // no target object. The rest picks the method: "3" arrives as int, "1 2" as list.
        binbuf_eval(bb, 0, nullptr, nullptr);
        object_free(bb);
        EXPECT_EQ(log, c.want);
    }
    object_free(a);
    object_free(b);
    EXPECT_EQ(name->s_thing, nullptr);
}

TEST_F(Through, AFreedReceiverIsNoLongerReached) {
    t_symbol* name = gensym("throughtest_freed");
    std::vector<std::string> log;
    t_through* t = through_new(name);
    t_rx* a = plain_rx(&log, "a");
    t_rx* b = plain_rx(&log, "b");
    outlet_add(t->t_outlet, a);
    outlet_add(t->t_outlet, b);
    t_rx* c = listening_rx(&log, "c", name);
    t_rx* d = listening_rx(&log, "d", name);
    through_scheduler_int(t, nullptr, nullptr, 0, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a: int 1", "b: int 1", "c: int 1", "d: int 1"}));
    // For a, rx_free does nothing because thru is null, so its connection has to be undone by
    // object_free itself. For c, rx_free removes the outlet explicitly. One receiver of each kind
    // stays behind to show that its neighbours are unaffected.
    object_free(a);
    object_free(c);
    log.clear();
    through_scheduler_int(t, nullptr, nullptr, 0, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"b: int 2", "d: int 2"}));
    object_free(b);
    object_free(d);
    through_detach(t);
    EXPECT_EQ(name->s_thing, nullptr);
}

// Freeing second runs through_rm on the very distribution that is being walked. The walk must then
// neither touch the freed outlet nor lose its place, so third still gets its message.
TEST_F(Through, AReceiverFreedDuringDeliveryIsSkipped) {
    t_symbol* name = gensym("throughtest_midway");
    std::vector<std::string> log;
    t_rx* first = listening_rx(&log, "first", name);
    t_rx* second = listening_rx(&log, "second", name);
    t_rx* third = listening_rx(&log, "third", name);
    first->victim = &second->ob;   // the first receiver frees the second one
    t_through* t = through_new(name);
    through_scheduler_int(t, nullptr, nullptr, 0, 3);
    EXPECT_EQ(log, (std::vector<std::string>{"first: int 3", "third: int 3"}));
    through_detach(t);
    // Only two receivers are freed here, since second was already freed from inside the delivery.
    object_free(first);
    object_free(third);
    EXPECT_EQ(name->s_thing, nullptr);
}

TEST_F(Through, ReferencesKeepTheNameBound) {
    t_symbol* name = gensym("throughtest_refs");
    t_through* t = through_new(name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(name->s_thing, t);
    EXPECT_EQ(t->t_name, name);
    EXPECT_EQ(t->t_count, 0);
    // A second through_new on a bound name returns the same object and raises t_refcount from 1 to
    // 2, so it takes two detaches to unbind it.
    EXPECT_EQ(through_new(name), t);
    EXPECT_EQ(t->t_refcount, 2);
    through_detach(t);
    EXPECT_EQ(name->s_thing, t);
    through_detach(t);
    EXPECT_EQ(name->s_thing, nullptr);
    t_through* again = through_new(name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->t_count, 0);
    through_detach(again);

    // A name that holds something else is not taken over.
    t_symbol* taken = gensym("throughtest_taken");
    std::vector<std::string> log;
    t_rx* other = plain_rx(&log, "other");
    // Bound by hand to an object that is not a through object; through_new must return null, post
    // an error and leave the binding as it was.
    taken->s_thing = other;
    keltest::PostCapture cap;
    EXPECT_EQ(through_new(taken), nullptr);
    EXPECT_EQ(cap.texts(POST_KIND_ERROR), (std::vector<std::string>{"throughtest_taken: already exists"}));
    EXPECT_EQ(taken->s_thing, other);
    // Cleared before the object is freed, so the symbol is not left pointing at released memory.
    taken->s_thing = nullptr;
    object_free(other);
}

TEST_F(Through, TheStoredValueList) {
    t_symbol* name = gensym("throughtest_value");
    t_through* t = through_new(name);
    t_through* u = through_new(name);   // a second value object of the same name
    struct Case {
        // The wanted count is not always the one asked for: 65538 comes out as 2, the value of its
        // low 16 bits, while -2 gives 0 and not 65534, so negatives have to be caught before any
        // narrowing.
        long asked;
        long count;
    } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-2, 0}, {65536 + 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        t_atom* av = through_newdata(t, c.asked);
        EXPECT_EQ(t->t_count, c.count);
        EXPECT_EQ(t->t_av, av);
        // An empty list is a null pointer, not an allocation of length zero.
        EXPECT_EQ(av == nullptr, c.count == 0);
        for (long i = 0; i < c.count; ++i) atom_setlong(av + i, 10 + i);
        EXPECT_EQ(u->t_count, c.count);   // both see one list
    }
    // The last case leaves two atoms, written through t as 10 and 11 and read here through u; the
    // leading space comes from show.
    EXPECT_EQ(show(u->t_count, u->t_av), " 10 11");
    through_detach(t);
    through_detach(u);   // frees the list (the leak checker watches)
}

TEST_F(Through, TheDeviceObjectIsToldOfEverySend) {
    t_symbol* name = gensym("throughtest_device");
    std::vector<std::string> log;
    t_through* t = through_new(name);
    // dev is never attached to the name, so its entries can come only from being passed as the
    // device argument. Nobody listens on the name, which shows that the device is told even then.
    t_rx* dev = plain_rx(&log, "dev");
    through_scheduler_int(t, nullptr, &dev->ob, 0, 5);
    auto v = parse_atoms("1 2");
    through_scheduler_anything(t, nullptr, &dev->ob, 0, gensym("foo"), 2, v.data());
    through_scheduler_bang(t, nullptr, &dev->ob, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"dev: handlesend throughtest_device int 5",
                                             "dev: handlesend throughtest_device foo 1 2",
                                             "dev: handlesend throughtest_device bang"}));
    object_free(dev);
    through_detach(t);
}

// A scheduler stand-in: deliveries for other schedulers wait in a queue.
struct Queued {
    void* target;
    void* source;
    // Whoever takes the entry from the queue must pass it to through_delivery_free after running
    // it, since a completion may depend on that call.
    t_through_delivery* d;
};
// The hooks are plain functions with no context argument, so the queue and the thread flag have to
// be globals; the test resets both before it starts.
std::vector<Queued> g_queue;
bool g_main_thread = false;
long fake_is_main() { return g_main_thread ? 1 : 0; }
void fake_queue(void* target, void* source, t_through_delivery* d) { g_queue.push_back({target, source, d}); }
int g_done = 0;
void count_done(void* arg) { ++*static_cast<int*>(arg); }

TEST_F(Through, DeliveriesToAnotherSchedulerWaitForIt) {
    t_through_hooks hooks{fake_is_main, fake_queue};
    kel_through_sethooks(&hooks);
    g_queue.clear();
    g_main_thread = false;
    // Only the addresses of these ints matter: they serve as scheduler identities and are never
    // read as values.
    int sched_a = 0, sched_b = 0;
    t_symbol* name = gensym("throughtest_cross");
    std::vector<std::string> log;
    t_rx* on_a = listening_rx(&log, "a", name, &sched_a);
    t_rx* on_b = listening_rx(&log, "b", name, &sched_b);
    t_through* t = through_new(name);

    // From scheduler a: a's receiver at once, b's waits for b.
    through_scheduler_int(t, &sched_a, nullptr, 0, 7);
    EXPECT_EQ(log, (std::vector<std::string>{"a: int 7"}));
    ASSERT_EQ(g_queue.size(), 1u);
    EXPECT_EQ(g_queue[0].target, &sched_b);
    EXPECT_EQ(g_queue[0].source, &sched_a);
    log.clear();
    through_delivery_run(g_queue[0].d);
    through_delivery_free(g_queue[0].d);
    g_queue.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"b: int 7"}));

    // The copy is the sender's message even when the sender's atoms change afterwards.
    auto v = parse_atoms("1 2");
    // The list is changed after the send but before b's delivery runs; b must still record "1 2",
    // not "99 2".
    log.clear();
    through_scheduler_list(t, &sched_a, nullptr, 0, gensym("list"), 2, v.data());
    atom_setlong(v.data(), 99);
    ASSERT_EQ(g_queue.size(), 1u);
    through_delivery_run(g_queue[0].d);
    through_delivery_free(g_queue[0].d);
    g_queue.clear();
    EXPECT_EQ(log, (std::vector<std::string>{"a: list 1 2", "b: list 1 2"}));

    // Each scheduler's distribution holds its own receivers' outlets.
    int sched_c = 0;
    EXPECT_EQ(through_findpeer(t, nullptr), t);
    EXPECT_EQ(through_findpeer(t, &sched_c), t);   // no receivers there: the main one
    // A scheduler with receivers of its own gets a separate peer, which carries the same name and
    // points back to the main object through t_main.
    t_through* peer_b = through_findpeer(t, &sched_b);
    ASSERT_NE(peer_b, t);
    EXPECT_EQ(peer_b->t_name, name);
    EXPECT_EQ(peer_b->t_sched, &sched_b);
    EXPECT_EQ(peer_b->t_main, t);

    // Dropped with flag bit 0; at once on the main thread or without a source scheduler.
    log.clear();
    through_scheduler_int(t, &sched_a, nullptr, THROUGH_FLAG_DROP_CROSS, 1);
    EXPECT_TRUE(g_queue.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"a: int 1"}));
    log.clear();
    g_main_thread = true;
    through_scheduler_int(t, &sched_a, nullptr, 0, 2);
    // Switched off again before the next send, so that the missing source scheduler is the only
    // reason that one is delivered at once.
    g_main_thread = false;
    through_scheduler_int(t, nullptr, nullptr, 0, 3);
    EXPECT_TRUE(g_queue.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"a: int 2", "b: int 2", "a: int 3", "b: int 3"}));

    // The completion runs once every queued delivery is done, or at once when none was queued.
    g_done = 0;
    through_scheduler_sendit_extended(t, &sched_a, nullptr, 0, gensym("bang"), 0, nullptr, count_done, &g_done);
    ASSERT_EQ(g_queue.size(), 1u);
    EXPECT_EQ(g_done, 0);
    through_delivery_run(g_queue[0].d);
    // Running the delivery is not enough to complete the send; the count moves from 0 to 1 only
    // when the delivery is freed.
    EXPECT_EQ(g_done, 0);
    through_delivery_free(g_queue[0].d);
    EXPECT_EQ(g_done, 1);
    g_queue.clear();
    // Sent from b with the drop flag, so a's share is discarded and nothing is queued; the
    // completion then runs inside the call and takes the count from 1 to 2.
    through_scheduler_sendit_extended(t, &sched_b, nullptr, THROUGH_FLAG_DROP_CROSS, gensym("bang"), 0, nullptr,
                                      count_done, &g_done);
    EXPECT_EQ(g_done, 2);

    // A delivery still queued when its receiver leaves reaches nobody, and frees cleanly.
    log.clear();
    through_scheduler_int(t, &sched_a, nullptr, 0, 8);
    ASSERT_EQ(g_queue.size(), 1u);
    object_free(on_b);
    // Removes a's immediate "a: int 8", so anything logged after this could come only from the
    // queued delivery.
    log.clear();
    through_delivery_run(g_queue[0].d);
    through_delivery_free(g_queue[0].d);
    g_queue.clear();
    EXPECT_TRUE(log.empty());

    object_free(on_a);
    through_detach(t);
    EXPECT_EQ(name->s_thing, nullptr);
}

} // namespace
