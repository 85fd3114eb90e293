// "palettepopup": a window of class icons in up to six categories; releasing the mouse on
// an icon asks the owner view for a box of that class in its centre.
#pragma once

#include "data/dictionary.h"
#include "kernel/kel.h"

namespace kelpalette {

// The icon grid and the window's size for n icons of the shown category, N categories
// and the largest icon count of any category.
struct Grid {
    long columns, rows, iconheight, width, height;
};
Grid grid(long n, long ncategories, long largest);

} // namespace kelpalette

KEL_API void palettepopup_initclass(void);
// The palette's categories ("categories": name, primary_classes, secondary_classes): the
// catalogue's palette entries, or, with no catalogue, the registered box classes that have
// an icon ("rovi." names under "Rovi", the rest under "Basic"). The caller frees it.
KEL_API t_dictionary* palettepopup_makedictionary(void);
// The menu command whose tick shows the palette's window; when the window hides, the tick
// is cleared, the time noted and the palette's patcher freed. Null for a palette opened
// from its box.
KEL_API void palettepopup_setcommand(t_object* x, t_symbol* command);
// Clears the command's tick and notes when (milliseconds of the system timer).
KEL_API void popchecker_hide(t_symbol* command);
// When the command's palette was last dismissed; 0 when never.
KEL_API double popchecker_hidetime(t_symbol* command);
// The view of the palette's window; null while it is closed.
KEL_API t_object* palettepopup_getview(t_object* x);
