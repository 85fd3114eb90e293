// Inside the signal layer: the compiled chain and the engine's state.
#pragma once

#include "media/dsp/kel_dsp.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

// Hot loops get an AVX2 copy chosen at load time. The choice runs in an ifunc resolver
// before a sanitizer's runtime is up, and an instrumented resolver crashes there, so
// sanitizer builds keep the one default copy.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define KEL_DSP_CLONES
#else
#define KEL_DSP_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace keldsp {
// One top-level patcher's share of the output: its gain and the peaks of what it sends
// (after the gain). Never freed, so a chain may point at it whatever goes on the main thread.
struct Strip {
    std::atomic<double> gain{1.0};
    std::atomic<double> peak[2]{0.0, 0.0};
};
} // namespace keldsp

// One compiled chain, immutable once published; the audio thread only reads it.
struct _dspchain {
    struct Entry {
        // Copy and Add: a summed inlet's vector takes its first source, then adds the others,
        // each right after its source has run.
        enum Kind : uint8_t { Perform64, Perform32, Copy, Add, ToFloat, ToDouble } kind = Perform64;
        t_object* obj = nullptr;
        t_perfroutine64 f64 = nullptr;
        t_perfroutine f32 = nullptr;
        double** ins = nullptr;
        long nins = 0;
        double** outs = nullptr;
        long nouts = 0;
        long flags = 0;
        void* user = nullptr;
        t_dspint* words = nullptr;
        double* d = nullptr;        // Copy, Add: the summed inlet's vector; conversions: the double side
        float* f = nullptr;
        const double* from = nullptr;   // Copy, Add: the source's vector
        long node = -1;
    };
    double sr = 44100;
    long vs = 64;
    std::vector<Entry> entries;
    std::vector<double> pool;     // the zero vector first, then outlet and summed inlet vectors
    std::vector<float> fpool;
    std::vector<std::vector<double*>> ioptrs;
    std::vector<std::vector<t_dspint>> words;
    std::vector<std::vector<t_signal>> signals;
    std::vector<std::vector<t_signal*>> sigptrs;
    std::vector<t_object*> objects;   // sorted
    static constexpr long kMaxBus = 16;
    long nbus = 2;
    // The output channels. The first output of a channel in chain order writes with "=", the
    // others add, in double precision into bus, which goes to the device after the vector;
    // the one output of a channel that no other output and no strip writes goes straight
    // to the device's float frames of the vector (out, set before each vector; null for
    // none), adding only where several channels share a device channel.
    std::vector<double> bus;
    float* out[kMaxBus] = {};
    bool shared[kMaxBus] = {};
    unsigned writers[kMaxBus] = {};   // compiled: the outputs writing the channel themselves
    bool single[kMaxBus] = {};        // compiled: one output writes the channel and no strip
    bool summed = false;              // compiled: some channel goes through bus
    std::vector<keldsp::Strip*> strips;   // patchers with a gain of their own
    std::vector<double> stripbus;     // per strip, its channels of one vector, mixed into the channels
    std::vector<char> claimed;        // compiled: per strip and channel, some output writes it
    double peakfall = 1.0;            // a held peak's fall over one vector
    bool timed = false;               // audio thread: a block of this chain was timed
    t_dspchain* handle() { return this; }
    const t_dspchain* handle() const { return this; }
    bool contains(t_object* x) const;
};

void engine_record_init(t_class* engine_class);
void engine_record_make(t_dspengine* r);

namespace keldsp {

using Chain = ::_dspchain;
using Entry = Chain::Entry;

struct Engine {
    std::atomic<Chain*> current{nullptr};
    std::atomic<uint64_t> blocks{0};          // blocks the audio thread finished
    std::atomic<bool> thread_active{false};   // a driver's thread runs blocks
    std::atomic<long> state{0};
    std::atomic<double> sr{44100.0};
    std::atomic<double> cpu{0.0};             // the last timed block's compute time over its duration
    std::atomic<long> vs{64};
    // Main thread only.
    std::vector<std::pair<Chain*, uint64_t>> retired;
    t_jpatcher* only = nullptr;
    std::unordered_set<t_object*> leave_out;
    t_qelem* recompile_q = nullptr;
    t_object* object = nullptr;
    std::vector<t_object*> outputs;   // owners of output records, told "dspstate"
    t_symbol* chosen = nullptr;       // the driver asked for; null: the default rule
    const struct Driver* driver = nullptr;
    // Sizes asked for by "iovs" and "sigvs" (0: the device's own); the I/O size audio runs at.
    std::atomic<long> want_iovs{0}, want_sigvs{0}, iovs{0};
    // A device block of another size than iovs (the device's period changed): the audio
    // thread keeps the frames it got and asks the main thread, once, to read the format again.
    std::atomic<long> seen_frames{0};
    t_clock* reformat = nullptr;
    std::atomic<double> cpulimit{0.0};
    std::atomic<bool> timecode{false};
    std::atomic<uint64_t> frames{0};           // frames run since audio started
    t_clock* overlimit = nullptr;              // fires on the main thread
    t_symbol* device = nullptr;                // the device asked for by "setdriver"
    long xrun_base = 0;                        // the device's xruns when audio started
};

// A way of running blocks: a device type, the block-rate thread or offline calls only.
struct Driver {
    const char* name;
    bool (*open)(double* sr, long* vs);   // false when it cannot run here
    void (*start)(void);                  // blocks begin
    void (*stop)(void);                   // returns once no block runs
    bool threaded;
    // Sound devices only (null otherwise): the names the type offers now, the open device's
    // wrapper, and the device the next open takes (null: the type's default).
    void (*scan)(std::vector<t_symbol*>& names) = nullptr;
    t_object* (*wrapper)(void) = nullptr;
    void (*choose)(t_symbol* device) = nullptr;
    // The open device's rate and block size now; its late blocks (xruns) since it opened,
    // safe to ask from the audio thread.
    bool (*format)(double* sr, long* vs) = nullptr;
    long (*xruns)(void) = nullptr;
};

// The strip of an output's top-level patcher, null when the patcher has no mixer owner.
Strip* strip_of_output(t_object* output);
// The mixer classes ("mixerpatcherowner", "mixer_global", "mixer_gaincontrol",
// "mixer_audiometer") and the mixer engine bound to "##mixerengineinstance##".
void mixer_init(t_object* engine);

void register_driver(const Driver* d);
const Driver* find_driver(t_symbol* name);
// JACK when a server answers, else ALSA when a device opens, else NonRealtime; why, when
// given, says why the first choices could not be taken (empty when JACK was).
const Driver* default_driver(std::string* why = nullptr);
// The sound devices registered, then NonRealtime, then offline.
std::vector<const Driver*> all_drivers(void);

Engine& engine();
t_dspheader* header_of(t_object* x);
void mark_class(t_class* c, bool box);
bool is_signal_class(t_class* c);
Chain* compile(t_jpatcher* only, const std::unordered_set<t_object*>& leave_out, double sr, long vs);
void publish(Chain* c);
void reap(bool all);
bool wait_for_block(uint64_t after);
void recompile();
// One block of frames: whole vectors; a device's block (device true) also runs what is left
// of it as a shorter vector, so a period that is no whole number of vectors still sounds.
long run_block(long frames, float* const* out, long nout, bool device);
// Main thread: the clock the blocks are timed by starts (now false, at start-up), or its
// rate is measured (before audio starts).
void measure_ticks(bool now);
// Main thread: reads the running device's rate and block size again and, when they
// changed, rebuilds the chain for them.
void reformat(void);
// The signal vector for an I/O size: the size asked for when it divides it, else the I/O size.
long signal_vector(long iovs);
// The engine record bound to "dsp" (null before z_sysinit) and its upkeep on the main
// thread: drivers and devices, the open device's choices and channels, the chain counts.
t_dspengine* record();
void refresh_record();
void refresh_counts(const Chain* c);
// Audio thread: the block's CPU measure, the limit and the time code.
void after_block(Engine& en, double cpu, long frames, double sr);
// Sends the message to every audio status object of the list bound to "##rigwatch_head##".
void tell_rigwatch(t_symbol* msg);

} // namespace keldsp
