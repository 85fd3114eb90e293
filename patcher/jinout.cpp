// Subpatcher inlet and outlet boxes: messages reaching an inlet of the box
// that holds a patcher come out of the matching "inlet" box inside, and messages
// sent into an "outlet" box inside leave the holding box's matching outlet.
#include "patcher/patcher_impl.h"
#include "kernel/kel_binbuf.h"
#include "kernel/kel_attr.h"
#include "kernel/kel_legacy.h"
#include "prefs/kel_style.h"
#include "prefs/kel_translation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

using namespace kelpatch;

namespace {

typedef struct _jinout {
    t_jbox j_box;
    t_symbol* comment;
    t_object* port;        // inlet: the object the holding box's inlet delivers to; outlet: the owner of its outlet
    void* out;             // the outlet messages leave by
    long index;            // 1-based position on the holding box, 0 at top level
    double tricolor[4];
} t_jinout;

typedef struct _jport {
    t_object p_ob;
    void* target;          // the outlet to send out of
    t_object* patcher;     // an inlet's: the subpatcher it leads into
} t_jport;

// The port's text follows the holding box's name in the caller's buffer (512 bytes in the
// smallest), so it keeps to half of it.
constexpr size_t kPortAssistSize = 256;

// Made at the first naming of a port box, on any thread; read for any object's class.
std::atomic<t_class*> s_inlet_class{nullptr};
std::atomic<t_class*> s_outlet_class{nullptr};
std::atomic<t_class*> s_port_class{nullptr};

void* port_bang(t_jport* x) { return x->target ? outlet_bang(x->target) : nullptr; }
void* port_int(t_jport* x, t_atom_long v) { return x->target ? outlet_int(x->target, v) : nullptr; }
void* port_float(t_jport* x, double v) { return x->target ? outlet_float(x->target, v) : nullptr; }
void* port_list(t_jport* x, t_symbol* s, long ac, t_atom* av) {
    return x->target ? outlet_list(x->target, s, (short)ac, av) : nullptr;
}
void* port_anything(t_jport* x, t_symbol* s, long ac, t_atom* av) {
    return x->target ? outlet_anything(x->target, s, (short)ac, av) : nullptr;
}
void* port_new(t_symbol*, long, t_atom*) { return object_alloc(s_port_class); }
// Messages sent to the objects of a class through an outlet (a pcontrol's) reach the
// subpatcher whose inlet is connected.
t_object* port_portowner(t_jport* x) { return x->patcher; }

// The outlet box's own first inlet forwards in the same way.
void* out_bang(t_jinout* x) { return x->out ? outlet_bang(x->out) : nullptr; }
void* out_int(t_jinout* x, t_atom_long v) { return x->out ? outlet_int(x->out, v) : nullptr; }
void* out_float(t_jinout* x, double v) { return x->out ? outlet_float(x->out, v) : nullptr; }
void* out_list(t_jinout* x, t_symbol* s, long ac, t_atom* av) {
    return x->out ? outlet_list(x->out, s, (short)ac, av) : nullptr;
}
void* out_anything(t_jinout* x, t_symbol* s, long ac, t_atom* av) {
    return x->out ? outlet_anything(x->out, s, (short)ac, av) : nullptr;
}

bool is_inlet(t_jinout* x) { return object_class(x) == s_inlet_class; }

long current_index(t_jinout* x) {
    t_jpatcher* p = x->j_box.patcher;
    if (!p || !p->box) return 0;
    PatcherImpl* pi = impl(p);
    auto& v = is_inlet(x) ? pi->inlet_boxes : pi->outlet_boxes;
    auto it = std::find(v.begin(), v.end(), &x->j_box);
    return it == v.end() ? 0 : (long)(it - v.begin()) + 1;
}

void* jinout_new(t_class* cls, long argc, t_atom* argv) {
    const Names& n = names();
    if (argc < 1 || argv[0].a_type != A_OBJ || !is_dictionary(argv[0].a_w.w_obj)) return nullptr;
    t_dictionary* d = as_dict(argv[0].a_w.w_obj);
    t_jinout* x = (t_jinout*)object_alloc(cls);
    if (!x) return nullptr;
    t_jbox* b = &x->j_box;
    if (jbox_new(b, 38, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    if (!dictionary_hasentry(d, ps_patching_rect)) b->patching_rect.width = b->patching_rect.height = 30;
    b->object = (t_object*)b;
    BoxExtra* e = extra(b);
    x->comment = n.empty;
    get_sym(d, n.comment, x->comment);
    x->port = (t_object*)object_alloc(s_port_class);
    if (!x->port) {
        object_free(x);
        return nullptr;
    }
    t_jpatcher* p = b->patcher;
    PatcherImpl* pi = impl(p);
    if (cls == s_inlet_class) {
        e->noinlet = true;
        x->out = outlet_new(b, nullptr);
        ((t_jport*)x->port)->target = x->out;
        ((t_jport*)x->port)->patcher = (t_object*)p;
        e->rare_make().port = x->port;
        pi->inlet_boxes.push_back(b);
    } else {
        x->out = outlet_new(x->port, nullptr);
        e->rare_make().port = x->out;
        pi->outlet_boxes.push_back(b);
    }
    static t_symbol* const tricolor = gensym("tricolor");
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, tricolor, &ac, &av) == 0 && ac > 0) object_attr_setvalueof(x, tricolor, ac, av);
    jbox_ready(b);
    if (p->box)
        (cls == s_inlet_class ? jbox_inlet : jbox_outlet)(p->box, e->port());
    else
        jpatcher_port_boxes_changed(p);
    return x;
}

void* jinlet_new(t_symbol*, long argc, t_atom* argv) { return jinout_new(s_inlet_class, argc, argv); }
void* joutlet_new(t_symbol*, long argc, t_atom* argv) { return jinout_new(s_outlet_class, argc, argv); }

void jinout_free(t_jinout* x) {
    t_jbox* b = &x->j_box;
    if (!b->reserved2) return;
    t_jpatcher* p = b->patcher;
    // The holding box loses the cords on this port, then the port itself.
    if (p && !p->freeing && p->box && p->box->patcher && !p->box->patcher->freeing) {
        jpatcher_freelinesconnectedto(p->box->patcher, p->box, 0, extra(b)->port());
    }
    jpatcher_boxnotify(p, b, ps_free);
    if (p) jpatcher_unlinkbox(p, b);
    if (p && !p->freeing) jpatcher_port_boxes_changed(p);
    if (x->port) object_free(x->port);
    x->port = nullptr;
    jbox_free(b);
}

void* jinout_jsave(t_jinout* x, t_dictionary* d) {
    x->index = current_index(x);
    if (x->comment && x->comment != names().empty) dictionary_appendsym(d, names().comment, x->comment);
    dictionary_appendlong(d, names().index, x->index);
    return nullptr;
}

t_class* make_class(const char* name, method mnew, bool forwarding_inlet, std::atomic<t_class*>& slot);

// "comment": one symbol, or nothing while it is empty.
t_kel_err jinout_comment_get(t_jinout* x, t_attr*, long* ac, t_atom** av) {
    if (!ac || !av) return KEL_ERR_NULLPTR;
    if (!x->comment || x->comment == names().empty) {
        *ac = 0;
        return KEL_ERR_NONE;
    }
    if (!*av || *ac < 1) {
        if (*av) sysmem_freeptr(*av);
        *av = (t_atom*)sysmem_newptr((long)sizeof(t_atom));
        if (!*av) return KEL_ERR_OUTOFMEM;
    }
    *ac = 1;
    atom_setsym(*av, x->comment);
    return KEL_ERR_NONE;
}

// The whole of what is given becomes the text: a comment of several words is one text.
t_kel_err jinout_comment_set(t_jinout* x, t_attr*, long ac, t_atom* av) {
    x->comment = names().empty;
    if (ac < 1 || !av) return KEL_ERR_NONE;
    if (ac == 1 && atom_gettype(av) == A_SYM) {
        x->comment = atom_getsym(av);
        return KEL_ERR_NONE;
    }
    long size = 0;
    char* text = nullptr;
    if (atom_gettext(ac, av, &size, &text, 0) == 0 && text) x->comment = gensym(text);
    if (text) sysmem_freeptr(text);
    return KEL_ERR_NONE;
}

t_symbol* binlet_sym() {
    static t_symbol* const s = gensym("g_inout_binlet");
    return s;
}

// The assistance of the holding box's port: the comment in double quotes, else what the
// port does (translated).
void* jinout_assist(t_jinout* x, void*, long, long, char* text) {
    if (!text) return nullptr;
    if (x->comment && x->comment != names().empty)
        std::snprintf(text, kPortAssistSize, "\"%s\"", x->comment->s_name);
    else
        std::snprintf(text, kPortAssistSize, "%s",
                      str_tr(is_inlet(x) ? "Outputs Incoming Messages to Patcher" : "Sends Messages Out Patcher's Outlet"));
    return nullptr;
}

// The old text form: x, y and one size (the box is square), and the comment a "comlet"
// message gave just before.
void* jinout_stdargs(t_dictionary* d, t_symbol*, long ac, t_atom* av) {
    if (!d) return (void*)-1;
    if (t_binbuf* b = (t_binbuf*)binlet_sym()->s_thing) {
        binlet_sym()->s_thing = nullptr;
        t_handle h = sysmem_newhandle(0);
        long size = 0;
        if (h && binbuf_totext(b, h, &size) == 0 && *h) {
            std::string t(*h, (size_t)std::max(0L, size));
            while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == ';')) t.pop_back();
            if (!t.empty()) dictionary_appendsym(d, names().comment, gensym(t.c_str()));
        }
        if (h) sysmem_freehandle(h);
        object_free(b);
    }
    double r[4] = {ac > 0 ? atom_getfloat(av) : 0, ac > 1 ? atom_getfloat(av + 1) : 0, ac > 2 ? atom_getfloat(av + 2) : 0,
                   ac > 2 ? atom_getfloat(av + 2) : 0};
    dictionary_appendtrect(d, ps_patching_rect, (t_rect*)r);
    return nullptr;
}

} // namespace

// The old text form's "comlet": its words wait for the next inlet or outlet box.
KEL_API void* comlet_new(t_symbol*, long ac, t_atom* av) {
    if (t_binbuf* old = (t_binbuf*)binlet_sym()->s_thing) object_free(old);
    binlet_sym()->s_thing = nullptr;
    t_binbuf* b = binbuf_new();
    if (!b) return nullptr;
    if (ac > 0 && av) binbuf_insert(b, nullptr, (short)std::min(ac, 32767L), av);
    binlet_sym()->s_thing = (t_object*)b;
    return nullptr;
}

// A port joins the box that holds its subpatcher, in the x order of the port boxes, unless
// the holding box's object says its ports stay out.
static void imbed(t_jbox* outer, void* port, bool inlet) {
    t_jpatcher* sub = outer ? jnewobj_subpatcher(outer) : nullptr;
    if (!sub || !sub->impl || !port) return;
    static t_symbol* const noimbed = gensym("##noimbedinoutlets##");
    t_object* flag = nullptr;
    if (object_obex_lookup(jbox_get_object(outer), noimbed, &flag) == 0 && flag) return;
    PatcherImpl* pi = impl(sub);
    auto& ports = inlet ? pi->inlet_boxes : pi->outlet_boxes;
    for (t_jbox* b : pi->boxes) {
        BoxExtra* e = extra(b);
        if (e && e->port() == port && std::find(ports.begin(), ports.end(), b) == ports.end()) ports.push_back(b);
    }
    jpatcher_port_boxes_changed(sub);
    if (inlet)
        jbox_updatelineifattachedtoinlet(outer);
    else
        jbox_updatelineifattachedtooutlet(outer);
}

KEL_API void jbox_inlet(t_jbox* outer, void* port) { imbed(outer, port, true); }
KEL_API void jbox_outlet(t_jbox* outer, void* port) { imbed(outer, port, false); }

// The 1-based position of the port on the holding box; 0 at top level.
KEL_API long jinlet_getindex(t_object* x) {
    return x && object_class(x) == s_inlet_class ? current_index((t_jinout*)x) : 0;
}
KEL_API long joutlet_getindex(t_object* x) {
    return x && object_class(x) == s_outlet_class ? current_index((t_jinout*)x) : 0;
}

namespace {

t_class* make_class(const char* name, method mnew, bool forwarding_inlet, std::atomic<t_class*>& slot) {
    t_class* c = class_new(name, mnew, KEL_METHOD(jinout_free), (long)sizeof(t_jinout), nullptr, A_GIMME, 0);
    jbox_initclass(c, 0x80000);
    class_addmethod(c, KEL_METHOD(jinout_jsave), "jsave", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jinout_assist), "assist", A_CANT, 0);
    class_addmethod(c, KEL_METHOD(jinout_stdargs), "stdargs", A_CANT, 0);
    class_addmethod(c, forwarding_inlet ? KEL_METHOD(joutlet_getindex) : KEL_METHOD(jinlet_getindex), "getindex", A_CANT, 0);
    // Written by "jsave" itself, not by the box's attribute saving.
    class_addattr(c, attribute_new("comment", gensym("symbol"), 0, KEL_METHOD(jinout_comment_get),
                                   KEL_METHOD(jinout_comment_set)));
    struct AttrAttr {
        const char *attr, *name, *type, *value;
    };
    static const AttrAttr attrattrs[] = {
        {"comment", "style", "symbol", "text_onesymbol"}, {"comment", "label", "symbol", "Comment"},
        {"comment", "category", "symbol", "Behavior"},    {"comment", "selfsave", "long", "1"},
        {"comment", "basic", "long", "1"},                {"comment", "introduced", "symbol", "7.0.0"},
        {"tricolor", "paint", "long", "1"},               {"tricolor", "style", "symbol", "rgba"},
        {"tricolor", "label", "symbol", "Triangle Color"}, {"tricolor", "save", "long", "1"},
        {"tricolor", "preview", "symbol", "triangle_fill_270"}, {"tricolor", "introduced", "symbol", "7.0.0"},
    };
    class_addattr(c, attr_offset_array_new("tricolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           (long)offsetof(t_jinout, tricolor)));
    // Symbols whole (a label has spaces), numbers parsed.
    for (const AttrAttr& a : attrattrs) {
        if (std::strcmp(a.type, "symbol") == 0) class_attr_addattr_format(c, a.attr, a.name, gensym(a.type), 0, "s", gensym(a.value));
        else class_attr_addattr_parse(c, a.attr, a.name, gensym(a.type), 0, a.value);
    }
    class_attr_stylemap(c, "tricolor", "color");
    class_attr_setstyle(c, "tricolor");
    if (forwarding_inlet) {
        class_addmethod(c, KEL_METHOD(out_bang), "bang", 0);
        class_addmethod(c, KEL_METHOD(out_int), "int", A_LONG, 0);
        class_addmethod(c, KEL_METHOD(out_float), "float", A_FLOAT, 0);
        class_addmethod(c, KEL_METHOD(out_list), "list", A_GIMME, 0);
        class_addmethod(c, KEL_METHOD(out_anything), "anything", A_GIMME, 0);
    }
    if (!forwarding_inlet) mark_class_noinlet(c);
    // Known before it can be found: a box made on another thread at once reads it.
    slot.store(c);
    class_register(names().boxns, c);
    return c;
}

void port_initclass() {
    if (s_port_class.load()) return;
    t_class* c = class_new("jpatcher_port", KEL_METHOD(port_new), nullptr, (long)sizeof(t_jport), nullptr, A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(port_bang), "bang", 0);
    class_addmethod(c, KEL_METHOD(port_int), "int", A_LONG, 0);
    class_addmethod(c, KEL_METHOD(port_float), "float", A_FLOAT, 0);
    class_addmethod(c, KEL_METHOD(port_list), "list", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(port_anything), "anything", A_GIMME, 0);
    class_addmethod(c, KEL_METHOD(port_portowner), "portowner", A_CANT, 0);
    s_port_class.store(c);
    class_register(names().nobox, c);
}

} // namespace

namespace kelpatch {

// The cached index refreshed for painting; the other port boxes are painted again when it
// changed, so that they show their new numbers too.
long jinout_paintindex(t_jbox* b) {
    t_jinout* x = (t_jinout*)b;
    long now = current_index(x);
    if (now != x->index) {
        x->index = now;
        jbox_redrawpeers(b);
    }
    return now;
}

// The port boxes and their ports, made together: one maker, run once from any thread.
void jinout_initclass() {
    port_initclass();
    if (!s_inlet_class.load()) make_class("inlet", KEL_METHOD(jinlet_new), false, s_inlet_class);
    if (!s_outlet_class.load()) make_class("outlet", KEL_METHOD(joutlet_new), true, s_outlet_class);
}

} // namespace kelpatch
