/*
 * Steps a private scheduler through logical time, one run per whole millisecond, then one for a
 * fractional rest: advance(2.5) from 1000 runs at 1001, 1002 and 1002.5.
 */
#include "manual_clock.h"

namespace kelsupport {

ManualClock::ManualClock() : s(scheduler_new()) {
    scheduler_is_run_by_pluginterface(s);
    scheduler_settime(s, ms);
}

ManualClock::~ManualClock() { scheduler_free(s); }

void ManualClock::advance(double by) {
    double until = ms + by;
    while (ms + 1 <= until) {
        ms += 1;
        scheduler_run(s, ms);
    }
    if (ms < until) {
        ms = until;
        scheduler_run(s, ms);
    }
}

} // namespace kelsupport
