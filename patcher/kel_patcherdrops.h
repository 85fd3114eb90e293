// Drops onto a patcher: classification of a drag by its roles, the drop actions of
// each kind, and the drop itself (each action one undoable step of the controller).
#ifndef KEL_PATCHERDROPS_H
#define KEL_PATCHERDROPS_H

#include "patcher/jpatcher.h"
#include "patcher/kel_jdrag.h"

KEL_BEGIN_C

// 1 when the drag is accepted (its actions are then added to it), else 0.
KEL_API long jpatcher_acceptsdrag(t_jpatcher* p, t_jdrag* d, t_object* view);
KEL_API void jpatcher_dragdrop(t_jpatcher* p, t_jdrag* d, t_object* view, double x, double y);
KEL_API long jpatcher_isindrop(t_jpatcher* p, t_jdrag** out);
KEL_API void jpatcher_insertdrag(t_jpatcher* p, t_jdrag* d, t_object* view);
// 1 when the file's first "bpatcher" box is embedded.
KEL_API long jpatcher_file_contains_bpatcher(const char* name);
// 1 when the patcher shows inside a box (it then takes no drags of its own).
KEL_API long jpatcher_is_displayedinbox(t_jpatcher* p);
// The patcher class's drag messages and drop handlers.
KEL_API void jpatcher_adddropmessages(t_class* c);

KEL_END_C

#endif
