// Box groups: made, extended, reduced (a group left with one box goes), deleted and
// renumbered; freed boxes leave their groups; "boxgroups" saved and read back, plain id
// arrays as well; and the log of new groups.
#include "patcher_env.h"
#include "patcher/kel_controller.h"

#include "data/linklist.h"
#include "kernel/kel_attr.h"

#include <cstddef>
#include <string>
#include <vector>

using namespace kptest;

namespace {

// Six adders obj-1 … obj-6 in a row.
std::string six_boxes(const std::string& extra = "") {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (int i = 1; i <= 6; i++) {
        char buf[256];
        std::snprintf(buf, sizeof buf,
                      "%s{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add %d\",\"id\":\"obj-%d\",\"patching_rect\":[%d,10,40,22]}}",
                      i > 1 ? "," : "", i, i, i * 60);
        s += buf;
    }
    return s + "],\"lines\":[]" + extra + "}}";
}

t_jbox* B(t_jpatcher* p, int i) { return jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str())); }

std::vector<t_atom> atoms_of(t_jpatcher* p, std::vector<int> ids) {
    std::vector<t_atom> v(ids.size());
    for (size_t i = 0; i < ids.size(); i++) atom_setobj(&v[i], B(p, ids[i]));
    return v;
}

t_kel_err group(t_jpatcher* p, std::vector<int> ids) {
    std::vector<t_atom> v = atoms_of(p, ids);
    return jboxgroup_newforpatcherview(nullptr, p, (long)v.size(), v.data());
}

// Each group as its members' numbers, with its index first.
std::vector<std::vector<int>> groups(t_jpatcher* p) {
    std::vector<std::vector<int>> out;
    t_jboxgroup** gs = nullptr;
    long n = jpatcher_getgroups(p, &gs);
    for (long i = 0; i < n; i++) {
        std::vector<int> g{(int)jboxgroup_getindex(gs[i])};
        long count = 0;
        t_atom* av = nullptr;
        if (jboxgroup_boxes_forgroup(gs[i], &count, &av) == 0) {
            for (long k = 0; k < count; k++) g.push_back(std::stoi(jbox_get_id((t_jbox*)av[k].a_w.w_obj)->s_name + 4));
            sysmem_freeptr(av);
        }
        out.push_back(g);
    }
    if (gs) sysmem_freeptr(gs);
    return out;
}

// The patcher's nth group.
t_jboxgroup* nth(t_jpatcher* p, long i) {
    t_jboxgroup** gs = nullptr;
    long n = jpatcher_getgroups(p, &gs);
    t_jboxgroup* g = i < n ? gs[i] : nullptr;
    if (gs) sysmem_freeptr(gs);
    return g;
}

// A view standing for the patcher's canvas: only its patcher.
struct GroupView {
    t_object ob;
    t_jpatcher* patcher;
};
t_class* s_view = nullptr;
t_object* view_for(t_jpatcher* p) {
    if (!s_view) {
        s_view = class_new("kptest_groupview", (method) nullptr, (method) nullptr, sizeof(GroupView), nullptr, 0, 0);
        class_addattr(s_view, attr_offset_new("patcher", gensym("object"), ATTR_FLAG_READONLY, nullptr, nullptr,
                                              (long)offsetof(GroupView, patcher)));
        class_register(gensym("nobox"), s_view);
    }
    auto* v = (GroupView*)object_alloc(s_view);
    v->patcher = p;
    return (t_object*)v;
}

class BoxGroups : public ::testing::Test {
protected:
    void SetUp() override { init(); }
};

using G = std::vector<std::vector<int>>;

} // namespace

TEST_F(BoxGroups, MakeAppendRemoveDeleteAndRenumber) {
    t_jpatcher* p = load_string(six_boxes(), "groups");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(jboxgroup_newforpatcherview(nullptr, p, 0, nullptr), -1);
    EXPECT_EQ(jboxgroup_newforpatcherview(nullptr, nullptr, 1, atoms_of(p, {1}).data()), -1);
    ASSERT_EQ(group(p, {1, 2}), 0);
    ASSERT_EQ(group(p, {3, 4}), 0);
    ASSERT_EQ(group(p, {5}), 0);
    ASSERT_EQ(group(p, {6, 1}), 0);
    EXPECT_EQ(groups(p), (G{{1, 1, 2}, {2, 3, 4}, {3, 5}, {4, 6, 1}}));
    EXPECT_TRUE(jboxgroup_boxisgrouped(B(p, 3)));
    // A box in two groups answers the later one.
    long n = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(jboxgroup_boxes_forbox(B(p, 1), &n, &av), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(av[0].a_w.w_obj, (t_object*)B(p, 6));
    sysmem_freeptr(av);
    // Deleting the first of four renumbers the rest 1, 2, 3.
    jpatcher_freegroup(p, nth(p, 0));
    EXPECT_EQ(groups(p), (G{{1, 3, 4}, {2, 5}, {3, 6, 1}}));
    EXPECT_FALSE(jboxgroup_boxisgrouped(B(p, 2)));
    // Appending; removing one of three keeps the group; removing one of two deletes it.
    t_jboxgroup* first = nth(p, 0);
    jboxgroup_appendbox(first, B(p, 2));
    jboxgroup_appendbox(first, B(p, 2));   // once only
    EXPECT_EQ(groups(p)[0], (std::vector<int>{1, 3, 4, 2}));
    EXPECT_EQ(jboxgroup_removebox(first, B(p, 4), nullptr), 0);
    EXPECT_EQ(groups(p)[0], (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(jboxgroup_removebox(nth(p, 2), B(p, 1), nullptr), 1);
    EXPECT_EQ(groups(p), (G{{1, 3, 2}, {2, 5}}));
    // A freed box leaves its group.
    object_free(B(p, 3));
    EXPECT_EQ(groups(p), (G{{1, 2}, {2, 5}}));
    object_free(p);
}

TEST_F(BoxGroups, ViewsAskAboutTheGroupsOfTheirBoxes) {
    t_jpatcher* p = load_string(six_boxes(), "groups");
    ASSERT_NE(p, nullptr);
    t_object* v = view_for(p);
    ASSERT_EQ(group(p, {1, 2, 3}), 0);
    ASSERT_EQ(group(p, {4, 5, 6}), 0);
    std::vector<t_atom> some = atoms_of(p, {1, 4});
    t_linklist* touched = patcherview_getgroupsforboxes(v, 2, some.data());
    ASSERT_NE(touched, nullptr);
    EXPECT_EQ(linklist_getsize(touched), 2);
    object_free(touched);
    // Appending works only when the boxes touch exactly one group.
    long n = 0;
    t_atom* added = nullptr;
    EXPECT_EQ(patcherview_appendtogroup_withboxes(v, 2, some.data(), &n, &added), -1);
    std::vector<t_atom> one = atoms_of(p, {3, 5});
    ASSERT_EQ(object_free(B(p, 5)), KEL_ERR_NONE);   // obj-5 leaves the second group
    one = atoms_of(p, {3});
    EXPECT_EQ(patcherview_appendtogroup_withboxes(v, 1, one.data(), &n, &added), 0);
    EXPECT_EQ(n, 0);   // already a member
    // Removing two boxes from two three-box groups deletes both at once; the numbering starts again.
    ASSERT_EQ(group(p, {1, 2, 3}), 0);
    ASSERT_EQ(group(p, {4, 6, 2}), 0);
    EXPECT_EQ(groups(p), (G{{1, 1, 2, 3}, {2, 4, 6}, {3, 1, 2, 3}, {4, 4, 6, 2}}));
    std::vector<t_atom> going = atoms_of(p, {2, 4});
    t_linklist* doomed = nullptr;
    EXPECT_EQ(patcherview_removalwoulddeletegroup(v, 2, going.data(), &doomed), 2);
    object_free(doomed);
    t_object* ctl = jpatcher_get_controller(p);
    ASSERT_NE(ctl, nullptr);
    long serial = jpatchercontroller_topserialnumber(ctl);
    EXPECT_EQ(patcherview_freegroup_withboxes(v, 2, going.data()), 0);
    // The two groups that would keep one box each go, and the boxes leave the other two, in
    // one undoable step.
    EXPECT_EQ(groups(p), (G{{1, 1, 3}, {2, 1, 3}}));
    EXPECT_NE(jpatchercontroller_topserialnumber(ctl), serial);
    EXPECT_TRUE(jpatchercontroller_canundo(ctl));
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(groups(p).size(), 4u) << "one undo brings both back";
    ASSERT_EQ(jpatchercontroller_redo(ctl), 0);
    EXPECT_EQ(groups(p).size(), 2u);
    object_free(B(p, 4));
    object_free(B(p, 2));
    EXPECT_EQ(groups(p), (G{{1, 1, 3}, {2, 1, 3}}));
    object_free(v);
    object_free(p);
}

TEST_F(BoxGroups, SavedAndReadBackPlainArraysToo) {
    const std::string dicts = ",\"boxgroups\":[{\"boxes\":[\"obj-1\",\"obj-2\"]},{\"boxes\":[\"obj-5\",\"obj-3\",\"obj-9\"]}]";
    const std::string plain = ",\"boxgroups\":[[\"obj-1\",\"obj-2\"],[\"obj-5\",\"obj-3\",\"obj-9\"]]";
    t_jpatcher* a = load_string(six_boxes(dicts), "dicts");
    t_jpatcher* b = load_string(six_boxes(plain), "plain");
    ASSERT_TRUE(a && b);
    const G want{{1, 1, 2}, {2, 5, 3}};   // the missing obj-9 is skipped
    EXPECT_EQ(groups(a), want);
    EXPECT_EQ(groups(b), want);
    std::string text = save_text(a);
    EXPECT_EQ(save_text(b), text);
    EXPECT_NE(text.find("\"boxgroups\""), std::string::npos);
    EXPECT_LT(text.find("\"lines\""), text.find("\"boxgroups\""));
    t_jpatcher* c = load_string(text, "again");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(groups(c), want);
    EXPECT_EQ(save_text(c), text);
    // Without groups nothing is written.
    t_jpatcher* none = load_string(six_boxes(), "none");
    EXPECT_EQ(save_text(none).find("boxgroups"), std::string::npos);
    object_free(none);
    object_free(c);
    object_free(b);
    object_free(a);
}

TEST_F(BoxGroups, PastingTwiceGroupsTheCopiesAndLogsThem) {
    t_jpatcher* p = load_string(six_boxes(), "target");
    ASSERT_NE(p, nullptr);
    t_dictionary* d = dictionary_fromjson(
        "{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 1\",\"id\":\"obj-1\",\"patching_rect\":[0,90,40,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kptest_add 2\",\"id\":\"obj-2\",\"patching_rect\":[60,90,40,22]}}],"
        "\"lines\":[],\"boxgroups\":[{\"boxes\":[\"obj-1\",\"obj-2\"]}]}");
    ASSERT_NE(d, nullptr);
    jboxgroup_beginlognewgroups();
    ASSERT_EQ(jpatcher_pastefromdictionary(p, d), KEL_ERR_NONE);
    EXPECT_EQ(jboxgroup_loggedgroupscount(), 1);
    long n = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(jboxgroup_boxes_forloggedgroup(0, &n, &av), 0);
    ASSERT_EQ(n, 2);
    // The pasted boxes took new ids; the group holds them, not the old boxes.
    EXPECT_NE(av[0].a_w.w_obj, (t_object*)B(p, 1));
    EXPECT_NE(av[1].a_w.w_obj, (t_object*)B(p, 2));
    EXPECT_EQ(jbox_get_patcher((t_jbox*)av[0].a_w.w_obj), p);
    sysmem_freeptr(av);
    EXPECT_EQ(jboxgroup_boxes_forloggedgroup(1, &n, &av), -1);
    jboxgroup_endlognewgroups();
    EXPECT_EQ(jboxgroup_loggedgroupscount(), 0);
    EXPECT_EQ(jpatcher_getgroups(p, nullptr), 1);
    object_free((t_object*)d);
    object_free(p);
}
