// Edit > Find... in kel's own run, as a person uses it: ctrl+F over a patcher with three
// "metro" boxes and a "print", "metro" typed into the find bar, Select All clicked and
// Delete pressed leaves only the "print" in the saved file; ctrl+F in a text window slides
// its find bar out under the menu bar, moving the text down, and Return and Prev there find
// the typed word after the caret, wrapping at either end, with the keys back in the text.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelapptest::keys_in;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80;
// The text window's find bar: its "Prev" button's left edge in the window.
constexpr int kPrevLeft = 286;
// Wide enough that the bar's field is its widest (250) and Select All stands right of it.
const char* kPatcher = R"({"patcher":{"rect":[60,80,1100,340],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"metro 100","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"newobj","text":"metro 200","id":"obj-2","patching_rect":[40,100,80,22]}},
{"box":{"kelclass":"newobj","text":"print found","id":"obj-3","patching_rect":[200,40,80,22]}},
{"box":{"kelclass":"newobj","text":"metro 300","id":"obj-4","patching_rect":[40,160,80,22]}}],"lines":[]}})";

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Pictures to look at go to KEL_TEST_SHOTS when it is set.
void keep(const std::string& png, const char* name) {
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        fs::copy_file(png, fs::path(dir) / name, fs::copy_options::overwrite_existing);
}

} // namespace

TEST(PatcherFindX, CtrlFInAPatcherFindsItsBoxesByTheirText) {
    KEL_NEEDS_DISPLAY("PatcherFindX.CtrlFInAPatcherFindsItsBoxesByTheirText");
    kelapptest::WindowedRun kel("patcherfind");
    std::string file = kel.dir + "/found.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string before = kel.dir + "/before.png", shot = kel.dir + "/matches.png";
    run({"import", "-window", "root", before});
    keys_in(wid, "ctrl+f");
    // The bar takes the canvas's top: the first box moves down by its height.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shot});
        return kelapptest::dark_pixels(shot, kLeft + 40, kTop + 40 + 26, 80, 22) > 20 &&
               kelapptest::mean_grey(shot, kLeft + 5, kTop + 3, 250, 20) !=
                   kelapptest::mean_grey(before, kLeft + 5, kTop + 3, 250, 20);
    }, 6000)) << "no find bar: " << shot;
    run({"xdotool", "type", "--delay", "80", "metro"});
    // The result text stands at the bar's right end: ink where the empty bar had none.
    auto resultInk = [&](const std::string& png) { return kelapptest::dark_pixels(png, kLeft + 880, kTop + 4, 200, 18); };
    wait_for([&] {
        run({"import", "-window", "root", shot});
        return resultInk(shot) > 20;
    }, 6000);
    keep(shot, "patcherfind-matches.png");
    EXPECT_GT(resultInk(shot), 20) << "no result text: " << shot;
    run({"xdotool", "key", "Return"});
    // Select All, just right of the field, then Delete in the canvas that took the keys.
    run({"xdotool", "mousemove", std::to_string(kLeft + 275), std::to_string(kTop + 13), "sleep", "0.2", "click", "1"});
    run({"xdotool", "sleep", "0.4", "key", "Delete"});
    std::string saved;
    wait_for([&] {
        keys_in(wid, "ctrl+s");
        saved = kelapptest::saved_patcher(file, 2000);
        return count_of(saved, "metro") == 0;
    }, 10000);
    EXPECT_EQ(count_of(saved, "\"metro"), 0) << saved;
    EXPECT_EQ(count_of(saved, "print found"), 1) << saved;
}

TEST(PatcherFindX, CtrlFInATextWindowShowsItsFindBar) {
    KEL_NEEDS_DISPLAY("PatcherFindX.CtrlFInATextWindowShowsItsFindBar");
    kelapptest::WindowedRun kel("textfind");
    std::string saved = kel.dir + "/found.txt";
    kel.start({}, "KEL_TEST_DIALOGS=" + saved);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "shift+ctrl+n");
    std::string wid = kel.window("Untitled.*", 8000);
    ASSERT_FALSE(wid.empty()) << "no text window: " << slurp(kel.log);
    run({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "60", "one two one two one"});
    kelapptest::Geometry g = kelapptest::geometry(wid);
    std::string before = kel.dir + "/before.png", shot = kel.dir + "/textfind.png";
    // The text's first line, under the menu bar: light letters on the dark editor.
    auto letters = [&](const std::string& png, int y) {
        return kelapptest::pixels_where(png, g.x, g.y + y, 200, 18, [](const kelapptest::Rgb& c) { return c.r > 150; });
    };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", before});
        return letters(before, 20) > 10;
    }, 6000)) << before;
    // The bar slides out under the menu bar and pushes the text down by its height.
    EXPECT_LE(letters(before, 46), 2) << before;
    keys_in(wid, "ctrl+f");
    bool shown = wait_for([&] {
        run({"import", "-window", "root", shot});
        return letters(shot, 46) > 10;
    }, 6000);
    keep(shot, "textfind-bar.png");
    ASSERT_TRUE(shown) << "the text did not move down under a find bar: " << shot;

    // The field has the keys: the caret stands at the text's end, so Return wraps to the
    // first "one", selects it and hands the keys back to the text, where "A" replaces it.
    run({"xdotool", "type", "--delay", "60", "one"});
    run({"xdotool", "sleep", "0.3", "key", "Return", "sleep", "0.3", "type", "A"});
    // ctrl+F again selects the field's word; Return finds the next "one" after the caret.
    keys_in(wid, "ctrl+f");
    run({"xdotool", "sleep", "0.3", "key", "Return", "sleep", "0.3"});
    // Prev passes over the match the caret stands after and wraps to the last one.
    int prevX = g.x + kPrevLeft + 12, barY = g.y + 24 + 13;
    run({"xdotool", "mousemove", std::to_string(prevX), std::to_string(barY), "sleep", "0.3", "click", "1", "sleep", "0.3",
         "type", "B"});
    keys_in(wid, "ctrl+s");
    ASSERT_TRUE(wait_for([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 6000)) << slurp(kel.log);
    std::string found = kel.dir + "/found.png";
    run({"import", "-window", "root", found});
    keep(found, "textfind-found.png");
    EXPECT_EQ(slurp(saved), "A two one two B") << found;
}

// A theme change reaches a find bar already shown: a click on a message box that sets the
// colour of the search fields repaints the bar's field in it, without the bar made again.
TEST(PatcherFindX, AShownFindBarFollowsAThemeChange) {
    KEL_NEEDS_DISPLAY("PatcherFindX.AShownFindBarFollowsAThemeChange");
    kelapptest::WindowedRun kel("findtheme");
    std::string file = kel.dir + "/themed.kelpat";
    const char* patcher = R"({"patcher":{"rect":[60,80,1100,340],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"; kel setcolor toolbar_searchbar_background 0.8 0.1 0.1 1","id":"obj-1","numinlets":2,"numoutlets":1,"patching_rect":[40,40,400,22]}}],"lines":[]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, patcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    keys_in(wid, "ctrl+f");
    // The field's middle, clear of its text and clear button: the theme's dark grey.
    auto fieldColour = [&](const std::string& png) { return kelapptest::mean_rgb(png, kLeft + 120, kTop + 8, 100, 10); };
    std::string before = kel.dir + "/before.png", after = kel.dir + "/after.png";
    bool grey = wait_for([&] {
        run({"import", "-window", "root", before});
        return kelapptest::near_rgb(fieldColour(before), 51, 51, 54, 12);
    }, 6000);
    kelapptest::keep_shot(before, "findtheme-before");
    kelapptest::Rgb was = fieldColour(before);
    ASSERT_TRUE(grey) << "no find bar in the theme's grey: " << was.r << "," << was.g << "," << was.b << " " << before;
    keys_in(wid, "ctrl+e");   // locked, a click sends the message
    // The message box, moved down by the bar's height.
    bool red = false;
    for (int attempt = 0; attempt < 3 && !red; ++attempt) {
        run({"xdotool", "mousemove", std::to_string(kLeft + 100), std::to_string(kTop + 40 + 26 + 11), "sleep", "0.3",
             "click", "1", "sleep", "0.3", "mousemove", "5", "795"});
        red = wait_for([&] {
            run({"import", "-window", "root", after});
            return kelapptest::near_rgb(fieldColour(after), 204, 26, 26, 16);
        }, 3000);
    }
    kelapptest::keep_shot(after, "findtheme-after");
    kelapptest::Rgb c = fieldColour(after);
    EXPECT_TRUE(red) << "the field kept its colour: " << c.r << "," << c.g << "," << c.b << " " << after << "\n"
                     << slurp(kel.log);
}
