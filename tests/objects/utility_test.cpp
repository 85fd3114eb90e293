// Small utility classes: switch, swap/fswap, random, the float box, freebang.
#include <set>

#include "kernel/kel_legacy.h"
#include "objects/kel_utility.h"
#include "tests/objects/expr_support.h"

using namespace keltest;

namespace {

using Lines = std::vector<std::string>;

class UtilityTest : public KernelTest {
protected:
    // Runs once for the whole suite. The base class sets up first, and each class must be
    // registered before a test creates an object of it.
    static void SetUpTestSuite() {
        KernelTest::SetUpTestSuite();
        switch_initclass();
        random_initclass();
        freebang_initclass();
        swap_initclass();
        floatbox_initclass();
    }
};

// Creates the object through the class factory instead of box_new, which is how the names fswap
// and f are reached. The parsed atoms are freed straight after creation, and the caller takes over
// the new object.
t_object* legacy(const char* name, const char* args) {
    long ac = 0;
    t_atom* av = nullptr;
    if (*args) atom_setparse(&ac, &av, args);
    auto* x = static_cast<t_object*>(classfactory_new(gensym(name), ac, av));
    sysmem_freeptr(av);
    return x;
}

} // namespace

// There is one control inlet plus the inputs, with at least 2 and at most 100 of them, so no
// argument gives 3 inlets and 500 gives 101. The starting input is held to the range: 7 of 3
// becomes 3 and -1 becomes 0, which means closed. A bang at the left reports it.
TEST_F(UtilityTest, SwitchInletCounts) {
    struct Case {
        const char* args;
        long inlets;
        long open;
    } cases[] = {{"", 3, 0}, {"1", 3, 0}, {"3", 4, 0}, {"500", 101, 0}, {"3 2", 4, 2}, {"3 -1", 4, 0}, {"3 7", 4, 3}};
    for (auto& c : cases) {
        Recorded w(box_new("switch", c.args));
        ASSERT_NE(w.x, nullptr) << c.args;
        EXPECT_EQ(inlet_count(w.x), c.inlets) << c.args;
        send_text(w.x, "bang");
        EXPECT_EQ(w.take(0), Lines{"int " + std::to_string(c.open)}) << c.args;
    }
}

// The steps share one object, so each depends on the input chosen before it. A negative number
// counts by its size, -3 opening input 3. 99 is held to 3, 1.9 is cut to 1, and 0 closes every
// input. Choosing an input sends nothing by itself.
TEST_F(UtilityTest, SwitchPassesOnlyTheOpenInlet) {
    Recorded w(box_new("switch", "3 1"));
    struct Step {
        long inlet;
        const char* message;
        Lines out;
    } steps[] = {
        {1, "int 5", {"int 5"}},
        {2, "int 6", {}},
        {0, "int 2", {}},
        {1, "int 5", {}},
        {2, "foo bar 1", {"foo bar 1"}},
        {2, "list 1 2", {"list 1 2"}},
        {2, "bang", {"bang"}},
        {0, "int -3", {}},
        {3, "float 1.5", {"float 1.5"}},
        {0, "int 99", {}},
        {0, "bang", {"int 3"}},
        {0, "float 1.9", {}},
        {1, "symbol x", {"symbol x"}},
        {0, "int 0", {}},
        {1, "int 1", {}},
        {2, "int 1", {}},
        {3, "int 1", {}},
        {0, "bang", {"int 0"}},
    };
    for (auto& s : steps) {
        send_text(inlet_at(w.x, s.inlet), s.message);
        EXPECT_EQ(w.take(0), s.out) << s.inlet << " / " << s.message;
    }
    auto info = (void (*)(t_object*, void*, long, char*))object_getmethod(w.x, gensym("inletinfo"));
    // Starts at a value that is neither 0 nor 1, so a method that leaves it untouched would fail
    // the check.
    char t = 9;
    info(w.x, nullptr, 0, &t);
    EXPECT_EQ(t, 1);
    info(w.x, nullptr, 2, &t);
    EXPECT_EQ(t, 0);
    char s[256];
    auto assist = (void (*)(t_object*, void*, long, long, char*))object_getmethod(w.x, gensym("assist"));
    // The help text depends on the current state, so input 2 is opened before the texts for inputs
    // 2 and 1 are read.
    send_text(w.x, "int 2");
    assist(w.x, nullptr, 1, 2, s);
    EXPECT_STREQ(s, "Switch Input 2 (Currently Open)");
    assist(w.x, nullptr, 1, 1, s);
    EXPECT_STREQ(s, "Switch Input 1 (Currently Closed)");
}

// What enters at the left leaves at the right, and the value stored by the right inlet leaves at
// the left. The argument sets the left outlet's type, so fswap 1 stores 4.9 as 4. The right outlet
// gives int for swap and float for fswap, and both names create an object of class swap.
TEST_F(UtilityTest, SwapRightOutletFirst) {
    struct Step {
        long inlet;
        const char* message;
        Lines left, right;
    };
    struct Case {
        const char* name;
        const char* args;
        std::vector<Step> steps;
    } cases[] = {
        {"swap", "3", {{0, "int 5", {"int 3"}, {"int 5"}}, {1, "int 7", {}, {}}, {0, "bang", {"int 7"}, {"int 5"}}}},
        {"swap", "", {{0, "float 2.7", {"int 0"}, {"int 2"}}}},
        {"swap", "1.5", {{0, "int 2", {"float 1.5"}, {"int 2"}}, {1, "float 0.25", {}, {}}, {0, "float 3.9", {"float 0.25"}, {"int 3"}}}},
        {"fswap", "1", {{0, "float 2.5", {"int 1"}, {"float 2.5"}}, {1, "float 4.9", {}, {}}, {0, "bang", {"int 4"}, {"float 2.5"}}}},
        {"fswap", "", {{0, "int 3", {"int 0"}, {"float 3"}}}},
    };
    for (auto& c : cases) {
        Recorded w(legacy(c.name, c.args));
        ASSERT_NE(w.x, nullptr) << c.name << " " << c.args;
        EXPECT_EQ(object_classname(w.x), gensym("swap"));
        ASSERT_EQ(outlet_count(w.x), 2);
        EXPECT_EQ(inlet_count(w.x), 2);
        for (auto& s : c.steps) {
            send_text(inlet_at(w.x, s.inlet), s.message);
            EXPECT_EQ(w.take(0), s.left) << c.name << " " << c.args << " / " << s.message;
            EXPECT_EQ(w.take(1), s.right) << c.name << " " << c.args << " / " << s.message;
        }
    }
    // Delivery order: the right outlet, then the left.
    t_object* x = legacy("swap", "1");
    Recorder* r = recorder_new();
    // One recorder on both outlets puts their messages into a single sequence. Two separate
    // recorders could not show which outlet fired first.
    outlet_add(outlet_nth(x, 0), r);
    outlet_add(outlet_nth(x, 1), r);
    send_text(x, "int 2");
    EXPECT_EQ(received(r), (Lines{"int 2", "int 1"}));
    object_free(x);
    recorder_free(r);
    PostCapture cap;
    t_object* y = legacy("swap", "1 2");
    // The extra argument only causes a warning, and the object is still created.
    ASSERT_NE(y, nullptr);
    auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "swap: too many arguments");
    EXPECT_EQ(lines[0].kind, POST_KIND_WARNING);
    object_free(y);
}

TEST_F(UtilityTest, RandomRangesAndSeeds) {
    // Makes a new object for each call, so a sequence always starts from the seed in args. A bang
    // that does not give exactly one message is stored as -1, which the range check then rejects.
    // substr(4) skips "int ".
    auto draw = [](const char* args, int n, const char* before = nullptr) {
        Recorded w(box_new("random", args));
        if (before) send_text(inlet_at(w.x, 1), before);
        std::vector<long> v;
        for (int i = 0; i < n; ++i) {
            send_text(w.x, "bang");
            Lines l = w.take(0);
            v.push_back(l.size() == 1 ? std::stol(l[0].substr(4)) : -1);
        }
        return v;
    };
    // The first argument is the range and the second the seed. Results run from 0 to range - 1,
    // and a missing, zero or negative range counts as 1, which leaves only 0. "int 40000" at the
    // right inlet replaces the range.
    struct Case {
        const char* args;
        const char* in1;
        long range;
    } cases[] = {{"10 1", nullptr, 10}, {"", nullptr, 1}, {"-5 3", nullptr, 1}, {"100000 7", nullptr, 100000},
                 {"10 2", "int 0", 1}, {"10 2", "int 40000", 40000}, {"10 0", nullptr, 10}};
    for (auto& c : cases) {
        auto v = draw(c.args, 500, c.in1);
        std::set<long> seen(v.begin(), v.end());
        for (long x : v) {
            EXPECT_GE(x, 0) << c.args;
            EXPECT_LT(x, c.range) << c.args;
        }
        // With 500 draws from ten values, missing one of them is practically impossible.
        if (c.range == 10) { EXPECT_EQ(seen.size(), 10u) << c.args; }
        // A generator limited to 15 bits would never exceed 32767, so at least one larger value
        // must appear.
        if (c.range > 32767) { EXPECT_GT(*seen.rbegin(), 32767) << c.args; }
    }
    EXPECT_EQ(draw("1000 5", 50), draw("1000 5", 50));
    EXPECT_NE(draw("1000 5", 50), draw("1000 6", 50));
    // "seed" restarts the sequence.
    Recorded w(box_new("random", "1000 5"));
    std::vector<long> a, b;
    for (int i = 0; i < 20; ++i) {
        send_text(w.x, "bang");
        a.push_back(std::stol(w.take(0)[0].substr(4)));
    }
    send_text(w.x, "seed 5");
    for (int i = 0; i < 20; ++i) {
        send_text(w.x, "bang");
        b.push_back(std::stol(w.take(0)[0].substr(4)));
    }
    EXPECT_EQ(a, b);
}

// The value carries over from step to step. The right inlet and "set" store without output. "send"
// with a number stores it first if the name is bound, which is why the last bang gives 0.125. The
// 9 sent to an unbound name is not kept.
TEST_F(UtilityTest, FloatBox) {
    Recorder* foo = recorder_new();
    gensym("foo")->s_thing = foo;
    for (const char* name : {"f", "float"}) {
        Recorded w(legacy(name, "2.5"));
        ASSERT_NE(w.x, nullptr);
        struct Step {
            long inlet;
            const char* message;
            Lines out;
            Lines to_foo;
        } steps[] = {
            {0, "bang", {"float 2.5"}, {}},
            {0, "int 3", {"float 3"}, {}},
            {1, "float 1.25", {}, {}},
            {1, "int 4", {}, {}},
            {0, "bang", {"float 4"}, {}},
            {0, "set 0.5", {}, {}},
            {0, "send foo", {}, {"float 0.5"}},
            {0, "send foo 16777217", {}, {"float 1.67772e+07"}},
            {0, "send foo 0.125", {}, {"float 0.125"}},
            {0, "send nobody 9", {}, {}},
            {0, "bang", {"float 0.125"}, {}},
        };
        for (auto& s : steps) {
            send_text(inlet_at(w.x, s.inlet), s.message);
            EXPECT_EQ(w.take(0), s.out) << name << " / " << s.message;
            EXPECT_EQ(received(foo), s.to_foo) << name << " / " << s.message;
            // The recorder is shared by all steps and both names, so old messages must go before
            // the next comparison.
            received(foo).clear();
        }
        PostCapture cap;
        send_text(w.x, "send 3");
        EXPECT_EQ(cap.texts(), Lines{"missing or incorrect arguments to send"});
    }
    Recorded z(legacy("f", ""));
    send_text(z.x, "bang");
    EXPECT_EQ(z.take(0), Lines{"float 0"});
    // The symbol lets go of the recorder before it is freed, so that a later "send foo" cannot
    // reach freed memory.
    gensym("foo")->s_thing = nullptr;
    recorder_free(foo);
}

TEST_F(UtilityTest, FreebangBangsWhenAsked) {
    Recorded w(box_new("freebang", ""));
    ASSERT_NE(w.x, nullptr);
    // The message is sent while the object is alive, so the bang can still be read from its outlet
    // without freeing anything.
    object_method(w.x, gensym("freebang"));
    EXPECT_EQ(w.take(0), Lines{"bang"});
}
