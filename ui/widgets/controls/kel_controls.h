// Two small box classes: "closebutton", a round close button whose clicks reach the box's
// clients as "mousedown", and "playcircle", a play indicator whose progress runs from 0 to
// 1 over fifteen seconds (150 ticks of 100 ms) while it plays.
#pragma once

#include "patcher/jpatcher.h"
#include "sched/kel_sched.h"

#include <memory>
#include <vector>

namespace juce { class Component; }

struct t_closebutton {
    t_jbox box;
    juce::Component* component;   // the button made for the last view
    std::vector<std::unique_ptr<juce::Component>>* made;   // every button made; views only show them
};

struct t_playcircle {
    t_jbox box;
    juce::Component* component;
    t_object* view;      // the view attached to while visible
    t_clock* clock;      // runs on the scheduler thread, touches only progress and the queue
    t_qelem* qelem;
    double progress;     // 0 to 1
    long state;          // 1 playing, 0 stopped: what the indicator is told
};

KEL_API void closebutton_initclass(void);
KEL_API void playcircle_initclass(void);
KEL_API void* closebutton_new(t_symbol* name, long argc, t_atom* argv);
KEL_API void* playcircle_new(t_symbol* name, long argc, t_atom* argv);
KEL_API void* closebutton_newpatcherview(t_closebutton* x, t_object* view);
KEL_API void closebutton_click(t_closebutton* x);
KEL_API void* playcircle_patcherview_vis(t_playcircle* x, t_object* view);
KEL_API void* playcircle_patcherview_invis(t_playcircle* x, t_object* view);
KEL_API void playcircle_int(t_playcircle* x, long n);
KEL_API void playcircle_start(t_playcircle* x);
KEL_API void playcircle_stop(t_playcircle* x);
KEL_API void playcircle_tick(t_playcircle* x);
KEL_API void playcircle_qfn(t_playcircle* x);
