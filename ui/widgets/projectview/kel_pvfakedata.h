// The project view's demonstration model ("pv_fakedata").
#ifndef KEL_PVFAKEDATA_H
#define KEL_PVFAKEDATA_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void pv_fakedata_initclass(void);
KEL_API t_object* pv_fakedata_new(t_object* box);

KEL_END_C

#endif
