// "active", "gate", "grab", "key" and "keyup".
#include <cstdio>
#include <vector>

#include "kernel/kel.h"
#include "kernel/kel_inout.h"
#include "kernel/kel_through.h"
#include "objects/kel_objects.h"
#include "objects/kel_routing.h"
#include "objects/objects_impl.h"
#include "sched/kel_sched.h"

namespace {

// ---- active: the view calls "int" with 1 or 0 when its window (de)activates ----
struct t_active {
    // The object header comes first, so a pointer to the struct also serves as the t_object
    // pointer the kernel works with. The other structs here keep the same layout.
    t_object ob;
    void* outlet;
};
t_class* s_active_class = nullptr;

// Folds the number to a strict 0 or 1 before sending: 5 goes out as 1.
void active_int(t_active* x, t_atom_long n) { outlet_int(x->outlet, n != 0); }
void active_assist(t_active*, void*, long, long, char* s) { snprintf(s, 256, " 1 When Window Active, O When Window Inactive"); }
void* active_new() {
    auto* x = static_cast<t_active*>(object_alloc(s_active_class));
    if (x) x->outlet = intout(x);
    return x;
}

// ---- gate: the right inlet points straight at the open outlet ----
struct t_gate {
    t_object ob;
    void** outlets;   // left to right
    // The data inlet. gate_int changes where it points; no method of this class sees the messages
    // that pass through it.
    void* inlet;
    long count;
    // 0 when closed, otherwise the outlet number counted from 1, so the matching array slot is
    // open - 1.
    long open;
};
t_class* s_gate_class = nullptr;

// Limits the number while it is still a t_atom_long, then narrows it. With three outlets, 0 closes
// the gate, -2 opens outlet 1 and 7 opens outlet 3. Pointing the inlet at null is what closes it.
void gate_int(t_gate* x, t_atom_long n) {
    long k = n == 0 ? 0 : n < 0 ? 1 : n > x->count ? x->count : (long)n;
    x->open = k;
    inlet_to(x->inlet, k ? x->outlets[k - 1] : nullptr);
}
// Reports the open number through the leftmost outlet, whichever outlet is open; a closed gate
// sends 0.
void gate_bang(t_gate* x) { outlet_int(x->outlets[0], x->open); }
void gate_hello(t_gate* x) { object_post(&x->ob, "hello"); }
void gate_assist(t_gate* x, void*, long io, long index, char* s) {
    // index counts from 0 while open counts from 1, hence the + 1 in both places.
    if (io == 2) snprintf(s, 256, "Gate Output %d (Currently %s)", (int)index + 1, index + 1 == x->open ? "Open" : "Closed");
    else snprintf(s, 256, index == 0 ? " 0 Closes gate, Non-zero Opens Gate Outlet" : " Incoming Gated Messages");
}
// Flags the left inlet, whose number moves the gate without causing output. The data inlet gets 0
// because its messages pass straight through.
void gate_inletinfo(t_gate*, void*, long index, char* t) { *t = index == 0 ? 1 : 0; }
void gate_free(t_gate* x) { sysmem_freeptr(x->outlets); }
void* gate_new(t_atom_long count, t_atom_long open) {
    auto* x = static_cast<t_gate*>(object_alloc(s_gate_class));
    if (!x) return nullptr;
    x->count = count < 2 ? 1 : count > 100 ? 100 : (long)count;
    x->outlets = static_cast<void**>(sysmem_newptrclear((long)sizeof(void*) * x->count));
    // New outlets are added on the left, so they are made from the highest number down. This
    // leaves outlets[0] as the leftmost.
    for (long k = x->count; k >= 1; --k) x->outlets[k - 1] = outlet_new(x, nullptr);
    x->inlet = inlet4(x, nullptr, nullptr, nullptr);
    x->open = 0;
    // Runs last because gate_int uses both the inlet and the outlet array. A negative argument
    // starts the gate closed, whereas a negative int message opens outlet 1.
    gate_int(x, open < 0 ? 0 : open > x->count ? x->count : open);
    return x;
}

// ---- grab: deliver a message with the receiver's outlets substituted ----
struct t_grab {
    t_object ob;
    t_symbol* name;    // null in outlet mode
    void* extra;       // rightmost outlet in outlet mode
    long count;        // result outlets
    void** results;    // left to right
    t_scheduler* sched;   // the receives of this scheduler get name-mode messages
};
t_class* s_grab_class = nullptr;

// The grab's result outlets, left to right and null-ended, stand in for the receiver's.
std::vector<void*> substitutes(t_grab* x) {
    std::vector<void*> v(x->results, x->results + x->count);
    v.push_back(nullptr);
    return v;
}

// The common end of the bang, int, float, list and other messages. Without a name the message
// leaves by the extra outlet; with one it goes to the object bound to that name. In both cases the
// receiver's output comes back through the result outlets.
void grab_send(t_grab* x, t_symbol* s, long ac, t_atom* av) {
    std::vector<void*> subst = substitutes(x);
    if (!x->name) {
        outlet_substmess(x->extra, subst.data(), s, ac, av);
        return;
    }
    // The binding is read again for each message, so the receiver may appear, change or go away
    // after this object is made. With nothing valid bound, the message is dropped silently.
    void* thing = x->name->s_thing;
    if (!thing || !object_valid(thing)) return;
    // A "through" object is not the final receiver: the peer belonging to this object's scheduler
    // is looked up and takes the message.
    if (object_classname(thing) == gensym("through")) {
        t_through* peer = through_findpeer(static_cast<t_through*>(thing), x->sched);
        // The receives of the name hold their outlets in the peer's list, not on its outlet.
        through_substmess(peer, subst.data(), s, ac, av);
        return;
    }
    substmess(thing, subst.data(), s, ac, av);
}

// These three adapters are instantiated with grab_send, so bang, int and float share its lookup
// and substitution.
constexpr auto grab_bang = kelobj::bang_as_message<t_grab, grab_send>;
constexpr auto grab_int = kelobj::int_as_message<t_grab, grab_send>;
constexpr auto grab_float = kelobj::float_as_message<t_grab, grab_send>;
void grab_anything(t_grab* x, t_symbol* s, long ac, t_atom* av) { grab_send(x, s, ac, av); }
// Takes effect in an object created with a name. One created without a name has the extra outlet
// and returns before name is touched, so its mode stays as it was made.
void grab_set(t_grab* x, t_symbol* s) {
    // In outlet mode only the stored name changes; messages still use the extra outlet.
    if (x->extra) return;
    // A null or empty symbol keeps the old name. In this mode extra is null, so name must not
    // become null, or grab_send would turn to an outlet that does not exist.
    x->name = s && s->s_name[0] ? s : x->name;
}
void grab_assist(t_grab* x, void*, long io, long index, char* s) {
    if (io == 1) snprintf(s, 256, "Message to Send to Object");
    else if (index < x->count) snprintf(s, 256, "Result of Remote Message");
    else snprintf(s, 256, "Connect to Object That Will Receive Message");
}
void grab_free(t_grab* x) { sysmem_freeptr(x->results); }
void* grab_new(t_atom_long count, t_symbol* name) {
    auto* x = static_cast<t_grab*>(object_alloc(s_grab_class));
    if (!x) return nullptr;
    x->count = count < 1 ? 1 : count > 100 ? 100 : (long)count;
    x->name = name && name->s_name[0] ? name : nullptr;
    // Made before the result outlets, which puts it to their right. Exactly one of name and extra
    // is set from here on, and that decides the mode.
    x->extra = x->name ? nullptr : outlet_new(x, nullptr);
    x->results = static_cast<void**>(sysmem_newptrclear((long)sizeof(void*) * x->count));
    for (long k = x->count; k >= 1; --k) x->results[k - 1] = outlet_new(x, nullptr);
    x->sched = scheduler_fromobject(&x->ob);
    return x;
}

// ---- key and keyup: four shared outlets fan out to every instance ----
struct t_key {
    t_object ob;
    void* outs[4];
};
// The state of one class, kept once and used by its instances. shared[i] is the sending side and
// each instance's outs[i] is a destination of it.
struct KeyKind {
    t_class* cls = nullptr;
    t_object* holder = nullptr;   // owns the shared outlets
    void* shared[4] = {};
};
// Slot 0 is "key" and slot 1 is "keyup"; the up argument of the functions below is this index.
KeyKind s_keys[2];
t_class* s_holder_class = nullptr;

void* key_make(long up) {
    KeyKind& k = s_keys[up];
    // The holder and its outlets are made with the first object of the kind. key_free_common
    // leaves them in place, so they outlast the instances and serve later ones.
    if (!k.holder) {
        if (!s_holder_class) {
            // One plain class with no methods is enough for the holders of both kinds. It goes
            // into the "nobox" name space, apart from the patcher objects.
            s_holder_class = class_new("keyoutlets", nullptr, nullptr, (long)sizeof(t_object), nullptr, 0);
            class_register(gensym("nobox"), s_holder_class);
        }
        k.holder = static_cast<t_object*>(object_alloc(s_holder_class));
        for (int i = 3; i >= 0; --i) k.shared[i] = outlet_new(k.holder, "int");
    }
    // The keyboard routines send through these: the canvas's key reports reach every key object.
    void** app = up ? kel_keyupoutlets() : kel_keyoutlets();
    for (int i = 0; i < 4; ++i) app[i] = k.shared[i];
    class_setnoinlet(k.cls);
    auto* x = static_cast<t_key*>(object_alloc(k.cls));
    if (!x) return nullptr;
    for (int i = 3; i >= 0; --i) x->outs[i] = intout(x);
    // Links outlet to outlet: what is sent through shared[i] comes out of outlet i of the
    // connected objects.
    for (int i = 0; i < 4; ++i) outlet_add(k.shared[i], x->outs[i]);
    return x;
}
void* key_new() { return key_make(0); }
void* keyup_new() { return key_make(1); }

void key_free_common(t_key* x, long up) {
    // Each own outlet was added as a destination: remove the outlet, not the object.
    for (int i = 0; i < 4; ++i) outlet_rm(s_keys[up].shared[i], x->outs[i]);
}
void key_free(t_key* x) { key_free_common(x, 0); }
void keyup_free(t_key* x) { key_free_common(x, 1); }

void key_assist_common(long index, char* s, const char* verb) {
    static const char* const texts[] = {"ASCII Code of Key %s", "Platform-Specific Keyboard Code of Key %s",
                                        "Modifier Keys of Key %s", "Platform-Independent Keyboard Code of Key %s"};
    // An index outside 0 to 3 falls back to the first text, so the array is not read past its end.
    snprintf(s, 256, texts[index >= 0 && index < 4 ? index : 0], verb);
}
void key_assist(t_key*, void*, long, long index, char* s) { key_assist_common(index, s, "Pressed"); }
void keyup_assist(t_key*, void*, long, long index, char* s) { key_assist_common(index, s, "Released"); }

void key_setup(long up) {
    // A repeated call keeps the class already made. key_make allocates from this cls, so the
    // set-up has to come before the first object.
    if (s_keys[up].cls) return;
    t_class* c = class_new(up ? "keyup" : "key", up ? (method)keyup_new : (method)key_new,
                           up ? (method)keyup_free : (method)key_free, (long)sizeof(t_key), nullptr, 0);
    class_addmethod(c, up ? (method)keyup_assist : (method)key_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)method_true, "(keyboard)", A_CANT, 0);
    object_addattr_parse(class_getmethod_object(c, gensym("(keyboard)")), "documentable", gensym("long"), 0, "1");
    class_setnoinlet(c);
    class_register(gensym("box"), c);
    s_keys[up].cls = c;
}

} // namespace

void active_initclass(void) {
    if (s_active_class) return;
    t_class* c = class_new("active", (method)active_new, nullptr, (long)sizeof(t_active), nullptr, 0);
    class_addmethod(c, (method)active_int, "int", A_LONG, 0);
    class_addmethod(c, (method)active_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_active_class = c;
}

void gate_initclass(void) {
    if (s_gate_class) return;
    // Missing arguments arrive as 0, so a bare "gate" has one outlet and starts closed.
    t_class* c = class_new("gate", (method)gate_new, (method)gate_free, (long)sizeof(t_gate), nullptr, A_DEFLONG,
                           A_DEFLONG, 0);
    class_addmethod(c, (method)gate_int, "int", A_LONG, 0);
    class_addmethod(c, (method)stdfloat, "float", A_FLOAT, 0);
    class_addmethod(c, (method)gate_bang, "bang", 0);
    class_addmethod(c, (method)gate_hello, "hello", 0);
    class_addmethod(c, (method)gate_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)gate_inletinfo, "inletinfo", A_CANT, 0);
    class_register(gensym("box"), c);
    s_gate_class = c;
}

void grab_initclass(void) {
    if (s_grab_class) return;
    // Without arguments count is 0 and the symbol is empty, giving one result outlet plus the
    // extra one. "grab 2 foo" makes two result outlets and sends to foo.
    t_class* c = class_new("grab", (method)grab_new, (method)grab_free, (long)sizeof(t_grab), nullptr, A_DEFLONG,
                           A_DEFSYM, 0);
    class_addmethod(c, (method)grab_bang, "bang", 0);
    class_addmethod(c, (method)grab_int, "int", A_LONG, 0);
    class_addmethod(c, (method)grab_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)grab_anything, "list", A_GIMME, 0);
    class_addmethod(c, (method)grab_anything, "anything", A_GIMME, 0);
    class_addmethod(c, (method)grab_set, "set", A_SYM, 0);
    class_addmethod(c, (method)grab_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_grab_class = c;
}

void key_initclass(void) { key_setup(0); }
void keyup_initclass(void) { key_setup(1); }

// The caller's array needs room for four pointers. Before the first object of the kind exists they
// are filled with null and the result is 0. A non-zero up selects "keyup".
long key_getoutlets(long up, void** outlets) {
    const KeyKind& k = s_keys[up ? 1 : 0];
    for (int i = 0; i < 4; ++i) outlets[i] = k.shared[i];
    return k.holder ? 1 : 0;
}
