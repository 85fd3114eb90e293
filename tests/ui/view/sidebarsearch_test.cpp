// The search side bar with doubles for the page's web view and the script runner: one
// script start for many side bars, the port reaching every page, the page's commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/kel_sidebarsearch.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "kernel/kel_post.h"
#include "sched/kel_qelem.h"
#include "ui/view/kel_patcherview.h"
#include "tests/ui/view/view_fixture.h"

namespace {

// Casting by way of void (*)(void) lets a function of any signature be stored as a method without
// a mismatched-cast warning. The compiler then checks nothing, so the argument types named at
// registration have to fit the function's real parameters.
#define M(fn) ((method)(void (*)(void))(fn))

std::vector<std::string> s_log;
std::vector<std::string> s_syslog;

// Joins the selector and its atoms with single spaces: "port" with the long 9123 gives "port
// 9123". Whatever is not a symbol is read as a long, so a float would lose its fraction. A symbol
// with no characters still adds its space, so spaces count when a line is compared.
std::string words(t_symbol* s, long ac, t_atom* av) {
    std::string t = s->s_name;
    for (long i = 0; i < ac; ++i) {
        t += " ";
        if (atom_gettype(av + i) == A_SYM) t += atom_getsym(av + i)->s_name;
        else t += std::to_string((long)atom_getlong(av + i));
    }
    return t;
}

// The web view: a box that notes what it is sent.
struct Web {
    // Has to stay the first member: web_new hands the same pointer on as a t_object, which works
    // only while the box header lies at offset 0.
    t_jbox box;
    void* out;
};
t_class* s_web = nullptr;
void* web_new(t_symbol*, long ac, t_atom* av) {
    // The box is made from a dictionary, passed as an object atom; without one there is nothing
    // for jbox_new to read, so creation is refused.
    if (ac < 1 || av[0].a_type != A_OBJ) return nullptr;
    auto* x = (Web*)object_alloc(s_web);
    if (!x || jbox_new(&x->box, 0, ac, av) != 0) return nullptr;
    // Makes jbox_get_object answer with this object, which is how the tests find the web view by
    // its class name. It is set before jbox_ready, which comes last, once the box is complete.
    x->box.object = (t_object*)x;
    x->out = outlet_new(x, nullptr);
    jbox_ready(&x->box);
    return x;
}
void web_free(Web* x) { jbox_free(&x->box); }
void* web_note(Web* x, t_symbol* s, long ac, t_atom* av) {
    s_log.push_back("web " + words(s, ac, av));
    return nullptr;
}

// The script runner: notes its "script" messages and runs once started.
struct Script {
    t_object ob;
    t_atom_long running;
    void* out0;
    void* out1;
};
t_class* s_script = nullptr;
// The newest runner, kept so that a test can speak through its outlets. Freeing a runner does not
// reset it, so use it only after making a side bar in the same test.
Script* s_lastscript = nullptr;
void* script_new(t_symbol*, long, t_atom*) {
    auto* x = (Script*)object_alloc(s_script);
    if (!x) return nullptr;
    s_lastscript = x;
    // Outlets are added from right to left, so the second one is made first and out0 ends up
    // leftmost.
    x->out1 = outlet_new(x, nullptr);
    x->out0 = outlet_new(x, nullptr);
    return x;
}
void* script_script(Script* x, t_symbol* s, long ac, t_atom* av) {
    s_log.push_back(words(s, ac, av));
    // The check of ac comes first because a bare "script" message has no atom to read. Only
    // "start" sets the flag; other script messages are just logged.
    if (ac && atom_getsym(av) == gensym("start")) x->running = 1;
    return nullptr;
}

// The application object: notes what it is asked.
t_class* s_app = nullptr;
void* app_note(t_object*, t_symbol* s, long ac, t_atom* av) {
    s_log.push_back("kel " + words(s, ac, av));
    return nullptr;
}

// Registers the doubles under the class names "jweb" and "node.script" among the boxes, so a box
// made by either name is a double. Classes last for the whole process, hence the early return when
// a later test calls this again.
void doubles() {
    if (s_web) return;
    s_web = class_new("jweb", M(web_new), M(web_free), sizeof(Web), nullptr, A_GIMME, 0);
    jbox_initclass(s_web, 0);
    // One function can serve both messages because A_GIMME passes the selector along, and the log
    // line shows which one came.
    for (const char* m : {"readfile", "port"}) class_addmethod(s_web, M(web_note), m, A_GIMME, 0);
    class_register(gensym("box"), s_web);
    s_script = class_new("node.script", M(script_new), nullptr, sizeof(Script), nullptr, A_GIMME, 0);
    class_addmethod(s_script, M(script_script), "script", A_GIMME, 0);
    // The attribute reads the field by its offset, so asking the runner for "running" gives 1 once
    // script_script has seen "start".
    class_addattr(s_script, attr_offset_new("running", gensym("long"), 0, nullptr, nullptr, (long)offsetof(Script, running)));
    class_register(gensym("box"), s_script);
    s_app = class_new("sidebartest_app", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    for (const char* m : {"showdoc", "launchbrowser"}) class_addmethod(s_app, M(app_note), m, A_GIMME, 0);
    class_register(gensym("nobox"), s_app);
}

class SidebarSearch : public viewtest::CanvasTest {
protected:
    void SetUp() override {
        viewtest::CanvasTest::SetUp();
        doubles();
        sidebarsearch_initclass();
        kel::sidebarsearch::set_page_for_tests(true);
        if (t_object* old = sidebarsearchserver_getinstance()) object_free(old);   // a fresh server per test
        // Emptied after the old server is gone, so nothing logged during its release counts
        // towards this test.
        s_log.clear();
        // What the symbol "kel" is bound to is kept and swapped for the double, so that messages
        // sent to the application land in s_log.
        saved_kel = gensym("kel")->s_thing;
        app = (t_object*)object_alloc(s_app);
        gensym("kel")->s_thing = app;
    }
    void TearDown() override {
        // The binding goes back before the double is freed, so the symbol is not left pointing at
        // a dead object.
        gensym("kel")->s_thing = saved_kel;
        object_free(app);
        if (t_object* s = sidebarsearchserver_getinstance()) object_free(s);
        kel::sidebarsearch::set_page_for_tests(false);
        viewtest::CanvasTest::TearDown();
    }
    long count(const std::string& line) const {
        long n = 0;
        for (const auto& l : s_log) n += l == line;
        return n;
    }
    // The side bar's handler object, found through its view's patcher.
    t_object* handler_of(t_object* v) {
        t_jpatcher* p = patcherview_get_patcher(v);
        // A view without a patcher leaves b null and skips the loop, so the result is nullptr, the
        // same as when no box holds a handler.
        for (t_jbox* b = p ? jpatcher_get_firstobject(p) : nullptr; b; b = jbox_get_nextobject(b))
            if (t_object* o = jbox_get_object(b); o && object_classname(o) == gensym("searchhandler")) return o;
        return nullptr;
    }
    // The first symbol is the command and the rest are its arguments. The method's result is
    // dropped, so a test that needs it has to call the method itself.
    void list(t_object* h, std::vector<const char*> a) {
        std::vector<t_atom> av(a.size());
        for (size_t i = 0; i < a.size(); ++i) atom_setsym(&av[i], gensym(a[i]));
        object_method_typed(h, gensym("list"), (long)av.size(), av.data(), nullptr);
    }
    void* saved_kel = nullptr;
    t_object* app = nullptr;
};

TEST_F(SidebarSearch, ASecondSideBarDoesNotStartASecondScript) {
    t_object* one = sidebarsearch_create_and_make_view(nullptr);
    t_object* two = sidebarsearch_create_and_make_view(nullptr);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(count("script start  8080 --from-kel "), 1);
    EXPECT_EQ(count("web readfile q09search.client.html"), 2);
    object_free(two);
    object_free(one);
}

TEST_F(SidebarSearch, APortReportReachesEveryOpenPage) {
    t_object* one = sidebarsearch_create_and_make_view(nullptr);
    t_object* two = sidebarsearch_create_and_make_view(nullptr);
    auto* server = sidebarsearchserver_getinstance();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(s_lastscript, nullptr);
    // Until the script reports otherwise, the port is the 8080 that was also passed in the start
    // message.
    EXPECT_EQ(object_attr_getlong(server, gensym("port")), 8080);
    // The script reports its port on its first outlet; its second is taken and ignored.
    t_atom n;
    atom_setlong(&n, 7777);
    outlet_anything(s_lastscript->out1, gensym("port"), 1, &n);
    EXPECT_EQ(object_attr_getlong(server, gensym("port")), 8080);
    atom_setlong(&n, 9123);
    outlet_anything(s_lastscript->out0, gensym("port"), 1, &n);
    EXPECT_EQ(object_attr_getlong(server, gensym("port")), 9123);
    EXPECT_EQ(count("web port 9123"), 2);
    object_free(two);
    object_free(one);
}

TEST_F(SidebarSearch, ThePagesCommandsReachTheirReceivers) {
    t_object* v = sidebarsearch_create_and_make_view(nullptr);
    t_object* h = handler_of(v);
    ASSERT_NE(h, nullptr);
    list(h, {"opendoc", "tutorials"});
    list(h, {"openurl", "https://example.org/"});
    list(h, {"nosuchcommand", "x"});
    list(h, {"opendoc"});   // a missing name reads as the empty symbol
    const std::vector<std::string> want = {"kel showdoc tutorials", "kel launchbrowser https://example.org/", "kel showdoc "};
    // The two are the script start and the page's readfile. Four commands were sent but only three
    // add a line, since the unknown one reaches nobody; had it been passed on, the size would be
    // 6.
    EXPECT_EQ(s_log.size(), 3u + 2u);   // two lines from making the side bar
    std::vector<std::string> got(s_log.end() - 3, s_log.end());
    EXPECT_EQ(got, want);
    object_free(v);
}

TEST_F(SidebarSearch, AFileThatCannotBeFoundIsNotOpenedAndGivesTheLocateError) {
    t_object* v = sidebarsearch_create_and_make_view(nullptr);
    t_object* h = handler_of(v);
    ASSERT_NE(h, nullptr);
    s_syslog.clear();
    // A plain function pointer is wanted, so the lambda can capture nothing and writes to the
    // file-level s_syslog.
    t_syslog_sink old = kel_set_syslog_sink([](const char* t) { s_syslog.emplace_back(t); });
    t_atom av[2];
    atom_setsym(av, gensym("openfile"));
    atom_setsym(av + 1, gensym("no-such-file-anywhere.kelpat"));
    method m = zgetfn(h, gensym("list"));
    ASSERT_NE(m, nullptr);
    // Called directly for the sake of its return value, where non-null means an error. The cast
    // has to spell out the A_GIMME parameters exactly, as nothing checks them here.
    void* err = ((void* (*)(t_object*, t_symbol*, long, t_atom*))m)(h, gensym("list"), 2, av);
    EXPECT_NE(err, nullptr);
    kel_set_syslog_sink(old);
    ASSERT_EQ(s_syslog.size(), 1u);
    EXPECT_EQ(s_syslog[0], "searchhandler_openfile: [no-such-file-anywhere.kelpat]\n");
    object_free(v);
}

TEST_F(SidebarSearch, WithoutItsPageTheSideBarHasNoWebViewAndNoHandler) {
    kel::sidebarsearch::set_page_for_tests(false);
    t_object* v = sidebarsearch_create_and_make_view(nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(handler_of(v), nullptr);
    long boxes = 0;
    for (t_jbox* b = jpatcher_get_firstobject(patcherview_get_patcher(v)); b; b = jbox_get_nextobject(b)) ++boxes;
    EXPECT_EQ(boxes, 0);
    // The server is still made and started once.
    EXPECT_EQ(count("script start  8080 --from-kel "), 1);
    object_free(v);
}

TEST_F(SidebarSearch, OnloadendShowsThePageWithThePort) {
    t_object* v = sidebarsearch_create_and_make_view(nullptr);
    t_object* h = handler_of(v);
    ASSERT_NE(h, nullptr);
    t_jpatcher* p = patcherview_get_patcher(v);
    t_jbox* web = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (object_classname(jbox_get_object(b)) == gensym("jweb")) web = b;
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(object_attr_getchar(web, gensym("hidden")), 1);
    object_method(h, gensym("onloadend"));
    // Runs the queue, so that work put off by "onloadend" is done before the checks.
    sched_dequeue();
    EXPECT_EQ(object_attr_getchar(web, gensym("hidden")), 0);
    EXPECT_EQ(count("web port 8080"), 1);
    object_free(v);
}

} // namespace
