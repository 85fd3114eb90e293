// Dates and times. Seconds since 1904 count local wall-clock time; conversions in
// both directions use the zone offset of the instant itself, so a date converted
// to seconds and back is unchanged in summer as in winter.
#include "sched/kel_systime.h"

#include <ctime>

namespace {
constexpr int64_t k1904 = 2082844800;
int64_t now_ms_utc() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}
long offset_at(time_t t) {
    struct tm lt;
    localtime_r(&t, &lt);
    return lt.tm_gmtoff;
}
} // namespace

KEL_API int32_t systime_seconds_behind_utc(void) {
    tzset();
    // Local midnight at the end of 2011: a winter date in the northern hemisphere.
    struct tm t{};
    t.tm_year = 111; t.tm_mon = 11; t.tm_mday = 31; t.tm_isdst = -1;
    time_t local = mktime(&t);
    return (int32_t)-offset_at(local);
}

KEL_API uint64_t systime_seconds(void) {
    tzset();
    time_t now = (time_t)(now_ms_utc() / 1000);
    return (uint64_t)((int64_t)now + offset_at(now) + k1904);
}

KEL_API void systime_secondstodate(uint64_t seconds, t_datetime* d) {
    if (!d) return;
    time_t wall = (time_t)((int64_t)seconds - k1904);
    struct tm t;
    gmtime_r(&wall, &t);   // the count already is local wall time
    d->year = t.tm_year + 1900; d->month = t.tm_mon + 1; d->day = t.tm_mday;
    d->hour = t.tm_hour; d->minute = t.tm_min; d->second = t.tm_sec; d->millisecond = 0;
}

KEL_API uint64_t systime_datetoseconds(const t_datetime* d) {
    if (!d) return 0;
    struct tm t{};
    t.tm_year = d->year - 1900; t.tm_mon = d->month - 1; t.tm_mday = d->day;
    t.tm_hour = d->hour; t.tm_min = d->minute; t.tm_sec = d->second;
    return (uint64_t)((int64_t)timegm(&t) + k1904);
}

KEL_API void systime_datetime(t_datetime* d) {
    if (!d) return;
    tzset();
    int64_t ms = now_ms_utc();
    time_t now = (time_t)(ms / 1000);
    struct tm t;
    localtime_r(&now, &t);
    d->year = t.tm_year + 1900; d->month = t.tm_mon + 1; d->day = t.tm_mday;
    d->hour = t.tm_hour; d->minute = t.tm_min; d->second = t.tm_sec; d->millisecond = (int32_t)(ms % 1000);
}

KEL_API int64_t systime_datetime_milliseconds(void) { return now_ms_utc(); }

KEL_API uint32_t systime_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}
KEL_API long systime_ticks(void) { return (long)(systime_ms() * 0.06); }
