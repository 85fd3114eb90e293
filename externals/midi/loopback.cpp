// The in-process loopback MIDI driver the tests load from a "mididrivers" folder: it
// makes three input and two output ports, takes packets handed to it from any thread and
// keeps every message sent to it. Built with LOOPBACK_REFUSE it is a driver that does not
// accept itself, so the manager must free it.
#include "externals/glue/kel_glue.h"
#include "media/midi/kel_midi.h"
#include "sched/kel_sched.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

struct Sent {
    t_midiportinfo* port;
    long count, b1, b2, b3;
    double time;   // the sender's logical time
};

struct t_loopback {
    t_mididriver d;
    t_object* manager;
    long opened;
    long stopped;
    long pref;           // a driver preference, saved and read back through "#MD"
    long enables;        // portenable calls
    std::mutex* lock;
    std::vector<Sent>* sent;
};

t_class* s_class = nullptr;

long lb_send(t_mididriver* d, t_midiportinfo* port, long count, long b1, long b2, long b3) {
    auto* x = reinterpret_cast<t_loopback*>(d);
    std::lock_guard<std::mutex> g(*x->lock);
    double now = 0;
    clock_getftime(&now);
    x->sent->push_back({port, count, b1, b2, b3, now});
    return count;
}

void* lb_new() {
    auto* x = static_cast<t_loopback*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->manager = static_cast<t_object*>(gensym("#SM_DI")->s_thing);
    x->lock = new std::mutex;
    x->sent = new std::vector<Sent>;
    return x;
}
void lb_free(t_loopback* x) {
    delete x->sent;
    delete x->lock;
    t_symbol* counter = gensym("##loopback_freed##");
    counter->s_thing = reinterpret_cast<void*>(reinterpret_cast<intptr_t>(counter->s_thing) + 1);
}
void lb_info(t_loopback* x) {
    x->d.d_send = lb_send;
#ifndef LOOPBACK_REFUSE
    x->d.d_name = gensym("loopback");
    x->d.d_accept = 1;
#else
    x->d.d_name = gensym("refuser");
#endif
}
void lb_setup(t_loopback* x, t_object*) {
    const long flags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_PERSISTENT;
    for (const char* n : {"loop in 1", "loop in 2", "loop in 3"})
        sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym(n), &x->d.d_ob, 1, flags);
    for (const char* n : {"loop out 1", "loop out 2"})
        sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym(n), &x->d.d_ob, 0, flags);
}
void lb_openports(t_loopback* x) { ++x->opened; }
void lb_stop(t_loopback* x) { ++x->stopped; }
void lb_portenable(t_loopback* x, t_midiportinfo*, long) { ++x->enables; }
void lb_saveprefs(t_loopback* x, t_symbol* to, t_binbuf* b) {
    t_atom a[3];
    atom_setsym(a, to);
    atom_setsym(a + 1, gensym("loopbackpref"));
    atom_setlong(a + 2, x->pref);
    binbuf_append(b, nullptr, 3, a);
    t_atom semi;
    semi.a_type = A_SEMI;
    semi.a_w.w_long = 0;
    binbuf_append(b, nullptr, 1, &semi);
}
void lb_pref(t_loopback* x, t_atom_long v) { x->pref = (long)v; }
void lb_create(t_loopback* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) return;
    long isinput = !std::strcmp(s->s_name, "createinport");
    sysmidi_createport(sysmidi_uniqueid(), nullptr, av[0].a_w.w_sym, &x->d.d_ob, isinput,
                       SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_DYNAMIC | SYSMIDI_PORT_PERSISTENT);
}
void lb_delete(t_loopback*, t_midiportinfo*, long, short* result) {
    if (result) *result = 1;
}

// For the tests: hand a packet to the queue as a driver thread would.
void lb_inject(t_loopback*, t_midiportinfo* port, const unsigned char* data, long length, long stamp, double* time) {
    sysmidi_enqbigpacket(port, data, length, stamp, time ? *time : 0.0);
}
// What was sent, one message at a time; 0 past the end.
long lb_sent(t_loopback* x, long index, long* out) {
    std::lock_guard<std::mutex> g(*x->lock);
    if (index < 0 || index >= (long)x->sent->size()) return 0;
    const Sent& s = (*x->sent)[index];
    out[0] = (long)(intptr_t)s.port;
    out[1] = s.count;
    out[2] = s.b1;
    out[3] = s.b2;
    out[4] = s.b3;
    return 1;
}
// The logical time a message was sent at; 0 past the end.
long lb_senttime(t_loopback* x, long index, double* out) {
    std::lock_guard<std::mutex> g(*x->lock);
    if (index < 0 || index >= (long)x->sent->size()) return 0;
    *out = (*x->sent)[index].time;
    return 1;
}
void lb_clear(t_loopback* x) {
    std::lock_guard<std::mutex> g(*x->lock);
    x->sent->clear();
}
// Counters the tests read: opened, stopped, enable calls, the preference.
void lb_counters(t_loopback* x, long* out) {
    out[0] = x->opened;
    out[1] = x->stopped;
    out[2] = x->enables;
    out[3] = x->pref;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) return;
#ifndef LOOPBACK_REFUSE
    const char* name = "loopback";
#else
    const char* name = "refuser";
#endif
    t_class* c = class_new(name, (method)lb_new, (method)lb_free, (long)sizeof(t_loopback), nullptr, 0);
    class_addmethod(c, (method)lb_info, "mididriverinfo", A_CANT, 0);
    class_addmethod(c, (method)lb_setup, "setup", A_CANT, 0);
    class_addmethod(c, (method)lb_openports, "openports", A_CANT, 0);
    class_addmethod(c, (method)lb_stop, "stop", A_CANT, 0);
    class_addmethod(c, (method)lb_portenable, "portenable", A_CANT, 0);
    class_addmethod(c, (method)lb_saveprefs, "saveprefs", A_CANT, 0);
    class_addmethod(c, (method)lb_pref, "loopbackpref", A_LONG, 0);
    class_addmethod(c, (method)lb_create, "createinport", A_GIMME, 0);
    class_addmethod(c, (method)lb_create, "createoutport", A_GIMME, 0);
    class_addmethod(c, (method)lb_delete, "deleteinport", A_CANT, 0);
    class_addmethod(c, (method)lb_delete, "deleteoutport", A_CANT, 0);
    class_addmethod(c, (method)lb_inject, "inject", A_CANT, 0);
    class_addmethod(c, (method)lb_sent, "sent", A_CANT, 0);
    class_addmethod(c, (method)lb_senttime, "senttime", A_CANT, 0);
    class_addmethod(c, (method)lb_clear, "clearsent", A_CANT, 0);
    class_addmethod(c, (method)lb_counters, "counters", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}
