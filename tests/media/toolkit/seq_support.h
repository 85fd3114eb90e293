// Shared by the sequencing tests: Standard MIDI Files built byte by byte, the global
// scheduler's time moved by the test, the loopback MIDI environment and temporary files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kel.h"
#include "media/midi/kel_midifile.h"
#include "tests/objects/harness.h"

namespace seqtest {

using Bytes = std::vector<unsigned char>;

// One track event: the delta in ticks (written as a variable-length number), then its bytes.
Bytes ev(uint32_t delta, std::initializer_list<int> bytes);
Bytes track(std::initializer_list<Bytes> events);          // an "MTrk" chunk, end-of-track added
Bytes tempo(uint32_t delta, uint32_t usec_per_quarter);
Bytes smf(int format, int division, std::initializer_list<Bytes> tracks);
Bytes cat(std::initializer_list<Bytes> parts);

// A fresh file name in the test's temporary folder; write() puts bytes there.
std::string temp_name(const char* leaf);
std::string write(const char* leaf, const Bytes& data);
std::string write_text(const char* leaf, const std::string& text);
std::string read_text(const std::string& name);

// The global scheduler's logical time, and running it in 1 ms steps up to a time.
double now();
void advance(double ms);

// Every event of a sequencer or store as "time: b1 b2 ..." (time in whole ms).
std::vector<std::string> events_of_store(t_object* store);
std::vector<std::string> events_of(t_object* cuelog);

class SeqTest : public objtest::ObjectsTest {
protected:
    static void SetUpTestSuite();
};

} // namespace seqtest
