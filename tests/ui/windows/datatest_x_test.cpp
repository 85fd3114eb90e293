// The table and tree test boxes in kel's window, used as a person would with xdotool in a
// locked patcher file: the table shows its sections, headers and painted column; a click on
// a check box, a slider drag, a header click, a text edit and an edit opened by the box's
// "editcell" message reach the box's client, which posts them; a click on a tree item
// reaches the tree box's callbacks.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;
using xdisplay::xdo;

namespace {

// The canvas starts at screen point (100, 80); the table box at (20, 20) of it.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"locked":1,"rect":[100,80,640,520],"boxes":[
{"box":{"kelclass":"jdatatest","id":"obj-1","patching_rect":[20,20,320,240]}},
{"box":{"kelclass":"jdatatreetest","id":"obj-2","patching_rect":[20,290,240,200]}},
{"box":{"kelclass":"message","text":"editcell five 2","id":"obj-3","patching_rect":[300,290,110,22]}}],
"lines":[{"patchline":{"source":["obj-3",0],"destination":["obj-1",0]}}]}})";
constexpr int kLeft = 100, kTop = 80, kBoxX = 20, kBoxY = 20;

[[maybe_unused]] std::string at(int v) { return std::to_string(v); }

} // namespace

// Screen points of the table, a box of the class's default size (320 by 240): its columns
// keep a new column's width of 50 from x 120, so all five show; its header is 40 high from
// y 100, then rows of 18: the first section's header, rows 1 and 2, the second's, rows 3 and 4.
constexpr int kX0 = kLeft + kBoxX, kY0 = kTop + kBoxY;
int column(int n) { return kX0 + (n - 1) * 50; }
int slotY(int i) { return kY0 + 40 + 18 * i + 9; }
int rowY(int r) { return slotY(r + (r > 2 ? 1 : 0)); }

void click(int x, int y, int count = 1) {
    xdo({"mousemove", at(x), at(y), "sleep", "0.2", "click", "--repeat", at(count), "--delay", "90", "1", "sleep", "0.3"});
}
bool logged(const std::string& rows, const std::string& text) { return kelapptest::console_rows_with(rows, text) > 0; }
// A row that begins with the text (the rest: positions the test does not know).
bool logged_start(const std::string& rows, const std::string& text) {
    for (const auto& r : kelapptest::console_rows(rows))
        for (const std::string& cell : r)
            if (cell.rfind(text, 0) == 0) return true;
    return false;
}

// A cell's picture, compared by its pixels.
std::string crop(const std::string& png, int x, int y, int w, int h, const std::string& out) {
    run({"convert", png, "-crop", at(w) + "x" + at(h) + "+" + at(x) + "+" + at(y), "+repage", out});
    return out;
}
bool same_picture(const std::string& a, const std::string& b) {
    return kelapptest::output_of("compare -metric AE '" + a + "' '" + b + "' null: 2>&1") == "0";
}

TEST(DataTestX, TheTableAndTreeTestBoxesAnswerAPerson) {
    KEL_NEEDS_DISPLAY("DataTestX.TheTableAndTreeTestBoxesAnswerAPerson");
    kelapptest::WindowedRun kel("datatest");
    std::string file = kel.dir + "/datatest.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/datatest.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("datatest");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // Drawn: the painted third column's grey box with its black cross.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::dark_pixels(png, column(3) + 20, rowY(1) - 1, 10, 3) > 0;
    }, 10000)) << slurp(kel.log);
    kelapptest::keep_shot(png, "datatest-drawn.png");
    const double grey = kelapptest::mean_grey(png, column(3) + 8, rowY(1) - 1, 4, 2);  // between the lines
    EXPECT_GT(grey, 0.7) << png;
    EXPECT_LT(grey, 0.9) << png;
    // The headers: both sections' (light text on their dark bar) and the column labels.
    EXPECT_GT(kelapptest::mean_grey(png, kX0 + 25, slotY(0) - 6, 60, 12), kelapptest::mean_grey(png, kX0 + 200, slotY(0) - 6, 60, 12) + 0.05);
    EXPECT_GT(kelapptest::mean_grey(png, kX0 + 25, slotY(3) - 6, 60, 12), kelapptest::mean_grey(png, kX0 + 200, slotY(3) - 6, 60, 12) + 0.05);
    EXPECT_GT(kelapptest::dark_pixels(png, column(4) + 2, kY0 + 10, 46, 20), 20) << "checked?";
    EXPECT_GT(kelapptest::dark_pixels(png, column(1) + 2, kY0 + 10, 46, 20), 10) << "one";

    // Row 1's check box in "five" stores its value through the column's value message.
    click(column(5) + 20, rowY(1));
    ASSERT_TRUE(wait_for([&] { return logged(rows, "row one value5"); }, 5000)) << slurp(rows);
    // Row 3's slider, dragged along its track.
    xdo({"mousemove", at(column(5) + 25), at(rowY(3)), "sleep", "0.2", "mousedown", "1"});
    for (int k = 0; k < 3; k++) xdo({"mousemove_relative", "--", "4", "0", "sleep", "0.05"});
    xdo({"mouseup", "1", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] { return logged(rows, "row three value5"); }, 5000)) << slurp(rows);

    // The tree box: a click on its root item reaches the click and select callbacks.
    // A press on the tree does not always reach it at once on the virtual display: a
    // person presses again when nothing happens.
    bool heard = false;
    for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
        click(kLeft + kBoxX + 45, kTop + 290 + 10);
        heard = wait_for([&] { return logged_start(rows, "jdatatreetest: click callback for datatest ("); }, 2000);
    }
    ASSERT_TRUE(heard) << slurp(rows);
    EXPECT_TRUE(logged(rows, "jdatatreetest: select callback for datatest (1)")) << slurp(rows);
    // The "two" header: a click reverses its numbers' order (4 above 2), a second puts it
    // back. The selection goes first so that only the texts change.
    click(kX0 + 200, slotY(8));
    auto firstCell = [&](const std::string& name) {
        run({"import", "-window", "root", png});
        return crop(png, column(2) + 2, rowY(1) - 7, 40, 14, kel.dir + "/" + name);
    };
    // The cell as it settles once the selection has moved (a loaded display repaints late).
    std::string before;
    ASSERT_TRUE(wait_for([&] {
        before = firstCell("two-before.png");
        xdo({"sleep", "0.5"});
        return same_picture(firstCell("two-settled.png"), before);
    }, 8000)) << png;
    // As with the tree, a press on a loaded display can be lost: clicked again when the
    // order has not changed after a while.
    auto click_header_until = [&](auto done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(column(2) + 25, kY0 + 20);
            if (wait_for(done, 4000)) return true;
        }
        return false;
    };
    ASSERT_TRUE(click_header_until([&] { return !same_picture(firstCell("two-reversed.png"), before); })) << png;
    kelapptest::keep_shot(png, "datatest-reversed.png");
    xdo({"sleep", "0.6"});
    ASSERT_TRUE(click_header_until([&] { return same_picture(firstCell("two-again.png"), before); })) << png;

    // Row 2 of "five" is a text cell whose client says yes to editing every other time it
    // is asked: a person double-clicks again when the first time does not open it.
    bool edited = false;
    for (int attempt = 0; attempt < 4 && !edited; ++attempt) {
        click(column(1) + 25, rowY(1), 1);  // away from the cell: a fresh start
        click(column(5) + 25, rowY(2), 2);
        xdo({"type", "--delay", "60", "hello"});
        xdo({"key", "Return", "sleep", "0.3"});
        edited = wait_for([&] { return logged(rows, "some other value row 2"); }, 1500);
    }
    EXPECT_TRUE(edited) << slurp(rows);

    // The message "editcell five 2" opens that cell's editor without a click on the cell; its
    // client again says yes every other time, so the person clicks the message once more.
    const int editsBefore = kelapptest::console_rows_with(rows, "some other value row 2");
    bool opened = false;
    for (int attempt = 0; attempt < 4 && !opened; ++attempt) {
        click(kLeft + 300 + 30, kTop + 290 + 11);
        xdo({"sleep", "0.6", "type", "--delay", "60", "world"});
        xdo({"key", "Return", "sleep", "0.3"});
        opened = wait_for([&] { return kelapptest::console_rows_with(rows, "some other value row 2") > editsBefore; }, 1500);
    }
    EXPECT_TRUE(opened) << slurp(rows);

    EXPECT_EQ(kel.wait_exit(0), -1) << "kel ended";
}
