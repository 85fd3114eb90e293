// The completion pop-up of a new box being typed, driven through the editor's keys: the
// names that begin with the typed word come ranked, the best one is filled in with its
// rest selected, Tab and Space accept it, Backspace does not fill it in again, arrows
// walk the list, and a space or "@" switches the list to arguments or attributes.
#include "tests/app/xdisplay.h"
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_loader.h"
#include "prefs/kel_prefs_options.h"
#include "ui/view/kel_autocompletion.h"
#include "ui/view/kel_completionrank.h"

#include <string>
#include <vector>

using namespace viewtest;
using kelview::AutoCompletionComponent;

namespace {

// Reference information of the test's classes: "zqpack" takes two arguments and has
// three settable attributes; the others have none.
t_object* classinfo(t_symbol*, t_symbol* cls) {
    static t_dictionary* info = nullptr;
    if (!info)
        info = dictionary_fromjson(R"({"digest":"packs things","description":"Packs <o>zqpack</o> things.",
            "objargs":{"count":{"type":"int","optional":0,"description":"How many <o>metro</o> ticks"},
                       "name":{"type":"symbol","optional":1,"description":"A name"}},
            "attributes":{"color":{"type":"float","size":4,"digest":"The colour"},
                          "colormode":{"type":"symbol","digest":"TEXT_HERE"},
                          "size":{"type":"int","description":"The size"}}})");
    return cls == gensym("zqpack") ? (t_object*)info : nullptr;
}

class AutoCompletion : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        static bool named = false;
        if (!named) {
            named = true;
            // Names the object name table offers for "zq": made up, so nothing else matches.
            for (const char* n : {"zqalpha", "zqpack", "zqbeta", "zq"})
                nametab_add(gensym(n), gensym(n), gensym(""), nullptr);
        }
        jnewobj_setclassinfohook(classinfo);
        winners_fromdictionary(nullptr);
        AutoCompletionComponent::forgetRememberedSize();
        g_kel_spacebarautocomplete = 1;
    }
    void TearDown() override {
        // Left empty, the new box goes with the edit.
        if (canvas() && canvas()->editor) canvas()->editor->setText("", false);
        if (canvas()) canvas()->endEditBox();
        xdisplay::pump(50);
        jnewobj_setclassinfohook(nullptr);
        CanvasTest::TearDown();
    }
    AutoCompletionComponent* begin() {
        // A fresh patcher and view each time.
        if (view) object_free(view);
        if (patcher) object_free(patcher);
        view = nullptr;
        patcher = nullptr;
        show(fixture_text(), 400, 300);
        t_jbox* b = canvas()->placeNewBox(60, 200);
        if (!b) return nullptr;
        canvas()->beginEditBox(b, true);
        return dynamic_cast<AutoCompletionComponent*>(canvas()->completion.get());
    }
    juce::TextEditor& ed() { return *canvas()->editor; }
    // A key as the window gives it to the focused editor, then the editor's notices.
    void key(AutoCompletionComponent* ac, const juce::KeyPress& k) {
        ac->editorKeyPressed(k);
        xdisplay::pump(30);
    }
    void type(AutoCompletionComponent* ac, const char* text) {
        for (const char* c = text; *c; c++) key(ac, juce::KeyPress(*c, 0, (juce::juce_wchar)*c));
    }
    juce::String selected() { return ed().getHighlightedText(); }
};

TEST_F(AutoCompletion, TypedWordFillsInTheBestNameWithItsRestSelected) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr) << "an object box offers completion";
    type(ac, "zq");
    ASSERT_TRUE(ac->listBoxVisible());
    EXPECT_TRUE(ac->isOnDesktop());
    // The exact name first, then the others that begin with it.
    juce::StringArray rows = ac->rowNames(AutoCompletionComponent::textSection());
    ASSERT_GE(rows.size(), 4) << rows.joinIntoString(",");
    EXPECT_EQ(rows[0], "zq");
    // Nothing longer to fill in for an exact name.
    EXPECT_EQ(ed().getText(), "zq");
    // With a favourite among them, it leads the rest and is filled in.
    winners_fromdictionary(dictionary_fromjson(R"({"objects":{"winners":["zqpack"]}})"));
    type(ac, "p");
    rows = ac->rowNames(AutoCompletionComponent::textSection());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0], "zqpack");
    EXPECT_EQ(ed().getText(), "zqpack");
    EXPECT_EQ(selected(), "ack");
    EXPECT_EQ(ac->getList()->getSelectedRow(), 0) << "the filled-in name is the selected row";
    // Typing on over the selection keeps filling in.
    type(ac, "a");
    EXPECT_EQ(ed().getText(), "zqpack");
    EXPECT_EQ(selected(), "ck");
    // Tab accepts: the caret goes to the end of the name, nothing selected.
    key(ac, juce::KeyPress(juce::KeyPress::tabKey));
    EXPECT_EQ(ed().getText(), "zqpack");
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_EQ(ed().getCaretPosition(), 6);
    winners_fromdictionary(nullptr);
}

// A fast typist's keys can come between the filling in of a name and the toolkit's later
// notices of it: what was typed after the filling in stays, whatever the notices bring.
TEST_F(AutoCompletion, KeysTypedRightAfterANameIsFilledInStay) {
    struct Case {
        const char* before;   // typed and settled
        const char* last;     // its change noticed at once: the name is filled in
        const char* after;    // typed before anything else is handled
        const char* expect;
    } cases[] = {
        {"zq", "p", "x", "zqpx"},           // typed over the filled-in rest, no name matches
        {"zq", "a", "lphz", "zqalphz"},
        {"zq", "b", "e", "zqbeta"},         // typed on into the name: it stays filled in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + c.last + c.after);
        AutoCompletionComponent* ac = begin();
        ASSERT_NE(ac, nullptr);
        type(ac, c.before);
        ac->editorKeyPressed(juce::KeyPress(*c.last, 0, (juce::juce_wchar)*c.last));
        ac->textEditorTextChanged(ed());
        ASSERT_FALSE(selected().isEmpty()) << "the name was filled in: " << ed().getText();
        for (const char* k = c.after; *k; k++) ac->editorKeyPressed(juce::KeyPress(*k, 0, (juce::juce_wchar)*k));
        xdisplay::pump(50);
        EXPECT_EQ(ed().getText(), c.expect);
        canvas()->editor->setText("", false);
        canvas()->endEditBox();
        xdisplay::pump(30);
    }
}

TEST_F(AutoCompletion, BackspaceRemovesTheFilledInRestAndDoesNotFillItAgain) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zqp");
    ASSERT_EQ(ed().getText(), "zqpack");
    key(ac, juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_EQ(ed().getText(), "zqp");
    EXPECT_TRUE(ac->listBoxVisible());
    type(ac, "a");
    EXPECT_EQ(ed().getText(), "zqpack") << "the next character fills it in again";
}

TEST_F(AutoCompletion, SpaceAcceptsTheNameOrReplacesTheRestByPreference) {
    struct Case {
        char pref;
        const char* expect;
    } cases[] = {{1, "zqpack "}, {0, "zqp "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pref);
        g_kel_spacebarautocomplete = c.pref;
        AutoCompletionComponent* ac = begin();
        ASSERT_NE(ac, nullptr);
        type(ac, "zqp");
        ASSERT_EQ(ed().getText(), "zqpack");
        type(ac, " ");
        EXPECT_EQ(ed().getText(), c.expect);
        canvas()->endEditBox();
        xdisplay::pump(30);
    }
}

TEST_F(AutoCompletion, ArrowsWalkTheListAndPutTheNameIn) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zqa");
    ASSERT_EQ(ed().getText(), "zqalpha");
    juce::StringArray rows = ac->rowNames(AutoCompletionComponent::textSection());
    ASSERT_GE(rows.size(), 1);
    int first = ac->getList()->getSelectedRow();
    // Down moves on circularly; Shift-Down moves back.
    key(ac, juce::KeyPress(juce::KeyPress::downKey));
    int second = ac->getList()->getSelectedRow();
    EXPECT_NE(second, first);
    key(ac, juce::KeyPress(juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ(ac->getList()->getSelectedRow(), first);
    EXPECT_EQ(ed().getText(), "zqalpha");
    // Up from the first row leaves the list and gives back what was typed.
    ASSERT_EQ(first, 0);
    key(ac, juce::KeyPress(juce::KeyPress::upKey));
    EXPECT_EQ(ac->getList()->getSelectedRow(), -1);
    EXPECT_EQ(ed().getText(), "zqa");
    key(ac, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(ac->getList()->getSelectedRow(), 0);
    EXPECT_EQ(ed().getText(), "zqalpha");
    // Escape closes the list and leaves the text.
    key(ac, juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(ac->listBoxVisible());
    EXPECT_FALSE(ac->isOnDesktop());
    EXPECT_EQ(ed().getText(), "zqalpha");
}

TEST_F(AutoCompletion, AfterTheNameArgumentsThenAttributesByWhatFollowsTheAt) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zqpack ");
    ASSERT_EQ(ed().getText(), "zqpack ");
    ASSERT_TRUE(ac->listBoxVisible());
    EXPECT_EQ(ac->getMode(), 1);
    EXPECT_EQ(ac->getSectionHeaderName(AutoCompletionComponent::argumentsSection()), "zqpack Arguments (2)");
    EXPECT_EQ(ac->rowNames(AutoCompletionComponent::argumentsSection()), juce::StringArray({"count", "name"}));
    EXPECT_TRUE(ac->isSectionOpen(AutoCompletionComponent::argumentsSection()));
    EXPECT_FALSE(ac->isSectionOpen(AutoCompletionComponent::attributesSection()));
    // Details: required and optional arguments.
    juce::Image icon;
    juce::String name, detail;
    ac->getSectionItem(AutoCompletionComponent::argumentsSection(), 0, icon, nullptr, name, detail);
    EXPECT_EQ(detail, "(int, required)");
    ac->getSectionItem(AutoCompletionComponent::argumentsSection(), 1, icon, nullptr, name, detail);
    EXPECT_EQ(detail, "(symbol)");
    // Down walks the arguments and shows the chosen one's description, the text unchanged.
    key(ac, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(ac->getDescriptionText(), "How many metro ticks") << "shown as rich text";
    EXPECT_EQ(ac->getDescriptionLinks(), juce::StringArray({"object metro"})) << "the o element is a link to its object";
    EXPECT_EQ(ed().getText(), "zqpack ");
    // "@" switches to the attributes that begin with what follows it.
    type(ac, "@col");
    EXPECT_EQ(ac->getMode(), 2);
    EXPECT_FALSE(ac->isSectionOpen(AutoCompletionComponent::argumentsSection()));
    EXPECT_TRUE(ac->isSectionOpen(AutoCompletionComponent::attributesSection()));
    EXPECT_EQ(ac->rowNames(AutoCompletionComponent::attributesSection()), juce::StringArray({"@color", "@colormode"}));
    ac->getSectionItem(AutoCompletionComponent::attributesSection(), 0, icon, nullptr, name, detail);
    EXPECT_EQ(detail, "(4 floats) - The colour");
    ac->getSectionItem(AutoCompletionComponent::attributesSection(), 1, icon, nullptr, name, detail);
    EXPECT_EQ(detail, "(symbol)") << "a placeholder digest is left out";
    // Down puts the attribute in place of the one being typed.
    key(ac, juce::KeyPress(juce::KeyPress::downKey));
    key(ac, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(ed().getText(), "zqpack @colormode");
    // Typed anew, the attribute list narrows again; choosing one puts it in with its description.
    for (int i = 0; i < 9; i++) key(ac, juce::KeyPress(juce::KeyPress::backspaceKey));
    type(ac, "s");
    ASSERT_EQ(ed().getText(), "zqpack @s");
    EXPECT_EQ(ac->rowNames(AutoCompletionComponent::attributesSection()), juce::StringArray({"@size"}));
    key(ac, juce::KeyPress(juce::KeyPress::downKey));
    EXPECT_EQ(ed().getText(), "zqpack @size");
    EXPECT_EQ(ac->getDescriptionText(), "The size");
    // Back into the name: the sections open as they were left (for all pop-ups).
    ac->sectionSetOpen(AutoCompletionComponent::argumentsSection(), true);
}

TEST_F(AutoCompletion, NamesWithoutMatchesOrAnEmptyTextCloseTheList) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zq");
    ASSERT_TRUE(ac->listBoxVisible());
    key(ac, juce::KeyPress(juce::KeyPress::backspaceKey));
    key(ac, juce::KeyPress(juce::KeyPress::backspaceKey));
    EXPECT_EQ(ed().getText(), "");
    EXPECT_FALSE(ac->listBoxVisible());
    type(ac, "qqqqzz");
    EXPECT_FALSE(ac->listBoxVisible()) << "no names: no list";
    // A name without arguments or attributes shows no list after it either.
    canvas()->endEditBox();
    xdisplay::pump(30);
    ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zqbeta x");
    EXPECT_EQ(ac->getMode(), 1);
    EXPECT_FALSE(ac->listBoxVisible());
}

TEST_F(AutoCompletion, TheWindowSitsUnderTheEditorAndRemembersAUserSize) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zq");
    ASSERT_TRUE(ac->isOnDesktop());
    juce::Point<int> e = ed().localPointToGlobal(juce::Point<int>(0, 0));
    EXPECT_EQ(ac->getScreenPosition(), juce::Point<int>(e.x, e.y + ed().getHeight()));
    // 350 wide, 20 a row (here four names in each section), and the 20-pixel strip of the "Done" button.
    ASSERT_EQ(ac->getList()->getNumRows(), 8);
    EXPECT_EQ(ac->getWidth(), 350);
    EXPECT_EQ(ac->getHeight(), 8 * 20 + 20);
    // A single name still gets seven rows.
    type(ac, "alph");
    ASSERT_EQ(ed().getText(), "zqalpha");
    EXPECT_EQ(ac->getHeight(), 7 * 20 + 20);
    ac->setSize(400, 300);
    canvas()->endEditBox();
    xdisplay::pump(30);
    ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zq");
    EXPECT_EQ(ac->getWidth(), 400);
    EXPECT_EQ(ac->getHeight(), 300);
}

TEST_F(AutoCompletion, ReturnEntersTheFilledInName) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    EXPECT_TRUE(ac->getActualText().isEmpty());
    type(ac, "zqal");
    ASSERT_EQ(ed().getText(), "zqalpha");
    t_jbox* b = canvas()->editBox;
    t_symbol* id = b->id;
    key(ac, juce::KeyPress(juce::KeyPress::returnKey));
    xdisplay::pump_until([&] { return canvas()->editor == nullptr; }, 2000);
    EXPECT_EQ(canvas()->completion, nullptr);
    t_jbox* made = jpatcher_getboxfromid(patcher, id);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(jbox_get_text(made)->s_name, "zqalpha");
}

TEST_F(AutoCompletion, TheCanvasGoingWhileABoxIsTypedTakesTheListWithIt) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zq");
    ASSERT_TRUE(ac->isOnDesktop());
    int windows = juce::Desktop::getInstance().getNumComponents();
    object_free(view);
    view = nullptr;
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windows - 1) << "the list's window went";
    xdisplay::pump(30);
}

TEST_F(AutoCompletion, AClickPutsTheNameInAndADoubleClickAlsoClosesTheList) {
    AutoCompletionComponent* ac = begin();
    ASSERT_NE(ac, nullptr);
    type(ac, "zq");
    juce::StringArray rows = ac->rowNames(AutoCompletionComponent::textSection());
    ASSERT_GE(rows.size(), 3);
    juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0, 0, 0, 0, 0, ac, ac,
                       juce::Time(), {}, juce::Time(), 1, false);
    ac->sectionItemClicked(AutoCompletionComponent::textSection(), 2, e);
    xdisplay::pump(30);
    EXPECT_EQ(ed().getText(), rows[2]);
    EXPECT_TRUE(ac->listBoxVisible());
    ac->sectionItemDoubleClicked(AutoCompletionComponent::textSection(), 1, e);
    xdisplay::pump(30);
    EXPECT_EQ(ed().getText(), rows[1]);
    EXPECT_FALSE(ac->listBoxVisible());
}

} // namespace
