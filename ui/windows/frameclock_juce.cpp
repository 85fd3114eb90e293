// The frame's clock: one toolkit timer polls the running delays and animations while
// there are any, so that a test's clock can drive the very same code.
#include "ui/windows/kel_frameclock_juce.h"
#include "ui/view/kel_uievent.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kel::windows {

namespace {

struct SystemClock : FrameClock {
    double now() override { return juce::Time::getMillisecondCounterHiRes(); }
};

struct Animation {
    juce::Component::SafePointer<juce::Component> comp;
    juce::Rectangle<int> from, to;
    double start = 0, duration = 0, startSpeed = 1, endSpeed = 1;
    std::function<void()> done;
};

struct State {
    SystemClock system;
    FrameClock* clock = &system;
    std::vector<ClockTimer*> timers;
    std::map<const juce::Component*, Animation> animations;
};
State& state() {
    static State s;
    return s;
}

// Polls while something waits on the system's clock.
struct Poller : juce::Timer {
    void timerCallback() override { KEL_UI_EVENT(Async); frameclock_poll(); }
};
Poller& poller() {
    static Poller p;
    return p;
}
// The poll comes when the nearest timer is due (every 8 ms while something animates), so
// a slow timer does not wake an idle window a hundred times a second.
void schedule_poll() {
    State& s = state();
    if (s.clock != &s.system || !juce::MessageManager::getInstanceWithoutCreating()) return;
    double now = s.clock->now(), next = s.animations.empty() ? -1.0 : 8.0;
    for (ClockTimer* t : s.timers)
        if (t->isRunning()) {
            double in = std::max(1.0, t->due - now);
            next = next < 0 ? in : std::min(next, in);
        }
    if (next < 0) {
        poller().stopTimer();
        return;
    }
    int ms = std::max(1, (int)std::ceil(next));
    if (!poller().isTimerRunning() || poller().getTimerInterval() != ms) poller().startTimer(ms);
}
void wake() { schedule_poll(); }

void finish(const juce::Component* key) {
    auto it = state().animations.find(key);
    if (it == state().animations.end()) return;
    Animation a = std::move(it->second);
    state().animations.erase(it);
    if (juce::Component* c = a.comp.getComponent()) c->setBounds(a.to);
    if (a.done) a.done();
}

} // namespace

FrameClock& frameclock() { return *state().clock; }
void frameclock_set(FrameClock* clock) { state().clock = clock ? clock : &state().system; }

void frameclock_poll() {
    State& s = state();
    double now = s.clock->now();
    // Timers may start and stop others while they run: take the due ones first.
    std::vector<ClockTimer*> due;
    for (ClockTimer* t : s.timers)
        if (t->isRunning() && t->due <= now) due.push_back(t);
    std::sort(due.begin(), due.end(), [](ClockTimer* a, ClockTimer* b) { return a->due < b->due; });
    for (ClockTimer* t : due)
        if (std::find(s.timers.begin(), s.timers.end(), t) != s.timers.end() && t->isRunning() && t->due <= now)
            t->fire(now);
    std::vector<const juce::Component*> ended;
    for (auto& [key, a] : s.animations) {
        juce::Component* c = a.comp.getComponent();
        double share = a.duration > 0 ? (now - a.start) / a.duration : 1.0;
        if (!c || share >= 1.0) {
            ended.push_back(key);
            continue;
        }
        double p = animation_progress(share, a.startSpeed, a.endSpeed);
        auto mix = [p](int x, int y) { return juce::roundToInt(x + (y - x) * p); };
        c->setBounds(mix(a.from.getX(), a.to.getX()), mix(a.from.getY(), a.to.getY()),
                     mix(a.from.getWidth(), a.to.getWidth()), mix(a.from.getHeight(), a.to.getHeight()));
    }
    for (const juce::Component* key : ended) finish(key);
    schedule_poll();
}

void ManualFrameClock::advance(double ms) {
    double end = t + ms;
    while (t < end) {
        t = std::min(end, t + 1.0);
        frameclock_poll();
    }
}

ClockTimer::ClockTimer(std::function<void()> fn) : callback(std::move(fn)) { state().timers.push_back(this); }
ClockTimer::~ClockTimer() {
    auto& v = state().timers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
void ClockTimer::start(double ms, bool repeat) {
    interval = ms;
    repeating = repeat;
    due = frameclock().now() + ms;
    running = true;
    wake();
}
void ClockTimer::stop() { running = false; }
void ClockTimer::fire(double now) {
    if (repeating) due = now + std::max(1.0, interval);
    else running = false;
    // The callback may delete this timer's owner: it runs from a copy.
    std::function<void()> run = callback;
    if (run) run();
}

double animation_progress(double share, double startSpeed, double endSpeed) {
    share = std::clamp(share, 0.0, 1.0);
    // Speeds at the start, the middle and the end, scaled so that the whole way is 1.
    double scale = 4.0 / (startSpeed + endSpeed + 2.0);
    double s0 = std::max(0.0, startSpeed * scale), mid = scale, s1 = std::max(0.0, endSpeed * scale);
    if (share < 0.5) return share * (s0 + share * (mid - s0));
    double h = share - 0.5;
    return 0.5 * (s0 + 0.5 * (mid - s0)) + h * (mid + h * (s1 - mid));
}

void animate_bounds(juce::Component* c, juce::Rectangle<int> target, double durationMs, double startSpeed,
                    double endSpeed, std::function<void()> done) {
    if (!c) return;
    // A new move of the same component replaces the old one, which ends where it stood.
    state().animations.erase(c);
    if (durationMs <= 0) {
        c->setBounds(target);
        if (done) done();
        return;
    }
    Animation a;
    a.comp = c;
    a.from = c->getBounds();
    a.to = target;
    a.start = frameclock().now();
    a.duration = durationMs;
    a.startSpeed = startSpeed;
    a.endSpeed = endSpeed;
    a.done = std::move(done);
    state().animations[c] = std::move(a);
    wake();
}

bool is_animating(const juce::Component* c) { return state().animations.count(c) != 0; }

void cancel_animation(juce::Component* c) { finish(c); }

} // namespace kel::windows
