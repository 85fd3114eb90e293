// The "if" box: condition, then- and else-messages, outlets, typed value inlets.
#include "tests/objects/expr_support.h"
#include "tests/support/counting_object.h"

using namespace keltest;

namespace {

using Lines = std::vector<std::string>;

// An "if" box made from its arguments, every outlet recorded.
struct IfBox : Recorded {
    explicit IfBox(const char* args) : Recorded(box_new("if", args)) {}
};

} // namespace

class IfTest : public ExprTest {};

TEST_F(IfTest, SendsThenOrElse) {
    // The inner lists of out stand for the outlets from the left, so {{}, {"bang"}} means silence
    // from the first and a bang from the second. Steps run in order on one box and values last
    // between them: in the first row 5 is stored silently through inlet 1, then 3 into inlet 0
    // finds 3 > 5 false and sends 5.
    struct Step {
        long inlet;
        const char* message;
        std::vector<Lines> out;
    };
    // The highest value number sets the inlet count, so "1 then $i3" has three. In "$i12" only the
    // first digit counts: that row expects one inlet and the value of $i1. A "set" stores values
    // without sending, and a refused value, such as a symbol for $f1, still evaluates with the old
    // content.
    struct Case {
        const char* args;
        long inlets, outlets;
        std::vector<Step> steps;
    } cases[] = {
        {"$i1 > $i2 then $i1 else $i2", 2, 1,
         {{1, "int 5", {{}}}, {0, "int 3", {{"int 5"}}}, {0, "int 7", {{"int 7"}}}}},
        {"$i1 == 1 then out2 bang", 1, 2, {{0, "int 1", {{}, {"bang"}}}, {0, "int 2", {{}, {}}}}},
        {"$i1 == 1 then out2 bang else 0", 1, 2, {{0, "int 1", {{}, {"bang"}}}, {0, "int 2", {{"int 0"}, {}}}}},
        {"$f1 then $f1", 1, 1, {{0, "float 0.5", {{"float 0.5"}}}, {0, "float 0", {{}}}, {0, "float -0.", {{"float -0"}}}}},
        {"$i1 > 0 then $f2", 2, 1, {{1, "float 2.5", {{}}}, {0, "int 1", {{"float 2.5"}}}}},
        {"$i1 then $s2 $i1", 2, 1, {{1, "symbol foo", {{}}}, {0, "int 4", {{"foo 4"}}}}},
        {"$i1 then $i2", 2, 1, {{1, "float 2.9", {{}}}, {0, "int 1", {{"int 2"}}}}},
        {"$i1 then set 1 2 else $i12", 1, 1, {{0, "int 1", {{"set 1 2"}}}, {0, "int 0", {{"int 0"}}}}},
        {"$i1 then 1 2 3", 1, 1, {{0, "set 3 4", {{}}}, {0, "bang", {{"list 1 2 3"}}}}},
        {"$i1 + $i2 then $i1 $i2", 2, 1, {{0, "set 3 4", {{}}}, {0, "bang", {{"list 3 4"}}}}},
        {"$f1 > 1 then $f1", 1, 1, {{0, "int 2", {{"float 2"}}}, {0, "symbol x", {{"float 2"}}}}},
        {"1 then $i3", 3, 1, {{2, "int 6", {{}}}, {0, "bang", {{"int 6"}}}}},
        {"$i1 then", 1, 1, {{0, "int 1", {{}}}}},
    };
    for (auto& c : cases) {
        PostCapture cap;
        IfBox b(c.args);
        ASSERT_NE(b.x, nullptr) << c.args;
        EXPECT_EQ(inlet_count(b.x), c.inlets) << c.args;
        EXPECT_EQ(outlet_count(b.x), c.outlets) << c.args;
        for (auto& s : c.steps) {
            send_text(inlet_at(b.x, s.inlet), s.message);
            EXPECT_EQ(b.take(), s.out) << c.args << " / " << s.message;
        }
    }
}

TEST_F(IfTest, SendsByName) {
    Recorder* foo = recorder_new();
    Recorder* bar = recorder_new();
    // A message sent by name goes to whatever object the symbol's s_thing holds, so the recorders
    // are bound by hand here.
    gensym("foo")->s_thing = foo;
    gensym("bar")->s_thing = bar;
    {
        IfBox b("$i1 then send foo $i1");
        ASSERT_NE(b.x, nullptr);
        // No branch sends to the left outlet, so the box has none at all.
        EXPECT_EQ(outlet_count(b.x), 0);
        send_text(b.x, "int 9");
        // The condition is false and there is no else, so foo must still hold only the 9.
        send_text(b.x, "int 0");
        EXPECT_EQ(received(foo), Lines{"int 9"});
    }
    // Empties the recorder itself, so the next block starts without the 9.
    received(foo).clear();
    {
        IfBox b("$i1 then send foo 1 else send bar $i1");
        EXPECT_EQ(outlet_count(b.x), 0);
        send_text(b.x, "int 1");
        send_text(b.x, "int 0");
        EXPECT_EQ(received(foo), Lines{"int 1"});
        EXPECT_EQ(received(bar), Lines{"int 0"});
    }
    {
        // An else sent to the left outlet still needs out1.
        IfBox b("$i1 then send foo 1 else 2");
        EXPECT_EQ(outlet_count(b.x), 1);
    }
    // Symbols outlive the test, so they are unbound before the recorders they point at are freed.
    gensym("foo")->s_thing = nullptr;
    gensym("bar")->s_thing = nullptr;
    recorder_free(foo);
    recorder_free(bar);
}

TEST_F(IfTest, ValueConflicts) {
    // In these texts the first number is the index of the value counted from 0, then come the type
    // it holds and the type that arrived. The int 5 sent to $s2 therefore posts index 1, with 3
    // for the symbol wanted and 1 for the int received. In the third row "bar" is one atom more
    // than the box has values, and it is ignored without a post.
    struct Case {
        const char* args;
        const char* message;
        Lines posted;
    } cases[] = {
        {"$i1 then $i1", "symbol foo", {"type conflict, 0, if 1, in 3"}},
        {"$i1 then $s2", "sm1 5", {"type conflict, 1, if 3, in 1"}},
        {"$i1 then $i1 $f2", "set 1 2 bar", {}},
        {"$i1 + $i2 then 1", "set 1 x", {"type conflict, 1, if 1, in 3"}},
        {"$f1 then $s2", "set 1.5 2", {"type conflict, 1, if 3, in 1"}},
    };
    for (auto& c : cases) {
        IfBox b(c.args);
        ASSERT_NE(b.x, nullptr) << c.args;
        // Capturing starts after the box is made, so only posts caused by the message are
        // compared.
        PostCapture cap;
        send_text(b.x, c.message);
        EXPECT_EQ(cap.texts(), c.posted) << c.args << " / " << c.message;
        for (auto& l : cap.lines()) EXPECT_EQ(l.object, b.x);
    }
    // The conflicting value keeps its old content.
    IfBox b("$i1 + $i2 then $i2");
    send_text(b.x, "set 1 5");
    PostCapture cap;
    send_text(b.x, "set 1 x");
    send_text(b.x, "bang");
    EXPECT_EQ(b.take(), (std::vector<Lines>{{"int 5"}}));
}

TEST_F(IfTest, TruthOfTheResult) {
    // Only an int zero or a positive float zero counts as false. Negative zero and the NaN from
    // sqrt(-1) both send, so a plain comparison with 0 would not pass for -(0.). An element of a
    // table that does not exist counts as false.
    struct Case {
        const char* condition;
        bool sends;
    } cases[] = {{"0", false}, {"1", true}, {"-1", true}, {"0.", false}, {"-(0.)", true},
                 {"sqrt(-1)", true}, {"0.25", true}, {"2 > 3", false}, {"nosuch[0]", false}};
    for (auto& c : cases) {
        std::string args = std::string(c.condition) + " then 1";
        PostCapture cap;
        IfBox b(args.c_str());
        ASSERT_NE(b.x, nullptr) << args;
        send_text(b.x, "bang");
        EXPECT_EQ(b.take()[0].size(), c.sends ? 1u : 0u) << args;
    }
}

TEST_F(IfTest, RefusedBoxes) {
    t_object* making = reinterpret_cast<t_object*>(counting_new(9105));
    // The object bound to #B is the one that the "missing then" post is expected to name as its
    // sender, since the box itself is never made.
    gensym("#B")->s_thing = making;
    struct Case {
        const char* args;
        // The last line of a bad condition repeats the part before "then" with a space after each
        // token, so "$i1 + then 1" ends with "bad expression $i1 + ", trailing space included.
        Lines posted;
    } cases[] = {
        {"$i1 1", {"if: missing then"}},
        {"", {"if: missing then"}},
        {"then 1", {"missing operand", "", "bad expression "}},
        {"$i1 + then 1", {"missing operand", "+", "", "bad expression $i1 + "}},
        {"foo then 1", {"bad string \"foo\"", "bad expression foo "}},
    };
    for (auto& c : cases) {
        PostCapture cap;
        EXPECT_EQ(box_new("if", c.args), nullptr) << c.args;
        EXPECT_EQ(cap.texts(), c.posted) << c.args;
        auto lines = cap.lines();
        if (c.posted[0] == "if: missing then") {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].object, making);
        }
    }
    gensym("#B")->s_thing = nullptr;
    object_free(making);
}

TEST_F(IfTest, Assistance) {
    IfBox b("$i1 then out2 1");
    char s[256];
    // Called through its own address, so the cast must match the method's real parameters: object,
    // a pointer left null here, side, index and text buffer.
    auto fn = (void (*)(t_object*, void*, long, long, char*))object_getmethod(b.x, gensym("assist"));
    ASSERT_NE(fn, nullptr);
    // Side 1 is the inlets and 2 the outlets, with indexes from 0, so index 2 gives $i3. The text
    // is built from the index alone: this box has just one inlet.
    fn(b.x, nullptr, 1, 2, s);
    EXPECT_STREQ(s, "int = $i3, float = $f3");
    fn(b.x, nullptr, 2, 0, s);
    EXPECT_STREQ(s, " Message Following \"then\" or \"else\"");
    fn(b.x, nullptr, 2, 1, s);
    EXPECT_STREQ(s, " Message if \"out2\" Follows then or else");
}
