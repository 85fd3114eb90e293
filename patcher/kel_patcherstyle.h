// The patcher's style colours (the patcher's side of the styles, prefs/kel_style.h): the
// colour and font attributes its boxes inherit from it, the colours it holds itself in its
// document, and its local styles in its document.
#ifndef KEL_PATCHERSTYLE_H
#define KEL_PATCHERSTYLE_H

#include "prefs/kel_style.h"

KEL_BEGIN_C

KEL_API void jpatcher_class_style_init(t_class* c);
KEL_API t_kel_err jpatcher_attr_setpatchlinecolor(t_object* p, t_attr* a, long ac, t_atom* av);
KEL_API t_kel_err jpatcher_attrsetlockedbgcolor(t_object* p, t_attr* a, long ac, t_atom* av);
KEL_API t_kel_err jpatcher_attrseteditingbgcolor(t_object* p, t_attr* a, long ac, t_atom* av);
KEL_API void jpatcher_stylecolors_appendtodictionary(t_object* p, t_dictionary* d);
KEL_API void jpatcher_stylecolors_fromdictionary(t_object* p, t_dictionary* d);
KEL_API void jpatcher_style_attrchanged(t_object* p, t_symbol* name);
KEL_API void jpatcher_initstyle(t_object* p);
// A patcher document's "styles": read into the patcher's local styles, and written from them.
// Styles that clash with a different local style of the same name are listed in
// `clashes` (made when needed; name -> style dictionary) for jpatcher_checkstylename.
KEL_API void jpatcher_definestylesfromdictionary(t_object* p, t_dictionary* d, t_dictionary** clashes);
KEL_API void jpatcher_checkstylename(t_object* p, t_object* box, t_dictionary* clashes);
KEL_API void jpatcher_appendstylestodictionary(t_object* p, t_dictionary* d);

KEL_END_C

#endif
