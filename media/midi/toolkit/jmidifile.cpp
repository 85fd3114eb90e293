// "jmidifile": the store of timed MIDI events behind "cuelog" and "follow", on the
// toolkit's MIDI file and sequence classes. Files are checked by smf_check before the
// toolkit sees them.
#include "media/midi/kel_midifile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "files/kel_path.h"
#include "kernel/kel.h"
#include "kernel/kel_filewrite.h"

namespace {

using juce::MidiFile;
using juce::MidiMessage;
using juce::MidiMessageSequence;

typedef struct _jmidifile {
    t_object ob;
    MidiMessageSequence* seq;       // every event, seconds
    MidiFile* kept;                 // the last file read when it had two or more tracks
    MidiMessageSequence* recorded;  // messages assembled from recorded bytes
    unsigned char* buf;
    int cap;
    int len;
    unsigned char running;
    double lasttime;
    char insysex;
} t_jmidifile;

t_class* s_class = nullptr;

constexpr double kDefaultMsPerTick = 0.5208333333333334;   // 120 bpm at 960 ticks per quarter
constexpr int kWriteTicks = 960;

// The folder and name as a full native name; empty when they cannot be made one.
juce::String full_name(const char* name, short path) {
    if (!name || !*name) return {};
    char out[MAX_PATH_CHARS];
    out[0] = 0;
    if (path == 0 && name[0] == '/') return juce::String::fromUTF8(name);
    // The toolkit opens native names: the folder table's own form ("root:/...") would fail.
    if (path_toabsolutesystempath(path, name, out) != 0 || !out[0]) return {};
    return juce::String::fromUTF8(out);
}

// Tick times to seconds with the file's tempo events, as the toolkit converts them, but by
// binary search: a file of many tempo changes must not cost events × tempo changes.
void ticks_to_seconds(MidiFile& f) {
    short format = f.getTimeFormat();
    if (format < 0) {
        double per = -(format >> 8) * (format & 0xFF);
        for (int t = 0; t < f.getNumTracks(); ++t) {
            auto* tr = const_cast<MidiMessageSequence*>(f.getTrack(t));
            for (auto* e : *tr) e->message.setTimeStamp(e->message.getTimeStamp() / per);
        }
        return;
    }
    MidiMessageSequence tempos;
    f.findAllTempoEvents(tempos);
    tempos.sort();
    double tickLen = 1.0 / (format & 0x7FFF);
    // For each tempo change: its tick, the seconds at it, and seconds per tick after it.
    struct Point {
        double tick, sec, spt;
    };
    std::vector<Point> pts;
    double spt = 0.5 * tickLen, sec = 0, last = 0;
    for (auto* e : tempos) {
        double tick = e->message.getTimeStamp();
        sec += (tick - last) * spt;
        last = tick;
        spt = tickLen * e->message.getTempoSecondsPerQuarterNote();
        if (!pts.empty() && pts.back().tick == tick) pts.back().spt = spt;
        else pts.push_back({tick, sec, spt});
    }
    auto convert = [&](double t) {
        // The last change strictly before t is in force.
        auto it = std::lower_bound(pts.begin(), pts.end(), t, [](const Point& p, double v) { return p.tick < v; });
        if (it == pts.begin()) return t * 0.5 * tickLen;
        --it;
        return it->sec + (t - it->tick) * it->spt;
    };
    for (int t = 0; t < f.getNumTracks(); ++t) {
        auto* tr = const_cast<MidiMessageSequence*>(f.getTrack(t));
        for (auto* e : *tr) e->message.setTimeStamp(convert(e->message.getTimeStamp()));
    }
}

// Seconds to ticks at 960 per quarter with a tempo map (seconds, sorted): the tempo in
// force at an event is used for the whole gap before it.
void seconds_to_ticks(MidiMessageSequence& s, const MidiMessageSequence& map) {
    double mspt = kDefaultMsPerTick, ticks = 0, prev = 0;
    int next = 0;
    for (auto* e : s) {
        double d = e->message.getTimeStamp();
        while (next < map.getNumEvents() && map.getEventTime(next) < d) {
            const MidiMessage& m = map.getEventPointer(next)->message;
            const juce::uint8* b = m.getRawData();
            if (m.getRawDataSize() >= 6) {
                double q = (double)(b[3] << 16 | b[4] << 8 | b[5]);
                if (q > 0) mspt = 60000.0 / (60000000.0 / q) / kWriteTicks;
            }
            ++next;
        }
        ticks += (d - prev) * 1000.0 / mspt;
        e->message.setTimeStamp(ticks);
        prev = d;
    }
    s.updateMatchedPairs();
}

void remove_end_of_track(MidiMessageSequence& s) {
    for (int i = s.getNumEvents(); --i >= 0;)
        if (s.getEventPointer(i)->message.isEndOfTrackMetaEvent()) s.deleteEvent(i, false);
}

void remove_meta(MidiMessageSequence& s) {
    for (int i = s.getNumEvents(); --i >= 0;)
        if (s.getEventPointer(i)->message.isMetaEvent()) s.deleteEvent(i, false);
}

bool has_channel(const MidiMessageSequence& s, int ch) {
    for (auto* e : s)
        if (e->message.isForChannel(ch)) return true;
    return false;
}

bool read_bytes(const juce::File& f, juce::MemoryBlock& out) {
    if (!f.existsAsFile()) return false;
    juce::int64 size = f.getSize();
    if (size <= 0 || size > SMF_MAX_BYTES) return false;
    juce::FileInputStream in(f);
    if (!in.openedOk()) return false;
    return in.readIntoMemoryBlock(out, (ssize_t)size) == (size_t)size;
}

// ---------------------------------------------------------------- messages

t_atom_long mf_read(t_jmidifile* x, const char* name, t_atom_long path) {
    juce::String full = full_name(name, (short)path);
    if (full.isEmpty()) return -1;
    juce::MemoryBlock data;
    if (!read_bytes(juce::File(full), data)) return -1;
    if (smf_check(static_cast<const unsigned char*>(data.getData()), data.getSize(), nullptr)) return -1;
    auto file = std::make_unique<MidiFile>();
    juce::MemoryInputStream in(data, false);
    if (!file->readFrom(in, true)) return -1;
    ticks_to_seconds(*file);
    auto seq = std::make_unique<MidiMessageSequence>();
    for (int t = 0; t < file->getNumTracks(); ++t) seq->addSequence(*file->getTrack(t), 0);
    seq->sort();
    remove_meta(*seq);
    seq->updateMatchedPairs();
    delete x->seq;
    x->seq = seq.release();
    delete x->kept;
    x->kept = file->getNumTracks() >= 2 ? file.release() : nullptr;
    return 0;
}

t_atom_long mf_write(t_jmidifile* x, const char* name, t_atom_long path, t_atom_long multitrack) {
    juce::String full = full_name(name, (short)path);
    if (full.isEmpty() || !x->seq) return -1;
    // Made whole in memory, then written safely: a failed write keeps the old file.
    juce::MemoryOutputStream stream;

    // Without a kept file the whole sequence is split by channel: the recorded messages
    // alone would lose what was read from a one-track file.
    const MidiFile* kept = multitrack ? x->kept : nullptr;
    MidiFile single;
    if (!multitrack) single.addTrack(*x->seq);
    const MidiFile* source = multitrack ? kept : &single;

    MidiMessageSequence map;
    if (source) source->findAllTempoEvents(map);

    MidiFile out;
    out.setTicksPerQuarterNote(kWriteTicks);
    std::vector<MidiMessageSequence> tracks;
    if (source) {
        for (int t = 0; t < source->getNumTracks(); ++t) tracks.push_back(*source->getTrack(t));
    }
    const MidiMessageSequence* extra = multitrack ? (kept ? x->recorded : x->seq) : nullptr;
    MidiMessageSequence rec;
    if (extra) {
        rec = *extra;
        for (auto* e : rec)
            if (e->message.isTempoMetaEvent()) map.addEvent(e->message);
    }
    map.sort();
    for (auto& t : tracks) {
        seconds_to_ticks(t, map);
        remove_end_of_track(t);
    }
    if (extra) {
        seconds_to_ticks(rec, map);
        remove_end_of_track(rec);
        // Meta and other messages without a channel go to the first track.
        MidiMessageSequence nochannel;
        for (auto* e : rec)
            if (e->message.getChannel() == 0) nochannel.addEvent(e->message);
        if (nochannel.getNumEvents()) {
            if (tracks.empty()) tracks.emplace_back();
            tracks[0].addSequence(nochannel, 0);
        }
        size_t sourcetracks = source ? (size_t)source->getNumTracks() : 0;
        for (int ch = 1; ch <= 16; ++ch) {
            MidiMessageSequence part;
            rec.extractMidiChannelMessages(ch, part, false);
            if (!part.getNumEvents()) continue;
            size_t i = 0;
            while (i < sourcetracks && !has_channel(*source->getTrack((int)i), ch)) ++i;
            if (i < sourcetracks) tracks[i].addSequence(part, 0);
            else tracks.push_back(part);
        }
    }
    for (auto& t : tracks) {
        t.sort();
        t.updateMatchedPairs();
        out.addTrack(t);
    }
    if (!out.writeTo(stream, 1)) return -1;
    if (long e = kel_writefile(full.toRawUTF8(), (const char*)stream.getData(), stream.getDataSize())) {
        error("%s: error writing file: %s", full.toRawUTF8(), kel_errorwords(e));
        return -1;
    }
    return 0;
}

t_atom_long mf_getnumevents(t_jmidifile* x) { return x->seq ? x->seq->getNumEvents() : 0; }

t_atom_long mf_getevent(t_jmidifile* x, t_atom_long index, t_midifile_event* ev) {
    if (!ev || !x->seq || index < 0 || index >= x->seq->getNumEvents()) return -1;
    MidiMessage& m = x->seq->getEventPointer((int)index)->message;
    ev->time = m.getTimeStamp() * 1000.0;
    ev->length = m.getRawDataSize();
    ev->bytes = const_cast<unsigned char*>(m.getRawData());
    return 0;
}

t_atom_long mf_delayevents(t_jmidifile* x, double ms) {
    if (ms == 0 || !x->seq || !x->seq->getNumEvents()) return -1;
    if (x->seq->getStartTime() + ms / 1000.0 < 0) return -1;
    x->seq->addTimeToMessages(ms / 1000.0);
    // The kept tracks move with it, so that a multi-track write shows the same times.
    if (x->kept)
        for (int t = 0; t < x->kept->getNumTracks(); ++t)
            const_cast<MidiMessageSequence*>(x->kept->getTrack(t))->addTimeToMessages(ms / 1000.0);
    return 0;
}

t_atom_long mf_scaleevents(t_jmidifile* x, double factor) {
    if (!x->seq) return -1;
    for (auto* e : *x->seq) e->message.setTimeStamp(e->message.getTimeStamp() * factor);
    if (x->kept)
        for (int t = 0; t < x->kept->getNumTracks(); ++t)
            for (auto* e : *x->kept->getTrack(t)) e->message.setTimeStamp(e->message.getTimeStamp() * factor);
    return 0;
}

t_atom_long mf_setinitialdelay(t_jmidifile* x, double ms) {
    if (ms < 0 || !x->seq || !x->seq->getNumEvents()) return -1;
    x->seq->getEventPointer(0)->message.setTimeStamp(ms / 1000.0);
    return 0;
}

void mf_clear(t_jmidifile* x) {
    if (x->seq) x->seq->clear();
    if (x->recorded) x->recorded->clear();
    delete x->kept;
    x->kept = nullptr;
}

// The bytes one message of this status needs, counting the status byte; 0 for system messages.
int needed(unsigned char status) {
    if (status >= 0xF0) return 0;
    return (status & 0xE0) == 0xC0 ? 2 : 3;
}

t_atom_long mf_addbyte(t_jmidifile* x, t_midifile_byte* in) {
    if (!in) return 0;
    unsigned char b = in->byte;
    if (!x->buf) {
        x->buf = static_cast<unsigned char*>(sysmem_newptr(64));
        if (!x->buf) return 0;
        x->cap = 64;
        x->len = 0;
        x->running = 0;
    }
    if (x->len + 1 >= x->cap) {
        // A stream that never completes a message must not grow without end.
        if (x->cap >= SMF_MAX_BYTES) {
            post("jmidifile_addbytes: message longer than %d bytes dropped", (int)SMF_MAX_BYTES);
            x->len = 0;
        } else {
            auto* grown = static_cast<unsigned char*>(sysmem_resizeptr(x->buf, x->cap * 2));
            if (!grown) return 0;
            x->buf = grown;
            x->cap *= 2;
        }
    }
    if (b == 0xF0) {
        x->running = 0xF0;
        x->insysex = 1;
    } else if (!x->insysex) {
        if (b & 0x80) {
            x->running = b;
            if (x->len) post("jmidifile_addbytes: status byte should be first");
        }
    }
    if (b == 0xF7) {
        if (!x->insysex) post("jmidifile_addbytes: end sysex without start");
        x->insysex = 0;
    }
    x->buf[x->len++] = b;
    x->lasttime = in->time;
    if (x->insysex) return 0;

    unsigned char rs = x->running;
    if (rs < 0x80) {
        post("unknown status byte %d\n", rs >> 4);
        return 0;
    }
    int want = needed(rs);
    if (want && !(x->buf[0] & 0x80)) --want;
    if (want && x->len < want) return 0;

    double t = in->time / 1000.0;
    MidiMessage m;
    int used = x->len;
    if (want) {
        m = MidiMessage(x->buf, x->len, used, rs, t, false);
        if (used < 0) used = -used;
        used = std::min(used, x->len);
    } else {
        m = MidiMessage(x->buf, x->len, t);
    }
    if (used < x->len)
        post("jmidifile_addbytes: only used %d bytes from %d. MIDI stream probably corrupt.\n", used, x->len);
    x->len = 0;
    if (!x->seq) x->seq = new MidiMessageSequence;
    if (!x->recorded) x->recorded = new MidiMessageSequence;
    x->seq->addEvent(m);
    x->recorded->addEvent(m);
    return used;
}

void* mf_new() {
    auto* x = static_cast<t_jmidifile*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->seq = nullptr;
    x->kept = nullptr;
    x->recorded = nullptr;
    x->buf = nullptr;
    x->cap = x->len = 0;
    x->running = 0;
    x->lasttime = 0;
    x->insysex = 0;
    return x;
}

void mf_free(t_jmidifile* x) {
    delete x->seq;
    delete x->kept;
    delete x->recorded;
    if (x->buf) sysmem_freeptr(x->buf);
}

} // namespace

extern "C" void jmidifile_initclass(void) {
    if (s_class) return;
    t_class* c = class_new("jmidifile", (method)mf_new, (method)mf_free, (long)sizeof(t_jmidifile), nullptr, 0);
    class_addmethod(c, (method)mf_read, "read", A_CANT, 0);
    class_addmethod(c, (method)mf_write, "write", A_CANT, 0);
    class_addmethod(c, (method)mf_getnumevents, "getnumevents", A_CANT, 0);
    class_addmethod(c, (method)mf_getevent, "getevent", A_CANT, 0);
    class_addmethod(c, (method)mf_delayevents, "delayevents", A_FLOAT, 0);
    class_addmethod(c, (method)mf_scaleevents, "scaleevents", A_FLOAT, 0);
    class_addmethod(c, (method)mf_setinitialdelay, "setinitialdelay", A_FLOAT, 0);
    class_addmethod(c, (method)mf_clear, "clear", 0);
    class_addmethod(c, (method)mf_addbyte, "addbyte", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}
