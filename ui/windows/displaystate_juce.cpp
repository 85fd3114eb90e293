// Whether the toolkit has opened the display. Without it no toolkit window can exist,
// and asking the toolkit's desktop would start it (the X library, the theme query).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace kel::windows {
bool toolkit_display_open() { return juce::XWindowSystem::getInstanceWithoutCreating() != nullptr; }
} // namespace kel::windows
