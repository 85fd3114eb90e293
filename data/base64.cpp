// Base64 through OpenSSL's BIO filter chain, and the 6-bit text built on it.
#include "data/kel_base64.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include "data/kel_libcrypto.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

// The place of a character is its value. In kBin '.' is 0, 'A' is 1 and '+' is 63, so the same
// value has a different character in each alphabet.
const char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kBin[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

struct Tables {
    // Both maps hold 0 to 63, or -1 for a byte outside the alphabet, so they have to be signed.
    signed char stdval[256];
    signed char binval[256];
    unsigned char mirror8[256];   // bit order of a byte reversed
    unsigned char mirror6[64];    // bit order of a sextet reversed
    Tables() {
        std::memset(stdval, -1, sizeof stdval);
        std::memset(binval, -1, sizeof binval);
        for (int i = 0; i < 64; ++i) {
            stdval[(unsigned char)kStd[i]] = (signed char)i;
            binval[(unsigned char)kBin[i]] = (signed char)i;
            // Bit b moves to place 5 - b: 1 becomes 32, and 6 (000110) becomes 24 (011000).
            int r = 0;
            for (int b = 0; b < 6; ++b)
                if (i & (1 << b)) r |= 1 << (5 - b);
            mirror6[i] = (unsigned char)r;
        }
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r |= 1 << (7 - b);
            mirror8[i] = (unsigned char)r;
        }
    }
};

// Built on the first call and constant after that; the language runs this build once even with
// several threads.
const Tables& tables() {
    static const Tables t;
    return t;
}

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Encodes through a base64 filter over a memory sink.
bool bio_encode(const unsigned char* data, long size, bool linebreaks, std::string& out) {
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* mem = BIO_new(BIO_s_mem());
    // Until BIO_push links them the two must be freed one by one; BIO_free accepts null. From the
    // push on, BIO_free_all releases both.
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        return false;
    }
    if (!linebreaks) BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, mem);
    bool ok = true;
    long done = 0;
    while (ok && done < size) {
        // BIO_write takes an int length, so large data goes in pieces, and done moves on by what
        // was really written.
        int n = (int)std::min<long>(size - done, INT_MAX / 2);
        int w = BIO_write(chain, data + done, n);
        if (w <= 0) ok = false;
        else done += w;
    }
    // The filter holds back an incomplete group of three bytes; the flush writes it with its
    // padding. Without it the end of the text would be missing.
    if (ok && BIO_flush(chain) != 1) ok = false;
    if (ok) {
        char* p = nullptr;
        // p points into the sink's memory, so the text is copied before the chain is freed.
        long n = BIO_get_mem_data(mem, &p);
        out.assign(p ? p : "", p ? size_t(n) : 0);
    }
    BIO_free_all(chain);
    return ok;
}

// Decodes a compact, validated text (no white space, length a multiple of 4).
bool bio_decode(const std::string& text, std::string& out) {
    out.clear();
    // An empty text has to end here, since the padding count below looks at the last two
    // characters.
    if (text.empty()) return true;
    // The source reads text in place, so text must live until the chain is freed.
    BIO* mem = BIO_new_mem_buf(text.data(), (int)text.size());
    BIO* b64 = BIO_new(BIO_f_base64());
    if (!b64 || !mem) {
        BIO_free(b64);
        BIO_free(mem);
        return false;
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, mem);
    // Room for the largest result: 4 characters give at most 3 bytes. "TQ==" has room for 3, less
    // 2 for padding, so exactly 1 byte must arrive.
    out.resize(text.size() / 4 * 3);
    size_t got = 0;
    for (;;) {
        int r = BIO_read(chain, &out[got], (int)std::min<size_t>(out.size() - got, INT_MAX / 2));
        if (r <= 0) break;
        got += size_t(r);
        if (got == out.size()) break;
    }
    BIO_free_all(chain);
    // The text was checked beforehand, so a short read means the filter failed.
    size_t pad = (text.end()[-1] == '=') + (text.end()[-2] == '=');
    if (got != out.size() - pad) return false;
    out.resize(got);
    return true;
}

// Copies into a sysmem block that the caller owns. The added zero lets text be used as a C string
// and isn't counted in outlen.
t_kel_err hand_out(const std::string& bytes, char** out, long* outlen) {
    char* p = static_cast<char*>(sysmem_newptr(long(bytes.size()) + 1));
    if (!p) return KEL_ERR_OUTOFMEM;
    std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = 0;
    *out = p;
    if (outlen) *outlen = long(bytes.size());
    return KEL_ERR_NONE;
}

} // namespace

KEL_API t_kel_err kel_base64_encode(const void* data, long size, long linebreaks, char** out, long* outlen) {
    if (!out || (!data && size > 0)) return KEL_ERR_NULLPTR;
    *out = nullptr;
    if (outlen) *outlen = 0;
    if (size < 0) return KEL_ERR_GENERIC;
    std::string text;
    if (!bio_encode(static_cast<const unsigned char*>(data), size, linebreaks != 0, text)) return KEL_ERR_OUTOFMEM;
    return hand_out(text, out, outlen);
}

KEL_API t_kel_err kel_base64_decode(const char* text, long length, void** out, long* outlen) {
    if (!out || (!text && length > 0)) return KEL_ERR_NULLPTR;
    *out = nullptr;
    if (outlen) *outlen = 0;
    if (length < 0) length = text ? (long)std::strlen(text) : 0;
    const Tables& t = tables();
    std::string compact;
    compact.reserve(size_t(length));
    long pads = 0;
    for (long i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (is_blank(c)) continue;
        if (c == '=') {
            ++pads;
        } else if (t.stdval[c] < 0 || pads) {
            return KEL_ERR_GENERIC;   // foreign character, or data after the padding
        }
        compact.push_back(char(c));
    }
    // Padding is required: "TQ=" has 3 characters and is refused.
    if (compact.size() % 4 != 0 || pads > 2) return KEL_ERR_GENERIC;
    std::string bytes;
    if (!bio_decode(compact, bytes)) return KEL_ERR_GENERIC;
    char* p = nullptr;
    t_kel_err err = hand_out(bytes, &p, outlen);
    *out = p;
    return err;
}

// Rounds the bits up to whole sextets: 1 byte needs 13 / 6 = 2 characters, 3 bytes need 29 / 6 =
// 4.
KEL_API long kel_bintext_length(long size) { return size > 0 ? (size * 8 + 5) / 6 : 0; }

KEL_API long kel_bintext_isdigit(int c) { return c >= 0 && c < 256 && tables().binval[c] >= 0; }

// The filter reads bits from the high end of each byte and puts the first bit at
// the high end of each sextet; the 6-bit text does both the other way round. So
// bytes are mirrored going in and sextets mirrored coming out.
KEL_API t_kel_err kel_bintext_encode(const void* data, long size, char** out, long* outlen) {
    if (!out || (!data && size > 0)) return KEL_ERR_NULLPTR;
    *out = nullptr;
    if (outlen) *outlen = 0;
    if (size < 0) return KEL_ERR_GENERIC;
    const Tables& t = tables();
    const auto* in = static_cast<const unsigned char*>(data);
    std::string mirrored(size_t(size), '\0');
    // Byte 1, for example, is mirrored to 128, which the filter writes as "gA==". 'g' is 32 and
    // mirrors to 1, 'A' is 0 and stays 0, so the text is "A.".
    for (long i = 0; i < size; ++i) mirrored[size_t(i)] = char(t.mirror8[in[i]]);
    std::string std64;
    if (!bio_encode(reinterpret_cast<const unsigned char*>(mirrored.data()), size, false, std64))
        return KEL_ERR_OUTOFMEM;
    std::string text;
    text.reserve(std64.size());
    for (char c : std64) {
        // Padding is dropped; the decoder is told the size instead.
        if (c == '=') break;
        text.push_back(kBin[t.mirror6[t.stdval[(unsigned char)c]]]);
    }
    return hand_out(text, out, outlen);
}

KEL_API t_kel_err kel_bintext_decode(const char* text, long length, long size, void** out) {
    if (!out || (!text && length > 0)) return KEL_ERR_NULLPTR;
    *out = nullptr;
    if (size < 0) return KEL_ERR_GENERIC;
    if (length < 0) length = text ? (long)std::strlen(text) : 0;
    const Tables& t = tables();
    // Characters beyond what size needs are neither read nor checked. A shorter text is accepted
    // too.
    long used = std::min(length, kel_bintext_length(size));
    std::string std64;
    std64.reserve(size_t(used) + 4);
    for (long i = 0; i < used; ++i) {
        int v = t.binval[(unsigned char)text[i]];
        if (v < 0) return KEL_ERR_GENERIC;
        std64.push_back(kStd[t.mirror6[v]]);
    }
    // A lone last sextet holds no whole byte; a zero sextet after it makes it decodable.
    if (std64.size() % 4 == 1) std64.push_back('A');
    while (std64.size() % 4) std64.push_back('=');
    std::string bytes;
    if (!bio_decode(std64, bytes)) return KEL_ERR_GENERIC;
    // Cleared memory leaves zeros for the bytes a short text doesn't reach. A size of 0 still gets
    // one byte, so success gives a non-null pointer.
    auto* p = static_cast<unsigned char*>(sysmem_newptrclear(size > 0 ? size : 1));
    if (!p) return KEL_ERR_OUTOFMEM;
    long n = std::min<long>(size, long(bytes.size()));
    for (long i = 0; i < n; ++i) p[i] = t.mirror8[(unsigned char)bytes[size_t(i)]];
    *out = p;
    return KEL_ERR_NONE;
}
