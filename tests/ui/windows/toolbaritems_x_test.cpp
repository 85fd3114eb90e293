// The patcher window's toolbars in kel's own run, as a person uses them: "metro" typed into
// the search field and Return opens the file browser on that search, and a click on the
// audio switch starts audio, which the switch shows in the audio colour; the bottom toolbar's
// title, lock button and transport button.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <juce_graphics/juce_graphics.h>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80;
const char* kPatcher = R"({"patcher":{"rect":[60,80,700,340],"locked":0,"toolbarvisible":1,"boxes":[
{"box":{"kelclass":"newobj","text":"metro 100","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";

// The theme's audio colour, blue: much more blue than red.
// Pictures to look at go to KEL_TEST_SHOTS when it is set.
void keep(const std::string& png, const char* name) {
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing);
}

bool audio_blue(const kelapptest::Rgb& c) { return c.b > 150 && c.b > c.r + 60; }

} // namespace

TEST(ToolbarItemsX, TheSearchFieldSearchesOnReturnAndTheAudioSwitchStartsAudio) {
    KEL_NEEDS_DISPLAY("ToolbarItemsX.TheSearchFieldSearchesOnReturnAndTheAudioSwitchStartsAudio");
    kelapptest::WindowedRun kel("toolbaritems");
    std::string file = kel.dir + "/items.kelpat", rows = kel.dir + "/rows.txt";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop, "KEL_TEST_CONSOLE_ROWS=" + rows);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The top toolbar: the search field right of New, Open and Save, the audio switch after it.
    const int fieldX = kLeft + 140, switchX = kLeft + 290, barY = kTop - 18;
    std::string before = kel.dir + "/before.png";
    run({"import", "-window", "root", before});
    EXPECT_EQ(kelapptest::pixels_where(before, switchX - 10, barY - 10, 20, 20, audio_blue), 0) << "audio is off at first";
    run({"xdotool", "mousemove", std::to_string(fieldX), std::to_string(barY), "sleep", "0.2", "click", "1"});
    run({"xdotool", "sleep", "0.3", "type", "--delay", "60", "metro"});
    run({"xdotool", "sleep", "0.2", "key", "Return"});
    std::string browser = kel.window("File Browser", 8000);
    EXPECT_FALSE(browser.empty()) << "the file browser opens on the search\n" << slurp(kel.log);
    EXPECT_FALSE(kelapptest::console_holds(rows, "search: no file browser")) << slurp(rows);
    // Moved aside, so the patcher window's toolbar shows.
    if (!browser.empty()) run({"xdotool", "windowmove", browser, "700", "420", "sleep", "0.8"});
    std::string typed = kel.dir + "/typed.png";
    run({"import", "-window", "root", typed});
    keep(typed, "toolbar_search_typed.png");
    EXPECT_GT(kelapptest::dark_pixels(typed, fieldX - 50, barY - 8, 120, 16), 0) << typed;

    run({"xdotool", "mousemove", std::to_string(switchX), std::to_string(barY), "sleep", "0.2", "click", "1"});
    std::string on = kel.dir + "/on.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", on});
        return kelapptest::pixels_where(on, switchX - 10, barY - 10, 20, 20, audio_blue) > 10;
    }, 6000)) << "the switch shows audio on: " << on;
    keep(on, "toolbar_audio_on.png");
    // A second click stops it again.
    run({"xdotool", "mousemove", std::to_string(switchX), std::to_string(barY), "sleep", "0.2", "click", "1"});
    std::string off = kel.dir + "/off.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", off});
        return kelapptest::pixels_where(off, switchX - 10, barY - 10, 20, 20, audio_blue) == 0;
    }, 6000)) << "the switch shows audio off: " << off;
}

// The bottom toolbar's title follows a save under another name at once: it listened to the
// patcher's own title, which that save leaves alone, and showed the old name until the
// pointer passed over it.
TEST(ToolbarItemsX, TheTitleShowsTheNewNameOfASaveAs) {
    KEL_NEEDS_DISPLAY("ToolbarItemsX.TheTitleShowsTheNewNameOfASaveAs");
    kelapptest::WindowedRun kel("toolbartitle");
    std::string file = kel.dir + "/items.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop,
                                                    "KEL_TEST_DIALOGS=" + kel.dir + "/renamedlonger.kelpat");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // The bottom toolbar, the pointer resting on the canvas away from it.
    const int barY = g.y + g.h - 20, barH = 20;
    kelapptest::pointer_to(g.x + g.w / 2, g.y + g.h / 2);
    std::string before = kel.dir + "/before.png";
    run({"import", "-window", "root", before});
    // Light marks on the dark bar: its icons and the title's letters; the longer name has more.
    auto light = [](const kelapptest::Rgb& c) { return c.r > 110 && c.g > 110 && c.b > 110; };
    const int marksBefore = kelapptest::pixels_where(before, g.x, barY, g.w, barH, light);
    kelapptest::keys_in(wid, "ctrl+shift+s");
    ASSERT_FALSE(kel.window("renamedlonger", 8000).empty()) << slurp(kel.log);
    std::string after = kel.dir + "/after.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", after});
        return kelapptest::pixels_where(after, g.x, barY, g.w, barH, light) > marksBefore + 40;
    }, 4000)) << "the title still reads the old name: " << before << " " << after;
    keep(after, "toolbar_title_renamed.png");
}

// The bottom toolbar's lock button shows the lock state: an open padlock while the patcher
// is edited, a closed one while it is locked (both looked the same, so the button never told).
TEST(ToolbarItemsX, TheLockButtonShowsAnOpenPadlockWhileEditingAndAClosedOneWhenLocked) {
    KEL_NEEDS_DISPLAY("ToolbarItemsX.TheLockButtonShowsAnOpenPadlockWhileEditingAndAClosedOneWhenLocked");
    kelapptest::WindowedRun kel("toolbarlock");
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/lock.kelpat", kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    kelapptest::pointer_to(g.x + g.w / 2, g.y + g.h / 2);
    // The padlock's width in the button at the bar's left end: the open shackle stands out to
    // the right of the body.
    auto light = [](const kelapptest::Rgb& c) { return c.r > 110 && c.g > 110 && c.b > 110; };
    const int x0 = g.x, y0 = g.y + g.h - 28, w = 34, h = 26;
    auto padlock_width = [&](const std::string& png) {
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (kelapptest::pixels_where(png, x0 + x, y0, 1, h, light) > 0) {
                if (first < 0) first = x;
                last = x;
            }
        return first < 0 ? 0 : last - first + 1;
    };
    std::string png = kel.dir + "/bar.png";
    int editing = 0, locked = 0;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return (editing = padlock_width(png)) > 0;
    }, 4000)) << png;
    keep(png, "toolbar_lock_editing.png");
    kelapptest::keys_in(wid, "ctrl+e");
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        locked = padlock_width(png);
        return locked > 0 && locked + 2 <= editing;
    }, 4000)) << "open " << editing << " px wide, locked " << locked << ": " << png;
    keep(png, "toolbar_lock_locked.png");
    kelapptest::keys_in(wid, "ctrl+e");
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", png});
        return padlock_width(png) == editing;
    }, 4000)) << "open again: " << png;
}

// The bottom toolbar's title is drawn in the enabled "on" colour (the theme's blue) while the
// canvas has the keyboard focus and in the "off" grey once the focus goes elsewhere in the
// window (the search field), and blue again when the canvas takes it back.
TEST(ToolbarItemsX, TheTitleIsBrightWhileTheCanvasHasTheFocus) {
    KEL_NEEDS_DISPLAY("ToolbarItemsX.TheTitleIsBrightWhileTheCanvasHasTheFocus");
    kelapptest::WindowedRun kel("toolbartitlefocus");
    std::string file = kel.dir + "/focus.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // The title stands in the bottom bar right of its first buttons.
    const int barY = g.y + g.h - 20, barH = 20;
    auto blue = [](const kelapptest::Rgb& c) { return c.b > 180 && c.b > c.r + 60; };
    std::string png = kel.dir + "/bar.png";
    auto blue_marks = [&] {
        run({"import", "-window", "root", png});
        return kelapptest::pixels_where(png, g.x, barY, g.w, barH, blue);
    };
    auto click = [](int x, int y) {
        run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
    };
    const int canvasX = kLeft + 300, canvasY = kTop + 200;
    EXPECT_TRUE(wait_for([&] {
        click(canvasX, canvasY);
        return wait_for([&] { return blue_marks() > 20; }, 2000);
    }, 8000)) << "the title is blue while the canvas has the focus: " << png;
    keep(png, "toolbar_title_focused.png");
    click(kLeft + 140, kTop - 18);   // the search field of the top toolbar
    EXPECT_TRUE(wait_for([&] { return blue_marks() == 0; }, 4000)) << "the title is grey once the field has the focus: " << png;
    keep(png, "toolbar_title_unfocused.png");
    click(canvasX, canvasY);
    EXPECT_TRUE(wait_for([&] { return blue_marks() > 20; }, 4000)) << "blue again with the canvas: " << png;
}

namespace {

// The bottom toolbar's controls of the window, left to right, as kel noted them.
std::vector<juce::Rectangle<int>> bottom_controls(const std::string& widgets, const std::string& wid) {
    kelapptest::NotedWindow w;
    std::vector<juce::Rectangle<int>> found;
    if (!kelapptest::noted_window(widgets, wid, w)) return found;
    for (const kelapptest::NotedControl& c : w.controls)
        if (c.kind == "toolcontrol" && c.place.y + c.place.h >= w.place.y + w.place.h - 2)
            found.push_back({c.place.x, c.place.y, c.place.w, c.place.h});
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.getX() < b.getX(); });
    return found;
}

} // namespace

// The bottom toolbar's transport button on kel's own transport: a click plays it, the button
// showing the pause sign and the running beat going round its ring, and a second pauses it.
TEST(ToolbarItemsX, TheTransportButtonPlaysAndPausesTheTransport) {
    KEL_NEEDS_DISPLAY("ToolbarItemsX.TheTransportButtonPlaysAndPausesTheTransport");
    kelapptest::WindowedRun kel("toolbartransport");
    std::string widgets = kel.dir + "/widgets.txt";
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/transport.kelpat", kPatcher, kLeft, kTop,
                                                    "KEL_TEST_WIDGETS=" + widgets);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    auto rest = [&] { kelapptest::pointer_to(g.x + g.w / 2, g.y + g.h / 2); };
    rest();
    std::string png = kel.dir + "/bar.png";
    auto shot = [&] { run({"import", "-window", "root", png}); };
    // The bar ends with the button and the output meter.
    std::vector<juce::Rectangle<int>> bar;
    ASSERT_TRUE(wait_for([&] { return (bar = bottom_controls(widgets, wid)).size() >= 2; }, 5000)) << slurp(widgets);
    const juce::Point<int> c = bar[bar.size() - 2].getCentre();
    // The middle of the sign is the play triangle's, the gap between the pause sign's bars.
    auto bright = [](const kelapptest::Rgb& p) { return p.r > 150; };
    auto middle = [&] { return kelapptest::pixels_where(png, c.x - 1, c.y - 1, 3, 3, bright); };
    // The quarter of the ring brighter than the other three (-1 when none is): its diagonal
    // points lie on the ring, clear of the lines that cut it.
    auto beat = [&] {
        kelapptest::Picture pic(png);
        const int q[4][2] = {{6, -6}, {6, 6}, {-6, 6}, {-6, -6}};   // clockwise from twelve o'clock
        int grey[4];
        for (int i = 0; i < 4; ++i) grey[i] = pic.at(c.x + q[i][0], c.y + q[i][1]).r;
        int top = (int)(std::max_element(grey, grey + 4) - grey);
        for (int i = 0; i < 4; ++i)
            if (i != top && grey[i] + 10 > grey[top]) return -1;
        return top;
    };
    EXPECT_TRUE(wait_for([&] {
        shot();
        return middle() > 5;
    }, 4000)) << "no play sign: " << png;
    EXPECT_EQ(beat(), -1) << "a stopped transport lights no beat: " << png;
    run({"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y), "sleep", "0.2", "click", "1"});
    rest();
    EXPECT_TRUE(wait_for([&] {
        shot();
        return middle() == 0;
    }, 4000)) << "no pause sign after a click: " << png;
    keep(png, "toolbar_transport_running.png");
    std::set<int> beats;
    wait_for([&] {
        shot();
        if (int b = beat(); b >= 0) beats.insert(b);
        return beats.size() >= 3;
    }, 5000);
    EXPECT_GE(beats.size(), 3u) << "the beat does not go round the ring: " << png;
    run({"xdotool", "mousemove", std::to_string(c.x), std::to_string(c.y), "sleep", "0.2", "click", "1"});
    rest();
    EXPECT_TRUE(wait_for([&] {
        shot();
        return middle() > 5;
    }, 4000)) << "no play sign after a second click: " << png;
}

namespace {

// A root with one subpatcher on a tab of the root's window.
const char* kTabsPatcher = R"({"patcher":{"rect":[60,80,460,260],"toolbarvisible":1,"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-2","patching_rect":[40,40,70,22]}},
{"box":{"kelclass":"newobj","text":"p alpha","id":"obj-1","patching_rect":[40,100,70,22],
 "patcher":{"showontab":1,"boxes":[
  {"box":{"kelclass":"newobj","text":"t b","id":"obj-1","patching_rect":[40,40,40,22]}}],"lines":[]}}}],"lines":[]}})";

} // namespace

// The bottom toolbar's title names the patcher of the tab in front: a subpatcher's tab shows
// the subpatcher's title, and the root's tab the root's again. It kept the first tab's title
// until the pointer passed over it, and then showed none for a subpatcher's tab.
TEST(ToolbarItemsX, TheTitleFollowsTheTabInFront) {
    KEL_NEEDS_DISPLAY("ToolbarItemsX.TheTitleFollowsTheTabInFront");
    kelapptest::WindowedRun kel("toolbartabs");
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/tabbed.kelpat", kTabsPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    std::string png = kel.dir + "/bar.png";
    // The columns of the title's letters: light marks in the bar between the calendar button
    // and the transport button.
    auto title = [&] {
        run({"import", "-window", "root", png});
        kelapptest::Picture pic(png);
        std::vector<int> cols;
        for (int x = g.x + 180; x < g.x + g.w - 90; ++x)
            for (int y = g.y + g.h - 28; y < g.y + g.h - 6; ++y)
                if (kelapptest::Rgb c = pic.at(x, y); std::min({c.r, c.g, c.b}) > 110 || (c.b > 150 && c.b > c.r + 40)) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    };
    auto rest = [&] { kelapptest::pointer_to(kLeft + 300, kTop + 180); };
    auto tab = [&](int x) {
        run({"xdotool", "mousemove", std::to_string(kLeft + x), std::to_string(kTop + 13), "sleep", "0.2", "click", "1"});
        rest();
    };
    rest();
    std::vector<int> root;
    ASSERT_TRUE(wait_for([&] { return !(root = title()).empty(); }, 5000)) << "no title: " << png;
    keep(png, "toolbar_title_root_tab.png");
    // The subpatcher's tab lies right of the root's ("tabbed (root)").
    tab(155);
    std::vector<int> sub;
    EXPECT_TRUE(wait_for([&] {
        sub = title();
        return !sub.empty() && sub != root;
    }, 4000)) << "the title does not name the subpatcher: " << png;
    keep(png, "toolbar_title_sub_tab.png");
    tab(50);
    EXPECT_TRUE(wait_for([&] { return title() == root; }, 4000)) << "the root's title does not come back: " << png;
}
