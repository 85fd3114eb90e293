// The MIDI layer as the tests see it: the kernel, the scheduler and the built-in classes,
// a private preferences folder, and the manager started with the loopback driver from
// the build's test driver folder. Packets are injected as a driver thread would queue
// them and delivered by running the scheduler's poll on the calling thread.
#pragma once

#include <string>
#include <vector>

#include "kernel/kel.h"
#include "media/midi/kel_midi.h"

namespace midiloop {

// Once per program: everything above, without starting the manager. The driver folder
// (relative to the build tree) goes on the search path; null puts none there.
void environment(const char* drivers = "tests/mididrivers");
// environment(), then the manager (again after restart()).
void start();
// Frees the manager and makes it again: drivers reload and read their preferences.
void restart();
// environment(), then a new manager with no preferences file of an earlier test: what a
// test that is the first of its process sees.
void fresh_start();
// The preferences folder's full name.
std::string prefs_folder();

t_object* driver();
t_midiportinfo* inport(long index);    // list index among unmarked ports
t_midiportinfo* outport(long index);
void inject(t_midiportinfo* port, const std::vector<int>& bytes, long stamp = 0, double time = 0);
// Runs the poll until nothing is waiting; now is the poll's time.
void poll(double now = 0);
// What the driver was asked to send since the last clear: "out1 3 144 60 100" (the
// output port's 1-based list position, the byte count and the three bytes).
std::vector<std::string> sent();
// The scheduler time each of them was sent at.
std::vector<double> sent_times();
void clear_sent();
// Opened, stopped, enable calls, the driver's own preference.
std::vector<long> counters();

} // namespace midiloop
