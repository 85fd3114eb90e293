// The message box and the comment in kel's own windows, driven with xdotool as a person
// would: a click on a message box of a locked patcher file sends its content to the print
// box it is joined to; unlocked, the key command that inserts a message box places one at
// the pointer and starts typing in it, and the typed text is saved; Kel ▸ About Kel opens
// the About window with its two comments, and a bang to its hidden message box (sent by
// "script" from a test box) puts the support text on the clipboard. Screenshots go to the
// build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "kernel/kel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::mean_grey;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;   // where the canvas of the test patchers starts on the screen

std::string num(int v) { return std::to_string(v); }
void click(int x, int y) { run({"xdotool", "mousemove", num(x), num(y), "sleep", "0.2", "click", "1", "sleep", "0.2"}); }
void keep(const std::string& png, const std::string& name) {
    fs::copy_file(png, fs::path(png).parent_path().parent_path() / name, fs::copy_options::overwrite_existing);
}
long rows_of(const std::string& path, const std::string& name, const std::string& text) {
    return kelapptest::console_rows_with(path, text, name);
}
std::string menu_window() { return output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | tail -n 1"); }

// kel on a patcher file of the test's own, its canvas painted at (kLeft, kTop).
std::string open_patcher(kelapptest::WindowedRun& kel, const std::string& file, const char* text, const std::string& env) {
    return kelapptest::open_patcher_file(kel, file, text, kLeft, kTop, env);
}

const char* kLocked = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"1 2 3","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"newobj","text":"print m","id":"obj-2","patching_rect":[40,140,80,22]}},
{"box":{"kelclass":"comment","text":"click the message","id":"obj-3","patching_rect":[160,40,120,40]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

// Defines "m" as the key command inserting a message box as the patcher loads.
const char* kInsert = R"({"patcher":{"rect":[100,80,400,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"kelapptest ask definecommand m patcher insertobj message","id":"obj-1","patching_rect":[40,40,320,22]}}],
"lines":[]}})";

// A message box "bang" whose click makes the test box send "script send about_mm bang" to
// the About window's patcher.
const char* kAbout = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"message","text":"bang","id":"obj-1","patching_rect":[40,40,50,22]}},
{"box":{"kelclass":"newobj","text":"kelapptest about script send about_mm bang","id":"obj-2","patching_rect":[40,140,260,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

} // namespace

TEST(TextBoxesX, AClickOnALockedMessageBoxPrintsItsContent) {
    KEL_NEEDS_DISPLAY("TextBoxesX.AClickOnALockedMessageBoxPrintsItsContent");
    kelapptest::WindowedRun kel("textboxes-click");
    std::string file = kel.dir + "/click.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/click.png";
    std::string wid = open_patcher(kel, file, kLocked, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The message box is drawn grey, the comment as text on the canvas without a fill.
    run({"import", "-window", "root", png});
    keep(png, "textboxes-locked.png");
    double box = mean_grey(png, kLeft + 44, kTop + 42, 72, 18), canvas = mean_grey(png, kLeft + 40, kTop + 80, 80, 40);
    EXPECT_LT(box + 0.03, canvas) << "the message box is not filled: " << png;
    EXPECT_LT(mean_grey(png, kLeft + 160, kTop + 40, 120, 22), canvas) << "no comment text: " << png;
    click(kLeft + 70, kTop + 51);
    ASSERT_TRUE(wait_for([&] { return rows_of(rows, "m", "1 2 3") == 1; }, 5000)) << slurp(rows) << slurp(kel.log);
    click(kLeft + 70, kTop + 51);
    EXPECT_TRUE(wait_for([&] { return rows_of(rows, "m", "1 2 3") == 2; }, 5000)) << slurp(rows);
    // A click on the comment sends nothing.
    click(kLeft + 200, kTop + 51);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rows_of(rows, "m", "1 2 3"), 2) << slurp(rows);
}

TEST(TextBoxesX, TheInsertKeyCommandPlacesAMessageBoxThatStartsTyping) {
    KEL_NEEDS_DISPLAY("TextBoxesX.TheInsertKeyCommandPlacesAMessageBoxThatStartsTyping");
    kelapptest::WindowedRun kel("textboxes-insert");
    std::string file = kel.dir + "/insert.kelpat", png = kel.dir + "/insert.png";
    std::string wid = open_patcher(kel, file, kInsert, "");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, kLeft + 250, kTop + 200, 80, 60);
    }, 8000)) << "never unlocked";
    // The pointer over an empty place, "m", then the text typed straight away.
    run({"xdotool", "mousemove", num(kLeft + 60), num(kTop + 150), "sleep", "0.3"});
    keys_in(wid, "m");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"xdotool", "type", "--delay", "40", "hello 5"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"import", "-window", "root", png});
    keep(png, "textboxes-insert-typing.png");
    // Return ends the typing; the box keeps the text.
    keys_in(wid, "Return");
    std::string saved = kelapptest::saved_matching(wid, file, "\"kelclass\":\"message\",\"text\":\"hello5\"");
    EXPECT_NE(saved.find("\"kelclass\":\"message\",\"text\":\"hello5\""), std::string::npos) << saved;
    // Typed as a person typed it, the blank kept.
    EXPECT_NE(slurp(file).find("\"text\" : \"hello 5\""), std::string::npos) << slurp(file);
    run({"import", "-window", "root", png});
    keep(png, "textboxes-insert-done.png");
}

TEST(TextBoxesX, TheAboutWindowShowsItsCommentsAndItsMessageBoxCopiesTheSupportText) {
    KEL_NEEDS_DISPLAY("TextBoxesX.TheAboutWindowShowsItsCommentsAndItsMessageBoxCopiesTheSupportText");
    if (output_of("which xclip").empty()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    kelapptest::WindowedRun kel("textboxes-about");
    std::string file = kel.dir + "/about.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/about.png";
    std::string wid = open_patcher(kel, file, kAbout, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    run({"sh", "-c", "printf before | xclip -selection clipboard"});
    // Kel ▸ About Kel, the menu's first item.
    kelapptest::Geometry g = geometry(wid);
    int kelmenu = kelapptest::bar_title_x(wid, 0, 22);
    ASSERT_GT(kelmenu, 0);
    std::string menu;
    ASSERT_TRUE(wait_for([&] {
        click(kelmenu, g.y + 11);
        return wait_for([&] { return !(menu = menu_window()).empty(); }, 2000);
    }, 8000)) << "no Kel menu";
    kelapptest::Geometry m = geometry(menu);
    click(m.x + 40, m.y + 12);
    std::string about = kel.window("About Kel", 8000);
    ASSERT_FALSE(about.empty()) << slurp(kel.log);
    kelapptest::Geometry a = geometry(about);
    // Centred on the display, its canvas 492 by 444 (the window adds its bars).
    EXPECT_GE(a.w, 492);
    EXPECT_LE(a.w, 492 + 40);
    int screen_w = std::atoi(output_of("xdotool getdisplaygeometry | cut -d' ' -f1").c_str());
    EXPECT_NEAR(a.x + a.w / 2, screen_w / 2, 40) << a.x << " " << a.w;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"import", "-window", "root", png});
    keep(png, "textboxes-about.png");
    // The version line and the credit text, light on the window's background: the canvas
    // begins below the menu bar and toolbar and right of the left toolbar.
    const int cx = a.x + 34, cy = a.y + 58;
    double below = mean_grey(png, cx + 24, cy + 428, 440, 10);
    double version = mean_grey(png, cx + 20, cy + 8, 200, 12);
    double credits = mean_grey(png, cx + 26, cy + 366, 430, 40);
    // The picture behind the boxes is the window's dark backdrop: the texts are lighter.
    EXPECT_GT(version, below + 0.01) << png;
    EXPECT_GT(credits, below + 0.01) << png;
    // Out of the way of the test patcher's message box, whose click makes the test box send
    // the About patcher "script send about_mm bang": the hidden box's ";kel
    // copysupportinfotoclipboard".
    run({"xdotool", "windowmove", about, "700", "300", "sleep", "0.5"});
    click(kLeft + 60, kTop + 51);
    std::string clip;
    EXPECT_TRUE(wait_for([&] {
        clip = output_of("xclip -selection clipboard -o 2>/dev/null");
        return clip.find("\"version\"") != std::string::npos;
    }, 8000)) << clip << slurp(rows) << slurp(kel.log);
    EXPECT_NE(clip.find("\"platform\""), std::string::npos) << clip;
    EXPECT_EQ(output_of("cat " + rows + " 2>/dev/null | grep -c 'no about window'"), "0") << slurp(rows);
    // Opening it posted no error: a missing class for its copy button, or a cord to it, would.
    for (const auto& r : kelapptest::console_rows(rows))
        EXPECT_FALSE(!r.empty() && r[0] == std::to_string(POST_KIND_ERROR) && r.size() > 2) << r[1] << ": " << r[2];
    // Nothing in it was the person's to change: ctrl+W closes it without asking to save.
    kelapptest::keys_in(about, "ctrl+w");
    EXPECT_TRUE(wait_for([&] { return kel.find("About Kel").empty(); }, 5000)) << "the About window stayed (a save question?)";
}
