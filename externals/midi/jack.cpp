// The JACK MIDI driver: one JACK client "kel" with a MIDI input and a MIDI output port,
// when a JACK server is running (none is started). Incoming events are queued one packet
// each from JACK's process thread; outgoing bytes are assembled into whole messages and
// handed to the process thread through a lock-free ring.
#include "externals/glue/kel_glue.h"
#include "externals/midi/assembler.h"
#include "media/dsp/kel_jacklib.h"
#include "media/midi/kel_midi.h"
#include "sched/kel_qelem.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstring>
#include <mutex>

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

constexpr size_t kSysexMax = kelmididrv::Assembler::kMax;
constexpr size_t kRingBytes = 1 << 16;

struct t_jackdriver {
    t_mididriver d;
    jack_client_t* client;
    jack_port_t* in;
    jack_port_t* out;
    t_midiportinfo* inport;
    t_midiportinfo* outport;
    jack_ringbuffer_t* ring;     // outgoing events: a 2-byte length, then the bytes
    std::mutex* sendlock;        // several threads may send
    kelmididrv::Assembler* assembler;   // single bytes into whole messages
    std::atomic<int> active;
};

t_class* s_class = nullptr;

void push_event(t_jackdriver* x, const unsigned char* bytes, size_t n) {
    if (!x->ring || n == 0 || n > kSysexMax) return;
    if (jack_ringbuffer_write_space(x->ring) < n + 2) return;   // the ring is full: dropped
    unsigned char len[2] = {(unsigned char)(n & 0xFF), (unsigned char)(n >> 8)};
    jack_ringbuffer_write(x->ring, reinterpret_cast<const char*>(len), 2);
    jack_ringbuffer_write(x->ring, reinterpret_cast<const char*>(bytes), n);
}

long jack_send(t_mididriver* d, t_midiportinfo* port, long count, long b1, long b2, long b3) {
    auto* x = reinterpret_cast<t_jackdriver*>(d);
    if (!x->active.load() || port != x->outport || !port->p_enabled) return 0;
    std::lock_guard<std::mutex> g(*x->sendlock);
    unsigned char b[3] = {(unsigned char)b1, (unsigned char)b2, (unsigned char)b3};
    if (count == 1) x->assembler->feed(b[0], [x](const unsigned char* m, size_t n) { push_event(x, m, n); });
    else push_event(x, b, (size_t)count);
    return count;
}

int process(jack_nframes_t frames, void* arg) {
    auto* x = static_cast<t_jackdriver*>(arg);
    if (x->in && x->inport) {
        void* buf = jack_port_get_buffer(x->in, frames);
        jack_nframes_t n = jack_midi_get_event_count(buf);
        for (jack_nframes_t i = 0; i < n; ++i) {
            jack_midi_event_t ev;
            if (jack_midi_event_get(&ev, buf, i) == 0 && ev.size > 0)
                sysmidi_enqbigpacket(x->inport, ev.buffer, (t_atom_long)ev.size, 1, 0.0);
        }
    }
    if (x->out) {
        void* buf = jack_port_get_buffer(x->out, frames);
        jack_midi_clear_buffer(buf);
        unsigned char len[2];
        unsigned char bytes[kSysexMax];
        while (jack_ringbuffer_read_space(x->ring) >= 2) {
            jack_ringbuffer_peek(x->ring, reinterpret_cast<char*>(len), 2);
            size_t n = len[0] | (size_t)len[1] << 8;
            if (jack_ringbuffer_read_space(x->ring) < n + 2) break;
            jack_midi_data_t* room = jack_midi_event_reserve(buf, 0, n);
            if (!room) break;   // the period is full: the rest goes next period
            jack_ringbuffer_read_advance(x->ring, 2);
            jack_ringbuffer_read(x->ring, reinterpret_cast<char*>(bytes), n);
            std::memcpy(room, bytes, n);
        }
    }
    return 0;
}

void* jd_new() {
    auto* x = static_cast<t_jackdriver*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->sendlock = new std::mutex;
    x->assembler = new kelmididrv::Assembler;
    return x;
}
void jd_close(t_jackdriver* x) {
    x->active.store(0);
    if (x->client) {
        jack_deactivate(x->client);
        jack_client_close(x->client);
        x->client = nullptr;
    }
}
void jd_free(t_jackdriver* x) {
    jd_close(x);
    if (x->ring) jack_ringbuffer_free(x->ring);
    delete x->sendlock;
    delete x->assembler;
}
void jd_info(t_jackdriver* x) {
    x->d.d_name = gensym("jack");
    x->d.d_send = jack_send;
    x->d.d_accept = 1;
}
// The server went away (stopped, or it dropped Kel): the ports are gone with it, so they
// leave the port lists, on the main thread, where the lists and the windows live.
void jd_lost(t_jackdriver* x, t_symbol*, short, t_atom*) {
    jd_close(x);
    for (long isinput : {1, 0}) {
        t_midiportinfo*& p = isinput ? x->inport : x->outport;
        if (!p) continue;
        p->p_deleted = 1;
        p = nullptr;
        sysmidi_deletemarked(isinput);
    }
    x->in = x->out = nullptr;
}
void jd_shutdown(void* arg) {
    auto* x = static_cast<t_jackdriver*>(arg);
    x->active.store(0);
    defer_low(x, (method)jd_lost, nullptr, 0, nullptr);
}

void jd_setup(t_jackdriver* x, t_object*) {
    // The library's own lines would go to standard error; an absent server is no error here.
    kel_jack_quiet();
    if (!kel_jack_server_may_run()) return;   // no server: the driver has no ports
    jack_status_t status;
    x->client = jack_client_open("kel", JackNoStartServer, &status);
    if (!x->client) return;   // no server: the driver has no ports
    x->in = jack_port_register(x->client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    x->out = jack_port_register(x->client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    x->ring = jack_ringbuffer_create(kRingBytes);
    jack_set_process_callback(x->client, process, x);
    jack_on_shutdown(x->client, jd_shutdown, x);
    const long flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_PERSISTENT;
    if (x->in) x->inport = sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym(jack_port_name(x->in)), &x->d.d_ob, 1, flags);
    if (x->out)
        x->outport = sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym(jack_port_name(x->out)), &x->d.d_ob, 0, flags);
}
void jd_openports(t_jackdriver* x) {
    if (!x->client || x->active.load()) return;
    if (jack_activate(x->client) == 0) x->active.store(1);
}
void jd_stop(t_jackdriver* x) { jd_close(x); }

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) return;
    t_class* c = class_new("jack", (method)jd_new, (method)jd_free, (long)sizeof(t_jackdriver), nullptr, 0);
    class_addmethod(c, (method)jd_info, "mididriverinfo", A_CANT, 0);
    class_addmethod(c, (method)jd_setup, "setup", A_CANT, 0);
    class_addmethod(c, (method)jd_openports, "openports", A_CANT, 0);
    class_addmethod(c, (method)jd_stop, "stop", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}
