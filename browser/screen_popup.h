// Pop-ups over a patcher view that close through its click screen (the calendar, the
// save-as-template pop-up): one per owner view, a locked patcher of their boxes shown in a
// pop-over holder that follows the owner.
#pragma once

#include "data/dictionary.h"
#include "kernel/kel_attr.h"
#include "patcher/jpatcher.h"
#include "ui/view/kel_patcherview.h"

#include <map>

namespace kelpopup {

// A box of the pop-up's patcher, made from a dictionary it frees.
inline t_object* make_box(t_object* patcher, t_dictionary* d) {
    if (!d) return nullptr;
    t_object* b = newobject_fromdictionary((t_jpatcher*)patcher, d);
    object_free(d);
    return b;
}

// The locked patcher of a pop-up at that screen place; null when it cannot be made.
inline t_object* make_patcher(long sx, long sy, double w, double h, const char* title, const t_jrgba& bg) {
    t_dictionary* d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title \"%s\" @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarvisible 0 @noedit 1", (double)sx,
        (double)sy, w, h, title, bg.red, bg.green, bg.blue, bg.alpha);
    if (!d) return nullptr;
    t_atom a;
    atom_setobj(&a, d);
    auto* p = (t_object*)object_new_typed(gensym("nobox"), gensym("jpatcher"), 1, &a);
    object_free(d);
    if (!p) return nullptr;
    const t_rect placed{(double)sx, (double)sy, w, h};
    jpatcher_set_rect((t_jpatcher*)p, &placed);
    object_attr_setchar(p, gensym("locked"), 1);
    object_attr_setchar(p, gensym("enablehscroll"), 0);
    object_attr_setchar(p, gensym("enablevscroll"), 0);
    return p;
}

// The patcher's view in a pop-over holder with those attributes, following the owner view.
inline t_object* make_view(t_object* patcher, t_object* owner, const char* holder_attrs) {
    t_dictionary* hd = dictionary_sprintf("%s", holder_attrs);
    if (!hd) return nullptr;
    dictionary_appendobject_flags(hd, gensym("ownerview"), owner, OBJ_FLAG_REF);
    t_atom args[3];
    atom_setobj(args, patcher);
    atom_setsym(args + 1, gensym("jpopupholder"));
    atom_setobj(args + 2, hd);
    auto* v = (t_object*)object_new_typed(gensym("nobox"), gensym("patcherview"), 3, args);
    object_free(hd);
    return v;
}

// The screen point `fromright` left of the owner's visible canvas's right edge and `down` below its top.
inline void screen_place(t_object* owner, double fromright, double down, long* sx, long* sy) {
    t_rect vis{};
    patcherview_get_visiblecanvasrect(owner, &vis);
    patcherview_canvastoscreen(owner, vis.x + vis.width - fromright, vis.y + down, sx, sy);
}

// Shown: the pop-up watches its view and its owner, and the owner's click screen closes it.
template <class T> void show(T* x, std::map<t_object*, T*>& windows) {
    object_attach_byptr_register(x, x->view, gensym("nobox"));
    object_attach_byptr_register(x, x->owner, gensym("nobox"));
    windows[x->owner] = x;
    patcherview_set_visible(x->view, 1);
    t_object* root = patcherview_get_topview(x->owner);
    if (root && zgetfn(root, gensym("addclickscreen")))
        object_method(root, gensym("addclickscreen"), x, (void*)0, (void*)0, (void*)0, (void*)0);
}

// Makes the pop-up's patcher at that screen place (its boxes made by `boxes`), its view in a
// holder with those attributes, then `ready` and the showing; null, with the pop-up freed, when
// the patcher or the view cannot be made.
template <class T, class Boxes, class Ready>
T* open(T* x, std::map<t_object*, T*>& windows, long sx, long sy, double w, double h, const char* title, const t_jrgba& bg,
        const char* holder_attrs, Boxes boxes, Ready ready) {
    x->patcher = make_patcher(sx, sy, w, h, title, bg);
    if (x->patcher) {
        boxes(x);
        jpatcher_set_dirty((t_jpatcher*)x->patcher, 0);
        x->view = make_view(x->patcher, x->owner, holder_attrs);
    }
    if (!x->patcher || !x->view) {
        x->owner = nullptr;
        object_free(x);
        return nullptr;
    }
    object_attr_setobj(x->view, gensym("owner"), (t_object*)x);
    ready(x);
    show(x, windows);
    return x;
}

// Closed once: the click screen goes, the owner forgets it, and it is freed.
template <class T> void close(T* x, std::map<t_object*, T*>& windows) {
    if (x->closing) return;
    x->closing = 1;
    if (x->owner) {
        t_object* root = patcherview_get_topview(x->owner);
        if (root && zgetfn(root, gensym("removeclickscreen"))) object_method(root, gensym("removeclickscreen"));
        object_detach_byptr(x, x->owner);
        windows.erase(x->owner);
        x->owner = nullptr;
    }
    object_free(x);
}

} // namespace kelpopup
