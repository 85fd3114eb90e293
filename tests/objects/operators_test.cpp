// Operator boxes: hot left inlet, cold right inlet, integer and float forms.
#include <cmath>
#include <cstdint>

#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class Operators : public ObjectsTest {};

// Each case runs a fresh box, so an operand stored through the right inlet or "set" lasts only to
// the end of its own case.
TEST_F(Operators, SequencesOfMessages) {
    // The argument at creation fixes the form for good: "+ 5" truncates 3.9 to 3 and gives 8,
    // while "- 1.5" stays float after an integer 4 arrives on the right, giving -3. A zero divisor
    // acts as 1, so 7 / 0 is 7, 7 % 0 is 0 and 7.5 % 0. is 0.5; only float division really divides
    // by zero and gives infinity. Integer division truncates toward zero and the remainder takes
    // the left operand's sign. Shift counts use their low six bits: 65 shifts by 1 and -1 by 63.
    const Case cases[] = {
        {"+ 5", {{0, "3"}, {0, "bang"}, {1, "2"}, {0, "bang"}}, {"0: int 8", "0: int 8", "0: int 5"}},
        {"+ 5", {{0, "3.9"}}, {"0: int 8"}},
        {"+ 5.", {{0, "3.9"}}, {"0: float 8.9f"}},
        {"/", {{0, "7"}}, {"0: int 7"}},
        {"/ 2", {{1, "0"}, {0, "7"}}, {"0: int 7"}},
        {"/ 2.", {{0, "7"}}, {"0: float 3.5f"}},
        {"/ 0.", {{0, "7"}}, {"0: float inff"}},
        {"- 3", {{0, "-7"}}, {"0: int -10"}},
        {"/ 2", {{0, "-7"}}, {"0: int -3"}},
        {"% 3", {{0, "-7"}}, {"0: int -1"}},
        {"% 2.5", {{0, "7."}}, {"0: float 2f"}},
        {"% 0.", {{0, "7.5"}}, {"0: float 0.5f"}},
        {"% 0", {{0, "7"}, {1, "0"}, {0, "9"}}, {"0: int 0", "0: int 0"}},
        {"> 2", {{0, "3"}}, {"0: int 1"}},
        {"> 2.5", {{0, "3"}}, {"0: int 1"}},
        {"== 0.1", {{0, "0.1"}}, {"0: int 1"}},
        {"!= 4", {{0, "4"}, {0, "5"}}, {"0: int 0", "0: int 1"}},
        {"<= 4", {{0, "4"}, {0, "5"}}, {"0: int 1", "0: int 0"}},
        {"&& 3", {{0, "2"}}, {"0: int 1"}},
        {"& 3", {{0, "2"}}, {"0: int 2"}},
        {"|| 0", {{0, "0"}}, {"0: int 0"}},
        {"| 4", {{0, "3"}}, {"0: int 7"}},
        {">> 1", {{0, "-8"}}, {"0: int -4"}},
        {"<< 65", {{0, "1"}}, {"0: int 2"}},
        {">> -1", {{0, "-2"}}, {"0: int -1"}},
        {"+ foo", {{0, "3"}}, {"0: int 3"}},
        {"* 2", {{0, "set 4"}, {0, "bang"}}, {"0: int 8"}},
        {"* 2.", {{0, "set 4."}, {0, "bang"}}, {"0: float 8f"}},
        {"- 1.5", {{1, "4"}, {0, "1"}}, {"0: float -3f"}},
        {"+ 1", {{1, "2.9"}, {0, "1"}}, {"0: int 3"}},
    };
    for (const Case& c : cases) run_case(c);
}

// Wrapping, shifts and the one quotient that does not fit, all defined (no UB).
TEST_F(Operators, IntegerEdgesWrapAndStayDefined) {
    // Twice INT64_MAX is 2^64 - 2, which wraps to -2. INT64_MIN / -1 would be 2^63, one more than
    // fits, so it stays INT64_MIN with remainder 0. A shift by 64 counts as 0 and one by 127 as
    // 63, where the right shift fills with the sign and leaves -1.
    struct E {
        const char* box;
        t_atom_long left;
        t_atom_long expect;
    } cases[] = {
        {"+ 1", INT64_MAX, INT64_MIN},
        {"- 1", INT64_MIN, INT64_MAX},
        {"* 2", INT64_MAX, -2},
        {"/ -1", INT64_MIN, INT64_MIN},
        {"% -1", INT64_MIN, 0},
        {"<< 63", 1, INT64_MIN},
        {"<< 64", 5, 5},
        {">> 63", INT64_MIN, -1},
        {">> 127", INT64_MIN, -1},
    };
    for (const E& e : cases) {
        Box b(e.box);
        ASSERT_TRUE(b.ok());
        t_atom a;
        atom_setlong(&a, e.left);
        object_method_typed(b.obj(), gensym("int"), 1, &a, nullptr);
        EXPECT_EQ(b.out(), Lines{"0: int " + std::to_string(e.expect)}) << e.box << " " << e.left;
    }
}

TEST_F(Operators, FloatToIntegerSaturates) {
    Box b("+ 0");
    // Adding 0 shows the bare conversion: values beyond the range stop at the nearest limit, and
    // not-a-number becomes 0.
    for (double f : {1e300, -1e300, (double)NAN, (double)INFINITY}) {
        t_atom a;
        atom_setfloat(&a, f);
        object_method_typed(b.obj(), gensym("float"), 1, &a, nullptr);
    }
    EXPECT_EQ(b.out(), (Lines{"0: int " + std::to_string(INT64_MAX), "0: int " + std::to_string(INT64_MIN), "0: int 0",
                              "0: int " + std::to_string(INT64_MAX)}));
}

TEST_F(Operators, FloatArgumentToIntegerOnlyOperatorIsRefused) {
    // The decimal point alone makes an argument a float, so "|| 1." is refused although its value
    // is whole.
    for (const char* text : {"& 1.5", "&& 1.5", "|| 1.", "| 2.", ">> 1.", "<< 1."}) {
        keltest::PostCapture posts;
        Box b(text);
        EXPECT_FALSE(b.ok()) << text;
        EXPECT_TRUE(posts.contains("int only")) << text;
    }
}

TEST_F(Operators, FormsInletsAndOutlets) {
    struct F {
        const char* box;
        // The declared outlet type follows the result and not the operand: "> 1." compares floats
        // but declares int, since its answer is 0 or 1.
        const char* outtype;
    } cases[] = {{"+ 1", "int"}, {"+ 1.", "float"}, {"/ 2.", "float"}, {"> 1.", "int"}, {"% 1.", "int"}};
    for (const F& f : cases) {
        Box b(f.box);
        ASSERT_TRUE(b.ok());
        EXPECT_EQ(b.inlets(), 2);
        ASSERT_EQ(b.outlets(), 1);
        EXPECT_STREQ(outlet_gettype(outlet_nth(b.obj(), 0))->s_name, f.outtype) << f.box;
    }
    // The float form is reached through the integer class's name.
    Box i("+ 1"), f("+ 1.");
    // Both forms answer to the same class name while being different classes, so code that tells
    // them apart has to compare class pointers. A lookup by name finds the integer one.
    EXPECT_EQ(object_classname(i.obj()), object_classname(f.obj()));
    EXPECT_NE(object_class(i.obj()), object_class(f.obj()));
    EXPECT_EQ(class_findbyname(gensym("box"), gensym("+")), object_class(i.obj()));
}

TEST_F(Operators, RightInletRefusesSymbolsAndKeepsOperand) {
    Box b("+ 5");
    keltest::PostCapture posts;
    b.send(1, "foo");
    b.send(0, "1");
    // The refused symbol left the right operand at 5, so 1 gives 6.
    EXPECT_EQ(b.out(), Lines{"0: int 6"});
    EXPECT_FALSE(posts.lines().empty());
}

TEST_F(Operators, ColdInletsAndAssistance) {
    Box b("- 2");
    // Starting from 9, which is neither answer, shows that the method really wrote the 1; the
    // second call then has to change that 1 to 0.
    char cold = 9;
    object_method(b.obj(), gensym("inletinfo"), nullptr, (void*)1, &cold);
    EXPECT_EQ(cold, 1);
    object_method(b.obj(), gensym("inletinfo"), nullptr, (void*)0, &cold);
    EXPECT_EQ(cold, 0);
    EXPECT_EQ(b.assist(1, 0), "Set Left Operand, Trigger the Calculation");
    EXPECT_EQ(b.assist(1, 1), "Set Right Operand");
    // An inlet index past the last one gives empty text.
    EXPECT_EQ(b.assist(1, 2), "");
    EXPECT_EQ(b.assist(2, 0), "Result");   // no box: no operator name
}

TEST_F(Operators, LongNamesInTheNameTable) {
    const char* pairs[][2] = {{"+", "plus"}, {"/", "div"}, {"%", "modulo"}, {"<<", "shiftleft"}, {"!=", "notequals"}};
    for (auto& p : pairs) {
        // The caller supplies the buffer, which must hold NAMETAB_TEXT_MAX characters.
        char out[NAMETAB_TEXT_MAX];
        nametab_filename(out, gensym(p[0]));
        EXPECT_STREQ(out, p[1]) << p[0];
    }
}

// The assistance of the outlet names the operator from the text of the box holding it.
struct t_fakebox {
    // The object header must stay the first member, because the memory from object_alloc is cast
    // to this struct.
    t_object ob;
    void* obex;
    t_symbol* text;
};

TEST_F(Operators, OutletAssistanceNamesTheOperatorOfItsBox) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("objtest_fakebox", nullptr, nullptr, sizeof(t_fakebox), nullptr, 0);
        // The text is published as an attribute at its offset in the struct, so it can be read by
        // name without knowing the type t_fakebox.
        class_addattr(c, attr_offset_new("text", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_fakebox, text)));
        class_register(gensym("nobox"), c);
    }
    auto* box = static_cast<t_fakebox*>(object_alloc(c));
    box->text = gensym("+ 5");
    Box b("+ 5");
    // The operator finds its box under the #B key. With a box there the outlet help spells out the
    // formula; without one it is just "Result".
    object_obex_store(b.obj(), gensym("#B"), &box->ob);
    EXPECT_EQ(b.assist(2, 0), "Result = Left + Right");
    char name[256] = {0};
    EXPECT_EQ((long)(intptr_t)object_method(b.obj(), gensym("opname"), name), 0);
    // Only the first word of the box text is copied, so "+ 5" yields "+".
    EXPECT_STREQ(name, "+");
    // The key is removed before the fake box is freed, so b does not keep a pointer to it when it
    // is destroyed later.
    object_obex_chuck(b.obj(), gensym("#B"));
    object_free(box);
}

} // namespace
