// Kel's own interface definition and default theme load without a word on the
// console and hold what the rest of Kel asks for by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "files/kel_path.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"

using namespace keltest;

namespace {

TEST(ShippedInterface, LoadsQuietlyWithEverythingNamed) {
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    path_setapppath_posix(src);   // the source tree's resources/ is then the support folder
    PostCapture posts;
    interface_init();
    EXPECT_TRUE(posts.texts().empty()) << posts.texts().front();
    path_setapppath_posix(nullptr);

    for (const char* m : {"applemenu", "filemenu", "editmenu", "windowmenu", "windowsubmenu", "helpmenu", "customfilemenu",
                          "customeditmenu", "customhelpmenu", "modifymenu", "boxinletmenu", "tab_actionmenu", "arrangemenu",
                          "alignmenu", "distributemenu",
                          "patchercontextmenu_box", "patchercontextmenu_dsp.vorm", "patchercontextmenu_plk.vorm"})
        EXPECT_NE(jmenu_lookup(gensym(m)), nullptr) << m;
    t_jmenubar* bar = jmenubar_get();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(linklist_getsize(bar->menus), 9);
    EXPECT_EQ(((t_jmenu*)linklist_getindex(bar->menus, 0))->label, gensym("<apple>"));

    for (const char* c : {"newpatcher", "open", "openrecent", "close", "save", "undo", "redo", "cut", "copy", "paste",
                          "selectall", "quit", "about", "preferences", "kelwindow", "window", "subwindow"})
        EXPECT_NE(jcommand_lookup(gensym(c)), nullptr) << c;
    EXPECT_EQ(jcommand_lookup(gensym("quit"))->id, 0x71756974);
    EXPECT_EQ(jcommand_fromid(0x70726566), jcommand_lookup(gensym("preferences")));

    // Shortcuts of the application's own bar never collide (letters alone are ctrl+letter).
    std::map<std::string, std::string> seen;
    long nmenus = (long)linklist_getsize(bar->menus);
    for (long i = 0; i < nmenus; ++i) {
        auto* m = (t_jmenu*)linklist_getindex(bar->menus, i);
        long n = (long)linklist_getsize(m->items);
        for (long j = 0; j < n; ++j) {
            auto* it = (t_jmenuitem*)linklist_getindex(m->items, j);
            if (it->kind != JMENUITEM_COMMAND || it->command->shortcut.kind == JSHORTCUT_NONE) continue;
            const t_jshortcut& s = it->command->shortcut;
            std::string key = std::to_string(s.kind) + "/" + std::to_string(s.key) + "/" + std::to_string(s.fkey) + "/" +
                              std::to_string(s.modifiers);
            auto [pos, fresh] = seen.emplace(key, it->command->message->s_name);
            EXPECT_TRUE(fresh || pos->second == it->command->message->s_name)
                << it->command->message->s_name << " and " << pos->second;
        }
    }
    EXPECT_EQ(jcommand_lookup(gensym("newpatcher"))->shortcut.key, 'n');
    EXPECT_EQ(jcommand_lookup(gensym("redo"))->shortcut.modifiers, JSHORTCUT_SHIFT);

    for (const char* c : {"toolbar_background_active", "menu_background", "jed_background", "inspector_selectedrow"})
        EXPECT_NE(jcolor_lookup(gensym(c)), nullptr) << c;
    ASSERT_EQ(jcolor_themecount(), 1);
    EXPECT_EQ(jcolor_themename(0), gensym("default"));
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("default"));
    EXPECT_NE(jcontrol_lookup(gensym("searchfield")), nullptr);
    EXPECT_NE(jtoolbargroup_lookup(gensym("patchereditor")), nullptr);
}

} // namespace
