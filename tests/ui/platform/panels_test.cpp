// The font and colour panels' bridge: fallbacks, the fixed-width filter with its set-back,
// what reaches "kel", and the colour panel's echo guard.
#include "app/kel_app.h"
#include "ui/platform/kel_panels.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "sched/kel_sched.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// g_panel records what the panels were told through the hooks, and g_heard what the listener was
// told. They are globals because the hooks are plain function pointers and can't capture anything.
std::vector<std::string> g_panel;
std::vector<std::string> g_heard;

// The object header comes first, so a pointer to the listener can be used as a t_object pointer.
struct t_listener {
    t_object ob;
};
t_class* g_listener = nullptr;
// Together with the echoing hooks this would make a loop: the change calls the listener, the
// listener sets the colour, the panel reports a change, and so on. The bridge has to break it.
void* listener_colorchanged(t_listener*, t_jrgba* c) {
    g_heard.push_back("colorchanged " + std::to_string(c->red));
    // Answering by setting the panel's colour must not feed the change back in.
    cocoa_utils_colorpanel_setcolor(c);
    return nullptr;
}
void* listener_closing(t_listener*) {
    g_heard.emplace_back("panelclosing");
    return nullptr;
}

class Panels : public ::testing::Test {
protected:
    // Runs once for all the tests here, since the class and the hooks are registered for the whole
    // process.
    static void SetUpTestSuite() {
        mess_init();
        obex_init();
        m_obj_init();
        g_listener = class_new("panels_listener", nullptr, nullptr, sizeof(t_listener), nullptr, 0);
        // A_CANT marks an argument that is a raw C pointer and not a typed message argument;
        // "panelclosing" takes none.
        class_addmethod(g_listener, (method)listener_colorchanged, "colorchanged", A_CANT, 0);
        class_addmethod(g_listener, (method)listener_closing, "panelclosing", 0);
        class_register(gensym("nobox"), g_listener);
        // Sizes are cut to whole numbers and colours printed with six decimals, so the records
        // read "select DejaVu Sans 14" and "colorshow 0.500000 1".
        t_panel_hooks hooks = {
            [](long v) { g_panel.push_back("show " + std::to_string(v)); },
            [](const char* n, double s) { g_panel.push_back(std::string("select ") + n + " " + std::to_string((int)s)); },
            [](const t_jrgba* c, long o) {
                g_panel.push_back("colorshow " + std::to_string(c->red) + " " + std::to_string(o));
                cocoa_utils_colorpanel_colorchanged(c);   // a panel that echoes what it is given
            },
            [](const t_jrgba* c) {
                g_panel.push_back("colorset " + std::to_string(c->red));
                cocoa_utils_colorpanel_colorchanged(c);
            }};
        cocoa_utils_setpanelhooks(&hooks);
    }
    // Only the records are cleared. The panels' selection and visibility carry over, so tests that
    // depend on a selection set it first.
    void SetUp() override {
        g_panel.clear();
        g_heard.clear();
    }
    // Reads back what reached the "kel" object, as name and whole size, for example "DejaVu Sans
    // Mono 11".
    static std::string kel_font() {
        t_object* k = kel_globalobject();
        return std::string(object_attr_getsym(k, gensym("fontpanelfontname"))->s_name) + " " +
               std::to_string((int)object_attr_getfloat(k, gensym("fontpanelfontsize")));
    }
};

// Needs the DejaVu fonts installed on the system; the other font tests rest on them too.
TEST_F(Panels, FontListFromTheSystem) {
    EXPECT_EQ(cocoa_utils_fontexists("DejaVu Sans"), 1);
    EXPECT_EQ(cocoa_utils_fontexists("No Such Font Anywhere"), 0);
    EXPECT_EQ(cocoa_utils_fontisfixedpitch("DejaVu Sans Mono"), 1);
    EXPECT_EQ(cocoa_utils_fontisfixedpitch("DejaVu Sans"), 0);
}

TEST_F(Panels, FontPanelVisibilityAndFallbacks) {
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);   // never shown
    cocoa_utils_fontpanel_show(1);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 1);
    cocoa_utils_fontpanel_show(0);
    EXPECT_EQ(cocoa_utils_fontpanel_isvisible(), 0);
    t_jrgba black = {0, 0, 0, 1};
    // An unknown font returns 0 but still selects something: the fallback is sent to the panel at
    // the requested size, 14.
    EXPECT_EQ(cocoa_utils_fontpanel_setselection("No Such Font Anywhere", &black, 0, 0, 14), 0);
    EXPECT_STREQ(cocoa_utils_fontpanel_selectedname(), "DejaVu Sans");
    EXPECT_EQ(cocoa_utils_fontpanel_setselection("DejaVu Sans Mono", &black, 1, 0, 10), 1);
    EXPECT_EQ(g_panel, (std::vector<std::string>{"show 1", "show 0", "select DejaVu Sans 14", "select DejaVu Sans Mono 10"}));
}

TEST_F(Panels, FixedWidthOnlyKeepsAndSetsBackTheFont) {
    t_jrgba red = {1, 0, 0, 1};
    // The third argument, 1, asks for fixed-width fonts only. This selection is also the font that
    // a refused change goes back to.
    cocoa_utils_fontpanel_setselection("DejaVu Sans Mono", &red, 1, 0, 11);
    g_panel.clear();
    cocoa_utils_fontpanel_changefont("DejaVu Sans", 20);   // proportional: refused
    EXPECT_EQ(kel_font(), "DejaVu Sans Mono 11");
    EXPECT_STREQ(cocoa_utils_fontpanel_selectedname(), "DejaVu Sans Mono");
    // The refusal itself sends nothing to the panel; the old font is selected again only when the
    // queue is run.
    EXPECT_TRUE(g_panel.empty());
    sched_dequeue();   // the set-back runs from the low-priority queue
    EXPECT_EQ(g_panel, (std::vector<std::string>{"select DejaVu Sans Mono 11"}));
    cocoa_utils_fontpanel_changefont("DejaVu Sans Mono", 13);
    EXPECT_EQ(kel_font(), "DejaVu Sans Mono 13");
}

TEST_F(Panels, ColourChangesReachKel) {
    cocoa_utils_fontpanel_setselection("DejaVu Sans", nullptr, 0, 0, 12);   // no colour attribute
    // A marker colour written straight to the attribute, so that a font change that also reported
    // a colour would overwrite it and be noticed.
    double none[4] = {0.25, 0.25, 0.25, 1};
    object_attr_setdouble_array(kel_globalobject(), gensym("fontpanelfontcolor"), 4, none);
    cocoa_utils_fontpanel_changefont("DejaVu Sans Mono", 9);
    EXPECT_EQ(kel_font(), "DejaVu Sans Mono 9");
    double c[4] = {};
    object_attr_getdouble_array(kel_globalobject(), gensym("fontpanelfontcolor"), 4, c);
    EXPECT_EQ(c[0], 0.25);   // only name and size were reported
    t_jrgba green = {0, 1, 0, 0.5};
    // Reports the colour alone; the name and size from the font change before must stay.
    cocoa_utils_fontpanel_changeattributes(&green);
    object_attr_getdouble_array(kel_globalobject(), gensym("fontpanelfontcolor"), 4, c);
    EXPECT_EQ(std::vector<double>(c, c + 4), (std::vector<double>{0, 1, 0, 0.5}));
    EXPECT_EQ(kel_font(), "DejaVu Sans Mono 9");
}

TEST_F(Panels, ColourPanelEchoGuard) {
    t_jrgba c = {0.5, 0.1, 0.1, 1};
    cocoa_utils_colorpanel_show(&c, 1);   // before any init: nothing
    cocoa_utils_colorpanel_setcolor(&c);
    EXPECT_TRUE(g_panel.empty());
    auto* l = (t_object*)object_alloc(g_listener);
    // From here on the listener is the one told about colour changes and closing.
    cocoa_utils_colorpanel_init(l);
    cocoa_utils_colorpanel_show(&c, 1);
    // The colorshow hook echoed the colour straight back as a change, and the bridge has to drop
    // that echo.
    EXPECT_TRUE(g_heard.empty());   // showing with a colour tells nobody
    t_jrgba picked = {0.75, 0.2, 0.2, 1};
    cocoa_utils_colorpanel_colorchanged(&picked);   // the user picks a colour
    EXPECT_EQ(g_heard, (std::vector<std::string>{"colorchanged 0.750000"}));
    cocoa_utils_colorpanel_closing();
    EXPECT_EQ(g_heard.back(), "panelclosing");
    // No "colorset" entry follows, so the colour the listener set while answering the change never
    // reached the panel.
    EXPECT_EQ(g_panel, (std::vector<std::string>{"colorshow 0.500000 1"}));
    object_free(l);
    // Ends the registration, so that later calls have no listener to notify.
    cocoa_utils_colorpanel_init(nullptr);
}

} // namespace
