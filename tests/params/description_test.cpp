// Parameter descriptions: defaults and the setters that keep settings consistent.
#include "param_env.h"

using namespace kparam;

namespace {

// Each test gets an owner and a description of its own, so settings made in one test cannot leak
// into the next.
struct Description : ::testing::Test {
    void SetUp() override {
        init();
        x.owner = new_owner();
        x.desc = param_object_new(x.owner);
        ASSERT_NE(x.desc, nullptr);
    }
    std::string g(const char* name) { return get(x.desc, name); }
    Desc x;
};

TEST_F(Description, NewDescriptionDefaults) {
    // Values are compared as text, where a float carries an "f" and an integer does not. The table
    // therefore fixes the atom type of each default as well as its number.
    const struct { const char* name; const char* value; } defaults[] = {
        {"parameter_type", "0"},         {"parameter_range", "0f 127f"},   {"parameter_lmin", "0f"},
        {"parameter_lmax", "127f"},      {"parameter_modrange", "0f 127f"}, {"parameter_unitstyle", "10"},
        {"parameter_exponent", "1f"},    {"parameter_speedlim", "1f"},      {"parameter_index", "-1"},
        {"parameter_type_enable", "1"},  {"parameter_invisible", "0"},      {"parameter_order", "0"},
        {"parameter_longname", ""},      {"parameter_steps", "0"},          {"parameter_modmode", "0"},
        {"parameter_bogus", "0"},        {"parameter_mapping_index", "0"},  {"parameter_initial", ""},
    };
    for (auto& c : defaults) EXPECT_EQ(g(c.name), c.value) << c.name;
    // A description needs an owner: without one none is made.
    EXPECT_EQ(param_object_new(nullptr), nullptr);
}

TEST_F(Description, TypeIsClampedAndRulesTheRange) {
    // Types run from 0 to 4 and values outside go to the nearest end, so 7 becomes 4 and -3
    // becomes 0. The list ends on type 1 because the integer range checks below need that type.
    const struct { const char* set; const char* type; } types[] = {{"7", "4"}, {"-3", "0"}, {"2", "2"}, {"1", "1"}};
    for (auto& c : types) {
        set(x.desc, "parameter_type", c.set);
        EXPECT_EQ(g("parameter_type"), c.type) << c.set;
    }
    // Integer: at most 255 wide.
    set(x.desc, "parameter_range", "0 1000");
    // The minimum stays and the maximum gives way: 0 to 1000 is cut to 0 to 0 + 255.
    EXPECT_EQ(g("parameter_range"), "0 255");
    set(x.desc, "parameter_range", "0 10");
    set(x.desc, "parameter_mmax", "500.");
    EXPECT_EQ(g("parameter_mmax"), "255f");
    set(x.desc, "parameter_mmin", "-400.");
    // The maximum is 255 by now, so the lowest minimum allowed is 255 - 255 = 0, and -400 ends
    // there.
    EXPECT_EQ(g("parameter_mmin"), "0f");   // never more than 255 below the maximum
    // Float: either order.
    set(x.desc, "parameter_type", "0");
    set(x.desc, "parameter_range", "5 1");
    EXPECT_EQ(g("parameter_range"), "1f 5f");
    EXPECT_EQ(g("parameter_lmin"), "1f");
    set(x.desc, "parameter_range", "a b");   // symbols are refused
    // A refused range leaves the previous one in place.
    EXPECT_EQ(g("parameter_range"), "1f 5f");
    set(x.desc, "parameter_mmin", "low");   // a symbol keeps the minimum
    EXPECT_EQ(g("parameter_mmin"), "1f");
}

TEST_F(Description, ModulationModesPerType) {
    // The type decides which modes are allowed. Type 0 clamps 9 to 4, type 1 turns 2 into 0 but
    // keeps 4, and types 2 and 3 fall back to 0 for the modes tried here.
    const struct { const char* type; const char* set; const char* mode; } modes[] = {
        {"0", "2", "2"}, {"0", "9", "4"}, {"1", "2", "0"}, {"1", "4", "4"}, {"2", "1", "0"}, {"2", "4", "0"}, {"3", "3", "0"},
    };
    // The type has to be set before the mode, because the mode is checked against the type in
    // force at that moment.
    for (auto& c : modes) {
        set(x.desc, "parameter_type", c.type);
        set(x.desc, "parameter_modmode", c.set);
        EXPECT_EQ(g("parameter_modmode"), c.mode) << "type " << c.type << " mode " << c.set;
    }
    set(x.desc, "parameter_type", "0");
    set(x.desc, "parameter_modmode", "1");
    // Choosing mode 1 also sets the modulation value itself, here to 1.
    EXPECT_DOUBLE_EQ(x.d()->modulation_value, 1.0);
    set(x.desc, "parameter_modrange", "9 3");
    // Like the float range, the modulation range accepts its ends in either order and stores the
    // smaller one first.
    EXPECT_EQ(g("parameter_modrange"), "3f 9f");
}

TEST_F(Description, EnumWithoutItemsGetsThemFromTheMaximum) {
    set(x.desc, "parameter_type", "2");
    set(x.desc, "parameter_mmax", "3");
    // A maximum of 3 on an enum without items makes the four items 0, 1, 2 and 3. For this type
    // the range reads as the list of items.
    EXPECT_EQ(g("parameter_enum"), "0 1 2 3");
    EXPECT_EQ(g("parameter_mmin"), "0");
    EXPECT_EQ(g("parameter_mmax"), "3");
    EXPECT_EQ(g("parameter_range"), "0 1 2 3");
    set(x.desc, "parameter_enum", "one two");
    // The maximum follows the items: two of them give the positions 0 and 1, so it drops from 3 to
    // 1.
    EXPECT_EQ(g("parameter_lmax"), "1f");
    EXPECT_EQ(g("parameter_range"), "one two");
    set(x.desc, "parameter_range", "a b c");
    // It works the other way as well: setting the range of an enum replaces its items.
    EXPECT_EQ(g("parameter_enum"), "a b c");
}

TEST_F(Description, VisibilityOfOpaqueTypes) {
    set(x.desc, "parameter_type", "3");
    set(x.desc, "parameter_invisible", "0");
    // Type 3 cannot be 0, so the request is raised to 1, while the 2 set next is accepted as it
    // is.
    EXPECT_EQ(g("parameter_invisible"), "1");
    set(x.desc, "parameter_invisible", "2");
    EXPECT_EQ(g("parameter_invisible"), "2");
    set(x.desc, "parameter_type", "0");
    set(x.desc, "parameter_invisible", "7");
    // Type 0 accepts 0 to 2, and 7 is clamped to 2.
    EXPECT_EQ(g("parameter_invisible"), "2");
    EXPECT_EQ(g("parameter_range"), "0f 127f");
    set(x.desc, "parameter_type", "3");
    long ac = 0;
    t_atom* av = nullptr;
    // Type 3 has no range to report, so the getter fails with -1 where the float type just above
    // still answered 0 to 127.
    EXPECT_EQ(object_attr_getvalueof(x.desc, gensym("parameter_range"), &ac, &av), -1);
    sysmem_freeptr(av);
}

TEST_F(Description, UnitStylesAndUnits) {
    set(x.desc, "parameter_unitstyle", "12");
    // Unit styles run from 0 to 10: 12 comes down to 10, and -1 goes up to 0.
    EXPECT_EQ(g("parameter_unitstyle"), "10");
    set(x.desc, "parameter_unitstyle", "-1");
    EXPECT_EQ(g("parameter_unitstyle"), "0");
    set(x.desc, "parameter_units", "beats per bar");
    EXPECT_EQ(g("parameter_units"), "beats per bar");
    set(x.desc, "parameter_steps", "-4");
    EXPECT_EQ(g("parameter_steps"), "0");
    set(x.desc, "parameter_shortname", "");
    set(x.desc, "parameter_shortname", "cut");
    set(x.desc, "parameter_shortname", "");
    // Once a short name is set, an empty one does not erase it.
    EXPECT_EQ(g("parameter_shortname"), "cut");
}

TEST_F(Description, MappingIndexTakesOnlyIntegers) {
    t_atom a;
    atom_setsym(&a, gensym("x"));
    EXPECT_EQ(object_attr_setvalueof(x.desc, gensym("parameter_mapping_index"), 1, &a), -1);
    // The atom's type counts, not its value: 2.0 is a whole number and is still refused.
    atom_setfloat(&a, 2.0);
    EXPECT_EQ(object_attr_setvalueof(x.desc, gensym("parameter_mapping_index"), 1, &a), -1);
    atom_setlong(&a, 4);
    EXPECT_EQ(object_attr_setvalueof(x.desc, gensym("parameter_mapping_index"), 1, &a), 0);
    EXPECT_EQ(g("parameter_mapping_index"), "4");
    set(x.desc, "parameter_order", "2.5");   // only an integer is an order
    EXPECT_EQ(g("parameter_order"), "0");
}

// Blob atoms are converted into forms the description can keep by itself: a string object becomes
// a symbol and a dictionary becomes a clone. The caller therefore still owns both objects it
// passed in and frees them here.
TEST_F(Description, BlobValuesKeepStorableAtoms) {
    set(x.desc, "parameter_type", "3");
    t_atom av[3];
    atom_setlong(av, 1);
    atom_setobj(av + 1, string_new("text"));
    t_dictionary* dict = dictionary_new();
    dictionary_appendlong(dict, gensym("k"), 5);
    atom_setobj(av + 2, dict);
    param_object_parameter_setblobval(x.d(), 3, av);
    long n = 0;
    t_atom* kept = nullptr;
    atomarray_getatoms(x.d()->blobval, &n, &kept);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getsym(kept + 1), gensym("text"));
    ASSERT_TRUE(atomisdictionary(kept + 2));
    EXPECT_NE(atom_getobj(kept + 2), (void*)dict);   // a clone: the caller keeps its own
    object_free(atom_getobj(av + 1));
    object_free(dict);
    // A number parameter that is automated keeps no blob; "Stored Only" does.
    set(x.desc, "parameter_type", "0");
    // The change to type 3 raised visibility from 0 to 1, and changing back to type 0 does not
    // lower it. It has to be set to 0 by hand before the refusal can be tested.
    EXPECT_EQ(g("parameter_invisible"), "1");
    set(x.desc, "parameter_invisible", "0");
    t_atomarray* before = x.d()->blobval;
    // The count of 1 matters: atoms 1 and 2 still point at the objects freed above, and only the
    // integer in atom 0 may be read. The blob pointer staying the same shows that the value was
    // ignored.
    param_object_parameter_setblobval(x.d(), 1, av);
    EXPECT_EQ(x.d()->blobval, before);
}

TEST_F(Description, AFreedOwnerTakesItsDescriptionAlong) {
    // Also when parameter mode was switched off: the description never outlives its owner.
    object_obex_storeflags(x.owner, gensym("_parameter"), x.desc, OBJ_FLAG_REF);
    // The description is attached to its owner, so that it hears of the owner's end and can go
    // with it.
    object_attach_byptr_register(x.desc, x.owner, gensym("nobox"));
    // A bogus of 1 stands for parameter mode switched off, the state in which the description must
    // still be freed.
    x.d()->bogus = 1;
    t_object* listener = new_listener();
    object_attach_byptr_register(listener, x.desc, gensym("nobox"));
    // Cleared after the listener is attached, so that the list holds just what freeing the owner
    // causes.
    heard().clear();
    object_free(x.owner);
    // Both objects are gone by now. The pointers are cleared so that the fixture's Desc is not
    // left holding freed objects.
    x.owner = nullptr;
    x.desc = nullptr;
    EXPECT_EQ(heard(), std::vector<std::string>{"free"});
    object_free(listener);
}

} // namespace

namespace {

// The description stores its own copies of objects given as initial values. Setting them twice
// makes it release the first set, and the reads after that show that the caller's dictionary was
// not what got released.
TEST(InitialValues, OwnTheirObjects) {
    init();
    Desc x;
    x.owner = new_owner();
    x.desc = param_object_new(x.owner);
    set(x.desc, "parameter_type", "3");
    t_dictionary* dict = dictionary_new();
    dictionary_appendlong(dict, gensym("k"), 5);
    t_atom av[2];
    atom_setobj(av, dict);
    atom_setlong(av + 1, 7);
    object_attr_setvalueof(x.desc, gensym("parameter_initial"), 2, av);
    object_attr_setvalueof(x.desc, gensym("parameter_initial"), 2, av);   // the first is freed, not the caller's
    long n = 0;
    t_atom* kept = nullptr;
    atomarray_getatoms(x.d()->initial, &n, &kept);
    ASSERT_EQ(n, 2);
    ASSERT_TRUE(atomisdictionary(kept));
    EXPECT_NE(atom_getobj(kept), (void*)dict);
    t_atom_long k = 0;
    EXPECT_EQ(dictionary_getlong(dict, gensym("k"), &k), 0);   // still alive
    // A number parameter keeps the first atom only.
    set(x.desc, "parameter_type", "0");
    set(x.desc, "parameter_initial", "1. 2. 3.");
    // Type 0 holds a single number, so of 1, 2 and 3 only the 1 is kept.
    EXPECT_EQ(get(x.desc, "parameter_initial"), "1f");
    object_free(dict);
}

} // namespace
