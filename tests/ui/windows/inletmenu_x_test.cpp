// A box's inlet menu as a person uses it in kel's own window: a right press on an inlet
// of a box in an unlocked patcher lists the object's messages and attributes (the inlet's
// bubble no longer covering them); choosing an attribute puts a connected attribute
// control above the box, which the saved file holds and one undo takes away.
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

constexpr int kLeft = 100, kTop = 80;
// The box's canvas rectangle.
constexpr int kBoxX = 30, kBoxY = 130, kBoxW = 90, kBoxH = 22;

const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,600,400],"boxes":[
{"box":{"kelclass":"newobj","text":"print hello","id":"obj-1","patching_rect":[30,130,90,22]}}],"lines":[]}})";

std::string at(int v) { return std::to_string(v); }

bool dark(const kelapptest::Rgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; }

} // namespace

TEST(InletMenuX, AnAttributeChosenOnAnInletMakesAConnectedControl) {
    KEL_NEEDS_DISPLAY("InletMenuX.AnAttributeChosenOnAnInletMakesAConnectedControl");
    kelapptest::WindowedRun kel("inletmenu");
    const std::string file = kelapptest::write_file("inletmenu/inlets.kelpat", kPatcher);
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, kBoxX, kBoxY, kBoxW, kBoxH, 300, 250, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/inlet.png";
    // Resting on the inlet shows its bubble to the right of the pointer, above the box.
    const int inX = kLeft + kBoxX + 4, inY = kTop + kBoxY + 1;
    auto bubbleDark = [&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 160, kTop + 85, 65, 37, dark);
    };
    run({"xdotool", "mousemove", at(inX), at(inY)});
    ASSERT_TRUE(wait_for([&] { return bubbleDark() > 200; })) << "the inlet's bubble " << png;

    // A right press there opens the menu over the box's top edge; the button is held and let
    // go over the chosen row. (A quick click's release can come after the menu's quarter
    // second of grace on a slow first draw, and is then a choice of the row under the
    // pointer, "time": so a person's slow click goes too, and no test can time it.)
    run({"xdotool", "mousedown", "3"});
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, kLeft + 125, kTop + 60, 15, 60, dark) > 600;
    })) << "the inlet menu " << png << slurp(kel.log);
    // The bubble goes as the menu comes, in a later frame of a loaded machine.
    EXPECT_TRUE(wait_for([&] { return bubbleDark() < 20; })) << "the bubble is gone while the menu is open " << png;
    kelapptest::keep_shot(png, "inletmenu-open.png");
    // Its rows end with the attributes "deltatime", "floatprecision", "popup", "time": the
    // menu's lower edge found in the strip right of the box, the row above the last chosen;
    // read from two pictures that agree, so a menu still growing is not read.
    auto menuBottom = [&] {
        run({"import", "-window", "root", png});
        for (int y = kTop + kBoxY + 40; y > kTop + 60; --y)
            if (kelapptest::pixels_where(png, kLeft + 125, y, 15, 1, dark) > 10) return y;
        return 0;
    };
    int bottom = 0;
    ASSERT_TRUE(wait_for([&] {
        const int seen = menuBottom();
        const bool same = seen > 0 && seen == bottom;
        bottom = seen;
        return same;
    })) << png;
    run({"xdotool", "mousemove", at(kLeft + 60), at(bottom - 24), "sleep", "0.3", "mouseup", "3"});

    const std::string control = R"("kelclass":"attrui"[^}]*"attr":"popup")";
    std::string saved = kelapptest::saved_matching(wid, file, control);
    ASSERT_TRUE(std::regex_search(saved, std::regex(control))) << saved << slurp(kel.log);
    EXPECT_NE(saved.find(R"("source":["obj-2",0],"destination":["obj-1",0])"), std::string::npos)
        << "its cord into the inlet " << saved;
    EXPECT_NE(saved.find(R"("patching_rect":[30.0,100.0,)"), std::string::npos) << "30 above the box " << saved;
    // The control stands on the canvas above the box.
    const std::string made = kel.dir + "/made.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", made});
        return kelapptest::pixels_where(made, kLeft + kBoxX + 2, kTop + kBoxY - 28, 140, 18, dark) > 800;
    })) << made;
    kelapptest::keep_picture(made, "inletmenu-control");

    // One undo takes the control and its cord away.
    kelapptest::keys_in(wid, "ctrl+z");
    ASSERT_TRUE(wait_for([&] {
        saved = kelapptest::saved_matching(wid, file, "\"boxes\"");
        return saved.find("attrui") == std::string::npos && saved.find("\"patchline\"") == std::string::npos;
    })) << saved;
}
