// Classes recorded by name and made at their first use: every way in (look-ups, listings,
// copies, a bundle's own class of the same name) makes the class once and finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_class_lazy.h"
#include "kernel/kel_classes.h"
#include "tests/kernel/kernel_fixture.h"

using keltest::KernelTest;

namespace {

// Each maker registers fixed names (its classes and an alias), counts its runs and waits
// a little inside, so that threads asking at once meet while it runs.
std::atomic<int> s_runs_box{0}, s_runs_window{0}, s_runs_slow{0}, s_runs_self{0}, s_runs_claimed{0};

t_class* make_named(const char* ns, const char* name) {
    t_class* c = class_new(name, nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    class_register(gensym(ns), c);
    return c;
}

void make_box() {
    ++s_runs_box;
    t_class* c = make_named("box", "lazyt_box");
    class_alias(c, gensym("lazyt_boxalias"));
}
void make_window() {
    ++s_runs_window;
    make_named("nobox", "lazyt_window");
    make_named("nobox", "lazyt_windowpart");
}
void make_slow() {
    ++s_runs_slow;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    make_named("box", "lazyt_slow");
}
// A maker that looks itself up and lists classes while it runs must not wait on itself.
void make_self() {
    ++s_runs_self;
    long n = 0;
    t_symbol** names = nullptr;
    class_namespace_getclassnames(gensym("box"), &n, &names);
    sysmem_freeptr(names);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("lazyt_self")), nullptr);
    make_named("box", "lazyt_self");
}
void make_claimed() {
    ++s_runs_claimed;
    class_alias(make_named("box", "lazyt_claimed"), gensym("lazyt_claimedalias"));
}

bool listed(const char* ns, const char* name) {
    long n = 0;
    t_symbol** names = nullptr;
    if (class_namespace_getclassnames(gensym(ns), &n, &names) != KEL_ERR_NONE) return false;
    long hits = std::count(names, names + n, gensym(name));
    sysmem_freeptr(names);
    return hits == 1;
}

void record(const char* ns, std::initializer_list<const char*> names, void (*make)(void)) {
    class_lazy_record(ns, names, make);
}

using ClassLazyTest = KernelTest;

// Each way of asking for a class by name finds a recorded one, made by that first ask;
// the maker's other names come with it, and asking again runs nothing.
TEST_F(ClassLazyTest, EveryLookUpByNameMakesTheRecordedClassOnce) {
    record("box", {"lazyt_box", "lazyt_boxalias"}, make_box);
    record("nobox", {"lazyt_window", "lazyt_windowpart"}, make_window);
    struct Case {
        const char* how;
        const char* ns;
        const char* name;
        const char* recorded;
        std::atomic<int>* runs;
        t_class* (*find)(t_symbol*, t_symbol*);
    } cases[] = {
        {"by name", "box", "lazyt_box", "lazyt_box", &s_runs_box, class_findbyname},
        {"by alias, case apart", "box", "LazyT_BoxAlias", "lazyt_boxalias", &s_runs_box, class_findbyname_casefree},
        {"if loaded", "nobox", "lazyt_windowpart", "lazyt_windowpart", &s_runs_window, class_getifloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        t_class* found = c.find(gensym(c.ns), gensym(c.name));
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(c.runs->load(), 1);
        EXPECT_EQ(c.find(gensym(c.ns), gensym(c.name)), found);
        EXPECT_EQ(c.runs->load(), 1);
        EXPECT_EQ(class_lazy_state(gensym(c.ns), gensym(c.recorded)), 1);
    }
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("lazyt_window")), nullptr);
    EXPECT_EQ(s_runs_window.load(), 1);
    // Asked again once made (as a thread whose look-up missed while another made it), the
    // answer is to look again, and the maker does not run again.
    EXPECT_EQ(class_lazy_make(gensym("nobox"), gensym("lazyt_window"), 0), 1);
    EXPECT_EQ(s_runs_window.load(), 1);
    // A name is known only in the name space it was recorded in; an unknown name stays unknown.
    EXPECT_EQ(class_findbyname(gensym("nobox"), gensym("lazyt_box")), nullptr);
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("lazyt_nosuch")), nullptr);
    EXPECT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_nosuch")), -1);
    // An alias is a copy of the class's record under the other name.
    t_class* alias = class_findbyname(gensym("box"), gensym("lazyt_boxalias"));
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(class_nameget(alias), gensym("lazyt_boxalias"));
}

// Threads asking at once for a class being made all wait for the one maker run and find
// the same registered class.
TEST_F(ClassLazyTest, ThreadsAskingAtOnceMakeItOnce) {
    record("box", {"lazyt_slow"}, make_slow);
    ASSERT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_slow")), 0);
    std::atomic<bool> go{false};
    std::vector<t_class*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            got[i] = class_findbyname(gensym("box"), gensym("lazyt_slow"));
        });
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(s_runs_slow.load(), 1);
    ASSERT_NE(got[0], nullptr);
    for (t_class* c : got) EXPECT_EQ(c, got[0]);
    EXPECT_TRUE(listed("box", "lazyt_slow"));
}

// A listing holds every recorded class, each once, made or not before; a maker that looks
// itself up or lists classes while it runs goes on.
TEST_F(ClassLazyTest, AListingHoldsEveryRecordedClass) {
    record("box", {"lazyt_self"}, make_self);
    record("box", {"lazyt_claimed", "lazyt_claimedalias"}, make_claimed);
    ASSERT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_self")), 0);
    // The loader's listings, which tell a bundle's classes from the rest, make nothing.
    {
        ClassLazyListingHold hold;
        EXPECT_FALSE(listed("box", "lazyt_self"));
        EXPECT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_self")), 0);
    }
    EXPECT_TRUE(listed("box", "lazyt_self"));
    EXPECT_TRUE(listed("box", "lazyt_claimed"));
    EXPECT_TRUE(listed("box", "lazyt_claimedalias"));
    EXPECT_EQ(s_runs_self.load(), 1);
    EXPECT_EQ(s_runs_claimed.load(), 1);
    EXPECT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_self")), 1);
    EXPECT_TRUE(listed("box", "lazyt_self"));
    EXPECT_EQ(s_runs_self.load(), 1);
}

// A class registered during a bundle's entry under a recorded built-in name: the built-in
// one is made first and keeps the name, as when every class was made at start. Outside a
// bundle's entry a maker called directly registers its class once.
TEST_F(ClassLazyTest, ABundlesClassOfARecordedNameLeavesTheBuiltInOne) {
    record("box", {"lazyt_builtin"}, [] { make_named("box", "lazyt_builtin"); });
    t_class* theirs = class_new("lazyt_builtin", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
    {
        ClassLazyBundleEntry bundle;
        EXPECT_NE(class_register(gensym("box"), theirs), KEL_ERR_NONE);
    }
    t_class* found = class_findbyname(gensym("box"), gensym("lazyt_builtin"));
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, theirs);
    EXPECT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_builtin")), 1);

    // Outside a bundle a direct call of the maker registers its own class: nothing recursed.
    record("box", {"lazyt_direct"}, [] { make_named("box", "lazyt_direct"); });
    ASSERT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_direct")), 0);
    t_class* direct = make_named("box", "lazyt_direct");
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("lazyt_direct")), direct);
    EXPECT_EQ(class_lazy_state(gensym("box"), gensym("lazyt_direct")), 1);
}

// A copy from a recorded class's name makes the class first.
TEST_F(ClassLazyTest, ACopyOfARecordedClassMakesItFirst) {
    record("nobox", {"lazyt_copied"}, [] { make_named("nobox", "lazyt_copied"); });
    ASSERT_EQ(class_copy(gensym("nobox"), gensym("lazyt_copied"), gensym("nobox"), gensym("lazyt_copy")), KEL_ERR_NONE);
    EXPECT_EQ(class_lazy_state(gensym("nobox"), gensym("lazyt_copied")), 1);
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("lazyt_copy")), nullptr);
}

// A later record of a name is the maker a look-up runs (the floor above records one that
// makes the class and more); the earlier maker still runs for a listing.
std::atomic<int> s_runs_plain{0}, s_runs_more{0};
TEST_F(ClassLazyTest, ALaterRecordOfANameIsTheMakerALookUpRuns) {
    record("box", {"lazyt_replaced"}, [] {
        ++s_runs_plain;
        if (!class_getifloaded(gensym("box"), gensym("lazyt_replaced"))) make_named("box", "lazyt_replaced");
    });
    record("box", {"lazyt_replaced"}, [] {
        ++s_runs_more;
        make_named("box", "lazyt_replaced");
        make_named("box", "lazyt_replacedmore");
    });
    ASSERT_NE(class_findbyname(gensym("box"), gensym("lazyt_replaced")), nullptr);
    EXPECT_EQ(s_runs_more.load(), 1);
    EXPECT_EQ(s_runs_plain.load(), 0);
    EXPECT_NE(class_findbyname(gensym("box"), gensym("lazyt_replacedmore")), nullptr);
    EXPECT_TRUE(listed("box", "lazyt_replaced"));
    EXPECT_EQ(s_runs_plain.load(), 1);
}

// A maker that adds to another's classes runs at once when they are made already (by
// their maker, or registered without one), else is recorded in their place and runs at
// their first look-up.
std::atomic<int> s_runs_over_made{0}, s_runs_over_recorded{0}, s_runs_over_registered{0};
TEST_F(ClassLazyTest, AMakerOverMadeClassesRunsNowAndOverRecordedOnesLater) {
    record("box", {"lazyt_overmade"}, [] { make_named("box", "lazyt_overmade"); });
    ASSERT_NE(class_findbyname(gensym("box"), gensym("lazyt_overmade")), nullptr);
    class_lazy_record_over("box", {"lazyt_overmade"}, [] { ++s_runs_over_made; });
    EXPECT_EQ(s_runs_over_made.load(), 1);

    make_named("box", "lazyt_overregistered");
    class_lazy_record_over("box", {"lazyt_overregistered"}, [] { ++s_runs_over_registered; });
    EXPECT_EQ(s_runs_over_registered.load(), 1);

    record("box", {"lazyt_overrecorded"}, [] { make_named("box", "lazyt_overrecorded"); });
    class_lazy_record_over("box", {"lazyt_overrecorded"}, [] {
        ++s_runs_over_recorded;
        make_named("box", "lazyt_overrecorded");
    });
    EXPECT_EQ(s_runs_over_recorded.load(), 0);
    EXPECT_NE(class_findbyname(gensym("box"), gensym("lazyt_overrecorded")), nullptr);
    EXPECT_EQ(s_runs_over_recorded.load(), 1);
}

} // namespace
