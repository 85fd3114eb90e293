// send, receive and value: messages and a shared value by name, through the kernel's
// named distribution object bound to the name symbol.
#include <cstdio>

#include "objects/kel_objects.h"
#include "objects/objects_impl.h"
#include "objects/objects_sched.h"
#include "kernel/kernel_impl.h"

using namespace kelobj;

namespace {

#define S(text) KSYM(text)

// ---- send ----
struct t_send {
    t_object ob;
    // through_new supplies it in send_new and send_free gives it up with through_detach.
    t_through* thru;
    void* sched;
    // Passed along with each message; null when the patcher has no "##plugdevice##" entry.
    t_object* device;
};
t_class* s_send = nullptr;

// The patcher is the object's own "#P" entry or, while the patcher makes the object, the
// one bound to "#P".
t_object* patcher_device(t_object* x) {
    t_object* patcher = nullptr;
    // object_obex_lookup returns 0 on success, so a nonzero result or a null entry leads to the
    // symbol.
    if (object_obex_lookup(x, S("#P"), &patcher) || !patcher) {
        void* p = S("#P")->s_thing;
        patcher = p && object_valid(p) ? static_cast<t_object*>(p) : nullptr;
    }
    if (!patcher) return nullptr;
    t_object* dev = nullptr;
    if (object_obex_lookup(patcher, S("##plugdevice##"), &dev)) return nullptr;
    return dev;
}

void* send_new(t_symbol* name) {
    auto* x = static_cast<t_send*>(object_alloc(s_send));
    if (!x) return nullptr;
    x->device = patcher_device(&x->ob);
    x->sched = sched_of(&x->ob);
    x->thru = through_new(name);
    // This fails when the name belongs to another kind of object. object_free then runs send_free
    // with a null thru, which is why that function tests it.
    if (!x->thru) {
        object_free(x);
        return nullptr;
    }
    return x;
}
void send_free(t_send* x) {
    // A send was not added as a receiver, so there is nothing to remove before it lets go of the
    // name.
    if (x->thru) through_detach(x->thru);
}
void send_bang(t_send* x) { through_scheduler_bang(x->thru, x->sched, x->device, 0); }
void send_int(t_send* x, t_atom_long n) { through_scheduler_int(x->thru, x->sched, x->device, 0, n); }
void send_float(t_send* x, double f) { through_scheduler_float(x->thru, x->sched, x->device, 0, f); }
void send_list(t_send* x, t_symbol* s, long ac, t_atom* av) {
    through_scheduler_list(x->thru, x->sched, x->device, 0, s, ac, av);
}
void send_anything(t_send* x, t_symbol* s, long ac, t_atom* av) {
    through_scheduler_anything(x->thru, x->sched, x->device, 0, s, ac, av);
}

// Receivers' preset entries are gathered in a buffer of our own, then copied into the
// collection's buffer with this send as their object.
void send_preset(t_send* x) {
    t_symbol* ps = S("_preset");
    void* prev = ps->s_thing;
    t_binbuf* mine = binbuf_new();
    if (!mine) return;
    // Receivers write to whatever "_preset" is bound to, so binding our buffer diverts their
    // entries. The former binding is put back straight after the call, before anything else can
    // write to the wrong buffer.
    ps->s_thing = mine;
    through_scheduler_anything(x->thru, x->sched, x->device, 1, S("preset"), 0, nullptr);
    ps->s_thing = prev;
    // The outer collection may be absent; then the gathered entries are discarded with the buffer.
    if (prev && object_valid(prev)) {
        t_atom entry[256];
        long n = 0;
        long pos = 0;
        t_atom a;
        auto flush = [&]() {
            if (n > 0) {
                // The first two atoms of an entry name its object and class and are replaced with
                // this send, so that a recall comes back through it. An entry of one atom has no
                // room for both and is copied unchanged.
                if (n >= 2) {
                    atom_setobj(entry, x);
                    atom_setsym(entry + 1, S("send"));
                }
                binbuf_insert(static_cast<t_binbuf*>(prev), nullptr, (short)n, entry);
            }
            n = 0;
        };
        while (binbuf_getatom(mine, &pos, nullptr, &a) == 0) {
            // A semicolon ends one entry. Entries longer than 256 atoms lose the rest, which keeps
            // the fixed array within bounds.
            if (a.a_type == A_SEMI) flush();
            else if (n < 256) entry[n++] = a;
        }
        // The last entry may have no semicolon after it; after a final semicolon n is 0 and this
        // does nothing.
        flush();
    }
    object_free(mine);
}
void send_dblclick(t_send*) {}
void send_assist(t_send* x, void*, long, long, char* s) {
    std::snprintf(s, 512, "Message to Send to receive %s", x->thru ? x->thru->t_name->s_name : "");
}
long send_checkin(t_send*) { return 0; }

// One context-menu item; the caller owns the array.
void enumerate_one(const char* fmt, t_symbol* name, long* count, t_symbol*** items) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, name ? name->s_name : "");
    *count = 1;
    *items = static_cast<t_symbol**>(sysmem_newptr((long)sizeof(t_symbol*)));
    (*items)[0] = gensym(buf);
}
void send_objectspecific_enumerate(t_send* x, long* count, t_symbol*** items) {
    enumerate_one("Create receive %s", x->thru ? x->thru->t_name : nullptr, count, items);
}
// Places a box of the partner class 25 pixels right of and below this object's box.
void place_partner(t_object* x, const char* fmt, t_symbol* name) {
    t_object* patcher = nullptr;
    t_object* box = nullptr;
    // Without a patcher there is nowhere to put a box, and the call has no effect.
    if (object_obex_lookup(x, S("#P"), &patcher) || !patcher) return;
    object_obex_lookup(x, S("#B"), &box);
    t_object* view = static_cast<t_object*>(object_method(patcher, S("getfirstview")));
    if (!view || !object_valid(view)) return;
    char text[512];
    std::snprintf(text, sizeof text, fmt, name ? name->s_name : "");
    t_rect r = {0, 0, 0, 0};
    // Without a box of its own the rectangle stays at zero, and the partner lands at 25, 25. A box
    // at 100, 40 gives 125, 65.
    if (box) object_method(box, S("get_rect_for_view"), view, &r);
    t_atom av[3];
    atom_setsym(av, S("newobj"));
    atom_setsym(av + 1, S("@text"));
    atom_setsym(av + 2, gensym(text));
    t_pt pt = {r.x + 25, r.y + 25};
    // insertobj takes a point struct by value, which the untyped object_method call cannot pass,
    // so the method is fetched and called through its exact type. It is called on the object
    // returned for it, which may differ from the view.
    method m = object_method_direct_getmethod(view, S("insertobj"));
    t_object* target = object_method_direct_getobject(view, S("insertobj"));
    if (m && target) reinterpret_cast<void* (*)(t_object*, long, t_atom*, t_pt)>(m)(target, 3, av, pt);
}
void send_objectspecific_itemchosen(t_send* x, long) { place_partner(&x->ob, "receive %s", x->thru ? x->thru->t_name : nullptr); }

// ---- receive ----
struct t_receive {
    t_object ob;
    void* out;
    // Null while the object has no name; the assist and menu functions test for that.
    t_through* thru;
    void* sched;
    char unnamed;
};
t_class* s_receive = nullptr;

void* receive_new(t_symbol* name) {
    // The name argument is optional, and a missing one arrives as the empty symbol.
    bool named = name && name->s_name[0];
    auto* x = static_cast<t_receive*>(object_alloc(s_receive));
    if (!x) return nullptr;
    if (named) {
        x->thru = through_new(name);
        if (!x->thru) {
            object_free(x);
            return nullptr;
        }
        // The flag belongs to the class and not to the object, so each construction sets it anew
        // for the box about to be made. The other branch clears it for the same reason.
        class_setnoinlet(s_receive);
        x->out = outlet_new(x, nullptr);
        x->sched = sched_of(&x->ob);
        // The outlet itself is registered, so what a send delivers goes straight out without a
        // message method in this class.
        through_add(x->thru, x->sched, x->out);
    } else {
        // The box made for this object gets one inlet, for "set".
        s_receive->c_noinlet = false;
        x->unnamed = 1;
        x->out = outlet_new(x, nullptr);
    }
    return x;
}
void receive_free(t_receive* x) {
    if (!x->thru) return;
    // The same scheduler and outlet as in through_add identify the entry to remove. Removal comes
    // before the detach, after which the fan-out may be gone.
    through_rm(x->thru, x->sched, x->out);
    through_detach(x->thru);
    // Cleared because receive_doset also calls this function on an object that lives on, and its
    // destruction must not let go of the name a second time.
    x->thru = nullptr;
}
void receive_doset(t_receive* x, t_symbol*, short ac, t_atom* av) {
    t_symbol* name = ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S("");
    // Symbols are unique per text, so comparing pointers compares names. Setting the present name
    // again leaves the connection alone.
    if (x->thru && x->thru->t_name == name) return;
    // An empty name disconnects the object and keeps it usable for a later "set".
    if (!name->s_name[0]) {
        receive_free(x);
        return;
    }
    t_through* t = through_new(name);
    if (!t) return;   // the name holds another kind of object: keep the old one
    receive_free(x);
    x->thru = t;
    through_add(t, x->sched, x->out);
}
void receive_set(t_receive* x, t_symbol* s, long ac, t_atom* av) {
    t_atom a;
    // Anything but a leading symbol becomes the empty one, so "set" alone or "set 5" disconnects.
    // The change itself is left to receive_doset, which runs deferred.
    atom_setsym(&a, ac > 0 && av[0].a_type == A_SYM ? av[0].a_w.w_sym : S(""));
    run_deferred(x, (method)receive_doset, s, 1, &a);
}
void receive_dblclick(t_receive*) {}
void receive_assist(t_receive* x, void*, long m, long, char* s) {
    if (m == 1)
        std::snprintf(s, 512, "set Changes Receive Source (currently %s)", x->thru ? x->thru->t_name->s_name : "not assigned");
    else std::snprintf(s, 512, "Message Received from send %s", x->thru ? x->thru->t_name->s_name : "");
}
void receive_objectspecific_enumerate(t_receive* x, long* count, t_symbol*** items) {
    enumerate_one("Create send %s", x->thru ? x->thru->t_name : nullptr, count, items);
}
void receive_objectspecific_itemchosen(t_receive* x, long) { place_partner(&x->ob, "send %s", x->thru ? x->thru->t_name : nullptr); }

// ---- value ----
struct t_value {
    t_object ob;
    void* out;
    // The value lives in this named object as t_av and t_count, so all value objects with the same
    // name read and write one copy.
    t_through* thru;
};
t_class* s_value = nullptr;

void value_store(t_value* x, long ac, const t_atom* av) {
    t_through* t = x->thru;
    // The storage is resized only when the number of atoms changes. The loop is bounded by t_count
    // as well, so it stays within the storage if the resize did not give the wanted size. Storing
    // produces no output.
    if (t->t_count != ac) through_newdata(t, ac);
    for (long i = 0; i < ac && i < t->t_count; ++i) t->t_av[i] = av[i];
}
void* value_new(t_symbol*, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) {
        // The object does not exist yet, so the error is reported for the box being made.
        object_error(box_being_made(), "value: new: missing or bad arguments");
        return nullptr;
    }
    auto* x = static_cast<t_value*>(object_alloc(s_value));
    if (!x) return nullptr;
    x->thru = through_new(av[0].a_w.w_sym);
    if (!x->thru) {
        object_free(x);
        return nullptr;
    }
    x->out = outlet_new(x, nullptr);
    // Further arguments replace the value for every object with this name: "value foo 3 4" stores
    // 3 4. Without them the value already there is kept.
    if (ac > 1) value_store(x, ac - 1, av + 1);
    return x;
}
void value_free(t_value* x) {
    if (x->thru) through_detach(x->thru);
}
void value_bang(t_value* x) {
    long n = x->thru->t_count;
    // Nothing has been stored yet, or an empty list was, and a bang then gives no output.
    if (n <= 0) return;
    // A copy: what the output reaches may store a new value.
    t_atom stack[16] = {};
    // Up to 16 atoms fit in the stack array; more take allocated memory, which atom_dynamic_end
    // releases.
    t_atom* av = atom_dynamic_start(stack, 16, n);
    for (long i = 0; i < n; ++i) av[i] = x->thru->t_av[i];
    // A single atom goes out in its own type; a lone symbol becomes a message without arguments.
    if (n == 1) {
        if (av[0].a_type == A_LONG) outlet_int(x->out, av[0].a_w.w_long);
        else if (av[0].a_type == A_FLOAT) outlet_float(x->out, av[0].a_w.w_float);
        else if (av[0].a_type == A_SYM) outlet_anything(x->out, av[0].a_w.w_sym, 0, nullptr);
    } else if (av[0].a_type == A_SYM) {
        // A leading symbol is the message name and the rest are its arguments, so stored atoms
        // "foo 1 2" go out as foo with 1 2.
        outlet_anything(x->out, av[0].a_w.w_sym, (short)(n - 1), av + 1);
    } else {
        outlet_list(x->out, S("list"), (short)n, av);
    }
    atom_dynamic_end(stack, av);
}
void value_int(t_value* x, t_atom_long n) {
    t_atom a;
    atom_setlong(&a, n);
    value_store(x, 1, &a);
}
void value_float(t_value* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    value_store(x, 1, &a);
}
void value_symbol(t_value* x, t_symbol* s) {
    t_atom a[2];
    // Stored with the word "symbol" in front, so that a bang sends it again as a symbol message
    // and not as a message named after the text.
    atom_setsym(a, S("symbol"));
    atom_setsym(a + 1, s);
    value_store(x, 2, a);
}
void value_list(t_value* x, t_symbol*, long ac, t_atom* av) { value_store(x, ac, av); }
void value_anything(t_value* x, t_symbol* s, long ac, t_atom* av) {
    t_atom stack[16] = {};
    // One atom more than the arguments, because the message name is stored in front of them: "foo
    // 1 2" takes three.
    t_atom* a = atom_dynamic_start(stack, 16, ac + 1);
    atom_setsym(a, s);
    for (long i = 0; i < ac; ++i) a[i + 1] = av[i];
    value_store(x, ac + 1, a);
    atom_dynamic_end(stack, a);
}
void value_dblclick(t_value*) {}
void value_assist(t_value* x, void*, long m, long, char* s) {
    if (m == 1) std::snprintf(s, 512, "int or float Sets Value, bang Causes Output");
    else std::snprintf(s, 512, "Value Shared by All value %s Objects", x->thru ? x->thru->t_name->s_name : "");
}

} // namespace

void send_initclass(void) {
    // A_SYM makes the name a required argument, unlike A_DEFSYM for receive.
    t_class* c = class_new("send", (method)send_new, (method)send_free, sizeof(t_send), nullptr, A_SYM, 0);
    class_addmethod(c, (method)send_bang, "bang", 0);
    class_addmethod(c, (method)send_int, "int", A_LONG, 0);
    class_addmethod(c, (method)send_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)send_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)send_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)send_preset, "preset", 0);
    class_addmethod(c, (method)send_dblclick, "dblclick", A_CANT, 0);
    // The attribute is attached to the dblclick method's own object, so that method has to be
    // added first.
    object_addattr_format(class_getmethod_object(c, gensym("dblclick")), "label", gensym("symbol"), 0, "s", gensym("Show Others"));
    class_addmethod(c, (method)send_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)send_checkin, "checkin", A_CANT, 0);
    class_addmethod(c, (method)send_objectspecific_enumerate, "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, (method)send_objectspecific_itemchosen, "objectspecific_itemchosen", A_CANT, 0);
    class_register(gensym("box"), c);
    class_alias(c, gensym("s"));
    s_send = c;
}

void receive_initclass(void) {
    t_class* c = class_new("receive", (method)receive_new, (method)receive_free, sizeof(t_receive), nullptr, A_DEFSYM, 0);
    class_addmethod(c, (method)receive_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)receive_set, "set", A_GIMME, 0);
    class_addmethod(c, (method)receive_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)receive_objectspecific_enumerate, "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, (method)receive_objectspecific_itemchosen, "objectspecific_itemchosen", A_CANT, 0);
    class_register(gensym("box"), c);
    class_alias(c, gensym("r"));
    s_receive = c;
}

void value_initclass(void) {
    // A_GIMME hands all arguments to value_new, which checks the name itself and takes the rest as
    // the starting value.
    t_class* c = class_new("value", (method)value_new, (method)value_free, sizeof(t_value), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)value_bang, "bang", 0);
    class_addmethod(c, (method)value_int, "int", A_LONG, 0);
    class_addmethod(c, (method)value_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)value_symbol, "symbol", A_SYM, 0);
    class_addmethod(c, (method)value_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)value_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)value_dblclick, "dblclick", A_CANT, 0);
    class_addmethod(c, (method)value_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    class_alias(c, gensym("v"));
    s_value = c;
}
