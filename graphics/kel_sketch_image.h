// The image buffer object "sketch_image": one image whose pixels messages edit directly.
#ifndef KEL_SKETCH_IMAGE_H
#define KEL_SKETCH_IMAGE_H

#include "graphics/jgraphics.h"

KEL_BEGIN_C

typedef struct _sketch_image t_sketch_image;

KEL_API void sketch_image_init(void);
KEL_API t_sketch_image* sketch_image_new(t_symbol* s, long ac, t_atom* av);
KEL_API void sketch_image_free(t_sketch_image* x);

// Handlers of the messages of the same names; the ones that can fail answer -1.
KEL_API t_kel_err sketch_image_read(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_setpixel(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_getpixel(t_sketch_image* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);
KEL_API t_kel_err sketch_image_clear(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_clearchannel(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_alphachroma(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_copypixels(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_copychannel(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_flip(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_adjustchannel(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_swapxy(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_scale(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_fromnamedmatrix(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
KEL_API t_kel_err sketch_image_tonamedmatrix(t_sketch_image* x, t_symbol* s, long ac, t_atom* av);
// The image as a surface (premultiplied, as every surface is); the image keeps it.
KEL_API t_jsurface* sketch_image_getsurface(t_sketch_image* x);
KEL_API t_jsurface* sketch_image_get_image_surface(t_sketch_image* x);
KEL_API long sketch_image_width(t_sketch_image* x);
KEL_API long sketch_image_height(t_sketch_image* x);
// Straight (not premultiplied) pixels, blue, green, red, alpha, width * 4 bytes a row; null without pixels.
KEL_API const unsigned char* sketch_image_pixels(t_sketch_image* x);

KEL_END_C

#endif
