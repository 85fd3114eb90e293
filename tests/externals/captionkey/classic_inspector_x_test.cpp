// The classic boxes' attributes as a person meets them in the inspector of kel's window,
// in an unlocked patcher file: a new captionkey is drawn in the colours the inspector
// shows for it, with its text legible; a poplist's "Menu Mode" names its mode and offers
// its four modes, and choosing "Label" there takes the arrow off the box and is saved; a
// led whose inactive colour is switched off shows that colour's row disabled; and the
// poplist's every attribute, the empty ones among them, can be scrolled through.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas starts at screen point (100, 80); the inspector opens at its right.
const char* kPatcher = R"({"patcher":{"toolbarvisible":0,"rect":[100,80,600,400],"appversion":{"modernui":1},"boxes":[
{"box":{"kelclass":"led","id":"obj-1","patching_rect":[40,40,60,60],"useoffcolor":0,
 "oncolor":[1.0,0.0,0.0,1.0],"bgcolor":[0.9,0.9,0.9,1.0],"offcolor":[0.2,0.2,0.2,1.0]}},
{"box":{"kelclass":"poplist","id":"obj-2","patching_rect":[260,40,120,24],"items":["apple",",","banana"]}},
{"box":{"kelclass":"captionkey","id":"obj-3","patching_rect":[40,160,120,24]}}],"lines":[]}})";
constexpr int kLeft = 100, kTop = 80;
// The inspector's first row under its tabs and column header, and the rows' height.
constexpr int kRow0 = kTop + 126, kRowH = 24;

std::string at(int v) { return std::to_string(v); }
void click(int x, int y) { run({"xdotool", "mousemove", at(x), at(y), "sleep", "0.3", "click", "1", "sleep", "0.5"}); }
int grey(const kelapptest::Rgb& c) { return (c.r + c.g + c.b) / 3; }
// The picture's pixels in the rectangle lighter than the grey.
int lighter(const std::string& png, int x, int y, int w, int h, int than) {
    return kelapptest::pixels_where(png, x, y, w, h, [&](const kelapptest::Rgb& c) { return grey(c) > than; });
}

} // namespace

TEST(ClassicInspectorX, AttributesInTheInspectorMatchTheDrawingAndReachTheFile) {
    KEL_NEEDS_DISPLAY("ClassicInspectorX.AttributesInTheInspectorMatchTheDrawingAndReachTheFile");
    kelapptest::WindowedRun kel("classicinspector");
    const std::string file = kel.dir + "/classicinsp.kelpat", png = kel.dir + "/inspector.png";
    std::ofstream(file) << kPatcher;
    int top = 0;
    // Painted when the poplist's dark box shows; unlocked when the empty canvas shows the grid.
    std::string wid = kelapptest::start_unlocked(kel, file, kLeft, kTop, 260, 40, 120, 24, 300, 200, top);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    auto shot = [&] { run({"import", "-window", "root", png}); };

    // The captionkey selected and ctrl+I: the inspector's first row is its "Background Color".
    click(kLeft + 100, kTop + 172);
    kelapptest::keys_in(wid, "ctrl+i");
    kelapptest::Rgb swatch;
    // The window raised over the console, which may open over the drawer; the Basic tab's
    // segment in the highlight colour, and the swatch's white frame, show whole.
    auto frame = [&](int y) {
        return kelapptest::pixels_where(png, kLeft + 748, y - 10, 104, 20, [](const kelapptest::Rgb& c) { return grey(c) > 130; });
    };
    const bool opened = wait_for([&] {
        run({"xdotool", "windowraise", wid, "windowfocus", wid});
        shot();
        swatch = kelapptest::mean_rgb(png, kLeft + 770, kRow0 - 3, 60, 6);
        return kelapptest::pixels_where(png, kLeft + 605, kTop + 36, 70, 24,
                                        [](const kelapptest::Rgb& c) { return c.b > c.r + 40 && c.b > 140; }) > 600 &&
               frame(kRow0) > 150;
    });
    kelapptest::keep_shot(png, "classic-inspector-captionkey.png");
    ASSERT_TRUE(opened) << "the inspector opened " << png << slurp(kel.log);
    // The face's bottom rows are the button colour itself (its gradient lightens upwards),
    // under no text: the colour the swatch shows.
    kelapptest::Rgb face = kelapptest::mean_rgb(png, kLeft + 100, kTop + 181, 50, 2);
    EXPECT_TRUE(kelapptest::near_rgb(face, swatch.r, swatch.g, swatch.b, 24))
        << "face " << face.r << "," << face.g << "," << face.b << " swatch " << swatch.r << "," << swatch.g << "," << swatch.b
        << " " << png;
    // Its text "Button" reads well above the face.
    EXPECT_GT(lighter(png, kLeft + 42, kTop + 164, 60, 16, grey(face) + 90), 20) << "the text is legible " << png;

    // The poplist selected: "Menu Mode" (the fifth row, under Color's three and Items' one, below
    // two category headers) names Normal, and its menu offers the four modes.
    click(kLeft + 290, kTop + 52);
    const int modeRow = kRow0 + 6 * kRowH;
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "windowraise", wid, "windowfocus", wid});
        shot();
        return lighter(png, kLeft + 762, modeRow - 8, 60, 16, 170) > 20;
    })) << "Menu Mode shows its value " << png;
    // The arrow at the box's right end, light on the dark box.
    EXPECT_GT(lighter(png, kLeft + 360, kTop + 46, 14, 12, 170), 5) << "Normal draws the arrow " << png;
    ASSERT_TRUE(kelapptest::open_popup([&] { click(kLeft + 785, modeRow); })) << "the modes' menu opened " << png;
    shot();
    kelapptest::keep_shot(png, "classic-inspector-menumode.png");
    // Normal, Scrolling, Label, Toggle, 16 apart, the first centred 7 above the row's.
    auto item = [&](int i) { return modeRow - 7 + 16 * i; };
    EXPECT_GT(lighter(png, kLeft + 752, item(3) - 6, 40, 12, 170), 10) << "Toggle is the fourth item " << png;
    // The pointer goes over the item before the click, as a hand does.
    run({"xdotool", "mousemove", at(kLeft + 770), at(item(1)), "sleep", "0.3", "mousemove", at(kLeft + 780), at(item(2)),
         "sleep", "0.4", "click", "1", "sleep", "0.5"});
    EXPECT_TRUE(wait_for([&] {
        shot();
        return lighter(png, kLeft + 360, kTop + 46, 14, 12, 170) == 0;
    })) << "a Label draws no arrow " << png;
    std::string saved = kelapptest::saved_matching(wid, file, "\"menumode\":2");
    EXPECT_NE(saved.find("\"menumode\":2"), std::string::npos) << saved;

    // The led selected: its Color rows are Background, Hilited LED and Inactive LED Color; with
    // "Use Inactive Color" off the last one's label is drawn dimmer than the others.
    click(kLeft + 70, kTop + 70);
    ASSERT_TRUE(wait_for([&] {
        run({"xdotool", "windowraise", wid, "windowfocus", wid});
        shot();
        // The lit colour's swatch: red.
        kelapptest::Rgb red = kelapptest::mean_rgb(png, kLeft + 770, kRow0 + kRowH - 6, 60, 8);
        return red.r > 200 && red.g < 60;
    })) << "the led's rows " << png;
    kelapptest::keep_shot(png, "classic-inspector-led.png");
    const int bright = 200;   // the rows' text is lighter than this, a disabled row's is not
    EXPECT_GT(lighter(png, kLeft + 622, kRow0 + kRowH - 8, 100, 16, bright), 20) << "Hilited LED Color is enabled " << png;
    EXPECT_EQ(lighter(png, kLeft + 622, kRow0 + 2 * kRowH - 8, 100, 16, bright), 0) << "Inactive LED Color is disabled " << png;
    EXPECT_GT(lighter(png, kLeft + 622, kRow0 + 2 * kRowH - 8, 100, 16, 120), 20) << "and still legible " << png;

    // The poplist again, every attribute (the All tab) scrolled through: rows whose value is
    // empty ("File Types" with no types) show, and kel goes on.
    click(kLeft + 290, kTop + 52);
    click(kLeft + 860, kTop + 48);
    run({"xdotool", "key", "Escape", "sleep", "0.3", "mousemove", at(kLeft + 750), at(kTop + 320), "sleep", "0.2"});
    for (int i = 0; i < 12; ++i) run({"xdotool", "click", "5", "sleep", "0.1"});
    ASSERT_EQ(kel.wait_exit(1500), -1) << "kel ended while the rows were shown " << slurp(kel.log);
    shot();
    kelapptest::keep_shot(png, "classic-inspector-all.png");
    EXPECT_GT(lighter(png, kLeft + 622, kTop + 100, 100, 300, 200), 100) << "the rows are drawn " << png;
}
