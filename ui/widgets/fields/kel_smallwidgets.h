// Small pieces several bars and fields share: a search or name field with a clear button
// and a magnifying glass, a text editor entered only by clicking, two components stacked
// over one area, and the hiding of the mouse pointer while the person types.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include <memory>

namespace kel::widgets {

class ClearableTextEditorListener {
public:
    virtual ~ClearableTextEditorListener() = default;
    virtual void clearButtonClicked() {}
    virtual void searchMenuItemChosen(int) {}
};

// Skipped by keyboard traversal: it takes the focus only when clicked.
class UnfocusedTextEditor : public juce::TextEditor {
public:
    UnfocusedTextEditor();
    ~UnfocusedTextEditor() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void focusLost(FocusChangeType how) override;
};

class ClearableTextEditor : public juce::Component, public juce::TextEditor::Listener {
public:
    static constexpr int kIconWidth = 18;
    // unfocused: the inner editor is an UnfocusedTextEditor.
    explicit ClearableTextEditor(bool unfocused);
    ~ClearableTextEditor() override;

    juce::TextEditor& getEditor() { return *editor; }
    void setMargins(int left, int top);
    void setTextColour(juce::Colour c);
    void setEmptyTextColour(juce::Colour c);
    void setEmptyText(const juce::String& text);
    void setHighlightBackgroundColour(juce::Colour c);
    void setBackgroundColour(juce::Colour c) { background = c; }
    void setMagnifyingGlassColour(juce::Colour c) { glass = c; }
    void setHasClearButton(bool on);
    void setHasMagnifyingGlass(bool on) { magnifyingGlass = on; }
    void addClearableTextEditorListener(ClearableTextEditorListener* l) { listener = l; }
    ClearableTextEditorListener* getClearableTextEditorListener() const { return listener; }
    // Whether the clear button shows now (it is on and the field holds text).
    bool showsClearButton() const { return clearButton && hasText; }
    juce::PopupMenu& getSearchMenu() { return searchMenu; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void focusOfChildComponentChanged(FocusChangeType) override { KEL_UI_EVENT(Focus); repaint(); }
    void resized() override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override { KEL_UI_EVENT(Key);}
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { KEL_UI_EVENT(Key);}
    void textEditorFocusLost(juce::TextEditor&) override { KEL_UI_EVENT(Focus);}

private:
    bool onClearButton(juce::Point<int> p) const;
    ClearableTextEditorListener* listener = nullptr;
    std::unique_ptr<juce::TextEditor> editor;
    bool clearButton = false, hasText = false, magnifyingGlass = false;
    juce::PopupMenu searchMenu;
    juce::Colour background = juce::Colours::white, glass = juce::Colours::transparentBlack;
    juce::Colour emptyTextColour = juce::Colours::black.brighter(0.75f), highlight;
    juce::String emptyText;
    bool clearPressed = false;
};

// Both components fill the whole area, the front one over the back one.
class DoubleHolderComponent : public juce::Component {
public:
    DoubleHolderComponent(juce::Component* back, juce::Component* front);
    ~DoubleHolderComponent() override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> back, front;
};

// Hides the pointer while the person types, until the mouse moves more than 3 pixels,
// or is pressed or dragged.
class MouseHider : public juce::MouseListener, public juce::DeletedAtShutdown {
public:
    static MouseHider* getInstance();
    ~MouseHider() override;
    void hideUntilMouseMoves();
    bool isHidden() const { return hidden; }
    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); show(); }
    void mouseDrag(const juce::MouseEvent&) override { KEL_UI_EVENT(Mouse); show(); }

private:
    MouseHider() = default;
    void show();
    bool hidden = false;
    float startX = 0, startY = 0;
    static MouseHider* instance;
};

} // namespace kel::widgets
