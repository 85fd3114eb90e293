// The "projectview" box: a tree of categories and their items, everything asked of and
// told to its "model" object by message.
#ifndef KEL_PROJECTVIEWBOX_H
#define KEL_PROJECTVIEWBOX_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void projectview_initclass(void);
// The application's "newproj" message, which opens a project window: known before the class is made.
KEL_API void projectview_installapp(void);
// The row height all project views share (24 at start; "size" changes it).
KEL_API double projectview_rowheight(void);

KEL_END_C

#ifdef __cplusplus
namespace juce {
class Component;
}
// The component the box made for its newest patcher view (null before the first), for tests.
KEL_API juce::Component* projectview_component(t_object* box);
#endif

#endif
