// The view's markers on its canvas: "showtarget" puts one palette target where asked (a new
// one replaces the old) and takes it away with show 0, as a closing pop-up sends it; and
// "disableui" lays the screen over the canvas that takes every click, until it is lifted.
#include "tests/ui/view/view_fixture.h"

#include "ui/view/overlays.h"

using namespace viewtest;
using namespace kelview;

namespace {

class Markers : public CanvasTest {
protected:
    void send(const char* sel, t_atom_long a, t_atom_long b = 0, t_atom_long c = 0) {
        method m = zgetfn(view, gensym(sel));
        ASSERT_NE(m, nullptr) << sel;
        ((void* (*)(t_object*, t_atom_long, t_atom_long, t_atom_long))m)(view, a, b, c);
    }
    int targets() {
        int n = 0;
        for (juce::Component* c : canvas()->toolsLayer.getChildren()) n += dynamic_cast<PaletteTargetComponent*>(c) != nullptr;
        return n;
    }
};

TEST_F(Markers, ShowTargetPutsOneTargetWhereAskedAndShowZeroTakesItAway) {
    show(fixture_text());
    send("showtarget", 1, 120, 90);
    ASSERT_EQ(targets(), 1);
    auto* t = dynamic_cast<PaletteTargetComponent*>(canvas()->paletteTarget.get());
    ASSERT_NE(t, nullptr);
    double x, y, w, h;
    t->getBoundsCanvasRelative(x, y, w, h);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 90);
    EXPECT_EQ(w, 20);
    send("showtarget", 1, 200, 40);
    EXPECT_EQ(targets(), 1) << "the new one replaces the old";
    t = dynamic_cast<PaletteTargetComponent*>(canvas()->paletteTarget.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, 200);
    send("showtarget", 0);
    EXPECT_EQ(targets(), 0);
    EXPECT_EQ(canvas()->paletteTarget, nullptr);
}

TEST_F(Markers, DisableUiCoversTheCanvasUntilItIsLifted) {
    show(fixture_text());
    canvas()->setVisible(true);
    int px, py;
    canvas()->canvasToComponentPosition(canvas(), 60, 40, px, py);
    juce::Component* before = canvas()->getComponentAt(px, py);
    send("disableui", 1, 0);
    ASSERT_NE(canvas()->disableScreen, nullptr);
    EXPECT_EQ(canvas()->getComponentAt(px, py), canvas()->disableScreen.get()) << "no box takes the click";
    send("disableui", 1, 0);
    int screens = 0;
    for (juce::Component* c : canvas()->getChildren()) screens += dynamic_cast<PatcherComponentDisableScreen*>(c) != nullptr;
    EXPECT_EQ(screens, 1) << "one screen at a time";
    send("disableui", 0, 0);
    EXPECT_EQ(canvas()->disableScreen, nullptr);
    EXPECT_EQ(canvas()->getComponentAt(px, py), before);
}

} // namespace
