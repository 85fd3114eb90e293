// The video category's preview: a clip view around one movie-player object of the matrix
// layer ("plk.movie"), poster frames cached as JPEG files, and the running frames of the
// movie a photo grid previews.
#ifndef KEL_BROWSER_VIDEOPREVIEW_H
#define KEL_BROWSER_VIDEOPREVIEW_H

#include <string>

#include "kernel/kel.h"

namespace kel::browser {

struct VideoPreview;

VideoPreview* videopreview_new();
void videopreview_free(VideoPreview* v);
// Makes the clip view once; the owner hears the movie's inner object.
void videopreview_make(VideoPreview* v, t_object* owner);
// 1 when the notification was the movie's and has been taken.
long videopreview_notify(VideoPreview* v, t_object* sender, t_symbol* msg, void* data);
void videopreview_close(VideoPreview* v);
t_object* videopreview_supplyimage(VideoPreview* v, long index, t_symbol* file, t_symbol* path);
void videopreview_play(VideoPreview* v, t_object* grid, long index, t_symbol* file, t_symbol* path, bool start);
void videopreview_setsize(VideoPreview* v, long size);
// The size a movie of w by h is read at for a preview of the given size (its own when it fits).
void videopreview_fitsize(long w, long h, long size, long* outw, long* outh, bool* adapt);
// The cache file of a movie's poster: a digest of its folder and name, ".jpg".
std::string videopreview_postername(const char* path, const char* file);

} // namespace kel::browser

#endif
