// The text boxes a person types into beside the object box: the message box ("message")
// and the comment ("comment"). Both keep their text in the box's text field, so they are
// saved, typed and retyped as object boxes are.
#ifndef KEL_TEXTBOXES_H
#define KEL_TEXTBOXES_H

#include "patcher/jpatcher.h"

KEL_BEGIN_C

// Registers "message" and "comment" in the box name space (once); the patcher interface's
// start-up calls them.
KEL_API void jmessage_initclass(void);
KEL_API void jcomment_initclass(void);

// A message box's content as text (its atoms, "$1" kept); null for another object.
KEL_API t_symbol* jmessage_gettext(t_object* x);
// Whether the box shows its click flash now.
KEL_API long jmessage_isflashing(t_object* x);

KEL_END_C

#ifdef __cplusplus
namespace kelobj {
// What both text boxes begin with: the box, then their two colours.
struct t_textbox {
    t_jbox box;
    t_jrgba bgcolor;
    t_jrgba textcolor;
};
// The colour attributes "bgcolor" and "textcolor", saved where they differ from the
// class's defaults (four numbers each), and the font attributes following the style.
void textbox_initclass(t_class* c, const char* bgdefault, const char* textdefault);
// Sets the defaults, then the dictionary's "bgcolor" and "textcolor", on the box.
void textbox_readcolors(t_textbox* x, t_dictionary* d, const t_jrgba& bg, const t_jrgba& text);
// The text field's typing: typed in the unlocked patcher as an object box is.
void textbox_setfieldflags(t_jbox* b, bool wordwrap);
} // namespace kelobj
#endif

#endif
