// Reading interface definitions: the shortcut grammar, colour lists, and the edge
// cases of whole documents.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "data/dictionary.h"
#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"

using namespace keltest;

namespace {

// Runs shortcut strings, colour lists and whole JSON documents through their readers and compares
// the records that come out. The two small tables call one reader per row, while the document
// tests write a file into the test directory, load it with jmenu_interface_fromfile and look the
// records up by name. Those records outlive a test, so names must not collide between documents:
// table cases get a prefix through unique(), the large document spells out rs_. Console posts are
// captured around a load, because some skipped entries are reported there while the result stays
// 0.
struct ShortcutCase {
    const char* text;
    int kind;
    int64_t key;
    int fkey;
    int modifiers;
    int keycode;
};

// Modifiers are bits: shift 1, alt or opt 2, ctrl 4. They combine by OR, so "opt+alt+x" gives 2
// and not 4, and "ctrl+shift+alt+k" gives 7. An F followed by a number from 1 up is a function
// key, with the number in fkey; "F0" and "Fx" are refused with kind 0, yet "shift+F" is the plain
// letter with its case kept.
TEST(InterfaceShortcut, GrammarTable) {
    const ShortcutCase cases[] = {
        {"n", 1, 'n', 0, 0, 0},
        {"shift+a", 1, 'a', 0, 1, 0},
        {"shift+z", 1, 'z', 0, 1, 0},
        {"opt+alt+x", 1, 'x', 0, 2, 0},
        {"ctrl+x", 1, 'x', 0, 4, 0},
        {"ctrl+shift+alt+k", 1, 'k', 0, 7, 0},
        {"F12", 2, 16, 12, 0, 0},
        {"alt F5", 2, 16, 5, 2, 0},
        {"shift+ctrl+F3", 2, 16, 3, 5, 0},
        {"Fx", 0, 0, 0, 0, 0},
        {"F0", 0, 0, 0, 0, 0},
        {"shift+F", 1, 'F', 0, 1, 0},
        {"ctrl+del", 1, 9, 0, 4, 23},
        {"ctrl+shift+del", 1, 9, 0, 5, 23},
        {"shift+[", 1, '[', 0, 1, 0},
        {"ctrl+\xc3\xa4", 1, 0xE4, 0, 4, 0},   // a whole code point, not its last byte
        {"", 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Left uninitialised on purpose of the comparison below: the parser has to write all five
        // fields, even for a refused or empty text.
        t_jshortcut s;
        jmenu_parseshortcut(gensym(c.text), &s);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.key, c.key);
        EXPECT_EQ(s.fkey, c.fkey);
        EXPECT_EQ(s.modifiers, c.modifiers);
        EXPECT_EQ(s.keycode, c.keycode);
    }
}

// Elements are scaled one by one, so a list may mix both ranges: in the fifth row 51 becomes
// 51/255 = 0.2 while 0.5 and 0.25 stay as they are, and the fifth element is ignored. Fewer than
// three elements give opaque black, a missing alpha gives 1, and a string counts as 0 without
// spoiling its neighbours.
TEST(InterfaceColorList, AtomsTable) {
    struct Case {
        const char* json;
        t_jrgba want;
    } cases[] = {
        {"[255, 0, 0]", {1.0, 0, 0, 1.0}},
        {"[1.0, 0, 0, 0.5]", {1.0, 0, 0, 0.5}},
        {"[1, 0]", {0, 0, 0, 1}},
        {"[]", {0, 0, 0, 1}},
        {"[0.5, 51, 0.25, 255, 9]", {0.5, 0.2, 0.25, 1.0}},
        {"[\"red\", 0.5, 1.0]", {0, 0.5, 1.0, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::string text = std::string("{\"v\": ") + c.json + "}";
        t_dictionary* d = dictionary_fromjson(text.c_str());
        ASSERT_NE(d, nullptr);
        long ac = 0;
        t_atom* av = nullptr;
        dictionary_getatoms_ext(d, gensym("v"), 0, &ac, &av);
        // Starts outside the valid range, so a component the conversion fails to write cannot pass
        // for a real 0 or 1.
        t_jrgba got{-1, -1, -1, -1};
        jcolor_atoms2color(ac, av, &got);
        EXPECT_NEAR(got.red, c.want.red, 1e-12);
        EXPECT_NEAR(got.green, c.want.green, 1e-12);
        EXPECT_NEAR(got.blue, c.want.blue, 1e-12);
        EXPECT_NEAR(got.alpha, c.want.alpha, 1e-12);
        object_free(d);
    }
}

// Every name in a case is written "@name" and made unique to the case, since the
// tables live for the whole process.
std::string unique(const std::string& text, const std::string& prefix) {
    // Replaces each @ in the text, wherever it stands: with prefix "doc3_", "@b" becomes "doc3_b".
    // The prefix is used as a regex format string, in which a dollar sign would be special, so
    // prefixes must not contain one.
    return std::regex_replace(text, std::regex("@"), prefix);
}

// A null item or an item without text gives "(none)", which shows up in a failed comparison
// instead of crashing the test.
std::string text_of(t_jmenuitem* it) { return it && it->text ? it->text->s_name : "(none)"; }

// Flattens a menu into one comparable string, such as "B,-,B". A menu that was never registered
// gives "(no menu)", which keeps it apart from a registered menu without items, whose string is
// empty.
std::string menu_items(t_jmenu* m) {
    std::string out;
    if (!m) return "(no menu)";
    long n = (long)linklist_getsize(m->items);
    for (long i = 0; i < n; ++i) {
        auto* it = (t_jmenuitem*)linklist_getindex(m->items, i);
        if (!out.empty()) out += ",";
        out += it->kind == JMENUITEM_SEPARATOR ? std::string("-") : text_of(it);
    }
    return out;
}

struct DocCase {
    const char* name;
    const char* json;          // the file's text
    long result;               // of jmenu_interface_fromfile (1 for "nonzero")
    // When this is set, items must be set too, with "" for an empty menu, because it is compared
    // with a std::string; when it is null, items is not read.
    const char* menu;          // a menu to inspect (without the prefix), or null
    const char* items;         // its item texts, separators "-"
    const char* posted;        // an error text expected on the console (prefix substituted), or null
};

// Menu entries are resolved in reading order against what is already known. That is why "@sub" is
// reported and left out when its menu comes after "@m", but appears as "Sub" when it comes first.
// Entries skipped inside a readable document leave the result at 0; only an unusable document
// makes it nonzero.
TEST(InterfaceDocument, EdgeCasesTable) {
    const DocCase cases[] = {
        {"interface is an array", R"({"interface": [ {"commands": [{"message": "@a", "label": "A"}]} ]})", 1, nullptr,
         nullptr, "no \"interface\" dictionary"},
        {"label wins over label_mac",
         R"({"interface": {"commands": [{"message": "@a", "label": "Plain", "label_mac": "Mac"}],
             "menus": [{"id": "@m", "commands": ["@a"]}]}})",
         0, "m", "Plain", nullptr},
        {"label_mac when no plain label",
         R"({"interface": {"commands": [{"message": "@a", "label_mac": "Mac"}],
             "menus": [{"id": "@m", "commands": ["@a"]}]}})",
         0, "m", "Mac", nullptr},
        {"runtime commands win",
         R"({"interface": {"commands": [{"message": "@a", "label": "A"}, {"message": "@b", "label": "B"}],
             "menus": [{"id": "@m", "commands": ["@a"], "commands_runtime": ["@b", "-", "@b"]}]}})",
         0, "m", "B,-,B", nullptr},
        {"submenu declared later is undefined",
         R"({"interface": {"commands": [{"message": "@a", "label": "A"}],
             "menus": [{"id": "@m", "label": "M", "commands": ["@a", "@sub"]}, {"id": "@sub", "label": "Sub", "commands": ["@a"]}]}})",
         0, "m", "A", "jmenu: @sub: reference to undefined command or submenu"},
        {"submenu declared first",
         R"({"interface": {"commands": [{"message": "@a", "label": "A"}],
             "menus": [{"id": "@sub", "label": "Sub", "commands": ["@a"]}, {"id": "@m", "label": "M", "commands": ["@sub", "@a"]}]}})",
         0, "m", "Sub,A", nullptr},
        {"second command with one message replaces the first",
         R"({"interface": {"commands": [{"message": "@a", "label": "First"}, {"message": "@a", "label": "Second"}],
             "menus": [{"id": "@m", "commands": ["@a"]}]}})",
         0, "m", "Second", nullptr},
        {"non-object elements and wrong sections are skipped",
         R"({"interface": {"colors": {"id": "x"}, "commands": [3, "text", {"message": "@a", "label": "A"}, null],
             "menus": [{"id": "@m", "commands": ["@a", 7, "@a"]}], "toolbars": "none"}})",
         0, "m", "A,A", nullptr},
        {"command without message",
         R"({"interface": {"commands": [{"label": "Nameless"}, {"message": "@a", "label": "A"}],
             "menus": [{"id": "@m", "commands": ["@a"]}]}})",
         0, "m", "A", "a command without \"message\" is skipped"},
        {"enummsg without enumtarget",
         R"({"interface": {"commands": [{"message": "@e", "label": "E", "enummsg": "list"}],
             "menus": [{"id": "@m", "commands": ["@e"]}]}})",
         0, "m", "", "command @e: \"enummsg\" without \"enumtarget\" is skipped"},
        {"not JSON", "{\"interface\": {\"commands\": [", 1, nullptr, nullptr, "case.json: not a JSON dictionary"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix serves twice: it separates the names of the cases and gives each its own
        // directory, so the fixed file name case.json cannot pick up the text of an earlier case.
        std::string prefix = "doc" + std::to_string(n++) + "_";
        std::string dir = ui_test_dir() + "/" + prefix;
        write_file(dir, "case.json", unique(c.json, prefix));
        // Has to exist before the load to catch its posts, and is made anew in each round so that
        // one case does not see the messages of another.
        PostCapture posts;
        long r = jmenu_interface_fromfile("case.json", folder_id(dir));
        if (c.result) {
            EXPECT_NE(r, 0);
        } else {
            EXPECT_EQ(r, 0);
        }
        if (c.menu) {
            EXPECT_EQ(menu_items(jmenu_lookup(gensym((prefix + c.menu).c_str()))), c.items);
        }
        // Looks for the text anywhere in any post, so further messages and surrounding words do
        // not fail the case.
        if (c.posted != nullptr) {
            std::string want = unique(c.posted, prefix);
            bool found = false;
            for (const auto& t : posts.texts())
                if (t.find(want) != std::string::npos) found = true;
            EXPECT_TRUE(found) << want;
        }
        // A refused document must leave nothing behind: the command inside the array case is well
        // formed, but may not have been registered.
        if (c.result) {
            EXPECT_EQ(jcommand_lookup(gensym((prefix + "a").c_str())), nullptr);
        }
    }
}

// A file that cannot be found gives exactly -1. A picture is found but holds no interface, and
// gives 0, unlike the broken case.json above, which counts as a failure.
TEST(InterfaceDocument, MissingFileAndWrongType) {
    std::string dir = ui_test_dir();
    EXPECT_EQ(jmenu_interface_fromfile("absent.json", folder_id(dir)), -1);
    write_file(dir, "picture.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR");
    EXPECT_EQ(jmenu_interface_fromfile("picture.png", folder_id(dir)), 0);
}

TEST(InterfaceDocument, RecordsFromEachSection) {
    std::string dir = ui_test_dir();
    write_file(dir, "kelinterface.json", R"({"interface": {
        "colors": [{"id": "rs_col", "oncolor": [255, 0, 0], "label": "Red", "category": "Test"},
                   {"id": "rs_col2", "oncolor": [0.0, 1.0, 0.0], "offcolor": [0.0, 0.0, 1.0, 0.5]}],
        "commands": [{"message": "rs_new", "label": "New", "shortcut": "n", "navkey": "Nav", "flags": 16,
                      "attributes": [{"name": "pick", "type": "index"}, 5]},
                     {"message": "rs_open", "label": "Open", "shortcut_mac": "o", "target": "window", "flags_mac": 1},
                     {"message": "rs_recent", "label": "Recent", "enummsg": "listrecent", "enumtarget": "kel", "flags": 8}],
        "menus": [{"id": "rs_sub", "label": "Sub", "enabler": "rs_open", "commands": ["rs_open"]},
                  {"id": "rs_file", "label": "File", "commands": ["rs_new", "rs_recent", "-", "rs_sub"]}],
        "menubar": {"id": "rs_bar", "menus_runtime": ["rs_file", "rs_nothing", "rs_sub"], "menus_menubar": ["rs_sub"]},
        "controls": [{"id": "rs_search", "classname": "toolbarsearchbar", "extra": "Search", "length": 160},
                     {"id": "rs_noclass"}],
        "commandgroups": [{"id": "rs_group", "commands": ["rs_new", "rs_open"]}],
        "toolbars": [{"id": "rs_tb", "commands": ["rs_new", "rs_file", "rs_search", "rs_unknown"], "flags": 3},
                     {"id": "rs_empty", "commands": []}],
        "toolbargroups": [{"id": "rs_tg", "toolbar": "rs_tb"}, {"toolbar": "rs_tb"}]
    }})");
    PostCapture posts;
    ASSERT_EQ(jmenu_interface_fromfile("kelinterface.json", folder_id(dir)), 0);
    // The document holds several entries that lead nowhere, among them rs_nothing, rs_unknown, a
    // control without a class and a group without an id, and all must be passed over silently.
    // Indexing the first post is fine here, since gtest evaluates the streamed message only on
    // failure.
    EXPECT_TRUE(posts.texts().empty()) << posts.texts()[0];

    t_jrgba on, off{9, 9, 9, 9};
    ASSERT_EQ(jcolor_getcolor(gensym("rs_col"), &on, &off), 0);
    EXPECT_DOUBLE_EQ(on.red, 1.0);
    EXPECT_DOUBLE_EQ(off.red, 9);   // no off colour: untouched
    ASSERT_EQ(jcolor_getcolor(gensym("rs_col2"), &on, &off), 0);
    EXPECT_DOUBLE_EQ(off.blue, 1.0);
    EXPECT_DOUBLE_EQ(off.alpha, 0.5);
    EXPECT_STREQ(jcolor_lookup(gensym("rs_col"))->label, "Red");

    t_jcommand* n = jcommand_lookup(gensym("rs_new"));
    ASSERT_NE(n, nullptr);
    // No target is given for rs_new, so this is the default; rs_open below names its own.
    EXPECT_EQ(n->target, gensym("kel"));
    EXPECT_EQ(n->shortcut.key, 'n');
    // Only the first character of "Nav" is kept.
    EXPECT_EQ(n->navkey, 'N');
    EXPECT_EQ(n->checked, 1);
    EXPECT_NE(object_attr_get(n, gensym("pick")), nullptr);
    t_jcommand* o = jcommand_lookup(gensym("rs_open"));
    // As with label_mac, the shortcut_mac and flags_mac values are used when the plain keys are
    // absent.
    EXPECT_EQ(o->shortcut.key, 'o');
    EXPECT_EQ(o->flags, 1);
    EXPECT_EQ(o->target, gensym("window"));

    t_jmenu* file = jmenu_lookup(gensym("rs_file"));
    // The flag-8 enumerating command opens its own generated submenu from an item of its label.
    EXPECT_EQ(menu_items(file), "New,Recent,-,Sub");
    // The document names no default command; the menu's first command takes the place.
    EXPECT_EQ(file->defaultcommand, gensym("rs_new"));
    EXPECT_EQ(linklist_getsize(jcommand_lookup(gensym("rs_recent"))->masterreferences), 1);
    auto* recentitem = (t_jmenuitem*)linklist_getindex(file->items, 1);
    EXPECT_EQ(recentitem->generated, 1);
    // The generated submenu is registered under the command's message with "_submenu" appended.
    EXPECT_EQ(recentitem->submenu, jmenu_lookup(gensym("rs_recent_submenu")));
    // Index 3 because the separator occupies an index of its own.
    auto* subitem = (t_jmenuitem*)linklist_getindex(file->items, 3);
    EXPECT_EQ(subitem->command, o);   // bound to the submenu's enabler

    t_jmenubar* bar = jmenubar_get();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->id, gensym("rs_bar"));
    // The list menus_runtime is preferred to menus_menubar, which has one entry; of its three
    // names the undefined rs_nothing is dropped, leaving two.
    EXPECT_EQ(linklist_getsize(bar->menus), 2);
    EXPECT_EQ(bar->insertpos, 0);
    // The key passed in chooses which list is read and also the position: "_extra" gives insertpos
    // -1, "menus_menubar" gives 0.
    t_dictionary* hier = dictionary_fromjson(R"({"_extra": ["rs_sub"], "menus_menubar": ["rs_sub", "rs_file"]})");
    t_jmenubar* inserted = jmenubar_fromdictionary(hier, gensym("rs_hier"), "_extra");
    EXPECT_EQ(inserted->insertpos, -1);
    EXPECT_EQ(inserted->id, gensym("rs_hier"));
    t_jmenubar* installed = jmenubar_fromdictionary(hier, nullptr, "menus_menubar");
    EXPECT_EQ(linklist_getsize(installed->menus), 2);
    EXPECT_EQ(installed->insertpos, 0);
    // Both bars built here belong to the test and are freed, whereas the one from jmenubar_get is
    // left alone.
    object_free(inserted);
    object_free(installed);
    object_free(hier);

    t_jcontrol* k = jcontrol_lookup(gensym("rs_search"));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->length, 160);
    // From here to max the values are defaults, as the document sets only the length.
    EXPECT_EQ(k->minlength, 100);
    EXPECT_EQ(k->target, gensym("owner"));
    EXPECT_EQ(k->updatemessage, gensym("update"));
    EXPECT_DOUBLE_EQ(k->max, 1.0);
    EXPECT_EQ(jcontrol_lookup(gensym("rs_noclass")), nullptr);

    EXPECT_EQ(jcommandgroup_contains(gensym("rs_group"), gensym("rs_open")), 1);
    EXPECT_EQ(jcommandgroup_contains(gensym("rs_group"), gensym("rs_recent")), 0);
    EXPECT_EQ(jcommandgroup_contains(gensym("rs_nogroup"), gensym("rs_open")), 0);

    t_jtoolbar* tb = jtoolbar_lookup(gensym("rs_tb"));
    ASSERT_NE(tb, nullptr);
    ASSERT_EQ(linklist_getsize(tb->items), 4);
    // In the order of the document. Unlike a menu, a toolbar keeps a name it cannot resolve, as an
    // item of its own kind, so the count stays at four.
    const long kinds[] = {JTOOLBARITEM_COMMAND, JTOOLBARITEM_MENU, JTOOLBARITEM_CONTROL, JTOOLBARITEM_UNRESOLVED};
    for (long i = 0; i < 4; ++i) EXPECT_EQ(((t_jtoolbaritem*)linklist_getindex(tb->items, i))->kind, kinds[i]);
    EXPECT_EQ(tb->hasflags, 1);
    auto* first = (t_jtoolbaritem*)linklist_getindex(tb->items, 0);
    EXPECT_EQ(object_attr_getsym(first, gensym("dragrole")), gensym("object"));
    t_symbol* label = nullptr;
    object_method(first, gensym("getlabel"), &label);
    EXPECT_EQ(label, gensym("New"));
    // A toolbar with an empty command list is not registered at all.
    EXPECT_EQ(jtoolbar_lookup(gensym("rs_empty")), nullptr);
    ASSERT_NE(jtoolbargroup_lookup(gensym("rs_tg")), nullptr);
    EXPECT_EQ(jtoolbargroup_lookup(gensym("rs_tg"))->toolbar, gensym("rs_tb"));

    t_dictionary* kept = jmenu_interface_getdictionary();
    ASSERT_NE(kept, nullptr);
    // The kept dictionary is the inner one: its sections sit at the top, without the "interface"
    // key around them.
    EXPECT_TRUE(dictionary_entryisdictionary(kept, gensym("menubar")));
}

} // namespace
