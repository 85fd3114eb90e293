// "patcherbrowser": the file browser view, a hidden patcher of boxes over a target view, run
// by a category owner and a browser model; the results lists call back into it under the
// name "__patcherbrowser__". "browserdragger" carries a result out of it.
#ifndef KEL_BROWSER_PATCHERBROWSER_H
#define KEL_BROWSER_PATCHERBROWSER_H
#include "kernel/kel.h"
#include "data/dictionary.h"

KEL_BEGIN_C

KEL_API void patcherbrowser_initclass(void);
// The browser whose target view is the view, or null.
KEL_API t_object* patcherbrowser_visiblefortarget(t_object* view);

// The assembly: the browser's boxes in the hidden patcher shown by the browser view, its
// owner found by category and name space, its own model; entered in the table under the
// target view (none: a browser of its own window). With a view-control row when asked.
KEL_API t_object* patcherbrowser_assemble(t_object* patcher, t_object* browserview, t_object* targetview,
                                          t_symbol* category, t_symbol* classnamespace, long viewcontrols);
// The same with a given owner (tests) and no model when null.
KEL_API t_object* patcherbrowser_assemble_with(t_object* patcher, t_object* browserview, t_object* targetview,
                                               t_symbol* category, t_symbol* classnamespace, t_object* owner,
                                               t_object* model, long viewcontrols);
// The view that shows the hidden patcher, when it is made after the boxes.
KEL_API void patcherbrowser_setbrowserview(t_object* browser, t_object* view);
// Lays the boxes out in a rectangle of the size given.
KEL_API void patcherbrowser_layout(t_object* browser, double width, double height);

// Test access: one of "label", "search", "results", "tabs", "details", "divider",
// "gridlabel", "gridicon", "gridpanel", "listlabel", "listicon", "listpanel" (null when absent).
KEL_API t_object* patcherbrowser_getbox(t_object* browser, const char* role);
KEL_API t_dictionary* patcherbrowser_getquery(t_object* browser);
KEL_API t_symbol* patcherbrowser_getsearchtext(t_object* browser);
KEL_API long patcherbrowser_getsubcategory(t_object* browser, long* pending);
KEL_API void patcherbrowser_setsubmenushowing(t_object* browser, long showing);
KEL_API t_dictionary* patcherbrowser_rememberedtabs(void);

KEL_END_C
#endif
