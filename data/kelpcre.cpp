// The regular-expression class over PCRE2 (8-bit, UTF mode, JIT when available).
#define PCRE2_CODE_UNIT_WIDTH 8
#include "data/kel_pcre.h"

#include <pcre2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kel_commonsyms.h"
#include "kernel/kel_locale.h"

struct _kelpcre {
    t_object ob;
    pcre2_code* code;
    char* replacement;   // sysmem block or null
    long groups;
    long jit;
};

namespace {

// Set once by kelpcre_init. The constructor allocates from it, so no object can be made before the
// class is registered.
t_class* s_class = nullptr;

// A whole-text number: [+-] digits [. digits] [e [+-] digits], or [+-] . digits ...
bool number_shape(const char* s, size_t n, bool* integer) {
    size_t i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t before = 0, after = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++before;
    bool point = false, exp = false;
    if (i < n && s[i] == '.') {
        point = true;
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++after;
    }
    // Digits on either side of the point are enough: ".5" and "5." pass, while "", "+" and "."
    // have none and are refused.
    if (before + after == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        exp = true;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
        if (!digits) return false;
    }
    *integer = !point && !exp;
    // The whole text must be used up: "12abc" stops at i = 2 with n = 5 and is no number. *integer
    // is meaningful only when the answer is true.
    return i == n;
}

// Turns matched text into the narrowest fitting atom: "42" becomes a long, "4.5" and "1e3" become
// floats, and "abc" or an empty match becomes a symbol.
void text_atom(const char* s, size_t n, t_atom* a) {
    // The match lies in the middle of the searched text, so a copy gives strtoll, strtod and
    // gensym the terminator they rely on.
    std::string t(s, n);
    bool integer = false;
    if (number_shape(t.data(), n, &integer)) {
        if (integer) {
            // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE
            // would be taken for this number's.
            errno = 0;
            long long v = std::strtoll(t.c_str(), nullptr, 10);
            // An integer too large for long long, such as 9223372036854775808, falls through to
            // strtod and becomes a float instead of being clamped.
            if (errno != ERANGE) {
                atom_setlong(a, v);
                return;
            }
        }
        // strtod takes its decimal point from the current locale, and one with a comma would read
        // "4.5" as 4. The guard has to live until the conversion is done.
        kel::CLocale c;
        atom_setfloat(a, std::strtod(t.c_str(), nullptr));
        return;
    }
    atom_setsym(a, gensym(t.c_str()));
}

void* kelpcre_ctor(const char* pattern) {
    if (!pattern) {
        error("kelpcre: no pattern");
        return nullptr;
    }
    int errcode = 0;
    PCRE2_SIZE erroffset = 0;
    // Invalid UTF-8 in the searched text is then skipped instead of refusing the whole text.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errcode, &erroffset, nullptr);
    if (!code) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(errcode, msg, sizeof msg);
        error("kelpcre: %s at offset %ld in \"%s\"", reinterpret_cast<char*>(msg), long(erroffset), pattern);
        return nullptr;
    }
    auto* x = static_cast<t_kelpcre*>(object_alloc(s_class));
    if (!x) {
        // The object does not own the compiled code until it is stored in x->code, so a failed
        // allocation must release it here.
        pcre2_code_free(code);
        return nullptr;
    }
    x->code = code;
    x->replacement = nullptr;
    // A pattern that JIT cannot compile is still usable, because pcre2_match then interprets it.
    // The result is only recorded for kelpcre_isjit.
    x->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    x->groups = long(groups);
    return x;
}

void kelpcre_free(t_kelpcre* x) {
    pcre2_code_free(x->code);
    sysmem_freeptr(x->replacement);
}

void* execute_method(t_kelpcre* x, const char* text, t_atomarray** matches, char** substitution) {
    return reinterpret_cast<void*>(kelpcre_execute(x, text, matches, substitution));
}

void* replacement_method(t_kelpcre* x, const char* replacement) {
    return reinterpret_cast<void*>(kelpcre_setreplacement(x, replacement));
}

// Writes the text with every match replaced into a new sysmem block at *out. On failure it returns
// false and leaves *out as it was.
bool substitute(t_kelpcre* x, const char* text, size_t length, char** out) {
    // A first guess at the size: a text of 100 bytes gets 264. If that is too small, the second
    // try uses the size PCRE2 asked for.
    std::string buf(length * 2 + 64, '\0');
    for (int tries = 0; tries < 2; ++tries) {
        PCRE2_SIZE outlen = buf.size();
        int r = pcre2_substitute(x->code, reinterpret_cast<PCRE2_SPTR>(text), length, 0,
                                 PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                 reinterpret_cast<PCRE2_SPTR>(x->replacement), PCRE2_ZERO_TERMINATED,
                                 reinterpret_cast<PCRE2_UCHAR*>(buf.data()), &outlen);
        if (r == PCRE2_ERROR_NOMEMORY) {
            // With PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, a full buffer does not stop the count: outlen
            // comes back as the room needed, terminator included.
            buf.resize(outlen + 1);
            continue;
        }
        if (r < 0) {
            PCRE2_UCHAR msg[256];
            pcre2_get_error_message(r, msg, sizeof msg);
            object_error(&x->ob, "replacement: %s", reinterpret_cast<char*>(msg));
            return false;
        }
        // After success outlen no longer counts the terminator, so one byte is added for it.
        char* p = static_cast<char*>(sysmem_newptr(long(outlen) + 1));
        if (!p) return false;
        std::memcpy(p, buf.data(), outlen);
        p[outlen] = 0;
        *out = p;
        return true;
    }
    return false;
}

} // namespace

KEL_API void kelpcre_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        common_symbols_gettable();
        t_class* c = class_new("kelpcre", (method)kelpcre_ctor, (method)kelpcre_free, sizeof(t_kelpcre), nullptr,
                               A_CANT, 0);
        class_addmethod(c, (method)execute_method, "execute", A_CANT, 0);
        class_addmethod(c, (method)replacement_method, "replacement", A_CANT, 0);
        class_register(gensym("nobox"), c);
        // Stored last, once the class has its methods and is registered. call_once makes other
        // threads calling kelpcre_init wait until then.
        s_class = c;
    });
}

KEL_API t_kelpcre* kelpcre_new(const char* pattern) {
    kelpcre_init();
    return static_cast<t_kelpcre*>(object_new_imp(gensym("nobox"), gensym("kelpcre"), (void*)pattern, nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

KEL_API long kelpcre_groupcount(t_kelpcre* x) { return x ? x->groups : 0; }
KEL_API long kelpcre_isjit(t_kelpcre* x) { return x ? x->jit : 0; }

// Keeps its own copy of the replacement, and null removes it. The old text goes first, so when
// memory runs out the object is left without a replacement.
KEL_API t_kel_err kelpcre_setreplacement(t_kelpcre* x, const char* replacement) {
    if (!x) return KEL_ERR_NULLPTR;
    sysmem_freeptr(x->replacement);
    x->replacement = nullptr;
    if (!replacement) return KEL_ERR_NONE;
    size_t n = std::strlen(replacement);
    x->replacement = static_cast<char*>(sysmem_newptr(long(n) + 1));
    if (!x->replacement) return KEL_ERR_OUTOFMEM;
    std::memcpy(x->replacement, replacement, n + 1);
    return KEL_ERR_NONE;
}

// Fills *matches with each whole match, followed by an array of its groups if the pattern has any:
// (\d)(\w) on "1a 2b" gives 1a, [1 a], 2b, [2 b]. Finding no match is reported as KEL_ERR_GENERIC.
KEL_API t_kel_err kelpcre_execute(t_kelpcre* x, const char* text, t_atomarray** matches, char** substitution) {
    if (matches) *matches = nullptr;
    if (substitution) *substitution = nullptr;
    if (!x || !text) return KEL_ERR_NULLPTR;
    const size_t length = std::strlen(text);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(x->code, nullptr);
    if (!md) return KEL_ERR_OUTOFMEM;
    std::vector<t_atom> found;
    std::vector<t_atomarray*> groups;   // freed here should something fail
    PCRE2_SIZE start = 0;
    uint32_t options = 0;
    t_kel_err err = KEL_ERR_NONE;
    // The end of the text is a valid start too, as a pattern such as x* matches the empty text
    // there.
    while (start <= length) {
        int rc = pcre2_match(x->code, subject, length, start, options, md, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) {
            // With no options set this was an ordinary search of all the remaining text, so
            // nothing is left to find. Otherwise only the retry after an empty match failed.
            if (!options) break;
            // No non-empty match here: step one character on and look again.
            options = 0;
            // Without this step an empty match would repeat forever. For x* on "ab" it yields
            // empty matches at 0, 1 and 2. UTF-8 continuation bytes are passed over so that the
            // search resumes at a character.
            ++start;
            while (start < length && (subject[start] & 0xC0) == 0x80) ++start;
            continue;
        }
        if (rc < 0) {
            PCRE2_UCHAR msg[256];
            pcre2_get_error_message(rc, msg, sizeof msg);
            object_error(&x->ob, "execute: %s", reinterpret_cast<char*>(msg));
            err = KEL_ERR_GENERIC;
            break;
        }
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        t_atom whole;
        text_atom(text + ov[0], ov[1] - ov[0], &whole);
        found.push_back(whole);
        if (x->groups > 0) {
            std::vector<t_atom> g(size_t(x->groups));
            for (long i = 1; i <= x->groups; ++i) {
                PCRE2_SIZE b = ov[2 * i], e = ov[2 * i + 1];
                // rc is one more than the highest group that was set. For (a)|(b), "b" leaves
                // group 1 unset and "a" gives rc = 2, which excludes group 2; both get an empty
                // symbol so the positions of the others hold.
                if (b == PCRE2_UNSET || i >= rc) atom_setsym(&g[size_t(i - 1)], gensym(""));
                else text_atom(text + b, e - b, &g[size_t(i - 1)]);
            }
            t_atomarray* ga = atomarray_new(x->groups, g.data());
            if (!ga) {
                err = KEL_ERR_OUTOFMEM;
                break;
            }
            groups.push_back(ga);
            t_atom a;
            atom_setobj(&a, ga);
            found.push_back(a);
        }
        // After an empty match, first try for a non-empty one at the same place.
        options = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        start = ov[1];
        if (options && start == length) break;
    }
    pcre2_match_data_free(md);
    if (err == KEL_ERR_NONE && found.empty()) err = KEL_ERR_GENERIC;
    t_atomarray* out = nullptr;
    if (err == KEL_ERR_NONE && matches) {
        // ATOMARRAY_FLAG_FREECHILDREN, set below, hands the group arrays over to the result. Until
        // then they belong to this function.
        out = atomarray_new(long(found.size()), found.data());
        if (!out) err = KEL_ERR_OUTOFMEM;
        else atomarray_flags(out, atomarray_getflags(out) | ATOMARRAY_FLAG_FREECHILDREN);
    }
    // Without a result array nobody owns the group arrays, whether through an error or because the
    // caller passed no matches pointer.
    if (err != KEL_ERR_NONE || !out) {
        for (t_atomarray* g : groups) object_free(g);
        if (err != KEL_ERR_NONE) return err;
    }
    if (matches) *matches = out;
    // A separate pass over the text, reached only if something matched. With no replacement set,
    // *substitution stays null and the call still succeeds; if the pass fails, the matches are
    // withdrawn as well.
    if (substitution && x->replacement && !substitute(x, text, length, substitution)) {
        if (out) object_free(out);
        if (matches) *matches = nullptr;
        return KEL_ERR_GENERIC;
    }
    return KEL_ERR_NONE;
}
