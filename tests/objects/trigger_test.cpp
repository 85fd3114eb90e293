// trigger, pack and unpack.
#include "tests/objects/harness.h"
#include "tests/support/post_capture.h"

using namespace objtest;

namespace {

class Fanning : public ObjectsTest {};

// Expected lines name the outlet first and stand in order of delivery, so the highest outlet comes
// first. A word that is no type letter is a constant sent for any input, as 3, foo and 2.5 are.
// For an int or float outlet only the first atom counts: 2.7 becomes 2, and a leading symbol gives
// 0 even when a number follows, as in "foo 3".
TEST_F(Fanning, TriggerRightToLeftWithConversions) {
    const Case cases[] = {
        {"t b i", {{0, "5"}}, {"1: int 5", "0: bang"}},
        {"t l s", {{0, "1 2"}}, {"1: '' 1 2", "0: list 1 2"}},
        {"t 3 foo 2.5", {{0, "bang"}}, {"2: float 2.5f", "1: foo", "0: int 3"}},
        {"trigger", {{0, "7"}}, {"1: int 7", "0: int 7"}},
        {"t i i", {{0, ""}}, {}},
        {"t i f", {{0, "2.7"}}, {"1: float 2.7f", "0: int 2"}},
        {"t i f", {{0, "bang"}}, {"1: float 0f", "0: int 0"}},
        {"t i f", {{0, "foo 3"}}, {"1: float 0f", "0: int 0"}},
        {"t i f", {{0, "2.5 7"}}, {"1: float 2.5f", "0: int 2"}},
        {"t i f", {{0, "abc 7"}}, {"1: float 0f", "0: int 0"}},
        {"t l", {{0, "4"}, {0, "4.5"}, {0, "bang"}, {0, "foo 1"}, {0, "foo"}},
         {"0: int 4", "0: float 4.5f", "0: bang", "0: foo 1", "0: foo"}},
        {"t s", {{0, "4"}, {0, "bang"}, {0, "foo 1"}}, {"0: ''", "0: bang", "0: foo 1"}},
        {"t #1", {{0, "4"}, {0, "1.5"}, {0, "2 3"}, {0, "2.5 3"}, {0, "bang"}},
         {"0: int 4", "0: float 1.5f", "0: int 2", "0: float 2.5f", "0: bang"}},
        {"t x b", {{0, "9"}}, {"1: bang", "0: x"}},
        {"t getfoo", {{0, "1"}}, {"0: getfoo"}},
    };
    for (const Case& c : cases) run_case(c);
}

// A constant gives its outlet its own type, so 1 makes an int outlet and foo one typed foo. A word
// starting with get is the exception among these rows: getx leaves the outlet untyped, as l, s and
// #2 do.
TEST_F(Fanning, TriggerOutletsAndAssistance) {
    struct C {
        const char* box;
        long outlets;
        std::vector<const char*> types;   // left to right; "" untyped
    } cases[] = {
        {"t", 2, {"", ""}},
        {"t b i f l s", 5, {"bang", "int", "float", "", ""}},
        {"t 1 2.5 foo getx", 4, {"int", "float", "foo", ""}},
        {"t #2 q", 2, {"", "q"}},
    };
    for (const C& c : cases) {
        Box b(c.box);
        ASSERT_TRUE(b.ok());
        // Stops the test on a wrong count, because the loop below uses the expected count to index
        // both the outlets and the types.
        ASSERT_EQ(b.outlets(), c.outlets) << c.box;
        for (long i = 0; i < c.outlets; ++i) {
            t_symbol* t = outlet_gettype(outlet_nth(b.obj(), i));
            EXPECT_STREQ(t ? t->s_name : "", c.types[i]) << c.box << " outlet " << i;
        }
    }
    Box b("t 3 2.5 foo #1 i");
    EXPECT_EQ(b.assist(1, 0), "Message to be Fanned to Multiple Outputs");
    // The order number counts deliveries, not positions. With five outlets the leftmost fires last
    // and is therefore number 5.
    EXPECT_EQ(b.assist(2, 0), "Output Order 5 (3)");
    EXPECT_EQ(b.assist(2, 1), "Output Order 4 (2.500000)");
    EXPECT_EQ(b.assist(2, 2), "Output Order 3 (foo)");
    EXPECT_EQ(b.assist(2, 3), "Output Order 2 (anything)");
    EXPECT_EQ(b.assist(2, 4), "Output Order 1 (int)");
}

// Only the left inlet causes output, the others store. A list fills elements from its inlet
// onwards and the surplus is dropped: 7 8 9 into inlet 1 of three gives 0 7 8. Each element keeps
// its type, so 1.5 becomes 1 in an int element and a number becomes an empty symbol in a symbol
// element. nth counts from one, so nth 0, and nth 3 on two elements, send nothing.
TEST_F(Fanning, Pack) {
    const Case cases[] = {
        {"pack", {{1, "3"}, {0, "4"}, {0, "bang"}}, {"0: list 4 3", "0: list 4 3"}},
        {"pack s 1", {{0, "foo"}}, {"0: foo 1"}},
        {"pack i f s", {{0, "2.7"}}, {"0: list 2 0f s"}},
        {"pack 0 0 0", {{0, "set 5 6"}, {0, "bang"}}, {"0: list 5 6 0"}},
        {"pack 0 0", {{0, "nth 0"}, {0, "nth 3"}, {1, "9"}, {0, "nth 2"}}, {"0: int 9"}},
        {"pack 1 f x", {{0, "nth 2"}, {0, "nth 3"}}, {"0: float 0f", "0: x"}},
        {"pack 0 0 0", {{1, "7 8 9"}, {0, "bang"}}, {"0: list 0 7 8"}},
        {"pack 0 0.5 s", {{0, "1.5 2 3"}}, {"0: list 1 2f ''"}},
        {"pack 0 0 0", {{1, "foo 4 5"}, {0, "bang"}}, {"0: list 0 0 4"}},
        {"pack 0 s s", {{1, "foo 4"}, {0, "bang"}}, {"0: list 0 foo ''"}},
        {"pack 0 0", {{1, "2.5"}, {0, "symbol x"}}, {"0: list 0 2"}},
        {"pack s s", {{1, "4"}, {0, "a"}}, {"0: a ''"}},
        {"pack 1 2", {{1, "bang"}, {0, "bang"}}, {"0: list 1 2"}},
    };
    for (const Case& c : cases) run_case(c);
}

TEST_F(Fanning, PackSendAndAssist) {
    Box target("t l");
    // Binding the box to the symbol is what lets "send" find it by name. The message then goes
    // straight to the target and not through pack's own outlet.
    gensym("objtest_packtarget")->s_thing = target.obj();
    Box p("pack 1 2");
    p.send("send objtest_packtarget");
    EXPECT_EQ(p.out(), Lines{});
    EXPECT_EQ(target.out(), Lines{"0: list 1 2"});
    Box q("pack go 2");
    q.send("send objtest_packtarget");
    q.send(1, "send objtest_packtarget");   // only through the left inlet
    // When the first element is a symbol it becomes the message name, so the target gets go 2 and
    // not a list. A single line shows that the same words at inlet 1 sent nothing.
    EXPECT_EQ(target.out(), Lines{"0: go 2"});
    // The symbol outlives this test, so it must not keep pointing at target once that box is gone.
    gensym("objtest_packtarget")->s_thing = nullptr;
    keltest::PostCapture posts;
    p.send("send 3");
    EXPECT_TRUE(posts.contains("missing or incorrect arguments to send"));
    Box a("pack i 2.5 foo");
    EXPECT_EQ(a.assist(1, 0), "int to be Element 1 In List, Causes Output");
    EXPECT_EQ(a.assist(1, 1), "float to be Element 2 In List");
    EXPECT_EQ(a.assist(1, 2), "symbol to be Element 3 In List");
    EXPECT_EQ(a.assist(2, 0), "Combined list from Inputs");
    EXPECT_EQ(a.inlets(), 3);
}

// While a preset is being collected, the buffer is bound to the _preset symbol and the object
// appends an entry that can restore it: itself, its class name, a list message with the stored
// values, and a closing semicolon.
TEST_F(Fanning, PackPresetEntry) {
    t_binbuf* buf = binbuf_new();
    gensym("_preset")->s_thing = buf;
    Box p("pack 4 x");
    object_method(p.obj(), gensym("preset"));
    // Unbound before the buffer is read and freed, so the second preset message at the end finds
    // no collection to write to.
    gensym("_preset")->s_thing = nullptr;
    std::vector<std::string> words;
    long pos = 0;
    t_atom a;
    while (binbuf_getatom(buf, &pos, nullptr, &a) == 0) {
        if (a.a_type == A_OBJ) words.push_back(a.a_w.w_obj == p.obj() ? "<pack>" : "<other>");
        else if (a.a_type == A_SEMI) words.push_back(";");
        else words.push_back(atom_string(&a));
    }
    EXPECT_EQ(words, (std::vector<std::string>{"<pack>", "pack", "list", "4", "x", ";"}));
    object_free(buf);
    object_method(p.obj(), gensym("preset"));   // no collection under way: nothing
}

// A message updates and sends only the elements it reaches: 4 into "unpack f i" leaves outlet 1
// silent, while bang sends all stored values. A leading symbol takes the first place, so foo 1 2 3
// 4 gives 0 1 2 to three int outlets and the rest is dropped. Numbers are not turned into symbols,
// so a symbol outlet that has received none stays silent.
TEST_F(Fanning, Unpack) {
    const Case cases[] = {
        {"unpack i f s", {{0, "1 2 foo"}, {0, "bang"}},
         {"2: foo", "1: float 2f", "0: int 1", "2: foo", "1: float 2f", "0: int 1"}},
        {"unpack s i", {{0, "bar 3"}}, {"1: int 3", "0: bar"}},
        {"unpack s s", {{0, "1 2"}, {0, "bang"}}, {}},
        {"unpack", {{0, "7 8 9"}, {0, "3.5"}}, {"1: int 8", "0: int 7", "0: int 3"}},
        {"unpack 0 0 0", {{0, "foo 1 2 3 4"}}, {"2: int 2", "1: int 1", "0: int 0"}},
        {"unpack 1 2.5", {{0, "bang"}}, {"1: float 2.5f", "0: int 1"}},
        {"unpack f i", {{0, "4"}}, {"0: float 4f"}},
        {"unpack i i", {{0, "5"}, {0, "bang"}}, {"0: int 5", "1: int 0", "0: int 5"}},
    };
    for (const Case& c : cases) run_case(c);
    Box u("unpack i f s");
    EXPECT_EQ(u.outlets(), 3);
    EXPECT_EQ(u.assist(2, 2), "Element 3 of List");
    EXPECT_EQ(u.assist(1, 0), "List to be Unpacked");
}

// The factory's table creates unpack as well as the class does.
TEST_F(Fanning, UnpackThroughTheFactory) {
    std::vector<t_atom> a = parse("i s");
    // Created by name without a Box around it, so the test has to free the object itself.
    auto* x = static_cast<t_object*>(classfactory_new(gensym("unpack"), (long)a.size(), a.data()));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("unpack"));
    EXPECT_EQ(outlet_count(x), 2);
    object_free(x);
}

} // namespace
