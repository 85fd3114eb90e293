// Regular expressions: the class "kelpcre" ("nobox"), a UTF-8 pattern compiled
// once (to machine code where the system allows) and matched over texts.
#ifndef KEL_DATA_PCRE_H
#define KEL_DATA_PCRE_H

#include "data/atomarray.h"

KEL_BEGIN_C

typedef struct _kelpcre t_kelpcre;

// The common symbols table, then the class. Safe to call more than once.
KEL_API void kelpcre_init(void);
// Makes the class "kelpcre" in "nobox" with the pattern; null (with a console error) for
// a pattern that does not compile.
KEL_API t_kelpcre* kelpcre_new(const char* pattern);
// Matches over the whole text, one match after the other. For each match *matches
// gets the whole match and, when the pattern has groups, an atom array of the
// group texts; a text that reads wholly as a number becomes an integer or float
// atom, any other a symbol (a group that took no part gives the empty symbol).
// The array is new, the caller frees it (which frees the group arrays too).
// With a replacement set and substitution non-null, *substitution is a new text
// (sysmem_freeptr) with every match replaced ("$1" etc. name groups).
// 0 on a match; without one *matches and *substitution stay null and the answer
// is KEL_ERR_GENERIC. Also sent as "execute" (text, &matches, &substitution or null).
KEL_API t_kel_err kelpcre_execute(t_kelpcre* x, const char* text, t_atomarray** matches, char** substitution);
// The replacement text used by execute; null removes it. Also the message "replacement".
KEL_API t_kel_err kelpcre_setreplacement(t_kelpcre* x, const char* replacement);
KEL_API long kelpcre_groupcount(t_kelpcre* x);
// Nonzero when the pattern runs as machine code.
KEL_API long kelpcre_isjit(t_kelpcre* x);

KEL_END_C

#endif
