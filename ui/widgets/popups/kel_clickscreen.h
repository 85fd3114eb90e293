// The invisible click-catching box "clickscreen" (attribute "listener").
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C
KEL_API void clickscreen_initclass(void);
KEL_END_C
