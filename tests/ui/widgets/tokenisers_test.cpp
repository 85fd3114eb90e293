// The code editors' tokenisers over a code document: each case's text read to the end as
// "token:type" pairs (the white space before a token trimmed), the names outside code adds
// with syntax_addtoken and the list each reaches, the tokeniser each syntax gets, and the
// colour schemes' entries and their theme colours.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/kel_path.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/editor/kel_tokenisers.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/interaction/kel_interaction.h"

using namespace kel::widgets;
using Tokens = std::vector<std::string>;

namespace {

Tokens read_all(juce::CodeTokeniser& t, const std::string& text) {
    juce::CodeDocument doc;
    doc.replaceAllContent(juce::String::fromUTF8(text.c_str()));
    juce::CodeDocument::Iterator it(doc);
    Tokens out;
    juce::String all = doc.getAllContent();
    while (!it.isEOF()) {
        int start = it.getPosition();
        int type = t.readNextToken(it);
        int end = it.getPosition();
        if (end <= start) {
            out.push_back("<stuck>");
            break;
        }
        juce::String tok = all.substring(start, end).trim();
        if (tok.isNotEmpty() || type != 0) out.push_back(tok.toStdString() + ":" + std::to_string(type));
    }
    return out;
}

struct Case {
    const char* text;
    Tokens tokens;
};

// Rules both tokenisers share: strings, brackets, punctuation, numbers, operators, comments.
const Case s_common[] = {
    {"a-1", {"a:3", "-1:4"}},                                   // a letter, then a negative integer
    {"1.5e+", {"1:4", ".:9", "5:0", "e:3", "+:7"}},            // an exponent letter without digits
    {"0x", {"0:0", "x:3"}},                                     // no hex digit: no number
    {"0x1F 017 08 10u 7L", {"0x1F:4", "017:4", "08:4", "10u:4", "7L:4"}},
    {"1.5 2. .5 1e3 2.5E-2 3f", {"1.5:5", "2.:5", ".5:5", "1e3:5", "2.5E-2:5", "3f:5"}},
    {"x - -2.5", {"x:3", "-:7", "-2.5:5"}},
    {"'it\\'s' \"q\"", {"'it\\'s':6", "\"q\":6"}},
    {"\"open to the end\nsecond line", {"\"open to the end\nsecond line:6"}},   // unterminated string
    {"foo(a, b);", {"foo:3", "(:8", "a:3", ",:9", "b:3", "):8", ";:9"}},
    {"[]{}:", {"[:8", "]:8", "{:8", "}:8", "::9"}},
    {"ab // note\ncd", {"ab:3", "// note:1", "cd:3"}},
    {"/* block */ab /* open", {"/* block */:1", "ab:3", "/* open:1"}},
    {"a/=b/c", {"a:3", "/=:7", "b:3", "/:7", "c:3"}},
    {"++ += -- -= ? ~ != %= *= ==", {"++:7", "+=:7", "--:7", "-=:7", "?:7", "~:7", "!=:7", "%=:7", "*=:7", "==:7"}},
    {"& && &&= &= | || ^ ^^=", {"&:7", "&&:7", "&&=:7", "&=:7", "|:7", "||:7", "^:7", "^^=:7"}},
    {"< <= << <<= > >= ><", {"<:7", "<=:7", "<<:7", "<<=:7", ">:7", ">=:7", "><:7"}},
    {"# $", {"#:0", "$:0"}},                                    // characters no rule takes
    {"@ab_1 _x", {"@ab_1:3", "_x:3"}},
};

TEST(Tokenisers, SharedRulesReadTheSameInBoth) {
    JSCodeTokeniser js;
    ExprCodeTokeniser ex;
    for (const Case& c : s_common) {
        EXPECT_EQ(read_all(js, c.text), c.tokens) << "js: " << c.text;
        // The expression tokeniser differs only in words: "e" is a named constant there.
        Tokens want = c.tokens;
        for (auto& t : want)
            if (t == "e:3") t = "e:12";
        EXPECT_EQ(read_all(ex, c.text), want) << "expr: " << c.text;
    }
}

TEST(Tokenisers, JavaScriptWords) {
    JSCodeTokeniser js;
    const Case cases[] = {
        {"if do var function instanceof return", {"if:2", "do:2", "var:2", "function:2", "instanceof:2", "return:2"}},
        {"x abcdefghijklmnopq If", {"x:3", "abcdefghijklmnopq:3", "If:3"}},   // too short, too long, case counts
        {"pi e in1", {"pi:3", "e:3", "in1:3"}},                                 // the expression's words are plain here
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(js, c.text), c.tokens) << c.text;
}

TEST(Tokenisers, ExpressionWords) {
    ExprCodeTokeniser ex;
    const Case cases[] = {
        {"in1 in9 in10 in19 in20 in0 in01", {"in1:2", "in9:2", "in10:2", "in19:2", "in20:3", "in0:3", "in01:3"}},
        {"out out1 out19 out20 while continue", {"out:2", "out1:2", "out19:2", "out20:3", "while:2", "continue:2"}},
        {"e E pi PI SQRT1_2 twopi Pi", {"e:12", "E:12", "pi:12", "PI:12", "SQRT1_2:12", "twopi:12", "Pi:3"}},
        {"x var function", {"x:3", "var:3", "function:3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(ex, c.text), c.tokens) << c.text;
}

TEST(Tokenisers, AddedNamesReachTheListTheSyntaxAndFlagChoose) {
    JSCodeTokeniser js;
    ExprCodeTokeniser ex;
    syntax_addtoken(gensym(".js"), "tkcore", 0);
    syntax_addtoken(gensym(".js"), "tkcore", 1);    // the core list is checked first
    syntax_addtoken(gensym(".js"), "tkobject", 1);
    syntax_addtoken(gensym(".js"), "tkhigh", 0x100000000L);   // only the low 32 bits count: core
    syntax_addtoken(gensym(".js"), "q", 0);         // one letter is never looked up
    syntax_addtoken(gensym(".js"), "var", 0);       // a keyword stays a keyword
    syntax_addtoken(gensym(".expr"), "tkexcore", 0);
    syntax_addtoken(gensym(".vormexpr"), "tkexuser", 1);   // both names of the expression syntax
    syntax_addtoken(gensym(".py"), "tkpython", 0);  // an unknown syntax: nothing
    syntax_addtoken(gensym(".lua"), "tklua", 1);
    EXPECT_EQ(read_all(js, "tkcore tkobject tkhigh q var tkexcore tkpython Tkcore"),
              (Tokens{"tkcore:10", "tkobject:11", "tkhigh:10", "q:3", "var:2", "tkexcore:3", "tkpython:3", "Tkcore:3"}));
    EXPECT_EQ(read_all(ex, "tkexcore tkexuser tkcore tkpython"),
              (Tokens{"tkexcore:10", "tkexuser:11", "tkcore:3", "tkpython:3"}));
    EXPECT_TRUE(LuaCodeTokeniser::hasFunctionName("tklua", 1));
    EXPECT_FALSE(LuaCodeTokeniser::hasFunctionName("tklua", 0));
    EXPECT_FALSE(LuaCodeTokeniser::hasFunctionName("tkpython", 0));
}

TEST(Tokenisers, EachSyntaxGetsItsTokeniser) {
    EXPECT_NE(dynamic_cast<KelCPlusPlusCodeTokeniser*>(tokeniserForSyntax(gensym(".cpp")).get()), nullptr);
    EXPECT_NE(dynamic_cast<JSCodeTokeniser*>(tokeniserForSyntax(gensym(".js")).get()), nullptr);
    EXPECT_NE(dynamic_cast<ExprCodeTokeniser*>(tokeniserForSyntax(gensym(".vormexpr")).get()), nullptr);
    EXPECT_NE(dynamic_cast<ExprCodeTokeniser*>(tokeniserForSyntax(gensym(".expr")).get()), nullptr);
    EXPECT_NE(dynamic_cast<KelLuaCodeTokeniser*>(tokeniserForSyntax(gensym(".lua")).get()), nullptr);
    for (const char* plain : {"", ".txt", ".cp", "js"}) EXPECT_EQ(tokeniserForSyntax(gensym(plain)), nullptr) << plain;
    EXPECT_EQ(tokeniserForSyntax(nullptr), nullptr);
}

TEST(Tokenisers, LuaAndCppKeepTheToolkitReading) {
    KelLuaCodeTokeniser lua;
    KelCPlusPlusCodeTokeniser cpp;
    // Their type numbers: keyword 2, operator 3, identifier 4; the preprocessor 10 in C++.
    EXPECT_EQ(read_all(lua, "local x"), (Tokens{"local:2", "x:4"}));
    EXPECT_EQ(read_all(cpp, "#define A\nint b"), (Tokens{"#define A:10", "int:2", "b:4"}));
}

TEST(Tokenisers, SchemesNameEveryTypeInOrderWithThemeColours) {
    keltest::ui_root();
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    path_setapppath_posix(src);
    interface_init();
    path_setapppath_posix(nullptr);
    struct Row {
        juce::CodeTokeniser* t;
        std::vector<std::pair<const char*, const char*>> entries;
    };
    JSCodeTokeniser js;
    ExprCodeTokeniser ex;
    KelLuaCodeTokeniser lua;
    KelCPlusPlusCodeTokeniser cpp;
    const Row rows[] = {
        {&js, {{"Error", "jed_js_error"}, {"Comment", "jed_js_comment"}, {"Keyword", "jed_js_keyword"},
               {"Identifier", "jed_js_identifier"}, {"Integer", "jed_js_integer"}, {"Float", "jed_js_float"},
               {"String", "jed_js_string"}, {"Operator", "jed_js_operator"}, {"Bracket", "jed_js_bracket"},
               {"Punctuation", "jed_js_punctuation"}, {"JS Core Function", "jed_js_corefunction"},
               {"Kel JS Object Function", "jed_js_kelfunction"}}},
        {&ex, {{"Error", "jed_expr_error"}, {"Comment", "jed_expr_comment"}, {"Keyword", "jed_expr_keyword"},
               {"Identifier", "jed_expr_identifier"}, {"Integer", "jed_expr_integer"}, {"Float", "jed_expr_float"},
               {"String", "jed_expr_string"}, {"Operator", "jed_expr_operator"}, {"Bracket", "jed_expr_bracket"},
               {"Punctuation", "jed_expr_punctuation"}, {"Expr Core Function", "jed_expr_corefunction"},
               {"Expr User Function", "jed_expr_userfunction"}, {"Expr Named Constant", "jed_expr_namedconstant"}}},
        {&lua, {{"Error", "jed_expr_error"}, {"Comment", "jed_expr_comment"}, {"Keyword", "jed_expr_keyword"},
                {"Operator", "jed_expr_operator"}, {"Identifier", "jed_expr_identifier"}, {"Integer", "jed_expr_integer"},
                {"Float", "jed_expr_float"}, {"String", "jed_expr_string"}, {"Bracket", "jed_expr_bracket"},
                {"Punctuation", "jed_expr_punctuation"}}},
        {&cpp, {{"Error", "jed_expr_error"}, {"Comment", "jed_expr_comment"}, {"Keyword", "jed_expr_keyword"},
                {"Operator", "jed_expr_operator"}, {"Identifier", "jed_expr_identifier"}, {"Integer", "jed_expr_integer"},
                {"Float", "jed_expr_float"}, {"String", "jed_expr_string"}, {"Bracket", "jed_expr_bracket"},
                {"Punctuation", "jed_expr_punctuation"}, {"Preprocessor", "jed_cpp_preprocessor"}}},
    };
    for (const Row& r : rows) {
        auto cs = r.t->getDefaultColourScheme();
        ASSERT_EQ((size_t)cs.types.size(), r.entries.size());
        for (size_t i = 0; i < r.entries.size(); ++i) {
            EXPECT_EQ(cs.types[(int)i].name, juce::String(r.entries[i].first));
            juce::Colour want = juce::Colours::transparentBlack;
            jcolor_getjucecolor(gensym(r.entries[i].second), &want);
            EXPECT_EQ(cs.types[(int)i].colour, want) << r.entries[i].second << " is a theme colour";
        }
    }
    // The syntaxes tell keywords, strings and comments apart from plain text.
    auto cs = js.getDefaultColourScheme();
    EXPECT_NE(cs.types[tokenKeyword].colour, cs.types[tokenIdentifier].colour);
    EXPECT_NE(cs.types[tokenString].colour, cs.types[tokenIdentifier].colour);
    EXPECT_NE(cs.types[tokenComment].colour, cs.types[tokenKeyword].colour);
}

} // namespace
// Bytes that are not UTF-8 reach the code editors as whole characters: a character cut
// short, a stray continuation byte, an overlong form, a surrogate or a value past U+10FFFF
// becomes U+FFFD byte by byte (the toolkit's document reads past the end of a character
// cut short), zero bytes go, and well-formed text is kept as it is.
TEST(EditorText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain", "post(1)", "post(1)"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
        {"cut short at the end", "a\xE2\x82", "a" + r + r},
        {"a lead byte before a plain one", "\xEDu", r + "u"},
        {"a stray continuation byte", "\x80x", r + "x"},
        {"overlong", "\xC0\x80\xE0\x80\x80", r + r + r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"a zero byte", std::string("a\0b", 3), "ab"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::String got = editor_text(c.in.data(), c.in.size());
        EXPECT_EQ(got.toStdString(), c.out);
        EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(got.toRawUTF8(), (int)got.getNumBytesAsUTF8()));
    }
    // What the tokeniser fuzzing found: a document made of it reads to its end.
    const std::string found = "o" + std::string(38, '\xfa') + "\xed\xfa\xfau";
    juce::CodeDocument doc;
    doc.replaceAllContent(editor_text(found.data(), found.size()));
    EXPECT_EQ(doc.getAllContent().length(), 43);
    EXPECT_EQ(doc.getNumLines(), 1);
}

#endif
