// The legacy cursor call: the cursor kinds it names are not supported, each one reported
// once per call as an internal error; the pointer itself moves with movecursor.
#ifndef KEL_CURSOR_H
#define KEL_CURSOR_H

#include "kernel/kel.h"

KEL_BEGIN_C
KEL_API void wind_setcursor(short kind, long a, long b);
KEL_END_C

#endif
