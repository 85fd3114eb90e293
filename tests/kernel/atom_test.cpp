/*
 * Exercises atoms, the kernel's tagged values, from setting and reading through conversion,
 * comparison, copying and allocation. Small builders turn a C value into an atom in one
 * expression, so the tables can list cases as rows, and one dummy int lends its address wherever
 * an object pointer is wanted. The allocation tests follow one rule throughout: an array the
 * caller supplies is used in place, and otherwise the kernel allocates one that the test must
 * free. PostCapture collects posted errors where a conversion may complain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>

#include "kernel/kel.h"
#include "kernel/kel_text.h"
#include "tests/support/post_capture.h"

namespace {
t_atom L(t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; }
t_atom F(double v) { t_atom a; atom_setfloat(&a, v); return a; }
t_atom S(const char* s) { t_atom a; atom_setsym(&a, gensym(s)); return a; }
t_atom O(void* o) { t_atom a; atom_setobj(&a, o); return a; }
int g_dummy;
} // namespace

TEST(Atom, SettersRefuseNull) {
    EXPECT_EQ(atom_setlong(nullptr, 1), KEL_ERR_NULLPTR);
    EXPECT_EQ(atom_setfloat(nullptr, 1), KEL_ERR_NULLPTR);
    EXPECT_EQ(atom_setsym(nullptr, gensym("x")), KEL_ERR_NULLPTR);
    EXPECT_EQ(atom_setobj(nullptr, &g_dummy), KEL_ERR_NULLPTR);
    t_atom a;
    EXPECT_EQ(atom_setobj(&a, &g_dummy), 0);
    EXPECT_EQ(atom_gettype(&a), A_OBJ);
    // The pointer comes back unchanged; the setter accepts any address, here that of a plain int.
    EXPECT_EQ(atom_getobj(&a), &g_dummy);
    EXPECT_EQ(atom_gettype(nullptr), 0);
}

// What each getter gives for each kind of atom; "bad" marks a "bad number" post.
TEST(Atom, ConversionTable) {
    // The getters (l, f, sym) read numbers out of symbol text, while toint and tofloat do not:
    // "17" gives 17 through atom_getlong but 0 through atom_toint.
    struct Row {
        t_atom a;
        t_atom_long l;
        double f;
        const char* sym;
        bool bad;        // the numeric getters post "<text>: bad number"
        t_atom_long toint;
        double tofloat;
    };
    // Floats are cut toward zero (2.9 gives 2, -2.9 gives -2) and 1e300 stops at INT64_MAX. Text
    // may have leading spaces or trailing letters, so "12abc" is 12 with no error; only text
    // without a leading number is bad.
    const Row rows[] = {
        {L(42), 42, 42.0, "", false, 42, 42.0},
        {L(-7), -7, -7.0, "", false, -7, -7.0},
        {F(2.9), 2, 2.9, "", false, 2, 2.9},
        {F(-2.9), -2, -2.9, "", false, -2, -2.9},
        {F(1e300), INT64_MAX, 1e300, "", false, INT64_MAX, 1e300},
        {S("17"), 17, 17.0, "17", false, 0, 0.0},
        {S("  -3.75"), -3, -3.75, "  -3.75", false, 0, 0.0},
        {S("12abc"), 12, 12.0, "12abc", false, 0, 0.0},
        {S("abc"), 0, 0.0, "abc", true, 0, 0.0},
        {S(""), 0, 0.0, "", true, 0, 0.0},
        {O(&g_dummy), 0, 0.0, "", false, 0, 0.0},
    };
    for (const Row& r : rows) {
        // A new capture for each row keeps the error count below to that row's calls.
        keltest::PostCapture cap;
        std::string what = atom_string(&r.a);
        EXPECT_EQ(atom_getlong(&r.a), r.l) << what;
        EXPECT_EQ(atom_getfloat(&r.a), r.f) << what;
        EXPECT_STREQ(atom_getsym(&r.a)->s_name, r.sym) << what;
        EXPECT_EQ(atom_toint(&r.a), r.toint) << what;
        EXPECT_EQ(atom_tofloat(&r.a), r.tofloat) << what;
        auto errors = cap.texts(POST_KIND_ERROR);
        if (r.bad) {
            // Two errors, one from atom_getlong and one from atom_getfloat; the other conversions
            // stay silent. The empty symbol therefore posts just ": bad number".
            ASSERT_EQ(errors.size(), 2u) << what;
            EXPECT_EQ(errors[0], std::string(r.a.a_w.w_sym->s_name) + ": bad number");
        } else {
            EXPECT_TRUE(errors.empty()) << what;
        }
    }
    EXPECT_EQ(atom_getlong(nullptr), 0);
    EXPECT_EQ(atom_getfloat(nullptr), 0.0);
    EXPECT_EQ(atom_getsym(nullptr), gensym(""));
    EXPECT_EQ(atom_getobj(nullptr), nullptr);
    t_atom l = L(1);
    // An atom of another type yields no object, rather than its bits read as a pointer.
    EXPECT_EQ(atom_getobj(&l), nullptr);
}

namespace {
// Knows the dummy only; null for any other object makes atom_getsym fall back to the empty symbol.
t_symbol* string_object_text(t_object* o) { return o == reinterpret_cast<t_object*>(&g_dummy) ? gensym("from string") : nullptr; }
}

TEST(Atom, GetsymAsksTheHookForObjects) {
    // The hook is global, so the previous one is kept and put back at the end for the tests that
    // follow.
    t_atom_objsym_fn old = kel_set_atom_objsym_hook(&string_object_text);
    t_atom a = O(&g_dummy);
    int other;
    t_atom b = O(&other);
    EXPECT_EQ(atom_getsym(&a), gensym("from string"));
    EXPECT_EQ(atom_getsym(&b), gensym(""));
    kel_set_atom_objsym_hook(old);
}

TEST(Atom, Equality) {
    int other;
    // A long and a float match within a tolerance. The rows fit a comparison in thousandths cut
    // toward zero: 3.0009 gives 3000 and equals 3, 3.002 gives 3002 and does not; -3.0005 gives
    // -3000 and equals -3, -2.9995 gives -2999 and does not. A number never equals its text here,
    // nor NaN itself.
    struct Row { t_atom a, b; long eq; } rows[] = {
        {L(3), L(3), 1}, {L(3), L(4), 0}, {F(0.5), F(0.5), 1}, {F(0.5), F(0.25), 0},
        {S("a"), S("a"), 1}, {S("a"), S("b"), 0}, {O(&g_dummy), O(&g_dummy), 1}, {O(&g_dummy), O(&other), 0},
        {L(3), F(3.0), 1}, {F(3.0009), L(3), 1}, {L(3), F(3.002), 0}, {L(-3), F(-3.0005), 1},
        {L(-3), F(-2.9995), 0}, {L(3), S("3"), 0}, {F(NAN), F(NAN), 0}, {L(0), F(NAN), 0},
    };
    for (auto& r : rows) {
        EXPECT_EQ(atom_equal(&r.a, &r.b), r.eq) << atom_string(&r.a) << " vs " << atom_string(&r.b);
        // Each pair is also compared the other way round, since the order of operands must not
        // matter.
        EXPECT_EQ(atom_equal(&r.b, &r.a), r.eq) << atom_string(&r.b) << " vs " << atom_string(&r.a);
    }
    EXPECT_EQ(atom_equal(nullptr, &rows[0].a), 0);
}

TEST(Atom, CopiesAndArguments) {
    t_atom src[3] = {L(1), F(2.5), S("x")};
    t_atom dst[3];
    atom_copy(3, src, dst);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(atom_equal(src + i, dst + i));

    // A zero count and null pointer ask copyatoms to allocate; the caller then owns the array.
    long n = 0;
    t_atom* out = nullptr;
    ASSERT_EQ(copyatoms(3, src, &n, &out), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sysmem_ptrsize(out), long(3 * sizeof(t_atom)));
    EXPECT_TRUE(atom_equal(out + 2, src + 2));
    sysmem_freeptr(out);
    t_atom mine[4];
    out = mine;
    // n goes in as the room available, 4, and comes out as the number copied, 3.
    n = 4;
    ASSERT_EQ(copyatoms(3, src, &n, &out), 0);
    EXPECT_EQ(out, mine);
    EXPECT_EQ(n, 3);

    t_atom_long l = -99;
    float f = -1;
    double d = -1;
    t_symbol* s = nullptr;
    EXPECT_EQ(atom_arg_getlong(&l, 1, 3, src), 0);
    // The float 2.5 is converted on reading, so a long argument gets 2.
    EXPECT_EQ(l, 2);
    EXPECT_EQ(atom_arg_getfloat(&f, 1, 3, src), 0);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(atom_arg_getdouble(&d, 0, 3, src), 0);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(atom_arg_getsym(&s, 2, 3, src), 0);
    EXPECT_EQ(s, gensym("x"));
    // A marker value: the failing calls below must leave it untouched, so that a caller's default
    // survives a missing argument.
    l = -99;
    EXPECT_EQ(atom_arg_getlong(&l, 3, 3, src), -1);
    EXPECT_EQ(atom_arg_getlong(&l, -1, 3, src), -1);
    EXPECT_EQ(atom_arg_getlong(nullptr, 0, 3, src), -1);
    EXPECT_EQ(atom_arg_getlong(&l, 0, 3, nullptr), -1);
    EXPECT_EQ(l, -99);
}

TEST(Atom, AllocHelpers) {
    long ac = 0;
    t_atom* av = nullptr;
    // Starts as neither 0 nor 1, so the check shows that the call wrote it. 1 means the caller
    // must free the array.
    char alloc = 9;
    ASSERT_EQ(atom_alloc(&ac, &av, &alloc), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(alloc, 1);
    sysmem_freeptr(av);
    t_atom one;
    av = &one;
    ac = 1;
    ASSERT_EQ(atom_alloc(&ac, &av, &alloc), 0);
    EXPECT_EQ(av, &one);
    EXPECT_EQ(alloc, 0);

    // A larger array of the caller's holds one value afterwards.
    t_atom eight[8];
    av = eight;
    ac = 8;
    ASSERT_EQ(atom_alloc(&ac, &av, &alloc), 0);
    EXPECT_EQ(av, eight);
    EXPECT_EQ(ac, 1);

    t_atom four[4];
    av = four;
    ac = 4;
    EXPECT_EQ(atom_alloc_array(3, &ac, &av, &alloc), 0);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(alloc, 0);
    // The count passed in decides, not the real size of the array behind it: 2 is too few for 3.
    ac = 2;
    EXPECT_EQ(atom_alloc_array(3, &ac, &av, &alloc), -1);   // given but too small
    ac = 0;
    av = nullptr;
    EXPECT_EQ(atom_alloc_array(5, &ac, &av, &alloc), 0);
    EXPECT_EQ(ac, 5);
    EXPECT_EQ(alloc, 1);
    EXPECT_EQ(sysmem_ptrsize(av), long(5 * sizeof(t_atom)));
    sysmem_freeptr(av);

    t_atom stack[8];
    t_atom* p = atom_dynamic_start(stack, 8, 8);
    EXPECT_EQ(p, stack);
    atom_dynamic_end(stack, p);
    // Nine atoms do not fit the eight on the stack, so this one comes from the heap.
    p = atom_dynamic_start(stack, 8, 9);
    EXPECT_NE(p, stack);
    EXPECT_EQ(sysmem_ptrsize(p), long(9 * sizeof(t_atom)));
    atom_dynamic_end(stack, p);   // freed (ASan checks)
    atom_dynamic_end(stack, nullptr);
}

namespace {
// Gives the tests a variadic way into atom_setformat_va. The result is held in r because va_end
// must run before returning.
long setformat(long* ac, t_atom** av, const char* letters, ...) {
    va_list ap;
    va_start(ap, letters);
    long r = atom_setformat_va(ac, av, letters, ap);
    va_end(ap);
    return r;
}
} // namespace

TEST(Atom, SetformatByLetters) {
    long ac = 0;
    t_atom* av = nullptr;
    // Seven letters give six atoms, as "-" takes no argument and makes no atom. The arguments must
    // match the letters in width, since varargs are not converted: l takes a t_atom_long, shown by
    // a value above 32 bits, i an int, and c a C string that becomes a symbol. The result 1 tells
    // that the array was allocated.
    ASSERT_EQ(setformat(&ac, &av, "lif-sco", t_atom_long(1) << 40, 7, 0.5, gensym("s"), "c", &g_dummy), 1);
    ASSERT_EQ(ac, 6);
    EXPECT_EQ(av[0].a_w.w_long, t_atom_long(1) << 40);
    EXPECT_EQ(av[1].a_w.w_long, 7);
    EXPECT_EQ(av[2].a_w.w_float, 0.5);
    EXPECT_EQ(av[3].a_w.w_sym, gensym("s"));
    EXPECT_EQ(av[4].a_w.w_sym, gensym("c"));
    EXPECT_EQ(av[5].a_w.w_obj, reinterpret_cast<t_object*>(&g_dummy));
    sysmem_freeptr(av);
    t_atom mine[2];
    av = mine;
    ac = 2;
    // With enough room in the caller's array the result is 0 and there is nothing to free.
    EXPECT_EQ(setformat(&ac, &av, "ii", 1, 2), 0);
    EXPECT_EQ(av, mine);
    EXPECT_EQ(mine[1].a_w.w_long, 2);
}
