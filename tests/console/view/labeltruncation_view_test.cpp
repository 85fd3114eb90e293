// A search row's label is a comment told "setwithtruncation": the text cut by whole
// characters until it and the menu triangle fit the width given, shown whole when it fits.
#include "tests/ui/view/view_fixture.h"

#include "graphics/jgraphics.h"
#include "patcher/kel_textfield.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case sends one comment box a text, a width and the triangle as suffix, then reads the box's
// text field back and checks the cut against widths measured in the same font. The box is shared,
// so every message replaces the text left by the case before.
const std::string kTriangle = "  \u25be";

// Measured in the box's own font.
double measured(t_jbox* b, const std::string& text) {
    // The font is made and destroyed on every call, from the box's current name and size, so a
    // changed font cannot leave a stale width.
    t_jfont* f = jfont_create(jbox_get_fontname(b)->s_name, 0, 0, jbox_get_fontsize(b));
    double w = 0, h = 0;
    jfont_text_measure(f, text.c_str(), &w, &h);
    jfont_destroy(f);
    return w;
}

class LabelTruncation : public viewtest::CanvasTest {};

TEST_F(LabelTruncation, TheTextIsCutToTheWidthAndEndsInTheTriangle) {
    show(R"({"patcher":{"boxes":[{"box":{"kelclass":"comment","id":"obj-1","text":"x","fontname":"DejaVu Sans","fontsize":12,"patching_rect":[10,10,100,20]}}],"lines":[]}})");
    struct Case {
        const char* text;
        long width;
        bool whole;
    };
    // Width 2 is narrower than the triangle alone, so there the kept text must be empty.
    for (const Case& c : {Case{"Any", 96, true}, Case{"print foo (in a patcher with a long name)", 96, false},
                          Case{"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 60, false},
                          Case{"Patcher", 2, false}}) {
        SCOPED_TRACE(c.text);
        t_atom a[3];
        atom_setsym(a, gensym(c.text));
        atom_setlong(a + 1, c.width);
        atom_setsym(a + 2, gensym(kTriangle.c_str()));
        object_method_typed(jbox_get_object(box("obj-1")), gensym("setwithtruncation"), 3, a, nullptr);
        char* field = nullptr;
        long capacity = 0;
        textfield_gettextptr((t_textfield*)jbox_get_textfield(box("obj-1")), &field, &capacity);
        const std::string shown = field ? field : "";
        // Stops here on a shorter string, because the unsigned subtraction below would wrap round.
        ASSERT_GE(shown.size(), kTriangle.size());
        EXPECT_EQ(shown.substr(shown.size() - kTriangle.size()), kTriangle);
        const std::string kept = shown.substr(0, shown.size() - kTriangle.size());
        if (c.whole) {
            EXPECT_EQ(kept, c.text);
            continue;
        }
        EXPECT_LT(kept.size(), std::string(c.text).size());
        EXPECT_EQ(std::string(c.text).compare(0, kept.size(), kept), 0) << "cut from the end only";
        EXPECT_TRUE(kept.empty() || measured(box("obj-1"), shown) <= c.width) << shown;
        // One more character would not have fitted.
        const std::string more = std::string(c.text).substr(0, kept.size() + (c.text[kept.size()] & 0x80 ? 2 : 1));
        // The accented letter takes two bytes in UTF-8 with the high bit set, so it adds 2 and a
        // plain letter 1; a single byte would measure half a character.
        EXPECT_GT(measured(box("obj-1"), more + kTriangle), c.width) << shown;
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(kept.c_str(), (int)kept.size())) << "whole characters";
    }
}

} // namespace
