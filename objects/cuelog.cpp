// "cuelog": records the MIDI bytes arriving at its inlet with their times and plays them
// back with the recorded timing, at a chosen speed or driven by "tick"; the events live
// in a "jmidifile" store it talks to by messages.
#include "objects/kel_cuelog.h"
#include "kernel/kel_legacy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/kel_fileformat.h"
#include "files/kel_path.h"
#include "files/kel_sysfile.h"
#include "objects/objects_impl.h"
#include "objects/objects_sched.h"
#include "kernel/kel_saturate.h"

using namespace kelobj;

// Weak linkage leaves this address null when no jmidifile is linked into the program, so both
// callers test it before calling.
KEL_EXTERN_C __attribute__((weak)) void jmidifile_initclass(void);

namespace {

t_class* s_class = nullptr;
// Shows the text made by cl_dump. Null until midicuelog_settextwindow installs a function; cl_dump
// posts an error while it is null.
t_midicuelog_textwindow s_textwindow = nullptr;

constexpr double kTickMs = 20.83333333;   // one tick: 1/48 s of sequence time
const t_fourcc kMidi = KEL_FOURCC('M', 'i', 'd', 'i');
const t_fourcc kText = KEL_FOURCC('T', 'E', 'X', 'T');

t_symbol* S(const char* t) { return gensym(t); }

// The caller owns the new store and must release it with object_free. The class setup runs first
// so that the lookup by name can find "jmidifile".
t_object* new_store() {
    if (jmidifile_initclass) jmidifile_initclass();
    return static_cast<t_object*>(object_new(S("nobox"), S("jmidifile")));
}

// Sends a message with up to three pointer-sized arguments and hands back the result as an
// integer. A missing store gives -1, which callers that test for 0 take as a failure.
t_atom_long store_call(t_object* store, const char* sel, void* a = nullptr, void* b = nullptr, void* c = nullptr) {
    if (!store) return -1;
    return (t_atom_long)(intptr_t)object_method(store, S(sel), a, b, c);
}

// A double cannot travel through the pointer arguments of store_call, so the method is looked up
// and called through its real signature. The target must take exactly an object and a double and
// return a t_atom_long.
t_atom_long store_float(t_object* store, const char* sel, double v) {
    if (!store) return -1;
    method m = object_getmethod(store, S(sel));
    if (!m) return -1;
    return reinterpret_cast<t_atom_long (*)(t_object*, double)>(reinterpret_cast<void (*)(void)>(m))(store, v);
}

// An installed m_emit replaces the outlet entirely; without one the bytes leave as ints through
// m_out.
void emit(t_midicuelog* x, t_atom_long b) {
    if (x->m_emit) x->m_emit(x, b);
    else outlet_int(x->m_out, b);
}

// The record lives in this stack frame, so the store has to take what it needs before "addbyte"
// returns.
void add_byte(t_midicuelog* x, double time, unsigned char b) {
    t_midifile_byte rec{time, b};
    store_call(x->m_store, "addbyte", &rec);
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}
bool is_text_name(const std::string& s) {
    return ends_with(s, ".txt") || ends_with(s, ".text") || ends_with(s, ".TXT") || ends_with(s, ".TEXT");
}

// ---------------------------------------------------------------- playing

void play_step(t_midicuelog* x) {
    // Runs both as the clock's callback and from cl_tick. midicuelog_stop clears m_playing without
    // cancelling the clock, so a callback still pending ends here.
    if (!x->m_playing || !x->m_store) return;
    t_midifile_event ev{};
    if (midicuelog_getevent(x, x->m_index, &ev) != 0) return;
    // Under "tick" the position may not have reached the event yet; the index then stays put and a
    // later tick tries again. In clock mode m_pos was already moved to this event's time, so the
    // test passes.
    if (x->m_pos < ev.time) return;
    // 0xFF opens a meta event in a MIDI file and is not playable data. Its bytes are skipped, but
    // its time still counts in the delay below.
    if (ev.length > 0 && ev.bytes[0] != 0xFF)
        for (t_atom_long i = 0; i < ev.length; ++i) emit(x, ev.bytes[i]);
    double thistime = ev.time;
    t_midifile_event next{};
    // Failing to fetch the following event is how the end is noticed. m_playing is cleared before
    // the bang, so a "start" triggered by that bang is not undone here.
    if (midicuelog_getevent(x, x->m_index + 1, &next) != 0) {
        x->m_playing = 0;
        if (x->m_done) outlet_bang(x->m_done);
        return;
    }
    ++x->m_index;
    // The gap is taken in sequence time and then stretched: events at 500 and 750 with m_scale 2
    // play 500 ms apart.
    double delay = (next.time - thistime) * x->m_scale;
    // In clock mode the position jumps to the next event and the clock waits out the gap. In tick
    // mode the clock is set just when the position has already passed the next event; otherwise
    // the next tick calls play_step again.
    if (x->m_sync == 0) {
        x->m_pos = next.time;
        clock_fdelay(x->m_clock, delay);
    } else if (x->m_pos >= next.time) {
        clock_fdelay(x->m_clock, delay);
    }
}

// A positive n is a speed with 1024 as normal: 2048 gives a scale of 0.5 and halves the delays. 0
// also plays at normal speed, and a negative n hands the timing to cl_tick, which works out the
// scale itself.
void cl_start(t_midicuelog* x, t_atom_long n) {
    x->m_sync = n < 0 ? -1 : 0;
    x->m_scale = n > 0 ? 1024.0 / (double)n : 1.0;
    // Ends a running recording and closes a sysex left open in it. This has to come before
    // m_playing is set, because stopping clears that flag.
    midicuelog_stop(x);
    t_midifile_event first{};
    if (midicuelog_numevents(x) > 0 && midicuelog_getevent(x, 0, &first) == 0) {
        x->m_playing = 1;
        x->m_index = 0;
        // Starting at the first event's time lets ticked playback skip the silence before it.
        // Clock mode does wait for that silence, scaled, through the delay set below.
        x->m_pos = first.time;
        x->m_ticks = 0;
        if (x->m_sync == 0) clock_fdelay(x->m_clock, first.time * x->m_scale);
    }
    x->m_insysex = 0;
}

void cl_bang(t_midicuelog* x) { cl_start(x, 1024); }

// Measures the time since the previous tick, turns it into a tempo scale and moves the position on
// by a fixed amount of sequence time. Ticks 50 ms apart give 50 / 20.8333 = 2.4, so gaps between
// events last 2.4 times as long as recorded.
void cl_tick(t_midicuelog* x) {
    int64_t previous = x->m_lasttick;
    double now = sched_now();
    x->m_lasttick = (int64_t)now;
    if (!x->m_playing || x->m_sync != -1) return;
    // The first tick after a start just marks the beginning. The interval behind it may reach back
    // to before the start, so it says nothing about the tempo.
    if (x->m_ticks++ == 0) return;
    // Keeps the scale between 0.096 and just under 60. Two ticks within the same millisecond still
    // give a scale above zero, and a long pause does not stretch the delays without limit.
    double interval = std::clamp((double)(x->m_lasttick - previous), 2.0, 1249.9999998);
    x->m_scale = interval / kTickMs;
    x->m_pos += kTickMs;
    play_step(x);
}

// ---------------------------------------------------------------- recording

void cl_int(t_midicuelog* x, t_atom_long b) { midicuelog_recordbyte(x, b); }

// Continues recording behind the existing events. m_offset takes the last event's time and is
// added to the elapsed time of each new byte: with the last event at 2000, a byte arriving 300 ms
// from now is stored at 2300. An empty store starts at 0.
void cl_append(t_midicuelog* x) {
    // Must run while m_offset and m_recstart still belong to the old take, since it may stamp a
    // closing 0xF7 with them.
    midicuelog_stop(x);
    x->m_offset = 0;
    long n = midicuelog_numevents(x);
    t_midifile_event last{};
    if (n > 0 && midicuelog_getevent(x, n - 1, &last) == 0) x->m_offset = last.time;
    x->m_recording = 1;
    x->m_recstart = sched_now();
    x->m_insysex = 0;
}

// ---------------------------------------------------------------- event times

void cl_delay(t_midicuelog* x, t_atom_long n) {
    if (midicuelog_numevents(x) <= 0) {
        object_warn(&x->m_ob, "empty");
        return;
    }
    // Any non-zero result leads to this warning, including the -1 that store_float gives for a
    // store without such a method.
    if (store_float(x->m_store, "setinitialdelay", (double)n) != 0) object_warn(&x->m_ob, "cannot set delay before time 0");
}

void cl_addeventdelay(t_midicuelog* x, double d) {
    if (midicuelog_numevents(x) <= 0) {
        object_warn(&x->m_ob, "empty");
        return;
    }
    // A shift by zero changes nothing, so the store is not bothered.
    if (d == 0) return;
    if (store_float(x->m_store, "delayevents", d) != 0) object_warn(&x->m_ob, "first event delayed before time 0");
}

// The play position is scaled along with the events, so ticked playback stays at the same place in
// the sequence: with a factor of 0.5, position 1000 becomes 500.
void cl_hook(t_midicuelog* x, double f) {
    store_float(x->m_store, "scaleevents", f);
    x->m_pos *= f;
}

void cl_clear(t_midicuelog* x) { store_call(x->m_store, "clear"); }

// ---------------------------------------------------------------- files

void read_midi(t_midicuelog* x, const char* name, short vol) {
    // The file is read into a fresh store that takes over after a successful read. When the read
    // fails, the present sequence stays as it was.
    t_object* fresh = new_store();
    if (fresh && store_call(fresh, "read", (void*)name, (void*)(intptr_t)vol) == 0) {
        t_object* old = x->m_store;
        x->m_store = fresh;
        if (old) object_free(old);
        return;
    }
    if (fresh) object_free(fresh);
    object_error(&x->m_ob, "%s: can't open", name);
}

void read_text(t_midicuelog* x, const char* name, short vol) {
    t_binbuf* b = binbuf_new();
    if (!b) return;
    if (binbuf_read(b, name, vol, 0) != 0) {
        object_error(&x->m_ob, "%s: read failed", name);
        freeobject(reinterpret_cast<t_object*>(b));
        return;
    }
    // The old sequence is dropped once the file has been read, so a failed read above leaves it in
    // place.
    cl_clear(x);
    object_post(&x->m_ob, "reading %s", name);
    // A line counts only once its ";" is there: a cut-off last line adds nothing.
    long pos = 0;
    t_atom a;
    std::vector<t_atom_long> line;
    while (binbuf_getatom(b, &pos, nullptr, &a) == 0) {
        if (a.a_type == A_SEMI) {
            // The first number is the time for the whole line: "100 144 60 64;" adds the bytes
            // 144, 60 and 64, all at 100. A line with a time alone adds nothing.
            for (size_t i = 1; i < line.size(); ++i) add_byte(x, (double)line[0], (unsigned char)(line[i] & 0xFF));
            line.clear();
        } else if (a.a_type == A_LONG) {
            line.push_back(a.a_w.w_long);
        } else if (a.a_type == A_FLOAT) {
            line.push_back(kel_saturate<t_atom_long>(a.a_w.w_float));
        }
    }
    if (!line.empty()) object_error(&x->m_ob, "bad MIDI file (truncated)");
    freeobject(reinterpret_cast<t_object*>(b));
}

// Writes one line per event in the form read_text takes. Empty and meta events are left out, so
// they do not survive a trip through a text file, and times lose their fraction.
void write_text(t_midicuelog* x, const char* name, short vol) {
    object_post(&x->m_ob, "writing: %s", name);
    t_binbuf* b = binbuf_new();
    if (!b) return;
    long n = midicuelog_numevents(x);
    for (long i = 0; i < n; ++i) {
        t_midifile_event ev{};
        if (midicuelog_getevent(x, i, &ev) != 0) break;
        if (ev.length <= 0 || ev.bytes[0] == 0xFF) continue;
        // Two atoms more than the event has bytes: the time in front and the semicolon at the end.
        // A three-byte note message takes five.
        std::vector<t_atom> line((size_t)ev.length + 2);
        atom_setlong(&line[0], (t_atom_long)ev.time);
        for (t_atom_long k = 0; k < ev.length; ++k) atom_setlong(&line[(size_t)k + 1], ev.bytes[k]);
        line.back().a_type = A_SEMI;
        line.back().a_w.w_long = 0;
        binbuf_append(b, nullptr, (short)std::min<size_t>(line.size(), 32767), line.data());
    }
    if (binbuf_write(b, name, vol, 0) != 0) object_error(&x->m_ob, "%s: can't create", name);
    freeobject(reinterpret_cast<t_object*>(b));
}

void write_midi(t_midicuelog* x, std::string name, short vol, long multitrack) {
    // Looks at the part from the last dot on: "song" becomes "song.mid", "song.v2" becomes
    // "song.v2.mid", and "song.mid" stays.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.compare(dot, std::string::npos, ".mid") != 0) name += ".mid";
    if (store_call(x->m_store, "write", (void*)name.c_str(), (void*)(intptr_t)vol, (void*)(intptr_t)multitrack) != 0)
        object_error(&x->m_ob, "%s: can't create", name.c_str());
}

// A typed name without a folder goes where the store writes one and "read" looks first
// (the default folder), not into the process's working folder.
std::string in_default_folder(const std::string& name) {
    char full[MAX_PATH_CHARS];
    // Empty names, absolute paths and names the path call cannot resolve are returned as given.
    if (name.empty() || name[0] == '/' || path_toabsolutesystempath(0, name.c_str(), full) != 0 || !full[0]) return name;
    return full;
}

// Takes an optional name and then an optional number, which asks for several tracks when it is not
// zero. Without a name the number may come first and a save dialog supplies the name. A typed name
// picks the format by its ending, the dialog by the chosen type.
void do_write(t_midicuelog* x, t_symbol*, long ac, t_atom* av) {
    x->m_fileop = 1;
    if (ac >= 1 && av[0].a_type == A_SYM) {
        std::string name = av[0].a_w.w_sym->s_name;
        long multi = ac >= 2 && (av[1].a_type == A_LONG || av[1].a_type == A_FLOAT) && atom_getlong(&av[1]) != 0;
        if (is_text_name(name)) write_text(x, in_default_folder(name).c_str(), 0);
        else write_midi(x, name, 0, multi);
    } else {
        char name[MAX_FILENAME_CHARS];
        strncpy_zero(name, x->m_name ? x->m_name->s_name : "Untitled.mid", sizeof name);
        long multi = ac >= 1 && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT) && atom_getlong(&av[0]) != 0;
        const t_fourcc types[2] = {kMidi, kText};
        short vol = 0;
        t_fourcc type = kMidi;
        saveas_autoextension(1);
        saveas_setselectedtype(kMidi);
        if (saveasdialog_extended(name, &vol, &type, types, 2) == 0) {
            if (type == kText) write_text(x, name, vol);
            else write_midi(x, name, vol, multi);
        }
    }
    x->m_fileop = 0;
}

void do_read(t_midicuelog* x, t_symbol*, long ac, t_atom* av) {
    x->m_fileop = 0;
    if (ac >= 1 && av[0].a_type == A_SYM) {
        midicuelog_readnamed(x, av[0].a_w.w_sym, 0);
        return;
    }
    char name[MAX_FILENAME_CHARS] = "";
    const t_fourcc types[2] = {kMidi, kText};
    short vol = 0;
    t_fourcc type = 0;
    if (open_dialog(name, &vol, &type, types, 2) != 0) return;
    if (type == kMidi) read_midi(x, name, vol);
    else read_text(x, name, vol);
}

// Dialogs and disk access can take long, so reading and writing are handed to run_deferred instead
// of being done inside the message handler.
void cl_write(t_midicuelog* x, t_symbol* s, long ac, t_atom* av) { run_deferred(x, (method)do_write, s, (short)ac, av); }
void cl_read(t_midicuelog* x, t_symbol* s, long ac, t_atom* av) { run_deferred(x, (method)do_read, s, (short)ac, av); }

// Lists the raw bytes of a file picked in a dialog; the stored sequence is neither read nor
// changed.
void cl_dump(t_midicuelog* x) {
    char name[MAX_FILENAME_CHARS];
    strncpy_zero(name, x->m_name ? x->m_name->s_name : "", sizeof name);
    const t_fourcc types[1] = {kMidi};
    short vol = 0;
    t_fourcc type = 0;
    if (open_dialog(name, &vol, &type, types, 1) != 0) return;
    t_filehandle* fh = nullptr;
    if (path_opensysfile(name, vol, &fh, PATH_READ_PERM) != 0 || !fh) {
        object_error(&x->m_ob, "%s: can't open", name);
        return;
    }
    t_atom_long size = 0;
    sysfile_geteof(fh, &size);
    std::string data((size_t)std::max<t_atom_long>(size, 0), '\0');
    // Goes in as the number of bytes wanted and comes back as the number read. A failed read sets
    // it to 0, which leads to an empty text.
    t_atom_long got = size;
    if (size > 0 && sysfile_read(fh, &got, data.data()) != 0) got = 0;
    sysfile_close(fh);
    char* text = midicuelog_dumptext(reinterpret_cast<const unsigned char*>(data.data()), (size_t)std::max<t_atom_long>(got, 0));
    if (!text) return;
    // The text is freed right after this call, so the function has to copy whatever it wants to
    // keep.
    if (s_textwindow) s_textwindow(name, text);
    else object_error(&x->m_ob, "dump: no text window");
    sysmem_freeptr(text);
}

// ---------------------------------------------------------------- print

void cl_print(t_midicuelog* x) {
    long n = midicuelog_numevents(x);
    if (!x->m_store || n <= 0) {
        object_post(&x->m_ob, "no sequence");
        return;
    }
    post("midicuelog:");
    // Carried from one event to the next: an event that starts with 0xF7 continues a sysex if the
    // one before it had no end marker, and is reported as erroneous otherwise.
    bool opensysex = false;
    for (long i = 0; i < n && i < 16; ++i) {
        t_midifile_event ev{};
        if (midicuelog_getevent(x, i, &ev) != 0) break;
        long t = (long)ev.time;
        const unsigned char* b = ev.bytes;
        if (ev.length == 0) {
            post("(%ld)-> empty", t);
        } else if (b[0] == 0xFF) {
            post("(%ld) -> meta event", t);
        } else if (b[0] == 0xF0 || (b[0] == 0xF7 && opensysex)) {
            post("(%ld) -> sysex start", t);
            std::string bytes;
            t_atom_long k = 1;
            // Shows up to 16 bytes after the leading status byte. A longer message ends in "... ",
            // followed by 247 if its last byte is the end marker.
            for (; k < ev.length && k <= 16; ++k) bytes += std::to_string(b[k]) + " ";
            if (k < ev.length) {
                bytes += "... ";
                if (b[ev.length - 1] == 0xF7) bytes += "247";
            }
            post(" -> %s", bytes.c_str());
            opensysex = std::memchr(b, 0xF7, (size_t)ev.length) == nullptr;
        } else if (b[0] == 0xF7) {
            post("(%ld) -> erroneous sysex end marker", t);
        } else if (ev.length == 3) {
            post("(%ld) %d %d %d", t, b[0], b[1], b[2]);
        } else if (ev.length == 2) {
            post("(%ld) %d %d", t, b[0], b[1]);
        } else {
            post("(%ld) -> unknown event %02x", t, b[0]);
        }
    }
    if (n > 16) post("...");
}

void cl_assist(t_midicuelog*, void*, long m, long a, char* s) {
    if (m == 1) set_assist(s, " MIDI Data In, Many Other Messages");
    else if (a == 0) set_assist(s, " MIDI Data Out When Playing");
    else set_assist(s, " bang When Sequence Done");
}

} // namespace

extern "C" {

// A missing store counts as an empty sequence.
long midicuelog_numevents(t_midicuelog* x) { return x->m_store ? (long)store_call(x->m_store, "getnumevents") : 0; }

// Callers take 0 as success and anything else as "no such event", including the -1 for a missing
// store. play_step finds the end of the sequence this way.
long midicuelog_getevent(t_midicuelog* x, int64_t index, t_midifile_event* ev) {
    return (long)store_call(x->m_store, "getevent", (void*)(intptr_t)index, ev);
}

// A sysex cut off by stopping is closed with 0xF7, so that what follows is not taken as part of
// it. The byte goes into the sequence while recording and to the output otherwise, which is why
// the flags are cleared last.
void midicuelog_stop(t_midicuelog* x) {
    if (x->m_insysex) {
        object_post(&x->m_ob, "incomplete sysex");
        if (x->m_recording) add_byte(x, sched_now() - x->m_recstart + x->m_offset, 0xF7);
        else emit(x, 0xF7);
        x->m_insysex = 0;
    }
    x->m_playing = x->m_recording = x->m_following = 0;
}

// Begins a new take: the old events go, and an offset of 0 makes the times count from this moment.
void midicuelog_record(t_midicuelog* x) {
    cl_clear(x);
    x->m_playing = 0;
    x->m_recording = 1;
    x->m_recstart = sched_now();
    x->m_insysex = 0;
    x->m_offset = 0;
}

void midicuelog_recordbyte(t_midicuelog* x, t_atom_long v) {
    if (!x->m_recording) return;
    unsigned char b = (unsigned char)(v & 0xFF);
    // 0xFE is active sensing, a keep-alive some devices repeat several times a second; storing it
    // would flood the sequence.
    if (b == 0xFE) return;
    // Tracks whether a sysex is open, which midicuelog_stop needs in order to close it.
    if (b == 0xF0) x->m_insysex = 1;
    else if (b == 0xF7 && x->m_insysex) x->m_insysex = 0;
    add_byte(x, sched_now() - x->m_recstart + x->m_offset, b);
}

// A result of 0 means a file was located and handed to a reader, which posts its own errors. The
// quiet flag silences just the message about a file that could not be located.
long midicuelog_readnamed(t_midicuelog* x, t_symbol* name, long quiet) {
    char file[MAX_PATH_CHARS];
    strncpy_zero(file, name->s_name, sizeof file);
    const t_fourcc types[2] = {kMidi, kText};
    short vol = 0;
    t_fourcc type = 0;
    if (locatefile_extended(file, &vol, &type, types, 2) != 0 || (type != kMidi && type != kText)) {
        if (!quiet) object_error(&x->m_ob, "could not locate %s", name->s_name);
        return -1;
    }
    if (type == kText) read_text(x, file, vol);
    else read_midi(x, file, vol);
    return 0;
}

// Lists the bytes as decimal numbers, eight to a line. The caller owns the text and frees it with
// sysmem_freeptr; null means there was no memory for it.
char* midicuelog_dumptext(const unsigned char* data, size_t size) {
    long cap = 4096, len = 0;
    char* text = static_cast<char*>(sysmem_newptr(cap));
    if (!text) return nullptr;
    text[0] = 0;
    for (size_t i = 0; i < size; ++i) {
        // One round adds at most "255 ", a newline and the closing zero, six characters in all, so
        // 64 free ones are plenty.
        if (cap - len < 64) {
            char* grown = static_cast<char*>(sysmem_resizeptr(text, cap * 2));
            // When growing fails, the text gathered so far is returned.
            if (!grown) break;
            text = grown;
            cap *= 2;
        }
        len += std::snprintf(text + len, (size_t)(cap - len), "%d ", data[i]);
        if (i % 8 == 7) text[len++] = '\n';
        text[len] = 0;
    }
    return text;
}

// Hands back the previous function so that a caller can restore it later.
t_midicuelog_textwindow midicuelog_settextwindow(t_midicuelog_textwindow fn) {
    t_midicuelog_textwindow old = s_textwindow;
    s_textwindow = fn;
    return old;
}

// Sets the starting state of an object whose memory and outlets the caller has made. On -1 there
// is no store, but the object can still be used for a later "read", since the helpers treat a null
// store as empty or failing.
long midicuelog_setup(t_midicuelog* x) {
    x->m_clock = clock_new(x, (method)play_step);
    x->m_playing = x->m_recording = x->m_following = x->m_insysex = x->m_fileop = 0;
    x->m_ticks = x->m_lasttick = 0;
    x->m_sync = 0;
    x->m_scale = 1;
    x->m_pos = x->m_offset = x->m_recstart = 0;
    x->m_index = 0;
    x->m_name = nullptr;
    x->m_emit = nullptr;
    x->m_store = new_store();
    if (!x->m_store) object_error(&x->m_ob, "no MIDI file store");
    return x->m_store ? 0 : -1;
}

// The clock goes before the store because its callback reads events from the store. Both pointers
// are set to null, so a second call finds nothing left to free.
void midicuelog_release(t_midicuelog* x) {
    store_call(x->m_store, "clear");
    if (x->m_clock) clock_free(x->m_clock);
    x->m_clock = nullptr;
    if (x->m_store) object_free(x->m_store);
    x->m_store = nullptr;
}

// Adds the messages that work on the shared state; "int" and "assist" are left for the calling
// class to add.
void midicuelog_addmethods(t_class* c) {
    class_addmethod(c, (method)stdfloat, "float", A_FLOAT, 0);
    class_addmethod(c, (method)midicuelog_record, "record", 0);
    class_addmethod(c, (method)cl_append, "append", 0);
    class_addmethod(c, (method)midicuelog_stop, "stop", 0);
    class_addmethod(c, (method)cl_start, "start", A_DEFLONG, 0);
    class_addmethod(c, (method)cl_bang, "bang", 0);
    class_addmethod(c, (method)cl_tick, "tick", 0);
    class_addmethod(c, (method)cl_delay, "delay", A_LONG, 0);
    class_addmethod(c, (method)cl_addeventdelay, "addeventdelay", A_FLOAT, 0);
    class_addmethod(c, (method)cl_hook, "hook", A_FLOAT, 0);
    class_addmethod(c, (method)cl_clear, "clear", 0);
    class_addmethod(c, (method)cl_read, "read", A_GIMME, 0);
    class_addmethod(c, (method)cl_write, "write", A_GIMME, 0);
    class_addmethod(c, (method)cl_dump, "dump", 0);
    class_addmethod(c, (method)cl_print, "print", 0);
}

void* midicuelog_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_midicuelog*>(object_alloc(s_class));
    if (!x) return nullptr;
    // Outlets are created from right to left, so the bang outlet comes first and the byte outlet
    // ends up leftmost, as cl_assist numbers them.
    x->m_done = bangout(x);
    x->m_out = intout(x);
    midicuelog_setup(x);
    // A name argument is loaded at once and also kept as the suggested name in the save and dump
    // dialogs.
    if (ac >= 1 && av[0].a_type == A_SYM) {
        x->m_name = av[0].a_w.w_sym;
        midicuelog_readnamed(x, x->m_name, 0);
    }
    return x;
}

void midicuelog_free(t_midicuelog* x) { midicuelog_release(x); }

void midicuelog_initclass(void) {
    if (jmidifile_initclass) jmidifile_initclass();
    t_class* c = class_new("cuelog", (method)midicuelog_new, (method)midicuelog_free, (long)sizeof(t_midicuelog), nullptr,
                           A_GIMME, 0);
    midicuelog_addmethods(c);
    class_addmethod(c, (method)cl_int, "int", A_LONG, 0);
    class_addmethod(c, (method)cl_assist, "assist", A_CANT, 0);
    class_register(S("box"), c);
    s_class = c;
    classfactory_addmess((method)midicuelog_new, "cuelog", A_GIMME, 0);
}

} // extern "C"
