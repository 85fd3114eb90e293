// The colour selector, offscreen, CPU time of the painting thread, median:
//   selector_drag_repaint_ms  one drag step in a 300 by 420 swatches selector that moves
//                             the hue: the colour field and the hue strip painted again.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "graphics/kel_colourselector.h"

int main() {
    // The palette's first use reads the preferences folder: a private one.
    char tmpl[] = "/tmp/kelcolourbench-XXXXXX";
    std::string home = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    {
        juce::ScopedJuceInitialiser_GUI gui;
        kelcolour::ColourSelectorWithSwatches s(31, 4, 7);
        juce::Image image(juce::Image::ARGB, 300, 420, true);
        std::vector<double> ms;
        for (int i = 0; i < 200; ++i) {
            double t0 = kelbench::thread_seconds();
            s.setHue((float)(i % 100) / 100.0f);   // what a drag step in the hue strip does
            juce::Graphics g(image);
            s.getColourSpace()->paintEntireComponent(g, false);
            s.getHueStrip()->paintEntireComponent(g, false);
            ms.push_back((kelbench::thread_seconds() - t0) * 1000);
        }
        kelbench::report("selector_drag_repaint_ms", kelbench::median(ms), "ms");
    }
    std::filesystem::remove_all(home);
    return 0;
}
