// The box base: construction from the box dictionary, inlets and outlets,
// connection order, saving, and the box accessors.
#include "patcher/patcher_impl.h"
#include "prefs/kel_style.h"
#include "patcher/kel_boxtext.h"
#include "patcher/kel_boxview.h"

#include "kernel/kel_attr.h"
#include "kernel/kel_debugstatus.h"
#include "kernel/kernel_impl.h"

#include "sched/kel_systhread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

using namespace kelpatch;

namespace kelpatch {

BoxExtra* extra(t_jbox* b) { return b ? static_cast<BoxExtra*>(b->reserved2) : nullptr; }

bool jbox_is_placeholder(t_jbox* b) { return b && b->bogus; }

} // namespace kelpatch

// Live boxes and their bytes, published as "jbox_instances" and "jbox_bytecount".
static constinit kel::DebugCount g_boxes{"jbox_instances", "jbox_bytecount"};

static long box_bytes(t_jbox* b) {
    t_class* c = object_class((t_object*)b);
    return (c ? c->c_size : (long)sizeof(t_jbox)) + (long)sizeof(BoxExtra);
}

static char* copy_text(const char* s) {
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* out = (char*)sysmem_newptr((long)n);
    if (out) std::memcpy(out, s, n);
    return out;
}

static t_kel_err jbox_appendtodictionary_method(t_jbox* b, t_dictionary* d) { return jbox_appendtodictionary(b, d); }

// Objects that change their inlets and outlets while running bracket the change,
// so code holding the same region never sees the box's lists half made.
KEL_API void jbox_dynlet_begin(t_jbox* b) {
    (void)b;
    critical_enter(0);
}

KEL_API void jbox_dynlet_update(t_jbox* b) {
    if (!b) return;
    jbox_io(b);
    if (b->patcher) {
        jpatcher_update_lines_for_box(b->patcher, b);
        jpatcher_patchernotify(b->patcher, gensym("inletoutlet"));
    }
    jbox_redraw(b);
}

KEL_API void jbox_dynlet_end(t_jbox* b) {
    jbox_dynlet_update(b);
    critical_exit(0);
}

static void* dynlet_begin_method(t_jbox* b) {
    jbox_dynlet_begin(b);
    return nullptr;
}
static void* dynlet_end_method(t_jbox* b) {
    jbox_dynlet_end(b);
    return nullptr;
}
static void* dynlet_update_method(t_jbox* b) {
    jbox_dynlet_update(b);
    return nullptr;
}

// "iosetup": the box takes the object's inlets and outlets.
KEL_API void jbox_iosetup(t_jbox* b, t_object* o) {
    if (!b) return;
    if (o) b->object = o;
    b->drawfirstin = b->object && !class_has_noinlet(b->object) ? 1 : 0;
    jbox_io(b);
}

static void* jbox_boxdump(t_jbox* b) {
    if (!b) return nullptr;
    t_symbol* cls = jbox_get_kelclass(b);
    post("jbox: varname=[%s] kelclass=[%s] background=[%d]", b->varname ? b->varname->s_name : "",
         cls ? cls->s_name : "", (int)b->background);
    return nullptr;
}

// Old patchers ask the box's object to update itself through "pupdate".
static void* jbox_bpupdate(t_jbox* b, void* arg) {
    t_object* o = jbox_getobject(b);
    if (!o) return nullptr;
    static t_symbol* const pupdate = gensym("pupdate");
    if (method m = zgetfn(o, pupdate)) return reinterpret_cast<void* (*)(t_object*, void*)>(m)(o, arg);
    return nullptr;
}

void jbox_adddropmethods(t_class* c);   // jbox_drops.cpp

// Old patchers colour a box by a palette index (clamped into the palette) or by components,
// red, green and blue in 255ths when above 1; it is set through the "color" attribute
// when the class has one.
static void* jbox_legacycolor(t_jbox* b, t_symbol*, long ac, t_atom* av) {
    if (!b || !av) return nullptr;
    t_atom rgba[4];
    if (ac == 1 && (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT)) {
        t_atom_long n = atom_getlong(av);
        t_jrgba c;
        set_jrgba_from_boxcolor_index(n <= 0 ? 1 : n >= 15 ? 16 : (long)n + 1, &c);
        atom_setfloat(rgba, c.red);
        atom_setfloat(rgba + 1, c.green);
        atom_setfloat(rgba + 2, c.blue);
        atom_setfloat(rgba + 3, 1);
    } else if (ac == 3 || ac == 4) {
        for (long i = 0; i < 3; i++) {
            double v = atom_getfloat(av + i);
            atom_setfloat(rgba + i, v > 1 ? v / 255.0 : v);
        }
        atom_setfloat(rgba + 3, ac == 4 ? atom_getfloat(av + 3) : 1.0);
    } else {
        return nullptr;
    }
    // A class with the message and no attribute keeps the colour all the same.
    static t_symbol* const color = gensym("color");
    if (object_attr_get(b, color)) {
        object_attr_setvalueof(b, color, 4, rgba);
    } else {
        t_jrgba c{atom_getfloat(rgba), atom_getfloat(rgba + 1), atom_getfloat(rgba + 2), atom_getfloat(rgba + 3)};
        jbox_set_color(b, &c);
    }
    return nullptr;
}

KEL_API void jbox_initclass(t_class* c, long flags) {
    if (!c) return;
    class_setflags(c, class_getflags(c) | CLASS_FLAG_UIOBJECT | CLASS_FLAG_NEWDICTIONARY | CLASS_FLAG_BOX);
    if (flags & BOXFLAG_MULTITOUCH) class_set_multitouch(c, 1);
    // The box's own slot for its extra table: style reads look there on every paint.
    class_obexoffset_set(c, (long)offsetof(t_jbox, obex));
    jbox_addattributes(c, (flags & BOXFLAG_COLORATTR) != 0);
    jbox_text_initclass(c, flags);
    if (flags & BOXFLAG_TEXTJUSTIFICATIONATTR) jbox_addtextjustification(c);
    if (flags & BOXFLAG_LEGACYCOLOR) {
        class_addmethod(c, KEL_METHOD(jbox_legacycolor), "color", A_GIMME, 0);
        object_addattr_parse(class_getmethod_object(c, gensym("color")), "undocumented", gensym("long"), 0, "1");
    }
    class_addmethod(c, KEL_METHOD(jbox_appendtodictionary_method), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dynlet_begin_method), "dynlet_begin", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dynlet_end_method), "dynlet_end", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(dynlet_update_method), "dynlet_update", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_notify), "notify", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_startprogress), "startprogress", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_stopprogress), "stopprogress", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_iosetup), "iosetup", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_boxdump), "boxdump", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_bpupdate), "bpupdate", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_orderafter), "orderafter", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_orderbefore), "orderbefore", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_orderincrement), "orderincrement", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_orderdecrement), "orderdecrement", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_bringtofront), "bringtofront", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_bringforward), "bringforward", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_sendtoback), "sendtoback", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_sendbackward), "sendbackward", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_canmoveforward), "canmoveforward", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jbox_canmovebackward), "canmovebackward", A_CANT, 0);
    jbox_adddropmethods(c);
}

// Which of the keys a box constructor reads the box dictionary holds, found in one walk
// over its few entries: most keys are absent, and each absent lookup cost as much as a
// present one. Present keys are still read by the usual helpers, in the usual order.
namespace {
// The keys, each with its bit, in a small open-addressed table keyed by the symbol's address.
class BoxKeyTable {
public:
    BoxKeyTable() {
        const Names& n = names();
        t_symbol* const keys[] = {
            n.pound_P,        n.kelclass,        n.text,           ps_patching_rect,
            ps_rect,          ps_patching_position, ps_presentation, ps_presentation_rect,
            ps_hint,          ps_hidden,         ps_fontname,      ps_fontface,
            ps_fontsize,      ps_color,          ps_varname,       ps_background,
            ps_ignoreclick,   n.annotation,      n.prototypename,  ps_id,
            gensym("orderbefore"), n.orderfront, n.instance_attributes, n.frozen_box_attributes,
            gensym("saved_attribute_attributes"), gensym("boxalpha"), gensym("hinttrack"), gensym("nextfocus"),
            gensym("prevfocus"), gensym("textjustification"), gensym("jspainterfile"),
            // Read elsewhere, but common: they do not count as other keys.
            gensym("numinlets"), gensym("numoutlets"), gensym("outlettype")};
        static_assert(sizeof keys / sizeof keys[0] <= 64);
        int bit = 0;
        for (t_symbol* k : keys) {
            size_t i = slot(k);
            while (syms_[i] && syms_[i] != k) i = (i + 1) & (kSlots - 1);
            if (!syms_[i]) syms_[i] = k, bits_[i] = 1ull << bit++;
        }
    }
    // The key's bit; every bit for a key not in the table, so it is asked of the dictionary.
    uint64_t bit(const t_symbol* k) const {
        for (size_t i = slot(k);; i = (i + 1) & (kSlots - 1)) {
            if (syms_[i] == k) return bits_[i];
            if (!syms_[i]) return ~0ull;
        }
    }

private:
    static constexpr size_t kSlots = 128;
    static size_t slot(const t_symbol* k) { return ((uintptr_t)k >> 4) * 0x9E3779B1u >> 7 & (kSlots - 1); }
    const t_symbol* syms_[kSlots] = {};
    uint64_t bits_[kSlots] = {};
};

const BoxKeyTable& box_key_table() {
    static const BoxKeyTable t;
    return t;
}

struct BoxKeys {
    const BoxKeyTable* table = &box_key_table();
    uint64_t present = ~0ull;   // without a dictionary walk, every key is asked for
    long others = 1;            // entries of keys not in the table
    bool has(const t_symbol* k) const {
        uint64_t b = table->bit(k);
        return b == ~0ull || (present & b);
    }
};

void note_box_key(t_dictionary_entry* e, BoxKeys* r) {
    uint64_t b = r->table->bit(e->key);
    if (b != ~0ull) r->present |= b;
    else r->others++;
}

BoxKeys box_keys(t_dictionary* d) {
    BoxKeys r;
    r.present = 0;
    r.others = 0;
    dictionary_funall(d, (method)note_box_key, &r);
    return r;
}
}   // namespace

// What saving wrote beyond plain attributes: instance attributes come back now, the
// frozen names and the saved attribute-attributes once the object is ready.
static void restore_saved_attributes(t_jbox* b, BoxExtra* e, t_dictionary* d, const BoxKeys& k) {
    static t_symbol* const instanceattr = gensym("instanceattr");
    t_object* inst = nullptr;
    if (k.has(names().instance_attributes) && dictionary_getdictionary(d, names().instance_attributes, &inst) == 0 &&
        inst) {
        t_dictionary* id = (t_dictionary*)inst;
        long count = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(id, &count, &keys);
        for (long i = 0; i < count; i++) {
            long ac = 0;
            t_atom* av = nullptr;
            if (dictionary_getatoms(id, keys[i], &ac, &av) != 0 || ac < 1) continue;
            if (!object_attr_get(b, keys[i]) &&
                object_addattr_atoms(b, keys[i], gensym("atom"), ATTR_SET_OPAQUE_USER | ATTR_GET_OPAQUE_USER, ac, av) == 0) {
                t_atom one;
                atom_setlong(&one, 1);
                object_attr_addattr(b, keys[i], instanceattr, attribute_new_atoms("instanceattr", gensym("long"), 0, 1, &one));
            }
        }
        if (keys) dictionary_freekeys(id, count, keys);
    }
    long ac = 0;
    t_atom* av = nullptr;
    if (k.has(names().frozen_box_attributes) && dictionary_getatoms(d, names().frozen_box_attributes, &ac, &av) == 0)
        for (long i = 0; i < ac; i++) {
            t_symbol* s = atom_getsym(av + i);
            if (s && s != names().empty) e->rare_make().frozen_pendingattrs.push_back(s);
        }
    t_object* saa = nullptr;
    static t_symbol* const saved_attribute_attributes = gensym("saved_attribute_attributes");
    if (k.has(saved_attribute_attributes) && dictionary_getdictionary(d, saved_attribute_attributes, &saa) == 0 && saa)
        e->rare_make().saved_attrattrs = dictionary_clone((t_dictionary*)saa);
    // Attributes some box classes have, applied when the class has them.
    static t_symbol* const some_have[] = {gensym("boxalpha"),  gensym("hinttrack"),         gensym("nextfocus"),
                                          gensym("prevfocus"), gensym("textjustification"), gensym("jspainterfile")};
    for (t_symbol* s : some_have)
        if (k.has(s) && get_atoms(d, s, ac, av) && object_attr_get(b, s)) object_attr_setvalueof(b, s, ac, av);
}

// Marks the names frozen when the box was saved and sets the saved attribute-attributes.
static void finish_saved_attributes(t_jbox* b, BoxExtra* e) {
    if (!e->rare) return;
    for (t_symbol* name : e->rare->frozen_pendingattrs)
        if (object_attr_get(b, name)) object_attr_freeze(b, name, 1);
    e->rare->frozen_pendingattrs.clear();
    if (t_dictionary* saa = e->rare->saved_attrattrs) {
        e->rare->saved_attrattrs = nullptr;
        long count = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(saa, &count, &keys);
        for (long i = 0; i < count; i++) {
            t_object* sub = nullptr;
            if (!object_attr_get(b, keys[i]) || dictionary_getdictionary(saa, keys[i], &sub) != 0 || !sub) continue;
            long n = 0;
            t_symbol** aakeys = nullptr;
            dictionary_getkeys((t_dictionary*)sub, &n, &aakeys);
            for (long k = 0; k < n; k++) {
                long ac = 0;
                t_atom* av = nullptr;
                if (dictionary_getatoms((t_dictionary*)sub, aakeys[k], &ac, &av) != 0) continue;
                if (object_attr_attr_setvalueof(b, keys[i], aakeys[k], ac, av) != 0)
                    object_attr_addattr(b, keys[i], aakeys[k],
                                        attribute_new_atoms(aakeys[k]->s_name, gensym("atom"), 0, ac, av));
            }
            if (aakeys) dictionary_freekeys((t_dictionary*)sub, n, aakeys);
        }
        if (keys) dictionary_freekeys(saa, count, keys);
        object_free(saa);
    }
}

namespace {
// What jbox_new saw of the dictionary of the box it made last on this thread: whether it
// named none of the style keys, so jbox_style_fromdictionary, which follows at once, need not
// ask the dictionary for each. Taken once, and only for the same box, dictionary and count.
struct StyleKeysSeen {
    const t_jbox* box = nullptr;
    const t_dictionary* dict = nullptr;
    t_atom_long entries = -1;
};
thread_local StyleKeysSeen t_style_keys_seen;

void note_style_keys(const t_jbox* b, t_dictionary* d, const BoxKeys& k) {
    static const uint64_t style_bits = [] {
        const BoxKeyTable& t = box_key_table();
        return t.bit(ps_fontname) | t.bit(ps_fontface) | t.bit(ps_fontsize) | t.bit(gensym("textjustification")) |
               t.bit(ps_color);
    }();
    bool none = d && !k.others && !(k.present & style_bits);
    t_style_keys_seen = none ? StyleKeysSeen{b, d, dictionary_getentrycount(d)} : StyleKeysSeen{};
}

// Whether the box's dictionary is known to name none of the style keys ("style" counts among
// the keys jbox_new does not know, so any of those answers no).
bool take_no_style_keys(const t_jbox* b, const t_dictionary* d) {
    StyleKeysSeen seen = t_style_keys_seen;
    t_style_keys_seen = StyleKeysSeen{};
    return seen.box == b && seen.dict == d && seen.entries == dictionary_getentrycount(d);
}
} // namespace

KEL_API t_kel_err jbox_new(t_jbox* b, long flags, long argc, t_atom* argv) {
    if (!b) return -1;
    t_style_keys_seen = StyleKeysSeen{};
    const Names& n = names();
    t_dictionary* d = nullptr;
    t_jpatcher* p = nullptr;
    BoxKeys k;
    if (argc >= 1 && argv[0].a_type == A_OBJ && is_dictionary(argv[0].a_w.w_obj)) {
        d = as_dict(argv[0].a_w.w_obj);
        t_object* po = nullptr;
        k = box_keys(d);
        if (k.has(n.pound_P) && dictionary_getobject(d, n.pound_P, &po) == 0 && po &&
            jpatcher_is_patcher(po))
            p = (t_jpatcher*)po;
    } else if (argc >= 1 && argv[0].a_type == A_OBJ && jpatcher_is_patcher(argv[0].a_w.w_obj)) {
        p = (t_jpatcher*)argv[0].a_w.w_obj;
        if (argc >= 2 && argv[1].a_type == A_OBJ && is_dictionary(argv[1].a_w.w_obj)) {
            d = as_dict(argv[1].a_w.w_obj);
            k = box_keys(d);
        }
    }
    if (!p) {
        error("no patcher in box dictionary constructor");
        return -1;
    }

    // The record from `patcher` on starts clear.
    std::memset(&b->patcher, 0, sizeof(t_jbox) - offsetof(t_jbox, patcher));
    BoxExtra* e = new BoxExtra();
    b->reserved2 = e;
    b->patcher = p;
    b->varname = n.empty;
    b->id = n.empty;
    b->prototypename = n.empty;
    b->drawfirstin = (flags & BOXFLAG_DRAWFIRSTIN) ? 1 : 0;
    b->drawborder = (flags & BOXFLAG_NOBORDER) ? 0 : 1;
    b->drawinlast = (flags & BOXFLAG_DRAWINLAST) ? 1 : 0;
    b->nogrow = (flags & BOXFLAG_NOGROW) ? 1 : 0;
    b->growy = (flags & BOXFLAG_GROWY) ? 1 : 0;
    b->growboth = (flags & BOXFLAG_GROWBOTH) ? 1 : 0;
    b->ignoreclick = (flags & BOXFLAG_IGNORECLICK) ? 1 : 0;
    b->canhilite = (flags & BOXFLAG_CANHILITE) ? 1 : 0;
    b->background = (flags & BOXFLAG_BACKGROUND) ? 1 : 0;
    b->mousedragdelta = (flags & BOXFLAG_MOUSEDRAGDELTA) ? 1 : 0;
    b->drawiolocked = (flags & BOXFLAG_DRAWIOLOCKED) ? 1 : 0;
    b->drawbackground = (flags & BOXFLAG_DRAWBACKGROUND) ? 1 : 0;
    b->noinspect = (flags & BOXFLAG_NOINSPECT) ? 1 : 0;
    b->color = t_jrgba{1, 1, 1, 1};
    b->useimagebuffer = 1;
    b->fontname = p->fontname;
    b->fontsize = p->fontsize;
    b->fontface = (char)p->fontface;
    b->state = JBOX_STATE_DEFERRED;   // no view shows the patcher yet
    object_style_init((t_object*)b);

    if (d) {
        t_symbol* s = nullptr;
        t_atom_long l = 0;
        double v[4];
        t_symbol* cls = nullptr;
        if (k.has(n.kelclass) && get_sym(d, n.kelclass, cls) && cls == n.newobj) b->newobjtext = 1;
        if (k.has(n.text) && get_sym(d, n.text, s)) e->text = s;
        if ((k.has(ps_patching_rect) && get_doubles(d, ps_patching_rect, v, 4)) ||
            (k.has(ps_rect) && get_doubles(d, ps_rect, v, 4)))
            b->patching_rect = t_rect{v[0], v[1], v[2], v[3]};
        if (k.has(ps_patching_position) && get_doubles(d, ps_patching_position, v, 2)) {
            b->patching_rect.x = v[0];
            b->patching_rect.y = v[1];
        }
        clamp_to_canvas(b->patching_rect);
        if (k.has(ps_presentation) && get_long(d, ps_presentation, l)) b->presentation = l != 0;
        if (k.has(ps_presentation_rect) && get_doubles(d, ps_presentation_rect, v, 4) && v[2] > 0 && v[3] > 0) {
            b->presentation_rect = t_rect{v[0], v[1], v[2], v[3]};
            clamp_to_canvas(b->presentation_rect);
        }
        if (k.has(ps_hint) && get_sym(d, ps_hint, s) && s != n.empty) b->hint = copy_text(s->s_name);
        if (k.has(ps_hidden) && get_long(d, ps_hidden, l)) b->hidden = l != 0;
        if (k.has(ps_fontname) && get_sym(d, ps_fontname, s)) b->fontname = s;
        if (k.has(ps_fontface) && get_long(d, ps_fontface, l) && l >= 0 && l <= 3) b->fontface = (char)l;
        double fs;
        if (k.has(ps_fontsize) && get_double(d, ps_fontsize, fs) && fs > 0) b->fontsize = jbox_convertfontsize(b, fs);
        long ac;
        t_atom* av;
        if (k.has(ps_color) && get_atoms(d, ps_color, ac, av) && ac >= 3 && ac <= 4) atomstojrgba(ac, av, &b->color);
        if (k.has(ps_varname) && get_sym(d, ps_varname, s) && s != n.empty) {
            if (!jpatcher_getnamedbox(p, s)) b->varname = s;
        }
        if (k.has(ps_background) && get_long(d, ps_background, l)) b->background = l != 0;
        if (k.has(ps_ignoreclick) && get_long(d, ps_ignoreclick, l)) b->ignoreclick = l != 0;
        if (k.has(n.annotation) && get_sym(d, n.annotation, s) && s != n.empty) b->annotation = copy_text(s->s_name);
        if (k.has(n.prototypename) && get_sym(d, n.prototypename, s)) b->prototypename = s;
    }

    if (d) restore_saved_attributes(b, e, d, k);

    // Identifier: the wanted one unless another box has it.
    t_symbol* wanted = nullptr;
    if (d && k.has(ps_id)) get_sym(d, ps_id, wanted);
    if (wanted && wanted != n.empty && !jpatcher_getboxfromid(p, wanted)) {
        b->id = wanted;
    } else {
        b->id = jpatcher_newobjid(p);
        if (wanted && wanted != n.empty) jpatcher_appendnamechange(p, wanted, b->id);
    }
    jbox_text_new(b, flags, d, e->text);
    jpatcher_linkbox(p, b);
    g_boxes.change(1, box_bytes(b));
    if (d) {
        // A pasted box keeps its place in the stacking order of the copy.
        static t_symbol* const orderbefore = gensym("orderbefore");
        t_symbol* before = nullptr;
        t_atom_long front = 0;
        if (k.has(orderbefore) && get_sym(d, orderbefore, before) && before != n.empty) {
            t_symbol* id = jpatcher_getnamechange(p, before);
            if (t_jbox* other = jpatcher_getboxfromid(p, id ? id : before); other && other != b) jbox_orderbefore(b, other);
        } else if (k.has(n.orderfront) && get_long(d, n.orderfront, front) && front) {
            jbox_bringtofront(b);
        }
    }
    // Settings of a view shown inside the box wait until the box is ready; they are
    // none of the table's keys, so a dictionary holding only those has none.
    if (d && k.others) jboxview_cachejboxviewattributes(b, d);
    note_style_keys(b, d, k);
    return 0;
}

// Which of "fontname", "fontface", "fontsize" and "color" (bits 1, 2, 4, 8) a box class
// made style attributes; asked for every box saved, so answered once per class.
static unsigned style_font_attrs(t_class* c) {
    static std::mutex lock;
    static std::unordered_map<t_class*, unsigned> known;
    std::lock_guard<std::mutex> g(lock);
    auto it = known.find(c);
    if (it != known.end()) return it->second;
    unsigned bits = 0, bit = 1;
    for (t_symbol* name : {ps_fontname, ps_fontface, ps_fontsize, ps_color}) {
        if (attribute_isstyleattr(class_attr_get(c, name))) bits |= bit;
        bit <<= 1;
    }
    known[c] = bits;
    return bits;
}

KEL_API void jbox_style_fromdictionary(t_jbox* b, t_dictionary* d) {
    if (!b || !d) return;
    t_object* x = (t_object*)b;
    if (!take_no_style_keys(b, d)) {
        object_attr_style_process(x, d);
        static t_symbol* const own[] = {ps_fontname, ps_fontface, ps_fontsize, gensym("textjustification"), ps_color};
        for (t_symbol* k : own)
            if (dictionary_hasentry(d, k) && object_attr_isstyleattr(x, k)) inheritab_setflag(x, k, STYLE_FLAG_HELD, 1, 0);
    }
    jbox_style_refresh(b, nullptr);
}

KEL_API t_dictionary* jbox_take_saved_attribute_attributes(t_jbox* b, t_symbol* name) {
    BoxExtra* e = b && name ? extra(b) : nullptr;
    t_dictionary* saa = e && e->rare ? e->rare->saved_attrattrs : nullptr;
    t_object* sub = nullptr;
    if (!saa || dictionary_getdictionary(saa, name, &sub) != 0 || !sub) return nullptr;
    dictionary_chuckentry(saa, name);
    return (t_dictionary*)sub;
}

KEL_API void jbox_ready(t_jbox* b) {
    if (!b) return;
    if (BoxExtra* e = extra(b)) finish_saved_attributes(b, e);
    // A box that shows a view gets its record and the settings kept for it; others drop them.
    static t_symbol* const cached_key = gensym("cached_jboxview_attributes");
    t_object* cached = nullptr;
    if (object_obex_lookup(b, cached_key, &cached) == 0 && cached) {
        if (jboxview_can_display_containingview(b)) {
            jboxview_restorejboxviewattributes(b);
        } else {
            object_obex_chuck(b, cached_key);
            object_free(cached);
        }
    }
    jbox_io(b);
    jbox_text_ready(b);
    // From now on the box hears its own attribute changes, so one marked "paint" redraws it.
    object_obex_autostimulate_set(b, 1);
    b->state |= JBOX_STATE_READY;
    // Objects find their patcher and box in their own table after the build is over
    // (an operator's assistance names its box text, for one).
    if (b->patcher && b->object) {
        object_obex_store(b->object, names().pound_P, (t_object*)b->patcher);
        object_obex_store(b->object, names().pound_B, (t_object*)b);
    }
    if (b->patcher) jpatcher_boxnotify(b->patcher, b, ps_newobject);
    static t_symbol* const newest_box = gensym("g_kel_newest_box");
    newest_box->s_thing = b;
}

KEL_API void jbox_free(t_jbox* b) {
    if (!b) return;
    BoxExtra* e = extra(b);
    if (b->patcher) {
        jpatcher_boxnotify(b->patcher, b, ps_free);
        jpatcher_unlinkbox(b->patcher, b);
    }
    jbox_text_free(b);
    if (b->hint) sysmem_freeptr(b->hint);
    if (b->annotation) sysmem_freeptr(b->annotation);
    b->hint = b->annotation = nullptr;
    static t_symbol* const newest_box = gensym("g_kel_newest_box");
    if (newest_box->s_thing == b) newest_box->s_thing = nullptr;
    if (e) {
        g_boxes.change(-1, box_bytes(b));
        if (e->rare && e->rare->saved_attrattrs) object_free(e->rare->saved_attrattrs);
        if (e->rare && e->rare->kept) object_free(as_obj(e->rare->kept));
        delete e;
    }
    b->reserved2 = nullptr;
    // The box's style table (see table_of in the style layer) goes last: whatever the
    // box's freeing told may still have read its look.
    if (b->reserved1) {
        t_object* table = (t_object*)b->reserved1;
        b->reserved1 = nullptr;
        inheritab_release(table);
    }
}

// From any thread: the level is kept in the box, and a patcher that has had a view runs
// its boxes' pending redraws on the main thread.
static void jbox_redraw_imp(t_jbox* b, char level) {
    if (!b) return;
    b->redrawlevel = level;
    if (b->patcher && b->patcher->impl)
        if (t_sysqelem* q = impl(b->patcher)->redrawq) sysqelem_set(q);
}

KEL_API void jbox_redraw(t_jbox* b) { jbox_redraw_imp(b, 2); }

KEL_API void jbox_redrawcontents(t_jbox* b) { jbox_redraw_imp(b, 1); }

// ---- inlets and outlets ----

KEL_API void jbox_io(t_jbox* b) {
    BoxExtra* e = extra(b);
    if (!e) return;
    e->inlets.clear();
    e->outlets.clear();
    t_object* o = b->object;
    if (!o) return;
    if (t_jpatcher* sub = jpatcher_is_patcher(o) ? (t_jpatcher*)o : nullptr) {
        // A box holding a subpatcher shows the ports of its inlet and outlet boxes.
        PatcherImpl* pi = impl(sub);
        for (t_jbox* ib : pi->inlet_boxes)
            if (BoxExtra* ie = extra(ib)) e->inlets.push_back(ie->port());
        for (t_jbox* ob : pi->outlet_boxes)
            if (BoxExtra* oe = extra(ob)) e->outlets.push_back(oe->port());
        b->drawfirstin = 0;
        return;
    }
    bool noin = e->noinlet || class_has_noinlet(o);
    b->drawfirstin = noin ? 0 : 1;
    if (!noin) e->inlets.push_back(o);
    long ni = inlet_count(o);
    for (long i = 1; i < ni; i++) e->inlets.push_back(inlet_nth(o, i));
    long no = outlet_count(o);
    for (long i = 0; i < no; i++) e->outlets.push_back(outlet_nth(o, i));
}

KEL_API void jbox_setinlet(t_jbox* b, t_object* o) {
    if (!b) return;
    b->object = o;
    jbox_io(b);
    jbox_redraw(b);
}

KEL_API void* jbox_getinlet(t_jbox* b, long index) {
    BoxExtra* e = extra(b);
    if (!e || index < 0 || index >= (long)e->inlets.size()) return nullptr;
    return e->inlets[index];
}

KEL_API void* jbox_getoutlet(t_jbox* b, long index) {
    BoxExtra* e = extra(b);
    if (!e || index < 0 || index >= (long)e->outlets.size()) return nullptr;
    return e->outlets[index];
}

KEL_API long jbox_numinlets(t_jbox* b) {
    BoxExtra* e = extra(b);
    return e ? (long)e->inlets.size() : 0;
}

KEL_API long jbox_numoutlets(t_jbox* b) {
    BoxExtra* e = extra(b);
    return e ? (long)e->outlets.size() : 0;
}

// x of inlet `index` of a box on the canvas: the box's x plus the tab's whole x,
// nothing added for an object's own first inlet.
static double inlet_canvas_x(t_jbox* b, long index) {
    if (index == 0 && b->drawfirstin) return b->patching_rect.x;
    t_rect t;
    if (jbox_ioplacement(b, nullptr, index, &t, nullptr, 0) != 0) return b->patching_rect.x;
    return b->patching_rect.x + std::floor(t.x);
}

KEL_API void jbox_sort_outlet(t_jbox* b, void* outlet) {
    if (!b || !b->patcher || !outlet) return;
    auto sorted = [b, outlet](t_jpatchline* l) {
        return l->box1 == b && l->outlet == outlet && l->connected && !l->disabled && l->box2;
    };
    const CordList& at = cords_at(b->patcher, b);
    PatcherImpl* pi = b->patcher->impl ? impl(b->patcher) : nullptr;
    bool deferred = pi && pi->sorts_deferred;
    // Most outlets have one cord: nothing to order, and nothing to allocate or put off. (While
    // sorts are put off, a box of many cords is not scanned for each new one.)
    t_jpatchline* only = nullptr;
    size_t count = 0;
    if (!deferred || at.size() <= 4)
        for (t_jpatchline* l : at)
            if (sorted(l) && !count++) only = l;
    if (count < 2 && (!deferred || at.size() <= 4)) {
        if (only) only->last_order = -1;
        return;
    }
    if (deferred) {
        pi->deferred_sorts.emplace_back(b, outlet);
        return;
    }
    // Each cord's place is worked out once, not in every comparison.
    struct Keyed {
        double x, y;
        t_jpatchline* l;
    };
    std::vector<Keyed> cords;
    cords.reserve(count);
    // Oldest first, so equal positions keep their connection order.
    for (t_jpatchline* l : cords_at(b->patcher, b))
        if (sorted(l)) cords.push_back({inlet_canvas_x(l->box2, (long)l->inletnum), l->box2->patching_rect.y, l});
    std::stable_sort(cords.begin(), cords.end(), [](const Keyed& a, const Keyed& c) {
        if (std::floor(a.x) != std::floor(c.x)) return a.x > c.x;   // further right first
        return a.y > c.y;
    });
    std::unordered_map<void*, long> rank;
    rank.reserve(cords.size());
    for (size_t i = 0; i < cords.size(); i++) {
        rank.emplace(cords[i].l->inlet, (long)i);
        cords[i].l->last_order = (t_atom_long)i;
    }
    // Targets no cord names (connections made elsewhere) go last, in their old order.
    outlet_sortconnections(
        outlet,
        [](t_object* a, t_object* c, void* ctx) -> long {
            auto& rank = *static_cast<std::unordered_map<void*, long>*>(ctx);
            auto at = [&](t_object* t) {
                auto it = rank.find(t);
                return it == rank.end() ? (long)rank.size() : it->second;
            };
            return at(a) - at(c);
        },
        &rank);
}

namespace kelpatch {
void defer_outlet_sorts(t_jpatcher* p) {
    if (p && p->impl) impl(p)->sorts_deferred = true;
}
void run_deferred_outlet_sorts(t_jpatcher* p) {
    if (!p || !p->impl) return;
    PatcherImpl* pi = impl(p);
    pi->sorts_deferred = false;
    std::vector<std::pair<t_jbox*, void*>> todo;
    todo.swap(pi->deferred_sorts);
    std::sort(todo.begin(), todo.end());
    todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
    // (A box freed while the cords were made took its entries with it.)
    for (auto& [b, outlet] : todo) jbox_sort_outlet(b, outlet);
}
} // namespace kelpatch

// Placeholders grow the inlets and outlets their cords need: appended to the
// object in the kernel's order, so rebuilding the box's lists keeps every number.
KEL_API void* jbogus_makeinlet(t_jbox* b, long index) {
    if (!b || !b->object || index < 0 || index > 255) return nullptr;
    while (jbox_numinlets(b) <= index) {
        long before = jbox_numinlets(b);
        if (!inlet_append(b->object, b->object, nullptr, nullptr)) return nullptr;
        jbox_io(b);
        if (jbox_numinlets(b) <= before) return nullptr;
    }
    return jbox_getinlet(b, index);
}

KEL_API void* jbogus_makeoutlet(t_jbox* b, long index) {
    if (!b || !b->object || index < 0 || index > 255) return nullptr;
    while (jbox_numoutlets(b) <= index) {
        long before = jbox_numoutlets(b);
        if (!outlet_append(b->object, nullptr, nullptr)) return nullptr;
        jbox_io(b);
        if (jbox_numoutlets(b) <= before) return nullptr;
    }
    return jbox_getoutlet(b, index);
}

// ---- saving ----

// The settings of the view a box shows inside itself, for a box that can show one.
KEL_API void jbox_append_boxview_attributes(t_jbox* b, t_dictionary* d) {
    if (b && d && jboxview_can_display_containingview(b)) jboxview_dictionary_appendattributes(b, d);
}

KEL_API t_kel_err jbox_appendtodictionary(t_jbox* b, t_dictionary* d) {
    if (!b || !d) return -1;
    const Names& n = names();
    BoxExtra* e = extra(b);
    if (b->bogus && e && e->rare && e->rare->kept) {
        t_dictionary* kept = e->rare->kept;
        // A placeholder writes back the dictionary it was made from, key for key,
        // with its current id and rectangle in place.
        long count = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(kept, &count, &keys);
        for (long i = 0; i < count; i++) {
            t_symbol* k = keys[i];
            if (k == n.pound_P || k == n.realclass) continue;
            if (k == ps_id) {
                dictionary_appendsym(d, k, b->id);
                continue;
            }
            if (k == ps_patching_rect) {
                double v[4] = {b->patching_rect.x, b->patching_rect.y, b->patching_rect.width,
                               b->patching_rect.height};
                put_doubles(d, k, v, 4);
                continue;
            }
            long ac;
            t_atom* av;
            if (!get_atoms(kept, k, ac, av)) continue;
            copy_atoms_deep(d, k, ac, av);
        }
        if (keys) dictionary_freekeys(kept, count, keys);
        return 0;
    }

    t_symbol* cls = e && e->realclass() ? e->realclass() : object_classname(b);
    dictionary_appendsym(d, n.kelclass, cls);
    if (b->hint) dictionary_appendsym(d, ps_hint, gensym(b->hint));
    if (b->annotation) dictionary_appendsym(d, n.annotation, gensym(b->annotation));
    if (b->varname && b->varname != n.empty) dictionary_appendsym(d, ps_varname, b->varname);
    if (b->prototypename && b->prototypename != n.empty) dictionary_appendsym(d, n.prototypename, b->prototypename);
    jbox_append_boxview_attributes(b, d);
    if (!jbox_text_appendtodictionary(b, d) && e && e->text && e->text != n.empty) dictionary_appendsym(d, n.text, e->text);
    if (b->presentation) {
        double v[4] = {b->presentation_rect.x, b->presentation_rect.y, b->presentation_rect.width,
                       b->presentation_rect.height};
        put_doubles(d, ps_presentation_rect, v, 4);
    }
    double r[4] = {b->patching_rect.x, b->patching_rect.y, b->patching_rect.width, b->patching_rect.height};
    put_doubles(d, ps_patching_rect, r, 4);
    if (b->hidden) dictionary_appendlong(d, ps_hidden, 1);
    t_jpatcher* p = b->patcher;
    // A style attribute is written when the box holds it; the others where they differ from
    // what a new box of the patcher would take.
    // An imprinted patcher writes them all, here, so that a box read back (holding them now)
    // writes them in the same place and order.
    unsigned styled = style_font_attrs(object_class((t_object*)b));
    bool imprint = p && jpatcher_get_imprint(p);
    auto own = [b, styled, imprint](t_symbol* name, unsigned bit, bool differs) {
        if (!(styled & bit)) return differs;
        return imprint || object_attr_getinherited((t_object*)b, name) == 0;
    };
    if (own(ps_fontname, 1, p && b->fontname && b->fontname != p->fontname) && b->fontname)
        dictionary_appendsym(d, ps_fontname, b->fontname);
    if (own(ps_fontface, 2, p && b->fontface != (char)p->fontface)) dictionary_appendlong(d, ps_fontface, b->fontface);
    if (own(ps_fontsize, 4, p && b->fontsize != p->fontsize)) dictionary_appendfloat(d, ps_fontsize, b->fontsize);
    if (own(ps_color, 8, b->color.red != 1 || b->color.green != 1 || b->color.blue != 1 || b->color.alpha != 1))
        dictionary_appendjrgba(d, ps_color, &b->color);
    dictionary_appendsym(d, ps_id, b->id);
    if (b->background) dictionary_appendlong(d, ps_background, 1);
    if (b->ignoreclick) dictionary_appendlong(d, ps_ignoreclick, 1);
    if (b->presentation) dictionary_appendlong(d, ps_presentation, 1);
    dictionary_appendlong(d, n.numinlets, jbox_numinlets(b));
    dictionary_appendlong(d, n.numoutlets, jbox_numoutlets(b));
    long no = jbox_numoutlets(b);
    std::vector<t_atom> types((size_t)no);
    for (long i = 0; i < no; i++) {
        t_symbol* t = outlet_gettype(jbox_getoutlet(b, i));
        atom_setsym(&types[i], t ? t : n.empty);
    }
    dictionary_appendatoms(d, n.outlettype, no, types.data());
    jbox_appendattributes(b, d);
    if (t_symbol* painter = jbox_painterfile(b); painter && painter != n.empty) {
        static t_symbol* const jspainterfile = gensym("jspainterfile");
        dictionary_appendsym(d, jspainterfile, painter);
    }
    // Then whatever the class itself keeps.
    if (method m = zgetfn((t_object*)b, n.jsave)) ((void* (*)(t_jbox*, t_dictionary*))m)(b, d);
    return 0;
}

// ---- accessors ----

KEL_API t_jpatcher* jbox_get_patcher(t_jbox* b) { return b ? b->patcher : nullptr; }
KEL_API t_object* jbox_getobject(t_jbox* b) { return b ? (b->object ? b->object : (t_object*)b) : nullptr; }
KEL_API t_object* jbox_get_object(t_jbox* b) { return jbox_getobject(b); }
KEL_API t_symbol* jbox_get_id(t_jbox* b) { return b ? b->id : nullptr; }
KEL_API t_symbol* jbox_get_varname(t_jbox* b) { return b ? b->varname : nullptr; }
KEL_API char jbox_get_hidden(t_jbox* b) { return b ? b->hidden : 0; }
KEL_API long jbox_get_bogus(t_jbox* b) { return b ? b->bogus : 0; }
KEL_API long jbox_get_creation_failed(t_jbox* b) {
    BoxExtra* e = extra(b);
    return e && e->creation_failed ? 1 : 0;
}

KEL_API t_symbol* jbox_get_kelclass(t_jbox* b) {
    if (!b) return nullptr;
    return b->object ? object_classname(b->object) : object_classname(b);
}

KEL_API t_symbol* jbox_get_text(t_jbox* b) {
    BoxExtra* e = extra(b);
    return e && e->text ? e->text : names().empty;
}

KEL_API t_kel_err jbox_get_patching_rect(t_jbox* b, t_rect* r) {
    if (!b || !r) return -1;
    *r = b->patching_rect;
    return 0;
}

KEL_API t_kel_err jbox_set_patching_rect(t_jbox* b, t_rect* r) {
    if (!b || !r) return -1;
    return jbox_set_rect_for_sym(b, ps_patching_rect, r);
}

KEL_API t_kel_err jbox_get_presentation_rect(t_jbox* b, t_rect* r) {
    if (!b || !r) return -1;
    *r = b->presentation ? b->presentation_rect : b->patching_rect;
    return 0;
}

KEL_API t_jbox* jbox_get_nextobject(t_jbox* b) {
    if (!b || !b->patcher) return nullptr;
    BoxExtra* e = extra(b);
    if (!e || !e->linked) return nullptr;
    return e->links.next;
}

KEL_API t_jbox* jbox_get_prevobject(t_jbox* b) {
    if (!b || !b->patcher) return nullptr;
    BoxExtra* e = extra(b);
    if (!e || !e->linked) return nullptr;
    return e->links.prev;
}
