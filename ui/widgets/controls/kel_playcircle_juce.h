// A results row's preview component, and the play circle: a ring that fills with the
// progress around a play or pause sign; a click flips it and tells its owner.
#pragma once

#include "kernel/kel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kel::widgets {

class PreviewComponent : public juce::Component {
public:
    // A results row reuses the component for another row.
    virtual void initializePreview();
};

class PlayCircleComponent : public PreviewComponent {
public:
    explicit PlayCircleComponent(t_object* owner) : owner(owner) {}
    void setState(int s);
    void setProgress(double p);
    int getState() const { return state; }
    double getProgress() const { return progress; }
    bool isPressed() const { return pressed; }
    void initializePreview() override;
    void reset();
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    // The symbol box of the pause bars or play triangle, for a component of this size.
    static juce::Rectangle<float> symbolBox(float w, float h);
    // Repaints asked for, for tests of when it repaints.
    int repaints = 0;

protected:
    // What "resume" hands the owner as the circle.
    virtual void* resumeHandle() { return this; }

private:
    void changed();
    t_object* owner;
    bool pressed = false;
    int state = 0;
    double progress = 0;
};

// A circle driven by an owner that knows no components: "resume" hands over a stand-in
// object that answers "reset" and "setprogress" (a pointer to the progress) for it, and
// is freed with the circle, so an owner attached to it hears "free" before it dangles.
class MessagedPlayCircle : public PlayCircleComponent {
public:
    explicit MessagedPlayCircle(t_object* owner);
    ~MessagedPlayCircle() override;
    t_object* standIn() const { return stand; }

protected:
    void* resumeHandle() override { return stand; }

private:
    t_object* stand;
};

} // namespace kel::widgets
