// Guided tours: the tour guide that reads a ".keltour" file and steps through its stops
// in a tour window, the layer that dims the window except its masks, and the box
// classes a stop's patcher is made of (tourmask, tourbutton, tourpatcher, tourlistener).
#pragma once

#include "kernel/kel.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

// Registers "tourguide", "tourholder" and the four tour boxes, and the application's
// "showtour", "startuptour" and "forcestartuptour".
KEL_API void tourguide_initclass(void);
// The application's tour messages and the tours' command filter, which need no tour class.
KEL_API void tourguide_installappmethods(void);
// A new guide for the named tour file (no stops when it cannot be found or read).
KEL_API t_object* tourguide_new(t_symbol* name);
// "showtour": a guide for the tour, started with "bang".
KEL_API void* kel_showtour(t_object* x, t_symbol* name);
// "startuptour" (shown while the preference is on) and "forcestartuptour" (always).
KEL_API void* kel_startuptour(t_object* x, t_symbol* s, long ac, t_atom* av);
// The running guide (the last one made that is not freed), or null.
KEL_API t_object* tourguide_current(void);
// The start-up step: sends "startuptour" to the application later when the preference is on.
KEL_API void tourguide_startup(void);

KEL_END_C

#ifdef __cplusplus
#include <vector>

// What the tests and the layer read of a guide.
struct TourGuideInfo {
    long stopcount = 0, current = -1, direction = 0, width = 0, height = 0;
    char locked = 0;
    t_symbol* title = nullptr;
    double overlay[4] = {0, 0, 0, 0}, bg[4] = {0, 0, 0, 0};
    t_object* window = nullptr;       // the tour window's patcher
    t_object* tourview = nullptr;
    t_object* layerview = nullptr;
    t_object* stoppatcher = nullptr;
    std::vector<t_rect> masks;
    std::vector<t_symbol*> allowed, maskcommands;
    long listeners = 0;
};
bool tourguide_info(t_object* guide, TourGuideInfo* out);
// Runs an action by name now (what a tour button's deferred call runs).
void tourguide_action(t_object* guide, t_symbol* action);
// The guide's answer to a command while its window is active: handled and the answer.
long tourguide_commandenable(t_object* guide, t_symbol* command, long* handled);
#endif
