// The text field's drawing part: measuring, layout and painting through the drawing layer.
#ifndef KEL_TEXTFIELD_JUCE_H
#define KEL_TEXTFIELD_JUCE_H

#include "patcher/kel_textfield.h"

KEL_BEGIN_C

// Installs measuring, layout and painting into the text fields (once, at start-up).
KEL_API void textfield_installdrawing(void);

KEL_END_C

#endif
