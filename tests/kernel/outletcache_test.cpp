// The outlets' last messages, kept while caching is on, and the event probe an outlet
// tells of each message.
#include "kernel_fixture.h"

#include "kernel/kel_inout.h"

#include <functional>
#include <thread>

using namespace keltest;

namespace {

// Plays both ends of a connection: the fixture sends from one of these, and tests that need a
// destination allocate another and read its got. The object header stays first because
// object_alloc's result is cast straight to this type.
struct Src {
    t_object ob;
    void* out;
    t_object* single;  // the outlet's receiver, when kept (outlet_setsingleslot)
    double got;        // the last number received
};
void* src_int(Src* x, t_atom_long v) {
    // Ints are widened so that one field serves both handlers; an int 6 reads back as 6.0.
    x->got = double(v);
    return nullptr;
}
void* src_float(Src* x, double v) {
    x->got = v;
    return nullptr;
}
t_class* src_class() {
    // The static local builds and registers the class on the first call; later calls return the
    // same pointer, so the name is registered once.
    static t_class* c = [] {
        t_class* k = class_new("kocsrc", nullptr, nullptr, sizeof(Src), nullptr, 0);
        class_addmethod(k, (method)src_int, "int", A_LONG, 0);
        class_addmethod(k, (method)src_float, "float", A_FLOAT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The probe: what "setdata" brought, and on which thread.
struct Probe {
    t_object ob;
    std::vector<std::string>* heard;
    std::thread::id thread;
};
// Writes each message down as one line, the selector followed by its arguments: "int 1" for an
// int, plain "bang" when there are no atoms.
void* probe_setdata(Probe* x, t_symbol* s, long ac, t_atom* av) {
    long size = 0;
    char* text = nullptr;
    // The zero size and null pointer ask atom_gettext to allocate the text, which is why it is
    // freed below.
    atom_gettext(ac, av, &size, &text, 0);
    x->heard->push_back(std::string(s ? s->s_name : "?") + (ac ? " " : "") + (text && ac ? text : ""));
    if (text) sysmem_freeptr(text);
    // Overwritten by each message, so it names the thread of the latest one only.
    x->thread = std::this_thread::get_id();
    return nullptr;
}
t_class* probe_class() {
    static t_class* c = [] {
        t_class* k = class_new("kocprobe", nullptr, nullptr, sizeof(Probe), nullptr, 0);
        class_addmethod(k, (method)probe_setdata, "setdata", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Sends on what it gets, plus one; may switch caching on first, as a probe opened by a
// message would.
struct Relay {
    t_object ob;
    void* out;
    t_object* single;
    bool kept;      // sends through the receiver it keeps
    bool enables;   // switches caching on before sending on
};
void* relay_int(Relay* x, t_atom_long v) {
    // This has to come before the send, so that caching is already on when this relay's own outlet
    // passes the message on. An incoming 1 then leaves, and is kept, as "int 2".
    if (x->enables) outlet_cache_setenabled(1);
    if (x->kept) return outlet_int_single(x->out, outlet_single_get(x->single), v + 1);
    return outlet_int(x->out, v + 1);
}
t_class* relay_class() {
    static t_class* c = [] {
        t_class* k = class_new("kocrelay", nullptr, nullptr, sizeof(Relay), nullptr, 0);
        class_addmethod(k, (method)relay_int, "int", A_LONG, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The caching switch takes no outlet and so holds for all of them. SetUp turns it on for each test
// and TearDown turns it off again, so that no test leaves it on for the next one.
class OutletCache : public KernelTest {
protected:
    void SetUp() override {
        src = (Src*)object_alloc(src_class());
        src->out = outlet_new(src, nullptr);
        outlet_cache_setenabled(1);
    }
    void TearDown() override {
        outlet_cache_setenabled(0);
        object_free(src);
    }
    // The cached message of src's outlet (or another) as text, and its serial.
    std::string cached(t_atom_long* serial = nullptr) { return cached_of(src->out, serial); }
    // Fetches through a null array pointer, so the atoms come back in a block that this helper
    // must free. An outlet with nothing kept gives "(none)"; a message without atoms gives its
    // name with no trailing space.
    static std::string cached_of(void* out, t_atom_long* serial = nullptr) {
        t_symbol* s = nullptr;
        long n = 0;
        t_atom* av = nullptr;
        t_atom_long ser = 0;
        outlet_cache_getdata(out, &s, &n, &av, &ser);
        if (serial) *serial = ser;
        long size = 0;
        char* text = nullptr;
        if (n) atom_gettext(n, av, &size, &text, 0);
        std::string r = std::string(s ? s->s_name : "(none)") + (n ? " " : "") + (text ? text : "");
        // The text and the atoms are two separate allocations, and either may be absent: a bang
        // has no text made for it.
        if (text) sysmem_freeptr(text);
        if (av) sysmem_freeptr(av);
        return r;
    }
    Src* src = nullptr;
};

} // namespace

TEST_F(OutletCache, EachKindOfMessageIsKeptWithAGrowingSerial) {
    Message set("set 1 2 3");
    t_atom two[2];
    atom_setlong(two, 4);
    atom_setlong(two + 1, 5);
    struct Case {
        const char* what;
        std::function<void()> send;
        const char* text;
    } cases[] = {
        {"bang", [&] { outlet_bang(src->out); }, "bang"},
        {"int", [&] { outlet_int(src->out, -3); }, "int -3"},
        {"float", [&] { outlet_float(src->out, 1.5); }, "float 1.5"},
        {"anything", [&] { outlet_anything(src->out, set.sel, set.count(), set.atoms()); }, "set 1 2 3"},
        {"list", [&] { outlet_list(src->out, nullptr, 2, two); }, "list 4 5"},
        // A send through the receiver the object keeps is kept the same way.
        {"int, kept receiver", [&] { outlet_int_single(src->out, outlet_single_get(src->single), 6); }, "int 6"},
        {"float, kept receiver", [&] { outlet_float_single(src->out, outlet_single_get(src->single), 2.5); },
         "float 2.5"},
    };
    // One plain receiver, kept by the sender.
    auto* dst = (Src*)object_alloc(src_class());
    dst->out = outlet_new(dst, nullptr);
    // The slot is registered before the connection is made; the assertion below checks that
    // outlet_add filled it. The two kept-receiver cases send through what it holds.
    outlet_setsingleslot(src->out, &src->single);
    outlet_add(src->out, dst);
    ASSERT_EQ(outlet_single_get(src->single), &dst->ob);
    // Starting from zero with a strict comparison demands a positive first serial and a larger one
    // after each send, so a message that was delivered but not kept would show up.
    t_atom_long last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        t_atom_long serial = 0;
        EXPECT_EQ(cached(&serial), c.text);
        EXPECT_GT(serial, last);
        last = serial;
    }
    // The last case sent 2.5 through the kept receiver, so that is the number left in the
    // destination.
    EXPECT_EQ(dst->got, 2.5);  // delivered as well
    object_free(dst);
}

// Sends made inside a delivery are kept too, also when caching comes on during it.
TEST_F(OutletCache, SendsInsideADeliveryAreKept) {
    struct Case {
        const char* what;
        bool kept, on_before;
    } cases[] = {
        {"plain outlets, on before", false, true},
        {"kept receivers, on before", true, true},
        {"plain outlets, switched on by the first relay", false, false},
        {"kept receivers, switched on by the first relay", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the cases that start off, this undoes what SetUp switched on. The first relay then
        // turns caching on while it is still handling the message from src.
        outlet_cache_setenabled(c.on_before);
        Relay* r[2];
        for (Relay*& x : r) {
            x = (Relay*)object_alloc(relay_class());
            x->out = outlet_new(x, nullptr);
            x->kept = c.kept;
            // Registered before the outlet_add calls below, as the relay will send through
            // whatever receiver the slot holds.
            if (c.kept) outlet_setsingleslot(x->out, &x->single);
        }
        r[0]->enables = !c.on_before;
        auto* dst = (Src*)object_alloc(src_class());
        outlet_add(src->out, r[0]);
        outlet_add(r[0]->out, r[1]);
        outlet_add(r[1]->out, dst);
        // The 1 reaches the first relay and leaves it as 2, then leaves the second as 3, which the
        // destination stores as 3.0. Each relay's outlet should have kept the value it sent, not
        // the one its object received.
        outlet_int(src->out, 1);
        EXPECT_EQ(dst->got, 3.0);
        EXPECT_EQ(cached_of(r[0]->out), "int 2");
        EXPECT_EQ(cached_of(r[1]->out), "int 3");
        // src lives on into the next case, so its connection to this relay is taken away before
        // the relay is freed.
        outlet_rm(src->out, r[0]);
        for (Relay* x : r) object_free(x);
        object_free(dst);
    }
}

TEST_F(OutletCache, NothingIsKeptWhileCachingIsOff) {
    outlet_cache_setenabled(0);
    outlet_int(src->out, 9);
    // Both variables start with values that cannot be mistaken for an empty answer, so the checks
    // prove that a fetch with nothing kept clears them as well as returning 0.
    t_symbol* s = gensym("x");
    long n = 5;
    EXPECT_EQ(outlet_cache_getdata(src->out, &s, &n, nullptr, nullptr), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(n, 0);
    outlet_cache_setenabled(1);
    // Switching caching on does not bring back the 9 sent before.
    EXPECT_EQ(cached(), "(none)") << "a message sent while off is not kept";
    // Off again: the last message kept stays readable, nothing new replaces it.
    outlet_int(src->out, 1);
    outlet_cache_setenabled(0);
    outlet_int(src->out, 2);
    EXPECT_EQ(cached(), "int 1");
    EXPECT_EQ(outlet_cache_getdata(nullptr, &s, &n, nullptr, nullptr), 0) << "no outlet";
    EXPECT_EQ(outlet_cache_getdata(src, &s, &n, nullptr, nullptr), 0) << "not an outlet";
}

TEST_F(OutletCache, AGivenArrayGetsAtMostItsCount) {
    std::vector<t_atom> many(12);
    for (size_t i = 0; i < many.size(); i++) atom_setlong(&many[i], (t_atom_long)i);
    outlet_list(src->out, nullptr, 12, many.data());
    struct Case {
        long room, copied;
    } cases[] = {{0, 0}, {3, 3}, {12, 12}, {20, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        t_atom buf[20];
        // A marker goes into the first slot past the expected copy: slot 3 when there is room for
        // 3, slot 12 when there is room for 20 but only 12 atoms are kept. A copy that runs too
        // far overwrites it.
        atom_setlong(buf + c.copied, -1);
        t_atom* p = buf;
        // The count goes in as the room available and comes out as the number copied. With an
        // array given and no room, the answer is 0 and not the 12 atoms kept.
        long n = c.room;
        t_symbol* s = nullptr;
        outlet_cache_getdata(src->out, &s, &n, &p, nullptr);
        EXPECT_EQ(s, gensym("list"));
        EXPECT_EQ(n, c.copied);
        if (c.copied) {
            // The kept atoms are 0 to 11 in order, so a copy of 3 ends in 2 and a copy of 12 ends
            // in 11.
            EXPECT_EQ(atom_getlong(buf + c.copied - 1), c.copied - 1);
        }
        EXPECT_EQ(atom_getlong(buf + c.copied), -1) << "nothing beyond the count";
    }
    long n = 0;
    EXPECT_EQ(outlet_cache_getdata(src->out, nullptr, &n, nullptr, nullptr), 1);
    EXPECT_EQ(n, 12) << "no array: only the count";
}

TEST_F(OutletCache, TheProbeHearsEveryMessageUntilItIsStopped) {
    std::vector<std::string> heard;
    auto* p = (Probe*)object_alloc(probe_class());
    // Set before the probe is attached, because setdata writes through this pointer on the first
    // message.
    p->heard = &heard;
    outlet_cache_setprobe(src->out, &p->ob);
    EXPECT_EQ(outlet_cache_getprobe(src->out), &p->ob);
    outlet_int(src->out, 1);
    Message m("go 2 three");
    outlet_anything(src->out, m.sel, m.count(), m.atoms());
    // Joining before the list is read keeps the vector from being used by two threads at once.
    std::thread([&] { outlet_bang(src->out); }).join();
    EXPECT_EQ(heard, (std::vector<std::string>{"int 1", "go 2 three", "bang"}));
    // The bang was the last message heard, so the stored id is that of the thread that sent it.
    EXPECT_NE(p->thread, std::this_thread::get_id()) << "told on the sending thread";
    // Detached before the probe is freed, so the outlet no longer points at it. The send that
    // follows must leave the list at three entries.
    outlet_cache_setprobe(src->out, nullptr);
    outlet_int(src->out, 2);
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_EQ(outlet_cache_getprobe(src->out), nullptr);
    object_free(p);
}
