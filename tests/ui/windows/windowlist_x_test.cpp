// The Window menu's list of windows and a patcher's own menu bar, through kel as a person
// uses them: four patchers opened together (one holding a subpatcher whose window is shut)
// are listed by title, the shut one left out; choosing one brings it in front; the
// subpatcher's window, once opened, is listed until Hide Subpatchers hides it. A message
// box clicked gives a menu-bar box's bar to the windows; items appended, disabled and ticked
// while it shows; its numbered menu, its Window menu, its Help menu's about item and its File
// menu's script item, Save, Save As, New and Back to Kel each do what the box's script and
// the bar's commands say; its script edited in the editor its double click opens makes the
// menus anew and is saved with the patcher. One run of kel.
#include "tests/app/window_titles.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using kelapptest::printed_by;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

std::string patcher(int x, int y, const std::string& boxes, const std::string& lines = "") {
    return R"({"patcher":{"toolbarvisible":0,"rect":[)" + std::to_string(x) + "," + std::to_string(y) +
           R"(,640,240],"boxes":[)" + boxes + R"(],"lines":[)" + lines + "]}}";
}
std::string box(const std::string& id, const std::string& kelclass, const std::string& text, int x, int y, int w,
                const std::string& extra = "") {
    return R"({"box":{"kelclass":")" + kelclass + R"(","text":")" + text + R"(","id":")" + id +
           R"(","patching_rect":[)" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + ",22]" +
           extra + "}}";
}
std::string line(const std::string& from, int outlet, const std::string& to) {
    return R"({"patchline":{"source":[")" + from + R"(",)" + std::to_string(outlet) + R"(],"destination":[")" + to +
           R"(",0]}})";
}

// The menu-bar box's canvas starts at (kLeft, kTop); its message box "1" stands at (20, 20).
constexpr int kLeft = 420, kTop = 360;
std::string menubar_patcher() {
    std::string script = R"(#X about \"Demo About\";\n#X saveas 3;\n#X file 1 Load/L;\n#X menutitle 5 Tools;\n)"
                         R"(#X item 5 1 First;\n#X item 5 2 Second;\n#X end;\n)";
    return patcher(kLeft, kTop,
                   box("obj-1", "message", "1", 20, 20, 40) + "," +
                       box("obj-6", "message", "append 5 3 Third, enableitem 5 1 0, checkitem 5 2 1", 80, 20, 320) + "," +
                       box("obj-2", "newobj", "menubar 6", 20, 70, 100, R"(,"script":")" + script + "\"") + "," +
                       box("obj-3", "newobj", "print about", 20, 150, 80) + "," +
                       box("obj-7", "newobj", "print file", 110, 150, 80) + "," +
                       box("obj-4", "newobj", "print window", 200, 150, 100) + "," +
                       box("obj-5", "newobj", "print tools", 310, 150, 80),
                   line("obj-1", 0, "obj-2") + "," + line("obj-6", 0, "obj-2") + "," + line("obj-2", 0, "obj-3") + "," +
                       line("obj-2", 1, "obj-7") + "," + line("obj-2", 3, "obj-4") + "," + line("obj-2", 4, "obj-5"));
}

// The top-level rows of the last menu of that title kel wrote: (kind, text), separators
// included; with flags, "kind enabled checked" as the kind.
std::vector<std::pair<std::string, std::string>> last_menu(const std::string& file, const std::string& title,
                                                           bool flags = false) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::stringstream in(slurp(file));
    bool mine = false;
    for (std::string l; std::getline(in, l);) {
        std::vector<std::string> f;
        std::stringstream fields(l);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() >= 2 && f[0] == "menu") {
            mine = f[1] == title;
            if (mine) rows.clear();
        } else if (mine && f.size() >= 5 && f[0] == "row" && f[1] == "0") {
            rows.emplace_back(flags ? f[2] + " " + f[3] + " " + f[4] : f[2], f.size() > 5 ? f[5] : "");
        }
    }
    return rows;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}
// The ids of kel's visible windows.
std::set<std::string> window_ids(pid_t pid) {
    auto v = split_lines(kelapptest::output_of("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
    return std::set<std::string>(v.begin(), v.end());
}

// The title of the topmost of these windows (the root's children are listed bottom first).
std::string top_of(const std::map<std::string, std::string>& ids) {
    std::string top;
    std::stringstream in(kelapptest::output_of("xwininfo -root -children 2>/dev/null"));
    for (std::string l; std::getline(in, l);) {
        size_t at = l.find("0x");
        if (at == std::string::npos) continue;
        std::string id = std::to_string(std::stoul(l.substr(at), nullptr, 16));
        if (ids.count(id) && top.empty()) top = ids.at(id);
    }
    return top;
}

} // namespace

TEST(WindowListX, TheWindowMenuListsOpenWindowsByTitleAndAPatchersBarReportsItsChoices) {
    KEL_NEEDS_DISPLAY("WindowListX.TheWindowMenuListsOpenWindowsByTitleAndAPatchersBarReportsItsChoices");
    kelapptest::WindowedRun kel("window-list");
    std::string menus = kel.dir + "/menus.txt", rows = kel.dir + "/rows.txt";
    std::vector<std::string> files;
    auto write = [&](const std::string& name, const std::string& text) {
        files.push_back(kel.dir + "/" + name + ".kelpat");
        std::ofstream(files.back()) << text;
    };
    // Opened out of title order; alpha's subpatcher keeps its window shut.
    write("charlie", patcher(40, 60, box("obj-1", "newobj", "print c", 20, 20, 60)));
    write("alpha", patcher(80, 100,
                           R"({"box":{"kelclass":"newobj","text":"p inner","id":"obj-1","patching_rect":[20,20,60,22],)"
                           R"("patcher":{"rect":[200,200,200,150],"boxes":[],"lines":[]}}})"));
    write("bravo", patcher(120, 140, box("obj-1", "newobj", "print b", 20, 20, 60)));
    write("delta", menubar_patcher());
    kel.start(files, "KEL_TEST_MENU_ROWS=" + menus + "\nKEL_TEST_CONSOLE_ROWS=" + rows);
    std::map<std::string, std::string> ids;   // window id -> title
    std::map<std::string, std::string> wid;   // title -> window id
    for (const char* name : {"alpha", "bravo", "charlie", "delta"}) {
        wid[name] = kel.window(name);
        ASSERT_FALSE(wid[name].empty()) << name << slurp(kel.log);
        ids[wid[name]] = name;
    }

    // Listed by title after the menu's own items; the shut subpatcher and the console are not.
    auto listed = [&](const std::vector<std::pair<std::string, std::string>>& m) {
        std::vector<std::string> out;
        for (auto& [kind, text] : m)
            if (kind == "item" && (text == "alpha" || text == "bravo" || text == "charlie" || text == "delta" ||
                                   text.find("inner") != std::string::npos))
                out.push_back(text);
        return out;
    };
    ASSERT_FALSE(kelapptest::menu_items(wid["charlie"], "Window", menus).empty()) << slurp(menus);
    auto windowMenu = last_menu(menus, "Window");
    EXPECT_EQ(listed(windowMenu), (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"})) << slurp(menus);
    kelapptest::keep_window_shot(wid["charlie"], kel.dir, "window-list-appbar.png");

    // Chosen from charlie's bar, alpha comes in front; then bravo from alpha's.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid["charlie"], "Window", "alpha", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return top_of(ids) == "alpha"; }, 5000)) << top_of(ids);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid["alpha"], "Window", "bravo", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return top_of(ids) == "bravo"; }, 5000)) << top_of(ids);

    // The subpatcher's window opened by a double click: listed too, until Hide Subpatchers.
    run({"xdotool", "windowraise", wid["alpha"]});
    std::string inner;
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", "130", "131", "sleep", "0.3", "click", "--repeat", "2", "--delay", "80", "1"});
        return !(inner = kel.window(".*inner.*", 3000)).empty();
    }, 12000)) << slurp(kel.log);
    std::string innerTitle = kelapptest::output_of("xdotool getwindowname " + inner);
    auto lists = [&](const std::string& title) {
        for (auto& [text, enabled] : kelapptest::menu_items(wid["charlie"], "Window", menus))
            if (text == title) return true;
        return false;
    };
    EXPECT_TRUE(lists(innerTitle)) << innerTitle << "\n" << slurp(menus);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid["charlie"], "Window", "Hide Subpatchers", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return kel.find(".*inner.*").empty(); }, 5000)) << "the subpatcher's window stayed";
    EXPECT_FALSE(lists(innerTitle)) << slurp(menus);
    EXPECT_FALSE(kel.find("alpha").empty()) << "a top patcher was hidden too";

    // The menu-bar box's "1" clicked in its locked patcher: the bar is the box's.
    std::string delta = wid["delta"];
    run({"xdotool", "windowraise", delta});
    kelapptest::Geometry g = kelapptest::geometry(delta);
    int barH = kTop - g.y;
    ASSERT_GT(barH, 10);
    std::vector<std::pair<std::string, bool>> tools;
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(kLeft + 30), std::to_string(kTop + 31), "sleep", "0.2", "click", "1"});
        return wait_for([&] { return !(tools = kelapptest::menu_items(delta, "Tools", menus)).empty(); }, 4000);
    }, 15000)) << slurp(menus) << slurp(kel.log);
    EXPECT_EQ(tools, (std::vector<std::pair<std::string, bool>>{{"First", true}, {"Second", true}}));
    kelapptest::keep_window_shot(delta, kel.dir, "window-list-ownbar.png");

    // Changed while shown: an item added, the first disabled, the second ticked.
    run({"xdotool", "mousemove", std::to_string(kLeft + 120), std::to_string(kTop + 31), "sleep", "0.2", "click", "1"});
    std::vector<std::pair<std::string, std::string>> changed;
    auto want = std::vector<std::pair<std::string, std::string>>{
        {"item 0 0", "First"}, {"item 1 1", "Second"}, {"item 1 0", "Third"}};
    EXPECT_TRUE(wait_for([&] {
        kelapptest::menu_items(delta, "Tools", menus);
        return (changed = last_menu(menus, "Tools", true)) == want;
    }, 10000)) << slurp(menus);

    // Its numbered menu: the item's number out of that menu's outlet.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "Tools", "Second", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return printed_by(rows, "tools") == std::vector<std::string>{"2"}; }, 5000)) << slurp(rows);

    // Its Window menu: the window comes in front and the item's place in the menu goes out
    // of the Window outlet.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "Window", "charlie", menus)) << slurp(menus);
    auto own = last_menu(menus, "Window");
    long place = 0;
    for (size_t i = 0; i < own.size(); ++i)
        if (own[i].second == "charlie") place = (long)i + 1;
    ASSERT_GT(place, 0) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return top_of(ids) == "charlie"; }, 5000)) << top_of(ids);
    EXPECT_TRUE(wait_for([&] { return printed_by(rows, "window") == std::vector<std::string>{std::to_string(place)}; },
                         5000))
        << slurp(rows);

    // Help's about item, named by the script: 1 out of the application outlet.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "Help", "Demo About", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return printed_by(rows, "about") == std::vector<std::string>{"1"}; }, 5000)) << slurp(rows);

    // The script's File item by its number; Save and Save As by the script's "saveas" value.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "File", "Load", menus)) << slurp(menus);
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "File", "Save", menus)) << slurp(menus);
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "File", "Save As...", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return printed_by(rows, "file") == std::vector<std::string>{"1", "2", "3"}; }, 5000))
        << slurp(rows);

    // File > New with no "newitem" in the script: a new patcher as the application's New makes.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "File", "New", menus)) << slurp(menus);
    EXPECT_FALSE(kel.window("Untitled[0-9]*", 8000).empty()) << slurp(kel.log);

    // Back to Kel: the application's menus come back.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "File", "Back to Kel", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return !kelapptest::menu_items(delta, "Arrange", menus).empty(); }, 10000)) << slurp(menus);
    EXPECT_EQ(printed_by(rows, "tools"), std::vector<std::string>{"2"}) << slurp(rows);

    // The box double-clicked: its script in the editor window; a new script typed and OK
    // clicked makes the bar's menus anew, shown by the next "1", and saved with the patcher.
    std::set<std::string> had = window_ids(kel.pid);
    run({"xdotool", "windowraise", delta});
    run({"xdotool", "mousemove", std::to_string(kLeft + 60), std::to_string(kTop + 81), "sleep", "0.3", "click", "--repeat",
         "2", "--delay", "80", "1"});
    std::string editor;
    ASSERT_TRUE(wait_for([&] {
        for (const std::string& id : split_lines(kelapptest::output_of(
                 "xdotool search --onlyvisible --pid " + std::to_string(kel.pid) + " 2>/dev/null")))
            if (!ids.count(id) && kelapptest::output_of("xdotool getwindowname " + id) != "menu" && !had.count(id))
                editor = id;
        return !editor.empty();
    }, 8000)) << "no script editor came";
    kelapptest::Geometry e = kelapptest::geometry(editor);
    kelapptest::keep_window_shot(editor, kel.dir, "window-list-script.png");
    run({"xdotool", "mousemove", std::to_string(e.x + e.w / 2), std::to_string(e.y + e.h / 2), "sleep", "0.2", "click", "1",
         "key", "ctrl+a", "type", "--delay", "20", "#X about Gears; #X menutitle 5 Gear; #X item 5 1 Wheel; #X end;"});
    run({"xdotool", "mousemove", std::to_string(e.x + e.w - 74 + 25), std::to_string(e.y + e.h - 36 + 9), "sleep", "0.2",
         "click", "1"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::output_of("xdotool search --onlyvisible --pid " + std::to_string(kel.pid) +
                                                            " 2>/dev/null").find(editor) == std::string::npos; },
                         5000))
        << "the editor stayed";
    std::vector<std::pair<std::string, bool>> gear;
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", std::to_string(kLeft + 30), std::to_string(kTop + 31), "sleep", "0.2", "click", "1"});
        return wait_for([&] { return !(gear = kelapptest::menu_items(delta, "Gear", menus)).empty(); }, 4000);
    }, 12000)) << slurp(menus);
    EXPECT_EQ(gear, (std::vector<std::pair<std::string, bool>>{{"Wheel", true}}));
    EXPECT_TRUE(kelapptest::menu_items(delta, "Tools", menus).empty()) << "the old script's menu stayed";
    // The box's bar takes ctrl+S to its File outlet ("saveas" 3 less one): back to Kel's first.
    ASSERT_TRUE(kelapptest::choose_menu_item(delta, "File", "Back to Kel", menus)) << slurp(menus);
    std::string saved = kelapptest::saved_matching(delta, files.back(), "Gear");
    EXPECT_NE(saved.find("item51Wheel"), std::string::npos) << saved;   // read without blanks
    EXPECT_EQ(saved.find("Tools"), std::string::npos) << saved;
}
