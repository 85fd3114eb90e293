// Boxes that show a working view of another patcher inside their rectangle: the
// box-view record ("jboxview") keeps one contained view for each view of the box's
// parent patcher, the eight settings that control them, and the sizes the box has
// while the view is shown and while it is hidden.
#ifndef KEL_BOXVIEW_H
#define KEL_BOXVIEW_H

#include "patcher/jpatcher.h"

KEL_BEGIN_C

typedef struct _jboxview t_jboxview;

KEL_API void jboxview_init(void);
// The eight settings as attributes of a box class ("viewvisibility", "offset", "lockeddragscroll",
// "clickthrough", "enablehscroll", "enablevscroll", "bgmode", "border"), kept in the box's record.
KEL_API void jboxview_add_containedviewattrs(t_class* c, long defaultvisibility);
KEL_API t_jboxview* jbox_init_jboxview(t_jbox* b);
KEL_API t_jboxview* jbox_get_jboxview(t_jbox* b);
// Frees the record and every contained view it keeps (the box is going).
KEL_API void jbox_free_jboxview(t_jbox* b);
KEL_API long jboxview_can_display_containingview(t_jbox* b);
KEL_API long jboxview_display_containingview(t_jbox* b);
KEL_API void jboxview_enable_containedviewattrs(t_jbox* b, long flag);
KEL_API t_object* jboxview_find_containedview(t_jbox* b, t_object* parentview);
KEL_API long jboxview_internal_newpatcherview(t_jbox* b, t_object* parentview);
KEL_API void jboxview_freepatcherview(t_jbox* b, t_object* parentview);
// Frees the contained views of every parent view (before the patcher they show goes).
KEL_API void jboxview_freeallpatcherviews(t_jbox* b);
KEL_API long jboxview_hittest(t_jbox* b, t_object* parentview, long* hit, t_jbox** box, t_jpatchline** line, double x,
                              double y);
KEL_API void jboxview_mousedown(t_jbox* b, t_object* parentview, long modifiers, double x, double y);
KEL_API void jboxview_mousedrag(t_jbox* b, t_object* parentview, double x, double y);
KEL_API void jboxview_mouseup(t_jbox* b, t_object* parentview);
KEL_API void jboxview_updatescrollbars(t_jbox* b);
KEL_API void jboxview_notifybgcolor(t_jbox* b);
KEL_API void jboxview_clearsizecache(t_jbox* b);
KEL_API void jboxview_viewvisibilitychanged(t_jbox* b);
KEL_API void jboxview_dictionary_appendattributes(t_jbox* b, t_dictionary* d);
// The eight settings of a box dictionary kept in the box's table until the box is ready
// ("cached_jboxview_attributes"), and given to the box's record then.
KEL_API void jboxview_cachejboxviewattributes(t_jbox* b, t_dictionary* d);
KEL_API void jboxview_restorejboxviewattributes(t_jbox* b);
KEL_API void jboxview_getoffset(t_jbox* b, double* x, double* y);
KEL_API long jboxview_get_lockeddragscroll(t_jbox* b);
KEL_API long jboxview_get_dragging(t_jbox* b);
KEL_API long jboxview_get_bgmode(t_jbox* b);
KEL_API long jboxview_get_border(t_jbox* b);
KEL_API long jboxview_get_clickthrough(t_jbox* b);
// The number of contained views the box keeps now.
KEL_API long jboxview_count(t_jbox* b);

// The embedded subpatcher box class.
KEL_API void jbpatcher_initclass(void);

KEL_END_C

#endif
