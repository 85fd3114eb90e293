// The tab component of a patcher window over window-less stand-in views: the root tab
// shows the main view itself, other tabs views of their own; a rebuild keeps each tab's
// entry and its current view across renames and moves; removing the current tab makes
// the first current and frees the removed tab's view; a "?" tab never becomes the page;
// the tab action menu and its rows.
#include "patcher/jpatcher.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/view_impl.h"
#include "objects/kel_utility.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/menus/kel_nativemenu.h"
#include "ui/windows/kel_tabs_juce.h"
#include "ui/windows/kel_windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kel::windows;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

std::string sub_box(const char* id, const char* name, double x) {
    return std::string("{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p ") + name + "\",\"id\":\"" + id +
           "\",\"patching_rect\":[" + std::to_string(x) + ",10,80,22],\"patcher\":{\"boxes\":[],\"lines\":[]}}}";
}

struct TabsFixture : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        p = kptest::load_string("{\"patcher\":{\"boxes\":[" + sub_box("obj-1", "a", 100) + "," + sub_box("obj-2", "b", 200) +
                                "," + sub_box("obj-3", "c", 300) + "],\"lines\":[]}}",
                                "tabbed");
        ASSERT_NE(p, nullptr);
        p->name = sym("main");
        main = kelview::makeView(p);
        ASSERT_NE(main, nullptr);
        for (const char* id : {"obj-1", "obj-2", "obj-3"}) show(id, 1);
        tabs = std::make_unique<PatcherTabbedComponent>(main);
        tabs->setBounds(0, 0, 600, 300);
        tabs->updateTabs();
    }
    void TearDown() override {
        tabs.reset();
        if (main) object_free(main);
        if (p) object_free(p);
        gui.reset();
    }
    t_jpatcher* sub(const char* id) { return (t_jpatcher*)jbox_get_object(jpatcher_getboxfromid(p, sym(id))); }
    void show(const char* id, long on) { object_attr_setlong(sub(id), sym("showontab"), on); }
    std::vector<std::string> names() const {
        std::vector<std::string> v;
        for (const juce::String& s : tabs->getTabNames()) v.push_back(s.toStdString());
        return v;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* p = nullptr;
    t_object* main = nullptr;
    std::unique_ptr<PatcherTabbedComponent> tabs;
};

TEST_F(TabsFixture, TheRootTabShowsTheMainViewAndTheOthersViewsOfTheirOwn) {
    EXPECT_EQ(names(), (std::vector<std::string>{"main (root)", "a", "b", "c"}));
    EXPECT_EQ(tabs->getPatcherviewForTab(0), main);
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ(tabs->getCurrentTabPatcherview(), main);
    // No second view of the root patcher; one view for each subpatcher, shown on its tab.
    EXPECT_EQ(jpatcher_getnthview(p, 1), nullptr);
    for (int i = 1; i <= 3; ++i) {
        t_object* v = tabs->getPatcherviewForTab(i);
        ASSERT_NE(v, nullptr);
        EXPECT_NE(v, main);
        EXPECT_EQ(tabs->getIndexForPatcherview(v), i);
        EXPECT_EQ(tabs->getTabContentComponent(i), kelview::componentOf(v));
    }
    EXPECT_EQ(tabs->getIndexForPatcherview(nullptr), -1);
    EXPECT_EQ(tabs->getPatcherviewForTab(9), nullptr);
    EXPECT_EQ(PatcherTabbedComponent::holding(tabs->getPatcherviewForTab(2)), tabs.get());
}

TEST_F(TabsFixture, ARebuildKeepsEntriesAndTheCurrentViewAcrossRenamesAndMoves) {
    t_object* b = tabs->getPatcherviewForTab(2);
    tabs->setCurrentTabIndex(2);
    // Renamed: same view, new title.
    object_attr_setsym(sub("obj-2"), sym("title"), sym("bee"));
    tabs->updateTabs();
    EXPECT_EQ(names(), (std::vector<std::string>{"main (root)", "a", "bee", "c"}));
    EXPECT_EQ(tabs->getPatcherviewForTab(2), b);
    // Moved to the front: the same view stays current at its new place.
    t_rect r{10, 10, 80, 22};
    object_attr_set_rect(jpatcher_getboxfromid(p, sym("obj-2")), sym("patching_rect"), &r);
    tabs->updateTabs();
    EXPECT_EQ(names(), (std::vector<std::string>{"main (root)", "bee", "a", "c"}));
    EXPECT_EQ(tabs->getCurrentTabPatcherview(), b);
    EXPECT_EQ(tabs->getCurrentTabIndex(), 1);
}

TEST_F(TabsFixture, RemovingTheCurrentTabMakesTheFirstCurrentAndFreesItsView) {
    tabs->setCurrentTabIndex(3);
    ASSERT_NE(jpatcher_getnthview(sub("obj-3"), 0), nullptr);
    show("obj-3", 0);
    tabs->updateTabs();
    EXPECT_EQ(names(), (std::vector<std::string>{"main (root)", "a", "b"}));
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    EXPECT_EQ(jpatcher_getnthview(sub("obj-3"), 0), nullptr);
    // The root tab off: the first subpatcher's tab is first and current; the main view stays.
    tabs->setCurrentTabIndex(0);
    jpatcher_set_showrootpatcherontab(p, 0);
    tabs->updateTabs();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    EXPECT_TRUE(object_valid(main));
}

TEST_F(TabsFixture, AQuestionMarkTabIsAButtonNotAPage) {
    object_attr_setsym(sub("obj-1"), sym("title"), sym("?"));
    tabs->updateTabs();
    ASSERT_EQ(names()[1], "?");
    auto* doc = dynamic_cast<PatcherTabBarButton*>(tabs->getTabbedButtonBar().getTabButton(1));
    auto* plain = dynamic_cast<PatcherTabBarButton*>(tabs->getTabbedButtonBar().getTabButton(2));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(doc->isDocumentation());
    EXPECT_FALSE(plain->isDocumentation());
    EXPECT_TRUE(doc->getTriggeredOnMouseDown());
    // Its press opens the (here empty) documentation menu and leaves the page as it was.
    doc->clicked(juce::ModifierKeys());
    EXPECT_EQ(tabs->getCurrentTabIndex(), 0);
    EXPECT_FALSE(tabs->isMenuBusy());
    plain->clicked(juce::ModifierKeys());
    EXPECT_EQ(tabs->getCurrentTabIndex(), 2);
}

// The tab action menu: its entries as rows, the chosen row's command sent to the view.
struct Heard {
    t_object ob;
    std::vector<std::string>* got;
};
void heard_close(Heard* x, t_symbol* s, long ac, t_atom*) { x->got->push_back(std::string(s->s_name) + " " + std::to_string(ac)); }

TEST(TabMenu, RowsOfTheActionMenuAndTheirCommand) {
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    kptest::init();
    kel_windows_install();
    // The menu made here must not leave a menu bar to the tests after it.
    t_jmmodel* bar = jm_currentmodel();
    t_jmenu* m = jmenu_lookup(sym("tab_actionmenu"));
    if (!m) m = jmenu_new(sym("tab_actionmenu"), sym("Tab"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0,
                          nullptr);
    jmenu_clearitems(m);
    t_jcommand* close = jcommand_lookup(sym("tabmenutest_close"));
    if (!close)
        close = jcommand_new(sym("tabmenutest_close"), sym("Close Tab"), sym("owner"), nullptr, nullptr, nullptr, nullptr,
                             nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    jmenu_addseparator(m);
    jmenu_add(m, close);
    t_class* c = class_new("tabmenutest_view", nullptr, nullptr, sizeof(Heard), nullptr, 0);
    class_addmethod(c, (method)heard_close, "tabmenutest_close", A_GIMME, 0);
    class_register(sym("nobox"), c);
    std::vector<std::string> got;
    auto* view = (Heard*)object_alloc(c);
    view->got = &got;
    t_jpopupmenu* popup = jpopupmenu_create();
    tabmenu_popup(&view->ob, nullptr, popup);
    juce::PopupMenu* pm = jpopupmenu_getjucemenu(popup);
    ASSERT_NE(pm, nullptr);
    // The separator is row 1; the command's item is row 2.
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it(*pm); it.next();)
        if (!it.getItem().isSeparator) ids.push_back(it.getItem().itemID);
    EXPECT_EQ(ids, std::vector<int>{2});
    tabmenu_result(&view->ob, nullptr, nullptr, 1);   // the separator's row does nothing
    tabmenu_result(&view->ob, nullptr, nullptr, 7);   // nor a row that does not exist
    EXPECT_TRUE(got.empty());
    tabmenu_result(&view->ob, nullptr, nullptr, 2);
    EXPECT_EQ(got, std::vector<std::string>{"tabmenutest_close 0"});
    jpopupmenu_destroy(popup);
    object_free(view);
    if (jm_currentmodel() != bar) jm_destroybar(jm_currentmodel());
}

} // namespace

// "thispatcher"'s "setactivetab" shows the tab of the subpatcher it names, by index or name.
struct StandInWindow {
    t_object ob;
    long fronts;
};
t_class* s_standin_window = nullptr;
void* standin_front(StandInWindow* x) {
    x->fronts++;
    return nullptr;
}
void* standin_any(StandInWindow*, t_symbol*, long, t_atom*) { return nullptr; }

TEST(ThisPatcherTabs, SetActiveTabShowsTheNamedSubpatchersTab) {
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    auto gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    kptest::init();
    kel_windows_install();
    patcherview_installhooks();   // "thispatcher" brings tabs forward through the views, as after start-up
    thispatcher_initclass();
    if (!s_standin_window) {
        s_standin_window = class_new("kvtest_tabwindow", nullptr, nullptr, sizeof(StandInWindow), nullptr, 0);
        class_addmethod(s_standin_window, (method)standin_front, "bringtofront", 0);
        class_addmethod(s_standin_window, (method)standin_any, "anything", A_GIMME, 0);
        class_register(gensym("nobox"), s_standin_window);
    }
    t_jpatcher* p = kptest::load_string("{\"patcher\":{\"boxes\":[" + sub_box("obj-1", "a", 100) + "," + sub_box("obj-2", "b", 200) +
                                            ",{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"tp\","
                                            "\"patching_rect\":[10,100,80,22]}}],\"lines\":[]}}",
                                        "tabbed");
    ASSERT_NE(p, nullptr);
    t_object* main = kelview::makeView(p);
    ASSERT_NE(main, nullptr);
    auto* window = (StandInWindow*)object_alloc(s_standin_window);
    kelview::asView(main)->window = (t_object*)window;
    for (const char* id : {"obj-1", "obj-2"})
        object_attr_setlong(jbox_get_object(jpatcher_getboxfromid(p, sym(id))), sym("showontab"), 1);
    auto tabs = std::make_unique<PatcherTabbedComponent>(main);
    tabs->setBounds(0, 0, 600, 300);
    tabs->updateTabs();
    ASSERT_EQ(tabs->getNumTabs(), 3);
    t_object* tp = jbox_get_object(jpatcher_getboxfromid(p, sym("tp")));
    ASSERT_NE(tp, nullptr);
    struct Case {
        t_atom which;
        int tab;
    } cases[3];
    atom_setlong(&cases[0].which, 2), cases[0].tab = 2;
    atom_setsym(&cases[1].which, sym("a")), cases[1].tab = 1;
    atom_setsym(&cases[2].which, sym("nosuchtab")), cases[2].tab = 1;   // unknown: nothing changes
    for (Case& c : cases) {
        typedmess(tp, sym("setactivetab"), 1, &c.which);
        EXPECT_EQ(tabs->getCurrentTabIndex(), c.tab);
    }
    EXPECT_EQ(window->fronts, 2) << "the window comes to the front for each tab shown";
    tabs.reset();
    kelview::asView(main)->window = nullptr;
    object_free(window);
    object_free(main);
    object_free(p);
}
