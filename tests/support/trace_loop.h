// A stand-in for the application's run object "kelapplication" while a test drives the
// message debugger: each nested "run" takes the actions posted for it, in order, until
// one of them lets the loop go ("quit"). A loop left with no action ends by itself and
// counts as stuck, so a test fails instead of hanging.
#ifndef KEL_TEST_TRACE_LOOP_H
#define KEL_TEST_TRACE_LOOP_H

#include <functional>

namespace keltest {
class TraceLoop {
public:
    TraceLoop();   // binds itself as "kelapplication"
    ~TraceLoop();  // gives the name back
    void post(std::function<void()> action);
    int runs() const;     // nested loops entered
    int stuck() const;    // loops that ran out of actions
    int pending() const;  // actions not taken
};
} // namespace keltest

#endif
