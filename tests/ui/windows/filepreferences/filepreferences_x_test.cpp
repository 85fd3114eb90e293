// Kel > File Preferences... as a person uses it, on a virtual display: the window opens
// where it belongs with the slots' table; the toolbar's add item appends a slot with its
// subfolders on; a folder typed into its path cell is searched, listed by the list item,
// and still there after quitting: a patcher opened in the next run finds its abstraction;
// there the reveal item shows the folder and the remove item empties the slot for good.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The window's canvas lies below the menu bar and the toolbar; a row is 22 high under a
// 22 high header, so slot n's row is centred 11 + 22 n below the canvas's top.
constexpr int kAbove = 58;
int row_y(int slot) { return kAbove + 11 + 22 * slot; }

const char* kAbstraction = R"({"patcher":{"rect":[50,50,300,200],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","numinlets":1,"numoutlets":1,"patching_rect":[20,20,60,22]}},
{"box":{"kelclass":"newobj","text":"print abs_loaded","id":"obj-2","numinlets":1,"numoutlets":0,"patching_rect":[20,60,100,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";

const char* kMain = R"({"patcher":{"rect":[100,80,300,200],"boxes":[
{"box":{"kelclass":"newobj","text":"slotabs","id":"obj-1","numinlets":0,"numoutlets":0,"patching_rect":[40,40,60,22]}}],"lines":[]}})";

void click(int x, int y, int times = 1) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "--repeat", std::to_string(times),
         "--delay", "80", "1", "sleep", "0.3"});
}

// Light pixels of a check box's inside: its cross when the box is on.
int cross(const std::string& png, int x, int y) {
    return kelapptest::pixels_where(png, x - 3, y - 3, 7, 7, [](const kelapptest::Rgb& c) { return c.r > 180 && c.g > 180; });
}

} // namespace

TEST(FilePreferencesX, AddedFolderIsSearchedListedAndKeptAfterQuitting) {
    KEL_NEEDS_DISPLAY("FilePreferencesX.AddedFolderIsSearchedListedAndKeptAfterQuitting");
    kelapptest::WindowedRun kel("filepreferencesx");
    std::string menus = kel.dir + "/menus.txt", rows = kel.dir + "/rows.txt", png = kel.dir + "/../filepreferences.png";
    std::string folder = kel.dir + "/mine";
    std::filesystem::create_directories(folder);
    // Named so that no built-in class answers first.
    std::ofstream(folder + "/slotabs.kelpat") << kAbstraction;
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Kel", "File Preferences...", menus)) << slurp(menus);
    std::string fp = kel.window("File Preferences", 10000);
    ASSERT_FALSE(fp.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(fp);
    EXPECT_EQ(g.x, 200);
    EXPECT_EQ(g.w, 585);
    EXPECT_EQ(g.y + g.h, 100 + 380) << "the canvas ends where its rectangle does";
    EXPECT_EQ(g.y + kAbove, 100) << "the canvas starts there";

    // The add item (the toolbar's first) appends slot 5 with its subfolders on.
    const int checkx = 533;
    ASSERT_TRUE(wait_for([&] {
        click(g.x + 18, g.y + 41);
        run({"import", "-window", "root", png});
        return cross(png, g.x + checkx, g.y + row_y(5)) > 4;
    }, 10000)) << png;
    EXPECT_LE(cross(png, g.x + checkx, g.y + row_y(4)), 4) << "Kel's own slot 4 has its subfolders off";
    EXPECT_LE(cross(png, g.x + checkx, g.y + row_y(6)), 4) << "no sixth slot";

    // Its path typed in after a double click on the cell.
    click(g.x + 360, g.y + row_y(5), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"xdotool", "type", "--delay", "20", folder});
    run({"xdotool", "key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"import", "-window", "root", png});

    // The list item (third) opens the path list, the folder in it.
    std::string list;
    ASSERT_TRUE(wait_for([&] {
        click(g.x + 92, g.y + 41);
        return !(list = kel.window("Path List", 3000)).empty();
    }, 12000)) << slurp(kel.log);
    std::string text;
    ASSERT_TRUE(wait_for([&] {
        kelapptest::keys_in(list, "ctrl+a");
        kelapptest::keys_in(list, "ctrl+c");
        text = kelapptest::output_of("xclip -selection clipboard -o 2>/dev/null") + "\n";
        return text.find(folder + "\n") != std::string::npos;
    }, 8000)) << text;

    // Quit; the next run opens a patcher whose abstraction only that folder holds.
    kelapptest::keys_in(list, "ctrl+q");
    ASSERT_TRUE(kel.wait_exit(15000) != -1) << slurp(kel.log);
    std::string saved = slurp(kel.dir + "/xdg-CONFIG/kel/kelsearchpath.txt");
    EXPECT_NE(saved.find("setsearchpath 5 " + folder + " userpath_5"), std::string::npos) << saved;

    std::string main = kel.dir + "/main.kelpat";
    std::ofstream(main) << kMain;
    kel.start({main}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "abs_loaded"); }, 15000)) << slurp(rows) << slurp(kel.log);

    // In that run the slot's row, selected, is shown in the file manager by the reveal item
    // (fourth) and emptied by the remove item (second); quitting keeps it empty.
    console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Kel", "File Preferences...", menus)) << slurp(menus);
    fp = kel.window("File Preferences", 10000);
    ASSERT_FALSE(fp.empty()) << slurp(kel.log);
    g = kelapptest::geometry(fp);
    auto opened = [&] {
        for (const auto& e : std::filesystem::directory_iterator(kel.dir))
            if (e.path().filename().string().rfind("opened-", 0) == 0) return slurp(e.path().string());
        return std::string();
    };
    std::string shown;
    EXPECT_TRUE(wait_for([&] {
        click(g.x + 8, g.y + row_y(5));
        click(g.x + 129, g.y + 41);
        return !(shown = opened()).empty();
    }, 12000)) << "the file manager was never asked to show the folder\n" << slurp(kel.log);
    EXPECT_EQ(shown, folder + "\n");
    click(g.x + 8, g.y + row_y(5));
    click(g.x + 55, g.y + 41);
    run({"import", "-window", "root", png});
    kelapptest::keys_in(fp, "ctrl+q");
    ASSERT_TRUE(kel.wait_exit(15000) != -1) << slurp(kel.log);
    saved = slurp(kel.dir + "/xdg-CONFIG/kel/kelsearchpath.txt");
    EXPECT_EQ(saved.find(folder), std::string::npos) << "the removed folder came back: " << saved << png;
}
