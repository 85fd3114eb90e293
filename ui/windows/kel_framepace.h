// Pacing of native windows' frame clocks: full rate while a window repaints, stopped
// while it is idle, so an idle Kel does not wake for windows with nothing to draw.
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
// The window calls watcher's handleCommandMessage(0) on every expose the display sends,
// before it records the damage; unwatch before the watcher goes.
void watch_peer_expose(juce::ComponentPeer* peer, juce::Component* watcher);
void unwatch_peer_expose(juce::ComponentPeer* peer, juce::Component* watcher);
// The desktop polls the pointer ten times a second for as long as any global mouse
// listener lives (every text editor is one), to fake moves outside Kel's windows. No
// listener of Kel's needs those (each that follows the pointer there polls by itself), so
// an idle window stops the poll; the toolkit starts it again as listeners come and go.
// Not while a button is held: the poll also drives a drag's auto-repeat.
void stop_desktop_mouse_poll();
// Makes every query the toolkit sends the display outside its reading of events wake the
// event loop when Xlib took events off the connection while waiting for the reply (else
// they wait for the next event, a click for the pointer's next move). Safe to call again;
// pace_frames calls it.
void wake_loop_for_queued_events();
// A held key reaches Kel's windows as presses only, with one release when it is let go:
// the display is asked for repeats without the release before each (which the toolkit lets
// through when the press has not arrived yet). Safe to call again; pace_frames calls it.
void detect_key_repeats();
// The clock of the top-level component's native window runs at full rate from the first
// repaint asked of it, or the first expose, until it has been idle for a moment, then at
// the idle rate. Safe
// to call again; the component owns what it installs.
void pace_frames(juce::Component& top);
// With KEL_TEST_WIDGETS naming a file, the window's title and rectangle and its controls
// places are added to it (a window whose picture has settled tells, for tests of whole runs).
void note_widgets(juce::Component& top);
// The idle rate in Hz (0: the clock stops) and the idle time in ms before it applies.
constexpr int kIdleFrameRate = 0, kIdleAfterMs = 500;
} // namespace kel::toolkit
