// Mapped MIDI feedback: a parameter mapped to a MIDI source sends its position back out,
// 200 ms after the last input that drove it, at once after any other change, so that
// motorised faders and LED rings follow it.
#include "params/param_map_impl.h"

#include "kernel/kel_eventcontext.h"
#include "media/midi/kel_midi.h"
#include "params/kel_param_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace kelmap;

namespace kelmap {

// One per mapped parameter; the guard keeps the tick's reads whole against a new copy.
struct Feedback {
    t_object ob;
    t_clock* clock;
    t_parameter_mapinfo mapping;
    unsigned char message[3];
    t_atom_long channel;
    void* portid;
    short portnumber;
    std::mutex* guard;
    t_scheduler* sched;
    double inputdue;   // while a controller is moved: when its answer is due
    char frominput;    // the pending send answers an input
    t_midi_rawbytes last;
    long lastcount;
};

} // namespace kelmap

typedef kelmap::Feedback _parameter_map_midievent_outgoing;

namespace {

t_class* s_class = nullptr;
// The record whose tick runs on this thread: a change it causes (a MIDI loop back into
// the input) does not schedule it again.
thread_local Feedback* t_ticking = nullptr;

void parameter_map_midievent_outgoing_tick(Feedback* f);
bool inside_own_tick(Feedback* f);

void* feedback_new(t_symbol*, long, t_atom*) {
    auto* f = (Feedback*)object_alloc(s_class);
    if (!f) return nullptr;
    f->clock = nullptr;
    parameter_mapinfo_init(&f->mapping);
    std::memset(f->message, 0, sizeof f->message);
    f->channel = 0;
    f->portid = nullptr;
    f->portnumber = 0;
    f->guard = new std::mutex;
    f->sched = nullptr;
    f->inputdue = -1;
    f->frominput = 0;
    f->lastcount = 0;
    std::memset(&f->last, 0, sizeof f->last);
    return f;
}
void feedback_free(Feedback* f) {
    if (f->clock) clock_free(f->clock);
    delete f->guard;
}

// The record of the parameter, made on first need; the map's feedback guard keeps the table whole.
Feedback* record_for(t_parameter_map* m, const t_parameter_mapinfo* r, bool* made) {
    std::lock_guard<std::mutex> g(*m->feedbackguard);
    auto it = m->feedback->find(r->dstname);
    if (it != m->feedback->end()) {
        *made = false;
        return it->second;
    }
    auto* f = (Feedback*)object_new_typed(gensym("nobox"), gensym("parameter_map_midievent_outgoing"), 0, nullptr);
    if (!f) return nullptr;
    f->sched = scheduler_fromobject(m->patcher);
    f->clock = clock_new_withscheduler(f, (method)parameter_map_midievent_outgoing_tick, f->sched);
    (*m->feedback)[r->dstname] = f;
    *made = true;
    return f;
}

void parameter_map_midievent_outgoing_tick(Feedback* f) {
    t_midi_rawbytes raw{};
    long n = parameter_map_midievent_outgoing_calculate((t_object*)f, &raw);
    t_atom_long channel;
    {
        std::lock_guard<std::mutex> g(*f->guard);
        channel = f->channel;
        // A controller that was moved is always answered; otherwise only a position it was not told yet goes out.
        bool same = n == f->lastcount && std::memcmp(&raw, &f->last, sizeof raw) == 0;
        if (same && !f->frominput) return;
        f->frominput = 0;
        f->last = raw;
        f->lastcount = n;
    }
    if (n <= 0) return;
    Feedback* outer = t_ticking;
    t_ticking = f;
    for (long i = 0, count = sysmidi_numoutports(); i < count; i++) {
        t_midiportinfo* port = sysmidi_indextoport(i, 0);
        if (!port || !port->p_mappingenabled) continue;
        // Only the port whose channel range holds the channel: any other would get an invalid status byte.
        t_atom_long nibble = channel - port->p_offset;
        if (nibble < 0 || nibble > 15) continue;
        for (long k = 0; k < n; k++) {
            const unsigned char* b = raw.bytes + 3 * k;
            sysmidi_sendbytes(port, 3, (long)(b[0] | nibble), b[1], b[2]);
        }
    }
    t_ticking = outer;
}

// True when the call comes from inside this record's own tick.
bool inside_own_tick(Feedback* f) {
    if (t_ticking == f) return true;
    for (t_eventcontext* c = eventcontext_get(); c; c = c->ec_next)
        if (c->ec_type == EVENTCONTEXT_SCHEDULER && c->ec_object == (t_object*)f) return true;
    return false;
}

} // namespace

void kelmap::feedback_initclass() {
    if (s_class) return;
    s_class = class_new("parameter_map_midievent_outgoing", (method)feedback_new, (method)feedback_free, (long)sizeof(Feedback),
                        nullptr, A_GIMME, 0);
    class_register(gensym("nobox"), s_class);
}

void kelmap::feedback_free_all(t_parameter_map* m) {
    if (!m->feedback) return;
    for (auto& [name, f] : *m->feedback) object_free(f);
    m->feedback->clear();
}

long kelmap::parameter_map_event_handle_outgoing_event(t_parameter_map* m, const t_parameter_map_sourceevent* e,
                                                      const t_parameter_mapinfo* r) {
    if (!m || !e || !r || r->srctype != gensym("midi") || !e->rawevent) return -1;
    bool made = false;
    Feedback* f = record_for(m, r, &made);
    if (!f) return -1;
    auto* n = (const t_midi_eventnotification*)e->rawevent;
    {
        std::lock_guard<std::mutex> g(*f->guard);
        f->mapping = *r;
        f->message[0] = n->kind;
        f->message[1] = n->data1;
        f->message[2] = n->data2;
        f->channel = n->channel;
        f->portid = n->portid;
        f->portnumber = n->portnumber;
        double now = 0;
        scheduler_gettime(f->sched, &now);
        f->inputdue = now + 200;
        f->frominput = 1;
    }
    clock_fdelay(f->clock, 200);
    return 0;
}

KEL_API long parameter_map_midievent_rawbytes_from_mapinfo(const t_parameter_mapinfo* r) {
    if (!r || r->srctype != gensym("midi") || !r->srcname) return 0;
    long number = 0, channel = 0;
    char kind[512] = "";
    if (std::strlen(r->srcname->s_name) < 512 &&
        std::sscanf(r->srcname->s_name, "%ld.%511[^.].%ld.chan", &number, kind, &channel) == 3) {
        if (!std::strcmp(kind, "ctrl") || !std::strcmp(kind, "ctrl14")) return 0xB0 | (number & 0x7F) << 8;
        if (!std::strcmp(kind, "note")) return 0x90 | (number & 0x7F) << 8 | 0x40 << 16;
        return 0;
    }
    if (std::sscanf(r->srcname->s_name, "bend.%ld.chan", &channel) == 1) return 0xE0 | 0x40 << 16;
    return 0;
}

KEL_API long parameter_map_midievent_outgoing_calculate(t_object* feedback, t_midi_rawbytes* out) {
    auto* f = (Feedback*)feedback;
    if (!f || !out) return 0;
    t_parameter_mapinfo r;
    unsigned char msg[3];
    {
        std::lock_guard<std::mutex> g(*f->guard);
        r = f->mapping;
        std::memcpy(msg, f->message, sizeof msg);
    }
    t_atom a;
    t_atom* av = &a;
    long ac = 1;
    if (!r.dstname || parameter_api_getnormalizedvalue(r.patcher, r.dstname, &ac, &av) != 0 || ac < 1) return 0;
    double n = atom_getfloat(av);
    if (std::fabs(n) <= kEps) n = 0;
    if (n != 0 && std::fabs(r.exponent - 1) > kEps) n = std::exp(std::log(n) * (1.0 / r.exponent));
    const char* s = r.srcname ? r.srcname->s_name : "";
    auto put = [&](int i, long b0, long b1, long b2) {
        out->bytes[3 * i] = (unsigned char)b0;
        out->bytes[3 * i + 1] = (unsigned char)b1;
        out->bytes[3 * i + 2] = (unsigned char)b2;
    };
    if (std::strstr(s, ".ctrl.")) {
        put(0, 0xB0, msg[1], std::lround(n * 127));
        return 1;
    }
    if (std::strstr(s, ".note.")) {
        put(0, 0x90, msg[1], msg[2]);
        return 1;
    }
    if (!std::strncmp(s, "bend.", 5)) {
        long v = std::lround(n * 16383);
        put(0, 0xE0, v & 0x7F, (v >> 7) & 0x7F);
        return 1;
    }
    if (std::strstr(s, ".ctrl14.")) {
        long v = std::lround(n * 16383), number = 0;
        if (std::sscanf(s, "%ld.", &number) != 1) return 0;
        put(0, 0xB0, number, (v >> 7) & 0x7F);
        put(1, 0xB0, number + 32, v & 0x7F);
        return 2;
    }
    return 0;
}

KEL_API t_kel_err parameter_map_midievent_outgoing_process(t_object* patcher, t_symbol* param) {
    auto* m = (t_parameter_map*)parameter_map_frompatcher(patcher, 0);
    if (!m) return 0;
    t_parameter_mapinfo r;
    if (parameter_map_getmapinfo(patcher, gensym("midi"), param, &r) != 0) return 0;
    bool made = false;
    Feedback* f = record_for(m, &r, &made);
    if (!f) return 0;
    {
        std::lock_guard<std::mutex> g(*f->guard);
        if (made) {
            long t = parameter_map_midievent_rawbytes_from_mapinfo(&r);
            f->message[0] = (unsigned char)(t & 0xFF);
            f->message[1] = (unsigned char)(t >> 8 & 0xFF);
            f->message[2] = (unsigned char)(t >> 16 & 0xFF);
            // The channel the name holds, until an input tells the channel it came on.
            long number = 0, channel = 0;
            char kind[512] = "";
            const char* sn = r.srcname->s_name;
            if (std::strlen(sn) < 512 && std::sscanf(sn, "%ld.%511[^.].%ld.chan", &number, kind, &channel) == 3) f->channel = channel;
            else if (std::sscanf(sn, "bend.%ld.chan", &channel) == 1) f->channel = channel;
            else f->channel = 0;
        }
        f->mapping = r;
        // The value a moved controller set goes out once it rests: its answer, due later, sends the latest value.
        double now = 0;
        scheduler_gettime(f->sched, &now);
        if (now < f->inputdue) return 0;
    }
    if (inside_own_tick(f)) return 0;
    clock_fdelay(f->clock, 0);
    return 0;
}
