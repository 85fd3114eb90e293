// Translations of visible texts: every text shown to a person is looked up by its
// English source text; without a translation, or without one for that text, the
// text itself is answered.
#ifndef KEL_TRANSLATION_H
#define KEL_TRANSLATION_H

#include <stdarg.h>
#include <stddef.h>

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API t_symbol* gensym_tr(const char* text);
KEL_API t_symbol* symbol_tr(t_symbol* s);
KEL_API const char* str_tr(const char* text);
// Formats like sprintf; a translated format is used only when its conversions are
// exactly those of the source format. The buffer is taken to hold 4096 bytes.
KEL_API int sprintf_tr(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The bounded form for Kel's own callers.
KEL_API int snprintf_tr(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
KEL_API const char* mayquote(const char* text);

KEL_API void translation_init(void);
KEL_API void translation_initpreferences(void);
KEL_API void translation_initpaths(void);
KEL_API t_kel_err translation_set(t_symbol* language);
KEL_API void translation_getpreferredlanguage(char** code, char** name);
KEL_API long translation_getinterfacepath(const char* name, short* path);

// The language choice and the active translation.
// The preferences call these once they exist: loaded(1) when the preferences are read,
// set(value) for the "translation" preference.
KEL_API void translation_preferencesloaded(long loaded);
KEL_API void translation_preference_set(t_symbol* value);
// The file database and the package manager are told through these seams.
typedef void (*t_translation_droponquit_fn)(long drop);
typedef void (*t_translation_packages_fn)(t_symbol* name, short folder);
KEL_API void translation_sethooks(t_translation_droponquit_fn droponquit, t_translation_packages_fn packages);
KEL_API short translation_getextrasfolder(void);

KEL_API t_symbol* translation_getcurrentlanguage(void);
KEL_API t_symbol* translation_getcurrent(void);   // name of the active translation, or null
KEL_API const char* translation_getlanguagelist(void);
KEL_API long translation_matches(t_symbol* a, t_symbol* b);
KEL_API const char* translation_namefor_code(const char* code);  // display name of a language code, or null

// Readers of translation tables (files and the fuzz target use them): each pair read
// is handed to the function.
typedef void (*t_translation_pair_fn)(void* arg, const char* source, const char* translation);
KEL_API long translation_read_quotedpairs(const char* text, long length, t_translation_pair_fn fn, void* arg);
KEL_API long translation_read_csv(const char* text, long length, t_translation_pair_fn fn, void* arg);
// Adds one pair to the table (start-up and tests).
KEL_API void translation_addpair(const char* source, const char* translation);
// 1 when the two formats have the same conversions in the same order.
KEL_API long translation_formats_match(const char* source, const char* translated);

KEL_END_C

#endif
