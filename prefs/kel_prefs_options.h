// The bytes behind the built-in on/off preferences, and the values the built-in
// valued preferences keep for the subsystems that read them. Each byte belongs to
// the subsystem that reads it; it holds its default until the preferences are read.
#ifndef KEL_PREFS_OPTIONS_H
#define KEL_PREFS_OPTIONS_H

#include "kernel/kel.h"

#define KEL_PREF_BYTE KEL_EXTERN_C __attribute__((visibility("default"))) char
KEL_PREF_BYTE g_kel_wantpreempt;
KEL_PREF_BYTE g_kel_autowidth;
KEL_PREF_BYTE g_kel_straight;
KEL_PREF_BYTE g_kel_assist;
KEL_PREF_BYTE g_kel_layoutbubbles;
KEL_PREF_BYTE g_kel_autoconnect_position_by_mouse;
KEL_PREF_BYTE g_kel_patching_mechanics_enabled;
KEL_PREF_BYTE g_kel_startupwind;
KEL_PREF_BYTE g_filebrowser_startupwind;
KEL_PREF_BYTE g_kel_helpinlocked;
KEL_PREF_BYTE g_kel_autoboxedit_patching;
KEL_PREF_BYTE g_kel_selecttextonclick_patching;
KEL_PREF_BYTE g_kel_probe_enable;
KEL_PREF_BYTE g_outlet_cache;
KEL_PREF_BYTE g_kel_disable_schedstop;
KEL_PREF_BYTE g_kel_startuptour;
KEL_PREF_BYTE g_kel_spacebarautocomplete;
KEL_PREF_BYTE g_kel_imprint_setdefaults;
KEL_PREF_BYTE g_kelapp_checkforupdates;
KEL_PREF_BYTE g_kelapp_restorewindows;
KEL_PREF_BYTE g_kelapp_useexternaleditor;
KEL_PREF_BYTE g_formatpalette_showpatcherstyle;
KEL_PREF_BYTE g_kel_patchlinepriority;
KEL_PREF_BYTE g_kel_savesingletons;
// Set while the preference "crashrecovery" is "Never".
KEL_PREF_BYTE g_kelapp_disablecrashrecovery;
#undef KEL_PREF_BYTE

// The external text editor's application name and the OpenGL engine name (null until set).
KEL_EXTERN_C __attribute__((visibility("default"))) t_symbol* g_kelapp_externaleditor;
KEL_EXTERN_C __attribute__((visibility("default"))) t_symbol* g_kel_glengine;

KEL_BEGIN_C
// The same, never null.
KEL_API t_symbol* kelapp_externaleditor(void);
KEL_API t_symbol* kel_glengine(void);
KEL_END_C

#endif
