// The toolkit's window module, compiled here with one addition: Kel sets the rate of a
// native window's frame clock (the timer that flushes its pending repaints), which the
// toolkit keeps to itself, hears of its exposes, stops the desktop's pointer poll, and
// wakes the event loop for events a query left waiting. The module's own source is
// included unchanged.
#include <juce_gui_basics/juce_gui_basics.cpp>

#include "../kel_framepace.h"

#include <dlfcn.h>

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
// The same for the window system's own handling of one event.
struct ReceiveTag {};
auto receive_function(ReceiveTag);
template <auto Function>
struct ReachReceive {
    friend auto receive_function(ReceiveTag) { return Function; }
};
template struct ReachReceive<&XWindowSystem::windowMessageReceive>;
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

namespace kel::toolkit {
namespace {

// The toolkit reads the display's events when its connection has data, until Xlib holds
// none. A call made outside that reading (the desktop's pointer poll, a window's property
// or focus asked from a timer, a flush after a repaint) may read events off the connection
// with its reply, and Xlib keeps them: nothing is left on the connection to wake the loop,
// so a click waited for the pointer's next move. After such a call Kel reads what is there
// and, when events wait, posts the toolkit's own reading of them to its message queue,
// which wakes the loop. Inside the reading the loop goes on by itself.
std::atomic<bool> g_reading_events{false}, g_reading_posted{false};

// The toolkit's reading of the display's events, as its connection's handler does it.
void read_display_events() {
    g_reading_posted = false;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* d = system ? system->getDisplay() : nullptr;
    auto* x = juce::X11Symbols::getInstance();
    while (d) {
        XEvent evt;
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            if (!x->xPending(d)) return;
            x->xNextEvent(d, &evt);
        }
        if (evt.type == SelectionRequest && evt.xany.window == juce::juce_messageWindowHandle)
            juce::ClipboardHelpers::handleSelection(evt.xselectionrequest);
        else if (evt.xany.window != juce::juce_messageWindowHandle)
            juce::kelpace::receive_function(juce::kelpace::ReceiveTag{})(evt);
        d = system->getDisplay();
    }
}

void wake_for_queued_events(::Display* d) {
    if (g_reading_events || g_reading_posted || !d) return;
    if (juce::X11Symbols::getInstance()->xEventsQueued(d, QueuedAfterReading) <= 0) return;
    g_reading_posted = true;
    juce::MessageManager::callAsync(read_display_events);
}

// A call of the toolkit's table of X functions, wrapped to wake the loop after it.
template <auto Member, class F> struct Woken;
template <auto Member, class R, class... A> struct Woken<Member, R (*)(::Display*, A...)> {
    static inline R (*real)(::Display*, A...) = nullptr;
    static R call(::Display* d, A... a) {
        if constexpr (std::is_void_v<R>) {
            real(d, a...);
            wake_for_queued_events(d);
        } else {
            R r = real(d, a...);
            wake_for_queued_events(d);
            return r;
        }
    }
    static void install() {
        auto& slot = juce::X11Symbols::getInstance()->*Member;
        if (slot != &call) {
            real = slot;
            slot = &call;
        }
    }
};
template <auto... Members> void wake_after() {
    (Woken<Members, std::remove_reference_t<decltype(juce::X11Symbols::getInstance()->*Members)>>::install(), ...);
}

// The loop's own reading: an event taken is being read; Xlib holding none ends the reading.
struct Reading {
    static inline int (*pending)(::Display*) = nullptr;
    static inline int (*next)(::Display*, XEvent*) = nullptr;
    static int on_pending(::Display* d) {
        int n = pending(d);
        if (n <= 0) g_reading_events = false;
        return n;
    }
    static int on_next(::Display* d, XEvent* e) {
        g_reading_events = true;
        return next(d, e);
    }
    static void install() {
        auto* x = juce::X11Symbols::getInstance();
        if (x->xPending != &on_pending) {
            pending = x->xPending;
            x->xPending = &on_pending;
        }
        if (x->xNextEvent != &on_next) {
            next = x->xNextEvent;
            x->xNextEvent = &on_next;
        }
    }
};

} // namespace

void wake_loop_for_queued_events() {
    if (!juce::XWindowSystem::getInstanceWithoutCreating() || !juce::XWindowSystem::getInstance()->getDisplay()) return;
    Reading::install();
    // Every call of the table that may read from the connection: replies, flushes, checks for an event.
    using S = juce::X11Symbols;
    wake_after<&S::xFlush, &S::xSync, &S::xQueryPointer, &S::xQueryTree, &S::xQueryBestCursor, &S::xGetWindowProperty,
               &S::xGetWindowAttributes, &S::xGetGeometry, &S::xGetInputFocus, &S::xGetImage, &S::xGetAtomName, &S::xGetModifierMapping,
               &S::xGetPointerMapping, &S::xGetSelectionOwner, &S::xInternAtom, &S::xListProperties, &S::xTranslateCoordinates,
               &S::xGrabPointer, &S::xCheckTypedWindowEvent, &S::xCheckWindowEvent, &S::xineramaQueryScreens,
               &S::xRRGetScreenResources, &S::xRRGetOutputInfo, &S::xRRGetCrtcInfo, &S::xRRGetOutputPrimary, &S::xShmQueryVersion>();
}

} // namespace kel::toolkit

namespace kel::toolkit {

void detect_key_repeats() {
    static ::Display* asked = nullptr;
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* d = system ? system->getDisplay() : nullptr;
    if (!d || d == asked) return;
    asked = d;
    // Part of Xlib's keyboard extension, which the toolkit's table of X functions lacks.
    using Detect = Bool (*)(::Display*, Bool, Bool*);
    static Detect detect = [] {
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!lib) lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        return lib ? (Detect)dlsym(lib, "XkbSetDetectableAutoRepeat") : nullptr;
    }();
    if (!detect) return;
    Bool supported = False;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    detect(d, True, &supported);
}

} // namespace kel::toolkit
