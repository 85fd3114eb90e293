// The signal layer's device drivers: JACK and ALSA through the audio device wrapper.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"
#include "media/audio/kel_audio.h"
#include "media/dsp/kel_jacklib.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

using keldsp::Driver;

typedef void (*t_iocallback)(t_object*, const float* const*, long, float* const*, long, long);

void io(t_object*, const float* const* in, long nin, float* const* out, long nout, long frames) {
    dsp_perform_io(in, nin, out, nout, frames);
}

struct Device {
    const char* type;
    t_object* wrapper = nullptr;
    t_symbol* want = nullptr;    // the device the next open takes; null: the type's default
    t_symbol* made = nullptr;    // the one the wrapper holds, null for its default
};
Device g_jack{"JACK"}, g_alsa{"ALSA"};

bool dev_open(Device& d, double* sr, long* vs) {
    if (!d.wrapper) {
        d.wrapper = static_cast<t_object*>(
            object_new(gensym("nobox"), gensym("jaudiowrapper"), keldsp::engine().object, gensym(d.type)));
        if (!d.wrapper) return false;
        object_method(d.wrapper, gensym("setiocallback"), reinterpret_cast<void*>(&io));
    }
    if (d.want != d.made) {
        object_method(d.wrapper, gensym("createdevice"), d.want, d.want);
        d.made = d.want;
    }
    object_method(d.wrapper, gensym("setsamplerate"), (void*)(intptr_t)long(*sr));
    object_method(d.wrapper, gensym("setvectorsize"), (void*)(intptr_t)*vs);
    object_method(d.wrapper, gensym("open"));
    if (!object_method(d.wrapper, gensym("isopen"))) return false;
    object_method(d.wrapper, gensym("getcurrentformat"), sr, vs);
    return true;
}

// Kel's own JACK clients are no devices: the toolkit leaves out its client's name, and the
// server's numbered forms of it ("kel-01", when the MIDI driver's client came first) go too.
bool own_client(const char* name) {
    const size_t n = std::strlen(JUCE_JACK_CLIENT_NAME);
    if (std::strncmp(name, JUCE_JACK_CLIENT_NAME, n) != 0) return false;
    if (!name[n]) return true;
    if (name[n] != '-' || !name[n + 1]) return false;
    for (const char* c = name + n + 1; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

void dev_scan(Device& d, std::vector<t_symbol*>& names) {
    t_object* list = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jaw_typelist")));
    if (!list) return;
    t_symbol** got = nullptr;
    long n = 0;
    object_method(list, gensym("getdevicenames"), gensym(d.type), (void*)(intptr_t)1, &got, &n);
    const bool jack = std::strcmp(d.type, "JACK") == 0;
    for (long i = 0; i < n; ++i)
        if (!jack || !own_client(got[i]->s_name)) names.push_back(got[i]);
    if (got) sysmem_freeptr(got);
    object_free(list);
}

t_object* dev_wrapper(Device& d) { return d.wrapper && object_method(d.wrapper, gensym("isopen")) ? d.wrapper : nullptr; }
void dev_choose(Device& d, t_symbol* device) { d.want = device && *device->s_name ? device : nullptr; }
bool dev_format(Device& d, double* sr, long* vs) {
    if (!dev_wrapper(d)) return false;
    object_method(d.wrapper, gensym("getcurrentformat"), sr, vs);
    return true;
}
// Any thread: the device is not changed while audio runs on it.
long dev_xruns(Device& d) { return jaudiowrapper_getxruncount(d.wrapper); }

// Without a server's socket the toolkit is not asked: it would take the library's time.
bool jack_open(double* sr, long* vs) { return (g_jack.wrapper || kel_jack_server_may_run()) && dev_open(g_jack, sr, vs); }
void jack_start() { object_method(g_jack.wrapper, gensym("start")); }
void jack_stop() { object_method(g_jack.wrapper, gensym("stop")); }
void jack_scan(std::vector<t_symbol*>& v) {
    if (kel_jack_server_may_run()) dev_scan(g_jack, v);
}
bool jack_format(double* sr, long* vs) { return dev_format(g_jack, sr, vs); }
long jack_xruns() { return dev_xruns(g_jack); }
bool alsa_format(double* sr, long* vs) { return dev_format(g_alsa, sr, vs); }
long alsa_xruns() { return dev_xruns(g_alsa); }
t_object* jack_wrapper() { return dev_wrapper(g_jack); }
void jack_choose(t_symbol* s) { dev_choose(g_jack, s); }
bool alsa_open(double* sr, long* vs) { return dev_open(g_alsa, sr, vs); }
void alsa_start() { object_method(g_alsa.wrapper, gensym("start")); }
void alsa_stop() { object_method(g_alsa.wrapper, gensym("stop")); }
void alsa_scan(std::vector<t_symbol*>& v) { dev_scan(g_alsa, v); }
t_object* alsa_wrapper() { return dev_wrapper(g_alsa); }
void alsa_choose(t_symbol* s) { dev_choose(g_alsa, s); }

const Driver g_jackdriver{"JACK", jack_open, jack_start, jack_stop, true, jack_scan, jack_wrapper, jack_choose, jack_format, jack_xruns};
const Driver g_alsadriver{"ALSA", alsa_open, alsa_start, alsa_stop, true, alsa_scan, alsa_wrapper, alsa_choose, alsa_format, alsa_xruns};

} // namespace

KEL_API void dsp_devices_init(void) {
    // libjack is silenced where the toolkit's device types are made (the device list), so a
    // run that never asks for a device never loads it.
    keldsp::register_driver(&g_jackdriver);
    keldsp::register_driver(&g_alsadriver);
}
