// Pieces of the font code that tests reach directly.
#ifndef KEL_JFONT_INTERNAL_H
#define KEL_JFONT_INTERNAL_H

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace kelgfx {
// Box font faces: 0 regular, 1 bold, 2 italic, 3 bold italic.
void fontfaceToWeightSlant(long face, long* weight, long* slant);
// Drops style names ("X Bold", "X Italic", ...) whose family is listed on its own.
std::vector<juce::String> pruneFontNames(std::vector<juce::String> names);
} // namespace kelgfx

#endif
