// The "expr" box and the expression service other objects use.
#include <cstring>

#include "tests/objects/expr_support.h"
#include "tests/support/counting_object.h"

using namespace keltest;

namespace {

// Owns one "expr" box and the recorder on its first outlet. Both pointers stay null when box_new
// refuses the arguments, so a test must check x before it sends messages or calls take().
struct Box {
    t_object* x = nullptr;
    Recorder* rec = nullptr;
    explicit Box(const char* args) {
        x = box_new("expr", args);
        if (x) {
            rec = recorder_new();
            outlet_add(outlet_nth(x, 0), rec);
        }
    }
    // The box goes first: its outlet is still connected to the recorder, which has to outlive that
    // connection.
    ~Box() {
        if (x) object_free(x);
        if (rec) recorder_free(rec);
    }
    std::vector<std::string> take() {
        auto v = received(rec);
        received(rec).clear();
        return v;
    }
};

using Lines = std::vector<std::string>;

} // namespace

class ExprBoxTest : public ExprTest {};

// The steps of a case run on one box, so slot values carry over. With "$i1 + $i2", int 3 in inlet
// 1 is stored silently, int 4 in inlet 0 gives 4 + 3 = 7, bang repeats 7, and float 2.9 is
// truncated to 2 for the integer slot and gives 5.
TEST_F(ExprBoxTest, InletsAndOutputs) {
    struct Step {
        long inlet;
        const char* message;
        Lines out;
    };
    struct Case {
        const char* args;
        std::vector<Step> steps;
    } cases[] = {
        {"$i1 + $i2", {{1, "int 3", {}}, {0, "int 4", {"int 7"}}, {0, "bang", {"int 7"}}, {0, "float 2.9", {"int 5"}}}},
        {"$f1 / 2", {{0, "int 3", {"float 1.5"}}}},
        {"$i1 / 2", {{0, "int 3", {"int 1"}}, {0, "float -3.9", {"int -1"}}}},
        {"5", {{0, "int 1", {"int 5"}}, {0, "float 2.5", {"int 5"}}}},
        {"$i1 + $f3", {{1, "float 2.5", {}}, {2, "float 0.25", {}}, {0, "int 1", {"float 1.25"}}}},
        {"$i1 + $i2", {{0, "set 1 2", {}}, {0, "bang", {"int 3"}}}},
        {"$f1 * $i2 + $i3", {{0, "set 1.5 2 3", {}}, {0, "bang", {"float 6"}}}},
        {"$i2 - 1", {{1, "int 10", {}}, {0, "int 99", {"int 9"}}}},
    };
    for (auto& c : cases) {
        PostCapture cap;
        Box b(c.args);
        ASSERT_NE(b.x, nullptr) << c.args;
        for (auto& s : c.steps) {
            send_text(inlet_at(b.x, s.inlet), s.message);
            EXPECT_EQ(b.take(), s.out) << c.args << " / " << s.message;
        }
        // gtest evaluates the streamed text just when the check fails, and then there is at least
        // one line for [0] to read.
        EXPECT_TRUE(cap.texts(POST_KIND_ERROR).empty()) << c.args << ": " << cap.texts(POST_KIND_ERROR)[0];
    }
}

// The highest slot number sets the number of inlets, not how many slots are used: "$i1 + $f3" has
// 3 although nothing reads slot 2. A constant such as "5" still has one inlet.
TEST_F(ExprBoxTest, InletsFollowTheHighestSlot) {
    struct Case {
        const char* args;
        long inlets;
    } cases[] = {{"5", 1}, {"$i1", 1}, {"$i1 + $f3", 3}, {"$f9", 9}, {"size(\\\"$s2\\\")", 2}, {"$i4 * 0", 4}};
    for (auto& c : cases) {
        Box b(c.args);
        ASSERT_NE(b.x, nullptr) << c.args;
        EXPECT_EQ(inlet_count(b.x), c.inlets) << c.args;
        EXPECT_EQ(outlet_count(b.x), 1) << c.args;
    }
}

// The table is looked up when the expression runs, so one box can switch tables: "$s1[2]" reads
// the element at index 2, which is 30 in t and 3 in u.
TEST_F(ExprBoxTest, SymbolSlotNamesATable) {
    t_object* t = table_new("t", {10, 20, 30});
    t_object* u = table_new("u", {1, 2, 3});
    Box b("$s1[2]");
    ASSERT_NE(b.x, nullptr);
    send_text(b.x, "symbol t");
    EXPECT_EQ(b.take(), Lines{"int 30"});
    send_text(b.x, "symbol u");
    EXPECT_EQ(b.take(), Lines{"int 3"});
    Box c("$i1 + $s2[$i1]");
    send_text(inlet_at(c.x, 1), "symbol t");
    // Slot 1 is read twice, as a number and as the index: 1 + t[1] = 1 + 20 = 21.
    send_text(c.x, "int 1");
    EXPECT_EQ(c.take(), Lines{"int 21"});
    table_free(u);
    table_free(t);
}

// A value of the wrong kind, or one for a slot that does not exist, must post exactly one line,
// with the box as its object. Selectors count slots from 0 and the posted texts from 1, so "in1"
// is reported as inlet 2 and "in9" as inlet 10, one past the nine slots.
TEST_F(ExprBoxTest, WrongKindsPostAndKeepTheSlot) {
    struct Case {
        const char* args;
        const char* selector;   // sent straight to the object, as a proxy would
        const char* message;
        // A refused symbol in the left inlet still triggers the box, which outputs int 0 from the
        // untouched slot. The "in", "ft" and "sm" messages address a slot without triggering, so
        // nothing comes out.
        Lines out;
        const char* posted;
    } cases[] = {
        {"$i1", "symbol", "symbol foo", {"int 0"}, "set: bad type for inlet 1"},
        {"$i1 + size(\\\"$s2\\\")", "", "sm1 5", {}, "list: inlet 2 expects a symbol"},
        {"$i1 + size(\\\"$s2\\\")", "", "in1 5", {}, "expr_integer: bad type for inlet 2"},
        {"$i1 + size(\\\"$s2\\\")", "", "ft1 5.5", {}, "expr_flt: bad type for inlet 2"},
        {"$i1 + $i2", "", "sm1 foo", {}, "list: bad type for inlet 2"},
        {"$i1", "", "in9 1", {}, "expr_integer: inlet out of range 10"},
        {"$i1", "", "ft9 1.5", {}, "expr_flt: inlet out of range 10"},
        {"$i1", "", "sm9 x", {}, "list: inlet out of range 10"},
        {"$i1", "", "set 1 2 3 4 5 6 7 8 9 10", {}, "expr_integer: inlet out of range 10"},
        {"size($i1)", "", "int 4", {"int 0"}, "size: need a table name"},
    };
    for (auto& c : cases) {
        Box b(c.args);
        ASSERT_NE(b.x, nullptr) << c.args;
        PostCapture cap;
        send_text(b.x, c.message);
        EXPECT_EQ(b.take(), c.out) << c.args << " / " << c.message;
        auto lines = cap.lines();
        ASSERT_EQ(lines.size(), 1u) << c.args << " / " << c.message;
        EXPECT_EQ(lines[0].text, c.posted);
        EXPECT_EQ(lines[0].object, b.x);
    }
    // Slots that no reference reads take numbers silently, and "in1" for an unread slot changes nothing.
    Box b("$i1 + $f3");
    PostCapture cap;
    send_text(b.x, "in1 5");
    send_text(b.x, "int 2");
    EXPECT_EQ(b.take(), Lines{"float 2"});
    EXPECT_TRUE(cap.lines().empty());
}

// A symbol cannot leave the outlet: t[-1] evaluates to the table's name, and the box posts the
// result's kind instead of sending. A missing table stops the output too. Division by zero posts
// as well, yet it gives back the dividend 1.
TEST_F(ExprBoxTest, SymbolResultsAndFailuresOutputNothing) {
    t_object* t = table_new("t", {10, 20, 30});
    struct Case {
        const char* args;
        Lines posted;
    } cases[] = {
        {"t[-1]", {"bang: unrecognized result 7"}},
        {"nosuch[$i1]", {"no such table \"nosuch\""}},
        {"1 / $i1", {"divide by zero detected"}},
    };
    for (auto& c : cases) {
        Box b(c.args);
        ASSERT_NE(b.x, nullptr);
        PostCapture cap;
        send_text(b.x, "int 0");
        EXPECT_EQ(cap.texts(), c.posted) << c.args;
        bool divides = std::strcmp(c.args, "1 / $i1") == 0;
        EXPECT_EQ(b.take(), divides ? Lines{"int 1"} : Lines{}) << c.args;
    }
    table_free(t);
}

// Arguments that do not form an expression make box_new return null. The post about an empty
// argument list carries the object bound to "#B"; for the compile errors the test asks just for
// some object. Further lines may follow the first one, so that is the one compared.
TEST_F(ExprBoxTest, RefusedBoxes) {
    t_object* making = reinterpret_cast<t_object*>(counting_new(9104));
    gensym("#B")->s_thing = making;
    struct Case {
        const char* args;
        const char* posted;
        bool by_box;
    } cases[] = {
        {"", "missing an expression", true},
        {"$i1 +", "missing operand", false},
        {"foo(1)", "function foo not found", false},
        {"$i1 = 1", " =", false},
    };
    for (auto& c : cases) {
        PostCapture cap;
        EXPECT_EQ(box_new("expr", c.args), nullptr) << c.args;
        auto lines = cap.lines();
        ASSERT_FALSE(lines.empty()) << c.args;
        EXPECT_EQ(lines[0].text, c.posted) << c.args;
        if (c.by_box) EXPECT_EQ(lines[0].object, making);
        else EXPECT_NE(lines[0].object, nullptr);
    }
    // Unbinds the symbol before the object is freed, so that no later test finds a dangling
    // pointer through "#B".
    gensym("#B")->s_thing = nullptr;
    object_free(making);
}

// An atom becomes its text and one space, so a non-empty result ends in a space. A_NOTHING adds
// not even the space, and A_DOLLAR loses its number 3. Floats get six decimals, which turns
// 0.0000001 into 0.000000.
TEST_F(ExprBoxTest, TextFromAtoms) {
    struct Case {
        std::vector<t_atom> atoms;
        const char* text;
    };
    t_atom l, f, s, semi, comma, dollar, none;
    atom_setlong(&l, -12);
    atom_setfloat(&f, 0.0000001);
    atom_setsym(&s, gensym("$i1"));
    semi.a_type = A_SEMI;
    comma.a_type = A_COMMA;
    dollar.a_type = A_DOLLAR;
    dollar.a_w.w_long = 3;
    none.a_type = A_NOTHING;
    t_atom f2;
    atom_setfloat(&f2, 2.5);
    Case cases[] = {
        {{l, f, s}, "-12 0.000000 $i1 "},
        {{semi, comma, dollar, none, f2}, "; , $ 2.500000 "},
        {{}, ""},
    };
    for (auto& c : cases) {
        char buf[256];
        // The fill makes a missing terminator visible: with no atoms, the buffer equals "" just
        // when argstostr has written a zero to buf[0].
        std::memset(buf, 'x', sizeof buf);
        argstostr((long)c.atoms.size(), c.atoms.data(), buf, sizeof buf);
        EXPECT_STREQ(buf, c.text);
    }
    // A float argument too small for six decimals becomes 0 in the expression.
    Box b("$i1 + 0.0000001");
    send_text(b.x, "int 2");
    EXPECT_EQ(b.take(), Lines{"float 2"});
}

TEST_F(ExprBoxTest, LongTextIsCut) {
    PostCapture cap;
    std::vector<t_atom> atoms;
    t_atom a;
    atom_setsym(&a, gensym("$i1"));
    atoms.push_back(a);
    for (int i = 0; i < 60; ++i) {
        atom_setsym(&a, gensym("+"));
        atoms.push_back(a);
        atom_setlong(&a, 1);
        atoms.push_back(a);
    }
    // "$i1 " then 60 times "+ 1 ": 244 characters, then cut inside the next pair.
    atom_setsym(&a, gensym("+"));
    // The 244 characters so far grow to 254 with "+ 1000000 ". Another "+ " would make 256 and
    // leave no room for the terminator, so the text ends after the first 1000000 and evaluates to
    // 0 + 60 + 1000000.
    atoms.push_back(a);
    atom_setlong(&a, 1000000);
    atoms.push_back(a);
    atom_setsym(&a, gensym("+"));
    atoms.push_back(a);
    atom_setlong(&a, 1000000);
    atoms.push_back(a);
    char buf[256];
    argstostr((long)atoms.size(), atoms.data(), buf, sizeof buf);
    EXPECT_LE(std::strlen(buf), 255u);
    EXPECT_TRUE(cap.contains("expr: args truncated"));
    auto* x = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("expr"), (long)atoms.size(), atoms.data()));
    ASSERT_NE(x, nullptr);   // "$i1 + 1 ... + 1 + 1000000 +" would not compile; the cut ends after a number
    Recorder* r = recorder_new();
    outlet_add(outlet_nth(x, 0), r);
    send_text(x, "int 0");
    EXPECT_EQ(received(r), Lines{"int 1000060"});
    object_free(x);
    recorder_free(r);
    char tiny[1];
    cap.clear();
    argstostr(1, atoms.data(), tiny, 0);
    EXPECT_TRUE(cap.contains("argstostr: bad size"));
}

// The text for an inlet names the three kinds a slot can have, whatever the expression uses: inlet
// 1 offers int, float and table although "$f2" is all that reads it. The third argument is 1 for
// inlets and 2 for outlets.
TEST_F(ExprBoxTest, Assistance) {
    Box b("$i1 + $f2");
    char s[256];
    auto fn = (void (*)(t_object*, void*, long, long, char*))object_getmethod(b.x, gensym("assist"));
    ASSERT_NE(fn, nullptr);
    fn(b.x, nullptr, 1, 0, s);
    EXPECT_STREQ(s, " Evaluate Expression, int $i1, float $f1, table $s1");
    fn(b.x, nullptr, 1, 1, s);
    EXPECT_STREQ(s, "int $i2, float $f2, table $s2");
    fn(b.x, nullptr, 2, 0, s);
    EXPECT_STREQ(s, " Expression Result");
}

// Uses the service without a box: expr_new compiles atoms and reports the slot kinds, and
// expr_eval fills the slots and writes one result. Kind 1 is an integer slot, 2 a float, 3 a
// symbol, 4 a signal and 0 an unused slot. Missing arguments count as 0, so {3} for "$i1 + $i2"
// gives 3.
TEST_F(ExprBoxTest, ServiceCompilesAndEvaluates) {
    struct Case {
        const char* text;
        std::vector<short> kinds;   // nine slot kinds
        std::vector<t_atom_long> args;
        const char* result;
    } cases[] = {
        {"$i1 + $i2", {1, 1, 0, 0, 0, 0, 0, 0, 0}, {3, 4}, "7"},
        {"$i1 + $i2", {1, 1, 0, 0, 0, 0, 0, 0, 0}, {3}, "3"},
        {"$f2 + size(\\\"$s3\\\") + $~4", {0, 2, 3, 4, 0, 0, 0, 0, 0}, {}, nullptr},
    };
    for (auto& c : cases) {
        long n = 0;
        t_atom* av = nullptr;
        atom_setparse(&n, &av, c.text);
        t_atom types[9];
        // No expected kind is 99, so a slot that expr_new leaves unwritten fails the comparison
        // even where 0 is expected.
        for (auto& t : types) t.a_type = 99;
        t_object* x = expr_new(n, av, types);
        sysmem_freeptr(av);
        ASSERT_NE(x, nullptr) << c.text;
        EXPECT_EQ(object_class(x), expr_getclass());
        for (int k = 0; k < 9; ++k) EXPECT_EQ(types[k].a_type, c.kinds[(size_t)k]) << c.text << " slot " << k;
        if (c.result) {
            std::vector<t_atom> in(c.args.size());
            for (size_t i = 0; i < in.size(); ++i) atom_setlong(&in[i], c.args[i]);
            t_atom out;
            ASSERT_EQ(expr_eval(x, (long)in.size(), in.data(), &out), 1);
            EXPECT_EQ(std::string(atom_string(&out)), c.result);
        }
        object_free(x);
    }
    // A failed compile posts the compiler's reason, then "bad expression" with the text.
    PostCapture cap;
    t_atom a[2];
    atom_setsym(a, gensym("foo"));
    atom_setsym(a + 1, gensym("+"));
    EXPECT_EQ(expr_new(2, a, nullptr), nullptr);
    EXPECT_EQ(cap.texts(), (Lines{"bad string \"foo\"", "bad expression foo + "}));
    // Evaluation keeps slots typed: a float still reaches a float slot after a shorter call.
    long n = 0;
    t_atom* av = nullptr;
    atom_setparse(&n, &av, "$i1 + $f2");
    t_object* x = expr_new(n, av, nullptr);
    sysmem_freeptr(av);
    t_atom in[2], out;
    atom_setlong(in, 1);
    atom_setfloat(in + 1, 0.5);
    // The count is 1, so the 0.5 in in[1] is ignored and $f2 is still 0: 1 + 0.0 = 1.0.
    ASSERT_EQ(expr_eval(x, 1, in, &out), 1);
    EXPECT_EQ(atom_getfloat(&out), 1.0);
    ASSERT_EQ(expr_eval(x, 2, in, &out), 1);
    EXPECT_EQ(atom_getfloat(&out), 1.5);
    // The wrong atom kind for a slot is not copied.
    atom_setsym(in + 1, gensym("x"));
    // The symbol is refused, yet the call succeeds with the 0.5 that the previous call left in the
    // slot.
    ASSERT_EQ(expr_eval(x, 2, in, &out), 1);
    EXPECT_EQ(atom_getfloat(&out), 1.5);
    object_free(x);
    cap.clear();
    t_object* other = reinterpret_cast<t_object*>(counting_new(1));
    EXPECT_EQ(expr_eval(other, 0, nullptr, &out), 0);
    EXPECT_EQ(cap.texts(), Lines{"invalid object for expr_eval"});
    object_free(other);
}

// With check 0, atoex sets the slot's type from the atom: 1 for a long, 2 for a float, 19 for a
// symbol. With check 1 the type must already suit the atom and is kept, so a long fits 1 or 17 but
// not 18. extoa goes the other way, from a typed value to an atom.
TEST_F(ExprBoxTest, AtomsAndValues) {
    struct Case {
        t_atom atom;
        long slot_type;
        long check;
        long copied;
        long type_after;
    };
    t_atom l, f, s, semi;
    atom_setlong(&l, 5);
    atom_setfloat(&f, 1.5);
    atom_setsym(&s, gensym("t"));
    semi.a_type = A_SEMI;
    Case cases[] = {
        {l, 0, 0, 1, 1}, {f, 0, 0, 1, 2}, {s, 0, 0, 1, 19}, {semi, 0, 0, 0, 0},
        {l, 17, 1, 1, 17}, {l, 1, 1, 1, 1}, {l, 18, 1, 0, 18}, {f, 18, 1, 1, 18}, {f, 2, 1, 1, 2},
        {f, 17, 1, 0, 17}, {s, 19, 1, 1, 19}, {s, 7, 1, 1, 7}, {s, 17, 1, 0, 17},
    };
    for (auto& c : cases) {
        // atoex gets just the address of this local struct, so the word has to come first and the
        // type after it.
        struct {
            t_word w;
            long type;
        } slot{{0}, c.slot_type};
        EXPECT_EQ(atoex(&c.atom, &slot, c.check), c.copied);
        EXPECT_EQ(slot.type, c.type_after);
    }
    struct {
        t_word w;
        long type;
    } v{{0}, 0};
    t_atom out;
    EXPECT_EQ(extoa(&v, &out), 0);
    EXPECT_EQ(out.a_type, A_NOTHING);
    v.type = 18;
    v.w.w_float = 2.5;
    EXPECT_EQ(extoa(&v, &out), 1);
    EXPECT_EQ(atom_getfloat(&out), 2.5);
    v.type = 7;
    v.w.w_sym = gensym("q");
    EXPECT_EQ(extoa(&v, &out), 1);
    EXPECT_EQ(atom_getsym(&out), gensym("q"));
    PostCapture cap;
    v.type = 42;
    EXPECT_EQ(extoa(&v, &out), 0);
    // out still held the symbol from the call before, so A_LONG shows that extoa writes the atom
    // even when it returns 0.
    EXPECT_EQ(out.a_type, A_LONG);
    EXPECT_EQ(cap.texts(), Lines{"extoa: unknown expr type 42"});
}
