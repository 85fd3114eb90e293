// The calendar of dated events: one event per file and type a day, the relative ranges,
// the search newest or oldest first, the day states, and "kelcalendar.json" written and
// read back at the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "browser/kel_calendar.h"
#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "tests/browser/browser_fixture.h"

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// The default hour is noon, so going back by whole days of 86400 seconds stays on the intended
// date even if a clock change moves the hour by one.
uint64_t at(int y, int m, int d, int h = 12) {
    t_datetime t{y, m, d, h, 0, 0, 0};
    return systime_datetoseconds(&t);
}
constexpr uint64_t kDay = 86400;

std::string prefs_file() {
    short prefs = 0;
    // Without a preferences folder the answer is an empty string. Otherwise the folder id is
    // joined with the file name into a full system path that the C and stream calls can open.
    if (preferences_path(nullptr, 1, &prefs) != 0) return {};
    char full[4096] = {};
    path_toabsolutesystempath(prefs, "kelcalendar.json", full);
    return full;
}

class Calendar : public keltest::BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        recent_open();  // events are recorded only once the recent items are read
        calendar_init();
        // The file has to go before the reload, because the reload fills the calendar from it.
        // With the file gone and the clock fixed at 5 March 2026, each test starts with no events
        // and a known today.
        std::remove(prefs_file().c_str());
        kel::calendar::set_now_for_tests(at(2026, 3, 5));
        kel::calendar::reload_for_tests();
        cal = calendar_get();
        ASSERT_NE(cal, nullptr);
    }
    void TearDown() override {
        kel::calendar::set_now_for_tests(0);
        // The same order as in SetUp: removing the file first means the reload leaves no events of
        // this test in memory for the next one.
        std::remove(prefs_file().c_str());
        kel::calendar::reload_for_tests();
    }
    // Records an event as of a day relative to the injected today.
    void add_on(int daysago, const char* path, const char* type, const char* kind, const char* name = nullptr) {
        // calendar_addevent takes no date, so the injected clock is moved back for this one call
        // and then returned to 5 March. With daysago 40 the event lands on 24 January. A null name
        // falls back to the path.
        kel::calendar::set_now_for_tests(at(2026, 3, 5) - (uint64_t)daysago * kDay);
        ASSERT_EQ(calendar_addevent(path, name ? name : path, sym(type), sym(kind)), 0);
        kel::calendar::set_now_for_tests(at(2026, 3, 5));
    }
    long count(const char* range) { return kel::calendar::num_in_range(cal, sym(range)); }
    t_calendar* cal = nullptr;
};

TEST_F(Calendar, TheDayKeyIsYearMonthAndDayWithZeros) {
    EXPECT_EQ(kel::calendar::day_key(at(2026, 3, 5)), "2026-03-05");
    // The hours 23 and 0 sit on either side of the year's end, so a key that slipped by an hour
    // would show the wrong year here.
    EXPECT_EQ(kel::calendar::day_key(at(2026, 12, 31, 23)), "2026-12-31");
    EXPECT_EQ(kel::calendar::day_key(at(2027, 1, 1, 0)), "2027-01-01");
}

TEST_F(Calendar, OneEventPerFileAndTypeADayTheLaterOneKept) {
    add_on(0, "/tmp/a/One.kelpat", "JSON", "document", "first");
    add_on(0, "/tmp/a/One.kelpat", "JSON", "document", "second");
    ASSERT_EQ(count("today"), 1);
    EXPECT_EQ(kel::calendar::nth_in_range(cal, sym("today"), 0)->name, "second");
    // Another kind but the same type replaces it too: the kind is not compared.
    add_on(0, "/tmp/a/One.kelpat", "JSON", "project", "third");
    ASSERT_EQ(count("today"), 1);
    EXPECT_EQ(kel::calendar::nth_in_range(cal, sym("today"), 0)->kind, sym("project"));
    // Another type is another event; so is the same file on another day.
    add_on(0, "/tmp/a/One.kelpat", "TEXT", "document");
    add_on(1, "/tmp/a/One.kelpat", "JSON", "document");
    // The three JSON additions have left one event and the TEXT one makes two. The event of the
    // day before is counted only under yesterday.
    EXPECT_EQ(count("today"), 2);
    EXPECT_EQ(count("yesterday"), 1);
}

TEST_F(Calendar, RangesCountTheirDaysNewestFirst) {
    add_on(0, "/tmp/a/t.kelpat", "JSON", "document");
    add_on(7, "/tmp/a/seven.kelpat", "JSON", "document");
    add_on(10, "/tmp/a/ten.kelpat", "JSON", "document");
    add_on(13, "/tmp/a/thirteen.kelpat", "JSON", "document");
    add_on(14, "/tmp/a/fourteen.kelpat", "JSON", "document");
    add_on(29, "/tmp/a/twentynine.kelpat", "JSON", "document");
    add_on(30, "/tmp/a/thirty.kelpat", "JSON", "document");
    // The events sit 0, 7, 10, 13, 14, 29 and 30 days back. last2weeks takes 7, 10 and 13.
    // last30days begins where that ends and takes 14 and 29, so the ranges do not contain each
    // other. The event exactly 30 days back is in neither last30days nor morethan30days, and an
    // unknown range name counts 0.
    struct Case {
        const char* range;
        long n;
    } cases[] = {{"today", 1},      {"yesterday", 0},  {"7daysago", 1},       {"last2weeks", 3},
                 {"last30days", 2}, {"morethan30days", 0}, {"no such range", 0}};
    for (const Case& c : cases) EXPECT_EQ(count(c.range), c.n) << c.range;
    // An event 7 days ago counts in both ranges; last2weeks lists 7 days ago first.
    EXPECT_EQ(kel::calendar::nth_in_range(cal, sym("last2weeks"), 0)->pathname, "/tmp/a/seven.kelpat");
    EXPECT_EQ(kel::calendar::nth_in_range(cal, sym("last2weeks"), 2)->pathname, "/tmp/a/thirteen.kelpat");
    // The index is zero based, so 3 is one past the three events of the range. Out of range on
    // either side gives null.
    EXPECT_EQ(kel::calendar::nth_in_range(cal, sym("last2weeks"), 3), nullptr);
    EXPECT_EQ(kel::calendar::nth_in_range(cal, sym("today"), -1), nullptr);
    // The class's own methods answer the same.
    long n = -1;
    // The message writes its answer through the pointer. Starting n at -1 makes a method that was
    // never reached differ from a count of 0.
    object_method(cal, sym("numitemsinrange"), sym("last30days"), &n);
    EXPECT_EQ(n, 2);
}

TEST_F(Calendar, APathThatCannotBeSplitIsNotRecorded) {
    for (const char* bad : {"", "noslash"}) {
        // The call answers 0 although nothing is recorded, so its return value cannot tell a
        // skipped path from a stored one. Only the count shows it.
        EXPECT_EQ(calendar_addevent(bad, "x", sym("JSON"), sym("document")), 0) << bad;
    }
    EXPECT_EQ(count("today"), 0);
    EXPECT_EQ(calendar_addevent(nullptr, "x", sym("JSON"), sym("document")), 0);
    EXPECT_EQ(count("today"), 0);
}

TEST_F(Calendar, SearchFindsNewestFirstOrTheWantedKind) {
    add_on(5, "/tmp/l/Intro.kellesson", "lesson", "completed_lesson");
    add_on(2, "/tmp/l/Intro.kellesson", "lesson", "lesson");
    add_on(1, "/tmp/l/Other.kellesson", "lesson", "lesson");
    // Counted back from 5 March, the additions fall on 28 February (5 days), 3 March (2 days) and
    // 4 March (1 day), which are the day numbers expected here. Flag 1 turns the order to oldest
    // first, and flag 2 looks for the kind passed in.
    struct Case {
        const char* file;
        const char* type;
        long flags;
        const char* wanted;
        long found;
        const char* kind;
        int day;
    } cases[] = {
        {"Intro.kellesson", "lesson", 0, nullptr, 1, "lesson", 3},              // newest first
        {"Intro.kellesson", "lesson", 1, nullptr, 1, "completed_lesson", 28},   // oldest first
        {"Intro.kellesson", "lesson", 2, "completed_lesson", 1, "completed_lesson", 28},
        {"Other.kellesson", "lesson", 2, "completed_lesson", 1, "lesson", 4},   // the last match stays
        {"Intro.kellesson", "JSON", 0, nullptr, 0, nullptr, 0},                 // another type
        {"Missing.kellesson", "lesson", 0, nullptr, 0, nullptr, 0},
        {"l/Intro.kellesson", "lesson", 0, nullptr, 0, nullptr, 0},             // the last component only
    };
    for (const Case& c : cases) {
        t_datetime d{};
        // kind works both ways: it carries the wanted kind in and the found kind out. Rows without
        // a wanted kind pass "junk", which shows that flags 0 and 1 do not filter by it and that a
        // search without a match sets it to null.
        t_symbol* kind = c.wanted ? sym(c.wanted) : sym("junk");
        long found = calendar_search(c.file, sym(c.type), c.flags, &d, &kind);
        EXPECT_EQ(found, c.found) << c.file << " " << c.flags;
        EXPECT_EQ(kind, c.kind ? sym(c.kind) : nullptr) << c.file << " " << c.flags;
        EXPECT_EQ(d.day, c.day) << c.file << " " << c.flags;
    }
}

TEST_F(Calendar, DayStatesAndToday) {
    EXPECT_EQ(calendar_todayisspecial(), 0);
    add_on(0, "/tmp/l/Intro.kellesson", "lesson", "lesson");
    // A lesson that was only opened gives state 1, and a completed one raises the day to 2. The
    // document added in between counts among the day's three events, but the state asserted after
    // it comes with the completed lesson.
    EXPECT_EQ(calendar_todayisspecial(), 1);
    add_on(0, "/tmp/d/Doc.kelpat", "JSON", "document");
    add_on(0, "/tmp/l/Two.kellesson", "lesson", "completed_lesson");
    EXPECT_EQ(calendar_todayisspecial(), 2);
    EXPECT_EQ(kel::calendar::day_state(cal, 2026, 3, 5), 2);
    EXPECT_EQ(kel::calendar::day_state(cal, 2026, 3, 4), 0);
    EXPECT_EQ(kel::calendar::day_state(nullptr, 2026, 3, 5), 0);
    EXPECT_EQ(kel::calendar::day_events(cal, 2026, 3, 5).size(), 3u);
}

TEST_F(Calendar, TheFileIsWrittenOnEachAdditionAndReadAtTheNextStart) {
    add_on(0, "/tmp/a/One.kelpat", "JSON", "document", "One \"quoted\"");
    add_on(40, "/tmp/a/Old.kelpat", "JSON", "project", "Old");
    std::ifstream in(prefs_file());
    ASSERT_TRUE(in.good()) << prefs_file();
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Days are the keys of the file. The second one is 40 days before 5 March: 5 days of March, 28
    // of February and 7 of January lead back to the 24th.
    EXPECT_NE(s.find("\"2026-03-05\""), std::string::npos) << s;
    EXPECT_NE(s.find("\"2026-01-24\""), std::string::npos) << s;
    // Each event's keys in their order.
    size_t t = s.find("\"timestring\""), p = s.find("\"pathname\""), n = s.find("\"name\""), k = s.find("\"kind\""),
           y = s.find("\"type\"");
    ASSERT_NE(t, std::string::npos);
    EXPECT_LT(t, p);
    EXPECT_LT(p, n);
    EXPECT_LT(n, k);
    EXPECT_LT(k, y);
    // From here on the events come from the text just checked, not from memory, so these lines
    // test the reader and the unescaping of the quotes. Types and kinds can be compared by pointer
    // because gensym gives one symbol per name.
    kel::calendar::reload_for_tests();
    ASSERT_EQ(count("today"), 1);
    t_calendarevent* e = kel::calendar::nth_in_range(cal, sym("today"), 0);
    EXPECT_EQ(e->name, "One \"quoted\"");
    EXPECT_EQ(e->pathname, "/tmp/a/One.kelpat");
    EXPECT_EQ(e->type, sym("JSON"));
    EXPECT_EQ(e->kind, sym("document"));
    EXPECT_EQ((uint64_t)e->time, at(2026, 3, 5));
    EXPECT_EQ(kel::calendar::day_events(cal, 2026, 1, 24).size(), 1u);
    // Reading did not write the file again.
    std::ifstream again(prefs_file());
    std::stringstream text2;
    text2 << again.rdbuf();
    EXPECT_EQ(text2.str(), s);
}

TEST_F(Calendar, ABrokenFileGivesAnEmptyCalendar) {
    {
        // The inner block closes the stream, which flushes the text to disk before the reload
        // reads it.
        std::ofstream out(prefs_file());
        out << "{ not json";
    }
    kel::calendar::reload_for_tests();
    EXPECT_EQ(count("today"), 0);
    {
        std::ofstream out(prefs_file());
        out << "{\"2026-03-05\": [ {\"name\": \"no path\"}, 7, {\"timestring\": \"1\", \"pathname\": \"/tmp/x/y.kelpat\", "
               "\"kind\": \"document\", \"type\": \"JSON\"} ], \"2026-03-04\": 3}";
    }
    kel::calendar::reload_for_tests();
    // One bad entry does not cost the others: the object without a path, the bare 7 and the day
    // whose value is no array are skipped, and the complete entry stays. It is found under the day
    // key it was listed in, though its timestring is just 1.
    EXPECT_EQ(kel::calendar::day_events(cal, 2026, 3, 5).size(), 1u);
}

} // namespace
