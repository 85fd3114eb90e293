// A scripted drawing hosted by an object that paints in a real window on a virtual
// display: the host lends the window's context, view and size around each paint, the
// script's messages draw there, and the window's snapshot shows the drawing.
#include "graphics_fixture.h"
#include "message_fixture.h"

#include "graphics/kel_mgraphics.h"
#include "tests/app/xdisplay.h"
#include "ui/widgets/interaction/kel_desktopui.h"

using namespace gfxtest;

namespace {

struct ScriptHost {
    t_object ob;
    t_jdesktopui* window;
    t_mgraphics* drawing;
    int paints;
};
t_class* s_scripthost = nullptr;

// What a scripted box does in its paint: context, view and size first, then the script.
void scripthost_paint(ScriptHost* x, t_jdesktopui* w) {
    t_jgraphics* g = jdesktopui_get_jgraphics(w);
    if (!g || !x->drawing) return;
    ++x->paints;
    object_attr_setobj(x->drawing, gensym("jgraphics"), g);
    object_attr_setobj(x->drawing, gensym("view"), w);
    t_atom_long size[2] = {120, 60};
    object_attr_setlong_array(x->drawing, gensym("size"), 2, size);
    send(x->drawing, "set_source_rgb", "0 0 1");
    send(x->drawing, "paint");
    object_attr_setlong(x->drawing, gensym("relative_coords"), 1);
    object_attr_setlong(x->drawing, gensym("autofill"), 1);
    send(x->drawing, "set_source_rgb", "1 1 0");
    send(x->drawing, "rectangle", "0 1 2 1");   // the top right quarter
    object_attr_setlong(x->drawing, gensym("relative_coords"), 0);
    object_attr_setlong(x->drawing, gensym("autofill"), 0);
    object_attr_setobj(x->drawing, gensym("jgraphics"), nullptr);
}

} // namespace

TEST(MGraphicsOnScreen, HostedDrawingShowsInTheHostsWindow) {
    KEL_NEEDS_DISPLAY("MGraphicsOnScreen.HostedDrawingShowsInTheHostsWindow");
    mgraphics_initclass();
    if (!s_scripthost) {
        s_scripthost = class_new("kelgtest_scripthost", nullptr, nullptr, sizeof(ScriptHost), nullptr, 0);
        class_addmethod(s_scripthost, (method)scripthost_paint, "paint", A_CANT, 0);
        class_register(gensym("nobox"), s_scripthost);
    }
    auto* host = (ScriptHost*)object_alloc(s_scripthost);
    t_atom owner = objAtom(host);
    host->drawing = (t_mgraphics*)object_new_typed(gensym("nobox"), gensym("mgraphics"), 1, &owner);
    t_rect r{200, 150, 120, 60};
    host->window = jdesktopui_new((t_object*)host, (t_jdesktopui_flags)0, &r);
    ASSERT_NE(host->window, nullptr);
    jdesktopui_setvisible(host->window, 1);
    xdisplay::pump_until([&] { return host->window->isShowing(); });
    juce::Image shot = host->window->createComponentSnapshot(host->window->getLocalBounds());
    EXPECT_GT(host->paints, 0);
    const juce::Colour left = shot.getPixelAt(20, 40), topright = shot.getPixelAt(100, 10), bottomright = shot.getPixelAt(100, 50);
    EXPECT_EQ(left.getBlue(), 255);
    EXPECT_EQ(left.getRed(), 0);
    EXPECT_EQ(topright.getRed(), 255) << "the autofilled relative rectangle";
    EXPECT_EQ(topright.getGreen(), 255);
    EXPECT_EQ(bottomright.getBlue(), 255);
    // Outside its paint the host has taken its context back.
    EXPECT_EQ(mgraphics_get_context(host->drawing), nullptr);
    jdesktopui_destroy(host->window);
    object_free(host->drawing);
    object_free(host);
}
