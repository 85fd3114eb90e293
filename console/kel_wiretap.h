// Watchpoints on patch cords: a watchpoint sees every message its cord's connection
// carries before the inlet does, counts and records it (last message, history of atoms)
// and, with the print kind, posts it to the console filed under the sending object.
#ifndef KEL_CONSOLE_WIRETAP_H
#define KEL_CONSOLE_WIRETAP_H

#include "kernel/kel.h"
#include "ui/widgets/interface/kel_ui_hooks.h"   // the kind bits, which the cords' badges read

KEL_BEGIN_C

typedef struct _history t_history;
typedef struct _wiretap t_wiretap;

KEL_API void wiretap_initclass(void);
// What others ask of watchpoints before any is made (the message debugger's hooks, the
// window's preference and its show command); the class set-up does it too.
KEL_API void wiretap_installhooks(void);
// The cord's outlet, sending object, receiving object, receiver (the inlet the cord
// ends at, the object itself for its first inlet), patcher, cord, requested number, kind.
KEL_API t_wiretap* wiretap_new(void* outlet, t_object* sender, t_object* receiving, void* receiver,
                               t_object* patcher, t_object* cord, long number, long kind);
KEL_API void wiretap_setflags(t_wiretap* x, long kind);
// The same, as the patch cord calls it.
KEL_API void wiretap_set_flags(t_wiretap* x, long kind);
// Takes the watchpoint off its connection (the cord calls it before freeing it).
KEL_API void wiretap_remove(t_wiretap* x);
KEL_API long wiretap_count(void);
KEL_API long wiretap_get_id(t_wiretap* x);
KEL_API long wiretap_get_flags(t_wiretap* x);
KEL_API long wiretap_get_count(t_wiretap* x);
// A new copy of the last message (sysmem_freeptr), *ac 0 when there is none.
KEL_API void wiretap_get_lastmessage(t_wiretap* x, long* ac, t_atom** av);
KEL_API t_history* wiretap_get_history(t_wiretap* x);
// Each watched cord removes its watchpoint.
KEL_API void wiretap_removeall(void);
// Asks every watched cord to redraw.
KEL_API void wiretap_redraw(void);
// The watchpoints in ascending numbers: the first for none, then each one's next.
KEL_API t_wiretap* wiretap_next(t_wiretap* x);
KEL_API t_object* wiretap_get_patcher(t_wiretap* x);
KEL_API t_object* wiretap_get_cord(t_wiretap* x);
KEL_API t_symbol* wiretap_get_classname(t_wiretap* x);
KEL_API long wiretap_get_historyenabled(t_wiretap* x);
KEL_API void wiretap_set_historyenabled(t_wiretap* x, long on);
KEL_API void wiretap_resetcount(t_wiretap* x);

// A ring of atoms; capacity 2048 when 0 or less.
KEL_API t_history* history_new(long capacity);
KEL_API void history_appendatom(t_history* h, const t_atom* a);
KEL_API long history_count(t_history* h);
// Forgets every held atom.
KEL_API void history_clear(t_history* h);
// The n (3 when 0, at most 16) atoms before the newest, newest first, into buffer.
KEL_API void history_textrecent(t_history* h, long n, long size, char* buffer);
// The held atoms oldest first, a new text (sysmem_freeptr).
KEL_API void history_totext_count(t_history* h, long n, long flags, long* size, char** text);

KEL_END_C

#endif
