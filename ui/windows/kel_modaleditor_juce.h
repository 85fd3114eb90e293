// A small modal window in which the user edits a piece of text for a component on
// screen (a box, a table cell): a prompt, a multi-line editor, "OK" and "Cancel". It
// opens next to the component and follows it when it moves.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/look/kel_lookandfeel.h"

namespace kel::windows {

class ModalEditorWindow;

class ModalEditorComponent : public juce::Component, public juce::Button::Listener, public juce::TextEditor::Listener {
public:
    ModalEditorComponent(ModalEditorWindow& window, const juce::String& text, const juce::String& prompt,
                         bool returnConfirms);
    ~ModalEditorComponent() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void buttonClicked(juce::Button* b) override;

    juce::TextEditor editor;
    juce::TextButton okButton, cancelButton;
    juce::Label promptLabel;

private:
    void useThemeColours();
    ModalEditorWindow& window;
    int downX = 0, downY = 0;
    ThemeFollower theme{*this, [this] { useThemeColours(); }};
};

class ModalEditorWindow : public juce::ResizableWindow, public juce::ComponentMovementWatcher {
public:
    // Size and offset from the owner's top-left corner on the screen.
    static constexpr int width = 418, height = 260, offset = 25;

    ModalEditorWindow(juce::Component* owner, const juce::String& text, const juce::String& prompt,
                      bool returnConfirms);
    ~ModalEditorWindow() override;
    juce::String getEditorText() const;
    // Shows the window and runs its modal loop: 1 for "OK" with the text in *out, 0 for "Cancel".
    static int edit(juce::Component* owner, const juce::String& text, const juce::String& prompt,
                    bool returnConfirms, juce::String* out);
    ModalEditorComponent& content() { return *editorComponent; }

    void paint(juce::Graphics& g) override;
    void componentMovedOrResized(bool wasMoved, bool wasResized) override;
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override {}

    // Where the window goes for an owner whose top-left is at p on the screen: offset
    // from it, pulled back inside the user area of the display that holds p.
    static juce::Point<int> placeFor(juce::Point<int> p);

private:
    juce::Component* owner;
    ModalEditorComponent* editorComponent;
};

} // namespace kel::windows
