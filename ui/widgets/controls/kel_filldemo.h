// The "filldemo" box: paints its "bgcolor" fill and, in edit mode, lets the user drag the
// gradient's two end points and its proportion handle.
#ifndef KEL_PREFS_FILLDEMO_H
#define KEL_PREFS_FILLDEMO_H

#include "kernel/kel.h"

KEL_BEGIN_C
KEL_API void filldemo_initclass(void);
KEL_END_C

// For tests: where end point i (0 or 1) was last drawn, in unit coordinates; its outside
// mark; the handle a press took (-1 none, 0, 1 end points, 2 proportion); the length of
// the line last drawn.
struct t_filldemo_probe {
    double visible[2][2];
    char outside[2];
    int handle;
    double linelength;
};
t_filldemo_probe filldemo_probe(t_object* box);
// The place end point i is drawn at now (unit coordinates), as a paint computes it.
void filldemo_visiblepoint(t_object* box, int i, double* x, double* y);

#endif
