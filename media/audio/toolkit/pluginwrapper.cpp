// "jpluginwrapper": one hosted audio plug-in (VST3 or LV2 through the toolkit's hosting)
// run block by block for a host object outside Kel, with its parameters, programs, state
// and editor. Plug-in state and preset files are outside input: sizes are bounded.
#include "media/audio/kel_audio.h"
#include "media/audio/kel_performgate.h"

#include "media/audio/toolkit/kel_pathfile.h"
#include "data/hashtab.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "kernel/kel.h"
#include "media/audio/audio_class.h"
#include "prefs/kel_translation.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstring>
#include <memory>

using kel::audio::add_cant_methods;
using kel::audio::M;

namespace {

// 64 shifted left by 20 is 67,108,864 bytes. That fits an int, so the narrowing casts in state_set
// are exact; raising the bound past 2 GiB would break them.
constexpr int64_t kMaxStateBytes = 64ll << 20;   // preset files and state texts beyond this are refused
// Sizes the pointer array that jpw_perform_t keeps on the stack; a call with more channels is
// turned away there.
constexpr int kMaxChannels = 256;

// One per process, deleted by the toolkit at shut-down.
class Q09AudioPluginFormatManager : public juce::AudioPluginFormatManager, public juce::DeletedAtShutdown {
public:
    Q09AudioPluginFormatManager() { addDefaultFormats(); }
    // Resets the singleton pointer, so nothing can fetch the deleted manager through it
    // afterwards.
    ~Q09AudioPluginFormatManager() override { clearSingletonInstance(); }
    // This singleton variant takes no lock, so the first getInstance() must not race with another
    // thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL(Q09AudioPluginFormatManager)
};
JUCE_IMPLEMENT_SINGLETON(Q09AudioPluginFormatManager)

typedef struct _presetformatinfo {
    char hasbank;
    t_symbol* bankext;
    t_symbol* presetext;
    uint32_t banktype;
    uint32_t presettype;
} t_presetformatinfo;

// Built on first use by presetformats(). It maps a format name to a static t_presetformatinfo; the
// data flag set there marks the entries as plain records, not objects.
t_hashtab* g_presetformats = nullptr;
t_class* g_class = nullptr;

uint32_t fourcc(const char* s);

// The formats are made with the first wrapper: making them writes and later deletes the
// LV2 host's bundle folder, which a run that hosts no plug-in should not pay for.
t_hashtab* presetformats() {
    if (g_presetformats) return g_presetformats;
    auto* mgr = Q09AudioPluginFormatManager::getInstance();
    g_presetformats = hashtab_new(0);
    hashtab_flags(g_presetformats, OBJ_FLAG_DATA);
    // Static because the table stores their addresses and wrappers keep them in presetinfo: the
    // records must outlive both.
    static t_presetformatinfo vst{1, gensym("fxb"), gensym("fxp"), fourcc("AFxB"), fourcc("AFxP")};
    static t_presetformatinfo au{0, gensym(""), gensym("aupreset"), 0, fourcc("AUps")};
    // A record is stored only if the toolkit offers that format. The whole name is compared, so
    // "VST3" does not match "VST" and gets no record.
    for (int i = 0; i < mgr->getNumFormats(); i++) {
        juce::String n = mgr->getFormat(i)->getName();
        if (n.equalsIgnoreCase("VST")) hashtab_store(g_presetformats, gensym("VST"), reinterpret_cast<t_object*>(&vst));
        if (n.equalsIgnoreCase("AudioUnit"))
            hashtab_store(g_presetformats, gensym("AudioUnit"), reinterpret_cast<t_object*>(&au));
    }
    return g_presetformats;
}

// Packs four characters with the first in the highest byte: "AFxB" gives 0x41467842. The uint8_t
// casts stop a negative char from spreading its sign bits. The string must have at least four
// characters.
uint32_t fourcc(const char* s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint8_t(s[3]);
}

}  // namespace

struct _jpluginwrapper;
typedef struct _jpluginwrapper t_jpluginwrapper;

namespace {

// One object serves as both listener and play head: changes in the plug-in go out to the owner as
// messages, and the plug-in's questions about transport are answered by asking the owner. The
// instance holds bare pointers to it, so it must be detached before it is deleted, as jpw_free
// does.
class WrapperInterface : public juce::AudioProcessorListener, public juce::AudioPlayHead {
public:
    explicit WrapperInterface(t_object* owner) : owner_(owner) {}
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override;
    juce::Optional<PositionInfo> getPosition() const override;
    bool getCurrentPosition(PositionInfo& info) const;

private:
    // Borrowed, never freed here. With a null owner the callbacks do nothing and no position is
    // reported.
    t_object* owner_;
};

}  // namespace

// State of one hosted plug-in. jpw_new fills it and jpw_free takes it apart in a fixed order. The
// instance is reached through the gate, by inst() for control calls and by perform() for audio.
struct _jpluginwrapper {
    t_object ob;
    t_symbol* formatname;
    juce::AudioPluginFormat* format;
    t_object* owner;
    kel::audio::PerformGate<juce::AudioPluginInstance>* gate;   // holds the instance
    WrapperInterface* wrapperinterface;
    t_symbol* title;
    // Written by the window layer through pluginwrapper_window(). Null means no window is open,
    // which windowrect_get and jpw_getcomponent rely on.
    void* window;
    juce::Component* editor;
    char dirty;
    char listwindow;
    char acceptsmidi, producesmidi, haseditor, issynth;
    int32_t parametercount, programcount;
    t_atom_long uniqueid;
    // Plug-in name to unique id, made only when the file holds more than one plug-in; jpw_getidtab
    // can therefore hand out null.
    t_hashtab* idtab;
    // Points to a static record in presetformats(), so it is not freed with the wrapper. Null for
    // a format without one.
    t_presetformatinfo* presetinfo;
    char savesuserpresets;
    juce::MidiBuffer* midi;
    // Atomic because jpw_setsamplerateandvectorsize stores it while jpw_perform_t may be loading
    // it on another thread.
    std::atomic<long> maxframes;   // the block size the instance was prepared for
};

// The window layer (kept in its own file) and the wrapper meet here.
namespace kel::audio {
void pluginwindow_open(t_jpluginwrapper* x, juce::AudioPluginInstance* p, long ax, long ay);
void pluginwindow_close(t_jpluginwrapper* x);
void pluginwindow_getrect(t_jpluginwrapper* x, double* rect);
void* plugineditorview_new(t_jpluginwrapper* x, juce::AudioPluginInstance* p);
void plugineditorview_releaseall(t_jpluginwrapper* x);
void plugineditorview_initclass();
void pluginwindow_forget(t_jpluginwrapper* x);
}  // namespace kel::audio

namespace {

// ---- the play head and listener ----

void WrapperInterface::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) {
    if (!owner_) return;
    // The handler is looked up and called through its exact signature so that the value travels as
    // a real float. The owner's method must take (object, long, float). An owner without the
    // method is skipped.
    method m = object_method_direct_getmethod(owner_, gensym("parameterchanged"));
    t_object* target = object_method_direct_getobject(owner_, gensym("parameterchanged"));
    if (m && target) reinterpret_cast<void (*)(t_object*, long, float)>(m)(target, index, value);
}

// The change details are dropped, so the owner can't tell a latency change from a program change
// and has to read again whatever it cares about.
void WrapperInterface::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) {
    if (owner_) object_method(owner_, gensym("processorchanged"));
}

// An empty result tells the plug-in that no position is known, which differs from a position of
// zero.
juce::Optional<juce::AudioPlayHead::PositionInfo> WrapperInterface::getPosition() const {
    PositionInfo info;
    if (!getCurrentPosition(info)) return {};
    return info;
}

// Copies the bytes out instead of casting the pointer, so neither alignment nor aliasing rules
// matter. T must be trivially copyable.
template <class T>
T field(const char* rec, size_t offset) {
    T v;
    std::memcpy(&v, rec + offset, sizeof v);
    return v;
}

// The owner answers "timeupdate" by pointing rec at its own time record, which is read here at
// fixed byte offsets and not freed. The offsets and flag bits are a contract with the owner: a
// change of layout there must be matched here. A value whose flag is clear stays unset for the
// plug-in.
bool WrapperInterface::getCurrentPosition(PositionInfo& info) const {
    if (!owner_) return false;
    void* rec = nullptr;
    object_method(owner_, gensym("timeupdate"), &rec);
    // An owner that doesn't answer leaves rec null, and getPosition() then returns an empty
    // result.
    if (!rec) return false;
    const char* r = static_cast<const char*>(rec);
    const auto flags = field<uint64_t>(r, 96);
    if (flags & 0x8) info.setBpm(field<double>(r, 120));
    if (flags & 0x4)
        info.setTimeSignature(TimeSignature{static_cast<int>(field<int64_t>(r, 32)), static_cast<int>(field<int64_t>(r, 40))});
    // Seconds and edit origin are reported as zero whatever the transport does; the musical
    // position below is the one that moves.
    info.setTimeInSeconds(0.0);
    info.setEditOriginTime(0.0);
    if (flags & 0x2) {
        const double ppq = field<double>(r, 24);
        info.setPpqPosition(ppq);
        // The field at 72 is the distance already travelled in the bar. With a position of 9.5 and
        // a distance of 1.5, the bar started at 8.0.
        info.setPpqPositionOfLastBarStart(ppq - field<double>(r, 72));
    }
    info.setFrameRate(juce::Optional<FrameRate>{});
    if (flags & 0x10) info.setIsPlaying(true);
    info.setIsRecording(false);
    return true;
}

// ---- creation ----

juce::AudioPluginInstance* inst(t_jpluginwrapper* x) { return x->gate ? x->gate->get() : nullptr; }

// A location with a URI scheme (letters, digits, "+-." then ':' and no path separator
// before it) names a plug-in the format finds by identifier.
bool has_uri_scheme(const juce::String& s) {
    int colon = s.indexOfChar(':');
    // Turns away both a missing colon (-1) and a leading one (0). "urn:amp" has its colon at 3 and
    // passes; "/opt/a:b" fails in the loop at the slash.
    if (colon < 1) return false;
    for (int i = 0; i < colon; i++) {
        juce::juce_wchar c = s[i];
        if (!(juce::CharacterFunctions::isLetterOrDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return juce::CharacterFunctions::isLetter(s[0]);
}

// An absolute name is used as it stands and path is ignored; any other name is resolved against
// path. JUCE's File constructor expects absolute paths, so the test has to come first. A null or
// empty name gives an empty File, which jpw_new reports as not found.
juce::File file_from(const char* name, short path) {
    if (!name || !*name) return {};
    if (juce::File::isAbsolutePath(name)) return juce::File(name);
    return makeJuceFileFromFilenameAndPath(name, path);
}

// Finds the format, then the file and its plug-in descriptions, then creates the instance, and
// only then allocates the wrapper. A failure at an early step therefore returns null with no
// half-built object to undo. The owner is borrowed and must outlive the wrapper, because the
// callbacks send messages to it.
void* jpw_new(t_symbol* formatname, const char* filename, short path, t_object* owner, const char* location,
              t_atom_long uniqueid) {
    presetformats();
    auto* mgr = Q09AudioPluginFormatManager::getInstance();
    juce::AudioPluginFormat* format = nullptr;
    const char* fname = formatname ? formatname->s_name : "";
    for (int i = 0; i < mgr->getNumFormats(); i++)
        if (mgr->getFormat(i)->getName().equalsIgnoreCase(fname)) {
            format = mgr->getFormat(i);
            break;
        }
    if (!format) {
        object_error(owner, "%s: not a valid plug-in format", fname);
        return nullptr;
    }
    const juce::String loc = location ? juce::String::fromUTF8(location) : juce::String();
    const char* shownfile = filename ? filename : "";
    juce::OwnedArray<juce::PluginDescription> found;
    juce::File file;
    // A location wins over the filename. A path location counts only if it is absolute and still
    // exists; a stale one leaves file empty, and the filename is tried below.
    if (loc.isNotEmpty()) {
        if (!has_uri_scheme(loc)) {
            juce::File f(loc);
            if (juce::File::isAbsolutePath(loc) && f.exists()) file = f;
        } else {
            format->findAllTypesForFile(found, loc);
        }
    }
    if (file == juce::File()) {
        file = file_from(filename, path);
        if (file == juce::File() || !file.exists()) {
            error(str_tr("%s: plugin file not found"), shownfile);
            return nullptr;
        }
    }
    // Skipped when the location's identifier has already produced descriptions. One file can yield
    // several.
    if (found.isEmpty()) format->findAllTypesForFile(found, file.getFullPathName());
    if (found.isEmpty()) {
        error("%s: no format %s exists", shownfile, fname);
        return nullptr;
    }
    juce::PluginDescription* chosen = found[0];
    // Zero means no preference. With ids 11, 12 and 13, a uniqueid of 12 picks the second; an id
    // that isn't there, such as 99, keeps the first and raises no error.
    if (uniqueid != 0)
        for (auto* d : found)
            if (d->uniqueId == static_cast<int>(uniqueid)) {
                chosen = d;
                break;
            }
    juce::String err;
    // The rate and block size are starting values until jpw_setsamplerateandvectorsize supplies
    // the real ones. The 256 must agree with maxframes below.
    std::unique_ptr<juce::AudioPluginInstance> instance = mgr->createPluginInstance(*chosen, 44100, 256, err);
    if (!instance) {
        error("%s (format %s): failed to instantiate, error: %s", shownfile, fname, err.toRawUTF8());
        return nullptr;
    }
    auto* x = static_cast<t_jpluginwrapper*>(object_alloc(g_class));
    // The unique_ptr still owns the instance here, so it is destroyed on this return.
    if (!x) return nullptr;
    x->formatname = formatname;
    x->format = format;
    x->owner = owner;
    // Starts as null so that a format without a record ends up with a null presetinfo.
    void* rec = nullptr;
    hashtab_lookup(presetformats(), formatname, reinterpret_cast<t_object**>(&rec));
    x->presetinfo = static_cast<t_presetformatinfo*>(rec);
    x->title = loc.isNotEmpty() ? gensym(loc.toRawUTF8()) : gensym(file.getFileName().toRawUTF8());
    x->dirty = 0;
    x->listwindow = 1;
    if (found.size() > 1) {
        x->idtab = hashtab_new(0);
        for (auto* d : found) hashtab_storelong(x->idtab, gensym(d->name.toRawUTF8()), d->uniqueId);
    }
    x->wrapperinterface = new WrapperInterface(owner);
    // Both registrations hand out a bare pointer to wrapperinterface; jpw_free has to undo them
    // before deleting it.
    instance->addListener(x->wrapperinterface);
    instance->setPlayHead(x->wrapperinterface);
    x->producesmidi = instance->producesMidi() ? 1 : 0;
    x->acceptsmidi = instance->acceptsMidi() ? 1 : 0;
    // This count and the program count are taken once, and jpw_refreshparameters doesn't update
    // them. Index checks in param() use the live list instead.
    x->parametercount = instance->getParameters().size();
    x->programcount = instance->getNumPrograms();
    x->haseditor = instance->hasEditor() ? 1 : 0;
    x->issynth = chosen->isInstrument ? 1 : 0;
    // Enabling buses can raise the channel totals, and jpw_perform_t compares nch with those
    // totals, so callers should read numinputs and numoutputs after creation.
    instance->enableAllBuses();
    x->savesuserpresets = 0;   // neither hosted format keeps user presets of its own
    x->midi = new juce::MidiBuffer();
    // Reserves room up front so that adding ordinary events in the perform call doesn't have to
    // allocate memory.
    x->midi->ensureSize(4096);
    x->maxframes = 256;
    x->gate = new kel::audio::PerformGate<juce::AudioPluginInstance>();
    // Ownership passes to the gate, and inst() returns the plug-in from here on. The MIDI buffer
    // and block size are set first because a perform call needs both.
    x->gate->set(instance.release());
    // A unique name lets other objects attach to the wrapper and receive notices such as the one
    // in jpw_notifyclose.
    object_register(gensym("nobox"), symbol_unique(), x);
    return x;
}

// ---- the editor window ----

void jpw_closewindow(t_jpluginwrapper* x);

// The order matters. Emptying the gate first means no later perform call can reach the instance.
// Editors go next, because JUCE requires an editor to be deleted before its processor. Then the
// listener and play head are detached, the instance is deleted, and last the objects it or a
// perform call was using.
void jpw_free(t_jpluginwrapper* x) {
    juce::AudioPluginInstance* i = x->gate ? x->gate->take() : nullptr;   // waits for a running perform
    jpw_closewindow(x);
    kel::audio::plugineditorview_releaseall(x);
    if (i) {
        i->removeListener(x->wrapperinterface);
        i->setPlayHead(nullptr);
    }
    delete i;
    delete x->gate;
    x->gate = nullptr;
    delete x->midi;
    x->midi = nullptr;
    delete x->wrapperinterface;
    x->wrapperinterface = nullptr;
    if (x->idtab) object_free(x->idtab);
    x->idtab = nullptr;
    object_unregister(x);
}

// ---- processing ----

void midieventbuf_tojucemidibuffer(juce::MidiBuffer& buf, t_midieventqueue* in) {
    // Cleared before the null test, so a missing queue still leaves an empty buffer and not the
    // events of an earlier block.
    buf.clear();
    if (!in) return;
    unsigned int item = 0;
    while (midieventqueue_pop(in, &item)) {
        // A queue item carries up to three MIDI bytes with the status byte lowest: 0x643C90
        // unpacks to 90 3C 64, a note-on for key 60 at velocity 100.
        const juce::uint8 b[3] = {static_cast<juce::uint8>(item & 0xff), static_cast<juce::uint8>((item >> 8) & 0xff),
                                  static_cast<juce::uint8>((item >> 16) & 0xff)};
        // The mask catches status bytes C0 to DF, program change and channel pressure, which are
        // two bytes long; C5 masked with E0 gives C0. Queue items carry no time, so each event
        // lands on the first sample.
        buf.addEvent(b, (b[0] & 0xe0) == 0xc0 ? 2 : 3, 0);
    }
}

void midieventbuf_fromjucemidibuffer(const juce::MidiBuffer& buf, t_midieventqueue* out) {
    if (!out) return;
    for (const auto meta : buf) {
        const juce::uint8* d = meta.data;
        unsigned int item = 0;
        // Packs in the same order as the unpacking above, status byte lowest. Only the first three
        // bytes of a message are kept, and its sample position is dropped.
        for (int k = 0; k < 3 && k < meta.numBytes; k++) item |= static_cast<unsigned int>(d[k]) << (8 * k);
        midieventqueue_push(out, item);
    }
}

// Shared body of the 32-bit and 64-bit perform methods. The work runs inside the gate, so jpw_free
// can't delete the instance in the middle of a block. A call that fails one of the checks returns
// with the channel arrays untouched.
template <class Sample>
void jpw_perform_t(t_jpluginwrapper* x, Sample** chans, long nch, long frames, t_midieventqueue* in,
                   t_midieventqueue* out, bool dbl) {
    // The upper limit on nch keeps the writes to part[] within its kMaxChannels entries.
    if (!x->gate || !chans || nch < 0 || nch > kMaxChannels || frames <= 0) return;
    x->gate->perform([&](juce::AudioPluginInstance* p) {
        // 64-bit blocks are processed only after jpw_wantsperform64 has switched the instance
        // over.
        if (dbl && !p->isUsingDoublePrecision()) return;
        // The plug-in reads and writes every channel of its buses: fewer would run past the arrays.
        if (nch < std::max(p->getTotalNumInputChannels(), p->getTotalNumOutputChannels())) return;
        // Blocks longer than the plug-in was prepared for go through in pieces of that length.
        const long most = std::max(1L, x->maxframes.load());
        Sample* part[kMaxChannels];
        // Incoming events are loaded once, before the loop, so they go with the first piece; the
        // clear at the end of each pass keeps later pieces from playing them again.
        midieventbuf_tojucemidibuffer(*x->midi, in);
        // With a prepared size of 256, a block of 600 frames runs as pieces of 256, 256 and 88.
        for (long done = 0; done < frames; done += most) {
            const long n = std::min(most, frames - done);
            // Moves each channel forward to the current piece. A null channel stays null and is
            // never offset.
            for (long c = 0; c < nch; c++) part[c] = chans[c] ? chans[c] + done : nullptr;
            juce::AudioBuffer<Sample> buf(part, static_cast<int>(nch), static_cast<int>(n));
            p->processBlock(buf, *x->midi);
            // The plug-in leaves its MIDI output in the buffer that held the input, so it has to
            // be collected before the clear.
            if (!x->midi->isEmpty()) midieventbuf_fromjucemidibuffer(*x->midi, out);
            x->midi->clear();
        }
    });
}

void jpw_perform(t_jpluginwrapper* x, float** c, long n, long f, t_midieventqueue* in, t_midieventqueue* out) {
    jpw_perform_t<float>(x, c, n, f, in, out, false);
}
void jpw_perform64(t_jpluginwrapper* x, double** c, long n, long f, t_midieventqueue* in, t_midieventqueue* out) {
    jpw_perform_t<double>(x, c, n, f, in, out, true);
}

long jpw_canperform64(t_jpluginwrapper* x) { return inst(x) && inst(x)->supportsDoublePrecisionProcessing() ? 1 : 0; }
// More than a question: it switches the instance to double precision, and jpw_perform64 produces
// nothing until it has. JUCE expects the precision to be chosen before prepareToPlay, so call this
// ahead of jpw_setsamplerateandvectorsize.
long jpw_wantsperform64(t_jpluginwrapper* x) {
    auto* p = inst(x);
    if (!p || !p->supportsDoublePrecisionProcessing()) return 0;
    p->setProcessingPrecision(juce::AudioProcessor::doublePrecision);
    return p->isUsingDoublePrecision() ? 1 : 0;
}

void jpw_setsamplerateandvectorsize(t_jpluginwrapper* x, long sr, long vs) {
    if (auto* p = inst(x)) {
        // A zero or negative size or rate is ignored, and the previous setup stays in force.
        if (vs < 1 || sr < 1) return;
        x->maxframes = vs;
        // Set first so that the plug-in already sees the new rate and block size if it asks for
        // them inside prepareToPlay.
        p->setRateAndBufferSizeDetails(static_cast<double>(sr), static_cast<int>(vs));
        p->prepareToPlay(static_cast<double>(sr), static_cast<int>(vs));
    }
}

// ---- parameters and programs ----

juce::AudioProcessorParameter* param(t_jpluginwrapper* x, long i) {
    auto* p = inst(x);
    // The range is checked against the live list, so one null result covers a missing instance, a
    // negative index and an index past the end.
    if (!p || i < 0 || i >= p->getParameters().size()) return nullptr;
    return p->getParameters()[static_cast<int>(i)];
}

// Interning the text keeps it valid after the temporary string is gone, so the getters can return
// a bare pointer that callers must not free. The cut at 1024 characters bounds what a plug-in can
// put into the symbol table.
const char* symtext(const juce::String& s) { return gensym(s.substring(0, 1024).toRawUTF8())->s_name; }

void jpw_refreshparameters(t_jpluginwrapper* x) {
    if (auto* p = inst(x)) p->refreshParameterList();
}
// The value is JUCE's normalized 0 to 1. Listeners are notified too, so the owner gets
// "parameterchanged" for its own call and must not answer it by setting the parameter again.
void jpw_setparameter(t_jpluginwrapper* x, long i, double v) {
    if (auto* pr = param(x, i)) pr->setValueNotifyingHost(static_cast<float>(v));
}
void jpw_setprogram(t_jpluginwrapper* x, long i) {
    if (auto* p = inst(x)) p->setCurrentProgram(static_cast<int>(i));
}
// A changed latency makes JUCE notify listeners, so the owner receives "processorchanged"; the
// initialdelay attribute reads the same value back.
void jpw_setlatency(t_jpluginwrapper* x, long n) {
    if (auto* p = inst(x)) p->setLatencySamples(static_cast<int>(n));
}
// Returns 1 with the normalized value in out, or 0 with out left untouched.
long jpw_getparameter(t_jpluginwrapper* x, long i, double* out) {
    auto* pr = param(x, i);
    if (!pr || !out) return 0;
    *out = pr->getValue();
    return 1;
}
// A bad index sets out to null, so the caller can tell it from a parameter whose name is empty.
// The text and label getters below follow the same rule.
void jpw_getparametername(t_jpluginwrapper* x, long i, const char** out) {
    if (!out) return;
    auto* pr = param(x, i);
    *out = pr ? symtext(pr->getName(1024)) : nullptr;
}
void jpw_getparametertext(t_jpluginwrapper* x, long i, const char** out) {
    if (!out) return;
    auto* pr = param(x, i);
    *out = pr ? symtext(pr->getCurrentValueAsText()) : nullptr;
}
void jpw_getparameterlabel(t_jpluginwrapper* x, long i, const char** out) {
    if (!out) return;
    auto* pr = param(x, i);
    *out = pr ? symtext(pr->getLabel()) : nullptr;
}
// Asks for names at the same 1024-character limit as jpw_getparametername, so a name obtained
// there can be found here. When names repeat, the lowest index wins; -1 means no match.
long jpw_getparameterindex(t_jpluginwrapper* x, t_symbol* name) {
    auto* p = inst(x);
    if (!p || !name) return -1;
    const auto& ps = p->getParameters();
    for (int i = 0; i < ps.size(); i++)
        if (ps[i]->getName(1024) == juce::String::fromUTF8(name->s_name)) return i;
    return -1;
}
void jpw_getprogramname(t_jpluginwrapper* x, long i, const char** out) {
    if (!out) return;
    auto* p = inst(x);
    *out = p ? symtext(p->getProgramName(static_cast<int>(i))) : nullptr;
}
// Renames the current program; to rename another one, select it first with jpw_setprogram.
void jpw_setprogramname(t_jpluginwrapper* x, t_symbol* s) {
    if (auto* p = inst(x); p && s) p->changeProgramName(p->getCurrentProgram(), juce::String::fromUTF8(s->s_name));
}
// The hosted formats keep no user presets: every index is past the count.
void jpw_getpresetname(t_jpluginwrapper*, long, const char** out) {
    if (out) *out = nullptr;
}
void jpw_getpluginname(t_jpluginwrapper* x, const char** out) {
    if (!out) return;
    auto* p = inst(x);
    *out = p ? symtext(p->getName()) : nullptr;
}

// ---- state ----

juce::MemoryBlock state_of(juce::AudioPluginInstance* p, long bank) {
    juce::MemoryBlock mb;
    // Nonzero bank means the whole plug-in state, zero just the current program. state_set makes
    // the same choice, so data must be loaded with the flag it was saved with.
    if (bank) p->getStateInformation(mb);
    else p->getCurrentProgramStateInformation(mb);
    return mb;
}

// Both ways of loading, from file and from text, end here. Empty or oversized data is dropped and
// the plug-in keeps its current state.
void state_set(juce::AudioPluginInstance* p, long bank, const void* data, size_t size) {
    if (size == 0 || size > static_cast<size_t>(kMaxStateBytes)) return;
    if (bank) p->setStateInformation(data, static_cast<int>(size));
    else p->setCurrentProgramStateInformation(data, static_cast<int>(size));
}

void jpw_savepresetfile(t_jpluginwrapper* x, const char* name, short path, long bank) {
    auto* p = inst(x);
    if (!p || !name) return;
    juce::MemoryBlock mb = state_of(p, bank);
    // Tested before the file is created, so a plug-in that returns no state doesn't leave an empty
    // file behind.
    if (mb.getSize() == 0) return;
    t_filehandle* fh = nullptr;
    if (path_createsysfile(name, path, x->presetinfo ? x->presetinfo->banktype : 0, &fh) != 0 || !fh) return;
    t_atom_long n = static_cast<t_atom_long>(mb.getSize());
    sysfile_write(fh, &n, mb.getData());
    sysfile_close(fh);
}

void jpw_loadpresetfile(t_jpluginwrapper* x, const char* name, short path, long bank) {
    auto* p = inst(x);
    if (!p || !name) return;
    t_filehandle* fh = nullptr;
    if (path_opensysfile(name, path, &fh, PATH_READ_PERM) != 0 || !fh) return;
    int64_t eof = 0;
    sysfile_geteof_64(fh, &eof);
    // The size is checked before any memory is allocated for it. Since eof starts at 0, a failed
    // size query is refused as an empty file.
    if (eof <= 0 || eof > kMaxStateBytes) {
        sysfile_close(fh);
        return;
    }
    juce::MemoryBlock mb(static_cast<size_t>(eof));
    t_atom_long n = static_cast<t_atom_long>(eof);
    long err = sysfile_read(fh, &n, mb.getData());
    sysfile_close(fh);
    // n now holds the count actually read, and that count is what goes to the plug-in, not the
    // file's size.
    if (err || n <= 0) return;
    state_set(p, bank, mb.getData(), static_cast<size_t>(n));
}

// On success the caller owns the text, which comes from sysmem_newptr and must be released to
// match. On failure size and text are left untouched, so callers should set them beforehand.
void jpw_getpresetblobbase64(t_jpluginwrapper* x, long bank, uint64_t* size, char** text) {
    auto* p = inst(x);
    if (!p || !size || !text) return;
    // JUCE writes its own form here: the byte count, a dot, then the data in its own alphabet. It
    // isn't interchangeable with ordinary Base64; jpw_setpresetblobbase64 reads it back.
    juce::String s = state_of(p, bank).toBase64Encoding();
    // The count includes the closing zero byte, so a text of 20 bytes reports a size of 21.
    const size_t n = s.getNumBytesAsUTF8() + 1;
    auto* out = static_cast<char*>(sysmem_newptr(static_cast<long>(n)));
    if (!out) return;
    std::memcpy(out, s.toRawUTF8(), n);
    *size = n;
    *text = out;
}

void jpw_setpresetblobbase64(t_jpluginwrapper* x, long bank, const char* text) {
    auto* p = inst(x);
    if (!p || !text) return;
    // The text says its byte count first: refuse counts beyond the bound before decoding.
    const juce::String t = juce::String::fromUTF8(text);
    const int dot = t.indexOfChar('.');
    // A dot that is missing or comes first means there is no count, and the text is refused. The
    // count is read as 64 bits so that a huge number can't wrap round to a small one.
    if (dot <= 0 || t.substring(0, dot).getLargeIntValue() > kMaxStateBytes) return;
    juce::MemoryBlock mb;
    if (!mb.fromBase64Encoding(t)) return;
    state_set(p, bank, mb.getData(), mb.getSize());
}

// Both arrays need room for two entries: the preset type comes first, then the bank type if the
// format has banks. A format without a record reports a count of zero.
void jpw_presetfiletypes(t_jpluginwrapper* x, uint32_t* types, t_symbol** exts, short* count) {
    if (!count) return;
    *count = 0;
    t_presetformatinfo* r = x->presetinfo;
    if (!r || !types || !exts) return;
    types[0] = r->presettype;
    exts[0] = r->presetext;
    *count = 1;
    if (r->hasbank) {
        types[1] = r->banktype;
        exts[1] = r->bankext;
        *count = 2;
    }
}

// ---- small methods ----

long jpw_zero(t_jpluginwrapper*) { return 0; }
long jpw_one(t_jpluginwrapper*) { return 1; }
void jpw_nothing(t_jpluginwrapper*) {}
// The table still belongs to the wrapper and is freed in jpw_free. It is null when the file held a
// single plug-in.
void jpw_getidtab(t_jpluginwrapper* x, t_hashtab** out) {
    if (out) *out = x->idtab;
}
void jpw_getcomponent(t_jpluginwrapper* x, juce::Component** out) {
    if (out) *out = x->window ? x->editor : nullptr;
}

// ---- attributes ----

t_kel_err windowrect_get(t_jpluginwrapper* x, t_attr*, long* ac, t_atom** av);
t_kel_err windowrect_set(t_jpluginwrapper*, t_attr*, long ac, t_atom*) { return ac < 4 ? -1 : 0; }

// Follows the attribute getter convention: the caller either passes in room for an atom or gets a
// newly allocated one, which it then has to free.
t_kel_err give_long(long* ac, t_atom** av, t_atom_long v) {
    if (!*ac || !*av) {
        *av = static_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av) return -1;
    }
    *ac = 1;
    atom_setlong(*av, v);
    return 0;
}

// Makes getters that ask the instance on each read, so the values follow later bus and latency
// changes. They report 0 when the gate holds no instance.
#define KEL_LIVE_ATTR(name, expr)                                                       \
    t_kel_err name##_get(t_jpluginwrapper* x, t_attr*, long* ac, t_atom** av) {         \
        auto* p = inst(x);                                                              \
        return give_long(ac, av, p ? static_cast<t_atom_long>(expr) : 0);               \
    }
// The main counts look at bus 0 alone, the others at all buses: a stereo input with a mono side
// chain gives numinputs 3 and nummaininputs 2. The bus count is tested first because a plug-in may
// have no bus in that direction.
KEL_LIVE_ATTR(acceptsmidi, p->acceptsMidi() ? 1 : 0)
KEL_LIVE_ATTR(initialdelay, p->getLatencySamples())
KEL_LIVE_ATTR(numinputs, p->getTotalNumInputChannels())
KEL_LIVE_ATTR(numoutputs, p->getTotalNumOutputChannels())
KEL_LIVE_ATTR(nummaininputs, p->getBusCount(true) > 0 ? p->getChannelCountOfBus(true, 0) : 0)
KEL_LIVE_ATTR(nummainoutputs, p->getBusCount(false) > 0 ? p->getChannelCountOfBus(false, 0) : 0)
#undef KEL_LIVE_ATTR
t_kel_err presetcount_get(t_jpluginwrapper*, t_attr*, long* ac, t_atom** av) { return give_long(ac, av, 0); }

t_kel_err refuse_set(t_object*, t_attr*, long, t_atom*) { return -1; }

// Read-only for code as well as for users: the setter refuses.
void add_ro(t_class* c, const char* name, const char* type, method get, long offset) {
    // With a getter the value is computed; without one it is read straight from the struct at
    // offset. In that case the type name must match the field's width, as "int32" does for
    // int32_t, or neighbouring bytes would be read as well.
    method set = reinterpret_cast<method>(refuse_set);
    t_attr* a = get ? attribute_new(name, gensym(type), ATTR_FLAG_READONLY, get, set)
                    : attr_offset_new(name, gensym(type), ATTR_FLAG_READONLY, nullptr, set, offset);
    class_addattr(c, a);
}

}  // namespace


namespace {

void jpw_closewindow(t_jpluginwrapper* x) { kel::audio::pluginwindow_close(x); }

long jpw_openeditor(t_jpluginwrapper* x, long, long ax, long ay) {
    if (auto* p = inst(x)) kel::audio::pluginwindow_open(x, p, ax, ay);
    return 0;
}
void* jpw_geteditor(t_jpluginwrapper* x) {
    auto* p = inst(x);
    return p ? kel::audio::plugineditorview_new(x, p) : nullptr;
}
void jpw_closeeditor(t_jpluginwrapper* x) { kel::audio::pluginwindow_close(x); }
void jpw_close(t_jpluginwrapper* x, t_symbol*, long, t_atom*) { kel::audio::pluginwindow_close(x); }
// Clients are notified first, while the window and editor fields still hold their values, and only
// then does the window layer let go of them.
void jpw_notifyclose(t_jpluginwrapper* x) {
    object_notify(x, gensym("windowclosing"), nullptr);
    kel::audio::pluginwindow_forget(x);
}

t_kel_err windowrect_get(t_jpluginwrapper* x, t_attr*, long* ac, t_atom** av) {
    double r[4] = {0, 0, 500, 200};
    if (x->window) kel::audio::pluginwindow_getrect(x, r);
    // A window that has no real size yet gets the default size but keeps its position: 40, 60, 1,
    // 1 becomes 40, 60, 500, 200. Both sides must be that small, so 1 by 300 is left alone.
    if (r[2] <= 1 && r[3] <= 1) {
        r[2] = 500;
        r[3] = 200;
    }
    // Room for fewer than four atoms is not used; av is pointed at a new array that the caller
    // then owns.
    if (*ac < 4 || !*av) {
        *av = static_cast<t_atom*>(sysmem_newptr(4 * sizeof(t_atom)));
        if (!*av) return -1;
    }
    *ac = 4;
    for (int i = 0; i < 4; i++) atom_setfloat(*av + i, r[i]);
    return 0;
}

}  // namespace

// The fields the window side needs, without the wrapper's layout leaking into it.
namespace kel::audio {
// Returns a reference so that the window layer can set the field as well as read it.
void*& pluginwrapper_window(t_jpluginwrapper* x) { return x->window; }
juce::Component*& pluginwrapper_editor(t_jpluginwrapper* x) { return x->editor; }
}  // namespace kel::audio

// Must run before the first jpw_new, which allocates from g_class. Later calls return at once.
KEL_API void jpluginwrapper_initclass(void) {
    if (g_class) return;
    t_class* c = class_new("jpluginwrapper", M(jpw_new), M(jpw_free), sizeof(t_jpluginwrapper), nullptr, A_CANT, 0);
    // These methods are registered without argument types, so nothing checks a call: changing a
    // handler's signature means changing its callers too.
    add_cant_methods(c, {
        {"setsamplerateandvectorsize", M(jpw_setsamplerateandvectorsize)},
        {"perform", M(jpw_perform)},
        {"perform64", M(jpw_perform64)},
        {"canperform64", M(jpw_canperform64)},
        {"wantsperform64", M(jpw_wantsperform64)},
        {"openeditor", M(jpw_openeditor)},
        {"geteditor", M(jpw_geteditor)},
        {"closeeditor", M(jpw_closeeditor)},
        {"getcomponent", M(jpw_getcomponent)},
        {"updatecommand", M(jpw_zero)},
        {"setpower", M(jpw_nothing)},
        {"getidtab", M(jpw_getidtab)},
        {"notifyclose", M(jpw_notifyclose)},
        {"refreshparameters", M(jpw_refreshparameters)},
        {"setparameter", M(jpw_setparameter)},
        {"setprogram", M(jpw_setprogram)},
        {"setlatency", M(jpw_setlatency)},
        {"getparameter", M(jpw_getparameter)},
        {"getparametername", M(jpw_getparametername)},
        {"getparametertext", M(jpw_getparametertext)},
        {"getparameterlabel", M(jpw_getparameterlabel)},
        {"getparameterindex", M(jpw_getparameterindex)},
        {"getprogramname", M(jpw_getprogramname)},
        {"setprogramname", M(jpw_setprogramname)},
        {"getpresetname", M(jpw_getpresetname)},
        {"getpluginname", M(jpw_getpluginname)},
        {"savepresetfile", M(jpw_savepresetfile)},
        {"loadpresetfile", M(jpw_loadpresetfile)},
        {"presetfiletypes", M(jpw_presetfiletypes)},
        {"getpresetblobbase64", M(jpw_getpresetblobbase64)},
        {"setpresetblobbase64", M(jpw_setpresetblobbase64)},
        {"canclose", M(jpw_one)},
    });
    class_addmethod(c, M(jpw_close), "close", A_GIMME, 0);
    // This attribute and the two after it are writable and have no setter, so a change goes
    // straight into the struct and no code here runs.
    class_addattr(c, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_jpluginwrapper, title)));
    class_addattr(c, attr_offset_new("dirty", gensym("char"), 0, nullptr, nullptr, offsetof(t_jpluginwrapper, dirty)));
    class_addattr(c, attr_offset_new("listwindow", gensym("char"), 0, nullptr, nullptr,
                                     offsetof(t_jpluginwrapper, listwindow)));
    class_addattr(c, attribute_new("windowrect", gensym("float64"), 0, M(windowrect_get), M(windowrect_set)));
    // Reads the live value from the instance, while producesmidi below shows the one stored at
    // creation.
    add_ro(c, "acceptsmidi", "char", M(acceptsmidi_get), 0);
    add_ro(c, "producesmidi", "char", nullptr, offsetof(t_jpluginwrapper, producesmidi));
    add_ro(c, "parametercount", "int32", nullptr, offsetof(t_jpluginwrapper, parametercount));
    add_ro(c, "programcount", "int32", nullptr, offsetof(t_jpluginwrapper, programcount));
    add_ro(c, "presetcount", "int32", M(presetcount_get), 0);
    add_ro(c, "haseditor", "char", nullptr, offsetof(t_jpluginwrapper, haseditor));
    add_ro(c, "issynth", "char", nullptr, offsetof(t_jpluginwrapper, issynth));
    add_ro(c, "uniqueid", "long", nullptr, offsetof(t_jpluginwrapper, uniqueid));
    add_ro(c, "initialdelay", "int32", M(initialdelay_get), 0);
    add_ro(c, "numinputs", "int32", M(numinputs_get), 0);
    add_ro(c, "savesuserpresets", "char", nullptr, offsetof(t_jpluginwrapper, savesuserpresets));
    add_ro(c, "numoutputs", "int32", M(numoutputs_get), 0);
    add_ro(c, "nummaininputs", "int32", M(nummaininputs_get), 0);
    add_ro(c, "nummainoutputs", "int32", M(nummainoutputs_get), 0);
    class_register(gensym("nobox"), c);
    g_class = c;
    kel::audio::plugineditorview_initclass();
}
