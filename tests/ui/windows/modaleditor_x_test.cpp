// The modal text editor on a virtual display, used by a person played with xdotool:
// typed text comes back on "OK", Escape gives nothing and leaves the caller's text, and
// Return either starts a new line or confirms. Its placement next to its owner too.
#include "tests/app/person_x.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "ui/windows/kel_modaleditor_juce.h"
#include "ui/windows/kel_windows_juce.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/look/kel_lookandfeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kel::windows;
using namespace xperson;

namespace {

// Clicks into the editor, which takes the keys from then on.
Person::Step into_editor() {
    return [](juce::Component* modal) {
        auto* e = find_child<juce::TextEditor>(modal, [](juce::TextEditor*) { return true; });
        return e && e->isShowing() && click_at(e->getScreenBounds().getCentre());
    };
}

struct ModalEditorX : ::testing::Test {
    void start() {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        owner_window = std::make_unique<juce::DocumentWindow>("owner", juce::Colours::grey, 0, true);
        owner_window->setUsingNativeTitleBar(true);
        owner_window->setBounds(100, 100, 400, 300);
        owner_window->setContentNonOwned(&canvas, false);
        canvas.setBounds(0, 0, 400, 300);
        canvas.addAndMakeVisible(owner);
        owner.setBounds(20, 30, 80, 22);
        owner_window->setVisible(true);
        xdisplay::pump_until([&] { return owner.isShowing(); });
    }
    void TearDown() override {
        owner_window.reset();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::DocumentWindow> owner_window;
    juce::Component canvas, owner;   // the owner stands for a box on a canvas
};

TEST_F(ModalEditorX, OkReturnsTypedTextAndEscapeReturnsNothing) {
    KEL_NEEDS_DISPLAY("ModalEditorX.OkReturnsTypedTextAndEscapeReturnsNothing");
    start();
    struct Case {
        const char* name;
        std::vector<Person::Step> person;
        bool returnConfirms;
        int result;
        const char* text;   // what the caller holds afterwards
    } cases[] = {
        // Return starts a new line unless it confirms.
        {"ok", {into_editor(), typing("line one"), keys({"Return"}), typing("two"), click("OK")}, false, 1,
         "line one\ntwo"},
        {"escape", {into_editor(), typing("lost"), keys({"Escape"})}, false, 0, "draft"},
        {"cancel", {into_editor(), typing("lost"), click("Cancel")}, false, 0, "draft"},
        {"return confirms", {into_editor(), keys({"ctrl+a"}), typing("short"), keys({"Return"})}, true, 1, "short"},
    };
    for (Case& c : cases) {
        juce::String text = c.returnConfirms ? "draft" : "";
        juce::String out = "draft";
        Person person(c.person);
        int r = ModalEditorWindow::edit(&owner, text, "Edit the text", c.returnConfirms, &out);
        EXPECT_TRUE(person.done()) << c.name;
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(out.toStdString(), c.text) << c.name;
    }
}

TEST_F(ModalEditorX, OpensNextToItsOwnerInsideTheScreenAndFollowsIt) {
    KEL_NEEDS_DISPLAY("ModalEditorX.OpensNextToItsOwnerInsideTheScreenAndFollowsIt");
    start();
    juce::Rectangle<int> area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    juce::Point<int> o = owner.getScreenPosition();
    {
        ModalEditorWindow w(&owner, "", "Prompt", false);
        EXPECT_EQ(w.getBounds(), juce::Rectangle<int>(o.x + 25, o.y + 25, 418, 260));
        // The layout of the editor's children at that size.
        ModalEditorComponent& c = w.content();
        c.setSize(418, 260);
        EXPECT_EQ(c.editor.getBounds(), juce::Rectangle<int>(21, 44, 375, 169));
        EXPECT_EQ(c.okButton.getBounds(), juce::Rectangle<int>(344, 224, 51, 18));
        EXPECT_EQ(c.cancelButton.getBounds(), juce::Rectangle<int>(285, 224, 51, 18));
        EXPECT_EQ(c.promptLabel.getY(), 17);
        EXPECT_GT(c.promptLabel.getWidth(), 7);
        // Moving the owner brings the window along; resizing it alone does not.
        owner.setTopLeftPosition(90, 70);
        EXPECT_EQ(w.getPosition(), o + juce::Point<int>(70 + 25, 40 + 25));
        w.setTopLeftPosition(10, 10);
        owner.setSize(120, 40);
        EXPECT_EQ(w.getPosition(), juce::Point<int>(10, 10));
    }
    // Near the bottom-right corner its right and bottom edges sit on the user area's edges.
    juce::Point<int> corner = area.getBottomRight() - juce::Point<int>(30, 30);
    EXPECT_EQ(ModalEditorWindow::placeFor(corner), area.getBottomRight() - juce::Point<int>(418, 260));
    juce::Point<int> left_bottom(area.getX() + 10, area.getBottom() - 5);
    EXPECT_EQ(ModalEditorWindow::placeFor(left_bottom), juce::Point<int>(area.getX() + 35, area.getBottom() - 260));
}

// Dragged by its background, the window follows the pointer by the distance it moved.
TEST_F(ModalEditorX, DraggingItsBackgroundMovesTheWindow) {
    KEL_NEEDS_DISPLAY("ModalEditorX.DraggingItsBackgroundMovesTheWindow");
    start();
    juce::Point<int> before, after;
    // The background right of the prompt, above the text.
    auto drag = [&](juce::Component* modal) {
        before = modal->getScreenPosition();
        juce::Point<int> from = before + juce::Point<int>(300, 25);
        run({"xdotool", "mousemove", std::to_string(from.x), std::to_string(from.y), "sleep", "0.15", "mousedown", "1",
             "sleep", "0.1", "mousemove", std::to_string(from.x + 20), std::to_string(from.y + 15), "sleep", "0.1",
             "mousemove", std::to_string(from.x + 40), std::to_string(from.y + 30), "sleep", "0.1", "mouseup", "1"});
        return true;
    };
    auto moved = [&](juce::Component* modal) {
        after = modal->getScreenPosition();
        return after != before;
    };
    Person person({drag, wait_ms(300), moved, click("Cancel")});
    juce::String out;
    EXPECT_EQ(ModalEditorWindow::edit(&owner, "text", "Edit the text", false, &out), 0);
    EXPECT_TRUE(person.done());
    EXPECT_EQ(after - before, juce::Point<int>(40, 30));
}

void setThemeColour(const char* name, juce::Colour c) {
    t_jrgba rgba{c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha()};
    if (!jcolor_lookup(gensym(name))) jcolor_new(gensym(name), &rgba, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_setcolor(gensym(name), &rgba, nullptr);
}

// The editor's colours follow a theme change while it is open; its caret takes the text
// colour on the editor itself, leaving every other field's caret (the shared look's) alone.
TEST_F(ModalEditorX, ItsColoursFollowTheThemeAndOtherCaretsKeepTheirs) {
    KEL_NEEDS_DISPLAY("ModalEditorX.ItsColoursFollowTheThemeAndOtherCaretsKeepTheirs");
    start();
    setThemeColour("jed_defaulttext", juce::Colours::red);
    setThemeColour("jed_background", juce::Colours::black);
    juce::LookAndFeel& shared = juce::LookAndFeel::getDefaultLookAndFeel();
    const juce::Colour caret = shared.findColour(juce::CaretComponent::caretColourId);
    ModalEditorWindow w(&owner, "some text", "Prompt", false);
    juce::TextEditor& e = w.content().editor;
    EXPECT_EQ(e.findColour(juce::CaretComponent::caretColourId), juce::Colours::red);
    EXPECT_EQ(shared.findColour(juce::CaretComponent::caretColourId), caret);
    setThemeColour("jed_defaulttext", juce::Colours::green);
    setThemeColour("jed_background", juce::Colours::blue);
    kel_theme_followers_update();
    EXPECT_EQ(e.findColour(juce::TextEditor::backgroundColourId), juce::Colours::blue);
    EXPECT_EQ(e.findColour(juce::TextEditor::textColourId), juce::Colours::green);
    EXPECT_EQ(e.findColour(juce::CaretComponent::caretColourId), juce::Colours::green);
    EXPECT_EQ(shared.findColour(juce::CaretComponent::caretColourId), caret);
}

} // namespace
