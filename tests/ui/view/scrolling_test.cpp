// The canvas's viewport: a glide to a new position in 33-millisecond steps (the position
// read meanwhile is where it goes, and a new position redirects it), the constraint that
// keeps the view within the content, a view inside a box shown at an offset, and
// scrolling to show a rectangle only when it is not already in view.
#include "tests/ui/view/view_fixture.h"

#include <string>

using namespace viewtest;
using namespace kelview;

namespace {

// Boxes far to the right and below, so the content is larger than the view.
std::string wide_text() {
    auto box = [](const char* id, int x, int y) {
        return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"") + id +
               "\",\"patching_rect\":[" + std::to_string(x) + "," + std::to_string(y) + ",60,22]}}";
    };
    return "{\"patcher\":{\"rect\":[0,0,400,300],\"boxes\":[" + box("obj-1", 30, 30) + "," + box("obj-2", 1500, 1200) +
           "],\"lines\":[]}}";
}

class Scrolling : public CanvasTest {
protected:
    PatcherViewport* viewport() { return static_cast<PatcherViewport*>(canvas()->getViewport()); }
    juce::Point<int> shown() { return viewport()->juce::Viewport::getViewPosition(); }
    // The glide's end as if `ms` milliseconds were left.
    void leave(int ms) { viewport()->animationEndTime = juce::Time::getMillisecondCounter() + (uint32_t)ms; }
};

TEST_F(Scrolling, AGlideCoversItsShareOfWhatIsLeftAtEachStepAndEndsOnTheTarget) {
    show(wide_text());
    PatcherViewport* vp = viewport();
    ASSERT_EQ(shown(), juce::Point<int>(0, 0));
    vp->setViewPosition(300, 600, 200);
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(vp->getTimerInterval(), PatcherViewport::kAnimationStep);
    EXPECT_EQ(shown(), juce::Point<int>(0, 0)) << "it has not moved yet";
    EXPECT_EQ(vp->getViewPositionX(), 300) << "reading gives where it goes";
    EXPECT_EQ(vp->getViewPositionY(), 600);
    // Three steps left: a third of the way.
    leave(3 * PatcherViewport::kAnimationStep + 5);
    vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(100, 200));
    // Redirected on the way: the rest aims at the new target.
    vp->setViewPosition(100, 400);
    EXPECT_TRUE(vp->isAnimating());
    EXPECT_EQ(vp->getViewPositionX(), 100);
    leave(2 * PatcherViewport::kAnimationStep + 5);
    vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(100, 300));
    // Out of time: straight to the target, and the glide is over.
    leave(0);
    vp->timerCallback();
    EXPECT_EQ(shown(), juce::Point<int>(100, 400));
    EXPECT_FALSE(vp->isAnimating());
    EXPECT_EQ(vp->animationEndTime, 0u);
    // Without time it goes at once.
    vp->setViewPosition(50, 60, 0);
    EXPECT_EQ(shown(), juce::Point<int>(50, 60));
    EXPECT_FALSE(vp->isAnimating());
}

TEST_F(Scrolling, TheConstraintKeepsTheViewAndItsTargetWithinTheContent) {
    show(wide_text());
    PatcherViewport* vp = viewport();
    juce::Component* content = canvas()->getContentComponent();
    int maxx = content->getWidth() - vp->getMaximumVisibleWidth();
    int maxy = content->getHeight() - vp->getMaximumVisibleHeight();
    ASSERT_GT(maxx, 0);
    struct Case {
        int x, y, wantX, wantY;
    };
    const Case cases[] = {{-50, -70, 0, 0}, {maxx + 100, 20, maxx, 20}, {30, maxy + 1, 30, maxy}, {40, 50, 40, 50}};
    for (const Case& c : cases) {
        vp->setViewPosition(c.x, c.y, 0);
        vp->constrainVisibleArea();
        EXPECT_EQ(shown(), juce::Point<int>(c.wantX, c.wantY)) << c.x << " " << c.y;
        // While gliding, the target is what is kept in.
        vp->setViewPosition(c.x, c.y, 200);
        vp->constrainVisibleArea();
        EXPECT_EQ(vp->getViewPositionX(), c.wantX);
        EXPECT_EQ(vp->getViewPositionY(), c.wantY);
        vp->setViewPosition(0, 0, 0);
    }
}

TEST_F(Scrolling, AnOffsetShowsTheCanvasBeyondItsContentUnconstrained) {
    show(wide_text());
    canvas()->updateOffset(40, 25);
    EXPECT_FALSE(viewport()->constrainViewPosition);
    t_rect v = canvas()->getVisibleCanvasRect();
    EXPECT_DOUBLE_EQ(v.x, -40);
    EXPECT_DOUBLE_EQ(v.y, -25);
    // The same through the view's message, as a box showing the view sends it.
    method m = zgetfn(view, gensym("updateoffset"));
    ASSERT_NE(m, nullptr);
    ((void* (*)(t_object*, double, double))m)(view, 0.0, 0.0);
    v = canvas()->getVisibleCanvasRect();
    EXPECT_DOUBLE_EQ(v.x, 0);
    EXPECT_DOUBLE_EQ(v.y, 0);
}

TEST_F(Scrolling, ShowingARectangleScrollsOnlyWhenItIsOutOfView) {
    show(wide_text());
    PatcherViewport* vp = viewport();
    // In view already: nothing moves, nothing glides.
    canvas()->scrollViewportToShow(t_rect{30, 30, 60, 22}, true);
    EXPECT_FALSE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(0, 0));
    // Out of view: it glides until its right and bottom edges are the view's.
    canvas()->scrollViewportToShow(t_rect{1500, 1200, 60, 22}, true);
    ASSERT_TRUE(vp->isAnimating());
    t_rect v = canvas()->getVisibleCanvasRect();
    EXPECT_DOUBLE_EQ(v.x + v.width, 1560);
    EXPECT_DOUBLE_EQ(v.y + v.height, 1222);
    leave(0);
    vp->timerCallback();
    EXPECT_FALSE(vp->isAnimating());
    // With no scroll time (as tests set it) it is there at once.
    int saved = PatcherComponent::s_scrollanimatetime;
    PatcherComponent::s_scrollanimatetime = 0;
    canvas()->scrollViewportToShow(t_rect{30, 30, 60, 22}, true);
    EXPECT_FALSE(vp->isAnimating());
    EXPECT_EQ(shown(), juce::Point<int>(30, 30)) << "its top left is the view's";
    PatcherComponent::s_scrollanimatetime = saved;
}

} // namespace

namespace {

class DragScrolling : public Scrolling {
protected:
    // A drag event on the content component at (x, y) pixels, pressed at (x0, y0).
    juce::MouseEvent at(int x, int y, int x0 = 0, int y0 = 0) {
        juce::Component* c = canvas()->getContentComponent();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float>((float)x, (float)y),
                                juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), juce::Point<float>((float)x0, (float)y0), juce::Time::getCurrentTime(), 1,
                                true);
    }
    // The event at a point of the viewport's own pixels.
    juce::MouseEvent atViewport(int vx, int vy) {
        juce::Point<int> p = canvas()->getContentComponent()->getLocalPoint(viewport(), juce::Point<int>(vx, vy));
        return at(p.x, p.y);
    }
};

TEST_F(DragScrolling, BeyondTheEdgesTheViewScrollsAFifthOfTheDistanceAndAtMost100RightAndDown) {
    show(wide_text());
    PatcherViewport* vp = viewport();
    int W = vp->getMaximumVisibleWidth(), H = vp->getMaximumVisibleHeight();
    int maxx = canvas()->getContentComponent()->getWidth() - W;
    canvas()->handleDragAutoScroll(atViewport(W / 2, H / 2));
    EXPECT_EQ(shown(), juce::Point<int>(0, 0)) << "inside the view: nothing";
    canvas()->handleDragAutoScroll(atViewport(W + 1000, H / 2));
    EXPECT_EQ(shown(), juce::Point<int>(100, 0)) << "1000 pixels right: 100";
    canvas()->handleDragAutoScroll(atViewport(W + 50, H / 2));
    EXPECT_EQ(shown(), juce::Point<int>(110, 0)) << "50 pixels right: a fifth";
    vp->setViewPosition(500, 0, 0);
    canvas()->handleDragAutoScroll(atViewport(-1000, H / 2));
    EXPECT_EQ(shown(), juce::Point<int>(300, 0)) << "1000 pixels left: 200, not limited";
    canvas()->handleDragAutoScroll(atViewport(-5000, H / 2));
    EXPECT_EQ(shown(), juce::Point<int>(0, 0)) << "never below 0";
    vp->setViewPosition(maxx - 20, 0, 0);
    canvas()->handleDragAutoScroll(atViewport(W + 1000, H / 2));
    EXPECT_EQ(shown().x, maxx) << "never past the content";
    canvas()->handleDragAutoScroll(atViewport(W / 2, H + 200));
    EXPECT_EQ(shown().y, 40) << "below: a fifth of 200";
}

TEST_F(DragScrolling, DragScrollingMovesTheViewBackByWhatTheDragCameSinceThePress) {
    show(wide_text());
    PatcherViewport* vp = viewport();
    vp->setViewPosition(300, 300, 0);
    canvas()->dragScrolling = true;
    canvas()->gesture.scrollApplied = {0, 0};
    canvas()->handleDragScroll(at(100, 100, 130, 140));
    EXPECT_EQ(shown(), juce::Point<int>(330, 340)) << "dragged up and left, the contents come along";
    // The next event: only what is new since the last.
    canvas()->handleDragScroll(at(90, 100, 130, 140));
    EXPECT_EQ(shown(), juce::Point<int>(340, 340));
    canvas()->dragScrolling = false;
}

} // namespace

namespace {

TEST_F(Scrolling, TheViewsMinimumSpanIsCoveredAtOnce) {
    show(wide_text());
    t_atom av[4];
    atom_setfloat(av, -200), atom_setfloat(av + 1, -100), atom_setfloat(av + 2, 50), atom_setfloat(av + 3, 50);
    ASSERT_EQ(object_attr_setvalueof(view, gensym("minimumviewspan"), 4, av), 0);
    // Without waiting for the idle update, the content reaches the span's top left.
    double x, y;
    canvas()->componentPositionToCanvas(canvas()->getContentComponent(), 0, 0, x, y);
    EXPECT_DOUBLE_EQ(x, -200);
    EXPECT_DOUBLE_EQ(y, -100);
}

} // namespace
