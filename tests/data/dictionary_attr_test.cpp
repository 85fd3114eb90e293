/*
 * Follows attribute values between "@name value" text, dictionaries and the fields of an object,
 * using one small test class. Text is parsed to atoms, the atoms become dictionary entries, and
 * the entries are then set on an object or matched to an attribute by kind. The class and its
 * prototype are shared by the tests in this program, so a value added to the prototype stays
 * there. Custom setters log the order of their calls in a global list, which the fixture empties
 * before each test.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "kernel/kel_attr.h"

namespace {

// The object header has to be the first member, because pointers are cast between t_object and
// this type. The attributes find their fields by offset.
struct Thing {
    t_object ob;
    t_atom_long size;
    t_symbol* label;
    t_symbol* style;
    double rect[4];
    t_atom_long on;
    double color[4];
};

// Names in the order their setters ran. Attributes registered without record_set, such as on and
// color, do not show up here.
std::vector<std::string> g_set_order;

// A custom setter has to store the value itself. It does so for size, label and style; rect is
// only logged. The ac test keeps an empty value from being read.
t_kel_err record_set(t_object* x, t_attr* a, long ac, t_atom* av) {
    g_set_order.push_back(a->name->s_name);
    Thing* t = (Thing*)x;
    if (a->name == gensym("size") && ac) t->size = atom_getlong(av);
    if (a->name == gensym("label") && ac) t->label = atom_getsym(av);
    if (a->name == gensym("style") && ac) t->style = atom_getsym(av);
    return 0;
}

// The static initialiser runs once, so the class is created and registered a single time however
// many tests ask for it, with obex_init ahead of class_new.
t_class* thing_class() {
    static t_class* c = [] {
        obex_init();
        t_class* k = class_new("kel_test_thing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
        class_addattr(k, attr_offset_new("size", gensym("long"), 0, nullptr, (method)(void*)record_set,
                                         offsetof(Thing, size)));
        class_addattr(k, attr_offset_new("label", gensym("symbol"), 0, nullptr, (method)(void*)record_set,
                                         offsetof(Thing, label)));
        class_addattr(k, attr_offset_new("style", gensym("symbol"), 0, nullptr, (method)(void*)record_set,
                                         offsetof(Thing, style)));
        class_addattr(k, attr_offset_array_new("rect", gensym("float64"), 4, ATTR_FLAGS_BOX, nullptr,
                                               (method)(void*)record_set, 0, offsetof(Thing, rect)));
        class_addattr(k, attr_offset_new("on", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, on)));
        // The onoff and rgba styles narrow what dictionary_applyattributes accepts: 0 or 1 here,
        // and four fractions for color below.
        class_attr_addattr_parse(k, "on", "style", gensym("symbol"), 0, "onoff");
        class_addattr(k, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                               offsetof(Thing, color)));
        class_attr_addattr_parse(k, "color", "style", gensym("symbol"), 0, "rgba");
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct DictionaryAttrTest : ::testing::Test {
    void SetUp() override {
        obex_init();
        g_set_order.clear();
    }
};

// text_toatoms allocates the array, which is copied into the vector and freed here, so callers
// have nothing to release.
std::vector<t_atom> parse(const char* text) {
    long ac = 0;
    t_atom* av = nullptr;
    text_toatoms(text, &ac, &av);
    std::vector<t_atom> out(av, av + ac);
    sysmem_freeptr(av);
    return out;
}

}  // namespace

TEST_F(DictionaryAttrTest, ArgumentsBecomeEntries) {
    auto atoms = parse("plain 3 @size 12 @empty @label hello @rect 1 2 3 4");
    t_dictionary* d = dictionary_new();
    attr_args_dictionary(d, (short)atoms.size(), atoms.data());
    long n = 0;
    t_symbol** keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    // The words before the first @ are dropped and @empty has no value to store, which leaves
    // three entries. This has to be an ASSERT because the keys are indexed next.
    ASSERT_EQ(n, 3);
    EXPECT_EQ(keys[0], gensym("size"));
    EXPECT_EQ(keys[1], gensym("label"));
    EXPECT_EQ(keys[2], gensym("rect"));
    dictionary_freekeys(d, n, keys);
    // Four values are stored as an atom array, a single value as a plain atom.
    EXPECT_TRUE(dictionary_entryisatomarray(d, gensym("rect")));
    EXPECT_FALSE(dictionary_entryisatomarray(d, gensym("size")));
    attr_args_dictionary(d, 0, nullptr);   // nothing to do
    EXPECT_EQ(dictionary_getentrycount(d), 3);
    object_free(d);
}

TEST_F(DictionaryAttrTest, ProcessAppliesStyleFirstAndSkipsBoxAttributes) {
    Thing* x = (Thing*)object_alloc(thing_class());
    auto atoms = parse("@label late @rect 1 2 3 4 @unknown 5 @style bold @size 7");
    t_dictionary* d = dictionary_new();
    attr_args_dictionary(d, (short)atoms.size(), atoms.data());
    attr_dictionary_process(x, d);
    // Style comes fourth in the text but is set first; the rest follow in dictionary order. rect
    // is missing because of its box flag, since its setter would have logged it, and the unknown
    // name is ignored.
    EXPECT_EQ(g_set_order, (std::vector<std::string>{"style", "label", "size"}));
    EXPECT_EQ(x->size, 7);
    EXPECT_EQ(x->label, gensym("late"));
    EXPECT_EQ(x->style, gensym("bold"));

    t_atom first;
    atom_setobj(&first, d);
    // The very dictionary held by the atom comes back and not a copy, so it is freed just once.
    EXPECT_EQ(object_dictionaryarg(1, &first), d);
    t_atom other;
    atom_setlong(&other, 1);
    EXPECT_EQ(object_dictionaryarg(1, &other), nullptr);
    EXPECT_EQ(object_dictionaryarg(0, nullptr), nullptr);
    object_free(d);
    object_free(x);
}

TEST_F(DictionaryAttrTest, AttributeValuesInAndOutWithThePrototypeAsFallback) {
    Thing* x = (Thing*)object_alloc(thing_class());
    x->size = 42;
    t_dictionary* d = dictionary_new();
    EXPECT_EQ(dictionary_appendattribute(d, gensym("saved"), gensym("size"), (t_object*)x), 0);
    EXPECT_EQ(dictionary_appendattribute(d, gensym("bad"), gensym("nosuch"), (t_object*)x), -1);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(d, gensym("saved"), &v), 0);
    EXPECT_EQ(v, 42);

    t_dictionary* proto = dictionary_prototypefromclass(thing_class());
    ASSERT_NE(proto, nullptr);
    // A repeated call gives the same dictionary. It is not the test's to free, and the entry
    // appended below changes it for later users of the class.
    EXPECT_EQ(dictionary_prototypefromclass(thing_class()), proto);
    EXPECT_EQ(dictionary_prototypefromclass(nullptr), nullptr);
    dictionary_appendsym(proto, gensym("label"), gensym("default label"));

    // From the dictionary when it has the key, else from the prototype.
    EXPECT_EQ(dictionary_getattribute(d, gensym("saved"), gensym("size"), (t_object*)x), 0);
    EXPECT_EQ(dictionary_getattribute(d, gensym("label"), gensym("label"), (t_object*)x), 0);
    EXPECT_EQ(x->label, gensym("default label"));
    EXPECT_EQ(dictionary_getattribute(nullptr, gensym("label"), gensym("label"), (t_object*)x), 0);
    // The key has no value in the dictionary or the prototype, so nothing is set.
    EXPECT_EQ(dictionary_getattribute(d, gensym("absent"), gensym("size"), (t_object*)x), -1);
    EXPECT_EQ(dictionary_getattribute(d, gensym("saved"), gensym("size"), nullptr), -1);

    t_dictionary* fresh = dictionary_new();
    dictionary_appendsym(fresh, gensym("label"), gensym("mine"));
    EXPECT_EQ(dictionary_copyunique_defaults(fresh, thing_class()), 0);
    t_symbol* s = nullptr;
    dictionary_getsym(fresh, gensym("label"), &s);
    EXPECT_EQ(s, gensym("mine"));   // its own value is kept
    object_free(fresh);
    object_free(d);
    object_free(x);
}

TEST_F(DictionaryAttrTest, ApplyPastesTheFirstValueThatFits) {
    Thing* x = (Thing*)object_alloc(thing_class());
    // Gives color a known value first. The temporary vector lives until the end of the full
    // expression, so its data is valid during the call.
    object_attr_setvalueof(x, gensym("color"), 4, parse("0. 0. 0. 1.").data());
    // The rows share one object and depend on their order: 2.5 is cut to 2 for size, and the next
    // row expects that 2 to survive when nothing fits. A pair does not fit a single number, 7 is
    // passed over for the onoff attribute, and the box values are too large for a colour.
    struct Case {
        const char* name;
        const char* entries;   // attribute text of the pasted dictionary
        const char* attr;
        t_kel_err result;
        const char* value;     // the attribute's text afterwards
    } cases[] = {
        {"exact key", "@size 3 @label pasted", "label", 0, "pasted"},
        {"same kinds", "@width 12 @title hello", "label", 0, "hello"},
        {"int and float mix", "@title x @other 2.5", "size", 0, "2"},
        {"nothing fits", "@pair 1 2 @title y", "size", -1, "2"},
        {"onoff takes 0 or 1", "@level 7 @flag 1", "on", 0, "1"},
        {"rgba takes four fractions", "@box 10 20 30 40 @tint 0.5 0.25 1. 1.", "color", 0, "0.5 0.25 1. 1."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_dictionary* d = dictionary_sprintf("%s", c.entries);
        EXPECT_EQ(dictionary_applyattributes(d, (t_object*)x, gensym(c.attr)), c.result);
        long ac = 0;
        t_atom* av = nullptr;
        // Starting from a null pointer, the value arrives in new memory, which is freed at the end
        // of each round along with its text.
        object_attr_getvalueof(x, gensym(c.attr), &ac, &av);
        char* text = nullptr;
        long size = 0;
        atom_gettext(ac, av, &size, &text, 0);
        EXPECT_STREQ(text, c.value);
        sysmem_freeptr(text);
        sysmem_freeptr(av);
        object_free(d);
    }
    EXPECT_EQ(dictionary_applyattributes(nullptr, (t_object*)x, gensym("size")), -1);
    object_free(x);
}
