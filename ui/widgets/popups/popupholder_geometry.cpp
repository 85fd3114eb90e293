/*
 * Computes where a pop-over panel goes, in plain integer rectangles with no toolkit calls. A
 * content rectangle is first widened by its border, then the panel is placed beside a toolbar
 * button and, if need be, brought back on screen. Separate functions give the steps of the opening
 * animation and the offsets that hold a panel to a moving window. Nothing is stored between calls,
 * so the caller keeps the results.
 */
#include "ui/widgets/popups/kel_popupholder.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelpopup {

namespace {

int clamp32(double v) {
    // NaN is the one value unequal to itself; it becomes 0, as converting it to int is undefined.
    if (!(v == v)) return 0;
    return (int)std::clamp(v, (double)INT_MIN, (double)INT_MAX);
}

// Centred on the button when the panel is small, else centred on the owner view but
// never wholly beside the button (15 points of margin).
int along(int bx, int bw, int w, int vx, int vw) {
    if (w < 2 * bw) return bx + bw / 2 - w / 2;
    int x = (int)((vw - w) * 0.5 + vx);
    // For a button at 100, 30 wide, in an 800 wide view at 0, a 200 wide panel is first centred at
    // 300, then pulled back to 85 so that it still spans the button.
    x = std::min(x, bx - 15);
    if (x + w < bx + bw + 15) x = bx + bw + 15 - w;
    return x;
}

} // namespace

bool IRect::overlaps(const IRect& o) const {
    // Empty rectangles overlap nothing, and touching edges do not count.
    if (empty() || o.empty()) return false;
    return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom();
}

Border border_size(float thickness, bool arrow, int side, int arrowSize) {
    int t = (int)std::lround(thickness);
    Border b{t, t, t, t};
    if (arrow) {
        if (side == ARROW_TOP) b.top += arrowSize;
        else if (side == ARROW_LEFT) b.left += arrowSize;
        else if (side == ARROW_BOTTOM) b.bottom += arrowSize;
        else if (side == ARROW_RIGHT) b.right += arrowSize;
    }
    return b;
}

IRect bounds_for_content(const t_rect& c, const Border& b) {
    // Rounds outwards so no part of the content is cut: x 10.4 with width 20 covers 10 to 31.
    int l = clamp32(std::floor(c.x)), t = clamp32(std::floor(c.y));
    int r = clamp32(std::ceil(c.x + c.width)), btm = clamp32(std::ceil(c.y + c.height));
    return {l - b.left, t - b.top, r - l + b.left + b.right, btm - t + b.top + b.bottom};
}

IRect bounds_for_thickness(const IRect& bounds, float from, float to) {
    if (from == to) return bounds;
    // Keeps the content still while the border changes: from 3 to 5 moves x and y by -2 and adds 4
    // to each size.
    int d = (int)(from - to);
    return {bounds.x + d, bounds.y + d, bounds.w - 2 * d, bounds.h - 2 * d};
}

Placement place_near_button(const PlaceRequest& r) {
    Placement p;
    const IRect& b = r.button;
    int w = r.w, h = r.h;
    // Arrow room is added on all sides for placing; the end of the function takes it back along
    // the bar.
    if (r.arrow) {
        w = std::max(0, w + 2 * r.arrowSize);
        h = std::max(0, h + 2 * r.arrowSize);
    }
    int x = 0, y = 0;
    if (r.bar == 0 || r.bar == 1) {
        bool below = (r.bar == 0) != r.inside;
        if (below) {
            p.side = ARROW_TOP;
            y = b.bottom() + r.offset;
            p.tipy = b.bottom();
        } else {
            p.side = ARROW_BOTTOM;
            y = b.y - h - r.offset;
            p.tipy = b.y;
        }
        x = along(b.x, b.w, w, r.view.x, r.view.w);
        p.tipx = b.x + b.w / 2;
    } else {
        bool left = (r.bar == 2) != r.inside;
        if (left) {
            p.side = ARROW_RIGHT;
            x = b.x - w - r.offset;
            p.tipx = b.x;
        } else {
            p.side = ARROW_LEFT;
            x = b.right() + r.offset;
            p.tipx = b.right();
        }
        y = along(b.y, b.h, h, r.view.y, r.view.h);
        p.tipy = b.y + b.h / 2;
    }
    if (r.arrow) {
        if (p.side == ARROW_LEFT || p.side == ARROW_RIGHT) {
            h = std::max(0, h - 2 * r.arrowSize);
            y += r.arrowSize;
        } else {
            w = std::max(0, w - 2 * r.arrowSize);
            x += r.arrowSize;
        }
    }
    p.bounds = {x, y, w, h};
    return p;
}

IRect keep_on_screen(const IRect& panel, const IRect& area, const IRect& button) {
    // A panel whose middle, 20 points in from each edge, touches the area is left alone.
    IRect shrunk{panel.x + 20, panel.y + 20, std::max(0, panel.w - 40), std::max(0, panel.h - 40)};
    if (shrunk.overlaps(area)) return panel;
    IRect p = panel;
    if (p.right() > area.right()) p.x = area.right() - p.w;
    // Left and top are fixed last, so they win when the panel is larger than the area.
    p.x = std::max(p.x, area.x);
    if (p.bottom() > area.bottom()) p.y = area.bottom() - p.h;
    p.y = std::max(p.y, area.y);
    if (p.overlaps(button)) {
        if (button.right() + 5 + p.w < area.right()) p.x = button.right() + 5;
        else p.x = button.x - p.w - 5;
    }
    return p;
}

IRect grow_strip(const IRect& r, int growPos) {
    switch (growPos) {
    case 0: return {r.x, r.y, 1, r.h};
    case 1: return {r.x, r.y, r.w, 1};
    case 2: return {r.right() - 1, r.y, 1, r.h};
    case 3: return {r.x, r.bottom() - 1, r.w, 1};
    default: return r;
    }
}

IRect animate(const IRect& from, const IRect& to, double elapsed, double total) {
    double t = total > 0 ? std::clamp(elapsed / total, 0.0, 1.0) : 1.0;
    double u = 1.0 - t;
    // Fast start, soft end: at half time k is 0.875, so a width growing from 1 to 201 is 176.
    double k = 1.0 - u * u * u;  // p(0) = 0, p(1) = 1, p'(0) = 3, p'(1) = 0
    auto mix = [k](int a, int b) { return (int)std::lround(a + (b - a) * k); };
    return {mix(from.x, to.x), mix(from.y, to.y), mix(from.w, to.w), mix(from.h, to.h)};
}

Offsets follower_offsets(const IRect& panel, const IRect& f, int edges) {
    Offsets o;
    // Left wins over right and top over bottom. A panel at 500 by a window at 450 keeps 50.
    if (edges & FOLLOW_LEFT) o.dx = panel.x - f.x;
    else if (edges & FOLLOW_RIGHT) o.dx = panel.x - f.right();
    if (edges & FOLLOW_TOP) o.dy = panel.y - f.y;
    else if (edges & FOLLOW_BOTTOM) o.dy = panel.y - f.bottom();
    return o;
}

void follower_place(const Offsets& o, const IRect& f, int edges, int* x, int* y) {
    int ax = (edges & FOLLOW_LEFT) ? f.x : (edges & FOLLOW_RIGHT) ? f.right() : 0;
    int ay = (edges & FOLLOW_TOP) ? f.y : (edges & FOLLOW_BOTTOM) ? f.bottom() : 0;
    if (x) *x = o.dx + ax;
    if (y) *y = o.dy + ay;
}

} // namespace kelpopup
