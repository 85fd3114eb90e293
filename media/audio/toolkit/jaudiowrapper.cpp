// Audio devices for the outside signal layer: "jaw_typelist" names the device types
// (ALSA and JACK on this system) and "jaudiowrapper" owns one device of one type, opens
// it with a sample rate and vector size and relays its callbacks to the owner.
#include "media/audio/kel_audio.h"

#include "kernel/kel.h"
#include "media/audio/audio_class.h"
#include "media/audio/toolkit/jaudiowrapper.h"
#include "media/dsp/kel_jacklib.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <vector>

using kel::audio::add_cant_methods;
using kel::audio::M;

// The device's channel arrays and counts are handed on as they came, with the counts widened to
// long. It runs on the device's audio thread, so it must not block.
typedef void (*t_jaw_iocallback)(t_object* owner, const float* const* in, long nin, float* const* out, long nout,
                                 long frames);
// Says only that the list of devices changed, not how; the owner asks for the names again.
typedef void (*t_jaw_hwcallback)(t_object* owner);

// Declared ahead because the relay points to the wrapper and the wrapper points to the relay.
struct _jaudiowrapper;
typedef struct _jaudiowrapper t_jaudiowrapper;

namespace {

// One object serves as the device's callback and as the device type's listener, and turns both
// into calls of plain C functions. It belongs to the wrapper it points to and must outlive the
// device that calls it.
class WrapperCallback : public juce::AudioIODeviceCallback, public juce::AudioIODeviceType::Listener {
public:
    explicit WrapperCallback(t_jaudiowrapper* x) : x_(x) {}
    // The toolkit calls the form with a context, which Kel does not use.
    void audioDeviceIOCallbackWithContext(const float* const* in, int nin, float* const* out, int nout, int frames,
                                          const juce::AudioIODeviceCallbackContext&) override {
        audioDeviceIOCallback(in, nin, out, nout, frames);
    }
    void audioDeviceIOCallback(const float* const* in, int nin, float* const* out, int nout, int frames);
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    // A device that fails while running would otherwise fall silent with no word of why.
    void audioDeviceError(const juce::String& message) override;
    void audioDeviceListChanged() override;

private:
    t_jaudiowrapper* x_;
};

// The two lists run in parallel: names[i] is the name of types[i]. Lookups find an index in one
// and use it in the other, so they must be filled and changed together.
struct DeviceList {
    std::unique_ptr<juce::AudioDeviceManager> manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    std::vector<t_symbol*> names;
};
// Null until list_make runs and again after jaudiowrapper_quit. Wrappers borrow their type from
// here.
DeviceList* g_list = nullptr;
// Set once registration is done; it also marks the class as registered.
t_class* g_class = nullptr;
t_class* g_typelist_class = nullptr;

}  // namespace

struct _jaudiowrapper {
    t_object ob;
    // Passed as first argument to both callbacks; the wrapper does not free it.
    t_object* owner;
    // Borrowed from g_list, which deletes it.
    juce::AudioIODeviceType* type;
    // Owned, and replaced by jaw_createdevice. It is null when the toolkit could make no device,
    // so methods test it before use.
    juce::AudioIODevice* device;
    // Atomic because the owner may set it while the audio thread reads it; null means no call.
    std::atomic<t_jaw_iocallback> iocallback;
    std::atomic<t_jaw_hwcallback> hwcallback;
    WrapperCallback* relay;
    // Rate and size as asked for. They take effect when the device is next opened, and the device
    // may settle on others, which jaw_getcurrentformat reports.
    double samplerate;
    long vectorsize;
    // The names last given to jaw_createdevice, kept to find their place in the device list.
    t_symbol* inputname;
    t_symbol* outputname;
    long opencount;   // how many times the device was opened (for diagnostics)
};

namespace {

void WrapperCallback::audioDeviceIOCallback(const float* const* in, int nin, float* const* out, int nout,
                                            int frames) {
    // Loaded once, so the pointer tested is the pointer called even if it is cleared in between. A
    // block that has already loaded it finishes with the old function.
    if (t_jaw_iocallback f = x_->iocallback.load()) f(x_->owner, in, nin, out, nout, frames);
}

void WrapperCallback::audioDeviceError(const juce::String& message) {
    // The text goes in as an argument, not as the format, so a percent sign in a device's message
    // prints as it is.
    error("audio device error: %s", message.toRawUTF8());
}

void WrapperCallback::audioDeviceListChanged() {
    if (t_jaw_hwcallback f = x_->hwcallback.load()) f(x_->owner);
}

// Made at the first question about device types or devices, not with the classes: a run
// that asks none never makes the toolkit's device types (nor loads libjack for them).
void list_make() {
    // Covers the test as well as the making, so two threads that ask first at the same moment
    // build one list.
    static std::mutex made;
    std::lock_guard<std::mutex> g(made);
    if (g_list) return;
    // Before the toolkit first asks libjack for a server, which would say so on standard error.
    kel_jack_quiet();
    g_list = new DeviceList();
    g_list->manager = std::make_unique<juce::AudioDeviceManager>();
    g_list->manager->createAudioDeviceTypes(g_list->types);
    // Names are kept as symbols, so a type asked for by name is found by comparing pointers.
    for (auto* t : g_list->types) g_list->names.push_back(gensym(t->getTypeName().toRawUTF8()));
}

// An array from the sysmem allocator for a caller to keep. A count of 0 still allocates one item,
// so an empty result is a valid pointer with count 0 and null means only that memory ran out.
template <typename T>
T* newarray(size_t n) {
    return static_cast<T*>(sysmem_newptr(static_cast<long>(sizeof(T) * (n ? n : 1))));
}

// The array passes to the caller, while its symbols belong to the symbol table. On a null argument
// or failed allocation both results stay as they were, so callers should set them beforehand.
void give_names(const juce::StringArray& names, t_symbol*** out, long* count) {
    if (!out || !count) return;
    auto* a = newarray<t_symbol*>(static_cast<size_t>(names.size()));
    if (!a) return;
    for (int i = 0; i < names.size(); i++) a[i] = gensym(names[i].toRawUTF8());
    *out = a;
    *count = names.size();
}

// Does nothing for a device that is already open, so jaw_start and jaw_openonly can be called in
// either order.
void jaw_open(t_jaudiowrapper* x) {
    if (!x->device || x->device->isOpen()) return;
    juce::BigInteger ins, outs;
    // Asks for every channel the device names: two inputs set bits 0 and 1, and no inputs leave
    // the mask empty.
    ins.setRange(0, x->device->getInputChannelNames().size(), true);
    outs.setRange(0, x->device->getOutputChannelNames().size(), true);
    // The error text that open returns is not kept; jaw_start asks isOpen to learn whether it
    // worked.
    x->device->open(ins, outs, x->samplerate, static_cast<int>(x->vectorsize));
    x->opencount++;
}

// A device takes its rate and block size only when opened, so a new value needs a close and an
// open. A closed device is left alone and picks the value up at its next open.
void jaw_reopen(t_jaudiowrapper* x) {
    if (!x->device || !x->device->isOpen()) return;
    // Asked before closing, because afterwards the device no longer knows; one that was open but
    // idle comes back open and idle.
    if (x->device->isPlaying()) {
        x->device->stop();
        x->device->close();
        jaw_open(x);
        x->device->start(x->relay);
    } else {
        x->device->close();
        jaw_open(x);
    }
}

void* jaw_new(t_object* owner, t_symbol* typename_) {
    list_make();
    juce::AudioIODeviceType* type = nullptr;
    const char* asked = typename_ ? typename_->s_name : "";
    if (!g_list->types.isEmpty()) {
        // A null or empty name picks the first type.
        if (!typename_ || !*asked) type = g_list->types[0];
        else
            for (size_t i = 0; i < g_list->names.size(); i++)
                if (g_list->names[i] == typename_) type = g_list->types[static_cast<int>(i)];
    }
    // Also reached when the system offers no device types at all. Nothing has been allocated yet,
    // so there is nothing to undo.
    if (!type) {
        error("unknown audio device type %s", asked);
        return nullptr;
    }
    auto* x = static_cast<t_jaudiowrapper*>(object_alloc(g_class));
    if (!x) return nullptr;
    x->owner = owner;
    x->type = type;
    // The toolkit wants a scan before names or default indexes are asked for.
    type->scanForDevices();
    juce::StringArray ins = type->getDeviceNames(true), outs = type->getDeviceNames(false);
    // An index outside the list gives an empty string here, which stands for no device on that
    // side.
    juce::String in = ins[type->getDefaultDeviceIndex(true)], out = outs[type->getDefaultDeviceIndex(false)];
    // The toolkit takes the output name first, the reverse of jaw_createdevice's own arguments.
    x->device = type->createDevice(out, in);
    x->relay = new WrapperCallback(x);
    type->addListener(x->relay);
    return x;
}

// The order matters: the device goes first because it may still be calling the relay, and the
// relay leaves the type's listeners before it is deleted because the type lives on in g_list.
void jaw_free(t_jaudiowrapper* x) {
    delete x->device;
    x->device = nullptr;
    if (x->relay) {
        if (x->type) x->type->removeListener(x->relay);
        delete x->relay;
        x->relay = nullptr;
    }
}

// Without a device the results are left untouched; otherwise the array becomes the caller's.
void jaw_getsamplerates(t_jaudiowrapper* x, double** out, long* count) {
    if (!x->device || !out || !count) return;
    auto r = x->device->getAvailableSampleRates();
    auto* a = newarray<double>(static_cast<size_t>(r.size()));
    if (!a) return;
    for (int i = 0; i < r.size(); i++) a[i] = r[i];
    *out = a;
    *count = r.size();
}

void jaw_getvectorsizes(t_jaudiowrapper* x, long** out, long* count) {
    if (!x->device || !out || !count) return;
    auto r = x->device->getAvailableBufferSizes();
    auto* a = newarray<long>(static_cast<size_t>(r.size()));
    if (!a) return;
    // Copied item by item because the toolkit's sizes are int and the caller's are long.
    for (int i = 0; i < r.size(); i++) a[i] = r[i];
    *out = a;
    *count = r.size();
}

// The flag is nonzero for outputs, whereas the toolkit's is true for inputs, hence the comparison
// with 0. Scanning again picks up devices that came or went since the last question.
void jaw_getdevicenames(t_jaudiowrapper* x, long outputs, t_symbol*** out, long* count) {
    x->type->scanForDevices();
    give_names(x->type->getDeviceNames(outputs == 0), out, count);
}

void jaw_getnuminputchannels(t_jaudiowrapper* x, long* n) {
    if (x->device && n) *n = x->device->getInputChannelNames().size();
}
void jaw_getnumoutputchannels(t_jaudiowrapper* x, long* n) {
    if (x->device && n) *n = x->device->getOutputChannelNames().size();
}
void jaw_getinputchannelnames(t_jaudiowrapper* x, t_symbol*** out, long* count) {
    if (x->device) give_names(x->device->getInputChannelNames(), out, count);
}
void jaw_getoutputchannelnames(t_jaudiowrapper* x, t_symbol*** out, long* count) {
    if (x->device) give_names(x->device->getOutputChannelNames(), out, count);
}
// The index is both stored and returned, so out may be null.
long jaw_getdefaultdeviceindex(t_jaudiowrapper* x, long outputs, long* out) {
    long i = x->type->getDefaultDeviceIndex(outputs == 0);
    if (out) *out = i;
    return i;
}

// Answers 0 when there is no device, no name or no match, so 0 does not prove that the first
// device is in use. With devices A and B, the name B gives 1 and an unknown C gives 0.
long current_index(t_jaudiowrapper* x, bool input, t_symbol* name) {
    if (!x->device || !name) return 0;
    x->type->scanForDevices();
    int i = x->type->getDeviceNames(input).indexOf(juce::String::fromUTF8(name->s_name));
    return i < 0 ? 0 : i;
}
void jaw_getcurrentinputdeviceindex(t_jaudiowrapper* x, long* out) {
    if (out) *out = current_index(x, true, x->inputname);
}
void jaw_getcurrentoutputdeviceindex(t_jaudiowrapper* x, long* out) {
    if (out) *out = current_index(x, false, x->outputname);
}
void jaw_getdefaultvectorsize(t_jaudiowrapper* x, long* out) {
    if (out) *out = x->device ? x->device->getDefaultBufferSize() : 0;
}
// Prefers 44100 when the device offers it, else takes its first rate: 48000 and 96000 give 48000.
// No device or no rates gives 0.
void jaw_getdefaultsamplerate(t_jaudiowrapper* x, double* out) {
    if (!out) return;
    *out = 0;
    if (!x->device) return;
    auto r = x->device->getAvailableSampleRates();
    if (r.isEmpty()) return;
    *out = r.contains(44100.0) ? 44100.0 : r[0];
}
// An unchanged value returns early, as reopening would interrupt the sound. jaw_setvectorsize does
// the same.
void jaw_setsamplerate(t_jaudiowrapper* x, long sr) {
    if (static_cast<double>(sr) == x->samplerate) return;
    x->samplerate = static_cast<double>(sr);
    jaw_reopen(x);
}
void jaw_setvectorsize(t_jaudiowrapper* x, long vs) {
    if (vs == x->vectorsize) return;
    x->vectorsize = vs;
    jaw_reopen(x);
}
// The old device is deleted before the new one is made, so the two never compete for the same
// hardware. The new one is neither open nor started, whatever the old one was doing; the callbacks
// stay set.
void jaw_createdevice(t_jaudiowrapper* x, t_symbol* in, t_symbol* out) {
    delete x->device;
    x->device = nullptr;
    const char* ins = in ? in->s_name : "";
    const char* outs = out ? out->s_name : "";
    cpost("jaudiowrapper_createdevice %s %s\n", ins, outs);
    x->inputname = in;
    x->outputname = out;
    x->device = x->type->createDevice(juce::String::fromUTF8(outs), juce::String::fromUTF8(ins));
}
void jaw_setiocallback(t_jaudiowrapper* x, t_jaw_iocallback f) { x->iocallback.store(f); }
void jaw_sethardwarecallback(t_jaudiowrapper* x, t_jaw_hwcallback f) { x->hwcallback.store(f); }
// Opens the device if need be and starts it only if that worked; jaw_isopen tells the caller
// which.
void jaw_start(t_jaudiowrapper* x) {
    if (!x->device) return;
    jaw_open(x);
    if (x->device->isOpen()) x->device->start(x->relay);
}
// Leaves the device open, so a later start does not open it again.
void jaw_stop(t_jaudiowrapper* x) {
    if (x->device) x->device->stop();
}
// Opens without starting, so a driver can tell whether the device runs here.
void jaw_openonly(t_jaudiowrapper* x) { jaw_open(x); }
long jaw_isopen(t_jaudiowrapper* x) { return x->device && x->device->isOpen() ? 1 : 0; }
// Reports what the device really runs at, not what was asked for. Unless it is open the results
// are left untouched, unlike jaw_getlatency, which then gives 0.
void jaw_getcurrentformat(t_jaudiowrapper* x, double* sr, long* vs) {
    if (!x->device || !x->device->isOpen()) return;
    if (sr) *sr = x->device->getCurrentSampleRate();
    if (vs) *vs = x->device->getCurrentBufferSizeSamples();
}

void jaw_getlatency(t_jaudiowrapper* x, long* in, long* out) {
    bool open = x->device && x->device->isOpen();
    if (in) *in = open ? x->device->getInputLatencyInSamples() : 0;
    if (out) *out = open ? x->device->getOutputLatencyInSamples() : 0;
}
t_symbol* jaw_getdevicename(t_jaudiowrapper* x) {
    return gensym(x->device ? x->device->getName().toRawUTF8() : "");
}

// Hands out the list's own array, not a copy: the caller must not free it, and it is valid until
// jaudiowrapper_quit. The other name queries give arrays that the caller keeps.
void tl_gettypes(t_object*, t_symbol*** out, long* count) {
    list_make();
    if (out) *out = g_list->names.data();
    if (count) *count = static_cast<long>(g_list->names.size());
}

// The device names a type offers, scanned now, without opening any device.
void tl_getdevicenames(t_object*, t_symbol* type, long outputs, t_symbol*** out, long* count) {
    list_make();
    // A type that is not in the list leaves the results untouched.
    for (size_t i = 0; i < g_list->names.size(); i++)
        if (g_list->names[i] == type) {
            juce::AudioIODeviceType* t = g_list->types[static_cast<int>(i)];
            t->scanForDevices();
            give_names(t->getDeviceNames(outputs == 0), out, count);
            return;
        }
}

void* tl_new() { return object_alloc(g_typelist_class); }

}  // namespace

// The class is checked before the cast, since the object may be of another class with another
// layout.
juce::AudioIODeviceCallback* kel::audio::jaudiowrapper_relay(t_object* x) {
    return x && object_classname(x) == gensym("jaudiowrapper") ? reinterpret_cast<t_jaudiowrapper*>(x)->relay : nullptr;
}

KEL_API long jaudiowrapper_getopencount(t_object* x) {
    return x && object_classname(x) == gensym("jaudiowrapper") ? reinterpret_cast<t_jaudiowrapper*>(x)->opencount : 0;
}

// The device's late blocks since it opened; 0 for none. The toolkit keeps the count in an
// atomic, so the audio thread may ask.
KEL_API long jaudiowrapper_getxruncount(t_object* x) {
    // Compares class pointers rather than names, so the audio thread needs no symbol lookup.
    auto* w = g_class && object_class(x) == g_class ? reinterpret_cast<t_jaudiowrapper*>(x) : nullptr;
    return w && w->device ? w->device->getXRunCount() : 0;
}

KEL_API void jaw_typelist_initclass(void) {
    if (g_typelist_class) return;
    t_class* c = class_new("jaw_typelist", M(tl_new), nullptr, sizeof(t_object), nullptr, 0, 0);
    class_addmethod(c, M(tl_gettypes), "gettypes", A_CANT, 0);
    class_addmethod(c, M(tl_getdevicenames), "getdevicenames", A_CANT, 0);
    class_register(gensym("nobox"), c);
    g_typelist_class = c;
}

KEL_API void jaudiowrapper_initclass(void) {
    if (g_class) return;
    // The constructor takes C pointers directly rather than atoms, hence A_CANT. The same holds
    // for the methods: callers must match their C signatures exactly, as no argument is checked or
    // converted.
    t_class* c = class_new("jaudiowrapper", M(jaw_new), M(jaw_free), sizeof(t_jaudiowrapper), nullptr, A_CANT, 0);
    add_cant_methods(c, {
        {"getsamplerates", M(jaw_getsamplerates)},
        {"getvectorsizes", M(jaw_getvectorsizes)},
        {"getdevicenames", M(jaw_getdevicenames)},
        {"getnuminputchannels", M(jaw_getnuminputchannels)},
        {"getnumoutputchannels", M(jaw_getnumoutputchannels)},
        {"getinputchannelnames", M(jaw_getinputchannelnames)},
        {"getoutputchannelnames", M(jaw_getoutputchannelnames)},
        {"getdefaultdeviceindex", M(jaw_getdefaultdeviceindex)},
        {"getcurrentinputdeviceindex", M(jaw_getcurrentinputdeviceindex)},
        {"getcurrentoutputdeviceindex", M(jaw_getcurrentoutputdeviceindex)},
        {"getdefaultvectorsize", M(jaw_getdefaultvectorsize)},
        {"getdefaultsamplerate", M(jaw_getdefaultsamplerate)},
        {"setsamplerate", M(jaw_setsamplerate)},
        {"setvectorsize", M(jaw_setvectorsize)},
        {"createdevice", M(jaw_createdevice)},
        {"setiocallback", M(jaw_setiocallback)},
        {"sethardwarecallback", M(jaw_sethardwarecallback)},
        {"start", M(jaw_start)},
        {"stop", M(jaw_stop)},
        {"open", M(jaw_openonly)},
        {"isopen", M(jaw_isopen)},
        {"getcurrentformat", M(jaw_getcurrentformat)},
        {"getlatency", M(jaw_getlatency)},
        {"getdevicename", M(jaw_getdevicename)},
    });
    class_register(gensym("nobox"), c);
    g_class = c;
}

// Wrappers must be freed before this, because jaw_free still reaches into its type to remove the
// relay. Clearing g_list lets a later question build the list afresh.
KEL_API void jaudiowrapper_quit(void) {
    if (!g_list) return;
    g_list->types.clear(true);
    g_list->manager.reset();
    delete g_list;
    g_list = nullptr;
}
