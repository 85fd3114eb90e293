// Pictures of a view (the patcher, a part of it or one box, at a zoom), the PNG export
// of the patcher at a resolution, file drags handed to the view's owner, and new boxes
// inserted where the person asks for one. Every call does nothing (or answers null, 0 or
// -1) for a view without a canvas; the caller owns the surfaces it is given.
#ifndef KEL_VIEWIMAGES_H
#define KEL_VIEWIMAGES_H

#include "graphics/jgraphics.h"
#include "patcher/jpatcher.h"

KEL_BEGIN_C

// The canvas rendered at the zoom; r with no positive size: all boxes. The view's own
// zoom is back before the call returns.
KEL_API t_jsurface* patcherview_dogetimage_ex(t_object* view, t_rect* r, char onlySelected, char noFade, double zoom);
// The image an export at dpi renders (zoom: the times 72 goes into dpi; dpi < 1 takes the
// "export_dpi" preference); with no area, the span of the given boxes, else of the
// selected ones, else all.
KEL_API t_jsurface* patcherview_getexportimagesurface_ex(t_object* view, long dpi, long count, t_atom* boxes,
                                                         char onlySelected, char noFade, t_rect r);
// Writes the patcher as a PNG (recording the dpi) to the path, or where the save panel
// says when the path is empty.
KEL_API void patcherview_doexportimage(t_object* view, t_symbol* path, long dpi, t_rect r);
// A new empty object box at (x, y) (both 0: the centre of the visible area), being typed into.
KEL_API t_object* patcherview_newobjectbox(t_object* view, double x, double y);
KEL_API t_object* patcherview_inserttextobj_autocomplete(t_object* view, long useText, t_atom* text, t_pt pt, long complete);
// One box from its dictionary, as one undoable insertion through the controller.
KEL_API void patcherview_doinsert(t_object* view, t_dictionary* box);

KEL_END_C

#ifdef __cplusplus
namespace kelview {
// Registers the view's image, drag and insertion messages.
void patcherview_image_addmethods(t_class* c);
} // namespace kelview
#endif

#endif
