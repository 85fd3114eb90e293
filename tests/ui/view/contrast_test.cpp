// The built-in look reads: over Kel's own interface definition, every text colour meets
// 4.5:1 against what it is drawn on, and highlights and ports 3:1 against what they sit
// beside (the contrast ratio of relative luminances, (L1 + 0.05) / (L2 + 0.05)).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "files/kel_path.h"
#include "prefs/kel_style.h"
#include "tests/support/post_capture.h"
#include "ui/view/kel_autocompletion.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubar_juce.h"

namespace {

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(juce::Colour c) {
    return 0.2126 * channel(c.getFloatRed()) + 0.7152 * channel(c.getFloatGreen()) + 0.0722 * channel(c.getFloatBlue());
}
double ratio(juce::Colour a, juce::Colour b) {
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
juce::Colour of(const t_jrgba& c) {
    return juce::Colour::fromFloatRGBA((float)c.red, (float)c.green, (float)c.blue, (float)c.alpha);
}

class Contrast : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
        ASSERT_NE(src, nullptr);
        path_setapppath_posix(src);   // the source tree's resources/ is the support folder
        interface_init();
        path_setapppath_posix(nullptr);
    }
};

TEST_F(Contrast, TheFormulaGivesTheKnownFigures) {
    EXPECT_NEAR(ratio(juce::Colours::black, juce::Colours::white), 21.0, 1e-9);
    EXPECT_NEAR(ratio(juce::Colours::white, juce::Colours::white), 1.0, 1e-9);
    EXPECT_NEAR(ratio(juce::Colour(0xff767676), juce::Colours::white), 4.54, 0.01);
}

TEST_F(Contrast, MenuBarTitlesAndTheOpenTitleRead) {
    juce::LookAndFeel& look = kel::menus::bar_look();
    juce::Colour bar = look.findColour(juce::TextButton::buttonColourId);
    juce::Colour open = look.findColour(juce::TextButton::buttonOnColourId);
    EXPECT_TRUE(bar.isOpaque());
    EXPECT_GE(ratio(look.findColour(juce::TextButton::textColourOffId), bar), 4.5);
    EXPECT_GE(ratio(look.findColour(juce::TextButton::textColourOnId), open), 4.5);
    EXPECT_GE(ratio(open, bar), 3.0) << "the open title stands out of the bar";
}

TEST_F(Contrast, CompletionRowsAndTheChosenRowRead) {
    using kelview::completion_row_colours;
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        auto plain = completion_row_colours(false, row);
        EXPECT_GE(ratio(plain.text, plain.background), 4.5);
        EXPECT_GE(ratio(completion_row_colours(true, 0).background, plain.background), 3.0) << "the highlight";
    }
    auto chosen = completion_row_colours(true, 0);
    EXPECT_GE(ratio(chosen.text, chosen.background), 4.5);
}

TEST_F(Contrast, UnconnectedPortsShowOnLightAndDarkBoxes) {
    struct Case {
        const char* name;
        t_jrgba fill;
    };
    const Case cases[] = {
        {"white", {1, 1, 1, 1}}, {"light grey", {0.85, 0.85, 0.85, 1}}, {"dark", {0.2, 0.2, 0.21, 1}}, {"black", {0, 0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(ratio(of(kelview::unconnected_port_colours(c.fill).resting), of(c.fill)), 3.0);
    }
    // Under the mouse, on the usual white box.
    EXPECT_GE(ratio(of(kelview::unconnected_port_colours({1, 1, 1, 1}).hovered), juce::Colours::white), 3.0);
}

// An object box of the built-in style, and one whose class could not be made: the text
// on the fill, and every port on the band it sits on (a hot and a cold inlet, an outlet,
// an unconnected port at rest and under the mouse).
TEST_F(Contrast, ObjectBoxesOfTheBuiltInStyleAndTheFailedBoxRead) {
    style_initclass();
    auto style = [](const char* name) {
        long ac = 0;
        t_atom* av = nullptr;
        t_jrgba c{0, 0, 0, 0};
        EXPECT_EQ(style_getvalueof(style_getglobal(), gensym(name), gensym(name), gensym("newobj"), &ac, &av, nullptr), 0)
            << name;
        if (ac >= 4) c = {atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
        sysmem_freeptr(av);
        return c;
    };
    const t_jrgba ink = style("textcolor_inverse");
    t_jrgba bogus{0, 0, 0, 0}, bogusBands{0, 0, 0, 0};
    ASSERT_EQ(jcolor_getcolor(gensym("object_bogus_color"), &bogus, &bogusBands), 0) << "the built-in look names it";
    struct Case {
        const char* name;
        t_jrgba fill, band;
    } cases[] = {{"plain", style("bgcolor"), style("accentcolor")}, {"failed", bogus, bogusBands}};
    const kelview::PortColours ports = kelview::port_colours();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(ratio(of(ink), of(c.fill)), 4.5) << "the text";
        const kelview::UnconnectedPort unconnected = kelview::unconnected_port_colours(c.band);
        for (const t_jrgba& port : {ports.hot, ports.cool, ports.outlet, unconnected.resting, unconnected.hovered})
            EXPECT_GE(ratio(of(port), of(c.band)), 3.0)
                << port.red << " " << port.green << " " << port.blue << " on the band";
    }
}

} // namespace
