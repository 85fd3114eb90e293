// Small box classes: "closebutton", a round close button whose clicks reach the box's
// clients as "mousedown", and "playcircle", a play indicator whose progress runs from 0 to
// 1 over fifteen seconds (150 ticks of 100 ms) while it plays.
#pragma once

#include "graphics/jgraphics.h"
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
    juce::Component* component;   // the indicator made for the last view
    std::vector<std::unique_ptr<juce::Component>>* made;   // every indicator made; views only show them
    t_object* view;      // the view attached to while visible
    t_clock* clock;      // runs on the scheduler thread, touches only progress and the queue
    t_qelem* qelem;
    double progress;     // 0 to 1
    long state;          // 1 playing, 0 stopped: what the indicator is told
};

KEL_API void closebutton_initclass(void);
// "rectbar": a thin strip of named, coloured rectangles (messages fill it, notifications tell of clicks).
KEL_API void rectbar_initclass(void);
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
KEL_API void* playcircle_newpatcherview(t_playcircle* x, t_object* view);
// The indicator's clicks: "resume" (its identifier, itself) starts, "pause" stops.
KEL_API void playcircle_resume(t_playcircle* x, t_symbol* id, void* component);
KEL_API void playcircle_pause(t_playcircle* x);

// "calendargrid": one month as seven columns by six week rows under a header with the
// month, the year and two arrows; a model object gives each day a state (1 activity,
// 2 success) and the menu a click on such a day shows.
struct t_calendargrid {
    t_jbox box;
    long year, month;                     // displayed, month 1 to 12
    long todayyear, todaymonth, todayday;   // taken when made; tests may set them
    long highlight;                       // the highlighted cell, -1 for none
    double back[4], forward[4];           // the arrows' x, y, width and height as last drawn
    t_object* model;
    char firstday;                        // 2 Monday, anything else Sunday
    char redrawonrelease;
    char backenabled, forwardenabled;
    t_jrgba color, elementcolor, bgcolor;   // stored and saved; drawing uses theme colours
};

KEL_API void calendargrid_initclass(void);
KEL_API void* calendargrid_new(t_symbol* name, long argc, t_atom* argv);
KEL_API void calendargrid_free(t_calendargrid* x);
KEL_API void* calendargrid_notify(t_calendargrid* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
KEL_API void calendargrid_paint(t_calendargrid* x, t_object* view);
KEL_API void calendargrid_mousedown(t_calendargrid* x, t_object* view, t_pt pt, long modifiers);
KEL_API void calendargrid_mouseup(t_calendargrid* x, t_object* view, t_pt pt, long modifiers);
// Cell 0 to 41: its day number, the model's state for it, whether it is today and whether
// it lies in the displayed month.
KEL_API void calendargrid_getstate(t_calendargrid* x, long cell, long* day, long* daystate, long* istoday, long* inmonth);
// The weekday of the month's first (0 Sunday to 6 Saturday), the length of the month
// before it and of the month itself, by the Gregorian calendar.
KEL_API void calendargrid_firstdayofmonth(long year, long month, long* firstweekday, long* prevdays, long* days);
// The translated name of month 1 to 12, "" for any other number.
KEL_API void calendargrid_getmonthname(long month, const char** text);
KEL_API void calendargrid_paintgridlines(t_calendargrid* x, t_jgraphics* g, double w, double h);
KEL_API void calendargrid_paintmonthbackground(t_calendargrid* x, t_jgraphics* g, double w, double h);
KEL_API void calendargrid_drawmonthadvancebuttons(t_calendargrid* x, t_jgraphics* g, double w, double h, double titleheight);
