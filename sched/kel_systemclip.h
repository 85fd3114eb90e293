// The system clipboard: text in and out, and the change numbers that tell callers
// when a reading they keep is stale. Kel keeps no copy of the clipboard: every read
// asks the back end, which is the desktop's clipboard once the toolkit is up.
#ifndef KEL_SYSTEMCLIP_H
#define KEL_SYSTEMCLIP_H

#include "kernel/kel.h"

KEL_BEGIN_C

typedef struct _jsurface t_jsurface;

KEL_API long systemclip_puttext(const char* text, long length);
KEL_API long systemclip_puttext_open(const char* text, long length);
// The text with its zero byte into the handle (resized); -1 without a handle. The
// length in bytes is stored either way when its pointer is given.
KEL_API long systemclip_gettext(long* length, t_handle h);
KEL_API long systemclip_clear(void);
// 0 when the clipboard holds an image, else -1 (the desktop clipboard carries text only).
KEL_API long systemclip_getimage(t_jsurface** out);
KEL_API long systemclip_changenumber(void);
KEL_API long systemclip_privatechangenumber(void);
KEL_API void systemclip_beginpatchercontext(void);
KEL_API void systemclip_endpatchercontext(void);

// Where the text goes. gettext answers a new sysmem pointer (zero-terminated) or null
// for no text; changenumber rises whenever any program writes to the clipboard.
typedef struct _systemclip_backend {
    void (*puttext)(const char* text, long length);
    char* (*gettext)(long* length);
    long (*changenumber)(void);
} t_systemclip_backend;

// Installs a back end (null: none, the clipboard is then always empty).
KEL_API void systemclip_setbackend(const t_systemclip_backend* backend);
// The desktop clipboard through the toolkit, when a display is open; answers 1 when installed.
KEL_API long systemclip_usetoolkit(void);
// How many pastes into a patcher are under way.
KEL_API long systemclip_patchercontextdepth(void);

KEL_END_C

#endif
