/*
 * Builds Standard MIDI Files in memory from the inside out: events are joined into a track chunk,
 * and chunks are joined behind a file header. Other helpers put bytes or text into one temporary
 * folder, move the global scheduler's logical time by hand and turn a store's events into strings
 * to compare. The scheduler helpers rely on the suite setup having run, since it stops the wall
 * clock from driving that time.
 */
#include "seq_support.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "objects/kel_cuelog.h"
#include "sched/kel_sched.h"
#include "tests/support/midi_loop.h"
#include "tests/support/temp_home.h"

namespace seqtest {

namespace {
// Seven bits go in each byte, low group first, then come out reversed with the high bit set on all
// but the last. For example, 200 becomes 0x81 0x48. Five bytes hold any 32-bit value.
void varlen(Bytes& out, uint32_t v) {
    unsigned char tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while (v >>= 7) tmp[n++] = (unsigned char)(0x80 | (v & 0x7F));
    while (n) out.push_back(tmp[--n]);
}
void be(Bytes& out, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back((unsigned char)(v >> (8 * i)));
}
} // namespace

Bytes ev(uint32_t delta, std::initializer_list<int> bytes) {
    Bytes b;
    varlen(b, delta);
    for (int x : bytes) b.push_back((unsigned char)x);
    return b;
}
// Only the low 24 bits of q are kept: 500000 is written as 07 A1 20.
Bytes tempo(uint32_t delta, uint32_t q) {
    return ev(delta, {0xFF, 0x51, 3, (int)(q >> 16) & 0xFF, (int)(q >> 8) & 0xFF, (int)q & 0xFF});
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}
Bytes track(std::initializer_list<Bytes> events) {
    Bytes body = cat(events);
    Bytes eot = ev(0, {0xFF, 0x2F, 0});
    body.insert(body.end(), eot.begin(), eot.end());
    Bytes r = {'M', 'T', 'r', 'k'};
    // The length counts the end-of-track event but not the eight bytes of chunk header, so it can
    // only be written once the body is complete.
    be(r, (uint32_t)body.size(), 4);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}
Bytes smf(int format, int division, std::initializer_list<Bytes> tracks) {
    Bytes r = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    be(r, (uint32_t)format, 2);
    be(r, (uint32_t)tracks.size(), 2);
    be(r, (uint32_t)division, 2);
    for (const Bytes& t : tracks) r.insert(r.end(), t.begin(), t.end());
    return r;
}

// The folder is made on the first call and shared by later ones, so the same leaf gives the same
// path and a second write replaces the first.
std::string temp_name(const char* leaf) {
    static std::string dir = [] {
        char tmpl[] = "/tmp/kelseqXXXXXX";
        const char* d = mkdtemp(tmpl);
        if (d) keltest::remove_at_exit(d);
        return std::string(d ? d : "/tmp");
    }();
    return dir + "/" + leaf;
}
std::string write(const char* leaf, const Bytes& data) {
    std::string name = temp_name(leaf);
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
    return name;
}
std::string write_text(const char* leaf, const std::string& text) {
    std::string name = temp_name(leaf);
    std::ofstream(name) << text;
    return name;
}
std::string read_text(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double now() {
    double t = 0;
    scheduler_gettime(scheduler_getglobal(), &t);
    return t;
}
void advance(double ms) {
    t_scheduler* g = scheduler_getglobal();
    double t = now(), until = t + ms;
    // Clocks due now run first; then 1 ms steps, each clock at its own due time.
    scheduler_run(g, t);
    // From 1000, advancing 2.5 ms runs at 1000, 1001 and 1002; the remainder below then runs at
    // 1002.5.
    while (t + 1 <= until) {
        t += 1;
        scheduler_settime(g, t);
        scheduler_run(g, t);
    }
    if (t < until) {
        scheduler_settime(g, until);
        scheduler_run(g, until);
    }
}

std::vector<std::string> events_of_store(t_object* store) {
    std::vector<std::string> r;
    long n = (long)(intptr_t)object_method(store, gensym("getnumevents"));
    for (long i = 0; i < n; ++i) {
        t_midifile_event e{};
        // A non-zero answer ends the list early, keeping the events read so far.
        if (object_method(store, gensym("getevent"), (void*)(intptr_t)i, &e)) break;
        std::string s = std::to_string((long)std::lround(e.time)) + ":";
        for (t_atom_long k = 0; k < e.length; ++k) s += " " + std::to_string(e.bytes[k]);
        r.push_back(s);
    }
    return r;
}
std::vector<std::string> events_of(t_object* cuelog) {
    return events_of_store(reinterpret_cast<t_midicuelog*>(cuelog)->m_store);
}

void SeqTest::SetUpTestSuite() {
    midiloop::start();
    objtest::ObjectsTest::SetUpTestSuite();
    jmidifile_initclass();
    // Logical time only: between runs it stays where the test put it, not the wall clock.
    scheduler_is_run_by_pluginterface(scheduler_getglobal());
    // Time is only ever raised here, so a later suite in the same process does not turn it back.
    if (now() < 1000) scheduler_settime(scheduler_getglobal(), 1000);
}

} // namespace seqtest
