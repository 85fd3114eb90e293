// The "tab" box: a segmented row of view names with one active segment.
#ifndef KEL_UI_TABBOX_H
#define KEL_UI_TABBOX_H

#include "kernel/kel.h"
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
// The toolkit's share: the drawing and the mouse.
KEL_API void tabbox_initpaint(void);

KEL_END_C

#endif
