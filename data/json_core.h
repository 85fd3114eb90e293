// The JSON grammar, apart from what it builds: a single-pass recursive reader
// driven by a builder, and the text forms the writer uses. No kernel calls here.
#pragma once
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <system_error>
#include "data/json.h"

namespace keljson {

struct Error {
    long code = JSON_ERR_NONE;
    size_t offset = 0;   // byte offset of the problem
    char found = 0;      // the unexpected character, when there is one
};

const char* error_text(long code);
// 1-based line and column (in characters) of a byte offset.
void position(const char* text, size_t length, size_t offset, long* line, long* column);

// Length of the valid UTF-8 sequence at p (1..4), or 0 when it is not valid.
inline int utf8_sequence(const unsigned char* p, const unsigned char* end) {
    unsigned c = p[0];
    if (c < 0x80) return 1;
    auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (p + 1 >= end) return 0;
        unsigned c1 = p[1];
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 > 0x9F) return 0;   // surrogates
        return cont(1) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (p + 1 >= end) return 0;
        unsigned c1 = p[1];
        if (c == 0xF0 && c1 < 0x90) return 0;
        if (c == 0xF4 && c1 > 0x8F) return 0;
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

inline void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out += (char)cp;
    else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// Builder interface (all return false when out of memory):
//   begin_object() key(text, len) end_object() begin_array() end_array()
//   value_long(v) value_double(v) value_string(text, len) value_bool(b) value_null()
// Texts handed to the builder are (pointer, length), not zero-terminated, and hold no
// zero byte (the reader refuses raw and escaped NULs).
template <class Builder> class Parser {
public:
    Parser(const char* text, size_t length, Builder& b) : begin_(text), p_(text), end_(text + length), b_(b) {}

    bool parse(bool require_object) {
        skip_ws();
        if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
        if (require_object && *p_ != '{') return fail(JSON_ERR_NOT_OBJECT);
        if (!value(0)) return false;
        skip_ws();
        if (p_ < end_) return fail(JSON_ERR_TRAILING);
        return true;
    }
    const Error& error() const { return err_; }
    // Told, after each object, how far the text has been read (the caller may give
    // back what lies before).
    void set_progress(void (*fn)(const char* upto, void* ctx), void* ctx) {
        progress_ = fn;
        progress_ctx_ = ctx;
    }

private:
    void (*progress_)(const char*, void*) = nullptr;
    void* progress_ctx_ = nullptr;
    bool object_closed() {
        if (!b_.end_object()) return oom();
        if (progress_) progress_(p_, progress_ctx_);
        return true;
    }
    const char* begin_;
    const char* p_;
    const char* end_;
    Builder& b_;
    Error err_;
    std::string scratch_;

    bool fail(long code) {
        if (err_.code == JSON_ERR_NONE) {
            err_.code = code;
            err_.offset = (size_t)(p_ - begin_);
            err_.found = p_ < end_ ? *p_ : 0;
        }
        return false;
    }
    bool oom() { return fail(JSON_ERR_OUTOFMEM); }

    // Space, tab, newline, carriage return: one compare and one bit test a byte.
    static bool is_ws(unsigned char c) {
        constexpr uint64_t ws = (1ull << ' ') | (1ull << '\n') | (1ull << '\t') | (1ull << '\r');
        return c <= ' ' && ((ws >> c) & 1);
    }
    // A run of tabs, 16 bytes a step: tabs are near a third of a written document's bytes,
    // a handful a line, and one compare each had cost a tenth of its read.
    static const char* skip_tabs(const char* p, const char* end) {
#ifdef __SSE2__
        const __m128i tab = _mm_set1_epi8('\t');
        while (end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            unsigned other = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab)) ^ 0xFFFFu;
            if (other) return p + __builtin_ctz(other);
            p += 16;
        }
#endif
        while (p < end && *p == '\t') ++p;
        return p;
    }
    // Indented text is mostly a newline and a run of tabs: those are taken first.
    void skip_ws() {
        const char* p = p_;   // a local: stores through the builder may not alias it
        if (p < end_ && *p == '\n') p = skip_tabs(p + 1, end_);
        while (p < end_ && is_ws((unsigned char)*p)) ++p;
        p_ = p;
    }

    bool value(int depth) {
        if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
        switch (*p_) {
        case '{': return object(depth + 1);
        case '[': return array(depth + 1);
        case '"': {
            const char* t;
            size_t n;
            if (!string(&t, &n)) return false;
            return b_.value_string(t, n) || oom();
        }
        case 't': return literal("true", 4) && (b_.value_bool(true) || oom());
        case 'f': return literal("false", 5) && (b_.value_bool(false) || oom());
        case 'n': return literal("null", 4) && (b_.value_null() || oom());
        default:
            if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number();
            return fail(JSON_ERR_SYNTAX);
        }
    }

    bool literal(const char* word, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            if (*p_ != word[i]) return fail(JSON_ERR_SYNTAX);
            ++p_;
        }
        return true;
    }

    // What follows a member or an element: a comma (taken, with the space after
    // it), the closing bracket (taken), or an error (recorded).
    enum Step { NEXT, CLOSED, BAD };
    Step after_item(char close) {
        skip_ws();
        if (p_ >= end_) return fail(JSON_ERR_TRUNCATED), BAD;
        if (*p_ == ',') {
            ++p_;
            skip_ws();
            return NEXT;
        }
        if (*p_ == close) {
            ++p_;
            return CLOSED;
        }
        return fail(JSON_ERR_SYNTAX), BAD;
    }

    bool object(int depth) {
        if (depth > JSON_MAX_DEPTH) return fail(JSON_ERR_TOO_DEEP);
        ++p_;  // '{'
        if (!b_.begin_object()) return oom();
        skip_ws();
        if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
        if (*p_ == '}') {
            ++p_;
            return object_closed();
        }
        for (;;) {
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            if (*p_ != '"') return fail(JSON_ERR_SYNTAX);
            const char* t;
            size_t n;
            if (!string(&t, &n)) return false;
            if (!b_.key(t, n)) return oom();
            if (end_ - p_ >= 3 && p_[0] == ' ' && p_[1] == ':' && p_[2] == ' ') {
                p_ += 3;   // the written layout's separator, taken at once
            } else {
                skip_ws();
                if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
                if (*p_ != ':') return fail(JSON_ERR_SYNTAX);
                ++p_;
            }
            skip_ws();
            if (!value(depth)) return false;
            Step step = after_item('}');
            if (step == NEXT) continue;
            return step == CLOSED && object_closed();
        }
    }

    bool array(int depth) {
        if (depth > JSON_MAX_DEPTH) return fail(JSON_ERR_TOO_DEEP);
        ++p_;  // '['
        if (!b_.begin_array()) return oom();
        skip_ws();
        if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
        if (*p_ == ']') {
            ++p_;
            return b_.end_array() || oom();
        }
        for (;;) {
            if (!value(depth)) return false;
            Step step = after_item(']');
            if (step == NEXT) continue;
            return step == CLOSED && (b_.end_array() || oom());
        }
    }

    static int hexval(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool hex4(uint32_t* out) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            int h = hexval(*p_);
            if (h < 0) return fail(JSON_ERR_BAD_ESCAPE);
            v = (v << 4) | (uint32_t)h;
            ++p_;
        }
        *out = v;
        return true;
    }

    // Advances over bytes that stand for themselves: not a quote, backslash, control
    // character or the start of a multi-byte sequence.
    void skip_plain() {
        const char* p = p_;
#ifdef __SSE2__
        // signed bytes below 0x20 are the control characters and every byte from 0x80
        const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
        while (end_ - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                           _mm_cmplt_epi8(v, space));
            unsigned mask = (unsigned)_mm_movemask_epi8(special);
            if (mask) {
                p_ = p + __builtin_ctz(mask);
                return;
            }
            p += 16;
        }
#endif
        while (p < end_) {
            unsigned char c = (unsigned char)*p;
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++p;
        }
        p_ = p;
    }

    // Reads a string (p_ at the opening quote). *text and *len: its text, in the source
    // itself when it holds no escape, else in scratch_.
    // Inlined into value(), where every key and text is read: called, with its two results
    // through memory, it cost a tenth of a document's read.
    __attribute__((always_inline)) bool string(const char** text, size_t* len) {
        ++p_;
        const char* start = p_;
        // Most strings hold no escape: they are read where they lie.
        for (;;) {
            skip_plain();
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            unsigned char c = (unsigned char)*p_;
            if (c == '"') {
                *text = start;
                *len = (size_t)(p_ - start);
                ++p_;
                return true;
            }
            if (c < 0x80) break;
            int n = utf8_sequence((const unsigned char*)p_, (const unsigned char*)end_);
            if (!n) return fail(JSON_ERR_BAD_UTF8);
            p_ += n;
        }
        scratch_.assign(start, (size_t)(p_ - start));
        if (!escaped_rest()) return false;
        *text = scratch_.data();
        *len = scratch_.size();
        return true;
    }

    // The rest of a string that holds an escape, into scratch_ (p_ at a backslash or
    // a control character).
    bool escaped_rest() {
        for (;;) {
            const char* run = p_;
            skip_plain();
            scratch_.append(run, (size_t)(p_ - run));
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            unsigned char c = (unsigned char)*p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return fail(JSON_ERR_CONTROL_CHAR);
            if (c >= 0x80) {
                int n = utf8_sequence((const unsigned char*)p_, (const unsigned char*)end_);
                if (!n) return fail(JSON_ERR_BAD_UTF8);
                scratch_.append(p_, (size_t)n);
                p_ += n;
                continue;
            }
            // escape
            ++p_;
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            char e = *p_++;
            switch (e) {
            case '"': scratch_ += '"'; break;
            case '\\': scratch_ += '\\'; break;
            case '/': scratch_ += '/'; break;
            case 'b': scratch_ += '\b'; break;
            case 'f': scratch_ += '\f'; break;
            case 'n': scratch_ += '\n'; break;
            case 'r': scratch_ += '\r'; break;
            case 't': scratch_ += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(&cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // a high surrogate must be followed by an escaped low one
                    if (end_ - p_ < 2) return fail(p_ >= end_ ? JSON_ERR_TRUNCATED : JSON_ERR_BAD_ESCAPE);
                    if (p_[0] != '\\' || p_[1] != 'u') return fail(JSON_ERR_BAD_ESCAPE);
                    p_ += 2;
                    uint32_t lo;
                    if (!hex4(&lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail(JSON_ERR_BAD_ESCAPE);
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return fail(JSON_ERR_BAD_ESCAPE);
                } else if (cp == 0) {
                    return fail(JSON_ERR_BAD_ESCAPE);  // texts are zero-terminated: a NUL would cut them
                }
                append_utf8(scratch_, cp);
                break;
            }
            default:
                --p_;
                return fail(JSON_ERR_BAD_ESCAPE);
            }
        }
    }

    static bool is_digit(char c) { return (unsigned)(c - '0') < 10u; }

    bool number() {
        const char* start = p_;
        bool neg = false;
        if (*p_ == '-') {
            neg = true;
            ++p_;
        }
        if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
        // The digits are gathered as they are read; 19 always fit 64 bits.
        uint64_t m = 0;
        int digits = 0;
        bool all_digits = true;   // every digit is in m
        auto take = [&](char c) {
            if (digits < 19) {
                m = m * 10 + (uint64_t)(c - '0');
                ++digits;
            } else {
                all_digits = false;
            }
        };
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && is_digit(*p_)) take(*p_++);
        } else {
            return fail(JSON_ERR_SYNTAX);
        }
        bool is_float = false;
        bool neg_exp = false;
        int fraction = 0;   // digits after the point taken into m
        if (p_ < end_ && *p_ == '.') {
            is_float = true;
            ++p_;
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            if (!is_digit(*p_)) return fail(JSON_ERR_SYNTAX);
            while (p_ < end_ && is_digit(*p_)) {
                fraction += digits < 19;
                take(*p_++);
            }
        }
        int exp = 0;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            is_float = true;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
                neg_exp = *p_ == '-';
                ++p_;
            }
            if (p_ >= end_) return fail(JSON_ERR_TRUNCATED);
            if (!is_digit(*p_)) return fail(JSON_ERR_SYNTAX);
            while (p_ < end_ && is_digit(*p_)) {
                if (exp < 100000) exp = exp * 10 + (*p_ - '0');
                ++p_;
            }
        }
        if (!is_float) {
            // more than 19 digits is past any 64-bit integer
            if (!all_digits || (neg ? m > (uint64_t)INT64_MAX + 1 : m > (uint64_t)INT64_MAX)) {
                p_ = start;
                return fail(JSON_ERR_NUMBER_RANGE);
            }
            int64_t v = neg ? (int64_t)(0 - m) : (int64_t)m;
            return b_.value_long(v) || oom();
        }
        // A mantissa of at most 53 bits scaled by an exact power of ten is one correctly
        // rounded operation: the same double the full conversion gives.
        int e10 = (neg_exp ? -exp : exp) - fraction;
        if (all_digits && m <= (1ull << 53) && e10 >= -22 && e10 <= 22) {
            static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
            double d = (double)m;
            d = e10 < 0 ? d / pow10[-e10] : d * pow10[e10];
            return b_.value_double(neg ? -d : d) || oom();
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc::result_out_of_range) {
            if (!neg_exp) {
                p_ = start;
                return fail(JSON_ERR_NUMBER_RANGE);
            }
            d = neg ? -0.0 : 0.0;  // underflow reads as zero
        } else if (r.ec != std::errc() || r.ptr != p_) {
            p_ = start;
            return fail(JSON_ERR_SYNTAX);
        }
        return b_.value_double(d) || oom();
    }
};

// ---- writer text forms ----

// The writer's texts end at a zero byte, their length unknown: they are scanned 16 bytes at
// a time only where those bytes lie in the page of the first (always readable), which a
// memory checker would still call reading past the text.
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__)
#define KELJSON_PAGE_SCAN 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef KELJSON_PAGE_SCAN
#endif
#endif
#endif

// The first byte from s that is not plain ASCII (a quote, backslash, control character,
// the terminator or a byte from 0x80 on), or a place near a page's end.
inline const char* skip_plain_text(const char* s) {
#ifdef KELJSON_PAGE_SCAN
    const __m128i quote = _mm_set1_epi8('"'), slash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(0x20);
    while (((uintptr_t)s & 4095) <= 4096 - 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                       _mm_cmplt_epi8(v, space));
        unsigned mask = (unsigned)_mm_movemask_epi8(special);
        if (mask) return s + __builtin_ctz(mask);
        s += 16;
    }
#endif
    return s;
}

// A JSON string literal, escaped: quote, backslash and control characters. A byte
// that is not part of valid UTF-8 is written as the character of that number, so
// the file stays readable.
inline void append_string(std::string& out, const char* s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const char* run = s;
    for (;; ++s) {
        s = skip_plain_text(s);
        unsigned char c = (unsigned char)*s;
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) continue;   // near a page's end
        if (c >= 0x80) {
            const unsigned char* p = (const unsigned char*)s;
            int n = utf8_sequence(p, p + 4);   // the terminator ends any sequence early
            if (n) {
                s += n - 1;
                continue;
            }
        }
        out.append(run, (size_t)(s - run));
        if (c == 0) break;
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else {
            char e[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(e, 6);
        }
        run = s + 1;
    }
    out += '"';
}

inline void append_long(std::string& out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, (size_t)(r.ptr - buf));
}

// Shortest text that reads back as the same double, always marked as a float.
inline void append_double(std::string& out, double v) {
    if (!(v == v) || v == __builtin_inf() || v == -__builtin_inf()) {
        out += "null";  // JSON has no infinities or NaN
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    size_t n = (size_t)(r.ptr - buf);
    out.append(buf, n);
    if (!std::memchr(buf, '.', n) && !std::memchr(buf, 'e', n)) out += ".0";
}

}  // namespace keljson

// The reader and writer entry points shared by the JSON classes and the dictionary
// text helpers. parse: 0 and *result on success, else an error code with *err set.
// progress, when given, is told after each object how far the text has been read.
long keldata_json_parse(const char* text, size_t length, bool require_object, t_atom* result, keljson::Error* err,
                        void (*progress)(const char* upto, void* ctx) = nullptr, void* ctx = nullptr);
// The canonical text of a dictionary (ending with a newline); *ok false when it nests too deeply.
std::string keldata_json_write(t_dictionary* d, bool* ok);
