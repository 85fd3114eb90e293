// The "patcherview" kernel class: one view of a patcher, holding the per-view state
// (lock, presentation, zoom, grid) and owning its canvas; the routing of the model's
// notifications to the canvas; the lock path; the toolkit set-up of the whole program.
#include "ui/view/view_impl.h"
#include "patcher/kel_patcher_hooks.h"
#include "ui/widgets/dataview/kel_dataviewcomponent.h"
#include "ui/widgets/dataview/kel_datatree_juce.h"
#include "ui/view/kel_tooltips.h"
#include "ui/view/kel_viewcommands.h"
#include "ui/view/kel_viewimages.h"
#include "ui/view/overlays.h"
#include "ui/view/mappingoverlay.h"

#include "media/midi/kel_midi_hooks.h"
#include "objects/kel_objects_hooks.h"
#include "ui/widgets/interface/kel_ui_hooks.h"
#include "ui/widgets/popups/kel_popup.h"
#include "ui/windows/kel_midisetup.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_debugstatus.h"
#include "kernel/kel_eventcontext.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_post.h"
#include "ui/widgets/interaction/kel_interaction.h"
#include "ui/widgets/look/kel_lookandfeel.h"
#include "ui/widgets/interface/kel_interface.h"
#include "patcher/kel_textfield.h"
#include "ui/windows/kel_windows_juce.h"
#include "ui/windows/kel_windows.h"

#include <list>
#include <memory>
#include <utility>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

using namespace kelview;

namespace {

// Null until patcherview_initclass has registered the class. It also serves as that function's
// run-once guard, and while it is null isView answers false for every object.
t_class* s_view_class = nullptr;
// Live views, published as "patcherview_instances" after each creation and destruction.
constinit kel::DebugCount s_views{"patcherview_instances", nullptr};

// Going through a plain void function type lets a handler of any signature be stored as a method.
// The compiler then checks nothing, so a handler's parameters must match exactly what the senders
// of its message pass.
#define VM(fn) ((method)(void (*)(void))(fn))

// The desktop's default look: every toolkit widget without a look of its own (alerts, file
// choosers, menus) asks it how to draw.
std::unique_ptr<KelLookAndFeel> s_look;
// When set, patcherview_initjuce leaves the look out and the first patcherview_new installs it. It
// has to be set before patcherview_initjuce runs to have this effect, since a look already
// installed stays.
bool s_look_ondemand = false;

// Making the toolkit's desktop opens the display; a headless run pays for that only when a
// view is made, which paints and so makes the desktop anyway.
void install_look() {
    // Both patcherview_initjuce and each patcherview_new come through here, so later calls keep
    // the look that is already in use.
    if (s_look) return;
    s_look = std::make_unique<KelLookAndFeel>();
    // JUCE keeps a plain pointer and does not own the look. s_look must therefore outlive its use
    // as the default, which is why patcherview_uninitjuce clears the default before it destroys
    // the object.
    juce::LookAndFeel::setDefaultLookAndFeel(s_look.get());
}

// gensym gives the same pointer for the same text, so symbols are compared with == all through
// this code.
t_symbol* sym(const char* s) { return gensym(s); }

// Readies an attribute getter's output for n atoms. On entry *ac is the capacity of *av, on
// success it becomes the count written. With *ac at 4 and n at 4 the caller's array is reused;
// with *ac at 1 and n at 4 it is freed and replaced by a new one. Either way the array belongs to
// the caller afterwards.
bool room(long* ac, t_atom** av, long n) {
    if (!ac || !av) return false;
    if (!*av || *ac < n) {
        // An array that is too small is released here, so a caller that passes its own must have
        // got it from the sysmem allocator or state a capacity large enough for the attribute.
        if (*av) sysmem_freeptr(*av);
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom) * n);
        if (!*av) return false;
    }
    *ac = n;
    return true;
}

t_kel_err put_long(long* ac, t_atom** av, t_atom_long v) {
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setlong(*av, v);
    return 0;
}
t_kel_err put_float(long* ac, t_atom** av, double v) {
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setfloat(*av, v);
    return 0;
}
t_kel_err put_obj(long* ac, t_atom** av, void* o) {
    if (!room(ac, av, 1)) return KEL_ERR_OUTOFMEM;
    atom_setobj(*av, o);
    return 0;
}
// The order x, y, width, height is the one visiblecanvasrect_set reads back, so a value got from
// the attribute can be set again unchanged.
t_kel_err put_rect(long* ac, t_atom** av, const t_rect& r) {
    if (!room(ac, av, 4)) return KEL_ERR_OUTOFMEM;
    atom_setfloat(*av, r.x), atom_setfloat(*av + 1, r.y), atom_setfloat(*av + 2, r.width), atom_setfloat(*av + 3, r.height);
    return 0;
}
// The gate of the single-value setters: an empty list, a symbol or an object is refused before
// anything in the view changes.
bool one_number(long ac, t_atom* av) { return ac >= 1 && av && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT); }

// ---- attributes ----

t_kel_err locked_set(t_object*, t_attr*, long, t_atom*) { return 0; }   // the patcher's lock path changes it

t_kel_err presentation_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!one_number(ac, av)) return -1;
    return patcherview_set_presentation(x, atom_getlong(av) != 0);
}

// The zoom is kept by the canvas and not in the View struct, so the attribute needs both
// accessors. A view without a canvas reads as 1.0.
t_kel_err zoom_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_float(ac, av, patcherview_get_zoomfactor(x)); }
t_kel_err zoom_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!one_number(ac, av)) return -1;
    return patcherview_set_zoomfactor(x, atom_getfloat(av));
}

// Read-only attributes computed on reading have no field a plain setter could write.
t_kel_err refuse_set(t_object*, t_attr*, long, t_atom*) { return -1; }

t_kel_err nextview_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, patcherview_get_nextview(x)); }
t_kel_err topview_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_obj(ac, av, patcherview_get_topview(x)); }
t_kel_err ownswindow_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    View* v = asView(x);
    // The window side's record is the truth for a document window (it frees the window).
    if (kel::windows::ViewWindow* w = kel::windows::viewwindow_of(x)) return put_long(ac, av, w->wind ? 1 : 0);
    // Without a window record, the view reports ownership when it is flagged as owner, has a
    // window and that window is of class jwind. An owned window of another class therefore reads
    // as 0 here, although patcherview_free still frees it.
    return put_long(ac, av, v->ownswindow && v->window && object_classname(v->window) == sym("jwind") ? 1 : 0);
}
t_kel_err visiblecanvasrect_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_rect r{0, 0, 0, 0};
    patcherview_getvisiblecanvasrect(x, &r);
    return put_rect(ac, av, r);
}
t_kel_err visiblecanvasrect_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // Fewer than four values refuse the whole rectangle, and so does a view without a canvas,
    // since there is nothing to scroll or zoom.
    if (ac < 4 || !av || !asView(x)->canvas) return -1;
    t_rect r{atom_getfloat(av), atom_getfloat(av + 1), atom_getfloat(av + 2), atom_getfloat(av + 3)};
    return patcherview_setvisiblecanvasrect(x, &r);
}
t_kel_err viewspan_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_rect r{0, 0, 0, 0};
    patcherview_getviewspan(x, &r);
    return put_rect(ac, av, r);
}
// The view's colour is its patcher's locked background: the window behind the view paints it.
t_kel_err bgcolor_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    t_jpatcher* p = asView(x)->patcher;
    if (!p) return -1;
    t_jrgba c{};
    jpatcher_get_bgcolor(p, &c);
    if (!room(ac, av, 4)) return KEL_ERR_OUTOFMEM;
    atom_setfloat(*av, c.red), atom_setfloat(*av + 1, c.green), atom_setfloat(*av + 2, c.blue), atom_setfloat(*av + 3, c.alpha);
    return 0;
}
t_kel_err bgcolor_set(t_object* x, t_attr*, long ac, t_atom* av) {
    t_jpatcher* p = asView(x)->patcher;
    if (!p) return -1;
    // The write goes to the patcher, not to this view, so the colour changes for the other views
    // of the same patcher as well.
    return object_attr_setvalueof(p, sym("locked_bgcolor"), ac, av);
}
t_kel_err grid_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!one_number(ac, av)) return -1;
    // Reduced to 0 or 1 before the comparison: setting 5 while the grid is on gives 1, which
    // equals the stored value, so nothing is repainted.
    char g = atom_getlong(av) ? 1 : 0;
    if (g != asView(x)->grid) {
        asView(x)->grid = g;
        if (asView(x)->canvas) asView(x)->canvas->getContentComponent()->repaint();
    }
    return 0;
}
t_kel_err visible_get(t_object* x, t_attr*, long* ac, t_atom** av) { return put_long(ac, av, patcherview_get_visible(x)); }
t_kel_err visible_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (!one_number(ac, av)) return -1;
    return patcherview_set_visible(x, atom_getlong(av) != 0);
}
t_kel_err owner_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // The owner is stored before the refusal is returned. Anything other than an object, an empty
    // list included, clears it.
    asView(x)->owner = ac >= 1 && av && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr;
    return -1;   // reported as refused in every case, as callers expect
}
t_kel_err minspan_get(t_object* x, t_attr*, long* ac, t_atom** av) {
    const double* m = asView(x)->minimumviewspan;
    return put_rect(ac, av, t_rect{m[0], m[1], m[2], m[3]});
}
t_kel_err minspan_set(t_object* x, t_attr*, long ac, t_atom* av) {
    // All four values or none: a shorter list leaves the stored span as it was.
    if (ac < 4 || !av) return -1;
    for (int i = 0; i < 4; i++) asView(x)->minimumviewspan[i] = atom_getfloat(av + i);
    // The canvas does not watch the array, so it is told to take the new minimum into account.
    if (asView(x)->canvas) asView(x)->canvas->patcherviewnotify_viewspan();
    return 0;
}

// ---- notifications ----

t_object* obj_arg(long ac, t_atom* av) { return ac >= 1 && av && av[0].a_type == A_OBJ ? av[0].a_w.w_obj : nullptr; }
// Notices arrive as an object followed by a symbol that names the event. obj_arg reads the first
// atom and this reads the second; either gives null when its atom is absent or of another type,
// and the handlers then drop the notice.
t_symbol* sym_arg(long ac, t_atom* av) { return ac >= 2 && av && av[1].a_type == A_SYM ? av[1].a_w.w_sym : nullptr; }

// Objects watching the view hear of boxes coming, going and changing places, and a
// box's own watchers hear it move in this view.
void boxnotify_passon(View* v, t_jbox* b, t_symbol* what) {
    static t_symbol* const patching_rect = gensym("patching_rect");
    static t_symbol* const presentation_rect = gensym("presentation_rect");
    static t_symbol* const moved_or_resized = gensym("moved_or_resized");
    // Each pair is the name heard from the patcher and the name told to the view's watchers. The
    // order counts: the lines at the end of this function refer to the first entry as the new box
    // and the second as the freed one.
    static const std::pair<t_symbol*, t_symbol*> passed[] = {{gensym("newobject"), gensym("boxnotify_newobject")},
                                                             {gensym("free"), gensym("boxnotify_freeobject")},
                                                             {gensym("zorder"), gensym("boxnotify_zorder")}};
    // For a move the box is the sender and the view the data, so a watcher of the box learns in
    // which view it moved. The other news goes the opposite way round, from the view with the box
    // as data.
    if (what == patching_rect || what == presentation_rect) {
        object_notify(b, moved_or_resized, v);
        return;
    }
    for (const auto& [heard, told] : passed)
        if (what == heard) object_notify(v, told, b);
    // A new box can change what the menus and toolbars offer.
    if (what == passed[0].first) patcherview_setcommandupdate(v);
    // Boxes coming and going change what a search can find, so the find code hears of both; a
    // change of stacking order does not concern it.
    if (what == passed[0].first || what == passed[1].first) patcherview_find_boxnotify(v);
}

void* view_boxnotify(View* v, t_symbol*, long ac, t_atom* av) {
    t_jbox* b = (t_jbox*)obj_arg(ac, av);
    t_symbol* what = sym_arg(ac, av);
    if (!v->canvas || !b || !what) return nullptr;
    // A box may be told gone more than once as it is freed; its watchers hear it once.
    static t_symbol* const freesym = gensym("free");
    // Asked before the canvas handles the notice, because afterwards a freed box may have no
    // component left to find. On the first "free" the component is there and the news is passed
    // on; on a repeat there is none, shown is false and watchers are not told again.
    bool shown = v->canvas->boxComponentFromBox(b) != nullptr;
    v->canvas->boxnotify(b, what);
    // Runs on each "free", whether or not the box was shown, so that the selection does not keep a
    // pointer to a box that is going.
    if (what == freesym) patcherview_selection_free_notice(v, (t_object*)b);
    if (what != freesym || shown) boxnotify_passon(v, b, what);
    return nullptr;
}
void* view_linenotify(View* v, t_symbol*, long ac, t_atom* av) {
    static t_symbol* const connected = gensym("lineconnected");
    static t_symbol* const disconnected = gensym("linedisconnected");
    t_jpatchline* l = (t_jpatchline*)obj_arg(ac, av);
    t_symbol* what = sym_arg(ac, av);
    if (!v->canvas || !l || !what) return nullptr;
    v->canvas->linenotify(l, what);
    // The canvas hears of each line event, but the view's watchers are told just of connecting and
    // disconnecting, under the same name and with the line as data.
    if (what == connected || what == disconnected) object_notify(v, what, l);
    return nullptr;
}

// A patcher setting the view mirrors is copied through the view's own setter.
void copy_patcher_attr(View* v, t_symbol* name) {
    long ac = 0;
    t_atom* av = nullptr;
    // A null array makes the getter allocate one, which is released below on success and failure
    // alike. A patcher without the attribute, or with an empty value, leaves the view's own
    // setting as it is. Setting by name runs the view's setter and its side effects: a new
    // enablehscroll, for example, reaches scroll_set and so the scroll bars.
    if (object_attr_get(v->patcher, name) && object_attr_getvalueof(v->patcher, name, &ac, &av) == 0 && ac > 0)
        object_attr_setvalueof(v, name, ac, av);
    if (av) sysmem_freeptr(av);
}

// What the view does itself on a patcher notice; the frame shows the patcher's obtrusive
// errors and its tabs.
void patchernotify_view(View* v, t_symbol* what) {
    // One notice can do several things here. "locked" refreshes the title through the chain;
    // "toolbarvisible" matches nothing in the chain, is copied by the loop further down and then
    // sent to the frame. The frame must come after the copy, since it works from the view's value.
    static t_symbol* const title = gensym("title");
    static t_symbol* const vis = gensym("vis");
    static t_symbol* const invis = gensym("invis");
    static t_symbol* const imbed = gensym("imbed");
    // The test after the copying loop picks the two toolbar entries by position, 0 and 3, so a new
    // name goes at the end. The scroll flags in between need no notice to the frame, because their
    // setter updates the viewport itself.
    static t_symbol* const mirrored[] = {gensym("toolbarvisible"), gensym("enablehscroll"), gensym("enablevscroll"),
                                         gensym("toolbarid")};
    static t_symbol* const filepath = gensym("filepath");
    static t_symbol* const locked = gensym("locked");
    static t_symbol* const obtrusiveerror = gensym("obtrusiveerror");
    static t_symbol* const tabschanged = gensym("tabschanged");
    static t_symbol* const snaptogrid = gensym("snaptogrid");
    // Options > Snap to Grid reaches every open view through its patcher.
    if (what == snaptogrid) v->gridsnap = kel_snaptogrid_get() ? 1 : 0;
    if (what == obtrusiveerror || what == tabschanged) patcherview_framepatchernotify((t_object*)v, what);
    // The title shows the file's name and follows the lock state.
    if (what == title || what == filepath || what == locked) patcherview_updatetitle((t_object*)v);
    else if (what == vis) patcherview_dovisible((t_object*)v, 1);
    else if (what == invis) patcherview_invis((t_object*)v);
    else if (what == imbed) {
        // The window is asked whether it has the method first, as the window may be of any class.
        if (v->window && zgetfn(v->window, imbed)) object_method(v->window, imbed);
        patcherview_updatetitle((t_object*)v);
    }
    for (t_symbol* m : mirrored)
        if (what == m) copy_patcher_attr(v, m);
    // The frame shows or rebuilds its toolbars once the view has the new value.
    if (what == mirrored[0] || what == mirrored[3]) patcherview_framepatchernotify((t_object*)v, what);
}

void* view_patchernotify(View* v, t_symbol*, long ac, t_atom* av) {
    t_symbol* what = sym_arg(ac, av);
    if (!what) return nullptr;
    // The patcher goes (its boxes still there): the view goes with it, its window too.
    static t_symbol* const freesym = gensym("free");
    if (what == freesym) {
        // Freeing the view can bring the patcher's "free" back here; the flag that
        // patcherview_free sets first stops a second free of the same view.
        if (v->beingfreed) return nullptr;
        if (v->canvas) v->canvas->patchernotify_free();
        // patcherview_free deletes the canvas too, so the canvas is told beforehand, and v must
        // not be touched after this line.
        object_free(v);
        return nullptr;
    }
    // The view takes over the new settings before the canvas hears of the change, so a canvas that
    // looks at the view finds them up to date.
    patchernotify_view(v, what);
    if (v->canvas) v->canvas->patchernotify(what);
    return nullptr;
}

// The canvas tells of its size and of its scrolling; the view's watchers hear it.
void* view_resizenotify(View* v) {
    // The canvas can report sizes while it is being taken apart; a view on its way out tells
    // nobody.
    if (!v->beingfreed) object_attr_touch(v, gensym("rect"));
    return nullptr;
}
void* view_visiblecanvasrectnotify(View* v) {
    if (!v->beingfreed && v->canvas) object_attr_touch(v, gensym("visiblecanvasrect"));
    return nullptr;
}
void* view_updatelookandfeel(View* v) {
    static t_symbol* const updatelookandfeel = gensym("updatelookandfeel");
    // The view changes nothing itself: it forwards the news to its owner, if there is one and it
    // has such a method.
    if (v->owner && zgetfn(v->owner, updatelookandfeel)) object_method(v->owner, updatelookandfeel);
    return nullptr;
}

// Both names of a scroll flag set it through the same setter; only an integer is taken.
template <bool Horizontal> t_kel_err scroll_set(t_object* x, t_attr*, long ac, t_atom* av) {
    if (ac < 1 || !av || av[0].a_type != A_LONG) return -1;
    View* v = asView(x);
    long on = atom_getlong(av) != 0;
    // The shared function sets both flags at once, so the flag not addressed is passed back with
    // its present value. Setting enablehscroll to 1 while enablevscroll is 0 calls it with 1 and
    // 0.
    patcherview_setenablescrollbars(x, Horizontal ? on : v->enablehscroll, Horizontal ? v->enablevscroll : on);
    return 0;
}

// The scroll flags' attributes and the messages by which the canvas reports to the view.
void view_addnotifications(t_class* c) {
    // Both names have the same offset and so read the same byte; whichever is written, the other
    // shows the new value.
    for (const char* name : {"enablehscroll", "hashorizscroll"})
        class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, VM(scroll_set<true>), offsetof(View, enablehscroll)));
    for (const char* name : {"enablevscroll", "hasvertscroll"})
        class_addattr(c, attr_offset_new(name, gensym("char"), 0, nullptr, VM(scroll_set<false>), offsetof(View, enablevscroll)));
    class_addmethod(c, VM(view_resizenotify), "resizenotify", A_CANT, 0);
    class_addmethod(c, VM(view_visiblecanvasrectnotify), "visiblecanvasrectnotify", A_CANT, 0);
    class_addmethod(c, VM(view_updatelookandfeel), "updatelookandfeel", A_CANT, 0);
}
// The controller's transactions: a slid-in toolbar gets out of an edit's way, and its
// items are brought up to date after it. The console tells its news for the badge.
void* view_notify(View* v, t_symbol*, t_symbol* msg, void* sender, void* data) {
    static t_symbol* const begin = gensym("begintransaction");
    static t_symbol* const end = gensym("endtransaction");
    static t_symbol* const news = gensym("kelwindow_updated");
    static t_symbol* const modified = gensym("attr_modified");
    static t_symbol* const freed = gensym("free");
    // Some other object the view was attached to is going, so the selection must let go of it. The
    // view itself and its patcher are left out because they are not selected items, and the
    // patcher's end is dealt with in view_patchernotify.
    if (msg == freed && sender && sender != (void*)v && sender != (void*)v->patcher) patcherview_selection_free_notice(v, (t_object*)sender);
    // For this message data carries a number in the pointer itself. It must be converted back, not
    // followed as an address.
    if (msg == news) patcherview_consolenews(v, (t_atom_long)(intptr_t)data);
    if (msg == begin || msg == end) {
        // A view nested in another one's canvas has its toolbars in the outermost view's frame, so
        // the notice goes there. Without a canvas there is no top view and the view's own frame is
        // told.
        t_object* top = patcherview_get_topview((t_object*)v);
        patcherview_framepatchernotify(top ? top : (t_object*)v, msg);
        if (msg == end) patcherview_setcommandupdate(v);
    }
    // Toolbars and menus follow the selection.
    if (msg == modified && data && zgetfn((t_object*)data, gensym("getname"))) {
        // With "attr_modified" the data is the attribute object, whose name tells what changed.
        // The check for a getname method above keeps data of another kind from being asked.
        t_symbol* name = (t_symbol*)object_method(data, gensym("getname"));
        if (name == gensym("selectedboxes") || name == gensym("selectedlines")) patcherview_setcommandupdate(v);
    }
    return nullptr;
}

void* view_commandupdate(View* v) {
    patcherview_setcommandupdate(v);
    return nullptr;
}

// The patcher's lock accessor tells each view.
void* view_lockchanged(View* v, long locked) {
    // The comparison with a value reduced to 0 or 1 ends the round trip: setLocked goes through
    // the patcher, which tells its views, and then calls here once more. That second call finds
    // the state already in place and sends no second notice.
    if (v->locked == (locked ? 1 : 0)) return nullptr;
    v->locked = locked ? 1 : 0;
    if (v->canvas) v->canvas->updateVisibilityOfContent();
    // The attribute's own setter does nothing, so watchers learn of a change of lock from this
    // notice. The field is written before it, so a watcher that reads the attribute gets the new
    // state.
    object_notify(v, sym("attr_modified"), object_attr_get(v, sym("locked")));
    // The lock button and Edit Mode's tick show the new state.
    patcherview_setcommandupdate(v);
    return nullptr;
}

// ---- commands ----

void* view_command(View* v, t_symbol* s, long ac, t_atom* av) {
    // Serves both "command" and "anything". "command toggleedit" and a bare "toggleedit" end up
    // with the same cmd and both switch the lock; any other bare message is ignored.
    t_symbol* cmd = s;
    if (s == sym("command") && ac >= 1 && av && av[0].a_type == A_SYM) cmd = av[0].a_w.w_sym;
    if (cmd == sym("toggleedit")) toggleEditing((t_object*)v);
    else if (cmd != s) patcherview_command((t_object*)v, cmd, ac - 1, av + 1, nullptr);   // "command" naming one
    return nullptr;
}

// ---- components and conversions ----

// Components are answered through out pointers.
void* view_patchercomponent(View* v, juce::Component** out) {
    // Answers null once patcherview_free has deleted the canvas, so a caller has to test the
    // result even for a view it knows.
    if (out) *out = v->canvas;
    return nullptr;
}
void* view_contentcomponent(View* v, juce::Component** out) {
    if (out) *out = v->canvas ? v->canvas->getContentComponent() : nullptr;
    return nullptr;
}
void* view_boxcomponent(View* v, t_jbox* b, juce::Component** out) {
    if (out) *out = v->canvas ? v->canvas->boxComponentFromBox(b) : nullptr;
    return nullptr;
}
// The window object that holds the view (a tab's view shares its main view's), written
// through out; every caller passes one.
void* view_getholder(View* v, t_object** out) {
    if (out) *out = v->window;
    return v->window;
}
// The window frame the view sits in; null for a view without a window of its own.
void* view_frame(View* v) { return patcherview_getpatcherframe((t_object*)v); }
void* view_getassoc(View* v) { return v; }
void* view_select(View* v) {
    // JUCE gives the keyboard to components that are on screen, so a hidden canvas is not asked to
    // take it.
    if (v->canvas && v->canvas->isShowing()) v->canvas->getContentComponent()->grabKeyboardFocus();
    return nullptr;
}
// The true counts children as well: a text field being edited inside the canvas makes the view
// focused.
long view_hasfocus(View* v) { return v->canvas && v->canvas->hasKeyboardFocus(true) ? 1 : 0; }
void* view_setchildcomponent(View* v, juce::Component* c) {
    // JUCE's addAndMakeVisible takes no ownership. Whoever made the component still has to delete
    // it.
    if (v->canvas && c) v->canvas->addAndMakeVisible(c);
    return nullptr;
}
void* view_getpatcher(View* v) { return v->patcher; }
void* view_devicescale(View* v, double* s) {
    if (!s) return nullptr;
    *s = 1;
    // The scale is that of the display under the canvas's screen rectangle, so it can change when
    // the window is moved to another display. With no canvas or no matching display the answer
    // stays 1.
    if (v->canvas)
        if (auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForRect(v->canvas->getScreenBounds())) *s = d->scale;
    return nullptr;
}
void* view_screentocanvas(View* v, long sx, long sy, double* x, double* y) {
    patcherview_screentocanvas((t_object*)v, sx, sy, x, y);
    return nullptr;
}
void* view_canvastoscreen(View* v, double x, double y, long* sx, long* sy) {
    patcherview_canvastoscreen((t_object*)v, x, y, sx, sy);
    return nullptr;
}
void* view_getvisiblecanvasrect(View* v, t_rect* r) {
    patcherview_get_visiblecanvasrect((t_object*)v, r);
    return nullptr;
}
void* view_scrollto(View* v, t_pt* point, long animate) {
    if (v->canvas && point) v->canvas->scrollViewportTo(point->x, point->y, animate != 0);
    return nullptr;
}
void* view_scrollviewtoshow(View* v, t_rect* r, long animate) {
    if (v->canvas && r) v->canvas->scrollViewportToShow(*r, animate != 0);
    return nullptr;
}
void* view_seteventcontextparam(View* v, t_object* window) {
    setEventContextParam((t_object*)v, window);
    return nullptr;
}

// Box layers by message.
void* view_getboxlayer(View* v, t_jbox* b, t_symbol* name) {
    BoxComponent* bc = v->canvas ? v->canvas->boxComponentFromBox(b) : nullptr;
    // Null covers three cases alike: no canvas, a box that has no component in this view, and no
    // layer to give.
    BoxLayer* l = bc ? bc->getLayer(name, true) : nullptr;
    return l ? (void*)l->object : nullptr;
}
long view_invalidateboxlayer(View* v, t_jbox* b, t_symbol* name) {
    BoxComponent* bc = v->canvas ? v->canvas->boxComponentFromBox(b) : nullptr;
    // Here -1 means that the box has no component in this view; otherwise the component's own
    // result is passed on. The other layer messages follow the same rule.
    return bc ? bc->invalidateLayer(name) : -1;
}
long view_invalidateallboxlayers(View* v, t_jbox* b) {
    BoxComponent* bc = v->canvas ? v->canvas->boxComponentFromBox(b) : nullptr;
    if (!bc) return -1;
    bc->invalidateAllLayers();
    return 0;
}
long view_removeboxlayer(View* v, t_jbox* b, t_symbol* name) {
    BoxComponent* bc = v->canvas ? v->canvas->boxComponentFromBox(b) : nullptr;
    return bc ? bc->removeLayer(name) : -1;
}

// Lets an object watch the mouse over a view: each event goes to its method of the
// event's name with the view, the canvas point and Kel's modifier flags.
class PatcherviewMouseListener : public juce::MouseListener {
public:
    PatcherviewMouseListener(t_object* view, t_object* listener) : view(view), listener(listener) {
        // The true asks for the events of all nested children too, so moves over boxes are heard.
        // Their positions are relative to the child, which target corrects.
        if (PatcherComponent* c = canvasOf(view)) c->addMouseListener(this, true);
    }
    ~PatcherviewMouseListener() override {
        // The canvas must still exist for the listener to be taken off it, so patcherview_free
        // destroys the listeners before it deletes the canvas.
        if (PatcherComponent* c = canvasOf(view)) c->removeMouseListener(this);
    }
    void mouseMove(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mousemove", e); }
    void mouseEnter(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mouseenter", e); }
    void mouseExit(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mouseleave", e); }
    void mouseDown(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mousedown", e); }
    void mouseDrag(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mousedrag", e); }
    void mouseUp(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mouseup", e); }
    void mouseDoubleClick(const juce::MouseEvent& e) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        send("mousedoubleclick", e); }
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override {
        KEL_UI_EVENT_FOR(Mouse, canvasOf(view));
        t_pt pt;
        long mods;
        // The wheel method takes two more arguments, the horizontal and vertical movement, so it
        // cannot go through send and makes its own call with a matching signature.
        if (method m = target("mousewheel", pt, mods, e))
            ((void* (*)(t_object*, t_object*, t_pt, long, double, double))m)(receiver, view, pt, mods, w.deltaX, w.deltaY);
    }
    // Both are plain pointers that keep nothing alive: an object must be taken off with
    // patcherview_removemouselistener before it is freed. That function also reads the listener
    // field from outside.
    t_object* view;
    t_object* listener;

private:
    method target(const char* sel, t_pt& pt, long& mods, const juce::MouseEvent& e) {
        PatcherComponent* c = canvasOf(view);
        if (!c) return nullptr;
        // The box's own object answers for its box.
        receiver = object_method_direct_getobject(listener, gensym(sel));
        // Looked up anew for each event, so a listener that lacks the method simply does not get
        // that event. The method must be called on receiver, which may be another object than the
        // listener registered.
        method m = receiver ? object_method_direct_getmethod(listener, gensym(sel)) : nullptr;
        if (!m) return nullptr;
        // The event may come from a child: a click at 5, 5 inside a component placed at 100, 40 in
        // the canvas becomes 105, 45. The next step turns that component position into canvas
        // coordinates.
        juce::MouseEvent r = e.getEventRelativeTo(c);
        c->componentPositionToCanvas(c, r.x, r.y, pt.x, pt.y);
        mods = kel_modifiers_from_mouse_event(e);
        return m;
    }
    void send(const char* sel, const juce::MouseEvent& e) {
        t_pt pt;
        long mods;
        // The cast fixes the signature a listening method must have: the receiver, the view, the
        // point by value and the modifier flags. The point and flags are filled in by target when
        // it returns a method, so they are read in that case alone.
        if (method m = target(sel, pt, mods, e)) ((void* (*)(t_object*, t_object*, t_pt, long))m)(receiver, view, pt, mods);
    }
    // Set by target and read straight after it by the callers; it holds no lasting state between
    // events.
    t_object* receiver = nullptr;
};

// The listeners of each view, freed with it.
std::unordered_map<t_object*, std::list<std::unique_ptr<PatcherviewMouseListener>>>& mouse_listeners() {
    // Made on first use. Each entry owns its listeners, so erasing a view's key destroys them, and
    // their destructors take them off the canvas.
    static std::unordered_map<t_object*, std::list<std::unique_ptr<PatcherviewMouseListener>>> m;
    return m;
}

// ---- creation ----

void patcherview_init(View* v) {
    // Fills the canvas with what the patcher already holds; later additions arrive through the
    // notices. Boxes go first because lines run between them, and the span is worked out last,
    // when everything is in place.
    for (t_jbox* b = jpatcher_get_firstobject(v->patcher); b; b = jbox_get_nextobject(b)) v->canvas->boxnotify_newobject(b);
    for (t_jpatchline* l = jpatcher_get_firstline(v->patcher); l; l = jpatchline_get_nextline(l))
        v->canvas->linenotify_newobject(l);
    v->canvas->patcherviewnotify_viewspan();
}

char pattr(t_jpatcher* p, const char* name, char fallback) {
    t_symbol* s = sym(name);
    // The fallback applies when the patcher has no such attribute, not when its value is 0. Any
    // value other than 0 counts as 1.
    return object_attr_get(p, s) ? (object_attr_getlong(p, s) ? 1 : 0) : fallback;
}

// Tips come with the first view: a run that shows no patcher (headless) makes no tooltip
// window and starts none of its mouse polling (kel_tooltips.h).

void* patcherview_new(t_symbol*, long argc, t_atom* argv) {
    // The first argument must be the patcher. The second is either an owner object or a symbol
    // naming the window class, which is jwind if not given. An object as third argument can be an
    // existing window to use. For a window class other than jwind, the arguments from the third on
    // go to that window's constructor.
    if (argc < 1 || !argv || argv[0].a_type != A_OBJ || !argv[0].a_w.w_obj) return nullptr;
    t_jpatcher* p = (t_jpatcher*)argv[0].a_w.w_obj;
    t_symbol* windowclass = sym("jwind");
    t_object* owner = nullptr;
    if (argc >= 2 && argv[1].a_type == A_OBJ) owner = argv[1].a_w.w_obj;
    else if (argc >= 2 && argv[1].a_type == A_SYM) windowclass = argv[1].a_w.w_sym;
    View* v = (View*)object_alloc(s_view_class);
    if (!v) return nullptr;
    // Each view gets a name of its own, so several views of one patcher can be registered side by
    // side.
    object_register(sym("nobox"), symbol_unique(), v);
    object_obex_store(v, sym("#P"), (t_object*)p);
    v->patcher = p;
    v->owner = owner;
    // Copied from the patcher directly into the field, since the attribute's setter ignores what
    // it is given.
    v->locked = jpatcher_get_locked(p) ? 1 : 0;
    v->presentation = jpatcher_get_presentation(p) ? 1 : 0;
    v->operateselected = 1;
    v->listwindow = 1;
    v->enablehscroll = pattr(p, "enablehscroll", 1);
    v->enablevscroll = pattr(p, "enablevscroll", 1);
    v->grid = pattr(p, "gridonopen", 0);
    // Snapping is on when the patcher asks for it on opening, or while the application snaps.
    v->gridsnap = pattr(p, "gridsnaponopen", 0) || kel_snaptogrid_get() ? 1 : 0;
    v->snaptoobjects = pattr(p, "objectsnaponopen", 1);
    v->toolbarvisible = pattr(p, "toolbarvisible", 1);
    static t_symbol* const toolbarid = gensym("toolbarid");
    v->toolbarid = object_attr_get(p, toolbarid) ? object_attr_getsym(p, toolbarid) : nullptr;
    // Calls patcherview_docommandupdate with this view at a later time. It holds a pointer to the
    // view, so patcherview_free must release it.
    v->commandupdate = sysqelem_new(v, (method)patcherview_docommandupdate);
    tooltips_enable();
    // Before the canvas is made, so that its widgets find the look already in place.
    install_look();
    // The view owns the canvas through a plain pointer; patcherview_free deletes it.
    v->canvas = new PatcherComponent(p, (t_object*)v);
    // JUCE takes the vertical flag first and the horizontal one second.
    v->canvas->getViewport()->setScrollBarsShown(v->enablevscroll, v->enablehscroll);
    // These bounds stand when the patcher supplies none of its own.
    t_rect r{0, 0, 640, 480};
    jpatcher_get_defrect(p, &r);
    static t_symbol* const ishelpfile = gensym("ishelpfile");
    // A help file opens near the top left corner whatever position was saved: 900, 60 becomes 100,
    // 60, while 20, 60 stays.
    if (object_attr_get(p, ishelpfile) && object_attr_getlong(p, ishelpfile)) r.x = std::min(r.x, 100.0), r.y = std::min(r.y, 100.0);
    // Rounding can bring a small size down to 0; the lower limit of 1 keeps the canvas from being
    // empty.
    v->canvas->setBounds(juce::roundToInt(r.x), juce::roundToInt(r.y), std::max(1, juce::roundToInt(r.width)),
                         std::max(1, juce::roundToInt(r.height)));
    // A document window comes from the window side, which also answers the view's window
    // messages; another class is made by name; an empty class means none.
    if (windowclass == sym("jwind") && !(argc > 2 && argv[2].a_type == A_OBJ)) {
        kel::windows::ViewWindow* w = kel::windows::viewwindow_attach((t_object*)v, p, v->canvas, true);
        v->window = w->wind;
        // The window side may have made no window, and then the view owns none.
        v->ownswindow = w->wind ? 1 : 0;
        if (w->wind) object_obex_store(w->wind, sym("#P"), (t_object*)p);
    } else if (windowclass != sym("") && windowclass != sym("jwind")) {
        // Looked up before anything is made, so an unknown class leaves the view without a window
        // and creation goes on.
        if (class_findbyname(sym("nobox"), windowclass)) {
            std::vector<t_atom> args(1);
            atom_setobj(&args[0], v);
            // The window's constructor gets the view first and then the arguments after the class
            // name: patcher, class, 3, 4 arrives there as view, 3, 4.
            for (long i = 2; i < argc; i++) args.push_back(argv[i]);
            v->window = (t_object*)object_new_typed(sym("nobox"), windowclass, (long)args.size(), args.data());
            if (v->window) {
                v->ownswindow = 1;
                object_obex_store(v->window, sym("#P"), (t_object*)p);
            }
        }
    } else if (argc > 2 && argv[2].a_type == A_OBJ) {
        // A window handed in stays its giver's: ownswindow remains 0, so patcherview_free leaves
        // it alone.
        v->window = argv[2].a_w.w_obj;
    }
    // From here on the patcher counts this view among its own, which patcherview_get_nextview
    // depends on. It comes after the canvas and window are set, so notices to the view find both
    // in place.
    jpatcher_linkview(p, (t_object*)v);
    // The patcher hears its views: one's selection is highlighted in the others.
    object_attach_byptr(p, v);
    // The contents go in before the bounds and visibility are settled below, as those steps work
    // on a filled canvas.
    patcherview_init(v);
    v->canvas->patchernotify_bglocked();
    v->canvas->initBoundsAndVisibility();
    jboxgroup_attach_patcherview((t_object*)v);
    s_views.change(1, 0);
    return v;
}

void patcherview_free(View* v) {
    // Set before anything else: the steps below can send notices back to this view, and its
    // handlers return early when they see the flag.
    v->beingfreed = 1;
    // Has to come while the canvas exists, because each listener removes itself from it as it is
    // destroyed.
    mouse_listeners().erase((t_object*)v);
    // The parameter is filed under the top-level component, so it is dropped while the canvas
    // still sits in its window; after the detach the top-level component would be a different one.
    if (v->canvas) kelui::EventContextHub::forgetParam(v->canvas->getTopLevelComponent());
    // The window side hides and frees the document window before the canvas goes.
    bool attached = kel::windows::viewwindow_of((t_object*)v) != nullptr;
    // This gives up the window record, which is why attached was read just before. Further down it
    // shows that the window side has already dealt with the window.
    kel::windows::viewwindow_detach((t_object*)v);
    if (ui_hooks()->console.detachview) ui_hooks()->console.detachview((t_object*)v);
    // Undoes the attachment made in patcherview_new, so that the patcher sends no more notices to
    // an object being freed.
    if (v->patcher) object_detach_byptr(v->patcher, v);
    if (v->commandupdate) sysqelem_free(v->commandupdate);
    v->commandupdate = nullptr;
    patcherview_find_free(v);
    v->visible = 0;
    // The pointer is cleared right after, so canvasOf answers null for anything that still asks
    // during the remaining steps.
    delete v->canvas;
    v->canvas = nullptr;
    jpatcher_unlinkview(v->patcher, (t_object*)v);
    // Frees a window that was made by class name. One that came from the window side was freed by
    // the detach, and one that was handed in does not belong to the view, so both are skipped.
    if (v->window && v->ownswindow && !attached) object_free(v->window);
    v->window = nullptr;
    s_views.change(-1, 0);
}

// The toolkit's kinds as kernel event contexts of the user interface.
class PatcherviewEventContextListener : public kelui::EventContextListener {
public:
    void eventContextBegin(kelui::EventKind kind, void* data, int) override {
        // Indexed by the numeric value of the kind, so the order must follow that of
        // kelui::EventKind. Kind 2, for instance, gives 0x100, and a kind outside 0 to 5 gives 0.
        static const long values[] = {0x200, 0x300, 0x100, 0x302, 0x303, 0};
        int k = (int)kind;
        eventcontext_begin(EVENTCONTEXT_UI, k >= 0 && k < 6 ? values[k] : 0, nullptr, (t_object*)data);
    }
    void eventContextEnd(int) override { eventcontext_end(); }
};

// Null outside the span between patcherview_initjuce and patcherview_uninitjuce; the first makes
// it and the second deletes it.
PatcherviewEventContextListener* s_listener = nullptr;


} // namespace

namespace kelview {

// The check the exported functions make before they treat a pointer as a View. Null is answered
// with false, but any other pointer must be a live object, because its class is read.
bool isView(t_object* o) { return o && s_view_class && object_class(o) == s_view_class; }

t_object* makeView(t_jpatcher* p) {
    if (!p) return nullptr;
    // Returns at once when the class is there already, so a caller need not have set it up.
    patcherview_initclass();
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, gensym(""));
    return (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 2, a);
}
juce::Component* componentOf(t_object* view) { return isView(view) ? asView(view)->canvas : nullptr; }
PatcherComponent* canvasOf(t_object* view) { return isView(view) ? asView(view)->canvas : nullptr; }
juce::Colour currentBackgroundColour(juce::Component* canvas) {
    auto* c = dynamic_cast<PatcherComponent*>(canvas);
    // The cast gives null for a null canvas and for a component that is no patcher canvas; both
    // are answered with white.
    return c ? c->getCurrentBackgroundColour() : juce::Colours::white;
}
void setLocked(t_object* view, bool locked) {
    if (!isView(view)) return;
    // Through the patcher, so every view of it follows.
    jpatcher_set_locked(asView(view)->patcher, locked ? 1 : 0);
    // Usually the patcher has told this view by now and the call returns at once. It still matters
    // when the view had drifted from the patcher's state, since it brings this view into line.
    view_lockchanged(asView(view), locked);
}
void toggleEditing(t_object* view) {
    // The new state is the opposite of this view's, and it is then applied to the patcher and so
    // to its other views.
    if (isView(view)) setLocked(view, !asView(view)->locked);
}
double setZoom(t_object* view, double zoom) {
    patcherview_set_zoomfactor(view, zoom);
    // Returns the zoom in force afterwards, which need not be the one asked for: a NaN is refused,
    // and the present zoom comes back.
    return patcherview_get_zoomfactor(view);
}
void setEventContextParam(t_object* view, t_object* window) {
    // Set on the top-level component and not on the canvas, so views in one window share a single
    // parameter. patcherview_free removes it under the same key.
    if (PatcherComponent* c = canvasOf(view)) kelui::EventContextHub::setParam(c->getTopLevelComponent(), window);
}

} // namespace kelview

// ---- exported ----

// What the rest of Kel asks of views before the first one is made: whether a box is
// selected in one, the data views' components, and the view's preference.
KEL_API void patcherview_inithooks(void) {
    // Reached from program code and again from patcherview_initclass; the hooks and components are
    // installed the first time.
    static bool done = false;
    if (done) return;
    done = true;
    jbox_setselectedinview(jbox_is_selected_in_view);
    // Table view models shown in this view's boxes get the toolkit's data view component.
    kel::dataview::installDataViewComponent();
    kel::dataview::installDataTreeComponent();
    kelview::patchercomponent_definepreferences();
}

KEL_API void patcherview_initclass(void) {
    if (s_view_class) return;
    patcherview_inithooks();
    jdatatest_initclass();
    t_class* c = class_new("patcherview", VM(patcherview_new), VM(patcherview_free), sizeof(View), nullptr, A_GIMME, 0);
    // Tells the kernel where in the struct the obex pointer lies. The object_obex_store call in
    // patcherview_new depends on it.
    class_obexoffset_set(c, offsetof(View, obex));
    // A null getter or setter leaves the access to the kernel, which uses the field at the given
    // offset. An attribute passed with offset 0 has no field here, so it must supply both
    // accessors; otherwise the start of the object would be read or overwritten.
    auto off = [&](const char* name, const char* type, long offset, method get = nullptr, method set = nullptr, long flags = 0) {
        class_addattr(c, attr_offset_new(name, gensym(type), flags, get, set, offset));
    };
    const long RO = ATTR_FLAG_READONLY;
    off("visible", "char", offsetof(View, visible), VM(visible_get), VM(visible_set));
    // Reads come straight from the field. A write is accepted without an error and has no effect,
    // as the lock is changed through lockchanged.
    off("locked", "char", offsetof(View, locked), nullptr, VM(locked_set));
    off("autolockunselected", "char", offsetof(View, autolockunselected));
    off("operateselected", "char", offsetof(View, operateselected));
    off("unlockedinteraction", "char", offsetof(View, unlockedinteraction));
    off("presentation", "char", offsetof(View, presentation), nullptr, VM(presentation_set));
    off("zoomfactor", "float64", 0, VM(zoom_get), VM(zoom_set));
    off("nextview", "object", 0, VM(nextview_get), VM(refuse_set), RO);
    off("minimumviewspan", "float64", 0, VM(minspan_get), VM(minspan_set));
    off("visiblecanvasrect", "float64", 0, VM(visiblecanvasrect_get), VM(visiblecanvasrect_set));
    // Answers with the same rectangle as visiblecanvasrect, but cannot be set.
    off("unclippedcanvasrect", "float64", 0, VM(visiblecanvasrect_get), VM(refuse_set), RO);
    off("viewspan", "float64", 0, VM(viewspan_get), VM(refuse_set), RO);
    off("bgcolor", "float64", 0, VM(bgcolor_get), VM(bgcolor_set));
    off("patcher", "object", offsetof(View, patcher), nullptr, nullptr, RO);
    off("topview", "object", 0, VM(topview_get), VM(refuse_set), RO);
    off("viewownswindow", "object", 0, VM(ownswindow_get), VM(refuse_set), RO);
    off("owner", "object", offsetof(View, owner), nullptr, VM(owner_set));
    off("listwindow", "char", offsetof(View, listwindow));
    off("active", "char", offsetof(View, active));
    off("showcpuusage", "char", offsetof(View, showcpuusage));
    off("grid", "char", offsetof(View, grid), nullptr, VM(grid_set));
    off("gridsnap", "char", offsetof(View, gridsnap));
    off("snaptoobjects", "char", offsetof(View, snaptoobjects));
    off("toolbarid", "symbol", offsetof(View, toolbarid));
    off("toolbarvisible", "char", offsetof(View, toolbarvisible));
    off("keydelegate", "object", offsetof(View, keydelegate));
    off("fitinwindow", "char", offsetof(View, fitinwindow));
    off("overridelockedcommandenable", "char", offsetof(View, overridelockedcommandenable));
    off("findmaster", "object", offsetof(View, findmaster));
    off("captionowner", "object", offsetof(View, captionowner));
    off("ismappingenabled", "char", offsetof(View, ismappingenabled), nullptr, nullptr, RO);
    off("mapping_ctx_box", "object", offsetof(View, mapping_ctx_box), nullptr, nullptr, RO);

    // The A_GIMME handlers receive the message name, a count and atoms. The A_CANT ones are called
    // from C with native arguments, so each must be declared exactly as its callers use it.
    class_addmethod(c, VM(view_patchernotify), "patchernotify", A_GIMME, 0);
    class_addmethod(c, VM(view_linenotify), "linenotify", A_GIMME, 0);
    class_addmethod(c, VM(view_boxnotify), "boxnotify", A_GIMME, 0);
    class_addmethod(c, VM(view_notify), "notify", A_CANT, 0);
    class_addmethod(c, VM(view_commandupdate), "commandupdate", A_CANT, 0);
    view_addnotifications(c);
    class_addmethod(c, VM(view_screentocanvas), "screentocanvas", A_CANT, 0);
    class_addmethod(c, VM(view_canvastoscreen), "canvastoscreen", A_CANT, 0);
    class_addmethod(c, VM(view_patchercomponent), "patchercomponent", A_CANT, 0);
    class_addmethod(c, VM(view_contentcomponent), "patchercontentcomponent", A_CANT, 0);
    class_addmethod(c, VM(view_getholder), "getholder", A_CANT, 0);
    class_addmethod(c, VM(view_frame), "getframecomponent_nosearch", A_CANT, 0);
    class_addmethod(c, VM(view_devicescale), "getdevicescalefactor", A_CANT, 0);
    class_addmethod(c, VM(view_boxcomponent), "boxcomponent", A_CANT, 0);
    class_addmethod(c, VM(view_getvisiblecanvasrect), "getvisiblecanvasrect", A_CANT, 0);
    class_addmethod(c, VM(view_scrollto), "scrollto", A_CANT, 0);
    class_addmethod(c, VM(view_scrollviewtoshow), "scrollviewtoshow", A_CANT, 0);
    class_addmethod(c, VM(view_command), "command", A_GIMME, 0);
    class_addmethod(c, VM(view_command), "anything", A_GIMME, 0);
    class_addmethod(c, VM(view_seteventcontextparam), "seteventcontextparam", A_CANT, 0);
    class_addmethod(c, VM(view_invalidateboxlayer), "invalidateboxlayer", A_CANT, 0);
    class_addmethod(c, VM(view_removeboxlayer), "removeboxlayer", A_CANT, 0);
    class_addmethod(c, VM(view_getboxlayer), "getboxlayer", A_CANT, 0);
    class_addmethod(c, VM(view_invalidateallboxlayers), "invalidateallboxlayers", A_CANT, 0);
    class_addmethod(c, VM(view_getpatcher), "getpatcher", A_CANT, 0);
    class_addmethod(c, VM(view_getassoc), "getassoc", A_CANT, 0);
    // The exported function doubles as the message's handler: the view is its first argument, the
    // listener its second.
    class_addmethod(c, VM(patcherview_addmouselistener), "addmouselistener", A_CANT, 0);
    class_addmethod(c, VM(patcherview_removemouselistener), "removemouselistener", A_CANT, 0);
    class_addmethod(c, VM(view_select), "select", A_CANT, 0);
    class_addmethod(c, VM(view_hasfocus), "hasfocus", A_CANT, 0);
    class_addmethod(c, VM(view_setchildcomponent), "setchildcomponent", A_CANT, 0);
    class_addmethod(c, VM(view_lockchanged), "lockchanged", A_CANT, 0);
    // Showing, hiding, closing, the rectangles and the title come from the window side.
    patcherview_window_addmethods(c);
    // The menus' questions about the view's own commands.
    patcherview_command_addmethods(c);
    patcherview_selection_addmethods(c);
    patcherview_menus_addmethods(c);
    patcherview_extras_addmethods(c);
    patcherview_find_addmethods(c);
    patcherview_containedview_addmethods(c);
    patcherview_image_addmethods(c);
    patcherview_drop_addmethods(c);
    patcherview_paintovericon_addmethods(c);
    patcherview_mapping_addmethods(c);
    class_register(gensym("nobox"), c);
    // Set after registration, so isView starts to recognise views once the class is complete. It
    // also makes later calls return at the top.
    s_view_class = c;
    boxlayer_initclass();
}

// Takes effect if called before patcherview_initjuce, which reads the flag once.
KEL_API void patcherview_lookandfeel_ondemand(long on) { s_look_ondemand = on != 0; }

KEL_API void patcherview_installhooks(void) {
    // The built-in objects' bubbles beside their boxes, and the tabs they bring forward.
    objects_hooks()->popup_new = popup_new;
    objects_hooks()->popup_show = popup_show;
    objects_hooks()->popup_free = popup_free;
    objects_hooks()->showtab = patcherview_showtab;
    // The MIDI layer's setup window.
    midi_hooks()->setup_show = midisetup_show;
    midi_hooks()->setup_invalidate = midisetup_invalidate;
}

KEL_API void patcherview_initjuce(void) {
    patcherview_installhooks();
    if (!s_look_ondemand) install_look();
    // A second call adds no second listener, which would otherwise open two event contexts for
    // each event.
    if (!s_listener) {
        s_listener = new PatcherviewEventContextListener;
        kelui::EventContextHub::addEventContextListener(s_listener);
    }
}

KEL_API void patcherview_uninitjuce(void) {
    tooltips_disable();
    // Taken off the hub before it is deleted, so that the hub holds no pointer to a listener that
    // is gone.
    if (s_listener) kelui::EventContextHub::removeEventContextListener(s_listener);
    delete s_listener;
    s_listener = nullptr;
    // Last: the windows and menus that drew with it are gone by now.
    if (s_look) {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        s_look.reset();
    }
}

KEL_API t_kel_err patcherview_addmouselistener(t_object* view, t_object* listener) {
    // The listener attaches to the canvas as it is constructed, so a view without one is refused.
    if (!view || !listener || !canvasOf(view)) return -1;
    // Adding the same object twice makes two entries, and it then gets each event twice.
    mouse_listeners()[view].push_back(std::make_unique<PatcherviewMouseListener>(view, listener));
    return 0;
}

KEL_API t_kel_err patcherview_removemouselistener(t_object* view, t_object* listener) {
    if (!view || !listener) return -1;
    auto it = mouse_listeners().find(view);
    if (it == mouse_listeners().end()) return -1;
    std::size_t before = it->second.size();
    // Removes all entries of this object, so one call undoes repeated additions. Destroying an
    // entry also takes it off the canvas.
    it->second.remove_if([listener](const std::unique_ptr<PatcherviewMouseListener>& l) { return l->listener == listener; });
    // Fewer entries than before means that something was removed; otherwise the object was not
    // listening, and -1 says so.
    return it->second.size() < before ? 0 : -1;
}

KEL_API t_jpatcher* patcherview_get_patcher(t_object* view) { return isView(view) ? asView(view)->patcher : nullptr; }

KEL_API t_object* patcherview_get_nextview(t_object* view) {
    if (!isView(view)) return nullptr;
    t_jpatcher* p = asView(view)->patcher;
    // Walks the patcher's views by index until it meets this one, then answers its successor. Of
    // three views, the one at index 1 gives the one at index 2, and the last gives null.
    for (long i = 0; t_object* v = jpatcher_getnthview(p, i); i++)
        if (v == view) return jpatcher_getnthview(p, i + 1);
    return nullptr;
}

KEL_API t_object* patcherview_get_topview(t_object* view) {
    PatcherComponent* c = canvasOf(view);
    if (!c) return nullptr;
    t_object* top = view;
    // Climbs to the very top and keeps overwriting the result, so the outermost canvas wins. A
    // view that is nested in no other answers itself.
    for (juce::Component* at = c->getParentComponent(); at; at = at->getParentComponent())
        if (auto* pc = dynamic_cast<PatcherComponent*>(at)) top = pc->view;
    return top;
}

KEL_API char patcherview_get_locked(t_object* view) { return isView(view) ? asView(view)->locked : 0; }
KEL_API t_kel_err patcherview_set_locked(t_object* view, char locked) {
    if (!isView(view)) return -1;
    // Changes this one view. setLocked is the way that also changes the patcher and so its other
    // views.
    view_lockchanged(asView(view), locked);
    return 0;
}
KEL_API char patcherview_get_presentation(t_object* view) { return isView(view) ? asView(view)->presentation : 0; }
KEL_API t_kel_err patcherview_set_presentation(t_object* view, char presentation) {
    if (!isView(view)) return -1;
    View* v = asView(view);
    char want = presentation ? 1 : 0;
    // Ends the round trip with the window side, which is told below and may set the view's
    // presentation in return.
    if (v->presentation == want) return 0;
    v->presentation = want;
    if (v->canvas) v->canvas->patcherviewnotify_presentation();
    object_notify(v, gensym("attr_modified"), object_attr_get(v, gensym("presentation")));
    // The window's title follows presentation.
    if (kel::windows::ViewWindow* w = kel::windows::viewwindow_of(view); w && w->presentation != want)
        patcherview_setpresentation(view, want);
    return 0;
}
KEL_API double patcherview_get_zoomfactor(t_object* view) {
    return isView(view) && asView(view)->canvas ? asView(view)->canvas->getZoomFactor() : 1.0;
}
KEL_API t_kel_err patcherview_set_zoomfactor(t_object* view, double zoom) {
    // A NaN is refused here because it compares false with everything, so a range check on it
    // would not work.
    if (!isView(view) || !asView(view)->canvas || std::isnan(zoom)) return -1;
    asView(view)->canvas->ZoomTo(zoom);
    return 0;
}
KEL_API char patcherview_get_visible(t_object* view) {
    if (!isView(view)) return 0;
    kel::windows::ViewWindow* w = kel::windows::viewwindow_of(view);
    // The window side's record decides when there is one; the view's own flag answers for a view
    // without it.
    return w ? (w->visible ? 1 : 0) : asView(view)->visible;
}
KEL_API t_kel_err patcherview_set_visible(t_object* view, char visible) {
    if (!isView(view)) return -1;
    View* v = asView(view);
    // Written before the window is asked, so that the state holds also for a view without a window
    // and for a call that ends early below.
    v->visible = visible ? 1 : 0;
    if (kel::windows::ViewWindow* w = kel::windows::viewwindow_of(view)) {
        if (visible && !w->visible) patcherview_dovisible(view, 1);
        else if (!visible && w->visible) patcherview_invis(view);
        return 0;
    }
    // The window, when there is one, shows or hides itself; a window that sets "visible" back is not asked again.
    static std::vector<t_object*> s_showing;
    // While the window handles "vis" or "invis" its view is in this list. If the window then sets
    // visible on the view, that inner call has stored the flag and returns here, and the message
    // is not sent again.
    if (std::find(s_showing.begin(), s_showing.end(), view) != s_showing.end()) return 0;
    t_symbol* m = sym(visible ? "vis" : "invis");
    if (v->window && zgetfn(v->window, m)) {
        s_showing.push_back(view);
        object_method(v->window, m);
        // Searched for afresh because the window's method may have added or removed other views in
        // the meantime, which makes an earlier iterator invalid.
        s_showing.erase(std::find(s_showing.begin(), s_showing.end(), view));
    }
    return 0;
}
KEL_API void patcherview_setenablescrollbars(t_object* view, long h, long v) {
    if (!isView(view)) return;
    View* x = asView(view);
    x->enablehscroll = h ? 1 : 0;
    x->enablevscroll = v ? 1 : 0;
    // The order is reversed on purpose: this function takes horizontal first, JUCE's takes
    // vertical first.
    if (x->canvas) x->canvas->getViewport()->setScrollBarsShown(x->enablevscroll, x->enablehscroll);
}
KEL_API t_kel_err patcherview_get_visiblecanvasrect(t_object* view, t_rect* r) {
    PatcherComponent* c = canvasOf(view);
    if (!c || !r) return -1;
    *r = c->getVisibleCanvasRect();
    return 0;
}
KEL_API void patcherview_screentocanvas(t_object* view, long sx, long sy, double* x, double* y) {
    PatcherComponent* c = canvasOf(view);
    double cx = 0, cy = 0;
    // Without a canvas the results are 0, 0. Either output pointer may be null when the caller
    // wants just one coordinate.
    if (c) c->screenToCanvas((int)sx, (int)sy, cx, cy);
    if (x) *x = cx;
    if (y) *y = cy;
}
KEL_API void patcherview_canvastoscreen(t_object* view, double x, double y, long* sx, long* sy) {
    PatcherComponent* c = canvasOf(view);
    int ix = 0, iy = 0;
    if (c) c->canvasToScreen(x, y, ix, iy);
    if (sx) *sx = ix;
    if (sy) *sy = iy;
}
KEL_API void patcherview_canvas_to_screen(t_object* view, double x, double y, long* sx, long* sy) {
    patcherview_canvastoscreen(view, x, y, sx, sy);
}
KEL_API void patcherview_screen_to_canvas(t_object* view, long sx, long sy, double* x, double* y) {
    patcherview_screentocanvas(view, sx, sy, x, y);
}
KEL_API t_object* patcherview_findpatcherview(int x, int y) {
    // Starts from the component on top at that screen point and climbs to the first canvas met.
    // So, unlike patcherview_get_topview, it answers the innermost view; a point over no view
    // gives null.
    juce::Component* c = juce::Desktop::getInstance().findComponentAt(juce::Point<int>(x, y));
    for (; c; c = c->getParentComponent())
        if (auto* pc = dynamic_cast<PatcherComponent*>(c)) return pc->view;
    return nullptr;
}

// The patcher turns screen points into a view's canvas through its hooks.
static const bool s_patcher_hooks_set = [] {
    // Runs during static initialisation, before main, so the hook is in place without a set-up
    // call. The bool exists to give the lambda something to initialise.
    patcher_hooks()->screen_to_canvas = patcherview_screen_to_canvas;
    return true;
}();
