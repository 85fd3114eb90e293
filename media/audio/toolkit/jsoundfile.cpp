// "jsoundfile": one sound file at a time for code outside the toolkit. Files are outside
// input: headers that promise more data than the file holds are refused, reads are done
// in bounded blocks, and a collective's file is read into memory only up to a limit.
#include "media/audio/kel_audio.h"
#include "media/audio/toolkit/kel_audio_toolkit.h"

#include "files/kel_path.h"
#include "files/kel_safewrite.h"
#include "files/kel_sysfile.h"
#include "kernel/kel.h"
#include "kernel/kel_saturate.h"
#include "media/audio/audio_class.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>

namespace {

using namespace kel::audio;

constexpr long kMaxChannels = 256;            // more than any file or caller needs
constexpr juce::int64 kMaxMemoryFile = 256ll << 20;
constexpr int kReadBlock = 4096;              // frames read per toolkit call

struct Playback {
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<juce::AudioTransportSource> transport;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    juce::AudioBuffer<float> buffer;
    int start = 0;
};

struct Impl {
    juce::File diskFile;
    bool hasDiskFile = false;
    char* fileBytes = nullptr;
    std::unique_ptr<juce::AudioFormatReader> reader;
    std::unique_ptr<Playback> play;
    AiffExtras extras;
};

}  // namespace

struct _jsoundfile {
    t_object ob;
    t_object* cbarg;
    void (*callback)(t_object*);
    Impl* impl;
    long samplerate;
    long blocksize;
    uint32_t format;
    long instrument[13];
    char started;
    char forcefloat;
    char open;
};
typedef struct _jsoundfile t_jsoundfile;

namespace {

t_class* g_class = nullptr;

void sf_close(t_jsoundfile* x) {
    Impl* m = x->impl;
    if (m->play) {
        m->play->resampler.reset();
        m->play->transport.reset();
        m->play->readerSource.reset();
    }
    m->reader.reset();
    m->hasDiskFile = false;
    m->diskFile = juce::File();
    m->play.reset();
    if (m->fileBytes) {
        sysmem_freeptr(m->fileBytes);
        m->fileBytes = nullptr;
    }
    m->extras = AiffExtras{};
}

// Uncompressed formats must hold every frame their header counts, and every reader must
// give sane counts; anything else is refused before a sample is read.
bool reader_is_sound(juce::AudioFormatReader& r, juce::int64 totalBytes, uint32_t tag) {
    if (r.numChannels < 1 || r.numChannels > kMaxChannels) return false;
    if (!(r.sampleRate > 0 && r.sampleRate <= 1.0e6)) return false;
    if (r.lengthInSamples < 0) return false;
    if (tag == JSOUNDFILE_WAVE || tag == JSOUNDFILE_AIFF) {
        if (r.bitsPerSample < 8 || r.bitsPerSample > 64) return false;
        const juce::int64 frameBytes = static_cast<juce::int64>(r.numChannels) * (r.bitsPerSample / 8);
        if (totalBytes >= 0 && r.lengthInSamples > totalBytes / frameBytes) return false;
    }
    return true;
}

}  // namespace

namespace kel::audio {

namespace {

// Two bytes of the file read as other values: the toolkit's reader sees a count that fits.
struct Patch {
    juce::int64 at;
    unsigned char bytes[2];
};

class PatchedStream : public juce::InputStream {
public:
    PatchedStream(std::unique_ptr<juce::InputStream> in, std::vector<Patch> patches)
        : in_(std::move(in)), patches_(std::move(patches)) {}
    juce::int64 getTotalLength() override { return in_->getTotalLength(); }
    bool isExhausted() override { return in_->isExhausted(); }
    juce::int64 getPosition() override { return in_->getPosition(); }
    bool setPosition(juce::int64 pos) override { return in_->setPosition(pos); }
    int read(void* dest, int n) override {
        const juce::int64 from = in_->getPosition();
        const int got = in_->read(dest, n);
        for (const Patch& p : patches_)
            for (int i = 0; i < 2; i++) {
                const juce::int64 at = p.at + i - from;
                if (at >= 0 && at < got) static_cast<unsigned char*>(dest)[at] = p.bytes[i];
            }
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> in_;
    std::vector<Patch> patches_;
};

// A WAVE or AIFF file's chunks other than the sound data must lie inside the file: the
// toolkit's readers allocate such a chunk whole and walk what it claims to hold, so a small
// file claiming a chunk of gigabytes would hold them for minutes or exhaust memory. An AIFF
// marker or comment chunk is walked entry by entry for as many entries as its count
// claims, past the chunk's end: a count larger than the chunk can hold is read as the
// most it can (eight bytes an entry at least). Files of other kinds pass.
bool chunks_fit(juce::InputStream& in, std::vector<Patch>& patches) {
    char head[12];
    if (in.read(head, 12) != 12) return true;
    const bool wave = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp(head, "FORM", 4) == 0 &&
                      (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
    if (!wave && !aiff) return true;
    const char* sound = wave ? "data" : "SSND";
    // The walk stops where the file says its chunks end, as the readers' own walks do.
    uint32_t declared = 0;
    for (int i = 0; i < 4; i++)
        declared |= uint32_t(static_cast<unsigned char>(head[4 + i])) << (wave ? 8 * i : 8 * (3 - i));
    const juce::int64 length = in.getTotalLength();
    const juce::int64 total = std::min<juce::int64>(length, 8 + static_cast<juce::int64>(declared));
    // A chunk that starts before that end is read, as the readers read it, even when its
    // header reaches past the end: it is measured against the bytes the file has.
    while (in.getPosition() < total) {
        char id[4];
        if (in.read(id, 4) != 4) break;
        const uint32_t raw = static_cast<uint32_t>(wave ? in.readInt() : in.readIntBigEndian());
        const juce::int64 size = static_cast<juce::int64>(raw);
        const juce::int64 body = in.getPosition();
        const juce::int64 left = (body > total ? length : total) - body;
        if (std::memcmp(id, sound, 4) == 0) {
            if (size >= left) break;   // the sound data (its length is checked against the file later)
        } else if (size > left) {
            return false;
        }
        if (aiff && (std::memcmp(id, "MARK", 4) == 0 || std::memcmp(id, "COMT", 4) == 0)) {
            const juce::int64 fits = size >= 2 ? (size - 2) / 8 : 0;
            const int count = static_cast<unsigned short>(in.readShortBigEndian());
            if (count > fits)
                patches.push_back({body, {static_cast<unsigned char>(fits >> 8), static_cast<unsigned char>(fits)}});
        }
        if (!in.setPosition(body + size + (size & 1))) break;
    }
    return true;
}

}  // namespace

std::unique_ptr<juce::AudioFormatReader> createCheckedReader(juce::AudioFormatManager& manager,
                                                             const OpenStream& open, const juce::File* named) {
    std::vector<Patch> patches;
    {
        std::unique_ptr<juce::InputStream> head = open();
        if (!head) return nullptr;
        if (!chunks_fit(*head, patches)) return nullptr;
    }
    const auto stream = [&]() -> std::unique_ptr<juce::InputStream> {
        std::unique_ptr<juce::InputStream> in = open();
        if (in && !patches.empty()) return std::make_unique<PatchedStream>(std::move(in), patches);
        return in;
    };
    // A named file goes to the formats that take its name, as the manager does for files.
    for (int i = 0; i < manager.getNumKnownFormats(); i++) {
        juce::AudioFormat* f = manager.getKnownFormat(i);
        if (named && !f->canHandleFile(*named)) continue;
        if (auto in = stream())
            if (juce::AudioFormatReader* r = f->createReaderFor(in.release(), true))
                return std::unique_ptr<juce::AudioFormatReader>(r);
    }
    return nullptr;
}

}  // namespace kel::audio

namespace {

uint32_t tag_for(const juce::String& name) {
    if (name == "FLAC file") return JSOUNDFILE_FLAC;
    if (name == "WAV file") return JSOUNDFILE_WAVE;
    if (name == "AIFF file") return JSOUNDFILE_AIFF;
    if (name == "Q09 Raw file") return JSOUNDFILE_DATA;
    return JSOUNDFILE_OTHER;
}

long sf_open(t_jsoundfile* x, short path, const char* name, int channels, int buffersize) {
    x->open = 0;
    Impl* m = x->impl;
    if (m->play && m->play->transport) m->play->transport->stop();
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    manager.registerFormat(new Q09RawAudioFormat(), false);
    sf_close(x);
    if (!name) return -1;

    juce::int64 totalBytes = -1;
    juce::MemoryBlock probe;   // the bytes the chunk walk reads (disk files: the file itself)
    char full[MAX_PATH_CHARS];
    // A folder on disk gives a real file that can also be written; anything else
    // (a collective) is read whole into memory through the path layer.
    bool onDisk = path_toabsolutesystempath(path, name, full) == 0 && juce::File::isAbsolutePath(full) &&
                  juce::File(full).getParentDirectory().isDirectory();
    if (onDisk) {
        m->diskFile = juce::File(full);
        m->hasDiskFile = true;
        totalBytes = m->diskFile.getSize();
        const juce::File file = m->diskFile;
        m->reader = createCheckedReader(
            manager, [&file]() -> std::unique_ptr<juce::InputStream> {
                auto in = std::make_unique<juce::FileInputStream>(file);
                return in->openedOk() ? std::move(in) : nullptr;
            },
            &file);
    } else {
        t_filehandle* fh = nullptr;
        long err = path_opensysfile(name, path, &fh, PATH_READ_PERM);
        if (err) return err;
        int64_t eof = 0;
        sysfile_geteof_64(fh, &eof);
        if (eof < 0 || eof > kMaxMemoryFile) {
            sysfile_close(fh);
            return -1;
        }
        char* bytes = nullptr;
        err = sysfile_readtoptr(fh, &bytes);
        sysfile_close(fh);
        if (err || !bytes) return err ? err : -1;
        m->fileBytes = bytes;
        totalBytes = eof;
        m->reader = createCheckedReader(manager, [bytes, eof]() -> std::unique_ptr<juce::InputStream> {
            return std::make_unique<juce::MemoryInputStream>(bytes, static_cast<size_t>(eof), false);
        });
    }
    if (!m->reader) return -1;
    x->format = tag_for(m->reader->getFormatName());
    if (x->format == JSOUNDFILE_DATA) m->reader->lengthInSamples = totalBytes > 0 ? totalBytes / 4 : 0;
    if (!reader_is_sound(*m->reader, totalBytes, x->format)) {
        m->reader.reset();
        return -1;
    }

    if (buffersize > 0) {
        auto p = std::make_unique<Playback>();
        p->readerSource = std::make_unique<juce::AudioFormatReaderSource>(m->reader.get(), false);
        p->transport = std::make_unique<juce::AudioTransportSource>();
        // A read-ahead needs a thread to fill it; without one the transport reads directly.
        p->transport->setSource(p->readerSource.get(), 0, nullptr, 0, 2);
        p->resampler = std::make_unique<juce::ResamplingAudioSource>(p->transport.get(), false, 2);
        int ch = channels < 0 ? static_cast<int>(m->reader->numChannels) : juce::jlimit(1, int(kMaxChannels), channels);
        p->buffer.setSize(ch, buffersize);
        p->buffer.clear();
        p->transport->setPosition(0);
        if (x->blocksize > 0) p->resampler->prepareToPlay(static_cast<int>(x->blocksize), static_cast<double>(x->samplerate));
        m->play = std::move(p);
    }

    if (x->format == JSOUNDFILE_AIFF) {
        if (m->fileBytes) readAiffExtras(m->fileBytes, static_cast<size_t>(totalBytes), m->extras);
        else if (m->diskFile.getSize() <= kMaxMemoryFile && m->diskFile.loadFileAsData(probe))
            readAiffExtras(probe.getData(), probe.getSize(), m->extras);
        // The common chunk's frame count must fit in the sound data the file holds.
        const AiffExtras& e = m->extras;
        const uint64_t need = uint64_t(e.frames) * e.channels * ((e.bits + 7u) / 8u);
        if (e.channels > 0 && need > e.soundBytes) {
            m->play.reset();
            m->reader.reset();
            return -1;
        }
        if (m->extras.hasInstrument) {
            const AiffExtras& e = m->extras;
            const long v[13] = {e.sustainMode, e.sustainBegin, e.sustainEnd, e.releaseMode, e.releaseBegin,
                                e.releaseEnd, e.baseNote, e.detune, e.lowNote, e.highNote, e.lowVelocity,
                                e.highVelocity, e.gain};
            std::memcpy(x->instrument, v, sizeof v);
        }
    }
    x->open = 1;
    return 0;
}

void sf_readfloats(t_jsoundfile* x, float* dest, unsigned start, unsigned count, int channels) {
    juce::AudioFormatReader* r = x->impl->reader.get();
    if (!r || !dest || channels < 1 || channels > kMaxChannels) {
        cpost("jsoundfile fail\n");
        return;
    }
    const bool isFloat = r->usesFloatingPointData || x->forcefloat;
    auto sample = [isFloat](int v) {
        if (isFloat) {
            float f;
            std::memcpy(&f, &v, sizeof f);
            return f;
        }
        return static_cast<float>(v * (1.0 / 2147483648.0));
    };
    const bool mix = channels == 1 && r->numChannels >= 2;
    const int readCh = mix ? static_cast<int>(r->numChannels) : channels;
    juce::HeapBlock<int> mem(static_cast<size_t>(readCh) * kReadBlock, true);
    std::vector<int*> ptrs(static_cast<size_t>(readCh));
    for (int c = 0; c < readCh; c++) ptrs[static_cast<size_t>(c)] = mem.get() + static_cast<size_t>(c) * kReadBlock;
    // Frames past the end read as silence, so only the frames the file has are read.
    const juce::int64 have = std::max<juce::int64>(0, r->lengthInSamples - static_cast<juce::int64>(start));
    const unsigned frames = static_cast<unsigned>(std::min<juce::int64>(count, have));
    // Every block goes to a scratch result first: a failed read leaves the destination as it was.
    std::vector<float> out;
    try {
        out.resize(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    } catch (const std::bad_alloc&) {
        cpost("jsoundfile fail\n");
        return;
    }
    for (unsigned done = 0; done < frames;) {
        int n = static_cast<int>(std::min<unsigned>(kReadBlock, frames - done));
        if (!r->read(ptrs.data(), readCh, static_cast<juce::int64>(start) + done, n, true)) {
            cpost("jsoundfile fail\n");
            return;
        }
        for (int f = 0; f < n; f++) {
            size_t at = static_cast<size_t>(done) + static_cast<size_t>(f);
            if (mix) {
                double sum = 0;
                for (int c = 0; c < readCh; c++) sum += sample(ptrs[static_cast<size_t>(c)][f]);
                out[at] = static_cast<float>(sum / readCh);
            } else {
                for (int c = 0; c < channels; c++)
                    out[at * static_cast<size_t>(channels) + static_cast<size_t>(c)] = sample(ptrs[static_cast<size_t>(c)][f]);
            }
        }
        done += static_cast<unsigned>(n);
    }
    // A start past the end reads nothing (and out.data() may be null then).
    if (!out.empty()) std::memcpy(dest, out.data(), out.size() * sizeof(float));
    const size_t want = static_cast<size_t>(channels) * count;
    std::fill(dest + out.size(), dest + want, 0.0f);
}

int to_fixed(float v) {
    if (v > -1.0f) return static_cast<int>(std::min(static_cast<double>(v), 1.0) * 2147483647.0);
    return -2147483647;
}

long sf_writefloats(t_jsoundfile* x, const float* src, unsigned frames, int channels, int bits, unsigned char isFloat) {
    Impl* m = x->impl;
    if (static_cast<unsigned long long>(frames) * 4ull * static_cast<unsigned>(std::max(channels, 0)) == 0 || !src) return -1;
    if (channels > kMaxChannels || !m->hasDiskFile) return -1;
    // The file is made whole in memory and then replaces the old one through the safe
    // writer: deleting it first lost it when the disk was full.
    juce::MemoryBlock made;
    auto stream = std::make_unique<juce::MemoryOutputStream>(made, false);
    if (bits == 0) bits = 24;
    const double rate = x->samplerate > 0 ? static_cast<double>(x->samplerate) : 44100.0;
    const auto nch = static_cast<unsigned>(channels);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::StringPairArray meta;
    switch (x->format) {
    case JSOUNDFILE_AIFF: {
        // The stock AIFF writer has integer samples only: float data is written as integers.
        juce::AiffAudioFormat f;
        writer.reset(f.createWriterFor(stream.get(), rate, nch, bits == 32 ? 24 : bits, meta, 0));
        break;
    }
    case JSOUNDFILE_FLAC: {
        juce::FlacAudioFormat f;
        writer.reset(f.createWriterFor(stream.get(), rate, nch, bits, meta, 0));
        break;
    }
    case JSOUNDFILE_WAVE: {
        juce::WavAudioFormat f;
        writer.reset(f.createWriterFor(stream.get(), rate, nch, bits, meta, 0));
        break;
    }
    default: {
        Q09RawAudioFormat f;
        writer.reset(f.createWriterForFloat(stream.get(), rate, nch, bits, meta, 0, isFloat != 0));
        break;
    }
    }
    if (!writer) {
        error("jsoundfile_writefloats: bogus format specified");
        return -1;
    }
    // A writer of floating-point samples (every 32-bit WAVE writer, whatever the flag) takes
    // the floats' own bits: fixed-point values would be read back as floats.
    const bool writerFloat = writer->isFloatingPoint();
    stream.release();   // the writer owns it now
    std::vector<std::vector<int>> planes;
    try {
        planes.assign(nch, std::vector<int>(frames));
    } catch (const std::bad_alloc&) {
        error("jsoundfile_writefloats: not enough memory for file, try running in 64-bits");
        return -1;
    }
    std::vector<const int*> ptrs(nch + 1, nullptr);
    for (unsigned c = 0; c < nch; c++) {
        for (unsigned f = 0; f < frames; f++) {
            float v = src[static_cast<size_t>(f) * nch + c];
            if (writerFloat) std::memcpy(&planes[c][f], &v, sizeof v);
            else planes[c][f] = to_fixed(v);
        }
        ptrs[c] = planes[c].data();
    }
    bool ok = writer->write(ptrs.data(), static_cast<int>(frames));
    writer.reset();   // completes the header in `made`
    if (!ok) {
        error("jsoundfile_writefloats: not enough memory for file, try running in 64-bits");
        return -1;
    }
    const std::string posix = m->diskFile.getFullPathName().toStdString();
    if (int e = kelfiles::write_file_safely(posix, static_cast<const char*>(made.getData()), made.getSize())) {
        error("jsoundfile_writefloats: could not write %s: %s", posix.c_str(), std::strerror(e));
        return -1;
    }
    return 0;
}

juce::AudioFormatReader* rd(t_jsoundfile* x) { return x->impl->reader.get(); }

void sf_sr(t_jsoundfile* x, double sr) { x->samplerate = kel_saturate<long>(sr); }
// A file's rate may read as anything, infinity included.
long sf_getsr(t_jsoundfile* x) { return rd(x) ? kel_saturate<long>(rd(x)->sampleRate) : 0; }
void sf_format(t_jsoundfile* x, uint32_t tag) { x->format = tag; }
long sf_getformat(t_jsoundfile* x) { return static_cast<long>(x->format); }
long sf_getchannelcount(t_jsoundfile* x) { return rd(x) ? static_cast<long>(rd(x)->numChannels) : 0; }
long long sf_getlength(t_jsoundfile* x) { return rd(x) ? rd(x)->lengthInSamples : 0; }
long sf_getbitspersample(t_jsoundfile* x) { return rd(x) ? static_cast<long>(rd(x)->bitsPerSample) : 0; }
long sf_getisfloatdata(t_jsoundfile* x) { return rd(x) && rd(x)->usesFloatingPointData ? 1 : 0; }

template <int N>
long sf_inst(t_jsoundfile* x) {
    return rd(x) ? x->instrument[N] : 0;
}

long sf_searchmarkers(t_jsoundfile* x, long id) {
    if (!rd(x)) return 0;
    for (const auto& mk : x->impl->extras.markers)
        if (mk.id == id) return static_cast<long>(mk.position);
    return 0;
}

Playback* pb(t_jsoundfile* x) { return x->impl->play.get(); }

void sf_start(t_jsoundfile* x) {
    if (!pb(x)) return;
    pb(x)->transport->setPosition(0);
    pb(x)->transport->start();
    x->started = 1;
}
void sf_stop(t_jsoundfile* x) {
    if (pb(x)) pb(x)->transport->stop();
}
void sf_resume(t_jsoundfile* x) {
    if (pb(x)) pb(x)->transport->start();
}
void sf_loop(t_jsoundfile* x, int on) {
    if (!pb(x)) return;
    pb(x)->transport->setLooping(on != 0);
    pb(x)->readerSource->setLooping(on != 0);
}
void sf_speed(t_jsoundfile* x, double* ratio) {
    if (pb(x) && ratio && *ratio >= 0) pb(x)->resampler->setResamplingRatio(*ratio);
}
void sf_getposition(t_jsoundfile* x, double* out) {
    if (!out) return;
    *out = 0;
    if (!pb(x)) return;
    double len = pb(x)->transport->getLengthInSeconds();
    if (len > 0) *out = pb(x)->transport->getCurrentPosition() / len;
}
void sf_preparetoplay(t_jsoundfile* x, unsigned block, double* rate) {
    if (!rate) return;
    x->blocksize = static_cast<long>(block);
    x->samplerate = kel_saturate<long>(*rate);
    if (pb(x)) pb(x)->resampler->prepareToPlay(static_cast<int>(block), *rate);
}

void sf_playsamples(t_jsoundfile* x, unsigned nch, unsigned frames, double** out) {
    Playback* p = pb(x);
    if (!out) return;
    if (!p) {
        for (unsigned c = 0; c < nch; c++)
            if (out[c]) std::memset(out[c], 0, sizeof(double) * frames);
        return;
    }
    const int len = p->buffer.getNumSamples();
    const int n = static_cast<int>(std::min<unsigned>(frames, static_cast<unsigned>(len)));
    // A block that would run past the play buffer is rendered at its start.
    if (p->start + n > len) p->start = 0;
    juce::AudioSourceChannelInfo info(&p->buffer, p->start, n);
    p->resampler->getNextAudioBlock(info);
    const unsigned have = std::min<unsigned>(nch, static_cast<unsigned>(p->buffer.getNumChannels()));
    for (unsigned c = 0; c < nch; c++) {
        if (!out[c]) continue;
        unsigned f = 0;
        if (c < have) {
            const float* s = p->buffer.getReadPointer(static_cast<int>(c), p->start);
            for (; f < static_cast<unsigned>(n); f++) out[c][f] = s[f];
        }
        for (; f < frames; f++) out[c][f] = 0;
    }
    p->start += n;
    if (p->start >= len) p->start -= len;
    if (!p->transport->isPlaying() && x->started && x->open) {
        x->started = 0;
        if (x->callback) x->callback(x->cbarg);
    }
}

void sf_setcallback(t_jsoundfile* x, t_object* arg, void (*fn)(t_object*)) {
    x->cbarg = arg;
    x->callback = fn;
}

void* sf_new() {
    auto* x = static_cast<t_jsoundfile*>(object_alloc(g_class));
    if (!x) return nullptr;
    x->impl = new Impl();
    x->format = JSOUNDFILE_FLAC;
    return x;
}

void sf_free(t_jsoundfile* x) {
    if (!x->impl) return;
    sf_close(x);
    delete x->impl;
    x->impl = nullptr;
}

}  // namespace

KEL_API void jsoundfile_initclass(void) {
    if (g_class) return;
    t_class* c = class_new("jsoundfile", M(sf_new), M(sf_free), sizeof(t_jsoundfile), nullptr, 0, 0);
    add_cant_methods(c, {
        {"open", M(sf_open)},
        {"close", M(sf_close)},
        {"readfloats", M(sf_readfloats)},
        {"writefloats", M(sf_writefloats)},
        {"sr", M(sf_sr)},
        {"getsr", M(sf_getsr)},
        {"format", M(sf_format)},
        {"getformat", M(sf_getformat)},
        {"getchannelcount", M(sf_getchannelcount)},
        {"getlength", M(sf_getlength)},
        {"getbitspersample", M(sf_getbitspersample)},
        {"getisfloatdata", M(sf_getisfloatdata)},
        {"getsustainloopmode", M(sf_inst<0>)},
        {"getsustainloopstart", M(sf_inst<1>)},
        {"getsustainloopend", M(sf_inst<2>)},
        {"getreleaseloopmode", M(sf_inst<3>)},
        {"getreleaseloopstart", M(sf_inst<4>)},
        {"getreleaseloopend", M(sf_inst<5>)},
        {"getbasepitch", M(sf_inst<6>)},
        {"getdetune", M(sf_inst<7>)},
        {"getlowpitch", M(sf_inst<8>)},
        {"gethighpitch", M(sf_inst<9>)},
        {"getlowvelocity", M(sf_inst<10>)},
        {"gethighvelocity", M(sf_inst<11>)},
        {"getgain", M(sf_inst<12>)},
        {"searchmarkers", M(sf_searchmarkers)},
        {"start", M(sf_start)},
        {"stop", M(sf_stop)},
        {"pause", M(sf_stop)},
        {"resume", M(sf_resume)},
        {"loop", M(sf_loop)},
        {"speed", M(sf_speed)},
        {"getposition", M(sf_getposition)},
        {"preparetoplay", M(sf_preparetoplay)},
        {"playsamples", M(sf_playsamples)},
        {"setcallback", M(sf_setcallback)},
    });
    class_addattr(c, attr_offset_new("forcefloat", gensym("char"), 0, nullptr, nullptr, offsetof(t_jsoundfile, forcefloat)));
    class_register(gensym("nobox"), c);
    g_class = c;
}
