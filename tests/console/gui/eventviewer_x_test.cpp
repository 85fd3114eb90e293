// The console's event viewer in a window on a virtual display: rows painted with the
// box's colours and badges, hover reported once per position, a double click reveals
// the row's object, time stamps repaint only when shown, and the stand-in console window.
#if defined(JUCE_STANDALONE_APPLICATION)
#include "console/kel_consolewindow.h"
#include "console/kel_eventviewer.h"
#include "data/kel_pcre.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "sched/sched_seam.h"
#include "tests/app/xdisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Filled by object_show and never cleared, so the later check for exactly one poster also fails on
// any earlier show call.
std::vector<t_object*> g_shown;
}

// The show service, recorded in place of the patcher view's.
extern "C" void object_show(long count, t_object** objs, void*) {
    for (long i = 0; i < count; ++i) g_shown.push_back(objs[i]);
}

namespace {

// Null until a Toolkit has been constructed, so posters can be allocated only after that.
t_class* s_poster = nullptr;

// Keeps each hover report in order, repeats included, so a test can tell a second report for the
// same row from none at all.
struct Recording : kel::KelWindowEventViewerModel {
    using KelWindowEventViewerModel::KelWindowEventViewerModel;
    std::vector<int> overs;
    void mouseIsOverRow(int row) override {
        overs.push_back(row);
        // Passed on to the base class so that hovering still has its normal effect while it is
        // recorded.
        KelWindowEventViewerModel::mouseIsOverRow(row);
    }
};

// Declared first in each test, so it is destroyed last: JUCE stays up until the windows and
// components declared after it are gone.
struct Toolkit {
    Toolkit() {
        // No application object is wanted here; the factory is set before the GUI initialiser
        // starts JUCE.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        mess_init();
        sched_hooks_install();
        obex_init();
        kelpcre_init();
        kel_set_post_sink(nullptr);
        kel_console_install();
        kelwindow_initclass();
        kel::viewer_set_default_measure(&kel::JuceViewerMeasure::shared());
        s_poster = class_new("vx_poster", (method)object_alloc, nullptr, sizeof(t_object), nullptr, 0);
        class_register(gensym("nobox"), s_poster);
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// With a zero count and a null pointer the getter allocates the atoms, which are freed here. The
// attribute named must hold four numbers, since all four are read without looking at the count.
juce::Colour attr_colour(t_object* box, const char* name) {
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(box, gensym(name), &ac, &av);
    t_jrgba c{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    sysmem_freeptr(av);
    return kel::colourOf(c);
}

// Allows a difference of up to 3 in each of red, green and blue (100 matches 103 but not 104);
// alpha is not compared.
bool near(juce::Colour a, juce::Colour b) {
    return std::abs(a.getRed() - b.getRed()) < 4 && std::abs(a.getGreen() - b.getGreen()) < 4 &&
           std::abs(a.getBlue() - b.getBlue()) < 4;
}

TEST(EventViewerX, RowsHoverDoubleClickAndTimes) {
    KEL_NEEDS_DISPLAY("EventViewerX.RowsHoverDoubleClickAndTimes");
    Toolkit tk;
    t_object* poster = static_cast<t_object*>(object_alloc(s_poster));
    // Row 0 is plain and row 1 an error, both from the poster; row 2 has no object and gets the
    // badge. The pixel positions and the double click below rely on this order.
    console_poststring(poster, 0, 7, "35");
    console_poststring(poster, 1, 7, "something failed");
    console_poststring(nullptr, 0, 7, "badged");
    kelwindow_flush();
    // The rows can be reached by index only once the flush has listed them, and the badge must be
    // set before the viewer paints.
    kelwindow_row(2)->badge = 7;
    kelwindow_row(2)->refname = gensym("ab");
    t_kelviewerbox* box = kelviewerbox_new(nullptr);
    Recording model(kelwindow_get(), reinterpret_cast<t_object*>(box));
    juce::DocumentWindow win("KelEventViewerTest", juce::Colours::darkgrey, 0);
    win.setUsingNativeTitleBar(true);
    auto* viewer = new kel::EventViewerComponent(&model);
    // The window now owns the viewer and deletes it; false keeps the window from resizing to fit
    // it.
    win.setContentOwned(viewer, false);
    win.setBounds(100, 100, 400, 300);
    win.setVisible(true);
    // The list makes row components only once it is laid out, so wait for the last row's before
    // taking pixels.
    ASSERT_TRUE(xdisplay::pump_until([&] { return viewer->isShowing() && viewer->listbox->getComponentForRowNumber(2); }));
    xdisplay::pump(200);
    EXPECT_EQ(viewer->getNumRows(), 3);
    int L = viewer->getLineHeightForFontHeight();
    // One and a half font heights, cut to a whole number: a height of 13 gives 19.
    EXPECT_EQ(L, int(kel::JuceViewerMeasure::fontOf(model.getFont(), false).getHeight() * 1.5f));
    EXPECT_EQ(viewer->listbox->getRowHeight(0), L);

    // Painted rows: the error row in the error colours, the badge in its blue.
    juce::Image shot = viewer->createComponentSnapshot(viewer->getLocalBounds());
    // Ten pixels in from the right edge, clear of the short texts, at mid-row: with L = 20, row 1
    // is sampled at y = 30.
    EXPECT_TRUE(near(shot.getPixelAt(viewer->getWidth() - 10, L + L / 2), attr_colour(reinterpret_cast<t_object*>(box), "errorbg2")));
    EXPECT_TRUE(near(shot.getPixelAt(viewer->getWidth() - 10, L / 2), attr_colour(reinterpret_cast<t_object*>(box), "bgcolor")));
    // With L = 20 this is x = 15, y = 50, inside the badge at the left of row 2.
    EXPECT_TRUE(near(shot.getPixelAt(8 + int(0.35f * L), 2 * L + L / 2), juce::Colour(95, 173, 210)));
    // Below the rows the stripes go on.
    EXPECT_TRUE(near(shot.getPixelAt(viewer->getWidth() - 10, 3 * L + L / 2), attr_colour(reinterpret_cast<t_object*>(box), "stripe2")));
    // The badged row keeps its name beside the badge.
    std::string name, text;
    float prefix = 0;
    model.getDataForRow(2, name, prefix, text);
    EXPECT_EQ(name, "ab");

    // Hover: one report per position.
    juce::Point<int> p = viewer->localPointToGlobal(juce::Point<int>(200, L / 2));
    // xdotool moves the real pointer, so the point must be in screen coordinates.
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)});
    ASSERT_TRUE(xdisplay::pump_until([&] { return !model.overs.empty() && model.overs.back() == 0; }));
    size_t seen = model.overs.size();
    xdisplay::run({"xdotool", "mousemove", std::to_string(p.x), std::to_string(p.y)});
    // Nothing should arrive, so there is no condition to wait for; the pause gives a stray report
    // time to show up.
    xdisplay::pump(300);
    EXPECT_EQ(model.overs.size(), seen);

    // A double click reveals the row's object.
    juce::Point<int> q = viewer->localPointToGlobal(juce::Point<int>(200, L + L / 2));
    // Row 1 is clicked because it has a poster to reveal; the two clicks come 80 ms apart to count
    // as one double click.
    xdisplay::run({"xdotool", "mousemove", std::to_string(q.x), std::to_string(q.y), "click", "--repeat", "2",
                   "--delay", "80", "1"});
    ASSERT_TRUE(xdisplay::pump_until([&] { return !g_shown.empty(); }));
    EXPECT_EQ(g_shown, std::vector<t_object*>{poster});

    // Time stamps: the timer repaints only while they show.
    viewer->timerCallback();
    EXPECT_EQ(viewer->repaints, 0);
    model.showtimes = true;
    viewer->timerCallback();
    EXPECT_EQ(viewer->repaints, 1);
    model.showtimes = false;

    // Deletes the viewer while the model and box it uses still exist; the poster goes last, after
    // the rows that name it.
    win.clearContentComponent();
    object_free(reinterpret_cast<t_object*>(box));
    kelwindow_clear();
    object_free(poster);
}

TEST(EventViewerX, TheConsoleWindowShowsNewRowsAndForgetsItsControllerOnClose) {
    KEL_NEEDS_DISPLAY("EventViewerX.TheConsoleWindowShowsNewRowsAndForgetsItsControllerOnClose");
    Toolkit tk;
    // Posted before the window exists, so the window has to pick up a row already listed.
    console_poststring(nullptr, 0, 7, "first");
    kelwindow_flush();
    kel::console_window_startup();
    t_kelwindowcontroller* c = kelwindowcontroller_standalone();
    ASSERT_NE(c, nullptr);
    kel::EventViewerComponent* v = kel::console_window_component(c);
    ASSERT_NE(v, nullptr);
    juce::Component* w = kel::console_window(c);
    EXPECT_EQ(w->getName(), "Kel Console");
    ASSERT_TRUE(xdisplay::pump_until([&] { return v->isShowing(); }));
    console_poststring(nullptr, 1, 7, "second");
    kelwindow_flush();
    // Nothing is pumped after the flush, so both counts must be current as soon as it returns.
    EXPECT_EQ(v->getNumRows(), 2);
    EXPECT_EQ(v->listbox->getNumRows(), 2);
    // Selecting through the list reaches the viewer box's row operations.
    v->listbox->selectRangeOfRows(0, 1);
    // The text is allocated for the caller, who frees it.
    char* textrows = kelviewerbox_getselectedtext(kelwindowcontroller_viewerbox(c));
    ASSERT_TRUE(textrows);
    EXPECT_NE(std::string(textrows).find("second"), std::string::npos);
    sysmem_freeptr(textrows);
    // Does what a click on the close button would; c, v and w must not be used after it.
    static_cast<juce::DocumentWindow*>(w)->closeButtonPressed();
    EXPECT_EQ(kelwindowcontroller_standalone(), nullptr);
    EXPECT_EQ(kelwindowcontroller_atstartup(), 0);
    kelwindow_clear();
}

} // namespace
#endif
