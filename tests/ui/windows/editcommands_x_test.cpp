// The Edit menu's commands in kel's own window, driven with xdotool as a person would: a
// box selected by a click, ctrl+C and ctrl+V, ctrl+D twice with the copy moved in between,
// Shift-Delete on a box between two cords, a double click that retypes a box, and
// ctrl+Shift+S through the save panel; the saved file holds what the keys did.
#include "tests/app/run_kel.h"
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
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// "t b" into "+ 1" into "print"; the window's canvas starts at screen point (100, 80).
const char* kPatcher =
    "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,320],\"gridsize\":[15,15],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"obj-1\",\"patching_rect\":[40,40,60,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ 1\",\"id\":\"obj-2\",\"patching_rect\":[40,110,60,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-3\",\"patching_rect\":[40,180,60,22]}}],"
    "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
    "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}}]}}";

constexpr int kLeft = 100, kTop = 80;

void keys(const std::string& wid, const std::string& key) {
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "80", key});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
void click(int x, int y, int times = 1) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "--repeat",
         std::to_string(times), "--delay", "80", "1", "sleep", "0.3"});
}
long count(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator());
}
bool has_rect(const std::string& saved, int x, int y) {
    return std::regex_search(saved, std::regex(R"("patching_rect"\s*:\s*\[\s*)" + std::to_string(x) + R"(\.0\s*,\s*)" +
                                               std::to_string(y) + R"(\.0\s*,)"));
}
bool has_cord(const std::string& saved, const char* src, const char* dst) {
    return std::regex_search(saved, std::regex(std::string(R"("source"\s*:\s*\[\s*")") + src +
                                               R"("\s*,\s*0\s*\][^}]*"destination"\s*:\s*\[\s*")" + dst + "\""));
}

} // namespace

TEST(EditCommandsX, CopyPasteDuplicateBridgeAndRetypeReachTheSavedFile) {
    KEL_NEEDS_DISPLAY("EditCommandsX.CopyPasteDuplicateBridgeAndRetypeReachTheSavedFile");
    kelapptest::WindowedRun kel("edit-commands");
    std::string file = kel.dir + "/chain.kelpat", saved_path = kel.dir + "/saved.kelpat";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_DIALOGS=" + saved_path);
    std::string wid = kel.window("chain");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    int top = kTop - g.y;
    std::string png = kel.dir + "/edit.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, top + 40, 60, 22) > 10;
    }, 8000)) << png;
    keys(wid, "ctrl+e");
    // Editing once the grid shows in an empty corner: a click before that would meet a locked canvas.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 300, top + 230, 60, 50);
    }, 8000)) << "ctrl+E did not unlock: " << png;

    // "print" selected, copied and pasted: the copy lands 15 right and 15 down.
    click(60, 191);
    keys(wid, "ctrl+c");
    keys(wid, "ctrl+v");
    // Duplicated, the duplicate moved two grid steps right, duplicated again: the second
    // duplicate repeats the whole displacement.
    keys(wid, "ctrl+d");
    keys(wid, "shift+Right");
    keys(wid, "shift+Right");
    keys(wid, "ctrl+d");
    // "+ 1" goes with Shift-Delete, its two cords bridged into one.
    click(60, 121);
    keys(wid, "shift+Delete");
    // A double click on "t b" types into it: all of its text selected, replaced, Return.
    click(50, 51, 2);
    run({"xdotool", "type", "--delay", "60", "t b b"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../edit-commands-typing.png", fs::copy_options::overwrite_existing);
    keys(wid, "Return");

    keys(wid, "ctrl+shift+s");
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = fs::exists(saved_path) ? slurp(saved_path) : "";
        return saved.find("\"lines\"") != std::string::npos;
    }, 8000)) << slurp(kel.log);
    EXPECT_EQ(count(saved, R"("kelclass")"), 5) << "three boxes, a paste and two duplicates, one deleted\n" << saved;
    EXPECT_TRUE(has_rect(saved, 55, 195)) << "the pasted copy\n" << saved;
    EXPECT_TRUE(has_rect(saved, 100, 210)) << "the first duplicate, moved\n" << saved;
    EXPECT_TRUE(has_rect(saved, 145, 225)) << "the second duplicate at the repeated step\n" << saved;
    EXPECT_FALSE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"\+ 1")"))) << saved;
    EXPECT_TRUE(has_cord(saved, "obj-1", "obj-3")) << "the bridge\n" << saved;
    EXPECT_EQ(count(saved, R"("patchline")"), 1) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"t b b")"))) << "the retyped box\n" << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("numoutlets"\s*:\s*2\s*,)"))) << saved;

    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../edit-commands-done.png", fs::copy_options::overwrite_existing);
    // The copies are drawn where the file says.
    EXPECT_GT(dark_pixels(png, 55, top + 195, 60, 22), 10) << png;
    EXPECT_GT(dark_pixels(png, 145, top + 225, 60, 22), 10) << png;
    EXPECT_LT(dark_pixels(png, 70, top + 110, 32, 24), 5) << "the deleted box is gone from the picture\n" << png;
}

// Keys typed into a locked patcher reach its key objects: each press once, each release once.
TEST(EditCommandsX, KeysReachTheKeyObjectsOncePerPress) {
    KEL_NEEDS_DISPLAY("EditCommandsX.KeysReachTheKeyObjectsOncePerPress");
    kelapptest::WindowedRun kel("edit-keys");
    std::string file = kel.dir + "/keys.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"key\",\"id\":\"obj-1\",\"patching_rect\":[40,40,60,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print k\",\"id\":\"obj-2\",\"patching_rect\":[40,110,60,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"keyup\",\"id\":\"obj-3\",\"patching_rect\":[160,40,60,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print u\",\"id\":\"obj-4\",\"patching_rect\":[160,110,60,22]}}],"
                           "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
                           "{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-4\",0]}}]}}";
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("keys");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    click(300, 250);   // the empty canvas takes the keys
    keys(wid, "a");
    keys(wid, "a");
    keys(wid, "b");
    auto posted = [&](const char* name, const char* value) {
        return count(slurp(rows), std::string("(^|\\n)0\\t") + name + "\\t" + value + "\\t");
    };
    EXPECT_TRUE(wait_for([&] { return posted("k", "98") == 1 && posted("u", "98") == 1; }, 5000))
        << slurp(rows) << slurp(kel.log);
    std::string png = kel.dir + "/keys.png";
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../edit-keys.png", fs::copy_options::overwrite_existing);
    EXPECT_EQ(posted("k", "97"), 2) << slurp(rows);
    EXPECT_EQ(posted("u", "97"), 2) << slurp(rows);
}

// A message box's "brgb" to [thispatcher] paints the locked background and is saved with
// it; old text another program left on the clipboard pastes with its subpatcher held by the
// box that follows it, and the subpatcher's "window flags nogrow" leaves its window barless;
// a box cut and pasted twice comes back where it was, then 15 further.
TEST(EditCommandsX, OldBackgroundMessageAndOldTextSubpatcherReachTheSavedFile) {
    KEL_NEEDS_DISPLAY("EditCommandsX.OldBackgroundMessageAndOldTextSubpatcherReachTheSavedFile");
    if (kelapptest::output_of("which xclip").empty()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    kelapptest::WindowedRun kel("edit-oldtext");
    std::string file = kel.dir + "/old.kelpat", png = kel.dir + "/old.png";
    const char* patcher = "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,320],\"boxes\":["
                          "{\"box\":{\"kelclass\":\"message\",\"text\":\"brgb 255 0 0\",\"id\":\"obj-1\",\"patching_rect\":[40,40,90,22]}},"
                          "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-2\",\"patching_rect\":[40,110,80,22]}}],"
                          "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";
    std::string wid = kelapptest::open_patcher_file(kel, file, patcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    int top = kTop - geometry(wid).y;
    auto red = [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 255, 0, 0, 30); };
    ASSERT_TRUE(wait_for([&] {
        click(60, 51);
        run({"import", "-window", wid, png});
        return kelapptest::pixels_where(png, 200, top + 200, 100, 60, red) > 5000;
    }, 8000)) << "the click on \"brgb 255 0 0\" did not paint the background red: " << png;
    kelapptest::keep_shot(png, "edit-oldtext-red");

    run({"sh", "-c", "printf 'kel v2;\\r#N vpatcher 10 10 300 300;\\r#N vpatcher 40 50 340 250;\\r"
                     "#P window flags nogrow;\\r#P newex 10 10 50 196617 print inner;\\r#P pop;\\r"
                     "#P newobj 200 40 50 196617 p sub;\\r#P pop;\\r' | xclip -selection clipboard"});
    keys(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 300, top + 230, 60, 50);
    }, 8000)) << "ctrl+E did not unlock: " << png;
    keys(wid, "ctrl+v");
    // [thispatcher] cut and pasted twice: the first paste lands where it was cut, the next 15 further.
    click(60, 121);
    keys(wid, "ctrl+x");
    keys(wid, "ctrl+v");
    keys(wid, "ctrl+v");
    std::string saved = kelapptest::saved_matching(wid, file, R"("text":"psub".*"text":"thispatcher".*"text":"thispatcher")");
    EXPECT_NE(saved.find(R"("text":"psub")"), std::string::npos) << saved;
    EXPECT_NE(saved.find(R"("text":"printinner")"), std::string::npos) << "the subpatcher's box\n" << saved;
    EXPECT_EQ(count(saved, R"("kelclass")"), 5) << "three boxes, the pasted one and the one inside it\n" << saved;
    EXPECT_NE(saved.find(R"("patching_rect":[40.0,110.0,)"), std::string::npos) << "pasted where it was cut\n" << saved;
    EXPECT_NE(saved.find(R"("patching_rect":[55.0,125.0,)"), std::string::npos) << "the second paste 15 further\n" << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("statusbarvisible":0,"toolbarvisible":0.*"text":"printinner")")))
        << "the subpatcher of a window that may not grow has no bars\n" << saved;
    EXPECT_NE(saved.find(R"("bgcolor":[1.0,0.0,0.0,1.0])"), std::string::npos) << "the background \"brgb\" set\n" << saved;
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "edit-oldtext-pasted");
    EXPECT_GT(dark_pixels(png, 200, top + 40, 50, 22), 10) << "the pasted box is drawn where the text says\n" << png;
}

// ctrl+arrow selects the next box that way: upward a box straight above, though far, wins
// over a nearer one off to the side; Delete then takes the box so chosen. Then "dispose"
// sent to [thispatcher] closes the document without ending kel.
TEST(EditCommandsX, CtrlArrowSelectsTheBoxStraightAboveOverANearerOneAside) {
    KEL_NEEDS_DISPLAY("EditCommandsX.CtrlArrowSelectsTheBoxStraightAboveOverANearerOneAside");
    kelapptest::WindowedRun kel("edit-nextbox");
    std::string file = kel.dir + "/next.kelpat", png = kel.dir + "/next.png";
    std::ofstream(file) << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,320],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print above\",\"id\":\"obj-1\",\"patching_rect\":[40,40,80,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print aside\",\"id\":\"obj-2\",\"patching_rect\":[200,218,80,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print start\",\"id\":\"obj-3\",\"patching_rect\":[40,250,80,22]}},"
                           "{\"box\":{\"kelclass\":\"message\",\"text\":\"dispose\",\"id\":\"obj-4\",\"patching_rect\":[200,40,80,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"thispatcher\",\"id\":\"obj-5\",\"patching_rect\":[200,110,80,22]}}],"
                           "\"lines\":[{\"patchline\":{\"source\":[\"obj-4\",0],\"destination\":[\"obj-5\",0]}}]}}";
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 40, 40, 80, 22, 300, 100, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    click(60, 261);
    keys(wid, "ctrl+Up");
    keys(wid, "Delete");
    std::string saved = kelapptest::saved_matching(wid, file, R"(^(?!.*printabove).*"lines")");
    EXPECT_EQ(saved.find("printabove"), std::string::npos) << "ctrl+Up did not choose the box straight above\n" << saved;
    EXPECT_NE(saved.find("printaside"), std::string::npos) << saved;
    EXPECT_NE(saved.find("printstart"), std::string::npos) << saved;
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "edit-nextbox");
    // Locked again, a click on [dispose( to [thispatcher] closes the document; kel runs on.
    keys(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return !kelapptest::showsGrid(png, 300, top + 230, 60, 50);
    }, 8000)) << "ctrl+E did not lock: " << png;
    EXPECT_TRUE(wait_for([&] {
        click(220, 51);
        return wait_for([&] { return kel.find("next").empty(); }, 2000);
    }, 8000)) << "the window stayed after \"dispose\"\n" << slurp(kel.log);
    EXPECT_EQ(kel.wait_exit(300), -1) << "kel ended\n" << slurp(kel.log);
}
