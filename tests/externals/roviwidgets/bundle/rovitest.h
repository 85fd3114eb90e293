// The layer's test controls as the bundle and the tests both see them.
#ifndef KEL_ROVITEST_H
#define KEL_ROVITEST_H

#include "externals/roviwidgets/rovipictures.h"
#include "externals/roviwidgets/roviutils.h"

#include <cstddef>

// Both records put the shared layer's t_roviutils straight after the box header, so code that
// holds only an object pointer reaches it by adding a fixed byte offset; the asserts stop the
// build if that offset moves.
struct t_rovitest {
    t_jbox box;
    t_roviutils u;
    long rovimode, mode, multiline, num_lines_patching, num_lines_presentation;
    double spacing_x, spacing_y;
    t_rovipictures pics;
    t_jrgba textcolor;
};
static_assert(offsetof(t_rovitest, u) == ROVIUTILS_GENERIC_OFFSET, "the record follows the box header");

struct t_rovitestdsp {
    t_dspbox box;
    t_roviutils u;
};
static_assert(offsetof(t_rovitestdsp, u) == ROVIUTILS_DSP_OFFSET, "the record follows the signal-box header");


#endif
