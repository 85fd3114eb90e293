// Pop-up menus as built, before they are shown: items, styles and colours, widths, command
// menus converted, and Kel's menu item sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/post_capture.h"
#include "ui/widgets/interaction/kel_popupmenu.h"
#include "ui/widgets/menus/kel_nativemenu.h"

namespace {

constexpr int kBackground = kKelPopupBackgroundColourId;
constexpr int kText = juce::PopupMenu::textColourId;
constexpr int kHText = juce::PopupMenu::highlightedTextColourId;
constexpr int kHBack = juce::PopupMenu::highlightedBackgroundColourId;

// Holds one menu for a scope and destroys it at the end; the reference from look() is not to be
// kept longer.
struct MenuPtr {
    t_jpopupmenu* m = jpopupmenu_create();
    ~MenuPtr() { jpopupmenu_destroy(m); }
    JPopupMenuLookAndFeel& look() { return *m->look; }
};

// Turns each top-level item into one line, such as "2 Two disabled" for id 2, so a whole menu can
// be compared at once. A submenu shows only as its item count, because the iterator does not
// descend into it by itself.
std::vector<std::string> describe(const juce::PopupMenu& menu) {
    std::vector<std::string> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
        const juce::PopupMenu::Item& i = it.getItem();
        std::string s = i.isSeparator ? "---" : i.isSectionHeader ? "header " + i.text.toStdString()
                                                                 : std::to_string(i.itemID) + " " + i.text.toStdString();
        if (!i.isEnabled && !i.isSeparator && !i.isSectionHeader) s += " disabled";
        if (i.isTicked) s += " ticked";
        if (i.subMenu) s += " sub(" + std::to_string(i.subMenu->getNumItems()) + ")";
        out.push_back(s);
    }
    return out;
}

TEST(PopupMenuColours, OnlyOpaqueColoursAreStored) {
    struct Case {
        double alphas[4];
        std::vector<int> changed;
    } cases[] = {
        {{0, 0, 0, 0}, {}},
        {{0, 1, 0, 0}, {kBackground}},
        {{0.5, 0, 0, 1}, {kText, kHBack}},
        {{1, 1, 1, 1}, {kText, kBackground, kHText, kHBack}},
    };
    // Must stay in the order of the alphas and of the arguments to jpopupmenu_setcolors, since one
    // index walks them all.
    const int ids[4] = {kText, kBackground, kHText, kHBack};
    for (const Case& c : cases) {
        MenuPtr menu;
        juce::Colour before[4];
        for (int i = 0; i < 4; ++i) before[i] = menu.look().findColour(ids[i]);
        t_jrgba col[4];
        for (int i = 0; i < 4; ++i) col[i] = t_jrgba{0.2, 0.4, 0.6, c.alphas[i]};
        jpopupmenu_setcolors(menu.m, col[0], col[1], col[2], col[3]);
        for (int i = 0; i < 4; ++i) {
            // A colour with alpha 0 is passed over; one above 0 is stored together with its alpha.
            // In the third case 0.5 and 1 change the text and the highlighted background, and the
            // two zeros between them change nothing.
            bool want = std::find(c.changed.begin(), c.changed.end(), ids[i]) != c.changed.end();
            juce::Colour now = menu.look().findColour(ids[i]);
            if (want)
                EXPECT_EQ(now, juce::Colour::fromFloatRGBA(0.2f, 0.4f, 0.6f, (float)c.alphas[i])) << i;
            else
                EXPECT_EQ(now, before[i]) << i;
        }
    }
}

// Perceived brightness, 0 … 1.
float brightness(juce::Colour c) { return c.getPerceivedBrightness(); }

// A table cell's menu in a theme that names its text and header colours but not the
// highlighted ones: the highlighted item must stay readable (its text once took the colour
// looked up before it, the same as its background).
TEST(DarkStyleMenu, AThemeWithoutHighlightColoursLeavesTheHighlightedItemReadable) {
    // The colour table is shared by the process and the style test below adds both highlight
    // names, so this case can be set up only while that one has not run.
    if (jcolor_lookup(gensym("menu_highlighted_text")) || jcolor_lookup(gensym("menu_highlighted_background")))
        GTEST_SKIP() << "this process's theme names the highlight colours";
    t_jrgba light{0.88, 0.88, 0.88, 1}, dark{0.2, 0.2, 0.21, 1};
    jcolor_new(gensym("menu_text"), &light, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_new(gensym("menu_background"), &dark, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_new(gensym("menu_headertext"), &light, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    for (const t_jrgba* header : {(const t_jrgba*)nullptr, (const t_jrgba*)&dark}) {
        DarkStylePopupMenu menu(0, header);
        const juce::Colour text = menu.look().findColour(kHText), back = menu.look().findColour(kHBack);
        // Equal colours differ by 0. The theme's light text and dark background are about 0.88 and
        // 0.20 bright, some 0.68 apart, so 0.3 rejects near equals and still leaves room in the
        // choice of colours.
        EXPECT_GT(std::abs(brightness(text) - brightness(back)), 0.3f) << text.toString() << " on " << back.toString();
        EXPECT_EQ(menu.look().findColour(kText), juce::Colour::fromFloatRGBA(0.88f, 0.88f, 0.88f, 1.0f));
    }
}

TEST(PopupMenuStyle, StandardStyles) {
    t_jrgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};
    // Four different colours, so that two swapped in the style would show. An earlier test may
    // have made menu_text and menu_background with other values; the checks below need the values
    // given here to take their place.
    jcolor_new(gensym("menu_text"), &red, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_new(gensym("menu_background"), &green, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_new(gensym("menu_highlighted_text"), &blue, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    jcolor_new(gensym("menu_highlighted_background"), &white, nullptr, JCOLOR_FLAG_NOOFF, "", "");
    {
        MenuPtr menu;
        // The last argument is the font height in points: 0 takes the style's own 10.5, while the
        // 13 further down replaces it.
        jpopupmenu_setstandardstyle(menu.m, 1, 0, 0);
        EXPECT_TRUE(menu.look().font.isBold());
        EXPECT_FLOAT_EQ(menu.look().font.getHeightInPoints(), 10.5f);
        EXPECT_EQ(menu.look().findColour(kText), juce::Colours::red);
        // Written in hex because JUCE's named green is a darker one, 0xff008000.
        EXPECT_EQ(menu.look().findColour(kBackground), juce::Colour(0xff00ff00));
        EXPECT_EQ(menu.look().findColour(kHText), juce::Colours::blue);
        EXPECT_EQ(menu.look().findColour(kHBack), juce::Colours::white);
        EXPECT_EQ(menu.look().itemHeightFactor, 1.5);
        EXPECT_EQ(menu.look().leftMargin, 0);
        EXPECT_EQ(menu.look().menuStyle, 1);
        jpopupmenu_setstandardstyle(menu.m, 1, 0, 13);
        EXPECT_FLOAT_EQ(menu.look().font.getHeightInPoints(), 13.0f);
    }
    {
        MenuPtr menu;
        // Style 2 must leave the text colour alone, unlike style 1, so the colour before the call
        // is the one expected after it.
        juce::Colour text = menu.look().findColour(kText);
        jpopupmenu_setstandardstyle(menu.m, 2, 6, 0);
        EXPECT_FALSE(menu.look().font.isBold());
        EXPECT_FLOAT_EQ(menu.look().font.getHeightInPoints(), 9.5f);
        EXPECT_EQ(menu.look().itemHeightFactor, 1.4);
        EXPECT_EQ(menu.look().leftMargin, 6);
        EXPECT_EQ(menu.look().menuStyle, 2);
        EXPECT_EQ(menu.look().findColour(kText), text);
    }
    {
        MenuPtr menu;
        keltest::PostCapture cap;
        jpopupmenu_setstandardstyle(menu.m, 3, 6, 20);
        EXPECT_TRUE(cap.contains("no menu style 3 defined"));
        // An undefined style sets nothing of its own: neither the margin 6 nor the height 20 gets
        // through.
        EXPECT_EQ(menu.look().menuStyle, 1);
        EXPECT_EQ(menu.look().leftMargin, 0);
        EXPECT_FLOAT_EQ(menu.look().font.getHeightInPoints(), 14.0f);   // the look's own bold 14
    }
}

TEST(PopupMenuContent, ItemsHeadersSubmenusAndShortcuts) {
    MenuPtr menu, sub;
    jpopupmenu_additem(sub.m, 7, "Deep", nullptr, 0, 0, nullptr);
    t_jrgba orange{1, 0.5, 0, 1};
    jpopupmenu_addheader(menu.m, "Section");
    // The two numbers after the colour are ticked and disabled: 1, 0 here gives a tick, and 0, 1
    // for "Two" disables it.
    jpopupmenu_additem(menu.m, 1, "One", &orange, 1, 0, nullptr);
    jpopupmenu_addseparator(menu.m);
    jpopupmenu_additem(menu.m, 2, "Two", nullptr, 0, 1, nullptr);
    jpopupmenu_addseperator(menu.m);
    jpopupmenu_addsubmenu(menu.m, "More", sub.m, 0);
    jpopupmenu_additemwithshortcut(menu.m, 3, "Copy", nullptr, 0, 0, nullptr, nullptr, "C");
    jpopupmenu_additemwithshortcut(menu.m, 4, "Paste V", nullptr, 0, 0, nullptr, nullptr, "");
    EXPECT_EQ(describe(*jpopupmenu_getjucemenu(menu.m)),
              (std::vector<std::string>{"header Section", "1 One ticked", "---", "2 Two disabled", "---", "0 More sub(1)",
                                        "3 Copy", "4 Paste V"}));
    // the submenu was copied: the caller may free its own
    jpopupmenu_clear(sub.m);
    juce::PopupMenu copy = jpopupmenu_copyjucemenu(menu.m);
    std::vector<std::string> shortcuts;
    for (juce::PopupMenu::MenuItemIterator it(copy); it.next();) {
        const juce::PopupMenu::Item& i = it.getItem();
        if (i.itemID == 1) {
            EXPECT_EQ(i.colour, juce::Colour::fromFloatRGBA(1, 0.5f, 0, 1));
        }
        if (i.subMenu) {
            // Still 1 although sub was cleared above, so the parent holds its own copy.
            EXPECT_EQ(i.subMenu->getNumItems(), 1);
        }
        if (i.shortcutKeyDescription.isNotEmpty()) shortcuts.push_back(i.shortcutKeyDescription.toStdString());
    }
    const std::string ctrl = juce::KeyPress('C', juce::ModifierKeys::commandModifier, 'C').getTextDescription().toStdString();
    const std::string ctrlv = juce::KeyPress('V', juce::ModifierKeys::commandModifier, 'V').getTextDescription().toStdString();
    ASSERT_EQ(shortcuts.size(), 2u);
    EXPECT_EQ(shortcuts[0], "shortcut: " + ctrl);
    EXPECT_EQ(shortcuts[1], "shortcut: " + ctrlv);   // empty: the item text's last character
    EXPECT_NE(ctrl.find("ctrl"), std::string::npos) << ctrl;   // command is Ctrl on Linux
}

TEST(PopupMenuContent, CommandMenuBecomesAPopupMenu) {
    t_jmenu* jm = jmenu_new(gensym("kelint_menu"), gensym("Menu"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                            0, nullptr);
    t_jcommand* header = jcommand_new(gensym("kelint_header"), gensym("Heading"), nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, JCOMMAND_FLAG_HEADER, 0, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, 0, nullptr);
    t_jcommand* a = jcommand_new(gensym("kelint_a"), gensym("Alpha"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    t_jcommand* b = jcommand_new(gensym("kelint_b"), gensym("Beta"), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(jm && header && a && b);
    t_jmenuitem* h = jmenu_add(jm, header);
    jmenu_addseparator(jm);
    t_jmenuitem* ia = jmenu_add(jm, a);
    t_jmenuitem* ib = jmenu_add(jm, b);
    h->text = gensym("Heading");
    ia->text = gensym("Alpha");
    // The enabled state comes from the record, so 0 here must show up as "disabled" in the
    // converted menu.
    ia->enabled = 0;
    ib->text = gensym("Beta");
    ib->enabled = 1;
    // the check and the current text are read from the native menu that mirrors the records
    ASSERT_NE(jm->native, nullptr);
    sysmenu_checkitem(jm->native, ib->position, 1);
    // The record keeps "Beta", so "Beta now" in the result can only have come from the native
    // menu.
    sysmenu_settext(jm->native, ib->position, "Beta now");
    t_jrgba tint{0, 0, 1, 1};
    t_jpopupmenu* m = jpopupmenu_makefromjmenu(jm, &tint, nullptr);
    // Item ids are the record's id cut to a signed 16-bit number, so an id of 40000 would appear
    // as -25536; the expected text makes the same cut.
    EXPECT_EQ(describe(*m), (std::vector<std::string>{"header Heading", "---",
                                                      std::to_string((int16_t)ia->id) + " Alpha disabled",
                                                      std::to_string((int16_t)ib->id) + " Beta now ticked"}));
    for (juce::PopupMenu::MenuItemIterator it(*m); it.next();)
        if (it.getItem().itemID == (int16_t)ib->id) {
            EXPECT_EQ(it.getItem().colour, juce::Colours::blue);
        }
    jpopupmenu_destroy(m);
    // without a text colour the items have none of their own
    m = jpopupmenu_makefromjmenu(jm, nullptr, nullptr);
    for (juce::PopupMenu::MenuItemIterator it(*m); it.next();) EXPECT_TRUE(it.getItem().colour.isTransparent());
    jpopupmenu_destroy(m);
}

TEST(PopupMenuSizes, ItemAndSeparatorSizes) {
    KelLookAndFeel look;
    juce::Font font = look.getPopupMenuFont();
    ASSERT_FLOAT_EQ(font.getHeightInPoints(), 14.0f);
    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize("Open", false, 0, w, h);
    // The row is 1.5 times the point height, 14 × 1.5 = 21, and the width adds two row heights to
    // the text.
    EXPECT_EQ(h, 21);
    EXPECT_EQ(w, 2 * 21 + font.getStringWidth("Open"));
    look.getIdealPopupMenuItemSize("", true, 0, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 10);
    look.getIdealPopupMenuItemSize("", true, 30, w, h);
    // A separator takes half the standard height, 30 / 2 = 15; with a standard height of 0 it is
    // 10.
    EXPECT_EQ(h, 15);
    // a standard height shrinks a taller font to height / 1.5
    look.getIdealPopupMenuItemSize("Open", false, 15, w, h);
    EXPECT_EQ(h, 15);
    EXPECT_EQ(w, 2 * 15 + font.withPointHeight(10).getStringWidth("Open"));
    look.leftMargin = 4;
    look.getIdealPopupMenuItemSize("Open", false, 0, w, h);
    // With a left margin set, twice the margin replaces the two row heights: 2 × 4 = 8.
    EXPECT_EQ(w, 8 + font.getStringWidth("Open"));
}

TEST(PopupMenuSizes, FixedWidthIsAMinimum) {
    MenuPtr menu;
    jpopupmenu_setfixedwidth(menu.m, 200);
    int w = 0, h = 0;
    menu.look().getIdealPopupMenuItemSize("ab", false, 0, w, h);
    EXPECT_EQ(w, 200);
    const juce::String wide = juce::String::repeatedString("wide item ", 8);
    menu.look().getIdealPopupMenuItemSize(wide, false, 0, w, h);
    EXPECT_GT(w, 200);
    EXPECT_EQ(w, 2 * h + menu.look().font.getStringWidth(wide));
}

TEST(PopupMenuSizes, StandardStyleFontHeight) {
    // The answer is a whole number: style 1 draws at 10.5 points but answers 10 here. A height
    // that is given, like the 20 below, comes back as it is.
    EXPECT_EQ(jpopupmenu_standardstyle_fontheight(1, 0), 10);
    EXPECT_EQ(jpopupmenu_standardstyle_fontheight(7, 20), 20);
}

} // namespace

namespace {

// Where each show call puts its menu, answered in place of a person.
struct Shown {
    static inline juce::Rectangle<int> target;
    static inline int calls = 0;
    static int answer(juce::PopupMenu&, const juce::PopupMenu::Options& o) {
        ++calls;
        target = o.getTargetScreenArea();
        return 5;
    }
};

TEST(PopupMenuPlacement, TargetAreasOfTheShowCalls) {
    // Answers in place of a person until it is set back to null at the end; left in place, it
    // would go on answering menus shown by later tests.
    kel_popupmenu_setanswer(Shown::answer);
    MenuPtr menu;
    jpopupmenu_additem(menu.m, 5, "Five", nullptr, 0, 0, nullptr);
    jpopupmenu_additem(menu.m, 6, "Six", nullptr, 0, 0, nullptr);
    juce::Point<int> size = jpopupmenu_idealsize(menu.m);
    EXPECT_EQ(size.y, 2 * 21 + 2);   // two items and the 1-pixel border

    EXPECT_EQ(jpopupmenu_popup(menu.m, t_pt{10.5, 20.4}, 0), 5);
    EXPECT_EQ(Shown::target, juce::Rectangle<int>(11, 20, 1, 1));   // halves round upwards
    jpopupmenu_popup_belowrect(menu.m, t_rect{5.5, 6.4, 30.5, 10}, 0);
    // Position and size are rounded each on its own: 5.5 becomes 6 and 30.5 becomes 31, while 6.4
    // goes down to 6.
    EXPECT_EQ(Shown::target, juce::Rectangle<int>(6, 6, 31, 10));
    jpopupmenu_popup_centered(menu.m, t_pt{100, 200}, 0);
    EXPECT_EQ(Shown::target, juce::Rectangle<int>(100, 200 - size.y / 2, 1, 1));
    jpopupmenu_popup_leftofpt(menu.m, t_pt{300, 200}, 0, 0);
    // The menu is 44 high, so the 15-pixel target runs from 200 - 22 - 15 = 163 to 178. A menu
    // opening below it spans 178 to 222, centred on 200, and its left edge lies one menu width
    // left of 300.
    EXPECT_EQ(Shown::target, juce::Rectangle<int>(300 - size.x, 200 - size.y / 2 - 15, size.x / 2, 15));
    // compact: the height factor 1.3 and the margin 5 come first
    jpopupmenu_popup_leftofpt(menu.m, t_pt{300, 200}, 0, 1);
    EXPECT_EQ(menu.look().itemHeightFactor, 1.3);
    EXPECT_EQ(menu.look().leftMargin, 5);
    // Measured again because the call leaves the compact factor and margin on the menu's look; the
    // target must use this size and not the earlier one.
    juce::Point<int> compact = jpopupmenu_idealsize(menu.m);
    EXPECT_LT(compact.y, size.y);
    EXPECT_EQ(Shown::target.getX(), 300 - compact.x);
    // a box needs a view that can place it on the screen
    EXPECT_EQ(jpopupmenu_popup_nearbox(menu.m, nullptr, nullptr, 0), 0);
    // Earlier calls have counted already, so an unchanged count is what shows that no menu was
    // opened.
    int before = Shown::calls;
    jpopupmenu_popup_abovebox(menu.m, nullptr, nullptr, 0, 0);
    EXPECT_EQ(Shown::calls, before);
    kel_popupmenu_setanswer(nullptr);
}

} // namespace
