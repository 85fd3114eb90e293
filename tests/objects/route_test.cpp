// route, routepass, select and messfilt.
#include "tests/objects/harness.h"

using namespace objtest;

namespace {

class Routing : public ObjectsTest {};

TEST_F(Routing, Route) {
    // Each case gives the box text, the messages with the inlet they go to, and the output lines
    // in order as "outlet: message". A match is stripped, so "2 7" leaves "int 7", and with
    // nothing left a bang is sent; routepass keeps it. Equal arguments all fire, left to right.
    // What remains is typed anew: "foo 1.5" gives a float and "5 x 1" the message "x 1". The right
    // inlets replace an argument, using the first item of a list: after "7 8" the match is 7.
    const Case cases[] = {
        {"route 1 2", {{0, "2 7"}}, {"1: int 7"}},
        {"route 1 1", {{0, "1"}}, {"0: bang", "1: bang"}},
        {"routepass foo", {{0, "foo 3"}}, {"0: foo 3"}},
        {"route foo", {{0, "foo 3"}}, {"0: int 3"}},
        {"route 3", {{0, "3. 9"}, {0, "3."}}, {"0: int 9", "1: float 3f"}},
        {"route list", {{0, "4 5"}}, {"0: list 4 5"}},
        {"route", {{0, "0"}}, {"0: bang"}},
        {"route 1", {{0, "2"}}, {"1: int 2"}},
        {"routepass 1", {{0, "1"}}, {"0: int 1"}},
        {"route int float", {{0, "4"}, {0, "2.5"}}, {"0: int 4", "1: float 2.5f"}},
        {"route 2.5", {{0, "2.5"}, {0, "2"}}, {"0: bang", "1: int 2"}},
        {"route foo", {{0, "foo"}, {0, "foo a b"}, {0, "foo 1 2"}, {0, "foo 1.5"}},
         {"0: bang", "0: a b", "0: list 1 2", "0: float 1.5f"}},
        {"route bar", {{0, "foo 1"}, {0, "bang"}}, {"1: foo 1", "1: bang"}},
        {"route bang", {{0, "bang"}}, {"0: bang"}},
        {"route 5", {{0, ""}}, {}},
        {"route 5", {{0, "5 x 1"}}, {"0: x 1"}},
        {"route a", {{0, "a b c"}}, {"0: b c"}},
        {"route x", {{0, "x"}, {1, "y"}, {0, "x"}, {0, "y"}}, {"0: bang", "1: x", "0: bang"}},
        {"route x", {{1, "3"}, {0, "3"}, {1, "2.5"}, {0, "2.5"}, {1, "7 8"}, {0, "7"}},
         {"0: bang", "0: bang", "0: bang"}},
        {"route x", {{1, ""}, {0, "x"}}, {"0: bang"}},   // an empty list at the right changes nothing
    };
    for (const Case& c : cases) run_case(c);
    // Two arguments give three inlets and three outlets. Inlet 2 belongs to the second argument,
    // while outlet 2 is the one for input that does not match.
    Box r("route 4 foo");
    EXPECT_EQ(r.inlets(), 3);
    EXPECT_EQ(r.outlets(), 3);
    EXPECT_EQ(r.assist(1, 0), "Number or list to be Routed");
    EXPECT_EQ(r.assist(1, 2), "Change Selector for Match foo");
    EXPECT_EQ(r.assist(2, 0), "Outputs if Input Matches 4");
    EXPECT_EQ(r.assist(2, 2), "Input if Input Doesn't Match");
    char name[256] = {0};
    object_method(r.obj(), gensym("helpname"), name);
    EXPECT_STREQ(name, "route");
    // Both names share their behaviour but must lead to separate help files.
    Box p("routepass 4");
    object_method(p.obj(), gensym("helpname"), name);
    EXPECT_STREQ(name, "routepass");
}

// Integer against float atoms goes through single precision.
TEST_F(Routing, RouteMatchesNumbersThroughSinglePrecision) {
    Box b("route 16777217");
    b.send("16777216. 1");   // 16777217 as a float is 16777216
    EXPECT_EQ(b.out(), Lines{"0: int 1"});
    // The integer is turned into a float, not the float into an integer: cutting 0.1 down to 0
    // would make this input match.
    Box f("route 0.1");
    f.send("0 1");
    EXPECT_EQ(f.out(), Lines{"1: list 0 1"});
}

TEST_F(Routing, Select) {
    // Unlike route, an integer argument matches a float by its whole part, so 3.7 matches 3, while
    // the argument 2.5 is matched exactly. A float sent to the right inlet is cut as well: after
    // 2.5 there, 2 matches. Lists are tested by their first item, and "9 9" leaves the match at 4.
    // With equal arguments the first outlet alone fires. A bang is tested as the symbol "bang" and
    // leaves as one if unmatched.
    const Case cases[] = {
        {"select 3 5", {{0, "3.7"}, {0, "4"}, {0, "5"}}, {"0: bang", "2: int 4", "1: bang"}},
        {"sel 2.5", {{0, "2"}, {1, "2.5"}, {0, "2"}}, {"1: int 2", "0: bang"}},
        {"sel", {{0, "7 7"}}, {"0: bang"}},
        {"sel", {{0, "0"}, {0, "0.5"}}, {"0: bang", "0: bang"}},
        {"sel foo", {{0, "bang"}, {0, "foo"}, {0, "symbol foo"}, {0, "symbol bar"}, {0, "bar 1"}},
         {"1: symbol bang", "0: bang", "0: bang", "1: symbol bar", "1: bar 1"}},
        {"sel bang", {{0, "bang"}}, {"0: bang"}},
        {"sel 1 1", {{0, "1"}}, {"0: bang"}},
        {"sel 2.5", {{0, "2.5"}, {0, "2.7"}}, {"0: bang", "1: float 2.7f"}},
        {"sel 2", {{0, "2.9"}}, {"0: bang"}},
        {"sel 4 x", {{0, "x 1"}, {0, "4 9"}, {0, ""}}, {"1: bang", "0: bang"}},
        {"sel 4", {{0, "9 9"}, {0, "9"}}, {"1: int 9", "1: int 9"}},
        {"sel 4", {{0, "in1 9"}, {0, "9"}}, {"0: bang"}},
        {"sel 4", {{1, "x"}, {0, "x"}, {1, "1 2"}, {0, "x"}}, {"0: bang", "0: bang"}},
        {"sel 4", {{1, "symbol y"}, {0, "symbol y"}}, {"0: bang"}},
        {"sel a", {{0, "b c"}}, {"1: b c"}},
    };
    for (const Case& c : cases) run_case(c);
    Box s("sel 3 foo");
    EXPECT_EQ(s.inlets(), 3);
    EXPECT_EQ(s.outlets(), 3);
    // Matching outlets carry bangs and nothing else, so they are typed.
    EXPECT_STREQ(outlet_gettype(outlet_nth(s.obj(), 0))->s_name, "bang");
    EXPECT_EQ(s.assist(1, 0), "Value to be Tested");
    EXPECT_EQ(s.assist(1, 2), "Set Value (foo) to Match");
    EXPECT_EQ(s.assist(2, 0), "bang if Input Matches 3");
    EXPECT_EQ(s.assist(2, 2), "Input if Input Doesn't Match");
}

// "sel" and "select" are the same legacy class.
TEST_F(Routing, SelAndSelectMakeTheSameKindOfObject) {
    Box a("sel 1 2"), b("select 1 2");
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(object_class(a.obj()), object_class(b.obj()));
    // The class reports its long name even though this box was made as "sel".
    EXPECT_EQ(object_classname(a.obj()), gensym("select"));
}

TEST_F(Routing, Messfilt) {
    // Arguments are compared with the message name, never with a value, so "messfilt 4" lets the
    // integer 4 through unmatched. A matched name is stripped, but "int", "float" and "list" keep
    // their contents. Equal arguments fire right to left, the reverse of route.
    const Case cases[] = {
        {"messfilt foo bar", {{0, "bar 1 2"}, {0, "baz"}}, {"1: list 1 2", "2: baz"}},
        {"messfilt foo foo", {{0, "foo"}}, {"1: bang", "0: bang"}},
        {"messfilt int float list bang", {{0, "4"}, {0, "2.5"}, {0, "1 2"}, {0, "bang"}},
         {"0: int 4", "1: float 2.5f", "2: list 1 2", "3: bang"}},
        {"messfilt foo", {{0, "foo 7"}, {0, "foo x 1"}, {0, "4"}}, {"0: int 7", "0: x 1", "1: int 4"}},
        {"messfilt 4", {{0, "4"}}, {"1: int 4"}},
    };
    for (const Case& c : cases) run_case(c);
    // Twelve arguments, of which the first ten count: a to j take outlets 0 to 9 and outlet 10 is
    // for everything else. So "k", although listed, comes out there unmatched.
    Box m("messfilt a b c d e f g h i j k l");
    EXPECT_EQ(m.outlets(), 11);
    m.send("k");
    EXPECT_EQ(m.out(), Lines{"10: k"});
    // The expected output holds this message alone, because out() hands over what has arrived
    // since its last call.
    m.send("j 1");
    EXPECT_EQ(m.out(), Lines{"9: int 1"});
    EXPECT_EQ(m.assist(2, 1), "Message Arguments if Message is b");
    EXPECT_EQ(m.assist(2, 10), "Input Message if Message Doesn't Match");
}

} // namespace
