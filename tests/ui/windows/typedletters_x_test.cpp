// Letters beyond ASCII typed into a new object box in kel's own window, as a person types
// them (xdotool sends each as the key of its own symbol, remapping the keyboard as it
// goes): accented, Cyrillic and Chinese letters and a combining accent all reach the box,
// it shows them, and the saved file holds them in UTF-8.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

TEST(TypedLettersX, EveryLetterTypedInANewBoxReachesItAndIsSavedAsUtf8) {
    KEL_NEEDS_DISPLAY("TypedLettersX.EveryLetterTypedInANewBoxReachesItAndIsSavedAsUtf8");
    kelapptest::WindowedRun kel("typed-letters");
    std::string saved_path = kel.dir + "/letters.kelpat";
    // Started with no file, as a person starts it: the console, then a new patcher from it.
    std::string wid = kel.start_untitled("KEL_TEST_DIALOGS=" + saved_path);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The new window's canvas begins below its menu bar and top toolbar, right of its left toolbar.
    const int left = 34, top = 58, cx = 60, cy = 60;
    std::string png = kel.dir + "/letters.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, left + 20, top + 20, 200, 150);
    })) << "no grid on the new canvas: " << png;
    kelapptest::double_click_canvas(wid, top, left, cx, cy);
    // "café" with its é typed as one letter, a Chinese and a Cyrillic letter, and é again as
    // e and a combining acute accent.
    const std::string text = "caf\xc3\xa9 \xe4\xb8\xad\xc3\xb1 \xd1\x91 e\xcc\x81x";
    run({"xdotool", "type", "--delay", "80", text});
    run({"xdotool", "key", "--delay", "80", "Return"});
    std::string saved = kelapptest::saved_matching(wid, saved_path, "\"text\":\"");
    EXPECT_NE(saved.find("\"text\":\"caf\xc3\xa9\xe4\xb8\xad\xc3\xb1\xd1\x91" "e\xcc\x81x\""), std::string::npos)
        << "(blanks removed) " << saved << slurp(kel.log);
    // The box made of it is as wide as its eight letters and their blanks: ink well right of "caf".
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../typed-letters.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(kelapptest::dark_pixels(png, left + cx + 40, top + cy + 2, 50, 18), 10) << png;
}

// While a person types in a new box, before Return, the box shows every letter typed so far
// (it once showed only the first until Return).
TEST(TypedLettersX, ANewBoxShowsItsWholeTextWhileItIsTyped) {
    KEL_NEEDS_DISPLAY("TypedLettersX.ANewBoxShowsItsWholeTextWhileItIsTyped");
    kelapptest::WindowedRun kel("typing-shown");
    std::string saved_path = kel.dir + "/hello.kelpat";
    std::string wid = kel.start_untitled("KEL_TEST_DIALOGS=" + saved_path);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const int left = 34, top = 58, cx = 60, cy = 60;
    std::string png = kel.dir + "/typing.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, left + 20, top + 20, 200, 150);
    })) << "no grid on the new canvas: " << png;
    kelapptest::double_click_canvas(wid, top, left, cx, cy);
    run({"xdotool", "type", "--delay", "80", "hello"});
    // Ink of "ello" right of the "h", as soon as it is painted.
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::dark_pixels(png, left + cx + 14, top + cy + 2, 26, 18) > 10;
    }, 4000)) << png;
    fs::copy_file(png, kel.dir + "/../typing-shown.png", fs::copy_options::overwrite_existing);
    run({"xdotool", "key", "--delay", "80", "Return"});
    std::string saved = kelapptest::saved_matching(wid, saved_path, "\"text\":\"");
    EXPECT_NE(saved.find("\"text\":\"hello\""), std::string::npos) << saved << slurp(kel.log);
}
