// Contrast read off a window's picture, as a person's eye takes it: the texts it shows
// (runs of glyph-sized marks on a common ground) with the contrast of their strongest ink
// against that ground, and a control's edge, the strongest of the control's own colours
// against what surrounds it. Ratios as the web's accessibility guidelines reckon them
// (1 to 21, from the colours' relative luminance).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

namespace kelcontrast {

double luminance(juce::Colour c);
double ratio(juce::Colour a, juce::Colour b);

struct Found {
    double ratio = 21;
    juce::Rectangle<int> where;   // in the picture
    juce::Colour ink, ground;
    std::string describe() const;   // "1.47:1 #0000FF on #333336 at 12,30 80x11"
};

// Every run of text the area of the picture shows.
std::vector<Found> text_runs(const juce::Image& picture, juce::Rectangle<int> area);
// The lowest of them (ratio 21 when the area shows no text).
Found lowest_text(const juce::Image& picture, juce::Rectangle<int> area);
// A control's edge against its surroundings (the control's rectangle in the picture).
Found control_edge(const juce::Image& picture, juce::Rectangle<int> control);

// A PNG read from a file; invalid when it cannot be read.
juce::Image read_png(const std::string& path);

} // namespace kelcontrast
