// The fonts Kel brings with it, made known to the toolkit at start-up.
#ifndef KEL_PRIVATEFONTS_H
#define KEL_PRIVATEFONTS_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void kelprivatefonts_init(void);

KEL_END_C

#endif
