// The reader behind the kernel's reference information: the help layer, which reads the
// classes' reference pages, installs it at start-up.
#pragma once

#include "kernel/kel_types.h"

KEL_API void kel_refpage_setreader(t_object* (*reader)(t_symbol* name_space, t_symbol* classname));
