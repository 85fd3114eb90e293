// Boxes that draw, in kel's window on a virtual display, as a person opens them: a patcher
// file whose loadbang sends the drawing test boxes their painters and pictures, read back
// from the screenshot pixel by pixel: an offscreen group painted back at half opacity, a
// gradient source under the box's own translation and under a rotation, a picture file and an SVG file found
// beside the document, a comment's text in its colour, and an LED's and a menu box's colours
// set by their older messages of 0..255 integers (which must reach the style colours they
// stand for, or the style's colours would still show), and a picture box at half opacity.
// Then the zoom menu of the
// bottom toolbar is opened with a click and 200% chosen, and the wheel scrolls back to the
// canvas's corner: the same drawing at twice the size, and a menu box's pop-up opens below
// the box as it shows.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using kelapptest::Picture;
using kelapptest::Rgb;
using kelapptest::near_rgb;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;


// Four drawing test boxes side by side, a comment under them, one loadbang for all.
std::string drawing_patcher(const std::string& dir) {
    const std::string path = dir + "/drawing.kelpat";
    std::ofstream out(path);
    out << R"({"patcher":{"rect":[40,60,690,440],"boxes":[
{"box":{"kelclass":"newobj","text":"loadbang","id":"obj-1","patching_rect":[20,330,70,22]}},
{"box":{"kelclass":"message","text":"18","id":"obj-2","patching_rect":[100,330,30,22]}},
{"box":{"kelclass":"message","text":"setpattern linear 0 0 100 0, addcolorstop 0 1 0 0 1, addcolorstop 1 0 0 1 1, translate 50 0","id":"obj-3","patching_rect":[140,330,100,22]}},
{"box":{"kelclass":"message","text":"read halves.png","id":"obj-4","patching_rect":[250,330,100,22]}},
{"box":{"kelclass":"message","text":"read square.svg","id":"obj-5","patching_rect":[360,330,100,22]}},
{"box":{"kelclass":"message","text":"brgb 0 0 255, frgb 0 255 0, 1","id":"obj-6","patching_rect":[470,330,100,22]}},
{"box":{"kelclass":"message","text":"brgb 255 255 0","id":"obj-7","patching_rect":[580,330,90,22]}},
{"box":{"kelclass":"message","text":"setpattern linear 0 0 100 0, addcolorstop 0 1 0 0 1, addcolorstop 1 0 0 1 1, rotate 90 50 50","id":"obj-8","patching_rect":[580,300,90,22]}},
{"box":{"kelclass":"jgraphics_tester","id":"obj-11","patching_rect":[20,20,100,100]}},
{"box":{"kelclass":"jgraphics_tester","id":"obj-12","patching_rect":[140,20,100,100]}},
{"box":{"kelclass":"jgraphics_tester","id":"obj-13","patching_rect":[260,20,100,100]}},
{"box":{"kelclass":"jgraphics_tester","id":"obj-14","patching_rect":[380,20,100,100]}},
{"box":{"kelclass":"jgraphics_tester","id":"obj-15","patching_rect":[500,20,100,100]}},
{"box":{"kelclass":"comment","text":"MMMM","id":"obj-20","patching_rect":[20,150,300,70],"fontsize":48.0,"textcolor":[0.0,0.5,0.0,1.0]}},
{"box":{"kelclass":"led","id":"obj-21","patching_rect":[400,150,80,80]}},
{"box":{"kelclass":"poplist","id":"obj-22","patching_rect":[500,150,100,22]}},
{"box":{"kelclass":"imgframe","id":"obj-24","patching_rect":[360,240,60,40],"autofit":1,"alpha":0.5,"pic":"halves.png"}},
{"box":{"kelclass":"poplist","id":"obj-23","patching_rect":[230,125,90,20],"items":["apple",",","banana",",","cherry"]}}
],"lines":[
{"patchline":{"source":["obj-1",0],"destination":["obj-2",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-3",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-4",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-5",0]}},
{"patchline":{"source":["obj-2",0],"destination":["obj-11",0]}},
{"patchline":{"source":["obj-3",0],"destination":["obj-12",0]}},
{"patchline":{"source":["obj-4",0],"destination":["obj-13",0]}},
{"patchline":{"source":["obj-5",0],"destination":["obj-14",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-6",0]}},
{"patchline":{"source":["obj-6",0],"destination":["obj-21",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-7",0]}},
{"patchline":{"source":["obj-7",0],"destination":["obj-22",0]}},
{"patchline":{"source":["obj-1",0],"destination":["obj-8",0]}},
{"patchline":{"source":["obj-8",0],"destination":["obj-15",0]}}
]}})";
    return path;
}

// A picture of a green left half and a blue right half, and an SVG of one magenta square.
void picture_files(const std::string& dir) {
    run({"convert", "-size", "20x20", "xc:#00ff00", "-fill", "#0000ff", "-draw", "rectangle 10,0 19,19",
         dir + "/halves.png"});
    std::ofstream(dir + "/square.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect x="0" y="0" width="10" height="10" fill="#ff00ff"/></svg>)";
}

struct Probe {
    const char* what;
    int x, y;      // canvas point at zoom 1
    int r, g, b;   // the colour that must show there
    bool zoomed;   // still inside the window at 200%
};

// What the boxes must show, each probe well inside its box.
const Probe kProbes[] = {
    // the group: red painted, then a black square drawn offscreen and painted at half opacity
    {"group: outside the square", 28, 28, 255, 0, 0, true},
    {"group: inside the square", 70, 70, 128, 0, 0, true},
    // the gradient runs red to blue over 100 units, moved 50 right by the box's transform
    {"gradient: before its start", 160, 70, 255, 0, 0, true},
    {"gradient: a quarter of the way", 215, 70, 191, 0, 64, true},
    // the same gradient turned 90 degrees about the box's middle: clockwise on the screen,
    // so it runs from red at the top to blue at the bottom
    {"turned gradient: top", 550, 23, 247, 0, 8, false},
    {"turned gradient: bottom", 550, 117, 8, 0, 247, false},
    // the picture scaled to the box: its halves
    {"picture: left half", 280, 70, 0, 255, 0, true},
    {"picture: right half", 330, 70, 0, 0, 255, true},
    // the SVG square tiled over the box
    {"svg: magenta", 425, 65, 255, 0, 255, false},
    // the LED's colours set by their older messages of three 0..255 values, and lit
    {"led: background", 404, 154, 0, 0, 255, false},
    {"led: lit", 440, 190, 0, 255, 0, false},
    // a picture box at half opacity over the white canvas
    {"picture box at half opacity: left", 375, 260, 128, 255, 128, false},
    {"picture box at half opacity: right", 405, 260, 128, 128, 255, false},
    // the menu box's background set by its older message
    {"menu box: background", 560, 155, 255, 255, 0, false},
};

// Where the canvas's corner shows on the screen: the group box's red corner is the
// top-left-most red, at canvas point (20, 20) times the zoom. {-1, -1} when none shows.
std::pair<int, int> canvas_origin(const Picture& p, int zoom) {
    int minx = -1, miny = -1;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (near_rgb(p.at(x, y), 255, 0, 0, 6)) {
                if (minx < 0 || x < minx) minx = x;
                if (miny < 0 || y < miny) miny = y;
            }
    if (minx < 0) return {-1, -1};
    return {minx - 20 * zoom, miny - 20 * zoom};
}

// Pixels of the comment's text in its colour (0.5 green is 128).
int text_pixels(const Picture& p, std::pair<int, int> o, int zoom) {
    int n = 0;
    for (int y = (150 + 5) * zoom; y < (150 + 65) * zoom; ++y)
        for (int x = (20 + 5) * zoom; x < (20 + 290) * zoom; ++x)
            if (near_rgb(p.at(o.first + x, o.second + y), 0, 128, 0, 12)) ++n;
    return n;
}

Rgb at(const Picture& p, std::pair<int, int> o, const Probe& pr, int zoom) {
    return p.at(o.first + pr.x * zoom, o.second + pr.y * zoom);
}

bool all_shown(const Picture& p, int zoom) {
    const auto o = canvas_origin(p, zoom);
    if (o.first < 0) return false;
    for (const Probe& pr : kProbes)
        if ((zoom == 1 || pr.zoomed) && !near_rgb(at(p, o, pr, zoom), pr.r, pr.g, pr.b, 10)) return false;
    return text_pixels(p, o, zoom) > 200 * zoom * zoom;
}

void expect_shown(const Picture& p, int zoom) {
    const auto o = canvas_origin(p, zoom);
    ASSERT_GE(o.first, 0) << "no red shows";
    for (const Probe& pr : kProbes) {
        if (zoom != 1 && !pr.zoomed) continue;
        SCOPED_TRACE(pr.what);
        const Rgb c = at(p, o, pr, zoom);
        EXPECT_TRUE(near_rgb(c, pr.r, pr.g, pr.b, 10)) << c.r << "," << c.g << "," << c.b << " at zoom " << zoom;
    }
    EXPECT_GT(text_pixels(p, o, zoom), 200 * zoom * zoom) << "the comment's text in its colour at zoom " << zoom;
}

// The screen place of the bottom toolbar's first control (the zoom menu): the leftmost
// control item on the window's bottom edge, as kel noted its window's controls.
bool zoom_menu(const std::string& widgets, const std::string& wid, kelapptest::Geometry& out) {
    kelapptest::NotedWindow w;
    if (!kelapptest::noted_window(widgets, wid, w)) return false;
    bool found = false;
    for (const auto& c : w.controls)
        if (c.kind == "toolcontrol" && c.place.y + c.place.h >= w.place.y + w.place.h - 4 && (!found || c.place.x < out.x)) {
            out = c.place;
            found = true;
        }
    return found;
}

} // namespace

TEST(DrawingRunX, BoxesPaintTheirSourcesPicturesAndTextAndFollowTheZoom) {
    KEL_NEEDS_DISPLAY("DrawingRunX.BoxesPaintTheirSourcesPicturesAndTextAndFollowTheZoom");
    kelapptest::WindowedRun kel("drawing");
    picture_files(kel.dir);
    const std::string widgets = kel.dir + "/widgets.txt";
    kel.start({drawing_patcher(kel.dir)}, "KEL_TEST_WIDGETS=" + widgets);
    const std::string wid = kel.window("drawing");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    const std::string png = kel.dir + "/drawing.png";
    // The pictures are read after the loadbang: screenshots until everything shows at the
    // zoom (the last kept under the name), then read.
    auto shows_at = [&](int zoom, const char* name) {
        bool shown = wait_for([&] {
            run({"import", "-window", "root", png});
            return all_shown(Picture(png), zoom);
        }, 10000);
        kelapptest::keep_shot(png, name);
        EXPECT_TRUE(shown) << slurp(kel.log);
        expect_shown(Picture(png), zoom);
    };
    // A click that opens a pop-up menu, as a person clicks again when none came.
    auto click_open = [](int x, int y) {
        return kelapptest::open_popup([&] {
            kelapptest::pointer_to(x, y);
            run({"xdotool", "click", "1"});
        });
    };
    shows_at(1, "drawing-zoom1.png");

    // The zoom menu clicked open and 200% (its seventh item) chosen with the keys.
    kelapptest::Geometry zoom;
    ASSERT_TRUE(wait_for([&] { return zoom_menu(widgets, wid, zoom); }, 8000)) << slurp(widgets);
    ASSERT_TRUE(click_open(zoom.x + zoom.w / 2, zoom.y + zoom.h / 2));
    run({"xdotool", "key", "--delay", "60", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    // The view zooms about its middle: the wheel scrolls it back up and to the left.
    kelapptest::pointer_to(zoom.x + 200, zoom.y - 150);
    run({"xdotool", "click", "--repeat", "20", "--delay", "30", "4"});
    run({"xdotool", "keydown", "shift", "click", "--repeat", "20", "--delay", "30", "4", "keyup", "shift"});
    shows_at(2, "drawing-zoom2.png");

    // A click on the menu box at 200% opens its pop-up below the box as it shows (its
    // canvas rectangle 230, 125, 90 by 20 doubled), not over its lower half.
    const auto o = canvas_origin(Picture(png), 2);
    ASSERT_GE(o.first, 0);
    const int boxbottom = o.second + 2 * (125 + 20), boxleft = o.first + 2 * 230;
    ASSERT_TRUE(click_open(boxleft + 2 * 45, o.second + 2 * 135));
    const kelapptest::Geometry menu = kelapptest::geometry(kelapptest::popup_menu());
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "drawing-menu-zoom2.png");
    EXPECT_GE(menu.y, boxbottom - 6) << "the pop-up's top " << menu.y << ", the box's bottom " << boxbottom;
    EXPECT_GE(menu.x, boxleft - 4);
    run({"xdotool", "key", "Escape"});
}
