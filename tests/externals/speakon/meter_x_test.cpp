// The output meter of a patcher window's bottom toolbar as a person sees and moves it: a
// patcher that starts [phasor~ 375] into speakon~ by itself lights the meter; dragging the
// knob to the bottom silences the patcher's output and the meter goes dark; a double click
// gives unity gain again and the meter lights once more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kPatcher = R"({"patcher":{"rect":[100,80,420,300],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-3","patching_rect":[160,20,70,22]}},
{"box":{"kelclass":"newobj","text":"t start","id":"obj-4","patching_rect":[160,50,60,22]}},
{"box":{"kelclass":"newobj","text":"phasor~ 375","id":"obj-1","patching_rect":[40,20,100,22]}},
{"box":{"kelclass":"speakon~","id":"obj-2","patching_rect":[40,80,60,60]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-2",1]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-2",0]}}]}})";

} // namespace

TEST(MeterX, TheRunningChainLightsTheMeterAndTheKnobSetsTheGain) {
    KEL_NEEDS_DISPLAY("MeterX.TheRunningChainLightsTheMeterAndTheKnobSetsTheGain");
    kelapptest::WindowedRun kel("toolbarmeter");
    std::string file = kel.dir + "/meter.kelpat", png = kel.dir + "/meter.png";
    std::ofstream(file) << kPatcher;
    // No sound server and no device to wait for: audio runs at the block rate.
    kel.start({file}, "JACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=kel-none-" + std::to_string(getpid()));
    std::string wid = kel.window("meter");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // The meter is the last item of the bottom toolbar: its two columns end 6 px from the
    // window's right edge and fill the bar's 34 px.
    const int cx = g.w - 24, cy = g.h - 33;
    auto meter = [&] {
        run({"import", "-window", wid, png});
        return kelapptest::mean_rgb(png, cx, cy, 18, 30);
    };
    auto lit = [&] {
        kelapptest::Rgb c = meter();
        return c.b > c.r + 40;   // the audio colour
    };
    auto dark = [&] {
        kelapptest::Rgb c = meter();
        return c.r >= 0 && std::abs(c.b - c.r) < 6;
    };
    ASSERT_TRUE(wait_for(lit, 10000)) << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../meter-lit.png", fs::copy_options::overwrite_existing);

    // The knob sits at unity, near the top; dragged below the bar it is gain 0.
    const int kx = g.x + cx + 9, ky = g.y + cy + 11;
    run({"xdotool", "mousemove", std::to_string(kx), std::to_string(ky), "sleep", "0.2", "mousedown", "1", "sleep", "0.1",
         "mousemove", std::to_string(kx), std::to_string(ky + 10), "sleep", "0.1", "mousemove", std::to_string(kx),
         std::to_string(ky + 40), "sleep", "0.2", "mouseup", "1"});
    ASSERT_TRUE(wait_for(dark, 5000)) << "silenced, the meter goes dark " << png;
    fs::copy_file(png, kel.dir + "/../meter-silenced.png", fs::copy_options::overwrite_existing);

    // A double click anywhere on the control is unity gain.
    run({"xdotool", "mousemove", std::to_string(kx), std::to_string(ky + 14), "sleep", "0.2", "click", "--repeat", "2",
         "--delay", "80", "1"});
    EXPECT_TRUE(wait_for(lit, 5000)) << "lit again at unity " << png;
}
