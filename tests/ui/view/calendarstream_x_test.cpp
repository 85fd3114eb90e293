// The calendar stream: each event once under the first of its dates, headings only for
// dates with events, "morethan30days" never listed, and "size" changing every stream's
// rows but not the headings; a new event reaches the tree through the calendar's notice.
#include <gtest/gtest.h>

#include <cstdio>

#include "browser/kel_calendar.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "tests/ui/view/view_fixture.h"

// These repeat signatures defined elsewhere and must be kept in step with them.
KEL_API t_object* calendarstream_getdatamodel(t_object* box);
KEL_API void calendarstream_rowheights(t_object* box, int* header, int* row);
KEL_API int calendarstream_headercount(t_object* box);

using namespace viewtest;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }
// Noon keeps an event dated whole days back twelve hours away from either midnight, so it falls on
// the intended date: 7 days back is 26 February.
uint64_t today() {
    t_datetime t{2026, 3, 5, 12, 0, 0, 0};
    return systime_datetoseconds(&t);
}

// Two streams, so that a setting sent to one can be checked on the other.
const char* const kPatcher =
    "{\"patcher\":{\"rect\":[0,0,300,300],\"boxes\":[{\"box\":{\"kelclass\":\"calendarstream\",\"id\":\"s1\","
    "\"patching_rect\":[0,0,240,240]}},{\"box\":{\"kelclass\":\"calendarstream\",\"id\":\"s2\","
    "\"patching_rect\":[0,0,240,240]}}],\"lines\":[]}}";

class CalendarStream : public CanvasTest {
protected:
    // The order matters: the stored calendar is deleted first, then the clock is fixed, and only
    // then is the calendar read again, so that it starts empty and as of the test's date.
    void SetUp() override {
        CanvasTest::SetUp();
        recent_open();
        calendar_init();
        calendarstream_initclass();
        short prefs = 0;
        char full[MAX_PATH_CHARS] = {};
        if (preferences_path(nullptr, 1, &prefs) == 0 && path_toabsolutesystempath(prefs, "kelcalendar.json", full) == 0)
            std::remove(full);
        kel::calendar::set_now_for_tests(today());
        kel::calendar::reload_for_tests();
    }
    // The clock is released last, so the base class still takes the streams down under the test's
    // date.
    void TearDown() override {
        CanvasTest::TearDown();
        kel::calendar::set_now_for_tests(0);
    }
    // calendar_addevent takes no date, so the clock is moved back by daysago times 86400 seconds
    // for the call. The path is passed as the name too, which is why an item's text reads as a
    // path.
    void add(int daysago, const char* path) {
        kel::calendar::set_now_for_tests(today() - (uint64_t)daysago * 86400);
        ASSERT_EQ(calendar_addevent(path, path, sym("JSON"), sym("document")), 0);
        kel::calendar::set_now_for_tests(today());
    }
    long items(t_object* model, const char* category) {
        return (long)(intptr_t)object_method(model, sym("getnumitemsforcategory"), sym(category));
    }
};

// The event of seven days ago also lies within the last two weeks and the last 30 days, yet it
// counts only under "7daysago". The one of 45 days ago appears nowhere.
TEST_F(CalendarStream, EachEventOnceUnderItsFirstDateAndNoHeadingWithoutEvents) {
    show(kPatcher, 300, 300);
    t_object* s1 = (t_object*)box("s1");
    t_object* model = calendarstream_getdatamodel(s1);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(calendarstream_headercount(s1), 0) << "an empty calendar shows an empty tree";
    add(0, "/tmp/c/today.kelpat");
    add(7, "/tmp/c/seven.kelpat");
    add(9, "/tmp/c/nine.kelpat");
    add(45, "/tmp/c/old.kelpat");
    // The additions above moved the clock back and forth; the stream reads again as of today.
    object_notify(calendar_get(), sym("modified"), nullptr);
    struct Case {
        const char* category;
        long n;
    } cases[] = {{"today", 1},      {"yesterday", 0},  {"7daysago", 1},       {"last2weeks", 1},
                 {"last30days", 0}, {"morethan30days", 0}, {"unknown", 1}};   // an unknown category counts as the first
    for (const Case& c : cases) EXPECT_EQ(items(model, c.category), c.n) << c.category;
    const char* text = nullptr;
    t_symbol* kind = nullptr;
    // Item 0 is the sole item here; had the seven-day event been listed twice, the count above
    // would be 2.
    object_method(model, sym("getitemincategory"), sym("last2weeks"), (void*)0, &text, &kind);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "/tmp/c/nine.kelpat") << "seven days ago stays under its own heading";
    EXPECT_EQ(calendarstream_headercount(s1), 3) << "today, 7 days ago and the last two weeks";
    // Categories are counted whether or not they hold events, unlike the headings in the tree.
    EXPECT_EQ((long)(intptr_t)object_method(model, sym("getnumcategories")), 11);
    const char* heading = nullptr;
    object_method(model, sym("getcategoryheadername"), sym("last2weeks"), &heading);
    ASSERT_NE(heading, nullptr);
    EXPECT_STRNE(heading, "");
}

TEST_F(CalendarStream, SizeSetsTheRowsOfEveryStreamAndLeavesTheHeadings) {
    add(0, "/tmp/c/today.kelpat");
    show(kPatcher, 300, 300);
    int header = 0, row = 0;
    calendarstream_rowheights((t_object*)box("s2"), &header, &row);
    EXPECT_EQ(header, 24);
    EXPECT_EQ(row, 24);
    // Sent to s1 alone, while the loop expects 30 in s2 as well.
    object_method_float((t_object*)box("s1"), sym("size"), 30.0, nullptr);
    for (const char* id : {"s1", "s2"}) {
        calendarstream_rowheights((t_object*)box(id), &header, &row);
        EXPECT_EQ(header, 24) << id;
        EXPECT_EQ(row, 30) << id;
    }
    // The row height is shared by the streams, so it is put back to 24 for whatever runs next.
    object_method_float((t_object*)box("s1"), sym("size"), 24.0, nullptr);
}

} // namespace
