// A control placed above a box and connected to one of its inlets, so that a message or
// an attribute can be sent to the box without typing.
#ifndef KEL_QUICKREF_H
#define KEL_QUICKREF_H

#include "patcher/jpatcher.h"

KEL_BEGIN_C

// A button for "bang", a number box for "int", a float number box for "float", an
// attribute editor for an attribute of the box's object (or of the box), otherwise a
// message box with the selector and "$" placeholders for its arguments; 30 above the box
// over the inlet (null or 0: the leftmost), connected to it, in one undo step, its
// editing started with the placeholders selected.
KEL_API void jbox_quickref_makeobject(t_jbox* box, t_object* view, long* inlet, t_symbol* selector);

KEL_END_C

#ifdef __cplusplus
#include <vector>

// What a box's inlet menu offers, sorted by name: the messages its object answers, or the
// attributes a person can set (the leftmost inlet only, where attributes are taken);
// names marked "hidefromquickref" are left out.
std::vector<t_symbol*> jbox_quickref_names(t_jbox* box, long inlet, bool attributes);
#endif

#endif
