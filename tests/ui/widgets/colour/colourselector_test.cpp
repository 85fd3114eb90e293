// Kel's colour selector: its layout numbers, opaque colours without alpha, change messages
// (none for a repeat or a silent set), the three number formats, the mode buttons, and the
// swatches (store mode and taking a colour) with the shared palette.
#include "ui/widgets/colour/kel_colourselector.h"
#include "graphics/kel_swatches.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using kelcolour::ColourSelectorWithSwatches;
using kelcolour::JColourSelector;

// Changes made before the same delivery are merged into one callback, so steps that are to be
// counted separately need a settle between them.
struct Counter : juce::ChangeListener {
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Lets what the toolkit queued (change messages, the sliders' asynchronous updates) arrive.
void settle(JColourSelector& s) {
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    s.dispatchPendingMessages();
}

class ColourSelector : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("XDG_CONFIG_HOME")) keltest::make_temp_home("kel-colourselector");
    }
    // The palette is shared by all selectors in the process, so a colour stored by one test would
    // otherwise show up in the next.
    void SetUp() override { kelswatches::reset(); }
    void TearDown() override { kelswatches::reset(); }
};

TEST_F(ColourSelector, TheLayoutOfAFullSelector) {
    // 31 turns on the five lowest flags, so each part is present.
    ColourSelectorWithSwatches s(31, 4, 7);
    ASSERT_EQ(s.getWidth(), 300);
    ASSERT_EQ(s.getHeight(), 420);
    JColourSelector::Spaces sp = s.getSpaces();
    // The spaces explain the colour field's height: 420 less 38 on top, 92 for sliders, 24 for
    // buttons, 162 for swatches and 4 at the bottom edge leaves 100. The sliders then start at 38
    // + 100 = 138.
    EXPECT_EQ(sp.swatch, 162);
    // Four sliders ask for 4 × 22 + 4 = 92, which is under the limit of 30 % of 420 = 126.
    EXPECT_EQ(sp.slider, 92);
    EXPECT_EQ(sp.top, 38);
    EXPECT_EQ(sp.button, 24);
    struct Part {
        const char* name;
        juce::Component* c;
        juce::Rectangle<int> want;
    };
    // Swatches stand eight to a row, 35 across and 22 down. The last one is in column 8 of row 7,
    // at 10 + 7 × 35 = 255 and 264 + 6 × 22 = 396.
    const Part parts[] = {
        {"colour space", s.getColourSpace(), {4, 38, 247, 100}},
        {"hue strip", s.getHueStrip(), {255, 38, 41, 100}},
        {"red", s.getSlider(0), {60, 138, 216, 21}},
        {"alpha", s.getSlider(3), {60, 207, 216, 21}},
        {"0-255", s.getButton(1), {8, 234, 47, 20}},
        {"0-1", s.getButton(2), {58, 234, 37, 20}},
        {"hex", s.getButton(3), {98, 234, 37, 20}},
        {"store", s.getButton(4), {142, 234, 47, 20}},
        {"save", s.getButton(6), {242, 234, 47, 20}},
        {"preview", s.getPreview(), {8, 8, 284, 22}},
        {"swatch 1", s.getSwatch(0), {10, 264, 31, 18}},
        {"swatch 9", s.getSwatch(8), {10, 286, 31, 18}},
        {"swatch 56", s.getSwatch(55), {255, 396, 31, 18}},
    };
    for (const Part& p : parts) {
        // Checked fatally, since the next line calls into the component.
        ASSERT_NE(p.c, nullptr) << p.name;
        EXPECT_EQ(p.c->getBounds(), p.want) << p.name;
    }
    EXPECT_EQ(s.getNumSwatchComponents(), 56);
    EXPECT_TRUE(s.isOpaque());
    EXPECT_EQ(s.getName(), "Colour");
}

TEST_F(ColourSelector, PartsFollowTheFlags) {
    JColourSelector bare(0, 4, 7);
    bare.setSize(200, 200);
    // With no flags the getters give null for parts that were not made, so callers have to check.
    EXPECT_EQ(bare.getColourSpace(), nullptr);
    EXPECT_EQ(bare.getSlider(0), nullptr);
    EXPECT_EQ(bare.getButton(1), nullptr);
    EXPECT_EQ(bare.getPreview(), nullptr);
    EXPECT_EQ(bare.getSpaces().top, 4) << "without a preview the top space is the edge gap";
    JColourSelector noalpha(4, 4, 7);
    noalpha.setSize(300, 100);
    // The alpha slider is made along with the others and only hidden, so index 3 stays valid
    // without the alpha flag.
    EXPECT_FALSE(noalpha.getSlider(3)->isVisible());
    EXPECT_EQ(noalpha.getSpaces().slider, 30) << "30 % of the height is smaller than 3 × 22 + 4";
}

TEST_F(ColourSelector, ColoursChangeMessagesAndSilence) {
    JColourSelector s(4 | 8, 4, 7);   // no alpha
    s.setSize(300, 300);
    Counter heard;
    s.addChangeListener(&heard);
    // Lets anything queued while the selector was built and sized arrive, before the count starts
    // at zero.
    settle(s);
    heard.count = 0;
    s.setCurrentColour(juce::Colour::fromFloatRGBA(1, 0, 0, 0.5f));
    EXPECT_EQ(s.getCurrentColour(), juce::Colour(255, 0, 0)) << "stored opaque";
    s.setCurrentColour(juce::Colour::fromFloatRGBA(1, 0, 0, 0.5f));
    settle(s);
    EXPECT_EQ(heard.count, 1) << "the same colour again is no change";
    s.setCurrentColour(juce::Colour(0, 128, 0), true);
    settle(s);
    EXPECT_EQ(heard.count, 1) << "a silent set tells nobody, nor do the sliders following it";
    // The sliders run from 0 to 255 and have followed the silent set.
    EXPECT_EQ(s.getSlider(1)->getValue(), 128);
    // Setting the slider with a notification takes the same path as a drag. Only blue changes: red
    // 0 and green 128 stay.
    s.getSlider(2)->setValue(200, juce::sendNotificationSync);   // the user moves the blue slider
    settle(s);
    EXPECT_EQ(heard.count, 2);
    EXPECT_EQ(s.getCurrentColour(), juce::Colour(0, 128, 200));
    s.setHue(5.0f);
    EXPECT_EQ(s.getHue(), 1.0f) << "clamped";
    s.setSV(-1.0f, 2.0f);
    EXPECT_EQ(s.getSaturation(), 0.0f);
    EXPECT_EQ(s.getBrightness(), 1.0f);
    // heard is declared after s and so is destroyed first; removing it keeps the selector from
    // holding a dead listener.
    s.removeChangeListener(&heard);
}

TEST_F(ColourSelector, NumberFormatsOfTheSliders) {
    JColourSelector s(1 | 4 | 16, 4, 7);
    s.setSize(300, 200);
    juce::Slider* red = s.getSlider(0);
    // Each case checks both directions: how a value is shown in the mode, and what a typed text
    // becomes. The value stays on the 0 to 255 scale in each mode.
    struct Case {
        int mode;
        double value;
        const char* shown;
        const char* typed;
        double got;
    };
    // In mode 2, 128 / 255 is 0.502 and shows as "0.50"; a typed "0.5" gives 127.5, not rounded,
    // and "2" would be 510 and is held at 255. Mode 3 is hexadecimal without padding: 10 shows as
    // "A", and "1FF" is 511, also held at 255.
    const Case cases[] = {
        {1, 128, "128", "300", 255}, {1, 5, "5", "-4", 0},     {2, 128, "0.50", "2", 255},
        {2, 0, "0.00", "0.5", 127.5}, {3, 255, "FF", "1FF", 255}, {3, 10, "A", "0b", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        s.setDisplayMode(c.mode);
        EXPECT_EQ(red->getTextFromValue(c.value), c.shown);
        EXPECT_EQ(red->getValueFromText(c.typed), c.got);
    }
    s.setDisplayMode(9);
    EXPECT_EQ(s.getDisplayMode(), 3) << "clamped";
    JColourSelector later(4, 4, 7);
    EXPECT_EQ(later.getDisplayMode(), 3) << "a new selector takes the mode last chosen";
    // The mode outlives the selector, so a test that changes it leaves 2 behind for whatever runs
    // next.
    s.setDisplayMode(2);
}

TEST_F(ColourSelector, TheModeButtonsAreOneChoice) {
    JColourSelector s(31, 4, 7);
    s.setSize(300, 420);
    juce::Button* hex = s.getButton(3);
    hex->setToggleState(true, juce::sendNotificationSync);   // a click on "hex"
    EXPECT_EQ(s.getDisplayMode(), 3);
    EXPECT_FALSE(s.getButton(1)->getToggleState());
    EXPECT_FALSE(s.getButton(2)->getToggleState());
    // Switching off the active button would leave no format chosen, so the selector turns it back
    // on.
    hex->setToggleState(false, juce::sendNotificationSync);   // a click on it while it is on
    EXPECT_TRUE(hex->getToggleState()) << "the choice that is on stays on";
    EXPECT_EQ(s.getDisplayMode(), 3);
    s.getButton(1)->setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(s.getDisplayMode(), 1);
    EXPECT_FALSE(hex->getToggleState());
    s.setDisplayMode(2);
}

TEST_F(ColourSelector, StoringAndTakingSwatches) {
    ColourSelectorWithSwatches s(31, 4, 7);
    Counter heard;
    s.addChangeListener(&heard);
    // Set silently, so the count of 0 further down speaks for the storing alone.
    s.setCurrentColour(juce::Colour(10, 20, 30), true);
    s.getButton(4)->setToggleState(true, juce::sendNotificationSync);   // "store"
    EXPECT_TRUE(s.isStoreMode());
    // The same press does two things: in store mode it writes the current colour into the swatch,
    // otherwise it takes the swatch's colour. Indices start at 0, so 3 is the fourth swatch.
    s.swatchPressed(3);
    EXPECT_FALSE(s.isStoreMode()) << "one store, then store mode ends";
    EXPECT_FALSE(s.getButton(4)->getToggleState());
    EXPECT_EQ(s.getSwatchColour(3), juce::Colour(10, 20, 30));
    settle(s);
    EXPECT_EQ(heard.count, 0) << "storing is no colour change";
    s.swatchPressed(8);   // take the colour of swatch 9
    EXPECT_EQ(s.getCurrentColour(), s.getSwatchColour(8));
    settle(s);
    EXPECT_EQ(heard.count, 1);
    // Built after the store, with nothing passed between the two selectors.
    ColourSelectorWithSwatches other(31, 4, 7);
    EXPECT_EQ(other.getSwatchColour(3), juce::Colour(10, 20, 30)) << "every selector shares the palette";
    s.removeChangeListener(&heard);
}

}   // namespace
