// The class set-ups of the category owners, in the order the registry makes them.
#ifndef KEL_BROWSER_OWNERS_H
#define KEL_BROWSER_OWNERS_H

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

// The audio owner's length table (milliseconds, index 0 to 128), the table index of a
// range position, and the text of a tick label at a table index.
double audio_duration(long index);
long audio_position_index(long position);
std::string audio_tick_label(long index);
void bbbang_initclass();

} // namespace kel::browser

#endif
