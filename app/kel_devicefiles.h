// Messages of the global object for device files and the object server.
#ifndef KEL_DEVICEFILES_H
#define KEL_DEVICEFILES_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void* kel_makebkld(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_openbkld(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_startkelserver(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_stopkelserver(t_object* x);
KEL_API void* kel_handleremotesend(t_object* x, t_symbol* s, long ac, t_atom* av);
KEL_API void* kel_debugipc(t_object* x, t_atom_long on);

KEL_END_C

#endif
