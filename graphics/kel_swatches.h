// The colour palette every colour selector shares: 56 swatches kept between runs in
// "swatches.kelswatches" of the preferences folder. Main thread only.
#ifndef KEL_GRAPHICS_SWATCHES_H
#define KEL_GRAPHICS_SWATCHES_H

#include "kernel/kel.h"

KEL_BEGIN_C

enum { SWATCHES_COUNT = 56 };

KEL_API void swatches_init(void);
// 0, or -1 when the file is no dictionary or has no "swatches".
KEL_API long swatches_read(const char* filename, short path);
KEL_API long swatches_write(const char* filename, short path);
KEL_API void swatches_shutdown(void);

KEL_END_C

// The palette itself; the first count() loads it from the preferences folder.
namespace kelswatches {
int count();
t_jrgba get(int index);
void set(int index, const t_jrgba& colour);   // marks the palette changed
void mark_changed();
// Back to the defaults, not loaded and unchanged (tests).
void reset();
}   // namespace kelswatches

#endif
