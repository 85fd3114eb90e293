// The parameter items a host's plug-in device adds to a box's locked context menu.
#pragma once

#include "kernel/kel_types.h"

KEL_BEGIN_C
// Fills up to 256 items (texts, shortcuts, check flags) and sets count; 0 items outside a host.
t_kel_err object_parameter_getcontextmenuitems(t_object* x, long* count, t_symbol** items, t_symbol** shortcuts, char* flags);
// The chosen item, from 0.
t_kel_err object_parameter_contextaction(t_object* x, long index);
KEL_END_C
