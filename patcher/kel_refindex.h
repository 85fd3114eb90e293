// Reference with nothing to look up.
#pragma once

#include "kernel/kel_types.h"

// A reference window listing every class with a page; 0 when reference windows are not
// built (the caller opens the file browser instead).
KEL_API long refpage_openindex(void);
