// The find bar on a virtual display, used with xdotool: each button, key and typed
// change reaches the find master as its message, a press on a result label calls the
// master with the label's bottom-left corner, and nothing is sent without a master. The
// layout's rules for the search field's width and the labels too.
#if defined(JUCE_STANDALONE_APPLICATION)
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "tests/app/xdisplay.h"
#include "tests/ui/widgets/ui_fixture.h"
#include "ui/widgets/bars/kel_findbar_juce.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "ui/widgets/interface/kel_interface.h"

#include <cstdlib>

using namespace kel::widgets;
using xdisplay::run;

namespace {

std::vector<std::string> s_heard;
struct Master {
    t_object ob;
};

const char* const s_messages[] = {"finddoneclicked", "findselectallclicked", "findnextclicked", "findprevclicked",
                                  "findreturnkeypressed", "findtextchanged"};
template <int N> void* heard(t_object*) {
    s_heard.push_back(s_messages[N]);
    return nullptr;
}

t_object* make_master() {
    static t_class* c = [] {
        t_class* k = class_new("findbartest_master", nullptr, nullptr, sizeof(Master), nullptr, 0);
        method each[] = {(method)heard<0>, (method)heard<1>, (method)heard<2>, (method)heard<3>, (method)heard<4>,
                         (method)heard<5>};
        for (int i = 0; i < 6; ++i) class_addmethod(k, each[i], s_messages[i], A_CANT, 0);
        class_addmethod(k, (method)+[](t_object*, double x, double y) -> void* {
            s_heard.push_back("results1 " + std::to_string((int)x) + " " + std::to_string((int)y));
            return nullptr;
        }, "findresults1clicked", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return (t_object*)object_alloc(c);
}

void click_at(juce::Point<int> p) {
    run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
}

struct FindBarX : ::testing::Test {
    void start() {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        s_heard.clear();
    }
    void show(FindComponent& bar, int width) {
        holder = std::make_unique<juce::DocumentWindow>("find", juce::Colours::white, 0, true);
        holder->setUsingNativeTitleBar(true);
        bar.setSize(width, FindComponent::barHeight);
        holder->setContentNonOwned(&bar, true);
        holder->setTopLeftPosition(60, 100);
        holder->setVisible(true);
        ASSERT_TRUE(xdisplay::pump_until([&] { return bar.isShowing(); }));
        xdisplay::pump(200);
    }
    void TearDown() override {
        holder.reset();
        gui.reset();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::DocumentWindow> holder;
};

TEST(FindBarLayout, SearchFieldWidthAndLabelsFollowTheBarWidth) {
    juce::ScopedJuceInitialiser_GUI gui;
    FindComponent bar(true);
    bar.setSize(1200, 26);
    int buttons = bar.selectAllButton.getWidth() + bar.prevButton.getWidth() + bar.nextButton.getWidth() + 13;
    struct Case {
        int available;
        int field;
    } cases[] = {{753, 250}, {752, 250}, {600, 200}, {300, 100}, {299, 100}, {-50, 100}};
    for (const Case& c : cases) {
        bar.setSize(c.available + 40 + buttons, 26);
        EXPECT_EQ(bar.searchBox().getWidth(), c.field) << c.available;
    }
    // Hidden, "Select All" still narrows the field; its place rules stay.
    bar.setSize(600 + 40 + buttons, 26);
    bar.setSelectAllVisible(false);
    EXPECT_EQ(bar.selectAllButton.getParentComponent(), nullptr);
    bar.setSize(600 + 40 + buttons, 26);
    bar.resized();
    EXPECT_EQ(bar.searchBox().getWidth(), 200);
    bar.setSelectAllVisible(true);
    bar.resized();
    EXPECT_EQ(bar.selectAllButton.getX(), 210);
    EXPECT_EQ(bar.prevButton.getX(), 200 + bar.selectAllButton.getWidth() + 15);
    EXPECT_EQ(bar.searchBox().getBounds(), juce::Rectangle<int>(5, 3, 200, 20));
    EXPECT_EQ(bar.doneButton.getBounds(), juce::Rectangle<int>(bar.getWidth() - 18, 7, 13, 13));
    // An empty result is height + 6 wide; the labels sit at the right end, side by side.
    EXPECT_EQ(bar.result1.getWidth(), 20 + 6);
    bar.setFindResult2Text("3 in subpatchers");
    EXPECT_EQ(bar.result2.getRight(), bar.getWidth() - 5);
    EXPECT_EQ(bar.result1.getRight(), bar.result2.getX());
    EXPECT_EQ(bar.result2.getY(), 2);
    EXPECT_EQ(bar.getFindFlags(), 0xffffu);
}

TEST_F(FindBarX, EveryActionReachesTheMasterAndNothingWithoutOne) {
    KEL_NEEDS_DISPLAY("FindBarX.EveryActionReachesTheMasterAndNothingWithoutOne");
    start();
    FindComponent bar(true);
    show(bar, 900);
    t_object* master = make_master();
    // Without a master nothing is sent and nothing breaks.
    click_at(bar.nextButton.getScreenBounds().getCentre());
    click_at(bar.doneButton.getScreenBounds().getCentre());
    xdisplay::pump(300);
    EXPECT_TRUE(s_heard.empty());

    bar.setFindMaster(master);
    bar.setFindText("quiet");   // no change notice
    xdisplay::pump(100);
    EXPECT_TRUE(s_heard.empty());
    struct Step {
        juce::Component* click;
        std::vector<std::string> keys;
        std::vector<std::string> want;
    } steps[] = {
        {&bar.nextButton, {}, {"findnextclicked"}},
        {&bar.prevButton, {}, {"findprevclicked"}},
        {&bar.selectAllButton, {}, {"findselectallclicked"}},
        {&bar.doneButton, {}, {"finddoneclicked"}},
        {&bar.field(), {"End", "x"}, {"findtextchanged"}},
        {nullptr, {"Return"}, {"findreturnkeypressed"}},
        {nullptr, {"Escape"}, {"finddoneclicked"}},
    };
    for (const Step& st : steps) {
        s_heard.clear();
        if (st.click) click_at(st.click->getScreenBounds().getCentre());
        if (!st.keys.empty()) {
            std::vector<std::string> args = {"xdotool", "key", "--delay", "40"};
            args.insert(args.end(), st.keys.begin(), st.keys.end());
            run(args);
        }
        EXPECT_TRUE(xdisplay::pump_until([&] { return s_heard.size() >= st.want.size(); })) << st.want[0];
        xdisplay::pump(100);
        EXPECT_EQ(s_heard, st.want);
    }
    EXPECT_EQ(bar.getFindText(), "quietx");
    // The field's clear button shows while it holds text; a click on it empties the field,
    // which the master hears as a change.
    ASSERT_TRUE(bar.searchBox().showsClearButton());
    s_heard.clear();
    juce::Rectangle<int> box = bar.searchBox().getScreenBounds();
    click_at({box.getRight() - 12, box.getCentreY()});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !s_heard.empty(); }));
    EXPECT_EQ(s_heard, std::vector<std::string>{"findtextchanged"});
    EXPECT_EQ(bar.getFindText(), "");
    EXPECT_FALSE(bar.searchBox().showsClearButton());
    // Disabled buttons send nothing; "Done" stays enabled.
    bar.setFindEnablement(false);
    s_heard.clear();
    click_at(bar.nextButton.getScreenBounds().getCentre());
    click_at(bar.doneButton.getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return !s_heard.empty(); }));
    xdisplay::pump(100);
    EXPECT_EQ(s_heard, std::vector<std::string>{"finddoneclicked"});
    bar.setFindEnablement(true);
    s_heard.clear();
    bar.setFindResult1Text("2 found");
    click_at(bar.result1.getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return !s_heard.empty(); }));
    juce::Point<int> corner = bar.result1.getScreenPosition();
    EXPECT_EQ(s_heard, (std::vector<std::string>{"results1 " + std::to_string(corner.x) + " " +
                                                 std::to_string(corner.y + bar.result1.getHeight())}));
    // The second label's master has no method for it: nothing happens.
    s_heard.clear();
    bar.setFindResult2Text("in subpatchers");
    click_at(bar.result2.getScreenBounds().getCentre());
    xdisplay::pump(300);
    EXPECT_TRUE(s_heard.empty());
    object_free(master);
}

} // namespace
// The search field lives while the bar is visible (a toolkit text field polls the pointer
// for as long as it exists): hidden, the bar drops it and keeps its text; shown again, the
// field comes back in its place with the text typed before.
TEST_F(FindBarX, TheSearchFieldLivesWhileTheBarIsVisibleAndKeepsItsText) {
    KEL_NEEDS_DISPLAY("FindBarX.TheSearchFieldLivesWhileTheBarIsVisibleAndKeepsItsText");
    start();
    FindComponent bar(true);
    EXPECT_FALSE(bar.hasField()) << "a bar never shown has no field";
    EXPECT_EQ(bar.getFindText(), "");
    show(bar, 900);
    ASSERT_TRUE(bar.hasField());
    click_at(bar.field().getScreenBounds().getCentre());
    run({"xdotool", "type", "--delay", "40", "osc"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar.getFindText() == "osc"; }, 3000)) << bar.getFindText();
    juce::Rectangle<int> place = bar.field().getBounds();
    bar.setVisible(false);
    EXPECT_FALSE(bar.hasField());
    EXPECT_EQ(bar.getFindText(), "osc");
    bar.setFindText("noise");
    EXPECT_FALSE(bar.hasField()) << "setting the text makes no field";
    bar.setVisible(true);
    ASSERT_TRUE(bar.hasField());
    EXPECT_EQ(bar.field().getText(), "noise");
    EXPECT_EQ(bar.field().getBounds(), place);
    // It still tells its master of typed changes.
    t_object* master = make_master();
    bar.setFindMaster(master);
    xdisplay::pump(200);
    s_heard.clear();
    click_at(bar.field().getScreenBounds().getCentre());
    run({"xdotool", "key", "--delay", "40", "End", "x"});
    EXPECT_TRUE(xdisplay::pump_until([&] { return !s_heard.empty(); }, 3000));
    EXPECT_EQ(bar.getFindText(), "noisex");
    bar.setFindMaster(nullptr);
    object_free(master);
}


// Under Kel's look the bar is drawn by the bar painter the tab bar uses: its fill with the
// top and bottom lines.
TEST(FindBarLayout, KelsLookPaintsTheBarWithTheBarPainter) {
    juce::ScopedJuceInitialiser_GUI gui;
    // Three colours of the theme, and the stand-in fill's.
    struct Named {
        const char* name;
        t_jrgba c;
    } colours[] = {{"patcher_inactive_tab", {0.2, 0.3, 0.4, 1}},
                   {"patcher_tab_top_line", {0.9, 0.1, 0.1, 1}},
                   {"patcher_tab_bottom_line", {0.1, 0.9, 0.1, 1}},
                   {"toolbar_background_active", {0.5, 0.5, 0.5, 1}}};
    for (const Named& n : colours) {
        if (!jcolor_lookup(gensym(n.name))) jcolor_new(gensym(n.name), &n.c, &n.c, 0, n.name, "Patcher");
        jcolor_setcolor(gensym(n.name), &n.c, &n.c);
    }
    FindComponent bar(true);
    bar.setLookAndFeel(&kel_lookandfeel());
    bar.setSize(400, FindComponent::barHeight);
    juce::Image shown(juce::Image::ARGB, 400, FindComponent::barHeight, true);
    {
        juce::Graphics g(shown);
        bar.paint(g);
    }
    struct Row {
        int y;
        juce::Colour c;
    } rows[] = {{1, juce::Colour::fromFloatRGBA(0.9f, 0.1f, 0.1f, 1)},
                {FindComponent::barHeight / 2, juce::Colour::fromFloatRGBA(0.2f, 0.3f, 0.4f, 1)},
                {FindComponent::barHeight - 1, juce::Colour::fromFloatRGBA(0.1f, 0.9f, 0.1f, 1)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.y);
        juce::Colour px = shown.getPixelAt(200, r.y);
        EXPECT_LE(std::abs(px.getRed() - r.c.getRed()) + std::abs(px.getGreen() - r.c.getGreen()) +
                      std::abs(px.getBlue() - r.c.getBlue()), 6)
            << px.toString();
    }
    bar.setLookAndFeel(nullptr);
}

#endif
