// Walking a class's messages in the order they were added; adding them while the class's
// objects receive messages on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

void* m_a(t_object*) { return nullptr; }
void* m_b(t_object*) { return nullptr; }

// "name:kinds" per method, kinds as numbers joined by ".".
std::string listing(t_class* c) {
    long n = -1;
    t_messlist_entry** e = nullptr;
    EXPECT_EQ(class_getmethods(c, &n, &e), 0);
    std::string out;
    for (long i = 0; i < n; ++i) {
        if (!out.empty()) out += ' ';
        out += e[i]->m_sym->s_name;
        out += ':';
        for (int k = 0; k < e[i]->m_count; ++k) out += (k ? "." : "") + std::to_string(e[i]->m_type[k]);
        EXPECT_EQ(e[i]->m_type[e[i]->m_count], 0);
    }
    sysmem_freeptr(e);
    return out;
}

class ClassMethods : public keltest::KernelTest {};

TEST_F(ClassMethods, InTheOrderAddedWithTheirKinds) {
    std::string name = keltest::unique_name("methodorder");
    t_class* c = class_new(name.c_str(), (method)nullptr, (method)nullptr, (long)sizeof(t_object), (method)nullptr, 0);
    // class_new gives every class "classname" first.
    const std::string first = "classname:" + std::to_string(A_CANT);
    EXPECT_EQ(listing(c), first);
    class_addmethod(c, (method)m_a, "zeta", A_LONG, A_DEFFLOAT, 0);
    class_addmethod(c, (method)m_a, "bang", 0);
    class_addmethod(c, (method)m_a, "alpha", A_GIMME, 0);
    class_addmethod(c, (method)m_a, "code", A_CANT, 0);
    std::string expect = first + " zeta:" + std::to_string(A_LONG) + "." + std::to_string(A_DEFFLOAT) +
                         " bang: alpha:" + std::to_string(A_GIMME) + " code:" + std::to_string(A_CANT);
    EXPECT_EQ(listing(c), expect);

    // A replacement keeps the first place and carries the new function and kinds.
    class_addmethod(c, (method)m_b, "zeta", A_SYM, 0);
    class_register(gensym("nobox"), c);
    long n = 0;
    t_messlist_entry** e = nullptr;
    ASSERT_EQ(class_getmethods(c, &n, &e), 0);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(e[1]->m_sym, gensym("zeta"));
    EXPECT_EQ(e[1]->m_fun, (method)m_b);
    EXPECT_EQ(e[1]->m_count, 1);
    EXPECT_EQ(e[1]->m_type[0], A_SYM);
    EXPECT_EQ(e[1], class_mess(c, gensym("zeta")));
    sysmem_freeptr(e);

    // An alias lists the same messages.
    std::string alias = name + "-alias";
    ASSERT_EQ(class_alias(c, gensym(alias.c_str())), 0);
    t_class* a = class_findbyname(gensym("nobox"), gensym(alias.c_str()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(listing(a), listing(c));
}

// A class's table grows in place until half full, then is copied: at every size, and for a
// selector added again at the point where the table is full, each message is found with its
// latest function, the listing keeps the order of first addition, and nothing is lost.
TEST_F(ClassMethods, ManyMethodsAndReplacementsAcrossGrowth) {
    struct Case {
        int count;     // methods added after "classname"
        int replace;   // every so many is added again right after the count reaches a power of two
    };
    for (const Case& k : {Case{6, 1}, Case{7, 2}, Case{8, 3}, Case{15, 1}, Case{16, 4}, Case{100, 7}, Case{700, 5}}) {
        std::string name = keltest::unique_name("methodgrow");
        t_class* c = class_new(name.c_str(), (method)nullptr, (method)nullptr, (long)sizeof(t_object), (method)nullptr, 0);
        std::vector<std::string> sel;
        std::vector<method> fn;
        for (int i = 0; i < k.count; ++i) {
            sel.push_back("grow_" + std::to_string(k.count) + "_" + std::to_string(i));
            fn.push_back((method)m_a);
            class_addmethod(c, (method)m_a, sel.back().c_str(), A_LONG, 0);
            // The table (classname included) is full or about to grow: replace some added so far.
            if (((i + 2) & (i + 1)) == 0 || ((i + 1) & i) == 0)
                for (int j = 0; j <= i; j += k.replace) {
                    class_addmethod(c, (method)m_b, sel[j].c_str(), A_SYM, 0);
                    fn[j] = (method)m_b;
                }
        }
        long n = 0;
        t_messlist_entry** e = nullptr;
        ASSERT_EQ(class_getmethods(c, &n, &e), 0);
        ASSERT_EQ(n, k.count + 1) << k.count;
        EXPECT_EQ(e[0]->m_sym, gensym("classname"));
        for (int i = 0; i < k.count; ++i) {
            ASSERT_EQ(e[i + 1]->m_sym, gensym(sel[i].c_str())) << k.count << " at " << i;
            EXPECT_EQ(e[i + 1]->m_fun, fn[i]) << sel[i];
            EXPECT_EQ(e[i + 1]->m_type[0], fn[i] == (method)m_b ? A_SYM : A_LONG) << sel[i];
            EXPECT_EQ(class_mess(c, gensym(sel[i].c_str())), e[i + 1]) << sel[i];
        }
        sysmem_freeptr(e);
        EXPECT_EQ(class_method(c, gensym("grow_never_added")), (method)method_false);
    }
}

TEST_F(ClassMethods, BadArgumentsAreRefused) {
    long n = 7;
    t_messlist_entry** e = reinterpret_cast<t_messlist_entry**>(&n);
    EXPECT_EQ(class_getmethods(nullptr, &n, &e), KEL_ERR_NULLPTR);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(e, nullptr);
    t_class* c = class_new(keltest::unique_name("methodnull").c_str(), (method)nullptr, (method)nullptr,
                           (long)sizeof(t_object), (method)nullptr, 0);
    EXPECT_EQ(class_getmethods(c, nullptr, &e), KEL_ERR_NULLPTR);
    EXPECT_EQ(class_getmethods(c, &n, nullptr), KEL_ERR_NULLPTR);
}

} // namespace

namespace {
struct Counted {
    t_object ob;
    std::atomic<long> calls;
};
void* m_count(Counted* x) {
    x->calls.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}
} // namespace

// Methods added to a class whose objects are in use: the table grows in place or is copied
// while other threads look messages up, and every message there before stays found. Run
// under the thread sanitizer too.
TEST_F(ClassMethods, StressAddingMethodsWhileOtherThreadsSend) {
    std::string name = keltest::unique_name("growingclass");
    t_class* c = class_new(name.c_str(), (method)nullptr, (method)nullptr, (long)sizeof(Counted), (method)nullptr, 0);
    class_addmethod(c, (method)m_count, "hit", 0);
    class_register(gensym("nobox"), c);
    auto* x = (Counted*)object_alloc(c);
    x->calls = 0;
    constexpr int kSenders = 4, kAdded = 300;
    std::atomic<bool> done{false};
    std::atomic<long> missed{0}, sends{0};
    t_symbol* hit = gensym("hit");
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; t++)
        senders.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                if (!zgetfn((t_object*)x, hit)) missed.fetch_add(1);
                object_method((t_object*)x, hit);
                sends.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::vector<t_symbol*> added;
    for (int i = 0; i < kAdded; i++) {
        std::string sel = name + "_m" + std::to_string(i);
        class_addmethod(c, (method)m_a, sel.c_str(), 0);
        added.push_back(gensym(sel.c_str()));
    }
    done.store(true, std::memory_order_release);
    for (auto& th : senders) th.join();
    EXPECT_EQ(missed.load(), 0) << "a message there before went missing while the table grew";
    EXPECT_EQ(x->calls.load(), sends.load());
    for (t_symbol* s : added) EXPECT_NE(zgetfn((t_object*)x, s), nullptr) << s->s_name;
    object_free(x);
}
