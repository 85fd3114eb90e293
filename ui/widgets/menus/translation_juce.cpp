/*
 * Passes text through gensym_tr and returns the resulting symbol's name, read as UTF-8, as a
 * juce::String.
 */
#include "ui/widgets/menus/kel_translation_juce.h"

#include "prefs/kel_translation.h"

juce::String String_tr(const char* text) { return juce::String::fromUTF8(gensym_tr(text)->s_name); }
