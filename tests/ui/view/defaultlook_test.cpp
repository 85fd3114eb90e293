// The view's toolkit start-up makes Kel's look the desktop's default, so widgets without
// a look of their own (alerts, file choosers, menus) draw in it; the shut-down hands the
// toolkit its own back; a headless start-up leaves it to the first view.
#include "tests/ui/view/view_fixture.h"

#include "ui/view/kel_patcherview.h"
#include "ui/widgets/look/kel_lookandfeel.h"

using namespace viewtest;

namespace {

KelLookAndFeel* default_look() { return dynamic_cast<KelLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()); }

// Each test starts as a windowed run does; the other tests find the fixture's headless
// start-up again, with the look installed.
class DefaultLook : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        patcherview_lookandfeel_ondemand(0);
        patcherview_initjuce();
    }
    void TearDown() override {
        CanvasTest::TearDown();
        patcherview_lookandfeel_ondemand(0);
        patcherview_initjuce();
        patcherview_lookandfeel_ondemand(1);
    }
};

TEST_F(DefaultLook, StartUpInstallsKelsLookForWidgetsWithoutOne) {
    ASSERT_NE(default_look(), nullptr);
    juce::AlertWindow alert("Save changes?", "", juce::MessageBoxIconType::NoIcon);
    juce::TextButton button("Save");
    EXPECT_EQ(&alert.getLookAndFeel(), default_look());
    EXPECT_EQ(&button.getLookAndFeel(), default_look());
    // A look a component sets for itself still wins.
    KelLookAndFeel own;
    button.setLookAndFeel(&own);
    EXPECT_EQ(&button.getLookAndFeel(), &own);
    button.setLookAndFeel(nullptr);
}

TEST_F(DefaultLook, StartingTwiceKeepsTheOneLook) {
    KelLookAndFeel* first = default_look();
    ASSERT_NE(first, nullptr);
    patcherview_initjuce();
    EXPECT_EQ(default_look(), first);
}

TEST_F(DefaultLook, ShutDownGivesTheToolkitsLookBackAndRestartInstallsAgain) {
    juce::TextButton button("OK");
    ASSERT_NE(default_look(), nullptr);
    patcherview_uninitjuce();
    // The component asks again and gets a live look, not the freed one.
    EXPECT_EQ(default_look(), nullptr);
    EXPECT_EQ(dynamic_cast<KelLookAndFeel*>(&button.getLookAndFeel()), nullptr);
    patcherview_initjuce();
    EXPECT_NE(default_look(), nullptr);
    EXPECT_EQ(&button.getLookAndFeel(), default_look());
}

TEST_F(DefaultLook, HeadlessStartUpWaitsForTheFirstView) {
    ASSERT_NE(default_look(), nullptr);
    patcherview_uninitjuce();
    patcherview_lookandfeel_ondemand(1);
    patcherview_initjuce();
    EXPECT_EQ(default_look(), nullptr);
    show(fixture_text());
    EXPECT_NE(default_look(), nullptr);
}

} // namespace
