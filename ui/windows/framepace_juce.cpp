// The frame clock of Kel's windows: a repaint asked of a window reaches its top-level
// component's cached-image hook first, which puts the window's clock at full rate; once
// nothing was asked for a moment the clock stops, so an idle window never wakes Kel.
// Damage the display reports itself (a window uncovered) bypasses that hook, so the
// window's expose hook starts the clock as well.
#include "ui/windows/kel_framepace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/view/kel_uievent.h"

namespace kel::toolkit {
namespace {

class FramePacer final : public juce::CachedComponentImage, private juce::ComponentPeer::VBlankListener {
public:
    explicit FramePacer(juce::Component& c) : component(c), exposed(*this) {}
    ~FramePacer() override { detach(); }

    // A top-level component's own painting never goes through its cached image.
    void paint(juce::Graphics&) override { KEL_UI_EVENT(Paint); }
    bool invalidateAll() override {
        busy();
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override {
        busy();
        return true;
    }
    void releaseResources() override {}

    void attach() {
        juce::ComponentPeer* p = component.getPeer();
        if (p && (p != peer || p->getUniqueID() != peerId)) {
            detach();
            peer = p;
            peerId = p->getUniqueID();
            peer->addVBlankListener(this);
            watch_peer_expose(peer, &exposed);
            fast = false;
        }
    }

private:
    bool attached() const { return peer && juce::ComponentPeer::isValidPeer(peer) && peer->getUniqueID() == peerId; }
    void detach() {
        if (attached()) {
            peer->removeVBlankListener(this);
            unwatch_peer_expose(peer, &exposed);
        }
        peer = nullptr;
        peerId = 0;
    }
    void busy() {
        attach();
        lastAsked = juce::Time::getMillisecondCounter();
        noted = false;
        if (!fast && attached()) {
            fast = true;
            set_peer_frame_rate(peer, peer_frame_rate(peer));
        }
    }
    // Before the window flushes what is pending: past the idle time the clock stops.
    void onVBlank() override {
        if (!attached()) return;
        juce::uint32 now = juce::Time::getMillisecondCounter();
        if (now - lastAsked > (juce::uint32)kIdleAfterMs) {
            fast = false;
            set_peer_frame_rate(peer, kIdleFrameRate);
            stop_desktop_mouse_poll();
            if (!noted) note_widgets(component);
            noted = true;
        } else if (!fast) {
            fast = true;
            set_peer_frame_rate(peer, peer_frame_rate(peer));
        } else if (!noted && now - lastAsked > (juce::uint32)kNoteAfterMs) {
            // A picture still for a moment, though a caret blinks on: its controls are noted.
            note_widgets(component);
            noted = true;
        }
    }

    // Told by the window of every expose, before the damage is recorded.
    struct Exposed final : juce::Component {
        explicit Exposed(FramePacer& p) : pacer(p) {}
        void handleCommandMessage(int) override { pacer.busy(); }
        FramePacer& pacer;
    };

    juce::Component& component;
    Exposed exposed;
    juce::ComponentPeer* peer = nullptr;
    juce::uint32 peerId = 0, lastAsked = 0;
    bool fast = false, noted = false;
    static constexpr int kNoteAfterMs = 250;
};

} // namespace

void pace_frames(juce::Component& top) {
    wake_loop_for_queued_events();
    detect_key_repeats();
    auto* pacer = dynamic_cast<FramePacer*>(top.getCachedComponentImage());
    if (!pacer && !top.getCachedComponentImage()) {
        pacer = new FramePacer(top);
        top.setCachedComponentImage(pacer);
    }
    if (pacer) pacer->attach();
}

} // namespace kel::toolkit
