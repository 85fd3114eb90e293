// The attribute layer's further filters, attributes made from other values, arrays
// of C values, attributes reached as methods, typed wrappers, sticky settings of one
// object and the rest of the object_attr_ helpers.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "data/hashtab.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::parse_atoms;
using keltest::show_atoms;

std::string attr_attr(void* x, const char* name, const char* attrattr) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_attr_getvalueof(x, gensym(name), gensym(attrattr), &ac, &av) != 0) return "<none>";
    std::string s = show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

// Shows the value as a getter delivers it, after any get filter; tests that want the stored value
// look at the field instead.
std::string value_of(void* x, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x, gensym(name), &ac, &av) != 0) return "<none>";
    std::string s = show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

// An attribute's own attribute, read through the attribute object itself.
std::string show_attr_of(t_attr* a, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(a, gensym(name), &ac, &av) != 0) return "<none>";
    std::string s = show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

// Empty text becomes a call with a count of 0 and a null pointer, as data() of an empty vector
// need not be null.
t_kel_err set_text(void* x, const char* name, const char* text) {
    auto v = parse_atoms(text);
    return object_attr_setvalueof(x, gensym(name), (long)v.size(), v.empty() ? nullptr : v.data());
}

// The test object. Most attributes are laid over its fields by offset, so a test can compare what
// an attribute reports with what is really stored.
struct t_item {
    // Must stay first, so that a pointer to the item is also a pointer to its t_object.
    t_object ob;
    t_atom_long n;
    double f;
    // Holds how many of the four values are in use; the "values" attribute is given the offsets of
    // both.
    long count;
    double values[4];
    t_atom_long via;
    void* dumpout;
    // Borrowed from the test that sets it; the item never frees it.
    std::string* log;
};

// The class is built once and shared by all tests, so what a test changes on the class itself is
// still there for the next one.
t_class* s_item = nullptr;

// The typed road into a code-only method.
void* item_coded(t_item* x, t_atom_long a, t_atom_long b) {
    x->n = a * 10 + b;
    return nullptr;
}
// Unpacks atoms into the two C arguments of item_coded. Any count other than two is ignored
// without an error.
void* item_wrap(t_item* x, t_symbol* s, long ac, t_atom* av) {
    if (ac == 2) item_coded(x, atom_getlong(av), atom_getlong(av + 1));
    return nullptr;
}
// Adds 1000 so that a value that came through this method can be told from one stored straight
// into the field. It writes the field directly; setting the attribute here would lead back into
// this method.
void* item_via(t_item* x, t_atom_long v) {
    x->via = v + 1000;
    return nullptr;
}
// Logs the selector and its arguments, as in "dumped 77;". It is reached by messages the class has
// no method for, and does nothing without a log.
void* item_anything(t_item* x, t_symbol* s, long ac, t_atom* av) {
    if (x->log) *x->log += std::string(s->s_name) + " " + show_atoms(ac, av) + ";";
    return nullptr;
}
// A filter procedure that rewrites the atoms in place. Longs are doubled; other types pass
// unchanged.
t_kel_err doubling(t_object* x, t_attr* a, long ac, t_atom* av) {
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_LONG) atom_setlong(av + i, av[i].a_w.w_long * 2);
    return KEL_ERR_NONE;
}

// Builds the class on the first call and returns the cached pointer afterwards, so it is
// registered just once.
t_class* item_class() {
    if (s_item) return s_item;
    t_class* c = class_new("attrextras_item", (method)nullptr, (method)nullptr, (long)sizeof(t_item), nullptr, 0);
    class_addattr(c, attr_offset_new("n", gensym("long"), 0, nullptr, nullptr, offsetof(t_item, n)));
    class_addattr(c, attr_offset_new("f", gensym("float64"), 0, nullptr, nullptr, offsetof(t_item, f)));
    class_addattr(c, attr_offset_array_new("values", gensym("float64"), 4, 0, nullptr, nullptr,
                                           offsetof(t_item, count), offsetof(t_item, values)));
    // No setter of its own: attr_typedfun_set hands the value to the method named like the
    // attribute, so this name and that of the "via" method below must stay the same.
    class_addattr(c, attr_offset_new("via", gensym("long"), 0, nullptr, (method)attr_typedfun_set, offsetof(t_item, via)));
    // Has no offset: the value lives with the class and is shared by its objects.
    class_addattr_parse(c, "shared", gensym("atom"), 0, "one two");
    // A_CANT keeps typed calls from using this method directly, as its C arguments are not
    // described. The typed wrapper added under the same name below serves them.
    class_addmethod(c, (method)item_coded, "coded", A_CANT, 0);
    class_addmethod(c, (method)item_via, "via", A_LONG, 0);
    class_addmethod(c, (method)item_anything, "anything", A_GIMME, 0);
    class_addtypedwrapper(c, (method)item_wrap, "coded", A_GIMME, 0);
    class_register(gensym("nobox"), c);
    return s_item = c;
}

// Gives each test two fresh objects of one class, so that it can change x and see whether y is
// affected.
class AttrExtras : public ::testing::Test {
protected:
    // Runs before the first SetUp, and so before the class is built.
    static void SetUpTestSuite() { obex_init(); }
    void SetUp() override {
        x = static_cast<t_item*>(object_alloc(item_class()));
        y = static_cast<t_item*>(object_alloc(item_class()));
    }
    void TearDown() override {
        object_free(x);
        object_free(y);
    }
    t_item* x = nullptr;
    t_item* y = nullptr;
};

TEST_F(AttrExtras, SetFiltersScaleThenClip) {
    t_attr* a = attr_offset_new("scaled", gensym("float64"), 0, nullptr, nullptr, offsetof(t_item, f));
    // Scale 10, both limits switched on, range 0 to 50.
    ASSERT_EQ(attr_addfilterset_clip_scale(a, 10.0, 1, 1, 0.0, 50.0), KEL_ERR_NONE);
    object_addattr(x, a);
    struct Case {
        const char* set;
        const char* want;
    };
    // Scaling comes first: 9 becomes 90 and is then cut to 50. Clipping first would leave 9 and
    // give 90. Likewise -1 becomes -10 and ends at 0.
    const Case cases[] = {{"2.", "20f"}, {"9", "50f"}, {"-1", "0f"}, {"4.5", "45f"}};
    for (const Case& c : cases) {
        set_text(x, "scaled", c.set);
        EXPECT_EQ(value_of(x, "scaled"), c.want) << c.set;
    }
    // The other argument order of the same filter.
    t_attr* b = attr_offset_new("halved", gensym("long"), 0, nullptr, nullptr, offsetof(t_item, n));
    // Here the limits come before their switches: scale 0.5, range 0 to 10, with only the maximum
    // in use.
    attr_addfilter_clip_scale(b, 0.5, 0, 10, 0, 1);
    object_addattr(x, b);
    set_text(x, "halved", "40");
    EXPECT_EQ(value_of(x, "halved"), "10");
    // 9 * 0.5 is 4.5, which the long field stores as 4; 40 above gives 20 and is cut to 10.
    set_text(x, "halved", "9");
    EXPECT_EQ(value_of(x, "halved"), "4");
}

TEST_F(AttrExtras, GetFiltersChangeOnlyWhatIsRead) {
    t_attr* a = attr_offset_new("shown", gensym("long"), 0, nullptr, nullptr, offsetof(t_item, n));
    ASSERT_EQ(attr_addfilterget_clip(a, 0, 100, 1, 1), KEL_ERR_NONE);
    object_addattr(x, a);
    set_text(x, "shown", "250");
    // The field keeps the full 250; only the reading is clipped to 100.
    EXPECT_EQ(x->n, 250);
    EXPECT_EQ(value_of(x, "shown"), "100");
    t_attr* b = attr_offset_new("percent", gensym("float64"), 0, nullptr, nullptr, offsetof(t_item, f));
    // Both limits are off, so this filter only scales: 0.25 reads as 25 while the field stays
    // 0.25.
    attr_addfilterget_clip_scale(b, 100.0, 0, 0, 0, 0);
    object_addattr(x, b);
    x->f = 0.25;
    EXPECT_EQ(value_of(x, "percent"), "25f");
    EXPECT_EQ(x->f, 0.25);
    t_attr* c = attr_offset_new("twice", gensym("long"), 0, nullptr, nullptr, offsetof(t_item, via));
    attr_addfilterget_proc(c, (method)doubling);
    object_addattr(x, c);
    x->via = 21;
    EXPECT_EQ(value_of(x, "twice"), "42");
    // The typed getter passes through the same filter as the atom getter, so both see 21 doubled.
    EXPECT_EQ(object_attr_getlong(x, gensym("twice")), 42);
    EXPECT_NE(attr_addfilterget_clip(nullptr, 0, 1, 1, 1), KEL_ERR_NONE);
}

TEST_F(AttrExtras, FilterObjectsWorkWhereverTheyAreAttached) {
    t_object* clip = attr_filter_clip_new();
    ASSERT_TRUE(clip);
    // The filter is set up through its own attributes. A limit counts only with its switch on, so
    // usemax has to be set along with max.
    object_attr_setfloat(clip, gensym("max"), 5);
    object_attr_setlong(clip, gensym("usemax"), 1);
    t_attr* a = attr_offset_new("capped", gensym("long"), 0, nullptr, nullptr, offsetof(t_item, n));
    // The "filterset" message attaches a filter object to writes, so 12 is cut to 5 before it
    // reaches the field.
    object_method(a, gensym("filterset"), clip);
    object_addattr(x, a);
    set_text(x, "capped", "12");
    EXPECT_EQ(x->n, 5);
    t_object* proc = attr_filter_proc_new((method)doubling);
    t_attr* b = attr_offset_new("doubled", gensym("long"), 0, nullptr, nullptr, offsetof(t_item, via));
    object_method(b, gensym("filterset"), proc);
    object_addattr(x, b);
    set_text(x, "doubled", "7");
    EXPECT_EQ(x->via, 14);
    // The test made both filters and frees them itself, after the last write that runs through
    // them.
    object_free(clip);
    object_free(proc);
}

TEST_F(AttrExtras, AttributesMadeFromOtherValues) {
    x->n = 8;
    // Builds a new attribute from the value of x's n and puts it on y, where it reads 8 without
    // y's own n being involved.
    t_attr* a = attribute_new_attrval("copy", gensym("long"), 0, x, gensym("n"));
    ASSERT_TRUE(a);
    object_addattr(y, a);
    EXPECT_EQ(value_of(y, "copy"), "8");
    t_binbuf* b = binbuf_new();
    auto atoms = parse_atoms("1 2 three");
    binbuf_insq(b, nullptr, (short)atoms.size(), atoms.data());
    t_attr* bb = attribute_new_binbuf("fromtext", gensym("atom"), 0, b);
    object_addattr(y, bb);
    EXPECT_EQ(value_of(y, "fromtext"), "1 2 three");
    // The binbuf holds three atoms but n takes one value, so the first, 1, is stored.
    EXPECT_EQ(object_attr_setbinbuf(y, gensym("n"), b), KEL_ERR_NONE);
    EXPECT_EQ(y->n, 1);
    object_free(b);
    // With no source attribute or no source object there is nothing to build from, and the result
    // is null.
    EXPECT_EQ(attribute_new_attrval("none", gensym("long"), 0, x, gensym("nosuch")), nullptr);
    EXPECT_EQ(attribute_new_objval("none", gensym("long"), 0, nullptr), nullptr);
    x->f = 2.5;
    // The value is converted to the type of the target: 2.5 from a float attribute becomes 2 in a
    // long one.
    EXPECT_EQ(object_attr_setattrval(y, gensym("n"), x, gensym("f")), KEL_ERR_NONE);
    EXPECT_EQ(y->n, 2);
    // Two letters set two of the four possible values, and reading back shows just those two.
    EXPECT_EQ(object_attr_setformat(y, gensym("values"), "ff", 1.5, 2.5), KEL_ERR_NONE);
    EXPECT_EQ(value_of(y, "values"), "1.5f 2.5f");
}

TEST_F(AttrExtras, ArraysOfCValues) {
    const float in[] = {0.5f, 1.5f, 3.f};
    EXPECT_EQ(object_attr_setfloat_array(x, gensym("values"), 3, in), KEL_ERR_NONE);
    float out[4] = {};
    // Room for four, but the result is the number of values actually held, 3.
    EXPECT_EQ(object_attr_getfloat_array(x, gensym("values"), 4, out), 3);
    EXPECT_EQ(out[2], 3.f);
    // 250 does not fit a signed char, so it checks that bytes are treated as unsigned both on the
    // way in and on the way back.
    const unsigned char bytes[] = {7, 250};
    EXPECT_EQ(object_attr_setchar_array(x, gensym("values"), 2, bytes), KEL_ERR_NONE);
    unsigned char back[2] = {};
    EXPECT_EQ(object_attr_getchar_array(x, gensym("values"), 2, back), 2);
    EXPECT_EQ(back[1], 250);
    t_symbol* syms[3] = {};
    // The array has three places and the attribute two symbols; the result says how many places
    // are filled.
    EXPECT_EQ(object_attr_getsym_array(x, gensym("shared"), 3, syms), 2);
    EXPECT_STREQ(syms[1]->s_name, "two");
    // For an unknown attribute the count is 0, whereas the setters report an error code.
    EXPECT_EQ(object_attr_getsym_array(x, gensym("nosuch"), 3, syms), 0);
    EXPECT_NE(object_attr_setfloat_array(x, gensym("values"), -1, in), KEL_ERR_NONE);
}

TEST_F(AttrExtras, AClassValueIsSharedUntilAnObjectTakesItsOwn) {
    // Setting through x changes the class's value, which is why y sees it too.
    set_text(x, "shared", "changed");
    EXPECT_EQ(value_of(y, "shared"), "changed");
    // From here x has a copy of its own, so later settings on x no longer reach y.
    ASSERT_EQ(object_attr_enforcelocal(x, gensym("shared")), KEL_ERR_NONE);
    set_text(x, "shared", "mine");
    EXPECT_EQ(value_of(x, "shared"), "mine");
    EXPECT_EQ(value_of(y, "shared"), "changed");
    // An offset attribute's own copy reads the object's field; flags changed on it stay the object's.
    ASSERT_EQ(object_attr_enforcelocal(x, gensym("n")), KEL_ERR_NONE);
    // y must still be settable afterwards, which shows that the flag did not land on the attribute
    // the class holds.
    object_attr_get(x, gensym("n"))->flags |= ATTR_SET_OPAQUE_USER;
    EXPECT_EQ(object_attr_usercanset(x, gensym("n")), 0);
    EXPECT_EQ(object_attr_usercanset(y, gensym("n")), 1);
    EXPECT_NE(object_attr_enforcelocal(x, gensym("nosuch")), KEL_ERR_NONE);
    set_text(x, "shared", "one two");
}

// Looks up accessors by message name: the plain name finds the setter and "get" plus the name
// finds the getter. The get flag tells which of the two was found, and attr receives the attribute
// to pass along.
TEST_F(AttrExtras, AttributesAsMethods) {
    void* attr = nullptr;
    // Starts at -1 so that a flag left unwritten would be noticed.
    long get = -1;
    method set = object_attr_method(x, gensym("n"), &attr, &get);
    EXPECT_TRUE(set);
    EXPECT_EQ(get, 0);
    EXPECT_EQ(attr, object_attr_get(x, gensym("n")));
    method getter = class_attr_method(item_class(), gensym("getn"), &attr, &get);
    EXPECT_TRUE(getter);
    EXPECT_EQ(get, 1);
    EXPECT_EQ(object_attr_method(x, gensym("getnosuch"), &attr, &get), nullptr);
    // A failed lookup clears the pointer left by the earlier calls, so no stale attribute remains.
    EXPECT_EQ(attr, nullptr);
}

TEST_F(AttrExtras, TypedCallsReachACodeOnlyMethodThroughItsWrapper) {
    auto args = parse_atoms("4 2");
    // The two atoms go to item_wrap, which calls item_coded(4, 2): 4 * 10 + 2 = 42.
    EXPECT_EQ(object_method_typed(x, gensym("coded"), 2, args.data(), nullptr), KEL_ERR_NONE);
    EXPECT_EQ(x->n, 42);
    EXPECT_TRUE(class_typedwrapper_get(item_class(), gensym("coded")));
    // "via" is an ordinary typed method, so there is no wrapper to find.
    EXPECT_EQ(class_typedwrapper_get(item_class(), gensym("via")), nullptr);
    // An attribute whose setter is the method of its own name.
    set_text(x, "via", "5");
    EXPECT_EQ(x->via, 1005);
}

TEST_F(AttrExtras, TouchedNamesFromTextAndTheDirtyMark) {
    // Clears marks first, so that the ones seen below come from the touch call alone.
    object_attr_cleartouched(x);
    EXPECT_EQ(object_attr_getdirty(x, gensym("n")), 0);
    EXPECT_EQ(object_attr_touch_parse(x, "n f"), KEL_ERR_NONE);
    EXPECT_EQ(object_attr_getdirty(x, gensym("n")), 1);
    EXPECT_EQ(object_attr_getdirty(x, gensym("f")), 1);
    EXPECT_EQ(object_attr_getdirty(x, gensym("values")), 0);
    // One unknown name in the list is enough to make the call report an error.
    EXPECT_NE(object_attr_touch_parse(x, "n nosuch"), KEL_ERR_NONE);
    EXPECT_EQ(object_attr_getdirty(x, gensym("nosuch")), 0);
}

// Follows a dump from x through an outlet to a second item, which logs what arrives.
TEST_F(AttrExtras, TheDumpGoesOutOfTheDumpOutlet) {
    std::string log;
    t_item* listener = static_cast<t_item*>(object_alloc(item_class()));
    listener->log = &log;
    void* out = outlet_new(x, nullptr);
    // object_attr_getdump finds the outlet under the name "dumpout", so it has to be stored under
    // exactly that symbol.
    object_obex_storeflags(x, gensym("dumpout"), out, OBJ_FLAG_REF);
    outlet_add(out, listener);
    // A name the listener has no attribute of, so that it reaches its "anything".
    object_addattr_parse(x, "dumped", gensym("long"), 0, "77");
    EXPECT_EQ(object_attr_getdump(x, gensym("dumped"), 0, nullptr), KEL_ERR_NONE);
    // The attribute's name arrives as the selector and its value as the arguments.
    EXPECT_EQ(log, "dumped 77;");
    EXPECT_NE(object_attr_getdump(x, gensym("nosuch"), 0, nullptr), KEL_ERR_NONE);
    // Detaches the log before the listener is freed, as the string belongs to this test.
    listener->log = nullptr;
    object_free(listener);
}

TEST_F(AttrExtras, AttributeAttributesFromTablesAndAtoms) {
    // Adds a label to the attribute n from a list of atoms, here a single symbol.
    ASSERT_EQ(object_attr_addattr_atoms(x, "n", "label", gensym("symbol"), 0, 1, parse_atoms("Count").data()),
              KEL_ERR_NONE);
    EXPECT_EQ(attr_attr(x, "n", "label"), "Count");
    t_hashtab* table = hashtab_new(0);
    t_attr* cat = attribute_new_parse("category", gensym("symbol"), 0, "Behavior");
    t_attr* order = attribute_new_parse("order", gensym("long"), 0, "3");
    // The table maps each name to an attribute object; the cast is needed because a hashtab stores
    // t_object pointers.
    hashtab_store(table, gensym("category"), (t_object*)cat);
    hashtab_store(table, gensym("order"), (t_object*)order);
    t_attr* a = attribute_new_atoms("plain", gensym("long"), 0, 0, nullptr);
    // Every entry of the table becomes an attribute of the attribute a, under its key.
    EXPECT_EQ(object_attrhash_apply(a, table), KEL_ERR_NONE);
    EXPECT_EQ(show_attr_of(a, "category"), "Behavior");
    EXPECT_EQ(show_attr_of(a, "order"), "3");
    // No table means nothing to apply, which counts as success.
    EXPECT_EQ(object_attrhash_apply(a, nullptr), KEL_ERR_NONE);
    t_attr* label = attribute_new_parse("label", gensym("symbol"), 0, "Shared");
    // Works on the class's own attribute, with no object involved.
    EXPECT_EQ(class_attr_addattr(item_class(), gensym("shared"), gensym("label"), label), KEL_ERR_NONE);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(class_attr_attr_getvalueof(item_class(), gensym("shared"), gensym("label"), &ac, &av), KEL_ERR_NONE);
    EXPECT_EQ(show_atoms(ac, av), "Shared");
    sysmem_freeptr(av);
    object_free(a);
    object_free(table);
}

// A sticky setting is attached to attributes added to that object from then on, until it is
// cleared. It belongs to one object, so y's attribute of the same name gets none.
TEST_F(AttrExtras, StickySettingsOfOneObjectReachItsLaterAttributes) {
    t_attr* cat = attribute_new_parse("category", gensym("symbol"), 0, "Mine");
    EXPECT_EQ(object_sticky(x, gensym("sticky_attr"), gensym("category"), (t_object*)cat), KEL_ERR_NONE);
    object_addattr_parse(x, "late", gensym("long"), 0, "1");
    EXPECT_EQ(attr_attr(x, "late", "category"), "Mine");
    object_addattr_parse(y, "late", gensym("long"), 0, "1");
    EXPECT_EQ(object_attr_attr_get(y, gensym("late"), gensym("category")), nullptr);
    // "all" clears every setting of this kind. A null name is refused and does not mean the same
    // thing.
    EXPECT_EQ(object_sticky_clear(x, gensym("sticky_attr"), gensym("all")), KEL_ERR_NONE);
    EXPECT_EQ(object_sticky_clear(x, gensym("sticky_attr"), nullptr), KEL_ERR_GENERIC);
    object_addattr_parse(x, "later", gensym("long"), 0, "1");
    EXPECT_EQ(object_attr_attr_get(x, gensym("later"), gensym("category")), nullptr);
    EXPECT_EQ(object_sticky(x, nullptr, gensym("category"), (t_object*)cat), KEL_ERR_NULLPTR);
    // The attribute it was chucked from no longer knows it; the caller frees it.
    t_attr* late = object_attr_get(x, gensym("late"));
    EXPECT_EQ(object_chuckattr(x, gensym("late")), KEL_ERR_NONE);
    EXPECT_EQ(object_attr_get(x, gensym("late")), nullptr);
    EXPECT_NE(object_chuckattr(x, gensym("late")), KEL_ERR_NONE);
    object_free(late);
    // Still the test's own, so it is freed here, after the sticky setting that referred to it has
    // been cleared.
    object_free(cat);
}

} // namespace
