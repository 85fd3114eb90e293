// The image resampler: filter weights, contributor weights at exact scales, edge
// folding, byte limits, refusals, and random sizes that must never read or write
// outside the images (run under AddressSanitizer by scripts/gasan.sh).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/kel_bitwrap.h"
#include "tests/support/post_capture.h"

namespace {

// Rows of four-byte pixels with no padding, so px holds exactly w * h * 4 bytes and one step past
// the last pixel is already outside it.
struct Image {
    Image(int w, int h, unsigned char fill = 0) : w(w), h(h), px((size_t)w * (size_t)h * 4, fill) {}
    // The descriptor borrows px, so it must not outlive the image or a resize of px. Each call
    // builds a fresh one, which lets a test spoil its fields without changing the image.
    t_bitwrap_image desc() { return t_bitwrap_image{px.data(), w, h, w * 4, 4, 8, 0, 0}; }
    // Not range-checked. In an image 5 wide, at(2, 3, 1) is byte (3 * 5 + 2) * 4 + 1 = 69.
    unsigned char& at(int x, int y, int c) { return px[((size_t)y * (size_t)w + (size_t)x) * 4 + (size_t)c]; }
    int w, h;
    std::vector<unsigned char> px;
};

// Hands back bitwrap_interp's own answer: 0 when done, -1 when refused. The built-in filters run
// with support left at 0; a test's own filter has to pass its reach.
long resample(Image& src, Image& dst, t_bitwrap_filterfn f, double support = 0) {
    t_bitwrap_image s = src.desc(), d = dst.desc();
    return bitwrap_interp(&s, &d, f, support);
}

class Bitwrap : public ::testing::Test {
protected:
    void SetUp() override { bitwrap_init(); }
    void TearDown() override { bitwrap_quit(); }
};

} // namespace

TEST_F(Bitwrap, FilterWeightsSupportsAndTables) {
    struct Case {
        t_bitwrap_filterfn f;
        double support;
        // Support * 16384 + 1: for the bell, 1.5 * 16384 + 1 = 24577.
        long tablesize;
        double x, weight;
    };
    const double half = 2 / M_PI;   // sinc(0.5)
    // Weights follow from the filter formulas. The bell gives 0.75 - 0.0625 = 0.6875 at 0.25 and
    // 0.5 * (1 - 1.5)^2 = 0.125 at 1; Mitchell gives 16/18 at 0 and 1/18 one pixel away.
    const Case cases[] = {
        {bitwrap_filter_filter, 1, 16385, 0, 1},
        {bitwrap_filter_filter, 1, 16385, 0.5, 0.5},
        {bitwrap_filter_filter, 1, 16385, -1, 0},
        {bitwrap_box_filter, 0.5, 8193, 0.5, 1},
        {bitwrap_box_filter, 0.5, 8193, -0.5, 0},
        {bitwrap_box_filter, 0.5, 8193, 0.51, 0},
        {bitwrap_triangle_filter, 1, 16385, -0.25, 0.75},
        {bitwrap_bell_filter, 1.5, 24577, 0.25, 0.6875},
        {bitwrap_bell_filter, 1.5, 24577, 1, 0.125},
        {bitwrap_bell_filter, 1.5, 24577, 1.5, 0},
        {bitwrap_bspline_filter, 2, 32769, 0, 2.0 / 3},
        {bitwrap_bspline_filter, 2, 32769, 1, 1.0 / 6},
        {bitwrap_mitchell_filter, 2, 32769, 0, 8.0 / 9},
        {bitwrap_mitchell_filter, 2, 32769, -1, 1.0 / 18},
        {bitwrap_mitchell_filter, 2, 32769, 2, 0},
        {bitwrap_lanczos3_filter, 3, 49153, 0, 1},
        {bitwrap_lanczos3_filter, 3, 49153, 1, 0},
        {bitwrap_lanczos3_filter, 3, 49153, 0.5, half * std::sin(M_PI / 6) / (M_PI / 6)},
        {bitwrap_lanczos3_filter, 3, 49153, 1.5, (std::sin(1.5 * M_PI) / (1.5 * M_PI)) * std::sin(M_PI / 2) / (M_PI / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(c.f(c.x), c.weight, 1e-12);
        // Even, but for the box's half-open edge.
        if (std::fabs(c.x) != 0.5 || c.f != bitwrap_box_filter) {
            // The box counts 0.5 as inside and -0.5 as outside, so mirroring those two rows would
            // compare 1 with 0. The 0.51 row is outside on both sides and is still mirrored.
            EXPECT_NEAR(c.f(-c.x), c.f(c.x), 1e-12);
        }
        // Starting values that no row expects, so an output the call leaves unwritten fails the
        // checks below.
        double support = 99;
        const double* table = nullptr;
        long owned = -1;
        ASSERT_EQ(bitwrap_filter_support(c.f, &support, &table, &owned), KEL_ERR_NONE);
        EXPECT_EQ(support, c.support);
        EXPECT_EQ(owned, 0);
        ASSERT_NE(table, nullptr);
        // The table holds the filter at 16384 points per unit, the support included.
        EXPECT_NEAR(table[c.tablesize - 1], c.f(c.support), 1e-12);
        // Entry 8192 is 8192 / 16384 = 0.5. For the box, whose table has 8193 entries, that is
        // also the last one, so the index fits every row.
        EXPECT_NEAR(table[8192], c.f(0.5), 1e-12);
        long count = 0;
        // Unlike the shared table above, which has owned 0 and must not be freed, this is a new
        // block that belongs to the caller.
        double* own = bitwrap_kernelgen(c.f, c.support, &count);
        EXPECT_EQ(count, c.tablesize);
        sysmem_freeptr(own);
    }
    EXPECT_EQ(bitwrap_filter_default(nullptr, nullptr), bitwrap_mitchell_filter);
}

TEST_F(Bitwrap, OtherFiltersKeepTheirSupportAndOwnTheirTable) {
    auto tent = [](double x) { return std::fabs(x) < 2.5 ? 1 - std::fabs(x) / 2.5 : 0.0; };
    double support = 2.5;
    const double* table = nullptr;
    long owned = 0;
    // For a filter the library does not know, support is an input: 2.5 goes in and stays. The
    // unary plus turns the captureless lambda into a plain function pointer.
    ASSERT_EQ(bitwrap_filter_support(+tent, &support, &table, &owned), KEL_ERR_NONE);
    EXPECT_EQ(support, 2.5);
    EXPECT_EQ(owned, 1);
    ASSERT_NE(table, nullptr);
    // Entry 16384 is x = 1, where the tent is 1 - 1 / 2.5 = 0.6.
    EXPECT_NEAR(table[16384], tent(1), 1e-12);
    sysmem_freeptr((void*)table);
    support = -1;
    EXPECT_NE(bitwrap_filter_support(+tent, &support, &table, &owned), KEL_ERR_NONE);
    // NaN answers false to every ordered comparison, so a bare "support < 0" check would let it
    // through.
    EXPECT_EQ(bitwrap_kernelgen(+tent, std::nan(""), nullptr), nullptr);
}

// Mitchell at equal size is not a copy: along one axis the weights are 1/18, 8/9, 1/18, which add
// up to 1, and the two axes multiply.
TEST_F(Bitwrap, SameSizeMitchellSpreadsOneNinthToNeighbours) {
    Image src(5, 5), dst(5, 5);
    src.at(2, 2, 0) = 180;
    src.at(2, 2, 3) = 180;
    ASSERT_EQ(resample(src, dst, bitwrap_mitchell_filter), 0);
    // 8/9 of itself in each direction, 1/18 to each neighbour.
    EXPECT_EQ(dst.at(2, 2, 0), 142);   // 180 * 64/81 = 142.2
    EXPECT_EQ(dst.at(1, 2, 0), 9);     // 180 * 8/9 * 1/18 = 8.9
    EXPECT_EQ(dst.at(2, 3, 3), 9);
    EXPECT_EQ(dst.at(1, 1, 0), 1);     // 180 / 324 = 0.56
    // Two pixels away the weight is f(2) = 0, so the spread stops at the direct neighbours.
    EXPECT_EQ(dst.at(0, 2, 0), 0);
    EXPECT_EQ(dst.at(2, 2, 1), 0) << "channels stay in their places";
}

TEST_F(Bitwrap, QuarterScaleBoxFoldsAtBothEdges) {
    // The scale runs from corner to corner, (3 - 1) / (9 - 1) = 0.25 and not 3 / 9, so destination
    // pixels 0, 1 and 2 sit on source pixels 0, 4 and 8.
    Image src(9, 1), dst(3, 1);
    // The three sums are 80, 400 and 940, a quarter of which is 20, 100 and 235. Unequal values
    // make a wrongly folded position show.
    const int v[9] = {8, 16, 40, 80, 120, 160, 200, 236, 252};
    for (int i = 0; i < 9; ++i) src.at(i, 0, 0) = (unsigned char)v[i];
    ASSERT_EQ(resample(src, dst, bitwrap_box_filter), 0);
    // Four source pixels at 0.25 each; positions -2 and -1 read pixels 2 and 1, position 9 reads 8.
    EXPECT_EQ(dst.at(0, 0, 0), (int)(0.25 * (v[2] + v[1] + v[0] + v[1]) + 0.5));
    EXPECT_EQ(dst.at(1, 0, 0), (int)(0.25 * (v[2] + v[3] + v[4] + v[5]) + 0.5));
    EXPECT_EQ(dst.at(2, 0, 0), (int)(0.25 * (v[6] + v[7] + v[8] + v[8]) + 0.5));
}

TEST_F(Bitwrap, SumsAreLimitedToBytes) {
    // Lanczos overshoots at a hard edge: above 255 gives 255, below 0 gives 0, never a wrap.
    Image src(8, 1), dst(29, 1);
    for (int i = 0; i < 4; ++i) src.at(i, 0, 2) = 255;
    // The scale is (29 - 1) / (8 - 1) = 4, so destination x sits at source x / 4 and the edge
    // between source pixels 3 and 4 falls between x = 12 and x = 16.
    ASSERT_EQ(resample(src, dst, bitwrap_lanczos3_filter), 0);
    int at255 = 0;
    for (int x = 0; x < 29; ++x) {
        const int b = dst.at(x, 0, 2);
        // Only the flat parts are checked, not the ramp. An unlimited 260 would be stored as 4 and
        // fail here; an unlimited -5 would be stored as 251 and fail the check below.
        if (x < 12) {
            EXPECT_GT(b, 200) << x;
        }
        if (x > 17) {
            EXPECT_LT(b, 20) << x;
        }
        at255 += b == 255;
    }
    EXPECT_GT(at255, 0);
}

TEST_F(Bitwrap, RefusalsLeaveTheDestinationAlone) {
    // The destination is filled with a marker byte and shared by every refusal below, so one look
    // at the end covers them all.
    Image src(4, 4, 200), dst(3, 3, 0x5a);
    struct Case {
        const char* what;
        int srcbytes, dstbytes, srcbits, dstbits;
        t_bitwrap_filterfn f;
    };
    const Case cases[] = {
        {"three bytes a pixel", 3, 3, 8, 8, bitwrap_box_filter},
        {"pixel sizes differ", 4, 3, 8, 8, bitwrap_box_filter},
        {"channel depths differ", 4, 4, 8, 16, bitwrap_box_filter},
        {"no filter", 4, 4, 8, 8, nullptr},
    };
    for (const Case& c : cases) {
        // Fresh descriptors keep one case's wrong values from being the reason the next is
        // refused.
        t_bitwrap_image s = src.desc(), d = dst.desc();
        s.pixelbytes = c.srcbytes;
        d.pixelbytes = c.dstbytes;
        s.bitsperchannel = c.srcbits;
        d.bitsperchannel = c.dstbits;
        EXPECT_EQ(bitwrap_interp(&s, &d, c.f, 0), -1) << c.what;
    }
    t_bitwrap_image s = src.desc(), d = dst.desc();
    s.rowbytes = 8;   // shorter than a row
    EXPECT_EQ(bitwrap_interp(&s, &d, bitwrap_box_filter, 0), -1);
    // The source is made whole again first, so the refusal has to come from the destination, whose
    // new width no longer fits its 12-byte rows.
    s = src.desc();
    d.width = 100000;
    EXPECT_EQ(bitwrap_interp(&s, &d, bitwrap_box_filter, 0), -1);
    // Sizes whose intermediate image would pass 1 GiB are refused before a byte is read.
    s = t_bitwrap_image{src.px.data(), 32768, 32768, 32768 * 4, 4, 8, 0, 0};
    d = t_bitwrap_image{dst.px.data(), 32768, 2, 32768 * 4, 4, 8, 0, 0};
    // 32768 * 32768 * 4 bytes is 4 GiB. Only 64 bytes really lie behind the source pointer, so the
    // refusal has to come before any pixel is touched.
    EXPECT_EQ(bitwrap_interp(&s, &d, bitwrap_box_filter, 0), -1);
    for (unsigned char b : dst.px) ASSERT_EQ(b, 0x5a);
}

TEST_F(Bitwrap, SinglePixelSourcesAndDestinations) {
    // With one source pixel the corner-to-corner scale (6 - 1) / (1 - 1) has no value, and with
    // one destination pixel it is 0, so both ends need trying.
    Image one(1, 1), wide(6, 3);
    one.px = {10, 20, 30, 255};
    ASSERT_EQ(resample(one, wide, bitwrap_mitchell_filter), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(wide.at(x, y, 2), 30);
    Image flat(7, 5, 100), dot(1, 1);
    ASSERT_EQ(resample(flat, dot, bitwrap_triangle_filter), 0);
    EXPECT_NEAR(dot.at(0, 0, 0), 100, 2);
}

TEST_F(Bitwrap, RandomSizesStayInsideTheImages) {
    // Exactly sized buffers: any read or write past them is caught under AddressSanitizer.
    std::mt19937 rng(36);
    const t_bitwrap_filterfn filters[] = {bitwrap_filter_filter, bitwrap_box_filter,     bitwrap_triangle_filter,
                                          bitwrap_bell_filter,   bitwrap_bspline_filter, bitwrap_mitchell_filter,
                                          bitwrap_lanczos3_filter};
    // Constant 1/14 over a width of 14, so the weights add up to about 1. Reaching 7 pixels each
    // way, it runs past both edges of a small source at once.
    auto wide = [](double x) { return std::fabs(x) < 7 ? 1.0 / 14 : 0.0; };
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> side(1, round % 10 == 0 ? 300 : 24);
        // The seed fixes the generator, but the standard leaves the distribution's method and the
        // order of these arguments open, so sizes may differ between toolchains.
        Image src(side(rng), side(rng)), dst(side(rng), side(rng));
        for (auto& b : src.px) b = (unsigned char)rng();
        const bool custom = round % 7 == 6;
        const long r = custom ? resample(src, dst, +wide, 7) : resample(src, dst, filters[round % 7]);
        ASSERT_EQ(r, 0) << src.w << "x" << src.h << " to " << dst.w << "x" << dst.h;
        // Shrinking would widen the filter and mix in neighbours. When neither side shrinks, a
        // corner lies exactly on a source pixel with weight 1 and the next one is at distance 1,
        // weight 0, so equality is exact.
        if (filters[round % 7] == bitwrap_triangle_filter && !custom && dst.w >= src.w && dst.h >= src.h && src.w > 1 &&
            src.h > 1) {
            // Enlarging with the triangle interpolates: corners keep the source's corner pixels.
            ASSERT_EQ(dst.at(0, 0, 1), src.at(0, 0, 1));
            ASSERT_EQ(dst.at(dst.w - 1, dst.h - 1, 2), src.at(src.w - 1, src.h - 1, 2));
        }
    }
}

TEST_F(Bitwrap, OldEntryPointAnswersMinusOne) {
    keltest::PostCapture posts;
    EXPECT_EQ(bitwrap_wrap_gworld(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(posts.contains("bitwrap_wrap_gworld: not yet supported on x64"));
}
