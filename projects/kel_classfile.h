// Properties that external bundles declare about themselves in their Info.json
// ("Q09ObjectProperties"), cached per file, and the version check of the externals
// that ship with the application. Reading them never loads a bundle's code.
#ifndef KEL_CLASSFILE_H
#define KEL_CLASSFILE_H

#include "kernel/kel_types.h"

typedef struct _hashtab t_hashtab;
typedef struct _dictionary t_dictionary;

KEL_BEGIN_C

// The application version the factory externals are checked against: 8.0.1.
#define CLASSFILE_APP_VERSION 0x801

KEL_API t_symbol* class_getproperty(t_class* c, t_symbol* property);
KEL_API t_symbol* classfilename_getproperty(t_symbol* filename, t_symbol* property);
KEL_API t_symbol* classfilename_getproperty_forfile(t_symbol* filename, short folder, t_symbol* property);
KEL_API long classfilename_readproperties(t_symbol* filename, short folder, t_hashtab* properties);
KEL_API long classfilename_doreadproperties(const char* filename, short folder, t_hashtab* properties);
// The bundle's information dictionary (the caller frees it), or null.
KEL_API t_dictionary* classfilename_loadbundle(const char* filename, short folder);
// 0 same version or nothing compared, 1 newer, -1 older than the application's.
KEL_API long classfilename_verify_version(const char* filename, short folder, const char* reportname, long report);
// How many times an information dictionary has been read (for the cache's tests).
KEL_API long classfilename_bundlereads(void);
// Has every bundle the loader loads checked (and reported) against the application version.
KEL_API void classfilename_watchloads(void);

KEL_END_C

#endif
