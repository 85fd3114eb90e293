// The frame's find bar and click screen in a patcher window on a virtual display, clicked
// with xdotool: the find bar slides out under the menu bar and takes its room from the
// canvas (the window keeps its size), its Done button slides it away; a click screen
// catches a click for its client below the bars and is gone once removed.
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/view_impl.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace kel::windows;
using xdisplay::run;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

void click_at(juce::Point<int> p) {
    run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
}

struct Client {
    t_object ob;
    long clicks;
};
void client_click(Client* x) { ++x->clicks; }

struct FrameBarsX : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
    }
    void TearDown() override {
        if (p && object_valid((t_object*)p)) object_free(p);
        gui.reset();
    }
    PatcherFrameComponent* show() {
        p = kptest::load_string("{\"patcher\":{\"rect\":[200,150,420,260],\"boxes\":[],\"lines\":[]}}");
        object_method(p, sym("vis"));
        EXPECT_TRUE(xdisplay::pump_until([&] {
            view = jpatcher_getnthview(p, 0);
            return view && viewwindow_of(view)->visible && viewwindow_of(view)->frame->isShowing();
        }));
        xdisplay::pump(200);
        return patcherview_getpatcherframe(view);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
};

TEST_F(FrameBarsX, TheFindBarSlidesOutUnderTheMenuBarAndDoneSlidesItAway) {
    KEL_NEEDS_DISPLAY("FrameBarsX.TheFindBarSlidesOutUnderTheMenuBarAndDoneSlidesItAway");
    PatcherFrameComponent* f = show();
    ASSERT_NE(f, nullptr);
    juce::Component* canvas = f->getPatcherComponent();
    juce::Rectangle<int> before = canvas->getScreenBounds(), window = f->getTopLevelComponent()->getBounds();
    EXPECT_FALSE(f->isFindVisible());
    EXPECT_FALSE(f->getFindBarContainer()->isShowing() &&
                 f->getFindBarContainer()->getScreenBounds().intersects(canvas->getScreenBounds()));
    f->setFindVisible(true, true);
    EXPECT_TRUE(f->isFindVisible());
    ASSERT_TRUE(xdisplay::pump_until([&] {
        return !juce::Desktop::getInstance().getAnimator().isAnimating(f->getFindBarContainer());
    }));
    const int h = kel::widgets::FindComponent::barHeight;
    EXPECT_EQ(f->getFindBarContainer()->getScreenBounds().getY(), before.getY());
    EXPECT_EQ(canvas->getScreenBounds(), before.withTrimmedTop(h));
    EXPECT_EQ(f->getTopLevelComponent()->getBounds(), window);
    EXPECT_TRUE(f->getFindComponent()->selectAllButton.isVisible());
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        juce::Component* top = f->getTopLevelComponent();
        juce::Image shot = top->createComponentSnapshot(top->getLocalBounds());
        juce::File out = juce::File(dir).getChildFile("findbar-in-frame.png");
        out.deleteFile();
        juce::FileOutputStream stream(out);
        juce::PNGImageFormat().writeImageToStream(shot, stream);
    }
    // The round Done button at the bar's right end.
    click_at(f->getFindComponent()->doneButton.getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return !f->isFindVisible(); }));
    ASSERT_TRUE(xdisplay::pump_until([&] { return canvas->getScreenBounds() == before; }));
    EXPECT_EQ(f->getTopLevelComponent()->getBounds(), window);
}

TEST_F(FrameBarsX, AClickScreenCatchesTheClickForItsClient) {
    KEL_NEEDS_DISPLAY("FrameBarsX.AClickScreenCatchesTheClickForItsClient");
    PatcherFrameComponent* f = show();
    ASSERT_NE(f, nullptr);
    t_class* c = class_new("framebarsx_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
    class_addmethod(c, (method)client_click, "clickinscreen", A_CANT, 0);
    class_register(sym("nobox"), c);
    auto* client = (Client*)object_alloc(c);
    object_method(view, sym("addclickscreen"), client, (void*)0, (void*)0, (void*)0, (void*)0);
    ASSERT_NE(f->getClickScreen(), nullptr);
    // It covers the frame below the menu bar.
    EXPECT_EQ(f->getClickScreen()->getBounds(), f->getLocalBounds().withTrimmedTop(f->menuBarHeight()));
    click_at(f->getPatcherComponent()->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return client->clicks == 1; }));
    object_method(view, sym("removeclickscreen"));
    EXPECT_EQ(f->getClickScreen(), nullptr);
    click_at(f->getPatcherComponent()->getScreenBounds().getCentre());
    xdisplay::pump(300);
    EXPECT_EQ(client->clicks, 1);
    object_free(client);
}

// The focus container gives the keyboard back to what had it inside the frame, or to the
// canvas once that is gone; a focus inside it makes an inactive view active.
TEST_F(FrameBarsX, TheFocusContainerGivesTheFocusBackWhereItWas) {
    KEL_NEEDS_DISPLAY("FrameBarsX.TheFocusContainerGivesTheFocusBackWhereItWas");
    PatcherFrameComponent* f = show();
    ASSERT_NE(f, nullptr);
    PatcherFrameComponentFocusContainer* fc = f->getFocusContainer();
    juce::Component* canvas = f->getPatcherComponent();
    f->setFindVisible(true, true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return !juce::Desktop::getInstance().getAnimator().isAnimating(f->getFindBarContainer()); }));
    // The find bar's field: the editor inside its clearable field.
    ASSERT_TRUE(f->getFindComponent()->hasField());
    juce::TextEditor* field = &f->getFindComponent()->field();
    field->grabKeyboardFocus();
    ASSERT_TRUE(field->hasKeyboardFocus(false));
    EXPECT_EQ(fc->getLastFocused(), field);
    // Away and back through the container: the find field has it again.
    juce::Component::unfocusAllComponents();
    fc->grabKeyboardFocus();
    EXPECT_TRUE(field->hasKeyboardFocus(false));
    // The find bar slid away: the canvas takes it.
    f->setFindVisible(false, true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return !field->isShowing(); }));
    juce::Component::unfocusAllComponents();
    fc->grabKeyboardFocus();
    EXPECT_TRUE(canvas->hasKeyboardFocus(true));
    // An inactive view becomes active when something in its frame takes the focus.
    patcherview_activate(view, 0);
    ASSERT_EQ(object_attr_getlong(view, sym("active")), 0);
    juce::Component::unfocusAllComponents();
    canvas->grabKeyboardFocus();
    EXPECT_EQ(object_attr_getlong(view, sym("active")), 1);
}

// In kiosk mode the canvas covers the toolbars' strips below the menu bar.
TEST_F(FrameBarsX, InKioskModeTheCanvasTakesTheToolbarsRoom) {
    KEL_NEEDS_DISPLAY("FrameBarsX.InKioskModeTheCanvasTakesTheToolbarsRoom");
    // A toolbar on every side.
    jmenu_init();
    t_dictionary* d = dictionary_fromjson(R"({"commands": [{"message": "fbx_one", "label": "One"}],
        "toolbars": [{"id": "fbx_bar", "commands": ["fbx_one"]}],
        "toolbargroups": [{"id": "patchereditor", "toolbar": "fbx_bar", "toptoolbar": "fbx_bar", "lefttoolbar": "fbx_bar",
                           "righttoolbar": "fbx_bar"}]})");
    ASSERT_NE(d, nullptr);
    jmenu_interface_fromdictionary(d);
    object_free(d);
    PatcherFrameComponent* f = show();
    ASSERT_NE(f, nullptr);
    juce::Component* canvas = f->getPatcherComponent();
    int m = f->menuBarHeight();
    ASSERT_NE(canvas->getBounds(), f->getLocalBounds().withTrimmedTop(m)) << "the toolbars take room first";
    juce::Desktop::getInstance().setKioskModeComponent(f->getTopLevelComponent(), false);
    ASSERT_TRUE(xdisplay::pump_until([&] { return f->isInKioskMode(); }));
    f->resized();
    EXPECT_EQ(canvas->getBounds(), f->getLocalBounds().withTrimmedTop(m));
    juce::Desktop::getInstance().setKioskModeComponent(nullptr);
    f->resized();
    EXPECT_FALSE(f->isInKioskMode());
    EXPECT_NE(canvas->getBounds(), f->getLocalBounds().withTrimmedTop(m));
}

// Shown in front, the window gives the keyboard to the patcher's "defaultfocusbox": here
// the view inside a bpatcher box, named by its id; without one, to the canvas.
TEST_F(FrameBarsX, ShowingGivesTheKeyboardToTheDefaultFocusBox) {
    KEL_NEEDS_DISPLAY("FrameBarsX.ShowingGivesTheKeyboardToTheDefaultFocusBox");
    struct Case {
        const char* what;
        const char* focusbox;
        bool inner;
    };
    for (const Case& c : std::vector<Case>{{"named by id: the view in the box", "obj-1", true},
                                           {"none: the canvas", "", false},
                                           {"no such box: the canvas", "obj-9", false}}) {
        SCOPED_TRACE(c.what);
        p = kptest::load_string(std::string("{\"patcher\":{\"locked\":1,\"rect\":[200,150,420,260],\"defaultfocusbox\":\"") +
                                c.focusbox +
                                "\",\"boxes\":[{\"box\":{\"kelclass\":\"bpatcher\",\"id\":\"obj-1\",\"embed\":1,"
                                "\"patching_rect\":[20,20,200,150],\"patcher\":{\"boxes\":[],\"lines\":[]}}}],\"lines\":[]}}");
        ASSERT_NE(p, nullptr);
        object_method(p, sym("vis"));
        ASSERT_TRUE(xdisplay::pump_until([&] {
            view = jpatcher_getnthview(p, 0);
            return view && viewwindow_of(view)->visible && viewwindow_of(view)->frame->isShowing();
        }));
        xdisplay::pump(200);
        juce::Component* canvas = patcherview_getpatcherframe(view)->getPatcherComponent();
        auto* pc = dynamic_cast<kelview::PatcherComponent*>(canvas);
        ASSERT_NE(pc, nullptr);
        kelview::BoxComponent* bc = pc->boxComponentFromBox(jpatcher_getboxfromid(p, sym("obj-1")));
        ASSERT_NE(bc, nullptr);
        juce::Component* inner = bc->getContainedComponent();
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->hasKeyboardFocus(true), c.inner);
        EXPECT_TRUE(canvas->hasKeyboardFocus(true)) << "the canvas holds the box";
        object_free(p);
        p = nullptr;
        xdisplay::pump(100);
    }
}

} // namespace
