// The colour panel's single owner: one client at a time uses Kel's colour panel; with no
// client, a colour picked there recolours the front patcher's selection. A proxy turns the
// panel's notifications into calls of a C callback. Main thread only.
#ifndef KEL_GRAPHICS_COLORPANEL_H
#define KEL_GRAPHICS_COLORPANEL_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _colorproxy t_colorproxy;
// phase 1 first change, 2 a further change, 3 the change ended, 4 detached; the colour is
// null for 3 and 4.
typedef void (*t_colorproxy_callback)(t_object* arg, long phase, t_jrgba* color);

// Registers "colorpanel", "colorproxy" and the "colorselector" box, and makes the panel.
KEL_API void colorpanel_initclass(void);
KEL_API t_object* colorpanel_get(void);
KEL_API void colorpanel_enable(t_object* client, const t_jrgba* color, long show);
// The argument is the patcher view's component (a PatcherComponent).
KEL_API void colorpanel_notify_selection_changed(void* patchercomponent);
KEL_API void colorpanel_startmousetracktimer(t_object* panel);

KEL_API t_colorproxy* colorproxy_new(t_colorproxy_callback callback, t_object* arg);
KEL_API void colorproxy_enable(t_colorproxy* x, const t_jrgba* color, long show);
KEL_API void colorproxy_setcolor(t_colorproxy* x, const t_jrgba* color);

KEL_END_C

// For tests: where the mouse-track timer's ticks and the pointer's button come from
// (null: the toolkit's timer and button state again).
struct t_colorpanel_testing {
    void (*start)(long ms);        // the timer starts (or restarts) at this period
    void (*stop)();                // the timer stops
    bool (*leftbuttondown)();
};
void colorpanel_testing_set(const t_colorpanel_testing* t);
void colorpanel_testing_tick();    // one tick of the mouse-track timer

#endif
