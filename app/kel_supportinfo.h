// The global object's status, support-information, jargon and lookup messages, the
// "workspace" class that shows files in the desktop's file manager, and the About
// window's data.
#ifndef KEL_APP_SUPPORTINFO_H
#define KEL_APP_SUPPORTINFO_H

#include "kernel/kel.h"
#include "data/dictionary.h"

KEL_BEGIN_C

// The support-information dictionary, bound to "#kel:supportinfo".
KEL_API void kel_initsupportinfo(void);
KEL_API t_dictionary* kel_supportinfo(void);

// Handlers of "kel" (the first argument is the global object).
KEL_API void* kel_dspstatus(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_sendtonamed(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_copysupportinfotoclipboard(t_object* x);
KEL_API void* kel_warnolddbfunction(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_jargon(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_definejargon(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_killjargon(t_object* x);
KEL_API t_kel_err kel_dictionarytosignedtext(t_object* x, const char* key, t_dictionary* d, t_handle text);
KEL_API t_kel_err kel_signedtexttodictionary(t_object* x, const char* key, const char* text, long length,
                                             t_dictionary** d);
KEL_API void* kel_reportnonfactoryexternals(t_object* x);
KEL_API void kel_reportnonfactoryexternals_infolder(short path);
KEL_API void* kel_reveal_resources(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_reveal_file(t_object* x, t_symbol* name);

// Where support information and jargon go: the system clipboard and the hint window.
// Null members keep the built-in way (the clipboard layer, or the toolkit's clipboard
// with a display; the hint window once it exists).
typedef struct _kel_supportinfo_hooks {
    void (*puttext)(const char* utf8);
    void (*hint)(const char* headline, const char* text);
} t_kel_supportinfo_hooks;
KEL_API void kel_supportinfo_sethooks(const t_kel_supportinfo_hooks* hooks);

// "workspace" (nobox): "revealinfinder" (path id, file name) opens the folder that holds
// the file in the file manager: xdg-open with the folder as its one argument. The opener
// can be replaced (tests).
// "open" (path id, file name, editor) opens the file with the editor, or with xdg-open
// without one; the program gets the file's full name as its one argument (replaceable too).
typedef long (*t_workspace_open_fn)(const char* folder);
typedef long (*t_workspace_launch_fn)(const char* program, const char* file);
KEL_API void workspace_initclass(void);
KEL_API void workspace_setopener(t_workspace_open_fn fn);
KEL_API void workspace_setlauncher(t_workspace_launch_fn fn);

// The About window: the version line ("Version 0.1.0 (rev) (64-bit linux)", into 512
// bytes), the window's rectangle on a display's usable area, and the About object.
KEL_API void sysabout_getversion(char* buffer);
KEL_API void sysabout_rect(double left, double top, double width, double height, double rect[4]);
KEL_API t_object* sysabout_show(void);
KEL_API t_object* sysabout_new(void);   // the About object with its patcher
KEL_API t_object* sysabout_makepatcher(t_object* about);
KEL_API t_object* sysabout_patcher(void);
// The application object's "about".
KEL_API void* kel_about(t_object* x, t_symbol* s, long ac, t_atom* av);   // the About patcher, or null
// The box texts in the order they are made ("@kelclass ..." attribute texts); each a new
// text (sysmem_freeptr). The count.
KEL_API long sysabout_boxtexts(long max, char** out);
// Inside Kel: the usable area of the first display (left, top, width, height), 0 or -1;
// tests give a display of their own.
typedef long (*t_sysabout_display_fn)(double rect[4]);
void sysabout_setdisplayhook(t_sysabout_display_fn fn);

KEL_END_C

#endif
