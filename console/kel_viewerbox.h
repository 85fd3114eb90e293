// The console viewer box: owns a viewer model, keeps the row colours tied to theme
// colours, answers the model's colour and event messages, and offers the row
// operations of the console window's commands.
#ifndef KEL_CONSOLE_VIEWERBOX_H
#define KEL_CONSOLE_VIEWERBOX_H

#include "console/kel_console.h"

KEL_BEGIN_C

typedef struct _kelviewerbox t_kelviewerbox;

KEL_API void kelviewerbox_initclass(void);
// A viewer box over the console; controller may be null.
KEL_API t_kelviewerbox* kelviewerbox_new(t_object* controller);
// The window controller that made the box (its "selectionchanged" and "now" go there).
KEL_API void kelviewerbox_setcontroller(t_kelviewerbox* x, t_object* controller);
KEL_API t_postrow* kelviewerbox_firstselected(t_kelviewerbox* x);
KEL_API long kelviewerbox_numselectedrows(t_kelviewerbox* x);
// The selected rows, ascending (sysmem_freeptr); *count their number.
KEL_API t_postrow** kelviewerbox_makeselectedarray(t_kelviewerbox* x, long* count);
KEL_API void kelviewerbox_selectbyreferent(t_kelviewerbox* x, t_object* obj);
KEL_API char* kelviewerbox_getselectedtext(t_kelviewerbox* x);
KEL_API void kelviewerbox_deleteselectedrows(t_kelviewerbox* x);
KEL_API void kelviewerbox_selectallrows(t_kelviewerbox* x);
KEL_API void kelviewerbox_reveal(t_kelviewerbox* x);
KEL_API void kelviewerbox_setfont(t_kelviewerbox* x, t_symbol* name, double size);

KEL_END_C

#ifdef __cplusplus
#include <vector>
namespace kel {
class KelWindowEventViewerModel;
// The selection seam: the on-screen list keeps the selection when there is one.
class ViewerSelection {
public:
    virtual ~ViewerSelection() = default;
    virtual std::vector<int> selectedRows() = 0;
    virtual void selectRange(int first, int last) = 0;
    virtual void deselectAll() = 0;
    virtual void refresh() = 0;
    virtual void scrollToEnd() = 0;
};
KEL_API KelWindowEventViewerModel* kelviewerbox_model(t_kelviewerbox* x);
KEL_API void kelviewerbox_setselection(t_kelviewerbox* x, ViewerSelection* s);
KEL_API ViewerSelection* kelviewerbox_selection(t_kelviewerbox* x);
} // namespace kel
#endif

#endif
