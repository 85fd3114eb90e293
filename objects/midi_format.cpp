// Formatting and parsing of MIDI bytes without a port: "midiformat" builds channel
// messages, "midiparse" splits a byte stream into values, "stripnote" passes note-ons.
#include "objects/objects_impl.h"
#include "objects/kel_objects.h"
#include "kernel/kel_legacy.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

using namespace kelobj;

namespace {

// Converts between MIDI bytes and separate values for three box classes. midiformat keeps one
// status byte per message kind with the channel already added, and each inlet's handler ends in
// send2 or send3, which mask the data to 7 bits. midiparse is a state machine fed one byte at a
// time, holding the current status and a first data byte until the message is complete. stripnote
// stores a velocity and lets a pitch through when it is not zero. The "hires" attribute selects
// the pitch bend range of the first two classes.
t_symbol* S(const char* t) { return gensym(t); }

const char* bend_text(t_atom_long hires) {
    return hires == 1 ? "Pitch Bend (-1 to 1)" : hires == 2 ? "Pitch Bend (-8192 to 8191)" : "Pitch Bend (0-127)";
}

// The value is stored straight into the object at the given offset, so the type name has to match
// the field: "char" in t_midiformat, "long" in t_midiparse.
void hires_attr(t_class* c, const char* type, long offset) {
    class_addattr(c, attr_offset_new("hires", S(type), 0, nullptr, nullptr, offset));
    class_attr_addattr_parse(c, "hires", "basic", S("long"), 0, "1");
    class_attr_addattr_parse(c, "hires", "category", S("symbol"), 0, "Behavior");
    class_attr_addattr_parse(c, "hires", "style", S("symbol"), 0, "enumindex");
    class_attr_addattr_parse(c, "hires", "enumvals", S("atom"), 0,
                             "\"Off (0-127)\" \"Float (-1 to 1)\" \"14-bit Fixed (-8192 to 8191)\"");
    class_attr_addattr_parse(c, "hires", "label", S("symbol"), 0, "\"High-resolution Pitch Bend\"");
    class_attr_addattr_parse(c, "hires", "introduced", S("symbol"), 0, "7.2.0");
    class_attr_addattr_parse(c, "hires", "default", S("symbol"), 0, "0");
}

// ---------------------------------------------------------------- midiformat

enum { NOTEOFF, POLY, NOTEON, CTL, PGM, TOUCH, BEND, NSTATUS };
// Status bytes for channel 1, in the order of the enum above; the two must stay in step.
const t_atom_long kBase[NSTATUS] = {0x80, 0xA0, 0x90, 0xB0, 0xC0, 0xD0, 0xE0};

struct t_midiformat {
    t_object ob;
    void* left;
    void* event;
    t_atom_long status[NSTATUS];
    char hires;
    void* proxy;
    long inletnum;
};
t_class* s_midiformat = nullptr;

// Only the low four bits count, so channels wrap at 16: channel 3 passes 2 and makes note-on 0x92,
// and channel 17 passes 16 and is channel 1 again.
void set_channel_bits(t_midiformat* x, t_atom_long bits) {
    for (int i = 0; i < NSTATUS; ++i) x->status[i] = kBase[i] + (bits & 15);
}

// The whole message goes out of the event outlet first, then its bytes one by one from the left
// outlet, status first. Data above 127 wraps: 128 is sent as 0.
void send3(t_midiformat* x, int which, t_atom_long d1, t_atom_long d2) {
    t_atom a[3];
    atom_setlong(a, x->status[which]);
    atom_setlong(a + 1, d1 & 0x7F);
    atom_setlong(a + 2, d2 & 0x7F);
    outlet_anything(x->event, S("midievent"), 3, a);
    outlet_int(x->left, x->status[which]);
    outlet_int(x->left, d1 & 0x7F);
    outlet_int(x->left, d2 & 0x7F);
}
void send2(t_midiformat* x, int which, t_atom_long d1) {
    t_atom a[2];
    atom_setlong(a, x->status[which]);
    atom_setlong(a + 1, d1 & 0x7F);
    outlet_anything(x->event, S("midievent"), 2, a);
    outlet_int(x->left, x->status[which]);
    outlet_int(x->left, d1 & 0x7F);
}

void mf_note(t_midiformat* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 2) return;
    t_atom_long pitch = atom_getlong(av), vel = atom_getlong(av + 1);
    // A third element is a release velocity and makes a true note-off: on channel 1, "60 0 64"
    // sends 128 60 64. Without it "60 0" sends 144 60 0, a note-on with velocity 0.
    if (ac == 3 && vel == 0 && atom_getlong(av + 2) > 0) send3(x, NOTEOFF, pitch, atom_getlong(av + 2));
    else send3(x, NOTEON, pitch, vel);
}
void mf_poly(t_midiformat* x, t_symbol*, long ac, t_atom* av) {
    if (ac >= 2) send3(x, POLY, atom_getlong(av), atom_getlong(av + 1));
}
void mf_ctl(t_midiformat* x, t_symbol*, long ac, t_atom* av) {
    if (ac >= 2) send3(x, CTL, atom_getlong(av), atom_getlong(av + 1));
}
void mf_pgm(t_midiformat* x, t_atom_long n) { send2(x, PGM, n); }
void mf_touch(t_midiformat* x, t_atom_long n) { send2(x, TOUCH, n); }
void mf_channel(t_midiformat* x, t_atom_long n) { set_channel_bits(x, wsub(n, 1)); }

void bend_float(t_midiformat* x, double f) {
    // NaN would pass through the clamp and has no integer value, so it becomes the centre
    // position.
    if (std::isnan(f)) f = 0;
    f = std::clamp(f, -1.0, 1.0);
    // The halves are scaled differently so that both ends and the centre are exact: -1 gives 0, 0
    // gives 8192 and 1 gives 16383. The low 7 bits are sent before the high 7, so 0.5 becomes
    // 12288 and goes out as 0 and 96.
    double scaled = f < 0 ? f * 8192 : f * 8191;
    t_atom_long e = (t_atom_long)(scaled + 8192 + 0.5);
    send3(x, BEND, e & 0x7F, (e >> 7) & 0x7F);
}
void bend_int(t_midiformat* x, t_atom_long v) {
    if (x->hires == 0) {
        v = std::clamp<t_atom_long>(v, 0, 127);
        // The value is the high byte. The low byte is 0 up to 65, which keeps 64 at the exact
        // centre, then rises with the value so that the top is nearly reached: 100 gives 72 and
        // 127 gives 126.
        send3(x, BEND, v <= 65 ? 0 : 2 * v - 128, v);
    } else if (x->hires == 1) {
        // An integer in float mode is clamped to -1 to 1, so 5 is a full bend up.
        bend_float(x, (double)v);
    } else if (x->hires == 2) {
        // Shifts the signed range to 0 to 16383 before it is split: -8192 gives 0 and 0 gives
        // 8192.
        t_atom_long e = std::clamp<t_atom_long>(wadd(v, 8192), 0, 16383);
        send3(x, BEND, e & 0x7F, (e >> 7) & 0x7F);
    }
}
void mf_int(t_midiformat* x, t_atom_long v) {
    // Only the pitch bend inlet, index 5, is served here. It is a proxy, so ints and floats both
    // reach it under their usual names; the other added inlets have messages of their own, and an
    // int in the left inlet does nothing.
    if (proxy_getinlet(&x->ob) == 5) bend_int(x, v);
}
void mf_float(t_midiformat* x, double f) {
    if (proxy_getinlet(&x->ob) != 5) return;
    if (x->hires == 1) bend_float(x, f);
    else bend_int(x, ftoi(f));
}
void mf_assist(t_midiformat* x, void*, long m, long a, char* s) {
    static const char* const in[] = {" Note-on or Note-off (list: Pitch, Velocity)", " Poly Key Pressure (list: Key, Value)",
                                     " Control Change (list: Controller Number, Value)", " Program Change", " After Touch",
                                     nullptr, " Set MIDI Channel"};
    if (m == 1) {
        if (a == 5) set_assist(s, bend_text(x->hires));
        else if (a >= 0 && a < 7) set_assist(s, in[a]);
    } else {
        set_assist(s, a == 0 ? " MIDI Message Output" : "midievent Message Output");
    }
}
void mf_inletinfo(t_midiformat*, void*, long index, char* t) {
    // Only the channel inlet is marked cold: it stores a value and sends nothing.
    if (t) *t = index == 6 ? 1 : 0;
}
void* mf_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_midiformat*>(object_alloc(s_midiformat));
    if (!x) return nullptr;
    long n = attr_args_offset((short)ac, av);
    t_atom_long c = n > 0 && av[0].a_type == A_LONG ? av[0].a_w.w_long : 0;
    // No argument and 0 both mean channel 1; otherwise the channel typed is one more than the bits
    // stored.
    set_channel_bits(x, c == 0 ? 0 : wsub(c, 1));
    // Inlets from right to left, each new one leftmost.
    inlet4(x, x, "int", "in7");
    x->proxy = proxy_new(x, 5, &x->inletnum);
    inlet4(x, x, "int", "in5");
    inlet4(x, x, "int", "in4");
    inlet4(x, x, "list", "in3");
    inlet4(x, x, "list", "in2");
    // Outlets are also made from right to left, so the byte outlet, made last, is the leftmost.
    x->event = outlet_new(x, nullptr);
    x->left = intout(x);
    attr_args_process(x, (short)ac, av);
    return x;
}
void mf_free(t_midiformat* x) {
    if (x->proxy) object_free(x->proxy);
}

// ---------------------------------------------------------------- midiparse

struct t_midiparse {
    t_object ob;
    void* out[8];
    // The last status byte, or -1 before one has arrived.
    t_atom_long status;
    // The first data byte of a message that needs two, or -1 when none is waiting; 0 is a valid
    // data byte and cannot mark the empty state.
    t_atom_long pending;
    t_atom_long hires;
};
t_class* s_midiparse = nullptr;

void mp_list2(void* o, t_atom_long a, t_atom_long b) {
    t_atom v[2];
    atom_setlong(v, a);
    atom_setlong(v + 1, b);
    outlet_list(o, nullptr, 2, v);
}
// Only the first n values are sent, so a two-byte message passes a filler for c.
void mp_event(t_midiparse* x, long n, t_atom_long a, t_atom_long b, t_atom_long c) {
    t_atom v[3];
    atom_setlong(v, a);
    atom_setlong(v + 1, b);
    atom_setlong(v + 2, c);
    outlet_anything(x->out[7], S("midievent"), (short)n, v);
}
void mp_int(t_midiparse* x, t_atom_long b) {
    // A new status byte drops a half-received message. The status stays in force after a message
    // is complete, so 144 60 100 62 100 gives two notes: the second pair needs no status of its
    // own.
    if (b >= 128) {
        x->status = b & 0xFF;
        x->pending = -1;
        return;
    }
    if (x->status < 0) return;
    t_atom_long kind = x->status & 0xF0, ch = (x->status & 15) + 1, v = b & 0x7F;
    switch (kind) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
        if (x->pending < 0) {
            x->pending = v;
            return;
        }
        // The channel goes out before the value, so whatever is connected already has it when the
        // value arrives; the full midievent follows last.
        outlet_int(x->out[6], ch);
        // A note-off is reported with velocity 0; its release velocity appears only in the
        // midievent message.
        if (kind == 0x80) mp_list2(x->out[0], x->pending, 0);
        else if (kind == 0x90) mp_list2(x->out[0], x->pending, v);
        else mp_list2(x->out[kind == 0xA0 ? 1 : 2], x->pending, v);
        mp_event(x, 3, x->status, x->pending, v);
        x->pending = -1;
        break;
    case 0xC0:
    case 0xD0:
        outlet_int(x->out[6], ch);
        outlet_int(x->out[kind == 0xC0 ? 3 : 4], v);
        mp_event(x, 2, x->status, v, 0);
        break;
    case 0xE0:
        if (x->pending < 0) {
            x->pending = v;
            return;
        }
        outlet_int(x->out[6], ch);
        // Mode 0 gives just the high byte. The others join both bytes around the centre: low 0 and
        // high 64 give 8192 - 8192 = 0. Mode 2 sends that number, and the float form divides it by
        // 8192, so it runs from -1 to just under 1.
        if (x->hires == 0) outlet_int(x->out[5], v);
        else if (x->hires == 2) outlet_int(x->out[5], v * 128 + x->pending - 8192);
        else outlet_float(x->out[5], (double)(v * 128 + x->pending - 8192) / 8192.0);
        mp_event(x, 3, x->status, x->pending, v);
        x->pending = -1;
        break;
    default: break;   // system messages: data bytes are ignored
    }
}
// Forgets the status as well as any waiting byte, so data is ignored until the next status byte.
void mp_bang(t_midiparse* x) {
    x->status = -1;
    x->pending = -1;
}
void mp_assist(t_midiparse* x, void*, long m, long a, char* s) {
    static const char* const out[] = {"Note-on and Note-off (list: Pitch, Velocity)", "Poly Key Pressure (list: Key, Value)",
                                      "Control Change (list: Controller Number, Value)", "Program Change", "Aftertouch",
                                      nullptr, "MIDI Channel", "midievent Message"};
    if (m == 1) set_assist(s, " MIDI Message Input");
    else if (a == 5) set_assist(s, bend_text(x->hires));
    else if (a >= 0 && a < 8) set_assist(s, out[a]);
}
void* mp_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_midiparse*>(object_alloc(s_midiparse));
    if (!x) return nullptr;
    x->status = -1;
    x->pending = -1;
    // Made from the last to the first, which puts out[0] at the far left and the midievent outlet
    // at the far right.
    for (int i = 7; i >= 0; --i) x->out[i] = outlet_new(x, nullptr);
    attr_args_process(x, (short)ac, av);
    return x;
}

// ---------------------------------------------------------------- stripnote

struct t_stripnote {
    t_object ob;
    void* left;
    void* right;
    t_atom_long velocity;
};
t_class* s_stripnote = nullptr;

void sn_int(t_stripnote* x, t_atom_long pitch) {
    // Velocity 0 marks a note-off, so its pitch is swallowed. The velocity has to arrive before
    // the pitch it belongs to.
    if (x->velocity == 0) return;
    // Right outlet before left, so the velocity is in place downstream when the pitch triggers.
    outlet_int(x->right, x->velocity);
    outlet_int(x->left, pitch);
}
void sn_float(t_stripnote* x, double f) { sn_int(x, ftoi(f)); }
void sn_in1(t_stripnote* x, t_atom_long v) { x->velocity = v; }
void sn_ft1(t_stripnote* x, double f) { x->velocity = ftoi(f); }
void sn_assist(t_stripnote*, void*, long m, long a, char* s) {
    if (m == 1) set_assist(s, a == 0 ? " Pitch (from notein Left Outlet)" : " Velocity (from notein Velocity Outlet)");
    else set_assist(s, a == 0 ? " Pitch" : " Velocity if Note-on Message");
}
void* sn_new(t_symbol*, long, t_atom*) {
    auto* x = static_cast<t_stripnote*>(object_alloc(s_stripnote));
    if (!x) return nullptr;
    intin(x, 1);
    x->right = intout(x);
    x->left = intout(x);
    return x;
}

} // namespace

extern "C" {

void midiformat_initclass(void) {
    if (s_midiformat) return;
    t_class* c = class_new("midiformat", (method)mf_new, (method)mf_free, (long)sizeof(t_midiformat), nullptr, A_GIMME, 0);
    // The left inlet is the object's own: its lists are note lists.
    class_addmethod(c, (method)mf_note, "in1", A_GIMME, 0);
    class_addmethod(c, (method)mf_note, "list", A_GIMME, 0);
    class_addmethod(c, (method)mf_poly, "in2", A_GIMME, 0);
    class_addmethod(c, (method)mf_ctl, "in3", A_GIMME, 0);
    class_addmethod(c, (method)mf_pgm, "in4", A_LONG, 0);
    class_addmethod(c, (method)mf_touch, "in5", A_LONG, 0);
    class_addmethod(c, (method)mf_int, "int", A_LONG, 0);
    class_addmethod(c, (method)mf_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)mf_channel, "in7", A_LONG, 0);
    class_addmethod(c, (method)mf_assist, "assist", A_CANT, 0);
    class_addmethod(c, (method)mf_inletinfo, "inletinfo", A_CANT, 0);
    hires_attr(c, "char", (long)offsetof(t_midiformat, hires));
    class_register(S("box"), c);
    s_midiformat = c;
}

void midiparse_initclass(void) {
    if (s_midiparse) return;
    t_class* c = class_new("midiparse", (method)mp_new, nullptr, (long)sizeof(t_midiparse), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)mp_int, "int", A_LONG, 0);
    class_addmethod(c, (method)stdfloat, "float", A_FLOAT, 0);
    class_addmethod(c, (method)mp_bang, "bang", 0);
    class_addmethod(c, (method)mp_assist, "assist", A_CANT, 0);
    hires_attr(c, "long", (long)offsetof(t_midiparse, hires));
    class_register(S("box"), c);
    s_midiparse = c;
}

void stripnote_initclass(void) {
    t_class* c = class_new("stripnote", (method)sn_new, nullptr, (long)sizeof(t_stripnote), nullptr, A_GIMME, 0);
    class_addmethod(c, (method)sn_int, "int", A_LONG, 0);
    class_addmethod(c, (method)sn_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)sn_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)sn_ft1, "ft1", A_FLOAT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_addmethod(c, (method)sn_assist, "assist", A_CANT, 0);
    class_register(S("box"), c);
    s_stripnote = c;
    classfactory_addmess((method)stripnote_new, "stripnote", 0);
}

// The old text form's creator of "stripnote" (no arguments).
void* stripnote_new(void) {
    // This creator can be called before the class is registered, and sn_new allocates from the
    // class pointer, so registration is done here if needed.
    if (!s_stripnote) stripnote_initclass();
    return sn_new(nullptr, 0, nullptr);
}

} // extern "C"
