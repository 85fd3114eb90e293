// The "obfile" class: a file handle behind attributes and messages.
#ifndef KEL_OBFILE_H
#define KEL_OBFILE_H

#include "files/kel_fileformat.h"

KEL_BEGIN_C

typedef struct _obfile t_obfile;

KEL_API void obfile_init(void);
KEL_API long obfile_open(t_obfile* x);
KEL_API void obfile_close(t_obfile* x);
// Four-character code of a symbol: its first four characters padded with spaces; "TEXT" for the empty symbol.
KEL_API t_fourcc sym2type(t_symbol* s);
// Fills the kernel's hooks this layer provides (the obfile class at obex_init); call before obex_init.
KEL_API void files_install_hooks(void);

KEL_END_C

#endif
