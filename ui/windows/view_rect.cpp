// The view's "rect" under the names of the view accessors, and moving an old-style
// window without keeping it on the screen.
#include "ui/windows/kel_windows.h"

KEL_BEGIN_C

KEL_API t_kel_err patcherview_get_rect(t_object* view, t_rect* r) {
    if (!view || !r || !object_valid(view)) return KEL_ERR_NULLPTR;
    double v[4] = {};
    if (object_attr_getdouble_array(view, gensym("rect"), 4, v) < 4) return KEL_ERR_GENERIC;
    *r = {v[0], v[1], v[2], v[3]};
    return KEL_ERR_NONE;
}

KEL_API t_kel_err patcherview_set_rect(t_object* view, t_rect* r) {
    if (!view || !r || !object_valid(view)) return KEL_ERR_NULLPTR;
    double v[4] = {r->x, r->y, r->width, r->height};
    return object_attr_setdouble_array(view, gensym("rect"), 4, v);
}

// The window keeps its size; the desktop may leave it partly off the screen.
void wind_noworrymove(t_object* wind, long x, long y, long front) {
    if (!wind || !object_valid(wind)) return;
    double v[4] = {};
    if (object_attr_getdouble_array(wind, gensym("rect"), 4, v) < 4) return;
    v[0] = double(x);
    v[1] = double(y);
    object_attr_setdouble_array(wind, gensym("rect"), 4, v);
    if (front) object_method_typed(wind, gensym("selectwindow"), 0, nullptr, nullptr);
}

KEL_END_C
