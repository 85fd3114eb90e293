// Kel's own interface definition and default theme load without a word on the
// console and hold what the rest of Kel asks for by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <map>
#include <string>
#include <vector>

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"

using namespace keltest;

namespace {

// ASSERT_NE leaves the test at once when the environment variable is unset, so nothing below runs
// with a null path. The other lookups use EXPECT, so one missing name does not hide the rest.
TEST(ShippedInterface, LoadsQuietlyWithEverythingNamed) {
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    path_setapppath_posix(src);   // the source tree's resources/ is then the support folder
    // Capturing has to start before interface_init, or messages posted while the definition loads
    // would be missed.
    PostCapture posts;
    interface_init();
    // The streamed front() is evaluated only when the expectation fails, which is when the list
    // has an element to read.
    EXPECT_TRUE(posts.texts().empty()) << posts.texts().front();
    // The path is cleared before the lookups, so what they find is what interface_init has already
    // registered.
    path_setapppath_posix(nullptr);

    for (const char* m : {"applemenu", "filemenu", "editmenu", "windowmenu", "windowsubmenu", "helpmenu", "customfilemenu",
                          "customeditmenu", "customhelpmenu", "modifymenu", "boxinletmenu", "tab_actionmenu", "arrangemenu",
                          "alignmenu", "distributemenu",
                          "patchercontextmenu_box", "patchercontextmenu_dsp.vorm", "patchercontextmenu_plk.vorm"})
        EXPECT_NE(jmenu_lookup(gensym(m)), nullptr) << m;
    t_jmenubar* bar = jmenubar_get();
    ASSERT_NE(bar, nullptr);
    // The application's bar holds nine menus, and the one at index 0 carries the label <apple>.
    // Adding or removing a menu in the definition means changing this count.
    EXPECT_EQ(linklist_getsize(bar->menus), 9);
    EXPECT_EQ(((t_jmenu*)linklist_getindex(bar->menus, 0))->label, gensym("<apple>"));

    for (const char* c : {"newpatcher", "open", "openrecent", "close", "save", "undo", "redo", "cut", "copy", "paste",
                          "selectall", "quit", "about", "preferences", "kelwindow", "window", "subwindow"})
        EXPECT_NE(jcommand_lookup(gensym(c)), nullptr) << c;
    EXPECT_EQ(jcommand_lookup(gensym("quit"))->id, 0x71756974);
    // Looks up by number and by name and compares pointers, so both ways must reach the same
    // command object.
    EXPECT_EQ(jcommand_fromid(0x70726566), jcommand_lookup(gensym("preferences")));

    // Shortcuts of the application's own bar never collide (letters alone are ctrl+letter).
    std::map<std::string, std::string> seen;
    long nmenus = (long)linklist_getsize(bar->menus);
    for (long i = 0; i < nmenus; ++i) {
        auto* m = (t_jmenu*)linklist_getindex(bar->menus, i);
        long n = (long)linklist_getsize(m->items);
        for (long j = 0; j < n; ++j) {
            auto* it = (t_jmenuitem*)linklist_getindex(m->items, j);
            // The kind is tested first, so the command of a separator or submenu item is never
            // followed. Commands without a shortcut are left out, as they would otherwise all
            // share one key.
            if (it->kind != JMENUITEM_COMMAND || it->command->shortcut.kind == JSHORTCUT_NONE) continue;
            const t_jshortcut& s = it->command->shortcut;
            // The slashes keep the fields apart: kind 1 with key 11 gives "1/11/..." while kind 11
            // with key 1 gives "11/1/...". Joined without them, the two would look like one
            // shortcut.
            std::string key = std::to_string(s.kind) + "/" + std::to_string(s.key) + "/" + std::to_string(s.fkey) + "/" +
                              std::to_string(s.modifiers);
            // emplace leaves an existing entry alone, so pos points at the first command that took
            // the key. The same command listed in two menus is therefore accepted, and a failure
            // names both commands.
            auto [pos, fresh] = seen.emplace(key, it->command->message->s_name);
            EXPECT_TRUE(fresh || pos->second == it->command->message->s_name)
                << it->command->message->s_name << " and " << pos->second;
        }
    }
    EXPECT_EQ(jcommand_lookup(gensym("newpatcher"))->shortcut.key, 'n');
    EXPECT_EQ(jcommand_lookup(gensym("redo"))->shortcut.modifiers, JSHORTCUT_SHIFT);

    for (const char* c : {"toolbar_background_active", "menu_background", "jed_background", "inspector_selectedrow", "object_bogus_color"})
        EXPECT_NE(jcolor_lookup(gensym(c)), nullptr) << c;
    // Asserted before index 0 is read, so the name check below has a theme to look at.
    ASSERT_EQ(jcolor_themecount(), 1);
    EXPECT_EQ(jcolor_themename(0), gensym("default"));
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("default"));
    EXPECT_NE(jcontrol_lookup(gensym("searchfield")), nullptr);
    EXPECT_NE(jtoolbargroup_lookup(gensym("patchereditor")), nullptr);
}

} // namespace

namespace {

// A key press as a person sees it beside a menu item and types it: the toolkit shows
// no Control (Super) mark, so ctrl+shift+N and Control-ctrl+shift+N read alike.
std::string shown_key(const t_jshortcut& s) {
    // Folds capital letters onto small ones, so 'N' (78) becomes 78 - 65 + 97 = 110, 'n'. Digits,
    // punctuation and keys from 128 up pass through unchanged.
    int64_t key = s.key < 128 && s.key >= 'A' && s.key <= 'Z' ? s.key - 'A' + 'a' : s.key;
    return std::to_string(s.kind) + "/" + std::to_string(key) + "/" + std::to_string(s.fkey) + "/" +
           std::to_string(s.modifiers & ~JSHORTCUT_CONTROL);
}

// Adds the shortcuts of one menu and its submenus to maps the caller shares between menus, so
// clashes across menus are found too. A null menu adds nothing. Depths 0 to 8 are walked and
// deeper ones ignored, which also ends the recursion if a submenu leads back to itself.
void collect_keys(t_jmenu* m, std::map<std::string, std::string>& seen, std::vector<std::string>& clashes, int depth = 0) {
    if (!m || depth > 8) return;
    long n = (long)linklist_getsize(m->items);
    for (long j = 0; j < n; ++j) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, j);
        // After the descent the next test skips the submenu item itself, as its kind is not a
        // command.
        if (it->kind == JMENUITEM_SUBMENU) collect_keys(it->submenu, seen, clashes, depth + 1);
        if (it->kind != JMENUITEM_COMMAND || !it->command || it->command->shortcut.kind == JSHORTCUT_NONE) continue;
        const char* name = it->command->message->s_name;
        auto [pos, fresh] = seen.emplace(shown_key(it->command->shortcut), name);
        // The comparison is by content, since pos->second is a std::string. The first owner of a
        // key stays in the map, so three commands on one key give two clashes, both against the
        // first.
        if (!fresh && pos->second != name) clashes.push_back(pos->second + " and " + name);
    }
}

// Every bar the definitions give (the application's and the menu-bar box's), submenus
// included: no two commands share a key press.
TEST(ShippedInterface, NoTwoCommandsOfABarShareAShortcut) {
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    path_setapppath_posix(src);
    interface_init();
    path_setapppath_posix(nullptr);
    t_dictionary* def = jmenu_interface_getdictionary();
    ASSERT_NE(def, nullptr);
    t_dictionary* bardef = nullptr;
    ASSERT_EQ(dictionary_getdictionary(def, gensym("menubar"), (t_object**)&bardef), KEL_ERR_NONE);
    int bars = 0;
    for (const char* key : {"menus_runtime", "menus_menubar"}) {
        long ac = 0;
        t_atom* av = nullptr;
        ASSERT_EQ(dictionary_getatoms(bardef, gensym(key), &ac, &av), KEL_ERR_NONE) << key;
        ASSERT_GT(ac, 2) << key;
        // Made anew for each bar: a key used once in each of the two bars is no clash.
        std::map<std::string, std::string> seen;
        std::vector<std::string> clashes;
        for (long i = 0; i < ac; ++i) {
            t_jmenu* m = jmenu_lookup(atom_getsym(av + i));
            EXPECT_NE(m, nullptr) << atom_getsym(av + i)->s_name;
            // Also called when the lookup gave null, which collect_keys ignores, so a missing menu
            // is reported and the remaining ones are still checked.
            collect_keys(m, seen, clashes);
        }
        // Without this, a bar whose shortcuts were not found at all would pass for having no
        // clashes.
        EXPECT_GT(seen.size(), 3u) << key;
        for (const std::string& c : clashes) ADD_FAILURE() << key << ": " << c << " share a shortcut";
        ++bars;
    }
    EXPECT_EQ(bars, 2);
}

} // namespace

namespace {

// Toolbars draw a command's icon with its black as the foreground and its white as the
// ground: an icon drawn only in white shows nothing there (the project window's Reload
// button was an empty square).
TEST(ShippedInterface, EveryCommandIconHasInkTheToolbarsDraw) {
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    const std::string dir = std::string(src) + "/resources/interfaces/";
    // A file that cannot be opened gives an empty string, just as an empty file does. Both uses
    // below treat that as a failure.
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string definition = read(dir + "kelinterface.json");
    ASSERT_FALSE(definition.empty());
    // Captures the file name after an "icon" or "downicon" key: "downicon" : "a.svg" gives a.svg.
    // The opening quote in the pattern keeps out longer keys that merely end in icon.
    const std::regex icon(R"re("(?:down)?icon"\s*:\s*"([^"]+\.svg)")re");
    // The six-digit form needs its own alternative, because #000\b does not match the start of
    // #000000, where another digit follows. An unfilled shape is accepted as well.
    const std::regex dark(R"re(#000\b|#000000|"black"|fill="none")re", std::regex::icase);
    std::set<std::string> icons;
    // The iterator refers to both the text and the pattern, so the two must stay alive for the
    // whole loop. The set keeps an icon shared by several commands from being read twice.
    for (auto it = std::sregex_iterator(definition.begin(), definition.end(), icon); it != std::sregex_iterator(); ++it)
        icons.insert((*it)[1]);
    // Guards against a pattern that stops matching the definition, which would leave nothing to
    // check.
    EXPECT_GT(icons.size(), 20u);
    for (const std::string& name : icons) {
        std::string svg = read(dir + "icons/" + name);
        EXPECT_FALSE(svg.empty()) << name << " is missing";
        // A missing icon is reported once as missing, not a second time as having no black.
        if (!svg.empty()) {
            EXPECT_TRUE(std::regex_search(svg, dark)) << name << " has no black to draw";
        }
    }
}

} // namespace
