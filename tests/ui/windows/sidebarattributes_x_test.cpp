// The inspector as a person uses it in kel's own window: a click on a box and ctrl+I open
// the side bar's Inspector listing the box's attributes by category; editing "varname"
// renames the box in one undo step that ctrl+Z takes back, and ctrl+S saves the redone
// name. ctrl+, opens the Preferences window with its rows.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
// The side bar's own toolbar above the inspector's tab box.
constexpr int kBar = 34;

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,600,400],"boxes":[
{"box":{"kelclass":"newobj","text":"print hello","id":"obj-1","patching_rect":[30,30,90,22]}}],"lines":[]}})";

std::string at(int v) { return std::to_string(v); }

const char* kDial = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,600,400],"boxes":[
{"box":{"kelclass":"rovi.dial","id":"obj-1","patching_rect":[30,30,44,48],"parameter_enable":1}}],"lines":[]}})";

// How many pixels of the rectangle differ between the two screenshots.
int pixels_changed(const std::string& before, const std::string& after, int x0, int y0, int w, int h) {
    kelapptest::Picture a(before), b(after);
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            kelapptest::Rgb p = a.at(x, y), q = b.at(x, y);
            n += p.r != q.r || p.g != q.g || p.b != q.b;
        }
    return n;
}

// kel started unlocked on the patcher text written to the file, whose one box (at canvas
// 30, 30, w by h) is clicked and given ctrl+I; the window's id, "" when it did not open.
std::string inspect_the_box(kelapptest::WindowedRun& kel, const std::string& file, const char* text, int w, int h,
                            const std::string& extra_env = "") {
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f) return "";
    std::fputs(text, f);
    std::fclose(f);
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 30, 30, w, h, 400, 200, top, extra_env);
    if (wid.empty()) return "";
    run({"xdotool", "mousemove", at(kLeft + 30 + w / 2), at(kTop + 30 + h / 2), "sleep", "0.3", "click", "1", "sleep", "0.5"});
    kelapptest::keys_in(wid, "ctrl+i");
    return wid;
}

} // namespace

TEST(InspectorX, CtrlIOpensTheInspectorOnTheClickedBox) {
    KEL_NEEDS_DISPLAY("InspectorX.CtrlIOpensTheInspectorOnTheClickedBox");
    kelapptest::WindowedRun kel("inspector");
    const std::string file = kel.dir + "/insp.kelpat";
    // A click on the box selects it; ctrl+I opens the drawer's Inspector on it.
    std::string wid = inspect_the_box(kel, file, kPatcher, 90, 22);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/inspector.png";
    // The drawer opens to the right of the canvas (whose top is at kTop on the screen) with the
    // tab box's chosen segment in the highlight colour over the rows.
    auto highlighted = [](const kelapptest::Rgb& c) { return c.b > c.r + 40 && c.b > 180; };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 600, kTop + kBar, 300, 30, highlighted) > 200;
    })) << png << slurp(kel.log);
    kelapptest::keep_picture(png, "inspector-open");
    // Rows below it: light text on the dark rows.
    EXPECT_GT(kelapptest::pixels_where(png, kLeft + 620, kTop + kBar + 60, 100, 300,
                                       [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; }),
              100)
        << png;

    // Basic lists "Scripting Name" (varname) under Name: a double click on its value, "foo"
    // and Return rename the box; ctrl+Z takes the step back, and after the redo ctrl+S saves it.
    run({"xdotool", "mousemove", at(kLeft + 640), at(kTop + kBar + 14), "sleep", "0.2", "click", "1", "sleep", "0.6"});
    run({"xdotool", "mousemove", at(kLeft + 817), at(kTop + kBar + 212), "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1",
         "sleep", "0.6"});
    run({"xdotool", "type", "--delay", "60", "foo"});
    run({"xdotool", "key", "Return", "sleep", "0.5"});
    run({"xdotool", "mousemove", at(kLeft + 300), at(kTop + 220), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"varname\":\"foo\"");
    ASSERT_NE(saved.find("\"varname\":\"foo\""), std::string::npos) << saved << slurp(kel.log);
    kelapptest::keys_in(wid, "ctrl+z");
    ASSERT_TRUE(wait_for([&] {
        saved = kelapptest::saved_matching(wid, file, "\"boxes\"");
        return saved.find("\"varname\"") == std::string::npos;
    })) << "ctrl+Z took the rename back " << saved;
    kelapptest::keys_in(wid, "ctrl+shift+z");
    saved = kelapptest::saved_matching(wid, file, "\"varname\":\"foo\"");
    EXPECT_NE(saved.find("\"varname\":\"foo\""), std::string::npos) << "redone and saved " << saved;

    // The side bar's toolbar holds the search field: "COL" typed into it leaves the Layout
    // tab's colour rows only ("Border Color" under "Color"), the rows below them empty.
    auto light = [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; };
    run({"xdotool", "mousemove", at(kLeft + 715), at(kTop + kBar + 14), "sleep", "0.2", "click", "1", "sleep", "0.6"});
    const std::string spng = kel.dir + "/search.png";
    run({"import", "-window", "root", spng});
    ASSERT_GT(kelapptest::pixels_where(spng, kLeft + 620, kTop + kBar + 140, 100, 200, light), 100)
        << "the Layout tab lists its rows " << spng;
    run({"xdotool", "mousemove", at(kLeft + 840), at(kTop + 16), "sleep", "0.2", "click", "1", "sleep", "0.4"});
    run({"xdotool", "type", "--delay", "80", "COL"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", spng});
        return kelapptest::pixels_where(spng, kLeft + 620, kTop + kBar + 140, 100, 200, light) < 5;
    })) << "only the colour rows are left " << spng;
    EXPECT_GT(kelapptest::pixels_where(spng, kLeft + 620, kTop + kBar + 84, 90, 16, light), 30) << "Border Color shows " << spng;
    kelapptest::keep_picture(spng, "inspector-search");
    // The toolbar's "Make Attribute Control" on the chosen row puts an attribute control for
    // it above the box, connected to it, which the saved file holds.
    run({"xdotool", "mousemove", at(kLeft + 660), at(kTop + kBar + 92), "sleep", "0.2", "click", "1", "sleep", "0.5"});
    run({"xdotool", "mousemove", at(kLeft + 735), at(kTop + 16), "sleep", "0.3", "click", "1", "sleep", "0.8"});
    const std::string control = R"("kelclass":"attrui"[^}]*"attr":"[a-z_]*color")";
    saved = kelapptest::saved_matching(wid, file, control);
    EXPECT_TRUE(std::regex_search(saved, std::regex(control))) << saved;
    EXPECT_NE(saved.find(R"("destination":["obj-1",0])"), std::string::npos) << "connected to the box " << saved;
    // Back on the canvas for the window's keys.
    run({"xdotool", "mousemove", at(kLeft + 300), at(kTop + 220), "sleep", "0.2", "click", "1", "sleep", "0.3"});

    // ctrl+, opens Preferences at 640 by 360 of content with its rows listed.
    kelapptest::keys_in(wid, "ctrl+comma");
    std::string prefs = kel.window("Preferences");
    ASSERT_FALSE(prefs.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(prefs);
    EXPECT_GE(g.w, 640);
    EXPECT_GE(g.h, 360);
    const std::string ppng = kel.dir + "/prefs.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", prefs, ppng});
        return kelapptest::pixels_where(ppng, g.w / 4, g.h / 3, g.w / 4, g.h / 3,
                                        [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; }) > 100;
    })) << "the Preferences rows are listed " << ppng;
    kelapptest::keep_picture(ppng, "preferences-open");
}

// A hovered name shows its info button and the button its clue; a menu value takes a choice
// from its pop-up; typed letters select a setting by its name; the value being edited in
// the inspector takes the window's Edit menu: with its text
// highlighted, Edit holds "Copy" (not "Copy Attribute") and an enabled "Cut"; Copy puts the
// text on the clipboard and the editor stays open, Paste puts it back in, Cut takes it out;
// Return then stores what the editor holds, which ctrl+S saves.
TEST(InspectorX, AnInfoButtonShowsItsClueAndTheEditMenuActsOnTheValueBeingEdited) {
    KEL_NEEDS_DISPLAY("InspectorX.AnInfoButtonShowsItsClueAndTheEditMenuActsOnTheValueBeingEdited");
    kelapptest::WindowedRun kel("inspectoredit");
    const std::string file = kel.dir + "/insp.kelpat", menus = kel.dir + "/menus.txt";
    std::string wid = inspect_the_box(kel, file, kPatcher, 90, 22, "KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto clipboard = [] { return kelapptest::output_of("xclip -o -selection clipboard 2>/dev/null"); };
    // The Basic tab, then a double click on "Scripting Name"'s value opens its editor.
    auto edit_varname = [&] {
        run({"xdotool", "mousemove", at(kLeft + 640), at(kTop + kBar + 14), "sleep", "0.2", "click", "1", "sleep", "0.6"});
        run({"xdotool", "mousemove", at(kLeft + 817), at(kTop + kBar + 212), "sleep", "0.2", "click", "--repeat", "2", "--delay",
             "80", "1", "sleep", "0.6"});
    };
    auto away = [&] {
        run({"xdotool", "mousemove", at(kLeft + 300), at(kTop + 220), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    };
    // The name column's info button: the pointer over "Scripting Name" shows the "i" just
    // right of the text, and over the "i" the row's clue in a bubble below it.
    run({"xdotool", "mousemove", at(kLeft + 640), at(kTop + kBar + 14), "sleep", "0.2", "click", "1", "sleep", "0.6"});
    const std::string ipng = kel.dir + "/info.png";
    auto light = [](const kelapptest::Rgb& c) { return c.r > 130 && c.g > 130 && c.b > 130; };
    auto shows = [&](int x, int y, int w, int h, int least) {
        return wait_for([&] {
            run({"import", "-window", "root", ipng});
            return kelapptest::pixels_where(ipng, x, y, w, h, light) >= least;
        }, 4000);
    };
    const int discX = kLeft + 722, discY = kTop + kBar + 202, bubbleX = kLeft + 740, bubbleY = kTop + kBar + 226;
    run({"import", "-window", "root", ipng});
    EXPECT_LT(kelapptest::pixels_where(ipng, discX, discY, 12, 12, light), 5) << ipng;
    EXPECT_LT(kelapptest::pixels_where(ipng, bubbleX, bubbleY, 200, 22, light), 5) << ipng;
    run({"xdotool", "mousemove", at(kLeft + 650), at(kTop + kBar + 212), "sleep", "0.3", "mousemove", at(kLeft + 660),
         at(kTop + kBar + 212)});
    EXPECT_TRUE(shows(discX, discY, 12, 12, 20)) << "the info button " << ipng;
    run({"xdotool", "mousemove", at(discX + 4), at(discY + 6), "sleep", "0.3", "mousemove", at(discX + 6), at(discY + 6)});
    EXPECT_TRUE(shows(bubbleX, bubbleY, 200, 22, 30)) << "the clue bubble " << ipng;
    kelapptest::keep_shot(ipng, "inspector-info-bubble.png");
    // "Float Precision" is a menu of its choices: a click on the value opens it with the
    // current choice ticked, and the third choice ("high") clicked is the box's setting.
    const std::string before = kel.dir + "/precision-before.png", after = kel.dir + "/precision-after.png";
    const int valueX = kLeft + 760, valueY = kTop + kBar + 84, valueW = 100, valueH = 16;
    run({"import", "-window", "root", before});
    // The row shows the new choice: its value's pixels change ("regular" becomes "high").
    auto changed = [&] {
        run({"import", "-window", "root", after});
        return pixels_changed(before, after, valueX, valueY, valueW, valueH) > 20;
    };
    // A person whose click did not take (the menu had gone, or was not up yet) opens it again.
    bool chosen = false;
    for (int attempt = 0; attempt < 4 && !chosen; ++attempt) {
        ASSERT_TRUE(kelapptest::open_popup([&] {
            run({"xdotool", "mousemove", at(kLeft + 770), at(kTop + kBar + 92), "sleep", "0.2", "click", "1"});
        })) << slurp(kel.log);
        run({"xdotool", "sleep", "0.5"});
        const std::string menu = kelapptest::popup_menu();
        if (menu.empty()) continue;
        if (attempt == 0) {
            run({"import", "-window", "root", ipng});
            kelapptest::keep_shot(ipng, "inspector-menu-cell.png");
        }
        // Its three rows share the menu's height: the last one clicked.
        const kelapptest::Geometry mg = kelapptest::geometry(menu);
        run({"xdotool", "mousemove", at(mg.x + mg.w / 2 - 4), at(mg.y + mg.h - mg.h / 6), "sleep", "0.2", "mousemove",
             at(mg.x + mg.w / 2), at(mg.y + mg.h - mg.h / 6), "sleep", "0.3", "click", "1"});
        if (!wait_for([] { return kelapptest::popup_menu().empty(); }, 3000)) run({"xdotool", "key", "Escape", "sleep", "0.3"});
        chosen = wait_for(changed, 2000);
    }
    EXPECT_TRUE(chosen) << before << " " << after;
    kelapptest::keep_shot(after, "inspector-menu-chosen.png");
    // Letters typed over the list select the setting whose name they begin: "s" Scripting
    // Name, then (a new search a second later) "pri" the first of the two "Print" rows.
    auto selected = [&](int rowY) {
        return wait_for([&] {
            run({"import", "-window", "root", ipng});
            return kelapptest::pixels_where(ipng, kLeft + 606, kTop + kBar + rowY - 4, 16, 8,
                                            [](const kelapptest::Rgb& c) { return c.b > c.r + 40; }) > 60;
        }, 4000);
    };
    run({"xdotool", "mousemove", at(kLeft + 640), at(kTop + kBar + 116), "sleep", "0.2", "click", "1", "sleep", "0.5"});
    ASSERT_TRUE(selected(116)) << "Popup When Message Received chosen " << ipng;
    run({"xdotool", "type", "--delay", "80", "s"});
    EXPECT_TRUE(selected(212)) << "Scripting Name " << ipng;
    run({"xdotool", "sleep", "1.3", "type", "--delay", "80", "pri"});
    EXPECT_TRUE(selected(139)) << "Print Message Time " << ipng;
    run({"import", "-window", "root", ipng});
    EXPECT_LT(kelapptest::pixels_where(ipng, kLeft + 606, kTop + kBar + 208, 16, 8,
                                       [](const kelapptest::Rgb& c) { return c.b > c.r + 40; }),
              10)
        << "one row selected " << ipng;
    kelapptest::keep_shot(ipng, "inspector-typed-select.png");
    std::string saved;

    edit_varname();
    run({"xdotool", "type", "--delay", "60", "abc"});
    run({"xdotool", "key", "--delay", "80", "ctrl+a"});
    // Only an enabled item of exactly that label is chosen.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Copy", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return clipboard() == "abc"; }, 5000)) << "clipboard: " << clipboard();
    const std::string png = kel.dir + "/copied.png";
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "inspector-edit-copied.png");
    // Still editing: the caret to the end, and Edit > Paste adds the copy.
    run({"xdotool", "key", "--delay", "80", "End"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Paste", menus)) << slurp(menus);
    run({"xdotool", "sleep", "0.3", "key", "Return", "sleep", "0.5"});
    away();
    saved = kelapptest::saved_matching(wid, file, "\"varname\":\"abcabc\"");
    EXPECT_NE(saved.find("\"varname\":\"abcabc\""), std::string::npos) << saved << slurp(kel.log);
    // The box chosen again and its name edited again: all of it highlighted, Edit > Cut,
    // "x" typed in its place.
    run({"xdotool", "mousemove", at(kLeft + 75), at(kTop + 41), "sleep", "0.2", "click", "1", "sleep", "0.6"});
    edit_varname();
    run({"xdotool", "key", "--delay", "80", "ctrl+a"});
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Cut", menus)) << slurp(menus);
    EXPECT_TRUE(wait_for([&] { return clipboard() == "abcabc"; }, 5000)) << "clipboard: " << clipboard();
    run({"xdotool", "type", "--delay", "60", "x"});
    run({"xdotool", "key", "Return", "sleep", "0.5"});
    away();
    saved = kelapptest::saved_matching(wid, file, "\"varname\":\"x\"");
    EXPECT_NE(saved.find("\"varname\":\"x\""), std::string::npos) << saved << slurp(kel.log);
}

// A dial in parameter mode clicked and ctrl+I: the Inspector lists its rows (some of its
// parameter settings hold no value) with kel still running, and posts no errors; a setting
// typed into its row is what ctrl+S saves, and ctrl+Z takes it back (Revert then keeps the
// value from before the edit); its Patching Rectangle
// row follows a drag of the dial.
TEST(InspectorX, ADialInParameterModeOpensItsInspector) {
    KEL_NEEDS_DISPLAY("InspectorX.ADialInParameterModeOpensItsInspector");
    kelapptest::WindowedRun kel("inspectordial");
    const std::string file = kel.dir + "/dial.kelpat";
    std::string wid = inspect_the_box(kel, file, kDial, 44, 48);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/dial.png";
    auto light = [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; };
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 620, kTop + kBar + 60, 100, 300, light) > 100;
    })) << "the Inspector lists the dial's rows " << png << slurp(kel.log);
    kelapptest::keep_shot(png, "inspector-dial.png");
    ASSERT_EQ(kel.wait_exit(0), -1) << "kel ended " << slurp(kel.log);
    EXPECT_EQ(slurp(kel.log).find("bad number"), std::string::npos) << slurp(kel.log);
    // Basic's Parameter rows end with "Exponent" (the third) and "Defer Automation Output": 2.5
    // typed into Exponent's value reaches the dial's description, which ctrl+S saves with the
    // box's settings; ctrl+Z takes it back.
    run({"xdotool", "mousemove", at(kLeft + 822), at(kTop + kBar + 188), "sleep", "0.2", "click", "--repeat", "2", "--delay", "80",
         "1", "sleep", "0.6"});
    run({"xdotool", "type", "--delay", "60", "2.5"});
    run({"xdotool", "key", "Return", "sleep", "0.5"});
    run({"xdotool", "mousemove", at(kLeft + 300), at(kTop + 220), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"parameter_exponent\":2.5");
    EXPECT_NE(saved.find("\"parameter_exponent\":2.5"), std::string::npos) << saved << slurp(kel.log);
    kelapptest::keys_in(wid, "ctrl+z");
    saved = kelapptest::saved_matching(wid, file, "\"parameter_exponent\":1");
    EXPECT_NE(saved.find("\"parameter_exponent\":1"), std::string::npos) << "ctrl+Z took it back " << saved;
    // The row now holds the value it had before the edit: the toolbar's Revert leaves it at 1.
    run({"xdotool", "mousemove", at(kLeft + 660), at(kTop + kBar + 188), "sleep", "0.2", "click", "1", "sleep", "0.4"});
    run({"xdotool", "mousemove", at(kLeft + 648), at(kTop + 16), "sleep", "0.3", "click", "1", "sleep", "0.6"});
    run({"xdotool", "mousemove", at(kLeft + 300), at(kTop + 220), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    saved = kelapptest::saved_matching(wid, file, "\"parameter_exponent\":1");
    EXPECT_NE(saved.find("\"parameter_exponent\":1"), std::string::npos) << "Revert after the undo " << saved;

    // The Layout tab shows "Patching Rectangle" in that row; a drag of the dial on the canvas
    // redraws its value (the text's pixels change).
    run({"xdotool", "mousemove", at(kLeft + 715), at(kTop + kBar + 14), "sleep", "0.2", "click", "1", "sleep", "0.8"});
    const std::string before = kel.dir + "/rect-before.png", after = kel.dir + "/rect-after.png";
    const int cellX = kLeft + 748, cellY = kTop + kBar + 180, cellW = 130, cellH = 16;
    run({"import", "-window", "root", before});
    auto changed = [&] { return pixels_changed(before, after, cellX, cellY, cellW, cellH); };
    run({"xdotool", "mousemove", at(kLeft + 52), at(kTop + 42), "sleep", "0.2", "mousedown", "1", "sleep", "0.2", "mousemove",
         at(kLeft + 90), at(kTop + 60), "sleep", "0.1", "mousemove", at(kLeft + 152), at(kTop + 92), "sleep", "0.2", "mouseup",
         "1", "sleep", "0.5"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", after});
        return changed() > 20;
    }, 5000)) << "the Patching Rectangle row still shows where the dial was " << before << " " << after;
    kelapptest::keep_shot(after, "inspector-dial-moved.png");
    saved = kelapptest::saved_matching(wid, file, "\"patching_rect\":\\[130");
    EXPECT_NE(saved.find("\"patching_rect\":[130"), std::string::npos) << "the dial moved 100 right " << saved;
}

// Started with no file, as a person starts it: ctrl+, opens Preferences on its common tab
// "Patching"; checking "Segmented Patch Cords" writes "segpatchcords" at quit, and the next
// start shows it checked. Options > Defaults opens "Object Defaults".
TEST(InspectorX, PreferencesToggleIsSavedAtQuitAndShownAtTheNextStart) {
    KEL_NEEDS_DISPLAY("InspectorX.PreferencesToggleIsSavedAtQuitAndShownAtTheNextStart");
    kelapptest::WindowedRun kel("preferences");
    const std::string menus = kel.dir + "/menus.tsv";
    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    auto open_prefs = [&]() {
        kelapptest::keys_in(console, "ctrl+comma");
        return kel.window("Preferences");
    };
    std::string prefs = open_prefs();
    ASSERT_FALSE(prefs.empty()) << slurp(kel.log);
    // The window's content starts at 100, 100 on the screen: the tab row, then the rows.
    auto checked = [&](const std::string& png) {
        // The mark inside the box (its frame is light either way).
        return kelapptest::pixels_where(png, 495, 427, 7, 7, [](const kelapptest::Rgb& c) { return c.r > 170; }) > 8;
    };
    const std::string png = kel.dir + "/patching.png";
    // A busy window may take the click late: the tab is clicked until it shows chosen.
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", "340", "114", "sleep", "0.2", "click", "1", "sleep", "0.8"});
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, 270, 102, 140, 24, [](const kelapptest::Rgb& c) { return c.b > c.r + 40 && c.b > 180; }) > 200;
    })) << "the Patching tab chosen " << png;
    EXPECT_FALSE(checked(png)) << png;
    run({"xdotool", "mousemove", "498", "430", "sleep", "0.2", "click", "1", "sleep", "0.8"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return checked(png);
    })) << "Segmented Patch Cords checked " << png;
    kelapptest::keep_picture(png, "preferences-segmented");

    // Options > Defaults opens the defaults window.
    ASSERT_TRUE(kelapptest::choose_menu_item(console, "Options", "Defaults", menus)) << slurp(menus);
    EXPECT_FALSE(kel.window("Object Defaults").empty()) << slurp(kel.log);

    kelapptest::keys_in(console, "ctrl+q");
    ASSERT_NE(kel.wait_exit(15000), -1) << slurp(kel.log);
    std::string saved = slurp(kel.dir + "/xdg-CONFIG/kel/kelpreferences.kelpref");
    std::string bare;
    for (char c : saved)
        if (c != ' ' && c != '\n' && c != '\t') bare += c;
    EXPECT_NE(bare.find("\"segpatchcords\":1"), std::string::npos) << saved;

    kel.start({}, "KEL_TEST_MENU_ROWS=" + menus);
    console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty()) << slurp(kel.log);
    prefs = open_prefs();
    ASSERT_FALSE(prefs.empty()) << slurp(kel.log);
    EXPECT_TRUE(wait_for([&] {
        run({"xdotool", "mousemove", "340", "114", "sleep", "0.2", "click", "1", "sleep", "0.8"});
        run({"import", "-window", "root", png});
        return checked(png);
    })) << "shown checked at the next start " << png;
}

// The Style row of a box's inspector is a menu of the patcher's own styles, then the
// library's: the user's Styles folder and the styles of an installed package. A library
// style chosen
// is copied into the patcher, the box takes it (its text grows to the style's size) and
// ctrl+S saves both.
TEST(InspectorX, TheStyleMenuOffersTheLibrarysStylesAndAChoiceIsCopiedIntoThePatcher) {
    KEL_NEEDS_DISPLAY("InspectorX.TheStyleMenuOffersTheLibrarysStylesAndAChoiceIsCopiedIntoThePatcher");
    kelapptest::WindowedRun kel("inspectorstyles");
    auto style_file = [](const std::string& name, int size) {
        return "{\"name\":\"" + name + "\",\"default\":{\"fontsize\":[" + std::to_string(size) +
               ".0]},\"parentstyle\":\"\",\"multi\":0}";
    };
    auto write = [](const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    };
    write(kel.dir + "/xdg-DATA/kel/Styles/tall.kelstyle", style_file("tall", 20));
    write(kel.dir + "/xdg-DATA/kel/packages/Looks/styles/wide.kelstyle", style_file("wide", 16));
    const char* text = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,600,400],"boxes":[
{"box":{"kelclass":"message","text":"hello","id":"obj-1","patching_rect":[30,30,90,22]}}],"lines":[],
"styles":[{"name":"big","default":{"fontsize":[24.0]},"parentstyle":"","multi":0}]}})";
    const std::string file = kel.dir + "/styled.kelpat";
    std::string wid = inspect_the_box(kel, file, text, 90, 22);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/styles.png";
    auto light = [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; };
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 620, kTop + kBar + 80, 100, 30, light) > 20;
    })) << "the Style row " << png << slurp(kel.log);
    // The menu: No Style, a separator, "Local Styles:" big, "Library Styles:" tall and wide,
    // rows of one height but the separator's; the last row is clicked, again by a person
    // whose click did not take (the Style row still shows no name).
    const std::string before = kel.dir + "/style-before.png", after = kel.dir + "/style-after.png";
    const int valueX = kLeft + 760, valueY = kTop + kBar + 84, valueW = 100, valueH = 16;
    run({"import", "-window", "root", before});
    auto named = [&] {
        run({"import", "-window", "root", after});
        return pixels_changed(before, after, valueX, valueY, valueW, valueH) > 20;
    };
    bool chosen = false;
    for (int attempt = 0; attempt < 4 && !chosen; ++attempt) {
        ASSERT_TRUE(kelapptest::open_popup([&] {
            run({"xdotool", "mousemove", at(kLeft + 800), at(kTop + kBar + 91), "sleep", "0.2", "click", "1"});
        })) << slurp(kel.log);
        run({"xdotool", "sleep", "0.5"});
        const std::string menu = kelapptest::popup_menu();
        if (menu.empty()) continue;
        const kelapptest::Geometry mg = kelapptest::geometry(menu);
        if (attempt == 0) {
            run({"import", "-window", "root", png});
            kelapptest::keep_shot(png, "inspector-style-menu.png");
            // Six rows of 20 and a separator of 8: 128 tall with the library's two (68 without).
            EXPECT_GT(mg.h, 118) << "the library's styles are listed " << png;
        }
        run({"xdotool", "mousemove", at(mg.x + mg.w / 2 - 4), at(mg.y + mg.h - 11), "sleep", "0.2", "mousemove",
             at(mg.x + mg.w / 2), at(mg.y + mg.h - 10), "sleep", "0.3", "click", "1"});
        if (!wait_for([] { return kelapptest::popup_menu().empty(); }, 3000)) run({"xdotool", "key", "Escape", "sleep", "0.3"});
        chosen = wait_for(named, 2000);
    }
    EXPECT_TRUE(chosen) << before << " " << after;
    run({"xdotool", "mousemove", at(kLeft + 300), at(kTop + 220), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    std::string saved = kelapptest::saved_matching(wid, file, "\"style\":\"wide\"");
    EXPECT_NE(saved.find("\"style\":\"wide\""), std::string::npos) << saved << slurp(kel.log);
    EXPECT_NE(saved.find("\"name\":\"wide\""), std::string::npos) << "the style is the patcher's own now " << saved;
    EXPECT_NE(saved.find("\"name\":\"big\""), std::string::npos) << saved;
    // A 16-point line is taller than the 22 of the 12-point box it was.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(saved, m, std::regex(R"("patching_rect":\[30\.0,30\.0,[0-9.]+,([0-9.]+)\])"))) << saved;
    EXPECT_GT(std::stod(m[1].str()), 22.5) << saved;
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "inspector-style-chosen.png");
}
