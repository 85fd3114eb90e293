// Subpatchers shown on tabs of their parent's window: the order of the tabs (root
// first, then by the boxes' positions), labels, lookups, and the tab list going away.
#include "patcher_env.h"

#include "kernel/kel_attr.h"

#include <string>
#include <vector>

using namespace kptest;

namespace {

std::string sub_box(const char* id, const char* name, double x, double y) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p ") + name + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) +
           ",80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}";
}

t_jpatcher* sub_of(t_jpatcher* p, const char* id) { return (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, gensym(id))); }

std::vector<std::string> labels(t_jpatcher* p) {
    t_object** tabs = nullptr;
    long n = jpatcher_gettabs(p, &tabs);
    std::vector<std::string> out;
    for (long i = 0; i < n; i++) out.push_back(object_attr_getsym(tabs[i], gensym("tabname"))->s_name);
    return out;
}

void show(t_jpatcher* sub, long on) { object_attr_setlong(sub, gensym("showontab"), on); }

class Tabs : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

} // namespace

TEST_F(Tabs, RootFirstThenByPosition) {
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + sub_box("obj-1", "a", 100, 10) + "," +
                                    sub_box("obj-2", "b", 50, 10) + "," + sub_box("obj-3", "c", 200, 10) + "," +
                                    sub_box("obj-4", "d", 200, 5) + "],\"lines\":[]}}",
                                "tabs");
    ASSERT_NE(p, nullptr);
    p->name = gensym("");
    p->title = gensym("");
    EXPECT_TRUE(labels(p).empty());
    for (const char* id : {"obj-1", "obj-3", "obj-2", "obj-4"}) show(sub_of(p, id), 1);
    EXPECT_EQ(labels(p), (std::vector<std::string>{"unnamed (root)", "b", "a", "d", "c"}));   // equal x: smaller y first
    EXPECT_EQ(jpatcher_gettabpatcherbyname(p, gensym("a")), sub_of(p, "obj-1"));
    EXPECT_EQ(jpatcher_gettabpatcherbyname(p, gensym("zz")), nullptr);
    EXPECT_EQ(jpatcher_gettabpatcherbyindex(p, 1), sub_of(p, "obj-2"));
    EXPECT_EQ(jpatcher_gettabpatcherbyindex(p, 9), nullptr);
    // Moving a box to the left of its siblings moves its tab to the front, after the root.
    t_rect r{10, 10, 80, 22};
    object_attr_set_rect(jpatcher_getboxfromid(p, gensym("obj-3")), gensym("patching_rect"), &r);
    EXPECT_EQ(labels(p), (std::vector<std::string>{"unnamed (root)", "c", "b", "a", "d"}));
    // A tab switched off leaves; the same flag again changes nothing.
    show(sub_of(p, "obj-1"), 0);
    show(sub_of(p, "obj-1"), 0);
    EXPECT_EQ(labels(p), (std::vector<std::string>{"unnamed (root)", "c", "b", "d"}));
    EXPECT_EQ(object_attr_getlong(sub_of(p, "obj-1"), gensym("showontab")), 0);
    object_free(p);
}

TEST_F(Tabs, WithoutTheRootOneTabAndThenNone) {
    t_jpatcher* p = load_string("{\"patcher\":{\"showrootpatcherontab\":0,\"boxes\":[" + sub_box("obj-1", "only", 10, 10) +
                                    "],\"lines\":[]}}",
                                "tabs");
    ASSERT_NE(p, nullptr);
    show(sub_of(p, "obj-1"), 1);
    EXPECT_EQ(labels(p), std::vector<std::string>{"only"});
    show(sub_of(p, "obj-1"), 0);
    EXPECT_EQ(jpatcher_gettabs(p, nullptr), 0);
    // The root tab comes back when asked for, and a subpatcher freed leaves the window.
    show(sub_of(p, "obj-1"), 1);
    jpatcher_set_showrootpatcherontab(p, 1);
    p->name = gensym("main");
    EXPECT_EQ(labels(p), (std::vector<std::string>{"main (root)", "only"}));
    object_free(jpatcher_getboxfromid(p, gensym("obj-1")));
    EXPECT_EQ(jpatcher_gettabs(p, nullptr), 0);
    object_free(p);
}

TEST_F(Tabs, ASavedTabComesBackWithItsFile) {
    std::string sub = sub_box("obj-1", "kept", 10, 10);
    sub.insert(sub.find("\"boxes\":[]"), "\"showontab\":1,");
    t_jpatcher* p = load_string("{\"patcher\":{\"boxes\":[" + sub + "],\"lines\":[]}}", "tabs");
    ASSERT_NE(p, nullptr);
    p->name = gensym("main");
    EXPECT_EQ(labels(p), (std::vector<std::string>{"main (root)", "kept"}));
    EXPECT_EQ(object_attr_getlong(sub_of(p, "obj-1"), gensym("showontab")), 1);
    object_free(p);
}
