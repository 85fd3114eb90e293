// Kel's modifier flags, key codes, characters and cursor codes against the toolkit's, in
// both directions, with the Linux mapping (Ctrl is Kel's command, Super Kel's control).
#include <gtest/gtest.h>

#include <set>

#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/interface/kel_interface.h"

namespace {

using MK = juce::ModifierKeys;
using K = juce::KeyPress;

// Runs each conversion over a table of expected pairs and, where codes can be turned back, loops
// over whole ranges to check the round trip. Some mappings lose or add information, such as the
// pop-up bit or the case of a letter, so the two directions have separate tables and the loops
// allow for the difference. The last test looks up named colours after adding its own entries to
// the colour table. The tests do not depend on one another's order.
constexpr int kSuper = KEL_JUCE_SUPER_MODIFIER;

TEST(ModifierConversion, ToolkitToKelTable) {
    struct Case {
        int juce;
        // Passed separately from the toolkit's flags and adds 512 when set: shift with the right
        // button is 162, and 674 with repeat.
        long repeat;
        long kel;
    } cases[] = {
        {0, 0, 0},
        {MK::ctrlModifier, 0, KEL_MOD_COMMAND},
        {MK::shiftModifier, 0, KEL_MOD_SHIFT},
        {MK::altModifier, 0, KEL_MOD_OPTION},
        {kSuper, 0, KEL_MOD_CONTROL | KEL_MOD_POPUP},
        {MK::leftButtonModifier, 0, KEL_MOD_LEFTBUTTON},
        {MK::middleButtonModifier, 0, KEL_MOD_MIDDLEBUTTON},
        {KEL_JUCE_CAPSLOCK_MODIFIER, 0, KEL_MOD_CAPSLOCK},
        // shift plus the right button is a pop-up click: 2 + 32 + 128, then the repeat bit
        {MK::shiftModifier | MK::rightButtonModifier, 0, 162},
        {MK::shiftModifier | MK::rightButtonModifier, 1, 674},
        // Ctrl is not Kel's control, so it makes no pop-up click
        {MK::ctrlModifier | MK::leftButtonModifier, 0, KEL_MOD_COMMAND | KEL_MOD_LEFTBUTTON},
        {MK::ctrlModifier | MK::shiftModifier | MK::altModifier | kSuper, 0, 1 + 2 + 4 + 8 + 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kel_modifiers_from_juce_modifier_keys(MK(c.juce), c.repeat), c.kel) << "toolkit flags " << c.juce;
}

TEST(ModifierConversion, KelToToolkitTable) {
    struct Case {
        // The first two rows share this value because the toolkit's command and ctrl flags are the
        // same bit on Linux. The pop-up flag is no plain inverse: alone it becomes the right
        // button plus Super.
        long kel;
        int juce;
    } cases[] = {
        {KEL_MOD_COMMAND, MK::ctrlModifier},
        {KEL_MOD_COMMAND, MK::commandModifier},
        {KEL_MOD_SHIFT, MK::shiftModifier},
        {KEL_MOD_OPTION, MK::altModifier},
        {KEL_MOD_CONTROL, kSuper},
        {KEL_MOD_POPUP, MK::rightButtonModifier | kSuper},
        {KEL_MOD_LEFTBUTTON | KEL_MOD_RIGHTBUTTON | KEL_MOD_MIDDLEBUTTON,
         MK::leftButtonModifier | MK::rightButtonModifier | MK::middleButtonModifier},
        // caps lock and the repeat bit have no way back
        {KEL_MOD_CAPSLOCK | KEL_MOD_REPEAT, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(juce_modifiers_from_kel_modifiers(c.kel).getRawFlags(), c.juce) << "Kel flags " << c.kel;
}

TEST(ModifierConversion, KeysAndButtonsSurviveTheRoundTrip) {
    // Every combination of the four keys and three buttons (the key filter rebuilds
    // the toolkit's flags from Kel's).
    for (long kel = 0; kel < 128; ++kel) {
        long back = kel_modifiers_from_juce_modifier_keys(juce_modifiers_from_kel_modifiers(kel), 0);
        // Control or the right button brings the pop-up bit along on the way back, so 8 returns as
        // 136 while 1 stays 1. The loop stops below 128, the pop-up bit itself.
        long popup = (kel & (KEL_MOD_CONTROL | KEL_MOD_RIGHTBUTTON)) ? KEL_MOD_POPUP : 0;
        EXPECT_EQ(back, kel | popup) << kel;
    }
}

TEST(KeyConversion, ToolkitToKel) {
    struct Case {
        // Capital letters become lower case, so 65 gives 97 and 90 gives 122, while 91, just past
        // Z, is unchanged. Special keys take negative codes; the function keys stop at F16, so F17
        // keeps the toolkit's code.
        long juce, kel;
    } cases[] = {
        {65, 97}, {90, 122}, {97, 97}, {91, 91}, {'0', '0'},
        {K::spaceKey, -2}, {K::escapeKey, -3}, {K::returnKey, -4}, {K::tabKey, -5},
        {K::deleteKey, -6}, {K::backspaceKey, -7}, {K::insertKey, -8},
        {K::upKey, -9}, {K::downKey, -10}, {K::leftKey, -11}, {K::rightKey, -12},
        {K::pageUpKey, -13}, {K::pageDownKey, -14}, {K::homeKey, -15}, {K::endKey, -16},
        {K::F1Key, -17}, {K::F12Key, -28}, {K::F16Key, -32}, {K::F17Key, K::F17Key},
        {K::numberPad0, -33}, {K::numberPad9, -42}, {K::numberPadAdd, -43}, {K::numberPadSubtract, -44},
        {K::numberPadMultiply, -45}, {K::numberPadDivide, -46}, {K::numberPadSeparator, -47},
        {K::numberPadDecimalPoint, -48}, {K::numberPadEquals, -49}, {K::numberPadDelete, -50},
        {K::playKey, -51}, {K::stopKey, -52}, {K::fastForwardKey, -53}, {K::rewindKey, -54},
    };
    for (const Case& c : cases) EXPECT_EQ(kel_keycode_from_juce_keycode(c.juce), c.kel) << "toolkit key " << c.juce;
}

TEST(KeyConversion, KelToToolkitAndBack) {
    EXPECT_EQ(juce_keycode_from_kel_keycode(-17), K::F1Key);
    // -1 and -55 lie just outside the special range of -2 to -54 and come back unchanged. Letters
    // are not turned back into capitals either: 97 stays 97.
    EXPECT_EQ(juce_keycode_from_kel_keycode(-1), -1);
    EXPECT_EQ(juce_keycode_from_kel_keycode(-55), -55);
    EXPECT_EQ(juce_keycode_from_kel_keycode(65), 65);
    EXPECT_EQ(juce_keycode_from_kel_keycode(97), 97);
    // every special code goes to a distinct toolkit key and comes back
    std::set<long> seen;
    for (long kel = -2; kel >= -54; --kel) {
        long juce = juce_keycode_from_kel_keycode(kel);
        // Unknown codes are returned as they are, so getting the same number back would mean that
        // this code has no toolkit key.
        EXPECT_NE(juce, kel) << kel;
        // insert reports false for a value already in the set, which catches two codes landing on
        // one key even if each conversion looks fine by itself.
        EXPECT_TRUE(seen.insert(juce).second) << "two Kel codes share toolkit key " << juce;
        EXPECT_EQ(kel_keycode_from_juce_keycode(juce), kel);
    }
}

TEST(KeyConversion, CharacterOfAKeyPress) {
    struct Case {
        // The third constructor argument is the text character. With ctrl it already arrives as 3
        // for c and is kept; with Super it arrives as 'c' and the conversion makes the 3 itself, c
        // being the third letter.
        K key;
        long character;
    } cases[] = {
        {K('c', MK(MK::ctrlModifier), 3), 3},
        {K('C', MK(MK::ctrlModifier | MK::shiftModifier), 3), 3},
        {K('c', MK(MK::ctrlModifier | MK::altModifier), 0xe7), 0xe7},   // option keeps the text
        {K('[', MK(MK::ctrlModifier), 27), 27},
        {K('c', MK(kSuper), 'c'), 3},                                 // Kel's control key
        {K(K::upKey, MK(MK::ctrlModifier), 0), 30},
        {K(K::upKey, MK(), 0), 30},
        {K(K::downKey, MK(), 0), 31},
        {K(K::leftKey, MK(), 0), 28},
        {K(K::rightKey, MK(), 0), 29},
        {K(K::F1Key, MK(), 0), 16},
        {K(K::F12Key, MK(), 0), 16},
        {K(K::F13Key, MK(), 0), 0},     // not listed: its text character
        {K(K::deleteKey, MK(), 0), 127},
        {K(K::homeKey, MK(), 0), 1},
        {K(K::endKey, MK(), 0), 4},
        {K(K::pageUpKey, MK(), 0), 11},
        {K(K::pageDownKey, MK(), 0), 12},
        {K('a', MK(), 'a'), 'a'},
        {K('1', MK(MK::shiftModifier), '!'), '!'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kel_character_from_juce_keypress(c.key), c.character) << c.key.getTextDescription();
}

TEST(KeyConversion, TextCharacterOfAKelCharacter) {
    // These are the values that keys such as home, the arrows and delete produce in the table
    // above. They stand for keys and not text, so the text character is 0.
    for (long c : {1L, 4L, 11L, 12L, 16L, 28L, 29L, 30L, 31L, 127L}) EXPECT_EQ(juce_textcharacter_from_kel_character(c), 0) << c;
    // Being below 32 is not enough to be dropped: 3, 9, 13 and 27 pass through like ordinary
    // letters.
    for (long c : {3L, 9L, 13L, 27L, 32L, 97L, 90L, 0xe9L}) EXPECT_EQ(juce_textcharacter_from_kel_character(c), c) << c;
}

TEST(CursorConversion, CodesGiveTheirStandardCursor) {
    using C = juce::MouseCursor;
    struct Case {
        // Codes outside the table, such as 19, -1 and 1000, give the normal cursor; 0 is a real
        // entry that hides the cursor.
        long code;
        C::StandardCursorType type;
    } cases[] = {
        {0, C::NoCursor},
        {1, C::NormalCursor},
        {2, C::WaitCursor},
        {3, C::IBeamCursor},
        {6, C::PointingHandCursor},
        {10, C::UpDownLeftRightResizeCursor},
        {11, C::TopEdgeResizeCursor},
        {18, C::BottomRightCornerResizeCursor},
        {19, C::NormalCursor},
        {-1, C::NormalCursor},
        {1000, C::NormalCursor},
    };
    for (const Case& c : cases) EXPECT_EQ(kel_standard_cursor(c.code), c.type) << c.code;
}

TEST(NamedColours, ToolkitColoursFromTheTable) {
    t_jrgba on{1.0, 0.5, 0.0, 0.25}, off{0.0, 0.0, 1.0, 1.0};
    jcolor_new(gensym("kelinteract_two"), &on, &off, 0, "two", "test");
    jcolor_new(gensym("kelinteract_one"), &on, nullptr, JCOLOR_FLAG_NOOFF, "one", "test");

    // Start values that differ from the expected results, so a colour that was written can be told
    // from one left alone.
    juce::Colour a(0x12345678), b(0x9abcdef0);
    jcolor_getjucecolors(gensym("kelinteract_two"), &a, &b);
    EXPECT_EQ(a.getRed(), 255);
    EXPECT_EQ(a.getGreen(), 127);   // 0.5 × 255 truncated
    EXPECT_EQ(a.getBlue(), 0);
    // Alpha is held in eight bits and can't be exactly 0.25: 63 of 255 is about 0.247, hence the
    // tolerance.
    EXPECT_NEAR(a.getFloatAlpha(), 0.25, 0.01);
    EXPECT_EQ(b.getARGB(), 0xff0000ffu);

    // an entry without a second colour leaves the second one as it was
    juce::Colour c(0x11111111), d(0x22222222);
    jcolor_getjucecolors(gensym("kelinteract_one"), &c, &d);
    EXPECT_EQ(c.getRed(), 255);
    // The entry was added with a null second colour, so d must keep its start value while c is
    // overwritten.
    EXPECT_EQ(d.getARGB(), 0x22222222u);

    // an unknown name leaves the colour untouched
    juce::Colour e(0x33333333);
    jcolor_getjucecolor(gensym("kelinteract_none"), &e);
    EXPECT_EQ(e.getARGB(), 0x33333333u);
    EXPECT_EQ(jmenu_jucecommandid(gensym("delete")), 0);
    EXPECT_EQ(jmenu_jucecommandid(gensym("paste")), 4101);
}

} // namespace
