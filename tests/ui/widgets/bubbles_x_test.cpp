// The pop-up text of a box on a virtual display: popup_show makes a bubble next to the
// box's component in the view's patcher component, reuses it while it lives (its dot
// lighting again), lets it go 1.5 s later on the test's clock, makes a new one after,
// and shows nothing for a box another window covers.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/bubbles_fixture.h"
#include "tests/ui/widgets/textfield_fixture.h"

#include "ui/widgets/popups/kel_popup.h"

using namespace keltest;

namespace {

#define M(fn) ((method)(void (*)(void))(fn))

// A patcher view that answers "patchercomponent" with a toolkit component.
struct PopupView {
    t_object ob;
    juce::Component* component;
};
t_class* s_popupview = nullptr;
void* popupview_new(t_symbol*, long, t_atom*) { return object_alloc(s_popupview); }
void* popupview_component(PopupView* v, juce::Component** out) {
    *out = v->component;
    return nullptr;
}
PopupView* view_for(juce::Component* c) {
    if (!s_popupview) {
        s_popupview = class_new("kelwtest_popupview", M(popupview_new), nullptr, sizeof(PopupView), nullptr, 0);
        class_addmethod(s_popupview, M(popupview_component), "patchercomponent", A_CANT, 0);
        class_register(gensym("nobox"), s_popupview);
    }
    auto* v = (PopupView*)object_new_typed(gensym("nobox"), gensym("kelwtest_popupview"), 0, nullptr);
    v->component = c;
    return v;
}

TEST(BubblePopupX, ShowReuseLifeAndCover) {
    KEL_NEEDS_DISPLAY("BubblePopupX.ShowReuseLifeAndCover");
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    textfield_env();
    juce::DocumentWindow w("KelPopupBubbles", juce::Colours::darkgrey, 0);
    w.setUsingNativeTitleBar(true);
    auto* patcher = new juce::Component;
    w.setContentOwned(patcher, false);
    w.setBounds(100, 100, 500, 400);
    auto* boxc = new juce::Component;
    PopupView* view = view_for(patcher);
    t_object* box = (t_object*)view_for(nullptr);   // any kernel object stands for the box
    boxc->getProperties().set("kelbox", (juce::int64)(juce::pointer_sized_int)box);
    boxc->setBounds(50, 50, 80, 22);
    patcher->addAndMakeVisible(boxc);
    w.setVisible(true);
    ASSERT_TRUE(xdisplay::pump_until([&] { return boxc->isShowing(); }));
    xdisplay::pump(200);
    ManualBubbleServices clock(juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea);

    // A view without a patcher component shows nothing.
    t_popuphandle* none = popup_new();
    PopupView* empty = view_for(nullptr);
    popup_show(none, box, (t_object*)empty, "nothing");
    EXPECT_EQ(popup_bubble(none), nullptr);
    popup_free(none);

    t_popuphandle* h = popup_new();
    EXPECT_EQ(popup_bubble(h), nullptr);
    popup_show(h, box, (t_object*)view, "first");
    PopupComponent* b = popup_bubble(h);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isOnDesktop());
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->getTip().y, (float)boxc->getScreenBounds().getCentreY());
    ASSERT_NE(b->getActivityIndicator(), nullptr);
    EXPECT_TRUE(b->getActivityIndicator()->isLit());
    clock.advance(175);
    EXPECT_FALSE(b->getActivityIndicator()->isLit());
    clock.advance(500);
    popup_show(h, box, (t_object*)view, "second");
    EXPECT_EQ(popup_bubble(h), b);   // reused
    EXPECT_EQ(b->getText(), "second");
    EXPECT_TRUE(b->getActivityIndicator()->isLit());
    clock.advance(1499);
    ASSERT_EQ(popup_bubble(h), b);
    clock.advance(1);
    EXPECT_EQ(popup_bubble(h), nullptr);   // gone 1.5 s after it was last shown
    EXPECT_EQ(clock.fades, std::vector<std::string>{"out 250"});
    popup_show(h, box, (t_object*)view, "third");
    ASSERT_NE(popup_bubble(h), nullptr);   // made anew
    EXPECT_TRUE(popup_bubble(h)->isVisible());
    popup_free(h);   // takes its bubble along

    // A window over the box's corner: no bubble shows.
    juce::DocumentWindow cover("KelPopupCover", juce::Colours::red, 0);
    cover.setUsingNativeTitleBar(true);
    cover.setContentOwned(new juce::Component, false);
    juce::Rectangle<int> s = boxc->getScreenBounds();
    cover.setBounds(s.getRight() - 20, s.getBottom() - 10, 200, 100);
    cover.setAlwaysOnTop(true);
    cover.setVisible(true);
    cover.toFront(false);
    ASSERT_TRUE(xdisplay::pump_until([&] {
        juce::Component* at = juce::Desktop::getInstance().findComponentAt(s.getBottomRight() - juce::Point<int>(1, 1));
        return at && at->getTopLevelComponent() == &cover;
    }));
    t_popuphandle* covered = popup_new();
    popup_show(covered, box, (t_object*)view, "hidden");
    ASSERT_NE(popup_bubble(covered), nullptr);
    EXPECT_FALSE(popup_bubble(covered)->isVisible());
    popup_free(covered);
    object_free(empty);
    object_free(box);
    object_free(view);
}

} // namespace
#endif
