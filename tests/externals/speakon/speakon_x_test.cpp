// speakon~ in kel's window, clicked with xdotool in a locked patcher as a person would,
// with a dummy JACK server of the test's own: the first click starts the ramp at a second
// client recording Kel's outputs and the speaker shows the on colour; the second stops
// both. A bundle without its drawing paints only the background.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/externals/jack_recorder.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80); the speaker is green when on, grey when off.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,360,240],"boxes":[
{"box":{"kelclass":"newobj","text":"phasor~ 375","id":"obj-1","patching_rect":[40,20,100,22]}},
{"box":{"kelclass":"speakon~","id":"obj-2","patching_rect":[40,80,60,60],
 "color":[0.1,0.8,0.1,1.0],"elementcolor":[0.35,0.35,0.35,1.0],"bgcolor":[0.95,0.95,0.95,1.0]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-2",1]}}]}})";
constexpr int kLeft = 100, kTop = 80;
constexpr int kBoxX = 40, kBoxY = 80, kBoxSize = 60;

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "1", "sleep",
         "0.2"});
}

bool green(const kelapptest::Rgb& c) { return c.g > c.r + 30 && c.g > c.b + 30; }
bool grey(const kelapptest::Rgb& c) { return c.r >= 0 && std::abs(c.g - c.r) < 10 && std::abs(c.g - c.b) < 10; }

} // namespace

TEST(SpeakonX, ClicksSwitchTheRampAtAJackClientAndTheOnColour) {
    KEL_NEEDS_DISPLAY("SpeakonX.ClicksSwitchTheRampAtAJackClientAndTheOnColour");
    jacktest::Server server;
    if (!server.start()) GTEST_SKIP() << "needs jackd (scripts/setup.sh)";
    jacktest::Recorder recorder;
    ASSERT_TRUE(recorder.open(server.name()));
    kelapptest::WindowedRun kel("speakon");
    std::string file = kel.dir + "/speaker.kelpat", png = kel.dir + "/speaker.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "JACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=" + server.name());
    std::string wid = kel.window("speaker");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    auto speaker = [&] {
        run({"import", "-window", wid, png});
        return kelapptest::mean_rgb(png, kBoxX + 4, top + kBoxY + 4, kBoxSize - 8, kBoxSize - 8);
    };
    // Off: the grey speaker on its light background, darker than the background alone.
    ASSERT_TRUE(wait_for([&] {
        kelapptest::Rgb c = speaker();
        return grey(c) && c.g < 235;
    }, 10000)) << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../speakon-off.png", fs::copy_options::overwrite_existing);

    click(kBoxX + kBoxSize / 2, kBoxY + kBoxSize / 2);
    ASSERT_TRUE(wait_for([&] { return green(speaker()); }, 5000)) << "the on colour " << png;
    fs::copy_file(png, kel.dir + "/../speakon-on.png", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(recorder.connect_outputs(5)) << slurp(kel.log);
    ASSERT_TRUE(recorder.record(4800, 5)) << slurp(kel.log);
    for (int c = 0; c < 2; ++c) {
        std::vector<float> v = recorder.sounding(c);
        EXPECT_GE(v.size(), 4800u - 256) << "channel " << c;
        EXPECT_EQ(jacktest::ramp_break(v), v.size()) << "channel " << c;
    }

    click(kBoxX + kBoxSize / 2, kBoxY + kBoxSize / 2);
    ASSERT_TRUE(wait_for([&] { return grey(speaker()); }, 5000)) << "the off colour again " << png;
    // The ramp never sends 0 once running: silence on both is audio off.
    ASSERT_TRUE(wait_for([&] { return recorder.last(0) == 0.0f && recorder.last(1) == 0.0f; }, 5000));
    ASSERT_TRUE(recorder.record(4800, 5, false));
    EXPECT_TRUE(recorder.sounding(0).empty() && recorder.sounding(1).empty()) << "silent after the second click";
}

// A build tree of its own whose speakon~ bundle has no Resources: Kel beside it loads the
// bundles beside it, so the box has no speaker drawing and paints only its background.
TEST(SpeakonX, WithoutItsDrawingTheBoxPaintsOnlyItsBackground) {
    KEL_NEEDS_DISPLAY("SpeakonX.WithoutItsDrawingTheBoxPaintsOnlyItsBackground");
    const char* built = std::getenv("KEL_TEST_BINARY_DIR");
    ASSERT_NE(built, nullptr);
    kelapptest::WindowedRun kel("speakon-bare");
    const fs::path tree = fs::path(kel.dir) / "tree", from = built;
    fs::create_directories(tree / "externals");
    std::error_code e;
    fs::create_hard_link(from / "kel", tree / "kel", e);
    if (e) fs::copy_file(from / "kel", tree / "kel");
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string n = entry.path().filename().string();
        if (n != "kel" && n != "externals") fs::create_directory_symlink(entry.path(), tree / n, e);
    }
    for (const auto& entry : fs::directory_iterator(from / "externals")) {
        const std::string n = entry.path().filename().string();
        if (n != "speakon~.klo") fs::create_directory_symlink(entry.path(), tree / "externals" / n, e);
    }
    const fs::path bare = tree / "externals" / "speakon~.klo";
    fs::create_directories(bare);
    for (const char* f : {"Info.json", "speakon~.so"}) fs::copy_file(from / "externals" / "speakon~.klo" / f, bare / f);
    ASSERT_FALSE(fs::exists(bare / "Resources"));

    std::string file = kel.dir + "/bare.kelpat", png = kel.dir + "/bare.png";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"rect":[100,80,360,240],"boxes":[
{"box":{"kelclass":"speakon~","id":"obj-2","patching_rect":[40,80,60,60],
 "color":[0.1,0.8,0.1,1.0],"elementcolor":[0.2,0.2,0.2,1.0],"bgcolor":[0.9,0.5,0.5,1.0]}}],"lines":[]}})";
    std::string saved = built;
    setenv("KEL_TEST_BINARY_DIR", tree.c_str(), 1);
    kel.start({file}, "JACK_NO_START_SERVER=1\nJACK_DEFAULT_SERVER=kel-none-" + std::to_string(getpid()));
    setenv("KEL_TEST_BINARY_DIR", saved.c_str(), 1);
    std::string wid = kel.window("bare");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    // The whole box in its background colour, where the speaker would be too; on as off.
    auto plain = [&] {
        run({"import", "-window", wid, png});
        kelapptest::Rgb c = kelapptest::mean_rgb(png, kBoxX + 2, top + kBoxY + 2, kBoxSize - 4, kBoxSize - 4);
        return std::abs(c.r - 230) < 6 && std::abs(c.g - 128) < 6 && std::abs(c.b - 128) < 6 &&
               kelapptest::dark_pixels(png, kBoxX + 2, top + kBoxY + 2, kBoxSize - 4, kBoxSize - 4) == 0;
    };
    ASSERT_TRUE(wait_for(plain, 10000)) << png << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../speakon-bare.png", fs::copy_options::overwrite_existing);
    click(kBoxX + kBoxSize / 2, kBoxY + kBoxSize / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(wait_for(plain, 3000)) << "on, still only the background " << png;
}
