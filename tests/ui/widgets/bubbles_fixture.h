// Bubble services for tests: timers that fire only when the test moves its clock, a
// fixed display area, a foreground switch and a log of fades.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/widgets/popups/kel_bubbles.h"

namespace keltest {

void toolkit();   // listbox_test.cpp

class ManualBubbleServices {
public:
    explicit ManualBubbleServices(juce::Rectangle<int> area = {0, 0, 1000, 800});
    ~ManualBubbleServices();
    // Moves the clock, firing every timer that falls due, in order.
    void advance(int ms);
    bool running(kelbubbles::BubbleTimer* t) const { return due_.count(t) != 0; }
    std::vector<std::string> fades;
    bool foreground = true;
    juce::Rectangle<int> area;

private:
    kelbubbles::Services saved_;
    std::map<kelbubbles::BubbleTimer*, long> due_;
    long now_ = 0;
};

} // namespace keltest
