/*
 * Computes the colour pop-up's geometry and converts its values, without drawing and without
 * keeping state. One function places the window below its owner, another lists the boxes inside
 * it, and both take legend and gradient switches that have to agree for the boxes to fit the
 * window. The rest turns alpha into a percentage and pasted text into a colour.
 */
#include "prefs/kel_colorpopup.h"

#include <algorithm>
#include <cstdio>

namespace kelcolorpopup {

// Centres the pop-up under its owner, then shifts it sideways into area. The right edge is tested
// last, so it wins if area is narrower than the pop-up; a right edge 10 past the limit moves x
// back by 10. The vertical position is not limited.
t_rect popup_rect(const t_rect& owner, long offset, bool legend, bool gradient, const t_rect& area) {
    double h = POPUP_HEIGHT + (legend ? LEGEND_HEIGHT : 0) + (gradient ? GRADIENT_HEIGHT : 0);
    t_rect r{owner.x + owner.width / 2 - POPUP_WIDTH / 2, owner.y + owner.height + (double)offset, (double)POPUP_WIDTH, h};
    if (r.x < area.x) r.x = area.x;
    double excess = r.x + r.width - (area.x + area.width);
    if (excess > 0) r.x -= excess;
    return r;
}

std::vector<BoxPlace> layout(bool L, bool gradient, bool attributeLine) {
    // G is the height of the gradient row, and the legend pushes the rows down by 39. The palette
    // row N is thus at 224 when plain, 263 with the legend and 289 with both.
    double G = gradient ? 26 : 0;
    double O = G + (L ? 182 : 143), N = G + (L ? 263 : 224), T = L ? 46 : 7;
    double pickerY = L ? 16 : gradient ? 40 : 14;
    std::vector<BoxPlace> v = {
        {"hue", "sw2", L ? t_rect{3, G + 43, 198, 32} : t_rect{30, G + 4, 171, 32}},
        {"saturation", "sw3", {3, G + (L ? 77 : 38), 198, 54}},
        {"variationlabel", "comment", {3, G + (L ? 133 : 94), 122, 14}},
        {"variationarea", "clickscreen", {3, G + (L ? 133 : 94), 122, 14}},
        {"variations", "sw4", {3, G + (L ? 153 : 114), 198, 30}},
        // Wide enough for "opacity" in the system font, short of the slider.
        {"opacitylabel", "comment", {3, O, 46, 14}},
        {"opacity", "slider", {50, O + 5, 105, 12}},
        {"opacityvalue", "comment", {159, O, 41, 14}},
        {"hexlabel", "comment", {172, G + (L ? 131 : 92), 26, 14}},
        {"hexarea", "clickscreen", {172, G + (L ? 131 : 92), 26, 14}},
        {"chooser", "sw5", {3, G + (L ? 203 : 164), 198, 58}},
        {"nextlabel", "comment", {20, N, 16, 14}},
        {"nextarea", "clickscreen", {20, N, 16, 14}},
        {"prevlabel", "comment", {3, N, 16, 14}},
        {"prevarea", "clickscreen", {3, N, 16, 14}},
        {"palettelabel", "comment", {45, N, 118, 14}},
        {"palettearea", "clickscreen", {45, N, 118, 14}},
        {"picker", "svgcolor", {7, pickerY, 16, 16}},
    };
    if (L) {
        v.push_back({"caption", "comment", {35, 2, 165, 18}});
        if (attributeLine) v.push_back({"attribute", "comment", {35, 20, 165, 18}});
    }
    // T leaves out G because this row fills the space G opened. The "filldemo" square overlaps the
    // swatch rows.
    if (gradient) {
        v.push_back({"fillmodearea", "clickscreen", {3, T, 93, 20}});
        v.push_back({"fillmodelabel", "comment", {3, T, 93, 20}});
        v.push_back({"color1", "svgcolor", {120, T, 16, 16}});
        v.push_back({"color2", "svgcolor", {154, T, 16, 16}});
        v.push_back({"settings", "svgcolor", {178, T, 17, 17}});
        v.push_back({"filldemo", "filldemo", {3, 26 + (L ? 42. : 3.), 198, 198}});
        v.push_back({"anglelabel", "comment", {3, 26 + (L ? 242. : 203.), 98, 14}});
        v.push_back({"blendlabel", "comment", {98, 26 + (L ? 242. : 203.), 100, 14}});
    }
    return v;
}

// Cuts off instead of rounding: 0.999 gives 99.
long opacity_percent(double alpha) { return (long)(alpha * 100.0); }

bool parse_paste(const char* text, t_jrgba* out) {
    if (!text || !out) return false;
    double v[4] = {0, 0, 0, 1};
    int n = std::sscanf(text, "%lf %lf %lf %lf", v, v + 1, v + 2, v + 3);
    // Three or four numbers are a colour, each limited to 0 to 1: "1 0.5 -2" gives 1, 0.5, 0 with
    // alpha 1.
    if (n >= 3) {
        if (n == 3) v[3] = 1;
        for (double& c : v) c = c <= 0 ? 0 : c >= 1 ? 1 : c;
        *out = {v[0], v[1], v[2], v[3]};
        return true;
    }
    // Otherwise the text is read as hexadecimal RRGGBB: "ff8000" gives 255, 128 and 0, each over
    // 255. Short forms are not expanded.
    unsigned int hex = 0;
    if (std::sscanf(text, "%x", &hex) != 1) return false;
    *out = {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, 1.0};
    return true;
}

} // namespace kelcolorpopup
