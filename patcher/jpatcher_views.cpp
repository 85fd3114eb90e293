// The patcher's side of its views: showing and fronting (with the queue of messages
// that wait for a view), messages forwarded to the views, the attributes kept in the
// patcher while it has no view, and the "window", "hidden" and "selectbox" messages.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"
#include "patcher/kel_workspace.h"

#include "data/kel_fontinfo.h"
#include "files/kel_filewatcher.h"

#include "sched/kel_qelem.h"

#include <algorithm>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Returns a copy, so a loop over it keeps valid iterators when a view's handler adds or removes
// views. A null patcher or one without impl gives an empty list.
std::vector<t_object*> views_of(t_jpatcher* p) { return p && p->impl ? impl(p)->views : std::vector<t_object*>{}; }

// Reads a missing attribute as 0, so views that lack it count as having it off.
long view_attr_long(t_object* v, const char* name) {
    t_symbol* s = gensym(name);
    return object_attr_get(v, s) ? (long)object_attr_getlong(v, s) : 0;
}

// Whether the patcher runs a "hidden" message (boxes made by "script" then hide).
int s_hidden_depth = 0;

} // namespace

// ---- views ----

KEL_API t_object* jpatcher_getnthview(t_jpatcher* p, long index) {
    std::vector<t_object*> v = views_of(p);
    return index >= 0 && index < (long)v.size() ? v[(size_t)index] : nullptr;
}

// The flags combine: 1 wants a visible view, 2 wants one that reports a frame component of its
// own, and 4 goes on to the parent patchers when no view here fits. Flags 5 thus finds the nearest
// visible view, starting at p and climbing; flags 0 gives p's first view.
KEL_API t_object* jpatcher_getview(t_jpatcher* p, long flags) {
    for (t_jpatcher* at = p; at; at = (flags & 4) ? jpatcher_getparentpatcher(at) : nullptr) {
        for (t_object* v : views_of(at)) {
            if ((flags & 1) && !view_attr_long(v, "visible")) continue;
            if ((flags & 2) && !object_method(v, gensym("getframecomponent_nosearch"))) continue;
            return v;
        }
        if (!(flags & 4)) break;
    }
    return nullptr;
}

KEL_API t_object* jpatcher_makeview(t_jpatcher* p, t_object* owner) {
    if (!p) return nullptr;
    t_atom a[2];
    atom_setobj(a, p);
    long n = 1;
    // The increment both picks the second atom and raises the count, so the view gets one argument
    // without an owner and two with one.
    if (owner) atom_setobj(a + n++, owner);
    return (t_object*)object_new_typed(names().nobox, sym("patcherview"), n, a);
}

KEL_API t_object* jpatcher_getboxview(t_jpatcher* p) {
    if (!p) return nullptr;
    t_atom a[2];
    atom_setobj(a, p);
    atom_setsym(a + 1, names().empty);
    return (t_object*)object_new_typed(names().nobox, sym("patcherview"), 2, a);
}

// Stores a message to be sent to the patcher when it is next shown. The atoms are copied, but an
// object in them is still a bare pointer; a caller that hands over an object adds it to the
// message's owned list, as jpatcher_selectbox() does.
KEL_API t_kel_err jpatcher_appendvismessage(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    if (!p || !p->impl || !s) return -1;
    ViewState::VisMessage m;
    m.selector = s;
    if (ac > 0 && av) m.atoms.assign(av, av + ac);
    impl(p)->views_state().vis_queue.push_back(std::move(m));
    return 0;
}

// Shows the patcher in steps whose order matters: a window view is made if there is none, then the
// waiting messages are replayed so that they find it, then views are moved on screen, and last the
// "vis" notice goes out.
KEL_API t_object* jpatcher_vis_imp(t_jpatcher* p, long move_on_screen) {
    if (!p || !p->impl) return nullptr;
    bool owned = false;
    for (t_object* v : views_of(p))
        if (view_attr_long(v, "viewownswindow")) owned = true;
    if (!owned) jpatcher_makeview(p, nullptr);
    if (impl(p)->viewstate && !impl(p)->viewstate->vis_queue.empty()) {
        std::vector<ViewState::VisMessage> queue;
        // Swapped out first, because a replayed message may queue another. That one lands in the
        // new queue and waits for the next showing, and this loop is not disturbed.
        queue.swap(impl(p)->viewstate->vis_queue);
        for (auto& m : queue) {
            // Sent to the patcher, not the view. A queued "window" message runs through
            // jpatcher_window() again, which now finds a view to pass it to.
            object_method_typed(p, m.selector, (long)m.atoms.size(), m.atoms.data(), nullptr);
            // Freed after the message has been handled, since its atoms point at these objects.
            for (t_object* o : m.owned) object_free(o);
            m.owned.clear();
        }
    }
    if (move_on_screen)
        for (t_object* v : views_of(p)) object_method(v, sym("moveifoffdisplay"));
    jpatcher_patchernotify(p, sym("vis"));
    // A document shown becomes one of the workspace's, unless it keeps out of it.
    if (!p->workspacedisabled && !jpatcher_getparentpatcher(p)) kelworkspace_addclient(kelworkspace_getglobal(), p);
    return jpatcher_getnthview(p, 0);
}

KEL_API t_object* jpatcher_vis(t_jpatcher* p) { return jpatcher_vis_imp(p, 1); }

// Sets the owner on the first view if there is one, otherwise makes a view with it. This comes
// before jpatcher_vis(), which would make its own view without an owner.
KEL_API t_object* jpatcher_ownervis(t_jpatcher* p, t_object* owner) {
    if (!p) return nullptr;
    if (t_object* v = jpatcher_getnthview(p, 0)) {
        t_atom a;
        atom_setobj(&a, owner);
        object_attr_setvalueof(v, sym("owner"), 1, &a);
    } else {
        jpatcher_makeview(p, owner);
    }
    return jpatcher_vis(p);
}

// "select": when the window in front shows one of this patcher's views, that view selects.
KEL_API void jpatcher_doselect(t_jpatcher* p, t_symbol*, short, t_atom*) {
    if (!p || !p->impl) return;
    // The hook can be unset, in which case no window is taken to be in front and nothing is
    // selected.
    auto front = patcher_hooks()->front_window;
    t_object* top = front ? front() : nullptr;
    if (!top || !object_valid(top) || !object_attr_getlong(top, sym("active"))) return;
    t_object* view = (t_object*)object_attr_getobj(top, sym("assoc"));
    std::vector<t_object*> views = views_of(p);
    if (view && std::find(views.begin(), views.end(), view) != views.end()) object_method(view, sym("select"));
}
// Deferred to the back of the main thread's low-priority queue, so it returns before anything is
// selected.
KEL_API void jpatcher_select(t_jpatcher* p) {
    if (p) defer_low(p, (method)jpatcher_doselect, nullptr, 0, nullptr);
}

// The top-level patcher of the first window whose view shows the file (of that folder,
// unless the folder is 0); null when no window shows it.
KEL_API t_jpatcher* jpatcher_windowalreadyopen(const char* name, short path) {
    const t_patcher_hooks* h = patcher_hooks();
    if (!name || !h->window_count || !h->window_at) return nullptr;
    t_symbol* file = gensym(name);
    for (long i = 0, n = h->window_count(); i < n; i++) {
        t_object* w = h->window_at(i);
        t_object* view = w ? (t_object*)object_attr_getobj(w, sym("assoc")) : nullptr;
        t_object* shown = view ? (t_object*)object_attr_getobj(view, sym("patcher")) : nullptr;
        if (!shown || !jpatcher_is_patcher(shown)) continue;
        t_jpatcher* p = (t_jpatcher*)shown;
        // Names are compared as symbols and folders as short values. A path of 0 matches a file of
        // that name in any folder.
        if (p->filename != file || (path != 0 && (short)p->path != path)) continue;
        return jpatcher_get_toppatcher(p);
    }
    return nullptr;
}

// Whether the patcher's box shows it in place as a bpatcher does.
KEL_API long jpatcher_candisplayview(t_jpatcher* p) { return p && p->box && jbox_containsbpatcher(p->box) ? 1 : 0; }

KEL_API void jpatcher_dofront(t_jpatcher* p, t_symbol*, short, t_atom*) { jpatcher_vis_imp(p, 1); }
KEL_API void jpatcher_dofrontnocheck(t_jpatcher* p, t_symbol*, short, t_atom*) { jpatcher_vis_imp(p, 0); }

// Returns before the window is up; code that needs the view at once calls jpatcher_vis().
KEL_API void jpatcher_front(t_jpatcher* p) {
    if (p) defer_low(p, (method)jpatcher_dofront, nullptr, 0, nullptr);
}
KEL_API void jpatcher_frontnocheck(t_jpatcher* p) {
    if (p) defer_low(p, (method)jpatcher_dofrontnocheck, nullptr, 0, nullptr);
}

// Sends "imbed" with the box to every box of the patcher that places itself in one.
KEL_API void jpatcher_imbedboxes(t_jpatcher* p, t_jbox* box) {
    if (!p || !p->impl) return;
    static t_symbol* const imbed = gensym("imbed");
    // A copy, because an "imbed" handler may add or remove boxes while the loop runs.
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order)
        if (method m = object_getmethod(b, imbed)) ((void* (*)(t_jbox*, t_jbox*))m)(b, box);
}

// Puts the patcher in a box once. Repeating it with the same box succeeds without notifying again,
// and a different box is refused with an error.
KEL_API t_kel_err jpatcher_imbed(t_jpatcher* p, t_jbox* box) {
    if (!p || !box) return -1;
    if (p->box == box) return 0;
    if (p->box) {
        object_error((t_object*)p, "patcher: already in a box");
        return -1;
    }
    // Set before the boxes are told, so their "imbed" handlers can already reach the box through
    // the patcher.
    p->box = box;
    jpatcher_imbedboxes(p, box);
    jpatcher_patchernotify(p, sym("imbed"));
    object_notify(p, sym("imbed"), box);
    if (t_jpatcher* parent = box->patcher) {
        // A setting is taken from the parent only where the patcher has none, so a flag already on
        // is not turned off here.
        if (!p->noedit) p->noedit = parent->noedit;
        if (!p->abstraction) p->abstraction = parent->abstraction;
    }
    return 0;
}

// Takes two forms. A leading number picks one view, so 0 followed by a selector sends that message
// to the first view and returns its object result. A leading symbol is itself the selector, goes
// to each view and returns null.
KEL_API void* jpatcher_view(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 1 || !av) return nullptr;
    if (av[0].a_type == A_LONG) {
        if (ac < 2 || av[1].a_type != A_SYM) return nullptr;
        t_object* v = jpatcher_getnthview(p, (long)av[0].a_w.w_long);
        if (!v) return nullptr;
        t_atom rv;
        // Preset to a null object, so a method that leaves the result untouched yields null and
        // not a stray value.
        atom_setobj(&rv, nullptr);
        object_method_typed(v, av[1].a_w.w_sym, ac - 2, av + 2, &rv);
        return rv.a_type == A_OBJ ? rv.a_w.w_obj : nullptr;
    }
    if (av[0].a_type != A_SYM) return nullptr;
    for (t_object* v : views_of(p)) object_method_typed(v, av[0].a_w.w_sym, ac - 1, av + 1, nullptr);
    return nullptr;
}

KEL_API void jpatcher_wclose(t_jpatcher* p) {
    for (t_object* v : views_of(p)) object_method_typed(v, sym("wclose"), 0, nullptr, nullptr);
}

// Sends a message to the first view and gives back its result if that is an object; a number or
// symbol comes back as null, the same as having no view.
static void* forward_first(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    t_object* v = jpatcher_getnthview(p, 0);
    if (!v) return nullptr;
    t_atom rv;
    atom_setobj(&rv, nullptr);
    object_method_typed(v, s, ac, av, &rv);
    return rv.a_type == A_OBJ ? rv.a_w.w_obj : nullptr;
}
KEL_API void* jpatcher_fullscreen(t_jpatcher* p, long on) {
    t_atom a;
    atom_setlong(&a, on);
    return forward_first(p, sym("fullscreen"), 1, &a);
}
KEL_API void* jpatcher_topmost(t_jpatcher* p, long on) {
    t_atom a;
    atom_setlong(&a, on);
    return forward_first(p, sym("topmost"), 1, &a);
}
KEL_API void* jpatcher_savewindow(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    return forward_first(p, s ? s : sym("savewindow"), ac, av);
}

KEL_API void jpatcher_notifyview_fun(t_object* view, t_symbol* msg) {
    if (view && msg) object_method(view, sym("notify"), names().empty, msg, nullptr, nullptr);
}
KEL_API void jpatcher_viewnotify(t_jpatcher*, t_symbol*, t_symbol*, void*, void*) {}

// The patcher's name serves when no title is set, and from_title tells the caller which of the two
// it got. The result is the empty symbol when there is neither, so it can be used without a null
// test.
KEL_API t_symbol* jpatcher_get_windowtitle(t_jpatcher* p, long* from_title) {
    if (from_title) *from_title = 0;
    if (!p) return names().empty;
    if (p->title && p->title != names().empty) {
        if (from_title) *from_title = 1;
        return p->title;
    }
    return p->name ? p->name : names().empty;
}

// Climbs from box to enclosing patcher, testing both the box's class symbol and the class name of
// the object in it. For a patcher in a bpatcher inside a poly, asking for the poly gives 1, but 0
// with first_only, which stops at the innermost box.
KEL_API long jpatcher_containedwithin(t_jpatcher* p, t_symbol* classname, long first_only) {
    for (t_jpatcher* at = p; at && at->box; at = at->box->patcher) {
        t_object* o = at->box->object ? at->box->object : (t_object*)at->box;
        t_symbol* cls = jbox_get_kelclass(at->box);
        if (cls == classname || object_classname(o) == classname) return 1;
        if (first_only) return 0;
    }
    return 0;
}

// ---- attributes that follow the views ----

KEL_API long jpatcher_getpresentation(t_jpatcher* p) {
    if (!p) return 0;
    // While a view exists its attribute is the truth; the patcher's own flag is not updated and
    // may be out of date.
    if (t_object* v = jpatcher_getnthview(p, 0)) return view_attr_long(v, "presentation");
    // Turns the stored flag, which is -1 when on, into a plain 1.
    return p->presentation ? 1 : 0;
}

// Goes to all views, or to the patcher itself when it has none.
KEL_API t_kel_err jpatcher_setpresentation(t_jpatcher* p, long on) {
    if (!p) return -1;
    std::vector<t_object*> v = views_of(p);
    for (t_object* view : v) object_attr_setlong(view, sym("presentation"), on ? 1 : 0);
    // Without a view the flag is all bits set or clear.
    if (v.empty()) p->presentation = on ? (char)-1 : 0;
    return 0;
}

// Answers from the first view that has a holder, and passes over the others. "getsaverect" is
// preferred where the view offers it, because it takes save into account; the plain "rect"
// attribute does not.
KEL_API t_kel_err jpatcher_getrect_imp(t_jpatcher* p, t_rect* r, long save) {
    if (!p || !r) return -1;
    for (t_object* v : views_of(p)) {
        // The holder comes back through the out word: a call without it lets the view
        // write through whatever the register holds.
        t_object* holder = nullptr;
        if (object_getmethod(v, sym("getholder"))) object_method(v, sym("getholder"), &holder);
        if (!holder) continue;
        if (object_getmethod(v, sym("getsaverect"))) {
            object_method(v, sym("getsaverect"), r, save);
            return 0;
        }
        return object_attr_get_rect(v, sym("rect"), r);
    }
    *r = p->defrect;
    return 0;
}

KEL_API t_kel_err jpatcher_setrect(t_jpatcher* p, double x, double y, double w, double h) {
    if (!p) return -1;
    t_rect r{x, y, w, h};
    // Moves the first view alone and leaves defrect and rect as they were.
    if (t_object* v = jpatcher_getnthview(p, 0)) return object_attr_set_rect(v, sym("rect"), &r);
    // Without a view the rectangle is the one a view opens at and the one the document keeps.
    p->defrect = r;
    p->rect = r;
    return 0;
}

// Falls back from the first view to the factor stored while there was no view, and then to 1.0.
KEL_API double jpatcher_getzoomfactor(t_jpatcher* p) {
    if (!p || !p->impl) return 1.0;
    if (t_object* v = jpatcher_getnthview(p, 0))
        if (object_attr_get(v, sym("zoomfactor"))) return object_attr_getfloat(v, sym("zoomfactor"));
    return impl(p)->viewstate ? impl(p)->viewstate->zoomfactor : 1.0;
}

KEL_API void jpatcher_dosetviewzoomfactor(t_object* view, double z) {
    if (view) object_attr_setfloat(view, sym("zoomfactor"), z);
}

KEL_API t_kel_err jpatcher_setzoomfactor(t_jpatcher* p, double z) {
    if (!p || !p->impl) return -1;
    std::vector<t_object*> v = views_of(p);
    for (t_object* view : v) jpatcher_dosetviewzoomfactor(view, z);
    // Stored only in the absence of views, the one case in which the setting would otherwise be
    // lost.
    if (v.empty()) impl(p)->views_state().zoomfactor = z;
    return 0;
}

KEL_API t_kel_err jpatcher_setopenrect(t_jpatcher* p, double x, double y, double w, double h) {
    if (!p) return -1;
    p->openrect = t_rect{x, y, w, h};
    // Zero means leave this side as it is: a call with w 0 and h 400 keeps devicewidth and sets
    // deviceheight to 400, while openrect takes both values as given.
    if (w != 0) p->devicewidth = w;
    if (h != 0) p->deviceheight = h;
    jpatcher_patchernotify(p, sym("redraw"));
    return 0;
}

// ---- "window", "hidden", "selectbox" ----

KEL_API void* jpatcher_window(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    if (!p || !p->impl || ac < 1 || !av || av[0].a_type != A_SYM) return nullptr;
    t_symbol* word = av[0].a_w.w_sym;
    ViewState& vs = impl(p)->views_state();
    if (word == sym("linecount")) {
        if (ac >= 2 && av[1].a_type == A_LONG) vs.legacy_linecount = (long)av[1].a_w.w_long;
        return nullptr;
    }
    if (word == sym("setfont")) {
        if (ac >= 2 && av[1].a_type == A_SYM) {
            // The old generic face stands for the patcher's own font; other names go
            // through the font map, and a mapped face has no old font number.
            long mapped = 0;
            t_symbol* name = av[1].a_w.w_sym;
            if (name == sym("Sans Serif")) name = p->fontname;
            else name = fontmap_getmapping(name, &mapped);
            // A mapped face skips the number lookup and is stored as -200. A lookup that returns
            // -1 is stored as -100, so the two cases stay distinguishable.
            long number = mapped ? -200 : fontinfo_getnumber(name);
            vs.legacy_fontname = name;
            vs.legacy_fontnumber = number == -1 ? -100 : number;
        }
        // Tested apart from the name, so a size is taken even when the second atom is not a
        // symbol. Both int and float atoms are accepted.
        if (ac >= 3 && (av[2].a_type == A_LONG || av[2].a_type == A_FLOAT)) vs.legacy_fontsize = atom_getfloat(av + 2);
        return nullptr;
    }
    if (t_object* v = jpatcher_getnthview(p, 0)) {
        // Only the second flag is put back to its old value afterwards; the first one goes to 0
        // whatever it was. Both are raised for the length of the call when "exec" reaches a
        // visible view.
        char keep = vs.window_update[1];
        bool exec = word == sym("exec") && view_attr_long(v, "visible");
        if (exec) vs.window_update[0] = vs.window_update[1] = 1;
        object_method_typed(v, sym("window"), ac, av, nullptr);
        // The message can change the patcher under this function, so impl is tested and the view
        // state fetched afresh; vs must not be used after the call.
        if (p->impl) {
            ViewState& after = impl(p)->views_state();
            after.window_update[0] = 0;
            after.window_update[1] = keep;
        }
        return nullptr;
    }
    // With no window to ask, the answer comes from defrect, as edges and not as a size: {100, 50,
    // 400, 300} goes out as size 100 50 500 350, with fractions cut off.
    if (word == sym("getsize")) {
        // The outlet is borrowed through the symbol's s_thing, so a reply is possible only while
        // something is bound there.
        void* out = gensym("g_thispatcher_out")->s_thing;
        if (!out) return nullptr;
        const t_rect& r = p->defrect;
        t_atom a[5];
        atom_setsym(a, sym("size"));
        atom_setlong(a + 1, (t_atom_long)r.x);
        atom_setlong(a + 2, (t_atom_long)r.y);
        atom_setlong(a + 3, (t_atom_long)(r.x + r.width));
        atom_setlong(a + 4, (t_atom_long)(r.y + r.height));
        outlet_anything(out, sym("window"), 5, a);
        return nullptr;
    }
    // Waits for jpatcher_vis_imp(), which sends it back through this function once a view exists.
    jpatcher_appendvismessage(p, s ? s : sym("window"), ac, av);
    // An old document's window that may not grow shows neither bar.
    if (p->legacy_loaded)
        for (long i = 1; i < ac; i++)
            if (av[i].a_type == A_SYM && av[i].a_w.w_sym == sym("nogrow")) p->statusbarvisible = p->toolbarvisible = 0;
    return nullptr;
}

KEL_API long jpatcher_script_hidden_active() { return s_hidden_depth > 0 ? 1 : 0; }

// Runs the rest of the message on the patcher with the depth raised, so code called from it sees
// jpatcher_script_hidden_active() return 1. The object result is read after the depth is lowered
// again.
KEL_API void* jpatcher_hidden(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 1 || !av || av[0].a_type != A_SYM) return nullptr;
    s_hidden_depth++;
    t_atom rv;
    atom_setobj(&rv, nullptr);
    object_method_typed(p, av[0].a_w.w_sym, ac - 1, av + 1, &rv);
    s_hidden_depth--;
    return rv.a_type == A_OBJ ? rv.a_w.w_obj : nullptr;
}

KEL_API void* jpatcher_selectbox(t_jpatcher* p, t_symbol* s, long ac, t_atom* av) {
    if (!p || !p->impl || ac < 1 || !av) return nullptr;
    t_jbox* b = jpatcher_boxfromatom(p, av);
    if (!b) return nullptr;
    if (t_object* v = jpatcher_getnthview(p, 0)) {
        t_atom box;
        atom_setobj(&box, b);
        // Editing has to begin first, since the highlighted region set next is that of the box
        // being edited.
        object_method_typed(v, sym("begineditbox"), 1, &box, nullptr);
        t_atom a[2];
        atom_setlong(a, 0);
        atom_setlong(a + 1, -1);
        object_method_typed(v, sym("seteditboxhighlightedregion"), 2, a, nullptr);
        return nullptr;
    }
    // The message may wait a long time, so it names the box through a dictionary and not a
    // pointer. On replay jpatcher_boxfromatom() looks the box up again.
    t_dictionary* moniker = jpatcher_monikerforobject(p, b->object ? b->object : (t_object*)b);
    if (!moniker) return nullptr;
    t_atom a;
    atom_setobj(&a, moniker);
    jpatcher_appendvismessage(p, s ? s : sym("selectbox"), 1, &a);
    // back() is the message just queued: the append fails only for a null patcher, impl or
    // selector, all ruled out by now. Ownership passes to the queue, and jpatcher_vis_imp() frees
    // the dictionary after the replay.
    impl(p)->viewstate->vis_queue.back().owned.push_back((t_object*)moniker);
    return nullptr;
}
