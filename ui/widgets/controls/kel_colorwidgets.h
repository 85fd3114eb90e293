// The colour pop-up's own boxes and the colour well. The pop-up builds its patcher from
// "slider" (the opacity), "sw2" (hue strip), "sw3" (saturation and brightness field),
// "sw4" (variations) and "sw5" (the palette's colour chooser); they pass the 11 atoms of
// a colour info to each other: the base colour, the colour, the variation's transform,
// then 0 and 0.0.
#pragma once

#include "kernel/kel.h"
#include "patcher/jpatcher.h"

#include <string>

KEL_BEGIN_C
KEL_API void colorwidgets_initclass(void);
KEL_API void colorwell_initclass(void);
KEL_API void colorpopup_initclass(void);
// Shows the current palette in the current pop-up (what palette stepping asks for).
KEL_API void colorpopup_setpalette(t_object* popup);
KEL_END_C

namespace kelcolorwidgets {
// The colour of a colour info's atoms 4 to 7 (its second colour); false when short.
bool info_colour(long ac, const t_atom* av, t_jrgba* out);
void make_info(t_atom* av, const t_jrgba& base, const t_jrgba& colour, t_symbol* transform);
// The variation selector's transforms and the colour one of them makes of `base`.
t_jrgba transform_colour(const t_jrgba& base, t_symbol* transform, double amount);
// Text as one quoted word of attribute text (blanks and "@" stay inside it).
std::string quoted_word(const char* text);
// A theme colour's first colour.
t_jrgba theme_colour(const char* id);
// The current pop-up, or none; a pop-up's patcher and the box it made for a role (the
// roles of kelcolorpopup::layout).
t_object* current_popup();
t_jpatcher* popup_patcher(t_object* popup);
t_object* popup_box(t_object* popup, const char* role);
} // namespace kelcolorwidgets
