// A first evening with Kel, as a person spends it, each run one start of kel doing many
// things and reading the screen after each:
// - what shows a state follows it at once: the toolbar's audio switch lights when audio
//   starts from a message box or a speakon~ click and goes grey when it stops, with the
//   pointer nowhere near it; a closed menu leaves nothing on the window; a menu title is
//   not left lit once the window that opened over the bar goes;
// - windows come and go as their items say: ctrl+M brings the console in front of a patcher
//   over it, the Fonts window closes by Escape, by the close key and by Edit > Hide Fonts,
//   Preferences and Interface Colors open apart, the About window is titled About Kel and its
//   version line stands clear of its copy button;
// - Help > Reference names the one box selected and opens its page, and names none once it
//   is deselected; a snippet saved from the toolbar is listed under Edit > Paste From at
//   once, and choosing it pastes its boxes.
#include "tests/app/contrast.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::output_of;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"}); }
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
std::string shot(kelapptest::WindowedRun& kel, const std::string& wid, const std::string& name) {
    std::string png = kel.dir + "/" + name;
    run({"import", "-window", wid, png});
    return png;
}

// The audio switch of the window's top toolbar: the last of its controls, as kel noted them
// once the window settled (KEL_TEST_WIDGETS); in screen points, empty when not noted.
juce::Rectangle<int> audio_switch(const std::string& widgets, const std::string& wid) {
    kelapptest::NotedWindow w;
    juce::Rectangle<int> found;
    if (!kelapptest::noted_window(widgets, wid, w)) return found;
    for (const kelapptest::NotedControl& c : w.controls) {
        juce::Rectangle<int> r(c.place.x, c.place.y, c.place.w, c.place.h);
        // The top toolbar lies under the menu bar; its last control is the switch.
        if (c.kind == "toolcontrol" && r.getY() < w.place.y + 40 && r.getX() > found.getX()) found = r;
    }
    return found;
}
// Pixels of the audio colour (the theme's "audiocolor", a light blue) in the switch.
int lit(const std::string& png, juce::Rectangle<int> r) {
    return kelapptest::pixels_where(png, r.getX(), r.getY(), r.getWidth(), r.getHeight(), [](const kelapptest::Rgb& c) {
        return c.b > 150 && c.b > c.r + 60 && c.g > c.r + 30;
    });
}
// The topmost of the titles, by the display's stacking (the root's children are listed top first).
std::string topmost(const std::vector<std::string>& titles) {
    std::stringstream in(output_of("xwininfo -root -children 2>/dev/null"));
    for (std::string line; std::getline(in, line);)
        for (const std::string& t : titles)
            if (line.find("\"" + t + "\"") != std::string::npos) return t;
    return "";
}

const char* kSwitches =
    "{\"patcher\":{\"rect\":[150,160,520,320],\"boxes\":["
    "{\"box\":{\"kelclass\":\"message\",\"text\":\"; dsp start\",\"id\":\"obj-1\",\"patching_rect\":[30,20,90,22]}},"
    "{\"box\":{\"kelclass\":\"message\",\"text\":\"; dsp stop\",\"id\":\"obj-2\",\"patching_rect\":[150,20,90,22]}},"
    "{\"box\":{\"kelclass\":\"speakon~\",\"id\":\"obj-3\",\"patching_rect\":[30,80,45,45]}}],\"lines\":[]}}";

} // namespace

TEST(FirstEveningX, WhatShowsAStateFollowsItAtOnce) {
    KEL_NEEDS_DISPLAY("FirstEveningX.WhatShowsAStateFollowsItAtOnce");
    kelapptest::WindowedRun kel("first-evening-states");
    std::string widgets = kel.dir + "/widgets.txt", menus = kel.dir + "/menus.txt";
    // The canvas at screen point (150, 160): the window's bar, and its first title, lie where
    // the page window of Help > Keyboard Shortcuts opens.
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/switches.kelpat", kSwitches, 150, 160,
                                                    "KEL_TEST_WIDGETS=" + widgets + "\nKEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    juce::Rectangle<int> power;
    ASSERT_TRUE(wait_for([&] { return !(power = audio_switch(widgets, wid)).isEmpty(); }, 5000)) << slurp(widgets);
    kelapptest::Geometry g = geometry(wid);
    power.translate(-g.x, -g.y);
    const int left = 150, top = 160;
    auto aside = [&] { run({"xdotool", "mousemove", std::to_string(left + 300), std::to_string(top + 200)}); };
    aside();
    std::string png = shot(kel, wid, "off.png");
    EXPECT_LT(lit(png, power), 5) << "audio is off at start: " << png;

    // Audio started and stopped three ways; the pointer rests on the canvas each time.
    struct Step {
        const char* what;
        int x, y;   // on the canvas
        bool on;
    } steps[] = {
        {"; dsp start clicked", 60, 31, true},
        {"; dsp stop clicked", 180, 31, false},
        {"speakon~ clicked", 52, 102, true},
        {"speakon~ clicked again", 52, 102, false},
    };
    int n = 0;
    for (const Step& s : steps) {
        click(left + s.x, top + s.y);
        aside();
        std::string name = "switch-" + std::to_string(n++) + ".png";
        bool follows = wait_for([&] {
            png = shot(kel, wid, name);
            return (lit(png, power) > 20) == s.on;
        }, 3000);
        kelapptest::keep_shot(png, "first-evening-" + name);
        EXPECT_TRUE(follows) << s.what << ": the switch shows audio " << (s.on ? "off" : "on") << " " << png;
    }

    // A menu opened over the canvas and closed leaves the window as it was.
    std::string before = shot(kel, wid, "before-menu.png");
    int help = kelapptest::bar_title_x(wid, 8);
    ASSERT_GT(help, 0);
    click(help, g.y + 12);
    ASSERT_TRUE(wait_for([&] { return !kel.find("menu").empty(); }, 3000)) << "no Help menu";
    pause(300);
    run({"xdotool", "key", "Escape"});
    wait_for([&] { return kel.find("menu").empty(); }, 2000);
    aside();
    pause(400);
    std::string after = shot(kel, wid, "after-menu.png");
    EXPECT_LE(std::atol(output_of("compare -metric AE '" + before + "' '" + after + "' null: 2>&1").c_str()), 40)
        << "the closed menu left pixels: " << after;

    // Help > Keyboard Shortcuts from the keys with the pointer on the title: the page opens
    // over the bar under the pointer, the pointer moves on within the page, the page closes.
    // No title of the bar stays lit.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Help", "Keyboard Shortcuts", menus)) << slurp(kel.log);
    std::string page = kel.window("Keyboard Shortcuts", 5000);
    ASSERT_FALSE(page.empty()) << "no page window";
    run({"xdotool", "mousemove", std::to_string(left + 250), std::to_string(top + 150)});
    pause(300);
    kelapptest::keys_in(page, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Keyboard Shortcuts").empty(); }, 4000)) << "the page stayed";
    pause(500);
    std::string bar = shot(kel, wid, "bar-after-page.png");
    kelapptest::keep_shot(bar, "first-evening-bar-after-page.png");
    // A lit title is the bar's light blue behind its title.
    int blue = kelapptest::pixels_where(bar, 0, 0, g.w, 22, [](const kelapptest::Rgb& c) {
        return kelapptest::near_rgb(c, 0x5b, 0x9b, 0xd5, 12);
    });
    EXPECT_LT(blue, 20) << "a title stayed lit: " << bar;
}

TEST(FirstEveningX, WindowsComeAndGoAsTheirItemsSay) {
    KEL_NEEDS_DISPLAY("FirstEveningX.WindowsComeAndGoAsTheirItemsSay");
    kelapptest::WindowedRun kel("first-evening-windows");
    std::string menus = kel.dir + "/menus.txt";
    std::string wid = kel.start_untitled("KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    std::string console = kel.window("Kel Console");
    ASSERT_FALSE(console.empty());

    // The patcher moved over the console; ctrl+M in it brings the console in front.
    run({"xdotool", "windowmove", wid, "600", "120"});
    kelapptest::keys_in(wid, "ctrl+n");   // a second patcher on top of both
    std::string second = kel.window("Untitled2", 5000);
    ASSERT_FALSE(second.empty());
    run({"xdotool", "windowmove", second, "620", "140"});
    pause(300);
    EXPECT_EQ(topmost({"Kel Console", "Untitled1", "Untitled2"}), "Untitled2");
    kelapptest::keys_in(second, "ctrl+m");
    EXPECT_TRUE(wait_for([&] { return topmost({"Kel Console", "Untitled1", "Untitled2"}) == "Kel Console"; }, 3000))
        << "ctrl+M left the console behind: " << topmost({"Kel Console", "Untitled1", "Untitled2"});
    kelapptest::keys_in(second, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Untitled2").empty(); }, 4000));

    // The Fonts window closes by Escape, by the close key, and by the item that showed it.
    struct Close {
        const char* how;
        std::string keys;   // empty: Edit > Hide Fonts
    } closes[] = {{"Escape", "Escape"}, {"the close key", "ctrl+w"}, {"Edit > Hide Fonts", ""}};
    for (const Close& c : closes) {
        ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Edit", "Show Fonts", menus)) << c.how;
        std::string fonts = kel.window("Fonts", 5000);
        ASSERT_FALSE(fonts.empty()) << c.how << ": no Fonts window";
        if (!c.keys.empty()) {
            kelapptest::keys_in(fonts, c.keys);
        } else {
            bool hide = false;
            for (auto& [label, enabled] : kelapptest::menu_items(wid, "Edit", menus))
                if (label == "Hide Fonts") hide = enabled;
            EXPECT_TRUE(hide) << "Edit shows no Hide Fonts while the Fonts window shows";
            if (hide) kelapptest::choose_menu_item(wid, "Edit", "Hide Fonts", menus);
        }
        EXPECT_TRUE(wait_for([&] { return kel.find("Fonts").empty(); }, 3000)) << c.how << " left the Fonts window";
        if (!kel.find("Fonts").empty()) kelapptest::keys_in(kel.find("Fonts"), "Escape");
    }

    // Preferences and Interface Colors, both open, stand apart.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Kel", "Preferences...", menus));
    std::string prefs = kel.window("Preferences", 5000);
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Options", "Edit Colors...", menus));
    std::string colours = kel.window("Interface Colors", 5000);
    ASSERT_FALSE(prefs.empty());
    ASSERT_FALSE(colours.empty());
    kelapptest::Geometry p = geometry(prefs), c = geometry(colours);
    EXPECT_FALSE(p.x == c.x && p.y == c.y) << "both at " << p.x << "," << p.y;
    for (const std::string& w : {prefs, colours}) kelapptest::keys_in(w, "ctrl+w");

    // The About window: its title, and its version line clear of the copy button.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Kel", "About Kel", menus));
    std::string about = kel.window("About Kel", 5000);
    ASSERT_FALSE(about.empty()) << "no window titled About Kel: " << output_of("xdotool search --onlyvisible --name . getwindowname %@");
    pause(500);
    std::string png = shot(kel, about, "about.png");
    kelapptest::keep_shot(png, "first-evening-about.png");
    juce::Image img = kelcontrast::read_png(png);
    kelapptest::Geometry a = geometry(about);
    // The texts above the picture's boxes (the bar and toolbar above, about 60 points).
    std::vector<kelcontrast::Found> lines = kelcontrast::text_runs(img, {0, 58, a.w, 70});
    ASSERT_GE(lines.size(), 2u) << "the version line and the button's text: " << png;
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_FALSE(lines[i].where.expanded(2).intersects(lines[j].where))
                << lines[i].describe() << " runs into " << lines[j].describe() << " " << png;
}

namespace {
const char* kOneBox =
    "{\"patcher\":{\"rect\":[100,80,520,320],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ 5\",\"id\":\"obj-1\",\"patching_rect\":[40,30,50,22]}}],\"lines\":[]}}";
// The button sits on the bottom toolbar after the lock and the zoom menu.
constexpr int kSnippetButtonX = 121, kSnippetButtonFromBottom = 17;
} // namespace

TEST(FirstEveningX, ReferenceNamesTheSelectedBoxAndASavedSnippetIsListedToPaste) {
    KEL_NEEDS_DISPLAY("FirstEveningX.ReferenceNamesTheSelectedBoxAndASavedSnippetIsListedToPaste");
    kelapptest::WindowedRun kel("first-evening-reference");
    std::string menus = kel.dir + "/menus.txt", file = kel.dir + "/one.kelpat";
    std::string wid = kelapptest::open_patcher_file(kel, file, kOneBox, 100, 80, "KEL_TEST_MENU_ROWS=" + menus);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const int left = 100, top = 80;
    kelapptest::keys_in(wid, "ctrl+e");
    pause(500);
    // The Help menu's reference item: "Reference", or "Open NAME Reference" for one box.
    auto reference = [&]() -> std::pair<std::string, bool> {
        auto items = kelapptest::menu_items(wid, "Help", menus);
        return items.size() > 2 ? items[2] : std::pair<std::string, bool>{"", false};
    };
    click(left + 70, top + 41);   // the box, selected
    pause(300);
    auto [named, on] = reference();
    EXPECT_EQ(named, "Open + Reference");
    EXPECT_TRUE(on) << named << " is disabled with one box selected";
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Help", "Open + Reference", menus));
    std::string page = kel.window("\\+ reference", 5000);
    EXPECT_FALSE(page.empty()) << "no reference window for +: " << output_of("xdotool search --onlyvisible --name . getwindowname %@");
    if (!page.empty()) kelapptest::keys_in(page, "ctrl+w");
    click(left + 300, top + 200);   // the empty canvas: nothing selected
    pause(300);
    auto [plain, still] = reference();
    EXPECT_EQ(plain, "Reference") << "deselected, the item still names a box";
    EXPECT_TRUE(still);

    // The box saved as a snippet from the bottom toolbar's button, then pasted from Edit > Paste From.
    kelapptest::keys_in(wid, "ctrl+a");
    pause(300);
    kelapptest::Geometry g = geometry(wid);
    click(g.x + kSnippetButtonX, g.y + g.h - kSnippetButtonFromBottom);
    pause(800);
    run({"xdotool", "type", "--delay", "50", "riff"});
    run({"xdotool", "key", "Return"});
    std::string saved = kel.dir + "/xdg-DATA/kel/snippets/riff.kelsnip";
    ASSERT_TRUE(wait_for([&] { return fs::exists(saved); }, 5000)) << slurp(kel.log);
    click(left + 300, top + 200);
    // Edit > Paste From > User Snippets > riff, by the keys.
    bool listed = false;
    for (auto& [label, enabled] : kelapptest::menu_items(wid, "Edit", menus))
        if (label == "Paste From") listed = enabled;
    ASSERT_TRUE(listed) << "Paste From is disabled after a snippet was saved";
    std::stringstream rows(slurp(menus));
    std::string last, line;
    std::vector<std::string> under;   // the rows of the last Edit menu below Paste From
    bool edit = false, in = false;
    while (std::getline(rows, line)) {
        if (line.rfind("menu\t", 0) == 0) edit = line == "menu\tEdit", under.clear(), in = false;
        else if (edit && line.find("\tPaste From") != std::string::npos && line.rfind("row\t0", 0) == 0) in = true;
        else if (edit && in && line.rfind("row\t0", 0) == 0) in = false;
        else if (edit && in) under.push_back(line);
    }
    std::string tree;
    for (const std::string& u : under) tree += u + "\n";
    EXPECT_NE(tree.find("riff"), std::string::npos) << "Paste From does not list the snippet:\n" << tree;
    // Chosen: one more box "+ 5" in the patcher, which then saves with both.
    kelapptest::Geometry w = geometry(wid);
    run({"xdotool", "windowraise", wid, "windowfocus", "--sync", wid});
    run({"xdotool", "mousemove", std::to_string(w.x + 16), std::to_string(w.y + 11), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([&] { return !kel.find("menu").empty(); }, 3000));
    int stop = 0;
    for (auto& [label, enabled] : kelapptest::menu_items(wid, "Edit", menus)) {
        if (label == "Paste From") break;
        if (enabled) ++stop;
    }
    run({"xdotool", "mousemove", std::to_string(w.x + 16), std::to_string(w.y + 11), "sleep", "0.2", "click", "1"});
    wait_for([&] { return !kel.find("menu").empty(); }, 3000);
    std::vector<std::string> keys = {"xdotool", "key", "--delay", "150", "Right", "Right"};
    for (int i = 0; i <= stop; ++i) keys.push_back("Down");
    for (const char* k : {"Right", "Right", "Return"}) keys.push_back(k);
    run(keys);
    std::string text = kelapptest::saved_matching(wid, file, "\\+5.*\\+5");
    EXPECT_NE(text.find("\"+5\""), text.rfind("\"+5\"")) << "no second box pasted:\n" << text;
}
