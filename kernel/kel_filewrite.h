// Writing a user's file whole, and saying why a write failed. The files layer fills the
// writer hook (kel_hooks()->write_file: its safe writer, the old file kept on failure);
// until then a plain temporary-and-rename write stands in.
#ifndef KEL_FILEWRITE_H
#define KEL_FILEWRITE_H

#include <stddef.h>

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Replaces the content of the file at the POSIX name `posix`; 0, else an errno value
// (the old file is kept whole then).
KEL_API long kel_writefile(const char* posix, const char* data, size_t length);

// The words for a write's failure: an errno value (positive) as the system says it; -1
// or 0 with errno set, errno's words; anything else "error N".
KEL_API const char* kel_errorwords(long err);

KEL_END_C

#endif
