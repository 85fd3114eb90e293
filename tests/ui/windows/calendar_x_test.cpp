// The calendar as a person uses it in kel's own run: the bottom toolbar's calendar button
// opens the calendar beside the canvas's right edge; a click on "Stream View" lists the
// events under their dates (a double-clicked row opens its file), a click elsewhere closes
// it, the next opening keeps the stream, and today's menu lists completed lessons first and
// opens what is chosen.
#include "tests/app/run_kel.h"
#include "tests/app/windowed_kel.h"
#include "tests/app/xdisplay.h"

#include "data/kel_dates.h"
#include "ui/widgets/controls/kel_controls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using kelapptest::slurp;
using kelapptest::wait_for;
using xdisplay::run;

namespace {

constexpr int kLeft = 60, kTop = 80, kWidth = 700;
const char* kPatcher = R"({"patcher":{"rect":[60,80,700,340],"locked":1,"toolbarvisible":1,"boxes":[
{"box":{"kelclass":"comment","text":"calendar","id":"obj-1","patching_rect":[40,40,80,22]}}],"lines":[]}})";
const char* kWorked = R"({"patcher":{"rect":[300,300,300,200],"boxes":[],"lines":[]}})";

void click(int x, int y) { run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.25", "click", "1"}); }
// Pictures to look at go beside the run's folder, and to KEL_TEST_SHOTS when it is set.
void keep(const std::string& png, const char* name) {
    kelapptest::keep_picture(png, name);
    if (const char* dir = std::getenv("KEL_TEST_SHOTS")) {
        std::error_code e;
        std::filesystem::copy_file(png, std::filesystem::path(dir) / name, std::filesystem::copy_options::overwrite_existing, e);
    }
}
// Today's key in the calendar file ("%Y-%m-%d", local time), and today's date when asked.
std::string today_key(std::tm* out) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char key[32];
    std::strftime(key, sizeof key, "%Y-%m-%d", &local);
    if (out) *out = local;
    return key;
}
bool bright(const kelapptest::Rgb& c) { return c.r > 190 && c.g > 190 && c.b > 190; }

} // namespace

TEST(CalendarX, TheToolbarButtonOpensTheCalendarItsStreamAndTodaysMenu) {
    KEL_NEEDS_DISPLAY("CalendarX.TheToolbarButtonOpensTheCalendarItsStreamAndTodaysMenu");
    kelapptest::WindowedRun kel("calendar");
    std::string worked = kel.dir + "/Worked.kelpat";
    std::ofstream(worked) << kWorked;
    // Today's events in the calendar file of the run's preferences folder.
    std::tm local{};
    std::string key = today_key(&local);
    std::filesystem::create_directories(kel.dir + "/xdg-CONFIG/kel");
    std::ofstream(kel.dir + "/xdg-CONFIG/kel/kelcalendar.json")
        << "{\"" << key << "\": [{\"timestring\": \"100\", \"pathname\": \"" << worked
        << "\", \"name\": \"Worked\", \"kind\": \"document\", \"type\": \"JSON\"}, {\"timestring\": \"200\", \"pathname\": \""
        << kel.dir << "/Intro.kellesson\", \"name\": \"Intro\", \"kind\": \"completed_lesson\", \"type\": \"lesson\"}]}";
    std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/cal.kelpat", kPatcher, kLeft, kTop);
    ASSERT_FALSE(wid.empty()) << slurp(kel.log);

    // The button sits after the zoom menu and the snippet button of the bottom toolbar.
    const int buttonX = kLeft + 116, buttonY = kTop + 340 + 17;
    const int winX = kLeft + kWidth - 240, winY = kTop + 35;
    std::string shot = kel.dir + "/open.png";
    EXPECT_EQ(kelapptest::dark_pixels(kel.dir + "/start.png", winX + 10, winY + 40, 220, 200), 0) << "no calendar at first";
    click(buttonX, buttonY);
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", shot});
        return kelapptest::dark_pixels(shot, winX + 10, winY + 40, 220, 200) > 30000;
    }, 6000)) << "the calendar opens at the canvas's right edge: " << shot;
    // The month grid: a number in every cell.
    EXPECT_GT(kelapptest::pixels_where(shot, winX + 5, winY + 120, 230, 140, bright), 150) << shot;
    keep(shot, "calendar_grid.png");

    click(winX + 180, winY + 15);
    std::string stream = kel.dir + "/stream.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", stream});
        return kelapptest::pixels_where(stream, winX + 5, winY + 120, 230, 140, bright) < 20;
    }, 6000)) << "the stream shows one heading and two rows, nothing below: " << stream;
    keep(stream, "calendar_stream.png");
    // The heading and the two rows carry text.
    EXPECT_GT(kelapptest::pixels_where(stream, winX + 25, winY + 30, 200, 72, bright), 40) << stream;
    keep(stream, "calendar_stream.png");
    // A double click on the first row, Worked, opens that document; closed again, the stream stays.
    run({"xdotool", "mousemove", std::to_string(winX + 60), std::to_string(winY + 66), "sleep", "0.25", "click", "--repeat",
         "2", "--delay", "80", "1"});
    std::string opened = kel.window("Worked", 8000);
    ASSERT_FALSE(opened.empty()) << "a double-clicked row opens its file\n" << slurp(kel.log);
    kelapptest::keys_in(opened, "ctrl+w");
    ASSERT_TRUE(wait_for([&] { return kel.find("Worked").empty(); }, 6000)) << "the document closes";

    click(kLeft + 200, kTop + 200);
    std::string closed = kel.dir + "/closed.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", closed});
        return kelapptest::dark_pixels(closed, winX + 10, winY + 40, 220, 200) < 200;
    }, 6000)) << "a click elsewhere closes it: " << closed;

    // Opened again it shows the stream; a click on "Grid View" brings the month back.
    click(buttonX, buttonY);
    std::string again = kel.dir + "/again.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", again});
        return kelapptest::dark_pixels(again, winX + 10, winY + 40, 220, 200) > 30000 &&
               kelapptest::pixels_where(again, winX + 5, winY + 120, 230, 140, bright) < 20;
    }, 6000)) << "opened again, it shows the stream: " << again;
    click(winX + 60, winY + 15);
    std::string grid = kel.dir + "/grid.png";
    EXPECT_TRUE(wait_for([&] {
        run({"import", "-window", "root", grid});
        return kelapptest::pixels_where(grid, winX + 5, winY + 120, 230, 140, bright) > 150;
    }, 6000)) << grid;

    // Today's cell, in the grid of 7 columns below the month's title row.
    long first = 0, prev = 0, days = 0;
    calendargrid_firstdayofmonth(local.tm_year + 1900, local.tm_mon + 1, &first, &prev, &days);
    if (sysdateformat_getfirstweekday() == 2 && --first < 0) first = 6;
    long cell = first + local.tm_mday - 1;
    const double side = 240.0 / 7;
    int cellX = winX + (int)((double)(cell % 7) * side + side / 2), cellY = winY + 30 + (int)((double)(1 + cell / 7) * side + side / 2);
    click(cellX, cellY);
    std::string menu = kel.dir + "/menu.png";
    run({"xdotool", "sleep", "0.6"});
    run({"import", "-window", "root", menu});
    keep(menu, "calendar_menu.png");
    // "Completed Lessons" with Intro first, then "Documents" with Worked: the second item opens it.
    run({"xdotool", "key", "--delay", "150", "Down", "Down", "Return"});
    EXPECT_FALSE(kel.window("Worked", 8000).empty()) << "the chosen document opens: " << menu << "\n" << slurp(kel.log);
}

// The button's own picture of the month marks today by what today holds: a completed
// lesson in the success colour, a lesson still to do in the lesson colour, nothing in the
// button's colour. A second click on the button closes the calendar it opened.
TEST(CalendarX, TheButtonMarksTodayByItsEventsAndASecondClickClosesTheCalendar) {
    KEL_NEEDS_DISPLAY("CalendarX.TheButtonMarksTodayByItsEventsAndASecondClickClosesTheCalendar");
    // Success is blue (0.33 0.6 0.83), the lesson colour orange (0.96 0.62 0.2).
    auto blue = [](const kelapptest::Rgb& c) { return c.b - c.r > 60 && c.b > 140; };
    auto orange = [](const kelapptest::Rgb& c) { return c.r - c.b > 90 && c.r > 170; };
    auto grey = [](const kelapptest::Rgb& c) { return c.r > 110 && std::abs(c.r - c.b) < 20 && std::abs(c.r - c.g) < 20; };
    struct Case {
        const char* kind;   // of today's one event; null: no event
        bool blue, orange;
    } cases[] = {{"completed_lesson", true, false}, {"lesson", false, true}, {nullptr, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind ? c.kind : "no event");
        kelapptest::WindowedRun kel(std::string("calendarmark-") + (c.kind ? c.kind : "none"));
        std::string key = today_key(nullptr);
        std::filesystem::create_directories(kel.dir + "/xdg-CONFIG/kel");
        std::ofstream cal(kel.dir + "/xdg-CONFIG/kel/kelcalendar.json");
        if (c.kind)
            cal << "{\"" << key << "\": [{\"timestring\": \"100\", \"pathname\": \"" << kel.dir
                << "/Intro.kellesson\", \"name\": \"Intro\", \"kind\": \"" << c.kind << "\", \"type\": \"lesson\"}]}";
        else
            cal << "{}";
        cal.close();
        std::string wid = kelapptest::open_patcher_file(kel, kel.dir + "/cal.kelpat", kPatcher, kLeft, kTop);
        ASSERT_FALSE(wid.empty()) << slurp(kel.log);
        const int buttonX = kLeft + 116, buttonY = kTop + 340 + 17;
        const int winX = kLeft + kWidth - 240, winY = kTop + 35;
        click(kLeft + 300, kTop + 200);   // the window active, so its toolbar draws in colour
        std::string shot = kel.dir + "/button.png";
        auto marks = [&](const std::function<bool(const kelapptest::Rgb&)>& f) {
            return kelapptest::pixels_where(shot, buttonX - 16, buttonY - 12, 32, 24, f);
        };
        bool settled = wait_for([&] {
            run({"import", "-window", "root", shot});
            return (marks(blue) > 0) == c.blue && (marks(orange) > 0) == c.orange &&
                   marks(grey) > 40;   // the other days of the month
        }, 6000);
        keep(shot, (std::string("calendar_button_") + (c.kind ? c.kind : "none") + ".png").c_str());
        EXPECT_TRUE(settled) << "blue " << marks(blue) << ", orange " << marks(orange) << ", grey " << marks(grey) << ": " << shot;

        click(buttonX, buttonY);
        std::string open = kel.dir + "/open.png";
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", "root", open});
            return kelapptest::dark_pixels(open, winX + 10, winY + 40, 220, 200) > 30000;
        }, 6000)) << "the button opens it: " << open;
        click(buttonX, buttonY);
        std::string closed = kel.dir + "/closed.png";
        EXPECT_TRUE(wait_for([&] {
            run({"import", "-window", "root", closed});
            return kelapptest::dark_pixels(closed, winX + 10, winY + 40, 220, 200) < 200;
        }, 6000)) << "the button again closes it: " << closed;
        keep(closed, "calendar_button_closed.png");
    }
}
