// What a patcher window does with things laid over it, on a virtual display without the
// application: the file browser's slide-out shrinks when a drag comes over the canvas (and
// goes at the next mouse-up), and is closed when the window is deactivated; the object
// palette opened for a menu command clears the command's tick and frees its patcher when
// its window hides.
#include "browser/kel_palettepopup.h"
#include "app/kel_patcherclasses_juce.h"
#include "browser/kel_patcherbrowser.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_classes.h"
#include "browser/kel_browser.h"
#include "patcher/jpatcher.h"
#include "patcher/kel_boxservices.h"
#include "sched/kel_qelem.h"
#include "sched/kel_systhread.h"
#include "tests/app/xdisplay.h"
#include "tests/patcher/patcher_env.h"
#include "ui/view/kel_patcherview.h"
#include "ui/widgets/interface/kel_interface.h"
#include "ui/windows/kel_windows_juce.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

using namespace kel::windows;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Fixture whose start() is called by each test after KEL_NEEDS_DISPLAY instead of from SetUp. It
// keeps two lists for TearDown: patchers the test owns, and browsers, which own the hidden patcher
// they show.
struct SlideOuts : ::testing::Test {
    void start() {
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        kptest::init();
        browser_install_hooks();   // the views find their slide-out browsers, as after start-up
        kel_windows_install();
        kel_patcherclasses_toolkit_init();
    }
    // Without start() there is no gui and nothing to undo. Otherwise browsers go first, because
    // each was made over a view of a patcher in the other list, and JUCE goes last, once the
    // windows are gone.
    void TearDown() override {
        if (!gui) return;
        // A test may already have made the slide-out close and free itself, so each pointer is
        // checked before it is freed.
        for (t_object* b : browsers)
            if (object_valid(b)) object_free(b);
        for (t_jpatcher* p : made)
            if (object_valid((t_object*)p)) object_free(p);
        gui.reset();
    }
    // Loads an empty patcher from rect, given as "x, y, width, height", and records it for
    // TearDown. With show it sends "vis" and pumps messages until the first view's window is
    // visible. The result of that wait is not checked here, so the patcher is returned even if the
    // wait runs out.
    t_jpatcher* patcher(const std::string& rect, bool show) {
        t_jpatcher* p = kptest::load_string("{\"patcher\":{\"rect\":[" + rect + "],\"boxes\":[],\"lines\":[]}}");
        made.push_back(p);
        if (show) {
            object_method(p, sym("vis"));
            xdisplay::pump_until([&] { return view(p) && viewwindow_of(view(p))->visible; });
        }
        return p;
    }
    static t_object* view(t_jpatcher* p) { return jpatcher_getnthview(p, 0); }
    // A slide-out over target: its own patcher shown in a window so its width can be seen.
    t_object* slideout(t_object* target, t_jpatcher** shownp = nullptr) {
        t_jpatcher* hidden = patcher("600, 100, 240, 300", true);
        t_object* b = patcherbrowser_assemble_with((t_object*)hidden, view(hidden), target, sym("browser_objects"),
                                                   sym("box"), nullptr, nullptr, 0);
        made.erase(std::find(made.begin(), made.end(), hidden));   // the browser owns it
        browsers.push_back(b);
        if (shownp) *shownp = hidden;
        return b;
    }
    // Reads the third atom of the view's "rect", which is its width. A failed or short read gives
    // -1, which passes neither the "over 100" nor the "equals 1" check. The atoms are allocated by
    // the getter, so they are freed here.
    static double width(t_object* v) {
        long ac = 0;
        t_atom* av = nullptr;
        double w = -1;
        if (object_attr_getvalueof(v, sym("rect"), &ac, &av) == 0 && ac >= 4) w = atom_getfloat(av + 2);
        if (av) sysmem_freeptr(av);
        return w;
    }
    // Several passes, so that work queued during one pass can still be served by a later one.
    static void queue() {
        for (int i = 0; i < 4; ++i) sched_dequeue();
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::vector<t_jpatcher*> made;
    std::vector<t_object*> browsers;
};

} // namespace

TEST_F(SlideOuts, ADragOverTheCanvasShrinksTheSlideOutAndTheNextMouseUpClosesIt) {
    KEL_NEEDS_DISPLAY("SlideOuts.ADragOverTheCanvasShrinksTheSlideOutAndTheNextMouseUpClosesIt");
    start();
    // Both argument values are tried because the slide-out must shrink for either. Each round has
    // its own patcher and slide-out, so nothing carries over from the first.
    for (long flag : {1L, 0L}) {
        SCOPED_TRACE(flag);
        t_jpatcher* p = patcher("100, 100, 400, 300", true);
        t_jpatcher* hidden = nullptr;
        t_object* b = slideout(view(p), &hidden);
        ASSERT_NE(b, nullptr);
        // The hidden patcher was made 240 wide, so this shows that the width of 1 below comes from
        // the drag message.
        EXPECT_GT(width(view(hidden)), 100);
        object_method(view(p), sym("dragactive"), (void*)flag);
        EXPECT_EQ(patcherbrowser_visiblefortarget(view(p)), b) << "shrunk, not closed, while the drag goes on";
        EXPECT_EQ(width(view(hidden)), 1);
        object_method(view(p), sym("dragactive"), (void*)flag);
        EXPECT_EQ(width(view(hidden)), 1) << "a second drag message changes nothing";
        // The mouse-up goes to the browser, while the drag message went to the target's view. The
        // queue runs before the check because closing may be deferred.
        object_method(b, sym("mouseup"));
        queue();
        EXPECT_EQ(patcherbrowser_visiblefortarget(view(p)), nullptr) << "the mouse-up after the drag closes it";
    }
}

TEST_F(SlideOuts, WithoutADragAMouseUpLeavesTheSlideOut) {
    KEL_NEEDS_DISPLAY("SlideOuts.WithoutADragAMouseUpLeavesTheSlideOut");
    start();
    t_jpatcher* p = patcher("100, 100, 400, 300", true);
    t_object* b = slideout(view(p));
    // The same mouse-up and queue passes as after a drag, so a close here could not be missed for
    // being deferred.
    object_method(b, sym("mouseup"));
    queue();
    EXPECT_EQ(patcherbrowser_visiblefortarget(view(p)), b);
}

TEST_F(SlideOuts, DeactivatingTheWindowClosesOnlyItsOwnSlideOut) {
    KEL_NEEDS_DISPLAY("SlideOuts.DeactivatingTheWindowClosesOnlyItsOwnSlideOut");
    start();
    t_jpatcher* p = patcher("100, 100, 400, 300", true);
    t_jpatcher* other = patcher("100, 450, 300, 200", true);
    // The click lands in the middle of the first patcher's rect (100 + 400 / 2, 100 + 300 / 2),
    // above the second, which starts at y 450. It brings the process to the foreground, which the
    // next line requires.
    xdisplay::run({"xdotool", "mousemove", "300", "250", "click", "1"});
    ASSERT_TRUE(xdisplay::pump_until([] { return juce::Process::isForegroundProcess(); }));
    // Both views are made active first, so that the later call with 0 is a real change for p while
    // the other stays active.
    patcherview_activate(view(p), 1);
    patcherview_activate(view(other), 1);
    t_object* mine = slideout(view(p));
    t_object* theirs = slideout(view(other));
    // No queue pass follows, so the slide-out must be closed and freed within this call.
    patcherview_activate(view(p), 0);
    EXPECT_EQ(patcherbrowser_visiblefortarget(view(p)), nullptr) << "closed at once";
    EXPECT_FALSE(object_valid(mine));
    EXPECT_EQ(patcherbrowser_visiblefortarget(view(other)), theirs);
    patcherview_activate(view(p), 1);
    EXPECT_EQ(patcherbrowser_visiblefortarget(view(other)), theirs) << "activating a window closes nothing";
    // Without a slide-out, deactivating and a drag do nothing.
    patcherview_activate(view(p), 0);
    // The first view has no slide-out left, so the message must cope with that and leave the other
    // view's alone.
    object_method(view(p), sym("dragactive"), (void*)1);
    EXPECT_EQ(patcherbrowser_visiblefortarget(view(other)), theirs);
}

TEST_F(SlideOuts, APaletteOpenedForACommandClearsItsTickAndFreesItsPatcherWhenHidden) {
    KEL_NEEDS_DISPLAY("SlideOuts.APaletteOpenedForACommandClearsItsTickAndFreesItsPatcherWhenHidden");
    start();
    // The command exists with its tick on; only the first palette is given it.
    t_symbol* cmd = sym("kelpalettetest");
    ASSERT_NE(jcommand_new(cmd, sym("Palette Test"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              nullptr);
    // The order matters because both cases share one command: the first expects a hide time of 0,
    // which would no longer hold once the second had recorded one.
    struct Case {
        bool given;
        const char* name;
    } cases[] = {{false, "opened from its box"}, {true, "opened for the command"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_jpatcher* owner = patcher("100, 100, 400, 300", true);
        palettepopup_initclass();
        t_object* pal = (t_object*)object_new(sym("box"), sym("palettepopup"));
        ASSERT_NE(pal, nullptr);
        // Ticked again for each case, so that a state of 1 means untouched and 0 means cleared by
        // hiding the palette.
        jmenu_command_setstate(cmd, 1);
        if (c.given) palettepopup_setcommand(pal, cmd);
        object_method(pal, sym("dblclick"), view(owner));
        ASSERT_TRUE(xdisplay::pump_until([&] {
            t_object* v = palettepopup_getview(pal);
            return v && object_attr_getlong(v, sym("visible"));
        }));
        t_object* pv = palettepopup_getview(pal);
        t_jpatcher* shown = patcherview_get_patcher(pv);
        ASSERT_NE(shown, nullptr);
        // Taken before the palette is hidden, so a time noted while hiding cannot be smaller.
        double before = systimer_gettime();
        object_attr_setlong(pv, sym("visible"), 0);
        // Starts at a value that neither case expects, so a state that was never written fails the
        // check.
        t_atom_long state = -1;
        EXPECT_EQ(jmenu_command_getstate(cmd, &state), KEL_ERR_NONE);
        EXPECT_EQ(state, c.given ? 0 : 1) << "only the command's own palette takes its tick off";
        if (c.given) EXPECT_GE(popchecker_hidetime(cmd), before) << "the dismissal is noted";
        else EXPECT_EQ(popchecker_hidetime(cmd), 0) << "nothing was dismissed for the command";
        EXPECT_TRUE(object_valid((t_object*)shown)) << "freed later, not inside the notification";
        // Frees that were put off get their chance here. Afterwards the command's palette has
        // neither view nor patcher, while the one opened from its box still has both.
        queue();
        xdisplay::pump(100);
        EXPECT_EQ(palettepopup_getview(pal) == nullptr, c.given);
        EXPECT_EQ(!object_valid((t_object*)shown), c.given);
        // The palette is in neither of the fixture's lists, so it is freed here; the owner patcher
        // is left to TearDown.
        object_free(pal);
    }
}
