/*
 * Tracks how deeply UI events are nested, in one state shared by all callers, and holds work back
 * until the outermost event ends. An EventScope announces the begin when constructed and the end
 * when destroyed, which keeps the two paired. Listeners receive the object registered for the
 * component's top-level component.
 */
#include "ui/view/kel_uievent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kelui {
namespace {

struct HubState {
    std::vector<EventContextListener*> listeners;
    int depth = 0;
    std::vector<std::function<void()>> idle;
    std::map<juce::Component*, object*> params;
};
HubState& hub() {
    static HubState h;
    return h;
}

void runIdle() {
    // Work queued by the idle work itself runs in the same pass.
    while (!hub().idle.empty()) {
        // Taken out first, so a function that opens an event and queues more work cannot
        // invalidate this loop.
        std::vector<std::function<void()>> now;
        now.swap(hub().idle);
        for (auto& fn : now) fn();
    }
}

} // namespace

void EventContextHub::addEventContextListener(EventContextListener* l) {
    if (l && std::find(hub().listeners.begin(), hub().listeners.end(), l) == hub().listeners.end()) hub().listeners.push_back(l);
}
void EventContextHub::removeEventContextListener(EventContextListener* l) {
    auto& v = hub().listeners;
    v.erase(std::remove(v.begin(), v.end(), l), v.end());
}
void EventContextHub::notifyBeginEventContext(EventKind kind, void* data) {
    int d = ++hub().depth;
    // A copy, so listeners may add or remove listeners during the calls.
    std::vector<EventContextListener*> now = hub().listeners;
    for (EventContextListener* l : now) l->eventContextBegin(kind, data, d);
}
void EventContextHub::notifyEndEventContext() {
    if (hub().depth <= 0) return;
    int d = hub().depth;
    std::vector<EventContextListener*> now = hub().listeners;
    for (auto it = now.rbegin(); it != now.rend(); ++it) (*it)->eventContextEnd(d);
    // Lowered after the listeners ran, so work they pass to whenIdle still queues. Two nested
    // events report depths 1, 2, 2, 1, then the queue runs.
    if (--hub().depth == 0) runIdle();
}
int EventContextHub::depth() { return hub().depth; }
void EventContextHub::whenIdle(std::function<void()> fn) {
    if (!fn) return;
    if (hub().depth == 0) {
        fn();
        return;
    }
    hub().idle.push_back(std::move(fn));
}
// paramFor searches by top-level component, so an entry under any other component is not found.
void EventContextHub::setParam(juce::Component* top, object* param) {
    if (!top) return;
    if (param) hub().params[top] = param;
    else hub().params.erase(top);
}
object* EventContextHub::paramFor(juce::Component* c) {
    if (!c || hub().params.empty()) return nullptr;
    auto it = hub().params.find(c->getTopLevelComponent());
    return it == hub().params.end() ? nullptr : it->second;
}
void EventContextHub::forgetParam(juce::Component* top) { hub().params.erase(top); }

EventScope::EventScope(EventKind kind, juce::Component* c) {
    EventContextHub::notifyBeginEventContext(kind, EventContextHub::paramFor(c));
}
EventScope::~EventScope() { EventContextHub::notifyEndEventContext(); }

} // namespace kelui
