// The toolkit's window module, compiled here with one addition: Kel sets the rate of a
// native window's frame clock (the timer that flushes its pending repaints), which the
// toolkit keeps to itself, hears of its exposes, and stops the desktop's pointer poll. The module's own source is included
// unchanged.
#include <juce_gui_basics/juce_gui_basics.cpp>

#include "../kel_framepace.h"

namespace juce {
namespace kelpace {
// An explicit instantiation may name a private member: the one way to reach the clock
// without changing the toolkit.
struct ClockTag {};
auto clock_member(ClockTag);
template <auto Member>
struct Reach {
    friend auto clock_member(ClockTag) { return Member; }
};
template struct Reach<&LinuxComponentPeer::vBlankManager>;
} // namespace kelpace
} // namespace juce

namespace kel::toolkit {

int peer_frame_rate(juce::ComponentPeer* peer) {
    if (!peer) return 0;
    // As the toolkit chooses it: the display's refresh rate, 100 when it reports none.
    const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getDisplayForRect(peer->getBounds());
    int hz = d ? juce::roundToInt(d->verticalFrequencyHz.value_or(0.0)) : 0;
    return hz > 0 ? hz : 100;
}

void set_peer_frame_rate(juce::ComponentPeer* peer, int hz) {
    auto* linux_peer = dynamic_cast<juce::LinuxComponentPeer*>(peer);
    if (!linux_peer) return;
    juce::Timer& clock = linux_peer->*juce::kelpace::clock_member(juce::kelpace::ClockTag{});
    if (hz <= 0) clock.stopTimer();
    else if (!clock.isTimerRunning() || clock.getTimerInterval() != juce::jmax(1, 1000 / hz)) clock.startTimerHz(hz);
}

} // namespace kel::toolkit

namespace kel::toolkit {

// The desktop's timer is a private base; a C cast is the way to it without changing the toolkit.
void stop_desktop_mouse_poll() {
    if (juce::Desktop::getInstance().getMainMouseSource().isDragging()) return;
    ((juce::Timer&)juce::Desktop::getInstance()).stopTimer();
}

// The window's repaint listeners are told of every expose before its damage is recorded.
void watch_peer_expose(juce::ComponentPeer* peer, juce::Component* watcher) {
    if (auto* linux_peer = dynamic_cast<juce::LinuxComponentPeer*>(peer)) linux_peer->addOpenGLRepaintListener(watcher);
}

void unwatch_peer_expose(juce::ComponentPeer* peer, juce::Component* watcher) {
    if (auto* linux_peer = dynamic_cast<juce::LinuxComponentPeer*>(peer))
        linux_peer->removeOpenGLRepaintListener(watcher);
}

} // namespace kel::toolkit
