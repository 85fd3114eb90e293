// The cancel key and the Options menu's Stop Scheduler and Resume in kel's own window, as a
// person uses them: ctrl+period held over a patcher stops the scheduler and says so in an
// alert, clocks set meanwhile are dropped, Options ▸ Resume starts it again, and the menu
// offers only the command that applies.
#include "run_kel.h"
#include "windowed_kel.h"
#include "xdisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using xdisplay::run;

namespace {

// A click on the message box sets a clock 200 ms off; when it fires, it sends the
// reporter a bang, and the print says on which side the message ran.
const char* kPatcher =
    "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,420,300],\"boxes\":["
    "{\"box\":{\"kelclass\":\"message\",\"text\":\"bang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,50,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"kelapptest topatcher 200 script send er bang\",\"id\":\"obj-2\","
    "\"patching_rect\":[40,100,300,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"eventreporter\",\"id\":\"obj-3\",\"varname\":\"er\","
    "\"patching_rect\":[40,160,100,22]}},"
    "{\"box\":{\"kelclass\":\"newobj\",\"text\":\"print er\",\"id\":\"obj-4\",\"patching_rect\":[40,220,100,22]}}],"
    "\"lines\":[{\"patchline\":{\"source\":[\"obj-1\",0],\"destination\":[\"obj-2\",0]}},"
    "{\"patchline\":{\"source\":[\"obj-3\",0],\"destination\":[\"obj-4\",0]}}]}}";

bool enabled(const std::vector<std::pair<std::string, bool>>& items, const std::string& label, bool* found) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.first == label; });
    *found = it != items.end();
    return *found && it->second;
}

TEST(SchedStopRunX, TheCancelKeyStopsTheSchedulerAndResumeStartsIt) {
    KEL_NEEDS_DISPLAY("SchedStopRunX.TheCancelKeyStopsTheSchedulerAndResumeStartsIt");
    kelapptest::WindowedRun kel("schedstop");
    std::string file = kel.dir + "/stopping.kelpat", rows = kel.dir + "/rows.txt", menus = kel.dir + "/menus.tsv",
                png = kel.dir + "/stopping.png";
    std::ofstream(file) << kPatcher;
    kel.start({file}, "KEL_TEST_CONSOLE_ROWS=" + rows + "\nKEL_TEST_MENU_ROWS=" + menus);
    std::string wid = kel.window("stopping");
    ASSERT_FALSE(wid.empty()) << kelapptest::slurp(kel.log);
    const int left = 100, top = 80;   // the canvas's corner on the screen, as the file places it
    ASSERT_TRUE(kelapptest::wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::dark_pixels(png, left + 40, top + 40, 50, 22) > 10;
    }, 8000)) << png;
    auto click_message = [&] {
        run({"xdotool", "mousemove", std::to_string(left + 60), std::to_string(top + 51), "sleep", "0.3", "click", "1"});
    };
    auto reports = [&] { return kelapptest::printed_by(rows, "er").size(); };

    // Running: the clock set at load and the one a click sets reach the reporter from the
    // scheduler.
    ASSERT_TRUE(kelapptest::wait_for([&] { return reports() == 1; }, 5000)) << kelapptest::slurp(rows);
    click_message();
    ASSERT_TRUE(kelapptest::wait_for([&] { return reports() == 2; }, 5000)) << kelapptest::slurp(rows);
    EXPECT_EQ(kelapptest::printed_by(rows, "er"), (std::vector<std::string>{"class_scheduler", "class_scheduler"}));

    // The cancel key over the patcher: the scheduler stops, and an alert says how to go on.
    run({"xdotool", "windowfocus", "--sync", wid, "keydown", "ctrl+period", "sleep", "0.6", "keyup", "ctrl+period"});
    std::string alert = kel.window("Choose Resume to restart the scheduler.", 8000);
    ASSERT_FALSE(alert.empty()) << "no alert after ctrl+period\n" << kelapptest::slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"import", "-window", "root", png});
    kelapptest::keep_shot(png, "schedstop-alert.png");
    kelapptest::keys_in(alert, "Return");
    ASSERT_TRUE(kelapptest::wait_for([&] { return kel.find("Choose Resume to restart the scheduler.").empty(); }, 5000));

    // Stopped: a clock set now is dropped, and the menu offers Resume, not Stop Scheduler.
    click_message();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(reports(), 2u) << "a clock ran while the scheduler was stopped\n" << kelapptest::slurp(rows);
    bool have_stop = false, have_resume = false;
    auto items = kelapptest::menu_items(wid, "Options", menus);
    EXPECT_FALSE(enabled(items, "Stop Scheduler", &have_stop));
    EXPECT_TRUE(enabled(items, "Resume", &have_resume)) << kelapptest::slurp(menus);
    EXPECT_TRUE(have_stop && have_resume) << kelapptest::slurp(menus);

    // Options ▸ Resume: clocks run again, and Stop Scheduler is the one offered.
    ASSERT_TRUE(kelapptest::choose_menu_item(wid, "Options", "Resume", menus)) << kelapptest::slurp(menus);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    items = kelapptest::menu_items(wid, "Options", menus);
    EXPECT_TRUE(enabled(items, "Stop Scheduler", &have_stop)) << kelapptest::slurp(menus);
    EXPECT_FALSE(enabled(items, "Resume", &have_resume));
    // The first click after a menu closed may only bring the window back: a person clicks again.
    bool ran = false;
    for (int i = 0; i < 3 && !ran; ++i) {
        click_message();
        ran = kelapptest::wait_for([&] { return reports() == 3; }, 1500);
    }
    EXPECT_TRUE(ran) << "no clock ran after Resume\n" << kelapptest::slurp(rows);
    EXPECT_EQ(reports(), 3u) << kelapptest::slurp(rows);
}

} // namespace

namespace {

// A file panel is no place to stop the scheduler: the cancel key held in it is ignored, and
// so for a moment after it closes; over the patcher afterwards it stops the scheduler again.
TEST(SchedStopRunX, TheCancelKeyInAFilePanelStopsNothing) {
    KEL_NEEDS_DISPLAY("SchedStopRunX.TheCancelKeyInAFilePanelStopsNothing");
    kelapptest::WindowedRun kel("schedstop-panel");
    std::string file = kel.dir + "/paneled.kelpat", png = kel.dir + "/paneled.png";
    std::ofstream(file) << "{\"patcher\":{\"toolbarvisible\":0,\"rect\":[100,80,420,300],\"boxes\":["
                           "{\"box\":{\"kelclass\":\"message\",\"text\":\"bang\",\"id\":\"obj-1\",\"patching_rect\":[40,40,50,22]}}],"
                           "\"lines\":[]}}";
    kel.start({file});
    std::string wid = kel.window("paneled");
    ASSERT_FALSE(wid.empty()) << kelapptest::slurp(kel.log);
    ASSERT_TRUE(kelapptest::wait_for([&] {
        run({"import", "-window", "root", png});
        return kelapptest::dark_pixels(png, 140, 120, 50, 22) > 10;
    }, 8000)) << png;
    const std::string stopped = "Choose Resume to restart the scheduler.";
    // File > Open's panel; its prompt is empty.
    std::string panel;
    ASSERT_TRUE(kelapptest::wait_for([&] {
        kelapptest::keys_in(wid, "ctrl+o");
        return !(panel = kel.window("", 3000)).empty() && panel != wid;
    }, 12000)) << kelapptest::slurp(kel.log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run({"xdotool", "windowfocus", "--sync", panel, "keydown", "ctrl+period", "sleep", "0.6", "keyup", "ctrl+period"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(kel.find(stopped).empty()) << "the cancel key in the panel stopped the scheduler";
    kelapptest::keys_in(panel, "Escape");
    ASSERT_TRUE(kelapptest::wait_for([&] { return kel.find("").empty() || kel.find("") == wid; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    run({"xdotool", "windowfocus", "--sync", wid, "keydown", "ctrl+period", "sleep", "0.6", "keyup", "ctrl+period"});
    std::string alert = kel.window(stopped, 8000);
    EXPECT_FALSE(alert.empty()) << "over the patcher the cancel key stopped nothing\n" << kelapptest::slurp(kel.log);
    if (!alert.empty()) kelapptest::keys_in(alert, "Return");
}

} // namespace
