// Editing by mouse in kel's own window, driven with xdotool as a person would: a patcher
// file unlocked with ctrl+E, a cord drawn from an outlet to an inlet, a rubber band over
// both boxes and a drag of 40 pixels; ctrl+S writes what the mouse did into the file.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Two boxes without cords; the window's canvas starts at screen point (100, 80).
const char* kPatcher =
    "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[200,160,80,22]}}],"
    "\"lines\":[]}}";

constexpr int kLeft = 100, kTop = 80;

void mouse(const std::vector<std::string>& steps) {
    std::vector<std::string> cmd{"xdotool"};
    cmd.insert(cmd.end(), steps.begin(), steps.end());
    run(cmd);
}
// A press at canvas point (x0, y0), moved in steps to (x1, y1), and released there.
void drag_on_canvas(int x0, int y0, int x1, int y1) {
    mouse({"mousemove", std::to_string(kLeft + x0), std::to_string(kTop + y0), "sleep", "0.2", "mousedown", "1"});
    for (int k = 1; k <= 8; k++)
        mouse({"mousemove", std::to_string(kLeft + x0 + (x1 - x0) * k / 8), std::to_string(kTop + y0 + (y1 - y0) * k / 8),
               "sleep", "0.03"});
    mouse({"sleep", "0.2", "mouseup", "1", "sleep", "0.2"});
}
int dark_pixels(const std::string& png, int x, int y, int w, int h) {
    std::string n = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(x) + "+" + std::to_string(y) +
                              " +repage -colorspace Gray -threshold 45% -negate -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
    return std::atoi(n.c_str());
}

// Pixels of the screenshot's rectangle within a few percent of the colour ("#rrggbb").
int colour_pixels(const std::string& png, int x, int y, int w, int h, const char* colour) {
    std::string n = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                              std::to_string(x) + "+" + std::to_string(y) + " +repage -fuzz 6% -fill black +opaque '" +
                              colour + "' -fill white -opaque '" + colour +
                              "' -colorspace Gray -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null");
    return std::atoi(n.c_str());
}

// kel on the patcher text, its window found, painted and unlocked with ctrl+E; the
// window id, the height of the menu bar and the top toolbar through top, and the left
// toolbar's width through left. Extra environment for kel in env.
std::string start_unlocked(kelapptest::WindowedRun& kel, const std::string& file, const char* text, int& top,
                           int& left, const std::string& env = "") {
    std::ofstream(file) << text;
    kel.start({file}, env);
    std::string wid = kel.window(fs::path(file).stem().string());
    if (wid.empty()) return wid;
    kelapptest::Geometry g = geometry(wid);
    if (g.x > kLeft) return "";
    top = kTop - g.y;
    left = kLeft - g.x;
    std::string png = kel.dir + "/start.png";
    wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, left + 40, top + 40, 80, 22) > 20;
    }, 8000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+e"});
    // Editing once the grid shows in an empty corner: a press before that would meet a locked canvas.
    if (!wait_for([&] {
            run({"import", "-window", wid, png});
            return kelapptest::showsGrid(png, left + 320, top + 230, 60, 50);
        }, 8000))
        return "";   // never unlocked: the caller's check of the window fails
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return wid;
}

// kel on a patcher of its own, unlocked, with a file for its screenshots.
struct Unlocked {
    kelapptest::WindowedRun kel;
    std::string file, png, wid;
    int top = 0, left = 0;
    // Without toolbars: the window's own pictures then start at the canvas's left edge.
    Unlocked(const std::string& name, const char* text, const std::string& env = "")
        : kel(name), file(kel.dir + "/" + name + ".kelpat"), png(kel.dir + "/" + name + ".png") {
        std::string plain = text;
        const std::string head = "{\"patcher\":{";
        if (plain.rfind(head, 0) == 0) plain.insert(head.size(), "\"toolbarvisible\":0,");
        wid = start_unlocked(kel, file, plain.c_str(), top, left, env);
    }
};

// ctrl+S, and the file once it is written.
std::string saved_file(const std::string& wid, const std::string& file) {
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+s"});
    std::string saved;
    wait_for([&] {
        saved = slurp(file);
        return saved.find("\"fileversion\"") != std::string::npos || saved.find("\"patching_rect\" : ") != std::string::npos;
    }, 5000);
    return saved;
}

} // namespace

TEST(MouseEditX, CordRubberBandAndDragReachTheSavedFile) {
    KEL_NEEDS_DISPLAY("MouseEditX.CordRubberBandAndDragReachTheSavedFile");
    kelapptest::WindowedRun kel("mouse-edit");
    std::string file = kel.dir + "/edit.kelpat";
    int top = 0, left = 0;
    std::string wid = start_unlocked(kel, file, kPatcher, top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/edit.png";
    // From loadbang's outlet (its tab 6 to 13 units in, at the bottom edge) to print's inlet.
    int before = 0;
    run({"import", "-window", wid, png});
    before = dark_pixels(png, left + 100, top + 90, 60, 40);
    drag_on_canvas(49, 61, 209, 161);
    // The cord runs through the middle of the way between them.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, left + 100, top + 90, 60, 40) > before + 5;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../mouse-edit-cord.png", fs::copy_options::overwrite_existing);

    // A rubber band from the empty top left over both boxes, then both dragged by 40 pixels.
    drag_on_canvas(10, 10, 230, 170);
    // Both are outlined in the selection colour.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return colour_pixels(png, 35, top + 35, 90, 32, "#5499D4") > 100 && colour_pixels(png, 195, top + 155, 90, 32, "#5499D4") > 100;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../mouse-edit-selected.png", fs::copy_options::overwrite_existing);
    drag_on_canvas(80, 51, 120, 91);
    std::string saved;
    const std::regex moved(R"("patching_rect"\s*:\s*\[\s*80\.0\s*,\s*80\.0)");
    // Saved again until the move shows in the file (a busy window may take the drag late).
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+s"});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        saved = slurp(file);
        return saved.find("patchline") != std::string::npos && std::regex_search(saved, moved);
    }, 10000)) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("source"\s*:\s*\[\s*"obj-1"\s*,\s*0\s*\])"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("destination"\s*:\s*\[\s*"obj-2"\s*,\s*0\s*\])"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*80\.0\s*,\s*80\.0\s*,\s*80\.0)"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*240\.0\s*,\s*200\.0\s*,\s*80\.0)"))) << saved;
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../mouse-edit-moved.png", fs::copy_options::overwrite_existing);
    // The moved boxes are drawn at their new places.
    EXPECT_GT(dark_pixels(png, left + 80, top + 80, 80, 22), 20);
    EXPECT_GT(dark_pixels(png, left + 240, top + 200, 80, 22), 20);

    // One ctrl+Z puts both back where they were; the cord stays.
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+z"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::regex back(R"("patching_rect"\s*:\s*\[\s*40\.0\s*,\s*40\.0\s*,\s*80\.0)");
    // Saved again until the undo shows in the file (a busy window may take the keys late).
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+s"});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        saved = slurp(file);
        return std::regex_search(saved, back);
    }, 10000)) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*200\.0\s*,\s*160\.0\s*,\s*80\.0)"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("destination"\s*:\s*\[\s*"obj-2"\s*,\s*0\s*\])"))) << saved;
}

TEST(MouseEditX, ShiftDroppingABoxOntoACordInsertsItInTheFile) {
    KEL_NEEDS_DISPLAY("MouseEditX.ShiftDroppingABoxOntoACordInsertsItInTheFile");
    kelapptest::WindowedRun kel("mouse-insert");
    std::string file = kel.dir + "/insert.kelpat";
    int top = 0, left = 0;
    std::string wid = start_unlocked(kel, file,
        "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[40,220,80,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"obj-3\",\"patching_rect\":[250,120,60,22]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}", top, left);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The lone box's first inlet (9.5 units in) onto the cord at x 49.5, Shift held.
    run({"xdotool", "keydown", "shift"});
    drag_on_canvas(280, 131, 70, 131);
    run({"xdotool", "keyup", "shift"});
    std::string saved;
    auto has = [&](const char* src, const char* dst) {
        return std::regex_search(saved, std::regex(std::string(R"("source"\s*:\s*\[\s*")") + src +
                                                   R"("\s*,\s*0\s*\][^}]*"destination"\s*:\s*\[\s*")" + dst + "\""));
    };
    // Saved once the drop has gone in (a busy machine may still be inserting at the first save).
    ASSERT_TRUE(wait_for([&] {
        saved = saved_file(wid, file);
        return has("obj-3", "obj-2");
    }, 8000)) << saved << slurp(kel.log);
    ASSERT_NE(saved.find("\"patching_rect\""), std::string::npos) << saved << slurp(kel.log);
    EXPECT_TRUE(has("obj-1", "obj-3")) << saved;
    EXPECT_TRUE(has("obj-3", "obj-2")) << saved;
    EXPECT_FALSE(has("obj-1", "obj-2")) << saved;
    std::string png = kel.dir + "/insert.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../mouse-insert.png", fs::copy_options::overwrite_existing);
}

TEST(MouseEditX, RestingOnAnOutletShowsTheAssistanceBubbleAndLightsTheOutlet) {
    KEL_NEEDS_DISPLAY("MouseEditX.RestingOnAnOutletShowsTheAssistanceBubbleAndLightsTheOutlet");
    Unlocked u("mouse-assist", kPatcher);
    ASSERT_FALSE(u.wid.empty()) << slurp(u.kel.log);
    const std::string &png = u.png, &dir = u.kel.dir;
    // The bubble is a window of its own beside the box: the whole screen is looked at.
    const char* bubble = "#333336";   // the colour table's assistance background
    const char* outlet = "#F5BA33";   // and its outlet colour
    auto bubble_pixels = [&] { return colour_pixels(png, kLeft + 40, kTop + 62, 320, 60, bubble); };
    auto outlet_pixels = [&] { return colour_pixels(png, kLeft + 40, kTop + 54, 20, 14, outlet); };
    mouse({"mousemove", std::to_string(kLeft + 300), std::to_string(kTop + 250), "sleep", "0.3"});
    run({"import", "-window", "root", png});
    int bubble_before = bubble_pixels(), outlet_before = outlet_pixels();
    // Onto loadbang's outlet, and resting there.
    mouse({"mousemove", std::to_string(kLeft + 48), std::to_string(kTop + 60), "sleep", "0.1", "mousemove",
           std::to_string(kLeft + 49), std::to_string(kTop + 61)});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return bubble_pixels() > bubble_before + 400;
    }, 5000)) << png << " " << bubble_before << " " << bubble_pixels();
    EXPECT_GT(outlet_pixels(), outlet_before + 20) << "the outlet is lit";
    fs::copy_file(png, dir + "/../mouse-assist.png", fs::copy_options::overwrite_existing);
    // Off the outlet the bubble goes.
    mouse({"mousemove", std::to_string(kLeft + 300), std::to_string(kTop + 250)});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return bubble_pixels() < bubble_before + 50;
    }, 5000)) << png;
}

// A subpatcher box's inlets assist as its inlet boxes inside say: the one with a long
// comment gets a bubble wider than the one that tells what an inlet does.
TEST(MouseEditX, ASubpatcherInletsBubbleCarriesItsInletBoxsComment) {
    KEL_NEEDS_DISPLAY("MouseEditX.ASubpatcherInletsBubbleCarriesItsInletBoxsComment");
    const char* text =
        "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"p two\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22],"
        "\"patcher\":{\"boxes\":["
        "{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-2\",\"patching_rect\":[20,20,30,30],"
        "\"comment\":\"notes from the keyboard, one a message, played at once\"}},"
        "{\"box\":{\"kelclass\":\"inlet\",\"id\":\"obj-3\",\"patching_rect\":[200,20,30,30]}}],\"lines\":[]}}}],"
        "\"lines\":[]}}";
    Unlocked u("mouse-inletassist", text);
    ASSERT_FALSE(u.wid.empty()) << slurp(u.kel.log);
    const std::string& png = u.png;
    const char* bubble = "#333336";   // the colour table's assistance background
    auto bubble_pixels = [&] { return colour_pixels(png, kLeft, kTop - 60, 600, 160, bubble); };
    auto away = [&] { mouse({"mousemove", std::to_string(kLeft + 300), std::to_string(kTop + 250), "sleep", "0.4"}); };
    away();
    run({"import", "-window", "root", png});
    const int none = bubble_pixels();
    // Resting on an inlet, the bubble's pixels once it has shown and stopped growing.
    auto rest_on = [&](int x) {
        mouse({"mousemove", std::to_string(kLeft + x), std::to_string(kTop + 41), "sleep", "0.1", "mousemove",
               std::to_string(kLeft + x + 1), std::to_string(kTop + 41)});
        // Settled: the same count three pictures running (the bubble fades in).
        int seen = 0, same = 0;
        wait_for([&] {
            run({"import", "-window", "root", png});
            int now = bubble_pixels() - none;
            same = now > 400 && now == seen ? same + 1 : 0;
            seen = now;
            return same >= 2;
        }, 6000);
        kelapptest::keep_shot(png, "mouse-inletassist-" + std::to_string(x) + ".png");
        away();
        return seen;
    };
    int commented = rest_on(44), plain = rest_on(114);
    ASSERT_GT(plain, 400) << "no bubble on the right inlet";
    EXPECT_GT(commented, plain + plain / 5) << "the comment's bubble " << commented << ", the plain inlet's " << plain;
}

// Shift-N with one box selected places the new object box connected to it, as the
// patching mechanics do: the selected box's outlet to the new box's inlet, in the file.
TEST(MouseEditX, ShiftNWithABoxSelectedConnectsTheNewObjectToIt) {
    KEL_NEEDS_DISPLAY("MouseEditX.ShiftNWithABoxSelectedConnectsTheNewObjectToIt");
    Unlocked u("mouse-autoconnect",
               "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}}],"
               "\"lines\":[]}}");
    ASSERT_FALSE(u.wid.empty()) << slurp(u.kel.log);
    mouse({"mousemove", std::to_string(kLeft + 80), std::to_string(kTop + 50), "sleep", "0.2", "click", "1", "sleep", "0.3",
           "mousemove", std::to_string(kLeft + 200), std::to_string(kTop + 200), "sleep", "0.3", "key", "shift+n", "sleep",
           "0.5", "type", "--delay", "40", "print"});
    mouse({"key", "Return", "sleep", "0.4"});
    std::string saved = saved_file(u.wid, u.file), compact;
    for (char ch : saved)
        if (ch != ' ' && ch != '\n' && ch != '\t') compact += ch;
    EXPECT_NE(compact.find("\"text\":\"print\""), std::string::npos) << saved << slurp(u.kel.log);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(compact, m, std::regex(R"re("source":\["obj-1",0\],"destination":\["(obj-[0-9]+)",0\])re")))
        << saved;
    EXPECT_NE(m[1].str(), "obj-1");
    run({"import", "-window", "root", u.png});
    kelapptest::keep_shot(u.png, "mouse-autoconnect.png");
}

// A cord selected by a click and Arrange > Route Cords chosen: the cord goes round the box
// in its way, and the file keeps its bends.
TEST(MouseEditX, RouteCordsTakesASelectedCordRoundTheBoxInItsWay) {
    KEL_NEEDS_DISPLAY("MouseEditX.RouteCordsTakesASelectedCordRoundTheBoxInItsWay");
    const std::string rows = kelapptest::temp_dir() + "/mouse-route-menus.txt";
    Unlocked u("mouse-route",
               "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print blocker\",\"id\":\"obj-3\",\"patching_rect\":[20,120,120,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[40,220,60,22]}}],"
               "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}",
               "KEL_TEST_MENU_ROWS=" + rows);
    ASSERT_FALSE(u.wid.empty()) << slurp(u.kel.log);
    // The cord, between the blocker and print.
    mouse({"mousemove", std::to_string(kLeft + 300), std::to_string(kTop + 260), "click", "1", "sleep", "0.3", "mousemove",
           std::to_string(kLeft + 49), std::to_string(kTop + 180), "sleep", "0.2", "click", "1", "sleep", "0.4"});
    ASSERT_TRUE(kelapptest::choose_menu_item(u.wid, "Arrange", "Route Cords", rows)) << slurp(u.kel.log);
    std::string saved, compact;
    ASSERT_TRUE(wait_for([&] {
        saved = saved_file(u.wid, u.file);
        compact.clear();
        for (char ch : saved)
            if (ch != ' ' && ch != '\n' && ch != '\t') compact += ch;
        return compact.find("\"midpoints\":[") != std::string::npos;
    }, 8000)) << "no bends saved: " << saved << slurp(u.kel.log);
    // Every bend is clear of the blocker (x 20 to 140, y 120 to 142).
    std::string pts = compact.substr(compact.find("\"midpoints\":[") + 13);
    pts = pts.substr(0, pts.find(']'));
    std::vector<double> v;
    for (size_t at = 0; at < pts.size();) {
        v.push_back(std::atof(pts.c_str() + at));
        size_t comma = pts.find(',', at);
        at = comma == std::string::npos ? pts.size() : comma + 1;
    }
    ASSERT_GE(v.size(), 4u) << pts;
    bool around = false;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        EXPECT_FALSE(v[i] > 20 && v[i] < 140 && v[i + 1] > 120 && v[i + 1] < 142) << pts;
        if (v[i] < 20 || v[i] > 140) around = true;
    }
    EXPECT_TRUE(around) << "no bend beside the blocker: " << pts;
    run({"import", "-window", "root", u.png});
    kelapptest::keep_shot(u.png, "mouse-route.png");
}

TEST(MouseEditX, EscapeWhileACordIsPendingRemovesIt) {
    KEL_NEEDS_DISPLAY("MouseEditX.EscapeWhileACordIsPendingRemovesIt");
    Unlocked u("mouse-pending", kPatcher);
    ASSERT_FALSE(u.wid.empty()) << slurp(u.kel.log);
    const std::string &wid = u.wid, &file = u.file, &png = u.png, &dir = u.kel.dir;
    const int top = u.top;
    // The way from loadbang's outlet down to the right, where the loose end will be.
    auto way = [&] { return dark_pixels(png, 60, top + 90, 80, 40); };
    run({"import", "-window", wid, png});
    int before = way();
    // A click on the outlet, then the mouse moves on without a button: the cord follows.
    mouse({"mousemove", std::to_string(kLeft + 49), std::to_string(kTop + 61), "sleep", "0.2", "click", "1", "sleep", "0.2"});
    for (int k = 1; k <= 6; k++)
        mouse({"mousemove", std::to_string(kLeft + 49 + 15 * k), std::to_string(kTop + 61 + 12 * k), "sleep", "0.03"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return way() > before + 10;
    }, 5000)) << png;
    fs::copy_file(png, dir + "/../mouse-pending.png", fs::copy_options::overwrite_existing);
    // Print's inlet, which the loose end heads for, is lit; Escape puts it out with the cord.
    auto lit = [&] { return colour_pixels(png, 195, top + 152, 24, 18, "#ABD63B"); };
    EXPECT_GT(lit(), 10);
    run({"xdotool", "key", "--window", wid, "Escape"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return way() <= before + 2 && lit() < 3;
    }, 5000)) << png;
    fs::copy_file(png, dir + "/../mouse-pending-gone.png", fs::copy_options::overwrite_existing);
    // Nothing of it reaches the file, and the mouse no longer drags a cord.
    mouse({"mousemove", std::to_string(kLeft + 200), std::to_string(kTop + 250), "sleep", "0.2"});
    std::string saved = saved_file(wid, file);
    ASSERT_NE(saved.find("\"patching_rect\""), std::string::npos) << saved << slurp(u.kel.log);
    EXPECT_EQ(saved.find("patchline"), std::string::npos) << saved;
}

TEST(MouseEditX, ACordClickedAwayAnotherLaidByClicksAndABoxCopiedByOptionReachTheFile) {
    KEL_NEEDS_DISPLAY("MouseEditX.ACordClickedAwayAnotherLaidByClicksAndABoxCopiedByOptionReachTheFile");
    Unlocked u("mouse-cords",
               "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[200,160,80,22]}}],"
               "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}");
    ASSERT_FALSE(u.wid.empty()) << slurp(u.kel.log);
    const std::string &wid = u.wid, &png = u.png;
    // The cord's middle, halfway between loadbang's outlet and print's inlet.
    auto way = [&] { return dark_pixels(png, 100, u.top + 90, 60, 40); };
    run({"import", "-window", wid, png});
    int drawn = way();
    ASSERT_GT(drawn, 5) << png;
    // A click on the cord selects it; Delete takes it away.
    mouse({"mousemove", std::to_string(kLeft + 129), std::to_string(kTop + 111), "sleep", "0.2", "click", "1", "sleep", "0.2"});
    run({"xdotool", "key", "--window", wid, "Delete"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return way() < drawn / 3;
    }, 5000)) << png;
    // A click on the outlet and one on the inlet lay it again.
    mouse({"mousemove", std::to_string(kLeft + 49), std::to_string(kTop + 61), "sleep", "0.2", "click", "1", "sleep", "0.2"});
    for (int k = 1; k <= 6; k++)
        mouse({"mousemove", std::to_string(kLeft + 49 + (209 - 49) * k / 6), std::to_string(kTop + 61 + (161 - 61) * k / 6),
               "sleep", "0.03"});
    mouse({"sleep", "0.2", "click", "1", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return way() > drawn / 2;
    }, 5000)) << png;
    // Option-dragging print copies it and drags the copy 60 pixels down.
    run({"xdotool", "keydown", "alt"});
    drag_on_canvas(240, 171, 240, 231);
    run({"xdotool", "keyup", "alt"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 200, u.top + 220, 80, 22) > 20 && dark_pixels(png, 200, u.top + 160, 80, 22) > 20;
    }, 5000)) << png;
    fs::copy_file(png, u.kel.dir + "/../mouse-cords.png", fs::copy_options::overwrite_existing);
    std::string saved = saved_file(wid, u.file);
    ASSERT_NE(saved.find("\"patching_rect\""), std::string::npos) << saved << slurp(u.kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("source"\s*:\s*\[\s*"obj-1"\s*,\s*0\s*\][^}]*"destination"\s*:\s*\[\s*"obj-2")")))
        << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*200\.0\s*,\s*160\.0)"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*200\.0\s*,\s*220\.0)"))) << "the copy" << saved;
    const std::regex print(R"("text"\s*:\s*"print")");
    std::ptrdiff_t prints = std::distance(std::sregex_iterator(saved.begin(), saved.end(), print), std::sregex_iterator());
    EXPECT_EQ(prints, 2) << saved;
}

// One start of kel for the canvas's gestures that the other tests leave out: a Shift band
// toggles against the selection it began with, Shift held during a drag keeps the box on its
// row, a corner handle of a box whose height follows its text sizes its width only, Shift
// pulls a lone box out of its cords, the opening rectangle keeps a width of 5, Shift at the
// end of a connection keeps a new cord on the same outlet, and a double click on empty
// canvas places a new box on the grid.
TEST(MouseEditX, ShiftBandShiftDragCornerHandleAndDoubleClickReachTheFile) {
    KEL_NEEDS_DISPLAY("MouseEditX.ShiftBandShiftDragCornerHandleAndDoubleClickReachTheFile");
    Unlocked k("gestures",
               "{\"patcher\":{\"rect\":[100,80,400,300],\"openrect\":[0,0,390,0],\"gridsnaponopen\":2,\"gridsize\":[15.0,15.0],\"boxes\":["
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[45,45,75,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"button\",\"id\":\"obj-2\",\"patching_rect\":[195,45,75,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-3\",\"patching_rect\":[45,165,75,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"obj-4\",\"patching_rect\":[300,45,75,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t l\",\"id\":\"obj-5\",\"patching_rect\":[300,120,75,22]}},"
               "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print right\",\"id\":\"obj-6\",\"patching_rect\":[300,200,75,22]}}],"
               "\"lines\":[{\"patchline\":{\"source\":[\"obj-4\",0],\"destination\":[\"obj-5\",0]}},"
               "{\"patchline\":{\"source\":[\"obj-5\",0],\"destination\":[\"obj-6\",0]}}]}}");
    ASSERT_FALSE(k.wid.empty()) << slurp(k.kel.log);
    auto click = [](int x, int y) {
        mouse({"mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    };
    auto key = [&](const char* keys) {
        run({"xdotool", "windowfocus", "--sync", k.wid, "key", "--delay", "50", keys});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };

    // loadbang selected, then a Shift band over it and button: loadbang goes, button comes;
    // Delete takes button only.
    click(60, 56);
    run({"xdotool", "keydown", "shift"});
    drag_on_canvas(20, 20, 290, 100);
    run({"xdotool", "keyup", "shift"});
    run({"import", "-window", k.wid, k.png});
    kelapptest::keep_shot(k.png, "mouse-edit-shiftband.png");
    key("Delete");

    // loadbang dragged 30 right and 4 down, Shift pressed on the way: it stays on its row.
    click(60, 56);
    mouse({"mousemove", std::to_string(kLeft + 60), std::to_string(kTop + 56), "sleep", "0.2", "mousedown", "1"});
    mouse({"mousemove", std::to_string(kLeft + 65), std::to_string(kTop + 56), "sleep", "0.1"});
    run({"xdotool", "keydown", "shift"});
    for (int s = 1; s <= 5; s++)
        mouse({"mousemove", std::to_string(kLeft + 65 + s * 5), std::to_string(kTop + 56 + s * 4 / 5), "sleep", "0.05"});
    mouse({"sleep", "0.2", "mouseup", "1", "sleep", "0.2"});
    run({"xdotool", "keyup", "shift"});

    // print selected and its bottom-right handle dragged 30 right and 20 down: only wider.
    click(60, 176);
    drag_on_canvas(118, 185, 148, 205);

    // "t l" Shift-dragged 60 left: pulled out of its cords first ("t b" then feeds "print
    // right" directly), then moved. A Shift-click on it, now selected, deselects it at the
    // release, so Delete takes nothing (the click on empty canvas before leaves it alone).
    click(200, 110);
    run({"xdotool", "keydown", "shift"});
    drag_on_canvas(320, 131, 260, 131);
    click(320 - 60, 131);
    run({"xdotool", "keyup", "shift"});
    key("Delete");

    // The opening rectangle's right edge (390) dragged far left stops at a width of 5.
    drag_on_canvas(390, 285, 2, 285);

    // A cord dragged from loadbang's outlet to print, Shift pressed before the release: a
    // new cord stays on the same outlet, and a click on "print right"'s inlet lays it.
    mouse({"mousemove", std::to_string(kLeft + 81), std::to_string(kTop + 65), "sleep", "0.2", "mousedown", "1"});
    for (int s = 1; s <= 6; s++)
        mouse({"mousemove", std::to_string(kLeft + 81 + (52 - 81) * s / 6), std::to_string(kTop + 65 + (167 - 65) * s / 6),
               "sleep", "0.03"});
    run({"xdotool", "keydown", "shift"});
    mouse({"sleep", "0.2", "mouseup", "1", "sleep", "0.2"});
    run({"xdotool", "keyup", "shift"});
    for (int s = 1; s <= 6; s++)
        mouse({"mousemove", std::to_string(kLeft + 52 + (306 - 52) * s / 6), std::to_string(kTop + 167 + (202 - 167) * s / 6),
               "sleep", "0.03"});
    mouse({"sleep", "0.2", "click", "1", "sleep", "0.3"});

    // A double click on empty canvas near (200, 250): a box on the nearest grid point (195, 255), typed into.
    mouse({"mousemove", std::to_string(kLeft + 199), std::to_string(kTop + 251), "sleep", "0.2", "click", "--repeat", "2",
           "--delay", "80", "1", "sleep", "0.5"});
    run({"xdotool", "type", "--delay", "60", "t f"});
    click(330, 130);

    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = saved_file(k.wid, k.file);
        return saved.find("t f") != std::string::npos;
    }, 10000)) << saved << slurp(k.kel.log);
    run({"import", "-window", k.wid, k.png});
    kelapptest::keep_shot(k.png, "mouse-edit-gestures.png");
    EXPECT_EQ(saved.find("\"button\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"loadbang\""), std::string::npos) << saved;
    auto rect_of = [&](const char* text) {
        std::smatch m;
        std::string pat = std::string(R"("text"\s*:\s*")") + text + R"("[^}]*?"patching_rect"\s*:\s*\[([^\]]*)\])";
        std::string pat2 = std::string(R"("patching_rect"\s*:\s*\[([^\]]*)\][^}]*?"text"\s*:\s*")") + text + "\"";
        if (std::regex_search(saved, m, std::regex(pat)) || std::regex_search(saved, m, std::regex(pat2))) {
            std::string r = m[1];
            r.erase(std::remove(r.begin(), r.end(), ' '), r.end());
            return r;
        }
        return std::string("none");
    };
    EXPECT_EQ(rect_of("loadbang"), "75.0,45.0,75.0,22.0") << saved;
    EXPECT_EQ(rect_of("print"), "45.0,165.0,105.0,22.0") << saved;
    EXPECT_EQ(rect_of("t f").substr(0, 11), "195.0,255.0") << saved;
    EXPECT_EQ(rect_of("t l"), "240.0,120.0,75.0,22.0") << saved;
    for (const char* to : {"obj-3", "obj-6"})
        EXPECT_TRUE(std::regex_search(saved, std::regex(std::string(R"("source"\s*:\s*\[\s*"obj-1"\s*,\s*0\s*\][^}]*"destination"\s*:\s*\[\s*")") + to + "\"")))
            << to << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("source"\s*:\s*\[\s*"obj-4"\s*,\s*0\s*\][^}]*"destination"\s*:\s*\[\s*"obj-6")")))
        << saved;
    EXPECT_EQ(saved.find("\"obj-5\", 0"), std::string::npos) << "no cord of the pulled-out box" << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("openrect"\s*:\s*\[\s*0\.0\s*,\s*0\.0\s*,\s*5\.0\s*,\s*0\.0\s*\])"))) << saved;
}
