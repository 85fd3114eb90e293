// Saving boxes as a snippet in kel's own window, as a person does: unlock, select all,
// click the bottom toolbar's save-snippet button, type a name and press Return. The
// snippet file in the user's snippets folder holds the boxes and their information, and
// the bar says so, then fades. Chosen under Edit > Paste From, the snippet pastes its boxes
// and cord back into the patcher.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* kPatcher =
    "{\"patcher\":{\"rect\":[100,80,640,420],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"metro 100\",\"id\":\"obj-1\",\"patching_rect\":[60,60,70,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[60,140,40,22]}}],"
    "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}]}}";

// The button sits on the bottom toolbar after the lock and the zoom menu.
constexpr int kButtonX = 121, kButtonFromBottom = 17;

// The bar's own grey fills most of its label strip right of the button.
bool shows_bar(const std::string& png, int x, int y) {
    int n = kelapptest::pixels_where(png, x + 14, y - 8, 95, 16,
                                     [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 68, 68, 71, 4); });
    return n > 700;
}

} // namespace

TEST(SaveSnippetRunX, SelectedBoxesSavedFromTheToolbarButtonBecomeASnippetFile) {
    KEL_NEEDS_DISPLAY("SaveSnippetRunX.SelectedBoxesSavedFromTheToolbarButtonBecomeASnippetFile");
    kelapptest::WindowedRun kel("save-snippet");
    std::string file = kel.dir + "/riff.kelpat";
    std::ofstream(file) << kPatcher;
    const std::string menus = kel.dir + "/menus.tsv";
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("riff");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    std::string png = kel.dir + "/snippet.png";
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 300, 300, 60, 50);
    }, 8000)) << "ctrl+E did not unlock: " << png;
    kelapptest::keys_in(wid, "ctrl+a");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    int bx = g.x + kButtonX, by = g.y + g.h - kButtonFromBottom;
    run({"xdotool", "mousemove", std::to_string(bx), std::to_string(by), "sleep", "0.2", "click", "1"});
    std::string root = kel.dir + "/screen.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", root});
        return shows_bar(root, bx, by);
    }, 5000)) << "no bar: " << root;
    run({"xdotool", "type", "--delay", "50", "my riff"});
    run({"xdotool", "key", "Return"});

    std::string saved = kel.dir + "/xdg-DATA/kel/snippets/my riff.kelsnip";
    ASSERT_TRUE(wait_for([&] { return fs::exists(saved); }, 5000)) << slurp(kel.log);
    run({"import", "-window", "root", root});
    kelapptest::keep_picture(root, "save-snippet-saved.png");
    if (const char* shots = std::getenv("KEL_TEST_SHOTS"))
        fs::copy_file(root, std::string(shots) + "/save-snippet-saved.png", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(shows_bar(root, bx, by)) << "the bar went before it said so";
    std::string text = slurp(saved);
    EXPECT_NE(text.find("\"text\" : \"metro 100\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"text\" : \"print\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"patchline\""), std::string::npos) << "the cord between them";
    EXPECT_NE(text.find("\"objects\" : \"metro, print\""), std::string::npos) << text;
    EXPECT_NE(text.find("containing 2 objects\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\" : \"my riff\""), std::string::npos) << text;
    // Three seconds on, the bar fades away (the pointer is not over it).
    run({"xdotool", "mousemove", std::to_string(g.x + 300), std::to_string(g.y + 250)});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", root});
        return !shows_bar(root, bx, by);
    }, 8000)) << root;

    // Edit > Paste From > User Snippets > my riff, by the keys from the bar's first title:
    // the patcher then saves with both boxes and the cord twice.
    int stop = 0;
    for (auto& [label, enabled] : kelapptest::menu_items(wid, "Edit", menus)) {
        if (label == "Paste From") break;
        if (enabled) ++stop;
    }
    kelapptest::Geometry w = geometry(wid);
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    run({"xdotool", "mousemove", std::to_string(w.x + 16), std::to_string(w.y + 11), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return !kel.find("menu").empty(); }, 3000)) << "no menu";
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "150", "Right", "Right"};
    for (int i = 0; i <= stop; ++i) keys.push_back("Down");
    for (const char* k : {"Right", "Right", "Return"}) keys.push_back(k);
    run(keys);
    std::string both = kelapptest::saved_matching(wid, file, "metro100.*metro100");
    auto count = [&](const std::string& what) {
        long n = 0;
        for (size_t at = both.find(what); at != std::string::npos; at = both.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"text\":\"metro100\""), 2) << both;
    EXPECT_EQ(count("\"text\":\"print\""), 2) << both;
    EXPECT_EQ(count("\"patchline\""), 2) << "the pasted cord " << both;
}

// A snippet file opened from the desktop (kel started on it) is a patcher window; a box
// deleted and the window saved, the file stays a snippet whose information follows what it
// now holds, its own name and description kept.
TEST(SaveSnippetRunX, ASnippetFileOpensAsAPatcherAndSavingRefreshesItsInformation) {
    KEL_NEEDS_DISPLAY("SaveSnippetRunX.ASnippetFileOpensAsAPatcherAndSavingRefreshesItsInformation");
    kelapptest::WindowedRun kel("open-snippet");
    const std::string file = kel.dir + "/riff.kelsnip";
    std::ofstream(file)
        << "{\"patcher\":{\"rect\":[100,80,500,300],\"boxes\":["
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ 1\",\"id\":\"obj-1\",\"patching_rect\":[60,60,40,22]}},"
           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-2\",\"patching_rect\":[60,140,40,22]}}],"
           "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}}],"
           "\"snippetinfo\":{\"name\":\"my riff\",\"objects\":\"+, print\",\"description\":\"two in a row\"}}}";
    kel.start({file});
    std::string wid = kel.window("riff\\.kelsnip");
    ASSERT_FALSE(wid.empty()) << "the snippet opens in a window\n" << slurp(kel.log);
    // The canvas stands on the file's rectangle; unlocked, the print box is clicked and deleted.
    const std::string png = kel.dir + "/opened.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::dark_pixels(png, 100 + 60, 80 + 140, 40, 22) > 20;
    }, 8000)) << png;
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, 100 + 250, 80 + 150, 60, 50);
    }, 8000)) << "ctrl+E did not unlock: " << png;
    run({"xdotool", "mousemove", "175", "231", "sleep", "0.2", "click", "1", "sleep", "0.3", "key", "BackSpace"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"objects\":\"\\+\"");
    kelapptest::keep_picture(png, "open-snippet.png");
    EXPECT_NE(saved.find("\"objects\":\"+\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"print\""), std::string::npos) << "the deleted box " << saved;
    EXPECT_NE(saved.find("\"name\":\"myriff\""), std::string::npos) << "its own name (blanks dropped in the reading) " << saved;
    EXPECT_NE(saved.find("\"description\":\"twoinarow\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"image\":\""), std::string::npos) << saved;
}
