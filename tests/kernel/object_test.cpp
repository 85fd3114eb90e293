// Creation by class name, name spaces and aliases, freeing, and "free" told to
// attached clients.
#include "kernel/kel_sanitizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"

using keltest::KernelTest;
using keltest::PostCapture;

namespace {

// Checks how objects are made by class name and how they are freed. The Creation tests register
// four classes whose constructors record their arguments in this struct, so a test can make an
// object through the kernel and read back what arrived. The Freeing tests attach Client objects to
// a Watched one, and both write to a shared log whose order shows who was told what before the
// object went. Classes stay registered for the whole process, so they are built once behind static
// or null guards.
struct Made {
    t_object ob;
    t_atom_long n;
    double f;
    t_symbol* s;
    void* raw[3];
    long ac;
};

// These four are filled once by SetUpTestSuite. The constructors allocate from them, so none may
// run before that.
t_class* g_typed = nullptr;  // ctor (A_LONG, A_DEFFLOAT, A_DEFSYM)
t_class* g_gimme = nullptr;
t_class* g_raw = nullptr;
t_class* g_nobox = nullptr;

// Receives its arguments already converted to the declared types; a null return makes the whole
// creation yield null without a posted message.
void* typed_new(t_atom_long n, double f, t_symbol* s) {
    if (n < 0) return nullptr;  // a constructor may refuse
    auto* x = static_cast<Made*>(object_alloc(g_typed));
    x->n = n;
    x->f = f;
    x->s = s;
    return x;
}
// Gets the name the object was asked for by, then the atoms untouched. With no atoms n becomes -1,
// so av is not read when ac is 0.
void* gimme_new(t_symbol* name, long ac, t_atom* av) {
    auto* x = static_cast<Made*>(object_alloc(g_gimme));
    x->s = name;
    x->ac = ac;
    x->n = ac ? atom_getlong(av) : -1;
    return x;
}
// Takes three untyped words and keeps them as they came, so a test can compare them with what it
// passed.
void* raw_new(void* a, void* b, void* c) {
    auto* x = static_cast<Made*>(object_alloc(g_raw));
    x->raw[0] = a;
    x->raw[1] = b;
    x->raw[2] = c;
    return x;
}
void* nobox_new() { return object_alloc(g_nobox); }

// Fixture that makes sure the four test classes are registered before any creation test runs.
class Creation : public KernelTest {
protected:
    static void SetUpTestSuite() {
        KernelTest::SetUpTestSuite();
        // The classes outlive the suite, so a repeated run in the same process must not register
        // them again: a taken name is refused.
        if (g_typed) return;
        g_typed = class_new("kcTyped", (method)typed_new, nullptr, sizeof(Made), nullptr, A_LONG, A_DEFFLOAT,
                            A_DEFSYM, 0);
        class_register(gensym("box"), g_typed);
        g_gimme = class_new("kcgimme", (method)gimme_new, nullptr, sizeof(Made), nullptr, A_GIMME, 0);
        class_register(gensym("box"), g_gimme);
        // A_CANT declares that the arguments are not atoms to be checked; object_new passes its
        // extra words straight to raw_new.
        g_raw = class_new("kcraw", (method)raw_new, nullptr, sizeof(Made), nullptr, A_CANT, 0);
        class_register(gensym("nobox"), g_raw);
        g_nobox = class_new("kcnoboxonly", (method)nobox_new, nullptr, sizeof(Made), nullptr, 0);
        class_register(nullptr, g_nobox);  // null means "nobox"
    }
};

TEST_F(Creation, TypedConstructorArguments) {
    // posted is the one line expected on the console, empty for none. In "4.7 2" the first atom is
    // cut to 4 for the long argument and the integer 2 becomes 2.0 for the float. Where the symbol
    // is left out, the constructor gets the empty symbol, not null.
    struct Case {
        const char* text;
        bool made;
        t_atom_long n;
        double f;
        const char* s;
        const char* posted;
    } cases[] = {
        {"4 1.5 hi", true, 4, 1.5, "hi", ""},
        {"4", true, 4, 0.0, "", ""},            // defaults fill the optional kinds
        {"4.7 2", true, 4, 2.0, "", ""},
        {"", false, 0, 0, "", "missing arguments for message \"kcTyped\""},
        {"x", false, 0, 0, "", "bad arguments for message \"kcTyped\""},
        {"-1", false, 0, 0, "", ""},            // refused by the constructor itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long ac = 0;
        t_atom* av = nullptr;
        // Allocates the atom array, which belongs to the test and is released right after the
        // constructor has run.
        atom_setparse(&ac, &av, c.text);
        // Cleared first, so that a failed creation can be seen to leave it null and not holding an
        // object from an earlier case.
        object_newest_set(nullptr);
        PostCapture cap;
        auto* x = static_cast<Made*>(object_new_typed(gensym("box"), gensym("kcTyped"), ac, av));
        sysmem_freeptr(av);
        EXPECT_EQ(x != nullptr, c.made);
        // Compares the whole list, so an extra message fails the case as well as a missing one.
        if (c.posted[0]) EXPECT_EQ(cap.texts(), std::vector<std::string>{c.posted});
        else EXPECT_TRUE(cap.lines().empty());
        if (!x) {
            // Holds for the refusal by the constructor as well as for bad or missing arguments.
            EXPECT_EQ(object_newest_get(), nullptr);
            continue;
        }
        EXPECT_EQ(x->n, c.n);
        EXPECT_DOUBLE_EQ(x->f, c.f);
        EXPECT_STREQ(x->s->s_name, c.s);
        EXPECT_EQ(object_newest_get(), &x->ob);  // every creation by name sets the newest object
        EXPECT_EQ(object_classname(x), gensym("kcTyped"));
        EXPECT_EQ(object_namespace(x), gensym("box"));
        object_free(x);
        EXPECT_EQ(object_newest_get(), nullptr);  // a freed object is not left there
    }
}

TEST_F(Creation, ByNameInEachNameSpace) {
    t_atom a;
    atom_setlong(&a, 9);
    // Each case wraps one way of asking for an object. cls is the class the result must have, so
    // the same loop covers successes and misses.
    struct Case {
        const char* what;
        std::function<void*()> make;
        t_class* cls;  // null: nothing may be made
    } cases[] = {
        {"gimme in box", [&] { return object_new_typed(gensym("box"), gensym("kcgimme"), 1, &a); }, g_gimme},
        {"null name space is box", [&] { return object_new_typed(nullptr, gensym("kcgimme"), 1, &a); }, g_gimme},
        {"newinstance", [&] { return newinstance(gensym("kcgimme"), 1, &a); }, g_gimme},
        {"nobox class", [&] { return object_new(gensym("nobox"), gensym("kcnoboxonly")); }, g_nobox},
        {"nobox class asked in box", [&] { return object_new(gensym("box"), gensym("kcnoboxonly")); }, nullptr},
        {"box class asked in nobox", [&] { return object_new_typed(gensym("nobox"), gensym("kcgimme"), 0, nullptr); },
         nullptr},
        {"case differs", [&] { return object_new_typed(gensym("box"), gensym("kctyped"), 1, &a); }, nullptr},
        {"unknown typed", [&] { return object_new_typed(gensym("box"), gensym("kc-no-such"), 1, &a); }, nullptr},
        {"unknown raw", [&] { return object_new(gensym("box"), gensym("kc-no-such")); }, nullptr},
        {"unknown instance", [&] { return newinstance(gensym("kc-no-such"), 0, nullptr); }, nullptr},
        {"unknown name space", [&] { return object_new(gensym("kc-nowhere"), gensym("kcgimme")); }, nullptr},
        {"null name", [&] { return object_new_typed(gensym("box"), nullptr, 0, nullptr); }, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        PostCapture cap;
        void* x = c.make();
        // For the failing cases x is null and object_class must give null back, which matches cls.
        EXPECT_EQ(object_class(x), c.cls);
        if (x) object_free(x);
        // Not finding a class is silent through all these calls; reporting it is left to the
        // caller.
        EXPECT_TRUE(cap.lines().empty());
    }
    auto* g = static_cast<Made*>(newinstance(gensym("kcgimme"), 1, &a));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->s, gensym("kcgimme"));  // a gimme constructor gets the name it was asked by
    EXPECT_EQ(g->n, 9);
    object_free(g);
}

// The three locals serve only as distinct addresses. Their values are not read, and a swapped or
// shortened word would no longer match.
TEST_F(Creation, RawWordsReachTheConstructorInOrder) {
    int a, b, c;
    auto* x = static_cast<Made*>(object_new(gensym("nobox"), gensym("kcraw"), &a, &b, &c));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->raw[0], &a);
    EXPECT_EQ(x->raw[1], &b);
    EXPECT_EQ(x->raw[2], &c);
    object_free(x);
}

// A box's object that fits a cache line starts one, zeroed like any other, also where
// its memory was written before (a freed object's, or the heap's); a freed box's memory
// does not at once come back as the next box made.
// Under AddressSanitizer every object comes from the heap, where the sanitizer watches it:
// the lines are not built, and only the zeroing holds.
constexpr bool kLinesBuilt = !KEL_UNDER_ASAN;

TEST_F(Creation, SmallBoxObjectsStartACacheLineZeroed) {
    // 64 bytes is the largest size promised a line of its own, and 65 is one byte over. False in
    // aligned means that nothing is checked about the address, not that it must be unaligned.
    struct Case {
        const char* ns;
        long size;
        bool aligned;
    } cases[] = {
        {"box", sizeof(t_object), true}, {"box", 64, true}, {"box", 65, false}, {"nobox", 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ns) + " " + std::to_string(c.size));
        // A fresh name for each case, because a class's size and name space are fixed when it is
        // made and registered.
        t_class* k = class_new(keltest::unique_name("kcline").c_str(), nullptr, nullptr, c.size, nullptr, 0);
        class_register(gensym(c.ns), k);
        // Leaves 512 freed heap blocks full of 0xAB, so an allocator that reuses them without
        // clearing is likely to hand out visibly dirty memory.
        std::vector<void*> dirty;
        for (int i = 0; i < 512; ++i) dirty.push_back(std::memset(std::malloc(100), 0xAB, 100));
        for (auto it = dirty.rbegin(); it != dirty.rend(); ++it) std::free(*it);
        // Counted over all rounds and checked once at the end, so a fault gives one number in
        // place of thousands of failures.
        long unaligned = 0, unzeroed = 0, again = 0;
        void* last = nullptr;
        // Enough rounds for freed memory to come back.
        for (int round = 0; round < 3000; ++round) {
            auto* x = static_cast<unsigned char*>(object_alloc(k));
            ASSERT_NE(x, nullptr);
            unaligned += reinterpret_cast<uintptr_t>(x) % 64 != 0;
            // Starts past the header, which a live object has filled in. For the case of size
            // sizeof(t_object) there is nothing left to look at, and the loop does not run.
            for (long i = sizeof(t_object); i < c.size; ++i)
                if (x[i]) {
                    ++unzeroed;
                    break;
                }
            // last is the address of the object freed in the round before; it is only compared,
            // not followed.
            again += x == last;
            last = x;
            // Dirties the body before the free, so a later round that gets this memory back tests
            // the clearing.
            std::memset(x + sizeof(t_object), 0xAB, size_t(c.size) - sizeof(t_object));
            object_free(x);
        }
        EXPECT_EQ(unzeroed, 0);
        // Zeroing is checked in every case and build, but alignment and delayed reuse only where
        // the lines exist.
        if (c.aligned && kLinesBuilt) {
            EXPECT_EQ(unaligned, 0);
            EXPECT_EQ(again, 0);
        }
    }
}

TEST_F(Creation, LookupByNameAliasesAndFirstRegistrationWins) {
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kcTyped")), g_typed);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("KCTYPED")), nullptr);
    // The plain lookup above misses on case alone, while this one finds the class. The next line
    // differs by a letter and must still miss.
    EXPECT_EQ(class_findbyname_casefree(gensym("box"), gensym("KCTYPED")), g_typed);
    EXPECT_EQ(class_findbyname_casefree(gensym("box"), gensym("kctypes")), nullptr);
    // A name with the ".klo" ending leads to the class registered without it.
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("kcTyped.klo")), g_typed);

    // A second class under a taken name is refused; the first stays.
    t_class* other = class_new("kcTyped", (method)gimme_new, nullptr, sizeof(Made), nullptr, A_GIMME, 0);
    EXPECT_NE(class_register(gensym("box"), other), 0);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("kcTyped")), g_typed);

    // The alias stays after the test, so the flag keeps a repeated run in the same process from
    // adding it again.
    static bool aliased = false;
    if (!aliased) {
        ASSERT_EQ(class_alias(g_typed, gensym("kc-typed-alias")), 0);
        aliased = true;
    }
    t_atom a;
    atom_setlong(&a, 3);
    // The alias runs the original class's constructor: the 3 passes through typed_new into n.
    auto* x = static_cast<Made*>(object_new_typed(gensym("box"), gensym("kc-typed-alias"), 1, &a));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->n, 3);
    object_free(x);
    EXPECT_NE(class_findbyname_casefree(gensym("box"), gensym("KC-Typed-Alias")), nullptr);

    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(class_namespace_getclassnames(gensym("box"), &n, &names), 0);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i) got.push_back(names[i]->s_name);
    // The array is the caller's to free. The names were copied into strings first, so nothing
    // below depends on it.
    sysmem_freeptr(names);
    // Gives the index of a name, or got.size() when it is absent. That makes "less than size" mean
    // present and "equal to size" mean absent.
    auto pos = [&](const char* s) { return std::find(got.begin(), got.end(), s) - got.begin(); };
    EXPECT_LT(pos("kcTyped"), pos("kcgimme"));  // registration order
    EXPECT_LT(pos("kcgimme"), long(got.size()));
    EXPECT_EQ(pos("kcnoboxonly"), long(got.size()));
}

// An unknown box class is asked of the loader once; patchers are never loaded.
long g_load_calls = 0;
// Stands in for the loader: it registers a class for one name only and returns 1, and returns 0
// for any other. The counter shows how often the kernel asked.
long load_on_demand(t_symbol* ns, t_symbol* name) {
    ++g_load_calls;
    if (name != gensym("kc-loadable")) return 0;
    t_class* c = class_new("kc-loadable", (method)gimme_new, nullptr, sizeof(Made), nullptr, A_GIMME, 0);
    class_register(ns, c);
    return 1;
}

TEST_F(Creation, UnknownBoxClassIsLoadedOnDemand) {
    t_kel_hooks* h = kel_hooks();
    // The hooks are shared by the whole kernel, so the old loader is put back at the end. The
    // checks between are EXPECTs, which do not leave the test early and skip that.
    auto saved = h->external_load;
    h->external_load = load_on_demand;
    g_load_calls = 0;
    void* x = object_new_typed(gensym("box"), gensym("kc-loadable"), 0, nullptr);
    EXPECT_NE(x, nullptr);
    EXPECT_EQ(g_load_calls, 1);
    object_free(x);
    x = newinstance(gensym("kc-loadable"), 0, nullptr);
    EXPECT_NE(x, nullptr);
    EXPECT_EQ(g_load_calls, 1);  // known now
    object_free(x);
    EXPECT_EQ(object_new_typed(gensym("box"), gensym("kc-not-loadable"), 0, nullptr), nullptr);
    // The failed name cost one more call. The three lookups that follow must not add to it:
    // patcher is exempt, nobox classes are not loaded, and class_getifloaded only looks at what is
    // there.
    EXPECT_EQ(g_load_calls, 2);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("patcher")), nullptr);
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("kc-not-loadable")), nullptr);
    EXPECT_EQ(class_getifloaded(gensym("box"), gensym("kc-not-loadable")), nullptr);
    EXPECT_EQ(g_load_calls, 2);
    h->external_load = saved;
}

// ---- freeing and "free" told to clients ----

struct Watched {
    t_object ob;
    // Points to the fixture's log. The free routine writes through it, so it must be set before
    // the object is freed.
    std::vector<std::string>* log;
};
// A listener that writes each notification to the log and can, once, detach another listener in
// the middle of a round.
struct Client {
    t_object ob;
    std::vector<std::string>* log;
    const char* tag;
    Client* detach_other;   // detached by this client's first notification
    t_symbol* detach_name;
};

t_class* watched_class() {
    static t_class* c = [] {
        t_class* k = class_new("kcwatched", nullptr,
                               (method) + [](Watched* x) { x->log->push_back("freeing routine"); }, sizeof(Watched),
                               nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Writes one line per call, such as "a modified from kc-w1 watched data". The class name is read
// from the sender, which shows that it is still a usable object while "free" is being told.
void* client_notify(Client* x, t_symbol* name, t_symbol* msg, t_object* sender, void* data) {
    x->log->push_back(std::string(x->tag) + " " + msg->s_name + " from " + name->s_name + " " +
                      (object_classname(sender) == gensym("kcwatched") ? "watched" : "?") +
                      (data ? " data" : ""));
    // Runs after the line is logged and clears itself, so the detach happens in the first
    // notification only.
    if (x->detach_other) {
        object_detach(gensym("nobox"), x->detach_name, x->detach_other);
        x->detach_other = nullptr;
    }
    return nullptr;
}

t_class* client_class() {
    static t_class* c = [] {
        t_class* k = class_new("kcclient", nullptr, nullptr, sizeof(Client), nullptr, 0);
        // A_CANT makes the kernel pass the name, message, sender and data as raw words, matching
        // client_notify's parameters.
        class_addmethod(k, (method)client_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Gives each test its own empty log and helpers that point new objects at it. The objects must be
// freed before the fixture goes, since they hold its address.
class Freeing : public KernelTest {
protected:
    std::vector<std::string> log;
    Watched* watched(const char* name) {
        auto* w = static_cast<Watched*>(object_alloc(watched_class()));
        w->log = &log;
        // Registration returns the object itself when the name was free; a different pointer would
        // mean the name was already taken.
        EXPECT_EQ(object_register(gensym("nobox"), gensym(name), w), w);
        return w;
    }
    // Leaves detach_other unset and relies on object_alloc's zeroed memory, as client_notify tests
    // that field on its first call.
    Client* client(const char* tag) {
        auto* c = static_cast<Client*>(object_alloc(client_class()));
        c->log = &log;
        c->tag = tag;
        return c;
    }
};

TEST_F(Freeing, ClientsHearFreeBeforeTheObjectGoes) {
    Watched* w = watched("kc-w1");
    Client* a = client("a");
    Client* b = client("b");
    EXPECT_EQ(object_attach(gensym("nobox"), gensym("kc-w1"), a), w);
    EXPECT_EQ(object_attach(gensym("nobox"), gensym("kc-w1"), a), w);  // twice changes nothing
    EXPECT_EQ(object_attach_byptr(b, w), 0);
    // Only the address matters: client_notify adds " data" for a non-null pointer and does not
    // read the value.
    int data;
    EXPECT_EQ(object_notify(w, gensym("modified"), &data), 0);
    EXPECT_EQ(object_free(w), 0);
    // Clients are told in the order they attached, a only once in spite of its two attaches. The
    // "free" lines come before the object's own free routine, and they carry no data.
    EXPECT_EQ(log, (std::vector<std::string>{"a modified from kc-w1 watched data", "b modified from kc-w1 watched data",
                                             "a free from kc-w1 watched", "b free from kc-w1 watched",
                                             "freeing routine"}));
    EXPECT_EQ(object_findregistered(gensym("nobox"), gensym("kc-w1")), nullptr);
    // Being attached does not pass ownership, so the clients are still alive after w is gone.
    object_free(a);
    object_free(b);
}

TEST_F(Freeing, DetachedAndFreedClientsHearNothing) {
    Watched* w = watched("kc-w2");
    Client* a = client("a");
    Client* b = client("b");
    Client* c = client("c");
    object_attach(gensym("nobox"), gensym("kc-w2"), a);
    object_attach(gensym("nobox"), gensym("kc-w2"), b);
    object_attach(gensym("nobox"), gensym("kc-w2"), c);
    EXPECT_EQ(object_detach(gensym("nobox"), gensym("kc-w2"), b), 0);
    // A second detach finds no attachment and reports failure.
    EXPECT_NE(object_detach(gensym("nobox"), gensym("kc-w2"), b), 0);
    object_free(c);  // a freed client is forgotten, not called
    object_notify(w, gensym("modified"), nullptr);
    EXPECT_EQ(log, std::vector<std::string>{"a modified from kc-w2 watched"});
    log.clear();
    // A client that detaches a later one while being told: the later one is skipped.
    object_attach(gensym("nobox"), gensym("kc-w2"), b);
    a->detach_other = b;
    a->detach_name = gensym("kc-w2");
    object_free(w);
    // b has no line although it was attached when the free began, so a detach takes effect within
    // the round already under way.
    EXPECT_EQ(log, (std::vector<std::string>{"a free from kc-w2 watched", "freeing routine"}));
    object_free(a);
    object_free(b);
}

TEST_F(Freeing, ResultsAndRefusals) {
    PostCapture cap;
    EXPECT_EQ(object_free(nullptr), -2);
    EXPECT_TRUE(cap.lines().empty());
    // Zeroed on the stack, so it is no live object. It gives the same -2 as null, but unlike null
    // it also posts a message.
    t_object cleared{};  // a header whose live mark is gone
    EXPECT_EQ(object_free(&cleared), -2);
    ASSERT_EQ(cap.texts().size(), 1u);
    char want[64];
    std::snprintf(want, sizeof want, "freeobject: %lx: bad object", (unsigned long)(uintptr_t)&cleared);
    EXPECT_EQ(cap.texts()[0], want);

    cap.clear();
    // Allocated directly and not through watched(), because the next checks need an object with no
    // registration. Its log is still set, since its free routine will use it.
    Watched* w = static_cast<Watched*>(object_alloc(watched_class()));
    w->log = &log;
    Client* a = client("a");
    EXPECT_NE(object_attach_byptr(a, w), 0);
    EXPECT_EQ(cap.texts(), std::vector<std::string>{"object_attach_byptr: kcwatched is not registered. trying to attach kcclient"});
    // Attaching by a name with no object behind it gives null.
    EXPECT_EQ(object_attach(gensym("nobox"), gensym("kc-never-registered"), a), nullptr);
    EXPECT_EQ(object_notify(&cleared, gensym("modified"), nullptr), -1);

    // A taken name hands back the object registered there.
    Watched* w2 = watched("kc-w3");
    // w is not registered by this call; it only learns who holds the name.
    EXPECT_EQ(object_register(gensym("nobox"), gensym("kc-w3"), w), w2);
    // No name: a unique one.
    EXPECT_EQ(object_register(gensym("nobox"), nullptr, w), w);
    t_symbol *ns = nullptr, *name = nullptr;
    // Finds the generated name from the pointer, and the lookup below goes the other way, so both
    // directions must agree.
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, w), 0);
    EXPECT_EQ(ns, gensym("nobox"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(object_findregistered(gensym("nobox"), name), w);
    object_free(w);
    object_free(w2);
    object_free(a);
    // The symbol outlives the object, but freeing w took its registration away, so the generated
    // name leads nowhere.
    EXPECT_EQ(object_findregistered(gensym("nobox"), name), nullptr);
}

} // namespace
