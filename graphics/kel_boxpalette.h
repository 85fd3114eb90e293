// The sixteen box colours that old patchers, old drawing calls and bundles name by index.
#pragma once

#include "graphics/jgraphics.h"

#ifdef __cplusplus
namespace kelgfx {

inline constexpr unsigned char s_jbox_palette[16][3] = {
    {255, 255, 255}, {204, 156, 97},  {255, 189, 156}, {204, 140, 140}, {255, 156, 156}, {255, 227, 23},
    {40, 204, 140},  {74, 156, 97},   {97, 156, 156},  {156, 179, 255}, {194, 181, 207}, {153, 153, 255},
    {102, 102, 204}, {153, 102, 153}, {255, 92, 174},  {255, 138, 215}};

// Index 1..16 as an opaque colour; any other index gives the first.
inline t_jrgba boxpalette_colour(long index) {
    const unsigned char* c = s_jbox_palette[(index >= 1 && index <= 16) ? index - 1 : 0];
    return t_jrgba{c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0};
}

} // namespace kelgfx
#endif
