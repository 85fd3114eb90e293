// The yellow message bar a patcher window shows at its top: an underlined prefix, the
// message, an optional link, an optional "don't show again" check box and a close
// button. It keeps no state beyond what it shows; clicks go to its listeners.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "kernel/kel.h"

#include <memory>

namespace kel::widgets {

class MessageBarComponent;

class MessageBarComponentListener {
public:
    virtual void messageBarClicked(MessageBarComponent*) {}
    virtual void messageBarClearButtonClicked(MessageBarComponent*) {}
    virtual void messageBarLinkButtonClicked(MessageBarComponent*, juce::Button*) {}
    virtual ~MessageBarComponentListener() = default;
};

// A toggle button painted with a named colour of the theme.
class CheckBoxToggleButton : public juce::ToggleButton {
public:
    explicit CheckBoxToggleButton(const juce::String& text);
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    juce::Font font;
    t_symbol* colourName;
};

// A link that opens only web addresses; other schemes are left to the bar's listeners.
class KelHyperlinkButton : public juce::HyperlinkButton {
public:
    KelHyperlinkButton(const juce::String& text, const juce::URL& url);
    void clicked() override;
    // Whether a click opens the address in the system's browser.
    bool opensInBrowser() const;
};

class MessageBarComponent : public juce::Component, public juce::Button::Listener, public juce::TooltipClient {
public:
    static constexpr int barHeight = 26;

    MessageBarComponent();
    ~MessageBarComponent() override;
    void addListener(MessageBarComponentListener* l);
    void removeListener(MessageBarComponentListener* l);
    // True when there is nothing to show (no message, or the user turned this one off).
    bool setMessage(const juce::String& prefix, const juce::String& message, const juce::String& linkText,
                    const juce::String& linkUrl, t_symbol* prefName, const juce::String& checkText);
    void setDontShowAgain(t_symbol* prefName, const juce::String& checkText);
    void addHyperLink(const juce::String& text, const juce::String& url);
    void removeHyperLink();
    int hyperLinkWidth() const;
    int prefixWidth() const;

    const juce::String& getPrefix() const { return prefix; }
    const juce::String& getMessage() const { return message; }
    KelHyperlinkButton* getLinkButton() const { return linkButton.get(); }
    CheckBoxToggleButton* getCheckBox() const { return checkBox.get(); }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    juce::String getTooltip() override { return {}; }
    void buttonClicked(juce::Button* b) override;

private:
    template <class F> void tellListeners(F f);
    bool inCloseZone(juce::Point<int> p) const;
    juce::Array<MessageBarComponentListener*> listeners;
    juce::String prefix, message;
    juce::Font font;
    std::unique_ptr<juce::URL> linkUrl;
    std::unique_ptr<KelHyperlinkButton> linkButton;
    std::unique_ptr<CheckBoxToggleButton> checkBox;
    t_symbol* prefName = nullptr;
    bool closePressed = false, pointerInside = false;
};

} // namespace kel::widgets
