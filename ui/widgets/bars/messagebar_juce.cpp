// The message bar: what it shows, its layout and painting, and how its clicks reach
// the listeners (the last added first).
#include "ui/widgets/bars/kel_messagebar_juce.h"
#include "ui/view/kel_uievent.h"

#include "data/dictionary.h"
#include "patcher/jpatcher.h"
#include "prefs/kel_prefs.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/menus/kel_translation_juce.h"

namespace kel::widgets {

namespace {
// Shows one message with its optional prefix, link and check box, and passes clicks on to the
// listeners. setMessage() first looks up the message's preference and then either strips the link
// and check box or builds them; ticking the box writes the same preference, so it counts at the
// next setMessage(). Painting and layout measure text with one shared font and repeat the same
// offsets, so a change in one needs the matching change in the other. A press on the close button
// is kept as state until the release, while a press elsewhere is reported at once.
juce::Font bar_font() { return juce::Font(systemfontsym()->s_name, 14.0f, juce::Font::plain); }
} // namespace

CheckBoxToggleButton::CheckBoxToggleButton(const juce::String& text)
    : juce::ToggleButton(text), colourName(gensym("")) {}

void CheckBoxToggleButton::paintButton(juce::Graphics& g, bool, bool) {
    KEL_UI_EVENT(Paint);
    juce::Colour c;
    jcolor_getjucecolor(colourName, &c);
    if (!isEnabled()) c = c.withMultipliedAlpha(0.5f);
    g.setColour(c);
    // The box is 3 smaller than the font height and centred: font height 14 in a button 26 high
    // gives a side of 11 at y 7.5.
    float f = font.getHeight(), h = (float)getHeight(), s = f - 3, y = (h - s) / 2;
    g.drawRect(4.0f, y, s, s, 1.0f);
    if (getToggleState()) {
        g.drawLine(7, y + 3, s + 1, y + s - 3, 2.0f);
        g.drawLine(7, y + s - 3, s + 1, y + 3, 2.0f);
    }
    g.setFont(font);
    g.drawText(getButtonText(), juce::Rectangle<float>(f - 1 + 8, 0, (float)getWidth() - (s + 8.5f), h),
               juce::Justification::centredLeft);
}

KelHyperlinkButton::KelHyperlinkButton(const juce::String& text, const juce::URL& url)
    : juce::HyperlinkButton(text, url.toString(false).isEmpty() ? juce::URL(text) : url) {}

bool KelHyperlinkButton::opensInBrowser() const {
    // The address comes from an object's error: only the two web schemes reach the browser,
    // never one that merely begins with "http" and names some other program.
    juce::String url = getURL().toString(false);
    // Without a colon upToFirstOccurrenceOf() returns the whole string, so a bare "http" would
    // pass as a scheme if this test were gone.
    if (!url.containsChar(':')) return false;
    juce::String scheme = url.upToFirstOccurrenceOf(":", false, false);
    return scheme.equalsIgnoreCase("http") || scheme.equalsIgnoreCase("https");
}

void KelHyperlinkButton::clicked() {
    KEL_UI_EVENT(Command);
    // Only web addresses go to the browser; "kel:" and other links are the listeners' to act on.
    if (opensInBrowser()) juce::HyperlinkButton::clicked();
}

MessageBarComponent::MessageBarComponent() : font(bar_font()) { setSize(0, barHeight); }

MessageBarComponent::~MessageBarComponent() {
    removeHyperLink();
    checkBox.reset();
}

// Listeners are held as raw pointers and not owned, so each must be removed before it is
// destroyed. One added twice is called twice and needs two removals.
void MessageBarComponent::addListener(MessageBarComponentListener* l) { listeners.add(l); }
void MessageBarComponent::removeListener(MessageBarComponentListener* l) { listeners.removeFirstMatchingValue(l); }

// A listener may delete the bar or remove listeners during its call. The safe pointer ends the
// loop before a deleted bar's array is touched, and the index is checked again on each turn: if
// the last of three removes two, index 1 is skipped and index 0 is still called.
template <class F> void MessageBarComponent::tellListeners(F f) {
    juce::Component::SafePointer<MessageBarComponent> alive(this);
    for (int i = listeners.size(); --i >= 0 && alive;)
        if (i < listeners.size()) f(listeners.getUnchecked(i));
}

bool MessageBarComponent::setMessage(const juce::String& pre, const juce::String& msg, const juce::String& linkText,
                                     const juce::String& url, t_symbol* pref, const juce::String& checkText) {
    // The texts are stored even when the message turns out to be switched off, so the getters
    // return the new ones in either case.
    prefix = pre;
    message = msg;
    bool off = false;
    if (pref && pref != gensym("")) {
        t_atom_long v = 0;
        // A preference that was never written reads as 0, which shows the message.
        dictionary_getdeflong(simpleprefs_dictionary(), pref, &v, 0);
        off = v != 0;
    }
    if (message.isEmpty() || off) {
        removeHyperLink();
        prefName = nullptr;
        checkBox.reset();
        repaint();
        return true;
    }
    // A null preference removes the check box, since there would be nowhere to store its answer.
    setDontShowAgain(pref && pref != gensym("") ? pref : nullptr, checkText);
    if (linkText.isNotEmpty() || url.isNotEmpty()) addHyperLink(linkText, url);
    repaint();
    return false;
}

void MessageBarComponent::setDontShowAgain(t_symbol* pref, const juce::String& checkText) {
    prefName = pref;
    if (!pref) {
        checkBox.reset();
        return;
    }
    if (checkBox) return;
    checkBox = std::make_unique<CheckBoxToggleButton>(checkText.isEmpty() ? String_tr("Don't show again") : checkText);
    checkBox->font = font;
    checkBox->colourName = gensym("inspector_disabled_text");
    addAndMakeVisible(*checkBox);
    checkBox->addListener(this);
    // A new child has no bounds until the layout runs, and adding it does not resize the bar.
    resized();
}

void MessageBarComponent::addHyperLink(const juce::String& text, const juce::String& url) {
    removeHyperLink();
    linkUrl = std::make_unique<juce::URL>(url);
    linkButton = std::make_unique<KelHyperlinkButton>(text, *linkUrl);
    addAndMakeVisible(*linkButton);
    linkButton->addListener(this);
    resized();
}

void MessageBarComponent::removeHyperLink() {
    // Destroying the button also takes it out of the bar's children.
    linkButton.reset();
    linkUrl.reset();
}

// This measures the text in front of the link, not the link itself, and is capped at 36 less than
// the bar's width. A message of 200 with a prefix and colon of 54 gives 254, or 234 in a bar 270
// wide.
int MessageBarComponent::hyperLinkWidth() const {
    int w = font.getStringWidth(message);
    if (prefix.isNotEmpty()) w += font.getStringWidth(prefix) + font.getStringWidth(":");
    return std::min(w, getWidth() - 36);
}

int MessageBarComponent::prefixWidth() const { return font.getStringWidth(prefix) + font.getStringWidth(":"); }

bool MessageBarComponent::inCloseZone(juce::Point<int> p) const {
    int w = getWidth(), h = getHeight();
    // The zone is the square at the right end, larger than the circle drawn in it: in a bar 400 by
    // 26 it covers x from 374 to 399.
    return p.y >= 0 && p.y < h && p.x >= w - h && p.x < w;
}

void MessageBarComponent::mouseDown(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (inCloseZone(e.getPosition())) {
        // Nothing is sent yet: the close click counts only if the button is released inside the
        // zone, so dragging out cancels it.
        closePressed = pointerInside = true;
        repaint();
        return;
    }
    tellListeners([this](MessageBarComponentListener* l) { l->messageBarClicked(this); });
}

void MessageBarComponent::mouseDrag(const juce::MouseEvent& e) {
    KEL_UI_EVENT(Mouse);
    if (!closePressed) return;
    bool inside = inCloseZone(e.getPosition());
    // Repaints only when the pointer crosses the zone's edge, not on every move.
    if (inside != pointerInside) {
        pointerInside = inside;
        repaint();
    }
}

void MessageBarComponent::mouseUp(const juce::MouseEvent&) {
    KEL_UI_EVENT(Mouse);
    if (!closePressed) return;
    // The state is copied, cleared and repainted before the listeners are told, because one of
    // them may delete the bar and no member may be used after that.
    bool send = pointerInside;
    closePressed = pointerInside = false;
    repaint();
    if (send) tellListeners([this](MessageBarComponentListener* l) { l->messageBarClearButtonClicked(this); });
}

void MessageBarComponent::paint(juce::Graphics& g) {
    KEL_UI_EVENT(Paint);
    int w = getWidth(), h = getHeight();
    g.setGradientFill(juce::ColourGradient(juce::Colour(255, 242, 182), 0, 0, juce::Colour(250, 231, 147), 0, (float)h,
                                           false));
    g.fillAll();
    g.setColour(juce::Colours::black);
    int pw = prefix.isNotEmpty() ? prefixWidth() : 0;
    if (prefix.isNotEmpty()) {
        juce::Font under = font.withStyle(juce::Font::underlined);
        g.setFont(under);
        g.drawText(prefix, 10, 0, w - h, h, juce::Justification::centredLeft);
        g.setFont(font);
        g.drawText(":", 10 + under.getStringWidth(prefix), 0, 100, h, juce::Justification::centredLeft);
    }
    g.setFont(font);
    // The test is the same as asking for a positive text width, since w - pw - 38 is what remains
    // after the 16 in front and 22 behind.
    if (w - (pw + 16) > 22) g.drawText(message, pw + 16, 0, w - pw - 38, h, juce::Justification::centredLeft);
    float shift = closePressed && pointerInside ? 1.0f : 0.0f;
    // The circle of 12 is centred in the close square, at x 381 and y 7 for a bar 400 by 26, and
    // moves one pixel right and down while pressed.
    float x = (float)w - h / 2.0f - 6 + shift, y = h / 2.0f - 6 + shift;
    g.setColour(juce::Colours::grey);
    g.fillEllipse(x, y, 12, 12);
    g.setColour(juce::Colours::white.withAlpha(0.8f));
    g.drawLine(x + 3, y + 3, x + 9, y + 9, 1.5f);
    g.drawLine(x + 3, y + 9, x + 9, y + 3, 1.5f);
    g.setColour(juce::Colour(182, 186, 192));
    g.drawLine(0, (float)h - 0.5f, (float)w, (float)h - 0.5f, 1.0f);
}

void MessageBarComponent::resized() {
    KEL_UI_EVENT(Async);
    int W = getWidth(), H = getHeight();
    if (linkButton) {
        linkButton->setFont(font.withStyle(juce::Font::underlined), false, juce::Justification::centred);
        // The message is painted from prefix width + 16, so an offset of 30 leaves 14 between its
        // end and the link, as long as the width is not capped.
        linkButton->setBounds(hyperLinkWidth() + 30, 0, font.getStringWidth(linkButton->getButtonText()) + 3, H);
    }
    if (checkBox) {
        // Font height - 1 + 8 is the offset at which the check box paints its text, 21 for a
        // height of 14.
        int w = font.getStringWidth(checkBox->getButtonText()) + (int)font.getHeight() - 1 + 8;
        // Matches the circle's left edge in paint(): 400 - (13 - 6 + 12) is 381. The box ends 12
        // before it.
        int closeLeft = (int)(W - (H / 2.0 - 6 + 12) + (closePressed && pointerInside ? 1 : 0));
        checkBox->setBounds(closeLeft - w - 12, 0, w, H);
        // The box gives way when space is short: with a box of 130, a message of 200 and a prefix
        // of 54 the bar must be wider than 432.
        checkBox->setVisible(W > w + font.getStringWidth(message) + prefixWidth() + 12 + 36);
    }
}

void MessageBarComponent::buttonClicked(juce::Button* b) {
    KEL_UI_EVENT(Command);
    if (checkBox && b == checkBox.get()) {
        // The toggle state has already changed when this runs. Unticking writes 0, which lets the
        // message appear again.
        if (prefName) dictionary_appendlong(simpleprefs_dictionary(), prefName, checkBox->getToggleState() ? 1 : 0);
        return;
    }
    // Listeners hear of each link click, including web links that the button itself opens in the
    // browser.
    if (linkButton && b == linkButton.get())
        tellListeners([this, b](MessageBarComponentListener* l) { l->messageBarLinkButtonClicked(this, b); });
}

} // namespace kel::widgets
