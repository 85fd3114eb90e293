// Classes made like a template share the template's attribute-attributes until one changes
// them: a change made through one class's paths stays with that class. A template marked as
// one no one changes is shared whole (its records too) until a class is asked for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kernel/attr_internal.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "tests/support/atom_text.h"

namespace {

using keltest::parse_atoms;
using keltest::show_atoms;

constexpr int kMany = 40;   // past the first room of a class's table by name

t_class* new_class(const char* name) {
    return class_new(name, (method)nullptr, (method)nullptr, (long)sizeof(t_object), (method)nullptr, 0);
}

std::string aa_text(t_class* c, const char* attr, const char* aa) {
    long ac = 0;
    t_atom* av = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(aa), &ac, &av) != 0) return "<none>";
    std::string s = show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

std::vector<std::string> names_of(t_class* c) {
    long n = 0;
    t_symbol** names = nullptr;
    std::vector<std::string> out;
    if (class_attr_getnames(c, &n, &names) != 0) return out;
    for (long i = 0; i < n; ++i) out.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    return out;
}

struct Family {
    t_class* tmpl;
    t_class* a;
    t_class* b;
};

// frozen: the template is marked as one, so its classes hold its very records at first.
Family make_family(const char* stem, bool frozen = false) {
    std::string s(stem);
    if (frozen) s += "_frozen";
    Family f{new_class((s + "_template").c_str()), new_class((s + "_a").c_str()), new_class((s + "_b").c_str())};
    for (int i = 0; i < kMany; ++i) {
        std::string n = "at" + std::to_string(i);
        class_addattr(f.tmpl, attribute_new(n.c_str(), gensym("long"), 0, nullptr, nullptr));
        class_attr_addattr_parse(f.tmpl, n.c_str(), "label", gensym("symbol"), 0, ("Label" + std::to_string(i)).c_str());
        class_attr_addattr_parse(f.tmpl, n.c_str(), "order", gensym("long"), 0, std::to_string(i).c_str());
    }
    if (frozen) kel_class_attrs_template(f.tmpl);
    kel_class_addattrs_like(f.a, f.tmpl);
    kel_class_addattrs_like(f.b, f.tmpl);
    return f;
}

class SharedAttr : public ::testing::Test {
protected:
    static void SetUpTestSuite() { obex_init(); }
};

// Each behaviour holds for a template and for one marked as no one's to change.
class EitherTemplate : public SharedAttr, public ::testing::WithParamInterface<bool> {};

TEST_P(EitherTemplate, ClassesMadeLikeATemplateHoldItsAttributesInItsOrder) {
    Family f = make_family("shared_order", GetParam());
    std::vector<std::string> want = names_of(f.tmpl);
    ASSERT_EQ(want.size(), size_t(kMany));
    for (t_class* c : {f.a, f.b}) {
        EXPECT_EQ(names_of(c), want);
        for (int i = 0; i < kMany; ++i) {
            std::string n = "at" + std::to_string(i);
            t_attr* mine = class_attr_get(c, gensym(n.c_str()));
            ASSERT_NE(mine, nullptr) << n;
            EXPECT_NE(mine, class_attr_get(f.tmpl, gensym(n.c_str())));   // a record of its own
            EXPECT_EQ(aa_text(c, n.c_str(), "label"), "Label" + std::to_string(i));
            EXPECT_EQ(aa_text(c, n.c_str(), "order"), std::to_string(i));
        }
    }
}

// Each way a class changes an attribute-attribute, or replaces an attribute, leaves the
// template and its sibling as they were.
TEST_P(EitherTemplate, AChangeThroughOneClassLeavesTheOthers) {
    Family f = make_family("shared_change", GetParam());
    struct Case {
        const char* what;
        const char* attr;
        const char* aa;
        std::function<void(t_class*)> change;
        const char* after;
    } cases[] = {
        {"added again by text", "at3", "label", [](t_class* c) { class_attr_addattr_parse(c, "at3", "label", gensym("symbol"), 0, "Mine"); }, "Mine"},
        {"set as a value", "at4", "label",
         [](t_class* c) {
             auto v = parse_atoms("Other");
             class_attr_attr_setvalueof(c, gensym("at4"), gensym("label"), 1, v.data());
         },
         "Other"},
        {"set by format", "at5", "order", [](t_class* c) { class_attr_addattr_format(c, "at5", "order", gensym("long"), 0, "l", (t_atom_long)99); }, "99"},
        {"set on the attribute object", "at6", "order",
         [](t_class* c) { object_attr_setlong(class_attr_get(c, gensym("at6")), gensym("order"), 77); }, "77"},
        {"a default of its own", "at8", "default", [](t_class* c) { class_attr_addattr_parse(c, "at8", "default", gensym("long"), 0, "5"); }, "5"},
        {"saved", "at9", "save", [](t_class* c) { class_attr_addattr_parse(c, "at9", "save", gensym("long"), 0, "1"); }, "1"},
        {"a category", "at10", "category", [](t_class* c) { class_attr_addattr_parse(c, "at10", "category", gensym("symbol"), 0, "Mine"); }, "Mine"},
        {"through an instance", "at11", "label",
         [](t_class* c) {
             t_object* x = static_cast<t_object*>(object_alloc(c));
             object_attr_addattr_parse(x, "at11", "label", gensym("symbol"), 0, "ByInstance");
             object_free(x);
         },
         "ByInstance"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string before = aa_text(f.tmpl, k.attr, k.aa);
        k.change(f.a);
        EXPECT_EQ(aa_text(f.a, k.attr, k.aa), k.after);
        EXPECT_EQ(aa_text(f.b, k.attr, k.aa), before);
        EXPECT_EQ(aa_text(f.tmpl, k.attr, k.aa), before);
    }
    // A replaced attribute keeps its place in the order, in that class alone.
    t_attr* old_b = class_attr_get(f.b, gensym("at7"));
    t_attr* fresh = attribute_new("at7", gensym("float64"), 0, nullptr, nullptr);
    ASSERT_EQ(class_addattr(f.a, fresh), 0);
    EXPECT_EQ(class_attr_get(f.a, gensym("at7")), fresh);
    EXPECT_EQ(class_attr_get(f.b, gensym("at7")), old_b);
    EXPECT_EQ(names_of(f.a), names_of(f.tmpl));
    EXPECT_EQ(aa_text(f.a, "at7", "label"), "<none>");   // the new record has none yet
    EXPECT_EQ(aa_text(f.b, "at7", "label"), "Label7");
}

t_kel_err answer_seven(t_object*, t_attr*, long* ac, t_atom** av) {
    if (*ac < 1 || !*av) *av = static_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
    *ac = 1;
    atom_setlong(*av, 7);
    return KEL_ERR_NONE;
}

// A class's value, accessor and flags of an attribute stay with its own instances.
TEST_P(EitherTemplate, ValuesAccessorsAndFlagsStayWithTheirClass) {
    Family f = make_family("shared_values", GetParam());
    auto* xa = static_cast<t_object*>(object_alloc(f.a));
    auto* xb = static_cast<t_object*>(object_alloc(f.b));
    ASSERT_NE(xa, nullptr);
    ASSERT_NE(xb, nullptr);
    // A stand-alone attribute keeps its value in the class's record: one per class.
    EXPECT_EQ(object_attr_setlong(xa, gensym("at1"), 42), 0);
    EXPECT_EQ(object_attr_getlong(xa, gensym("at1")), 42);
    EXPECT_EQ(object_attr_getlong(xb, gensym("at1")), 0);
    t_attr* a12 = class_attr_get(f.a, gensym("at12"));
    ASSERT_NE(a12, nullptr);
    a12->get = (method)answer_seven;
    EXPECT_EQ(object_attr_getlong(xa, gensym("at12")), 7);
    EXPECT_EQ(object_attr_getlong(xb, gensym("at12")), 0);
    class_attr_get(f.a, gensym("at13"))->flags |= ATTR_SET_OPAQUE_USER;
    EXPECT_NE(class_attr_get(f.a, gensym("at13"))->flags & ATTR_SET_OPAQUE_USER, 0);
    EXPECT_EQ(class_attr_get(f.b, gensym("at13"))->flags & ATTR_SET_OPAQUE_USER, 0);
    EXPECT_EQ(class_attr_get(f.tmpl, gensym("at13"))->flags & ATTR_SET_OPAQUE_USER, 0);
    // Once asked for, a class's record stays the one it hands out.
    EXPECT_EQ(class_attr_get(f.a, gensym("at12")), a12);
    EXPECT_EQ(object_attr_get(xa, gensym("at12")), a12);
    object_free(xa);
    object_free(xb);
}

// A class made like a template but for one attribute holds the others in the template's
// order with their attribute-attributes, changed for it alone.
TEST_P(EitherTemplate, AClassMadeLikeATemplateButForOneAttributeHoldsTheRest) {
    Family f = make_family("shared_but", GetParam());
    t_class* c = new_class(GetParam() ? "shared_but_frozen_less" : "shared_but_less");
    kel_class_addattrs_like_but(c, f.tmpl, gensym("at5"));
    std::vector<std::string> want = names_of(f.tmpl);
    want.erase(std::find(want.begin(), want.end(), "at5"));
    EXPECT_EQ(names_of(c), want);
    EXPECT_EQ(class_attr_get(c, gensym("at5")), nullptr);
    EXPECT_EQ(aa_text(c, "at6", "label"), "Label6");
    EXPECT_NE(class_attr_get(c, gensym("at6")), class_attr_get(f.tmpl, gensym("at6")));
    class_attr_addattr_parse(c, "at6", "label", gensym("symbol"), 0, "Mine");
    EXPECT_EQ(aa_text(c, "at6", "label"), "Mine");
    EXPECT_EQ(aa_text(f.tmpl, "at6", "label"), "Label6");
    EXPECT_EQ(aa_text(f.a, "at6", "label"), "Label6");
}

// Unrelated classes giving their attributes the same attribute-attribute of one atom hold
// one record of it; each way one class changes it, or drops the attribute, leaves the
// other's as it was.
TEST_F(SharedAttr, TheSameAttributeAttributeOfUnrelatedClassesChangesForOneAlone) {
    struct Case {
        const char* what;
        const char* aa;
        std::function<void(t_class*, const char*)> add;
        std::function<void(t_class*, const char*)> change;
        const char* before;
        const char* after;
    } cases[] = {
        {"a number by text, added again", "save", [](t_class* c, const char* n) { class_attr_addattr_parse(c, n, "save", gensym("long"), 0, "1"); },
         [](t_class* c, const char* n) { class_attr_addattr_parse(c, n, "save", gensym("long"), 0, "0"); }, "1", "0"},
        {"a symbol by format, set as a value", "category",
         [](t_class* c, const char* n) { class_attr_addattr_format(c, n, "category", gensym("symbol"), 0, "s", gensym("Looks")); },
         [](t_class* c, const char* n) {
             auto v = parse_atoms("Mine");
             class_attr_attr_setvalueof(c, gensym(n), gensym("category"), 1, v.data());
         },
         "Looks", "Mine"},
        {"a float by atoms, set on the attribute object", "default",
         [](t_class* c, const char* n) {
             t_atom a;
             atom_setfloat(&a, 0.5);
             class_attr_addattr_atoms(c, n, "default", gensym("float64"), 0, 1, &a);
         },
         [](t_class* c, const char* n) { object_attr_setfloat(class_attr_get(c, gensym(n)), gensym("default"), 2.5); }, "0.5f", "2.5f"},
        {"a word, through an instance", "style", [](t_class* c, const char* n) { class_attr_addattr_parse(c, n, "style", gensym("symbol"), 0, "onoff"); },
         [](t_class* c, const char* n) {
             t_object* x = static_cast<t_object*>(object_alloc(c));
             object_attr_addattr_parse(x, n, "style", gensym("symbol"), 0, "rgba");
             object_free(x);
         },
         "onoff", "rgba"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stem = "common_aa_" + std::to_string(k++);
        t_class* one = new_class((stem + "_one").c_str());
        t_class* two = new_class((stem + "_two").c_str());
        for (t_class* cls : {one, two}) {
            for (const char* n : {"first", "kept"}) {
                class_addattr(cls, attribute_new(n, gensym("long"), 0, nullptr, nullptr));
                c.add(cls, n);
            }
        }
        EXPECT_EQ(class_attr_attr_get(one, gensym("first"), gensym(c.aa)), class_attr_attr_get(two, gensym("first"), gensym(c.aa)));
        c.change(one, "first");
        EXPECT_EQ(aa_text(one, "first", c.aa), c.after);
        EXPECT_EQ(aa_text(two, "first", c.aa), c.before);
        EXPECT_EQ(aa_text(one, "kept", c.aa), c.before);
        // The attribute replaced and freed with its own: the one it shared still reads.
        class_addattr(two, attribute_new("kept", gensym("long"), 0, nullptr, nullptr));
        EXPECT_EQ(aa_text(two, "kept", c.aa), "<none>");
        EXPECT_EQ(aa_text(one, "kept", c.aa), c.before);
        EXPECT_EQ(aa_text(two, "first", c.aa), c.before);
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, EitherTemplate, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Frozen" : "Copied"; });

} // namespace
