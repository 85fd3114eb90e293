// Sound files for externals and the raw sample format: what is written reads back the
// way callers expect, and damaged files are refused without reading past their data.
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "files/kel_safewrite.h"
#include "media/audio/kel_audio.h"
#include "media/audio/toolkit/kel_audio_toolkit.h"
#include "tests/media/audio/toolkit/audio_env.h"
#include "tests/support/post_capture.h"

using audiotest::call;
using kel::audio::Q09RawAudioFormat;

namespace {

using Bytes = std::vector<unsigned char>;

// Most significant byte first, as AIFF stores its numbers: 18 becomes 00 00 00 12.
void put_be32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
void put_be16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}
// Copies exactly four characters and no terminator, so `t` must have at least four.
void put_tag(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
// Least significant byte first, the order used in RIFF files.
void put_le32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(static_cast<unsigned char>(v >> s));
}
void put_le16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// Replaces any file of that name. The stream closes on return, so the bytes are on disk before a
// test opens the file.
void write_file(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A file that can't be opened yields an empty vector, so tests check the size before they index
// into it.
Bytes read_file(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// A mono 16-bit AIFF of `frames` frames; ssndClaim overrides the sound chunk's size, and
// MARK and INST chunks are added when asked.
Bytes make_aiff(uint32_t frames, bool extras, long ssndClaim = -1, uint32_t held = UINT32_MAX) {
    const int8_t detune = -10;
    Bytes body;
    put_tag(body, "AIFF");
    put_tag(body, "COMM");
    // 18 is the size of the fields that follow: 2 for channels, 4 for frames, 2 for bits and 10
    // for the rate.
    put_be32(body, 18);
    put_be16(body, 1);
    put_be32(body, frames);
    put_be16(body, 16);
    // 44100 as an 80-bit extended number
    const unsigned char rate[10] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
    body.insert(body.end(), rate, rate + 10);
    if (extras) {
        put_tag(body, "MARK");
        // The markers are built apart so that their size is known before it is written: 2 bytes of
        // count and two markers of 10 bytes each, 22 in all. Each marker is an id, a position and
        // a name with its length byte.
        Bytes mk;
        put_be16(mk, 2);
        put_be16(mk, 1);
        put_be32(mk, 7);
        mk.push_back(3);
        mk.insert(mk.end(), {'b', 'e', 'g'});   // length byte + 3 characters: even
        put_be16(mk, 2);
        put_be32(mk, 30);
        mk.push_back(2);
        // The length byte says 2, so the padding zero takes space in the chunk without being part
        // of the name.
        mk.insert(mk.end(), {'e', 'n', 0});       // padded to even
        put_be32(body, static_cast<uint32_t>(mk.size()));
        body.insert(body.end(), mk.begin(), mk.end());
        put_tag(body, "INST");
        put_be32(body, 20);
        // Base note 60, detune, lowest and highest note, then lowest and highest velocity. With
        // the 2-byte gain and two 6-byte loops this fills the 20 bytes claimed.
        body.insert(body.end(), {60, static_cast<unsigned char>(detune), 10, 100, 1, 127});
        put_be16(body, static_cast<uint16_t>(-3));   // gain
        put_be16(body, 1);                           // sustain loop: forward, markers 1 to 2
        put_be16(body, 1);
        put_be16(body, 2);
        // The release loop has mode 0, no looping, and its two markers are zero as well.
        put_be16(body, 0);
        put_be16(body, 0);
        put_be16(body, 0);
    }
    put_tag(body, "SSND");
    // The honest size is the 8 bytes of offset and block size plus 2 bytes for each frame, so 10
    // frames give 28.
    put_be32(body, ssndClaim >= 0 ? static_cast<uint32_t>(ssndClaim) : 8 + frames * 2);
    put_be32(body, 0);
    put_be32(body, 0);
    // `held` caps the samples really written, so a header can claim 2 to the 28th frames while the
    // file stays small. Frame i holds i * 100, so frame 1 reads back as 100 / 32768.
    for (uint32_t i = 0; i < std::min(frames, held); i++) put_be16(body, static_cast<uint16_t>(i * 100));
    Bytes out;
    put_tag(out, "FORM");
    // The size covers the form type and all chunks, but not the 8 bytes of the FORM header itself.
    put_be32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A 16-bit PCM WAV whose data chunk claims dataClaim bytes but holds frames*channels samples.
Bytes make_wav(uint16_t channels, uint32_t frames, long dataClaim = -1) {
    Bytes b;
    put_tag(b, "RIFF");
    const uint32_t data = frames * channels * 2;
    // 36 is the 4 bytes of "WAVE", 24 for the whole fmt chunk and 8 for the data chunk's header.
    // This size stays honest even when dataClaim is not.
    put_le32(b, 36 + data);
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put_le32(b, 16);
    put_le16(b, 1);
    put_le16(b, channels);
    put_le32(b, 44100);
    put_le32(b, 44100 * channels * 2);
    put_le16(b, static_cast<uint16_t>(channels * 2));
    put_le16(b, 16);
    put_tag(b, "data");
    put_le32(b, dataClaim >= 0 ? static_cast<uint32_t>(dataClaim) : data);
    // Each sample's value is its position in the interleaved data, so frame 1 of a stereo file
    // holds 2 and 3.
    for (uint32_t i = 0; i < frames * channels; i++) put_le16(b, static_cast<uint16_t>(i));
    return b;
}

// A WAVE file with one more chunk after its sound: its id, the size it claims, what it holds.
Bytes wav_with_chunk(const char* id, uint32_t claim, const Bytes& held) {
    Bytes b = make_wav(1, 4);
    put_tag(b, id);
    put_le32(b, claim);
    b.insert(b.end(), held.begin(), held.end());
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    // Rewrites the RIFF size, low byte first, to take in the added bytes. What is wrong with the
    // file is then just the claim inside the new chunk.
    for (int i = 0; i < 4; i++) b[4 + static_cast<size_t>(i)] = static_cast<unsigned char>(riff >> (8 * i));
    return b;
}

// A sample chunk's fixed fields with its loop count, and no loops.
Bytes sampler_claiming_loops(uint32_t loops) {
    // Makes 36 bytes: 28 of zeros, the loop count and one more zero field. With 0xffffffff as the
    // count, the chunk announces loops that it does not hold.
    Bytes b(28, 0);
    put_le32(b, loops);
    put_le32(b, 0);
    return b;
}

// The length is clamped to what is there, so a cut longer than the file gives the whole file.
Bytes prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size()))); }

// Owns one jsoundfile object and frees it when it goes out of scope. Don't copy it: both copies
// would free the same object.
struct SoundFile {
    t_object* x;
    SoundFile() : x(static_cast<t_object*>(object_new(gensym("nobox"), gensym("jsoundfile")))) {}
    ~SoundFile() { object_free(x); }
    long open(short path, const std::string& name, int channels = 0, int buffer = 0) {
        return call<long>(x, "open", path, name.c_str(), channels, buffer);
    }
    // The frame count is the number of samples divided by the channels, so samples that don't fill
    // a whole frame are left out. `channels` must not be 0.
    long write(const std::vector<float>& interleaved, int channels, int bits, unsigned char isFloat = 0) {
        return call<long>(x, "writefloats", interleaved.data(), static_cast<unsigned>(interleaved.size() / channels),
                          channels, bits, isFloat);
    }
    std::vector<float> read(unsigned start, unsigned frames, int channels) {
        // Filled with 99, far outside the sample range, so a frame that the object did not write
        // can be told from silence.
        std::vector<float> out(static_cast<size_t>(frames) * channels, 99.0f);
        call<void>(x, "readfloats", out.data(), start, frames, channels);
        return out;
    }
    long get(const char* sel) { return call<long>(x, sel); }
};

// `path` and `dir` are the same scratch folder, as a path id for the object and as text for the
// file helpers.
struct SoundFileTest : ::testing::Test {
    short path = 0;
    std::string dir;
    void SetUp() override { dir = audiotest::scratch("sound", &path); }
};

// A stereo test signal: left a ramp, right its negative half.
std::vector<float> stereo(unsigned frames) {
    std::vector<float> v;
    // The left channel climbs from -0.9 to just under 0.9. The right is half as loud and inverted,
    // so a mono mix is a quarter of the left and does not cancel out.
    for (unsigned f = 0; f < frames; f++) {
        float l = -0.9f + 1.8f * static_cast<float>(f) / static_cast<float>(frames);
        v.push_back(l);
        v.push_back(-0.5f * l);
    }
    return v;
}

TEST_F(SoundFileTest, WrittenFilesReadBackMixedRepeatedAndAtTheirDepth) {
    struct Case {
        const char* name;
        uint32_t tag;
        int bits;          // as asked; 0 means 24
        long wantBits;
        float tolerance;
        unsigned char isFloat;
        long readsFloat;   // what the file holds
    };
    // The integer tolerances are about two steps of the depth: one step is 1/32768 at 16 bits and
    // 1/8388608 at 24. Float files must match exactly, apart from the tiny margin added in the
    // comparison.
    const Case cases[] = {
        {"a16.wav", JSOUNDFILE_WAVE, 16, 16, 1.0f / 16000, 0, 0},
        {"a24.wav", JSOUNDFILE_WAVE, 0, 24, 1.0f / 4000000, 0, 0},
        {"f32.wav", JSOUNDFILE_WAVE, 32, 32, 0.0f, 1, 1},
        // 32-bit WAVE files are floating point whatever the flag: the samples go in as floats.
        {"i32.wav", JSOUNDFILE_WAVE, 32, 32, 0.0f, 0, 1},
        {"a16.aif", JSOUNDFILE_AIFF, 16, 16, 1.0f / 16000, 0, 0},
        {"a24.aif", JSOUNDFILE_AIFF, 0, 24, 1.0f / 4000000, 0, 0},
        {"a16.flac", JSOUNDFILE_FLAC, 16, 16, 1.0f / 16000, 0, 0},
        {"a24.flac", JSOUNDFILE_FLAC, 24, 24, 1.0f / 4000000, 0, 0},
    };
    const unsigned frames = 600;   // more than one of the reader's blocks would hide nothing; keep small
    const std::vector<float> src = stereo(frames);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundFile sf;
        EXPECT_EQ(sf.open(path, c.name), -1);   // nothing there yet: the name is kept for writing
        call<void>(sf.x, "format", c.tag);
        call<void>(sf.x, "sr", 48000.0);
        ASSERT_EQ(sf.write(src, 2, c.bits, c.isFloat), 0);
        // Opens the name again, because the first open found nothing to read; the file exists only
        // since the write.
        ASSERT_EQ(sf.open(path, c.name), 0);
        EXPECT_EQ(static_cast<uint32_t>(sf.get("getformat")), c.tag);
        EXPECT_EQ(sf.get("getchannelcount"), 2);
        EXPECT_EQ(call<long long>(sf.x, "getlength"), frames);
        EXPECT_EQ(sf.get("getbitspersample"), c.wantBits);
        EXPECT_EQ(sf.get("getsr"), 48000);
        EXPECT_EQ(sf.get("getisfloatdata"), c.readsFloat);

        std::vector<float> two = sf.read(0, frames, 2);
        std::vector<float> mono = sf.read(0, frames, 1);
        // Asks for more channels than the file has, starting at frame 10, so index f here lines up
        // with frame 10 + f of the full read.
        std::vector<float> three = sf.read(10, 5, 3);
        float worst = 0;
        for (unsigned f = 0; f < frames; f++) {
            worst = std::max(worst, std::fabs(two[2 * f] - src[2 * f]));
            worst = std::max(worst, std::fabs(two[2 * f + 1] - src[2 * f + 1]));
            // Reading two channels as one gives their average, not the left channel alone.
            EXPECT_NEAR(mono[f], (two[2 * f] + two[2 * f + 1]) / 2, 1e-6) << "frame " << f;
        }
        EXPECT_LE(worst, c.tolerance + 1e-7f);
        // Frames past the end read as silence.
        std::vector<float> tail = sf.read(frames - 2, 4, 2);
        EXPECT_EQ(tail[0], two[2 * (frames - 2)]);
        for (size_t i = 4; i < 8; i++) EXPECT_EQ(tail[i], 0.0f);
        for (float v : sf.read(frames + 10, 4, 2)) EXPECT_EQ(v, 0.0f) << "wholly past the end";
        for (unsigned f = 0; f < 5; f++) {
            EXPECT_EQ(three[3 * f], two[2 * (10 + f)]);
            EXPECT_EQ(three[3 * f + 2], three[3 * f + 1]) << "the last file channel repeats";
        }
        EXPECT_EQ(call<long>(sf.x, "searchmarkers", 1L), 0) << "no markers outside AIFF";
    }
}

TEST_F(SoundFileTest, IntegerSamplesAreClampedBeforeConversion) {
    // 32-bit raw integers show the fixed-point values exactly.
    SoundFile sf;
    sf.open(path, "clamp.raw");
    call<void>(sf.x, "format", static_cast<uint32_t>(JSOUNDFILE_DATA));
    ASSERT_EQ(sf.write({-1.0f, 1.5f, -2.0f, 0.5f, 0.0f}, 1, 32), 0);
    Bytes b = read_file(dir + "/clamp.raw");
    ASSERT_EQ(b.size(), 20u);
    // Reassembles the i-th big-endian integer. `b` is captured by reference, so the same lambda
    // reads the second file once `b` has been replaced.
    auto at = [&](size_t i) {
        return static_cast<int32_t>((uint32_t(b[4 * i]) << 24) | (uint32_t(b[4 * i + 1]) << 16) |
                                    (uint32_t(b[4 * i + 2]) << 8) | b[4 * i + 3]);
    };
    // Full scale is 2147483647 in both directions, so -1.0 does not reach the lowest 32-bit value.
    // The inputs 1.5 and -2.0 end at the same limits.
    EXPECT_EQ(at(0), -2147483647);
    EXPECT_EQ(at(1), 2147483647);
    EXPECT_EQ(at(2), -2147483647);
    // Half of 2147483647 is 1073741823.5, and the fraction is dropped.
    EXPECT_EQ(at(3), 1073741823);
    EXPECT_EQ(at(4), 0);
    // Float data goes out as the float's own bits.
    ASSERT_EQ(sf.write({0.25f}, 1, 32, 1), 0);
    b = read_file(dir + "/clamp.raw");
    // 4 bytes and not 24: the second write replaced the file instead of adding to it.
    ASSERT_EQ(b.size(), 4u);
    EXPECT_EQ(at(0), 0x3e800000);
    // Nothing to write, or an unwritable depth, fails.
    EXPECT_EQ(sf.write({}, 1, 16), -1);
    call<void>(sf.x, "format", static_cast<uint32_t>(JSOUNDFILE_FLAC));
    keltest::PostCapture posts;
    EXPECT_EQ(sf.write({0.1f}, 1, 8), -1);
    EXPECT_TRUE(posts.contains("jsoundfile_writefloats: bogus format specified"));
}

// A write onto a disk that fills up keeps the file that was there and says why in words;
// the next write, with room again, replaces it.
TEST_F(SoundFileTest, AWriteOnAFullDiskKeepsTheOldFile) {
    const std::string file = dir + "/kept.raw";
    const std::string old = "an older recording of that name";
    SoundFile sf;
    sf.open(path, "kept.raw");
    call<void>(sf.x, "format", static_cast<uint32_t>(JSOUNDFILE_DATA));
    // The old file is made after the open and without the object. The unnamed stream closes at the
    // end of this statement, so the text is on disk before the write begins.
    std::ofstream(file, std::ios::binary) << old;
    const std::vector<float> samples(4096, 0.5f);
    {
        keltest::PostCapture posts;
        // The sound needs 8192 bytes, so a failure set at 1000 strikes while the write is under
        // way and not before it starts.
        kelfiles::safe_write_fail_after(1000, ENOSPC);
        EXPECT_EQ(sf.write(samples, 1, 16), -1);
        // Switches the simulated failure off again. It would otherwise still be set for the write
        // below, which has to succeed.
        kelfiles::safe_write_fail_after(-1, 0);
        Bytes b = read_file(file);
        EXPECT_EQ(std::string(b.begin(), b.end()), old) << "the old file is kept whole";
        EXPECT_TRUE(posts.contains("jsoundfile_writefloats: could not write " + file + ": No space left on device"))
            << ::testing::PrintToString(posts.texts());
    }
    ASSERT_EQ(sf.write(samples, 1, 16), 0);
    // 4096 samples of 2 bytes each: the new sound has replaced the old text completely.
    EXPECT_EQ(read_file(file).size(), 2 * samples.size());
}

TEST_F(SoundFileTest, AiffMarkersAndInstrumentAreRead) {
    write_file(dir + "/inst.aif", make_aiff(40, true));
    SoundFile sf;
    ASSERT_EQ(sf.open(path, "inst.aif"), 0);
    EXPECT_EQ(static_cast<uint32_t>(sf.get("getformat")), static_cast<uint32_t>(JSOUNDFILE_AIFF));
    // Markers are looked up by id and answer with their frame, 7 and 30 here. An id that isn't in
    // the file, such as 3, answers 0.
    EXPECT_EQ(call<long>(sf.x, "searchmarkers", 1L), 7);
    EXPECT_EQ(call<long>(sf.x, "searchmarkers", 2L), 30);
    EXPECT_EQ(call<long>(sf.x, "searchmarkers", 3L), 0);
    // The loop points are reported as marker ids, 1 and 2, not as frames; searchmarkers turns them
    // into positions. The negative values check that detune and gain keep their sign.
    const std::pair<const char*, long> values[] = {
        {"getbasepitch", 60},       {"getdetune", -10},         {"getlowpitch", 10},
        {"gethighpitch", 100},      {"getlowvelocity", 1},      {"gethighvelocity", 127},
        {"getgain", -3},            {"getsustainloopmode", 1},  {"getsustainloopstart", 1},
        {"getsustainloopend", 2},   {"getreleaseloopmode", 0},
    };
    for (const auto& [sel, want] : values) EXPECT_EQ(sf.get(sel), want) << sel;
    std::vector<float> s = sf.read(1, 1, 1);
    EXPECT_NEAR(s[0], 100.0 / 32768.0, 1e-6);
    // After closing, nothing is reported.
    call<void>(sf.x, "close");
    EXPECT_EQ(sf.get("getdetune"), 0);
    EXPECT_EQ(call<long>(sf.x, "searchmarkers", 1L), 0);
}

// The FORM chunk's size after chunks were added at the end.
void fix_form(Bytes& b) {
    const uint32_t form = static_cast<uint32_t>(b.size() - 8);
    // Written high byte first, unlike the RIFF size in wav_with_chunk. The 8 bytes of the FORM
    // header are not counted.
    for (int i = 0; i < 4; i++) b[4 + static_cast<size_t>(i)] = static_cast<unsigned char>(form >> (24 - 8 * i));
}

// A sound AIFF whose marker count claims 65,535 markers where its chunk holds two.
Bytes lying_markers() {
    Bytes b = make_aiff(10, true);
    for (size_t i = 0; i + 4 < b.size(); i++)
        if (std::memcmp(&b[i], "MARK", 4) == 0) {
            // The count follows the 4-byte tag and the 4-byte size, hence offset 8. The chunk's
            // own size of 22 stays honest, which is what lets a reader see that the count is too
            // high.
            b[i + 8] = 0xff;
            b[i + 9] = 0xff;
            break;
        }
    return b;
}

// Comments after the sound claiming 65,535 notes where one is held: the toolkit walks
// every claimed note past the file's end and keeps three fields of each.
Bytes lying_notes() {
    Bytes b = make_aiff(10, true);
    put_tag(b, "COMT");
    // 10 bytes: 2 for the count and 8 for the single note, made of a 4-byte time, a 2-byte marker
    // and a 2-byte text length.
    put_be32(b, 10);
    put_be16(b, 0xffff);
    put_be32(b, 0);   // one note: its time, marker and an empty text
    put_be16(b, 0);
    put_be16(b, 0);
    // The comments were added behind a finished file, so without this they would lie outside the
    // FORM chunk.
    fix_form(b);
    return b;
}

// The same comments, where the FORM chunk ends inside their header: the toolkit still
// reads a chunk that starts before the end (found by the fuzz campaign: 20 s a file).
Bytes lying_notes_across_the_end() {
    Bytes b = lying_notes();
    size_t comt = 0;
    for (size_t i = 0; i + 4 < b.size(); i++)
        if (std::memcmp(&b[i], "COMT", 4) == 0) comt = i;
    // Places the end two bytes into the "COMT" tag: the FORM then covers the first comt + 2 bytes
    // of the file, less the 8 of its own header. The comment bytes themselves remain in the file.
    const uint32_t form = static_cast<uint32_t>(comt + 2 - 8);
    for (int i = 0; i < 4; i++) b[4 + static_cast<size_t>(i)] = static_cast<unsigned char>(form >> (24 - 8 * i));
    return b;
}

TEST_F(SoundFileTest, MarkerAndCommentCountsPastTheirChunkAreReadAsWhatTheChunkHolds) {
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    struct Case {
        const char* name;
        Bytes bytes;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"markers", lying_markers(), "NumCuePoints", "2"},
        {"notes", lying_notes(), "NumCueNotes", "1"},
        {"notes across the FORM's end", lying_notes_across_the_end(), "NumCueNotes", "1"},
        {"honest markers", make_aiff(10, true), "NumCuePoints", "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& bytes = c.bytes;
        // The reader is given a function that opens a stream, not a stream. Each stream points
        // straight at the case's bytes without copying them, so those must outlive the reader, as
        // the table does.
        auto reader = kel::audio::createCheckedReader(manager, [&bytes]() -> std::unique_ptr<juce::InputStream> {
            return std::make_unique<juce::MemoryInputStream>(bytes.data(), bytes.size(), false);
        });
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->metadataValues[c.key], c.want);
        // Bounds the whole metadata, not just the count: three fields for each of 65,535 claimed
        // notes would be nearly 200,000 entries.
        EXPECT_LT(reader->metadataValues.size(), 40);
        // The sound itself must come through unharmed, with its 10 frames.
        EXPECT_EQ(reader->lengthInSamples, 10);
    }
}

TEST_F(SoundFileTest, DamagedFilesAreRefusedWithoutReadingPastTheirData) {
    const Bytes lyingMark = lying_markers();
    // A sound AIFF with an instrument chunk after its sound that claims almost 4 GiB.
    Bytes huge_instrument = make_aiff(4, false);
    put_tag(huge_instrument, "INST");
    put_be32(huge_instrument, 0xfffeff00u);
    // 20 zero bytes are all that the chunk really holds, against the size it claims.
    huge_instrument.insert(huge_instrument.end(), 20, 0);
    fix_form(huge_instrument);
    const Bytes lyingNotes = lying_notes();
    struct Case {
        const char* name;
        Bytes bytes;
        long wantOpen;
    };
    // 0 means the file must open and -1 that it must be refused. The cut WAVE file stops inside
    // its fmt fields, and the cut AIFF right after the COMM header, before any of its fields. The
    // small LIST case shows that an extra chunk is no reason to refuse a file.
    const Case cases[] = {
        {"long-data.wav", make_wav(2, 10, 1 << 30), -1},          // claims a gigabyte
        {"long-frames.aif", make_aiff(1u << 28, false, 28, 10), -1},  // frame count far past the data
        {"cut-header.wav", prefix(make_wav(1, 4), 30), -1},
        {"cut-header.aif", prefix(make_aiff(4, false), 20), -1},
        {"garbage.flac", Bytes{'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3}, -1},
        {"empty.wav", Bytes{}, -1},
        {"lying-markers.aif", lyingMark, 0},   // the sound is fine; the markers stop at the chunk's end
        {"lying-notes.aif", lyingNotes, 0},
        // A sample chunk claiming a gigabyte and a half in a small file (the toolkit would take it whole).
        {"huge-sampler.wav", wav_with_chunk("smpl", 0x61015888u, sampler_claiming_loops(0xffffffffu)), -1},
        {"small-list.wav", wav_with_chunk("LIST", 4, Bytes{'I', 'N', 'F', 'O'}), 0},
        {"huge-instrument.aif", huge_instrument, -1},   // an instrument chunk claiming four gigabytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/" + c.name, c.bytes);
        SoundFile sf;
        EXPECT_EQ(sf.open(path, c.name), c.wantOpen);
        // The AIFF files that open were both made with the extra chunks, so their two real markers
        // must still be found at frames 7 and 30 despite the false counts.
        if (c.wantOpen == 0 && std::strstr(c.name, ".aif")) {
            EXPECT_EQ(call<long>(sf.x, "searchmarkers", 1L), 7);
            EXPECT_EQ(call<long>(sf.x, "searchmarkers", 2L), 30);
        } else if (c.wantOpen == 0) {
            EXPECT_EQ(call<long long>(sf.x, "getlength"), 4);
        } else {
            // The 99 that read() puts in its buffer must survive, which shows that the object did
            // not write to it.
            std::vector<float> r = sf.read(0, 4, 1);
            EXPECT_EQ(r[0], 99.0f) << "nothing is read from a refused file";
            EXPECT_EQ(call<long long>(sf.x, "getlength"), 0);
        }
    }
}

TEST_F(SoundFileTest, RawFormatCases) {
    Q09RawAudioFormat raw;
    // The stream keeps its own copy of the bytes and passes to the reader. The length has to be
    // set here, since nothing in raw data states it.
    auto reader_for = [&](const Bytes& b, juce::int64 length) {
        auto* s = new juce::MemoryInputStream(b.data(), b.size(), true);
        std::unique_ptr<juce::AudioFormatReader> r(raw.createReaderFor(s, true));
        r->lengthInSamples = length;
        return r;
    };
    Bytes hundred;
    // Frame i holds 1000 + i, so each value read tells which frame it came from, and no frame can
    // be mistaken for silence.
    for (uint32_t i = 0; i < 100; i++) put_be32(hundred, 1000 + i);

    // A 10-byte file is 2 frames; the opener sets that, the reader starts at 0.
    {
        SoundFile sf;
        write_file(dir + "/ten.raw", Bytes{0, 0, 0, 1, 0, 0, 0, 2, 9, 9});
        ASSERT_EQ(sf.open(path, "ten.raw"), 0);
        EXPECT_EQ(static_cast<uint32_t>(sf.get("getformat")), static_cast<uint32_t>(JSOUNDFILE_DATA));
        EXPECT_EQ(call<long long>(sf.x, "getlength"), 2);
        std::vector<float> v = sf.read(0, 3, 1);
        EXPECT_FLOAT_EQ(v[0], 1.0f / 2147483648.0f);
        EXPECT_FLOAT_EQ(v[1], 2.0f / 2147483648.0f);
        EXPECT_EQ(v[2], 0.0f);
    }
    struct ReadCase {
        juce::int64 start;
        int count;
        int dataFrames;   // how many frames carry data before zeros
    };
    // Starting at 95 of 100 frames leaves 5 with data, and the other 95 asked for must be zeros.
    // Starts at or past the end give zeros throughout.
    const ReadCase reads[] = {{95, 100, 5}, {50, 10, 10}, {0, 100, 100}, {100, 4, 0}, {200, 4, 0}};
    for (const auto& rc : reads) {
        auto r = reader_for(hundred, 100);
        // Filled with -7, so that frames past the end must be set to zero and not merely left
        // alone.
        std::vector<int> out(static_cast<size_t>(rc.count), -7);
        int* chans[1] = {out.data()};
        // The read succeeds even when it lies wholly past the end; the missing frames are silence,
        // not an error.
        ASSERT_TRUE(r->read(chans, 1, rc.start, rc.count, false));
        for (int i = 0; i < rc.count; i++) {
            int want = i < rc.dataFrames ? static_cast<int>(1000 + rc.start + i) : 0;
            ASSERT_EQ(out[static_cast<size_t>(i)], want) << "start " << rc.start << " index " << i;
        }
    }
    EXPECT_EQ(raw.createWriterForFloat(new juce::MemoryOutputStream(), 44100, 1, 0, {}, 0, false), nullptr);
    struct WriteCase {
        int bits;
        bool isFloat;
        Bytes want;   // frame of left 0.5, right -0.25
    };
    // Samples arrive as 32-bit integers with the value in the top bits: 0.5 is 0x40000000 and
    // -0.25 is 0xe0000000. A smaller depth keeps the upper bytes, high byte first, so 16 bits give
    // 40 00 and e0 00.
    const WriteCase writes[] = {
        {8, false, {0x40, 0xe0}},
        {16, false, {0x40, 0x00, 0xe0, 0x00}},
        {24, false, {0x40, 0x00, 0x00, 0xe0, 0x00, 0x00}},
        {32, false, {0x40, 0x00, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00}},
        {32, true, {0x3f, 0x00, 0x00, 0x00, 0xbe, 0x80, 0x00, 0x00}},
    };
    for (const auto& w : writes) {
        juce::MemoryBlock mb;
        auto* os = new juce::MemoryOutputStream(mb, false);
        std::unique_ptr<juce::AudioFormatWriter> wr(raw.createWriterForFloat(os, 44100, 2, w.bits, {}, 0, w.isFloat));
        ASSERT_NE(wr, nullptr);
        int l, r;
        if (w.isFloat) {
            float fl = 0.5f, fr = -0.25f;
            // The writer takes pointers to int even for float data, so the bits of the float are
            // copied over unchanged instead of being converted.
            std::memcpy(&l, &fl, 4);
            std::memcpy(&r, &fr, 4);
        } else {
            l = 0x40000000;
            r = static_cast<int>(0xe0000000u);
        }
        // The channel list ends with a null pointer, which is how the writer knows where it stops.
        const int* chans[3] = {&l, &r, nullptr};
        ASSERT_TRUE(wr->write(chans, 1));
        // Destroying the writer also destroys its stream, and that trims the memory block to the
        // bytes written. Reading the block earlier could include spare space at its end.
        wr.reset();
        Bytes got(static_cast<const unsigned char*>(mb.getData()), static_cast<const unsigned char*>(mb.getData()) + mb.getSize());
        EXPECT_EQ(got, w.want) << w.bits << (w.isFloat ? " float" : "");
    }
    // Data no other format accepts opens as raw when the raw format is tried last.
    juce::AudioFormatManager mgr;
    mgr.registerBasicFormats();
    // Formats are tried in the order they were registered. Raw has to come last, because it
    // accepts data without any header and would claim files that belong to the others. The manager
    // takes ownership of the format.
    mgr.registerFormat(new Q09RawAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> r(
        mgr.createReaderFor(std::make_unique<juce::MemoryInputStream>(hundred.data(), hundred.size(), false)));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getFormatName(), "Q09 Raw file");
}

// The object pointer is really the address of the test's counter. It is handed back as it was
// given, and this function turns it into a long again.
void ended(t_object* counter) { ++*reinterpret_cast<long*>(counter); }

TEST_F(SoundFileTest, PlaybackEndsWithOneCallback) {
    {
        SoundFile sf;
        sf.open(path, "tone.wav");
        call<void>(sf.x, "format", static_cast<uint32_t>(JSOUNDFILE_WAVE));
        call<void>(sf.x, "sr", 44100.0);
        // 4000 interleaved values make 2000 stereo frames, much more than the 256 played before
        // the stop.
        std::vector<float> tone(2 * 2000);
        for (size_t i = 0; i < tone.size(); i++) tone[i] = 0.5f * std::sin(static_cast<float>(i) * 0.05f);
        ASSERT_EQ(sf.write(tone, 2, 16), 0);
    }
    SoundFile sf;
    double rate = 44100;
    // Block size and rate are given before the file is opened for playback.
    call<void>(sf.x, "preparetoplay", 64u, &rate);
    ASSERT_EQ(sf.open(path, "tone.wav", -1, 512), 0);
    long count = 0;
    call<void>(sf.x, "setcallback", reinterpret_cast<t_object*>(&count), &ended);
    double speed = -1;
    call<void>(sf.x, "speed", &speed);   // ignored
    std::vector<double> l(64), r(64);
    double* outs[2] = {l.data(), r.data()};
    call<void>(sf.x, "start");
    double energy = 0;
    // 4 blocks of 64 frames reach frame 256 of 2000, so the position lies strictly between 0 and 1
    // and no end has been reported yet.
    for (int b = 0; b < 4; b++) {
        call<void>(sf.x, "playsamples", 2u, 64u, outs);
        for (double v : l) energy += v * v;
    }
    EXPECT_GT(energy, 0.1) << "the file plays";
    double pos = 0;
    call<void>(sf.x, "getposition", &pos);
    EXPECT_GT(pos, 0.0);
    EXPECT_LT(pos, 1.0);
    EXPECT_EQ(count, 0);
    // The callback is checked after one more block has been asked for following the stop. A
    // further block must not report the end a second time.
    call<void>(sf.x, "stop");
    call<void>(sf.x, "playsamples", 2u, 64u, outs);
    EXPECT_EQ(count, 1);
    call<void>(sf.x, "playsamples", 2u, 64u, outs);
    EXPECT_EQ(count, 1) << "once per start";
    // A block longer than the play buffer never runs past it.
    std::vector<double> big(2000, 5.0);
    double* bigs[2] = {big.data(), big.data()};
    call<void>(sf.x, "playsamples", 2u, 2000u, bigs);
    EXPECT_EQ(big[1999], 0.0);
    // Without playback: silence.
    SoundFile quiet;
    // The object has no file open. The 3s must be overwritten with zeros, or old buffer contents
    // would be heard.
    std::vector<double> q(16, 3.0);
    double* qs[1] = {q.data()};
    call<void>(quiet.x, "playsamples", 1u, 16u, qs);
    for (double v : q) EXPECT_EQ(v, 0.0);
}

} // namespace

#include "files/kel_collective.h"
#include "tests/support/collective_bytes.h"

namespace {

TEST_F(SoundFileTest, FilesInACollectiveAreReadFromMemoryAndNeverWritten) {
    const Bytes wav = make_wav(2, 50);
    const Bytes lying = make_wav(2, 10, 1 << 30);
    // The bytes of "bare" are passed with their length of 8, because a string made from the
    // literal alone would stop at its first zero.
    const std::string coll = keltest::CollectiveBytes()
                                 .add("tone.wav", "WAVE", std::string(wav.begin(), wav.end()))
                                 .add("lying.wav", "WAVE", std::string(lying.begin(), lying.end()))
                                 .add("bare", "DATA", std::string("\0\0\0\x05\0\0\0\x06", 8))
                                 .build();
    write_file(dir + "/sounds.klf", Bytes(coll.begin(), coll.end()));
    t_xpcoll* c = xpcoll_open("sounds.klf", path, keltest::code("kl@c"), 0, 0, nullptr);
    ASSERT_NE(c, nullptr);
    // The collective's volume number takes the place of a folder's path id, so its files are
    // opened by the same call as files on disk.
    short vol = xpcoll_getvol(c);

    SoundFile sf;
    ASSERT_EQ(sf.open(vol, "tone.wav"), 0);
    EXPECT_EQ(static_cast<uint32_t>(sf.get("getformat")), static_cast<uint32_t>(JSOUNDFILE_WAVE));
    EXPECT_EQ(call<long long>(sf.x, "getlength"), 50);
    // Frame 1 of this stereo file holds the samples numbered 2 and 3, scaled by 1/32768.
    std::vector<float> v = sf.read(1, 1, 2);
    EXPECT_FLOAT_EQ(v[0], 2.0f / 32768.0f);
    EXPECT_FLOAT_EQ(v[1], 3.0f / 32768.0f);
    // The format is set first so that the refusal comes from where the file lives and not from a
    // missing format.
    call<void>(sf.x, "format", static_cast<uint32_t>(JSOUNDFILE_WAVE));
    EXPECT_EQ(sf.write({0.1f, 0.2f}, 2, 16), -1) << "a collective's file is never written";

    // A data chunk that claims a gigabyte is refused from memory just as it is from disk.
    EXPECT_EQ(sf.open(vol, "lying.wav"), -1);
    // Bytes no format recognises open as raw data, their length taken from the bytes read.
    ASSERT_EQ(sf.open(vol, "bare"), 0);
    EXPECT_EQ(static_cast<uint32_t>(sf.get("getformat")), static_cast<uint32_t>(JSOUNDFILE_DATA));
    // 8 bytes at 4 for each frame make 2 frames.
    EXPECT_EQ(call<long long>(sf.x, "getlength"), 2);
    EXPECT_NE(sf.open(vol, "absent.wav"), 0);
    xpcoll_free(c);
}

} // namespace
