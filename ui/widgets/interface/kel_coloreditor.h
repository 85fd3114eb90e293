// The colour theme editor: one "coloreditor" object whose attributes are every colour of
// the interface theme (and its "off" colour) and the global style's default colours, read
// and written in place; its colours saved as NAME.kelcolors and loaded back.
#ifndef KEL_UI_COLOREDITOR_H
#define KEL_UI_COLOREDITOR_H

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void coloreditor_initclass(void);
// The one instance, registered in "nobox" as "__coloreditor__" (made on first call).
KEL_API t_object* coloreditor_new(void);
// The folder colour files are saved in ("customized-interfaces" of the preferences
// folder, made when missing); 0 when there is none.
KEL_API short coloreditor_getsavepath(void);

// The "listcolorfiles" menu: the colour files of the "interfaces" folder, then those of the
// save folder, shown without their suffix.
typedef struct _jmenu t_jmenu;
typedef struct _jcommand t_jcommand;
KEL_API void coloreditor_listcolorfiles(t_object* ignored, t_jmenu* menu, t_jcommand* command);
// Loads the colour file the menu lists under that item id into the editor; -1 when the id
// lists none or the file cannot be read.
KEL_API long coloreditor_loadlisted(t_atom_long id);

KEL_END_C

#endif
