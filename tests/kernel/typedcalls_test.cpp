// Typed calls built from C values, from text, buffers and other objects' values, given
// to objects, to functions and to constructors; atoms to and from arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/post_capture.h"

using keltest::KernelTest;
using keltest::PostCapture;

namespace {

// The object header comes first, so a probe pointer can be used wherever the kernel expects an
// object. Methods assign to log instead of appending, so it holds just the latest call.
struct t_probe {
    t_object ob;
    std::string log;
    // Starts as the number of constructor arguments and can be read from outside in two ways: as
    // the "value" attribute and through getvalueof.
    t_atom_long value;
};

t_class* s_probe = nullptr;

std::string atoms_text(long ac, const t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += ' ';
        // An object atom prints as a fixed word, because its address would differ from run to run
        // and could not be compared.
        if (av[i].a_type == A_OBJ) s += "<obj>";
        else s += atom_string(av + i);
    }
    return s;
}

void* p_long(t_probe* x, t_atom_long v) {
    x->log = "long " + std::to_string(v);
    return nullptr;
}
void* p_float(t_probe* x, double v) {
    char b[32];
    // snprintf cuts the text to the buffer, and %g drops trailing zeros, so 2.5 is logged as
    // "float 2.5".
    std::snprintf(b, sizeof b, "float %g", v);
    x->log = b;
    return nullptr;
}
void* p_sym(t_probe* x, t_symbol* s) {
    x->log = std::string("sym ") + s->s_name;
    return nullptr;
}
void* p_list(t_probe* x, t_symbol* s, long ac, t_atom* av) {
    // Serves both "list" and "many", so the selector is part of the text; with no atoms the entry
    // is just "list: ".
    x->log = std::string(s->s_name) + ": " + atoms_text(ac, av);
    return nullptr;
}
// A reply method: answers the count, and the sum as its reply atom.
void* p_sum(t_probe* x, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    double sum = 0;
    for (long i = 0; i < ac; ++i) sum += atom_getfloat(av + i);
    atom_setfloat(rv, sum);
    x->log = "sum " + atoms_text(ac, av);
    // The count travels back in the pointer-sized result, which the typed call hands on as its
    // return value: three atoms make the call return 3, although KEL_ERR_NONE is what other
    // methods here give.
    return reinterpret_cast<void*>(intptr_t(ac));
}
t_kel_err p_getvalueof(t_probe* x, long* ac, t_atom** av) {
    // A caller's array is filled in place when it has room for two atoms. Otherwise a new block is
    // allocated and the caller becomes its owner.
    if (!*av || *ac < 2) {
        *av = static_cast<t_atom*>(sysmem_newptr(2 * sizeof(t_atom)));
    }
    *ac = 2;
    atom_setlong(*av, x->value);
    // The second atom makes this source differ from the attribute, which yields the number alone,
    // so a test can tell which one was read.
    atom_setsym(*av + 1, gensym("units"));
    return KEL_ERR_NONE;
}
void* p_new(t_symbol* s, long ac, t_atom* av) {
    auto* x = static_cast<t_probe*>(object_alloc(s_probe));
    // object_alloc returns memory in which no C++ constructor has run, so the string must be
    // constructed in place before anything assigns to it.
    new (&x->log) std::string(std::string("new: ") + atoms_text(ac, av));
    x->value = ac;
    return x;
}
// Ends the string that p_new constructed in place; without it the text's own heap storage would
// leak when the object is freed.
void p_free(t_probe* x) { x->log.~basic_string(); }

class TypedCalls : public KernelTest {
protected:
    // Hides the base version, so it has to call it first: the kernel must be set up before a class
    // is made.
    static void SetUpTestSuite() {
        KernelTest::SetUpTestSuite();
        // Suite setup can run again in the same process when tests are repeated, and the class
        // must be registered only once.
        if (s_probe) return;
        s_probe = class_new("typedcalls_probe", (method)p_new, (method)p_free, (long)sizeof(t_probe), nullptr, A_GIMME, 0);
        class_addmethod(s_probe, (method)p_long, "int", A_LONG, 0);
        class_addmethod(s_probe, (method)p_float, "float", A_FLOAT, 0);
        class_addmethod(s_probe, (method)p_sym, "name", A_SYM, 0);
        class_addmethod(s_probe, (method)p_list, "list", A_GIMME, 0);
        class_addmethod(s_probe, (method)p_list, "many", A_GIMME, 0);
        class_addmethod(s_probe, (method)p_sum, "sum", A_GIMMEBACK, 0);
        class_addmethod(s_probe, (method)p_getvalueof, "getvalueof", A_CANT, 0);
        // The attribute reads the field directly at its offset, so no getter is needed for the
        // calls that take a value from another object's attribute.
        class_addattr(s_probe, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr, offsetof(t_probe, value)));
        class_register(gensym("nobox"), s_probe);
    }
    // A fresh probe for each test. Its log starts with the constructor's text, so tests that
    // expect no call overwrite the log first.
    void SetUp() override { x = static_cast<t_probe*>(object_new_typed(gensym("nobox"), gensym("typedcalls_probe"), 0, nullptr)); }
    void TearDown() override { object_free(x); }
    t_probe* x = nullptr;
};

TEST_F(TypedCalls, EachShapeOfValueReachesTheMethodAsAtoms) {
    t_symbol* many = gensym("many");
    // Values above 127 show that bytes are read as unsigned: 200 must arrive as 200 and not as
    // -56.
    unsigned char bytes[] = {0, 200, 255};
    t_atom_long longs[] = {-3, 4};
    float floats[] = {0.5f, 1.25f};
    double doubles[] = {2.5, -1e10};
    t_symbol* syms[] = {gensym("a"), gensym("bc")};
    t_object* objs[] = {&x->ob};
    struct Case {
        std::function<t_kel_err()> call;
        const char* want;
    };
    // Calls are wrapped in lambdas so that they run one by one inside the loop, after the log is
    // cleared. The last case sends zero elements from a null array, which still counts as a valid,
    // empty list.
    const Case cases[] = {
        {[&] { return object_method_long(x, gensym("int"), 42, nullptr); }, "long 42"},
        {[&] { return object_method_char(x, gensym("int"), 250, nullptr); }, "long 250"},
        {[&] { return object_method_double(x, gensym("float"), 2.5, nullptr); }, "float 2.5"},
        {[&] { return object_method_float(x, gensym("float"), 0.25f, nullptr); }, "float 0.25"},
        {[&] { return object_method_sym(x, gensym("name"), gensym("violet"), nullptr); }, "sym violet"},
        {[&] { return object_method_obj(x, many, &x->ob, nullptr); }, "many: <obj>"},
        {[&] { return object_method_char_array(x, many, 3, bytes, nullptr); }, "many: 0 200 255"},
        {[&] { return object_method_long_array(x, many, 2, longs, nullptr); }, "many: -3 4"},
        {[&] { return object_method_float_array(x, many, 2, floats, nullptr); }, "many: 0.5 1.25"},
        {[&] { return object_method_double_array(x, many, 2, doubles, nullptr); }, "many: 2.5 -10000000000."},
        {[&] { return object_method_sym_array(x, many, 2, syms, nullptr); }, "many: a bc"},
        {[&] { return object_method_obj_array(x, many, 1, objs, nullptr); }, "many: <obj>"},
        {[&] { return object_method_format(x, many, nullptr, "lfsc", t_atom_long(1), 2.5, gensym("s"), "text"); },
         "many: 1 2.5 s text"},
        {[&] { return object_method_long_array(x, gensym("list"), 0, nullptr, nullptr); }, "list: "},
    };
    for (const Case& c : cases) {
        // Without this, a call that never reached the method could pass on text left by the case
        // before it.
        x->log.clear();
        EXPECT_EQ(c.call(), KEL_ERR_NONE) << c.want;
        EXPECT_EQ(x->log, c.want);
    }
}

TEST_F(TypedCalls, ValuesOfOtherObjectsBecomeTheMessage) {
    auto* other = static_cast<t_probe*>(object_new_typed(gensym("nobox"), gensym("typedcalls_probe"), 0, nullptr));
    // Set after construction, because a probe made without arguments starts with 0.
    other->value = 17;
    EXPECT_EQ(object_method_attrval(x, gensym("many"), other, gensym("value"), nullptr), KEL_ERR_NONE);
    EXPECT_EQ(x->log, "many: 17");
    EXPECT_EQ(object_method_objval(x, gensym("many"), other, nullptr), KEL_ERR_NONE);
    // Both atoms from p_getvalueof are sent on, where the attribute above gave only the 17.
    EXPECT_EQ(x->log, "many: 17 units");
    t_binbuf* b = binbuf_new();
    // The long suffix matters: the value is passed through variable arguments, where its type has
    // to match the "l" letter. The closing semicolon in the expected text belongs to the buffer's
    // contents and is sent as an atom as well.
    binbuf_vinsert(b, "ssl", gensym("one"), gensym("two"), 3L);
    EXPECT_EQ(object_method_binbuf(x, gensym("many"), b, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(x->log, "many: one two 3 ;");
    // A source that gives nothing sends nothing.
    x->log = "untouched";
    EXPECT_NE(object_method_attrval(x, gensym("many"), other, gensym("nosuchattribute"), nullptr), KEL_ERR_NONE);
    EXPECT_NE(object_method_objval(x, gensym("many"), nullptr, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(x->log, "untouched");
    object_free(b);
    object_free(other);
}

TEST_F(TypedCalls, WrongKindsAreRefusedWithTheKernelsErrors) {
    struct Case {
        std::function<t_kel_err()> call;
        const char* error;
    };
    // Three ways to miss a declared type: a number where a symbol is wanted, a symbol where a
    // number is wanted, and no atom at all. The last gives a different message from the other two.
    const Case cases[] = {
        {[&] { return object_method_long(x, gensym("name"), 3, nullptr); }, "bad arguments for message \"name\""},
        {[&] { return object_method_sym(x, gensym("int"), gensym("word"), nullptr); }, "bad arguments for message \"int\""},
        {[&] { return object_method_long_array(x, gensym("name"), 0, nullptr, nullptr); },
         "missing arguments for message \"name\""},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so each case sees only the errors posted during its own call.
        PostCapture posted;
        x->log = "untouched";
        EXPECT_NE(c.call(), KEL_ERR_NONE) << c.error;
        // The method must not run at all after a refusal; a changed log would mean it had been
        // called with converted or default values.
        EXPECT_EQ(x->log, "untouched");
        EXPECT_TRUE(posted.contains(c.error)) << c.error;
    }
    // Extra values are reported but the call goes on with what fits.
    PostCapture posted;
    t_atom_long two[] = {5, 6};
    // The call succeeds with 5 and leaves out 6, so the return value alone does not show that
    // anything was dropped; only the posted text does.
    EXPECT_EQ(object_method_long_array(x, gensym("int"), 2, two, nullptr), KEL_ERR_NONE);
    EXPECT_EQ(x->log, "long 5");
    EXPECT_TRUE(posted.contains("extra arguments for message \"int\""));
}

TEST_F(TypedCalls, AReplyMethodAnswersThroughTheReplyAtom) {
    t_atom rv;
    double d[] = {1.5, 2.5, 3};
    // The return value is the count and the sum comes back in rv: 1.5 + 2.5 + 3 gives 7. This form
    // finds the method by its selector, while the call_method forms below are given the function
    // directly.
    EXPECT_EQ(object_method_double_array(x, gensym("sum"), 3, d, &rv), 3);
    EXPECT_EQ(atom_getfloat(&rv), 7.0);
    EXPECT_EQ(call_method_double_array((method)p_sum, x, gensym("sum"), 3, d, &rv), 3);
    EXPECT_EQ(atom_getfloat(&rv), 7.0);
    EXPECT_EQ(call_method_parse((method)p_sum, x, gensym("sum"), "4 5", &rv), 2);
    EXPECT_EQ(atom_getfloat(&rv), 9.0);
    // The reply atom stands before the format because the variable arguments must come last. The
    // cast gives the first one the full width that "l" reads.
    EXPECT_EQ(call_method_format((method)p_sum, x, gensym("sum"), &rv, "lf", t_atom_long(1), 0.5), 2);
    EXPECT_EQ(atom_getfloat(&rv), 1.5);
    EXPECT_EQ(call_method_long((method)p_sum, x, gensym("sum"), 8, nullptr), 1);
    EXPECT_EQ(x->log, "sum 8");
    // A null function is reported as an error before any call is tried.
    EXPECT_EQ(call_method_typed(nullptr, x, gensym("sum"), 0, nullptr, &rv), KEL_ERR_NULLPTR);
}

TEST_F(TypedCalls, AMessageRecordIsCalledWithItsOwnKinds) {
    // The record holds both the function and its declared argument kinds, so the conversions and
    // refusals are the same as for a message sent by name.
    t_messlist_entry* e = class_mess(s_probe, gensym("int"));
    t_atom a;
    atom_setfloat(&a, 9.75);
    EXPECT_EQ(object_method_typedfun(x, e, gensym("int"), 1, &a, nullptr), KEL_ERR_NONE);
    // The float 9.75 is cut to 9 for the declared integer, not rounded to 10.
    EXPECT_EQ(x->log, "long 9");
    PostCapture posted;
    atom_setsym(&a, gensym("nine"));
    EXPECT_NE(object_method_typedfun(x, e, gensym("int"), 1, &a, nullptr), KEL_ERR_NONE);
    EXPECT_TRUE(posted.contains("bad arguments for message \"int\""));
    t_atom rv;
    // The atom still holds the symbol that "int" has just refused, but "sum" takes atoms of every
    // kind, so the call goes through and returns the count 1. It also works without a selector,
    // which p_sum does not use.
    EXPECT_EQ(object_method_typedfun(x, class_mess(s_probe, gensym("sum")), nullptr, 1, &a, &rv), 1);
    EXPECT_EQ(object_method_typedfun(x, nullptr, gensym("int"), 0, nullptr, nullptr), KEL_ERR_NULLPTR);
}

TEST_F(TypedCalls, ConstructorsGetAtomsMadeEachWay) {
    t_symbol* ns = gensym("nobox");
    t_symbol* cls = gensym("typedcalls_probe");
    auto* a = static_cast<t_probe*>(object_new_parse(ns, cls, "1 two 3.5"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->log, "new: 1 two 3.5");
    auto* b = static_cast<t_probe*>(object_new_format(ns, cls, "sl", gensym("x"), t_atom_long(7)));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->log, "new: x 7");
    // Replaces the 3 that p_new stored as the argument count, so the 12 seen in the next two
    // constructions must have been read from a at that time.
    a->value = 12;
    auto* c = static_cast<t_probe*>(object_new_attrval(ns, cls, a, gensym("value")));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->log, "new: 12");
    auto* d = static_cast<t_probe*>(object_new_objval(ns, cls, a));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->log, "new: 12 units");
    // When the class is unknown or the source attribute cannot be read, no object is made, so
    // there is nothing to free for these two calls.
    EXPECT_EQ(object_new_parse(ns, gensym("typedcalls_nosuchclass"), "1"), nullptr);
    EXPECT_EQ(object_new_attrval(ns, cls, a, gensym("nosuchattribute")), nullptr);
    for (t_probe* p : {a, b, c, d}) object_free(p);
}

TEST(AtomArrays, ArraysGoInAndOutAsFarAsBothReach) {
    t_atom av[4];
    atom_setlong(av, 300);
    atom_setfloat(av + 1, 2.75);
    atom_setsym(av + 2, gensym("word"));
    atom_setlong(av + 3, -4);
    // Filled with 9 so that each slot can be seen to be written. 300 is clamped to 255, 2.75 is
    // cut to 2, the symbol reads as 0, and -4 is clamped to 0.
    unsigned char bytes[4] = {9, 9, 9, 9};
    EXPECT_EQ(atom_getchar_array(4, av, 4, bytes), KEL_ERR_NONE);
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{255, 2, 0, 0}));
    // Two slots more than there are atoms: the copy stops after four, and the last two keep their
    // 1.
    t_atom_long longs[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(atom_getlong_array(4, av, 6, longs), KEL_ERR_NONE);
    EXPECT_EQ(std::vector<t_atom_long>(longs, longs + 6), (std::vector<t_atom_long>{300, 2, 0, -4, 1, 1}));
    // Here the destination is the shorter side, so only the first two of the four atoms are read.
    double doubles[2] = {};
    EXPECT_EQ(atom_getdouble_array(4, av, 2, doubles), KEL_ERR_NONE);
    EXPECT_EQ(doubles[1], 2.75);
    float floats[1] = {};
    EXPECT_EQ(atom_getfloat_array(4, av, 1, floats), KEL_ERR_NONE);
    EXPECT_EQ(floats[0], 300.f);
    t_symbol* syms[3] = {};
    EXPECT_EQ(atom_getsym_array(3, av, 3, syms), KEL_ERR_NONE);
    EXPECT_STREQ(syms[0]->s_name, "");
    EXPECT_STREQ(syms[2]->s_name, "word");
    // Starts as a non-null value, so the null seen afterwards must have been written by the call,
    // since a number is no object.
    t_object* objs[1] = {reinterpret_cast<t_object*>(1)};
    EXPECT_EQ(atom_getobj_array(1, av, 1, objs), KEL_ERR_NONE);
    EXPECT_EQ(objs[0], nullptr);
    t_atom copy[2];
    EXPECT_EQ(atom_getatom_array(4, av, 2, copy), KEL_ERR_NONE);
    EXPECT_EQ(atoms_text(2, copy), "300 2.75");
    EXPECT_EQ(atom_getlong_array(4, av, 2, nullptr), KEL_ERR_NULLPTR);

    // Reused by the set calls below without being reset, so what an earlier call left past the end
    // of a shorter one shows that the shorter one stopped in time.
    t_atom out[3];
    const unsigned char in_bytes[] = {1, 2};
    EXPECT_EQ(atom_setchar_array(3, out, 2, in_bytes), KEL_ERR_NONE);
    EXPECT_EQ(atoms_text(2, out), "1 2");
    const t_atom_long in_longs[] = {7, 8, 9, 10};
    EXPECT_EQ(atom_setlong_array(3, out, 4, in_longs), KEL_ERR_NONE);
    EXPECT_EQ(atoms_text(3, out), "7 8 9");
    const float in_floats[] = {0.5f};
    EXPECT_EQ(atom_setfloat_array(3, out, 1, in_floats), KEL_ERR_NONE);
    // Only the first atom changes; 8 and 9 are still there from the integer array.
    EXPECT_EQ(atoms_text(3, out), "0.5 8 9");
    const double in_doubles[] = {1.5, 2.5};
    EXPECT_EQ(atom_setdouble_array(3, out, 2, in_doubles), KEL_ERR_NONE);
    EXPECT_EQ(atoms_text(3, out), "1.5 2.5 9");
    // A null symbol is still stored as a symbol atom, so reading it back gives a real symbol whose
    // s_name can be used.
    t_symbol* const in_syms[] = {gensym("p"), nullptr};
    EXPECT_EQ(atom_setsym_array(2, out, 2, in_syms), KEL_ERR_NONE);
    EXPECT_STREQ(atom_getsym(out)->s_name, "p");
    EXPECT_EQ(out[1].a_type, A_SYM);
    EXPECT_STREQ(atom_getsym(out + 1)->s_name, "");
    t_object* const in_objs[] = {nullptr};
    EXPECT_EQ(atom_setobj_array(1, out, 1, in_objs), KEL_ERR_NONE);
    EXPECT_EQ(out[0].a_type, A_OBJ);
    EXPECT_EQ(atom_setatom_array(3, out, 2, av), KEL_ERR_NONE);
    // The 9 dates from the integer array: none of the calls since then had a third element to
    // write.
    EXPECT_EQ(atoms_text(3, out), "300 2.75 9");
}

// Integers are taken as byte values and clamped, so 999 gives 255. Floats are scaled from the
// range 0 to 1, so 0.5 gives 128, and 7.0 is held at 255 just like 1.0.
TEST(AtomArrays, ABytesFixedPointReadsFloatsAsFractions) {
    struct Case {
        t_atom a;
        int want;
    };
    auto l = [](t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; };
    auto f = [](double v) { t_atom a; atom_setfloat(&a, v); return a; };
    const Case cases[] = {{l(0), 0}, {l(128), 128}, {l(999), 255}, {l(-3), 0},
                          {f(0.0), 0}, {f(0.5), 128}, {f(1.0), 255}, {f(7.0), 255}, {f(-1.0), 0}};
    for (const Case& c : cases) EXPECT_EQ(atom_getcharfix(&c.a), c.want) << atom_string(&c.a);
    EXPECT_EQ(atom_getcharfix(nullptr), 0);
}

TEST(AtomArrays, FormatLettersWriteAndReadAtoms) {
    long ac = 0;
    t_atom* av = nullptr;
    // Starting from a null pointer and a zero count makes the call allocate the array, which is
    // freed below. The cast on nullptr gives the variable argument a definite pointer type.
    ASSERT_EQ(atom_setformat(&ac, &av, "lfsco", t_atom_long(3), 0.5, gensym("s"), "c", (void*)nullptr), KEL_ERR_NONE);
    ASSERT_EQ(ac, 5);
    t_atom_long l = 0;
    int i = 0;
    double d = 0;
    t_symbol* s = nullptr;
    const char* c = nullptr;
    void* o = reinterpret_cast<void*>(1);
    // Each letter also fixes the type of the pointer that goes with it: "l" writes a t_atom_long
    // and "i" an int, so swapping l and i here would write the wrong width.
    EXPECT_EQ(atom_getformat(ac, av, "lisco", &l, &i, &s, &c, &o), 5);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(i, 0);   // 0.5 as an int
    EXPECT_STREQ(s->s_name, "s");
    EXPECT_STREQ(c, "c");
    EXPECT_EQ(o, nullptr);
    // The third letter has no atom left, so the result is 2 and the last pointer is not written
    // through.
    EXPECT_EQ(atom_getformat(2, av, "lfl", &l, &d, &l), 2);   // ends with the atoms
    EXPECT_EQ(d, 0.5);
    sysmem_freeptr(av);
    // The caller's array serves when it is large enough.
    t_atom mine[2];
    t_atom* p = mine;
    // Capacity on the way in, number of atoms on the way out. Because p still points at mine
    // afterwards, nothing was allocated and nothing has to be freed.
    long n = 2;
    EXPECT_EQ(atom_setformat(&n, &p, "ll", t_atom_long(1), t_atom_long(2)), KEL_ERR_NONE);
    EXPECT_EQ(p, mine);
    EXPECT_EQ(atoms_text(n, p), "1 2");
}

} // namespace
