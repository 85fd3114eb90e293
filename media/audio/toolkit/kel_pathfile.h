// A toolkit file for a file of the path layer.
#pragma once

#include <juce_core/juce_core.h>

// A toolkit file for a file in a folder of the path layer (its full path conformed to the
// system's slash style); an empty file when the path layer cannot name it.
juce::File makeJuceFileFromFilenameAndPath(const char* filename, short folder);
