// How the names offered while an object name is typed are ordered: an exact match, then
// names used recently, then names that begin with the typed word (the shipped favourites
// first), then names that only contain it.
#ifndef KEL_COMPLETIONRANK_H
#define KEL_COMPLETIONRANK_H

#include "data/dictionary.h"
#include "data/hashtab.h"
#include "kernel/kel.h"

KEL_BEGIN_C

// Loads "winners.json" from the "interfaces" folder once; tries again next time when
// nothing could be read.
KEL_API void winnersInitialize(void);
// Fills the favourite (and disliked) name sets from a ranking dictionary, replacing any
// that were loaded; nullptr forgets them.
KEL_API void winners_fromdictionary(t_dictionary* d);
KEL_API long winners_contains(t_symbol* name);
KEL_API long losers_contains(t_symbol* name);
// Ranks names[0..count) in place for `word`; `recency` (may be null) maps a name to the
// date of its last use (hashtab_storelong, larger is more recent).
KEL_API void sort2(t_symbol* word, t_symbol** names, long count, t_hashtab* recency);
// The word is the typed text up to its first space.
KEL_API void applyNameSort(const char* typed, t_symbol** names, long count, t_hashtab* recency);

KEL_END_C

#endif
