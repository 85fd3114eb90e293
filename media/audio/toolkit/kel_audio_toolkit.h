// Toolkit side of Kel's audio: the header-less raw format and the file-format helpers
// shared by the sound-file class.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kel::audio {

// Bare big-endian samples: read as one channel of 32-bit integers (the opener sets the
// length), written interleaved as 8, 16, 24 or 32-bit integers or 32-bit floats.
class Q09RawAudioFormat : public juce::AudioFormat {
public:
    Q09RawAudioFormat();
    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream* stream, double sampleRate, unsigned int channels,
                                             int bits, const juce::StringPairArray& metadata, int quality) override;
    juce::AudioFormatWriter* createWriterForFloat(juce::OutputStream* stream, double sampleRate, unsigned int channels,
                                                  int bits, const juce::StringPairArray& metadata, int quality,
                                                  bool floatData);
    using juce::AudioFormat::createWriterFor;
};

class Q09RawAudioFormatReader : public juce::AudioFormatReader {
public:
    explicit Q09RawAudioFormatReader(juce::InputStream* stream);
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;
};

class Q09RawAudioFormatWriter : public juce::AudioFormatWriter {
public:
    Q09RawAudioFormatWriter(juce::OutputStream* stream, double sampleRate, unsigned int channels, unsigned int bits,
                            bool floatData);
    bool write(const int** samples, int numSamples) override;

private:
    juce::MemoryBlock block_;
};

// What an AIFF file's instrument and marker chunks hold, read with every size checked.
struct AiffMarker {
    int16_t id;
    uint32_t position;
};
struct AiffExtras {
    bool hasInstrument = false;
    int8_t baseNote = 0, detune = 0, lowNote = 0, highNote = 0, lowVelocity = 0, highVelocity = 0;
    int16_t gain = 0;
    int16_t sustainMode = 0, sustainBegin = 0, sustainEnd = 0, releaseMode = 0, releaseBegin = 0, releaseEnd = 0;
    // What the common and sound chunks promise and what the data holds of the samples.
    uint32_t frames = 0;
    uint16_t channels = 0, bits = 0;
    uint64_t soundBytes = 0;
    bool hasMarkers = false;
    std::vector<AiffMarker> markers;
};
// Walks the chunks of an AIFF or AIFF-C file in memory; false when the header is not one.
bool readAiffExtras(const void* data, size_t size, AiffExtras& out);

// A reader for a sound file whose chunks were checked first: nullptr when a WAVE or AIFF
// chunk other than the sound reaches past the file, and an AIFF marker or comment count
// larger than its chunk can hold is read as the most it can hold. `open` gives a fresh
// stream of the file at its start each time; with `named`, only the formats that take
// that file's name are tried.
using OpenStream = std::function<std::unique_ptr<juce::InputStream>()>;
std::unique_ptr<juce::AudioFormatReader> createCheckedReader(juce::AudioFormatManager& manager,
                                                             const OpenStream& open, const juce::File* named = nullptr);

}  // namespace kel::audio
