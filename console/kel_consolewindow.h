// The console window on screen: the controller's viewer shown in a top-level window.
// Until patcher windows hold the console, a plain document window stands in.
#pragma once

#include "console/kel_controller.h"

namespace kel {
class EventViewerComponent;

// Installs the toolkit's measuring and the window seam; opens the console when it is
// to open at start-up. Windowed runs call it once the console exists.
void console_window_startup();
// The component showing a controller's viewer, or null.
EventViewerComponent* console_window_component(t_kelwindowcontroller* c);
juce::Component* console_window(t_kelwindowcontroller* c);
} // namespace kel
