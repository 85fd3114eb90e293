// Kel's event-context hub for toolkit callbacks. The toolkit has no hook around its
// dispatch, so every callback override in Kel's component classes opens a scope
// (KEL_UI_EVENT) as its first statement; listeners hear begin and end, and work queued
// with whenIdle runs when the outermost scope closes.
#ifndef KEL_UIEVENT_H
#define KEL_UIEVENT_H

#include <functional>
#include <type_traits>

namespace juce {
class Component;
}
struct object;

namespace kelui {

// Kinds of toolkit events.
enum class EventKind { Mouse = 0, Key = 1, Command = 2, Paint = 3, Focus = 4, Async = 5 };

class EventContextListener {
public:
    virtual ~EventContextListener() = default;
    virtual void eventContextBegin(EventKind kind, void* data, int depth) = 0;
    virtual void eventContextEnd(int depth) = 0;
};

class EventContextHub {
public:
    static void addEventContextListener(EventContextListener* l);
    static void removeEventContextListener(EventContextListener* l);
    static void notifyBeginEventContext(EventKind kind, void* data);
    static void notifyEndEventContext();
    static int depth();
    // Runs fn when the outermost context ends (at once when none is open).
    static void whenIdle(std::function<void()> fn);
    // The object named as the data of events in components under this top-level component.
    static void setParam(juce::Component* top, object* param);
    static object* paramFor(juce::Component* c);
    static void forgetParam(juce::Component* top);
};

// Opens one context for the lifetime of the scope.
class EventScope {
public:
    EventScope(EventKind kind, juce::Component* c);
    ~EventScope();
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;
};

// The component a callback's object is, if it is one: listeners, timers and models
// that are not components open their context with no window (or name one with _FOR).
template <class T> juce::Component* componentOf(const T* self) {
    if constexpr (std::is_base_of_v<juce::Component, T>) return const_cast<T*>(self);
    else return nullptr;
}

} // namespace kelui

#define KEL_UI_EVENT(kind) \
    ::kelui::EventScope kel_ui_event_scope_(::kelui::EventKind::kind, ::kelui::componentOf(this))
// For callbacks of classes that are not components themselves.
#define KEL_UI_EVENT_FOR(kind, component) ::kelui::EventScope kel_ui_event_scope_(::kelui::EventKind::kind, component)

#endif
