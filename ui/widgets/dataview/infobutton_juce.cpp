// The info button over a hovered cell and the click screen over the table view.
#include "ui/widgets/dataview/kel_infobutton.h"

#include "prefs/kel_prefs.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/popups/kel_bubbles.h"

// Two overlay pieces work here: a small round button that shows a cell's clue in a bubble, and an
// undrawn screen that turns a mouse press into a "clickinscreen" message for its target. The
// button's timer callback puts it on the desktop as its own window. Entering it asks the view for
// the clue and builds the bubble; leaving or destroying the button drops the bubble.
InfoButtonComponent::InfoButtonComponent(DataViewComponent* v, juce::Rectangle<int> screenBounds, juce::Colour& disc,
                                         juce::Colour& glyph)
    : view(v), glyphColour(glyph), discColour(disc) {
    setBounds(screenBounds);
    setOpaque(false);
}

InfoButtonComponent::~InfoButtonComponent() { bubble.reset(); }

// A temporary window that takes no keys; asserted again on every tick.
void InfoButtonComponent::timerCallback() {
    KEL_UI_EVENT(Async);
    // Only a tick that finds no window makes one; every tick shows the button again, so one hidden
    // in between reappears.
    if (!isOnDesktop())
        addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    setVisible(true);
}

void InfoButtonComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    g.setColour(isMouseOver() ? discColour.darker(0.3f) : discColour);
    g.fillEllipse(getLocalBounds().toFloat());
    t_symbol* face = preferences_getsystemfontname_style(1, 1);
    g.setColour(glyphColour);
    g.setFont(juce::Font(juce::String::fromUTF8(face ? face->s_name : ""), 11.5f, juce::Font::bold | juce::Font::italic));
    // The text box starts one pixel down: at height 16 it spans 1 to 16, moving its centre from 8
    // to 8.5.
    g.drawText("i", juce::Rectangle<int>(0, 1, getWidth(), getHeight() - 1), juce::Justification::centred, false);
}

void InfoButtonComponent::mouseEnter(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    showBubble();
    // The disc's shade depends on isMouseOver(), so a hover change needs a repaint to show.
    repaint();
}

void InfoButtonComponent::mouseExit(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    bubble.reset();
    repaint();
}

void InfoButtonComponent::mouseUp(const juce::MouseEvent&) { KEL_UI_EVENT(Mouse); }

void InfoButtonComponent::showBubble() {
    // A null view gives an empty clue, and then no bubble is made.
    const juce::String clue = view ? view->getCellClue({section, row, column}) : juce::String();
    if (clue.isEmpty()) return;
    bubble = std::make_unique<MyBubbleMessageComponent>();
    bubble->addToDesktop(juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks |
                         juce::ComponentPeer::windowIgnoresKeyPresses);
    bubble->setAlwaysOnTop(true);
    bubble->setFadeTimes(0, 0);
    bubble->setShowArrow(true);
    juce::Colour fill, text;
    jcolor_getjucecolor(gensym("assistance_background"), &fill);
    jcolor_getjucecolor(gensym("assistance_text"), &text);
    bubble->setColours(fill, fill, fill.darker(0.15f).withAlpha(1.0f));
    bubble->setTextColour(text);
    bubble->setRound(4);
    // Screen coordinates are needed because the bubble is a desktop window. A button at x 100, 16
    // wide, with its bottom at 216 gives the point (108, 216).
    const juce::Rectangle<int> r = getScreenBounds();
    bubble->showAt(r.getX() + r.getWidth() / 2, r.getBottom(), r, clue);
}

DataViewClickScreenComponent::~DataViewClickScreenComponent() {
    if (juce::Component* p = getParentComponent()) p->removeChildComponent(this);
}

// Draws nothing, so what lies beneath stays visible.
void DataViewClickScreenComponent::paint(juce::Graphics&) { KEL_UI_EVENT(Paint); }

void DataViewClickScreenComponent::mouseDown(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    // The target may take the screen away: nothing of it is touched after the call.
    if (t_object* t = target) object_method(t, gensym("clickinscreen"));
}
