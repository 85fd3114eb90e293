// The find bar: a search field, "Select All", "Prev", "Next", a round "Done" button and
// two result labels. It searches nothing itself: every action goes as a message to its
// find master, which writes results back into the labels.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/view/kel_uievent.h"

#include "kernel/kel.h"
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/widgets/look/kel_lookandfeel.h"

namespace kel::widgets {

class FindComponent;

class FindComponentLabel : public juce::Label {
public:
    FindComponentLabel(FindComponent& owner, const juce::String& name);
    void mouseDown(const juce::MouseEvent&) override;
    void changeWidthToFitText(int height);

private:
    FindComponent& owner;
    ThemeFollower theme;
};

// A link-style text button (no address of its own).
class UnderlinedButton : public juce::HyperlinkButton {
public:
    explicit UnderlinedButton(const juce::String& text) : juce::HyperlinkButton(text, juce::URL()) {}
    void clicked() override { KEL_UI_EVENT(Command);}
};

// Sends its box "click" when the button is clicked.
class CloseButtonBoxListener : public juce::Button::Listener {
public:
    explicit CloseButtonBoxListener(t_object* b) : box(b) {}
    void buttonClicked(juce::Button*) override;

private:
    t_object* box;
};

// A small round button with a cross, in theme colours: the find bar's "Done" and the
// "closebutton" box's component. It never takes the keyboard focus.
class CloseButton : public juce::Button {
public:
    explicit CloseButton(const juce::String& name);
    ~CloseButton() override;
    // The box told of clicks; replaces the one before.
    void setOwner(t_object* box);
    // Kept for callers that pass colours: the button paints with theme colours.
    void setColours(juce::Colour normal, juce::Colour over, juce::Colour down);
    void paintButton(juce::Graphics& g, bool over, bool down) override;

private:
    std::unique_ptr<CloseButtonBoxListener> boxListener;
};

class FindComponent : public juce::Component, public juce::TextEditor::Listener, public juce::Button::Listener {
public:
    static constexpr int barHeight = 26;

    explicit FindComponent(bool showSelectAll);
    ~FindComponent() override;
    void setFindMaster(t_object* master) { findMaster = master; }
    void setSelectAllVisible(bool on);
    void activateFind(bool on);
    juce::String getFindText() const { return searchField ? searchField->getEditor().getText() : keptText; }
    void setFindText(const juce::String& text);
    unsigned getFindFlags() const { return findFlags; }
    void setFindFlags(unsigned flags) { findFlags = flags; }
    void setFindResult1Text(const juce::String& text);
    void setFindResult2Text(const juce::String& text);
    void setFindEnablement(bool on);
    void handleDoneClicked();
    void findComponentLabelClicked(FindComponentLabel* label);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override;
    void textEditorFocusLost(juce::TextEditor&) override { KEL_UI_EVENT(Focus);}
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void buttonClicked(juce::Button* b) override;
    void visibilityChanged() override;

    // The search field lives while the bar is visible (made here when asked for): a toolkit
    // text field polls the pointer and blinks its caret for as long as it exists, hidden or
    // not. field() is its inner editor, searchBox() the field with its clear button.
    juce::TextEditor& field() { return searchBox().getEditor(); }
    ClearableTextEditor& searchBox();
    bool hasField() const { return searchField != nullptr; }
    UnderlinedButton selectAllButton, prevButton, nextButton;
    CloseButton doneButton;
    FindComponentLabel result1, result2;

private:
    void tell(const char* message);
    t_object* findMaster = nullptr;
    unsigned findFlags = 0xffff;
    bool selectAllShown;
    std::unique_ptr<ClearableTextEditor> searchField;
    juce::String keptText;   // the search text while the field is gone
    void useThemeColours();
    ThemeFollower theme{*this, [this] { useThemeColours(); }};
};

} // namespace kel::widgets
