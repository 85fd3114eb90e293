// The debug-status object: live boxes and dictionaries published on it once a
// debugging component supplies its class, and nothing published without one; and the
// classes the patcher interface registers for other layers.
#include "patcher_env.h"

#include "data/dictionary.h"
#include "data/json.h"
#include "kernel/kel_debugstatus.h"
#include "tests/support/debug_stub.h"

using namespace kptest;

namespace {

long entry(const char* name) { return keltest::debugstub_entry(name); }

std::string one_box(const char* id, const char* text, double x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + ",20,80,22]}}";
}

class DebugStatus : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        keltest::debugstub_install();
        ASSERT_NE(s_keldebug_class, nullptr);
    }
    void TearDown() override { keltest::debugstub_remove(); }
};

TEST_F(DebugStatus, BoxesAreCountedInAndOutWithTheirBytes) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + one_box("obj-1", "kptest_sink", 20) + "," +
                                one_box("obj-2", "kptest_sink", 120) + "]}}");
    ASSERT_TRUE(p);
    long boxes = entry("jbox_instances"), bytes = entry("jbox_bytecount");
    ASSERT_GE(boxes, 2);
    ASSERT_GT(bytes, 0);
    t_jbox* b = jpatcher_getboxfromid(p, gensym("obj-2"));
    ASSERT_TRUE(b);
    jpatcher_deleteobj(p, b);
    EXPECT_EQ(entry("jbox_instances"), boxes - 1);
    long one = bytes - entry("jbox_bytecount");
    EXPECT_GT(one, (long)sizeof(t_jbox) - 1);
    object_free(p);
    EXPECT_EQ(entry("jbox_instances"), boxes - 2);
    EXPECT_EQ(entry("jbox_bytecount"), bytes - 2 * one);
}

TEST_F(DebugStatus, DictionariesAreCountedAsTheyComeAndGo) {
    t_dictionary* d = dictionary_new();
    long made = entry("dictionary_instances");
    ASSERT_GT(made, 0);
    t_dictionary* e = dictionary_new();
    EXPECT_EQ(entry("dictionary_instances"), made + 1);
    object_free(e);
    object_free(d);
    EXPECT_EQ(entry("dictionary_instances"), made - 1);
}

// A read tells the count of the dictionaries it made at its end: whole, short or large
// (made in blocks), and back to where it was when the read fails part way or is freed.
TEST_F(DebugStatus, ReadDictionariesAreCountedWhetherTheReadSucceedsOrNot) {
    std::string large = "{\"boxes\":[";
    for (int i = 0; i < 2000; ++i) large += std::string(i ? "," : "") + "{\"box\":{\"id\":" + std::to_string(i) + "}}";
    struct Case {
        std::string text;
        long dictionaries;   // -1: the read fails
    } cases[] = {
        {"{\"a\":{\"b\":{}},\"c\":[{},{}]}", 5},
        {large + "]}", 4001},
        {large + "]} junk", -1},
        {"{\"a\":{\"b\":{}},\"c\":[{}, ]}", -1},
        {large + ",{\"box\":{\"id\":", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        object_free(dictionary_new());   // the count is published as it changes
        const long before = entry("dictionary_instances");
        t_jsonreader* r = jsonreader_new();
        t_atom a;
        atom_setobj(&a, nullptr);
        t_kel_err err = jsonreader_parse_length(r, c.text.data(), (long)c.text.size(), &a);
        object_free(r);
        if (c.dictionaries < 0) {
            EXPECT_NE(err, 0);
            EXPECT_EQ(entry("dictionary_instances"), before);
            continue;
        }
        ASSERT_EQ(err, 0);
        EXPECT_EQ(entry("dictionary_instances"), before + c.dictionaries);
        object_free(atom_getobj(&a));
        EXPECT_EQ(entry("dictionary_instances"), before);
    }
}

TEST_F(DebugStatus, ADisabledObjectOrNoClassRecordsNothing) {
    t_dictionary* d = dictionary_new();
    long before = entry("dictionary_instances");
    keltest::debugstub_enable(false);
    object_free(dictionary_new());
    EXPECT_EQ(entry("dictionary_instances"), before);
    EXPECT_EQ(keldebug_setformat(gensym("dictionary_instances"), "l", (t_atom_long)7), 0);
    keltest::debugstub_enable(true);
    t_class* supplied = s_keldebug_class;
    s_keldebug_class = nullptr;
    object_free(dictionary_new());
    EXPECT_EQ(keldebug_setformat(gensym("dictionary_instances"), "l", (t_atom_long)7), 0);
    EXPECT_EQ(entry("dictionary_instances"), before);
    // The count itself went on: with the class back, the next change publishes the true number.
    s_keldebug_class = supplied;
    object_free(d);
    EXPECT_EQ(entry("dictionary_instances"), before - 1);
}

} // namespace

namespace {

TEST_F(DebugStatus, PatchersAreCountedInAndOutWithTheirBytes) {
    t_jpatcher* a = load_string("{\"patcher\":{\"boxes\":[]}}");
    ASSERT_TRUE(a);
    long patchers = entry("jpatcher_instances"), bytes = entry("jpatcher_bytecount");
    ASSERT_GE(patchers, 1);
    // A subpatcher is a patcher of its own.
    t_jpatcher* b = load_string("{\"patcher\":{\"boxes\":[" + one_box("obj-1", "p inner", 20) + "]}}");
    ASSERT_TRUE(b);
    EXPECT_EQ(entry("jpatcher_instances"), patchers + 2);
    EXPECT_EQ(entry("jpatcher_bytecount"), bytes + 2 * (long)sizeof(t_jpatcher));
    object_free(b);
    EXPECT_EQ(entry("jpatcher_instances"), patchers);
    object_free(a);
    EXPECT_EQ(entry("jpatcher_instances"), patchers - 1);
}

} // namespace
