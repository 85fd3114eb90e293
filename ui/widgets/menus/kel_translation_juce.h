// Translated texts as toolkit strings.
#pragma once

#include <juce_core/juce_core.h>

juce::String String_tr(const char* text);
