// A patcher file holding an "inspector" box with made-up "inspectees" numbers, opened in
// kel as a person opens a file: the box is refused with a console error and shown as a
// placeholder, kel keeps running, and saving keeps the box's text as it was.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;

const char* kPatcher = R"({"patcher":{"rect":[100,80,600,400],"boxes":[
{"box":{"kelclass":"newobj","text":"print hello","id":"obj-1","patching_rect":[20,20,90,22]}},
{"box":{"kelclass":"inspector","id":"obj-2","inspectees":[123456789,987654321],"patching_rect":[20,80,200,120]}}],"lines":[]}})";

} // namespace

TEST(InspectorFileX, MadeUpInspecteesAreRefusedWithAConsoleErrorAndNothingIsLost) {
    KEL_NEEDS_DISPLAY("InspectorFileX.MadeUpInspecteesAreRefusedWithAConsoleErrorAndNothingIsLost");
    kelapptest::WindowedRun kel("inspectorfile");
    const std::string file = kel.dir + "/made-up.kelpat";
    const std::string rows = kel.dir + "/console.tsv";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "inspectees are given by the inspector controller only"); }))
        << slurp(rows) << slurp(kel.log);

    // The refused box is drawn as a striped placeholder where the file put it.
    const std::string png = kel.dir + "/refused.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 25, kTop + 85, 190, 110, [](const kelapptest::Rgb& c) {
                   return c.r > c.g + 40 && c.r > c.b + 40;
               }) > 500;
    })) << png;
    EXPECT_EQ(kel.wait_exit(300), -1) << "kel still runs" << slurp(kel.log);

    std::string saved = kelapptest::saved_matching(wid, file, "\"inspectees\":[123456789,987654321]");
    EXPECT_NE(saved.find("\"inspectees\":[123456789,987654321]"), std::string::npos) << saved;
}
