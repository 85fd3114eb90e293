// Revealing and highlighting the object that posted a console row: the patcher that
// holds it, a view of that patcher (opened when asked), and its box tinged there.
#ifndef KEL_CONSOLE_REVEAL_H
#define KEL_CONSOLE_REVEAL_H

#include "console/kel_console.h"

KEL_BEGIN_C

// The view showing the object's patcher, or null; with open set one is made visible.
KEL_API t_object* object_reveal(t_object* obj, long open);
// Sends the view "tinge" for at most 256 objects, with data (null or parallel atoms).
KEL_API void object_tinge(t_object* view, long count, t_object** objs, t_atom* data);
KEL_API void object_show(long count, t_object** objs, void* data);
KEL_API void object_show_ifvisible(long count, t_object** objs, void* data);
KEL_API void object_inspect(long count, t_object** objs);
KEL_API void object_select(void* unused, t_postrow* row);
KEL_API void postrow_reveal(t_postrow* row);
KEL_API void postrow_select(t_postrow* row);
KEL_API void kelwindow_showoutput(t_object* obj);
// Filters the console controller's list to one object (one search row, object criterion).
KEL_API void kelwindowcontroller_filterbyobject(t_object* controller, t_object* obj);

KEL_END_C

#endif
