// captionkey: its messages and outputs per mode, value saving, presets, the legacy colour
// message and flags, attribute limits and text conversion; its colours over every mode,
// state, press and hover (read off the painted box), text fitting (the painted text
// against a box showing the expected text), the font link, and the mouse rules.
#include "tests/externals/uibox_fixture.h"

#include <cmath>

#include "data/dictionary.h"
#include "kernel/kel_binbuf.h"

using objtest::Lines;
using uiboxtest::near;

namespace {

// Runs during static initialisation, before the tests start. Google Test takes ownership of the
// environment and deletes it itself, so nothing here may delete the pointer; the variable exists
// to give the call a place to run.
const auto* toolkit = ::testing::AddGlobalTestEnvironment(new uiboxtest::Toolkit);

// The trailing space lets attributes be appended directly, and the inner quotes keep the two-word
// font name one value. width_of measures with the same family and size 12, so a change here must
// be made there too, or the fitting tests choose wrong box widths.
const char* kFont = "@fontname \"DejaVu Sans\" @fontsize 12 @fontface 0 ";

class Captionkey : public uiboxtest::UiBoxTest {
protected:
    // The box spans x 0 to 100 and y 0 to 20. The mouse tests rely on this: x 99 is the last
    // column inside, while 150 and 200 are outside.
    void key(const std::string& attrs) { make("captionkey @patching_rect 0 0 100 20 " + std::string(kFont) + attrs); }
};

TEST_F(Captionkey, ToggleIntsSendTheTextOfTheStateThenTheState) {
    key("@mode 1");
    send("5");
    EXPECT_EQ(out(), (Lines{"1: Button On", "0: int 1", "notify modified"})) << "int: output before modified";
    EXPECT_EQ(get("state"), 1);
    send("0");
    EXPECT_EQ(out(), (Lines{"1: Button", "0: int 0", "notify modified"}));
    send("bang");
    EXPECT_EQ(out(), (Lines{"notify modified", "1: Button On", "0: int 1"})) << "bang: the state changes before output";
    // The bang has already turned the state on, so this also shows that a number repeats the
    // output and the modified notice when the state does not change.
    send("2.9");
    EXPECT_EQ(out(), (Lines{"1: Button On", "0: int 1", "notify modified"}));
}

// An int acts like a bang here, whatever its value, but adds the modified notice. The 7 is not
// kept: the state stays 0.
TEST_F(Captionkey, ButtonModeSendsItsTextAndABang) {
    key("@text go");
    send("bang");
    EXPECT_EQ(out(), (Lines{"1: go", "0: bang"}));
    send("7");
    EXPECT_EQ(out(), (Lines{"1: go", "0: bang", "notify modified"}));
    EXPECT_EQ(get("state"), 0);
}

// The same message has three results: Button mode gives the notice but keeps state 0, Toggle mode
// stores the 1, and mode 2 ignores it. None of them sends anything to an outlet.
TEST_F(Captionkey, SetPerMode) {
    struct Row {
        const char* mode;
        Lines sent;
        long state;
    };
    for (const Row& r : {Row{"0", {"notify modified"}, 0}, Row{"1", {"notify modified"}, 1}, Row{"2", {}, 0}}) {
        key(std::string("@mode ") + r.mode);
        send("set 1");
        EXPECT_EQ(out(), r.sent) << "mode " << r.mode;
        EXPECT_EQ(get("state"), r.state) << "mode " << r.mode;
        reset();
    }
}

TEST_F(Captionkey, SymbolAndSetsymbolPickTheStateByItsText) {
    struct Row {
        const char* mode;
        const char* msg;
        Lines sent;
        long state;
    };
    // A text matching neither the off nor the on text changes nothing. In Button mode a match does
    // move the state, yet the off text is what goes out: "Button On" gives state 1 but sends
    // "Button" and a bang. In the last row the state is already 0 and the notice still comes.
    for (const Row& r : {Row{"1", "symbol \"Button On\"", {"notify modified", "1: Button On", "0: int 1"}, 1},
                         Row{"1", "setsymbol \"Button On\"", {"notify modified"}, 1},
                         Row{"1", "symbol other", {}, 0},
                         Row{"0", "setsymbol \"Button On\"", {"notify modified"}, 1},
                         Row{"0", "symbol \"Button On\"", {"notify modified", "1: Button", "0: bang"}, 1},
                         Row{"1", "symbol Button", {"notify modified", "1: Button", "0: int 0"}, 0}}) {
        key(std::string("@mode ") + r.mode);
        keltest::PostCapture posts;
        send(r.msg);
        EXPECT_EQ(out(), r.sent) << r.msg;
        EXPECT_EQ(get("state"), r.state) << r.msg;
        reset();
    }
    key("@mode 1 @text same @texton same");
    send("symbol same");
    EXPECT_EQ(get("state"), 0) << "the off text is tested first";
    reset();
    // No argument, two arguments and a number in place of a symbol each post an error and must
    // leave the outlets silent. The capture is created before the sends and lives until the
    // checks, so that it holds all three posts.
    key("@mode 1");
    keltest::PostCapture posts;
    send("symbol");
    send("symbol a b");
    send("setsymbol 3");
    EXPECT_TRUE(posts.contains("missing argument for message symbol"));
    EXPECT_TRUE(posts.contains("bad argument(s) for message symbol"));
    EXPECT_TRUE(posts.contains("bad argument(s) for message setsymbol"));
    EXPECT_EQ(out(), Lines{});
}

TEST_F(Captionkey, WithTosymbolOffTheTextIsReadAsAMessage) {
    struct Row {
        const char* text;
        Lines sent;
    };
    // The first word decides the message: a word becomes the selector with the rest as arguments,
    // a leading number makes a list, and a lone number goes out as an int or a float. An empty
    // text sends nothing from outlet 1, but the bang still follows.
    for (const Row& r : {Row{"\"foo 1 2\"", {"1: foo 1 2", "0: bang"}}, Row{"3.5", {"1: float 3.5f", "0: bang"}},
                         Row{"\"1 2 3\"", {"1: list 1 2 3", "0: bang"}}, Row{"7", {"1: int 7", "0: bang"}},
                         Row{"\"\"", {"0: bang"}}}) {
        key(std::string("@tosymbol 0 @text ") + r.text);
        send("bang");
        EXPECT_EQ(out(), r.sent) << r.text;
        reset();
    }
}

TEST_F(Captionkey, SetvalueofSwitchesTheModeAndGetvalueofAnswersPerMode) {
    key("@mode 1");
    t_atom a;
    atom_setlong(&a, -1);
    // The call goes through an untyped method lookup, so the atom count is widened to pointer size
    // to match how the argument is passed.
    object_method(x, gensym("setvalueof"), (void*)1, &a);
    EXPECT_EQ(out(), Lines{}) << "-1: Button mode without output";
    EXPECT_EQ(get("mode"), 0);
    atom_setlong(&a, 1);
    object_method(x, gensym("setvalueof"), (void*)1, &a);
    EXPECT_EQ(out(), (Lines{"1: Button On", "0: int 1"})) << "no modified notice";
    EXPECT_EQ(get("mode"), 1);
    struct Row {
        const char* mode;
        long value;
    };
    // Mode 2 answers -1 as Button mode does, never an unwritten atom.
    for (const Row& r : {Row{"0", -1}, Row{"1", 1}, Row{"2", -1}}) {
        set("mode", r.mode);
        // The zero count and null pointer ask the object to allocate the atoms itself. The caller
        // then owns them, hence the sysmem_freeptr at the end of each pass.
        long n = 0;
        t_atom* v = nullptr;
        ASSERT_EQ(object_getvalueof(x, &n, &v), 0);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(atom_gettype(v), A_LONG);
        EXPECT_EQ(atom_getlong(v), r.value) << "mode " << r.mode;
        sysmem_freeptr(v);
    }
}

TEST_F(Captionkey, PresetsStoreToggleModeAndTheState) {
    for (const char* mode : {"1", "0"}) {
        key(std::string("@mode ") + mode);
        send("set 1");
        t_binbuf* b = binbuf_new();
        // The box finds the buffer to write to through this symbol, so it must be bound before the
        // preset message. It is unbound straight afterwards so that nothing later writes into this
        // buffer. Button mode is expected to leave the buffer empty.
        gensym("_preset")->s_thing = (t_object*)b;
        send("preset");
        gensym("_preset")->s_thing = nullptr;
        EXPECT_EQ(uiboxtest::preset_text(b), mode[0] == '1' ? "captionkey mode 1 ; captionkey int 1 ;" : "") << mode;
        reset();
    }
}

TEST_F(Captionkey, TheLegacyColourMessage) {
    key("");
    struct Row {
        long n;
        long palette;   // 0: the light grey
    };
    // The number is clipped at 15 and then moved up by one to give the palette index: 3 gives 4,
    // and 20 becomes 15 and gives 16. Zero and below give the light grey instead, so palette 0
    // marks that case and is not looked up.
    for (const Row& r : {Row{20, 16}, Row{-3, 0}, Row{0, 0}, Row{3, 4}}) {
        t_atom a;
        atom_setlong(&a, r.n);
        typedmess(x, gensym("color"), 1, &a);
        t_jrgba c{}, want{0.75, 0.75, 0.75, 1};
        if (r.palette) set_jrgba_from_boxcolor_index(r.palette, &want);
        object_attr_getjrgba(x, gensym("bgcolor"), &c);
        EXPECT_TRUE(near(c, want.red, want.green, want.blue, 1e-6)) << r.n;
    }
}

TEST_F(Captionkey, AnOldPatcherTurnsOnTheThreeLegacyFlags) {
    struct Row {
        const char* appversion;
        long flags;
    };
    // The first row leaves the version member out altogether. The saved box names none of the
    // three flags, so their values can come only from what the patcher says about its version.
    for (const Row& r : {Row{"", 1}, Row{"\"appversion\":{\"modernui\":1},", 0}}) {
        load(std::string("{\"patcher\":{") + r.appversion +
             "\"boxes\":[{\"box\":{\"kelclass\":\"captionkey\",\"id\":\"obj-1\",\"patching_rect\":[0,0,100,20]}}],\"lines\":[]}}");
        for (const char* f : {"usebgoncolor", "usetextovercolor", "legacytextcolor"}) EXPECT_EQ(get(f), r.flags) << f;
        reset();
    }
}

TEST_F(Captionkey, AttributesAreClippedAndTextsConverted) {
    key("");
    struct Row {
        const char *attr, *value;
        long stored;
    };
    // The values lie just beyond or far beyond each end, and the stored result is the nearest
    // limit: blinktime keeps to 20 to 2000, mode and truncate to 0 to 2.
    for (const Row& r : {Row{"blinktime", "5", 20}, Row{"blinktime", "9000", 2000}, Row{"mode", "3", 2}, Row{"mode", "-2", 0},
                         Row{"truncate", "-1", 0}, Row{"truncate", "5", 2}}) {
        set(r.attr, r.value);
        EXPECT_EQ(get(r.attr), r.stored) << r.attr << " " << r.value;
    }
    struct Text {
        const char* value;
        const char* stored;
    };
    // Numbers given as texts are turned into symbols. Whole numbers keep their form, negative ones
    // included, while a float is written with two decimals, so 0.5 becomes "0.50".
    for (const Text& t : {Text{"7", "7"}, Text{"0.5", "0.50"}, Text{"word", "word"}, Text{"-12", "-12"}}) {
        set("text", t.value);
        EXPECT_STREQ(object_attr_getsym(x, gensym("text"))->s_name, t.stored) << t.value;
        set("texton", t.value);
        EXPECT_STREQ(object_attr_getsym(x, gensym("texton"))->s_name, t.stored) << t.value;
    }
}

// ---- colours, read off the painted box ----

const t_jrgba kBg{0.6, 0.7, 0.9, 1}, kBgOn{0.95, 0.75, 0.3, 1}, kText{0, 0.6, 0, 1}, kTextOn{0.9, 0.9, 0, 1},
    kTextOver{0.5, 0, 0.5, 1};

// The values index the array in named(), so both lists must keep the same order.
enum Named { BG, BGON, TEXT, TEXTON, TEXTOVER };
const t_jrgba& named(Named n) {
    static const t_jrgba* all[] = {&kBg, &kBgOn, &kText, &kTextOn, &kTextOver};
    return *all[n];
}

class CaptionkeyColours : public Captionkey {
protected:
    // A box whose one character, a full block, shows the text colour in its middle.
    void coloured(long mode, long state, bool pressed, bool hovered, long usebgon, long useover, long legacy) {
        // snprintf cuts an overlong string without any error, which would drop the colours at its
        // end. Enlarge the buffer if the attribute string grows.
        char attrs[600];
        std::snprintf(attrs, sizeof attrs,
                      "captionkey @patching_rect 0 0 60 40 @fontname \"DejaVu Sans\" @fontsize 30 @textjustification 1 "
                      "@text \xe2\x96\x88 @texton \xe2\x96\x88 @outputmode 1 @mode %ld @usebgoncolor %ld @usetextovercolor %ld "
                      "@legacytextcolor %ld @bgcolor 0.6 0.7 0.9 1 @bgoncolor 0.95 0.75 0.3 1 @textcolor 0 0.6 0 1 "
                      "@textoncolor 0.9 0.9 0 1 @textovercolor 0.5 0 0.5 1",
                      mode, usebgon, useover, legacy);
        make(attrs);
        // The order matters: the state is set first, then the press, then the hover, and no
        // mouseup is sent, so the box is painted while held. In Button mode this message leaves
        // the state at 0, as SetPerMode checks, so state 1 in a mode 0 row means only that the
        // message was sent.
        if (state) send("set 1");
        if (pressed) mouse("mousedown", 30, 20);
        if (hovered) {
            mouse("mouseenter", 30, 20);
            mouse("mousemove", 30, 20);
        }
        paint(60, 40);
    }
};

TEST_F(CaptionkeyColours, TheButtonColourAndHighlightOverEveryCase) {
    struct Row {
        long mode, state;
        bool pressed, hovered;
        bool oncolour;   // the on colour (bgoncolor with usebgoncolor 1), else bgcolor
        bool highlight;
    };
    // A held toggle shows the button colour of the state it would change to: off while on, on
    // while off. It is highlighted when pressed or hovered. A button takes the on colour while
    // pressed and the highlight only when hovered without a press.
    const Row rows[] = {
        {1, 1, true, false, false, true},  {1, 1, true, true, false, true},   {1, 1, false, true, true, true},
        {1, 1, false, false, true, false}, {1, 0, true, false, true, true},   {1, 0, true, true, true, true},
        {1, 0, false, true, false, true},  {1, 0, false, false, false, false}, {0, 0, true, false, true, false},
        {0, 1, true, true, true, false},   {0, 0, false, true, false, true},  {0, 1, false, false, false, false},
        {2, 0, true, false, true, false},  {2, 0, false, false, false, false},
    };
    for (const Row& r : rows)
        for (long usebgon : {0L, 1L}) {
            coloured(r.mode, r.state, r.pressed, r.hovered, usebgon, 0, 0);
            // Each row runs with both flag values. With usebgoncolor 0 the button is bgcolor even
            // where the row says on colour, so a mix-up of the two shows in one of the runs.
            const t_jrgba& button = r.oncolour && usebgon ? kBgOn : kBg;
            const t_jrgba second = r.highlight ? jgraphics_jrgba_contrasting(&button, 0.15) : jgraphics_jrgba_brighter(&button, 0.15);
            // The vertical gradient is read at its ends: the bottom row holds the button colour
            // itself and the top row the second stop. Column 2 is well left of the centred block
            // character.
            const t_jrgba bottom = pixel(2, 39), top = pixel(2, 0);
            const std::string at = "mode " + std::to_string(r.mode) + " state " + std::to_string(r.state) + " pressed " +
                                   std::to_string(r.pressed) + " hovered " + std::to_string(r.hovered) + " usebgoncolor " +
                                   std::to_string(usebgon);
            EXPECT_TRUE(near(bottom, button.red, button.green, button.blue, 0.03))
                << at << ": " << bottom.red << " " << bottom.green << " " << bottom.blue;
            EXPECT_TRUE(near(top, second.red, second.green, second.blue, 0.03))
                << at << " (highlight " << r.highlight << "): " << top.red << " " << top.green << " " << top.blue;
            reset();
        }
    // The two gradients differ for these colours, so the highlight rows are told apart.
    for (const t_jrgba* c : {&kBg, &kBgOn}) {
        // The colours must differ by more than 0.06, twice the 0.03 allowed above, so no pixel can
        // pass as both.
        const t_jrgba a = jgraphics_jrgba_contrasting(c, 0.15), b = jgraphics_jrgba_brighter(c, 0.15);
        EXPECT_FALSE(near(a, b.red, b.green, b.blue, 0.06)) << c->red;
    }
}

TEST_F(CaptionkeyColours, TheTextColourOverEveryCase) {
    struct Row {
        long mode, state;
        bool pressed, hovered;
        long useover, legacy;
        Named colour;
        bool blend;   // moved a quarter of the way toward the button colour
    };
    // A press counts as over even without a hover, as the pressed rows with useover 1 show. The
    // legacy flag outranks that for a pressed button, which then takes the on text colour, but not
    // for a hovered, released one. A released button without the flag uses the on text colour;
    // with it, the off text colour.
    const Row rows[] = {
        // Toggle, on, released: over, else the on text colour.
        {1, 1, false, true, 1, 0, TEXTOVER, false}, {1, 1, false, true, 0, 0, TEXTON, false}, {1, 1, false, false, 1, 0, TEXTON, false},
        // Toggle, on, pressed.
        {1, 1, true, false, 1, 0, TEXTOVER, false}, {1, 1, true, false, 0, 0, TEXT, true},
        // Toggle, off, pressed.
        {1, 0, true, false, 1, 0, TEXTOVER, false}, {1, 0, true, false, 0, 0, TEXTON, true},
        // Toggle, off, released.
        {1, 0, false, true, 1, 0, TEXTOVER, false}, {1, 0, false, false, 1, 0, TEXT, false}, {1, 0, false, true, 0, 0, TEXT, false},
        // Button, pressed.
        {0, 0, true, false, 1, 1, TEXTON, false}, {0, 0, true, false, 1, 0, TEXTOVER, false}, {0, 0, true, false, 0, 0, TEXTON, true},
        // Button, released.
        {0, 0, false, true, 1, 1, TEXTOVER, false}, {0, 0, false, false, 1, 1, TEXT, false}, {0, 0, false, false, 0, 0, TEXTON, false},
        {0, 1, false, true, 0, 1, TEXT, false},
        // Mode 2's dot in the text colour.
        {2, 0, false, false, 0, 1, TEXT, false}, {2, 0, true, false, 0, 0, TEXTON, true},
    };
    for (const Row& r : rows) {
        coloured(r.mode, r.state, r.pressed, r.hovered, 0, r.useover, r.legacy);
        const t_jrgba button = pixel(2, 39);
        t_jrgba want = named(r.colour);
        // The target is kBg in every row because coloured() is called with usebgoncolor 0. For
        // TEXT, 0 0.6 0 moves toward 0.6 0.7 0.9 and becomes 0.15 0.625 0.225.
        if (r.blend) want = jgraphics_jrgba_interpolate(&want, &kBg, 0.25);
        const t_jrgba got = pixel(30, 20);
        EXPECT_TRUE(near(got, want.red, want.green, want.blue, 0.03))
            << "mode " << r.mode << " state " << r.state << " pressed " << r.pressed << " hovered " << r.hovered << " over "
            << r.useover << " legacy " << r.legacy << ": " << got.red << " " << got.green << " " << got.blue << " (button "
            << button.red << ")";
        reset();
    }
}

TEST_F(CaptionkeyColours, AClearButtonColourDrawsOnlyTheText) {
    make("captionkey @patching_rect 0 0 60 40 @fontname \"DejaVu Sans\" @fontsize 30 @textjustification 1 @text \xe2\x96\x88 "
         "@bgcolor 0.2 0.4 0.8 0 @textoncolor 0.9 0.9 0 1");
    paint(60, 40);
    EXPECT_TRUE(near(pixel(2, 39), 1, 1, 1)) << "the white ground shows";
    EXPECT_TRUE(near(pixel(30, 20), 0.9, 0.9, 0)) << "the text is drawn";
    reset();
    // Inactive: both stops and the text at half alpha over the white ground.
    make("captionkey @patching_rect 0 0 60 40 @fontname \"DejaVu Sans\" @fontsize 30 @textjustification 1 @text \xe2\x96\x88 "
         "@bgcolor 0.2 0.4 0.8 1 @textoncolor 0.9 0.9 0 1 @active 0");
    paint(60, 40);
    // Half of each channel plus half of white: 0.2 gives 0.6, 0.4 gives 0.7 and 0.8 gives 0.9.
    EXPECT_TRUE(near(pixel(2, 39), 0.6, 0.7, 0.9, 0.03)) << pixel(2, 39).red;
}

// ---- fitting: the painted text against a box that shows the expected text whole ----

class CaptionkeyFitting : public Captionkey {
protected:
    double width_of(const char* text) {
        t_jfont* f = jfont_create("DejaVu Sans", 0, 0, 12);
        double w = 0, h = 0;
        jfont_text_measure(f, text, &w, &h);
        jfont_destroy(f);
        return w;
    }
    // The box keeps its fractional width while the canvas is rounded up, so a partly covered last
    // column is compared too. Pixels are stored row by row. The box is reset before returning, so
    // calls can follow one another within a test.
    std::vector<t_jrgba> picture(double w, const std::string& attrs) {
        char rect[64];
        std::snprintf(rect, sizeof rect, "@patching_rect 0 0 %.3f 20 ", w);
        make("captionkey " + std::string(rect) + kFont + attrs);
        paint(std::ceil(w), 20);
        std::vector<t_jrgba> px;
        for (long y = 0; y < 20; ++y)
            for (long xx = 0; xx < (long)std::ceil(w); ++xx) px.push_back(pixel(xx, y));
        reset();
        return px;
    }
    // Compares by position, which is meaningful only for pictures of equal width. A difference in
    // size is added to the count, so a shorter picture never passes as equal, and the larger size
    // is always the first operand to keep the unsigned subtraction from wrapping.
    static long differing(const std::vector<t_jrgba>& a, const std::vector<t_jrgba>& b) {
        long n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += !near(a[i], b[i].red, b[i].green, b[i].blue, 0.01);
        return n + (long)(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
    }
};

TEST_F(CaptionkeyFitting, ShortenedTextsShowTheirFittedForms) {
    struct Row {
        const char* truncate;
        const char* fits;      // the fitted text the width is chosen for
        const char* longer;    // the next longer candidate, which must not fit
        const char* shown;
    };
    // The third row covers a width where "abc" fits but no dots do, so the plain letters remain.
    // Truncate 2 takes the characters out of the middle and keeps both ends.
    for (const Row& r : {Row{"1", "abcde...", "abcdef...", "abcde..."}, Row{"2", "ab...hij", "ab...ghij", "ab...hij"},
                         Row{"1", "abc", "abc...", "abc"}}) {
        const double fit = width_of(r.fits), longer = width_of(r.longer);
        ASSERT_LT(fit, longer) << r.fits;
        // Room for the fitted form and the spacing, not for the longer one.
        const double w = 4 + (fit + longer) / 2;
        ASSERT_GE(width_of("abcdefghij"), w - 4);
        auto got = picture(w, std::string("@truncate ") + r.truncate + " @text abcdefghij");
        // The expected text is drawn with the same width and truncate value. It fits as it stands,
        // so it is painted unshortened and must match pixel for pixel.
        auto want = picture(w, std::string("@truncate ") + r.truncate + " @text " + r.shown);
        EXPECT_EQ(differing(got, want), 0) << "truncate " << r.truncate << " shows " << r.shown;
        auto whole = picture(w, "@truncate 0 @text abcdefghij");
        EXPECT_GT(differing(got, whole), 20) << "and not the whole text";
    }
    // Never below one character.
    auto got = picture(5, "@truncate 1 @text abcdefghij");
    auto want = picture(5, "@truncate 1 @text a");
    EXPECT_EQ(differing(got, want), 0);
}

TEST_F(CaptionkeyFitting, WithoutTruncationTheTextWraps) {
    auto ink_rows = [&](const std::string& truncate) {
        make("captionkey @patching_rect 0 0 50 60 " + std::string(kFont) + "@truncate " + truncate +
             " @text \"abcd efgh ijkl\" @bgcolor 1 1 1 1 @textoncolor 0 0 0 1");
        paint(50, 60);
        std::vector<bool> ink;
        for (long y = 0; y < 60; ++y) {
            bool any = false;
            for (long xx = 0; xx < 50; ++xx) any = any || pixel(xx, y).red < 0.5;
            ink.push_back(any);
        }
        reset();
        long bands = 0;
        // Counts the rows where ink starts after a blank row, so each text line is one band. The
        // tall letters in every word bridge the gap under the dots of i and j, which would
        // otherwise split a line in two.
        for (size_t y = 0; y < ink.size(); ++y) bands += ink[y] && (y == 0 || !ink[y - 1]);
        return bands;
    };
    EXPECT_GE(ink_rows("0"), 2) << "wrapped onto lines";
    EXPECT_EQ(ink_rows("1"), 1) << "one line";
}

TEST_F(CaptionkeyFitting, Justification3IsVerticalCentringOnly) {
    // The box is far wider than "ab", so left-aligned and centred text fall in different places;
    // in a tight box the last check could not tell them apart.
    auto j0 = picture(100, "@text ab @textjustification 0");
    auto j1 = picture(100, "@text ab @textjustification 1");
    auto j3 = picture(100, "@text ab @textjustification 3");
    EXPECT_EQ(differing(j3, j0), 0);
    EXPECT_GT(differing(j3, j1), 10);
}

TEST_F(Captionkey, TheFontLinkSizesTheBoxToItsWiderText) {
    t_jfont* f = jfont_create("DejaVu Sans", 0, 0, 12);
    double w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    jfont_text_measure(f, "ab", &w0, &h0);
    jfont_text_measure(f, "a much longer one", &w1, &h1);
    jfont_destroy(f);
    key("@mode 1 @text ab @texton \"a much longer one\"");
    set("fontlink", "1");
    double bw = 0, bh = 0;
    jbox_get_patching_size(box, &bw, &bh);
    // The width is the text, the spacing of 4 on both sides and a fixed 8; the height has the
    // spacing alone. With the link on, each later attribute change resizes the box at once, so
    // spacing_x 10 adds 28 in all and spacing_y 1 adds 2.
    EXPECT_NEAR(bw, w1 + 2 * 4 + 8, 1e-6) << "Toggle mode: the wider text";
    EXPECT_NEAR(bh, h1 + 2 * 4, 1e-6);
    set("mode", "0");
    jbox_get_patching_size(box, &bw, &bh);
    EXPECT_NEAR(bw, w0 + 16, 1e-6) << "other modes: the off text";
    set("spacing_x", "10");
    set("spacing_y", "1");
    jbox_get_patching_size(box, &bw, &bh);
    EXPECT_NEAR(bw, w0 + 2 * 10 + 8, 1e-6);
    EXPECT_NEAR(bh, h0 + 2, 1e-6);
    EXPECT_EQ(get("textjustification"), 1) << "the font link centres the text";
    EXPECT_EQ(box->nogrow, 1);
}

// ---- mouse ----

TEST_F(Captionkey, AnInactiveBoxStillReportsTheIdleOutlet) {
    // Neither the press nor the release leaves a line here, not even a mouse notice, although this
    // output mode acts on mouse down. Entering and leaving are reported once each, and the move
    // inside adds nothing.
    key("@active 0 @mode 1 @outputmode 0");
    mouse("mouseenter", 10, 10);
    mouse("mousedown", 10, 10);
    mouse("mouseup", 10, 10);
    mouse("mousemove", 50, 10);
    mouse("mouseleave", 200, 10);
    EXPECT_EQ(out(), (Lines{"2: int 1", "2: int 0"}));
    EXPECT_EQ(get("state"), 0);
}

TEST_F(Captionkey, PressDragOffAndBackInMouseUpMode) {
    struct Row {
        std::vector<std::pair<const char*, double>> moves;   // the x of each event, y 10
        Lines sent;
    };
    // The release counts only if the press began inside and the pointer is inside at the end.
    // Leaving and coming back is allowed, while a drag that enters from outside is not a press.
    const Row rows[] = {
        {{{"mousedown", 10}, {"mousedrag", 150}, {"mouseup", 150}}, {}},
        {{{"mousedown", 10}, {"mousedrag", 150}, {"mousedrag", 20}, {"mouseup", 20}}, {"1: Button On", "0: int 1", "notify modified"}},
        {{{"mousedown", 150}, {"mousedrag", 20}, {"mouseup", 20}}, {}},
        {{{"mousedown", 10}, {"mouseup", 99}}, {"1: Button On", "0: int 1", "notify modified"}},
    };
    for (const Row& r : rows) {
        key("@mode 1");
        for (const auto& [what, px] : r.moves) mouse(what, px, 10);
        Lines got;
        for (const std::string& l : out())
            if (l.rfind("notify mouse", 0) != 0) got.push_back(l);
        EXPECT_EQ(got, r.sent) << r.moves.size() << " events, down at " << r.moves[0].second;
        reset();
    }
}

TEST_F(Captionkey, MouseMovesReportOnceAndMode2IgnoresThem) {
    key("");
    mouse("mouseenter", 150, 10);
    // Only crossings report: 10 enters and sends 1, 20 is silent, 150 leaves and sends 0, 160 is
    // silent, 30 enters again, and the mouseleave sends the last 0. The mouseenter before them
    // lies outside the box and sends nothing.
    for (double px : {10.0, 20.0, 150.0, 160.0, 30.0}) mouse("mousemove", px, 10);
    mouse("mouseleave", 200, 10);
    EXPECT_EQ(out(), (Lines{"2: int 1", "2: int 0", "2: int 1", "2: int 0"}));
    reset();
    key("@mode 2");
    mouse("mousemove", 10, 10);
    EXPECT_EQ(out(), Lines{});
    mouse("mousedown", 10, 10);
    mouse("mouseup", 10, 10);
    Lines got;
    for (const std::string& l : out())
        if (l.rfind("notify mouse", 0) != 0) got.push_back(l);
    EXPECT_EQ(got, (Lines{"notify modified"})) << "mode 2 sends nothing";
}

// Button mode, output on mouse down: the pressed look (bgoncolor) lasts until the blink
// clock or the release, whichever is first.
TEST_F(Captionkey, TheFlashEndsAtTheClockOrTheRelease) {
    // The look exists only in the painted picture, so each check must repaint before reading. Row
    // 19 is the bottom one, where the gradient has the plain button colour.
    auto pressed_look = [&] {
        paint(100, 20);
        return near(pixel(2, 19), 0.8, 0.2, 0.2, 0.05);
    };
    key("@outputmode 0 @blinktime 100 @usebgoncolor 1 @bgcolor 0.6 0.7 0.9 1 @bgoncolor 0.8 0.2 0.2 1");
    mouse("mousedown", 10, 10);
    EXPECT_EQ(out(), (Lines{"1: Button", "0: bang", "notify modified", "notify mousedown"}));
    EXPECT_TRUE(pressed_look());
    clock.advance(99);
    EXPECT_TRUE(pressed_look()) << "held, before the blink time";
    // Makes 101 since the press, just past the blink time of 100. The second press below is
    // released after 30, well before its clock could end it.
    clock.advance(2);
    EXPECT_FALSE(pressed_look()) << "the clock ended it while held";
    mouse("mouseup", 10, 10);
    mouse("mousedown", 10, 10);
    clock.advance(30);
    mouse("mouseup", 10, 10);
    EXPECT_FALSE(pressed_look()) << "the release ended it first";
}

} // namespace

namespace {

// A fitted text longer than 511 bytes is shown whole: 300 two-byte characters and a last
// "W", in a box wide enough for all of them; the "W" is drawn where the text ends.
TEST_F(CaptionkeyFitting, ALongTextIsNeverCut) {
    // 300 characters of two bytes and one of a single byte make 601 bytes but 301 characters, so
    // the length in bytes passes 511 long before the count of characters does.
    std::string text;
    for (int i = 0; i < 300; ++i) text += "\xc3\xa9";
    text += "W";
    ASSERT_GT(text.size(), 511u);
    // The width without the last letter tells where the "W" begins. The scan starts there, after
    // the left spacing of 4 and one more pixel to keep clear of the edge of the letter before it,
    // and the 40 spare units in the box rule out a shortening for lack of room.
    const double w = width_of(text.c_str()), before = width_of(text.substr(0, text.size() - 1).c_str());
    const double box = std::ceil(w) + 40;
    make("captionkey @patching_rect 0 0 " + std::to_string((int)box) + " 20 " + kFont + "@text " + text +
         " @bgcolor 1 1 1 1 @textoncolor 0 0 0 1");
    paint(box, 20);
    int ink = 0;
    for (long px = 4 + (long)before + 1; px < 4 + (long)w; ++px)
        for (long py = 0; py < 20; ++py) ink += pixel(px, py).red < 0.5;
    EXPECT_GT(ink, 8) << "the last character is drawn";
}

} // namespace
