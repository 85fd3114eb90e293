// Editing aids in kel's own window, driven with xdotool. Alignment guides: a box dragged
// to 2 pixels right of another's left edge lands on it with a guide across both while the
// button is held; after the release the guide is gone. Arrow keys show a guide only when
// the edges meet exactly, and it goes by itself a moment later. Cord handles: a clicked
// cord shows them, and its inlet end dragged onto other inlets copies it (Alt) or moves
// it. The scaling frame: a ctrl rubber band leaves it, its corner doubles the boxes and
// their spacing. ctrl+S writes all of it into the file.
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
    "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[210,170,80,22]}}],"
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
    // Pixels of that colour (roughly) in a canvas rectangle.
    int pixelsOf(const char* colour, const std::string& png, int x, int y, int w, int h) const {
        std::string n = kelapptest::output_of(
            "convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
            std::to_string(top + y) +
            " +repage -fuzz 12% -fill black +opaque '" + colour + "' -fill white -opaque '" + colour +
            "' -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
        return std::atoi(n.c_str());
    }
    int darkPixels(const std::string& png, int x, int y, int w, int h) const {
        std::string n = kelapptest::output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                                              "+" + std::to_string(x) + "+" + std::to_string(top + y) +
                                              " +repage -colorspace Gray -threshold 60% -negate -format "
                                              "'%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
        return std::atoi(n.c_str());
    }
    // The column between the two boxes, where only the guide can be drawn.
    int guideBetweenBoxes() const { return pixelsOf("#2f8ce8", shot("guide"), 37, 70, 7, 80); }
    void keys(const char* k) const { run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "60", k}); }
};

void pointer(const std::vector<std::string>& steps) {
    std::vector<std::string> cmd{"xdotool"};
    cmd.insert(cmd.end(), steps.begin(), steps.end());
    run(cmd);
}
std::string sx(int x) { return std::to_string(kLeft + x); }
std::string sy(int y) { return std::to_string(kTop + y); }
// A press at canvas point (x0, y0) moved in steps to (x1, y1) and released there.
void drag(int x0, int y0, int x1, int y1) {
    pointer({"mousemove", sx(x0), sy(y0), "sleep", "0.2", "mousedown", "1"});
    for (int k = 1; k <= 8; k++) pointer({"mousemove", sx(x0 + (x1 - x0) * k / 8), sy(y0 + (y1 - y0) * k / 8), "sleep", "0.04"});
    pointer({"sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
}
void click(int x, int y) { pointer({"mousemove", sx(x), sy(y), "sleep", "0.2", "click", "1", "sleep", "0.3"}); }

// kel on the patcher text, its window found and unlocked with ctrl+E.
Window openUnlocked(kelapptest::WindowedRun& kel, const std::string& file, const char* text) {
    std::ofstream(file) << text;
    kel.start({file});
    Window w{kel.window(fs::path(file).stem().string()), kel.dir};
    if (w.wid.empty()) return w;
    kelapptest::Geometry g = kelapptest::geometry(w.wid);
    if (g.x != kLeft) return Window{};
    w.top = kTop - g.y;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    w.keys("ctrl+e");
    // Editing once the grid shows in an empty corner: a press before that would meet a locked canvas.
    if (!wait_for([&] { return kelapptest::showsGrid(w.shot("unlocked"), 10, w.top + 230, 80, 50); }, 8000))
        return Window{};   // never unlocked: the caller's check of the window fails
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return w;
}

} // namespace

TEST(GuidesX, ADraggedBoxLandsOnTheEdgeWithAGuideAndKeysShowOnlyExactOnes) {
    KEL_NEEDS_DISPLAY("GuidesX.ADraggedBoxLandsOnTheEdgeWithAGuideAndKeysShowOnlyExactOnes");
    kelapptest::WindowedRun kel("guides");
    std::string file = kel.dir + "/guides.kelpat";
    Window w = openUnlocked(kel, file, kPatcher);
    ASSERT_FALSE(w.wid.empty()) << slurp(kel.log);
    EXPECT_EQ(w.guideBetweenBoxes(), 0) << "no guide before any drag";

    // print pressed at its middle and dragged 168 pixels left: its left edge would be at
    // 42, two right of loadbang's.
    pointer({"mousemove", sx(250), sy(181), "sleep", "0.2", "mousedown", "1"});
    for (int k = 1; k <= 8; k++) pointer({"mousemove", sx(250 - 168 * k / 8), sy(181), "sleep", "0.04"});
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
        return std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*170\.0)"));
    }, 5000)) << saved << slurp(kel.log);
    // loadbang stayed where it was.
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*40\.0)"))) << saved;
}

TEST(CordHandlesX, AClickedCordsInletEndDraggedOntoOtherInletsCopiesOrMovesIt) {
    KEL_NEEDS_DISPLAY("CordHandlesX.AClickedCordsInletEndDraggedOntoOtherInletsCopiesOrMovesIt");
    kelapptest::WindowedRun kel("handles");
    std::string file = kel.dir + "/handles.kelpat";
    Window w = openUnlocked(kel, file,
        "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[40,160,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-3\",\"patching_rect\":[180,160,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-4\",\"patching_rect\":[300,160,80,22]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}");
    ASSERT_FALSE(w.wid.empty()) << slurp(kel.log);
    // The cord runs straight down at x 49.5 from loadbang's outlet to print's inlet.
    EXPECT_EQ(w.pixelsOf("#8b0000", w.shot("plain"), 44, 148, 11, 11), 0) << "no handle before the click";
    click(49, 110);
    std::string png;
    ASSERT_TRUE(wait_for([&] {
        png = w.shot("selected");
        return w.pixelsOf("#8b0000", png, 44, 148, 11, 11) > 3;
    }, 5000)) << "a red handle just above the inlet end";
    EXPECT_GT(w.pixelsOf("#006400", png, 44, 63, 11, 11), 3) << "a green one just below the outlet end";
    fs::copy_file(png, kel.dir + "/../cordhandles-selected.png", fs::copy_options::overwrite_existing);

    // Alt: the red handle onto the second print's inlet lays a copy there.
    run({"xdotool", "keydown", "alt"});
    drag(49, 154, 189, 161);
    run({"xdotool", "keyup", "alt"});
    // Plain: clicked again, the first cord's red handle onto the third print moves its end.
    click(49, 110);
    drag(49, 154, 309, 161);
    png = w.shot("moved");
    fs::copy_file(png, kel.dir + "/../cordhandles-moved.png", fs::copy_options::overwrite_existing);
    w.keys("ctrl+s");
    std::string saved;
    auto has = [&](const char* dst) {
        return std::regex_search(saved, std::regex(std::string(R"("source"\s*:\s*\[\s*"obj-1"\s*,\s*0\s*\][^}]*"destination"\s*:\s*\[\s*")") +
                                                   dst + "\""));
    };
    ASSERT_TRUE(wait_for([&] {
        saved = slurp(file);
        return has("obj-4");
    }, 5000)) << saved << slurp(kel.log);
    EXPECT_TRUE(has("obj-3")) << "the copy" << saved;
    EXPECT_FALSE(has("obj-2")) << "the moved end left print" << saved;
}

TEST(ScalingFrameX, ACtrlRubberBandsFrameCornerDoublesBoxesAndSpacing) {
    KEL_NEEDS_DISPLAY("ScalingFrameX.ACtrlRubberBandsFrameCornerDoublesBoxesAndSpacing");
    kelapptest::WindowedRun kel("scaling");
    std::string file = kel.dir + "/scaling.kelpat";
    Window w = openUnlocked(kel, file,
        "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[130,40,80,22]}}],"
        "\"lines\":[]}}");
    ASSERT_FALSE(w.wid.empty()) << slurp(kel.log);
    // The gap between the boxes holds the frame's top middle handle once it is there.
    EXPECT_EQ(w.darkPixels(w.shot("before"), 121, 35, 8, 10), 0);
    run({"xdotool", "keydown", "ctrl"});
    drag(20, 20, 230, 90);
    run({"xdotool", "keyup", "ctrl"});
    std::string png;
    ASSERT_TRUE(wait_for([&] {
        png = w.shot("frame");
        return w.darkPixels(png, 121, 35, 8, 10) > 4;
    }, 5000)) << "the frame's handle between the boxes";
    fs::copy_file(png, kel.dir + "/../scaling-frame.png", fs::copy_options::overwrite_existing);
    // The bottom-right handle, at the frame's corner (210, 62), to twice the frame's size:
    // places and widths double, the text doubles, and the heights follow the text (one line
    // of the 24-point face, 28, with the margins, 8).
    drag(210, 62, 380, 84);
    png = w.shot("scaled");
    fs::copy_file(png, kel.dir + "/../scaling-doubled.png", fs::copy_options::overwrite_existing);
    w.keys("ctrl+s");
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = slurp(file);
        return std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*220\.0\s*,\s*40\.0\s*,\s*160\.0\s*,\s*36\.0)"));
    }, 5000)) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*40\.0\s*,\s*160\.0\s*,\s*36\.0)")))
        << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("fontsize"\s*:\s*24\.0)"))) << saved;
    // One ctrl+Z takes back the whole drag, sizes, places and text size together.
    w.keys("ctrl+z");
    w.keys("ctrl+s");
    ASSERT_TRUE(wait_for([&] {
        saved = slurp(file);
        return std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*130\.0\s*,\s*40\.0\s*,\s*80\.0\s*,\s*22\.0)"));
    }, 5000)) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*40\.0\s*,\s*80\.0\s*,\s*22\.0)")))
        << saved;
    EXPECT_FALSE(std::regex_search(saved, std::regex(R"("fontsize"\s*:\s*24\.0)"))) << "the text size stays doubled " << saved;
}
