// The Lessons tab of a patcher window's drawer on a virtual display: it shows the lesson
// browser's patcher, whose list paints a row for each lesson in the stripe colours.
#include "tests/app/xdisplay.h"
#include "tests/help/docs_support.h"

#include "help/kel_lesson.h"
#include "kernel/kel_attr.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace docstest;

namespace {

// Writes three small lesson files into a temporary folder, has the lesson search read them, then
// opens a patcher in a window and clicks the Lessons tab of its drawer. The result is checked
// through the controller's attributes, through the component the drawer holds and through the
// pixels of a snapshot. lessonbrowser_cleanup runs both before the search and at the end, because
// what the search finds outlives the call and would otherwise mix with other tests' lessons.
TEST(DrawerLessonsX, TheLessonsTabShowsTheBrowserWithARowPerLesson) {
    KEL_NEEDS_DISPLAY("DrawerLessonsX.TheLessonsTabShowsTheBrowserWithARowPerLesson");
    env();
    kel_windows_install();
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/kel-drawerlessons-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    for (int i = 0; i < 3; ++i)
        std::ofstream(dir + "/l" + std::to_string(i) + ".kellesson")
            << "{\"metadata\":{\"title\":\"Lesson " << i << "\",\"sequence\":" << i << ",\"id\":\"l" << i << "\"}}";
    short folder = 0;
    char file[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(dir.c_str(), &folder, file), 0);
    lessonbrowser_initclass();
    lessonbrowser_cleanup();
    // The returned object belongs to the caller and is freed at once. The test relies on what the
    // search leaves behind, from which the list later counts its 3 items.
    object_free(lessonbrowser_findlessons_in({folder}));

    t_jpatcher* p = kptest::load_string(R"({"patcher":{"rect":[40,40,500,400],"boxes":[],"lines":[]}})", "drawerlessons");
    ASSERT_NE(p, nullptr);
    t_object* view = kelview::makeView(p);
    kel::windows::ViewWindow* w = kel::windows::viewwindow_attach(view, p, kelview::componentOf(view), false);
    w->frame->setBounds(40, 40, 800, 600);
    w->frame->addToDesktop(0);
    w->frame->setVisible(true);

    t_object* c = patcherview_drawercontroller(view);
    ASSERT_NE(c, nullptr);
    object_attr_setlong(c, gensym("drawerwidth"), 320);
    drawercontroller_clicked(c, gensym("Lessons"));
    EXPECT_EQ(object_attr_getsym(c, gensym("activeviewname")), gensym("Lessons"));
    auto* shown = (t_object*)object_attr_getobj(c, gensym("activeview"));
    ASSERT_NE(shown, nullptr) << "the tab shows a view";
    kel::windows::PatcherFrameComponent& f = *w->frame;
    EXPECT_EQ(f.getFrameDrawer()->getDrawer()->getContentComponent(), patcherview_getpatcherframe(shown));
    auto* browserpatcher = (t_object*)object_attr_getobj(shown, gensym("patcher"));
    ASSERT_NE(browserpatcher, nullptr);
    EXPECT_STREQ(object_attr_getsym(browserpatcher, gensym("title"))->s_name, "Lessons");

    // The list box of that patcher holds the three lessons and paints them in stripes.
    t_object* list = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)browserpatcher); b && !list; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("lessonlist")) list = jbox_get_object(b);
    ASSERT_NE(list, nullptr);
    long n = 0;
    object_method(list, gensym("getitemcount"), &n);
    EXPECT_EQ(n, 3);
    juce::Component* drawer = patcherview_getpatcherframe(shown);
    ASSERT_NE(drawer, nullptr);
    juce::Image img = drawer->createComponentSnapshot(drawer->getLocalBounds(), true, 1.0f);
    t_rect r{};
    jbox_get_patching_rect((t_jbox*)list, &r);
    // Rows count from 0 below, so rows 0 and 2 take the colour named row2 and row 1 the one named
    // row1.
    juce::Colour even = jcolor_named("lessonbrowser_row2_background"), odd = jcolor_named("lessonbrowser_row1_background");
    ASSERT_NE(even, odd);
    int matched = 0;
    // Takes rows as 100 pixels high and samples the last few of each at x 8. With the list at y 0,
    // row 1 is read at 192 to 197, and each of those again up to 59 pixels lower.
    for (int row = 0; row < 3; ++row)
        for (int y = (int)r.y + row * 100 + 92; y < (int)r.y + row * 100 + 98; ++y)
            for (int yy = 0; yy < 60; ++yy)   // the view may sit below its frame's title strip
                matched += viewtest::near(img.getPixelAt(8, y + yy), row % 2 ? odd : even, 3);
    EXPECT_GT(matched, 0) << "the rows paint their stripes in the drawer";
    // The drawer closes while its view still exists, and the view goes before the patcher it
    // shows.
    f.closeDrawer();
    object_free(view);
    object_free(p);
    lessonbrowser_cleanup();
    std::error_code e;
    std::filesystem::remove_all(dir, e);
}

} // namespace
