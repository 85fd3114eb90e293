// rovi.toolbar: an invisible box that keeps itself pinned to the bottom-left corner of its
// patcher's first view at 265 x 50 screen pixels, where a host places its own toolbar.
// Inside a device other than the host's own owner device it stays hidden.
#include "data/dictionary.h"
#include "externals/roviwidgets/rovicontrol.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "sched/kel_qelem.h"
#include "patcher/kel_boxclass.h"

#include <cstdio>

namespace {

// The view is watched, not owned: the pointer is set by toolbar_attach, and cleared when the view
// reports that it is being freed. invzoom is kept as 1 / zoom, and hidden remembers the last state
// passed to jbox_set_hidden.
struct t_rovitoolbar {
    t_jbox box;
    t_object* patcher;
    t_object* view; // the attached view
    double zoom, invzoom;
    char indevice, ownerdevice, hidden;
};

t_class* s_rovitoolbar_class = nullptr;

// True inside a device that isn't the owner device. Such a box is hidden at creation, and
// toolbar_notify then leaves its hidden state alone.
bool muted(t_rovitoolbar* x) { return x->indevice && !x->ownerdevice; }

// The rectangle along the visible area's bottom-left corner, in canvas units.
t_rect pinned(t_rovitoolbar* x, const t_rect& visible) {
    // Multiplying by the inverse zoom keeps the size on screen constant. At zoom 2 the box is
    // 132.5 x 25 canvas units, and with a visible area starting at y 100 and 400 high its top is
    // 100 + 400 - 25 = 475.
    const double i = x->invzoom;
    return t_rect{visible.x, visible.y + visible.height - 50 * i, 265 * i, 50 * i};
}

void reposition(t_rovitoolbar* x) {
    // There is nothing to pin to until a view is attached, or after it has been freed.
    if (!x->view) return;
    t_rect visible{};
    object_method(x->view, gensym("getvisiblecanvasrect"), &visible);
    t_rect r = pinned(x, visible);
    // Both rectangles are set, so the box sits in the same place in patching and in presentation
    // mode.
    jbox_set_patching_rect(&x->box, &r);
    jbox_set_presentation_rect(&x->box, &r);
    jbox_redraw(&x->box);
}

void toolbar_attach_later(t_rovitoolbar* x, t_symbol*, short, t_atom*) { reposition(x); }

// The patcher's first view; a patcher that keeps no list of views (one shown by a host)
// has only the view that tells it is shown.
void toolbar_attach(t_rovitoolbar* x, t_object* shown) {
    t_object* view = x->patcher ? jpatcher_get_firstview((t_jpatcher*)x->patcher) : nullptr;
    if (!view) view = shown;
    if (!view) return;
    if (view != x->view) {
        // The old view is let go before the pointer is overwritten; otherwise the box would stay
        // registered with a view it no longer knows.
        if (x->view) object_detach_byptr(x, x->view);
        x->view = view;
        object_attach_byptr_register(x, view, gensym("nobox"));
    }
    // Queued even when the view hasn't changed, so each time the view is shown the box is pinned
    // again. Deferring lets the current event finish before the visible rectangle is read.
    defer_low(x, (method)toolbar_attach_later, gensym("attach"), 0, nullptr);
}
void toolbar_vis(t_rovitoolbar* x, t_object* view) { toolbar_attach(x, view); }

void* toolbar_notify(t_rovitoolbar* x, t_symbol* s, t_symbol* msg, void* sender, void* data) {
    static t_symbol *const modified = gensym("attr_modified"), *const freed = gensym("free"),
                        *const zoomfactor = gensym("zoomfactor"), *const visible = gensym("visiblecanvasrect"),
                        *const getname = gensym("getname");
    // Only messages from the attached view are handled here; everything else belongs to the
    // ordinary box handling.
    if (!x->view || sender != x->view) return jbox_notify(&x->box, s, msg, sender, data);
    if (msg == freed) {
        // The view is going away, so the pointer is dropped to keep reposition and toolbar_free
        // from using it. A later patcherview_vis can attach another view.
        x->view = nullptr;
        return nullptr;
    }
    if (msg != modified || !data) return nullptr;
    t_symbol* name = (t_symbol*)object_method(data, getname);
    if (name == zoomfactor) {
        double z = object_attr_getfloat(x->view, zoomfactor);
        // A zoom of 0 or less would give a useless inverse, so the previous scale is kept.
        if (z > 0) {
            x->zoom = z;
            x->invzoom = 1 / z;
        }
        reposition(x);
    } else if (name == visible) {
        t_rect v{}, now{};
        object_method(x->view, gensym("getvisiblecanvasrect"), &v);
        jbox_get_patching_rect(&x->box, &now);
        if (!muted(x)) {
            // The box's top is read before the move below and compared in canvas units: at y 150
            // it is hidden, at y 200 it is shown. jbox_set_hidden is called only when the answer
            // changes.
            char hide = now.y < 170;
            if (hide != x->hidden) {
                jbox_set_hidden(&x->box, hide);
                x->hidden = hide;
            }
        }
        t_rect r = pinned(x, v);
        jbox_set_patching_rect(&x->box, &r);
        jbox_set_presentation_rect(&x->box, &r);
    }
    return nullptr;
}

// Draws nothing on purpose, which is what makes the box invisible.
void toolbar_paint(t_rovitoolbar*, t_object*) {}

void toolbar_assist(t_rovitoolbar*, void*, long, long, char* s) { std::snprintf(s, 256, "Message In (colors...)"); }

void* toolbar_new(t_symbol*, long ac, t_atom* av) {
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d) return nullptr;
    auto* x = rovi_box_new<t_rovitoolbar>(s_rovitoolbar_class, 0x29A, ac, av, -1);
    if (!x) return nullptr;
    // Scale 1 gives pinned() a usable factor until the view reports a zoom.
    x->zoom = x->invzoom = 1;
    // While it is being made the box knows its patcher before its named objects do.
    if (object_obex_lookup(x, _rovi_sym_P, &x->patcher) != 0 || !x->patcher) x->patcher = (t_object*)jbox_get_patcher(&x->box);
    if (x->patcher) {
        t_object* device = nullptr;
        // A failed lookup must leave device null, since the next two lines test it.
        if (object_obex_lookup(x->patcher, _rovi_sym_plugdevice, &device) != 0) device = nullptr;
        x->indevice = device || object_method(x->patcher, gensym("isinkeltilde"));
        // Being in a device isn't enough: the device object must also be found and have the class
        // name roviowner. Symbols are unique, so comparing pointers compares names.
        x->ownerdevice = x->indevice && device && object_classname(device) == gensym("roviowner");
    }
    attr_dictionary_process(x, d);
    // Set after the saved attributes are read, so a dictionary that says otherwise can't take the
    // box out of presentation.
    object_attr_setlong(x, gensym("presentation"), 1);
    jbox_ready(&x->box);
    if (muted(x)) {
        x->hidden = 1;
        jbox_set_hidden(&x->box, 1);
    }
    return x;
}

void toolbar_free(t_rovitoolbar* x) {
    // Comes first so that a queued toolbar_attach_later can't run on a freed box.
    defer_purge_target((t_object*)x);
    if (x->view) object_detach_byptr(x, x->view);
    jbox_free(&x->box);
}

} // namespace

void rovitoolbar_initclass() {
    t_class* c =
        class_new("rovi.toolbar", (method)toolbar_new, (method)toolbar_free, (long)sizeof(t_rovitoolbar), nullptr, A_GIMME, 0);
    class_setflags(c, CLASS_FLAG_NEWDICTIONARY);
    jbox_initclass(c, 0);
    // Both view messages lead to the same attach step; repeating it is harmless because the view
    // is only re-registered when it differs.
    class_addmethod(c, (method)toolbar_vis, "patcherview_vis", A_CANT, 0);
    class_addmethod(c, (method)toolbar_vis, "patcherview_notify_locked", A_CANT, 0);
    class_addmethod(c, (method)toolbar_notify, "notify", A_CANT, 0);
    class_addmethod(c, (method)toolbar_paint, "paint", A_CANT, 0);
    class_addmethod(c, (method)toolbar_assist, "assist", A_CANT, 0);
    // The size only matters until the first pinning, which replaces it with 265 x 50 scaled by the
    // zoom.
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 74. 50.");
    kel::boxclass::outline_while_unlocked(c);
    class_register(gensym("box"), c);
    s_rovitoolbar_class = c;
}
