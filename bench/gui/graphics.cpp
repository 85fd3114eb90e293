// Drawing speed: a full repaint of 300 boxes on a 1920 by 1080 surface, laying
// out one short line of text, and resampling a full HD image and an image buffer.
#include <juce_gui_basics/juce_gui_basics.h>

#include <time.h>

#include <algorithm>
#include <vector>

#include "bench_util.h"
#include "graphics/jgraphics.h"
#include "graphics/jgraphics_juce.h"
#include "graphics/kel_bitwrap.h"
#include "graphics/kel_sketch_image.h"

namespace {

// Plain data with no destructor: `text` is a raw pointer made by jtextlayout_create, and a copy of
// a Box shares it. main pushes copies into the vector and destroys each layout once, through the
// vector, at its end.
struct Box {
    double x, y, w, h;
    t_jtextlayout* text;
};

// CPU time of the painting thread: other work on a shared machine does not count.
double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Paints one whole frame and returns the CPU seconds it took. The grey fill over the entire
// surface comes first, so a frame does not build on what the frame before it left.
double paintOnce(t_jgraphics* g, const std::vector<Box>& boxes) {
    const double t0 = threadSeconds();
    jgraphics_set_source_rgb(g, 0.9, 0.9, 0.9);
    jgraphics_paint(g);
    for (const Box& b : boxes) {
        // Save and restore bracket the translate. Without them the offsets would add up, and the
        // second box, at x = 145, would be drawn at 20 + 145 = 165.
        jgraphics_save(g);
        jgraphics_translate(g, b.x, b.y);
        jgraphics_rectangle_rounded(g, 0, 0, b.w, b.h, 8, 8);
        jgraphics_set_source_rgb(g, 0.2, 0.2, 0.25);
        // The preserving fill keeps the path, so the stroke below outlines the same rounded
        // rectangle without building it again.
        jgraphics_fill_preserve(g);
        jgraphics_set_source_rgb(g, 0.6, 0.6, 0.7);
        jgraphics_set_line_width(g, 1);
        jgraphics_stroke(g);
        jtextlayout_draw(b.text, g);
        jgraphics_restore(g);
    }
    return threadSeconds() - t0;
}

} // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI toolkit;
    obex_init();

    t_jsurface* surface = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 1920, 1080);
    t_jgraphics* g = jgraphics_create(surface);
    t_jfont* font = jfont_create("DejaVu Sans", 0, 0, 12);
    const t_jrgba white{1, 1, 1, 1};

    std::vector<Box> boxes;
    const char* names[] = {"metro 500", "+ 1", "pack 0 0 0", "route start stop", "print result", "t b b i"};
    for (int i = 0; i < 300; ++i) {
        // Fifteen boxes to a row: i = 17 is column 2 of row 1, at x = 20 + 2 * 125 = 270 and y =
        // 20 + 52 = 72. The last, i = 299, ends at x = 1880 and y = 1030, so all 300 lie inside
        // the 1920 by 1080 surface.
        Box b{20.0 + (i % 15) * 125, 20.0 + (i / 15) * 52, 110, 22, jtextlayout_create()};
        // The text gets the box less its margins, 110 - 8 = 102 by 22 - 4 = 18, the same size that
        // the layout timing further down passes as plain numbers. Change the two together.
        jtextlayout_set(b.text, names[i % 6], font, 4, 2, b.w - 8, b.h - 4, 1, 3);
        jtextlayout_settextcolor(b.text, &white);
        boxes.push_back(b);
    }

    for (int i = 0; i < 5; ++i) paintOnce(g, boxes);   // warm the glyph cache
    std::vector<double> frames;
    for (int i = 0; i < 60; ++i) frames.push_back(paintOnce(g, boxes));
    std::sort(frames.begin(), frames.end());
    // With 60 sorted frames this is index 30, the upper of the two middle values rather than their
    // mean.
    kelbench::report("paint_300_boxes_ms", frames[frames.size() / 2] * 1e3, "ms");

    t_jtextlayout* l = jtextlayout_create();
    const int rounds = 20000;
    const double t0 = threadSeconds();
    // The six strings take turns, so two calls in a row do not set the same text.
    for (int i = 0; i < rounds; ++i) jtextlayout_set(l, names[i % 6], font, 4, 2, 102, 18, 1, 3);
    kelbench::report("textlayout_ns", (threadSeconds() - t0) / rounds * 1e9, "ns");
    kelbench::keep(l);

    // A full HD frame scaled to 720p with the default filter, as the image buffer scales.
    {
        bitwrap_init();
        std::vector<unsigned char> src(1920u * 1080u * 4), dst(1280u * 720u * 4);
        // The product is taken before the shift, and the cast keeps bits 24 to 31 of it: i = 1
        // gives 158 and i = 2 gives 60. The bytes vary, yet are the same on every run.
        for (size_t i = 0; i < src.size(); ++i) src[i] = (unsigned char)(i * 2654435761u >> 24);
        t_bitwrap_image s{src.data(), 1920, 1080, 1920 * 4, 4, 8, 0, 0};
        t_bitwrap_image d{dst.data(), 1280, 720, 1280 * 4, 4, 8, 0, 0};
        std::vector<double> runs;
        for (int i = 0; i < 12; ++i) {
            const double r0 = threadSeconds();
            bitwrap_interp(&s, &d, bitwrap_filter_default(nullptr, nullptr), 0);
            runs.push_back(threadSeconds() - r0);
        }
        std::sort(runs.begin(), runs.end());
        kelbench::report("resample_1080p_ms", runs[runs.size() / 2] * 1e3, "ms");
        kelbench::keep(dst);
        // The image buffer's "scale" of a 1024 by 1024 image to half its size.
        runs.clear();
        for (int i = 0; i < 8; ++i) {
            t_atom size[2], half[2];
            atom_setlong(&size[0], 1024);
            atom_setlong(&size[1], 1024);
            atom_setlong(&half[0], 512);
            atom_setlong(&half[1], 512);
            // A new image for every run, because the scale leaves it at 512 by 512 and a second
            // one would start from there. Making, clearing and freeing it stay outside the timed
            // part.
            t_sketch_image* im = sketch_image_new(gensym("sketch_image"), 2, size);
            sketch_image_clear(im, gensym("clear"), 0, nullptr);
            const double r0 = threadSeconds();
            sketch_image_scale(im, gensym("scale"), 2, half);
            runs.push_back(threadSeconds() - r0);
            object_free(im);
        }
        std::sort(runs.begin(), runs.end());
        kelbench::report("sketch_image_scale_1024_ms", runs[runs.size() / 2] * 1e3, "ms");
        bitwrap_quit();
    }

    // Released in the reverse order of making: the layouts before the font they were set with, the
    // context before its surface.
    jtextlayout_destroy(l);
    for (Box& b : boxes) jtextlayout_destroy(b.text);
    jfont_destroy(font);
    jgraphics_destroy(g);
    jgraphics_surface_destroy(surface);
    jgraphics_cleanup();
    return 0;
}
