// The round "i" button the table view shows over a hovered cell of a column that asks for
// one, with the cell's clue in a bubble while the pointer is on it; and the transparent
// screen the view lays over itself while a colour pop-up is open.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "kernel/kel.h"

class DataViewComponent;
class MyBubbleMessageComponent;

class InfoButtonComponent : public juce::Component, public juce::Timer {
public:
    InfoButtonComponent(DataViewComponent* view, juce::Rectangle<int> screenBounds, juce::Colour& discColour,
                        juce::Colour& glyphColour);
    ~InfoButtonComponent() override;
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent&) override;  // the button only informs
    void showBubble();
    MyBubbleMessageComponent* getBubble() const { return bubble.get(); }

    void* section = nullptr;
    int row = 0, column = 0;

private:
    DataViewComponent* view;
    juce::Colour glyphColour, discColour;
    std::unique_ptr<MyBubbleMessageComponent> bubble;
};

class DataViewClickScreenComponent : public juce::Component {
public:
    explicit DataViewClickScreenComponent(t_object* target) : target(target) {}
    ~DataViewClickScreenComponent() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics&) override;  // transparent

    t_object* target;
};
