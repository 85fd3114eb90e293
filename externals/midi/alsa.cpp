// The ALSA sequencer MIDI driver, on the toolkit's MIDI devices: one port for every
// sequencer input and output the system lists, and virtual ports made on request
// ("createinport" / "createoutport"). It accepts itself only where the sequencer
// device exists. Received messages are queued one packet each from the toolkit's thread.
#include "externals/glue/kel_glue.h"
#include "externals/midi/assembler.h"
#include "media/midi/kel_midi.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

#pragma GCC diagnostic ignored "-Wcast-function-type"

namespace {

// The device keeps a raw pointer to this object as its callback, so an Input must stay at one
// address for as long as its device exists.
struct Input : juce::MidiInputCallback {
    t_midiportinfo* port = nullptr;
    // Empty for a virtual port, which has its device from the start and is never opened by
    // identifier.
    juce::String identifier;
    std::unique_ptr<juce::MidiInput> device;
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& m) override {
        // A virtual input starts its device before its port is made; a message arriving while port
        // is still null is dropped.
        if (port) sysmidi_enqbigpacket(port, m.getRawData(), m.getRawDataSize(), 1, 0.0);
    }
};
struct Output {
    t_midiportinfo* port = nullptr;
    juce::String identifier;
    std::unique_ptr<juce::MidiOutput> device;
    // One per output, so a half-received message or running status on one port can't mix with
    // bytes meant for another.
    kelmididrv::Assembler assembler;
};

struct State {
    // Held by pointer so that growth of the vector moves only the pointers, not the Input a device
    // calls back.
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<std::unique_ptr<Output>> outputs;
    // Held for a whole send and while ports are opened, created, deleted or stopped, so an Output
    // found for sending can't be destroyed before the send ends.
    std::mutex sendlock;
    bool opened = false;
};

struct t_alsadriver {
    // Must stay the first member: alsa_send gets a pointer to it and casts that back to the whole
    // driver.
    t_mididriver d;
    State* state;
};

t_class* s_class = nullptr;
constexpr long kFlags = SYSMIDI_PORT_ENABLED | SYSMIDI_PORT_PERSISTENT;

// Call with sendlock held; the pointer is good only while the entry stays in the list. Null means
// this driver has no such output, as after a stop or delete.
Output* output_of(t_alsadriver* x, t_midiportinfo* port) {
    for (auto& o : x->state->outputs)
        if (o->port == port) return o.get();
    return nullptr;
}

// Returns 0 if the port is unknown, not open or disabled, otherwise count, even when a single byte
// has only been stored and nothing has gone out yet.
long alsa_send(t_mididriver* d, t_midiportinfo* port, long count, long b1, long b2, long b3) {
    auto* x = reinterpret_cast<t_alsadriver*>(d);
    std::lock_guard<std::mutex> g(x->state->sendlock);
    Output* o = output_of(x, port);
    if (!o || !o->device || !port->p_enabled) return 0;
    auto send = [o](const unsigned char* m, size_t n) {
        o->device->sendMessageNow(juce::MidiMessage(m, (int)n));
    };
    unsigned char b[3] = {(unsigned char)b1, (unsigned char)b2, (unsigned char)b3};
    // Fed singly, 0x90 and 60 send nothing and 100 sends all three; 62 and 100 then send 0x90 62
    // 100, since the assembler keeps the status.
    if (count == 1) o->assembler.feed(b[0], send);
    else send(b, (size_t)count);
    return count;
}

// Does nothing for a device already open, so it can be repeated; one that failed to open stays
// null and is tried again next time.
void open_input(Input* in) {
    if (in->device || in->identifier.isEmpty()) return;
    in->device = juce::MidiInput::openDevice(in->identifier, in);
    // An opened input delivers nothing until it is started.
    if (in->device) in->device->start();
}
void open_output(Output* o) {
    if (!o->device && o->identifier.isNotEmpty()) o->device = juce::MidiOutput::openDevice(o->identifier);
}

void* ad_new() {
    auto* x = static_cast<t_alsadriver*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->state = new State;
    return x;
}
// Inputs are stopped before the list frees them, as their callbacks point into it. The identifiers
// go too, so "openports" has nothing to open until the lists are filled again.
void ad_stop(t_alsadriver* x) {
    std::lock_guard<std::mutex> g(x->state->sendlock);
    for (auto& in : x->state->inputs)
        if (in->device) in->device->stop();
    x->state->inputs.clear();
    x->state->outputs.clear();
}
void ad_free(t_alsadriver* x) {
    // Releases sendlock on return, which must happen before the State holding that mutex is
    // deleted.
    ad_stop(x);
    delete x->state;
}
void ad_info(t_alsadriver* x) {
    x->d.d_name = gensym("alsa");
    x->d.d_send = alsa_send;
    // Being present is not enough: the process needs both read and write access to the device.
    x->d.d_accept = access("/dev/snd/seq", R_OK | W_OK) == 0 ? 1 : 0;
}
// Only makes the ports and remembers each identifier; no device is opened until "openports". The
// port itself is given the display name.
void ad_setup(t_alsadriver* x, t_object*) {
    for (const juce::MidiDeviceInfo& info : juce::MidiInput::getAvailableDevices()) {
        auto in = std::make_unique<Input>();
        in->identifier = info.identifier;
        in->port = sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym(info.name.toRawUTF8()), &x->d.d_ob, 1, kFlags);
        x->state->inputs.push_back(std::move(in));
    }
    for (const juce::MidiDeviceInfo& info : juce::MidiOutput::getAvailableDevices()) {
        auto o = std::make_unique<Output>();
        o->identifier = info.identifier;
        o->port = sysmidi_createport(sysmidi_uniqueid(), nullptr, gensym(info.name.toRawUTF8()), &x->d.d_ob, 0, kFlags);
        x->state->outputs.push_back(std::move(o));
    }
}
void ad_openports(t_alsadriver* x) {
    std::lock_guard<std::mutex> g(x->state->sendlock);
    x->state->opened = true;
    for (auto& in : x->state->inputs) open_input(in.get());
    for (auto& o : x->state->outputs) open_output(o.get());
}
// A virtual port other programs connect to.
void ad_create(t_alsadriver* x, t_symbol* s, long ac, t_atom* av) {
    if (ac < 1 || av[0].a_type != A_SYM) return;
    juce::String name = juce::String::fromUTF8(av[0].a_w.w_sym->s_name);
    const long flags = kFlags | SYSMIDI_PORT_DYNAMIC;
    std::lock_guard<std::mutex> g(x->state->sendlock);
    // Both messages share this method, so the selector decides the direction; anything but
    // "createinport" makes an output.
    if (!std::strcmp(s->s_name, "createinport")) {
        auto in = std::make_unique<Input>();
        in->device = juce::MidiInput::createNewDevice(name, in.get());
        // The device comes before the port, so a failure returns with no port made and the Input
        // freed.
        if (!in->device) {
            error("alsa: could not make the input %s", av[0].a_w.w_sym->s_name);
            return;
        }
        in->device->start();
        in->port = sysmidi_createport(sysmidi_uniqueid(), nullptr, av[0].a_w.w_sym, &x->d.d_ob, 1, flags);
        x->state->inputs.push_back(std::move(in));
    } else {
        auto o = std::make_unique<Output>();
        o->device = juce::MidiOutput::createNewDevice(name);
        if (!o->device) {
            error("alsa: could not make the output %s", av[0].a_w.w_sym->s_name);
            return;
        }
        o->port = sysmidi_createport(sysmidi_uniqueid(), nullptr, av[0].a_w.w_sym, &x->d.d_ob, 0, flags);
        x->state->outputs.push_back(std::move(o));
    }
}
// Only the virtual ports this driver made can go; the device is closed first.
void ad_delete(t_alsadriver* x, t_midiportinfo* port, long isinput, short* result) {
    // On refusal result is left untouched; it becomes 1 only once a matching entry has been
    // removed.
    if (!port || !port->p_dynamic || !result) return;
    std::lock_guard<std::mutex> g(x->state->sendlock);
    if (isinput) {
        auto& v = x->state->inputs;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i]->port == port) {
                // Erasing destroys the Input that the callback runs on, so the device is stopped
                // first.
                if (v[i]->device) v[i]->device->stop();
                v.erase(v.begin() + (long)i);
                *result = 1;
                return;
            }
    } else {
        auto& v = x->state->outputs;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i]->port == port) {
                v.erase(v.begin() + (long)i);
                *result = 1;
                return;
            }
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) void ext_main(void*) {
    if (!common_symbols_init()) return;
    t_class* c = class_new("alsa", (method)ad_new, (method)ad_free, (long)sizeof(t_alsadriver), nullptr, 0);
    class_addmethod(c, (method)ad_info, "mididriverinfo", A_CANT, 0);
    class_addmethod(c, (method)ad_setup, "setup", A_CANT, 0);
    class_addmethod(c, (method)ad_openports, "openports", A_CANT, 0);
    class_addmethod(c, (method)ad_stop, "stop", A_CANT, 0);
    // A_GIMME passes the selector along, which ad_create needs to tell the two messages apart.
    class_addmethod(c, (method)ad_create, "createinport", A_GIMME, 0);
    class_addmethod(c, (method)ad_create, "createoutport", A_GIMME, 0);
    class_addmethod(c, (method)ad_delete, "deleteinport", A_CANT, 0);
    class_addmethod(c, (method)ad_delete, "deleteoutport", A_CANT, 0);
    class_register(gensym("nobox"), c);
    // ad_new allocates from this class, so it must be set before the first driver is made.
    s_class = c;
}
