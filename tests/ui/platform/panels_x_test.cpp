// Kel's own font and colour panels on a virtual display: a font clicked in the list
// reaches "kel", a colour picked with the mouse reaches the receiver once, showing a
// colour does not, and closing the panel is told.
#include "app/kel_app.h"
#include "ui/platform/kel_panels.h"
#include "kernel/kel_attr.h"
#include "tests/app/xdisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xdisplay::pump;
using xdisplay::pump_until;
using xdisplay::run;

// Drives both panels with real pointer clicks and reads the results from two places: attributes of
// the object kel_globalobject returns, and the messages sent to a listener object. The heard_
// methods append their message name to g_heard, so its contents show which messages came, in which
// order and how often. The font half runs first and adds nothing to g_heard, which lets the colour
// half demand that it is still empty. Windows and clicks take effect some time after the call, so
// results are awaited with pump or pump_until.
std::vector<std::string> g_heard;
struct t_listener {
    t_object ob;
};
void* heard_color(t_listener*, t_jrgba*) {
    g_heard.emplace_back("colorchanged");
    return nullptr;
}
void* heard_closing(t_listener*) {
    g_heard.emplace_back("panelclosing");
    return nullptr;
}

// Gives null both for a window not yet made and for one that is hidden, so it can be polled until
// the panel is up.
juce::DocumentWindow* window_named(const char* name) {
    juce::Desktop& d = juce::Desktop::getInstance();
    for (int i = 0; i < d.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DocumentWindow*>(d.getComponent(i)))
            if (w->getName() == name && w->isVisible()) return w;
    return nullptr;
}

// ASSERT_EQ leaves only this function when xdotool fails; the calling test runs on.
void click(juce::Point<int> p) {
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}), 0);
}

TEST(PanelsX, FontAndColourPanelsOnScreen) {
    KEL_NEEDS_DISPLAY("PanelsX.FontAndColourPanelsOnScreen");
    // JUCE counts a program with a non-null createInstance as a standalone application; this
    // factory returns null, so it makes no application object.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    mess_init();
    obex_init();
    m_obj_init();
    cocoa_utils_setpanelhooks(nullptr);

    // The font panel: the second typeface of the list, clicked.
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
    t_jrgba black = {0, 0, 0, 1};
    cocoa_utils_fontpanel_setselection("DejaVu Sans", &black, 0, 0, 12);
    cocoa_utils_fontpanel_show(1);
    juce::DocumentWindow* fonts = nullptr;
    ASSERT_TRUE(pump_until([&] { return (fonts = window_named("Fonts")) != nullptr; }));
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 1);
    pump(200);
    juce::StringArray names = juce::Font::findAllTypefaceNames();
    ASSERT_GE(names.size(), 2);
    juce::Rectangle<int> area = fonts->getContentComponent()->getScreenBounds();
    // Down by 18 + 9 = 27 pixels lands on the entry that must match names[1], the second name.
    click({area.getX() + 40, area.getY() + 18 + 9});
    t_object* kel = kel_globalobject();
    EXPECT_TRUE(pump_until([&] {
        return names[1] == object_attr_getsym(kel, gensym("fontpanelfontname"))->s_name;
    }));
    // The click changed the typeface only, so the 12 given to setselection must still stand.
    EXPECT_EQ((int)object_attr_getfloat(kel, gensym("fontpanelfontsize")), 12);
    cocoa_utils_fontpanel_show(0);
    pump(100);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);

    // The colour panel.
    t_class* c = class_new("panelsx_listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
    // A t_jrgba pointer is not a typed message argument, hence A_CANT.
    class_addmethod(c, (method)heard_color, "colorchanged", A_CANT, 0);
    class_addmethod(c, (method)heard_closing, "panelclosing", 0);
    class_register(gensym("nobox"), c);
    auto* l = (t_object*)object_alloc(c);
    cocoa_utils_colorpanel_init(l);
    t_jrgba red = {0.8, 0.1, 0.1, 1};
    cocoa_utils_colorpanel_show(&red, 1);
    juce::DocumentWindow* colours = nullptr;
    ASSERT_TRUE(pump_until([&] { return (colours = window_named("Colors")) != nullptr; }));
    pump(300);
    EXPECT_TRUE(g_heard.empty());   // showing a colour tells nobody
    area = colours->getContentComponent()->getScreenBounds();
    click({area.getX() + area.getWidth() / 3, area.getY() + area.getHeight() / 3});
    EXPECT_TRUE(pump_until([] { return !g_heard.empty(); }));
    // A repeated message would arrive in this time and break the exact comparison.
    pump(300);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"colorchanged"}));
    colours->closeButtonPressed();
    pump(100);
    EXPECT_EQ(g_heard.back(), "panelclosing");
    kel_panels_close();
    // The panel must forget the listener before the object is freed, or it would keep a dangling
    // pointer.
    cocoa_utils_colorpanel_init(nullptr);
    object_free(l);
}

} // namespace
