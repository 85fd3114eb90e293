// MIDI sequencing: reading and merging a 1 MB MIDI file into the store, and how late
// cuelog's notes leave its outlet against the wall clock with the timer thread running.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench_util.h"
#include "files/kel_path.h"
#include "kernel/kel.h"
#include "media/midi/kel_midifile.h"
#include "objects/kel_cuelog.h"
#include "objects/kel_objects.h"
#include "sched/kel_sched.h"
#include "sched/kel_systhread.h"
#include "sched/sched_seam.h"

namespace {

using wall = kelbench::clock;

// Writes a MIDI variable-length number: seven bits to a byte, the highest group first, with the
// top bit set on all but the last byte. The groups come off low end first, so they wait in `tmp`
// and are pushed out backwards: 300 becomes 0x82 0x2C. Zero still gives one byte, and five bytes
// hold any 32-bit value.
void varlen(std::vector<unsigned char>& out, unsigned v) {
    unsigned char tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = (unsigned char)(0x80 | (v & 0x7F));
    while (n) out.push_back(tmp[--n]);
}
// Highest byte first, as MIDI chunk lengths are stored: 1000 gives 0, 0, 3, 0xE8.
void be32(std::vector<unsigned char>& out, unsigned v) {
    for (int i = 3; i >= 0; --i) out.push_back((unsigned char)(v >> (8 * i)));
}

// Eight tracks of notes with a tempo change every 64 notes, about 1 MB in all.
std::string write_big_file() {
    // The file header: format 1, 8 tracks, 0x01E0 = 480 ticks to the quarter note. The track count
    // must agree with the loop below.
    std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 8, 0x01, 0xE0};
    for (int t = 0; t < 8; ++t) {
        std::vector<unsigned char> body;
        // A note takes 8 bytes, on and off with a one-byte delta each, so a track holds about
        // 16,000 notes. The size is tested before each pass, so a track runs over 128 KB by a few
        // bytes at most.
        for (int i = 0; body.size() < 128 * 1024; ++i) {
            // Tempo events go into the first track alone. The value is in microseconds per quarter
            // note, in three bytes: i = 64 gives 400000 + 1 * 50000 = 450000, written 06 DD D0.
            if (t == 0 && i % 64 == 0) {
                unsigned q = 400000 + (unsigned)(i % 7) * 50000;
                body.insert(body.end(), {0, 0xFF, 0x51, 3, (unsigned char)(q >> 16), (unsigned char)(q >> 8), (unsigned char)q});
            }
            varlen(body, 30);
            body.insert(body.end(), {(unsigned char)(0x90 | t), (unsigned char)(36 + i % 60), 100});
            varlen(body, 30);
            body.insert(body.end(), {(unsigned char)(0x80 | t), (unsigned char)(36 + i % 60), 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        // The length stands before the data in a chunk, which is why the track is built in its own
        // buffer first.
        be32(f, (unsigned)body.size());
        f.insert(f.end(), body.begin(), body.end());
    }
    // An array rather than a pointer to a literal, because mkstemp writes the final name over the
    // X's.
    char name[] = "/tmp/kelbenchXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return {};
    bool ok = write(fd, f.data(), f.size()) == (ssize_t)f.size();
    close(fd);
    return ok ? name : "";
}

struct t_probe {
    t_object ob;
};
t_class* s_probe = nullptr;
std::vector<double>* s_arrivals = nullptr;
wall::time_point s_t0;
std::atomic<long> s_count{0};
// Runs for every byte that leaves the outlet. Only note-on status bytes are timed; data bytes stay
// below 0x80 and cannot match. The arrival is stored before the count goes up with release order,
// so once main reads the full count with acquire order it also sees the arrivals.
void probe_int(t_probe*, t_atom_long b) {
    if ((b & 0xF0) == 0x90) s_arrivals->push_back(std::chrono::duration<double, std::milli>(wall::now() - s_t0).count());
    s_count.fetch_add(1, std::memory_order_release);
}

} // namespace

int main() {
    systhread_init();
    sched_hooks_install();
    obex_init();
    obj2_init();
    path_init();
    internals_initclass();
    jmidifile_initclass();

    std::string big = write_big_file();
    if (big.empty()) return 1;
    std::vector<double> ms;
    long events = 0;
    for (int i = 0; i < 7; ++i) {
        // Each run reads into a new store, so the events of one run are not merged with those of
        // another.
        auto* store = static_cast<t_object*>(object_new(gensym("nobox"), gensym("jmidifile")));
        auto t0 = wall::now();
        long r = (long)(intptr_t)object_method(store, gensym("read"), (void*)big.c_str(), (void*)0);
        ms.push_back(kelbench::seconds_since(t0) * 1000);
        // -1 marks a failed read, so it shows in the report instead of passing for an empty file.
        events = r == 0 ? (long)(intptr_t)object_method(store, gensym("getnumevents")) : -1;
        object_free(store);
    }
    unlink(big.c_str());
    std::sort(ms.begin(), ms.end());
    kelbench::report("smf_read_merge_1mb_ms", ms[ms.size() / 2], "ms");
    kelbench::report("smf_read_merge_1mb_events", (double)events, "events");

    // Playback: 400 notes 5 ms apart recorded into a cuelog, played on the timer thread.
    s_probe = class_new("benchprobe", nullptr, nullptr, sizeof(t_probe), nullptr, 0);
    class_addmethod(s_probe, (method)probe_int, "int", A_LONG, 0);
    class_register(gensym("nobox"), s_probe);
    auto* cl = static_cast<t_midicuelog*>(midicuelog_new(gensym("cuelog"), 0, nullptr));
    if (!cl) return 1;
    constexpr int kNotes = 400;
    constexpr double kGap = 5;
    for (int i = 0; i < kNotes; ++i) {
        // The three bytes of a note share one time: note 130 is at 650 ms with pitch 130 & 0x7F =
        // 2.
        t_midifile_byte b[3] = {{i * kGap, 0x90}, {i * kGap, (unsigned char)(i & 0x7F)}, {i * kGap, 100}};
        for (auto& r : b) object_method(cl->m_store, gensym("addbyte"), &r);
    }
    auto* probe = static_cast<t_object*>(object_alloc(s_probe));
    outlet_add(cl->m_out, probe);
    std::vector<double> arrivals;
    // Room for all the expected notes, so that the probe does not reallocate while playback is
    // being timed.
    arrivals.reserve(kNotes);
    s_arrivals = &arrivals;
    sched_setoverdrive(1);
    systimer_start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before the bang, because the probe subtracts it from each arrival.
    s_t0 = wall::now();
    object_method(cl, gensym("bang"));
    auto wait0 = wall::now();
    // Three bytes a note make 1,200 calls. The last note is due at 399 * 5 = 1995 ms; the limit of
    // 10 seconds ends the wait if some do not come.
    while (s_count.load(std::memory_order_acquire) < kNotes * 3 && kelbench::seconds_since(wait0) < 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    systimer_stop();
    std::vector<double> late;
    // The index stands for the note number, which holds while the notes arrive in order with none
    // missing. Arrival 10 is due at 50 ms, so one at 50.2 ms counts as 200 µs late.
    for (size_t i = 0; i < arrivals.size(); ++i) late.push_back((arrivals[i] - (double)i * kGap) * 1000.0);
    std::sort(late.begin(), late.end());
    if (!late.empty()) {
        kelbench::report("cuelog_play_lateness_us_p50", late[late.size() / 2], "us");
        kelbench::report("cuelog_play_lateness_us_p99", late[late.size() * 99 / 100], "us");
    }
    return 0;
}
