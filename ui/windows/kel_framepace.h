// Pacing of native windows' frame clocks: full rate while a window repaints, a slow one
// while it is idle, so an idle Kel does not wake a hundred times a second per window.
#pragma once

namespace juce {
class ComponentPeer;
class Component;
} // namespace juce

namespace kel::toolkit {
// The rate the toolkit gives a window's frame clock (the display's refresh rate, else 100).
int peer_frame_rate(juce::ComponentPeer* peer);
// Sets the rate of the window's frame clock in Hz; 0 stops it.
void set_peer_frame_rate(juce::ComponentPeer* peer, int hz);
// The clock of the top-level component's native window runs at full rate from the first
// repaint asked of it until it has been idle for a moment, then at the idle rate. Safe
// to call again; the component owns what it installs.
void pace_frames(juce::Component& top);
// The idle rate in Hz and the idle time in ms before the clock slows down.
constexpr int kIdleFrameRate = 10, kIdleAfterMs = 500;
} // namespace kel::toolkit
