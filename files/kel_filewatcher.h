// The file watcher, the font map of older documents, and the image calls of an earlier
// framework that remain exported and only report that they are unsupported.
#ifndef KEL_FILEWATCHER_H
#define KEL_FILEWATCHER_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _filewatcher t_filewatcher;

// A watcher on a file of path, or on the folder path (null or empty name) or on a
// folder named inside it; not yet started. Its owner answers "filechanged"(name, path).
KEL_API void filewatcher_init(void);
KEL_API t_filewatcher* filewatcher_new(t_object* owner, short path, const char* name);
KEL_API long filewatcher_start(t_filewatcher* w);
KEL_API void filewatcher_stop(t_filewatcher* w);
// One notification: the owner hears 1000 ms after the last of a burst.
KEL_API void filewatcher_notify(t_filewatcher* w);

// ---- the font map ----
KEL_API void fontmap_init(void);
KEL_API void fontmap_add(void* ignored, t_symbol* name, t_symbol* replacement);
KEL_API void fontmap_addgeneric(void* ignored, t_symbol* name, t_symbol* replacement);
KEL_API void fontmap_addsave(void* ignored, t_symbol* name, t_symbol* replacement);
KEL_API void fontmap_addsavegeneric(void* ignored, t_symbol* name, t_symbol* replacement);
KEL_API t_symbol* fontmap_getmapping(t_symbol* name, long* mapped);

// ---- obsolete image calls ----
KEL_API long qtimage_open(void* a, void* b, void* c, void* d);
KEL_API long qtimage_getrect(void* a, void* b);
KEL_API void* qti_extra_new(void);
KEL_API void qti_extra_free(void* extra);
KEL_API long qti_extra_matrix_get(void* extra, void* value);
KEL_API long qti_extra_matrix_set(void* extra, void* value);
KEL_API long qti_extra_pixelformat_get(void* extra, void* value);
KEL_API long qti_extra_pixelformat_set(void* extra, long value);
KEL_API long qti_extra_rect_get(void* extra, void* value);
KEL_API long qti_extra_rect_set(void* extra, void* value);
KEL_API long qti_extra_scalemode_get(void* extra, void* value);
KEL_API long qti_extra_scalemode_set(void* extra, long value);
KEL_API long qti_extra_time_get(void* extra, void* value);
KEL_API long qti_extra_time_set(void* extra, long value);
KEL_API long qti_extra_flags_get(void* extra, void* value);
KEL_API long qti_extra_flags_set(void* extra, long value);
KEL_API long handle2tempfile(void* handle, void* name, void* path);

KEL_END_C

#endif
