// The button, toggle, number and flonum boxes in kel's window, used as a person would with
// xdotool in a locked patcher file: a click on the button prints bang, two clicks on the
// toggle print 1 then 0, a drag up on the number box prints rising values, digits typed
// into it and Return print the number, a number too large for it is refused with a console
// line and kel goes on. The screenshot shows each box drawn, inlet and outlet boxes too,
// and ctrl+S writes them back.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,480,300],"boxes":[
{"box":{"kelclass":"button","id":"obj-1","patching_rect":[40,40,24,24]}},
{"box":{"kelclass":"toggle","id":"obj-2","patching_rect":[100,40,24,24]}},
{"box":{"kelclass":"number","id":"obj-3","patching_rect":[160,40,60,22],"max":1000}},
{"box":{"kelclass":"flonum","id":"obj-4","patching_rect":[240,40,60,22]}},
{"box":{"kelclass":"inlet","id":"obj-9","patching_rect":[330,40,30,30],"comment":"in"}},
{"box":{"kelclass":"outlet","id":"obj-10","patching_rect":[380,40,30,30]}},
{"box":{"kelclass":"newobj","text":"print b","id":"obj-5","patching_rect":[40,160,60,22]}},
{"box":{"kelclass":"newobj","text":"print t","id":"obj-6","patching_rect":[100,200,60,22]}},
{"box":{"kelclass":"newobj","text":"print n","id":"obj-7","patching_rect":[160,160,60,22]}},
{"box":{"kelclass":"newobj","text":"print f","id":"obj-8","patching_rect":[240,200,60,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-8",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

std::string at(int v) { return std::to_string(v); }

using xdisplay::xdo;
void click(int x, int y) { xdo({"mousemove", at(kLeft + x), at(kTop + y), "sleep", "0.2", "click", "1", "sleep", "0.2"}); }

// What the print named so printed, in order.
std::vector<std::string> printed(const std::string& rows, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && r[1] == name) out.push_back(r[2]);
    return out;
}

} // namespace

TEST(CtlBoxesX, ClickedDraggedAndTypedBoxesPrintWhatTheySend) {
    KEL_NEEDS_DISPLAY("CtlBoxesX.ClickedDraggedAndTypedBoxesPrintWhatTheySend");
    kelapptest::WindowedRun kel("ctlboxes");
    std::string file = kel.dir + "/controls.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/controls.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("controls");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    // Every box is drawn: dark faces on the light locked canvas, the inlet and outlet too.
    struct Face {
        const char* what;
        int x, y, w, h;
    } faces[] = {{"button", 40, 40, 24, 24}, {"toggle", 100, 40, 24, 24}, {"number", 160, 40, 60, 22},
                 {"flonum", 240, 40, 60, 22}, {"inlet", 330, 40, 30, 30}, {"outlet", 380, 40, 30, 30}};
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        for (const Face& f : faces)
            if (kelapptest::mean_grey(png, f.x + 2, top + f.y + 2, f.w - 4, f.h - 4) > 0.5) return false;
        return true;
    }, 10000)) << png << slurp(kel.log);
    EXPECT_GT(kelapptest::mean_grey(png, 200, top + 120, 40, 20), 0.8) << "the canvas between them is light";
    // The light digits of the number boxes: "0" and "0." now, more once typed into.
    const double number_before = kelapptest::mean_grey(png, 172, top + 42, 46, 18);
    const double flonum_before = kelapptest::mean_grey(png, 252, top + 42, 46, 18);
    // The button's ring and the number boxes' digits stand out from their faces.
    EXPECT_GT(kelapptest::dark_pixels(png, 40, top + 40, 24, 24), 0);
    fs::copy_file(png, kel.dir + "/../ctlboxes-drawn.png", fs::copy_options::overwrite_existing);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The button.
    click(52, 52);
    ASSERT_TRUE(wait_for([&] { return printed(rows, "b") == std::vector<std::string>{"bang"}; }, 5000)) << slurp(rows);

    // The toggle, twice; its cross shows while it is on.
    click(112, 52);
    ASSERT_TRUE(wait_for([&] { return printed(rows, "t") == std::vector<std::string>{"1"}; }, 5000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        kelapptest::Rgb c = kelapptest::mean_rgb(png, 104, top + 44, 16, 16);
        return c.r > 0 && c.g > c.b + 20;
    }, 5000)) << "the cross in the selection colour " << png;
    fs::copy_file(png, kel.dir + "/../ctlboxes-toggled.png", fs::copy_options::overwrite_existing);
    click(112, 52);
    ASSERT_TRUE(wait_for([&] { return printed(rows, "t") == (std::vector<std::string>{"1", "0"}); }, 5000)) << slurp(rows);

    // The number box: pressed, dragged up 10 pixels in small steps, let go.
    xdo({"mousemove", at(kLeft + 190), at(kTop + 51), "sleep", "0.2", "mousedown", "1"});
    for (int k = 0; k < 5; k++) xdo({"mousemove_relative", "--", "0", "-2", "sleep", "0.05"});
    ASSERT_TRUE(wait_for([&] {
        std::vector<std::string> v = printed(rows, "n");
        return !v.empty() && v.back() == "10";
    }, 5000)) << slurp(rows);
    xdo({"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    std::vector<std::string> dragged = printed(rows, "n");
    ASSERT_GE(dragged.size(), 2u) << slurp(rows);
    for (size_t i = 1; i < dragged.size(); i++) EXPECT_LT(std::stol(dragged[i - 1]), std::stol(dragged[i])) << slurp(rows);

    // Digits typed into it, then Return; the press gave it the keys.
    xdo({"type", "--delay", "80", "42"});
    xdo({"key", "Return", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] { return printed(rows, "n").back() == "42"; }, 5000)) << slurp(rows);
    // Too large for it: a console line, the box keeps 42, kel goes on.
    xdo({"type", "--delay", "40", "99999999999999999999999"});
    xdo({"key", "Return", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] { return kelapptest::console_holds(rows, "is out of range"); }, 5000)) << slurp(rows);
    EXPECT_EQ(printed(rows, "n").back(), "42");
    EXPECT_EQ(kel.wait_exit(0), -1) << "kel ended";

    // The flonum takes a fraction typed into it.
    click(270, 51);
    xdo({"type", "--delay", "80", "0.5"});
    xdo({"key", "Return", "sleep", "0.2"});
    ASSERT_TRUE(wait_for([&] { return printed(rows, "f") == std::vector<std::string>{"0.500000"}; }, 5000)) << slurp(rows);
    // "42" and "0.5" show, wider than the "0" and "0." the boxes started with.
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::mean_grey(png, 172, top + 42, 46, 18) > number_before + 0.01 &&
               kelapptest::mean_grey(png, 252, top + 42, 46, 18) > flonum_before + 0.01;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../ctlboxes-typed.png", fs::copy_options::overwrite_existing);

    // ctrl+S writes the boxes back as Kel writes files, with what they hold.
    std::string saved = kelapptest::saved_matching(wid, file, R"("kelclass":"flonum")");
    for (const char* key : {R"("kelclass":"button")", R"("kelclass":"toggle")", R"("kelclass":"number")", R"("max":1000)",
                            R"("kelclass":"inlet")", R"("comment":"in")", R"("kelclass":"outlet")"})
        EXPECT_NE(saved.find(key), std::string::npos) << key << "\n" << saved;
}
