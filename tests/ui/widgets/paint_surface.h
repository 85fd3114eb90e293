// An image a box paints into through the drawing layer, read pixel by pixel.
#pragma once

#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"

namespace keltest {

struct PaintSurface {
    PaintSurface(int w, int h) : s(jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, w, h)), g(jgraphics_create(s)) {}
    ~PaintSurface() {
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    PaintSurface(const PaintSurface&) = delete;
    PaintSurface& operator=(const PaintSurface&) = delete;
    juce::Colour at(int x, int y) const { return s->image.getPixelAt(x, y); }
    t_jsurface* s;
    t_jgraphics* g;
};

} // namespace keltest
