// Patcher tabs in kel's window, driven with xdotool: a patcher whose two subpatchers are
// shown on tabs opens with a tab bar (root, alpha, beta); a click on a tab shows that
// subpatcher, where ctrl+A and Delete edit that page only; the console's reveal of a box
// inside a tab switches to its tab; the bar's context menu takes the root patcher off the
// tabs, which ctrl+S writes into the file, and the file opens again with the tabs it was
// saved with. Screenshots are kept in the build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::keys_in;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The root holds the two subpatcher boxes; alpha posts "bang" from its print box at load;
// beta holds one box far to the right. The canvas starts at (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,460,320],"boxes":[
{"box":{"kelclass":"newobj","text":"p alpha","id":"obj-1","patching_rect":[30,40,70,22],
 "patcher":{"showontab":1,"boxes":[
  {"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,40,70,22]}},
  {"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,140,60,22]}}],
  "lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}}},
{"box":{"kelclass":"newobj","text":"p beta","id":"obj-2","patching_rect":[30,100,70,22],
 "patcher":{"showontab":1,"boxes":[
  {"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[200,60,40,22]}}],"lines":[]}}}],
"lines":[]}})";

constexpr int kLeft = 100, kTop = 80, kTabBar = 26;

// The tabs of the bar, left to right, as the columns their names cover: the bar is drawn
// dark with light names, and the letters of one name lie closer together than two names.
std::vector<std::pair<int, int>> tab_spans(const std::string& png, int top, int w) {
    std::string txt = output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(kTabBar - 8) +
                                "+0+" + std::to_string(top + 4) +
                                " +repage -colorspace Gray -threshold 55% -scale " + std::to_string(w) +
                                "x1! -depth 8 txt:- 2>/dev/null");
    std::vector<bool> ink(size_t(w), false);
    std::stringstream in(txt);
    for (std::string line; std::getline(in, line);) {
        int x = 0, y = 0, v = 0;
        if (std::sscanf(line.c_str(), "%d,%d: (%d", &x, &y, &v) == 3 && x >= 0 && x < w) ink[size_t(x)] = v > 0;
    }
    std::vector<std::pair<int, int>> spans;
    for (int x = 0; x < w; ++x) {
        if (!ink[size_t(x)]) continue;
        if (!spans.empty() && x - spans.back().second < 12) spans.back().second = x + 1;
        else spans.emplace_back(x, x + 1);
    }
    return spans;
}
void click(int x, int y, const char* button = "1") {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", button, "sleep", "0.2"});
}

// Which page the window shows, from the boxes only it has (canvas points below the tab bar).
struct Page {
    std::string png;
    int top;
    bool root() const { return dark_pixels(png, 60, top + 100, 40, 22) > 20; }
    // Alpha's cord from loadbang down to print (the print box may be highlighted).
    bool alpha() const { return dark_pixels(png, 44, top + 66, 12, 30) > 20 && !root(); }
    bool beta() const { return dark_pixels(png, 200, top + 60, 40, 22) > 20 && !root(); }
};

} // namespace

TEST(TabsX, TabsSwitchByClickAndByRevealAndTheirStateIsSaved) {
    KEL_NEEDS_DISPLAY("TabsX.TabsSwitchByClickAndByRevealAndTheirStateIsSaved");
    kelapptest::WindowedRun kel("tabs");
    std::string file = kel.dir + "/tabs.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("tabs");
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(wid.empty() || console.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    int bar = kTop - g.y;   // the menu bar's height; the tab bar lies below it
    Page page{kel.dir + "/page.png", bar + kTabBar};
    auto shot = [&] { run({"import", "-window", wid, page.png}); };
    // The tabs lie left to right, in the order root, alpha, beta, and the root's page shows.
    std::vector<std::pair<int, int>> spans;
    ASSERT_TRUE(wait_for([&] {
        shot();
        spans = tab_spans(page.png, bar, g.w);
        return page.root() && spans.size() == 3;
    }, 8000)) << spans.size() << " " << page.png << slurp(kel.log);
    fs::copy_file(page.png, kel.dir + "/../tabs-root.png", fs::copy_options::overwrite_existing);

    // A click on the third tab shows beta.
    click(kLeft + (spans[2].first + spans[2].second) / 2, kTop + kTabBar / 2);
    ASSERT_TRUE(wait_for([&] {
        shot();
        return page.beta();
    }, 5000)) << page.png;
    fs::copy_file(page.png, kel.dir + "/../tabs-beta.png", fs::copy_options::overwrite_existing);

    // The editing keys reach the page shown: a click on beta's empty canvas, ctrl+E to
    // unlock it, ctrl+A and Delete take beta's one box away and leave the root's boxes alone.
    click(kLeft + 120, kTop + kTabBar + 160);
    keys_in(wid, "ctrl+e");
    keys_in(wid, "ctrl+a");
    run({"xdotool", "sleep", "0.3", "key", "Delete"});
    auto betaBox = [&] { return dark_pixels(page.png, 200, page.top + 60, 40, 22); };
    ASSERT_TRUE(wait_for([&] {
        shot();
        return betaBox() <= 20 && !page.root();
    }, 5000)) << "beta's box is still shown, or the root came forward: " << page.png;
    fs::copy_file(page.png, kel.dir + "/../tabs-beta-emptied.png", fs::copy_options::overwrite_existing);

    // The console's row of alpha's print box, double-clicked: alpha's tab comes forward.
    ASSERT_TRUE(wait_for([&] { return !kelapptest::console_rows(rows).empty(); }, 5000));
    run({"xdotool", "windowraise", console});
    kelapptest::Geometry cg = geometry(console);
    // Its first row lies below the console's menu bar (24 high) and toolbar (34).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"xdotool", "mousemove", std::to_string(cg.x + 60), std::to_string(cg.y + 24 + 34 + 9), "sleep", "0.2", "click",
         "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(wait_for([&] {
        shot();
        return page.alpha();
    }, 5000)) << page.png;
    fs::copy_file(page.png, kel.dir + "/../tabs-alpha.png", fs::copy_options::overwrite_existing);

    // The bar's context menu, right of the tabs: its one item takes the root off the tabs.
    run({"xdotool", "windowraise", wid});
    auto windows = [&] {
        return std::atoi(output_of("xdotool search --all --onlyvisible --pid " + std::to_string(kel.pid) +
                                   " --name '' 2>/dev/null | wc -l").c_str());
    };
    int before = windows();
    // The menu opens centred on the pointer; its one item lies under it. A click that came
    // before the raised window took it is given again, as a person would.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        click(kLeft + g.w - 20, kTop + kTabBar / 2, "3");
        opened = wait_for([&] { return windows() > before; }, 2500);
    }
    ASSERT_TRUE(opened) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run({"xdotool", "click", "1"});
    keys_in(wid, "ctrl+s");
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = slurp(file);
        return std::regex_search(saved, std::regex(R"("showrootpatcherontab"\s*:\s*0)"));
    }, 5000)) << saved << slurp(kel.log);
    // Both subpatchers keep their tabs in the file.
    const std::regex showontab(R"("showontab"\s*:\s*1)");
    auto on_tab = std::sregex_iterator(saved.begin(), saved.end(), showontab);
    EXPECT_EQ(std::distance(on_tab, std::sregex_iterator()), 2) << saved;
    EXPECT_EQ(saved.find("\"t b\""), std::string::npos) << "beta's box was deleted on its tab: " << saved;
    EXPECT_NE(saved.find("\"p alpha\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"p beta\""), std::string::npos) << saved;
    shot();
    fs::copy_file(page.png, kel.dir + "/../tabs-noroot.png", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(page.root());
    EXPECT_EQ(tab_spans(page.png, bar, g.w).size(), 2u) << page.png;

    // The file opens again with two tabs, alpha first and current.
    kelapptest::WindowedRun again("tabs-again");
    again.start({file});
    std::string wid2 = again.window("tabs");
    ASSERT_FALSE(wid2.empty()) << slurp(again.log);
    Page reopened{again.dir + "/page.png", bar + kTabBar};
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid2, reopened.png});
        return reopened.alpha();
    }, 8000)) << reopened.png;
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid2, reopened.png});
        return tab_spans(reopened.png, bar, g.w).size() == 2;
    }, 5000)) << reopened.png;
    fs::copy_file(reopened.png, kel.dir + "/../tabs-reopened.png", fs::copy_options::overwrite_existing);
}

// Ten subpatchers with long names on tabs in a narrow window, the last one titled "?":
// the tabs that do not fit are behind the bar's overflow button, whose menu (Kel's own)
// lists them and puts the "?" tab's documentation menu under "Documentation"; choosing a
// tab there shows its page.
TEST(TabsX, TheOverflowMenuListsTheHiddenTabsAndShowsTheChosenOne) {
    KEL_NEEDS_DISPLAY("TabsX.TheOverflowMenuListsTheHiddenTabsAndShowsTheChosenOne");
    kelapptest::WindowedRun kel("tabs-overflow");
    // Subpatcher k holds one box at canvas (40, 30 + 20 k); the root holds none of them.
    std::string boxes;
    const int n = 10;
    for (int k = 0; k < n; ++k)
        boxes += std::string(k ? "," : "") + R"({"box":{"kelclass":"newobj","text":"p subpatcher_number_)" + std::to_string(k + 1) +
                 R"(","id":"obj-)" + std::to_string(k + 1) + R"(","patching_rect":[300,)" + std::to_string(20 + 30 * k) +
                 R"(,70,22],"patcher":{"showontab":1,)" + (k == n - 1 ? R"("title":"?",)" : "") +
                 R"("boxes":[{"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[40,)" +
                 std::to_string(30 + 20 * k) + R"(,40,18]}}],"lines":[]}}})";
    std::string file = kel.dir + "/many.kelpat";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"rect":[100,80,280,260],"boxes":[)" << boxes << R"(],"lines":[]}})";
    kel.start({file});
    std::string wid = kel.window("many");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    int bar = kTop - g.y, top = bar + kTabBar;
    std::string png = kel.dir + "/page.png";
    auto shot = [&] { run({"import", "-window", wid, png}); };
    auto shows = [&](int k) { return dark_pixels(png, 40, top + 30 + 20 * k, 40, 18) > 20; };
    auto menus = [&] { return std::atoi(output_of("xdotool search --all --onlyvisible --name '^menu$' 2>/dev/null | wc -l").c_str()); };
    // The root's page (the subpatcher boxes sit at x 300, outside this narrow window) and
    // fewer tab spans than the eleven tabs.
    std::vector<std::pair<int, int>> spans;
    ASSERT_TRUE(wait_for([&] {
        shot();
        spans = tab_spans(png, bar, g.w);
        return !spans.empty();
    }, 8000)) << png;
    EXPECT_LT(spans.size(), size_t(n + 1)) << png;
    for (int k = 0; k < n; ++k) EXPECT_FALSE(shows(k)) << k;
    // The overflow button sits at the bar's right end.
    click(kLeft + g.w - 12, kTop + kTabBar / 2);
    std::string menu;
    ASSERT_TRUE(wait_for([&] { return !(menu = kel.find("menu")).empty(); }, 5000)) << "no overflow menu";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string menupng = kel.dir + "/overflow.png";
    run({"import", "-window", menu, menupng});
    fs::copy_file(menupng, kel.dir + "/../tabs-overflow-menu.png", fs::copy_options::overwrite_existing);
    kelapptest::Geometry m = geometry(menu);
    EXPECT_GE(m.h, 3 * 18) << "hidden tabs and the documentation row";
    // The last row, "Documentation", opens the "?" tab's menu beside it.
    run({"xdotool", "mousemove", std::to_string(m.x + 30), std::to_string(m.y + m.h - 12)});
    EXPECT_TRUE(wait_for([&] { return menus() == 2; }, 3000)) << "no documentation submenu";
    // The first row is a hidden tab: choosing it shows that tab's page.
    run({"xdotool", "mousemove", std::to_string(m.x + 30), std::to_string(m.y + 14), "sleep", "0.4", "click", "1"});
    int chosen = -1;
    ASSERT_TRUE(wait_for([&] {
        shot();
        for (int k = 0; k < n - 1; ++k)
            if (shows(k)) chosen = k;
        return chosen >= 0;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../tabs-overflow-chosen.png", fs::copy_options::overwrite_existing);
    EXPECT_GE(chosen + 2, int(spans.size())) << "a tab whose button was hidden";
    EXPECT_TRUE(wait_for([&] { return menus() == 0; }, 3000));
}
