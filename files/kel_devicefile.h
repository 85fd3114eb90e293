// Device files (".bkld"): a patcher file wrapped for a partner host in chunks of a
// four-byte tag, a 32-bit little-endian payload length and the payload: "ampf" with the
// device kind, an optional "anno" annotation, "ptch" with the patcher file's bytes.
#ifndef KEL_DEVICEFILE_H
#define KEL_DEVICEFILE_H

#include "kernel/kel.h"

KEL_BEGIN_C

// "audio"/"a" -> "aaaa", "midi"/"m" -> "mmmm", "instrument"/"i" -> "iiii"; null otherwise.
KEL_API const char* devicefile_kindfromname(t_symbol* name);
// The whole device file in a new block (sysmem_newptr): 0, or -1 for a bad kind, an
// empty patcher or one of 4 GiB or more. annotation may be null.
KEL_API long devicefile_build(const char* kind, const char* annotation, const char* patcher, t_atom_long size,
                              char** out, t_atom_long* outsize);
// The "ptch" payload after the "ampf" chunk, in a new handle; chunks of other tags are
// skipped. -1 (and a null handle) when there is none, or a chunk's length runs past the data.
KEL_API long devicefile_readpatcher(const char* data, t_atom_long size, t_handle* patcher, char* kind);

KEL_END_C

#endif
