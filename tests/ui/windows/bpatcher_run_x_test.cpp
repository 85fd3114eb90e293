// The kel executable on a virtual display opening a patcher that holds an embedded
// bpatcher and one that names a file beside it: the inner patchers' boxes are drawn
// inside the boxes, where they lie in them, over the background the box's mode asks for;
// clicking into the locked box keeps kel running and leaves the document as it was; a
// double click on the empty part of either box opens the patcher it shows in a window.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;

// Whether the pixel of the screenshot is drawn on (a box outline or text), or plain white.
struct Shade {
    int r = -1, g = -1, b = -1;
    bool ink() const { return r >= 0 && r < 200 && g < 200 && b < 200; }
    bool white() const { return r > 245 && g > 245 && b > 245; }
    bool is(int R, int G, int B) const { return std::abs(r - R) < 12 && std::abs(g - G) < 12 && std::abs(b - B) < 12; }
};
Shade shade(const std::string& png, int x, int y) {
    Shade s;
    std::string at = std::to_string(x) + "," + std::to_string(y);
    std::string t = output_of("convert '" + png + "' -format '%[fx:int(255*p{" + at + "}.r)],%[fx:int(255*p{" + at +
                              "}.g)],%[fx:int(255*p{" + at + "}.b)]' info: 2>/dev/null");
    std::sscanf(t.c_str(), "%d,%d,%d", &s.r, &s.g, &s.b);
    return s;
}

// The parent (its canvas at 100 80, 400 by 300, locked) holds at 60 60 a bpatcher 240 by
// 160 whose embedded patcher has one object box at 20 20, 90 by 22: at 80 80 in the parent.
// Beside it, bpfile.kelpat, shown by a second bpatcher by name at 60 240: its box at 70 250.
// At 320 130 and 320 200, two empty ones 60 by 50 in the box's red and in their own green.
std::string write_parent(const std::string& dir) {
    std::ofstream(dir + "/bpfile.kelpat")
        << "{\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print fromfile\",\"id\":\"obj-1\","
           "\"patching_rect\":[10,10,90,22]}}],\"lines\":[]}}";
    std::string path = dir + "/bpshow.kelpat";
    std::ofstream out(path);
    out << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"locked\":1,\"boxes\":["
           "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1,\"patching_rect\":[60,60,240,160],"
           "\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print inner\",\"id\":\"obj-1\","
           "\"patching_rect\":[20,20,90,22]}}],\"lines\":[]}}},"
           "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-2\",\"name\":\"bpfile\",\"patching_rect\":[60,240,240,50]}},"
           "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-3\",\"embed\":1,\"patching_rect\":[320,130,60,50],"
           "\"bgmode\":2,\"bgcolor\":[1,0,0,1],\"patcher\":{\"bgcolor\":[0,0.5,0,1],\"boxes\":[],\"lines\":[]}}},"
           "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-4\",\"embed\":1,\"patching_rect\":[320,200,60,50],"
           "\"bgmode\":1,\"bgcolor\":[1,0,0,1],\"patcher\":{\"bgcolor\":[0,0.5,0,1],\"boxes\":[],\"lines\":[]}}}"
           "],\"lines\":[]}}";
    return path;
}

} // namespace

TEST(BpatcherRunX, TheInnerPatcherIsDrawnInsideTheBox) {
    KEL_NEEDS_DISPLAY("BpatcherRunX.TheInnerPatcherIsDrawnInsideTheBox");
    kelapptest::WindowedRun kel("bpshow");
    std::string file = write_parent(kel.dir);
    std::string before = slurp(file);
    kel.start({file});
    ASSERT_GT(kel.pid, 0);
    std::string wid = kel.window("bpshow", 8000);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    int top = 80 - kelapptest::geometry(wid).y;   // the menu bar's height
    ASSERT_GT(top, 0);
    std::string png = kel.dir + "/bpshow.png";
    ASSERT_TRUE(wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return shade(png, 80, top + 91).ink();
    }, 8000)) << slurp(kel.log);
    // Kept in the build tree for looking at by hand.
    std::error_code ignored;
    fs::copy_file(png, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/bpatcher_run.png", fs::copy_options::overwrite_existing,
                  ignored);
    struct Probe {
        const char* what;
        int x, y;
        bool ink;
    } probes[] = {
        {"the inner box's left edge", 80, 91, true},
        {"its right edge", 169, 91, true},
        {"its top edge", 140, 80, true},
        {"its bottom edge", 140, 101, true},
        {"inside the bpatcher, below the inner box", 200, 180, false},
        {"the parent's canvas outside the bpatcher", 30, 30, false},
        {"the parent's canvas right of the bpatcher", 350, 100, false},
        {"the file-based bpatcher's box, left edge", 70, 261, true},
        {"inside the file-based bpatcher, right of its box", 220, 270, false},
    };
    // The box's background mode: its own colour, or the inner patcher's.
    EXPECT_TRUE(shade(png, 350, top + 155).is(255, 0, 0)) << shade(png, 350, top + 155).r;
    EXPECT_TRUE(shade(png, 350, top + 225).is(0, 128, 0)) << shade(png, 350, top + 225).g;
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        Shade s = shade(png, p.x, top + p.y);
        EXPECT_EQ(s.ink(), p.ink) << s.r << "," << s.g << "," << s.b;
        if (!p.ink) {
            EXPECT_TRUE(s.white()) << s.r << "," << s.g << "," << s.b;
        }
    }
    // A click into the locked box goes to the inner patcher: the box does not move or get selected.
    xdisplay::run({"xdotool", "mousemove", "--window", wid, "200", std::to_string(top + 180), "click", "1"});
    xdisplay::run({"xdotool", "mousemove", "--window", wid, "120", std::to_string(top + 91), "click", "1"});
    ASSERT_TRUE(wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        return shade(png, 80, top + 91).ink() && shade(png, 350, top + 100).white();
    }, 4000));
    EXPECT_FALSE(kelapptest::output_of("xdotool search --pid " + std::to_string(kel.pid) + " 2>/dev/null").empty());
    // A double click on the empty part of a locked bpatcher opens the patcher it shows in a
    // window of its own: the embedded one, then (that window closed) the file-based one.
    struct Opening {
        const char* what;
        int x, y;
        const char* title;
    } openings[] = {{"the embedded bpatcher", 200, 180, "\\[bpatcher\\]"}, {"the file-based bpatcher", 220, 270, "\\[bpfile\\]"}};
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.what);
        xdisplay::run({"xdotool", "mousemove", "--window", wid, std::to_string(o.x), std::to_string(top + o.y), "click",
                       "--repeat", "2", "--delay", "80", "1"});
        std::string opened = kel.window(o.title, 8000);
        ASSERT_FALSE(opened.empty()) << slurp(kel.log);
        std::string shot = kel.dir + "/opened.png";
        xdisplay::run({"import", "-window", opened, shot});
        kelapptest::keep_shot(shot, std::string("bpatcher_opened_") + (o.y < 200 ? "embedded" : "file") + ".png");
        kelapptest::keys_in(opened, "ctrl+w");
        ASSERT_TRUE(wait_for([&] { return kel.find(o.title).empty(); }, 8000));
    }
    EXPECT_EQ(slurp(file), before);
}
