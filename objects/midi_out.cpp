// The MIDI output classes: "midiout" sends raw bytes; "noteout", "ctlout", "polyout",
// "bendout", "pgmout" and "touchout" build one kind of channel message each.
#include "objects/midi_common.h"

#include "objects/objects_impl.h"

#include <algorithm>

using namespace kelobj;
using namespace kelmidiobj;

namespace {

t_symbol* S(const char* t) { return gensym(t); }

struct t_chanout {
    t_midihead h;
    // Status byte to send, kept ready by set_channel: base 0x90 on channel 3 gives 0x92.
    short status;
    // The second value, held until the left inlet triggers a message. It stays 0 in the two-inlet
    // classes.
    short data;
    unsigned char base;
    unsigned char bytes;
    char datafirst;
};

struct Kind {
    const char* name;
    unsigned char base;
    unsigned char bytes;
    // True when the held value goes before the incoming one on the wire, as with a controller
    // number before its value.
    bool datafirst;
    bool threeinlets;
    const char* inlets[3];
};
// The position in this table is the template argument K used below and the index into s_classes,
// so reordering the rows means changing both the tests on K and the initclass functions. bendout
// holds 0 as its low byte, so an input of 64 goes out as 0xE0 0 64, the centre.
const Kind kKinds[] = {
    {"noteout", 0x90, 3, false, true, {" Pitch", " Velocity (0 for Note-off)", " MIDI Channel"}},
    {"ctlout", 0xB0, 3, true, true, {" Controller Value", " Controller Number", " MIDI Channel"}},
    {"polyout", 0xA0, 3, true, true, {" Key Pressure", " Key Number", " MIDI Channel"}},
    {"bendout", 0xE0, 3, true, false, {" Pitch Bend Amount", " MIDI Channel", nullptr}},
    {"pgmout", 0xC0, 2, false, false, {" Program Change", " MIDI Channel", nullptr}},
    {"touchout", 0xD0, 2, false, false, {" After Touch", " MIDI Channel", nullptr}},
};
constexpr int kNumKinds = (int)(sizeof kKinds / sizeof kKinds[0]);
t_class* s_classes[kNumKinds] = {};
t_class* s_midiout = nullptr;

const Kind* kind_of(t_chanout* x) {
    t_class* c = object_class(x);
    for (int i = 0; i < kNumKinds; ++i)
        if (s_classes[i] == c) return &kKinds[i];
    // An unknown class falls back to the first row, so callers can use the result without a null
    // test.
    return &kKinds[0];
}

// Such an object has no port of its own, and its channel number decides which port it uses.
bool unbound(t_midihead* h) { return !h->m_host && !h->m_boundid; }

// The port whose offset is the channel's block of 16.
void pick_port_for(t_midihead* h) { h->m_port = sysmidi_offsettoport(((h->m_channel - 1) / 16) * 16, 0); }

void set_channel(t_chanout* x, t_atom_long n) {
    // At least 1 even when no output channels exist, so the limits below cannot push the channel
    // to 0.
    long max = std::max<long>(sysmidi_outchans(), 1);
    if (n < 2) n = 1;
    if (n >= max) n = max;
    x->h.m_channel = (short)std::min<t_atom_long>(n, 32767);
    // The low four bits carry the channel: 20 gives 19 & 15 = 3, while the block of 16 it lies in
    // picks the port at offset 16.
    x->status = (short)(x->base + ((x->h.m_channel - 1) & 15));
    if (unbound(&x->h)) pick_port_for(&x->h);
}

void chanout_send(t_chanout* x, t_atom_long v) {
    if (!x->h.m_enabled) return;
    midicommon_getport(&x->h);
    if (!x->h.m_port) {
        // An object with a host stays silent until the host supplies a port; the others try once
        // more by channel number.
        if (x->h.m_host) return;
        pick_port_for(&x->h);
        if (!x->h.m_port) return;
    }
    // Data bytes have 7 bits, so larger values are held at 127 and do not spill into the status
    // bit.
    v = std::clamp<t_atom_long>(v, 0, 127);
    // All three bytes are passed each time, and the length says how many count: for the two-byte
    // messages the held value at the end is surplus.
    if (x->datafirst) sysmidi_sendbytes(x->h.m_port, x->bytes, x->status, x->data, (long)v);
    else sysmidi_sendbytes(x->h.m_port, x->bytes, x->status, (long)v, x->data);
}
void chanout_int(t_chanout* x, t_atom_long v) {
    // Programs are numbered from 1 here and from 0 in MIDI: 1 sends 0, and 0 becomes -1, which
    // chanout_send raises to 0.
    if (x->base == 0xC0) v = kelobj::wsub(v, 1);
    chanout_send(x, v);
}
void chanout_float(t_chanout* x, double f) { chanout_int(x, ftoi(f)); }
void chanout_in1(t_chanout* x, t_atom_long n) {
    // In the two-inlet classes this inlet is the channel, because they have no second value to
    // hold.
    if (kind_of(x)->threeinlets) x->data = (short)std::clamp<t_atom_long>(n, 0, 127);
    else set_channel(x, n);
}
void chanout_in2(t_chanout* x, t_atom_long n) {
    if (kind_of(x)->threeinlets) set_channel(x, n);
}
void chanout_assist(t_chanout* x, void*, long m, long a, char* s) {
    const Kind* k = kind_of(x);
    // The bound depends on the class, which keeps the null third text of the two-inlet rows from
    // being used.
    if (m == 1 && a >= 0 && a < (k->threeinlets ? 3 : 2)) set_assist(s, k->inlets[a]);
}
void chanout_free(t_chanout* x) { midicommon_free(&x->h); }

t_chanout* chanout_make(int kind, t_atom_long portid, t_atom_long channel, short letter, short found) {
    const Kind& k = kKinds[kind];
    auto* x = static_cast<t_chanout*>(object_alloc(s_classes[kind]));
    if (!x) return nullptr;
    midicommon_setup(&x->h, portid, (long)std::clamp<t_atom_long>(channel, -32768, 32767), letter, found, 0);
    x->bytes = k.bytes;
    x->base = k.base;
    x->datafirst = k.datafirst;
    x->data = 0;
    if (k.threeinlets) {
        // Inlets are made from right to left, so number 2 comes before number 1.
        intin(x, 2);
        intin(x, 1);
    } else {
        intin(x, 1);
    }
    // A bound object keeps the channel within its port; the set-up stored it with the
    // port's offset, which may lie past the ports' channel count.
    set_channel(x, x->h.m_boundid && x->h.m_channel > 0 ? (x->h.m_channel - 1) % 16 + 1 : channel);
    return x;
}

template <int K>
void* chanout_ctor(t_atom_long portid, t_atom_long n1, t_atom_long n2, long count, short letter, short found) {
    const Kind& k = kKinds[K];
    // With two inlets the first number is the channel. With three, "7 3" means number 7 on channel
    // 3, and a single number leaves the channel at 1.
    if (!k.threeinlets) return chanout_make(K, portid, n1, letter, found);
    // ctlout and polyout: [number] [channel]; ctlout's controller is 1 without numbers.
    t_chanout* x = chanout_make(K, portid, count >= 2 ? n2 : 1, letter, found);
    if (!x) return nullptr;
    if (K == 1) x->data = (short)std::clamp<t_atom_long>(count >= 1 ? n1 : 1, 0, 127);
    if (K == 2) x->data = (short)std::clamp<t_atom_long>(count >= 1 ? n1 : 0, 0, 127);
    return x;
}
// noteout takes [port] [channel] like the two-inlet classes.
void* noteout_ctor(t_atom_long portid, t_atom_long n1, t_atom_long, long, short letter, short found) {
    return chanout_make(0, portid, n1, letter, found);
}

template <int K>
void* chanout_new(t_symbol*, long ac, t_atom* av) {
    // noteout has three inlets in the table, so the general constructor would take its first
    // number for data; it gets its own, which reads that number as the channel.
    t_midi_ctor ctor = K == 0 ? noteout_ctor : chanout_ctor<K>;
    return getmidiargs(ctor, 0, gensym(kKinds[K].name), ac, av);
}

template <int K>
void chanout_class() {
    if (s_classes[K]) return;
    t_class* c = class_new(kKinds[K].name, (method)chanout_new<K>, (method)chanout_free, (long)sizeof(t_chanout), nullptr,
                           A_GIMME, 0);
    add_common_methods(c, 0, false);
    class_addmethod(c, (method)chanout_int, "int", A_LONG, 0);
    class_addmethod(c, (method)chanout_float, "float", A_FLOAT, 0);
    class_addmethod(c, (method)chanout_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)chanout_in2, "in2", A_LONG, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_addmethod(c, (method)chanout_assist, "assist", A_CANT, 0);
    class_register(S("box"), c);
    // chanout_make allocates from this slot and kind_of searches it, so it is filled before any
    // object of the class can exist.
    s_classes[K] = c;
}

// ---------------------------------------------------------------- midiout

struct t_midiout {
    t_midihead h;
};

void* midiout_ctor(t_atom_long portid, t_atom_long, t_atom_long, long, short letter, short found) {
    auto* x = static_cast<t_midiout*>(object_alloc(s_midiout));
    if (!x) return nullptr;
    midicommon_setup(&x->h, portid, 0, letter, found, 0);
    // Without a host or a port from the set-up, the port at offset 0 is used.
    if (!x->h.m_host && !x->h.m_port) x->h.m_port = sysmidi_offsettoport(0, 0);
    return x;
}
void* midiout_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(midiout_ctor, 0, S("midiout"), ac, av); }
void midiout_free(t_midiout* x) { midicommon_free(&x->h); }
void midiout_byte(t_midiout* x, t_atom_long v) {
    if (!x->h.m_enabled) return;
    midicommon_getport(&x->h);
    if (!x->h.m_port) return;
    // The low 8 bits are sent as they are, status bytes included: 300 goes out as 44 and -1 as
    // 255.
    sysmidi_sendbytes(x->h.m_port, 1, (long)(v & 0xFF), 0, 0);
}
void midiout_int(t_midiout* x, t_atom_long v) { midiout_byte(x, v); }
void midiout_list(t_midiout* x, t_symbol*, long ac, t_atom* av) {
    // Atoms other than integers, floats among them, are skipped. Each byte is sent separately and
    // looks up the port again.
    for (long i = 0; i < ac; ++i)
        if (av[i].a_type == A_LONG) midiout_byte(x, av[i].a_w.w_long);
}
void midiout_info(t_midiout*) {
    if (sysmidi_hasdriver()) sysmidi_listinfo();
}
void midiout_assist(t_midiout*, void*, long m, long, char* s) {
    if (m == 1) set_assist(s, " Raw MIDI Messages");
}

} // namespace

extern "C" {

// The numbers here are row positions in kKinds.
void noteout_initclass(void) { chanout_class<0>(); }
void ctlout_initclass(void) { chanout_class<1>(); }
void polyout_initclass(void) { chanout_class<2>(); }
void bendout_initclass(void) { chanout_class<3>(); }
void pgmout_initclass(void) { chanout_class<4>(); }
void touchout_initclass(void) { chanout_class<5>(); }

void midiout_initclass(void) {
    if (s_midiout) return;
    t_class* c = class_new("midiout", (method)midiout_new, (method)midiout_free, (long)sizeof(t_midiout), nullptr, A_GIMME, 0);
    add_common_methods(c, 0, true);
    class_addmethod(c, (method)midiout_int, "int", A_LONG, 0);
    class_addmethod(c, (method)stdfloat, "float", A_FLOAT, 0);
    class_addmethod(c, (method)midiout_list, "list", A_GIMME, 0);
    class_addmethod(c, (method)midiout_info, "info", A_CANT, 0);
    class_addmethod(c, (method)midiout_assist, "assist", A_CANT, 0);
    class_register(S("box"), c);
    s_midiout = c;
}

} // extern "C"
