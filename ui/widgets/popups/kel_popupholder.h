// The pop-over holder's geometry: where the floating panel goes next to its toolbar
// button, how it is kept on screen, its border, its grow animation and the offsets
// that keep it beside its owner's window. Pure functions on integer rectangles, so
// that the panel component only applies what they answer.
#pragma once

#include "kernel/kel.h"

namespace kelpopup {

struct IRect {
    int x = 0, y = 0, w = 0, h = 0;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    bool empty() const { return w <= 0 || h <= 0; }
    bool overlaps(const IRect& o) const;
    bool operator==(const IRect&) const = default;
};

enum ArrowSide { ARROW_TOP = 0, ARROW_LEFT = 1, ARROW_BOTTOM = 2, ARROW_RIGHT = 3 };
enum FollowEdge { FOLLOW_LEFT = 1, FOLLOW_RIGHT = 2, FOLLOW_TOP = 4, FOLLOW_BOTTOM = 8 };

struct Border {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Border&) const = default;
};

// Each side the rounded thickness; the arrow's side also the arrow size.
Border border_size(float thickness, bool arrow, int side, int arrowSize);
// The panel bounds for a content rectangle: its smallest containing integer rectangle
// (clamped to 32 bits) grown by the border.
IRect bounds_for_content(const t_rect& content, const Border& b);
// A thickness change keeps the content in place.
IRect bounds_for_thickness(const IRect& bounds, float from, float to);

struct Placement {
    IRect bounds;
    int side = ARROW_TOP;
    int tipx = 0, tipy = 0;
    bool operator==(const Placement&) const = default;
};
struct PlaceRequest {
    IRect button;        // the toolbar button on screen (empty: not found)
    int bar = 0;         // 0 top, 1 bottom, 2 left, 3 right
    IRect view;          // the owner view's rectangle
    int w = 0, h = 0;    // the panel's current size
    bool arrow = false;
    int arrowSize = 16;
    int offset = 0;      // toolbar offset
    bool inside = false; // "positioninsidetoolbar"
};
Placement place_near_button(const PlaceRequest& r);

// Moves a panel that is not at least partly inside the user area into it, off the button.
IRect keep_on_screen(const IRect& panel, const IRect& area, const IRect& button);

// The one-point strip at the edge the panel grows from (0 left, 1 top, 2 right, 3 bottom).
IRect grow_strip(const IRect& bounds, int growPos);
// The bounds an animation from `from` to `to` shows after `elapsed` of `total`
// milliseconds: fast at first, slowing to rest (speed 3 at the start, 0 at the end).
IRect animate(const IRect& from, const IRect& to, double elapsed, double total);

struct Offsets {
    int dx = 0, dy = 0;
    bool operator==(const Offsets&) const = default;
};
Offsets follower_offsets(const IRect& panel, const IRect& followed, int edges);
// The panel's top-left for the followed component's new bounds.
void follower_place(const Offsets& o, const IRect& followed, int edges, int* x, int* y);

} // namespace kelpopup
