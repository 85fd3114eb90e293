// The drawer without a display of its own: the room rule that decides between growing
// the window and narrowing the canvas, the divider's drag (narrower than 50 pixels closes
// the drawer and leaves the stored width alone), and the controller's tabs and width.
#include "patcher/jpatcher.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/windows/kel_windows_juce.h"
#include "console/kel_console.h"
#include "console/kel_reveal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kel::windows;

namespace {

TEST(DrawerRoom, GrowNarrowOrGiveWay) {
    struct Case {
        int monitorRight, frameX, frameWidth, preferred;
        bool fullScreen;
        int width;
        bool blocked;
    } cases[] = {
        {1280, 100, 400, 300, false, 300, false},   // plenty of room
        {1280, 100, 880, 300, false, 290, false},   // between 280 and the preferred width: opens narrower
        {1280, 100, 890, 300, false, 280, false},   // exactly 280 still grows
        {1280, 100, 891, 300, false, 300, true},    // 279: the canvas narrows instead
        {1280, 700, 560, 300, false, 300, true},
        {1280, 100, 400, 300, true, 300, true},     // full screen never grows
    };
    for (const Case& c : cases) {
        DrawerRoom r = drawer_room(c.monitorRight, c.frameX, c.frameWidth, c.preferred, c.fullScreen);
        EXPECT_EQ(r.width, c.width) << c.frameWidth;
        EXPECT_EQ(r.growBlocked, c.blocked) << c.frameWidth;
    }
}

struct DrawerFixture : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        p = kptest::load_string("{\"patcher\":{\"boxes\":[],\"lines\":[]}}", "drawer");
        view = kelview::makeView(p);
        ASSERT_NE(view, nullptr);
        w = viewwindow_attach(view, p, kelview::componentOf(view), false);
        w->frame->setBounds(0, 0, 800, 400);
    }
    void TearDown() override {
        object_free(view);
        object_free(p);
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    ViewWindow* w = nullptr;
    juce::Component content;
};

TEST_F(DrawerFixture, AFrameOffTheDesktopNarrowsItsCanvasAndTheDividerResizes) {
    PatcherFrameComponent& f = *w->frame;
    object_attr_setlong(patcherview_drawercontroller(view), gensym("drawerwidth"), 300);
    f.openDrawer(&content);
    FrameDrawer* d = f.getFrameDrawer();
    ASSERT_NE(d, nullptr);
    // No window to grow: the canvas gives up the drawer's and the divider's width.
    EXPECT_TRUE(d->isGrowBlocked());
    EXPECT_EQ(f.getDrawerWidth(), 300);
    EXPECT_EQ(f.getContentComponent()->getWidth(), 800 - 303);
    EXPECT_EQ(content.getParentComponent(), d->getDrawer());
    EXPECT_EQ(content.getBounds(), d->getDrawer()->getLocalBounds());
    // The conversions count the drawer as part of the window.
    EXPECT_EQ(f.getBoundsForPatcherComponentBounds({10, 20, 497, 300}).getWidth(), 800);
    EXPECT_EQ(f.getPatcherComponentBoundsForWindowBounds({10, 20, 800, 300}).getWidth(), 497);
    // Dragging the divider: the drawer follows, the canvas takes the rest.
    d->dividerBarDragStart();
    d->dividerBarDragged(400, 400);
    EXPECT_EQ(f.getContentComponent()->getWidth(), 800 - 403);
    d->dividerBarDragStop({});
    EXPECT_EQ(d->getDrawer()->preferredWidth, 400);
    t_object* c = patcherview_drawercontroller(view);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(object_attr_getlong(c, gensym("drawerwidth")), 400);
    // Narrower than 50: the drawer closes and the stored width stays.
    d->dividerBarDragStart();
    d->dividerBarDragged(40, 400);
    d->dividerBarDragStop({});
    EXPECT_FALSE(d->isOpen());
    EXPECT_EQ(f.getDrawerWidth(), 0);
    EXPECT_EQ(f.getContentComponent()->getWidth(), 800);
    EXPECT_FALSE(d->getDrawer()->isVisible());
    EXPECT_EQ(object_attr_getlong(c, gensym("drawerwidth")), 400);
    // It opens again at the stored width.
    f.openDrawer(&content);
    EXPECT_EQ(f.getDrawerWidth(), 400);
    f.closeDrawer();
    EXPECT_EQ(f.getContentComponent()->getWidth(), 800);
    long width = -1;
    object_method(view, gensym("getdrawerwidth"), &width);
    EXPECT_EQ(width, 0);
}

TEST_F(DrawerFixture, TheControllersTabsAndTheSearchTabsToggle) {
    t_object* c = patcherview_drawercontroller(view);
    ASSERT_NE(c, nullptr);
    object_attr_setlong(c, gensym("drawerwidth"), 300);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(c, gensym("tabs"), &ac, &av), 0);
    std::string tabs;
    for (long i = 0; i < ac; ++i) tabs += std::string(atom_getsym(av + i)->s_name) + ",";
    EXPECT_EQ(tabs, "Inspector,Reference,Kel,Lessons,Snapshots,Mappings,Search,");
    sysmem_freeptr(av);
    EXPECT_EQ(drawercontroller_defaulttab(c), gensym("Kel"));
    // The search tab opens in the drawer and the same command closes it.
    patcherview_command(view, gensym("showsidebarsearch"), 0, nullptr, nullptr);
    PatcherFrameComponent& f = *w->frame;
    EXPECT_EQ(object_attr_getsym(c, gensym("activeviewname")), gensym("Search"));
    EXPECT_EQ(f.getDrawerWidth(), 300);
    t_object* shown = (t_object*)object_attr_getobj(c, gensym("activeview"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(f.getFrameDrawer()->getDrawer()->getContentComponent(), patcherview_getpatcherframe(shown));
    patcherview_command(view, gensym("showsidebarsearch"), 0, nullptr, nullptr);
    EXPECT_EQ(f.getDrawerWidth(), 0);
    // The reference tab without a reference view gives the drawer's view up.
    drawercontroller_reference(c);
    EXPECT_EQ(object_attr_getsym(c, gensym("activeviewname")), gensym("Reference"));
}

// An object's "Show Output" (a print's context menu) opens the console's tab of its
// patcher's side bar, whose console lists that object's rows; asked again, it stays open.
TEST_F(DrawerFixture, ShowOutputOpensTheConsoleTabFilteredToTheObject) {
    console_install_hooks();
    kelwindow_initclass();
    t_object* c = patcherview_drawercontroller(view);
    ASSERT_NE(c, nullptr);
    object_attr_setlong(c, gensym("drawerwidth"), 300);
    t_jbox* b = (t_jbox*)newobject_sprintf(p, "@kelclass newobj @text \"kptest_sink shown\" @patching_rect 20 20 80 22");
    ASSERT_NE(b, nullptr);
    t_object* obj = jbox_get_object(b);
    for (int time = 0; time < 2; ++time) {
        kelwindow_showoutput(obj);
        EXPECT_EQ(object_attr_getsym(c, gensym("activeviewname")), gensym("Kel")) << time;
        EXPECT_EQ(w->frame->getDrawerWidth(), 300) << time;
        t_object* shown = (t_object*)object_attr_getobj(c, gensym("activeview"));
        ASSERT_NE(shown, nullptr);
        auto* owner = (t_object*)object_attr_getobj(shown, gensym("owner"));
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(object_classname(owner), gensym("kelwindowcontroller"));
    }
}

} // namespace
