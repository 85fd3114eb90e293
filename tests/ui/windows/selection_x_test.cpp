// Selecting in kel's own window as a person does: ctrl+A in an unlocked patcher outlines
// every box, Delete then empties it and ctrl+S saves the empty patcher; and a patcher's
// "selectbox" (sent by a box of the test bundle) opens a box's text with all of it
// selected, so that what the person types replaces it; and the patcher's box listeners
// hear the pointer a person moves over a box.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using kelapptest::dark_pixels;
using kelapptest::geometry;
using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 100, kTop = 80;

const char* kThree =
    "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,320],\"gridsize\":[15,15],\"boxes\":["
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"t b\",\"id\":\"obj-1\",\"patching_rect\":[40,40,60,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"+ 1\",\"id\":\"obj-2\",\"patching_rect\":[40,110,60,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print\",\"id\":\"obj-3\",\"patching_rect\":[200,180,60,22]}}],"
    "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
    "{\"patchline\":{\"source\":[\"obj-2\",0],\"destination\":[\"obj-3\",0]}}]}}";

void keys(const std::string& wid, const std::string& key) {
    run({"xdotool", "windowfocus", "--sync", wid, "key", "--delay", "80", key});
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

// Pixels of a rectangle of the picture in a selection's blue (clearly bluer than grey):
// the outline of selected boxes, or the highlight of selected text.
int blue_pixels(const std::string& png, int x, int y, int w, int h) {
    juce::Image im = juce::ImageFileFormat::loadFrom(juce::File(png));
    int n = 0;
    for (int j = y; j < y + h && im.isValid(); j++)
        for (int i = x; i < x + w; i++) {
            juce::Colour c = im.getPixelAt(i, j);
            n += c.getBlue() > c.getRed() + 40 && c.getBlue() > 120;
        }
    return n;
}

// Pixels of the light grey that highlights text typed into a box in dark letters
// ("text_editingcolor").
int highlight_pixels(const std::string& png, int x, int y, int w, int h) {
    juce::Image im = juce::ImageFileFormat::loadFrom(juce::File(png));
    int n = 0;
    for (int j = y; j < y + h && im.isValid(); j++)
        for (int i = x; i < x + w; i++) {
            juce::Colour c = im.getPixelAt(i, j);
            auto near = [&](int r, int g, int b) {
                return std::abs(c.getRed() - r) <= 6 && std::abs(c.getGreen() - g) <= 6 && std::abs(c.getBlue() - b) <= 6;
            };
            // The selection's colour behind dark text, or behind light text on a dark box.
            n += near(224, 224, 224) || near(84, 153, 211);
        }
    return n;
}

// The strip just outside a box's left edge, where the selection outline runs.
int outline_at(const std::string& png, int top, int x, int y) { return blue_pixels(png, x - 5, top + y, 5, 22); }

} // namespace

TEST(SelectionX, CtrlASelectsEveryBoxAndDeleteEmptiesThePatcher) {
    KEL_NEEDS_DISPLAY("SelectionX.CtrlASelectsEveryBoxAndDeleteEmptiesThePatcher");
    kelapptest::WindowedRun kel("select-all");
    std::string file = kel.dir + "/three.kelpat";
    std::ofstream(file) << kThree;
    kel.start({file});
    std::string wid = kel.window("three");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    int top = kTop - g.y;
    std::string png = kel.dir + "/select.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, top + 40, 60, 22) > 10;
    }, 8000)) << png;
    // Locked, ctrl+A selects nothing.
    keys(wid, "ctrl+a");
    run({"import", "-window", wid, png});
    EXPECT_EQ(outline_at(png, top, 40, 40), 0) << png;
    keys(wid, "ctrl+e");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return kelapptest::showsGrid(png, 300, top + 60, 60, 50);
    }, 8000)) << "ctrl+E did not unlock: " << png;
    EXPECT_EQ(outline_at(png, top, 40, 40), 0) << "nothing selected yet\n" << png;

    keys(wid, "ctrl+a");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return outline_at(png, top, 40, 40) > 10 && outline_at(png, top, 40, 110) > 10 && outline_at(png, top, 200, 180) > 10;
    }, 5000)) << "every box outlined: " << png;
    fs::copy_file(png, kel.dir + "/../select-all-selected.png", fs::copy_options::overwrite_existing);

    keys(wid, "Delete");
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, top + 40, 60, 22) < 3 && dark_pixels(png, 200, top + 180, 60, 22) < 3;
    }, 5000)) << "the boxes are gone from the picture: " << png;
    fs::copy_file(png, kel.dir + "/../select-all-deleted.png", fs::copy_options::overwrite_existing);

    keys(wid, "ctrl+s");
    std::string saved;
    EXPECT_TRUE(wait_for([&] {
        saved = slurp(file);
        return saved.find("\"patcher\"") != std::string::npos && saved.find("kelclass") == std::string::npos;
    }, 8000)) << "the saved file still holds boxes\n" << saved;
    EXPECT_EQ(saved.find("patchline"), std::string::npos) << saved;
}

TEST(SelectionX, APatchersSelectboxOpensTheBoxTextAllSelected) {
    KEL_NEEDS_DISPLAY("SelectionX.APatchersSelectboxOpensTheBoxTextAllSelected");
    kelapptest::WindowedRun kel("selectbox");
    std::string file = kel.dir + "/scripted.kelpat";
    std::ofstream(file) << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kelapptest topatcher 1500 selectbox obj-2\","
                           "\"id\":\"obj-1\",\"patching_rect\":[20,20,300,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print before\",\"id\":\"obj-2\","
                           "\"patching_rect\":[40,110,100,22]}}]}}";
    kel.start({file});
    std::string wid = kel.window("scripted");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    int top = kTop - g.y;
    std::string png = kel.dir + "/selectbox.png";
    // The box's text shows highlighted once the message has come.
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return highlight_pixels(png, 42, top + 112, 90, 18) > 300;
    }, 10000)) << "the text is not shown selected: " << png << "\n" << slurp(kel.log);
    fs::copy_file(png, kel.dir + "/../selectbox-highlighted.png", fs::copy_options::overwrite_existing);
    // Typing replaces all of it.
    run({"xdotool", "windowfocus", "--sync", wid, "type", "--delay", "60", "print after"});
    keys(wid, "Return");
    keys(wid, "ctrl+s");
    std::string saved;
    EXPECT_TRUE(wait_for([&] {
        saved = slurp(file);
        return std::regex_search(saved, std::regex(R"("text"\s*:\s*"print after")"));
    }, 8000)) << saved;
    EXPECT_EQ(saved.find("before"), std::string::npos) << "nothing of the old text is left\n" << saved;
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../selectbox-typed.png", fs::copy_options::overwrite_existing);
}

// The patcher's box listeners hear the mouse that a person moves over a box and presses on it.
TEST(SelectionX, BoxListenersHearThePointerOverABox) {
    KEL_NEEDS_DISPLAY("SelectionX.BoxListenersHearThePointerOverABox");
    kelapptest::WindowedRun kel("boxlistener");
    std::string file = kel.dir + "/listened.kelpat", rows = kel.dir + "/rows.txt";
    std::ofstream(file) << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,400,300],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kelapptest boxlistener\",\"id\":\"obj-1\","
                           "\"patching_rect\":[20,20,200,22]}},"
                           "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print heard\",\"id\":\"obj-2\","
                           "\"patching_rect\":[40,150,100,22]}}]}}";
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("listened");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = geometry(wid);
    std::string png = kel.dir + "/listened.png";
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        return dark_pixels(png, 40, kTop - g.y + 150, 100, 22) > 10;
    }, 8000)) << png;
    auto moveTo = [&](int x, int y) {
        run({"xdotool", "mousemove", std::to_string(g.x + x), std::to_string(kTop + y), "sleep", "0.2"});
    };
    moveTo(300, 250);
    moveTo(80, 155);
    moveTo(90, 160);
    run({"xdotool", "click", "1", "sleep", "0.3"});
    moveTo(300, 250);
    auto has = [&](const std::string& text) { return slurp(rows).find(text) != std::string::npos; };
    EXPECT_TRUE(wait_for([&] {
        return has("boxmouseenter obj-2") && has("boxmousemove obj-2") && has("boxmousedown obj-2") &&
               has("boxmouseup obj-2") && has("boxmouseleave obj-2");
    }, 5000)) << slurp(rows) << slurp(kel.log);
    run({"import", "-window", wid, png});
    fs::copy_file(png, kel.dir + "/../boxlistener.png", fs::copy_options::overwrite_existing);
}
