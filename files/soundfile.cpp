// Sound-file headers. Headers come from anywhere: every chunk size, data size and
// offset is checked against the file's length before it is used or allocated, and a
// header whose sizes the file cannot hold is refused.
#include <cmath>
#include <cstring>

#include "files/files_internal.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_soundfile.h"
#include "kernel/kel_saturate.h"

using namespace kelfiles;

namespace {

// Four characters and the terminator make up the array of five, so a code of any other length does
// not compile. Being constexpr, the result can serve as a case label.
constexpr t_fourcc fc(const char (&s)[5]) { return KEL_FOURCC(s[0], s[1], s[2], s[3]); }

uint32_t be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
uint16_t le16(const unsigned char* p) { return uint16_t(p[1] << 8 | p[0]); }

// Reads exactly n bytes at the current position; false on a short read.
bool get(t_filehandle* f, void* buf, int64_t n) {
    // The count goes in as the number of bytes wanted and comes back as the number read, so both
    // it and the error code must be right.
    t_atom_long count = t_atom_long(n);
    return sysfile_read(f, &count, buf) == 0 && count == t_atom_long(n);
}

int64_t position(t_filehandle* f) {
    int64_t p = 0;
    sysfile_getpos_64(f, &p);
    return p;
}

bool skip(t_filehandle* f, int64_t n) { return sysfile_setpos_64(f, SYSFILE_FROMMARK, n) == 0; }

// Resets the results of a parse but leaves wantinst and wantmarkers alone, because soundfile_info
// sets them beforehand. The two block pointers are cleared without being freed, so a caller that
// reuses the struct must have taken over its blocks first.
void start(t_sndfile_parse* o) {
    o->offset = o->size = 0;
    o->channels = o->width = o->rate = 0;
    o->format = fc("NONE");
    o->littleendian = 0;
    o->inst = o->markers = nullptr;
}

// The whole chunk, header included, into a zeroed block of at least min bytes.
unsigned char* read_block(t_filehandle* f, const unsigned char* header, uint32_t payload, long min) {
    // Added in 64 bits: a payload close to 4 GiB plus 8 would wrap in 32.
    int64_t total = int64_t(payload) + 8;
    // The minimum lets the converters touch fixed offsets even when the chunk is shorter; what the
    // file did not supply reads as zero.
    auto* b = (unsigned char*)sysmem_newptrclear(long(std::max<int64_t>(total, min)));
    if (!b) return nullptr;
    // The caller has already read these eight bytes, so they are copied and only the payload comes
    // from the file.
    memcpy(b, header, 8);
    if (payload && !get(f, b + 8, payload)) {
        sysmem_freeptr(b);
        return nullptr;
    }
    return b;
}

void swap16(unsigned char* p) { std::swap(p[0], p[1]); }
void swap32(unsigned char* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}
// Big-endian fields of a block to machine order (a little-endian machine).
void to_machine16(unsigned char* p) {
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) swap16(p);
}
void to_machine32(unsigned char* p) {
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) swap32(p);
}

// Reads the format chunk: channels at byte 0, bits per sample at 6, an 80-bit rate at 8 and, in
// the longer form, a compression code at 18. The frame count at byte 2 is passed over, since
// soundfile_info works it out from the data size.
long aiff_comm(t_filehandle* f, uint32_t payload, t_sndfile_parse* o) {
    unsigned char c[24] = {};
    uint32_t want = std::min<uint32_t>(payload, 24);
    if (!get(f, c, want)) return -1;
    if (payload > want && !skip(f, payload - want)) return -1;
    // Chunks start at even positions, so an odd payload is followed by a pad byte that its size
    // does not count.
    if (payload & 1) skip(f, 1);
    if (want < 18) return -1;
    o->channels = be16(c);
    o->width = be16(c + 6) / 8;
    o->rate = kel_saturate<int32_t>(aiff_extended80ToDouble(c + 8));   // the rate is kept in 32 bits
    // The 18-byte form has no compression code and means plain big-endian integers.
    if (payload <= 18) {
        o->format = fc("NONE");
        return 0;
    }
    // A payload of 19 to 21 bytes would hold only part of the code.
    if (want < 22) return -1;
    t_fourcc comp = be32(c + 18);
    // For the codes other than NONE the width comes from the code and not from the bits field:
    // sf_aiff_writeheader stores 16 there whatever the format, so an fl32 file would otherwise get
    // 2 bytes instead of 4. Only sowt marks the samples as little-endian.
    switch (comp) {
    case fc("NONE"):
        o->format = comp;
        if (o->width != 1 && o->width != 2) o->width = 2;
        break;
    case fc("sowt"): o->format = fc("NONE"), o->littleendian = 1, o->width = 2; break;
    case fc("in24"): case fc("IN24"): o->format = fc("NONE"), o->width = 3; break;
    case fc("in32"): case fc("IN32"): o->format = fc("NONE"), o->width = 4; break;
    case fc("fl32"): case fc("FL32"): o->format = fc("FL32"), o->width = 4; break;
    case fc("fl64"): case fc("FL64"): o->format = fc("FL64"), o->width = 8; break;
    case fc("alaw"): case fc("ALAW"): o->format = fc("ALAW"), o->width = 1; break;
    case fc("ulaw"): case fc("ULAW"): o->format = fc("ULAW"), o->width = 1; break;
    default: return -1;
    }
    return 0;
}

void convert_inst(unsigned char* b) {
    to_machine32(b + 4);
    // Bytes 8 to 13 are single-byte fields and need no swap. The last field ends at byte 27, which
    // is why the block is requested with at least 28 bytes.
    for (int off = 14; off <= 26; off += 2) to_machine16(b + off);   // gain, then both loops
}

// Turns the numbers of a marker block to machine order in place; the names are left as they are.
// The total counts the 8-byte chunk header too.
void convert_marks(unsigned char* b, uint32_t total) {
    to_machine32(b + 4);
    if (total < 10) return;
    // Taken before the swap below, as be16 expects the file's byte order.
    uint16_t count = be16(b + 8);
    to_machine16(b + 8);
    uint32_t at = 10;
    for (uint16_t i = 0; i < count; ++i) {
        // The count comes from the file, so the walk also stops when the next marker's fixed part
        // (2 bytes id, 4 position, 1 name length) would run past the block.
        if (at + 7 > total) break;
        unsigned len = b[at + 6];
        to_machine16(b + at);
        to_machine32(b + at + 2);
        // The length byte and the name together take an even number of bytes: a name of 4 gets a
        // pad byte (7 + 4 + 1 = 12), a name of 5 needs none (7 + 5 = 12).
        at += 7 + len + ((len % 2 == 0) ? 1 : 0);
    }
}

// One chunk at the file's position: 0 to go on, 1 at the end, or an error.
long aiff_readchunk(t_filehandle* f, t_sndfile_parse* o, int64_t eof) {
    unsigned char h[8];
    if (!get(f, h, 8)) return 1;
    t_fourcc id = be32(h);
    uint32_t size = be32(h + 4);
    int64_t left = eof - position(f);
    // Only the form type is consumed, not the whole payload, so the next call lands on the first
    // chunk inside the form. The form's own size is not compared with the file.
    if (id == fc("FORM")) {
        unsigned char form[4];
        if (left < 4 || !get(f, form, 4)) return -1;
        if (be32(form) != fc("AIFF") && be32(form) != fc("AIFC")) return -1;
        return 0;
    }
    if (int64_t(size) > left) return -1;   // a chunk the file does not hold
    switch (id) {
    case fc("COMM"):
        if (aiff_comm(f, size, o)) return -1;
        break;
    case fc("SSND"):
        if (size < 8) return -1;
        // The payload opens with two 4-byte fields that are not samples: a size of 1008 means 1000
        // bytes of sound, starting 8 bytes further on.
        o->size = int64_t(size) - 8;
        if (!skip(f, 8)) return -1;
        o->offset = position(f);
        skip(f, int64_t(size) - 8 + (size & 1));
        break;
    case fc("INST"):
    case fc("MARK"): {
        bool inst = id == fc("INST");
        if (inst ? o->wantinst : o->wantmarkers) {
            unsigned char* b = read_block(f, h, size, inst ? 28 : 272);
            if (!b) return -1;
            if (inst) {
                convert_inst(b);
                // A repeated chunk replaces the earlier block, which has to be freed here as
                // nothing else points to it.
                if (o->inst) sysmem_freeptr(o->inst);
                o->inst = b;
            } else {
                convert_marks(b, size + 8);
                if (o->markers) sysmem_freeptr(o->markers);
                o->markers = b;
            }
            // read_block has consumed the payload but not its pad byte.
            if (size & 1) skip(f, 1);
        } else {
            skip(f, int64_t(size) + (size & 1));
        }
        break;
    }
    default:
        skip(f, int64_t(size) + (size & 1));
        break;
    }
    return 0;
}

// One chunk at the file's position: 0 to go on, 1 at the end, or an error.
long wave_readchunk(t_filehandle* f, t_sndfile_parse* o, int64_t eof) {
    unsigned char h[8];
    if (!get(f, h, 8)) return 1;
    // Codes are compared in the same byte order as in AIFF; only the numbers in this format are
    // little-endian.
    t_fourcc id = be32(h);
    uint32_t size = le32(h + 4);
    int64_t left = eof - position(f);
    if (id == fc("RIFF")) {
        unsigned char form[4];
        if (left < 4 || !get(f, form, 4) || be32(form) != fc("WAVE")) return -1;
        return 0;
    }
    if (int64_t(size) > left) return -1;
    if (id == fc("fmt ")) {
        // The buffer holds 40 bytes, the length of the extensible form, so a longer chunk is
        // refused before the read.
        if (size > 40) return -1;
        unsigned char b[40] = {};
        if (!get(f, b, size)) return -1;
        if (size & 1) skip(f, 1);
        // Width and channels then stay 0 unless another format chunk sets them, and soundfile_info
        // refuses such a file.
        if (size < 16) return 0;   // too short to say anything
        uint16_t tag = le16(b);
        o->channels = le16(b + 2);
        o->rate = long(le32(b + 4));
        o->width = le16(b + 14) / 8;
        // Sets the format from a tag, or returns false and leaves it untouched. It depends on the
        // width stored just above: tag 3 with 64 bits gives width 8 and so FL64, and tag 1 with 8
        // bits gives UNSN.
        auto by_tag = [&](uint32_t t) {
            switch (t) {
            case 1: o->format = o->width == 1 ? fc("UNSN") : fc("NONE"); return true;
            case 3: o->format = o->width == 8 ? fc("FL64") : fc("FL32"); return true;
            case 6: o->format = fc("ALAW"); return true;
            case 7: o->format = fc("ULAW"); return true;
            default: return false;
            }
        };
        // The extensible form keeps the real tag in the first field of a 16-byte identifier at
        // byte 24. The format is set to unknown first, so the early returns leave it that way
        // without failing the parse.
        if (tag == 0xFFFE) {
            o->format = fc("????");
            if (size < 40) return 0;
            static const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
            const unsigned char* g = b + 24;
            if (memcmp(g + 8, tail, 8) != 0) return 0;
            // Stored little-endian, or once with its first three fields the other way round.
            uint32_t d1 = le32(g);
            // by_tag comes last in the condition because it changes the format; it must not run
            // unless the other fields match.
            bool ok = le16(g + 4) == 0 && le16(g + 6) == 0x0010 && by_tag(d1);
            if (!ok) ok = be16(g + 4) == 0 && be16(g + 6) == 0x0010 && by_tag(be32(g));
            if (!ok) o->format = fc("????");
        } else if (!by_tag(tag)) {
            post_error("wave_parse: unknown WAVE_FORMAT_EXTENSIBLE SubFormat");
            o->format = fc("????");
        }
    } else if (id == fc("data")) {
        o->size = size;
        o->offset = position(f);
        skip(f, int64_t(size) + (size & 1));
    } else {
        skip(f, int64_t(size) + (size & 1));
    }
    return 0;
}

} // namespace

extern "C" {

KEL_API double aiff_extended80ToDouble(const unsigned char* b) {
    if (!b) return 0;
    bool negative = (b[0] & 0x80) != 0;
    int exponent = ((b[0] & 0x7f) << 8) | b[1];
    // The mantissa has 64 bits with its leading 1 stored. At 44100 the exponent is 16398 and hi is
    // 0xAC440000, which is 44100 * 65536; scaling by 2^(16398 - 16414) = 2^-16 gives 44100. The
    // low half weighs 2^32 less, hence 16446. The exponent of infinities and NaNs yields 1, so the
    // result stays finite.
    uint32_t hi = be32(b + 2), lo = be32(b + 6);
    double v;
    if (exponent == 0 && hi == 0 && lo == 0) v = 0;
    else if (exponent == 0x7fff) v = 1;
    else v = std::ldexp(double(hi), exponent - 16414) + std::ldexp(double(lo), exponent - 16446);
    return negative ? -v : v;
}

// Most significant byte first; zero (and a NaN, which no rate is) as ten zero bytes.
KEL_API void double_to_ieee_80(double v, unsigned char* out) {
    if (!out) return;
    memset(out, 0, 10);
    if (std::signbit(v)) {
        out[0] = 0x80;
        v = -v;
    }
    if (std::isinf(v)) {
        out[0] |= 0x7f;
        out[1] = 0xff;
        out[2] = 0x80;
    } else if (v > 0) {
        int exp = 0;
        // For 44100, m is about 0.673 and exp is 16, so the biased exponent is 16398 (0x400E) and
        // the mantissa starts with AC 44. As m is at least 0.5 and below 1, the scaled value fits
        // 64 bits with its top bit set, as the format wants.
        double m = std::frexp(v, &exp);   // v = m * 2^exp, 0.5 <= m < 1
        int biased = exp - 1 + 16383;
        uint64_t mant = uint64_t(std::ldexp(m, 64));
        out[0] |= (unsigned char)((biased >> 8) & 0x7f);
        out[1] = (unsigned char)biased;
        for (int i = 0; i < 8; ++i) out[2 + i] = (unsigned char)(mant >> (56 - 8 * i));
    }
}

KEL_API long aiff_parse(t_filehandle* f, t_sndfile_parse* o) {
    if (!f || !o) return -1;
    start(o);
    int64_t eof = 0;
    if (sysfile_geteof_64(f, &eof) || sysfile_setpos_64(f, SYSFILE_FROMSTART, 0)) return -1;
    // The loop ends on an error, at a header that cannot be read, or with fewer than 8 bytes left.
    // Success does not promise that a format or sound chunk was found, so callers must check width
    // and channels. Blocks already read stay in the struct even after an error.
    long r = 0;
    while (r == 0 && position(f) + 8 <= eof) r = aiff_readchunk(f, o, eof);
    return r < 0 ? r : 0;
}

KEL_API long au_parse(t_filehandle* f, t_sndfile_parse* o) {
    if (!f || !o) return -1;
    start(o);
    int64_t eof = 0;
    unsigned char h[24];
    if (sysfile_geteof_64(f, &eof) || sysfile_setpos_64(f, SYSFILE_FROMSTART, 0) || !get(f, h, 24)) return -1;
    if (memcmp(h, ".snd", 4) != 0) return -1;
    uint32_t offset = be32(h + 4), size = be32(h + 8);
    // The sound cannot begin inside the 24-byte header or beyond the end of the file.
    if (offset < 24 || int64_t(offset) > eof) return -1;
    // All ones means the size was not known when the header was written; the sound then runs to
    // the end of the file.
    if (size == 0xffffffffu) o->size = eof - offset;
    else if (int64_t(size) > eof - int64_t(offset)) return -1;
    else o->size = size;
    o->offset = offset;
    static const struct {
        uint32_t code;
        t_fourcc format;
        long width;
    } enc[] = {{1, fc("ULAW"), 1}, {2, fc("NONE"), 1}, {3, fc("NONE"), 2}, {4, fc("NONE"), 3},
               {5, fc("NONE"), 4}, {6, fc("FL32"), 4}, {7, fc("FL64"), 8}};
    uint32_t e = be32(h + 12);
    // An encoding missing from the table leaves the width at 0, which soundfile_info refuses.
    for (const auto& k : enc)
        if (k.code == e) o->format = k.format, o->width = k.width;
    o->rate = long(be32(h + 16));
    o->channels = long(be32(h + 20));
    return 0;
}

KEL_API long wave_parse(t_filehandle* f, t_sndfile_parse* o) {
    if (!f || !o) return -1;
    start(o);
    // Must follow start, which clears the flag.
    o->littleendian = 1;
    int64_t eof = 0;
    if (sysfile_geteof_64(f, &eof) || sysfile_setpos_64(f, SYSFILE_FROMSTART, 0)) return -1;
    long r = 0;
    while (r == 0 && position(f) + 8 <= eof) r = wave_readchunk(f, o, eof);
    return r < 0 ? r : 0;
}

// Fills info from the header of a named file; a type of 0 is looked up first. The type picks the
// parser, and an unknown one fails after the file is closed again.
KEL_API short soundfile_info(const char* name, short path, t_fourcc type, t_sndfile_info* info) {
    if (!name || !info) return -1;
    memset(info, 0, sizeof *info);
    if (!type) {
        if (long err = getfiletype(name, path, &type)) return short(err);
    }
    t_filehandle* f = nullptr;
    if (long err = path_opensysfile(name, path, &f, PATH_READ_PERM)) return short(err);
    info->filetype = type;
    t_sndfile_parse p;
    memset(&p, 0, sizeof p);
    // Asks for the instrument and marker blocks; aiff_parse is the parser that acts on it.
    p.wantinst = p.wantmarkers = 1;
    long err;
    bool aiff = false;
    if (type == fc(".WAV") || type == fc("WAVE")) err = wave_parse(f, &p);
    else if (type == fc("AIFC") || type == fc("AIFF")) err = aiff_parse(f, &p), aiff = true;
    else if (type == fc("NxTS") || type == fc("ULAW")) err = au_parse(f, &p);
    else err = -1;
    sysfile_close(f);
    // Copied before the error is examined, so blocks read ahead of a failure still reach the
    // caller, who owns them from here on.
    info->sr = int32_t(p.rate);
    info->datasize = p.size;
    info->samplewidth = p.width;
    info->format = p.format;
    info->bigendian = p.littleendian ? 0 : 1;
    info->channels = int32_t(p.channels);
    info->dataoffset = p.offset;
    info->inst = aiff ? p.inst : nullptr;
    info->markers = aiff ? p.markers : nullptr;
    if (err) return short(err);
    // Also guards the division below against a zero frame size.
    if (p.width <= 0 || p.channels <= 0) return -1;
    info->framesize = p.width * p.channels;
    // A partial last frame is dropped: 176403 bytes at 2 bytes and 2 channels make 44100 frames.
    info->frames = p.size / info->framesize;
    snprintf(info->name, sizeof info->name, "%s", name);
    return 0;
}

KEL_API short sndfile_info(const char* name, short path, t_fourcc type, t_sndfile_info* info) {
    return soundfile_info(name, path, type, info);
}

} // extern "C"

namespace {

// Collects a header in memory so that it goes out in a single write. The methods append at n
// without checking the room: the longest header built below, the AIFC one, takes 72 bytes, so a
// longer one needs a larger array.
struct Out {
    unsigned char b[80];
    size_t n = 0;
    void be32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b[n++] = (unsigned char)(v >> s);
    }
    void be16(uint16_t v) {
        b[n++] = (unsigned char)(v >> 8);
        b[n++] = (unsigned char)v;
    }
    void le32(uint32_t v) {
        for (int s = 0; s < 32; s += 8) b[n++] = (unsigned char)(v >> s);
    }
    void le16(uint16_t v) {
        b[n++] = (unsigned char)v;
        b[n++] = (unsigned char)(v >> 8);
    }
    void code(t_fourcc c) { be32(c); }
    void bytes(const unsigned char* p, size_t k) {
        memcpy(b + n, p, k);
        n += k;
    }
    void extended(double v) {
        unsigned char e[10];
        double_to_ieee_80(v, e);
        bytes(e, 10);
    }
    void to(t_filehandle* f) {
        t_atom_long count = t_atom_long(n);
        sysfile_write(f, &count, b);
    }
};

uint32_t frames_of(int64_t databytes, long channels, long samplebytes) {
    // Multiplied in 64 bits; a zero or negative frame size gives 0 frames instead of a division by
    // zero.
    int64_t per = int64_t(channels) * samplebytes;
    return per > 0 ? uint32_t(databytes / per) : 0;
}

} // namespace

extern "C" {

KEL_API void sf_aiff_writeheader(t_filehandle* f, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format) {
    Out o;
    uint32_t d = uint32_t(databytes);
    if (format == fc("NONE")) {
        // The form size leaves out its own 8-byte header: 4 for the type, 26 for COMM and 16 for
        // the start of SSND make 46, plus the sound. Adding a field means changing this sum.
        o.code(fc("FORM")), o.be32(d + 46), o.code(fc("AIFF"));
        o.code(fc("COMM")), o.be32(18), o.be16(uint16_t(channels)), o.be32(frames_of(databytes, channels, samplebytes));
        o.be16(uint16_t(samplebytes * 8)), o.extended(double(rate));
    } else {
        // These codes are written in lower case, and aiff_comm accepts either case. Another
        // format, such as sowt, goes out unchanged.
        t_fourcc comp = format == fc("ALAW") ? fc("alaw") : format == fc("FL32") ? fc("fl32") : format == fc("FL64") ? fc("fl64")
                      : format == fc("ULAW") ? fc("ulaw") : format;
        // Here the sum is 4 for the type, 12 for FVER, 32 for COMM and 16 for the start of SSND.
        o.code(fc("FORM")), o.be32(d + 64), o.code(fc("AIFC"));
        o.code(fc("FVER")), o.be32(4), o.be32(0xA2805140);
        o.code(fc("COMM")), o.be32(24), o.be16(uint16_t(channels)), o.be32(frames_of(databytes, channels, samplebytes));
        // The closing zero pair is an empty compression name with its pad byte, bringing COMM to
        // the 24 bytes announced.
        o.be16(16), o.extended(double(rate)), o.code(comp), o.be16(0);
    }
    // The chunk size includes the two zero fields, which aiff_readchunk takes off again.
    o.code(fc("SSND")), o.be32(d + 8), o.be32(0), o.be32(0);
    o.to(f);
}

KEL_API void sf_au_writeheader(t_filehandle* f, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format) {
    Out o;
    // The reverse of the table in au_parse: integer samples of 1 to 4 bytes become 2 to 5, so 3
    // bytes give 4. Other sizes fall back to 3, the 16-bit encoding.
    uint32_t enc = format == fc("FL32") ? 6 : format == fc("FL64") ? 7 : format == fc("ULAW") ? 1
                 : (samplebytes >= 1 && samplebytes <= 4) ? uint32_t(samplebytes + 1) : 3;
    o.bytes((const unsigned char*)".snd", 4), o.be32(24), o.be32(uint32_t(databytes)), o.be32(enc), o.be32(uint32_t(rate)), o.be32(uint32_t(channels));
    o.to(f);
}

KEL_API void sf_wave_writeheader(t_filehandle* f, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format) {
    Out o;
    uint32_t d = uint32_t(databytes);
    uint16_t tag = format == fc("ALAW") ? 6 : (format == fc("FL32") || format == fc("FL64")) ? 3 : format == fc("ULAW") ? 7 : 1;
    // More than two channels call for the extensible form, which carries a speaker mask.
    bool ext = channels > 2;
    // Beyond the sound, the size covers 4 for the type, the format chunk with its header (48 or
    // 26) and 8 for the data header: 60 or 38.
    o.code(fc("RIFF")), o.le32(ext ? d + 60 : d + 38), o.code(fc("WAVE"));
    o.code(fc("fmt ")), o.le32(ext ? 40 : 18);
    o.le16(ext ? 0xFFFE : tag), o.le16(uint16_t(channels)), o.le32(uint32_t(rate));
    // Bytes per second, then bytes per frame: 2-byte stereo at 44100 gives 176400 and 4.
    o.le32(uint32_t(samplebytes * rate * channels)), o.le16(uint16_t(channels * samplebytes)), o.le16(uint16_t(samplebytes * 8));
    if (ext) {
        static const unsigned char tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        // 22 counts the bytes that follow: 2 for the valid bits, 4 for the mask and 16 for the
        // identifier. The mask sets one bit per channel, 0x3F for six; from 32 channels on it is
        // all ones, since shifting a 32-bit value that far is undefined.
        o.le16(22), o.le16(uint16_t(samplebytes * 8)), o.le32(channels >= 32 ? 0xffffffffu : uint32_t((1u << channels) - 1));
        o.le32(tag), o.le16(0), o.le16(0x0010), o.bytes(tail, 8);
    } else {
        // The 18-byte form ends with an extension length of zero.
        o.le16(0);
    }
    o.code(fc("data")), o.le32(d);
    o.to(f);
}

// The type picks the container, with ULAW standing for the .snd header as in soundfile_info. AIFC
// is no type of its own here: AIFF turns into it when the format is not NONE. An unknown type
// returns -1 with nothing written.
KEL_API long sndfile_writeheader(t_filehandle* f, t_fourcc type, int64_t databytes, long channels, long samplebytes, long rate, t_fourcc format) {
    if (!f) return -1;
    if (type == fc("AIFF")) sf_aiff_writeheader(f, databytes, channels, samplebytes, rate, format);
    else if (type == fc("ULAW")) sf_au_writeheader(f, databytes, channels, samplebytes, rate, format);
    else if (type == fc("WAVE")) sf_wave_writeheader(f, databytes, channels, samplebytes, rate, format);
    else return -1;
    return 0;
}

} // extern "C"
