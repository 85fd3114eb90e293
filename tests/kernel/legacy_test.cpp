/*
 * Runs the class factory, which turns a name and its atoms into a constructor call, and the older
 * calls that define, make and free classes. The factory's constructors note their arguments as
 * text in g_calls and return a t_made holding a number, so a test can see both how the atoms were
 * converted and which object came back. Factory fills the table once for the suite and empties
 * g_calls before each test. The LegacyClass test at the end uses none of that: it counts set-up
 * and free calls in globals of its own.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_legacy.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::parse_atoms;

// What the factory's constructors were called with.
std::vector<std::string> g_calls;

struct t_made {
    t_object ob;
    long n;
};
t_class* s_made = nullptr;
// Registers the class on the first call only, before anything is allocated from it; later calls
// reuse s_made. The three constructors share it, so n is what tells their objects apart.
t_made* make(long n) {
    if (!s_made) {
        s_made = class_new("legacytest_made", (method)nullptr, (method)nullptr, (long)sizeof(t_made), (method)nullptr, 0);
        class_register(gensym("nobox"), s_made);
    }
    auto* x = static_cast<t_made*>(object_alloc(s_made));
    x->n = n;
    return x;
}

// Reads s->s_name unchecked, so a symbol left out of the message must still arrive as a symbol and
// not as null.
void* ctor_defaults(t_atom_long n, t_symbol* s) {
    g_calls.push_back("defaults " + std::to_string(n) + " '" + s->s_name + "'");
    return make((long)n);
}
void* ctor_numbers(t_atom_long a, double f, t_atom_long b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "numbers %lld %g %lld", a, f, b);
    g_calls.push_back(buf);
    return make((long)a);
}
// Keeps the argument count as the object's number: "x y" gives n = 2.
void* ctor_gimme(t_symbol* s, long ac, t_atom* av) {
    g_calls.push_back(std::string("gimme ") + s->s_name + " " + std::to_string(ac));
    return make(ac);
}

// An ordinary box class the factory table does not hold.
struct t_boxy {
    t_object ob;
    t_atom_long v;
};
t_class* s_boxy = nullptr;
void* boxy_new(t_atom_long v) {
    auto* x = static_cast<t_boxy*>(object_alloc(s_boxy));
    x->v = v;
    return x;
}

class Factory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        obex_init();
        // The types after the name must follow the constructor's parameters in order, and the list
        // ends with 0.
        classfactory_addmess((method)ctor_defaults, "legacytest_defaults", A_DEFLONG, A_DEFSYM, 0);
        classfactory_addmess((method)ctor_numbers, "legacytest_numbers", A_LONG, A_FLOAT, A_DEFLONG, 0);
        classfactory_addmess((method)ctor_gimme, "legacytest_gimme", A_GIMME, 0);
        // Registered as a class but never passed to classfactory_addmess, so only a lookup by
        // class name can make it.
        s_boxy = class_new("legacytest_boxy", (method)boxy_new, (method)nullptr, (long)sizeof(t_boxy), (method)nullptr,
                           A_DEFLONG, 0);
        class_register(gensym("box"), s_boxy);
    }
    void SetUp() override { g_calls.clear(); }
};

TEST_F(Factory, IsBoundToItsName) {
    t_object* f = classfactory_get();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gensym("#N")->s_thing, f);
    EXPECT_EQ(object_classname(f), gensym("#N"));
}

// An omitted A_DEFLONG becomes 0 and 2.9 is cut to 2, but a symbol in a number's place or a
// missing A_FLOAT makes nothing. Surplus atoms are dropped with an error and the object is still
// made.
TEST_F(Factory, ConstructorsOfTheTable) {
    struct Case {
        const char* name;
        const char* args;
        const char* call;   // null: nothing made
        std::vector<std::string> errors;
    } cases[] = {
        {"legacytest_defaults", "", "defaults 0 ''", {}},
        {"legacytest_defaults", "7 foo", "defaults 7 'foo'", {}},
        {"legacytest_defaults", "2.9", "defaults 2 ''", {}},
        {"legacytest_defaults", "bar", nullptr, {"bad arguments for message \"legacytest_defaults\""}},
        {"legacytest_defaults", "1 a 2", "defaults 1 'a'", {"extra arguments for message \"legacytest_defaults\""}},
        {"legacytest_numbers", "3 2.5 4", "numbers 3 2.5 4", {}},
        {"legacytest_numbers", "3 1", "numbers 3 1 0", {}},
        {"legacytest_numbers", "3", nullptr, {"missing arguments for message \"legacytest_numbers\""}},
        {"legacytest_gimme", "a 1 2", "gimme legacytest_gimme 3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        // SetUp runs once per test, not per case, so the previous case's call has to be cleared
        // here.
        g_calls.clear();
        keltest::PostCapture cap;
        auto v = parse_atoms(c.args);
        void* x = newinstance(gensym(c.name), (long)v.size(), v.empty() ? nullptr : v.data());
        if (c.call) {
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(g_calls, (std::vector<std::string>{c.call}));
            EXPECT_EQ(object_newest_get(), x);
            object_free(x);
        } else {
            EXPECT_EQ(x, nullptr);
            EXPECT_TRUE(g_calls.empty());
        }
        // Stands outside the branch because "1 a 2" both makes an object and posts an error.
        EXPECT_EQ(cap.texts(POST_KIND_ERROR), c.errors);
    }
}

TEST_F(Factory, BoxTextEvaluatedThroughTheFactoryLeavesTheNewestObject) {
    struct Case {
        const char* text;
        bool made;
        long n;
    } cases[] = {
        {"legacytest_defaults 5", true, 5},
        {"legacytest_gimme x y", true, 2},
        {"legacytest_boxy 9", true, 9},   // not in the table: made by name (newload)
        {"legacytest_nosuchclass 1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Without this reset a failing case would still see the object of the case before it.
        object_newest_set(nullptr);
        t_atombuf* ab = nullptr;
        atombuf_text_flags(&ab, c.text, (long)std::strlen(c.text), ATOMBUF_TEXT_OBJECTBOX);
        void* r = atombuf_eval(ab, 0, nullptr, classfactory_get());
        atombuf_free(ab);
        t_object* x = object_newest_get();
        // Also holds when nothing is made, as both are null then.
        EXPECT_EQ(r, x);
        if (!c.made) {
            EXPECT_EQ(x, nullptr);
            continue;
        }
        ASSERT_NE(x, nullptr);
        // The class decides which struct the pointer may be read as.
        if (object_class(x) == s_boxy) EXPECT_EQ(reinterpret_cast<t_boxy*>(x)->v, c.n);
        else EXPECT_EQ(reinterpret_cast<t_made*>(x)->n, c.n);
        object_free(x);
    }
}

TEST_F(Factory, NewloadCreatesKnownClassesByName) {
    t_atom a;
    atom_setlong(&a, 4);
    auto* x = static_cast<t_boxy*>(newload(gensym("legacytest_boxy"), 1, &a));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->v, 4);
    object_free(x);
    EXPECT_EQ(newload(gensym("legacytest_nosuchclass"), 0, nullptr), nullptr);
    EXPECT_EQ(newload(nullptr, 0, nullptr), nullptr);
}

// An old-style class: set up on first use by its set-up function.
int g_setups = 0;
int g_frees = 0;
t_class* s_old = nullptr;
struct t_old {
    t_object ob;
    t_atom_long last;
};
void* old_int(t_old* x, t_atom_long n) {
    x->last = n;
    return nullptr;
}
void old_free(t_old* x) { ++g_frees; }
// c_addmess is given no class, so it has to come after c_new, whose class it extends.
void old_setup() {
    ++g_setups;
    c_new(gensym("legacytest_old"), (method)old_free, (long)sizeof(t_old), 0, 0);
    c_addmess((method)old_int, gensym("int"), A_LONG, 0);
}

TEST(LegacyClass, SetUpOnceThenInstances) {
    obex_init();
    auto* a = static_cast<t_old*>(obj_new(&s_old, (method)old_setup));
    // Shares s_old with the call before it; the slot is already filled, so old_setup doesn't run
    // again and g_setups stays 1.
    auto* b = static_cast<t_old*>(box_obj_new(&s_old, (method)old_setup));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_setups, 1);
    EXPECT_EQ(object_classname(a), gensym("legacytest_old"));
    t_atom n;
    atom_setlong(&n, 12);
    typedmess(&a->ob, gensym("int"), 1, &n);
    EXPECT_EQ(a->last, 12);
    // Nothing has written b's field: a new instance starts zeroed, and the message to a reached a
    // alone.
    EXPECT_EQ(b->last, 0);
    freeraw(a);
    object_free(b);
    // Both freeraw and object_free run the class's free function, once per object.
    EXPECT_EQ(g_frees, 2);
    t_old* c = static_cast<t_old*>(c_newobject(s_old));
    ASSERT_NE(c, nullptr);
    freeraw(c);
    EXPECT_EQ(obj_new(nullptr, (method)old_setup), nullptr);
}

} // namespace
