// Kel's own font and colour panels on screen: a list of the system's typefaces with a
// size slider, and Kel's colour selector with the shared swatches. They report through the bridge in
// panels.cpp, which installs them when no other panels were given.
#include "ui/platform/kel_panels.h"
#include "ui/view/kel_uievent.h"
#include "ui/widgets/colour/kel_colourselector.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace {

juce::Colour to_colour(const t_jrgba* c) {
    // The toolkit's colour holds eight bits a channel, so a value such as 0.5 does not come back
    // exactly when the selector is read again.
    return juce::Colour::fromFloatRGBA((float)c->red, (float)c->green, (float)c->blue, (float)c->alpha);
}

// A row number is an index into names_, which is filled once at construction and not reordered.
// The user's clicks and slider moves both end in report, while select, the way in from the bridge,
// changes the same controls silently.
class FontPanel : public juce::DocumentWindow, private juce::ListBoxModel {
public:
    FontPanel() : juce::DocumentWindow("Fonts", juce::Colours::darkgrey, juce::DocumentWindow::closeButton) {
        names_ = juce::Font::findAllTypefaceNames();
        auto* content = new juce::Component;
        list_.setModel(this);
        list_.setRowHeight(18);
        // The list and the slider are members of the window; content only parents them. They are
        // destroyed before the base class deletes content, and each detaches itself from its
        // parent as it goes.
        content->addAndMakeVisible(list_);
        // Whole sizes from 1 to 128. A selection of size 200 shows as 128, and a font picked after
        // that is reported with 128.
        size_.setRange(1, 128, 1);
        size_.setValue(12, juce::dontSendNotification);
        size_.setSliderStyle(juce::Slider::LinearHorizontal);
        size_.onValueChange = [this] { report(); };
        content->addAndMakeVisible(size_);
        content->setSize(260, 360);
        list_.setBounds(0, 0, 260, 330);
        size_.setBounds(0, 332, 260, 26);
        setUsingNativeTitleBar(true);
        // The window takes its size from content, so content must have its 260 by 360 before this
        // call.
        setContentOwned(content, true);
        setResizable(false, false);
    }
    void select(const char* name, double size) {
        // Selecting or clearing rows calls selectedRowsChanged, which would report the bridge's
        // own selection back as a user's pick. The setter restores the flag on leaving.
        const juce::ScopedValueSetter<bool> quiet(setting_, true);
        int row = names_.indexOf(juce::String::fromUTF8(name), true);
        if (row >= 0) {
            // Scrolls the row into view and drops any other selection.
            list_.selectRow(row, false, true);
        } else {
            list_.deselectAllRows();
        }
        size_.setValue(size, juce::dontSendNotification);
    }
    void closeButtonPressed() override {
        KEL_UI_EVENT(Command);
        // Only hidden: the window keeps its selection and size for the next show.
        setVisible(false);
    }
    // Escape closes the panel, as it closes Kel's other small windows.
    bool keyPressed(const juce::KeyPress& key) override {
        KEL_UI_EVENT(Key);
        if (key != juce::KeyPress::escapeKey) return juce::DocumentWindow::keyPressed(key);
        closeButtonPressed();
        return true;
    }

private:
    int getNumRows() override { return names_.size(); }
    void paintListBoxItem(int row, juce::Graphics& g, int w, int h, bool selected) override {
        if (selected) g.fillAll(juce::Colours::lightblue);
        g.setColour(juce::Colours::black);
        // Each row is drawn in its own typeface. A row past the end gives an empty name, since the
        // string array's index operator tolerates it.
        g.setFont(juce::Font(names_[row], 13.0f, juce::Font::plain));
        g.drawText(names_[row], 4, 0, w - 8, h, juce::Justification::centredLeft);
    }
    void selectedRowsChanged(int) override { report(); }
    void report() {
        if (setting_) return;
        int row = list_.getSelectedRow();
        // Without a selected row there is no name to send, so moving the slider alone tells
        // nothing. With "DejaVu Sans" selected, moving it to 24 sends that name together with 24.
        if (row < 0) return;
        cocoa_utils_fontpanel_changefont(names_[row].toRawUTF8(), size_.getValue());
    }
    juce::StringArray names_;
    juce::ListBox list_{"fonts"};
    juce::Slider size_;
    bool setting_ = false;
};

// The colour window. Its selector is built for one setting of the opacity slider and replaced when
// the other is asked for; what the user changes comes back through changeListenerCallback and goes
// on to the bridge.
class ColourPanel : public juce::DocumentWindow, private juce::ChangeListener {
public:
    ColourPanel() : juce::DocumentWindow("Colors", juce::Colours::darkgrey, juce::DocumentWindow::closeButton) {
        make_selector(true);
        setUsingNativeTitleBar(true);
        setResizable(false, false);
    }
    void show(const t_jrgba* c, bool opacity) {
        // The alpha slider is fixed by the flags at construction, hence a new selector. It must
        // come before the colour is set, or the colour would go to the selector about to be
        // deleted.
        if (opacity != opacity_) make_selector(opacity);
        selector_->setCurrentColour(to_colour(c), true);
        setVisible(true);
        toFront(true);
    }
    void set(const t_jrgba* c) { selector_->setCurrentColour(to_colour(c), true); }
    void closeButtonPressed() override {
        KEL_UI_EVENT(Command);
        setVisible(false);
        // The receiver is told after the window is hidden. Only the user's closing comes this way;
        // kel_panels_close deletes the window without a word.
        cocoa_utils_colorpanel_closing();
    }

private:
    // Every colour choice in Kel looks the same: the panel shows the swatches selector.
    void make_selector(bool opacity) {
        opacity_ = opacity;
        using kelcolour::JColourSelector;
        int flags = JColourSelector::showPreview | JColourSelector::showSliders | JColourSelector::showColourSpace |
                    JColourSelector::showButtons | (opacity ? JColourSelector::showAlpha : 0);
        auto* s = new kelcolour::ColourSelectorWithSwatches(flags, 4, 7);
        s->setEmbedded(true);
        s->addChangeListener(this);
        selector_ = s;
        // The window owns its content and deletes the previous selector here, so selector_ has to
        // point at the new one by now.
        setContentOwned(s, true);
    }
    void changeListenerCallback(juce::ChangeBroadcaster*) override {
        KEL_UI_EVENT(Async);
        // The message carries no colour, so the selector is asked for its present one.
        juce::Colour c = selector_->getCurrentColour();
        t_jrgba rgba = {c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
        cocoa_utils_colorpanel_colorchanged(&rgba);
    }
    // Not owned: the window deletes it as its content.
    kelcolour::ColourSelectorWithSwatches* selector_ = nullptr;
    bool opacity_ = true;
};

// Both windows are made at their first show and live until kel_panels_close; closing by the user
// only hides them.
std::unique_ptr<FontPanel> g_fontpanel;
std::unique_ptr<ColourPanel> g_colourpanel;

// The message manager is tested first, so that asking does not start up the toolkit's desktop in a
// headless run.
bool can_show() { return juce::MessageManager::getInstanceWithoutCreating() && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(); }

} // namespace

// The panels of this file, as the bridge's hooks; null members without a display.
t_panel_hooks kel_panels_onscreen(void) {
    t_panel_hooks h = {nullptr, nullptr, nullptr, nullptr};
    if (!can_show()) return h;
    // The hooks are plain function pointers, so these lambdas capture nothing and reach the
    // windows through the globals above.
    h.fontshow = [](long show) {
        if (!g_fontpanel) {
            // Hiding a panel that was never shown must not create it.
            if (!show) return;
            g_fontpanel = std::make_unique<FontPanel>();
            g_fontpanel->centreWithSize(g_fontpanel->getWidth(), g_fontpanel->getHeight());
        }
        g_fontpanel->setVisible(show != 0);
        if (show) g_fontpanel->toFront(true);
    };
    h.fontselect = [](const char* name, double size) {
        // Before the first show there is no list to select in, and the call does nothing.
        if (g_fontpanel) g_fontpanel->select(name, size);
    };
    h.colorshow = [](const t_jrgba* c, long opacity) {
        if (!g_colourpanel) {
            g_colourpanel = std::make_unique<ColourPanel>();
            g_colourpanel->centreWithSize(g_colourpanel->getWidth(), g_colourpanel->getHeight());
        }
        g_colourpanel->show(c, opacity != 0);
    };
    h.colorset = [](const t_jrgba* c) {
        if (g_colourpanel) g_colourpanel->set(c);
    };
    return h;
}

void kel_panels_close(void) {
    // Deletes the windows, so none is left for static destruction after the toolkit has gone.
    // Hooks the bridge still holds stay usable: they test these pointers, and a later show makes a
    // new window.
    g_fontpanel.reset();
    g_colourpanel.reset();
}

// Asks the window itself, since its close button and Escape hide it without telling the bridge.
long kel_fontpanel_visible(void) { return g_fontpanel && g_fontpanel->isVisible() ? 1 : 0; }
