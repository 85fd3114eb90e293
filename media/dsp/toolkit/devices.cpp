// The signal layer's device drivers: JACK and ALSA through the audio device wrapper.
#include "media/dsp/dsp_impl.h"

#include "kernel/kel.h"

#include <cstdint>

namespace {

using keldsp::Driver;

typedef void (*t_iocallback)(t_object*, const float* const*, long, float* const*, long, long);

void io(t_object*, const float* const* in, long nin, float* const* out, long nout, long frames) {
    dsp_perform_io(in, nin, out, nout, frames);
}

struct Device {
    const char* type;
    t_object* wrapper = nullptr;
};
Device g_jack{"JACK"}, g_alsa{"ALSA"};

bool dev_open(Device& d, double* sr, long* vs) {
    if (!d.wrapper) {
        d.wrapper = static_cast<t_object*>(
            object_new(gensym("nobox"), gensym("jaudiowrapper"), keldsp::engine().object, gensym(d.type)));
        if (!d.wrapper) return false;
        object_method(d.wrapper, gensym("setiocallback"), reinterpret_cast<void*>(&io));
    }
    object_method(d.wrapper, gensym("setsamplerate"), (void*)(intptr_t)long(*sr));
    object_method(d.wrapper, gensym("setvectorsize"), (void*)(intptr_t)*vs);
    object_method(d.wrapper, gensym("open"));
    if (!object_method(d.wrapper, gensym("isopen"))) return false;
    object_method(d.wrapper, gensym("getcurrentformat"), sr, vs);
    return true;
}

bool jack_open(double* sr, long* vs) { return dev_open(g_jack, sr, vs); }
void jack_start() { object_method(g_jack.wrapper, gensym("start")); }
void jack_stop() { object_method(g_jack.wrapper, gensym("stop")); }
bool alsa_open(double* sr, long* vs) { return dev_open(g_alsa, sr, vs); }
void alsa_start() { object_method(g_alsa.wrapper, gensym("start")); }
void alsa_stop() { object_method(g_alsa.wrapper, gensym("stop")); }

const Driver g_jackdriver{"JACK", jack_open, jack_start, jack_stop, true};
const Driver g_alsadriver{"ALSA", alsa_open, alsa_start, alsa_stop, true};

} // namespace

KEL_API void dsp_devices_init(void) {
    keldsp::register_driver(&g_jackdriver);
    keldsp::register_driver(&g_alsadriver);
}
