// The lesson browser in a patcher window's drawer on a virtual display, used with the
// mouse through xdotool: resting on a level bar's rectangle shows its lesson in a bubble,
// leaving the bar takes it away, a click on a rectangle starts that lesson, and choosing
// a topic in the topic menu leaves only that topic's lessons in the list.
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "tests/help/docs_support.h"

#include "help/kel_lesson.h"
#include "kernel/kel_attr.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace docstest;

namespace {

std::string s(int v) { return std::to_string(v); }

struct t_told {
    t_object ob;
    std::vector<t_symbol*>* titles;
};
void* told_notify(t_told* x, t_symbol*, t_symbol* msg, void*, void* data) {
    if (msg == gensym("lesson_status_changed") && data) x->titles->push_back(((t_lesson*)data)->title);
    return nullptr;
}

} // namespace

TEST(LessonBrowserX, ABarsRectangleShowsItsBubbleAndStartsItsLessonAndTheTopicMenuFilters) {
    KEL_NEEDS_DISPLAY("LessonBrowserX.ABarsRectangleShowsItsBubbleAndStartsItsLessonAndTheTopicMenuFilters");
    env();
    kel_windows_install();
    char tmpl[] = "/tmp/kel-lessonbrowserx-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    const char* topics[3] = {"synthesis", "midi", "synthesis"};
    for (int i = 0; i < 3; ++i)
        std::ofstream(dir + "/l" + std::to_string(i) + ".kellesson")
            << "{\"metadata\":{\"title\":\"Lesson " << i << "\",\"sequence\":" << i << ",\"id\":\"l" << i
            << "\",\"estimated_time\":5,\"topics\":[\"" << topics[i] << "\"]}}";
    short folder = 0;
    char file[MAX_PATH_CHARS];
    ASSERT_EQ(path_frompathname(dir.c_str(), &folder, file), 0);
    lessonbrowser_initclass();
    lessonbrowser_cleanup();
    object_free(lessonbrowser_findlessons_in({folder}));

    t_jpatcher* p = kptest::load_string(R"({"patcher":{"rect":[40,40,500,400],"boxes":[],"lines":[]}})", "lessonbrowserx");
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
    auto* shown = (t_object*)object_attr_getobj(c, gensym("activeview"));
    ASSERT_NE(shown, nullptr);
    auto* bp = (t_object*)object_attr_getobj(shown, gensym("patcher"));
    ASSERT_NE(bp, nullptr);
    t_object* browser = nullptr;
    t_object *bar = nullptr, *menu = nullptr, *list = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject((t_jpatcher*)bp); b; b = jbox_get_nextobject(b)) {
        t_symbol* cls = object_classname(jbox_get_object(b));
        if (cls == gensym("lessonlevelbar") && !bar && !jbox_get_hidden(b)) bar = (t_object*)b;
        if (cls == gensym("lessontopicmenu")) menu = (t_object*)b;
        if (cls == gensym("lessonlist")) list = jbox_get_object(b);
    }
    ASSERT_TRUE(bar && menu && list);
    browser = (t_object*)object_attr_getobj(list, gensym("browser"));
    ASSERT_NE(browser, nullptr);
    ASSERT_TRUE(xdisplay::pump_until([&] { return patcherview_getpatcherframe(shown) && patcherview_getpatcherframe(shown)->isShowing(); }));
    xdisplay::pump(300);

    // The second rectangle of the bar (21 apart, 16 wide), on the screen.
    t_rect br{};
    jbox_get_patching_rect((t_jbox*)bar, &br);
    long sx = 0, sy = 0;
    patcherview_canvas_to_screen(shown, br.x + 21 + 8, br.y + 8, &sx, &sy);
    xdisplay::xdo({"mousemove", s((int)sx - 30), s((int)sy + 60), "sleep", "0.1", "mousemove", s((int)sx), s((int)sy)});
    EXPECT_TRUE(xdisplay::pump_until([&] { return lessonbrowser_bubbleshowing(browser) != 0; })) << "resting on it shows the bubble";
    xdisplay::pump(300);
    std::string png = dir + "/bubble.png";
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_picture(png, "lessonbrowser_bubble.png");
    // The bubble below the rectangle holds the lesson's bold title in light text.
    EXPECT_GT(kelapptest::pixels_where(png, (int)sx - 20, (int)sy + 15, 160, 90,
                                       [](const kelapptest::Rgb& c) { return c.r > 170 && c.g > 170 && c.b > 170; }),
              30)
        << png;
    // Off the bar (into the gap, then away), the bubble goes.
    xdisplay::xdo({"mousemove", s((int)sx + 10), s((int)sy)});
    EXPECT_TRUE(xdisplay::pump_until([&] { return lessonbrowser_bubbleshowing(browser) == 0; })) << "the gap takes it away";

    // A click on the first rectangle starts "Lesson 0".
    static t_class* told = [] {
        t_class* k = class_new("lessonbrowserxtold", nullptr, nullptr, sizeof(t_told), nullptr, 0);
        class_addmethod(k, (method)told_notify, "notify", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    std::vector<t_symbol*> titles;
    auto* t = (t_told*)object_alloc(told);
    t->titles = &titles;
    object_attach_byptr_register(t, lesson_getheadmaster(), gensym("nobox"));
    patcherview_canvas_to_screen(shown, br.x + 8, br.y + 8, &sx, &sy);
    xdisplay::xdo({"mousemove", s((int)sx), s((int)sy), "sleep", "0.2", "click", "1"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !titles.empty(); })) << "the click starts a lesson";
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles[0], gensym("Lesson 0"));
    object_detach_byptr(t, lesson_getheadmaster());
    object_free(t);

    // The topic menu: All, midi, synthesis; Down twice and Return choose "synthesis".
    long rows = 0;
    object_method(list, gensym("getitemcount"), &rows);
    EXPECT_EQ(rows, 3);
    t_rect mr{};
    jbox_get_patching_rect((t_jbox*)menu, &mr);
    patcherview_canvas_to_screen(shown, mr.x + 30, mr.y + 10, &sx, &sy);
    pid_t keys = 0;
    xdisplay::run({"xdotool", "sleep", "1.2", "key", "Down", "sleep", "0.2", "key", "Down", "sleep", "0.2", "key", "Return"}, false, &keys);
    xdisplay::xdo({"mousemove", s((int)sx), s((int)sy), "sleep", "0.2", "click", "1"});
    // The keys pick a topic (which one depends on where the menu's highlight starts): the
    // list keeps that topic's lessons only, one for "midi", two for "synthesis".
    t_object* m = jbox_get_object((t_jbox*)menu);
    EXPECT_TRUE(xdisplay::pump_until([&] { return object_attr_getsym(m, gensym("activename")) != gensym("All"); }, 8000))
        << "a topic is chosen";
    if (keys > 0) waitpid(keys, nullptr, 0);
    xdisplay::pump(200);
    t_symbol* chosen = object_attr_getsym(m, gensym("activename"));
    object_method(list, gensym("getitemcount"), &rows);
    EXPECT_EQ(rows, chosen == gensym("midi") ? 1 : chosen == gensym("synthesis") ? 2 : -1) << chosen->s_name;
    // Boxes redraw from the system queue, which kel's application serves (none here).
    sysqelem_dequeue();
    xdisplay::pump(3000);   // the bubble of the click goes after 2.5 s
    EXPECT_EQ(lessonbrowser_bubbleshowing(browser), 0) << "the bubble hides itself";
    png = dir + "/filtered.png";
    xdisplay::run({"import", "-window", "root", png});
    kelapptest::keep_picture(png, "lessonbrowser_filtered.png");

    w->frame->closeDrawer();
    object_free(view);
    object_free(p);
    lessonbrowser_cleanup();
    std::error_code e;
    std::filesystem::remove_all(dir, e);
}
