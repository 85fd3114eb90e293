// The help bubble: operator names as file names, a dedicated help patcher opened instead
// of the bubble, the bubble's height from its lines, the body text with tags stripped and
// names shown as text, and the link closing the bubble and asking "kel" for the document.
#include "tests/help/docs_support.h"

#include "tests/externals/bundle_init.h"
#include "tests/support/post_capture.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_loader.h"
#include "patcher/jpatcher.h"
#include "sched/kel_qelem.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"
#include "ui/widgets/popups/kel_popupholder_juce.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace docstest;

namespace {

std::vector<std::string> s_showdoc;
struct App {
    t_object ob;
};
void app_showdoc(App*, t_symbol*, long ac, t_atom* av) {
    std::string s;
    for (long i = 0; i < ac; i++) s += std::string(i ? "|" : "") + (atom_gettype(av + i) == A_SYM ? atom_getsym(av + i)->s_name : "?");
    s_showdoc.push_back(s);
}
t_object* recording_app() {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("docstest_app", nullptr, nullptr, sizeof(App), nullptr, 0, 0);
        class_addmethod(c, (method)app_showdoc, "showdoc", A_GIMME, 0);
        class_register(gensym("nobox"), c);
    }
    return (t_object*)object_alloc(c);
}

t_object* helpover(const char* cls, const char* op, const char* description, t_object* ownerview = nullptr) {
    t_atom a[5];
    atom_setobj(a, ownerview);
    atom_setsym(a + 1, gensym(cls));
    atom_setobj(a + 2, nullptr);
    atom_setsym(a + 3, gensym(op));
    atom_setsym(a + 4, gensym(description));
    return (t_object*)object_new_typed(gensym("nobox"), gensym("helpover"), 5, a);
}

// The owner view of a bubble on the display: its window, and its canvas at (200, 50) of it.
struct OwnerView {
    t_object ob;
    juce::Component* window;
};
void* ownerview_getcomponent(OwnerView* x, juce::Component** out) {
    if (out) *out = x->window;
    return nullptr;
}
void* ownerview_canvastoscreen(OwnerView* x, double* px, double* py) {
    *px += x->window->getX() + 200;
    *py += x->window->getY() + 50;
    return nullptr;
}
t_object* owner_view(juce::Component* window) {
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("docstest_ownerview", nullptr, nullptr, sizeof(OwnerView), nullptr, 0, 0);
        class_addmethod(c, (method)ownerview_getcomponent, "getcomponent", A_CANT, 0);
        class_addmethod(c, (method)ownerview_canvastoscreen, "canvastoscreen", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    auto* o = (OwnerView*)object_alloc(c);
    o->window = window;
    return (t_object*)o;
}
struct OwnerWindow : juce::Component {
    OwnerWindow() {
        setBounds(100, 100, 600, 400);
        addToDesktop(0);
        setVisible(true);
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::lightgrey); }
};

class Helpover : public ::testing::Test {
protected:
    void SetUp() override { env(); }
};

TEST_F(Helpover, OperatorNamesBecomeFileNames) {
    const char* map[][2] = {{"+", "plus"}, {"-", "minus"}, {"*", "times"}, {"/", "div"},   {"%", "mod"},
                            {">", "gt"},   {"<", "lt"},    {"==", "eq"},   {"!=", "noteq"}, {"<=", "lte"},
                            {">=", "gte"}, {"sin", "sin"}, {"", ""}};
    for (auto& m : map) EXPECT_STREQ(map_objectname_to_filename(gensym(m[0]))->s_name, m[1]) << m[0];
    // Room for the name's line and the blank line after it as well as the description's lines.
    EXPECT_EQ(helpover_bubbleheight(3, 13), 110);
    t_dictionary* info = dictionary_new();
    EXPECT_STREQ(vorm_class_info_get_domain(info)->s_name, "");
    t_atom mod[2];
    atom_setsym(mod, gensym("dsp"));
    atom_setsym(mod + 1, gensym("x"));
    dictionary_appendatoms(info, gensym("module"), 2, mod);
    EXPECT_STREQ(vorm_class_info_get_domain(info)->s_name, "dsp");
    object_free(info);
}

TEST_F(Helpover, ADedicatedHelpPatcherOpensInsteadOfTheBubble) {
    std::string dir = kptest::temp_dir() + "/helpover_files";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/docstest_vorm-plus.kelhelp")
        << R"({"patcher":{"rect":[10,10,200,100],"boxes":[],"lines":[]}})";
    short vol = path_new_fromposix(dir.c_str());
    ASSERT_NE(vol, 0);
    path_addpath(vol, 0, 0);
    locatefile_setslowsearch(1);
    t_object* got = helpover("docstest_vorm", "+", "adds");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(object_classname(got), gensym("jpatcher")) << "the help patcher, not a bubble";
    object_free(got);
    t_object* bubble = helpover("docstest_vorm", "-", "subtracts");
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(object_classname(bubble), gensym("helpover")) << "no file for minus";
    object_free(bubble);
    locatefile_setslowsearch(0);
}

TEST_F(Helpover, TheBubbleIsAsHighAsItsLinesAndItsBodyIsPlainText) {
    t_object* x = helpover("docstest_vorm", "<", "Is <b>less</b> than\nthe second\nnumber");
    ASSERT_NE(x, nullptr);
    t_object* p = helpover_patcher(x);
    ASSERT_NE(p, nullptr);
    t_rect r{};
    jpatcher_get_rect((t_jpatcher*)p, &r);
    t_jfont* f = jfont_create(systemfontname(), JGRAPHICS_FONT_SLANT_NORMAL, JGRAPHICS_FONT_WEIGHT_NORMAL, 11);
    double w = 0, h = 0;
    jfont_text_measure(f, "foo", &w, &h);
    jfont_destroy(f);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 6 * std::round(h) + 32) << "three lines, the name's and a blank one, and the spacing";
    t_object* body = helpover_body(x);
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(markup_text(body),
                 "<a href=\"doc\" title=\"Open Operator Documentation\">&lt;</a><br /><br />Is less than\nthe second\nnumber<br />");
    // Rendered, the name is the character, not a tag.
    auto* hyper = new RecordingHypertext(nullptr);
    MarkupComponent c(nullptr, false, hyper);
    layout_render(&c, markup_text(body), nullptr, gensym("DejaVu Sans"), 11, nullptr, nullptr, 1, 0, 0);
    ASSERT_FALSE(hyper->getLinks().isEmpty());
    EXPECT_EQ(hyper->getLinks()[0]->text, "<");
    EXPECT_EQ(hyper->getLinks()[0]->title, "Open Operator Documentation");
    object_free(x);
}

TEST_F(Helpover, TheLinkClosesTheBubbleAndAsksForTheOperatorDocument) {
    t_object* saved = (t_object*)gensym("kel")->s_thing;
    t_object* app = recording_app();
    gensym("kel")->s_thing = app;
    s_showdoc.clear();
    t_object* x = helpover("docstest_other", "+", "adds");
    ASSERT_NE(x, nullptr);
    t_object* body = helpover_body(x);
    ASSERT_NE(body, nullptr);
    FreeListener* heard = free_listener(x);
    object_method(body, gensym("action"), "doc");
    EXPECT_EQ(heard->frees, 0) << "closed on the next pass of the queue";
    EXPECT_TRUE(s_showdoc.empty());
    sched_dequeue();
    EXPECT_EQ(heard->frees, 1) << "the bubble is gone";
    object_free(heard);
    EXPECT_EQ(s_showdoc, std::vector<std::string>{"vorm_common_operators.kelvig.xml"});
    gensym("kel")->s_thing = saved;
    object_free(app);
}

// The documentation button is a rovi control: the bubble loads its bundle as a patcher
// would, and the button's "modified" notice opens the document too.
TEST_F(Helpover, TheBubbleLoadsTheRoviButtonForItsDocumentButton) {
    keltest::PostCapture posts;
    std::string build = KEL_TEST_BINARY_DIR_VALUE;
    kel_loader_addfolder((build + "/externals").c_str());
    bundletest::read_init_file(build + "/init/roviwidgets-objectmappings.txt");
    t_object* saved = (t_object*)gensym("kel")->s_thing;
    t_object* app = recording_app();
    gensym("kel")->s_thing = app;
    s_showdoc.clear();
    t_object* x = helpover("docstest_button", "-", "subtracts");
    ASSERT_NE(x, nullptr);
    auto* p = (t_jpatcher*)helpover_patcher(x);
    ASSERT_NE(p, nullptr);
    t_object* button = nullptr;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b))
        if (jbox_get_kelclass(b) == gensym("rovi.button")) button = (t_object*)b;
    std::string classes;
    for (t_jbox* b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) classes += std::string(jbox_get_kelclass(b)->s_name) + " ";
    ASSERT_NE(button, nullptr) << "no rovi.button in the bubble: " << classes << ::testing::PrintToString(posts.texts());
    object_notify(button, gensym("modified"), nullptr);
    sched_dequeue();
    EXPECT_EQ(s_showdoc, std::vector<std::string>{"vorm_common_operators.kelvig.xml"});
    gensym("kel")->s_thing = saved;
    object_free(app);
}

// Shown, the bubble is a pop-over panel centred under its owner's point, moving with the owner's
// window, and a click outside it frees the bubble.
TEST_F(Helpover, TheShownBubbleFollowsItsOwnerWindowAndAClickOutsideFreesIt) {
    KEL_NEEDS_DISPLAY("Helpover.TheShownBubbleFollowsItsOwnerWindowAndAClickOutsideFreesIt");
    OwnerWindow window;
    t_object* owner = owner_view(&window);
    t_object* x = helpover("docstest_shown", "-", "subtracts the second number", owner);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(object_classname(x), gensym("helpover"));
    FreeListener* heard = free_listener(x);
    object_method(x, gensym("vis"));
    auto* p = (t_jpatcher*)helpover_patcher(x);
    ASSERT_NE(p, nullptr);
    t_object* view = jpatcher_get_firstview(p);
    ASSERT_NE(view, nullptr) << "vis makes the bubble's view";
    t_object* holder = nullptr;
    object_method(view, gensym("getholder"), &holder);
    JPopupHolderComponent* panel = jpopupholder_component(holder);
    ASSERT_NE(panel, nullptr) << "the view is hosted in a pop-over holder";
    ASSERT_TRUE(xdisplay::pump_until([&] { return panel->isShowing() && panel->getPeer(); }));
    t_rect r{};
    jpatcher_get_rect(p, &r);
    // No box: the owner's point (0, 4) on the screen, the bubble's middle under it.
    const juce::Point<int> at(100 + 200 - (int)(r.width * 0.5), 100 + 50 + 4);
    EXPECT_EQ(panel->getPosition(), at);
    EXPECT_EQ(panel->followedWindow(), &window);
    EXPECT_TRUE(panel->isCurrentlyModal(false)) << "it dismisses itself on a click outside";
    xdisplay::pump(400);   // painted, for the picture
    const std::string png = kptest::temp_dir() + "/helpover.png";
    xdisplay::run({"import", "-window", "root", png});
    // The description's white text shows whole below the name's line: the body is tall enough
    // for the name, the blank line and the description (it was cut off below the name).
    const int below = at.y + 16 + 30, bottom = at.y + (int)r.height - 4;
    EXPECT_GT(kelapptest::pixels_where(png, at.x + 8, below, (int)r.width - 24, bottom - below,
                                       [](const kelapptest::Rgb& c) { return c.r > 200 && c.g > 200 && c.b > 200; }),
              40)
        << png;
    // No scroll bar in the body: its right edge keeps the bubble's grey.
    EXPECT_EQ(kelapptest::pixels_where(png, at.x + (int)r.width - 12, at.y + 16, 10, (int)r.height - 20,
                                       [](const kelapptest::Rgb& c) { return c.b > c.r + 40; }),
              0)
        << png;
    if (const char* dir = std::getenv("KEL_TEST_SHOTS"))
        xdisplay::run({"cp", kptest::temp_dir() + "/helpover.png", std::string(dir) + "/helpover-shown.png"});
    window.setTopLeftPosition(160, 130);
    EXPECT_EQ(panel->getPosition(), at + juce::Point<int>(60, 30)) << "it moves with the owner's window";
    EXPECT_EQ(heard->frees, 0);
    // A click on the owner window below the bubble: it dismisses itself.
    juce::Component::SafePointer<juce::Component> alive(panel);
    xdisplay::xdo({"mousemove", "200", "480", "click", "1"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !alive || !alive->isVisible(); }, 4000)) << "the panel hides";
    EXPECT_TRUE(xdisplay::pump_until([&] {
        sched_dequeue();
        return heard->frees == 1;
    }, 4000)) << "the bubble is freed";
    object_free(heard);
    object_free(owner);
}

} // namespace
