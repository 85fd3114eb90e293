// SVG images: parsing, size, fitted drawing, the named cache and colour remapping.
#include "graphics_fixture.h"

#include "tests/support/post_capture.h"

using namespace gfxtest;

namespace {

// The red rectangle fills the whole viewBox, so the edges of the covered pixels are the edges of
// the fitted drawing.
const char* kSquare =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
    "<rect x='0' y='0' width='24' height='24' fill='#ff0000'/></svg>";

// The stroke is 2 wide and centred on the outline 11..19 by 1..9, so it paints 10..20 by 0..10 and
// leaves 12..18 by 2..8 open. Pixel (11, 5) therefore lies on the stroke and (15, 5) in the hole.
const char* kTwoColours =
    "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10' viewBox='0 0 20 10'>"
    "<rect x='0' y='0' width='10' height='10' fill='#ff0000'/>"
    "<rect x='11' y='1' width='8' height='8' fill='none' stroke='#00ff00' stroke-width='2'/></svg>";

// Columns of row y with any coverage, as [first, last]; -1 when none.
std::pair<int, int> coveredColumns(const Canvas& c, int y, int width) {
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        if (c.alpha(x, y) > 0) {
            if (first < 0) first = x;
            last = x;
        }
    // Gaps between the two columns go unnoticed: this gives the outer edges of the row and does
    // not prove that it is filled.
    return {first, last};
}

} // namespace

TEST(JSvg, ParsingAndSize) {
    t_jsvg* svg = jsvg_create_from_xmlstring(kSquare);
    ASSERT_NE(svg, nullptr);
    // Neither -1 is a possible size, so an output that was not written would show up below.
    double w = -1, h = -1;
    jsvg_get_size(svg, &w, &h);
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 24);
    // Either output may be null; the other one is still passed.
    jsvg_get_size(svg, nullptr, &h);
    jsvg_destroy(svg);

    // Parses but is no SVG: a holder without drawing, 0 by 0, draws nothing.
    t_jsvg* empty = jsvg_create_from_xmlstring("<notsvg/>");
    ASSERT_NE(empty, nullptr);
    jsvg_get_size(empty, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    Canvas c(8, 8);
    t_rect r{0, 0, 8, 8};
    jgraphics_draw_jsvg(c.g, empty, &r, 0, 1);
    jsvg_render(empty, c.g);
    EXPECT_EQ(c.covered(0, 0, 8, 8), 0);
    jsvg_destroy(empty);

    // Text that is empty or not well formed gives null, unlike the well-formed XML with another
    // root above, which gives a holder that must be destroyed.
    for (const char* bad : {"", "not xml at all <"}) EXPECT_EQ(jsvg_create_from_xmlstring(bad), nullptr) << bad;
    EXPECT_EQ(jsvg_create_from_xmlstring(nullptr), nullptr);
    jsvg_destroy(nullptr);
}

TEST(JSvg, FitsCentredKeepingProportions) {
    t_jsvg* svg = jsvg_create_from_xmlstring(kSquare);
    // Each case names a row to scan and the first and last covered column, both inclusive. In the
    // second case the scale is min(12/24, 48/24) = 0.5, so the drawing is 12 high from (48 - 12) /
    // 2 = 18 to 30, and row 24 crosses it.
    const struct { t_rect r; int y, first, last; } cases[] = {
        {{0, 0, 48, 24}, 12, 12, 35},   // 24 wide, centred from 12 to 36
        {{0, 0, 12, 48}, 24, 0, 11},    // scaled down to 12 by 12
        {{4, 0, 24, 24}, 12, 4, 27},    // placed at the rectangle's x
    };
    for (auto& k : cases) {
        Canvas c(60, 60);
        t_rect r = k.r;
        jgraphics_draw_jsvg(c.g, svg, &r, 0, 1);
        auto cols = coveredColumns(c, k.y, 60);
        EXPECT_EQ(cols.first, k.first) << r.width << "x" << r.height;
        EXPECT_EQ(cols.second, k.last) << r.width << "x" << r.height;
        EXPECT_EQ(c.at(k.first + 1, k.y).r, 255);
    }
    // A rectangle with no width or no height leaves no room to scale into, so nothing may be
    // painted.
    for (t_rect r : {t_rect{0, 0, 0, 24}, t_rect{0, 0, 24, 0}}) {
        Canvas c(30, 30);
        jgraphics_draw_jsvg(c.g, svg, &r, 0, 1);
        EXPECT_EQ(c.covered(0, 0, 30, 30), 0);
    }
    jsvg_destroy(svg);
}

TEST(JSvg, OpacityClipAndTransforms) {
    t_jsvg* svg = jsvg_create_from_xmlstring(kSquare);
    {
        Canvas c(30, 30);
        t_rect r{0, 0, 24, 24};
        jgraphics_draw_jsvg(c.g, svg, &r, JGRAPHICS_SVG_CLIP, 0.5);
        // Half of 255 is 127.5, hence the tolerance of one level around 128.
        EXPECT_NEAR(c.alpha(10, 10), 128, 1);
        EXPECT_EQ(c.alpha(25, 10), 0);
    }
    {
        // The fitted call ignores the user transform; rendering follows it.
        Canvas c(60, 60);
        // With this shift the two calls land apart: the fitted one still covers 0..24, while the
        // rendered one covers 30..54. That is why (35, 35) is empty at first and filled later, and
        // (55, 55) stays empty.
        jgraphics_translate(c.g, 30, 30);
        t_rect r{0, 0, 24, 24};
        jgraphics_draw_jsvg(c.g, svg, &r, 0, 1);
        EXPECT_EQ(c.alpha(5, 5), 255);
        EXPECT_EQ(c.alpha(35, 35), 0);
        jsvg_render(svg, c.g);
        EXPECT_EQ(c.alpha(35, 35), 255);
        EXPECT_EQ(c.alpha(55, 55), 0);
    }
    {
        // Zoomed contexts: both go through the base transform.
        t_jsurface* s = jgraphics_image_surface_create(0, 60, 60);
        t_jgraphics* g = jgraphics_create_zoomed(s, 2);
        // At zoom 2 this 12 by 12 rectangle becomes 24 by 24 pixels, so (22, 22) is inside and
        // (25, 25) outside.
        t_rect r{0, 0, 12, 12};
        jgraphics_draw_jsvg(g, svg, &r, 0, 1);
        EXPECT_EQ(alphaAt(s, 22, 22), 255);
        EXPECT_EQ(alphaAt(s, 25, 25), 0);
        jgraphics_destroy(g);
        jgraphics_surface_destroy(s);
    }
    jsvg_destroy(svg);
}

TEST(JSvg, FilesAndTheCache) {
    ASSERT_TRUE(tempFolder().getChildFile("icon.svg").replaceWithText(kSquare));
    t_jsvg* direct = jsvg_create_from_file("icon.svg", kTempPath);
    ASSERT_NE(direct, nullptr);
    jsvg_destroy(direct);
    {
        // The capture has to be alive before the call whose message it is asked about.
        keltest::PostCapture cap;
        EXPECT_EQ(jsvg_create_from_file("missing.svg", kTempPath), nullptr);
        EXPECT_TRUE(cap.contains("jsvg_create_from_file: can't get pathname"));
    }
    // A full path is read as it is, whatever folder a search gave with it.
    std::string full = tempFolder().getChildFile("icon.svg").getFullPathName().toStdString();
    t_jsvg* byPath = jsvg_create_from_file(full.c_str(), kTempPath);
    ASSERT_NE(byPath, nullptr);
    jsvg_destroy(byPath);
    EXPECT_EQ(jsvg_create_from_file((full + ".gone").c_str(), kTempPath), nullptr);
    void* d1 = nullptr;
    // The drawable comes back both as the result and through the pointer. The test does not free
    // it, and a second load must give the same address.
    void* r1 = jsvg_load_drawable("icon.svg", &d1);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1, d1);
    void* d2 = nullptr;
    jsvg_load_drawable("icon.svg", &d2);
    EXPECT_EQ(d1, d2);
    // The cache answers without reading the file again...
    ASSERT_TRUE(tempFolder().getChildFile("icon.svg").replaceWithText(kTwoColours));
    EXPECT_EQ(static_cast<juce::Drawable*>(jsvg_load_drawable("icon.svg", nullptr))->getWidth(), 24);
    // ...until the name is uncached.
    jsvg_uncache_drawable("icon.svg");
    auto* fresh = static_cast<juce::Drawable*>(jsvg_load_drawable("icon.svg", nullptr));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getWidth(), 20);
    // It starts as a non-null pointer, its own address, so the null found afterwards proves that a
    // failed load writes the output.
    void* none = &none;
    EXPECT_EQ(jsvg_load_drawable("nothing.svg", &none), nullptr);
    EXPECT_EQ(none, nullptr);
    jsvg_uncache_drawable("never-loaded.svg");
    jgraphics_shutdown();   // empties the cache
    // The cache last held the 20 wide drawing, so reading 24 below shows that shut-down dropped
    // it.
    ASSERT_TRUE(tempFolder().getChildFile("icon.svg").replaceWithText(kSquare));
    EXPECT_EQ(static_cast<juce::Drawable*>(jsvg_load_drawable("icon.svg", nullptr))->getWidth(), 24);
}

TEST(JSvg, ResourceSvg) {
    // The lookup is given the bundle folder and a bare name: "sq" must find Resources/sq.svg.
    juce::File res = tempFolder().getChildFile("art.klo").getChildFile("Resources");
    ASSERT_TRUE(res.createDirectory().wasOk());
    ASSERT_TRUE(res.getChildFile("sq.svg").replaceWithText(kSquare));
    ASSERT_TRUE(res.getChildFile("blank.svg").create().wasOk());
    const juce::String bundle = tempFolder().getChildFile("art.klo").getFullPathName();
    t_jsvg* svg = jsvg_create_from_resource(bundle.toRawUTF8(), "sq");
    ASSERT_NE(svg, nullptr);
    double w = 0, h = 0;
    jsvg_get_size(svg, &w, &h);
    EXPECT_EQ(w, 24);
    jsvg_destroy(svg);
    // A file that exists but has no content fails in the same way as one that is absent.
    EXPECT_EQ(jsvg_create_from_resource(bundle.toRawUTF8(), "blank"), nullptr);
    EXPECT_EQ(jsvg_create_from_resource(bundle.toRawUTF8(), "absent"), nullptr);
}

TEST(JSvg, RemappedCopies) {
    t_jsvg* svg = jsvg_create_from_xmlstring(kTwoColours);
    ASSERT_NE(svg, nullptr);
    const t_jrgba blue{0, 0, 1, 1}, red{1, 0, 0, 1}, yellow{1, 1, 0, 1};

    t_jsvg_remap* single = jsvg_remap_create(svg);
    jsvg_remap_addsinglecolor(single, &blue);
    t_jsvg* tinted = nullptr;
    jsvg_remap_perform(single, &tinted);
    ASSERT_NE(tinted, nullptr);
    // The remap goes before the copy is drawn, so the copy must not depend on it.
    jsvg_remap_destroy(single);
    {
        Canvas c(20, 10);
        jsvg_render(tinted, c.g);
        int painted = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                Probe p = c.at(x, y);
                if (p.a == 0) continue;
                ++painted;
                EXPECT_EQ(p.r, 0) << x << "," << y;
                EXPECT_EQ(p.g, 0) << x << "," << y;
            }
        // The red square alone covers 100 pixels, so a higher count needs part of the stroke as
        // well; both together cover 100 + 64.
        EXPECT_GT(painted, 100);
        EXPECT_EQ(c.alpha(15, 5), 0);   // the unfilled inside of the stroked square stays empty
        EXPECT_EQ(c.at(11, 5).b, 255);  // the stroke is tinted too
    }
    jsvg_destroy(tinted);

    t_jsvg_remap* pairs = jsvg_remap_create(svg);
    jsvg_remap_addcolor(pairs, &red, &yellow);
    t_jsvg* swapped = nullptr;
    jsvg_remap_perform(pairs, &swapped);
    jsvg_remap_destroy(pairs);
    {
        Canvas c(20, 10);
        jsvg_render(swapped, c.g);
        Probe fill = c.at(5, 5), stroke = c.at(11, 5);
        EXPECT_EQ(fill.r, 255);
        EXPECT_EQ(fill.g, 255);
        EXPECT_EQ(stroke.r, 0);   // green is not mapped
        EXPECT_EQ(stroke.g, 255);
    }
    jsvg_destroy(swapped);
    // The original is untouched.
    Canvas c(20, 10);
    jsvg_render(svg, c.g);
    // Yellow would give 255 here, so a green of 0 shows that the remap worked on a copy and left
    // the source's red alone.
    EXPECT_EQ(c.at(5, 5).g, 0);
    jsvg_destroy(svg);
}
