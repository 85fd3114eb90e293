// A long text typed into a new object box near the canvas's right edge, as a person types
// it in kel's window: the box widens with the text only until it stands 5 short of the
// visible right edge, the text wraps there and its second line starts at the left, as it
// is drawn once typed; Return keeps that width, and ctrl+S saves it.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80, kWidth = 420;
const char* kPatcher = R"({"patcher":{"rect":[60,80,420,300],"locked":0,"toolbarvisible":0,"boxes":[
{"box":{"kelclass":"newobj","text":"print x","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";

} // namespace

TEST(TypedWidthX, ALongTextWrapsAtTheVisibleRightEdgeWhileItIsTyped) {
    KEL_NEEDS_DISPLAY("TypedWidthX.ALongTextWrapsAtTheVisibleRightEdgeWhileItIsTyped");
    kelapptest::WindowedRun kel("typedwidth");
    std::string file = kel.dir + "/typed.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // A new object box at canvas (100, 150), where the pointer is.
    const int bx = 100, by = 150;
    run({"xdotool", "mousemove", std::to_string(kLeft + bx), std::to_string(kTop + by), "sleep", "0.2", "click", "1",
         "sleep", "0.3", "key", "n", "sleep", "0.4"});
    const std::string text = "append one two three four five six seven eight nine ten eleven";
    run({"xdotool", "type", "--delay", "40", text});
    std::string shot = kel.dir + "/typing.png";
    // A band across the middle of a second line (the first runs from 3 to about 18 points
    // below the box's top): the box's dark fill there, and its light letters at the line's
    // left; and the canvas's own light grey in the last points before the visible right edge.
    const int line2 = kTop + by + 24;
    auto secondLine = [&] { return kelapptest::dark_pixels(shot, kLeft + bx + 4, line2, 200, 8); };
    auto secondLineLetters = [&] {
        return kelapptest::pixels_where(shot, kLeft + bx + 4, line2, 56, 8,
                                        [](const kelapptest::Rgb& c) { return c.r > 150 && c.g > 150; });
    };
    auto darkAtRightEdge = [&] { return kelapptest::dark_pixels(shot, kLeft + kWidth - 4, kTop + by, 3, 22); };
    wait_for([&] {
        run({"import", "-window", "root", shot});
        return secondLine() > 1000 && secondLineLetters() > 8;
    }, 6000);
    kelapptest::keep_shot(shot, "typedwidth-typing.png");
    EXPECT_GT(secondLine(), 1000) << "the box grew no second line while typed: " << shot;
    EXPECT_GT(secondLineLetters(), 8) << "the second line does not start at the box's left: " << shot;
    EXPECT_EQ(darkAtRightEdge(), 0) << "the box passed the visible right edge while typed: " << shot;
    // Return enters it wrapped within that width: its right edge no further than 5 short of
    // the canvas's visible right edge, and short of it by less than a word (the box fits its
    // widest line), two lines or more tall.
    run({"xdotool", "key", "Return"});
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        kelapptest::keys_in(wid, "ctrl+s");
        saved = kelapptest::saved_patcher(file, 2000);
        return saved.find(text) != std::string::npos;
    }, 10000)) << saved;
    std::smatch m;
    const std::regex rect("\"text\"\\s*:\\s*\"" + text + "\"[^}]*\"patching_rect\"\\s*:\\s*\\[\\s*([0-9.]+)\\s*,\\s*([0-9.]+)\\s*,\\s*([0-9.]+)\\s*,\\s*([0-9.]+)");
    std::string boxText = saved;
    ASSERT_TRUE(std::regex_search(boxText, m, rect)) << saved;
    const double right = std::stod(m[1]) + std::stod(m[3]);
    EXPECT_LE(right, kWidth - 5 + 0.5) << saved;
    EXPECT_GT(right, kWidth - 5 - 60) << saved;
    EXPECT_GT(std::stod(m[4]), 30) << saved;
}
