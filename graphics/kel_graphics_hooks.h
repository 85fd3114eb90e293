// Points where the drawing layer calls into layers built after it. Each hook has a
// harmless default (null: the call is left out); the owning layer fills it once, before
// the call can happen.
#ifndef KEL_GRAPHICS_HOOKS_H
#define KEL_GRAPHICS_HOOKS_H

#include "graphics/jgraphics.h"

KEL_BEGIN_C

typedef struct _graphics_hooks {
    // The scripted drawing's owner, when it is a box: it is drawn again.
    void (*box_redraw)(t_object* box);
    // The owner's fill attribute of that name made the drawing source over r: the pattern
    // of a gradient (the caller destroys it), or null once a colour is set.
    t_jpattern* (*attr_setfill)(t_object* owner, t_jgraphics* g, t_symbol* name, t_rect* r);
} t_graphics_hooks;

// The one table; fields may be replaced during start-up.
KEL_API t_graphics_hooks* graphics_hooks(void);

KEL_END_C

#endif
