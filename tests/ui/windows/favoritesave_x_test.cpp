// The snippet save bar in a patcher window on a virtual display, driven with xdotool and
// timed by a frame clock the test moves: the save button on the bottom toolbar brings
// the bar with a suggested name; Escape, Return and leaving the editor end it once each;
// the mouse over the bar holds it; a second request within a second makes nothing.
#include "browser/kel_browser.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "tests/support/post_capture.h"
#include "ui/view/kel_patcherview.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_favoritesave_juce.h"
#include "ui/windows/kel_toolbar_juce.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace kel::windows;
using xdisplay::run;
namespace fs = std::filesystem;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

void click_at(juce::Point<int> p) {
    run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y), "sleep", "0.15", "click", "1"});
}
void move_to(juce::Point<int> p) { run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)}); }
void key(const char* k) { run({"xdotool", "key", "--delay", "40", k}); }
void type(const char* text) { run({"xdotool", "type", "--delay", "40", text}); }

const char* kInterface = R"({
  "colors": [{"id": "toolbar_overlay_background", "oncolor": [0.27, 0.27, 0.28, 1.0]},
             {"id": "toolbar_searchbar_background", "oncolor": [0.2, 0.2, 0.21, 1.0]}],
  "commands": [{"message": "savesnippet", "label": "Save Selection as Snippet", "caption": "Save Snippet",
                "target": "owner"}],
  "toolbars": [{"id": "fsx_bottom", "commands": ["savesnippet"]}],
  "toolbargroups": [{"id": "patchereditor", "toolbar": "fsx_bottom"}]
})";

struct FavoriteSaveX : ::testing::Test {
    void SetUp() override {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        kel_windows_install();
        browser_install_hooks();   // the browser saves and shows the snippets, as after start-up
        // A bottom toolbar with the save button, as Kel's own definition has it (the
        // person's run in kel checks that one).
        jmenu_init();
        t_dictionary* d = dictionary_fromjson(kInterface);
        ASSERT_NE(d, nullptr);
        jmenu_interface_fromdictionary(d);
        object_free(d);
        toolbar_set_window_active_override(1);
        favoritesave_setserial(1);
        favoritesave_setlastfinished(-1e18);
    }
    void TearDown() override {
        toolbar_set_window_active_override(-1);
        frameclock_set(nullptr);
        if (p && object_valid((t_object*)p)) object_free(p);
        gui.reset();
    }
    // A window with two boxes, both selected, on the test's clock.
    PatcherFrameComponent* show() {
        p = kptest::load_string(
            "{\"patcher\":{\"rect\":[200,150,560,300],\"boxes\":["
            "{\"box\":{\"kelclass\":\"newobj\",\"id\":\"obj-1\",\"text\":\"kptest_sink a\",\"patching_rect\":[40,40,90,22]}},"
            "{\"box\":{\"kelclass\":\"newobj\",\"id\":\"obj-2\",\"text\":\"kptest_sink b\",\"patching_rect\":[40,120,90,22]}}],"
            "\"lines\":[]}}");
        object_method(p, sym("vis"));
        EXPECT_TRUE(xdisplay::pump_until([&] {
            view = jpatcher_getnthview(p, 0);
            return view && viewwindow_of(view)->visible && viewwindow_of(view)->frame->isShowing();
        }));
        xdisplay::pump(200);
        frame = patcherview_getpatcherframe(view);
        // Unlocked, as the lock button leaves it.
        jpatcher_set_locked(p, 0);
        EXPECT_TRUE(xdisplay::pump_until([&] { return !object_attr_getlong(view, sym("locked")); }));
        // Everything selected by the command the Edit menu's Select All runs.
        patcherview_command(view, sym("selectall"), 0, nullptr, nullptr);
        long n = 0;
        t_atom* av = nullptr;
        EXPECT_TRUE(xdisplay::pump_until([&] {
            if (av) sysmem_freeptr(av);
            av = nullptr;
            object_attr_getvalueof(view, sym("selectedboxes"), &n, &av);
            return n == 2;
        }));
        if (av) sysmem_freeptr(av);
        frameclock_set(&clock);
        return frame;
    }
    // Clicks the save button as a person does; the bar, once it shows.
    FavoriteSaveComponent* request() {
        PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("savesnippet"));
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        EXPECT_TRUE(xdisplay::pump_until([&] {
            frame->invalidateToolbar();
            return item->isEnabled();
        }));
        click_at(item->getScreenBounds().getCentre());
        xdisplay::pump_until([&] {
            FavoriteSaveComponent* b = frame->getFavoriteSave();
            return b && b->isVisible() && !b->isDone() && b->getEditor().getEditor().hasKeyboardFocus(true);
        });
        return frame->getFavoriteSave();
    }
    std::string snippets() const { return data.root + "/data/kel/snippets"; }
    // A picture for a person to look at, where KEL_TEST_SHOTS says.
    void shot(const char* name) {
        if (const char* dir = std::getenv("KEL_TEST_SHOTS")) run({"import", "-window", "root", std::string(dir) + "/" + name});
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    kptest::DataHome data{"favoritesave"};
    ManualFrameClock clock;
    t_jpatcher* p = nullptr;
    t_object* view = nullptr;
    PatcherFrameComponent* frame = nullptr;
};

TEST_F(FavoriteSaveX, EscapeAndTheFocusLossItCausesFinishOnceAsCancelled) {
    KEL_NEEDS_DISPLAY("FavoriteSaveX.EscapeAndTheFocusLossItCausesFinishOnceAsCancelled");
    ASSERT_NE(show(), nullptr);
    FavoriteSaveComponent* bar = request();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getEditor().getEditor().getText(), "snippet-kptest_sink001");
    EXPECT_EQ(bar->getStatusText(), "Save Snippet");
    // Over the bottom toolbar, at the button's right edge.
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("savesnippet"));
    EXPECT_EQ(bar->getScreenBounds().getX(), item->getScreenBounds().getRight());
    EXPECT_EQ(bar->getScreenBounds().getBottom(), frame->getScreenBounds().getBottom());
    EXPECT_EQ(bar->getWidth(), FavoriteSaveComponent::barWidth);
    key("Escape");
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isDone(); }));
    xdisplay::pump(200);
    EXPECT_EQ(bar->timesFinished(), 1);
    EXPECT_TRUE(bar->isCancelled());
    EXPECT_FALSE(bar->isSaved());
    EXPECT_EQ(bar->getStatusText(), "Save cancelled");
    EXPECT_FALSE(fs::exists(snippets()));
    // A cancel fades after a second.
    move_to(frame->getPatcherComponent()->getScreenBounds().getCentre());
    xdisplay::pump(100);
    clock.advance(999);
    EXPECT_FALSE(bar->isFading());
    clock.advance(2);
    EXPECT_TRUE(bar->isFading());
    clock.advance(401);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->getOwner(), nullptr);
}

// The bar copies theme colours into its link and field; a theme change while it shows
// reaches those copies without the bar being made again.
TEST_F(FavoriteSaveX, AShownBarFollowsAThemeChange) {
    KEL_NEEDS_DISPLAY("FavoriteSaveX.AShownBarFollowsAThemeChange");
    ASSERT_NE(show(), nullptr);
    FavoriteSaveComponent* bar = request();
    ASSERT_NE(bar, nullptr);
    struct Change {
        const char* id;
        t_jrgba to, was, off;
        bool existed;
    } changes[] = {{"favicolor", {0.8, 0.1, 0.1, 1}, {}, {}, false},
                   {"toolbar_searchbar_text", {0.1, 0.7, 0.2, 1}, {}, {}, false}};
    for (Change& c : changes) {
        c.existed = jcolor_getcolor(gensym(c.id), &c.was, &c.off) == KEL_ERR_NONE;
        if (!c.existed) jcolor_new(gensym(c.id), &c.to, nullptr, JCOLOR_FLAG_NOOFF, "", "");
        jcolor_setcolor(gensym(c.id), &c.to, nullptr);
    }
    kel_theme_followers_update();
    const juce::Colour link = bar->getLink().findColour(juce::HyperlinkButton::textColourId);
    const juce::Colour text = bar->getEditor().getEditor().findColour(juce::TextEditor::textColourId);
    for (Change& c : changes)
        if (c.existed) jcolor_setcolor(gensym(c.id), &c.was, &c.off);
    kel_theme_followers_update();
    auto near = [](juce::Colour a, int r, int g, int b) {
        return std::abs(a.getRed() - r) <= 1 && std::abs(a.getGreen() - g) <= 1 && std::abs(a.getBlue() - b) <= 1;
    };
    EXPECT_TRUE(near(link, 204, 26, 26)) << link.toDisplayString(true);
    EXPECT_TRUE(near(text, 26, 179, 51)) << text.toDisplayString(true);
}

TEST_F(FavoriteSaveX, ReturnSavesTheBoxesAndTheLaterFocusLossChangesNothing) {
    KEL_NEEDS_DISPLAY("FavoriteSaveX.ReturnSavesTheBoxesAndTheLaterFocusLossChangesNothing");
    ASSERT_NE(show(), nullptr);
    FavoriteSaveComponent* bar = request();
    ASSERT_NE(bar, nullptr);
    type("two sinks");
    key("Return");
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isDone(); }));
    EXPECT_TRUE(bar->isSaved());
    EXPECT_EQ(bar->getStatusText(), "Snippet saved!");
    shot("favoritesave-saved.png");
    std::string text = kptest::read_file(snippets() + "/two sinks.kelsnip");
    EXPECT_NE(text.find("\"objects\" : \"kptest_sink\""), std::string::npos) << text;
    EXPECT_NE(text.find("containing 2 objects"), std::string::npos) << text;
    // Leaving the editor afterwards (a click on the canvas) ends nothing more.
    click_at(frame->getPatcherComponent()->getScreenBounds().getCentre());
    xdisplay::pump(200);
    EXPECT_EQ(bar->timesFinished(), 1);
    EXPECT_TRUE(bar->isSaved());
    EXPECT_FALSE(bar->isCancelled());
}

TEST_F(FavoriteSaveX, TheMouseOverTheBarHoldsItUntilItLeaves) {
    KEL_NEEDS_DISPLAY("FavoriteSaveX.TheMouseOverTheBarHoldsItUntilItLeaves");
    ASSERT_NE(show(), nullptr);
    FavoriteSaveComponent* bar = request();
    ASSERT_NE(bar, nullptr);
    type("held");
    key("Return");
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isDone(); }));
    move_to(bar->getScreenBounds().getCentre().translated(-100, 0));
    xdisplay::pump(200);
    clock.advance(3500);
    xdisplay::pump(100);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isFading());
    move_to(frame->getPatcherComponent()->getScreenBounds().getCentre());
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isFading(); }));
    clock.advance(401);
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(FavoriteSaveX, SuggestionsCountUpAndARequestWithinASecondMakesNothing) {
    KEL_NEEDS_DISPLAY("FavoriteSaveX.SuggestionsCountUpAndARequestWithinASecondMakesNothing");
    ASSERT_NE(show(), nullptr);
    FavoriteSaveComponent* bar = request();
    ASSERT_NE(bar, nullptr);
    type("first");
    key("Return");
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isDone(); }));
    t_object* served = bar->getOwner();
    // Within a second of finishing: no request, the bar stays as it was.
    clock.advance(500);
    PatcherToolbarItemComponent* item = frame->getToolbarItemForCommand(sym("savesnippet"));
    click_at(item->getScreenBounds().getCentre());
    xdisplay::pump(300);
    EXPECT_TRUE(bar->isDone());
    EXPECT_EQ(bar->getOwner(), served);
    EXPECT_EQ(bar->timesFinished(), 1);
    // After it, the next request suggests the next number.
    move_to(frame->getPatcherComponent()->getScreenBounds().getCentre());
    clock.advance(3000);
    clock.advance(401);
    bar = request();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isDone());
    EXPECT_EQ(bar->getEditor().getEditor().getText(), "snippet-kptest_sink002");
    // A taken name is refused: the bar says so and the first file stays.
    keltest::PostCapture posts;
    bar->getEditor().getEditor().setText("first", false);
    key("Return");
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isDone(); }));
    EXPECT_TRUE(bar->isCancelled());
    EXPECT_EQ(bar->getStatusText(), "Save cancelled");
    EXPECT_TRUE(posts.contains("snippet: a snippet named \"first\" exists already"));
}

TEST_F(FavoriteSaveX, ANameThatIsNoPlainFileNameIsRefused) {
    KEL_NEEDS_DISPLAY("FavoriteSaveX.ANameThatIsNoPlainFileNameIsRefused");
    ASSERT_NE(show(), nullptr);
    FavoriteSaveComponent* bar = request();
    ASSERT_NE(bar, nullptr);
    keltest::PostCapture posts;
    type("../outside");
    key("Return");
    ASSERT_TRUE(xdisplay::pump_until([&] { return bar->isDone(); }));
    EXPECT_TRUE(bar->isCancelled());
    EXPECT_TRUE(posts.contains("snippet: \"../outside\" is not a file name"));
    EXPECT_FALSE(fs::exists(data.root + "/data/kel/outside.kelsnip"));
}

} // namespace
