// Offscreen pictures under their older names, on the drawing layer: a picture's data
// (any image the layer reads) becomes an image surface, and a part of one is drawn into
// a drawing context. Drawing text at a pen position belonged to a port this system has
// not got: drawstr draws nothing.
#include "graphics/jgraphics.h"
#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API t_jsurface* GWorldFromPict(t_handle pict) {
    if (!pict || !*pict) return nullptr;
    long size = sysmem_handlesize(pict);
    if (size <= 0) return nullptr;
    return jgraphics_image_surface_create_from_filedata(*pict, (unsigned long)size);
}

KEL_API long CopyFromGWorld(t_jsurface* gworld, t_jgraphics* g, const t_rect* src, const t_rect* dst) {
    if (!gworld || !g) return -1;
    t_rect whole = {0, 0, (double)jgraphics_image_surface_get_width(gworld),
                    (double)jgraphics_image_surface_get_height(gworld)};
    t_rect from = src ? *src : whole;
    t_rect to = dst ? *dst : from;
    if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0) return -1;
    jgraphics_image_surface_draw(g, gworld, from, to);
    return 0;
}

KEL_API void drawstr(const char* text) { (void)text; }

KEL_END_C
