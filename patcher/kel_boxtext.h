// Box text and fonts: the text of a box's text field, font and justification changes
// that keep the box's look, re-laying to a number of lines and fitting to the text.
#ifndef KEL_BOXTEXT_H
#define KEL_BOXTEXT_H

#include "patcher/jpatcher.h"
#include "sched/kel_systhread.h"

KEL_BEGIN_C

KEL_API void jbox_settext(t_jbox* b, const char* text);
KEL_API void jbox_updatetextfield(t_jbox* b);
KEL_API void jbox_updatetextfield_safe(t_jbox* b, long locked);
KEL_API void jbox_updatetextfield_lockmutex(t_jbox* b, t_systhread_mutex mutex);
// 0 left, 1 center, 2 right; anything else is left.
KEL_API void jbox_settextjustification(t_jbox* b, long value);
KEL_API void jbox_fontchanged(t_jbox* b, t_symbol* name);
KEL_API void jbox_bfont(t_jbox* b, long size, long fontnumber);
KEL_API void jbox_measuretext(t_jbox* b, t_symbol* which, long* lines, double* ratio);
KEL_API void jbox_fontfixwidth(t_jbox* b, t_symbol* which, long lines, double ratio);
KEL_API void jbox_reline(t_jbox* b, t_symbol* which, long lines);
KEL_API void jbox_bfixwidth(t_jbox* b, t_symbol* s, long argc, t_atom* argv);
KEL_API void jbox_set_to_defaultsize(t_jbox* b, t_symbol* s, long argc, t_atom* argv);
// The width and height the class gives a box's rectangle of that name: its prototype's, else
// its rectangle attribute's default ("presentation_rect" falls back on "patching_rect");
// 0 when the class gives none.
KEL_API long jbox_class_defaultsize(t_class* c, t_symbol* which, double* w, double* h);
KEL_API void jbox_prepareforfontchanges(t_jbox* b);
KEL_API void jbox_updatesizeafterfontchanges(t_jbox* b);
KEL_API void jbox_setrect_scalefontsize(t_jbox* b, t_symbol* which, const t_rect* rect);
KEL_API void jbox_updatefont(t_jbox* b, t_symbol* attr, t_symbol* fontname, long face, long justification, double size);
// The box's font fields for the font style attributes it does not hold (name: only that
// one), from its style, its patcher or the defaults.
KEL_API void jbox_style_refresh(t_jbox* b, t_symbol* name);
// An object box's font and colour attributes read from its dictionary are its own; its
// named style comes first, as assigning one discards own values.
KEL_API void jbox_style_fromdictionary(t_jbox* b, t_dictionary* d);
// The "fontsize" setter: old files convert their sizes; nothing is below 4.
KEL_API void jbox_setfontsize(t_jbox* b, double size);
// Puts the arguments of the box's patcher (an abstraction's) in place of the "#1" …
// of the atoms; 1 when something changed, 0 when the patcher has none.
KEL_API long jbox_replacepoundargs(t_jbox* b, long ac, t_atom* av);
// The size a box of that patcher stores for a given size.
KEL_API double jbox_convertfontsize(t_jbox* b, double size);
// A rectangle name from message arguments: none "patching_rect", a view the rectangle
// it shows (stored in *view), a symbol itself.
KEL_API t_symbol* jbox_whichviewrect(t_jbox* b, long argc, t_atom* argv, t_object** view);
// The layout kept while no view showed the box (fixwidth, line counts), applied now.
KEL_API void jbox_applyboxtextinfo(t_jbox* b);
// The drawing layer's height-to-character-height ratio of a font, for sizes of old files.
KEL_API void jbox_text_setfontratio(double (*fn)(t_symbol* family, long face, double size));

KEL_END_C

#ifdef __cplusplus
namespace kelpatch {
void jbox_text_initclass(t_class* c, long flags);
void jbox_text_new(t_jbox* b, long flags, t_dictionary* d, t_symbol* text);
t_object* jbox_text_field(t_jbox* b);   // made on first use
void jbox_text_ready(t_jbox* b);
void jbox_text_free(t_jbox* b);
// The box's atoms (an object box reads them from its text at the first need); null: none.
t_binbuf* jbox_text_atoms(t_jbox* b);
bool jbox_text_hasatoms(t_jbox* b);
// The text and line counts a box with a text field saves; true when the field, not the
// text the box was made with, decides its "text".
bool jbox_text_appendtodictionary(t_jbox* b, t_dictionary* d);
} // namespace kelpatch
#endif

#endif
