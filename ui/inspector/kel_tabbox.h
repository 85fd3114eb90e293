// The "tab" box: a segmented row of view names with one active segment.
#ifndef KEL_UI_TABBOX_H
#define KEL_UI_TABBOX_H

#include "kernel/kel.h"
#include "graphics/jgraphics.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

// Told of a press on a segment: the callback's argument, the tab box, the segment's name
// and the press's offset inside the segment.
typedef void (*t_tabbox_dragcallback)(t_object* arg, t_object* tab, t_symbol* name, double offset);

typedef struct _tabbox {
    t_jbox box;
    t_atom* tabs;
    long ntabs;
    t_atom_long activetab;
    t_atom_long mode, valign, segmented, colorselectedtext, scrollmode;
    t_jrgba tabcolor, htabcolor, textcolor;
    t_tabbox_dragcallback dragcallback;
    t_object* dragarg;
} t_tabbox;

KEL_API void tabbox_initclass(void);
// The segment under a horizontal position in a box of that width, or -1.
KEL_API long tabbox_hit(t_tabbox* x, double px, double width);
// A press at that position: chooses the segment and tells the drag callback.
KEL_API void tabbox_press(t_tabbox* x, double px, double width);
KEL_API t_symbol* tabbox_activename(t_tabbox* x);
// The toolkit's share: the drawing and the mouse, and the pop-up below a segment.
KEL_API void tabbox_initpaint(void);

// Shows a pop-up of names (icons may be null) below the named segment of the tab box,
// from the press's offset in it; answers the chosen item's number from 1, or 0.
typedef long (*t_tabbox_popupfn)(t_object* tab, t_symbol* segment, double offset, long count, const char** names,
                                 t_jsurface** icons);
KEL_API void tabbox_setpopup(t_tabbox_popupfn fn);
KEL_API t_tabbox_popupfn tabbox_getpopup(void);

KEL_END_C

#endif
