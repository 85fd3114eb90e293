// A box's own input in kel's window, used as a person would with xdotool: in a locked
// patcher a press on the test bundle's box gives it the keyboard focus, a drag upward in
// small steps reaches its object as drag deltas while the pointer is hidden, and the
// release puts the pointer back where it pressed; a key typed then reaches the object;
// a click on the empty canvas takes the focus away. The console rows show what the object
// heard, the screenshots its focus and drag, and ctrl+S saves what it kept. Then the
// flags: a click and a key with caps lock on carry 256, with Super (Kel's control key) held
// 4 and the pop-up bit 128 and the key its control character, and a held key's repeats 512.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: the X headers' macros would clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace fs = std::filesystem;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80); the box spans canvas (60, 60) to (140, 140).
// A key object at the top right prints the character and the modifiers of the keys the canvas hears.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,400,300],"boxes":[
{"box":{"kelclass":"testinput","id":"obj-1","patching_rect":[60,60,80,80]}},
{"box":{"kelclass":"newobj","text":"key","id":"k","patching_rect":[200,10,60,22]}},
{"box":{"kelclass":"newobj","text":"print C","id":"c","patching_rect":[200,40,60,22]}},
{"box":{"kelclass":"newobj","text":"print M","id":"m","patching_rect":[280,40,60,22]}},
{"box":{"kelclass":"testtextinput","id":"t","patching_rect":[200,150,120,22]}}],"lines":[
{"patchline":{"source":["k",0],"destination":["c",0]}},{"patchline":{"source":["k",2],"destination":["m",0]}}]}})";
constexpr int kLeft = 100, kTop = 80;

// The texts the box posted, in order.
std::vector<std::string> heard(const std::string& rows) {
    std::vector<std::string> out;
    for (const auto& r : kelapptest::console_rows(rows))
        if (r.size() > 2 && (r[1] == "testinput" || r[1] == "testtextinput")) out.push_back(r[2]);
    return out;
}
bool has(const std::vector<std::string>& v, const std::string& text) {
    for (const std::string& s : v)
        if (s == text) return true;
    return false;
}

// Whether the pointer shows nothing: every pixel of the cursor's picture is transparent.
bool cursorHidden() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    bool hidden = false;
    if (XFixesCursorImage* img = XFixesGetCursorImage(d)) {
        hidden = true;
        for (int i = 0; i < img->width * img->height && hidden; i++) hidden = ((img->pixels[i] >> 24) & 0xff) == 0;
        XFree(img);
    }
    XCloseDisplay(d);
    return hidden;
}

// The mean of the blue channel of a rectangle of the picture (0 … 1).
double blue(const std::string& png, int x, int y, int w, int h) {
    return std::atof(output_of("convert '" + png + "' -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                               std::to_string(x) + "+" + std::to_string(y) +
                               " +repage -channel B -separate -format '%[fx:mean]' info: 2>/dev/null")
                         .c_str());
}

using xdisplay::xdo;

// The flags of every "modifiers SELECTOR FLAGS" row for that selector, in order.
std::vector<long> flagsOf(const std::string& rows, const std::string& selector) {
    std::vector<long> out;
    const std::string head = "modifiers " + selector + " ";
    for (const std::string& s : heard(rows))
        if (s.rfind(head, 0) == 0) out.push_back(std::atol(s.c_str() + head.size()));
    return out;
}

} // namespace

TEST(BoxInputX, ADraggedAndFocusedBoxHearsDeltasKeysAndFocus) {
    KEL_NEEDS_DISPLAY("BoxInputX.ADraggedAndFocusedBoxHearsDeltasKeysAndFocus");
    kelapptest::WindowedRun kel("boxinput");
    std::string file = kel.dir + "/input.kelpat", rows = kel.dir + "/rows.txt", png = kel.dir + "/input.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("input");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    ASSERT_EQ(g.x, kLeft);
    const int top = kTop - g.y;
    // The box is drawn light grey: it does not have the focus yet.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return blue(png, 80, top + 80, 40, 20) > 0.75;
    }, 10000)) << png << slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // A press in the middle of the box, ten 2-pixel steps up, and the release.
    const int px = kLeft + 100, py = kTop + 100;
    xdo({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.2", "mousedown", "1"});
    ASSERT_TRUE(wait_for([&] { return has(heard(rows), "mousedown 40 40"); }, 5000)) << slurp(rows);
    bool hiddenWhileDragging = true;
    for (int k = 0; k < 10; k++) {
        xdo({"mousemove_relative", "--", "0", "-2", "sleep", "0.05"});
        if (k == 5) hiddenWhileDragging = cursorHidden();
    }
    ASSERT_TRUE(wait_for([&] {
        double dy = 0;
        for (const std::string& s : heard(rows))
            if (s.rfind("mousedragdelta ", 0) == 0) dy += std::atof(s.substr(s.rfind(' ')).c_str());
        return dy <= -20;
    }, 5000)) << slurp(rows);
    xdo({"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    ASSERT_TRUE(wait_for([&] { return has(heard(rows), "mouseup 40 40"); }, 5000))
        << "the release is heard where the press was\n" << slurp(rows);
    EXPECT_TRUE(hiddenWhileDragging) << "the pointer shows while the box takes drag deltas";
    EXPECT_FALSE(cursorHidden()) << "the pointer comes back at the release";
    // The pointer is back where it pressed, not 20 pixels higher.
    EXPECT_EQ(output_of("xdotool getmouselocation --shell | head -2 | tr '\\n' ' '"),
              "X=" + std::to_string(px) + " Y=" + std::to_string(py));
    double dx = 0, dy = 0;
    int deltas = 0;
    std::vector<std::string> got = heard(rows);
    for (const std::string& s : got) {
        EXPECT_NE(s.rfind("mousedrag ", 0), 0u) << "a box that takes deltas hears no plain drags";
        if (s.rfind("mousedragdelta ", 0) != 0) continue;
        std::istringstream in(s.substr(15));
        double a = 0, b = 0;
        in >> a >> b;
        dx += a, dy += b, deltas++;
    }
    EXPECT_DOUBLE_EQ(dx, 0);
    EXPECT_DOUBLE_EQ(dy, -20);
    EXPECT_GE(deltas, 2);
    // The press gave the box the focus: it is drawn pale yellow, with the drag's bar.
    EXPECT_TRUE(has(got, "focusgained")) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return blue(png, 100, top + 70, 30, 20) < 0.6;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../boxinput-focused.png", fs::copy_options::overwrite_existing);
    EXPECT_GT(kelapptest::dark_pixels(png, 64, top + 120, 8, 20), 100) << "the bar of the 20 units dragged up";

    // A key typed now reaches the box's object, and so does its release.
    xdo({"key", "--delay", "60", "k"});
    std::string code;
    ASSERT_TRUE(wait_for([&] {
        for (const std::string& s : heard(rows))
            if (s.rfind("key ", 0) == 0 && s.substr(s.rfind(' ') + 1) == "107") code = s.substr(4, s.rfind(' ') - 4);
        return !code.empty();
    }, 5000)) << slurp(rows);
    EXPECT_TRUE(wait_for([&] { return has(heard(rows), "keyup " + code); }, 5000)) << slurp(rows);

    // A click on the empty canvas takes the focus away.
    xdo({"mousemove", std::to_string(kLeft + 320), std::to_string(kTop + 240), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return has(heard(rows), "focuslost"); }, 5000)) << slurp(rows);
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return blue(png, 100, top + 70, 30, 20) > 0.75;
    }, 5000)) << png;
    fs::copy_file(png, kel.dir + "/../boxinput-unfocused.png", fs::copy_options::overwrite_existing);

    // ctrl+S keeps what the object heard in the file.
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        kelapptest::keys_in(wid, "ctrl+s");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        saved = slurp(file);
        return saved.find("\"lastkey\"") != std::string::npos;
    }, 10000)) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("dragtotal"\s*:\s*\[\s*0\.0\s*,\s*-20\.0\s*\])"))) << saved;
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("lastkey"\s*:\s*107\b)"))) << saved;

    // The flags every mouse and key message carries, the X server's Super and caps lock included.
    const std::string boxX = std::to_string(px), boxY = std::to_string(py);
    struct Case {
        const char* what;
        std::vector<std::string> down, up;   // held around the click and the key
        long click, key, character;          // the flags heard, and the key's character
    } cases[] = {
        {"plain", {}, {}, 16, 0, 'k'},
        {"caps lock on", {"key", "Caps_Lock"}, {"key", "Caps_Lock"}, 16 | 256, 256, 'K'},
        {"super held", {"keydown", "super"}, {"keyup", "super"}, 16 | 4 | 128, 4 | 128, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t clicks = flagsOf(rows, "mousedown").size(), keys = flagsOf(rows, "key").size();
        if (!c.down.empty()) xdo(c.down);
        xdo({"sleep", "0.1", "mousemove", boxX, boxY, "sleep", "0.2", "click", "1", "sleep", "0.2", "key", "k"});
        if (!c.up.empty()) xdo(c.up);
        ASSERT_TRUE(wait_for([&] { return flagsOf(rows, "mousedown").size() > clicks && flagsOf(rows, "key").size() > keys; },
                             5000)) << slurp(rows);
        EXPECT_EQ(flagsOf(rows, "mousedown")[clicks], c.click) << slurp(rows);
        EXPECT_EQ(flagsOf(rows, "key")[keys], c.key) << slurp(rows);
        std::string last;
        for (const std::string& s : heard(rows))
            if (s.rfind("key ", 0) == 0) last = s;
        EXPECT_EQ(last.substr(last.rfind(' ') + 1), std::to_string(c.character)) << slurp(rows);
    }
    // A key held down: the first press, then only repeats (the repeat bit), then one release.
    // The toolkit's windows ask the X server for repeats without releases between them.
    const auto holdJ = [&](const std::string& selector, size_t before) {
        xdo({"keydown", "j", "sleep", "1.2", "keyup", "j"});
        EXPECT_TRUE(wait_for([&] { return flagsOf(rows, selector).size() >= before + 4; }, 5000)) << slurp(rows);
        std::vector<long> held = flagsOf(rows, selector);
        ASSERT_GT(held.size(), before) << slurp(rows);
        EXPECT_EQ(held[before], 0) << slurp(rows);
        for (size_t i = before + 1; i < held.size(); ++i) EXPECT_EQ(held[i], 512) << i - before << "\n" << slurp(rows);
    };
    const auto keyupsOfJ = [&] {
        long n = 0;
        for (const std::string& s : heard(rows)) n += s == "keyup 106";
        return n;
    };
    const long upsBefore = keyupsOfJ();
    holdJ("key", flagsOf(rows, "key").size());
    EXPECT_TRUE(wait_for([&] { return keyupsOfJ() > upsBefore; }, 5000)) << slurp(rows);
    EXPECT_EQ(keyupsOfJ(), upsBefore + 1) << "one release at the end, none between the repeats\n" << slurp(rows);
    // The same keys typed into a box's text reach its object's "keyfilter" with the same flags.
    xdo({"mousemove", std::to_string(kLeft + 260), std::to_string(kTop + 161), "sleep", "0.2", "click", "1", "sleep", "0.3"});
    holdJ("keyfilter", 0);
    EXPECT_TRUE(has(heard(rows), "keyfilter 106")) << slurp(rows);

    // With the canvas holding the keys, the key object hears the same flags (its own form:
    // caps lock 1024, control 4096) and Super's control character.
    xdo({"mousemove", std::to_string(kLeft + 320), std::to_string(kTop + 240), "sleep", "0.2", "click", "1", "sleep", "0.2"});
    struct KeyCase {
        const char* what;
        std::vector<std::string> down, up;
        std::string character, modifiers;
    } keyCases[] = {
        {"plain", {}, {}, "107", "0"},
        {"caps lock on", {"key", "Caps_Lock"}, {"key", "Caps_Lock"}, "75", "1024"},
        {"super held", {"keydown", "super"}, {"keyup", "super"}, "11", "4096"},
    };
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.what);
        const size_t was = kelapptest::printed_by(rows, "C").size();
        if (!c.down.empty()) xdo(c.down);
        xdo({"sleep", "0.1", "key", "k"});
        if (!c.up.empty()) xdo(c.up);
        ASSERT_TRUE(wait_for([&] { return kelapptest::printed_by(rows, "C").size() > was; }, 5000)) << slurp(rows);
        EXPECT_EQ(kelapptest::printed_by(rows, "C").back(), c.character) << slurp(rows);
        EXPECT_EQ(kelapptest::printed_by(rows, "M").back(), c.modifiers) << slurp(rows);
    }
}
