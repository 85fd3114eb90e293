// Sound-file headers: what the writers write reads back, hand-made headers with the
// awkward cases read as they should, and sizes a file cannot hold are refused.
#include <climits>
#include <cmath>
#include <cstring>

#include "files_fixture.h"
#include "files/kel_soundfile.h"
#include "tests/support/collective_bytes.h"
#include "tests/support/post_capture.h"

using keltest::FilesTest;
using keltest::be32;
using keltest::code;

namespace {

// Lists the bytes low end first, so the result is four bytes long even when some are zero: 15
// gives 0f 00 00 00. Building from a C string would stop at the first zero.
std::string le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
// Puts the big-endian payload length between the id and the payload. No pad byte is added for an
// odd length, so a test that puts another chunk after an odd one has to append the '\0' itself.
std::string bechunk(const char* id, const std::string& p) { return std::string(id, 4) + be32(uint32_t(p.size())) + p; }
std::string lechunk(const char* id, const std::string& p) { return std::string(id, 4) + le32(uint32_t(p.size())) + p; }
// 44100 as an 80-bit extended.
const std::string k44100("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);

// The payload is 2 + 4 + 2 + 10 = 18 bytes, or 26 with the chunk header. The frame count is fixed
// at 100 whatever sound follows, and comp adds the compression code and name that an AIFF-C file
// carries.
std::string aiff_comm(uint16_t ch, uint16_t bits, const std::string& comp = "") {
    return bechunk("COMM", be16(ch) + be32(100) + be16(bits) + k44100 + comp);
}
// The size counts the four type bytes plus the body, hence the + 4. Anything a test appends to the
// result lies outside the declared size, which the refusal cases use.
std::string form(const char* type, const std::string& body) { return "FORM" + be32(uint32_t(body.size() + 4)) + type + body; }
// Two zero words, the offset and the block size, come before the sound, so the data begins 16
// bytes after the start of the chunk.
std::string ssnd(const std::string& data) { return bechunk("SSND", be32(0) + be32(0) + data); }
std::string riff(const std::string& body) { return "RIFF" + le32(uint32_t(body.size() + 4)) + "WAVE" + body; }
// The byte rate and block size follow from the other fields: two channels of 16 bits give 44100 *
// 2 * 16 / 8 = 176400 bytes a second and 4 bytes a frame.
std::string fmt16(uint16_t tag, uint16_t ch, uint16_t bits) {
    return lechunk("fmt ", le16(tag) + le16(ch) + le32(44100) + le32(44100u * ch * bits / 8) + le16(uint16_t(ch * bits / 8)) + le16(bits));
}
// Only the first three fields have a byte order; the last eight bytes are the same both ways.
// Sub-format 1 begins 01 00 00 00 00 00 10 00 normally and 00 00 00 01 00 00 00 10 when swapped.
std::string guid(uint32_t first, bool swapped) {
    std::string head = swapped ? be32(first) + be16(0) + be16(0x10) : le32(first) + le16(0) + le16(0x10);
    return head + std::string("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8);
}
// An extensible format chunk with a 40-byte payload, always four channels of 24 bits, so a frame
// takes 12 bytes. Only the sub-format and its byte order vary.
std::string fmt_ext(uint32_t sub, bool swapped) {
    return lechunk("fmt ", le16(0xFFFE) + le16(4) + le32(48000) + le32(48000 * 4 * 3) + le16(12) + le16(24) + le16(22) + le16(24) + le32(15) +
                               guid(sub, swapped));
}

class SoundFile : public FilesTest {
protected:
    // Passes the bytes through a real file, since soundfile_info takes a name and a path. The
    // caller frees the inst and markers blocks it finds in out.
    short info(const std::string& bytes, const char* type, t_sndfile_info* out) {
        write("s.snd", bytes);
        return soundfile_info("s.snd", id(""), code(type), out);
    }
    std::string header(const char* type, int64_t databytes, long ch, long sb, long rate, const char* format) {
        t_filehandle* f = nullptr;
        EXPECT_EQ(path_createsysfile("h.snd", id(""), 0, &f), 0);
        // The same name serves each case in a loop. Setting the end to 0 keeps a 24-byte header
        // from being followed by the rest of an earlier 72-byte one, which would spoil the size
        // check.
        sysfile_seteof(f, 0);
        EXPECT_EQ(sndfile_writeheader(f, code(type), databytes, ch, sb, rate, code(format)), 0);
        sysfile_close(f);
        return read(dir + "/h.snd");
    }
    // Leaves the pointers as they are, so it may run only once for each filled struct. It also
    // runs after a refusal, so inst and markers have to be null or owned blocks on that path too.
    static void free_blocks(t_sndfile_info& i) {
        if (i.inst) sysmem_freeptr(i.inst);
        if (i.markers) sysmem_freeptr(i.markers);
    }
};

TEST_F(SoundFile, WrittenHeadersReadBack) {
    // sb is the bytes per sample given to the writer, and width is what the reader must report.
    struct Case {
        const char* type;
        long ch, sb, rate;
        const char* format;
        // The length in bytes, which is also the data offset. Plain AIFF is 12 + 26 + 16 = 54, and
        // AIFF-C adds a 12-byte FVER chunk and 6 bytes of compression fields to make 72. WAVE goes
        // from 46 to 68 in the cases with more than two channels.
        size_t header;
        // Differs from format in one row: 8-bit WAVE samples are written as "NONE" and come back
        // as "UNSN", because WAVE stores them unsigned.
        const char* read_as;
        long width;
        int bigendian;
    } cases[] = {
        {"AIFF", 2, 2, 44100, "NONE", 54, "NONE", 2, 1},
        {"AIFF", 1, 4, 48000, "FL32", 72, "FL32", 4, 1},
        {"AIFF", 2, 8, 96000, "FL64", 72, "FL64", 8, 1},
        {"AIFF", 1, 1, 8000, "ULAW", 72, "ULAW", 1, 1},
        {"AIFF", 1, 1, 8000, "ALAW", 72, "ALAW", 1, 1},
        {"ULAW", 1, 1, 8000, "ULAW", 24, "ULAW", 1, 1},
        {"ULAW", 2, 3, 44100, "NONE", 24, "NONE", 3, 1},
        {"ULAW", 2, 4, 44100, "FL32", 24, "FL32", 4, 1},
        {"WAVE", 2, 2, 44100, "NONE", 46, "NONE", 2, 0},
        {"WAVE", 1, 1, 22050, "NONE", 46, "UNSN", 1, 0},
        {"WAVE", 1, 4, 48000, "FL32", 46, "FL32", 4, 0},
        {"WAVE", 4, 3, 48000, "NONE", 68, "NONE", 3, 0},
        {"WAVE", 6, 4, 48000, "FL32", 68, "FL32", 4, 0},
        {"WAVE", 3, 1, 8000, "ULAW", 68, "ULAW", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.format + " " + std::to_string(c.ch));
        // Ten frames, so the size is even in each case and no pad byte is needed after the data.
        int64_t databytes = c.ch * c.sb * 10;
        std::string h = header(c.type, databytes, c.ch, c.sb, c.rate, c.format);
        EXPECT_EQ(h.size(), c.header);
        t_sndfile_info i;
        // The writer knows the AU format by the type "ULAW", the reader by "NxTS".
        const char* type = !strcmp(c.type, "ULAW") ? "NxTS" : c.type;
        // The header alone would declare more data than the file holds and be refused, so filler
        // bytes stand in for the samples.
        ASSERT_EQ(info(h + std::string(size_t(databytes), '\x01'), type, &i), 0);
        EXPECT_EQ(i.sr, c.rate);
        EXPECT_EQ(i.channels, c.ch);
        EXPECT_EQ(i.samplewidth, c.width);
        EXPECT_EQ(i.format, code(c.read_as));
        EXPECT_EQ(i.bigendian, c.bigendian);
        EXPECT_EQ(i.dataoffset, int64_t(c.header));
        EXPECT_EQ(i.datasize, databytes);
        EXPECT_EQ(i.frames, 10);
        EXPECT_EQ(i.framesize, c.ch * c.width);
        EXPECT_STREQ(i.name, "s.snd");
        free_blocks(i);
    }
}

TEST_F(SoundFile, HeaderFieldsAreWhereTheyBelong) {
    std::string aiff = header("AIFF", 1000, 2, 2, 44100, "NONE");
    // The whole file less the first eight bytes: 54 + 1000 - 8 = 1046.
    EXPECT_EQ(aiff.substr(4, 4), be32(1046));
    // 1000 data bytes at 2 channels of 2 bytes make 250 frames.
    EXPECT_EQ(aiff.substr(22, 4), be32(250)) << "frame count";
    EXPECT_EQ(aiff.substr(28, 10), k44100);
    std::string aifc = header("AIFF", 1000, 2, 4, 44100, "FL32");
    EXPECT_EQ(aifc.substr(12, 12), "FVER" + be32(4) + be32(0xA2805140));
    // The compression code follows the 18 common bytes at 24 + 8 + 18 = 50. It is lower case in
    // the file although the caller passes "FL32", and an empty name with its pad byte comes after
    // it.
    EXPECT_EQ(aifc.substr(50, 6), std::string("fl32\0\0", 6));
    std::string wave = header("WAVE", 1000, 4, 2, 44100, "NONE");
    // Here the header is the 68-byte extensible one, so the size is 68 + 1000 - 8 = 1060.
    EXPECT_EQ(wave.substr(4, 4), le32(1060));
    // One low bit for each of the four channels: binary 1111.
    EXPECT_EQ(wave.substr(40, 4), le32(15)) << "channel mask";
    EXPECT_EQ(wave.substr(44, 16), guid(1, false));
    std::string au = header("ULAW", 1000, 2, 2, 44100, "NONE");
    EXPECT_EQ(au, ".snd" + be32(24) + be32(1000) + be32(3) + be32(44100) + be32(2));
    t_filehandle* f = nullptr;
    ASSERT_EQ(path_createsysfile("x.snd", id(""), 0, &f), 0);
    EXPECT_EQ(sndfile_writeheader(f, code("MP3 "), 10, 1, 1, 1, code("NONE")), -1);
    sysfile_close(f);
}

TEST_F(SoundFile, AwkwardHeadersReadAsTheyShould) {
    t_sndfile_info i;
    // A 13-byte chunk before the data is skipped with its pad byte.
    ASSERT_EQ(info(form("AIFF", aiff_comm(1, 16) + bechunk("NAME", std::string(13, 'n')) + '\0' + ssnd("abcd")), "AIFF", &i), 0);
    // The chunk length is 12, but the eight bytes of offset and block size do not count as sound.
    EXPECT_EQ(i.datasize, 4);
    // The form header, COMM, the NAME chunk of 8 + 13 + 1 pad byte, then the SSND header and
    // fields: 76. Without the pad byte the reader would look for SSND one byte early.
    EXPECT_EQ(i.dataoffset, 12 + 26 + 22 + 16);
    EXPECT_EQ(i.format, code("NONE"));
    free_blocks(i);
    // An odd data size keeps its value; the next chunk is found one byte further.
    std::string w = riff(fmt16(1, 1, 8) + lechunk("data", "abc") + '\0' + lechunk("LIST", "xxxx"));
    ASSERT_EQ(info(w, "WAVE", &i), 0);
    EXPECT_EQ(i.datasize, 3);
    EXPECT_EQ(i.format, code("UNSN"));
    // AIFF-C "NONE" with 24-bit samples says 2 bytes; "in24" says 3; an 8-bit AIFF is "NONE".
    ASSERT_EQ(info(form("AIFC", aiff_comm(1, 24, "NONE" + std::string(2, '\0')) + ssnd("123456")), "AIFC", &i), 0);
    EXPECT_EQ(i.samplewidth, 2);
    free_blocks(i);
    ASSERT_EQ(info(form("AIFC", aiff_comm(1, 24, "in24" + std::string(2, '\0')) + ssnd("123456")), "AIFC", &i), 0);
    EXPECT_EQ(i.samplewidth, 3);
    free_blocks(i);
    ASSERT_EQ(info(form("AIFC", aiff_comm(2, 16, "sowt" + std::string(2, '\0')) + ssnd("1234")), "AIFC", &i), 0);
    // "sowt" marks little-endian samples inside a file whose own fields are still big-endian.
    EXPECT_EQ(i.bigendian, 0);
    free_blocks(i);
    ASSERT_EQ(info(form("AIFF", aiff_comm(1, 8) + ssnd("12")), "AIFF", &i), 0);
    EXPECT_EQ(i.format, code("NONE"));
    EXPECT_EQ(i.samplewidth, 1);
    free_blocks(i);
    // An extensible file's sub-format, stored either way round; an unknown one is "????".
    for (bool swapped : {false, true}) {
        // Twelve bytes of data are exactly one frame of four 3-byte samples.
        ASSERT_EQ(info(riff(fmt_ext(3, swapped) + lechunk("data", std::string(12, 'd'))), "WAVE", &i), 0) << swapped;
        EXPECT_EQ(i.format, code("FL32")) << swapped;
        EXPECT_EQ(i.channels, 4);
    }
    ASSERT_EQ(info(riff(fmt_ext(0x1234, false) + lechunk("data", std::string(12, 'd'))), "WAVE", &i), 0);
    EXPECT_EQ(i.format, code("????"));
    // An AU whose data size is "unknown" runs to the end of the file.
    ASSERT_EQ(info(".snd" + be32(32) + be32(0xffffffff) + be32(3) + be32(8000) + be32(1) + std::string(8, '\0') + "0123456789", "NxTS", &i), 0);
    // The file is 42 bytes long and the data starts at 32, which leaves 10. The eight zero bytes
    // after the 24-byte header are skipped because the offset field says 32.
    EXPECT_EQ(i.datasize, 10);
    EXPECT_EQ(i.dataoffset, 32);
}

// A rate too large for any integer (the largest finite exponent) saturates rather than
// converting out of range.
TEST_F(SoundFile, AnAiffRateBeyondTheRangeSaturates) {
    // The exponent field is 0x7ffe, one below the value kept for infinities. The negative twin
    // differs only in the sign bit.
    const std::string huge("\x7f\xfe\xff\xff\xff\xff\xff\xff\xff\xff", 10);
    const std::string negative("\xff\xfe\xff\xff\xff\xff\xff\xff\xff\xff", 10);
    const struct {
        const std::string& rate;
        int32_t sr;
    } cases[] = {{huge, INT32_MAX}, {negative, INT32_MIN}};
    for (const auto& c : cases) {
        // Built by hand because aiff_comm always puts in 44100.
        std::string comm = bechunk("COMM", be16(1) + be32(100) + be16(16) + c.rate);
        t_sndfile_info i;
        ASSERT_EQ(info(form("AIFF", comm + ssnd("ab")), "AIFF", &i), 0);
        EXPECT_EQ(i.sr, c.sr);
        free_blocks(i);
    }
}

TEST_F(SoundFile, InstrumentAndMarkersComeInMachineOrder) {
    // Six single bytes, then seven 16-bit words. 0xFFFB is -5 as a signed word, so the gain shows
    // that the sign survives the swap.
    std::string inst = std::string("\x3c\x00\x00\x7f\x00\x7f", 6) + be16(0xFFFB) + be16(1) + be16(2) + be16(3) + be16(0) + be16(0) + be16(0);
    // Each marker is an id, a position and a counted name padded to an even length. "one" with its
    // count fills 4 bytes; "tw" needs a NUL. Both markers therefore take 10 bytes.
    std::string marks = be16(2) + be16(7) + be32(1000) + std::string("\x03" "one", 4) + be16(9) + be32(2000) + std::string("\x02" "tw\0", 4);
    t_sndfile_info i;
    ASSERT_EQ(info(form("AIFF", aiff_comm(1, 16) + bechunk("INST", inst) + bechunk("MARK", marks) + ssnd("ab")), "AIFF", &i), 0);
    ASSERT_NE(i.inst, nullptr);
    ASSERT_NE(i.markers, nullptr);
    auto* b = (unsigned char*)i.inst;
    int16_t gain;
    // The returned block keeps the 8-byte chunk header, so the gain, at payload offset 6, is at
    // 14, and the first loop's begin marker, at offset 10, is at 18.
    memcpy(&gain, b + 14, 2);
    EXPECT_EQ(gain, -5);
    uint16_t begin;
    memcpy(&begin, b + 18, 2);
    EXPECT_EQ(begin, 2);
    EXPECT_EQ(b[8], 0x3c) << "the note stays as it was";
    auto* m = (unsigned char*)i.markers;
    uint16_t count, id1, id2;
    uint32_t pos1, pos2;
    // memcpy is needed because fields may be unaligned: the second position sits at offset 22. The
    // count is at 8, and the second marker starts 10 bytes after the first, at 20.
    memcpy(&count, m + 8, 2);
    memcpy(&id1, m + 10, 2);
    memcpy(&pos1, m + 12, 4);
    memcpy(&id2, m + 20, 2);
    memcpy(&pos2, m + 22, 4);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(id1, 7);
    EXPECT_EQ(pos1, 1000u);
    EXPECT_EQ(id2, 9);
    EXPECT_EQ(pos2, 2000u);
    free_blocks(i);
}

TEST_F(SoundFile, SizesTheFileCannotHoldAreRefused) {
    // Each row breaks one thing. The lengths are chosen to trip careless arithmetic too:
    // 0xfffffff0 is -16 when taken as a signed 32-bit number and wraps round when a small offset
    // is added.
    struct Case {
        const char* what;
        std::string bytes;
        const char* type;
    } cases[] = {
        {"wave data past the end", riff(fmt16(1, 2, 16)) + "data" + le32(0x7fffffff) + "abcd", "WAVE"},
        {"wave fmt past the end", riff("") + "fmt " + le32(36), "WAVE"},
        {"wave fmt over 40 bytes", riff(lechunk("fmt ", std::string(44, '\0'))), "WAVE"},
        {"wave not WAVE", "RIFF" + le32(4) + "AVI ", "WAVE"},
        {"aiff sound past the end", form("AIFF", aiff_comm(1, 16)) + "SSND" + be32(0xfffffff0) + std::string(8, '\0'), "AIFF"},
        {"aiff sound below its fields", form("AIFF", aiff_comm(1, 16) + bechunk("SSND", "abc")), "AIFF"},
        {"aiff marker block past the end", form("AIFF", aiff_comm(1, 16)) + "MARK" + be32(0x40000000) + be16(1), "AIFF"},
        {"aiff unknown compression", form("AIFC", aiff_comm(1, 16, "zzzz" + std::string(2, '\0')) + ssnd("ab")), "AIFC"},
        {"aiff without COMM", form("AIFF", ssnd("ab")), "AIFF"},
        {"aiff not AIFF", form("8SVX", ""), "AIFF"},
        {"au offset past the end", ".snd" + be32(1000) + be32(4) + be32(3) + be32(8000) + be32(1), "NxTS"},
        {"au data past the end", ".snd" + be32(24) + be32(1000) + be32(3) + be32(8000) + be32(1) + "ab", "NxTS"},
        {"au unknown encoding", ".snd" + be32(24) + be32(2) + be32(99) + be32(8000) + be32(1) + "ab", "NxTS"},
        {"au truncated", ".snd" + be32(24), "NxTS"},
        {"unknown type", "anything", "MP3 "},
    };
    for (const Case& c : cases) {
        t_sndfile_info i;
        EXPECT_EQ(info(c.bytes, c.type, &i), -1) << c.what;
        free_blocks(i);
    }
    t_sndfile_info i;
    // For a file that is not there any non-zero result will do, while the refusals above must be
    // exactly -1.
    EXPECT_NE(soundfile_info("missing.wav", id(""), code("WAVE"), &i), 0);
}

TEST_F(SoundFile, ExtendedToDouble) {
    // The exponent 0x400e less the bias 16383 is 15, and the top 16 mantissa bits, 0xac44, are
    // 44100 / 32768 once scaled, so the product is 44100.
    EXPECT_EQ(aiff_extended80ToDouble((const unsigned char*)k44100.data()), 44100.0);
    const unsigned char zero[10] = {};
    EXPECT_EQ(aiff_extended80ToDouble(zero), 0.0);
    // The sign bit is set as well, hence -1 and not 1. The bytes not listed are zero.
    const unsigned char inf[10] = {0xff, 0xff, 0x80};
    EXPECT_EQ(aiff_extended80ToDouble(inf), -1.0) << "the largest exponent reads as one";
    // 0x3ffe is one below the bias, and 0x80 sets just the leading mantissa bit: 1.0 * 2^-1.
    const unsigned char half[10] = {0x3f, 0xfe, 0x80};
    EXPECT_EQ(aiff_extended80ToDouble(half), 0.5);
}

TEST_F(SoundFile, DoubleToExtendedBytes) {
    struct Case {
        double v;
        // For -3.0 the first two bytes c0 00 hold the sign and the exponent 1, and the mantissa
        // starts with c0 for 1.5. Zero has no leading one bit, so all its bytes must be zero.
        std::string bytes;
    } cases[] = {
        {44100.0, k44100},
        {0.5, std::string("\x3f\xfe\x80\0\0\0\0\0\0\0", 10)},
        {1.0, std::string("\x3f\xff\x80\0\0\0\0\0\0\0", 10)},
        {-3.0, std::string("\xc0\x00\xc0\0\0\0\0\0\0\0", 10)},
        {0.0, std::string(10, '\0')},
        {INFINITY, std::string("\x7f\xff\x80\0\0\0\0\0\0\0", 10)},
    };
    for (const Case& c : cases) {
        unsigned char out[10];
        // The filler makes any byte that double_to_ieee_80 leaves unwritten show up in the
        // comparison.
        memset(out, 0xee, sizeof out);
        double_to_ieee_80(c.v, out);
        EXPECT_EQ(std::string((const char*)out, 10), c.bytes) << c.v;
    }
    // Every rate a device offers reads back exactly.
    for (double r : {8000.0, 22050.0, 48000.0, 96000.0, 192000.0, 11025.5}) {
        unsigned char out[10];
        double_to_ieee_80(r, out);
        // Exact equality is right here: a double's 53 significant bits fit in the 64-bit mantissa,
        // even for the fractional 11025.5.
        EXPECT_EQ(aiff_extended80ToDouble(out), r);
    }
}

} // namespace
