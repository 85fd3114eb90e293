// The modal text editor: 1 from its modal loop for "OK", 0 for "Cancel"; the caller
// reads the text afterwards.
#include "ui/windows/kel_modaleditor_juce.h"
#include "ui/view/kel_uievent.h"

#include "patcher/jpatcher.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/menus/kel_translation_juce.h"

namespace kel::windows {

ModalEditorComponent::ModalEditorComponent(ModalEditorWindow& w, const juce::String& text, const juce::String& prompt,
                                           bool returnConfirms)
    : window(w) {
    editor.setFont(juce::Font(systemfontsym()->s_name, 14.0f, juce::Font::plain));
    editor.setMultiLine(true, true);
    // If Return confirms, it must not insert a line break: the editor then reports the key to
    // textEditorReturnKeyPressed, which clicks OK.
    editor.setReturnKeyStartsNewLine(!returnConfirms);
    editor.setBorder(juce::BorderSize<int>(1));
    editor.setScrollbarsShown(true);
    // The false keeps the initial text from being announced as a change.
    editor.setText(text, false);
    editor.addListener(this);
    addAndMakeVisible(editor);
    // Name and label are the same translated string, and buttonClicked recognises a button by that
    // name, so both places must translate the same words.
    for (auto* b : {&okButton, &cancelButton}) {
        juce::String t = String_tr(b == &okButton ? "OK" : "Cancel");
        b->setButtonText(t);
        b->setName(t);
        b->addListener(this);
        addAndMakeVisible(*b);
    }
    promptLabel.setText(prompt, juce::dontSendNotification);
    addAndMakeVisible(promptLabel);
}

// Looks the named colours up again on each call, so it can be repeated after they change.
void ModalEditorComponent::useThemeColours() {
    editor.setColour(juce::TextEditor::backgroundColourId, jcolor_named("jed_background"));
    editor.setColour(juce::TextEditor::textColourId, jcolor_named("jed_defaulttext"));
    editor.setColour(juce::TextEditor::highlightedTextColourId, jcolor_named("jed_defaulttext"));
    editor.setColour(juce::TextEditor::highlightColourId, jcolor_named("jed_hilite"));
    // On the editor, which its caret asks: set on the shared look it would colour every field's caret.
    editor.setColour(juce::CaretComponent::caretColourId, jcolor_named("jed_defaulttext"));
    // Text already in the editor keeps the colour it was typed in.
    editor.applyColourToAllText(jcolor_named("jed_defaulttext"));
    promptLabel.setColour(juce::Label::textColourId, jcolor_named("toolbar_enabled_off"));
}

ModalEditorComponent::~ModalEditorComponent() {
    editor.removeListener(this);
    okButton.removeListener(this);
    cancelButton.removeListener(this);
}

void ModalEditorComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // Remembers where the window stood at the press; each drag event then adds the whole distance
    // moved since, so rounding does not build up.
    downX = window.getX();
    downY = window.getY();
}

void ModalEditorComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // In screen terms: events queued before the window moved carry positions relative to its
    // old place, and taken relative to the moved component they would carry it further again.
    juce::Point<int> moved = (e.source.getScreenPosition() - e.getMouseDownScreenPosition().toFloat()).roundToInt();
    // With the window at 100, 100 on the press and the mouse now 15 right and 5 up, it goes to
    // 115, 95.
    window.setTopLeftPosition(downX + moved.x, downY + moved.y);
}

void ModalEditorComponent::paint(juce::Graphics& g) { KEL_UI_EVENT(Paint); g.fillAll(jcolor_named("projectwindow_background")); }

// The editor takes what the margins leave. At 400 by 300 it covers 21, 44 to 378, 253; OK spans
// 326 to 377 and Cancel 267 to 318, both starting at 264 under it.
void ModalEditorComponent::resized() {
    KEL_UI_EVENT(Async);
    int w = getWidth(), h = getHeight();
    editor.setBounds(21, 44, w - 43, h - 91);
    okButton.setBounds(w - 74, h - 36, 51, 18);
    cancelButton.setBounds(w - 133, h - 36, 51, 18);
    // The label is sized from its own text, so a longer translated prompt gets more room.
    int pw = promptLabel.getFont().getStringWidth(promptLabel.getText());
    promptLabel.setBounds(21, 17, pw + 7, 18);
}

// Return and Escape go through the buttons, so keys and clicks share the one exit path in
// buttonClicked.
void ModalEditorComponent::textEditorReturnKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); okButton.triggerClick(); }
void ModalEditorComponent::textEditorEscapeKeyPressed(juce::TextEditor&) { KEL_UI_EVENT(Key); cancelButton.triggerClick(); }

void ModalEditorComponent::buttonClicked(juce::Button* b) {
    KEL_UI_EVENT(Command);
    if (b->getName() == String_tr("OK"))
        window.exitModalState(1);
    else if (b->getName() == String_tr("Cancel"))
        window.exitModalState(0);
}

ModalEditorWindow::ModalEditorWindow(juce::Component* ownerComponent, const juce::String& text,
                                     const juce::String& prompt, bool returnConfirms)
    : juce::ResizableWindow("", juce::Colours::white, true), juce::ComponentMovementWatcher(ownerComponent),
      owner(ownerComponent) {
    setResizable(true, true);
    setWantsKeyboardFocus(false);
    // The window owns the component through setContentOwned, so this raw pointer stays valid as
    // long as the window keeps its content, and nothing else may delete it.
    editorComponent = new ModalEditorComponent(*this, text, prompt, returnConfirms);
    setContentOwned(editorComponent, false);
    juce::Point<int> at = owner ? placeFor(owner->getScreenPosition()) : juce::Point<int>(100, 100);
    setBounds(at.x, at.y, width, height);
}

ModalEditorWindow::~ModalEditorWindow() = default;

juce::String ModalEditorWindow::getEditorText() const { return editorComponent->editor.getText(); }

int ModalEditorWindow::edit(juce::Component* owner, const juce::String& text, const juce::String& prompt,
                            bool returnConfirms, juce::String* out) {
    // The window lives on the stack for the length of the modal loop, so the text has to be copied
    // out before returning. On any result but 1, out keeps its old content.
    ModalEditorWindow w(owner, text, prompt, returnConfirms);
    w.setVisible(true);
    w.toFront(true);
    int r = w.runModalLoop();
    if (r == 1 && out) *out = w.getEditorText();
    return r;
}

void ModalEditorWindow::paint(juce::Graphics& g) { KEL_UI_EVENT(Paint); g.fillAll(jcolor_named("projectwindow_background")); }

// Offsets the window from the given point, then pulls it back if it would pass the display's right
// or bottom edge: with the right edge at 1920, x becomes 1920 - width. An empty display rectangle
// skips the correction.
juce::Point<int> ModalEditorWindow::placeFor(juce::Point<int> p) {
    t_rect area{};
    jmonitor_getdisplayrect_forpoint(1, &area, p.x, p.y);
    int x = p.x + offset, y = p.y + offset;
    if (area.width > 0 && x + width > area.x + area.width) x = (int)(area.x + area.width) - width;
    if (area.height > 0 && y + height > area.y + area.height) y = (int)(area.y + area.height) - height;
    return {x, y};
}

void ModalEditorWindow::componentMovedOrResized(bool wasMoved, bool) {
    KEL_UI_EVENT(Async);
    // Follows the owner's moves but not its resizing. toFront(false) then raises the window
    // without taking the keyboard focus.
    if (!wasMoved || !owner) return;
    juce::Point<int> p = owner->getScreenPosition();
    setTopLeftPosition(p.x + offset, p.y + offset);
    toFront(false);
}

} // namespace kel::windows
