/*
 * Checks how dates are written and which weekday comes first, in the C locale and in three named
 * ones. The fixture compiles the named locales if they are not there yet and sets LOCPATH to their
 * directory before the first test, then puts the variable back after the last. The tests mostly go
 * through one helper that turns a record, flags, a locale and an optional "today" into text or a
 * marked error. Passing "today" explicitly keeps the relative dates independent of the clock.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "data/kel_dates.h"
#include "kernel/kel.h"

// With LOCPATH set, the C library's newlocale keeps the split path list for good.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// Compiles the named locales once into the build tree and points the C library at them.
class Dates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* bin = std::getenv("KEL_TEST_BINARY_DIR");
        dir = std::string(bin ? bin : "/tmp") + "/test-locales";
        mkdir(dir.c_str(), 0755);
        for (const char* name : {"en_US", "de_DE", "ar_EG"}) {
            std::string target = dir + "/" + name + ".UTF-8";
            struct stat st;
            // A locale left by an earlier run or by another test program is used as it is.
            if (stat(target.c_str(), &st) == 0) continue;
            // Test programs run side by side: build aside, then move into place in one step.
            std::string tmp = target + ".tmp" + std::to_string(getpid());
            // With -T, mv treats the target as the final name. If another process got there first,
            // the move fails instead of nesting this copy inside the finished locale, and rm
            // clears the leftover.
            std::string cmd = std::string("localedef -i ") + name + " -f UTF-8 " + tmp + " >/dev/null 2>&1; mv -T " +
                              tmp + " " + target + " 2>/dev/null; rm -rf " + tmp;
            std::system(cmd.c_str());
            // The shell's exit status is not consulted; what counts is whether the target exists,
            // so losing the race to another process is still a success.
            if (stat(target.c_str(), &st) != 0) missing = true;
        }
        // The value is copied because setenv may invalidate the pointer from getenv. The separate
        // flag tells an unset variable from an empty one, so the teardown can restore either.
        const char* old = std::getenv("LOCPATH");
        saved = old ? old : "";
        had = old != nullptr;
        setenv("LOCPATH", dir.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (had) setenv("LOCPATH", saved.c_str(), 1);
        else unsetenv("LOCPATH");
    }
    void need_locales() {
        if (missing) GTEST_SKIP() << "localedef could not build the test locales";
    }
    static std::string fmt(const t_datetime& d, long flags, const char* loc, const t_datetime* today, long size = 128) {
        // The filler shows what a failed call does to the buffer: a result of "<error:>" means the
        // text was emptied. size must not exceed the 128 bytes here.
        char out[128] = "junk";
        t_kel_err err = kel_dateformat_format_l(&d, flags, loc, today, out, size);
        return err ? "<error:" + std::string(out) + ">" : std::string(out);
    }
    static inline std::string dir, saved;
    static inline bool had = false, missing = false;
};

TEST_F(Dates, FirstWeekdayOfTheLocale) {
    EXPECT_EQ(kel_dateformat_firstweekday_l("C"), 1);
    need_locales();
    // Days count from 1 for Sunday to 7 for Saturday, so Germany gives 2 and Egypt 7. An unknown
    // locale falls back to 1.
    struct Case { const char* loc; long day; } cases[] = {
        {"en_US.UTF-8", 1}, {"de_DE.UTF-8", 2}, {"ar_EG.UTF-8", 7}, {"no_SUCH.UTF-8", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(kel_dateformat_firstweekday_l(c.loc), c.day) << c.loc;
    // The user's own locale differs between machines, so only the range can be checked.
    long user = sysdateformat_getfirstweekday();
    EXPECT_GE(user, 1);
    EXPECT_LE(user, 7);
}

TEST_F(Dates, MediumDateShortTime) {
    // The 59 seconds are dropped and not rounded: the time stays 15:04.
    const t_datetime d{2026, 3, 5, 15, 4, 59, 0};
    const t_datetime morning{2026, 11, 21, 9, 30, 0, 0};
    EXPECT_EQ(fmt(d, 0, "C", nullptr), "Mar 5, 2026 15:04");
    need_locales();
    struct Case { const char* loc; t_datetime date; const char* want; } cases[] = {
        {"en_US.UTF-8", d, "Mar 5, 2026 3:04 PM"},
        {"en_US.UTF-8", morning, "Nov 21, 2026 9:30 AM"},
        {"de_DE.UTF-8", d, "5 M\xc3\xa4r 2026 15:04"},
        {"de_DE.UTF-8", morning, "21 Nov 2026 09:30"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt(c.date, 0, c.loc, nullptr), c.want) << c.loc;
    // Cut short at a character boundary: "5 M" and not half of the two-byte letter.
    EXPECT_EQ(fmt(d, 0, "de_DE.UTF-8", nullptr, 5), "5 M");
    // The size includes the terminator. A size of 5 leaves four bytes, but the umlaut would need
    // the fourth and fifth, so three are kept; a size of 1 leaves no room for text.
    EXPECT_EQ(fmt(d, 0, "de_DE.UTF-8", nullptr, 1), "");
}

TEST_F(Dates, TodayAndYesterday) {
    // The comparison is by calendar day and not by elapsed hours: 00:01 on the 30th is almost 47
    // hours before 23:00 on the 31st and is still yesterday. The last row has the same day and
    // month in another year and is written in full.
    struct Case { t_datetime today, date; const char* want; } cases[] = {
        {{2026, 12, 31, 23, 0, 0, 0}, {2026, 12, 31, 15, 4, 0, 0}, "Today 15:04"},
        {{2026, 12, 31, 23, 0, 0, 0}, {2026, 12, 30, 0, 1, 0, 0}, "Yesterday 00:01"},
        {{2027, 1, 1, 0, 5, 0, 0}, {2026, 12, 31, 23, 59, 0, 0}, "Yesterday 23:59"},   // across the year
        {{2028, 3, 1, 8, 0, 0, 0}, {2028, 2, 29, 7, 0, 0, 0}, "Yesterday 07:00"},     // a leap day
        {{2027, 3, 1, 8, 0, 0, 0}, {2027, 2, 28, 7, 0, 0, 0}, "Yesterday 07:00"},
        {{2026, 12, 31, 23, 0, 0, 0}, {2026, 12, 29, 9, 0, 0, 0}, "Dec 29, 2026 09:00"},
        {{2026, 12, 31, 23, 0, 0, 0}, {2025, 12, 31, 9, 0, 0, 0}, "Dec 31, 2025 09:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt(c.date, SYSDATEFORMAT_RELATIVE, "C", &c.today), c.want);
    // Without the flag the date is always written out.
    EXPECT_EQ(fmt(cases[0].date, 0, "C", &cases[0].today), "Dec 31, 2026 15:04");
}

TEST_F(Dates, ImpossibleRecordsAreErrors) {
    // 1900 was not a leap year, as a century must divide by 400, while 29 February 2000 below is
    // accepted. Hour 24 and minute 60 are each one past the end.
    const t_datetime bad[] = {
        {2026, 13, 1, 0, 0, 0, 0}, {2026, 0, 1, 0, 0, 0, 0}, {2026, 4, 31, 0, 0, 0, 0}, {2027, 2, 29, 0, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0, 0}, {2026, 1, 1, 24, 0, 0, 0}, {2026, 1, 1, 0, 60, 0, 0}, {2026, 1, 1, -1, 0, 0, 0},
        {-5, 1, 1, 0, 0, 0, 0},
    };
    for (const auto& d : bad) EXPECT_EQ(fmt(d, 0, "C", nullptr), "<error:>") << d.year << "-" << d.month << "-" << d.day;
    EXPECT_EQ(fmt({2000, 2, 29, 0, 0, 0, 0}, 0, "C", nullptr), "Feb 29, 2000 00:00");
    char out[8];
    EXPECT_EQ(sysdateformat_formatdatetime(nullptr, 0, nullptr, out, sizeof out), KEL_ERR_GENERIC);
    t_datetime d{2026, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(sysdateformat_formatdatetime(&d, 0, nullptr, nullptr, 8), KEL_ERR_GENERIC);
    EXPECT_EQ(sysdateformat_formatdatetime(&d, 0, nullptr, out, 0), KEL_ERR_GENERIC);
}

} // namespace
