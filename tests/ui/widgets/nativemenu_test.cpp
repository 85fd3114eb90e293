// Native menu records, the bar model and the flat calls: item texts and their
// rewrite, per-position operations, key presses, and the menus a bar takes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/post_capture.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_nativemenu.h"

namespace {

std::string text_at(t_jm* m, long position) {
    char buf[512] = "?";
    sysmenu_gettext(m, (short)position, buf);
    return buf;
}

TEST(NativeMenu, AppendedTextsAndTheirRewrite) {
    jmenu_init();
    struct Case {
        const char* given;
        const char* shown;
    } cases[] = {
        {"Copy/C", "Copy/C"},    // a key hint at the end is kept as it is
        {"1/2", "1/2"},          // a leading digit: rewritten, and nothing to change
        {"-", "-"},              // a lone "-" stays a separator text
        {"-x", " -x"},           // would read as a separator: a space goes in front
        {"--", " --"},
        {"", " "},
        {"Plain", "Plain"},
    };
    t_jm* m = sysmenu_new(0, "T");
    for (const Case& c : cases) {
        // The caller's buffer has no spare byte: the rewrite must not write into it.
        size_t n = std::strlen(c.given) + 1;
        char* exact = (char*)std::malloc(n);
        std::memcpy(exact, c.given, n);
        sysmenu_appenditem(m, exact);
        EXPECT_STREQ(exact, c.given);
        EXPECT_EQ(text_at(m, sysmenu_itemcount(m)), c.shown) << c.given;
        std::free(exact);
    }
    sysmenu_appendrawitem(m, "-raw");
    EXPECT_EQ(text_at(m, sysmenu_itemcount(m)), "-raw");
    sysmenu_dispose(m);
}

TEST(NativeMenu, PositionsCountFromOneAndMissingOnesDoNothing) {
    jmenu_init();
    t_jm* m = sysmenu_new(0, "Menu");
    sysmenu_appendrawitem(m, "a");
    sysmenu_appendseparator(m);
    sysmenu_appendrawitem(m, "b");
    t_jm* sub = sysmenu_new(0, "Sub");
    sysmenu_assignsubmenu(m, 3, sub);
    sysmenu_checkitem(m, 1, 1);
    sysmenu_setitem(m, 3, 0);
    sysmenu_setheader(m, 1, 1);
    sysmenu_cmdid_set(m, 1, 4200);
    // Position 9 has no item: every operation leaves the menu as it was.
    sysmenu_checkitem(m, 9, 1);
    sysmenu_settext(m, 9, "x");
    sysmenu_deleteitem(m, 9);
    short out = 7;
    EXPECT_EQ(sysmenu_getcheck(m, 9, &out), 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(sysmenu_getcheck(m, 1, &out), 1);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(sysmenu_itemcount(m), 3);
    EXPECT_EQ(jm_item(m, 1)->cmdid, 4200);
    EXPECT_EQ(jm_item(m, 1)->header, 1);
    EXPECT_EQ(jm_item(m, 2)->separator, 1);
    EXPECT_EQ(jm_item(m, 3)->submenu, sub);
    EXPECT_EQ(jm_item(m, 3)->enabled, 0);
    char title[512];
    sysmenu_gettitle(m, title);
    EXPECT_STREQ(title, "Menu");
    int anchor = 0;
    sysmenu_setreference(m, 0, &anchor);
    EXPECT_EQ(sysmenu_getreference(m, 0), &anchor);
    sysmenu_deleteitem(m, 1);
    EXPECT_EQ(text_at(m, 2), "b");
    sysmenu_deleteallitems(m);
    EXPECT_EQ(sysmenu_itemcount(m), 0);
    EXPECT_EQ(sysmenu_gethelp(), -1);
    sysmenu_dispose(m);
    sysmenu_dispose(sub);
}

TEST(NativeMenu, KeyPressesKeepTheFirstDefinition) {
    jmenu_init();
    jm_delete(jm_new(0, "ensure a model"));
    t_jmmodel* model = jm_currentmodel();
    ASSERT_NE(model, nullptr);
    struct Case {
        t_atom_long id;
        long kind, key, modifiers, fnum;
        bool kept;
        t_jmkey expect;
    } cases[] = {
        {91001, 1, 'N', 1, 0, true, {1, 'n', 1}},     // letters are lowered
        {91001, 1, 'q', 0, 0, false, {1, 'n', 1}},    // the first definition wins
        {91002, 2, 0, 2, 6, true, {2, 6, 2}},         // function key F6 with option
        {91003, 3, 'x', 0, 0, false, {}},             // kind 3 is no key press at all
        {91004, 1, ',', 4, 0, true, {1, ',', 4}},
    };
    for (const Case& c : cases) sysmenu_setshortcut(nullptr, c.id, 1, c.kind, c.key, c.modifiers, c.fnum, 0);
    for (const Case& c : cases) {
        t_jmkey k{};
        long has = jm_model_getkey(model, c.id, &k);
        if (c.id == 91003) {
            EXPECT_EQ(has, 0);
            continue;
        }
        ASSERT_EQ(has, 1) << c.id;
        EXPECT_EQ(k.kind, c.expect.kind) << c.id;
        EXPECT_EQ(k.key, c.expect.key) << c.id;
        EXPECT_EQ(k.modifiers, c.expect.modifiers) << c.id;
    }
    t_jmkey find{1, 'n', 1};
    EXPECT_EQ(jm_model_findkey(model, &find), 91001);
    find.modifiers = 0;
    EXPECT_EQ(jm_model_findkey(model, &find), 0);
}

TEST(NativeMenu, TheBarTakesAHundredMenusAndTheirCommands) {
    jmenu_init();
    t_jmmodel* before = jm_currentmodel();
    if (before) jm_destroybar(before);
    std::vector<t_jm*> menus;
    for (int i = 0; i < 100; ++i) {
        t_jm* m = sysmenu_new(0, ("M" + std::to_string(i)).c_str());
        sysmenu_appendrawitem(m, "x");
        sysmenu_cmdid_set(m, 1, 5000 + i % 10);   // ids repeat across menus: kept once
        menus.push_back(m);
        sysmenu_insert(m, 0);
    }
    t_jmmodel* model = jm_currentmodel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(jm_model_barcount(model), 100);
    EXPECT_EQ(jm_model_commandcount(model), 10);
    keltest::PostCapture posts;
    t_jm* extra = sysmenu_new(0, "Extra");
    sysmenu_insert(extra, 0);
    EXPECT_EQ(jm_model_barcount(model), 100);
    EXPECT_FALSE(posts.texts().empty());
    // The application menu is kept apart; a hierarchical insertion does nothing; an
    // item with both an id and a submenu gives only its own id.
    t_jm* apple = sysmenu_new(0, "<apple>");
    t_jm* inner = sysmenu_new(0, "Inner");
    sysmenu_appendrawitem(inner, "i");
    sysmenu_cmdid_set(inner, 1, 6001);
    t_jm* hidden = sysmenu_new(0, "Hidden");
    sysmenu_appendrawitem(hidden, "h");
    sysmenu_cmdid_set(hidden, 1, 6002);
    sysmenu_appendrawitem(apple, "sub");
    sysmenu_assignsubmenu(apple, 1, inner);
    sysmenu_appendrawitem(apple, "both");
    sysmenu_cmdid_set(apple, 2, 6003);
    sysmenu_assignsubmenu(apple, 2, hidden);
    sysmenu_insert(apple, 0);
    t_jm* hier = sysmenu_new(0, "Hier");
    sysmenu_insert(hier, -1);
    EXPECT_EQ(jm_model_appmenu(model), apple);
    EXPECT_EQ(jm_model_barcount(model), 100);
    EXPECT_TRUE(jm_model_hascommand(model, 6001));
    EXPECT_TRUE(jm_model_hascommand(model, 6003));
    EXPECT_FALSE(jm_model_hascommand(model, 6002));
    sysmenu_setbar(model);
    EXPECT_EQ(sysmenu_getbar(), model);
    sysmenu_destroybar(model);
    EXPECT_EQ(jm_currentmodel(), nullptr);
    for (t_jm* m : menus) sysmenu_dispose(m);
    for (t_jm* m : {extra, apple, inner, hidden, hier}) sysmenu_dispose(m);
}

} // namespace
