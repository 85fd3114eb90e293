// The Parameters window in kel's window, used as a person would: the Window menu's
// "Parameters" opens "Parameter Objects in params" listing both parameters; choosing
// "Hidden" in a Visibility cell changes the box's setting (saved with ctrl+S), ctrl+Z in
// the patcher's window undoes it; after a drag changes a bar, the tool menu's "Set to
// Initial Value" sets the box back (printed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The patcher's canvas at screen (100, 430), below where the Parameters window opens
// (its canvas at 50, 100, 1050 by 300).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,430,640,260],"boxes":[
{"box":{"kelclass":"newobj","text":"kelparamtest","id":"obj-8","patching_rect":[400,200,20,20]}},
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[160,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"left","parameter_mmax":1.0,
 "parameter_initial_enable":1,"parameter_initial":[0.25]}}}},
{"box":{"kelclass":"kelparamtest","id":"obj-3","patching_rect":[200,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"right","parameter_mmax":1.0}}}},
{"box":{"kelclass":"newobj","text":"print left","id":"obj-2","patching_rect":[160,160,70,22]}},
{"box":{"kelclass":"newobj","text":"print right","id":"obj-4","patching_rect":[240,160,70,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})";
constexpr int kLeft = 100, kTop = 430;

// Rows the left bar printed with exactly that value.
long left_rows(const std::string& rows, double value) {
    long n = 0;
    for (const auto& r : kelapptest::console_rows(rows))
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] == "left" && i + 1 < r.size() && std::atof(r[i + 1].c_str()) == value) ++n;
            else if (r[i].rfind("left: ", 0) == 0 && std::atof(r[i].c_str() + 6) == value) ++n;
        }
    return n;
}

// Light text pixels in a rectangle of the screen picture.
int text_pixels(const std::string& png, int x, int y, int w, int h) {
    return kelapptest::pixels_where(png, x, y, w, h, [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170; });
}

void click(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1", "sleep", "0.6"});
}

} // namespace

TEST(ParamsWindowX, ListsEditsAsUndoableStepsAndSetsToTheInitialValue) {
    KEL_NEEDS_DISPLAY("ParamsWindowX.ListsEditsAsUndoableStepsAndSetsToTheInitialValue");
    kelapptest::WindowedRun kel("paramswin");
    std::string file = kel.dir + "/params.kelpat", rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.txt",
                png = kel.dir + "/params.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("params");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return left_rows(rows, 0.25) > 0; }, 8000)) << "the initial value at load " << slurp(rows);

    std::string pw;
    ASSERT_TRUE(wait_for([&] {
        if (kel.find("Parameter Objects in params").empty()) kelapptest::choose_menu_item(wid, "Window", "Parameters", menus);
        return !(pw = kel.window("Parameter Objects in params", 3000)).empty();
    }, 20000)) << slurp(menus) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(pw);
    // Rows of 18 below a header: the first row's middle 54 below the window's top; the
    // columns: the tool at 9, Name from 92, Visibility at 575 from the window's left.
    const int row1 = g.y + 54, nameX = g.x + 94, visX = g.x + 575, toolX = g.x + 9;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return text_pixels(png, nameX, row1 - 7, 40, 14) > 8 && text_pixels(png, nameX, row1 + 11, 40, 14) > 8;
    }, 8000)) << png;
    fs::copy_file(png, kel.dir + "/../paramswindow-rows.png", fs::copy_options::overwrite_existing);

    // "Hidden" chosen in the first row's Visibility menu (its third item).
    const int before = text_pixels(png, visX - 20, row1 - 7, 60, 14);
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        click(visX, row1);
        run({"xdotool", "key", "--delay", "150", "Down", "Down", "Down", "Return", "sleep", "0.5"});
        saved = kelapptest::saved_matching(wid, file, "\"parameter_invisible\":2");
        return saved.find("\"parameter_invisible\":2") != std::string::npos;
    }, 20000)) << saved;
    run({"import", "-window", "root", png});
    fs::copy_file(png, kel.dir + "/../paramswindow-hidden.png", fs::copy_options::overwrite_existing);
    EXPECT_NE(text_pixels(png, visX - 20, row1 - 7, 60, 14), before) << "the cell shows the new label";

    // ctrl+Z in the patcher's window takes the step back.
    kelapptest::keys_in(wid, "ctrl+z");
    saved = kelapptest::saved_matching(wid, file, "^(?!.*\"parameter_invisible\":2).*\"parameter_longname\":\"left\"");
    EXPECT_EQ(saved.find("\"parameter_invisible\":2"), std::string::npos) << saved;

    // A drag up the left bar takes it to 1; the tool menu's "Set to Initial Value" (its
    // second enabled item) brings back 0.25.
    const int x = kLeft + 170, y0 = kTop + 40 + 75;
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    for (int k = 1; k <= 10; k++) run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0 - 10 * k), "sleep", "0.05"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return left_rows(rows, 1) > 0; }, 5000)) << slurp(rows);
    const long initial = left_rows(rows, 0.25);
    ASSERT_TRUE(wait_for([&] {
        click(toolX, row1);
        run({"xdotool", "key", "--delay", "150", "Down", "Down", "Return", "sleep", "0.5"});
        return wait_for([&] { return left_rows(rows, 0.25) > initial; }, 2000);
    }, 15000)) << slurp(rows);
}
