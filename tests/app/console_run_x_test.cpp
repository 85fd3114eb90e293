// A windowed run of kel on a virtual display: the "Kel Console" window opens at start-up
// with the rows that the patchers post, an error row in the error colours, as the
// screenshot shows and as the window's viewer model reports (KEL_TEST_CONSOLE_ROWS).
#include "run_kel.h"
#include "windowed_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kelapptest::output_of;
using kelapptest::wait_for;

std::vector<std::vector<std::string>> read_rows(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(f, line);) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string c; std::getline(s, c, '\t');) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

// "srgb(r,g,b)" of one pixel of a screenshot.
std::vector<int> pixel(const std::string& png, int x, int y) {
    std::string p = output_of("convert '" + png + "' -format '%[pixel:p{" + std::to_string(x) + "," +
                                   std::to_string(y) + "}]' info: 2>/dev/null");
    std::vector<int> v;
    int r, g, b;
    if (std::sscanf(p.c_str(), "srgb(%d,%d,%d", &r, &g, &b) == 3) v = {r, g, b};
    return v;
}

TEST(ConsoleRunX, TheConsoleWindowOpensAtStartUpWithTheRows) {
    KEL_NEEDS_DISPLAY("ConsoleRunX.TheConsoleWindowOpensAtStartUpWithTheRows");
    kelapptest::WindowedRun kel("console-run");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/console.png";
    std::string bad = kelapptest::write_patcher("console-bad.kelpat", {"nosuchthing"});
    std::string hello = std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/examples/hello.kelpat";
    kel.start({hello, bad}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("Kel Console", 20000);
    ASSERT_FALSE(wid.empty()) << "no window titled Kel Console";
    // The viewer's model: the print rows of hello, then the error of the unknown object.
    std::vector<std::vector<std::string>> got;
    ASSERT_TRUE(wait_for([&] {
        got = read_rows(rows);
        return got.size() >= 3;
    }, 10000));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (std::vector<std::string>{"0", "print", "35", "1"}));
    EXPECT_EQ(got[1], (std::vector<std::string>{"0", "print", "7", "1"}));
    EXPECT_EQ(got[2][0], "1");
    EXPECT_NE(got[2][2].find("nosuchthing"), std::string::npos);

    // The screenshot: row backgrounds by kind (18-pixel rows of the 12-point font).
    std::vector<int> post, error;
    ASSERT_TRUE(wait_for([&] {
        xdisplay::run({"import", "-window", wid, png});
        post = pixel(png, 400, 9);
        error = pixel(png, 400, 2 * 18 + 9);
        return !post.empty() && post != std::vector<int>{0, 0, 0} && !error.empty();
    }, 5000));
    EXPECT_EQ(post, (std::vector<int>{51, 51, 54}));
    EXPECT_EQ(error, (std::vector<int>{84, 41, 41}));
    // Error text colour somewhere in the error row, none in the print rows.
    std::string reds_error = output_of("convert '" + png + "' -crop 400x18+0+36 -fill white -fuzz 12% -opaque 'srgb(255,158,153)' -format '%[fx:mean]' info:");
    std::string reds_post = output_of("convert '" + png + "' -crop 400x18+0+0 -fill white -fuzz 12% -opaque 'srgb(255,158,153)' -format '%[fx:mean]' info:");
    std::string plain_error = output_of("convert '" + png + "' -crop 400x18+0+36 -format '%[fx:mean]' info:");
    std::string plain_post = output_of("convert '" + png + "' -crop 400x18+0+0 -format '%[fx:mean]' info:");
    EXPECT_GT(std::stod(reds_error), std::stod(plain_error)) << "no error-coloured text in the error row";
    EXPECT_DOUBLE_EQ(std::stod(reds_post), std::stod(plain_post)) << "error-coloured text in a print row";
}

} // namespace
