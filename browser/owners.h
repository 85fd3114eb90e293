// The class set-ups of the category owners, in the order the registry makes them.
#ifndef KEL_BROWSER_OWNERS_H
#define KEL_BROWSER_OWNERS_H

#include "kernel/kel_types.h"

#include <string>

namespace kel::browser {

void objects_owner_initclass();
void audio_owner_initclass();
void video_owner_initclass();
void image_owner_initclass();
void snippet_owner_initclass();
void shaders_owner_initclass();
void glowen_owner_initclass();
void zelk_owner_initclass();
void collections_owner_initclass();
void plugin_owner_initclass();
// Both domains of each.
void vormfile_owner_initclass();
void vormop_owner_initclass();
// The options the owners add to the preferences, known before the owners are made.
void audio_owner_defineprefs();
void pictures_owner_defineprefs(bool video);

// The audio owner's length table (milliseconds, index 0 to 128), the table index of a
// range position, and the text of a tick label at a table index.
double audio_duration(long index);
long audio_position_index(long position);
std::string audio_tick_label(long index);
void bbbang_initclass();

// The toolkit lends the audio category its play circles: a component made for the owner,
// whose "resume" hands over an object answering "reset" and "setprogress". Without a maker
// the category gives no preview.
using PreviewCircleMaker = void* (*)(t_object* owner);
void audio_set_circle_maker(PreviewCircleMaker make);

} // namespace kel::browser

#endif
