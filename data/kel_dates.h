// Dates in the user's calendar and locale.
#ifndef KEL_DATA_DATES_H
#define KEL_DATA_DATES_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// A date and time of day in the user's calendar (month 1-12, day 1-31); the scheduler's
// wall clock fills it.
typedef struct _datetime {
    int32_t year, month, day, hour, minute, second, millisecond;
} t_datetime;

enum { SYSDATEFORMAT_RELATIVE = 0x10 };   // today's and yesterday's dates as words

// The first day of the user's week: 1 Sunday, 2 Monday ... 7 Saturday.
KEL_API long sysdateformat_getfirstweekday(void);
// Formats the record (month 1-12, day 1-31) in the user's locale, medium date and
// short time, as UTF-8; with SYSDATEFORMAT_RELATIVE "Today " or "Yesterday " and
// the time. Cut at a character boundary when out is too small. 0, or -1 for an
// impossible date or no buffer.
KEL_API t_kel_err sysdateformat_formatdatetime(const t_datetime* date, long flags, void* reserved, char* out, long size);
// Reads a date written in a strftime form (such as "%Y-%m-%d %H:%M"); fields the form
// lacks are 0 (the day 1). -1 when the text does not follow the form, or has more.
KEL_API t_kel_err sysdateformat_strftimetodatetime(const char* text, const char* format, t_datetime* out);

// The same for a named locale ("" the user's) and a given today (null: the real one).
KEL_API long kel_dateformat_firstweekday_l(const char* localename);
KEL_API t_kel_err kel_dateformat_format_l(const t_datetime* date, long flags, const char* localename,
                                          const t_datetime* today, char* out, long size);

KEL_END_C

#endif
