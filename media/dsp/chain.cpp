// Compiling signal chains on the main thread and running them on the audio thread.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "kernel/kel_inout.h"
#include "patcher/patcher_impl.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>

bool _dspchain::contains(t_object* x) const { return std::binary_search(objects.begin(), objects.end(), x); }

namespace keldsp {

Engine& engine() {
    static Engine e;
    return e;
}

namespace {

// Signal classes: whether their instances carry the header after a box record.
std::unordered_map<t_class*, bool>& signal_classes() {
    static std::unordered_map<t_class*, bool> m;
    return m;
}

t_symbol* s_signal() {
    static t_symbol* const s = gensym("signal");
    return s;
}

struct Node {
    t_object* obj;
    long nins;
    std::vector<long> sigout;      // outlet number -> signal outlet index, -1 for others
    long nouts = 0;
    std::vector<std::vector<std::pair<long, long>>> sources;   // per inlet: (node, signal outlet)
    std::vector<short> outconnected;
    long pending = 0;              // unplaced sources, for the topological sort
    std::vector<long> users;
};

// While a chain is compiled: the chain and the object whose "dsp64"/"dsp" runs.
Chain* g_building = nullptr;
long g_node = -1;
std::vector<std::vector<double*>>* g_nodeins = nullptr;
std::vector<std::vector<double*>>* g_nodeouts = nullptr;

void collect(t_jpatcher* p, std::vector<t_jpatcher*>& out) {
    out.push_back(p);
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        for (long i = 0;; ++i) {
            t_jpatcher* sub = jpatcher_subpatcherfrombox_withindex(b, i);
            if (!sub) break;
            collect(sub, out);
            // A box that is a patcher answers itself at every index: only once.
            if (sub == (t_jpatcher*)b->object) break;
        }
}

// Each strip goes into the output channels at its gain (the first with "=" where no output
// writes the channel itself); its peaks fall from the last held value. n frames of a
// vector of c->vs.
void mix_strips(Chain* c, long n) {
    const long vs = c->vs, nbus = c->nbus;
    const double* from = c->stripbus.data();
    for (size_t k = 0; k < c->strips.size(); ++k) {
        Strip* s = c->strips[k];
        const double g = s->gain.load(std::memory_order_relaxed);
        for (long ch = 0; ch < nbus; ++ch, from += vs) {
            double* to = c->bus.data() + ch * vs;
            const bool assign = k == 0 && !c->writers[std::min(ch, Chain::kMaxBus - 1)];
            double peak = 0;
            for (long i = 0; i < n; ++i) {
                const double v = from[i] * g;
                to[i] = assign ? v : to[i] + v;
                peak = std::max(peak, std::fabs(v));
            }
            if (ch < 2) {
                auto& held = s->peak[ch];
                double v = std::max(peak, held.load(std::memory_order_relaxed) * c->peakfall);
                // Below -100 dB the meter shows nothing.
                held.store(v < 1e-5 ? 0.0 : v, std::memory_order_relaxed);
            }
        }
    }
}

// Built twice, for wider vector registers where the processor has them.
KEL_DSP_CLONES void add_into(double* __restrict d, const double* __restrict a, long n) {
    for (long i = 0; i < n; ++i) d[i] += a[i];
}

// One vector of n frames (n <= c->vs; shorter only for the rest of a device's block).
void run_vector(Chain* c, long n) {
    t_dspchain* const chain = c->handle();
    for (const Entry& e : c->entries) switch (e.kind) {
        case Entry::Perform64: e.f64(e.obj, chain, e.ins, e.nins, e.outs, e.nouts, n, e.flags, e.user); break;
        case Entry::Perform32: e.f32(e.words); break;
        case Entry::Copy: std::copy(e.from, e.from + n, e.d); break;
        case Entry::Add: add_into(e.d, e.from, n); break;
        case Entry::ToFloat:
            for (long i = 0; i < n; ++i) e.f[i] = float(e.d[i]);
            break;
        case Entry::ToDouble:
            for (long i = 0; i < n; ++i) e.d[i] = double(e.f[i]);
            break;
        }
    if (!c->strips.empty()) mix_strips(c, n);
}

} // namespace

t_dspheader* header_of(t_object* x) {
    if (!x) return nullptr;
    auto& m = signal_classes();
    auto it = m.find(object_class(x));
    if (it == m.end()) return nullptr;
    char* base = reinterpret_cast<char*>(x);
    return reinterpret_cast<t_dspheader*>(base + (it->second ? offsetof(t_dspbox, d_sig) : offsetof(t_dspobject, d_sig)));
}

void mark_class(t_class* c, bool box) {
    if (c) signal_classes()[c] = box;
}

bool is_signal_class(t_class* c) { return signal_classes().count(c) != 0; }

Chain* compile(t_jpatcher* only, const std::unordered_set<t_object*>& leave_out, double sr, long vs) {
    std::vector<t_jpatcher*> patchers;
    if (only) collect(jpatcher_get_toppatcher(only), patchers);
    else
        for (t_jpatcher* p : kelpatch::toplevel_patchers()) collect(p, patchers);

    std::vector<Node> nodes;
    std::unordered_map<t_object*, long> index;
    for (t_jpatcher* p : patchers)
        for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) {
            t_object* o = jbox_get_object(b);
            t_dspheader* h = header_of(o);
            if (!h || leave_out.count(o) || index.count(o)) continue;
            Node nd{o, h->d_nsigins, {}, 0, {}, {}, 0, {}};
            long nout = outlet_count(o);
            for (long k = 0; k < nout; ++k) {
                void* out = outlet_nth(o, k);
                nd.sigout.push_back(out && outlet_gettype(out) == s_signal() ? nd.nouts++ : -1);
            }
            nd.sources.resize(size_t(nd.nins));
            nd.outconnected.assign(size_t(nd.nouts), 0);
            index[o] = long(nodes.size());
            nodes.push_back(std::move(nd));
        }
    for (t_jpatcher* p : patchers)
        for (t_jpatchline* l = jpatcher_get_firstline(p); l; l = jpatchline_get_nextline(l)) {
            auto a = index.find(jbox_get_object(jpatchline_get_box1(l)));
            auto b = index.find(jbox_get_object(jpatchline_get_box2(l)));
            if (a == index.end() || b == index.end()) continue;
            Node& from = nodes[size_t(a->second)];
            Node& to = nodes[size_t(b->second)];
            long k = jpatchline_get_outletnum(l), i = jpatchline_get_inletnum(l);
            if (k < 0 || k >= long(from.sigout.size()) || from.sigout[size_t(k)] < 0 || i < 0 || i >= to.nins) continue;
            to.sources[size_t(i)].push_back({a->second, from.sigout[size_t(k)]});
            from.outconnected[size_t(from.sigout[size_t(k)])] = 1;
            from.users.push_back(b->second);
            to.pending++;
        }

    // Kahn's sort, ties in patcher and box order.
    std::vector<long> order, ready;
    for (long i = 0; i < long(nodes.size()); ++i)
        if (!nodes[size_t(i)].pending) ready.push_back(i);
    for (size_t r = 0; r < ready.size(); ++r) {
        long i = ready[r];
        order.push_back(i);
        for (long u : nodes[size_t(i)].users)
            if (--nodes[size_t(u)].pending == 0) ready.push_back(u);
    }
    std::vector<char> placed(nodes.size(), 0);
    for (long i : order) placed[size_t(i)] = 1;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!placed[i]) object_error(nodes[i].obj, "signal loop: left out of the audio chain");

    auto* c = new Chain;
    c->sr = sr;
    c->vs = vs;
    // One block of memory: the zero vector, one vector per signal outlet, one per summed inlet.
    size_t vectors = 1, floats = 0;
    for (long i : order) {
        const Node& nd = nodes[size_t(i)];
        vectors += size_t(nd.nouts);
        for (const auto& s : nd.sources)
            if (s.size() > 1) vectors++;
        floats += size_t(nd.nins + nd.nouts);
    }
    c->pool.assign(vectors * size_t(vs), 0.0);
    c->bus.assign(size_t(c->nbus * vs), 0.0);
    c->fpool.assign(floats * size_t(vs), 0.0f);
    double* next = c->pool.data() + vs;
    float* fnext = c->fpool.data();
    const double* zero = c->pool.data();
    std::vector<std::vector<double*>> outbufs(nodes.size()), inbufs(nodes.size());
    for (long i : order) {
        Node& nd = nodes[size_t(i)];
        for (long k = 0; k < nd.nouts; ++k, next += vs) outbufs[size_t(i)].push_back(next);
    }
    // Each inlet's vector. A summed inlet's vector is added to by each source right after it
    // runs, while its output is still in the cache, rather than in passes of its own later.
    struct Feed {
        long outlet;
        double* sum;
    };
    std::vector<std::vector<Feed>> feeds(nodes.size());
    std::vector<std::vector<short>> connected(nodes.size());
    for (long i : order) {
        Node& nd = nodes[size_t(i)];
        for (long in = 0; in < nd.nins; ++in) {
            const auto& src = nd.sources[size_t(in)];
            connected[size_t(i)].push_back(short(src.empty() ? 0 : 1));
            if (src.empty()) {
                inbufs[size_t(i)].push_back(const_cast<double*>(zero));
            } else if (src.size() == 1) {
                inbufs[size_t(i)].push_back(outbufs[size_t(src[0].first)][size_t(src[0].second)]);
            } else {
                double* sum = next;
                next += vs;
                for (auto& s : src) feeds[size_t(s.first)].push_back(Feed{s.second, sum});
                inbufs[size_t(i)].push_back(sum);
            }
        }
        connected[size_t(i)].insert(connected[size_t(i)].end(), nd.outconnected.begin(), nd.outconnected.end());
    }
    // The first source to run copies into the sum; the others add.
    std::unordered_set<double*> begun;

    g_building = c;
    g_nodeins = &inbufs;
    g_nodeouts = &outbufs;
    for (long i : order) {
        Node& nd = nodes[size_t(i)];
        short* const words = connected[size_t(i)].data();
        g_node = i;
        if (auto m64 = reinterpret_cast<t_dsp64method>(zgetfn(nd.obj, gensym("dsp64")))) {
            m64(nd.obj, c->handle(), words, sr, vs, 0);
        } else if (auto m32 = reinterpret_cast<t_dsp32method>(zgetfn(nd.obj, gensym("dsp")))) {
            // The 32-bit path: float copies of the inlets before, of the outlets after.
            auto& sigs = c->signals.emplace_back(size_t(nd.nins + nd.nouts));
            auto& sp = c->sigptrs.emplace_back();
            for (size_t s = 0; s < sigs.size(); ++s, fnext += vs) {
                sigs[s] = t_signal{vs, fnext, float(sr)};
                sp.push_back(&sigs[s]);
            }
            for (long in = 0; in < nd.nins; ++in) {
                Entry e;
                e.kind = Entry::ToFloat;
                e.d = inbufs[size_t(i)][size_t(in)];
                e.f = sigs[size_t(in)].s_vec;
                c->entries.push_back(e);
            }
            m32(nd.obj, sp.data(), words);
            for (long k = 0; k < nd.nouts; ++k) {
                Entry e;
                e.kind = Entry::ToDouble;
                e.d = outbufs[size_t(i)][size_t(k)];
                e.f = sigs[size_t(nd.nins + k)].s_vec;
                c->entries.push_back(e);
            }
        }
        for (const Feed& f : feeds[size_t(i)]) {
            Entry e;
            e.kind = begun.insert(f.sum).second ? Entry::Copy : Entry::Add;
            e.d = f.sum;
            e.from = outbufs[size_t(i)][size_t(f.outlet)];
            c->entries.push_back(e);
        }
        c->objects.push_back(nd.obj);
    }
    g_building = nullptr;
    g_node = -1;
    c->stripbus.assign(c->strips.size() * size_t(c->nbus * vs), 0.0);
    for (long ch = 0; ch < std::min(c->nbus, Chain::kMaxBus); ++ch) {
        c->single[ch] = c->writers[ch] == 1 && c->strips.empty();
        c->summed = c->summed || (!c->single[ch] && (c->writers[ch] || !c->strips.empty()));
    }
    // Held peaks fall 60 dB a second.
    c->peakfall = std::pow(10.0, -3.0 * double(vs) / sr);
    g_nodeins = g_nodeouts = nullptr;
    // Pointer arrays handed to the routines live as long as the chain.
    c->ioptrs.reserve(order.size() * 2);
    for (Entry& e : c->entries)
        if (e.kind == Entry::Perform64) {
            auto& ins = c->ioptrs.emplace_back(inbufs[size_t(e.node)]);
            auto& outs = c->ioptrs.emplace_back(outbufs[size_t(e.node)]);
            e.ins = ins.data();
            e.nins = long(ins.size());
            e.outs = outs.data();
            e.nouts = long(outs.size());
        }
    std::sort(c->objects.begin(), c->objects.end());
    return c;
}

void publish(Chain* c) {
    Engine& en = engine();
    Chain* old = en.current.exchange(c, std::memory_order_acq_rel);
    refresh_counts(c);
    if (old) en.retired.push_back({old, en.blocks.load(std::memory_order_acquire)});
    reap(false);
}

void reap(bool all) {
    Engine& en = engine();
    bool thread = en.thread_active.load(std::memory_order_acquire);
    uint64_t now = en.blocks.load(std::memory_order_acquire);
    auto& r = en.retired;
    for (size_t i = 0; i < r.size();) {
        // A chain swapped out at count N is unused once the audio thread ends block N + 1.
        if (all || !thread || now > r[i].second) {
            delete r[i].first;
            r.erase(r.begin() + long(i));
        } else {
            ++i;
        }
    }
}

bool wait_for_block(uint64_t after) {
    Engine& en = engine();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (en.thread_active.load(std::memory_order_acquire) && en.blocks.load(std::memory_order_acquire) <= after) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void recompile() {
    Engine& en = engine();
    if (!en.state.load(std::memory_order_relaxed)) return;
    publish(compile(en.only, en.leave_out, en.sr.load(std::memory_order_relaxed), en.vs.load(std::memory_order_relaxed)));
}

namespace {

// The blocks' compute time is read from the processor's time-stamp counter: a few cycles,
// where the system clock takes tens of nanoseconds, twice a block. Its rate is measured
// against the steady clock on the main thread.
using steady = std::chrono::steady_clock;
inline uint64_t ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count());
#endif
}
struct TickRate {
    const uint64_t t0 = ticks();
    const steady::time_point s0 = steady::now();
    std::atomic<double> seconds{0};   // one tick, in seconds
};
TickRate& tick_rate() {
    static TickRate r;
    return r;
}

} // namespace

void measure_ticks(bool now) {
    TickRate& r = tick_rate();
    if (!now) return;
    // Over 5 ms at least since the layer started (a wait only right after): better than a
    // part in a million.
    steady::duration d = steady::now() - r.s0;
    while (d < std::chrono::milliseconds(5)) d = steady::now() - r.s0;
    const uint64_t t = ticks();
    if (t > r.t0) r.seconds.store(std::chrono::duration<double>(d).count() / double(t - r.t0), std::memory_order_relaxed);
}

long signal_vector(long iovs) {
    const long sig = engine().want_sigvs.load();
    return sig > 0 && sig <= iovs && iovs % sig == 0 ? sig : iovs;
}

namespace {

constexpr long kMaxBus = Chain::kMaxBus;

// Where the chain's outputs go this block: per logical output its device channel (-1 for
// none, or when nothing writes it) and whether it shares it with another.
struct Routing {
    long n = 0;
    long to[kMaxBus];
    bool shared[kMaxBus];
};

// Silences the device channels no output writes, all of them without a chain, and those
// that several outputs share (they all add there).
Routing route(const Chain* c, const t_dspengine* rec, long frames, float* const* out, long nout) {
    Routing r;
    r.n = c ? std::min<long>(c->nbus, kMaxBus) : 0;
    const bool strips = c && !c->strips.empty();
    for (long ch = 0; ch < r.n; ++ch) {
        const short d = rec && ch < rec->e_nlogical ? std::atomic_ref<short>(rec->e_outmap[ch]).load(std::memory_order_relaxed) : -1;
        r.to[ch] = d >= 0 && d < nout && out[d] && (c->writers[ch] || strips) ? d : -1;
    }
    for (long d = 0; d < nout; ++d) {
        if (!out[d]) continue;
        long writers = 0;
        for (long ch = 0; ch < r.n; ++ch) writers += r.to[ch] == d;
        for (long ch = 0; ch < r.n; ++ch)
            if (r.to[ch] == d) r.shared[ch] = writers > 1;
        if (writers != 1) std::fill(out[d], out[d] + frames, 0.0f);
    }
    return r;
}

// The device's frames of the vector from at, for the outputs that write there themselves.
void aim(Chain* c, const Routing& r, float* const* out, long at) {
    for (long ch = 0; ch < r.n; ++ch) {
        c->out[ch] = r.to[ch] >= 0 ? out[r.to[ch]] + at : nullptr;
        c->shared[ch] = r.to[ch] >= 0 && r.shared[ch];
    }
}

// The channels summed in double precision into the device's frames of the vector.
KEL_DSP_CLONES void deliver(const Chain* c, const Routing& r, float* const* out, long at, long n) {
    for (long ch = 0; ch < r.n; ++ch) {
        if (r.to[ch] < 0 || c->single[ch]) continue;
        float* __restrict o = out[r.to[ch]] + at;
        const double* __restrict b = c->bus.data() + ch * c->vs;
        if (r.shared[ch])
            for (long i = 0; i < n; ++i) o[i] += float(b[i]);
        else
            for (long i = 0; i < n; ++i) o[i] = float(b[i]);
    }
}

} // namespace

long run_block(long frames, float* const* out, long nout, bool device) {
    Engine& en = engine();
    Chain* c = en.current.load(std::memory_order_acquire);
    // One block in sixteen is timed, and the first of each chain: reading the counter twice
    // would be a fair share of a short vector's work.
    const uint64_t block = en.blocks.load(std::memory_order_relaxed);
    const bool timed = c && (!c->timed || (block & 15) == 0);
    const uint64_t began = timed ? ticks() : 0;
    // The logical outputs go to the device channels the engine's map gives.
    const Routing r = route(c, reinterpret_cast<const t_dspengine*>(en.object), frames, out, nout);
    long vectors = 0;
    if (c && frames > 0) {
        const long vs = c->vs;
        long done = 0;
        for (; done + vs <= frames; done += vs, ++vectors) {
            aim(c, r, out, done);
            run_vector(c, vs);
            if (c->summed) deliver(c, r, out, done, vs);
        }
        // A device's period that is no whole number of vectors: the rest as a short vector.
        if (device && done < frames) {
            aim(c, r, out, done);
            run_vector(c, frames - done);
            if (c->summed) deliver(c, r, out, done, frames - done);
            ++vectors;
        }
    }
    if (device && frames > 0 && frames != en.iovs.load(std::memory_order_relaxed) &&
        frames != en.seen_frames.load(std::memory_order_relaxed)) {
        en.seen_frames.store(frames, std::memory_order_relaxed);
        if (en.reformat) clock_delay(en.reformat, 0);
    }
    if (c && frames > 0) {
        double cpu = en.cpu.load(std::memory_order_relaxed);
        if (timed) {
            const uint64_t now = ticks();
            const double took = now > began ? double(now - began) * tick_rate().seconds.load(std::memory_order_relaxed) : 0.0;
            cpu = took * c->sr / double(frames);
            en.cpu.store(cpu, std::memory_order_relaxed);
            c->timed = true;
        }
        after_block(en, cpu, frames, c->sr);
    }
    // Only this thread counts blocks: no read-modify-write needed.
    en.blocks.store(block + 1, std::memory_order_release);
    return vectors;
}

} // namespace keldsp

using namespace keldsp;

KEL_API void dsp_add64(t_dspchain* chain, t_object* x, t_perfroutine64 f, long flags, void* userparam) {
    Chain* c = g_building;
    if (!c || chain != c->handle() || !f || g_node < 0) {
        object_error(x, "dsp_add64: no signal chain is being built");
        return;
    }
    Entry e;
    e.kind = Entry::Perform64;
    e.obj = x;
    e.f64 = f;
    e.flags = flags;
    e.user = userparam;
    e.node = g_node;
    c->entries.push_back(e);
}

KEL_API void dsp_add(t_perfroutine f, int n, ...) {
    Chain* c = g_building;
    if (!c || !f || n < 0) {
        error("dsp_add: no signal chain is being built");
        return;
    }
    auto& w = c->words.emplace_back(size_t(n) + 1);
    w[0] = reinterpret_cast<t_dspint>(f);
    va_list ap;
    va_start(ap, n);
    for (int i = 1; i <= n; ++i) w[size_t(i)] = va_arg(ap, t_dspint);
    va_end(ap);
    Entry e;
    e.kind = Entry::Perform32;
    e.f32 = f;
    e.words = w.data();
    c->entries.push_back(e);
}

KEL_API long kelaudio_offline_run(long frames, float* const* outputs, long noutputs) {
    Engine& en = engine();
    if (!en.state.load(std::memory_order_acquire)) return -1;
    if (en.driver && en.driver->threaded) return -1;
    systhread_markasaudiothread_begin();
    long n = run_block(frames, outputs, outputs ? noutputs : 0, false);
    systhread_markasaudiothread_end();
    if (!en.retired.empty()) reap(false);
    return n;
}

void dsp_perform_io(const float* const*, long, float* const* out, long nout, long frames) {
    systhread_markasaudiothread_begin();
    run_block(frames, out, nout, true);
    systhread_markasaudiothread_end();
}
