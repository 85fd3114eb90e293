// Fills through the toolkit: the toolkit fill a fill dictionary describes.
#pragma once

#include "graphics/jgraphics_juce.h"
#include "prefs/kel_style.h"

// The fill a fill dictionary describes; its "width" and "height" replace w and h.
KEL_API void jgraphics_filltype_from_dictionary(struct _dictionary* d, double x, double y, double w, double h,
                                                juce::FillType* filltype);
