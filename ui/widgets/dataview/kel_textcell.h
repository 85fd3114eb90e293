// The text cell of the table view: a boxed label that edits on double-click, changes a
// number by dragging up and down and reports presses to its cell, with an optional button
// beside it (choose a file, set or clear, view, edit in a window, scan) and a menu of
// choices or units.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/widgets/dataview/kel_datatablecomponent.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"
#include "ui/widgets/look/kel_lookandfeel.h"

class BoxyLabelLookAndFeel : public KelLookAndFeel {
public:
    void drawLabel(juce::Graphics& g, juce::Label& label) override;
};

class BoxyLabel : public juce::Label, public juce::Timer {
public:
    class DisallowedCharactersInputFilter : public juce::TextEditor::InputFilter {
    public:
        explicit DisallowedCharactersInputFilter(const juce::String& chars) : disallowed(chars) {}
        juce::String filterNewText(juce::TextEditor&, const juce::String& newText) override;

    private:
        juce::String disallowed;
    };

    BoxyLabel(juce::String name, juce::String text, DataTableComponent* owner, juce::Label::Listener* listener);
    ~BoxyLabel() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void timerCallback() override;
    void paint(juce::Graphics& g) override;
    void inputAttemptWhenModal() override;
    // The window's menu bar opens over an edit in progress (its Edit menu acts on it).
    bool canModalEventBeSentToComponent(const juce::Component* target) override;
    // The toolkit label's own opening and closing are not overridable: these are the
    // cell's ways in, and editorShown and editorAboutToBeHidden keep the view's record.
    void showEditor();
    void hideEditor(bool discard);

    // The increment per pixel of a floating-point drag pressed at x within the label.
    static double determineIncrement(const juce::String& text, const juce::Font& font, int textStart, int x);

    bool floatDrag = false;
    bool dragEnabled = false;
    bool isDragging() const { return dragging; }

protected:
    juce::TextEditor* createEditorComponent() override;
    void textWasEdited() override;
    void editorShown(juce::TextEditor*) override;
    void editorAboutToBeHidden(juce::TextEditor*) override;

private:
    DataViewCell cell() const;
    bool editable();
    void beginDrag(const juce::MouseEvent& e);
    void endDrag();

    DataTableComponent* owner;
    juce::Label::Listener* listener;
    bool dragging = false;
    bool mouseUpSeen = true;
    int lastScreenY = 0;
    bool warpPending = false;  // the pointer was re-centred and has not been seen there yet
    int staleLastY = 0;
    juce::Point<int> pressScreen;
    int intValue = 0;
    double doubleValue = 0;
    double increment = 0.01;
    juce::MouseCursor savedCursor;
    BoxyLabelLookAndFeel lookAndFeel;
};

class BoxyCaptionkey : public juce::TextButton {
public:
    class BoxyCaptionkeyLookAndFeel : public KelLookAndFeel {
    public:
        juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    };
    BoxyCaptionkey(const juce::String& name, const juce::String& tooltip);
    ~BoxyCaptionkey() override;

private:
    BoxyCaptionkeyLookAndFeel lookAndFeel;
};

class LabelCustomComponent : public DataTableComponent, public juce::Button::Listener, public juce::Label::Listener {
public:
    LabelCustomComponent(DataViewComponent& view, long flags, t_symbol* s);
    ~LabelCustomComponent() override;

    void setState() override;
    bool returnKeyPressed() override;
    void edit() override { label->showEditor(); }
    bool isEditing() override { return label->isBeingEdited(); }
    bool shouldNotPaint() override;
    void notifyDrag() override;
    // No info button over a text cell: the view's hovering is not told.
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void labelTextChanged(juce::Label*) override;
    void buttonClicked(juce::Button*) override;

    BoxyLabel* getLabel() { return label.get(); }
    BoxyCaptionkey* getButton() { return button.get(); }
    int buttonWidth = 0;

private:
    DataViewCell cell() const { return DataViewCell{section, row, columnId}; }
    bool hasUnit() const { return (flags & (0x80 | 0x8000)) != 0; }
    void popupMenu();
    // A file from the open dialog (by name when the search path finds it); false when cancelled.
    bool chooseFile(juce::String& text);
    void setTextAsEdited(const juce::String& text);

    std::unique_ptr<BoxyLabel> label;
    std::unique_ptr<BoxyCaptionkey> button;
};
