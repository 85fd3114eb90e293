// Kel's default key commands, as a person uses them: kel started with no file, a new
// patcher, the pointer over a place of the empty canvas and one letter pressed. Each
// standard box comes where the pointer is (n object, m message, b button, t toggle,
// i number, f flonum, c comment); the text boxes start typing. The saved file holds every
// box at its place, and the screenshot (kept as keycommands.png) shows each one.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

struct Key {
    const char* key;
    const char* kelclass;
    const char* text;   // typed into the new box, "" for a control
    int x, y;           // canvas point, on the grid
};

// Grid points, so that snapping leaves the boxes where the pointer was.
const std::vector<Key> kKeys = {
    {"n", "newobj", "print keys", 45, 45},  {"m", "message", "hello", 210, 45}, {"b", "button", "", 375, 45},
    {"t", "toggle", "", 45, 150},           {"i", "number", "", 210, 150},      {"f", "flonum", "", 375, 150},
    {"c", "comment", "a note", 45, 255},
};

} // namespace

TEST(KeyCommandsX, EachStandardBoxComesByItsLetterWhereThePointerIs) {
    KEL_NEEDS_DISPLAY("KeyCommandsX.EachStandardBoxComesByItsLetterWhereThePointerIs");
    kelapptest::WindowedRun kel("keycommands");
    std::string saved_path = kel.dir + "/keys.kelpat", png = kel.dir + "/keys.png";
    std::string wid = kel.start_untitled("KEL_TEST_DIALOGS=" + saved_path);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The new window's canvas begins below its menu bar and top toolbar, right of its left toolbar.
    const int left = 34, top = 58;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, left + 20, top + 300, 200, 100);
    })) << "no grid on the new canvas: " << png;
    kelapptest::Geometry g = kelapptest::geometry(wid);
    run({"xdotool", "windowfocus", "--sync", wid});
    for (const Key& k : kKeys) {
        kelapptest::pointer_to(g.x + left + k.x, g.y + top + k.y);
        // A text box opens its editor (and the typing assistance) a moment after the key.
        run({"xdotool", "key", k.key, "sleep", *k.text ? "0.8" : "0.3"});
        if (!*k.text) continue;
        run({"xdotool", "type", "--delay", "40", k.text});   // "type" takes every word after it
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run({"import", "-window", wid, png});
        kelapptest::keep_shot(png, std::string("keycommands-typing-") + k.key + ".png");
        run({"xdotool", "key", "Return", "sleep", "0.5"});
    }
    std::string saved = kelapptest::saved_matching(wid, saved_path, "\"kelclass\":\"comment\"");
    for (const Key& k : kKeys) {
        SCOPED_TRACE(k.key);
        std::string box = "\"kelclass\":\"" + std::string(k.kelclass) + "\"";
        size_t at = saved.find(box);
        ASSERT_NE(at, std::string::npos) << "no " << k.kelclass << " box: " << saved << slurp(kel.log);
        size_t start = saved.rfind("{\"box\":{", at), end = saved.find("}}", at);
        std::string entry = saved.substr(start, end - start);
        size_t r = entry.find("\"patching_rect\":[");
        ASSERT_NE(r, std::string::npos) << entry;
        double x = -1, y = -1, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(entry.c_str() + r, "\"patching_rect\":[%lf,%lf,%lf,%lf", &x, &y, &w, &h), 4) << entry;
        EXPECT_EQ(x, k.x) << entry;
        EXPECT_EQ(y, k.y) << entry;
        EXPECT_GT(w, 10) << entry;
        EXPECT_GT(h, 10) << entry;
        std::string text;   // as the saved text reads without blanks
        for (const char* c = k.text; *c; ++c)
            if (*c != ' ') text += *c;
        if (*k.text) {
            EXPECT_NE(entry.find("\"text\":\"" + text + "\""), std::string::npos) << entry;
        }
    }
    // Every box is drawn where it stands: dark ink of its frame, its text or its control.
    run({"import", "-window", wid, png});
    kelapptest::keep_shot(png, "keycommands.png");
    for (const Key& k : kKeys)
        EXPECT_GT(kelapptest::dark_pixels(png, left + k.x, top + k.y, 22, 18), 8) << k.kelclass << " not drawn: " << png;
}
