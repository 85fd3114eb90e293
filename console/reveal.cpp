// Finding the patcher view that shows an object, opening it when asked, and
// highlighting ("tinge"), selecting or inspecting the object's box there.
#include "console/kel_reveal.h"

#include "data/atomarray.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "patcher/jpatcher.h"
#include "kernel/kel_filewrite.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

// The patcher view layer's own calls, when it is linked in.
extern "C" __attribute__((weak)) long patcherview_showtab(t_object* view);
// A weak function that isn't linked in has a null address, so the code tests the name before
// calling one of these.
extern "C" __attribute__((weak)) t_kel_err patcherview_set_locked(t_object* view, char locked);
extern "C" __attribute__((weak)) long patcherview_tinged(t_object* view, t_jbox** boxes, long max);

namespace {

t_object* firstview(t_object* p) {
    return jpatcher_get_firstview(reinterpret_cast<t_jpatcher*>(p));
}

// Only a real patcher is taken for one: its views are read from its own record.
t_object* as_patcher(t_object* p) { return p && object_valid(p) && object_classname(p) == gensym("jpatcher") ? p : nullptr; }

// The patcher stored under "#P" comes first; object_patcher is asked when that lookup fails or
// gives null. If "#P" holds something other than a patcher, the answer is null with no second try.
t_object* find_patcher(t_object* obj) {
    t_object* p = nullptr;
    if (object_obex_lookup(obj, gensym("#P"), &p) == 0 && p) return as_patcher(p);
    return as_patcher(object_patcher(obj));
}

// The associated object's "openassoc" answer for the patcher, or null.
t_object* openassoc(t_object* p) {
    t_object* assoc = nullptr;
    if (zgetfn(p, gensym("getassoc"))) object_method(p, gensym("getassoc"), &assoc);
    // The method is looked up before the message is sent, so an associated object without
    // "openassoc" counts as none.
    if (assoc && object_valid(assoc) && zgetfn(assoc, gensym("openassoc")))
        return static_cast<t_object*>(object_method(assoc, gensym("openassoc"), p));
    return nullptr;
}

// With KEL_TEST_REVEALED naming a file, each reveal writes there the boxes the view
// reports highlighted, one "x y w h" line each, so a windowed test can check them.
void record_tinged(t_object* view) {
    const char* path = std::getenv("KEL_TEST_REVEALED");
    if (!path || !*path || !view || !patcherview_tinged) return;
    t_jbox* boxes[16];
    // The view's count is capped at the array's 16, so the loop stays inside boxes whatever number
    // comes back.
    long n = std::min(patcherview_tinged(view, boxes, 16), 16L);
    std::ostringstream f;
    for (long i = 0; i < n; ++i) {
        t_rect r{};
        jbox_get_patching_rect(boxes[i], &r);
        f << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height << '\n';
    }
    const std::string text = f.str();
    if (long e = kel_writefile(path, text.data(), text.size())) error("reveal: can't write %s: %s", path, kel_errorwords(e));
}

} // namespace

// With open 0 this just looks up the patcher's first view. Otherwise it picks a view, lets an
// associated object answer in its place, and shows what it picked. Callers must expect null: there
// may be no patcher, or no view even after asking for one.
KEL_API t_object* object_reveal(t_object* obj, long open) {
    if (!obj) return nullptr;
    t_object* p = find_patcher(obj);
    if (!p) return nullptr;
    if (!open) return firstview(p);
    t_object* view = nullptr;
    if (jpatcher_containedwithin(reinterpret_cast<t_jpatcher*>(p), gensym("bpatcher"), 1)) {
        // A patcher shown only inside a bpatcher gets a window of its own.
        t_object* embedded = nullptr;
        // The first view with another holder, or with none, wins and ends the loop; the first
        // embedded one is kept as a fallback. If views 0 and 1 sit in bpatchers and view 2
        // doesn't, embedded is view 0 and view becomes view 2.
        long n = object_attr_getlong(p, gensym("numviews"));
        for (long i = 0; i < n && !view; ++i) {
            t_object* v = static_cast<t_object*>(object_method(p, gensym("getnthview"), reinterpret_cast<void*>(intptr_t(i))));
            if (!v) continue;
            t_object* holder = nullptr;
            object_method(v, gensym("getholder"), &holder);
            if (holder && object_classname(holder) == gensym("bpatcher_holder")) {
                if (!embedded) embedded = v;
            } else
                view = v;
        }
        if (!view) {
            // Without a view of its own, the order is the associated object's answer, then a new
            // patcherview on the patcher, and last the embedded view.
            view = openassoc(p);
            if (!view) {
                t_atom a;
                atom_setobj(&a, p);
                view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
            }
            if (!view) view = embedded;
        }
    } else
        view = firstview(p);
    // An associated object's answer replaces the view picked above and is returned as it is,
    // skipping the showing step below.
    if (t_object* assoc = openassoc(p)) return assoc;
    if (!view) {
        // The patcher is told to show itself and its first view is read again, since there was
        // none before.
        object_method(p, gensym("vis"));
        return firstview(p);
    }
    // The view gets "vis" when patcherview_showtab isn't linked in or answers nonzero.
    if (!patcherview_showtab || patcherview_showtab(view) != 0) object_method(view, gensym("vis"));
    return view;
}

KEL_API void object_tinge(t_object* view, long count, t_object** objs, t_atom* data) {
    if (!view || !objs || count <= 0) return;
    count = std::min(count, 256L);  // more are not tinged
    // The atoms live in this vector, so the pointer sent with "tinge" is good just until this
    // function returns.
    std::vector<t_atom> a(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) atom_setobj(&a[size_t(i)], objs[i]);
    object_method(view, gensym("tinge"), reinterpret_cast<void*>(intptr_t(count)), a.data(), data,
                  reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), nullptr);
    record_tinged(view);
}

// Weak, so a test program may record the show service in its place.
#pragma weak object_show
#pragma weak object_show_ifvisible
KEL_API void object_show(long count, t_object** objs, void* data) {
    // The first object alone picks the view, and the whole list is then sent to that one view.
    if (!objs || count <= 0) return;
    if (t_object* view = object_reveal(objs[0], 1)) object_tinge(view, count, objs, static_cast<t_atom*>(data));
}

// Passes open 0, so a patcher without a view stays closed and nothing is tinged.
KEL_API void object_show_ifvisible(long count, t_object** objs, void* data) {
    if (!objs || count <= 0) return;
    if (t_object* view = object_reveal(objs[0], 0)) object_tinge(view, count, objs, static_cast<t_atom*>(data));
}

KEL_API void object_inspect(long count, t_object** objs) {
    if (!objs || count <= 0) return;
    t_object* view = object_reveal(objs[0], 1);
    if (!view) return;
    std::vector<t_atom> boxes;
    // Objects without a box under "#B" are left out, so the inspector may get fewer boxes than
    // count, even none.
    for (long i = 0; i < count; ++i) {
        t_object* b = nullptr;
        if (object_obex_lookup(objs[i], gensym("#B"), &b) == 0 && b) {
            t_atom a;
            atom_setobj(&a, b);
            boxes.push_back(a);
        }
    }
    object_method_typed(view, gensym("inspector"), long(boxes.size()), boxes.data(), nullptr);
}

// The row's object must still be valid on entry, as this tests it just for null; postrow_select
// makes the check before calling.
KEL_API void object_select(void*, t_postrow* row) {
    if (!row || !row->obj) return;
    t_object* view = object_reveal(row->obj, 1);
    if (!view) return;
    t_object* b = nullptr;
    if (object_obex_lookup(row->obj, gensym("#B"), &b) != 0 || !b) return;
    if (patcherview_set_locked)
        patcherview_set_locked(view, 0);
    else
        object_attr_setlong(view, gensym("locked"), 0);
    t_atom a;
    atom_setobj(&a, b);
    object_attr_setvalueof(view, gensym("selectedboxes"), 1, &a);
}

KEL_API void postrow_reveal(t_postrow* row) {
    if (!row || !row->obj || !object_valid(row->obj)) return;
    // The row's text goes along as the data atom that parallels the one object. The string is
    // freed as soon as object_show returns.
    t_string* s = string_new(row->text ? row->text : "");
    t_atom a;
    atom_setobj(&a, s);
    t_object* o = row->obj;
    object_show(1, &o, &a);
    object_free(reinterpret_cast<t_object*>(s));
}

KEL_API void postrow_select(t_postrow* row) {
    if (row && row->obj && object_valid(row->obj)) object_select(nullptr, row);
}

// Goes from the object's patcher to its first view, the view's console sidebar and that sidebar's
// owner, and filters the owner's list to the object. A missing link on the way ends it quietly; no
// view is opened here.
KEL_API void kelwindow_showoutput(t_object* obj) {
    t_object* p = nullptr;
    if (!obj || object_obex_lookup(obj, gensym("#P"), &p) != 0 || !as_patcher(p)) return;
    t_object* view = firstview(p);
    if (!view) return;
    auto* side = static_cast<t_object*>(object_method(view, gensym("keepopenkelsidebar")));
    if (!side) return;
    t_object* owner = static_cast<t_object*>(object_attr_getobj(side, gensym("owner")));
    if (owner && object_classname(owner) == gensym("kelwindowcontroller")) kelwindowcontroller_filterbyobject(owner, obj);
}
