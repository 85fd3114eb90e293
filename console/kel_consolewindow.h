// The console window on screen: the controller's viewer shown in a top-level window.
// Until patcher windows hold the console, a plain document window stands in.
#pragma once

#include "console/kel_controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kel {
class EventViewerComponent;

// Installs the toolkit's measuring and the window seam; opens the console when it is
// to open at start-up. Windowed runs call it once the console exists.
void console_window_startup();
// The component showing a controller's viewer, or null.
EventViewerComponent* console_window_component(t_kelwindowcontroller* c);
juce::Component* console_window(t_kelwindowcontroller* c);
// Closes the console windows without recording them closed, then frees the controller.
void console_window_shutdown();
} // namespace kel
