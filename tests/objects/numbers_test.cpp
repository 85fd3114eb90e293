// abs, accum, bag, bangbang, change and int.
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class Numbers : public ObjectsTest {};

TEST_F(Numbers, Abs) {
    // A case is the box text, the messages as inlet and text, and the lines expected in order. The
    // box argument picks the form: plain abs truncates -2.7 to 2, while "abs 0." keeps fractions.
    // 16777217 is 2^24 + 1, which single precision cannot hold, so it comes out as 16777216.
    const Case cases[] = {
        {"abs", {{0, "-5"}, {0, "-2.7"}}, {"0: int 5", "0: int 2"}},
        // Negative zero leaves as positive zero; an integer passes through single precision.
        {"abs 0.", {{0, "-2.5"}, {0, "-0."}, {0, "16777217"}}, {"0: float 2.5f", "0: float 0f", "0: float 16777216f"}},
        {"abs", {{0, "-9223372036854775807"}}, {"0: int 9223372036854775807"}},
    };
    for (const Case& c : cases) run_case(c);
    Box b("abs 0.");
    b.send("-0.");
    ASSERT_EQ(b.out().size(), 1u);
    Box i("abs");
    t_atom a;
    // The value is put straight into an atom, so the limit reaches the box exactly and does not
    // depend on how text is parsed.
    atom_setlong(&a, INT64_MIN);
    object_method_typed(i.obj(), gensym("int"), 1, &a, nullptr);   // no positive counterpart: defined, unchanged
    EXPECT_EQ(i.out(), Lines{"0: int -9223372036854775808"});
}

TEST_F(Numbers, Accum) {
    // The middle inlet adds and the right one multiplies, both without output. The integer form
    // rounds halves away from zero when it reports: -1 - 2 = -3, times 1.5 is -4.5, shown as -5,
    // and 2.5 is shown as 3. "set 2.9" truncates to 2 instead, and a bare "set" leaves that 2 in
    // place.
    const Case cases[] = {
        {"accum", {{0, "1"}, {1, "2.4"}, {2, "1.5"}, {0, "bang"}}, {"0: int 1", "0: int 5"}},
        {"accum", {{0, "-1"}, {1, "-2"}, {2, "1.5"}, {0, "bang"}}, {"0: int -1", "0: int -5"}},
        {"accum 0.5", {{0, "bang"}, {1, "0.25"}, {0, "bang"}}, {"0: float 0.5f", "0: float 0.75f"}},
        {"accum", {{0, "2.5"}}, {"0: int 3"}},
        {"accum 4", {{0, "set 2.9"}, {0, "bang"}, {0, "set"}, {0, "bang"}}, {"0: int 2", "0: int 2"}},
        {"accum 1.", {{0, "set 2.5"}, {0, "bang"}}, {"0: float 2.5f"}},
    };
    for (const Case& c : cases) run_case(c);
    keltest::PostCapture posts;
    Box bad("accum foo");
    EXPECT_FALSE(bad.ok());
    EXPECT_TRUE(posts.contains("accum: bad input arg"));
}

TEST_F(Numbers, Bag) {
    // A nonzero right inlet makes numbers on the left go in, zero makes them come out, and a new
    // bag starts at zero. A bang lists the newest first and "cut" takes out the oldest: 5 then 7
    // gives 7, 5, and the cut gives 5, leaving one. With "dup", removing 5 from 5, 6, 5 drops the
    // newer 5, so 6, 5 remains. Cutting or banging an empty bag gives no output.
    const Case cases[] = {
        {"bag", {{1, "1"}, {0, "5"}, {0, "7"}, {0, "5"}, {0, "bang"}, {0, "cut"}, {0, "length"}},
         {"0: int 7", "0: int 5", "0: int 5", "0: int 1"}},
        {"bag dup", {{1, "1"}, {0, "5"}, {0, "5"}, {0, "length"}}, {"0: int 2"}},
        {"bag dup", {{1, "1"}, {0, "5"}, {0, "6"}, {0, "5"}, {1, "0"}, {0, "5"}, {0, "bang"}}, {"0: int 6", "0: int 5"}},
        {"bag", {{0, "cut"}, {0, "bang"}, {0, "length"}}, {"0: int 0"}},
        {"bag", {{1, "1"}, {0, "3.9"}, {0, "clear"}, {0, "length"}, {0, "4"}, {0, "bang"}}, {"0: int 0", "0: int 4"}},
        {"bag", {{0, "9"}, {0, "length"}}, {"0: int 0"}},   // removing an absent value changes nothing
    };
    for (const Case& c : cases) run_case(c);
}

TEST_F(Numbers, BangbangOutletsRightToLeft) {
    struct C {
        const char* box;
        // Counts above 40 are held to 40, and zero or negative counts fall back to the default of
        // 2.
        long outlets;
    } cases[] = {{"bangbang", 2}, {"b 3", 3}, {"b 50", 40}, {"b 0", 2}, {"b -4", 2}};
    for (const C& c : cases) {
        Box b(c.box);
        ASSERT_TRUE(b.ok()) << c.box;
        EXPECT_EQ(b.outlets(), c.outlets) << c.box;
    }
    Box b("b 3");
    for (const char* m : {"bang", "4", "1.5", "foo 1", "1 2"}) {
        b.send(m);
        EXPECT_EQ(b.out(), (Lines{"2: bang", "1: bang", "0: bang"})) << m;
    }
    // The rightmost outlet fires first, so outlet 2 is described as the first bang and outlet 0 as
    // the last.
    EXPECT_EQ(b.assist(2, 2), "First bang Output");
    EXPECT_EQ(b.assist(2, 0), "Last bang Output");
    EXPECT_EQ(b.assist(2, 1), "bang Output After Right Outlet");
}

TEST_F(Numbers, Change) {
    // The left outlet gives the changed value, the middle one marks zero to nonzero and the right
    // one nonzero to zero; the marks come out before the value. The box starts at 0, so a first 0
    // is no change. In "mode +" a rise gives 1 and a fall gives nothing, and in "mode -" a fall
    // gives -1. The integer form truncates before comparing, so 2.7 then 2.2 counts as a single 2.
    const Case cases[] = {
        {"change", {{0, "0"}, {0, "0"}, {0, "3"}, {0, "3"}, {0, "0"}}, {"1: int 1", "0: int 3", "2: int 1", "0: int 0"}},
        {"change", {{0, "mode +"}, {0, "1"}, {0, "5"}, {0, "2"}}, {"1: int 1", "0: int 1", "0: int 1"}},
        {"change", {{0, "mode -"}, {0, "1"}, {0, "5"}, {0, "2"}}, {"1: int 1", "0: int -1"}},
        {"change 0 +", {{0, "4"}, {0, "1"}}, {"1: int 1", "0: int 1"}},
        {"change 2.5", {{0, "2.5"}, {0, "2.7"}}, {"0: float 2.7f"}},
        {"change", {{0, "2.7"}, {0, "2.2"}}, {"1: int 1", "0: int 2"}},
        {"change", {{0, "set 4"}, {0, "4"}, {0, "0"}}, {"2: int 1", "0: int 0"}},
        {"change", {{0, "mode"}, {0, "1"}}, {"1: int 1", "0: int 1"}},
    };
    for (const Case& c : cases) run_case(c);
}

TEST_F(Numbers, Int) {
    // The right inlet stores without output, and so does "set". A float too large for an integer
    // saturates, so -1e300 becomes the lowest 64-bit value.
    const Case cases[] = {
        {"int 4", {{0, "bang"}, {1, "9"}, {0, "bang"}, {0, "2.7"}}, {"0: int 4", "0: int 9", "0: int 2"}},
        {"i", {{0, "bang"}, {0, "set 3"}, {0, "bang"}}, {"0: int 0", "0: int 3"}},
        {"i", {{0, "-1e300"}}, {"0: int -9223372036854775808"}},
    };
    for (const Case& c : cases) run_case(c);
}

// "send name" hands the value to the object bound to the name.
TEST_F(Numbers, SendToNamedObject) {
    Box target("int");
    gensym("objtest_sendtarget")->s_thing = target.obj();
    Box i("int 6");
    i.send("send objtest_sendtarget");
    // A number after the name is sent in place of the stored 6.
    i.send("send objtest_sendtarget 11");
    EXPECT_EQ(target.out(), (Lines{"0: int 6", "0: int 11"}));
    Box bag("bag");
    bag.send(1, "1");
    bag.send("3");
    bag.send("4");
    // The bag sends its contents newest first, 4 then 3; with "length" after the name it sends the
    // count, 2.
    bag.send("send objtest_sendtarget");
    bag.send("send objtest_sendtarget length");
    EXPECT_EQ(target.out(), (Lines{"0: int 4", "0: int 3", "0: int 2"}));
    // The symbol outlives target, so its binding is cleared before the box goes away.
    gensym("objtest_sendtarget")->s_thing = nullptr;
    i.send("send objtest_sendtarget");   // nothing bound: nothing happens
    keltest::PostCapture posts;
    i.send("send 5");
    bag.send("send");
    // A number where the name belongs and no name at all give the same error from both kinds of
    // box.
    EXPECT_EQ(posts.texts(POST_KIND_ERROR),
              (std::vector<std::string>{"missing or incorrect arguments to send", "missing or incorrect arguments to send"}));
}

TEST_F(Numbers, ColdInletsAndAssistance) {
    Box a("accum");
    EXPECT_EQ(a.inlets(), 3);
    // The leading space is part of the expected text, here and in the strings below.
    EXPECT_EQ(a.assist(1, 1), " Add Input to Current Value");
    EXPECT_EQ(a.assist(1, 2), " Multiplies Current Value by Input");
    Box c("change");
    EXPECT_EQ(c.outlets(), 3);
    EXPECT_EQ(c.assist(2, 2), " 1 for Logical Transition from Non-Zero to 0");
    Box i("int");
    EXPECT_EQ(i.assist(1, 1), " Set Value Without Output");
}

} // namespace
