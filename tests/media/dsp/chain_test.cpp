// The signal layer's chains, run offline on the test's thread: summing, free inlets,
// order, loops, the connected words, cords changed while running, the 32-bit path and
// freeing an object of the running chain.
#include "media/dsp/kel_dsp.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "kernel/kel_obex.h"
#include "sched/kel_itm.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"
#include "tests/patcher/patcher_env.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

namespace {

// The function pointer passes through `void (*)(void)`, the neutral type GCC accepts for such
// casts, so methods of any signature can be handed to the class calls without a cast-function-type
// warning.
template <class To, class From> To M(From f) { return reinterpret_cast<To>(reinterpret_cast<void (*)(void)>(f)); }

// Performs in the order they ran, in a fixed log the audio path may write without allocating.
std::array<long, 256> g_log;
// Counts past the log's end: the 257th entry raises it to 257 but is not stored. SetUp puts it
// back to 0, and stale ids left in g_log are then out of reach of logged().
std::atomic<long> g_logged{0};
// The atomic increment hands out the slot, so two callers could not write the same one.
void log_id(long id) {
    long i = g_logged.fetch_add(1);
    if (i < long(g_log.size())) g_log[size_t(i)] = id;
}
// Copies the filled part of the log, 256 ids at the most, since the counter may stand higher than
// the array is long.
std::vector<long> logged() { return std::vector<long>(g_log.begin(), g_log.begin() + std::min<long>(g_logged, 256)); }

// kdsp_gen VALUE [INLETS]: writes VALUE plus the sum of its signal inlets to its one signal outlet.
// kdsp_probe: two signal inlets, keeps the last vectors and connected words.
struct Node {
    // Must stay the first member: the same pointer is used as Node* and as t_object*.
    t_dspobject ob;
    // Position in the order of creation, counted from 1 over the whole run of the program. Tests
    // therefore compare with node(i)->id and not with fixed numbers.
    long id;
    double value;
    // Goes up by 1 for a "dsp64" and by 100 for a "dsp", so one number tells which of the two
    // methods ran and how often.
    long dsp64_calls;
    // The words of the last compile: signal inlets first, then outlets. A generator with a free
    // inlet and a used outlet holds {0, 1}.
    std::vector<short> connected;
    std::vector<double> seen[2];
};
t_class* s_gen;
t_class* s_probe;
t_class* s_old;
long g_next_id = 0;

// Sums into a local before it writes the sample, so the result would hold even if an outlet's
// vector were also one of the inlets'. With value 1 and one inlet carrying 1 it writes 2.
void gen_perform(t_object* x, t_dspchain*, double** ins, long nins, double** outs, long, long n, long, void*) {
    auto* g = reinterpret_cast<Node*>(x);
    log_id(g->id);
    for (long i = 0; i < n; ++i) {
        double v = g->value;
        for (long k = 0; k < nins; ++k) v += ins[k][i];
        outs[0][i] = v;
    }
}
// Copies no more than the vectors allotted by node_dsp64 can hold, so nothing is allocated here. A
// block shorter than the vector overwrites just the front and leaves the older samples behind it.
void probe_perform(t_object* x, t_dspchain*, double** ins, long nins, double**, long, long n, long, void*) {
    auto* p = reinterpret_cast<Node*>(x);
    log_id(p->id);
    for (long k = 0; k < nins && k < 2; ++k)
        for (long i = 0; i < n && i < long(p->seen[k].size()); ++i) p->seen[k][size_t(i)] = ins[k][i];
}
// Runs at each compile of the chain. It copies the words out of count, sizes the seen vectors for
// the new vector size and fills them with -1: a probe that did not run then shows -1, which can't
// be taken for the zeros of a free inlet.
void node_dsp64(Node* x, t_dspchain* chain, short* count, double, long vs, long) {
    x->dsp64_calls++;
    long words = x->ob.d_sig.d_nsigins + outlet_count(x);
    x->connected.assign(count, count + words);
    for (auto& s : x->seen) s.assign(size_t(vs), -1.0);
    dsp_add64(chain, (t_object*)x, object_classname(x) == gensym("kdsp_probe") ? probe_perform : gen_perform, 0, nullptr);
}
// Serves three classes and tells them apart by the name it was called with. The second argument is
// the number of signal inlets: "kdsp_gen 2" has one, "kdsp_gen 0 3" has three, a probe has two
// whatever its text says. The probe has no outlet.
void* node_new(t_symbol* s, long ac, t_atom* av) {
    bool probe = s == gensym("kdsp_probe");
    t_class* c = probe ? s_probe : s == gensym("kdsp_old") ? s_old : s_gen;
    auto* x = (Node*)object_alloc(c);
    if (!x) return nullptr;
    // object_alloc runs no C++ constructors, so the vectors are built in place here, and node_free
    // has to destroy them by hand.
    new (&x->connected) std::vector<short>();
    new (&x->seen[0]) std::vector<double>();
    new (&x->seen[1]) std::vector<double>();
    x->id = ++g_next_id;
    x->value = ac > 0 ? atom_getfloat(av) : 0;
    x->dsp64_calls = 0;
    z_dsp_setup((t_object*)x, probe ? 2 : ac > 1 ? atom_getlong(av + 1) : 1);
    if (!probe) outlet_new(x, "signal");
    return x;
}
// -1 is no inlet's number, so it stands for "no float has come yet".
long g_float_inlet = -1;
void node_float(Node* x, double) { g_float_inlet = proxy_getinlet((t_object*)x); }
// z_dsp_free comes first: it takes the object out of the signal layer while its vectors still
// exist. The perform routine and node_dsp64 use those vectors.
void node_free(Node* x) {
    z_dsp_free((t_object*)x);
    x->connected.~vector();
    x->seen[0].~vector();
    x->seen[1].~vector();
}

// kdsp_old: the single-precision path, out = 2 x in.
t_dspint* old_perform(t_dspint* w) {
    // w[0] is the routine's own entry in the chain; the four values given to dsp_add follow as
    // w[1] to w[4].
    auto* x = reinterpret_cast<Node*>(w[1]);
    auto* in = reinterpret_cast<float*>(w[2]);
    auto* out = reinterpret_cast<float*>(w[3]);
    long n = long(w[4]);
    if (!x->ob.d_sig.d_disabled)
        for (long i = 0; i < n; ++i) out[i] = 2 * in[i];
    // Steps over the routine and its four arguments to the next entry. The 5 has to change
    // together with the argument count in old_dsp, or the chain would go on from the wrong word.
    // It is returned for a disabled object too.
    return w + 5;
}
// With one signal inlet and one outlet, sp[0] is the input and sp[1] the output. Their samples are
// read as float in old_perform, so a cord from a 64-bit generator has to be converted on its way
// in.
void old_dsp(Node* x, t_signal** sp, short*) {
    x->dsp64_calls += 100;   // counted apart from "dsp64"
    dsp_add(old_perform, 4, (t_dspint)x, (t_dspint)sp[0]->s_vec, (t_dspint)sp[1]->s_vec, (t_dspint)sp[0]->s_n);
}

// kdsp_out: embeds an output record and keeps every "dspstate" it hears.
struct Out {
    // First for the same reason as in Node: the object's address is used as a t_object*.
    t_dspobject ob;
    t_dacimpl rec;
    // Held by pointer, so the struct needs no constructor after object_alloc; out_free deletes it.
    std::vector<long>* states;
};
t_class* s_out;
void* out_new(t_symbol*, long, t_atom*) {
    auto* x = (Out*)object_alloc(s_out);
    if (!x) return nullptr;
    x->states = new std::vector<long>();
    dacimpl_initwithargs(&x->rec, (t_object*)x, 0, nullptr, 1, 0);
    return x;
}
// The record is taken down while states still exists, so a "dspstate" arriving in between would
// have a vector to go to.
void out_free(Out* x) {
    dacimpl_uninitialize(&x->rec);
    delete x->states;
}
// Hands out the address of the record inside the object, so the pointer is good just as long as
// the object lives.
void* out_getdacimpl(Out* x) { return &x->rec; }
void out_dspstate(Out* x, long on) { x->states->push_back(on); }

// Every test's SetUp calls this, but the classes are registered once per process; the flag turns
// later calls into nothing.
void init() {
    static bool done = false;
    if (done) return;
    done = true;
    kptest::init();
    z_sysinit(0);
    t_symbol* box = gensym("box");
    for (const char* name : {"kdsp_gen", "kdsp_probe", "kdsp_old"}) {
        t_class* c = class_new(name, M<method>(node_new), M<method>(node_free), sizeof(Node), nullptr, A_GIMME, 0);
        // kdsp_old gets "dsp" and no "dsp64", the other two the reverse.
        // ASinglePrecisionClassGetsOnlyItsOwnMethod rests on this split.
        if (std::string(name) == "kdsp_old") class_addmethod(c, M<method>(old_dsp), "dsp", A_CANT, 0);
        else class_addmethod(c, M<method>(node_dsp64), "dsp64", A_CANT, 0);
        class_addmethod(c, M<method>(node_float), "float", A_FLOAT, 0);
        class_dspinit(c);
        class_register(box, c);
        (std::string(name) == "kdsp_gen" ? s_gen : std::string(name) == "kdsp_probe" ? s_probe : s_old) = c;
    }
    s_out = class_new("kdsp_out", M<method>(out_new), M<method>(out_free), sizeof(Out), nullptr, A_GIMME, 0);
    dacimpl_initclass(s_out);
    class_addmethod(s_out, M<method>(out_getdacimpl), "getdacimpl", A_CANT, 0);
    class_addmethod(s_out, M<method>(out_dspstate), "dspstate", A_CANT, 0);
    class_dspinit(s_out);
    class_register(box, s_out);
}

// Writes a patcher as JSON. Boxes are numbered from 1 in the order of texts, and a cord is {source
// box, outlet, destination box, inlet} with outlets and inlets from 0: {1, 0, 3, 1} joins the
// first outlet of obj-1 to the second inlet of obj-3. Texts go in unescaped, so they may hold no
// quotes or backslashes.
std::string doc(const std::vector<std::string>& texts, const std::vector<std::array<int, 4>>& cords) {
    std::string s = "{\"patcher\":{\"boxes\":[";
    for (size_t i = 0; i < texts.size(); i++)
        s += std::string(i ? "," : "") + "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"" + texts[i] + "\",\"id\":\"obj-" +
             std::to_string(i + 1) + "\",\"patching_rect\":[10," + std::to_string(10 + 40 * i) + ",80,22]}}";
    s += "],\"lines\":[";
    for (size_t i = 0; i < cords.size(); i++)
        s += std::string(i ? "," : "") + "{\"patchline\":{\"source\":[\"obj-" + std::to_string(cords[i][0]) + "\"," +
             std::to_string(cords[i][1]) + "],\"destination\":[\"obj-" + std::to_string(cords[i][2]) + "\"," +
             std::to_string(cords[i][3]) + "]}}";
    return s + "]}}";
}

// Each test loads a patcher, starts audio and asks for blocks itself: under the "offline" driver a
// block runs inside kelaudio_offline_run, which returns the number of vectors it ran, or -1 when
// audio is off. Results can therefore be read right after the call, without waiting.
class Chain : public ::testing::Test {
protected:
    void SetUp() override {
        init();
        // Driver and format belong to the process, and some tests change them, so they are set
        // again before each one.
        dsp_setdriver(gensym("offline"));
        dsp_setformat(44100, 64);
        g_logged = 0;
    }
    void TearDown() override {
        // Audio stops before the patcher goes, so its objects are freed outside a running chain.
        dsp_stop();
        if (p) object_free(p);
    }
    // A failed ASSERT leaves just this function, not the test that called it.
    void load(const std::vector<std::string>& texts, const std::vector<std::array<int, 4>>& cords) {
        p = kptest::load_string(doc(texts, cords));
        ASSERT_NE(p, nullptr);
    }
    // Takes the 1-based box number of doc and gives null when there is no such box. For a kdsp_out
    // box the caller casts the result to Out*.
    Node* node(int i) {
        t_jbox* b = jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(i)).c_str()));
        return b ? (Node*)jbox_get_object(b) : nullptr;
    }
    t_jpatcher* p = nullptr;
};

TEST_F(Chain, FanInIsSummedAndAFreeInletReadsZeros) {
    load({"kdsp_gen 2", "kdsp_gen 3", "kdsp_probe"}, {{1, 0, 3, 0}, {2, 0, 3, 0}});
    dsp_start(p);
    // 128 frames at a vector size of 64 make 2 vectors.
    ASSERT_EQ(kelaudio_offline_run(128, nullptr, 0), 2);
    Node* pr = node(3);
    EXPECT_EQ(pr->seen[0], std::vector<double>(64, 5.0));
    EXPECT_EQ(pr->seen[1], std::vector<double>(64, 0.0));
    // Two cords enter the first inlet, yet its word is 1: it says connected or not, and doesn't
    // count cords.
    EXPECT_EQ(pr->connected, (std::vector<short>{1, 0}));
    // The sources' outlets are connected; a generator's own free inlet is not.
    EXPECT_EQ(node(1)->connected, (std::vector<short>{0, 1}));
}

// Each source adds into the summed inlet as it runs; a source that feeds two summed inlets
// adds into both; every block starts the sums afresh.
TEST_F(Chain, EverySummedInletHoldsItsSourcesOfThisBlockOnly) {
    // The first inlet gets 1 + 2 + 4 = 7, the second 1 + 4 = 5. Were a sum carried over, the
    // second block would show 14 and 10.
    load({"kdsp_gen 1", "kdsp_gen 2", "kdsp_gen 4", "kdsp_probe"}, {{1, 0, 4, 0}, {2, 0, 4, 0}, {3, 0, 4, 0}, {1, 0, 4, 1}, {3, 0, 4, 1}});
    dsp_start(p);
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(kelaudio_offline_run(64, nullptr, 0), 1);
        EXPECT_EQ(node(4)->seen[0], std::vector<double>(64, 7.0)) << "block " << block;
        EXPECT_EQ(node(4)->seen[1], std::vector<double>(64, 5.0)) << "block " << block;
    }
}

// A device block that is no whole number of vectors (its period changed) is played whole,
// the rest as a short vector; the engine then takes the device's size.
TEST_F(Chain, ADeviceBlockOfAnotherSizeIsPlayedWholeAndTheEngineTakesItsSize) {
    load({"kdsp_gen 0.25", "kdsp_gen 0.5", "kdsp_out"}, {{1, 0, 3, 0}, {2, 0, 3, 1}});
    dsp_start(p);
    ASSERT_EQ(sys_getblksize(), 64);
    // 96 frames are one vector of 64 and a rest of 32. By the second pass the engine stands at 96,
    // so 32 frames are less than a single vector.
    for (long frames : {96L, 32L}) {
        SCOPED_TRACE(frames);
        std::vector<float> ch[2];
        // The buffers start at 9, a value no source gives, so a sample left unwritten would show.
        // 0.25 and 0.5 are exact in float, which allows the comparison by equality.
        for (auto& c : ch) c.assign(size_t(frames), 9.0f);
        float* outs[2] = {ch[0].data(), ch[1].data()};
        dsp_perform_io(nullptr, 0, outs, 2, frames);
        EXPECT_EQ(ch[0], std::vector<float>(size_t(frames), 0.25f));
        EXPECT_EQ(ch[1], std::vector<float>(size_t(frames), 0.5f));
        // The main thread's clock, asked for by the audio thread.
        for (int i = 0; i < 100 && sys_getblksize() != frames; i++) {
            // Runs the scheduler and the queue by hand, as no main loop does it here. The outer
            // loop gives up after 100 rounds of 2 ms.
            double now = 0;
            scheduler_gettime(scheduler_getglobal(), &now);
            scheduler_run(scheduler_getglobal(), now);
            sched_dequeue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(sys_getblksize(), frames) << "the chain is built for the new period";
    }
}

// Two outputs mapped to one device channel add there; a channel none goes to is silent.
TEST_F(Chain, OutputsMappedToOneChannelAddThere) {
    load({"kdsp_gen 0.25", "kdsp_gen 0.5", "kdsp_out"}, {{1, 0, 3, 0}, {2, 0, 3, 1}});
    auto* dsp = (t_object*)gensym("dsp")->s_thing;
    t_atom av[2];
    // Output 2 goes to device channel 1, both counted from 1. Channel 1 then holds 0.25 + 0.5 =
    // 0.75, and channel 2 must be cleared from 9 to 0.
    atom_setlong(av, 2);
    atom_setlong(av + 1, 1);
    object_method_typed(dsp, gensym("outremap"), 2, av, nullptr);
    dsp_start(p);
    std::vector<float> ch[2];
    for (auto& c : ch) c.assign(64, 9.0f);
    float* outs[2] = {ch[0].data(), ch[1].data()};
    kelaudio_offline_run(64, outs, 2);
    // The mapping lives in the shared dsp object and outlasts the patcher, so it is put back
    // before the checks.
    atom_setlong(av, 2);
    atom_setlong(av + 1, 2);
    object_method_typed(dsp, gensym("outremap"), 2, av, nullptr);
    EXPECT_EQ(ch[0], std::vector<float>(64, 0.75f));
    EXPECT_EQ(ch[1], std::vector<float>(64, 0.0f));
}

TEST_F(Chain, SourcesRunBeforeTheirUsersWhateverTheBoxOrder) {
    // Boxes made last-first: probe <- gen(+1 from its inlet) <- gen 1.
    load({"kdsp_probe", "kdsp_gen 1 1", "kdsp_gen 1"}, {{3, 0, 2, 0}, {2, 0, 1, 0}});
    dsp_start(p);
    ASSERT_EQ(kelaudio_offline_run(64, nullptr, 0), 1);
    // The ids rise in box order, so this log runs against the order of creation: it follows the
    // cords.
    EXPECT_EQ(logged(), (std::vector<long>{node(3)->id, node(2)->id, node(1)->id}));
    EXPECT_EQ(node(1)->seen[0], std::vector<double>(64, 2.0));
}

TEST_F(Chain, ALoopPostsAnErrorAndLeavesItsObjectsOut) {
    // Set up before dsp_start, since the error is posted while the chain is compiled.
    kptest::Capture cap;
    load({"kdsp_gen 1 1", "kdsp_gen 1 1", "kdsp_gen 7", "kdsp_probe"}, {{1, 0, 2, 0}, {2, 0, 1, 0}, {3, 0, 4, 0}});
    dsp_start(p);
    EXPECT_TRUE(cap.has("signal loop")) << cap.all();
    ASSERT_EQ(kelaudio_offline_run(64, nullptr, 0), 1);
    // The two looped generators are missing from the log, while the pair beside them runs as
    // usual.
    EXPECT_EQ(logged(), (std::vector<long>{node(3)->id, node(4)->id}));
    EXPECT_EQ(node(4)->seen[0], std::vector<double>(64, 7.0));
    EXPECT_EQ(sys_getdspobjdspstate((t_object*)node(1)), 0);
    EXPECT_EQ(sys_getdspobjdspstate((t_object*)node(3)), 1);
}

TEST_F(Chain, ObjectStateFollowsTheRunningChain) {
    load({"kdsp_gen 1", "kdsp_probe"}, {{1, 0, 2, 0}});
    t_object* g = (t_object*)node(1);
    EXPECT_EQ(sys_getdspobjdspstate(g), 0);
    EXPECT_EQ(sys_getdspstate(), 0);
    // With audio off no vector runs, and -1 keeps that apart from a count of 0.
    EXPECT_EQ(kelaudio_offline_run(64, nullptr, 0), -1);
    dsp_start(p);
    EXPECT_EQ(sys_getdspstate(), 1);
    EXPECT_EQ(sys_getdspobjdspstate(g), 1);
    dsp_stop();
    EXPECT_EQ(sys_getdspobjdspstate(g), 0);
    EXPECT_EQ(sys_getdspstate(), 0);
}

TEST_F(Chain, ACordAddedWhileRunningRecompilesOnce) {
    load({"kdsp_gen 4", "kdsp_gen 5", "kdsp_probe"}, {});
    dsp_start(p);
    kelaudio_offline_run(64, nullptr, 0);
    Node* pr = node(3);
    EXPECT_EQ(pr->seen[0], std::vector<double>(64, 0.0));
    EXPECT_EQ(pr->dsp64_calls, 1);
    t_atom av[4];
    for (int src : {1, 2}) {
        // The arguments are source box, outlet, destination box and inlet, the same order as a
        // cord in doc.
        atom_setobj(av, jpatcher_getboxfromid(p, gensym(("obj-" + std::to_string(src)).c_str())));
        atom_setlong(av + 1, 0);
        atom_setobj(av + 2, jpatcher_getboxfromid(p, gensym("obj-3")));
        atom_setlong(av + 3, 0);
        ASSERT_EQ(jpatcher_connect(p, nullptr, 4, av), 0);
    }
    // Nothing changes until the queue runs; then one compile takes both cords.
    EXPECT_EQ(pr->dsp64_calls, 1);
    // More passes than one compile should need: a second compile waiting in the queue would raise
    // the count to 3.
    for (int i = 0; i < 3; i++) sched_dequeue();
    EXPECT_EQ(pr->dsp64_calls, 2);
    kelaudio_offline_run(64, nullptr, 0);
    EXPECT_EQ(pr->seen[0], std::vector<double>(64, 9.0));
    EXPECT_EQ(pr->connected, (std::vector<short>{1, 0}));
}

TEST_F(Chain, ASinglePrecisionClassGetsOnlyItsOwnMethod) {
    load({"kdsp_gen 1.5", "kdsp_old", "kdsp_probe"}, {{1, 0, 2, 0}, {2, 0, 3, 1}});
    dsp_start(p);
    ASSERT_EQ(kelaudio_offline_run(64, nullptr, 0), 1);
    // Exactly 100 means one "dsp" and no "dsp64"; both together would give 101.
    EXPECT_EQ(node(2)->dsp64_calls, 100);
    EXPECT_EQ(node(3)->seen[1], std::vector<double>(64, 3.0));
    // Its disabled word silences its routine; the layer still runs it.
    node(2)->ob.d_sig.d_disabled = 1;
    // Wiped so that the 3.0 below must come from this block: the probe ran and copied the outlet's
    // vector again.
    for (auto& v : node(3)->seen[1]) v = -1;
    kelaudio_offline_run(64, nullptr, 0);
    EXPECT_EQ(node(3)->seen[1], std::vector<double>(64, 3.0));   // the outlet keeps its last vector
}

TEST_F(Chain, FreeingARunningObjectTakesItOutFirst) {
    load({"kdsp_gen 2", "kdsp_gen 3", "kdsp_probe"}, {{1, 0, 3, 0}, {2, 0, 3, 0}});
    dsp_start(p);
    kelaudio_offline_run(64, nullptr, 0);
    // The queue is not run between this and the next block, so the object has to leave the chain
    // within object_free itself. The sum falls from 5 to 2, and audio stays on.
    object_free(jpatcher_getboxfromid(p, gensym("obj-2")));
    g_logged = 0;
    ASSERT_EQ(kelaudio_offline_run(64, nullptr, 0), 1);
    EXPECT_EQ(logged(), (std::vector<long>{node(1)->id, node(3)->id}));
    EXPECT_EQ(node(3)->seen[0], std::vector<double>(64, 2.0));
}

TEST_F(Chain, TheEngineIsBoundToDspAndAnswersItsMessages) {
    auto* dsp = (t_object*)gensym("dsp")->s_thing;
    ASSERT_NE(dsp, nullptr);
    // Differs from the 44100 of SetUp, so the answers below can't be left over from it. No patcher
    // is loaded: the engine starts and stops with p still null.
    dsp_setformat(48000, 64);
    double sr = 0;
    // The answer comes back through the pointer as a double, whereas sys_getsr returns a float.
    object_method(dsp, gensym("getsr"), &sr);
    EXPECT_EQ(sr, 48000.0);
    EXPECT_EQ(sys_getsr(), 48000.0f);
    // A transport takes its sample rate from the engine.
    EXPECT_EQ(itm_getsr(itm_getglobal()), 48000.0);
    EXPECT_EQ(sys_getblksize(), 64);
    object_method_typed(dsp, gensym("start"), 0, nullptr, nullptr);
    EXPECT_EQ(sys_getdspstate(), 1);
    kptest::Capture cap;
    object_method_typed(dsp, gensym("status"), 0, nullptr, nullptr);
    EXPECT_TRUE(cap.has("audio on, driver offline, sample rate 48000, vector size 64")) << cap.all();
    object_method_typed(dsp, gensym("stop"), 0, nullptr, nullptr);
    EXPECT_EQ(sys_getdspstate(), 0);
}

TEST_F(Chain, ANumberAtALaterSignalInletNamesThatInlet) {
    load({"kdsp_gen 0 3"}, {});
    // The proxies stand in inlet order, and a float there arrives as "float" naming its inlet.
    EXPECT_EQ(inlet_count(node(1)), 3);
    // The last inlet first: each expected number differs from what g_float_inlet held before, so a
    // float that never arrived would be noticed.
    for (long i : {2L, 1L}) {
        t_atom a;
        atom_setfloat(&a, 0.5);
        ASSERT_NE(inlet_nth(node(1), i), nullptr);
        typedmess((t_object*)inlet_nth(node(1), i), gensym("float"), 1, &a);
        EXPECT_EQ(g_float_inlet, i);
    }
}

TEST_F(Chain, AnOutputAddsItsInletsIntoTheChannelsAndHearsTheState) {
    // Two sources into the left channel, one into the right; nothing into a third channel.
    load({"kdsp_gen 0.25", "kdsp_gen 0.5", "kdsp_gen -1", "kdsp_out"}, {{1, 0, 4, 0}, {2, 0, 4, 0}, {3, 0, 4, 1}});
    // node() casts to Node*, but box 4 is a kdsp_out, so the pointer is cast again to its real
    // type.
    Out* o = (Out*)node(4);
    std::vector<float> ch[3];
    for (auto& c : ch) c.assign(128, 9.0f);
    float* outs[3] = {ch[0].data(), ch[1].data(), ch[2].data()};
    // "start" through the output's own message.
    typedmess((t_object*)o, gensym("startwindow"), 0, nullptr);
    EXPECT_EQ(*o->states, (std::vector<long>{1}));
    ASSERT_EQ(kelaudio_offline_run(128, outs, 3), 2);
    // 0.25 + 0.5 in the left channel. The third channel has no source, and its 9s must still be
    // replaced by zeros.
    EXPECT_EQ(ch[0], std::vector<float>(128, 0.75f));
    EXPECT_EQ(ch[1], std::vector<float>(128, -1.0f));
    EXPECT_EQ(ch[2], std::vector<float>(128, 0.0f));
    typedmess((t_object*)o, gensym("stop"), 0, nullptr);
    EXPECT_EQ(*o->states, (std::vector<long>{1, 0}));
    EXPECT_EQ(sys_getdspstate(), 0);
}

TEST_F(Chain, NonRealtimeKeepsTheBlockRateWithoutADevice) {
    load({"kdsp_gen 1", "kdsp_probe"}, {{1, 0, 2, 0}});
    ASSERT_EQ(dsp_setdriver(gensym("NonRealtime")), 0);
    // A refused name leaves the driver as it was, which dsp_getdriver confirms below.
    EXPECT_EQ(dsp_setdriver(gensym("nosuchdriver")), -1);
    dsp_setformat(8000, 64);   // 125 blocks a second
    auto t0 = std::chrono::steady_clock::now();
    dsp_start(p);
    EXPECT_EQ(dsp_getdriver(), gensym("NonRealtime"));
    EXPECT_EQ(kelaudio_offline_run(64, nullptr, 0), -1) << "the driver's thread runs the blocks";
    // Wait on the probe's count of blocks; then its pace against the clock.
    long n = 0;
    // 50 entries are 25 blocks, about 0.2 s at this rate and well short of the log's 256. The 5
    // seconds bound the wait if the driver never runs.
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5) && (n = logged().size()) < 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Stops the driver's thread before the probe's vector is read further down.
    dsp_stop();
    ASSERT_GE(n, 50);
    // Each block logs the generator and the probe: at most a block early, and not far behind.
    EXPECT_LE(double(n) / 2, seconds * 125 + 1);
    // After 0.2 s the bounds allow from 12.5 to 26 blocks. The lower one is loose, so that a busy
    // machine doesn't fail the test.
    EXPECT_GE(double(n) / 2, seconds * 125 * 0.5);
    EXPECT_EQ(node(2)->seen[0], std::vector<double>(64, 1.0));
    dsp_setdriver(gensym("offline"));
}

} // namespace

// A patcher's mixer owner names its share of the output: the gain control made for that
// name scales only that patcher's outputs, and the meter reads the peaks after the gain.
class Mixer : public Chain {
protected:
    // The mixer's objects go first and the second patcher next; the base then stops audio and
    // frees p.
    void TearDown() override {
        for (t_object* o : made) object_free(o);
        if (other) object_free(other);
        Chain::TearDown();
    }
    // The fixture owns what this makes and frees it in TearDown, so a test must not free it. On
    // failure the check reports it and null is returned.
    t_object* make(const char* cls, long ac = 0, t_atom* av = nullptr) {
        // Made as the toolbar's meter makes them.
        auto* o = ac ? (t_object*)object_new_typed(gensym("nobox"), gensym(cls), ac, av)
                     : (t_object*)object_new(gensym("nobox"), gensym(cls));
        if (o) made.push_back(o);
        EXPECT_EQ(o ? object_classname(o) : nullptr, gensym(cls));
        return o;
    }
    // What the toolbar's meter makes for the patcher: (gain control, meter).
    std::pair<t_object*, t_object*> controls(t_jpatcher* top) {
        // The owner is made from the queue, not within the call, so the queue is run before the
        // lookup.
        object_method(top, gensym("makemixerpatcherowner"));
        for (int i = 0; i < 5; i++) sched_dequeue();
        t_object* owner = nullptr;
        object_obex_lookup(top, gensym("##mixerpatcherowner##"), &owner);
        if (!owner) return {nullptr, nullptr};
        t_symbol* n = object_attr_getsym(owner, gensym("uniquename"));
        t_atom av[5];
        // An owner called "u" gets a gain control called "u.OutputGain". mixer_global is given
        // both names and so ties the two together; the meter takes the first three of the same
        // atoms.
        atom_setsym(av, gensym((std::string(n->s_name) + ".OutputGain").c_str()));
        t_object* gain = make("mixer_gaincontrol", 1, av);
        atom_setsym(av, n);
        atom_setsym(av + 1, gensym("audiooutput"));
        atom_setsym(av + 2, gensym("Output"));
        atom_setsym(av + 3, gensym("gaincontrol"));
        atom_setsym(av + 4, gensym((std::string(n->s_name) + ".OutputGain").c_str()));
        object_method_typed(make("mixer_global"), gensym("patcher"), 5, av, nullptr);
        t_object* meter = make("mixer_audiometer");
        object_method_typed(meter, gensym("patcher"), 3, av, nullptr);
        return {gain, meter};
    }
    // One level in decibels for each channel, or nothing for a meter without a patcher. The
    // attribute call allocates the atoms because av comes in null, and they are freed here.
    std::vector<double> peaks(t_object* meter) {
        long ac = 0;
        t_atom* av = nullptr;
        object_attr_getvalueof(meter, gensym("peakvalue"), &ac, &av);
        std::vector<double> v;
        for (long i = 0; i < ac; ++i) v.push_back(atom_getfloat(av + i));
        if (av) sysmem_freeptr(av);
        return v;
    }
    std::vector<t_object*> made;
    t_jpatcher* other = nullptr;
};

TEST_F(Mixer, TheGainScalesItsPatchersOutputAndTheMeterReadsThePeaksInDecibels) {
    load({"kdsp_gen 0.8", "kdsp_gen -0.4", "kdsp_out"}, {{1, 0, 3, 0}, {2, 0, 3, 1}});
    // A second patcher with no owner of its own adds 0.1 to the left channel at full level.
    other = kptest::load_string(doc({"kdsp_gen 0.1", "kdsp_out"}, {{1, 0, 2, 0}}));
    ASSERT_NE(other, nullptr);
    kptest::Capture cap;
    auto [gain, meter] = controls(p);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(cap.all(), "") << "the mixer takes the toolbar's messages";
    EXPECT_EQ(object_attr_getfloat(gain, gensym("gain")), 1.0);
    std::vector<float> ch[2], second[2];
    for (auto& c : ch) c.assign(64, 9.0f);
    for (auto& c : second) c.assign(44096, 9.0f);
    float* outs[2] = {ch[0].data(), ch[1].data()};
    float* long_outs[2] = {second[0].data(), second[1].data()};
    typedmess((t_object*)node(3), gensym("start"), 0, nullptr);
    ASSERT_EQ(kelaudio_offline_run(64, outs, 2), 1);
    // The left channel has both patchers, 0.8 + 0.1. The sum is made in double and rounded once,
    // as the comparison is exact.
    EXPECT_EQ(ch[0], std::vector<float>(64, float(0.8 + 0.1)));
    EXPECT_EQ(ch[1], std::vector<float>(64, -0.4f));
    auto db = peaks(meter);
    ASSERT_EQ(db.size(), 2u);
    EXPECT_NEAR(db[0], 20 * std::log10(0.8), 1e-9) << "the patcher's own output, not the other's";
    // The source is -0.4 and the level is that of 0.4: the peak goes by magnitude.
    EXPECT_NEAR(db[1], 20 * std::log10(0.4), 1e-9);
    // Halved: once the held peak fell below it, the meter shows the new level.
    object_attr_setfloat(gain, gensym("gain"), 0.5);
    // 689 vectors of 64 are 44096 frames, just under a second. The held peak has to fall by some 6
    // dB, from -1.9 to -8.0, so it has long reached the new level.
    ASSERT_EQ(kelaudio_offline_run(44096, long_outs, 2), 689);
    // The gain touches just its own patcher: 0.8 x 0.5 = 0.4, plus the other's 0.1 unscaled.
    EXPECT_EQ(second[0], std::vector<float>(44096, float(0.4 + 0.1)));
    EXPECT_EQ(second[1], std::vector<float>(44096, -0.2f));
    db = peaks(meter);
    ASSERT_EQ(db.size(), 2u);
    EXPECT_NEAR(db[0], 20 * std::log10(0.4), 1e-9);
    EXPECT_NEAR(db[1], 20 * std::log10(0.2), 1e-9);
    // Silence: the held peaks fall 60 dB a second, here one second of vectors; below
    // -100 dB they are gone.
    object_attr_setfloat(gain, gensym("gain"), 0.0);
    ASSERT_EQ(kelaudio_offline_run(44096, long_outs, 2), 689);
    EXPECT_EQ(second[1], std::vector<float>(44096, 0.0f));
    db = peaks(meter);
    EXPECT_NEAR(db[0], 20 * std::log10(0.4) - 60 * 44096 / 44100.0, 1e-6);
    // The left peak stood near -68 dB after the first silent second; another 60 dB brings it to
    // about -128, under the limit, and the meter shows -200.
    ASSERT_EQ(kelaudio_offline_run(44096, long_outs, 2), 689);
    EXPECT_EQ(peaks(meter), (std::vector<double>{-200, -200}));
    // A negative gain is 0; a value that is no number leaves the gain as it was.
    object_attr_setfloat(gain, gensym("gain"), -3);
    EXPECT_EQ(object_attr_getfloat(gain, gensym("gain")), 0.0);
    object_attr_setfloat(gain, gensym("gain"), 0.25);
    object_attr_setfloat(gain, gensym("gain"), std::nan(""));
    EXPECT_EQ(object_attr_getfloat(gain, gensym("gain")), 0.25);
}

TEST_F(Mixer, AnOwnerMadeWhileRunningBringsTheOutputUnderItsGain) {
    load({"kdsp_gen 0.8", "kdsp_out"}, {{1, 0, 2, 0}});
    std::vector<float> left(64, 9.0f);
    float* outs[1] = {left.data()};
    typedmess((t_object*)node(2), gensym("start"), 0, nullptr);
    // Run without an owner first, to show the output at full level before the gain exists.
    kelaudio_offline_run(64, outs, 1);
    EXPECT_EQ(left[0], 0.8f);
    auto [gain, meter] = controls(p);
    ASSERT_NE(gain, nullptr);
    object_attr_setfloat(gain, gensym("gain"), 0.5);
    for (int i = 0; i < 5; i++) sched_dequeue();
    kelaudio_offline_run(64, outs, 1);
    EXPECT_EQ(left[0], 0.4f);
    // A second request makes no second owner.
    t_object* owner = nullptr;
    object_obex_lookup(p, gensym("##mixerpatcherowner##"), &owner);
    object_method(p, gensym("makemixerpatcherowner"));
    for (int i = 0; i < 5; i++) sched_dequeue();
    t_object* again = nullptr;
    object_obex_lookup(p, gensym("##mixerpatcherowner##"), &again);
    EXPECT_EQ(again, owner);
    // Audio was on before the owner was made, so it had to take up the state it found.
    EXPECT_EQ(object_attr_getlong(owner, gensym("started")), 1);
}

TEST_F(Mixer, MessagesOfTheWrongShapeAreRefusedAndAMeterWithoutAPatcherReadsNothing) {
    t_object* meter = make("mixer_audiometer");
    EXPECT_TRUE(peaks(meter).empty());
    kptest::Capture cap;
    t_atom av[2];
    atom_setsym(av, gensym("x"));
    atom_setsym(av + 1, gensym("audiooutput"));
    // Two atoms, where the meter expects three and mixer_global five. Both must refuse them and
    // keep their state.
    object_method_typed(meter, gensym("patcher"), 2, av, nullptr);
    object_method_typed(make("mixer_global"), gensym("patcher"), 2, av, nullptr);
    EXPECT_TRUE(cap.has("patcher: expects a patcher's name, audiooutput and Output")) << cap.all();
    EXPECT_TRUE(cap.has("patcher: expects a patcher's name, audiooutput, Output, gaincontrol and a gain control's name")) << cap.all();
    EXPECT_TRUE(peaks(meter).empty());
}

namespace {
std::vector<std::string> g_owner_news;
// Notes the message's name, and for "attr_modified" the attribute's too, as in "attr_modified
// started". In that case data is the attribute object, which is asked for its name.
void* ownerwatch_notify(t_object*, t_symbol*, t_symbol* msg, void*, void* data) {
    t_symbol* name = msg == gensym("attr_modified") && data ? (t_symbol*)object_method(data, gensym("getname")) : nullptr;
    g_owner_news.push_back(std::string(msg->s_name) + (name ? std::string(" ") + name->s_name : ""));
    return nullptr;
}
// The class is made on the first call and kept for later ones. The caller owns the object and must
// free it.
t_object* ownerwatch_new() {
    static t_class* c = [] {
        t_class* k = class_new("mixertest_ownerwatch", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
        class_addmethod(k, (method)ownerwatch_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}
} // namespace

TEST_F(Mixer, TheAudiopowerCommandStartsAndStopsAudioAndTellsOfStarted) {
    load({"kdsp_gen 0.8", "kdsp_out"}, {{1, 0, 2, 0}});
    object_method(p, gensym("makemixerpatcherowner"));
    for (int i = 0; i < 5; i++) sched_dequeue();
    t_object* owner = nullptr;
    object_obex_lookup(p, gensym("##mixerpatcherowner##"), &owner);
    ASSERT_NE(owner, nullptr);
    t_object* watch = ownerwatch_new();
    // Attaching makes the watcher hear the owner's notifications through its "notify" method.
    object_attach_byptr_register(watch, owner, gensym("nobox"));
    struct Case {
        long ac, arg, handled, started;
        std::vector<std::string> news;
    } cases[] = {
        {1, 1, 1, 1, {"attr_modified started"}},
        {1, 1, 1, 1, {}},   // already on: no news
        {1, 0, 1, 0, {"attr_modified started"}},
        {0, 0, 0, 0, {}},   // no argument: not handled
    };
    // The cases build on each other: the second finds audio on from the first, and the last
    // expects it off because the third stopped it.
    for (const Case& c : cases) {
        g_owner_news.clear();
        t_atom a, rv;
        atom_setlong(&a, c.arg);
        EXPECT_EQ(object_handlecommand(owner, gensym("audiopower"), c.ac, c.ac ? &a : nullptr, &rv), c.handled) << c.arg;
        EXPECT_EQ(sys_getdspstate(), c.started) << c.arg;
        EXPECT_EQ(object_attr_getlong(owner, gensym("started")), c.started) << c.arg;
        EXPECT_EQ(g_owner_news, c.news) << c.arg;
    }
    // Detached before it is freed, so the owner, which lives on until TearDown, doesn't notify an
    // object that is gone.
    object_detach_byptr(watch, owner);
    object_free(watch);
}
