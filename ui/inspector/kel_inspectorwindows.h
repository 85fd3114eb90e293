// The inspector's controller (following the active patcher window's selection, shown in its
// side bar) and the single inspector (a window on one object), with the parts they share.
#ifndef KEL_UI_INSPECTORWINDOWS_H
#define KEL_UI_INSPECTORWINDOWS_H

#include "ui/inspector/kel_inspector.h"

KEL_BEGIN_C

typedef struct _inspectorcontroller t_inspectorcontroller;
typedef struct _singleinspector t_singleinspector;

// Registers "inspectorcontroller", "singleinspector" and the tab box, and makes the
// controller that belongs to no holder.
KEL_API void inspectorwindows_initclass(void);

// The window's patcher: locked, without scroll bars, titled "inspector".
KEL_API t_jpatcher* inspector_makepatcher(t_object* owner, const t_rect* r, t_symbol* toolbarid);
// The tab box over the inspector box (and the separator line under it when asked and the
// line class exists); null when it cannot be made.
KEL_API t_object* inspector_maketab(t_object* owner, t_jpatcher* p, t_object* inspector, t_object** separator,
                                    const char* extras, double tabheight);
KEL_API void inspector_resized(t_jpatcher* p, t_object* tab, t_object* separator, t_object* inspector, double tabheight);
KEL_API void jinspector_tabdrag(t_object* inspector, t_object* tab, t_symbol* name, double offset);
// Paste onto the selected row: attribute data from the clipboard, else text into the cell.
KEL_API void jinspector_paste(t_object* inspector);
// Opens the reference page of the row's attribute ("patcher" for the patcher itself).
KEL_API void jinspector_attr_ref(long patcher, t_attreditor* e);

KEL_API t_inspectorcontroller* inspectorcontroller_new(void);
KEL_API void inspectorcontroller_free(t_inspectorcontroller* x);
// The drawer's inspector of the view's holder: built on the view's selection and shown.
KEL_API t_object* inspectorcontroller_open(t_object* view, long editname, long sidebar);
KEL_API t_inspectorcontroller* inspectorcontroller_setup(t_object* view, long count, t_atom* atoms, long sidebar);
KEL_API void inspectorcontroller_constructor(t_inspectorcontroller* x);
KEL_API t_object* inspectorcontroller_vis(t_inspectorcontroller* x, long editname);
KEL_API void inspectorcontroller_checkselection(t_inspectorcontroller* x, long force);
KEL_API void inspectorcontroller_forcecheckselection(t_inspectorcontroller* x);
KEL_API void inspectorcontroller_setactiveview(t_inspectorcontroller* x, t_object* view);
KEL_API void inspectorcontroller_change_view(t_inspectorcontroller* x, long index);
KEL_API void inspectorcontroller_activewindow(t_inspectorcontroller* x, t_object* window);
KEL_API void inspectorcontroller_settitle(t_inspectorcontroller* x);
KEL_API void* inspectorcontroller_notify(t_inspectorcontroller* x, t_symbol* s, t_symbol* msg, void* sender, void* data);
// The side-bar controller of a holder, or null.
KEL_API t_object* inspectorcontroller_getinstance(t_object* holder);
KEL_API t_object* inspectorcontroller_getinspector(t_inspectorcontroller* x);
KEL_API t_object* inspectorcontroller_gettab(t_inspectorcontroller* x);
KEL_API t_jpatcher* inspectorcontroller_getpatcher(t_inspectorcontroller* x);

// The window on the client; asked again, the existing one comes to the front.
KEL_API t_singleinspector* singleinspector_new(t_object* client);
KEL_API t_singleinspector* singleinspector_find(t_object* client);
KEL_API void singleinspector_getclientrect(t_singleinspector* x, t_rect* r);
KEL_API void singleinspector_saveclientrect(t_singleinspector* x);
KEL_API t_symbol* singleinspector_gettoolbarid(t_singleinspector* x);
KEL_API void singleinspector_change_category(t_singleinspector* x, t_symbol* name);
KEL_API long singleinspector_fontupdate(t_singleinspector* x, t_symbol* changed);
KEL_API t_object* singleinspector_getinspector(t_singleinspector* x);
KEL_API t_jpatcher* singleinspector_getpatcher(t_singleinspector* x);
KEL_API t_object* singleinspector_gettab(t_singleinspector* x);

KEL_END_C

#endif
