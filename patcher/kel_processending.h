// Freeing patchers as the process ends.
#ifndef KEL_PROCESSENDING_H
#define KEL_PROCESSENDING_H

#include "kernel/kel.h"

KEL_BEGIN_C
// While set, freeing a patcher without views leaves to the process's exit the boxes and
// cords whose freeing only gives memory back (a headless quit sets it; builds with a leak
// checker never do). Everything else of the freeing happens as always.
KEL_API void jpatcher_setprocessending(long on);
KEL_API long jpatcher_processending(void);
KEL_END_C

#endif
