// Window > Tile Vertically, Tile Horizontally and Cascade over three patchers opened
// together, chosen from the menu bar as a person would: the windows share the screen
// without overlapping, then step down and right from its corner; a saved patcher keeps the
// size tiling gave it. File > New From Clipboard makes a patcher window of copied boxes and
// of another program's old message text.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <utility>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::Geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

const char* const kWindowMenu = "Window";
const char* const kFileMenu = "File";

std::string patcher(const char* text) {
    return std::string("{\"patcher\":{\"rect\":[100,100,640,300],\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"kelclass\":"
                       "\"newobj\",\"text\":\"") +
           text + "\",\"patching_rect\":[40,40,80,22],\"numinlets\":1,\"numoutlets\":0}}],\"lines\":[]}}";
}
bool overlap(const Geometry& a, const Geometry& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
std::vector<Geometry> geometries(const std::vector<std::string>& ids) {
    std::vector<Geometry> g;
    for (const auto& id : ids) g.push_back(geometry(id));
    return g;
}
constexpr int kWindows = 3;

} // namespace

TEST(WindowArrangeX, TilingAndCascadeFromTheWindowMenuShareTheScreen) {
    KEL_NEEDS_DISPLAY("WindowArrangeX.TilingAndCascadeFromTheWindowMenuShareTheScreen");
    kelapptest::WindowedRun kel("window-arrange");
    std::string menus = kel.dir + "/menus.txt";
    std::vector<std::string> files;
    for (const char* name : {"one", "two", "three"}) {
        files.push_back(kel.dir + "/" + name + ".kelpat");
        std::ofstream(files.back()) << patcher("print");
    }
    kel.start(files, "KEL_TEST_MENU_ROWS=" + menus);
    // The screen of the test's display (no window manager: the whole of it is usable).
    int kScreenW = 0, kScreenH = 0;
    std::sscanf(kelapptest::output_of("xdotool getdisplaygeometry").c_str(), "%d %d", &kScreenW, &kScreenH);
    ASSERT_GT(kScreenW, 0);
    // The patcher windows are arranged; the console, kept out of the Window menu's list, keeps its place.
    std::vector<std::string> ids;
    for (const char* name : {"one", "two", "three"}) {
        ids.push_back(kel.window(name));
        ASSERT_FALSE(ids.back().empty()) << name << slurp(kel.log);
    }

    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty());
    const Geometry consoleAt = geometry(console);

    // Tile Vertically: three columns side by side, the screen's full height, none over another.
    ASSERT_TRUE(kelapptest::choose_menu_item(ids[2], kWindowMenu, "Tile Vertically", menus)) << slurp(menus);
    std::vector<Geometry> g;
    ASSERT_TRUE(wait_for([&] {
        g = geometries(ids);
        return std::all_of(g.begin(), g.end(), [&](const Geometry& w) { return w.y == 0 && w.h == kScreenH; });
    }, 5000)) << g[0].x << "," << g[0].y << " " << g[0].w << "x" << g[0].h << " on " << kScreenW << "x" << kScreenH;
    const Geometry consoleNow = geometry(console);
    EXPECT_TRUE(consoleNow.x == consoleAt.x && consoleNow.y == consoleAt.y && consoleNow.w == consoleAt.w &&
                consoleNow.h == consoleAt.h)
        << "the console moved to " << consoleNow.x << "," << consoleNow.y << " " << consoleNow.w << "x" << consoleNow.h;
    std::vector<int> xs;
    for (const Geometry& w : g) {
        EXPECT_GE(w.w, kScreenW / kWindows - 1);
        EXPECT_LE(w.w, kScreenW / kWindows + 1);
        xs.push_back(w.x);
    }
    std::sort(xs.begin(), xs.end());
    for (int i = 0; i < kWindows; ++i) EXPECT_NEAR(xs[(size_t)i], i * kScreenW / kWindows, 1) << i;
    for (size_t i = 0; i < g.size(); ++i)
        for (size_t j = i + 1; j < g.size(); ++j) EXPECT_FALSE(overlap(g[i], g[j])) << i << " and " << j;
    std::string shot = kel.dir + "/../window-arrange-tiled.png";
    run({"import", "-window", "root", shot});

    // The tiled size is what ctrl+S writes: the canvas narrower than the 300 of the file.
    std::string saved = kelapptest::saved_matching(ids[1], files[1], "\"rect\":\\[");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(saved, m, std::regex("\"rect\":\\[\\s*([-0-9.]+),\\s*([-0-9.]+),\\s*([-0-9.]+),\\s*([-0-9.]+)")))
        << saved;
    double width = std::stod(m[3]), height = std::stod(m[4]);
    // The canvas inside the column's toolbars: narrower than the column, taller than the file's.
    EXPECT_LT(width, kScreenW / double(kWindows));
    EXPECT_GT(width, 150.0);
    EXPECT_GT(height, 400.0);

    // Tile Horizontally: three bands one above another, the screen's full width.
    ASSERT_TRUE(kelapptest::choose_menu_item(ids[0], kWindowMenu, "Tile Horizontally", menus));
    ASSERT_TRUE(wait_for([&] {
        g = geometries(ids);
        return std::all_of(g.begin(), g.end(), [&](const Geometry& w) { return w.x == 0 && w.w == kScreenW; });
    }, 5000));
    std::vector<int> ys;
    for (const Geometry& w : g) ys.push_back(w.y);
    std::sort(ys.begin(), ys.end());
    for (int i = 0; i < kWindows; ++i) EXPECT_NEAR(ys[(size_t)i], i * kScreenH / kWindows, 1) << i;
    for (size_t i = 0; i < g.size(); ++i)
        for (size_t j = i + 1; j < g.size(); ++j) EXPECT_FALSE(overlap(g[i], g[j])) << i << " and " << j;

    // Cascade: from the screen's corner 25 pixels apart, the window chosen from last, in front.
    ASSERT_TRUE(kelapptest::choose_menu_item(ids[1], kWindowMenu, "Cascade", menus));
    ASSERT_TRUE(wait_for([&] {
        g = geometries(ids);
        std::vector<std::pair<int, int>> at;
        for (const Geometry& w : g) at.push_back({w.x, w.y});
        std::sort(at.begin(), at.end());
        for (int i = 0; i < kWindows; ++i)
            if (at[(size_t)i] != std::make_pair(25 * i, 25 * i)) return false;
        return true;
    }, 5000)) << g[0].x << "," << g[0].y << " " << g[1].x << "," << g[1].y << " " << g[2].x << "," << g[2].y;
    EXPECT_EQ(g[1].x, 25 * (kWindows - 1)) << "the window in front ends the cascade";
    run({"import", "-window", "root", kel.dir + "/../window-arrange-cascade.png"});
}

// Copied boxes, then another program's copy in the old message text (no header): each time
// File > New From Clipboard opens an untitled patcher holding them where they were.
TEST(WindowArrangeX, NewFromClipboardOpensTheCopiedBoxesInAnUntitledPatcher) {
    KEL_NEEDS_DISPLAY("WindowArrangeX.NewFromClipboardOpensTheCopiedBoxesInAnUntitledPatcher");
    kelapptest::WindowedRun kel("new-from-clipboard");
    std::string menus = kel.dir + "/menus.txt";
    std::string file = kel.dir + "/source.kelpat", saved = kel.dir + "/pasted.kelpat";
    // The save dialog answers with the pasted file's name.
    std::string wid = kelapptest::open_patcher_file(kel, file, patcher("print copied").c_str(), 200, 150,
                                                    "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_DIALOGS=" + saved);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The untitled window the menu item opens (one not there before), saved; its file's text.
    auto new_from_clipboard = [&](const std::string& shot) {
        std::string before = kel.find("Untitled.*"), untitled;
        EXPECT_TRUE(wait_for([&] {
            if (!kelapptest::choose_menu_item(wid, kFileMenu, "New From Clipboard", menus)) return false;
            return wait_for([&] { return (untitled = kel.find("Untitled.*")) != before && !untitled.empty(); }, 3000);
        }, 15000)) << slurp(menus);
        std::string png = kel.dir + "/" + shot;
        run({"import", "-window", "root", png});
        kelapptest::keep_shot(png, shot);
        std::filesystem::remove(saved);
        kelapptest::keys_in(untitled, "ctrl+s");
        return std::regex_replace(kelapptest::saved_patcher(saved), std::regex("\\s+"), "");
    };
    // Unlocked, everything selected and copied, as a person does it.
    for (const char* k : {"ctrl+e", "ctrl+a", "ctrl+c"}) kelapptest::keys_in(wid, k);
    std::string text = new_from_clipboard("new-from-clipboard.png");
    EXPECT_NE(text.find("\"text\":\"printcopied\""), std::string::npos) << text;

    if (kelapptest::output_of("which xclip").empty()) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
    std::string clip = kel.dir + "/clip.txt";
    std::ofstream(clip, std::ios::binary) << "#P newex 60 90 90 196617 print oldtext;\r#P newex 220 90 90 196617 print second;\r";
    run({"sh", "-c", "xclip -selection clipboard -i " + clip});
    text = new_from_clipboard("new-from-old-text.png");
    EXPECT_NE(text.find("\"text\":\"printoldtext\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"text\":\"printsecond\""), std::string::npos) << text;
    std::smatch rect;
    ASSERT_TRUE(std::regex_search(text, rect, std::regex("\\[60\\.0,90\\.0,([0-9.]+),([0-9.]+)\\]"))) << "the copied place is kept: " << text;
    EXPECT_GE(std::stod(rect[2]), 15) << "the box is as tall as its text: " << text;
    // A subpatcher's lines go into it, the box of its "newobj" line holds it; the same for an
    // embedded bpatcher, whose patcher follows it up to "#BP pop".
    std::ofstream(clip, std::ios::binary) << "kel v2;\r#N vpatcher 10 10 400 300;\r#N vpatcher 20 20 300 200;\r"
                                             "#P newex 10 10 90 196617 print insub;\r#P pop;\r#P newobj 250 60 60 196617 p sub;\r"
                                             "#P bpatcher 20 120 200 100 0 0 <none> 2;\r#N vpatcher 0 0 200 100;\r"
                                             "#P newex 10 10 90 196617 print insidebp;\r#P pop;\r#BP pop 0;\r#P pop;\r";
    run({"sh", "-c", "xclip -selection clipboard -i " + clip});
    text = new_from_clipboard("new-from-old-subpatchers.png");
    EXPECT_TRUE(std::regex_search(text, std::regex("\"kelclass\":\"bpatcher\".*\"patcher\":\\{.*\"text\":\"printinsidebp\""))) << text;
    // Saved inside its box, which comes before it, and only there.
    size_t box = text.find("\"text\":\"psub\""), inside = text.find("\"text\":\"printinsub\"");
    ASSERT_NE(box, std::string::npos) << text;
    ASSERT_NE(inside, std::string::npos) << text;
    EXPECT_LT(box, inside) << text;
    EXPECT_EQ(inside, text.rfind("\"text\":\"printinsub\"")) << text;
}

// Help > Support and Community hand Kel's own pages to the desktop's opener.
TEST(WindowArrangeX, TheHelpMenusPagesGoToTheDesktopsOpener) {
    KEL_NEEDS_DISPLAY("WindowArrangeX.TheHelpMenusPagesGoToTheDesktopsOpener");
    kelapptest::WindowedRun kel("help-pages");
    std::string menus = kel.dir + "/menus.txt";
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/help.kelpat", patcher("print").c_str(), 200, 150,
                                                    "KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto opened = [&] {
        std::string all;
        for (const auto& e : fs::directory_iterator(kel.dir))
            if (e.path().filename().string().rfind("opened-", 0) == 0) all += slurp(e.path().string());
        return all;
    };
    const std::pair<const char*, const char*> rows[] = {{"Support", "https://kel-music.org/support\n"},
                                                        {"Community", "https://kel-music.org/community\n"}};
    for (const auto& [label, page] : rows) {
        ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Help", label, menus)) << label << slurp(menus);
        EXPECT_TRUE(wait_for([&] { return opened().find(page) != std::string::npos; }, 8000)) << label << ": " << opened();
    }
}
