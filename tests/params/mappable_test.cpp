// Mappable classes: their range attributes, class defaults and overrides.
#include "param_env.h"

#include "tests/support/atom_text.h"

// The C linkage has to match the definition, or the name will not resolve at link time.
extern "C" long kparam_c_header_check(void);

using namespace kparam;

namespace {

// All six test classes share this layout. The object header has to stay the first member because
// pointers are cast freely between Led and t_object. lo, hi and size are exposed as attributes by
// offset, while value is reached through led_get and led_set.
struct Led {
    t_object ob;
    t_atom_long value;
    double lo, hi;
    t_atom_long size;
};

void* led_get(Led* x, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc(ac, av, &alloc);
    atom_setlong(*av, x->value);
    return nullptr;
}
// An empty list leaves the value as it was, and atoms after the first are ignored.
void* led_set(Led* x, long ac, t_atom* av) {
    if (ac) x->value = atom_getlong(av);
    return nullptr;
}

// Neither a constructor nor a free method is given, so instances come from object_alloc in the
// fixture, which also has to do the parameter clean-up itself. Each attribute's type name has to
// match its field, because access goes straight to the offset: float64 for the doubles, long for
// the count.
t_class* make_class(const char* name, bool value_methods) {
    t_class* c = class_new(name, (method)nullptr, (method)nullptr, (long)sizeof(Led), nullptr, 0);
    if (value_methods) {
        class_addmethod(c, (method)led_get, "getvalueof", A_CANT, 0);
        class_addmethod(c, (method)led_set, "setvalueof", A_CANT, 0);
    }
    class_addattr(c, attr_offset_new("lo", gensym("float64"), 0, nullptr, nullptr, offsetof(Led, lo)));
    class_addattr(c, attr_offset_new("hi", gensym("float64"), 0, nullptr, nullptr, offsetof(Led, hi)));
    class_addattr(c, attr_offset_new("itemcount", gensym("long"), 0, nullptr, nullptr, offsetof(Led, size)));
    class_register(gensym("box"), c);
    return c;
}

struct Classes {
    t_class *led, *menu, *bank, *range, *slider, *plain;
};

// The static is filled by the first call and shared by every later test, so each class is made and
// given its record once. init() has to come first, since making classes and symbols needs a
// running kernel.
const Classes& classes() {
    static Classes c = [] {
        init();
        Classes k;
        k.led = make_class("kparam_led", true);
        t_parameter_mappable_info led = {2, 0, 0, 0, 0, 0, 0, 0, 0};
        class_parameter_mappable(k.led, &led);
        k.menu = make_class("kparam_menu", true);
        // The second member is 2 here and in the bank record, and goes with a single attribute
        // holding a count. A count of 3 gives the items 0 1 2.
        t_parameter_mappable_info menu = {3, 2, gensym("itemcount"), (void*)1, 0, 0, 0, 0, 0};
        class_parameter_mappable(k.menu, &menu);
        k.bank = make_class("kparam_bank", true);
        t_parameter_mappable_info bank = {6, 2, gensym("itemcount"), (void*)0, 0, 0, 0, 0, 0};
        class_parameter_mappable(k.bank, &bank);
        k.range = make_class("kparam_range", true);
        // With 1 as the second member, two attributes are named instead, one for each end of the
        // range.
        t_parameter_mappable_info range = {4 | 0x10, 1, gensym("lo"), gensym("hi"), 0, 0, 0, 0, 0};
        class_parameter_mappable(k.range, &range);
        k.slider = make_class("kparam_slider", true);
        t_parameter_mappable_info slider = {5, 0, 0, 0, 0, 0, 0, 0, 0};
        class_parameter_mappable(k.slider, &slider);
        k.plain = make_class("kparam_plain", false);
        // This record equals the led one, so the missing value methods alone explain why this
        // class gets no range attributes.
        t_parameter_mappable_info plain = {2, 0, 0, 0, 0, 0, 0, 0, 0};
        class_parameter_mappable(k.plain, &plain);
        return k;
    }();
    return c;
}

struct Mappable : ::testing::Test {
    // The count is written to the field directly, not through the attribute, so it is already in
    // place when a test switches parameter mode on.
    t_object* make(t_class* c, t_atom_long size = 0) {
        auto* x = (Led*)object_alloc(c);
        x->size = size;
        made.push_back((t_object*)x);
        return (t_object*)x;
    }
    // The parameter part goes first because it still needs the live object, and these classes have
    // no free method that would do it.
    void TearDown() override {
        for (t_object* x : made) {
            object_parameter_free(x);
            object_free(x);   // takes its description along
        }
    }
    std::vector<t_object*> made;
};

TEST_F(Mappable, ClassesGetRangeAttributesAndDefaults) {
    const Classes& k = classes();
    EXPECT_EQ(class_attr_get(k.plain, gensym("##parameter_minmax##")), nullptr);
    EXPECT_EQ(class_attr_get(k.plain, gensym("##parameter_hasminmax##")), nullptr);
    ASSERT_NE(class_attr_get(k.led, gensym("##parameter_minmax##")), nullptr);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(class_parameter_getinfo(k.slider, PARAM_INFO_MMAX, &ac, &av), 0);
    EXPECT_EQ(atom_getfloat(av), 255);
    sysmem_freeptr(av);
    // The pointer still holds freed memory here, so it is cleared before the next call receives
    // it.
    av = nullptr;
    ASSERT_EQ(class_parameter_getinfo(k.led, PARAM_INFO_TYPE, &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), PARAM_TYPE_ENUM);
    sysmem_freeptr(av);
    av = nullptr;
    EXPECT_EQ(class_parameter_getinfo(k.bank, PARAM_INFO_MMAX, &ac, &av), -1);   // kind 6 writes no range
    EXPECT_EQ(class_attr_attr_getvalueof(k.led, gensym("##parameter_minmax##"), gensym("readonly"), &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), 1);
    sysmem_freeptr(av);
    // A second record for the same class changes nothing.
    t_parameter_mappable_info again = {5, 0, 0, 0, 0, 0, 0, 0, 0};
    class_parameter_mappable(k.led, &again);
    av = nullptr;
    ASSERT_EQ(class_parameter_getinfo(k.led, PARAM_INFO_TYPE, &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), PARAM_TYPE_ENUM);
    sysmem_freeptr(av);
}

// The same call is made before and after parameter mode is switched on, showing that the items
// depend on the description and not just on the class.
TEST_F(Mappable, OnOffItemsForAToggle) {
    t_object* x = make(classes().led);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_parameter_range_from_minmax(x, PARAM_TYPE_ENUM, &ac, &av), -1);   // no description yet
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get(d, "parameter_type"), "2");
    EXPECT_EQ(get(d, "parameter_enum"), "off on");
    ASSERT_EQ(object_parameter_range_from_minmax(x, PARAM_TYPE_ENUM, &ac, &av), 0);
    EXPECT_EQ(keltest::show_atoms(ac, av), "off on");
    sysmem_freeptr(av);
}

TEST_F(Mappable, SizeOverrideSetsTheRange) {
    t_object* menu = make(classes().menu, 3);
    object_attr_setlong(menu, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(menu);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get(d, "parameter_enum"), "0 1 2");
    // This goes through the attribute, so the description follows the new count. The pointer d is
    // not fetched again: the same description is updated in place.
    object_attr_setlong(menu, gensym("itemcount"), 5);
    EXPECT_EQ(((Led*)menu)->size, 5);
    EXPECT_EQ(get(d, "parameter_enum"), "0 1 2 3 4");
    // The maximum is the count less one, so 5 items give 0 to 4.
    EXPECT_EQ(get(menu, "##parameter_minmax##"), "0f 4f");

    t_object* bank = make(classes().bank, 2);
    object_attr_setlong(bank, gensym("parameter_enable"), 1);
    t_object* b = object_parameter_getparameter(bank);
    ASSERT_NE(b, nullptr);
    set(b, "parameter_type", "1");
    object_attr_setlong(bank, gensym("itemcount"), 5);
    EXPECT_EQ(get(b, "parameter_range"), "0 4");
    // The writable range attribute sets the size through the override.
    set(b, "parameter_range", "0 7");
    // The override works backwards too: a range of 0 to 7 holds 7 + 1 = 8 values, so the count
    // becomes 8.
    EXPECT_EQ(((Led*)bank)->size, 8);
    EXPECT_EQ(get(b, "parameter_range"), "0 7");
}

TEST_F(Mappable, MinimumAndMaximumOverrides) {
    t_object* x = make(classes().range);
    std::vector<t_atom> two = keltest::parse_atoms("3. 9.");
    // The setter answers -1 although both values arrive in lo and hi, as the next checks show. The
    // result therefore cannot be read as "nothing changed".
    EXPECT_EQ(object_attr_setvalueof(x, gensym("##parameter_minmax##"), 2, two.data()), -1);
    EXPECT_EQ(((Led*)x)->lo, 3);
    EXPECT_EQ(((Led*)x)->hi, 9);
    EXPECT_EQ(get(x, "##parameter_minmax##"), "3f 9f");
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    ASSERT_NE(d, nullptr);
    // The range comes from the values lo and hi held before parameter mode was switched on.
    EXPECT_EQ(get(d, "parameter_range"), "3 9");
    // The class attributes keep the parameter's range up to date.
    object_attr_setfloat(x, gensym("hi"), 20);
    EXPECT_EQ(((Led*)x)->hi, 20);
    EXPECT_EQ(get(d, "parameter_mmax"), "20f");
    set(d, "parameter_range", "5 15");
    // Writing the range on the description travels back into the object's own fields.
    EXPECT_EQ(((Led*)x)->lo, 5);
    EXPECT_EQ(get(d, "parameter_range"), "5 15");
    EXPECT_EQ(object_attr_setvalueof(x, gensym("##parameter_minmax##"), 1, two.data()), -1);
}

TEST_F(Mappable, SavedAttributesReachTheParameterInAnyOrder) {
    // Parameter mode is switched on before the other attributes: the annotation lives
    // in the description, which exists only then.
    t_object* x = make(classes().range);
    t_dictionary* d = dictionary_new();
    // The annotation is put in before parameter_enable on purpose; applied strictly in this order,
    // it would find no description to live in.
    dictionary_appendsym(d, gensym("annotation_name"), gensym("Cutoff knob"));
    dictionary_appendfloat(d, gensym("lo"), 10);
    dictionary_appendlong(d, gensym("parameter_enable"), 1);
    attr_dictionary_process(x, d);
    object_free(d);
    t_object* desc = object_parameter_getparameter(x);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(get(desc, "parameter_annotation_name"), "Cutoff knob");
    EXPECT_EQ(get(x, "annotation_name"), "Cutoff knob");
}

TEST(Header, CompilesFromC) {
    init();
    // The sum comes to 40, and the C side has to return the same number.
    EXPECT_EQ(kparam_c_header_check(), 1 - 1 + 39 + 2 - 1);
}

} // namespace
