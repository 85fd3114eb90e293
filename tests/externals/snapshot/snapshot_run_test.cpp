// The application run headless with no JACK server and no sound card: audio switched on
// from the patcher runs on the NonRealtime driver and keeps the block rate, so
// [phasor~ 1] -> [snapshot~ 100] -> [print s] prints ten rows a second, 0.1 apart.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <unistd.h>

#include "tests/app/run_kel.h"

namespace {

TEST(SnapshotRun, NonRealtimePrintsTenRowsASecondEachATenthOnModuloOne) {
    if (!kelapptest::have_kel()) GTEST_SKIP() << "this build has no application";
    std::string path = kelapptest::write_file("nonrealtime.kelpat", R"({"patcher":{"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[10,10,60,22]}},
{"box":{"kelclass":"message","text":"; dsp start","id":"obj-2","patching_rect":[10,50,80,22]}},
{"box":{"kelclass":"newobj","text":"phasor~ 1","id":"obj-3","patching_rect":[10,90,80,22]}},
{"box":{"kelclass":"newobj","text":"snapshot~ 100","id":"obj-4","patching_rect":[10,130,80,22]}},
{"box":{"kelclass":"newobj","text":"print s","id":"obj-5","patching_rect":[10,170,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-5",0]}}]}})");
    // No server of this name answers; the test machines have no sound card.
    auto began = std::chrono::steady_clock::now();
    kelapptest::Outcome r = kelapptest::run_kel(
        {"--headless", "--run-for", "2000", path},
        {"JACK_NO_START_SERVER=1", "JACK_DEFAULT_SERVER=kel-none-" + std::to_string(getpid())});
    EXPECT_EQ(r.status, 0) << r.err;
    const long ran_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    std::vector<double> rows;
    for (const std::string& l : r.out_lines())
        if (l.rfind("s: ", 0) == 0) rows.push_back(std::stod(l.substr(3)));
    // Two seconds: the start report and about one row each 100 ms. The driver keeps the
    // block rate, never faster: no more rows than the run's own time (a loaded machine
    // starts and ends the process late, and audio runs on until the end) holds.
    EXPECT_GE(rows.size(), 17u) << r.out;
    EXPECT_LE(long(rows.size()), ran_ms / 100 + 2) << ran_ms << " ms\n" << r.out;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], 0.0);
    const double vector = 64.0 / 44100;   // one I/O vector of the ramp
    // Each row a tenth on from the one before: the clock's ticks and the driver's vectors
    // may each come a few milliseconds late on a loaded machine, so a row may be off by
    // a few vectors; over all rows the step is a tenth within one vector.
    double sum = 0;
    for (size_t i = 1; i < rows.size(); ++i) {
        double d = std::fmod(rows[i] - rows[i - 1] + 1.0, 1.0);
        sum += d;
        EXPECT_NEAR(d, 0.1, 4 * vector) << "row " << i << ": " << rows[i - 1] << " -> " << rows[i];
    }
    if (rows.size() > 1) {
        EXPECT_NEAR(sum / double(rows.size() - 1), 0.1, vector);
    }
    // Audio still on at the end stops before the process goes.
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
}

} // namespace
