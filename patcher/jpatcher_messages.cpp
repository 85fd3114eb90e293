// Messages of the patcher class that belong to no other part of the layer: legacy
// editing messages, colours, editing permissions, small queries and view hooks.
#include "patcher/kel_patcher_hooks.h"
#include "patcher/patcher_impl.h"

#include "files/kel_path.h"
#include "files/kel_toolfile.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_obex.h"
#include "kernel/kel_util.h"
#include "patcher/kel_boxview.h"
#include "patcher/kel_controller.h"
#include "patcher/kel_fileload.h"
#include "patcher/kel_loadbangqueue.h"
#include "sched/kel_qelem.h"

#include <cstring>
#include <string>
#include <utility>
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

// The parameter hub of the patcher's tree, when the parameters' floor is built.
static t_object* hub_of(t_jpatcher* p) {
    auto hub = patcher_hooks()->parameter_hub_of;
    return hub ? hub((t_object*)p) : nullptr;
}
// Sent on to the parameter hub of the patcher's tree: its parameters take their initial values.
static void jpatcher_backtodefault(t_jpatcher* p, t_symbol*) {
    if (t_object* hub = hub_of(p)) object_method(hub, gensym("backtodefault"));
}
static void* gethub_method(t_jpatcher* p) { return hub_of(p); }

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

// Both set the "locked_bgcolor" attribute, so that the colour is saved and the views hear of it.
static void set_locked_bgcolor(t_jpatcher* p, const t_jrgba& c) {
    t_atom a[4];
    atom_setfloat(a, c.red);
    atom_setfloat(a + 1, c.green);
    atom_setfloat(a + 2, c.blue);
    atom_setfloat(a + 3, c.alpha);
    object_attr_setvalueof(p, gensym("locked_bgcolor"), 4, a);
}

KEL_API void* jpatcher_brgb(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p) return nullptr;
    double c[3] = {0, 0, 0};
    for (long i = 0; i < 3 && i < ac; i++) c[i] = (double)atom_getlong(av + i) / 255.0;
    set_locked_bgcolor(p, t_jrgba{c[0], c[1], c[2], 1.0});
    return nullptr;
}

KEL_API void* jpatcher_brgba(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    if (!p || ac < 1) return nullptr;
    t_jrgba rgba{0, 0, 0, 1};
    atomstojrgba(ac, av, &rgba);
    set_locked_bgcolor(p, rgba);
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

// "setrock" (a pcontrol's "enable"): the objects of the boxes are enabled or disabled;
// with the flag those of the subpatchers as well.
static void setrock_in(t_jpatcher* p, t_atom_long value, bool deep, int depth) {
    if (!p || !p->impl || depth > JPATCHER_MAX_DEPTH) return;
    std::vector<t_jbox*> order(impl(p)->boxes.begin(), impl(p)->boxes.end());
    t_atom a;
    atom_setlong(&a, value);
    for (t_jbox* b : order) {
        t_object* o = jbox_get_object(b);
        if (!o || o == (t_object*)b) continue;
        if (jpatcher_is_patcher(o)) {
            if (deep) setrock_in((t_jpatcher*)o, value, deep, depth + 1);
        } else {
            object_method_typed(o, sym("enable"), 1, &a, nullptr);   // silent where not understood
        }
    }
}
KEL_API void* jpatcher_setrock(t_jpatcher* p, t_atom_long value, t_atom_long deep) {
    setrock_in(p, value, deep != 0, 0);
    return nullptr;
}

// "border": the holding box's "border" attribute, when it has one.
KEL_API void* jpatcher_border(t_jpatcher* p, t_atom_long value) {
    static t_symbol* const border = gensym("border");
    if (p && p->box && object_attr_get(p->box, border)) object_attr_setlong(p->box, border, value);
    return nullptr;
}

// "helpname": the base name of the patcher's help file, into a buffer of 512 bytes. A
// patcher in a box without a help file of its own name is helped as its box's class.
KEL_API void jpatcher_helpname(t_jpatcher* p, char* buf) {
    if (!buf) return;
    auto without_suffix = [](std::string s) {
        for (const char* suffix : {".kelpat", ".kelhelp", ".json"}) {
            size_t n = std::strlen(suffix);
            if (s.size() > n && s.compare(s.size() - n, n, suffix) == 0) return s.substr(0, s.size() - n);
        }
        return s;
    };
    std::string name;
    if (p && p->name && *p->name->s_name) name = without_suffix(p->name->s_name);
    else if (p && p->title && *p->title->s_name) name = p->title->s_name;
    else name = "patcher";
    if (p && p->box) {
        name = without_suffix(name);
        bool found = false;
        for (const char* format : {"%s.kelhelp", "%s.help"}) {
            char file[MAX_PATH_CHARS];
            std::snprintf(file, sizeof file, format, name.c_str());
            short vol = 0;
            t_fourcc type = 0;
            if (locatefile_extended(file, &vol, &type, nullptr, 0) == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            t_symbol* cls = object_classname(p->box);
            name = !cls || cls == sym("newobj") ? "patcher" : cls->s_name;
        }
    }
    std::snprintf(buf, 512, "%s", name.c_str());
}

// A box's progress in every view. The views read the value behind a pointer as they
// paint, so it is kept with the box (the caller's value lives only for the call); later
// values update it, and the views are told once.
static void* startprogress_method(t_jpatcher* p, t_jbox* b, double* value) {
    BoxExtra* e = p && b && value && b->patcher == p ? extra(b) : nullptr;
    if (!e) return nullptr;
    BoxExtra::Rare& r = e->rare_make();
    r.progress = *value;
    if (r.progressShown) return nullptr;
    r.progressShown = true;
    static t_symbol* const sel = gensym("startprogress");
    for (t_object* v : std::vector<t_object*>(impl(p)->views))
        if (zgetfn(v, sel)) object_method(v, sel, b, &r.progress);
    return nullptr;
}
static void* stopprogress_method(t_jpatcher* p, t_jbox* b) {
    BoxExtra* e = p && b && b->patcher == p ? extra(b) : nullptr;
    if (!e || !e->rare || !e->rare->progressShown) return nullptr;
    e->rare->progressShown = false;
    static t_symbol* const sel = gensym("stopprogress");
    for (t_object* v : std::vector<t_object*>(impl(p)->views))
        if (zgetfn(v, sel)) object_method(v, sel, b);
    return nullptr;
}
static void* setundoredopos_method(t_jpatcher* p, double position) {
    if (p && p->impl) jpatchercontroller_undo_or_redo_to_position(impl(p)->controller, (long)position);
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


// ---- windows of the patcher's file, parent and top ----

// The patcher's file, loaded again from its folder and shown; -1 without a file.
KEL_API t_kel_err jpatcher_openoriginal(t_jpatcher* p) {
    if (!p || !p->filename || p->filename == names().empty) return -1;
    t_object* o = fileload(p->filename->s_name, (short)p->path);
    if (!o) return -1;
    object_method(o, sym("vis"));
    t_fourcc type = 0;
    path_getkelfiletype(p->filename->s_name, (short)p->path, &type);
    recent_add(p->filename->s_name, (short)p->path, type);
    return 0;
}
KEL_API void* jpatcher_openparent(t_jpatcher* p) {
    if (t_jpatcher* parent = p ? jpatcher_getparentpatcher(p) : nullptr) object_method(parent, sym("vis"));
    return nullptr;
}
KEL_API void* jpatcher_opentoppatcher(t_jpatcher* p) {
    if (t_jpatcher* top = p ? jpatcher_get_toppatcher(p) : nullptr) object_method(top, sym("vis"));
    return nullptr;
}

// The items the patcher adds to its box's context menu: asked with choice 0, it gives its
// labels and their count; called with the chosen item, it carries it out.
KEL_API void* jpatcher_contextmenu(t_jpatcher* p, long* choice, t_symbol** item1, t_symbol** item2) {
    if (!p || !choice || !p->box) {
        if (choice && *choice == 0) *choice = 0;
        return nullptr;
    }
    bool edited = p->impl && impl(p)->viewstate && impl(p)->viewstate->editedabstraction;
    bool original = p->abstraction && !edited;
    char name[512];
    std::snprintf(name, sizeof name, "%s", p->name ? p->name->s_name : "");
    debracket(name);
    if (*choice == 0) {
        char a[600], b[600];
        if (original) {
            std::snprintf(a, sizeof a, "Open Original \"%s\"", name);
            if (item1) *item1 = gensym(a);
            *choice = 1;
        } else if (jboxview_display_containingview(p->box)) {
            std::snprintf(a, sizeof a, "New Patcher With Contents of %s", name);
            std::snprintf(b, sizeof b, "New View of %s", name);
            if (item1) *item1 = gensym(a);
            if (item2) *item2 = gensym(b);
            *choice = 2;
        }
        return nullptr;
    }
    if (original) {
        jpatcher_openoriginal(p);
    } else if (*choice == 2) {
        t_atom a;
        atom_setobj(&a, p);
        if (t_object* v = (t_object*)object_new_typed(names().nobox, sym("patcherview"), 1, &a)) object_method(v, sym("vis"));
    } else if (*choice == 1) {
        t_jpatcher* fresh = jpatcher_newdefault();
        t_dictionary* d = fresh ? dictionary_new() : nullptr;
        if (d) {
            jpatcher_appendtodictionary(p, d);
            jpatchercontroller_pastefromdictionary(jpatcher_get_controller(fresh), d, 0);
            object_free((t_object*)d);
        }
    }
    return nullptr;
}

// ---- subpatcher windows while loading ----

namespace {
bool dontshowsubpatcher = false;
}
KEL_API long jpatcher_getdontshowsubpatcher(void) { return dontshowsubpatcher ? 1 : 0; }
KEL_API void jpatcher_setdontshowsubpatcher(long on) { dontshowsubpatcher = on != 0; }
KEL_API long jpatcher_subpatchers_mayshow(void) {
    static t_symbol* const inhibit = gensym("inhibit_subpatcher_vis");
    return !dontshowsubpatcher && !inhibit->s_thing;
}
static void* getdontshowsubpatcher_method(t_jpatcher*) { return (void*)(intptr_t)jpatcher_getdontshowsubpatcher(); }
static void* setdontshowsubpatcher_method(t_jpatcher*, long on) {
    jpatcher_setdontshowsubpatcher(on);
    return nullptr;
}

// "pop" ends an old text form's subpatcher: what follows goes to the parent again; with a
// non-zero flag the subpatcher's window opens (unless subpatcher windows are kept shut).
KEL_API void* jpatcher_pop(t_jpatcher* p, long show) {
    if (!p) return nullptr;
    names().pound_P->s_thing = p->parent_at_creation;
    names().pound_B->s_thing = p->box_at_creation;
    if (show && jpatcher_subpatchers_mayshow()) jpatcher_vis(p);
    p->importing = 0;
    loadbang_queueobject((t_object*)p);
    object_newest_set((t_object*)p);
    return nullptr;
}

// ---- compiled flag, devices and the mixer ----

static void* getcompiledflag_method(t_jpatcher* p) { return (void*)(intptr_t)(p->compiled ? 1 : 0); }
static void* setcompiledflag_method(t_jpatcher* p, long on) {
    p->compiled = on != 0;
    return nullptr;
}

// ---- the signal chain ----

KEL_API void jpatcher_setdspchain(t_jpatcher* p, t_object* chain) {
    if (!p || p->dspchain == chain) return;
    static t_symbol* const deref = gensym("derefpatcher");
    static t_symbol* const ref = gensym("refpatcher");
    t_object* old = std::exchange(p->dspchain, chain);
    if (old)
        if (method m = zgetfn(old, deref)) ((void* (*)(t_object*, t_jpatcher*))m)(old, p);
    if (chain)
        if (method m = zgetfn(chain, ref)) ((void* (*)(t_object*, t_jpatcher*))m)(chain, p);
}

KEL_API t_object* jpatcher_getdspchain(t_jpatcher* p) {
    static t_symbol* const poly = gensym("__poly~__");
    static t_symbol* const pfft = gensym("__pfft~__");
    static t_symbol* const owns = gensym("ownsdspchain");
    for (int depth = 0; p && depth <= JPATCHER_MAX_DEPTH; depth++) {
        if (p->dspchain) return p->dspchain;
        // A voice or spectral host runs the chains of its patchers itself.
        if ((poly->s_thing && object_valid(poly->s_thing)) || (pfft->s_thing && object_valid(pfft->s_thing))) return nullptr;
        t_object* assoc = jpatcher_getassoc(p);
        if (assoc && object_valid(assoc) && object_attr_getlong(assoc, owns)) return nullptr;
        t_object* up = p->box ? (t_object*)p->box->patcher : p->parent_at_creation;
        p = up && jpatcher_is_patcher(up) ? (t_jpatcher*)up : nullptr;
    }
    return nullptr;
}

static void* getdspchain_method(t_jpatcher* p) { return jpatcher_getdspchain(p); }
static void* setdspchain_method(t_jpatcher* p, t_object* chain) {
    jpatcher_setdspchain(p, chain);
    return nullptr;
}
static void* signal_getcpuusage_method(t_jpatcher* p, void* a, void* b, void* c) {
    static t_symbol* const forpatcher = gensym("getcpuusage_forpatcher");
    t_object* chain = jpatcher_getdspchain(p);
    if (!chain) return nullptr;
    method m = zgetfn(chain, forpatcher);
    return m ? ((void* (*)(t_object*, t_jpatcher*, void*, void*, void*))m)(chain, p, a, b, c) : nullptr;
}

// The patcher that holds a device's parameter hub: the outermost of the patchers that
// hold the first device found going up; the top-level patcher when none does.
KEL_API t_jpatcher* jpatcher_get_hubholder(t_jpatcher* p) {
    static t_symbol* const plugdevice = gensym("##plugdevice##");
    t_object* device = nullptr;
    t_jpatcher* found = nullptr;
    t_jpatcher* last = p;
    for (int depth = 0; p && depth <= JPATCHER_MAX_DEPTH; depth++, p = jpatcher_getparentpatcher(p)) {
        last = p;
        t_object* here = nullptr;
        object_obex_lookup(p, plugdevice, &here);
        if (!found) {
            if (here) {
                found = p;
                device = here;
            }
        } else if (here == device) {
            found = p;
        } else {
            break;
        }
    }
    return found ? found : last;
}
KEL_API t_object* jpatcher_get_plugdevice(t_jpatcher* p) {
    static t_symbol* const plugdevice = gensym("##plugdevice##");
    t_jpatcher* holder = p ? jpatcher_get_hubholder(p) : nullptr;
    t_object* device = nullptr;
    if (holder) object_obex_lookup(holder, plugdevice, &device);
    return device;
}
static bool device_class_is(t_jpatcher* p, std::initializer_list<const char*> classes) {
    t_object* device = jpatcher_get_plugdevice(p);
    if (!device) return false;
    t_symbol* c = object_classname(device);
    for (const char* n : classes)
        if (c == gensym(n)) return true;
    return false;
}
KEL_API long jpatcher_is_in_rovi(t_jpatcher* p) { return device_class_is(p, {"roviowner", "kfr_device"}) ? 1 : 0; }
static void* isinrovi_method(t_jpatcher* p) { return (void*)(intptr_t)jpatcher_is_in_rovi(p); }
static void* isinkeltilde_method(t_jpatcher* p) { return (void*)(intptr_t)jpatcher_is_in_keltilde(p); }

// With an audio-mixer engine running, the top-level patcher gets the object that owns
// its share of the mixer, once, on the main thread.
static void mixerowner_task(t_jpatcher* p) {
    static t_symbol* const engine = gensym("##mixerengineinstance##");
    static t_symbol* const owner = gensym("##mixerpatcherowner##");
    if (!p || !p->impl || !engine->s_thing) return;
    t_jpatcher* top = jpatcher_get_toppatcher(p);
    t_object* had = nullptr;
    if (!top || object_obex_lookup(top, owner, &had) == 0) return;
    t_atom a[2];
    atom_setobj(a, engine->s_thing);
    atom_setobj(a + 1, top);
    object_new_typed(names().nobox, sym("mixerpatcherowner"), 2, a);
}
KEL_API void* jpatcher_makemixerpatcherowner(t_jpatcher* p) {
    if (!p || !p->impl) return nullptr;
    PatcherImpl* pi = impl(p);
    if (!pi->mixer_qelem) pi->mixer_qelem = qelem_new(p, (method)mixerowner_task);
    qelem_set((t_qelem*)pi->mixer_qelem);
    return nullptr;
}

// ---- attributes an attribute definer gives ----

static t_kel_err latency_get_method(t_object* x, t_object*, long* ac, t_atom** av) {
    jpatcher_latency_get((t_jpatcher*)x, ac, av);
    return 0;
}
static t_kel_err latency_set_method(t_object* x, t_object*, long ac, t_atom* av) {
    jpatcher_latency_set((t_jpatcher*)x, ac, av);
    return 0;
}
// "defineattributes": the object gets an instance attribute "latency" ("Defined Latency").
KEL_API void* jpatcher_defineattributes(t_jpatcher*, t_object* o) {
    if (!o) return nullptr;
    static t_symbol* const latency = gensym("latency");
    if (object_attr_get(o, latency)) return nullptr;
    t_attr* a = attribute_new("latency", gensym("long"), 0, (method)latency_get_method, (method)latency_set_method);
    if (!a) return nullptr;
    object_addattr(o, a);
    object_attr_addattr_format(o, "latency", "label", gensym("symbol"), 0, "s", gensym("Defined Latency"));
    object_attr_addattr_parse(o, "latency", "invisible", gensym("long"), 0, "1");
    return nullptr;
}
KEL_API void* jpatcher_saveattributes(t_jpatcher*, t_dictionary* d) {
    if (d) dictionary_appendlong(d, gensym("latency"), 0);
    return nullptr;
}

// ---- box groups, cords and pastes by message ----

static void* newboxgroup_method(t_jpatcher* p, t_symbol*, long ac, t_atom* av) {
    return (void*)(intptr_t)jboxgroup_newforpatcherview(jpatcher_get_firstview(p), p, ac, av);
}
static t_kel_err newobject_method(t_jpatcher* p, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    return jpatcher_newobject(p, s, ac, av, rv);
}
static t_kel_err newpatchline_method(t_jpatcher* p, t_symbol* s, long ac, t_atom* av, t_atom* rv) {
    return jpatcher_newpatchline(p, s, ac, av, rv);
}
// The boxes and cords of the other patcher, pasted into this one.
KEL_API t_kel_err jpatcher_pastefrompatcher(t_jpatcher* p, t_jpatcher* other) {
    if (!p || !other) return -1;
    t_dictionary* d = dictionary_new();
    if (!d) return -1;
    jpatcher_doappendboxestodictionary(other, d, 0);
    jpatcher_doappendlinestodictionary(other, d, 0);
    t_kel_err err = jpatcher_pastefromdictionary(p, d);
    object_free((t_object*)d);
    return err;
}
static void* pastefrompatcher_method(t_jpatcher* p, t_jpatcher* other) {
    return (void*)(intptr_t)jpatcher_pastefrompatcher(p, other);
}

namespace kelpatch {
void jpatcher_addmessages(t_class* c) {
#define KM(fn) ((method)(void (*)(void))(fn))
    class_addmethod(c, KM(jpatcher_allowedit), "allowedit", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_backtodefault), "backtodefault", A_DEFSYM, 0);
    class_addmethod(c, KM(gethub_method), "gethub", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_noedit), "lockdown", 0);
    class_addmethod(c, KM(jpatcher_setclass), "setclass", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_clearclass), "clearclass", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_path), "path", 0);
    class_addmethod(c, KM(jpatcher_brgb), "brgb", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_brgba), "brgba", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_grabfocus), "grabfocus", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
    // A message too: a pcontrol's "open" sends it to the subpatchers it is connected to.
    class_addmethod(c, KM(jpatcher_mousedoubleclick), "dblclick", 0);
    class_addmethod(c, KM(jpatcher_editobject), "editobject", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_fasten), "fasten", A_GIMME, 0);
    class_addmethod(c, KM(jpatcher_getlinecount), "getlinecount", 0);   // a message of the old form too
    class_addmethod(c, KM(jpatcher_background), "background", 0);
    class_addmethod(c, KM(jpatcher_noclick), "noclick", 0);
    class_addmethod(c, KM(jpatcher_origin), "origin", A_LONG, A_LONG, 0);
    class_addmethod(c, KM(jpatcher_setbglock), "setbglock", A_LONG, 0);
    class_addmethod(c, KM(jpatcher_dumpboxes), "dumpboxes", 0);
    class_addmethod(c, KM(jpatcher_dispose), "dispose", 0);
    // A message, not only a call: pcontrol sends it through its outlet.
    class_addmethod(c, KM(jpatcher_setrock), "setrock", A_LONG, A_DEFLONG, 0);
    class_addmethod(c, KM(jpatcher_border), "border", A_LONG, 0);
    class_addmethod(c, KM(jpatcher_helpname), "helpname", A_CANT, 0);
    class_addmethod(c, KM(setundoredopos_method), "setundoredopos", A_FLOAT, 0);
    class_addmethod(c, KM(startprogress_method), "startprogress", A_CANT, 0);
    class_addmethod(c, KM(stopprogress_method), "stopprogress", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_updatedependencies), "updatedependencies", 0);
    class_addmethod(c, KM(jpatcher_getvnewobj), "getvnewobj", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getvnewobjparent), "getvnewobjparent", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getname), "getname", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_setname), "setname", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_settitle), "settitle", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getfreed), "getfreed", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_getlocked), "getlocked", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_subpatcher), "subpatcher", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_extension), "extension", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_pop), "pop", A_DEFLONG, 0);
    class_addmethod(c, KM(getcompiledflag_method), "getcompiledflag", A_CANT, 0);
    class_addmethod(c, KM(setcompiledflag_method), "setcompiledflag", A_CANT, 0);
    class_addmethod(c, KM(getdspchain_method), "getdspchain", A_CANT, 0);
    class_addmethod(c, KM(setdspchain_method), "setdspchain", A_CANT, 0);
    class_addmethod(c, KM(signal_getcpuusage_method), "signal_getcpuusage", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_contextmenu), "contextmenu", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_openoriginal), "openoriginal", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_openparent), "openparent", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_opentoppatcher), "opentoppatcher", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_makemixerpatcherowner), "makemixerpatcherowner", A_CANT, 0);
    class_addmethod(c, KM(getdontshowsubpatcher_method), "getdontshowsubpatcher", A_CANT, 0);
    class_addmethod(c, KM(setdontshowsubpatcher_method), "setdontshowsubpatcher", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_get_plugdevice), "getplugdevice", A_CANT, 0);
    class_addmethod(c, KM(isinrovi_method), "isinrovi", A_CANT, 0);
    class_addmethod(c, KM(isinkeltilde_method), "isinkeltilde", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_defineattributes), "defineattributes", A_CANT, 0);
    class_addmethod(c, KM(jpatcher_saveattributes), "saveattributes", A_CANT, 0);
    class_addmethod(c, KM(newboxgroup_method), "newboxgroup", A_GIMME, 0);
    class_addmethod(c, KM(newobject_method), "newobject", A_GIMMEBACK, 0);
    class_addmethod(c, KM(newpatchline_method), "newpatchline", A_GIMMEBACK, 0);
    class_addmethod(c, KM(pastefrompatcher_method), "pastefrompatcher", A_CANT, 0);
#undef KM
}
} // namespace kelpatch
