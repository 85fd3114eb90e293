// What a click on a box opens, in kel's own window driven with xdotool as a person
// would: a double click in a locked patcher reaches the held object's "dblclick" (a test
// class posts it to the console), the box editor opened that way on a menubar box edits
// its script (OK keeps the typed script in the saved file, Escape and Cancel keep the old
// one), and the round button at an unlocked box's left edge opens the box's circular
// menu, whose Cut takes the box out of the saved file; a box retyped with a word the
// application has a substitution for takes the substituted text. Screenshots go to the
// build tree.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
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

constexpr int kLeft = 100, kTop = 80;   // where the canvas of the test patchers starts on the screen

using xdisplay::xdo;
std::string num(int v) { return std::to_string(v); }

void double_click_at(int x, int y) {
    xdo({"mousemove", num(x), num(y), "sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1", "sleep", "0.3"});
}

long rows_with(const std::string& path, const std::string& text) { return kelapptest::console_rows_with(path, text); }

// The visible windows of the run, as X ids.
std::vector<std::string> windows_of(const kelapptest::WindowedRun& kel) {
    std::stringstream s(output_of("xdotool search --all --onlyvisible --pid " + std::to_string(kel.pid) + " 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string id; s >> id;) ids.push_back(id);
    return ids;
}
// A window of the run that was not among the ones before, once it is there.
std::string new_window(const kelapptest::WindowedRun& kel, const std::vector<std::string>& before, int ms = 8000) {
    std::string found;
    wait_for([&] {
        for (const std::string& id : windows_of(kel))
            if (std::find(before.begin(), before.end(), id) == before.end()) {
                found = id;
                return true;
            }
        return false;
    }, ms);
    return found;
}
bool gone(const kelapptest::WindowedRun& kel, const std::string& wid, int ms = 5000) {
    return wait_for([&] {
        std::vector<std::string> now = windows_of(kel);
        return std::find(now.begin(), now.end(), wid) == now.end();
    }, ms);
}

// ctrl+S in the patcher window, repeated until the file holds what is looked for.
std::string save_until(const std::string& wid, const std::string& file, const std::function<bool(const std::string&)>& ok) {
    std::string saved;
    wait_for([&] {
        keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        saved = slurp(file);
        return ok(saved);
    }, 8000);
    return saved;
}

// The middle heights of the bands of text in a rectangle of a picture, top to bottom: rows
// with pixels lighter than 35% grey, at least four rows high (a separator line is none).
std::vector<int> text_bands(const std::string& png, int x, int y, int w, int h) {
    std::string rows = output_of("convert '" + png + "' -crop " + num(w) + "x" + num(h) + "+" + num(x) + "+" + num(y) +
                                 " +repage -colorspace Gray -threshold 35% -scale 1x" + num(h) +
                                 "! txt:- 2>/dev/null | tail -n +2");
    std::vector<int> bands;
    std::stringstream s(rows);
    int start = -1, row = 0;
    auto close = [&](int end) {
        if (start >= 0 && end - start >= 4) bands.push_back(y + (start + end - 1) / 2);
        start = -1;
    };
    for (std::string line; std::getline(s, line); ++row) {
        bool lit = line.find("gray(0)") == std::string::npos;
        if (lit && start < 0) start = row;
        if (!lit) close(row);
    }
    close(row);
    return bands;
}

// kel on a patcher file of the test's own; its window, once painted.
std::string open_patcher(kelapptest::WindowedRun& kel, const std::string& file, const char* text, const std::string& env = "") {
    return kelapptest::open_patcher_file(kel, file, text, kLeft, kTop, env);
}

// ctrl+E in the patcher window, until its canvas shows the grid of an unlocked patcher.
bool unlock(const std::string& wid, const std::string& png) {
    keys_in(wid, "ctrl+e");
    return wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::showsGrid(png, kLeft + 250, kTop + 200, 80, 60);
    }, 8000);
}

const char* kClickPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"kelclicktest one","id":"obj-1","patching_rect":[40,40,120,22]}},
{"box":{"kelclass":"newobj","text":"kelclicktest two","id":"obj-2","patching_rect":[40,140,120,22]}}],"lines":[]}})";

const char* kMenubarPatcher = R"({"patcher":{"rect":[100,80,400,300],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"menubar 5","id":"obj-1","patching_rect":[40,40,120,22],
 "script":"#X about Hello;\n#X end;\n"}}],"lines":[]}})";

const char* kMenuPatcher = R"({"patcher":{"rect":[100,80,400,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[60,40,80,22]}},
{"box":{"kelclass":"newobj","text":"print one","id":"obj-2","patching_rect":[60,140,80,22]}}],"lines":[]}})";

// The application learns a substitution as the patcher loads.
const char* kSubstitutionPatcher = R"({"patcher":{"rect":[100,80,400,300],"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"kelapptest ask definesubstitution hi kelclicktest greeted","id":"obj-1","patching_rect":[40,40,320,22]}},
{"box":{"kelclass":"newobj","text":"print one","id":"obj-2","patching_rect":[40,140,80,22]}}],"lines":[]}})";

} // namespace

TEST(BoxClicksX, ABoxRetypedWithASubstitutedWordTakesItsText) {
    KEL_NEEDS_DISPLAY("BoxClicksX.ABoxRetypedWithASubstitutedWordTakesItsText");
    kelapptest::WindowedRun kel("box-substitution");
    std::string file = kel.dir + "/subst.kelpat", png = kel.dir + "/subst.png";
    std::string wid = open_patcher(kel, file, kSubstitutionPatcher);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(unlock(wid, png)) << "never unlocked";
    // The person retypes the print box as "hi" and presses Return.
    double_click_at(kLeft + 60, kTop + 151);
    xdo({"key", "ctrl+a", "sleep", "0.1", "type", "--delay", "40", "hi"});
    xdo({"sleep", "0.2", "key", "Return", "sleep", "0.5"});
    std::string saved = save_until(wid, file, [](const std::string& s) { return s.find("print one") == std::string::npos; });
    EXPECT_NE(saved.find("\"text\" : \"kelclicktest greeted\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("\"text\" : \"hi\""), std::string::npos) << saved;
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../box-substitution.png", fs::copy_options::overwrite_existing);
    // A word without a substitution stays as typed.
    double_click_at(kLeft + 60, kTop + 151);
    xdo({"key", "ctrl+a", "sleep", "0.1", "type", "--delay", "40", "print two"});
    xdo({"sleep", "0.2", "key", "Return", "sleep", "0.5"});
    saved = save_until(wid, file, [](const std::string& s) { return s.find("print two") != std::string::npos; });
    EXPECT_NE(saved.find("\"text\" : \"print two\""), std::string::npos) << saved;
}

TEST(BoxClicksX, ALockedDoubleClickReachesTheHeldObjectsDblclick) {
    KEL_NEEDS_DISPLAY("BoxClicksX.ALockedDoubleClickReachesTheHeldObjectsDblclick");
    kelapptest::WindowedRun kel("box-dblclick");
    std::string file = kel.dir + "/clicks.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/clicks.png";
    std::string wid = open_patcher(kel, file, kClickPatcher, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The lower box, twice: each double click reaches its object once, the other box's never.
    double_click_at(kLeft + 100, kTop + 151);
    ASSERT_TRUE(wait_for([&] { return rows_with(rows, "kelclicktest two dblclick") == 1; }, 5000)) << slurp(rows);
    double_click_at(kLeft + 100, kTop + 151);
    ASSERT_TRUE(wait_for([&] { return rows_with(rows, "kelclicktest two dblclick") == 2; }, 5000)) << slurp(rows);
    EXPECT_EQ(rows_with(rows, "kelclicktest one dblclick"), 0) << slurp(rows);
    // A single click is no double click.
    xdo({"mousemove", num(kLeft + 100), num(kTop + 51), "click", "1", "sleep", "0.6"});
    EXPECT_EQ(rows_with(rows, "kelclicktest one dblclick"), 0) << slurp(rows);
    // The console window shows the rows.
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty());
    run({"import", "-window", console, png});
    fs::copy_file(png, kel.dir + "/../box-dblclick-console.png", fs::copy_options::overwrite_existing);
    // Two rows of text under the window's menu bar.
    EXPECT_EQ(text_bands(png, 0, 26, 300, 54).size(), 2u) << png;
    // Unlocked, a double click retypes the object box: the object hears nothing more.
    keys_in(wid, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double_click_at(kLeft + 100, kTop + 51);
    keys_in(wid, "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(rows_with(rows, "kelclicktest one dblclick"), 0) << slurp(rows);
    EXPECT_EQ(rows_with(rows, "kelclicktest two dblclick"), 2) << slurp(rows);
}

TEST(BoxClicksX, TheBoxEditorOfAMenubarBoxEditsItsScript) {
    KEL_NEEDS_DISPLAY("BoxClicksX.TheBoxEditorOfAMenubarBoxEditsItsScript");
    kelapptest::WindowedRun kel("box-editor");
    std::string file = kel.dir + "/menubar.kelpat", png = kel.dir + "/editor.png";
    std::string wid = open_patcher(kel, file, kMenubarPatcher);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // A double click on the locked box opens the editor over it, holding the script.
    auto open_editor = [&] {
        std::vector<std::string> before = windows_of(kel);
        double_click_at(kLeft + 100, kTop + 51);
        return new_window(kel, before);
    };
    std::string ed = open_editor();
    ASSERT_FALSE(ed.empty()) << "no editor window\n" << slurp(kel.log);
    kelapptest::Geometry g = geometry(ed);
    // 25 pixels right of and below the box's component (the box less its margin of 7).
    EXPECT_EQ(g.x, kLeft + 40 - 7 + 25);
    EXPECT_EQ(g.y, kTop + 40 - 7 + 25);
    EXPECT_EQ(g.w, 418);
    EXPECT_EQ(g.h, 260);
    // The script's lines show light on the editor's dark field.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return text_bands(png, g.x + 24, g.y + 46, 200, 60).size() >= 2;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../box-editor-open.png", fs::copy_options::overwrite_existing);

    // The person replaces the script and presses OK.
    xdo({"mousemove", num(g.x + 200), num(g.y + 120), "click", "1", "sleep", "0.2", "key", "ctrl+a", "sleep", "0.1"});
    xdo({"type", "--delay", "20", "#X about Edited; #X menutitle 5 Tools; #X item 5 1 Run; #X end;"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../box-editor-typed.png", fs::copy_options::overwrite_existing);
    xdo({"mousemove", num(g.x + g.w - 48), num(g.y + g.h - 27), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(gone(kel, ed)) << "OK left the editor open";
    const std::string edited = "#X menutitle 5 Tools ;";
    std::string saved = save_until(wid, file, [&](const std::string& s) { return s.find(edited) != std::string::npos; });
    EXPECT_NE(saved.find(edited), std::string::npos) << saved;
    EXPECT_NE(saved.find("#X item 5 1 Run ;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("#X about Edited ;"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Hello"), std::string::npos) << saved;

    // Typing then Escape, and typing then Cancel, change nothing.
    struct Way {
        const char* name;
        std::function<void(const kelapptest::Geometry&)> leave;
    } ways[] = {
        {"Escape", [](const kelapptest::Geometry&) { xdo({"key", "Escape"}); }},
        {"Cancel", [](const kelapptest::Geometry& e) {
             xdo({"mousemove", num(e.x + e.w - 107), num(e.y + e.h - 27), "sleep", "0.2", "click", "1"});
         }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        std::string again = open_editor();
        ASSERT_FALSE(again.empty());
        kelapptest::Geometry e = geometry(again);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdo({"mousemove", num(e.x + 200), num(e.y + 120), "click", "1", "sleep", "0.2", "key", "ctrl+a"});
        xdo({"type", "--delay", "20", "#X about Lost; #X end;"});
        w.leave(e);
        ASSERT_TRUE(gone(kel, again)) << w.name << " left the editor open";
        keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        saved = slurp(file);
        EXPECT_NE(saved.find(edited), std::string::npos) << saved;
        EXPECT_EQ(saved.find("Lost"), std::string::npos) << saved;
    }
}

TEST(BoxClicksX, TheButtonAtABoxsEdgeOpensItsCircularMenuWhoseCutRemovesTheBox) {
    KEL_NEEDS_DISPLAY("BoxClicksX.TheButtonAtABoxsEdgeOpensItsCircularMenuWhoseCutRemovesTheBox");
    kelapptest::WindowedRun kel("box-circle");
    std::string file = kel.dir + "/circle.kelpat", png = kel.dir + "/circle.png";
    std::string wid = open_patcher(kel, file, kMenuPatcher);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(unlock(wid, png)) << "never unlocked";
    // The button's place: left of the loadbang box's edge (canvas x 60), level with its middle.
    const int bx = kLeft + 60 - 8, by = kTop + 51;
    auto button_dark = [&] { return dark_pixels(png, bx - 5, by - 5, 10, 10); };
    run({"import", "-window", "root", png});
    EXPECT_LT(button_dark(), 5) << "a button before the mouse came";
    // Resting on the box's left edge shows the button; moving into the box takes it away.
    xdo({"mousemove", num(kLeft + 250), num(kTop + 250), "sleep", "0.2", "mousemove", num(kLeft + 62), num(by), "sleep",
         "0.1", "mousemove", num(kLeft + 63), num(by)});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return button_dark() > 40;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../box-circle-button.png", fs::copy_options::overwrite_existing);
    xdo({"mousemove", num(kLeft + 110), num(by), "sleep", "0.1", "mousemove", num(kLeft + 112), num(by)});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return button_dark() < 5;
    }, 5000)) << png;

    // Back onto the edge, and a click on the button: the menu opens beside the box.
    xdo({"mousemove", num(kLeft + 62), num(by), "sleep", "0.1", "mousemove", num(kLeft + 63), num(by)});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return button_dark() > 40;
    }, 5000)) << png;
    std::vector<std::string> before = windows_of(kel);
    xdo({"mousemove", num(bx), num(by), "sleep", "0.3", "click", "1"});
    std::string menu = new_window(kel, before);
    ASSERT_FALSE(menu.empty()) << "no menu\n" << slurp(kel.log);
    kelapptest::Geometry m = geometry(menu);
    std::vector<int> bands;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        bands = text_bands(png, m.x + 4, m.y, std::min(60, m.w - 8), m.h);
        return bands.size() >= 6;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../box-circle-menu.png", fs::copy_options::overwrite_existing);
    // Its header names the box's class; its items are Cut, Copy, Paste, Inspector, Open Help.
    EXPECT_EQ(bands.size(), 6u) << png;
    EXPECT_LE(std::abs(m.x - (kLeft + 60 - 7)), 2) << "the menu opens at the box's left edge";
    // The person chooses Cut (the first item under the header).
    xdo({"mousemove", num(m.x + 20), num(bands[1]), "sleep", "0.3", "mousemove", num(m.x + 24), num(bands[1]), "sleep",
         "0.3", "click", "1"});
    ASSERT_TRUE(gone(kel, menu)) << "the menu stayed open";
    std::string saved = save_until(wid, file, [](const std::string& s) {
        return s.find("\"boxes\"") != std::string::npos && s.find("loadbang") == std::string::npos;
    });
    EXPECT_EQ(saved.find("loadbang"), std::string::npos) << saved;
    EXPECT_NE(saved.find("print one"), std::string::npos) << saved;
    // Cut put the box on the clipboard: Paste brings it back.
    keys_in(wid, "ctrl+v");
    saved = save_until(wid, file, [](const std::string& s) { return s.find("loadbang") != std::string::npos; });
    EXPECT_NE(saved.find("loadbang"), std::string::npos) << saved;
}

// Escape takes the button at a box's edge away while the mouse still rests on the edge.
TEST(BoxClicksX, EscapeTakesTheButtonAtABoxsEdgeAway) {
    KEL_NEEDS_DISPLAY("BoxClicksX.EscapeTakesTheButtonAtABoxsEdgeAway");
    kelapptest::WindowedRun kel("box-escape");
    std::string file = kel.dir + "/escape.kelpat", png = kel.dir + "/escape.png";
    std::string wid = open_patcher(kel, file, kMenuPatcher);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(unlock(wid, png)) << "never unlocked";
    const int bx = kLeft + 60 - 8, by = kTop + 51;
    auto button_dark = [&] { return dark_pixels(png, bx - 5, by - 5, 10, 10); };
    xdo({"mousemove", num(kLeft + 250), num(kTop + 250), "sleep", "0.2", "mousemove", num(kLeft + 62), num(by), "sleep",
         "0.1", "mousemove", num(kLeft + 63), num(by)});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return button_dark() > 40;
    }, 5000)) << png;
    run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return button_dark() < 5;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../box-escape.png", fs::copy_options::overwrite_existing);
    // It stays away while the mouse rests; moving along the edge brings it back.
    run({"sleep", "0.5", "import", "-window", "root", png});
    EXPECT_LT(button_dark(), 5) << png;
    xdo({"mousemove", num(kLeft + 62), num(by + 1)});
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return button_dark() > 40;
    }, 5000)) << png;
    // Nothing else came of the key: the patcher stays unlocked with both boxes.
    std::string saved = save_until(wid, file, [](const std::string& t) { return t.find("\"boxes\"") != std::string::npos; });
    EXPECT_NE(saved.find("loadbang"), std::string::npos) << saved;
    EXPECT_NE(saved.find("print one"), std::string::npos) << saved;
}
