// The console's search rows: stacked above the list, each reads criterion "is" value
// (Class, Patcher or Object; "Any" or one that posted) and is made of boxes in the
// console controller's own patcher, 30 pixels high. The controller turns all rows into
// the viewer model's filter lists ("searchchanged").
#pragma once

#include "console/kel_controller.h"

#include <string>
#include <vector>

KEL_BEGIN_C

typedef struct _searchrow t_searchrow;

enum { SEARCHROW_CLASS = 1, SEARCHROW_PATCHER = 2, SEARCHROW_OBJECT = 3 };

KEL_API t_searchrow* searchrow_new(t_kelwindowcontroller* controller);
// Tells the controller "searchchanged" and sets both labels from the criterion and value.
KEL_API void searchrow_update(t_searchrow* row);
// Lays the row's boxes out at its place in the list over the console view's width.
KEL_API void searchrow_resized(t_searchrow* row);
KEL_API void searchrow_freeobjects(t_searchrow* row);
KEL_API long searchrow_getcriterion(t_searchrow* row);
// The value: A_LONG -1 for "Any", a class-name symbol, or a patcher or object.
KEL_API t_atom searchrow_getvalue(t_searchrow* row);
KEL_API char searchrow_getthispatcher(t_searchrow* row);
// The criterion menu's choice (1 Class, 2 Patcher, 3 Object; 0 none).
KEL_API void searchrow_choosecriterion(t_searchrow* row, long choice);
// The value menu's choice: 1 "Any", n >= 2 the entry n - 2 of the list it showed.
KEL_API void searchrow_choosevalue(t_searchrow* row, long choice);
// The controller's rows, top to bottom, and their editing.
KEL_API long kelwindowcontroller_searchrowcount(t_kelwindowcontroller* c);
KEL_API t_searchrow* kelwindowcontroller_getsearchrow(t_kelwindowcontroller* c, long index);
// The console view's width the rows span (the window's, kept by whoever shows it).
KEL_API void kelwindowcontroller_setviewwidth(t_kelwindowcontroller* c, double width, double height);
// The patcher of the active window changed: rows following it take it.
KEL_API void kelwindowcontroller_updateactivepatcher(t_kelwindowcontroller* c, t_object* patcher);

KEL_END_C

namespace kel {
// The value menu's texts after "Any" (entry i is choice i + 2), for the controller's active patcher.
std::vector<std::string> searchrow_valuemenu(t_searchrow* row);
// The two labels' texts as set last, and a box of the row by field name ("background" ...).
std::string searchrow_labeltext(t_searchrow* row, bool value);
t_object* searchrow_box(t_searchrow* row, const char* field);
} // namespace kel
