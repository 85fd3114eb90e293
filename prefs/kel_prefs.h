// Preferences: the saved attributes of the application object "kel" (class "kel"),
// their file "kelpreferences.kelpref" in the preferences folder, the simple
// preferences dictionary, interface element labels and the legacy box colours.
#ifndef KEL_PREFS_H
#define KEL_PREFS_H

#include "kernel/kel.h"
#include "kernel/kel_attr.h"

KEL_BEGIN_C

typedef struct _dictionary t_dictionary;

// Preference flags (the last argument of the define operations).
enum { PREFERENCE_HIDDEN = 1, PREFERENCE_NOTSAVED = 2 };
// Called as notifier(attribute, new value) after an option's byte changed.
typedef void (*t_preference_notifier)(t_attr* a, long value);
// Told with code 1 after the file was restored at start-up, 2 after each save.
typedef void (*t_preference_client)(long code, short path);

// ---- definitions ----
// The template names, as the computed "enumvals" of an attribute that names a template.
KEL_API t_kel_err preferences_attr_gettemplate_enum(t_object* x, t_attr* a, long* ac, t_atom** av);
KEL_API t_attr* preferences_define(const char* name, const char* type, const char* label, const char* style,
                                   const char* category, long attrflags, method getter, method setter, long prefflags);
KEL_API t_attr* preferences_defineoption(const char* name, const char* label, const char* category, char* optionpointer,
                                         t_preference_notifier notifier, long prefflags);
KEL_API t_attr* preferences_class_define(t_class* c, const char* name, const char* type, const char* label,
                                         const char* style, const char* category, long attrflags, method getter,
                                         method setter, long prefflags);
KEL_API t_attr* preferences_class_defineoption(t_class* c, const char* name, const char* label, const char* category,
                                               char* optionpointer, t_preference_notifier notifier, long prefflags);
KEL_API void preferences_addattrattrs(t_class* c, const char* name, const char* label, const char* category,
                                      const char* style, char* optionpointer, t_preference_notifier notifier,
                                      long prefflags);
KEL_API long class_attr_addattr_pointer(t_class* c, const char* attrname, const char* attrattrname, void* pointer);
KEL_API t_class* preferences_class(void);

// ---- values (of the attribute of that name of the application object) ----
KEL_API t_symbol* preferences_getsym(const char* name);
KEL_API t_atom_long preferences_getlong(const char* name);
KEL_API float preferences_getfloat(const char* name);
KEL_API char preferences_getchar(const char* name);
KEL_API t_kel_err preferences_setsym(const char* name, t_symbol* value);
KEL_API t_kel_err preferences_setlong(const char* name, t_atom_long value);
KEL_API t_kel_err preferences_setchar(const char* name, char value);
KEL_API t_kel_err preferences_getatoms(const char* name, long* ac, t_atom** av);
KEL_API t_kel_err preferences_setatoms(const char* name, long ac, t_atom* av);
// The first atom stored under key in the file as read at start-up; -1 when nothing was read.
KEL_API long preferences_getatomforkey(const char* key, t_atom* atom);

// ---- files ----
KEL_API t_kel_err preferences_readdictionary(const char* filename, t_dictionary** d);
KEL_API t_kel_err preferences_writedictionary(t_dictionary* d, const char* filename);
KEL_API void preferences_addclient(t_preference_client fn);
KEL_API long preferences_restore(t_object* x, const char* filename, t_symbol* key, short path, t_dictionary** filedict,
                                 t_dictionary** subdict);
// flags: 1 writes every attribute, 2 leaves out values equal to the class's defaults.
KEL_API long preferences_savetohandle(t_object* x, t_symbol* key, t_handle* handle, long flags);
KEL_API long preferences_savefile(t_object* x, t_symbol* key, const char* filename, short path, long flags);
KEL_API void preferences_savenow(void);

// ---- fonts ----
KEL_API t_symbol* preferences_getdefaultfontname(void);
KEL_API double preferences_getdefaultfontsize(void);
KEL_API t_symbol* preferences_getsystemfontname(void);
KEL_API t_symbol* preferences_getsystemfontname_style(long bold, long italic);

// ---- life cycle (called by the application shell) ----
KEL_API void preferences_kelclass(t_class* c);
KEL_API void preferences_defaults(void);
KEL_API void preferences_preload(void);
KEL_API void preferences_startup(void);
KEL_API void preferences_shutdown(void);
KEL_API void preferences_checkvideoengineqt(void);

// ---- simple preferences and preference editors ----
KEL_API void simpleprefs_init(void);
KEL_API t_dictionary* simpleprefs_dictionary(void);
KEL_API void simpleprefs_flush(void);

// ---- interface element labels ----
KEL_API void localize_init(void);
KEL_API long localize_interface_fromfile(const char* filename, short path);
KEL_API long localize_interface_fromjsonfile(const char* filename, short path);
KEL_API long localize_class_fromdictionary(t_dictionary* d);
KEL_API long localize_lookupstring(t_symbol* table, t_symbol* key, const char** text);

// ---- legacy box colours and palette (16-bit red, green, blue) ----
typedef struct _kel_rgb16 {
    unsigned short red, green, blue;
} t_kel_rgb16;
KEL_API void boxcolor_init(void);
KEL_API void boxcolor_setcolor(long index, const t_kel_rgb16* color, long save);
KEL_API long boxcolor_saveprefs(void);
KEL_API long box_getcolor(t_object* ignored, long index, t_kel_rgb16* color);
// The table's entry 0..15 as box_getcolor answers it, without its console warning; 0, or -1.
KEL_UNEXPORTED long boxcolor_getcolor(long index, t_kel_rgb16* color);
KEL_API long palette_getcolor(t_object* ignored, long index, t_kel_rgb16* color);
KEL_API long boxcolor_rgb2index(const t_kel_rgb16* color);

KEL_END_C

#endif
