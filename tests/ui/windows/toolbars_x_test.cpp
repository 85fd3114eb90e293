// The patcher window's toolbars in kel's own window, driven with xdotool as a person would:
// the icons of the top and bottom toolbars, the caption shown over a resting mouse, the edit
// menu of a right click and the command of a plain one; the
// top toolbar's pin, which shrinks the window while the canvas stays on the same screen
// pixels, the edge that slides the toolbar back in and the saved pin mask; and the zoom
// menu, whose choice zooms the canvas and which shows each window's own zoom; and an item
// removed through the edit menu, saved with the patcher, still gone when it is reopened and
// added back through the same menu.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// The canvas of every test window starts at screen point (100, 120) and is 400 by 260.
constexpr int kLeft = 100, kTop = 120, kWidth = 400, kHeight = 260, kThick = 34;

std::string patcher_text(int left, const char* box) {
    return "{\"patcher\":{\"rect\":[" + std::to_string(left) + "," + std::to_string(kTop) + "," + std::to_string(kWidth) +
           "," + std::to_string(kHeight) + "],\"boxes\":[{\"box\":{\"kelclass\":\"newobj\",\"text\":\"loadbang\",\"id\":\"obj-1\"," +
           "\"patching_rect\":" + box + "}}],\"lines\":[]}}";
}

using xdisplay::xdo;
void move_to(int x, int y) { xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05"}); }

// The whole screen as it is now.
juce::Image screen(const std::string& dir, const std::string& name = "screen.png") {
    std::string png = dir + "/" + name;
    run({"import", "-window", "root", png});
    return juce::ImageFileFormat::loadFrom(juce::File(png));
}
int brightness(juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3; }
// Pixels of a screen area whose brightness lies in [lo, hi].
int count(const juce::Image& img, int x, int y, int w, int h, int lo, int hi) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (i >= 0 && j >= 0 && i < img.getWidth() && j < img.getHeight()) {
                int b = brightness(img.getPixelAt(i, j));
                n += b >= lo && b <= hi;
            }
    return n;
}
// Pixels of an area that differ between two screens.
int differing(const juce::Image& a, const juce::Image& b, int x, int y, int w, int h) {
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) n += a.getPixelAt(i, j) != b.getPixelAt(i, j);
    return n;
}
void keep(const std::string& dir, const std::string& from, const std::string& to) {
    fs::copy_file(dir + "/" + from, dir + "/../" + to, fs::copy_options::overwrite_existing);
}

// kel on one or more patcher files; the window of the first, focused.
std::string start(kelapptest::WindowedRun& kel, const std::vector<std::string>& files, const std::string& title) {
    kel.start(files);
    std::string wid = kel.window(title);
    if (wid.empty()) return wid;
    // Painted once the box's text is there.
    wait_for([&] {
        juce::Image s = screen(kel.dir);
        return s.isValid() && count(s, kLeft + 40, kTop + 40, 80, 22, 0, 110) > 20;
    }, 8000);
    xdo({"windowfocus", "--sync", wid});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return wid;
}

bool menu_open() { return !kelapptest::output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null").empty(); }

// A right click at a screen point until a menu shows: a click lost while the window was
// still busy is given again, as a person would.
bool right_click_opens_menu(int x, int y) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        xdo({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "3"});
        if (kelapptest::wait_for(menu_open, 2500)) return true;
    }
    return false;
}

} // namespace

TEST(ToolbarsX, TopAndBottomToolbarsShowIconsAndARestingMouseShowsTheCaption) {
    KEL_NEEDS_DISPLAY("ToolbarsX.TopAndBottomToolbarsShowIconsAndARestingMouseShowsTheCaption");
    kelapptest::WindowedRun kel("toolbars-icons");
    std::string file = kel.dir + "/icons.kelpat";
    std::ofstream(file) << patcher_text(kLeft, "[40,40,80,22]");
    std::string wid = start(kel, {file}, "icons");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    // The window holds the canvas where the file put it, with a toolbar on the left,
    // above and below it.
    kelapptest::Geometry g = geometry(wid);
    EXPECT_EQ(g.x, kLeft - kThick);
    EXPECT_EQ(g.x + g.w, kLeft + kWidth);
    EXPECT_EQ(g.y + g.h, kTop + kHeight + kThick);
    juce::Image s = screen(kel.dir, "icons.png");
    keep(kel.dir, "icons.png", "toolbars-icons.png");
    // The toolbars are dark; their icons are light strokes on them.
    int topIcons = count(s, kLeft - kThick, kTop - kThick, 100, kThick, 120, 255);
    int bottomIcons = count(s, kLeft - kThick, kTop + kHeight, 34, kThick, 120, 255);
    EXPECT_GT(topIcons, 60) << "new, open and save";
    EXPECT_GT(bottomIcons, 15) << "the lock";
    EXPECT_GT(count(s, kLeft - kThick, kTop - kThick, g.w, kThick, 0, 80), g.w * kThick / 2);
    EXPECT_GT(count(s, kLeft - kThick, kTop + kHeight, g.w, kThick, 0, 80), g.w * kThick / 2);

    // Under the first item of the top toolbar lies the white canvas until the caption shows there.
    EXPECT_LT(count(s, kLeft, kTop + 2, 40, 22, 0, 100), 20);
    move_to(kLeft - kThick + 15, kTop - 17);
    move_to(kLeft - kThick + 17, kTop - 17);
    juce::Image shown;
    ASSERT_TRUE(wait_for([&] {
        shown = screen(kel.dir, "caption.png");
        return count(shown, kLeft, kTop + 2, 40, 22, 0, 100) > 500;
    }, 5000)) << "no caption";
    keep(kel.dir, "caption.png", "toolbars-caption.png");
    // Its light text says what the item does.
    EXPECT_GT(count(shown, kLeft - kThick, kTop + 4, 80, 18, 150, 255), 30);
    // Leaving the item takes it away.
    move_to(kLeft + 200, kTop + 150);
    EXPECT_TRUE(wait_for([&] { return count(screen(kel.dir), kLeft, kTop + 2, 40, 22, 0, 100) < 20; }, 5000));

    // A right click on the item opens the toolbar's own menu and does not run the item.
    EXPECT_TRUE(right_click_opens_menu(kLeft - kThick + 17, kTop - 17)) << "no edit menu";
    screen(kel.dir, "editmenu.png");
    keep(kel.dir, "editmenu.png", "toolbars-edit-menu.png");
    xdo({"key", "Escape"});
    EXPECT_TRUE(wait_for([&] { return !menu_open(); }, 5000));
    EXPECT_TRUE(kel.find("Untitled1").empty()) << "the right click made a patcher";
    // A plain click runs it: a new patcher window.
    xdo({"mousemove", std::to_string(kLeft - kThick + 17), std::to_string(kTop - 17), "sleep", "0.2", "click", "1"});
    EXPECT_FALSE(kel.window("Untitled1", 8000).empty()) << slurp(kel.log);
}

TEST(ToolbarsX, UnpinningTheTopToolbarShrinksTheWindowAroundTheCanvasAndTheEdgeSlidesItIn) {
    KEL_NEEDS_DISPLAY("ToolbarsX.UnpinningTheTopToolbarShrinksTheWindowAroundTheCanvasAndTheEdgeSlidesItIn");
    kelapptest::WindowedRun kel("toolbars-pin");
    std::string file = kel.dir + "/pin.kelpat";
    std::ofstream(file) << patcher_text(kLeft, "[40,40,80,22]");
    std::string wid = start(kel, {file}, "pin");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry before = geometry(wid);
    // The pin shows on the toolbar's lower edge while the mouse is over the toolbar.
    // Over the toolbar's empty end, right of its controls.
    move_to(kLeft + 375, kTop - 20);
    move_to(kLeft + 377, kTop - 20);
    int pinX = -1;
    juce::Image pinned;
    ASSERT_TRUE(wait_for([&] {
        pinned = screen(kel.dir, "pinned.png");
        juce::Colour back = pinned.getPixelAt(kLeft - kThick + 2, kTop - 2);
        int run = 0;
        for (int x = kLeft - kThick; x < kLeft + kWidth; ++x) {
            run = pinned.getPixelAt(x, kTop - 2) != back ? run + 1 : 0;
            if (run >= 8) {
                pinX = x - 4;
                return true;
            }
        }
        return false;
    }, 5000)) << "no pin";
    keep(kel.dir, "pinned.png", "toolbars-pinned.png");
    // Clicked, then the mouse goes on into the canvas.
    xdo({"mousemove", std::to_string(pinX), std::to_string(kTop - 3), "sleep", "0.1", "click", "1", "mousemove",
         std::to_string(kLeft + 200), std::to_string(kTop + 200)});
    ASSERT_TRUE(wait_for([&] {
        kelapptest::Geometry g = geometry(wid);
        return g.y == before.y + kThick && g.h == before.h - kThick;
    }, 5000)) << geometry(wid).y << " " << geometry(wid).h;
    kelapptest::Geometry after = geometry(wid);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.w, before.w);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    juce::Image unpinned = screen(kel.dir, "unpinned.png");
    keep(kel.dir, "unpinned.png", "toolbars-unpinned.png");
    // The canvas is on the very same screen pixels.
    EXPECT_EQ(differing(pinned, unpinned, kLeft, kTop, kWidth, kHeight), 0);
    // The toolbar's old strip is no longer the window's.
    EXPECT_GT(differing(pinned, unpinned, kLeft + 10, kTop - kThick + 2, 200, 5), 500);

    // The mouse at the canvas's top edge slides the toolbar in over the canvas.
    EXPECT_LT(count(unpinned, kLeft + 10, kTop + 4, 60, 22, 0, 100), 20);
    move_to(kLeft + 200, kTop + 60);
    move_to(kLeft + 200, kTop + 2);
    ASSERT_TRUE(wait_for([&] { return count(screen(kel.dir, "slid.png"), kLeft + 10, kTop + 4, 60, 22, 0, 100) > 800; },
                         5000)) << "the toolbar did not slide in";
    keep(kel.dir, "slid.png", "toolbars-slid-in.png");
    // Sliding in leaves the window as it is; its icons are there.
    EXPECT_EQ(geometry(wid).h, after.h);
    EXPECT_GT(count(screen(kel.dir), kLeft - kThick, kTop, 100, kThick, 120, 255), 60);
    // Leaving the edge slides it away again.
    move_to(kLeft + 200, kTop + 200);
    EXPECT_TRUE(wait_for([&] { return count(screen(kel.dir), kLeft + 10, kTop + 4, 60, 22, 0, 100) < 20; }, 5000));

    // The file keeps the unpinned top toolbar in its mask.
    xdo({"windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+s"});
    std::string saved;
    ASSERT_TRUE(wait_for([&] {
        saved = slurp(file);
        return saved.find("toolbars_unpinned_last_save") != std::string::npos;
    }, 5000)) << saved << slurp(kel.log);
    EXPECT_TRUE(std::regex_search(saved, std::regex(R"("toolbars_unpinned_last_save"\s*:\s*2\b)"))) << saved;
}

TEST(ToolbarsX, TheZoomMenuReadsTheZoomZoomsTheCanvasAndShowsEachWindowsOwnZoom) {
    KEL_NEEDS_DISPLAY("ToolbarsX.TheZoomMenuReadsTheZoomZoomsTheCanvasAndShowsEachWindowsOwnZoom");
    kelapptest::WindowedRun kel("toolbars-zoom");
    // The box's text is the canvas's only black; zoomed, there is more of it.
    std::string a = kel.dir + "/first.kelpat", b = kel.dir + "/second.kelpat";
    std::ofstream(a) << patcher_text(kLeft, "[170,119,60,22]");
    std::ofstream(b) << patcher_text(kLeft + 500, "[170,119,60,22]");
    kel.start({a, b});
    std::string wa = kel.window("first"), wb = kel.window("second");
    ASSERT_FALSE(wa.empty() || wb.empty()) << slurp(kel.log);
    ASSERT_TRUE(wait_for([&] { return count(screen(kel.dir), kLeft + 170, kTop + 119, 60, 22, 0, 110) > 10; }, 8000));
    // The zoom menu is the bottom toolbar's item after the lock and the separator.
    auto menu = [](int left) { return juce::Rectangle<int>(left + 6, kTop + kHeight + 6, 60, 22); };
    auto menu_pixels = [&](const juce::Image& s, int left) {
        juce::Rectangle<int> r = menu(left);
        return s.getClippedImage(r).createCopy();
    };
    auto same = [](const juce::Image& x, const juce::Image& y) {
        return x.getWidth() == y.getWidth() && differing(x, y, 0, 0, x.getWidth(), x.getHeight()) == 0;
    };
    xdo({"windowfocus", "--sync", wa});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    juce::Image s = screen(kel.dir, "zoom100.png");
    keep(kel.dir, "zoom100.png", "toolbars-zoom-100.png");
    juce::Image a100 = menu_pixels(s, kLeft);
    int boxInk = count(s, kLeft, kTop, kWidth, kHeight, 0, 110);
    EXPECT_GT(count(a100, 0, 0, 60, 22, 120, 255), 20) << "the menu's text";

    // The menu opens on a click; the seventh entry is 200%.
    xdo({"mousemove", std::to_string(kLeft + 30), std::to_string(kTop + kHeight + 17), "sleep", "0.2", "click", "1"});
    ASSERT_TRUE(wait_for([] { return !kelapptest::output_of("xdotool search --onlyvisible --name '^menu$' 2>/dev/null").empty(); },
                         5000)) << "no menu";
    xdo({"sleep", "0.3", "key", "--delay", "60", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    juce::Image z;
    ASSERT_TRUE(wait_for([&] {
        z = screen(kel.dir, "zoom200.png");
        return count(z, kLeft, kTop, kWidth, kHeight, 0, 110) > boxInk * 5 / 2;
    }, 5000)) << "the canvas did not zoom";
    keep(kel.dir, "zoom200.png", "toolbars-zoom-200.png");
    move_to(kLeft + 200, kTop + 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    juce::Image a200 = menu_pixels(screen(kel.dir), kLeft);
    EXPECT_FALSE(same(a100, a200)) << "the menu still reads 100%";

    // The other window, brought forward, shows its own 100%; back in the first, 200% again.
    xdo({"windowfocus", "--sync", wb});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    juce::Image other = screen(kel.dir, "other.png");
    keep(kel.dir, "other.png", "toolbars-zoom-other.png");
    EXPECT_TRUE(same(menu_pixels(other, kLeft + 500), a100));
    EXPECT_LT(count(other, kLeft + 500, kTop, kWidth, kHeight, 0, 110), boxInk * 2);
    xdo({"windowfocus", "--sync", wa});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(same(menu_pixels(screen(kel.dir), kLeft), a200));
}

TEST(ToolbarsX, RemovingAnItemFromTheToolbarTakesItAwaySavesWithThePatcherAndStaysAwayWhenReopened) {
    KEL_NEEDS_DISPLAY("ToolbarsX.RemovingAnItemFromTheToolbarTakesItAwaySavesWithThePatcherAndStaysAwayWhenReopened");
    // The top toolbar starts at the left toolbar's edge: new (34 wide), open and save (29 each).
    const int saveX = kLeft - kThick + 34 + 29, saveW = 29, barY = kTop - kThick;
    auto save_ink = [&](const juce::Image& s) { return count(s, saveX + 4, barY + 4, saveW - 8, kThick - 8, 120, 255); };
    auto open_ink = [&](const juce::Image& s) { return count(s, saveX - 29 + 4, barY + 4, saveW - 8, kThick - 8, 120, 255); };
    std::string file;
    int openBefore = 0;
    // The controls after save (the search field, the audio switch) move into its place when
    // it goes: its absence shows as its place no longer looking as it did.
    juce::Image withSave;
    auto save_gone = [&](const juce::Image& s) { return differing(withSave, s, saveX + 4, barY + 4, saveW - 8, kThick - 8) > 40; };
    {
        kelapptest::WindowedRun kel("toolbars-remove");
        file = kel.dir + "/remove.kelpat";
        std::ofstream(file) << patcher_text(kLeft, "[40,40,80,22]");
        std::string wid = start(kel, {file}, "remove");
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        move_to(kLeft + 200, kTop + 150);
        juce::Image before = screen(kel.dir, "before.png");
        keep(kel.dir, "before.png", "toolbars-remove-before.png");
        openBefore = open_ink(before);
        withSave = before.createCopy();
        ASSERT_GT(save_ink(before), 15) << "no save icon";
        ASSERT_GT(openBefore, 15) << "no open icon";

        // A right click on the save item; the menu's only entry removes it.
        ASSERT_TRUE(right_click_opens_menu(saveX + saveW / 2, barY + kThick / 2)) << "no edit menu";
        screen(kel.dir, "menu.png");
        keep(kel.dir, "menu.png", "toolbars-remove-menu.png");
        xdo({"sleep", "0.3", "key", "--delay", "80", "Down", "Return"});
        ASSERT_TRUE(wait_for([&] { return !menu_open(); }, 5000));
        move_to(kLeft + 200, kTop + 150);
        juce::Image after;
        ASSERT_TRUE(wait_for([&] {
            after = screen(kel.dir, "after.png");
            return save_gone(after);
        }, 5000)) << "the save icon is still there: " << save_ink(after);
        keep(kel.dir, "after.png", "toolbars-remove-after.png");
        // The items before it keep their places; the file waits for ctrl+S.
        EXPECT_NEAR(open_ink(after), openBefore, 3);
        EXPECT_EQ(slurp(file).find("toolbarexclusions"), std::string::npos);

        xdo({"windowfocus", "--sync", wid, "key", "--delay", "50", "ctrl+s"});
        std::string saved;
        ASSERT_TRUE(wait_for([&] {
            saved = slurp(file);
            return saved.find("toolbarexclusions") != std::string::npos;
        }, 5000)) << saved << slurp(kel.log);
        EXPECT_TRUE(std::regex_search(saved, std::regex(R"("toolbarexclusions"\s*:\s*\[\s*"save"\s*\])"))) << saved;
    }
    // Opened again, the patcher's window shows its top toolbar without the save item.
    kelapptest::WindowedRun again("toolbars-remove-again");
    std::string wid = start(again, {file}, "remove");
    ASSERT_FALSE(wid.empty()) << slurp(again.log);
    move_to(kLeft + 200, kTop + 150);
    juce::Image reopened;
    ASSERT_TRUE(wait_for([&] {
        reopened = screen(again.dir, "reopened.png");
        return open_ink(reopened) > 15;
    }, 5000));
    keep(again.dir, "reopened.png", "toolbars-remove-reopened.png");
    EXPECT_TRUE(save_gone(reopened));
    EXPECT_NEAR(open_ink(reopened), openBefore, 3);

    // A right click on the open item offers its removal and, after a separator, the save item
    // back; adding it shows it again in its place.
    ASSERT_TRUE(right_click_opens_menu(saveX - 29 + 14, barY + kThick / 2)) << "no edit menu";
    screen(again.dir, "addmenu.png");
    keep(again.dir, "addmenu.png", "toolbars-add-menu.png");
    xdo({"sleep", "0.3", "key", "--delay", "80", "Down", "Down", "Return"});
    ASSERT_TRUE(wait_for([&] { return !menu_open(); }, 5000));
    move_to(kLeft + 200, kTop + 150);
    juce::Image added;
    EXPECT_TRUE(wait_for([&] {
        added = screen(again.dir, "added.png");
        return save_ink(added) > 15;
    }, 5000)) << "the save icon did not come back";
    keep(again.dir, "added.png", "toolbars-add-after.png");
    EXPECT_NEAR(open_ink(added), openBefore, 3);
}
