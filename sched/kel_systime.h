// Wall-clock dates and times, seconds since 1 January 1904 in local time.
#ifndef KEL_SYSTIME_H
#define KEL_SYSTIME_H

#include "data/kel_dates.h"
#include "kernel/kel_types.h"

KEL_BEGIN_C

KEL_API int32_t systime_seconds_behind_utc(void);
KEL_API uint64_t systime_seconds(void);
KEL_API void systime_secondstodate(uint64_t seconds, t_datetime* d);
KEL_API uint64_t systime_datetoseconds(const t_datetime* d);
KEL_API void systime_datetime(t_datetime* d);
KEL_API int64_t systime_datetime_milliseconds(void);
KEL_API uint32_t systime_ms(void);
KEL_API long systime_ticks(void);

KEL_END_C

#endif
