/*
 * Runs a text field with a drawn glass and clear button, an editor that accepts focus only during
 * a click, a two-layer holder and a pointer hider. The field's editor is a child reporting back
 * through the listener interface; text changes update a cached flag that decides whether the
 * button is drawn and can be pressed. Icons are painted by the field itself, in strips that its
 * layout keeps clear of the editor. The pointer hider is one shared object that listens to the
 * whole desktop only while the pointer is hidden.
 */
#include "ui/widgets/fields/kel_smallwidgets.h"
#include "ui/view/kel_uievent.h"

#include "ui/platform/kel_platformui.h"
#include "patcher/jpatcher.h"
#include "ui/widgets/interaction/kel_interaction.h"

#include <algorithm>
#include <cmath>

namespace kel::widgets {

// ---- UnfocusedTextEditor ----

UnfocusedTextEditor::UnfocusedTextEditor() : juce::TextEditor("") { setWantsKeyboardFocus(false); }
UnfocusedTextEditor::~UnfocusedTextEditor() = default;

void UnfocusedTextEditor::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    // The wish for focus must be switched on before the grab, since the toolkit gives no focus to
    // a component that does not want it; focusLost switches it off again.
    if (!hasKeyboardFocus(true)) {
        setWantsKeyboardFocus(true);
        grabKeyboardFocus();
    }
    juce::TextEditor::mouseDown(e);
}

void UnfocusedTextEditor::focusLost(FocusChangeType how) {
    KEL_UI_EVENT(Focus);
    setWantsKeyboardFocus(false);
    juce::TextEditor::focusLost(how);
}

// ---- ClearableTextEditor ----

ClearableTextEditor::ClearableTextEditor(bool unfocused)
    : editor(unfocused ? std::unique_ptr<juce::TextEditor>(new UnfocusedTextEditor())
                       : std::make_unique<juce::TextEditor>("")),
      highlight(jcolor_named("standardappletexthilite")) {
    editor->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor->setColour(juce::TextEditor::highlightColourId, highlight);
    editor->setPopupMenuEnabled(false);
    editor->setIndents(5, 3);
    t_symbol* font = systemfontsym();
    editor->setFont(juce::Font(font && font->s_name[0] ? juce::String(font->s_name) : juce::Font::getDefaultSansSerifFontName(),
                               14.0f, juce::Font::plain));
    editor->addListener(this);
    addAndMakeVisible(*editor);
}

// The listener goes while the editor still exists; the editor itself is destroyed after this body.
ClearableTextEditor::~ClearableTextEditor() { editor->removeListener(this); }

void ClearableTextEditor::setMargins(int left, int top) { editor->setIndents(left, top); }

void ClearableTextEditor::setTextColour(juce::Colour c) {
    editor->setColour(juce::TextEditor::textColourId, c);
    editor->setColour(juce::TextEditor::highlightedTextColourId, c);
    editor->setColour(juce::CaretComponent::caretColourId, c);
    editor->setColour(juce::TextEditor::backgroundColourId, c.withAlpha(0.0f));
    // The colour ids affect text inserted later, so text already in the field is recoloured
    // separately.
    editor->applyColourToAllText(c);
}

void ClearableTextEditor::setEmptyTextColour(juce::Colour c) {
    emptyTextColour = c;
    editor->setTextToShowWhenEmpty(emptyText, emptyTextColour);
}

void ClearableTextEditor::setEmptyText(const juce::String& text) {
    emptyText = text;
    editor->setTextToShowWhenEmpty(emptyText, emptyTextColour);
}

void ClearableTextEditor::setHighlightBackgroundColour(juce::Colour c) {
    highlight = c;
    editor->setColour(juce::TextEditor::highlightColourId, c);
}

void ClearableTextEditor::setHasClearButton(bool on) {
    clearButton = on;
    // Text changes are not tracked while the button is off, so the flag is worked out afresh here.
    hasText = on && !editor->isEmpty();
    resized();
    repaint();
}

void ClearableTextEditor::resized() {
    KEL_UI_EVENT(Async);
    int w = getWidth(), h = getHeight();
    int left = magnifyingGlass ? std::min(w, kIconWidth) : 0;
    int right = clearButton ? std::min(w, kIconWidth) : 0;
    // With both icons, a width of 200 gives the editor x 18 and width 164; below 36 its width
    // stays at zero instead of going negative.
    editor->setBounds(left, 0, std::max(0, w - left - right), h);
}

void ClearableTextEditor::textEditorTextChanged(juce::TextEditor&) {
    KEL_UI_EVENT(Key);
    if (!clearButton) return;
    bool now = !editor->isEmpty();
    // Repaints only when the field turns empty or stops being so, not at each keystroke.
    if (now != hasText) {
        hasText = now;
        repaint();
    }
}

bool ClearableTextEditor::onClearButton(juce::Point<int> p) const {
    int w = getWidth(), h = getHeight();
    // A 12-pixel square matching the disc in paint: at 100 by 24 it takes x 82 to 93 and y 6 to
    // 17.
    return p.x >= w - 18 && p.x < w - 6 && p.y >= h / 2 - 6 && p.y < h / 2 + 6;
}

void ClearableTextEditor::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    clearPressed = showsClearButton() && onClearButton(e.getPosition());
    if (clearPressed) repaint();
}

void ClearableTextEditor::mouseUp(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    bool was = clearPressed;
    clearPressed = false;
    // Clears only if press and release both hit the button. Passing true sends the change notice,
    // through which textEditorTextChanged drops hasText and the button disappears.
    if (was && onClearButton(e.getPosition())) editor->setText({}, true);
    if (was) repaint();
}

void ClearableTextEditor::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    int w = getWidth(), h = getHeight();
    // The corner radius follows the smaller side: 200 by 24 gives 10.
    float r = (float)std::min(std::lround(0.4 * w), std::lround(0.4 * h));
    juce::Rectangle<float> area(2.0f, 2.0f, (float)w - 4, (float)h - 4);
    g.setColour(background);
    g.fillRoundedRectangle(area, r);
    if (editor->hasKeyboardFocus(true)) {
        g.setColour(highlight);
        g.drawRoundedRectangle(area, r, 2.5f);
    }
    if (magnifyingGlass) {
        float c = h / 2.0f - 6;
        g.setColour(glass);
        g.drawEllipse(7, c + 1, 8, 8, 2);
        g.drawLine(14, c + 8, 18, c + 12, 2);
    }
    if (showsClearButton()) {
        float cx = (float)w - 18 + 6, cy = h / 2.0f;
        g.setColour(clearPressed ? glass.darker(0.4f) : glass);
        g.fillEllipse(cx - 6, cy - 6, 12, 12);
        g.setColour(background);
        g.drawLine(cx - 3, cy - 3, cx + 3, cy + 3, 1);
        g.drawLine(cx - 3, cy + 3, cx + 3, cy - 3, 1);
    }
}

// ---- DoubleHolderComponent ----

DoubleHolderComponent::DoubleHolderComponent(juce::Component* b, juce::Component* f) : back(b), front(f) {
    // Takes ownership of both pointers, either of which may be null. Adding the front one last
    // puts it on top, and visibility is left as the caller set it.
    if (back) addChildComponent(*back);
    if (front) addChildComponent(*front);
}
DoubleHolderComponent::~DoubleHolderComponent() = default;

void DoubleHolderComponent::resized() {
    KEL_UI_EVENT(Async);
    for (juce::Component* c : {back.get(), front.get()})
        if (c) c->setBounds(0, 0, getWidth(), getHeight());
}

// ---- MouseHider ----

MouseHider* MouseHider::instance = nullptr;

MouseHider* MouseHider::getInstance() {
    if (!instance) instance = new MouseHider();
    return instance;
}

MouseHider::~MouseHider() {
    show();
    // Lets getInstance build a new object instead of returning a dangling pointer.
    if (instance == this) instance = nullptr;
}

void MouseHider::hideUntilMouseMoves() {
    // A repeated call while hidden keeps the first start point and avoids a second hide, so each
    // hide is matched by one show.
    if (hidden) return;
    juce::Desktop::getInstance().addGlobalMouseListener(this);
    juce::Point<float> p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    startX = p.x;
    startY = p.y;
    cocoa_utils_hidecursor();
    hidden = true;
}

void MouseHider::mouseMove(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    juce::Point<float> p = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    // Distance is measured from where hiding began, not between events, so slow drift adds up: an
    // offset of 3, 0 stays hidden, 3, 1 (about 3.16) shows the pointer.
    if (std::hypot(p.x - startX, p.y - startY) > 3) show();
}

void MouseHider::show() {
    if (!hidden) return;
    juce::Desktop::getInstance().removeGlobalMouseListener(this);
    cocoa_utils_showcursor();
    hidden = false;
}

} // namespace kel::widgets
