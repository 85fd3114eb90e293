// Retyping an object box by clicking it when it is selected, in kel's window and as a
// person would with xdotool: ctrl+E unlocks a patcher file, a click selects "print", a
// second click a moment later opens its text with all of it selected, "print hello world"
// and Return replace it (the cord from loadbang stays, the box widens to its new text), and
// ctrl+S writes the new text.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,140,80,22]}}],
"lines":[{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

void click_canvas(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "1", "sleep",
         "0.2"});
}

} // namespace

TEST(RetypeClickX, ClickingASelectedObjectBoxRetypesIt) {
    KEL_NEEDS_DISPLAY("RetypeClickX.ClickingASelectedObjectBoxRetypesIt");
    kelapptest::WindowedRun kel("retypeclick");
    std::string file = kel.dir + "/retype.kelpat", png = kel.dir + "/retype.png";
    std::ofstream(file) << kPatcher;
    kel.start({file});
    std::string wid = kel.window("retype");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, top + 140, 80, 22) > 20;
    }, 10000)) << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kelapptest::keys_in(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 300, top + 220, 60, 50);
    }, 8000)) << "never unlocked";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // The first click selects the box; the second, well after it, opens its text.
    click_canvas(80, 151);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    click_canvas(80, 151);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // All of the text is selected: what is typed replaces it.
    run({"xdotool", "type", "--delay", "60", "print hello world"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../retypeclick-typing.png", fs::copy_options::overwrite_existing);
    // The typed name runs further right than "print" alone did.
    EXPECT_GT(dark_pixels(png, 80, top + 143, 40, 16), 10) << png;
    run({"xdotool", "key", "--delay", "50", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../retypeclick-entered.png", fs::copy_options::overwrite_existing);

    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        kelapptest::keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        saved = slurp(file);
        return saved.find("print hello") != std::string::npos;
    }, 10000)) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"print hello world")"))) << saved;
    // The retyped box (still at y 140) fits its width to the longer text.
    std::smatch rect;
    ASSERT_TRUE(std::regex_search(saved, rect, std::regex(R"("patching_rect"\s*:\s*\[\s*40(?:\.0)?\s*,\s*140(?:\.0)?\s*,\s*([0-9.]+))")))
        << saved;
    EXPECT_GT(std::stod(rect[1].str()), 100) << saved;
    EXPECT_EQ(saved.find("\"text\" : \"print\""), std::string::npos) << "the old text is gone\n" << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("text"\s*:\s*"loadbang")"))) << saved;
    // The cord from loadbang reaches the retyped box.
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("source"\s*:\s*\[\s*"obj-1"\s*,\s*0\s*\])"))) << saved;
    EXPECT_NE(saved.find("patchline"), std::string::npos) << saved;
}
