// Compressed patcher text over zlib and the 6-bit text codec.
#include "data/kel_compress.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <string_view>

#include "data/kel_base64.h"

namespace {

// Inflated text beyond this is refused rather than exhausting memory.
constexpr size_t kMaxInflated = size_t(64) << 20;

// The zeroed z_stream leaves the allocator hooks null, so zlib uses its own. deflateBound gives
// the worst-case size, which lets one Z_FINISH call take the whole input without a loop. The count
// has to fit zlib's 32-bit avail_in; the exported callers check that first.
bool deflate_all(const char* bytes, long count, std::string& out) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return false;
    out.resize(deflateBound(&z, uLong(count)));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    z.avail_in = uInt(count);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    int r = deflate(&z, Z_FINISH);
    // The bound is only an upper limit, so the string is cut to the bytes really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    return r == Z_STREAM_END;
}

// Doubles the buffer until the stream ends: 1000 packed bytes start with room for 4256, then 8512,
// then 17024. Only Z_STREAM_END counts as success, so a truncated or damaged stream gives false
// even though out then holds whatever was inflated so far.
bool inflate_all(const unsigned char* data, size_t size, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 32) != Z_OK) return false;   // zlib or gzip header
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    out.assign(size * 4 + 256, '\0');
    int r = Z_OK;
    try {
        for (;;) {
            if (z.total_out == out.size()) {
                if (out.size() >= kMaxInflated) break;
                out.resize(std::min(out.size() * 2, kMaxInflated));
            }
            // Resizing can move the string's storage, so the output pointer is worked out again
            // from total_out on each pass.
            z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
            z.avail_out = uInt(out.size() - z.total_out);
            r = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR alone is not fatal: when the output is full, the next pass makes the
            // buffer larger and carries on.
            if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) break;
            if (r == Z_BUF_ERROR && z.avail_out != 0) break;   // input ran out before the end
        }
    } catch (const std::bad_alloc&) {
        r = Z_MEM_ERROR;
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    return r == Z_STREAM_END;
}

// The search is bounded by length, so text need not end with a zero. A start beyond the length
// finds nothing and gives null.
const char* find(const char* text, size_t length, const char* what, size_t from = 0) {
    std::string_view hay(text, length);
    size_t at = hay.find(what, from);
    return at == std::string_view::npos ? nullptr : text + at;
}

} // namespace

KEL_API long compression_istextcompressedjson(const char* text, long length) {
    if (!text || length <= 0) return 0;
    return find(text, size_t(length), KEL_COMPRESSED_BEGIN) != nullptr;
}

namespace {
// The packed bytes as lines of 6-bit text, each ending with a carriage return.
t_kel_err encode_lines(const char* bytes, long count, std::string& text) {
    std::string packed;
    // Empty input may come with a null pointer; zlib then gets an empty string and still produces
    // a complete stream with header and checksum.
    if (!deflate_all(bytes ? bytes : "", count, packed)) return KEL_ERR_OUTOFMEM;
    char* body = nullptr;
    long bodylen = 0;
    t_kel_err err = kel_bintext_encode(packed.data(), long(packed.size()), &body, &bodylen);
    if (err) return err;
    // Counts one return per line, plus slack for the closing text that compression_compressjson
    // appends. What the string already holds, such as the opening marker, stays in front.
    text.reserve(text.size() + size_t(bodylen) + size_t(bodylen) / KEL_COMPRESSED_LINE + 128);
    for (long i = 0; i < bodylen; i += KEL_COMPRESSED_LINE) {
        text.append(body + i, size_t(std::min<long>(KEL_COMPRESSED_LINE, bodylen - i)));
        text += '\r';
    }
    sysmem_freeptr(body);
    return KEL_ERR_NONE;
}

// The handle ends up one byte larger than the text, because the terminating zero is copied too.
t_kel_err to_handle(const std::string& text, t_handle out) {
    if (sysmem_resizehandle(out, long(text.size()) + 1) != KEL_ERR_NONE) return KEL_ERR_OUTOFMEM;
    std::memcpy(*out, text.c_str(), text.size() + 1);
    return KEL_ERR_NONE;
}

// Decodes the 6-bit digits of [from, stop) and inflates them into the handle.
t_kel_err decode_lines(const char* from, const char* stop, t_handle out) {
    std::string digits;
    // Dropping everything that is not a digit removes the line ends, so the line length used when
    // encoding does not matter here.
    for (const char* p = from; p < stop; ++p)
        if (kel_bintext_isdigit((unsigned char)*p)) digits.push_back(*p);
    // Only whole bytes count: 11 digits carry 66 bits and give 8 bytes, leaving 2 bits over. A
    // single digit gives 0 bytes and is refused.
    long bytes = long(digits.size()) * 6 / 8;
    if (bytes <= 0) return KEL_ERR_GENERIC;
    void* packed = nullptr;
    if (kel_bintext_decode(digits.data(), long(digits.size()), bytes, &packed) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    std::string json;
    bool ok = inflate_all(static_cast<unsigned char*>(packed), size_t(bytes), json);
    sysmem_freeptr(packed);
    if (!ok) return KEL_ERR_GENERIC;
    if (sysmem_resizehandle(out, long(json.size()) + 1) != KEL_ERR_NONE) return KEL_ERR_GENERIC;
    // Copied by count, since the data may contain zeros, as the length prefix from
    // jcrypto_dictionarytosignedtext does. The reader of that format subtracts the one extra zero
    // from the handle size.
    std::memcpy(*out, json.data(), json.size());
    (*out)[json.size()] = 0;
    return KEL_ERR_NONE;
}
} // namespace

KEL_API t_kel_err compression_compressjson(const char* bytes, long count, t_handle out) {
    if (!out || (!bytes && count > 0)) return KEL_ERR_NULLPTR;
    // The upper limit keeps the count within the 32-bit fields that deflate_all fills.
    if (count < 0 || count > 0x7fffffffL) return KEL_ERR_GENERIC;
    std::string text = "<pre><code>\r" KEL_COMPRESSED_BEGIN "\r";
    if (t_kel_err err = encode_lines(bytes, count, text)) return err;
    text += KEL_COMPRESSED_END "\r</code></pre>\r";
    return to_handle(text, out);
}

KEL_API t_kel_err compression_compressjson_headless(const char* bytes, long count, t_handle out) {
    if (!out || (!bytes && count > 0)) return KEL_ERR_NULLPTR;
    if (count < 0 || count > 0x7fffffffL) return KEL_ERR_GENERIC;
    std::string text;
    if (t_kel_err err = encode_lines(bytes, count, text)) return err;
    return to_handle(text, out);
}

KEL_API t_kel_err compression_decompressjson_headless(const char* text, long length, t_handle out) {
    if (!text || !out || length <= 0 || length > 0x7fffffffL) return KEL_ERR_GENERIC;
    return decode_lines(text, text + length, out);
}

KEL_API t_kel_err compression_decompressjson(const char* text, long length, t_handle out) {
    if (!text || !out || length <= 0 || length > 0x7fffffffL) return KEL_ERR_GENERIC;
    const char* begin = find(text, size_t(length), KEL_COMPRESSED_BEGIN);
    if (!begin) return KEL_ERR_GENERIC;
    // Decoding starts after the marker, so none of its characters reach the digit filter. The end
    // marker is searched from here too, which ignores one standing earlier; without one, the rest
    // of the text is decoded.
    size_t from = size_t(begin - text) + std::strlen(KEL_COMPRESSED_BEGIN);
    const char* end = find(text, size_t(length), KEL_COMPRESSED_END, from);
    return decode_lines(text + from, end ? end : text + length, out);
}
