// The pointer, the displays and cursors on a virtual display of 1440 × 900.
#include <gtest/gtest.h>

#include "app/kel_app.h"
#include "tests/app/xdisplay.h"
#include "tests/ui/interaction/interaction_fixture.h"
#include "ui/widgets/interaction/kel_interaction.h"

namespace {

// A view whose content and box components are test components.
struct CursorView {
    // First, so that a CursorView can be handed around as a plain t_object.
    t_object ob;
    juce::Component* content;
    juce::Component* boxcomp;
    t_object* box;
};
t_class* s_cursorview = nullptr;
void cv_content(CursorView* v, juce::Component** out) { *out = v->content; }
// A box other than the known one gets null, so a wrong box cannot pass as the right one.
void cv_box(CursorView* v, t_object* box, juce::Component** out) { *out = box == v->box ? v->boxcomp : nullptr; }

TEST(PointerX, PointerDisplaysAndCursors) {
    KEL_NEEDS_DISPLAY("PointerX.PointerDisplaysAndCursors");
    jmouse_setposition_global(321, 234);
    xdisplay::pump(100);
    int x = 0, y = 0;
    jmouse_getposition_global(&x, &y);
    EXPECT_EQ(x, 321);
    EXPECT_EQ(y, 234);
    jmouse_getposition_global(nullptr, &y);   // either may be null
    // "kel"'s pointer messages reach the same place (x in the upper 16 bits)
    movecursor((long)((400u << 16) | 300u));
    xdisplay::pump(100);
    jmouse_getposition_global(&x, &y);
    // The one argument above is 400 × 65536 + 300 = 26214700; the upper half is x, the low 16 bits
    // are y.
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);

    ASSERT_EQ(jmonitor_getnumdisplays(), 1);
    t_rect r{};
    jmonitor_getdisplayrect(0, 0, &r);
    EXPECT_EQ(r.width, 1440);
    EXPECT_EQ(r.height, 900);
    jmonitor_getdisplayrect(0, 1, &r);   // one past the last display
    // r still held 1440 × 900 from the call before, so a zero sum shows that the call clears the
    // rectangle and does not just return.
    EXPECT_EQ(r.x + r.y + r.width + r.height, 0);
    jmonitor_getdisplayrect_foralldisplays(1, &r);
    EXPECT_EQ(r.width, 1440);
    jmonitor_getdisplayrect_forpoint(0, &r, 5000, 5000);   // outside: the nearest display
    EXPECT_EQ(r.width, 1440);
    // With one display the only valid index is 0; the indexes on either side answer a scale of 1.
    EXPECT_EQ(jmonitor_getdisplayscalefactor(-1), 1);
    EXPECT_EQ(jmonitor_getdisplayscalefactor(1), 1);
    EXPECT_GT(jmonitor_getdisplayscalefactor(0), 0);

    if (!s_cursorview) {
        s_cursorview = class_new("kelint_cursorview", nullptr, nullptr, sizeof(CursorView), nullptr, 0);
        class_addmethod(s_cursorview, (method)cv_content, "patchercontentcomponent", A_CANT, 0);
        class_addmethod(s_cursorview, (method)cv_box, "boxcomponent", A_CANT, 0);
        class_register(gensym("nobox"), s_cursorview);
    }
    juce::Component content, boxcomp;
    auto* v = (CursorView*)object_alloc(s_cursorview);
    t_object* box = (t_object*)kelint::item_new("x", "box");   // any object stands for the box
    // The view only borrows these pointers; the components are locals and outlive it.
    v->content = &content;
    v->boxcomp = &boxcomp;
    v->box = box;
    // Without a box the cursor goes to the content component; with one, below, it goes to the
    // box's component and the content keeps its I-beam.
    jmouse_setcursor((t_object*)v, nullptr, KEL_CURSOR_IBEAM);
    EXPECT_EQ(content.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::IBeamCursor));
    jmouse_setcursor((t_object*)v, box, KEL_CURSOR_BOTTOMRIGHTCORNER);
    EXPECT_EQ(boxcomp.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::BottomRightCornerResizeCursor));
    EXPECT_EQ(content.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::IBeamCursor));
    jmouse_setcursor((t_object*)v, box, 19);
    // The box had the corner cursor from an earlier call, so the normal one here was set by this
    // call.
    EXPECT_EQ(boxcomp.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));
    jmouse_setcursor(nullptr, nullptr, KEL_CURSOR_WAIT);   // no target: nothing
    object_free(v);
    kelint::item_free((kelint::Item*)box);
}

} // namespace
