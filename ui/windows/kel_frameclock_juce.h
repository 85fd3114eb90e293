// The clock the window frame and its toolbars time their delays and slides by: the
// system's millisecond counter normally, a clock the caller advances in tests. Delays
// (ClockTimer) and bounds animations run on it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kel::windows {

class FrameClock {
public:
    virtual ~FrameClock() = default;
    virtual double now() = 0;   // milliseconds
};

// The clock in use; null puts the system's clock back.
FrameClock& frameclock();
void frameclock_set(FrameClock* clock);
// Runs every timer and animation step that is due on the clock in use.
void frameclock_poll();

// A clock that moves only when told; each advance runs what falls due in 1 ms steps.
class ManualFrameClock : public FrameClock {
public:
    double now() override { return t; }
    void advance(double ms);
    double t = 0;
};

// A delay on the frame clock; the callback runs once per start unless repeating.
class ClockTimer {
public:
    explicit ClockTimer(std::function<void()> fn);
    ~ClockTimer();
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;
    void start(double ms, bool repeat = false);
    void stop();
    bool isRunning() const { return running; }
    void fire(double now);
    double due = 0;

private:
    std::function<void()> callback;
    double interval = 0;
    bool running = false, repeating = false;
};

// Moves a component's bounds to a target over a duration. The speeds shape the motion as
// the toolkit's animator does (1 and 1: even; 3 and 0: quick start, soft end).
void animate_bounds(juce::Component* c, juce::Rectangle<int> target, double durationMs, double startSpeed,
                    double endSpeed, std::function<void()> done = {});
bool is_animating(const juce::Component* c);
// Puts the component at its target at once and runs its end.
void cancel_animation(juce::Component* c);
// Where a speed profile stands at a share of its time (0 to 1).
double animation_progress(double share, double startSpeed, double endSpeed);

} // namespace kel::windows
