// The toolkit's own dialogs in Kel's look, as a person meets them in the kel executable:
// closing a modified patcher asks in a dark alert with light text and outlined buttons,
// Return there saves; File > Open's chooser lists files light on the theme's dark
// background; and quitting then ends the run cleanly. The pictures are kept
// (KEL_TEST_SHOTS) for a person to look at.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::near_rgb;
using kelapptest::output_of;
using kelapptest::pixels_where;
using kelapptest::Rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The theme's window background ("inspector_background") and text ("kelwindow_posttext").
constexpr int kBack = 51, kBackBlue = 54, kText = 224;

bool light(const Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; }

// A patcher that marks itself modified as it loads: loadbang -> t dirty -> thispatcher.
const char* kModified =
    R"({"patcher":{"rect":[120,100,300,200],"boxes":[)"
    R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[20,20,80,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"t dirty","id":"obj-2","patching_rect":[20,60,80,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"thispatcher","id":"obj-3","patching_rect":[20,100,80,22]}}],)"
    R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
    R"({"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}}]}})";

// The newest visible window of the run other than those named.
std::string other_window(pid_t pid, const std::vector<std::string>& known) {
    std::stringstream ids(output_of("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '.*' 2>/dev/null"));
    std::string id, found;
    while (ids >> id)
        if (std::find(known.begin(), known.end(), id) == known.end()) found = id;
    return found;
}

} // namespace

TEST(DialogLookX, AlertAndFileChooserAreDrawnInKelsColours) {
    KEL_NEEDS_DISPLAY("DialogLookX.AlertAndFileChooserAreDrawnInKelsColours");
    kelapptest::WindowedRun kel("dialoglook");
    std::string file = kel.dir + "/modified.kelpat";
    std::ofstream(file) << kModified;
    kel.start({file});
    std::string wid = kel.window("modified");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    // The save-changes alert: the theme's dark background, its question and its three
    // buttons' outlines and names light on it.
    keys_in(wid, "ctrl+w");
    std::string alert = kel.window("Save changes to modified.kelpat before closing.");
    ASSERT_FALSE(alert.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/alert.png";
    kelapptest::Geometry a = geometry(alert);
    ASSERT_GT(a.w, 100);
    ASSERT_GT(a.h, 60);
    // Painted once the question's text shows.
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", alert, png});
        return pixels_where(png, 0, 0, a.w, a.h / 3, light) > 40;
    }, 5000)) << png;
    kelapptest::keep_shot(png, "dialoglook-alert.png");
    Rgb back = kelapptest::mean_rgb(png, 4, a.h / 2 - 6, 12, 12);
    EXPECT_TRUE(near_rgb(back, kBack, kBack, kBackBlue)) << back.r << "," << back.g << "," << back.b << " " << png;
    // The buttons are outlines: their lower third holds light grey ink (outlines, names)
    // on the background, not shapes filled with a colour.
    int lower = a.h * 2 / 3, rows = a.h - lower;
    int ink = pixels_where(png, 0, lower, a.w, rows, [](const Rgb& c) { return near_rgb(c, kText, kText, kText, 40); });
    int fill = pixels_where(png, 0, lower, a.w, rows, [](const Rgb& c) { return std::abs(c.b - c.r) > 24; });
    EXPECT_GT(ink, 150) << png;
    EXPECT_LT(fill, a.w * rows / 20) << "filled buttons: " << png;
    // Return presses Save: the file is written and the window goes.
    keys_in(alert, "Return");
    EXPECT_TRUE(wait_for([&] { return kel.find("modified").empty(); }, 5000)) << slurp(kel.log);
    std::string saved = slurp(file);
    EXPECT_NE(saved, kModified);
    EXPECT_NE(saved.find("\"thispatcher\""), std::string::npos) << saved;

    // File > Open (ctrl+O in the console): the chooser's list, dark with light names.
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "ctrl+o");
    std::string chooser;
    ASSERT_TRUE(wait_for([&] { return !(chooser = other_window(kel.pid, {console})).empty(); }, 8000)) << slurp(kel.log);
    kelapptest::Geometry c = geometry(chooser);
    png = kel.dir + "/chooser.png";
    // Its folder is the run's own: the saved patcher is among the names listed.
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", chooser, png});
        return pixels_where(png, 0, c.h / 6, c.w, c.h / 2, light) > 100;
    }, 5000)) << png;
    kelapptest::keep_shot(png, "dialoglook-chooser.png");
    // The list's empty lower part and the window around it are the theme's background.
    Rgb list = kelapptest::mean_rgb(png, c.w / 2 - 10, c.h * 2 / 3, 20, 12);
    EXPECT_TRUE(near_rgb(list, kBack, kBack, kBackBlue)) << list.r << "," << list.g << "," << list.b << " " << png;
    keys_in(chooser, "Escape");
    EXPECT_TRUE(wait_for([&] { return other_window(kel.pid, {console}).empty(); }, 5000));

    // Quitting frees the look after every window that drew with it: a clean end.
    keys_in(console, "ctrl+q");
    int status = kel.wait_exit(15000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << slurp(kel.log);
}
