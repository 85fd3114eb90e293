// The menu bar on a virtual display: a window shows the titles of Kel's interface
// definition; a click on a menu and on an item reaches the command once through the
// application's command processing, after the menu was refreshed; ctrl+key delivers
// its command once. A screenshot of the window is kept in the build tree.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/kel_path.h"
#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/widgets/menus/kel_menubar_juce.h"
#include "ui/widgets/menus/kel_nativemenu.h"

namespace {

// Stands for the application object: counts refreshes and the commands it receives.
struct StandIn {
    t_object ob;
    long updatemenus;
    long newpatchers;
};
void* standin_updatemenu(StandIn* x, t_jm* menu) {
    ++x->updatemenus;
    interface_setmenus_forwindow(nullptr, menu);
    return nullptr;
}
void* standin_newpatcher(StandIn* x, t_symbol*, long, t_atom*) {
    ++x->newpatchers;
    return nullptr;
}
void* standin_enumerate(StandIn*, t_jmenu*, t_jcommand*) { return nullptr; }

StandIn* make_standin() {
    t_class* c = class_new("menubartest_app", nullptr, nullptr, sizeof(StandIn), nullptr, 0);
    class_addmethod(c, (method)standin_updatemenu, "updatemenu", A_CANT, 0);
    class_addmethod(c, (method)standin_newpatcher, "newpatcher", A_GIMME, 0);
    // The definition's enumerating commands ask the application to fill their menus.
    for (const char* e : {"listrecent", "listrecentprojects", "listtemplates", "listeditors", "listwindows", "listextras",
                          "listextras_packages", "listexamples", "listcolors", "listclippings_box",
                          "listclippings_dsp.vorm", "listclippings_plk.vorm", "listfonts"})
        class_addmethod(c, (method)standin_enumerate, e, A_CANT, 0);
    class_register(gensym("nobox"), c);
    return (StandIn*)object_alloc(c);
}

// The open pop-up menu windows (not the document window).
std::vector<juce::Component*> menu_windows() {
    std::vector<juce::Component*> v;
    juce::Desktop& d = juce::Desktop::getInstance();
    for (int i = 0; i < d.getNumComponents(); ++i)
        if (juce::Component* c = d.getComponent(i))
            if (c->isVisible() && !dynamic_cast<juce::ResizableWindow*>(c) && c->getNumChildComponents() > 0) v.push_back(c);
    return v;
}

void click_at(juce::Point<int> p) {
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

TEST(MenuBarX, ShowsTheDefinitionsBarAndDeliversChoicesAndKeys) {
    KEL_NEEDS_DISPLAY("MenuBarX.ShowsTheDefinitionsBarAndDeliversChoicesAndKeys");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    keltest::ui_root();
    StandIn* app = make_standin();
    gensym("kel")->s_thing = &app->ob;
    const char* src = std::getenv("KEL_TEST_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    path_setapppath_posix(src);
    interface_init();   // Kel's own definition, with the toolkit side of the menus
    path_setapppath_posix(nullptr);
    jmenu_startup();

    juce::DocumentWindow w("KelMenuBarTest", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    auto* content = new juce::Component;
    content->setWantsKeyboardFocus(true);
    auto* host = new kel::menus::MenuBarHost;
    content->addAndMakeVisible(host);
    w.setContentOwned(content, false);
    w.setBounds(100, 100, 700, 300);
    host->setBounds(0, 0, 700, kel::menus::MenuBarHost::height);
    host->watchKeys(&w);
    w.setVisible(true);
    xdisplay::pump(300);

    juce::MenuBarModel* model = host->bar().getModel();
    ASSERT_NE(model, nullptr);
    juce::StringArray expected{"Kel", "File", "Edit", "Arrange", "Options", "Debug", "Extras", "Window", "Help"};
    EXPECT_EQ(model->getMenuBarNames(), expected);

    juce::Image shot = w.createComponentSnapshot(w.getLocalBounds());
    // The bar is painted across the top, unlike the window below it.
    EXPECT_NE(shot.getPixelAt(690, kel::menus::MenuBarHost::height / 2), shot.getPixelAt(690, 200));
    juce::File png(juce::String(KEL_TEST_BINARY_DIR_VALUE) + "/tests/menubar_x.png");
    png.deleteFile();
    juce::FileOutputStream out(png);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(shot, out);

    // Where "File" sits in the bar: after the application menu's title.
    juce::LookAndFeel& lf = host->bar().getLookAndFeel();
    int x0 = lf.getMenuBarItemWidth(host->bar(), 0, "Kel");
    int wfile = lf.getMenuBarItemWidth(host->bar(), 1, "File");
    juce::Point<int> file = host->bar().localPointToGlobal(juce::Point<int>(x0 + wfile / 2, host->getHeight() / 2));

    EXPECT_EQ(app->updatemenus, 0);
    click_at(file);
    ASSERT_TRUE(xdisplay::pump_until([] { return !menu_windows().empty(); }));
    EXPECT_GE(app->updatemenus, 1);   // refreshed before it opened
    // "New Patcher" is the first item of the File menu.
    juce::Component* items = menu_windows().front();
    while (items->getNumChildComponents() == 1 && items->getChildComponent(0)->getNumChildComponents() > 0)
        items = items->getChildComponent(0);
    ASSERT_GT(items->getNumChildComponents(), 0);
    juce::Point<int> first = items->getChildComponent(0)->getScreenBounds().getCentre();
    xdisplay::run({"xdotool", "mousemove", std::to_string(first.x), std::to_string(first.y)});
    xdisplay::pump(200);
    click_at(first);
    EXPECT_TRUE(xdisplay::pump_until([&] { return app->newpatchers > 0; }));
    xdisplay::pump(300);
    EXPECT_EQ(app->newpatchers, 1);

    // ctrl+n: the same command, once.
    click_at(content->localPointToGlobal(juce::Point<int>(350, 150)));
    xdisplay::pump(200);
    content->grabKeyboardFocus();
    xdisplay::pump(100);
    xdisplay::run({"xdotool", "key", "ctrl+n"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return app->newpatchers > 1; }));
    xdisplay::pump(300);
    EXPECT_EQ(app->newpatchers, 2);

    // A window narrower than the titles at their own widths: every title still fits, each at
    // least as wide as its text, so none is out of reach.
    auto widths = [&] {
        std::vector<int> out;
        for (int i = 0; i < expected.size(); ++i) out.push_back(lf.getMenuBarItemWidth(host->bar(), i, expected[i]));
        return out;
    };
    std::vector<int> wide = widths();
    int natural = 0;
    for (int v : wide) natural += v;
    ASSERT_GT(natural, 420) << "the titles at their own widths need more than the narrow window";
    host->setBounds(0, 0, 420, kel::menus::MenuBarHost::height);
    std::vector<int> narrow = widths();
    int total = 0;
    for (size_t i = 0; i < narrow.size(); ++i) {
        total += narrow[i];
        juce::Font font = lf.getMenuBarFont(host->bar(), (int)i, expected[(int)i]);
        EXPECT_GE(narrow[i], font.getStringWidth(expected[(int)i])) << expected[(int)i].toStdString();
        EXPECT_LT(narrow[i], wide[i]);
    }
    EXPECT_LE(total, 420);
    host->setBounds(0, 0, 700, kel::menus::MenuBarHost::height);
    EXPECT_EQ(widths(), wide) << "room enough: the titles take their own widths";

    w.setVisible(false);
    jm_shutdown();
    gensym("kel")->s_thing = nullptr;
}

} // namespace
#endif
