// The "colorselector" box: colours sent to it show in its selector without a change coming
// back, a pick in the selector sets the box's "color" and tells its panel, and a list of
// fewer than four numbers does nothing.
#include "ui/widgets/colour/kel_colorpanel.h"
#include "ui/widgets/colour/kel_colourselector.h"
#include "graphics/kel_swatches.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Declared outside the unnamed namespace so that it names the function defined with the box;
// inside, it would be a separate one local to this file.
kelcolour::ColourSelectorWithSwatches* colorselector_component(t_object* box, t_object* view);

namespace {

struct Panel {
    t_object ob;
};
std::vector<t_jrgba> g_told;
// The colour is copied at once, as the pointer is only relied on during the call.
void* panel_colorchanged(Panel*, t_jrgba* c) {
    g_told.push_back(*c);
    return nullptr;
}

std::vector<double> colour_of(t_object* box) {
    // Starting from -1, a component that the attribute did not fill shows up as a value no colour
    // has.
    double c[4] = {-1, -1, -1, -1};
    object_attr_getdouble_array(box, gensym("color"), 4, c);
    return {c[0], c[1], c[2], c[3]};
}

void settle(juce::ChangeBroadcaster& b) {
    // The message loop runs first so that queued updates can still cause a change, and the
    // broadcaster's pending message is delivered after that.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    b.dispatchPendingMessages();
}

class ColorSelectorBox : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A configuration folder already chosen from outside is kept; otherwise a temporary one is
        // in place before the patcher API starts.
        if (!std::getenv("XDG_CONFIG_HOME")) keltest::make_temp_home("kel-colorselectorbox");
        jpatcher_api_init();
        colorpanel_initclass();
        s_panel = class_new("colorselector_test_panel", nullptr, nullptr, sizeof(Panel), nullptr, 0);
        class_addmethod(s_panel, (method)panel_colorchanged, "colorchanged", A_CANT, 0);
        class_register(gensym("nobox"), s_panel);
    }
    void SetUp() override {
        g_told.clear();
        patcher = jpatcher_new(gensym("jpatcher"), 0, nullptr);
        ASSERT_NE(patcher, nullptr);
        // The rectangle's width of 300 is what the selector is checked against once a view exists.
        box = (t_object*)newobject_sprintf(patcher, "@kelclass colorselector @patching_rect 10 10 300 420");
        ASSERT_NE(box, nullptr);
        panel = (t_object*)object_alloc(s_panel);
        // From here the box reports its colour to this object, which stores each report in g_told.
        object_method(box, gensym("setpanel"), panel);
    }
    void TearDown() override {
        // The box goes with its patcher, and it still knows the panel, so the panel is freed
        // afterwards.
        object_free(patcher);
        object_free(panel);
        kelswatches::reset();
    }
    static inline t_class* s_panel = nullptr;
    t_jpatcher* patcher = nullptr;
    t_object* box = nullptr;
    t_object* panel = nullptr;
};

TEST_F(ColorSelectorBox, AListSetsTheColourOnlyWithFourNumbers) {
    t_atom av[4];
    // Halves and quarters are exact in single precision too, so the result can be compared for
    // equality.
    atom_setfloat(av, 0.5);
    atom_setfloat(av + 1, 0.25);
    atom_setfloat(av + 2, 0.75);
    atom_setfloat(av + 3, 1);
    std::vector<double> before = colour_of(box);
    object_method_typed(box, gensym("list"), 3, av, nullptr);
    EXPECT_EQ(colour_of(box), before) << "three numbers do nothing";
    object_method_typed(box, gensym("list"), 4, av, nullptr);
    EXPECT_EQ(colour_of(box), (std::vector<double>{0.5, 0.25, 0.75, 1}));
}

TEST_F(ColorSelectorBox, ASentColourShowsWithoutAChangeComingBack) {
    // The selector exists per view. Here the view is null, and the same null finds the component
    // again.
    object_method(box, gensym("newpatcherview"), nullptr);
    kelcolour::ColourSelectorWithSwatches* s = colorselector_component(box, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getWidth(), 300);
    t_atom red[4];
    atom_setfloat(red, 1);
    atom_setfloat(red + 1, 0);
    atom_setfloat(red + 2, 0);
    atom_setfloat(red + 3, 1);
    object_attr_setvalueof(box, gensym("color"), 4, red);
    settle(*s);
    EXPECT_EQ(s->getCurrentColour(), juce::Colour(255, 0, 0)) << "the selector shows red";
    // If the selector sent its new colour back as a change, the settling above would have let it
    // arrive and the count would be 2.
    ASSERT_EQ(g_told.size(), 1u) << "the panel hears the attribute once, and no change comes back";
    EXPECT_EQ(g_told[0].red, 1);
    // The user drags in the colour field: the box's colour follows and the panel hears it.
    s->setSV(0.5f, 0.5f);
    settle(*s);
    juce::Colour shown = s->getCurrentColour();
    std::vector<double> c = colour_of(box);
    EXPECT_NEAR(c[0], shown.getFloatRed(), 1e-6);
    EXPECT_NEAR(c[1], shown.getFloatGreen(), 1e-6);
    // Colours are kept in 8 bits, in steps of 1/255 or about 0.004, so 0.5 is only met
    // approximately and 0.01 leaves room for it.
    EXPECT_NEAR(c[0], 0.5, 0.01);
    ASSERT_EQ(g_told.size(), 2u);
    EXPECT_NEAR(g_told[1].red, 0.5, 0.01);
    object_method(box, gensym("freepatcherview"), nullptr);
    // Once the view is freed its component can no longer be found, while the box itself lives on
    // until TearDown.
    EXPECT_EQ(colorselector_component(box, nullptr), nullptr);
}

}   // namespace
