// Points where the built-in objects call into the layers built on them: the console and
// the windows. Each layer fills its own fields during start-up; a null field does nothing
// (no console to show, no bubble, no tab).
#ifndef KEL_OBJECTS_HOOKS_H
#define KEL_OBJECTS_HOOKS_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _popuphandle t_popuphandle;

typedef struct _objects_hooks {
    // The console (console/): its side bar filtered to the object's rows; its own window.
    void (*console_showoutput)(t_object* x);
    void (*console_show)(void);
    // Bubbles beside a box (ui/): a handle, its text shown next to the box in a view, the
    // handle and its bubble freed.
    t_popuphandle* (*popup_new)(void);
    void (*popup_show)(t_popuphandle* h, t_object* box, t_object* view, const char* text);
    void (*popup_free)(t_popuphandle* h);
    // Brings forward the window's tab that shows the view (ui/); -1 when no tab does.
    long (*showtab)(t_object* view);
} t_objects_hooks;

// The one table; fields are filled during start-up.
KEL_API t_objects_hooks* objects_hooks(void);

KEL_END_C

#endif
