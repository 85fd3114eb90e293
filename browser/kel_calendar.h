// The calendar of dated events: what a person opened or finished, day by day.
#ifndef KEL_CALENDAR_H
#define KEL_CALENDAR_H

#include "kernel/kel.h"
#include "sched/kel_systime.h"

#ifdef __cplusplus
#include <string>
#endif

KEL_BEGIN_C

typedef struct _calendar t_calendar;

#ifdef __cplusplus
// One event, owned by its day's list.
struct t_calendarevent {
    int64_t time = 0;  // seconds of the system clock when it was added
    std::string pathname;
    std::string name;
    t_symbol* type = nullptr;
    t_symbol* kind = nullptr;
    t_symbol* kindname = nullptr;  // the file kind that picks its icon
};
#else
typedef struct t_calendarevent t_calendarevent;
#endif

KEL_API void calendar_init(void);
KEL_API long calendar_addevent(const char* pathname, const char* name, t_symbol* type, t_symbol* kind);
KEL_API long calendar_search(const char* filename, t_symbol* type, long flags, t_datetime* date, t_symbol** kind);
KEL_API long calendar_todayisspecial(void);
// The one shared calendar, or null before calendar_init.
KEL_API t_calendar* calendar_get(void);

// The toolbar button and the pop-up window over a patcher view.
KEL_API long calendarwindow_show(t_object* view);
KEL_API long calendarwindow_isshowing(t_object* view);
KEL_API void calendarwindow_initclass(void);
KEL_API void calendarstream_initclass(void);
KEL_API void toolbarcalendar_initclass(void);

KEL_END_C

#ifdef __cplusplus
#include <vector>
namespace kel::calendar {
// The day key of a moment of the system clock: "2026-03-05".
std::string day_key(uint64_t seconds);
// The moments whose days make up a range ("today" … "morethan30days"), newest first.
std::vector<uint64_t> calendar_rangetodatetimes(t_symbol* range, uint64_t now);
// Now, or the moment a test set (0 gives the clock back).
uint64_t now();
void set_now_for_tests(uint64_t seconds);
// Empties the shared calendar and reads "kelcalendar.json" again, as the next start does.
void reload_for_tests();
long num_in_range(t_calendar* c, t_symbol* range);
t_calendarevent* nth_in_range(t_calendar* c, t_symbol* range, long n);
// The state of a day: 0 no events, 1 events, 2 a completed lesson among them.
long day_state(t_calendar* c, long year, long month, long day);
// A day's events in list order.
std::vector<t_calendarevent*> day_events(t_calendar* c, long year, long month, long day);
} // namespace kel::calendar
#endif

#endif
