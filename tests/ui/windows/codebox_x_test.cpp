// A code box in kel's own window, as a person uses it: in an unlocked patcher a double
// click puts the caret into the box's editor (the first click selects the box, as with
// every box), typed code saved with ctrl+S is written under "code", the reopened file
// shows it, and in a locked patcher the editor takes no typing. Screenshots in the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[100,80,420,300],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"print code","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"codebox","id":"obj-2","patching_rect":[40,90,240,100],"code":""}}],"lines":[]}})";

// Light text pixels in the editor's dark area (canvas rectangle 44,106 to 276,174).
int ink(const std::string& png) {
    return kelapptest::pixels_where(png, kLeft + 44, kTop + 106, 232, 68, [](const kelapptest::Rgb& c) { return c.r > 150; });
}

} // namespace

TEST(CodeBoxX, TypedCodeIsSavedReopenedAndLockedViewsTakeNoTyping) {
    KEL_NEEDS_DISPLAY("CodeBoxX.TypedCodeIsSavedReopenedAndLockedViewsTakeNoTyping");
    std::string file, png;
    {
        kelapptest::WindowedRun kel("codebox");
        file = kel.dir + "/code.kelpat";
        png = kel.dir + "/code.png";
        std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        run({"import", "-window", "root", png});
        EXPECT_LT(ink(png), 5) << "the empty editor shows no text " << png;
        std::string at_x = std::to_string(kLeft + 100), at_y = std::to_string(kTop + 120);
        run({"xdotool", "mousemove", at_x, at_y, "click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.5"});
        run({"xdotool", "type", "--delay", "60", "post(7)"});
        ASSERT_TRUE(wait_for([&] {
            run({"import", "-window", "root", png});
            return ink(png) > 20;
        }, 5000)) << "the typed code shows " << png;
        std::string saved = kelapptest::saved_matching(wid, file, "\"code\":\"post(7)\"");
        EXPECT_NE(saved.find("\"code\":\"post(7)\""), std::string::npos) << saved;
        fs::copy_file(png, kel.dir + "/../codebox-typed.png", fs::copy_options::overwrite_existing);
    }
    // Reopened: the code shows; locked, typing into the editor changes nothing.
    kelapptest::WindowedRun kel("codebox-again");
    std::string again = kel.dir + "/code.kelpat";
    std::string text = slurp(file);
    std::string wid = kelapptest::open_patcher_file(kel, again, text.c_str(), kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string shot = kel.dir + "/reopened.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shot});
        return ink(shot) > 20;
    }, 5000)) << "the saved code shows after reopening " << shot;
    fs::copy_file(shot, kel.dir + "/../codebox-reopened.png", fs::copy_options::overwrite_existing);
    int before = ink(shot);
    // Locked with ctrl+E over the empty canvas (the grid goes), then a click into the editor.
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(kLeft + 350), std::to_string(kTop + 250), "click", "1", "sleep", "0.3"});
        kelapptest::keys_in(wid, "ctrl+e");
        run({"xdotool", "sleep", "0.8"});
        run({"import", "-window", "root", shot});
        return !kelapptest::showsGrid(shot, kLeft + 300, kTop + 220, 80, 60);
    }, 8000)) << "the patcher locks " << shot;
    run({"xdotool", "mousemove", std::to_string(kLeft + 200), std::to_string(kTop + 120), "click", "1", "sleep", "0.5"});
    run({"xdotool", "type", "--delay", "60", "zzzz"});
    run({"xdotool", "sleep", "0.5"});
    run({"import", "-window", "root", shot});
    EXPECT_LT(ink(shot), before + 10) << "a locked code box takes no typing (a caret may show) " << shot;
    fs::copy_file(shot, kel.dir + "/../codebox-locked.png", fs::copy_options::overwrite_existing);
    kelapptest::keys_in(wid, "ctrl+s");
    run({"xdotool", "sleep", "1"});
    std::string after = slurp(again);
    EXPECT_NE(after.find("post(7)"), std::string::npos) << after;
    EXPECT_EQ(after.find("zz"), std::string::npos) << after;
}

// The Edit menu over a code box being typed into: opening a menu of the bar takes the keys
// from the box's editor, and its Select All, Cut and Paste are still the editor's: the cut
// text reaches the system clipboard, two pastes put it back twice, and ctrl+S saves that;
// once a box of the canvas is clicked, Copy is the selection's again.
TEST(CodeBoxX, TheEditMenuCutsAndPastesTheCodeBeingTyped) {
    KEL_NEEDS_DISPLAY("CodeBoxX.TheEditMenuCutsAndPastesTheCodeBeingTyped");
    if (kelapptest::output_of("which xclip").empty()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    kelapptest::WindowedRun kel("codebox-menu");
    std::string file = kel.dir + "/code.kelpat", rows = kel.dir + "/menus.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_MENU_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    run({"xdotool", "mousemove", std::to_string(kLeft + 100), std::to_string(kTop + 120), "click", "--repeat", "2", "--delay",
         "80", "1", "sleep", "0.5"});
    run({"xdotool", "type", "--delay", "60", "post(7)"});
    std::string png = kel.dir + "/menu.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return ink(png) > 20;
    }, 5000)) << "the typed code shows " << png;
    run({"sh", "-c", "printf other | xclip -selection clipboard"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Select All", rows)) << slurp(rows);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Cut", rows)) << slurp(rows);
    std::string clip;
    EXPECT_TRUE(wait_for([&] { return (clip = kelapptest::output_of("timeout 2 xclip -o -selection clipboard")) == "post(7)"; }, 3000))
        << "the clipboard holds \"" << clip << "\"";
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Paste", rows)) << slurp(rows);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Paste", rows)) << slurp(rows);
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../codebox-menu.png", fs::copy_options::overwrite_existing);
    std::string saved = kelapptest::saved_matching(wid, file, "\"code\":\"post(7)post(7)\"");
    EXPECT_NE(saved.find("\"code\":\"post(7)post(7)\""), std::string::npos) << saved;
    // A click on the "print code" box gives the keys back to the canvas: the menu's Copy is
    // the selected box's again, not the code box's.
    run({"xdotool", "mousemove", std::to_string(kLeft + 80), std::to_string(kTop + 51), "sleep", "0.2", "click", "1", "sleep",
         "0.4"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Copy", rows)) << slurp(rows);
    EXPECT_TRUE(wait_for([&] {
        clip = kelapptest::output_of("timeout 2 xclip -o -selection clipboard");
        return clip.find("print code") != std::string::npos;
    }, 3000)) << "the clipboard holds \"" << clip << "\"";
}
