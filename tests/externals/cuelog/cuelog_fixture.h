// cuelog~ driven offline by a ramp the test sets vector by vector: [kramp~] -> [cuelog~],
// with a capture on each of cuelog~'s outlets.
#pragma once

#include <string>
#include <vector>

#include "media/dsp/kel_dsp.h"
#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"
#include "tests/externals/signal_fixture.h"
#include "tests/objects/harness.h"

namespace cuelogtest {

// The value kramp~ fills its next vectors with.
extern double g_ramp;

class Cuelog : public signaltest::SignalTest {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // "add 0 0.25 60": a message into cuelog~'s inlet.
    void msg(const std::string& text);
    void msg(t_symbol* sel, long ac, t_atom* av) { typedmess(cue, sel, short(ac), av); }
    // One vector whose last sample is p, then the clocks it set.
    void vector(double p);
    // k from `from` to `to` (included): vectors at k * step modulo 1.
    void sweep(long from, long to, double step);
    void run_clocks();
    std::vector<std::string> out() { return log.take(); }
    t_jpatcher* p = nullptr;
    t_object* cue = nullptr;
    objtest::Log log;
    std::vector<t_object*> caps;
};

} // namespace cuelogtest
