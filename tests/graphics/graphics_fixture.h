// Small ARGB surfaces with a context on them, pixel probes and a temporary folder
// that stands in for the file layer's path ids.
#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"

namespace gfxtest {

// Path id that names the test's temporary folder.
constexpr short kTempPath = -7;

juce::File tempFolder();
// The resolver and locator over the temporary folder, as the test program starts with.
void installTestResolvers();

struct Probe {
    int a, r, g, b;
};

inline Probe probe(t_jsurface* s, int x, int y) {
    juce::Colour c = s->image.getPixelAt(x, y);
    return {c.getAlpha(), c.getRed(), c.getGreen(), c.getBlue()};
}

inline int alphaAt(t_jsurface* s, int x, int y) { return s->image.getPixelAt(x, y).getAlpha(); }

// A cleared ARGB surface of w by h with a context drawing into it.
class Canvas {
public:
    Canvas(int w, int h) : surface(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h)), g(jgraphics_create(surface)) {}
    ~Canvas() {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    int alpha(int x, int y) const { return alphaAt(surface, x, y); }
    Probe at(int x, int y) const { return probe(surface, x, y); }
    // Number of pixels with any coverage in the rectangle.
    int covered(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += alpha(x, y) > 0;
        return n;
    }
    t_jsurface* surface;
    t_jgraphics* g;
};

} // namespace gfxtest
