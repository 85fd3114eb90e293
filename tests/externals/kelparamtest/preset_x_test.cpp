// A preset box beside two parameter test boxes in kel's window, used as a person would: a
// shift-click stores slot 2 (its mark turns), a drag changes a bar, a click on slot 2 brings
// the stored value back (printed), a shift-alt-click clears the slot (its mark goes), and
// after storing again ctrl+S writes the slots with the boxes' ids; reopened, a click on
// slot 2 recalls.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80). The preset box at canvas (20, 20), 100 by 40:
// slot 2's square spans box (16, 4) to (24, 12). The bars at (160, 40) and (200, 40), 20 by 80.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,360,260],"boxes":[
{"box":{"kelclass":"newobj","text":"kelparamtest","id":"obj-8","patching_rect":[250,200,20,20]}},
{"box":{"kelclass":"preset","id":"obj-5","patching_rect":[20,20,100,40]}},
{"box":{"kelclass":"kelparamtest","id":"obj-1","patching_rect":[160,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"left","parameter_mmax":1.0}}}},
{"box":{"kelclass":"kelparamtest","id":"obj-3","patching_rect":[200,40,20,80],"parameter_enable":1,
 "saved_attribute_attributes":{"valueof":{"parameter_longname":"right","parameter_mmax":1.0}}}},
{"box":{"kelclass":"newobj","text":"print left","id":"obj-2","patching_rect":[160,160,70,22]}},
{"box":{"kelclass":"newobj","text":"print right","id":"obj-4","patching_rect":[240,160,70,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-4",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;
constexpr int kSlot2X = kLeft + 20 + 20, kSlot2Y = kTop + 20 + 8;
constexpr int kBarX = 160, kBarY = 40, kBarW = 20, kBarH = 80;

void click_slot2(const char* modifiers) {
    std::vector<std::string> a{"xdotool", "mousemove", std::to_string(kSlot2X), std::to_string(kSlot2Y), "sleep", "0.2"};
    if (*modifiers) a.insert(a.end(), {"keydown", modifiers, "sleep", "0.1"});
    a.insert(a.end(), {"click", "1", "sleep", "0.1"});
    if (*modifiers) a.insert(a.end(), {"keyup", modifiers});
    a.insert(a.end(), {"sleep", "0.3"});
    run(a);
}

// An upward drag over the left bar's whole height: its value goes to the top of its range.
void fill_left_bar() {
    const int x = kLeft + kBarX + kBarW / 2, y0 = kTop + kBarY + kBarH - 5;
    run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0), "sleep", "0.2", "mousedown", "1", "sleep", "0.2"});
    for (int k = 1; k <= 10; k++) run({"xdotool", "mousemove", std::to_string(x), std::to_string(y0 - 10 * k), "sleep", "0.05"});
    run({"xdotool", "sleep", "0.2", "mouseup", "1", "sleep", "0.3"});
}

// Rows the left bar printed with exactly that value.
long left_rows(const std::string& rows, const char* value) {
    long n = 0;
    for (const auto& r : kelapptest::console_rows(rows))
        for (size_t i = 0; i + 1 < r.size(); ++i)
            if (r[i] == "left" && std::atof(r[i + 1].c_str()) == std::atof(value)) ++n;
            else if (r[i] == std::string("left: ") + value) ++n;
    return n;
}

} // namespace

TEST(PresetX, StoreRecallClearSaveAndRecallAfterReopening) {
    KEL_NEEDS_DISPLAY("PresetX.StoreRecallClearSaveAndRecallAfterReopening");
    std::string saved;
    {
        kelapptest::WindowedRun kel("preset");
        std::string file = kel.dir + "/slots.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/slots.png";
        std::ofstream(file) << kPatcher;
        kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
        std::string wid = kel.window("slots");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        kelapptest::Geometry g = kelapptest::geometry(wid);
        const int top = kTop - g.y;
        auto mark = [&] {
            run({"import", "-window", wid, png});
            return kelapptest::mean_rgb(png, kSlot2X - kLeft - 2, top + kSlot2Y - kTop - 2, 4, 4);
        };
        auto first = [&] {
            return kelapptest::mean_rgb(png, kSlot2X - kLeft - 14, top + kSlot2Y - kTop - 2, 4, 4);
        };
        // Slot 2 empty: the same colour as slot 1 beside it.
        ASSERT_TRUE(wait_for([&] {
            kelapptest::Rgb m = mark();
            return m.r >= 0 && kelapptest::near_rgb(m, first().r, first().g, first().b, 6);
        }, 10000)) << png << slurp(kel.log);
        const kelapptest::Rgb empty = mark();

        click_slot2("shift");
        ASSERT_TRUE(wait_for([&] { return !kelapptest::near_rgb(mark(), empty.r, empty.g, empty.b, 12); }, 5000))
            << "slot 2 marked stored: " << mark().r << " " << mark().g << " " << mark().b << " was " << empty.r << " "
            << empty.g << " " << empty.b;

        fill_left_bar();
        ASSERT_TRUE(wait_for([&] { return left_rows(rows, "1") > 0; }, 5000)) << slurp(rows);
        long zeros = left_rows(rows, "0");
        click_slot2("");
        ASSERT_TRUE(wait_for([&] { return left_rows(rows, "0") > zeros; }, 5000)) << "recalled 0 " << slurp(rows);

        click_slot2("shift+alt");
        ASSERT_TRUE(wait_for([&] { return kelapptest::near_rgb(mark(), empty.r, empty.g, empty.b, 12); }, 5000))
            << "slot 2 cleared " << png;

        // The left bar full again, stored, saved.
        fill_left_bar();
        click_slot2("shift");
        std::string bare = kelapptest::saved_matching(wid, file, "\"preset_data\":\\[\\{.*\"obj-1\".*\"obj-3\"");
        ASSERT_NE(bare.find("\"number\":2"), std::string::npos) << bare;
        ASSERT_NE(bare.find("\"preset_data\""), std::string::npos) << bare;
        saved = slurp(file);
    }
    kelapptest::WindowedRun kel("preset-again");
    std::string file = kel.dir + "/slots.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << saved;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("slots");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    long ones = left_rows(rows, "1");
    ASSERT_TRUE(wait_for([&] {
        click_slot2("");
        return left_rows(rows, "1") > ones;
    }, 8000)) << "recalled after reopening " << slurp(rows);
}
