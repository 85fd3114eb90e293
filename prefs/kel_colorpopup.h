// The colour pop-up's arithmetic: its rectangle below the owner within the display's
// work area, the placing of its boxes, the opacity percentage and the reading of
// pasted colour text. Kept apart from the pop-up's patcher so that it is checked alone.
#pragma once

#include <vector>

#include "kernel/kel.h"

namespace kelcolorpopup {

enum { POPUP_WIDTH = 204, POPUP_HEIGHT = 247, LEGEND_HEIGHT = 39, GRADIENT_HEIGHT = 26 };

// Centred under the owner rectangle, `offset` below it; kept inside the work area
// sideways only (the top is not moved).
t_rect popup_rect(const t_rect& owner, long offset, bool legend, bool gradient, const t_rect& workarea);

struct BoxPlace {
    const char* role;   // the pop-up's own name for the box
    const char* kelclass;
    t_rect rect;
};
// Every box of a pop-up with or without the legend and the gradient controls, in the
// order they are made.
std::vector<BoxPlace> layout(bool legend, bool gradient, bool attributeLine);

// The percentage the opacity label shows for an alpha.
long opacity_percent(double alpha);

// Four (or three) decimal numbers, clamped to 0..1, or one hexadecimal number; false
// when the text reads as neither.
bool parse_paste(const char* text, t_jrgba* out);

} // namespace kelcolorpopup
