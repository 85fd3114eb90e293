/*
 * Runs a cuelog~ in a small patch without a sound card, fed by a test signal whose value the test
 * sets. SetUpTestSuite registers the signal's class, which has to come before SetUp loads the
 * patch that names it. Three captures write what leaves the outlets into one shared log. A test
 * then sends messages with msg and moves time on with vector or sweep.
 */
#include "tests/externals/cuelog/cuelog_fixture.h"

#include <cmath>
#include <cstring>

#include "kernel/kel.h"
#include "tests/objects/harness.h"

namespace cuelogtest {

// Read by ramp_perform while audio runs and reset by SetUp, so a test starts from phase 0.
double g_ramp = 0;

namespace {

t_class* s_ramp = nullptr;

// The value is constant within a vector, so the phase moves in steps from one vector to the next.
void ramp_perform(t_object*, t_dspchain*, double**, long, double** outs, long, long n, long, void*) {
    for (long i = 0; i < n; ++i) outs[0][i] = g_ramp;
}
void ramp_dsp64(t_object* x, t_dspchain* chain, short*, double, long, long) { dsp_add64(chain, x, ramp_perform, 0, nullptr); }
void* ramp_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_object*>(object_alloc(s_ramp));
    z_dsp_setup(x, 0);
    outlet_new(x, "signal");
    return x;
}
void ramp_free(t_object* x) { z_dsp_free(x); }

} // namespace

void Cuelog::SetUpTestSuite() {
    signaltest::SignalTest::SetUpTestSuite();
    if (s_ramp) return;
    s_ramp = class_new("kramp~", (method)ramp_new, (method)ramp_free, sizeof(t_dspobject), nullptr, A_GIMME, 0);
    class_addmethod(s_ramp, (method)ramp_dsp64, "dsp64", A_CANT, 0);
    class_dspinit(s_ramp);
    class_register(gensym("box"), s_ramp);
}

void Cuelog::SetUp() {
    g_ramp = 0;
    dsp_setdriver(gensym("offline"));
    // The vector size of 64 must match the sample count that vector() runs, so that one call is
    // one vector.
    dsp_setformat(44100, 64);
    const char* doc = R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"kramp~","id":"obj-1","patching_rect":[10,10,80,22]}},
{"box":{"kelclass":"newobj","text":"cuelog~","id":"obj-2","patching_rect":[10,60,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    p = jpatcher_load_text(doc, std::strlen(doc), "cuelog test");
    ASSERT_NE(p, nullptr);
    cue = jbox_get_object(jpatcher_getboxfromid(p, gensym("obj-2")));
    ASSERT_NE(cue, nullptr);
    ASSERT_EQ(object_classname(cue), gensym("cuelog~"));
    for (long i = 0; i < 3; ++i) {
        caps.push_back(objtest::capture_new(&log, int(i)));
        outlet_add(outlet_nth(cue, i), caps.back());
    }
    dsp_start(p);
}

void Cuelog::TearDown() {
    // Audio stops first, then the patch goes, and the captures go last, because the outlets of
    // cuelog~ still point to them.
    dsp_stop();
    if (p) object_free(p);
    for (t_object* c : caps) object_free(c);
}

void Cuelog::msg(const std::string& text) {
    std::vector<t_atom> av = objtest::parse(text.c_str());
    ASSERT_FALSE(av.empty());
    ASSERT_EQ(atom_gettype(av.data()), A_SYM) << text;
    typedmess(cue, atom_getsym(av.data()), short(av.size() - 1), av.data() + 1);
}

// Runs the clocks that are due by the scheduler's present time.
void Cuelog::run_clocks() {
    double now = 0;
    scheduler_gettime(scheduler_getglobal(), &now);
    scheduler_run(scheduler_getglobal(), now);
}

void Cuelog::vector(double v) {
    g_ramp = v;
    kelaudio_offline_run(64, nullptr, 0);
    run_clocks();
}

void Cuelog::sweep(long from, long to, double step) {
    // Both ends are included and the phase wraps at 1: with a step of 0.25, k = 5 gives 0.25.
    for (long k = from; k <= to; ++k) vector(std::fmod(double(k) * step, 1.0));
}

} // namespace cuelogtest
