// What the project window shows and does: the view-model protocol the "projectview" box
// asks its model, the project's window with its layout and details pane, and the
// project's commands.
#ifndef KEL_PROJECTVIEW_H
#define KEL_PROJECTVIEW_H

#include "projects/kel_project.h"

KEL_BEGIN_C

// Item view flags (the box's meanings in brackets).
enum {
    PROJECTVIEW_TOPLEVEL = 1,       // bold
    PROJECTVIEW_INCLUDED = 2,       // explicit
    PROJECTVIEW_LOCAL = 4,          // upright
    PROJECTVIEW_MISSING = 8,        // error colour
    PROJECTVIEW_LOCALCHANGED = 16,  // warning colour
    PROJECTVIEW_MARKED = 32         // framed
};

KEL_API void project_view_addmethods(t_class* c);
KEL_API long project_item_viewflags(t_projectitem* item);
// The project's window: made (unless it exists) and brought forward.
KEL_API void project_vis(t_project* x);
KEL_API void project_resized(t_project* x);
// File > New Project: a project in a folder of its own in the default projects folder ("Untitled
// Project", then "Untitled Project 2", ...; an empty untitled one is taken again), in its window.
KEL_API t_project* project_newuntitled(void);
KEL_API void project_setdetails(t_project* x, t_projectitem* item, const char* header);
// The details text of an item (what project_setdetails shows), at most 4,096 bytes; the
// escape function may be null (no escaping).
KEL_API void project_detailstext(t_project* x, t_projectitem* item, char* (*escape)(const char*, char**), char* out, long size);
KEL_API t_projectitem* project_projectview_getselection(t_project* x);
KEL_API long project_dataspec_markparents(void* ignored, t_projectitem* item);
KEL_API long project_itfn_clearmarks(t_project* x, t_projectitem* item, long category, void* data);
KEL_API long project_find_matchingspec(t_projectitem* a, t_projectitem* b);
KEL_API char* string_firstupper(const char* src, char* dst);
// The first category (by index) whose kinds take a drag, -1 for none.
KEL_API long project_cat_from_dragsource(void* drag);
// Slot 1 is the project folder entry; slot n is search-path entry n - 1.
KEL_API t_symbol* project_pathslot_getname(t_project* x, long slot);

KEL_END_C

#endif
