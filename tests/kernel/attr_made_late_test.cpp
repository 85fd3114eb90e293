// A class's attribute-attributes are recorded as its set-up adds them and made when first
// asked for: every way of reading, changing or listing them sees them as if made at once,
// in the order added, from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/attr_internal.h"
#include "kernel/kel.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_text.h"
#include "tests/support/atom_text.h"
#include "tests/support/post_capture.h"

namespace {

using keltest::show_atoms;

struct t_rec {
    t_object ob;
    t_atom_long a;
};

int s_classes = 0;

// A class with stand-alone attribute "a" (and "b"), each made class its own.
t_class* fresh_class() {
    std::string name = "made_late_" + std::to_string(++s_classes);
    t_class* c = class_new(name.c_str(), (method)nullptr, (method)nullptr, (long)sizeof(t_rec), (method)nullptr, 0);
    class_addattr(c, attribute_new("a", gensym("long"), 0, nullptr, nullptr));
    class_addattr(c, attribute_new("b", gensym("long"), 0, nullptr, nullptr));
    return c;
}

std::vector<std::string> names_of(t_attr* a) {
    std::vector<std::string> out;
    long n = 0;
    t_symbol** names = nullptr;
    if (!a || object_attr_getnames(a, &n, &names) != 0) return out;
    for (long i = 0; i < n; ++i) out.push_back(names[i]->s_name);
    sysmem_freeptr(names);
    return out;
}

std::string value_of(t_class* c, const char* attr, const char* aa, bool counted = false) {
    long ac = 0;
    t_atom* av = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(aa), &ac, &av) != 0) return "<none>";
    std::string s = show_atoms(ac, av);
    sysmem_freeptr(av);
    return counted ? std::to_string(ac) + ":" + s : s;
}

void parse(t_class* c, const char* aa, const char* text, const char* type = "symbol") {
    ASSERT_EQ(class_attr_addattr_parse(c, "a", aa, gensym(type), 0, text), 0) << aa;
}

class MadeLate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { obex_init(); }
};

} // namespace

// Whatever mix of ways adds, replaces or drops them, the attribute lists its
// attribute-attributes in the order they were first added, each holding the last value.
TEST_F(MadeLate, TheOrderAddedAndTheLastValueHoldThroughEveryWayOfAdding) {
    using Step = std::function<void(t_class*, t_object*)>;
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> names;
        std::vector<std::pair<const char*, const char*>> values;
    };
    auto P = [](const char* aa, const char* text) { return Step([=](t_class* c, t_object*) { parse(c, aa, text); }); };
    auto A = [](const char* aa, long v) {
        return Step([=](t_class* c, t_object*) {
            t_atom at;
            atom_setlong(&at, v);
            class_attr_addattr_atoms(c, "a", aa, gensym("long"), 0, 1, &at);
        });
    };
    auto F = [](const char* aa, const char* word) {
        return Step([=](t_class* c, t_object*) { class_attr_addattr_format(c, "a", aa, gensym("symbol"), 0, "s", gensym(word)); });
    };
    auto Given = [](const char* aa, const char* text) {
        return Step([=](t_class* c, t_object*) {
            class_attr_addattr(c, gensym("a"), gensym(aa), attribute_new_parse(aa, gensym("symbol"), 0, text));
        });
    };
    auto OnInstance = [](const char* aa, const char* text) {
        return Step([=](t_class*, t_object* x) { object_attr_addattr_parse(x, "a", aa, gensym("symbol"), 0, text); });
    };
    auto Set = [](const char* aa, const char* word) {
        return Step([=](t_class* c, t_object*) {
            t_atom at;
            atom_setsym(&at, gensym(word));
            class_attr_attr_setvalueof(c, gensym("a"), gensym(aa), 1, &at);
        });
    };
    auto Drop = [](const char* aa) {
        return Step([=](t_class* c, t_object*) { object_deleteattr(class_attr_get(c, gensym("a")), gensym(aa)); });
    };
    auto List = Step([](t_class* c, t_object*) { names_of(class_attr_get(c, gensym("a"))); });
    const Case cases[] = {
        {"each kind of record, in order",
         {P("label", "One"), A("order", 3), F("category", "Looks"), P("style", "rgba")},
         {"label", "order", "category", "style"},
         {{"label", "One"}, {"order", "3"}, {"category", "Looks"}, {"style", "rgba"}}},
        {"a name added again keeps its place and takes the later value",
         {P("label", "One"), P("style", "onoff"), P("label", "Two")},
         {"label", "style"},
         {{"label", "Two"}, {"style", "onoff"}}},
        {"a record given after pending ones comes after them",
         {P("label", "One"), Given("style", "rgba")},
         {"label", "style"},
         {{"label", "One"}, {"style", "rgba"}}},
        {"a record given replaces a pending one of its name in its place",
         {P("label", "One"), P("style", "onoff"), Given("label", "Two")},
         {"label", "style"},
         {{"label", "Two"}}},
        {"one added through an instance comes after those pending",
         {P("label", "One"), OnInstance("category", "Mine")},
         {"label", "category"},
         {{"category", "Mine"}}},
        {"a value set on a pending one",
         {P("label", "One"), P("style", "onoff"), Set("label", "Two")},
         {"label", "style"},
         {{"label", "Two"}}},
        {"a pending one dropped",
         {P("label", "One"), P("style", "onoff"), Drop("label")},
         {"style"},
         {{"label", "<none>"}, {"style", "onoff"}}},
        {"added after some were made",
         {P("label", "One"), List, P("style", "onoff"), P("label", "Two")},
         {"label", "style"},
         {{"label", "Two"}, {"style", "onoff"}}},
    };
    for (const Case& k : cases) {
        t_class* c = fresh_class();
        auto* x = static_cast<t_object*>(object_alloc(c));
        for (const Step& s : k.steps) s(c, x);
        // Read as they are, then once listing them has made them all.
        for (auto [aa, want] : k.values) EXPECT_EQ(value_of(c, "a", aa), want) << k.what << ": " << aa;
        EXPECT_EQ(names_of(class_attr_get(c, gensym("a"))), k.names) << k.what;
        for (auto [aa, want] : k.values) EXPECT_EQ(value_of(c, "a", aa), want) << k.what << ": " << aa << ", made";
        EXPECT_TRUE(names_of(class_attr_get(c, gensym("b"))).empty()) << k.what;
        object_free(x);
    }
}

// A value read before anything is made is the one the made record then holds, and the one
// a record made at once from the same text holds: each type converts as it always did.
TEST_F(MadeLate, AValueReadBeforeItIsMadeIsTheMadeOnesValue) {
    struct Case {
        const char* type;
        const char* text;
        const char* want;
    } cases[] = {
        {"long", "1", "1:1"},
        {"long", "2.7", "1:2"},
        {"char", "300", "1:44"},
        {"float64", "0. 0. 200. 200.", "4:0f 0f 200f 200f"},
        {"float32", "1", "1:1f"},
        {"symbol", "Font Size", "2:Font Size"},
        {"symbol", "\"Files and Folders\"", "1:Files and Folders"},
        {"symbol", "", "1:"},   // an empty symbol, as a new one holds
        {"atom", "a 1 2.5", "3:a 1 2.5f"},
        {"atom", "", "0:"},
        {"long", "", "0:"},
    };
    for (const Case& k : cases) {
        t_class* c = fresh_class();
        parse(c, "v", k.text, k.type);
        std::string eager;
        {
            t_attr* made = attribute_new_parse("v", gensym(k.type), 0, k.text);
            long ac = 0;
            t_atom* av = nullptr;
            ASSERT_EQ(((t_attr_getter)made->get)((t_object*)made, made, &ac, &av), 0);
            eager = std::to_string(ac) + ":" + show_atoms(ac, av);
            sysmem_freeptr(av);
            object_free(made);
        }
        EXPECT_EQ(value_of(c, "a", "v", true), k.want) << k.type << " \"" << k.text << "\" before";
        EXPECT_EQ(eager, k.want) << k.type << " \"" << k.text << "\" at once";
        ASSERT_NE(class_attr_attr_get(c, gensym("a"), gensym("v")), nullptr);
        EXPECT_EQ(value_of(c, "a", "v", true), k.want) << k.type << " \"" << k.text << "\" made";
    }
}

// Set-up code asking whether an attribute has one (to add it or not) is told of those
// pending as of those made, for the attribute asked about alone.
TEST_F(MadeLate, WhetherAClassHasOneCountsThosePending) {
    t_class* c = fresh_class();
    parse(c, "label", "One");
    class_attr_addattr_parse(c, "b", "defaultname", gensym("symbol"), 0, "thing");
    struct Case {
        const char* attr;
        const char* aa;
        long has;
    } cases[] = {
        {"a", "label", 1}, {"a", "defaultname", 0}, {"b", "defaultname", 1}, {"b", "label", 0}, {"nosuch", "label", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(kel_class_attr_attr_has(c, gensym(k.attr), gensym(k.aa)), k.has) << k.attr << " " << k.aa;
    EXPECT_EQ(kel_class_attr_attr_any(c, gensym("defaultname")), 1);
    EXPECT_EQ(kel_class_attr_attr_any(c, gensym("category")), 0);
    EXPECT_EQ(class_attr_addattr_parse(c, "nosuch", "label", gensym("symbol"), 0, "One"), KEL_ERR_GENERIC);
}

// A text too long for the parser is refused when added, with the parser's error, as before:
// one it can read is never refused later.
TEST_F(MadeLate, ATextTooLongIsRefusedWhenAdded) {
    t_class* c = fresh_class();
    std::string text;
    text.reserve(size_t(KEL_TEXT_MAXATOMS) * 2 + 4);
    for (long i = 0; i <= KEL_TEXT_MAXATOMS; ++i) text += "1 ";
    keltest::PostCapture posts;
    EXPECT_EQ(class_attr_addattr_parse(c, "a", "long", gensym("long"), 0, text.c_str()), KEL_ERR_GENERIC);
    EXPECT_FALSE(posts.texts().empty());
    EXPECT_EQ(value_of(c, "a", "long"), "<none>");
}

// Threads asking for a class's attribute-attributes while they are made on another see
// each attribute's whole list, in order, never part of one.
TEST_F(MadeLate, ReadersOnOtherThreadsSeeWholeListsStress) {
    constexpr int kRounds = 40;
    constexpr int kAttrs = 12;
    constexpr int kEach = 6;
    std::vector<std::string> want;
    for (int j = 0; j < kEach; ++j) want.push_back("aa" + std::to_string(j));
    for (int round = 0; round < kRounds; ++round) {
        std::string cname = "made_late_stress_" + std::to_string(round);
        t_class* c = class_new(cname.c_str(), (method)nullptr, (method)nullptr, (long)sizeof(t_rec), (method)nullptr, 0);
        for (int i = 0; i < kAttrs; ++i) {
            std::string n = "s" + std::to_string(i);
            class_addattr(c, attribute_new(n.c_str(), gensym("long"), 0, nullptr, nullptr));
            for (int j = 0; j < kEach; ++j)
                class_attr_addattr_parse(c, n.c_str(), want[j].c_str(), gensym("symbol"), 0, ("v" + std::to_string(j)).c_str());
        }
        std::atomic<int> go{0};
        std::atomic<int> bad{0};
        auto reader = [&](int from) {
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < kAttrs; ++k) {
                int i = (from + k) % kAttrs;
                std::string n = "s" + std::to_string(i);
                if ((k + from) % 2) {
                    if (value_of(c, n.c_str(), "aa3") != "v3") bad++;
                } else if (names_of(class_attr_get(c, gensym(n.c_str()))) != want) {
                    bad++;
                }
            }
        };
        std::thread t1(reader, 0), t2(reader, kAttrs / 2);
        go.store(1);
        reader(kAttrs / 3);
        t1.join();
        t2.join();
        ASSERT_EQ(bad.load(), 0) << "round " << round;
    }
}
