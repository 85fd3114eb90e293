// The colour pop-up's arithmetic: pasted colour text, its rectangle with the display
// clamp, the placing of its boxes and the opacity percentage.
#include <gtest/gtest.h>

#include <string>

#include "prefs/kel_colorpopup.h"

using namespace kelcolorpopup;

namespace {

// Three or four decimals are read as a colour with each part limited to 0 to 1, so "1.5 -1 0.5 2"
// gives 1, 0, 0.5, 1. A missing alpha becomes 1. Anything else is tried as one hex number: in
// "ff8000" the middle byte 80 is 128, which gives 128 / 255.
TEST(ColourPopupPaste, ReadsDecimalsOrOneHexNumber) {
    struct Case {
        const char* text;
        bool ok;
        t_jrgba want;
    } cases[] = {
        {"0.2 0.4 0.6", true, {0.2, 0.4, 0.6, 1}},
        {"0.2 0.4 0.6 0.3", true, {0.2, 0.4, 0.6, 0.3}},
        {"1.5 -1 0.5 2", true, {1, 0, 0.5, 1}},
        {"ff8000", true, {1, 128 / 255., 0, 1}},
        {"0x0000ff", true, {0, 0, 1, 1}},
        {"0.1 0.2", true, {0, 0, 0, 1}},  // two numbers: the hex reading of "0"
        {"", false, {}},
        {"   ", false, {}},
        {"zz", false, {}},
    };
    for (const Case& c : cases) {
        // The -1 values lie outside the valid range, so a refused text that still wrote to the
        // result would show.
        t_jrgba got{-1, -1, -1, -1};
        ASSERT_EQ(parse_paste(c.text, &got), c.ok) << '"' << c.text << '"';
        if (!c.ok) {
            EXPECT_EQ(got.red, -1) << "unchanged";
            continue;
        }
        EXPECT_NEAR(got.red, c.want.red, 1e-9) << c.text;
        EXPECT_NEAR(got.green, c.want.green, 1e-9) << c.text;
        EXPECT_NEAR(got.blue, c.want.blue, 1e-9) << c.text;
        EXPECT_NEAR(got.alpha, c.want.alpha, 1e-9) << c.text;
    }
    // Null text is refused before the result pointer is used.
    EXPECT_FALSE(parse_paste(nullptr, nullptr));
}

// The pop-up is centred under its owner: 500 + 40 / 2 - 204 / 2 = 418, and its top is 100 + 20 + 4
// = 124. The height is 247, plus 39 for the legend and 26 for the gradient. At the right edge 1168
// + 204 passes 1280 by 92, so x becomes 1076.
TEST(ColourPopupRect, SizeFollowsTheOptionsAndOnlyTheSidesAreClamped) {
    const t_rect area{0, 25, 1280, 775};
    struct Case {
        t_rect owner;
        long offset;
        bool legend, gradient;
        t_rect want;
    } cases[] = {
        {{500, 100, 40, 20}, 4, false, false, {418, 124, 204, 247}},
        {{500, 100, 40, 20}, 4, true, false, {418, 124, 204, 286}},
        {{500, 100, 40, 20}, 0, false, true, {418, 120, 204, 273}},
        {{500, 100, 40, 20}, 4, true, true, {418, 124, 204, 312}},
        {{10, 100, 20, 20}, 4, true, false, {0, 124, 204, 286}},        // left edge moved in
        {{1260, 100, 20, 20}, 4, true, false, {1076, 124, 204, 286}},   // moved left by the excess
        {{500, 700, 40, 20}, 4, true, false, {418, 724, 204, 286}},     // the top stays even off screen
    };
    for (const Case& c : cases) {
        t_rect r = popup_rect(c.owner, c.offset, c.legend, c.gradient, area);
        EXPECT_DOUBLE_EQ(r.x, c.want.x);
        EXPECT_DOUBLE_EQ(r.y, c.want.y);
        EXPECT_DOUBLE_EQ(r.width, c.want.width);
        EXPECT_DOUBLE_EQ(r.height, c.want.height);
    }
}

// Returns the first box with that role, or null. The pointer leads into v, so it is valid only
// while that vector lives; calls on a temporary may only compare it with null.
const BoxPlace* find(const std::vector<BoxPlace>& v, const std::string& role) {
    for (const BoxPlace& b : v)
        if (role == b.role) return &b;
    return nullptr;
}

TEST(ColourPopupLayout, BoxesSitWhereTheOptionsPutThem) {
    struct Case {
        bool legend, gradient, attribute;
        size_t boxes;
        const char* role;
        double x, y;
    } cases[] = {
        {false, true, false, 26, "picker", 7, 40},
        {false, true, false, 26, "hue", 30, 30},
        {true, false, false, 19, "picker", 7, 16},
        {true, false, false, 19, "hue", 3, 43},
        {true, false, true, 20, "attribute", 35, 20},
        {false, false, false, 18, "picker", 7, 14},
        {false, false, false, 18, "chooser", 3, 164},
        {true, true, false, 27, "filldemo", 3, 68},
        {true, true, false, 27, "opacity", 50, 213},
    };
    for (const Case& c : cases) {
        auto v = layout(c.legend, c.gradient, c.attribute);
        EXPECT_EQ(v.size(), c.boxes) << c.role;
        const BoxPlace* b = find(v, c.role);
        ASSERT_NE(b, nullptr) << c.role;
        EXPECT_DOUBLE_EQ(b->rect.x, c.x) << c.role;
        EXPECT_DOUBLE_EQ(b->rect.y, c.y) << c.role;
    }
    EXPECT_EQ(find(layout(false, false, true), "attribute"), nullptr) << "the attribute line needs the legend";
    EXPECT_EQ(find(layout(true, false, false), "filldemo"), nullptr);
}

// 0.505 is 50.5 percent and gives 50, and 0.999 gives 99. Rounding would give 51 and 100, so full
// opacity is shown only when it is reached.
TEST(ColourPopupOpacity, PercentageIsTruncated) {
    struct Case {
        double alpha;
        long want;
    } cases[] = {{1, 100}, {0.505, 50}, {0.999, 99}, {0, 0}, {0.5, 50}};
    for (const Case& c : cases) EXPECT_EQ(opacity_percent(c.alpha), c.want) << c.alpha;
}

} // namespace
