// Audio for code outside the toolkit: sound files, audio devices and plug-in hosting,
// as "nobox" classes whose methods are called directly. Registering them is the
// application's start-up work; each init function may be called more than once.
#ifndef KEL_AUDIO_H
#define KEL_AUDIO_H

#include "kernel/kel_types.h"

KEL_BEGIN_C

// Format tags of "jsoundfile" (first character in the most significant byte).
enum {
    JSOUNDFILE_FLAC = 0x464c4143,
    JSOUNDFILE_WAVE = 0x57415645,
    JSOUNDFILE_AIFF = 0x41494646,
    JSOUNDFILE_DATA = 0x44415441,
    JSOUNDFILE_OTHER = 0x3f3f3f3f,
};

// A single-writer, single-reader queue of 4-byte MIDI items (status, data 1, data 2, 0)
// between a host object and the plug-in wrapper's perform calls. Never blocks.
typedef struct _midieventqueue t_midieventqueue;
KEL_API t_midieventqueue* midieventqueue_new(long capacity);
KEL_API void midieventqueue_free(t_midieventqueue* q);
KEL_API long midieventqueue_push(t_midieventqueue* q, unsigned int item);   // 0 when full
KEL_API long midieventqueue_pop(t_midieventqueue* q, unsigned int* item);   // 0 when empty

KEL_API void jsoundfile_initclass(void);
KEL_API void jaw_typelist_initclass(void);
KEL_API void jaudiowrapper_initclass(void);
KEL_API void jpluginwrapper_initclass(void);
// The device-type list made at registration, deleted at shut-down.
KEL_API void jaudiowrapper_quit(void);
// How many times a wrapper opened its device.
KEL_API long jaudiowrapper_getopencount(t_object* x);
KEL_API long jaudiowrapper_getxruncount(t_object* x);

// The seam between the plug-in wrapper and the window layer: how an editor window is
// opened, moved and closed. Kel's own plain window is used until another is installed.
typedef struct _plugineditorhost {
    // Opens a window titled title, showing component (a toolkit Component*), at x, y
    // (both 0: the default place). Answers the window, or null.
    void* (*open)(t_object* wrapper, const char* title, void* component, long x, long y);
    void (*tofront)(void* window, long x, long y);
    void (*close)(void* window);
    void (*getrect)(void* window, double* rect4);
} t_plugineditorhost;
KEL_API void jpluginwrapper_seteditorhost(const t_plugineditorhost* host);

KEL_END_C

#endif
