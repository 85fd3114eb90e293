// The canvas's scrolling: a viewport whose position can glide to a new place in steps of a
// 33-millisecond timer, the position kept within the content unless a view inside a box
// shows its contents at an offset, and components that move to new bounds in an animation
// while the canvas shows or hides its content with one.
#include "ui/view/view_impl.h"
#include "ui/view/mappingoverlay.h"
#include "ui/widgets/popups/kel_bubbles.h"

#include <algorithm>
#include <cmath>

namespace kelview {

void ZoomableComponent::updateComponentBounds() {
    juce::ComponentAnimator& animator = juce::Desktop::getInstance().getAnimator();
    juce::Rectangle<int> bounds = getComponentBounds();
    if (zoomController.animationTime > 0 && isShowing()) {
        if (bounds != getBounds()) animator.animateComponent(this, bounds, 1.0f, zoomController.animationTime, false, 1.0, 1.0);
        return;
    }
    if (animator.isAnimating(this)) animator.cancelAnimation(this, false);
    setBounds(bounds);
}

// ---- the viewport ----

PatcherViewport::PatcherViewport(PatcherComponent& o) : owner(o) {
    setWantsKeyboardFocus(false);
    mappingOverlay = std::make_unique<ParameterMappingOverlay>(o);
    addChildComponent(*mappingOverlay);
}

void PatcherViewport::placeMappingOverlay() {
    if (!mappingOverlay) return;
    mappingOverlay->setBounds(getLocalBounds());
    mappingOverlay->toFront(false);
}

void PatcherViewport::resized() {
    KEL_UI_EVENT(Async);
    juce::Viewport::resized();
    placeMappingOverlay();
}

// The rest after which the scroll bars fade; the mouse coming onto one shows them again.
struct PatcherViewport::ScrollBarFader : kelbubbles::BubbleTimer, juce::MouseListener {
    explicit ScrollBarFader(PatcherViewport& v) : viewport(v) {}
    void timerCallback() override {
        KEL_UI_EVENT(Async);
        stopTimer();
        viewport.fadeOutScrollBars();
    }
    void mouseEnter(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        viewport.showScrollBarsForAWhile();
    }
    void mouseDrag(const juce::MouseEvent&) override {
        KEL_UI_EVENT(Mouse);
        viewport.showScrollBarsForAWhile();
    }
    PatcherViewport& viewport;
};

PatcherViewport::~PatcherViewport() {
    stopTimer();
    if (scrollBarFader)
        for (juce::ScrollBar* b : {&getVerticalScrollBar(), &getHorizontalScrollBar()}) b->removeMouseListener(scrollBarFader.get());
}

kelbubbles::BubbleTimer* PatcherViewport::getScrollBarFader() const { return scrollBarFader.get(); }

void PatcherViewport::setScrollBarFadeOutTime(int ms) {
    scrollBarFadeOutTime = std::max(0, ms);
    if (!scrollBarFader) {
        scrollBarFader = std::make_unique<ScrollBarFader>(*this);
        for (juce::ScrollBar* b : {&getVerticalScrollBar(), &getHorizontalScrollBar()}) b->addMouseListener(scrollBarFader.get(), true);
    }
    showScrollBarsForAWhile();
}

void PatcherViewport::showScrollBarsForAWhile() {
    if (!scrollBarFader) return;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (juce::ScrollBar* b : {&getVerticalScrollBar(), &getHorizontalScrollBar()}) {
        if (animator.isAnimating(b)) animator.cancelAnimation(b, false);
        b->setAlpha(1.0f);
    }
    if (scrollBarFadeOutTime > 0) scrollBarFader->startTimer(scrollBarFadeOutTime);
    else scrollBarFader->stopTimer();
}

void PatcherViewport::fadeOutScrollBars() {
    if (scrollBarFadeOutTime <= 0) return;
    auto& animator = juce::Desktop::getInstance().getAnimator();
    for (juce::ScrollBar* b : {&getVerticalScrollBar(), &getHorizontalScrollBar()}) {
        // Faded, not hidden: the viewport keeps the bar's place and it still takes the mouse.
        if (PatcherComponent::s_boxfadetime > 0 && b->isShowing())
            animator.animateComponent(b, b->getBounds(), 0.0f, PatcherComponent::s_boxfadetime, false, 1.0, 1.0);
        else
            b->setAlpha(0.0f);
    }
}

// Where the scroll bars would stand, the canvas's own colour, not what lies behind.
void PatcherViewport::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    juce::RectangleList<int> strips(getLocalBounds());
    strips.subtract(juce::Rectangle<int>(getMaximumVisibleWidth(), getMaximumVisibleHeight()));
    if (strips.isEmpty()) return;
    g.setColour(owner.getCurrentBackgroundColour());
    g.fillRectList(strips);
}

// Scrolling or resizing: the view's watchers hear of the new visible rectangle.
void PatcherViewport::visibleAreaChanged(const juce::Rectangle<int>&) {
    KEL_UI_EVENT(Async);
    static t_symbol* const notify = gensym("visiblecanvasrectnotify");
    if (owner.view) object_method(owner.view, notify);
    if (juce::Component* c = getViewedComponent()) c->repaint();
    placeMappingOverlay();
    showScrollBarsForAWhile();
}

int PatcherViewport::getViewPositionX() const { return isTimerRunning() ? targetX : juce::Viewport::getViewPositionX(); }
int PatcherViewport::getViewPositionY() const { return isTimerRunning() ? targetY : juce::Viewport::getViewPositionY(); }

void PatcherViewport::setViewPosition(int x, int y) {
    if (isTimerRunning()) targetX = x, targetY = y;
    else juce::Viewport::setViewPosition(x, y);
}

void PatcherViewport::setViewPosition(int x, int y, int milliseconds) {
    stopTimer();
    animationEndTime = 0;
    if (milliseconds <= 0) {
        juce::Viewport::setViewPosition(x, y);
        return;
    }
    animationEndTime = juce::Time::getMillisecondCounter() + (uint32_t)milliseconds;
    targetX = x, targetY = y;
    startTimer(kAnimationStep);
}

// Each step covers its share of what is left, so the glide ends on time even when a step
// comes late; a target moved meanwhile is simply aimed at from where the view stands.
void PatcherViewport::timerCallback() {
    KEL_UI_EVENT(Async);
    int period = getTimerInterval();
    int64_t left = (int64_t)animationEndTime - (int64_t)juce::Time::getMillisecondCounter();
    int64_t steps = period > 0 ? left / period : 0;
    if (steps >= 1) {
        juce::Point<int> at = getViewPosition();
        int dx = juce::roundToInt((targetX - at.x) / (double)steps), dy = juce::roundToInt((targetY - at.y) / (double)steps);
        if (dx != 0 || dy != 0) {
            juce::Viewport::setViewPosition(at.x + dx, at.y + dy);
            return;
        }
    }
    stopTimer();
    animationEndTime = 0;
    juce::Viewport::setViewPosition(targetX, targetY);
}

void PatcherViewport::constrainVisibleArea() {
    juce::Component* c = getViewedComponent();
    if (!c || !constrainViewPosition) return;
    int maxx = std::max(0, c->getWidth() - getMaximumVisibleWidth());
    int maxy = std::max(0, c->getHeight() - getMaximumVisibleHeight());
    int x = std::clamp(getViewPositionX(), 0, maxx), y = std::clamp(getViewPositionY(), 0, maxy);
    if (x != getViewPositionX() || y != getViewPositionY()) setViewPosition(x, y);
}

// ---- the canvas's scrolling ----

void PatcherComponent::scrollViewportTo(double cx, double cy, bool animate) {
    if (!viewport) return;
    int px, py;
    canvasToComponentPosition(getContentComponent(), cx, cy, px, py);
    viewport->setViewPosition(px, py, animate ? s_scrollanimatetime : 0);
    viewport->constrainVisibleArea();
}

void PatcherComponent::scrollViewportToShow(const t_rect& r, bool animate) {
    if (!viewport) return;
    doUpdateBounds();
    t_rect v = getVisibleCanvasRect();
    double nl = r.x < v.x ? r.x : (r.x + r.width > v.x + v.width ? r.x + r.width - v.width : v.x);
    double nt = r.y < v.y ? r.y : (r.y + r.height > v.y + v.height ? r.y + r.height - v.height : v.y);
    int px, py;
    canvasToComponentPosition(getContentComponent(), nl, nt, px, py);
    if (px != viewport->getViewPositionX() || py != viewport->getViewPositionY())
        viewport->setViewPosition(px, py, animate ? s_scrollanimatetime : 0);
    viewport->constrainVisibleArea();
}

void PatcherComponent::setConstrainViewPosition(bool on) {
    if (viewport) viewport->setConstrainViewPosition(on);
}
bool PatcherComponent::isScrollAnimating() const { return viewport && viewport->isAnimating(); }

void PatcherComponent::updateOffset(double x, double y) {
    if (!viewport || !view) return;
    viewport->setConstrainViewPosition(false);
    double z = getZoomFactor();
    double* m = asView(view)->minimumviewspan;
    m[0] = -x, m[1] = -y, m[2] = getWidth() / z, m[3] = getHeight() / z;
    doUpdateBounds();
    int px, py;
    canvasToComponentPosition(getContentComponent(), -x, -y, px, py);
    viewport->setViewPosition(px, py, 0);
}

} // namespace kelview
