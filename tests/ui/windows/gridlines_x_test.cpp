// A patcher that shows its grid as lines, opened in kel's own window and unlocked as a
// person does: every line of a grid of 7.4-unit cells lies on its exact cell, past the
// end of the first tile of whole cells (511 pixels wide, 0.4 wider than its 69 cells).
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using kelapptest::slurp;
using xdisplay::run;

TEST(GridLinesX, AnUnlockedCanvasDrawsItsGridLinesOnTheExactCells) {
    KEL_NEEDS_DISPLAY("GridLinesX.AnUnlockedCanvasDrawsItsGridLinesOnTheExactCells");
    kelapptest::WindowedRun kel("grid-lines");
    std::string file = kel.dir + "/lines.kelpat";
    std::ofstream(file) << R"({"patcher":{"toolbarvisible":0,"rect":[100,80,760,260],"gridsize":[7.4,7.4],"gridonopen":2,)"
                        << R"("boxes":[{"box":{"kelclass":"newobj","text":"print near","id":"obj-1","patching_rect":[30,30,80,22]}}],)"
                        << R"("lines":[]}})";
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, 100, 80, 30, 30, 80, 22, 400, 150, top);
    ASSERT_FALSE(wid.empty()) << "the canvas did not paint or unlock: " << slurp(kel.log);
    std::string png = kel.dir + "/lines.png";
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "grid-lines.png");
    // A row half way between two horizontal lines, below the box: its marks are the vertical lines.
    const double cell = (double)(float)7.4;
    const int row = top + (int)std::lround(cell * 12.5);
    std::vector<int> reds;
    kelapptest::pixels_where(png, 0, row, 740, 1, [&](const kelapptest::Rgb& c) {
        reds.push_back(c.r);
        return false;
    });
    ASSERT_EQ(reds.size(), 740u) << "the row was not read";
    // The editing background is the row's commonest colour; a line is darker.
    std::vector<int> count(256);
    for (int r : reds) count[(size_t)std::clamp(r, 0, 255)]++;
    const int bg = (int)(std::max_element(count.begin(), count.end()) - count.begin());
    std::vector<int> marks;
    for (int x = 0; x < (int)reds.size(); x++)
        if (reds[(size_t)x] < bg - 10 && reds[(size_t)x] > bg - 80) marks.push_back(x);
    EXPECT_GE(marks.size(), 95u) << "grid lines missing";
    EXPECT_LE(marks.size(), 101u) << "more marks than grid lines";
    int beyondTile = 0;
    for (int m : marks) {
        double n = std::round(m / cell);
        EXPECT_LE(std::abs(m - n * cell), 1.0) << "a grid line at " << m << " is off its cell " << n;
        beyondTile += m > 511;
    }
    EXPECT_GE(beyondTile, 25) << "the row does not reach past the first tile";
}
