// The object face of a named pipe of the toolkit (built with the toolkit only). A
// plain name lives in this user's private runtime folder; names with separators are
// refused, so another user cannot plant or read the pipe.
#ifndef KEL_NAMEDPIPE_H
#define KEL_NAMEDPIPE_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void namedpipewrapper_initclass(void);
KEL_API t_object* namedpipewrapper_new(void);
KEL_API long namedpipewrapper_createnewpipe(t_object* obj, const char* name);
// Flag bit 0: the pipe must not exist yet.
KEL_API long namedpipewrapper_createnewpipe_flags(t_object* obj, const char* name, long flags);
KEL_API long namedpipewrapper_openexisting(t_object* obj, const char* name);
KEL_API long namedpipewrapper_isopen(t_object* obj);
KEL_API long namedpipewrapper_close(t_object* obj);
KEL_API long namedpipewrapper_write(t_object* obj, const void* data, long count, long timeout);
KEL_API long namedpipewrapper_read(t_object* obj, void* buffer, long count, long timeout);
// A line up to LF or NUL (CR dropped), in a new block for sysmem_freeptr; 0, or -1 when a
// read failed (the partial line is still handed over).
KEL_API long namedpipewrapper_readline(t_object* obj, char** line, long* length, long timeout);

KEL_END_C

#endif
