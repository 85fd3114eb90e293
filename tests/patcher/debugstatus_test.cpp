// The debug-status object: live boxes and dictionaries published on it once a
// debugging component supplies its class, and nothing published without one; and the
// classes the patcher interface registers for other layers.
#include "patcher_env.h"

#include "data/dictionary.h"
#include "kernel/kel_debugstatus.h"

using namespace kptest;

namespace {

// A stand-in for the outside debugging component: its class, with the enabled
// flag as the first field after the header.
struct t_debugstub {
    t_object ob;
    char enabled;
};
t_debugstub* s_stub = nullptr;

void* debugstub_new(t_symbol*, long, t_atom*) {
    s_stub = (t_debugstub*)object_alloc(s_keldebug_class);
    if (s_stub) s_stub->enabled = 1;
    return s_stub;
}

t_class* stub_class() {
    static t_class* c = [] {
        t_class* k = class_new("keldebug", (method)debugstub_new, nullptr, sizeof(t_debugstub), nullptr, A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A published entry, or -1 when there is none.
long entry(const char* name) {
    if (!s_stub || !object_attr_get(s_stub, gensym(name))) return -1;
    return (long)object_attr_getlong(s_stub, gensym(name));
}

std::string one_box(const char* id, const char* text, double x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"") + text + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + ",20,80,22]}}";
}

class DebugStatus : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        s_keldebug_class = stub_class();
        keldebug_makeinstance();
        ASSERT_TRUE(s_stub);
        s_stub->enabled = 1;
    }
    void TearDown() override {
        if (s_stub) s_stub->enabled = 0;
        s_keldebug_class = nullptr;
    }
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

TEST_F(DebugStatus, ADisabledObjectOrNoClassRecordsNothing) {
    t_dictionary* d = dictionary_new();
    long before = entry("dictionary_instances");
    s_stub->enabled = 0;
    object_free(dictionary_new());
    EXPECT_EQ(entry("dictionary_instances"), before);
    EXPECT_EQ(keldebug_setformat(gensym("dictionary_instances"), "l", (t_atom_long)7), 0);
    s_stub->enabled = 1;
    s_keldebug_class = nullptr;
    object_free(dictionary_new());
    EXPECT_EQ(keldebug_setformat(gensym("dictionary_instances"), "l", (t_atom_long)7), 0);
    EXPECT_EQ(entry("dictionary_instances"), before);
    // The count itself went on: with the class back, the next change publishes the true number.
    s_keldebug_class = stub_class();
    object_free(d);
    EXPECT_EQ(entry("dictionary_instances"), before - 1);
}

} // namespace

namespace {

// The patcher interface registers the search's token class with its own classes, so a
// search need not make it on first use.
TEST(PatcherInterfaceClasses, TheSearchTokenClassIsRegisteredAtStart) {
    init();
    EXPECT_NE(class_findbyname(gensym("nobox"), gensym("searchterm_token")), nullptr);
}

} // namespace
