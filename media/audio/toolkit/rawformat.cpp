// The header-less raw format, and the bounded walk over AIFF chunks that the sound-file
// class reads instrument and marker data with.
#include "media/audio/toolkit/kel_audio_toolkit.h"

#include <cstring>
#include <type_traits>

namespace kel::audio {

namespace {
const char* const kRawName = "Q09 Raw file";
}

Q09RawAudioFormat::Q09RawAudioFormat() : juce::AudioFormat(kRawName, juce::StringArray(".data", ".raw")) {}

juce::Array<int> Q09RawAudioFormat::getPossibleSampleRates() {
    return {22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
}

// Lists 32 alone because the reader decodes nothing else; the writer's conversions also cover 8,
// 16 and 24 bits.
juce::Array<int> Q09RawAudioFormat::getPossibleBitDepths() { return {32}; }

// Nothing in the stream is checked, as there is no header to recognise: a non-null stream yields a
// reader, which then owns it.
juce::AudioFormatReader* Q09RawAudioFormat::createReaderFor(juce::InputStream* stream, bool) {
    return stream ? new Q09RawAudioFormatReader(stream) : nullptr;
}

juce::AudioFormatWriter* Q09RawAudioFormat::createWriterFor(juce::OutputStream* stream, double sampleRate,
                                                            unsigned int channels, int bits,
                                                            const juce::StringPairArray& metadata, int quality) {
    return createWriterForFloat(stream, sampleRate, channels, bits, metadata, quality, false);
}

juce::AudioFormatWriter* Q09RawAudioFormat::createWriterForFloat(juce::OutputStream* stream, double sampleRate,
                                                                 unsigned int channels, int bits,
                                                                 const juce::StringPairArray&, int, bool floatData) {
    // On nullptr no writer exists to take the stream over, so it stays with the caller.
    if (!stream || bits <= 0 || channels == 0) return nullptr;
    return new Q09RawAudioFormatWriter(stream, sampleRate, channels, static_cast<unsigned int>(bits), floatData);
}

// With no header to parse, these are starting values. While the length stays 0, a read from the
// start gives silence, so the opener has to set it before samples come through.
Q09RawAudioFormatReader::Q09RawAudioFormatReader(juce::InputStream* stream) : juce::AudioFormatReader(stream, kRawName) {
    sampleRate = 44100;
    bitsPerSample = 32;
    numChannels = 1;
    usesFloatingPointData = false;
    lengthInSamples = 0;
}

bool Q09RawAudioFormatReader::readSamples(int* const* dest, int numDest, int destOffset, juce::int64 start, int count) {
    juce::int64 remaining = lengthInSamples - start;
    // A request that runs past the end is cleared in full first, then cut to what exists. With
    // length 100, start 90 and count 64, all 64 samples are zeroed and 10 are read over them; with
    // start 120, remaining is -20 and count becomes 0.
    if (remaining < count) {
        for (int c = 0; c < numDest; c++)
            if (dest[c]) std::memset(dest[c] + destOffset, 0, sizeof(int) * static_cast<size_t>(count));
        count = static_cast<int>(juce::jmax<juce::int64>(0, remaining));
    }
    if (count < 1) return true;
    if (numDest < 1 || !dest[0]) return true;
    int* out = dest[0] + destOffset;
    // Positions are in 4-byte mono samples with no header to skip: sample 10 is at byte 40.
    if (!input->setPosition(start * 4)) return false;
    int got = input->read(out, count * 4);
    // A failed read may return a negative count, taken here as no data. A partial sample is
    // dropped: 10 bytes make 2 frames, and the clearing below wipes the stray 2 bytes.
    int frames = juce::jmax(0, got) / 4;
    // The stream is big-endian, so samples are swapped in place on little-endian hosts.
    for (int i = 0; i < frames; i++) out[i] = static_cast<int>(juce::ByteOrder::swapIfLittleEndian(static_cast<juce::uint32>(out[i])));
    // A stream shorter than the length the opener set leaves silence, never stale memory.
    if (frames < count) std::memset(out + frames, 0, sizeof(int) * static_cast<size_t>(count - frames));
    return true;
}

Q09RawAudioFormatWriter::Q09RawAudioFormatWriter(juce::OutputStream* stream, double rate, unsigned int channels,
                                                 unsigned int bits, bool floatData)
    : juce::AudioFormatWriter(stream, kRawName, rate, channels, bits) {
    // Float output exists at 32 bits alone. The flag also tells write() how to interpret the
    // caller's sample pointers, so a float request at another depth is handled as integers.
    usesFloatingPointData = floatData && bits == 32;
}

bool Q09RawAudioFormatWriter::write(const int** samples, int numSamples) {
    if (numSamples <= 0) return true;
    // Three stereo frames at 24 bits take 3 * 2 * 24 / 8 = 18 bytes.
    const size_t bytes = static_cast<size_t>(numSamples) * numChannels * bitsPerSample / 8;
    // The block is kept between calls and grows when needed, so it can be larger than this write;
    // bytes, not the block's size, goes to the stream.
    block_.ensureSize(bytes, false);
    auto* out = static_cast<juce::uint8*>(block_.getData());
    const int ch = static_cast<int>(numChannels);
    using namespace juce;
    using Src = AudioData::Pointer<AudioData::Int32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::Const>;
    using SrcF = AudioData::Pointer<AudioData::Float32, AudioData::NativeEndian, AudioData::NonInterleaved, AudioData::Const>;
    // The argument is a null pointer that carries the destination type and is never dereferenced.
    auto convert = [&](auto dstTag) {
        using Dst = std::remove_pointer_t<decltype(dstTag)>;
        for (int c = 0; c < ch; c++) {
            if (!samples[c]) continue;
            // Channel c starts c samples in and steps over ch samples: in 16-bit stereo the second
            // channel lands at bytes 2, 6, 10.
            Dst d(out + static_cast<size_t>(c) * (bitsPerSample / 8), ch);
            // Float samples arrive through the int pointers with their bits unchanged, hence a
            // reinterpretation and not a numeric cast.
            if (usesFloatingPointData) d.convertSamples(SrcF(reinterpret_cast<const float*>(samples[c])), numSamples);
            else d.convertSamples(Src(samples[c]), numSamples);
        }
    };
    switch (bitsPerSample) {
    case 8:
        convert(static_cast<AudioData::Pointer<AudioData::Int8, AudioData::BigEndian, AudioData::Interleaved, AudioData::NonConst>*>(nullptr));
        break;
    case 16:
        convert(static_cast<AudioData::Pointer<AudioData::Int16, AudioData::BigEndian, AudioData::Interleaved, AudioData::NonConst>*>(nullptr));
        break;
    case 24:
        convert(static_cast<AudioData::Pointer<AudioData::Int24, AudioData::BigEndian, AudioData::Interleaved, AudioData::NonConst>*>(nullptr));
        break;
    case 32:
        if (usesFloatingPointData)
            convert(static_cast<AudioData::Pointer<AudioData::Float32, AudioData::BigEndian, AudioData::Interleaved, AudioData::NonConst>*>(nullptr));
        else
            convert(static_cast<AudioData::Pointer<AudioData::Int32, AudioData::BigEndian, AudioData::Interleaved, AudioData::NonConst>*>(nullptr));
        break;
    default:
        break;   // other depths convert nothing
    }
    return output->write(out, bytes);
}

namespace {

// Built byte by byte, so p needs no alignment and the host's byte order doesn't matter.
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
// The result is signed: FF FE gives -2. Callers with unsigned fields cast it back to uint16_t.
int16_t be16(const uint8_t* p) { return static_cast<int16_t>((p[0] << 8) | p[1]); }

}  // namespace

// out is reset before any check, so a false return leaves defaults. True means the form was
// recognised, not that any chunk was found. A repeated COMM overwrites the earlier values, while a
// repeated MARK appends.
bool readAiffExtras(const void* data, size_t size, AiffExtras& out) {
    out = AiffExtras{};
    const auto* b = static_cast<const uint8_t*>(data);
    if (!b || size < 12 || std::memcmp(b, "FORM", 4) != 0) return false;
    if (std::memcmp(b + 8, "AIFF", 4) != 0 && std::memcmp(b + 8, "AIFC", 4) != 0) return false;
    // The form's own size may lie; the data we hold is the bound.
    size_t end = std::min<size_t>(size, 8 + static_cast<size_t>(be32(b + 4)));
    size_t pos = 12;
    // Room for a whole chunk header also guarantees that end - body below can't wrap around.
    while (pos + 8 <= end) {
        const uint8_t* ck = b + pos;
        size_t len = be32(ck + 4);
        size_t body = pos + 8;
        if (len > end - body) len = end - body;   // a chunk running past the data is cut there
        const uint8_t* p = b + body;
        if (std::memcmp(ck, "COMM", 4) == 0 && len >= 8) {
            out.channels = static_cast<uint16_t>(be16(p));
            out.frames = be32(p + 2);
            out.bits = static_cast<uint16_t>(be16(p + 6));
        } else if (std::memcmp(ck, "SSND", 4) == 0 && len >= 8) {
            // The body opens with 8 bytes, the offset first, before the sound data. A length of
            // 1008 with offset 16 leaves 984 bytes; an offset past the data gives 0 instead of
            // wrapping.
            const size_t offset = be32(p);
            out.soundBytes = len - 8 > offset ? len - 8 - offset : 0;
        } else if (std::memcmp(ck, "INST", 4) == 0 && len >= 20) {
            out.hasInstrument = true;
            out.baseNote = static_cast<int8_t>(p[0]);
            out.detune = static_cast<int8_t>(p[1]);
            out.lowNote = static_cast<int8_t>(p[2]);
            out.highNote = static_cast<int8_t>(p[3]);
            out.lowVelocity = static_cast<int8_t>(p[4]);
            out.highVelocity = static_cast<int8_t>(p[5]);
            out.gain = be16(p + 6);
            out.sustainMode = be16(p + 8);
            // Loop ends are marker ids, to be looked up among the MARK entries, not frame
            // positions.
            out.sustainBegin = be16(p + 10);
            out.sustainEnd = be16(p + 12);
            out.releaseMode = be16(p + 14);
            out.releaseBegin = be16(p + 16);
            out.releaseEnd = be16(p + 18);
        } else if (std::memcmp(ck, "MARK", 4) == 0 && len >= 2) {
            out.hasMarkers = true;
            // The count is just a claim; the length checks in the loop end it early when the chunk
            // holds fewer.
            unsigned count = static_cast<uint16_t>(be16(p));
            size_t q = 2;
            for (unsigned i = 0; i < count; i++) {
                if (q + 7 > len) break;   // id, position and the name's length byte
                AiffMarker m{be16(p + q), be32(p + q + 2)};
                size_t name = p[q + 6];
                size_t step = 6 + 1 + name;
                // Names are padded so that a record has even length: a 4-letter name makes 11
                // bytes, stepped as 12.
                if (step & 1) step++;
                // A marker whose name is cut off is dropped, and those already stored stay.
                if (q + step > len) break;
                out.markers.push_back(m);
                q += step;
            }
        }
        // Odd-length chunks are followed by a pad byte that their length doesn't count. Even an
        // empty chunk advances pos by its 8-byte header, so the walk ends.
        pos = body + len + (len & 1);
    }
    return true;
}

}  // namespace kel::audio
