// A lone box Shift-dropped onto a cord with bend points: the two cords it makes share the
// old bend points at the segment under the box's inlet, in one undo step with the move.
#include "tests/ui/view/view_fixture.h"

#include "patcher/kel_controller.h"

#include <string>
#include <vector>

using namespace viewtest;

namespace {

// loadbang "a" down to y 120, across to x 309.5 and down into print "p"; "t b" lies apart.
const char* kBent = "{\"patcher\":{\"locked\":0,\"boxes\":["
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"a\",\"patching_rect\":[30,30,70,22]}},"
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"p\",\"patching_rect\":[300,220,70,22]}},"
                    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"t\",\"patching_rect\":[400,300,50,22]}}],"
                    "\"lines\":[{\"patchline\":{\"source\":[\"a\",0],\"destination\":[\"p\",0],"
                    "\"midpoints\":[39.5,120.0,309.5,120.0]}}]}}";

class CordInsert : public CanvasTest {
protected:
    juce::MouseEvent event(juce::Component* c, juce::Point<int> p, juce::Point<int> down, juce::ModifierKeys mods) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods, 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), down.toFloat(), juce::Time::getCurrentTime(), 1, false);
    }
    // "t" dragged with Shift so that its first inlet's middle comes to canvas point (x, y).
    void dropInletAt(double x, double y) {
        t_rect tab{}, r = rect("t");
        ASSERT_EQ(jbox_ioplacement(box("t"), view, 0, &tab, nullptr, 0), 0);
        double fromX = r.x + 25, fromY = r.y + 11;
        double toX = x - tab.x - tab.width / 2 + 25, toY = y - tab.y - tab.height / 2 + 11;
        juce::Component* c = canvas()->boxComponentFromBox(box("t"));
        juce::Component* content = canvas()->getContentComponent();
        int px, py, qx, qy;
        canvas()->canvasToComponentPosition(content, fromX, fromY, px, py);
        canvas()->canvasToComponentPosition(content, toX, toY, qx, qy);
        auto local = [&](int ax, int ay) { return c->getLocalPoint(content, juce::Point<int>(ax, ay)); };
        juce::Point<int> down = local(px, py);
        juce::ModifierKeys shift(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
        juce::ModifierKeys::currentModifiers = shift;
        c->mouseDown(event(c, down, down, shift));
        for (int k = 1; k <= 4; k++) c->mouseDrag(event(c, local(px + (qx - px) * k / 4, py + (qy - py) * k / 4), down, shift));
        c->mouseUp(event(c, local(qx, qy), down, juce::ModifierKeys::shiftModifier));
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
    t_jpatchline* cord(const char* s, const char* d) { return jpatcher_getpatchline(patcher, box(s), 0, box(d), 0); }
    std::vector<double> bends(t_jpatchline* l) {
        long n = l ? jpatchline_get_nummidpoints(l) : 0;
        std::vector<double> v((size_t)(2 * n));
        if (n) object_attr_getdouble_array(l, gensym("midpoints"), (long)v.size(), v.data());
        return v;
    }
};

} // namespace

TEST_F(CordInsert, TheTwoCordsShareTheBendPointsAtTheSegmentUnderTheBox) {
    struct Case {
        const char* where;
        double x, y;
        std::vector<double> first, second;
    } cases[] = {
        {"the middle segment", 150, 120, {39.5, 120}, {309.5, 120}},
        {"the first segment", 39.5, 90, {}, {39.5, 120, 309.5, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        show(kBent);
        ASSERT_EQ(bends(cord("a", "p")), (std::vector<double>{39.5, 120, 309.5, 120}));
        dropInletAt(c.x, c.y);
        ASSERT_EQ(cord("a", "p"), nullptr) << "the box went into the cord";
        ASSERT_NE(cord("a", "t"), nullptr);
        ASSERT_NE(cord("t", "p"), nullptr);
        EXPECT_EQ(bends(cord("a", "t")), c.first);
        EXPECT_EQ(bends(cord("t", "p")), c.second);
        // One undo puts the cord back with all its bend points, and the box where it was.
        ASSERT_EQ(jpatchercontroller_undo(jpatcher_get_controller(patcher)), 0);
        EXPECT_EQ(bends(cord("a", "p")), (std::vector<double>{39.5, 120, 309.5, 120}));
        EXPECT_EQ(cord("a", "t"), nullptr);
        EXPECT_DOUBLE_EQ(rect("t").x, 400);
    }
}
