// The view's smaller messages: highlighting boxes that another window points at, the
// palette's drop target, greying out a disabled patcher, the native window and the root
// view of a shared window, the rectangles of the canvas, the view count for the debug
// status and the activation the window side reports.
#include "ui/view/view_impl.h"
#include "ui/view/overlays.h"
#include "kernel/kel_attr.h"
#include "ui/widgets/bars/kel_drawercontroller.h"
#include "ui/windows/kel_windows_juce.h"

#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelview {

namespace {

#define VM(fn) ((method)(void (*)(void))(fn))


void* view_tinge(View* v, long count, t_atom* boxes, t_atom* actions, long scroll, long animate, long keep) {
    return patcherview_showboxes((t_object*)v, count, boxes, actions, scroll != 0, animate != 0, true, keep != 0);
}
void* view_fadetinge(View* v, void* tinge, long time) {
    if (v->canvas) v->canvas->fadeTingeAndDelete(tinge, time);
    return nullptr;
}
void* view_showtarget(View* v, long show, long x, long y) {
    if (!v->canvas) return nullptr;
    if (show) v->canvas->showTarget((int)x, (int)y);
    else v->canvas->hideTarget();
    return nullptr;
}
long view_disableui(View* v, long disable, long) {
    if (v->canvas) v->canvas->setPatcherDisabled(disable != 0);
    return 0;
}
// The window's own answer first, else the toolkit peer of the canvas's window.
void* view_nativewindow(View* v, void** out) {
    if (!out) return nullptr;
    *out = nullptr;
    static t_symbol* const getsyswind = gensym("getsyswind");
    if (v->window && zgetfn(v->window, getsyswind)) *out = object_method(v->window, getsyswind);
    if (!*out && v->canvas)
        if (juce::ComponentPeer* peer = v->canvas->getPeer()) *out = peer->getNativeHandle();
    return nullptr;
}
// The view that owns a window shared by tabs or a drawer, else this one.
void* view_rootpatcherview(View* v, t_object** out) {
    if (!out) return nullptr;
    static t_symbol* const assoc = gensym("assoc");
    t_object* root = v->window && object_attr_get(v->window, assoc) ? (t_object*)object_attr_getobj(v->window, assoc) : nullptr;
    // A view in a drawer has no window of its own: it is in its owner's while it is shown there.
    if (!root)
        if (kel::windows::ViewWindow* w = kel::windows::viewwindow_of((t_object*)v); w && w->drawerowner) {
            t_object* c = patcherview_drawercontroller(w->drawerowner);
            if (c && object_attr_getobj(c, gensym("activeview")) == (t_object*)v && w->drawerowner != (t_object*)v)
                object_method(w->drawerowner, gensym("rootpatcherview"), &root);
        }
    *out = root ? root : (t_object*)v;
    return nullptr;
}

// The top-left and bottom-right corners of a rectangle of the content component, in canvas units.
t_rect canvasRectOf(PatcherComponent* c, juce::Component* content, juce::Rectangle<int> r) {
    double x0, y0, x1, y1;
    c->componentPositionToCanvas(content, r.getX(), r.getY(), x0, y0);
    c->componentPositionToCanvas(content, r.getRight(), r.getBottom(), x1, y1);
    return t_rect{x0, y0, x1 - x0, y1 - y0};
}

void* view_refreshscrollbarmode(View* v, long) {
    if (v->canvas) v->canvas->refreshScrollbarMode();
    return nullptr;
}

// The window asks for a canvas rectangle to fill the view.
long view_setvisiblecanvasrect(View* v, t_rect* r) { return patcherview_setvisiblecanvasrect((t_object*)v, r); }

} // namespace

void patcherview_extras_addmethods(t_class* c) {
    class_addmethod(c, VM(view_setvisiblecanvasrect), "setvisiblecanvasrect", A_CANT, 0);
    class_addmethod(c, VM(view_refreshscrollbarmode), "refreshscrollbarmode", A_CANT, 0);
    class_addmethod(c, VM(view_tinge), "tinge", A_CANT, 0);
    class_addmethod(c, VM(view_fadetinge), "fadetinge", A_CANT, 0);
    class_addmethod(c, VM(view_showtarget), "showtarget", A_CANT, 0);
    class_addmethod(c, VM(view_disableui), "disableui", A_CANT, 0);
    class_addmethod(c, VM(view_nativewindow), "nativewindow", A_CANT, 0);
    class_addmethod(c, VM(view_rootpatcherview), "rootpatcherview", A_CANT, 0);
}

namespace {
long s_maxDeferredPaintRects = 10;
}
long maxDeferredPaintRects() { return s_maxDeferredPaintRects; }

void notifyActivate(t_object* view, bool active) {
    if (!isView(view)) return;
    asView(view)->active = active ? 1 : 0;
    if (PatcherComponent* c = asView(view)->canvas) c->patcherviewnotify_activate(active);
    if (active) patcherview_find_activate(asView(view));
}

} // namespace kelview

using namespace kelview;

// Shows the boxes named by the atoms (a box, a box's id or name, or an object held by a box)
// under one highlight (tinge) or scrolls them into view; a box that answers "tingeaction" shows the action itself.
KEL_API void* patcherview_showboxes(t_object* view, long count, t_atom* boxes, t_atom* actions, bool a, bool b, bool tinge,
                                    bool keep) {
    if (!isView(view) || !asView(view)->canvas || count <= 0 || !boxes) return nullptr;
    View* v = asView(view);
    static t_symbol* const tingeaction = gensym("tingeaction");
    static t_symbol* const boxkey = gensym("#B");
    std::vector<t_atom> found;
    for (long i = 0; i < count; i++) {
        t_jbox* b = jpatcher_boxfromatom(v->patcher, boxes + i);
        if (!b && boxes[i].a_type == A_OBJ && boxes[i].a_w.w_obj) {
            t_object* held = nullptr;
            if (object_obex_lookup(boxes[i].a_w.w_obj, boxkey, &held) == 0) b = (t_jbox*)held;
        }
        if (!b || !v->canvas->boxComponentFromBox(b)) continue;
        if (t_object* o = jbox_get_object(b); tinge && o && zgetfn(o, tingeaction)) {
            void* handled = nullptr;
            object_method(o, tingeaction, actions ? actions + i : nullptr, &handled);
            if (handled) continue;
        }
        found.emplace_back();
        atom_setobj(&found.back(), b);
    }
    t_rect span{0, 0, 0, 0};
    if (found.empty() || jpatcher_boxspan(v->patcher, (t_object*)v, (long)found.size(), found.data(), &span) != 0) return nullptr;
    if (span.width <= 0 || span.height <= 0) return nullptr;
    // Without the tint the span is only scrolled into view.
    if (!tinge) {
        v->canvas->scrollViewportToShow(span, b);
        return nullptr;
    }
    TingeComponent* t = v->canvas->tinge(span, false, a, b, keep);
    return keep ? t : nullptr;
}

// The boxes inside a highlight still showing, up to max of them; their number.
KEL_API long patcherview_tinged(t_object* view, t_jbox** boxes, long max) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return 0;
    long n = 0;
    for (t_jbox* b = jpatcher_get_firstobject(c->patcher); b; b = jbox_get_nextobject(b)) {
        t_rect r{0, 0, 0, 0};
        if (!c->boxComponentFromBox(b) || jbox_get_rect_for_view(b, view, &r) != 0) continue;
        bool inside = false;
        for (auto& shown : c->tingesShown)
            if (auto* t = dynamic_cast<TingeComponent*>(shown.getComponent()); t && t->alpha > 0)
                inside = inside || (r.x >= t->rect.x && r.y >= t->rect.y && r.x + r.width <= t->rect.x + t->rect.width &&
                                    r.y + r.height <= t->rect.y + t->rect.height);
        if (!inside) continue;
        if (boxes && n < max) boxes[n] = b;
        ++n;
    }
    return n;
}

KEL_API t_kel_err patcherview_getviewspan(t_object* view, t_rect* r) {
    PatcherComponent* c = canvasOf(view);
    if (!c || !r) return -1;
    juce::Component* content = c->getContentComponent();
    *r = canvasRectOf(c, content, content->getLocalBounds());
    return 0;
}

// What of the content is not clipped away by any component it lies in.
KEL_API t_kel_err patcherview_getvisiblecanvasrect(t_object* view, t_rect* r) {
    PatcherComponent* c = canvasOf(view);
    if (!c || !r) return -1;
    juce::Component* content = c->getContentComponent();
    juce::Rectangle<int> local = content->getLocalBounds();
    for (juce::Component* p = content->getParentComponent(); p; p = p->getParentComponent())
        local = local.getIntersection(content->getLocalArea(p, p->getLocalBounds()));
    *r = canvasRectOf(c, content, local);
    return 0;
}

// Zooms so that the rectangle fills the viewport, leaving room for a scroll bar that
// will show, then scrolls it to the top left.
KEL_API t_kel_err patcherview_setvisiblecanvasrect(t_object* view, t_rect* r) {
    PatcherComponent* c = canvasOf(view);
    if (!c || !r || !(r->width > 0) || !(r->height > 0)) return -1;
    juce::Viewport* vp = c->getViewport();
    double W = vp->getWidth(), H = vp->getHeight(), t = vp->getScrollBarThickness();
    t_rect s{0, 0, 0, 0};
    patcherview_getviewspan(view, &s);
    double fit = std::min(H / r->height, W / r->width);
    bool coversX = !(r->x > s.x || s.x + s.width > r->x + r->width);
    bool coversY = !(r->y > s.y || s.y + s.height > r->y + r->height);
    double h = asView(view)->enablehscroll && !coversX ? H - t : H;
    double w = asView(view)->enablevscroll && !coversY ? W - t : W;
    double z = std::min(h / r->height, w / r->width);
    if (fit > 1) z = std::max(z, 1.0);
    patcherview_set_zoomfactor(view, z);
    c->scrollViewportTo(r->x, r->y);
    return 0;
}

KEL_API void kel_set_maxdeferredpaintrects(long n) {
    post("Max of %ld paint rectangles will be deferred", n);
    s_maxDeferredPaintRects = std::max(0L, n);
}
