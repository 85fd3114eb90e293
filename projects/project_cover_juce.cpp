// Projects keep their cover image as a surface of the drawing layer and store it as PNG
// inside Base64.
#include "graphics/jgraphics.h"
#include "projects/kel_project.h"

namespace {
void* cover_decode(const char* base64, long length) {
    return jgraphics_image_surface_create_from_base64(base64, (unsigned long)length);
}
void cover_encode(void* surface, char** base64, long* length) {
    jgraphics_write_image_surface_to_base64((t_jsurface*)surface, JGRAPHICS_FILEFORMAT_PNG, base64, length);
}
void cover_free(void* surface) { jgraphics_surface_destroy((t_jsurface*)surface); }
} // namespace

void project_coverimage_usetoolkit(void) { project_setimagecodec(cover_decode, cover_encode, cover_free); }
