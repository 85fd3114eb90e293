// Kernel-internal view of the symbol table.
#ifndef KEL_SYMBOL_H
#define KEL_SYMBOL_H

#include <stddef.h>
#include <stdint.h>

#include "kernel/kel.h"

#ifdef __cplusplus
extern "C" {
#endif

// Longest text a symbol keeps; longer texts are cut to this many bytes.
#define KEL_SYMBOL_MAXLEN 32767

// gensym of the first len bytes of a text that holds no zero byte (it need not end in one).
t_symbol* kel_gensym_length(const char* text, size_t len);
// The hash kel_gensym_hashed takes, its slot in the table fetched meanwhile: a reader
// that meets many texts asks for each early and looks it up later, the fetches overlapping.
uint64_t kel_symbol_hash(const char* text, size_t len);
t_symbol* kel_gensym_hashed(const char* text, size_t len, uint64_t hash);
// The record in the hash's slot fetched (a second step, once the slot has come).
void kel_symbol_prefetch(uint64_t hash);
// The existing symbol of a text, or null; never creates one.
t_symbol* kel_symbol_find(const char* text);
// Hands a name made by symbol_unique back for reuse once nothing is bound to it.
void kel_symbol_unique_release(t_symbol* s);
// Length in bytes of the symbol's text (kept with the record).
long kel_symbol_length(const t_symbol* s);
// The symbols of n texts of the program's own read-only data (string literals, which never
// change or go), laid end to end, each ended by a zero byte, into out: under one lock, each
// new record naming the text itself.
void kel_gensym_literals(const char* texts, long n, t_symbol** out);
// Fills the common symbols table once (mess_init calls it).
void kel_common_symbols_init(void);

#ifdef __cplusplus
}
#endif

#endif
