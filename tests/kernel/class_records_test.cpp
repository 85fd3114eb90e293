// Records that live as long as their class: attributes made while a class is set up come
// from blocks of their own; every class shares one "classname" entry; a class's listing
// keeps the order its selectors were first added in, also through an alias.
#include "kernel/kel_sanitizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/object_alloc.h"
#include "tests/kernel/kernel_fixture.h"

namespace {

constexpr bool kRunsBuilt = !KEL_UNDER_ASAN;

struct Rec {
    t_object ob;
    t_atom_long a, b;
};

void* m_one(t_object*) { return nullptr; }
void* m_two(t_object*) { return nullptr; }
void* own_classname(t_object*) { return nullptr; }

t_class* new_class(const char* stem) {
    return class_new(keltest::unique_name(stem).c_str(), nullptr, nullptr, (long)sizeof(Rec), nullptr, 0);
}

// Enough attributes to fill several of the blocks (64 KB each).
constexpr int kMany = 1200;

std::vector<t_attr*> make_attrs(int n) {
    std::vector<t_attr*> out;
    for (int i = 0; i < n; ++i) out.push_back(attribute_new("many", gensym("long"), 0, nullptr, nullptr));
    return out;
}

void free_all(std::vector<t_attr*>& v) {
    for (t_attr* a : v) object_free(a);
    v.clear();
}

std::string listing(t_class* c) {
    long n = 0;
    t_messlist_entry** e = nullptr;
    EXPECT_EQ(class_getmethods(c, &n, &e), 0);
    std::string out;
    for (long i = 0; i < n; ++i) out += std::string(out.empty() ? "" : " ") + e[i]->m_sym->s_name;
    sysmem_freeptr(e);
    return out;
}

class ClassRecords : public keltest::KernelTest {};

// Where this thread's attributes come from, by what it did last: only a class's set-up
// (class_new up to its class_register, or up to another object made) uses the blocks.
TEST_F(ClassRecords, OnlyASetUpsAttributesComeFromTheBlocks) {
    if (!kRunsBuilt) GTEST_SKIP() << "runs are off under the address sanitizer";
    t_class* other = new_class("recother");
    class_register(gensym("nobox"), other);
    struct Case {
        const char* what;
        void (*before)(t_class* c, t_class* other);
        bool from_blocks;
    };
    const Case cases[] = {
        {"after class_new", [](t_class*, t_class*) {}, true},
        {"after its register", [](t_class* c, t_class*) { class_register(gensym("nobox"), c); }, false},
        {"after another class's register", [](t_class*, t_class* o) { class_register(gensym("nobox"), o); }, true},
        {"after a class made and registered inside it",
         [](t_class*, t_class*) { class_register(gensym("nobox"), new_class("recinner")); }, true},
        {"after a class made inside it, then its own register",
         [](t_class* c, t_class*) {
             new_class("recinner");
             class_register(gensym("nobox"), c);
         },
         false},
        {"after an object made", [](t_class*, t_class* o) { object_free(object_alloc(o)); }, false},
    };
    for (const Case& k : cases) {
        object_free(object_alloc(other));   // no set-up from an earlier case goes on
        t_class* c = new_class("recscope");
        k.before(c, other);
        long before = kel_object_run_blocks();
        std::vector<t_attr*> made = make_attrs(kMany);
        long grew = kel_object_run_blocks() - before;
        if (k.from_blocks) EXPECT_GE(grew, 3) << k.what;
        else EXPECT_EQ(grew, 0) << k.what;
        for (t_attr* a : made) ASSERT_TRUE(object_valid(a)) << k.what;
        free_all(made);
    }
}

// Attribute-attributes and copies a class makes for itself come from the blocks whenever
// they are made; an instance's own attributes do not.
TEST_F(ClassRecords, AClassesOwnRecordsComeFromTheBlocksAfterSetUpToo) {
    if (!kRunsBuilt) GTEST_SKIP() << "runs are off under the address sanitizer";
    t_class* c = new_class("recown");
    for (int i = 0; i < 8; ++i) {
        std::string name = "n" + std::to_string(i);
        class_addattr(c, attr_offset_new(name.c_str(), gensym("long"), 0, nullptr, nullptr, offsetof(Rec, a)));
    }
    class_register(gensym("nobox"), c);
    long before = kel_object_run_blocks();
    for (int round = 0; round < kMany / 8; ++round)
        for (int i = 0; i < 8; ++i) {
            std::string name = "n" + std::to_string(i);
            std::string aa = "aa" + std::to_string(round);
            std::string value = "value " + std::to_string(round);   // two atoms: a record of its own
            class_attr_addattr_parse(c, name.c_str(), aa.c_str(), gensym("atom"), 0, value.c_str());
        }
    // Made when first asked for, not when added.
    for (int i = 0; i < 8; ++i) {
        std::string name = "n" + std::to_string(i);
        ASSERT_NE(class_attr_attr_get(c, gensym(name.c_str()), gensym("aa0")), nullptr) << name;
    }
    EXPECT_GE(kel_object_run_blocks() - before, 3);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(class_attr_attr_getvalueof(c, gensym("n3"), gensym("aa17"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getsym(av), gensym("value"));
    EXPECT_EQ(atom_getlong(av + 1), 17);
    sysmem_freeptr(av);

    t_object* x = static_cast<t_object*>(object_alloc(c));
    before = kel_object_run_blocks();
    for (int i = 0; i < kMany; ++i) {
        std::string name = "own" + std::to_string(i);
        object_addattr_parse(x, name.c_str(), gensym("long"), 0, "1");
    }
    EXPECT_EQ(kel_object_run_blocks() - before, 0);
    object_free(x);
}

// Attributes from the blocks are freed like any: once all of a block's are gone, the block
// goes back, and a replaced attribute-attribute leaves the new value.
TEST_F(ClassRecords, SetUpAttributesAreFreedAndTheirBlocksGoBack) {
    if (!kRunsBuilt) GTEST_SKIP() << "runs are off under the address sanitizer";
    t_class* c = new_class("recfree");
    long before = kel_object_run_blocks();
    std::vector<t_attr*> made = make_attrs(kMany);
    ASSERT_GE(kel_object_run_blocks() - before, 3);
    t_attr* kept = attr_offset_new("kept", gensym("long"), 0, nullptr, nullptr, offsetof(Rec, b));
    class_addattr(c, kept);
    class_attr_addattr_parse(c, "kept", "label", gensym("symbol"), 0, "first");
    class_attr_addattr_parse(c, "kept", "label", gensym("symbol"), 0, "second");
    t_attr* probe = made.front();
    free_all(made);
    EXPECT_FALSE(object_valid(probe));
    EXPECT_LE(kel_object_run_blocks() - before, 1);   // the one still being cut from stays
    class_register(gensym("nobox"), c);

    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(class_attr_attr_getvalueof(c, gensym("kept"), gensym("label"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym("second"));
    sysmem_freeptr(av);
    auto* x = static_cast<Rec*>(object_alloc(c));
    object_attr_setlong(x, gensym("kept"), 42);
    EXPECT_EQ(x->b, 42);
    EXPECT_EQ(object_attr_getlong(x, gensym("kept")), 42);
    object_free(x);
}

// One "classname" record serves every class: a class that adds its own changes it for
// itself alone, in the first place of its listing.
TEST_F(ClassRecords, ClassnameOfOneClassChangesForItAlone) {
    t_class* a = new_class("recname");
    t_class* b = new_class("recname");
    class_addmethod(a, (method)m_one, "one", 0);
    class_addmethod(b, (method)m_one, "one", 0);
    method kernels = class_method(b, gensym("classname"));
    ASSERT_EQ(class_method(a, gensym("classname")), kernels);
    class_addmethod(a, (method)own_classname, "classname", A_CANT, 0);
    class_register(gensym("nobox"), a);
    class_register(gensym("nobox"), b);
    EXPECT_EQ(class_method(a, gensym("classname")), (method)own_classname);
    EXPECT_EQ(class_method(b, gensym("classname")), kernels);
    EXPECT_EQ(class_mess(b, gensym("classname"))->m_type[0], A_CANT);
    EXPECT_EQ(listing(a), "classname one");
    EXPECT_EQ(listing(b), "classname one");
    t_class* c = new_class("recname");
    EXPECT_EQ(class_method(c, gensym("classname")), kernels);
    auto* x = static_cast<t_object*>(object_alloc(b));
    EXPECT_EQ(object_classname(x), class_nameget(b));
    object_free(x);
}

// An alias lists what its class had; methods added to either afterwards come last in that
// one's listing alone, and a replacement keeps its place.
TEST_F(ClassRecords, AnAliasKeepsTheOrderAndGoesItsOwnWay) {
    t_class* c = new_class("recorder");
    class_addmethod(c, (method)m_one, "zeta", 0);
    class_addmethod(c, (method)m_one, "alpha", 0);
    class_register(gensym("nobox"), c);
    std::string alias_name = keltest::unique_name("recorder-alias");
    ASSERT_EQ(class_alias(c, gensym(alias_name.c_str())), 0);
    t_class* a = class_findbyname(gensym("nobox"), gensym(alias_name.c_str()));
    ASSERT_NE(a, nullptr);
    class_addmethod(a, (method)m_one, "later", 0);
    class_addmethod(a, (method)m_two, "zeta", 0);
    class_addmethod(c, (method)m_one, "mine", 0);
    EXPECT_EQ(listing(c), "classname zeta alpha mine");
    EXPECT_EQ(listing(a), "classname zeta alpha later");
    EXPECT_EQ(class_method(a, gensym("zeta")), (method)m_two);
    EXPECT_EQ(class_method(c, gensym("zeta")), (method)m_one);
}

// An attribute-attribute of one atom is one record for every class giving the same, also
// when there came more such records than the table first had room for.
TEST_F(ClassRecords, OneAtomAttributeAttributesStayOneRecordEach) {
    t_class* one = new_class("reccommon");
    t_class* two = new_class("reccommon");
    for (t_class* c : {one, two}) class_addattr(c, attr_offset_new("shared", gensym("long"), 0, nullptr, nullptr, offsetof(Rec, a)));
    constexpr int kValues = 1500, kNames = 7;
    auto name = [](int i) { return gensym(("cv" + std::to_string(i % kNames)).c_str()); };
    auto give = [&](t_class* c, int i) {
        t_atom v;
        atom_setlong(&v, i);
        class_attr_addattr_atoms(c, "shared", name(i)->s_name, gensym("long"), 0, 1, &v);
        return class_attr_attr_get(c, gensym("shared"), name(i));
    };
    std::vector<t_attr*> first;   // the records of the first values, made before the others
    for (int i = 0; i < kValues; ++i) {
        t_attr* a = give(one, i);
        if (i < kNames) first.push_back(a);
    }
    for (int i = 0; i < kNames; ++i) {
        EXPECT_EQ(give(two, i), first[size_t(i)]) << i;
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(class_attr_attr_getvalueof(two, gensym("shared"), name(i), &ac, &av), 0);
        ASSERT_EQ(ac, 1);
        EXPECT_EQ(atom_getlong(av), i);
        sysmem_freeptr(av);
    }
    for (int i = kValues - kNames; i < kValues; ++i) EXPECT_EQ(give(two, i), class_attr_attr_get(one, gensym("shared"), name(i))) << i;
}

} // namespace
