// Toolkit menus built from native menus: kinds, ids, ticks, headers and submenus;
// command items with their key presses in bar menus; ids for items without a command
// that never meet a command's id; key presses found back from the toolkit's keys; menu
// refreshes held back while a choice from the bar is on its way.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubar_juce.h"
#include "ui/widgets/menus/kel_nativemenu.h"

namespace {

// Writes a menu as one line so that all of it is compared at once. Items are joined by commas, a
// separator is "-", a header starts with "^", and the marks follow the text in a fixed order: a
// ticked, disabled item Foo gives "Foo[x](off)". The iterator stays on one level, so submenus are
// read by recursion.
std::string describe(const juce::PopupMenu& m) {
    std::string out;
    for (juce::PopupMenu::MenuItemIterator it(m); it.next();) {
        const juce::PopupMenu::Item& i = it.getItem();
        if (!out.empty()) out += ",";
        if (i.isSeparator) {
            out += "-";
            continue;
        }
        if (i.isSectionHeader) out += "^";
        out += i.text.toStdString();
        if (i.commandManager) out += "(cmd)";
        if (i.isTicked) out += "[x]";
        if (!i.isEnabled) out += "(off)";
        if (i.subMenu) out += "{" + describe(*i.subMenu) + "}";
    }
    return out;
}

class ToolkitMenus : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        jmenu_init();
        kel::menus::install_toolkit();
    }
};

TEST_F(ToolkitMenus, KindsTicksHeadersAndSubmenus) {
    t_jm* sub = jm_new(0, "Sub");
    jm_appenditem(sub, "inner");
    jm_setcmdid(sub, 1, 7001);
    t_jm* m = jm_new(0, "Menu");
    jm_appenditem(m, "Head");
    // Item positions in the jm_ calls start at 1, so the second item, Ticked, is ids[1] further
    // down.
    jm_setheader(m, 1, 1);
    jm_appenditem(m, "Ticked");
    jm_setcmdid(m, 2, 7002);
    jm_checkitem(m, 2, 1);
    jm_appendseparator(m);
    jm_appenditem(m, "Off");
    jm_setcmdid(m, 4, 7003);
    jm_setitem(m, 4, 0);
    jm_appenditem(m, "More");
    jm_assignsubmenu(m, 5, sub);
    jm_appenditem(m, "NoId");
    juce::PopupMenu p = kel::menus::build_menu(m, nullptr, true);
    EXPECT_EQ(describe(p), "^Head,Ticked[x],-,Off(off),More{inner},NoId");
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it(p); it.next();) ids.push_back(it.getItem().itemID);
    EXPECT_EQ(ids[1], 7002);
    EXPECT_EQ(ids[3], 7003);
    // NoId has no command id, so it gets one from the spare range. The header, separator and
    // submenu holder before it have none either, yet they leave the first spare id free.
    EXPECT_EQ(ids[5], JM_SPAREID_FIRST);
    jm_delete(m);
    jm_delete(sub);
}

TEST_F(ToolkitMenus, SpareIdsNeverMeetCommandIds) {
    // Commands with ids of every kind Kel hands out.
    t_dictionary* d = dictionary_fromjson(R"({"commands": [{"message": "paste", "label": "Paste"},
        {"message": "tk_a", "label": "A"}, {"message": "quit", "label": "Quit"}],
        "menus": [{"id": "tk_m", "label": "M", "commands": ["paste", "tk_a", "quit"]}]})");
    jmenu_interface_fromdictionary(d);
    object_free(d);
    jmenu_command_setid(gensym("quit"), 0x71756974);
    t_jm* m = jm_new(0, "Spare");
    for (int i = 0; i < 3; ++i) jm_appenditem(m, "x");
    // Many builds, as many times as menus open in a long session.
    for (int build = 0; build < 3000; ++build) {
        // 3000 builds of three items make 9000 ids. Numbering that ran on from build to build
        // would keep climbing and could leave the range, so each id is tested, and the ASSERTs
        // stop at the first bad one.
        juce::PopupMenu p = kel::menus::build_menu(m, nullptr, true);
        for (juce::PopupMenu::MenuItemIterator it(p); it.next();) {
            int id = it.getItem().itemID;
            ASSERT_GE(id, JM_SPAREID_FIRST);
            ASSERT_LE(id, JM_SPAREID_LAST);
            ASSERT_EQ(jcommand_fromid(id), nullptr) << id;
        }
    }
    // The other direction: the commands' own ids lie outside the range, including the one set by
    // hand for quit.
    for (const char* c : {"paste", "tk_a", "quit"}) {
        t_atom_long id = jcommand_lookup(gensym(c))->id;
        EXPECT_TRUE(id < JM_SPAREID_FIRST || id > JM_SPAREID_LAST) << c;
    }
    jm_delete(m);
}

TEST_F(ToolkitMenus, BarMenusShowKeyPressesAndFindThemBack) {
    // A bar of this test's menu alone (its keys are given to the bar current as they are
    // read): the keys of a bar an earlier test filled would answer first.
    if (t_jmmodel* before = jm_currentmodel()) jm_destroybar(before);
    t_dictionary* d = dictionary_fromjson(R"({"commands": [
        {"message": "tk_new", "label": "New", "shortcut": "n"},
        {"message": "tk_shift", "label": "Shifted", "shortcut": "shift+z"},
        {"message": "tk_fkey", "label": "Step", "shortcut": "F6"},
        {"message": "tk_plain", "label": "Plain"}],
        "menus": [{"id": "tk_file", "label": "File", "commands": ["tk_new", "tk_shift", "tk_fkey", "tk_plain"]}]})");
    jmenu_interface_fromdictionary(d);
    object_free(d);
    t_jmenu* file = jmenu_lookup(gensym("tk_file"));
    jm_insertmenu(file->native, 0);
    t_jmmodel* model = jm_currentmodel();
    jm_setbar(model);
    auto* peer = static_cast<kel::menus::KelMenuModel*>(jm_model_peer(model));
    ASSERT_NE(peer, nullptr);
    // With a peer and false the menu is built for the bar: items whose command has a shortcut
    // carry the command manager, while Plain, which has none, stays an ordinary item.
    juce::PopupMenu p = kel::menus::build_menu(file->native, peer, false);
    EXPECT_EQ(describe(p), "New(cmd),Shifted(cmd),Step(cmd),Plain");
    // A pop-up of the same menu has plain items only.
    EXPECT_EQ(describe(kel::menus::build_menu(file->native, nullptr, true)), "New,Shifted,Step,Plain");
    // super travels beside the KeyPress, and a null command means that no command may answer. The
    // shortcut "shift+z" needs Command as well as Shift, though the JSON names only Shift, while
    // F6 answers bare and not with Command held.
    struct Key {
        juce::KeyPress key;
        bool super;
        const char* command;
    } keys[] = {
        {juce::KeyPress('N', juce::ModifierKeys::commandModifier, 'n'), false, "tk_new"},
        {juce::KeyPress('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z'), false, "tk_shift"},
        {juce::KeyPress(juce::KeyPress::F6Key), false, "tk_fkey"},
        {juce::KeyPress('N', 0, 'n'), false, nullptr},                                     // Command is implied
        {juce::KeyPress('N', juce::ModifierKeys::commandModifier, 'n'), true, nullptr},    // Super is Kel's Control
        {juce::KeyPress(juce::KeyPress::F6Key, juce::ModifierKeys::commandModifier, 0), false, nullptr},
    };
    for (const Key& k : keys) {
        t_atom_long id = kel::menus::command_for_key(model, k.key, k.super);
        if (!k.command) {
            EXPECT_EQ(id, 0) << k.key.getTextDescription();
        } else {
            EXPECT_EQ(id, jcommand_lookup(gensym(k.command))->id) << k.command;
        }
    }
    jm_destroybar(model);
}

// Counts the refreshes that reach a menu bar's listener. menuCommandInvoked is pure virtual in
// JUCE, so it has to be defined, but it does not count.
struct RefreshCount : juce::MenuBarModel::Listener {
    int refreshes = 0;
    void menuBarItemsChanged(juce::MenuBarModel*) override { ++refreshes; }
    void menuCommandInvoked(juce::MenuBarModel*, const juce::ApplicationCommandTarget::InvocationInfo&) override {}
};

// JUCE's menu bar model tells its listeners of changed items from a later message, not inside the
// call, so a count means something only after the message loop has run. The 40 is in milliseconds.
void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil(40); }

TEST_F(ToolkitMenus, ChoicesHoldRefreshesUntilTheyArrive) {
    if (t_jmmodel* before = jm_currentmodel()) jm_destroybar(before);
    t_jm* m = jm_new(0, "Hold");
    jm_appenditem(m, "one");   // no command: a spare id
    jm_appenditem(m, "two");
    jm_setcmdid(m, 2, 7101);
    jm_appendseparator(m);
    jm_appenditem(m, "three");
    jm_setcmdid(m, 4, 7102);
    jm_setitem(m, 4, 0);
    jm_insertmenu(m, 0);
    t_jmmodel* model = jm_currentmodel();
    jm_setbar(model);
    juce::MenuBarModel* bar = kel::menus::toolkit_model(model);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(jm_getcommandmanager(), nullptr);   // made on first use, as a bar's key presses would
    RefreshCount count;
    bar->addListener(&count);
    flush();

    // Only items a person can pick tell of their choice.
    juce::PopupMenu menu = bar->getMenuForIndex(bar->getMenuBarNames().indexOf("Hold"), "Hold");
    std::vector<juce::PopupMenu::Item*> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) items.push_back(&it.getItem());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_NE(items[0]->customCallback, nullptr);
    EXPECT_NE(items[1]->customCallback, nullptr);
    EXPECT_EQ(items[2]->customCallback, nullptr) << "separator";
    EXPECT_EQ(items[3]->customCallback, nullptr) << "disabled";

    struct Case {
        const char* what;
        std::function<void()> ask;
    } asks[] = {
        {"a command's state changed", [] { jm_update(); }},
        {"the command list changed", [bar] { bar->applicationCommandListChanged(); }},
        {"a command was carried out", [bar] {
             juce::ApplicationCommandTarget::InvocationInfo info(7101);
             info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromMenu;
             bar->applicationCommandInvoked(info);
         }},
    };
    for (const Case& c : asks) {
        // With no choice pending, each request gives one refresh. This shows that the request
        // works, so the 0 further down is due to the hold.
        count.refreshes = 0;
        c.ask();
        flush();
        EXPECT_EQ(count.refreshes, 1) << c.what << " with no choice on its way";

        // items[0] has a spare id and items[1] a command's id; both must hold refreshes. JUCE
        // calls menuItemTriggered when an item is picked, before its id is handed over, and true
        // lets the id go on. The call raises the hold to 1 and menuItemSelected drops it to 0, so
        // each round starts with nothing held.
        for (juce::PopupMenu::Item* picked : {items[0], items[1]}) {
            count.refreshes = 0;
            EXPECT_TRUE(picked->customCallback->menuItemTriggered()) << "the choice still goes out";
            EXPECT_EQ(jmenu_updatesinhibited(), 1) << c.what;
            // Asked twice, since held requests must merge: one refresh, not two, follows the
            // release.
            c.ask();
            c.ask();
            flush();
            EXPECT_EQ(count.refreshes, 0) << c.what << " while " << picked->text << " is on its way";
            bar->menuItemSelected(picked->itemID, 0);
            EXPECT_EQ(jmenu_updatesinhibited(), 0) << c.what;
            flush();
            EXPECT_EQ(count.refreshes, 1) << c.what << ": the held refresh runs once after " << picked->text;
        }
    }

    // A choice whose bar goes away before it is handed over does not hold refreshes for good.
    {
        // No menuItemSelected follows here, so the hold has to end with the host's destruction.
        auto host = std::make_unique<kel::menus::MenuBarHost>();
        EXPECT_TRUE(items[1]->customCallback->menuItemTriggered());
        EXPECT_EQ(jmenu_updatesinhibited(), 1);
        host.reset();
        EXPECT_EQ(jmenu_updatesinhibited(), 0);
    }
    // The model keeps a plain pointer to count, so the listener is removed while both still exist.
    // The bar then goes before the menu it shows.
    bar->removeListener(&count);
    jm_destroybar(model);
    jm_delete(m);
}

} // namespace
#endif
