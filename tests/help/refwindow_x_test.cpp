// The reference window as a person meets it: Help ▸ Open gate Reference on a selected box
// opens the page in a window of its own, whose toolbar holds back, forward, help, reference
// and a search field. Typing in the field filters the list, back and forward are disabled
// with no page before or after, and the reference button opens the page again in a second
// window. Screenshots are kept (KEL_TEST_SHOTS).
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1", "sleep", "0.3"});
}
// Rows of a dark window's picture between y0 and y1 that hold light text.
int text_rows(const std::string& png, int w, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y += 4)
        if (kelapptest::pixels_where(png, 0, y, w, 4, [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; }) > 3)
            ++n;
    return n;
}
// The console's error and bug rows (kinds 1 and 3).
std::string errors(const std::string& rows) {
    std::string out;
    for (auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && (r[0] == "1" || r[0] == "3")) out += r[1] + ": " + r[2] + "\n";
    return out;
}

} // namespace

TEST(RefWindowX, ItsToolbarSearchesTheListAndReachesTheWindowsCommands) {
    KEL_NEEDS_DISPLAY("RefWindowX.ItsToolbarSearchesTheListAndReachesTheWindowsCommands");
    kelapptest::WindowedRun kel("refwindow");
    std::string file = kel.dir + "/gate.kelpat", rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::ofstream(file) << R"({"patcher":{"rect":[60,60,560,420],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"gate","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, 60, 60, 40, 40, 80, 22, 300, 200, top,
                                                 "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    std::string ref;
    for (int attempt = 0; attempt < 3 && ref.empty(); ++attempt) {
        if (attempt) click(g.x + 300, g.y + top + 250);
        click(g.x + 45, g.y + top + 51);   // the box's edge: selected
        if (!kelapptest::choose_menu_item(wid, "Help", "Open gate Reference", menus)) continue;
        ref = kel.window("gate reference", 6000);
    }
    ASSERT_FALSE(ref.empty()) << slurp(menus) << slurp(kel.log);
    kelapptest::Geometry rg = kelapptest::geometry(ref);
    std::string png = kel.dir + "/ref.png";
    // The page's rows of text in the list, below the toolbar and the header line.
    auto rows_shown = [&] {
        run({"import", "-window", ref, png});
        return text_rows(png, rg.w, 90, rg.h - 130);
    };
    int all = 0;
    ASSERT_TRUE(wait_for([&] { return (all = rows_shown()) > 8; }, 8000)) << all;
    kelapptest::keep_shot(png, "refwindow-toolbar.png");

    // The toolbar's search field filters the list as the person types: only the messages
    // whose description holds the word stay.
    click(rg.x + 175, rg.y + 40);
    run({"xdotool", "type", "--delay", "60", "Arguments"});
    int filtered = all;
    EXPECT_TRUE(wait_for([&] { return (filtered = rows_shown()) > 0 && filtered < all - 3; }, 8000))
        << "rows before " << all << ", after typing " << filtered << "\n" << slurp(rows);
    kelapptest::keep_shot(png, "refwindow-filtered.png");

    // Back with no page before it does nothing; the reference button opens the page of the
    // object shown in a window of its own.
    auto windows = [&] {
        std::string ids = kelapptest::output_of("xdotool search --all --onlyvisible --pid " + std::to_string(kel.pid) +
                                                " --name '^gate reference$' 2>/dev/null");
        if (!ids.empty() && ids.back() != '\n') ids += '\n';
        return (long)std::count(ids.begin(), ids.end(), '\n');
    };
    // Back and forward drawn disabled (no page before or after), the reference button enabled.
    auto bright = [&](int x) {
        return kelapptest::pixels_where(png, x, 30, 20, 20, [](const kelapptest::Rgb& c) { return c.r > 175; });
    };
    EXPECT_EQ(bright(8), 0) << png;
    EXPECT_EQ(bright(38), 0) << png;
    EXPECT_GT(bright(100), 0) << png;
    click(rg.x + 16, rg.y + 40);
    EXPECT_EQ(windows(), 1);
    click(rg.x + 110, rg.y + 40);
    EXPECT_TRUE(wait_for([&] { return windows() == 2; }, 8000)) << windows();
    // Both closed with ctrl+W, as a person closes them: kel goes on.
    for (int i = 0; i < 2; i++) {
        std::string w = kel.find("gate reference");
        if (!w.empty()) kelapptest::keys_in(w, "ctrl+w");
        wait_for([&] { return windows() == 1 - i; }, 5000);
    }
    EXPECT_EQ(windows(), 0);
    EXPECT_EQ(errors(rows), "");
    EXPECT_EQ(kel.wait_exit(100), -1) << slurp(kel.log);
}
