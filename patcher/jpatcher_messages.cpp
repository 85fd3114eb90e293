// Messages of the patcher class that belong to no other part of the layer: legacy
// editing messages, colours, editing permissions, small queries and view hooks.
#include "patcher/patcher_impl.h"

#include "files/kel_path.h"
#include "kernel/kel_attr.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kelpatch;

namespace {

t_symbol* sym(const char* s) { return gensym(s); }

// Sets or clears a flag of the patcher and of every subpatcher below it.
void set_tree(t_jpatcher* p, char _jpatcher::*flag, char v, int depth = 0) {
    if (!p || !p->impl || depth > JPATCHER_MAX_DEPTH) return;
    p->*flag = v;
    for (t_jbox* b : impl(p)->boxes)
        if (t_jpatcher* sub = jnewobj_subpatcher(b)) set_tree(sub, flag, v, depth + 1);
}

} // namespace

// A patcher shown inside a box paints the background the box's background mode asks for:
// 1 the patcher's own, 2 the box's "bgcolor", anything else transparent.
KEL_API void jpatcher_bgcolor_override(t_jpatcher* p, t_jrgba* c) {
    if (!p || !c || !p->box) return;
    static t_symbol* const bgmode = gensym("bgmode");
    t_object* box = (t_object*)p->box;
    if (!object_attr_get(box, bgmode)) return;  // the box doesn't show the patcher in place
    long mode = (long)object_attr_getlong(box, bgmode);
    if (mode == 1) return;
    double v[4] = {0, 0, 0, 1};
    if (mode == 2 && object_attr_getdouble_array(box, gensym("bgcolor"), 4, v) >= 3) *c = t_jrgba{v[0], v[1], v[2], v[3]};
    else c->alpha = 0;
}

// Sent on to the patcher's parameter hub; Kel has none yet, so nothing is reset.
static void jpatcher_backtodefault(t_jpatcher*, t_symbol*) {}

KEL_API void* jpatcher_noedit(t_jpatcher* p) {
    set_tree(p, &_jpatcher::noedit, 1);
    return nullptr;
}

KEL_API void* jpatcher_allowedit(t_jpatcher* p, t_symbol* key) {
    if (key == sym("ucrkac")) set_tree(p, &_jpatcher::noedit, 0);
    return nullptr;
}

KEL_API void* jpatcher_setclass(t_jpatcher* p) {
    set_tree(p, &_jpatcher::abstraction, 1);
    return nullptr;
}

KEL_API void* jpatcher_clearclass(t_jpatcher* p) {
    set_tree(p, &_jpatcher::abstraction, 0);
    return nullptr;
}

// "path": the folder of the top-level patcher, out of [thispatcher]'s second outlet.
KEL_API void* jpatcher_path(t_jpatcher* p) {
    void* out = gensym("g_thispatcher_out2")->s_thing;
    if (!p || !out || !p->filename || p->filename == names().empty) return nullptr;
    t_jpatcher* top = jpatcher_get_toppatcher(p);
    if (!top->path) return nullptr;
    char full[MAX_PATH_CHARS];
    if (path_topathname((short)top->path, "", full) != 0) return nullptr;
    std::string folder = full;
    if (folder.empty() || folder.back() != '/') folder += '/';
    outlet_anything(out, gensym(folder.c_str()), 0, nullptr);
    return nullptr;
}

KEL_API void* jpatcher_brgb(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p) return nullptr;
    double c[3] = {0, 0, 0};
    for (long i = 0; i < 3 && i < ac; i++) c[i] = (double)atom_getlong(av + i) / 255.0;
    t_jrgba rgba{c[0], c[1], c[2], 1.0};
    jpatcher_set_bgcolor(p, &rgba);
    return nullptr;
}

KEL_API void* jpatcher_brgba(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 1) return nullptr;
    t_jrgba rgba{0, 0, 0, 1};
    atomstojrgba(ac, av, &rgba);
    jpatcher_set_bgcolor(p, &rgba);
    return nullptr;
}

KEL_API t_kel_err jpatcher_grabfocus(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 1) return -1;
    t_jbox* b = jpatcher_boxfromatom(p, av);
    if (!b) return -1;
    jpatcher_boxnotify(p, b, sym("grabfocus"));
    return 0;
}

KEL_API void* jpatcher_mousedoubleclick(t_jpatcher* p) {
    jpatcher_vis_imp(p, 1);
    return nullptr;
}

KEL_API void* jpatcher_editobject(t_jpatcher* p) {
    if (p && p->box && object_getmethod(p->box, sym("editobject"))) object_method(p->box, sym("editobject"));
    else jpatcher_vis_imp(p, 1);
    return nullptr;
}

// "fasten": "connect" with the first four atoms, then the rest as the cord's mid points.
KEL_API t_kel_err jpatcher_fasten(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 4 || !av) return -1;
    if (jpatcher_connect(p, nullptr, 4, av) != KEL_ERR_NONE) return -1;
    t_jbox* src = jpatcher_boxfromatom(p, av);
    t_jbox* dst = jpatcher_boxfromatom(p, av + 2);
    if (av[0].a_type == A_LONG) src = jpatcher_getnthobject(p, (long)av[0].a_w.w_long);
    if (av[2].a_type == A_LONG) dst = jpatcher_getnthobject(p, (long)av[2].a_w.w_long);
    t_jpatchline* l = jpatcher_getpatchline(p, src, (long)atom_getlong(av + 1), dst, (long)atom_getlong(av + 3));
    long pairs = (ac - 4) / 2;
    if (!l || pairs <= 0) return 0;
    std::vector<t_atom> mids((size_t)pairs * 2);
    for (long i = 0; i < pairs * 2; i++) atom_setfloat(&mids[(size_t)i], (double)atom_getlong(av + 4 + i));
    object_attr_setvalueof(l, sym("midpoints"), (long)mids.size(), mids.data());
    return 0;
}

KEL_API long jpatcher_getlinecount(t_jpatcher* p) {
    return p && p->impl && impl(p)->viewstate ? impl(p)->viewstate->legacy_linecount : 0;
}

// Legacy editing messages that act on the first or the newest box.
KEL_API void* jpatcher_background(t_jpatcher* p) {
    if (t_jbox* b = jpatcher_get_firstobject(p)) jbox_set_background(b, 1);
    return nullptr;
}
KEL_API void* jpatcher_noclick(t_jpatcher* p) {
    if (p && p->newest) jbox_set_ignoreclick(p->newest, 1);
    return nullptr;
}
KEL_API void* jpatcher_origin(t_jpatcher*, long, long) { return nullptr; }

KEL_API void* jpatcher_setbglock(t_jpatcher* p, long v) {
    if (!p) return nullptr;
    p->bglocked = v ? 1 : 0;
    jpatcher_patchernotify(p, sym("bglocked"));
    return nullptr;
}

KEL_API void* jpatcher_dumpboxes(t_jpatcher* p) {
    if (!p || !p->impl) return nullptr;
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    for (t_jbox* b : order) object_method_typed(b, sym("dump"), 0, nullptr, nullptr);
    return nullptr;
}

// Code-only queries.
KEL_API t_jbox* jpatcher_getvnewobj(t_jpatcher* p) { return p ? p->box : nullptr; }
KEL_API t_jpatcher* jpatcher_getvnewobjparent(t_jpatcher* p) { return p && p->box ? p->box->patcher : nullptr; }
KEL_API t_symbol* jpatcher_getname(t_jpatcher* p) { return p ? p->name : nullptr; }
KEL_API void* jpatcher_setname(t_jpatcher* p, t_symbol* s) {
    if (!p || !s) return nullptr;
    p->name = s;
    jpatcher_patchernotify(p, sym("title"));
    return nullptr;
}
KEL_API void* jpatcher_settitle(t_jpatcher* p, t_symbol* s) {
    if (p && s) jpatcher_set_title(p, s);
    return nullptr;
}
KEL_API long jpatcher_getfreed(t_jpatcher* p) { return p ? p->freeing : 0; }
KEL_API long jpatcher_getlocked(t_jpatcher*) { return 0; }
KEL_API t_jpatcher* jpatcher_subpatcher(t_jpatcher* p, long index, void*) { return index == 0 ? p : nullptr; }
KEL_API void* jpatcher_extension(t_jpatcher*, char* buffer, long size) {
    if (!buffer || size <= 0) return nullptr;
    if (size > (long)std::strlen(".kelpat")) std::strcpy(buffer, ".kelpat");
    else buffer[0] = 0;
    return nullptr;
}

namespace kelpatch {
void jpatcher_addmessages(t_class* c) {
#define KM(fn) ((method)(void (*)(void))(fn))
    class_addmethod(c, KM(jpatcher_allowedit), "allowedit", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_backtodefault), "backtodefault", A_DEFSYM, 0);
    class_addmethod(c, KM(jpatcher_noedit), "lockdown", 0);
    class_addmethod(c, KM(jpatcher_setclass), "setclass", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_clearclass), "clearclass", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_path), "path", 0);
    class_addmethod(c, KM(jpatcher_brgb), "brgb", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_brgba), "brgba", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_grabfocus), "grabfocus", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_mousedoubleclick), "dblclick", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_editobject), "editobject", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_fasten), "fasten", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_getlinecount), "getlinecount", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_background), "background", 0);
    class_addmethod(c, KM(jpatcher_noclick), "noclick", 0);
    class_addmethod(c, KM(jpatcher_origin), "origin", A_LONG, A_LONG, 0);
    class_addmethod(c, KM(jpatcher_setbglock), "setbglock", A_LONG, 0);
    class_addmethod(c, KM(jpatcher_dumpboxes), "dumpboxes", 0);
    class_addmethod(c, KM(jpatcher_getvnewobj), "getvnewobj", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getvnewobjparent), "getvnewobjparent", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getname), "getname", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_setname), "setname", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_settitle), "settitle", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getfreed), "getfreed", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getlocked), "getlocked", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_subpatcher), "subpatcher", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_extension), "extension", A_CANT, 0);
#undef KM
}
} // namespace kelpatch
