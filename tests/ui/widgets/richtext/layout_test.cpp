// The markup layout engine: markup texts and the runs a recording hypertext component
// receives from one pass; colour texts, escaping, malformed markup and the bounded buffers.
#include "tests/ui/widgets/richtext/richtext_support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace richtexttest;

namespace {

// A run as one line: kind, text, point size, the flags, the colour, and a link's href and title.
std::string describe(const Run& r) {
    // Flags and title are written where they are set, so the expected texts stay short. The colour
    // is printed with its alpha first: opaque black reads FF000000.
    std::string s = r.kind + " '" + r.text + "' " + std::to_string((int)std::lround(r.size));
    if (r.bold) s += " b";
    if (r.italic) s += " i";
    if (r.underline) s += " u";
    s += " " + r.colour.toDisplayString(true).toStdString();
    if (r.kind == "link") s += " -> '" + r.href + "'" + (r.title.empty() ? "" : " '" + r.title + "'");
    return s;
}

struct Pass {
    std::vector<std::string> runs;
    // ok and line hold what layout_parse returned and wrote; error stays empty when the parser
    // reports none.
    long ok = 0;
    long line = 0;
    std::string error;
};

Pass render(const char* text, t_hashtab* elements = nullptr) {
    auto* h = new RecordingHypertext(nullptr);
    MarkupComponent c(nullptr, false, h);
    t_layout* l = layout_new();
    layout_setcomponent(l, &c);
    t_jrgba black{0, 0, 0, 1}, blue{0, 0, 1, 1};
    // The starting style is set before parsing, so a run without markup of its own reads 12
    // FF000000 in the expected lists.
    layout_setinitialfont(l, gensym("DejaVu Sans"), 12, &black);
    // Links are expected underlined and in this blue, which reads FF0000FF.
    layout_setlinkstyle(l, 0, 1, &blue);
    layout_initparsing(l, text, elements);
    Pass p;
    const char* error = nullptr;
    p.ok = layout_parse(l, &p.line, &error);
    // The message is copied before the layout is freed, and only if there is one, because a
    // std::string cannot be built from a null pointer.
    if (error) p.error = error;
    layout_free(l);
    // The runs are read while c is still in scope, after the layout is gone. Clears are left out,
    // so the lists hold text and links alone.
    for (const Run& r : h->runs)
        if (r.kind != "clear") p.runs.push_back(describe(r));
    return p;
}

class Layout : public ::testing::Test {
protected:
    void SetUp() override { env(); }
};

TEST_F(Layout, MarkupTextsGiveTheirRuns) {
    t_hashtab* elements = hashtab_new(0);
    // The element's text takes the place of %s in the pattern, so an o element around metro
    // becomes a link to "object metro".
    hashtab_storeflags(elements, gensym("o"), (t_object*)element_new(gensym("o"), gensym("object %s"), 1, 0, 0, 1, nullptr),
                       OBJ_FLAG_MEMORY);
    t_jrgba green{0, 1, 0, 1};
    // The m element makes plain text, not a link: italic, in its own green, and without the
    // trailing blanks of its content.
    hashtab_storeflags(elements, gensym("m"), (t_object*)element_new(gensym("m"), gensym("%s"), 0, 0, 1, 0, &green),
                       OBJ_FLAG_MEMORY);
    // Some cases show how styles nest and fall back. A font element that sets only the colour
    // keeps the size 18 around it, and closing both returns to 12. A link element's href lists its
    // attributes as name and value, each pair followed by a space, with quotes around a value that
    // contains one. An a element without an href carries the earlier "go 1" but not its title.
    struct Case {
        const char* markup;
        std::vector<std::string> runs;
    } cases[] = {
        {"one <b>two</b> three", {"text 'one ' 12 FF000000", "text 'two' 12 b FF000000", "text ' three' 12 FF000000"}},
        {"<B>two</B> after", {"text 'two' 12 b FF000000", "text ' after' 12 FF000000"}},
        {"one<br />two", {"text 'one' 12 FF000000", "text '\r' 12 FF000000", "text 'two' 12 FF000000"}},
        {"<i>it</i><u>under</u>", {"text 'it' 12 i FF000000", "text 'under' 12 u FF000000"}},
        {"<font size=\"18\">big<font color=\"#ff0000\">red</font></font>after",
         {"text 'big' 18 FF000000", "text 'red' 18 FFFF0000", "text 'after' 12 FF000000"}},
        {"<font face=\"DejaVu Sans Mono\" size=\"20\">m</font>", {"text 'm' 20 FF000000"}},
        {"<link type=\"refpage\" name=\"cycle\">cycle</link>",
         {"link 'cycle' 12 u FF0000FF -> 'link type refpage name cycle '"}},
        {"<link name=\"two words\">x</link>", {"link 'x' 12 u FF0000FF -> 'link name \"two words\" '"}},
        {"<o>metro</o>", {"link 'metro' 12 u FF0000FF -> 'object metro'"}},
        {"a <m>bang  </m>", {"text 'a ' 12 FF000000", "text 'bang' 12 i FF00FF00"}},
        {"<a href=\"go 1\" title=\"Go\">one</a> <a>two</a>",
         {"link 'one' 12 u FF0000FF -> 'go 1' 'Go'", "text ' ' 12 FF000000", "link 'two' 12 u FF0000FF -> 'go 1'"}},
        {"<A HREF=\"x\">y</A>", {"link 'y' 12 u FF0000FF -> 'x'"}},
        {"one \t  two", {"text 'one two' 12 FF000000"}},
        // Folding is per chunk, and the parser ends a chunk at a line break.
        {"one\n two", {"text 'one  two' 12 FF000000"}},
        {"<nosuch>plain</nosuch>", {"text 'plain' 12 FF000000"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // The element table is shared by the cases, while each pass has its own layout, so no
        // style carries over from one case to the next.
        Pass p = render(c.markup, elements);
        EXPECT_TRUE(p.ok) << c.markup << ": " << p.error;
        EXPECT_EQ(p.runs, c.runs) << c.markup;
    }
    object_free(elements);
}

TEST_F(Layout, MalformedMarkupStopsAtTheErrorAndKeepsTheRunsBeforeIt) {
    Pass p = render("<b>kept</b> then <i>open");
    EXPECT_FALSE(p.ok);
    // The line count starts at 1, and this markup has one line.
    EXPECT_EQ(p.line, 1);
    EXPECT_FALSE(p.error.empty());
    // The bound is a minimum: "kept" and " then " come before the unclosed element, and whether
    // its own text arrives is left open.
    ASSERT_GE(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0], "text 'kept' 12 b FF000000");
}

TEST_F(Layout, ColourTextsReadSixHexDigitsWithOrWithoutTheHash) {
    struct Case {
        // Two hex digits make one channel, scaled by 255: 80 is 128, so green is 128 / 255. A text
        // of three or seven digits, or an empty one, gives black.
        const char* text;
        double r, g, b;
    } cases[] = {{"#ff8000", 1, 128 / 255.0, 0}, {"ff8000", 1, 128 / 255.0, 0}, {"FF8000", 1, 128 / 255.0, 0},
                 {"#0000ff", 0, 0, 1},           {"abc", 0, 0, 0},              {"#1234567", 0, 0, 0},
                 {"", 0, 0, 0}};
    for (const Case& c : cases) {
        // The 9s lie outside the range of a colour, so a channel that was not written would fail
        // the comparison. Alpha must become 1 for unreadable texts too.
        t_jrgba got{9, 9, 9, 9};
        layout_hexcolorstring2jrgba(c.text, &got);
        EXPECT_NEAR(got.red, c.r, 1e-9) << c.text;
        EXPECT_NEAR(got.green, c.g, 1e-9) << c.text;
        EXPECT_NEAR(got.blue, c.b, 1e-9) << c.text;
        EXPECT_EQ(got.alpha, 1) << c.text;
    }
}

TEST_F(Layout, EscapingMakesTextSafeInTextAndInQuotedAttributes) {
    // Each special character turns into a decimal reference padded to four digits: the ampersand,
    // code 38, is written with 0038 and the double quote, code 34, with 0034. Other characters
    // pass through as they are.
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {{"a & b < c > d", "a &#0038; b &#0060; c &#0062; d"},
                 {"plain text", "plain text"},
                 {"x\" onclick=\"y", "x&#0034; onclick=&#0034;y"},
                 {"it's", "it&#0039;s"},
                 {"", ""}};
    for (const Case& c : cases) {
        char* out = nullptr;
        markup_escapedtext_util(c.text, &out);
        // Even the empty text must give an allocated string, which the caller releases with
        // sysmem_freeptr.
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.escaped);
        sysmem_freeptr(out);
    }
    // Inside a link's quoted name it stays one attribute value.
    char* name = nullptr;
    // Unescaped, the quote after n would end the name and add a second type attribute to the
    // element.
    markup_escapedtext_util("n\" type=\"tutorial", &name);
    std::string markup = std::string("<link type=\"refpage\" name=\"") + name + "\">n</link>";
    // The markup string already holds a copy, so the buffer can go before the parse.
    sysmem_freeptr(name);
    Pass p = render(markup.c_str());
    ASSERT_EQ(p.runs.size(), 1u);
    // The parser has turned the references back into quotes. The outer pair was added because the
    // value contains a space.
    EXPECT_EQ(p.runs[0], "link 'n' 12 u FF0000FF -> 'link type refpage name \"n\" type=\"tutorial\" '")
        << "the quote stays inside the name's value";
}

// Texts longer than the buffers are cut at 2,047 bytes, at a character's boundary.
TEST_F(Layout, LongTextsAreCutToTheBuffers) {
    std::string word(5000, 'w'), accents;
    // The 2,047 bytes of the limit are an odd number: 1,023 letters fill 2,046, and a plain byte
    // cut would leave half of the next one.
    for (int i = 0; i < 1500; i++) accents += "\xc3\xa9";   // 3,000 bytes of two-byte letters
    // The long href is tried twice, as the href of an a element and as an attribute from which a
    // link's href is put together.
    std::string href(4000, 'h');
    for (const std::string& markup :
         {"<a href=\"" + href + "\">" + word + "</a>", "<link a=\"" + href + "\">x</link>", word, "<a>" + accents + "</a>"}) {
        auto* h = new RecordingHypertext(nullptr);
        MarkupComponent c(nullptr, false, h);
        t_layout* l = layout_new();
        layout_setcomponent(l, &c);
        layout_initparsing(l, markup.c_str(), nullptr);
        // Cutting a text is not an error, so the parse still succeeds. Line and error may both be
        // null when the caller does not want them.
        EXPECT_TRUE(layout_parse(l, nullptr, nullptr));
        layout_free(l);
        ASSERT_FALSE(h->runs.empty());
        const richtexttest::Run& r = h->runs.back();
        EXPECT_LE(r.text.size(), 2047u);
        EXPECT_LE(r.href.size(), 2047u);
        // A lead byte left alone at the end would make the text invalid UTF-8.
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(r.text.c_str(), (int)r.text.size())) << "cut inside a letter";
    }
}

} // namespace
