// The outline of a box group on the canvas: made for a group the patcher holds when the
// view opens, around its boxes and following them, strong while one of them is selected,
// gone while locked, and gone with the group.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "ui/view/overlays.h"

#include <algorithm>

using namespace viewtest;

namespace {

const char* const kGrouped = R"({"patcher":{"rect":[0,0,400,300],"locked":0,"boxes":[
{"box":{"kelclass":"newobj","text":"+ 1","id":"obj-1","patching_rect":[40,40,50,22]}},
{"box":{"kelclass":"newobj","text":"* 2","id":"obj-2","patching_rect":[140,100,50,22]}},
{"box":{"kelclass":"newobj","text":"- 3","id":"obj-3","patching_rect":[300,200,50,22]}}],
"lines":[],"boxgroups":[{"boxes":["obj-1","obj-2"]}]}})";

class BoxGroupOutline : public CanvasTest {
protected:
    kelview::BoxScalingComponent* outline() {
        auto& v = canvas()->groupOutlines;
        return v.size() == 1 ? v[0].get() : nullptr;
    }
    // The outline's pixels on the left edge of the group's span, darker than the canvas.
    int edgeInk() {
        paint();
        return differing(39, 65, 2, 20, picture.getPixelAt(5, 5));
    }
};

} // namespace

TEST_F(BoxGroupOutline, OutlinesItsBoxesFollowsThemAndGoesWithTheGroup) {
    show(kGrouped);
    ASSERT_NE(outline(), nullptr);
    EXPECT_TRUE(outline()->isVisible());
    // Around the two boxes: from (40, 40) to (190, 122).
    EXPECT_DOUBLE_EQ(outline()->rect.x, 40);
    EXPECT_DOUBLE_EQ(outline()->rect.width, 150);
    int faint = edgeInk();
    EXPECT_GT(faint, 0) << "the outline is drawn";
    // Selecting a member makes it strong.
    // The darkest pixel across the left edge, between the two boxes.
    auto edge = [&] {
        paint();
        float darkest = 1;
        for (int x = 38; x <= 42; x++) darkest = std::min(darkest, picture.getPixelAt(x, 80).getBrightness());
        return darkest;
    };
    float faintEdge = edge();
    canvas()->selectBox(canvas()->boxComponentFromBox(box("obj-1")), true);
    float strongEdge = edge();
    save("boxgroup-outline-selected");
    EXPECT_LT(strongEdge, faintEdge - 0.1f) << "stronger while a member is selected";
    canvas()->deselectAllBoxes();
    EXPECT_NEAR(edge(), faintEdge, 0.02f);
    // A member moved: the outline follows.
    t_rect r{10, 40, 50, 22};
    jbox_set_patching_rect(box("obj-1"), &r);
    EXPECT_DOUBLE_EQ(outline()->rect.x, 10);
    // Locked, it is not shown; unlocked, again.
    patcherview_set_locked(view, 1);
    EXPECT_FALSE(outline()->isVisible());
    patcherview_set_locked(view, 0);
    EXPECT_TRUE(outline()->isVisible());
    // Ungrouped through the controller: the outline goes; undo brings it back.
    t_object* ctl = jpatcher_get_controller(patcher);
    t_atom members[2];
    atom_setobj(members, box("obj-1"));
    atom_setobj(members + 1, box("obj-2"));
    ASSERT_EQ(jpatchercontroller_jboxgroup_delete(ctl, 2, members), 0);
    EXPECT_TRUE(canvas()->groupOutlines.empty());
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(canvas()->groupOutlines.size(), 1u);
}

TEST_F(BoxGroupOutline, TheViewCanGoBeforeItsGroups) {
    show(kGrouped);
    ASSERT_NE(outline(), nullptr);
    object_free(view);   // the canvas and its outline go; the group keeps its boxes
    view = nullptr;
    t_jboxgroup** gs = nullptr;
    ASSERT_EQ(jpatcher_getgroups(patcher, &gs), 1);
    long n = 0;
    t_atom* m = nullptr;
    EXPECT_EQ(jboxgroup_boxes_forgroup(gs[0], &n, &m), 0);
    EXPECT_EQ(n, 2);
    if (m) sysmem_freeptr(m);
    if (gs) sysmem_freeptr(gs);
}
