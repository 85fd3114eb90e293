// A message that stopped on a cord (the cord pulsates): a dot runs from the cord's start
// to its middle in 250 ms, rests there for 500 ms and starts again, for as long as the
// cord pulsates; when it stops, the dot runs from the middle to the cord's end and goes.
// The dot follows the cord when the cord changes.
#include "ui/view/view_impl.h"
#include "ui/view/kel_uievent.h"
#include "ui/view/overlays.h"


namespace kelview {

namespace {

class PatchlineMessageAnimation : public ZoomableComponent, public juce::ChangeListener, private juce::Timer {
public:
    static constexpr int kPause = 500, kFrame = 20, kTravel = 250;
    static constexpr float kDot = 14, kTolerance = 0.6f;

    explicit PatchlineMessageAnimation(PatchlineComponent& c) : ZoomableComponent(c.zoomController), cord(c) {
        setInterceptsMouseClicks(false, false);
        cord.addChangeListener(this);
    }
    ~PatchlineMessageAnimation() override { cord.removeChangeListener(this); }

    // From the cord's start to its middle, again and again.
    void triggerBreakpointAnimation() {
        path = cordPath(cord.line);
        from = 0, to = middle(), current = from;
        start = juce::Time::getMillisecondCounter();
        breakpoint = true, restart = false;
        startTimer(kFrame);
        updateComponentBounds();
    }
    // From the middle on to the cord's end, once.
    void triggerContinueAnimation() {
        path = cordPath(cord.line);
        from = middle(), to = path.getLength(juce::AffineTransform(), kTolerance), current = from;
        start = juce::Time::getMillisecondCounter();
        breakpoint = false, restart = false;
        startTimer(kFrame);
        updateComponentBounds();
    }

    void paint(juce::Graphics& g, const juce::AffineTransform& t) override {
        g.addTransform(t);
        g.setColour(juce::Colour(59, 182, 153).withAlpha(0.77f));
        g.fillEllipse(1, 1, kDot - 2, kDot - 2);
    }
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override {
        juce::Point<float> p = path.getPointAlongPath(current, juce::AffineTransform(), kTolerance);
        x = p.x - kDot / 2, y = p.y - kDot / 2, w = h = kDot + 2;
    }
    void changeListenerCallback(juce::ChangeBroadcaster*) override {
        KEL_UI_EVENT(Async);
        path = cordPath(cord.line);
        if (!breakpoint) {
            to = path.getLength(juce::AffineTransform(), kTolerance);
        } else {
            to = middle();
            if (resting) current = to;
        }
        updateComponentBounds();
    }

private:
    // Where the dot stops: the cord's badge, else the middle of the cord.
    float middle() const {
        return cord.badge ? cord.badge->position : path.getLength(juce::AffineTransform(), kTolerance) / 2;
    }

    void timerCallback() override {
        KEL_UI_EVENT(Async);
        juce::uint32 now = juce::Time::getMillisecondCounter();
        juce::uint32 elapsed;
        if (restart) {
            current = from, start = now, restart = false, resting = false;
            startTimer(kFrame);
            elapsed = 0;
        } else {
            elapsed = now - start;
        }
        if (elapsed < (juce::uint32)kTravel) {
            current = from + (to - from) * (float)elapsed / (float)kTravel;
        } else if (breakpoint) {
            // At the stop: rest, then run again from the start.
            restart = true, resting = true;
            current = to;
            startTimer(kPause);
        } else {
            stopTimer();
            cord.animation.reset();   // deletes this: nothing may follow
            return;
        }
        updateComponentBounds();
        repaint();
    }

    PatchlineComponent& cord;
    juce::Path path;
    float from = 0, to = 0, current = 0;
    juce::uint32 start = 0;
    bool breakpoint = false, restart = false, resting = false;
};

} // namespace

void PatchlineComponent::notify_linechanged() {
    updateComponentBounds();
    repaint();
    updateBadge();
    sendChangeMessage();
}

void PatchlineComponent::updatePulsation() {
    auto* anim = dynamic_cast<PatchlineMessageAnimation*>(animation.get());
    if (jpatchline_get_pulsate(line)) {
        if (!anim) {
            auto made = std::make_unique<PatchlineMessageAnimation>(*this);
            anim = made.get();
            animation = std::move(made);
            canvas.getPatchingToolsLayer()->addAndMakeVisible(anim);
        }
        anim->triggerBreakpointAnimation();
    } else if (anim) {
        anim->triggerContinueAnimation();
    }
}

} // namespace kelview
