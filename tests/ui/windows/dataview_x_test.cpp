// A table view in kel's own window, driven with xdotool as a person would: a patcher file
// holding a cell grid box shows its ten columns and the cells' texts; a click on a cell
// greys it while the other cells keep their stripes; dragging the header divider after
// the first column widens it, but not past its maximum width; the wheel scrolls the rows.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kelapptest::mean_rgb;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;            // the canvas on the screen
constexpr int kBoxX = kLeft + 20, kBoxY = kTop + 20;  // the grid box's corner
constexpr int kHeader = 22, kRow = 18, kColumn = 50;

const char* kGridPatcher = R"({"patcher":{"rect":[100,80,700,360],"locked":1,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"fcb","id":"obj-1","patching_rect":[20,20,540,150]}}],"lines":[]}})";

std::string num(int v) { return std::to_string(v); }

// Screen centre of a cell, rows and columns from 0 as the box numbers them.
int cellX(int column) { return kBoxX + column * kColumn + kColumn / 2; }
int cellY(int row) { return kBoxY + kHeader + row * kRow + kRow / 2; }

int grey(const std::string& png, int x, int y) { return mean_rgb(png, x, y, 1, 1).g; }

// Pixels of the rectangle lighter than the level (0-255): the cell texts are drawn lighter
// than the cells.
int lighter_pixels(const std::string& png, int x, int y, int w, int h, int level) {
    return std::atoi(output_of("convert '" + png + "' -crop " + num(w) + "x" + num(h) + "+" + num(x) + "+" + num(y) +
                               " +repage -colorspace Gray -threshold " + num(level * 100 / 255) +
                               "% -format '%[fx:int(mean*w*h+0.5)]' info: 2>/dev/null")
                         .c_str());
}

std::string shot(const kelapptest::WindowedRun& kel, const std::string& name) {
    std::string png = kel.dir + "/" + name + ".png";
    run({"import", "-window", "root", png});
    return png;
}

} // namespace

TEST(DataViewX, AGridBoxShowsClicksScrollsAndResizesColumns) {
    KEL_NEEDS_DISPLAY("DataViewX.AGridBoxShowsClicksScrollsAndResizesColumns");
    kelapptest::WindowedRun kel("dataview-grid");
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/grid.kelpat", kGridPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string png;
    // Ten columns "c 0" … "c 9" in the header: dark header text over each column.
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "shown");
        return kelapptest::dark_pixels(png, kBoxX + 9 * kColumn + 2, kBoxY + 4, 30, 14) > 5;
    }, 8000)) << png;
    for (int c = 0; c < 10; ++c)
        EXPECT_GT(kelapptest::dark_pixels(png, kBoxX + c * kColumn + 2, kBoxY + 4, 30, 14), 5) << "c " << c;
    // Row 3 is an even row (grey 0.8, 204), with "32.00" in column 4 drawn over it.
    EXPECT_NEAR(grey(png, kBoxX + 4 * kColumn + 46, cellY(3)), 204, 3);
    EXPECT_GT(lighter_pixels(png, kBoxX + 4 * kColumn + 4, cellY(3) - 5, 36, 10, 214), 8);
    EXPECT_EQ(lighter_pixels(png, kBoxX + 4 * kColumn + 42, cellY(3) - 5, 6, 10, 214), 0);

    // A real click on that cell: grey 0.67 (171); its neighbours keep their stripes.
    run({"xdotool", "mousemove", num(cellX(4)), num(cellY(3)), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "clicked");
        return std::abs(grey(png, kBoxX + 4 * kColumn + 46, cellY(3)) - 171) <= 3;
    }, 5000)) << png;
    EXPECT_NEAR(grey(png, kBoxX + 2 * kColumn + 46, cellY(3)), 204, 3);
    EXPECT_NEAR(grey(png, kBoxX + 4 * kColumn + 46, cellY(2)), 255, 3);
    EXPECT_GT(lighter_pixels(png, kBoxX + 4 * kColumn + 4, cellY(3) - 5, 36, 10, 190), 8);

    // The divider after "c 0" dragged 120 to the right: the column stops at its maximum of
    // 100, so column 1 starts at 100 (row 0: column 0 white, odd columns 0.9 red).
    const int divider = kBoxX + kColumn - 1, headerY = kBoxY + kHeader / 2;
    run({"xdotool", "mousemove", num(divider), num(headerY), "sleep", "0.2", "mousedown", "1", "sleep", "0.1"});
    for (int dx = 10; dx <= 120; dx += 10)
        run({"xdotool", "mousemove", num(divider + dx), num(headerY), "sleep", "0.03"});
    run({"xdotool", "mouseup", "1"});
    const int rowY = kBoxY + kHeader + kRow / 2;
    ASSERT_TRUE(wait_for([&] {
        png = shot(kel, "resized");
        return mean_rgb(png, kBoxX + 70, rowY, 1, 1).r > 250;
    }, 5000)) << png;
    EXPECT_NEAR(mean_rgb(png, kBoxX + 105, rowY, 1, 1).r, 230, 3);   // column 1 from 100
    EXPECT_NEAR(mean_rgb(png, kBoxX + 95, rowY, 1, 1).r, 255, 3);    // still column 0
    EXPECT_NEAR(mean_rgb(png, kBoxX + 155, rowY, 1, 1).r, 255, 3);   // column 2 from 150

    // The wheel over the rows scrolls them: the grey cell moves up.
    run({"xdotool", "mousemove", num(cellX(5)), num(cellY(5)), "sleep", "0.2"});
    auto greyRow = [&](const std::string& p) {
        // Column 4 now starts at 250.
        for (int r = 0; r < 7; ++r)
            if (std::abs(grey(p, kBoxX + 5 * kColumn + 46, cellY(r)) - 171) <= 3) return r;
        return 99;
    };
    // A busy window may miss a step: the person turns the wheel again until the rows move.
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "click", "5", "sleep", "0.3"});
        png = shot(kel, "scrolled");
        return greyRow(png) < 3;
    }, 8000)) << png;
}
