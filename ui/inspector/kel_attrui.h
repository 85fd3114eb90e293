// The "attrui" box: an attribute editor placed above a box and connected to it, made by
// connected control insertion and by dragging an attribute onto a patcher. It names its
// attribute ("attr") and sends whatever arrives as that attribute's new value.
#ifndef KEL_UI_ATTRUI_H
#define KEL_UI_ATTRUI_H

#include "kernel/kel.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

typedef struct _attrui {
    t_jbox box;
    t_symbol* attr;
    void* out;
    long nvalues;         // the value last sent, shown in the box
    t_atom values[16];
    t_jrgba bgcolor, textcolor;
} t_attrui;

KEL_API void attrui_initclass(void);
// The value as the box shows it: "name value…", or the name alone before one was sent.
KEL_API void attrui_text(t_attrui* x, char* out, size_t size);
// The toolkit's share: the drawing.
KEL_API void attrui_initpaint(void);

KEL_END_C

#endif
