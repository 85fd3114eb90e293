// The names a person typed into new boxes, most recent first per context, kept in
// "userhistory.kelpref"; and the application's private fonts.
#ifndef KEL_USERHISTORY_H
#define KEL_USERHISTORY_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _historyentry {
    t_object ob;
    t_symbol* text;
    t_symbol* kind;
    t_symbol* othertext;
    t_atom_long date;   // larger is more recent
} t_historyentry;

KEL_API void userhistory_init(void);
KEL_API void userhistory_add(t_symbol* context, t_symbol* text, t_symbol* kind, t_symbol* othertext);
// Entries whose text contains `text` (case-sensitive; empty matches all), in list
// order; the caller frees the array with sysmem_freeptr (not the entries).
KEL_API void userhistory_search(t_symbol* context, const char* text, long* count, t_historyentry*** entries);
KEL_API void userhistory_save(void);

KEL_END_C

#endif
