// Date formatting from the C library's locale data.
#include "data/kel_dates.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <ctime>
#include <string>

#include "data/kel_charset.h"
#include "kernel/kel.h"

namespace {

// A locale for the name, falling back to "C"; freed by the holder.
struct Locale {
    locale_t loc = (locale_t)0;
    explicit Locale(const char* name) {
        // A null name is treated like "", which selects the locale set in the environment. LC_TIME
        // supplies the names and patterns, LC_CTYPE the character set they are written in.
        loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name ? name : "", (locale_t)0);
        if (!loc) loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", (locale_t)0);
    }
    ~Locale() {
        if (loc) freelocale(loc);
    }
    // A copy would free the same locale twice.
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;
};

// 0 Sunday ... 6 Saturday.
int weekday(int y, int m, int d) {
    // The table holds month offsets. January and February count with the previous year, so a leap
    // day only shifts dates after it. For 1 March 2024: 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and
    // 2518 % 7 = 5, Friday. The month must be 1 to 12, as it indexes the table.
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// The table allows 29 February and the next test rejects it outside leap years: 2000 passes, 1900
// does not. The month is checked before it is used as an index. Second 60 is accepted for leap
// seconds.
bool valid(const t_datetime* d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d->month < 1 || d->month > 12 || d->day < 1 || d->day > days[d->month - 1]) return false;
    if (d->month == 2 && d->day == 29 && !(d->year % 4 == 0 && (d->year % 100 != 0 || d->year % 400 == 0))) return false;
    return d->year >= 1 && d->year <= 9999 && d->hour >= 0 && d->hour <= 23 && d->minute >= 0 && d->minute <= 59 &&
           d->second >= 0 && d->second <= 60;
}

// The medium date: abbreviated month name, day and year in the order of the locale's numeric date.
std::string medium_date_pattern(const char* dfmt) {
    // Records where day, month and year first appear and compares the positions. "%d.%m.%Y" gives
    // 0, 3 and 6, so the day leads: "%-d %b %Y". "%Y-%m-%d" puts the year first, and "%m/%d/%Y"
    // falls through to the last pattern.
    std::string f = dfmt ? dfmt : "";
    size_t dd = std::string::npos, mm = std::string::npos, yy = std::string::npos;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        if (f[i] != '%') continue;
        char c = f[i + 1];
        if (c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0') {   // modifiers
            if (i + 2 >= f.size()) break;
            c = f[i + 2];
        }
        // %D and %F each stand for a whole date, so they set all three positions, with i, i + 1
        // and i + 2 serving only to rank them.
        if ((c == 'd' || c == 'e') && dd == std::string::npos) dd = i;
        else if ((c == 'm' || c == 'b' || c == 'B' || c == 'h') && mm == std::string::npos) mm = i;
        else if ((c == 'y' || c == 'Y' || c == 'C') && yy == std::string::npos) yy = i;
        else if (c == 'D') mm = i, dd = i + 1, yy = i + 2;
        else if (c == 'F') yy = i, mm = i + 1, dd = i + 2;
        ++i;
    }
    if (yy != std::string::npos && mm != std::string::npos && yy < mm) return "%Y %b %-d";
    if (dd != std::string::npos && mm != std::string::npos && dd < mm) return "%-d %b %Y";
    return "%b %-d, %Y";
}

std::string short_time_pattern(const char* tfmt, const char* ampm) {
    std::string f = tfmt ? tfmt : "";
    // The 12-hour form also needs a non-empty AM string; without one, morning and afternoon would
    // look alike, so the 24-hour form is used.
    bool twelve = f.find("%r") != std::string::npos || f.find("%I") != std::string::npos ||
                  f.find("%l") != std::string::npos || f.find("%p") != std::string::npos;
    if (twelve && ampm && *ampm) return "%-I:%M %p";
    return "%H:%M";
}

std::string format(const char* pattern, const struct tm& t, locale_t loc) {
    char buf[256];
    // strftime_l returns 0 when the result does not fit, which gives an empty string here.
    size_t n = strftime_l(buf, sizeof buf, pattern, &t, loc);
    return std::string(buf, n);
}

void copy_out(const std::string& s, char* out, long size) {
    size_t n = s.size();
    // Size must be at least 1. When cutting, s[n] is the first byte dropped; if it continues a
    // UTF-8 character, the cut moves back to that character's start. A two-byte letter with size 2
    // therefore leaves an empty string.
    if (n > size_t(size - 1)) {
        n = size_t(size - 1);
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;   // no half characters
    }
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

void local_today(t_datetime* d) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    *d = t_datetime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
}

void day_before(const t_datetime& d, t_datetime* out) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    *out = d;
    // 1 March 2024 becomes day 0, then month 2 with 28 days, raised to 29 by the leap test. 1
    // January wraps to 31 December of the year before. The time of day is kept.
    if (--out->day >= 1) return;
    if (--out->month < 1) {
        out->month = 12;
        --out->year;
    }
    out->day = days[out->month - 1];
    if (out->month == 2 && (out->year % 4 == 0 && (out->year % 100 != 0 || out->year % 400 == 0))) out->day = 29;
}

bool same_day(const t_datetime& a, const t_datetime& b) { return a.year == b.year && a.month == b.month && a.day == b.day; }

} // namespace

KEL_API long kel_dateformat_firstweekday_l(const char* localename) {
    Locale l(localename);
    if (!l.loc) return 1;
    // The locale gives a reference date and the first day counted from that date's weekday.
    int first = static_cast<unsigned char>(nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, l.loc)[0]);
    union { const char* p; unsigned int w; } ref;
    // glibc returns this item as a number stored in the pointer itself, so it is read through the
    // union and never dereferenced.
    ref.p = nl_langinfo_l(_NL_TIME_WEEK_1STDAY, l.loc);
    unsigned int ymd = ref.w;
    int y = int(ymd / 10000), m = int(ymd / 100 % 100), d = int(ymd % 100);
    int base = (m >= 1 && m <= 12 && d >= 1 && d <= 31) ? weekday(y, m, d) : 0;
    if (first < 1 || first > 7) first = 1;
    // The result runs from 1 for Sunday to 7 for Saturday. Reference date 19971130 is a Sunday,
    // base 0, so first = 2 gives (0 + 2 - 1) % 7 + 1 = 2, Monday.
    return long((base + first - 1) % 7 + 1);
}

KEL_API long sysdateformat_getfirstweekday(void) { return kel_dateformat_firstweekday_l(""); }

KEL_API t_kel_err kel_dateformat_format_l(const t_datetime* date, long flags, const char* localename,
                                          const t_datetime* today, char* out, long size) {
    if (!out || size <= 0) return KEL_ERR_GENERIC;
    // Set before the other checks, so a failure after this point leaves an empty string.
    out[0] = 0;
    if (!date || !valid(date)) return KEL_ERR_GENERIC;
    Locale l(localename);
    if (!l.loc) return KEL_ERR_GENERIC;
    struct tm t{};
    t.tm_year = date->year - 1900;
    t.tm_mon = date->month - 1;
    t.tm_mday = date->day;
    t.tm_hour = date->hour;
    t.tm_min = date->minute;
    t.tm_sec = date->second;
    t.tm_wday = weekday(date->year, date->month, date->day);
    t.tm_isdst = -1;
    std::string time_part = format(short_time_pattern(nl_langinfo_l(T_FMT, l.loc), nl_langinfo_l(AM_STR, l.loc)).c_str(), t, l.loc);
    std::string text;
    // A caller can pass today to fix the reference day; null takes the local clock. Dates other
    // than that day and the one before leave text empty and get the full date below.
    if (flags & SYSDATEFORMAT_RELATIVE) {
        t_datetime now, yesterday;
        if (today) now = *today;
        else local_today(&now);
        day_before(now, &yesterday);
        if (same_day(*date, now)) text = "Today " + time_part;
        else if (same_day(*date, yesterday)) text = "Yesterday " + time_part;
    }
    // In the "C" locale, 5 March 2024 at 14:07 becomes "Mar 5, 2024 14:07".
    if (text.empty()) text = format(medium_date_pattern(nl_langinfo_l(D_FMT, l.loc)).c_str(), t, l.loc) + " " + time_part;
    // Month names come in the locale's character set; callers want UTF-8.
    const char* codeset = nl_langinfo_l(CODESET, l.loc);
    // ANSI_X3.4-1968 is glibc's name for ASCII, which is already valid UTF-8. If conversion fails,
    // the text stays in the locale's own bytes. This has to precede copy_out, which cuts by UTF-8
    // rules.
    if (codeset && strcasecmp(codeset, "UTF-8") && strcasecmp(codeset, "ANSI_X3.4-1968")) {
        char* conv = nullptr;
        long n = 0;
        if (charset_convert(gensym(codeset), text.data(), long(text.size()), gensym("utf-8"), &conv, &n) == 0) {
            text.assign(conv, size_t(n));
            sysmem_freeptr(conv);
        }
    }
    copy_out(text, out, size);
    return KEL_ERR_NONE;
}

KEL_API t_kel_err sysdateformat_formatdatetime(const t_datetime* date, long flags, void* reserved, char* out, long size) {
    return kel_dateformat_format_l(date, flags, "", nullptr, out, size);
}

KEL_API t_kel_err sysdateformat_strftimetodatetime(const char* text, const char* format, t_datetime* out) {
    if (!text || !format || !out) return KEL_ERR_NULLPTR;
    std::tm t{};
    // Fields the format does not name keep these defaults: "14:30" read with "%H:%M" gives 1
    // January 1900, 14:30:00.
    t.tm_mday = 1;
    // Read in the "C" locale: formats of this kind name fields, not the user's words.
    locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    // uselocale affects only the calling thread. The previous locale must be back in place before
    // c is freed, as a locale in use must not be released.
    locale_t old = c ? uselocale(c) : (locale_t)0;
    const char* end = strptime(text, format, &t);
    if (c) {
        uselocale(old);
        freelocale(c);
    }
    if (!end) return KEL_ERR_GENERIC;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return KEL_ERR_GENERIC;   // text the format does not account for
    // Reached only after a full match, so out is left untouched on failure.
    out->year = t.tm_year + 1900;
    out->month = t.tm_mon + 1;
    out->day = t.tm_mday;
    out->hour = t.tm_hour;
    out->minute = t.tm_min;
    out->second = t.tm_sec;
    out->millisecond = 0;
    return KEL_ERR_NONE;
}
