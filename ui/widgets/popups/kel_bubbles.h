// Speech bubbles: small always-on-top windows with a rounded body and an optional
// pointer, placed next to a rectangle, a point or a component, fading in and out;
// a message bubble with an activity dot, and the pop-up bubble of a box.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "kernel/kel.h"
#include "ui/widgets/popups/kel_popup.h"

namespace kelbubbles {

// A timer whose firing a test can drive; the toolkit's timers run it otherwise.
class BubbleTimer {
public:
    BubbleTimer();
    virtual ~BubbleTimer();
    virtual void timerCallback() = 0;
    void startTimer(int ms);
    void stopTimer();
    bool isTimerRunning() const { return running_; }
    int getTimerInterval() const { return interval_; }

private:
    friend struct TimerAccess;
    struct Toolkit;
    std::unique_ptr<Toolkit> toolkit_;
    bool running_ = false;
    int interval_ = 0;
};

// What bubbles ask of their surroundings; tests replace any of these.
struct Services {
    // Replaces the toolkit's timers: starting and stopping a bubble timer.
    std::function<void(BubbleTimer*, int ms)> startTimer;
    std::function<void(BubbleTimer*)> stopTimer;
    // Fading a component in or out over that many milliseconds.
    std::function<void(juce::Component*, int ms)> fadeIn, fadeOut;
    // The user area of the display holding a point (screen coordinates).
    std::function<juce::Rectangle<int>(juce::Point<int>)> displayArea;
    std::function<bool()> isForeground;
    // The component that shows a box in a patcher's component.
    std::function<juce::Component*(juce::Component* patcher, t_object* box)> boxComponent;
};
Services& services();
// Runs a timer's callback as if it had fired (for replaced timers).
void fire(BubbleTimer* t);

// Until patcher components exist: the colours of assistance bubbles.
juce::Colour assistanceBackground();
juce::Colour assistanceText();

} // namespace kelbubbles

class MyBubbleComponent : public juce::Component {
public:
    MyBubbleComponent();
    ~MyBubbleComponent() override;

    void setMargins(int horizontal, int vertical, int extra);
    void setMinimumWidth(int width) { minimumWidth_ = width; }
    void setRound(float radius) { cornerRadius_ = radius; }
    void setColours(juce::Colour top, juce::Colour bottom, juce::Colour outline);
    void setUseCircle(bool use, float radius, float outermargin, int place, bool blue);
    void setShowBubble(bool show) { showBubble_ = show; }
    void setShowArrow(bool show) { showArrow_ = show; }
    void setBias(int bias) { bias_ = bias; }
    void setPointerDistance(int d) { pointerDistance_ = d; }
    // Next to a rectangle / at a point near a rectangle (screen coordinates).
    void setPosition(juce::Rectangle<int> r);
    void setPosition(int x, int y, juce::Rectangle<int> r);

    virtual void getContentSize(int& width, int& height) = 0;
    virtual void paintContent(juce::Graphics& g, int width, int height) = 0;

    void paint(juce::Graphics& g) override;

    // Where the last placement put the tip and the body (screen coordinates).
    juce::Point<float> getTip() const { return tip_; }
    juce::Rectangle<int> getBody() const { return body_; }
    juce::Rectangle<int> getContentArea() const { return content_; }

    bool centreMode = false;

protected:
    void updatePathAndBounds(float tipx, float tipy, juce::Rectangle<int> body);
    void sizes(int& w, int& h);

    juce::Path bubblePath_, circlePath_;
    juce::Rectangle<int> content_, body_;
    juce::Point<float> tip_;
    float cornerRadius_ = 3, circleRadius_ = 0, outerMargin_ = 3;
    int hMargin_ = 16, vMargin_ = 16, pointerDistance_ = 10, circlePlace_ = 0, extraHeight_ = 0, minimumWidth_ = 0;
    bool useCircle_ = false, showBubble_ = true, showArrow_ = false, coloursSet_ = false;
    int bias_ = 0;
    juce::Colour circleColour_, gradientTop_, gradientBottom_, outline_;
};

class MyBubbleContentComponent : public MyBubbleComponent,
                                 protected kelbubbles::BubbleTimer,
                                 public juce::ComponentListener {
public:
    MyBubbleContentComponent();
    ~MyBubbleContentComponent() override;
    void setFadeTimes(int in, int out) {
        fadeIn_ = in;
        fadeOut_ = out;
    }
    void setDuration(int ms) { duration_ = ms; }
    void showContentAt(int x, int y, juce::Rectangle<int> r);
    bool showContentAt(juce::Component* target);
    void fadeOutAndDelete();

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void timerCallback() override;
    void componentMovedOrResized(juce::Component&, bool, bool) override;
    void componentBeingDeleted(juce::Component&) override;
    void componentVisibilityChanged(juce::Component&) override;
    void componentParentHierarchyChanged(juce::Component&) override;

    bool isLifeTimerRunning() const { return isTimerRunning(); }
    int getLifeTime() const { return getTimerInterval(); }
    // Runs the life timer as if it had fired.
    void fireLifeTimer() { timerCallback(); }

protected:
    void fadeInNow();
    void unwatch();
    int fadeIn_ = 0, fadeOut_ = 0, duration_ = 0;
    bool mouseOver_ = false;
    juce::Component::SafePointer<juce::Component> target_;
};

class MyBubbleMessageComponent;

class ActivityIndicator : public kelbubbles::BubbleTimer {
public:
    ActivityIndicator(MyBubbleMessageComponent* owner, juce::Colour on, juce::Colour off, bool steady)
        : owner_(owner), on_(on), off_(off), steady_(steady) {}
    void light();
    void paint(juce::Graphics& g, int height);
    void timerCallback() override;
    bool isLit() const { return lit_; }

private:
    MyBubbleMessageComponent* owner_;
    juce::Colour on_, off_;
    bool lit_ = false, steady_;
};

class MyBubbleMessageComponent : public MyBubbleContentComponent {
public:
    MyBubbleMessageComponent();
    ~MyBubbleMessageComponent() override;
    void setUseActivityIndicator(bool use, juce::Colour on = {}, juce::Colour off = {}, bool steady = false);
    void showAt(int x, int y, juce::Rectangle<int> r, const juce::String& text);
    void showAt(juce::Rectangle<int> r, const juce::String& text);
    void showAt(juce::Component* c, const juce::String& text);
    void setText(const juce::String& text);
    // For the text given next.
    void setTextColour(juce::Colour c) { textColour_ = c; }

    void getContentSize(int& width, int& height) override;
    void paintContent(juce::Graphics& g, int width, int height) override;
    virtual void paintExtraContent(juce::Graphics&) {}

    ActivityIndicator* getActivityIndicator() const { return indicator_.get(); }
    bool isLaidOut() const { return laidOut_; }
    const juce::TextLayout& getLayout() const { return layout_; }
    const juce::String& getText() const { return text_; }

private:
    void takeText(const juce::String& text);
    void lightIndicator();
    juce::Colour textColour_;
    juce::Font font_;
    juce::String text_;
    int singleLineWidth_ = 0;
    bool laidOut_ = false;
    std::unique_ptr<ActivityIndicator> indicator_;
    juce::TextLayout layout_;
};

// The bubble of a box: clicks stop on it, it flashes its dot when its text changes and
// goes 1.5 s after it was shown unless the pointer is over it.
class PopupComponent : public MyBubbleMessageComponent {
public:
    explicit PopupComponent(juce::Component* boxComponent);
    void show(const juce::String& text);

private:
    juce::Component::SafePointer<juce::Component> box_;
};

// The handle's bubble, or null once it has gone.
PopupComponent* popup_bubble(t_popuphandle* h);
