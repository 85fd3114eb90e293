// A headless start-up leaves Kel's interface definition and themes unread: the first
// question to any of the interface's tables reads them, and gets what a windowed run has.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "data/dictionary.h"
#include "files/kel_path.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

using namespace keltest;

namespace {

// Starts the interface from the support folder under `app` (its resources/interfaces).
void start_interface(const std::string& app, bool ondemand) {
    interface_ondemand(ondemand ? 1 : 0);
    path_setapppath_posix(app.c_str());
    interface_init();
    path_setapppath_posix(nullptr);
    interface_ondemand(0);
}
std::string source_dir() {
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    return src ? src : "";
}
// Later tests of this program find Kel's own definition read, as before.
void restore_shipped() {
    start_interface(source_dir(), false);
    ASSERT_EQ(interface_definitionread(), 1);
}

struct FirstUse {
    const char* what;
    std::function<void()> ask;   // asks the interface and checks the answer a windowed run gets
};

TEST(InterfaceOnDemand, FirstUseOfEachTableReadsTheDefinition) {
    ASSERT_FALSE(source_dir().empty());
    const FirstUse cases[] = {
        {"a theme colour",
         [] {
             t_jrgba on{};
             ASSERT_EQ(jcolor_getcolor(gensym("menu_text"), &on, nullptr), KEL_ERR_NONE);
             EXPECT_DOUBLE_EQ(on.red, 0.88);
             EXPECT_DOUBLE_EQ(on.blue, 0.88);
             EXPECT_DOUBLE_EQ(on.alpha, 1.0);
         }},
        {"the colour names",
         [] {
             long n = 0;
             t_symbol** names = nullptr;
             jcolor_getnames(&n, &names);
             EXPECT_GT(n, 50);
             if (names) sysmem_freeptr(names);
         }},
        {"a command",
         [] {
             t_jcommand* quit = jcommand_lookup(gensym("quit"));
             ASSERT_NE(quit, nullptr);
             EXPECT_EQ(quit->id, 0x71756974);
         }},
        {"a command by id", [] { EXPECT_EQ(jcommand_fromid(0x70726566), jcommand_lookup(gensym("preferences"))); }},
        {"a menu", [] { EXPECT_NE(jmenu_lookup(gensym("filemenu")), nullptr); }},
        {"the menu bar",
         [] {
             t_jmenubar* bar = jmenubar_get();
             ASSERT_NE(bar, nullptr);
             EXPECT_EQ(linklist_getsize(bar->menus), 9);
         }},
        {"a toolbar", [] { EXPECT_NE(jtoolbar_lookup(gensym("inspector_top")), nullptr); }},
        {"a toolbar group", [] { EXPECT_NE(jtoolbargroup_lookup(gensym("inspector")), nullptr); }},
        {"a control", [] { EXPECT_NE(jcontrol_lookup(gensym("searchfield")), nullptr); }},
        {"a command group", [] { EXPECT_EQ(jcommandgroup_contains(gensym("patchertoolbar"), gensym("kelwindow")), 1); }},
        {"the definition itself",
         [] {
             t_dictionary* d = jmenu_interface_getdictionary();
             ASSERT_NE(d, nullptr);
             EXPECT_TRUE(dictionary_hasentry(d, gensym("commands")));
         }},
        {"the theme list",
         [] {
             ASSERT_GE(jcolor_themecount(), 1);
             EXPECT_EQ(jcolor_themename(0), gensym("default"));
         }},
        {"the native bar", [] { EXPECT_NE(jm_currentmodel(), nullptr); }},
        {"the colour table", [] { EXPECT_NE(jcolor_gettable(), nullptr); }},
        {"a new menu id", [] { EXPECT_GT(jmenu_id_new(gensym("ondemandprobe")), 0x1100); }},
    };
    for (const FirstUse& c : cases) {
        SCOPED_TRACE(c.what);
        start_interface(source_dir(), true);
        ASSERT_EQ(interface_definitionread(), 0);
        c.ask();
        EXPECT_EQ(interface_definitionread(), 1);
    }
    restore_shipped();
}

// The application bar starts with the loop's first pass: asked for while the reading
// waits, it is built when the definition is read.
TEST(InterfaceOnDemand, MenuBarStartWaitsForTheReading) {
    ASSERT_FALSE(source_dir().empty());
    start_interface(source_dir(), true);
    PostCapture posts;
    jmenu_startup();
    EXPECT_EQ(interface_definitionread(), 0);
    t_jmmodel* bar = jm_getbar();
    EXPECT_EQ(interface_definitionread(), 1);
    EXPECT_NE(bar, nullptr);
    EXPECT_EQ(bar, jm_currentmodel());
    EXPECT_TRUE(posts.texts().empty()) << posts.texts().front();
    restore_shipped();
}

TEST(InterfaceOnDemand, ThemeNameNeedsNoReadingAndWindowedRunsReadAtOnce) {
    ASSERT_FALSE(source_dir().empty());
    start_interface(source_dir(), true);
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("default"));
    EXPECT_EQ(interface_definitionread(), 0);
    // Naming another theme current keeps it: the reading (which makes "default" current) comes first.
    jcolor_setcurrenttheme(gensym("night"));
    EXPECT_EQ(interface_definitionread(), 1);
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("night"));

    start_interface(source_dir(), false);
    EXPECT_EQ(interface_definitionread(), 1);
    EXPECT_EQ(jcolor_getcurrenttheme(), gensym("default"));
}

// Style defaults reach the global style while the file is read, so such a file is read at start-up.
TEST(InterfaceOnDemand, StyleDefaultsAreReadAtStartUp) {
    const std::string definition = R"({"interface": {"commands": [{"message": "ondemandcmd", "label": "On Demand"}]}})";
    const std::string theme = R"({"colors": [{"id": "ondemand_colour", "oncolor": [0.5, 0.25, 0.125, 1.0]}]})";
    const std::string with = R"(, "styledefaults": {"textcolor": [0.1, 0.2, 0.3, 1.0]})";
    // The files are read a block of 8192 bytes at a time: padding puts the key where it
    // starts, across two blocks or far into a long file.
    constexpr long kAcross = 8192 - 6;
    const struct {
        const char* what;
        bool in_definition, in_theme;
        long read_at_start;
        long key_at = -1;   // the key's offset, padded to; -1: unpadded
    } cases[] = {
        {"neither file", false, false, 0},
        {"the definition", true, false, 1},
        {"the theme", false, true, 1},
        {"the definition, the key across two blocks", true, false, 1, kAcross},
        {"the theme, the key across two blocks", false, true, 1, kAcross},
        {"the definition, the key far into it", true, false, 1, 5 * 8192 + 100},
        {"neither long file", false, false, 0, kAcross},
    };
    // {"padding": "xx…", …}: the key of the text added at the end lands at key_at.
    auto padded = [&](const std::string& text, long key_at) {
        if (key_at < 0) return text;
        std::string head = "{\"padding\": \"", rest = "\", " + text.substr(1);
        long at = long(head.size() + rest.size()) - 1 + 2;   // where the added key would start unpadded
        return head + std::string(size_t(key_at - at), 'x') + rest;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string app = ui_test_dir();
        std::string def = padded(definition, c.key_at), th = padded(theme, c.key_at);
        if (c.in_definition) def.insert(def.size() - 1, with);
        if (c.in_theme) th.insert(th.size() - 1, with);
        if (c.key_at >= 0) {
            const std::string& with_key = c.in_theme ? th : def;
            ASSERT_EQ(long(with_key.find("\"styledefaults\"")), c.in_definition || c.in_theme ? c.key_at : -1);
        }
        write_file(app, "resources/interfaces/kelinterface.json", def);
        write_file(app, "resources/interfaces/themes/default.keltheme", th);
        PostCapture posts;
        start_interface(app, true);
        EXPECT_EQ(interface_definitionread(), c.read_at_start);
        t_jrgba on{};
        ASSERT_EQ(jcolor_getcolor(gensym("ondemand_colour"), &on, nullptr), KEL_ERR_NONE);
        EXPECT_DOUBLE_EQ(on.green, 0.25);
        EXPECT_NE(jcommand_lookup(gensym("ondemandcmd")), nullptr);
        EXPECT_EQ(interface_definitionread(), 1);
        EXPECT_TRUE(posts.texts().empty()) << posts.texts().front();
    }
    restore_shipped();
}

} // namespace
