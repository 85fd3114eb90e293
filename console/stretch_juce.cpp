// The search rows' widths: the toolkit's stretchable resizer shares the room out among
// items of a size, a minimum and a maximum.
#include "kernel/kel.h"

#include <juce_gui_basics/juce_gui_basics.h>

extern "C" KEL_API void kel_stretch_layout(const double* sizes, long count, double total, double* out) {
    juce::StretchableObjectResizer r;
    for (long i = 0; i < count; ++i) r.addItem(sizes[i * 3], sizes[i * 3 + 1], sizes[i * 3 + 2]);
    r.resizeToFit(total);
    for (long i = 0; i < count; ++i) out[i] = r.getItemSize((int)i);
}
