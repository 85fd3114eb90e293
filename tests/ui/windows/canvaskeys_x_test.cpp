// Keys in kel's own window while something else holds the canvas, driven with xdotool as a
// person would. While a cord hangs from the mouse, Delete, an arrow and the letter of a key
// command do nothing (the letter once made a box under the loose end, which then took the
// Escape meant for the cord), and Escape gives the cord up. In mapping mode (ctrl+shift+M)
// the canvas is veiled and framed, a letter makes no box and Escape ends the mode. Afterwards "n" makes a new object box at the
// mouse, typed into, and Edit > Push Space pushes the boxes below and right of the last press
// along with its marker. ctrl+S writes what came of it. An error in the console badges the
// patcher window's Console button, and a patcher exports another's picture by name.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

using kelapptest::dark_pixels;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80).
const char* kPatcher =
    "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[200,160,80,22]}}],"
    "\"lines\":[]}}";

constexpr int kLeft = 100, kTop = 80;

std::string sx(int x) { return std::to_string(kLeft + x); }
std::string sy(int y) { return std::to_string(kTop + y); }
void key(const std::string& wid, const std::string& k) { run({"xdotool", "key", "--window", wid, "--delay", "80", k, "sleep", "0.3"}); }

// The boxes of a saved file (read without blanks).
long boxes_in(const std::string& saved) {
    const std::regex box("\"box\":\\{");
    return (long)std::distance(std::sregex_iterator(saved.begin(), saved.end(), box), std::sregex_iterator());
}

} // namespace

TEST(CanvasKeysX, KeysWhileACordHangsOrInMappingModeEditNothingAndNMakesABoxAtTheMouse) {
    KEL_NEEDS_DISPLAY("CanvasKeysX.KeysWhileACordHangsOrInMappingModeEditNothingAndNMakesABoxAtTheMouse");
    kelapptest::WindowedRun kel("canvas-keys");
    std::string file = kel.dir + "/keys.kelpat";
    std::ofstream(file) << kPatcher;
    int top = 0;
    std::string menus = kel.dir + "/menus.rows";
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 40, 40, 80, 22, 320, 230, top, "KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/keys.png";
    auto shot = [&] { run({"import", "-window", wid, png}); };

    // print selected, then a click on loadbang's outlet: the cord follows the mouse, which
    // rests on the empty canvas below.
    run({"xdotool", "mousemove", sx(240), sy(171), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    shot();
    auto way = [&] { return dark_pixels(png, 50, top + 70, 80, 60); };
    int before = way();
    run({"xdotool", "mousemove", sx(49), sy(61), "sleep", "0.2", "click", "1", "sleep", "0.2"});
    for (int k = 1; k <= 6; k++) run({"xdotool", "mousemove", sx(49 + 10 * k), sy(61 + 12 * k), "sleep", "0.03"});
    ASSERT_TRUE(wait_for([&] {
        shot();
        return way() > before + 10;
    }, 5000)) << "no cord follows the mouse " << png;
    kelapptest::keep_shot(png, "canvaskeys-pending.png");
    for (const char* k : {"Delete", "Right", "n"}) key(wid, k);
    key(wid, "Escape");
    EXPECT_TRUE(wait_for([&] {
        shot();
        return way() <= before + 2;
    }, 5000)) << "Escape left the cord " << png;
    std::string saved = kelapptest::saved_matching(wid, file, "\"patching_rect\":\\[200\\.0,160\\.0");
    EXPECT_EQ(boxes_in(saved), 2) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"patching_rect\":\\[200\\.0,160\\.0,80\\.0,22\\.0\\]")))
        << "print stays where it was " << saved;
    EXPECT_EQ(saved.find("patchline"), std::string::npos) << saved;

    // Mapping mode veils the canvas and frames it in the mapping's colour (a blue); a letter
    // makes nothing, and Escape takes veil and frame away.
    run({"xdotool", "mousemove", sx(120), sy(250), "sleep", "0.2"});
    auto frame = [&] {
        shot();
        return kelapptest::pixels_where(png, 0, top + 100, 5, 100, [](const kelapptest::Rgb& c) { return c.b - c.r > 50; });
    };
    EXPECT_EQ(frame(), 0) << png;
    key(wid, "ctrl+shift+m");
    EXPECT_TRUE(wait_for([&] { return frame() > 300; }, 5000)) << "no mapping frame round the canvas " << png;
    kelapptest::keep_shot(png, "canvaskeys-mapping.png");
    key(wid, "n");
    key(wid, "Escape");
    EXPECT_TRUE(wait_for([&] { return frame() == 0; }, 5000)) << "Escape left mapping mode on " << png;

    // "n" places a new object box at the mouse, being typed into.
    key(wid, "n");
    run({"xdotool", "type", "--delay", "80", "t b"});
    key(wid, "Return");
    saved = kelapptest::saved_matching(wid, file, "\"text\":\"tb\"");
    EXPECT_EQ(boxes_in(saved), 3) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"patching_rect\":\\[120\\.0,250\\.0,"))) << saved;
    shot();
    kelapptest::keep_shot(png, "canvaskeys-newbox.png");

    // Edit > Push Space marks the last press (150, 100) with a square; dragged 40 right and
    // 30 down, it pushes print (below and right of it) along, and nothing else.
    run({"xdotool", "mousemove", sx(150), sy(100), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Push Space", menus)) << slurp(menus);
    run({"xdotool", "mousemove", sx(160), sy(110), "sleep", "0.3", "mousedown", "1"});
    for (int k = 1; k <= 8; k++) run({"xdotool", "mousemove", sx(160 + 5 * k), sy(110 + 30 * k / 8), "sleep", "0.04"});
    shot();
    kelapptest::keep_shot(png, "canvaskeys-pushspace.png");
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
    saved = kelapptest::saved_matching(wid, file, "\"patching_rect\":\\[240\\.0,190\\.0");
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"text\":\"print\",\"patching_rect\":\\[240\\.0,190\\.0,80\\.0,22\\.0\\]")))
        << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"text\":\"loadbang\",\"patching_rect\":\\[40\\.0,40\\.0,"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"text\":\"tb\",\"patching_rect\":\\[120\\.0,250\\.0,"))) << saved;
}

// The console's news reaches the patcher window's Console button on its left toolbar: an
// error posted (a message the object does not understand, clicked in the locked patcher)
// puts a badge in the colour of errors at the button's upper right. Then the bottom
// toolbar's lock button unlocks the canvas, which keeps the keys.
TEST(ToolbarBadgeX, AnErrorBadgesTheConsoleButtonAndTheLockButtonLeavesTheKeysWithTheCanvas) {
    KEL_NEEDS_DISPLAY("ToolbarBadgeX.AnErrorBadgesTheConsoleButtonAndTheLockButtonLeavesTheKeysWithTheCanvas");
    kelapptest::WindowedRun kel("toolbar-badge");
    std::string file = kel.dir + "/badge.kelpat";
    const char* text =
        "{\"patcher\":{\"rect\":[100,80,400,300],\"boxes\":["
        "{\"box\":{\"kelclass\":\"message\",\"text\":\"blah\",\"id\":\"obj-1\",\"patching_rect\":[40,40,60,22]}},"
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ 1\",\"id\":\"obj-2\",\"patching_rect\":[40,120,60,22]}}],"
        "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png = kel.dir + "/badge.png";
    // The window's picture: the left toolbar's first button (Console) spans about (0, 58) to
    // (34, 92); its badge's circle lies in its upper right corner.
    auto red = [&] {
        run({"import", "-window", wid, png});
        return kelapptest::pixels_where(png, 14, 56, 22, 22,
                                        [](const kelapptest::Rgb& c) { return c.r > 170 && c.g < 130 && c.b < 130; });
    };
    EXPECT_EQ(red(), 0) << png;
    // A click on "blah" (the canvas begins at 34, 58 in the window): "+" does not understand it.
    run({"xdotool", "mousemove", "--window", wid, "90", "109", "sleep", "0.3", "click", "1", "sleep", "0.3"});
    EXPECT_TRUE(wait_for([&] { return red() > 20; }, 6000)) << "no error badge on the Console button " << png << slurp(kel.log);
    kelapptest::keep_shot(png, "toolbarbadge-error.png");

    // Unlocked by the bottom toolbar's lock button, the canvas has the keys at once: "n" with
    // the mouse over it makes a box there, typed into.
    run({"xdotool", "mousemove", "--window", wid, "16", "375", "sleep", "0.3", "click", "1", "sleep", "0.5"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 280, 250, 60, 50);
    }, 6000)) << "the lock button did not unlock " << png;
    run({"xdotool", "mousemove", "--window", wid, "254", "238", "sleep", "0.3", "key", "n", "sleep", "0.3"});
    run({"xdotool", "type", "--delay", "80", "t b"});
    run({"xdotool", "key", "Return", "sleep", "0.3"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"text\":\"tb\"");
    EXPECT_NE(saved.find("\"text\":\"tb\""), std::string::npos) << "no box typed after unlocking by the button " << saved;
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "toolbarbadge-unlocked-typed.png");
}

// A patcher asks the application to picture another by name, as a person's clicks on two
// message boxes do: the first opens the other file under a name, the second exports its
// window's picture at 144 dpi, twice the size of its boxes.
TEST(ExportImageX, APatcherOpenedByNameIsExportedAtTwiceItsSizeFor144Dpi) {
    KEL_NEEDS_DISPLAY("ExportImageX.APatcherOpenedByNameIsExportedAtTwiceItsSizeFor144Dpi");
    kelapptest::WindowedRun kel("export-image");
    std::string other = kel.dir + "/other.kelpat", png = kel.dir + "/other.png";
    std::ofstream(other) << "{\"patcher\":{\"rect\":[560,80,300,200],\"boxes\":["
                            "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\",\"patching_rect\":[30,30,100,22]}},"
                            "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[30,100,60,22]}}],"
                            "\"lines\":[]}}";
    std::string file = kel.dir + "/asks.kelpat";
    std::string text = "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
                       "{\"box\":{\"kelclass\":\"message\",\"text\":\"; kel openfile shotdoc other.kelpat\",\"id\":\"obj-1\","
                       "\"patching_rect\":[40,40,300,22]}},"
                       "{\"box\":{\"kelclass\":\"message\",\"text\":\"; kel exportimage shotdoc " + png + " 144\",\"id\":\"obj-2\","
                       "\"patching_rect\":[40,120,340,22]}}],\"lines\":[]}}";
    std::string rows = kel.dir + "/console.rows";
    std::string wid = kelapptest::open_patcher_file(kel, file, text.c_str(), kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    run({"xdotool", "mousemove", sx(60), sy(51), "sleep", "0.3", "click", "1", "sleep", "0.3"});
    ASSERT_FALSE(kel.window("other", 8000).empty()) << slurp(kel.log);
    run({"xdotool", "mousemove", sx(60), sy(131), "sleep", "0.3", "click", "1", "sleep", "0.3"});
    std::string size;
    EXPECT_TRUE(wait_for([&] {
        size = kelapptest::output_of("identify -format '%wx%h' '" + png + "' 2>/dev/null");
        return !size.empty();
    }, 6000)) << slurp(rows);
    EXPECT_EQ(size, "200x184") << "the boxes' span (100 by 92) at zoom 2 " << slurp(rows);
    kelapptest::keep_shot(png, "exportimage-144dpi.png");
}

// A box showing a patcher with locked drag scrolling takes a Shift-ctrl drag over it in a
// locked window for itself, not for the patcher inside it: the drag moves what it shows,
// and the box keeps the new offset in the file.
TEST(ContainedViewX, AShiftCtrlDragOverADragScrollingBoxMovesWhatItShows) {
    KEL_NEEDS_DISPLAY("ContainedViewX.AShiftCtrlDragOverADragScrollingBoxMovesWhatItShows");
    kelapptest::WindowedRun kel("drag-scroll");
    std::string file = kel.dir + "/dragscroll.kelpat";
    const char* text =
        "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
        "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-2\",\"patching_rect\":[40,30,80,22]}},"
        "{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1,\"lockeddragscroll\":1,"
        "\"patching_rect\":[60,60,240,160],\"patcher\":{\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print inner\","
        "\"id\":\"obj-1\",\"patching_rect\":[20,20,90,22]}}],\"lines\":[]}}}],\"lines\":[]}}";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // From an empty place inside the box, 30 right and 20 down, Shift and ctrl held.
    run({"xdotool", "mousemove", sx(200), sy(150), "sleep", "0.3", "keydown", "shift", "keydown", "ctrl", "mousedown", "1"});
    for (int k = 1; k <= 6; k++) run({"xdotool", "mousemove", sx(200 + 5 * k), sy(150 + 20 * k / 6), "sleep", "0.04"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "keyup", "ctrl", "keyup", "shift", "sleep", "0.3"});
    std::string png = kel.dir + "/dragscroll.png";
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "dragscroll-moved.png");
    std::string saved = kelapptest::saved_matching(wid, file, "\"offset\":\\[30\\.0,20\\.0\\]");
    EXPECT_TRUE(std::regex_search(saved, std::regex("\"offset\":\\[30\\.0,20\\.0\\]"))) << saved << slurp(kel.log);
}
