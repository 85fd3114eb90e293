// What the text field's engine part asks of its drawing part.
#pragma once

#include "patcher/kel_textfield.h"

KEL_BEGIN_C

typedef struct _textfield_drawing {
    void (*getlayoutinfo)(t_textfield* x, long includewhitespace, double* width, double* height, long* lines,
                          double* minwidth, double* minheight);
    struct _jfont* (*createfont)(t_textfield* x);
    long (*newtextlayout)(t_textfield* x, t_object* view, struct _jtextlayout** out);
    void (*paint)(t_textfield* x, t_object* view);
    void (*destroyfont)(struct _jfont* f);
} t_textfield_drawing;

void textfield_setdrawing(const t_textfield_drawing* d);

KEL_END_C

#ifdef __cplusplus
namespace keltextfield {
// Drops the measurement cache (and its font).
void dropcache(t_textfield* x);
// The owner's frozen text, or null.
const char* frozen_text(t_textfield* x);
// The owner's rectangle for the view: presentation when the owner belongs to it and
// the view presents, else patching.
bool owner_rect_for_view(t_textfield* x, t_object* view, t_rect* r);
}
#endif
