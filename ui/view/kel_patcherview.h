// The patcher view: the "patcherview" kernel class and its canvas. C callers see
// the view as a kernel object; toolkit code (windows, frames) uses the C++ seam at
// the bottom to put a view's canvas into a window and to switch its modes.
#ifndef KEL_PATCHERVIEW_H
#define KEL_PATCHERVIEW_H

#include "patcher/jpatcher.h"

struct _jgraphics;

KEL_BEGIN_C

// Zoom factors a view accepts; others are clamped, NaN is refused.
#define PATCHERVIEW_ZOOM_MIN 0.1
#define PATCHERVIEW_ZOOM_MAX 8.0

KEL_API void patcherview_initclass(void);
// The hooks and the preference of views, set before the view class is made.
KEL_API void patcherview_inithooks(void);
KEL_API void patcherview_initjuce(void);
// What the views and windows answer the built-in objects (bubbles, tabs) and the MIDI layer
// (its setup window); patcherview_initjuce does it too.
KEL_API void patcherview_installhooks(void);
// With on, the start-up leaves installing Kel's look as the default to the first view (headless runs).
KEL_API void patcherview_lookandfeel_ondemand(long on);
KEL_API void patcherview_uninitjuce(void);

KEL_API t_jpatcher* patcherview_get_patcher(t_object* view);
// The file browser's slide-out over the view, if any: shrunk with bit 0 of how, else closed.
KEL_API void patcherview_hideslideouts(t_object* view, long how);
KEL_API t_object* patcherview_get_nextview(t_object* view);
KEL_API t_object* patcherview_get_topview(t_object* view);
KEL_API char patcherview_get_locked(t_object* view);
// Sets the view's lock state and updates its canvas (the patcher's lock accessor calls this for each view).
KEL_API t_kel_err patcherview_set_locked(t_object* view, char locked);
// Whether the toolbar item of a command shows for this view's patcher: the owner decides when
// it can, else the command groups and, with applyDefaults, the patcher's own changes.
KEL_API long patcherview_toolbarcommandvisible(t_object* view, t_symbol* command, long applyDefaults);
// Brings the window showing the view to the front and makes the view's tab current: 0
// when its tab is shown, -1 without a window or when no tab shows it.
KEL_API long patcherview_showtab(t_object* view);
// The boxes shown highlighted ("tinge"), up to max of them; their number.
KEL_API long patcherview_tinged(t_object* view, t_jbox** boxes, long max);
KEL_API char patcherview_get_presentation(t_object* view);
KEL_API t_kel_err patcherview_set_presentation(t_object* view, char presentation);
KEL_API double patcherview_get_zoomfactor(t_object* view);
KEL_API t_kel_err patcherview_set_zoomfactor(t_object* view, double zoom);
KEL_API char patcherview_get_visible(t_object* view);
KEL_API t_kel_err patcherview_set_visible(t_object* view, char visible);
KEL_API t_kel_err patcherview_get_visiblecanvasrect(t_object* view, t_rect* r);
// The part of the canvas not clipped by what holds it; the whole scrollable area; and
// zooming and scrolling so that a canvas rectangle fills the view (canvas units).
KEL_API t_kel_err patcherview_getvisiblecanvasrect(t_object* view, t_rect* r);
KEL_API t_kel_err patcherview_getviewspan(t_object* view, t_rect* r);
KEL_API t_kel_err patcherview_setvisiblecanvasrect(t_object* view, t_rect* r);
// Shows or hides the canvas's scroll bars (h: horizontal, v: vertical) and keeps the flags.
KEL_API void patcherview_setenablescrollbars(t_object* view, long h, long v);
KEL_API void patcherview_canvas_to_screen(t_object* view, double x, double y, long* sx, long* sy);
KEL_API void patcherview_screen_to_canvas(t_object* view, long sx, long sy, double* x, double* y);
KEL_API void patcherview_canvastoscreen(t_object* view, double x, double y, long* sx, long* sy);
KEL_API void patcherview_screentocanvas(t_object* view, long sx, long sy, double* x, double* y);
KEL_API t_object* patcherview_findpatcherview(int x, int y);
// An object hears "mousemove", "mousedown" … (view, canvas point, modifiers) of the view's canvas.
KEL_API t_kel_err patcherview_addmouselistener(t_object* view, t_object* listener);
KEL_API t_kel_err patcherview_removemouselistener(t_object* view, t_object* listener);
// The limit on the areas of a canvas kept apart for repainting (10 until changed); beyond
// it they are merged into the one rectangle around them. Posts the new limit.
KEL_API void kel_set_maxdeferredpaintrects(long n);

// The drawing context a box or cord of the view paints with at the moment.
KEL_API struct _jgraphics* patcherview_get_jgraphics(t_object* view);
KEL_API t_kel_err patcherview_set_jgraphics(t_object* view, struct _jgraphics* g);

// Box layers: cached images a box draws once and pastes until they go stale.
KEL_API struct _jgraphics* jbox_start_layer(t_object* box, t_object* view, t_symbol* name, double width, double height);
KEL_API t_kel_err jbox_end_layer(t_object* box, t_object* view, t_symbol* name);
KEL_API t_kel_err jbox_paint_layer(t_object* box, t_object* view, t_symbol* name, double x, double y);
KEL_API t_kel_err jbox_invalidate_layer(t_object* box, t_object* view, t_symbol* name);
KEL_API t_kel_err jbox_remove_layer(t_object* box, t_object* view, t_symbol* name);
KEL_API t_object* jbox_get_layer(t_object* box, t_object* view, t_symbol* name);
KEL_API void boxlayer_initclass(void);
KEL_API long jbox_is_selected_in_view(t_jbox* box, t_object* view);

// What a multitouch box class hears of a pointer ("mt_mousedown" and the like, with the
// view and a pointer to this record).
typedef struct _touchrecord {
    int32_t kind;        // 1 a mouse, 2 a touch, 3 another pointer
    int64_t index;       // which pointer of its kind
    double x, y;         // in box coordinates
    int32_t modifiers;   // the kernel's modifier flags
    double pressure, orientation, rotation, tiltx, tilty;
} t_touchrecord;

// The selection of a view: whether a box is selected, adding boxes or cords to it, and
// the summary of it the menus read (filled at most once per event).
KEL_API long patcherview_isboxselected(t_object* view, t_object* box);
KEL_API void patcherview_addboxestoselection(t_object* view, long count, t_atom* boxes);
KEL_API void patcherview_addlinestoselection(t_object* view, long count, t_atom* lines);
KEL_API void patcherview_updateselectioninfo(t_object* view);
// Shows the window's find bar searching this view's patcher (nothing for a locked view
// without a find master).
KEL_API void patcherview_find(t_object* view);
// Shows the boxes named by the atoms: tinted (tinge; a scrolls to them, b animates, keep
// gives the tint to fade later) or, without tinge, scrolled into view.
KEL_API void* patcherview_showboxes(t_object* view, long count, t_atom* boxes, t_atom* actions, bool a, bool b, bool tinge,
                                    bool keep);

KEL_END_C

#ifdef __cplusplus
namespace juce {
class Component;
class Colour;
}

namespace kelview {

class PatcherComponent;

// The seam for windows and frames. A view made with an empty window class has no
// window: its canvas is handed to whoever shows it.
// Makes a view of the patcher with no window of its own (null on failure).
t_object* makeView(t_jpatcher* p);
// The view's canvas as a toolkit component (null for a missing view). The view owns it.
juce::Component* componentOf(t_object* view);
PatcherComponent* canvasOf(t_object* view);
// The colour a canvas fills round itself with (see PatcherComponent); white for a
// component that is no canvas.
juce::Colour currentBackgroundColour(juce::Component* canvas);
// Locks or unlocks; toggles editing as the "toggleedit" command does.
void setLocked(t_object* view, bool locked);
void toggleEditing(t_object* view);
// Zooms without animation (clamped); answers the factor now in use.
double setZoom(t_object* view, double zoom);
// The window object events in this view's top-level component belong to.
void setEventContextParam(t_object* view, t_object* window);
// The window side tells the view it became active or inactive.
void notifyActivate(t_object* view, bool active);
long maxDeferredPaintRects();

} // namespace kelview
#endif

#endif
