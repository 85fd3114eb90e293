// Text windows in kel's own run, as a person uses them: shift+ctrl+N in the console opens
// an untitled text window; two typed lines saved with ctrl+S (the save panel answered by
// the test switch) are exactly those bytes with an LF between them, and the window takes
// the file's name; "Open As Text..." on a script file colours a keyword apart from plain
// text (the item chosen in the console's File menu).
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

TEST(TextWindowX, ANewTextWindowSavesTheTypedLinesWithLf) {
    KEL_NEEDS_DISPLAY("TextWindowX.ANewTextWindowSavesTheTypedLinesWithLf");
    kelapptest::WindowedRun kel("textwindow");
    std::string saved = kel.dir + "/notes.txt";
    kel.start({}, "KEL_TEST_DIALOGS=" + saved);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "shift+ctrl+n");
    std::string wid = kel.window("Untitled.*", 8000);
    ASSERT_FALSE(wid.empty()) << "no text window: " << slurp(kel.log);
    run({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "80", "first line"});
    run({"xdotool", "key", "Return"});
    run({"xdotool", "type", "--delay", "80", "second"});
    keys_in(wid, "ctrl+s");
    ASSERT_TRUE(wait_for([&] { return fs::exists(saved) && fs::file_size(saved) >= 17; }, 6000)) << slurp(kel.log);
    EXPECT_EQ(slurp(saved), "first line\nsecond");
    EXPECT_FALSE(kel.window("notes.txt", 6000).empty()) << "the window takes the file's name";
    std::string shot = kel.dir + "/saved.png";
    run({"import", "-window", "root", shot});
    fs::copy_file(shot, kel.dir + "/../textwindow-saved.png", fs::copy_options::overwrite_existing);
}

TEST(TextWindowX, OpenAsTextColoursAScriptsKeywords) {
    KEL_NEEDS_DISPLAY("TextWindowX.OpenAsTextColoursAScriptsKeywords");
    kelapptest::WindowedRun kel("openastext");
    std::string script = kel.dir + "/fixture.js";
    std::ofstream(script) << "function sum(a, b) {\n\treturn a + b;\n}\nvar total = sum(1, 2);\n";
    kel.start({}, "KEL_TEST_DIALOGS=" + script);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    // File > Open As Text..., the seventh item under the title.
    run({"xdotool", "windowmove", "--sync", console, "0", "0"});
    int file = kelapptest::bar_title_x(console, 1);
    ASSERT_GT(file, 0);
    kelapptest::Geometry c = geometry(console);
    run({"xdotool", "mousemove", std::to_string(file), std::to_string(c.y + 12), "click", "1"});
    run({"xdotool", "sleep", "0.6", "mousemove", std::to_string(file + 47), std::to_string(c.y + 179), "sleep", "0.3",
         "click", "1"});
    std::string wid = kel.window("fixture.js", 8000);
    ASSERT_FALSE(wid.empty()) << "no text window: " << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    std::string shot = kel.dir + "/script.png";
    // The theme's keyword colour (0.8, 0.47, 0.87) and its plain identifier grey (0.88).
    auto keyword = [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 204, 120, 222, 40); };
    auto plain = [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 224, 224, 224, 24); };
    int keywords = 0, plains = 0;
    wait_for([&] {
        run({"import", "-window", "root", shot});
        keywords = kelapptest::pixels_where(shot, g.x, g.y + 24, std::min(g.w, 400), 80, keyword);
        plains = kelapptest::pixels_where(shot, g.x + 40, g.y + 24, std::min(g.w, 400) - 40, 80, plain);
        return keywords > 10 && plains > 10;
    }, 6000);
    fs::copy_file(shot, kel.dir + "/../textwindow-script.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(keywords, 10) << "keywords in their colour: " << shot;
    EXPECT_GT(plains, 10) << "plain names in theirs: " << shot;
}

// The File menu hands a saved text window's file to the desktop: before a save both items are
// disabled; once saved, "Show in File Manager" hands over the file's folder and the window
// stays; typed on and then "Open in External Editor": the change is saved first, the file goes
// to the desktop's editor and the text window goes away while kel goes on.
TEST(TextWindowX, ASavedTextWindowsFileGoesToTheFileManagerAndTheExternalEditor) {
    KEL_NEEDS_DISPLAY("TextWindowX.ASavedTextWindowsFileGoesToTheFileManagerAndTheExternalEditor");
    kelapptest::WindowedRun kel("textexternal");
    std::string saved = kel.dir + "/notes.txt", menus = kel.dir + "/menus.txt";
    kel.start({}, "KEL_TEST_DIALOGS=" + saved + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    keys_in(console, "shift+ctrl+n");
    std::string wid = kel.window("Untitled.*", 8000);
    ASSERT_FALSE(wid.empty()) << "no text window: " << slurp(kel.log);
    run({"xdotool", "windowmove", "--sync", wid, "0", "0"});
    auto state = [&](const std::string& label) {
        for (auto& [text, enabled] : kelapptest::menu_items(wid, "File", menus))
            if (text == label) return enabled ? std::string("enabled") : std::string("disabled");
        return std::string("missing");
    };
    EXPECT_EQ(state("Show in File Manager"), "disabled");
    EXPECT_EQ(state("Open in External Editor"), "disabled");
    run({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "80", "hello"});
    keys_in(wid, "ctrl+s");
    ASSERT_TRUE(wait_for([&] { return slurp(saved) == "hello"; }, 6000)) << slurp(kel.log);
    wid = kel.window("notes.txt", 6000);
    ASSERT_FALSE(wid.empty());
    auto opened = [&] {
        std::string all;
        for (const auto& e : fs::directory_iterator(kel.dir))
            if (e.path().filename().string().rfind("opened-", 0) == 0) all += slurp(e.path().string());
        return all;
    };
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "File", "Show in File Manager", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return opened() == kel.dir + "\n"; }, 6000)) << opened();
    EXPECT_FALSE(kel.find("notes.txt").empty()) << "the window stays";
    for (const auto& e : fs::directory_iterator(kel.dir))
        if (e.path().filename().string().rfind("opened-", 0) == 0) fs::remove(e.path());
    run({"xdotool", "windowfocus", "--sync", wid, "key", "ctrl+End", "type", "--delay", "80", " more"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "File", "Open in External Editor", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return opened() == saved + "\n"; }, 6000)) << opened();
    EXPECT_EQ(slurp(saved), "hello more") << "what the person typed is saved before the hand-over";
    EXPECT_TRUE(wait_for([&] { return kel.find("notes.txt").empty(); }, 6000)) << "the text window goes away";
    std::string shot = kel.dir + "/external.png";
    run({"import", "-window", "root", shot});
    kelapptest::keep_shot(shot, "textwindow-external.png");
    EXPECT_FALSE(kel.find("Kel Console").empty()) << "kel goes on";
    EXPECT_EQ(kel.wait_exit(300), -1) << slurp(kel.log);
}
