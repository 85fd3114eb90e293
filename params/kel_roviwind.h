// "roviwind": the window object of a patcher view shown in a partner host's device area.
#ifndef KEL_ROVIWIND_H
#define KEL_ROVIWIND_H

#include "kernel/kel.h"

namespace juce {
class Component;
}

// Registers the class once (the patcher interface's start-up in the toolkit).
void roviwind_initclass(void);
// The roviwind's component and the view component it shows (null when none).
juce::Component* roviwind_component(t_object* x);
juce::Component* roviwind_content(t_object* x);

#endif
