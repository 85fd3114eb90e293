// Toolkit menus built from native menus: kinds, ids, ticks, headers and submenus;
// command items with their key presses in bar menus; ids for items without a command
// that never meet a command's id; key presses found back from the toolkit's keys.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubar_juce.h"
#include "ui/widgets/menus/kel_nativemenu.h"

namespace {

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
        juce::PopupMenu p = kel::menus::build_menu(m, nullptr, true);
        for (juce::PopupMenu::MenuItemIterator it(p); it.next();) {
            int id = it.getItem().itemID;
            ASSERT_GE(id, JM_SPAREID_FIRST);
            ASSERT_LE(id, JM_SPAREID_LAST);
            ASSERT_EQ(jcommand_fromid(id), nullptr) << id;
        }
    }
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
    juce::PopupMenu p = kel::menus::build_menu(file->native, peer, false);
    EXPECT_EQ(describe(p), "New(cmd),Shifted(cmd),Step(cmd),Plain");
    // A pop-up of the same menu has plain items only.
    EXPECT_EQ(describe(kel::menus::build_menu(file->native, nullptr, true)), "New,Shifted,Step,Plain");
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

} // namespace
#endif
