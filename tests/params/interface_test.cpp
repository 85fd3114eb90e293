// Parameter mode of objects: switching it, settings by info code, class defaults,
// the value attribute and the wrapped messages.
#include "param_env.h"

#include <algorithm>
#include <cstring>

#include "tests/support/atom_text.h"

using namespace kparam;

namespace {

// Drives parameter mode from two sides: the object that owns a parameter and the description
// object that holds its settings. Switching "parameter_enable" on gives the owner a description
// and a "valueof" attribute; settings then travel by info code, through the owner's "_parameter_"
// placeholders or through "valueof", and are often read back by another of these routes. Fixture
// tests take their boxes from a patcher loaded from text, which owns them, while the context and
// wrapper tests make bare objects and free them themselves. Classes are shared by the whole
// process, so a class default set in one test can reach a later one.
struct Interface : ::testing::Test {
    void SetUp() override {
        init();
        patcher = jpatcher_load_text(doc.data(), doc.size(), "params");
        ASSERT_NE(patcher, nullptr);
    }
    void TearDown() override { object_free(patcher); }
    t_object* box(const char* id) { return (t_object*)jpatcher_getboxfromid(patcher, gensym(id)); }
    // A member initializer, so the text is ready before SetUp loads it. obj-1 is a dial and obj-2
    // a number box; the tests pick one or the other for their class defaults.
    std::string doc = document({dial_box("obj-1", ""), "{\"box\":{\"kelclass\":\"kparam_number\",\"id\":\"obj-2\","
                                                       "\"patching_rect\":[60,10,40,20]}}"});
    t_jpatcher* patcher = nullptr;
};

// False means either that the attribute is missing or that it is flagged invisible. Presence is
// tested first, so the flag is not asked of an attribute that is not there.
bool visible(t_object* x, const char* name) {
    return object_attr_get(x, gensym(name)) && !object_attr_attr_getlong(x, gensym(name), gensym("invisible"));
}

// Collects the placeholders that are visible, or with shown false those that are not. The prefix
// "_parameter_" is 11 characters, the length compared. Sorting makes the result independent of the
// order in which attributes were added, so expected lists must be alphabetical. The array of names
// is freed, the symbols in it are not.
std::vector<std::string> placeholders(t_object* x, bool shown) {
    long n = 0;
    t_symbol** names = nullptr;
    object_attr_getnames(x, &n, &names);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++)
        if (!std::strncmp(names[i]->s_name, "_parameter_", 11) && visible(x, names[i]->s_name) == shown)
            out.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Interface, ValueMethodsMakeAParameterClass) {
    t_class* c = number_class();
    EXPECT_TRUE(class_getflags(c) & CLASS_FLAG_PARAMETER_BYVALUE);
    for (const char* name : {"parameter_enable", "parameter_mappable", "annotation_name"})
        EXPECT_NE(class_attr_get(c, gensym(name)), nullptr) << name;
    // obj-2 is not in parameter mode yet, so the class's 18 placeholders exist but are hidden. The
    // empty visible list below confirms that none has slipped out.
    std::vector<std::string> all = placeholders(box("obj-2"), false);
    std::vector<std::string> expected = {
        "_parameter_defer",     "_parameter_enum_icons", "_parameter_exponent", "_parameter_initial",
        "_parameter_initial_enable", "_parameter_invisible", "_parameter_linknames", "_parameter_longname",
        "_parameter_modmode",   "_parameter_modrange",   "_parameter_order",    "_parameter_range",
        "_parameter_shortname", "_parameter_speedlim",   "_parameter_steps",    "_parameter_type",
        "_parameter_units",     "_parameter_unitstyle",
    };
    EXPECT_EQ(all, expected);
    EXPECT_EQ(placeholders(box("obj-2"), true), std::vector<std::string>{});
    // A class that answers value messages but has its own parameter mode is left alone.
    EXPECT_FALSE(class_getflags(dial_class()) & CLASS_FLAG_PARAMETER_BYVALUE);
}

TEST_F(Interface, SwitchingOffAndOnReusesTheDescription) {
    t_object* x = box("obj-2");
    EXPECT_EQ(object_parameter_is_parameter(x), 0);
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(object_parameter_is_parameter(x), 1);
    EXPECT_EQ(object_attr_getlong(x, gensym("parameter_enable")), 1);
    // "valueof" comes and goes with the mode: it is present here, null after switching off and
    // back after switching on again.
    EXPECT_NE(object_attr_get(x, gensym("valueof")), nullptr);
    // The number box has no range of its own: a blob whose type may be chosen.
    EXPECT_EQ(get(d, "parameter_type"), "3");
    EXPECT_EQ(get(d, "parameter_type_enable"), "2");
    EXPECT_TRUE(visible(x, "_parameter_longname"));
    EXPECT_TRUE(visible(x, "annotation_name"));
    // Entering parameter mode gave the box a scripting name: its class name.
    EXPECT_EQ(jbox_get_varname((t_jbox*)x), gensym("kparam_number"));
    // Another box of the class is untouched.
    EXPECT_FALSE(visible(box("obj-1"), "_parameter_steps"));

    object_attr_setlong(x, gensym("parameter_enable"), 0);
    // Switching off keeps the same description and flags it bogus instead of freeing it. The
    // pointer d therefore stays usable and the settings are still there when the mode comes back,
    // while "valueof", the placeholders and the annotation name disappear from the box.
    EXPECT_EQ(object_parameter_getparameter(x), d);
    EXPECT_EQ(get(d, "parameter_bogus"), "1");
    EXPECT_EQ(object_attr_get(x, gensym("valueof")), nullptr);
    EXPECT_EQ(object_parameter_is_parameter(x), 0);
    EXPECT_EQ(placeholders(x, true), std::vector<std::string>{});
    EXPECT_FALSE(visible(x, "annotation_name"));

    object_attr_setlong(x, gensym("parameter_enable"), 1);
    // The same object again, with the bogus flag cleared; a newly made description would have lost
    // the settings of the old one.
    EXPECT_EQ(object_parameter_getparameter(x), d);
    EXPECT_EQ(get(d, "parameter_bogus"), "0");
    EXPECT_NE(object_attr_get(x, gensym("valueof")), nullptr);
    EXPECT_TRUE(visible(x, "_parameter_longname"));
}

TEST_F(Interface, SettingsByInfoCode) {
    t_object* x = box("obj-1");
    t_atom a;
    atom_setlong(&a, 1);
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_TYPE, 1, &a), -1);   // not in parameter mode
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    // Refusals while in parameter mode: 35 is the code device state notifications report and
    // cannot be set, 19 and 99 are not settings, and 1 is given without any atoms.
    const struct { long code; long argc; t_kel_err err; } refused[] = {{35, 1, -1}, {19, 1, -1}, {1, 0, -1}, {99, 1, -1}};
    for (auto& c : refused) EXPECT_EQ(object_parameter_setinfo(x, c.code, c.argc, &a), c.err) << c.code;
    EXPECT_EQ(object_parameter_setinfo(nullptr, 1, 1, &a), -1);
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_STEPS, 1, &a), 0);
    atom_setlong(&a, 1);
    // The return value says that the code was accepted, not that something was stored: the read
    // below still gives 0 after a write of 1.
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_FOCUS, 1, &a), 0);   // read-only: ignored
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_parameter_getinfo(x, PARAM_INFO_FOCUS, &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av), 0);
    sysmem_freeptr(av);
    // Cleared after the free so that the next call gets a null pointer and not one to released
    // memory. The same is done before the other reads.
    av = nullptr;
    EXPECT_EQ(object_parameter_getinfo(x, PARAM_INFO_DEVICESTATE, &ac, &av), -1);   // no hub
    EXPECT_EQ(object_parameter_getinfo(x, 19, &ac, &av), -1);
    t_atom r[2];
    atom_setlong(r, 0);
    atom_setlong(r + 1, 20);
    // One range write sets both ends. The maximum of 20 is then read by three routes: its own info
    // code, "valueof" and the box's range placeholder. The integers sent come back as floats, "0f
    // 20f".
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_INFO_RANGE, 2, r), 0);
    av = nullptr;
    ASSERT_EQ(object_parameter_getinfo(x, PARAM_INFO_MMAX, &ac, &av), 0);
    EXPECT_EQ(atom_getfloat(av), 20);
    sysmem_freeptr(av);
    // The "valueof" settings read the same as the description's.
    EXPECT_EQ(get((t_object*)object_attr_get(x, gensym("valueof")), "parameter_mmax"), "20f");
    EXPECT_EQ(get(x, "_parameter_range"), "0f 20f");
}

TEST_F(Interface, ClassDefaultsRoundTrip) {
    t_class* c = number_class();
    t_atom one;
    atom_setlong(&one, 4);
    // This changes the class itself, not an object, and it is not undone at the end. A test that
    // needs other steps for a number box has to set them on its own description.
    EXPECT_EQ(class_parameter_setinfo(c, PARAM_INFO_STEPS, 1, &one), 0);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(class_parameter_getinfo(c, PARAM_INFO_STEPS, &ac, &av), 0);
    EXPECT_EQ(keltest::show_atoms(ac, av), "4");
    sysmem_freeptr(av);
    std::vector<t_atom> list = keltest::parse_atoms("a b c");
    // A list default is kept whole, all three atoms in order, whereas the steps default above is a
    // single one.
    EXPECT_EQ(class_parameter_setinfo(c, PARAM_INFO_ENUM, 3, list.data()), 0);
    av = nullptr;
    ASSERT_EQ(class_parameter_getinfo(c, PARAM_INFO_ENUM, &ac, &av), 0);
    EXPECT_EQ(keltest::show_atoms(ac, av), "a b c");
    sysmem_freeptr(av);
    EXPECT_EQ(class_parameter_setinfo(c, 19, 1, &one), -1);
    EXPECT_EQ(class_parameter_getinfo(c, 19, &ac, &av), -1);
    EXPECT_EQ(class_parameter_getinfo(c, PARAM_INFO_UNITS, &ac, &av), -1);   // never stored
}

TEST_F(Interface, InitialSettingsFromTheConstructor) {
    t_object* x = new_owner();
    // Before there is a description, the settings wait in a dictionary attached to the object
    // under "_parameter_initinfo". The fixed type flag shows up there as a type choice of 0.
    EXPECT_EQ(object_parameter_init_flags(x, PARAM_TYPE_BLOB, PARAM_INIT_FLAG_FIXEDTYPE), 0);
    t_object* info = nullptr;
    ASSERT_EQ(object_obex_lookup(x, gensym("_parameter_initinfo"), &info), 0);
    t_atom_long v = -1;
    dictionary_getlong((t_dictionary*)info, gensym("parameter_type"), &v);
    EXPECT_EQ(v, 3);
    dictionary_getlong((t_dictionary*)info, gensym("parameter_type_enable"), &v);
    EXPECT_EQ(v, 0);
    // Starts at 1 so that the 0 checked below must have been stored by the call.
    t_atom_long mappable = 1;
    object_obex_lookuplong(x, gensym("parameter_mappable"), &mappable);
    EXPECT_EQ(mappable, 0);
    // Looking up with 1 makes the description here. It takes its type and type choice from the
    // waiting dictionary, which is then no longer attached to the object.
    t_object* d = object_parameter_lookup(x, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(get(d, "parameter_type"), "3");
    EXPECT_EQ(get(d, "parameter_type_enable"), "0");
    EXPECT_EQ(object_obex_lookup(x, gensym("_parameter_initinfo"), &info), -1);   // taken in and freed
    // Once there is a description nothing changes.
    EXPECT_EQ(object_parameter_init_flags(x, PARAM_TYPE_FLOAT, 0), 0);
    EXPECT_EQ(object_obex_lookup(x, gensym("_parameter_initinfo"), &info), -1);
    EXPECT_EQ(object_parameter_lookup(x, 0), d);
    // Neither object belongs to a patcher, so the test frees both, the description before its
    // owner.
    object_free(d);
    object_free(x);
}

TEST_F(Interface, DictionaryProcessSkipsPlaceholderKeys) {
    t_object* x = box("obj-1");
    t_dictionary* d = dictionary_new();
    // Placeholder keys are dropped from the dictionary and not applied: the description's steps
    // end up 0, not 9. The plain "parameter_enable" key has no leading underscore and is not one
    // of them.
    dictionary_appendlong(d, gensym("_parameter_steps"), 9);
    t_atom items[2];
    atom_setlong(items, 1);
    atom_setlong(items + 1, 2);
    dictionary_appendatoms(d, gensym("_parameter_range"), 2, items);   // held in an array: freed, not leaked
    dictionary_appendlong(d, gensym("parameter_enable"), 1);
    object_parameter_dictionary_process(x, (t_object*)d);
    EXPECT_FALSE(dictionary_hasentry(d, gensym("_parameter_steps")));
    t_object* desc = object_parameter_getparameter(x);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(get(desc, "parameter_steps"), "0");
    // Processing does not take the dictionary over, so the test still frees it.
    object_free(d);
}

TEST_F(Interface, TypeChoiceAndScriptingNames) {
    t_object* x = box("obj-1");
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    auto* v = (t_object*)object_attr_get(x, gensym("valueof"));
    ASSERT_NE(v, nullptr);
    // The type choice decides which types a write may set. Traced from type 0: with choice 1 a
    // write of 3 leaves 0, and a write of 1 gives 1.
    EXPECT_EQ(get(d, "parameter_type_enable"), "1");   // the dial's class default
    set(v, "parameter_type", "3");
    EXPECT_EQ(get(d, "parameter_type"), "0");   // blob is not offered with choice 1
    set(v, "parameter_type", "1");
    EXPECT_EQ(get(d, "parameter_type"), "1");
    set(v, "parameter_type_enable", "5");
    // 5 is above the range and becomes 3. At 3 the type placeholder is hidden and the type cannot
    // be changed, so the write of 0 that follows leaves it at 1.
    EXPECT_EQ(get(d, "parameter_type_enable"), "3");
    EXPECT_FALSE(visible(x, "_parameter_type"));
    set(v, "parameter_type", "0");
    EXPECT_EQ(get(d, "parameter_type"), "1");   // no choice at all
    set(v, "parameter_type_enable", "2");
    EXPECT_TRUE(visible(x, "_parameter_type"));
    // Choice 2 adds Blob to the types on offer. The list is read from the box's own attribute.
    EXPECT_EQ(get((t_object*)object_attr_get(x, gensym("_parameter_type")), "enumvals"), "Float Int (0-255) Enum Blob");
    // The box got its class name as scripting name; linking makes it the long name.
    EXPECT_EQ(jbox_get_varname((t_jbox*)x), gensym("kparam_dial"));
    set(v, "parameter_linknames", "1");
    EXPECT_EQ(get(d, "parameter_longname"), "kparam_dial");
    object_attr_setsym(x, gensym("varname"), gensym("cutoff"));
    EXPECT_EQ(get(d, "parameter_longname"), "cutoff");   // renaming the box follows
    // For a box in the loaded patcher itself the path is simply the box's id.
    EXPECT_EQ(get(v, "parameter_path"), "obj-1");
}

TEST_F(Interface, LinkingWithoutScriptingNameGivesTheLongName) {
    t_object* x = box("obj-2");
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    auto* v = (t_object*)object_attr_get(x, gensym("valueof"));
    // Entering parameter mode named the box after its class, and linking would copy that name over
    // the long name. Replacing it first lets the link work the other way round, so that "gain"
    // becomes the scripting name.
    jbox_set_varname((t_jbox*)x, gensym(""));
    set(v, "parameter_longname", "gain");
    set(v, "parameter_linknames", "1");
    EXPECT_EQ(jbox_get_varname((t_jbox*)x), gensym("gain"));
}

TEST_F(Interface, PlaceholderEditsMarkDirtyOnlyWithAnIndex) {
    t_object* x = box("obj-1");
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    set(x, "_parameter_steps", "3");
    EXPECT_EQ(get(d, "parameter_steps"), "3");
    // The edit reaches the description, but without an index it does not mark it dirty. After the
    // index is set to 0 the next edit does, so 0 counts as a real index.
    EXPECT_EQ(get(d, "parameter_dirty"), "0");
    set(d, "parameter_index", "0");
    set(x, "_parameter_steps", "4");
    EXPECT_EQ(get(d, "parameter_dirty"), "1");
}

TEST_F(Interface, OpaqueTypesDisableNumberSettings) {
    t_object* x = box("obj-2");
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    auto* v = (t_object*)object_attr_get(x, gensym("valueof"));
    EXPECT_EQ(get(v, "parameter_type"), "3");
    // A Blob has no numeric range, so the range is disabled on the box's placeholder, and the
    // steps likewise on "valueof". Both sides have to agree.
    EXPECT_EQ(object_attr_getdisabled(x, gensym("_parameter_range")), 1);
    EXPECT_EQ(object_attr_attr_getlong(v, gensym("parameter_steps"), gensym("disabled")), 1);
    EXPECT_EQ(get((t_object*)object_attr_get(x, gensym("_parameter_modmode")), "enumenabled"), "0 0 0 0 0");
    // Read by position: "Automated and Stored" is off, "Stored Only" and "Hidden" stay available.
    // An opaque value cannot be automated but can still be saved.
    EXPECT_EQ(get((t_object*)object_attr_get(x, gensym("_parameter_invisible")), "enumenabled"), "0 1 1");
    set(d, "parameter_type", "1");
    EXPECT_EQ(object_attr_getdisabled(x, gensym("_parameter_range")), 0);
    // Int gives back "None" and "Absolute", the first and last of the five modulation modes, and
    // the range is enabled again.
    EXPECT_EQ(get((t_object*)object_attr_get(x, gensym("_parameter_modmode")), "enumenabled"), "1 0 0 0 1");
    // Custom units need unit style 9; with any style before it in this test they stay disabled,
    // even though the type is now numeric.
    EXPECT_EQ(object_attr_getdisabled(x, gensym("_parameter_units")), 1);
    set(d, "parameter_unitstyle", "9");
    EXPECT_EQ(object_attr_getdisabled(x, gensym("_parameter_units")), 0);
    // Mapping follows the type.
    set(d, "parameter_type", "4");
    EXPECT_EQ(object_attr_getdisabled(x, gensym("parameter_mappable")), 1);
    // The shared class placeholder stays as it was.
    EXPECT_EQ(get((t_object*)class_attr_get(number_class(), gensym("_parameter_modmode")), "enumenabled"), "1 1 1 1 1");
}

TEST_F(Interface, ValuesThroughTheValueAttribute) {
    t_object* x = box("obj-1");
    double out = 5;
    EXPECT_EQ(object_parameter_value_get(x, 0, 1, &out), 0);
    // Without a description the call still succeeds and overwrites the 5 with 0, so a caller does
    // not keep a stale number.
    EXPECT_EQ(out, 0);   // no description
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    set(d, "parameter_type", "2");
    set(d, "parameter_enum", "a b c d");
    object_attr_setlong(x, gensym("valueof"), 3);
    EXPECT_EQ(object_attr_getfloat((t_object*)object_attr_get(x, gensym("valueof")), gensym("parameter_rovival")), 3);
    EXPECT_EQ(object_parameter_value_get(x, 0, 0, &out), 0);
    // The 0, 0 form gives the position within the range: item 3 of four is the last one, 3 / (4 -
    // 1) = 1.0. The 1, 1 form below gives the item index itself, 3.
    EXPECT_DOUBLE_EQ(out, 1.0);
    EXPECT_EQ(object_parameter_value_get(x, 1, 1, &out), 0);
    EXPECT_DOUBLE_EQ(out, 3);
    // An unknown selector, 5 here, leaves the output alone, so 7 has to survive.
    out = 7;
    object_parameter_value_get(x, 5, 1, &out);
    EXPECT_EQ(out, 7);
    // The dial got its value and reads it back through "valueof", an item index.
    EXPECT_EQ(get(x, "valueof"), "3f");
    char* text = nullptr;
    // Index 2 is the third item, "c". The text is allocated by the call and freed by the caller.
    EXPECT_EQ(object_parameter_string_get(x, &text, 2), 0);
    EXPECT_STREQ(text, "c");
    sysmem_freeptr(text);
    double v = 0;
    // The reverse of the line above works by item name: "b" is item 1, counted from zero.
    EXPECT_EQ(object_parameter_stringtovalue(x, &v, "b"), 0);
    EXPECT_EQ(v, 1);
    // obj-2 was never switched to parameter mode, so there is no description to format with and
    // the call fails.
    EXPECT_EQ(object_parameter_string_get(box("obj-2"), &text, 2), -1);
}

TEST_F(Interface, CurrentValueBecomesTheInitialOne) {
    t_object* x = box("obj-1");
    // Null counts as nothing to do and gives 0, while a real box outside parameter mode is an
    // error, -1.
    EXPECT_EQ(object_parameter_current_to_initial(nullptr), 0);
    EXPECT_EQ(object_parameter_current_to_initial(x), -1);
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    object_attr_setfloat(x, gensym("valueof"), 42);
    EXPECT_EQ(object_parameter_current_to_initial(x), 0);
    EXPECT_EQ(get(object_parameter_getparameter(x), "parameter_initial"), "42f");
    // Besides storing 42 in the description, the box's placeholder has to be marked as touched;
    // the two are checked separately.
    EXPECT_TRUE(object_attr_touched(x, gensym("_parameter_initial")));
}

TEST_F(Interface, ACopiedValueAttributeIsItsOwn) {
    t_object* x = box("obj-1");
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    auto* v = (t_object*)object_attr_get(x, gensym("valueof"));
    set(v, "parameter_steps", "5");
    // The clone is a second attribute object over the same description. Settings such as the steps
    // are shared, while the attribute's own properties such as the label are separate, as the next
    // lines check by changing the copy's label.
    auto* copy = (t_object*)object_clone(v);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, v);
    EXPECT_EQ(get(copy, "parameter_steps"), "5");   // it reads the same description
    EXPECT_EQ(get(copy, "label"), "Parameter Value");
    object_attr_setlong(copy, gensym("label"), 3);
    EXPECT_EQ(get(v, "label"), "Parameter Value");
    // Freeing the copy must not take the shared description with it; the original still reads 5
    // steps afterwards.
    object_free(copy);
    EXPECT_EQ(get(v, "parameter_steps"), "5");
}

TEST_F(Interface, WrappedIntOnlyReachesTheValueInParameterMode) {
    t_object* x = box("obj-2");
    // The counter is shared by the process and other tests may have raised it, so counting starts
    // afresh here.
    number_int_calls() = 0;
    // Called directly while the mode is off: the class's own int method runs once, and no
    // description comes into being as a side effect.
    parameter_default_int(x, 9);
    EXPECT_EQ(number_int_calls(), 1);
    EXPECT_EQ(object_parameter_getparameter(x), nullptr);   // "valueof" was left alone
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    set(d, "parameter_type", "1");
    set(d, "parameter_steps", "0");   // steps a class default of another test may have left
    // Sent as a message this time, the int still reaches the class's method, and 12 also arrives
    // in the parameter's value. The cast passes the number as a pointer-sized argument.
    object_method(x, gensym("int"), (void*)(t_atom_long)12);
    EXPECT_EQ(number_int_calls(), 2);
    EXPECT_EQ(get(d, "parameter_automation_value"), "12f");
}

TEST_F(Interface, NotificationsOnlyFromDescriptions) {
    t_object* x = box("obj-1");
    // Filled with 5s so that the -1 and 0 expected after a rejected notification are seen to be
    // written and not left over.
    t_parameter_notify_data info{5, 5, nullptr};
    // The sender is the box itself and not a description, so the notification is not taken: the
    // result is 0 and the data is reset.
    EXPECT_EQ(object_parameter_notify(x, gensym("n"), gensym("attr_modified"), x, nullptr, &info), 0);
    EXPECT_EQ(info.code, -1);
    EXPECT_EQ(info.count, 0);
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    set(d, "parameter_steps", "6");
    // An attr_modified from the description is translated into the info code of the changed
    // setting, with its new value in freshly allocated atoms. The caller frees them, which is why
    // the count is asserted before they are read.
    EXPECT_EQ(object_parameter_notify(x, gensym("n"), gensym("attr_modified"), d,
                                      object_attr_get(d, gensym("parameter_steps")), &info), 1);
    EXPECT_EQ(info.code, PARAM_INFO_STEPS);
    ASSERT_EQ(info.count, 1);
    EXPECT_EQ(atom_getlong(info.atoms), 6);
    sysmem_freeptr(info.atoms);
    // For this message the data argument is the state itself, carried in the pointer: 2 goes in
    // and an atom holding 2 comes out, under code 35.
    EXPECT_EQ(object_parameter_notify(x, gensym("n"), gensym("devicestatechanged"), d, (void*)2, &info), 1);
    EXPECT_EQ(info.code, 35);
    EXPECT_EQ(atom_getlong(info.atoms), 2);
    sysmem_freeptr(info.atoms);
}

} // namespace

namespace {

TEST(ParameterContexts, MappingAndEndOfPresetRestore) {
    init();
    t_object* x = new_owner();
    EXPECT_EQ(object_parameter_enable_inmapping(), 0);
    eventcontext_begin(EVENTCONTEXT_MAPPING, 4096, nullptr, nullptr);
    eventcontext_begin(EVENTCONTEXT_UI, 1, nullptr, nullptr);   // an inner context hides nothing
    EXPECT_EQ(object_parameter_enable_inmapping(), 1);
    // Contexts nest like a stack, so the two begins need two ends. Only after the outer one has
    // ended does the mapping check return to 0.
    eventcontext_end();
    eventcontext_end();
    EXPECT_EQ(object_parameter_enable_inmapping(), 0);
    // 2308 is 0x904, so the first two codes differ only in the high bit 0x10000000, and both
    // count. 0x10000901 has that bit but another low part and does not. The last case has the
    // right code but no subject, so it does not match x.
    const struct { long code; t_object* subject; long in; } cases[] = {
        {0x10000904, x, 1}, {2308, x, 1}, {0x10000901, x, 0}, {2308, nullptr, 0},
    };
    for (auto& c : cases) {
        eventcontext_begin(EVENTCONTEXT_PARAMETER, c.code, nullptr, c.subject);
        EXPECT_EQ(object_parameter_is_in_endrestorepreset(x), c.in) << c.code;
        eventcontext_end();
    }
    object_free(x);
}

} // namespace

namespace {

// A box that is a parameter from the moment it loads: SetUp never touches "parameter_enable", yet
// the description must be there. x and d belong to the loaded patcher's box, so only the patcher
// is freed.
struct Store : ::testing::Test {
    void SetUp() override {
        init();
        std::string doc = document({"{\"box\":{\"kelclass\":\"kparam_store\",\"id\":\"obj-1\",\"patching_rect\":[0,0,20,20]}}"});
        patcher = jpatcher_load_text(doc.data(), doc.size(), "params");
        ASSERT_NE(patcher, nullptr);
        x = (t_object*)jpatcher_getboxfromid(patcher, gensym("obj-1"));
        ASSERT_NE(x, nullptr);
        d = object_parameter_getparameter(x);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override { object_free(patcher); }
    t_jpatcher* patcher = nullptr;
    t_object* x = nullptr;
    t_object* d = nullptr;
};

TEST_F(Store, FixedBlobShowsOnlyItsOwnSettings) {
    EXPECT_EQ(get(d, "parameter_type"), "3");
    EXPECT_EQ(get(d, "parameter_type_enable"), "0");
    EXPECT_EQ(get(x, "parameter_mappable"), "0");
    // The attribute still exists and reads 0; it is hidden because a fixed Blob cannot be made
    // mappable.
    EXPECT_TRUE(object_attr_attr_getlong(x, gensym("parameter_mappable"), gensym("invisible")));
    // Six of the placeholders stay visible. Those about numbers, such as range, steps, units and
    // modulation, are gone, and so is the type, as there is no choice to make.
    std::vector<std::string> shown = placeholders(x, true);
    EXPECT_EQ(shown, (std::vector<std::string>{"_parameter_initial", "_parameter_initial_enable", "_parameter_invisible",
                                                "_parameter_longname", "_parameter_order", "_parameter_shortname"}));
}

TEST_F(Store, WhatTheParametersWindowMayEdit) {
    // The checks need fields that are set straight on the struct, so the description is viewed as
    // its own type here.
    auto* pd = (t_param_object*)d;
    const struct { const char* name; long on; } rows[] = {
        {"parameter_longname", 1}, {"parameter_shortname", 1}, {"parameter_invisible", 1}, {"parameter_steps", 0},
        {"parameter_type", 0},     {"parameter_mapping_index", 0}, {"parameter_initial", 1},
    };
    for (auto& r : rows) EXPECT_EQ(param_object_display_enabled(pd, gensym(r.name)), r.on) << r.name;
    // Read-only still allows the long name to be edited but not the visibility. It is put back to
    // 0 before the type is changed, so that its effect does not mix with the next check.
    pd->readonly = 1;
    EXPECT_EQ(param_object_display_enabled(pd, gensym("parameter_longname")), 1);
    EXPECT_EQ(param_object_display_enabled(pd, gensym("parameter_invisible")), 0);
    pd->readonly = 0;
    set(d, "parameter_type", "4");
    EXPECT_EQ(param_object_display_enabled(pd, gensym("parameter_shortname")), 0);
    // A bogus description is one whose parameter mode is off; even the long name, which read-only
    // left editable, is then locked.
    pd->bogus = 1;
    EXPECT_EQ(param_object_display_enabled(pd, gensym("parameter_longname")), 0);
    pd->bogus = 0;
}

TEST_F(Store, OpaqueValuesReachTheObjectAndTheBlob) {
    std::vector<t_atom> value = keltest::parse_atoms("seven 7 7.5");
    // Opaque values wait for the patcher's parameter pass.
    EXPECT_EQ(object_parameter_is_initialized(x), 0);
    // Too early: the object is not initialized, so this value is not kept and the read below finds
    // nothing. The same call succeeds once the loadbang has run.
    object_attr_setvalueof(x, gensym("valueof"), 3, value.data());
    EXPECT_EQ(get(x, "valueof"), "");
    jpatcher_loadbang(patcher);
    EXPECT_EQ(object_parameter_is_initialized(x), 1);
    EXPECT_EQ(object_attr_setvalueof(x, gensym("valueof"), 3, value.data()), 0);
    EXPECT_EQ(get(x, "valueof"), "seven 7 7.5f");
    long n = 0;
    t_atom* blob = nullptr;
    // The atoms seen here are the array's own storage, so unlike the results of the info calls
    // they are not freed.
    atomarray_getatoms(((t_param_object*)d)->blobval, &n, &blob);
    EXPECT_EQ(keltest::show_atoms(n, blob), "seven 7 7.5f");
    // A file parameter takes one symbol and nothing else.
    set(d, "parameter_type", "4");
    std::vector<t_atom> numbers = keltest::parse_atoms("1 2");
    // Two numbers are refused for a file parameter, and the value from before the type change
    // stays in the object.
    object_attr_setvalueof(x, gensym("valueof"), 2, numbers.data());
    EXPECT_EQ(get(x, "valueof"), "seven 7 7.5f");
    std::vector<t_atom> file = keltest::parse_atoms("/tmp/a.wav extra");
    // Of the two symbols sent only the first is kept; the extra one is cut off and does not make
    // the whole value fail.
    object_attr_setvalueof(x, gensym("valueof"), 2, file.data());
    EXPECT_EQ(get(x, "valueof"), "/tmp/a.wav");
}

} // namespace

namespace {

// A minimal object for the wrapper tests. The header must be the first member, since pointers are
// cast between this struct and t_object.
struct Wrapped {
    t_object ob;
    double value;
};
// Each method below appends its name, mostly with what it received, so that a test can compare the
// exact order of calls. It is cleared before every step that is checked.
std::vector<std::string> s_calls;
t_class* s_wrapped = nullptr;

// Returning twice the input makes the hand-over visible: if the later methods were given the
// original value, the log would say 3 where 6 is expected.
t_atom_long w_pre(Wrapped*, t_atom_long v) {
    s_calls.push_back("pre " + std::to_string(v));
    return v * 2;
}
void* w_int(Wrapped*, t_atom_long v) {
    s_calls.push_back("real " + std::to_string(v));
    return nullptr;
}
void* w_post(Wrapped*, t_atom_long v) {
    s_calls.push_back("post " + std::to_string(v));
    return nullptr;
}
void* w_float(Wrapped*, double v) {
    s_calls.push_back("float");
    return nullptr;
}
void* w_list(Wrapped*, t_symbol* s, long ac, t_atom*) {
    s_calls.push_back(std::string(s->s_name) + " " + std::to_string(ac));
    return nullptr;
}
// atom_alloc uses the caller's atoms if there are some and allocates one otherwise, so this serves
// both kinds of caller.
t_kel_err w_get(Wrapped* x, long* ac, t_atom** av) {
    char alloc = 0;
    atom_alloc(ac, av, &alloc);
    atom_setfloat(*av, x->value);
    return 0;
}
// Without atoms the value stays as it is, but the call is still logged. The float and list methods
// store nothing themselves, so a changed value must have come through here.
t_kel_err w_set(Wrapped* x, long ac, t_atom* av) {
    if (ac) x->value = atom_getfloat(av);
    s_calls.push_back("setvalueof");
    return 0;
}

TEST(Wrappers, PreRealPostAndTheValue) {
    init();
    if (!s_wrapped) {
        s_wrapped = class_new("kparam_wrapped", nullptr, nullptr, (long)sizeof(Wrapped), nullptr, 0);
        // With the two flags given, the pre and post methods follow as extra arguments, in that
        // order, ahead of the zero-ended type list. The registrations with flags 0 have no such
        // arguments.
        class_parameter_addmethod(s_wrapped, (method)w_int, "int", PARAM_METHOD_PRE | PARAM_METHOD_POST, (method)w_pre,
                                  (method)w_post, A_LONG, 0);
        class_parameter_addmethod(s_wrapped, (method)w_float, "float", 0, A_FLOAT, 0);
        class_parameter_addmethod(s_wrapped, (method)w_list, "list", 0, A_GIMME, 0);
        class_addmethod(s_wrapped, (method)w_get, "getvalueof", A_CANT, 0);
        class_addmethod(s_wrapped, (method)w_set, "setvalueof", A_CANT, 0);
        class_parameter_init(s_wrapped);
        class_register(gensym("nobox"), s_wrapped);
    }
    EXPECT_EQ(class_parameter_addmethod(nullptr, (method)w_int, "int", 0, A_LONG, 0), -2);
    auto* x = (t_object*)object_alloc(s_wrapped);
    s_calls.clear();
    object_method(x, gensym("int"), (void*)(t_atom_long)3);
    // Outside parameter mode the wrapper steps aside: the method gets the original 3, and neither
    // the pre nor the post method runs.
    EXPECT_EQ(s_calls, std::vector<std::string>{"real 3"});
    object_attr_setlong(x, gensym("parameter_enable"), 1);
    t_object* d = object_parameter_getparameter(x);
    set(d, "parameter_type", "0");
    s_calls.clear();
    object_method(x, gensym("int"), (void*)(t_atom_long)3);
    // In parameter mode 3 goes to the pre method, and the 6 it returns goes to the real method and
    // on to the post method. Unlike the float and list below, no setvalueof is logged for this
    // call.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"pre 3", "real 6", "post 6"}));
    s_calls.clear();
    parameter_default_float(x, 12.5);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"float", "setvalueof"}));
    EXPECT_EQ(((Wrapped*)x)->value, 12.5);
    s_calls.clear();
    std::vector<t_atom> list = keltest::parse_atoms("40 2");
    parameter_default_anything(x, gensym("list"), 2, list.data());
    // The real method sees both atoms, then the value is set; w_set reads the first atom, so the
    // value becomes 40.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"list 2", "setvalueof"}));
    EXPECT_EQ(((Wrapped*)x)->value, 40);
    // The class was made without a free method, so the test releases the parameter side itself,
    // while the object is still alive.
    object_parameter_free(x);
    object_free(x);
}

} // namespace

namespace {

// The refusals are not uniform, so each is pinned down. Questions about an object answer 0, and
// most calls that would read or change settings return -1. Getting a value returns 0 and also
// writes 0 to its output.
TEST(NullArguments, AreRefusedQuietly) {
    init();
    long ac = 0;
    t_atom* av = nullptr;
    double v = 3;
    EXPECT_EQ(object_parameter_init_flags(nullptr, 0, 0), -1);
    EXPECT_EQ(object_parameter_lookup(nullptr, 1), nullptr);
    EXPECT_EQ(object_parameter_getinfo(nullptr, 1, &ac, &av), -1);
    EXPECT_EQ(object_parameter_is_parameter(nullptr), 0);
    EXPECT_EQ(object_parameter_is_initialized(nullptr), 0);
    EXPECT_EQ(object_parameter_is_automated(nullptr), 0);
    EXPECT_EQ(object_parameter_get_order(nullptr), 0);
    EXPECT_EQ(object_parameter_value_get(nullptr, 0, 1, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(object_parameter_value_changed(nullptr, 0), 0);
    EXPECT_EQ(object_parameter_string_get(nullptr, nullptr, 1), 0);
    EXPECT_EQ(class_parameter_init(nullptr), -1);
    EXPECT_EQ(class_parameter_setinfo(nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(class_parameter_getinfo(nullptr, 1, &ac, &av), -1);
    EXPECT_EQ(parameter_default_int(nullptr, 1), nullptr);
    EXPECT_EQ(parameter_default_anything(nullptr, gensym("list"), 0, nullptr), nullptr);
    // There is no result to compare here or in the last call of this test; reaching the next line
    // is the check.
    class_parameter_mappable(nullptr, nullptr);
    EXPECT_EQ(object_parameter_free(nullptr), 0);
    char buf[8];
    EXPECT_EQ(param_object_parameter_valuetostring(nullptr, buf, sizeof buf, 1), -1);
    EXPECT_EQ(param_object_parameter_stringtovalue(nullptr, &v, "1"), -1);
    EXPECT_EQ(param_object_parameter_note2num(nullptr), -1);
    param_object_get_value_and_unit(nullptr, &v, buf);
}

} // namespace

namespace {

// A box-space class with value methods: the kernel makes it a parameter class by value.
struct ByValue {
    // obex is the slot for the object's attached data, found through the offset given to the
    // class. had_initinfo records what the constructor saw, for the test to read later.
    t_object ob;
    void* obex;
    bool had_initinfo;
};
t_class* s_byvalue = nullptr;
void* byvalue_new(t_symbol*, long, t_atom*) {
    auto* x = (ByValue*)object_alloc(s_byvalue);
    t_object* info = nullptr;
    // Looked up straight after object_alloc, with nothing done in between, so a hit means that the
    // allocation itself attached the settings.
    x->had_initinfo = object_obex_lookup(x, gensym("_parameter_initinfo"), &info) == 0 && info;
    return x;
}
t_kel_err byvalue_get(ByValue*, long* ac, t_atom** av) {
    char alloc;
    atom_alloc(ac, av, &alloc);
    atom_setlong(*av, 0);
    return 0;
}
t_kel_err byvalue_set(ByValue*, long, t_atom*) { return 0; }

TEST(ByValue, AllocationGivesTheInitialSettingsAndTakesTheSavedValueOutOfTheBox) {
    init();
    if (!s_byvalue) {
        s_byvalue = class_new("kparam_byvalue", (method)byvalue_new, nullptr, (long)sizeof(ByValue), nullptr, A_GIMME, 0);
        // The offset tells the kernel where this struct keeps its attached data. It is set before
        // registration, ahead of the first object that needs it.
        class_obexoffset_set(s_byvalue, (long)offsetof(ByValue, obex));
        class_addmethod(s_byvalue, (method)byvalue_get, "getvalueof", A_CANT, 0);
        class_addmethod(s_byvalue, (method)byvalue_set, "setvalueof", A_CANT, 0);
        class_register(gensym("box"), s_byvalue);
    }
    // class_parameter_init is not called for this class; having both value methods and being
    // registered as a box is enough to get the flag.
    ASSERT_TRUE(class_getflags(s_byvalue) & CLASS_FLAG_PARAMETER_BYVALUE);
    // The box being made keeps its saved value under "saved_object_attributes".
    t_dictionary* box = dictionary_new();
    t_dictionary* saved = dictionary_new();
    dictionary_appendlong(saved, gensym("valueof"), 42);
    dictionary_appendlong(saved, gensym("other"), 1);
    // The box dictionary takes the saved one over, so saved stays readable until box is freed and
    // needs no free of its own.
    dictionary_appenddictionary(box, gensym("saved_object_attributes"), (t_object*)saved);
    t_symbol* D = gensym("#D");
    void* before = D->s_thing;
    // The symbol "#D" carries the dictionary of the box being made while its object is created.
    // The previous binding is kept and put back right after, so the later object is not built from
    // this dictionary.
    D->s_thing = box;
    auto* x = (ByValue*)object_new(gensym("box"), gensym("kparam_byvalue"));
    D->s_thing = before;
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->had_initinfo) << "made by the allocation itself, before the constructor ran on";
    // Just the "valueof" key is taken out, so the ordinary restoring of saved attributes cannot
    // set the value a second time; the neighbouring key has to remain.
    EXPECT_FALSE(dictionary_hasentry(saved, gensym("valueof"))) << "the value is the parameter's to restore";
    EXPECT_TRUE(dictionary_hasentry(saved, gensym("other")));
    object_free(x);
    object_free(box);
    // Outside a box's making nothing is bound and nothing is taken.
    auto* y = (ByValue*)object_new(gensym("box"), gensym("kparam_byvalue"));
    ASSERT_NE(y, nullptr);
    // The initial settings come with the allocation and do not depend on a box dictionary being
    // bound.
    EXPECT_TRUE(y->had_initinfo);
    object_free(y);
}

} // namespace
