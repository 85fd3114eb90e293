// Alignment guides in kel's own window, driven with xdotool: a box dragged to 2 pixels
// right of another's left edge lands on it with a guide across both while the button is
// held; after the release the guide is gone. Arrow keys show a guide only when the edges
// meet exactly, and it goes by itself a moment later. ctrl+S keeps the landed place.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kPatcher =
    "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[200,160,80,22]}}],"
    "\"lines\":[]}}";

constexpr int kLeft = 100, kTop = 80;

struct Window {
    std::string wid, dir;
    int top = 0;   // the canvas's offset below the window's top (the menu bar)
    std::string shot(const char* name) const {
        std::string png = dir + "/" + name + ".png";
        run({"import", "-window", wid, png});
        return png;
    }
    // Pixels of the guide's colour in a canvas rectangle.
    int guidePixels(const std::string& png, int x, int y, int w, int h) const {
        std::string n = kelapptest::output_of(
            "convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
            std::to_string(top + y) +
            " +repage -fuzz 12% -fill black +opaque '#2f8ce8' -fill white -opaque '#2f8ce8' -format '%[fx:int(mean*w*h+0.5)]' "
            "info: 2>/dev/null");
        return std::atoi(n.c_str());
    }
    // The column between the two boxes, where only the guide can be drawn.
    int guideBetweenBoxes() const { return guidePixels(shot("guide"), 37, 70, 7, 80); }
    void keys(const char* k) const { run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "60", k}); }
};

void pointer(const std::vector<std::string>& steps) {
    std::vector<std::string> cmd{"xdotool"};
    cmd.insert(cmd.end(), steps.begin(), steps.end());
    run(cmd);
}

} // namespace

TEST(GuidesX, ADraggedBoxLandsOnTheEdgeWithAGuideAndKeysShowOnlyExactOnes) {
    KEL_NEEDS_DISPLAY("GuidesX.ADraggedBoxLandsOnTheEdgeWithAGuideAndKeysShowOnlyExactOnes");
    kelapptest::WindowedRun kel("guides");
    std::string file = kel.dir + "/guides.kelpat";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    Window w{kel.window("guides"), kel.dir};
    ASSERT_FALSE(w.wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(w.wid);
    ASSERT_EQ(g.x, kLeft);
    w.top = kTop - g.y;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    w.keys("ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(w.guideBetweenBoxes(), 0) << "no guide before any drag";

    // print pressed at its middle and dragged 158 pixels left: its left edge would be at
    // 42, two right of loadbang's.
    pointer({"mousemove", std::to_string(kLeft + 240), std::to_string(kTop + 171), "sleep", "0.2", "mousedown", "1"});
    for (int k = 1; k <= 8; k++)
        pointer({"mousemove", std::to_string(kLeft + 240 - 158 * k / 8), std::to_string(kTop + 171), "sleep", "0.04"});
    ASSERT_TRUE(wait_for([&] { return w.guideBetweenBoxes() > 40; }, 5000)) << "a guide while the button is held";
    fs::copy_file(w.dir + "/guide.png", kel.dir + "/../guides-drag.png", fs::copy_options::overwrite_existing);
    pointer({"sleep", "0.2", "mouseup", "1"});
    EXPECT_TRUE(wait_for([&] { return w.guideBetweenBoxes() == 0; }, 3000)) << "the guide goes with the release";

    // One step right: not aligned, no guide. One step back: exactly aligned, a guide that
    // hides itself within a second or so.
    w.keys("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(w.guideBetweenBoxes(), 0) << "a key step finds only exact alignments";
    w.keys("Left");
    EXPECT_TRUE(wait_for([&] { return w.guideBetweenBoxes() > 40; }, 900)) << "exact alignment by key shows a guide";
    fs::copy_file(w.dir + "/guide.png", kel.dir + "/../guides-key.png", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(wait_for([&] { return w.guideBetweenBoxes() == 0; }, 4000)) << "and it hides after its delay";

    w.keys("ctrl+s");
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = slurp(file);
        return std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*160\.0)"));
    }, 5000)) << saved << slurp(kel.log);
    // loadbang stayed where it was.
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*40\.0)"))) << saved;
}
