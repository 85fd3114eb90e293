// The markup box in kel's window, as a person sees and uses it: the fixture patcher opens
// locked with a bold word and a link "go 1"; the bold word is drawn with denser ink than
// the plain word beside it, and a click on the link prints "print: go 1". A click on the
// message box below sets new markup, shown in place of the old, whose link prints "again".
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

// Column spans of a row band holding ink of the wanted kind (dark or blue), gaps over 3 px apart.
std::vector<std::pair<int, int>> spans(const juce::Image& img, int y0, int y1, bool blue) {
    std::vector<std::pair<int, int>> out;
    int start = -1, last = -10;
    for (int x = 0; x < img.getWidth(); x++) {
        bool ink = false;
        for (int y = y0; y < y1 && !ink; y++) {
            juce::Colour c = img.getPixelAt(x, y);
            ink = blue ? (c.getBlue() > 150 && c.getRed() < 90 && c.getGreen() < 90)
                       : (c.getBrightness() < 0.45f && c.getBlue() < 150);
        }
        if (!ink) continue;
        if (x - last > 3) {
            if (start >= 0) out.push_back({start, last + 1});
            start = x;
        }
        last = x;
    }
    if (start >= 0) out.push_back({start, last + 1});
    return out;
}

// Dark pixels per column of a span.
double density(const juce::Image& img, std::pair<int, int> span, int y0, int y1) {
    int n = 0;
    for (int x = span.first; x < span.second; x++)
        for (int y = y0; y < y1; y++) n += img.getPixelAt(x, y).getBrightness() < 0.45f;
    return (double)n / std::max(1, span.second - span.first);
}

} // namespace

TEST(MarkupX, TheBoldRunIsDrawnAndClickingTheLinkPrintsIt) {
    KEL_NEEDS_DISPLAY("MarkupX.TheBoldRunIsDrawnAndClickingTheLinkPrintsIt");
    kelapptest::WindowedRun kel("markupx");
    std::string rows = kel.dir + "/rows.txt", png = kel.dir + "/markup.png";
    kel.start({std::string(KEL_TEST_SOURCE_DIR_VALUE) + "/fixtures/markup.kelpat"}, "KEL_TEST_CONSOLE_ROWS=" + rows);
    std::string wid = kel.window("markup");
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);
    kelapptest::Geometry g = kelapptest::geometry(wid);
    // The box's text line is at canvas (20, 20) to (380, 50); the canvas's top is where the
    // patcher's rectangle put it (screen y 80).
    const int top = 80 - g.y, bandTop = top + 22, bandBottom = top + 48;
    juce::Image img;
    std::vector<std::pair<int, int>> words, link;
    ASSERT_TRUE(wait_for([&] {
        run({"import", "-window", wid, png});
        img = juce::ImageFileFormat::loadFrom(juce::File(png));
        if (!img.isValid()) return false;
        words = spans(img, bandTop, bandBottom, false);
        link = spans(img, bandTop, bandBottom, true);
        return words.size() >= 6 && !link.empty();
    }, 10000)) << png << " words " << words.size() << " link spans " << link.size() << "\n" << slurp(kel.log);
    // "A", "bold", "word", ...: the second word is bold, the third plain.
    double bold = density(img, words[1], bandTop, bandBottom), plain = density(img, words[2], bandTop, bandBottom);
    EXPECT_GT(bold, plain * 1.2) << png << " bold " << bold << " plain " << plain;

    // The link's middle, clicked as a hand does.
    int cx = g.x + (link.front().first + link.back().second) / 2, cy = g.y + (bandTop + bandBottom) / 2;
    run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "go 1", "print") == 1; }, 5000))
        << slurp(rows) << slurp(kel.log);
    // A click on the plain text sends nothing.
    run({"xdotool", "mousemove", std::to_string(g.x + (words[0].first + words[0].second) / 2), std::to_string(cy),
         "sleep", "0.3", "click", "1", "sleep", "0.5"});
    EXPECT_EQ(kelapptest::console_rows_with(rows, "go 1", "print"), 1) << slurp(rows);

    // The message box below sets new markup: the box shows "A new page" and a link "again"
    // in place of the old text, and a click on the new link prints its href.
    run({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + top + 111), "sleep", "0.3", "click", "1"});
    std::vector<std::pair<int, int>> newWords, newLink;
    bool shown = wait_for([&] {
        run({"import", "-window", wid, png});
        img = juce::ImageFileFormat::loadFrom(juce::File(png));
        if (!img.isValid()) return false;
        newWords.clear();
        // The message box's cord crosses the band as a thin dark line: not a word.
        for (auto sp : spans(img, bandTop, bandBottom, false))
            if (sp.second - sp.first > 3) newWords.push_back(sp);
        newLink = spans(img, bandTop, bandBottom, true);
        // Fewer runs of ink than the old text's, all before the one link.
        return newWords.size() >= 3 && newWords.size() < words.size() && newLink.size() == 1 &&
               newWords.back().second < newLink[0].first;
    }, 10000);
    kelapptest::keep_shot(png, "markup-set.png");
    std::string at;
    for (auto sp : newWords) at += " " + std::to_string(sp.first) + "-" + std::to_string(sp.second);
    ASSERT_TRUE(shown) << png << " words" << at << ", link spans " << newLink.size();
    run({"xdotool", "mousemove", std::to_string(g.x + (newLink[0].first + newLink[0].second) / 2), std::to_string(cy),
         "sleep", "0.3", "click", "1"});
    EXPECT_TRUE(wait_for([&] { return kelapptest::console_rows_with(rows, "again", "print") == 1; }, 5000)) << slurp(rows);
    EXPECT_EQ(kelapptest::console_rows_with(rows, "go 1", "print"), 1) << slurp(rows);
}
