// The check-box, slider and menu cells of the table view over a scripted client: what
// each shows, what a click, a drag or a menu choice writes back, and what must not write.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "ui/widgets/dataview/kel_cells.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "prefs/kel_style.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/inspector/kel_inspector.h"
#include "ui/widgets/dataview/kel_dataview.h"
#include "ui/widgets/interaction/kel_popupmenu.h"

namespace keltest {
void toolkit();
}

namespace {

void* R(long i) { return (void*)(intptr_t)i; }

// Values by column and row; every write and change bracket is logged.
struct CellClient {
    t_object ob;
    std::map<std::string, std::vector<t_atom>>* values;
    std::vector<std::string>* log;
    std::map<std::string, std::pair<long, long>>* kinds;  // column: kind, flags
    std::vector<t_atom>* menu;
    long menuTick;
    bool ownArray;  // answer the menu in an array of its own
};

std::string key(t_symbol* col, void* row) { return std::string(col->s_name) + "/" + std::to_string((long)(intptr_t)row); }

std::string text_of(long ac, const t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; ++i) {
        if (i) s += " ";
        if (av[i].a_type == A_SYM) s += atom_getsym(av + i)->s_name;
        else if (av[i].a_type == A_LONG) s += std::to_string(atom_getlong(av + i));
        else s += std::to_string(atom_getfloat(av + i)).substr(0, 5);
    }
    return s;
}

void* cc_getvalue(CellClient* x, t_symbol* col, void* row, long* ac, t_atom* av) {
    auto it = x->values->find(key(col, row));
    if (it == x->values->end()) {
        *ac = 0;
        return nullptr;
    }
    const long n = std::min(*ac, (long)it->second.size());
    for (long i = 0; i < n; ++i) av[i] = it->second[(size_t)i];
    *ac = n;
    return nullptr;
}
void* cc_value(CellClient* x, t_symbol* col, void* row, long ac, t_atom* av) {
    x->log->push_back("value " + key(col, row) + " " + text_of(ac, av));
    (*x->values)[key(col, row)] = std::vector<t_atom>(av, av + ac);
    return nullptr;
}
void* cc_begin(CellClient* x, t_symbol* col, void* row) { return x->log->push_back("begin " + key(col, row)), nullptr; }
void* cc_end(CellClient* x, t_symbol* col, void* row) { return x->log->push_back("end " + key(col, row)), nullptr; }
void* cc_comp(CellClient* x, t_symbol* col, void*, long* kind, long* flags, void**) {
    auto it = x->kinds->find(col->s_name);
    *kind = it == x->kinds->end() ? 0 : it->second.first;
    *flags = it == x->kinds->end() ? 0 : it->second.second;
    return nullptr;
}
void* cc_menu(CellClient* x, t_symbol*, void*, long* ac, t_atom** av, char**, long* current) {
    const long n = (long)x->menu->size();
    if (x->ownArray) {
        *av = (t_atom*)sysmem_newptr(n * (long)sizeof(t_atom));
    } else if (n > *ac) {
        return nullptr;  // a well-behaved client never overruns the room it is given
    }
    for (long i = 0; i < n; ++i) (*av)[i] = (*x->menu)[(size_t)i];
    *ac = n;
    *current = x->menuTick;
    return nullptr;
}

t_class* cell_client_class() {
    static t_class* c = [] {
        t_class* k = class_new("dvcells_test_client", nullptr, nullptr, (long)sizeof(CellClient), nullptr, 0);
        class_addmethod(k, (method)(void (*)(void))cc_getvalue, "getcellvalue", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_value, "value", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_begin, "begin", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_end, "end", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_comp, "comp", A_CANT, 0);
        class_addmethod(k, (method)(void (*)(void))cc_menu, "getcellmenu", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

t_atom sym_atom(const char* s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom long_atom(long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom float_atom(double v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

// What a shown menu held, and the answer the test gives in the person's place.
struct ShownItem {
    int id;
    std::string text;
    bool separator, header, ticked, enabled;
};
std::vector<ShownItem> s_shown;
int s_shows = 0;
int s_answer = 0;
juce::Rectangle<int> s_target;
int answer(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) {
    ++s_shows;
    s_shown.clear();
    s_target = options.getTargetScreenArea();
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& i = it.getItem();
        s_shown.push_back({i.itemID, i.text.toStdString(), i.isSeparator, i.isSectionHeader, i.isTicked, i.isEnabled});
    }
    return s_answer;
}
std::vector<std::string> shown() {
    std::vector<std::string> v;
    for (const ShownItem& i : s_shown)
        v.push_back(i.separator ? "-" : (i.header ? "#" : "") + i.text + (i.ticked ? "*" : ""));
    return v;
}

struct CellsTest : ::testing::Test {
    std::map<std::string, std::vector<t_atom>> values;
    std::vector<std::string> log;
    std::map<std::string, std::pair<long, long>> kinds;
    std::vector<t_atom> menu;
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
        dv = jdataview_new();
        jdataview_setclient(dv, (t_object*)client);
        jdataview_setcontext(dv, (t_object*)client);
        for (const char* n : {"check", "slider", "menu"}) {
            t_jcolumn* c = jdataview_addcolumn(dv, gensym(n), nullptr);
            jcolumn_setrowcomponentmsg(c, gensym("comp"));
            jcolumn_setvaluemsg(c, gensym("value"), gensym("begin"), gensym("end"));
        }
        kinds = {{"check", {DATAVIEW_CELL_CHECKBOX, 0}}, {"slider", {DATAVIEW_CELL_SLIDER, 0}},
                 {"menu", {DATAVIEW_CELL_MENU, 0}}};
        for (long i = 1; i <= 3; ++i) jdataview_addrow(dv, R(i));
        kel::dataview::installDataViewComponent();
        jdataview_patchervis(dv, nullptr, nullptr);
        view = dynamic_cast<DataViewComponent*>(kel::dataview::views(dv).at(0));
        ASSERT_NE(view, nullptr);
        view->setBounds(0, 0, 300, 200);
        kel_popupmenu_setanswer(answer);
        s_shows = 0;
        s_answer = 0;
    }
    void TearDown() override {
        kel_popupmenu_setanswer(nullptr);
        made.clear();
        object_free(dv);
        object_free(client);
    }
    int id(const char* n) { return (int)jcolumn_getid(jdataview_getnamedcolumn(dv, gensym(n))); }
    // A cell of row 1 as the view makes it, owned by the test.
    template <class T> T* cell(const char* column) {
        juce::Component* c = view->refreshComponentForSectionCell(jdataview_getnthsection(dv, 0), 0, id(column), false,
                                                                  nullptr);
        made.emplace_back(c);
        if (c) c->setBounds(0, 0, 120, 20);
        return dynamic_cast<T*>(c);
    }
    std::vector<std::string> writes() {
        std::vector<std::string> v;
        for (const std::string& s : log)
            if (s.rfind("value", 0) == 0 || s.rfind("begin", 0) == 0 || s.rfind("end", 0) == 0) v.push_back(s);
        log.clear();
        return v;
    }
    static void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }
};

juce::MouseEvent press(juce::Component* c, juce::ModifierKeys mods) {
    const juce::Point<float> at(5.0f, 5.0f);
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1, 0, 0, 0, 0, c, c, now, at,
                            now, 1, false);
}
void click(juce::Component* c) {
    c->mouseDown(press(c, juce::ModifierKeys::leftButtonModifier));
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
    c->getToggle()->setState(juce::Button::buttonOver);
    c->getToggle()->setState(juce::Button::buttonNormal);
    EXPECT_TRUE(writes().empty());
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
        EXPECT_EQ(s->getTextBoxPosition() != juce::Slider::NoTextBox, k.textBox);
        EXPECT_DOUBLE_EQ(s->getMinimum(), k.min);
        EXPECT_DOUBLE_EQ(s->getMaximum(), k.max);
        EXPECT_DOUBLE_EQ(s->getValue(), k.value);
        EXPECT_DOUBLE_EQ(s->getInterval(), 0.0);
        log.clear();
        // Each step of a drag is written at once, without a change bracket.
        s->setValue(k.value / 2, juce::sendNotificationSync);
        s->setValue(k.value / 4, juce::sendNotificationSync);
        const std::vector<std::string> w = writes();
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0].rfind("value slider/1 ", 0), 0u);
        // The client changes the value; the refresh shows it and never writes it back.
        values["slider/1"] = {float_atom(k.value)};
        c->setState();
        flush();
        EXPECT_DOUBLE_EQ(s->getValue(), k.value);
        EXPECT_TRUE(writes().empty());
    }
}

TEST_F(CellsTest, AClientMenuShowsItsEntriesAndStoresTheChoice) {
    values["menu/1"] = {sym_atom("high")};
    menu = {sym_atom("low"), sym_atom("-"), sym_atom("high")};
    client->menuTick = 2;
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->shownText(), "high");
    s_answer = 1;
    log.clear();
    c->popupMenu();
    EXPECT_EQ(shown(), (std::vector<std::string>{"low", "-", "high*"}));
    // The ticked row is laid over the cell: the target sits above the cell's top.
    EXPECT_LT(s_target.getY(), c->getScreenY());
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 low", "end menu/1"}));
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
    for (size_t n : {0u, 1u}) {
        menu.assign(n, sym_atom("only"));
        c->popupMenu();
    }
    EXPECT_EQ(s_shows, 0);
}

TEST_F(CellsTest, AClientMenuLongerThanTheRoomIsCut) {
    client->ownArray = true;
    for (long i = 0; i < 600; ++i) menu.push_back(long_atom(i));
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    s_answer = 512;
    c->popupMenu();
    ASSERT_EQ(s_shown.size(), (size_t)MenuCustomComponent::maxEntries);
    EXPECT_EQ(s_shown.back().text, "511");
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 511", "end menu/1"}));
}

TEST_F(CellsTest, IndexModeShowsTheIndexedEntryAndStoresTheIndex) {
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x1};
    for (const char* e : {"a", "b", "c", "d", "e"}) menu.push_back(sym_atom(e));
    struct Case {
        long value;
        std::string text;
    } cases[] = {{3, "d"}, {0, "a"}, {7, ""}, {-1, ""}};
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
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 0", "end menu/1"}));
    EXPECT_EQ(c->index, 0);  // refreshed after the choice
}

TEST_F(CellsTest, AFontMenuListsRecentFontsAndOffersTheFavourite) {
    ASSERT_NE(fontpanel_getinstance(), nullptr);
    t_symbol* font = gensym("Celltest Sans");
    dictionary_clear(fontpanel_getfavorites());
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x2};
    values["menu/1"] = {sym_atom(font->s_name)};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    s_answer = 2000;
    log.clear();
    c->popupMenu();
    const std::vector<std::string> items = shown();
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[0], "Show Fonts");
    EXPECT_EQ(items[1], "-");
    EXPECT_EQ(items[2], "#Recently Used:");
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
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x2 | 0x20 | 0x10};
    values["menu/1"] = {sym_atom("Celltest Mono")};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    s_answer = 2;
    log.clear();
    c->popupMenu();
    ASSERT_GE(s_shown.size(), 5u);
    EXPECT_FALSE(s_shown[0].enabled);  // "Show Fonts" disabled
    EXPECT_EQ(s_shown[1].text, "Clear");
    EXPECT_EQ(s_shown[4].id, 3);  // the first recent font
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 ", "end menu/1"}));
    // A recent font chosen by its id.
    s_answer = 3;
    c->popupMenu();
    ASSERT_FALSE(c->recentFonts.empty());
    const std::string first = c->recentFonts[0]->s_name;
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 " + first, "end menu/1"}));
}

TEST_F(CellsTest, AStyleMenuComesFromTheStyleLibraryAndItsChoiceIsStored) {
    style_initclass();
    hashtab_clear(style_gethashtab(nullptr, 0));
    for (const char* n : {"zinc", "amber"}) hashtab_store(style_getfactorytab(0), gensym(n), (t_object*)style_new(gensym(n)));
    kinds["menu"] = {DATAVIEW_CELL_MENU, 0x40};
    values["menu/1"] = {sym_atom("zinc")};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    s_answer = 6000;  // the first factory style, amber
    log.clear();
    c->popupMenu();
    EXPECT_EQ(shown(), (std::vector<std::string>{"No Style", "-", "#Factory Styles:", "amber", "zinc*"}));
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 amber", "end menu/1"}));
    s_answer = 1;  // "No Style"
    c->popupMenu();
    EXPECT_EQ(writes(), (std::vector<std::string>{"begin menu/1", "value menu/1 ", "end menu/1"}));
    hashtab_clear(style_getfactorytab(0));
}

TEST_F(CellsTest, ADisabledMenuCellOpensNothing) {
    menu = {sym_atom("a"), sym_atom("b")};
    auto* c = cell<MenuCustomComponent>("menu");
    ASSERT_NE(c, nullptr);
    c->setEnabled(false);
    click(c);
    EXPECT_EQ(s_shows, 0);
    c->setEnabled(true);
    click(c);
    EXPECT_EQ(s_shows, 1);
}

} // namespace
#endif
