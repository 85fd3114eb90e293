// The drawer controller of a patcher view ("drawercontroller", nobox): the drawer's tabs,
// the view each tab shows (made on first use and kept), the drawer's width. Main thread only.
#pragma once

#include "kernel/kel.h"

KEL_BEGIN_C

KEL_API void drawercontroller_initclass(void);
KEL_API t_object* drawercontroller_new(t_object* view);
// "Inspector" when the owner view's "dialog" command is enabled, else the console tab "Kel".
KEL_API t_symbol* drawercontroller_defaulttab(t_object* c);
KEL_API void drawercontroller_clicked(t_object* c, t_symbol* title);
KEL_API void drawercontroller_reference(t_object* c);
KEL_API void drawercontroller_mappings(t_object* c);
KEL_API void drawercontroller_snapshots(t_object* c);
KEL_API void drawercontroller_search(t_object* c);
KEL_API void drawercontroller_lessons(t_object* c);
// The "Kel" tab: the console's side bar, made once for the drawer.
KEL_API void drawercontroller_console(t_object* c);
// Until the search tool exists, its tab shows the view this maker gives (the window layer
// installs an empty patcher's view titled with the tab's name).
typedef t_object* (*t_drawercontroller_viewmaker)(t_object* owner, t_symbol* title);
KEL_API void drawercontroller_setstandin(t_drawercontroller_viewmaker fn);
// The application-wide drawer width (the preference "drawerwidth").
KEL_API long drawercontroller_getappwidth(void);
KEL_API void drawercontroller_setappwidth(long w);

// The view's side (the window layer): the controller of a view, showing a view in its
// drawer, closing and toggling the drawer, hiding the drawer's view.
KEL_API t_object* patcherview_drawercontroller(t_object* v);
KEL_API void patcherview_opendrawerwithpatcherview(t_object* v, t_object* other);
KEL_API void patcherview_closepatcherdrawer(t_object* v);
KEL_API void patcherview_togglesidebar(t_object* v, void (*open)(t_object*, long long), long long arg, t_symbol* tab,
                                       long keepOpen);
KEL_API void patcherview_deactivatedrawerview(t_object* v);
KEL_API void patcherview_drawer_addmethods(t_class* c);

KEL_END_C
