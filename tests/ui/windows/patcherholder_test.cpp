// The patcher holder window on a virtual display: a view made with the window class
// "jpatcherholder", a target and a recording client. It shows the patcher in a rounded
// pop-up that stays on top and is modal; a click in another window closes it; the
// client's answers decide what a click on a box does.
#include "help/kel_clue.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/view_impl.h"
#include "ui/windows/kel_windows.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kel::windows {
juce::Component* patcherholder_component(t_object* holder);
}

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

std::vector<std::string> s_heard;
t_atom_long s_click_answer = 0;
t_atom_long s_options = 0;
t_atom_long s_count_answer = 0;
const char* s_track_answer = "Pick me";

struct Recorder {
    t_object ob;
};
t_class* s_client = nullptr;
t_class* s_target = nullptr;

void* rec_new() { return object_alloc(s_client); }
void* target_new() { return object_alloc(s_target); }
void* rec_holderoptions(Recorder*, t_atom_long* out) {
    s_heard.push_back("holderoptions");
    if (out) *out = s_options;
    return nullptr;
}
void* rec_resizelimits(Recorder*, double* limits) {
    s_heard.push_back("resizelimits");
    return nullptr;
}
void* rec_invisaction(Recorder*) {
    s_heard.push_back("invisaction");
    return nullptr;
}
// The typed questions: their name and the box's id; the click answer is the test's.
t_kel_err rec_typed(Recorder*, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    std::string what = s->s_name;
    if (ac >= 3 && av[2].a_type == A_OBJ && av[2].a_w.w_obj) what += std::string(":") + jbox_get_id((t_jbox*)av[2].a_w.w_obj)->s_name;
    s_heard.push_back(what);
    if (rv) atom_setlong(rv, s == gensym("clickaction") ? s_click_answer : 0);
    if (rv && s == gensym("trackaction")) atom_setsym(rv, gensym(s_track_answer));
    if (rv && s == gensym("specialcount")) atom_setlong(rv, s_count_answer);
    return 0;
}
void* target_showtarget(Recorder*) {
    s_heard.push_back("target:showtarget");
    return nullptr;
}

void classes() {
    if (s_client) return;
    s_client = class_new("kwtest_holderclient", M(rec_new), nullptr, sizeof(Recorder), nullptr, 0);
    class_addmethod(s_client, M(rec_holderoptions), "holderoptions", A_CANT, 0);
    class_addmethod(s_client, M(rec_resizelimits), "resizelimits", A_CANT, 0);
    class_addmethod(s_client, M(rec_invisaction), "invisaction", A_CANT, 0);
    for (const char* q : {"clickaction", "doubleclickaction", "trackaction", "keyaction", "caption", "specialcount",
                          "specialclick", "resizeaction"})
        class_addmethod(s_client, M(rec_typed), q, A_GIMMEBACK, 0);
    class_register(gensym("nobox"), s_client);
    s_target = class_new("kwtest_holdertarget", M(target_new), nullptr, sizeof(Recorder), nullptr, 0);
    class_addmethod(s_target, M(target_showtarget), "showtarget", A_CANT, 0);
    class_register(gensym("nobox"), s_target);
}

// Each test shows a modal window that closes when it loses the focus: it runs on a display of its own.
struct Holder : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        jclue_installhooks();   // the clue window hears the holder, as after start-up
        patcherview_initclass();
        jpatcherholder_initclass();
        classes();
        s_heard.clear();
        s_click_answer = 0;
        s_options = 0;
        s_count_answer = 0;
    }
    void TearDown() override {
        if (view) object_free(view);
        if (patcher) object_free(patcher);
        if (client) object_free(client);
        if (target) object_free(target);
        gui.reset();
    }
    void make() {
        patcher = kptest::load_string("{\"patcher\":{\"rect\":[200,150,300,200],\"boxes\":[{\"box\":{\"kelclass\":"
                                      "\"newobj\",\"text\":\"kptest_sink a\",\"id\":\"obj-1\",\"patching_rect\":[20,20,"
                                      "80,22]}}],\"lines\":[]}}");
        ASSERT_NE(patcher, nullptr);
        client = (t_object*)object_new(gensym("nobox"), gensym("kwtest_holderclient"));
        target = (t_object*)object_new(gensym("nobox"), gensym("kwtest_holdertarget"));
        t_atom a[4];
        atom_setobj(a, patcher);
        atom_setsym(a + 1, gensym("jpatcherholder"));
        atom_setobj(a + 2, target);
        atom_setobj(a + 3, client);
        view = (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 4, a);
        ASSERT_NE(view, nullptr);
        holder = kelview::asView(view)->window;
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(object_classname(holder), gensym("jpatcherholder"));
        window = kel::windows::patcherholder_component(holder);
        ASSERT_NE(window, nullptr);
    }
    void show() {
        patcherview_set_visible(view, 1);
        xdisplay::pump_until([&] { return window->isShowing() && window->getPeer(); });
    }
    // The holder shown, and the canvas point (x, y) in the canvas component's pixels.
    juce::Point<int> shownAt(double x, double y) {
        make();
        show();
        EXPECT_TRUE(window && window->isShowing());
        int px = 0, py = 0;
        if (view) kelview::canvasOf(view)->canvasToComponentPosition(kelview::canvasOf(view), x, y, px, py);
        return {px, py};
    }
    // What receives the mouse at a point of the canvas (the screen over it), and an event there.
    juce::Component* under(juce::Point<int> at, juce::Point<float>& local) {
        kelview::PatcherComponent* canvas = kelview::canvasOf(view);
        juce::Component* c = canvas->getComponentAt(at);
        if (c) local = c->getLocalPoint(canvas, at).toFloat();
        return c;
    }
    static juce::MouseEvent event(juce::Component* c, juce::Point<float> p, juce::ModifierKeys mods, int clicks) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0, 0, 0, 0, 0, c, c,
                                juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
    }
    // A press and release at a point of the canvas, as the screen over it receives them.
    void clickBox(juce::Point<int> at) {
        juce::Point<float> p;
        juce::Component* c = under(at, p);
        ASSERT_NE(c, nullptr);
        c->mouseDown(event(c, p, juce::ModifierKeys::leftButtonModifier, 1));
        c->mouseUp(event(c, p, {}, 1));
    }
    // The mouse moved over a point of the canvas, as the screen over it receives it.
    void moveTo(juce::Point<int> at) {
        juce::Point<float> p;
        juce::Component* c = under(at, p);
        ASSERT_NE(c, nullptr);
        c->mouseMove(event(c, p, {}, 0));
    }
    // Dark pixels of the holder's picture in a canvas rectangle (the caption under a framed box).
    int dark(double x, double y, double w, double h) {
        juce::Image pic = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
        int x0, y0, x1, y1, n = 0;
        kelview::canvasOf(view)->canvasToComponentPosition(window, x, y, x0, y0);
        kelview::canvasOf(view)->canvasToComponentPosition(window, x + w, y + h, x1, y1);
        for (int py = y0; py < y1; py++)
            for (int px = x0; px < x1; px++)
                if (pic.getPixelAt(px, py).getBrightness() < 0.4f) n++;
        return n;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* patcher = nullptr;
    t_object *view = nullptr, *client = nullptr, *target = nullptr, *holder = nullptr;
    juce::Component* window = nullptr;
};

} // namespace

TEST_F(Holder, ShowsThePatcherInARoundedModalWindowThatAClickOutsideCloses) {
    KEL_NEEDS_DISPLAY("Holder.ShowsThePatcherInARoundedModalWindowThatAClickOutsideCloses");
    make();
    // The client is asked for its options and limits as the window is made.
    std::vector<std::string> asked;
    for (auto& h : s_heard)
        if (h != "resizeaction") asked.push_back(h);
    EXPECT_EQ(asked, (std::vector<std::string>{"holderoptions", "resizelimits"}));
    show();
    ASSERT_TRUE(window->isShowing());
    EXPECT_TRUE(window->isAlwaysOnTop());
    EXPECT_TRUE(window->isCurrentlyModal());
    EXPECT_EQ(window->getPeer()->getStyleFlags() & juce::ComponentPeer::windowAppearsOnTaskbar, 0);
    // The content is the canvas at the view's rectangle; the corners are cut round.
    t_rect r{};
    object_method(holder, gensym("getrect"), &r);
    EXPECT_EQ(r.width, 300);
    EXPECT_EQ(r.height, 200);
    juce::Image pic = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    {
        juce::File f = juce::File(KEL_TEST_BINARY_DIR_VALUE).getChildFile("tests").getChildFile("patcherholder.png");
        f.deleteFile();
        juce::FileOutputStream out(f);
        if (out.openedOk()) juce::PNGImageFormat().writeImageToStream(pic, out);
    }
    EXPECT_LT(pic.getPixelAt(1, 1).getAlpha(), 40);
    EXPECT_GT(pic.getPixelAt(window->getWidth() / 2, window->getHeight() / 2).getAlpha(), 200);
    auto* rw = dynamic_cast<juce::ResizableWindow*>(window);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->getContentComponent(), kelview::canvasOf(view));

    // A press in another window of the application, while the holder is modal.
    juce::Component other;
    other.setWantsKeyboardFocus(false);
    other.setBounds(600, 500, 200, 150);
    other.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    other.setVisible(true);
    xdisplay::pump(50);
    ASSERT_TRUE(window->isShowing());
    xdisplay::pump_until([&] { return other.getPeer() != nullptr; });
    ASSERT_NE(other.getPeer(), nullptr);
    s_heard.clear();
    auto now = juce::Time::getMillisecondCounter();
    other.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {50, 50},
                                      juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, now);
    other.getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {50, 50}, juce::ModifierKeys(), 0.0f,
                                      0.0f, now + 10);
    xdisplay::pump_until([&] { return !window->isShowing(); }, 2000);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isOnDesktop());
    EXPECT_FALSE(window->isCurrentlyModal());
    EXPECT_EQ(patcherview_get_visible(view), 0);
    EXPECT_EQ(s_heard, std::vector<std::string>{"target:showtarget"});
    // Shown again, it is modal again.
    show();
    EXPECT_TRUE(window->isCurrentlyModal());
}

// What a click on a box does is the client's answer: nothing, close, or the box's own press.
TEST_F(Holder, TheClientsClickAnswerDecides) {
    KEL_NEEDS_DISPLAY("Holder.TheClientsClickAnswerDecides");
    juce::Point<int> onBox = shownAt(50, 30);
    ASSERT_TRUE(window->isShowing());
    s_heard.clear();
    s_click_answer = 0;
    clickBox(onBox);
    EXPECT_EQ(s_heard, std::vector<std::string>{"clickaction:obj-1"});
    EXPECT_TRUE(window->isVisible());
    s_heard.clear();
    s_click_answer = -1;
    clickBox(onBox);
    EXPECT_EQ(s_heard, std::vector<std::string>{"clickaction:obj-1"});
    EXPECT_TRUE(window->isVisible());
    s_heard.clear();
    s_click_answer = 1;
    clickBox(onBox);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"clickaction:obj-1", "invisaction"}));
    EXPECT_FALSE(window->isVisible());
    // Empty canvas: no question at all.
    show();
    s_heard.clear();
    int px, py;
    kelview::canvasOf(view)->canvasToComponentPosition(kelview::canvasOf(view), 250, 150, px, py);
    clickBox({px, py});
    EXPECT_EQ(s_heard, std::vector<std::string>{});
}

// Tracking a box shows the client's caption under it; Tab takes frame and caption away and is
// passed on; a move right after a key leaves the frame where the key put it.
TEST_F(Holder, TrackingShowsTheCaptionAndTabClearsIt) {
    KEL_NEEDS_DISPLAY("Holder.TrackingShowsTheCaptionAndTabClearsIt");
    juce::Point<int> onBox = shownAt(50, 30);
    ASSERT_TRUE(window->isShowing());
    EXPECT_EQ(dark(10, 44, 110, 22), 0);
    s_heard.clear();
    moveTo(onBox);
    EXPECT_EQ(s_heard, (std::vector<std::string>{"trackaction:obj-1", "specialcount:obj-1"}));
    EXPECT_GT(dark(10, 44, 110, 22), 20);
    s_heard.clear();
    EXPECT_FALSE(window->keyPressed(juce::KeyPress(juce::KeyPress::tabKey)));
    EXPECT_EQ(s_heard, std::vector<std::string>{"keyaction:obj-1"});
    EXPECT_EQ(dark(10, 44, 110, 22), 0);
    // Within 100 ms of the key the move is not followed.
    s_heard.clear();
    moveTo(onBox + juce::Point<int>(3, 0));
    EXPECT_TRUE(s_heard.empty());
}

// Without limits from the client the window has none; with a fixed aspect ratio it follows "setrect".
TEST_F(Holder, AFixedAspectRatioFollowsEverySetrect) {
    KEL_NEEDS_DISPLAY("Holder.AFixedAspectRatioFollowsEverySetrect");
    s_options = 1 | 4;
    make();
    auto* rw = dynamic_cast<juce::ResizableWindow*>(window);
    ASSERT_NE(rw, nullptr);
    ASSERT_NE(rw->getConstrainer(), nullptr);
    t_rect r{100, 100, 400, 100};
    object_method(holder, gensym("setrect"), &r);
    double ratio = rw->getConstrainer()->getFixedAspectRatio();
    EXPECT_NEAR(ratio, (double)window->getWidth() / window->getHeight(), 1e-9);
    EXPECT_GT(ratio, 3.0);
    EXPECT_EQ(rw->getConstrainer()->getMinimumWidth(), juce::ComponentBoundsConstrainer().getMinimumWidth());
    // The corner resizer sits inside the curved corner, 24 from the right and bottom edges.
    juce::ResizableCornerComponent* corner = nullptr;
    for (juce::Component* c : window->getChildren())
        if (auto* r = dynamic_cast<juce::ResizableCornerComponent*>(c)) corner = r;
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->getBounds(), juce::Rectangle<int>(window->getWidth() - 24, window->getHeight() - 24, 18, 18));
}

// A box the client has the screen pass the mouse to ("__track__") may write in the clue
// window; moving off it clears the window.
TEST_F(Holder, LeavingATrackedBoxClearsTheClueWindow) {
    KEL_NEEDS_DISPLAY("Holder.LeavingATrackedBoxClearsTheClueWindow");
    juce::Point<int> onBox = shownAt(50, 30);
    ASSERT_TRUE(window->isShowing());
    s_track_answer = "__track__";
    moveTo(onBox);
    jclue_writetext(0, "Tracked", "what the box said");
    moveTo(onBox + juce::Point<int>(2, 0));
    EXPECT_STREQ(jclue_lasttext(), "what the box said") << "still on the box";
    moveTo(onBox + juce::Point<int>(0, 150));
    EXPECT_STREQ(jclue_lasttext(), "");
    s_track_answer = "Pick me";
}

// A tracked box the client counts variants for gets the olive count button, centred on the
// box component's top edge (the box's own top less its margin of 7).
TEST_F(Holder, TheCountButtonSitsCentredOnTheBoxComponentsTopEdge) {
    KEL_NEEDS_DISPLAY("Holder.TheCountButtonSitsCentredOnTheBoxComponentsTopEdge");
    s_count_answer = 12;
    juce::Point<int> onBox = shownAt(50, 30);
    ASSERT_TRUE(window->isShowing());
    moveTo(onBox);
    juce::Image pic = window->createComponentSnapshot(window->getLocalBounds(), true, 1.0f);
    int top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < pic.getHeight(); y++)
        for (int x = 0; x < pic.getWidth(); x++) {
            juce::Colour c = pic.getPixelAt(x, y);
            if (std::abs(c.getRed() - 102) > 6 || std::abs(c.getGreen() - 124) > 6 || std::abs(c.getBlue() - 46) > 6) continue;
            if (top < 0) top = y;
            bottom = y;
            left = left < 0 ? x : std::min(left, x);
            right = std::max(right, x);
        }
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        juce::FileOutputStream out(juce::File(dir).getChildFile("patcherholder_count.png"));
        if (out.openedOk()) juce::PNGImageFormat().writeImageToStream(pic, out);
    }
    ASSERT_GE(top, 0) << "no count button";
    // The box "kptest_sink a" stands at 20, 20, 80 wide: its component's top edge is at 13.
    int edgeX, edgeY, midX, midY;
    kelview::canvasOf(view)->canvasToComponentPosition(window, 20, 13, edgeX, edgeY);
    kelview::canvasOf(view)->canvasToComponentPosition(window, 60, 13, midX, midY);
    EXPECT_NEAR((top + bottom) / 2.0, edgeY, 2.0);
    EXPECT_NEAR((left + right) / 2.0, midX, 2.0);
}
