// What the lesson tests look for on the screen in kel's own run.
#pragma once

#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace lessontest {

// The player's next button in the window's drawer, once found at one place twice in a row
// (the drawer has finished opening and the window growing): the rightmost lit point of the
// controls band (75 to 35 pixels above the window's bottom) with the dark background 4
// pixels right and 14 left of it. The screenshot is left in png; false when it never settles.
inline bool find_next_button(const std::string& wid, const std::string& png, int& x, int& y, int ms = 10000) {
    x = y = -1;
    return kelapptest::wait_for([&] {
        xdisplay::run({"xdotool", "sleep", "0.5"});
        kelapptest::Geometry g = kelapptest::geometry(wid);
        xdisplay::run({"import", "-window", "root", png});
        juce::Image img = juce::ImageFileFormat::loadFrom(juce::File(png));
        if (!img.isValid()) return false;
        auto litAt = [&](int px, int py) {
            juce::Colour c = img.getPixelAt(px, py);
            return c.getRed() > 190 && c.getGreen() > 190 && c.getBlue() > 190;
        };
        auto darkAt = [&](int px, int py) { return img.getPixelAt(px, py).getBrightness() < 0.35f; };
        int x0 = -1, y0 = -1;
        for (int px = g.x + g.w - 2; px > g.x + g.w / 2 && x0 < 0; --px)
            for (int py = g.y + g.h - 75; py < g.y + g.h - 35 && x0 < 0; ++py)
                if (litAt(px, py) && darkAt(px + 4, py) && darkAt(px - 14, py)) x0 = px - 5, y0 = py;
        bool same = x0 > 0 && x0 == x && y0 == y;
        x = x0, y = y0;
        return same;
    }, ms);
}

} // namespace lessontest
