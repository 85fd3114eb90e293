// Fonts, text on a context and text layouts. Every case pins a DejaVu face.
#include "graphics_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/kel_fontinfo.h"
#include "graphics/jfont_internal.h"
#include "kernel/kel_attr.h"

using namespace gfxtest;

namespace {

const char* kSans = "DejaVu Sans";
const char* kMono = "DejaVu Sans Mono";

// Ties a font to a scope, so a failing ASSERT still releases it. The constructor takes the size
// first, whereas jfont_create takes it last. Do not copy a Font: both copies would destroy the
// same handle.
struct Font {
    t_jfont* f;
    Font(const char* name, double size, long slant = 0, long weight = 0) : f(jfont_create(name, slant, weight, size)) {}
    ~Font() { jfont_destroy(f); }
    double width(const char* text) const {
        double w = 0;
        jfont_text_measure(f, text, &w, nullptr);
        return w;
    }
};

// Owns a layout in the same way; it starts without text until a test sets some.
struct Layout {
    t_jtextlayout* l = jtextlayout_create();
    ~Layout() { jtextlayout_destroy(l); }
    // Rebuilds the string from the characters that were laid out, so it shows a cut or an ellipsis
    // that the text passed in does not have.
    juce::String text() const {
        juce::String s;
        for (long i = 0; i < jtextlayout_getnumchars(l); ++i) {
            long ch = 0;
            jtextlayout_getchar(l, i, &ch);
            s += juce::String::charToString((juce::juce_wchar)ch);
        }
        return s;
    }
    long lines() const {
        long n = 0;
        // A count of -1 means up to the end, and the 1 after it includes white space. Outputs that
        // are not wanted may be null.
        jtextlayout_measuretext(l, 0, -1, 1, nullptr, nullptr, &n);
        return n;
    }
};

} // namespace

TEST(JFont, CreateAndAttributes) {
    Font a("Arial", 12, 0, 1);   // mapped onto an installed face
    EXPECT_NEAR(jfont_get_font_size(a.f), 12, 1e-4);
    EXPECT_EQ(jfont_get_weight(a.f), 1);
    EXPECT_EQ(jfont_get_slant(a.f), 0);
    EXPECT_STREQ(jfont_get_family(a.f)->s_name, kSans);

    // Only 1 switches slant or weight on. The order matters: 2 comes right after 1, so reading 0
    // shows that it cleared the attribute and was not merely ignored.
    const struct { long value; long italic, bold; } cases[] = {{1, 1, 1}, {2, 0, 0}, {0, 0, 0}, {-1, 0, 0}};
    for (auto& k : cases) {
        jfont_set_slant(a.f, k.value);
        jfont_set_weight(a.f, k.value);
        EXPECT_EQ(jfont_get_slant(a.f), k.italic) << k.value;
        EXPECT_EQ(jfont_get_weight(a.f), k.bold) << k.value;
    }
    // Underline differs from slant and weight: 5 counts as on and reads back as 1.
    jfont_set_underline(a.f, 5);
    EXPECT_EQ(jfont_get_underline(a.f), 1);
    jfont_set_font_size(a.f, 20);
    EXPECT_NEAR(jfont_get_font_size(a.f), 20, 1e-4);
    jfont_set_family(a.f, gensym(kMono));
    EXPECT_STREQ(jfont_get_family(a.f)->s_name, kMono);

    // By now a has the same family, size, slant and weight as b, so the underline is the one
    // difference left to detect.
    Font b(kMono, 20);
    EXPECT_EQ(jfont_isequalto(a.f, b.f), 0);   // a is underlined
    jfont_set_underline(a.f, 0);
    EXPECT_EQ(jfont_isequalto(a.f, b.f), 1);
    EXPECT_EQ(jfont_isequalto(a.f, nullptr), 0);
    // Null fonts: setters ignore, getters give 0 or the empty symbol.
    jfont_set_font_size(nullptr, 3);
    EXPECT_EQ(jfont_get_font_size(nullptr), 0);
    EXPECT_EQ(jfont_get_family(nullptr), gensym(""));
    // Taking a reference returns the same pointer and raises the count to 2. The jfont_destroy
    // that follows gives that reference back, leaving the last one to the Font destructor.
    EXPECT_EQ(jfont_reference(b.f), b.f);
    EXPECT_EQ(b.f->refcount, 2);
    jfont_destroy(b.f);
    EXPECT_EQ(jgraphics_getfontscale(), 1.0);
}

TEST(JFont, MeasuringAndExtents) {
    Font f(kSans, 14);
    t_jgraphics_font_extents e{};
    jfont_extents(f.f, &e);
    EXPECT_GT(e.ascent, 0);
    EXPECT_GT(e.descent, 0);
    EXPECT_NEAR(e.height, e.ascent + e.descent, 1e-3);
    EXPECT_EQ(e.max_x_advance, 0);
    double w = -1, h = -1;
    // Without text the height still comes from the font, while the width keeps its -1.
    jfont_text_measure(f.f, nullptr, &w, &h);
    EXPECT_EQ(h, e.height);   // written even without text
    EXPECT_EQ(w, -1);
    EXPECT_GT(f.width("Hello"), f.width("Hell"));
    EXPECT_GT(f.width("a "), f.width("a"));   // spaces count
    double emw = 0, emh = 0;
    jfont_get_em_dimensions(f.f, &emw, &emh);
    EXPECT_EQ(emh, e.height);
    EXPECT_NEAR(emw, f.width("M"), 0.5);
    EXPECT_GT(jfont_get_heighttocharheightratio(f.f), 0.5);
    EXPECT_EQ(jfont_get_heighttocharheightratio(nullptr), 1);

    long lines = 0;
    double ww = 0, wh = 0;
    // The wrap width is that of "one two" plus 1 for rounding, so a third word never joins the
    // first line.
    jfont_text_measuretext_wrapped(f.f, "one two three four five six", f.width("one two") + 1, 0, &ww, &wh, &lines);
    EXPECT_EQ(lines, 4);   // "one two", "three", "four five", "six"
    EXPECT_LE(ww, f.width("four five") + 1);
    // Four lines must stand higher than three times the font height.
    EXPECT_GT(wh, 3 * e.height);
}

TEST(JFont, FixedWidthAndDefaultNames) {
    EXPECT_EQ(jfont_isfixedwidth(kMono), 1);
    EXPECT_EQ(jfont_isfixedwidth(kSans), 0);
    EXPECT_EQ(jfont_isfixedwidth("Courier"), 1);   // through the alias table
    EXPECT_EQ(jfont_isfixedwidth(nullptr), 0);
    const char* mono = jfont_get_default_fixedwidth_name();
    // These are char pointers, so the comparison is of addresses: the second call has to return
    // the same stored string.
    EXPECT_EQ(mono, jfont_get_default_fixedwidth_name());   // worked out once
    EXPECT_EQ(jfont_isfixedwidth(mono), 1);
    char name[64] = "", shortname[4] = "xyz", stored[64] = "";
    jfont_copy_juce_default_fontname(name, sizeof name);
    EXPECT_GT(std::strlen(name), 0u);
    // A buffer of 4 holds three characters and the terminator, so the name is cut and not overrun.
    jfont_copy_juce_default_fontname(shortname, sizeof shortname);
    EXPECT_EQ(std::strlen(shortname), 3u);
    EXPECT_EQ(std::strncmp(shortname, name, 3), 0);
    // A null buffer of size 0 must be accepted and do nothing.
    jfont_copy_juce_platform_fontname(nullptr, 0);
    jfont_copy_juce_platform_fontname(stored, sizeof stored);
    EXPECT_STREQ(stored, name);
    // For this number the test asks just for some fixed-width face at the given size, not for a
    // particular name.
    t_jfont* legacy = jfont_create_from_kelfont(4, 9);
    EXPECT_EQ(jfont_isfixedwidth(jfont_get_family(legacy)->s_name), 1);
    EXPECT_NEAR(jfont_get_font_size(legacy), 9, 1e-4);
    jfont_destroy(legacy);
    // A number the legacy table names gives that font.
    fontinfo_add(7301, gensym("DejaVu Serif"));
    t_jfont* named = jfont_create_from_kelfont(7301, 12);
    EXPECT_STREQ(jfont_get_family(named)->s_name, "DejaVu Serif");
    EXPECT_EQ(jfont_isfixedwidth(jfont_get_family(named)->s_name), 0);
    jfont_destroy(named);
}

TEST(JFont, FontListPruning) {
    using V = std::vector<juce::String>;
    // A styled name is dropped when the name without its suffix is in the list too. "Foo ITALIC"
    // leaves "Foo", which is listed, so it goes; "FOO ITALIC" leaves "FOO", which does not equal
    // "Foo", so it stays. The remaining names keep their order.
    const struct { V in, out; } cases[] = {
        {{"Foo", "Foo Bold", "Foo ITALIC"}, {"Foo"}},               // the suffix in any case
        {{"FOO ITALIC", "Foo"}, {"FOO ITALIC", "Foo"}},             // the base in the same case only
        {{"Bar Bold"}, {"Bar Bold"}},                               // the base is not listed
        {{"Baz Plain", "Baz Bold Italic"}, {"Baz Plain"}},          // "base plain" counts
        {{"Qux bolditalic", "Qux", ""}, {"Qux"}},                   // empty names dropped
        {{"Zed Oblique", "zed"}, {"Zed Oblique", "zed"}},           // the base must match in case
    };
    for (auto& k : cases) EXPECT_EQ(kelgfx::pruneFontNames(k.in), k.out);
    long count = 0;
    t_symbol** names = nullptr;
    ASSERT_EQ(jfont_getfontlist(&count, &names), 0);
    bool sans = false;
    // gensym gives one symbol for each name, so comparing pointers is enough.
    for (long i = 0; i < count; ++i) sans |= names[i] == gensym(kSans);
    EXPECT_TRUE(sans);
    // The array belongs to the caller; the symbols in it are not freed.
    sysmem_freeptr(names);
}

TEST(JFont, EllipsifyTable) {
    Font f(kSans, 12);
    // Widths are measured with the font under test, so the table holds for whatever metrics the
    // face has.
    const double full = f.width("abcdef");
    const double ell = f.width("\xe2\x80\xa6");
    // The whole text must be narrower than the width, but a shortened one may equal it: "abc" plus
    // the ellipsis fits in exactly that width. The ellipsis takes three bytes in UTF-8, so a size
    // of 5 leaves one letter: 1 + 3 + 1 for the terminator. A null expectation means that only the
    // properties of the result are checked.
    struct Case { const char* text; double width; long size; const char* expect; } cases[] = {
        {"abcdef", full + 1, 64, "abcdef"},                                    // fits: untouched
        {"abcdef", full, 64, nullptr},                                         // exactly the width: shortened
        {"abcdef", ell * 0.5, 64, "abcdef"},                                   // not even the ellipsis fits
        {"abcdef", f.width("abc") + ell, 64, "abc\xe2\x80\xa6"},
        {"abcdef", f.width("abc") + ell, 5, "a\xe2\x80\xa6"},                   // cut to the buffer
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", f.width("\xc3\xa9\xc3\xa9") + ell, 64, "\xc3\xa9\xc3\xa9\xe2\x80\xa6"},
    };
    for (auto& k : cases) {
        // The text is edited in place. The size passed on may be smaller than this buffer, which
        // lets a case test the limit.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", k.text);
        jfont_ellipsifytext(f.f, buf, k.size, k.width);
        if (k.expect) {
            EXPECT_STREQ(buf, k.expect) << k.text << " " << k.width;
        } else {
            // How many letters remain depends on the face, so the check is that the text changed,
            // fits and ends in an ellipsis.
            EXPECT_NE(std::strcmp(buf, k.text), 0);
            EXPECT_LE(f.width(buf), k.width);
            EXPECT_TRUE(juce::String::fromUTF8(buf).endsWith(juce::String::charToString((juce::juce_wchar)0x2026)));
        }
        // Cutting must fall between characters: half of a two-byte letter would make the string
        // invalid.
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(buf, (int)std::strlen(buf)));
        EXPECT_LT((long)std::strlen(buf), k.size);
    }
}

TEST(JTextLayout, WidthZeroIsEmptyNegativeIsLaidOut) {
    Font f(kSans, 12);
    // A side of zero leaves no room and gives no characters, whereas a negative width does not
    // count as empty.
    const struct { double w, h; bool empty; } cases[] = {{0, 20, true}, {100, 0, true}, {-10, 20, false}, {100, 20, false}};
    for (auto& k : cases) {
        Layout l;
        jtextlayout_set(l.l, "abc", f.f, 0, 0, k.w, k.h, 1, 0);
        EXPECT_EQ(jtextlayout_getnumchars(l.l) == 0, k.empty) << k.w << "x" << k.h;
    }
}

TEST(JTextLayout, OneLineWithEllipsis) {
    Font f(kSans, 12);
    // There is room for about eight of the 26 letters, so the line has to be shortened.
    const double width = f.width("abcdefgh");
    Layout l;
    // The last argument is a set of bits: 1 keeps the text on one line and 2 adds the ellipsis, so
    // 3 asks for both and the 1 used further down just cuts.
    jtextlayout_set(l.l, "abcdefghijklmnopqrstuvwxyz", f.f, 0, 0, width, 20, 1, 3);
    const juce::String s = l.text();
    EXPECT_TRUE(s.endsWith(juce::String::charToString((juce::juce_wchar)0x2026))) << s;
    EXPECT_TRUE(s.startsWith("abc"));
    double w = 0;
    jtextlayout_measuretext(l.l, 0, -1, 1, &w, nullptr, nullptr);
    EXPECT_LE(w, width + 0.5);
    EXPECT_EQ(l.lines(), 1);
    // Without the ellipsis bit the line is only cut.
    Layout cut;
    jtextlayout_set(cut.l, "abcdefghijklmnopqrstuvwxyz", f.f, 0, 0, width, 20, 1, 1);
    EXPECT_FALSE(cut.text().containsChar((juce::juce_wchar)0x2026));
    EXPECT_EQ(cut.lines(), 1);
    // A text that fits is left whole.
    Layout fits;
    jtextlayout_set(fits.l, "abc", f.f, 0, 0, width, 20, 1, 3);
    EXPECT_EQ(fits.text(), "abc");
}

TEST(JTextLayout, BaselinesLinesAndJustification) {
    Font f(kSans, 12);
    t_jgraphics_font_extents e{};
    jfont_extents(f.f, &e);
    const char* text = "alpha beta gamma";
    // Wide enough for the first two words but not for the third, which puts "gamma" on the second
    // line.
    const double wrap = f.width("alpha beta") + 2;

    Layout top;
    jtextlayout_set(top.l, text, f.f, 3.4, 10.2, wrap, 200, 1, 0);
    EXPECT_EQ(top.lines(), 2);
    t_rect box;
    ASSERT_EQ(jtextlayout_getcharbox(top.l, 0, &box), 0);
    EXPECT_EQ(box.x, 3);   // x rounded
    // The baseline is rounded to a whole pixel, not the top of the box. With an ascent of 11.1,
    // for instance, 10.2 + 11.1 = 21.3 becomes 21 and the box starts at 9.9.
    EXPECT_NEAR(box.y, jgraphics_round(10.2 + e.ascent) - e.ascent, 1e-4);
    EXPECT_NEAR(box.height, e.height, 1e-4);
    EXPECT_GT(box.width, 0);

    // Centred both ways: the block sits in the middle of the box, each line centred.
    Layout mid;
    jtextlayout_set(mid.l, text, f.f, 0, 0, wrap, 200, 36, 0);
    EXPECT_EQ(mid.lines(), 2);
    auto& ga = mid.l->glyphs;
    auto block = ga.getBoundingBox(0, -1, true);
    // The box is 200 high, so the middle of the block belongs at 100.
    EXPECT_NEAR(block.getCentreY(), 100, 2);
    const int last = ga.getNumGlyphs() - 1;
    // The last five glyphs are taken to be "gamma", so the index starts four before the last one.
    auto secondline = ga.getBoundingBox(last - 4, 5, true);   // "gamma"
    EXPECT_NEAR(secondline.getCentreX(), wrap / 2, 1);

    Layout bottom;
    jtextlayout_set(bottom.l, "x", f.f, 0, 0, 100, 50, 1 | 16, 0);
    EXPECT_NEAR(bottom.l->glyphs.getBoundingBox(0, 1, true).getBottom(), 50, 1);

    Layout right;
    jtextlayout_set(right.l, "x", f.f, 0, 0, 100, 50, 2, 1);   // one line, right: final pass
    // One-line layouts take their own path, so right alignment is checked there too: the glyph
    // must end at the box's right edge, 100.
    EXPECT_NEAR(right.l->glyphs.getBoundingBox(0, 1, true).getRight(), 100, 1);

    long ch = 0;
    EXPECT_EQ(jtextlayout_getchar(top.l, 1, &ch), 0);
    EXPECT_EQ(ch, 'l');
    // A null layout, a null rectangle and an index past the end all return -1.
    EXPECT_EQ(jtextlayout_getchar(nullptr, 0, &ch), -1);
    EXPECT_EQ(jtextlayout_getcharbox(top.l, 0, nullptr), -1);
    EXPECT_EQ(jtextlayout_getcharbox(top.l, 999, &box), -1);
}

TEST(JTextLayout, MeasureRangesAndWhitespace) {
    Font f(kMono, 10);
    Layout l;
    jtextlayout_settext(l.l, "ab  ", f.f);
    EXPECT_EQ(jtextlayout_getnumchars(l.l), 4);
    double with = 0, without = 0, h = 0;
    long lines = 0;
    jtextlayout_measuretext(l.l, 0, -1, 1, &with, &h, &lines);
    jtextlayout_measuretext(l.l, 0, -1, 0, &without, nullptr, nullptr);
    // In a fixed-width face the characters are equally wide, so "ab  " with its two spaces
    // measures twice "ab".
    EXPECT_NEAR(with, 2 * without, 0.5);
    EXPECT_GT(h, 0);
    EXPECT_EQ(lines, 1);
    double one = 0;
    // Start 1 and count 1 select the "b" alone, half the width of "ab".
    jtextlayout_measuretext(l.l, 1, 1, 0, &one, nullptr, nullptr);
    EXPECT_NEAR(one, without / 2, 0.5);
    t_jpath* p = jtextlayout_createpath(l.l);
    EXPECT_FALSE(p->path.isEmpty());
    jgraphics_path_destroy(p);
    // A null layout still gives a path object, just an empty one, and the caller has to destroy it
    // like any other.
    p = jtextlayout_createpath(nullptr);
    EXPECT_TRUE(p->path.isEmpty());
    jgraphics_path_destroy(p);
}

TEST(JTextLayout, DrawUsesTheColourThroughTheSourceTransform) {
    Font f(kSans, 16);
    Layout l;
    jtextlayout_set(l.l, "HHHH", f.f, 2, 2, 100, 30, 1, 0);
    t_jrgba red{1, 0, 0, 1};
    jtextlayout_settextcolor(l.l, &red);
    Canvas c(100, 30);
    // The transform halves red, so the layout's red of 255 must arrive as 127.5, rounded to 128.
    jgraphics_scale_source_rgba(c.g, 0.5, 1, 1, 1);
    // Green is a decoy: the layout has its own colour, and one green pixel would mean that the
    // context's source was used.
    jgraphics_set_source_rgb(c.g, 0, 1, 0);
    jtextlayout_draw(l.l, c.g);
    int strong = 0, green = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 100; ++x) {
            Probe p = c.at(x, y);
            // Partly covered edge pixels are left out, since their colour is subject to rounding.
            if (p.a == 255) {
                ++strong;
                EXPECT_EQ(p.r, 128);
            }
            green += p.g > 0;
        }
    EXPECT_GT(strong, 20);
    EXPECT_EQ(green, 0);
    // The state came back: the source is green again.
    EXPECT_EQ(c.g->state->sourcecolour, juce::Colour(0xff00ff00));
}

TEST(JGraphicsText, ShowTextAdvancesTheCurrentPoint) {
    Canvas c(120, 40);
    jgraphics_select_font_face(c.g, kSans, 0, 1);
    jgraphics_set_font_size(c.g, 18);
    EXPECT_TRUE(c.g->state->font.font.isBold());
    double w = 0, h = 0;
    // The trailing space is part of the measured width, so the current point must move past it as
    // well.
    jgraphics_text_measure(c.g, "Hi ", &w, &h);
    jgraphics_set_source_rgb(c.g, 0, 0, 1);
    // The current point is the left end of the baseline, so the text stands above y = 30 and
    // drawing it leaves y as it was.
    jgraphics_move_to(c.g, 5, 30);
    jgraphics_show_text(c.g, "Hi ");
    double x, y;
    jgraphics_get_current_point(c.g, &x, &y);
    EXPECT_NEAR(x, 5 + w, 1e-3);
    EXPECT_EQ(y, 30);
    EXPECT_GT(c.covered(5, 10, 30, 31), 20);
    // Up to 30 pixels below the baseline are tolerated for edge smoothing.
    EXPECT_EQ(c.covered(0, 31, 120, 40) > 30, false);   // above the baseline, mostly
    EXPECT_EQ(c.covered(40, 0, 120, 40), 0);

    // Clearing the path first means that the bounds checked next come from the text outline alone.
    jgraphics_new_path(c.g);
    jgraphics_move_to(c.g, 0, 20);
    jgraphics_text_path(c.g, "Hi");
    EXPECT_GT(c.g->path.getBounds().getWidth(), 5);
    t_jgraphics_font_extents e{};
    jgraphics_font_extents(c.g, &e);
    EXPECT_NEAR(e.height, h, 1e-4);
    t_jfont* mono = jfont_create(kMono, 1, 0, 9);
    jgraphics_select_jfont(c.g, mono);
    // The font is released right after it is selected, so the context has to keep its own hold on
    // it for the checks below.
    jfont_destroy(mono);
    EXPECT_TRUE(c.g->state->font.font.isItalic());
    EXPECT_NEAR(c.g->state->font.font.getHeightInPoints(), 9, 1e-4);
    long lines = 0;
    // A width of 1 is narrower than either word; the line still breaks at the space, giving one
    // word per line.
    jgraphics_text_measuretext_wrapped(c.g, "a b", 1, 0, nullptr, nullptr, &lines);
    EXPECT_EQ(lines, 2);
}

namespace {
// A minimal box for the jbox font calls. The object header must come first, since the calls get a
// pointer to it and the allocated object is cast to this type.
struct BoxRec {
    t_object ob;
    t_symbol* fontname;
    double fontsize;
    t_atom_long fontface;
};
t_class* boxClass() {
    // The static is set up on the first call, so the class is registered once however many tests
    // ask for it.
    static t_class* c = [] {
        t_class* k = class_new("gfxtest_box", nullptr, nullptr, sizeof(BoxRec), nullptr, 0);
        // The calls see just the header, so the fields are published as attributes under these
        // names. Each type symbol has to match the field stored at that offset.
        class_addattr(k, attr_offset_new("fontname", gensym("symbol"), 0, nullptr, nullptr, offsetof(BoxRec, fontname)));
        class_addattr(k, attr_offset_new("fontsize", gensym("float64"), 0, nullptr, nullptr, offsetof(BoxRec, fontsize)));
        class_addattr(k, attr_offset_new("fontface", gensym("atom_long"), 0, nullptr, nullptr, offsetof(BoxRec, fontface)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}
} // namespace

TEST(JBoxFont, FaceWeightSlantAndFont) {
    auto* box = static_cast<BoxRec*>(object_alloc(boxClass()));
    ASSERT_NE(box, nullptr);
    box->fontname = gensym(kMono);
    box->fontsize = 11;
    // The two lowest bits count: 1 is bold and 2 is italic. 259 is 256 + 3 and so gives both,
    // while 4 sets neither.
    const struct { t_atom_long face; long weight, slant; } cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {259, 1, 1}, {4, 0, 0}};
    for (auto& k : cases) {
        box->fontface = k.face;
        long w = -1, s = -1;
        jbox_fontface_to_weight_slant(&box->ob, &w, &s);
        EXPECT_EQ(w, k.weight) << k.face;
        EXPECT_EQ(s, k.slant) << k.face;
        EXPECT_EQ(jbox_get_font_weight(&box->ob), k.weight);
        EXPECT_EQ(jbox_get_font_slant(&box->ob), k.slant);
    }
    // Italic without bold, so that swapping the two when the font is created would be noticed.
    box->fontface = 2;
    t_jfont* f = jbox_createfont(&box->ob);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(jfont_get_family(f)->s_name, kMono);
    EXPECT_NEAR(jfont_get_font_size(f), 11, 1e-4);
    EXPECT_EQ(jfont_get_slant(f), 1);
    EXPECT_EQ(jfont_get_weight(f), 0);
    jfont_destroy(f);
    EXPECT_EQ(jbox_createfont(nullptr), nullptr);
    object_free(box);
}

TEST(JTextLayout, RepeatedDrawsMatchDirectGlyphRendering) {
    Font f(kSans, 13, 1, 1);   // bold italic: glyphs overhang their boxes
    Layout l;
    jtextlayout_set(l.l, "Quick fox", f.f, 0, 0, 200, 20, 1, 0);
    // Whole and fractional offsets place the glyphs differently on the pixel grid, and the last
    // two cases add a translucent and a coloured text.
    const struct { double tx, ty; t_jrgba colour; } cases[] = {
        {3, 4, {0, 0, 0, 1}}, {3.25, 4.5, {0, 0, 0, 1}}, {40, 7, {0, 0, 0, 1}}, {40, 7, {1, 1, 1, 0.5}}, {10.75, 2.25, {0.2, 0.6, 1, 1}},
    };
    for (auto& k : cases) {
        jtextlayout_settextcolor(l.l, &k.colour);
        Canvas c(160, 40);
        jgraphics_translate(c.g, k.tx, k.ty);
        // The surface is cleared between the two draws, so what gets compared is the second one,
        // which must not differ if glyphs were kept from the first.
        for (int twice = 0; twice < 2; ++twice) {
            jgraphics_image_surface_clear(c.surface, 0, 0, 160, 40);
            jtextlayout_draw(l.l, c.g);
        }
        juce::Image direct(juce::Image::ARGB, 160, 40, true, juce::SoftwareImageType());
        {
            juce::Graphics gr(direct);
            gr.setColour(juce_color_from_jrgba(&k.colour));
            // The reference draws the same glyphs straight through JUCE with the same translation
            // and colour.
            l.l->glyphs.draw(gr, juce::AffineTransform::translation((float)k.tx, (float)k.ty));
        }
        int worst = 0, inked = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 160; ++x) {
                juce::Colour a = c.surface->image.getPixelAt(x, y), b = direct.getPixelAt(x, y);
                // Counting the ink in the reference keeps two blank images from passing as equal.
                inked += b.getAlpha() > 0;
                worst = std::max({worst, std::abs(a.getAlpha() - b.getAlpha()), std::abs(a.getRed() - b.getRed()),
                                  std::abs(a.getBlue() - b.getBlue())});
            }
        EXPECT_GT(inked, 50) << k.tx;
        // Slight rounding differences are allowed, up to 3 of 255 levels in any compared channel.
        EXPECT_LE(worst, 3) << k.tx << "," << k.ty;
    }
    // New text replaces what was drawn before.
    jtextlayout_set(l.l, "I", f.f, 0, 0, 200, 20, 1, 0);
    Canvas c(160, 40);
    jgraphics_translate(c.g, 40, 7);
    jtextlayout_draw(l.l, c.g);
    EXPECT_EQ(c.covered(52, 0, 160, 40), 0);   // nothing of the old text
    EXPECT_GT(c.covered(38, 0, 52, 40), 5);
}

TEST(JTextLayout, KeptGlyphsFollowClipAndDeviceOffset) {
    Font f(kSans, 14);
    Layout l;
    jtextlayout_set(l.l, "WWWWWW", f.f, 0, 0, 200, 20, 1, 0);
    // Draws the same layout on a new surface each time, so later calls may use glyphs kept from
    // earlier ones. The caller destroys the surface it gets.
    auto render = [&](double offx, double offy, bool clipped) {
        t_jsurface* s = jgraphics_image_surface_create(0, 80, 30);
        kelgfx::graphicsOf(s);
        jgraphics_surface_set_device_offset(s, offx, offy);
        t_jgraphics* g = jgraphics_create(s);
        jgraphics_save(g);
        // The clip is set before the translation, so its 20 columns count from the surface origin
        // and not from the text.
        if (clipped) jgraphics_clip(g, 0, 0, 20, 30);
        jgraphics_translate(g, 2, 3);
        jtextlayout_draw(l.l, g);
        jgraphics_restore(g);
        jgraphics_destroy(g);
        return s;
    };
    t_jsurface* plain = render(0, 0, false);
    t_jsurface* moved = render(3, 2, false);
    t_jsurface* clipped = render(3, 2, true);
    int ink = 0;
    // The limits are 30 - 2 and 80 - 3, which keeps the shifted lookups inside the image.
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 77; ++x) {
            const juce::Colour p = plain->image.getPixelAt(x, y), m = moved->image.getPixelAt(x + 3, y + 2);
            ink += p.getAlpha() > 0;
            // The offset is in whole pixels, so the smoothing is the same and the colours must be
            // exactly equal.
            EXPECT_EQ(p, m) << x << "," << y;
            // The clip (0, 0, 20, 30) lies at (3, 2)..(23, 32) in pixels.
            const juce::Colour c = clipped->image.getPixelAt(x + 3, y + 2);
            // Columns from 20 on must be fully transparent. The clip reaches down to 32, past the
            // image's 30 rows, so it cuts nothing off below.
            EXPECT_EQ(c, x < 20 ? p : juce::Colour()) << x << "," << y;
        }
    EXPECT_GT(ink, 100);
    for (auto* s : {plain, moved, clipped}) jgraphics_surface_destroy(s);
}

TEST(JGraphicsTextbox, LargestSizeThatFitsOrNothing) {
    struct Case {
        const char* name;
        double w, h;
        bool drawn;
        int min_ink_height, max_ink_height;
    };
    // The size may run from 10 to 24. The first box has room for 24, the second forces something
    // in between, and the third is 10 high before the inset is taken off, too low even for size
    // 10. Ink heights are ranges because they depend on the face.
    const Case cases[] = {
        {"roomy: the largest size", 300, 80, true, 22, 26},
        {"low: a smaller size below the room", 300, 22, true, 12, 19},
        {"too small for the smallest size", 40, 10, false, 0, 0},
    };
    const t_jrgba grey{0.4, 0.4, 0.4, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The canvas is larger than every box, so ink that leaves a box is still seen.
        Canvas cv(320, 100);
        t_rect r{0, 0, c.w, c.h};
        jgraphics_textbox(cv.g, "(Hk)", &r, &grey, JGRAPHICS_TEXT_JUSTIFICATION_LEFT | JGRAPHICS_TEXT_JUSTIFICATION_TOP,
                          kSans, 0.1, 10, 24, 0, 1);
        // The start values lie outside the canvas, so the first inked pixel replaces them, and a
        // bottom still at -1 means that nothing was drawn.
        int top = 100, bottom = -1, left = 320;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 320; ++x)
                if (cv.alpha(x, y) > 0) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                }
        if (!c.drawn) {
            EXPECT_EQ(bottom, -1);
            continue;
        }
        ASSERT_GE(bottom, 0);
        // The inset is a tenth of the side, 30 columns for a width of 300; one pixel is allowed
        // for smoothed edges.
        EXPECT_GE(left, (int)(c.w * 0.1) - 1);   // placed inside the inset
        EXPECT_GE(top, (int)(c.h * 0.1) - 1);
        EXPECT_LE(bottom, (int)c.h);
        // Both end rows are inked, hence the + 1.
        EXPECT_GE(bottom - top + 1, c.min_ink_height);
        EXPECT_LE(bottom - top + 1, c.max_ink_height);
    }
}
