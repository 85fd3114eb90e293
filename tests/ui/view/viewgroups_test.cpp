// Groups made from a view: its selected boxes join the group they touch, and failing that
// the patcher's newest objects become a group; each an undoable step of the controller.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"

#include <vector>

using namespace viewtest;

namespace {

class ViewGroups : public CanvasTest {
protected:
    std::vector<std::vector<std::string>> groups() {
        std::vector<std::vector<std::string>> out;
        t_jboxgroup** gs = nullptr;
        long n = jpatcher_getgroups(patcher, &gs);
        for (long i = 0; i < n; i++) {
            long count = 0;
            t_atom* av = nullptr;
            std::vector<std::string> ids;
            if (jboxgroup_boxes_forgroup(gs[i], &count, &av) == 0)
                for (long k = 0; k < count; k++) ids.push_back(((t_jbox*)atom_getobj(av + k))->id->s_name);
            if (av) sysmem_freeptr(av);
            out.push_back(ids);
        }
        if (gs) sysmem_freeptr(gs);
        return out;
    }
    void select(std::initializer_list<const char*> ids) {
        canvas()->deselectAllBoxes();
        for (const char* id : ids) canvas()->selectBox(canvas()->boxComponentFromBox(box(id)), true);
    }
};

} // namespace

TEST_F(ViewGroups, TheSelectionJoinsItsGroupOrTheNewestObjectsMakeOne) {
    show(fixture_text());
    t_object* ctl = jpatcher_get_controller(patcher);
    ASSERT_NE(ctl, nullptr);
    // Nothing selected, nothing new: nothing happens.
    EXPECT_EQ(patcherview_appendtogroup(view), -1);
    EXPECT_EQ(patcherview_newgroup_fromnewobjects(view), -1);
    EXPECT_TRUE(groups().empty());
    // A group of two, then a third box and one of the group selected: the third joins.
    std::vector<t_atom> two(2);
    atom_setobj(&two[0], box("obj-1"));
    atom_setobj(&two[1], box("obj-2"));
    ASSERT_EQ(jpatchercontroller_jboxgroup_create(ctl, 2, two.data()), 0);
    select({"obj-3", "obj-1"});
    EXPECT_EQ(patcherview_appendtogroup(view), 0);
    ASSERT_EQ(groups().size(), 1u);
    EXPECT_EQ(groups()[0].size(), 3u);
    ASSERT_EQ(jpatchercontroller_undo(ctl), 0);
    EXPECT_EQ(groups()[0].size(), 2u) << "one undo takes the third box out again";
    // Selected boxes of no group: the objects just made become one.
    select({"obj-3"});
    jpatcher_beginlognewobjects(patcher);
    t_dictionary* a = dictionary_fromjson(R"({"kelclass":"newobj","text":"","patching_rect":[200,200,40,22]})");
    t_dictionary* b = dictionary_fromjson(R"({"kelclass":"newobj","text":"","patching_rect":[260,200,40,22]})");
    ASSERT_NE(jpatchercontroller_createobject(ctl, a, 0), nullptr);
    ASSERT_NE(jpatchercontroller_createobject(ctl, b, 0), nullptr);
    object_free(a);
    object_free(b);
    EXPECT_EQ(patcherview_newgroup_fromnewobjects(view), 0);
    jpatcher_endlognewobjects(patcher);
    ASSERT_EQ(groups().size(), 2u);
    EXPECT_EQ(groups()[1].size(), 2u);
}
