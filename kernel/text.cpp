// Message text <-> atoms. One lexer, one formatter; see kel_text.h.
#include "kernel/kel_text.h"
#include "kernel/kel_symbol.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stays null until kel_set_atom_objtext_hook installs a function, and format_atom then falls back
// to "<object>" for object atoms. It is atomic because one thread may swap it while another is
// formatting.
constinit std::atomic<t_atom_objtext_fn> g_objtext{nullptr};

inline bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (d+ (. d*)? | . d+) ([eE] [+-]? d+)?
// kind: 1 integer, 2 float, 0 not a number.
int number_kind(const char* s, size_t n) {
    // One pass from left to right, which has to end exactly at n. "12" gives 1, "12." and "1e3"
    // give 2, while "12a" gives 0 because a character is left over.
    size_t i = 0;
    if (i < n && (s[i] == '-' || s[i] == '+')) i++;
    size_t int_digits = 0, frac_digits = 0;
    bool point = false, exp = false;
    while (i < n && is_digit(s[i])) { i++; int_digits++; }
    if (i < n && s[i] == '.') {
        point = true; i++;
        while (i < n && is_digit(s[i])) { i++; frac_digits++; }
    }
    // A sign or a point with no digit on either side, such as "-" or "+.", is an ordinary word.
    if (int_digits + frac_digits == 0) return 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        // j runs ahead of i so that the exponent counts only once a digit has been seen: "1e5"
        // passes, "1e+" does not.
        size_t j = i + 1;
        if (j < n && (s[j] == '-' || s[j] == '+')) j++;
        size_t d = 0;
        while (j < n && is_digit(s[j])) { j++; d++; }
        if (d == 0) return 0;
        exp = true; i = j;
    }
    if (i != n) return 0;
    return (point || exp) ? 2 : 1;
}

// Sets the atom from a word that number_kind called a number.
void set_number(t_atom* a, const char* s, size_t n, int kind) {
    const char* b = s;
    const char* e = s + n;
    // from_chars accepts a leading minus but not a plus. Reading *b needs a non-empty word, which
    // number_kind has already ensured.
    if (*b == '+') b++;
    if (kind == 1) {
        t_atom_long v;
        auto r = std::from_chars(b, e, v);
        if (r.ec == std::errc() && r.ptr == e) { atom_setlong(a, v); return; }
        // Too big for 64 bits: read as a float.
    }
    double d = 0;
    auto r = std::from_chars(b, e, d);
    // On this error from_chars leaves d alone and doesn't tell which way the value went, so the
    // direction is worked out from the text.
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity, underflow zero, with the sign kept.
        const char* ep = b;
        while (ep < e && *ep != 'e' && *ep != 'E') ep++;
        // With an exponent its sign decides: "1e999" is big, "1e-999" is not. ep[1] is there to
        // read because number_kind insists on a digit after the e. With no exponent, a nonzero
        // digit before the point means overflow.
        bool big = false;
        if (ep < e) big = ep[1] != '-';
        else
            for (const char* q = b; q < e && *q != '.'; q++) big = big || (*q >= '1' && *q <= '9');
        d = big ? HUGE_VAL : 0.0;
        if (*b == '-') d = -d;
    }
    atom_setfloat(a, d);
}

// Reads words from p up to end, so the text needs no terminator. After each call p stands just
// past what was read, which is how kel_text_readatom gets its new position. The word buffer is
// used only for words that can't be taken straight from the text.
struct Lexer {
    const char* p;
    const char* end;
    long mode;
    std::string word;

    // 1 atom read, 0 end of text.
    int next(t_atom* out) {
        while (p < end && is_blank((unsigned char)*p)) p++;
        // Trailing blanks have been skipped by now, so p equals end, and the atom is left
        // unwritten.
        if (p >= end) return 0;
        // A separator is an atom of its own even without blanks around it: "a,b" gives three
        // atoms. With KEL_LEX_NOSEP the same text is one symbol.
        if (!(mode & KEL_LEX_NOSEP)) {
            if (*p == ',') { p++; out->a_type = A_COMMA; out->a_w.w_long = 0; return 1; }
            if (*p == ';') { p++; out->a_type = A_SEMI; out->a_w.w_long = 0; return 1; }
        }
        // Most words are plain: read in place, with no copy, unless they hold a quote, an
        // escape, a NUL or (where placeholders are read) a marker.
        const char* q = p;
        const bool seps = !(mode & KEL_LEX_NOSEP);
        const bool marks = mode & (KEL_LEX_DOLLAR | KEL_LEX_POUND);
        // Stops at the end of the word, or sets q to null as soon as a character needs the slower
        // path. p has not moved, so that path starts again from the first character.
        for (; q < end; q++) {
            char c = *q;
            if (is_blank((unsigned char)c) || ((c == ',' || c == ';') && seps)) break;
            if (c == '"' || c == '\\' || c == 0 || (marks && (c == '$' || c == '#'))) { q = nullptr; break; }
        }
        if (q) {
            // The word can't be empty here, since blanks and separators at p were dealt with
            // above. p must move on before returning, or the next call would read the same word
            // again.
            const char* s = p;
            p = q;
            classify_plain(out, s, size_t(q - s));
            return 1;
        }
        word.clear();
        bool literal = false;   // quoted or escaped somewhere: never a number or placeholder
        while (p < end) {
            char c = *p;
            // In the old mode a quote is an ordinary character and falls through to the push_back
            // below.
            if (c == '"' && !(mode & KEL_LEX_OLD)) {
                literal = true;
                p++;
                // Blanks and separators lose their meaning inside quotes, and a backslash takes
                // the next character as it is. A quote with no partner runs to the end of the
                // text.
                while (p < end && *p != '"') {
                    if (*p == '\\' && p + 1 < end) p++;
                    word.push_back(*p++);
                }
                // The word goes on after the closing quote, so ab"c d"e is read as the single
                // symbol "abc de".
                if (p < end) p++;   // closing quote
                continue;
            }
            if (c == '\\') {
                literal = true;
                p++;
                // A backslash as the last character of the text adds nothing, but the word still
                // counts as literal.
                if (p < end) word.push_back(*p++);
                continue;
            }
            if (is_blank((unsigned char)c)) break;
            // The separator is not consumed, so the next call returns it as its own atom.
            if ((c == ',' || c == ';') && !(mode & KEL_LEX_NOSEP)) break;
            word.push_back(c);
            p++;
        }
        classify(out, literal);
        return 1;
    }

    // No placeholder test is needed: next sends a word holding a marker to classify whenever
    // placeholders are being read. The symbol is made by length because no terminator follows the
    // word in the text.
    void classify_plain(t_atom* out, const char* s, size_t n) {
        if (int kind = number_kind(s, n)) { set_number(out, s, n, kind); return; }
        out->a_type = A_SYM;
        out->a_w.w_sym = kel_gensym_length(s, n);
    }

    // Numbers are tried first, then "$", then "#". A word that was quoted or escaped skips all
    // three, which is how "12" in quotes stays a symbol.
    void classify(t_atom* out, bool literal) {
        const char* s = word.data();
        size_t n = word.size();
        if (!literal) {
            if (int kind = number_kind(s, n)) { set_number(out, s, n, kind); return; }
            if ((mode & KEL_LEX_DOLLAR) && placeholder(out, '$')) return;
            if ((mode & KEL_LEX_POUND) && placeholder(out, '#')) return;
        }
        out->a_type = A_SYM;
        // A word holding a NUL also ends up here, and the symbol then stops at that NUL.
        out->a_w.w_sym = gensym(word.c_str());
    }

    // "$n" alone -> A_DOLLAR; a word holding the marker -> A_DOLLSYM (with "$").
    bool placeholder(t_atom* out, char marker) {
        size_t n = word.size();
        if (n >= 2 && word[0] == marker) {
            bool digits = true;
            for (size_t i = 1; i < n; i++) digits = digits && is_digit(word[i]);
            // The marker and at most nine digits, so the value fits a long of 32 bits as well.
            // "$12" gives 12, while "$1234567890" goes on to become an A_DOLLSYM.
            if (digits && n <= 10) {
                out->a_type = A_DOLLAR;
                out->a_w.w_long = std::atol(word.c_str() + 1);
                return true;
            }
        }
        // For "$" the marker anywhere is enough, so "a$b" is an A_DOLLSYM too.
        if (marker == '$') {
            if (word.find('$') == std::string::npos) return false;
        } else {
            // A "#" counts only with a digit after it, and is rewritten in place so that later
            // code sees a single marker: "#1-gain" is stored as "$1-gain". "c#" is left alone and
            // becomes a plain symbol.
            bool found = false;
            for (size_t i = 0; i + 1 < n; i++)
                if (word[i] == '#' && is_digit(word[i + 1])) { word[i] = '$'; found = true; }
            if (!found) return false;
        }
        out->a_type = A_DOLLSYM;
        out->a_w.w_sym = gensym(word.c_str());
        return true;
    }
};

// ---- formatter ----

bool needs_quotes(const char* s, size_t n) {
    // An empty symbol written without quotes would vanish from the text.
    if (n == 0) return true;
    for (size_t i = 0; i < n; i++)
        if (is_blank((unsigned char)s[i])) return true;
    // A symbol spelled like a number, such as "12", would be read back as a number if it had no
    // quotes.
    return number_kind(s, n) != 0;
}

void append_escaped_symbol(std::string& out, const t_symbol* sym, long flags, bool dollsym) {
    const char* s = sym ? sym->s_name : "";
    size_t n = sym ? size_t(kel_symbol_length(sym)) : 0;
    // Checked before the other flags, so it wins over a request to force quotes. The name goes out
    // raw and may not read back as one symbol.
    if (flags & OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) { out.append(s, n); return; }
    // A dollar symbol is not quoted for its content, because the lexer takes a quoted word
    // literally and would no longer see the placeholder.
    bool quote = (flags & OBEX_UTIL_ATOM_GETTEXT_SYM_FORCE_QUOTE) || (!dollsym && needs_quotes(s, n));
    if (quote) {
        // Between quotes only the quote and the backslash have a meaning to the lexer, so only
        // these two get a backslash.
        out.push_back('"');
        for (size_t i = 0; i < n; i++) {
            if (s[i] == '"' || s[i] == '\\') out.push_back('\\');
            out.push_back(s[i]);
        }
        out.push_back('"');
        return;
    }
    // Without quotes the separators need escaping as well: a,b is written a\,b. A "$" is escaped
    // on request in ordinary symbols, so that it isn't read as a placeholder.
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c == ',' || c == ';' || c == '"' || c == '\\' || (c == '$' && (flags & KEL_FMT_DOLLAR) && !dollsym))
            out.push_back('\\');
        out.push_back(c);
    }
}

void trim_zeros(std::string& out, size_t start) {
    // The search begins where this number begins, because out may already hold a point from an
    // earlier atom. "0.500000" becomes "0.5" and "3.000000" becomes "3.", with the point kept to
    // mark a float.
    size_t point = out.find('.', start);
    if (point == std::string::npos) return;
    size_t last = out.size();
    while (last > point + 1 && out[last - 1] == '0') last--;
    out.resize(last);
}

} // namespace

namespace kel {

void format_float(std::string& out, double d, long flags) {
    if (std::isnan(d)) { out += "nan"; return; }
    // Infinities as numbers that overflow on reading, so they read back as themselves.
    if (std::isinf(d)) { out += d < 0 ? "-1e999" : "1e999"; return; }
    // The largest double has 309 digits before the point. With a sign, the point and twelve
    // decimals that makes 323 characters, so the fixed form fits.
    char buf[400];
    // -1 means that no fixed precision was asked for. When several flags are set, high resolution
    // wins over low, and low over the six-digit form.
    long prec = -1;
    if (flags & OBEX_UTIL_ATOM_GETTEXT_NUM_HI_RES) prec = 12;
    else if (flags & OBEX_UTIL_ATOM_GETTEXT_NUM_LO_RES) prec = 2;
    else if (flags & (long(OBEX_UTIL_ATOM_GETTEXT_FORCE_ZEROS) | KEL_FMT_FLOAT_F)) prec = 6;
    if (prec >= 0) {
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, int(prec));
        size_t start = out.size();
        out.append(buf, r.ptr);
        // The zero-keeping flags also act together with a resolution flag: 0.5 in low resolution
        // is "0.5" alone, but "0.50" with forced zeros.
        if (!(flags & (long(OBEX_UTIL_ATOM_GETTEXT_FORCE_ZEROS) | KEL_FMT_FLOAT_F))) trim_zeros(out, start);
        if (out.find('.', start) == std::string::npos) out.push_back('.');
        return;
    }
    // Shortest text that reads back to the same value: plain digits for
    // ordinary magnitudes, an exponent for very large or small ones.
    double mag = std::fabs(d);
    std::to_chars_result r;
    if (mag == 0 || (mag >= 1e-5 && mag < 1e16)) r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    else r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    out.append(buf, r.ptr);
    // Digits alone would be read back as an integer, so 3.0 is written "3.". An exponent already
    // marks a float, as in "1e+20".
    bool has = false;
    for (char* q = buf; q < r.ptr; q++) has = has || *q == '.' || *q == 'e';
    if (!has) out.push_back('.');
}

// Appends to out and never clears it, which lets format_atoms build a whole line in one string. A
// null atom adds nothing.
void format_atom(std::string& out, const t_atom* a, long flags) {
    if (!a) return;
    char buf[32];
    switch (a->a_type) {
    case A_LONG: {
        auto r = std::to_chars(buf, buf + sizeof buf, a->a_w.w_long);
        out.append(buf, r.ptr);
        break;
    }
    case A_FLOAT: format_float(out, a->a_w.w_float, flags); break;
    case A_SYM: append_escaped_symbol(out, a->a_w.w_sym, flags, false); break;
    case A_DOLLSYM: append_escaped_symbol(out, a->a_w.w_sym, flags, true); break;
    case A_DOLLAR: {
        out.push_back('$');
        auto r = std::to_chars(buf, buf + sizeof buf, a->a_w.w_long);
        out.append(buf, r.ptr);
        break;
    }
    case A_SEMI: out.push_back(';'); break;
    case A_COMMA: out.push_back(','); break;
    // The hook has to leave terminated text in the buffer and return a positive value. A null
    // object, a missing hook or any other result gives the fixed text.
    case A_OBJ: {
        t_object* o = a->a_w.w_obj;
        char text[2048];
        t_atom_objtext_fn fn = g_objtext.load(std::memory_order_acquire);
        if (o && fn && fn(o, text, sizeof text) > 0) out += text;
        else out += "<object>";
        break;
    }
    default: out += "<unknown>"; break;
    }
}

void format_atoms(std::string& out, long ac, const t_atom* av, long flags) {
    if (!av) return;
    for (long i = 0; i < ac; i++) {
        // The separator depends on both neighbours. A newline after a semicolon comes first, then
        // ", " between two ordinary atoms, and otherwise a space. With the comma flag, the atoms a
        // b ; c are written "a, b ; c".
        if (i > 0) {
            if ((flags & KEL_FMT_SEMI_NEWLINE) && av[i - 1].a_type == A_SEMI) out.push_back('\n');
            else if ((flags & OBEX_UTIL_ATOM_GETTEXT_COMMA_DELIM) && av[i].a_type != A_SEMI && av[i].a_type != A_COMMA &&
                     av[i - 1].a_type != A_SEMI && av[i - 1].a_type != A_COMMA)
                out += ", ";
            else out.push_back(' ');
        }
        format_atom(out, &av[i], flags);
    }
}

} // namespace kel

// Returns the previous hook, so a caller can put it back later.
t_atom_objtext_fn kel_set_atom_objtext_hook(t_atom_objtext_fn fn) { return g_objtext.exchange(fn); }

namespace {
// Old message text predates quoting: a lone '"' in it must not swallow the messages after it.
constinit std::atomic<bool> g_oldreadatom{false};
// Files that are always current text (preferences) are read with the old reader held off.
constinit std::atomic<bool> g_oldreadatom_disabled{false};
} // namespace

// Returns the earlier setting as 0 or 1, for the caller to restore.
long cmdlex_setoldreadatom(long on) { return g_oldreadatom.exchange(on != 0) ? 1 : 0; }
long loader_setdisablesetoldreadatom(long disable) { return g_oldreadatom_disabled.exchange(disable != 0) ? 1 : 0; }
long kel_text_oldreadatom(void) {
    // The result is a mode bit for the Lexer, not a plain truth value. Relaxed loads are enough
    // because neither flag guards other data.
    return g_oldreadatom.load(std::memory_order_relaxed) && !g_oldreadatom_disabled.load(std::memory_order_relaxed) ? KEL_LEX_OLD : 0;
}

long kel_text_readatom(const char* text, long len, long* pos, long mode, t_atom* atom) {
    // Returning here leaves *pos unchanged.
    if (!text || !pos || !atom || *pos < 0) return 0;
    if (len < 0) len = long(std::strlen(text));
    if (*pos >= len) return 0;
    // Nothing is kept between calls except *pos. For "ab 12" it goes from 0 to 2 and then to 5,
    // and the third call returns 0. Trailing blanks move it even when no atom is found.
    Lexer lx{text + *pos, text + len, mode, {}};
    int got = lx.next(atom);
    *pos = long(lx.p - text);
    return got;
}

t_kel_err kel_text_parse(const char* text, long len, long mode, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    // A non-null array with a positive count is the caller's own and gets filled in place.
    // Anything else asks for a new block, which the caller then owns.
    bool given = *av && *ac > 0;
    long cap = given ? *ac : KEL_TEXT_MAXATOMS;
    if (!text) text = "";
    if (len < 0) len = long(std::strlen(text));
    Lexer lx{text, text + len, mode, {}};
    t_kel_err err = KEL_ERR_NONE;
    if (given) {
        long n = 0;
        // The count is tested before reading, so a full array ends the loop with no error and the
        // rest of the text stays unread.
        t_atom a;
        while (n < cap && lx.next(&a)) (*av)[n++] = a;
        *ac = n;
        return err;
    }
    // Most texts are a few words: they are gathered on the stack, a longer one spills over.
    constexpr long kLocal = 16;
    t_atom local[kLocal];
    std::vector<t_atom> atoms;
    long n = 0;
    t_atom a;
    while (lx.next(&a)) {
        // Tested after a read, so a text of exactly cap atoms raises no error. When there are
        // more, the first cap atoms are still returned along with the error code.
        if (n >= cap) {
            error("text holds more than %d atoms; the rest is dropped", KEL_TEXT_MAXATOMS);
            err = KEL_ERR_GENERIC;
            break;
        }
        if (n < kLocal) {
            local[n] = a;
        } else {
            // Happens once, at the seventeenth atom. The sixteen gathered so far move over first,
            // so the vector holds the whole list in order.
            if (atoms.empty()) atoms.assign(local, local + kLocal);
            atoms.push_back(a);
        }
        n++;
    }
    *ac = 0;
    *av = nullptr;
    // Text without atoms is not an error: the caller gets a null array and a count of zero, with
    // nothing allocated.
    if (!n) return err;
    auto* out = static_cast<t_atom*>(sysmem_newptr(long(n * sizeof(t_atom))));
    if (!out) return KEL_ERR_OUTOFMEM;
    std::memcpy(out, n > kLocal ? atoms.data() : local, size_t(n) * sizeof(t_atom));
    *av = out;
    *ac = n;
    return err;
}

// ---- public entry points ----

t_kel_err atom_setparse(long* ac, t_atom** av, const char* text) {
    // Both values must be set before the call, because a positive count with a non-null array is
    // taken as room to fill. Pass zero and null to get a new block.
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (*ac <= 0 || !*av) { *ac = 0; *av = nullptr; }
    return kel_text_parse(text, -1, 0, ac, av);
}

t_kel_err text_toatoms(const char* text, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (*ac <= 0 || !*av) { *ac = 0; *av = nullptr; }
    return kel_text_parse(text, -1, 0, ac, av);
}

long readatom(char* work, char** text, long* position, long length, t_atom* atom) {
    if (!text || !*text) return 0;
    // Mode 0 reads commas and semicolons as atoms, but leaves "$1" a symbol.
    return kel_text_readatom(*text, length, position, 0, atom);
}

t_kel_err atom_gettext(long ac, const t_atom* av, long* textsize, char** text, long flags) {
    if (!textsize || !text) return KEL_ERR_NULLPTR;
    std::string s;
    if (ac > 0 && av) kel::format_atoms(s, ac, av, flags);
    // With no buffer given, one is allocated for the whole text, and *textsize becomes its size
    // with the terminator counted.
    if (*textsize <= 0 || !*text) {
        char* out = static_cast<char*>(sysmem_newptr(long(s.size() + 1)));
        if (!out) { *text = nullptr; *textsize = 0; return KEL_ERR_OUTOFMEM; }
        std::memcpy(out, s.data(), s.size() + 1);
        *text = out;
        *textsize = long(s.size() + 1);
        return KEL_ERR_NONE;
    }
    // One byte is kept for the terminator. If the first byte dropped continues a character, n
    // steps back to where that character starts: a two-byte character with *textsize 2 gives n =
    // 1, then 0, and the result is empty.
    size_t n = std::min(s.size(), size_t(*textsize - 1));
    // Never cut a multi-byte character in two.
    if (n < s.size())
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
    std::memcpy(*text, s.data(), n);
    (*text)[n] = 0;
    return KEL_ERR_NONE;
}

long atoms_totext(char* buffer, long ac, const t_atom* av) {
    // The buffer must have room for KEL_ATOMS_TOTEXT_MAX bytes, as no size is passed. Symbols go
    // out raw and 0.5 as "0.500000". The result is the length without the terminator.
    if (!buffer) return 0;
    std::string s;
    if (ac > 0 && av) kel::format_atoms(s, ac, av, long(OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE) | KEL_FMT_FLOAT_F);
    size_t n = std::min(s.size(), size_t(KEL_ATOMS_TOTEXT_MAX - 1));
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return long(n);
}

const char* atom_string(const t_atom* a) {
    // The returned pointer holds only until the next call on the same thread, so copy the text to
    // keep it.
    thread_local std::string s;
    s.clear();
    kel::format_atom(s, a, OBEX_UTIL_ATOM_GETTEXT_SYM_NO_QUOTE);
    return s.c_str();
}

namespace {
// "text" with quotes and backslashes escaped, cut to fit max bytes with its terminator.
size_t quote_into(const char* text, char* out, size_t max) {
    size_t o = 0;
    out[o++] = '"';
    // The bound leaves room for this character, the closing quote and the terminator. With max 8,
    // four plain characters fit.
    for (const char* p = text; *p && o + 3 < max; p++) {
        if (*p == '"' || *p == '\\') {
            // An escaped character takes two bytes. Stopping before the backslash avoids a lone
            // one, which would escape the closing quote.
            if (o + 4 >= max) break;
            out[o++] = '\\';
        }
        out[o++] = *p;
    }
    out[o++] = '"';
    out[o] = 0;
    return o;
}

bool quote_needed(const char* text) {
    if (!*text) return false;
    size_t n = strnlen(text, KEL_QUOTESTRING_MAX - 3);
    // Text already in quotes is left as it is. The length test keeps a single quote character from
    // counting as both ends.
    if (text[0] == '"' && n > 1 && text[n - 1] == '"') return false;
    for (size_t i = 0; i < n; i++)
        if (is_blank((unsigned char)text[i])) return true;
    return false;
}
} // namespace

const char* quotestring(const char* text) {
    // The result is either the caller's own pointer or this buffer, which the next call that
    // quotes on the same thread overwrites.
    thread_local char buf[KEL_QUOTESTRING_MAX];
    if (!text) return "";
    if (!quote_needed(text)) return text;
    quote_into(text, buf, sizeof buf);
    return buf;
}

long quotestring_copy(const char* text, char* out, long options) {
    if (!out) return 0;
    if (!text) text = "";
    // Bit 1 forces quotes even where none are needed, so empty text gives two quote characters and
    // the result 2. out must hold KEL_QUOTESTRING_MAX bytes.
    if ((options & 1) || quote_needed(text)) return long(quote_into(text, out, KEL_QUOTESTRING_MAX));
    strncpy_zero(out, text, KEL_QUOTESTRING_MAX);
    return long(std::strlen(out));
}
