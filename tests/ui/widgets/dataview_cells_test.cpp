// The check-box, slider and menu cells of the table view over a scripted client: what
// each shows, what a click, a drag or a menu choice writes back, and what must not write.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/dataview/kel_cells.h"
#include "ui/widgets/dataview/kel_textcell.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "prefs/kel_style.h"
#include "tests/ui/widgets/dataview_cells_fixture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace keltest {
// SetUp calls this after ui_root() and before any view or cell is made.
void toolkit();
}

namespace {

using namespace cellstest;

// What a shown menu held, and the answer the test gives in the person's place.
struct ShownItem {
    // The id a choice returns. Items are copied out because the tests look at them after the menu
    // is gone.
    int id;
    std::string text;
    bool separator, header, ticked, enabled;
};
std::vector<ShownItem> s_shown;
// Counts the menus shown, which lets a test prove that none was opened.
int s_shows = 0;
// The item id reported as chosen; 0 is what JUCE returns for a dismissed menu.
int s_answer = 0;
juce::Rectangle<int> s_target;
// Stands in for showing the menu: it records the items and the target area and returns s_answer at
// once, so no test waits for a person.
int answer(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
    ++s_shows;
    // Only the latest menu is kept.
    s_shown.clear();
    s_target = options.getTargetScreenArea();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& i = it.getItem();
        s_shown.push_back({i.itemID, i.text.toStdString(), i.isSeparator, i.isSectionHeader, i.isTicked, i.isEnabled});
    }
    return s_answer;
}
// Writes the menu in short form: "-" for a separator, "#" before a section header and "*" after a
// ticked item, so a ticked "high" reads "high*".
std::vector<std::string> shown() {
    std::vector<std::string> v;
    for (const ShownItem& i : s_shown)
        v.push_back(i.separator ? "-" : (i.header ? "#" : "") + i.text + (i.ticked ? "*" : ""));
    return v;
}

// Joins a scripted client to a real table view with one column for each cell kind and three rows.
// A test sets values, kinds and menu, makes a cell with cell(), acts on it and compares writes()
// with what the client should have received. The client points at these members, so what a test
// changes is seen at the next request.
struct CellsTest : ::testing::Test {
    std::map<std::string, std::vector<t_atom>> values;
    std::vector<std::string> log;
    std::map<std::string, std::pair<long, long>> kinds;
    std::vector<t_atom> menu;
    std::vector<t_atom> units;
    std::vector<long> fileTypes;
    CellClient* client = nullptr;
    t_jdataview* dv = nullptr;
    DataViewComponent* view = nullptr;
    std::vector<std::unique_ptr<juce::Component>> made;

    void SetUp() override {
        keltest::ui_root();
        keltest::toolkit();
        client = (CellClient*)object_alloc(cell_client_class());
        client->values = &values;
        client->log = &log;
        client->kinds = &kinds;
        client->menu = &menu;
        client->menuTick = -1;
        client->ownArray = false;
        client->units = &units;
        client->editable = 1;
        client->filter = nullptr;
        client->fileTypes = &fileTypes;
        // Far above the values the tests use, so nothing is clamped until a test lowers it.
        client->clamp = 1L << 40;
        dv = jdataview_new();
        jdataview_setclient(dv, (t_object*)client);
        jdataview_setcontext(dv, (t_object*)client);
        for (const char* n : {"check", "slider", "menu", "text"}) {
            t_jcolumn* c = jdataview_addcolumn(dv, gensym(n), nullptr);
            // The view sends "comp" to learn a cell's kind and flags, and "value" between "begin"
            // and "end" to store a change; the client logs the last three.
            jcolumn_setrowcomponentmsg(c, gensym("comp"));
            jcolumn_setvaluemsg(c, gensym("value"), gensym("begin"), gensym("end"));
        }
        // No flags to begin with. A test that wants some sets them before it calls cell(), since
        // they are read when the cell is made.
        kinds = {{"check", {DATAVIEW_CELL_CHECKBOX, 0}}, {"slider", {DATAVIEW_CELL_SLIDER, 0}},
                 {"menu", {DATAVIEW_CELL_MENU, 0}}, {"text", {DATAVIEW_CELL_TEXT, 0}}};
        // References 1 to 3, so the first row's values are stored under names that end in "/1".
        for (long i = 1; i <= 3; ++i) jdataview_addrow(dv, R(i));
        kel::dataview::installDataViewComponent();
        jdataview_patchervis(dv, nullptr, nullptr);
        // at(0) throws if no view was made, which ends the test here instead of in a null view
        // later.
        view = dynamic_cast<DataViewComponent*>(kel::dataview::views(dv).at(0));
        ASSERT_NE(view, nullptr);
        view->setBounds(0, 0, 300, 200);
        kel_popupmenu_setanswer(answer);
        // These two outlive a test, so they start again from zero each time.
        s_shows = 0;
        s_answer = 0;
    }
    void TearDown() override {
        kel_popupmenu_setanswer(nullptr);
        // Cells go first, while the view and the client still exist: a cell deleted during an edit
        // commits that edit through both.
        made.clear();
        object_free(dv);
        object_free(client);
    }
    int id(const char* n) { return (int)jcolumn_getid(jdataview_getnamedcolumn(dv, gensym(n))); }
    // A cell of row 1 as the view makes it, owned by the test.
    template <class T> T* cell(const char* column) {
        // Row 0 of the first section, which is R(1). The last argument is null, so there is no
        // earlier cell to reuse and a new one is made on each call.
        juce::Component* c = view->refreshComponentForSectionCell(jdataview_getnthsection(dv, 0), 0, id(column), false,
                                                                  nullptr);
        // Taken over before the cast, so a cell of an unexpected kind is still deleted.
        made.emplace_back(c);
        if (c) c->setBounds(0, 0, 120, 20);
        // Null if the factory made another kind of cell, which is what the tests assert on.
        return dynamic_cast<T*>(c);
    }
    std::vector<std::string> writes() {
        std::vector<std::string> v;
        for (const std::string& s : log)
            if (s.rfind("value", 0) == 0 || s.rfind("begin", 0) == 0 || s.rfind("end", 0) == 0) v.push_back(s);
        // Emptied on every call, so each check sees just what happened since the one before.
        log.clear();
        return v;
    }
    // Runs the message loop for 30 ms so that queued notifications and clicks arrive before the
    // test goes on.
    static void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }
};

// One made-up click at (5, 5) inside the component, with the same point and time for press and
// event, so it does not count as a drag.
juce::MouseEvent press(juce::Component* c, juce::ModifierKeys mods) {
    const juce::Point<float> at(5.0f, 5.0f);
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1, 0, 0, 0, 0, c, c, now, at,
                            now, 1, false);
}
void click(juce::Component* c) {
    c->mouseDown(press(c, juce::ModifierKeys::leftButtonModifier));
    // The release carries no modifiers, since the button is up by then.
    c->mouseUp(press(c, {}));
}

TEST_F(CellsTest, TheFactoryMakesTheCellOfEachKind) {
    EXPECT_NE(cell<CheckBoxCustomComponent>("check"), nullptr);
    EXPECT_NE(cell<SliderCustomComponent>("slider"), nullptr);
    EXPECT_NE(cell<MenuCustomComponent>("menu"), nullptr);
}

TEST_F(CellsTest, ACheckBoxShowsAnyNonZeroTickedAndStoresZeroThenOne) {
    values["check/1"] = {long_atom(5)};
    auto* c = cell<CheckBoxCustomComponent>("check");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->getToggle()->getToggleState());
    log.clear();
    click(c->getToggle());
    // The 5 becomes 0, and the next click stores 1: the earlier number is not brought back.
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin check/1", "value check/1 0", "end check/1"}));
    EXPECT_FALSE(c->getToggle()->getToggleState());
    click(c->getToggle());
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin check/1", "value check/1 1", "end check/1"}));
    // The click also selects the row.
    EXPECT_TRUE(view->getListBox()->isRowSelectedInSection(jdataview_getnthsection(dv, 0), 0));
}

TEST_F(CellsTest, HoveringACheckBoxWritesNothingAndReturnFlipsIt) {
    values["check/1"] = {long_atom(0)};
    auto* c = cell<CheckBoxCustomComponent>("check");
    ASSERT_NE(c, nullptr);
    log.clear();
    // Passes through the hover state and back without a click, which must not reach the client.
    c->getToggle()->setState(juce::Button::buttonOver);
    c->getToggle()->setState(juce::Button::buttonNormal);
    EXPECT_TRUE(writes().empty());
    // True means the cell used the key itself.
    EXPECT_TRUE(c->returnKeyPressed());
    flush();  // the toolkit delivers a triggered click on the next turn
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin check/1", "value check/1 1", "end check/1"}));
}

TEST_F(CellsTest, SliderFlagsValuesAndARefreshThatWritesNothingBack) {
    struct Case {
        long flags;
        double value;
        bool textBox;
        double min, max;
    } cases[] = {
        {0x2, 0.25, true, 0, 1},    // the unit range
        {0x1, 3.0, false, 0, 10},   // no text box; the toolkit's own range
        {0x3, 0.5, false, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        kinds["slider"] = {DATAVIEW_CELL_SLIDER, k.flags};
        values["slider/1"] = {float_atom(k.value)};
        auto* c = cell<SliderCustomComponent>("slider");
        ASSERT_NE(c, nullptr);
        juce::Slider* s = c->getSlider();
        // The two flags work separately: 0x1 takes the text box away and 0x2 sets the range 0 to
        // 1; 0x3 does both.
        EXPECT_EQ(s->getTextBoxPosition() != juce::Slider::NoTextBox, k.textBox);
        EXPECT_DOUBLE_EQ(s->getMinimum(), k.min);
        EXPECT_DOUBLE_EQ(s->getMaximum(), k.max);
        EXPECT_DOUBLE_EQ(s->getValue(), k.value);
        // An interval of 0 means the slider does not snap to steps.
        EXPECT_DOUBLE_EQ(s->getInterval(), 0.0);
        log.clear();
        // Each step of a drag is written at once, without a change bracket.
        s->setValue(k.value / 2, juce::sendNotificationSync);
        s->setValue(k.value / 4, juce::sendNotificationSync);
        const std::vector<std::string> w = writes();
        // Two changes give exactly two entries, so there is no room for a begin or an end.
        ASSERT_EQ(w.size(), 2u);
        // Only the start is compared, because the logged number is cut to five characters.
        EXPECT_EQ(w[0].rfind("value slider/1 ", 0), 0u);
        // The client changes the value; the refresh shows it and never writes it back.
        values["slider/1"] = {float_atom(k.value)};
        c->setState();
        // A notification sent later would arrive only now; without this wait a write-back could be
        // missed.
        flush();
        EXPECT_DOUBLE_EQ(s->getValue(), k.value);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(CellsTest, AClientMenuShowsItsEntriesAndStoresTheChoice) {
    values["menu/1"] = {sym_atom("high")};
    menu = {sym_atom("low"), sym_atom("-"), sym_atom("high")};
    // Counts from 0 with the separator included, so 2 is "high".
    client->menuTick = 2;
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->shownText(), "high");
    // Item ids are the entry's index plus one: 1 picks "low".
    s_answer = 1;
    log.clear();
    c->popupMenu();
    EXPECT_EQ(shown(), (std::vector<std::string>{"low", "-", "high*"}));
    // The ticked row is laid over the cell: the target sits above the cell's top.
    EXPECT_LT(s_target.getY(), c->getScreenY());
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 low", "end menu/1"}));
    // The view's mark for an open menu must be cleared once the choice is made.
    EXPECT_FALSE(view->isMenuShowing());
    // No tick: the menu opens below the cell.
    client->menuTick = -1;
    s_answer = 0;
    c->popupMenu();
    EXPECT_EQ(s_target.getY(), c->getScreenBounds().getBottom());
    EXPECT_TRUE(writes().empty());  // dismissed: nothing changes
}

TEST_F(CellsTest, AMenuOfOneEntryOrNoneOpensNothing) {
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    // Neither an empty menu nor one with a single entry gives anything to choose between.
    for (size_t n : {0u, 1u}) {
        menu.assign(n, sym_atom("only"));
        c->popupMenu();
    }
    EXPECT_EQ(s_shows, 0);
}

TEST_F(CellsTest, AClientMenuLongerThanTheRoomIsCut) {
    // Needed for this test: without an array of its own the client returns early when the menu
    // exceeds the room it is offered.
    client->ownArray = true;
    for (long i = 0; i < 600; ++i) menu.push_back(long_atom(i));
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    // Id 512 is entry 511, the last one that fits; entries 512 to 599 are dropped.
    s_answer = 512;
    c->popupMenu();
    ASSERT_EQ(s_shown.size(), (size_t)MenuCustomComponent::maxEntries);
    EXPECT_EQ(s_shown.back().text, "511");
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 511", "end menu/1"}));
}

TEST_F(CellsTest, IndexModeShowsTheIndexedEntryAndStoresTheIndex) {
    // In this mode the stored value is an index into the menu, not the entry's text.
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x1};
    for (const char* e : {"a", "b", "c", "d", "e"}) menu.push_back(sym_atom(e));
    struct Case {
        long value;
        std::string text;
    } cases[] = {{3, "d"}, {0, "a"}, {7, ""}, {-1, ""}};
    // 3 shows "d", the fourth entry; 7 and -1 lie outside the five entries and show nothing.
    for (const Case& k : cases) {
        values["menu/1"] = {long_atom(k.value)};
        auto* c = cell<MenuCustomComponent>("menu");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->shownText().toStdString(), k.text) << k.value;
    }
    values["menu/1"] = {long_atom(3)};
    auto* c = cell<MenuCustomComponent>("menu");
    s_answer = 1;
    log.clear();
    c->popupMenu();
    // Id 1 is the first entry, so index 0 is stored rather than "a".
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 0", "end menu/1"}));
    EXPECT_EQ(c->index, 0);  // refreshed after the choice
}

TEST_F(CellsTest, AFontMenuListsRecentFontsAndOffersTheFavourite) {
    ASSERT_NE(fontpanel_getinstance(), nullptr);
    t_symbol* font = gensym("Celltest Sans");
    // The favourites are shared by the whole process, so they are emptied before the test and
    // again at its end.
    dictionary_clear(fontpanel_getfavorites());
    // 0x2 turns the menu cell into a font menu, and the client's own entries play no part.
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x2};
    values["menu/1"] = {sym_atom(font->s_name)};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    // The id of the "Add ... to Favorites" item, as the check on the last item confirms.
    s_answer = 2000;
    log.clear();
    c->popupMenu();
    const std::vector<std::string> items = shown();
    // The fixed items, one recent font and the offer at the end make five; the index size() - 2
    // below relies on this.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[0], "Show Fonts");
    EXPECT_EQ(items[1], "-");
    EXPECT_EQ(items[2], "#Recently Used:");
    // The font in the cell is among the recent ones and ticked.
    EXPECT_NE(std::find(items.begin(), items.end(), "Celltest Sans*"), items.end());
    EXPECT_EQ(items.back(), "Add Celltest Sans to Favorites");
    EXPECT_NE(items[items.size() - 2], "-");  // no favourites section, no separator
    EXPECT_EQ(s_shown.back().id, 2000);
    // Adding the favourite stores no value.
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "end menu/1"}));
    EXPECT_EQ(dictionary_hasentry(fontpanel_getfavorites(), font), 1);
    // Now a favourite: listed in its section, and not offered again.
    s_answer = 1000;
    c->popupMenu();
    const std::vector<std::string> again = shown();
    EXPECT_NE(std::find(again.begin(), again.end(), "#Favorites:"), again.end());
    EXPECT_EQ(std::count(again.begin(), again.end(), "Add Celltest Sans to Favorites"), 0);
    ASSERT_EQ(c->favoriteFonts.size(), 1u);
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 Celltest Sans", "end menu/1"}));
    dictionary_clear(fontpanel_getfavorites());
}

TEST_F(CellsTest, AFontMenuWithClearShiftsTheRecentIdsAndClearStoresNothingButEmpty) {
    ASSERT_NE(fontpanel_getinstance(), nullptr);
    // 0x2 makes it a font menu; the other two bits together disable "Show Fonts" and add "Clear".
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x2 | 0x20 | 0x10};
    values["menu/1"] = {sym_atom("Celltest Mono")};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    // "Clear" has id 2, which moves the first recent font to id 3.
    s_answer = 2;
    log.clear();
    c->popupMenu();
    ASSERT_GE(s_shown.size(), 5u);
    EXPECT_FALSE(s_shown[0].enabled);  // "Show Fonts" disabled
    EXPECT_EQ(s_shown[1].text, "Clear");
    // Position 4 comes after "Show Fonts", "Clear", a separator and the section header.
    EXPECT_EQ(s_shown[4].id, 3);  // the first recent font
    // The entry ends in a space because an empty symbol was stored.
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 ", "end menu/1"}));
    // A recent font chosen by its id.
    s_answer = 3;
    c->popupMenu();
    ASSERT_FALSE(c->recentFonts.empty());
    // Read from the cell instead of written out, since the list of recent fonts depends on what
    // was used earlier.
    const std::string first = c->recentFonts[0]->s_name;
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 " + first, "end menu/1"}));
}

TEST_F(CellsTest, AStyleMenuComesFromTheStyleLibraryAndItsChoiceIsStored) {
    style_initclass();
    // Emptied so that only the two factory styles stored next appear in the menu.
    hashtab_clear(style_gethashtab(nullptr, 0));
    for (const char* n : {"zinc", "amber"}) hashtab_store(style_getfactorytab(0), gensym(n), (t_object*)style_new(gensym(n)));
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x40};
    values["menu/1"] = {sym_atom("zinc")};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    s_answer = 6000;  // the first factory style, amber
    log.clear();
    c->popupMenu();
    // "zinc" was stored first but "amber" is listed first, so the menu sorts the names.
    EXPECT_EQ(shown(), (std::vector<std::string>{"No Style", "-", "#Factory Styles:", "amber", "zinc*"}));
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 amber", "end menu/1"}));
    // "No Style" stores an empty symbol.
    s_answer = 1;  // "No Style"
    c->popupMenu();
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 ", "end menu/1"}));
    // The factory table is shared too, so the two test styles must not stay in it for later tests.
    hashtab_clear(style_getfactorytab(0));
}

TEST_F(CellsTest, ADisabledMenuCellOpensNothing) {
    menu = {sym_atom("a"), sym_atom("b")};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    c->setEnabled(false);
    click(c);
    EXPECT_EQ(s_shows, 0);
    // The same click on the same cell now opens the menu, so it was the disabled state that
    // stopped it before.
    c->setEnabled(true);
    click(c);
    EXPECT_EQ(s_shows, 1);
}

// ---- the boxy label and the text cell ----

TEST(BoxyLabelEdges, TheIncrementFollowsTheDigitUnderThePress) {
    const juce::Font f(14.0f);
    auto at = [&](const juce::String& text, int index) {  // x in the middle of a character
        // The width of the text before the character plus half the character's own width, which
        // puts the press clear of both its neighbours.
        return (int)(f.getStringWidthFloat(text.substring(0, index)) + f.getStringWidthFloat(text.substring(index, index + 1)) / 2);
    };
    const juce::String t = "12.345";
    struct Case {
        juce::String text;
        int x;
        double increment;
    } cases[] = {
        {t, at(t, 4), 0.05},        // the digit 4, two places right of the point
        {t, at(t, 3), 0.1},         // the first place
        {t, at(t, 0), 1},           // left of the point
        {t, at(t, 2), 0.1},         // the point itself
        {t, 10000, 0.01},           // right of the last digit
        {"12", at("12", 0), 0.01},  // no point
        {"12", 10000, 0.01},
    };
    // The third argument is the x at which the text starts, 0 for these cases.
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(BoxyLabel::determineIncrement(k.text, f, 0, k.x), k.increment) << k.text << " at " << k.x;
    // A press left of where the text starts.
    EXPECT_DOUBLE_EQ(BoxyLabel::determineIncrement(t, f, 6, 3), 1);
}

TEST(BoxyLabelEdges, DisallowedCharactersAreRemovedAndTheCaptionFontFollowsTheHeight) {
    juce::TextEditor ed;
    BoxyLabel::DisallowedCharactersInputFilter abc("abc");
    // The filter names the characters to remove, not the ones to keep.
    EXPECT_EQ(abc.filterNewText(ed, "a1b2"), "12");
    BoxyLabel::DisallowedCharactersInputFilter none("");
    // An empty set removes nothing.
    EXPECT_EQ(none.filterNewText(ed, "a1b2"), "a1b2");
    BoxyCaptionkey key("edit", {});
    BoxyCaptionkey::BoxyCaptionkeyLookAndFeel look;
    struct Case {
        int height;
        float font;
    } cases[] = {{30, 15.0f}, {20, 12.0f}, {40, 15.0f}};
    // The caption stops growing at 15: heights 30 and 40 both give it, while 20 gives 12.
    for (const Case& k : cases) {
        const juce::Font f = look.getTextButtonFont(key, k.height);
        EXPECT_FLOAT_EQ(f.getHeight(), k.font) << k.height;
        EXPECT_TRUE(f.isBold());
    }
}

// Adds a text cell with chosen flags and mouse events placed by screen position.
struct TextCellTest : CellsTest {
    LabelCustomComponent* text(long flags) {
        // Set before cell(), because the flags are read when the cell is made; a cell made earlier
        // keeps the layout it has.
        kinds["text"] = {DATAVIEW_CELL_TEXT, flags};
        auto* c = cell<LabelCustomComponent>("text");
        // Wider than the common 120 so that an icon, a button and the label fit side by side.
        if (c) c->setBounds(0, 0, 200, 20);
        return c;
    }
    static juce::MouseEvent at(juce::Component* c, juce::Point<int> screen, bool down) {
        // Drags are described in screen points, so the distance moved does not depend on where the
        // label lies.
        const juce::Point<float> local = c->getLocalPoint(nullptr, screen).toFloat();
        const juce::Time now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local,
                                down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(), 1, 0, 0, 0, 0, c,
                                c, now, local, now, 1, false);
    }
};

TEST_F(TextCellTest, ButtonCaptionsWidthsAndLayout) {
    // Not empty, which is why flag 0x10000 reads "clear" here; with no text the caption is "set".
    values["text/1"] = {sym_atom("x")};
    struct Case {
        long flags;
        const char* caption;  // "" for no button
        int buttonWidth, labelX, buttonX;
    } cases[] = {
        {0x8 | 0x10, "choose", 60, 60, 0},
        {0x8 | 0x10000, "clear", 60, 60, 0},  // text present
        {0x8 | 0x20 | 0x40, "view", 40, 40, 0},
        {0x8 | 0x40, "edit", 40, 40, 0},
        {0x8 | 0x20000, "scan", 40, 40, 0},
        {0x4, "", 0, 20, 0},
        {0x4 | 0x8 | 0x10, "choose", 60, 80, 20},  // icon and button both laid out
        {0x8000, "", 0, 0, 0},
        {0x800, "", 0, 10, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        LabelCustomComponent* c = text(k.flags);
        ASSERT_NE(c, nullptr);
        // The label starts after what precedes it: an icon takes 20 and a button 40 or 60, so icon
        // and "choose" together put it at 20 + 60 = 80.
        EXPECT_EQ(c->getLabel()->getX(), k.labelX);
        // No caption in the table means the cell must not have a button at all.
        if (!*k.caption) {
            EXPECT_EQ(c->getButton(), nullptr);
            continue;
        }
        ASSERT_NE(c->getButton(), nullptr);
        EXPECT_EQ(c->getButton()->getButtonText(), k.caption);
        EXPECT_EQ(c->getButton()->getWidth(), k.buttonWidth);
        EXPECT_EQ(c->getButton()->getX(), k.buttonX);
    }
}

TEST_F(TextCellTest, TypingStoresThroughTheFlagsAndATypedUnitKeepsItsUnit) {
    struct Case {
        long flags;
        const char* typed;
        std::string stored;
    } cases[] = {
        {0, "1 2 three", "value text/1 1 2 three"},
        {0x1, "1 2 three", "value text/1 1 2 three"},  // one symbol, which prints the same
        {0x8000, "880", "value text/1 880 Hz"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        // Set again for each case, since the one before has overwritten it.
        values["text/1"] = {long_atom(440), sym_atom("Hz")};
        LabelCustomComponent* c = text(k.flags);
        ASSERT_NE(c, nullptr);
        if (k.flags & 0x8000) {
            // With 0x8000 the label shows the number alone; the unit stays in the stored value and
            // is added again on commit, so 880 becomes "880 Hz".
            EXPECT_EQ(c->getLabel()->getText(), "440");
        }
        log.clear();
        c->getLabel()->setText(k.typed, juce::dontSendNotification);
        // The text was set without a notification, so this direct call is the only commit and the
        // log holds one bracket.
        c->labelTextChanged(c->getLabel());
        EXPECT_EQ(writes(), (std::vector<std::string>{"begin text/1", k.stored, "end text/1"}));
    }
    // A single symbol and a parsed list differ in what the client receives.
    values["text/1"] = {sym_atom("")};
    LabelCustomComponent* c = text(0x1);
    c->getLabel()->setText("a b", juce::dontSendNotification);
    c->labelTextChanged(c->getLabel());
    // Under 0x1 the whole text becomes one symbol, spaces included; parsed as a list it would be
    // two atoms.
    ASSERT_EQ(values["text/1"].size(), 1u);
    EXPECT_STREQ(atom_getsym(&values["text/1"][0])->s_name, "a b");
}

TEST_F(TextCellTest, TheUnitMenuStoresTheNumberWithTheChosenUnit) {
    values["text/1"] = {long_atom(440), sym_atom("Hz")};
    units = {sym_atom("Hz"), sym_atom("kHz"), sym_atom("ms")};
    LabelCustomComponent* c = text(0x8000);
    ASSERT_NE(c, nullptr);
    // The second unit, "kHz".
    s_answer = 2;
    log.clear();
    // The press goes to the cell itself and not to the label, which would start an edit or a drag.
    c->mouseDown(press(c, juce::ModifierKeys::leftButtonModifier));
    // The tick follows the unit in the stored value, not menuTick, which is still -1.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Hz*", "kHz", "ms"}));
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin text/1", "value text/1 440 kHz", "end text/1"}));
}

TEST_F(TextCellTest, AChoiceMenuEndsWithOtherWhichOpensTheEditor) {
    values["text/1"] = {sym_atom("b")};
    menu = {sym_atom("a"), sym_atom("b"), sym_atom("c")};
    LabelCustomComponent* c = text(0x800);
    ASSERT_NE(c, nullptr);
    // One more than the three entries: the added "Other..." item.
    s_answer = 4;
    c->mouseDown(press(c, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c", "Other...*"}));
    EXPECT_TRUE(c->getLabel()->isBeingEdited());
    // True discards the text in the editor, so this edit stores nothing.
    c->getLabel()->hideEditor(true);
    // A choice replaces the last value.
    s_answer = 3;
    log.clear();
    c->mouseDown(press(c, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin text/1", "value text/1 c", "end text/1"}));
    // With no values there is nothing to replace.
    values.erase("text/1");
    log.clear();
    c->mouseDown(press(c, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(writes().empty());
}

TEST_F(TextCellTest, DoubleClickReturnAndTheEditedCell) {
    values["text/1"] = {sym_atom("x")};
    LabelCustomComponent* c = text(0x400);
    ASSERT_NE(c, nullptr);
    BoxyLabel* l = c->getLabel();
    l->mouseDoubleClick(press(l, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(l->isBeingEdited());  // 0x400: no editing on double-click
    // The flag stops only the double-click; Return still opens the editor.
    EXPECT_TRUE(c->returnKeyPressed());
    EXPECT_TRUE(l->isBeingEdited());
    // The view keeps track of the cell being edited, and -1 means there is none.
    EXPECT_EQ(view->editedCell.columnId, id("text"));
    EXPECT_FALSE(c->returnKeyPressed());  // Return while editing goes on to the editor
    l->hideEditor(true);
    EXPECT_EQ(view->editedCell.columnId, -1);
    // Double-click edits without the flag, unless the client says the cell cannot be edited.
    LabelCustomComponent* d = text(0);
    d->getLabel()->mouseDoubleClick(press(d->getLabel(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE(d->getLabel()->isBeingEdited());
    d->getLabel()->hideEditor(true);
    // Changed after the cell was made, and it still counts: the client is asked when the edit
    // starts.
    client->editable = 0;
    d->getLabel()->mouseDoubleClick(press(d->getLabel(), juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE(d->getLabel()->isBeingEdited());
}

TEST_F(TextCellTest, TheEditorRefusesTheFilteredCharactersAndADeletedCellCommitsItsEdit) {
    values["text/1"] = {sym_atom("x")};
    client->filter = gensym("abc");
    // 0x2000 asks the client for its filter; 0x1 stores the typed text as one symbol.
    LabelCustomComponent* c = text(0x2000 | 0x1);
    ASSERT_NE(c, nullptr);
    c->getLabel()->showEditor();
    juce::TextEditor* ed = c->getLabel()->getCurrentTextEditor();
    ASSERT_NE(ed, nullptr);
    // Removes the "x" first, so that the result holds only what was inserted.
    ed->setText("");
    ed->insertTextAtCaret("a1b2");
    EXPECT_EQ(ed->getText(), "12");
    log.clear();
    // Deleting the cell must commit the open edit and not lose it.
    made.clear();  // the cell goes with its editor open
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin text/1", "value text/1 12", "end text/1"}));
    // The view must also forget the deleted cell, or it would go on naming a cell that no longer
    // exists.
    EXPECT_EQ(view->editedCell.columnId, -1);
}

// The dialog layer's answer for the test: a file in the test's folder, or a cancel.
std::string s_dialogFile;
// The folder as a path number, which goes with the file name: the dialog answers with the two
// separately.
short s_dialogPath = 0;
long dialog_answer(const t_kel_dialog_request*, char* name, short* path, t_fourcc*) {
    // A nonzero return is a cancel and 0 a choice. An empty name therefore plays the person who
    // cancels.
    if (s_dialogFile.empty()) return 1;
    std::snprintf(name, MAX_FILENAME_CHARS, "%s", s_dialogFile.c_str());
    *path = s_dialogPath;
    return 0;
}

TEST_F(TextCellTest, ChooseSetAndClearThroughTheDialogLayer) {
    const juce::File dir = juce::File::createTempFile("textcell");
    // createTempFile() only picks an unused name; the folder itself is made here.
    ASSERT_TRUE(dir.createDirectory());
    ASSERT_TRUE(dir.getChildFile("tone.wav").replaceWithText("x"));
    s_dialogPath = path_new_fromposix(dir.getFullPathName().toRawUTF8());
    const std::string full = dir.getChildFile("tone.wav").getFullPathName().toStdString();
    // Kept so that the earlier hook can be put back at the end of the test.
    t_kel_dialog_fn old = fileutils_setdialoghook(dialog_answer);
    values["text/1"] = {sym_atom("")};
    // A cancelled dialog changes nothing.
    s_dialogFile.clear();
    LabelCustomComponent* c = text(0x8 | 0x10000 | 0x1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getButton()->getButtonText(), "set");
    log.clear();
    c->buttonClicked(c->getButton());
    // Not even an empty begin and end pair may be logged.
    EXPECT_TRUE(writes().empty());
    // A chosen file outside the search path is stored by its full path; the button then clears.
    s_dialogFile = "tone.wav";
    c->buttonClicked(c->getButton());
    const std::vector<std::string> w = writes();
    ASSERT_EQ(w.size(), 3u);
    // The file and folder names are looked for separately, because the exact form of the full path
    // is left to the path library.
    EXPECT_NE(w[1].find("tone.wav"), std::string::npos);
    EXPECT_NE(w[1].find(dir.getFileName().toStdString()), std::string::npos);
    // Reads the value again; the caption depends on whether the cell now has text.
    c->setState();
    EXPECT_EQ(c->getButton()->getButtonText(), "clear");
    c->buttonClicked(c->getButton());
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin text/1", "value text/1 ", "end text/1"}));
    c->setState();
    EXPECT_EQ(c->getButton()->getButtonText(), "set");
    // "view" does nothing; "scan" reports it is scanning.
    LabelCustomComponent* v = text(0x8 | 0x20 | 0x40);
    log.clear();
    v->buttonClicked(v->getButton());
    EXPECT_TRUE(writes().empty());
    LabelCustomComponent* s = text(0x8 | 0x20000 | 0x1);
    s->buttonClicked(s->getButton());
    // The scan button stores its notice as the cell's value, in the same bracket as any other
    // change.
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin text/1", "value text/1 scanning...", "end text/1"}));
    fileutils_setdialoghook(old);
    dir.deleteRecursively();
    (void)full;
}

TEST_F(TextCellTest, AnIntegerDragAddsOnePerPixelHoldsAtTheClampAndEndsWhereItBegan) {
    values["text/1"] = {long_atom(10)};
    // The limit sits in the client, so the label learns of it only by what the client keeps.
    client->clamp = 15;
    LabelCustomComponent* c = text(0x200);
    ASSERT_NE(c, nullptr);
    BoxyLabel* l = c->getLabel();
    const juce::Point<int> start(100, 300);
    log.clear();
    l->mouseDown(at(l, start, true));
    EXPECT_TRUE(l->isDragging());
    // Screen y grows downwards, so subtracting moves the pointer up. Ten steps from 10 would reach
    // 20, but the client holds the value at 15.
    for (int i = 1; i <= 10; ++i) l->mouseDrag(at(l, start - juce::Point<int>(0, i), true));
    EXPECT_EQ(atom_getlong(&values["text/1"][0]), 15);  // held at the clamp
    l->mouseDrag(at(l, start - juce::Point<int>(0, 9), true));
    // One pixel back gives 15 - 1 = 14. Counted from the start of the drag it would be 10 + 9 =
    // 19, which the clamp would still hold at 15.
    EXPECT_EQ(atom_getlong(&values["text/1"][0]), 14);  // and lowered at once
    l->mouseUp(at(l, start - juce::Point<int>(0, 9), false));
    EXPECT_FALSE(l->isDragging());
    const std::vector<std::string> w = writes();
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w.front(), "begin text/1");
    EXPECT_EQ(w.back(), "end text/1");
    // One bracket encloses the whole drag, however many values it writes.
    EXPECT_EQ(std::count(w.begin(), w.end(), "begin text/1"), 1);
    // The first step passes through 11 and is not written twice.
    EXPECT_EQ(std::count(w.begin(), w.end(), "value text/1 11"), 1);
}

TEST_F(TextCellTest, ADisabledOrUneditableLabelNeitherDragsNorEdits) {
    values["text/1"] = {long_atom(10)};
    // The first round disables the label, the second leaves it enabled while the client says the
    // cell cannot be edited.
    for (int way = 0; way < 2; ++way) {
        LabelCustomComponent* c = text(0x200);
        ASSERT_NE(c, nullptr);
        if (way == 0) c->getLabel()->setEnabled(false);
        client->editable = way == 0 ? 1 : 0;
        log.clear();
        c->getLabel()->mouseDown(at(c->getLabel(), {100, 300}, true));
        EXPECT_FALSE(c->getLabel()->isDragging());
        // Asking for the editor directly is refused as well, not just the mouse.
        c->getLabel()->showEditor();
        EXPECT_FALSE(c->getLabel()->isBeingEdited());
        // The release after a refused press must not log an "end" that has no "begin".
        c->getLabel()->mouseUp(at(c->getLabel(), {100, 300}, false));
        EXPECT_TRUE(writes().empty());
    }
}

} // namespace
#endif
