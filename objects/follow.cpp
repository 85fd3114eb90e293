// "follow": the sequencer of "cuelog" with a matcher that follows a performer through a
// score of note-ons, tolerating skipped and late notes.
#include "objects/kel_cuelog.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/objects_impl.h"

using namespace kelobj;

namespace {

// Matches incoming pitches against the note-ons of a recorded score and reports how far the
// performer has got. "follow" must come first, since it sets the position and turns matching on;
// each pitch is then searched for from the current note forward. A match moves the position past
// the note and remembers the pitches skipped, so that they can arrive late without disturbing it.
// The event index, note number and note time move together through step. Played-back bytes take
// another path, through a small parser that sends out pitches.
constexpr int kPassed = 16;

struct t_passed {
    int64_t time;   // whole ms of score time
    short pitch;    // 0: empty
};

struct t_follow {
    // Must be first: fo_emit casts the sequencer pointer it receives back to t_follow.
    t_midicuelog s;
    void* f_left;          // numbers of score notes
    // How many unmatched notes a search may pass before the time limit starts to apply.
    short f_lookahead;
    // In ms of score time: how far the search may go on after that, and how long a skipped pitch
    // is remembered.
    short f_window;
    int64_t f_note;        // current score note, -1 before the first
    double f_notetime;     // score time of the note at the play index
    // Score time of the latest match, against which remembered pitches expire.
    double f_lastmatch;
    void* f_right;         // pitches
    t_passed f_passed[kPassed];
    int64_t f_pending;
    char f_octave;
    // Parser state: 0 outside a note-on, 1 expecting a pitch, 2 expecting a velocity.
    char f_state;
};

t_class* s_class = nullptr;

// The mask ignores the channel. A note-on with velocity 0 is a note-off in MIDI, so it does not
// count as a note.
bool score_note(const t_midifile_event& e) {
    return e.length == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] != 0;
}

// With the octave option, score note 60 accepts 48, 60 and 72 but not 84.
bool pitch_matches(t_follow* x, long score, long p) {
    return score == p || (x->f_octave && (score == p + 12 || score == p - 12));
}

void clear_passed(t_follow* x) { std::memset(x->f_passed, 0, sizeof x->f_passed); }

// Moves to the next score note; false (and, unless quiet, a message) when already at the end.
bool step(t_follow* x, bool quiet = false) {
    if (x->s.m_index >= midicuelog_numevents(&x->s) - 1) {
        if (!quiet) object_post(&x->s.m_ob, "still end of score");
        return false;
    }
    ++x->f_note;
    t_midifile_event e{};
    do {
        ++x->s.m_index;
        // No further note was found. This still counts as a step: the index now lies past the last
        // event, where current_pitch returns -1.
        if (midicuelog_getevent(&x->s, x->s.m_index, &e) != 0) return true;
        x->f_notetime = e.time;
    } while (!score_note(e));
    return true;
}

long current_pitch(t_follow* x) {
    t_midifile_event e{};
    if (midicuelog_getevent(&x->s, x->s.m_index, &e) != 0 || !score_note(e)) return -1;
    return e.bytes[1];
}

// Places the matcher on note n, counting from 0: one step reaches note 0 and n more reach note n.
// A negative n also gives note 0.
void fo_follow(t_follow* x, t_atom_long n) {
    midicuelog_stop(&x->s);
    clear_passed(x);
    // step increments before it reads, so -1 makes event 0 the first one examined.
    x->s.m_index = -1;
    x->s.m_following = 1;
    x->f_note = -1;
    x->f_lastmatch = 0;
    x->f_notetime = 0;
    step(x);
    for (t_atom_long i = 0; i < n; ++i) step(x);
    outlet_int(x->f_left, x->f_note);
}

void emit_bytes(t_follow* x, const t_midifile_event& e);

// Plays the current note by hand and moves on. The pitch leaves the right outlet before the left
// one gives the new position.
void fo_next(t_follow* x) {
    clear_passed(x);
    if (!x->s.m_following) {
        object_error(&x->s.m_ob, "next: need to turn on follow");
        return;
    }
    t_midifile_event e{};
    if (midicuelog_getevent(&x->s, x->s.m_index, &e) != 0) {
        object_post(&x->s.m_ob, "end of score");
    } else {
        emit_bytes(x, e);
        step(x);
    }
    x->f_lastmatch = 0;
    outlet_int(x->f_left, x->f_note);
}

void fo_int(t_follow* x, t_atom_long v) {
    if (x->s.m_recording) {
        // While recording, a pitch is written as a full note-on. The message carries no velocity,
        // so a fixed 60 is used.
        midicuelog_recordbyte(&x->s, 0x90);
        midicuelog_recordbyte(&x->s, v & 0x7F);
        midicuelog_recordbyte(&x->s, 60);
        return;
    }
    if (!x->s.m_following) return;
    long p = (long)v;
    for (t_passed& e : x->f_passed) {
        if (!e.pitch) continue;
        // With a last match at 1000 and a window of 150, a pitch skipped at 850 is forgotten and
        // one at 851 is kept.
        if (x->f_lastmatch - (double)e.time >= x->f_window) e.pitch = 0;
    }
    for (t_passed& e : x->f_passed) {
        if (e.pitch && pitch_matches(x, e.pitch, p)) {
            // A late arrival uses up one entry and ends here: no output, no movement. The same
            // pitch skipped twice can therefore arrive late twice.
            e.pitch = 0;
            return;
        }
    }
    // Kept so that a failed search can put the position back; a wrong note must not move the
    // follower.
    int64_t index = x->s.m_index, note = x->f_note;
    double notetime = x->f_notetime;
    std::vector<t_passed> passed;
    bool limited = false;
    double limit = 0;
    long count = 0;
    auto give_up = [&] {
        x->s.m_index = index;
        x->f_note = note;
        x->f_notetime = notetime;
    };
    for (;;) {
        if (limited && x->f_notetime > limit) return give_up();
        long score = current_pitch(x);
        if (score < 0) return give_up();   // at the end of the score
        if (pitch_matches(x, score, p)) break;
        // With a lookahead of 2, the current note and the next two are tried whatever their times.
        // If the third, at 2000, fails too, a window of 150 lets the search go on through notes up
        // to 2150.
        if (!limited && ++count > x->f_lookahead) {
            limited = true;
            limit = x->f_notetime + x->f_window;
        }
        passed.push_back({(int64_t)x->f_notetime, (short)score});
        if (!step(x, true)) return give_up();
    }
    x->f_lastmatch = x->f_notetime;
    // More than 16 passed over: the last ones, nearest the match, are the likely late arrivals.
    std::vector<t_passed> keep;
    // For 20 skipped notes this is 4, which keeps entries 4 to 19.
    size_t from = passed.size() > kPassed ? passed.size() - kPassed : 0;
    keep.assign(passed.begin() + (long)from, passed.end());
    // Older entries that have not expired fill whatever room is left.
    for (const t_passed& e : x->f_passed)
        if (e.pitch && keep.size() < kPassed) keep.push_back(e);
    clear_passed(x);
    std::copy(keep.begin(), keep.end(), x->f_passed);
    // Past the matched note; when it ends the score, past the end, so that it is reported
    // and not matched again.
    if (!step(x, true)) {
        x->s.m_index = midicuelog_numevents(&x->s);
        ++x->f_note;
    }
    // Skipped notes are reported too: moving from note 4 to a match on note 6 leaves f_note at 7
    // and sends 5, 6, 7.
    for (int64_t k = note + 1; k <= x->f_note; ++k) outlet_int(x->f_left, k);
}

// The internal inlet: bytes the sequencer part plays; note-on pitches go to the right outlet.
void fo_in1(t_follow* x, t_atom_long v) {
    unsigned char b = (unsigned char)(v & 0xFF);
    if (b & 0x80) {
        x->f_state = (b & 0xF0) == 0x90 ? 1 : 0;
    } else if (x->f_state == 1) {
        x->f_pending = b;
        x->f_state = 2;
    } else if (x->f_state == 2) {
        outlet_int(x->f_right, x->f_pending & 0x7F);
        // Back to expecting a pitch, since MIDI running status allows more notes without a new
        // status byte.
        x->f_state = 1;
    }
}

void emit_bytes(t_follow* x, const t_midifile_event& e) {
    for (t_atom_long i = 0; i < e.length; ++i) fo_in1(x, e.bytes[i]);
}

void fo_emit(t_midicuelog* s, t_atom_long b) { fo_in1(reinterpret_cast<t_follow*>(s), b); }

void fo_assist(t_follow*, void*, long m, long a, char* s) {
    if (m == 1) set_assist(s, " MIDI Pitch Input, Many Other Messages");
    else if (a == 0) set_assist(s, " Number of Note In Score");
    else set_assist(s, " MIDI Pitch Output");
}

bool is_int(const t_atom& a) { return a.a_type == A_LONG; }

// Arguments are an optional "-o", then file name, lookahead and window. A bad one is reported and
// the box is still made with its defaults.
void* fo_new(t_symbol*, long ac, t_atom* av) {
    auto* x = static_cast<t_follow*>(object_alloc(s_class));
    if (!x) return nullptr;
    x->s.m_out = nullptr;
    x->s.m_done = nullptr;
    midicuelog_setup(&x->s);
    x->s.m_emit = fo_emit;
    x->f_lookahead = 2;
    x->f_window = 150;
    x->f_note = -1;
    x->f_notetime = x->f_lastmatch = 0;
    x->f_pending = 0;
    x->f_octave = 0;
    x->f_state = 0;
    long i = 0;
    if (i < ac && av[i].a_type == A_SYM && !std::strcmp(av[i].a_w.w_sym->s_name, "-o")) {
        x->f_octave = 1;
        ++i;
    }
    if (i < ac) {
        if (av[i].a_type != A_SYM) {
            object_error(&x->s.m_ob, "bad filename");
        } else if (x->s.m_name = av[i].a_w.w_sym, midicuelog_readnamed(&x->s, x->s.m_name, 1) != 0) {
            object_error(&x->s.m_ob, "couldn't read %s", av[i].a_w.w_sym->s_name);
        }
        ++i;
        if (i < ac) {
            // The field is a short; clamping turns 40000 into 32767 where a bare cast would wrap.
            if (is_int(av[i])) x->f_lookahead = (short)std::clamp<t_atom_long>(av[i].a_w.w_long, 0, 32767);
            else object_error(&x->s.m_ob, "third arg needs an integer");
            ++i;
        }
        if (i < ac) {
            if (is_int(av[i])) x->f_window = (short)std::clamp<t_atom_long>(av[i].a_w.w_long, -32768, 32767);
            else object_error(&x->s.m_ob, "fourth arg needs an integer");
        }
    }
    // Outlets are added from right to left, so the pitch outlet is made first.
    x->f_right = intout(x);
    x->f_left = intout(x);
    clear_passed(x);
    return x;
}

void fo_free(t_follow* x) { midicuelog_release(&x->s); }

} // namespace

extern "C" void follow_initclass(void) {
    t_class* c = class_new("follow", (method)fo_new, (method)fo_free, (long)sizeof(t_follow), nullptr, A_GIMME, 0);
    midicuelog_addmethods(c);
    class_addmethod(c, (method)fo_int, "int", A_LONG, 0);
    class_addmethod(c, (method)fo_follow, "follow", A_LONG, 0);
    class_addmethod(c, (method)fo_next, "next", 0);
    class_addmethod(c, (method)fo_in1, "in1", A_LONG, 0);
    class_addmethod(c, (method)fo_assist, "assist", A_CANT, 0);
    class_register(gensym("box"), c);
    s_class = c;
}
