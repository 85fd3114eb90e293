// The outline of a box group on a canvas: made around its members when the group is made
// with the view (selected then), strong with the frame's handles while a member is selected
// and faint without, following its members as they move, gone while the view is locked and
// back after, and gone with its group or its canvas.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"
#include "ui/view/overlays.h"

#include <string>
#include <vector>

using namespace viewtest;
using namespace kelview;

namespace {

// The patcher is unlocked and its text names no groups, so the groups are those a test makes.
// Boxes are 60 by 22: obj-1 reaches (100, 62) and obj-2 reaches (200, 122).
std::string text() {
    auto box = [](const char* id, int x, int y) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"") + id + "\",\"patching_rect\":[" +
               std::to_string(x) + "," + std::to_string(y) + ",60,22]}}";
    };
    return "{\"patcher\":{\"rect\":[0,0,400,300],\"locked\":0,\"boxes\":[" + box("obj-1", 40, 40) + "," + box("obj-2", 140, 100) +
           "," + box("obj-3", 300, 200) + "],\"lines\":[]}}";
}

class GroupOutline : public CanvasTest {
protected:
    // Passes the boxes as object atoms, then takes the last group the patcher lists as the new
    // one, so it depends on a new group being listed last. Returns null when the call fails or the
    // list is empty.
    t_jboxgroup* makeGroup(std::vector<const char*> ids) {
        std::vector<t_atom> av(ids.size());
        for (size_t i = 0; i < ids.size(); i++) atom_setobj(&av[i], box(ids[i]));
        if (jboxgroup_newforpatcherview(view, patcher, (long)av.size(), av.data()) != 0) return nullptr;
        t_jboxgroup** gs = nullptr;
        long n = jpatcher_getgroups(patcher, &gs);
        t_jboxgroup* g = n > 0 ? gs[n - 1] : nullptr;
        // Frees the list only; the group in g stays with the patcher.
        if (gs) sysmem_freeptr(gs);
        return g;
    }
    // The cast is unchecked, but a null stays null, so callers can test the result before using
    // it.
    BoxGroupComponent* outline(t_jboxgroup* g) { return static_cast<BoxGroupComponent*>(jboxgroup_getoutline(g, view)); }
    // The members' span, enlarged by the frame's margin, in canvas units.
    static t_rect framed(const t_rect& a, const t_rect& b) {
        // For obj-1 and obj-2 as loaded, the span runs from (40, 40) to (200, 122). With 6 added
        // on each side, the frame is (34, 34, 172, 94).
        double l = std::min(a.x, b.x), t = std::min(a.y, b.y);
        double r = std::max(a.x + a.width, b.x + b.width), btm = std::max(a.y + a.height, b.y + b.height);
        return t_rect{l - 6, t - 6, r - l + 12, btm - t + 12};
    }
    void expectAround(BoxGroupComponent* o, const t_rect& want) {
        double x, y, w, h;
        o->getBoundsCanvasRelative(x, y, w, h);
        EXPECT_DOUBLE_EQ(x, want.x);
        EXPECT_DOUBLE_EQ(y, want.y);
        EXPECT_DOUBLE_EQ(w, want.width);
        EXPECT_DOUBLE_EQ(h, want.height);
    }
};

TEST_F(GroupOutline, AGroupMadeWithTheViewIsOutlinedAroundItsMembersSelected) {
    show(text());
    t_jboxgroup* g = makeGroup({"obj-1", "obj-2"});
    ASSERT_NE(g, nullptr);
    BoxGroupComponent* o = outline(g);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->getScaleMode(), BoxScalingComponent::ScaleSpacing);
    EXPECT_TRUE(o->hasOwnColour);
    EXPECT_FALSE(o->allowMoveSizingMode) << "the outline does not move the group";
    EXPECT_TRUE(o->isVisible());
    EXPECT_TRUE(o->selected);
    EXPECT_TRUE(o->wantsRectangles) << "selected: the handles";
    EXPECT_EQ(o->getParentComponent(), canvas()->getHideWhenDraggingLayer());
    expectAround(o, framed(rect("obj-1"), rect("obj-2")));
    // One outline serves the whole group, not one for each member.
    ASSERT_EQ(canvas()->boxGroupOutlines.size(), 1u);
}

TEST_F(GroupOutline, SelectingAMemberMakesItStrongAndDeselectingFaint) {
    show(text());
    t_jboxgroup* g = makeGroup({"obj-1", "obj-2"});
    BoxGroupComponent* o = outline(g);
    ASSERT_NE(o, nullptr);
    // obj-3 is outside the group, so selecting it alone leaves neither member selected.
    canvas()->selectOnlyBox(box("obj-3"));
    EXPECT_FALSE(o->selected);
    EXPECT_FALSE(o->wantsRectangles);
    EXPECT_EQ(o->getParentComponent(), &canvas()->toolsLayer);
    // One selected member is enough; obj-1 stays unselected.
    canvas()->selectOnlyBox(box("obj-2"));
    EXPECT_TRUE(o->selected);
    EXPECT_TRUE(o->wantsRectangles);
    EXPECT_EQ(o->getParentComponent(), canvas()->getHideWhenDraggingLayer());
    // Its colour is the editing background's contrast, strong or faint.
    juce::Image img(juce::Image::ARGB, o->getWidth() + 2, o->getHeight() + 2, true);
    {
        juce::Graphics gr(img);
        o->paint(gr, canvas()->zoom.transform);
    }
    EXPECT_NEAR(o->colour.getFloatAlpha(), 0.75f, 0.01f);
    canvas()->deselectAllBoxes();
    {
        juce::Graphics gr(img);
        o->paint(gr, canvas()->zoom.transform);
    }
    EXPECT_NEAR(o->colour.getFloatAlpha(), 0.25f, 0.01f);
}

TEST_F(GroupOutline, TheOutlineFollowsItsMembersAndLeavesALockedView) {
    show(text());
    t_jboxgroup* g = makeGroup({"obj-1", "obj-2"});
    BoxGroupComponent* o = outline(g);
    ASSERT_NE(o, nullptr);
    t_object* ctl = jpatcher_get_controller(patcher);
    t_atom a;
    atom_setobj(&a, box("obj-2"));
    t_rect r = rect("obj-2");
    // Moves obj-2 from (140, 100) to (190, 170) and keeps its size, so the span's far corner
    // becomes (250, 192) and the frame (34, 34, 222, 164).
    r.x += 50, r.y += 70;
    jpatchercontroller_setboxrect(ctl, 1, &a, gensym("patching_rect"), &r);
    expectAround(o, framed(rect("obj-1"), rect("obj-2")));
    setLocked(view, true);
    // The same pointer is used through locking and unlocking, so the outline has to be detached
    // from its layer and kept alive, not deleted and made anew.
    EXPECT_EQ(o->getParentComponent(), nullptr) << "no outline in a locked view";
    EXPECT_FALSE(o->isVisible());
    setLocked(view, false);
    EXPECT_NE(o->getParentComponent(), nullptr);
    EXPECT_TRUE(o->isVisible());
}

TEST_F(GroupOutline, TheOutlineGoesWithItsGroupAndItsCanvas) {
    show(text());
    t_jboxgroup* g = makeGroup({"obj-1", "obj-2"});
    ASSERT_NE(outline(g), nullptr);
    // Neither g nor its outline may be used from here on, so the checks go through the canvas.
    jpatcher_freegroup(patcher, g);
    EXPECT_TRUE(canvas()->boxGroupOutlines.empty());
    // A newly made group counts as selected, which puts its outline in this layer. One left behind
    // would be counted here.
    int frames = 0;
    for (juce::Component* c : canvas()->getHideWhenDraggingLayer()->getChildren()) frames += dynamic_cast<BoxGroupComponent*>(c) != nullptr;
    EXPECT_EQ(frames, 0);
    // The view going first: the group keeps no outline of it, and goes later without harm.
    t_jboxgroup* h = makeGroup({"obj-2", "obj-3"});
    ASSERT_NE(outline(h), nullptr);
    // Keeps the address for the lookup below, because view is cleared before it. By then it no
    // longer points at a live object and serves only to ask for that view's outline.
    t_object* gone = view;
    object_free(view);
    // The fixture's member would otherwise still point at the freed view.
    view = nullptr;
    EXPECT_EQ(jboxgroup_getoutline(h, gone), nullptr) << "its canvas took the outline";
    jpatcher_freegroup(patcher, h);
}

} // namespace
