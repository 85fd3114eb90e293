// The colour pop-up's palettes: one list shared by every pop-up, built once (user
// palettes, package palettes, the three defaults, the user "Palettes" folder), the
// current palette kept between pop-ups, and the user palettes kept in the simple
// preferences under "userpalettes".
#pragma once

#include "data/dictionary.h"
#include "kernel/kel.h"

KEL_BEGIN_C

enum { COLORPOPUP_SLOTS = 30, COLORPOPUP_USERPALETTES = 3, COLORPOPUP_COLORINFO_ATOMS = 11 };

KEL_API void colorpopup_initpalettes(void);
KEL_API void colorpopup_adduserpalettes(void);
KEL_API void colorpopup_inituserpalettes(void);
KEL_API void colorpopup_initpalette(t_dictionary* palette, t_symbol* label);
KEL_API void colorpopup_readpalettesfromfolder(short path);
KEL_API t_dictionary* colorpopup_readpalette(const char* filename, short path);
KEL_API t_dictionary* colorpopup_readuserpalette(const char* filename, short path);
KEL_API void colorpopup_createdefaultpalettes(void);
KEL_API void colorpopup_setstylecolors(t_object* style, t_dictionary* palette);
KEL_API void colorpopup_store(t_dictionary* palette, long slot, const t_jrgba* colour);

KEL_API long colorpopup_palettecount(void);
KEL_API t_dictionary* colorpopup_palette(long index);
KEL_API t_symbol* colorpopup_palettename(long index);
// A new array of every name in list order (the caller frees it with sysmem_freeptr);
// none when the list is empty.
KEL_API void colorpopup_getpalettenames(long* count, t_symbol*** names);
KEL_API long colorpopup_currentpalette(void);
KEL_API t_symbol* colorpopup_currentpalettename(void);
KEL_API long colorpopup_currentpaletteisreadonly(void);
// Makes a palette current; answers 1 when the index is in the list.
KEL_API long colorpopup_setcurrentpalette(long index);
// Step the current palette and send the pop-up (when given) "setpalette".
KEL_API void colorpopup_nextpalette(t_object* popup);
KEL_API void colorpopup_prevpalette(t_object* popup);
// Asks the chooser ("getcolorinfo" slot) and stores its answer into the current user
// palette's slot; answers 1 when the user palettes changed.
KEL_API long colorpopup_storecolorinuserpalette(t_object* chooser, long slot);
// A copy of the user palettes under "userpalettes" in the simple preferences.
KEL_API void colorpopup_saveuserpalettes(void);

KEL_API short colorpopup_getpalettesavepath(void);
KEL_API void colorpopup_importpalette(void);
KEL_API void colorpopup_exportpalette(void);
// The import behind the dialog: answers 0 when the file was listed, 1 when it lies in
// the "Palettes" folder already, -1 when it is refused (name, size or content).
KEL_API long colorpopup_importpalettefile(const char* filename, short path);

KEL_END_C

namespace kelprefs {
// Frees the list and forgets the user palettes (tests start afresh).
void reset_colorpalettes_for_testing();
} // namespace kelprefs
