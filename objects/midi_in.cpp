// The MIDI input classes: raw bytes ("midiin", "sysexin", "rtin") and the channel
// classes ("notein", "ctlin", "bendin", "pgmin", "polyin", "touchin"). The packet
// dispatch reaches them through one named fan-out per class.
#include "objects/midi_common.h"

#include "media/midi/kel_midi.h"
#include "objects/objects_impl.h"
#include "sched/kel_sched.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace kelobj;
using namespace kelmidiobj;

namespace {

t_symbol* S(const char* t) { return gensym(t); }
// Both list handlers open their event context with this kind. The direct entries input1 and input2
// open none themselves.
constexpr long kMidiContext = 7;

// The fan-outs, made with the first class of each family and kept for the whole run.
t_through* s_raw[4] = {nullptr, nullptr, nullptr, nullptr};   // by kind: 1 rt, 2 midiin, 3 sysex
// Seven of the eight slots get filled. Slot 7 stays null, and stdin_sendinput returns for types
// above 6.
t_through* s_chan[8] = {};                                    // by message type
// Types 0 and 1 share a name, so note-offs and note-ons both go to the notein objects.
const char* const kChanClass[8] = {"notein", "notein", "polyin", "ctlin", "pgmin", "touchin", "bendin", nullptr};

// May be called any number of times: the first slot of each table stands for the whole table, so a
// filled one is not made again. Start-up and both class builders call it.
void make_throughs() {
    if (!s_raw[1]) {
        s_raw[1] = through_new(S("##midiin_rtin##"));
        s_raw[2] = through_new(S("##midiin_midiin##"));
        s_raw[3] = through_new(S("##midiin_sysexin##"));
    }
    if (!s_chan[0]) {
        for (int t = 0; t < 7; ++t) {
            char name[64];
            // Type 3 gives "##stdin_ctlin##". chanin_make hands join_through the same prefix
            // "stdin_" and the class name, so a change of spelling here has to be matched there,
            // or objects and input part ways.
            std::snprintf(name, sizeof name, "##stdin_%s##", kChanClass[t]);
            s_chan[t] = through_new(S(name));
        }
    }
}

// ---------------------------------------------------------------- raw classes

struct t_rawin {
    // The header sits at the start of this struct and of t_chanin, and the shared set-up, port
    // look-up and free routines work on it through its address.
    t_midihead h;
    void* out;
};
t_class* s_midiin = nullptr;
t_class* s_sysexin = nullptr;
t_class* s_rtin = nullptr;

// Shared by the three raw constructors, which differ in the class they pass. Raw input has no
// channel filter, so the set-up gets channel 0. The result is null when the allocation fails.
void* rawin_make(t_class* c, t_atom_long portid, t_atom_long n1, short letter, short found) {
    auto* x = static_cast<t_rawin*>(object_alloc(c));
    if (!x) return nullptr;
    midicommon_setup(&x->h, portid, 0, letter, found, 1);
    // With neither a host nor a port from the set-up, the typed number picks a block of 16
    // channels: 2 asks for the port at offset 32. The clamp turns negatives into 0 and holds the
    // offset to 2047 * 16 = 32752.
    if (!x->h.m_host && !x->h.m_port) x->h.m_port = sysmidi_offsettoport((long)std::clamp<t_atom_long>(n1, 0, 2047) * 16, 1);
    x->out = intout(x);
    // Joining comes after the outlet is made, because input can arrive from then on and
    // rawin_input1 writes to that outlet.
    join_through(&x->h, "midiin_", class_nameget(c)->s_name);
    return x;
}
void* midiin_ctor(t_atom_long portid, t_atom_long n1, t_atom_long, long, short letter, short found) {
    // Built inside the timer's region, so the timer thread never sees half an object.
    t_scheduler* g = scheduler_getglobal();
    // Without a global scheduler there is no region to enter, and the object is built without one.
    t_critical cr = g ? scheduler_get_timer_critical(g) : nullptr;
    if (cr) critical_enter(cr);
    // A failed allocation comes back as null rather than as an early return, so the region entered
    // above is left on that path too.
    void* x = rawin_make(s_midiin, portid, n1, letter, found);
    if (cr) critical_exit(cr);
    return x;
}
void* sysexin_ctor(t_atom_long portid, t_atom_long n1, t_atom_long, long, short letter, short found) {
    return rawin_make(s_sysexin, portid, n1, letter, found);
}
void* rtin_ctor(t_atom_long portid, t_atom_long n1, t_atom_long, long, short letter, short found) {
    return rawin_make(s_rtin, portid, n1, letter, found);
}
// getmidiargs takes the constructor as a callback and gets the box's arguments to work from. The 1
// marks an input class; the output classes pass 0.
void* midiin_new(t_symbol* s, long ac, t_atom* av) { return getmidiargs(midiin_ctor, 1, S("midiin"), ac, av); }
void* sysexin_new(t_symbol* s, long ac, t_atom* av) { return getmidiargs(sysexin_ctor, 1, S("sysexin"), ac, av); }
void* rtin_new(t_symbol* s, long ac, t_atom* av) { return getmidiargs(rtin_ctor, 1, S("rtin"), ac, av); }
void rawin_free(t_rawin* x) { midicommon_free(&x->h); }

void rawin_input1(t_rawin* x, t_midiportinfo* port, const unsigned char* bytes, long count) {
    if (!x->h.m_enabled) return;
    // The port is looked up again for each message, before the comparison, so the filter works
    // with the current one.
    midicommon_getport(&x->h);
    // An object whose own port is still null stays silent: a null sender is refused first, and a
    // real one cannot equal null.
    if (!port || port != x->h.m_port) return;
    // One outlet call per byte, in order of arrival. The bytes are unsigned, so a status such as
    // 0x90 comes out as 144 and not as a negative number.
    for (long i = 0; i < count; ++i) outlet_int(x->out, bytes[i]);
}
void rawin_input(t_rawin* x, t_symbol*, long ac, t_atom* av) {
    // The list must match what midiin_sendinput builds: port, byte block, count. Both pointers
    // travel in object atoms, although the block is plain memory.
    if (ac < 3 || av[0].a_type != A_OBJ || av[1].a_type != A_OBJ || av[2].a_type != A_LONG) return;
    // The early returns sit inside rawin_input1, so the context opened here is closed below even
    // when the message is filtered out.
    eventcontext_begin(kMidiContext, 0, nullptr, &x->h.m_ob);
    rawin_input1(x, reinterpret_cast<t_midiportinfo*>(av[0].a_w.w_obj), reinterpret_cast<unsigned char*>(av[1].a_w.w_obj),
                 (long)(short)av[2].a_w.w_long);
    eventcontext_end();
}
void rawin_assist(t_rawin* x, void*, long m, long, char* s) {
    if (m == 1) set_assist(s, " port Message Sets MIDI Input Port/Device");
    else {
        // The three classes share one struct and one handler, so the object's class is what tells
        // the outlet texts apart.
        t_class* c = object_class(x);
        set_assist(s, c == s_sysexin ? " System-Exclusive Messages"
                      : c == s_rtin  ? " Incoming MIDI Clock Messages"
                                     : " Raw MIDI Messages");
    }
}

t_class* raw_class(const char* name, method mnew) {
    t_class* c = class_new(name, mnew, (method)rawin_free, (long)sizeof(t_rawin), nullptr, A_GIMME, 0);
    add_common_methods(c, 1, true);
    // "input" takes the atom list sent through a fan-out. "input1" is the same delivery for C
    // callers with typed arguments, which is why it is A_CANT and cannot be sent as a message.
    class_addmethod(c, (method)rawin_input, "input", A_GIMME, 0);
    class_addmethod(c, (method)rawin_input1, "input1", A_CANT, 0);
    class_addmethod(c, (method)rawin_assist, "assist", A_CANT, 0);
    class_register(S("box"), c);
    make_throughs();
    return c;
}

// ---------------------------------------------------------------- channel classes

struct t_chanin {
    t_midihead h;
    void* left;
    // Null for classes with one value, and for ctlin and polyin objects made with a fixed number;
    // senders test it first.
    void* middle;
    // Present when the object listens to all channels. Its presence also switches off the channel
    // filter in channel_test.
    void* chanout;
    // When set, the first data value goes to the middle outlet and the second to the left, so
    // controller 7 with value 100 gives 7 in the middle and 100 on the left.
    char swap;
    // The one controller or key to let through; a negative number lets all of them through.
    t_atom_long match;
};
t_class* s_notein = nullptr;
t_class* s_ctlin = nullptr;
t_class* s_bendin = nullptr;
t_class* s_pgmin = nullptr;
t_class* s_polyin = nullptr;
t_class* s_touchin = nullptr;

t_chanin* chanin_make(t_class* c, t_atom_long portid, long channel, short letter, short found, bool middle) {
    auto* x = static_cast<t_chanin*>(object_alloc(c));
    if (!x) return nullptr;
    midicommon_setup(&x->h, portid, channel, letter, found, 1);
    x->match = -1;
    // A bound object's channel is counted within its port (the stored one holds the port's
    // offset, which may lie past the ports' channel count); only an absolute one is checked
    // against that count.
    if (x->h.m_channel <= 0 || (!x->h.m_boundid && x->h.m_channel > sysmidi_inchans())) x->chanout = intout(x);
    // Outlets are made from right to left: channel, second value, main value. chanin_assist counts
    // from the left, so its order depends on this one.
    if (middle) x->middle = intout(x);
    x->left = intout(x);
    join_through(&x->h, "stdin_", class_nameget(c)->s_name);
    return x;
}

// ctlin's controller and polyin's key: 128 means 0; 0..127 that number when typed.
t_atom_long match_of(t_atom_long n, long count) {
    // With count 0 a 0 was not typed and gives -1, which means every number. A typed 0 or a 128
    // selects number 0, and 200 gives -1.
    if (n == 128) return 0;
    if (n >= 0 && n <= 127 && (n != 0 || count >= 1)) return n;
    return -1;
}

void* notein_ctor(t_atom_long portid, t_atom_long n1, t_atom_long, long, short letter, short found) {
    // Negative numbers collapse to -1, which gets the channel outlet like 0 does, and the upper
    // bound keeps the channel within a short.
    return chanin_make(s_notein, portid, (long)std::clamp<t_atom_long>(n1, -1, 32767), letter, found, true);
}
void* single_ctor(t_class* c, t_atom_long portid, t_atom_long n1, short letter, short found) {
    return chanin_make(c, portid, (long)std::clamp<t_atom_long>(n1, -1, 32767), letter, found, false);
}
void* bendin_ctor(t_atom_long p, t_atom_long n1, t_atom_long, long, short l, short f) { return single_ctor(s_bendin, p, n1, l, f); }
void* pgmin_ctor(t_atom_long p, t_atom_long n1, t_atom_long, long, short l, short f) { return single_ctor(s_pgmin, p, n1, l, f); }
void* touchin_ctor(t_atom_long p, t_atom_long n1, t_atom_long, long, short l, short f) { return single_ctor(s_touchin, p, n1, l, f); }

void* numbered_ctor(t_class* c, t_atom_long portid, t_atom_long num, t_atom_long channel, long count, short letter,
                    short found) {
    t_atom_long match = match_of(num, count);
    // A fixed number needs no outlet to report it, so the middle one is made just when match is
    // negative.
    t_chanin* x = chanin_make(c, portid, (long)std::clamp<t_atom_long>(channel, -1, 32767), letter, found, match < 0);
    if (!x) return nullptr;
    // chanin_make has set match to -1 for every class, so the chosen number has to be stored after
    // it returns.
    x->match = match;
    x->swap = 1;
    return x;
}
void* ctlin_ctor(t_atom_long portid, t_atom_long n1, t_atom_long n2, long count, short letter, short found) {
    return numbered_ctor(s_ctlin, portid, n1, n2, count, letter, found);
}
void* polyin_ctor(t_atom_long portid, t_atom_long n1, t_atom_long n2, long count, short letter, short found) {
    // With a typed port the number is the channel and every key is reported.
    if (gensym("##sysmidi_savedportname##")->s_thing) {
        // On this path n2 is ignored and match keeps the -1 from chanin_make.
        t_chanin* x = chanin_make(s_polyin, portid, (long)std::clamp<t_atom_long>(n1, -1, 32767), letter, found, true);
        if (x) x->swap = 1;
        return x;
    }
    return numbered_ctor(s_polyin, portid, n1, n2, count, letter, found);
}

void* notein_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(notein_ctor, 1, S("notein"), ac, av); }
void* ctlin_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(ctlin_ctor, 1, S("ctlin"), ac, av); }
void* bendin_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(bendin_ctor, 1, S("bendin"), ac, av); }
void* pgmin_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(pgmin_ctor, 1, S("pgmin"), ac, av); }
void* polyin_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(polyin_ctor, 1, S("polyin"), ac, av); }
void* touchin_new(t_symbol*, long ac, t_atom* av) { return getmidiargs(touchin_ctor, 1, S("touchin"), ac, av); }
void chanin_free(t_chanin* x) { midicommon_free(&x->h); }

// Port and channel filter; sends the channel first when the object has a channel outlet.
bool channel_test(t_chanin* x, t_midiportinfo* port, t_atom_long channel) {
    if (!x->h.m_enabled) return false;
    midicommon_getport(&x->h);
    t_atom_long ch = channel;
    if (x->h.m_port) {
        if (port != x->h.m_port) return false;
        // Incoming channels count across ports. For a port with offset 16, channel 19 becomes 3
        // within that port.
        ch = channel - port->p_offset;
    }
    // An object with a channel outlet accepts every channel of its port and reports which one it
    // was.
    if (x->chanout) {
        outlet_int(x->chanout, ch);
        return true;
    }
    // The stored channel may include the port's offset and is folded into 1 to 16: 19 gives 18 %
    // 16 + 1 = 3. Adding 16 before the second remainder keeps channels below 1 in range.
    if (x->h.m_port) return ch == ((x->h.m_channel - 1) % 16 + 16) % 16 + 1;
    // Without a port the full number counts, so an object on channel 3 does not answer to channel
    // 19.
    return ch == x->h.m_channel;
}

void chanin_input1(t_chanin* x, t_midiportinfo* port, t_atom_long value, t_atom_long channel) {
    if (!channel_test(x, port, channel)) return;
    // Program numbers arrive as 0 to 127 and are reported as 1 to 128; pgmout takes the 1 off
    // again.
    outlet_int(x->left, object_class(x) == s_pgmin ? value + 1 : value);
}
void chanin_input2(t_chanin* x, t_midiportinfo* port, t_atom_long v1, t_atom_long v2, t_atom_long channel) {
    if (x->match >= 0) {
        // The number is compared first, because channel_test may already send the channel out, and
        // a controller that is not wanted must produce no output at all.
        if (v1 != x->match || !channel_test(x, port, channel)) return;
        outlet_int(x->left, v2);
        return;
    }
    if (!channel_test(x, port, channel)) return;
    if (x->swap) {
        // The channel has gone out inside channel_test, then comes the middle value, and the left
        // outlet fires last, so whatever it triggers already has the other values.
        if (x->middle) outlet_int(x->middle, v1);
        outlet_int(x->left, v2);
    } else {
        if (x->middle) outlet_int(x->middle, v2);
        outlet_int(x->left, v1);
    }
}
void chanin_input(t_chanin* x, t_symbol*, long ac, t_atom* av) {
    if (ac < 3 || av[0].a_type != A_OBJ) return;
    // Everything after the port must be an integer; one wrong atom drops the whole message before
    // a context is opened.
    for (long i = 1; i < ac; ++i)
        if (av[i].a_type != A_LONG) return;
    auto* port = reinterpret_cast<t_midiportinfo*>(av[0].a_w.w_obj);
    eventcontext_begin(kMidiContext, 0, nullptr, &x->h.m_ob);
    // The length tells the two shapes apart: port, value, channel for one data value, and port,
    // two values, channel otherwise.
    if (ac == 3) chanin_input1(x, port, av[1].a_w.w_long, av[2].a_w.w_long);
    else chanin_input2(x, port, av[1].a_w.w_long, av[2].a_w.w_long, av[3].a_w.w_long);
    eventcontext_end();
}
// A negative number opens the filter again. The outlets stay as they were made, so an object
// created with a fixed controller then sends values without their controller numbers.
void ctlin_set(t_chanin* x, t_atom_long n) { x->match = n; }

void chanin_assist(t_chanin* x, void*, long m, long a, char* s) {
    if (m == 1) {
        set_assist(s, " port Message Sets MIDI Input Port/Device");
        return;
    }
    t_class* c = object_class(x);
    const char* first = c == s_notein   ? " Pitch"
                        : c == s_ctlin  ? " Controller Value"
                        : c == s_polyin ? " Key Pressure"
                        : c == s_bendin ? " Pitch Bend Amount"
                        : c == s_pgmin  ? " Program Change"
                                        : " After Touch";
    const char* second = c == s_notein ? " Velocity" : c == s_ctlin ? " Controller Number" : " Key Number";
    // Outlet 1 is the second value if the object has a middle outlet and the channel if it has
    // not, so the text depends on the instance as well as the class.
    if (a == 0) set_assist(s, first);
    else if (a == 1 && x->middle) set_assist(s, second);
    else set_assist(s, " MIDI Channel");
}

t_class* chan_class(const char* name, method mnew, bool twovalues) {
    t_class* c = class_new(name, mnew, (method)chanin_free, (long)sizeof(t_chanin), nullptr, A_GIMME, 0);
    add_common_methods(c, 1, false);
    class_addmethod(c, (method)chanin_input, "input", A_GIMME, 0);
    class_addmethod(c, (method)chanin_input1, "input1", A_CANT, 0);
    if (twovalues) class_addmethod(c, (method)chanin_input2, "input2", A_CANT, 0);
    class_addmethod(c, (method)stdinletinfo, "inletinfo", A_CANT, 0);
    class_addmethod(c, (method)chanin_assist, "assist", A_CANT, 0);
    class_register(S("box"), c);
    make_throughs();
    return c;
}

// Handed to the fan-out together with the byte block, to release it once delivery is over.
void done_free(void* block) { sysmem_freeptr(block); }

} // namespace

extern "C" {

// The fan-outs the drivers' input goes through are made at start-up, before any of the
// classes: anyone may join one by its name.
void midiin_fanouts_init(void) { make_throughs(); }

// Each makes its class once: start-up records them to be made at their first use.
void midiin_initclass(void) { if (!s_midiin) s_midiin = raw_class("midiin", (method)midiin_new); }
void sysexin_initclass(void) { if (!s_sysexin) s_sysexin = raw_class("sysexin", (method)sysexin_new); }
void rtin_initclass(void) { if (!s_rtin) s_rtin = raw_class("rtin", (method)rtin_new); }
void notein_initclass(void) { if (!s_notein) s_notein = chan_class("notein", (method)notein_new, true); }
// Written out longer than its neighbours because ctlin has an extra "set" method, which is added
// before s_ctlin marks the class as made.
void ctlin_initclass(void) {
    if (s_ctlin) return;
    t_class* c = chan_class("ctlin", (method)ctlin_new, true);
    class_addmethod(c, (method)ctlin_set, "set", A_LONG, 0);
    s_ctlin = c;
}
void bendin_initclass(void) { if (!s_bendin) s_bendin = chan_class("bendin", (method)bendin_new, false); }
void pgmin_initclass(void) { if (!s_pgmin) s_pgmin = chan_class("pgmin", (method)pgmin_new, false); }
void polyin_initclass(void) { if (!s_polyin) s_polyin = chan_class("polyin", (method)polyin_new, true); }
void touchin_initclass(void) { if (!s_touchin) s_touchin = chan_class("touchin", (method)touchin_new, false); }

} // extern "C"

KEL_API void midiin_sendinput(long kind, void* sched, t_midiportinfo* parse, t_midiportinfo* port,
                              const unsigned char* bytes, long count) {
    if (kind < 1 || kind > 3 || !s_raw[kind] || !bytes || count <= 0) return;
    // The objects may read the bytes after this call has returned, when the caller's buffer could
    // hold something else, so they get a copy. If there is no memory the input is dropped.
    auto* block = static_cast<unsigned char*>(sysmem_newptr(count));
    if (!block) return;
    std::memcpy(block, bytes, (size_t)count);
    t_atom a[3];
    atom_setobj(a, port);
    atom_setobj(a + 1, block);
    atom_setlong(a + 2, count);
    // The block lives until the last object has read it.
    through_scheduler_sendit_extended(s_raw[kind], sched, nullptr, 0, S("input"), 3, a, done_free, block);
}

KEL_API void stdin_sendinput(void* sched, t_midiportinfo* parse, t_midiportinfo* port, const unsigned char* position) {
    if (!parse || !port || !position) return;
    t_atom_long type = parse->p_type;
    if (type < 0 || type > 6) return;
    const auto* start = reinterpret_cast<const unsigned char*>((intptr_t)parse->p_data);
    // position points into the parser's buffer. With 3 bytes there and position 1 past the start,
    // 2 are left. A missing buffer counts as 0 and fails the length test below.
    t_atom_long left = start ? parse->p_length - (position - start) : 0;
    // Program change (4) and channel pressure (5) carry one data byte, the other channel messages
    // two.
    long need = (type == 4 || type == 5) ? 1 : 2;
    // Bytes from a driver: an incomplete message, or a status where data belongs, is not delivered.
    if (left < need) return;
    // MIDI data bytes have the top bit clear; one such as 0x90 is a status byte.
    for (long i = 0; i < need; ++i)
        if (position[i] & 0x80) return;
    t_atom_long d1 = position[0], d2 = need > 1 ? position[1] : 0;
    // The parser counts channels from 0, the objects from 1.
    t_atom_long ch = parse->p_channel + 1;
    if (port->p_mappingenabled && (type == 0 || type == 1 || type == 3 || type == 6)) {
        void* n = S("##eventnotifier##")->s_thing;
        if (n && object_valid(n)) {
            // The notifier is told before the objects are. It gets the data bytes as received, so
            // a note-off keeps its release velocity here, and the channel goes back to counting
            // from 0.
            t_midi_eventnotification r{(unsigned char)type, (unsigned char)d1, (unsigned char)d2, ch - 1, port, port->p_abbrev};
            object_notify(n, S("midi"), &r);
        }
    }
    t_through* t = s_chan[type];
    if (!t) return;
    t_atom a[4];
    atom_setobj(a, port);
    long n = 0;
    switch (type) {
    // A note-off is reported with velocity 0 whatever its release velocity: 60 64 goes out as 60
    // 0.
    case 0: atom_setlong(a + 1, d1), atom_setlong(a + 2, 0), atom_setlong(a + 3, ch), n = 4; break;
    case 1:
    case 2:
    case 3: atom_setlong(a + 1, d1), atom_setlong(a + 2, d2), atom_setlong(a + 3, ch), n = 4; break;
    case 4:
    case 5: atom_setlong(a + 1, d1), atom_setlong(a + 2, ch), n = 3; break;
    // Pitch bend sends its second data byte, the upper 7 bits of the value, so the centre position
    // is 64. Three atoms lead chanin_input to its single-value branch.
    case 6: atom_setlong(a + 1, d2), atom_setlong(a + 2, ch), n = 3; break;
    }
    through_scheduler_sendit(t, sched, nullptr, 0, S("input"), n, a);
}
