// The window that lists the conflicts of a patcher's collective: entries whose copies on
// disk differ from the stored ones, each with the merge action chosen for it.
#ifndef KEL_RESOLVECONFLICTS_H
#define KEL_RESOLVECONFLICTS_H

#include "kernel/kel.h"
#include "files/kel_collective.h"

KEL_BEGIN_C

KEL_API void resolveconflicts_initclass(void);
// Opens the patcher's window or brings it forward, then refreshes its rows.
KEL_API void resolveconflicts_show(t_object* patcher);
// A new editor with its window for the patcher (not stored on the patcher).
KEL_API t_object* resolveconflicts_new(t_object* patcher);
// The n-th conflict (from 0) of the editor's collective, in collective order, or null.
KEL_API t_xpcentry* resolveconflicts_getnthconflict(t_object* editor, long index);
// A version's description: its date and, except for an external, its size.
KEL_API void resolveconflicts_infostr(t_fourcc type, uint32_t date, uint32_t size, char* out, long maxlen);
// The editor's window and its table box (either may be null).
KEL_API t_object* resolveconflicts_parts(t_object* editor, t_object** window);
KEL_API t_object* rcviewer_new(t_symbol* s, long ac, t_atom* av);

KEL_END_C

#endif
