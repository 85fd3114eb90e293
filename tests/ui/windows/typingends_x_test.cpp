// How the typing of a new object box ends, in kel's window as a person does it with
// xdotool: a press on another box ends it and that box is the one selected (Delete then
// takes it, not the box just typed); Tab ends it leaving nothing selected (Delete then
// takes nothing); Return ends it with the made box selected (Delete takes it). The saved
// file shows which boxes are left.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80).
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,420,320],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[40,40,80,22]}},
{"box":{"kelclass":"newobj","text":"print","id":"obj-2","patching_rect":[40,140,80,22]}}],
"lines":[]}})";
constexpr int kLeft = 100, kTop = 80;

void click_canvas(int x, int y) {
    run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + y), "sleep", "0.2", "click", "1", "sleep",
         "0.3"});
}

bool holds(const std::string& saved, const std::string& text) {
    return std::regex_search(saved, std::regex("\"text\"\\s*:\\s*\"" + text + "\""));
}

} // namespace

TEST(TypingEndsX, APressOnAnotherBoxTabAndReturnEndTheTypingEachWithItsOwnSelection) {
    KEL_NEEDS_DISPLAY("TypingEndsX.APressOnAnotherBoxTabAndReturnEndTheTypingEachWithItsOwnSelection");
    kelapptest::WindowedRun kel("typingends");
    std::string file = kel.dir + "/ends.kelpat", png = kel.dir + "/ends.png";
    std::ofstream(file) << kPatcher;
    int top = 0;
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 40, 140, 80, 22, 300, 250, top);
    ASSERT_FALSE(wid.empty()) << "not shown or never unlocked\n" << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto type_new_box = [&](int x, int y, const char* text) {
        kelapptest::double_click_canvas(wid, top, 0, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run({"xdotool", "type", "--delay", "60", text});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    auto save = [&](const std::function<bool(const std::string&)>& done) {
        std::string saved;
        wait_for([&] {
            kelapptest::keys_in(wid, "ctrl+s");
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            saved = slurp(file);
            return done(saved);
        }, 8000);
        return saved;
    };

    // Typing "t b", then a press on "print": the typing makes its box; Delete takes "print".
    type_new_box(250, 50, "t b");
    click_canvas(80, 151);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "typingends-pressed");
    run({"xdotool", "key", "--delay", "80", "Delete"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string saved = save([](const std::string& s) { return holds(s, "t b"); });
    EXPECT_TRUE(holds(saved, "t b")) << saved << slurp(kel.log);
    EXPECT_FALSE(holds(saved, "print")) << "the box pressed was the one selected\n" << saved;
    EXPECT_TRUE(holds(saved, "loadbang")) << saved;

    // Typing "t i", then Tab: its box is made and nothing is selected; Delete takes nothing.
    type_new_box(250, 150, "t i");
    run({"xdotool", "key", "--delay", "80", "Tab"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"xdotool", "key", "--delay", "80", "Delete"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saved = save([](const std::string& s) { return holds(s, "t i"); });
    EXPECT_TRUE(holds(saved, "t i")) << "Tab leaves the box it made unselected\n" << saved;
    EXPECT_TRUE(holds(saved, "t b")) << saved;

    // Typing "t f", then Return: the made box is selected; Delete takes it.
    type_new_box(250, 230, "t f");
    run({"xdotool", "key", "--delay", "80", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "typingends-returned");
    run({"xdotool", "key", "--delay", "80", "Delete"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saved = save([](const std::string& s) { return !holds(s, "t f") && holds(s, "t i"); });
    EXPECT_FALSE(holds(saved, "t f")) << "Return leaves the made box selected\n" << saved;
    EXPECT_TRUE(holds(saved, "t i") && holds(saved, "t b") && holds(saved, "loadbang")) << saved;
}
