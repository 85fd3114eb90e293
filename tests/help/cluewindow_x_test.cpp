// Window ▸ Clue Window as a person uses it: the "Clue" window opens and the patcher keeps
// the keyboard (ctrl+E typed next unlocks it); resting the mouse on the toolbar's New
// Patcher button writes that button's clue into the window; quitting with the window open
// saves "cluewindow_startup" on, and the next start opens it again.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Beside the clue window's first place (200, 200, 140 wide), so neither hides the other.
const char* kPatcher = R"({"patcher":{"rect":[420,60,400,250],"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","numinlets":1,"numoutlets":0,"patching_rect":[40,40,80,22]}}],"lines":[]}})";

std::string focused() { return kelapptest::output_of("xdotool getwindowfocus"); }

} // namespace

TEST(ClueWindowX, OpensWithoutTheFocusShowsAToolbarCluesAndReopensAtTheNextStart) {
    KEL_NEEDS_DISPLAY("ClueWindowX.OpensWithoutTheFocusShowsAToolbarCluesAndReopensAtTheNextStart");
    kelapptest::WindowedRun kel("cluewindowx");
    std::string file = kel.dir + "/cluey.kelpat", png = kel.dir + "/../clue-window.png";
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs + "/kelpreferences.kelpref") << "{\"preferences\": {\"kelatstartup\": 0}}";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    std::string wid = kel.window("cluey");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    EXPECT_FALSE(wait_for([&] { return !kel.find("Clue").empty(); }, 1500)) << "closed until asked for";
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // Window ▸ Clue Window: the Window menu's fourth item, 103 pixels below the bar's middle.
    int windowTitle = kelapptest::bar_title_x(wid, 7);
    ASSERT_GT(windowTitle, 0);
    run({"xdotool", "mousemove", std::to_string(g.x + 200), std::to_string(g.y + 150), "click", "1"});
    std::string clue;
    for (int attempt = 0; attempt < 3 && clue.empty(); ++attempt) {
        run({"xdotool", "mousemove", std::to_string(windowTitle), std::to_string(g.y + 12), "sleep", "0.3", "click", "1",
             "sleep", "0.8", "mousemove", std::to_string(windowTitle + 40), std::to_string(g.y + 103), "sleep", "0.3",
             "click", "1"});
        clue = kel.window("Clue", 4000);
        if (clue.empty()) run({"xdotool", "key", "Escape"});
    }
    ASSERT_FALSE(clue.empty()) << slurp(kel.log);
    EXPECT_EQ(focused(), wid) << "the patcher keeps the keyboard";
    // The next key goes to the patcher: ctrl+E unlocks it and its canvas shows the grid.
    std::string canvas = kel.dir + "/canvas.png";
    run({"xdotool", "key", "ctrl+e"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, canvas});
        return kelapptest::showsGrid(canvas, 250, 150, 80, 60);
    }, 5000)) << canvas;

    // The mouse rests on the toolbar's New Patcher button: its clue fills the window.
    std::string before = kel.dir + "/clue-before.png";
    run({"import", "-window", clue, before});
    int top = 26;   // below the window's menu bar
    int emptyText = kelapptest::dark_pixels(before, 4, top + 2, 130, 60);
    run({"xdotool", "mousemove", std::to_string(g.x + 18), std::to_string(g.y + 41)});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", clue, png});
        return kelapptest::dark_pixels(png, 4, top + 2, 130, 60) > emptyText + 80;
    }, 5000)) << "no clue shown: " << png;

    // Quitting with the window open records it for the next start.
    kelapptest::keys_in(wid, "ctrl+q");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return waitpid(kel.pid, &status, WNOHANG) == kel.pid; }, 10000)) << slurp(kel.log);
    kel.pid = -1;
    std::string saved = slurp(prefs + "/kelpreferences.kelpref");
    EXPECT_NE(saved.find("\"cluewindow_startup\" : 1"), std::string::npos) << saved;
    kel.start({file});
    ASSERT_FALSE(kel.window("cluey").empty()) << slurp(kel.log);
    EXPECT_FALSE(kel.window("Clue", 8000).empty()) << "the clue window opens at start-up\n" << slurp(kel.log);
}

namespace {
// The dark pixels of the clue window's text (below its menu bar) in a screenshot saved as png.
int clue_ink(const std::string& clue, const std::string& png) {
    run({"import", "-window", clue, png});
    return kelapptest::dark_pixels(png, 4, 28, 130, 60);
}

// kel on a patcher file of the text with the clue window open from the start; false when
// either window does not come.
bool start_with_clue(kelapptest::WindowedRun& kel, const std::string& file, const char* text, std::string& wid,
                     std::string& clue) {
    std::string prefs = kel.dir + "/xdg-CONFIG/kel";
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs + "/kelpreferences.kelpref")
        << "{\"preferences\": {\"kelatstartup\": 0, \"cluewindow_startup\": 1}}";
    std::ofstream(file) << text;
    kel.start({file});
    wid = kel.window(std::filesystem::path(file).stem().string());
    clue = wid.empty() ? "" : kel.window("Clue", 8000);
    return !clue.empty();
}
} // namespace

// Moving through a bar menu with the keyboard shows each highlighted command's clue in the
// clue window, and closing the menu clears it.
TEST(ClueWindowX, AHighlightedMenuCommandShowsItsClueAndClosingTheMenuClearsIt) {
    KEL_NEEDS_DISPLAY("ClueWindowX.AHighlightedMenuCommandShowsItsClueAndClosingTheMenuClearsIt");
    kelapptest::WindowedRun kel("cluemenux");
    std::string file = kel.dir + "/cluey.kelpat", png = kel.dir + "/../clue-menu.png";
    std::string wid, clue;
    ASSERT_TRUE(start_with_clue(kel, file, kPatcher, wid, clue)) << slurp(kel.log);
    // Nothing written yet: the window's text is empty (the mouse is nowhere near a clue).
    run({"xdotool", "mousemove", "5", "795"});
    int empty = clue_ink(clue, kel.dir + "/clue-empty.png");
    kelapptest::Geometry g = kelapptest::geometry(wid);
    int fileTitle = kelapptest::bar_title_x(wid, 1);
    ASSERT_GT(fileTitle, 0);
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        run({"xdotool", "mousemove", std::to_string(fileTitle), std::to_string(g.y + 12), "sleep", "0.3", "click", "1",
             "sleep", "0.8", "key", "Down"});
        shown = wait_for([&] { return clue_ink(clue, png) > empty + 80; }, 4000);
        if (!shown) run({"xdotool", "key", "Escape", "Escape"});
    }
    EXPECT_TRUE(shown) << "no clue for the highlighted item: " << png;
    kelapptest::keep_shot(png, "clue-menu");
    run({"xdotool", "key", "Escape"});
    std::string after = kel.dir + "/clue-closed.png";
    EXPECT_TRUE(wait_for([&] { return clue_ink(clue, after) <= empty + 10; }, 4000))
        << "the clue stayed after the menu closed: " << after;
}

// A patcher defining a term and asking for it ("jargon" to the application) shows the term
// and its explanation in the clue window.
TEST(ClueWindowX, AJargonTermAskedForShowsInTheClueWindow) {
    KEL_NEEDS_DISPLAY("ClueWindowX.AJargonTermAskedForShowsInTheClueWindow");
    kelapptest::WindowedRun kel("cluejargonx");
    std::string file = kel.dir + "/jargon.kelpat", png = kel.dir + "/../clue-jargon.png";
    std::string wid, clue;
    ASSERT_TRUE(start_with_clue(kel, file, R"({"patcher":{"rect":[420,60,400,250],"boxes":[
{"box":{"kelclass":"message","text":"; kel definejargon cord a line from an outlet to an inlet; kel jargon cord","id":"obj-1","numinlets":2,"numoutlets":1,"patching_rect":[20,40,360,22]}}],"lines":[]}})",
                                wid, clue))
        << slurp(kel.log);
    int empty = clue_ink(clue, kel.dir + "/clue-empty.png");
    // The patcher opens locked, its window at (420, 60) on the screen: a click on the message
    // box sends its two messages.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        run({"xdotool", "mousemove", "480", "129", "sleep", "0.3", "click", "1", "sleep", "0.3", "mousemove", "5", "795"});
        shown = wait_for([&] { return clue_ink(clue, png) > empty + 80; }, 3000);
    }
    EXPECT_TRUE(shown) << "no jargon in the clue window: " << png << "\n" << slurp(kel.log);
}

// A pop-up menu of commands shows the clue of each command a person moves onto, as the bar's
// menus do, and takes it away when it closes: in key mapping mode, a right click on a
// parameter box pops up "Enable for Mapping" and "Delete Mapping".
TEST(ClueWindowX, AHighlightedPopUpCommandShowsItsClueAndClosingThePopUpClearsIt) {
    KEL_NEEDS_DISPLAY("ClueWindowX.AHighlightedPopUpCommandShowsItsClueAndClosingThePopUpClearsIt");
    kelapptest::WindowedRun kel("cluepopupx");
    std::string file = kel.dir + "/mappable.kelpat", png = kel.dir + "/../clue-popup.png";
    std::string wid, clue;
    ASSERT_TRUE(start_with_clue(kel, file, R"({"patcher":{"rect":[420,60,400,250],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[40,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"osc","parameter_mmax":1.0}}}}],"lines":[]}})",
                                wid, clue))
        << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "mousemove", "5", "795", "sleep", "0.5"});
    int empty = clue_ink(clue, kel.dir + "/clue-empty.png");
    // The patcher comes forward (a click on its empty canvas), then key mapping mode.
    run({"xdotool", "mousemove", std::to_string(g.x + 250), std::to_string(g.y + g.h - 60), "sleep", "0.3", "click", "1",
         "sleep", "0.5"});
    kelapptest::keys_in(wid, "ctrl+shift+k");
    // A right click on the box pops up its mapping menu; Down highlights the first command.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        run({"xdotool", "mousemove", std::to_string(g.x + 50), std::to_string(g.y + g.h - 250 + 80), "sleep", "0.5",
             "click", "3", "sleep", "0.8", "key", "Down"});
        shown = wait_for([&] { return clue_ink(clue, png) > empty + 80; }, 4000);
        if (!shown) run({"xdotool", "key", "Escape"});
    }
    EXPECT_TRUE(shown) << "no clue for the highlighted pop-up item: " << png << "\n" << slurp(kel.log);
    kelapptest::keep_shot(png, "clue-popup");
    run({"xdotool", "key", "Escape"});
    std::string after = kel.dir + "/clue-popup-closed.png";
    EXPECT_TRUE(wait_for([&] { return clue_ink(clue, after) <= empty + 10; }, 4000))
        << "the clue stayed after the pop-up closed: " << after;
}
