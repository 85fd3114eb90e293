// Character-set conversion over iconv and the UTF-8/UTF-16 helpers.
#include "data/kel_charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Names {
    t_symbol* utf8;
    t_symbol* macroman;
    t_symbol* utf16;
    t_symbol* binary;
    t_symbol* convert;
};

const Names& names() {
    static const Names n{gensym("utf-8"), gensym("macroman"), gensym("utf-16"), gensym("binary"), gensym("convert")};
    return n;
}

// Our names for the encodings iconv calls otherwise.
const char* iconv_name(t_symbol* s) {
    struct Alias { const char* ours; const char* iconv; };
    static const Alias aliases[] = {
        {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"macroman", "MACINTOSH"}, {"utf-16", "UTF-16"},
        {"utf-16le", "UTF-16LE"}, {"utf-16be", "UTF-16BE"}, {"latin-1", "ISO-8859-1"}, {"latin1", "ISO-8859-1"},
    };
    for (const auto& a : aliases)
        if (!strcasecmp(s->s_name, a.ours)) return a.iconv;
    // A name not in the table goes to iconv as it is, so any encoding iconv knows can be used
    // directly.
    return s->s_name;
}

t_kel_err run_iconv(iconv_t cd, const char* text, size_t length, char** out, long* outlength) {
    // A first guess only, and never empty, so that the first call has somewhere to write.
    std::string buf(length * 2 + 16, '\0');
    char* in = const_cast<char*>(text);
    size_t inleft = length;
    size_t used = 0;
    for (;;) {
        // Taken anew each turn, since the resize below may move the buffer; used is kept as an
        // offset for the same reason.
        char* dst = buf.data() + used;
        size_t dstleft = buf.size() - used;
        // While input is left it is converted; after that a null input makes iconv write out any
        // bytes that bring the encoding back to its initial state.
        size_t r = inleft ? iconv(cd, &in, &inleft, &dst, &dstleft) : iconv(cd, nullptr, nullptr, &dst, &dstleft);
        used = size_t(dst - buf.data());
        if (r != size_t(-1)) {
            if (inleft == 0 && in != nullptr) {
                in = nullptr;   // input done: one more call flushes the shift state
                continue;
            }
            break;
        }
        if (errno != E2BIG) return KEL_ERR_GENERIC;   // a sequence that does not convert, or is cut short
        // iconv has already moved in and inleft past what it converted, so the next turn goes on
        // from there in the larger buffer.
        buf.resize(buf.size() * 2);
    }
    // Four zero bytes end the result for encodings with units of one, two or four bytes. They
    // aren't counted in outlength; the caller frees the block.
    char* p = static_cast<char*>(sysmem_newptr(long(used) + 4));
    if (!p) return KEL_ERR_OUTOFMEM;
    std::memcpy(p, buf.data(), used);
    std::memset(p + used, 0, 4);
    *out = p;
    if (outlength) *outlength = long(used);
    return KEL_ERR_NONE;
}

t_kel_err convert(t_symbol* source, const char* text, long length, t_symbol* target, char** out, long* outlength) {
    if (!out) return KEL_ERR_NULLPTR;
    *out = nullptr;
    if (outlength) *outlength = 0;
    if (!source || !target) return KEL_ERR_GENERIC;
    if (!text) return KEL_ERR_NULLPTR;
    // strlen stops at the first zero byte, so UTF-16 source text needs its length given.
    if (length < 0) length = long(std::strlen(text));
    // iconv_open takes the target first, then the source. An unknown name or pair fails here.
    iconv_t cd = iconv_open(iconv_name(target), iconv_name(source));
    if (cd == (iconv_t)-1) return KEL_ERR_GENERIC;
    t_kel_err err = run_iconv(cd, text, size_t(length), out, outlength);
    iconv_close(cd);
    return err;
}

// Length of the well-formed UTF-8 sequence at p (n bytes available), 0 when malformed.
int utf8_sequence(const unsigned char* p, size_t n, uint32_t* cp) {
    // Reads p[0] at once, so n must be at least 1. cp is written only when the sequence is well
    // formed.
    unsigned char c = p[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    int len;
    uint32_t v, lo = 0x80, hi = 0xBF;   // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start an overlong form of a character
    // below 0x80.
    if (c >= 0xC2 && c <= 0xDF) len = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0F;
        if (c == 0xE0) lo = 0xA0;        // shortest form
        if (c == 0xED) hi = 0x9F;        // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07;
        // As with 0xE0, a smaller second byte would encode a value that has a shorter form, here
        // one below U+10000.
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (size_t(len) > n) return 0;
    for (int i = 1; i < len; ++i) {
        unsigned char b = p[i];
        if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
        // Each byte adds six bits: E2 82 AC goes 2, 130, 8364, which is U+20AC.
        v = (v << 6) | (b & 0x3F);
    }
    *cp = v;
    return len;
}

bool valid_utf8(const unsigned char* p, size_t n) {
    uint32_t cp;
    for (size_t i = 0; i < n;) {
        int k = utf8_sequence(p + i, n - i, &cp);
        if (!k) return false;
        i += size_t(k);
    }
    return true;
}

// Any byte that can't lead a longer sequence counts as 1, stray continuation bytes included, so a
// walk through malformed text still moves forward.
int lead_length(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return 2;
    if (c >= 0xE0 && c <= 0xEF) return 3;
    if (c >= 0xF0 && c <= 0xF4) return 4;
    return 1;
}

// One character forward by the lead byte, never past the terminator.
const char* step(const char* p) {
    // Must not be called at the terminator, as q starts one byte further on. Callers test *p
    // first.
    int n = lead_length((unsigned char)*p);
    const char* q = p + 1;
    for (int i = 1; i < n && *q; ++i) ++q;
    return q;
}

struct t_charset_converter {
    t_object ob;
    t_symbol* source;
    t_symbol* target;
};

void* converter_new(t_symbol* source, t_symbol* target) {
    if (!source || !target) {
        error("charset_converter: needs a source and a target encoding");
        return nullptr;
    }
    // The class is looked up once and kept, so charset_init must have registered it before the
    // first converter is made.
    static t_class* c = class_findbyname(gensym("nobox"), gensym("charset_converter"));
    auto* x = static_cast<t_charset_converter*>(object_alloc(c));
    if (!x) return nullptr;
    x->source = source;
    x->target = target;
    return x;
}

// The error code itself travels back as the pointer value.
void* converter_convert(t_charset_converter* x, const char* text, long length, char** out, long* outlength) {
    return reinterpret_cast<void*>(convert(x->source, text, length, x->target, out, outlength));
}

} // namespace

KEL_API void charset_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        names();
        gensym("utf-16le");
        gensym("utf-16be");
        gensym("latin-1");
        t_class* c = class_new("charset_converter", (method)converter_new, nullptr, sizeof(t_charset_converter),
                               nullptr, A_SYM, A_SYM, 0);
        class_addmethod(c, (method)converter_convert, "convert", A_CANT, 0);
        class_register(gensym("nobox"), c);
    });
}

KEL_API t_kel_err charset_convert(t_symbol* source, const char* text, long length, t_symbol* target, char** out,
                                  long* outlength) {
    return convert(source, text, length, target, out, outlength);
}

KEL_API t_symbol* charset_whichencoding(const char* text, long length) {
    const Names& n = names();
    if (!text || length <= 0) return n.utf8;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t len = size_t(length);
    // The byte-order mark is tested first, because plain letters in UTF-16 contain zero bytes that
    // the loop below would take for binary.
    if (len >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return n.utf16;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = p[i];
        // Control bytes other than the usual white space and escape mean binary content.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B) return n.binary;
        if (c == 0x7F) return n.binary;
    }
    // Text that isn't valid UTF-8 falls to macroman by elimination; nothing is tested for it.
    return valid_utf8(p, len) ? n.utf8 : n.macroman;
}

KEL_API t_kel_err charset_isvalidutf8(const char* text, long length, long* flag) {
    if (flag) *flag = 0;
    if (!text || !flag) return KEL_ERR_NULLPTR;
    if (length < 0) length = long(std::strlen(text));
    *flag = valid_utf8(reinterpret_cast<const unsigned char*>(text), size_t(length));
    return KEL_ERR_NONE;
}

KEL_API long charset_utf8_count(const char* text, long* bytes) {
    if (bytes) *bytes = 0;
    if (!text) return 0;
    long count = 0;
    const char* p = text;
    // Counts by lead bytes without validating: C3 A9 61 gives 2 characters and 3 bytes.
    while (*p) {
        p = step(p);
        ++count;
    }
    if (bytes) *bytes = long(p - text);
    return count;
}

KEL_API const char* charset_utf8_offset(const char* text, long chars, long* byteoffset) {
    if (byteoffset) *byteoffset = 0;
    if (!text) return nullptr;
    const char* p = text;
    if (chars >= 0) {
        for (long i = 0; i < chars && *p; ++i) p = step(p);
    } else {
        // Stepping back trusts the caller that text lies inside a string with that many characters before it.
        for (long i = 0; i < -chars; ++i) {
            // Each turn goes back one byte and then on over continuation bytes (10xxxxxx) to a
            // lead byte. byteoffset comes out negative: one step back over C3 A9 gives -2.
            --p;
            while (((unsigned char)*p & 0xC0) == 0x80) --p;
        }
    }
    if (byteoffset) *byteoffset = long(p - text);
    return p;
}

// out must have room for three times the length of text plus one. Bytes are escaped, not
// characters: a space gives %20, C3 A9 gives %C3%A9.
KEL_API void charset_urlencode(const char* text, char* out) {
    if (!out) return;
    static const char hex[] = "0123456789ABCDEF";
    char* o = out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            *o++ = char(c);
        } else {
            *o++ = '%';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 15];
        }
    }
    *o = 0;
}

KEL_API t_kel_utf16* UTF8ToUnicode(const char* utf8, long* length) {
    if (length) *length = 0;
    if (!utf8) return nullptr;
    size_t n = std::strlen(utf8);
    // One unit per byte is enough: a sequence of up to 3 bytes gives one unit and one of 4 bytes
    // gives two.
    auto* out = static_cast<t_kel_utf16*>(sysmem_newptr(long((n + 1) * sizeof(t_kel_utf16))));
    if (!out) return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        int k = utf8_sequence(p + i, n - i, &cp);
        if (!k) {
            sysmem_freeptr(out);
            return nullptr;
        }
        i += size_t(k);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600; its upper ten bits give 0xD83D and its lower ten 0xDE00.
            cp -= 0x10000;
            out[units++] = t_kel_utf16(0xD800 + (cp >> 10));
            out[units++] = t_kel_utf16(0xDC00 + (cp & 0x3FF));
        } else {
            out[units++] = t_kel_utf16(cp);
        }
    }
    out[units] = 0;
    if (length) *length = long(units);
    return out;
}

KEL_API char* UnicodeToUTF8(const t_kel_utf16* utf16, long length, long* outlength) {
    if (outlength) *outlength = 0;
    if (!utf16 || length < 0) return nullptr;
    // Length 0 stands for zero-terminated text and is measured here; a negative one was refused
    // above.
    if (length == 0)
        while (utf16[length]) ++length;
    std::string s;
    // No unit needs more than 3 bytes: a surrogate pair takes 4 for two units.
    s.reserve(size_t(length) * 3);
    for (long i = 0; i < length; ++i) {
        uint32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= length || utf16[i + 1] < 0xDC00 || utf16[i + 1] > 0xDFFF) return nullptr;
            // Joins the pair and steps over its second unit: 0xD83D 0xDE00 gives U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return nullptr;   // a trailing surrogate on its own
        }
        // The lead byte shows the length, and each later byte carries six bits: U+20AC becomes E2
        // 82 AC.
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }
    char* out = static_cast<char*>(sysmem_newptr(long(s.size()) + 1));
    if (!out) return nullptr;
    // Copies the terminator too; outlength leaves it out.
    std::memcpy(out, s.c_str(), s.size() + 1);
    if (outlength) *outlength = long(s.size());
    return out;
}

KEL_API char* charset_unicodetoutf8(const t_kel_utf16* utf16, long length, long* outlength) {
    return UnicodeToUTF8(utf16, length, outlength);
}

KEL_API long kelstring_conform(const char* text, long length, char** out, long* outlength) {
    if (out) *out = nullptr;
    if (outlength) *outlength = 0;
    return 0;
}

KEL_API t_kel_utf16* charset_utf8tounicode(const char* utf8, long* length) { return UTF8ToUnicode(utf8, length); }
