// Cord painting with the drawing interface.
#ifndef KEL_JPATCHLINE_PAINT_H
#define KEL_JPATCHLINE_PAINT_H

#include "graphics/jgraphics.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

// Registers the painters of "signal", "plk_matrix", "plk_gl_texture" and "multichannelsignal"
// and puts the painter behind the cords' "paint" message.
KEL_API void jpatchline_paint_init(void);
KEL_API void jpatchline_paint(t_jpatchline* l, t_object* view, long selected, long mouseover);
KEL_API void jpatchline_paint_signal(t_jpatchline* l, t_object* view, long selected, long mouseover);
KEL_API void jpatchline_paint_multichannelsignal(t_jpatchline* l, t_object* view, long selected, long mouseover);
KEL_API void jpatchline_paint_plk_matrix(t_jpatchline* l, t_object* view, long selected, long mouseover);
KEL_API void jpatchline_paint_plk_gl_texture(t_jpatchline* l, t_object* view, long selected, long mouseover);
KEL_API t_jpath* jpatchline_getstrokedpath(t_jpatchline* l, t_jgraphics* g);

KEL_END_C

#endif
