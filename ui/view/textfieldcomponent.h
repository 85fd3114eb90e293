// Typing into a box's text: the text field component a box with a text field keeps as its
// child, and the editor it holds while the text is typed.
#pragma once

#include "ui/view/view_impl.h"
#include "ui/view/kel_uievent.h"

namespace kelview {

class TextfieldComponent;

// The editor over the text being typed. Keys go through the object's key filter and the
// Return and Tab rules of the text field before the toolkit's handling; every change of
// the text is reported at once.
class TextfieldTextEditor : public juce::TextEditor {
public:
    TextfieldTextEditor(BoxComponent& box, TextfieldComponent& field);
    ~TextfieldTextEditor() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& k) override;
    void insertTextAtCaret(const juce::String& text) override;
    // Reports a change of the text (once per change) and of the selection.
    void textChanged();
    void noteSelection();

    BoxComponent& box;
    TextfieldComponent& field;
    int inToolkit = 0;   // raised while the toolkit's own key handling or insertion runs

private:
    bool toolkitKeyPressed(const juce::KeyPress& k);
    juce::String lastText;
    juce::Range<int> lastSelection;
    // Shares the toolkit's text value, so the toolkit keeps it equal to the text at every
    // change: alone it holds the last text set, and writes that back a message later over
    // keys typed since (a name filled in, then typed over, came back).
    juce::Value textInStep;
};

class TextfieldComponent : public ZoomableComponent, public juce::TextEditor::Listener {
public:
    explicit TextfieldComponent(BoxComponent& box);
    ~TextfieldComponent() override;
    // Clicks reach the field while it is typed into, or locked when it edits on a click.
    void updateMouseInterception();
    void beginEdit(const juce::KeyPress* key);
    void endEdit();
    void showAutocompletion();
    bool canCutOrCopy() const;
    // The field's settings changed while it is typed into: the editor follows them.
    void somethingChanged();
    void getBoundsCanvasRelative(double& x, double& y, double& w, double& h) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void textEditorTextChanged(juce::TextEditor&) override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;
    void textEditorEscapeKeyPressed(juce::TextEditor&) override { KEL_UI_EVENT(Key);}
    void textEditorFocusLost(juce::TextEditor&) override;
    void textEditorSelectionChanged();
    // Ends the edit once the event that asked for it is over (ending deletes the editor).
    void endEditSoon(bool selectMade);
    bool endingSoon() const { return ending; }
    // Whether the box's width stops at the view's right edge while it is typed into (the
    // field and the preference ask for it), and the height of the typed text wrapped in a
    // field of that canvas width (in canvas units, its margins excluded).
    bool fixesWidthWhileTyping() const;
    double typedTextHeight(double fieldWidth) const;

    BoxComponent& box;
    std::unique_ptr<TextfieldTextEditor> editor;
    t_object* textfield;
    bool initialising = false, textChangedSinceBegin = false, editWhenUnlocked = false, clickedToEdit = false;

private:
    void setEditorParameters();
    void setEditorFont();
    void setEditorColours();
    void loadText(t_object* view);
    bool ending = false;
};

} // namespace kelview
