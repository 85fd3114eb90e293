// The "chooser" box in kel's own window, as a person uses it: typed into a new box with a
// folder of three files, cords dragged from its outlets to a "print", locked with ctrl+E;
// a click on the second row prints that file's full path and its index, a double click
// prints them again from the double-click outlets; ctrl+S saves, and the patcher opened
// again lists the same rows.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;
// The print the cords go to, and where the chooser is typed (canvas points).
constexpr int kPrintX = 40, kPrintY = 280, kBoxX = 40, kBoxY = 40;

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,500,400],"boxes":[
{"box":{"kelclass":"newobj","text":"print","id":"obj-1","patching_rect":[40,280,60,22]}},
{"box":{"kelclass":"newobj","text":"print dbl","id":"obj-3","patching_rect":[200,280,70,22]}}],"lines":[]}})";

std::string at(int v) { return std::to_string(v); }

std::vector<std::string> printed(const std::string& rows, const std::string& name = "print") {
    std::vector<std::string> out;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && r[1] == name) out.push_back(r[2]);
    return out;
}

void drag(int top, int x0, int y0, int x1, int y1) {
    run({"xdotool", "mousemove", at(kLeft + x0), at(kTop + y0), "sleep", "0.3", "mousedown", "1"});
    for (int k = 1; k <= 10; k++)
        run({"xdotool", "mousemove", at(kLeft + x0 + (x1 - x0) * k / 10), at(kTop + y0 + (y1 - y0) * k / 10), "sleep",
             "0.03"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.4"});
    (void)top;
}

std::string shot(const kelapptest::WindowedRun& kel, const std::string& wid, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", wid, png});
    kelapptest::keep_picture(png, "chooser-" + name + ".png");
    return png;
}

} // namespace

TEST(ChooserX, ATypedChooserFilledFromAFolderPrintsTheClickedFileAndKeepsItsRows) {
    KEL_NEEDS_DISPLAY("ChooserX.ATypedChooserFilledFromAFolderPrintsTheClickedFileAndKeepsItsRows");
    kelapptest::WindowedRun kel("chooser");
    const std::string folder = kel.dir + "/sounds";
    fs::create_directories(folder);
    for (const char* f : {"alpha.wav", "bravo.wav", "charlie.wav"}) std::ofstream(folder + "/" + f) << "x";
    std::string file = kel.dir + "/chooser.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << kPatcher;
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, kPrintX, kPrintY, 60, 22, 300, 120, top,
                                                 "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    kelapptest::double_click_canvas(wid, top, 0, kBoxX, kBoxY);
    run({"xdotool", "type", "--delay", "40", "chooser @prefix " + folder + " @autopopulate 1"});
    run({"xdotool", "key", "--delay", "80", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // A click on empty canvas ends the typing; the box stays with its three rows.
    run({"xdotool", "mousemove", at(kLeft + 360), at(kTop + 200), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    std::string png = shot(kel, wid, "typed");
    std::string saved = kelapptest::saved_matching(wid, file, "\"kelclass\":\"chooser\"");
    ASSERT_NE(saved.find("\"kelclass\":\"chooser\""), std::string::npos) << saved << slurp(kel.log);
    EXPECT_NE(saved.find("bravo.wav"), std::string::npos) << saved;

    // The box is 100 by 100 from where it was typed; its six outlets spread along the bottom.
    auto outlet_x = [](int k) { return kBoxX + 4 + k * (100 - 8) / 5; };
    const int outletY = kBoxY + 98;
    // The click outlets to "print", the double-click outlets to "print dbl".
    for (int k : {0, 1}) drag(top, outlet_x(k), outletY, kPrintX + 6, kPrintY + 3);
    for (int k : {2, 3}) drag(top, outlet_x(k), outletY, 206, kPrintY + 3);
    std::smatch id;
    ASSERT_TRUE(std::regex_search(saved, id, std::regex(R"re("kelclass":"chooser".*?"id":"(obj-[0-9]+)")re"))) << saved;
    const std::string chooser = id[1];
    saved = kelapptest::saved_matching(wid, file, "\"source\":\\[\"" + chooser + "\",3\\]");
    for (int k : {0, 1, 2, 3}) {
        const std::string to = k < 2 ? "obj-1" : "obj-3";
        EXPECT_NE(saved.find("\"source\":[\"" + chooser + "\"," + at(k) + "],\"destination\":[\"" + to + "\",0]"),
                  std::string::npos)
            << k << "\n" << saved;
    }
    shot(kel, wid, "corded");

    kelapptest::keys_in(wid, "ctrl+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The second row: row height 1.6 times the font's height.
    run({"xdotool", "mousemove", at(kLeft + kBoxX + 40), at(kTop + kBoxY + 30), "sleep", "0.3", "click", "1"});
    const std::string second = folder + "/bravo.wav";
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 2; }, 5000)) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(printed(rows), (std::vector<std::string>{second, "1"})) << slurp(rows);
    png = shot(kel, wid, "clicked");

    run({"xdotool", "sleep", "0.6", "click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(wait_for([&] { return printed(rows, "dbl").size() >= 2; }, 5000)) << slurp(rows);
    EXPECT_EQ(printed(rows, "dbl"), (std::vector<std::string>{second, "1"})) << slurp(rows);

    // Saved, closed and opened again: the same three rows.
    saved = kelapptest::saved_matching(wid, file, "\"items\"");
    const std::string items = "\"items\":[\"alpha.wav\",\",\",\"bravo.wav\",\",\",\"charlie.wav\"]";
    EXPECT_NE(saved.find(items), std::string::npos) << saved;
    EXPECT_EQ(saved.find("null"), std::string::npos) << "no attribute saved with stale values\n" << saved;

    // The saved patcher opened again: its three rows show.
    kelapptest::WindowedRun again("chooser-again");
    std::string file2 = again.dir + "/again.kelpat";
    fs::copy_file(file, file2);
    again.start({file2});
    std::string wid2 = again.window("again");
    ASSERT_FALSE(wid2.empty()) << slurp(again.log);
    kelapptest::Geometry g = kelapptest::geometry(wid2);
    const int top2 = kTop - g.y;
    // Dark text in each of the three rows, none below them.
    ASSERT_TRUE(wait_for([&] {
        png = shot(again, wid2, "reopened");
        for (int r = 0; r < 3; ++r)
            if (kelapptest::dark_pixels(png, kBoxX + 8, top2 + kBoxY + r * 24 + 5, 80, 14) < 10) return false;
        return true;
    }, 8000)) << png;
    EXPECT_EQ(kelapptest::dark_pixels(png, kBoxX + 8, top2 + kBoxY + 3 * 24 + 5, 80, 14), 0) << png;
}

// With "multiselect" on, a click and a shift-click in the locked patcher send every selected
// item and then their indices; a ctrl-click takes one row out again.
TEST(ChooserX, ShiftAndCtrlClicksSendTheSelectedItemsAndIndices) {
    KEL_NEEDS_DISPLAY("ChooserX.ShiftAndCtrlClicksSendTheSelectedItemsAndIndices");
    kelapptest::WindowedRun kel("chooser-multi");
    std::string file = kel.dir + "/multi.kelpat", rows = kel.dir + "/rows.txt";
    const char* text = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,400],"boxes":[
{"box":{"kelclass":"chooser","id":"obj-1","patching_rect":[40,40,100,100],"multiselect":1,
 "items":["one",",","two",",","three",",","four"]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,280,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-1",1],"destination":["obj-2",0]}}]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int top = kTop - g.y;
    auto row_y = [&](int r) { return std::to_string(g.y + top + kBoxY + r * 24 + 12); };
    const std::string x = at(g.x + kBoxX + 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"xdotool", "mousemove", x, row_y(0), "sleep", "0.3", "click", "1", "sleep", "0.4"});
    run({"xdotool", "mousemove", x, row_y(2), "sleep", "0.3", "keydown", "shift", "click", "1", "keyup", "shift",
         "sleep", "0.4"});
    run({"xdotool", "mousemove", x, row_y(1), "sleep", "0.3", "keydown", "ctrl", "click", "1", "keyup", "ctrl",
         "sleep", "0.4"});
    const std::vector<std::string> want = {"selecteditems one",         "selectedindices 0",
                                           "selecteditems one two three", "selectedindices 0 1 2",
                                           "selecteditems one three",   "selectedindices 0 2"};
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= want.size(); }, 6000)) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(printed(rows), want) << slurp(rows);
    std::string png = shot(kel, wid, "multi");
    // Rows 0 and 2 selected (blue), row 1 and 3 not.
    for (int r = 0; r < 4; ++r) {
        kelapptest::Rgb c = kelapptest::mean_rgb(png, kBoxX + 90, top + kBoxY + r * 24 + 12, 2, 2);
        EXPECT_EQ(c.b > c.r + 40, r == 0 || r == 2) << "row " << r << " " << png;
    }
}

// With "preview" on and no player linked (kel has none of the player classes), each row shows
// its play button at half strength before the text; a click on it picks the row as any click.
TEST(ChooserX, PlayButtonsWithoutAPlayerShowAndOnlyPickTheRow) {
    KEL_NEEDS_DISPLAY("ChooserX.PlayButtonsWithoutAPlayerShowAndOnlyPickTheRow");
    kelapptest::WindowedRun kel("chooser-preview");
    std::string file = kel.dir + "/preview.kelpat", rows = kel.dir + "/rows.txt";
    const char* text = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,400],"boxes":[
{"box":{"kelclass":"chooser","id":"obj-1","patching_rect":[40,40,140,100],"preview":1,"items":["alpha",",","bravo"]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,280,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-1",1],"destination":["obj-2",0]}}]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int top = kTop - g.y;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string png = shot(kel, wid, "preview");
    // Row height 24 and margin 12: the button's ring spans x 12+2.4 to 12+21.6; the text
    // starts 1.2 row heights further on.
    for (int r = 0; r < 2; ++r) {
        // Half strength: mid grey on the light row.
        EXPECT_GT(kelapptest::pixels_where(png, kBoxX + 14, top + kBoxY + r * 24 + 3, 18, 18,
                                           [](const kelapptest::Rgb& c) { return c.r > 60 && c.r < 180; }),
                  10)
            << "button of row " << r << " " << png;
        EXPECT_GT(kelapptest::dark_pixels(png, kBoxX + 12 + 29, top + kBoxY + r * 24 + 5, 40, 14), 5) << "text of row " << r;
    }
    run({"xdotool", "mousemove", at(g.x + kBoxX + 24), at(g.y + top + kBoxY + 24 + 12), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 2; }, 5000)) << slurp(rows) << slurp(kel.log);
    EXPECT_EQ(printed(rows), (std::vector<std::string>{"bravo", "1"}));
}

// Letters typed over the clicked list select by the rows' text: the row that begins with
// them, else the later of the two rows whose first letters the typed one falls between,
// else the first row; letters typed within a second of each other are one search.
TEST(ChooserX, TypedLettersSelectTheRowTheyBegin) {
    KEL_NEEDS_DISPLAY("ChooserX.TypedLettersSelectTheRowTheyBegin");
    kelapptest::WindowedRun kel("chooser-typed");
    std::string file = kel.dir + "/typed.kelpat", rows = kel.dir + "/rows.txt";
    const char* text = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,500,400],"boxes":[
{"box":{"kelclass":"chooser","id":"obj-1","patching_rect":[40,40,100,100],
 "items":["alpha",",","bravo",",","charlie",",","foxtrot"]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,280,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
    std::string wid = kelapptest::open_patcher_file(kel, file, text, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    const int top = kTop - g.y;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"xdotool", "mousemove", at(g.x + kBoxX + 40), at(g.y + top + kBoxY + 12), "sleep", "0.3", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return printed(rows).size() >= 1; }, 5000)) << slurp(rows) << slurp(kel.log);
    // Each search a second and more after the one before: c, b, e (between c and f), 0
    // (before every first letter), then "cf" at once: charlie again, not foxtrot.
    struct Typed {
        const char* keys;
        size_t printedAfter;
    } typed[] = {{"c", 2}, {"b", 3}, {"e", 4}, {"0", 5}, {"cf", 6}};
    for (const Typed& t : typed) {
        run({"xdotool", "sleep", "1.3", "type", "--delay", "80", t.keys});
        EXPECT_TRUE(wait_for([&] { return printed(rows).size() >= t.printedAfter; }, 4000)) << t.keys << "\n" << slurp(rows);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(printed(rows), (std::vector<std::string>{"0", "2", "1", "3", "0", "2"})) << slurp(rows);
    // Charlie shows selected (blue), the other rows not.
    std::string png = shot(kel, wid, "typed-select");
    kelapptest::keep_shot(png, "chooser-typed-select.png");
    for (int r = 0; r < 4; ++r) {
        kelapptest::Rgb c = kelapptest::mean_rgb(png, kBoxX + 90, top + kBoxY + r * 24 + 12, 2, 2);
        EXPECT_EQ(c.b > c.r + 40, r == 2) << "row " << r << " " << png;
    }
}
