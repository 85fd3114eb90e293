/*
 * Checks how objects of a kel class store, convert, filter, announce and describe their
 * attributes, by making a small class with one attribute of each interesting kind and driving it
 * through the public calls. Values go in as text turned into atoms and come back out as text, so
 * most tests are tables of input and expected output. The class is built once and shared, while
 * the fixture makes a new object for each test and frees it afterwards. What a test adds to an
 * object therefore goes with that object, but what it adds to the class stays for the tests that
 * run later. A second class records notifications, and a third stands for a box that passes
 * attribute requests on to the object it holds.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::parse_atoms;
using keltest::show_atoms;

std::string value_of(void* x, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, gensym(name), &ac, &av) != 0) return "<none>";
    std::string s = show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

// Hands back the setter's own result, so callers can check failures too. An empty text becomes a
// count of zero with a null pointer, which is how the tests set an attribute to no value.
t_kel_err set_text(void* x, const char* name, const char* text) {
    auto v = parse_atoms(text);
    return object_attr_setvalueof(x, gensym(name), (long)v.size(), v.empty() ? nullptr : v.data());
}

// The attributes reach these fields by byte offset, so a field's type must agree with the type
// name given in thing_class. The object header has to stay first, because a pointer to the struct
// is also used as a pointer to the object.
struct t_thing {
    t_object ob;
    t_atom_long l;
    char c;
    double f;
    t_symbol* s;
    // How many entries of arr are in use. The array attribute is given the offset of this field as
    // well as that of arr, so a value may be shorter than four.
    long arrcount;
    double arr[4];
    t_atom_long clipped;
    double fclipped;
    t_atom_long ro;
    t_atom_long wide;
    t_atom_long custom;
    // Not an attribute: counts the runs of custom_set, so a test can tell that the setter ran
    // exactly once.
    long custom_sets;
};

t_class* s_thing = nullptr;

// Stores a hundred times the first atom, so 3 becomes 300. The changed number proves that the
// value came through this function and not through the default store, which would have left 3. No
// atoms give -1.
t_kel_err custom_set(t_thing* x, t_attr* a, long ac, t_atom* av) {
    ++x->custom_sets;
    x->custom = ac ? atom_getlong(av) * 100 : -1;
    return 0;
}

t_attr* offset(const char* name, const char* type, size_t off, long flags = 0) {
    return attr_offset_new(name, gensym(type), flags, nullptr, nullptr, (long)off);
}

// Builds the class on the first call and returns the same one afterwards. The order of the
// class_addattr calls matters: the test that lists attribute names expects them in this order.
t_class* thing_class() {
    if (s_thing) return s_thing;
    t_class* c = class_new("attrtest_thing", (method)nullptr, (method)nullptr, (long)sizeof(t_thing), (method)nullptr, 0);
    class_addattr(c, offset("l", "long", offsetof(t_thing, l)));
    class_addattr(c, offset("c", "char", offsetof(t_thing, c)));
    class_addattr(c, offset("f", "float64", offsetof(t_thing, f)));
    class_addattr(c, offset("s", "symbol", offsetof(t_thing, s)));
    // At most four doubles; the two offsets give the place of the count and the place of the first
    // element.
    class_addattr(c, attr_offset_array_new("arr", gensym("float64"), 4, 0, nullptr, nullptr,
                                           (long)offsetof(t_thing, arrcount), (long)offsetof(t_thing, arr)));
    t_attr* clip = offset("clipped", "long", offsetof(t_thing, clipped));
    // Switches on both bounds, 0 and 10, so 15 is stored as 10 and -3 as 0.
    attr_addfilterset_clip(clip, 1, 1, 0, 10);
    class_addattr(c, clip);
    t_attr* fclip = offset("fclipped", "float64", offsetof(t_thing, fclipped));
    attr_addfilter_clip(fclip, -1.5, 0, 1, 0);   // only a minimum
    class_addattr(c, fclip);
    // Read-only concerns those who ask whether they may set it, and object arguments. A direct set
    // from code still stores the value, as the table of conversions shows.
    class_addattr(c, offset("ro", "long", offsetof(t_thing, ro), ATTR_FLAG_READONLY));
    t_attr* wide = offset("wide", "long", offsetof(t_thing, wide));
    attr_addfilterset_clip(wide, 1, 1, -1e300, 1e300);   // bounds beyond any integer
    class_addattr(c, wide);
    class_addattr(c, attr_offset_new("custom", gensym("long"), 0, nullptr, (method)custom_set,
                                     (long)offsetof(t_thing, custom)));
    class_register(gensym("nobox"), c);
    s_thing = c;
    return c;
}

// Gives the symbol field a real symbol in place of a null pointer, so reading "s" before it is set
// has something to show. The other fields are left as object_alloc returns them, and the tests
// count on those being zero.
t_thing* new_thing() {
    auto* x = static_cast<t_thing*>(object_alloc(thing_class()));
    x->s = gensym("");
    return x;
}

// Records the notifications it receives.
struct Note {
    t_symbol* msg;
    // For the attribute messages checked here this is the attribute concerned. The tests compare
    // it as an address and do not read through it.
    void* data;
};
// The vector belongs to the test, not to the watcher, so it must outlive the watcher. The tests
// free the watcher before their vector goes out of scope.
struct t_watcher {
    t_object ob;
    std::vector<Note>* notes;
};
t_class* s_watcher = nullptr;
void* watcher_notify(t_watcher* w, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    w->notes->push_back({msg, data});
    return nullptr;
}
// Makes a watcher attached to x; the caller frees it. The watcher class is built on the first call
// and kept for later ones.
t_watcher* watch(void* x, std::vector<Note>* notes) {
    if (!s_watcher) {
        s_watcher = class_new("attrtest_watcher", (method)nullptr, (method)nullptr, (long)sizeof(t_watcher),
                              (method)nullptr, 0);
        // A_CANT marks a method whose C arguments are not described by atom types, which suits the
        // five pointers that a notification passes.
        class_addmethod(s_watcher, (method)watcher_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), s_watcher);
    }
    auto* w = static_cast<t_watcher*>(object_alloc(s_watcher));
    // Set before attaching, because watcher_notify writes through this pointer as soon as a
    // notification arrives.
    w->notes = notes;
    object_attach_byptr_register(w, x, gensym("nobox"));
    return w;
}

class Attr : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, since making classes and objects needs the
    // object system to be up.
    static void SetUpTestSuite() { obex_init(); }
    void SetUp() override { x = new_thing(); }
    void TearDown() override { object_free(x); }
    t_thing* x = nullptr;
};

TEST_F(Attr, SetAndGetConvertToTheAttributeType) {
    // The char case: 300 does not fit in eight bits, and 300 - 256 leaves 44. The wide case: 1e301
    // is first clipped to 1e300, which is still far beyond a 64-bit integer, so the stored value
    // ends at the largest one, and -1e301 likewise ends at the smallest. An unguarded cast from
    // such a double would be undefined in C++.
    struct Case {
        const char* attr;
        const char* in;
        const char* out;
    } cases[] = {
        {"l", "5", "5"},
        {"l", "2.7", "2"},
        {"l", "-9 4", "-9"},           // one value: the rest is ignored
        {"c", "300", "44"},            // cut to a signed 8-bit number
        {"c", "-1", "-1"},
        {"f", "1.5", "1.5f"},
        {"f", "3", "3f"},
        {"s", "foo", "foo"},
        {"arr", "1 2 3", "1f 2f 3f"},
        {"arr", "1 2 3 4 5 6", "1f 2f 3f 4f"},   // at most the largest count
        {"arr", "7", "7f"},
        {"arr", "", ""},
        {"clipped", "15", "10"},
        {"clipped", "-3", "0"},
        {"clipped", "4", "4"},
        {"clipped", "12.5", "10"},
        {"fclipped", "-7", "-1.5f"},
        {"fclipped", "99.25", "99.25f"},   // no maximum
        {"custom", "3", "300"},
        {"wide", "1e301", "9223372036854775807"},
        {"wide", "-1e301", "-9223372036854775808"},
        {"ro", "5", "5"},   // code sets it regardless of the read-only flags
    };
    // All cases share one object. That works because each set replaces the whole value, including
    // the count of arr, so nothing of an earlier case shows in a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " <- \"" + c.in + "\"");
        EXPECT_EQ(set_text(x, c.attr, c.in), 0);
        EXPECT_EQ(value_of(x, c.attr), c.out);
    }
    // One row of the table names "custom", so a count of 1 shows that the setter ran once for it
    // and that neither reading it nor setting the others called it.
    EXPECT_EQ(x->custom_sets, 1);
}

// Clipping turns 50 into 10 for the field, while the atom in the caller's hands must still say 50.
// Filtering in place would change data the caller may use again.
TEST_F(Attr, FiltersWorkOnACopyOfTheCallersAtoms) {
    t_atom a;
    atom_setlong(&a, 50);
    ASSERT_EQ(object_attr_setvalueof(x, gensym("clipped"), 1, &a), 0);
    EXPECT_EQ(x->clipped, 10);
    EXPECT_EQ(atom_getlong(&a), 50);
}

TEST_F(Attr, TypedAccessors) {
    t_symbol* none = gensym("nosuchattr");
    EXPECT_EQ(object_attr_setlong(x, gensym("l"), 42), 0);
    EXPECT_EQ(object_attr_getlong(x, gensym("l")), 42);
    // The attribute is a long; the float accessor converts the 42 it reads.
    EXPECT_EQ(object_attr_getfloat(x, gensym("l")), 42.0);
    EXPECT_EQ(object_attr_setfloat(x, gensym("f"), 0.25), 0);
    EXPECT_EQ(object_attr_getfloat(x, gensym("f")), 0.25);
    EXPECT_EQ(object_attr_setchar(x, gensym("c"), (char)-3), 0);
    EXPECT_EQ(object_attr_getchar(x, gensym("c")), (char)-3);
    EXPECT_EQ(object_attr_setsym(x, gensym("s"), gensym("bar")), 0);
    EXPECT_EQ(object_attr_getsym(x, gensym("s")), gensym("bar"));
    EXPECT_EQ(object_attr_setobj(x, gensym("nosuchattr"), x), -1);

    double d[3] = {1.5, 2.5, 3.5};
    EXPECT_EQ(object_attr_setdouble_array(x, gensym("arr"), 3, d), 0);
    // Zeros mark the places that must stay untouched: with room for two, back[2] has to remain 0
    // although the attribute holds 3.5 there.
    double back[4] = {0, 0, 0, 0};
    EXPECT_EQ(object_attr_getdouble_array(x, gensym("arr"), 2, back), 3);   // count of the value, copies at most 2
    EXPECT_EQ(back[1], 2.5);
    EXPECT_EQ(back[2], 0.0);
    // Nines play the same part here. Three values are written, the first cut from 1.5 to 1, and
    // the fourth place keeps its 9 even though there was room for it.
    t_atom_long ls[4] = {9, 9, 9, 9};
    EXPECT_EQ(object_attr_getlong_array(x, gensym("arr"), 4, ls), 3);
    EXPECT_EQ(ls[0], 1);
    EXPECT_EQ(ls[3], 9);
    t_atom_long in[2] = {6, 7};
    // Two values replace three, so the text read next must show two; a count left at 3 would let
    // the old 3.5 show through.
    EXPECT_EQ(object_attr_setlong_array(x, gensym("arr"), 2, in), 0);
    EXPECT_EQ(value_of(x, "arr"), "6f 7f");
    EXPECT_EQ(object_attr_setparse(x, gensym("arr"), "0.5 0.75"), 0);
    EXPECT_EQ(value_of(x, "arr"), "0.5f 0.75f");

    // Missing objects, names and attributes.
    EXPECT_EQ(object_attr_setlong(nullptr, gensym("l"), 1), -1);
    EXPECT_EQ(object_attr_setlong(x, nullptr, 1), -1);
    EXPECT_EQ(object_attr_setlong(x, none, 1), -1);
    // A null array with a count above zero is an error, unlike the null pointer with a count of
    // zero that set_text passes to clear a value.
    EXPECT_EQ(object_attr_setdouble_array(x, gensym("arr"), 2, nullptr), -1);
    EXPECT_EQ(object_attr_setsym_array(x, gensym("arr"), 1, nullptr), -1);
    // The getters have no separate error result: a missing attribute or object reads as 0 or null,
    // the same as a real value of that kind. Code that must tell them apart looks up the attribute
    // or uses object_attr_getvalueof, which answers -1.
    EXPECT_EQ(object_attr_getlong(x, none), 0);
    EXPECT_EQ(object_attr_getlong(nullptr, gensym("l")), 0);
    EXPECT_EQ(object_attr_getsym(x, none), nullptr);
    EXPECT_EQ(object_attr_getobj(x, none), nullptr);
    EXPECT_EQ(object_attr_get(nullptr, gensym("l")), nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    EXPECT_EQ(object_attr_getvalueof(x, none, &ac, &av), -1);
    // A failed read leaves nothing for the caller to free.
    EXPECT_EQ(av, nullptr);
}

// With the zero-truncating option the float 1 becomes "1.", keeping its point so that it still
// reads as a float, and a symbol with a space is put in quotes so that it stays one word.
TEST_F(Attr, AttributesAnswerTheirValueAsText) {
    set_text(x, "arr", "1 2.5");
    object_attr_setsym(x, gensym("s"), gensym("hello world"));
    struct Case {
        const char* attr;
        const char* text;
    } cases[] = {{"arr", "1. 2.5"}, {"s", "\"hello world\""}, {"l", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        // The message goes to the attribute itself, and the object whose value is wanted is its
        // first argument.
        t_attr* a = object_attr_get(x, gensym(c.attr));
        long len = 0;
        char* text = nullptr;
        // object_method_imp takes a fixed number of pointer arguments, so the unused ones are
        // filled with null. The answer is an allocated string, which is freed below.
        EXPECT_EQ((t_atom_long)object_method_imp(a, gensym("gettext"), x, &len, &text,
                                                 (void*)(t_atom_long)OBEX_UTIL_ATOM_GETTEXT_TRUNCATE_ZEROS, nullptr,
                                                 nullptr, nullptr, nullptr),
                  0);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        sysmem_freeptr(text);
    }
}

TEST_F(Attr, CallerArraysAreFilledWhenLargeEnough) {
    set_text(x, "arr", "1 2 3");
    t_atom mine[4];
    // On the way in this is the room in the array, and on the way out the number of atoms written:
    // 4 becomes 3.
    long ac = 4;
    t_atom* av = mine;
    ASSERT_EQ(object_attr_getvalueof(x, gensym("arr"), &ac, &av), 0);
    // The pointer must still be the caller's own. A different one would mean that atoms were
    // allocated and have to be freed, whereas freeing this array, which is on the stack, would be
    // an error.
    EXPECT_EQ(av, mine);
    EXPECT_EQ(ac, 3);
    EXPECT_EQ(show_atoms(ac, av), "1f 2f 3f");
}

TEST_F(Attr, UntypedMessagesOfTheAttributeName) {
    t_atom v;
    atom_setlong(&v, 17);
    // Sending the attribute's name with a count and atoms sets the value; the count travels in a
    // pointer argument, hence the cast.
    object_method_imp(x, gensym("l"), (void*)1L, &v, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(x->l, 17);
    long ac = 0;
    t_atom* av = nullptr;
    // The same name with the address of a count and the address of an atom pointer reads the value
    // instead, and the atoms are allocated for the caller.
    object_method_imp(x, gensym("l"), &ac, &av, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(show_atoms(ac, av), "17");
    sysmem_freeptr(av);
}

// Access from code and access by the user are answered separately: the plain opaque flags close
// the first, the _USER flags the second. ATTR_FLAG_READONLY closes setting for both and leaves
// getting open.
TEST_F(Attr, FlagsAnswerWhoMayGetAndSet) {
    struct Case {
        long flags;
        long canget, canset, usercanget, usercanset;
    } cases[] = {
        {0, 1, 1, 1, 1},
        {ATTR_GET_OPAQUE, 0, 1, 1, 1},
        {ATTR_SET_OPAQUE, 1, 0, 1, 1},
        {ATTR_GET_OPAQUE_USER, 1, 1, 0, 1},
        {ATTR_SET_OPAQUE_USER, 1, 1, 1, 0},
        {ATTR_FLAG_READONLY, 1, 0, 1, 0},
        {ATTR_FLAG_READONLY | ATTR_GET_OPAQUE_USER, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        t_attr* a = attribute_new("flagged", gensym("long"), c.flags, nullptr, nullptr);
        EXPECT_EQ(attr_canget(a), c.canget);
        EXPECT_EQ(attr_canset(a), c.canset);
        EXPECT_EQ(attr_usercanget(a), c.usercanget);
        EXPECT_EQ(attr_usercanset(a), c.usercanset);
        // Freed by hand, because this attribute was never added to an object or class that would
        // take it along.
        object_free(a);
    }
    // The same question asked by object and name. A missing attribute answers 0, so "may not set"
    // also covers "is not there".
    EXPECT_EQ(object_attr_usercanset(x, gensym("ro")), 0);
    EXPECT_EQ(object_attr_usercanset(x, gensym("l")), 1);
    EXPECT_EQ(object_attr_usercanset(x, gensym("nosuchattr")), 0);
}

TEST_F(Attr, StandAloneAttributesStoreTheirOwnValue) {
    struct Case {
        const char* type;
        const char* in;
        const char* initial;
        const char* out;
    } cases[] = {
        {"long", "4.5", "0", "4"},
        {"float64", "2", "0f", "2f"},
        {"symbol", "abc", "", "abc"},
        {"atom", "1 b 2.5", "", "1 b 2.5f"},
        {"", "x 1", "", "x 1"},   // no type: atoms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " <- " + c.in);
        t_attr* a = attribute_new("solo", gensym(c.type), 0, nullptr, nullptr);
        long ac = 0;
        t_atom* av = nullptr;
        // The accessors are called directly with a null object, which works because such an
        // attribute keeps its value in its own record and needs no offset into an object.
        ASSERT_EQ(((t_attr_getter)a->get)(nullptr, a, &ac, &av), 0);
        EXPECT_EQ(show_atoms(ac, av), c.initial);
        sysmem_freeptr(av);
        auto v = parse_atoms(c.in);
        ((t_attr_setter)a->set)(nullptr, a, (long)v.size(), v.data());
        // Both must be cleared before each read. The old pointer has just been freed, and a
        // leftover count and pointer would be taken for an array the caller offers to have filled.
        ac = 0;
        av = nullptr;
        ((t_attr_getter)a->get)(nullptr, a, &ac, &av);
        EXPECT_EQ(show_atoms(ac, av), c.out);
        sysmem_freeptr(av);
        object_free(a);
    }
    // Three more ways to give a first value: from text with no type named, from a format with
    // arguments, and from an atom array, here an empty one.
    t_attr* p = attribute_new_parse("undocumented", nullptr, 0, "1");
    t_attr* f = attribute_new_format("category", gensym("symbol"), 0, "s", gensym("Math"));
    t_attr* e = attribute_new_atoms("empty", gensym("symbol"), 0, 0, nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ((t_attr_getter)p->get)(nullptr, p, &ac, &av);
    EXPECT_EQ(show_atoms(ac, av), "1");
    sysmem_freeptr(av);
    ac = 0;
    av = nullptr;
    ((t_attr_getter)f->get)(nullptr, f, &ac, &av);
    EXPECT_EQ(show_atoms(ac, av), "Math");
    sysmem_freeptr(av);
    ac = 0;
    av = nullptr;
    ((t_attr_getter)e->get)(nullptr, e, &ac, &av);
    // A symbol attribute made from no atoms still holds one atom, the empty symbol. The count is
    // checked as well because zero atoms and one empty symbol look the same as text.
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym(""));
    sysmem_freeptr(av);
    object_free(p);
    object_free(f);
    object_free(e);
}

// The rows run in order on one object and depend on it: "unfreeze" succeeds because "freeze" came
// before it, while "unfreeze never frozen" uses "f", which no row has frozen. Touching announces a
// change although no value is set.
TEST_F(Attr, EveryChangeIsNotifiedWithTheAttribute) {
    std::vector<Note> notes;
    t_watcher* w = watch(x, &notes);
    t_attr* l = object_attr_get(x, gensym("l"));
    ASSERT_NE(l, nullptr);
    struct Case {
        const char* what;
        std::function<t_kel_err()> act;
        const char* msg;   // null: no notification
        t_kel_err result;
    } cases[] = {
        {"set", [&] { return set_text(x, "l", "3"); }, "attr_modified", 0},
        {"typed set", [&] { return object_attr_setlong(x, gensym("l"), 4); }, "attr_modified", 0},
        {"touch", [&] { return object_attr_touch(x, gensym("l")); }, "attr_modified", 0},
        {"freeze", [&] { return object_attr_freeze(x, gensym("l"), 1); }, "attr_freeze", 0},
        {"unfreeze", [&] { return object_attr_freeze(x, gensym("l"), 0); }, "attr_freeze", 0},
        {"disable", [&] { return object_attr_setdisabled(x, gensym("l"), 1); }, "attr_setdisabled", 0},
        {"hide", [&] { return object_attr_setinvisible(x, gensym("l"), 1); }, "attr_setinvisible", 0},
        {"set missing", [&] { return set_text(x, "nosuchattr", "1"); }, nullptr, -1},
        {"touch missing", [&] { return object_attr_touch(x, gensym("nosuchattr")); }, nullptr, -1},
        {"freeze missing", [&] { return object_attr_freeze(x, gensym("nosuchattr"), 1); }, nullptr, -1},
        {"unfreeze never frozen", [&] { return object_attr_freeze(x, gensym("f"), 0); }, nullptr, -1},
        {"disable missing", [&] { return object_attr_setdisabled(x, gensym("nosuchattr"), 1); }, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each action, so the size check below counts what this one action sent.
        notes.clear();
        EXPECT_EQ(c.act(), c.result);
        // An action that fails must be silent as well as return its error.
        if (!c.msg) {
            EXPECT_TRUE(notes.empty());
            continue;
        }
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].msg, gensym(c.msg));
        // The successful rows all act on "l", so the data of each notification has to be that
        // attribute.
        EXPECT_EQ(object_attr_get(x, gensym("l")), notes[0].data);
    }
    // Done while x and the vector still exist; x itself is freed later, in TearDown.
    object_free(w);
}

// An object's own attribute wins over a class attribute of the same name when it is looked up, and
// it belongs to that object alone.
TEST_F(Attr, OwnAttributesComeFirstAndGoWithTheObject) {
    std::vector<Note> notes;
    t_watcher* w = watch(x, &notes);
    t_atom v[2];
    atom_setsym(v, gensym("hello"));
    atom_setlong(v + 1, 2);
    // The atoms are copied from a local array with their types kept: a symbol and a long read back
    // as "hello 2".
    ASSERT_EQ(object_addattr_atoms(x, gensym("extra"), gensym("atom"), 0, 2, v), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].msg, gensym("attr_added"));
    t_attr* extra = object_attr_get(x, gensym("extra"));
    EXPECT_EQ(notes[0].data, extra);
    EXPECT_EQ(value_of(x, "extra"), "hello 2");
    ASSERT_EQ(object_addattr_parse(x, "l", gensym("symbol"), 0, "mine"), 0);   // hides the class's "l"
    EXPECT_EQ(value_of(x, "l"), "mine");
    ASSERT_EQ(object_addattr_format(x, "fmt", gensym("float64"), 0, "f", 0.5), 0);
    EXPECT_EQ(value_of(x, "fmt"), "0.5f");

    // A second object of the same class shows that nothing leaked into the class: it has no
    // "extra", and its "l" is still the class's long.
    t_thing* other = new_thing();
    EXPECT_EQ(value_of(other, "extra"), "<none>");
    EXPECT_EQ(object_attr_getlong(other, gensym("l")), 0);

    long n = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(object_attr_getnames(x, &n, &names), 0);
    std::vector<std::string> got;
    for (long i = 0; i < n; ++i) got.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    // The class's names come first and then the own ones in the order they were added. "l" appears
    // once, although both the class and x have one. The list is exact, so it holds as long as no
    // test that runs earlier adds an attribute to the shared class.
    const std::vector<std::string> want = {"l", "c", "f", "s", "arr", "clipped", "fclipped", "ro", "wide", "custom",
                                           "extra", "fmt"};
    EXPECT_EQ(got, want);

    notes.clear();
    EXPECT_EQ(object_deleteattr(x, gensym("extra")), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].msg, gensym("attr_deleted"));
    // Compares the address kept from before the deletion and does not look at the record behind
    // it.
    EXPECT_EQ(notes[0].data, extra);
    EXPECT_EQ(value_of(x, "extra"), "<none>");
    // A name can be deleted once; the second try finds nothing and answers -1.
    EXPECT_EQ(object_deleteattr(x, gensym("extra")), -1);
    EXPECT_EQ(object_deleteattr(other, gensym("l")), -1);   // no own table
    object_free(other);
    object_free(w);
    // The remaining own attributes are freed with x in TearDown (the leak checker watches).
}

// An attribute-attribute's text of any length keeps every word, in order: short texts are
// read into a fixed room and longer ones the general way, so the lengths around that room
// matter. A stand-alone value of several atoms, then one, then none, reads back as set.
TEST_F(Attr, AttributeAttributeTextsOfEveryLengthKeepEveryWord) {
    t_class* c = thing_class();
    // Builds n words in which every third one, starting with the second, is a bare number: four
    // words give "w0 1 w2 w3". Mixing the kinds shows up a parser that loses a word, swaps two or
    // changes a type.
    auto words = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += (i ? " " : "") + (i % 3 == 1 ? std::to_string(i) : "w" + std::to_string(i));
        return t;
    };
    for (int n : {0, 1, 2, 15, 16, 17, 40}) {
        SCOPED_TRACE(n);
        std::string text = words(n);
        // Each round gives the same name a new text on the shared class, so the read below also
        // shows that the newer value replaces the older.
        ASSERT_EQ(class_attr_addattr_parse(c, "f", "lengthy", gensym("atom"), 0, text.c_str()), 0);
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(class_attr_attr_getvalueof(c, gensym("f"), gensym("lengthy"), &ac, &av), 0);
        EXPECT_EQ(ac, n);
        EXPECT_EQ(show_atoms(ac, av), text);
        sysmem_freeptr(av);
    }
    // Starts with no atoms, so the first text has to make room for three.
    t_attr* own = attribute_new_atoms("several", gensym("atom"), 0, 0, nullptr);
    ASSERT_NE(own, nullptr);
    // Hands the record over to x, which frees it, so there is no object_free for it here.
    ASSERT_EQ(object_addattr(x, own), 0);
    // The order is chosen to shrink the value from three atoms to one to none and then to grow it
    // again, which would show a stale count or old storage still in use.
    for (const char* text : {"1 two 3.5", "one", "", "a b"}) {
        SCOPED_TRACE(text);
        auto v = parse_atoms(text);
        ASSERT_EQ(object_attr_setvalueof(x, gensym("several"), (long)v.size(), v.empty() ? nullptr : v.data()), 0);
        // Compared with the printed form of the parsed atoms and not with the text itself, since
        // 3.5 is shown as "3.5f".
        EXPECT_EQ(value_of(x, "several"), show_atoms((long)v.size(), v.data()));
    }
}

// Every way of making an attribute from a text gives the atoms the general parser gives,
// of each type: short common texts ("1", "0") are read without it.
TEST_F(Attr, AttributesFromTextHoldWhatTheParserReads) {
    t_class* c = thing_class();
    // Pairs each atom's type with its text, because text alone can hide a difference, such as a
    // symbol that looks like a number.
    auto atoms_of = [](void* holder, t_symbol* name) {
        long ac = 0;
        t_atom* av = nullptr;
        std::vector<std::pair<short, std::string>> out;
        if (object_attr_getvalueof(holder, name, &ac, &av) != 0) return out;
        for (long i = 0; i < ac; ++i) out.emplace_back(atom_gettype(av + i), show_atoms(1, av + i));
        sysmem_freeptr(av);
        return out;
    };
    auto read = [](t_attr* a) {   // a record's own value, through its accessor
        std::vector<std::pair<short, std::string>> out;
        long rc = 0;
        t_atom* rv = nullptr;
        ((t_attr_getter)a->get)(nullptr, a, &rc, &rv);
        for (long i = 0; i < rc; ++i) out.emplace_back(atom_gettype(rv + i), show_atoms(1, rv + i));
        sysmem_freeptr(rv);
        return out;
    };
    // Numbers the names so that no round meets an attribute left on the shared class or on x by an
    // earlier one. Five types with thirteen texts use "textual0" to "textual64".
    int n = 0;
    for (const char* type : {"atom", "long", "char", "float64", "symbol"})
        for (const char* text : {"0", "1", "7", "9", "10", "-1", "1.", "1.5", "a", "", " 1", "1 ", "0 0 4 4"}) {
            SCOPED_TRACE(std::string(type) + " \"" + text + "\"");
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(atom_setparse(&ac, &av, text), 0);
            // The general way: the parsed atoms given to a new record's setter; with none, a
            // symbol keeps its first value (the empty symbol), any other type holds none.
            t_attr* general = attribute_new("general", gensym(type), 0, nullptr, nullptr);
            if (ac || std::string(type) != "symbol") ((t_attr_setter)general->set)(nullptr, general, ac, av);
            // The parsed atoms can go now because the setter has taken its own copy; the value is
            // read back after this point.
            sysmem_freeptr(av);
            auto want = read(general);
            // The same text then goes through three routes, a stand-alone attribute, an
            // attribute-attribute of "f" and an own attribute of x, and all three must equal the
            // general result in number, type and text.
            t_attr* parsed = attribute_new_parse("parsed", gensym(type), 0, text);
            ASSERT_NE(parsed, nullptr);
            EXPECT_EQ(read(parsed), want);
            std::string aname = "textual" + std::to_string(n++);
            ASSERT_EQ(class_attr_addattr_parse(c, "f", aname.c_str(), gensym(type), 0, text), 0);
            EXPECT_EQ(read(class_attr_attr_get(c, gensym("f"), gensym(aname.c_str()))), want);
            ASSERT_EQ(object_addattr_parse(x, aname.c_str(), gensym(type), 0, text), 0);
            EXPECT_EQ(atoms_of(x, gensym(aname.c_str())), want);
            // These two were made here and added nowhere. The other two belong to the class and to
            // x.
            object_free(general);
            object_free(parsed);
        }
}

// Attribute-attributes made from a format keep every value in order, however many the
// format holds (a few fill a room on the stack, more the usual way).
TEST_F(Attr, AttributeAttributesFromAFormatKeepEveryValue) {
    t_class* c = thing_class();
    auto text_of = [&](const char* aa) {
        long ac = 0;
        t_atom* av = nullptr;
        if (class_attr_attr_getvalueof(c, gensym("f"), gensym(aa), &ac, &av) != 0) return std::string("<none>");
        std::string t = show_atoms(ac, av);
        sysmem_freeptr(av);
        return t;
    };
    ASSERT_EQ(class_attr_addattr_format(c, "f", "fmt_none", gensym("atom"), 0, ""), 0);
    EXPECT_EQ(text_of("fmt_none"), "");
    // Each "l" in a format reads a t_atom_long from the variable arguments, so the cast is needed:
    // a plain 42 is passed as an int, which can have a different size.
    ASSERT_EQ(class_attr_addattr_format(c, "f", "fmt_one", gensym("long"), 0, "l", (t_atom_long)42), 0);
    EXPECT_EQ(text_of("fmt_one"), "42");
    // Eight values, four integers and four C strings; "c" takes characters, where "s" takes a
    // symbol.
    ASSERT_EQ(class_attr_addattr_format(c, "f", "fmt_eight", gensym("atom"), 0, "llllcccc", (t_atom_long)1,
                                        (t_atom_long)2, (t_atom_long)3, (t_atom_long)4, "a", "b", "c", "d"),
              0);
    EXPECT_EQ(text_of("fmt_eight"), "1 2 3 4 a b c d");
    // Eleven values with all three kinds, so the last two also show that each argument is read by
    // its own letter after a long run of integers.
    ASSERT_EQ(class_attr_addattr_format(c, "f", "fmt_eleven", gensym("atom"), 0, "lllllllllcs", (t_atom_long)1,
                                        (t_atom_long)2, (t_atom_long)3, (t_atom_long)4, (t_atom_long)5, (t_atom_long)6,
                                        (t_atom_long)7, (t_atom_long)8, (t_atom_long)9, "ten", gensym("eleven")),
              0);
    EXPECT_EQ(text_of("fmt_eleven"), "1 2 3 4 5 6 7 8 9 ten eleven");
}

TEST_F(Attr, AttributeAttributesAndStickySettings) {
    t_class* c = thing_class();
    ASSERT_EQ(class_attr_addattr_parse(c, "l", "label", gensym("symbol"), 0, "Level"), 0);
    ASSERT_EQ(class_attr_addattr_format(c, "l", "order", gensym("long"), 0, "l", (t_atom_long)3), 0);
    // An attribute-attribute needs an attribute to sit on; with no such attribute nothing is added
    // and the answer is -1.
    EXPECT_EQ(class_attr_addattr_parse(c, "nosuchattr", "label", gensym("symbol"), 0, "x"), -1);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_attr_getvalueof(x, gensym("l"), gensym("label"), &ac, &av), 0);
    EXPECT_EQ(show_atoms(ac, av), "Level");
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_attr_getlong(x, gensym("l"), gensym("order")), 3);
    EXPECT_EQ(object_attr_attr_getlong(x, gensym("l"), gensym("nosuchattr")), 0);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(class_attr_attr_getvalueof(c, gensym("l"), gensym("label"), &ac, &av), 0);
    EXPECT_EQ(show_atoms(ac, av), "Level");
    sysmem_freeptr(av);
    auto v = parse_atoms("Gain");
    // Setting the label through the object changes the class's own record: the next check finds
    // the same address by both ways. The new label "Gain" is therefore seen by every object of the
    // class that has no "l" of its own.
    EXPECT_EQ(object_attr_attr_setvalueof(x, gensym("l"), gensym("label"), 1, v.data()), 0);
    EXPECT_EQ(class_attr_attr_get(c, gensym("l"), gensym("label")), object_attr_attr_get(x, gensym("l"), gensym("label")));
    ac = 0;
    av = nullptr;
    object_attr_attr_getvalueof(x, gensym("l"), gensym("label"), &ac, &av);
    EXPECT_EQ(show_atoms(ac, av), "Gain");
    sysmem_freeptr(av);
    // For an attribute object, its attributes are its attribute-attributes.
    t_attr* l = object_attr_get(x, gensym("l"));
    EXPECT_EQ(object_attr_getsym(l, gensym("label")), gensym("Gain"));

    // Sticky settings reach every attribute added while they hold.
    t_attr* cat = attribute_new_parse("category", gensym("symbol"), 0, "Behavior");
    ASSERT_EQ(class_sticky(c, gensym("sticky_attr"), gensym("category"), (t_object*)cat), 0);
    // Added while the setting holds, so it gets a category, and it keeps that category after the
    // setting is cleared. "sticky2", added after the clearing, has none. Both stay in the shared
    // class; in the default order of tests the exact list of names above is checked before they
    // arrive.
    class_addattr(c, attribute_new("sticky1", gensym("long"), 0, nullptr, nullptr));
    EXPECT_EQ(class_sticky_clear(c, gensym("sticky_attr"), gensym("category")), 0);
    class_addattr(c, attribute_new("sticky2", gensym("long"), 0, nullptr, nullptr));
    EXPECT_EQ(object_attr_getsym(class_attr_get(c, gensym("sticky1")), gensym("category")), gensym("Behavior"));
    EXPECT_EQ(class_attr_attr_get(c, gensym("sticky2"), gensym("category")), nullptr);
    // A setting can be cleared once; with none in force the answer is -1.
    EXPECT_EQ(class_sticky_clear(c, gensym("sticky_attr"), gensym("category")), -1);
    // The test made this attribute and still owns it after the setting is cleared, so it frees it
    // here.
    object_free(cat);
}

// Freezing keeps the value of that moment beside the live one: x is frozen at 5 and then set to 7,
// and both can be read. The frozen copy belongs to the object, although the attribute belongs to
// the class.
TEST_F(Attr, FreezingIsPerObject) {
    t_thing* y = new_thing();
    object_attr_setlong(x, gensym("l"), 5);
    object_attr_setlong(y, gensym("l"), 6);
    ASSERT_EQ(object_attr_freeze(x, gensym("l"), 1), 0);
    object_attr_setlong(x, gensym("l"), 7);
    long ac = 0;
    t_atom* av = nullptr;
    // The 1 asks for the frozen value and nothing else, so the read fails on an object that has
    // none. With 0 the live value is given in that case, as y shows below.
    ASSERT_EQ(object_attr_getvalueof_frozen(x, gensym("l"), 1, &ac, &av), 0);
    EXPECT_EQ(show_atoms(ac, av), "5");
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getlong(x, gensym("l")), 7);   // the live value still changes
    EXPECT_EQ(object_attr_attr_getlong(x, gensym("l"), gensym("frozen")), 1);

    // Another object of the class is not frozen.
    EXPECT_EQ(object_attr_attr_getlong(y, gensym("l"), gensym("frozen")), 0);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_attr_getvalueof_frozen(y, gensym("l"), 1, &ac, &av), -1);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof_frozen(y, gensym("l"), 0, &ac, &av), 0);
    EXPECT_EQ(show_atoms(ac, av), "6");
    sysmem_freeptr(av);
    // Unfreezing what was never frozen is an error, not a silent success.
    EXPECT_EQ(object_attr_freeze(y, gensym("l"), 0), -1);

    // Thawed: the frozen-only read fails, the plain one gives the live value.
    ASSERT_EQ(object_attr_freeze(x, gensym("l"), 0), 0);
    ac = 0;
    av = nullptr;
    EXPECT_EQ(object_attr_getvalueof_frozen(x, gensym("l"), 1, &ac, &av), -1);
    ac = 0;
    av = nullptr;
    ASSERT_EQ(object_attr_getvalueof_frozen(x, gensym("l"), 0, &ac, &av), 0);
    EXPECT_EQ(show_atoms(ac, av), "7");
    sysmem_freeptr(av);
    object_free(y);
}

// The disabled mark is kept for one pair of object and attribute: marking "l" of x must leave "f"
// of x and "l" of y alone.
TEST_F(Attr, DisabledIsPerObject) {
    t_thing* y = new_thing();
    EXPECT_EQ(object_attr_getdisabled(x, gensym("l")), 0);
    ASSERT_EQ(object_attr_setdisabled(x, gensym("l"), 1), 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("l")), 1);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("f")), 0);
    EXPECT_EQ(object_attr_getdisabled(y, gensym("l")), 0);
    ASSERT_EQ(object_attr_setdisabled(x, gensym("l"), 0), 0);
    EXPECT_EQ(object_attr_getdisabled(x, gensym("l")), 0);
    object_free(y);
}

TEST_F(Attr, TouchedMarks) {
    // Gives a known start, whatever marks making the object may have left.
    object_attr_cleartouched(x);
    EXPECT_EQ(object_attr_touched(x, gensym("f")), 0);
    set_text(x, "f", "1");
    EXPECT_EQ(object_attr_touched(x, gensym("f")), 1);
    EXPECT_EQ(object_attr_touched(x, gensym("c")), 0);
    // Touching sets the mark with no new value, just as setting does.
    object_attr_touch(x, gensym("c"));
    EXPECT_EQ(object_attr_touched(x, gensym("c")), 1);
    object_attr_cleartouched(x);
    EXPECT_EQ(object_attr_touched(x, gensym("f")), 0);

    // Marks belong to one object, though the attribute belongs to the class.
    t_thing* y = new_thing();
    set_text(y, "f", "2");
    EXPECT_EQ(object_attr_touched(y, gensym("f")), 1);
    EXPECT_EQ(object_attr_touched(x, gensym("f")), 0);
    object_free(y);
}

TEST_F(Attr, ArgumentOffsetAndProcessing) {
    // The index is that of the first atom that begins with "@", or the number of atoms if there is
    // none. "1 foo @a 2 @b" gives 2, the place of "@a", and "a@ b" also gives 2, because an "@" at
    // the end of a word does not count.
    struct Offset {
        const char* text;
        long index;
    } offsets[] = {{"", 0}, {"1 2", 2}, {"@a 1", 0}, {"1 foo @a 2 @b", 2}, {"a@ b", 2}};
    for (const Offset& o : offsets) {
        auto v = parse_atoms(o.text);
        EXPECT_EQ(attr_args_offset((short)v.size(), v.empty() ? nullptr : v.data()), o.index) << o.text;
    }

    // The atoms before the first "@" word are passed over, so "1 2 @arr 4 5 6" sets arr alone. An
    // unknown or read-only name posts an error and the names after it are still processed:
    // "@nosuch 4 @l 9" leaves l at 9. A name with no value changes nothing and posts nothing.
    struct Case {
        const char* args;
        const char* l;
        const char* f;
        const char* arr;
        std::vector<std::string> errors;
    } cases[] = {
        {"@l 3 @f 2.5", "3", "2.5f", "", {}},
        {"1 2 @arr 4 5 6", "0", "0f", "4f 5f 6f", {}},
        {"@nosuch 4 @l 9", "9", "0f", "", {"\"nosuch\" is not a valid attribute argument"}},
        {"@ro 5 @f 1", "0", "1f", "", {"\"ro\" is not a valid attribute argument"}},
        {"@l", "0", "0f", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A new object for each row, because the expected texts include the untouched zeros and
        // the empty array.
        t_thing* y = new_thing();
        keltest::PostCapture cap;
        auto v = parse_atoms(c.args);
        attr_args_process(y, (short)v.size(), v.data());
        EXPECT_EQ(value_of(y, "l"), c.l);
        EXPECT_EQ(value_of(y, "f"), c.f);
        EXPECT_EQ(value_of(y, "arr"), c.arr);
        // Checked for every row: arguments may not write a read-only attribute, although code can.
        EXPECT_EQ(y->ro, 0);
        EXPECT_EQ(cap.texts(POST_KIND_ERROR), c.errors);
        for (auto& line : cap.lines())
            if (line.kind == POST_KIND_ERROR) { EXPECT_EQ(line.object, &y->ob); }   // shown with the class name
        object_free(y);
    }
}

TEST_F(Attr, AttributeLock) {
    // Unlocking a lock that is not held answers -1.
    EXPECT_EQ(object_attr_unlock(x), -1);
    EXPECT_EQ(object_attr_lock(x), 0);
    EXPECT_EQ(object_attr_lock(x), 0);   // the same thread may take it again
    // Locks are counted: two were taken, so two unlocks must succeed.
    EXPECT_EQ(object_attr_unlock(x), 0);
    EXPECT_EQ(object_attr_unlock(x), 0);
}

// An attribute with these accessors still accepts a set without error but keeps nothing. Its
// getter turns down even the caller's own array: the count goes from 3 to 0 and the pointer to
// null.
TEST_F(Attr, ObsoleteAccessorsKeepNothing) {
    t_attr* a = attribute_new("old", gensym("long"), 0, (method)object_attr_obsolete_getter,
                              (method)object_attr_obsolete_setter);
    ASSERT_EQ(object_addattr(x, a), 0);
    EXPECT_EQ(set_text(x, "old", "5"), 0);
    long ac = 3;
    t_atom mine[3];
    t_atom* av = mine;
    EXPECT_EQ(object_attr_getvalueof(x, gensym("old"), &ac, &av), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
}

// A box-like holder: its attributes are those of the object it holds.
struct t_holder {
    t_object ob;
    t_object* held;
};
t_class* s_holder = nullptr;
// Stands in for the hook that tells what a box holds. It is asked about objects of other classes
// too, so the class is compared before the cast; anything but a holder gives null, as does a call
// before the holder class exists.
t_object* held_of(t_object* x) {
    return s_holder && object_class(x) == s_holder ? reinterpret_cast<t_holder*>(x)->held : nullptr;
}

TEST_F(Attr, ABoxWithoutTheAttributeAsksTheObjectItHolds) {
    if (!s_holder) {
        s_holder = class_new("attrtest_holder", (method)nullptr, (method)nullptr, (long)sizeof(t_holder), (method)nullptr, 0);
        class_register(gensym("nobox"), s_holder);
    }
    // The hooks are shared by the whole program, so the earlier one is kept and put back at the
    // end; otherwise the tests that follow would run with held_of.
    auto previous = kel_hooks()->box_heldobject;
    kel_hooks()->box_heldobject = held_of;
    auto* box = static_cast<t_holder*>(object_alloc(s_holder));
    box->held = &x->ob;

    // The holder class has no attributes, so "l" is found on the held object and the value lands
    // in x.
    EXPECT_EQ(object_attr_setlong(box, gensym("l"), 12), 0);
    EXPECT_EQ(x->l, 12);
    EXPECT_EQ(value_of(box, "l"), "12");
    // A name that neither the box nor its object has still fails, so asking further does not hide
    // a missing attribute.
    EXPECT_EQ(object_attr_setlong(box, gensym("nosuchattr"), 1), -1);
    auto v = parse_atoms("@f 0.5 @l 3");
    attr_args_process(box, (short)v.size(), v.data());
    EXPECT_EQ(x->f, 0.5);
    EXPECT_EQ(x->l, 3);
    ASSERT_EQ(object_attr_setdisabled(x, gensym("f"), 1), 0);
    EXPECT_EQ(object_attr_getdisabled(box, gensym("f")), 1);   // the box has no table of its own

    // Cut before the box is freed, so that nothing done while freeing it can reach x through the
    // hook; x is freed by the fixture.
    box->held = nullptr;
    object_free(box);
    kel_hooks()->box_heldobject = previous;
}

// The added 1000 shows that this function did the store, and the 7, which is no ordinary result,
// shows that its return value is passed on unchanged.
t_kel_err clip_copy_setter(t_thing* x, t_attr* a, long ac, t_atom* av) {
    x->clipped = ac ? atom_getlong(av) + 1000 : -1;
    return 7;
}

TEST_F(Attr, WrappedSettersSeeFilteredValues) {
    t_attr* clip = object_attr_get(x, gensym("clipped"));
    t_atom a[2];
    atom_setlong(a, 99);
    atom_setlong(a + 1, -5);
    // The first atom, 99, is clipped to 10 before the setter sees it, and the setter adds 1000,
    // giving 1010.
    EXPECT_EQ(attr_filterset_wrap_method(&x->ob, clip, 2, a, (method)clip_copy_setter), 7);
    EXPECT_EQ(x->clipped, 1010);
    EXPECT_EQ(atom_getlong(a), 99);   // on a copy
    t_attr* plain = object_attr_get(x, gensym("l"));
    // With no filter on the attribute there is nothing to wrap, and the answer is -2, the same as
    // for a null attribute.
    EXPECT_EQ(attr_filterset_wrap_method(&x->ob, plain, 1, a, (method)clip_copy_setter), -2);
    EXPECT_EQ(attr_filterset_wrap_method(&x->ob, nullptr, 1, a, (method)clip_copy_setter), -2);
}

TEST_F(Attr, ACloneHasItsOwnFilterAndAttributeAttributes) {
    t_attr* src = attr_offset_new("cl", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_thing, clipped));
    attr_addfilterset_clip(src, 1, 1, 0, 5);
    object_addattr_parse(src, "label", gensym("symbol"), 0, "Source");
    t_attr* copy = attr_offset_new("cl", gensym("long"), 0, nullptr, nullptr, (long)offsetof(t_thing, clipped));
    // The filter and the label must be on the source before this call, since the checks below look
    // for both in the copy.
    attr_object_clone(src, copy);
    ASSERT_NE(copy->filter, nullptr);
    // Sharing one filter would leave the copy with a dangling pointer once the source is freed.
    EXPECT_NE(copy->filter, src->filter);
    EXPECT_EQ(object_attr_getsym(copy, gensym("label")), gensym("Source"));
    object_attr_setsym(copy, gensym("label"), gensym("Copy"));
    EXPECT_EQ(object_attr_getsym(src, gensym("label")), gensym("Source"));
    object_free(src);   // the copy keeps working without the source's filter
    ASSERT_EQ(object_addattr(x, copy), 0);
    set_text(x, "cl", "50");
    // The copy writes to the same field as the class's "clipped", whose limit is 10. A result of 5
    // therefore shows that the cloned filter did the clipping.
    EXPECT_EQ(x->clipped, 5);
}

TEST_F(Attr, AccessorsCanBeReplacedByMessage) {
    t_attr* a = attribute_new("swappable", gensym("long"), 0, nullptr, nullptr);
    ASSERT_EQ(object_addattr(x, a), 0);
    // Kept for comparison, so that restoring the default can be checked by address.
    method original = a->set;
    // While custom_set is in place a set goes to the object's field, 2 times 100, and not to the
    // value stored in the attribute.
    object_method_imp(a, gensym("setmethod"), gensym("set"), (void*)custom_set, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    set_text(x, "swappable", "2");
    EXPECT_EQ(x->custom, 200);
    object_method_imp(a, gensym("setmethod"), gensym("set"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
    EXPECT_EQ(a->set, original);   // null restores the default
    set_text(x, "swappable", "4");
    // With its default setter back, the attribute stores the value in its own record again.
    EXPECT_EQ(value_of(x, "swappable"), "4");
}

} // namespace

// Objects' own attributes live in a table by address: thousands of objects made and freed
// in a scrambled order keep their own values, and a freed object's record goes with it.
TEST_F(Attr, ManyObjectsKeepTheirOwnAttributesThroughFreesInAnyOrder) {
    constexpr int kCount = 6000;
    std::vector<t_thing*> things;
    for (int i = 0; i < kCount; ++i) {
        things.push_back(new_thing());
        // Each object gets its own number as value, so a lookup that lands on another object's
        // record shows up as a wrong number and not merely as a missing one.
        ASSERT_EQ(object_addattr_parse(things.back(), "mine", gensym("long"), 0, std::to_string(i).c_str()), 0);
    }
    // Free two of every three, in an order that jumps about the table.
    std::vector<int> order;
    // Leaves out the multiples of three, so 4000 of the 6000 objects are freed and 2000 stay.
    for (int i = 0; i < kCount; ++i)
        if (i % 3) order.push_back(i);
    // A fixed shuffle, the same on every run: with 4000 entries, place 1 is swapped with 7919 %
    // 4000 = 3919, and so on. It uses swaps alone, so each index stays in the list exactly once
    // and no object is freed twice.
    for (size_t k = 0; k < order.size(); ++k) std::swap(order[k], order[(k * 7919) % order.size()]);
    for (int i : order) {
        object_free(things[i]);
        things[i] = nullptr;
    }
    // The survivors are looked up with the gaps in place, which catches a removal that breaks the
    // search for records stored near the removed one.
    for (int i = 0; i < kCount; i += 3) ASSERT_EQ(value_of(things[i], "mine"), std::to_string(i)) << i;
    // New objects (often at the freed addresses) start without the old ones' attributes.
    std::vector<t_thing*> fresh;
    for (int i = 0; i < 200; ++i) {
        // Kept alive until all are made, so that the 200 have different addresses and reach many
        // of the freed places and not the same one again and again.
        fresh.push_back(new_thing());
        EXPECT_EQ(value_of(fresh.back(), "mine"), "<none>");
    }
    for (t_thing* t : fresh) object_free(t);
    // Reads the survivors once more, now that objects have also been made and freed in the gaps,
    // and frees each after its check, so the later reads happen while the table is emptying.
    for (int i = 0; i < kCount; i += 3) {
        ASSERT_EQ(value_of(things[i], "mine"), std::to_string(i)) << i;
        object_free(things[i]);
    }
}
