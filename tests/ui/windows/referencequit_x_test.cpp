// Reference with nothing selected and quitting with a changed patcher, in kel's own
// windows driven with xdotool as a person would: Help ▸ Reference is enabled and
// ctrl+shift+R opens the list of classes, leaving kel and the patcher as they were; ctrl+Q over two
// patchers, one changed, asks once about that one, saves it, and the program ends
// cleanly, under valgrind when it is installed. Screenshots are kept in the build tree.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kNoBrowser = "this build has no file browser";

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1", "sleep", "0.2"});
}
bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
std::string menu_window() { return output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null | tail -n 1"); }
long count_of(const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
void keep(const std::string& png, const std::string& name) {
    fs::copy_file(png, fs::path(png).parent_path().parent_path() / name, fs::copy_options::overwrite_existing);
}
// The screen's rectangle as a picture of its own.
std::string grab(const std::string& dir, const std::string& name, int x, int y, int w, int h) {
    std::string root = dir + "/root.png", out = dir + "/" + name;
    run({"import", "-window", "root", root});
    run({"convert", root, "-crop", std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
         std::to_string(y), "+repage", out});
    return out;
}
// Pixels that differ between two pictures of the same size.
long differing(const std::string& a, const std::string& b) {
    return std::atol(output_of("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str());
}
// A patcher of one "print" box whose window opens with its canvas at (left, top).
std::string patcher(int left, int top) {
    return "{\"patcher\":{\"rect\":[" + std::to_string(left) + "," + std::to_string(top) +
           ",300,200],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-1\","
           "\"patching_rect\":[30,30,60,22]}}],\"lines\":[]}}";
}

} // namespace

TEST(ReferenceQuitX, ReferenceWithNothingSelectedListsTheClassesAndKeepsKelRunning) {
    KEL_NEEDS_DISPLAY("ReferenceQuitX.ReferenceWithNothingSelectedListsTheClassesAndKeepsKelRunning");
    kelapptest::WindowedRun kel("reference-none");
    std::string rows = kel.dir + "/rows.txt";
    // Started as a person starts it, with no file: the console, then a new patcher from it.
    kel.start({}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    std::string wid;
    ASSERT_TRUE(wait_for([&] {
        keys_in(console, "ctrl+n");
        return !(wid = kel.window("Untitled1", 3000)).empty();
    }, 12000)) << slurp(kel.log);
    run({"xdotool", "windowfocus", "--sync", wid});
    kelapptest::Geometry g = geometry(wid);

    // Help > Reference: enabled like Kel Reference below it, now that it lists the classes.
    int help = kelapptest::bar_title_x(wid, 8, 22);
    ASSERT_GT(help, 0);
    std::string menu;
    ASSERT_TRUE(wait_for([&] {
        click(help, g.y + 11);
        return wait_for([&] { return !(menu = menu_window()).empty(); }, 2000);
    }, 8000)) << "no Help menu";
    kelapptest::Geometry m = geometry(menu);
    std::string png = kel.dir + "/help.png";
    run({"import", "-window", "root", png});
    keep(png, "reference-help-menu.png");
    // Rows of 22 pixels: "Reference" third, "Kel Reference" (enabled) fourth; an enabled
    // item's letters are white, a disabled one's grey.
    auto white = [&](int row) {
        return kelapptest::pixels_where(png, m.x + 20, m.y + 6 + 22 * row, 100, 14,
                                        [](const kelapptest::Rgb& c) { return c.r > 220 && c.g > 220 && c.b > 220; });
    };
    EXPECT_GT(white(3), 20) << "Kel Reference looks dimmed: " << png;
    EXPECT_GT(white(2), 20) << "Reference looks dimmed: " << png;
    run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(wait_for([] { return menu_window().empty(); }, 5000));

    // ctrl+shift+R reaches the application's Reference: the list of every class with a page.
    keys_in(wid, "ctrl+shift+r");
    EXPECT_FALSE(kel.window("Reference", 8000).empty()) << slurp(rows) << slurp(kel.log);
    png = kel.dir + "/shortcut.png";
    run({"import", "-window", "root", png});
    keep(png, "reference-shortcut.png");
    EXPECT_TRUE(alive(kel.pid)) << slurp(kel.log);
    EXPECT_FALSE(kel.find("Untitled1").empty());
    EXPECT_EQ(count_of(slurp(kel.log), kNoBrowser), 0) << slurp(kel.log);
    EXPECT_EQ(count_of(slurp(kel.log), "corrupt object"), 0) << slurp(kel.log);
}

TEST(ReferenceQuitX, CtrlQAsksOnceAboutTheChangedPatcherSavesItAndEndsCleanly) {
    KEL_NEEDS_DISPLAY("ReferenceQuitX.CtrlQAsksOnceAboutTheChangedPatcherSavesItAndEndsCleanly");
    kelapptest::WindowedRun kel("quit-changed");
    std::string one = kel.dir + "/one.kelpat", two = kel.dir + "/two.kelpat", vglog = kel.dir + "/valgrind.log";
    std::ofstream(one) << patcher(100, 80);
    std::ofstream(two) << patcher(560, 380);
    bool checked = !output_of("command -v valgrind").empty();
    if (checked) kel.wrapper = {"valgrind", "--error-exitcode=99", "--log-file=" + vglog};
    int slow = checked ? 6 : 1;   // everything takes longer under the memory checker
    kel.start({one, two});
    std::string w1 = kel.window("one", 15000 * slow), w2 = kel.window("two", 15000 * slow);
    ASSERT_FALSE(w1.empty() || w2.empty()) << slurp(kel.log);

    // One changed: unlocked (the grid shows), its box selected and nudged one pixel right.
    std::string png = kel.dir + "/changed.png";
    keys_in(w1, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, 250, 160, 80, 60);
    }, 5000 * slow)) << png;
    // The box at canvas (30, 30), on the screen at (130, 110): its look changes as it is
    // selected and again as it moves.
    auto box = [&](const char* name) { return grab(kel.dir, name, 120, 100, 90, 45); };
    std::string plain = box("plain.png"), now;
    // A key the busy window did not act on yet (its commands are enabled as it settles) is pressed again.
    auto press_until = [&](const char* key, const std::function<bool()>& done) {
        return wait_for([&] {
            keys_in(w1, key);
            return wait_for(done, 2000 * slow);
        }, 8000 * slow);
    };
    // Selected with a click on its text.
    ASSERT_TRUE(wait_for([&] {
        click(165, 121);
        return wait_for([&] { return differing(plain, now = box("selected.png")) > 20; }, 2000 * slow);
    }, 8000 * slow)) << "not selected";
    std::string selected = box("selected-ref.png");
    ASSERT_TRUE(press_until("Right", [&] { return differing(selected, now = box("moved.png")) > 10; })) << "not moved";
    keys_in(w1, "ctrl+q");
    std::string question;
    ASSERT_TRUE(wait_for([&] { return !(question = kel.find("Save changes to .* before closing\\?")).empty(); },
                         10000 * slow))
        << "ctrl+Q did not ask: " << slurp(kel.log);
    std::string title = output_of("xdotool getwindowname " + question);
    EXPECT_EQ(title, "Save changes to one.kelpat before closing?");
    png = kel.dir + "/question.png";
    run({"import", "-window", "root", png});
    keep(png, "quit-question.png");
    // Save, at the right of the dialog's buttons.
    kelapptest::Geometry d = geometry(question);
    click(d.x + d.w - 93, d.y + d.h - 25);
    // No second question (the other patcher is unchanged), and the program ends by itself.
    int status = -1;
    std::vector<std::string> asked;
    ASSERT_TRUE(wait_for([&] {
        std::string again = kel.find("Save changes to .* before closing\\?");
        if (!again.empty() && again != question) asked.push_back(output_of("xdotool getwindowname " + again));
        return (status = kel.wait_exit(200)) != -1;
    }, 20000 * slow)) << "kel did not end: " << slurp(kel.log);
    EXPECT_TRUE(asked.empty()) << asked.front();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(kel.log) << (checked ? slurp(vglog) : "");
    std::string log = slurp(kel.log);
    EXPECT_EQ(count_of(log, "corrupt object"), 0) << log;
    if (checked) {
        EXPECT_NE(slurp(vglog).find("ERROR SUMMARY: 0 errors"), std::string::npos) << slurp(vglog);
    }
    // The changed one saved with its box moved; the other as it was written.
    std::string saved = std::regex_replace(slurp(one), std::regex("\\s+"), "");
    EXPECT_NE(saved.find("\"patching_rect\":[31.0,30.0"), std::string::npos) << saved;
    EXPECT_EQ(slurp(two), patcher(560, 380));
}
