// The console window's toolbar and a row's own menu as a person uses them, in one run of
// kel on a patcher whose prints post four rows and whose unknown box posts an error: Show
// Only Errors keeps the error alone, the search field keeps the rows its text (or its
// /pattern/) matches, a right click on a row copies, filters by, deletes and shows that
// row's object, Show Time Stamps puts the age before each row, and Clear All empties it;
// an error posted later badges the patcher windows' console button (a window opened after
// it too) until the console window was in front.
// What the list shows is what its model writes (KEL_TEST_CONSOLE_ROWS); the toolbar's
// buttons are found where kel noted them (KEL_TEST_WIDGETS).
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// loadbang → trigger: "alpha 1" and "beta 2" to print A, "gamma 3" to print B (right to
// left); an unknown object posts its error while the patcher loads; the locked patcher's
// message box "foo" makes "+ 1" post an error when clicked.
const char* k_patcher =
    R"({"patcher":{"locked":1,"rect":[60,60,420,300],"boxes":[)"
    R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[20,20,70,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"t b b b","id":"obj-2","patching_rect":[20,60,90,22]}},)"
    R"({"box":{"kelclass":"message","text":"gamma 3","id":"obj-3","patching_rect":[20,100,70,22]}},)"
    R"({"box":{"kelclass":"message","text":"beta 2","id":"obj-4","patching_rect":[120,100,70,22]}},)"
    R"({"box":{"kelclass":"message","text":"alpha 1","id":"obj-5","patching_rect":[220,100,70,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"print B","id":"obj-6","patching_rect":[20,160,70,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"print A","id":"obj-7","patching_rect":[170,160,70,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"nosuchthing","id":"obj-8","patching_rect":[300,20,90,22]}},)"
    R"({"box":{"kelclass":"message","text":"foo","id":"obj-9","patching_rect":[320,160,50,22]}},)"
    R"({"box":{"kelclass":"newobj","text":"+ 1","id":"obj-10","patching_rect":[320,220,50,22]}}],)"
    R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
    R"({"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}},)"
    R"({"patchline":{"source":["obj-2",1],"destination":["obj-4",0]}},)"
    R"({"patchline":{"source":["obj-2",2],"destination":["obj-5",0]}},)"
    R"({"patchline":{"source":["obj-3",0],"destination":["obj-6",0]}},)"
    R"({"patchline":{"source":["obj-4",0],"destination":["obj-7",0]}},)"
    R"({"patchline":{"source":["obj-5",0],"destination":["obj-7",0]}},)"
    R"({"patchline":{"source":["obj-9",0],"destination":["obj-10",0]}}]}})";

// The menu bar (24) and the toolbar (34) above the list; rows of the 12-point font are 18 high.
constexpr int kBar = 58, kRow = 18;

// The rows the list shows, each as "name text".
std::vector<std::string> shown(const std::string& rows) {
    std::vector<std::string> v;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() >= 3) v.push_back(r[1] + " " + r[2]);
    return v;
}

void click_at(int x, int y, const char* button = "1") {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", button});
}

} // namespace

TEST(ConsoleRowsX, TheToolbarAndARowsMenuFilterCopyDeleteShowAndClearTheRows) {
    KEL_NEEDS_DISPLAY("ConsoleRowsX.TheToolbarAndARowsMenuFilterCopyDeleteShowAndClearTheRows");
    kelapptest::WindowedRun kel("console-rows");
    const std::string file = kel.dir + "/rowsmenu.kelpat", rows = kel.dir + "/rows.txt", widgets = kel.dir + "/widgets.txt",
                      revealed = kel.dir + "/revealed.txt", png = kel.dir + "/console.png";
    std::ofstream(file) << k_patcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_WIDGETS=" + widgets + "\nKEL_TEST_REVEALED=" + revealed);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty() || kel.window("rowsmenu", 10000).empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return shown(rows).size() == 4; }, 10000)) << slurp(rows);
    std::vector<std::string> first = shown(rows);
    ASSERT_EQ(kelapptest::console_rows(rows)[0][0], "1") << slurp(rows);   // the error first
    EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end()), (std::vector<std::string>{"A alpha 1", "A beta 2", "B gamma 3"}));
    run({"xdotool", "windowraise", console, "windowfocus", "--sync", console});

    // The toolbar: Add Search Row, Clear All, Show Only Errors, Show Time Stamps, Follow New
    // Output, then the search field.
    kelapptest::NotedWindow w;
    std::vector<kelapptest::NotedControl> buttons, fields;
    ASSERT_TRUE(wait_for([&] {
        buttons.clear(), fields.clear();
        if (!kelapptest::noted_window(widgets, console, w)) return false;
        for (const auto& c : w.controls)
            if (c.place.y < w.place.y + kBar && (c.kind == "toolbutton" || c.kind == "toolcontrol"))
                (c.kind == "toolbutton" ? buttons : fields).push_back(c);
        // Noted once the window is in front, where its buttons are on.
        return buttons.size() >= 5 && !fields.empty() &&
               std::all_of(buttons.begin(), buttons.end(), [](const kelapptest::NotedControl& b) { return b.enabled; });
    }, 10000)) << "the console's toolbar has " << buttons.size() << " buttons and " << fields.size() << " fields\n" << slurp(widgets);
    std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.place.x < b.place.x; });
    auto press = [&](const kelapptest::NotedControl& c) { click_at(c.place.x + c.place.w / 2, c.place.y + c.place.h / 2); };
    const auto &clearall = buttons[1], &onlyerrors = buttons[2], &timestamps = buttons[3];
    const kelapptest::NotedControl& search = fields[0];
    kelapptest::Geometry g = kelapptest::geometry(console);
    auto shot = [&](const std::string& name) {
        run({"import", "-window", console, png});
        kelapptest::keep_shot(png, "console-rows-" + name + ".png");
    };

    // A button's picture in the window, to see its on look.
    auto looks = [&](const kelapptest::NotedControl& c) {
        run({"import", "-window", console, png});
        return kelapptest::output_of("convert '" + png + "' -crop " + std::to_string(c.place.w) + "x" + std::to_string(c.place.h) +
                                     "+" + std::to_string(c.place.x - w.place.x) + "+" + std::to_string(c.place.y - w.place.y) +
                                     " +repage -format '%#' info:");
    };
    auto away = [&] { run({"xdotool", "mousemove", std::to_string(g.x + 300), std::to_string(g.y + 300), "sleep", "0.2"}); };
    // Follow New Output starts on: pressed, it looks otherwise, and pressed again as at first.
    away();
    const std::string off = looks(onlyerrors), following = looks(buttons[4]);
    press(buttons[4]);
    away();
    EXPECT_TRUE(wait_for([&] { return looks(buttons[4]) != following; }, 3000)) << "Follow New Output did not turn off";
    press(buttons[4]);
    away();
    EXPECT_TRUE(wait_for([&] { return looks(buttons[4]) == following; }, 3000)) << "Follow New Output did not turn on";

    // Show Only Errors: the error row alone, the button on; again: every row, the button off.
    press(onlyerrors);
    EXPECT_TRUE(wait_for([&] { return shown(rows).size() == 1 && kelapptest::console_rows(rows)[0][0] == "1"; }, 5000)) << slurp(rows);
    away();
    EXPECT_TRUE(wait_for([&] { return looks(onlyerrors) != off; }, 3000)) << "Show Only Errors does not look on";
    shot("onlyerrors");
    press(onlyerrors);
    EXPECT_TRUE(wait_for([&] { return shown(rows).size() == 4; }, 5000)) << slurp(rows);
    away();
    EXPECT_TRUE(wait_for([&] { return looks(onlyerrors) == off; }, 3000)) << "Show Only Errors still looks on";

    // The search field: a text keeps the rows holding it, a /pattern/ the rows it matches.
    press(search);
    run({"xdotool", "type", "--delay", "60", "beta"});
    EXPECT_TRUE(wait_for([&] { return shown(rows) == std::vector<std::string>{"A beta 2"}; }, 5000)) << slurp(rows);
    shot("search-text");
    run({"xdotool", "key", "ctrl+a", "BackSpace", "type", "--delay", "60", "/^(alpha|gamma)/"});
    EXPECT_TRUE(wait_for([&] { return shown(rows) == std::vector<std::string>{"A alpha 1", "B gamma 3"}; }, 5000)) << slurp(rows);
    shot("search-pattern");
    run({"xdotool", "key", "ctrl+a", "BackSpace"});
    ASSERT_TRUE(wait_for([&] { return shown(rows).size() == 4; }, 5000)) << slurp(rows);

    // A right click on row i of the list, then the menu's item n (Down n times, Return).
    auto row_menu = [&](int i, int n, int above = 0) {
        int y = g.y + kBar + above + kRow * i + kRow / 2;
        bool opened = kelapptest::open_popup([&] { click_at(g.x + 200, y, "3"); });
        EXPECT_TRUE(opened) << "no menu on row " << i;
        if (!opened) return;
        std::string menu = kel.dir + "/menu.png";
        run({"import", "-window", "root", menu});
        kelapptest::keep_shot(menu, "console-rows-menu-" + std::to_string(n) + ".png");
        std::vector<std::string> keys{"xdotool", "key", "--delay", "120"};
        for (int k = 0; k < n; ++k) keys.push_back("Down");
        keys.push_back("Return");
        run(keys);
        EXPECT_TRUE(wait_for([] { return kelapptest::popup_menu().empty(); }, 5000));
    };

    // Copy All Output By This Object on "alpha 1": both rows of print A onto the clipboard.
    row_menu(1, 4);
    std::string clip;
    EXPECT_TRUE(wait_for([&] { return (clip = kelapptest::output_of("timeout 3 xclip -o -selection clipboard 2>/dev/null")) == "A: alpha 1\nA: beta 2"; }, 5000))
        << "clipboard: [" << clip << "]";
    // Filter By This Object on "beta 2": a search row for print A, the list below it.
    row_menu(2, 3);
    EXPECT_TRUE(wait_for([&] { return shown(rows) == std::vector<std::string>{"A alpha 1", "A beta 2"}; }, 5000)) << slurp(rows);
    shot("filtered");
    // The search row's "−" (its right end) takes the filter away.
    click_at(g.x + 540, g.y + kBar + 15);
    EXPECT_TRUE(wait_for([&] { return shown(rows).size() == 4; }, 5000)) << slurp(rows);
    // Delete All Output By This Object on "alpha 1": print A's rows leave the console.
    row_menu(1, 5);
    EXPECT_TRUE(wait_for([&] { return shown(rows).size() == 2 && shown(rows)[1] == "B gamma 3"; }, 5000)) << slurp(rows);
    // Show This Object on "gamma 3": its patcher shows print B highlighted.
    row_menu(1, 1);
    EXPECT_TRUE(wait_for([&] { return slurp(revealed) == "20 160 70 22\n"; }, 5000)) << slurp(revealed);

    // Show Time Stamps: the age of each row before its name ("< 30 s"), so the row's start changes.
    run({"xdotool", "windowraise", console, "windowfocus", "--sync", console});
    auto rowpicture = [&] {
        run({"import", "-window", console, png});
        return kelapptest::output_of("convert '" + png + "' -crop 120x" + std::to_string(kRow) + "+0+" + std::to_string(kBar + kRow) +
                                     " +repage -format '%#' info:");
    };
    std::string before = rowpicture();
    press(timestamps);
    EXPECT_TRUE(wait_for([&] { return rowpicture() != before; }, 5000)) << "the rows look the same with time stamps";
    shot("timestamps");

    // Clear All: no row is left.
    press(clearall);
    EXPECT_TRUE(wait_for([&] { return shown(rows).empty(); }, 5000)) << slurp(rows);
    shot("cleared");
    // An error posted while the patcher window is in front (its "foo" clicked): its console
    // button shows the news with a red badge; once the console window was in front the news
    // is seen, and the badge is gone when the patcher window comes back.
    std::string patcher = kel.find("rowsmenu");
    kelapptest::NotedWindow pw;
    kelapptest::NotedControl foo;
    std::vector<kelapptest::NotedControl> left;
    auto to_front = [&](const std::string& id) {
        kelapptest::Geometry at = kelapptest::geometry(id);
        click_at(at.x + at.w - 40, at.y + at.h / 2);
    };
    to_front(patcher);
    ASSERT_TRUE(wait_for([&] {
        left.clear();
        if (!kelapptest::noted_window(widgets, patcher, pw)) return false;
        for (const auto& c : pw.controls) {
            if (c.kind == "toolbutton" && c.place.x == pw.place.x) left.push_back(c);
            // The message box lowest and furthest right is "foo".
            if (c.kind == "box" && c.place.x + c.place.y > foo.place.x + foo.place.y) foo = c;
        }
        return !left.empty() && foo.place.w > 0;
    }, 10000)) << slurp(widgets);
    // The top toolbar's first button stands at the window's left edge too, above the others.
    std::sort(left.begin(), left.end(), [](auto& a, auto& b) { return a.place.y < b.place.y; });
    ASSERT_GE(left.size(), 2u) << slurp(widgets);
    left.erase(left.begin());
    const std::string ppng = kel.dir + "/patcher.png";
    // The red of the badge on the console button of a patcher window (all lay their bars alike).
    auto badge_in = [&](const std::string& id, const std::string& shot) {
        run({"import", "-window", id, shot});
        const auto& b = left[0];
        return kelapptest::pixels_where(shot, b.place.x - pw.place.x, b.place.y - pw.place.y, b.place.w, b.place.h,
                                        [](const kelapptest::Rgb& c) { return kelapptest::near_rgb(c, 232, 77, 61, 40); });
    };
    auto badge = [&] { return badge_in(patcher, ppng); };
    EXPECT_EQ(badge(), 0) << "a badge before the news: " << ppng;
    press(foo);
    EXPECT_TRUE(wait_for([&] { return shown(rows) == std::vector<std::string>{"+ doesn't understand \"foo\""}; }, 5000)) << slurp(rows);
    EXPECT_TRUE(wait_for([&] { return badge() > 10; }, 5000)) << "no news badge on the console button: " << ppng;
    kelapptest::keep_shot(ppng, "console-rows-badge.png");
    // A patcher window opened now, before the news was seen, shows the same badge.
    kelapptest::keys_in(patcher, "ctrl+n");
    std::string untitled = kel.window("Untitled[0-9]*", 8000);
    ASSERT_FALSE(untitled.empty()) << slurp(kel.log);
    const std::string upng = kel.dir + "/untitled.png";
    EXPECT_TRUE(wait_for([&] { return badge_in(untitled, upng) > 10; }, 5000)) << "no news badge in the new patcher window: " << upng;
    kelapptest::keep_shot(upng, "console-rows-badge-new.png");
    to_front(console);
    run({"xdotool", "sleep", "0.5"});
    to_front(patcher);
    EXPECT_TRUE(wait_for([&] { return badge() == 0; }, 5000)) << "the news badge stayed after the console was in front: " << ppng;
    kelapptest::keep_shot(ppng, "console-rows-badge-seen.png");

    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << slurp(kel.log);
}

// A row posted inside a subpatcher whose window is closed: a double click on the row opens
// that subpatcher's window and highlights the box that posted, not the top patcher's; the
// quit then asks nothing, since nothing was edited.
TEST(ConsoleRowsX, DoubleClickingARowFromAClosedSubpatcherOpensItWithTheBoxHighlighted) {
    KEL_NEEDS_DISPLAY("ConsoleRowsX.DoubleClickingARowFromAClosedSubpatcherOpensItWithTheBoxHighlighted");
    kelapptest::WindowedRun kel("console-subreveal");
    const std::string file = kel.dir + "/outer.kelpat", rows = kel.dir + "/rows.txt", revealed = kel.dir + "/revealed.txt",
                      png = kel.dir + "/screen.png";
    std::ofstream(file) << R"({"patcher":{"rect":[60,60,300,200],"boxes":[)"
                           R"({"box":{"kelclass":"newobj","text":"p deep","id":"obj-1","patching_rect":[20,20,70,22],)"
                           R"("patcher":{"rect":[80,300,300,200],"boxes":[)"
                           R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[30,30,70,22]}},)"
                           R"({"box":{"kelclass":"newobj","text":"print inside","id":"obj-2","patching_rect":[30,110,90,22]}}],)"
                           R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}}}],"lines":[]}})";
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_REVEALED=" + revealed);
    std::string console = kel.window("Kel Console", 20000);
    ASSERT_FALSE(console.empty() || kel.window("outer", 10000).empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return shown(rows) == std::vector<std::string>{"inside bang"}; }, 10000)) << slurp(rows);
    EXPECT_TRUE(kel.find(".*deep.*").empty()) << "the subpatcher's window is open before the double click";
    run({"xdotool", "windowraise", console, "windowfocus", "--sync", console});
    kelapptest::Geometry g = kelapptest::geometry(console);
    run({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + kBar + kRow / 2), "sleep", "0.25", "click",
         "--repeat", "2", "--delay", "80", "1"});
    EXPECT_FALSE(kel.window(".*deep.*", 8000).empty()) << "no window of the subpatcher: " << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] { return slurp(revealed) == "30 110 90 22\n"; }, 5000)) << slurp(revealed);
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "console-subreveal.png");
    // Nothing was edited: the quit closes the subpatcher's window and the top one without
    // asking to save.
    kelapptest::keys_in(console, "ctrl+q");
    EXPECT_GE(kel.wait_exit(10000), 0) << "the quit did not end kel: "
                                       << kelapptest::output_of("xdotool search --onlyvisible --name . getwindowname %@");
}

// A search row's Object menu lists the objects that posted and are still there: a box
// whose rows were cleared and which was then deleted is not among them, and looking does
// not read the freed object (kel runs under the memory checker where it is installed).
TEST(ConsoleRowsX, ASearchRowsObjectMenuLeavesOutABoxDeletedAfterItsRowsWereCleared) {
    KEL_NEEDS_DISPLAY("ConsoleRowsX.ASearchRowsObjectMenuLeavesOutABoxDeletedAfterItsRowsWereCleared");
    kelapptest::WindowedRun kel("console-objectmenu");
    const std::string file = kel.dir + "/posters.kelpat", rows = kel.dir + "/rows.txt", widgets = kel.dir + "/widgets.txt",
                      png = kel.dir + "/shot.png", screen = kel.dir + "/screen.png", vglog = kel.dir + "/valgrind.log";
    // loadbang → t b b: "print gone" posts, then "print kept" (right to left).
    std::ofstream(file) << R"({"patcher":{"locked":1,"rect":[100,80,420,260],"boxes":[)"
                           R"({"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[30,30,70,22]}},)"
                           R"({"box":{"kelclass":"newobj","text":"t b b","id":"obj-2","patching_rect":[30,70,60,22]}},)"
                           R"({"box":{"kelclass":"newobj","text":"print kept","id":"obj-3","patching_rect":[30,120,80,22]}},)"
                           R"({"box":{"kelclass":"newobj","text":"print gone","id":"obj-4","patching_rect":[180,120,80,22]}}],)"
                           R"("lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},)"
                           R"({"patchline":{"source":["obj-2",0],"destination":["obj-3",0]}},)"
                           R"({"patchline":{"source":["obj-2",1],"destination":["obj-4",0]}}]}})";
    const bool checked = !kelapptest::output_of("command -v valgrind").empty();
    if (checked) kel.wrapper = {"valgrind", "--error-exitcode=99", "--log-file=" + vglog};
    const int slow = checked ? 6 : 1;   // everything takes longer under the memory checker
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_WIDGETS=" + widgets);
    std::string console = kel.window("Kel Console", 20000 * slow), patcher = kel.window("posters", 15000 * slow);
    ASSERT_FALSE(console.empty() || patcher.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return shown(rows) == std::vector<std::string>{"gone bang", "kept bang"}; }, 10000 * slow))
        << slurp(rows);

    // Clear All (the toolbar's second button): no row is left.
    run({"xdotool", "windowraise", console, "windowfocus", "--sync", console});
    kelapptest::NotedWindow w;
    std::vector<kelapptest::NotedControl> buttons;
    ASSERT_TRUE(wait_for([&] {
        buttons.clear();
        if (!kelapptest::noted_window(widgets, console, w)) return false;
        for (const auto& c : w.controls)
            if (c.kind == "toolbutton" && c.place.y < w.place.y + kBar && c.enabled) buttons.push_back(c);
        return buttons.size() >= 5;
    }, 10000 * slow)) << slurp(widgets);
    std::sort(buttons.begin(), buttons.end(), [](auto& a, auto& b) { return a.place.x < b.place.x; });
    auto press = [&](const kelapptest::NotedControl& c) { click_at(c.place.x + c.place.w / 2, c.place.y + c.place.h / 2); };
    press(buttons[1]);
    ASSERT_TRUE(wait_for([&] { return shown(rows).empty(); }, 5000 * slow)) << slurp(rows);

    // Then "print gone" is deleted: unlocked, clicked, Delete, and its box is no longer painted.
    kelapptest::Geometry pg = kelapptest::geometry(patcher);
    const int top = 80 - pg.y;
    kelapptest::keys_in(patcher, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", patcher, png});
        return kelapptest::showsGrid(png, 300, top + 170, 60, 50);
    }, 8000 * slow)) << "not unlocked: " << png;
    ASSERT_GT(kelapptest::dark_pixels(png, 180, top + 120, 80, 22), 10) << png;
    click_at(100 + 220, 80 + 131);
    run({"xdotool", "sleep", "0.5"});
    kelapptest::keys_in(patcher, "Delete");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", patcher, png});
        return kelapptest::dark_pixels(png, 180, top + 120, 80, 22) < 3;
    }, 8000 * slow)) << "print gone is still there: " << png;
    EXPECT_GT(kelapptest::dark_pixels(png, 30, top + 120, 80, 22), 10) << "print kept went too: " << png;
    kelapptest::keep_shot(png, "console-objectmenu-deleted.png");

    // The console's "+" adds a search row; its criterion menu (Class, Patcher, Object) takes
    // Object, and its value menu then holds Any and print kept alone: one item fewer.
    run({"xdotool", "windowraise", console, "windowfocus", "--sync", console});
    press(buttons[0]);
    kelapptest::Geometry g = kelapptest::geometry(console);
    auto open_at = [&](int x) {
        return kelapptest::open_popup([&] { click_at(g.x + x + 20, g.y + kBar + 14); }, 9000 * slow);
    };
    auto choose = [&](int downs) {
        std::vector<std::string> keys{"xdotool", "key", "--delay", "150"};
        for (int i = 0; i < downs; ++i) keys.push_back("Down");
        keys.push_back("Return");
        run(keys);
        EXPECT_TRUE(wait_for([] { return kelapptest::popup_menu().empty(); }, 5000 * slow));
    };
    ASSERT_TRUE(open_at(5)) << "no criterion menu";
    const int three = kelapptest::geometry(kelapptest::popup_menu()).h;
    choose(3);
    ASSERT_TRUE(open_at(131)) << "no value menu";
    const int values = kelapptest::geometry(kelapptest::popup_menu()).h;
    run({"import", "-window", "root", screen});
    kelapptest::keep_shot(screen, "console-objectmenu-values.png");
    EXPECT_LT(values, three) << "the value menu lists more than Any and print kept: " << screen;
    EXPECT_GT(values, three / 2) << "the value menu lists less than Any and print kept: " << screen;
    choose(2);
    run({"import", "-window", console, png});
    kelapptest::keep_shot(png, "console-objectmenu-chosen.png");

    // The patcher was edited: the quit asks, and "Don't Save" (the left button) lets it end.
    kelapptest::keys_in(console, "ctrl+q");
    std::string question;
    ASSERT_TRUE(wait_for([&] { return !(question = kel.find("Save changes to .* before closing\\?")).empty(); }, 10000 * slow))
        << slurp(kel.log);
    kelapptest::Geometry d = kelapptest::geometry(question);
    click_at(d.x + 117, d.y + d.h - 26);
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return (status = kel.wait_exit(200)) != -1; }, 20000 * slow)) << slurp(kel.log);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(kel.log) << (checked ? slurp(vglog) : "");
    if (checked) {
        EXPECT_NE(slurp(vglog).find("ERROR SUMMARY: 0 errors"), std::string::npos) << slurp(vglog);
    }
}
