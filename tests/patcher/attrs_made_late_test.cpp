// The attribute-attributes box classes add as they are set up are made when first asked
// for: read after a patcher is loaded, a built-in box's hold what its class added, in the
// order added, through each way of asking.
#include "patcher_env.h"

#include <string>
#include <vector>

#include "kernel/kel_attr.h"
#include "tests/support/atom_text.h"

using namespace kptest;

namespace {

const char* const kFile = "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_sink a\","
                          "\"id\":\"obj-1\",\"patching_rect\":[10,20,60,22]}}]}}";

std::string aa_value(t_object* box, const char* attr, const char* attrattr) {
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_attr_getvalueof(box, gensym(attr), gensym(attrattr), &ac, &av) != 0) return "<none>";
    std::string s = keltest::show_atoms(ac, av);
    sysmem_freeptr(av);
    return s;
}

std::vector<std::string> aa_names(t_object* box, const char* attr) {
    std::vector<std::string> out;
    t_attr* a = object_attr_get(box, gensym(attr));
    if (!a) return out;
    long n = 0;
    t_symbol** names = nullptr;
    if (object_attr_getnames(a, &n, &names) != 0) return out;
    for (long i = 0; i < n; ++i) out.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    return out;
}

struct Loaded {
    t_jpatcher* p = nullptr;
    t_object* box = nullptr;
    Loaded() {
        init();
        p = load_string(kFile);
        if (t_jbox* b = p ? jpatcher_get_firstobject(p) : nullptr) box = (t_object*)b;
    }
    ~Loaded() {
        if (p) object_free(p);
    }
};

} // namespace

TEST(AttrsMadeLate, ABoxReadsItsClassesAttributeAttributesAfterALoad) {
    Loaded l;
    ASSERT_NE(l.box, nullptr);
    struct Case {
        const char* attr;
        const char* attrattr;
        const char* want;
    } cases[] = {
        {"fontface", "label", "Font Style"},                                   // a format of one word
        {"fontface", "enumvals", "regular bold italic bold italic"},            // a format of several
        {"fontsize", "enumvals", "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72"},   // a text to parse
        {"patching_rect", "save", "1"},                                        // one digit
        {"presentation_rect", "default", "0f 0f 0f 0f"},                      // a text, in its type
        {"varname", "filterval", ".:"},
        {"hidden", "style", "onoff"},
        {"id", "label", "Object ID"},
        {"hidden", "nosuch", "<none>"},
    };
    for (const Case& k : cases) EXPECT_EQ(aa_value(l.box, k.attr, k.attrattr), k.want) << k.attr << " " << k.attrattr;
}

TEST(AttrsMadeLate, ABoxesAttributeListsItsAttributeAttributesInTheOrderAdded) {
    Loaded l;
    ASSERT_NE(l.box, nullptr);
    struct Case {
        const char* attr;
        std::vector<std::string> want;
    } cases[] = {
        {"fontface", {"jboxattr", "style", "label", "category", "paint", "enumvals", "get", "set", "save"}},
        {"hidden", {"jboxattr", "style", "label", "category", "save", "default"}},
        {"varname", {"jboxattr", "style", "label", "category", "filterval", "unique"}},
        {"id", {"jboxattr", "style", "label", "save"}},
    };
    for (const Case& k : cases) EXPECT_EQ(aa_names(l.box, k.attr), k.want) << k.attr;
}

// The attribute object read for its attribute-attributes, each in its own type.
TEST(AttrsMadeLate, AnAttributeObjectGivesItsAttributeAttributesInTheirTypes) {
    Loaded l;
    ASSERT_NE(l.box, nullptr);
    t_attr* a = object_attr_get(l.box, gensym("fontsize"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(object_attr_getsym(a, gensym("label")), gensym("Font Size"));
    EXPECT_EQ(object_attr_getlong(a, gensym("paint")), 1);
    t_atom_long vals[20] = {};
    ASSERT_EQ(object_attr_getlong_array(a, gensym("enumvals"), 20, vals), 16);
    EXPECT_EQ(vals[0], 8);
    EXPECT_EQ(vals[15], 72);
}
