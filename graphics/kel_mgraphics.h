// The scripted drawing object "mgraphics": the drawing interface as messages, for code
// that can only send messages, with relative coordinates and automatic filling; and its
// companions "mgraphics_pattern", "mgraphics_path" and "mgraphics_svg".
#ifndef KEL_MGRAPHICS_H
#define KEL_MGRAPHICS_H

#include "graphics/jgraphics.h"

KEL_BEGIN_C

typedef struct _mgraphics t_mgraphics;

KEL_API void mgraphics_initclass(void);
KEL_API t_mgraphics* mgraphics_new(t_symbol* s, long ac, t_atom* av);
KEL_API void mgraphics_free(t_mgraphics* x);
KEL_API t_kel_err mgraphics_call_jgraphics_method(t_mgraphics* x, t_symbol* s, long ac, t_atom* av);
// The first n atoms as doubles; non-numbers, infinities, NaNs and extreme magnitudes read as 0.
KEL_API void mgraphics_doubles_from_atoms(long ac, const t_atom* av, long n, double* out);
// What the host sets before each paint, and the drawing's own surface (null when hosted).
KEL_API t_jgraphics* mgraphics_get_context(t_mgraphics* x);
KEL_API t_jsurface* mgraphics_get_own_surface(t_mgraphics* x);

KEL_END_C

#endif
