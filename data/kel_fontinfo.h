// The legacy font table: old patchers name fonts by number and sizes by number.
#ifndef KEL_DATA_FONTINFO_H
#define KEL_DATA_FONTINFO_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void fontinfo_init(void);
// Binds a number to a name both ways (names are looked up without case); "kel fontinfo".
KEL_API void fontinfo_add(long number, t_symbol* name);
// The name registered for the number, else "Arial" (this system numbers no fonts itself).
KEL_API t_symbol* fontinfo_getname(long number);
// The name registered for the number, or null.
KEL_API t_symbol* fontinfo_lookup(long number);
// The number registered for the name, or -1.
KEL_API long fontinfo_getnumber(t_symbol* name);
// A legacy size as the size used now (times the import scale, 1 unless changed).
KEL_API double fontinfo_getsize(long size);
// The import scale; the application object's "getimportfontscale" answers it.
extern __attribute__((visibility("default"))) double g_kel_importfontscale;
// The encoding old fonts' text is in, and whether text is checked for it on reading (1).
KEL_API t_symbol* fontinfo_getencoding(long number);
KEL_API long fontinfo_prefcheckencoding(void);
// Old fonts' text as UTF-8 (UTF-8 stays as it is), and back, in new blocks.
KEL_API char* fontinfo_convert(const char* text, long length, long* outlength);
char* fontinfo_reconvert(const char* text, long length, long* outlength);
KEL_API t_kel_err fontinfo_reconverthandle(t_handle h);

KEL_END_C

#endif
