// The pop-over holder's geometry: placing next to a toolbar button, keeping on screen,
// the border, the grow animation on a given clock and the follower's offsets.
#include <gtest/gtest.h>

#include "ui/widgets/popups/kel_popupholder.h"

using namespace kelpopup;

namespace {

// With the button centre at x 415, a 50-wide panel starts at 415 - 25 = 390. A 200-wide panel
// centred on the view would start at 400, so the cap of 400 - 15 = 385 takes over.
TEST(PopupHolderPlace, OpensAwayFromTheToolbarWithTheArrowOnTheNearEdge) {
    const IRect button{400, 10, 30, 20}, view{0, 0, 1000, 600};
    struct Case {
        const char* what;
        // 0 is the top bar, 1 the bottom, 2 the left and 3 the right.
        int bar;
        // With an arrow the wanted height is 62 for 30 asked, and opening above subtracts that
        // full height: 10 - 62 = -52.
        bool inside, arrow;
        int w, h;
        Placement want;
    } cases[] = {
        {"top bar, arrow: below", 0, false, true, 40, 30, {{401, 30, 40, 62}, ARROW_TOP, 415, 30}},
        {"top bar inside: above", 0, true, true, 40, 30, {{401, -52, 40, 62}, ARROW_BOTTOM, 415, 10}},
        {"bottom bar: above", 1, false, false, 40, 30, {{395, -20, 40, 30}, ARROW_BOTTOM, 415, 10}},
        {"narrow: centred on the button", 0, false, false, 50, 30, {{390, 30, 50, 30}, ARROW_TOP, 415, 30}},
        {"wide: centred on the view, not right of button x - 15", 0, false, false, 200, 30,
         {{385, 30, 200, 30}, ARROW_TOP, 415, 30}},
        {"left bar: to the left", 2, false, false, 20, 20, {{380, 10, 20, 20}, ARROW_RIGHT, 400, 20}},
        {"right bar: to the right", 3, false, false, 20, 20, {{430, 10, 20, 20}, ARROW_LEFT, 430, 20}},
    };
    for (const Case& c : cases) {
        PlaceRequest r;
        r.button = button;
        r.bar = c.bar;
        r.view = view;
        r.w = c.w;
        r.h = c.h;
        r.arrow = c.arrow;
        r.inside = c.inside;
        EXPECT_EQ(place_near_button(r), c.want) << c.what;
    }
    // A wide panel on a button at the far left is pushed to end 15 right of the button.
    PlaceRequest r;
    r.button = {10, 10, 30, 20};
    r.view = {0, 0, 1000, 600};
    r.w = 300;
    r.h = 30;
    // Centring on the view would give 500 - 150 = 350, far past the cap of 10 - 15.
    Placement p = place_near_button(r);
    EXPECT_EQ(p.bounds.x, -5) << "x capped at button x - 15";
    r.button = {900, 10, 30, 20};
    r.view = {0, 0, 400, 600};
    // Centring gives 200 - 150 = 50 and an end at 350, short of 900 + 30 + 15 = 945, so the panel
    // shifts right although it leaves the view.
    p = place_near_button(r);
    EXPECT_EQ(p.bounds.right(), 945) << "ends no further left than button right + 15";
    // A toolbar command whose button is missing places from an empty button at the
    // origin: capped at -15, then pushed to end at 15.
    PlaceRequest missing;
    missing.w = 20;
    missing.h = 20;
    // From -15 a 20-wide panel ends at 5, which is 10 short, so x becomes -5.
    EXPECT_EQ(place_near_button(missing).bounds, (IRect{-5, 0, 20, 20}));
}

// The area ends at x 1280 and y 800. A side of exactly 40 is the exception: such a panel is moved
// in even when part of it shows.
TEST(PopupHolderScreen, OnlyAPanelWhollyOffTheAreaIsMoved) {
    const IRect area{0, 25, 1280, 775};
    struct Case {
        const char* what;
        // An empty button leaves only the area to decide. Otherwise a moved panel that would cover
        // the button lands 5 beside it: 80 + 40 + 5 = 125, or 1190 - 5 - 100 = 1085 when the right
        // side has no room.
        IRect panel, button, want;
    } cases[] = {
        {"partly on screen stays", {1250, 100, 100, 100}, {}, {1250, 100, 100, 100}},
        {"off the right is moved in", {1300, 100, 100, 100}, {}, {1180, 100, 100, 100}},
        {"above the top is moved down", {100, -300, 100, 100}, {}, {100, 25, 100, 100}},
        {"40 wide is always moved in", {1270, 100, 40, 40}, {}, {1240, 100, 40, 40}},
        {"40 wide inside: moved into the area, where it already is", {100, 100, 40, 40}, {}, {100, 100, 40, 40}},
        {"40 high below the area: moved up although partly on screen", {100, 790, 100, 40}, {}, {100, 760, 100, 40}},
        {"moved onto the button goes right of it", {100, -300, 100, 100}, {80, 20, 40, 30}, {125, 25, 100, 100}},
        {"no room right of the button: left of it", {1300, 100, 100, 100}, {1190, 90, 60, 30}, {1085, 100, 100, 100}},
    };
    for (const Case& c : cases) EXPECT_EQ(keep_on_screen(c.panel, area, c.button), c.want) << c.what;
}

TEST(PopupHolderBorder, ContentAndThicknessKeepTheContentInPlace) {
    EXPECT_EQ(border_size(3, false, 0, 16), (Border{3, 3, 3, 3}));
    // The thickness rounds to 3 and the arrow's 16 is added on its own side only.
    EXPECT_EQ(border_size(2.6f, true, ARROW_LEFT, 16), (Border{19, 3, 3, 3}));
    EXPECT_EQ(border_size(0, true, ARROW_BOTTOM, 10), (Border{0, 0, 0, 10}));
    // Edges round outwards so no content is cut: left 10.5 goes to 10 and right 110.6 to 111,
    // which gives 101 + 6 = 107 wide.
    EXPECT_EQ(bounds_for_content(t_rect{10.5, 20.2, 100.1, 50}, Border{3, 3, 3, 3}), (IRect{7, 17, 107, 57}));
    // Converting a double beyond int's range is undefined in C++, so the limit has to apply before
    // the conversion.
    EXPECT_EQ(bounds_for_content(t_rect{-1e12, 0, 10, 10}, Border{}).x, INT32_MIN) << "clamped to 32 bits";
    IRect b{100, 100, 200, 150};
    EXPECT_EQ(bounds_for_thickness(b, 3, 5), (IRect{98, 98, 204, 154})) << "grows by 2 on each side";
    // The content stays at x 105 to 295: 100 + 5 before, 102 + 3 after.
    EXPECT_EQ(bounds_for_thickness(b, 5, 3), (IRect{102, 102, 196, 146}));
    EXPECT_EQ(bounds_for_thickness(b, 3, 3), b);
}

TEST(PopupHolderAnimation, GrowsFromTheEdgeStripOnTheGivenClock) {
    const IRect r{100, 200, 204, 286};
    struct Case {
        // Numbered differently from the toolbar sides: 0 is left, 1 top, 2 right and 3 bottom, and
        // another value gives the whole rectangle. The far strips lie inside it, as in 100 + 204 -
        // 1 = 303.
        int pos;
        IRect strip;
    } cases[] = {{0, {100, 200, 1, 286}}, {1, {100, 200, 204, 1}}, {2, {303, 200, 1, 286}}, {3, {100, 485, 204, 1}}, {7, r}};
    for (const Case& c : cases) EXPECT_EQ(grow_strip(r, c.pos), c.strip) << c.pos;
    IRect from = grow_strip(r, 1);
    EXPECT_EQ(animate(from, r, 0, 150), from);
    EXPECT_EQ(animate(from, r, 150, 150), r);
    EXPECT_EQ(animate(from, r, 500, 150), r) << "past the end it rests";
    EXPECT_EQ(animate(from, r, 10, 0), r) << "no animation time: at once";
    int prev = from.h;
    for (int t = 15; t <= 150; t += 15) {
        IRect now = animate(from, r, t, 150);
        EXPECT_EQ(now.y, 200) << "grows downwards from the top";
        // Equal heights pass, since whole pixels can repeat between steps; only shrinking fails.
        EXPECT_GE(now.h, prev) << t;
        prev = now.h;
    }
    // The bound is 214 in integer arithmetic, while steady growth would be only about 143 at half
    // time.
    EXPECT_GT(animate(from, r, 75, 150).h, 286 * 3 / 4) << "fast at first, slow at the end";
}

TEST(PopupHolderFollower, KeepsTheOffsetFromTheChosenEdges) {
    const IRect owner{100, 100, 800, 600}, panel{850, 650, 100, 50};
    struct Case {
        // A bit set: 1 left, 2 right, 4 top, 8 bottom. For 10 the panel keeps 900 - 850 = 50 from
        // the right edge, so a right edge at 1000 puts it at 950.
        int edges;
        IRect moved;
        int x, y;
    } cases[] = {
        {5, {200, 150, 800, 600}, 950, 700},    // left and top: moves with the window
        {10, {100, 100, 900, 700}, 950, 750},   // right and bottom: follows a resize
        {10, {0, 0, 800, 600}, 750, 550},
        {4, {300, 300, 800, 600}, 0, 850},      // no horizontal edge: x is 0
    };
    for (const Case& c : cases) {
        Offsets o = follower_offsets(panel, owner, c.edges);
        // Starting at -1 shows that the 0 for an axis without an edge is really written.
        int x = -1, y = -1;
        follower_place(o, c.moved, c.edges, &x, &y);
        EXPECT_EQ(x, c.x) << c.edges;
        EXPECT_EQ(y, c.y) << c.edges;
    }
}

} // namespace
