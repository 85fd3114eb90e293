// Patch cords: creation from a cord dictionary or a list, the kernel link
// between an outlet and an inlet, and the cord's dictionary form.
#include "patcher/patcher_impl.h"

#include <algorithm>
#include <cstring>

using namespace kelpatch;

namespace {
t_class* s_jpatchline_class = nullptr;

bool is_placeholder_end(t_jbox* b) {
    if (!b) return false;
    if (b->bogus) return true;
    BoxExtra* e = extra(b);
    return e && e->creation_failed;
}

// A box named by a symbol (an id, through the paste's id changes, else a
// scripting name) or by an object.
t_jbox* resolve_box(t_jpatcher* p, const t_atom* a) {
    if (a->a_type == A_SYM && a->a_w.w_sym) {
        t_symbol* id = jpatcher_getnamechange(p, a->a_w.w_sym);
        if (t_jbox* b = jpatcher_getboxfromid(p, id)) return b;
        return jpatcher_getnamedbox(p, a->a_w.w_sym);
    }
    if (a->a_type == A_OBJ && a->a_w.w_obj) return jpatcher_getjboxfromobj(p, a->a_w.w_obj);
    return nullptr;
}

const char* atom_name(const t_atom* a) {
    if (a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym->s_name;
    return "(not a box id)";
}

void report_update(t_jpatchline* l, long kind) {
    if (!l->box1 || !l->box2) return;
    t_symbol* sel = names().patchlineupdate;
    t_object* so = jbox_getobject(l->box1);
    t_object* dobj = jbox_getobject(l->box2);
    using fn = void* (*)(t_object*, t_jpatchline*, long, t_object*, long, t_object*, long);
    if (method m = zgetfn(so, sel)) ((fn)m)(so, l, kind, so, (long)l->outletnum, dobj, (long)l->inletnum);
    if (method m = zgetfn(dobj, sel)) ((fn)m)(dobj, l, kind, so, (long)l->outletnum, dobj, (long)l->inletnum);
}

t_kel_err plugin(t_jpatchline* l) {
    if (!l->box1 || !l->box2) return -1;
    void* out = jbox_getoutlet(l->box1, (long)l->outletnum);
    if (!out && is_placeholder_end(l->box1)) out = jbogus_makeoutlet(l->box1, (long)l->outletnum);
    void* in = jbox_getinlet(l->box2, (long)l->inletnum);
    if (!in && is_placeholder_end(l->box2)) in = jbogus_makeinlet(l->box2, (long)l->inletnum);
    if (!out || !in) return -1;
    if (l->disabled || outlet_add(out, in) == 0) {
        l->connected = 1;
        l->outlet = out;
        l->inlet = in;
        // Cords of "zurn" patchers are drawn but never carry messages.
        static t_symbol* const zurn = gensym("zurn");
        if (l->patcher && l->patcher->classnamespace == zurn) outlet_enable(out, 0);
        return 0;
    }
    t_symbol* dcls = object_classname(jbox_getobject(l->box2));
    object_error(jbox_getobject(l->box1), "error connecting outlet %d to %s inlet %d", (int)l->outletnum + 1,
                 dcls ? dcls->s_name : "", (int)l->inletnum + 1);
    return -1;
}

void unplug(t_jpatchline* l) {
    if (l->outlet && l->inlet) {
        l->connected = 0;
        report_update(l, 0);
        if (!l->disabled) outlet_rm(l->outlet, l->inlet);
    }
    l->outlet = l->inlet = nullptr;
}

} // namespace

namespace kelpatch {
t_class* jpatchline_class() { return s_jpatchline_class; }

void jpatcher_update_lines_for_box(t_jpatcher* p, t_jbox* b) {
    if (!p || !p->impl) return;
    // Outlets whose order may change: every outlet a cord at this box leaves from.
    std::vector<std::pair<t_jbox*, void*>> outlets;
    for (t_jpatchline* l : cords_at(p, b)) {
        if (!l->connected) continue;
        if (l->box2 == b) {
            for (long i = 0; i < jbox_numinlets(b); i++)
                if (jbox_getinlet(b, i) == l->inlet) l->inletnum = i;
        }
        if (l->box1 == b) {
            for (long i = 0; i < jbox_numoutlets(b); i++)
                if (jbox_getoutlet(b, i) == l->outlet) l->outletnum = i;
        }
        std::pair<t_jbox*, void*> at{l->box1, l->outlet};
        if (std::find(outlets.begin(), outlets.end(), at) == outlets.end()) outlets.push_back(at);
    }
    for (auto& at : outlets) jbox_sort_outlet(at.first, at.second);
}
} // namespace kelpatch

static void* jpatchline_new_method(t_symbol* s, long argc, t_atom* argv) { return jpatchline_new(s, argc, argv); }

KEL_API t_jpatchline* jpatchline_new(t_symbol*, long argc, t_atom* argv) {
    if (argc < 1 || !s_jpatchline_class) return nullptr;
    const Names& n = names();
    if (argv[0].a_type != A_OBJ || !jpatcher_is_patcher(argv[0].a_w.w_obj)) {
        error("jpatchline_new: missing patcher");
        return nullptr;
    }
    t_jpatcher* p = (t_jpatcher*)argv[0].a_w.w_obj;
    t_atom ends[4];
    t_dictionary* cd = nullptr;
    if (argc >= 2 && argv[1].a_type == A_OBJ && is_dictionary(argv[1].a_w.w_obj)) {
        cd = as_dict(argv[1].a_w.w_obj);
        long ac;
        t_atom* av;
        std::memset(ends, 0, sizeof ends);
        if (get_atoms(cd, n.source, ac, av) && ac == 2) ends[0] = av[0], ends[1] = av[1];
        if (get_atoms(cd, n.destination, ac, av) && ac == 2) ends[2] = av[0], ends[3] = av[1];
    } else if (argc >= 5) {
        for (int i = 0; i < 4; i++) ends[i] = argv[1 + i];
    } else {
        return nullptr;
    }
    // Both ends must name a box of this patcher and a whole port number.
    if (ends[1].a_type != A_LONG || ends[3].a_type != A_LONG) {
        error("patchcord: bad outlet or inlet number: deleting patchcord");
        return nullptr;
    }
    t_jbox* src = resolve_box(p, ends);
    t_jbox* dst = resolve_box(p, ends + 2);
    if (!src) {
        error("patchcord source %s not found: deleting patchcord", atom_name(ends));
        return nullptr;
    }
    if (!dst) {
        error("patchcord destination %s not found: deleting patchcord", atom_name(ends + 2));
        return nullptr;
    }
    t_atom_long outn = ends[1].a_w.w_long, inn = ends[3].a_w.w_long;
    if (outn < 0 || (!is_placeholder_end(src) && outn >= jbox_numoutlets(src)) || outn > 255) {
        object_error(jbox_getobject(src), "patchcord outlet out of range: deleting patchcord");
        return nullptr;
    }
    if (inn < 0 || (!is_placeholder_end(dst) && inn >= jbox_numinlets(dst)) || inn > 255) {
        object_error(jbox_getobject(dst), "patchcord inlet out of range: deleting patchcord");
        return nullptr;
    }
    if (jpatcher_getpatchline(p, src, (long)outn, dst, (long)inn)) return nullptr;   // already there

    t_jpatchline* l = (t_jpatchline*)object_alloc(s_jpatchline_class);
    if (!l) return nullptr;
    std::memset((char*)l + sizeof(t_object), 0, sizeof(t_jpatchline) - sizeof(t_object));
    l->patcher = p;
    l->box1 = src;
    l->outletnum = outn;
    l->box2 = dst;
    l->inletnum = inn;
    l->color = t_jrgba{0.2, 0.2, 0.2, 1.0};
    l->last_order = -1;
    if (cd) {
        t_atom_long v;
        if (get_long(cd, ps_hidden, v)) l->hidden = v != 0;
        long ac;
        t_atom* av;
        if (get_atoms(cd, ps_color, ac, av) && ac >= 3 && ac <= 4) {
            atomstojrgba(ac, av, &l->color);
            l->owncolor = 1;
        }
        if (get_atoms(cd, n.midpoints, ac, av) && ac >= 2 && ac % 2 == 0 && ac <= 1024) {
            l->midpoints = (double*)sysmem_newptr((long)(sizeof(double) * ac));
            if (l->midpoints) {
                for (long i = 0; i < ac; i++) l->midpoints[i] = atom_getfloat(av + i);
                l->nummidpoints = ac / 2;
            }
        }
        if (get_long(cd, n.disabled, v)) l->disabled = v != 0;
    }
    if (plugin(l) != 0) {
        l->box1 = l->box2 = nullptr;
        object_free(l);
        return nullptr;
    }
    jpatcher_linkline(p, l);
    jbox_sort_outlet(src, l->outlet);
    report_update(l, 1);
    jpatcher_linenotify(p, l, ps_newobject);
    return l;
}

static void jpatchline_free(t_jpatchline* l) {
    if (l->connected && l->box1 && l->box2) {
        void* out = l->outlet;
        unplug(l);
        if (l->patcher && !l->patcher->unlinking_off && !l->patcher->freeing) {
            jpatcher_unlinkline(l->patcher, l);
            jbox_sort_outlet(l->box1, out);
        }
    }
    if (l->patcher) {
        jpatcher_linenotify(l->patcher, l, ps_free);
        jpatcher_unlinkline(l->patcher, l);
    }
    if (l->midpoints) sysmem_freeptr(l->midpoints);
    l->midpoints = nullptr;
}

KEL_API t_kel_err jpatchline_appendtodictionary(t_jpatchline* l, t_dictionary* d) {
    if (!l || !d) return -1;
    const Names& n = names();
    t_atom av[2];
    atom_setsym(av, l->box1 ? l->box1->id : n.empty);
    atom_setlong(av + 1, l->outletnum);
    dictionary_appendatoms(d, n.source, 2, av);
    atom_setsym(av, l->box2 ? l->box2->id : n.empty);
    atom_setlong(av + 1, l->inletnum);
    dictionary_appendatoms(d, n.destination, 2, av);
    if (l->hidden) dictionary_appendlong(d, ps_hidden, 1);
    if (l->owncolor || jpatcher_get_imprint(l->patcher)) dictionary_appendjrgba(d, ps_color, &l->color);
    if (l->nummidpoints > 0) put_doubles(d, n.midpoints, l->midpoints, l->nummidpoints * 2);
    if (l->disabled) dictionary_appendlong(d, n.disabled, 1);
    if (l->last_order >= 0) dictionary_appendlong(d, n.order, l->last_order);
    return 0;
}

static void* jpatchline_appendtodictionary_method(t_jpatchline* l, t_dictionary* d) {
    return (void*)(intptr_t)jpatchline_appendtodictionary(l, d);
}

KEL_API t_jbox* jpatchline_get_box1(t_jpatchline* l) { return l ? l->box1 : nullptr; }
KEL_API t_jbox* jpatchline_get_box2(t_jpatchline* l) { return l ? l->box2 : nullptr; }
KEL_API long jpatchline_get_outletnum(t_jpatchline* l) { return l ? (long)l->outletnum : 0; }
KEL_API long jpatchline_get_inletnum(t_jpatchline* l) { return l ? (long)l->inletnum : 0; }
KEL_API char jpatchline_get_hidden(t_jpatchline* l) { return l ? l->hidden : 0; }

KEL_API t_jpatchline* jpatchline_get_nextline(t_jpatchline* l) {
    if (!l || !l->patcher || !l->patcher->impl) return nullptr;
    PatcherImpl* pi = impl(l->patcher);
    auto it = pi->linepos.find(l);
    if (it == pi->linepos.end()) return nullptr;
    auto nx = std::next(it->second);
    return nx == pi->lines.end() ? nullptr : *nx;
}

namespace kelpatch {
void jpatchline_initclass() {
    if (s_jpatchline_class) return;
    t_class* c = class_new("jpatchline", KEL_METHOD(jpatchline_new_method), KEL_METHOD(jpatchline_free),
                           (long)sizeof(t_jpatchline), nullptr, A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(jpatchline_appendtodictionary_method), "appendtodictionary", A_CANT, 0);
    class_register(names().nobox, c);
    s_jpatchline_class = c;
}
} // namespace kelpatch
