// The wrapper's relay as the toolkit sees it, so a test can deliver what a device reports.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "kernel/kel.h"

namespace kel::audio {

// The device callback of a "jaudiowrapper", or null for any other object.
juce::AudioIODeviceCallback* jaudiowrapper_relay(t_object* x);

}  // namespace kel::audio
