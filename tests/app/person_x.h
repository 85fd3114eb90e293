// A person played with xdotool against the modal windows of a test: each step waits
// until a modal window is up and does one thing to it.
#pragma once

#include "xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace xperson {

using xdisplay::run;

// Plays the person: each step waits until a modal window is up and does one thing to
// it, answering true once done. A dialog still open after ten seconds is closed, so a
// failing test never hangs.
struct Person : juce::Timer {
    using Step = std::function<bool(juce::Component* modal)>;
    std::vector<Step> steps;
    size_t next = 0;
    int ticks = 0;
    bool timed_out = false;
    explicit Person(std::vector<Step> s) : steps(std::move(s)) { startTimer(100); }
    ~Person() override {
        stopTimer();
        EXPECT_FALSE(timed_out) << "the dialog was still open after step " << next;
    }
    void timerCallback() override {
        juce::Component* modal = juce::Component::getCurrentlyModalComponent();
        if (++ticks > 100) {
            timed_out = true;
            if (modal) modal->exitModalState(0);
            return;
        }
        if (!modal || !modal->isShowing() || next >= steps.size()) return;
        if (steps[next](modal)) ++next;
    }
    bool done() const { return next == steps.size(); }
};

template <class T> T* find_child(juce::Component* c, const std::function<bool(T*)>& want) {
    if (auto* t = dynamic_cast<T*>(c))
        if (want(t)) return t;
    for (int i = 0; i < c->getNumChildComponents(); ++i)
        if (T* t = find_child<T>(c->getChildComponent(i), want)) return t;
    return nullptr;
}
inline juce::TextButton* button(juce::Component* modal, const juce::String& text) {
    return find_child<juce::TextButton>(modal, [&](juce::TextButton* b) { return b->getButtonText() == text; });
}
inline bool click_at(juce::Point<int> p) {
    // The pointer rests a moment before it clicks, as a hand does.
    run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
    return true;
}
inline Person::Step click(const juce::String& text) {
    return [text](juce::Component* modal) {
        juce::TextButton* b = button(modal, text);
        return b && b->isShowing() && click_at(b->getScreenBounds().getCentre());
    };
}
inline Person::Step keys(std::vector<std::string> names) {
    return [names](juce::Component*) {
        std::vector<std::string> args = {"xdotool", "key", "--delay", "30"};
        args.insert(args.end(), names.begin(), names.end());
        run(args);
        return true;
    };
}
inline Person::Step typing(const std::string& text) {
    return [text](juce::Component*) {
        run({"xdotool", "type", "--delay", "2", text});
        return true;
    };
}
inline Person::Step wait_ms(int ms) {
    auto until = std::make_shared<juce::uint32>(0);
    return [until, ms](juce::Component*) {
        if (!*until) *until = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
        return juce::Time::getMillisecondCounter() >= *until;
    };
}

} // namespace xperson
