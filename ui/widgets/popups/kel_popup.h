// Pop-up text over a box: kernel objects show a text in a bubble next to their box.
#ifndef KEL_POPUP_H
#define KEL_POPUP_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _popuphandle t_popuphandle;
// A new handle without a bubble.
KEL_API t_popuphandle* popup_new(void);
// Deletes the handle's bubble if it is still there, then the handle (null allowed).
KEL_API void popup_free(t_popuphandle* h);
// Shows the UTF-8 text in a bubble next to the box in that patcher view, reusing the
// handle's bubble while it lasts.
KEL_API void popup_show(t_popuphandle* h, t_object* box, t_object* view, const char* text);

KEL_END_C

#endif
