// Dates and the 1904 epoch under several time zones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "sched/kel_systime.h"

namespace {
// Switches the whole process to another time zone for as long as the object lives, then restores
// the earlier setting.
struct Zone {
    std::string saved;
    bool had = false;
    explicit Zone(const char* tz) {
        // Copied because setenv may invalidate the pointer from getenv. had tells an unset TZ from
        // an empty one.
        if (const char* s = std::getenv("TZ")) { saved = s; had = true; }
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; changing the environment alone need not reach its
        // time functions.
        tzset();
    }
    ~Zone() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};
} // namespace

TEST(Systime, OffsetBehindUtcTable) {
    struct Case { const char* tz; int32_t behind; };
    // Positive means west of UTC, as in the TZ text: EST5 gives 5 * 3600 = 18000. The last zone is
    // 11 hours ahead in its summer, hence -39600.
    for (Case k : {Case{"UTC0", 0}, Case{"EST5", 18000}, Case{"CET-1", -3600}, Case{"EST5EDT,M3.2.0,M11.1.0", 18000},
                   Case{"AEST-10AEDT,M10.1.0,M4.1.0/3", -39600}}) {
        Zone z(k.tz);
        // The fixed date is the last day of 2011: summer time in the south.
        EXPECT_EQ(systime_seconds_behind_utc(), k.behind) << k.tz;
    }
}

TEST(Systime, EpochConversions) {
    Zone z("UTC0");
    t_datetime d{1970, 1, 1, 0, 0, 0, 0};
    // From the start of 1904 to 1970 there are 66 years with 17 leap days: 24107 * 86400 =
    // 2082844800.
    EXPECT_EQ(systime_datetoseconds(&d), 2082844800u);
    t_datetime back{};
    systime_secondstodate(2082844800u, &back);
    EXPECT_EQ(back.year, 1970);
    EXPECT_EQ(back.month, 1);
    EXPECT_EQ(back.day, 1);
    EXPECT_EQ(back.hour, 0);
    t_datetime ms999{2020, 6, 15, 12, 30, 45, 999};
    t_datetime ms0{2020, 6, 15, 12, 30, 45, 0};
    // Milliseconds are dropped, not rounded: 999 does not carry into the next second.
    EXPECT_EQ(systime_datetoseconds(&ms999), systime_datetoseconds(&ms0));
}

TEST(Systime, RoundTripsKeepTheDateInEverySeason) {
    // Local wall time both ways, so summer dates come back unchanged.
    for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0"}) {
        Zone z(tz);
        for (t_datetime d : {t_datetime{2023, 1, 10, 8, 0, 0, 0}, t_datetime{2023, 7, 10, 8, 0, 0, 0}}) {
            t_datetime back{};
            systime_secondstodate(systime_datetoseconds(&d), &back);
            EXPECT_EQ(back.month, d.month) << tz;
            EXPECT_EQ(back.day, d.day) << tz;
            EXPECT_EQ(back.hour, d.hour) << tz;
        }
    }
}

TEST(Systime, NowAgreesWithTheDateAndCountersAdvance) {
    Zone z("EST5");
    t_datetime now{};
    systime_datetime(&now);
    uint64_t secs = systime_seconds();
    // The two readings may fall on either side of a change of second.
    EXPECT_LE(std::llabs(int64_t(systime_datetoseconds(&now)) - int64_t(secs)), 1);
    int64_t ms = systime_datetime_milliseconds();
    // The milliseconds count from 1970 in UTC, the seconds from 1904 in local time, so the epochs'
    // distance is added and EST5's 18000 s taken off.
    EXPECT_NEAR(double(ms / 1000 + 2082844800 - 18000), double(secs), 1.0);
    uint32_t m0 = systime_ms();
    long t0 = systime_ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_GE(systime_ms() - m0, 60u);
    EXPECT_GE(systime_ticks() - t0, 3);
}
