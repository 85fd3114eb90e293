// The snapshots tab of a patcher window's drawer, as a person uses it: "New..." takes a
// snapshot, a drag changes a value, the row's triangle restores the snapshot (printed), the
// name is edited in place and undone, ctrl+S saves the list, and the reopened patcher
// restores it after loading; rows drag to a new order, the circle embeds a snapshot and an
// edit left with Escape keeps the name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <sys/wait.h>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The side bar's toolbar above the list.
constexpr int kBar = 34;

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[60,60,640,300],"boxes":[
{"box":{"kelclass":"newobj","text":"kelparamtest","id":"obj-8","patching_rect":[300,10,20,20]}},
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[60,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"level","parameter_mmax":1.0}}}},
{"box":{"kelclass":"kelparamtest","id":"obj-3","patching_rect":[120,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"tone","parameter_mmax":1.0,"parameter_initial_enable":1,"parameter_initial":[0.5]}}}},
{"box":{"kelclass":"newobj","text":"print level","id":"obj-2","patching_rect":[60,160,80,22]}},
{"box":{"kelclass":"newobj","text":"print tone","id":"obj-4","patching_rect":[160,160,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})";

// Every value printed under that name, in order.
std::vector<double> printed(const std::string& rows, const std::string& name) {
    std::vector<double> out;
    for (const auto& r : kelapptest::console_rows(rows))
        for (size_t i = 0; i < r.size(); i++) {
            const std::string& cell = r[i];
            if (cell.rfind(name + ": ", 0) == 0) out.push_back(std::atof(cell.c_str() + name.size() + 2));
            else if (cell == name && i + 1 < r.size() && i >= 1) out.push_back(std::atof(r[i + 1].c_str()));
        }
    return out;
}
size_t count_of(const std::vector<double>& v, double x) {
    size_t n = 0;
    for (double d : v) n += std::abs(d - x) < 1e-6;
    return n;
}

void click(int x, int y, const char* extra = nullptr) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "mousedown", "1", "sleep", "0.1", "mouseup", "1",
         "sleep", "0.3"});
    if (extra) run({"xdotool", "sleep", extra});
}

// A box's bar dragged from one height to another, past its end: its value goes to 1 or 0.
void drag_bar(int x, int from, int to) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(from), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    const int step = to < from ? -8 : 8;
    for (int y = from; step < 0 ? y >= to : y <= to; y += step)
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.04"});
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(to + step), "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
}

// Text of the list is light on its dark rows.
int light_pixels(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; });
}

// The window's picture, kept in the build tree for a person to look at.
void keep(const std::string& wid, const std::string&, const char* name) {
    run({"import", "-window", wid, std::string(KEL_TEST_BINARY_DIR_VALUE) + "/tests/" + name});
}

// Window > Sidebar Snapshots; the drawer grows the window as it opens, so its geometry is
// read once it stays (false when the menu or the growing failed).
bool open_snapshots_sidebar(const std::string& wid, const std::string& menus, kelapptest::Geometry& g) {
    if (!kelapptest::choose_menu_item(wid, "Window", "Sidebar Snapshots", menus)) return false;
    return wait_for([&] {
        kelapptest::Geometry a = kelapptest::geometry(wid);
        run({"xdotool", "sleep", "0.4"});
        g = kelapptest::geometry(wid);
        return a.w == g.w && a.h == g.h && g.w > 600;
    }, 8000);
}

} // namespace

TEST(SnapshotWindowX, NewRestoreRenameUndoSaveAndReopen) {
    KEL_NEEDS_DISPLAY("SnapshotWindowX.NewRestoreRenameUndoSaveAndReopen");
    auto first = std::make_unique<kelapptest::WindowedRun>("snapshotwindow");
    kelapptest::WindowedRun& kel = *first;
    std::string file = kel.dir + "/song.kelpat", rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("song");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g;
    ASSERT_TRUE(open_snapshots_sidebar(wid, menus, g)) << slurp(menus);
    // The drawer's list fills the window's right 300 pixels below the menu bar and the side
    // bar's toolbar: its header, then rows of 24.
    const int dl = g.x + g.w - 300, rowY0 = g.y + 24 + kBar + 24 + 12;
    auto rowY = [&](int row) { return rowY0 + 24 * row; };
    auto row_shows = [&](int row) {
        std::string png = kel.dir + "/probe.png";
        run({"import", "-window", wid, png});
        return light_pixels(png, g.w - 300 + 54, 24 + kBar + 24 * (row + 1) + 4, 60, 16) > 0;
    };
    ASSERT_TRUE(wait_for([&] { return row_shows(0); }, 5000)) << "the \"New...\" row shows";
    keep(wid, kel.dir, "snapshotwindow-open.png");

    // The level's bar dragged to the top prints 1; "New..." takes a snapshot of level 1 and
    // tone 0.5, and its row comes before the "New..." row.
    const int bx = g.x + 60 + 10, btop = g.y + 24 + 40, bbottom = btop + 80;
    drag_bar(bx, bbottom - 5, btop - 12);
    ASSERT_TRUE(wait_for([&] { return count_of(printed(rows, "level"), 1.0) == 1; }, 5000)) << slurp(rows);
    click(dl + 100, rowY(0));
    ASSERT_TRUE(wait_for([&] { return row_shows(1); }, 5000)) << "the \"New...\" row moves down";
    keep(wid, kel.dir, "snapshotwindow-new.png");

    // Dragged down, the level prints 0; the row's triangle restores the snapshot: 1 again.
    drag_bar(bx, btop + 5, bbottom + 12);
    ASSERT_TRUE(wait_for([&] { return count_of(printed(rows, "level"), 0.0) > 0; }, 5000)) << slurp(rows);
    click(dl + 20, rowY(0));
    ASSERT_TRUE(wait_for([&] { return count_of(printed(rows, "level"), 1.0) == 2; }, 5000)) << slurp(rows);
    keep(wid, kel.dir, "snapshotwindow-restored.png");

    // Double-clicking the name opens its editor; "verse" and Return rename it, ctrl+S saves it.
    click(dl + 150, rowY(0));
    run({"xdotool", "mousemove", std::to_string(dl + 150), std::to_string(rowY(0)), "click", "--repeat", "2", "--delay", "80", "1",
         "sleep", "0.6"});
    run({"xdotool", "key", "ctrl+a", "type", "--delay", "60", "verse"});
    run({"xdotool", "key", "Return", "sleep", "0.5"});
    keep(wid, kel.dir, "snapshotwindow-renamed.png");
    const std::string entry = R"("level":1\.0,"tone":0\.5\}\}\},"fileref":\{[^}]*\},"embed":0,"name":")";
    std::string saved = kelapptest::saved_matching(wid, file, entry + "verse\"");
    EXPECT_TRUE(std::regex_search(saved, std::regex(entry + "verse\""))) << saved;
    // ctrl+Z in the patcher gives the old name back, in one step; saved again.
    click(g.x + 400, g.y + 24 + 250);
    run({"xdotool", "key", "ctrl+z", "sleep", "0.5"});
    saved = kelapptest::saved_matching(wid, file, entry + "song\"");
    EXPECT_TRUE(std::regex_search(saved, std::regex(entry + "song\""))) << saved;
    EXPECT_EQ(saved.find("verse"), std::string::npos) << saved;
    // The level goes down again: the reopened patcher shows the snapshot's value, not this one.
    drag_bar(bx, btop + 5, bbottom + 12);
    saved = kelapptest::saved_matching(wid, file, entry + "song\"");
    // Quit with the drawer open: kel ends cleanly.
    run({"xdotool", "key", "ctrl+q"});
    int status = kel.wait_exit(15000);
    ASSERT_NE(status, -1) << "ctrl+Q did not end kel";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << slurp(kel.log);
    first.reset();

    kelapptest::WindowedRun again("snapshotwindow-again");
    std::string rows2 = again.dir + "/rows.txt", menus2 = again.dir + "/menus.txt";
    again.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows2 + "\nKEL_TEST_MENU_ROWS=" + menus2);
    std::string wid2 = again.window("song");
    ASSERT_FALSE(wid2.empty()) << slurp(again.log);
    ASSERT_TRUE(wait_for([&] { return count_of(printed(rows2, "level"), 1.0) == 1; }, 10000)) << slurp(rows2) << slurp(again.log);
    keep(wid2, again.dir, "snapshotwindow-reopened.png");

    // A second snapshot; the first one dragged below it; the circle of the row now first
    // embeds it; saved, the list keeps that order and flag.
    ASSERT_TRUE(open_snapshots_sidebar(wid2, menus2, g)) << slurp(menus2);
    const int dl2 = g.x + g.w - 300;
    auto row_shows2 = [&](int row) {
        std::string png = again.dir + "/probe.png";
        run({"import", "-window", wid2, png});
        return light_pixels(png, g.w - 300 + 54, 24 + kBar + 24 * (row + 1) + 4, 60, 16) > 0;
    };
    ASSERT_TRUE(wait_for([&] { return row_shows2(1); }, 5000)) << "the saved snapshot's row shows";
    click(dl2 + 100, rowY(1));
    ASSERT_TRUE(wait_for([&] { return row_shows2(2); }, 5000)) << "a second snapshot's row shows";
    run({"xdotool", "mousemove", std::to_string(dl2 + 150), std::to_string(rowY(0)), "sleep", "0.3", "mousedown", "1", "sleep", "0.2"});
    for (int y = rowY(0); y <= rowY(1) + 10; y += 4) run({"xdotool", "mousemove", std::to_string(dl2 + 150), std::to_string(y), "sleep", "0.03"});
    run({"xdotool", "sleep", "0.3", "mouseup", "1", "sleep", "0.5"});
    click(dl2 + 48, rowY(0));
    keep(wid2, again.dir, "snapshotwindow-moved.png");
    const std::string moved = R"("entries":\[\{[^\]]*"name":"song\[1\]",.*"embed":1,"snapshot":.*("embed":0,"name":"song"|"name":"song","embed":0))";
    std::string saved2 = kelapptest::saved_matching(wid2, file, moved);
    EXPECT_TRUE(std::regex_search(saved2, std::regex(moved))) << saved2;
    // A name edit left with Escape keeps the old name.
    click(dl2 + 150, rowY(1));
    run({"xdotool", "mousemove", std::to_string(dl2 + 150), std::to_string(rowY(1)), "click", "--repeat", "2", "--delay", "80", "1",
         "sleep", "0.6"});
    run({"xdotool", "key", "ctrl+a", "type", "--delay", "60", "chorus"});
    run({"xdotool", "key", "Escape", "sleep", "0.5"});
    saved2 = kelapptest::saved_matching(wid2, file, moved);
    EXPECT_TRUE(std::regex_search(saved2, std::regex(moved))) << saved2;
    EXPECT_EQ(saved2.find("chorus"), std::string::npos) << saved2;

    std::string top = fs::path(again.dir).parent_path().string();
    if (top.rfind("/tmp/kelapp-", 0) == 0) fs::remove_all(top);
}

// The snapshots side bar's toolbar holds the autosave switch: each click flips the patcher's
// autosave setting, the saved file follows it and the box shows its mark only while it is on.
TEST(SnapshotWindowX, TheToolbarsAutosaveSwitchFlipsTheSavedSetting) {
    KEL_NEEDS_DISPLAY("SnapshotWindowX.TheToolbarsAutosaveSwitchFlipsTheSavedSetting");
    kelapptest::WindowedRun kel("snapshotautosave");
    std::string file = kel.dir + "/song.kelpat", menus = kel.dir + "/menus.txt";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("song");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g;
    ASSERT_TRUE(open_snapshots_sidebar(wid, menus, g)) << slurp(menus);
    // The check box sits at the toolbar's left, below the menu bar.
    const int bx = g.w - 300, by = 24;
    auto mark = [&](const std::string& png) { return light_pixels(png, bx + 2, by + 6, 18, 22); };
    const std::string png = kel.dir + "/switch.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return light_pixels(png, bx + 20, by + 8, 120, 18) > 40;
    }, 5000)) << "the switch's text shows " << png;
    const std::regex saved_flag(R"("autosave":([01]))");
    int lit[2] = {0, 0};
    std::string last;
    for (int i = 0; i < 2; i++) {
        click(g.x + bx + 12, g.y + by + 17, "0.4");
        run({"import", "-window", wid, png});
        std::string saved = kelapptest::saved_matching(wid, file, R"("autosave":[01])");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(saved, m, saved_flag)) << saved;
        if (i == 1) {
            EXPECT_NE(m[1].str(), last) << "the second click flips it back " << saved;
        }
        last = m[1].str();
        lit[last == "1"] = mark(png);
        keep(wid, kel.dir, i ? "snapshotautosave-2.png" : "snapshotautosave-1.png");
    }
    EXPECT_GT(lit[1], lit[0] + 15) << "the mark shows only while autosave is on";
}
