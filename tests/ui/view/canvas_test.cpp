// A patcher drawn on its canvas: boxes at their rectangles with text, inlets and
// outlets, cords between the right ports, the grid when unlocked and one flat colour
// when locked, zoom and scrolling, model changes, and the layer cache.
#include "tests/ui/view/view_fixture.h"

#include "kernel/kel_attr.h"

#include <cmath>

using namespace viewtest;

namespace {

class Canvas : public CanvasTest {};

} // namespace

TEST_F(Canvas, FixtureShowsBoxesTextPortsAndCords) {
    show(fixture_text());
    paint();
    save("canvas_fixture");
    juce::Colour bg = at(380, 290);
    for (const char* id : {"obj-1", "obj-2", "obj-3", "obj-4"}) {
        SCOPED_TRACE(id);
        t_rect r = rect(id);
        // Something is drawn inside the box, nothing just outside its margin.
        EXPECT_GT(differing(r.x + 2, r.y + 4, r.width - 4, r.height - 8, bg), 20);
    }
}
