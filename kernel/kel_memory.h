// The older names of memory blocks and handles, kept for externals written against
// them: each is one of the sysmem functions of kel.h under another name.
#ifndef KEL_MEMORY_H
#define KEL_MEMORY_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

typedef char** t_handle;

// A block of size bytes, or null (with one console error) when it cannot be had:
// a negative size, one beyond what the kernel hands out, or memory exhausted.
KEL_API char* getbytes(t_atom_long size);
// The size is ignored: blocks know their own.
KEL_API void freebytes(void* ptr, t_atom_long size);
// The same on 16-byte boundaries, which every block of the kernel already has.
char* getbytes16(t_atom_long size);
void freebytes16(char* ptr, t_atom_long size);

KEL_API t_handle newhandle(t_atom_long size);
// 0, or nonzero with the handle as it was.
KEL_API long growhandle(t_handle h, t_atom_long size);
KEL_API void disposhandle(t_handle h);

// Appends (prepends) size bytes of ptr to the handle's bytes; 0, or nonzero with the
// handle unchanged.
KEL_API long sysmem_ptrandhand(const void* ptr, t_handle h, long size);
KEL_API long sysmem_ptrbeforehand(const void* ptr, t_handle h, long size);

KEL_END_C

#endif
