// The application's tooltip window lives only while the pointer is over one of Kel's
// windows: the toolkit's tooltip window polls the pointer (its own timer and the desktop's
// global mouse timer) for as long as it exists, which would wake an idle Kel ten times a
// second with the pointer elsewhere. Kel's windows call tooltips_follow_window; the pointer
// entering one of them makes the tooltip window, leaving them all removes it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kelview {

// Tips may show from now on (the first patcher view); until then the pointer makes no window.
void tooltips_enable();
// Removes the window and makes no more (the toolkit's shut-down).
void tooltips_disable();
// The pointer entering this window or any of its parts makes the tooltip window.
void tooltips_follow_window(juce::Component& window);
// The tooltip window now, or null.
juce::TooltipWindow* tooltips_current();

} // namespace kelview
