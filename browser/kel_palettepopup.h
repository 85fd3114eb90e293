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
