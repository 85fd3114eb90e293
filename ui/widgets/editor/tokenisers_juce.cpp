#include "ui/widgets/editor/kel_tokenisers.h"

#include <cstring>

#include "ui/widgets/interaction/kel_interaction.h"

namespace kel::widgets {
namespace {

using Iter = juce::CodeDocument::Iterator;
using juce::juce_wchar;

// The process-wide name lists; filled only through syntax_addtoken, never emptied.
struct NameLists {
    juce::StringArray jsCore, jsKel, exprCore, exprUser, luaCore, luaUser;
};
NameLists& lists() {
    static NameLists l;
    return l;
}
void addUnique(juce::StringArray& a, const juce::String& name) {
    if (name.isNotEmpty() && !a.contains(name)) a.add(name);
}

// ASCII is answered here: the C library's wide-character calls were a sixth of colouring a
// large text.
bool isAsciiLetter(juce_wchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isIdentStart(juce_wchar c) {
    if (c < 128) return isAsciiLetter(c) || c == '_' || c == '@';
    return juce::CharacterFunctions::isLetter(c);
}
bool isIdentBody(juce_wchar c) { return c < 128 ? isIdentStart(c) || (c >= '0' && c <= '9') : isIdentStart(c) || juce::CharacterFunctions::isDigit(c); }
bool isDigit(juce_wchar c) { return c >= '0' && c <= '9'; }
bool isHex(juce_wchar c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isLetterOrDigit(juce_wchar c) { return c < 128 ? isAsciiLetter(c) || isDigit(c) : juce::CharacterFunctions::isLetterOrDigit(c); }
// Consumes characters while they pass the test; answers the first that does not, left
// unconsumed (0 at the end). One call into the document per character, where a peek and a
// skip made two: the document's iterator is most of colouring a large text.
template <class P> juce_wchar skipWhile(Iter& s, P&& test) {
    Iter at(s);
    for (;;) {
        juce_wchar c = s.nextChar();
        if (!c || !test(c)) {
            s = at;
            return c;
        }
        at = s;
    }
}
bool isSpace(juce_wchar c) { return c < 128 ? c == ' ' || (c >= '\t' && c <= '\r') : juce::CharacterFunctions::isWhitespace(c); }

// An optional u, U, l or L; then no letter or digit may follow.
bool validSuffix(Iter& s) {
    juce_wchar c = s.peekNextChar();
    if (c == 'u' || c == 'U' || c == 'l' || c == 'L') s.skip();
    return !isLetterOrDigit(s.peekNextChar());
}

// The digits' count; next gets the character after them, left unconsumed.
int skipDigits(Iter& s, juce_wchar* next = nullptr) {
    int n = 0;
    juce_wchar c = skipWhile(s, [&n](juce_wchar d) { return isDigit(d) && ++n; });
    if (next) *next = c;
    return n;
}

bool readFloat(Iter& s) {
    juce_wchar c = 0;
    int digits = skipDigits(s, &c);
    bool point = false, exponent = false, suffix = false;
    if (c == '.') {
        s.skip();
        point = true;
        digits += skipDigits(s, &c);
    }
    if (digits == 0) return false;
    if (c == 'e' || c == 'E') {
        s.skip();
        c = s.peekNextChar();
        if (c == '+' || c == '-') s.skip();
        if (skipDigits(s, &c) == 0) return false;   // an exponent letter needs its digits
        exponent = true;
    }
    if (c == 'f' || c == 'F') {
        s.skip();
        suffix = true;
    }
    return point || exponent || suffix;
}
bool readHex(Iter& s) {
    if (s.nextChar() != '0') return false;
    juce_wchar x = s.nextChar();
    if (x != 'x' && x != 'X') return false;
    int n = 0;
    while (isHex(s.peekNextChar())) { s.skip(); ++n; }
    return n > 0 && validSuffix(s);
}
bool readOctal(Iter& s) {
    if (s.nextChar() != '0') return false;
    int n = 0;
    while (s.peekNextChar() >= '0' && s.peekNextChar() <= '7') { s.skip(); ++n; }
    return n > 0 && validSuffix(s);
}
bool readDecimal(Iter& s) { return skipDigits(s) > 0 && validSuffix(s); }

// Tries each number form from the same start; on success the source moves past it.
int readNumber(Iter& source) {
    bool (*const forms[])(Iter&) = {readFloat, readHex, readOctal, readDecimal};
    // Hexadecimal and octal start with 0: other numbers need not try them. Digits from 1 to
    // 9 followed by nothing a float takes are the decimal form, read once.
    juce_wchar first = source.peekNextChar();
    bool zero = first == '0';
    if (first >= '1' && first <= '9') {
        Iter t(source);
        juce_wchar c = 0;
        skipDigits(t, &c);
        if (c != '.' && c != 'e' && c != 'E' && c != 'f' && c != 'F') {
            if (!validSuffix(t)) return -1;
            source = t;
            return tokenInteger;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if ((i == 1 || i == 2) && !zero) continue;
        Iter t(source);
        if (forms[i](t)) {
            source = t;
            return i == 0 ? tokenFloat : tokenInteger;
        }
    }
    return -1;
}

// Joins a following '=' to the operator already read.
void joinEquals(Iter& s) {
    if (s.peekNextChar() == '=') s.skip();
}

// The rules both tokenisers share; an identifier word is read into word (at most
// wordMax characters kept, its full length in *length) and reported as -2.
constexpr int wordMax = 16;
// Appends a character of an identifier to the fixed buffer as UTF-8: nothing is allocated
// per token.
void putWordChar(char* word, int& n, int& bytes, juce_wchar d) {
    if (n < wordMax) {
        juce::CharPointer_UTF8 p(word + bytes);
        p.write(d);
        bytes = (int)(p.getAddress() - word);
    }
    ++n;
}

int readCommon(Iter& s, char* word, int* length) {
    // The first character after the white space is taken at once: every rule but the
    // numbers' starts past it, and those go back to it (one call saved per token).
    Iter at(s);
    juce_wchar c;
    for (;;) {
        c = s.nextChar();
        if (!c || !isSpace(c)) break;
        at = s;
    }
    switch (c) {
    case 0: return tokenError;   // the end of the text
    case '"': case '\'': {
        while (!s.isEOF()) {
            juce_wchar d = s.nextChar();
            if (d == c) break;
            if (d == '\\') s.skip();
        }
        return tokenString;
    }
    case '(': case ')': case '[': case ']': case '{': case '}': return tokenBracket;
    case ',': case ':': case ';': return tokenPunctuation;
    case '.': {
        s = at;
        int n = readNumber(s);
        if (n >= 0) return n;
        s.skip();
        return tokenPunctuation;
    }
    case '+':
        if (s.peekNextChar() == '+' || s.peekNextChar() == '=') s.skip();
        return tokenOperator;
    case '-': {
        Iter t(s);
        int n = readNumber(t);
        if (n >= 0) {
            s = t;
            return n;
        }
        if (s.peekNextChar() == '-' || s.peekNextChar() == '=') s.skip();
        return tokenOperator;
    }
    case '?': case '~': return tokenOperator;
    case '!': case '%': case '*': case '=': joinEquals(s); return tokenOperator;
    case '&': case '^': case '|':
        if (s.peekNextChar() == '=') s.skip();
        else if (s.peekNextChar() == c) {
            s.skip();
            joinEquals(s);
        }
        return tokenOperator;
    case '<': case '>':
        if (s.peekNextChar() == '=') s.skip();
        else if (s.peekNextChar() == '<') {
            s.skip();
            joinEquals(s);
        }
        return tokenOperator;
    case '/': {
        juce_wchar d = s.peekNextChar();
        if (d == '/') {
            s.skipToEndOfLine();
            return tokenComment;
        }
        if (d == '*') {
            s.skip();
            bool star = false;
            while (!s.isEOF()) {
                juce_wchar e = s.nextChar();
                if (star && e == '/') break;
                star = e == '*';
            }
            return tokenComment;
        }
        if (d == '=') s.skip();
        return tokenOperator;
    }
    default: break;
    }
    if (isDigit(c)) {
        s = at;
        int n = readNumber(s);
        if (n >= 0) return n;
        s.skip();
        return tokenError;
    }
    if (isIdentStart(c)) {
        int n = 0, bytes = 0;
        putWordChar(word, n, bytes, c);
        skipWhile(s, [&](juce_wchar d) {
            if (!isIdentBody(d)) return false;
            putWordChar(word, n, bytes, d);
            return true;
        });
        word[bytes] = 0;
        *length = n;
        return -2;
    }
    return tokenError;   // a character no rule takes, passed over
}

bool inList(const char* word, std::initializer_list<const char*> l) {
    for (const char* k : l)
        if (!std::strcmp(word, k)) return true;
    return false;
}

bool jsKeyword(const char* w, int n) {
    switch (n) {
    case 2: return inList(w, {"if", "do", "or", "in"});
    case 3: return inList(w, {"for", "int", "new", "try", "xor", "and", "var", "not"});
    case 4: return inList(w, {"void", "this", "true", "with", "else", "null", "enum", "case", "goto"});
    case 5: return inList(w, {"while", "bitor", "break", "catch", "class", "compl", "const", "false", "throw", "final", "or_eq"});
    case 6: return inList(w, {"return", "typeof", "and_eq", "bitand", "delete", "double", "extern", "friend", "inline",
                              "not_eq", "public", "sizeof", "static", "switch", "xor_eq"});
    default: return inList(w, {"continue", "default", "instanceof", "private", "protected", "function", "volatile"});
    }
}

// "in" or "out" followed by a number from lo to hi.
bool numbered(const char* w, const char* stem, int lo, int hi) {
    size_t k = std::strlen(stem);
    if (std::strncmp(w, stem, k) || !w[k]) return false;
    int v = 0;
    for (const char* p = w + k; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    return (w[k] != '0') && v >= lo && v <= hi;
}
bool exprKeyword(const char* w, int n) {
    switch (n) {
    case 2: return inList(w, {"if", "do", "or", "in"});
    case 3: return inList(w, {"for", "xor", "and", "not", "out"}) || numbered(w, "in", 1, 9);
    case 4: return inList(w, {"else"}) || numbered(w, "out", 1, 9) || numbered(w, "in", 10, 19);
    case 5: return inList(w, {"while", "break"}) || numbered(w, "out", 10, 19);
    case 6: return inList(w, {"return"});
    default: return inList(w, {"continue"});
    }
}
bool namedConstant(const char* w, int n) {
    return n <= 8 && inList(w, {"pi", "twopi", "halfpi", "invpi", "degtorad", "radtodeg", "e", "ln2", "ln10", "log10e",
                                "log2e", "sqrt2", "sqrt1_2", "PI", "TWOPI", "HALFPI", "INVPI", "DEGTORAD", "RADTODEG",
                                "E", "LN2", "LN10", "LOG10E", "LOG2E", "SQRT2", "SQRT1_2"});
}

juce::CodeEditorComponent::ColourScheme scheme(std::initializer_list<std::pair<const char*, const char*>> entries) {
    juce::CodeEditorComponent::ColourScheme cs;
    for (auto& e : entries) {
        // A name the theme lacks keeps the toolkit's default text colour.
        juce::Colour c = juce::Colours::black;
        jcolor_getjucecolor(gensym(e.second), &c);
        cs.set(e.first, c);
    }
    return cs;
}

} // namespace

int JSCodeTokeniser::readNextToken(Iter& source) {
    char word[wordMax * 4 + 1];
    int n = 0;
    int t = readCommon(source, word, &n);
    if (t != -2) return t;
    if (n < 2 || n > wordMax) return tokenIdentifier;
    if (jsKeyword(word, n)) return tokenKeyword;
    auto& l = lists();
    if (l.jsCore.contains(juce::StringRef(word))) return tokenCoreFunction;
    if (l.jsKel.contains(juce::StringRef(word))) return tokenUserFunction;
    return tokenIdentifier;
}

int ExprCodeTokeniser::readNextToken(Iter& source) {
    char word[wordMax * 4 + 1];
    int n = 0;
    int t = readCommon(source, word, &n);
    if (t != -2) return t;
    if (n < 2 || n > wordMax) return namedConstant(word, n) ? tokenNamedConstant : tokenIdentifier;
    if (exprKeyword(word, n)) return tokenKeyword;
    if (namedConstant(word, n)) return tokenNamedConstant;
    auto& l = lists();
    if (l.exprCore.contains(juce::StringRef(word))) return tokenCoreFunction;
    if (l.exprUser.contains(juce::StringRef(word))) return tokenUserFunction;
    return tokenIdentifier;
}

juce::CodeEditorComponent::ColourScheme JSCodeTokeniser::getDefaultColourScheme() {
    return scheme({{"Error", "jed_js_error"}, {"Comment", "jed_js_comment"}, {"Keyword", "jed_js_keyword"},
                   {"Identifier", "jed_js_identifier"}, {"Integer", "jed_js_integer"}, {"Float", "jed_js_float"},
                   {"String", "jed_js_string"}, {"Operator", "jed_js_operator"}, {"Bracket", "jed_js_bracket"},
                   {"Punctuation", "jed_js_punctuation"}, {"JS Core Function", "jed_js_corefunction"},
                   {"Kel JS Object Function", "jed_js_kelfunction"}});
}
juce::CodeEditorComponent::ColourScheme ExprCodeTokeniser::getDefaultColourScheme() {
    return scheme({{"Error", "jed_expr_error"}, {"Comment", "jed_expr_comment"}, {"Keyword", "jed_expr_keyword"},
                   {"Identifier", "jed_expr_identifier"}, {"Integer", "jed_expr_integer"}, {"Float", "jed_expr_float"},
                   {"String", "jed_expr_string"}, {"Operator", "jed_expr_operator"}, {"Bracket", "jed_expr_bracket"},
                   {"Punctuation", "jed_expr_punctuation"}, {"Expr Core Function", "jed_expr_corefunction"},
                   {"Expr User Function", "jed_expr_userfunction"}, {"Expr Named Constant", "jed_expr_namedconstant"}});
}
juce::CodeEditorComponent::ColourScheme KelLuaCodeTokeniser::getDefaultColourScheme() {
    return scheme({{"Error", "jed_expr_error"}, {"Comment", "jed_expr_comment"}, {"Keyword", "jed_expr_keyword"},
                   {"Operator", "jed_expr_operator"}, {"Identifier", "jed_expr_identifier"},
                   {"Integer", "jed_expr_integer"}, {"Float", "jed_expr_float"}, {"String", "jed_expr_string"},
                   {"Bracket", "jed_expr_bracket"}, {"Punctuation", "jed_expr_punctuation"}});
}
juce::CodeEditorComponent::ColourScheme KelCPlusPlusCodeTokeniser::getDefaultColourScheme() {
    return scheme({{"Error", "jed_expr_error"}, {"Comment", "jed_expr_comment"}, {"Keyword", "jed_expr_keyword"},
                   {"Operator", "jed_expr_operator"}, {"Identifier", "jed_expr_identifier"},
                   {"Integer", "jed_expr_integer"}, {"Float", "jed_expr_float"}, {"String", "jed_expr_string"},
                   {"Bracket", "jed_expr_bracket"}, {"Punctuation", "jed_expr_punctuation"},
                   {"Preprocessor", "jed_cpp_preprocessor"}});
}

void JSCodeTokeniser::addFunctionName(const juce::String& name, long flag) {
    addUnique(flag ? lists().jsKel : lists().jsCore, name);
}
void ExprCodeTokeniser::addFunctionName(const juce::String& name, long flag) {
    addUnique(flag ? lists().exprUser : lists().exprCore, name);
}
void LuaCodeTokeniser::addFunctionName(const juce::String& name, long flag) {
    addUnique(flag ? lists().luaUser : lists().luaCore, name);
}
bool LuaCodeTokeniser::hasFunctionName(const juce::String& name, long flag) {
    return (flag ? lists().luaUser : lists().luaCore).contains(name);
}

std::unique_ptr<juce::CodeTokeniser> tokeniserForSyntax(t_symbol* syntax) {
    if (!syntax) return nullptr;
    const char* s = syntax->s_name;
    if (!std::strcmp(s, ".cpp")) return std::make_unique<KelCPlusPlusCodeTokeniser>();
    if (!std::strcmp(s, ".js")) return std::make_unique<JSCodeTokeniser>();
    if (!std::strcmp(s, ".vormexpr") || !std::strcmp(s, ".expr")) return std::make_unique<ExprCodeTokeniser>();
    if (!std::strcmp(s, ".lua")) return std::make_unique<KelLuaCodeTokeniser>();
    return nullptr;
}

// The length of the well-formed character at p (at most n bytes), or 0.
static size_t utf8_char_length(const unsigned char* p, size_t n) {
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (!len || len > n) return 0;
    for (size_t k = 1; k < len; k++)
        if ((p[k] & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] >= 0x90))
        return 0;
    return len;
}

juce::String editor_text(const char* bytes, size_t length) {
    if (!bytes || !length) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        if (!p[i]) {   // a zero byte would end the toolkit's string: it goes, the rest stays
            i++;
            continue;
        }
        size_t len = utf8_char_length(p + i, length - i);
        if (len) {
            out.append(bytes + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i++;
        }
    }
    return juce::String::fromUTF8(out.data(), (int)out.size());
}

} // namespace kel::widgets

KEL_API void syntax_addtoken(t_symbol* syntax, const char* name, long flag) {
    using namespace kel::widgets;
    if (!syntax || !name) return;
    // Only the low 32 bits of the flag count.
    long f = (long)(int32_t)(uint32_t)(flag & 0xffffffffL);
    juce::String n = juce::String::fromUTF8(name);
    const char* s = syntax->s_name;
    // The expression language is named ".vormexpr" everywhere else; both names reach its list.
    if (!std::strcmp(s, ".js")) JSCodeTokeniser::addFunctionName(n, f);
    else if (!std::strcmp(s, ".expr") || !std::strcmp(s, ".vormexpr")) ExprCodeTokeniser::addFunctionName(n, f);
    else if (!std::strcmp(s, ".lua")) LuaCodeTokeniser::addFunctionName(n, f);
}
